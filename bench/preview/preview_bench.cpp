// Painting a 2-megapixel single-row strip (four 1000 x 500 working images)
// into a 1600 x 900 canvas at every zoom level, on the calling thread only.
// Prints milliseconds per frame.

#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"

#include <QImage>

#include <chrono>
#include <cstdio>

namespace {

struct Strip : orx::DisplayDocument {
    QImage img[4];
    Strip()
    {
        for (int i = 0; i < 4; ++i) {
            img[i] = QImage(1000, 500, QImage::Format_RGB32);
            for (int y = 0; y < 500; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(img[i].scanLine(y));
                for (int x = 0; x < 1000; ++x)
                    row[x] = 0xFF000000u | uint32_t((x * 7 + i * 50) & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
            }
        }
    }
    orx::tpoint SizeUpdate() override { return {4000, 500}; }
    int workingImageCount() const override { return 4; }
    orx::StripImage workingImage(int i) const override { return {&img[i], 1000 * i, 0, false}; }
};

} // namespace

int main()
{
    Strip doc;
    orx::PreviewRenderer renderer(&doc);
    QImage canvas(1600, 900, QImage::Format_RGB32);
    std::printf("strip 4000 x 500 (2.0 MP), canvas 1600 x 900, one thread\n");
    std::printf("%6s %8s %14s\n", "level", "scale", "ms per frame");
    for (int zoom = orx::kZoomMin; zoom <= orx::kZoomMax; ++zoom) {
        orx::DisplayProps props(&doc, nullptr);
        props.zoom = zoom;
        renderer.render(&doc, &props, &canvas, canvas.rect()); // warm-up
        int frames = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            renderer.render(&doc, &props, &canvas, canvas.rect());
            ++frames;
            elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < 300.0 && frames < 2000);
        const QString scale = zoom >= 0 ? QStringLiteral("1:%1").arg(zoom + 1) : QStringLiteral("%1:1").arg(1 - zoom);
        std::printf("%6d %8s %14.3f\n", zoom, scale.toUtf8().constData(), elapsed / frames);
    }
    return 0;
}
