/*
 * Sends refresh and scroll events to the main window and checks what its overview thumbnail and
 * the pop-up overview then show. The window tests need a project with images first: a refresh
 * fills the thumbnail, and a scroll event places the view rectangle on it. The thumbnail is read
 * back through its image, its area and its rectangle. The pop-up is reached through the global
 * `PopupOverview` and has a thumbnail of its own. The size table needs no window at all.
 */
#include "app/dialogs/popup_overview_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/shell_hooks.h"
#include "app/window/pano_preview_thumb.h"
#include "core/preview/display_props.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class Overview : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        config.MPSR = 0;
        connectShellHooks(); // the scroll protocol, as the program's start-up connects it
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // `window` is used right after the base set-up, so that call has to come first.
        window->startingUp = false;
    }
    // A project window with two 1000 x 500 photographs: sky over ground.
    MDIChildWin* project()
    {
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        if (!c)
            return nullptr;
        std::vector<std::string> list;
        for (int i = 0; i < 2; ++i) {
            QImage img(1000, 500, QImage::Format_RGB32);
            QPainter p(&img);
            // Sky fills rows 0 to 299 and ground rows 300 to 499, so the top and bottom of the
            // thumbnail can be told apart by colour.
            p.fillRect(0, 0, 1000, 300, QColor(135, 206, 235));
            p.fillRect(0, 300, 1000, 200, QColor(30, 140, 40));
            // The painter must let go of the image before it is saved.
            p.end();
            list.push_back((dir.path() / (std::to_string(i) + ".jpg")).string());
            img.save(QString::fromStdString(list.back()), "JPG", 90);
        }
        c->loadImages(list);
        c->EditMode(0);
        return c;
    }
    void send(int type)
    {
        // sendEvent delivers at once and takes no ownership, so the event can live on the stack
        // and callers can check the result on the next line.
        QEvent ev(static_cast<QEvent::Type>(type));
        QCoreApplication::sendEvent(window.get(), &ev);
    }
    PanoPreviewThumb* thumb() { return qobject_cast<PanoPreviewThumb*>(window->overviewThumb); }
};

TEST(PopupOverviewSize, FromTheMainWindowWidthAndTheBounds)
{
    // The rows fit a box of 0.8 of the main width, at least 400, and half as high. For 1000 the
    // box is 800 x 400, and a 4000 x 1000 panorama becomes 800 x 200 in it.
    struct Case {
        int main, bw, bh, w, h;
    } cases[] = {
        {1000, 4000, 1000, 800, 200}, // aspect 4 cuts the height
        {400, 4000, 2000, 400, 200},  // at least 400 wide
        {1000, 300, 150, 300, 150},   // a small panorama bounds the pop-up
        {2000, 800, 400, 800, 400},   // a rendered multi-row overview
        {1000, 1000, 2000, 200, 400}, // a tall panorama cuts the width
        {1000, 0, 0, 800, 400},       // no bound yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopupOverviewDialog::popupSize(c.main, c.bw, c.bh), QSize(c.w, c.h)) << c.main << " " << c.bw;
}

TEST_F(Overview, ContentEventRendersAndViewEventMovesTheRectangle)
{
    ASSERT_NE(thumb(), nullptr);
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    send(AppEvent::OverviewRefresh);
    ASSERT_GT(thumb()->thumbWidth(), 0);
    const QRect area = thumb()->thumbArea();
    const QRgb sky = thumb()->image().pixel(area.left() + 5, area.top() + 2);
    // JPEG and scaling shift the colours, so the test compares loosely: the sky was painted with
    // blue 235, the ground with green 140 against blue 40.
    EXPECT_GT(qBlue(sky), 180);
    const QRgb ground = thumb()->image().pixel(area.left() + 5, area.bottom() - 1);
    EXPECT_GT(qGreen(ground), qBlue(ground));

    ASSERT_TRUE(c->ZoomTo(0));
    send(AppEvent::OverviewScroll);
    ASSERT_TRUE(thumb()->rectDrawn());
    // Kept as a number, because the next scroll event moves the rectangle.
    const int left = thumb()->viewRect().left();
    c->displayProps()->setHorzBarPosition(1000);
    send(AppEvent::OverviewScroll);
    EXPECT_GT(thumb()->viewRect().left(), left);
}

// The grab at the end runs the widget's paint code while there is no image to draw.
TEST_F(Overview, EventsWithoutImagesPaintNothing)
{
    send(AppEvent::OverviewRefresh);
    send(AppEvent::OverviewScroll);
    EXPECT_EQ(thumb()->thumbWidth(), 0);
    EXPECT_FALSE(thumb()->rectDrawn());
    (void)thumb()->grab();
}

TEST_F(Overview, PopupOpensFromTheThumbnailAndClosesFromItsOwn)
{
    ASSERT_NE(PopupOverview, nullptr);
    project();
    send(AppEvent::OverviewRefresh);
    const QRect area = thumb()->thumbArea();
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(area.center()), QPointF(area.center()), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(thumb(), &right);
    settle();
    ASSERT_TRUE(PopupOverview->isVisible());
    ASSERT_NE(PopupOverview->thumb, nullptr);
    // The 2000 x 500 strip keeps its 4:1 shape at 0.8 of the main window's width.
    EXPECT_EQ(PopupOverview->size(), PopupOverviewDialog::popupSize(window->width(), 2000, 500));
    // The cast cuts the fraction: a window 1001 wide gives 800.8 and so 800.
    EXPECT_EQ(PopupOverview->width(), std::max(400, int(window->width() * 0.8)));
    EXPECT_GT(PopupOverview->thumb->thumbWidth(), 0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(PopupOverview->thumb, &dbl);
    settle();
    EXPECT_FALSE(PopupOverview->isVisible());

    // The overview action zooms the window to fit; it opens no pop-up.
    window->on_actionOverview_triggered();
    settle();
    EXPECT_FALSE(PopupOverview->isVisible());
}

TEST_F(Overview, PopupWithoutImagesOpensEmpty)
{
    window->onNewProject();
    PopupOverview->show();
    settle();
    // Without images the pop-up has no thumbnail, so code that uses `thumb` must check it first.
    EXPECT_EQ(PopupOverview->thumb, nullptr);
    PopupOverview->close();
}

} // namespace
