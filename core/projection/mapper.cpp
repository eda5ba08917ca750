/*
 * Converts coordinates between a source picture and a destination projection, going through a
 * direction in space. The forward mapping takes a source pixel to a direction and then to a
 * destination pixel, while the inverse mapping starts at a destination pixel and ends at the
 * source pixel to sample. Each direction has its own source and destination description, and the
 * setters refresh the derived constants that the mapping code reads. Whole lines can be mapped
 * exactly, with column sines and cosines cached by the caller, or faster with stepped columns and
 * a sine recurrence. Zero sizes and ranges become NaN constants, which the validity tests then
 * reject.
 */
#include "core/projection/mapper.h"

#include "core/projection/detail/mapping_math.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orx::OxRenderer {

using detail::finite3;
using detail::kHalfPi;
using detail::kTwoPi;
using detail::markInvalid;
using detail::row;

// The order is yaw min, yaw max, pitch min, pitch max. destinationPitch reads entries 2 and 3, so
// rows of a cylindrical destination beyond 70 degrees up or down map to nothing in the inverse
// mapping.
const double Mapper::maxCylindricalViewRad[4] = {0.0, kTwoPi, -70.0 * std::numbers::pi / 180.0,
                                                 70.0 * std::numbers::pi / 180.0};
const double Mapper::maxSphericalViewDeg[4] = {0.0, 360.0, -90.0, 90.0};
const double Mapper::maxCylindricalViewDeg[4] = {0.0, 360.0, -70.0, 70.0};
const double Mapper::maxSphericalViewRad[4] = {0.0, kTwoPi, -kHalfPi, kHalfPi};

namespace {

// Elevation clamp of cylindrical destinations: 0.999 * pi / 2 (89.91 degrees).
constexpr double kCylinderElevationLimit = 1.5692255304681018;
// Smallest radius and denominator of the little-planet inverse.
constexpr double kPlanetEpsilon = 1e-7;

// a / b, or NaN for a zero b: a panorama without size or angular range maps
// no pixel (every mapping through a NaN constant is marked invalid).
double ratio(double a, double b)
{
    return b != 0.0 ? a / b : std::numeric_limits<double>::quiet_NaN();
}

// Angular step per pixel; NaN for an empty range as well.
double step(double range, double pixels)
{
    // ratio only guards the divisor. An empty range over 800 pixels would give a step of 0 and put
    // every column at the same angle, so it is turned into NaN here.
    return range != 0.0 ? ratio(range, pixels) : std::numeric_limits<double>::quiet_NaN();
}

// Camera ray of a rectilinear inverse destination pixel (lens applied).
bool rectDestinationRay(const mappingTransform& d, double x, double y, double& u, double& v)
{
    // Written as a negated comparison so that a NaN size fails too.
    if (!(d.width > 0.0) || !(d.height > 0.0))
        return false;
    // The lens works on copies, so the caller's pixel position stays as it was. The coordinates go
    // in uncentred, with false as fourth argument, whereas the forward source passes centred
    // offsets with true.
    double fx = x;
    double fy = y;
    if (d.lens)
        d.lens->applyDistortionAndLensType(&fx, &fy, d.scale, false, false);
    // Pixel positions become -1 to 1 across the picture and are then divided by the projection
    // factors. With width 800, x = 600 gives 2 * 600 / 800 - 1 = 0.5, so u is 0.5 / value1. A zero
    // factor gives NaN, which the test below refuses.
    u = ratio(2.0 * fx / d.width - 1.0, d.value1);
    v = ratio(2.0 * fy / d.height - 1.0, d.value2);
    return std::isfinite(u) && std::isfinite(v);
}

// Rectilinear inverse source: direction (camera frame rows a, b, depth c) to
// source pixel.
bool rectSourcePixel(const mappingTransform& s, double a, double b, double c, _t2DR& p)
{
    // Only directions in front of the camera can be seen. The negated form also rejects a NaN
    // depth and keeps the division below away from zero.
    if (!(c > 0.0)) {
        markInvalid(p);
        return false;
    }
    // Perspective division: with scale 1000, a = 0.1 and c = 0.5 the factor is 2000 and x lands
    // 200 pixels right of the centre.
    const double f = s.scale / c;
    double x = a * f;
    double y = b * f;
    double r;
    if (s.lens) {
        if (!s.lens->applyInverseLensTypeAndDistortion(&x, &y, &r, s.scale, s.crop)) {
            markInvalid(p, r);
            return false;
        }
    } else {
        // The radius is taken while x and y are still offsets from the picture centre, so it has
        // to come before the centre is added.
        r = std::sqrt(x * x + y * y);
    }
    x += s.derived.centreX;
    y += s.derived.centreY;
    if (!finite3(x, y, r)) {
        markInvalid(p);
        return false;
    }
    p = {x, y, r};
    return true;
}

// Applies the first three matrix rows and leaves the outcome in p alone. The fourth row is not
// used, because the division by depth happens in rectSourcePixel.
void rectSourceFromDirection(const mappingTransform& s, double X, double Y, double Z, double W, _t2DR& p)
{
    const tmatrix4x4& m = s.matrix;
    rectSourcePixel(s, row(m, 0, X, Y, Z, W), row(m, 1, X, Y, Z, W), row(m, 2, X, Y, Z, W), p);
}

// Row angle of a cylindrical or spherical destination, read at the pixel
// centre in both projections (the half-pixel offset of the forward mapping);
// false when the row lies outside the projection's pitch range.
bool destinationPitch(const mappingTransform& d, double y, double& pitch)
{
    const _mappingDerived& dd = d.derived;
    // Destination pitch grows downwards. A spherical picture of 180 rows from -90 to 90 degrees
    // has row 0 at -90 + 0.5 + 0 = -89.5, which is an elevation of 89.5 degrees. For a cylinder
    // the horizon lies where y + 0.5 equals cylinderOffset.
    pitch = d.type == kCylindrical ? std::atan(ratio(y + 0.5 - dd.cylinderOffset, dd.pixelsPerRadian))
                                   : dd.pitchTop + dd.halfYStep + y * dd.yStep;
    // The limits are stated for elevation, hence the minus signs. A NaN pitch from an empty
    // picture fails both comparisons and so counts as outside.
    return d.type == kCylindrical
               ? (-pitch >= Mapper::maxCylindricalViewRad[2] && -pitch <= Mapper::maxCylindricalViewRad[3])
               : (-pitch >= -kHalfPi && -pitch <= kHalfPi);
}

} // namespace

