#pragma once
// Generated photographs of a panorama row for the disk blender tests and
// benchmark, and read-back of a result level.

#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_stream_image.h"
#include "core/sourceimage/pano_image.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace orx::test {

// A square photograph of one colour (B, G, R) with a faint texture, opaque.
inline std::unique_ptr<PanoImage> flatPhoto(double yaw, double hfov, int side, const uint8_t bgr[3], bool texture)
{
    auto img = std::make_unique<PanoImage>(side, side, PT_BGRA8);
    img->orientation.yaw = yaw;
    img->orientation.hfov = hfov;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = img->rows[y] + 4 * x;
            const int t = texture ? ((x / 7 + y / 5) % 3) : 0;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(bgr[c] + t);
            p[3] = 0;
        }
    return img;
}

struct Row {
    std::vector<std::unique_ptr<PanoImage>> own;
    std::vector<PanoImage*> images;
    void add(std::unique_ptr<PanoImage> p)
    {
        own.push_back(std::move(p));
        images.push_back(own.back().get());
    }
};

// Colour (8-bit units, the level's value / 128) and transparency of a pixel.
inline void pixelAt(const OxRenderer::_disk_pyramid_level& l, int x, int y, double bgr[3], int* t)
{
    OxRenderer::detail::RowLock c(l.colour, y, true), a(l.alpha, y, true);
    const auto* p = reinterpret_cast<const int16_t*>(c.data()) + 3 * x;
    for (int i = 0; i < 3; ++i)
        bgr[i] = p[i] / 128.0;
    *t = a.data() ? a.data()[x] : 0;
}

inline std::vector<uint8_t> resultBytes(const OxRenderer::_disk_pyramid_level& l)
{
    std::vector<uint8_t> out;
    for (OxRenderer::DiskStreamImage* im : {l.colour, l.alpha}) {
        if (!im)
            continue;
        const size_t n = size_t(im->width) * size_t(im->bytesPerPixel);
        for (int y = 0; y < im->height; ++y) {
            OxRenderer::detail::RowLock r(im, y, true);
            out.insert(out.end(), r.data(), r.data() + n);
        }
    }
    return out;
}

} // namespace orx::test

namespace orx::test {

inline unsigned char byteAtRow(OxRenderer::DiskStreamImage* im, int x, int y)
{
    OxRenderer::detail::RowLock r(im, y, true);
    return r.data()[x];
}

inline void setByteRow(OxRenderer::DiskStreamImage* im, int x, int y, unsigned char v)
{
    OxRenderer::detail::RowLock r(im, y, false);
    r.data()[x] = v;
}

} // namespace orx::test
