// Contour fill, area cover test and loop start search over traced and hand-made
// contours.
#include "core/blending/contour_drawer.h"
#include "tests/core/blending/seam_fixture.h"

#include <gtest/gtest.h>

namespace orx::test {
namespace {

using OxRenderer::ContourDrawer;

using ContourScanTest = SeamTest;

TEST_F(ContourScanTest, TracedShapesRedrawAsTheirFill)
{
    struct Case {
        const char* name;
        Picture in;
        Picture want;
        size_t contours;
    };
    const std::vector<Case> cases = {
        {"Rectangle", {"........", ".#####..", ".#####..", ".#####..", "........"},
         {"........", ".#####..", ".#####..", ".#####..", "........"}, 1},
        {"Concave", {"##....##", "##....##", "########", "########", "........"},
         {"##....##", "##....##", "########", "########", "........"}, 1},
        {"TwoBlobs", {"##......", "##...###", ".....###", "........"},
         {"##......", "##...###", ".....###", "........"}, 2},
        {"TouchesEveryBorder", {"######", "######", "######"}, {"######", "######", "######"}, 1},
        {"TouchesRightAndBottom", {"......", "....##", "..####", "..####"},
         {"......", "....##", "..####", "..####"}, 1},
        // One-pixel-wide arms are walked out and back: a vertical arm is met by
        // its edges, a horizontal one has only horizontal edges and is lost.
        {"ThinArms", {"#.....", "#.###.", "#.....", "......"}, {"#.....", "#.....", "#.....", "......"}, 2},
        // A hole gets its own contour through the region pixels around it; its
        // fill inverts the hole and that inner boundary back to 0.
        {"ThickRing",
         {".........", ".#######.", ".#######.", ".##...##.", ".##...##.", ".##...##.", ".#######.", ".#######.",
          "........."},
         {".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.",
          "........."},
         2},
        // One pixel: a one-segment contour, inverted twice.
        {"SinglePixel", {"....", ".#..", "...."}, {"....", "....", "...."}, 1},
        {"Empty", {"....", "...."}, {"....", "...."}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = image(c.in);
        auto opt = trace(mask.get());
        EXPECT_EQ(opt->contours.size(), c.contours);
        for (auto* con : opt->contours)
            for (size_t i = 0; i < con->size(); ++i) {
                const auto* s = (*con)[i];
                EXPECT_EQ((*con)[(i + 1) % con->size()]->start.x, s->end.x);
                EXPECT_EQ((*con)[(i + 1) % con->size()]->start.y, s->end.y);
                EXPECT_LE(std::abs(s->end.x - s->start.x) + std::abs(s->end.y - s->start.y), 1);
            }
        auto out = filled(mask->width, mask->height, 77); // run clears first
        ContourDrawer(&opt->contours, out.get(), nullptr).run(0);
        EXPECT_EQ(picture(out.get()), c.want);
    }
}

TEST_F(ContourScanTest, SinglePixelContour)
{
    auto img = image({"...", ".7.", "..."});
    auto p = poly({{1, 1}});
    ContourDrawer d(nullptr, img.get(), nullptr);
    d.drawContour(img.get(), &p->c, 0);
    EXPECT_EQ(img->getPixel8bit({1, 1}), 175);
    EXPECT_TRUE(ContourDrawer::coversArea(img.get(), &p->c, 175));
    EXPECT_FALSE(ContourDrawer::coversArea(img.get(), &p->c, 0));
}

TEST_F(ContourScanTest, EdgesMeetingInOneColumnInvertOnce)
{
    // Diamond of 8-connected steps: both edges of the top vertex start in
    // column 2 of row 0, both of the bottom vertex end in column 2 of row 2.
    auto img = filled(5, 3, 0);
    auto p = poly({{2, 0}, {3, 1}, {2, 2}, {1, 1}});
    ContourDrawer(nullptr, img.get(), nullptr).drawContour(img.get(), &p->c, 0);
    EXPECT_EQ(picture(img.get()), (Picture{"..#..", ".###.", "..#.."}));
    // A horizontal-only contour has no edges: nothing drawn, covered or found.
    auto flat = poly({{0, 1}, {4, 1}});
    ContourDrawer(nullptr, img.get(), nullptr).drawContour(img.get(), &flat->c, 0);
    EXPECT_EQ(picture(img.get()), (Picture{"..#..", ".###.", "..#.."}));
    EXPECT_FALSE(ContourDrawer::coversArea(img.get(), &flat->c, 255));
}

TEST_F(ContourScanTest, CoversAreaNeedsASolidBlockOfTheValue)
{
    struct Case {
        const char* name;
        Picture img;
        std::vector<tpoint> contour;
        bool want;
    };
    const std::vector<Case> cases = {
        {"OnePixelStrip", {".......", ".......", ".#####.", ".......", "......."}, rectangleWalk(0, 0, 6, 4), false},
        {"Block3x3", {".......", ".###...", ".###...", ".###...", "......."}, rectangleWalk(0, 0, 6, 4), true},
        // The block lies outside the contour.
        {"BlockOutside", {"....###", "....###", "....###", ".......", "......."}, rectangleWalk(0, 0, 2, 4), false},
        // In the image corner only the neighbours inside the image count.
        {"CornerBlock2x2", {"##.....", "##.....", ".......", ".......", "......."}, rectangleWalk(0, 0, 3, 3), true},
        {"CornerStrip", {"#......", "#......", ".......", ".......", "......."}, rectangleWalk(0, 0, 3, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = image(c.img);
        auto p = poly(c.contour);
        EXPECT_EQ(ContourDrawer::coversArea(img.get(), &p->c, 255), c.want);
    }
}

TEST_F(ContourScanTest, FindInContourPrefersTheCheapestRightEdge)
{
    // Loop around columns 1..5, rows 0..4. Rows 1..3 hold 255 inside; the
    // right edge (column 5) costs 5, 2, 2 there: row 2 wins, the tie with row
    // 3 keeps the earlier row, and row 2's first 255 pixel is the inside.
    const Picture e = {".......", "...#.5.", "..#.#2.", "...#.2.", "......."};
    auto img = image(e);
    auto p = poly(rectangleWalk(1, 0, 5, 4));
    tpoint start{-1, -1}, inside{-1, -1};
    ContourDrawer::findInContour(img.get(), &p->c, 255, &start, &inside);
    EXPECT_EQ(start.x, 5);
    EXPECT_EQ(start.y, 2);
    EXPECT_EQ(inside.x, 2);
    EXPECT_EQ(inside.y, 2);

    // Nothing of the value inside: both points stay.
    auto none = image({".......", ".......", ".......", ".......", "......."});
    start = {-1, -1};
    inside = {-2, -2};
    ContourDrawer::findInContour(none.get(), &p->c, 255, &start, &inside);
    EXPECT_EQ(start.x, -1);
    EXPECT_EQ(inside.x, -2);
}

TEST_F(ContourScanTest, ComparatorsOrderAscending)
{
    OxRenderer::_ScanEdge a{1, 2, 3.5f, 0}, b{2, 2, 1.0f, 0};
    EXPECT_EQ(OxRenderer::edge_cmp_ymin(&a, &b), -1);
    EXPECT_EQ(OxRenderer::edge_cmp_ymin(&b, &a), 1);
    EXPECT_EQ(OxRenderer::edge_cmp_ymin(&a, &a), 0);
    EXPECT_EQ(OxRenderer::edge_cmp_xval(&a, &b), 1);
    EXPECT_EQ(OxRenderer::edge_cmp_xval(&b, &a), -1);
}

} // namespace
} // namespace orx::test
