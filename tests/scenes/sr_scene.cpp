/*
 * Renders the views of a synthetic row by tracing each flat-image pixel onto a cylinder and
 * evaluating a procedural texture there. makeRow sets the camera positions, render uses them to
 * draw, and the expected overlap is computed from the same positions, so picture and expectation
 * cannot drift apart. The cylinder radius equals the focal distance in pixels, which ties both to
 * one scale.
 */
#include "tests/scenes/sr_scene.h"

#include "core/registration/plane_projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx::test {

namespace {

uint32_t hash(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Value noise with smoothstep interpolation, 0..1.
double noise(double x, double y, uint32_t seed)
{
    // The fraction is taken from the floor, so it stays in 0..1 for negative coordinates too.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const auto val = [&](int a, int b) { return (hash(ix + a, iy + b, seed) & 0xFFFF) / 65535.0; };
    const double top = val(0, 0) + (val(1, 0) - val(0, 0)) * tx;
    const double bot = val(0, 1) + (val(1, 1) - val(0, 1)) * tx;
    return top + (bot - top) * ty;
}

} // namespace

double SRScene::focalPixels() const
{
    return std::sqrt(double(width) * width + double(height) * height) / std::sqrt(36.0 * 36.0 + 24.0 * 24.0)
           * focalMm;
}

uint32_t SRScene::texture(double U, double V)
{
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        double s = 0.0, amp = 0.0, a = 1.0;
        for (double scale : {40.0, 17.0, 7.0}) {
            // The seeds differ for all nine pairs of channel and scale, so the channels do not
            // simply repeat one grey pattern.
            s += a * noise(U / scale, V / scale, uint32_t(c * 7 + int(scale)));
            amp += a;
            a *= 0.7;
        }
        // Dividing by the summed weights, 2.19, brings s back to 0..1 and the value to 20..235,
        // clear of black and white.
        const int value = std::clamp(int(20 + 215 * s / amp), 0, 255);
        out |= uint32_t(value) << (8 * c);
    }
    return out;
}

std::unique_ptr<PanoImage> SRScene::render(int k) const
{
    auto img = std::make_unique<PanoImage>(width, height, PT_BGRA8);
    const double f = focalPixels(), cx = width / 2.0, cy = height / 2.0;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(img->rows[y]);
        for (int x = 0; x < width; ++x) {
            const double X = x - cx, Y = y - cy;
            // Column offset X becomes an arc length, and heights shrink with the slant distance:
            // at X = f the arc is 0.785 f and Y counts 0.707 times.
            const double U = u[size_t(k)] + f * std::atan(X / f);
            const double V = v[size_t(k)] + Y * f / std::sqrt(X * X + f * f);
            row[x] = texture(U, V);
        }
    }
    return img;
}

std::vector<std::unique_ptr<PanoImage>> SRScene::renderAll() const
{
    std::vector<std::unique_ptr<PanoImage>> out;
    for (size_t k = 0; k < u.size(); ++k)
        out.push_back(render(int(k)));
    return out;
}

// Asks the production projection for the width, so its own cropping is included. The result
// depends on size and focal length, not on a particular view.
int SRScene::warpedWidth(const _panoconfig& pc) const
{
    const SRPlaneProjection proj(false, width, height, int(pc.filmWidth), int(pc.filmHeight), focalMm, 0.5, 0.0,
                                 nullptr, false, true, 0.0, 0.0, 0, nullptr);
    return proj.getNewWidth();
}

int SRScene::expectedOverlap(const _panoconfig& pc, int k) const
{
    // A warped width of 450 and views 300 apart leave 150 shared columns; a spacing beyond the
    // width gives a negative number.
    return warpedWidth(pc) - int(std::lround(u[size_t(k)] - u[size_t(k) - 1]));
}

SRScene makeRow(int n, int width, int height, double focalMm, double step, std::vector<int> shifts)
{
    SRScene s;
    s.width = width;
    s.height = height;
    s.focalMm = focalMm;
    for (int k = 0; k < n; ++k) {
        s.u.push_back(1000.0 + k * step);
        // Shifts {0, 5, -3} over five views give 0, 5, -3, 0, 5. The empty test also keeps the
        // modulo from dividing by zero.
        s.v.push_back(shifts.empty() ? 0 : shifts[size_t(k) % shifts.size()]);
    }
    return s;
}

} // namespace orx::test
