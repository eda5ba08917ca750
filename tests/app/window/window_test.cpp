/*
 * Tests the project window in two groups. The first calls static helpers of MDIChildWin and small
 * widgets without a project; the second, on ProjectWindowTest, puts a real window into an area,
 * loads generated photographs and sends it events, closes and mode changes. Between test and
 * window stand replaceable callbacks: the handler factory, the main window hooks and the message
 * box responder, which lets a question be answered without a visible box. These and config are
 * global, so each change must be undone by TearDown or by the test itself. Shows, closes and state
 * changes finish only once queued events are delivered, hence the processEvents calls before most
 * checks.
 */
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "app/window/scroll_canvas_widget.h"
#include "app/window/panorama_document.h"
#include "app/window/window_hooks.h"
#include "app/shell/shell_hooks.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/align_mouse_handler.h"
#include "core/editing/blend_mouse_handler.h"
#include "core/editing/bright_mouse_handler.h"
#include "core/editing/crop_mouse_handler.h"
#include "core/editing/graphics_mouse_handler.h"
#include "core/editing/hotspots_mouse_handler.h"
#include "core/editing/details_mouse_handler.h"
#include "core/editing/base_mouse_handler.h"
#include "core/editing/horizon_mouse_handler.h"
#include "core/editing/img_select_mouse_handler.h"
#include "core/editing/mouse_3d_handler.h"
#include "core/preview/renderer_3d.h"
#include "core/projection/virtual_camera.h"
#include <QKeyEvent>
#include <QTabWidget>
#include "core/editing/scroll_mouse_handler.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "tests/app/window/ring_window.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <QApplication>

#include <typeinfo>
#include <QMessageBox>
#include <QPointer>
#include <QDate>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <functional>
#include <type_traits>

