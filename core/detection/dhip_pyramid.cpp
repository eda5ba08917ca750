#include "core/detection/dhip_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orx::OxDetection {

namespace {

// Half-size image, each pixel the rounded-down mean of a 2 x 2 block. Reads
// are clamped so that a one-pixel source (degenerate tiny octaves) stays inside.
byteImage* halve(const byteImage* src)
{
    auto* out = new byteImage(src->width / 2, src->height / 2);
    for (int y = 0; y < out->height; ++y) {
        const uint8_t* r0 = src->line(std::min(2 * y, src->height - 1));
        const uint8_t* r1 = src->line(std::min(2 * y + 1, src->height - 1));
        uint8_t* o = out->line(y);
        for (int x = 0; x < out->width; ++x) {
            const int x0 = std::min(2 * x, src->width - 1);
            const int x1 = std::min(2 * x + 1, src->width - 1);
            o[x] = static_cast<uint8_t>((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) / 4);
        }
    }
    return out;
}

} // namespace

DHIPPyramid::DHIPPyramid(const byteImage* gray, int step_)
    : step(std::max(step_, 1))
{
    initKernels();
    try {
        octaves[0].image = gray->makeBorder101(0);
        for (int k = 1; k < kOctaves; ++k) {
            octaves[k].image = halve(octaves[k - 1].image);
            byteImage::gauss5x5(octaves[k].image);
        }
        for (int k = 0; k < kOctaves; ++k) {
            const byteImage* img = octaves[k].image;
            for (int j = 0; j < kSizes; ++j) {
                octaves[k].responses[j] = new floatImage(img->width, img->height);
                responses[3 * k + j] = octaves[k].responses[j];
                // Smoothing counted the outside as 0, which darkens the two
                // outer pixels of octaves 1..5; keeping the kernels off them
                // stops a flat image from giving responses along its edges.
                computeResponses(img, j, k == 0 ? 0 : 2, octaves[k].responses[j]);
            }
        }
    } catch (...) {
        release();
        throw;
    }
}

DHIPPyramid::~DHIPPyramid()
{
    release();
}

void DHIPPyramid::release()
{
    for (_DHIPOctave& o : octaves) {
        delete o.image;
        o.image = nullptr;
        for (floatImage*& r : o.responses) {
            delete r;
            r = nullptr;
        }
    }
    std::fill(std::begin(responses), std::end(responses), nullptr);
}

void DHIPPyramid::initKernels()
{
    static constexpr double sigma2[kSizes] = {1.44, 2.56, 4.0};
    static constexpr int centreFix[kSizes] = {1, 1, 3};
    for (int j = 0; j < kSizes; ++j) {
        const int r = kKernelSize[j] / 2;
        const int n = kKernelSize[j];
        const double s2 = sigma2[j];
        const double s4 = s2 * s2;
        kernelXX[j].assign(n * n, 0);
        kernelYY[j].assign(n * n, 0);
        kernelXY[j].assign(n * n, 0);
        for (int y = -r; y <= r; ++y) {
            for (int x = -r; x <= r; ++x) {
                const double g = std::exp(-(x * x + y * y) / (2 * s2));
                const int idx = (y + r) * n + (x + r);
                kernelXX[j][idx] = static_cast<int>(256 * (x * x / s4 - 1 / s2) * g + 0.25);
                kernelYY[j][idx] = static_cast<int>(256 * (y * y / s4 - 1 / s2) * g + 0.25);
                kernelXY[j][idx] = static_cast<int>(256 * x * y / s4 * g);
            }
        }
        kernelXX[j][r * n + r] -= centreFix[j];
        kernelYY[j][r * n + r] -= centreFix[j];
    }
}

void DHIPPyramid::computeResponses(const byteImage* img, int j, int margin, floatImage* out) const
{
    out->fill(0.0f);
    const int n = kKernelSize[j];
    const int r = n / 2;
    const int w = img->width;
    const int h = img->height;
    // Grid positions (multiples of step) whose kernel lies wholly inside,
    // clear of the margin.
    const int reach = r + margin;
    const int first = (reach + step - 1) / step * step;
    if (first > w - 1 - reach || first > h - 1 - reach)
        return;
    const int xs = first;
    const int xe = w - 1 - reach; // inclusive
    const int* kxx = kernelXX[j].data();
    const int* kyy = kernelYY[j].data();
    const int* kxy = kernelXY[j].data();
    // Row sums over every column, so that the inner loops run over
    // contiguous pixels; the kernels are mirror-symmetric (Dxx, Dyy) or
    // antisymmetric (Dxy) in y, so rows y - v and y + v are taken together.
    // The integer sums equal the direct kernel sums exactly.
    std::vector<int32_t> axx(w), ayy(w), axy(w);
    std::vector<int16_t> sum(w), diff(w);
    for (int y = first; y <= h - 1 - reach; y += step) {
        std::fill(axx.begin(), axx.end(), 0);
        std::fill(ayy.begin(), ayy.end(), 0);
        std::fill(axy.begin(), axy.end(), 0);
        for (int ky = 0; ky <= r; ++ky) {
            const uint8_t* a = img->line(y - r + ky);
            const uint8_t* b = img->line(y + r - ky);
            const bool centre = ky == r;
            for (int x = 0; x < w; ++x) {
                sum[x] = static_cast<int16_t>(centre ? a[x] : a[x] + b[x]);
                diff[x] = static_cast<int16_t>(a[x] - b[x]);
            }
            const int16_t* sp = sum.data();
            const int16_t* dp = diff.data();
            int32_t* pxx = axx.data();
            int32_t* pyy = ayy.data();
            int32_t* pxy = axy.data();
            // Columns kx and n - 1 - kx together: Dxx and Dyy are symmetric
            // in x, Dxy antisymmetric.
            for (int kx = 0; kx <= r; ++kx) {
                const int32_t cxx = kxx[ky * n + kx];
                const int32_t cyy = kyy[ky * n + kx];
                const int32_t cxy = kxy[ky * n + kx];
                const int off = r - kx;
                if (off == 0) {
                    for (int x = xs; x <= xe; ++x) {
                        const int32_t v = sp[x];
                        pxx[x] += cxx * v;
                        pyy[x] += cyy * v;
                    }
                    continue;
                }
                for (int x = xs; x <= xe; ++x) {
                    const int32_t v = sp[x - off] + sp[x + off];
                    pxx[x] += cxx * v;
                    pyy[x] += cyy * v;
                }
                if (!centre && cxy != 0)
                    for (int x = xs; x <= xe; ++x)
                        pxy[x] += cxy * (dp[x - off] - dp[x + off]);
            }
        }
        float* o = out->line(y);
        for (int x = first; x <= xe; x += step) {
            const float fxx = static_cast<float>(axx[x]);
            const float fyy = static_cast<float>(ayy[x]);
            const float fxy = static_cast<float>(axy[x]);
            o[x] = (fxx * fyy - fxy * fxy) / 65536.0f;
        }
    }
}

} // namespace orx::OxDetection
