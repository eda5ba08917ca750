#include "core/preview/preview_renderer.h"
#include "core/project/layers/layer_images.h"

#include "core/editing/hotspots/hotspots.h"
#include "core/preview/editor_colors.h"
#include "core/registration/single_row/overlap.h"
#include "shared/hotspot_record.h"
#include "tests/core/preview/gui_environment.h"
#include "tests/core/preview/preview_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using orx::DisplayProps;
using orx::EditorColors;
using orx::PanoImage;
using orx::PreviewRenderer;
using orx::test::rgb;
using orx::test::TestPano;

constexpr uint32_t kSelected = 0xFF0000, kPale = 0x0000FF, kDrag = 0x00FF00, kBackground = 0x405060;
constexpr uint32_t kImage = 0x202020;

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = {EditorColors::editor_background, EditorColors::img_selected, EditorColors::img_selected_pale,
                 EditorColors::drag_line};
        EditorColors::editor_background = kBackground;
        EditorColors::img_selected = kSelected;
        EditorColors::img_selected_pale = kPale;
        EditorColors::drag_line = kDrag;
        renderer.setEditorColors();
        DisplayProps::scrollBars = orx::test::Scroll::bars;
    }
    void TearDown() override
    {
        EditorColors::editor_background = saved[0];
        EditorColors::img_selected = saved[1];
        EditorColors::img_selected_pale = saved[2];
        EditorColors::drag_line = saved[3];
        DisplayProps::scrollBars = nullptr;
    }
    // n images of w x h in a row, overlapping by `overlap`, one overlap per pair.
    void strip(int n, int w, int h, int overlap = 0)
    {
        for (int i = 0; i < n; ++i)
            doc.add(orx::test::flat8(w, h, kImage), 0, 0)->srState.offsetX = i > 0 ? overlap : 0;
        doc.setOverlapCount(n - 1);
        doc.SizeUpdate();
    }
    // Three 300 x 200 images overlapping by 60 (x 0, 240, 480) with what the
    // details, blending and hotspot modes mark: overlap 0 has an active tile
    // (x 10..40, y 20..60, pushed 30 right) and an inactive one (y 100..140),
    // blend zones 20..40 and 10..30, and a selected circle hotspot.
    void markedStrip()
    {
        strip(3, 300, 200, 60);
        for (int i = 0; i < 2; ++i)
            doc.setOverlap(i, new orx::Overlap(doc.image(i), doc.image(i + 1), false, i, 2));
        orx::Overlap* first = doc.overlapAt(0);
        ASSERT_EQ(first->width, 60);
        first->tiles.push_back({{10, 20, 40, 60}, {30, 0}});
        first->tiles.push_back({{10, 100, 40, 140}, {0, 0}});
        first->activeTiles = {0};
        first->blendStart = 20;
        first->blendEnd = 40;
        doc.overlapAt(1)->tiles.push_back({{10, 20, 40, 60}, {0, 0}});
        doc.overlapAt(1)->blendStart = 10;
        doc.overlapAt(1)->blendEnd = 30;
        // Box x 78..234, y 60..140 of the 780 x 200 panorama.
        orx::Hotspots* list = doc.hotspots();
        const int index = list->addHotspot(0.1, 0.3, 0.2, 0.4, orx::kHotspotCircle, 0x00FF00, 0x00FF00, 0);
        ASSERT_GE(index, 0);
        list->selected = list->at(index);
        doc.setCurrentIndex(0);
        doc.image(0)->selected = true;
    }
    QImage paint(int w, int h, int zoom = 0)
    {
        props.zoom = zoom;
        QImage canvas(w, h, QImage::Format_RGB32);
        canvas.fill(0xFF000000u);
        renderer.render(&doc, &props, &canvas, canvas.rect());
        return canvas;
    }
    // Pixels of colour c in the rectangle x0..x1, y0..y1 (inclusive).
    static int count(const QImage& img, int x0, int y0, int x1, int y1, uint32_t c)
    {
        int k = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                k += rgb(img, x, y) == c;
        return k;
    }

    std::array<uint32_t, 4> saved{};
    TestPano doc;
    orx::test::Scroll scroll;
    DisplayProps props{nullptr, &scroll};
    PreviewRenderer renderer{&doc};
};

