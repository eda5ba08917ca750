// A* seam paths through small energy images: straight and detouring searches,
// loops, too-short and unreachable stretches, the side penalty and splitting.
#include "core/blending/astar_path_finder.h"
#include "tests/core/blending/seam_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace orx::test {
namespace {

using OxRenderer::_MoveablePath;
using OxRenderer::AStarPathFinder;
using OxRenderer::ContourDrawer;
using OxRenderer::DiskStreamImage;

class SeamPathTest : public SeamTest {
protected:
    // Stretch along the top side of rectangleWalk(x0, y0, x1, y1): segment 0
    // leads from the corner (x0, y0) to the first moveable point, segment
    // x1 - x0 - 1 from the last moveable point to the corner (x1, y0).
    static _MoveablePath topSide(OxRenderer::tContour* c, int x0, int x1) { return {c, 0, x1 - x0 - 1, nullptr}; }

    static int pathEnergy(DS* e, const std::vector<tpoint>& pts)
    {
        int sum = 0;
        for (const auto& p : pts)
            sum += e->getPixel8bit(p);
        return sum;
    }

    static void expectConnected(const std::vector<tpoint>& pts)
    {
        for (size_t i = 1; i < pts.size(); ++i) {
            EXPECT_LE(std::abs(pts[i].x - pts[i - 1].x), 1);
            EXPECT_LE(std::abs(pts[i].y - pts[i - 1].y), 1);
            EXPECT_FALSE(pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y);
        }
    }
};

TEST_F(SeamPathTest, PathDetoursAroundDifferences)
{
    // Differences (energy 8 x 25 = 200) block row 2 between x 7 and 13.
    const Picture e = {
        "....................", "....................", ".......8888888......", ".......8888888......",
        "....................", "....................", "....................",
    };
    auto energy = image(e);
    auto marker = filled(energy->width, energy->height, 255);
    auto walk = poly(rectangleWalk(2, 2, 17, 6));
    std::vector<_MoveablePath> paths = {topSide(&walk->c, 2, 17)};
    _trect rect{0, 0, energy->width, energy->height};
    AStarPathFinder(&paths, energy.get(), marker.get(), nullptr, false).run(false, &rect, 0, 0);
    ASSERT_NE(paths[0].points, nullptr);
    const auto& pts = *paths[0].points;
    EXPECT_EQ(pts.front().x, 3);
    EXPECT_EQ(pts.front().y, 2);
    EXPECT_EQ(pts.back().x, 16);
    EXPECT_EQ(pts.back().y, 2);
    expectConnected(pts);
    std::vector<tpoint> straight;
    for (int x = 3; x <= 16; ++x)
        straight.push_back({x, 2});
    EXPECT_EQ(pathEnergy(energy.get(), pts), 0);
    EXPECT_GT(pathEnergy(energy.get(), straight), 0);
    delete paths[0].points;
}

TEST_F(SeamPathTest, StretchesWithoutAResult)
{
    const Picture e = {"..........", "..........", "....###...", "....#.#...", "....###...", ".........."};
    auto energy = image(e);
    auto marker = filled(energy->width, energy->height, 255);
    auto walk = poly(rectangleWalk(1, 1, 8, 4)); // 20 segments
    struct Case {
        const char* name;
        int first, last;
    };
    // first - last in -2 .. 2, also over the contour's end (first just above
    // last), is too short to search.
    const std::vector<Case> cases = {{"Short", 5, 7}, {"ShortBack", 7, 5}, {"ShortWrap", 3, 2}, {"Same", 4, 4}};
    _trect rect{0, 0, energy->width, energy->height};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<_MoveablePath> paths = {{&walk->c, c.first, c.last, nullptr}};
        AStarPathFinder(&paths, energy.get(), marker.get(), nullptr, false).run(true, &rect, 0, 0);
        EXPECT_EQ(paths[0].points, nullptr);
    }
    // A goal walled off by energy 255: start (2, 3) on the left side, goal
    // (5, 3) inside the wall.
    auto p = poly({{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {6, 4}, {1, 4}});
    std::vector<_MoveablePath> walled = {{&p->c, 0, 4, nullptr}};
    AStarPathFinder finder(&walled, energy.get(), marker.get(), nullptr, false);
    finder.optimizeMoveablePath(&walled[0], 16, &rect);
    EXPECT_EQ(walled[0].points, nullptr);
}

TEST_F(SeamPathTest, LoopSearchClosesAroundTheInsidePoint)
{
    // A loop stretch around an island outside the overlap (255).
    const Picture e = {".............", ".............", ".............", ".............", ".....##......",
                       ".....##......", ".............", ".............", ".............", ".............",
                       "............."};
    auto energy = image(e);
    auto marker = filled(energy->width, energy->height, 255);
    auto walk = poly(rectangleWalk(2, 2, 10, 8));
    std::vector<_MoveablePath> paths = {{&walk->c, 0, 0, nullptr}};
    _trect rect{0, 0, energy->width, energy->height};
    AStarPathFinder finder(&paths, energy.get(), marker.get(), nullptr, false);
    finder.optimizeMoveablePath(&paths[0], 32, &rect);
    ASSERT_NE(paths[0].points, nullptr);
    const auto& pts = *paths[0].points;
    // Start on the right side, on the first row that encloses the island.
    EXPECT_EQ(pts.front().x, 10);
    EXPECT_EQ(pts.front().y, 4);
    EXPECT_EQ(pts.back().x, 10);
    EXPECT_EQ(pts.back().y, 4);
    EXPECT_GE(pts.size(), 3u);
    expectConnected(pts);
    // The closed path encloses the island.
    std::vector<tpoint> ring(pts.begin(), pts.end() - 1);
    auto loop = poly(ring);
    auto fill = filled(energy->width, energy->height, 0);
    ContourDrawer(nullptr, fill.get(), nullptr).drawContour(fill.get(), &loop->c, 0);
    for (int y = 4; y <= 5; ++y)
        for (int x = 5; x <= 6; ++x)
            EXPECT_EQ(fill->getPixel8bit({x, y}), 255) << x << "," << y;
    delete paths[0].points;
}

TEST_F(SeamPathTest, SidePenaltyMirrorsLeftAndRight)
{
    auto energy = filled(40, 3, 0);
    auto marker = filled(40, 3, 255);
    std::vector<_MoveablePath> none;
    AStarPathFinder f(&none, energy.get(), marker.get(), nullptr, true);
    struct Case {
        int x;
        double want;
    };
    // q = 10: 2 (q - x) on the left, 2 (x - 3q) on the right, 0 between.
    const std::vector<Case> cases = {{0, 20.0}, {1, 18.0}, {9, 2.0}, {10, 0.0}, {20, 0.0},
                                     {30, 0.0}, {31, 2.0}, {39, 18.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(f.sidePenaltyAt(c.x), c.want) << c.x;
    for (int x = 1; x < 40; ++x)
        EXPECT_DOUBLE_EQ(f.sidePenaltyAt(x), f.sidePenaltyAt(40 - x)) << x;
}

TEST_F(SeamPathTest, SidePenaltyKeepsPathsAwayFromBothSides)
{
    // A vertical stretch whose cheapest free path could run down either side
    // of a costly middle band; the penalty decides symmetrically, so the
    // mirrored set-up gives the mirrored path.
    const int w = 41, h = 9;
    auto run = [&](bool mirrored) {
        Picture e(h, std::string(w, '.'));
        for (int y = 2; y < 7; ++y)
            for (int x = 14; x <= 26; ++x)
                e[y][x] = '4';
        auto energy = image(e);
        auto marker = filled(w, h, 255);
        const int x0 = mirrored ? w - 1 - 12 : 12;
        std::vector<tpoint> v;
        for (int y = 0; y <= 8; ++y)
            v.push_back({x0, y});
        for (int y = 8; y > 0; --y)
            v.push_back({x0 + (mirrored ? -1 : 1), y});
        auto p = poly(v);
        std::vector<_MoveablePath> paths = {{&p->c, 0, 7, nullptr}};
        _trect rect{0, 0, w, h};
        AStarPathFinder(&paths, energy.get(), marker.get(), nullptr, true).run(false, &rect, 0, 0);
        std::vector<tpoint> out;
        if (paths[0].points)
            out = *paths[0].points;
        delete paths[0].points;
        return out;
    };
    const auto left = run(false), right = run(true);
    ASSERT_FALSE(left.empty());
    ASSERT_EQ(left.size(), right.size());
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(right[i].x, w - 1 - left[i].x);
        EXPECT_EQ(right[i].y, left[i].y);
    }
}

TEST_F(SeamPathTest, SplitNeedsTwentyFiveSegmentsAndFixesTheSplitPoints)
{
    auto energy = filled(40, 20, 100);
    auto marker = filled(40, 20, 255);
    // Top side of a 30 x 5 walk: segments 0 .. 29 along row 1.
    auto walk = poly(rectangleWalk(1, 1, 31, 6));
    for (auto* s : walk->c)
        s->startMoveable = s->endMoveable = true;
    // Cheapest end points in each window: segments 5 and 6 tie (the earlier
    // wins), 14, and 25.
    energy->setPixel8bit(walk->c[5]->end, 3);
    energy->setPixel8bit(walk->c[6]->end, 3);
    energy->setPixel8bit(walk->c[14]->end, 1);
    energy->setPixel8bit(walk->c[25]->end, 2);
    std::vector<_MoveablePath> none;
    AStarPathFinder f(&none, energy.get(), marker.get(), nullptr, false);

    _MoveablePath shortOne{&walk->c, 0, 24, nullptr}, a, b, c, d;
    EXPECT_FALSE(f.splitPaths(&shortOne, &a, &b, &c, &d));

    _MoveablePath longOne{&walk->c, 0, 30, new std::vector<tpoint>(1)};
    ASSERT_TRUE(f.splitPaths(&longOne, &a, &b, &c, &d));
    EXPECT_EQ(longOne.points, nullptr);
    const int want[4][2] = {{0, 5}, {6, 14}, {15, 25}, {26, 30}};
    const _MoveablePath* got[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[k]->first, want[k][0]) << k;
        EXPECT_EQ(got[k]->last, want[k][1]) << k;
        EXPECT_EQ(got[k]->points, nullptr);
    }
    for (int s : {5, 14, 25}) {
        EXPECT_FALSE(walk->c[s]->endMoveable) << s;
        EXPECT_FALSE(walk->c[s + 1]->startMoveable) << s;
    }
    EXPECT_TRUE(walk->c[7]->endMoveable);
}

TEST_F(SeamPathTest, PathsThatSweepOverNonOverlapAreSplit)
{
    // The traced stretch runs along row 1 through expensive pixels; the
    // cheapest path dives to the free row 9 and back, sweeping over a block
    // outside the overlap (255). With splitting, no path found may leave such
    // a block between itself and the traced stretch.
    const int w = 44, h = 12;
    Picture e(h, std::string(w, '9'));
    e[9] = std::string(w, '.');
    for (int y = 4; y <= 8; ++y)
        for (int x = 10; x <= 14; ++x)
            e[y][x] = '#';
    auto energy = image(e);
    auto marker = filled(w, h, 255);
    auto walk = poly(rectangleWalk(1, 1, 42, 10));
    for (auto* s : walk->c)
        s->startMoveable = s->endMoveable = true;
    std::vector<_MoveablePath> paths = {{&walk->c, 0, 40, nullptr}};
    _trect rect{0, 0, w, h};
    AStarPathFinder finder(&paths, energy.get(), marker.get(), nullptr, false);
    // Without splitting the path sweeps over the block.
    std::vector<_MoveablePath> single = paths;
    AStarPathFinder plain(&single, energy.get(), marker.get(), nullptr, false);
    plain.run(false, &rect, 16, 0);
    ASSERT_NE(single[0].points, nullptr);
    EXPECT_TRUE(plain.checkOptimizedPathForHoles(&single[0], 0, 0));
    delete single[0].points;

    finder.run(true, &rect, 0, 0);
    for (auto& p : paths) {
        if (p.points) {
            EXPECT_FALSE(finder.checkOptimizedPathForHoles(&p, 0, 0)) << p.first << ".." << p.last;
        }
    }
    EXPECT_GT(paths.size(), 1u);
    for (auto& p : paths)
        delete p.points;
}

// The search in its plainest form: a queue of whole nodes, every pixel read
// and written through getPixel8bit / setPixel8bit on a marker of its own.
// Returns the path [start, ..., goal], empty without one.
std::vector<tpoint> plainSearch(DiskStreamImage* energy, tpoint start, tpoint goal, bool loop, tpoint in,
                                const AStarPathFinder* side)
{
    const int w = energy->width, h = energy->height;
    DiskStreamImage marker(w, h, PT_MASK8, 255ull, 1u);
    const auto closed = [&](tpoint p) { return marker.getPixel8bit(p) != 255; };
    const auto heuristic = [&](int x, int y) {
        return loop ? 0.0 : 0.4 * std::sqrt(double(x - goal.x) * (x - goal.x) + double(y - goal.y) * (y - goal.y));
    };
    std::priority_queue<OxRenderer::AStarPath, std::vector<OxRenderer::AStarPath>, OxRenderer::PathCompare> open;
    const double g0 = energy->getPixel8bit(start) + 0.4 + (side ? side->sidePenaltyAt(start.x) : 0.0);
    open.push({g0, g0 + heuristic(start.x, start.y), start.x, start.y, 1, 9, loop});
    while (!open.empty()) {
        const OxRenderer::AStarPath n = open.top();
        open.pop();
        const tpoint p{n.x, n.y};
        if (closed(p))
            continue;
        const bool atGoal = p.x == goal.x && p.y == goal.y && (!loop || n.steps >= 2);
        if (atGoal || !(loop && p.x == start.x && p.y == start.y))
            marker.setPixel8bit(p, static_cast<unsigned char>(n.direction));
        if (atGoal) {
            std::vector<tpoint> path;
            tpoint q = p;
            do {
                path.push_back(q);
                q = OxRenderer::diff(&q, (marker.getPixel8bit(q) + 4) % 8);
            } while (q.x != start.x || q.y != start.y);
            path.push_back(start);
            std::reverse(path.begin(), path.end());
            return path;
        }
        for (int d : {1, 2, 3, 4, 5, 6, 7, 0}) {
            const tpoint m = OxRenderer::diff(&p, d);
            if (m.x < 0 || m.y < 0 || m.x >= w || m.y >= h || closed(m) || energy->getPixel8bit(m) == 255)
                continue;
            if (loop && p.x >= in.x &&
                ((p.y == in.y && m.y >= in.y) || (p.y == in.y - 1 && m.y > in.y - 1) ||
                 (p.y == in.y + 1 && !(m.x == start.x && m.y == start.y))))
                continue;
            const double g = n.g + energy->getPixel8bit(m) + 0.4 + (side ? side->sidePenaltyAt(m.x) : 0.0);
            open.push({g, g + heuristic(m.x, m.y), m.x, m.y, n.steps + 1, d, loop});
        }
    }
    return {};
}

TEST_F(SeamPathTest, SearchVisitsNodesInTheOrderOfThePlainNodeQueue)
{
    // Energies of few distinct values, so that many nodes share their
    // priority and the order in which equal priorities leave the queue
    // decides the path; open stretches and loops (no heuristic: ties
    // everywhere), with and without the side penalty, on a shared marker.
    const int w = 72, h = 56;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    Picture e(h, std::string(w, '.'));
    for (auto& row : e)
        for (char& c : row) {
            const uint32_t r = next() % 100;
            c = r < 6 ? '#' : r < 60 ? '.' : r < 85 ? '1' : '4';
        }
    auto energy = image(e);
    auto marker = filled(w, h, 255);
    _trect rect{0, 0, w, h};
    int compared = 0, loops = 0;
    for (bool sidePenalty : {false, true}) {
        for (int k = 0; k < 24; ++k) {
            SCOPED_TRACE(testing::Message() << "stretch " << k << (sidePenalty ? " with side penalty" : ""));
            const int x0 = 1 + int(next() % 40), y0 = 1 + int(next() % 30);
            const int x1 = x0 + 6 + int(next() % 24), y1 = y0 + 4 + int(next() % 20);
            auto walk = poly(rectangleWalk(x0, y0, std::min(x1, w - 2), std::min(y1, h - 2)));
            const bool loop = k % 3 == 0;
            _MoveablePath stretch = loop ? _MoveablePath{&walk->c, 0, 0, nullptr}
                                         : _MoveablePath{&walk->c, 0, int(walk->c.size()) / 2, nullptr};
            tpoint start = walk->c[size_t(stretch.first)]->end, goal = walk->c[size_t(stretch.last)]->start;
            tpoint in = start;
            if (loop) {
                ContourDrawer::findInContour(energy.get(), &walk->c, 255, &start, &in);
                goal = start;
            }
            if (energy->getPixel8bit(start) == 255)
                continue;
            std::vector<_MoveablePath> group = {stretch};
            AStarPathFinder finder(&group, energy.get(), marker.get(), nullptr, sidePenalty);
            finder.optimizeMoveablePath(&group[0], (k % 15) * 16, &rect);
            const auto want = plainSearch(energy.get(), start, goal, loop, in, sidePenalty ? &finder : nullptr);
            const std::vector<tpoint> got = group[0].points ? *group[0].points : std::vector<tpoint>{};
            delete group[0].points;
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i].x == want[i].x && got[i].y == want[i].y) << "point " << i;
            if (!want.empty()) {
                ++compared;
                loops += loop;
            }
        }
    }
    EXPECT_GE(compared, 30);
    EXPECT_GE(loops, 8);

    // A search over more rows than it keeps fetched at once (4,096): rows
    // are given back and fetched again on the way.
    const int tall = 5000;
    Picture column(tall, std::string(6, '.'));
    for (int y = 0; y < tall; ++y)
        column[size_t(y)][size_t(next() % 6)] = '4';
    auto narrow = image(column);
    auto narrowMarker = filled(6, tall, 255);
    std::vector<tpoint> down;
    for (int y = 0; y < tall; ++y)
        down.push_back({2, y});
    auto stretch = poly(down);
    std::vector<_MoveablePath> group = {{&stretch->c, 0, tall - 2, nullptr}};
    _trect all{0, 0, 6, tall};
    AStarPathFinder(&group, narrow.get(), narrowMarker.get(), nullptr, false).optimizeMoveablePath(&group[0], 0, &all);
    ASSERT_NE(group[0].points, nullptr);
    const auto want = plainSearch(narrow.get(), {2, 1}, {2, tall - 2}, false, {2, 1}, nullptr);
    const std::vector<tpoint> got = *group[0].points;
    delete group[0].points;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(got[i].x == want[i].x && got[i].y == want[i].y) << "point " << i;
}

