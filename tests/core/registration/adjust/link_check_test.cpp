// Pair rotations fitted to control points, and the links that disagree with
// the chain of stronger links.
#include "core/registration/adjust/link_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using orx::OxMatching::MatchingImgPair;
using orx::OxRegistration::linkDisagreements;
using orx::OxRegistration::pairFitFocalFactor;
using orx::OxRegistration::pairRotation;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr int kW = 1600, kH = 1200;

struct Mat {
    double m[9];
};

// Camera-to-world rotation: yaw about y, then pitch about x, then roll about z.
Mat camera(double yaw, double pitch, double roll)
{
    const double cy = std::cos(yaw * kRad), sy = std::sin(yaw * kRad), cp = std::cos(pitch * kRad),
                 sp = std::sin(pitch * kRad), cr = std::cos(roll * kRad), sr = std::sin(roll * kRad);
    const Mat Y{{cy, 0, sy, 0, 1, 0, -sy, 0, cy}}, P{{1, 0, 0, 0, cp, -sp, 0, sp, cp}}, R{{cr, -sr, 0, sr, cr, 0, 0, 0, 1}};
    auto mul = [](const Mat& a, const Mat& b) {
        Mat c{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                c.m[3 * r + k] = a.m[3 * r] * b.m[k] + a.m[3 * r + 1] * b.m[3 + k] + a.m[3 * r + 2] * b.m[6 + k];
        return c;
    };
    return mul(mul(Y, P), R);
}

// A world direction as a pixel of a camera; false behind it or off the image.
bool project(const Mat& g, double focal, const double w[3], double* x, double* y)
{
    const double v[3] = {g.m[0] * w[0] + g.m[3] * w[1] + g.m[6] * w[2], g.m[1] * w[0] + g.m[4] * w[1] + g.m[7] * w[2],
                         g.m[2] * w[0] + g.m[5] * w[1] + g.m[8] * w[2]};
    if (v[2] <= 0)
        return false;
    *x = focal * v[0] / v[2] + kW / 2.0;
    *y = focal * v[1] / v[2] + kH / 2.0;
    return *x >= 0 && *x < kW && *y >= 0 && *y < kH;
}

// Points seen by both cameras on a grid of directions; image B's camera
// may be given turned away from the truth (a link on repeated structure).
std::unique_ptr<MatchingImgPair> pairOf(int a, int b, const Mat& ga, const Mat& gb, double fa, double fb,
                                        int maxPoints = 40)
{
    auto p = std::make_unique<MatchingImgPair>(a, b, orx::tpoint{kW, kH}, orx::tpoint{kW, kH}, fa, fb,
                                               std::vector<orx::OxMatching::_ControlPointPair>{}, nullptr, nullptr);
    for (int i = 0; i < 40 && p->inlierCount < maxPoints; ++i)
        for (int j = 0; j < 12 && p->inlierCount < maxPoints; ++j) {
            const double yaw = i * 9.0 * kRad, pitch = (j - 6) * 4.0 * kRad;
            const double w[3] = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            double xa, ya, xb, yb;
            if (project(ga, fa, w, &xa, &ya) && project(gb, fb, w, &xb, &yb))
                p->addInlier(xa, ya, xb, yb, false, false);
        }
    p->acceptedCount = p->inlierCount;
    return p;
}

double angleOf(const double R[9], const Mat& ga, const Mat& gb)
{
    // The true rotation from A's rays to B's is gb^T ga; compare traces.
    double t = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double truth = 0;
            for (int k = 0; k < 3; ++k)
                truth += gb.m[3 * k + r] * ga.m[3 * k + c];
            t += R[3 * r + c] * truth;
        }
    return std::acos(std::clamp((t - 1.0) / 2.0, -1.0, 1.0)) / kRad;
}

TEST(PairRotation, RecoversTheTurnBetweenTwoCameras)
{
    struct Case {
        double yaw, pitch, roll, fa, fb;
    } cases[] = {
        {30, 0, 0, 1100, 1100},   // a turn in one row
        {-25, 12, 3, 1100, 1100}, // into the next row, slightly rolled
        {20, -8, -90, 900, 1300}, // portrait camera, different lenses
        {0, 0, 0, 1100, 1100},    // no turn at all
    };
    for (const Case& c : cases) {
        const Mat ga = camera(10, 5, 0), gb = camera(10 + c.yaw, 5 + c.pitch, c.roll);
        const auto p = pairOf(0, 1, ga, gb, c.fa, c.fb);
        ASSERT_GE(p->inlierCount, 10) << c.yaw;
        double R[9];
        ASSERT_TRUE(pairRotation(*p, c.fa, c.fb, R));
        EXPECT_LT(angleOf(R, ga, gb), 1e-4) << c.yaw << " " << c.pitch << " " << c.roll;
    }
}

