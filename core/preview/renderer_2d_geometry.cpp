// Geometry of the multi-row 2D view: visible section, view mapping, window
// pixel to angles, hit tests and the resize cursor.

#include "core/preview/renderer_2d.h"

#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/base_image.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/projection/mapper.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"

#include <cmath>

namespace orx {

namespace {

// Turns scroll position, content size and window size into a visible section, builds a view
// mapping from it and runs that mapping both ways. Backwards, a window pixel becomes a direction
// and then a pixel of the image or layer under it; forwards, an image pixel becomes a window
// position, from which the resize cursor is derived. Picking and cursors rest on the same section
// formulas, so a change there moves both. No result is cached between calls, so they need no
// particular order.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;

using OxRenderer::Mapper;
using OxRenderer::mappingTransform;

// Every type but spherical gets the cylindrical limits, planar included, so a planar caller with
// its own extent has to pass it as `full`. The statics live until the program ends, so the pointer
// may be kept.
const _map_section* fullOf(int type)
{
    static const _map_section sph{Mapper::maxSphericalViewDeg[0], Mapper::maxSphericalViewDeg[1],
                                  Mapper::maxSphericalViewDeg[2], Mapper::maxSphericalViewDeg[3]};
    static const _map_section cyl{Mapper::maxCylindricalViewDeg[0], Mapper::maxCylindricalViewDeg[1],
                                  Mapper::maxCylindricalViewDeg[2], Mapper::maxCylindricalViewDeg[3]};
    return type == OxRenderer::kSpherical ? &sph : &cyl;
}

// Keeps the divisions by content width and height defined while a scroll range is 0.
int rangeOr1(int v) { return v == 0 ? 1 : v; }

tmatrix4x4 identity() { return mappingTransform::identity(); }

} // namespace

// Yaw is proportional to the content column. With a full section of 0 to 360, W = 3600, scrollX =
// 900 and viewW = 600, the result is yaw 90 to 150. Nothing is clamped: a window wider than the
// content gives a section reaching past the full one.
void Renderer2D::getCurrentViewSection(int type, int W, int H, int scrollX, int scrollY, int viewW, int viewH,
                                       _map_section* out, const _map_section* full)
{
    if (!out)
        return;
    if (!full)
        full = fullOf(type);
    W = rangeOr1(W);
    H = rangeOr1(H);
    const double R = full->yawMax - full->yawMin;
    out->yawMin = full->yawMin + double(scrollX) / W * R;
    out->yawMax = full->yawMin + double(scrollX + viewW) / W * R;
    if (type == OxRenderer::kCylindrical) {
        // k is pixels per radian of yaw, and the tangent of pitch uses the same scale, so H plays
        // no part. With W = 3600 over 360 degrees k is about 573; with pitchMin = -45, t is 1, row
        // 0 gives atan(-1), the top limit again, and row 573 lies near pitch 0.
        const double k = W / (R * kDeg);
        const double t = std::tan(-full->pitchMin * kDeg);
        out->pitchMin = std::atan((scrollY - t * k) / k) / kDeg;
        out->pitchMax = std::atan((scrollY + viewH - t * k) / k) / kDeg;
    } else {
        // Rows are proportional to pitch. Planar sections also take this branch, in panorama
        // units.
        const double P = full->pitchMax - full->pitchMin;
        out->pitchMin = full->pitchMin + double(scrollY) / H * P;
        out->pitchMax = full->pitchMin + double(scrollY + viewH) / H * P;
    }
}

void Renderer2D::getCurrentViewSection(int type, int W, int H, int scrollX, int scrollY, int viewW, int viewH,
                                       _map_section* out)
{
    getCurrentViewSection(type, W, H, scrollX, scrollY, viewW, viewH, out, nullptr);
}

void Renderer2D::getCurrentViewSection(PanoramaMultiRow* doc, DisplayProps* props, int viewW, int viewH,
                                       _map_section* out)
{
    if (!doc || !props)
        return;
    const int type = doc->getSphericalDisplay() ? OxRenderer::kSpherical : OxRenderer::kCylindrical;
    getCurrentViewSection(type, props->getHorzBarRange(), props->getVertBarRange(), props->getHorzBarPosition(),
                          props->getVertBarPosition(), viewW, viewH, out, nullptr);
}

mappingTransform Renderer2D::getMapping(int type, DisplayProps* props, int viewW, int viewH,
                                        const _map_section* full)
{
    _map_section s;
    getCurrentViewSection(type, props->getHorzBarRange(), props->getVertBarRange(), props->getHorzBarPosition(),
                          props->getVertBarPosition(), viewW, viewH, &s, full);
    if (type == OxRenderer::kPlanar) {
        // The section is in panorama units here: panorama pixels to window pixels.
        const double sx = (s.yawMax - s.yawMin) != 0.0 ? viewW / (s.yawMax - s.yawMin) : 1.0;
        // One factor serves both axes, so the window height does not affect the scale. A section
        // from x = 100 to 300 in a window 400 wide gives sx = 2 and offset -200: panorama x 100
        // lands on column 0, 300 on column 400.
        tmatrix4x4 M = identity();
        M(0, 0) = sx;
        M(1, 1) = sx;
        M(0, 3) = -s.yawMin * sx;
        M(1, 3) = -s.pitchMin * sx;
        return mappingTransform(OxRenderer::kPlanar, 0, 0, 0.0, s.pitchMin, s.pitchMax, M, nullptr, nullptr,
                                s.yawMin, s.yawMax, 0.0);
    }
    // fixAspectRatio receives pointers to all four angles and may change them, so the mapping has
    // to be built after it.
    double l = s.yawMin * kDeg, r = s.yawMax * kDeg, t = s.pitchMin * kDeg, b = s.pitchMax * kDeg;
    VirtualCamera::fixAspectRatio(viewW, viewH, &l, &r, &t, &b, type);
    return mappingTransform(uint32_t(type), viewW, viewH, 0.0, t, b, identity(), nullptr, nullptr, l, r, 0.0);
}

mappingTransform Renderer2D::getMapping(int type, DisplayProps* props, int viewW, int viewH)
{
    return getMapping(type, props, viewW, viewH, fullOf(type));
}

// Runs the view mapping backwards to a direction vector and reads its angles. The outputs are
// filled even if the direction then proves to be outside the band, so only the return value tells
// whether they count.
bool Renderer2D::getThetaPhi(bool spherical, DisplayProps* props, int x, int y, int viewW, int viewH,
                             double* latitude, double* longitude, const _map_section* full)
{
    if (latitude)
        *latitude = 0.0;
    if (longitude)
        *longitude = 0.0;
    if (!props)
        return false;
    const int type = spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical;
    if (!full)
        full = fullOf(type);
    const Mapper m(true, mappingTransform(), getMapping(type, props, viewW, viewH, full));
    _t2DR p{double(x), double(y), 0.0};
    if (!m.inverseTransform(p))
        return false;
    double lon = 0, lat = 0;
    Mapper::vectorAngles(p, lon, lat);
    if (longitude)
        *longitude = lon;
    if (latitude)
        *latitude = lat;
    // The limits are pitches, so latitude is negated before comparing. With pitchMin = -60,
    // latitude 70 becomes -70 and fails, while 50 becomes -50 and passes.
    return lon <= kTwoPi && -lat >= full->pitchMin * kDeg && -lat <= full->pitchMax * kDeg;
}

// The list is scanned from its end, so of overlapping images the later entry is met first. Early
// returns leave px, py, u and v untouched; a scan without a hit leaves them at -1.
int Renderer2D::getImageAt(std::vector<BaseImage*>* images, int type, DisplayProps* props, int x, int y, double* px,
                           double* py, double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected,
                           const _map_section* full)
{
    if (!images || !props)
        return -1;
    if (!full)
        full = fullOf(type);
    double lat = 0, lon = 0;
    mappingTransform planarInverse;
    if (type == OxRenderer::kPlanar) {
        _map_section s;
        getCurrentViewSection(type, props->getHorzBarRange(), props->getVertBarRange(),
                              props->getHorzBarPosition(), props->getVertBarPosition(), viewW, viewH, &s, full);
        planarInverse = Renderer::getInverseMapping(viewW, viewH, &s, OxRenderer::kPlanar);
    } else if (!getThetaPhi(type == OxRenderer::kSpherical, props, x, y, viewW, viewH, &lat, &lon, full)) {
        return -1;
    }
    double best = 1000.0;
    int result = -1;
    _t2DR bp{-1, -1, 0}, bq{-1, -1, 0};
    if (px)
        *px = -1;
    if (py)
        *py = -1;
    if (u)
        *u = -1;
    if (v)
        *v = -1;
    for (int i = int(images->size()) - 1; i >= 0; --i) {
        BaseImage* img = (*images)[size_t(i)];
        if (!img)
            continue;
        _t2DR p, q;
        if (type == OxRenderer::kPlanar) {
            const Mapper m(true, img->getInverseMapping(0.0, true), planarInverse);
            p = {double(x), double(y), 0.0};
            if (!m.inverseTransform(p))
                p = {-1, -1, -1};
            q = p;
        } else {
            // Both mappers start from the same direction. Only p, through the lens model, decides
            // the hit; q merely accompanies it and can be -1 even when p hits.
            const _t2DR dir = Mapper::anglesToVector(lon, lat);
            const Mapper withLens(true, img->getInverseMapping(0.0, true), mappingTransform());
            const Mapper noLens(true, img->getInverseMapping(0.0, false), mappingTransform());
            p = dir;
            if (!withLens.inverseTransform(p))
                p = {-1, -1, -1};
            q = dir;
            if (!noLens.inverseTransform(q))
                q = {-1, -1, -1};
        }
        // The negated form rejects NaN as well as points marked -1. For width 100, x = 99.9 is
        // inside and 100.0 is not.
        if (!(p.x >= 0.0 && std::trunc(p.x) < img->width && p.y >= 0.0 && std::trunc(p.y) < img->height))
            continue;
        if (preferSelected && img->selected) {
            result = i;
            bp = p;
            bq = q;
            break;
        }
        if (nearest) {
            const double w = img->width / 2.0, h = img->height / 2.0;
            // Relative to the half diagonal, so images of different size compare evenly: in a 400
            // x 300 image the point (200, 0) gives 150 / 250 = 0.6. On a tie the later list entry
            // stays, having been examined first.
            const double d = std::hypot(p.x - w, p.y - h) / std::hypot(w, h);
            if (d < best) {
                best = d;
                result = i;
                bp = p;
                bq = q;
            }
            continue;
        }
        result = i;
        bp = p;
        bq = q;
        // With preferSelected the scan goes on, since a selected image may still follow at a lower
        // index.
        if (!preferSelected)
            break;
    }
    if (result >= 0) {
        if (px)
            *px = bp.x;
        if (py)
            *py = bp.y;
        if (u)
            *u = bq.x;
        if (v)
            *v = bq.y;
    }
    return result;
}

int Renderer2D::getImageAt(std::vector<PanoImage*>* images, int type, DisplayProps* props, int x, int y, double* px,
                           double* py, double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected)
{
    if (!images)
        return -1;
    // A vector of derived pointers does not convert to one of base pointers. The copy keeps order
    // and null entries, so the returned index fits the caller's list.
    std::vector<BaseImage*> list(images->begin(), images->end());
    return getImageAt(&list, type, props, x, y, px, py, u, v, viewW, viewH, nearest, preferSelected);
}

// Tests 3D layers through getImageAt, then 2D layers on the screen, and compares both by distance
// to the picture centre. The position outputs are written only on a hit.
int Renderer2D::getLayerImageAt2D(PanoramaMultiRow* doc, DisplayProps* props, int x, int y, double* px, double* py,
                                  double* u, double* v, int viewW, int viewH, bool nearest, bool preferSelected)
{
    if (!doc || !doc->layers() || !props)
        return -1;
    LayerImages* layers = doc->layers();
    std::vector<_LayerImage>& list = *layers->getImageList();
    const bool spherical = doc->getSphericalDisplay();
    const int type = spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical;
    std::vector<BaseImage*> photos;
    for (_LayerImage& l : list)
        if (l.is3D && l.image) {
            // getImageAt takes its mapping from the image alone, so the layer's angles must be
            // stored there before the call. This alters the layer's own image object, not a copy.
            l.image->orientation = {l.yaw, l.pitch, l.roll, l.hfov};
            photos.push_back(l.image);
        }
    auto write = [&](double a, double b) {
        if (px)
            *px = a;
        if (u)
            *u = a;
        if (py)
            *py = b;
        if (v)
            *v = b;
    };
    int result = -1;
    double best = 1000.0;
    double hx = 0, hy = 0, hu = 0, hv = 0;
    const int k = getImageAt(&photos, type, props, x, y, &hx, &hy, &hu, &hv, viewW, viewH, nearest, preferSelected,
                             fullOf(type));
    if (k >= 0) {
        BaseImage* hit = photos[size_t(k)];
        // k counts only 3D layers with an image, so the layer index is recovered by pointer. For a
        // 2D layer followed by 3D layers A and B, k = 1 means B and the result is 2.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].is3D && list[i].image == hit) {
                result = int(i);
                break;
            }
        write(hx, hy);
        if (hit->selected && preferSelected)
            return result;
        // Uses the full diagonal, as the 2D loop below does, so both kinds are comparable; a
        // corner measures 0.5 here, against 1 in getImageAt.
        best = std::hypot(hx - hit->width / 2.0, hy - hit->height / 2.0) / std::hypot(hit->width, hit->height);
    }
    _map_section view;
    getCurrentViewSection(doc, props, viewW, viewH, &view);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].is3D || !list[i].image)
            continue;
        // The transform works on a copy, so the list entry keeps its own placement.
        _LayerImage copy = list[i];
        PreviewRenderer::transform2DLayerToScreen(doc, props, &copy, 1.0, viewW, viewH);
        double lx = 0, ly = 0;
        if (!layers->Layer2DIn2DHitTest(x, y, &lx, &ly, &copy, viewW, viewH, false, spherical, &view, 1.0))
            continue;
        const BaseImage* pic = copy.image;
        if (preferSelected && pic->selected) {
            write(lx, ly);
            return int(i);
        }
        const double d = std::hypot(lx - pic->width / 2.0, ly - pic->height / 2.0) / std::hypot(pic->width, pic->height);
        // The nearest flag has no influence on 2D layers: one replaces the best hit so far only by
        // being strictly closer to its centre.
        if (d < best) {
            best = d;
            result = int(i);
            write(lx, ly);
        }
    }
    return result;
}