// Sets up one direction only. With inverse true, a and b become the inverse source and destination
// and the forward pair keeps its defaults, so transform should not be called on such an object
// until its own setters have run, and the same holds the other way round.
Mapper::Mapper(bool inverse, const mappingTransform& a, const mappingTransform& b)
{
    if (inverse) {
        setInverseSrcTransform(a);
        setInverseDstTransform(b);
    } else {
        setSrcTransform(a);
        setDstTransform(b);
    }
}

// Goes through the setters, so the derived constants are computed again from the copied
// descriptions. A null pointer leaves a default mapper.
Mapper::Mapper(const Mapper* other)
{
    if (!other)
        return;
    setSrcTransform(other->fwdSrc_);
    setDstTransform(other->fwdDst_);
    setInverseSrcTransform(other->invSrc_);
    setInverseDstTransform(other->invDst_);
}

// Fills t.derived from the public fields. It must run after every change to them, which the
// setters ensure. The same fields mean different things by role: for a cylindrical or spherical
// source, angle1 and angle2 are the viewing centre and value1 is the angle per pixel, while for a
// destination value1 to value2 is the yaw range and angle1 to angle2 the pitch range. The unnamed
// flag has no effect.
void Mapper::update(mappingTransform& t, bool, bool sourceRole)
{
    _mappingDerived& d = t.derived;
    switch (t.type) {
    case kRectilinear:
    case kKeystone:
    case kPlanar:
        d.centreX = t.width * 0.5;
        d.centreY = 0.5 * t.height;
        break;
    case kCylindrical:
    case kSpherical:
        d.centreX = t.width * 0.5;
        d.centreY = 0.5 * t.height;
        if (sourceRole) {
            d.yawCentre = t.angle1;
            d.elevationCentre = t.angle2;
            d.xStep = t.value1;
            // Distance in pixels from the horizon to the picture's centre row, since a cylinder's
            // height goes with the tangent of the elevation.
            d.cylinderOffset = std::tan(t.angle2) * t.scale;
        } else {
            d.yawLeft = t.value1;
            d.yawRight = t.value2;
            d.pitchTop = t.angle1;
            d.pitchBottom = t.angle2;
            // A width of 360 over a full turn gives one degree per column, with the half step
            // putting column 0 at 0.5 degrees. A range or size of zero makes these NaN.
            d.xStep = step(t.value2 - t.value1, t.width);
            d.halfXStep = d.xStep * 0.5;
            d.yStep = step(t.angle2 - t.angle1, t.height);
            d.halfYStep = d.yStep * 0.5;
            d.pixelsPerRadian = ratio(t.width, t.value2 - t.value1);
            // Row position of the horizon. With the top at -45 degrees the tangent is -1, so the
            // horizon lies pixelsPerRadian rows below the top edge.
            d.cylinderOffset = -std::tan(t.angle1) * d.pixelsPerRadian;
        }
        break;
    case kLittlePlanet:
        d.centreX = t.width * 0.5;
        d.centreY = 0.5 * t.height;
        d.yawCentre = t.angle1;
        d.elevationCentre = t.angle2;
        break;
    default:
        break;
    }
}

