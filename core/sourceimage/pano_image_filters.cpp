// Small neighbourhood filters used to prepare images for the single-row
// alignment: emboss, 5 x 5 binomial blur and a cross blur.

#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace orx {

namespace {

// Per-channel constants that let one filter body serve both depths. Only the two specialisations
// are defined, so another channel type fails to compile.
template <typename T>
struct Traits;
template <>
struct Traits<uint8_t> {
    static constexpr int kMax = 255;
    static constexpr int kMid = 128;
    static bool noData(uint8_t t) { return t == 255; }
};
template <>
struct Traits<uint16_t> {
    static constexpr int kMax = 65535;
    static constexpr int kMid = 0x8000;
    static bool noData(uint16_t t) { return t >= 0xFF00; }
};

// Neighbour of pixel (x, y) in direction (dx, dy): the pixel itself at the
// edge or when the neighbour holds no data.
template <typename T>
const T* neighbour(const tbaseImageData& img, int x, int y, int dx, int dy, const T* self)
{
    const int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height)
        return self;
    const T* p = reinterpret_cast<const T*>(img.rows[ny]) + 4 * nx;
    // Returning the centre pixel keeps a no-data neighbour's colours out of the result; in a
    // difference filter it acts as a flat continuation.
    return Traits<T>::noData(p[3]) ? self : p;
}

template <typename T>
void embossImpl(PanoImage& img)
{
    // Results go to a temporary image because each pixel reads its upper and left neighbours,
    // which must still hold their original values.
    auto tmp = std::make_unique<BaseImage>(img.width, img.height, img.pixelType);
    for (int y = 0; y < img.height; ++y) {
        const T* src = reinterpret_cast<const T*>(img.rows[y]);
        T* dst = reinterpret_cast<T*>(tmp->rows[y]);
        for (int x = 0; x < img.width; ++x) {
            const T* c = src + 4 * x;
            T* o = dst + 4 * x;
            // No-data pixels are copied whole, so their colours and transparency survive the copy
            // back.
            if (Traits<T>::noData(c[3])) {
                std::memcpy(o, c, 4 * sizeof(T));
                continue;
            }
            const T* l = neighbour<T>(img, x, y, -1, 0, c);
            const T* u = neighbour<T>(img, x, y, 0, -1, c);
            const T* r = neighbour<T>(img, x, y, 1, 0, c);
            const T* d = neighbour<T>(img, x, y, 0, 1, c);
            for (int k = 0; k < 3; ++k) {
                // Left plus upper minus right minus lower, centred on the middle value: a flat
                // area gives exactly kMid, and edges go brighter or darker by their direction.
                const int v = std::clamp(int(l[k]) + u[k] - r[k] - d[k] + Traits<T>::kMid, 0, Traits<T>::kMax);
                // Three parts relief to one part original. In a flat 8-bit area of value 100 this
                // gives (3 * 128 + 100) >> 2 = 121.
                o[k] = T((3 * v + c[k]) >> 2);
            }
            o[3] = c[3];
        }
    }
    const size_t rowBytes = size_t(img.width) * size_t(img.bytesPerPixel);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(img.rows[y], tmp->rows[y], rowBytes);
}

} // namespace

void PanoImage::emboss()
{
    if (!hasStorage())
        return;
    // The channel type follows the pixel size; other formats are left unchanged.
    if (bytesPerPixel == 4)
        embossImpl<uint8_t>(*this);
    else if (bytesPerPixel == 8)
        embossImpl<uint16_t>(*this);
}

void PanoImage::gauss5x5_8bit()
{
    // The kernel reaches two pixels to each side, so an image under 5 pixels in either direction
    // has no pixel it fits on.
    if (!hasStorage() || bytesPerPixel != 4 || width < 5 || height < 5)
        return;
    static constexpr int k[5] = {1, 4, 6, 4, 1};
    // Horizontal pass into a buffer of 3 ints per pixel, then vertical.
    const int w = width, h = height;
    // Sums stay unscaled until the end to avoid rounding twice. One pass reaches at most 16 * 255
    // = 4080.
    std::vector<int> horz(size_t(w) * size_t(h) * 3, 0);
    // All rows are summed, also the outer two at top and bottom, because the vertical pass reads
    // them.
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = rows[y];
        for (int x = 2; x < w - 2; ++x)
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int i = 0; i < 5; ++i)
                    s += k[i] * r[4 * (x - 2 + i) + c];
                horz[(size_t(y) * w + x) * 3 + c] = s;
            }
    }
    // Reads only the buffer, so writing into the image rows is harmless. The outer two rows and
    // columns keep their old values, and transparency is neither consulted nor changed.
    for (int y = 2; y < h - 2; ++y) {
        uint8_t* out = rows[y];
        for (int x = 2; x < w - 2; ++x)
            for (int c = 0; c < 3; ++c) {
                int s = 0;
                for (int i = 0; i < 5; ++i)
                    s += k[i] * horz[(size_t(y - 2 + i) * w + x) * 3 + c];
                // The two passes' weights multiply to 256.
                out[4 * x + c] = uint8_t((s + 128) >> 8);
            }
    }
}

// Replaces each colour by the mean of the pixel and its four direct neighbours; 8-bit images only.
void PanoImage::blur()
{
    if (!hasStorage() || bytesPerPixel != 4)
        return;
    auto tmp = std::make_unique<BaseImage>(width, height, pixelType);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rows[y];
        uint8_t* dst = tmp->rows[y];
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = src + 4 * x;
            uint8_t* o = dst + 4 * x;
            // Copies the whole pixel first, which carries the transparency over and leaves no-data
            // pixels as they were.
            std::memcpy(o, c, 4);
            if (c[3] == 255)
                continue;
            const uint8_t* l = neighbour<uint8_t>(*this, x, y, -1, 0, c);
            const uint8_t* u = neighbour<uint8_t>(*this, x, y, 0, -1, c);
            const uint8_t* r = neighbour<uint8_t>(*this, x, y, 1, 0, c);
            const uint8_t* d = neighbour<uint8_t>(*this, x, y, 0, 1, c);
            // The divisor is always 5 because a missing neighbour is replaced by the centre.
            // Adding 2 rounds to nearest: a sum of 513 gives 515 / 5 = 103.
            for (int k = 0; k < 3; ++k)
                o[k] = uint8_t((c[k] + l[k] + u[k] + r[k] + d[k] + 2) / 5);
        }
    }
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(rows[y], tmp->rows[y], rowBytes);
}

// Copies pixels only, and does nothing when the pixel sizes differ. Unlike reallocTo it does not
// resize the lens model or exposure correction.
void PanoImage::resizeCopy(PanoImage* src)
{
    if (!src || src == this || !src->hasStorage() || src->bytesPerPixel != bytesPerPixel)
        return;
    // Storage of the right size is reused; otherwise the new size must be set before init() runs.
    if (!hasStorage() || width != src->width || height != src->height) {
        width = src->width;
        height = src->height;
        tbaseImageData::init();
    }
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(rows[y], src->rows[y], rowBytes);
}

} // namespace orx