// Two 100 x 60 images in the selection view: window rectangles
// (4, 4)-(104, 64) and (120, 4)-(220, 64); content height 68.
TEST_F(OverlayTest, SelectionFramesCurrentMarkAndLinks)
{
    strip(2, 100, 60);
    doc.setMode(1);
    doc.image(0)->selected = true;
    doc.setCurrentIndex(1);
    const QImage c = paint(300, 100);
    struct Px {
        int x, y;
        uint32_t colour;
    } pixels[] = {
        {50, 4, kSelected},  {50, 3, kSelected},  // top, doubled outwards
        {50, 64, kSelected}, {50, 65, kSelected}, // bottom
        {4, 15, kSelected},  {3, 15, kSelected},  // left
        {104, 15, kSelected}, {105, 15, kSelected}, // right (the link's cap sits at 34)
        {50, 30, kImage},
        {170, 3, kBackground}, {170, 65, kBackground}, // no frame around the unselected image
        {170, 30, kImage},
    };
    for (const Px& p : pixels)
        EXPECT_EQ(rgb(c, p.x, p.y), p.colour) << p.x << "," << p.y;
    // The current image's dotted frame inverts every other pixel of its top row.
    const int inverted = count(c, 120, 4, 219, 4, kImage ^ 0xFFFFFF);
    EXPECT_GT(inverted, 30);
    EXPECT_LT(inverted, 70);
    EXPECT_EQ(count(c, 4, 4, 103, 63, kImage ^ 0xFFFFFF), 0);
    // The link from (104, 34) to (120, 34), antialiased two pixels wide.
    int green = 0;
    for (int y = 32; y <= 36; ++y)
        green = std::max(green, qGreen(c.pixel(112, y)));
    EXPECT_GT(green, 200);
    EXPECT_EQ(rgb(c, 112, 20), kBackground);
}

TEST_F(OverlayTest, OneImageHasNoLinkAndItsMarkerSitsTwoPixelsRight)
{
    strip(1, 100, 60);
    doc.setMode(1);
    doc.setCurrentIndex(-1);
    props.dropIndex = 1;
    const QImage c = paint(300, 100);
    EXPECT_EQ(count(c, 106, 0, 299, 99, kDrag) > 0, true);
    // Bar x - 2 .. x at x = 104 + 2, from row 4 to 68 - 6, with cross bars.
    EXPECT_EQ(rgb(c, 105, 30), kDrag);
    EXPECT_EQ(rgb(c, 106, 62), kDrag);
    EXPECT_EQ(rgb(c, 103, 4), kDrag);
    EXPECT_EQ(rgb(c, 110, 30), kBackground);
    EXPECT_EQ(count(c, 0, 0, 299, 99, kSelected), 0);
}

TEST_F(OverlayTest, InsertionMarkerPositions)
{
    strip(2, 100, 60);
    doc.setMode(1);
    struct Row {
        int drop, scrollX;
        int x; // marker x in the window; -1 none
    } rows[] = {
        {2, 0, 222},  // after the last image
        {1, 0, 112},  // 8 left of the second image
        {1, 30, 82},
        {0, 0, 0},    // index 0 stands at window x 0
        {0, 30, 0},   // whatever the scroll position
        {-1, 0, -1},
        {3, 0, -1},   // beyond the list
    };
    for (const Row& r : rows) {
        props.dropIndex = r.drop;
        scroll.h = r.scrollX;
        const QImage c = paint(300, 100);
        if (r.x < 0) {
            EXPECT_EQ(count(c, 0, 45, 299, 99, kDrag), 0) << r.drop; // below the link
            continue;
        }
        EXPECT_EQ(rgb(c, r.x, 50), kDrag) << r.drop << " " << r.scrollX;
        EXPECT_NE(rgb(c, r.x + 4, 50), kDrag) << r.drop << " " << r.scrollX;
    }
}

