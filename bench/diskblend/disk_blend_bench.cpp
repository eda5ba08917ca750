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
#include <cstring>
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

// Copy bandwidth of the pool on `cores` threads: each thread copies its own
// 16 MB buffer (beyond the caches) a few times; the best of three rounds.
struct CopyJob {
    std::vector<std::vector<unsigned char>>* src;
    std::vector<std::vector<unsigned char>>* dst;
    int repeats;
};

void copyBody(int i, void* data)
{
    auto* job = static_cast<CopyJob*>(data);
    auto& s = (*job->src)[size_t(i)];
    auto& d = (*job->dst)[size_t(i)];
    for (int r = 0; r < job->repeats; ++r) {
        std::memcpy(d.data(), s.data(), s.size());
        s[size_t(r) % s.size()] ^= d[size_t(r * 7) % d.size()];
    }
}

double memcpyBytesPerSecond(int cores)
{
    FuncThread::overrideNumberOfCores(cores);
    const size_t bytes = 16u << 20;
    std::vector<std::vector<unsigned char>> src(size_t(cores), std::vector<unsigned char>(bytes, 1)),
        dst(size_t(cores), std::vector<unsigned char>(bytes, 2));
    CopyJob job{&src, &dst, 8};
    double best = 0.0;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        multiThreadedLoop(copyBody, &job, 0, 0, cores, nullptr, 0, 0, 0, cores);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::max(best, double(bytes) * job.repeats * cores / s);
    }
    return best;
}

double loadAverage()
{
    double l[1] = {0.0};
    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

// MP/s of one configuration.
double run(bool optimise, int cores)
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
    return W * double(H) / 1e6 / total;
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
    std::vector<std::vector<double>> mps(2);
    for (bool optimise : {false, true})
        for (int cores : coreCounts)
            if (onlyMode.empty() || onlyMode == (optimise ? "optimised" : "nearest"))
                mps[optimise ? 1 : 0].push_back(run(optimise, cores));
    // The floor, measured after the blends so that their resident peaks stay
    // their own: a copy of 8-byte pixels on the same thread counts in the
    // same run (the blend reads and writes every result pixel many times).
    std::vector<double> floorMPs;
    for (int cores : coreCounts) {
        const double b = memcpyBytesPerSecond(cores);
        floorMPs.push_back(b / 8.0 / 1e6);
        std::printf("memcpy floor   cores %d  %.1f GB/s = %.0f MP/s of 8-byte pixels (load %.2f)\n", cores, b / 1e9,
                    b / 8.0 / 1e6, loadAverage());
    }
    for (int optimise = 0; optimise < 2; ++optimise) {
        const std::vector<double>& m = mps[size_t(optimise)];
        const char* name = optimise ? "optimised" : "nearest";
        for (size_t i = 0; i < m.size(); ++i)
            std::printf("%-14s cores %d  %.1f MP/s = %.2f %% of the memcpy floor\n", name, coreCounts[i], m[i],
                        100.0 * m[i] / floorMPs[i]);
        if (m.size() == 2)
            std::printf("%-14s %d cores / 1 core: x%.2f\n", name, coreCounts[1], m[1] / m[0]);
    }
    FuncThread::overrideNumberOfCores(0);
    DiskStreamImgManager::global_exit();
    std::filesystem::remove_all(dir);
    return 0;
}
