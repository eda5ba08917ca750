// Bundle adjustment of synthetic scenes of 10 to 320 images: wall time,
// solver runs and iterations of the whole driver (placement rounds and the
// final full adjustment), and the accuracy reached. With "compare" every
// scene also runs with the dense reference solve of the normal equations,
// and the two results are set side by side.
#include "core/image/thread_pool.h"
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/solver/sparse_lm.h"
#include "tests/scenes/synthetic_scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace orx;

namespace {

struct Size {
    int rows, perRow;
    double pitchStep, hfov;
};

struct Outcome {
    double seconds = 0.0;
    double rms = 0.0;
    std::vector<_ImageOrientation> orientations;
};

Outcome run(const Size& s, bool thorough, bool dense)
{
    test::SceneSpec spec;
    spec.rows = s.rows;
    spec.perRow = s.perRow;
    spec.rowPitchStep = s.pitchStep;
    spec.hfov = s.hfov;
    test::SyntheticScene scene(spec);
    int points = 0;
    for (const auto* p : scene.set.pairs)
        points += p->inlierCount;
    OxRegistration::SparseLM::setDenseReferenceSolve(dense);
    OxRegistration::ImageAdjustment adj(&scene.images, 0.0, 0.0, scene.trueFocal() * 0.95, 0, 100.0);
    const auto t0 = std::chrono::steady_clock::now();
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, thorough, false, false, false);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    OxRegistration::SparseLM::setDenseReferenceSolve(false);
    OxRegistration::ImageAdjustment::updateRMSER(&scene.set);
    out.rms = scene.set.rmsError;
    for (const BaseImage* img : scene.images)
        out.orientations.push_back(img->orientation);
    std::printf("%4d images %5d pairs %6d points %-9s %-6s %8.3f s  %4d solves %6ld iterations  last run %4d it "
                "(stop %d)  rot err %.3f deg  focal err %.4f %%\n",
                s.rows * s.perRow, scene.set.pairCount, points, thorough ? "thorough" : "quick",
                dense ? "dense" : "sparse", out.seconds, adj.totalSolves(), adj.totalIterations(),
                adj.lastIterations(), adj.lastStopReason(), scene.worstRelativeRotationError(),
                100.0 * (scene.estimatedFocal() / scene.trueFocal() - 1.0));
    std::fflush(stdout);
    return out;
}

double relative(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300}); }

void compare(const Outcome& dense, const Outcome& sparse)
{
    double angle = 0.0, rotation = 0.0, fov = 0.0;
    for (size_t i = 0; i < dense.orientations.size(); ++i) {
        const _ImageOrientation& a = dense.orientations[i];
        const _ImageOrientation& b = sparse.orientations[i];
        angle = std::max({angle, relative(a.yaw, b.yaw), relative(a.pitch, b.pitch), relative(a.roll, b.roll)});
        rotation = std::max(rotation, test::rotationBetween(a, b));
        fov = std::max(fov, relative(a.hfov, b.hfov));
    }
    std::printf("     sparse / dense: time %.2fx  largest relative difference: angles %.1e, field of view %.1e, "
                "control-point RMS %.1e; largest rotation between the two %.1e deg\n",
                dense.seconds / sparse.seconds, angle, fov, relative(dense.rms, sparse.rms), rotation);
    std::fflush(stdout);
}

// A ring of nine images, as the real ring of the test photographs, with few
// to many points per pair: the whole adjustment on one thread and on eight,
// best of five.
void ring()
{
    std::printf("ring of 9 images, quick adjustment, best of 5 (seconds)\n");
    std::printf("%8s %8s %10s %10s %8s\n", "pts/pair", "points", "1 thread", "8 threads", "ratio");
    for (int points : {40, 200, 1000}) {
        test::SceneSpec spec;
        spec.rows = 1;
        spec.perRow = 9;
        spec.rowPitchStep = 0.0;
        spec.hfov = 60.0;
        spec.pointsPerPair = points;
        spec.minPointsPerPair = points / 2;
        double best[2] = {1e300, 1e300};
        int total = 0;
        for (int rep = 0; rep < 5; ++rep)
            for (int t = 0; t < 2; ++t) {
                FuncThread::overrideNumberOfCores(t == 0 ? 1 : 8);
                test::SyntheticScene scene(spec);
                total = 0;
                for (const auto* p : scene.set.pairs)
                    total += p->inlierCount;
                OxRegistration::ImageAdjustment adj(&scene.images, 0.0, 0.0, scene.trueFocal() * 0.95, 0, 100.0);
                const auto t0 = std::chrono::steady_clock::now();
                adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, false, false, false, false);
                best[t] = std::min(best[t],
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
        std::printf("%8d %8d %10.4f %10.4f %7.2fx\n", points, total, best[0], best[1], best[0] / best[1]);
        std::fflush(stdout);
    }
}

// The 160-image scene on one thread and on eight, alternating, best of
// three each: the ratio from one run under one load.
void threadRatio()
{
    const Size s{8, 20, 20.0, 35.0};
    double best[2] = {1e300, 1e300};
    std::printf("160 images, quick adjustment, 1 and 8 threads alternating\n");
    for (int rep = 0; rep < 3; ++rep)
        for (int t = 0; t < 2; ++t) {
            FuncThread::overrideNumberOfCores(t == 0 ? 1 : 8);
            best[t] = std::min(best[t], run(s, false, false).seconds);
        }
    std::printf("best: 1 thread %.3f s, 8 threads %.3f s, ratio %.2fx\n", best[0], best[1], best[0] / best[1]);
}

} // namespace

// "ring" alone runs the ring comparison of one and eight threads, "ratio"
// the same for the 160-image scene. Optional arguments: a thread count (0: the machine's), the largest scene to
// run (default 160) and "compare" (up to 160 images).
int main(int argc, char** argv)
{
    initFuncThreadMultiThreading();
    if (argc > 1 && std::strcmp(argv[1], "ring") == 0) {
        ring();
        exitFuncThreadMultiThreading();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "ratio") == 0) {
        threadRatio();
        exitFuncThreadMultiThreading();
        return 0;
    }
    if (argc > 1 && std::atoi(argv[1]) > 0)
        FuncThread::overrideNumberOfCores(std::atoi(argv[1]));
    const int largest = argc > 2 ? std::atoi(argv[2]) : 160;
    const bool withDense = argc > 3 && std::strcmp(argv[3], "compare") == 0;
    std::printf("worker threads: %d\n", FuncThread::numberOfCores());
    for (const Size& s : {Size{1, 10, 0.0, 60.0}, Size{4, 10, 30.0, 60.0}, Size{8, 20, 20.0, 35.0},
                          Size{16, 20, 10.0, 35.0}})
        for (bool thorough : {false, true}) {
            const int count = s.rows * s.perRow;
            // The thorough runs of the large scenes take minutes.
            if (count > largest || (thorough && count >= 100))
                continue;
            const Outcome sparse = run(s, thorough, false);
            // A dense solve of the 961 parameters of 320 images takes hours.
            if (withDense && count <= 160)
                compare(run(s, thorough, true), sparse);
        }
    exitFuncThreadMultiThreading();
    return 0;
}