// One 400 x 200 image with the horizon at a quarter of its height.
TEST_F(OverlayTest, HorizonLineAndLabels)
{
    strip(1, 400, 200);
    doc.setMode(2);
    doc.config()->horizon = 0.25;
    doc.config()->useHorizon = true;
    const QImage c = paint(420, 220);
    // Row (int)(199 * 0.25) = 49 and the one above it, across the panorama.
    for (int x : {0, 200, 399}) {
        EXPECT_EQ(rgb(c, x, 49), kSelected) << x;
        EXPECT_EQ(rgb(c, x, 48), kSelected) << x;
    }
    EXPECT_EQ(rgb(c, 390, 47), kImage);
    EXPECT_EQ(rgb(c, 390, 52), kImage);
    // White labels with a black shadow below the line, every 300 pixels.
    EXPECT_GT(count(c, 4, 49, 100, 70, 0xFFFFFF), 10);
    EXPECT_GT(count(c, 4, 50, 100, 71, 0x000000), 10);
    EXPECT_GT(count(c, 304, 49, 400, 70, 0xFFFFFF), 10);
    EXPECT_EQ(count(c, 100, 49, 300, 70, 0xFFFFFF), 0);
    EXPECT_EQ(count(c, 0, 0, 419, 47, 0xFFFFFF), 0);

    // 1:2: the line at row 24; labels still 300 content pixels apart, so
    // a panorama 200 pixels wide on screen carries one.
    const QImage z = paint(420, 220, 1);
    EXPECT_EQ(rgb(z, 100, 24), kSelected);
    EXPECT_EQ(rgb(z, 100, 23), kSelected);
    EXPECT_EQ(count(z, 0, 0, 419, 219, 0xFFFFFF) > 0, true);
    EXPECT_EQ(count(z, 150, 24, 419, 60, 0xFFFFFF), 0);
}

TEST_F(OverlayTest, FixedHorizonIsPaleDashedInTheMiddle)
{
    strip(1, 400, 200);
    doc.setMode(2);
    doc.config()->horizon = 0.25;
    doc.config()->useHorizon = false;
    const QImage c = paint(420, 220);
    EXPECT_EQ(count(c, 0, 0, 419, 219, kSelected), 0);
    const int dashed = count(c, 0, 99, 399, 99, kPale); // (199 / 2)
    EXPECT_GT(dashed, 100);
    EXPECT_LT(dashed, 399);
}

// Three 300 x 200 images overlapping by 60: x 0, 240, 480.
TEST_F(OverlayTest, AlignmentOverlaps)
{
    strip(3, 300, 200, 60);
    doc.setMode(3);
    doc.setCurrentIndex(0);
    auto red = [](const QImage& c, int x, int y) { return rgb(c, x, y) == kSelected; };
    const QImage c = paint(800, 220);
    // Current pair (0, 1): (240, 0)-(299, 198), edges as the painter strokes them.
    EXPECT_TRUE(red(c, 270, 0));
    EXPECT_TRUE(red(c, 240, 100));
    EXPECT_TRUE(red(c, 299, 100) || red(c, 300, 100));
    EXPECT_TRUE(red(c, 270, 198) || red(c, 270, 199));
    EXPECT_FALSE(red(c, 270, 100));
    EXPECT_EQ(count(c, 0, 0, 239, 219, kSelected), 0);
    // The other pair, pale and dashed.
    EXPECT_GT(count(c, 480, 0, 540, 0, kPale), 10);
    EXPECT_EQ(count(c, 480, 0, 540, 219, kSelected), 0);
    EXPECT_EQ(count(c, 241, 0, 298, 0, kPale), 0);

    // 2:1 scrolled by 100: (380, 0)-(499, 396).
    scroll.h = 100;
    const QImage z = paint(800, 420, -1);
    EXPECT_TRUE(red(z, 380, 200));
    EXPECT_TRUE(red(z, 440, 0));
    EXPECT_TRUE(red(z, 499, 200) || red(z, 500, 200));
    EXPECT_EQ(count(z, 0, 0, 379, 419, kSelected), 0);

    // The last image has no right neighbour: nothing at all.
    scroll.h = 0;
    doc.setCurrentIndex(2);
    const QImage none = paint(800, 220);
    EXPECT_EQ(count(none, 0, 0, 799, 219, kSelected), 0);
    EXPECT_EQ(count(none, 0, 0, 799, 219, kPale), 0);
}

