/*
 * Sharpens, blurs and adjusts brightness and contrast on rows fetched through callbacks. The
 * public functions pass through run, which checks the region and picks the 8-bit or 16-bit
 * instance of one worker template. Workers calculate in double, round through toChannel and copy
 * alpha unchanged. Sharpen and blur hold several source rows at once and read a row again for
 * later output rows, so those pointers must stay valid together and target writes must not alter
 * the source rows.
 */
#include "platform/effects/effect_filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx::effects {
namespace {

template <typename T>
constexpr double maxOf()
{
    return sizeof(T) == 1 ? 255.0 : 65535.0;
}

// Clamps before the cast, so 300 becomes 255 in 8 bits instead of wrapping to 44.
template <typename T>
T toChannel(double v)
{
    return static_cast<T>(std::lround(std::clamp(v, 0.0, maxOf<T>())));
}

template <typename T>
const T* sourceRow(const RowAccess& a, int row)
{
    // Rows outside the image repeat the edge row: -1 reads row 0.
    row = std::clamp(row, 0, a.height - 1);
    return reinterpret_cast<const T*>(a.source(a.ctx, row));
}

template <typename T>
bool sharpenT(const RowAccess& a, const SharpenParams& p, int left, int top, int right, int bottom)
{
    const double k = p.amount / 100.0;
    std::vector<T> out(static_cast<size_t>(4) * static_cast<size_t>(a.width));
    for (int y = top; y <= bottom; ++y) {
        const T* rows[3] = {sourceRow<T>(a, y - 1), sourceRow<T>(a, y), sourceRow<T>(a, y + 1)};
        T* dst = reinterpret_cast<T*>(a.target(a.ctx, y));
        if (!rows[0] || !rows[1] || !rows[2] || !dst) return false;
        for (int x = left; x < right; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (const T* r : rows)
                    for (int dx = -1; dx <= 1; ++dx) sum += r[4 * std::clamp(x + dx, 0, a.width - 1) + c];
                const double centre = rows[1][4 * x + c];
                // Adds k times the difference from the 3 × 3 mean: at amount 100, a centre of 120
                // with a mean of 100 gives 140; amount 0 changes nothing.
                out[4 * x + c] = toChannel<T>(centre + k * (centre - sum / 9.0));
            }
            out[4 * x + 3] = rows[1][4 * x + 3];
        }
        // Only columns [left, right) reach the target; the rest of its row stays untouched.
        std::copy(out.begin() + 4 * left, out.begin() + 4 * right, dst + 4 * left);
    }
    return true;
}

std::vector<double> gaussKernel(const BlurParams& p)
{
    const int r = blurReach(p);
    std::vector<double> w(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    // The radius divides here, so it must be above 0; clampParams keeps it at 0.3 or more.
    for (int i = -r; i <= r; ++i) sum += w[i + r] = std::exp(-(i * i) / (2.0 * p.radius * p.radius));
    // Makes the weights add up to 1, so a flat area keeps its level although the tails are cut
    // off.
    for (double& v : w) v /= sum;
    return w;
}

template <typename T>
bool blurT(const RowAccess& a, const BlurParams& p, int left, int top, int right, int bottom)
{
    const int r = blurReach(p);
    const std::vector<double> w = gaussKernel(p);
    std::vector<double> column(static_cast<size_t>(3) * static_cast<size_t>(a.width));
    std::vector<const T*> src(w.size());
    for (int y = top; y <= bottom; ++y) {
        // src[r] is row y itself. A missing row ends the blur with the rows above already written.
        for (int i = -r; i <= r; ++i)
            if ((src[i + r] = sourceRow<T>(a, y + i)) == nullptr) return false;
        T* dst = reinterpret_cast<T*>(a.target(a.ctx, y));
        if (dst == nullptr) return false;
        // Vertical pass over every column the horizontal pass reads, then horizontal (Gaussian, separable).
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (size_t i = 0; i < w.size(); ++i) s += w[i] * src[i][4 * x + c];
                // Kept as unrounded doubles, three per pixel, so the result is rounded just once.
                column[3 * x + c] = s;
            }
        const T* centre = src[r];
        for (int x = left; x < right; ++x) {
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (int i = -r; i <= r; ++i) s += w[i + r] * column[3 * std::clamp(x + i, 0, a.width - 1) + c];
                dst[4 * x + c] = toChannel<T>(s);
            }
            dst[4 * x + 3] = centre[4 * x + 3];
        }
    }
    return true;
}

