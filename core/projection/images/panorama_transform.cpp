// Perspective, keystone-corrected and little-planet views of a panorama.

#include "core/projection/images/panorama_transform.h"

#include "core/blending/disk_stream_image.h"
#include "core/blending/disk_stream_samplers.h"
#include "core/sourceimage/base_image.h"
#include "core/sourceimage/pano_image.h"
#include "core/projection/clipping.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx {

namespace {

// Renders flat, keystone and little-planet views of a panorama held in memory or on disk.
// updateProjection rebuilds the engine from the camera and view type before each render; the
// engine then calls back line by line with source positions, and the callbacks sample the panorama
// into the target. Beside this, a closed formula maps single points of the flat view, and its
// inverse finds where the panorama's edges fall; the height, fitting and constraint code rest on
// these two. Section angles are in radians, camera angles in degrees.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Render contexts, in the order the line callbacks read them.
struct DSContext {
    std::vector<void*>* sources;
    // 1 means the sources are disk images; otherwise they are read as PanoImage. A wrong value
    // would cast the pointers to the wrong type.
    int kind;
    OxRenderer::DiskStreamImage* target;
    // Position of the target within the view. The callback subtracts it, so a tile only needs
    // memory for its own pixels.
    int xOffset, yOffset;
    int mode;
    bool fullTurn;
};

// Has no offsets: the target starts at the view's first row and column, and the source is a
// PanoImage.
struct PanoContext {
    std::vector<void*>* sources;
    PanoImage* target;
    int mode;
    bool fullTurn;
};

// Alpha lands in the high byte, where the fill values of the samplers also have it.
uint32_t pack8(const RGBA8& p)
{
    return uint32_t(p.v[0]) | uint32_t(p.v[1]) << 8 | uint32_t(p.v[2]) << 16 | uint32_t(p.v[3]) << 24;
}

uint64_t pack16(const RGBA16& p)
{
    return uint64_t(p.v[0]) | uint64_t(p.v[1]) << 16 | uint64_t(p.v[2]) << 32 | uint64_t(p.v[3]) << 48;
}

// Keeps the high byte of each channel without rounding: 0x80FF becomes 0x80.
uint32_t narrow(uint64_t p)
{
    uint32_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= uint32_t((p >> (16 * c + 8)) & 0xFF) << (8 * c);
    return r;
}

// Puts each byte in the high half of its channel and leaves the low half zero, so 0xFF becomes
// 0xFF00. narrow(widen(p)) gives p back.
uint64_t widen(uint32_t p)
{
    uint64_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= uint64_t((p >> (8 * c)) & 0xFF) << (16 * c + 8);
    return r;
}

// Nearest neighbour in place; a full turn reads the edge column for
// positions a hair outside it.
bool nearestPosition(double& x, double y, int w, int h, bool fullTurn, int* cx, int* cy)
{
    // Rounding can push a position on the seam just over either edge. With w = 1000, -0.000005
    // becomes 0 and 1000.000005 becomes 999.99999, which reads column 999.
    if (fullTurn) {
        if (x > -0.00001 && x < 0.0)
            x = 0.0;
        else if (x >= w && x < w + 0.00001)
            x = w - 0.00001;
    }
    // Written as a negated test so that a NaN position is refused as well.
    if (!(x >= 0.0 && x < w && y >= 0.0 && y < h))
        return false;
    *cx = int(x);
    *cy = int(y);
    return true;
}

// With wrap, interpolation at one edge takes its neighbours from the other, so a full turn shows
// no seam. Callers deal with IM_NEAREST beforehand; here it would fall through to bilinear when
// wrapping.
template <typename Pixel, typename Image>
void sampleByMode(Image& img, int mode, bool wrap, double x, double y, Pixel& out)
{
    if (wrap) {
        if (mode == IM_BICUBIC)
            img.pixelBicubicWrapHorzRGBAi(x, y, out);
        else if (mode == IM_BILINEAR_ALPHA)
            img.pixelBilinearAlphaWrapHorzRGBAi(x, y, out);
        else
            img.pixelBilinearWrapHorzRGBAi(x, y, out);
    } else {
        pixelByMode(img, mode, x, y, out);
    }
}

// One source pixel as 16 bits (wide) or 8 bits.
template <typename Out>
Out samplePano(PanoImage* src, int mode, bool fullTurn, const _t2DR& s)
{
    constexpr bool wide = sizeof(Out) == 8;
    // A negative z marks a view pixel that has no source position. It gives white with alpha 0,
    // whereas a nearest lookup outside the source sets every bit, alpha included.
    if (s.z < 0.0)
        return wide ? Out(0x0000FFFFFFFFFFFFull) : Out(0x00FFFFFFu);
    const bool src16 = src->bytesPerPixel == 8;
    if (mode == IM_NEAREST) {
        double x = s.x;
        int cx = 0, cy = 0;
        if (!nearestPosition(x, s.y, src->width, src->height, fullTurn, &cx, &cy))
            return wide ? Out(0xFFFFFFFFFFFFFFFFull) : Out(0xFFFFFFFFu);
        if (src16) {
            const uint64_t p = reinterpret_cast<const uint64_t*>(src->rows[cy])[cx];
            return wide ? Out(p) : Out(narrow(p));
        }
        const uint32_t p = reinterpret_cast<const uint32_t*>(src->rows[cy])[cx];
        return wide ? Out(widen(p)) : Out(p);
    }
    // Interpolation runs at the source's own depth and the result is converted afterwards, so
    // 16-bit sources lose precision only at the end.
    if (src16) {
        RGBA16 o;
        sampleByMode(*src, mode, fullTurn, s.x, s.y, o);
        return wide ? Out(pack16(o)) : Out(narrow(pack16(o)));
    }
    RGBA8 o;
    sampleByMode(*src, mode, fullTurn, s.x, s.y, o);
    return wide ? Out(widen(pack8(o))) : Out(pack8(o));
}

// The disk counterpart of samplePano, with 8-bit results only; 16-bit sources are narrowed.
uint32_t sampleDS(OxRenderer::DiskStreamImage* src, int mode, bool fullTurn, const _t2DR& s)
{
    if (s.z < 0.0)
        return 0x00FFFFFFu;
    const bool src16 = src->bytesPerPixel == 8;
    if (mode == IM_NEAREST) {
        if (!src16 && fullTurn) {
            RGBA8 o;
            src->pixelNearestWrap(s.x, s.y, o);
            return pack8(o);
        }
        double x = s.x;
        int cx = 0, cy = 0;
        if (!nearestPosition(x, s.y, src->width, src->height, fullTurn, &cx, &cy))
            return 0xFFFFFFFFu;
        // The pixel is copied out between getLine and unlockLine. Each line taken must be released
        // again, so keep the pair together.
        unsigned char* row = src->getLine(cy, true);
        const uint32_t p = src16 ? narrow(reinterpret_cast<const uint64_t*>(row)[cx])
                                 : reinterpret_cast<const uint32_t*>(row)[cx];
        src->unlockLine(cy);
        return p;
    }
    if (src16) {
        RGBA16 o;
        sampleByMode(*src, mode, fullTurn, s.x, s.y, o);
        return narrow(pack16(o));
    }
    RGBA8 o;
    sampleByMode(*src, mode, fullTurn, s.x, s.y, o);
    return pack8(o);
}

} // namespace

