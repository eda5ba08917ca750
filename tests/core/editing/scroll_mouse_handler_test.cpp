/*
 * Drives ScrollMouseHandler with presses, moves, releases and wheel turns, without a real window,
 * and checks the bar positions, the drag anchor and the calls to the host. The host callbacks
 * record into the global `calls` and the scroll bars are numbers in the global `bars`; SetUp
 * resets both before each fixture test. A press stores an anchor in the shared display properties,
 * a left move turns it into a bar position, and the release clears it. The pan and tilt text is
 * also tested directly, from plain geometry values.
 */
#include "core/editing/scroll_mouse_handler.h"

#include "app/shell/host/pano_interface.h"
#include "core/preview/display_props.h"
#include "core/preview/tooltip_window.h"
#include "core/preview/preview_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using orx::DisplayProps;

struct Calls {
    int zoomIn = 0, zoomOut = 0, cursor = -1;
    std::wstring status;
} calls;

struct Bars {
    int pos[2] = {0, 0};
    int content[2] = {0, 0};
} bars;

// Op 0 sets the position, 1 reads it, 2 sets the content size and 3 reads it. A position is
// clamped to the content less one page, so 4000 columns allow 0 to 3800. The page sizes have to
// match fakeViewport.
int fakeBars(void*, int horizontal, int op, int value)
{
    const int page = horizontal ? 200 : 100;
    switch (op) {
    case 0: bars.pos[horizontal] = std::clamp(value, 0, std::max(0, bars.content[horizontal] - page)); return 0;
    case 1: return bars.pos[horizontal];
    case 2: bars.content[horizontal] = value; return 0;
    case 3: return bars.content[horizontal];
    }
    return 0;
}

orx::tpoint fakeViewport(void*) { return {200, 100}; }

struct Doc : orx::DisplayDocument {
    orx::PanTiltGeometry g;
    orx::tpoint SizeUpdate() override { return {g.width, g.height}; }
    orx::PanTiltGeometry panTiltGeometry() const override { return g; }
};


class ScrollHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls = {};
        bars = {};
        table = {};
        table.zoomIn = [] { ++calls.zoomIn; };
        table.zoomOut = [] { ++calls.zoomOut; };
        table.setCursor = [](void*, int code) { calls.cursor = code; };
        table.statusText = [](const wchar_t* t) { calls.status = t; };
        orx::PanoInterface = &table;
        DisplayProps::scrollBars = fakeBars;
        DisplayProps::viewport = fakeViewport;
        doc.g.width = 4000;
        doc.g.height = 1000;
        doc.g.hfov = 360;
        doc.g.full360 = true;
        doc.g.horizon = 0.5;
        // Needs the bar and viewport hooks and the document size set above; while the bars hold a
        // content size of 0, any position set is clamped to 0.
        props.UpdateScrollBars();
        // The renderer's own panel: 100 x 50 at the top-right corner until drawn.
        renderer.helpPanel->shown = true;
    }
    void TearDown() override
    {
        orx::PanoInterface = nullptr;
        DisplayProps::scrollBars = nullptr;
        DisplayProps::viewport = nullptr;
    }
    orx::_PanoInterface table{};
    Doc doc;
    DisplayProps props{&doc, this};
    orx::PreviewRenderer renderer{nullptr};
    orx::ScrollMouseHandler handler{this, &doc, &props, &renderer};
    orx::_trect dirty{};
};

TEST_F(ScrollHandlerTest, WheelAccumulatesNotches)
{
    // A zoom step needs 120 units, summed over events with their sign: 100 and -100 cancel, and 90
    // is kept. One event gives at most one step and the excess is dropped, so -250 zooms out once
    // and leaves 0.
    struct Row { std::vector<int> deltas; int in, out, accu; } rows[] = {
        {{30, 30, 30, 30}, 1, 0, 0},
        {{30, 30, 30}, 0, 0, 90},
        {{100, -100}, 0, 0, 0},
        {{-250}, 0, 1, 0},
        {{120, 120}, 2, 0, 0},
    };
    for (const Row& r : rows) {
        calls = {};
        // The sum lives in the handler: the 90 left by the second row would turn the next row's
        // 100 into a step.
        handler.wheelAccu = 0;
        for (int d : r.deltas)
            handler.Wheel(50, 50, &dirty, 0, d);
        EXPECT_EQ(calls.zoomIn, r.in);
        EXPECT_EQ(calls.zoomOut, r.out);
        EXPECT_EQ(handler.wheelAccu, r.accu);
    }
    EXPECT_EQ(dirty.right, 0);
}

TEST_F(ScrollHandlerTest, LeftDragMovesTheContentWithThePointer)
{
    for (int zoom : {0, 2, -3}) {
        props.zoom = zoom;
        props.UpdateScrollBars();
        props.setHorzBarPosition(300);
        props.setVertBarPosition(50);
        handler.ButtonDown(100, 50, &dirty, orx::kFlagLeft, 1);
        handler.MouseMove(150, 50, &dirty, orx::kFlagLeft);
        EXPECT_EQ(props.getHorzBarPosition(), 250) << zoom;
        EXPECT_EQ(props.getVertBarPosition(), 50) << zoom;
        handler.ButtonUp(150, 50, &dirty, 0, 1);
        EXPECT_EQ(props.mouseX, orx::kNoDrag);
    }
    EXPECT_EQ(calls.cursor, 0);
    EXPECT_EQ(dirty.right, 0);
}

