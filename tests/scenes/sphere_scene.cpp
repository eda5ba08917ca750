/*
 * Paints camera views of a sphere whose brightness depends only on the viewing direction. Each
 * pixel is turned into a world direction, normalised, and looked up in three layers of lattice
 * noise, so overlapping views show the same texture where they look the same way.
 */
#include "tests/scenes/sphere_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orx::test {

namespace {

// Unsigned arithmetic lets negative cells and large products wrap in a defined way; the low 16
// bits become a value in 0..1.
double hash3(int x, int y, int z)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
}

// Value noise on the direction (seamless over the whole sphere).
double noise(double x, double y, double z)
{
    // Floor, not a cast, because directions have negative parts: -0.3 belongs to cell -1 with
    // fraction 0.7.
    const int xi = int(std::floor(x)), yi = int(std::floor(y)), zi = int(std::floor(z));
    const double fx = x - xi, fy = y - yi, fz = z - zi;
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    double v = 0;
    for (int c = 0; c < 8; ++c) {
        const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
        const double w = (dx ? s(fx) : 1 - s(fx)) * (dy ? s(fy) : 1 - s(fy)) * (dz ? s(fz) : 1 - s(fz));
        v += w * hash3(xi + dx, yi + dy, zi + dz);
    }
    return v;
}

double scene(double x, double y, double z)
{
    // The weights add up to 1, so the sum stays within 0..1.
    return 0.55 * noise(12 * x, 12 * y, 12 * z) + 0.3 * noise(31 * x + 5, 31 * y, 31 * z) +
           0.15 * noise(70 * x, 70 * y + 3, 70 * z);
}

} // namespace

// The caller owns the returned image.
PanoImage* sphereView(const _ImageOrientation& o, int w, int h, double brightness)
{
    auto* p = new PanoImage(w, h, PT_BGRA8);
    p->orientation = o;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples pixel centres: for w = 4 the columns lie at -1.5, -0.5, 0.5 and 1.5.
            const tP4D d = p->imgPixelToWorldVector(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const double v = std::clamp(scene(d.x / l, d.y / l, d.z / l) * 255.0 * brightness, 0.0, 255.0);
            unsigned char* px = p->rows[y] + 4 * x;
            px[0] = uint8_t(v * 0.8);
            px[1] = uint8_t(v);
            // 1.1 times a full 255 is 280.5, too much for a byte, hence the second limit.
            px[2] = uint8_t(std::min(255.0, v * 1.1));
            px[3] = 0;
        }
    p->orientation = {};
    return p;
}

} // namespace orx::test