namespace {

// A three-photograph scene: sky, ground and blocks, cut into overlapping frames.
std::vector<std::string> writeScene(const orx::test::TempDir& dir, int frames = 3)
{
    QImage scene(2400, 800, QImage::Format_RGB32);
    QPainter p(&scene);
    p.fillRect(0, 0, 2400, 500, QColor(135, 206, 235));
    p.fillRect(0, 500, 2400, 300, QColor(30, 140, 40));
    p.fillRect(300, 300, 200, 320, Qt::gray);
    p.fillRect(900, 380, 250, 240, Qt::darkRed);
    p.fillRect(2000, 350, 150, 270, Qt::darkBlue);
    p.end();
    std::vector<std::string> paths;
    // Each frame is 1000 wide and starts 700 after the one before, so neighbours share 300 pixels.
    // The third ends at 1400 + 1000 = 2400, exactly the scene's width; more than three would run
    // past it.
    for (int i = 0; i < frames; ++i) {
        const std::string path = (dir.path() / (std::string(1, char('a' + i)) + ".jpg")).string();
        scene.copy(i * 700, 0, 1000, 800).save(QString::fromStdString(path), "JPG", 90);
        paths.push_back(path);
    }
    return paths;
}

TEST(ScrollCanvasWidget, ScrollBarProtocol)
{
    ScrollCanvasWidget w(nullptr);
    w.resize(300, 200);
    w.show();
    int vw = 0, vh = 0;
    w.getCanvasSize(vw, vh);
    ASSERT_GT(vw, 0);
    // The second argument chooses the operation: 2 sets the extent, 3 reads it, 0 sets the
    // position and 1 reads it. The first one picks the horizontal or the vertical bar.
    EXPECT_EQ(w.scrollBars(true, 2, 1000), 0);
    EXPECT_EQ(w.scrollBars(true, 3, 0), 1000);
    EXPECT_EQ(w.horizontalScrollBar()->pageStep(), vw);
    w.scrollBars(true, 0, 5000);
    // The last position still shows a full viewport, so 5000 ends at the extent less the
    // viewport's width.
    EXPECT_EQ(w.scrollBars(true, 1, 0), 1000 - vw); // clamped by the bar
    w.scrollBars(false, 2, 10);                     // smaller than the viewport
    // An extent below the viewport reads back as the viewport's height. That leaves nothing to
    // scroll, so a position of 7 ends as 0.
    EXPECT_EQ(w.scrollBars(false, 3, 0), vh);
    w.scrollBars(false, 0, 7);
    EXPECT_EQ(w.scrollBars(false, 1, 0), 0);
    // An unknown operation answers 0 and has no other result to report.
    EXPECT_EQ(w.scrollBars(true, 9, 0), 0);
}

TEST(ScrollCanvasWidget, CanvasFollowsTheViewportWithoutAHost)
{
    ScrollCanvasWidget w(nullptr);
    w.resize(120, 90);
    w.show();
    w.updateCanvasSize();
    int vw = 0, vh = 0;
    w.getCanvasSize(vw, vh);
    EXPECT_EQ(w.getBitmap()->size(), QSize(vw, vh));
    // 32 bits per pixel without alpha, so the canvas image is opaque.
    EXPECT_EQ(w.getBitmap()->format(), QImage::Format_RGB32);
    w.grab(); // paints with no host
    PaintCanvas zero(nullptr);
    zero.resize(0, 0);
    zero.updateBitmapSize();
    // A canvas of no size still gets a 10 x 10 bitmap, so painting code always has a real image to
    // work on.
    EXPECT_EQ(zero.bitmap()->size(), QSize(10, 10));
}

TEST(DaysSince1900, DayNumbers)
{
    // Day 0 is 30 December 1899. From 1 January 1900 to 1 January 2000 there are 36500 days and 24
    // leap days, so 2 becomes 36526.
    EXPECT_EQ(daysSince1900(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(daysSince1900(QDate(2000, 1, 1)), 36526);
    EXPECT_EQ(daysSince1900(), daysSince1900(QDate::currentDate()));
}

TEST(MDIChildWinStatic, EditModeTable)
{
    using S = EditModeStep;
    // Modes 10, 11 and the two values outside the range, -1 and 13, create no handler, so the
    // previous one stays; of these only 10 also hides the panel. Modes 7 and 8 share tool mode 7
    // and differ in the page, 2 or 3.
    struct Row { int mode; bool handler; S::Tool tool; int toolMode, page; S::Panel panel; S::Scroll scroll; bool tips; } rows[] = {
        {0, true, S::ToolHidden, 0, 0, S::PanelStaleShown, S::ScrollNone, false},
        {1, true, S::ToolUnchanged, 0, 0, S::PanelUnchanged, S::ScrollNone, true},
        {2, true, S::ToolShown, 2, 1, S::PanelHidden, S::ScrollNone, false},
        {3, true, S::ToolShown, 3, 1, S::PanelHidden, S::ScrollOverlap, false},
        {4, true, S::ToolShown, 4, 1, S::PanelHidden, S::ScrollOverlap, false},
        {5, true, S::ToolShown, 5, 1, S::PanelHidden, S::ScrollImage, false},
        {6, true, S::ToolShown, 6, 1, S::PanelHidden, S::ScrollOverlap, false},
        {7, true, S::ToolShown, 7, 2, S::PanelHidden, S::ScrollNone, false},
        {8, true, S::ToolShown, 7, 3, S::PanelHidden, S::ScrollNone, false},
        {9, true, S::ToolShown, 9, 5, S::PanelHidden, S::ScrollNone, false},
        {10, false, S::ToolUnchanged, 0, 0, S::PanelHidden, S::ScrollNone, false},
        {11, false, S::ToolUnchanged, 0, 0, S::PanelUnchanged, S::ScrollNone, false},
        {12, true, S::ToolShown, 12, 1, S::PanelHidden, S::ScrollOverlap, false},
        {-1, false, S::ToolUnchanged, 0, 0, S::PanelUnchanged, S::ScrollNone, false},
        {13, false, S::ToolUnchanged, 0, 0, S::PanelUnchanged, S::ScrollNone, false},
    };
    for (const Row& r : rows) {
        // The step is a plain value worked out from the mode number alone, so the whole table can
        // be checked without a window.
        const S s = MDIChildWin::editModeStep(r.mode);
        EXPECT_EQ(s.newHandler, r.handler) << r.mode;
        EXPECT_EQ(s.tool, r.tool) << r.mode;
        EXPECT_EQ(s.toolMode, r.toolMode) << r.mode;
        EXPECT_EQ(s.toolPage, r.page) << r.mode;
        EXPECT_EQ(s.panel, r.panel) << r.mode;
        EXPECT_EQ(s.scroll, r.scroll) << r.mode;
        EXPECT_EQ(s.tooltipsAndMenu, r.tips) << r.mode;
    }
    // These flags each belong to particular modes and are sampled here instead of filling further
    // columns of the table.
    EXPECT_TRUE(MDIChildWin::editModeStep(5).exposureNoBandBox);
    EXPECT_TRUE(MDIChildWin::editModeStep(4).tileKeys);
    EXPECT_TRUE(MDIChildWin::editModeStep(7).toolB);
    EXPECT_FALSE(MDIChildWin::editModeStep(7).toolA);
}

TEST(MDIChildWinStatic, ZoomTextAndTitles)
{
    // Level 0 is full size. A positive level z means 1:(z+1) and a negative one (1-z):1, so 11
    // reads 1:12 and -6 reads 7:1.
    EXPECT_EQ(MDIChildWin::zoomText(0), "1:1");
    EXPECT_EQ(MDIChildWin::zoomText(11), "1:12");
    EXPECT_EQ(MDIChildWin::zoomText(-1), "2:1");
    EXPECT_EQ(MDIChildWin::zoomText(-6), "7:1");
    // The arguments below are 4 images, a size of 3000 x 1000, scale 0.5 and zoom level 1. The
    // preview at status 5 divides by the scale, which gives 6000 x 2000; the result at status 12
    // states its size as it is. A multi-row title has no size and names the zoom only in display
    // 2.
    struct Row { int status; bool multi; int display; QString title; } rows[] = {
        {0, false, 0, "P"},
        {1, false, 0, "P - 4 Einzelbilder <1:2>"},
        {1, true, 0, "P - 4 Einzelbilder"},
        {5, false, 0, "P [6000x2000 Pixel] (Vorschau) <1:2>"},
        {5, true, 2, "P <1:2>"},
        {5, true, 1, "P"},
        {12, false, 0, "P [3000x1000 Pixel] <1:2>"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MDIChildWin::titleText(L"P", r.status, r.multi, r.display, 4, {3000, 1000}, 0.5, 1), r.title)
            << r.status;
    // A failed import leaves status 1 without images: the title counts none.
    for (bool multi : {false, true})
        EXPECT_EQ(MDIChildWin::titleText(L"P", 1, multi, 0, 0, {0, 0}, 0.5, 1), "P") << multi;
}

TEST(MDIChildWinStatic, RepaintRule)
{
    // An edge counts once right or bottom exceeds 1: {0, 0, 2, 0} repaints, {0, 0, 1, 1} does not.
    // The last row shows that left and top alone cause no repaint.
    struct Row { orx::_trect r; bool repaint; } rows[] = {
        {{0, 0, 0, 0}, false}, {{0, 0, 1, 1}, false}, {{0, 0, 2, 0}, true}, {{0, 0, 0, 2}, true}, {{5, 5, 1, 1}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MDIChildWin::needsRepaint(r.r), r.repaint) << r.r.right << "," << r.r.bottom;
}

TEST(MDIChildWinStatic, DropPathsSortedAndLeftToTheDocument)
{
    orx::test::TempDir dir;
    const auto imgs = writeScene(dir, 2);
    // Not an image to the toolkit's readers; only the document may say so.
    const std::string other = (dir.path() / "scan.psd").string();
    orx::test::writeFile(other, "8BPS");
    // Given out of order and with one web address in between. That address has no local path and
    // must vanish from the list, while the .psd stays although nothing here could decode it.
    QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(imgs[1])), QUrl::fromLocalFile(QString::fromStdString(other)),
                     QUrl("https://example.invalid/x.jpg"), QUrl::fromLocalFile(QString::fromStdString(imgs[0]))};
    std::vector<std::string> expected{imgs[0], imgs[1], other};
    // All files share one folder, so sorting by path sorts by file name: a.jpg, b.jpg, scan.psd.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MDIChildWin::dropPaths(urls), expected);
}

// A handler that returns a fixed dirty rectangle and counts its calls.
struct RectHandler : orx::BaseMouseHandler {
    using BaseMouseHandler::BaseMouseHandler;
    // Starts as an empty rectangle, which by the repaint rule asks for no repaint until a test
    // sets another one.
    orx::_trect rect{};
    int downs = 0, ups = 0;
    // Overwrites the caller's rectangle each time, so the window sees exactly what the test put
    // into rect, with nothing left over from an earlier event.
    int ButtonDown(int, int, orx::_trect* d, int, int) override { ++downs; *d = rect; return 0; }
    int MouseMove(int, int, orx::_trect* d, int) override { *d = rect; return 0; }
    int ButtonUp(int, int, orx::_trect* d, int, int) override { ++ups; *d = rect; return 0; }
    // This and the overrides below leave the rectangle alone and count nothing; they are here to
    // complete the handler's interface.
    int ButtonDblClick(int, int, orx::_trect*) override { return 0; }
    int Deactivate(orx::_trect*) override { return 0; }
    int Wheel(int, int, orx::_trect*, int, int) override { return 0; }
    int MouseEnter(orx::_trect*) override { return 0; }
    int MouseLeave(orx::_trect*) override { return 0; }
};

// Holds one empty single-row project window in an area of 900 x 600. A fresh fixture is built for
// each test, so images, modes and scroll positions never pass from one test to the next.
class ProjectWindowTest : public ::testing::Test {
protected:
    // Formats, host and hooks come before the window, because its constructor already creates the
    // document and a first mouse handler. Activating comes last, after the window has been added
    // and shown.
    void SetUp() override
    {
        // The project window's document reads through the format modules
        // of the build and keeps its full-size copies in the test folder.
        ASSERT_TRUE(orx::test::bindFormats());
        orx::test::installHost(dir.path().string() + "/", 4242, nullptr);
        config.MPSR = 0; // working copies at full size
        connectShellHooks();
        connectProjectWindowHooks(&area);
        area.resize(900, 600);
        area.show();
        win = new MDIChildWin(nullptr, L"Testprojekt", 0);
        area.addSubWindow(win);
        win->show();
        area.setActiveSubWindow(win);
        QApplication::processEvents();
    }
    // Puts back the factory and the responder, whose lambdas refer to locals of the finished test.
    // The main window hooks are not covered here: a test that sets one resets it itself.
    void TearDown() override
    {
        MDIChildWin::handlerFactory() = saved;
        ShellMessageBox::setResponder(nullptr);
    }
    // Initialised while the fixture is constructed, before any test body can replace the factory,
    // so it holds the one to return to.
    MDIChildWin::HandlerFactory saved = MDIChildWin::handlerFactory();
    MyMDIArea area;
    MDIChildWin* win = nullptr;
    orx::test::TempDir dir;
};

TEST_F(ProjectWindowTest, ActiveWindowAndEmptyArea)
{
    EXPECT_EQ(area.activeSubWindow(), win);
    // The free function goes through the hooks and must arrive at the same window as the area's
    // own query.
    EXPECT_EQ(activeProjectWindow(), win);
    MyMDIArea empty;
    // An area without windows answers null, even though another area has an active one.
    EXPECT_EQ(empty.activeSubWindow(), nullptr);
}

TEST_F(ProjectWindowTest, HandlerRectangleDecidesTheRepaint)
{
    RectHandler* handler = nullptr;
    // Replaces the mode's own handler with the fake and keeps a pointer to it. The window asks the
    // factory only when it changes to a mode that needs a new handler, hence the EditMode call
    // that follows.
    MDIChildWin::handlerFactory() = [&handler](int, MDIChildWin* w, ProjectDocument* d, orx::DisplayProps* p,
                                               orx::PreviewRenderer* r) {
        handler = new RectHandler(w, d, p, r);
        return handler;
    };
    win->EditMode(0);
    ASSERT_NE(handler, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    handler->rect = {0, 0, 1, 1};
    win->canvasMousePressEvent(&press);
    // The press reached the handler, but a rectangle ending at 1, 1 counts as nothing changed.
    // With a right edge of 2 the same press repaints once.
    EXPECT_EQ(win->repaintCount(), 0);
    handler->rect = {0, 0, 2, 0};
    win->canvasMousePressEvent(&press);
    EXPECT_EQ(win->repaintCount(), 1);
    EXPECT_EQ(handler->downs, 2);

    // The canvas function is called directly, so it is the window itself that has to look at its
    // visibility.
    win->hide();
    win->canvasMousePressEvent(&press);
    EXPECT_EQ(handler->downs, 2); // a hidden window passes no press on
}

TEST_F(ProjectWindowTest, DropLetsTheDocumentRefuseNonImagesAndLoadsSorted)
{
    std::vector<QString> shown;
    // Collects every box the window would open, so that the test can show there was none.
    ShellMessageBox::setResponder([&shown](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
        shown.push_back(text);
        return 1024;
    });
    orx::test::HostRecorder rec;
    // Installs the host again, this time with a recorder that catches the document's error
    // messages.
    orx::test::installHost(dir.path().string() + "/", 4242, &rec);
    const auto imgs = writeScene(dir);
    const std::string text = (dir.path() / "liste.txt").string();
    orx::test::writeFile(text, "x");
    // The order is c, text file, a, b, so both the sorting and the refusal in the middle of the
    // list are tested.
    QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(imgs[2])), QUrl::fromLocalFile(QString::fromStdString(text)),
                     QUrl::fromLocalFile(QString::fromStdString(imgs[0])), QUrl::fromLocalFile(QString::fromStdString(imgs[1]))};
    win->DropFiles(&urls);
    // One message, the document's, naming the file it could not read.
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_NE(rec.errors[0].find(L"Unbekanntes Bildformat"), std::wstring::npos);
    EXPECT_NE(rec.errors[0].find(L"liste.txt"), std::wstring::npos);
    auto* doc = dynamic_cast<PanoramaDocument*>(win->document());
    ASSERT_NE(doc, nullptr);
    // One unreadable file does not stop the rest: three of the four paths become images.
    ASSERT_EQ(doc->imageCount(), 3);
    EXPECT_EQ(doc->imagePath(0), imgs[0]);
    EXPECT_EQ(doc->imagePath(2), imgs[2]);
    EXPECT_EQ(win->editMode(), 1);
    EXPECT_EQ(win->windowTitle(), "Testprojekt - 3 Einzelbilder <1:1>");
    // Image selection: the frames 16 pixels apart inside a 4-pixel margin.
    const orx::tpoint extent = doc->imgSelectExtent(0);
    // 4 + 3000 + 32 + 4 = 3040 wide and 4 + 800 + 4 = 808 high; two gaps lie between three frames.
    EXPECT_EQ(extent.x, 4 + 3 * 1000 + 2 * 16 + 4);
    EXPECT_EQ(extent.y, 4 + 800 + 4);
    // With both bars at 0 a pixel of the grabbed viewport is the same pixel of the content, so (2,
    // 2) falls into the margin and (10, 10) six pixels into the first frame.
    win->displayProps()->setHorzBarPosition(0);
    win->displayProps()->setVertBarPosition(0);
    const QImage shot = win->canvas()->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFFu, orx::EditorColors::editor_background & 0xFFFFFFu);
    EXPECT_GT(qBlue(shot.pixel(10, 10)), 150); // sky of the first frame
}

TEST_F(ProjectWindowTest, StripAspectAndZoomKeepsTheCentre)
{
    auto imgs = writeScene(dir);
    ASSERT_TRUE(win->loadImages(imgs));
    win->EditMode(0);
    orx::DisplayProps* props = win->displayProps();
    ASSERT_NE(props, nullptr);
    const orx::tpoint size = win->document()->SizeUpdate();
    // Without a megapixel limit the working copies keep the frames' size.
    EXPECT_EQ(size.y, 800);
    // The frames stand side by side at full width. Their shared 300 pixels are not taken off,
    // since nothing has been aligned yet.
    EXPECT_EQ(size.x, 3 * 1000);
    props->UpdateScrollBars();
    const orx::tpoint vp = win->viewportSize();
    ASSERT_GT(vp.x, 0);
    ASSERT_TRUE(win->ZoomIn()); // 2:1 so there is room to scroll
    props->setHorzBarPosition(1000);
    // The image column under the middle of the viewport. Each zoom step must leave it there, give
    // or take one column of rounding.
    const int cx = props->win2imgX(vp.x / 2);
    ASSERT_TRUE(win->ZoomIn());
    EXPECT_NEAR(props->win2imgX(vp.x / 2), cx, 1);
    EXPECT_EQ(win->windowTitle(), "Testprojekt - 3 Einzelbilder <3:1>");
    ASSERT_TRUE(win->ZoomOut());
    EXPECT_NEAR(props->win2imgX(vp.x / 2), cx, 1);
    EXPECT_EQ(win->windowTitle(), "Testprojekt - 3 Einzelbilder <2:1>");

    // The canvas shows the strip at 1:2: sky at the top, ground at the bottom.
    win->ZoomTo(1);
    props->setHorzBarPosition(0);
    props->setVertBarPosition(0);
    QImage shot = win->canvas()->viewport()->grab().toImage();
    // At 1:2 canvas pixel (20, 10) is strip (40, 20), well inside the sky.
    EXPECT_GT(qBlue(shot.pixel(20, 10)), 150);
    // Row 390 stands for strip row 780, near the bottom. A lower viewport has no such row, so the
    // last but one is used, and the next check makes sure it still lies in the ground.
    const int ground = std::min(390, shot.height() - 2);
    ASSERT_GT(2 * ground, 520); // scene rows from 500 down are ground
    EXPECT_LT(qBlue(shot.pixel(20, ground)), 100);
    EXPECT_GT(qGreen(shot.pixel(20, ground)), qRed(shot.pixel(20, ground)));
    // Optional pictures for looking at by eye, written only when the variable names a folder. They
    // come last because they change the zoom that the checks above rely on.
    if (const char* out = std::getenv("ORX_WALK_DIR")) {
        area.grab().save(QString(out) + "/zoom0.png");
        win->ZoomIn();
        area.grab().save(QString(out) + "/zoom-1.png");
        win->ZoomTo(2);
        area.grab().save(QString(out) + "/zoom2.png");
    }
}

TEST_F(ProjectWindowTest, ScrollingToAnImageOrOverlapPutsItsFrameATenthIn)
{
    auto imgs = writeScene(dir);
    ASSERT_TRUE(win->loadImages(imgs));
    win->EditMode(0);
    orx::DisplayProps* props = win->displayProps();
    props->UpdateScrollBars();
    ASSERT_TRUE(win->ZoomIn()); // 2:1: every frame's edge can be scrolled to
    const int vx = win->viewportSize().x;
    ASSERT_GT(vx, 100);
    // If frames shared a left edge, the cases could not tell a scroll to one from a scroll to
    // another.
    ASSERT_GT(win->document()->imageX(2), win->document()->imageX(1));
    ASSERT_GT(win->document()->imageX(1), 0);
    struct Case {
        bool overlap;
        int index, frame; // -1: the position is left as it was
    };
    // Overlap n lies between images n and n + 1 and scrolls to the frame of the second: overlap 1
    // goes to image 2. With three images, index 3, index -1 and overlap 2 do not exist and must
    // move nothing.
    const Case cases[] = {{false, 1, 1}, {false, 2, 2}, {false, 0, 0}, {false, 3, -1}, {false, -1, -1},
                          {true, 0, 1},  {true, 1, 2},  {true, 2, -1}};
    for (const Case& c : cases) {
        // Starts from a position that no valid target shares, so a call that did nothing is
        // noticed.
        props->setHorzBarPosition(777);
        props->setVertBarPosition(50);
        // Read back because the bar may clamp the 50.
        const int v = props->getVertBarPosition();
        c.overlap ? win->ScrollToOverlap(c.index) : win->ScrollToImage(c.index);
        const std::string what = (c.overlap ? "overlap " : "image ") + std::to_string(c.index);
        if (c.frame < 0) {
            EXPECT_EQ(props->getHorzBarPosition(), 777) << what;
            EXPECT_EQ(props->getVertBarPosition(), v) << what;
            continue;
        }
        // The frame's left edge should stand a tenth of the viewport in from the left. The first
        // frame cannot, as the bar has no position below 0.
        const int edge = win->document()->imageX(c.frame);
        if (edge == 0)
            EXPECT_EQ(props->getHorzBarPosition(), 0) << what; // clamped at the strip's start
        else
            EXPECT_NEAR(props->win2imgX(vx / 10), edge, 1) << what;
        // Only an overlap also scrolls to the top; going to an image keeps the height the user was
        // at.
        EXPECT_EQ(props->getVertBarPosition(), c.overlap ? 0 : v) << what;
    }
}

TEST_F(ProjectWindowTest, ARestoredWindowStaysInsideTheArea)
{
    // Small areas and windows opened far down and right: restoring from the
    // first maximised state never leaves part of the window outside.
    for (QSize room : {QSize(900, 600), QSize(500, 320), QSize(300, 200)}) {
        area.resize(room);
        auto* w = new MDIChildWin(nullptr, L"Neu", 0);
        area.addSubWindow(w);
        w->show();
        QApplication::processEvents();
        // Windows open maximised, so this is the first restore, the moment at which a window gets
        // its own size and place.
        w->showNormal();
        QApplication::processEvents();
        // Measured again for each room, since the viewport has just changed with the area.
        const QRect inside = area.viewport()->rect();
        EXPECT_TRUE(inside.contains(w->geometry())) << room.width() << "x" << room.height() << ": "
                                                    << w->geometry().x() << "," << w->geometry().y() << " "
                                                    << w->width() << "x" << w->height();
        w->close();
        QApplication::processEvents();
    }
}

TEST_F(ProjectWindowTest, ViewModeDragScrollsTheCanvas)
{
    auto imgs = writeScene(dir);
    ASSERT_TRUE(win->loadImages(imgs));
    win->EditMode(0);
    // At 2:1 the strip is far wider than the viewport, so position 500 is within range.
    win->ZoomTo(-1);
    orx::DisplayProps* props = win->displayProps();
    props->setHorzBarPosition(500);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 50), QPointF(100, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 50), QPointF(150, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    win->canvasMousePressEvent(&press);
    win->canvasMouseMoveEvent(&move);
    // Dragging 50 pixels to the right pulls the picture along, so the position falls by the same
    // 50: 500 becomes 450.
    EXPECT_EQ(props->getHorzBarPosition(), 450);
}

TEST_F(ProjectWindowTest, EachEditModeGetsItsHandler)
{
    // The very class: a mode given a neighbour's handler (a subclass or a
    // sibling) does not pass.
    auto is = [this](auto* type) {
        // The argument only carries a type. typeid of the dereferenced pointer gives the handler's
        // real class, and the null check must come first because typeid throws on a null pointer.
        const orx::BaseMouseHandler* h = win->mouseHandler();
        return h && typeid(*h) == typeid(std::remove_pointer_t<decltype(type)>);
    };
    EXPECT_TRUE(is(static_cast<orx::ImgSelectMouseHandler*>(nullptr))); // a new window starts in mode 1
    // The order matters. Modes 10 and 11 create no handler, so each follows a mode whose handler
    // must still be there: 3 is set a second time before 10, and 1 comes before 11.
    struct Row {
        int mode;
        // A function rather than a stored result, because the handler may be looked at only after
        // its mode has been set.
        std::function<bool()> check;
    } rows[] = {
        {0, [&] { return is(static_cast<orx::ScrollMouseHandler*>(nullptr)); }},
        {2, [&] { return is(static_cast<orx::HorizonMouseHandler*>(nullptr)); }},
        {3, [&] { return is(static_cast<orx::AlignMouseHandler*>(nullptr)); }},
        {4, [&] { return is(static_cast<orx::DetailsMouseHandler*>(nullptr)); }},
        {5, [&] { return is(static_cast<orx::BrightMouseHandler*>(nullptr)); }},
        {6, [&] { return is(static_cast<orx::BlendMouseHandler*>(nullptr)); }},
        {7, [&] { return is(static_cast<orx::CropMouseHandler*>(nullptr)); }},
        {8, [&] { return is(static_cast<orx::CropMouseHandler*>(nullptr)); }},
        {9, [&] { return is(static_cast<orx::HotspotsMouseHandler*>(nullptr)); }},
        {12, [&] { return is(static_cast<orx::GraphicsMouseHandler*>(nullptr)); }},
        {3, [&] { return is(static_cast<orx::AlignMouseHandler*>(nullptr)); }},
        {10, [&] { return is(static_cast<orx::AlignMouseHandler*>(nullptr)); }}, // kept
        {1, [&] { return is(static_cast<orx::ImgSelectMouseHandler*>(nullptr)); }},
        {11, [&] { return is(static_cast<orx::ImgSelectMouseHandler*>(nullptr)); }}, // kept
    };
    for (const Row& r : rows) {
        win->EditMode(r.mode);
        EXPECT_TRUE(r.check()) << r.mode;
    }

    // A multi-row window has no strip to put a horizon or overlaps on: its
    // view handler stays and takes the mode as its sub-mode.
    auto* multi = new MDIChildWin(nullptr, L"Mehrreihig", 2);
    area.addSubWindow(multi);
    multi->show();
    auto* view = dynamic_cast<Mouse3DHandler*>(multi->mouseHandler());
    ASSERT_NE(view, nullptr);
    // Each sub-mode flag belongs to one mode, so entering a mode must also clear the flag of the
    // one before. Mode 2 sets none of the three.
    for (int mode : {2, 3, 7, 12}) {
        multi->EditMode(mode);
        EXPECT_EQ(multi->mouseHandler(), view) << mode;
        EXPECT_EQ(view->alignMode, mode == 3) << mode;
        EXPECT_EQ(view->cropMode, mode == 7) << mode;
        EXPECT_EQ(view->graphicsMode, mode == 12) << mode;
    }
    multi->close();
    QApplication::processEvents();
}

TEST_F(ProjectWindowTest, SelectionViewClicksAndDragsReorderTheImages)
{
    auto imgs = writeScene(dir);
    ASSERT_TRUE(win->loadImages(imgs));
    win->EditMode(1);
    orx::DisplayProps* props = win->displayProps();
    props->setHorzBarPosition(0);
    props->setVertBarPosition(0);
    orx::PanoramaBase* doc = win->document()->panorama();
    // Frames 1000 pixels wide: window x 4..1004, 1020..2020, 2036..3036.
    auto event = [](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
        // Row 50 crosses all three frames, so only x decides what is hit.
        return QMouseEvent(type, QPointF(x, 50), QPointF(x, 50), button, held, Qt::NoModifier);
    };
    QMouseEvent press = event(QEvent::MouseButtonPress, 50, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent release = event(QEvent::MouseButtonRelease, 50, Qt::LeftButton, Qt::NoButton);
    // Only an increase is checked, as press and release may each repaint.
    const int before = win->repaintCount();
    win->canvasMousePressEvent(&press);
    win->canvasMouseReleaseEvent(&release);
    EXPECT_TRUE(doc->image(0)->selected);
    EXPECT_FALSE(doc->image(1)->selected);
    EXPECT_EQ(doc->currentIndex(), 0);
    EXPECT_GT(win->repaintCount(), before);

    // Drag the first frame onto the right half of the second one.
    win->canvasMousePressEvent(&press);
    // The first move, 70 pixels from the press, starts the drag; the second carries it over the
    // target. No release comes between, so the frame pressed at 50 is the one being moved.
    QMouseEvent start = event(QEvent::MouseMove, 120, Qt::NoButton, Qt::LeftButton);
    QMouseEvent over = event(QEvent::MouseMove, 1700, Qt::NoButton, Qt::LeftButton);
    QMouseEvent drop = event(QEvent::MouseButtonRelease, 1700, Qt::LeftButton, Qt::NoButton);
    win->canvasMouseMoveEvent(&start);
    win->canvasMouseMoveEvent(&over);
    // 1700 is past the second frame's middle at 1520, so the gap behind it is chosen. Gaps count
    // with the dragged frame still in place: 2 means before the third image.
    EXPECT_EQ(props->dropIndex, 2);
    win->canvasMouseReleaseEvent(&drop);
    // Once the first frame has been taken out, gap 2 becomes place 1, which gives b, a, c.
    EXPECT_EQ(win->document()->imagePath(0), imgs[1]);
    EXPECT_EQ(win->document()->imagePath(1), imgs[0]);
    EXPECT_EQ(win->document()->imagePath(2), imgs[2]);
    // Selection and current index follow the moved image to its new place instead of staying at
    // place 0.
    EXPECT_TRUE(doc->image(1)->selected);
    EXPECT_EQ(doc->currentIndex(), 1);
    // -1 means that no drop mark is to be drawn any more.
    EXPECT_EQ(props->dropIndex, -1);
}

TEST_F(ProjectWindowTest, ClosingAModifiedProjectAsksYesNoCancel)
{
    struct Row {
        int answer;
        bool saved;     // what the main window's save answers
        bool closes;
    } rows[] = {
        {QMessageBox::Cancel, true, false},
        {QMessageBox::Yes, false, false}, // not saved: the window stays
        {QMessageBox::Yes, true, true},
        {QMessageBox::No, false, true},
    };
    for (const Row& r : rows) {
        auto* w = new MDIChildWin(nullptr, L"Urlaub", 0);
        area.addSubWindow(w);
        w->show();
        // Turns null by itself when the window is deleted, which is how the test sees whether the
        // close went through.
        QPointer<MDIChildWin> alive(w);
        // An unchanged project would close without a question.
        w->document()->panorama()->setModified(true);
        int asked = 0, saves = 0;
        ShellMessageBox::setResponder([&](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                          const QString& title) {
            ++asked;
            EXPECT_EQ(kind, ShellMessageBox::QuestionCancel);
            EXPECT_EQ(text, QStringLiteral("Änderungen am Projekt Urlaub speichern ?"));
            EXPECT_EQ(title, QStringLiteral("Warnung"));
            return r.answer;
        });
        MDIChildWin::mainWindowHooks().saveProject = [&](MDIChildWin* which) {
            EXPECT_EQ(which, w);
            ++saves;
            return r.saved;
        };
        w->close();
        // processEvents alone does not carry out deleteLater outside an event loop, so the pending
        // deletions are sent by name.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_EQ(asked, 1) << r.answer;
        // Cancel and No must not call the main window's save; Yes calls it exactly once, whatever
        // it answers.
        EXPECT_EQ(saves, r.answer == QMessageBox::Yes ? 1 : 0) << r.answer;
        EXPECT_EQ(alive.isNull(), r.closes) << r.answer << " " << r.saved;
        if (alive) {
            // Cleared so that the second close asks nothing and the window does not stay open for
            // the next row.
            w->document()->panorama()->setModified(false);
            w->close();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }
    // The last lambda refers to variables of the finished loop and must not be called again.
    MDIChildWin::mainWindowHooks().saveProject = nullptr;
}

TEST_F(ProjectWindowTest, KindTwoGivesAMultiRowDocument)
{
    auto* multi = new MDIChildWin(nullptr, L"Mehrreihig", 2);
    area.addSubWindow(multi);
    multi->show();
    // The third constructor argument decides the kind of document: 2 gives the multi-row class,
    // the fixture's 0 does not.
    auto* doc = dynamic_cast<orx::PanoramaMultiRow*>(multi->document()->panorama());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getPanoMode(), 3);
    EXPECT_EQ(doc->name(), L"Mehrreihig");
    // The task box picks single-row tasks only; a multi-row document stays one.
    multi->document()->setPanoMode(1);
    EXPECT_EQ(doc->getPanoMode(), 3);
    EXPECT_EQ(dynamic_cast<orx::PanoramaMultiRow*>(win->document()->panorama()), nullptr);
    EXPECT_EQ(win->document()->panoMode(), 0);
    multi->close();
    QApplication::processEvents();
}

TEST_F(ProjectWindowTest, EmptyDocumentZoomsSafely)
{
    win->ZoomFullHeight();
    win->ZoomFullView();
    // Without images there is no size to fit, so the level falls back to 0, that is 1:1.
    EXPECT_EQ(win->displayProps()->zoom, 0);
    // Index -1, an overlap between images that do not exist and an empty list must all return
    // without touching the document.
    win->ScrollToImage(-1);
    win->ScrollToOverlap(0);
    QList<QUrl> none;
    win->DropFiles(&none);
    EXPECT_EQ(win->document()->imageCount(), 0);
}

} // namespace

namespace {

TEST(MDIChildWinStatic, TempSpaceText)
{
    // Folder, megabytes needed and megabytes free, in this order. The text takes the folder as
    // given, with its closing slash.
    const QString text = MDIChildWin::tempSpaceText(QStringLiteral("/var/tmp/pano_temp/"), 120, 7);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Auf Laufwerk /var/tmp/pano_temp/: ist möglicherweise")));
    EXPECT_TRUE(text.contains(QStringLiteral("Es werden ungefähr 120 MB benötigt, 7 MB stehen zur Verfügung.\n")));
}

TEST_F(ProjectWindowTest, FreeSpaceQuestionNamesTheFolderAndFollowsTheAnswer)
{
    // Enough room for an empty project: no question.
    config.TempRoot = dir.path().wstring() + L"/";
    config.TempSub = L"";
    int asked = 0;
    // Qt's value for Yes; the 65536 further down is No.
    int reply = 16384;
    QString text, title;
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& t, const QString& h) {
        ++asked;
        text = t;
        title = h;
        return reply;
    });
    // True means that the work may go on. With enough room this is decided without asking.
    EXPECT_TRUE(win->CheckTempDirSpace());
    EXPECT_EQ(asked, 0);
    // A folder that cannot be examined has no room: asked, Yes means another folder.
    config.TempRoot = dir.path().wstring() + L"/fehlt/";
    // Yes means choosing another folder, so the caller must not go on and gets false. No goes on
    // in spite of the warning and gives true.
    EXPECT_FALSE(win->CheckTempDirSpace());
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(title, QStringLiteral("Unzureichender Speicherplatz"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Auf Laufwerk ") + QString::fromStdWString(config.TempRoot) + ":"));
    reply = 65536;
    EXPECT_TRUE(win->CheckTempDirSpace());
    EXPECT_EQ(asked, 2);
    // The setting is global and names a folder that is deleted along with this fixture.
    config.TempRoot.clear();
}

TEST_F(ProjectWindowTest, FreeSpaceQuestionStatesTheDocumentsNeed)
{
    // Three 8-bit working images of 640 x 480: the document's estimate,
    // blender included, is what the question states.
    orx::PanoramaBase* doc = win->document()->panorama();
    // Images made in memory are enough, since the estimate rests on their size and depth. The
    // names only need to differ.
    for (int i = 0; i < 3; ++i) {
        auto* img = new orx::PanoImage(640, 480, orx::PT_BGRA8);
        img->fileName = std::string(1, char('A' + i));
        ASSERT_NE(doc->addImage(img, false, -1, false, false), nullptr);
    }
    config.TempRoot = dir.path().wstring() + L"/fehlt/";
    int needMB = 0, freeMB = -1, drive = 0;
    // Asks the document directly first; the window's question must then name the same number of
    // megabytes.
    EXPECT_FALSE(doc->checkTempDirSpace(&needMB, &freeMB, &drive));
    // 640 x 480 x 4 bytes are 1.17 MB, three of them 3.5 MB, and 3.6 times that is 12.6, cut to
    // 12. The blender's share comes on top, so only a lower bound is checked.
    ASSERT_GE(needMB, 12); // 3.6 x the 3.5 MB of images, before the blender
    QString text;
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& t, const QString&) {
        text = t;
        return 65536;
    });
    EXPECT_TRUE(win->CheckTempDirSpace());
    EXPECT_TRUE(text.contains(QStringLiteral("Es werden ungefähr %1 MB benötigt, 0 MB stehen zur Verfügung.")
                                  .arg(needMB)));
    config.TempRoot.clear();
}

} // namespace

