/*
 * Tests the zoom and scroll arithmetic of the preview against a fake host, then the colour
 * profiles and the rectangles of displaced tiles. DisplayProps reaches its window through two
 * static function hooks; the fixture points them at fakeBars and fakeViewport, which read and
 * write a FakeHost passed as an opaque pointer. A test sets the document size, updates the scroll
 * ranges, moves the bars and zooms, then reads positions or converted coordinates back. The order
 * matters, because the fake clamps a position to the current range.
 */
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using orx::DisplayProps;

// Scroll bars as the host keeps them: range 0..(content - page).
struct FakeHost {
    // A window of 200 x 100 gives round centres: 100 across and 50 down.
    int vw = 200, vh = 100;
    int pos[2] = {0, 0};     // [vertical, horizontal]
    int content[2] = {0, 0};
    int calls = 0;
};

// The operations are 0 set position, 1 get position, 2 set range and 3 get range. The horizontal
// flag doubles as the array index.
int fakeBars(void* host, int horizontal, int op, int value)
{
    auto* h = static_cast<FakeHost*>(host);
    ++h->calls;
    const int page = horizontal ? h->vw : h->vh;
    switch (op) {
    // The inner max keeps the upper limit from going negative when the content is smaller than the
    // page, since std::clamp needs low <= high. Content 1000 and page 200 allow positions 0 to
    // 800.
    case 0: h->pos[horizontal] = std::clamp(value, 0, std::max(0, h->content[horizontal] - page)); return 0;
    case 1: return h->pos[horizontal];
    case 2:
        h->content[horizontal] = value;
        // A shrinking range pulls the position back with it, so zooming out cannot leave the view
        // beyond the content.
        h->pos[horizontal] = std::clamp(h->pos[horizontal], 0, std::max(0, value - page));
        return 0;
    case 3: return h->content[horizontal];
    default: return 0;
    }
}

orx::tpoint fakeViewport(void* host)
{
    auto* h = static_cast<FakeHost*>(host);
    return {h->vw, h->vh};
}

struct Strip : orx::DisplayDocument {
    orx::tpoint size{1000, 100};
    orx::tpoint SizeUpdate() override { return size; }
};

class DisplayPropsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayProps::scrollBars = fakeBars;
        DisplayProps::viewport = fakeViewport;
    }
    // The hooks are static and outlive the fixture. Clearing them stops later tests from calling
    // in with a different host, and the test without a host relies on them being null.
    void TearDown() override
    {
        DisplayProps::scrollBars = nullptr;
        DisplayProps::viewport = nullptr;
    }
    FakeHost host;
    Strip strip;
    // Declared last because it is given pointers to strip and host. It is constructed before SetUp
    // runs, so its constructor sees unconnected hooks.
    DisplayProps props{&strip, &host};
};

TEST(DisplayPropsScale, TableOfLevels)
{
    // A positive level z divides by z + 1, others multiply by 1 - z, and ScaleInv does the
    // reverse. Level 11 gives 1000 / 12 = 83. Negative values truncate towards zero: -7 / 2 = -3.
    struct Row { int a, z, scaled, inv; } rows[] = {
        {1000, 0, 1000, 1000}, {1000, 3, 250, 4000}, {1000, -2, 3000, 333},
        {1000, 11, 83, 12000}, {1000, -6, 7000, 142}, {-7, 1, -3, -14}, {-7, -1, -14, -3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DisplayProps::Scale(r.a, r.z), r.scaled) << r.a << " at " << r.z;
        EXPECT_EQ(DisplayProps::ScaleInv(r.a, r.z), r.inv) << r.a << " at " << r.z;
        EXPECT_DOUBLE_EQ(DisplayProps::ScaleD(r.a, r.z),
                         r.z > 0 ? r.a / double(r.z + 1) : r.a * double(1 - r.z));
    }
}

TEST_F(DisplayPropsTest, ConstructionAndLevelZeroMapping)
{
    EXPECT_EQ(props.zoom, 0);
    EXPECT_TRUE(props.showGrid());
    EXPECT_EQ(props.mouseX, orx::kNoDrag);
    EXPECT_EQ(props.mouseY, orx::kNoDrag);
    EXPECT_EQ(props.dropIndex, -1);
    // Sets the range first; with content still 0 the fake would clamp position 30 to 0.
    props.UpdateScrollBars();
    props.setHorzBarPosition(30);
    EXPECT_EQ(props.img2winX(130), 100);
    EXPECT_EQ(props.win2imgX(100), 130);
    const orx::_trect r = props.addScroll2Img({40, 5, 60, 10});
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.top, 5);
}

