/*
 * Fills tone lookup tables and converts or mixes colours, keeping no state between calls. The
 * 8-bit and 16-bit table functions are instantiations of the same two templates, so a change to a
 * template reaches both depths. The caller owns the table and must provide its full length. The
 * colour conversions pass through hue sectors of 60 degrees, once in floating point and once in
 * integers, and paip samples an image row by row through a callback.
 */
#include "core/image/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orx {

namespace {

// Shared by the 8-bit and 16-bit tables; Max is 255 or 65535, FracBits 16 or 12.
template <typename T, int64_t Max, int FracBits, int MaxContrast>
void fillCbg(T* lut, int contrast, int brightness, double gamma)
{
    constexpr int64_t n = Max + 1;
    constexpr int64_t one = int64_t(1) << FracBits;
    if (contrast == 0) {
        for (int64_t i = 0; i < n; ++i)
            lut[i] = static_cast<T>(i);
    } else if (contrast < 0) {
        const int64_t c = -int64_t(contrast);
        // Maps the range onto about c..Max + 1 - c. With 8 bits and contrast -10 the step is 65536
        // * 237 / 255 = 60909, so entry 0 becomes 10 and entry 255 becomes 246.
        const int64_t step = one * (Max + 2 - 2 * c) / Max;
        for (int64_t i = 0; i < n; ++i)
            lut[i] = static_cast<T>((c * one + i * step) / one); // low bits kept
    } else {
        // The limit keeps the divisor Max - 2 * c positive: 255 - 254 = 1 at 8 bits, 65535 - 65024
        // = 511 at 16 bits.
        const int64_t c = std::min<int64_t>(contrast, MaxContrast);
        const int64_t step = (int64_t(1) << (FracBits + (Max == 255 ? 8 : 16))) / (Max - 2 * c);
        for (int64_t i = 0; i < c; ++i)
            lut[i] = 0;
        int64_t acc = 0;
        // The step spans Max + 1 levels, hence the cap: at contrast 127 entry 128 would come out
        // as 256.
        for (int64_t i = c; i <= Max - c; ++i, acc += step)
            lut[i] = static_cast<T>(std::min<int64_t>(acc >> FracBits, Max));
        for (int64_t i = Max - c + 1; i < n; ++i)
            lut[i] = static_cast<T>(Max);
    }
    // Works on the contrast result in 64 bits, so 250 + 10 stops at 255 instead of wrapping in T.
    for (int64_t i = 0; i < n; ++i)
        lut[i] = static_cast<T>(std::clamp<int64_t>(int64_t(lut[i]) + brightness, 0, Max));
    if (gamma != 1.0 && gamma > 0.0 && std::isfinite(gamma)) {
        const double inv = 1.0 / gamma;
        for (int64_t i = 0; i < n; ++i) {
            // Gamma comes last and sees the brightened values. With gamma 2, an entry of 64
            // becomes sqrt(64 / 255) * 255 + 0.5 = 128.2, stored as 128.
            double v = std::pow(double(lut[i]) / Max, inv) * Max + 0.5;
            lut[i] = static_cast<T>(std::clamp<double>(v, 0.0, double(Max)));
        }
    }
}

template <typename T, int64_t Size, int FracBits>
void fillRamp(T* lut, int from, int to, int low, int high)
{
    if (from >= to)
        return;
    constexpr int64_t one = int64_t(1) << FracBits;
    // Only the low 16 bits of the end values count, so -1 acts as 65535.
    const int64_t lo = static_cast<uint16_t>(low), hi = static_cast<uint16_t>(high);
    // For 0..255 over entries 0..255 the step is 16777216 / 255 = 65793, and entry 255 gets
    // 16777215 / 65536 = 255. A high below low gives a negative step and a falling ramp.
    const int64_t step = ((hi - lo) * one + one) / (int64_t(to) - from);
    int64_t acc = lo * one;
    // The accumulator also advances over skipped entries, so a negative from does not shift the
    // visible part of the ramp.
    for (int64_t i = from; i <= to; ++i, acc += step)
        if (i >= 0 && i < Size)
            lut[i] = static_cast<T>(acc / one);
}

} // namespace

void fill_cbg_lut(unsigned char* lut, int contrast, int brightness, double gamma)
{
    fillCbg<unsigned char, 255, 16, 127>(lut, contrast, brightness, gamma);
}

void fill_cbg_lut_16(unsigned short* lut, int contrast, int brightness, double gamma)
{
    fillCbg<unsigned short, 65535, 12, 32512>(lut, contrast, brightness, gamma);
}

void filllut(unsigned char* lut, int from, int to, int low, int high)
{
    fillRamp<unsigned char, 256, 16>(lut, from, to, low, high);
}

void filllut_16(unsigned short* lut, int from, int to, int low, int high)
{
    fillRamp<unsigned short, 65536, 12>(lut, from, to, low, high);
}

