/*
 * Provides 8-bit and float images that own their pixel buffer, along with the filters run on them.
 * Buffers come from talloc after a size check and go back through tfree in the destructors.
 * spreadLevelsTo and gauss5x5 work in place, whereas edgeDetect, maximumFilter1x1, makeBorder101
 * and resize return a new image that the caller must delete. resize repeats the arithmetic of
 * interpol with precomputed columns, so a change to one has to be made in the other as well.
 */
#include "core/detection/detection_image.h"

#include "core/image/alloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace orx::OxDetection {

namespace {

// Nearest integer, halves to even, for 0 <= v < 2^23: adding and removing
// 2^23 leaves the rounding to the hardware's default mode (what nearbyint
// does, without the library call).
inline float roundEven(float v)
{
    // From 2^23 on, neighbouring floats are 1 apart, so the sum cannot hold a fraction: 2.5
    // becomes 2 and 3.5 becomes 4. Compiler options that let float sums be reordered would cancel
    // the two steps.
    constexpr float big = 8388608.0f;
    return (v + big) - big;
}

// Multiplies in 64 bits and refuses what does not fit 32 bits. 40000 x 30000 passes with 1 byte
// per pixel, but with 4 it needs 4.8e9 bytes and throws. Sides must be checked first, as a
// negative one would turn into a huge unsigned number.
uint32_t checkedBytes(int w, int h, int bytesPerPixel)
{
    if (w <= 0 || h <= 0)
        throw std::bad_alloc();
    const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * static_cast<uint64_t>(bytesPerPixel);
    if (n > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    return static_cast<uint32_t>(n);
}

} // namespace

// Sides below 1 are raised to 1, so an image has at least one pixel. The constructor writes no
// pixels; whoever creates the image must fill it.
byteImage::byteImage(int w, int h)
    : width(std::max(w, 1))
    , height(std::max(h, 1))
{
    pixels = talloc(checkedBytes(width, height, 1));
    if (!pixels)
        throw std::bad_alloc();
}

byteImage::~byteImage()
{
    tfree(pixels);
}

// Stretches the levels between the darkest and the brightest hundredth of the pixels onto
// low..high. With lo = 55, hi = 157 and a target of 0..255, the slope is 255 / 102 = 2.5 and level
// 75 becomes 50. A low above high inverts the image.
void byteImage::spreadLevelsTo(int low, int high)
{
    const int64_t n = static_cast<int64_t>(width) * height;
    int lo = 0;
    int hi = 255;
    // Below 100 pixels the limit n / 100 would be 0 and both scans would stop at once, so the full
    // range 0..255 is used.
    if (n >= 100) {
        int64_t hist[256] = {};
        for (int64_t i = 0; i < n; ++i)
            ++hist[pixels[i]];
        const int64_t limit = n / 100;
        int64_t sum = 0;
        for (lo = 0; lo < 255; ++lo) {
            sum += hist[lo];
            if (sum >= limit)
                break;
        }
        lo = std::clamp(lo, 0, 254);
        sum = 0;
        for (hi = 255; hi > 0; --hi) {
            sum += hist[hi];
            if (sum >= limit)
                break;
        }
        hi = std::max(hi, 1);
    }
    // Keeps hi - lo2 at 1 or more, which rules out a division by zero. An image of level 90 alone
    // has lo = hi = 90, gets lo2 = 89 and maps to high.
    const int lo2 = std::min(lo, hi - 1);
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        double s = 255.0 / (hi - lo2) * (v - lo2);
        s = std::clamp(s, 0.0, 255.0);
        int out = static_cast<int>((high - low) / 255.0 * s + low + 0.5);
        lut[v] = static_cast<uint8_t>(std::clamp(out, std::min(low, high), std::max(low, high)));
    }
    for (int64_t i = 0; i < n; ++i)
        pixels[i] = lut[pixels[i]];
}

