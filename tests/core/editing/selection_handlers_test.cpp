#include "core/editing/align_mouse_handler.h"
#include "core/editing/details_mouse_handler.h"
#include "core/registration/single_row/overlap.h"
#include "core/editing/horizon_mouse_handler.h"
#include "core/editing/img_select_mouse_handler.h"
#include "core/editing/project_window_hooks.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "tests/core/preview/gui_environment.h"
#include "tests/core/preview/preview_fixtures.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using orx::DisplayProps;
using orx::PanoImage;
using orx::test::TestPano;

struct Calls {
    int controls = 0, title = 0, toolbox = 0, importUpdate = 0, importPreview = 0;
    int managerSelection = 0, rearranged = 0, thumbnail = 0;
    int cursor = -1;
    bool toolboxShown = false, importShown = false;
    std::vector<std::pair<int, int>> setOverlap;
    std::wstring status;
} calls;

struct Bars {
    int h = 0, v = 0;
} bars;

int fakeBars(void*, int horizontal, int op, int value)
{
    int& pos = horizontal ? bars.h : bars.v;
    if (op == 0)
        pos = value;
    return op == 1 ? pos : 0;
}

orx::tpoint fakeViewport(void*) { return {800, 200}; }

struct Doc : orx::DisplayDocument {
    orx::tpoint SizeUpdate() override { return {2000, 1000}; }
};

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls = {};
        bars = {};
        table.updateControls = [] { ++calls.controls; };
        table.updateTitle = [] { ++calls.title; };
        table.toolboxUpdate = [] { ++calls.toolbox; };
        table.updateThumbnail = [] { ++calls.thumbnail; };
        table.toolboxVisible = [] { return int(calls.toolboxShown); };
        table.panoImportVisible = [] { return int(calls.importShown); };
        table.panoImportUpdate = [] { ++calls.importUpdate; };
        table.horzImportEditUpdate = [] { ++calls.importPreview; };
        table.toolboxSetOverlap = [](int i, int s) { calls.setOverlap.push_back({i, s}); };
        table.setCursor = [](void*, int code) { calls.cursor = code; };
        table.statusText = [](const wchar_t* t) { calls.status = t; };
        orx::PanoInterface = &table;
        stitch.MinOverlap = 5;
        stitch.MaxOverlap = 80;
        stitch.MaxVertOffset = 10;
        orx::sconfig = &stitch;
        DisplayProps::scrollBars = fakeBars;
        DisplayProps::viewport = fakeViewport;
        orx::projectWindowHooks() = {};
        orx::projectWindowHooks().updateImgManagerSelection = [](void*) { ++calls.managerSelection; };
        orx::projectWindowHooks().rearrangeImageManagerItems = [](void*) { ++calls.rearranged; };
        // The renderer's own help panel, hidden as in the strip modes.
        renderer.helpPanel->shown = false;
    }
    void TearDown() override
    {
        orx::PanoInterface = nullptr;
        orx::sconfig = nullptr;
        DisplayProps::scrollBars = nullptr;
        DisplayProps::viewport = nullptr;
        orx::projectWindowHooks() = {};
    }
    // n images of w x h, each placed right of the previous one with an
    // overlap of `overlap` pixels, one overlap per pair.
    void strip(int n, int w, int h, int overlap = 0)
    {
        for (int i = 0; i < n; ++i) {
            PanoImage* img = doc.add(orx::test::flat8(w, h, 0x00808080), 0, 0);
            img->srState.offsetX = i > 0 ? overlap : 0;
        }
        doc.setOverlapCount(n - 1);
        doc.SizeUpdate();
    }
    std::string selection()
    {
        std::string s;
        for (int i = 0; i < doc.imageCount(); ++i)
            if (doc.image(i)->selected)
                s += char('A' + i);
        return s;
    }
    orx::_PanoInterface table{};
    orx::_STITCHCONFIG stitch{};
    TestPano doc;
    Doc display;
    DisplayProps props{&display, this};
    orx::PreviewRenderer renderer{&doc};
    orx::_trect dirty{};
};

