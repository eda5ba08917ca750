/*
 * Holds a view as yaw, pitch, roll and horizontal field of view and turns it into rotation
 * matrices and mapping descriptions for the projection code. The stored angles are in degrees and
 * become radians where a matrix is built. Matrices act on column vectors, so the rightmost factor
 * of a product applies first. Forward mappings lead from the world to the picture, inverse ones
 * from picture pixels back to the world, and both read the same stored angles. Screen conversion,
 * screen clipping and pixel directions need the size given to setDstSize, while the mappings take
 * theirs as arguments.
 */
#include "core/projection/virtual_camera.h"

#include "core/image/pixel_mix.h"

#include "core/projection/detail/mapping_math.h"
#include "core/projection/mapper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;
// Smallest half-angle tangent used for matrices, so that a zero field of
// view still gives finite values.
constexpr double kMinTan = 1e-12;

tmatrix4x4 identity()
{
    return OxRenderer::mappingTransform::identity();
}

// A positive angle tips the forward axis (0, 0, 1) to (0, -sin t, cos t), so positive pitch looks
// towards negative y.
tmatrix4x4 Rx(double t)
{
    tmatrix4x4 m = identity();
    const double c = std::cos(t), s = std::sin(t);
    m(1, 1) = c;
    m(1, 2) = -s;
    m(2, 1) = s;
    m(2, 2) = c;
    return m;
}

// A positive angle moves the forward axis (0, 0, 1) to (sin t, 0, cos t), so positive yaw looks
// towards positive x.
tmatrix4x4 Ry(double t)
{
    tmatrix4x4 m = identity();
    const double c = std::cos(t), s = std::sin(t);
    m(0, 0) = c;
    m(0, 2) = s;
    m(2, 0) = -s;
    m(2, 2) = c;
    return m;
}

tmatrix4x4 Rz(double t)
{
    tmatrix4x4 m = identity();
    const double c = std::cos(t), s = std::sin(t);
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    return m;
}

tmatrix4x4 T(double x, double y, double z)
{
    tmatrix4x4 m = identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

tP4D origin()
{
    return {};
}

// Callers divide by the result, so it is never zero: tangents too near zero become kMinTan with
// their sign kept, and NaN gives 1, the tangent for a 90 degree view.
double halfTan(double fov)
{
    const double t = std::tan(fov / 2.0);
    // The negated comparison is also true for NaN, which a plain "less than" would let through.
    if (!(std::fabs(t) >= kMinTan))
        return std::isnan(t) ? 1.0 : (t < 0.0 ? -kMinTan : kMinTan);
    return t;
}

// fmod-based wrap into [0, period), so huge angles need no loop.
double wrapPositive(double v, double period)
{
    if (!std::isfinite(v))
        return v;
    double r = std::fmod(v, period);
    if (r < 0.0)
        r += period;
    // A tiny negative remainder plus the period can round to the period itself, which lies outside
    // the half-open range.
    if (r >= period)
        r -= period;
    // Turns a negative zero, such as fmod gives for -360 and 360, into a positive one.
    return r == 0.0 ? 0.0 : r;
}

// Pitch folded into [-half, half] after a wrap into [-whole/2, whole/2),
// turning yaw and roll by half a turn where it is folded.
void normalize(double* yaw, double* pitch, double* roll, double half, double whole)
{
    if (std::isfinite(*pitch)) {
        double p = std::fmod(*pitch, whole);
        if (p >= whole / 2.0)
            p -= whole;
        if (p < -whole / 2.0)
            p += whole;
        // In degrees, pitch -100 becomes -80 and pitch 100 becomes 80, each with yaw and roll
        // turned by 180. The first fold ends between -half and 0, so the second cannot undo it.
        // Yaw and roll are wrapped afterwards because the folds may push them out of range.
        if (p < -half) {
            *yaw -= whole / 2.0;
            *roll += whole / 2.0;
            p = -whole / 2.0 - p;
        }
        if (p > half) {
            *yaw -= whole / 2.0;
            *roll += whole / 2.0;
            p = whole / 2.0 - p;
        }
        *pitch = p;
    }
    *yaw = wrapPositive(*yaw, whole);
    *roll = wrapPositive(*roll, whole);
}

} // namespace