TEST_F(DisplayPropsTest, ScrollRangesFollowTheZoom)
{
    // ZoomTo refreshes the ranges itself: 1000 / 4 = 250 and 100 / 4 = 25.
    props.ZoomTo(3);
    EXPECT_EQ(props.getHorzBarRange(), 250);
    EXPECT_EQ(props.getVertBarRange(), 25);
    props.ZoomTo(-2);
    EXPECT_EQ(props.getHorzBarRange(), 3000);
}

TEST_F(DisplayPropsTest, ZoomLimitsRefuseAndChangeNothing)
{
    EXPECT_EQ(props.ZoomTo(12), 0);
    EXPECT_EQ(props.ZoomTo(-7), 0);
    EXPECT_EQ(props.zoom, 0);
    // Levels run from -6, the closest, to 11, the farthest. ZoomIn lowers the number and ZoomOut
    // raises it.
    ASSERT_EQ(props.ZoomTo(-6), 1);
    EXPECT_EQ(props.ZoomIn(), 0);
    EXPECT_EQ(props.zoom, -6);
    ASSERT_EQ(props.ZoomTo(11), 1);
    EXPECT_EQ(props.ZoomOut(), 0);
    EXPECT_EQ(props.zoom, 11);
    EXPECT_EQ(props.ZoomTo(11), 1); // the current level is still done
}

TEST_F(DisplayPropsTest, ZoomInAndOutKeepTheViewportCentre)
{
    strip.size = {4000, 2000};
    props.UpdateScrollBars();
    props.setHorzBarPosition(900); // centre x = 1000
    props.setVertBarPosition(450); // centre y = 500
    ASSERT_EQ(props.ZoomOut(), 1);  // level 1
    // The centre at 1000 maps to 500 at level 1, and half the window, 100, comes off to give the
    // bar position.
    EXPECT_EQ(props.getHorzBarPosition(), 500 - 100);
    EXPECT_EQ(props.getVertBarPosition(), 250 - 50);
    ASSERT_EQ(props.ZoomIn(), 1);   // back at 0
    EXPECT_EQ(props.getHorzBarPosition(), 900);
    EXPECT_EQ(props.getVertBarPosition(), 450);
    ASSERT_EQ(props.ZoomIn(), 1);   // level -1: 2:1
    // At level -1 the centre lies at 2000 and the bar at 1900, so window x 100 maps back to (1900
    // + 100) / 2 = 1000.
    EXPECT_EQ(props.win2imgX(host.vw / 2), 1000);
    EXPECT_EQ(props.win2imgY(host.vh / 2), 500);
}

TEST_F(DisplayPropsTest, ZoomFullHeightLevels)
{
    // The level is the whole quotient of content and requested height, 250 / 100 = 2, capped at
    // 11: 3000 / 100 would be 30.
    struct Row { int contentH, height, level, result; } rows[] = {
        {100, 100, 0, 0},  // already level 0: unchanged
        {250, 100, 2, 1},
        {3000, 100, 11, 1},
        {100, 0, 0, 0},    // zero height: refused, level kept
        {100, -5, 0, 0},
    };
    for (const Row& r : rows) {
        // Writing the field directly resets the level without going through ZoomTo, so each row
        // starts alone.
        props.zoom = 0;
        strip.size = {1000, r.contentH};
        EXPECT_EQ(props.ZoomFullHeight(r.height), r.result) << r.contentH << "/" << r.height;
        EXPECT_EQ(props.zoom, r.level) << r.contentH << "/" << r.height;
    }
}

TEST_F(DisplayPropsTest, ZoomFullHeightKeepsTheCentre)
{
    strip.size = {8000, 1000};
    props.UpdateScrollBars();
    props.setHorzBarPosition(3900); // centre x 4000
    ASSERT_EQ(props.ZoomFullHeight(100), 1);
    // Quotient 1000 / 100 = 10 shows the content 1000 / 11 = 90 high. Level 9 would fit exactly
    // but is not chosen.
    EXPECT_EQ(props.zoom, 10);
    EXPECT_EQ(props.win2imgX(host.vw / 2), 363 * 11); // 4000 / 11 truncated
}

TEST_F(DisplayPropsTest, ZoomFullViewFitsAndGuardsAnEmptyViewport)
{
    strip.size = {1000, 100};
    EXPECT_EQ(props.ZoomFullView(), 1);
    // The width decides: 1000 / 200 = 5, while the height alone would allow level 0.
    EXPECT_EQ(props.zoom, 5);
    EXPECT_EQ(props.ZoomFullView(), 0); // unchanged level: nothing touched
    // Each side is set to zero on its own, since both act as divisors; the call must refuse and
    // keep level 2.
    host.vw = 0;
    props.zoom = 2;
    EXPECT_EQ(props.ZoomFullView(), 0);
    EXPECT_EQ(props.zoom, 2);
    host.vw = 200;
    host.vh = 0;
    EXPECT_EQ(props.ZoomFullView(), 0);
    EXPECT_EQ(props.zoom, 2);
}

