#include "core/detection/ransac.h"
#include "core/detection/registration_config.h"
#include "matching_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace orx;
using namespace orx::OxMatching;
using orx::test::Homography;
using orx::test::makePoints;

namespace {

Homography similarity(double scale, double angleDeg, double tx, double ty)
{
    const double a = angleDeg * M_PI / 180;
    Homography h;
    h.h[0] = scale * std::cos(a);
    h.h[1] = -scale * std::sin(a);
    h.h[2] = tx;
    h.h[3] = scale * std::sin(a);
    h.h[4] = scale * std::cos(a);
    h.h[5] = ty;
    return h;
}

struct Outcome {
    int inliers = 0;
    int outliersKept = 0;
    int inliersLost = 0;
};

// Runs the pair's RANSAC and scores its inliers against the truth.
Outcome filter(const std::vector<_ControlPointPair>& pts, const std::vector<bool>& outlier, bool loose,
               tpoint sizeA, tpoint sizeB, MatchingImgPair** keep = nullptr)
{
    auto* pair = new MatchingImgPair(0, 1, sizeA, sizeB, 500, 500, pts, nullptr, nullptr);
    pair->ransacFiltration(true, loose);
    Outcome o;
    o.inliers = pair->inlierCount;
    int trueInliers = 0;
    for (bool b : outlier)
        trueInliers += b ? 0 : 1;
    for (int i = 0; i < pair->inlierCount; ++i)
        for (std::size_t j = 0; j < pts.size(); ++j)
            if (pts[j].xA == pair->inliers[i].xA && pts[j].yA == pair->inliers[i].yA && outlier[j])
                ++o.outliersKept;
    o.inliersLost = trueInliers - (pair->inlierCount - o.outliersKept);
    if (keep)
        *keep = pair;
    else
        delete pair;
    return o;
}

} // namespace

class RansacTest : public ::testing::Test {
protected:
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
    void TearDown() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

// The first pass draws 2-point samples 2000 times: with inlier fraction p a
// clean sample is missed with probability (1 - p^2)^2000, below 1e-9 for
// p >= 0.1; the second pass draws from pass-1 inliers. So every row must find
// its model and drop the outliers.
TEST_F(RansacTest, RecoversSimilarityAndHomographyWithOutliers)
{
    struct Case {
        const char* name;
        Homography model;
        double rotationDeg;
        int inliers, outliers;
        bool loose;
    };
    Homography persp = similarity(1.0, 3, -250, 12);
    persp.h[6] = 4e-5;
    persp.h[7] = -2e-5;
    const Case cases[] = {
        {"shift", similarity(1.0, 0, -300, 5), 0, 60, 60, false},
        {"turn and scale", similarity(1.2, 12, -200, 40), 12, 40, 120, false},
        {"heavy outliers", similarity(0.9, -8, -320, -20), -8, 30, 270, false},
        {"perspective", persp, 3, 80, 80, false},
        {"loose", similarity(1.5, 30, -100, 0), 30, 50, 100, true},
    };
    for (const Case& c : cases)
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            std::vector<bool> outlier;
            const auto pts = makePoints(c.model, c.rotationDeg * M_PI / 180, c.inliers, c.outliers, 640, 480, seed,
                                        &outlier);
            const Outcome o = filter(pts, outlier, c.loose, tpoint{640, 480}, tpoint{640, 480});
            EXPECT_LE(o.outliersKept, 1) << c.name << " seed " << seed;
            // Inliers that the model maps outside tolerance are none (noise 0.3 px).
            EXPECT_LE(o.inliersLost, c.inliers / 20) << c.name << " seed " << seed;
        }
}

TEST_F(RansacTest, AllOutliersGiveNoModelWorthAccepting)
{
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        std::vector<bool> outlier;
        const auto pts = makePoints(Homography{}, 0, 0, 150, 640, 480, seed, &outlier);
        const Outcome o = filter(pts, outlier, false, tpoint{640, 480}, tpoint{640, 480});
        // The driver's acceptance needs inliers >= 0.22 overlap + 5.
        EXPECT_LT(o.inliers, 5 + 1) << seed;
    }
}