TEST_F(OverlayTest, BrightnessImageRectangles)
{
    strip(3, 300, 200, 60);
    doc.setMode(5);
    doc.setCurrentIndex(1);
    const QImage c = paint(800, 220);
    // Image 1: (240, 0)-(538, 198) selected; the others pale and dashed.
    EXPECT_EQ(rgb(c, 400, 0), kSelected);
    EXPECT_EQ(rgb(c, 240, 100), kSelected);
    EXPECT_GT(count(c, 10, 198, 230, 199, kPale), 20);
    EXPECT_GT(count(c, 560, 0, 770, 0, kPale), 20);
    EXPECT_EQ(count(c, 0, 0, 239, 219, kSelected), 0);
}

TEST_F(OverlayTest, CropFrameHandlesAndWrapMarks)
{
    strip(1, 400, 200);
    doc.cropCorners() = {10, 10, 210, 10, 210, 110, 10, 110};
    struct Row {
        int mode;
        bool full360;
        bool frame, handles, ticks;
    } rows[] = {
        {7, false, true, true, false},
        {8, false, true, true, false},
        {7, true, true, false, true}, // the wrap's seam marks half an edge right
        {8, true, true, false, false},
    };
    for (const Row& r : rows) {
        doc.setMode(r.mode);
        doc.config()->full360 = r.full360;
        const QImage c = paint(420, 220);
        EXPECT_EQ(rgb(c, 100, 10) == kSelected, r.frame) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 210, 60) == kSelected, r.frame) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 7, 7) == kSelected, r.handles) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 211, 111) == kSelected, r.handles) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 110, 13) == kSelected, r.ticks) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 110, 107) == kSelected, r.ticks) << r.mode << r.full360;
        EXPECT_EQ(rgb(c, 110, 60), kImage);
    }
    // An unset crop draws nothing.
    doc.cropCorners() = {};
    doc.setMode(7);
    const QImage none = paint(420, 220);
    EXPECT_EQ(count(none, 0, 0, 419, 219, kSelected), 0);
}

// A wrapping frame with a start offset: the pale dashed start line at the
// moved left edge, and the seam ticks half an edge further on, round the
// frame's width; with no offset, no start line.
TEST_F(OverlayTest, StartLineOfAWrappingFrameFollowsItsOffset)
{
    strip(1, 400, 200);
    doc.cropCorners() = {10, 10, 210, 10, 210, 110, 10, 110};
    doc.config()->full360 = true;
    doc.setMode(7);
    struct Row {
        int offset;
        int startX; // -1: none
        int tickX;
    } rows[] = {{0, -1, 110}, {40, 50, 150}, {150, 160, 60}};
    for (const Row& r : rows) {
        doc.setSeamShift(r.offset);
        const QImage c = paint(420, 220);
        for (int x : {50, 160}) {
            const int pale = count(c, x, 12, x, 108, kPale);
            if (x == r.startX) {
                EXPECT_GT(pale, 20) << r.offset;
            } else {
                EXPECT_EQ(pale, 0) << r.offset << " at " << x;
            }
        }
        EXPECT_EQ(rgb(c, r.tickX, 13), kSelected) << r.offset;
        EXPECT_EQ(rgb(c, r.tickX, 107), kSelected) << r.offset;
        EXPECT_EQ(rgb(c, r.tickX, 60), kImage) << r.offset;
    }
}

// The modes without marks draw none, though the document has tiles, blend
// zones, a hotspot and a selection the other modes would mark.
TEST_F(OverlayTest, ModesWithoutMarks)
{
    markedStrip();
    for (int mode : {0, 10, 11, 12}) {
        doc.setMode(mode);
        const QImage c = paint(800, 220);
        EXPECT_EQ(count(c, 0, 0, 799, 219, kSelected), 0) << mode;
        EXPECT_EQ(count(c, 0, 0, 799, 219, kPale), 0) << mode;
    }
}