TEST_F(DisplayPropsTest, EmptyContentZoomsToLevelZero)
{
    strip.size = {0, 0};
    props.zoom = 4;
    EXPECT_EQ(props.ZoomFullView(), 1);
    EXPECT_EQ(props.zoom, 0);
    // The content height is still 0 here, and the level already 0, so nothing changes.
    EXPECT_EQ(props.ZoomFullHeight(100), 0);
}

TEST(DisplayPropsNoHost, UnconnectedHooksReadZero)
{
    Strip strip;
    DisplayProps props(&strip, nullptr);
    EXPECT_EQ(props.getHorzBarPosition(), 0);
    EXPECT_EQ(props.ZoomFullView(), 0);
    // Changing the level needs no window, but fitting to the view does, and without a viewport
    // hook its size reads as zero.
    EXPECT_EQ(props.ZoomTo(2), 1);
    orx::_trect r{1, 1, 1, 1};
    props.GetClientRect(&r);
    EXPECT_EQ(r.right, 0);
}

TEST(EditorColors, ProfilesAndUnknownProfile)
{
    // Set before the first switch and compared at the end: a profile change must leave this colour
    // alone.
    orx::EditorColors::view_background = 0x123456;
    orx::EditorColors::setProfile(2);
    EXPECT_EQ(orx::EditorColors::editor_background, 0x000000u);
    EXPECT_EQ(orx::EditorColors::current_profile, 2);
    // An unknown number falls back to profile 0, and current_profile records the fallback, not the
    // number asked for.
    orx::EditorColors::setProfile(5);
    EXPECT_EQ(orx::EditorColors::current_profile, 0);
    EXPECT_EQ(orx::EditorColors::editor_background, 0xFFFFFFu);
    EXPECT_EQ(orx::EditorColors::grid, 0xA0404040u);
    orx::EditorColors::setProfile(1);
    EXPECT_EQ(orx::EditorColors::img_selected_inv, 0x2266FFu);
    EXPECT_EQ(orx::EditorColors::view_background, 0x123456u);
}

} // namespace

namespace {

bool sameRect(const orx::_trect& a, const orx::_trect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(DisplayPropsTiles, ExtentSpansTheTileAndBothDisplacedCentres)
{
    struct Case {
        float dx, dy;
        int xOffset, yOffset;
        orx::_trect expected;
    };
    // Tile (10, 5)-(30, 25) in an overlap 40 wide: its centre is at h = 0.5.
    // Backward points truncate towards zero, so -10.5 gives -10.
    for (const Case c : {Case{0, 0, 100, 7, {110, 12, 130, 32}}, Case{20, -8, 0, 0, {9, 5, 30, 25}},
                         Case{60, 40, 0, 0, {-10, -5, 50, 35}}}) {
        // Prefilled with -1 so that a field left unwritten shows up.
        orx::_trect out{-1, -1, -1, -1};
        // The y offset comes before the x offset here, the reverse of tileClipRect. Each centre
        // moves by half the displacement, one forward and one back: for dx = 60, 20 + 30 = 50 and
        // 20 - 30 - 0.5 = -10.5.
        ASSERT_TRUE(DisplayProps::getTileOffsetExtent({{10, 5, 30, 25}, c.dx, c.dy}, 40, c.yOffset, c.xOffset, &out));
        EXPECT_TRUE(sameRect(out, c.expected))
            << c.dx << "," << c.dy << ": " << out.left << " " << out.top << " " << out.right << " " << out.bottom;
    }
    // An overlap of width 0 writes nothing.
    orx::_trect untouched{1, 2, 3, 4};
    EXPECT_FALSE(DisplayProps::getTileOffsetExtent({{10, 5, 30, 25}, 5, 5}, 0, 0, 0, &untouched));
    EXPECT_TRUE(sameRect(untouched, {1, 2, 3, 4}));
}

} // namespace

TEST_F(DisplayPropsTest, TileClipRectIsTheWindowUnionOfBeforeAndAfter)
{
    props.ZoomTo(1);
    props.UpdateScrollBars();
    props.setHorzBarPosition(10);
    const DisplayProps::TileState before{{10, 5, 30, 25}, 0, 0};
    const DisplayProps::TileState after{{10, 5, 30, 25}, 60, 40};
    // Image-space union: (89, 44)-(150, 85) with offsets (100, 50).
    const orx::_trect r = props.tileClipRect(40, 100, 50, before, after);
    EXPECT_TRUE(sameRect(r, {props.img2winX(89), props.img2winY(44), props.img2winX(150), props.img2winY(85)}));
    EXPECT_EQ(props.img2winX(150) - props.img2winX(90), 30); // 1:2 mapping
    // With an overlap of width 0 neither state has an extent, and the result is an empty
    // rectangle.
    EXPECT_TRUE(sameRect(props.tileClipRect(0, 100, 50, before, after), {}));
}
