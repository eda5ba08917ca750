// Sampler throughput (megapixels per second) and the parallel loop over a
// large image on one thread and on all cores.

#include "core/image/image_buffer.h"
#include "core/image/samplers.h"
#include "core/image/thread_pool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace orx;

// Size and pixel type are set before init(), because the loops use rows and bytesPerPixel
// afterwards. The bytes depend only on position, so repeated runs sample the same data.
std::unique_ptr<tbaseImageData> makePattern(int w, int h, tPixelType type)
{
    auto img = std::make_unique<tbaseImageData>();
    img->width = w;
    img->height = h;
    img->pixelType = type;
    img->blockLimit = 4096000;
    img->init();
    for (int y = 0; y < h; ++y) {
        unsigned char* row = img->rows[y];
        const int n = w * img->bytesPerPixel;
        for (int i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>((i * 7 + y * 13) ^ (i >> 5));
        // Opaque, with a sprinkling of transparent pixels so the slow path shows.
        for (int x = 0; x < w; ++x) {
            // Alpha is the fourth channel, bytesPerPixel / 4 bytes wide: one byte at offset 3 for
            // 4-byte pixels, two bytes at offset 6 for 8-byte ones. The pattern loop has already
            // written here, so this must come second.
            unsigned char* t = row + size_t(x) * img->bytesPerPixel + 3 * (img->bytesPerPixel / 4);
            // Alpha is stored inverted, 0xFF for transparent and 0 for opaque. As 97 is prime, a
            // row has one hole in every 97 pixels.
            const bool hole = ((x * 31 + y * 17) % 97) == 0;
            for (int b = 0; b < img->bytesPerPixel / 4; ++b)
                t[b] = hole ? 0xFF : 0;
        }
    }
    return img;
}

enum Mode { Nearest, Bilinear, BilinearAlpha, Bicubic };

template <typename Pixel>
void BM_Sampler(benchmark::State& state)
{
    const Mode mode = static_cast<Mode>(state.range(0));
    const int w = 2000, h = 1500;
    auto img = makePattern(w, h, Pixel::pixelType);
    // A grid of 1000 x 750 positions rotated by 0.1 rad, as in a warp; the
    // offsets keep it inside the image, with a few samples at its edges.
    const int ow = 1000, oh = 750;
    const double c = std::cos(0.1), s = std::sin(0.1);
    uint64_t sink = 0;
    for (auto _ : state) {
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // With x up to 999 and y up to 749, sx runs from about 225.5 to 1294.3 and sy from
                // 100.7 to 945.7.
                const double sx = 300.3 + x * c - y * s, sy = 100.7 + x * s + y * c;
                Pixel p{};
                switch (mode) {
                case Nearest:
                    // The sign is tested before the cast because int() truncates towards zero,
                    // which would turn -0.5 into column 0.
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        p = reinterpret_cast<const Pixel*>(img->rows[int(sy)])[int(sx)];
                    break;
                case Bilinear: img->pixelBilinearRGBAi(sx, sy, p); break;
                case BilinearAlpha: img->pixelBilinearAlphaRGBAi(sx, sy, p); break;
                case Bicubic: img->pixelBicubicRGBAi(sx, sy, p); break;
                }
                sink += p.v[0];
            }
        benchmark::DoNotOptimize(sink);
    }
    // An iteration takes 1000 x 750 samples, 0.75 MP. kIsRate divides the total by the measured
    // time, so 10 ms per iteration shows as 75.
    state.counters["MP/s"] = benchmark::Counter(double(ow) * oh * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(BM_Sampler, RGBA8)->ArgName("nearest|bilinear|alpha|bicubic")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sampler, RGBA16)->ArgName("nearest|bilinear|alpha|bicubic")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

struct ResampleJob {
    const tbaseImageData* src;
    tbaseImageData* dst;
};

// One output row: the source shifted by a fraction of a pixel, bilinear.
void resample_loop(int y, void* d)
{
    // The threads share one job without a lock: a call reads src and writes only row y of dst, so
    // rows can run in any order.
    auto* job = static_cast<ResampleJob*>(d);
    RGBA8* out = reinterpret_cast<RGBA8*>(job->dst->rows[y]);
    for (int x = 0; x < job->dst->width; ++x)
        job->src->pixelBilinearRGBAi(x + 0.37, y + 0.61, out[x]);
}

void BM_ParallelRows(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0)); // 0: all cores
    // Static, because the library may call this function several times to settle the iteration
    // count; the large images are built once and kept until exit.
    static auto src = makePattern(8000, 6000, PT_BGRA8);
    static auto dst = makePattern(8000, 6000, PT_BGRA8);
    ResampleJob job{src.get(), dst.get()};
    // The override must precede both numberOfCores() and the loop. It outlives this function, so
    // it is set back to 0 before the next benchmark.
    FuncThread::overrideNumberOfCores(threads);
    state.counters["threads"] = std::min(8, FuncThread::numberOfCores());
    for (auto _ : state)
        multiThreadedLoop(resample_loop, &job, sizeof job, 0, dst->height, nullptr, 0, 0, 1, -1);
    FuncThread::overrideNumberOfCores(0);
    state.counters["MP/s"] = benchmark::Counter(8000.0 * 6000 * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_ParallelStrided(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    static auto src = makePattern(8000, 6000, PT_BGRA8);
    static auto dst = makePattern(8000, 6000, PT_BGRA8);
    ResampleJob job{src.get(), dst.get()};
    FuncThread::overrideNumberOfCores(threads);
    state.counters["threads"] = std::min(8, FuncThread::numberOfCores());
    for (auto _ : state)
        multiThreadedParallelLoop(resample_loop, &job, sizeof job, 0, dst->height, nullptr, 0, 0, 1);
    FuncThread::overrideNumberOfCores(0);
    state.counters["MP/s"] = benchmark::Counter(8000.0 * 6000 * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Real time is used because the work is spread over threads, and the main thread's CPU time would
// leave out the others' share.
BENCHMARK(BM_ParallelRows)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelStrided)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
