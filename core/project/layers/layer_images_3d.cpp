// Graphics layers in the 3D view: a flat layer is a small spherical or
// cylindrical panorama at its panorama placement; a 3D layer is a picture on
// the sphere like a photograph.

#include "core/project/layers/layer_images.h"

#include "core/sourceimage/base_image.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;
// Negative by design, so that v grows downwards: tan(70 degrees) is about 2.747, which makes this
// about -0.182. A pitch of +70 degrees then gives v = 0.5 - 0.5 = 0, and -70 degrees gives v = 1.
const double kCylK = 0.5 / std::tan(-70.0 * kDeg);
constexpr double kMaxPitch = 89.0 * kDeg;

// Full matrix product with v as a column vector. There is no division by w here, so a caller that
// needs one must do it afterwards; w = 0 keeps the fourth column out of the result.
tP4D apply(const tmatrix4x4& m, const tP4D& v)
{
    tP4D r;
    r.x = m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w;
    r.y = m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w;
    r.z = m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w;
    r.w = m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w;
    return r;
}

bool hasPicture(const _LayerImage* l) { return l && l->image && l->image->width > 0 && l->image->height > 0; }

// Spherical is linear in pitch: 45 degrees gives 0.5 - 0.25 = 0.25. The cylindrical pitch is
// clamped before the tangent, which would blow up near 90 degrees, but v itself is not clamped and
// lies outside 0..1 beyond 70 degrees.
double vFromPitch(double pitch, bool spherical)
{
    return spherical ? 0.5 - pitch / kPi : 0.5 + std::tan(std::clamp(pitch, -kMaxPitch, kMaxPitch)) * kCylK;
}

// Shortest way round for a difference of two u values: u = 0.98 against a centre at 0.02 gives
// 0.96, which becomes -0.04. One correction is enough because two values within 0..1 differ by at
// most 1.
double wrapHalf(double d)
{
    if (d > 0.5)
        d -= 1.0;
    else if (d < -0.5)
        d += 1.0;
    return d;
}

// Angle of a drag point about the layer centre; 0 on either axis.
double dragAngle(double du, double dv) { return du == 0.0 || dv == 0.0 ? 0.0 : kPi - std::atan2(du, dv); }

// Describes the flat layer as a panorama of its own, w / (2 pi scale) pixels per radian: 1000
// pixels at scale 0.1 give about 1592. The scale must not be zero, since it is a divisor. The
// camera matrix is built in, so mapped points come out in camera space.
OxRenderer::mappingTransform flatLayerSource(VirtualCamera* camera, const _LayerImage* l, bool spherical)
{
    const double w = l->image->width, h = l->image->height;
    // Inverse of vFromPitch. Spherical y = 0.25 gives +45 degrees; cylindrical y = 0 gives
    // atan(2.747), which is 70 degrees.
    const double centrePitch = spherical ? (l->y - 0.5) * -kPi : std::atan((l->y - 0.5) / kCylK);
    const tmatrix4x4 m = camera ? camera->getCameraMatrix() : OxRenderer::mappingTransform::identity();
    return OxRenderer::mappingTransform(spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical, w, h,
                                        w / (kTwoPi * l->scale), kTwoPi * l->x, centrePitch, m, nullptr,
                                        &l->image->crop, kTwoPi * l->scale / w, 0.0, l->angle);
}

// The mapper works in place: the picture pixel goes in as x and y, and the direction comes back in
// x, y and z. The w is simply attached for the caller's later matrix work.
tP4D forwardToCamera(const OxRenderer::Mapper& m, double px, double py, double w)
{
    _t2DR p{px, py, 0.0};
    m.transform(p);
    return tP4D{p.x, p.y, p.z, w};
}

// Screen position of a camera-space point through the view's perspective.
_tpointd toScreen(VirtualCamera* camera, tP4D p)
{
    // The second argument is height over width; max(1, ...) avoids dividing by zero while the view
    // has no size.
    const tmatrix4x4 P =
        camera->getPerspectiveTransform(camera->hfov * kDeg, double(camera->dstHeight) / std::max(1, camera->dstWidth));
    // Flat layer points arrive with w = 0 and 3D layer points with w = 1. Setting it here sends
    // both through the perspective matrix in the same way.
    p.w = 1.0;
    tP4D s = apply(P, p);
    camera->transform2ScreenCoord(&s);
    return {s.x, s.y};
}

