#pragma once
// The nearest-neighbour copy of one image into 32-bit pixels with the
// preview's mixing rules, shared by the canvas painter and the thumbnail.
// Private to core/preview.

#include "core/preview/editor_colors.h"
#include "core/preview/preview_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <QImage>

#include <algorithm>
#include <cstdint>

namespace orx::detail {

// The working-area background marked "nothing drawn" (T = 255).
inline uint32_t background()
{
    return (EditorColors::editor_background & 0xFFFFFFu) | 0xFF000000u;
}

// An 8-bit pixel as it is; a 16-bit one through the high byte of each channel.
inline uint32_t narrow(uint32_t p) { return p; }
inline uint32_t narrow(uint64_t p)
{
    return uint32_t((p >> 56) & 255) << 24 | uint32_t((p >> 40) & 255) << 16 | uint32_t((p >> 24) & 255) << 8
           | uint32_t((p >> 8) & 255);
}

// How one image is mixed into what is drawn already.
struct MixRule {
    const uint8_t* table = nullptr;     // exposure table of the image, or null
    const uint8_t* nextTable = nullptr; // blended in by transparency, or null
    bool blended = false;               // the pixel drawn first stays
    uint32_t background = 0xFF000000u;  // what no-data pixels show
};

// Source pixel p (8-bit form) onto target pixel d.
inline void mix(uint32_t p, const MixRule& rule, uint32_t& d)
{
    uint32_t c;
    const uint32_t t = p >> 24;
    if (t == 255) {
        c = rule.background;
    } else if (rule.table) {
        const uint8_t* a = rule.table;
        const uint8_t* b = rule.nextTable;
        uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
        if (!b || t == 0) {
            r = a[r], g = a[g], bl = a[bl];
        } else {
            r = (a[r] * (255 - t) + b[r] * t + 127) / 255;
            g = (a[g] * (255 - t) + b[g] * t + 127) / 255;
            bl = (a[bl] * (255 - t) + b[bl] * t + 127) / 255;
        }
        c = t << 24 | r << 16 | g << 8 | bl;
    } else {
        c = p;
    }
    const uint32_t td = d >> 24;
    if (td == 255) {
        d = c;
        return;
    }
    const uint32_t tc = c >> 24;
    if (tc == 255 || rule.blended)
        return;
    if (tc == 0 && td == 0) {
        // Two opaque pixels: the average, per channel.
        d = ((c & 0xFEFEFEu) >> 1) + ((d & 0xFEFEFEu) >> 1) + (c & d & 0x010101u);
        return;
    }
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t cv = (c >> shift) & 255, dv = (d >> shift) & 255;
        out |= ((cv * (255 - tc) + dv * tc + 127) / 255) << shift;
    }
    d = out; // T(d) = 0
}

inline MixRule ruleOf(const _PREVUPDATEINFO& in)
{
    MixRule rule;
    rule.background = background();
    rule.blended = in.blended != 0;
    if (in.useExposureTable && in.image) {
        rule.table = in.image->srState.expLUT;
        if (in.blendTables)
            rule.nextTable = in.nextImage ? in.nextImage->srState.expLUT : rule.table;
    }
    return rule;
}

// The destination rectangle of `info` (limited to the canvas) from the
// source at srcX/srcY stepping by `step`; positions outside the source and
// a missing source give the background.
template <typename Pixel>
void copyPic(_PREVUPDATEINFO* info)
{
    if (!info || !info->target || info->target->isNull() || info->target->depth() != 32)
        return;
    QImage& canvas = *info->target;
    const int x0 = std::max(info->dstX0, 0), y0 = std::max(info->dstY0, 0);
    const int x1 = std::min(info->dstX1, canvas.width()), y1 = std::min(info->dstY1, canvas.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const PanoImage* src = info->drawImage;
    const bool pixels = src && src->hasStorage() && src->rows && src->bytesPerPixel == int(sizeof(Pixel));
    // Never read past the image, whatever srcWidth and srcHeight claim.
    const int64_t sw = pixels ? std::min(info->srcWidth, src->width) : 0;
    const int64_t sh = pixels ? std::min(info->srcHeight, src->height) : 0;
    const MixRule rule = ruleOf(*info);
    const uint32_t bg = rule.background;
    const int64_t step = info->step;
    // Positions of the part of the rectangle that lies off the canvas are skipped.
    int64_t sy = info->srcY + int64_t(y0 - info->dstY0) * step;
    const int64_t sx0 = info->srcX + int64_t(x0 - info->dstX0) * step;
    // Columns [xa, xb) sample inside the source, the rest get the background.
    int xa = x1, xb = x1;
    if (step > 0) {
        const int64_t before = sx0 < 0 ? (-sx0 + step - 1) / step : 0;
        const int64_t lim = (sw << 12) - sx0;
        const int64_t inside = lim > 0 ? (lim + step - 1) / step : 0;
        xa = int(std::min<int64_t>(x0 + before, x1));
        xb = int(std::clamp<int64_t>(x0 + inside, xa, x1));
    } else if (sx0 >= 0 && (sx0 >> 12) < sw) {
        xa = x0;
    }
    for (int y = y0; y < y1; ++y, sy += step) {
        auto* out = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        if (sy < 0 || (sy >> 12) >= sh) {
            std::fill(out + x0, out + x1, bg);
            continue;
        }
        const auto* row = reinterpret_cast<const Pixel*>(src->rows[sy >> 12]);
        std::fill(out + x0, out + xa, bg);
        int64_t sx = sx0 + int64_t(xa - x0) * step;
        for (int x = xa; x < xb; ++x, sx += step)
            mix(narrow(row[sx >> 12]), rule, out[x]);
        std::fill(out + xb, out + x1, bg);
    }
}

} // namespace orx::detail