TEST_F(RansacTest, EqualInputGivesEqualResults)
{
    std::vector<bool> outlier;
    const auto pts = makePoints(similarity(1.1, 5, -250, 0), 5 * M_PI / 180, 40, 60, 640, 480, 9, &outlier);
    MatchingImgPair *a = nullptr, *b = nullptr;
    filter(pts, outlier, false, tpoint{640, 480}, tpoint{640, 480}, &a);
    filter(pts, outlier, false, tpoint{640, 480}, tpoint{640, 480}, &b);
    ASSERT_EQ(a->inlierCount, b->inlierCount);
    EXPECT_EQ(a->overlapCount, b->overlapCount);
    for (int i = 0; i < a->inlierCount; ++i)
        EXPECT_EQ(std::memcmp(&a->inliers[i], &b->inliers[i], sizeof(_ControlPointPair)), 0);
    delete a;
    delete b;
}

TEST_F(RansacTest, BoundsAreStrict)
{
    // Samples come only from p0 and p1 (an exact unit model); p2 sits exactly
    // at the distance or angle bound.
    std::vector<_ControlPointPair> test(3);
    test[0].xA = test[0].xB = 10;
    test[0].yA = test[0].yB = 10;
    test[1].xA = test[1].xB = 300;
    test[1].yA = test[1].yB = 200;
    test[2].xA = 100;
    test[2].yA = 100;
    struct Case {
        double dx, dy, angleA, maxDistance, maxAngle;
        int expected;
    };
    const Case cases[] = {
        {3, 4, 0, 5.0, 0.3, 2},      // exactly maxDistance
        {3, 4, 0, 5.0001, 0.3, 3},
        {0, 0, 0.3, 5.0, 0.3, 2},    // exactly maxAngle
        {0, 0, 0.3, 5.0, 0.30001, 3},
    };
    for (const Case& c : cases) {
        test[2].xB = 100 + c.dx;
        test[2].yB = 100 + c.dy;
        test[2].angleA = c.angleA;
        std::vector<_ControlPointPair> out(3);
        int n = -1, overlap = -1;
        Ransac r(test.data(), 3, test.data(), 2, out.data(), &n, &overlap, 640, 480, false);
        r.execute(50, 2, c.maxDistance, c.maxAngle, 1.5, 1.5, nullptr, nullptr, 1, 1);
        EXPECT_EQ(n, c.expected) << c.maxDistance << " " << c.maxAngle;
    }
}

TEST_F(RansacTest, ScaleLimitsAndDegenerateSamples)
{
    std::vector<_ControlPointPair> two(2);
    two[1].xA = 100;
    for (double ratio : {2.5, 0.4, 1.9}) {
        two[1].xB = 100 / ratio;
        std::vector<_ControlPointPair> out(2);
        int n = -1, overlap = -1;
        Ransac r(two.data(), 2, two.data(), 2, out.data(), &n, &overlap, 640, 480, false);
        r.execute(20, 2, 5, 0.3, 2.0, 1.5, nullptr, nullptr, 1, 1);
        EXPECT_EQ(n, ratio == 1.9 ? 2 : 0) << ratio;
    }
    // Identical points: the identity model, scale 1.
    std::vector<_ControlPointPair> same(6);
    for (auto& p : same) {
        p.xA = p.xB = 50;
        p.yA = p.yB = 60;
    }
    std::vector<_ControlPointPair> out(6);
    int n = -1, overlap = -1;
    Ransac r(same.data(), 6, same.data(), 6, out.data(), &n, &overlap, 640, 480, false);
    r.execute(10, 2, 5, 0.3, 1.5, 1.5, nullptr, nullptr, 1, 1);
    EXPECT_EQ(n, 2); // the sample; the rest equal it and are skipped
    EXPECT_EQ(r.bestModel()[0], 1.0);
    EXPECT_EQ(r.bestModel()[2], 0.0);
}

TEST_F(RansacTest, TooFewPairsRunNothing)
{
    std::vector<_ControlPointPair> pts(3);
    std::vector<_ControlPointPair> out(3, _ControlPointPair{});
    out[0].xA = 77;
    int n = 5, overlap = 5;
    Ransac r(pts.data(), 3, pts.data(), 3, out.data(), &n, &overlap, 640, 480, true);
    r.execute(100, 2, 5, 0.3, 1.5, 1.5, nullptr, nullptr, 1, 1); // four-point raises minInliers to 4
    EXPECT_EQ(n, 0);
    EXPECT_EQ(overlap, 0);
    EXPECT_EQ(out[0].xA, 77);
}