// Positions are indexed by the view's x, output pixels by x less the offset. The target is written
// as 32-bit pixels whatever the source depth.
void mapLineDSImage(int image, int y, int x0, int x1, _t2DR* line, void* context)
{
    auto* c = static_cast<DSContext*>(context);
    void* src = c->sources->at(size_t(image));
    unsigned char* out = c->target->getLine(y - c->yOffset, false);
    auto* out32 = reinterpret_cast<uint32_t*>(out);
    for (int x = x0; x < x1; ++x) {
        uint32_t p;
        if (c->kind == 1) {
            p = sampleDS(static_cast<OxRenderer::DiskStreamImage*>(src), c->mode, c->fullTurn, line[x]);
        } else {
            p = samplePano<uint32_t>(static_cast<PanoImage*>(src), c->mode, c->fullTurn, line[x]);
        }
        out32[x - c->xOffset] = p;
    }
    c->target->unlockLine(y - c->yOffset);
}

void mapLinePanoImage(int image, int y, int x0, int x1, _t2DR* line, void* context)
{
    auto* c = static_cast<PanoContext*>(context);
    auto* src = static_cast<PanoImage*>(c->sources->at(size_t(image)));
    auto* out = reinterpret_cast<uint32_t*>(c->target->rows[y]);
    for (int x = x0; x < x1; ++x)
        out[x] = samplePano<uint32_t>(src, c->mode, c->fullTurn, line[x]);
}