// Stores a copy and derives its constants, so later changes to the caller's t have no effect until
// it is set again. The other three setters work the same way and differ in the slot and the role.
void Mapper::setSrcTransform(const mappingTransform& t)
{
    fwdSrc_ = t;
    update(fwdSrc_, false, true);
}

void Mapper::setDstTransform(const mappingTransform& t)
{
    fwdDst_ = t;
    update(fwdDst_, false, false);
}

void Mapper::setInverseSrcTransform(const mappingTransform& t)
{
    invSrc_ = t;
    update(invSrc_, false, true);
}

void Mapper::setInverseDstTransform(const mappingTransform& t)
{
    invDst_ = t;
    update(invDst_, false, false);
}

// Unit vector with z forward, x to the right and y pointing down: yaw 0 and pitch 0 give (0, 0,
// 1), yaw 90 degrees gives (1, 0, 0), and a pitch of 30 degrees upwards gives y = -0.5.
_t2DR Mapper::anglesToVector(double yaw, double pitch)
{
    const double cp = std::cos(pitch);
    return {std::sin(yaw) * cp, std::sin(-pitch), std::cos(yaw) * cp};
}

void Mapper::vectorAngles(const _t2DR& v, double& yaw, double& pitch)
{
    detail::directionAngles(v.x, v.y, v.z, yaw, pitch);
}

// The fourth component is ignored and not divided out.
void Mapper::vectorAngles(const tP4D& v, double& yaw, double& pitch)
{
    detail::directionAngles(v.x, v.y, v.z, yaw, pitch);
}