TEST_F(RansacTest, FourPointSampleWithSpreadOrientationsIsSkipped)
{
    const Homography shift = similarity(1.0, 0, -50, 0);
    std::vector<bool> outlier;
    auto pts = makePoints(shift, 0, 4, 0, 640, 480, 3, &outlier, 0.0);
    for (int i = 0; i < 4; ++i)
        pts[i].angleB = pts[i].angleA - (i == 3 ? 0.5 : 0.0);
    std::vector<_ControlPointPair> out(4);
    int n = -1, overlap = -1;
    Ransac r(pts.data(), 4, pts.data(), 4, out.data(), &n, &overlap, 640, 480, true);
    r.execute(50, 4, 5, 0.3, 1.5, 1.5, nullptr, nullptr, 1, 1); // spread 0.5 > 1.5 x 0.3
    EXPECT_EQ(n, 0);
    for (int i = 0; i < 4; ++i)
        pts[i].angleB = pts[i].angleA - (i == 3 ? 0.4 : 0.0);
    Ransac r2(pts.data(), 4, pts.data(), 4, out.data(), &n, &overlap, 640, 480, true);
    r2.execute(50, 4, 5, 0.35, 1.5, 1.5, nullptr, nullptr, 1, 1); // spread 0.4 within 0.525, mean 0.1 off
    EXPECT_EQ(n, 4);
}

TEST_F(RansacTest, FourPointOverlapUsesImageBSize)
{
    // B is half as wide: A's points map to x in [-160, 480], so those landing
    // in [320, 480) lie inside A's width but outside B. With B's bounds only
    // points predicted inside B count towards the overlap.
    Homography h = similarity(1.0, 0, -160, 0);
    std::vector<bool> outlier;
    const auto pts = makePoints(h, 0, 60, 120, 640, 480, 4, &outlier);
    auto* pair = new MatchingImgPair(0, 1, tpoint{640, 480}, tpoint{320, 480}, 500, 500, pts, nullptr, nullptr);
    pair->ransacFiltration(false, false);
    int inB = 0, inA = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        double x, y;
        h.apply(pts[i].xA, pts[i].yA, x, y);
        if (outlier[i] && x >= 0 && y >= 0 && y < 480)
            (x < 320 ? inB : inA) += 1;
    }
    ASSERT_GT(inA, 10); // the fixture must tell the two widths apart
    EXPECT_NEAR(pair->overlapCount - pair->inlierCount, inB, 2);
    delete pair;
}

TEST_F(RansacTest, FourPointModelKeepsPositiveScaleWhateverTheNullVectorSign)
{
    // Exact four-point samples: the model must pass its own perspective test
    // on the sample (w near 1), whichever sign the decomposition gives the
    // null vector. The last three rows get a negative one.
    struct Case {
        double h[8];
        uint64_t seed;
    };
    const Case cases[] = {
        {{1, 0, -50, 0, 1, 0, 0, 0}, 1},
        {{1.1, -0.28, -200, 0.28, 1.1, 5, 3e-5, -4e-5}, 2},
        {{0.98695, -0.22626, -257.272, 0.22626, 0.98695, -371.563, -9.35411e-05, -5.01834e-05}, 5},
        {{-0.692693, 0.183243, -342.998, -0.183243, -0.692693, 201.611, 6.19173e-06, -2.57996e-05}, 10},
        {{0.855543, -0.0589703, -92.2798, 0.0589703, 0.855543, -90.4708, 6.17015e-05, -5.06711e-05}, 13},
    };
    for (const Case& c : cases) {
        Homography h;
        std::copy(c.h, c.h + 8, h.h);
        std::vector<bool> outlier;
        const auto pts = makePoints(h, 0, 4, 0, 640, 480, c.seed, &outlier, 0.0);
        std::vector<_ControlPointPair> out(4);
        int n = -1, overlap = -1;
        Ransac r(pts.data(), 4, pts.data(), 4, out.data(), &n, &overlap, 640, 480, true);
        r.execute(5, 4, 1.0, 7.0, 1.5, 1.5, nullptr, nullptr, 1, 1);
        EXPECT_EQ(n, 4) << "seed " << c.seed;
        EXPECT_GT(r.bestModel()[8], 0) << "seed " << c.seed;
    }
}