TEST_F(SeamPathTest, SharedMarkerGivesTheSameResultWithAndWithoutBounds)
{
    // Twenty groups on one marker image, so colours repeat after fifteen and
    // later groups clear and overwrite the marks of earlier ones; clearing
    // only the bounding box of a colour's marks must not change any path.
    const int w = 64, h = 48;
    Picture e(h, std::string(w, '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            e[y][x] = char('0' + (x * 5 + y * 3 + (x * y) % 7) % 9);
    auto energy = image(e);
    std::vector<std::unique_ptr<Poly>> walks;
    for (int k = 0; k < 20; ++k) {
        const int x0 = 2 + (k % 5) * 12, y0 = 2 + (k / 5) * 11;
        walks.push_back(poly(rectangleWalk(x0, y0, x0 + 8, y0 + 7)));
    }
    auto runAll = [&](bool bounds) {
        auto marker = filled(w, h, 255);
        OxRenderer::MarkerBounds mb;
        _trect rect{0, 0, w, h};
        std::vector<std::vector<tpoint>> out;
        for (int k = 0; k < 20; ++k) {
            // Top side and, for odd groups, the whole walk as a loop.
            std::vector<_MoveablePath> group = {k % 2 ? _MoveablePath{&walks[k]->c, 0, 0, nullptr}
                                                      : topSide(&walks[k]->c, 0, 8)};
            AStarPathFinder f(&group, energy.get(), marker.get(), nullptr, false);
            if (bounds)
                f.markerBounds = &mb;
            f.run(false, &rect, (k % 15) * 16, 0);
            out.push_back(group[0].points ? *group[0].points : std::vector<tpoint>{});
            delete group[0].points;
        }
        return out;
    };
    const auto plain = runAll(false), bounded = runAll(true);
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(plain[k].size(), bounded[k].size()) << k;
        EXPECT_FALSE(plain[k].empty()) << k;
        for (size_t i = 0; i < plain[k].size(); ++i) {
            EXPECT_EQ(plain[k][i].x, bounded[k][i].x);
            EXPECT_EQ(plain[k][i].y, bounded[k][i].y);
        }
    }
}

} // namespace
} // namespace orx::test
