// Working-to-display conversion of an 8-bit BGRA image: the whole-line fast path against plain
// Little CMS, on one thread and on all cores. Figures in megapixels per second (counter "MP/s").

#include "io/color_management.h"
#include "core/image/thread_pool.h"
#include "io/detail/fast_bgra_path.h"
#include "tests/io/color_test_profiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 4096, kHeight = 1024;

// A photograph-like test image: smooth gradients with noise, so neighbouring pixels differ.
struct Image {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(static_cast<size_t>(4) * kWidth * kHeight);
    Image()
    {
        // The fixed seed gives the same noise in every run, so results stay comparable.
        std::mt19937 rng(42);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                unsigned char* p = &pixels[4 * (static_cast<size_t>(y) * kWidth + x)];
                // Noise from -4 to 4, added to blue and green and subtracted from red. The clamp
                // stops wrapping at the ends: x = 0 with n = -4 stays 0 instead of becoming 252.
                const int n = static_cast<int>(rng() % 9) - 4;
                p[0] = static_cast<unsigned char>(std::clamp(x * 255 / kWidth + n, 0, 255));
                p[1] = static_cast<unsigned char>(std::clamp(y * 255 / kHeight + n, 0, 255));
                p[2] = static_cast<unsigned char>(std::clamp((x + y) * 255 / (kWidth + kHeight) - n, 0, 255));
                p[3] = 0;
            }
    }
    // Row callback for applyTransform, which sees the image only as a void pointer. Row 2 starts
    // at byte 4 * 4096 * 2 = 32768.
    static unsigned char* line(void* self, int y) { return static_cast<Image*>(self)->pixels.data() + static_cast<size_t>(4) * kWidth * y; }
};

// The fast path is installed in one context only, so transforms made in the other stay plain
// Little CMS within the same process. Both contexts are created on the first call and kept until
// the process ends.
cmsContext context(bool fast)
{
    static cmsContext fastCtx = [] {
        cmsContext c = cmsCreateContext(nullptr, nullptr);
        orx::detail::installFastBGRAPath(c);
        return c;
    }();
    static cmsContext plainCtx = cmsCreateContext(nullptr, nullptr);
    return fast ? fastCtx : plainCtx;
}

// chain 0: matrix-shaper working → display; chain 1: through an abstract profile (lookup table).
cmsHTRANSFORM makeTransform(bool fast, int chain)
{
    cmsContext c = context(fast);
    std::vector<cmsHPROFILE> p = {orx::test::createWideProfile(c)};
    // The order in the vector is the order of conversion: the look profile, if wanted, has to sit
    // between the working and the monitor profile.
    if (chain == 1) p.push_back(orx::test::createLookProfile(c));
    p.push_back(orx::test::createMonitorProfile(c));
    cmsHTRANSFORM t = cmsCreateMultiprofileTransformTHR(c, p.data(), static_cast<cmsUInt32Number>(p.size()), TYPE_BGRA_8,
                                                        TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    // A finished transform no longer needs its profiles, so they can be closed here.
    for (auto h : p) cmsCloseProfile(h);
    return t;
}

// Arguments: fast path (0/1), all cores (0/1), chain (0 matrix-shaper, 1 lookup).
void BM_WorkingToDisplay(benchmark::State& state)
{
    const bool fast = state.range(0) != 0, allCores = state.range(1) != 0;
    cmsHTRANSFORM t = makeTransform(fast, static_cast<int>(state.range(2)));
    // Without this check a transform that did not get the fast path would be reported under the
    // "fast path" label. After the error the timed loop does not run, but the transform is still
    // deleted below.
    if (fast && orx::detail::fastPathKind(t) == orx::detail::FastPathKind::None) state.SkipWithError("no fast path");
    // Static, so the pixels are generated once and shared by all argument combinations.
    static const Image original;
    static Image image;
    for (auto _ : state) {
        // The conversion overwrites image, so it is restored from original each round, with the
        // clock stopped to leave the 16 MiB copy out of the figure.
        state.PauseTiming(); // every round converts the same pixels
        image.pixels = original.pixels;
        state.ResumeTiming();
        orx::ColorManagement::applyTransform(t, &image, Image::line, kWidth, kHeight, 0, 0, kWidth, kHeight, 4, allCores);
        // Makes the compiler treat the converted pixels as used, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(t);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.SetLabel(std::string(fast ? "fast path" : "plain lcms2") + (allCores ? ", all cores (" + std::to_string(orx::FuncThread::numberOfCores()) + ")" : ", 1 thread")
                   + (state.range(2) ? ", lookup" : ", matrix-shaper"));
}

// Eight runs, 2 x 2 x 2. Wall time is needed because the CPU time of the calling thread would miss
// the work done by other threads.
BENCHMARK(BM_WorkingToDisplay)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"fast", "mt", "lut"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // A hand-written main is used because the thread pool must be set up before the benchmarks run
    // and shut down after them.
    orx::initFuncThreadMultiThreading();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orx::exitFuncThreadMultiThreading();
    return 0;
}