// Takes the difference between the four neighbours towards the upper left and the four towards the
// lower right, so flat areas give 0. Where the left and middle columns are 10 and the right one is
// 60, plus is 40 and minus 190, giving 150. The sums reach 1020, hence the cap at 255.
byteImage* byteImage::edgeDetect() const
{
    auto* out = new byteImage(width, height);
    const int w = width;
    const int h = height;
    if (w < 3 || h < 3) {
        std::memset(out->pixels, 0, static_cast<size_t>(w) * h);
        return out;
    }
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* up = line(y - 1);
        const uint8_t* mid = line(y);
        const uint8_t* dn = line(y + 1);
        uint8_t* o = out->line(y);
        for (int x = 1; x < w - 1; ++x) {
            const int plus = up[x - 1] + up[x] + mid[x - 1] + dn[x - 1];
            const int minus = up[x + 1] + mid[x + 1] + dn[x] + dn[x + 1];
            o[x] = static_cast<uint8_t>(std::min(std::abs(plus - minus), 255));
        }
    }
    std::memcpy(out->line(0), out->line(1), w);
    std::memcpy(out->line(h - 1), out->line(h - 2), w);
    // Runs over the copied top and bottom rows too, which fills the corners.
    for (int y = 0; y < h; ++y) {
        uint8_t* o = out->line(y);
        o[0] = o[1];
        o[w - 1] = o[w - 2];
    }
    return out;
}

// Takes the maximum over 3 x 3 pixels in two passes, first along rows and then along columns. The
// row result is written back into this image as input for the second pass, so the source pixels
// are lost to the caller.
byteImage* byteImage::maximumFilter1x1()
{
    auto* out = new byteImage(width, height);
    const int w = width;
    const int h = height;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = line(y);
        uint8_t* o = out->line(y);
        for (int x = 0; x < w; ++x) {
            uint8_t m = s[x];
            if (x > 0)
                m = std::max(m, s[x - 1]);
            if (x < w - 1)
                m = std::max(m, s[x + 1]);
            o[x] = m;
        }
    }
    std::memcpy(pixels, out->pixels, static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = line(y);
        const uint8_t* up = y > 0 ? line(y - 1) : s;
        const uint8_t* dn = y < h - 1 ? line(y + 1) : s;
        uint8_t* o = out->line(y);
        for (int x = 0; x < w; ++x)
            o[x] = std::max(s[x], std::max(up[x], dn[x]));
    }
    return out;
}

byteImage* byteImage::makeBorder101(int b) const
{
    b = std::max(b, 0);
    const int w = width;
    const int h = height;
    // Computed in 64 bits because the width plus twice the border may exceed an int.
    const int64_t ow = static_cast<int64_t>(w) + 2 * static_cast<int64_t>(b);
    const int64_t oh = static_cast<int64_t>(h) + 2 * static_cast<int64_t>(b);
    if (ow > std::numeric_limits<int32_t>::max() || oh > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto* out = new byteImage(static_cast<int>(ow), static_cast<int>(oh));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = line(y);
        uint8_t* o = out->line(y + b);
        std::memcpy(o + b, s, w);
        for (int k = 1; k <= b; ++k) {
            o[b - k] = k - 1 < w ? s[k - 1] : 0;
            o[b + w - 1 + k] = w - 1 - k > 0 ? s[w - 1 - k] : 0;
        }
    }
    // Copies whole widened rows, so the side borders must be finished first; that is how the
    // corners get their values. The copied rows lie within the image's own, and a k greater than h
    // gives rows of 0.
    for (int k = 1; k <= b; ++k) {
        uint8_t* above = out->line(b - k);
        if (k - 1 < h)
            std::memcpy(above, out->line(b + k - 1), ow);
        else
            std::memset(above, 0, ow);
        uint8_t* below = out->line(b + h - 1 + k);
        if (h - 1 - k >= 0)
            std::memcpy(below, out->line(b + h - 1 - k), ow);
        else
            std::memset(below, 0, ow);
    }
    return out;
}

// Weights 1 4 6 4 1 in each direction add up to 16 * 16 = 256, so adding 128 and shifting by 8
// divides with rounding. A flat area of 100 stays 100, but the zero padding darkens the border: a
// corner pixel reaches weight 11 * 11 = 121 and becomes 47. Writing in place works because the
// second pass reads from rows alone.
void byteImage::gauss5x5(byteImage* image)
{
    if (!image)
        return;
    const int w = image->width;
    const int h = image->height;
    // Exact separable sums (no rounding between the passes); zero padding
    // stands for the outside.
    std::vector<int32_t> rows(static_cast<size_t>(w) * (h + 4), 0);
    std::vector<int32_t> padded(static_cast<size_t>(w) + 4, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = image->line(y);
        for (int x = 0; x < w; ++x)
            padded[x + 2] = s[x];
        const int32_t* p = padded.data();
        int32_t* r = rows.data() + static_cast<size_t>(y + 2) * w;
        for (int x = 0; x < w; ++x)
            r[x] = p[x] + 4 * p[x + 1] + 6 * p[x + 2] + 4 * p[x + 3] + p[x + 4];
    }
    for (int y = 0; y < h; ++y) {
        const int32_t* r0 = rows.data() + static_cast<size_t>(y) * w;
        const int32_t* r1 = r0 + w;
        const int32_t* r2 = r1 + w;
        const int32_t* r3 = r2 + w;
        const int32_t* r4 = r3 + w;
        uint8_t* o = image->line(y);
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<uint8_t>((r0[x] + 4 * r1[x] + 6 * r2[x] + 4 * r3[x] + r4[x] + 128) >> 8);
    }
}

