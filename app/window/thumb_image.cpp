/*
 * Fits a source picture into the target by walking the target's pixels and looking up one source
 * pixel for each, so shrinking and enlarging take the same path, and then runs the display
 * transform once over the drawn rectangle.
 */
#include "app/window/thumb_image.h"

#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QColor>

#include <algorithm>
#include <cstdint>

void createThumbImage(orx::PanoramaBase* document, orx::PanoImage* image, QImage& target, unsigned background,
                      bool keepTransparent)
{
    target.fill(QColor::fromRgb(background | 0xFF000000u));
    if (!image || !image->hasStorage() || image->width <= 0 || image->height <= 0)
        return;
    // The smaller ratio makes both sides fit: 4000 x 2000 in a 100 x 100 target gives 0.025, so
    // 100 x 50 pixels starting at row 25.
    const double f = std::min(double(target.height()) / image->height, double(target.width()) / image->width);
    const int dw = int(image->width * f), dh = int(image->height * f);
    const int ox = (target.width() - dw) / 2, oy = (target.height() - dh) / 2;
    for (int r = 0; r < dh; ++r) {
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(oy + r));
        // The division can round up to the image height, hence the clamp to the last row.
        const int sy = std::min(int(image->height) - 1, int(r / f));
        for (int c = 0; c < dw; ++c) {
            const int sx = std::min(int(image->width) - 1, int(c / f));
            uint32_t px;
            if (image->bytesPerPixel == 8) {
                const auto* p = reinterpret_cast<const uint16_t*>(image->rows[sy] + size_t(sx) * 8);
                px = uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16
                     | uint32_t(p[3] >> 8) << 24;
            } else {
                px = reinterpret_cast<const uint32_t*>(image->rows[sy])[sx];
            }
            // Alpha is inverted here: 0xFF in the top byte means transparent.
            if (keepTransparent && (px >> 24) == 0xFF)
                continue;
            out[ox + c] = 0xFF000000u | (px & 0xFFFFFFu);
        }
    }
    if (document && document->colorManagement())
        document->colorManagement()->applyDisplayTransform(&target, ox, oy, ox + dw, oy + dh, true);
}