TEST(PairRotation, RefusesTooFewPointsOrNoFocalLength)
{
    const Mat ga = camera(0, 0, 0), gb = camera(30, 0, 0);
    double R[9];
    EXPECT_FALSE(pairRotation(*pairOf(0, 1, ga, gb, 1100, 1100, 2), 1100, 1100, R));
    EXPECT_FALSE(pairRotation(*pairOf(0, 1, ga, gb, 1100, 1100), 0, 1100, R));
}

// A ring of ten cameras 36 degrees apart with a field of view of 90;
// neighbours are linked, and so are 0 and 2, truly or through a camera
// turned by a few degrees.
struct Ring {
    static constexpr double kFocal = 800.0;
    std::vector<std::unique_ptr<MatchingImgPair>> owned;
    std::vector<MatchingImgPair*> pairs;
    std::vector<double> focal = std::vector<double>(10, kFocal);

    explicit Ring(double shortcutError)
    {
        for (int i = 0; i < 10; ++i)
            add(pairOf(i, (i + 1) % 10, camera(36 * i, 0, 0), camera(36 * ((i + 1) % 10), 0, 0), kFocal, kFocal));
        add(pairOf(0, 2, camera(0, 0, 0), camera(72 + shortcutError, 0, 0), kFocal, kFocal, 12));
    }
    void add(std::unique_ptr<MatchingImgPair> p)
    {
        pairs.push_back(p.get());
        owned.push_back(std::move(p));
    }
};

TEST(LinkDisagreements, AWrongShortcutStandsOutAndTheRingClosureAgrees)
{
    struct Case {
        double shortcutError;
        bool shortcutOff;
    } cases[] = {{0.0, false}, {7.0, true}, {-7.0, true}};
    for (const Case& c : cases) {
        Ring ring(c.shortcutError);
        const auto links = linkDisagreements(ring.pairs, ring.focal);
        bool seenShortcut = false;
        // Eleven links over ten images: two lie outside the tree, the weak
        // shortcut and one ring link.
        ASSERT_EQ(links.size(), 2u) << c.shortcutError;
        ASSERT_GE(ring.pairs.back()->inlierCount, 12);
        for (const auto& d : links) {
            const MatchingImgPair* p = ring.pairs[d.pair];
            if (p->imgA == 0 && p->imgB == 2) {
                EXPECT_EQ(d.treeLinks, 2);
                EXPECT_NEAR(d.degrees, std::fabs(c.shortcutError), 0.01) << c.shortcutError;
                seenShortcut = true;
            } else {
                EXPECT_LT(d.degrees, 0.01) << p->imgA << "-" << p->imgB;
                EXPECT_EQ(d.treeLinks, 9); // the long way round
            }
        }
        EXPECT_TRUE(seenShortcut);
    }
}

// Two rows of cameras, each linked to its row neighbours and to the two
// cameras of the other row that it overlaps, so that sound links close
// triangles. One link on look-alike structure turns its second camera by
// 6 degrees and carries more points than any sound link. Chained by points
// alone, the judging tree would take it and find the sound links across it
// wrong; taken by closed triangles first, the tree leaves it out.
TEST(LinkDisagreements, ALookAlikeLinkWithTheMostPointsStaysOutOfTheTree)
{
    constexpr double kFocal = 800.0;
    std::vector<std::unique_ptr<MatchingImgPair>> owned;
    std::vector<MatchingImgPair*> pairs;
    auto pose = [](int i) { return i < 5 ? camera(40.0 * i, 0, 0) : camera(40.0 * (i - 5) + 20.0, 35, 0); };
    auto link = [&](int a, int b, double turn, int points) {
        const Mat gb = b < 5 ? camera(40.0 * b + turn, 0, 0) : camera(40.0 * (b - 5) + 20.0 + turn, 35, 0);
        owned.push_back(pairOf(a, b, pose(a), gb, kFocal, kFocal, points));
        pairs.push_back(owned.back().get());
    };
    for (int i = 0; i < 4; ++i) {
        if (i != 1)
            link(i, i + 1, 0, 20); // lower row
        link(5 + i, 6 + i, 0, 20); // upper row
        link(i, 5 + i, 0, 20);     // up and to the right
        link(i + 1, 5 + i, 0, 20); // up and to the left
    }
    link(1, 2, 6.0, 40); // the look-alike link in place of the sound 1-2
    const std::vector<double> focal(9, kFocal);
    const auto links = linkDisagreements(pairs, focal);
    bool seen = false;
    for (const auto& d : links) {
        if (d.pair == pairs.size() - 1) {
            EXPECT_NEAR(d.degrees, 6.0, 0.05);
            seen = true;
        } else {
            EXPECT_LT(d.degrees, 0.01) << pairs[d.pair]->imgA << "-" << pairs[d.pair]->imgB;
        }
    }
    EXPECT_TRUE(seen);
}