VirtualCamera::VirtualCamera(double minHFov, double maxHFov)
    : minHFov(minHFov), maxHFov(maxHFov)
{
    // The initial field of view is 115 only where the limits allow it: limits of 120 to 150 start
    // at 120, limits of 10 to 90 start at 90.
    if (minHFov > 115.0)
        hfov = minHFov;
    else if (maxHFov < 115.0)
        hfov = maxHFov;
}

// A NaN argument leaves its stored value unchanged, so a caller can set some of the angles only.
// Pitch and field of view are clamped to their limits, yaw is wrapped, and roll is stored without
// wrapping.
void VirtualCamera::setCamera(double yaw, double pitch, double roll, double hfov)
{
    if (!std::isnan(yaw)) {
        if (std::isinf(yaw))
            yaw = 0.0;
        else if (yaw < 0.0 || yaw > 360.0) {
            // Same result as adding or subtracting 360 until the value lies in
            // [0, 360], without a loop for huge values.
            const double r = wrapPositive(yaw, 360.0);
            // Stepping down from above stops at 360, stepping up from below stops at 0: 720 gives
            // 360, but -360 gives 0.
            yaw = (yaw > 360.0 && r == 0.0) ? 360.0 : r;
        }
        this->yaw = yaw;
    }
    if (!std::isnan(pitch))
        this->pitch = std::clamp(pitch, -90.0, 90.0);
    if (!std::isnan(roll))
        this->roll = roll;
    if (!std::isnan(hfov)) {
        if (hfov < minHFov)
            hfov = minHFov;
        else if (hfov > maxHFov)
            hfov = maxHFov;
        this->hfov = hfov;
    }
}

void VirtualCamera::setDstSize(int width, int height)
{
    dstWidth = width;
    dstHeight = height;
}

void VirtualCamera::normalizeYPR(double* yaw, double* pitch, double* roll)
{
    normalize(yaw, pitch, roll, kPi / 2.0, kTwoPi);
}

void VirtualCamera::normalizeYPR_deg(double* yaw, double* pitch, double* roll)
{
    normalize(yaw, pitch, roll, 90.0, 360.0);
}

// Moves a point by the position first, then applies roll, pitch and yaw in that order. Angles are
// in radians; a null position is replaced by origin().
tmatrix4x4 VirtualCamera::getWorldTransform(const tP4D* position, double yaw, double pitch, double roll)
{
    const tP4D p = position ? *position : origin();
    return Ry(yaw) * Rx(pitch) * Rz(roll) * T(p.x, p.y, p.z);
}

// Undoes getWorldTransform for the same arguments: the factors stand in reverse order with negated
// values, so a change to one function must be mirrored in the other.
tmatrix4x4 VirtualCamera::getInverseWorldTransform(const tP4D* position, double yaw, double pitch, double roll)
{
    const tP4D p = position ? *position : origin();
    return T(-p.x, -p.y, -p.z) * Rz(-roll) * Rx(-pitch) * Ry(-yaw);
}

// Here roll is applied before yaw and pitch, unlike in getInverseWorldTransform, so the two are
// not interchangeable once roll is nonzero. The exact inverse of this one is
// getInverseCameraTransform.
tmatrix4x4 VirtualCamera::getCameraTransform(const tP4D* position, double yaw, double pitch, double roll)
{
    const tP4D p = position ? *position : origin();
    return Rx(-pitch) * Ry(-yaw) * Rz(-roll) * T(-p.x, -p.y, -p.z);
}

tmatrix4x4 VirtualCamera::getInverseCameraTransform(const tP4D* position, double yaw, double pitch, double roll)
{
    const tP4D p = position ? *position : origin();
    return T(p.x, p.y, p.z) * Rz(roll) * Ry(yaw) * Rx(pitch);
}

tmatrix4x4 VirtualCamera::getCameraMatrix() const
{
    const tP4D o = origin();
    return getCameraTransform(&o, yaw * kDeg, pitch * kDeg, roll * kDeg);
}

tmatrix4x4 VirtualCamera::getInverseCameraMatrix() const
{
    const tP4D o = origin();
    return getInverseCameraTransform(&o, yaw * kDeg, pitch * kDeg, roll * kDeg);
}

