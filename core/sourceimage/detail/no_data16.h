#pragma once
// 16-bit "no data" is a transparency of 0xFF00 or more: the scalers clamp a
// fully transparent pixel to 0xFF00. The samplers leave out only 0xFFFF, so
// before a 16-bit image is sampled its no-data pixels are given 0xFFFF.

#include "core/image/image_buffer.h"

#include <cstdint>

namespace orx::detail {

inline bool hasPartialNoData16(const tbaseImageData& img)
{
    if (!img.hasStorage() || img.bytesPerPixel != 8)
        return false;
    for (int y = 0; y < img.height; ++y) {
        const uint16_t* r = reinterpret_cast<const uint16_t*>(img.rows[y]);
        for (int x = 0; x < img.width; ++x)
            if (r[4 * x + 3] >= 0xFF00 && r[4 * x + 3] != 0xFFFF)
                return true;
    }
    return false;
}

// In place; the colour channels stay.
inline void normaliseNoData16(tbaseImageData& img)
{
    if (!img.hasStorage() || img.bytesPerPixel != 8)
        return;
    for (int y = 0; y < img.height; ++y) {
        uint16_t* r = reinterpret_cast<uint16_t*>(img.rows[y]);
        for (int x = 0; x < img.width; ++x)
            if (r[4 * x + 3] >= 0xFF00)
                r[4 * x + 3] = 0xFFFF;
    }
}

} // namespace orx::detail