uint8_t byteImage::interpol(float x, float y) const
{
    if (!(x >= 0.0f) || !(y >= 0.0f)) // also rejects NaN
        return 0;
    const int c = static_cast<int>(x);
    const int r = static_cast<int>(y);
    if (c < 0 || r < 0 || c >= width || r >= height)
        return 0;
    // In the last column or row the pixel serves as its own neighbour, so nothing is read beyond
    // the image.
    const int c1 = c + 1 < width ? c + 1 : c;
    const int r1 = r + 1 < height ? r + 1 : r;
    const float fx = x - c;
    const float fy = y - r;
    const uint8_t* top = line(r);
    const uint8_t* bot = line(r1);
    const float v = top[c] * (1 - fx) * (1 - fy) + top[c1] * fx * (1 - fy) + bot[c] * (1 - fx) * fy + bot[c1] * fx * fy;
    return static_cast<uint8_t>(roundEven(std::clamp(v, 0.0f, 255.0f)));
}

byteImage* byteImage::resize(int w, int h) const
{
    auto* out = new byteImage(w, h);
    // Sides given as 0 become 1 and are filled like any other size, so that
    // no uninitialised pixel reaches a detector.
    const float sy = static_cast<float>(height) / out->height;
    // Centres the samples when shrinking: 4 pixels to 2 gives a step of 2 and an offset of 0.5,
    // hence positions 0.5 and 2.5. When enlarging, the offset would be negative and is held at 0,
    // so 2 pixels to 4 are read at 0, 0.5, 1 and 1.5.
    const float oy = std::max(0.0f, sy / 2 - 0.5f);
    const float sx = static_cast<float>(width) / out->width;
    const float ox = std::max(0.0f, sx / 2 - 0.5f);
    // The same samples as interpol(j sx + ox, i sy + oy), with the column
    // terms computed once. Positions grow with j, so the columns inside the
    // source form a prefix.
    const int ow = out->width;
    std::vector<int> c0(ow), c1(ow);
    std::vector<float> fxs(ow);
    int inside = 0;
    for (int j = 0; j < ow; ++j) {
        const float x = j * sx + ox;
        const int c = static_cast<int>(x);
        if (!(x >= 0.0f) || c >= width)
            break;
        c0[j] = c;
        c1[j] = c + 1 < width ? c + 1 : c;
        fxs[j] = x - c;
        inside = j + 1;
    }
    for (int i = 0; i < out->height; ++i) {
        uint8_t* o = out->line(i);
        const float y = i * sy + oy;
        const int r = static_cast<int>(y);
        if (!(y >= 0.0f) || r >= height) {
            std::memset(o, 0, ow);
            continue;
        }
        const float fy = y - r;
        const uint8_t* top = line(r);
        const uint8_t* bot = line(r + 1 < height ? r + 1 : r);
        for (int j = 0; j < inside; ++j) {
            const float fx = fxs[j];
            const float v = top[c0[j]] * (1 - fx) * (1 - fy) + top[c1[j]] * fx * (1 - fy)
                            + bot[c0[j]] * (1 - fx) * fy + bot[c1[j]] * fx * fy;
            o[j] = static_cast<uint8_t>(roundEven(std::clamp(v, 0.0f, 255.0f)));
        }
        // Columns past the prefix have no entries in c0, c1 and fxs; they get 0, as interpol gives
        // outside the image.
        if (inside < ow)
            std::memset(o + inside, 0, ow - inside);
    }
    return out;
}

// Sides are not raised to 1 here as in byteImage: a width or height of 0 or less makes
// checkedBytes throw.
floatImage::floatImage(int w, int h)
    : width(w)
    , height(h)
{
    pixels = reinterpret_cast<float*>(talloc(checkedBytes(w, h, sizeof(float))));
    if (!pixels)
        throw std::bad_alloc();
}

floatImage::~floatImage()
{
    tfree(pixels);
}

void floatImage::fill(float v)
{
    std::fill_n(pixels, static_cast<size_t>(width) * height, v);
}

} // namespace orx::OxDetection