// Axis-angle rotation that turns opposite to Rx, Ry and Rz: for the axis (1, 0, 0) the result
// equals Rx(-angle). The axis may have any length above 1e-7.
tmatrix4x4 VirtualCamera::getRotationAroundU(tP4D axis, double angle)
{
    tmatrix4x4 m = identity();
    double x = axis.x, y = axis.y, z = axis.z;
    double len = std::sqrt(x * x + y * y + z * z);
    if (len > 1e-7) {
        x /= len;
        y /= len;
        z /= len;
        len = std::sqrt(x * x + y * y + z * z);
    }
    // After normalizing, the length is about 1; it stays below 0.1 only for a near-zero axis,
    // which gives no rotation. The negated test catches NaN as well.
    if (!(len >= 0.1))
        return m;
    const double c = std::cos(angle), s = std::sin(angle), g = 1.0 - c;
    m(0, 0) = x * x * g + c;
    m(0, 1) = x * y * g + z * s;
    m(0, 2) = x * z * g - y * s;
    m(1, 0) = x * y * g - z * s;
    m(1, 1) = y * y * g + c;
    m(1, 2) = y * z * g + x * s;
    m(2, 0) = x * z * g + y * s;
    m(2, 1) = y * z * g - x * s;
    m(2, 2) = z * z * g + c;
    return m;
}

// Reads the angles back from a matrix built as Ry * Rx * Rz, the order of getWorldTransform, where
// entry (1, 2) is -sin(pitch). The clamp keeps a value that rounding pushed past 1 from making
// asin return NaN. Yaw and roll are brought from atan2's range to 0 and above.
void VirtualCamera::getWorldAngles(const tmatrix4x4* m, double* yaw, double* pitch, double* roll)
{
    const tmatrix4x4& a = *m;
    *yaw = std::atan2(a(0, 2), a(2, 2));
    *pitch = std::asin(std::clamp(-a(1, 2), -1.0, 1.0));
    *roll = std::atan2(a(1, 0), a(1, 1));
    if (*yaw < 0.0)
        *yaw += kTwoPi;
    if (*roll < 0.0)
        *roll += kTwoPi;
}

// Longitude runs from positive z towards positive x: forward gives 0, positive x gives pi/2,
// negative x gives -pi/2. Latitude is positive towards negative y, matching the sign of pitch.
// Vertical vectors have no heading of their own and get longitude pi/2.
void VirtualCamera::vectorAngles(tP4D v, double* longitude, double* latitude)
{
    double a;
    if (v.x == 0.0 && v.z == 0.0) {
        a = 0.0;
        *latitude = v.y > 0.0 ? -kPi / 2.0 : kPi / 2.0;
    } else {
        if (v.x == 0.0)
            a = v.z > 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
        else {
            a = std::atan2(v.z, v.x);
            if (a < 0.0)
                a += kTwoPi;
        }
        *latitude = -std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
    }
    *longitude = kPi / 2.0 - a;
}

tmatrix4x4 VirtualCamera::getPerspectiveTransform(double hfov, double aspect) const
{
    return getPerspectiveTransform(hfov, aspect, zNear, zFar);
}

// The aspect is height divided by width. The fourth row copies z into w, so the later division by
// w does the perspective. Depth n ends at -1 and f at 1: with n = 1 and f = 3 the entries are 2
// and -3, so z = 1 gives -1 / 1 and z = 3 gives 3 / 3.
tmatrix4x4 VirtualCamera::getPerspectiveTransform(double hfov, double aspect, double n, double f)
{
    const double t = halfTan(hfov);
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    tmatrix4x4 m;
    m(0, 0) = 1.0 / t;
    m(1, 1) = 1.0 / (aspect * t);
    if (f != n) {
        m(2, 2) = (f + n) / (f - n);
        m(2, 3) = -2.0 * f * n / (f - n);
    } else {
        // No depth range: keep the depth as it is.
        m(2, 2) = 1.0;
    }
    m(3, 2) = 1.0;
    return m;
}

// Undoes getPerspectiveTransform when near and far differ and neither is zero: z is taken from the
// incoming w, and w is rebuilt from the incoming z and w.
tmatrix4x4 VirtualCamera::getInversePerspectiveTransform(double hfov, double aspect) const
{
    const double t = halfTan(hfov);
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    const double n = zNear, f = zFar;
    tmatrix4x4 m;
    m(0, 0) = t;
    m(1, 1) = aspect * t;
    m(2, 3) = 1.0;
    if (f != n && f * n != 0.0) {
        m(3, 2) = -(f - n) / (2.0 * f * n);
        m(3, 3) = (f + n) / (2.0 * f * n);
    } else {
        m(3, 3) = 1.0;
    }
    return m;
}

