// Graphics layers drawn into panoramas, previews and the 3D view: flat
// layers by an affine loop over their bounding box, 3D layers and flat
// layers seen by a camera through the tiled projection engine.

#include "core/project/layers/layer_images.h"

#include "core/blending/render_target.h"
#include "core/image/samplers.h"
#include "core/sourceimage/base_image.h"
#include "core/projection/clipping.h"
#include "core/projection/projection_engine.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Has to equal the constant of the same name in layer_images_3d.cpp; otherwise cylindrical layers
// would be drawn at a different height from where the hit test finds them.
const double kCylK = 0.5 / std::tan(-70.0 * kPi / 180.0);
// The top channel holds transparency, not opacity: 0xFF there means that nothing shows. The
// samplers below return these values outside the picture in nearest mode.
constexpr uint32_t kClear32 = 0xFFFFFFFFu;
constexpr uint64_t kClear64 = 0xFFFFFFFFFFFFFFFFull;

// Stricter than the check used for the 3D geometry: the pixels themselves are read here, so the
// picture must also have its storage.
bool hasPicture(const _LayerImage* l)
{
    return l && l->image && l->image->width > 0 && l->image->height > 0 && l->image->hasStorage();
}

// Channel 0 goes to the lowest byte and transparency to the highest, so {1, 2, 3, 0} becomes
// 0x00030201. A plain comparison with 0xFF000000 can then detect clear pixels.
uint32_t pack8(const RGBA8& p)
{
    return uint32_t(p.v[0]) | uint32_t(p.v[1]) << 8 | uint32_t(p.v[2]) << 16 | uint32_t(p.v[3]) << 24;
}

uint64_t pack16(const RGBA16& p)
{
    return uint64_t(p.v[0]) | uint64_t(p.v[1]) << 16 | uint64_t(p.v[2]) << 32 | uint64_t(p.v[3]) << 48;
}

// Expects a picture with 4 bytes per pixel, since nearest mode reads the row as 32-bit words. The
// other modes go through pixelByMode and are packed into the same layout.
uint32_t sample8(const BaseImage* pic, int mode, double sx, double sy)
{
    if (mode == IM_NEAREST) {
        // Written as a negated test so that NaN is refused along with negative positions, before
        // the conversion to int.
        if (!(sx >= 0.0 && sy >= 0.0))
            return kClear32;
        const int x = int(sx), y = int(sy);
        if (x >= pic->width || y >= pic->height)
            return kClear32;
        return reinterpret_cast<const uint32_t*>(pic->rows[y])[x];
    }
    RGBA8 out;
    pixelByMode(*pic, mode, sx, sy, out);
    return pack8(out);
}

// The same for pictures with 8 bytes per pixel; callers choose between the two by bytesPerPixel.
uint64_t sample16(const BaseImage* pic, int mode, double sx, double sy)
{
    if (mode == IM_NEAREST) {
        if (!(sx >= 0.0 && sy >= 0.0))
            return kClear64;
        const int x = int(sx), y = int(sy);
        if (x >= pic->width || y >= pic->height)
            return kClear64;
        return reinterpret_cast<const uint64_t*>(pic->rows[y])[x];
    }
    RGBA16 out;
    pixelByMode(*pic, mode, sx, sy, out);
    return pack16(out);
}

// High byte of each 16-bit channel, and back.
uint32_t narrow(uint64_t p)
{
    uint32_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= uint32_t((p >> (16 * c + 8)) & 0xFF) << (8 * c);
    return r;
}

// The low byte of each channel stays zero, so 0xFF becomes 0xFF00 and not 0xFFFF. A widened clear
// pixel therefore differs from kClear64, but narrow gives back the exact 8-bit value.
uint64_t widen(uint32_t p)
{
    uint64_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= uint64_t((p >> (8 * c)) & 0xFF) << (16 * c + 8);
    return r;
}

// Handed to mapLineLayer as an untyped pointer. It borrows the picture list and the target, both
// of which must outlive the engine's map call.
struct LayerLineInfo {
    std::vector<BaseImage*>* pictures;
    RenderTarget* target;
    int mode;
    bool mix, alphaBlend, replace;
};

// The counterpart for mapLine2D3D, which writes to a bare pixel buffer whose rows are width pixels
// apart. With transparencyBlend set, pixels are composited by their transparency and the exposure
// correction is not reached.
struct Layer3DLineInfo {
    std::vector<BaseImage*>* pictures;
    void* unused;
    uint32_t* pixels;
    int width;
    int height;
    bool set, mix, transparencyBlend;
};