// ---- Image selection. Four 160 x 100 images: window x 4..164, 180..340,
// 356..516, 532..692; y 4..104.

class ImgSelectTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        strip(4, 160, 100);
        doc.setCurrentIndex(-1);
    }
    void click(int x, int flags = 0)
    {
        dirty = {};
        handler.ButtonDown(x, 50, &dirty, flags | orx::kFlagLeft, 1);
        handler.ButtonUp(x, 50, &dirty, flags, 1);
    }
    orx::ImgSelectMouseHandler handler{this, &display, &props, &renderer};
};

TEST_F(ImgSelectTest, ClickCtrlAndShiftSelect)
{
    struct Row {
        int x, flags;
        std::string selected;
        int current;
    } rows[] = {
        {200, 0, "B", 1},                 // click B
        {600, orx::kFlagShift, "BCD", 1}, // Shift-click D: the run from the current image
        {400, orx::kFlagCtrl, "BD", -1},  // Ctrl-click C: off, no current image
        {400, orx::kFlagCtrl, "BCD", 2},  // and on again
        {170, 0, "", -1},                 // empty space between A and B
        {50, orx::kFlagCtrl, "A", 0},
        {600, orx::kFlagCtrl, "AD", 3},
        {200, 0, "B", 1},                 // a plain click clears the others
    };
    for (const Row& r : rows) {
        click(r.x, r.flags);
        EXPECT_EQ(selection(), r.selected) << r.x << " " << r.flags;
        EXPECT_EQ(doc.currentIndex(), r.current) << r.x << " " << r.flags;
    }
    EXPECT_EQ(calls.controls, 8);
    EXPECT_EQ(calls.managerSelection, 8);
}

TEST_F(ImgSelectTest, ShiftClickAnchorsAtTheCurrentImageOnlyWhenSelected)
{
    struct Row {
        std::string before;
        int current;
        std::string after;
    } rows[] = {
        {"A", -1, "ABC"}, // no current image: the run starts at image 0 when it is selected
        {"", -1, "C"},    // ... else only the clicked one
        {"D", 1, "C"},    // a current image that is not selected anchors nothing
        {"B", 1, "BC"},
        {"BD", 3, "CD"},  // the run replaces the selection
    };
    for (const Row& r : rows) {
        for (int i = 0; i < 4; ++i)
            doc.image(i)->selected = r.before.find(char('A' + i)) != std::string::npos;
        doc.setCurrentIndex(r.current);
        click(400, orx::kFlagShift);
        EXPECT_EQ(selection(), r.after) << r.before;
        EXPECT_EQ(doc.currentIndex(), r.current) << r.before;
    }
}

TEST_F(ImgSelectTest, RepaintCoversTheChangedFrames)
{
    click(200); // B: its frame only (nothing was selected, no current image)
    EXPECT_EQ(dirty.left, 178);
    EXPECT_EQ(dirty.top, 4);
    EXPECT_EQ(dirty.right, 342);
    EXPECT_EQ(dirty.bottom, 104);
    click(600); // D selected, B loses its frame and its current mark
    EXPECT_EQ(dirty.left, 178);
    EXPECT_EQ(dirty.right, 694);
    click(600); // nothing changes on screen: D is selected and current already
    EXPECT_EQ(dirty.left, 530);
    EXPECT_EQ(dirty.right, 694);

    // Scrolled by 100: the frames follow the layout.
    bars.h = 100;
    click(200 - 100);
    EXPECT_EQ(dirty.left, 178 - 100);
    EXPECT_EQ(dirty.right, 694 - 100);
}