TEST(LinkDisagreements, SkipsPairsItCannotJudge)
{
    Ring ring(0.0);
    ring.add(pairOf(3, 10, camera(0, 0, 0), camera(30, 0, 0), 800, 800)); // image index beyond the list
    ring.add(pairOf(4, 6, camera(0, 0, 0), camera(30, 0, 0), 800, 800, 2)); // too few points
    ring.pairs.push_back(nullptr);
    const auto links = linkDisagreements(ring.pairs, ring.focal);
    EXPECT_EQ(links.size(), 2u);
    for (const auto& d : links)
        EXPECT_LT(d.pair, 11u);
}

// Points of cameras that turn about more than one axis fit a rotation only
// at the true focal length; the scan finds it to within one of its steps.
TEST(PairFitFocalFactor, FindsTheFocalLengthAndNeedsAPair)
{
    struct Case {
        double focal;
    } cases[] = {{500.0}, {800.0}, {2400.0}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<MatchingImgPair>> owned;
        std::vector<MatchingImgPair*> pairs;
        const double hfov = 2.0 * std::atan(kW / 2.0 / c.focal) / kRad;
        for (int i = 0; i < 4; ++i) {
            owned.push_back(pairOf(i, i + 1, camera(0.4 * hfov * i, 0.1 * hfov * i, 2.0 * i),
                                   camera(0.4 * hfov * (i + 1), 0.1 * hfov * (i + 1), 2.0 * (i + 1)), c.focal,
                                   c.focal));
            pairs.push_back(owned.back().get());
        }
        const double truth = c.focal / kW;
        EXPECT_NEAR(pairFitFocalFactor(pairs, 5, 0.2, 12.0, 10.0), truth, 0.04 * truth) << c.focal;
    }
    EXPECT_EQ(pairFitFocalFactor({}, 5, 0.2, 12.0, 10.0), 0.0);
}

} // namespace

namespace {

using orx::OxRegistration::pairFocalScale;
using orx::OxRegistration::ZoomRules;
using orx::OxRegistration::zoomFactors;

// Up to `points` control points spread over the overlap of two cameras of
// their own focal lengths (directions on a 1 degree grid, every k-th kept).
std::unique_ptr<MatchingImgPair> zoomPair(int a, int b, const Mat& ga, const Mat& gb, double fa, double fb,
                                          int points = 30)
{
    std::vector<std::array<double, 4>> seen;
    for (int i = -180; i < 180; ++i)
        for (int j = -60; j <= 60; ++j) {
            const double yaw = i * kRad, pitch = j * kRad;
            const double w[3] = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            double xa, ya, xb, yb;
            if (project(ga, fa, w, &xa, &ya) && project(gb, fb, w, &xb, &yb))
                seen.push_back({xa, ya, xb, yb});
        }
    auto p = std::make_unique<MatchingImgPair>(a, b, orx::tpoint{kW, kH}, orx::tpoint{kW, kH}, fa, fb,
                                               std::vector<orx::OxMatching::_ControlPointPair>{}, nullptr, nullptr);
    const size_t step = std::max<size_t>(1, seen.size() / size_t(points));
    for (size_t k = 0; k < seen.size() && p->inlierCount < points; k += step)
        p->addInlier(seen[k][0], seen[k][1], seen[k][2], seen[k][3], false, false);
    p->acceptedCount = p->inlierCount;
    return p;
}

} // namespace

