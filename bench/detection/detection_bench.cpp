// Milliseconds per image and points found for the DHIP and WORB detectors
// (with their descriptors) on generated 2 and 6 megapixel scenes; with the
// reference library present, its SIFT and ORB on the same images, side by side.
// Every detector runs on one thread: the application parallelises over images.
// Then the ring and rio photographs of ../shared/testdata at the level-1
// detection sizes: the whole set on 1 thread, on 8 and on all cores (one
// image per task, as the multi-row stitch runs it), medians of paired runs.
// --photos-only skips the generated scenes.

#include "bench/matching/photo_set.h"
#include "core/detection/detection_job.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "tests/scenes/synthetic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef ORX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using namespace orx::OxDetection;

// Result of one measurement: the time is the fastest run's, the point count the last run's.
struct Figure {
    double ms = 0;
    size_t points = 0;
};

// Fastest of a few runs (the least disturbed by other load on the machine).
Figure measure(int runs, const std::function<size_t()>& body)
{
    std::vector<double> times;
    size_t points = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        points = body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    // After the ascending sort the front is the minimum. runs must be at least 1, since front()
    // needs an element.
    return {times.front(), points};
}

// reference is the DHIP time in milliseconds; 0 leaves out the ratio. Example: 120 ms against a
// reference of 80 prints 1.50.
void row(const char* name, const Figure& f, double reference)
{
    std::printf("  %-34s %9.1f ms %7zu points", name, f.ms, f.points);
    if (reference > 0)
        std::printf("   %5.2f x the time of DHIP", f.ms / reference);
    std::printf("\n");
}

// Input and output of one threaded pass. The pointers are borrowed and must stay valid until the
// loop has ended.
struct SetRun {
    const std::vector<orx::bench::Photo>* photos;
    bool worb;
    std::vector<std::vector<Feature*>>* out;
};
// detectOne ignores its data pointer and reads this instead, so it has to be filled before each
// loop, and only one such loop may run at a time.
SetRun g_set;

// Loop body for one photograph. Task i writes only to list i, so the threads need no lock,
// provided the outer vector is fully sized beforehand.
void detectOne(int i, void*)
{
    // Each task hands the detector its own copy of the configuration, so tasks share no settings
    // object.
    _REGISTRATION_CONFIG cfg = GlobalRegConfig;
    const orx::bench::Photo& p = (*g_set.photos)[size_t(i)];
    auto& f = (*g_set.out)[size_t(i)];
    // Each detector has its own reduced image and matching shrink factor: luminance with
    // worbShrink, mean with dhipShrink. The two pairs must not be mixed.
    if (g_set.worb)
        detectWORBFeatures(p.luminance.get(), cfg, float(p.worbShrink), f);
    else
        detectDHIPFeatures(p.mean.get(), cfg, p.dhipShrink, nullptr, f);
}

