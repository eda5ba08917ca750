// Single-row alignment of ten generated 1000 x 700 views (24 mm on a 36 x 24
// mm sensor, 45 % overlap, small vertical offsets): the comparison-based
// aligner with a fixed focal length and with its focal estimate, then the
// tile fine-tuning and warp of the nine overlaps. Prints milliseconds per
// image (per overlap for the last figures) on one and on all cores.

#include "core/image/bmp_io.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/old_single_row_align.h"
#include "core/registration/single_row/overlap.h"
#include "tests/scenes/sr_scene.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using namespace orx;
using namespace orx::test;

namespace {

// The list of vertical offsets in main holds one entry per view, so it has to change together with
// this count.
constexpr int kViews = 10;

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Gives each alignment its own images, so that no run starts from the state an earlier one left in
// them.
std::vector<std::unique_ptr<PanoImage>> copies(const std::vector<std::unique_ptr<PanoImage>>& src)
{
    std::vector<std::unique_ptr<PanoImage>> out;
    for (const auto& p : src)
        out.push_back(std::make_unique<PanoImage>(p.get()));
    return out;
}

// The pointers are borrowed: the vector of owners must stay alive and unchanged while they are in
// use.
std::vector<PanoImage*> raw(const std::vector<std::unique_ptr<PanoImage>>& v)
{
    std::vector<PanoImage*> out;
    for (const auto& p : v)
        out.push_back(p.get());
    return out;
}

} // namespace

int main()
{
    ImageCompare::init();
    fc_static_init();
    const SRScene scene = makeRow(kViews, 1000, 700, 24.0, 470, {0, 8, -5, 12, 3, -9, 0, 6, -2, 10});
    const auto views = scene.renderAll();

    const auto dir = std::filesystem::temp_directory_path() / ("orx_sr_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Entry k names the bitmap of view k; the aligner gets this list beside the images, so both
    // must keep the same order.
    std::vector<_TmpImgFile> files;
    for (int k = 0; k < kViews; ++k) {
        _TmpImgFile f;
        f.path = (dir / ("v" + std::to_string(k) + ".bmp")).string();
        BmpIO::saveAsRGBBMP(views[size_t(k)].get(), f.path.c_str(), true);
        files.push_back(f);
    }

    std::printf("single-row alignment, %d views of 1000 x 700\n", kViews);
    // 0 lifts the override and brings back the machine's own core count, so the first pass runs on
    // one thread and the second on all. The count is read back for the printout.
    for (int cores : {1, 0}) {
        FuncThread::overrideNumberOfCores(cores);
        const int threads = FuncThread::numberOfCores();

        auto fixed = copies(views);
        auto imgs = raw(fixed);
        _panoconfig pc;
        // Mode 2 with a user focal length of 24 mm matches the lens the scene was rendered with,
        // so this run has no focal length to find.
        pc.focalSearchMode = 2;
        pc.userFocalLength = 24.0;
        OldSingleRowAlign a;
        a.init(true, &pc, false, false, &files);
        auto t0 = std::chrono::steady_clock::now();
        const bool ok = a.align(&imgs, false);
        const double fixedMs = msSince(t0);

        auto estimated = copies(views);
        auto imgs2 = raw(estimated);
        // Left at its defaults, so the aligner estimates the focal length. The result is read back
        // from pc2.focalLength for the printout and can be held against the true 24 mm.
        _panoconfig pc2;
        OldSingleRowAlign b;
        b.init(true, &pc2, false, false, &files);
        t0 = std::chrono::steady_clock::now();
        const bool ok2 = b.align(&imgs2, false);
        const double estimateMs = msSince(t0);

        double tuneMs = 0, warpMs = 0;
        // Neighbouring pairs only, k = 0 to 8 for ten views. They use the images aligned with the
        // fixed focal length, which the vector fixed still owns.
        for (int k = 0; k + 1 < kViews; ++k) {
            Overlap o(imgs[size_t(k)], imgs[size_t(k) + 1], false, k, kViews - 1);
            // The clock starts after the Overlap is built and again before the warp, so neither
            // figure includes the construction. The warp follows the fine-tuning on the same
            // object and is timed in that state.
            t0 = std::chrono::steady_clock::now();
            o.FineTune(false);
            tuneMs += msSince(t0);
            t0 = std::chrono::steady_clock::now();
            o.Warp(false);
            warpMs += msSince(t0);
        }
        // A failed alignment is marked in the line but does not stop the run; its time is printed
        // all the same.
        std::printf("  %d thread(s): align (fixed focal) %7.1f ms/image%s, with focal estimate %7.1f ms/image "
                    "(estimate %.2f mm)%s\n",
                    threads, fixedMs / kViews, ok ? "" : " FAILED", estimateMs / kViews, pc2.focalLength,
                    ok2 ? "" : " FAILED");
        std::printf("               fine-tune %6.1f ms/overlap, warp %6.1f ms/overlap\n", tuneMs / (kViews - 1),
                    warpMs / (kViews - 1));
    }
    // The override is process-wide, so it is lifted again at the end.
    FuncThread::overrideNumberOfCores(0);
    std::filesystem::remove_all(dir);
    return 0;
}
