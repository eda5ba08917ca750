// Resampling a 24-megapixel source image (6000 x 4000) down to a 2-megapixel
// working copy (1732 x 1155) with the area-averaging scaler, on one thread and
// on every core of the worker pool, 8 and 16 bits per channel. Prints the
// best of several runs and checks that both runs give the same pixels.

#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace orx;

void paint(PanoImage& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint32_t v = uint32_t((x * 7 + y * 3) & 255) | uint32_t((x ^ y) & 255) << 8 |
                               uint32_t((x / 23 + y / 17) & 255) << 16;
            if (img.bytesPerPixel == 4) {
                std::memcpy(img.rows[y] + 4 * x, &v, 4);
            } else {
                const uint64_t w = uint64_t(v & 255) << 8 | uint64_t((v >> 8) & 255) << 24 |
                                   uint64_t((v >> 16) & 255) << 40;
                std::memcpy(img.rows[y] + 8 * x, &w, 8);
            }
        }
}

void noProgress(int, int) {}

double runMs(PanoImage& src, PanoImage& dst, bool serial, int repeats)
{
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // The progress form always runs on the calling thread.
        BaseImage::getScaledImage(&src, &dst, 4, src.bytesPerPixel / 4, 1, serial,
                                  serial ? noProgress : nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

bool same(const PanoImage& a, const PanoImage& b)
{
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.rows[y], b.rows[y], size_t(a.width) * a.bytesPerPixel) != 0)
            return false;
    return true;
}

} // namespace

int main()
{
    const int sw = 6000, sh = 4000, dw = 1732, dh = 1155;
    initFuncThreadMultiThreading();
    std::printf("scale %dx%d -> %dx%d, linear type, %d cores (pool uses at most 8)\n", sw, sh, dw, dh,
                FuncThread::numberOfCores());
    for (tPixelType type : {PT_BGRA8, PT_BGRA16}) {
        PanoImage src(sw, sh, type);
        paint(src);
        PanoImage one(dw, dh, type), all(dw, dh, type);
        runMs(src, one, true, 1); // touch the target pages once
        const double t1 = runMs(src, one, true, 3);
        const double tn = runMs(src, all, false, 5);
        const double mp = sw * double(sh) / 1e6;
        std::printf("%2d-bit  one thread %8.1f ms (%6.1f MP/s)   all cores %8.1f ms (%6.1f MP/s)   x%.1f   %s\n",
                    type == PT_BGRA8 ? 8 : 16, t1, mp / t1 * 1e3, tn, mp / tn * 1e3, t1 / tn,
                    same(one, all) ? "identical" : "DIFFERENT");
    }
    exitFuncThreadMultiThreading();
    return 0;
}