namespace {

// A multi-row window with a ring of placed images: the tabs switch the
// display mode, and the view direction goes from the 3D to the 2D view and
// back.
TEST_F(ProjectWindowTest, ViewTabsSwitchTheDisplayModeAndKeepTheDirection)
{
    orx::PanoramaMultiRow* doc = nullptr;
    auto* multi = orx::test::ringWindow(area, 8, 60.0, &doc);
    ASSERT_NE(doc, nullptr);
    doc->setStatus(5);
    multi->setDisplayType(2);
    EXPECT_EQ(multi->tabWidget()->height(), 39);
    QTabWidget* tabs = multi->tabWidget();
    auto* r3 = dynamic_cast<orx::Renderer3D*>(multi->renderer());
    ASSERT_NE(r3, nullptr);
    ASSERT_TRUE(multi->is3DRenderer());
    // Page 0 first, so that the following move to page 1 is a real change and reaches the
    // document.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(doc->getDisplayMode(), 0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(doc->getDisplayMode(), 1);
    // Sets the direction in the 3D view only. The 2D view can know it just by taking it over when
    // the tab changes.
    r3->getCamera()->setCamera(135, 10, 0, 60);
    multi->RepaintPano();
    tabs->setCurrentIndex(2);
    EXPECT_EQ(doc->getDisplayMode(), 2);
    multi->RepaintPano();
    double yaw = 0, lat = 0, hf = 0, vf = 0;
    // In the 2D display getView reports the direction of the flat view, so this shows that the
    // hand-over worked in one direction.
    ASSERT_TRUE(r3->getView(&yaw, &lat, &hf, &vf, multi->displayProps()));
    EXPECT_NEAR(yaw, 135.0, 1.0);
    EXPECT_NEAR(lat, 10.0, 1.0);
    tabs->setCurrentIndex(1);
    // Going back, the camera itself is read. One degree of tolerance covers the rounding on both
    // ways.
    EXPECT_NEAR(r3->getCamera()->yaw, 135.0, 1.0);
    EXPECT_NEAR(r3->getCamera()->pitch, 10.0, 1.0);
    multi->close();
    QApplication::processEvents();
}

// The render releases the working images, so the single-images page of a
// rendered multi-row project is empty, and the result is a flat picture,
// not a view inside the sphere: the window turns to the 2D view of the
// result from either page, and leaves an unrendered project alone.
TEST_F(ProjectWindowTest, ARenderedMultiRowWindowTurnsToTheFlatResult)
{
    // The derived struct may name the base's member, and the pointer it yields works on any
    // PanoramaBase. This lets the test set a result without rendering one.
    struct ResultSlot : orx::PanoramaBase {
        static constexpr orx::PanoImage* orx::PanoramaBase::*member() { return &ResultSlot::result_; }
    };
    struct Row {
        int status;
        bool result;
        int startPage, page;
    } rows[] = {
        {12, true, 0, 2},  // rendered, on the single images
        {12, true, 1, 2},  // not the flat result under the 3D view's name
        {12, true, 2, 2},
        {12, false, 0, 0}, // no result to show
        {9, false, 0, 0},  // aligned only: the link graph is there
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.status << " " << r.startPage);
        orx::PanoramaMultiRow* doc = nullptr;
        auto* multi = orx::test::ringWindow(area, 4, 100.0, &doc);
        ASSERT_NE(doc, nullptr);
        doc->setStatus(5);
        multi->setDisplayType(2);
        QTabWidget* tabs = multi->tabWidget();
        ASSERT_EQ(tabs->count(), 3);
        // The form starts on page 1 without telling the document.
        tabs->setCurrentIndex((r.startPage + 1) % 3);
        tabs->setCurrentIndex(r.startPage);
        // The status is raised only after the tabs have moved, so those moves still happen in an
        // unrendered project.
        doc->setStatus(r.status);
        if (r.result)
            doc->*ResultSlot::member() = new orx::PanoImage(800, 100, orx::PT_BGRA8);
        multi->showRenderedResult();
        EXPECT_EQ(tabs->currentIndex(), r.page);
        // Tab and document must agree; turning the page without telling the document would leave
        // the old display in place.
        EXPECT_EQ(doc->getDisplayMode(), MDIChildWin::displayModeOfPage(tabs, r.page));
        multi->close();
        QApplication::processEvents();
    }
}