TEST_F(ImgSelectTest, DragStartsAfterTheThresholdAndTracksTheInsertionIndex)
{
    handler.ButtonDown(200, 50, &dirty, orx::kFlagLeft, 1);
    struct Row {
        int x, drop;
    } rows[] = {
        {210, -1}, // 10 < 160 / 16 + 1
        {190, -1},
        {211, 1},  // over B's left half: before B
        {260, 1},  // 80 is not past the half
        {261, 2},  // right half: after B
        {170, 2},  // between two images: unchanged
        {360, 2},  // over C's left half
        {700, 2},  // right of every image
        {640, 4},  // D's right half: the end
    };
    for (const Row& r : rows) {
        handler.MouseMove(r.x, 50, &dirty, orx::kFlagLeft);
        EXPECT_EQ(props.dropIndex, r.drop) << r.x;
    }
    EXPECT_EQ(calls.cursor, 2);
    EXPECT_EQ(calls.status, L"Mehrere Bilder durch linke Maustaste + Umschalt- oder Strg-Taste markieren");
}

TEST_F(ImgSelectTest, DragStartRepaintsTheImageAndTheMarker)
{
    handler.ButtonDown(200, 50, &dirty, orx::kFlagLeft, 1);
    dirty = {};
    handler.MouseMove(211, 50, &dirty, orx::kFlagLeft);
    // B's rectangle and the marker strip before it (x 172 - 3 .. 172 + 4;
    // 4 pixels inside the 108-pixel content height), then 2 pixels aside.
    EXPECT_EQ(dirty.left, 169 - 2);
    EXPECT_EQ(dirty.top, 4);
    EXPECT_EQ(dirty.right, 340 + 2);
    EXPECT_EQ(dirty.bottom, 104);
    dirty = {};
    handler.MouseMove(261, 50, &dirty, orx::kFlagLeft); // marker 1 -> 2 (348)
    EXPECT_EQ(dirty.left, 169 - 2);
    EXPECT_EQ(dirty.right, 352 + 2);
    dirty = {};
    handler.MouseMove(262, 50, &dirty, orx::kFlagLeft); // same index: nothing
    EXPECT_EQ(dirty.left, 0);
    EXPECT_EQ(dirty.right, 0);
}

TEST_F(ImgSelectTest, DropReordersAndKeepsTheSelection)
{
    struct Row {
        std::vector<std::pair<int, int>> presses; // x, flags; the last one starts the drag
        int dropX;
        std::string order, selected;
    } rows[] = {
        {{{200, 0}}, 650, "ACDB", "D"},                   // B after the last image
        {{{600, 0}}, 10, "DABC", "A"},                    // D before the first
        {{{200, 0}}, 215, "ABCD", "B"},                   // on its own left half
        {{{200, 0}}, 300, "ABCD", "B"},                   // on its own right half
        {{{200, 0}, {400, orx::kFlagShift}}, 650, "ADBC", "CD"}, // B and C, in order
        {{{50, 0}, {600, orx::kFlagCtrl}}, 400, "BADC", "BC"},   // A and D around C's left half
    };
    for (const Row& r : rows) {
        std::vector<PanoImage*> original(doc.getImages()->begin(), doc.getImages()->end());
        for (size_t k = 0; k < r.presses.size(); ++k) {
            const auto [x, flags] = r.presses[k];
            handler.ButtonDown(x, 50, &dirty, flags | orx::kFlagLeft, 1);
            if (k + 1 < r.presses.size())
                handler.ButtonUp(x, 50, &dirty, flags, 1);
        }
        const int pressX = r.presses.back().first;
        handler.MouseMove(pressX + (r.dropX > pressX ? 12 : -12), 50, &dirty, orx::kFlagLeft);
        handler.MouseMove(r.dropX, 50, &dirty, orx::kFlagLeft);
        calls.rearranged = 0;
        dirty = {};
        handler.ButtonUp(r.dropX, 50, &dirty, 0, 1);
        std::string order;
        for (int i = 0; i < doc.imageCount(); ++i)
            order += char('A' + (std::find(original.begin(), original.end(), doc.image(i)) - original.begin()));
        EXPECT_EQ(order, r.order) << r.dropX;
        EXPECT_EQ(selection(), r.selected) << r.dropX;
        EXPECT_EQ(props.dropIndex, -1);
        EXPECT_EQ(props.mouseX, orx::kNoDrag);
        EXPECT_EQ(dirty.right, 800); // the whole viewport
        EXPECT_EQ(dirty.bottom, 200);
        EXPECT_EQ(calls.rearranged, 1);
        // Back to A B C D for the next row.
        std::copy(original.begin(), original.end(), doc.getImages()->begin());
        doc.SizeUpdate();
    }
}

