#include "core/detection/dhip_pyramid.h"

#include <algorithm>
#include <cmath>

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
                computeResponses(img, j, octaves[k].responses[j]);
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

void DHIPPyramid::computeResponses(const byteImage* img, int j, floatImage* out) const
{
    out->fill(0.0f);
    const int n = kKernelSize[j];
    const int r = n / 2;
    const int w = img->width;
    const int h = img->height;
    const int* kxx = kernelXX[j].data();
    const int* kyy = kernelYY[j].data();
    const int* kxy = kernelXY[j].data();
    // Grid positions (multiples of step) whose kernel lies wholly inside.
    const int first = (r + step - 1) / step * step;
    for (int y = first; y <= h - 1 - r; y += step) {
        float* o = out->line(y);
        for (int x = first; x <= w - 1 - r; x += step) {
            int sxx = 0, syy = 0, sxy = 0;
            for (int ky = 0; ky < n; ++ky) {
                const uint8_t* p = img->line(y - r + ky) + (x - r);
                const int* rxx = kxx + ky * n;
                const int* ryy = kyy + ky * n;
                const int* rxy = kxy + ky * n;
                for (int kx = 0; kx < n; ++kx) {
                    const int v = p[kx];
                    sxx += rxx[kx] * v;
                    syy += ryy[kx] * v;
                    sxy += rxy[kx] * v;
                }
            }
            const float fxx = static_cast<float>(sxx);
            const float fyy = static_cast<float>(syy);
            const float fxy = static_cast<float>(sxy);
            o[x] = (fxx * fyy - fxy * fxy) / 65536.0f;
        }
    }
}

} // namespace orx::OxDetection
