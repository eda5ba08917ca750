// Painting a 2-megapixel single-row strip (four 1000 x 500 working images)
// into a 1600 x 900 canvas at every zoom level, on the calling thread only,
// straight from the panorama document; then the 280 x 56 project-file
// thumbnail of the same strip. Prints milliseconds per frame.

#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <QImage>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A document filled by hand instead of by import and stitching. The four images lie edge to edge
// at x = 0, 1000, 2000 and 3000, which is why the panorama size is set to 4000 x 500; change the
// sizes together. The i * 50 term shifts the red ramp so that neighbouring images differ.
struct Strip : orx::PanoramaBase {
    Strip() : PanoramaBase(L"bench", 1)
    {
        for (int i = 0; i < 4; ++i) {
            auto* img = new orx::PanoImage(1000, 500, orx::PT_BGRA8);
            for (int y = 0; y < 500; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(img->rows[y]);
                for (int x = 0; x < 1000; ++x)
                    row[x] = uint32_t((x * 7 + i * 50) & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
            }
            img->srState.posX = 1000 * i;
            getImages()->push_back(img);
        }
        panoWidth_ = 4000;
        panoHeight_ = 500;
    }
};

// Averages over repeated calls until 300 ms have passed or 5000 calls are made, after one untimed
// call. A 20 ms frame runs about 15 times; a 0.01 ms frame stops at 5000 calls, after about 50 ms.
// The do loop guarantees n >= 1 for the division.
template <typename F>
double msPerCall(F&& f)
{
    f(); // warm-up
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        f();
        ++n;
        elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 300.0 && n < 5000);
    return elapsed / n;
}

} // namespace

int main()
{
    Strip doc;
    orx::PreviewRenderer renderer(&doc);
    QImage canvas(1600, 900, QImage::Format_RGB32);
    std::printf("strip 4000 x 500 (2.0 MP), canvas 1600 x 900, one thread\n");
    std::printf("%6s %8s %14s\n", "level", "scale", "ms per frame");
    for (int zoom = orx::kZoomMin; zoom <= orx::kZoomMax; ++zoom) {
        orx::DisplayProps props(nullptr, nullptr);
        props.zoom = zoom;
        const double ms = msPerCall([&] { renderer.render(&doc, &props, &canvas, canvas.rect()); });
        // Zoom 2 is labelled 1:3, zoom 0 1:1 and zoom -1 2:1.
        const QString scale = zoom >= 0 ? QStringLiteral("1:%1").arg(zoom + 1) : QStringLiteral("%1:1").arg(1 - zoom);
        std::printf("%6d %8s %14.3f\n", zoom, scale.toUtf8().constData(), ms);
    }
    for (int status : {1, 9}) {
        doc.setStatus(status);
        std::vector<uint32_t> buf(280 * 56);
        orx::_trect at{0, 0, 0, 0};
        // Gives the start of row y in buf, at 280 pixels per row; row 55 starts at pixel 15400 of
        // 15680. The 280 must match the buffer's width.
        auto line = [](void* u, int y) { return reinterpret_cast<unsigned char*>(static_cast<uint32_t*>(u) + 280 * y); };
        const double ms =
            msPerCall([&] { orx::PreviewRenderer::renderThumb(&doc, &at, buf.data(), line, 280, 56, 280, 56); });
        std::printf("thumbnail 280 x 56, status %d: %.3f ms\n", status, ms);
    }
    return 0;
}
