// The generated strip (--strip): matching time for every pair of a set of overlapping generated
// photographs (a strip of 640 x 480 views of one textured scene, 40 %
// overlap between neighbours), for 10 to 40 images: descriptor matching
// (kd-tree or LSH over all features, mutual links, ratio test) and the
// matching driver (pair choice, two-pass RANSAC per pair, thinning, sets), on
// one thread and on all cores. With the reference library present, its
// FLANN matcher (k = 2 with the ratio test, every image pair) on the same
// float descriptors.

#include "core/detection/descriptor_matching.h"
#include "core/detection/detection_job.h"
#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "tests/scenes/synthetic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#ifdef ORX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;

constexpr int kW = 640, kH = 480, kStep = 384;

struct ImageSet {
    std::vector<std::vector<Feature*>> lists;
    std::vector<MatchingImage> images;
    ~ImageSet()
    {
        for (auto& l : lists)
            OxDetection::clearFeatures(l);
    }
};

// Features of n views, detected once per path and copied for each run.
void makeViews(int n, bool worb, std::vector<std::vector<Feature*>>& out)
{
    static const test::Scene scene = test::Scene::texture(kW + kStep * 39 + 64, kH + 64, 2027);
    const size_t have = out.size();
    out.resize(std::max<size_t>(have, n));
    for (int i = static_cast<int>(have); i < n; ++i) {
        test::Similarity t;
        t.cx = kW / 2.0 + 32 + kStep * i;
        t.cy = kH / 2.0 + 32;
        t.vx = kW / 2.0;
        t.vy = kH / 2.0;
        t.angle = 0.03 * std::sin(i * 1.7);
        t.scale = 1.0 + 0.04 * std::cos(i * 2.3);
        auto img = scene.render(kW, kH, t);
        _REGISTRATION_CONFIG cfg = GlobalRegConfig;
        if (worb)
            OxDetection::detectWORBFeatures(img.get(), cfg, 1.0f, out[i]);
        else
            OxDetection::detectDHIPFeatures(img.get(), cfg, 1.0, nullptr, out[i]);
    }
}

void copySet(const std::vector<std::vector<Feature*>>& src, int n, ImageSet& set)
{
    set.lists.resize(n);
    for (int i = 0; i < n; ++i) {
        auto copy = src[i];
        OxDetection::copyFeaturesVector(set.lists[i], copy);
    }
    for (int i = 0; i < n; ++i) {
        MatchingImage im;
        im.features = &set.lists[i];
        im.width = kW;
        im.height = kH;
        im.planeDistance = kW / (2 * std::tan(50.0 * M_PI / 360));
        set.images.push_back(im);
    }
}

double ms(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Row {
    double describe = 0, drive = 0;
    size_t features = 0, pairs = 0, setImages = 0;
};

Row runOnce(const std::vector<std::vector<Feature*>>& views, int n, int threads, int reps)
{
    Row best;
    for (int rep = 0; rep < reps; ++rep) {
        ImageSet set;
        copySet(views, n, set);
        Row r;
        for (auto& l : set.lists)
            r.features += l.size();
        FeatureMatch fm(GlobalRegConfig.kdMinChecks, GlobalRegConfig.kdMaxChecks);
        r.describe = ms([&] { fm.matchImageListFeatures(&set.images, nullptr, nullptr, nullptr, threads); });
        ImageMatch m(&set.images, &set.images);
        r.drive = ms([&] { m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, threads); });
        r.pairs = m.getPairsList().size();
        if (const PairSet* s = m.getLargestImgSet())
            r.setImages = m.countImagesInSet(s);
        if (rep == 0 || r.describe + r.drive < best.describe + best.drive)
            best = r;
    }
    return best;
}

#ifdef ORX_BENCH_OPENCV
// Every image pair with FLANN's kd-forest (library defaults), k = 2 and the
// same ratio limit; returns the number of accepted matches.
size_t flannAllPairs(const std::vector<std::vector<Feature*>>& views, int n)
{
    std::vector<cv::Mat> desc(n);
    for (int i = 0; i < n; ++i) {
        desc[i] = cv::Mat(static_cast<int>(views[i].size()), 64, CV_32F);
        for (size_t j = 0; j < views[i].size(); ++j)
            std::copy_n(views[i][j]->vectorDescriptor, 64, desc[i].ptr<float>(static_cast<int>(j)));
    }
    size_t good = 0;
    cv::FlannBasedMatcher matcher;
    for (int a = 0; a + 1 < n; ++a) {
        matcher.clear();
        matcher.add(std::vector<cv::Mat>{desc[a]});
        matcher.train();
        for (int b = a + 1; b < n; ++b) {
            std::vector<std::vector<cv::DMatch>> knn;
            matcher.knnMatch(desc[b], knn, 2);
            for (const auto& m : knn)
                if (m.size() == 2 && m[0].distance < GlobalRegConfig.floatRatioLimit * m[1].distance &&
                    m[0].distance < GlobalRegConfig.kdDistanceLimit)
                    ++good;
        }
    }
    return good;
}
#endif

} // namespace

// Called with the pool running and the level-1 settings in place.
int runStrip()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("Matching of a strip of %d x %d views, 40 %% overlap; fastest of 3 runs (binary path: 1 run); %u cores\n", kW, kH, cores);
    for (bool worb : {false, true}) {
        std::vector<std::vector<Feature*>> views;
        makeViews(40, worb, views);
        std::printf("\n%s descriptors\n", worb ? "WORB binary (LSH)" : "DHIP float (kd-tree)");
        std::printf("%7s %9s | %12s %12s | %12s %12s | %6s %5s\n", "images", "features", "describe 1t", "driver 1t",
                    "describe all", "driver all", "pairs", "set");
        for (int n : {10, 20, 30, 40}) {
            // The binary path runs on the calling thread only and is slow
            // enough that one run tells.
            const int reps = worb ? 1 : 3;
            const Row one = runOnce(views, n, 1, reps);
            const Row all = runOnce(views, n, -1, reps);
            std::printf("%7d %9zu | %9.1f ms %9.1f ms | %9.1f ms %9.1f ms | %6zu %5zu\n", n, one.features,
                        one.describe, one.drive, all.describe, all.drive, all.pairs, all.setImages);
        }
#ifdef ORX_BENCH_OPENCV
        if (!worb)
            for (int n : {10, 20, 40}) {
                size_t good = 0;
                double best = 1e30;
                for (int rep = 0; rep < 3; ++rep)
                    best = std::min(best, ms([&] { good = flannAllPairs(views, n); }));
                std::printf("reference FLANN, every pair of %d images (one thread): %9.1f ms, %zu ratio-test matches\n",
                            n, best, good);
            }
#endif
        for (auto& l : views)
            OxDetection::clearFeatures(l);
    }
    return 0;
}