_tRGBF rgb2rgbf(unsigned int word)
{
    return {float(word & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f, float((word >> 16) & 0xFF) / 255.0f};
}

unsigned int rgbf2rgb(_tRGBF c)
{
    auto byte = [](float v) {
        // NaN passes through clamp unchanged and has no defined integer conversion, so it is
        // turned into 0 first.
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return static_cast<unsigned int>(v * 255.0f + 0.5f);
    };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}

_tHSB rgb2hsb(_tRGBF c)
{
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    if (mx == 0.0f)
        return {0, 0, 0};
    _tHSB out;
    out.b = mx;
    out.s = (mx - mn) / mx;
    // Equal channels end here with hue 0; further down they would divide by d = 0.
    if (out.s == 0.0f) {
        out.h = 0;
        return out;
    }
    const float d = mx - mn;
    if (c.r == mx)
        out.h = (c.g - c.b) * 60.0f / d;
    else if (c.g == mx)
        out.h = (c.b - c.r) * 60.0f / d + 120.0f;
    else
        out.h = (c.r - c.g) * 60.0f / d + 240.0f;
    // Red as the maximum with more blue than green gives a negative angle: (1, 0, 0.5) yields -30,
    // stored as 330.
    if (out.h < 0)
        out.h += 360.0f;
    else if (out.h > 360.0f)
        out.h -= 360.0f;
    return out;
}

_tRGBF hsb2rgb(_tHSB c)
{
    const float v = c.b;
    if (c.s == 0.0f)
        return {v, v, v};
    // Written as a negation so that a NaN hue is caught too. Greys have returned already, whatever
    // their hue.
    if (!(c.h >= 0.0f && c.h <= 360.0f))
        return {0, 0, 0};
    // 360 would give sector 6, which has no case and would end in black.
    const float h = c.h == 360.0f ? 0.0f : c.h;
    // Hue 330 gives sector 5 and f = 0.5; at full saturation and brightness the result is (1, 0,
    // 0.5).
    const int sector = static_cast<int>(h / 60.0f);
    const float f = h / 60.0f - sector;
    const float p = (1 - c.s) * v, q = (1 - c.s * f) * v, t = (1 - (1 - f) * c.s) * v;
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    case 5: return {v, p, q};
    default: return {0, 0, 0};
    }
}

unsigned int hsb2rgbi(_tHSB c)
{
    auto scaled = [](float v) {
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        return static_cast<int>(255.0f * v);
    };
    const int s = scaled(c.s), v = scaled(c.b);
    auto pack = [](int r, int g, int b) {
        return (unsigned(r) & 0xFF) | ((unsigned(g) & 0xFF) << 8) | ((unsigned(b) & 0xFF) << 16);
    };
    if (s == 0)
        return pack(v, v, v);
    // The upper bound keeps 255 * h below the int limit (8e6 * 255 = 2.04e9).
    if (!(c.h >= 0.0f && c.h < 8e6f))
        return 0;
    // Hue in units of 1/255 degree, a full turn being 360 * 255 = 91800. Larger hues wrap: 390
    // gives 99450, then 7650, which is 30 degrees.
    const int hh = static_cast<int>(255.0f * c.h) % 91800;
    const int sector = hh / 15300;
    // Position inside the sector, 0..254. Hue 330 gives 84150, sector 5 and 1402 - 1275 = 127.
    const int f = hh / 60 - sector * 255;
    const int p = (255 - s) * v / 255;
    const int q = (255 - s * f / 255) * v / 255;
    const int t = (255 - (255 - f) * s / 255) * v / 255;
    switch (sector) {
    case 0: return pack(v, t, p);
    case 1: return pack(q, v, p);
    case 2: return pack(p, v, t);
    case 3: return pack(p, q, v);
    case 4: return pack(t, p, v);
    case 5: return pack(v, p, q);
    default: return 0;
    }
}

unsigned int paip(double x, double y, tPackedRowGetter getRow, int width, int height, unsigned int fill)
{
    if (!getRow || !(x >= 0 && x < width && y >= 0 && y < height))
        return fill;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    auto pixel = [&](int px, int py) -> unsigned int {
        if (px >= width || py >= height)
            return fill;
        // The pixel is read before the next getRow call, so the callback may reuse one row buffer.
        const unsigned char* row = getRow(py);
        if (!row)
            return fill;
        const unsigned char* p = row + 4 * size_t(px);
        return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
    };
    const unsigned int p00 = pixel(x0, y0), p10 = pixel(x0 + 1, y0);
    const unsigned int p01 = pixel(x0, y0 + 1), p11 = pixel(x0 + 1, y0 + 1);
    // The weights add up to 1. At x = 2.25, y = 5.5 they are 0.375, 0.125, 0.375 and 0.125; on
    // whole coordinates only p00 counts.
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    unsigned int out = 0;
    for (int b = 0; b < 32; b += 8) {
        const double v = ((p00 >> b) & 0xFF) * w00 + ((p10 >> b) & 0xFF) * w10 + ((p01 >> b) & 0xFF) * w01 +
                         ((p11 >> b) & 0xFF) * w11;
        out |= (static_cast<unsigned int>(v) & 0xFF) << b;
    }
    return out;
}

} // namespace orx