// Limits the horizontal angle, then the vertical angle that follows from the picture's shape, and
// converts back, so the stored value respects both limits. The result goes to the picture's
// orientation and not to the record's hfov; renderLayer copies the record's angles over that
// orientation.
void clampFov(_LayerImage* l, double fov)
{
    fov = std::clamp(fov, 0.1, 165.0);
    const double w = l->image->width, h = l->image->height;
    double v = VirtualCamera::hfov2vfov(fov * kDeg, w, h) / kDeg;
    v = std::clamp(v, 0.1, 165.0);
    l->image->orientation.hfov = VirtualCamera::vfov2hfov(v * kDeg, w, h) / kDeg;
}

} // namespace

// Casts the view pixel to a direction and expresses it in panorama coordinates, the common ground
// of the hit test and the drag methods below. Either output may be null; without a camera neither
// is written.
void LayerImages::getNormalized3DCoords(VirtualCamera* camera, int vx, int vy, double* u, double* v,
                                        bool spherical) const
{
    if (!camera)
        return;
    double lon = 0.0, lat = 0.0;
    camera->getDirectionAt({double(vx), double(vy)}, &lon, &lat);
    // Moves negative longitudes up by a full turn so that u matches the 0..1 range of the layer
    // centres: -90 degrees becomes 270 degrees, u = 0.75.
    if (lon < 0.0)
        lon += kTwoPi;
    if (u)
        *u = lon / kTwoPi;
    if (v)
        *v = vFromPitch(lat, spherical);
}

tP4D LayerImages::get3DLayer3DCoord(VirtualCamera* camera, BaseImage* picture, double px, double py)
{
    if (!camera || !picture)
        return {};
    // The second transform is a default one, so the mapping stops at the camera-space direction
    // and does not go on to view pixels.
    const OxRenderer::Mapper m(false, picture->getMapping(camera->getCameraMatrix(), picture->planeDistance(), true),
                               OxRenderer::mappingTransform());
    return forwardToCamera(m, px, py, 1.0);
}

tP4D LayerImages::get2DLayer3DCoord(VirtualCamera* camera, _LayerImage* layer, double px, double py, bool spherical)
{
    if (!camera || !hasPicture(layer))
        return {};
    const OxRenderer::Mapper m(false, flatLayerSource(camera, layer, spherical), OxRenderer::mappingTransform());
    return forwardToCamera(m, px, py, 0.0);
}

void LayerImages::get2DLayerOutlinePath3D(VirtualCamera* camera, _LayerImage* layer, int n, tP4D* points,
                                          bool spherical)
{
    if (!camera || !hasPicture(layer) || !points || n < 1)
        return;
    // The samples follow the picture's crop, and its distortion when it has one, so the outline
    // matches the part that is drawn.
    std::vector<_t2DR> outline;
    BaseImage* pic = layer->image;
    BaseImage::getOutlineSamples(n, outline, pic->width, pic->height, pic->hasDistortion ? pic->distortion : nullptr,
                                 &pic->crop);
    const OxRenderer::Mapper m(false, flatLayerSource(camera, layer, spherical), OxRenderer::mappingTransform());
    // The caller's array holds 4n points, so extra samples are dropped. If fewer come back, the
    // remaining entries keep their old contents.
    const size_t count = std::min(outline.size(), size_t(4 * n));
    for (size_t i = 0; i < count; ++i)
        points[i] = forwardToCamera(m, outline[i].x, outline[i].y, 0.0);
}

// Undoes the layer's placement: offset from the centre, scaling to picture widths, rotation by
// minus the angle. px and py are written even when the pixel misses the picture, so callers must
// look at the result first. Zero scale or f is refused because both are divisors.
bool LayerImages::Layer2DIn3DHitTest(VirtualCamera* camera, int vx, int vy, double* px, double* py,
                                     _LayerImage* layer, bool spherical, double f) const
{
    if (!camera || !hasPicture(layer) || !px || !py || !(layer->scale != 0.0) || !(f != 0.0))
        return false;
    double u = 0, v = 0;
    getNormalized3DCoords(camera, vx, vy, &u, &v, spherical);
    const double w = layer->image->width, h = layer->image->height;
    const double du = wrapHalf(u - layer->x);
    // f brings v to the unit of u, as v spans fewer degrees than u. With f = 2 and scale 0.2, an
    // offset of 0.1 in v is 0.25 picture widths. That is why both axes are multiplied by w below;
    // for w = 1000 this is 250 rows.
    const double dv = (v - layer->y) / (f * layer->scale);
    const double c = std::cos(layer->angle), s = std::sin(layer->angle);
    *px = (du / layer->scale * c + dv * s) * w + w / 2;
    *py = (-du / layer->scale * s + dv * c) * w + h / 2;
    // Half-open range: x = 0 is inside and x = w is outside, so a hit truncates to a valid pixel
    // index.
    return *px >= 0.0 && *px < w && *py >= 0.0 && *py < h;
}

