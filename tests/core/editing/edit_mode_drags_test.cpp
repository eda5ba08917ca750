// What a left drag changes in each single-row edit mode, as one table: a
// press, one move with the left button held and the release, then the
// document state the mode's drag is for.
#include "core/editing/blend_mouse_handler.h"
#include "core/editing/bright_mouse_handler.h"
#include "core/editing/crop_mouse_handler.h"
#include "core/editing/details_mouse_handler.h"
#include "core/editing/graphics_mouse_handler.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/editing/hotspots_mouse_handler.h"
#include "core/editing/project_window_hooks.h"
#include "core/project/layers/layer_images.h"
#include "core/registration/single_row/overlap.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "tests/core/preview/gui_environment.h"
#include "tests/core/preview/preview_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using orx::test::TestPano;

// Filled by the toolboxSetOverlap hook that Fixture installs. That lambda captures nothing, so its
// calls have to land in a variable at namespace scope. The list outlives a test, which is why the
// Fixture constructor clears it.
std::vector<std::pair<int, int>> setOverlapCalls;

// The display has the same 2000 x 500 size that frame() and layer() give the document, so in those
// cases one pointer pixel is one panorama pixel. The size is fixed and does not follow the
// document under test.
struct Doc : orx::DisplayDocument {
    orx::tpoint SizeUpdate() override { return {2000, 500}; }
};

// Ignores its argument, so the viewport is 800 x 400 whichever owner pointer asks for it.
orx::tpoint viewport800(void*) { return {800, 400}; }

// Holds a document, a display and the global hooks a mouse handler works with. Build it first,
// then call one of pair(), frame() or layer() to fill the document, and create the handler last.
// It redirects process-wide pointers to itself, so two fixtures must not be alive at once.
struct Fixture {
    Fixture()
    {
        setOverlapCalls.clear();
        table.toolboxSetOverlap = [](int i, int s) { setOverlapCalls.push_back({i, s}); };
        orx::PanoInterface = &table;
        orx::DisplayProps::viewport = viewport800;
        // The hooks are global too; emptying them keeps callbacks set by an earlier test out of
        // this one.
        orx::projectWindowHooks() = {};
        renderer.helpPanel->shown = false;
    }
    ~Fixture()
    {
        // The table is a member and dies with the fixture, so the global pointer must be dropped
        // here. The destructor body runs before the members are destroyed, hence handler, renderer
        // and doc go down with no interface set.
        orx::PanoInterface = nullptr;
        orx::DisplayProps::viewport = nullptr;
    }
    // Two 300 x 200 images overlapping by 60: the overlap is image x 240..300.
    void pair()
    {
        for (int i = 0; i < 2; ++i) {
            orx::PanoImage* img = doc.add(orx::test::flat8(300, 200, 0x00808080), 0, 0);
            // The second image reaches 60 columns into the first, so it starts at x 300 - 60 = 240
            // and ends at 540. An overlap column is therefore the pointer x minus 240.
            img->srState.offsetX = i > 0 ? 60 : 0;
        }
        doc.setOverlapCount(1);
        doc.SizeUpdate();
        auto* ov = new orx::Overlap(doc.image(0), doc.image(1), false, 0, 1);
        // Two tiles split the 60 columns in half, 0..30 and 30..60, over the full height of 200.
        // Both offsets start at zero, so an offset read after a drag is what the drag added.
        ov->tiles = {{{0, 0, 30, 200}, {0, 0}}, {{30, 0, 60, 200}, {0, 0}}};
        ov->set_active_tile(0);
        doc.setOverlap(0, ov);
        doc.setCurrentIndex(0);
    }
    orx::Overlap* ov() { return doc.overlapAt(0); }
    // The crop frame (100, 50)-(500, 150) on a 2000 x 500 panorama.
    void frame(bool wraps)
    {
        // The size equals that of the display, so the corner values can be used directly as
        // pointer positions. The corners run clockwise from the top left: 1 top left, 2 top right,
        // 3 bottom right, 4 bottom left.
        doc.setSize(2000, 500);
        doc.config()->full360 = wraps;
        doc.cropCorners() = {100, 50, 500, 50, 500, 150, 100, 150};
    }
    // A 200 x 100 layer centred at (1000, 250) of the 2000 x 500 panorama.
    void layer()
    {
        doc.setSize(2000, 500);
        // The last argument is the layer's width as a share of the panorama: 0.1 * 2000 = 200
        // pixels, the picture's own width. On screen the layer covers x 900..1100 and y 200..300.
        doc.layers()->addImage(orx::test::flat8(200, 100, 0), "", 0.5, 0.5, 0.1);
        // No layer is current at the start, so an index of 0 after a drag was set by the handler.
        doc.setCurrentIndex(-1);
    }
    orx::_LayerImage& layerRec() { return (*doc.layers()->getImageList())[0]; }
    orx::myHotSpot* hs() { return doc.hotspots()->at(0); }

