// Points mapped per second on one core: a full-sphere panorama read back into
// a rectilinear photograph with a lens model (the render direction), per line
// and per point, and the forward direction photo -> sphere.

#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/image_distortion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace orx;
using OxRenderer::Mapper;
using OxRenderer::mappingTransform;

constexpr double kPi = std::numbers::pi;
constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr int kPanoW = 8000, kPanoH = 4000;
constexpr double kHfov = 70.0 * kPi / 180.0;
constexpr double kYaw = kPi;

// The lens and the three transforms shared by the benchmarks. Both photo transforms keep a pointer
// to the lens member, so a Scene must stay where it was built: a copy would still point into the
// original.
struct Scene {
    OxRegistration::ImageDistortion lens{kPhotoW, kPhotoH};
    mappingTransform photoInverse, photoForward, sphere;

    Scene()
    {
        lens.setLensTypeAndDistortion(0.002, -0.01, 0.03, -0.06, {-0.02, 0.03}, {0.03, -0.02}, 2);
        // Focal length in pixels from the horizontal field of view: 4000 / (2 * tan 35°) is about
        // 2856.
        const double f = kPhotoW / (2.0 * std::tan(kHfov / 2.0));
        const tP4D o{}, focal{0, 0, f, 0};
        // Both photo transforms use the same yaw, pitch and roll values, so the two directions
        // describe one camera pose.
        photoInverse = {OxRenderer::kRectilinear, double(kPhotoW), double(kPhotoH), f, 0, 1e8,
                        VirtualCamera::getInverseWorldTransform(&o, kYaw, 0.05, 0.02), &lens, nullptr, 0, 0, 0};
        photoForward = {OxRenderer::kRectilinear, double(kPhotoW), double(kPhotoH), f, 0, 0,
                        VirtualCamera::getWorldTransform(&focal, kYaw, 0.05, 0.02), &lens, nullptr, 0, 0, 0};
        // The full turn spans 8000 pixels and the half turn 4000, which is about 22.2 pixels per
        // degree on both axes.
        sphere = {OxRenderer::kSpherical, double(kPanoW), double(kPanoH), 0, -kPi / 2, kPi / 2,
                  mappingTransform::identity(), nullptr, nullptr, 0, 2 * kPi, 0};
    }
};

// The photo covers about yaw 145..215 degrees and pitch -27..27 degrees.
constexpr int kX0 = 3300, kX1 = 4700, kY0 = 1450, kY1 = 2550;

// Maps whole row segments in one call. Scene, mapper and buffer are built outside the timed loop.
void BM_InverseLine_SphereToRectilinearLens(benchmark::State& state)
{
    Scene s;
    const Mapper m(true, s.photoInverse, s.sphere);
    std::vector<_t2DR> line(kPanoW);
    int64_t points = 0;
    for (auto _ : state) {
        for (int y = kY0; y < kY1; ++y) {
            m.inverseTransformLine(line.data(), kX0, kX1, 1, y);
            benchmark::DoNotOptimize(line.data());
        }
        // One iteration counts 1400 * 1100 = 1540000 points.
        points += int64_t(kX1 - kX0) * (kY1 - kY0);
    }
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_InverseLine_SphereToRectilinearLens)->Unit(benchmark::kMillisecond);

// Covers the same rectangle as the line benchmark, so the two rates compare directly and show the
// cost of a call per point.
void BM_InversePoint_SphereToRectilinearLens(benchmark::State& state)
{
    Scene s;
    const Mapper m(true, s.photoInverse, s.sphere);
    int64_t points = 0;
    double sum = 0;
    for (auto _ : state) {
        for (int y = kY0; y < kY1; ++y)
            for (int x = kX0; x < kX1; ++x) {
                // Rebuilt for each point because inverseTransform overwrites its argument. Summing
                // p.x keeps the result in use, so the compiler cannot drop the work.
                _t2DR p{double(x), double(y), 0};
                m.inverseTransform(p);
                sum += p.x;
            }
        points += int64_t(kX1 - kX0) * (kY1 - kY0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_InversePoint_SphereToRectilinearLens)->Unit(benchmark::kMillisecond);

void BM_Forward_RectilinearLensToSphere(benchmark::State& state)
{
    Scene s;
    const Mapper m(false, s.photoForward, s.sphere);
    int64_t points = 0;
    double sum = 0;
    for (auto _ : state) {
        // Every third pixel each way samples the whole photo at a ninth of the cost.
        for (int y = 0; y < kPhotoH; y += 3)
            for (int x = 0; x < kPhotoW; x += 3) {
                _t2DR p{double(x), double(y), 0};
                m.transform(p);
                sum += p.x;
            }
        // The + 2 rounds up to match the loops: 1334 columns (0 to 3999) times 1000 rows (0 to
        // 2997).
        points += int64_t((kPhotoW + 2) / 3) * ((kPhotoH + 2) / 3);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_Forward_RectilinearLensToSphere)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