TEST(PairFocalScale, FindsHowMuchOneSideIsZoomed)
{
    struct Case {
        double fa, fb; // true focal lengths; both are handed over as fa
        bool scaleA;
    } cases[] = {{2400, 2400, false}, {2400, 1440, false}, {2400, 3800, false}, {1440, 2400, true}};
    for (const Case& c : cases) {
        const auto p = zoomPair(0, 1, camera(0, 0, 0), camera(15, 3, 2), c.fa, c.fb);
        ASSERT_GE(p->inlierCount, 10);
        double rms = -1;
        const double truth = c.scaleA ? c.fa / c.fb : c.fb / c.fa;
        const double given = c.scaleA ? c.fb : c.fa;
        EXPECT_NEAR(pairFocalScale(*p, given, given, c.scaleA, 0.35, 2.8, &rms), truth, 0.01 * truth)
            << c.fa << " " << c.fb;
        EXPECT_LT(rms, 0.05);
    }
    // Too few points, or no focal length: no answer.
    const auto few = zoomPair(0, 1, camera(0, 0, 0), camera(15, 3, 2), 2400, 2400, 3);
    EXPECT_EQ(pairFocalScale(*few, 2400, 2400, false, 0.35, 2.8, nullptr), 0.0);
    const auto p = zoomPair(0, 1, camera(0, 0, 0), camera(15, 3, 2), 2400, 2400);
    EXPECT_EQ(pairFocalScale(*p, 0.0, 2400, false, 0.35, 2.8, nullptr), 0.0);
}

TEST(ZoomFactors, PhotographsAtAnotherZoomFormTheirOwnGroup)
{
    // A row of narrow cameras (19 degrees wide, as zoomed photographs are)
    // 7 degrees apart; each camera's focal length, and the
    // pairs as (a, b, points).
    struct Case {
        const char* name;
        std::vector<double> focal;
        std::vector<std::array<int, 3>> pairs;
        std::vector<double> factor; // empty: one group
    };
    const std::vector<std::array<int, 3>> chain = {{0, 1, 30}, {1, 2, 30}, {2, 3, 30}, {3, 4, 30}, {2, 4, 30},
                                                   {4, 5, 30}, {3, 5, 30}, {5, 6, 30}, {4, 6, 30}, {6, 7, 30}};
    auto withFew = chain;
    withFew[3][2] = withFew[4][2] = 6; // the two pairs into the zoomed group
    const Case cases[] = {
        {"one zoom", {4800, 4800, 4800, 4800, 4800, 4800, 4800, 4800}, chain, {}},
        {"two zoomed, linked twice", {4800, 4800, 4800, 4800, 2880, 2880, 4800, 4800}, chain,
         {1, 1, 1, 1, 0.6, 0.6, 1, 1}},
        // Three zooms in a chain: the wider group is found through the
        // middle one (its factor against the reference is the product).
        {"three zooms", {4800, 4800, 4800, 4800, 2880, 2880, 1800, 1800}, chain, {1, 1, 1, 1, 0.6, 0.6, 0.375, 0.375}},
        // Links with few points do not tell a zoom: they join the groups.
        {"few points", {4800, 4800, 4800, 4800, 2880, 2880, 2880, 2880}, withFew, {}},
        // One link alone does not set a factor.
        {"one link", {4800, 4800, 4800, 4800, 4800, 4800, 4800, 2880}, chain, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<MatchingImgPair>> owned;
        std::vector<MatchingImgPair*> pairs;
        for (const auto& [a, b, points] : c.pairs) {
            owned.push_back(zoomPair(a, b, camera(7.0 * a, 0, 0), camera(7.0 * b, 1.0, 0.5), c.focal[size_t(a)],
                                     c.focal[size_t(b)], points));
            pairs.push_back(owned.back().get());
        }
        // Every image handed over at the reference focal length.
        const std::vector<double> shared(c.focal.size(), 4800.0);
        std::vector<int> groups;
        const std::vector<double> f = zoomFactors(pairs, shared, ZoomRules{}, &groups);
        ASSERT_EQ(f.size(), c.factor.size()) << c.name;
        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_NEAR(f[i], c.factor[i], 0.01 * c.factor[i]) << c.name << " image " << i;
        ASSERT_EQ(groups.size(), c.focal.size()) << c.name;
        // Images at one factor share a group, images at two do not.
        for (size_t i = 0; i + 1 < groups.size(); ++i)
            EXPECT_EQ(groups[i] == groups[i + 1], c.focal[i] == c.focal[i + 1] || c.factor.empty()) << c.name << " " << i;
    }
}
