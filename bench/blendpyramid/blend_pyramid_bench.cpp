// Throughput of the disk blend pyramid (Laplacian build and collapse of a
// large disk-streamed level under a block budget of 128 MB, one core and all
// cores, peak resident memory) and of the image projection driver (list and
// paged batch form of eight synthetic photographs into an equirectangular
// target). Prints megapixels per second.

#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_blend_pyramid.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/thread_pool.h"
#include "core/projection/images/renderer.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orx;
using OxRenderer::DiskBlendPyramid;
using OxRenderer::DiskStreamImgManager;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a)
{
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Highest store use in bytes seen by sampleStore, over both pyramid runs since nothing resets it.
// It is sampled at progress calls, so a short peak between two of them can be missed.
long long g_peakStore = 0;

// Called from the calling thread between the parallel steps.
void sampleStore(int, int)
{
    g_peakStore = std::max(g_peakStore, DiskStreamImgManager::totalMemoryUsed);
}

long peakMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes. It is the maximum over the life of the process and does
    // not fall when memory is freed.
    return u.ru_maxrss / 1024;
}

// Fills level 0 with a synthetic pattern, then times building the levels and summing them up
// again. The levels have to be calculated before the allocation, and the collapse works on what
// the build left behind.
void pyramid(int w, int h, int cores)
{
    FuncThread::overrideNumberOfCores(cores);
    DiskBlendPyramid p(w, h, true, 4, {0, 360, -90, 90});
    p.calcLevels();
    p.progress = sampleStore;
    OxRenderer::tPyramid l;
    p.allocPyramid(&l, 0, false);
    for (int y = 0; y < h; ++y) {
        OxRenderer::detail::RowLock c(l[0].colour, y, false), a(l[0].alpha, y, false);
        auto* px = reinterpret_cast<int16_t*>(c.data());
        for (int x = 0; x < w; ++x) {
            // The masks keep the values within the non-negative int16 range: x = 5000, y = 0 gives
            // 35000, which becomes 2232, where the bare cast would turn negative.
            px[3 * x] = int16_t((x * 7 + y * 3) & 0x7FFF);
            px[3 * x + 1] = int16_t((x ^ y) & 0x3FFF);
            px[3 * x + 2] = int16_t(((x * y) >> 4) & 0x7FFF);
        }
        std::memset(a.data(), 0, size_t(w));
    }
    _trect r{0, 0, w, h};
    const double mp = double(w) * h / 1e6;
    // Started after the fill, so writing the pattern is not part of the build time. Both rates are
    // relative to the pixels of level 0, not to the sum over the levels.
    auto t0 = Clock::now();
    p.buildGaussLaplace(&l, 0, &r, nullptr, 0, 0);
    const double build = seconds(t0);
    t0 = Clock::now();
    p.sumUpPyramid(&l, 0, false);
    const double collapse = seconds(t0);
    p.freePyramid(&l);
    std::printf("pyramid %dx%d (%.0f MP, %d levels), %2d cores: build %.1f MP/s, collapse %.1f MP/s%s\n", w, h, mp,
                p.levelCount, cores, mp / build, mp / collapse, p.hasError() ? " (disk error)" : "");
    FuncThread::overrideNumberOfCores(0);
}

std::vector<std::unique_ptr<PanoImage>> photos()
{
    std::vector<std::unique_ptr<PanoImage>> out;
    for (int i = 0; i < 8; ++i) {
        auto img = std::make_unique<PanoImage>(2000, 1500, PT_BGRA8);
        // Eight views 45 degrees apart and 60 degrees wide close the circle, with 15 degrees
        // shared between neighbours.
        img->orientation.yaw = i * 45.0;
        img->orientation.hfov = 60;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                unsigned char* p = img->rows[y] + 4 * x;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(i * 30);
                // Alpha 0 is opaque in a PanoImage; 0xFF would mark the pixel transparent.
                p[3] = 0;
            }
        out.push_back(std::move(img));
    }
    return out;
}

struct MemTarget {
    int w;
    std::vector<uint32_t> px;
    // Row callback for RenderTarget: s is the MemTarget handed over as an untyped pointer. The
    // result points into px, so the vector must not be resized while rendering. Widening y first
    // keeps the offset from overflowing int.
    static unsigned char* line(void* s, int y)
    {
        auto* t = static_cast<MemTarget*>(s);
        return reinterpret_cast<unsigned char*>(t->px.data() + size_t(y) * t->w);
    }
};

void driver(int w, int h, bool batch)
{
    // Keeps the photographs alive; list and entries merely borrow them. Both are filled whichever
    // form runs, before the clock starts.
    auto own = photos();
    std::vector<PanoImage*> list;
    std::vector<_ImgNFile> entries;
    for (auto& p : own) {
        list.push_back(p.get());
        _ImgNFile e;
        e.image = p.get();
        entries.push_back(e);
    }
    // Filling the buffer also touches its memory, which keeps first-access page faults out of the
    // measured time.
    MemTarget t{w, std::vector<uint32_t>(size_t(w) * h, 0xFFFFFFFFu)};
    RenderTarget rt(0, &t, nullptr, &MemTarget::line, nullptr, false);
    const _map_section s{0, 360, -90, 90};
    const auto t0 = Clock::now();
    // The type of the first argument selects the overload: entries for the batch form, plain
    // pointers for the list form.
    if (batch)
        Renderer::projectImages(entries, rt, w, h, nullptr, &s, 4, IM_BILINEAR, nullptr, nullptr, nullptr, false,
                                nullptr);
    else
        Renderer::projectImages(list, rt, w, h, nullptr, &s, 4, IM_BILINEAR, nullptr, nullptr, nullptr, false, false,
                                0, 0);
    const double sec = seconds(t0);
    std::printf("driver %s form, 8 photos of 3 MP into %dx%d, bilinear: %.1f target MP/s\n",
                batch ? "batch" : "list ", w, h, double(w) * h / 1e6 / sec);
}

} // namespace

int main()
{
    initFuncThreadMultiThreading();
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("orx-bench-pyr-" + std::to_string(::getpid()))).string();
    DiskStreamImgManager::global_init(folder);
    DiskStreamImgManager::limitBlocksInMemMB(128);
    pyramid(8000, 4000, 1);
    pyramid(8000, 4000, FuncThread::numberOfCores());
    // Seven bytes a pixel are three int16 colours and one alpha byte, and 4/3 is the sum 1 + 1/4 +
    // 1/16 and so on over the levels. That makes about 299 MB, more than twice the budget. Printed
    // before the driver runs, so their photographs do not enter the peak.
    std::printf("levels hold %.0f MB; store blocks in memory at most %.0f MB (budget 128 MB); "
                "peak resident set %ld MB\n",
                8000.0 * 4000 * 7 * 4 / 3 / 1e6, g_peakStore / 1e6, peakMB());
    driver(8000, 4000, false);
    driver(8000, 4000, true);
    // The store is shut down before its folder is deleted; the pyramids were local to pyramid()
    // and are gone by then.
    DiskStreamImgManager::global_exit();
    std::filesystem::remove_all(folder);
    exitFuncThreadMultiThreading();
    return 0;
}