// For targets with 8 bytes per pixel; the 32-bit callback would fill only half of each row.
void mapLinePanoImage64(int image, int y, int x0, int x1, _t2DR* line, void* context)
{
    auto* c = static_cast<PanoContext*>(context);
    auto* src = static_cast<PanoImage*>(c->sources->at(size_t(image)));
    auto* out = reinterpret_cast<uint64_t*>(c->target->rows[y]);
    for (int x = x0; x < x1; ++x)
        out[x] = samplePano<uint64_t>(src, c->mode, c->fullTurn, line[x]);
}

// The source is kept as a bare pointer and must outlive the renders. kind tells how to cast it: 0
// for PanoImage, 1 for DiskStreamImage.
PanoramaTransform::PanoramaTransform(void* source, int kind, _map_section section, int projection,
                                     void* colourHandle)
    : engine_(std::make_unique<OxRenderer::ProjectionWrap360>(false, 65, 65, 8)), projection_(projection),
      source_(source), kind_(kind), section_(section), colour_(colourHandle)
{
    if (source && kind == 0) {
        panoW_ = static_cast<PanoImage*>(source)->width;
        panoH_ = static_cast<PanoImage*>(source)->height;
    } else if (source && kind == 1) {
        panoW_ = static_cast<OxRenderer::DiskStreamImage*>(source)->width;
        panoH_ = static_cast<OxRenderer::DiskStreamImage*>(source)->height;
    }
    yawExtent_ = section.yawMax - section.yawMin;
    pitchExtent_ = section.pitchMax - section.pitchMin;
    // The limit lies about 0.0000017 below 2 pi, so a section that misses a full turn through
    // rounding still wraps.
    fullTurn_ = yawExtent_ >= 6.283183561850334;
    // Also the radius in pixels of the cylinder or sphere the panorama is wrapped on; most
    // formulas below use it as p.
    pixelsPerRadian_ = yawExtent_ != 0.0 ? panoW_ / yawExtent_ : 1.0;
    const double p = pixelsPerRadian_;
    const bool cyl = projection == OxRenderer::kCylindrical;
    // Cylindrical rows are evenly spaced in the tangent of the pitch, spherical ones in the pitch
    // itself.
    const double a = cyl ? std::tan(section.pitchMin) : section.pitchMin;
    const double b = cyl ? std::tan(section.pitchMax) : section.pitchMax;
    const double span = (b * p - a * p) / panoH_;
    // The row where the pitch is zero. With spherical pitches from -1 to 1, p = 1000 and 2000
    // rows, span is 1 and the horizon is row 1000. It lies outside the image when the section does
    // not reach the horizon.
    horizonRow_ = span != 0.0 ? -(a * p) / span : 0.0;
    viewScale_ = 1.0;
    camera_.minHFov = 1.0;
    camera_.maxHFov = 160.0;
    camera_.setCamera(0, 0, 0, 45);
    zoom_ = 10.0;
    renderW_ = renderH_ = usableHeight_ = 100;
    checkConstraints_ = true;
    // updateProjection reads 1 as the flat view, 8 as the little planet and 256 as the keystone
    // view.
    viewType_ = 1;
}

PanoramaTransform::~PanoramaTransform() = default;

// Panorama pixels per view pixel at the view centre: 90 degrees, p = 1000 and a width of 1000 give
// 1000 / 500 = 2. It depends on the width and the field of view, so each setter that may change
// either calls this afterwards.
void PanoramaTransform::recomputeScale()
{
    const int half = renderW_ / 2;
    viewScale_ = half != 0 ? std::tan(camera_.hfov * kDeg / 2) * pixelsPerRadian_ / half : 1.0;
}

void PanoramaTransform::setRenderSize(int width, int height)
{
    renderW_ = width;
    renderH_ = height;
    recomputeScale();
}

void PanoramaTransform::setView(double pan, double tilt, double hfov)
{
    pan = std::clamp(pan, 0.0, 360.0);
    hfov = std::clamp(hfov, camera_.minHFov, camera_.maxHFov);
    // The camera stores the tilt with its sign reversed; getRenderHeight turns it back before
    // using the formulas.
    camera_.setCamera(pan, -tilt, 0.0, hfov);
    recomputeScale();
}

