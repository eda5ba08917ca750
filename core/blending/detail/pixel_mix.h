#pragma once
// Packed-pixel mixing of the virtual camera's rules, used by the render-target
// setters: a is the pixel being written, b the pixel already in the target.

#include <cstdint>

namespace orx::OxRenderer::detail {

// T(b) = 255: a. Otherwise colour bytes (a + b) >> 1, T of a.
inline uint32_t mixPixel(uint32_t a, uint32_t b)
{
    if ((b >> 24) == 0xFF)
        return a;
    uint32_t r = a & 0xFF000000u;
    for (int s = 0; s < 24; s += 8)
        r |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) >> 1) << s;
    return r;
}

inline uint64_t mixPixel64(uint64_t a, uint64_t b)
{
    if ((b >> 56) == 0xFF)
        return a;
    uint64_t r = a & 0xFFFF000000000000ull;
    for (int s = 0; s < 48; s += 16)
        r |= ((((a >> s) & 0xFFFF) + ((b >> s) & 0xFFFF)) >> 1) << s;
    return r;
}

// Transparency-weighted blend: the more opaque pixel wins outright when the
// transparencies differ by 16 or more; in between a linear ramp.
inline uint32_t alphaBlendPixel(uint32_t a, uint32_t b)
{
    if ((b >> 24) == 0xFF)
        return a;
    const int d = static_cast<int>(a >> 24) - static_cast<int>(b >> 24);
    if (d >= 16)
        return b;
    if (d < -16)
        return a;
    const uint32_t wb = static_cast<uint32_t>(8 * d + 132), wa = static_cast<uint32_t>(123 - 8 * d);
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8)
        r |= ((((a >> s) & 0xFF) * wa + ((b >> s) & 0xFF) * wb + 127) / 255) << s;
    return r;
}

inline uint64_t alphaBlendPixel64(uint64_t a, uint64_t b)
{
    if ((b >> 48) == 0xFFFF)
        return a;
    const int d = static_cast<int>(a >> 56) - static_cast<int>(b >> 56);
    if (d >= 16)
        return b;
    if (d < -16)
        return a;
    const uint64_t wb = static_cast<uint64_t>(8 * d + 132), wa = static_cast<uint64_t>(123 - 8 * d);
    uint64_t r = 0;
    for (int s = 0; s < 64; s += 16)
        r |= ((((a >> s) & 0xFFFF) * wa + ((b >> s) & 0xFFFF) * wb + 127) / 255) << s;
    return r;
}

} // namespace orx::OxRenderer::detail