// Details mode: each tile's frame, red when active and pale otherwise, with
// its displacement split between the two images by the tile's place in the
// overlap; the other overlaps pale, the current one without a frame.
TEST_F(OverlayTest, DetailsModeDrawsTheTilesOfTheCurrentOverlap)
{
    markedStrip();
    doc.setMode(4);
    const QImage c = paint(800, 220);
    // Active tile: (250, 20)-(278, 58), centre (265, 40); f = 25 / 60, so the
    // forward line runs 30 * 35 / 60 = 17.5 pixels right to 282, the
    // backward one 12.5 pixels left to 252 in the inverse colour.
    EXPECT_EQ(rgb(c, 260, 20), kSelected);
    EXPECT_EQ(rgb(c, 250, 30), kSelected);
    EXPECT_EQ(rgb(c, 281, 40), kSelected); // the forward line, past the frame
    EXPECT_NE(rgb(c, 284, 40), kSelected); // and no further
    EXPECT_NE(rgb(c, 256, 40), kImage);    // the backward line
    EXPECT_NE(rgb(c, 256, 40), kSelected);
    EXPECT_EQ(rgb(c, 256, 45), kImage);
    EXPECT_EQ(count(c, 250, 20, 278, 38, kPale) + count(c, 250, 42, 278, 58, kPale), 0); // not pale
    // Inactive tile: pale frame at (250, 100)-(278, 138).
    EXPECT_EQ(rgb(c, 260, 100), kPale);
    EXPECT_EQ(rgb(c, 250, 120), kPale);
    EXPECT_EQ(count(c, 250, 100, 278, 138, kSelected), 0);
    // Overlap 1 pale and dashed, overlap 0 without a frame of its own.
    EXPECT_GT(count(c, 480, 0, 540, 0, kPale), 10);
    EXPECT_EQ(count(c, 240, 0, 299, 0, kPale) + count(c, 240, 0, 299, 0, kSelected), 0);
    EXPECT_EQ(count(c, 300, 0, 799, 219, kSelected), 0);

    // An overlap without tiles draws nothing, not even the others.
    doc.setCurrentIndex(1);
    doc.overlapAt(1)->tiles.clear();
    const QImage none = paint(800, 220);
    EXPECT_EQ(count(none, 0, 0, 799, 219, kSelected), 0);
    EXPECT_EQ(count(none, 0, 0, 799, 219, kPale), 0);
}

// Blending mode: the current pair's blend zone red, the others pale; a zone
// is the overlap's rows between its blend start and end columns.
TEST_F(OverlayTest, BlendingModeDrawsTheBlendZones)
{
    markedStrip();
    doc.setMode(6);
    const QImage c = paint(800, 220);
    // Zone 0: (260, 0)-(279, 198); zone 1: (490, 0)-(509, 198).
    EXPECT_EQ(rgb(c, 260, 100), kSelected);
    EXPECT_EQ(rgb(c, 270, 0), kSelected);
    EXPECT_TRUE(rgb(c, 279, 100) == kSelected || rgb(c, 280, 100) == kSelected);
    EXPECT_EQ(count(c, 0, 0, 258, 219, kSelected), 0);
    EXPECT_EQ(count(c, 282, 0, 799, 219, kSelected), 0);
    EXPECT_GT(count(c, 490, 0, 509, 0, kPale), 4);
    EXPECT_GT(count(c, 490, 0, 490, 198, kPale), 40);
    EXPECT_EQ(count(c, 511, 0, 799, 219, kPale), 0);
    // The current pair moves with the current index.
    doc.setCurrentIndex(1);
    const QImage next = paint(800, 220);
    EXPECT_EQ(rgb(next, 490, 100), kSelected);
    EXPECT_EQ(count(next, 0, 0, 480, 219, kSelected), 0);
    EXPECT_GT(count(next, 260, 0, 260, 198, kPale), 40);
}