    // Builds the handler for an edit mode number and keeps it in the fixture. The returned pointer
    // is borrowed and ends with the next call or with the fixture. A mode without a case gives
    // null, which the table test asserts against.
    orx::BaseMouseHandler* handlerFor(int mode)
    {
        switch (mode) {
        case 4: handler = std::make_unique<orx::DetailsMouseHandler>(this, &display, &props, &renderer); break;
        case 5: handler = std::make_unique<orx::BrightMouseHandler>(this, &display, &props, &renderer); break;
        case 6: handler = std::make_unique<orx::BlendMouseHandler>(this, &display, &props, &renderer); break;
        case 7: handler = std::make_unique<orx::CropMouseHandler>(this, &display, &props, &renderer); break;
        case 9: handler = std::make_unique<orx::HotspotsMouseHandler>(this, &display, &props, &renderer); break;
        case 12: handler = std::make_unique<orx::GraphicsMouseHandler>(this, &display, &props, &renderer); break;
        default: handler.reset();
        }
        return handler.get();
    }

    // Members are built in this order and destroyed in reverse. The props and renderer take
    // addresses of display and doc, and the handler takes addresses of props and renderer, so it
    // has to stay last to be destroyed first.
    orx::_PanoInterface table{};
    TestPano doc;
    Doc display;
    orx::DisplayProps props{&display, this};
    orx::PreviewRenderer renderer{&doc};
    std::unique_ptr<orx::BaseMouseHandler> handler;
};

// One row of the table: setup fills a fresh fixture, the pointer is pressed at (x0, y0) and moved
// to (x1, y1), and check reads the document after the release. The name becomes part of the test
// name.
struct DragCase {
    const char* name;
    int mode;
    std::function<void(Fixture&)> setup;
    int x0, y0, x1, y1;
    std::function<void(Fixture&)> check;
    int pendingHotspotType = -1; // the type chosen in the tool window
};

class EditModeDrag : public ::testing::TestWithParam<DragCase> {};

// Setup runs before the handler is created, so the handler starts from a finished document. The
// drag is a single move, so a row shows the result of one jump; drags with several moves are
// covered by the CropHandler tests.
TEST_P(EditModeDrag, ChangesWhatTheModeIsFor)
{
    const DragCase& c = GetParam();
    Fixture f;
    c.setup(f);
    orx::BaseMouseHandler* h = f.handlerFor(c.mode);
    ASSERT_NE(h, nullptr);
    // The placement state exists on the hotspot handler alone, and must be set before the press
    // because the press is what creates the hotspot. The default of -1 leaves no type chosen, so
    // the press can take hold of an existing hotspot.
    if (auto* hh = dynamic_cast<orx::HotspotsMouseHandler*>(h))
        hh->placement.pendingType = c.pendingHotspotType;
    orx::_trect dirty{};
    h->ButtonDown(c.x0, c.y0, &dirty, orx::kFlagLeft, 1);
    // Emptied between the events so that no handler call starts with the rectangle of the one
    // before.
    dirty = {};
    h->MouseMove(c.x1, c.y1, &dirty, orx::kFlagLeft);
    dirty = {};
    h->ButtonUp(c.x1, c.y1, &dirty, 0, 1);
    c.check(f);
}

