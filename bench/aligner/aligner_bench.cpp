// The single-row aligners on the shared photographs (../shared/testdata):
//  - the document set elephants_doc tile1-tile3 in document mode: RMS and
//    maximum placement error per neighbour pair against ground_truth.txt
//    (21 x 21 grid over the part of the right tile that lies in the left),
//    for both aligners, with the error floor of a translation-only placement;
//  - the 360-degree ring durlach_ring at half size with its closing copy:
//    overlap, vertical offset and yaw step per pair, the focal length found,
//    the vertical sum round the ring, and the time on one and on all cores.
// Prints its figures; without the shared folder it says so and ends.

#include "core/document/config/pano_config.h"
#include "core/image/bmp_io.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/old_single_row_align.h"
#include "core/registration/single_row/single_row_align.h"
#include "tests/scenes/photo_rows.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Borrowed pointers in the order of v, in the form align takes; v has to outlive them.
std::vector<PanoImage*> raw(const std::vector<std::unique_ptr<PanoImage>>& v)
{
    std::vector<PanoImage*> out;
    for (const auto& p : v)
        out.push_back(p.get());
    return out;
}

// Deep enough a copy to give an aligner images of its own: align leaves its offsets in srState of
// the images it is handed, and the source set is used again for the next run.
std::vector<std::unique_ptr<PanoImage>> copies(const std::vector<std::unique_ptr<PanoImage>>& v)
{
    std::vector<std::unique_ptr<PanoImage>> out;
    for (const auto& p : v)
        out.push_back(std::make_unique<PanoImage>(p.get()));
    return out;
}