TEST_F(ProjectWindowTest, SwitchToMultiRowKeepsTheImagesAndInstallsTheViews)
{
    auto imgs = writeScene(dir);
    ASSERT_TRUE(win->loadImages(imgs));
    win->switchPanoToMultirow();
    // 3 is the multi-row mode. The document is of another class now, so it is fetched from the
    // window again rather than kept in a pointer.
    EXPECT_EQ(win->document()->panoMode(), 3);
    EXPECT_EQ(win->document()->imageCount(), 3);
    EXPECT_TRUE(win->is3DRenderer());
    // The strip's handler must go along with the strip: the 3D view needs one that turns the view.
    EXPECT_NE(dynamic_cast<Mouse3DHandler*>(win->mouseHandler()), nullptr);
    EXPECT_EQ(win->displayType(), 2);
    win->switchPanoToMultirow(); // already multi-row: nothing
    EXPECT_EQ(win->document()->imageCount(), 3);
}

} // namespace

namespace {

TEST_F(ProjectWindowTest, HorizonModeShowsItsPanelOnlyForAMultiRowDocument)
{
    std::vector<EditModeStep> steps;
    // A copy of all the hooks, so that everything can be put back in one assignment.
    MDIChildWin::MainWindowHooks savedHooks = MDIChildWin::mainWindowHooks();
    MDIChildWin::mainWindowHooks().editModeChanged = [&steps](MDIChildWin*, const EditModeStep& s) {
        steps.push_back(s);
    };
    win->EditMode(11);
    ASSERT_EQ(steps.size(), 1u);
    // Still reported to the main window, but as a step that leaves the tool window alone, just as
    // the static table has it for mode 11.
    EXPECT_EQ(steps[0].tool, EditModeStep::ToolUnchanged);

    auto* multi = new MDIChildWin(nullptr, L"Mehrreihig", 2);
    area.addSubWindow(multi);
    multi->show();
    multi->EditMode(11);
    ASSERT_EQ(steps.size(), 2u);
    // Same mode, other document: the window changes the table's step before reporting it, so the
    // table alone does not tell what the main window sees.
    EXPECT_EQ(steps[1].tool, EditModeStep::ToolShown);
    EXPECT_EQ(steps[1].toolMode, 11);
    // Done before the close, so that nothing it triggers can still reach the recorder.
    MDIChildWin::mainWindowHooks() = savedHooks;
    multi->close();
    QApplication::processEvents();
}

TEST_F(ProjectWindowTest, TileKeysPressTheToolWindowButtonsInTheDetailsModeOnly)
{
    std::vector<int> pressed;
    MDIChildWin::MainWindowHooks savedHooks = MDIChildWin::mainWindowHooks();
    MDIChildWin::mainWindowHooks().tileKey = [&pressed](MDIChildWin*, int k) { pressed.push_back(k); };
    // The key goes to the viewport, the widget that receives keys in use, and so takes the whole
    // way through the canvas to the window.
    auto press = [this](int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        return QApplication::sendEvent(win->canvas()->viewport(), &e) && e.isAccepted();
    };
    const struct {
        int key, tile;
    } table[] = {
        {Qt::Key_0, MDIChildWin::TileReset},     {Qt::Key_Left, MDIChildWin::TileLeft},
        {Qt::Key_Up, MDIChildWin::TileUp},       {Qt::Key_Right, MDIChildWin::TileRight},
        {Qt::Key_Down, MDIChildWin::TileDown},   {Qt::Key_PageUp, MDIChildWin::TileNext},
        {Qt::Key_PageDown, MDIChildWin::TilePrev},
    };
    // Sets the mode in the document only, with no new handler and no report: the key filter looks
    // at the document's mode.
    win->document()->setEditMode(3);
    press(Qt::Key_Left);
    EXPECT_TRUE(pressed.empty()); // alignment mode: the key is not a tile key

    win->document()->setEditMode(4);
    for (const auto& row : table) {
        // Emptied for each key, so that a size of 1 means this key pressed one button and only
        // one.
        pressed.clear();
        press(row.key);
        ASSERT_EQ(pressed.size(), 1u) << row.key;
        EXPECT_EQ(pressed[0], row.tile) << row.key;
    }
    pressed.clear();
    press(Qt::Key_A);
    EXPECT_TRUE(pressed.empty());
    // Of the digits only 0 is in the table; a key without a tile gives -1.
    EXPECT_EQ(MDIChildWin::tileKeyOf(Qt::Key_1), -1);
    MDIChildWin::mainWindowHooks() = savedHooks;
}

} // namespace