// Callback of the projection engine for one span of a target row, x1 excluded. The engine supplies
// the picture position of each target pixel in coords, indexed by target x and not from the start
// of the span. The line accessor is local to the call, so spans on different workers do not share
// one.
void mapLineLayer(int picture, int y, int x0, int x1, _t2DR* coords, void* record)
{
    auto* info = static_cast<LayerLineInfo*>(record);
    const BaseImage* pic = info->pictures->at(size_t(picture));
    RenderTargetLine line(info->target);
    line.setImgFlags(info->mix, info->alphaBlend, info->replace);
    line.setCurrentLine(y);
    const OxRegistration::MRExposureCorrection* ec =
        pic->hasExposureCorrection ? pic->exposureCorrection : nullptr;
    for (int x = x0; x < x1; ++x) {
        _t2DR& c = coords[x];
        if (pic->bytesPerPixel == 4) {
            // A negative x marks a target pixel that the picture does not cover.
            const uint32_t s = c.x < 0.0 ? kClear32 : sample8(pic, info->mode, c.x, c.y);
            // A top byte of 0xFF is fully transparent, whatever the colour bytes hold; the target
            // pixel stays as it was.
            if (s >= 0xFF000000u)
                continue;
            uint32_t p = s;
            if (ec) {
                // A negative z means the distance from the picture's centre has not been worked
                // out. The square root is spent just where vignetting needs it, and the correction
                // receives the result in picture pixels.
                if (c.z < 0.0 && ec->hasVignetting())
                    c.z = std::hypot(c.x - pic->width / 2.0, c.y - pic->height / 2.0);
                p = ec->apply8bit_dithered(s, c.z);
            }
            (line.*line.setPixel32)(p, x);
        } else {
            const uint64_t s = sample16(pic, info->mode, c.x, c.y);
            // The same test on the high byte of the 16-bit transparency, so 0xFF00 counts as clear
            // as well as 0xFFFF.
            if (s >= 0xFF00000000000000ull)
                continue;
            uint64_t p = s;
            if (ec) {
                if (c.z < 0.0 && ec->hasVignetting())
                    c.z = std::hypot(c.x - pic->width / 2.0, c.y - pic->height / 2.0);
                p = ec->apply16bit(s, c.z);
            }
            (line.*line.setPixel64)(static_cast<long long>(p), x);
        }
    }
    // Pairs with setCurrentLine above; the skipped pixels use continue and not return, so the row
    // is released on this path too.
    line.unlockCurrentLine(y);
}

