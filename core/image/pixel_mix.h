#pragma once
// Packed-pixel mixing rules shared by the view camera and the render targets:
// a is the pixel being written, b the pixel already there (layout 0xTTRRGGBB,
// 64-bit pixels four 16-bit channels in the same order).

#include <cstdint>

namespace orx {

namespace detail {

inline uint32_t blendChannels32(uint32_t a, uint32_t b, int wa, int wb)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        out |= ((ca * uint32_t(wa) + cb * uint32_t(wb) + 127) / 255) << shift;
    }
    return out;
}

inline uint64_t blendChannels64(uint64_t a, uint64_t b, int wa, int wb)
{
    uint64_t out = 0;
    for (int shift = 0; shift < 64; shift += 16) {
        const uint64_t ca = (a >> shift) & 0xFFFF;
        const uint64_t cb = (b >> shift) & 0xFFFF;
        out |= ((ca * uint64_t(wa) + cb * uint64_t(wb) + 127) / 255) << shift;
    }
    return out;
}

} // namespace detail

// T(b) = 255 (no data): a. Otherwise colour bytes (a + b) >> 1, T of a.
inline uint32_t mixPixel(uint32_t a, uint32_t b)
{
    if ((b >> 24) == 0xFF)
        return a;
    uint32_t out = a & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) >> 1) << shift;
    return out;
}

inline uint64_t mixPixel64(uint64_t a, uint64_t b)
{
    if (((b >> 56) & 0xFF) == 0xFF)
        return a;
    uint64_t out = a & 0xFFFF000000000000ull;
    for (int shift = 0; shift < 48; shift += 16)
        out |= ((((a >> shift) & 0xFFFF) + ((b >> shift) & 0xFFFF)) >> 1) << shift;
    return out;
}

// Transparency-weighted blend: the more opaque pixel wins outright when the
// transparencies differ by 16 or more; in between a linear ramp.
inline uint32_t alphaBlendPixel(uint32_t a, uint32_t b)
{
    const int tb = static_cast<int>(b >> 24);
    if (tb == 255)
        return a;
    const int d = static_cast<int>(a >> 24) - tb;
    if (d >= 16)
        return b;
    if (d < -16)
        return a;
    return detail::blendChannels32(a, b, 123 - 8 * d, 8 * d + 132);
}

inline uint64_t alphaBlendPixel64(uint64_t a, uint64_t b)
{
    // 16-bit "no data" is a transparency of 0xFF00 or more (scaled pixels
    // need not reach 0xFFFF), the same test as mixPixel64.
    if (((b >> 48) & 0xFFFF) >= 0xFF00)
        return a;
    const int d = static_cast<int>((a >> 56) & 0xFF) - static_cast<int>((b >> 56) & 0xFF);
    if (d >= 16)
        return b;
    if (d < -16)
        return a;
    return detail::blendChannels64(a, b, 123 - 8 * d, 8 * d + 132);
}

} // namespace orx