// Forward mapping, in place: p enters as a source pixel and leaves as a destination pixel. The
// first switch builds a homogeneous direction, the second projects it. The result does not say
// whether the pixel lies inside the destination's width and height; the caller has to check that.
bool Mapper::transform(_t2DR& p) const
{
    // Source pixel to direction V.
    const mappingTransform& s = fwdSrc_;
    const _mappingDerived& sd = s.derived;
    double X, Y, Z, W;
    switch (s.type) {
    case kRectilinear:
    case kKeystone: {
        // Offsets from the centre, corrected by the lens before the matrix turns them. p.z takes
        // part as the third coordinate; when it is 0, as transformLine sets it, the depth comes
        // from the offsets and the matrix's constant column.
        double dx = p.x - sd.centreX;
        double dy = p.y - sd.centreY;
        if (s.lens)
            s.lens->applyDistortionAndLensType(&dx, &dy, s.scale, true, false);
        X = row(s.matrix, 0, dx, dy, p.z, 1.0);
        Y = row(s.matrix, 1, dx, dy, p.z, 1.0);
        Z = row(s.matrix, 2, dx, dy, p.z, 1.0);
        W = row(s.matrix, 3, dx, dy, p.z, 1.0);
        break;
    }
    case kCylindrical:
    case kSpherical: {
        const double dx = p.x - sd.centreX;
        const double dy = p.y - sd.centreY;
        // Rolls the offset by value3 before reading angles from it. inverseSourcePixel undoes this
        // with the opposite rotation: at 90 degrees (1, 0) becomes (0, 1) here and returns to (1,
        // 0) there.
        const double cr = std::cos(s.value3);
        const double sr = std::sin(s.value3);
        const double u = dx * cr - dy * sr;
        const double v = dy * cr + dx * sr;
        const double yaw = s.angle1 + u * s.value1;
        const double pitch = s.type == kCylindrical ? std::atan(ratio(sd.cylinderOffset - v, s.scale))
                                                    : s.angle2 - v * s.value1;
        const _t2DR dir = anglesToVector(yaw, pitch);
        // The unit direction is stretched to the scale first, so a translation in the matrix
        // counts relative to a sphere of that radius in pixels.
        X = row(s.matrix, 0, s.scale * dir.x, s.scale * dir.y, s.scale * dir.z, 1.0);
        Y = row(s.matrix, 1, s.scale * dir.x, s.scale * dir.y, s.scale * dir.z, 1.0);
        Z = row(s.matrix, 2, s.scale * dir.x, s.scale * dir.y, s.scale * dir.z, 1.0);
        W = row(s.matrix, 3, s.scale * dir.x, s.scale * dir.y, s.scale * dir.z, 1.0);
        break;
    }
    case kPlanar: {
        const double dx = p.x - sd.centreX;
        const double dy = p.y - sd.centreY;
        X = row(s.matrix, 0, dx, dy, p.z, 1.0) + sd.centreX;
        Y = row(s.matrix, 1, dx, dy, p.z, 1.0) + sd.centreY;
        Z = row(s.matrix, 2, dx, dy, p.z, 1.0);
        W = row(s.matrix, 3, dx, dy, p.z, 1.0);
        break;
    }
    default:
        X = p.x;
        Y = p.y;
        Z = p.z;
        W = 1.0;
        break;
    }
    // One test for all source types. NaN constants from empty descriptions end here before any
    // destination formula uses them.
    if (!finite3(X, Y, Z) || !std::isfinite(W)) {
        markInvalid(p);
        return false;
    }

    // Direction to destination pixel.
    const mappingTransform& d = fwdDst_;
    const _mappingDerived& dd = d.derived;
    switch (d.type) {
    case kRectilinear:
    case kKeystone: {
        const double a = row(d.matrix, 0, X, Y, Z, W);
        const double b = row(d.matrix, 1, X, Y, Z, W);
        const double c = row(d.matrix, 2, X, Y, Z, W);
        const double h = row(d.matrix, 3, X, Y, Z, W);
        // For this destination angle1 and angle2 serve as depth limits. They are compared with the
        // depth before the division by h.
        const bool inDepth = d.angle1 <= c && c <= d.angle2;
        double x, y;
        // The homogeneous division gives -1 to 1 across the picture, and half the size turns that
        // into pixel offsets from the centre. A zero h skips both steps.
        if (h != 0.0) {
            x = a / h * dd.centreX;
            y = b / h * dd.centreY;
        } else {
            x = a;
            y = b;
        }
        double r;
        if (d.lens) {
            if (!d.lens->applyInverseLensTypeAndDistortion(&x, &y, &r, d.scale, d.crop)) {
                // The lens has no answer for this point. x = -1 marks it, z carries the radius the
                // lens reported, and y still holds the input value.
                p.x = -1.0;
                p.z = r;
                return false;
            }
        } else {
            r = std::sqrt(x * x + y * y);
        }
        p = {x + dd.centreX, y + dd.centreY, r};
        if (!finite3(p.x, p.y, p.z)) {
            markInvalid(p);
            return false;
        }
        // A point outside the depth limits returns false although p already holds its coordinates,
        // so callers have to look at the result and not only at p.
        return inDepth;
    }
    case kCylindrical:
    case kSpherical: {
        double yaw, e;
        detail::directionAngles(X, Y, Z, yaw, e);
        // Inverse of the pixel-centre rule: with one-degree columns starting at 0, yaw 0.5 gives
        // 0.5 / 1 - 0.5 = column 0. p.z keeps its input value in this branch.
        p.x = ratio(yaw - dd.yawLeft, dd.xStep) - 0.5;
        if (d.type == kCylindrical) {
            // Keeps the tangent finite towards the poles. At the limit it is about 637, so such a
            // point lands some 637 * pixelsPerRadian rows from the horizon. The 70-degree limit of
            // the inverse mapping is not applied here.
            e = std::clamp(e, -kCylinderElevationLimit, kCylinderElevationLimit);
            p.y = std::tan(-e) * dd.pixelsPerRadian - 0.5 + dd.cylinderOffset;
        } else {
            p.y = ratio(-e - dd.pitchTop, dd.yStep) - 0.5;
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            markInvalid(p);
            return false;
        }
        return true;
    }
    case kPlanar: {
        // The matrix turns about the destination's own centre, which is why the centre is taken
        // off first and put back afterwards.
        const double dx = X - dd.centreX;
        const double dy = Y - dd.centreY;
        p.x = row(d.matrix, 0, dx, dy, Z, W) + dd.centreX;
        p.y = row(d.matrix, 1, dx, dy, Z, W) + dd.centreY;
        return true;
    }
    default:
        p = {X, Y, Z};
        return true;
    }
}

