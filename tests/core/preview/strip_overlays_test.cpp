#include "core/preview/preview_renderer.h"
#include "core/project/layers/layer_images.h"

#include "core/preview/editor_colors.h"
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

TEST_F(OverlayTest, ModesWithoutMarks)
{
    strip(3, 300, 200, 60);
    doc.setCurrentIndex(0);
    doc.image(0)->selected = true;
    for (int mode : {0, 4, 6, 9, 10, 11, 12}) {
        doc.setMode(mode);
        const QImage c = paint(800, 220);
        EXPECT_EQ(count(c, 0, 0, 799, 219, kSelected), 0) << mode;
        EXPECT_EQ(count(c, 0, 0, 799, 219, kPale), 0) << mode;
    }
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