// A window that opened maximised takes its own size when it is first restored;
// minimising it (the window menu's "Alle minimieren") must leave it a title bar.
TEST_F(ProjectWindowTest, MinimisingAMaximisedWindowLeavesATitleBar)
{
    // If the window did not open maximised, the test would not cover the case it is meant for.
    ASSERT_TRUE(win->isMaximized());
    win->showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(win->isMinimized());
    // Only a title bar's height may remain. The limit is loose because the exact height depends on
    // the widget style.
    EXPECT_LT(win->height(), 60);
    win->showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(win->isMinimized());
    // Minimising in between does not use up the first restore: the window still gets its preferred
    // size.
    EXPECT_EQ(win->size(), win->sizeHint());
}

namespace {

// A new project window opens maximised (as the main window adds it), also
// beside a window that is maximised or restored: it covers the area and no
// part of it lies outside.
TEST_F(ProjectWindowTest, ANewWindowOpensMaximisedInsideTheArea)
{
    // The restored case comes second because the first window then stays restored.
    for (const bool firstRestored : {false, true}) {
        SCOPED_TRACE(firstRestored);
        if (firstRestored) {
            win->showNormal();
            QApplication::processEvents();
        }
        auto* second = new MDIChildWin(nullptr, L"Zwei", 2);
        area.addSubWindow(second);
        second->show();
        area.setActiveSubWindow(second);
        QApplication::processEvents();
        EXPECT_TRUE(second->isMaximized());
        // Equal to the viewport, not just inside it: a maximised window leaves no strip of the
        // area free.
        EXPECT_EQ(second->geometry(), area.viewport()->rect());
        // Its first restore still gives it its own size, inside the area.
        second->showNormal();
        QApplication::processEvents();
        EXPECT_EQ(second->size(), second->sizeHint());
        EXPECT_TRUE(area.viewport()->rect().contains(second->geometry()));
        // Closed within the loop, so that the next round again starts with the first window alone.
        second->close();
        QApplication::processEvents();
    }
}

// Under a real display the area's first show can drop the maximised flag of
// a new window without any restore (seen on X11 beside another project
// window): the window then hung half outside the area at its restored size.
// It is maximised anew, inside the area.
TEST_F(ProjectWindowTest, ANewWindowThatLostItsMaximisedFlagIsMaximisedAgain)
{
    for (const bool firstRestored : {false, true}) {
        SCOPED_TRACE(firstRestored);
        if (firstRestored) {
            win->showNormal();
            QApplication::processEvents();
        }
        auto* second = new MDIChildWin(nullptr, L"Zwei", 0);
        area.addSubWindow(second);
        second->show();
        // What the platform did: the flag goes, and the window sits at its
        // own size, partly outside.
        second->overrideWindowState(second->windowState() & ~Qt::WindowMaximized);
        second->setGeometry(QRect(QPoint(500, 300), second->sizeHint()));
        // Activation and event delivery come after the disturbance, and by their end the window
        // must have put itself right.
        area.setActiveSubWindow(second);
        QApplication::processEvents();
        EXPECT_TRUE(second->isMaximized());
        EXPECT_EQ(second->geometry(), area.viewport()->rect());
        second->close();
        QApplication::processEvents();
    }
}

// Restored later, from wherever the area had put it, a window comes back
// whole inside the area.
TEST_F(ProjectWindowTest, ALaterRestoreKeepsTheWindowInsideTheArea)
{
    // Uses up the first restore, which sets size and place by its own rule; the later restore is
    // the one under test.
    win->showNormal();
    QApplication::processEvents();
    // At (700, 400) in an area of 900 x 600 only 200 x 200 pixels are left, so the window sticks
    // out. Maximising next keeps this place as the one to return to.
    win->setGeometry(QRect(QPoint(700, 400), win->size()));
    win->showMaximized();
    QApplication::processEvents();
    win->showNormal();
    QApplication::processEvents();
    // Coming back inside may move the window but not shrink it: it keeps the preferred size it had
    // before.
    EXPECT_EQ(win->size(), win->sizeHint());
    EXPECT_TRUE(area.viewport()->rect().contains(win->geometry()))
        << win->geometry().x() << "," << win->geometry().y() << " " << win->width() << "x" << win->height();
}

} // namespace