// First half of the inverse mapping. On false the outputs may be unset and must not be used. On
// true they can still be NaN, for instance for a little planet without size, and
// inverseSourcePixel rejects those.
bool Mapper::inverseDirection(const _t2DR& p, double& X, double& Y, double& Z, double& W) const
{
    const mappingTransform& d = invDst_;
    const _mappingDerived& dd = d.derived;
    W = 1.0;
    switch (d.type) {
    case kRectilinear:
    case kKeystone: {
        double u, v;
        if (!rectDestinationRay(d, p.x, p.y, u, v))
            return false;
        X = row(d.matrix, 0, u, v, 1.0, 1.0);
        Y = row(d.matrix, 1, u, v, 1.0, 1.0);
        Z = row(d.matrix, 2, u, v, 1.0, 1.0);
        break;
    }
    case kCylindrical:
    case kSpherical: {
        const double yaw = dd.yawLeft + dd.halfXStep + p.x * dd.xStep;
        double pitch;
        const bool valid = destinationPitch(d, p.y, pitch);
        // Columns outside 0 to 360 degrees are refused and not wrapped. In a 20-pixel picture from
        // 350 to 370 degrees, column 9 at 359.5 is valid and column 10 at 360.5 is not.
        if (!(yaw >= 0.0 && yaw < kTwoPi) || !valid)
            return false;
        const double cp = std::cos(pitch);
        X = std::sin(yaw) * cp;
        // No minus sign as in anglesToVector, because destination pitch already grows downwards.
        Y = std::sin(pitch);
        Z = std::cos(yaw) * cp;
        break;
    }
    case kLittlePlanet: {
        // Oblique stereographic projection (Snyder 1987, eq. 21-14 to 21-16)
        // about latitude -tilt.
        const double s = std::max(d.width, d.height);
        // Both axes are divided by the longer side, so the planet stays round in pictures that are
        // not square.
        const double px = ratio(p.x - dd.centreX, s);
        const double py = ratio(p.y - dd.centreY, s);
        const double rho = std::sqrt(px * px + py * py);
        // At the exact centre rho is 0 and would be a divisor below. The tiny substitute makes
        // that quotient 0 / 1e-7 = 0, and the latitude becomes phi.
        const double rhoSafe = std::max(rho, kPlanetEpsilon);
        // value1 sets the size of the planet. At 0, R is 0.04, and a point at rho = 0.08 has c = 2
        // * atan(1) = 90 degrees from the centre; a larger value1 brings the same point closer to
        // it.
        const double R = d.value1 / 400.0 + 0.04;
        const double c = 2.0 * std::atan2(rho, 2.0 * R);
        const double phi = -dd.elevationCentre;
        double t = rhoSafe * std::cos(phi) * std::cos(c) - py * std::sin(phi) * std::sin(c);
        if (std::fabs(t) < kPlanetEpsilon)
            t = kPlanetEpsilon;
        const double sinLat = std::cos(c) * std::sin(phi) + py * std::sin(c) * std::cos(phi) / rhoSafe;
        // Rounding can push the sine slightly past 1, where asin would return NaN.
        const double lat = std::asin(std::clamp(sinLat, -1.0, 1.0));
        const double lon = std::atan2(px * std::sin(c), t);
        const double yaw = dd.yawCentre + lon + std::numbers::pi;
        X = std::cos(lat) * std::sin(yaw);
        Y = std::sin(lat);
        Z = std::cos(lat) * std::cos(yaw);
        break;
    }
    case kPlanar: {
        const double dx = p.x - dd.centreX;
        const double dy = p.y - dd.centreY;
        X = row(d.matrix, 0, dx, dy, 0.0, 1.0) + dd.centreX;
        Y = row(d.matrix, 1, dx, dy, 0.0, 1.0) + dd.centreY;
        Z = row(d.matrix, 2, dx, dy, 0.0, 1.0);
        W = row(d.matrix, 3, dx, dy, 0.0, 1.0);
        break;
    }
    default:
        X = p.x;
        Y = p.y;
        Z = p.z;
        break;
    }
    return true;
}