// The inverse of the hit test: solves for the centre that puts the grabbed pixel under the
// pointer. gx and gy should be the pixel found when the drag began and stay fixed during it, or
// the layer would creep.
void LayerImages::Layer2DIn3DMove(VirtualCamera* camera, int vx, int vy, double gx, double gy, _LayerImage* layer,
                                  bool spherical, double aspect) const
{
    if (!camera || !hasPicture(layer))
        return;
    double u = 0, v = 0;
    getNormalized3DCoords(camera, vx, vy, &u, &v, spherical);
    const double w = layer->image->width, h = layer->image->height;
    // Both offsets are divided by the width, matching the hit test's unit. Pixel 750 of 1000 gives
    // 0.25, which at scale 0.2 and no rotation puts the centre 0.05 left of the pointer.
    const double c = (gx - w / 2) / w, d = (gy - h / 2) / w;
    const double ca = std::cos(layer->angle), sa = std::sin(layer->angle);
    double x = u - (c * ca - d * sa) * layer->scale;
    // The panorama closes on itself sideways, so the centre wraps: -0.03 becomes 0.97. Vertically
    // there is nothing to wrap to, so y stops at 0 or 1 and the grabbed pixel may then leave the
    // pointer.
    if (x < 0.0)
        x += 1.0;
    else if (x > 1.0)
        x -= 1.0;
    layer->x = x;
    layer->y = std::clamp(v - layer->scale * aspect * (c * sa + d * ca), 0.0, 1.0);
}

// Adds the pointer's turn about the centre to the angle held when the drag began. Working from the
// start values and not from the last step keeps rounding from building up over a long drag.
void LayerImages::Layer2DIn3DRotate(VirtualCamera* camera, int vx, int vy, double sx, double sy, _LayerImage* layer,
                                    double startAngle, bool spherical, double) const
{
    if (!camera || !hasPicture(layer))
        return;
    double u1 = 0, v1 = 0, u0 = 0, v0 = 0;
    getNormalized3DCoords(camera, vx, vy, &u1, &v1, spherical);
    getNormalized3DCoords(camera, int(sx), int(sy), &u0, &v0, spherical);
    const double a1 = dragAngle(wrapHalf(u1 - layer->x), v1 - layer->y);
    const double a0 = dragAngle(wrapHalf(u0 - layer->x), v0 - layer->y);
    double a = startAngle + a1 - a0;
    // Each drag angle lies in 0..2pi, so with a start angle in that range one turn is enough to
    // bring the sum back: 350 + 30 degrees becomes 20.
    if (a < 0.0)
        a += kTwoPi;
    else if (a > kTwoPi)
        a -= kTwoPi;
    layer->angle = a;
}

// Scales by the ratio of the pointer's distances from the centre, now against the drag's start.
// Twice as far out doubles startScale.
void LayerImages::Layer2DIn3DScale(VirtualCamera* camera, int vx, int vy, double sx, double sy, _LayerImage* layer,
                                   double startScale, bool spherical) const
{
    if (!camera || !hasPicture(layer))
        return;
    double u1 = 0, v1 = 0, u0 = 0, v0 = 0;
    getNormalized3DCoords(camera, vx, vy, &u1, &v1, spherical);
    getNormalized3DCoords(camera, int(sx), int(sy), &u0, &v0, spherical);
    const double r1 = std::hypot(wrapHalf(u1 - layer->x), v1 - layer->y);
    const double r0 = std::hypot(wrapHalf(u0 - layer->x), v0 - layer->y);
    // A zero start distance would divide by zero, and a zero current distance would store scale 0,
    // which the hit test refuses and flatLayerSource divides by. The old scale stays.
    if (r1 == 0.0 || r0 == 0.0)
        return;
    const double w = layer->image->width, h = layer->image->height;
    // Caps the larger side at half the panorama's width, or 180 degrees: a picture twice as high
    // as wide stops at scale 0.25.
    layer->scale = std::min(0.5 / std::max(1.0, h / w), startScale * r1 / r0);
}

