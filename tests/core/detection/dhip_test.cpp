/*
 * Checks the blob detector, its pyramid of determinant responses and its 64-value descriptor
 * against results the tests work out for themselves. An image is rendered or filled, a DHIPPyramid
 * is built from it, and its kernels, octaves and responses are compared with direct sums. The
 * detector tests cover detection, sub-sample refinement and the filter per cell, overwriting
 * response images where a known peak is needed. The descriptor tests check the sampled patch, the
 * angle and the normalised vector. Features travel as raw pointers in vectors, which clearFeatures
 * releases.
 */
#include "core/detection/dhip_descriptor.h"
#include "core/detection/dhip_detector.h"
#include "core/detection/registration_config.h"
#include "tests/scenes/synthetic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>

namespace {

using namespace orx::OxDetection;
using orx::test::Scene;
using orx::_trect;

class Dhip : public ::testing::Test {
protected:
    // The configuration is one global object, so it is initialised again before each test and no
    // test depends on what an earlier one left there.
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

std::unique_ptr<byteImage> flat(int w, int h, uint8_t v)
{
    auto im = std::make_unique<byteImage>(w, h);
    // One memset fills the image because pixels are single bytes and rows follow each other
    // without padding.
    std::memset(im->pixels, v, static_cast<size_t>(w) * h);
    return im;
}

// Continuous scale of a scale index: kernel sigma of its size times the octave factor.
double trueScale(int d)
{
    static constexpr double s[3] = {1.2, 1.6, 2.0};
    // Index 7 gives 4 x 1.6 = 6.4. Feature::scale grows differently from octave 2 on: the same
    // index gives 3 x 1.6 = 4.8 there.
    return (1 << (d / 3)) * s[d % 3];
}

TEST_F(Dhip, Kernels)
{
    auto im = flat(40, 40, 0);
    DHIPPyramid p(im.get(), 2);
    // Size 9, sigma^2 1.44: centre 256 * (-1 / 1.44) + 0.25 truncated, lowered by 1.
    EXPECT_EQ(p.kernelXX[0][4 * 9 + 4], -178);
    EXPECT_EQ(p.kernelYY[0][4 * 9 + 4], -178);
    // At offset (1, 1) this is 123.46 x 0.499 = 61.6, cut to 61. The mirrored entry must be
    // exactly -61, which holds because truncation goes towards zero on both sides.
    EXPECT_EQ(p.kernelXY[0][5 * 9 + 5], static_cast<int>(256 / (1.44 * 1.44) * std::exp(-2 / 2.88)));
    EXPECT_EQ(p.kernelXY[0][3 * 9 + 5], -p.kernelXY[0][5 * 9 + 5]);
    // Size 15: centre lowered by 3.
    EXPECT_EQ(p.kernelXX[2][7 * 15 + 7], static_cast<int>(256 * (-1 / 4.0) + 0.25) - 3);
    for (int j = 0; j < 3; ++j) {
        const int n = DHIPPyramid::kKernelSize[j];
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The yy kernel is the transpose of the xx kernel and the xy kernel equals its own
                // transpose, so swapping the two indices must give the same integers.
                EXPECT_EQ(p.kernelYY[j][y * n + x], p.kernelXX[j][x * n + y]);
                EXPECT_EQ(p.kernelXY[j][y * n + x], p.kernelXY[j][x * n + y]);
            }
    }
}

// Recomputes each response pixel by brute force from the pyramid's own kernels, so a shortcut in
// the fast path must agree bit for bit.
TEST_F(Dhip, ResponsesEqualTheDirectKernelSums)
{
    Scene s = Scene::texture(181, 133, 21);
    auto im = s.render(181, 133);
    for (int step : {1, 2}) {
        DHIPPyramid p(im.get(), step);
        for (int k = 0; k < DHIPPyramid::kOctaves; ++k) {
            const byteImage* o = p.octaves[k].image;
            // Octaves above 0 leave two more pixels free at each edge. For size 15 (r = 7) in
            // octave 1, x therefore runs from 9 to width - 10.
            const int margin = k == 0 ? 0 : 2;
            for (int j = 0; j < 3; ++j) {
                const int n = DHIPPyramid::kKernelSize[j], r = n / 2;
                const floatImage* resp = p.response(3 * k + j);
                ASSERT_EQ(resp->width, o->width);
                ASSERT_EQ(resp->height, o->height);
                for (int y = 0; y < o->height; ++y)
                    for (int x = 0; x < o->width; ++x) {
                        // Responses keep the full size of their octave. Pixels off the step grid
                        // or too near an edge are not left out but hold 0.
                        const bool inside = x % step == 0 && y % step == 0 && x >= r + margin && y >= r + margin
                                            && x <= o->width - 1 - r - margin && y <= o->height - 1 - r - margin;
                        float expected = 0.0f;
                        if (inside) {
                            int sxx = 0, syy = 0, sxy = 0;
                            for (int ky = 0; ky < n; ++ky)
                                for (int kx = 0; kx < n; ++kx) {
                                    const int v = o->at(x - r + kx, y - r + ky);
                                    sxx += p.kernelXX[j][ky * n + kx] * v;
                                    syy += p.kernelYY[j][ky * n + kx] * v;
                                    sxy += p.kernelXY[j][ky * n + kx] * v;
                                }
                            // The sums become floats before they are multiplied, since two sums
                            // above 46340 would overflow an int product. The exact comparison
                            // below also depends on this order of rounding. Dividing by 65536
                            // removes the kernels' factor of 256 from both sides of the product.
                            expected = (static_cast<float>(sxx) * static_cast<float>(syy)
                                        - static_cast<float>(sxy) * static_cast<float>(sxy))
                                       / 65536.0f;
                        }
                        ASSERT_EQ(resp->at(x, y), expected) << "octave " << k << " size " << n << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST_F(Dhip, OctaveSizes)
{
    auto im = flat(750, 500, 90);
    DHIPPyramid p(im.get(), 2);
    // Each halving rounds down: 375 gives 187 and 125 gives 62, so the last odd column or row has
    // no pixel of its own in the next octave.
    const int w[6] = {750, 375, 187, 93, 46, 23}, h[6] = {500, 250, 125, 62, 31, 15};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(p.octaves[k].image->width, w[k]);
        EXPECT_EQ(p.octaves[k].image->height, h[k]);
    }
    // Octave 5 is 23 x 15: no even row lies 7 pixels from both edges.
    const floatImage* r = p.response(17);
    // With the extra margin of 2 the rows would have to run from 9 to 5, an empty range, so the
    // whole response stays 0.
    for (int i = 0; i < 23 * 15; ++i)
        EXPECT_EQ(r->pixels[i], 0.0f);
    // Octave k pixel: rounded-down mean of its 2 x 2 block, then smoothed.
    auto ramp = std::make_unique<byteImage>(8, 8);
    for (int i = 0; i < 64; ++i)
        ramp->pixels[i] = static_cast<uint8_t>(i % 8 == 1 ? 3 : 0);
    DHIPPyramid q(ramp.get(), 2);
    auto expected = std::make_unique<byteImage>(4, 4);
    // (0 + 3 + 0 + 3 + 2) / 4 = 2 in column 0, (0 + 2) / 4 = 0 elsewhere.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected->at(x, y) = x == 0 ? 2 : 0;
    // The expected image goes through the same filter as the pyramid's, so this checks the block
    // mean and that smoothing comes after it, not the filter weights.
    byteImage::gauss5x5(expected.get());
    EXPECT_EQ(std::memcmp(q.octaves[1].image->pixels, expected->pixels, 16), 0);
}

TEST_F(Dhip, FlatImagesGiveNoFeatures)
{
    // 255 is the hardest value: whatever the integer kernels fail to cancel is multiplied by the
    // pixel value and is largest there.
    for (uint8_t v : {0, 77, 255}) {
        auto im = flat(320, 240, v);
        DHIPDetector det(im.get(), 60.0, 2, nullptr);
        std::vector<Feature*> f;
        EXPECT_EQ(det.detectAndAddFeatures(f, nullptr, false), 0);
        EXPECT_TRUE(f.empty());
    }
}

TEST_F(Dhip, FindsABlobAtItsPositionAndScale)
{
    for (double sigma : {1.6, 2.0, 4.0, 8.0, 16.0}) {
        // For a dark blob both second derivatives change sign and their product does not, so
        // bright and dark blobs must be found alike.
        for (double amp : {90.0, -90.0}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " amplitude " << amp);
            Scene s;
            s.blobs.push_back({200.3, 180.6, sigma, amp});
            auto im = s.render(400, 360);
            DHIPDetector det(im.get(), 60.0, 2, nullptr);
            std::vector<Feature*> f;
            det.detectAndAddFeatures(f, nullptr, false);
            ASSERT_FALSE(f.empty());
            // One blob may give several features at different scales, so only the strongest is
            // held against the true position and size.
            const Feature* best = f[0];
            for (const Feature* p : f)
                if (p->strength > best->strength)
                    best = p;
            EXPECT_LE(std::hypot(best->x - 200.3, best->y - 180.6), 0.8);
            // The limits allow about one scale step either way. For sigma 1.6, indices 0, 1 and 2
            // give 0.75, 1.0 and 1.25 and pass, while index 3 gives 2.4 / 1.6 = 1.5 and fails.
            const double ratio = trueScale(best->level) / sigma;
            EXPECT_GT(ratio, 0.74);
            EXPECT_LT(ratio, 1.35);
            static constexpr float factor[3] = {1.2f, 1.6f, 2.0f};
            // The stored scale multiplies by octave + 1, not by a power of two. The two agree up
            // to level 5 and part from level 6, where the factor is 3 instead of 4.
            EXPECT_FLOAT_EQ(best->scale, static_cast<float>(best->level / 3 + 1) * factor[best->level % 3]);
            EXPECT_EQ(best->kind, 0);
            EXPECT_FLOAT_EQ(best->weight, 0.5f);
            clearFeatures(f);
        }
    }
}

// Two small blobs and one large one are placed so that a rectangle and the level limit each shut
// out a different part of the result.
TEST_F(Dhip, RectangleAndFewLevels)
{
    Scene s;
    s.blobs.push_back({100.4, 100.2, 1.3, 90});
    s.blobs.push_back({300.4, 200.2, 1.3, 90});
    s.blobs.push_back({300.4, 100.2, 8.0, 90});
    auto im = s.render(400, 300);
    DHIPDetector det(im.get(), 60.0, 2, nullptr);
    std::vector<Feature*> all;
    det.detectAndAddFeatures(all, nullptr, false);
    _trect whole{0, 0, 400, 300};
    std::vector<Feature*> same;
    det.detectAndAddFeatures(same, &whole, false);
    // Equal sizes are asserted first because the loop indexes both lists. Comparing entry by entry
    // also requires the same order from both calls.
    ASSERT_EQ(all.size(), same.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->x, same[i]->x);
        EXPECT_EQ(all[i]->level, same[i]->level);
    }
    _trect left{0, 0, 200, 300};
    std::vector<Feature*> part;
    det.detectAndAddFeatures(part, &left, false);
    // Without this the loop below would pass on an empty list. The small blob at x = 100.4 is the
    // one inside the rectangle.
    ASSERT_FALSE(part.empty());
    for (const Feature* f : part)
        EXPECT_LT(f->x, 200);
    // A rectangle reaching outside the image is clipped, not read.
    _trect huge{-5000, -5000, 90000, 90000};
    std::vector<Feature*> clipped;
    det.detectAndAddFeatures(clipped, &huge, false);
    EXPECT_EQ(clipped.size(), all.size());
    // Only the first three scale indices: the large blob is not found.
    std::vector<Feature*> few;
    det.detectAndAddFeatures(few, nullptr, true);
    ASSERT_FALSE(few.empty());
    for (const Feature* f : few) {
        // Index 2 serves as the upper scale neighbour of index 1 and gives no feature itself, so
        // levels end at 1.
        EXPECT_LE(f->level, 1);
        EXPECT_GT(std::hypot(f->x - 300.4, f->y - 100.2), 5);
    }
    for (auto* v : {&all, &same, &part, &clipped, &few})
        clearFeatures(*v);
}

// Refinement on hand-made response images: a paraboloid peak in the centre
// scale of octave 1 (scale index 4), with the scale neighbours below it.
struct Peak {
    double px, py;   // peak in octave-1 pixels
    // The value falls by ax times the squared distance in x, and likewise in y. The ratio of the
    // two decides the edge test.
    double ax, ay;   // curvatures
    double height;
};

void paint(DHIPDetector& det, int d, const Peak& p)
{
    for (int i : {d - 1, d, d + 1}) {
        floatImage* r = det.pyramid()->response(i == -1 ? 1 : i);
        const double drop = i == d ? 0.0 : (i < d ? 0.15 : 0.05) * p.height;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                r->at(x, y) = static_cast<float>(p.height - drop - p.ax * (x - p.px) * (x - p.px)
                                                 - p.ay * (y - p.py) * (y - p.py));
    }
}

TEST_F(Dhip, RefinementFindsTheInterpolatedPeak)
{
    // The image content does not matter, since paint replaces the responses. At 200 pixels, octave
    // 1 is 100 x 100 and holds the peaks below.
    auto im = flat(200, 200, 0);
    struct Case {
        Peak peak;
        // Grid positions are even, so one sample is two octave-1 pixels: a peak at 52.4 lies 2.4
        // pixels, or 1.2 samples, from 50.
        int startX, startY; // candidate in octave-1 pixels (a grid position)
        bool kept;
    } cases[] = {
        {{50.6, 49.8, 0.5, 0.5, 100}, 50, 50, true},     // within the first sample
        {{52.4, 50.0, 0.5, 0.5, 100}, 50, 50, true},     // 1.2 samples away: one move to the right
        {{47.0, 53.3, 0.5, 0.7, 100}, 50, 50, true},     // moves left and down
        {{50.2, 50.0, 0.5, 1.0, 100}, 50, 50, true},     // curvature ratio 2: (1 + 2)^2 / 2 = 4.5 passes
        {{50.2, 50.0, 0.5, 2.0, 100}, 50, 50, false},    // ratio 4: 6.25 fails the edge test
        {{50.2, 50.0, 0.5e-5, 0.5e-5, 1e-3}, 50, 50, false}, // below the contrast limit
        {{90.0, 50.0, 0.002, 0.5, 100}, 50, 50, false},  // peak far beyond five passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak.px << "," << c.peak.py);
        // A new detector for each case, because the constructor computes the responses and paint
        // must come after it to replace them.
        DHIPDetector det(im.get(), 60.0, 2, nullptr);
        paint(det, 4, c.peak);
        Feature f;
        f.level = 4;
        // Features hold octave-0 pixels even before refinement, so the octave-1 candidate 50 is
        // entered as 100.
        f.x = static_cast<float>(2 * c.startX);
        f.y = static_cast<float>(2 * c.startY);
        ASSERT_EQ(det.subScaleRefinement(&f), c.kept);
        // The position is checked only for kept features. A peak at 50.6 must come out as 2 x 50.6
        // + 0.5 = 101.7.
        if (c.kept) {
            // Octave-1 pixel p is the block mean of octave-0 pixels 2p and 2p + 1.
            EXPECT_NEAR(f.x, 2 * c.peak.px + 0.5, 1e-3);
            EXPECT_NEAR(f.y, 2 * c.peak.py + 0.5, 1e-3);
        }
    }
    // Scale index 0 takes response 1 for both scale neighbours; a peak in
    // octave 0 lands on its own pixel position.
    DHIPDetector det(im.get(), 60.0, 2, nullptr);
    for (int i : {0, 1}) {
        floatImage* r = det.pyramid()->response(i);
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                r->at(x, y) = static_cast<float>((i ? 80 : 100) - 0.5 * ((x - 100.6) * (x - 100.6) + (y - 99.0) * (y - 99.0)));
    }
    Feature f;
    f.level = 0;
    f.x = 100;
    f.y = 100;
    // From the start at (100, 100) the peak is 0.6 pixels right and 1 pixel up, at most half a
    // sample of two pixels.
    ASSERT_TRUE(det.subScaleRefinement(&f));
    EXPECT_NEAR(f.x, 100.6, 1e-3);
    EXPECT_NEAR(f.y, 99.0, 1e-3);
}

// Atomic so that ticks may arrive from worker threads, and outside the test because the callback
// is a plain function that carries no state.
std::atomic<int> ticks{0};
void countTicks(int a, int b)
{
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    ++ticks;
}

TEST_F(Dhip, ProgressTicks)
{
    Scene s = Scene::texture(300, 240, 3);
    auto im = s.render(300, 240);
    // Reset here so that repeating the test in one process does not start from the old count.
    ticks = 0;
    DHIPDetector det(im.get(), 60.0, 2, countTicks);
    std::vector<Feature*> f;
    det.detectAndAddFeatures(f, nullptr, false);
    EXPECT_GT(ticks.load(), 18); // at least once per scale (row 0) and per 30 candidates
    clearFeatures(f);
}

// Rebuilds the filter's result with a simple model: group the features by cell, sort each group by
// strength and keep the strongest few.
TEST_F(Dhip, FilterKeypoints)
{
    auto im = flat(800, 800, 0);
    DHIPDetector det(im.get(), 60.0, 2, nullptr);
    std::mt19937 rng(5);
    // The upper limit stays below 800 so that the cell index stays below the cell count: 799.9 /
    // 100 gives 7 of 8.
    std::uniform_real_distribution<float> u(0, 799.9f), st(60, 1000);
    auto make = [&](int n) {
        std::vector<Feature*> v;
        for (int i = 0; i < n; ++i) {
            auto* f = new Feature();
            f->x = u(rng);
            f->y = u(rng);
            f->strength = st(rng);
            v.push_back(f);
        }
        return v;
    };
    // The limit per cell is the budget divided by the number of cells, rounded down: 127 / 64
    // gives 1 and 128 / 64 gives 2. In the last case 100 features cannot exceed 160 in one cell,
    // so nothing is dropped.
    struct Case {
        int cells, budget, count, maxPerCell;
    } cases[] = {{8, 100, 3000, 1}, {8, 2560, 5000, 40}, {8, 127, 500, 1}, {8, 128, 500, 2}, {4, 2560, 100, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells << " cells, budget " << c.budget);
        auto v = make(c.count);
        // Filled before the call, which shortens v. The key holds the column in the low 16 bits
        // and the row above them: with 8 cells, (350, 520) gives 0x00050003.
        std::map<int, std::vector<float>> byCell;
        for (const Feature* f : v)
            byCell[static_cast<int>(f->x / (800.0 / c.cells)) | (static_cast<int>(f->y / (800.0 / c.cells)) << 16)]
                .push_back(f->strength);
        const bool dropped = det.filterKeypoints(v, c.cells, c.budget);
        std::map<int, std::vector<float>> kept;
        for (const Feature* f : v) {
            EXPECT_EQ(f->mark, 1);
            kept[f->cellKey].push_back(f->strength);
        }
        size_t expectedTotal = 0;
        for (auto& [key, strengths] : byCell) {
            std::sort(strengths.begin(), strengths.end(), std::greater<>());
            const size_t n = std::min<size_t>(strengths.size(), c.maxPerCell);
            expectedTotal += n;
            // Looking up a missing key creates an empty list, so a cell lost by the filter shows
            // as a wrong size.
            ASSERT_EQ(kept[key].size(), n);
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(kept[key][i], strengths[i]); // strongest first
        }
        EXPECT_EQ(v.size(), expectedTotal);
        EXPECT_EQ(dropped, expectedTotal < static_cast<size_t>(c.count));
        // With the row in the high bits, ascending keys mean the survivors come out row by row of
        // cells.
        for (size_t i = 1; i < v.size(); ++i)
            EXPECT_LE(v[i - 1]->cellKey, v[i]->cellKey);
        clearFeatures(v);
    }
    // Hostile cell counts do not divide by zero.
    auto v = make(10);
    det.filterKeypoints(v, 0, 2560);
    EXPECT_EQ(v.size(), 10u);
    clearFeatures(v);
}

TEST_F(Dhip, DescriptorTables)
{
    auto im = flat(64, 64, 0);
    DHIPPyramid p(im.get(), 2);
    DHIPDescriptor d(&p);
    EXPECT_FLOAT_EQ(d.weight()->at(16, 16), 1.0f);
    // The weight depends on the squared distance from the centre (16, 16): eight pixels away it is
    // exp(-64 / 158.42), about 0.67.
    EXPECT_NEAR(d.weight()->at(16 + 8, 16), std::exp(-64 / 158.42), 1e-6);
    const int centre = 16 * 33 + 16;
    std::vector<int> membership(33 * 33, 0);
    // Regions 0 to 5 form the inner ring and 6 to 15 the outer one. The radii overlap between 6
    // and 8, so a pixel there can belong to both.
    for (int r = 0; r < 16; ++r) {
        EXPECT_FALSE(d.region(r).empty()) << r;
        for (int idx : d.region(r)) {
            ++membership[idx];
            // Turns a list index into an offset from the centre: 551 gives 551 % 33 - 16 = 7 and
            // 551 / 33 - 16 = 0.
            const int x = idx % 33 - 16, y = idx / 33 - 16;
            const double rad = std::hypot(x, y);
            EXPECT_GE(rad, r < 6 ? 1.0 : 6.0);
            EXPECT_LE(rad, r < 6 ? 8.0 : 11.5);
        }
        // Listed row by row.
        EXPECT_TRUE(std::is_sorted(d.region(r).begin(), d.region(r).end()));
    }
    // The centre has radius 0, below the inner limit of 1, and no direction that could place it in
    // a sector.
    EXPECT_EQ(membership[centre], 0);
    EXPECT_GE(membership[16 * 33 + 16 + 7], 2);        // (7, 0): both rings
    EXPECT_EQ(membership[16 * 33 + 16 + 3], 1);        // (3, 0): inner ring, sector 2 only
    // A pixel on the -30 degree line lies in both inner sectors 1 and 2 (margins).
    const int x30 = 4, y30 = -2; // atan2(-2, 4) = -26.6 degrees, inside both margins
    // The pixel is 3.4 degrees past the line on the side of sector 2, so it is in sector 1 only
    // through the margin. A count of 1 would mean the margin is gone.
    int count = 0;
    for (int r : {1, 2})
        for (int idx : d.region(r))
            count += idx == (y30 + 16) * 33 + (x30 + 16);
    EXPECT_EQ(count, 2);
}

TEST_F(Dhip, DescriptorDropsFeaturesNearTheEdgeAndNormalises)
{
    Scene s = Scene::texture(240, 200, 8);
    auto im = s.render(240, 200);
    DHIPPyramid p(im.get(), 2);
    DHIPDescriptor d(&p);
    auto feature = [](float x, float y, float scale) {
        auto* f = new Feature();
        f->x = x;
        f->y = y;
        f->scale = scale;
        return f;
    };
    // h = 8.5 x 2.0 = 17: left = x - 16.5 truncated must not be negative,
    // right = x + 17.5 truncated must lie below the width.
    std::vector<Feature*> v = {feature(15.0f, 100, 2.0f),  feature(16.0f, 100, 2.0f), feature(120, 100, 4.8f),
                               feature(222.4f, 100, 2.0f), feature(223.0f, 100, 2.0f), feature(120, 183.0f, 2.0f),
                               feature(NAN, 50, 2.0f)};
    // Taken before the call because v shrinks. Left of 15 - 16.5 = -1.5 truncates to -1 and is
    // dropped, while 16 - 16.5 = -0.5 truncates to 0 and stays. On the right, 222.4 gives 239 and
    // stays, 223 gives 240 and is dropped, as is y = 183 with 200. NaN must be dropped too.
    const std::vector<Feature*> expectKept = {v[1], v[2], v[3]};
    d.describeFeatures(&v, nullptr);
    EXPECT_EQ(v, expectKept);
    for (const Feature* f : v) {
        ASSERT_NE(f->vectorDescriptor, nullptr);
        double n = 0;
        for (int i = 0; i < 64; ++i)
            n += f->vectorDescriptor[i] * f->vectorDescriptor[i];
        EXPECT_NEAR(n, 1.0, 1e-5);
        EXPECT_GE(f->angle, -std::numbers::pi_v<float>);
        EXPECT_LE(f->angle, std::numbers::pi_v<float>);
    }
    clearFeatures(v);

    // A uniform patch: zero gradients, 64 zeros.
    auto u = flat(100, 100, 140);
    DHIPPyramid pu(u.get(), 2);
    DHIPDescriptor du(&pu);
    std::vector<Feature*> one = {feature(50, 50, 1.2f)};
    du.describeFeatures(&one, nullptr);
    // The feature is kept although its vector has length 0. Dividing by that length would give
    // NaN, which fails the comparison with 0 below.
    ASSERT_EQ(one.size(), 1u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(one[0]->vectorDescriptor[i], 0.0f);
    clearFeatures(one);
}

// Noise makes neighbouring pixels differ, so reading the wrong octave or being one pixel off shows
// at once.
TEST_F(Dhip, PatchSamplingPicksTheOctaveThatFitsTheSize)
{
    std::mt19937 rng(17);
    auto im = std::make_unique<byteImage>(400, 300);
    for (int i = 0; i < 400 * 300; ++i)
        im->pixels[i] = static_cast<uint8_t>(rng());
    DHIPPyramid p(im.get(), 2);
    DHIPDescriptor d(&p);
    struct Case {
        float x, y, scale;
        int octave;
    } cases[] = {{50, 50, 1.2f, 0}, {200, 150, 4.8f, 1}, {200, 150, 10.0f, 2}};
    // The octave is the one that brings a patch cell to between one and two of its pixels. Scale
    // 4.8 spans 83 pixels, 83 / 33 = 2.52, halved to 1.26. Scale 10 spans 171, 5.18 per cell, and
    // a quarter of that is 1.30. Scale 1.2 is already below one and stays in octave 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Feature f;
        f.x = c.x;
        f.y = c.y;
        f.scale = c.scale;
        // findOrientation returns a patch that the caller owns.
        std::unique_ptr<byteImage> patch(d.findOrientation(&f));
        ASSERT_NE(patch, nullptr);
        ASSERT_EQ(patch->width, 33);
        const double h = 8.5 * c.scale;
        const int left = static_cast<int>(c.x - h + 0.5), right = static_cast<int>(c.x + h + 0.5);
        const int top = static_cast<int>(c.y - h + 0.5), bottom = static_cast<int>(c.y + h + 0.5);
        float cw = (right - left + 1) / 33.0f, ch = (bottom - top + 1) / 33.0f;
        const int e = 1 << c.octave;
        cw /= e;
        ch /= e;
        const byteImage* o = p.octaves[c.octave].image;
        for (int j = 0; j < 33; ++j)
            for (int k = 0; k < 33; ++k) {
                // The corner is divided as a float: 159 / 2 must stay 79.5, or the patch would
                // shift by half a pixel. The minimum keeps the rounded position inside the octave.
                const int col = std::min(o->width - 1, static_cast<int>(k * cw + 0.5f + static_cast<float>(left) / e));
                const int row = std::min(o->height - 1, static_cast<int>(j * ch + 0.5f + static_cast<float>(top) / e));
                ASSERT_EQ(patch->at(k, j), o->at(col, row)) << k << "," << j;
            }
        if (c.octave == 0) { // cells of about 0.64 pixels: neighbouring patch pixels repeat sources
            // With left = 40 and cells of 0.636, columns 1 and 2 land at 41.14 and 41.77, both
            // pixel 41.
            EXPECT_EQ(patch->at(1, 0), patch->at(2, 0));
        }
    }
}

TEST_F(Dhip, DescriptorOrientationFollowsTheBrightSide)
{
    // A bright half-disc to the right of the centre gives angle 0; turning
    // the scene turns the angle with it, and the descriptor stays close.
    const double pi = std::numbers::pi;
    std::vector<float> first;
    double firstAngle = 0;
    for (double turn : {0.0, pi / 3, -2.0}) {
        Scene s;
        s.blobs.push_back({100 + 4 * std::cos(turn), 100 + 4 * std::sin(turn), 3.0, 100});
        // A weaker dark blob a quarter turn further on makes the scene asymmetric, so the
        // descriptor has more to compare than one round spot.
        s.blobs.push_back({100 - 3 * std::sin(turn), 100 + 3 * std::cos(turn), 2.0, -40});
        auto im = s.render(200, 200);
        DHIPPyramid p(im.get(), 2);
        DHIPDescriptor d(&p);
        auto* f = new Feature();
        f->x = 100;
        f->y = 100;
        f->scale = 1.6f;
        std::vector<Feature*> v = {f};
        d.describeFeatures(&v, nullptr);
        ASSERT_EQ(v.size(), 1u);
        if (first.empty())
            firstAngle = f->angle;
        EXPECT_LE(std::fabs(firstAngle), 0.5); // the bright side lies to the right
        // The remainder brings the difference into -pi to pi, so angles just either side of the
        // wrap count as close: 2 pi - 0.05 becomes -0.05.
        const double da = std::remainder(f->angle - firstAngle - turn, 2 * pi);
        EXPECT_LE(std::fabs(da), 0.1) << turn;
        if (first.empty()) {
            // The first turn is 0 and supplies both references. The vector is stored only here,
            // after its emptiness has told the angle code above that this is the first round.
            first.assign(f->vectorDescriptor, f->vectorDescriptor + 64);
        } else {
            double dist = 0;
            for (int i = 0; i < 64; ++i)
                dist += (first[i] - f->vectorDescriptor[i]) * (first[i] - f->vectorDescriptor[i]);
            // Both vectors have length 1, so their distance lies between 0 and 2, and 0.25 means
            // nearly the same direction.
            EXPECT_LT(std::sqrt(dist), 0.25) << turn;
        }
        clearFeatures(v);
    }
}

} // namespace
