// The multi-row view handler: camera turning and zoom in the 3D view,
// panning and image drags in the 2D view, the thumbnail wheel.

#include "core/editing/mouse_3d_handler.h"

#include "app/shell/host/pano_interface.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_2d.h"
#include "core/preview/renderer_3d.h"
#include "core/preview/tooltip_window.h"
#include "core/projection/virtual_camera.h"
#include "tests/core/preview/gui_environment.h"
#include "tests/core/preview/multirow_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

namespace {

using orx::DisplayProps;
using orx::test::Bars;
using orx::test::MultiDoc;

constexpr int kLeft = orx::kFlagLeft, kRight = orx::kFlagRight;

int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }
orx::tpoint viewport(void*) { return {800, 600}; }

class MultiRowHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = {};
        orx::PanoInterface = &table;
        DisplayProps::scrollBars = Bars::bars;
        DisplayProps::viewport = viewport;
        Mouse3DHandler::clock = fakeClock;
        renderer.helpPanel->shown = false;
    }
    void TearDown() override
    {
        // These statics outlive the fixture, and PanoInterface points at its member `table`, so
        // they are cleared before the members are destroyed.
        orx::PanoInterface = nullptr;
        DisplayProps::scrollBars = nullptr;
        DisplayProps::viewport = nullptr;
    }
    // SizeUpdate packs the content size into 64 bits, width in the low half and height in the high
    // half; the 2D tests read their canvas size back from these ranges.
    void to2D()
    {
        doc.setDisplayMode(orx::kDisplay2D);
        const uint64_t s = doc.SizeUpdate();
        bars.hRange = int(s & 0xFFFFFFFF);
        bars.vRange = int(s >> 32);
    }
    orx::_PanoInterface table{};
    MultiDoc doc;
    Bars bars;
    // Members are built in declaration order: props takes the address of bars, renderer that of
    // doc and handler those of props and renderer, so handler stays below them.
    DisplayProps props{nullptr, &bars};
    orx::Renderer3D renderer{&doc, nullptr};
    Mouse3DHandler handler{nullptr, nullptr, &props, &renderer};
    orx::_trect dirty{};
};

TEST_F(MultiRowHandler, WheelZoomsTheCameraByItsFactorWithinItsLimits)
{
    doc.setDisplayMode(orx::kDisplay3D);
    orx::VirtualCamera* cam = renderer.getCamera();
    cam->setCamera(180, 0, 0, 100);
    // A negative delta widens the view: 100 * 1.048 = 104.8 degrees. The opposite notch divides by
    // the same factor, which brings back 100, and a delta of 0 changes nothing.
    handler.Wheel(0, 0, &dirty, 0, -120);
    EXPECT_NEAR(cam->hfov, 100 * 1.048, 1e-9);
    EXPECT_EQ(dirty.right, 800);
    handler.Wheel(0, 0, &dirty, 0, 120);
    EXPECT_NEAR(cam->hfov, 100.0, 1e-9);
    handler.Wheel(0, 0, &dirty, 0, 0);
    EXPECT_NEAR(cam->hfov, 100.0, 1e-9);
    // Another step out would give 165 * 1.048 = 172.92, so the angle has to stay exactly where it
    // is.
    cam->setCamera(180, 0, 0, 165);
    handler.Wheel(0, 0, &dirty, 0, -120);
    EXPECT_DOUBLE_EQ(cam->hfov, 165.0);
}

TEST_F(MultiRowHandler, HeldButtonTurnsTheCameraByTheOffsetPerSecond)
{
    doc.setDisplayMode(orx::kDisplay3D);
    orx::VirtualCamera* cam = renderer.getCamera();
    cam->setCamera(100, 0, 0, 90);
    fakeNow = 1000;
    handler.ButtonDown(400, 300, &dirty, kRight, 2);
    EXPECT_TRUE(handler.timerRunning());
    EXPECT_EQ(handler.lastCursor, 3);
    handler.MouseMove(500, 250, &dirty, kRight); // 100 right, 50 up
    // The turn depends on elapsed time, so the timer event is called by hand after exactly 1000
    // ticks: at a tenth of a degree per pixel, 100 pixels add 10 to the yaw and 50 pixels up add 5
    // to the pitch.
    fakeNow = 2000;
    handler.timerEvent();
    EXPECT_NEAR(cam->yaw, 110.0, 1e-9);
    EXPECT_NEAR(cam->pitch, 5.0, 1e-9);
    handler.ButtonUp(500, 250, &dirty, 0, 2);
    EXPECT_FALSE(handler.timerRunning());
    // In the crop mode a left drag turns the camera too.
    handler.EditMode(7);
    handler.ButtonDown(400, 300, &dirty, kLeft, 1);
    EXPECT_TRUE(handler.timerRunning());
    handler.ButtonUp(400, 300, &dirty, 0, 1);
}

TEST_F(MultiRowHandler, DirectionCursorOfTheTurningCamera)
{
    struct Row {
        int dx, dy, cursor;
    };
    // One offset has to dominate before a straight direction is shown: 41 to 10 gives the sideways
    // cursor 10, while 40 to 10 still gives the diagonal 16. The vertical cursor 12 already
    // appears at 10 to 40, so the two limits are not symmetric.
    for (const Row r : {Row{41, 10, 10}, {40, 10, 16}, {10, 40, 12}, {30, 30, 16}, {-30, -30, 13}, {0, -40, 11},
                        {-41, 10, 9}, {0, 0, 3}}) {
        handler.setPreviewCursorMove(r.dx, r.dy);
        EXPECT_EQ(handler.lastCursor, r.cursor) << r.dx << "," << r.dy;
    }
}