// Brings the present field of view within the new limits. The pitch is passed on as stored, since
// its sign is already reversed. minimum must not exceed maximum, as std::clamp requires.
void PanoramaTransform::setMinMaxHFov(double minimum, double maximum)
{
    camera_.minHFov = minimum;
    camera_.maxHFov = maximum;
    const double hfov = std::clamp(camera_.hfov, minimum, maximum);
    camera_.setCamera(std::clamp(camera_.yaw, 0.0, 360.0), camera_.pitch, 0.0, hfov);
    recomputeScale();
}

// Sets direction and zoom but leaves viewType_ alone, so it does not by itself switch to the
// little planet.
void PanoramaTransform::setLittlePlanetView(double pan, double tilt, double zoom)
{
    pan = std::clamp(pan, 0.0, 360.0);
    camera_.setCamera(pan, -tilt, 0.0, std::clamp(camera_.hfov, camera_.minHFov, camera_.maxHFov));
    recomputeScale();
    zoom_ = std::clamp(zoom, 1.0, 100.0);
}

void PanoramaTransform::updateProjection(int width, int height, bool approximate)
{
    // The engine is emptied and set up again each time, so nothing of an earlier view or size
    // remains.
    engine_->cleanUp();
    engine_->init(approximate, 65, 65, 8);
    const bool cyl = projection_ == OxRenderer::kCylindrical;
    const double angle1 = (viewType_ == 1 || viewType_ == 256) ? yawExtent_ / 2 : (viewType_ == 8 ? kPi : 0.0);
    double angle2 = 0.0;
    // Minus the middle pitch of the section: -0.2 to 0.6 gives -0.2. For a cylinder the middle row
    // is the mean of the tangents, not of the angles.
    if (projection_ == OxRenderer::kSpherical)
        angle2 = -(section_.pitchMin + section_.pitchMax) / 2;
    else if (cyl)
        angle2 = std::atan(-(std::tan(section_.pitchMin) + std::tan(section_.pitchMax)) / 2);
    const OxRenderer::mappingTransform base(uint32_t(projection_), panoW_, panoH_, pixelsPerRadian_, angle1, angle2,
                                            OxRenderer::mappingTransform::identity(), nullptr, nullptr,
                                            yawExtent_ / panoW_, 0.0, 0.0);
    // Only the forward transform receives the camera matrix; the inverse list keeps the base with
    // its identity.
    OxRenderer::mappingTransform fwd = base;
    fwd.matrix = camera_.getCameraMatrix();
    std::vector<OxRenderer::mappingTransform> fwdList{fwd}, invList{base};
    std::vector<std::vector<_t2DR>> outlines(1);
    BaseImage::getOutlineSamples(OxRenderer::Clipping::samplesPerSide, outlines[0], panoW_, panoH_, nullptr, nullptr);
    OxRenderer::mappingTransform dst, dstInv;
    switch (viewType_) {
    case 1:
        dst = camera_.getMapping(width, height, true);
        dstInv = camera_.getInverseMapping(width, height);
        break;
    case 256:
        dst = camera_.getKeystoneMapping(width, height, true);
        dstInv = camera_.getInverseKeystoneMapping(width, height);
        break;
    case 8:
        dst = OxRenderer::mappingTransform(OxRenderer::kLittlePlanet, width, height, 0.0, camera_.yaw * kDeg,
                                           camera_.pitch * kDeg, OxRenderer::mappingTransform::identity(), nullptr,
                                           nullptr, zoom_, 0.0, 0.0);
        // The little planet uses one transform for both directions.
        dstInv = dst;
        break;
    default:
        return;
    }
    engine_->update(1, outlines, fwdList, invList, width, height, dst, dstInv, true);
}

void PanoramaTransform::transform(OxRenderer::tProjectionLineCallback line, void* user, int width, int height,
                                  bool approximate)
{
    transformPartial(line, user, width, height, _trect{0, 0, width, height}, approximate);
}

// width and height describe the whole view and rect the part to map, so a part has the same
// geometry as in a full render.
void PanoramaTransform::transformPartial(OxRenderer::tProjectionLineCallback line, void* user, int width, int height,
                                         _trect rect, bool approximate)
{
    updateProjection(width, height, approximate);
    engine_->map(rect, line, user, nullptr, nullptr, nullptr, nullptr);
}

