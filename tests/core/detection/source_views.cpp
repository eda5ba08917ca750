/*
 * Renders a textured canvas once and resamples it for each view. A view pixel becomes a world
 * direction, the direction a canvas position through the reference image's inverse mapping, and
 * the grey found there goes to both the detector's input and the BGRA rows. projectPixel takes a
 * pixel of one image to another in the same way, without rendering.
 */
#include "source_views.h"

#include "core/detection/detection_job.h"
#include "core/detection/registration_config.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"
#include "tests/scenes/synthetic.h"

#include <algorithm>
#include <cmath>

namespace orx::test {

namespace {
constexpr int kCanvasW = 1100, kCanvasH = 700;
}

struct SceneCanvas::Impl {
    std::unique_ptr<OxDetection::byteImage> canvas;
    std::unique_ptr<PanoImage> reference;
};

SceneCanvas::SceneCanvas() : impl_(std::make_unique<Impl>())
{
    impl_->canvas = Scene::texture(kCanvasW, kCanvasH, 777).render(kCanvasW, kCanvasH);
    impl_->reference = std::make_unique<PanoImage>(8, 8, PT_BGRA8);
    // Only the size fields grow to the canvas size; the image was made as 8 x 8, so use it for its
    // mapping and not for its pixels.
    impl_->reference->width = kCanvasW;
    impl_->reference->height = kCanvasH;
    impl_->reference->orientation = {0.0, 0.0, 0.0, 110.0};
}

// Defined here because unique_ptr needs the complete Impl to delete it.
SceneCanvas::~SceneCanvas() = default;

std::unique_ptr<PanoImage> SceneCanvas::view(double yaw, double pitch, bool binary) const
{
    auto img = std::make_unique<PanoImage>(kViewW, kViewH, PT_BGRA8);
    img->orientation = {yaw, pitch, 0.0, kViewHfov};
    const BaseImage& ref = *impl_->reference;
    OxRenderer::Mapper toWorld(false, img->getMapping(img->planeDistance(), true), OxRenderer::mappingTransform());
    OxRenderer::Mapper toCanvas(true, ref.getInverseMapping(0.0, true), OxRenderer::mappingTransform());
    const OxDetection::byteImage& c = *impl_->canvas;
    OxDetection::byteImage grey(kViewW, kViewH);
    for (int y = 0; y < kViewH; ++y)
        for (int x = 0; x < kViewW; ++x) {
            const tP4D d = img->imgPixelToWorldVector(toWorld, x - kViewW / 2.0, y - kViewH / 2.0);
            _t2DR p{d.x, d.y, d.z};
            // Mid grey stays where the direction misses the canvas.
            double v = 128;
            if (toCanvas.inverseTransform(p) && p.z >= 0) {
                // Bilinear sample; pixel (x, y) lies at coordinate (x, y) as for features.
                const double sx = std::clamp(p.x, 0.0, kCanvasW - 1.001);
                const double sy = std::clamp(p.y, 0.0, kCanvasH - 1.001);
                // The clamp leaves room for the neighbour at ix + 1: x = 1100 becomes 1098.999, so
                // columns 1098 and 1099 are read.
                const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
                const double fx = sx - ix, fy = sy - iy;
                v = (1 - fy) * ((1 - fx) * c.at(ix, iy) + fx * c.at(ix + 1, iy)) +
                    fy * ((1 - fx) * c.at(ix, iy + 1) + fx * c.at(ix + 1, iy + 1));
            }
            grey.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            uint8_t* px = img->rows[y] + 4 * x;
            px[0] = px[1] = px[2] = grey.at(x, y);
            px[3] = 255;
        }
    _REGISTRATION_CONFIG cfg = GlobalRegConfig;
    if (binary)
        OxDetection::detectWORBFeatures(&grey, cfg, 1.0f, img->features);
    else
        OxDetection::detectDHIPFeatures(&grey, cfg, 1.0, nullptr, img->features);
    return img;
}

bool projectPixel(const BaseImage& from, const BaseImage& to, double x, double y, double* ox, double* oy)
{
    // World vectors start from centred coordinates: pixel (0, 0) of a 400 x 300 view goes in as
    // (-200, -150).
    return VirtualCamera::hitsImage(&to, from.imgPixelToWorldVector(x - from.width / 2.0, y - from.height / 2.0), ox,
                                    oy);
}

} // namespace orx::test