// Second half of the inverse mapping: takes the direction to a pixel of the inverse source,
// written to p. Values that are not finite are refused before the type is looked at.
bool Mapper::inverseSourcePixel(double X, double Y, double Z, double W, _t2DR& p) const
{
    if (!finite3(X, Y, Z) || !std::isfinite(W)) {
        markInvalid(p);
        return false;
    }
    // Direction to source pixel.
    const mappingTransform& s = invSrc_;
    const _mappingDerived& sd = s.derived;
    switch (s.type) {
    case kRectilinear:
    case kKeystone:
        rectSourceFromDirection(s, X, Y, Z, W, p);
        // rectSourceFromDirection returns nothing, so validity is read from the radius, which is
        // not negative for a point that was mapped.
        return p.z >= 0.0;
    case kCylindrical:
    case kSpherical: {
        double yaw, e;
        detail::directionAngles(X, Y, Z, yaw, e);
        const double u = ratio(yaw - s.angle1, s.value1);
        // These lines solve transform's source formulas for u and v, so a change to the angles
        // there has to be mirrored here.
        const double v = s.type == kCylindrical ? sd.cylinderOffset - std::tan(e) * s.scale
                                                : ratio(s.angle2 - e, s.value1);
        const double cr = std::cos(s.value3);
        const double sr = std::sin(s.value3);
        // The opposite roll to the one in transform; the lens follows it because it works on
        // offsets along the picture's own axes.
        double x = u * cr + v * sr;
        double y = v * cr - u * sr;
        if (s.lens) {
            double r;
            if (!s.lens->applyInverseLensTypeAndDistortion(&x, &y, &r, s.scale, s.crop)) {
                markInvalid(p, r);
                return false;
            }
        }
        x += sd.centreX;
        y += sd.centreY;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            markInvalid(p);
            return false;
        }
        p = {x, y, 0.0};
        return true;
    }
    case kPlanar: {
        const double dx = X - sd.centreX;
        const double dy = Y - sd.centreY;
        const double x = row(s.matrix, 0, dx, dy, Z, W);
        const double y = row(s.matrix, 1, dx, dy, Z, W);
        const double r = std::sqrt(x * x + y * y);
        if (!finite3(x, y, r)) {
            markInvalid(p);
            return false;
        }
        p = {x + sd.centreX, y + sd.centreY, r};
        return true;
    }
    default:
        p = {X, Y, Z};
        return true;
    }
}

// Maps one destination pixel in place. If it has no direction, p is marked invalid here; otherwise
// inverseSourcePixel decides.
bool Mapper::inverseTransform(_t2DR& p) const
{
    double X, Y, Z, W;
    if (!inverseDirection(p, X, Y, Z, W)) {
        markInvalid(p);
        return false;
    }
    return inverseSourcePixel(X, Y, Z, W, p);
}