// Maps a view pixel to panorama column and row in place, with angles in radians. It works from its
// arguments and the panorama's geometry, not from the camera, so trial angles can be tested
// without changing the view.
void PanoramaTransform::transform(_t2DR& point, double pan, double tilt, double hfov, int w, int h) const
{
    const double p = pixelsPerRadian_;
    double s = std::tan(hfov / 2) * p / (w / 2.0);
    const double x = point.x, y = point.y;
    double v = (y - h / 2.0) * s;
    double a = std::atan(v / p);
    // Past the pole the ray comes down on the far side: pan turns by half a turn, the row is
    // mirrored and the columns run backwards. With tilt 80 and a = 20 degrees the sum is 100;
    // afterwards tilt is 100 and a about -20, so the sum is 80 again.
    if (std::fabs(a + tilt) > kPi / 2) {
        pan += kPi;
        if (pan >= 2 * kPi)
            pan -= 2 * kPi;
        v = (h - y - 1 - h / 2.0) * s;
        a = std::atan(v / p);
        tilt = kPi - tilt;
        s = -s;
    }
    const double tt = std::tan(tilt);
    const double den = p - tt * v;
    // This is p * tan(a + tilt) by the addition formula: the height at which the centre ray of
    // this row meets a cylinder of radius p.
    const double e = den != 0.0 ? (p * p * tt + v * p) / den : 0.0;
    // The sideways offset scaled to the same distance p. With tilt 0, s = 2 and a width of 1000,
    // the right end of the centre row has u = 1000, which for p = 1000 is 45 degrees or 785
    // columns.
    const double u = s * std::cos(a) / std::cos(a + tilt) * (x - w / 2.0);
    double column = p * std::atan(u / p) + p * pan;
    // Only a full turn wraps. Otherwise a column outside the panorama stays outside.
    if (fullTurn_) {
        if (column < 0)
            column += panoW_;
        else if (column >= panoW_)
            column -= panoW_;
    }
    // Away from the centre column the ray is longer by d / p, so rows bend towards the horizon at
    // the sides.
    const double d = std::sqrt(u * u + p * p);
    const double row = projection_ == OxRenderer::kSpherical ? horizonRow_ + p * std::atan(e / d)
                                                              : horizonRow_ + p * e / d;
    point.x = column;
    point.y = row;
}

// The reverse of the row formula on the centre column: takes a distance from the horizon in
// panorama rows and gives the offset from the view centre in panorama pixels. Callers divide by
// the scale and add half the height. With tilt 0 a cylinder returns e unchanged. The last
// parameter is not used.
double PanoramaTransform::edgeOffset(double e, double tilt, double) const
{
    const double p = pixelsPerRadian_;
    // Spherical rows measure an arc; the formula needs the height on the tangent.
    if (projection_ == OxRenderer::kSpherical)
        e = p * std::tan(e / p);
    const double den = -(std::tan(tilt) * e + p);
    return den != 0.0 ? (p * p * std::tan(tilt) - p * e) / den : 0.0;
}

// Finds the view rows covered by the panorama, judged on the centre column. Views other than the
// flat one, or with the checks off, count in full. The result may be zero or negative when the
// panorama lies outside the view.
int PanoramaTransform::getRenderHeight(int* firstRow, int* lastRow, int* height)
{
    int first = 0, last = renderH_ - 1;
    if (viewType_ == 1 && checkConstraints_) {
        const double pan = camera_.yaw * kDeg, tilt = -camera_.pitch * kDeg, hfov = camera_.hfov * kDeg;
        _t2DR top{double(renderW_ / 2), 0.0, 0.0}, bottom{double(renderW_ / 2), double(renderH_ - 1), 0.0};
        transform(top, pan, tilt, hfov, renderW_, renderH_);
        transform(bottom, pan, tilt, hfov, renderW_, renderH_);
        // int() cuts towards zero, so a top position of -0.9 still counts as row 0.
        if (int(top.y) < 0)
            first = int(std::ceil(renderH_ / 2.0 + edgeOffset(-horizonRow_, tilt, viewScale_) / viewScale_));
        if (!(int(bottom.y) < panoH_))
            last = int(std::floor(renderH_ / 2.0 +
                                  edgeOffset(panoH_ - horizonRow_ - 1, tilt, viewScale_) / viewScale_));
    }
    usableHeight_ = last + 1 - first;
    if (firstRow)
        *firstRow = first;
    if (lastRow)
        *lastRow = last;
    if (height)
        *height = usableHeight_;
    return usableHeight_;
}