// Forward counterpart of the hit test, lens model included. Without an image or props, x and y
// stay untouched.
void Renderer2D::getImgPixelOnScreen(bool spherical, DisplayProps* props, BaseImage* image, double px, double py,
                                     double* x, double* y, int viewW, int viewH)
{
    if (!image || !props)
        return;
    const int type = spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical;
    const Mapper m(false, image->getMapping(image->planeDistance(), true), getMapping(type, props, viewW, viewH));
    _t2DR p{px, py, 0.0};
    m.transform(p);
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
}

// Picks the nearest border, projects two points one pixel apart along it and chooses the cursor
// from their angle in the window, so the cursor follows rotation and distortion. doc is used only
// for 2D layers.
int Renderer2D::getSizeCursorType2D(PanoramaBase* doc, DisplayProps* props, double, double, double px, double py,
                                    BaseImage* image, _LayerImage* layer, bool spherical, double, int viewW,
                                    int viewH)
{
    if (!image)
        return 4;
    const double cx = image->width / 2.0, cy = image->height / 2.0;
    // Both values are 0 on a border and 1 at the centre. At (380, 150) in a 400 x 300 image dh is
    // 0.1 and dv is 1, so the right border is chosen. Equal values, as in a corner, choose upper
    // or lower.
    const double dh = std::fabs((std::fabs(px - cx) - cx) / cx);
    const double dv = std::fabs((std::fabs(py - cy) - cy) / cy);
    // 0 left, 1 right, 2 upper, 3 lower.
    int edge;
    if (dv > dh)
        edge = px > cx ? 1 : 0;
    else
        edge = py > cy ? 3 : 2;
    const double bx = std::trunc(px + 0.5), by = std::trunc(py + 0.5);
    double qx = bx, qy = by;
    // The second point runs clockwise round the image: right along the top, down the right side,
    // left along the bottom, up the left side.
    switch (edge) {
    case 2: qx = bx + 1; break;
    case 1: qy = by + 1; break;
    case 3: qx = bx - 1; break;
    default: qy = by - 1; break;
    }
    double ax = 0, ay = 0, bx2 = 0, by2 = 0;
    if (!layer || layer->is3D) {
        getImgPixelOnScreen(spherical, props, image, bx, by, &ax, &ay, viewW, viewH);
        getImgPixelOnScreen(spherical, props, image, qx, qy, &bx2, &by2, viewW, viewH);
    } else {
        _LayerImage copy = *layer;
        PreviewRenderer::transform2DLayerToScreen(doc, props, &copy, 1.0, viewW, viewH);
        LayerImages helper;
        helper.get2DLayerPixel2D(&copy, bx, by, &ax, &ay, false, viewW, viewH);
        helper.get2DLayerPixel2D(&copy, qx, qy, &bx2, &by2, false, viewW, viewH);
    }
    const double dx = bx2 - ax, dy = by2 - ay;
    // Points that coincide in the window have no direction; the negated test catches NaN too.
    if (!(std::hypot(dx, dy) > 1e-7))
        return 5;
    double a = std::atan2(dy, dx) / kDeg;
    // Window y grows downwards, so 90 is straight down: an upright side border gives 4, a level
    // one 5. Opposite directions share a code, as 30 and 210 both give 7.
    if (a < 0.0)
        a += 360.0;
    if (a < 22.5 || a > 342.5)
        return 5;
    if (a < 67.5)
        return 7;
    if (a < 112.5)
        return 4;
    if (a < 157.5)
        return 6;
    if (a < 202.5)
        return 5;
    if (a < 247.5)
        return 7;
    if (a < 292.5)
        return 4;
    if (a < 337.5)
        return 6;
    return edge >= 2 ? 5 : 4;
}

// The vector call counts pixels from the image centre, hence the shift by half the size. r only
// fills the roll argument of normalizeYPR.
void Renderer2D::getInWorldDirection(BaseImage* image, double px, double py, double* yaw, double* pitch)
{
    if (!image)
        return;
    const tP4D d = image->imgPixelToWorldVector(px - image->width / 2.0, py - image->height / 2.0);
    double y = 0, p = 0, r = 0;
    VirtualCamera::vectorAngles(d, &y, &p);
    VirtualCamera::normalizeYPR(&y, &p, &r);
    if (yaw)
        *yaw = y;
    if (pitch)
        *pitch = p;
}

} // namespace orx
