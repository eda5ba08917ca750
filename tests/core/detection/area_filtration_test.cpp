/*
 * Checks how matched points are thinned to a budget: hull corners come first and interior points
 * fill what is left. The filter works in place on the caller's array and count, so the tests copy
 * whatever they compare against before execute and afterwards read just the first n entries.
 * Calling createConvexHull first is optional, as execute also runs on a fresh object. Points are
 * recognised by exact equality of their image A coordinates, which works because they are moved
 * and not recomputed.
 */
#include "core/detection/area_filtration.h"
#include "core/detection/image_match.h"
#include "matching_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace orx;
using namespace orx::OxMatching;

namespace {

// Equal seeds give equal clouds. Image B is image A shifted left by 100, so a point with xA below
// 100 gets a negative xB, which the rectangle test relies on.
std::vector<_ControlPointPair> cloud(int n, uint64_t seed, double w = 640, double h = 480)
{
    orx::test::Lcg rng(seed);
    std::vector<_ControlPointPair> pts(n);
    for (auto& p : pts) {
        p.xA = rng.next() * w;
        p.yA = rng.next() * h;
        p.xB = p.xA - 100;
        p.yB = p.yA;
    }
    return pts;
}

} // namespace

TEST(AreaFiltration, ThinsToTheBudgetOverTheHull)
{
    for (int maxPoints : {4, 12, 40, 100}) {
        auto pts = cloud(300, maxPoints);
        const auto orig = pts;
        int n = 300;
        AreaFiltration f(pts.data(), &n, nullptr, nullptr);
        f.createConvexHull(false);
        // This must be a copy taken before execute, which may cut the hull down to fewer corners.
        const auto fullHull = f.hull();
        f.execute(maxPoints);
        EXPECT_EQ(n, maxPoints);
        // Every kept point is one of the originals, each once.
        for (int i = 0; i < n; ++i) {
            EXPECT_NE(std::find_if(orig.begin(), orig.end(),
                                   [&](const _ControlPointPair& p) { return p.xA == pts[i].xA && p.yA == pts[i].yA; }),
                      orig.end());
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(pts[i].xA == pts[j].xA && pts[i].yA == pts[j].yA);
        }
        // The kept points begin with hull corners and span most of the cloud.
        const int corners = std::min<int>(fullHull.size(), std::max(3, maxPoints / 4));
        // Budget 4 gives 4 / 4 = 1, raised to 3 corners; budget 40 gives 10, unless the full hull
        // has fewer.
        for (int i = 0; i < std::min(corners, n); ++i)
            EXPECT_TRUE(std::any_of(fullHull.begin(), fullHull.end(),
                                    [&](const _AreaPolyPoint& c) { return c.x == pts[i].xA && c.y == pts[i].yA; }));
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (int i = 0; i < n; ++i) {
            minX = std::min(minX, pts[i].xA);
            maxX = std::max(maxX, pts[i].xA);
            minY = std::min(minY, pts[i].yA);
            maxY = std::max(maxY, pts[i].yA);
        }
        // The kept points must span more than 384 in x and 288 in y, which a selection bunched in
        // one area would not.
        EXPECT_GT(maxX - minX, 0.6 * 640) << maxPoints;
        EXPECT_GT(maxY - minY, 0.6 * 480) << maxPoints;
    }
}

// A 12-corner hull around 100 interior points: the reduction keeps exactly
// maxPoints / 4 corners (integer division), or all 12 when that is more;
// the rest of the budget is interior points.
TEST(AreaFiltration, HullIsCutToAQuarterOfTheBudget)
{
    // 19 / 4 is 4 and 47 / 4 is 11, while 52 / 4 is 13 and stops at the 12 corners there are.
    struct Row {
        int maxPoints, corners;
    } rows[] = {{15, 3}, {16, 4}, {19, 4}, {20, 5}, {47, 11}, {48, 12}, {52, 12}};
    for (const Row& r : rows) {
        std::vector<_ControlPointPair> pts;
        for (int k = 0; k < 12; ++k) {
            _ControlPointPair p;
            const double a = k * 2 * 3.14159265358979323846 / 12;
            p.xA = 320 + 200 * std::cos(a);
            p.yA = 240 + 200 * std::sin(a);
            pts.push_back(p);
        }
        // The shift puts these points at x 220 to 420 and y 140 to 340, at most about 141 from the
        // centre. The sides of the 12-gon are about 193 away, so no such point can become a
        // corner.
        for (const _ControlPointPair& p : cloud(100, 5, 200, 200)) {
            _ControlPointPair q = p;
            q.xA += 220;
            q.yA += 140;
            pts.push_back(q);
        }
        std::vector<_ControlPointPair> hull(pts.begin(), pts.begin() + 12);
        int n = int(pts.size());
        AreaFiltration(pts.data(), &n, nullptr, nullptr).execute(r.maxPoints);
        EXPECT_EQ(n, r.maxPoints);
        int corners = 0;
        for (int i = 0; i < n; ++i)
            corners += std::any_of(hull.begin(), hull.end(), [&](const _ControlPointPair& c) {
                return c.xA == pts[i].xA && c.yA == pts[i].yA;
            });
        EXPECT_EQ(corners, r.corners) << "budget " << r.maxPoints;
    }
}