// width and height come in as the wanted proportions and go out as the fitted size: 1600 x 900
// into 800 x 800 gives 800 x 450, less the rows the panorama does not cover.
void PanoramaTransform::fitSizeIntoRectangle(int& width, int& height, int& xOffset, int& yOffset, int maxWidth,
                                             int maxHeight)
{
    const double aspect = height != 0 ? double(width) / height : 1.0;
    if (maxHeight != 0 && double(maxWidth) / maxHeight > aspect) {
        width = int(maxHeight * aspect + 0.5);
        height = maxHeight;
    } else {
        width = maxWidth;
        height = int(maxWidth / aspect + 0.5);
    }
    // Must come before getRenderHeight, which reads the stored size and scale. The fitted size
    // stays in force as the render size.
    setRenderSize(width, height);
    int usable = 0;
    getRenderHeight(nullptr, nullptr, &usable);
    xOffset = (maxWidth - width + 1) / 2;
    yOffset = (maxHeight - usable + 1) / 2;
    height = usable;
}

// Corrects pan, tilt and field of view, all in radians, so that the flat view stays on the
// panorama. The results go back through the pointers; the camera is not changed. Field of view
// comes first because the tilt limits depend on it, and pan last because its limits depend on
// both.
void PanoramaTransform::testConstraints(double* pan, double* tilt, double* hfov, PanoramaTransform* view)
{
    if (!pan || !tilt || !hfov || !view || !view->checkConstraints_ || view->viewType_ != 1)
        return;
    PanoramaTransform& t = *view;
    const int W = t.renderW_, H = t.renderH_;
    const double p = t.pixelsPerRadian_;
    const bool spherical = t.projection_ == OxRenderer::kSpherical;
    *tilt = std::clamp(*tilt, -kPi / 2, kPi / 2);
    if (*hfov > t.yawExtent_)
        *hfov = t.yawExtent_;
    if (*hfov < t.camera_.minHFov * kDeg)
        *hfov = t.camera_.minHFov * kDeg;
    else if (*hfov > t.camera_.maxHFov * kDeg)
        *hfov = t.camera_.maxHFov * kDeg;
    const int half = W / 2;
    // Evaluated anew at each call, since *hfov may have changed in between.
    auto scale = [&] { return half != 0 ? std::tan(*hfov / 2) * p / half : 1.0; };
    int top = 0, bottom = 0;
    auto measure = [&] {
        // Rows bend towards the horizon at the sides. If the section starts below the horizon, its
        // top edge is therefore passed first in a corner, and the probe moves from the centre to
        // the left edge; the bottom works likewise.
        _t2DR a{t.section_.pitchMin > 0 ? 0.0 : double(W / 2), 0.0, 0.0};
        _t2DR b{t.section_.pitchMax < 0 ? 0.0 : double(W / 2), double(H - 1), 0.0};
        t.transform(a, *pan, *tilt, *hfov, W, H);
        t.transform(b, *pan, *tilt, *hfov, W, H);
        top = int(a.y + 0.5);
        bottom = int(b.y + 0.5);
    };
    measure();
    // A full sphere has no upper or lower edge to keep to; the view may tilt over the pole.
    const bool fullSphere = t.pitchExtent_ >= kPi && t.yawExtent_ >= 2 * kPi && spherical &&
                            std::abs(t.panoW_ / 2 - t.panoH_) < 4;
    bool vertical = !fullSphere;
    // If the view spans more rows than the panorama has, the middle pitch is tried; if it still
    // does not fit, no tilt can help and the vertical limit is dropped.
    if (vertical && bottom - top > t.panoH_) {
        *tilt = t.section_.pitchMin + (t.section_.pitchMax - t.section_.pitchMin) / 2;
        measure();
        if (bottom - top > t.panoH_)
            vertical = false;
    }
    if (vertical && (top <= 0 || bottom >= t.panoH_ - 1)) {
        const bool fitTop = top <= 0;
        const double s = scale();
        const double q = std::atan((fitTop ? -(H / 2.0) : H / 2.0) / p);
        const bool probeAtEdge = fitTop ? t.section_.pitchMin > 0 : t.section_.pitchMax < 0;
        const double edge = fitTop ? (0 - t.horizonRow_) / p : (t.panoH_ - t.horizonRow_) / p;
        const double c = fitTop ? (H / 2.0) * s : -(H / 2.0) * s;
        double x = 0.0;
        // Solves for the tilt that puts the panorama's edge on the frame's edge. At the centre
        // column x is 0 and one pass is exact; at the frame's side x depends on the tilt being
        // sought, so the pass is repeated up to five times.
        for (int it = 0; it < 5; ++it) {
            if (probeAtEdge)
                x = std::cos(q) / std::cos(*tilt + q) * s * (-W / 2.0);
            const double r = std::sqrt(x * x + p * p);
            const double g = spherical ? r * std::tan(edge) : r * edge;
            const double den = c * g - p * p;
            *tilt = den != 0.0 ? std::atan(-p * (g + c) / den) : 0.0;
            if (x == 0.0)
                break;
        }
    }
    if (!t.fullTurn_) {
        const double s = scale();
        // The view rows where the panorama's top and bottom edges appear, kept within the frame.
        // The pan limits are measured on these two rows.
        double rows[2] = {t.edgeOffset(-t.horizonRow_, *tilt, s) / s + H / 2.0,
                          t.edgeOffset(t.panoH_ - t.horizonRow_ - 1, *tilt, s) / s + H / 2.0};
        rows[0] = std::max(rows[0], 0.0);
        if (rows[1] >= H)
            rows[1] = H - 1;
        double Ls[2], Rs[2];
        for (int i = 0; i < 2; ++i) {
            const double a = std::atan((rows[i] - H / 2.0) * s / p);
            // Angles from the view centre to the outermost columns of that row. Pan must be at
            // least -left, and right must stay short of the last panorama column.
            const double left = std::atan(std::cos(a) * (-(W / 2) - 1) * s / (std::cos(a + *tilt) * p));
            const double right = std::atan(std::cos(a) * (W - W / 2 - 1) * s / (std::cos(a + *tilt) * p));
            Ls[i] = -left;
            Rs[i] = (t.panoW_ - 1) / p - right;
        }
        // If the lower limit exceeds the upper one, the view is wider than the panorama there, and
        // the field of view is cut by the excess. The upper pan limit is applied last and wins.
        for (int i = 0; i < 2; ++i)
            if (Ls[i] > Rs[i])
                *hfov -= Ls[i] - Rs[i];
        *pan = std::max(*pan, std::max(Ls[0], Ls[1]));
        *pan = std::min(*pan, std::min(Rs[0], Rs[1]));
    }
}

