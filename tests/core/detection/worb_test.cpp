/*
 * Checks the detector stage by stage: threshold table, bordered pyramid, detection, thinning by
 * cells and descriptors. Some tests run detection and description together through runWorb; others
 * feed hand-made keypoints to a single stage, so that the expected values can be worked out by
 * hand. Keypoints are in the pixels of their bordered level, with the image starting at 25, while
 * features are in full-size image pixels. Tests that receive features hand them to clearFeatures
 * when done.
 */
#include "core/detection/detail/orb_pattern_31.h"
#include "core/detection/worb_detector.h"
#include "tests/scenes/synthetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <map>
#include <random>

namespace {

using namespace orx::OxDetection;
using orx::test::Scene;

// Writes w * h bytes in one run, so it relies on rows that follow each other without padding.
std::unique_ptr<byteImage> flat(int w, int h, uint8_t v)
{
    auto im = std::make_unique<byteImage>(w, h);
    std::memset(im->pixels, v, static_cast<size_t>(w) * h);
    return im;
}

// Both steps use one detector because an octave refers to a level of that detector's pyramid. The
// size check demands that description drops none of the detector's own keypoints. It is EXPECT and
// not ASSERT, since ASSERT cannot be used in a function that returns a value. The caller passes
// the result to clearFeatures.
std::vector<Feature*> runWorb(const byteImage* im, int budget = 2560, float detectionScale = 1.0f)
{
    WORBDetector det(im, budget);
    std::vector<_fKeypoint> kps;
    EXPECT_TRUE(det.detectAndAddFeatures(kps, nullptr));
    std::vector<Feature*> out;
    det.describeFeaturesBRIEF(kps, &out, detectionScale);
    EXPECT_EQ(out.size(), kps.size());
    return out;
}

TEST(WorbDetector, ThresholdTable)
{
    // The table is static and no detector is constructed in this test, so it is set up explicitly
    // before it is read.
    WORBDetector::init();
    struct Case {
        // A difference d within -t..t gives 0, one below gives 1 and one above gives 2. With t =
        // 10, d = -10 is still 0, while d = -11, at index 244, is 1.
        int t, d, expected;
    } cases[] = {{0, 0, 0}, {0, -1, 1}, {0, 1, 2}, {10, -10, 0}, {10, -11, 1}, {10, 10, 0}, {10, 11, 2},
                 {255, -255, 0}, {255, 255, 0}, {3, -255, 1}, {3, 255, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(WORBDetector::threshold_tabs[c.t][c.d + 255], c.expected) << c.t << " " << c.d;
    // Differences end at index 255 + 255 = 510; the last entry of each row is spare and must be 0.
    for (int t = 0; t < 256; ++t)
        EXPECT_EQ(WORBDetector::threshold_tabs[t][511], 0);
}

TEST(WorbDetector, PyramidAndThresholdLevels)
{
    Scene s = Scene::texture(400, 300, 5);
    auto im = s.render(400, 300);
    WORBDetector det(im.get(), 2560);
    ASSERT_EQ(det.levelCount(), 16);
    EXPECT_EQ(det.border, 25);
    EXPECT_EQ(det.fastBorder, 27);
    for (int l = 0; l < 16; ++l) {
        // Sizes are rounded from the full size, not from the previous level. Level 1 is 400 / 1.33
        // = 300.75, so 301, by 226 pixels, and 351 x 276 with the border of 25 on each side.
        const double f = std::pow(1.33, l);
        const int w = static_cast<int>(400 / f + 0.5), h = static_cast<int>(300 / f + 0.5);
        const byteImage* g = det.greyLevel(l);
        const byteImage* t = det.thresholdLevel(l);
        EXPECT_EQ(g->width, std::max(w, 1) + 50);
        EXPECT_EQ(g->height, std::max(h, 1) + 50);
        EXPECT_EQ(t->width, g->width);
        EXPECT_EQ(t->height, g->height);
    }
    // Every FAST threshold lies in 3..24, and the outer band of level 0 is 24.
    const byteImage* t0 = det.thresholdLevel(0);
    for (int y = 25; y < 325; ++y)
        for (int x = 25; x < 425; ++x) {
            ASSERT_GE(t0->at(x, y), 3);
            ASSERT_LE(t0->at(x, y), 24);
        }
    // Samples of the outer band: the first image column, the first image row and the last image
    // pixel.
    EXPECT_EQ(t0->at(25, 150), 24);
    EXPECT_EQ(t0->at(200, 25), 24);
    EXPECT_EQ(t0->at(424, 324), 24);
    // Level 0 holds the image itself inside its border.
    EXPECT_EQ(std::memcmp(det.greyLevel(0)->line(25) + 25, im->line(0), 400), 0);
}

TEST(WorbDetector, FlatImageGivesNothing)
{
    // Finding nothing is still a successful detection: runWorb expects true from the detector
    // along with the empty list.
    for (uint8_t v : {0, 128, 255}) {
        auto im = flat(300, 200, v);
        auto f = runWorb(im.get());
        EXPECT_TRUE(f.empty());
        clearFeatures(f);
    }
}

TEST(WorbDetector, FindsTheCornersOfASquareWithTheirOrientation)
{
    Scene s;
    s.background = 60;
    s.boxes.push_back({100, 100, 30, 30, 0, 80}); // bright square, edges at 70 and 130
    auto im = s.render(200, 200);
    auto f = runWorb(im.get());
    const double pi = std::numbers::pi;
    // Corner and the direction from it to the square's centre (the bright centroid).
    struct Corner {
        // With y pointing down, the centre seen from (70, 70) is at (+30, +30), hence pi / 4, and
        // from (70, 130) at (+30, -30), hence -pi / 4.
        double x, y, angle;
    } corners[] = {{70, 70, pi / 4}, {130, 70, 3 * pi / 4}, {70, 130, -pi / 4}, {130, 130, -3 * pi / 4}};
    for (const Corner& c : corners) {
        const Feature* best = nullptr;
        double bd = 1e9;
        for (const Feature* p : f) {
            const double d = std::hypot(p->x - c.x, p->y - c.y);
            // Coarser levels are left out because the 2 pixel tolerance and the scale of 31 below
            // apply to level 0.
            if (p->level == 0 && d < bd) {
                bd = d;
                best = p;
            }
        }
        ASSERT_NE(best, nullptr);
        EXPECT_LE(bd, 2.0) << c.x << "," << c.y;
        // The remainder wraps the difference into -pi..pi, so 5 pi / 4 would count as equal to -3
        // pi / 4.
        double da = std::remainder(best->angle - c.angle, 2 * pi);
        EXPECT_LE(std::fabs(da), 0.15) << c.x << "," << c.y;
        EXPECT_EQ(best->kind, 1);
        EXPECT_FLOAT_EQ(best->scale, 31.0f);
        EXPECT_FLOAT_EQ(best->weight, 0.5f);
        EXPECT_EQ(best->vectorDescriptor, nullptr);
        EXPECT_NE(best->binaryDescriptor, nullptr);
    }
    // Straight edges and the flat inside give no points: every point of the
    // levels on which the square is still large (60 pixels / 1.33^4 = 19)
    // lies near a corner.
    for (const Feature* p : f) {
        if (p->level > 4)
            continue;
        double d = 1e9;
        for (const Corner& c : corners)
            d = std::min(d, std::hypot(p->x - c.x, p->y - c.y));
        // The tolerance grows with the pixel size of the level: 5 pixels at level 0, about 9.3 at
        // level 4.
        EXPECT_LE(d, 3.0 + 2.0 * std::pow(1.33, p->level)) << p->x << "," << p->y << " level " << p->level;
    }
    clearFeatures(f);
}

TEST(WorbDetector, KeypointsKeepTheirDistanceFromTheBorderedEdge)
{
    Scene s = Scene::texture(320, 240, 11);
    auto im = s.render(320, 240);
    WORBDetector det(im.get(), 2560);
    std::vector<_fKeypoint> kps;
    ASSERT_TRUE(det.detectAndAddFeatures(kps, nullptr));
    ASSERT_FALSE(kps.empty());
    for (const _fKeypoint& k : kps) {
        const byteImage* g = det.greyLevel(k.octave);
        EXPECT_GE(k.x, 27);
        EXPECT_GE(k.y, 27);
        // The limit is inclusive and leaves 27 columns on the right as on the left: level 0 is 370
        // wide, so x may reach 342.
        EXPECT_LE(k.x, g->width - 28);
        EXPECT_LE(k.y, g->height - 28);
        EXPECT_GE(k.angle, -std::numbers::pi_v<float>);
        EXPECT_LE(k.angle, std::numbers::pi_v<float>);
        EXPECT_FLOAT_EQ(k.size, static_cast<float>(31 * std::pow(1.33, k.octave)));
    }
    // Every level's responses have mean absolute value 1 before thinning, so
    // the kept ones are of order 1.
    double sum = 0;
    for (const _fKeypoint& k : kps)
        sum += std::fabs(k.response);
    EXPECT_GT(sum / kps.size(), 0.5);
}

TEST(WorbDetector, PatchSizeBelowTwoDoesNothing)
{
    Scene s = Scene::texture(200, 200, 2);
    auto im = s.render(200, 200);
    WORBDetector det(im.get(), 2560, 1.33, 16, 24, 2, 0, 1);
    std::vector<_fKeypoint> kps;
    // A refusal is told by the false return, which separates it from an image that merely has no
    // corners.
    EXPECT_FALSE(det.detectAndAddFeatures(kps, nullptr));
    EXPECT_TRUE(kps.empty());
}

TEST(WorbDetector, FilterKeypoints)
{
    auto im = flat(210, 210, 100);
    WORBDetector det(im.get(), 2560);
    // Size is not set here; the tie check below relies on it being 0 in a fresh keypoint.
    auto kp = [](float x, float y, int octave, float response) {
        _fKeypoint k;
        k.x = x;
        k.y = y;
        k.octave = octave;
        k.response = response;
        return k;
    };
    // Two levels whose positions scaled to level 0 share the 3 x 3 cell (1, 1):
    // level 0 at 25 + 4 and level 1 at 25 + 3 / 1.33.
    std::vector<_fKeypoint> in = {kp(29, 29, 0, 1.0f), kp(27.5f, 27.5f, 1, 2.0f), kp(40, 29, 0, 0.5f)};
    std::vector<_fKeypoint> out;
    // The first keypoint gives (29 - 25) / 3 = 1.33 and the second 2.5 * 1.33 / 3 = 1.11, so both
    // fall in cell 1 on each axis and the stronger wins. The third has 15 / 3 = 5 in x and stays
    // alone.
    det.filterKeypoints(in, out, 25, 16, 3.0f, 3.0f, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].octave, 1);
    EXPECT_FLOAT_EQ(out[0].response, 2.0f);
    // The key holds one cell index in the low 16 bits and the other above them, here 65537.
    EXPECT_EQ(out[0].cellKey, 1 | (1 << 16));
    EXPECT_FLOAT_EQ(out[1].x, 40.0f);
    // Equal responses: the first in order wins.
    in = {kp(29, 29, 0, 1.0f), kp(30, 30, 0, 1.0f)};
    // The size only marks the second keypoint, to show which of the two survived.
    in[1].size = 5;
    det.filterKeypoints(in, out, 25, 16, 3.0f, 3.0f, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].size, 0.0f);
    // Positions left of the border count as cell 0.
    in = {kp(3, 3, 0, 1.0f)};
    det.filterKeypoints(in, out, 25, 16, 3.0f, 3.0f, 1);
    EXPECT_EQ(out[0].cellKey, 0);

    // A budget below 98 keeps only the strongest of each of the 49 cells;
    // 2560 keeps at most 52 per cell.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(25, 235), r(0, 10);
    std::vector<_fKeypoint> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(kp(u(rng), u(rng), 0, r(rng)));
    for (int budget : {97, 2560}) {
        std::vector<_fKeypoint> copy = many;
        // Offsets run from 0 to 210. A cell of 211 / 7 = 30.14 keeps 210 in the seventh cell,
        // where a cell of 30 would open an eighth. The 5000 points average 102 per cell, well
        // above the cap of 52, so the cap is put to work.
        det.filterKeypoints(copy, out, 25, 16, 211 / 7.0f, 211 / 7.0f, budget / 49);
        std::map<int, int> perCell;
        for (const _fKeypoint& k : out)
            ++perCell[k.cellKey];
        EXPECT_EQ(perCell.size(), 49u);
        for (auto [key, n] : perCell)
            EXPECT_LE(n, budget < 98 ? 1 : 52);
        // The output is ordered by cell key, so the keypoints of one cell are neighbours.
        for (size_t i = 1; i < out.size(); ++i)
            EXPECT_LE(out[i - 1].cellKey, out[i].cellKey);
    }
}

TEST(WorbDescriptor, ReadsThePatternTurnedByTheAngle)
{
    std::mt19937 rng(9);
    auto im = std::make_unique<byteImage>(120, 120);
    for (int i = 0; i < 120 * 120; ++i)
        im->pixels[i] = static_cast<uint8_t>(rng());
    const int* pat = detail::bit_pattern_31_;
    const int cx = 60, cy = 61;
    struct Case {
        float angle;
        // The functions turn a pattern point into column and row offsets. A quarter turn takes (3,
        // 5) to (-5, 3); multiples of it land on whole pixels, so the expected reads need no
        // rounding.
        int (*col)(int px, int py);
        int (*row)(int px, int py);
    } cases[] = {
        {0.0f, [](int px, int) { return px; }, [](int, int py) { return py; }},
        {std::numbers::pi_v<float> / 2, [](int, int py) { return -py; }, [](int px, int) { return px; }},
        {std::numbers::pi_v<float>, [](int px, int) { return -px; }, [](int, int py) { return -py; }},
    };
    for (const Case& c : cases) {
        _fKeypoint kp;
        kp.x = cx;
        kp.y = cy;
        kp.angle = c.angle;
        uint8_t desc[32];
        WORBDetector::computeOrbDescriptor(kp, im.get(), pat, desc, 32, 2);
        for (int i = 0; i < 256; ++i) {
            // Each bit takes four numbers, the x and y of two points, and is set when the first
            // point is darker. Bits fill a byte from the low end: bit 10 is bit 2 of byte 1.
            const int* t = pat + 4 * i;
            const int a = im->at(cx + c.col(t[0], t[1]), cy + c.row(t[0], t[1]));
            const int b = im->at(cx + c.col(t[2], t[3]), cy + c.row(t[2], t[3]));
            EXPECT_EQ((desc[i / 8] >> (i % 8)) & 1, a < b ? 1 : 0) << "bit " << i << " angle " << c.angle;
        }
    }
    // A uniform patch gives all zero bits at any angle.
    auto u = flat(80, 80, 90);
    _fKeypoint kp;
    kp.x = 40;
    kp.y = 40;
    kp.angle = 0.7f;
    uint8_t desc[32];
    // Filled with ones first, so the zeros below can only come from the call. Equal greys give 0
    // because the comparison is strict.
    std::memset(desc, 0xFF, 32);
    WORBDetector::computeOrbDescriptor(kp, u.get(), pat, desc, 32, 2);
    for (uint8_t b : desc)
        EXPECT_EQ(b, 0);
}

TEST(WorbDescriptor, CoordinatesInFullSizePixels)
{
    Scene s = Scene::texture(300, 300, 4);
    auto im = s.render(300, 300);
    WORBDetector det(im.get(), 2560);
    std::vector<_fKeypoint> none;
    std::vector<Feature*> out;
    det.describeFeaturesBRIEF(none, &out, 0.5f);
    EXPECT_TRUE(out.empty());

    _fKeypoint k;
    k.x = 125;
    k.y = 75;
    k.octave = 2;
    k.angle = 0.3f;
    k.size = static_cast<float>(31 * 1.33 * 1.33);
    k.response = 1.5f;
    std::vector<_fKeypoint> one = {k};
    det.describeFeaturesBRIEF(one, &out, 0.5f);
    ASSERT_EQ(out.size(), 1u);
    // The border comes off first, then the level and detection scales are undone: (125 - 25) *
    // 1.7689 / 0.5 = 353.78.
    EXPECT_NEAR(out[0]->x, 100 * 1.33 * 1.33 / 0.5, 1e-3);
    EXPECT_NEAR(out[0]->y, 50 * 1.33 * 1.33 / 0.5, 1e-3);
    EXPECT_EQ(out[0]->level, 2);
    EXPECT_FLOAT_EQ(out[0]->scale, k.size); // detection-image pixels
    EXPECT_FLOAT_EQ(out[0]->strength, 1.5f);
    EXPECT_FLOAT_EQ(out[0]->angle, 0.3f);
    clearFeatures(out);

    // Foreign keypoints that would read outside their level give no feature.
    _fKeypoint bad = k;
    bad.x = 5;
    _fKeypoint badLevel = k;
    // Levels run from 0 to 15, so 16 is the first invalid one.
    badLevel.octave = 16;
    _fKeypoint nan = k;
    // Ordered comparisons with NaN are false, so a test for y being too small or too large would
    // not catch it; the range check has to reject it too.
    nan.y = NAN;
    std::vector<_fKeypoint> foreign = {bad, badLevel, nan};
    WORBDetector det2(im.get(), 2560);
    det2.describeFeaturesBRIEF(foreign, &out, 1.0f);
    EXPECT_TRUE(out.empty());
}

} // namespace
