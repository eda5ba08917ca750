/*
 * Paints PanoPreviewThumb for the active project window and checks its image pixel by pixel. The
 * thumbnail is never handed a window: it reaches the active one through the project window hooks,
 * so these must point at the right area first. Update draws the small strip with a red rectangle
 * for the visible part, while ScrollUpdate only brings the rectangle up to date. In the other
 * direction, mouse events sent to the thumbnail move the window's scroll position, which is read
 * back from its DisplayProps. The expected numbers come from a 304 x 104 widget with a 2-pixel
 * border, which leaves 300 x 100 for the picture.
 */
#include "app/shell/host/config.h"
#include "app/shell/shell_hooks.h"
#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_preview_thumb.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_3d.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/pano_image.h"
#include "tests/app/window/ring_window.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Sky over ground with a dark red block, cut into three overlapping frames.
std::vector<std::string> writeScene(const orx::test::TempDir& dir)
{
    QImage scene(2400, 800, QImage::Format_RGB32);
    QPainter p(&scene);
    p.fillRect(0, 0, 2400, 500, QColor(135, 206, 235));
    p.fillRect(0, 500, 2400, 300, QColor(30, 140, 40));
    p.fillRect(900, 380, 250, 240, Qt::darkRed);
    p.end();
    std::vector<std::string> paths;
    // Frames are 1000 wide and start every 700 pixels, so neighbours share 300. The red block at
    // 900 to 1150 is cut by the first frame's right edge at 1000, which leaves 100 pixels of it
    // there.
    for (int i = 0; i < 3; ++i) {
        const std::string path = (dir.path() / (std::string(1, char('a' + i)) + ".jpg")).string();
        scene.copy(i * 700, 0, 1000, 800).save(QString::fromStdString(path), "JPG", 90);
        paths.push_back(path);
    }
    return paths;
}

class ThumbTest : public ::testing::Test {
protected:
    // The format modules and the host must be in place before the window creates its document, and
    // the hooks before anything asks for the active window. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        orx::test::installHost(dir.path().string() + "/", 4242, nullptr);
        config.MPSR = 0;
        connectShellHooks();
        connectProjectWindowHooks(&area);
        area.resize(900, 600);
        area.show();
        win = new MDIChildWin(nullptr, L"Testprojekt", 0);
        area.addSubWindow(win);
        win->show();
        area.setActiveSubWindow(win);
        thumb.resize(304, 104);
        // Showing and activating take effect partly through queued events, so these are delivered
        // before a test looks at sizes or the active window.
        QApplication::processEvents();
    }
    void loadScene()
    {
        auto imgs = writeScene(dir);
        ASSERT_TRUE(win->loadImages(imgs));
        // Leaves the image selection, in which a new window starts, for the strip view. The scroll
        // ranges are then recomputed for the strip's size.
        win->EditMode(0);
        win->displayProps()->UpdateScrollBars();
    }
    // Coordinates count from the widget's corner, so the thumbnail's own pixel (0, 0) lies further
    // in, at thumbArea().topLeft().
    QRgb at(int x, int y) const { return thumb.image().pixel(x, y); }

    MyMDIArea area;
    MDIChildWin* win = nullptr;
    // The second argument is passed on to popupEnd by a right click; the last test compares it
    // with a thumbnail built with false.
    PanoPreviewThumb thumb{nullptr, true};
    orx::test::TempDir dir;
};

TEST_F(ThumbTest, EmptyDocumentAndNoWindowPaintNothing)
{
    thumb.Update();
    EXPECT_EQ(thumb.thumbWidth(), 0);
    EXPECT_FALSE(thumb.rectDrawn());
    const QRgb bg = thumb.palette().color(thumb.backgroundRole()).rgb();
    EXPECT_EQ(at(150, 50), bg);
    thumb.ScrollUpdate();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 50), QPointF(150, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Neither a press nor a paint may need a document with images; grab() below forces the paint
    // event.
    QApplication::sendEvent(&thumb, &press);
    (void)thumb.grab();

    MyMDIArea empty;
    // From here the hooks lead to an area without a window, the second way to have nothing to
    // show.
    connectProjectWindowHooks(&empty);
    thumb.Update();
    thumb.ScrollUpdate();
    EXPECT_EQ(thumb.thumbWidth(), 0);
    (void)thumb.grab();
    // The hooks return to the fixture's area before the local one is destroyed at the end of the
    // test.
    connectProjectWindowHooks(&area);
}

