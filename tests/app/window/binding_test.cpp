// The project windows bound into the main window: the last-window rule,
// the list of windows, the zoom box and the open-project action.
#include "app/dialogs/open_dialogs.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "io/image_io.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class BoundMainWindow : public orx::test::MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->startingUp = false;
    }
    MDIChildWin* only()
    {
        const auto list = windows();
        return list.size() == 1 ? qobject_cast<MDIChildWin*>(list.front()) : nullptr;
    }
};

TEST_F(BoundMainWindow, ProjectWindowsInCreationOrder)
{
    EXPECT_TRUE(windows().empty());
    window->onNewProject();
    window->onNewProject();
    window->onNewProject();
    const auto list = windows();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->windowTitle().left(16), QStringLiteral("Neues Panorama 1"));
    EXPECT_EQ(list[2]->windowTitle().left(16), QStringLiteral("Neues Panorama 3"));
    // Activating the first does not change the creation order.
    window->mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list[0]));
    EXPECT_EQ(windows(), list);
}

TEST_F(BoundMainWindow, ClosingTheLastWindowOpensANewEmptyProject)
{
    window->onNewProject();
    window->onNewProject();
    auto list = windows();
    ASSERT_EQ(list.size(), 2u);
    // One of two closed: no new project.
    ASSERT_TRUE(list[0]->close());
    settle();
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(windows().front(), list[1]);
    // The last one closed: a new one, numbered on (numbers are not reused).
    // The closed window is known by a guard, not its address, which the
    // allocator may hand to the new window.
    QPointer<QWidget> closed = list[1];
    ASSERT_TRUE(list[1]->close());
    settle();
    EXPECT_TRUE(closed.isNull()) << "the closed window is still alive";
    MDIChildWin* fresh = only();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh->document(), nullptr);
    EXPECT_EQ(fresh->document()->name(), L"Neues Panorama 3");
    EXPECT_EQ(fresh->document()->imageCount(), 0);
}

TEST_F(BoundMainWindow, ClosingTheMainWindowOpensNoNewProject)
{
    window->onNewProject();
    QPointer<QWidget> last = windows().front();
    EXPECT_TRUE(window->close());
    settle();
    EXPECT_TRUE(last.isNull());
    EXPECT_TRUE(windows().empty());
}

TEST_F(BoundMainWindow, ZoomBoxFollowsTheWindowsZoomLevel)
{
    window->onNewProject();
    MDIChildWin* c = only();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->displayProps(), nullptr);
    struct Case {
        int index;  // chosen in the box
        int level;  // zoom level it selects
    };
    // Every box entry with a fixed level; the box then shows 14 - level,
    // so "Originalgröße" turns into the "1:1" entry.
    for (const Case k : {Case{17, -3}, Case{0, 0}, Case{3, 11}, Case{20, -6}, Case{13, 1}, Case{14, 0}}) {
        window->viewBox->setCurrentIndex(k.index);
        EXPECT_EQ(c->displayProps()->zoom, k.level) << "index " << k.index;
        EXPECT_EQ(window->viewBox->currentIndex(), 14 - k.level) << "index " << k.index;
    }
    // Zoom steps of the window show up in the box.
    c->ZoomTo(5);
    EXPECT_EQ(window->viewBox->currentIndex(), 9);
    c->ZoomIn();
    EXPECT_EQ(window->viewBox->currentIndex(), 14 - c->displayProps()->zoom);
    // Without images the fit zooms change nothing but show the level.
    window->viewBox->setCurrentIndex(1);
    EXPECT_EQ(window->viewBox->currentIndex(), 14 - c->displayProps()->zoom);
    window->viewBox->setCurrentIndex(2);
    EXPECT_EQ(window->viewBox->currentIndex(), 14 - c->displayProps()->zoom);
}

TEST_F(BoundMainWindow, OpenProjectOfAMissingFileReportsItAndLeavesAnEmptyWindow)
{
    config.LoadProjDir = dir.path().wstring();
    QString askedIn;
    int asked = 0;
    QString answer;
    VOpenDialogEx::chooser() = [&](const QString&, const QString& folder, const QString&, QString*, bool) {
        ++asked;
        askedIn = folder;
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    };
    const QString before = QDir::currentPath();

    // Cancelled: no message, no window, the current folder restored.
    window->on_actionOpenProject_triggered();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedIn, QString::fromStdWString(dir.path().wstring()));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(QDir::currentPath(), before);

    answer = QString::fromStdWString(dir.path().wstring()) + QStringLiteral("/urlaub.oxp");
    window->on_actionOpenProject_triggered();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Datei %1 nicht gefunden!").arg(QDir::toNativeSeparators(answer)));
    // The window the load made stays as an empty project without changes.
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_FALSE(qobject_cast<MDIChildWin*>(windows()[0])->document()->isModified());
    EXPECT_EQ(QDir::currentPath(), before);
}

// The edit modes that hide the help panel: a cancelled open shows it again.
TEST_F(BoundMainWindow, CancelledOpenShowsTheHelpPanelAgain)
{
    VOpenDialogEx::chooser() = [](const QString&, const QString&, const QString&, QString*, bool) {
        return QStringList();
    };
    window->onNewProject();
    MDIChildWin* c = only();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->renderer(), nullptr);
    orx::TooltipWindow* panel = c->renderer()->helpPanel;
    ASSERT_NE(panel, nullptr);
    for (const int mode : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) {
        SCOPED_TRACE(mode);
        c->EditMode(mode);
        ASSERT_FALSE(panel->shown);
        window->on_actionOpenProject_triggered();
        EXPECT_TRUE(panel->shown);
        EXPECT_EQ(windows().size(), 1u);
    }
}

TEST_F(BoundMainWindow, RawCheckGoesThroughTheFormatRegistry)
{
    ASSERT_TRUE(VOpenDialogEx::isRawFile);
    const std::string file = (dir.path() / "bild.jpg").string();
    orx::test::writeFile(dir.path() / "bild.jpg", "kein Bild");
    // Without a bound registry nothing is a RAW file, and nothing is asked.
    ImageIO* saved = Formats;
    Formats = nullptr;
    EXPECT_FALSE(VOpenDialogEx::isRawFile(file));
    EXPECT_FALSE(VOpenDialogEx::isRawFile(std::string()));
    int questions = 0;
    auto savedQuestion = VOpenDialogEx::rawQuestion;
    VOpenDialogEx::rawQuestion = [&] {
        ++questions;
        return false;
    };
    VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
        return QStringList{QString::fromStdString(file)};
    };
    ASSERT_NE(OpenDialog, nullptr);
    EXPECT_TRUE(OpenDialog->Execute());
    EXPECT_EQ(questions, 0);
    VOpenDialogEx::rawQuestion = savedQuestion;
    Formats = saved;
}

} // namespace