TEST_F(MultiRowHandler, PressOnNothingInAlignmentLeavesNoSelection)
{
    doc.setDisplayMode(orx::kDisplay3D);
    doc.getConnectedImages()->clear(); // nothing to hit
    handler.EditMode(3);
    handler.ButtonDown(400, 300, &dirty, kLeft, 1);
    EXPECT_EQ(doc.currentIndex(), -1);
    for (orx::PanoImage* img : *doc.getImages())
        EXPECT_FALSE(img->selected);
}

TEST_F(MultiRowHandler, TwoDViewPansAndMovesOnlyThePressedImage)
{
    to2D();
    bars.h = 500;
    bars.v = 100;
    handler.ButtonDown(100, 100, &dirty, kRight, 2);
    handler.MouseMove(90, 130, &dirty, kRight);
    // The content follows the pointer, so the bars move against it: 10 pixels left add 10 to the
    // horizontal position, 30 pixels down take 30 from the vertical one.
    EXPECT_EQ(bars.h, 510);
    EXPECT_EQ(bars.v, 70);
    handler.ButtonUp(90, 130, &dirty, 0, 2);

    // Move image 2 (ring centre at yaw 120) by 10 degrees of yaw.
    bars.h = 0;
    bars.v = 0;
    handler.EditMode(3);
    const int W = bars.hRange, H = bars.vRange;
    QImage canvas(W, H, QImage::Format_RGB32);
    renderer.render(&doc, &props, &canvas, QRect(0, 0, W, H)); // sizes the 2D buffer
    // A full turn spans W, so yaw 120 lies at W / 3. The press is 20 pixels off the centre and the
    // yaw still goes from 120 to 130, because the drag counts from the pressed point.
    const int x = int(std::lround(W / 3.0)) + 20, y = H / 2;
    handler.ButtonDown(x, y, &dirty, kLeft, 1);
    ASSERT_EQ(doc.currentIndex(), 2);
    EXPECT_TRUE(doc.image(2)->selected);
    const double before[2] = {doc.image(1)->orientation.yaw, doc.image(3)->orientation.yaw};
    const int dx = int(std::lround(W / 36.0)); // 10 degrees
    handler.MouseMove(x + dx, y, &dirty, kLeft);
    EXPECT_NEAR(doc.image(2)->orientation.yaw, 130.0, 0.5);
    EXPECT_NEAR(doc.image(2)->orientation.pitch, 0.0, 0.5);
    EXPECT_DOUBLE_EQ(doc.image(1)->orientation.yaw, before[0]);
    EXPECT_DOUBLE_EQ(doc.image(3)->orientation.yaw, before[1]);
    handler.ButtonUp(x + dx, y, &dirty, 0, 1);
}

TEST_F(MultiRowHandler, CropBandTopEdgeWinsAtTheCorner)
{
    to2D();
    handler.EditMode(7);
    doc.cropSection() = {90, 180, -30, 30};
    orx::_tpointd c, d;
    renderer.get2D()->getCropBand(&doc, &props, 800, 600, &c, &d, 2);
    // The band's points come back as doubles and are cut to whole pixels. Two edges meet at d, and
    // the press there has to settle on edge 2.
    handler.cropDown2D(int(d.x), int(d.y), 1);
    EXPECT_EQ(handler.cropEdge, 2);
    EXPECT_EQ(handler.lastCursor, 5);
}

TEST_F(MultiRowHandler, ThumbnailWheelScrollsByATenth)
{
    bars.vRange = 1000;
    bars.v = 100;
    // The position moves by a tenth of the delta, against its sign: 100 + 120 / 10 = 112. A delta
    // of 5 is only half a pixel and is dropped.
    handler.Wheel(0, 0, &dirty, 0, -120);
    EXPECT_EQ(bars.v, 112);
    handler.Wheel(0, 0, &dirty, 0, 5);
    EXPECT_EQ(bars.v, 112);
}

} // namespace

// The tool window re-counts the current index in the connected list
// (EditOV); with that list in another order than the document's, a drag
// still moves the image the press hit.
MultiDoc* overlapDoc = nullptr;
// The hook gets no pointer to the document, so it reaches it through the global, which has to be
// set before a press can call it.
void editOV(int index, int) { overlapDoc->setCurrentIndex(index); }

TEST_F(MultiRowHandler, TwoDDragMovesThePressedImageWhenTheConnectedOrderDiffers)
{
    std::vector<orx::PanoImage*>& connected = *doc.getConnectedImages();
    std::reverse(connected.begin(), connected.end());
    overlapDoc = &doc;
    table.toolboxSetOverlap = editOV;
    to2D();
    handler.EditMode(3);
    const int W = bars.hRange, H = bars.vRange;
    QImage canvas(W, H, QImage::Format_RGB32);
    renderer.render(&doc, &props, &canvas, QRect(0, 0, W, H));
    const int x = int(std::lround(W / 3.0)) + 20, y = H / 2;
    handler.ButtonDown(x, y, &dirty, kLeft, 1);
    // Taken after the press, so only what the move changes is compared. The current index is not
    // checked, since the hook may have changed it.
    std::vector<double> before;
    for (orx::PanoImage* img : *doc.getImages())
        before.push_back(img->orientation.yaw);
    handler.MouseMove(x + int(std::lround(W / 36.0)), y, &dirty, kLeft);
    EXPECT_NEAR(doc.image(2)->orientation.yaw, 130.0, 0.5);
    for (int i = 0; i < doc.imageCount(); ++i)
        if (i != 2) {
            EXPECT_DOUBLE_EQ(doc.image(i)->orientation.yaw, before[size_t(i)]) << i;
        }
    handler.ButtonUp(x, y, &dirty, 0, 1);
    overlapDoc = nullptr;
}