template <typename T>
bool brightnessContrastT(const RowAccess& a, const BrightnessContrastParams& p, int left, int top, int right, int bottom)
{
    const double gain = (100.0 + p.contrast) / 100.0, shift = p.brightness / 100.0, m = maxOf<T>();
    for (int y = top; y <= bottom; ++y) {
        const T* src = sourceRow<T>(a, y);
        T* dst = reinterpret_cast<T*>(a.target(a.ctx, y));
        if (!src || !dst) return false;
        for (int x = left; x < right; ++x) {
            // Contrast scales around mid-scale, then brightness shifts: in 8 bits, 200 with
            // contrast 50 gives 72.5 × 1.5 + 127.5 = 236.25, stored as 236; brightness 10 would
            // add 25.5 and the result would clip at 255.
            for (int c = 0; c < 3; ++c) dst[4 * x + c] = toChannel<T>(((src[4 * x + c] / m - 0.5) * gain + 0.5 + shift) * m);
            dst[4 * x + 3] = src[4 * x + 3];
        }
    }
    return true;
}

// Columns are clamped in place, but rows outside the image are refused; bottom is inclusive, so it
// must be below height.
bool validRegion(const RowAccess& a, int& left, int top, int& right, int bottom)
{
    if (a.width <= 0 || a.height <= 0 || !a.source || !a.target) return false;
    if (a.bytesPerPixel != 4 && a.bytesPerPixel != 8) return false;
    left = std::clamp(left, 0, a.width);
    right = std::clamp(right, 0, a.width);
    return top >= 0 && bottom < a.height && top <= bottom;
}

template <typename P>
using Worker8 = bool (*)(const RowAccess&, const P&, int, int, int, int);

template <typename P>
bool run(const RowAccess& a, const P& p, int left, int top, int right, int bottom, Worker8<P> w8, Worker8<P> w16)
{
    if (!validRegion(a, left, top, right, bottom)) return false;
    return a.bytesPerPixel == 4 ? w8(a, p, left, top, right, bottom) : w16(a, p, left, top, right, bottom);
}

} // namespace

// Three sigmas, rounded up: radius 2 reaches 6 rows. The cap matters at the largest radius, where
// 16/3 as a float lies slightly above the exact value and ceil gives 17.
int blurReach(const BlurParams& p) { return std::min(16, static_cast<int>(std::ceil(3.0 * p.radius))); }

bool sharpen(const RowAccess& a, const SharpenParams& p, int left, int top, int right, int bottom)
{
    return run<SharpenParams>(a, p, left, top, right, bottom, sharpenT<uint8_t>, sharpenT<uint16_t>);
}

bool gaussianBlur(const RowAccess& a, const BlurParams& p, int left, int top, int right, int bottom)
{
    return run<BlurParams>(a, p, left, top, right, bottom, blurT<uint8_t>, blurT<uint16_t>);
}

bool brightnessContrast(const RowAccess& a, const BrightnessContrastParams& p, int left, int top, int right, int bottom)
{
    return run<BrightnessContrastParams>(a, p, left, top, right, bottom, brightnessContrastT<uint8_t>, brightnessContrastT<uint16_t>);
}

void clampParams(SharpenParams& p)
{
    p.version = 1;
    p.amount = std::clamp(p.amount, 0, 500);
}

void clampParams(BlurParams& p)
{
    p.version = 1;
    // std::clamp lets NaN through, because its comparisons are false, so this test has to come
    // first.
    if (!std::isfinite(p.radius)) p.radius = 2.0f;
    p.radius = std::clamp(p.radius, 0.3f, 16.0f / 3.0f);
}

void clampParams(BrightnessContrastParams& p)
{
    p.version = 1;
    p.brightness = std::clamp(p.brightness, -100, 100);
    p.contrast = std::clamp(p.contrast, -100, 100);
}

} // namespace orx::effects