// Radians in and out. Half-angle tangents, not angles, scale with the picture size: 90 degrees
// across 1600 x 800 gives 2 * atan(0.5), about 53 degrees, not 45.
double VirtualCamera::hfov2vfov(double hfov, double width, double height)
{
    return 2.0 * std::atan(std::tan(hfov / 2.0) * height / width);
}

double VirtualCamera::vfov2hfov(double vfov, double width, double height)
{
    return 2.0 * std::atan(std::tan(vfov / 2.0) * width / height);
}

// Returns degrees, unlike the two conversions above. A 3600 x 2400 picture has about 100 pixels
// per millimetre, so a focal length of 18 gives 2 * atan(1800 / 1800) = 90. Input that leaves no
// usable denominator gives 1 degree.
double VirtualCamera::focalLengthToHFov(int width, int height, double focalLength)
{
    if (focalLength == 0.0)
        return 1.0;
    const double w = width, h = height;
    // Pixels per millimetre from the diagonal of a 36 x 24 mm frame.
    const double pixelsPerMm = std::sqrt(w * w + h * h) / 43.266615305567875;
    const double denominator = focalLength * pixelsPerMm;
    if (!(denominator != 0.0) || !std::isfinite(denominator))
        return 1.0;
    return 2.0 * std::atan((width / 2) / denominator) * 57.29577951308232;
}

// Expects a point already multiplied by a perspective matrix. The range -1 to 1 is spread over the
// window, so x / w = 0.5 in a window 1000 wide gives 750. A point with w = 0 has no screen
// position and is marked by -1 in all components.
void VirtualCamera::transform2ScreenCoord(tP4D* p) const
{
    if (p->w == 0.0) {
        *p = {-1.0, -1.0, -1.0, -1.0};
        return;
    }
    const double W = dstWidth / 2.0, H = dstHeight / 2.0;
    p->x = p->x / p->w * W + W;
    p->y = p->y / p->w * H + H;
    p->z = p->z / p->w;
    p->w = 1.0;
}

// Cuts a line to the depth range in place and returns false when both ends lie on or beyond the
// same plane. An end moved onto a plane gets that plane's value as both z and w.
bool VirtualCamera::clipLine3D(tP4D* a, tP4D* b) const
{
    const double n = zNear, f = zFar;
    if (a->z <= n && b->z <= n)
        return false;
    if (a->z >= f && b->z >= f)
        return false;
    auto param = [](double target, const tP4D* p, const tP4D* q) {
        const double dz = q->z - p->z;
        return std::fabs(dz) <= 1e-6 ? 10000000.0 : (target - p->z) / dz;
    };
    // With n = 1 and ends at z = 0 and z = 4, t is 0.25, and the end at 0 is replaced. The far
    // test below then works on the shortened line.
    if ((a->z < n && b->z > n) || (b->z < n && a->z > n)) {
        const double t = param(n, a, b);
        tP4D c{a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), n, n};
        (a->z < n ? *a : *b) = c;
    }
    if ((a->z < f && b->z > f) || (b->z < f && a->z > f)) {
        const double t = param(f, a, b);
        tP4D c{a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), f, f};
        (a->z > f ? *a : *b) = c;
    }
    return true;
}

// Cuts a line to 0 .. width - 1 and 0 .. height - 1 in place. Once past the first test the end
// points may have been changed even when the result is false.
bool VirtualCamera::clipLine(_tpointd* a, _tpointd* b, int width, int height)
{
    const double W = width, H = height;
    auto outside = [&]() {
        return (a->x < 0 && b->x < 0) || (a->y < 0 && b->y < 0) || (a->x >= W && b->x >= W) ||
               (a->y >= H && b->y >= H);
    };
    // The negated test also refuses NaN end points.
    auto finite = [&]() {
        return std::isfinite(a->x) && std::isfinite(a->y) && std::isfinite(b->x) && std::isfinite(b->y);
    };
    if (!finite() || outside())
        return false;
    // Ends are slid along the line to the left or right border: in a window 100 wide, (-10, 0) to
    // (10, 20) has slope 1, so the first end becomes (0, 10). A nearly vertical line gets a large
    // fixed slope instead of a division by almost zero.
    const double k = std::fabs(b->x - a->x) > 1e-5 ? (b->y - a->y) / (b->x - a->x) : 1000.0 * H;
    for (_tpointd* p : {a, b}) {
        if (p->x < 0) {
            p->y -= p->x * k;
            p->x = 0;
        } else if (p->x >= W) {
            p->y -= (p->x - (W - 1)) * k;
            p->x = W - 1;
        }
    }
    // Sliding in x can put both ends above or below the window, for a line that only passes a
    // corner.
    if (outside())
        return false;
    const double m = std::fabs(b->y - a->y) > 1e-5 ? (b->x - a->x) / (b->y - a->y) : 1000.0 * W;
    for (_tpointd* p : {a, b}) {
        if (p->y < 0) {
            p->x -= p->y * m;
            p->y = 0;
        } else if (p->y >= H) {
            p->x -= (p->y - (H - 1)) * m;
            p->y = H - 1;
        }
    }
    // The slide in y can move x past a border again, so x gets a final clamp without touching y.
    for (_tpointd* p : {a, b}) {
        if (p->x < 0)
            p->x = 0;
        else if (p->x >= W)
            p->x = W - 1;
    }
    const double dx = b->x - a->x, dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy) >= 0.01;
}

