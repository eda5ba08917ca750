// Seam placement with optimisation over a large overlap: the nearest-feature
// seam plus the seam optimiser (contours, energy image, A* paths, redraw) at
// the mask level of two generated images that overlap over half their width
// and differ in scattered blocks. Prints wall time per size, the time of the
// plain seam for comparison, and the process's peak resident memory.
//
// Usage: bench_seams [width height] (default: three sizes up to 6000 x 3000).

#include "core/blending/nft.h"
#include "core/image/thread_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::DiskStreamImage;
using orx::OxRenderer::DiskStreamImgManager;
using orx::OxRenderer::NFT;
using Clock = std::chrono::steady_clock;

// Owns the two images whose raw pointers rec carries, so a Level has to outlive any call that is
// given its rec.
struct Level {
    std::unique_ptr<DiskStreamImage> colour, alpha;
    _disk_pyramid_level rec;
};

// Base brightness of both images, from 40 to 129: at (10, 0) it is 40 + 70 % 90 = 110.
int texture(int x, int y)
{
    return 40 + ((x * 7 + y * 13) % 90);
}

// Differing blocks of 40 x 40 every 150 pixels (offset per row of blocks).
bool differs(int x, int y)
{
    // Each band of 150 rows shifts the blocks 60 pixels to the left. In rows 0 to 39 the first
    // block covers x = 0 to 39; in rows 150 to 189 it covers x = 90 to 129, where (x + 60) % 150
    // falls below 40.
    return (x + (y / 150) * 60) % 150 < 40 && y % 150 < 40;
}

std::unique_ptr<Level> level(int w, int h, bool other)
{
    auto l = std::make_unique<Level>();
    l->colour = std::make_unique<DiskStreamImage>(w, h, orx::PT_BGR16B, 0x7FFFull, 2u);
    l->alpha = std::make_unique<DiskStreamImage>(w, h, orx::PT_MASK8, 0ull, 1u);
    for (int y = 0; y < h; ++y) {
        auto* c = reinterpret_cast<uint16_t*>(l->colour->getLine(y, false));
        for (int x = 0; x < w; ++x) {
            // The brightest value is 129 + 80 = 209, and 209 * 128 = 26752 stays below the 0x7FFF
            // used for this image, so a differing block is not clipped.
            const int v = texture(x, y) + (other && differs(x, y) ? 80 : 0);
            c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = uint16_t(v * 128);
        }
        l->colour->unlockLine(y);
    }
    l->rec = {l->colour.get(), l->alpha.get(), w, h};
    return l;
}

// A uniform level with no texture and no differing blocks. It serves as the coarse level of both
// images, so their differences show only at full size.
std::unique_ptr<Level> flat(int w, int h)
{
    auto l = std::make_unique<Level>();
    l->colour = std::make_unique<DiskStreamImage>(w, h, orx::PT_BGR16B, 60ull * 128, 2u);
    l->alpha = std::make_unique<DiskStreamImage>(w, h, orx::PT_MASK8, 0ull, 1u);
    l->rec = {l->colour.get(), l->alpha.get(), w, h};
    return l;
}

// Columns from up to but not including to become 0, which marks them as covered; the rest keep
// 255.
std::unique_ptr<DiskStreamImage> alpha(int w, int h, int from, int to)
{
    auto a = std::make_unique<DiskStreamImage>(w, h, orx::PT_MASK8, 255ull, 1u);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = a->getLine(y, false);
        std::memset(p + from, 0, size_t(to - from));
        a->unlockLine(y);
    }
    return a;
}

double seamSeconds(int w, int h, bool optimize, bool pairwise)
{
    // At w = 1500 the mosaic covers columns 0 to 1124 and the image 375 to 1499, which leaves 750
    // shared columns, half the width.
    auto mosaicAlpha = alpha(w, h, 0, w * 3 / 4), imageAlpha = alpha(w, h, w / 4, w);
    std::unique_ptr<Level> m, n, mc, nc;
    // Without optimisation the four levels stay null and the transform gets null pointers for
    // them.
    if (optimize) {
        m = level(w, h, false);
        n = level(w, h, true);
        mc = flat(std::max(1, w / 4), std::max(1, h / 4));
        nc = flat(std::max(1, w / 4), std::max(1, h / 4));
    }
    DiskStreamImage labels(w, h, orx::PT_MASK8, 0ull, 1u);
    NFT nft(w, h, optimize, nullptr);
    orx::_trect rect;
    nft.createImageMasks(mosaicAlpha.get(), imageAlpha.get(), &labels, &rect);
    // Replaces whatever rectangle createImageMasks left, so that the transform covers the full
    // mask in each mode and the times compare.
    rect = {0, 0, w, h};
    // Generating the images and the label mask is over by now, so only the transform is timed.
    const auto t0 = Clock::now();
    nft.nearestFeatureTransform(&labels, &rect, false, m ? &m->rec : nullptr, n ? &n->rec : nullptr,
                                mc ? &mc->rec : nullptr, nc ? &nc->rec : nullptr, 4, 0, pairwise);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double peakMB()
{
    // ru_maxrss is in kilobytes on Linux. It is a high-water mark for the whole process and never
    // falls, so a row also reflects the sizes and modes run before it.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<int, int>> sizes = {{1500, 750}, {3000, 1500}, {6000, 3000}};
    // atoi gives 0 for text that is no number, which the minimum of 8 below then turns down.
    if (argc == 3)
        sizes = {{std::atoi(argv[1]), std::atoi(argv[2])}};
    // The process id keeps the stores of two benchmarks running at once apart.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("orx-bench-seams-" + std::to_string(::getpid()))).string();
    DiskStreamImgManager::global_init(folder);
    orx::initFuncThreadMultiThreading();
    std::printf("%-12s %12s %14s %14s %12s\n", "mask", "plain s", "optimised s", "pairwise s", "peak MB");
    for (auto [w, h] : sizes) {
        if (w < 8 || h < 8) {
            std::fprintf(stderr, "size too small: %d x %d\n", w, h);
            return 1;
        }
        const double plain = seamSeconds(w, h, false, false);
        const double opt = seamSeconds(w, h, true, false);
        const double pair = seamSeconds(w, h, true, true);
        std::printf("%5d x %-5d %12.3f %14.3f %14.3f %12.1f\n", w, h, plain, opt, pair, peakMB());
    }
    orx::exitFuncThreadMultiThreading();
    // The image store is shut down before its folder is deleted.
    DiskStreamImgManager::global_exit();
    std::filesystem::remove_all(folder);
    return 0;
}