// Hotspot mode: every hotspot filled in its colour over the panorama, the
// selected one with its eight handles.
TEST_F(OverlayTest, HotspotModeFillsTheShapesAndFramesTheSelectedOne)
{
    markedStrip();
    doc.setMode(9);
    const QImage c = paint(800, 220);
    const QRgb centre = c.pixel(156, 100);
    EXPECT_GT(qGreen(centre), 150);
    EXPECT_LT(qRed(centre), 60);
    EXPECT_EQ(rgb(c, 40, 100), kImage);
    EXPECT_EQ(rgb(c, 300, 100), kImage);
    // Handles at the box's corners (78, 60) and (234, 140) and at its middles.
    EXPECT_GT(count(c, 74, 56, 80, 62, kSelected), 0);
    EXPECT_GT(count(c, 230, 136, 236, 142, kSelected), 0);
    EXPECT_GT(count(c, 152, 56, 158, 62, kSelected), 0);
    // Without a selection the handles go and the shape stays.
    doc.hotspots()->selected = nullptr;
    const QImage plain = paint(800, 220);
    EXPECT_EQ(count(plain, 0, 0, 799, 219, kSelected), 0);
    EXPECT_GT(qGreen(plain.pixel(156, 100)), 150);
}

// A wrapping crop frame whose top edge is shorter than a pixel: the frame is
// drawn, the centre ticks (placed modulo the edge's length) are not.
TEST_F(OverlayTest, WrapTicksOfAFrameNarrowerThanAPixelAreLeftOut)
{
    strip(1, 400, 200);
    doc.config()->full360 = true;
    doc.setMode(7);
    doc.cropCorners() = {10, 10, 10.5, 10, 10.5, 110, 10, 110};
    const QImage c = paint(420, 220);
    EXPECT_EQ(rgb(c, 10, 60), kSelected);
    EXPECT_EQ(count(c, 12, 0, 419, 219, kSelected), 0);
}

TEST_F(OverlayTest, RenderedResultShowsOnlyTheMarksOfTheResult)
{
    strip(3, 300, 200, 60);
    doc.setCurrentIndex(0);
    doc.image(0)->selected = true;
    doc.setResult(orx::test::flat8(700, 200, kImage));
    doc.cropCorners() = {10, 10, 210, 10, 210, 110, 10, 110};
    for (int mode = 1; mode <= 6; ++mode) {
        doc.setMode(mode);
        const QImage c = paint(800, 220);
        EXPECT_EQ(count(c, 0, 0, 799, 219, kSelected), 0) << mode;
        EXPECT_EQ(count(c, 0, 0, 799, 219, kPale), 0) << mode;
    }
    doc.setMode(7);
    EXPECT_EQ(rgb(paint(800, 220), 100, 10), kSelected); // the crop frame stays
}

TEST_F(OverlayTest, EmptyPanoramaHasNoHorizon)
{
    doc.setMode(2);
    const QImage c = paint(100, 50);
    EXPECT_EQ(count(c, 0, 0, 99, 49, kSelected), 0);
}

} // namespace

namespace {

// A flat graphics layer over a strip: rendered into the canvas in the crop
// and graphics modes, outlined in the graphics mode once selected.
TEST_F(OverlayTest, GraphicsLayerIsRenderedAndOutlined)
{
    strip(2, 200, 100);
    doc.setSize(400, 100);
    doc.image(1)->srState.posX = 200;
    doc.config()->hfov = 360;
    doc.setMinMaxTilt(-45, 45);
    // Centre at (100, 50) of the strip, 40 pixels wide.
    const int index = doc.layers()->addImage(orx::test::flat8(40, 20, 0x00FF00), "", 0.25, 0.5, 0.1);
    doc.setMode(7);
    QImage canvas = paint(400, 100);
    EXPECT_EQ(rgb(canvas, 100, 50), 0x00FF00u);
    EXPECT_EQ(rgb(canvas, 130, 50), kImage);
    doc.setMode(12);
    (*doc.layers()->getImageList())[size_t(index)].image->selected = true;
    canvas = paint(400, 100);
    EXPECT_GT(count(canvas, 78, 38, 82, 62, kSelected), 0); // the left edge at x 80
    EXPECT_EQ(rgb(canvas, 100, 50), 0x00FF00u);
}

} // namespace