// Renders the whole view as a single tile at the origin.
OxRenderer::DiskStreamImage* PanoramaTransform::renderDSImage(tInterpolationMode mode)
{
    return renderTileImage(mode, renderW_, renderH_, 0, 0);
}

// The caller owns the returned image. The position and size are in pixels of the full render size.
OxRenderer::DiskStreamImage* PanoramaTransform::renderTileImage(tInterpolationMode mode, int width, int height, int x0,
                                                               int y0)
{
    auto* target = new OxRenderer::DiskStreamImage(width, height, PT_BGRA8, 0, 1);
    std::vector<void*> sources{source_};
    // Lives on the stack like the source list, so the callbacks may use it only while map() runs.
    DSContext c{&sources, kind_, target, x0, y0, int(mode), fullTurn_};
    // Set up for the full view, not for the tile, so that neighbouring tiles join.
    updateProjection(renderW_, renderH_, false);
    _trect r{x0, y0, x0 + width, y0 + height};
    engine_->map(r, mapLineDSImage, &c, nullptr, nullptr, nullptr, nullptr);
    return target;
}

// Returns null for a disk source, without a source, or when no row of the view meets the panorama;
// otherwise a new image in the source's pixel type that the caller owns.
PanoImage* PanoramaTransform::renderPanoImage(tInterpolationMode mode)
{
    int usable = 0;
    getRenderHeight(nullptr, nullptr, &usable);
    if (kind_ != 0 || !source_ || usable < 1)
        return nullptr;
    auto* src = static_cast<PanoImage*>(source_);
    auto* target = new PanoImage(renderW_, usable, src->pixelType);
    std::vector<void*> sources{source_};
    PanoContext c{&sources, target, int(mode), fullTurn_};
    updateProjection(renderW_, usable, false);
    _trect r{0, 0, renderW_, usable};
    // The callback must match the target's pixel size, because it writes whole 32-bit or 64-bit
    // words.
    engine_->map(r, target->bytesPerPixel == 8 ? mapLinePanoImage64 : mapLinePanoImage, &c, nullptr, nullptr,
                 nullptr, nullptr);
    return target;
}

} // namespace orx