TEST_F(ImgSelectTest, NoDragWithoutAPressOrImages)
{
    handler.MouseMove(300, 50, &dirty, orx::kFlagLeft); // the button went down elsewhere
    EXPECT_EQ(props.dropIndex, -1);
    EXPECT_EQ(selection(), "");
    handler.ButtonDown(200, 50, &dirty, orx::kFlagRight, 2); // right button: no selection
    EXPECT_EQ(selection(), "");
    // The folded help panel at the top-right corner (x 700..800) takes its press.
    renderer.helpPanel->shown = true;
    renderer.helpPanel->collapsed = true;
    handler.ButtonDown(750, 10, &dirty, orx::kFlagLeft, 1);
    EXPECT_TRUE(renderer.helpPanel->pressed);
    EXPECT_EQ(calls.controls, 0);
    handler.ButtonUp(750, 10, &dirty, 0, 1);
    EXPECT_FALSE(renderer.helpPanel->pressed);
    renderer.helpPanel->shown = false;

    dirty = {};
    TestPano empty;
    orx::PreviewRenderer r{&empty};
    orx::ImgSelectMouseHandler h{this, &display, &props, &r};
    h.ButtonDown(200, 50, &dirty, orx::kFlagLeft, 1);
    h.MouseMove(300, 50, &dirty, orx::kFlagLeft);
    h.ButtonUp(300, 50, &dirty, 0, 1);
    EXPECT_EQ(dirty.right, 0);
    EXPECT_EQ(calls.controls, 0);
}

// ---- Horizon. One 400 x 300 image.

class HorizonTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        strip(1, 400, 300);
        doc.config()->horizon = 0.5;
        doc.config()->useHorizon = true;
    }
    orx::HorizonMouseHandler handler{this, &display, &props, &renderer};
};

TEST_F(HorizonTest, FollowsThePointerRowClampedToTheStrip)
{
    struct Row {
        int zoom, v, y;
        double horizon;
    } rows[] = {
        {0, 0, 150, 0.5},
        {0, 0, -20, 0.0},   // above the strip
        {0, 0, 500, 1.0},   // below it: exactly 1, the row is clamped to H
        {1, 0, 60, 0.4},    // 1:2, row 120
        {-1, 100, 50, 0.25}, // 2:1 scrolled by 100, row 75
    };
    for (const Row& r : rows) {
        props.zoom = r.zoom;
        bars.v = r.v;
        doc.config()->horizon = 0.7;
        handler.ButtonDown(10, r.y, &dirty, orx::kFlagLeft, 1);
        EXPECT_DOUBLE_EQ(doc.config()->horizon, r.horizon) << r.y;
        handler.ButtonUp(10, r.y, &dirty, 0, 1);
    }
    props.zoom = 0;
    bars.v = 0;
    handler.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    handler.MouseMove(10, 90, &dirty, orx::kFlagLeft);
    EXPECT_DOUBLE_EQ(doc.config()->horizon, 0.3);
    handler.ButtonUp(10, 90, &dirty, 0, 1);
    EXPECT_EQ(props.mouseX, orx::kNoDrag);
    handler.MouseMove(10, 120, &dirty, 0); // released: the line stays
    EXPECT_DOUBLE_EQ(doc.config()->horizon, 0.3);
    EXPECT_EQ(calls.cursor, 0);
    EXPECT_EQ(calls.status,
              L"Markieren Sie den Horizont. Schätzen Sie die Lage, falls Gebäude oder Berge den Horizont verdecken.");
}