// The flat view's counterpart of Layer3DIn3DScale. The centre comes from the picture's
// orientation, in degrees, while the pointer angles are radians. Distances of 0.05 at the start
// and 0.1 now turn a startFov of 40 into 80.
void LayerImages::Layer3DIn2DScale(double yaw, double pitch, double startYaw, double startPitch, _LayerImage* layer,
                                   double startFov, bool spherical) const
{
    if (!hasPicture(layer))
        return;
    double uc = 0, vc = 0, u1 = 0, v1 = 0, u0 = 0, v0 = 0;
    getNormalized2DCoords(layer->image->orientation.yaw * kDeg, layer->image->orientation.pitch * kDeg, &uc, &vc,
                          spherical);
    getNormalized2DCoords(yaw, pitch, &u1, &v1, spherical);
    getNormalized2DCoords(startYaw, startPitch, &u0, &v0, spherical);
    const double r1 = std::hypot(wrapHalf(u1 - uc), v1 - vc);
    const double r0 = std::hypot(wrapHalf(u0 - uc), v0 - vc);
    double fov = layer->image->orientation.hfov;
    // Close to the centre the ratio is unstable, so the present field of view is kept; it still
    // passes through the limits.
    if (r1 > 1e-5 && r0 > 1e-5)
        fov = r1 / r0 * startFov;
    clampFov(layer, fov);
}

void LayerImages::Layer3DIn3DScale(VirtualCamera* camera, double vx, double vy, double sx, double sy,
                                   _LayerImage* layer, double startFov) const
{
    if (!camera || !hasPicture(layer))
        return;
    // Vectors too short to normalise are returned as they are, which avoids a division by almost
    // zero.
    auto unit = [](tP4D v) {
        const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (n > 1e-7) {
            v.x /= n;
            v.y /= n;
            v.z /= n;
        }
        return v;
    };
    const tP4D cur = unit(camera->pixelToDirection({vx, vy}));
    const tP4D start = unit(camera->pixelToDirection({sx, sy}));
    // The picture's forward axis turned to where the picture sits on the sphere. w = 0 makes it a
    // pure direction, free of any translation in the matrix.
    const tP4D centre = unit(apply(layer->image->getImageMatrix(layer->image->planeDistance()), tP4D{0.0, 0.0, 1.0, 0.0}));
    auto angle = [](tP4D a, tP4D b) {
        // Rounding can push the dot product of unit vectors just past 1, where acos returns NaN;
        // the clamp prevents that.
        return std::acos(std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0));
    };
    const double a1 = angle(centre, cur), a0 = angle(centre, start);
    double fov = layer->image->orientation.hfov;
    // Proportional to angles on the sphere and not to screen distance: 10 degrees at the start and
    // 15 now turn a startFov of 40 into 60.
    if (a1 > 1e-5 && a0 > 1e-5)
        fov = a1 / a0 * startFov;
    clampFov(layer, fov);
}

