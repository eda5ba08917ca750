#include "core/preview/thumbnail_renderer.h"

#include "core/document/panorama_base.h"
#include "core/image/source/pano_image.h"
#include "core/preview/detail/pixel_copy.h"

#include <QImage>

#include <algorithm>

namespace orx {

void ThumbnailRenderer::renderImage(PanoramaBase* doc, DisplayProps*, QImage* canvas, int index, _trect* dest,
                                    _trect*)
{
    if (!doc || !canvas || canvas->isNull() || canvas->depth() != 32 || !dest || index < 0
        || index >= doc->imageCount())
        return;
    const PanoImage* img = doc->image(index);
    const _trect r = *dest;
    if (!img || !img->hasStorage() || !img->rows || r.right <= r.left || r.bottom <= r.top)
        return;
    const int bpp = img->bytesPerPixel;
    if (bpp != 4 && bpp != 8)
        return;
    const double sx = double(img->width) / (r.right - r.left);
    const double sy = double(img->height) / (r.bottom - r.top);
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, canvas->width());
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, canvas->height());
    const uint32_t bg = EditorColors::editor_background & 0xFFFFFFu;
    double fy = r.top < 0 ? -r.top * sy : 0.0;
    for (int y = y0; y < y1; ++y, fy += sy) {
        const int iy = int(fy);
        if (iy < 0 || iy >= img->height)
            continue;
        auto* out = reinterpret_cast<uint32_t*>(canvas->scanLine(y));
        const unsigned char* row = img->rows[iy];
        double fx = r.left < 0 ? -r.left * sx : 0.0;
        for (int x = x0; x < x1; ++x, fx += sx) {
            const int ix = int(fx);
            if (ix < 0 || ix >= img->width)
                continue;
            const uint32_t p = bpp == 8 ? detail::narrow(reinterpret_cast<const uint64_t*>(row)[ix])
                                        : reinterpret_cast<const uint32_t*>(row)[ix];
            out[x] = (p >> 24) == 255 ? bg : p & 0xFFFFFFu;
        }
    }
}

} // namespace orx