TEST_F(HorizonTest, RepaintCoversTheOldAndTheNewLineWithTheLabel)
{
    handler.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    // Old row 149 (299 * 0.5), new row 29 (299 * 0.1); line thickness 1.
    const int font = QFontMetrics(renderer.font).height();
    EXPECT_EQ(dirty.left, 0);
    EXPECT_EQ(dirty.right, 401);
    EXPECT_EQ(dirty.top, 29 - 2 - 1);
    EXPECT_EQ(dirty.bottom, 149 + 1 + 1 + font);
}

TEST_F(HorizonTest, FixedHorizonAndEmptyStripDoNotMove)
{
    doc.config()->useHorizon = false;
    handler.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    EXPECT_DOUBLE_EQ(doc.config()->horizon, 0.5);
    EXPECT_GT(dirty.bottom, 1); // repainted all the same

    TestPano empty;
    orx::PreviewRenderer r{&empty};
    orx::HorizonMouseHandler h{this, &display, &props, &r};
    dirty = {};
    empty.config()->horizon = 0.5;
    h.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    EXPECT_DOUBLE_EQ(empty.config()->horizon, 0.5);
    EXPECT_EQ(dirty.bottom, 0);
}

TEST_F(HorizonTest, ToolWindowOrImportDialogIsUpdated)
{
    calls.toolboxShown = true;
    calls.importShown = true;
    handler.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    handler.MouseMove(10, 40, &dirty, orx::kFlagLeft);
    EXPECT_EQ(calls.toolbox, 2);
    EXPECT_EQ(calls.importUpdate, 0);

    calls.toolboxShown = false;
    handler.ButtonDown(10, 30, &dirty, orx::kFlagLeft, 1);
    EXPECT_EQ(calls.importUpdate, 1);
    EXPECT_EQ(calls.importPreview, 0); // the dialog's preview only follows moves
    handler.MouseMove(10, 40, &dirty, orx::kFlagLeft);
    EXPECT_EQ(calls.importUpdate, 2);
    EXPECT_EQ(calls.importPreview, 1);
}

TEST_F(HorizonTest, ImportedPanoramaKeepsItsSourceHorizon)
{
    doc.setSrcIsPano(true, 120.0, 0.5);
    doc.config()->full360 = true; // as the user set it, not as the angle says
    handler.ButtonDown(10, 60, &dirty, orx::kFlagLeft, 1);
    EXPECT_DOUBLE_EQ(doc.config()->horizon, 0.2);
    EXPECT_DOUBLE_EQ(doc.srcPanoHorizon(), 0.2);
    EXPECT_DOUBLE_EQ(doc.srcPanoAngle(), 120.0);
    EXPECT_TRUE(doc.IsSrcPano());
    EXPECT_TRUE(doc.config()->full360);
}

// ---- Alignment. Three 300 x 200 images overlapping by 60: x 0, 240, 480.

class AlignTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        strip(3, 300, 200, 60);
        doc.setCurrentIndex(0);
    }
    orx::AlignMouseHandler handler{this, &display, &props, &renderer};
};

