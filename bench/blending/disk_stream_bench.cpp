// Line throughput of a disk-streamed image twice the size of its block budget:
// every line written once, then read back in order, so that half of the blocks
// go through the swap file in each pass. Prints MB/s per pass (median of five).

#include "core/blending/disk_stream_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using orx::OxRenderer::DiskStreamImage;
using orx::OxRenderer::DiskStreamImgManager;
using Clock = std::chrono::steady_clock;

enum class Content { Smooth, Noisy };

// Smooth: a gradient with long equal runs (a blend level, a mask); noisy: a
// photograph-like gradient with noise in the low bits (little to compress).
void fillLine(unsigned char* p, int bytes, int y, Content c)
{
    unsigned h = 0x9e3779b9u * static_cast<unsigned>(y + 1);
    for (int i = 0; i < bytes; ++i) {
        if (c == Content::Smooth) {
            p[i] = static_cast<unsigned char>(y / 4 + i / 4096);
        } else {
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            p[i] = static_cast<unsigned char>((i / 64 + y / 8) + (h & 7));
        }
    }
}

struct Result {
    double writeMBs, readMBs;
    int swappedOut, swappedIn;
    bool error;
};

Result run(Content content, bool compressed, int width, int height, int budgetMB)
{
    DiskStreamImgManager::swapCompressed = compressed;
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("orx-bench-" + std::to_string(::getpid()))).string();
    DiskStreamImgManager::global_init(folder);
    DiskStreamImgManager::limitBlocksInMemMB(budgetMB);
    Result r{};
    {
        DiskStreamImage im(width, height, orx::PT_BGRA8, 0, 1);
        const int bytes = width * 4;
        const double mb = double(bytes) * height / 1e6;
        // Line contents are made beforehand so that the timing is the store's.
        std::vector<std::vector<unsigned char>> lines(61, std::vector<unsigned char>(bytes));
        for (int k = 0; k < 61; ++k)
            fillLine(lines[k].data(), bytes, k, content);
        auto t0 = Clock::now();
        for (int y = 0; y < height; ++y) {
            std::memcpy(im.getLine(y, false), lines[y % 61].data(), bytes);
            im.unlockLine(y);
        }
        auto t1 = Clock::now();
        unsigned long sum = 0;
        for (int y = 0; y < height; ++y) {
            const unsigned char* p = im.getLine(y, true);
            for (int i = 0; i < bytes; i += 64)
                sum += p[i];
            im.unlockLine(y);
        }
        auto t2 = Clock::now();
        r.writeMBs = mb / std::chrono::duration<double>(t1 - t0).count();
        r.readMBs = mb / std::chrono::duration<double>(t2 - t1).count();
        r.swappedOut = DiskStreamImgManager::totalSwappedOut;
        r.swappedIn = DiskStreamImgManager::totalSwappedIn;
        r.error = im.getErrorStatus() || sum == 0;
    }
    DiskStreamImgManager::global_exit();
    std::filesystem::remove_all(folder);
    DiskStreamImgManager::swapCompressed = true;
    return r;
}

} // namespace

int main()
{
    // 4000 x 8192 four-byte pixels = 131 MB in 32 blocks; budget 64 MB = 16 blocks.
    const int width = 4000, height = 8192, budgetMB = 64;
    std::printf("disk-stream line throughput: %d x %d x 4 bytes (%.0f MB), budget %d MB\n", width, height,
                width * 4.0 * height / 1e6, budgetMB);
    const struct {
        const char* name;
        Content content;
        bool compressed;
    } cases[] = {
        {"smooth, compressed", Content::Smooth, true},
        {"noisy,  compressed", Content::Noisy, true},
        {"noisy,  raw       ", Content::Noisy, false},
    };
    for (const auto& c : cases) {
        // Median of five runs by write speed: the page cache and other load on
        // the machine make single runs vary.
        std::vector<Result> runs;
        for (int k = 0; k < 5; ++k)
            runs.push_back(run(c.content, c.compressed, width, height, budgetMB));
        std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.writeMBs < b.writeMBs; });
        std::vector<double> reads;
        for (auto& x : runs)
            reads.push_back(x.readMBs);
        std::sort(reads.begin(), reads.end());
        Result r = runs[2];
        r.readMBs = reads[2];
        std::printf("%s: write %8.1f MB/s, read back %8.1f MB/s (blocks out %d, in %d)%s\n", c.name, r.writeMBs,
                    r.readMBs, r.swappedOut, r.swappedIn, r.error ? " ERROR" : "");
    }
    return 0;
}
