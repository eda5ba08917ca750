// Throughput of the tiled projection engine: a 12-megapixel photograph with a
// lens model projected into an 8000 x 4000 full-sphere panorama, sampled
// bicubically into an 8-bit target, exact and approximate, on one thread and
// on all cores. Prints target megapixels a second (pixels the photograph
// covers), best of a few runs. A synthetic photograph stands in for a real
// one. The last lines compare the two ways of mapping a line exactly.

#include "core/image/image_buffer.h"
#include "core/image/thread_pool.h"
#include "core/projection/clipping.h"
#include "core/projection/projection_engine.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace orx;
using OxRenderer::mappingTransform;
using OxRenderer::Projection;

constexpr double kPi = std::numbers::pi;
constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr int kPanoW = 8000, kPanoH = 4000;

struct Target {
    std::vector<uint32_t> pixels;
    const tbaseImageData* photo = nullptr;
    std::vector<long long> covered; // per line, written by one tile at a time
};

void sample_line(int, int y, int x0, int x1, _t2DR* line, void* user)
{
    auto* t = static_cast<Target*>(user);
    uint32_t* out = t->pixels.data() + size_t(y) * kPanoW;
    int n = 0;
    for (int x = x0; x < x1; ++x) {
        const _t2DR& p = line[x];
        if (p.x < 0.0 || p.z < 0.0)
            continue;
        RGBA8 px;
        t->photo->pixelBicubicRGBAi(p.x, p.y, px);
        if (px[3] == 255)
            continue;
        std::memcpy(&out[x], px.v, 4);
        ++n;
    }
    // Each line of a tile belongs to one slot; slots of one batch may share a
    // line only in different columns, so count with an atomic add.
    __atomic_fetch_add(&t->covered[size_t(y)], n, __ATOMIC_RELAXED);
}

double seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

} // namespace

int main()
{
    tbaseImageData photo;
    photo.width = kPhotoW;
    photo.height = kPhotoH;
    photo.pixelType = PT_BGRA8;
    photo.blockLimit = 4096000;
    photo.init();
    for (int y = 0; y < kPhotoH; ++y)
        for (int x = 0; x < kPhotoW; ++x) {
            unsigned char* p = photo.rows[y] + 4 * x;
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(x ^ y);
            p[2] = uint8_t(y * 3);
            p[3] = 0;
        }

    OxRegistration::ImageDistortion lens(kPhotoW, kPhotoH);
    lens.setLensTypeAndDistortion(0.002, -0.01, 0.03, -0.06, {-0.02, 0.03}, {0.03, -0.02}, 2);
    const double hfov = 70.0 * kPi / 180.0, yaw = kPi, pitch = 0.05, roll = 0.02;
    const double f = kPhotoW / (2.0 * std::tan(hfov / 2.0));
    const tP4D o{}, focal{0, 0, f, 0};
    const mappingTransform inv(OxRenderer::kRectilinear, kPhotoW, kPhotoH, f, 0, 1e8,
                               VirtualCamera::getInverseWorldTransform(&o, yaw, pitch, roll), &lens, nullptr, 0, 0, 0);
    const mappingTransform fwd(OxRenderer::kRectilinear, kPhotoW, kPhotoH, f, 0, 0,
                               VirtualCamera::getWorldTransform(&focal, yaw, pitch, roll), &lens, nullptr, 0, 0, 0);
    const mappingTransform sphere(OxRenderer::kSpherical, kPanoW, kPanoH, 0, -kPi / 2, kPi / 2,
                                  mappingTransform::identity(), nullptr, nullptr, 0, 2 * kPi, 0);

    Target target;
    target.photo = &photo;
    target.pixels.assign(size_t(kPanoW) * kPanoH, 0xFFFFFFFFu);
    target.covered.assign(kPanoH, 0);

    std::printf("projection engine, photo %d x %d (lens), spherical target %d x %d, bicubic\n", kPhotoW, kPhotoH,
                kPanoW, kPanoH);
    for (bool approximate : {false, true})
        for (int cores : {1, 0}) {
            FuncThread::overrideNumberOfCores(cores);
            const int threads = std::min(8, FuncThread::numberOfCores());
            double best = 1e30;
            long long pixels = 0;
            for (int run = 0; run < 3; ++run) {
                Projection engine(false, 65, 65, 8);
                engine.init(approximate, 65, 65, 8);
                std::vector<std::vector<_t2DR>> outlines(1);
                for (int i = 0; i < 4 * OxRenderer::Clipping::samplesPerSide; ++i) {
                    const int side = i / 32, k = i % 32;
                    const double s = k / 32.0;
                    const double pts[4][2] = {{s * kPhotoW, 0},
                                              {double(kPhotoW), s * kPhotoH},
                                              {(1 - s) * kPhotoW, double(kPhotoH)},
                                              {0, (1 - s) * kPhotoH}};
                    outlines[0].push_back({pts[side][0], pts[side][1], 0.0});
                }
                std::fill(target.covered.begin(), target.covered.end(), 0);
                const auto t0 = std::chrono::steady_clock::now();
                engine.update(1, outlines, {fwd}, {inv}, kPanoW, kPanoH, sphere, sphere, false);
                _trect all{0, 0, kPanoW, kPanoH};
                engine.map(all, sample_line, &target, nullptr, nullptr, nullptr, nullptr);
                best = std::min(best, seconds(t0));
                pixels = 0;
                for (long long c : target.covered)
                    pixels += c;
            }
            std::printf("  %-11s %d thread%s: %7.1f MP/s  (%.2f MP in %.3f s)\n",
                        approximate ? "approximate" : "exact", threads, threads == 1 ? " " : "s",
                        pixels / best / 1e6, pixels / 1e6, best);
        }
    FuncThread::overrideNumberOfCores(0);

    // Mapping only, one thread: the mapper's line path against the general
    // per-pixel mapping that exact tiles use.
    const OxRenderer::Mapper m(true, inv, sphere);
    std::vector<_t2DR> line(kPanoW);
    const int x0 = 3300, x1 = 4700, y0 = 1450, y1 = 2550;
    for (int variant = 0; variant < 2; ++variant) {
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int y = y0; y < y1; ++y) {
                if (variant == 0)
                    m.inverseTransformLine(line.data(), x0, x1, 1, y);
                else
                    for (int x = x0; x < x1; ++x) {
                        line[x] = {double(x), double(y), 0.0};
                        m.inverseTransform(line[x]);
                    }
            }
            best = std::min(best, seconds(t0));
        }
        std::printf("  mapping only, %s: %7.1f MP/s\n", variant == 0 ? "line path  " : "per pixel  ",
                    double(x1 - x0) * (y1 - y0) / best / 1e6);
    }
    return 0;
}