TEST_F(AlignTest, DragChangesTheRightImageByTheDragInImagePixels)
{
    struct Row {
        int zoom;
        int dx, dy;               // window pixels
        int overlap, offset, x1;  // image 1 afterwards
    } rows[] = {
        {0, -20, 10, 80, 10, 220},
        {1, -10, 5, 80, 10, 220},   // 1:2: twice the window drag
        {-1, -40, 20, 80, 10, 220}, // 2:1: half of it
        {1, 10, -5, 40, -10, 260},
        {2, -100, 0, 240, 0, 60},   // 80 % of 300 at most
        {0, 100, 0, 16, 0, 284},    // 300 * 5 / 100 + 1 at least
    };
    for (const Row& r : rows) {
        PanoImage* R = doc.image(1);
        R->srState.offsetX = 60;
        R->srState.offsetY = 0;
        doc.SizeUpdate();
        props.zoom = r.zoom;
        // Press in the middle of the current overlap (image 270, 100).
        const int x = DisplayProps::Scale(270, r.zoom), y = DisplayProps::Scale(100, r.zoom);
        handler.ButtonDown(x, y, &dirty, orx::kFlagLeft, 1);
        ASSERT_TRUE(handler.dragging) << r.zoom;
        handler.MouseMove(x + r.dx / 2, y + r.dy / 2, &dirty, orx::kFlagLeft);
        handler.MouseMove(x + r.dx, y + r.dy, &dirty, orx::kFlagLeft);
        EXPECT_EQ(calls.cursor, 3);
        handler.ButtonUp(x + r.dx, y + r.dy, &dirty, 0, 1);
        EXPECT_EQ(R->srState.offsetX, r.overlap) << r.zoom << " " << r.dx;
        EXPECT_EQ(R->srState.offsetY, r.offset) << r.zoom << " " << r.dy;
        EXPECT_EQ(R->srState.posX, r.x1) << r.zoom;
        EXPECT_FALSE(handler.dragging);
        EXPECT_EQ(props.mouseX, orx::kNoDrag);
        EXPECT_EQ(doc.image(2)->srState.offsetX, 60); // the other pair is untouched
    }
    EXPECT_EQ(calls.title, 6);
    EXPECT_GT(calls.toolbox, 0);
    EXPECT_EQ(calls.status, L"Mit der Maus können Sie eine Überlappung markieren und die Lage korrigieren.");
}

TEST_F(AlignTest, DragRepaintsTheViewportAtOnce)
{
    int repaints = 0;
    static int* counter = nullptr;
    counter = &repaints;
    orx::projectWindowHooks().repaintViewport = [](void*) { ++*counter; };
    handler.ButtonDown(270, 100, &dirty, orx::kFlagLeft, 1);
    dirty = {};
    handler.MouseMove(260, 100, &dirty, orx::kFlagLeft);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(dirty.right, 0); // the window repainted already

    orx::projectWindowHooks().repaintViewport = nullptr;
    handler.MouseMove(250, 100, &dirty, orx::kFlagLeft);
    EXPECT_EQ(dirty.right, 800); // without the end the caller repaints the viewport
}

TEST_F(AlignTest, PressesOutsideTheCurrentOverlap)
{
    handler.ButtonDown(500, 100, &dirty, orx::kFlagLeft, 1); // pair (1, 2): x 480..540
    EXPECT_FALSE(handler.dragging);
    ASSERT_EQ(calls.setOverlap.size(), 1u);
    EXPECT_EQ(calls.setOverlap[0], (std::pair<int, int>{1, 1}));
    handler.ButtonUp(500, 100, &dirty, 0, 1);

    handler.ButtonDown(100, 100, &dirty, orx::kFlagLeft, 1); // no overlap there
    EXPECT_FALSE(handler.dragging);
    EXPECT_EQ(calls.setOverlap.size(), 1u);
    handler.MouseMove(50, 100, &dirty, orx::kFlagLeft);
    EXPECT_EQ(doc.image(1)->srState.offsetX, 60);

    handler.ButtonDown(270, 100, &dirty, orx::kFlagRight, 2); // right button
    EXPECT_FALSE(handler.dragging);
}