// Leaves the verdict in w of both ends, 1 for visible and -1 for not, and keeps z as it was.
bool VirtualCamera::clipLineScreen(tP4D* a, tP4D* b) const
{
    _tpointd pa{a->x, a->y}, pb{b->x, b->y};
    const bool visible = clipLine(&pa, &pb, dstWidth, dstHeight);
    a->x = pa.x;
    a->y = pa.y;
    b->x = pb.x;
    b->y = pb.y;
    a->w = b->w = visible ? 1.0 : -1.0;
    return visible;
}

// Keeps the yaw range and pitchMin and moves only pitchMax: 360 degrees of yaw on 4000 x 2000 with
// pitchMin -90 gives pitchMax 90. Other projection types are left alone.
void VirtualCamera::fixAspectRatio(int width, int height, double* yawMin, double* yawMax, double* pitchMin,
                                   double* pitchMax, int projectionType)
{
    if (projectionType != OxRenderer::kSpherical || width <= 0 || height <= 0)
        return;
    const double target = static_cast<double>(width) / height;
    const double ratio = (*yawMax - *yawMin) / (*pitchMax - *pitchMin);
    if (ratio != target)
        *pitchMax = *pitchMin + (*yawMax - *yawMin) / target;
}

// Tilt in radians that counters the pitch. It is complete up to 50 degrees and fades to zero at
// 60, so the picture does not jump: pitch 55 gives half of -55, that is -27.5 degrees. Steeper or
// NaN pitch gives no correction.
double VirtualCamera::keystoneAngle() const
{
    const double p = std::fabs(pitch);
    if (!(p <= 60.0))
        return 0.0;
    double k = -pitch * kDeg;
    if (p > 50.0)
        k *= (60.0 - p) / 10.0;
    return k;
}

// The matrix holds both rotation and perspective; withoutRotation leaves the rotation out. The
// focal length in pixels is w / (2 * t), so 90 degrees across 1000 pixels gives 500.
OxRenderer::mappingTransform VirtualCamera::getMapping(int width, int height, bool withoutRotation) const
{
    const double t = halfTan(hfov * kDeg);
    const double w = width, h = height;
    const double aspect = w > 0.0 ? h / w : 1.0;
    const tmatrix4x4 C = withoutRotation ? identity() : getCameraMatrix();
    const tmatrix4x4 M = getPerspectiveTransform(hfov * kDeg, aspect, zNear, zFar) * C;
    return {OxRenderer::kRectilinear, w, h, w / (2.0 * t), zNear, zFar, M, nullptr, nullptr, 0.0, 0.0, 0.0};
}

// Here the matrix holds only the camera-to-world rotation. The perspective scales 1 / t and 1 /
// (aspect * t) travel as separate values, equal to the first two diagonal entries of the forward
// perspective matrix.
OxRenderer::mappingTransform VirtualCamera::getInverseMapping(int width, int height) const
{
    const double t = halfTan(hfov * kDeg);
    const double w = width, h = height;
    const double aspect = w > 0.0 ? h / w : 1.0;
    return {OxRenderer::kRectilinear, w, h, w / (2.0 * t), 0.0, 0.0, getInverseCameraMatrix(), nullptr, nullptr,
            1.0 / t, 1.0 / (aspect * t), 0.0};
}

