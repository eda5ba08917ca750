// Disk multi-band blender: six generated 2-MP photographs (textured, one tone
// each) blended into a 10-MP panorama with placed seams, with and without
// seam optimisation, on one core and on all cores. Prints the time of each
// stage (from the blender's progress milestones), the peak of the disk store's
// block memory and the process's peak resident memory.

#include "core/blending/blenders/disk_blending.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orx;
using OxRenderer::DiskStreamImgManager;
using Clock = std::chrono::steady_clock;

struct Mark {
    int percent;
    double at;
};
std::vector<Mark> g_marks;
Clock::time_point g_start;
long long g_peakStore = 0;

void progress(int done, int total)
{
    g_peakStore = std::max(g_peakStore, DiskStreamImgManager::totalMemoryUsed);
    if (total == 100 && (g_marks.empty() || g_marks.back().percent != done))
        g_marks.push_back({done, std::chrono::duration<double>(Clock::now() - g_start).count()});
}

double timeAt(int percent)
{
    for (const Mark& m : g_marks)
        if (m.percent >= percent)
            return m.at;
    return g_marks.empty() ? 0 : g_marks.back().at;
}

long peakMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::unique_ptr<PanoImage> photo(double yaw, int w, int h, int tone)
{
    auto p = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    p->orientation.yaw = yaw;
    p->orientation.hfov = 70;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* q = p->rows[y] + 4 * x;
            q[0] = uint8_t(40 + tone * 25 + ((x >> 4) + (y >> 4)) % 8);
            q[1] = uint8_t(100 + ((x * 3 + y) & 31));
            q[2] = uint8_t(200 - tone * 20);
            q[3] = 0;
        }
    return p;
}

// FNV-1a over the result's colour and transparency rows, so that a change of
// the pixels shows between runs.
unsigned long long checksum(OxRenderer::_disk_pyramid_level& l)
{
    unsigned long long h = 1469598103934665603ull;
    for (OxRenderer::DiskStreamImage* im : {l.colour, l.alpha}) {
        if (!im)
            continue;
        const size_t bytes = size_t(im->width) * size_t(im->bytesPerPixel);
        for (int y = 0; y < im->height; ++y) {
            const unsigned char* row = im->getLine(y, true);
            for (size_t i = 0; i < bytes; ++i)
                h = (h ^ row[i]) * 1099511628211ull;
            im->unlockLine(y);
        }
    }
    return h;
}

void run(bool optimise, int cores)
{
    FuncThread::overrideNumberOfCores(cores);
    std::vector<std::unique_ptr<PanoImage>> own;
    std::vector<PanoImage*> images;
    for (int i = 0; i < 6; ++i) {
        own.push_back(photo(30.0 + 50.0 * i, 1732, 1155, i)); // 2.0 MP
        images.push_back(own.back().get());
    }
    const _map_section section{0, 330, -25, 25};
    const int W = 8124, H = 1231; // 10.0 MP, the same angle per pixel on both axes
    OxRenderer::DiskBlending b(images, nullptr, section, 4, W, H, optimise, 0, "");
    OxRenderer::_disk_pyramid_level result;
    g_marks.clear();
    g_peakStore = 0;
    g_start = Clock::now();
    const bool ok = b.renderMultiRow(true, &result, IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, progress, nullptr);
    const double total = std::chrono::duration<double>(Clock::now() - g_start).count();
    std::printf("%-14s cores %d  %s  first projection %.2f s, first Laplacian %.2f s, batches %.2f s, "
                "collapse %.2f s, total %.2f s = %.1f MP/s (disk need %lld MB, store peak %lld MB, "
                "resident peak %ld MB, result %016llx)\n",
                optimise ? "optimised" : "nearest", cores, ok ? "ok" : "FAILED", timeAt(2), timeAt(5) - timeAt(2),
                timeAt(98) - timeAt(5), total - timeAt(98), total, W * double(H) / 1e6 / total,
                b.memoryNeeded() >> 20, g_peakStore >> 20, peakMB(), checksum(result));
    delete result.colour;
    delete result.alpha;
}

} // namespace

// Optional arguments: a core count and "nearest" or "optimised", to run one
// configuration (for profiling); without them every configuration runs.
int main(int argc, char** argv)
{
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("orx_bench_diskblend_" + std::to_string(getpid()))).string();
    DiskStreamImgManager::global_init(dir);
    // The blender sizes the store from the installed memory: 683 MiB
    // installed gives a budget of three quarters of it, 131 blocks.
    DiskStreamImgManager::installedMemory = [] { return 683ull << 20; };
    DiskStreamImgManager::updateAllowedMemoryBlocks(0);
    std::printf("Disk multi-band blend: 6 photographs of 2.0 MP into 8124 x 1231 (10.0 MP), store budget %d blocks "
                "(%.0f MB)\n",
                DiskStreamImgManager::allowedBlocksInMemory,
                DiskStreamImgManager::allowedBlocksInMemory * double(OxRenderer::DiskStreamImage::kBlockBytes) / 1e6);
    const int all = std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
    const int onlyCores = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::string onlyMode = argc > 2 ? argv[2] : "";
    std::vector<int> coreCounts{1, std::min(all, 8)};
    if (onlyCores > 0)
        coreCounts = {onlyCores};
    for (bool optimise : {false, true})
        for (int cores : coreCounts)
            if (onlyMode.empty() || onlyMode == (optimise ? "optimised" : "nearest"))
                run(optimise, cores);
    FuncThread::overrideNumberOfCores(0);
    DiskStreamImgManager::global_exit();
    std::filesystem::remove_all(dir);
    return 0;
}