TEST_F(AlignTest, CursorShowsWhatAPressWouldDo)
{
    struct Row {
        int current, x, y, flags, cursor;
    } rows[] = {
        {0, 270, 100, 0, 3}, // inside the current overlap
        {0, 240, 0, 0, 3},   // its borders count
        {0, 300, 199, 0, 3},
        {0, 301, 100, 0, 1},
        {0, 500, 100, 0, 0}, // another pair's overlap
        {0, 100, 100, 0, 1},
        {2, 270, 100, 0, 1}, // the last image has no right neighbour
        {-1, 270, 100, 0, 1},
    };
    for (const Row& r : rows) {
        doc.setCurrentIndex(r.current);
        props.mouseX = 7;
        handler.MouseMove(r.x, r.y, &dirty, r.flags);
        EXPECT_EQ(calls.cursor, r.cursor) << r.current << " " << r.x << "," << r.y;
        if (r.current < 0 || r.current == 2)
            EXPECT_EQ(props.mouseX, 7); // no pair: the anchor is not touched
        else
            EXPECT_EQ(props.mouseX, r.x);
    }
}

TEST_F(AlignTest, MoveWithoutTheButtonEndsTheDrag)
{
    handler.ButtonDown(270, 100, &dirty, orx::kFlagLeft, 1);
    handler.MouseMove(260, 100, &dirty, 0);
    EXPECT_FALSE(handler.dragging);
    handler.MouseMove(250, 100, &dirty, orx::kFlagLeft);
    EXPECT_EQ(doc.image(1)->srState.offsetX, 60);
}

TEST(OverlapCorrection, LimitsOfWidthAndOffset)
{
    struct Row {
        int wL, wR, hL, hR, cut;       // cut: columns trimmed at each edge of both
        int minO, maxO, maxV;
        int dragX, dragY;              // image pixels, right and down
        int overlap, offset;
    } rows[] = {
        {1000, 1000, 600, 600, 0, 5, 80, 10, 500, 0, 17, 0},   // 5000 > 1699: at least 17
        {300, 300, 600, 600, 0, 5, 80, 10, 500, 0, 16, 0},     // 1500 / 100 + 1
        {300, 300, 600, 600, 0, 5, 5, 10, -500, 0, 16, 0},     // MaxOverlap below the minimum
        {300, 300, 600, 600, 0, 5, 80, 10, 0, 100, 50, 60},    // equal heights: -60 .. 60
        {300, 300, 600, 600, 0, 5, 80, 10, 0, -100, 50, -60},
        {300, 300, 600, 400, 0, 5, 80, 10, 0, 300, 50, 240},   // K 40, t = 600 - 400 + 40
        {300, 300, 600, 400, 0, 5, 80, 10, 0, -300, 50, -40},
        {300, 300, 400, 600, 0, 5, 80, 10, 0, -300, 50, -160}, // t = -160: -160 .. -40
        {280, 400, 600, 600, 10, 5, 50, 10, -500, 0, 150, 0},  // the trimmed columns count: 300 wide
    };
    for (const Row& r : rows) {
        PanoImage L(r.wL, r.hL, orx::PT_BGRA8), R(r.wR, r.hR, orx::PT_BGRA8);
        for (PanoImage* p : {&L, &R}) {
            p->srState.cropLeft = r.cut;
            p->srState.cropRight = r.cut;
        }
        R.srState.offsetX = 50;
        R.srState.offsetY = 0;
        orx::AlignMouseHandler::correctOverlap(&L, &R, 1000, 1000, 1000 + r.dragX, 1000 + r.dragY, r.minO, r.maxO,
                                               r.maxV);
        EXPECT_EQ(R.srState.offsetX, r.overlap) << r.wL << " " << r.dragX;
        EXPECT_EQ(R.srState.offsetY, r.offset) << r.hL << "/" << r.hR << " " << r.dragY;
    }
}

} // namespace