TEST_F(ScrollHandlerTest, RightDragRecordsTheAnchorButDoesNotScroll)
{
    props.setHorzBarPosition(300);
    handler.ButtonDown(100, 50, &dirty, orx::kFlagRight, 2);
    // The anchor is the pointer plus the bar position, 100 + 300. In the left drag above, the new
    // position is the anchor less the pointer, 400 - 150 = 250.
    EXPECT_EQ(props.mouseX, 400);
    handler.MouseMove(150, 50, &dirty, orx::kFlagRight);
    EXPECT_EQ(props.getHorzBarPosition(), 300);
}

TEST_F(ScrollHandlerTest, PanelTakesItsPressAndTheFollowingMoves)
{
    props.setHorzBarPosition(300);
    renderer.helpPanel->collapsed = true;
    handler.ButtonDown(150, 10, &dirty, orx::kFlagLeft, 1);
    EXPECT_EQ(props.mouseX, orx::kNoDrag);
    EXPECT_TRUE(renderer.helpPanel->pressed);
    calls.cursor = -1;
    // This point is outside the folded panel, but a pressed panel keeps the moves until the
    // release, so the held left button scrolls nothing.
    handler.MouseMove(50, 50, &dirty, orx::kFlagLeft);
    EXPECT_EQ(calls.cursor, 0); // the panel's cursor: unfolded now
    EXPECT_EQ(props.getHorzBarPosition(), 300);
    handler.ButtonUp(50, 50, &dirty, 0, 1);
    EXPECT_FALSE(renderer.helpPanel->pressed);
}

TEST_F(ScrollHandlerTest, ReleaseOverThePanelClearsADragBegunOutside)
{
    handler.ButtonDown(100, 50, &dirty, orx::kFlagLeft, 1);
    handler.ButtonUp(150, 10, &dirty, 0, 1);
    EXPECT_EQ(props.mouseX, orx::kNoDrag);
    EXPECT_EQ(props.mouseY, orx::kNoDrag);
}

TEST_F(ScrollHandlerTest, MoveWithoutAnAnchorDoesNotJump)
{
    props.setHorzBarPosition(300);
    handler.MouseMove(150, 50, &dirty, orx::kFlagLeft); // press happened elsewhere
    EXPECT_EQ(props.getHorzBarPosition(), 300);
}

TEST_F(ScrollHandlerTest, StatusTextReadout)
{
    // Pan is 100 * 360 / 4000 = 9 degrees. Row 50 is 450 rows above the horizon at row 500, and
    // tilt grows downwards, hence the minus sign.
    handler.MouseMove(100, 50, &dirty, 0);
    EXPECT_EQ(calls.status, L"pan: 9.00\u00B0, tilt: -35.25\u00B0"); // atan(-450 / (4000 / 2pi))
}

TEST(PanTiltText, CasesOfTheReadout)
{
    orx::PanTiltGeometry single;
    single.width = 1000;
    single.height = 400;
    single.hfov = 90;
    single.horizon = 0.25;
    // The means 300 and 400 give a diagonal of 500, and the sensor, with height 0, one of 36; f is
    // their ratio times the focal length.
    single.meanWidth = 300;
    single.meanHeight = 400;
    single.sensorWidth = 36;
    single.sensorHeight = 0;
    single.focal = 36; // f = 500 / 36 * 36 = 500 preview pixels
    orx::PanTiltGeometry doc = single;
    doc.panoMode = 1;
    orx::PanTiltGeometry pano360 = single;
    pano360.full360 = true;
    pano360.hfov = 360;
    pano360.spherical = true;
    orx::PanTiltGeometry multi = single;
    multi.panoMode = 3;
    multi.spherical = true;
    multi.vfov = 80;
    // Tilt comes from minTilt and vfov here, not from the horizon at row 100: row 200 of 400 is
    // -40 + 80 / 2 = 0.
    multi.minTilt = -40;

    using orx::ScrollMouseHandler;
    struct Row { const orx::PanTiltGeometry* g; int ix, iy; std::wstring text; } rows[] = {
        {&single, 1000, 10, L"pan: -, tilt: -"},
        {&single, -1, 10, L"pan: -, tilt: -"},
        {&single, 10, 400, L"pan: -, tilt: -"},
        {&single, 500, 100, L"pan: 45.00\u00B0, tilt: 0.00\u00B0"},
        {&single, 0, -1, L"pan: -, tilt: -"},
        {&single, 0, 300, L"pan: 0.00\u00B0, tilt: 21.80\u00B0"}, // atan(200 / 500)
        {&doc, 500, 100, L""},
        {&pano360, 250, 100, L"pan: 90.00\u00B0, tilt: 0.00\u00B0"},
        {&multi, 0, 200, L"pan: 0.00\u00B0, tilt: 0.00\u00B0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ScrollMouseHandler::panTiltText(*r.g, r.ix, r.iy), r.text) << r.ix << "," << r.iy;

    orx::PanTiltGeometry zero = single; // no images, no sensor: f falls back to 1
    zero.meanWidth = zero.meanHeight = zero.focal = 0;
    // Row 100 is the horizon, so the tilt is atan(0 / 1) = 0; an f of 0 would divide zero by zero.
    EXPECT_EQ(ScrollMouseHandler::panTiltText(zero, 0, 100), L"pan: 0.00\u00B0, tilt: 0.00\u00B0");
}

} // namespace
