// Milliseconds per image and points found for the DHIP and WORB detectors
// (with their descriptors) on generated 2 and 6 megapixel scenes; with the
// reference library present, its SIFT and ORB on the same images, side by side.
// Every detector runs on one thread: the application parallelises over images.

#include "core/detection/detection_job.h"
#include "core/detection/registration_config.h"
#include "tests/scenes/synthetic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifdef ORX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using namespace orx::OxDetection;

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
    return {times.front(), points};
}

void row(const char* name, const Figure& f, double reference)
{
    std::printf("  %-34s %9.1f ms %7zu points", name, f.ms, f.points);
    if (reference > 0)
        std::printf("   %5.2f x the time of DHIP", f.ms / reference);
    std::printf("\n");
}

} // namespace

int main()
{
    InitRegistrationConfig(&GlobalRegConfig, 1);
    _REGISTRATION_CONFIG config;
    InitRegistrationConfig(&config, 1);
    const int runs = 5;
    struct Size {
        const char* name;
        int w, h;
    } sizes[] = {{"2 megapixels", 1632, 1224}, {"6 megapixels", 3000, 2000}};

    std::printf("Detection on generated scenes (blobs and rotated boxes), level-1 settings, one thread,\n"
                "fastest of %d runs; detector and descriptor together.\n",
                runs);
#ifdef ORX_BENCH_OPENCV
    cv::setNumThreads(1);
#endif
    for (const Size& s : sizes) {
        const auto scene = orx::test::Scene::texture(s.w, s.h, 42);
        const auto img = scene.render(s.w, s.h);
        std::printf("\n%s (%d x %d):\n", s.name, s.w, s.h);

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
        row("DHIP, full size", dhip, 0);
        row("WORB, full size", worb, dhip.ms);

        // As the alignment runs: reduced to the detection size of the settings first.
        for (int worbPath = 0; worbPath < 2; ++worbPath) {
            const int side = worbPath ? config.worbImageSize : config.dhipImageSize;
            const double k = std::min(1.0, static_cast<double>(side) / std::max(s.w, s.h));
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
        const cv::Mat mat(img->height, img->width, CV_8UC1, img->pixels);
        auto sift = cv::SIFT::create();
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
        std::printf("  ratios: DHIP / SIFT time %.2f, points %.2f; WORB / ORB time %.2f, points %.2f\n",
                    dhip.ms / fs.ms, static_cast<double>(dhip.points) / std::max<size_t>(fs.points, 1),
                    worb.ms / fo.ms, static_cast<double>(worb.points) / std::max<size_t>(fo.points, 1));
#else
        std::printf("  (reference library not found: no SIFT and ORB comparison)\n");
#endif
    }
    return 0;
}
