// Bundle adjustment of synthetic scenes of 10, 40 and 160 images: wall time,
// solver runs and iterations of the whole driver (placement rounds and the
// final full adjustment), and the accuracy reached.
#include "core/image/thread_pool.h"
#include "core/registration/adjust/bundle_adjustment.h"
#include "tests/scenes/synthetic_scene.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace orx;

namespace {

struct Size {
    int rows, perRow;
    double pitchStep, hfov;
};

void run(const Size& s, bool thorough)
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
    OxRegistration::ImageAdjustment adj(&scene.images, 0.0, 0.0, scene.trueFocal() * 0.95, 0, 100.0);
    const auto t0 = std::chrono::steady_clock::now();
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, thorough, false, false, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%4d images %5d pairs %6d points %-9s %8.3f s  %4d solves %6ld iterations  last run %4d it "
                "(stop %d)  rot err %.3f deg  focal err %.4f %%\n",
                s.rows * s.perRow, scene.set.pairCount, points, thorough ? "thorough" : "quick", seconds,
                adj.totalSolves(), adj.totalIterations(), adj.lastIterations(), adj.lastStopReason(),
                scene.worstRelativeRotationError(), 100.0 * (scene.estimatedFocal() / scene.trueFocal() - 1.0));
    std::fflush(stdout);
}

} // namespace

// Optional arguments: a thread count (default: the machine's) and the largest
// scene to run (default: all).
int main(int argc, char** argv)
{
    initFuncThreadMultiThreading();
    if (argc > 1)
        FuncThread::overrideNumberOfCores(std::atoi(argv[1]));
    const int largest = argc > 2 ? std::atoi(argv[2]) : 1 << 30;
    std::printf("worker threads: %d\n", FuncThread::numberOfCores());
    for (const Size& s : {Size{1, 10, 0.0, 60.0}, Size{4, 10, 30.0, 60.0}, Size{8, 20, 20.0, 35.0}})
        for (bool thorough : {false, true})
            if (s.rows * s.perRow <= largest && (!thorough || s.rows * s.perRow < 100)) // the thorough 160-image run takes minutes
                run(s, thorough);
    exitFuncThreadMultiThreading();
    return 0;
}
