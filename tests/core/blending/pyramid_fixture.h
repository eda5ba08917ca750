/*
 * Moves pixels between plain values and the rows of a level's two images: colour as three int16_t
 * per pixel, transparency as one byte. Rows are reached through a RowLock held for the access,
 * with false as its last argument where the row is written and true where it is only read. The
 * byte dumps join rows, images and levels into one vector, so that whole pyramids can be compared
 * at once.
 */
#pragma once
// Pyramid levels filled from functions and read back, for the blend pyramid
// tests and benchmark.

#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_blend_pyramid.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace orx::test {

using ColourFn = std::function<void(int x, int y, int16_t* bgr, unsigned char* t)>;

// Writes colour and transparency of every pixel of level l.
inline void fillLevel(OxRenderer::_disk_pyramid_level& l, const ColourFn& f)
{
    for (int y = 0; y < l.height; ++y) {
        OxRenderer::detail::RowLock c(l.colour, y, false), a(l.alpha, y, false);
        auto* p = reinterpret_cast<int16_t*>(c.data());
        for (int x = 0; x < l.width; ++x) {
            unsigned char t = 0;
            int16_t bgr[3] = {0, 0, 0};
            f(x, y, bgr, &t);
            // The function has run by now even if a row pointer is null; only the store is
            // skipped.
            if (p)
                std::memcpy(p + 3 * x, bgr, sizeof bgr);
            if (a.data())
                a.data()[x] = t;
        }
    }
}

// Every byte of the level's colour and transparency, row by row.
inline std::vector<uint8_t> levelBytes(const OxRenderer::_disk_pyramid_level& l)
{
    std::vector<uint8_t> out;
    for (OxRenderer::DiskStreamImage* im : {l.colour, l.alpha}) {
        if (!im)
            continue;
        // Counts pixel bytes only, so padding at the end of a row would stay out of the dump.
        const size_t n = size_t(im->width) * size_t(im->bytesPerPixel);
        for (int y = 0; y < im->height; ++y) {
            OxRenderer::detail::RowLock r(im, y, true);
            out.insert(out.end(), r.data(), r.data() + n);
        }
    }
    return out;
}

inline std::vector<uint8_t> pyramidBytes(const OxRenderer::tPyramid& p)
{
    std::vector<uint8_t> out;
    for (const auto& l : p) {
        auto b = levelBytes(l);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline void colourAt(const OxRenderer::_disk_pyramid_level& l, int x, int y, int16_t* bgr, unsigned char* t)
{
    // The colour row must exist, while a missing transparency row reads as 0.
    OxRenderer::detail::RowLock c(l.colour, y, true), a(l.alpha, y, true);
    std::memcpy(bgr, reinterpret_cast<const int16_t*>(c.data()) + 3 * x, 6);
    *t = a.data() ? a.data()[x] : 0;
}

inline unsigned char byteAt(OxRenderer::DiskStreamImage* im, int x, int y)
{
    OxRenderer::detail::RowLock r(im, y, true);
    return r.data()[x];
}

inline void setByte(OxRenderer::DiskStreamImage* im, int x, int y, unsigned char v)
{
    OxRenderer::detail::RowLock r(im, y, false);
    r.data()[x] = v;
}

// A deterministic test pattern in 0..32767 with smooth and sharp parts.
inline int16_t pattern(int x, int y, int c)
{
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    // The largest value is 27999 + 511 + 100 = 28610, so the cast cannot overflow for non-negative
    // input. For (1, 0, 0) the hash leaves 93, giving 97 + 93 + 100 = 290.
    return int16_t(((x * 97 + y * 61 + c * 4000) % 28000) + (h % 512) + 100);
}

} // namespace orx::test