namespace {

// ---- Details: three 300 x 200 images overlapping by 60; pair 0's overlap
// is image x 240..300, split into two tiles side by side.

class DetailsTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        strip(3, 300, 200, 60);
        auto* ov = new orx::Overlap(doc.image(0), doc.image(1), false, 0, 2);
        ov->tiles = {{{0, 0, 30, 200}, {0, 0}}, {{30, 0, 60, 200}, {0, 0}}};
        doc.setOverlap(0, ov);
        doc.setCurrentIndex(0);
    }
    orx::Overlap* ov() { return doc.overlapAt(0); }
    void click(int x, int y, int flags)
    {
        handler.ButtonDown(x, y, &dirty, orx::kFlagLeft | flags, 1);
        handler.ButtonUp(x, y, &dirty, flags, 1);
    }
    orx::DetailsMouseHandler handler{this, &display, &props, &renderer};
};

TEST_F(DetailsTest, ClicksSelectTilesAndCtrlAddsOne)
{
    EXPECT_EQ(orx::DetailsMouseHandler::tileAt(&doc, 250, 100), 0);
    EXPECT_EQ(orx::DetailsMouseHandler::tileAt(&doc, 285, 100), 1);
    EXPECT_EQ(orx::DetailsMouseHandler::tileAt(&doc, 200, 100), -1);

    click(250, 100, 0);
    EXPECT_EQ(ov()->first_active_tile(), 0);
    EXPECT_GT(calls.toolbox, 0);
    click(285, 100, orx::kFlagCtrl);
    EXPECT_TRUE(ov()->is_tile_active(0));
    EXPECT_TRUE(ov()->is_tile_active(1));
    // A plain click on one of the group leaves it alone on the release.
    handler.ButtonDown(285, 100, &dirty, orx::kFlagLeft, 1);
    EXPECT_TRUE(ov()->is_tile_active(0));
    handler.ButtonUp(285, 100, &dirty, 0, 1);
    EXPECT_FALSE(ov()->is_tile_active(0));
    EXPECT_TRUE(ov()->is_tile_active(1));
    EXPECT_TRUE(calls.setOverlap.empty());
}

TEST_F(DetailsTest, DraggingTheGroupShiftsEveryActiveTileByTheReversedMovement)
{
    click(250, 100, 0);
    click(285, 100, orx::kFlagCtrl);
    // Press on the first active tile, drag 3 right and 2 down in two steps.
    const int thumbnails = calls.thumbnail;
    handler.ButtonDown(250, 100, &dirty, orx::kFlagLeft, 1);
    handler.MouseMove(252, 101, &dirty, orx::kFlagLeft);
    EXPECT_EQ(calls.cursor, 3);
    EXPECT_GT(dirty.right, dirty.left); // the moved tiles' window rectangle
    handler.MouseMove(253, 102, &dirty, orx::kFlagLeft);
    handler.ButtonUp(253, 102, &dirty, 0, 1);
    for (int t : {0, 1}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ov()->tiles[size_t(t)].offset.x, -3);
        EXPECT_EQ(ov()->tiles[size_t(t)].offset.y, -2);
        EXPECT_TRUE(ov()->is_tile_active(t)); // a dragged group stays selected
    }
    EXPECT_EQ(calls.thumbnail, thumbnails + 1); // the overview once, at the release
    // Moving without the button held changes nothing.
    handler.MouseMove(260, 110, &dirty, 0);
    EXPECT_EQ(ov()->tiles[0].offset.x, -3);
    // Outside the overlap the cursor says whether another pair lies there.
    handler.MouseMove(500, 100, &dirty, 0);
    EXPECT_EQ(calls.cursor, 0);
    handler.MouseMove(100, 100, &dirty, 0);
    EXPECT_EQ(calls.cursor, 1);
}

TEST_F(DetailsTest, PressInAnotherOverlapMakesItCurrent)
{
    click(500, 100, 0); // pair (1, 2): x 480..540
    ASSERT_EQ(calls.setOverlap.size(), 1u);
    EXPECT_EQ(calls.setOverlap[0], (std::pair<int, int>{1, 1}));
    EXPECT_EQ(ov()->first_active_tile(), -1);
    click(100, 100, 0); // no overlap there
    EXPECT_EQ(calls.setOverlap.size(), 1u);
}

} // namespace