TEST(AreaFiltration, BudgetZeroOrAboveCountKeepsAllButTheRectangleFilter)
{
    for (int maxPoints : {0, 50, 60}) {
        auto pts = cloud(50, 3);
        int n = 50;
        AreaFiltration(pts.data(), &n, nullptr, nullptr).execute(maxPoints);
        EXPECT_EQ(n, 50);
        const _trect ra{0, 0, 320, 480}, rb{0, 0, 640, 480};
        int inside = 0;
        // Two bounds are enough here: the cloud keeps the remaining coordinates within both
        // rectangles, so a point passes when xA lies between 100 and 320. The count has to be
        // taken before the second execute rewrites pts.
        for (const auto& p : pts)
            inside += (p.xA <= 320 && p.xB >= 0) ? 1 : 0;
        AreaFiltration(pts.data(), &n, &ra, &rb).execute(maxPoints);
        EXPECT_EQ(n, inside);
    }
}

// With a budget of 40, up to 40 / 4 = 10 corners fill the first slots and may be light ones, so
// the weight check starts at index 10.
TEST(AreaFiltration, DeterministicAndSkyPointsPassedOver)
{
    auto a = cloud(200, 8), b = cloud(200, 8);
    for (int i = 0; i < 200; i += 2)
        a[i].weight = b[i].weight = 0.56;
    int na = 200, nb = 200;
    AreaFiltration(a.data(), &na, nullptr, nullptr).execute(40);
    AreaFiltration(b.data(), &nb, nullptr, nullptr).execute(40);
    ASSERT_EQ(na, nb);
    for (int i = 0; i < na; ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(_ControlPointPair)), 0);
    // 100 heavy interior points are plenty: the drawn ones are all heavy.
    for (int i = 10; i < na; ++i)
        EXPECT_GE(a[i].weight, 1.0) << i;
}

TEST(AreaFiltration, CollinearAndDuplicatePoints)
{
    std::vector<_ControlPointPair> line(20);
    for (int i = 0; i < 20; ++i)
        line[i].xA = line[i].yA = i * 10;
    int n = 20;
    AreaFiltration f(line.data(), &n, nullptr, nullptr);
    f.createConvexHull(false);
    EXPECT_EQ(f.hull().size(), 2u); // the two ends; the middle points are not corners
    f.execute(8);
    EXPECT_EQ(n, 8);

    // A duplicate of a hull corner is in neither list and is dropped.
    std::vector<_ControlPointPair> sq(7);
    const double xy[7][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}, {0, 0}, {40, 60}};
    for (int i = 0; i < 7; ++i) {
        sq[i].xA = xy[i][0];
        sq[i].yA = xy[i][1];
    }
    int m = 7;
    AreaFiltration g(sq.data(), &m, nullptr, nullptr);
    // Marking drops nothing, and the duplicate at index 5 is marked too because it shares the
    // coordinates of corner 0.
    EXPECT_EQ(g.findEnclosingPoints(), 1);
    EXPECT_EQ(m, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(sq[i].hullMark, (i < 4 || i == 5) ? 1 : 0) << i;
    // The square is cut to a triangle (the dropped corner is lost), then the
    // two interior points fill up; the duplicate is in neither list.
    g.execute(6);
    // 6 / 4 = 1 is raised to 3 corners, and 3 + 2 interior points make 5, so a budget may stay
    // unfilled.
    EXPECT_EQ(m, 5);
    int origins = 0;
    for (int i = 0; i < m; ++i)
        origins += (sq[i].xA == 0 && sq[i].yA == 0) ? 1 : 0;
    // Zero is allowed because the origin may itself be the corner that was cut.
    EXPECT_LE(origins, 1);
}

TEST(AreaFiltration, PairWithoutInliersIsUntouched)
{
    MatchingImgPair p(nullptr, 0, 1, tpoint{1, 1}, tpoint{1, 1}, 1, 1, nullptr, nullptr);
    p.areaFiltration(10, nullptr, nullptr);
    EXPECT_EQ(p.inlierCount, 0);
}