const DragCase kDrags[] = {
    {"DetailsShiftsTheActiveTileReversed", 4, [](Fixture& f) { f.pair(); }, 250, 100, 255, 97,
     [](Fixture& f) {
         // The pointer moved by (+5, -3) and the offset is its negative. The press at x 250 is
         // overlap column 10, inside tile 0; tile 1 must stay as it was.
         EXPECT_EQ(f.ov()->tiles[0].offset.x, -5);
         EXPECT_EQ(f.ov()->tiles[0].offset.y, 3);
         EXPECT_EQ(f.ov()->tiles[1].offset.x, 0);
     }},
    {"BlendStartEdgeFollowsThePointer", 6,
     [](Fixture& f) {
         f.pair();
         f.ov()->blendStart = 10;
         f.ov()->blendEnd = 50;
     },
     250, 100, 262, 100,
     [](Fixture& f) {
         // The press at x 250 is column 10, right on the start edge. Moving 12 to the right gives
         // 10 + 12 = 22.
         EXPECT_EQ(f.ov()->blendStart, 22);
         EXPECT_EQ(f.ov()->blendEnd, 50);
     }},
    {"BlendStartStopsOneColumnBeforeTheEnd", 6,
     [](Fixture& f) {
         f.pair();
         f.ov()->blendStart = 10;
         f.ov()->blendEnd = 50;
     },
     250, 100, 299, 100,
     [](Fixture& f) {
         // The pointer ends at x 299, column 59, which is beyond the end edge at 50. The start is
         // held at 50 - 1 = 49, so the blend zone keeps at least one column.
         EXPECT_EQ(f.ov()->blendStart, 49);
         EXPECT_EQ(f.ov()->blendEnd, 50);
     }},
    {"BlendEndStopsAtTheOverlapWidth", 6,
     [](Fixture& f) {
         f.pair();
         f.ov()->blendStart = 10;
         f.ov()->blendEnd = 50;
     },
     290, 100, 330, 100,
     [](Fixture& f) {
         EXPECT_EQ(f.ov()->blendStart, 10);
         // The pointer ends at x 330, column 90, outside the overlap; the end edge is held at its
         // width of 60.
         EXPECT_EQ(f.ov()->blendEnd, 60);
     }},
    {"BlendNarrowZonePressRightOfStartTakesTheEnd", 6,
     [](Fixture& f) {
         f.pair();
         f.ov()->blendStart = 20;
         f.ov()->blendEnd = 22;
     },
     261, 100, 270, 100,
     [](Fixture& f) {
         // The edges lie at x 260 and 262, so the press at 261 is one pixel from both. Being right
         // of the start it takes the end, which follows to 270 - 240 = 30.
         EXPECT_EQ(f.ov()->blendStart, 20);
         EXPECT_EQ(f.ov()->blendEnd, 30);
     }},
    {"BrightnessPressPicksTheImageAndMovesNothing", 5, [](Fixture& f) { f.pair(); }, 400, 100, 450, 120,
     [](Fixture& f) {
         // Exactly one call for the whole drag: the move and the release add none. The assertion
         // also guards the element access that follows.
         ASSERT_EQ(setOverlapCalls.size(), 1u);
         EXPECT_EQ(setOverlapCalls[0], (std::pair<int, int>{1, 1}));
         // The press at x 400 lies on the second image, clear of the overlap. Its position is
         // still the 240 that pair() gave it, although the pointer moved by (50, 20).
         EXPECT_EQ(f.doc.image(1)->srState.posX, 240);
         EXPECT_EQ(f.ov()->tiles[0].offset.x, 0);
     }},
    {"CropTopEdgeMovesDown", 7, [](Fixture& f) { f.frame(false); }, 300, 50, 300, 60,
     [](Fixture& f) {
         const orx::_cornerstruct& q = f.doc.cropCorners();
         EXPECT_DOUBLE_EQ(q.y1, 60);
         EXPECT_DOUBLE_EQ(q.y2, 60);
         EXPECT_DOUBLE_EQ(q.y3, 150);
         EXPECT_DOUBLE_EQ(q.x1, 100);
     }},
    {"CropTopDraggedPastTheBottomBecomesTheBottom", 7, [](Fixture& f) { f.frame(false); }, 300, 50, 300, 170,
     [](Fixture& f) {
         const orx::_cornerstruct& q = f.doc.cropCorners();
         // The old bottom at 150 is now the top, and the pointer at 170 is the new bottom, so the
         // frame keeps y1 above y4.
         EXPECT_DOUBLE_EQ(q.y1, 150);
         EXPECT_DOUBLE_EQ(q.y4, 170);
     }},
    {"CropLeftEdgeMovesRight", 7, [](Fixture& f) { f.frame(false); }, 100, 100, 120, 100,
     [](Fixture& f) {
         const orx::_cornerstruct& q = f.doc.cropCorners();
         EXPECT_DOUBLE_EQ(q.x1, 120);
         EXPECT_DOUBLE_EQ(q.x4, 120);
         EXPECT_DOUBLE_EQ(q.x2, 500);
         // Without a closed panorama the left edge itself moves and no start offset arises;
         // compare the wrapping case, where the same grab does the reverse.
         EXPECT_EQ(f.doc.seamShift(), 0);
     }},
    {"CropCornerTurnsTheFrame", 7, [](Fixture& f) { f.frame(false); }, 500, 50, 500, 70,
     [](Fixture& f) {
         const orx::_cornerstruct& q = f.doc.cropCorners();
         EXPECT_GT(q.y2, q.y1); // the top edge now slopes down to the right
         // Top and bottom edges stay equally long, so the turn does not skew the frame into a
         // trapezium.
         EXPECT_NEAR(std::hypot(q.x2 - q.x1, q.y2 - q.y1), std::hypot(q.x3 - q.x4, q.y3 - q.y4), 1e-6);
     }},
    {"CropWrappingFrameSetsTheStartOffset", 7, [](Fixture& f) { f.frame(true); }, 100, 100, 180, 100,
     [](Fixture& f) {
         const orx::_cornerstruct& q = f.doc.cropCorners();
         // On a closed panorama, dragging the left edge moves the start line instead: 180 - 100 =
         // 80. The next case drags 600 pixels and is held at the top edge length, 500 - 100 = 400.
         EXPECT_EQ(f.doc.seamShift(), 80);
         EXPECT_DOUBLE_EQ(q.x1, 100); // the frame itself stays
         EXPECT_DOUBLE_EQ(q.x2, 500);
     }},
    {"CropStartOffsetStopsAtTheTopEdgeLength", 7, [](Fixture& f) { f.frame(true); }, 100, 100, 700, 100,
     [](Fixture& f) { EXPECT_EQ(f.doc.seamShift(), 400); }},
    {"HotspotCreatedAtThePressAndDraggedAtOnce", 9,
     [](Fixture& f) { f.doc.setSize(2000, 500); },
     200, 100, 300, 150,
     [](Fixture& f) {
         ASSERT_EQ(f.doc.hotspots()->size(), 1);
         EXPECT_EQ(f.hs()->type, orx::kHotspotCircle);
         // The new circle is 128 pixels wide and high on screen: 128 / 2000 = 0.064 and 128 / 500
         // = 0.256. The shares differ because each is taken of its own panorama side.
         EXPECT_NEAR(f.hs()->w, 0.064, 1e-9);
         EXPECT_NEAR(f.hs()->h, 0.256, 1e-9);
         // The top left corner starts at the press, (200, 100), and the same drag carries it on to
         // (300, 150): 300 / 2000 = 0.15 and 150 / 500 = 0.30.
         EXPECT_NEAR(f.hs()->x, 0.15, 1e-9);
         EXPECT_NEAR(f.hs()->y, 0.30, 1e-9);
         EXPECT_EQ(f.doc.hotspots()->selected, f.hs());
     },
     orx::kHotspotCircle},
    {"HotspotBodyDragMovesIt", 9,
     [](Fixture& f) {
         f.doc.setSize(2000, 500);
         f.doc.hotspots()->addHotspot(0.1, 0.2, 0.05, 0.2, orx::kHotspotArrowUp, 0, 0, 0);
     },
     250, 150, 290, 160,
     [](Fixture& f) {
         // The hotspot covers (200, 100)-(300, 200) and is pressed in its middle. The move of (40,
         // 10) adds 40 / 2000 = 0.02 and 10 / 500 = 0.02.
         EXPECT_NEAR(f.hs()->x, 0.12, 1e-9);
         EXPECT_NEAR(f.hs()->y, 0.22, 1e-9);
         EXPECT_NEAR(f.hs()->w, 0.05, 1e-9);
     }},
    {"HotspotCornerHandleResizesIt", 9,
     [](Fixture& f) {
         f.doc.setSize(2000, 500);
         f.doc.hotspots()->addHotspot(0.1, 0.2, 0.05, 0.2, orx::kHotspotArrowUp, 0, 0, 0);
         // Selected before the press, unlike in the body drag above. The press at (300, 200) is
         // its bottom right corner.
         f.doc.hotspots()->selected = f.hs();
     },
     300, 200, 340, 250,
     [](Fixture& f) {
         EXPECT_NEAR(f.hs()->x, 0.1, 1e-9);
         // The top left corner stays at (200, 100) and the dragged one goes to (340, 250), so the
         // size is 140 / 2000 = 0.07 by 150 / 500 = 0.3. The tolerances allow two pixels across
         // and five down.
         EXPECT_NEAR(f.hs()->w, 0.07, 1e-3);
         EXPECT_NEAR(f.hs()->h, 0.3, 1e-2);
     }},
    {"LayerCentreDragMovesIt", 12, [](Fixture& f) { f.layer(); }, 1000, 250, 1100, 300,
     [](Fixture& f) {
         // The move of (100, 50) adds 100 / 2000 = 0.05 and 50 / 500 = 0.10 to the centre.
         EXPECT_NEAR(f.layerRec().x, 0.55, 1e-3);
         EXPECT_NEAR(f.layerRec().y, 0.60, 1e-3);
         EXPECT_NEAR(f.layerRec().scale, 0.1, 1e-12);
         EXPECT_EQ(f.doc.currentIndex(), 0);
     }},
    {"LayerEdgeDragScalesIt", 12, [](Fixture& f) { f.layer(); }, 1097, 250, 1147, 250,
     [](Fixture& f) {
         // The press at x 1097 is layer pixel (197, 50), three short of the right edge and so in
         // the scaling zone. Scaling works about the centre, which must not move.
         EXPECT_GT(f.layerRec().scale, 0.1);
         EXPECT_NEAR(f.layerRec().x, 0.5, 1e-12);
         EXPECT_NEAR(f.layerRec().angle, 0.0, 1e-12);
     }},
    // Dragged far out, the width stops at the whole panorama, or at 0.8 of
    // it when the panorama closes round.
    {"LayerScaleStopsAtThePanoramaWidth", 12, [](Fixture& f) { f.layer(); }, 1097, 250, 1990, 250,
     [](Fixture& f) { EXPECT_NEAR(f.layerRec().scale, 1.0, 1e-12); }},
    {"LayerScaleOnA360PanoramaStopsAtEightTenths", 12,
     [](Fixture& f) {
         // The far drag is the same as in the case before; closing the panorama is the sole
         // difference, and lowers the limit from 2000 to 1600 pixels.
         f.layer();
         f.doc.config()->full360 = true;
     },
     1097, 250, 1990, 250, [](Fixture& f) { EXPECT_NEAR(f.layerRec().scale, 0.8, 1e-12); }},
    {"LayerCornerDragTurnsIt", 12, [](Fixture& f) { f.layer(); }, 1096, 204, 1096, 260,
     [](Fixture& f) {
         // The press is layer pixel (196, 4), in the top right corner zone. The absolute value
         // leaves the direction of the turn open; scale and centre must not change with it.
         EXPECT_GT(std::abs(f.layerRec().angle), 0.1);
         EXPECT_NEAR(f.layerRec().scale, 0.1, 1e-12);
         EXPECT_NEAR(f.layerRec().x, 0.5, 1e-12);
     }},
};