// Maps columns x0 to x1 - 1 of row y without the recurrence of inverseTransformLine. line is
// indexed by the absolute column. yaws is a cache that the caller keeps between the rows of a tile
// and that is written here, so threads working side by side need one each.
void Mapper::inverseTransformExactLine(_t2DR* line, int x0, int x1, int y, ColumnYaws& yaws) const
{
    const mappingTransform& d = invDst_;
    const _mappingDerived& dd = d.derived;
    if (d.type != kCylindrical && d.type != kSpherical) {
        for (int x = x0; x < x1; ++x) {
            line[x] = {double(x), double(y), 0.0};
            inverseTransform(line[x]);
        }
        return;
    }
    // inverseDirection's expressions, the row angle taken once per line and
    // the column angles once per tile instead of per pixel.
    double pitch;
    if (!destinationPitch(d, y, pitch)) {
        for (int x = x0; x < x1; ++x)
            markInvalid(line[x]);
        return;
    }
    // The key holds everything the column angles depend on, so another tile or another destination
    // refreshes the table. The equality tests are negated so that a NaN constant always counts as
    // changed.
    if (yaws.x0 != x0 || yaws.x1 != x1 || !(yaws.yawLeft == dd.yawLeft) || !(yaws.halfXStep == dd.halfXStep) ||
        !(yaws.xStep == dd.xStep)) {
        yaws.x0 = x0;
        yaws.x1 = x1;
        yaws.yawLeft = dd.yawLeft;
        yaws.halfXStep = dd.halfXStep;
        yaws.xStep = dd.xStep;
        // An empty or reversed column range gives an empty table instead of a huge size.
        const size_t n = size_t(std::max(0, x1 - x0));
        yaws.sinYaw.resize(n);
        yaws.cosYaw.resize(n);
        for (int x = x0; x < x1; ++x) {
            const double yaw = dd.yawLeft + dd.halfXStep + double(x) * dd.xStep;
            yaws.sinYaw[size_t(x - x0)] = std::sin(yaw);
            yaws.cosYaw[size_t(x - x0)] = std::cos(yaw);
        }
    }
    const double cp = std::cos(pitch);
    const double Y = std::sin(pitch);
    const mappingTransform& s = invSrc_;
    if ((s.type == kRectilinear || s.type == kKeystone) && std::isfinite(cp) && std::isfinite(Y)) {
        // inverseSourcePixel of a rectilinear source with the row's terms
        // taken once: the products with Y, and the products with W = 1,
        // which are the matrix entries themselves. A valid yaw and a finite
        // cp and Y give finite X and Z, so the finiteness test has nothing
        // left to reject. The sums keep their order.
        const tmatrix4x4& m = s.matrix;
        const double* r0 = &m.m[0];
        const double* r1 = &m.m[4];
        const double* r2 = &m.m[8];
        const double y0 = r0[1] * Y, y1 = r1[1] * Y, y2 = r2[1] * Y;
        const double* sinYaw = yaws.sinYaw.data() - x0;
        const double* cosYaw = yaws.cosYaw.data() - x0;
        for (int x = x0; x < x1; ++x) {
            _t2DR& p = line[x];
            const double yaw = dd.yawLeft + dd.halfXStep + double(x) * dd.xStep;
            if (!(yaw >= 0.0 && yaw < kTwoPi)) {
                markInvalid(p);
                continue;
            }
            const double X = sinYaw[x] * cp;
            const double Z = cosYaw[x] * cp;
            // Has to give the same result as rectSourceFromDirection with W = 1; a change there or
            // in the tests of inverseSourcePixel must be repeated here.
            rectSourcePixel(s, r0[0] * X + y0 + r0[2] * Z + r0[3], r1[0] * X + y1 + r1[2] * Z + r1[3],
                            r2[0] * X + y2 + r2[2] * Z + r2[3], p);
        }
        return;
    }
    for (int x = x0; x < x1; ++x) {
        _t2DR& p = line[x];
        const double yaw = dd.yawLeft + dd.halfXStep + double(x) * dd.xStep;
        if (!(yaw >= 0.0 && yaw < kTwoPi)) {
            markInvalid(p);
            continue;
        }
        const double X = yaws.sinYaw[size_t(x - x0)] * cp;
        const double Z = yaws.cosYaw[size_t(x - x0)] * cp;
        inverseSourcePixel(X, Y, Z, 1.0, p);
    }
}