// Callback that draws the flat layer over a 32-bit view buffer, taking the nearest picture pixel
// and reducing 16-bit pictures to 8 bits.
void mapLine2D3D(int picture, int y, int x0, int x1, _t2DR* coords, void* record)
{
    auto* info = static_cast<Layer3DLineInfo*>(record);
    const BaseImage* pic = info->pictures->at(size_t(picture));
    // Widened before multiplying, so that large buffers do not overflow int.
    uint32_t* row = info->pixels + size_t(y) * size_t(info->width);
    for (int x = x0; x < x1; ++x) {
        const _t2DR& c = coords[x];
        uint32_t s = kClear32;
        // The sign is tested before the conversion, because truncation would turn -0.5 into a
        // valid index 0.
        if (c.y >= 0.0 && int(c.y) < pic->height && c.x >= 0.0 && int(c.x) < pic->width) {
            if (pic->bytesPerPixel == 4)
                s = reinterpret_cast<const uint32_t*>(pic->rows[int(c.y)])[int(c.x)];
            else
                s = narrow(reinterpret_cast<const uint64_t*>(pic->rows[int(c.y)])[int(c.x)]);
        }
        uint32_t& d = row[x];
        if (info->transparencyBlend) {
            if (s > 0xFEFFFFFFu)
                continue;
            const uint32_t T = s >> 24;
            // The destination keeps its own top byte; just the three colour channels are blended.
            uint32_t r = d & 0xFF000000u;
            for (int k = 0; k < 24; k += 8) {
                const uint32_t sc = (s >> k) & 0xFF, dc = (d >> k) & 0xFF;
                // T weighs the destination and 255 - T the layer, with 127 added to round to
                // nearest. For a layer value of 200 over 100 and T = 51, (40800 + 5100 + 127) /
                // 255 gives 180.
                r |= ((sc * (255 - T) + dc * T + 127) / 255) << k;
            }
            d = r;
            continue;
        }
        if (pic->hasExposureCorrection && pic->exposureCorrection)
            s = pic->exposureCorrection->apply8bit_fast(s, c.z);
        if (s >= 0xFF000000u)
            continue;
        if ((d >> 24) == 0xFF)
            d = s;
        else if (info->mix)
            d = (((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F)) | (s & 0xFF000000u);
    }
}

// The layer described as a small spherical or cylindrical panorama at its
// panorama placement, rotated by m.
OxRenderer::mappingTransform flatSource(const _LayerImage* l, const tmatrix4x4& m, bool spherical)
{
    const double w = l->image->width, h = l->image->height;
    // Must stay in step with flatLayerSource in layer_images_3d.cpp, which places the same layer
    // for hit tests and outlines.
    const double centrePitch = spherical ? (l->y - 0.5) * -kPi : std::atan((l->y - 0.5) / kCylK);
    return OxRenderer::mappingTransform(spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical, w, h,
                                        w / (kTwoPi * l->scale), kTwoPi * l->x, centrePitch, m, nullptr,
                                        &l->image->crop, kTwoPi * l->scale / w, 0.0, l->angle);
}

// Draws by going backwards: for each target pixel in the layer's bounding box it computes the
// picture position and samples there, which leaves no holes at any angle or size. Runs in the
// calling thread.
void renderFlat(RenderTarget& target, int W, int H, const _LayerImage* l, bool output, double widthFactor, int mode,
                const _trect* rect)
{
    const BaseImage* pic = l->image;
    const double x = output ? l->outX : l->x, y = output ? l->outY : l->y;
    const double s = output ? l->outScale : l->scale, th = output ? l->outAngle : l->angle;
    const double w = pic->width, h = pic->height;
    // Drawn size in target pixels, with the height following from the picture's shape. W = 4000,
    // widthFactor 1 and scale 0.1 give 400 wide, and 200 high for a 1000 x 500 picture.
    const double L = W * widthFactor * s, Lh = L * h / w;
    // The negated tests also catch NaN. Both lengths are divisors in the loop below.
    if (!(L > 0.0) || !(Lh > 0.0))
        return;
    const double cx = x * W, cy = y * H;
    const double c = std::cos(th), sn = std::sin(th);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // Bit 0 of i picks left or right and bit 1 top or bottom. The four rotated corners span the
    // bounding box.
    for (int i = 0; i < 4; ++i) {
        const double ax = (i & 1 ? 0.5 : -0.5) * L, ay = (i & 2 ? 0.5 : -0.5) * Lh;
        const double px = ax * c - ay * sn + cx, py = ax * sn + ay * c + cy;
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
    }
    // right and bottom are exclusive, hence the - 1 further down; a null rect means the whole
    // target.
    _trect r = rect ? *rect : _trect{0, 0, W, H};
    r.right = std::min(r.right, W);
    r.bottom = std::min(r.bottom, H);
    // Rounding inwards keeps the whole-number rows inside the box: 10.2 to 20.7 becomes rows 11 to
    // 20.
    const int y0 = std::max(r.top, int(std::ceil(minY))), y1 = std::min(r.bottom - 1, int(std::floor(maxY)));
    const int x0 = std::max(r.left, int(std::ceil(minX))), x1 = std::min(r.right - 1, int(std::floor(maxX)));
    if (y0 > y1 || x0 > x1)
        return;
    RenderTargetLine line(&target);
    const bool eightBit = pic->bytesPerPixel == 4;
    // A rect may start above or left of the target, so the loops begin at 0 at the earliest.
    for (int Y = std::max(0, y0); Y <= y1; ++Y) {
        line.setCurrentLine(Y);
        for (int X = std::max(0, x0); X <= x1; ++X) {
            const double dx = X - cx, dy = Y - cy;
            // Inverse of the corner formula: turn by minus the angle, scale to picture pixels,
            // move to the picture's centre. Unrotated, 100 pixels right of the centre of a layer
            // drawn 400 wide is 250 + 500 = column 750 of 1000.
            const double sx = (dx * c + dy * sn) * w / L + w / 2;
            const double sy = (-dx * sn + dy * c) * h / Lh + h / 2;
            // The target's depth decides the pixel format written and the picture's depth the
            // sampler, so the four combinations meet through narrow and widen.
            if (target.isARGB32()) {
                const uint32_t p = eightBit ? sample8(pic, mode, sx, sy) : narrow(sample16(pic, mode, sx, sy));
                line.mixPixel32(p, X);
            } else {
                const uint64_t p = eightBit ? widen(sample8(pic, mode, sx, sy)) : sample16(pic, mode, sx, sy);
                line.mixPixel64(static_cast<long long>(p), X);
            }
        }
        line.unlockCurrentLine(Y);
    }
}

} // namespace