void photoSets(int runs)
{
    struct Set {
        const char* name;
        std::string folder;
    } sets[] = {{"ring", orx::bench::testdataDir() + "/durlach_ring"},
                {"rio", orx::bench::testdataDir() + "/adobe_small/rio"}};
    for (const Set& s : sets) {
        // Loading happens once per set and outside the timing, so file access does not enter the
        // figures.
        const auto photos = orx::bench::loadPhotoSet(s.folder, GlobalRegConfig.dhipImageSize,
                                                     GlobalRegConfig.worbImageSize);
        // Has to come before the heading below, which reads photos[0].
        if (photos.empty()) {
            std::printf("\n%s: no photographs in %s, skipped\n", s.name, s.folder.c_str());
            continue;
        }
        std::printf("\n%s: %zu images %d x %d; DHIP at %d x %d, WORB at %d x %d; medians of %d paired runs "
                    "(min .. max)\n",
                    s.name, photos.size(), photos[0].fullWidth, photos[0].fullHeight, photos[0].mean->width,
                    photos[0].mean->height, photos[0].luminance->width, photos[0].luminance->height, runs);
        for (bool worb : {false, true}) {
            // The -1 entry is the run printed as "all cores".
            const int threads[] = {1, 8, -1};
            std::vector<double> t[3];
            size_t points = 0;
            // Each round runs all three thread counts in turn, so a slow change in machine load
            // affects them alike. Running all repeats of one count together would distort the
            // speed-up.
            for (int r = 0; r < runs; ++r)
                for (int c = 0; c < 3; ++c) {
                    std::vector<std::vector<Feature*>> out(photos.size());
                    // Points the shared job at this run's fresh lists; out lives until the
                    // features have been counted and cleared.
                    g_set = {&photos, worb, &out};
                    const auto t0 = std::chrono::steady_clock::now();
                    orx::multiThreadedLoop(detectOne, nullptr, 0, 0, int(photos.size()), nullptr, 0, 0, 1,
                                           threads[c]);
                    t[c].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                    // Reset per run, so the printed total belongs to one pass over the set and not
                    // to the sum of all repeats. Counting and freeing come after the clock has
                    // been read.
                    points = 0;
                    for (auto& l : out) {
                        points += l.size();
                        clearFeatures(l);
                    }
                }
            double med[3];
            for (int c = 0; c < 3; ++c) {
                std::sort(t[c].begin(), t[c].end());
                // The middle element after sorting: with 3 runs, index 1. An even number of runs
                // would give the upper of the two middle values.
                med[c] = t[c][t[c].size() / 2];
                std::printf("  %s, %-9s %9.1f ms (%.1f .. %.1f) %7zu points\n", worb ? "WORB" : "DHIP",
                            c == 0 ? "1 thread" : c == 1 ? "8 threads" : "all cores", med[c], t[c].front(),
                            t[c].back(), points);
            }
            // Time on one thread over time on eight: 800 ms against 160 ms prints 5.00.
            std::printf("  %s speed-up on 8 threads %.2f x\n", worb ? "WORB" : "DHIP", med[0] / med[1]);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The photograph runs read the global configuration, the generated scenes the local one below.
    // Both are initialised with the same level so that the two parts match.
    InitRegistrationConfig(&GlobalRegConfig, 1);
    _REGISTRATION_CONFIG config;
    InitRegistrationConfig(&config, 1);
    const int runs = 5;
    const bool photosOnly = argc > 1 && !std::strcmp(argv[1], "--photos-only");
    orx::initFuncThreadMultiThreading();
    // This early return needs its own shutdown of the thread pool, as does the normal end of main.
    if (photosOnly) {
        photoSets(3);
        orx::exitFuncThreadMultiThreading();
        return 0;
    }
    struct Size {
        const char* name;
        int w, h;
    } sizes[] = {{"2 megapixels", 1632, 1224}, {"6 megapixels", 3000, 2000}};

    std::printf("Detection on generated scenes (blobs and rotated boxes), level-1 settings, one thread,\n"
                "fastest of %d runs; detector and descriptor together.\n",
                runs);
#ifdef ORX_BENCH_OPENCV
    // Holds the reference library to one thread as well; otherwise its times could not be set
    // against the single-threaded detectors.
    cv::setNumThreads(1);
#endif
    for (const Size& s : sizes) {
        const auto scene = orx::test::Scene::texture(s.w, s.h, 42);
        const auto img = scene.render(s.w, s.h);
        std::printf("\n%s (%d x %d):\n", s.name, s.w, s.h);

        // One list serves all the detector runs of this size. Each body saves the count and then
        // clears the list, so the next run starts empty; the clearing is part of the measured
        // time.
        std::vector<Feature*> f;
        const Figure dhip = measure(runs, [&] {
            detectDHIPFeatures(img.get(), config, 1.0, nullptr, f);
            const size_t n = f.size();
            clearFeatures(f);
            return n;
        });
        const Figure worb = measure(runs, [&] {
            detectWORBFeatures(img.get(), config, 1.0f, f);
            const size_t n = f.size();
            clearFeatures(f);
            return n;
        });
        // DHIP is the baseline, so it gets no ratio; its time is the reference for the full-size
        // rows that follow.
        row("DHIP, full size", dhip, 0);
        row("WORB, full size", worb, dhip.ms);

        // As the alignment runs: reduced to the detection size of the settings first.
        for (int worbPath = 0; worbPath < 2; ++worbPath) {
            const int side = worbPath ? config.worbImageSize : config.dhipImageSize;
            // Scales the longer side down to the detection size; the limit of 1.0 prevents
            // enlarging. Example: side 1500 for a 3000 x 2000 scene gives k = 0.5 and an image of
            // 1500 x 1000.
            const double k = std::min(1.0, static_cast<double>(side) / std::max(s.w, s.h));
            // Reduced before measure is called, so the resize is not in the time. The detectors
            // receive the same k that made the image.
            std::unique_ptr<byteImage> small(img->resize(static_cast<int>(s.w * k), static_cast<int>(s.h * k)));
            const Figure fig = measure(runs, [&] {
                if (worbPath)
                    detectWORBFeatures(small.get(), config, static_cast<float>(k), f);
                else
                    detectDHIPFeatures(small.get(), config, k, nullptr, f);
                const size_t n = f.size();
                clearFeatures(f);
                return n;
            });
            const std::string name = std::string(worbPath ? "WORB" : "DHIP") + " at detection size " + std::to_string(small->width) + " x " + std::to_string(small->height);
            row(name.c_str(), fig, 0);
        }

#ifdef ORX_BENCH_OPENCV
        // The matrix only wraps the existing pixels, without a copy, so img must outlive it. No
        // row step is given, which means the rows must lie directly one after another.
        const cv::Mat mat(img->height, img->width, CV_8UC1, img->pixels);
        auto sift = cv::SIFT::create();
        // ORB gets the point limit from the settings, while SIFT runs with its defaults, so their
        // point counts are not bounded alike.
        auto orb = cv::ORB::create(config.maxFeatures);
        const Figure fs = measure(runs, [&] {
            std::vector<cv::KeyPoint> kp;
            cv::Mat d;
            sift->detectAndCompute(mat, cv::noArray(), kp, d);
            return kp.size();
        });
        const Figure fo = measure(runs, [&] {
            std::vector<cv::KeyPoint> kp;
            cv::Mat d;
            orb->detectAndCompute(mat, cv::noArray(), kp, d);
            return kp.size();
        });
        row("reference SIFT, full size", fs, dhip.ms);
        row("reference ORB (2560), full size", fo, dhip.ms);
        // The ratios put this program's detector over the reference: below 1 in time means faster.
        // The minimum of 1 in the divisor avoids dividing by zero when the reference finds no
        // points.
        std::printf("  ratios: DHIP / SIFT time %.2f, points %.2f; WORB / ORB time %.2f, points %.2f\n",
                    dhip.ms / fs.ms, static_cast<double>(dhip.points) / std::max<size_t>(fs.points, 1),
                    worb.ms / fo.ms, static_cast<double>(worb.points) / std::max<size_t>(fo.points, 1));
#else
        std::printf("  (reference library not found: no SIFT and ORB comparison)\n");
#endif
    }
    photoSets(3);
    orx::exitFuncThreadMultiThreading();
    return 0;
}
