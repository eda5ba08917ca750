/*
 * Builds a random list of blobs and boxes in scene coordinates and draws it through a similarity
 * transform. texture only fills the lists; render moves each shape's centre, size and angle into
 * the view and evaluates it there pixel by pixel. Because the same transform can be applied to
 * single points, a test can work out where a scene point must appear in any rendered view.
 */
#include "tests/scenes/synthetic.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace orx::test {

// Turns about (cx, cy), then scales and moves. With scale 2, a quarter turn, centre (10, 10) and
// view centre (50, 50), the point (11, 10) lands at (50, 52).
void Similarity::apply(double x, double y, double& ox, double& oy) const
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double dx = x - cx, dy = y - cy;
    ox = scale * (c * dx - s * dy) + vx;
    oy = scale * (s * dx + c * dy) + vy;
}

// All values come from one generator in sequence, so adding or removing a draw changes every shape
// after it, even for the same seed.
Scene Scene::texture(int w, int h, uint32_t seed, int blobCount, int boxCount)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0, w), uy(0, h), u01(0, 1);
    Scene s;
    const double area = static_cast<double>(w) * h;
    // Zero or less picks a count by area: 640 x 480 gives 341 blobs and 76 boxes.
    if (blobCount <= 0)
        blobCount = static_cast<int>(area / 900);
    if (boxCount <= 0)
        boxCount = static_cast<int>(area / 4000);
    for (int i = 0; i < blobCount; ++i) {
        // Sizes spread evenly over log scale, 1.5 to 14 pixels.
        const double sigma = 1.5 * std::pow(14.0 / 1.5, u01(rng));
        const double amp = (u01(rng) < 0.5 ? -1 : 1) * (40 + 60 * u01(rng));
        // Braced initialisers are evaluated left to right, so x is drawn before y.
        s.blobs.push_back({ux(rng), uy(rng), sigma, amp});
    }
    for (int i = 0; i < boxCount; ++i) {
        // The product of two draws favours small boxes: half sizes run from 3 to 28 but average
        // 9.25.
        const double hw = 3 + 25 * u01(rng) * u01(rng);
        const double hh = 3 + 25 * u01(rng) * u01(rng);
        const double amp = (u01(rng) < 0.5 ? -1 : 1) * (30 + 50 * u01(rng));
        s.boxes.push_back({ux(rng), uy(rng), hw, hh, u01(rng) * 3.14159, amp});
    }
    return s;
}

std::unique_ptr<OxDetection::byteImage> Scene::render(int w, int h, const Similarity& t) const
{
    // Sums in double and limits only at the end, so a bright and a dark shape that overlap can
    // cancel without early clipping.
    std::vector<double> acc(static_cast<size_t>(w) * h, background);
    for (const Blob& b : blobs) {
        double bx, by;
        t.apply(b.x, b.y, bx, by);
        const double sg = b.sigma * t.scale;
        // At 4 sigma an amplitude of 100 has fallen to about 0.03 grey levels, too little to
        // matter after rounding.
        const double reach = 4 * sg + 1;
        // Limits the loops to the view. A shape far outside leaves x1 below x0, for example -40
        // and 0, and draws nothing.
        const int x0 = std::max(0, static_cast<int>(bx - reach)), x1 = std::min(w - 1, static_cast<int>(bx + reach));
        const int y0 = std::max(0, static_cast<int>(by - reach)), y1 = std::min(h - 1, static_cast<int>(by + reach));
        const double k = 1.0 / (2 * sg * sg);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - bx, dy = y - by;
                acc[static_cast<size_t>(y) * w + x] += b.amplitude * std::exp(-(dx * dx + dy * dy) * k);
            }
    }
    for (const Box& b : boxes) {
        double bx, by;
        t.apply(b.x, b.y, bx, by);
        const double hw = b.halfW * t.scale, hh = b.halfH * t.scale;
        // Angles simply add, since a similarity turns every shape by the same amount.
        const double ang = b.angle + t.angle;
        const double c = std::cos(ang), s = std::sin(ang);
        // The half diagonal covers the box at any angle; the extra 2 pixels leave room for the
        // soft edge.
        const double reach = std::hypot(hw, hh) + 2;
        const int x0 = std::max(0, static_cast<int>(bx - reach)), x1 = std::min(w - 1, static_cast<int>(bx + reach));
        const int y0 = std::max(0, static_cast<int>(by - reach)), y1 = std::min(h - 1, static_cast<int>(by + reach));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - bx, dy = y - by;
                // Turns the offset into the box's own axes. u and v are negative inside the box
                // and positive beyond its edges.
                const double u = std::fabs(c * dx + s * dy) - hw;
                const double v = std::fabs(-s * dx + c * dy) - hh;
                // Coverage of a unit pixel from the signed distance (anti-aliasing).
                const double cu = std::clamp(0.5 - u, 0.0, 1.0);
                // A pixel centre half a unit inside the edge counts fully, one on the edge 0.5,
                // one half a unit outside 0.
                const double cv = std::clamp(0.5 - v, 0.0, 1.0);
                acc[static_cast<size_t>(y) * w + x] += b.amplitude * cu * cv;
            }
    }
    auto img = std::make_unique<OxDetection::byteImage>(w, h);
    // lround returns long, so the limits are long too; std::clamp needs one common type.
    for (size_t i = 0; i < acc.size(); ++i)
        img->pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(acc[i]), 0L, 255L));
    return img;
}

} // namespace orx::test