// Finds the border nearest to the picture pixel, projects a one-pixel step along that border to
// the screen, and picks the resize cursor that lies across the direction seen there. This accounts
// for layer rotation and for the view's perspective.
int LayerImages::getSizeCursorType3D(VirtualCamera* camera, double px, double py, _LayerImage* layer, bool spherical)
{
    if (!camera || !hasPicture(layer))
        return 4;
    const double cx = layer->image->width / 2.0, cy = layer->image->height / 2.0;
    // Relative distance to the nearer left or right border: 0 on the border, 1 at the centre. In a
    // 1000 x 500 picture, pixel (980, 250) gives dh = 0.04 and dv = 1, so the right border is
    // chosen.
    const double dh = std::fabs((std::fabs(px - cx) - cx) / cx);
    const double dv = std::fabs((std::fabs(py - cy) - cy) / cy);
    int edge;
    if (dv > dh)
        edge = px > cx ? 1 : 0;
    else
        edge = py > cy ? 3 : 2;
    const double bx = std::trunc(px + 0.5), by = std::trunc(py + 0.5);
    // The step runs clockwise round the picture: right along the top (2), down the right side (1),
    // left along the bottom, up the left side (0).
    double qx = bx, qy = by;
    switch (edge) {
    case 2: qx += 1; break;
    case 1: qy += 1; break;
    case 0: qy -= 1; break;
    default: qx -= 1; break;
    }
    auto toCam = [&](double x, double y) {
        return layer->is3D ? get3DLayer3DCoord(camera, layer->image, x, y)
                           : get2DLayer3DCoord(camera, layer, x, y, spherical);
    };
    const _tpointd a = toScreen(camera, toCam(bx, by));
    const _tpointd b = toScreen(camera, toCam(qx, qy));
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0.0 && dy == 0.0)
        return 5;
    double deg = std::atan2(dy, dx) / kDeg;
    if (deg < 0.0)
        deg += 360.0;
    // Sectors of 45 degrees centred on the multiples of 45. A border running at 0 degrees gets the
    // vertical cursor 5, one at 90 degrees the horizontal cursor 4. From 337.5 degrees up the loop
    // finds nothing and the final return gives 5 again.
    static const double bounds[8] = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
    static const int codes[8] = {5, 7, 4, 6, 5, 7, 4, 6};
    for (int i = 0; i < 8; ++i)
        if (deg < bounds[i])
            return codes[i];
    return 5;
}

// Asks the camera for the best 3D layer first, then tests the flat layers against it. A selected
// layer under the pointer wins at once if preferSelected is set; otherwise the hit nearest its
// picture's centre wins, whatever the drawing order. The outputs are left alone when nothing is
// hit.
int LayerImages::getImageAt3D(VirtualCamera* camera, int vx, int vy, double* px, double* py, double* px2,
                              double* py2, int width, int height, bool nearest, bool preferSelected, bool spherical,
                              double f)
{
    if (!camera)
        return -1;
    std::vector<BaseImage*> pictures;
    for (const _LayerImage& l : layers_)
        if (l.is3D && hasPicture(&l))
            pictures.push_back(l.image);
    int candidate = -1;
    // Larger than a hit's relative distance can be, as a corner lies just 0.5 diagonals from the
    // centre, so the first flat hit is accepted when no 3D layer was found.
    double score = 1000.0;
    double hx = -1, hy = -1;
    auto write = [&](double x, double y) {
        if (px)
            *px = x;
        if (py)
            *py = y;
        if (px2)
            *px2 = x;
        if (py2)
            *py2 = y;
    };
    // Dividing by the diagonal makes pictures of different sizes comparable: (750, 250) in a 1000
    // x 500 picture is 250 / 1118, about 0.22.
    auto relDistance = [](const BaseImage* p, double x, double y) {
        const double w = p->width, h = p->height;
        return std::hypot(x - w / 2, y - h / 2) / std::hypot(w, h);
    };
    if (!pictures.empty()) {
        double ix = -1, iy = -1, nx = 0, ny = 0;
        const int k = camera->getImageAt(pictures, vx, vy, &ix, &iy, &nx, &ny, width, height, nearest, preferSelected);
        if (k >= 0) {
            BaseImage* hit = pictures[size_t(k)];
            // k counts within the 3D pictures gathered above, not within the list, so the layer
            // index is recovered by matching the picture pointer.
            for (size_t i = 0; i < layers_.size(); ++i)
                if (layers_[i].is3D && layers_[i].image == hit) {
                    candidate = int(i);
                    break;
                }
            hx = ix;
            hy = iy;
            if (preferSelected && hit->selected) {
                write(hx, hy);
                return candidate;
            }
            score = relDistance(hit, ix, iy);
        }
    }
    for (size_t i = 0; i < layers_.size(); ++i) {
        _LayerImage* l = &layers_[i];
        if (l->is3D || !hasPicture(l))
            continue;
        double lx = 0, ly = 0;
        if (!Layer2DIn3DHitTest(camera, vx, vy, &lx, &ly, l, spherical, f))
            continue;
        if (preferSelected && l->image->selected) {
            write(lx, ly);
            return int(i);
        }
        const double d = relDistance(l->image, lx, ly);
        // The strict comparison leaves a tie with the earlier candidate, which means a 3D hit
        // before a flat one.
        if (d < score) {
            score = d;
            candidate = int(i);
            hx = lx;
            hy = ly;
        }
    }
    if (candidate >= 0)
        write(hx, hy);
    return candidate;
}

} // namespace orx