// Maps every step-th column from x0 on. Rectilinear sources have two shortcuts, for rectilinear
// and for cylindrical or spherical destinations; all other pairs, keystone included, go through
// inverseTransform pixel by pixel.
void Mapper::inverseTransformLine(_t2DR* line, int x0, int x1, int step, int y) const
{
    if (step < 1)
        step = 1;
    // With a step of 2 or more the columns in between are not computed. Their z of -1 sets them
    // apart from mapped ones, so this has to run before the loops write their results.
    if (step >= 2 && x0 < x1)
        for (int x = x0; x < x1; ++x)
            line[x].z = -1.0;

    const mappingTransform& s = invSrc_;
    const mappingTransform& d = invDst_;
    const _mappingDerived& dd = d.derived;
    const tmatrix4x4& sm = s.matrix;

    if (s.type == kRectilinear && d.type == kRectilinear) {
        const tmatrix4x4& dm = d.matrix;
        // The combined matrix equals the general path when the destination
        // matrix keeps the homogeneous 1 (rotations and translations).
        const bool affine = dm(3, 0) == 0.0 && dm(3, 1) == 0.0 && dm(3, 2) == 0.0 && dm(3, 3) == 1.0;
        // Joining both matrices once per line saves a matrix product per pixel.
        const tmatrix4x4 P = sm * dm;
        for (int x = x0; x < x1; x += step) {
            _t2DR& out = line[x];
            double u, v;
            if (!rectDestinationRay(d, x, y, u, v)) {
                markInvalid(out);
                continue;
            }
            if (affine) {
                rectSourcePixel(s, row(P, 0, u, v, 1.0, 1.0), row(P, 1, u, v, 1.0, 1.0),
                                row(P, 2, u, v, 1.0, 1.0), out);
            } else {
                const double X = row(dm, 0, u, v, 1.0, 1.0);
                const double Y = row(dm, 1, u, v, 1.0, 1.0);
                const double Z = row(dm, 2, u, v, 1.0, 1.0);
                rectSourceFromDirection(s, X, Y, Z, 1.0, out);
            }
        }
        return;
    }

    if (s.type == kRectilinear && (d.type == kCylindrical || d.type == kSpherical)) {
        // The row angle is the same for the whole line.
        double pitch;
        if (!destinationPitch(d, y, pitch)) {
            for (int x = x0; x < x1; x += step)
                markInvalid(line[x]);
            return;
        }
        const double cp = std::cos(pitch);
        const double Y = std::sin(pitch);
        // Rows of the source matrix applied to (X, Y, Z, 1): the Y and
        // constant parts are fixed along the line.
        const double a0 = sm(0, 1) * Y + sm(0, 3);
        const double b0 = sm(1, 1) * Y + sm(1, 3);
        const double c0 = sm(2, 1) * Y + sm(2, 3);
        // Sine and cosine of the column yaw advance by the angle-addition
        // rule and are recomputed exactly every kResync columns, so rounding
        // cannot build up along a line.
        constexpr int kResync = 32;
        const double stepAngle = step * dd.xStep;
        const double sinStep = std::sin(stepAngle);
        const double cosStep = std::cos(stepAngle);
        double sinYaw = 0.0, cosYaw = 1.0;
        // Starts at the limit so that the first column takes the exact sine and cosine. The count
        // is of computed columns: with a step of 4 the exact values return every 128 pixels.
        int sinceSync = kResync;
        for (int x = x0; x < x1; x += step) {
            _t2DR& out = line[x];
            const double yaw = dd.yawLeft + dd.halfXStep + x * dd.xStep;
            if (sinceSync >= kResync) {
                sinYaw = std::sin(yaw);
                cosYaw = std::cos(yaw);
                sinceSync = 0;
            }
            const double X = sinYaw * cp;
            const double Z = cosYaw * cp;
            // The new sine is kept aside because the cosine's update still needs the old one.
            const double nextSin = sinYaw * cosStep + cosYaw * sinStep;
            cosYaw = cosYaw * cosStep - sinYaw * sinStep;
            sinYaw = nextSin;
            ++sinceSync;
            // Tested only after the recurrence has advanced. Skipping a column earlier would leave
            // the sine and cosine one step behind for the columns after it.
            if (!(yaw >= 0.0 && yaw < kTwoPi)) {
                markInvalid(out);
                continue;
            }
            rectSourcePixel(s, sm(0, 0) * X + sm(0, 2) * Z + a0, sm(1, 0) * X + sm(1, 2) * Z + b0,
                            sm(2, 0) * X + sm(2, 2) * Z + c0, out);
        }
        return;
    }

    for (int x = x0; x < x1; x += step) {
        line[x].x = x;
        line[x].y = y;
        inverseTransform(line[x]);
    }
}

// Forward counterpart for a line of source pixels. Unlike inverseTransformLine it leaves the
// entries between the steps as they were, so they may hold values from an earlier line.
void Mapper::transformLine(_t2DR* line, int x0, int x1, int step, int y) const
{
    if (step < 1)
        step = 1;
    for (int x = x0; x < x1; x += step) {
        line[x] = {static_cast<double>(x), static_cast<double>(y), 0.0};
        transform(line[x]);
    }
}

} // namespace orx::OxRenderer