std::unique_ptr<GlobalAlign> makeAligner(bool feature)
{
    if (feature)
        return std::make_unique<SingleRowAlign>();
    return std::make_unique<OldSingleRowAlign>();
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Loads the tiles, reduces them to width, runs both aligners and converts their offsets back to
// full-size pixels for the comparison with the truth. A width of 0, or one not below the tile's
// own, keeps the full size. One view size and one scale serve the whole set, so the tiles have to
// be of equal size.
void documentSet(const std::string& data, int width)
{
    const std::vector<std::string> names{"tile1", "tile2", "tile3"};
    std::vector<Homography> truth;
    if (!readGroundTruth(data + "/elephants_doc/ground_truth.txt", names, &truth)) {
        std::printf("elephants_doc: ground truth missing\n");
        return;
    }
    std::vector<std::unique_ptr<PanoImage>> tiles;
    int viewW = 0, viewH = 0;
    for (const auto& n : names) {
        auto full = loadReduced(data + "/elephants_doc/" + n + ".jpg", 0);
        if (!full) {
            std::printf("elephants_doc: %s unreadable\n", n.c_str());
            return;
        }
        // Taken before full is moved from or reduced, because the ground truth is in full-size
        // pixels.
        viewW = full->width;
        viewH = full->height;
        // The height is rounded to the nearest pixel: 1000 x 667 reduced to 800 gives 533.6, hence
        // 534. The unique_ptr takes ownership of the reduced image, and full is released at the
        // end of the pass.
        tiles.push_back(width > 0 && width < full->width
                            ? std::unique_ptr<PanoImage>(full->scale8bit(
                                  width, int(double(full->height) * width / full->width + 0.5), false, nullptr))
                            : std::move(full));
    }
    const double scale = double(tiles[0]->width) / viewW;
    std::printf("elephants_doc tile1-3, document mode, aligned at %d x %d (x%.3f), errors in full-size pixels\n",
                tiles[0]->width, tiles[0]->height, scale);
    for (bool feature : {false, true}) {
        auto run = copies(tiles);
        auto imgs = raw(run);
        _panoconfig pc;
        pc.flatTaskA = pc.flatTaskB = true;
        auto a = makeAligner(feature);
        a->init(false, &pc, false, false, nullptr);
        // The clock starts after the copies and init, so the time covers align alone.
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = a->align(&imgs, false);
        const double ms = msSince(t0);
        std::printf("  %s aligner%s, %.0f ms:\n", feature ? "feature-based" : "comparison-based", ok ? "" : " FAILED",
                    ms);
        // The offsets stored in image k place it against its left neighbour k - 1, so image 0 has
        // none to report. offsetX is the overlap in aligned pixels; at a scale of 0.5 an error of
        // one such pixel counts as two full-size pixels.
        for (size_t k = 1; k < imgs.size(); ++k) {
            const PairError e = placementError(truth[k - 1], truth[k], viewW, viewH, imgs[k - 1]->width,
                                               imgs[k]->srState.offsetX, imgs[k]->srState.offsetY, scale);
            std::printf("    tile%zu-tile%zu: overlap %d, offset %d: RMS %.2f px, max %.2f px\n", k, k + 1,
                        imgs[k]->srState.offsetX, imgs[k]->srState.offsetY, e.rms, e.max);
        }
    }
    // What no whole-pixel translation can beat: the best one of each pair.
    std::printf("  floor of a translation-only placement (best translation per pair):\n");
    for (size_t k = 1; k < tiles.size(); ++k) {
        // Maps the right tile into the coordinates of the left one. Where it sends the centre
        // gives the starting translation for the search.
        const Homography t = multiply(invert(truth[k - 1]), truth[k]);
        double cx = 0, cy = 0;
        apply(t, viewW / 2.0, viewH / 2.0, &cx, &cy);
        PairError best{1e9, 1e9, 0};
        // Tries 81 x 81 translations, up to 40 full-size pixels either way from the centre's
        // displacement. Below a scale of 1 several steps round to the same whole pixel, which
        // costs time but does not change the minimum.
        for (int dy = -40; dy <= 40; ++dy)
            for (int dx = -40; dx <= 40; ++dx) {
                // Turns a displacement into an overlap: with viewW 1000 and cx 1200 the right tile
                // starts at 700, which leaves 300, or 150 at a scale of 0.5. A positive dx
                // therefore widens the overlap.
                const int overlap = int(std::lround((viewW - (cx - viewW / 2.0) + dx) * scale));
                const int off = int(std::lround((cy - viewH / 2.0 + dy) * scale));
                const PairError e =
                    placementError(truth[k - 1], truth[k], viewW, viewH, tiles[k - 1]->width, overlap, off, scale);
                if (e.rms < best.rms)
                    best = e;
            }
        std::printf("    tile%zu-tile%zu: RMS %.2f px, max %.2f px\n", k, k + 1, best.rms, best.max);
    }
}

// Runs both aligners with a fixed and an estimated focal length, each on one core and on all,
// which makes eight runs over the same photographs. An unreadable photograph ends it before the
// temporary folder or the core override exists, so the early return has nothing to undo.
void ring(const std::string& data, int width)
{
    const char* names[] = {"P1060369", "P1060370", "P1060371", "P1060372", "P1060373",
                           "P1060374", "P1060375", "P1060376", "P1060377"};
    std::vector<std::unique_ptr<PanoImage>> photos;
    for (const char* n : names) {
        photos.push_back(loadReduced(data + "/durlach_ring/" + n + ".JPG", width));
        if (!photos.back()) {
            std::printf("durlach_ring: %s unreadable\n", n);
            return;
        }
    }
    // The first photograph again at the end gives a ninth pair that closes the ring. A perfect
    // result would then have a vertical sum of 0 and a yaw sum of 360 degrees.
    photos.push_back(std::make_unique<PanoImage>(photos[0].get()));
    // The focal sweep reloads its pre-warped pair from the temporary files.
    const auto dir = std::filesystem::temp_directory_path() / ("orx_aligner_bench_" + std::to_string(::getpid()));
    // The process id in the name keeps two benches running at once out of each other's files.
    std::filesystem::create_directories(dir);
    std::vector<_TmpImgFile> files;
    for (size_t k = 0; k < photos.size(); ++k) {
        _TmpImgFile f;
        f.path = (dir / ("p" + std::to_string(k) + ".bmp")).string();
        BmpIO::saveAsRGBBMP(photos[k].get(), f.path.c_str(), true);
        // Same order as photos, so index k means the same picture in both lists. The runs share
        // these files and get a pointer to the list, which therefore has to outlive them.
        files.push_back(f);
    }
    std::printf("durlach_ring, 9 photographs + closing copy at %d x %d, 360 degrees\n", photos[0]->width,
                photos[0]->height);
    for (bool feature : {false, true})
        for (bool estimate : {false, true}) {
            for (int cores : {1, 0}) {
                // 1 forces a single thread and 0 lifts the override, so the second run uses the
                // machine's own number of cores.
                FuncThread::overrideNumberOfCores(cores);
                auto run = copies(photos);
                auto imgs = raw(run);
                _panoconfig pc;
                pc.full360 = true;
                // 25 mm equivalent from the EXIF data, or the estimate.
                pc.focalSearchMode = estimate ? 0 : 2;
                pc.userFocalLength = 25.0;
                auto a = makeAligner(feature);
                a->init(true, &pc, false, false, &files);
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = a->align(&imgs, false);
                const double ms = msSince(t0);
                std::printf("  %s aligner, %s, %d thread(s): %s, %.0f ms, focal %.2f mm\n",
                            feature ? "feature-based" : "comparison-based",
                            estimate ? "focal estimated" : "focal fixed at 25 mm", FuncThread::numberOfCores(),
                            ok ? "ok" : "FAILED", ms, pc.focalLength);
                // The single-core run contributes its time and focal length; the pair table
                // follows the run on all cores.
                if (cores == 1)
                    continue;
                // Focal length in pixels, by the ratio of the image diagonal to that of a 36 x 24
                // mm frame (43.27 mm). At 1280 x 960 the diagonal is 1600 pixels, so 25 mm becomes
                // about 924.5. pc.focalLength is read after align, since the estimate is known
                // only then.
                const double fpx = std::hypot(double(photos[0]->width), double(photos[0]->height))
                                   / std::hypot(36.0, 24.0) * pc.focalLength;
                int sumY = 0;
                double yaw = 0;
                std::printf("    pair  overlap  offsetY  yaw step\n");
                for (size_t k = 1; k < imgs.size(); ++k) {
                    // The part of the left image outside the overlap is taken as an arc on a
                    // cylinder of radius fpx. With 1280 pixels, an overlap of 634 and fpx 924.5
                    // the arc is 646 / 924.5 = 0.699 rad, about 40 degrees, a ninth of the ring.
                    const double step = (imgs[k - 1]->width - imgs[k]->srState.offsetX) / fpx * 180.0 / kPi;
                    sumY += imgs[k]->srState.offsetY;
                    yaw += step;
                    std::printf("    %4zu  %7d  %7d  %8.2f\n", k, imgs[k]->srState.offsetX, imgs[k]->srState.offsetY,
                                step);
                }
                std::printf("    vertical sum round the ring %d px, yaw sum %.2f degrees\n", sumY, yaw);
            }
        }
    // Lifts the override for whatever runs next; the files can go because the last aligner has
    // been destroyed by now.
    FuncThread::overrideNumberOfCores(0);
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    ImageCompare::init();
    fc_static_init();
    const std::string data = sharedTestdata();
    if (data.empty()) {
        // Missing data ends with exit code 0, so a machine without the folder does not count as a
        // failure.
        std::printf("no shared test data (../shared/testdata): nothing measured\n");
        return 0;
    }
    // Optional arguments: the width for the document tiles, then the one for the ring. atoi turns
    // text that is not a number into 0, which documentSet takes as full size.
    const int docWidth = argc > 1 ? std::atoi(argv[1]) : 800;
    const int ringWidth = argc > 2 ? std::atoi(argv[2]) : 1280;
    documentSet(data, docWidth);
    ring(data, ringWidth);
    return 0;
}