// Draws in list order, so later layers lie over earlier ones. The target's alpha mode is switched
// on for the loop and off after it, not restored to its former state; a null list leaves it
// untouched.
void LayerImages::renderLayers(std::vector<_LayerImage>* layers, RenderTarget& target, int W, int H, bool output,
                               _map_section* section, int projection, double widthFactor, int mode, _trect* rect,
                               bool flatOnly, bool wrapCopies, bool approximate)
{
    if (!layers)
        return;
    target.alphaMode = true;
    for (_LayerImage& l : *layers) {
        if (!hasPicture(&l) || (flatOnly && l.is3D))
            continue;
        renderLayer(target, W, H, &l, output, section, projection, widthFactor, mode, rect, approximate);
        if (wrapCopies && !l.is3D) {
            // A shallow copy that shares the picture. It repeats the layer one panorama width
            // away, so the part beyond one side edge appears at the other: a layer at 0.95
            // spanning 0.85..1.05 is drawn again at -0.05, where 0..0.05 becomes visible.
            _LayerImage copy = l;
            auto shift = [](double v) { return v < 0.5 ? v + 1.0 : (v > 0.5 ? v - 1.0 : v); };
            copy.x = shift(copy.x);
            copy.outX = shift(copy.outX);
            renderLayer(target, W, H, &copy, output, section, projection, widthFactor, mode, rect, approximate);
        }
    }
    target.alphaMode = false;
}

// Sends flat layers to renderFlat and projects 3D layers through the engine. mode, rect, output
// and widthFactor affect flat layers alone; a 3D layer needs the section and covers the whole
// target.
void LayerImages::renderLayer(RenderTarget& target, int W, int H, _LayerImage* layer, bool output,
                              _map_section* section, int projection, double widthFactor, int mode, _trect* rect,
                              bool approximate)
{
    if (!hasPicture(layer) || W < 1 || H < 1)
        return;
    if (!layer->is3D) {
        renderFlat(target, W, H, layer, output, widthFactor, mode, rect);
        return;
    }
    if (!section)
        return;
    BaseImage* pic = layer->image;
    // The record's angles replace the orientation stored in the picture. This must come before the
    // mappings below are built from the picture, and it changes the shared picture, so nothing
    // else may be reading it meanwhile.
    pic->orientation = {layer->yaw, layer->pitch, layer->roll, layer->hfov};
    const OxRenderer::mappingTransform target2 = Renderer::getMapping(W, H, section, projection);
    const OxRenderer::mappingTransform targetInv = Renderer::getInverseMapping(W, H, section, projection);
    OxRenderer::Projection engine(approximate, 65, 65, 8);
    // One entry per picture. The outlines and both source lists have to agree with the count of 1
    // given to update, and the index the engine passes to the callback selects from pictures.
    std::vector<std::vector<_t2DR>> outlines(1);
    pic->getOutlineSamples(OxRenderer::Clipping::samplesPerSide, outlines[0]);
    const double d = pic->planeDistance();
    std::vector<OxRenderer::mappingTransform> fwd{pic->getMapping(d, true)};
    std::vector<OxRenderer::mappingTransform> inv{pic->getInverseMapping(0.0, true)};
    // Has to precede map, which works from the mappings set here.
    engine.update(1, outlines, fwd, inv, W, H, target2, targetInv, false);
    std::vector<BaseImage*> pictures{pic};
    LayerLineInfo info{&pictures, &target, IM_BILINEAR_ALPHA, true, false, false};
    _trect whole{0, 0, W, H};
    engine.map(whole, mapLineLayer, &info, nullptr, nullptr, nullptr, nullptr);
}

// Blends the layer over what the buffer already holds, so the caller draws the view first. The
// buffer needs W * H pixels, and the scale must be positive because the mapping divides by it.
void LayerImages::render2DLayerInto3D(VirtualCamera* camera, unsigned* pixels, int W, int H, _LayerImage* layer,
                                      bool spherical)
{
    if (!camera || !pixels || !hasPicture(layer) || W < 1 || H < 1 || !(layer->scale > 0.0))
        return;
    BaseImage* pic = layer->image;
    // The camera's rotation is part of the forward source alone; the inverse source is built with
    // the identity matrix, so the two are not interchangeable.
    std::vector<OxRenderer::mappingTransform> fwd{flatSource(layer, camera->getCameraMatrix(), spherical)};
    std::vector<OxRenderer::mappingTransform> inv{
        flatSource(layer, OxRenderer::mappingTransform::identity(), spherical)};
    std::vector<std::vector<_t2DR>> outlines(1);
    BaseImage::getOutlineSamples(OxRenderer::Clipping::samplesPerSide, outlines[0], pic->width, pic->height,
                                 pic->hasDistortion ? pic->distortion : nullptr, &pic->crop);
    OxRenderer::Projection engine(true, 65, 65, 8);
    engine.update(1, outlines, fwd, inv, W, H, camera->getMapping(W, H, true), camera->getInverseMapping(W, H),
                  false);
    std::vector<BaseImage*> pictures{pic};
    Layer3DLineInfo info{&pictures, nullptr, pixels, W, H, true, false, true};
    _trect whole{0, 0, W, H};
    engine.map(whole, mapLine2D3D, &info, nullptr, nullptr, nullptr, nullptr);
}

} // namespace orx