TEST_F(ThumbTest, PaintsTheStripInAFramedCentredArea)
{
    loadScene();
    const orx::tpoint size = win->document()->panoramaSize(); // 3000 x 800
    ASSERT_EQ(size.x, 3000);
    thumb.Update();
    // 300 x 100 available; 3000:800 is wider, so the width fills it.
    EXPECT_EQ(thumb.thumbWidth(), 300);
    // 3000 pixels on 300 is a scale of 10, so 800 rows become 80. The 20 rows left over are split
    // evenly: 2 + 10 = 12 is the top.
    EXPECT_EQ(thumb.thumbHeight(), 80);
    EXPECT_EQ(thumb.thumbArea(), QRect(2, 12, 300, 80));
    // Sky in the upper part, ground in the lower part, the red block between.
    const QRgb sky = at(10 + 2, 12 + 20), ground = at(20 + 2, 12 + 75);
    // Thumbnail pixel (10, 20) is strip (100, 200), above the ground line at 500, and (20, 75) is
    // strip (200, 750), below it. Colours are compared by thresholds because JPEG and scaling
    // shift them a little.
    EXPECT_GT(qBlue(sky), 180);
    EXPECT_GT(qGreen(ground), qRed(ground));
    EXPECT_LT(qBlue(ground), 100);
    const QRgb block = at(2 + 95, 12 + 50); // strip (950, 500): the first frame's block
    EXPECT_GT(qRed(block), qGreen(block) + 50);
    // Sunken frame: dark at the top-left, light at the bottom-right.
    EXPECT_EQ(at(1, 50), thumb.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(at(302, 50), thumb.palette().color(QPalette::Light).rgb());
    // The picture covers columns 2 to 301 and rows 12 to 91, so the frame lies one pixel outside:
    // at 1 and 302, and at 11 and 92.
    EXPECT_EQ(at(150, 11), thumb.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(at(150, 92), thumb.palette().color(QPalette::Light).rgb());
}

// A rendered multi-row panorama is shown flat on its 2D page: the thumbnail
// shows the result in its own proportions, not squeezed into the 2:1
// overview of the sphere, which stays for the aligned, unrendered state.
TEST_F(ThumbTest, ARenderedMultiRowPanoramaKeepsItsProportions)
{
    // Reaches the document's result_, which is not open to outside code. Naming it through the
    // derived struct is allowed there, yet the pointer has the base's member type and so works on
    // any PanoramaBase. The struct is never instantiated.
    struct ResultSlot : orx::PanoramaBase {
        static constexpr orx::PanoImage* orx::PanoramaBase::*member() { return &ResultSlot::result_; }
    };
    orx::PanoramaMultiRow* doc = nullptr;
    auto* multi = orx::test::ringWindow(area, 4, 100.0, &doc);
    ASSERT_NE(doc, nullptr);
    doc->setStatus(9);
    multi->setDisplayType(2);
    // Goes by way of page 0 so that the move to page 2 is certainly a change of tab and is passed
    // on to the document.
    multi->tabWidget()->setCurrentIndex(0);
    multi->tabWidget()->setCurrentIndex(2);
    ASSERT_EQ(doc->getDisplayMode(), 2);
    thumb.Update();
    EXPECT_EQ(thumb.thumbWidth(), 200); // the 800 x 400 sphere in 300 x 100
    EXPECT_EQ(thumb.thumbHeight(), 100);

    auto* result = new orx::PanoImage(1200, 150, orx::PT_BGRA8);
    // One 32-bit value per pixel, with red in the third byte: the upper 75 rows are red, the lower
    // 75 blue.
    for (int y = 0; y < 150; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(result->rows[y]), 1200, y < 75 ? 0x00FF0000u : 0x000000FFu);
    doc->*ResultSlot::member() = result;
    doc->setStatus(12);
    thumb.Update();
    EXPECT_EQ(thumb.thumbWidth(), 300);
    // 300 x 150 / 1200 = 37.5, cut to 37. Of the 63 free rows 31 go above, so the top is 2 + 31 =
    // 33.
    EXPECT_EQ(thumb.thumbHeight(), 37);
    const QRect a = thumb.thumbArea();
    EXPECT_EQ(a, QRect(2, 33, 300, 37));
    // Red above, blue below: the whole result, in its proportions.
    EXPECT_GT(qRed(at(a.left() + 150, a.top() + 5)), 200);
    EXPECT_GT(qBlue(at(a.left() + 150, a.bottom() - 5)), 200);
    multi->close();
    QApplication::processEvents();
}

TEST_F(ThumbTest, ViewRectangleFollowsScrollAndZoom)
{
    loadScene();
    orx::DisplayProps* props = win->displayProps();
    ASSERT_TRUE(win->ZoomTo(0)); // 1:1: the window shows a part of the strip
    thumb.Update();
    ASSERT_TRUE(thumb.rectDrawn());
    const QRect r0 = thumb.viewRect();
    EXPECT_EQ(r0.left(), 2);
    // The mask drops the alpha byte. One row below the corner is a point on the rectangle's left
    // line.
    EXPECT_EQ(at(r0.left(), r0.top() + 1) & 0xFFFFFF, 0xFF0000u);
    const int cw = orx::DisplayProps::scrollBars(props->host, 1, 3, 0);
    const orx::tpoint vis = win->viewportSize();
    ASSERT_GT(cw, vis.x);
    // A viewport of 600 in 3000 content pixels would end at 600 / 10 + 0.5 + 2 = 62.5, cut to 62.
    // Column 301 is the last one of the picture and caps the result.
    EXPECT_EQ(r0.right(), std::min(int(vis.x / (double(cw) / 300) + 0.5 + 2), 301));

    // Scrolling right moves the rectangle right and restores the old pixels.
    props->setHorzBarPosition(cw / 2);
    thumb.ScrollUpdate();
    const QRect r1 = thumb.viewRect();
    // The position is read back because the bar may have clamped it. At 1500 of 3000 the left side
    // is 150 + 0.5 + 2, cut to 152.
    EXPECT_EQ(r1.left(), int(props->getHorzBarPosition() / (double(cw) / 300) + 0.5 + 2));
    EXPECT_GT(r1.left(), r0.left() + 100);
    EXPECT_EQ(r1.width(), r0.width());
    // Where the left line was, the picture shows again, so ScrollUpdate must put back the pixels
    // it had drawn over.
    EXPECT_NE(thumb.image().pixel(r0.left(), r0.top() + 1) & 0xFFFFFF, 0xFF0000u);

    // Zooming out to the whole strip makes the rectangle cover the thumbnail.
    win->ZoomFullView();
    thumb.ScrollUpdate();
    const QRect r2 = thumb.viewRect();
    EXPECT_EQ(r2.left(), 2);
    EXPECT_EQ(r2.right(), 301);
}

TEST_F(ThumbTest, ClickCentresTheViewAndDragScrolls)
{
    loadScene();
    orx::DisplayProps* props = win->displayProps();
    ASSERT_TRUE(win->ZoomTo(0));
    thumb.Update();
    const int cw = orx::DisplayProps::scrollBars(props->host, 1, 3, 0); // 10 content pixels per thumbnail pixel
    ASSERT_EQ(cw, 3000);
    const orx::tpoint vis = win->viewportSize();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(152, 50), QPointF(152, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&thumb, &press);
    // Column 152 is 150 inside the picture, content pixel 1500. The scroll position is the view's
    // left edge, so half a viewport is taken off to centre that pixel.
    EXPECT_EQ(props->getHorzBarPosition(), 150 * 10 - vis.x / 2);
    const int start = props->getHorzBarPosition();
    QMouseEvent move(QEvent::MouseMove, QPointF(162, 50), QPointF(162, 50), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // The move names no new button but reports the left one as held, which makes it a drag: 10
    // thumbnail pixels are 100 content pixels.
    QApplication::sendEvent(&thumb, &move);
    EXPECT_EQ(props->getHorzBarPosition(), start + 100);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(162, 50), QPointF(162, 50), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&thumb, &release);
    // A move without the button no longer scrolls.
    QMouseEvent hover(QEvent::MouseMove, QPointF(40, 50), QPointF(40, 50), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&thumb, &hover);
    EXPECT_EQ(props->getHorzBarPosition(), start + 100);
    // A click outside the thumbnail area does nothing.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(150, 2), QPointF(150, 2), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&thumb, &outside);
    EXPECT_EQ(props->getHorzBarPosition(), start + 100);
}

// A multi-row window: the rectangle spans the view's yaw and pitch range
// on the thumbnail (360 degrees across, 180 down from the zenith) in both
// view tabs, and there is none over the single images.
TEST_F(ThumbTest, MultiRowViewRectangleSpansTheViewDirection)
{
    orx::PanoramaMultiRow* doc = nullptr;
    auto* multi = orx::test::ringWindow(area, 8, 60.0, &doc);
    ASSERT_NE(doc, nullptr);
    doc->setStatus(5);
    multi->setDisplayType(2);
    auto* r3 = dynamic_cast<orx::Renderer3D*>(multi->renderer());
    ASSERT_NE(r3, nullptr);
    QTabWidget* tabs = multi->tabWidget();
    tabs->setCurrentIndex(0); // from here every tab change reaches the document

    struct View {
        int tab;
        double yaw, pitch;
    };
    for (const View v : {View{1, 135, 10}, View{1, 250, -30}, View{2, 135, 10}, View{2, 200, 25}}) {
        SCOPED_TRACE(testing::Message() << "tab " << v.tab << " yaw " << v.yaw << " pitch " << v.pitch);
        tabs->setCurrentIndex(v.tab);
        if (v.tab == 1) {
            // The 3D tab takes the direction straight from the camera, in degrees. The 2D tab is
            // moved by viewTo, in radians, and needs the window's display properties.
            r3->getCamera()->setCamera(v.yaw, v.pitch, 0, 60);
        } else {
            constexpr double kDeg = 3.14159265358979323846 / 180.0;
            r3->viewTo(v.yaw * kDeg, v.pitch * kDeg, multi->displayProps());
        }
        multi->RepaintPano();
        thumb.Update();
        ASSERT_TRUE(thumb.rectDrawn());
        double yaw = 0, pitch = 0, hfov = 0, vfov = 0;
        // Checks first that the renderer really looks where it was told to. The field of view it
        // reports then gives the expected size of the rectangle.
        ASSERT_TRUE(r3->getView(&yaw, &pitch, &hfov, &vfov, multi->displayProps()));
        EXPECT_NEAR(yaw, v.yaw, 1.0);
        EXPECT_NEAR(pitch, v.pitch, 1.0);
        const QRect a = thumb.thumbArea(), r = thumb.viewRect();
        const double w = thumb.thumbWidth(), h = thumb.thumbHeight();
        EXPECT_NEAR((r.left() + r.right()) / 2.0, a.left() + v.yaw / 360 * w, 1.5);
        // Pitch counts up from the horizon but rows count down from the zenith, hence 90 - pitch.
        // On a 200 x 100 thumbnail yaw 135 and pitch 10 give column 75 and row 44.
        EXPECT_NEAR((r.top() + r.bottom()) / 2.0, a.top() + (90 - v.pitch) / 180 * h, 1.5);
        EXPECT_NEAR(r.right() - r.left(), hfov / 360 * w, 1.5);
        EXPECT_NEAR(r.bottom() - r.top(), vfov / 180 * h, 1.5);
        EXPECT_EQ(thumb.image().pixel(r.left(), r.top() + 1) & 0xFFFFFF, 0xFF0000u);
    }
    // Back on the single images the rectangle goes.
    tabs->setCurrentIndex(0);
    // ScrollUpdate alone is enough to take the rectangle away; no full Update is needed after a
    // change of tab.
    thumb.ScrollUpdate();
    EXPECT_FALSE(thumb.rectDrawn());
    multi->close();
    QApplication::processEvents();
}

TEST_F(ThumbTest, RightAndDoubleClicksReachThePopupEnd)
{
    loadScene();
    thumb.Update();
    std::vector<bool> calls;
    // The callback is shared by all thumbnails and refers to the local vector, so it is cleared
    // again before the vector goes out of scope.
    PanoPreviewThumb::popupEnd() = [&](bool show) { calls.push_back(show); };
    PanoPreviewThumb inner(nullptr, false);
    inner.resize(304, 104);
    inner.Update();
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(150, 50), QPointF(150, 50), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&thumb, &right);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // (1, 1) lies on the border, outside the picture: a double click counts anywhere on the
    // widget.
    QApplication::sendEvent(&inner, &dbl);
    PanoPreviewThumb::popupEnd() = nullptr;
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

} // namespace