// GoogleTest builds the test names from these strings, so they must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EditModeDrag, ::testing::ValuesIn(kDrags),
                         [](const ::testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

TEST(HotspotHandler, FreeFormOutlineEndsWithADoubleClick)
{
    // A lone press gives one vertex, too little for an outline, and the double click removes the
    // hotspot. Three presses leave one with three vertices.
    struct Row {
        int presses;
        int kept; // hotspots left after the double click
    } rows[] = {{1, 0}, {3, 1}};
    for (const Row& r : rows) {
        Fixture f;
        f.doc.setSize(2000, 500);
        orx::HotspotsMouseHandler h(&f, &f.display, &f.props, &f.renderer);
        h.placement.pendingType = orx::kHotspotFreeForm;
        orx::_trect dirty{};
        for (int i = 0; i < r.presses; ++i) {
            h.ButtonDown(100 + 40 * i, 100 + 10 * i, &dirty, orx::kFlagLeft, 1);
            h.ButtonUp(100 + 40 * i, 100 + 10 * i, &dirty, 0, 1);
        }
        // The double click comes after the last release, at the position of the first vertex. The
        // vertex count below shows that it adds no vertex of its own.
        h.ButtonDblClick(100, 100, &dirty);
        ASSERT_EQ(f.doc.hotspots()->size(), r.kept) << r.presses;
        // With nothing kept the list is empty, so the hotspot must not be read.
        if (r.kept) {
            EXPECT_FALSE(f.hs()->drawing);
            ASSERT_NE(f.hs()->poly, nullptr);
            // The creating press gives the first vertex; each further press one more.
            EXPECT_EQ(f.hs()->poly->length(), r.presses - 1 + 1);
        }
    }
}

// The cursor depends on the edge under the pointer and on the rotation together: a quarter turn
// makes the bottom edge an upright one, so it gets the horizontal cursor 4. Negative angles have
// to work as well.
TEST(HotspotHandler, EmbeddedBitmapResizeCursor)
{
    orx::PanoImage bmp(200, 100, orx::PT_BGRA8);
    const struct {
        double px, py, rotation;
        int cursor;
    } rows[] = {
        {199, 50, 0, 4},  // right edge, unrotated: horizontal
        {100, 0, 0, 5},   // top edge: vertical
        {199, 50, 45, 6}, // right edge turned by 45 degrees
        {0, 50, 0, 4},    // left edge
        {100, 99, -90, 4}, // bottom edge turned by -90 (270)
    };
    for (const auto& r : rows)
        EXPECT_EQ(orx::HotspotsMouseHandler::getDocumentEmbeddedSizeCursorType(r.px, r.py, &bmp, r.rotation),
                  r.cursor)
            << r.px << "," << r.py << " @" << r.rotation;
}

// Zone 0 is a corner and turns, 2 is an edge and scales, 1 is the inside and moves. A point near
// two edges counts as a corner: (5, 5) gives 0, while (100, 3) is near the top alone and gives 2.
// Both handlers have to agree on every row.
TEST(DragZones, CornerTurnsEdgeScalesInsideMoves)
{
    orx::PanoImage pic(200, 100, orx::PT_BGRA8);
    const struct {
        int px, py, zone;
    } rows[] = {{5, 5, 0}, {194, 94, 0}, {100, 3, 2}, {197, 50, 2}, {100, 50, 1}, {20, 50, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(orx::GraphicsMouseHandler::moveRotateOrScale(&pic, r.px, r.py), r.zone) << r.px << "," << r.py;
        EXPECT_EQ(orx::HotspotsMouseHandler::zoneOf(&pic, r.px, r.py), r.zone) << r.px << "," << r.py;
    }
}

// An edge dragged past its opposite one becomes that edge, and the drag
// goes on with it: frame (100, 50)-(500, 150).
TEST(CropHandler, AnEdgeDraggedPastItsOppositeGoesOnAsThatEdge)
{
    // The parts are numbered 1 top, 2 right, 3 bottom, 4 left. In the second row the top crosses
    // to become the bottom at 170, goes on to 190, then returns to 120 above the fixed edge at
    // 150, and is the top again.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> path; // press, then the moves
        int part;                               // dragged at the end
        double top, bottom, left, right;
    } cases[] = {
        {"top past the bottom", {{300, 50}, {300, 170}, {300, 190}}, 3, 150, 190, 100, 500},
        {"and back up again", {{300, 50}, {300, 170}, {300, 190}, {300, 120}}, 1, 120, 150, 100, 500},
        {"bottom past the top", {{300, 150}, {300, 30}, {300, 20}}, 1, 20, 50, 100, 500},
        {"left past the right", {{100, 100}, {520, 100}, {560, 100}}, 2, 50, 150, 500, 560},
        {"right past the left", {{500, 100}, {80, 100}, {60, 100}}, 4, 50, 150, 60, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.frame(false);
        orx::CropMouseHandler h(&f, &f.display, &f.props, &f.renderer);
        orx::_trect dirty{};
        h.ButtonDown(c.path[0].first, c.path[0].second, &dirty, orx::kFlagLeft, 1);
        for (size_t k = 1; k < c.path.size(); ++k)
            h.MouseMove(c.path[k].first, c.path[k].second, &dirty, orx::kFlagLeft);
        // Read while the button is still held, since the part describes the running drag. The
        // moves after the crossing show that the new edge really follows the pointer.
        EXPECT_EQ(h.cropPart, c.part);
        const orx::_cornerstruct& q = f.doc.cropCorners();
        EXPECT_DOUBLE_EQ(q.y1, c.top);
        EXPECT_DOUBLE_EQ(q.y2, c.top);
        EXPECT_DOUBLE_EQ(q.y3, c.bottom);
        EXPECT_DOUBLE_EQ(q.y4, c.bottom);
        EXPECT_DOUBLE_EQ(q.x1, c.left);
        EXPECT_DOUBLE_EQ(q.x4, c.left);
        EXPECT_DOUBLE_EQ(q.x2, c.right);
        EXPECT_DOUBLE_EQ(q.x3, c.right);
        h.ButtonUp(0, 0, &dirty, 0, 1);
    }
}

TEST(CropHandler, PressOnTheFramesLeftEdgeResetsTheStartOffset)
{
    Fixture f;
    f.frame(true);
    // The start line is drawn this far right of the frame's left edge: 100 + 120 = 220. That
    // separates the two grab positions tested below.
    f.doc.setSeamShift(120);
    orx::CropMouseHandler h(&f, &f.display, &f.props, &f.renderer);
    orx::_trect dirty{};
    // The start line at x 220 is grabbed without a reset.
    h.ButtonDown(220, 100, &dirty, orx::kFlagLeft, 1);
    EXPECT_EQ(h.cropPart, 4);
    EXPECT_EQ(f.doc.seamShift(), 120);
    h.ButtonUp(220, 100, &dirty, 0, 1);
    // The frame's own left edge puts the start back at 0.
    h.ButtonDown(100, 100, &dirty, orx::kFlagLeft, 1);
    EXPECT_EQ(f.doc.seamShift(), 0);
    EXPECT_GT(dirty.right, 1);
}

} // namespace
