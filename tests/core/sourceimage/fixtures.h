/*
 * Builds small images with known pixels and reads or writes one pixel as a packed integer, so a
 * test can compare all four channels at once. The generators pack a colour with bgra or bgra16,
 * store it through the setters and pass ownership to the caller. Coordinates and pixel size are
 * not checked: x and y must lie inside, and the accessor must match 4 or 8 bytes per pixel.
 */
#pragma once
// Small synthetic images for the source-image tests.

#include "core/sourceimage/pano_image.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace orx::test {

inline uint32_t px8(const tbaseImageData& img, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, img.rows[y] + 4 * x, 4);
    return p;
}

inline void setPx8(tbaseImageData& img, int x, int y, uint32_t p)
{
    std::memcpy(img.rows[y] + 4 * x, &p, 4);
}

inline uint64_t px16(const tbaseImageData& img, int x, int y)
{
    uint64_t p;
    std::memcpy(&p, img.rows[y] + 8 * x, 8);
    return p;
}

inline void setPx16(tbaseImageData& img, int x, int y, uint64_t p)
{
    std::memcpy(img.rows[y] + 8 * x, &p, 8);
}

inline uint32_t bgra(int b, int g, int r, int t)
{
    // Each argument must be 0 to 255, since a larger one spills into the next channel.
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(t) << 24;
}

inline uint64_t bgra16(uint64_t b, uint64_t g, uint64_t r, uint64_t t)
{
    return b | g << 16 | r << 32 | t << 48;
}

// Every pixel distinct: B = x, G = y, R = x + 16 y, opaque.
inline std::unique_ptr<PanoImage> indexed8(int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPx8(*img, x, y, bgra(x & 255, y & 255, (x + 16 * y) & 255, 0));
    return img;
}

inline std::unique_ptr<PanoImage> filled8(int w, int h, uint32_t p)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPx8(*img, x, y, p);
    return img;
}

inline std::unique_ptr<PanoImage> filled16(int w, int h, uint64_t p)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPx16(*img, x, y, p);
    return img;
}

} // namespace orx::test