// Up to 50 degrees K cancels the pitch inside C, so the picture plane stands upright and vertical
// lines stay parallel. Must stay in step with getInverseKeystoneMapping.
OxRenderer::mappingTransform VirtualCamera::getKeystoneMapping(int width, int height, bool withoutRotation) const
{
    const double hf = hfov * kDeg;
    const double t = halfTan(hf);
    const double w = width, h = height;
    const double aspect = w > 0.0 ? h / w : 1.0;
    const double k = keystoneAngle();
    // tan(vfov / 2) of the view.
    const double g = t * aspect;
    // Levelling moves the old view centre to y / z = -tan(pitch); this shift, applied after the
    // perspective, brings it back to the middle of the picture.
    const tP4D shift{0.0, std::tan(-k) / g, 0.0, 0.0};
    const tP4D o = origin();
    const tmatrix4x4 S = getWorldTransform(&shift, 0.0, 0.0, 0.0);
    const tmatrix4x4 K = getCameraTransform(&o, 0.0, k, 0.0);
    const tmatrix4x4 C = withoutRotation ? identity() : getCameraMatrix();
    const tmatrix4x4 M = S * getPerspectiveTransform(hf, aspect, zNear, zFar) * K * C;
    return {OxRenderer::kKeystone, w, h, w / (2.0 * t), zNear, zFar, M, nullptr, nullptr, 0.0, 0.0, 0.0};
}

// Counterpart of getKeystoneMapping, using the same angle k. With k = 0 the scale c2 is 1 and the
// shift is zero, which leaves the values of getInverseMapping under the keystone type.
OxRenderer::mappingTransform VirtualCamera::getInverseKeystoneMapping(int width, int height) const
{
    const double t = halfTan(hfov * kDeg);
    const double w = width, h = height;
    const double aspect = w > 0.0 ? h / w : 1.0;
    const double k = keystoneAngle();
    const double c2 = std::cos(k) * std::cos(k);
    // The tilt takes the point (0, 0, 1) to (0, -sin k, cos k); adding sin k to y makes it (0, 0,
    // cos k), so the middle still looks along the view axis.
    const tP4D shift{0.0, std::sin(k), 0.0, 0.0};
    const tmatrix4x4 M = getInverseCameraMatrix() * getInverseCameraTransform(&shift, 0.0, k, 0.0);
    return {OxRenderer::kKeystone, w,   h, w / (2.0 * t) * c2, 0.0, 0.0, M, nullptr, nullptr, 1.0 / (t * c2),
            1.0 / (aspect * t * c2), 0.0};
}

// Gives a world direction of unit length with w = 0, based on the plain view mapping even where a
// keystone mapping is drawn. A Mapper is built on each call.
tP4D VirtualCamera::pixelToDirection(_tpointd pixel) const
{
    const OxRenderer::Mapper mapper(true, OxRenderer::mappingTransform(), getInverseMapping(dstWidth, dstHeight));
    _t2DR p{pixel.x, pixel.y, 0.0};
    // No window size (or a NaN pixel): no direction, rather than the invalid mark.
    if (!mapper.inverseTransform(p))
        return {};
    const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    tP4D d{p.x, p.y, p.z, 0.0};
    if (len > 0.0) {
        d.x /= len;
        d.y /= len;
        d.z /= len;
    }
    return d;
}

// Angles are in radians. vectorAngles can return a negative longitude, so one full turn is added:
// -pi/2 becomes 3 * pi/2.
void VirtualCamera::getDirectionAt(_tpointd pixel, double* longitude, double* latitude) const
{
    vectorAngles(pixelToDirection(pixel), longitude, latitude);
    if (*longitude < 0.0)
        *longitude += kTwoPi;
}

uint32_t VirtualCamera::mixPixel(uint32_t a, uint32_t b)
{
    // The orx:: prefix is needed: without it the name would find this member function, which would
    // then call itself without end. The same holds for the three functions below.
    return orx::mixPixel(a, b);
}

uint64_t VirtualCamera::mixPixel64(uint64_t a, uint64_t b)
{
    return orx::mixPixel64(a, b);
}

uint32_t VirtualCamera::alphaBlendPixel(uint32_t a, uint32_t b)
{
    return orx::alphaBlendPixel(a, b);
}

uint64_t VirtualCamera::alphaBlendPixel64(uint64_t a, uint64_t b)
{
    return orx::alphaBlendPixel64(a, b);
}

} // namespace orx
