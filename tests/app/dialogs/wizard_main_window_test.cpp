// The main window's side of the new-project wizard, with real project
// windows: when the wizard runs, what its task events do, the start-up
// follow-up and an open request from the system while the wizard is up.
#include "app/dialogs/open_dialogs.h"
#include "app/dialogs/project_type_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

namespace {

// One run of the wizard as the responder saw it.
struct WizardRun {
    // These pointers are kept for comparing addresses. The record does not own what they point to,
    // and the dialog is gone by the time a test reads it.
    orx::PanoramaBase* document = nullptr;
    bool registered = false; // projTypeDialog pointed at it
    QObject* parent = nullptr;
    int counter = 0;         // projectCounter meanwhile
};

// Replaces the message box and the wizard with responders, so no test waits for a user. Each
// wizard is recorded in runs and then handed to answer, which a test swaps to press a button,
// close the dialog or leave it open.
class WizardMainWindow : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        config.ShowProjectDialog = true;
        // With a registry the project windows hold the stitching document.
        if (!Formats)
            Formats = orx::test::makeRegistry();
        // The text is kept so that a test can count and read the messages. Every box gets the same
        // reply.
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            messages.push_back(text);
            return 1024;
        });
        // By default the user closes the wizard without a choice.
        answer = [](ProjectTypeDialog& d) { d.close(); };
        // The record is made before answer runs, so during the first wizard runs.size() is already
        // 1. FailedLoadFromTheWizardBringsItBack tells the first wizard from the second by this.
        ProjectTypeDialog::setResponder([this](ProjectTypeDialog& d) {
            runs.push_back({d.document, projTypeDialog == &d, d.parent(), window->projectCounter});
            answer(d);
        });
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The pointer is global and outlives the test. Without the reset to null, the next
        // prepare() would take the deleted registry for a usable one.
        delete Formats;
        Formats = nullptr;
        // The responder captures this fixture, so it must not stay installed once the fixture is
        // destroyed.
        ProjectTypeDialog::setResponder({});
    }
    // Sends directly, so the handler has returned before the test goes on. The plain QEvent
    // carries no window; start-up and wizard events need a QChildEvent instead.
    void send(int type)
    {
        QEvent e(static_cast<QEvent::Type>(type));
        QCoreApplication::sendEvent(window.get(), &e);
    }
    // A window made during start-up, so that it runs no wizard.
    QWidget* quietWindow()
    {
        // The flag is put back to its old value, not to false, so the helper works both before and
        // after start-up.
        const bool was = window->startingUp;
        window->startingUp = true;
        window->onNewProject();
        window->startingUp = was;
        return windows().back();
    }

    std::function<void(ProjectTypeDialog&)> answer;
    // Grows by one per wizard. Tests with several phases clear it, so that a later count does not
    // include earlier runs.
    std::vector<WizardRun> runs;
    std::vector<QString> messages;
};

TEST_F(WizardMainWindow, NewWindowRunsTheWizardOnlyAfterStartUpWithTheSettingOn)
{
    struct Case {
        bool startingUp;
        bool setting;
        bool wizard;
    };
    // Of the four combinations just the last, start-up over and setting on, may show the wizard.
    const Case cases[] = {{true, true, false}, {false, false, false}, {true, false, false}, {false, true, true}};
    for (const Case& k : cases) {
        runs.clear();
        window->startingUp = k.startingUp;
        config.ShowProjectDialog = k.setting;
        // Windows of earlier cases stay open and the counter runs on, so it is compared with its
        // value just before the call. Counting from 0, the fourth case sees 3 while the wizard is
        // up and 4 afterwards.
        const int before = window->projectCounter;
        QWidget* w = window->createMDIChild(L"Projekt", 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(window->projectCounter, before + 1);
        // The global pointer must be null again once createMDIChild returns, because other code
        // takes a non-null value to mean that a wizard is up.
        EXPECT_EQ(projTypeDialog, nullptr);
        ASSERT_EQ(runs.size(), k.wizard ? 1u : 0u) << k.startingUp << k.setting;
        if (k.wizard) {
            EXPECT_TRUE(runs[0].registered);
            EXPECT_EQ(runs[0].parent, window.get());
            ASSERT_NE(panorama(w), nullptr);
            EXPECT_EQ(runs[0].document, panorama(w));
            EXPECT_EQ(runs[0].counter, before); // counted after the wizard
        }
    }
}

TEST_F(WizardMainWindow, TaskEventsWithoutAProjectWindowChangeNothing)
{
    int modeSets = 0;
    // The real service is copied before it is replaced. The counting version calls the copy;
    // calling through shellServices() would call itself without end.
    auto real = shellServices().setPanoMode;
    shellServices().setPanoMode = [&](OrravixQT& m, QWidget* w, int mode) {
        ++modeSets;
        return real(m, w, mode);
    };
    for (int type : {AppEvent::SingleRowTask, AppEvent::DocumentTask, AppEvent::OneShotTask, AppEvent::MultiRowTask,
                     AppEvent::ImportPanorama}) {
        send(type);
        EXPECT_EQ(window->taskBox->currentIndex(), 0) << type;
    }
    // The task box staying at 0 would not prove much alone, since 0 is also a valid task. The
    // count shows that no mode change was even asked for.
    EXPECT_EQ(modeSets, 0);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(runs.empty());
}

TEST_F(WizardMainWindow, TaskEventsSetTheTaskBoxAndThePanoMode)
{
    QWidget* w = quietWindow();
    orx::PanoramaBase* doc = panorama(w);
    ASSERT_NE(doc, nullptr);
    struct Case {
        int event;
        int box;  // after the controls were brought up to date
        int mode;
    };
    // The box alone does not tell the mode: one-shot leaves it at 0 like single row, but sets mode
    // 2. The last row returns to document mode, so that the import check below starts from mode 1
    // and not from a default.
    const Case cases[] = {
        {AppEvent::DocumentTask, 1, 1},
        {AppEvent::SingleRowTask, 0, 0},
        {AppEvent::OneShotTask, 0, 2},
        {AppEvent::DocumentTask, 1, 1},
    };
    for (const Case& k : cases) {
        send(k.event);
        EXPECT_EQ(doc->getPanoMode(), k.mode) << k.event;
        EXPECT_EQ(window->taskBox->currentIndex(), k.box) << k.event;
    }
    // The import leaves the document as it is; the multi-row choice turns
    // it into a multi-row document in the same window.
    send(AppEvent::ImportPanorama);
    EXPECT_EQ(doc->getPanoMode(), 1);
    send(AppEvent::MultiRowTask);
    // The pointer is fetched again, because the change to multi-row may put another document
    // object into the window. From here on doc is not used.
    orx::PanoramaBase* multi = panorama(w);
    ASSERT_NE(multi, nullptr);
    EXPECT_TRUE(multi->isMultiRow());
    EXPECT_EQ(multi->getPanoMode(), 3);
    EXPECT_EQ(windows().size(), 1u);
    send(AppEvent::MultiRowTask); // already multi-row: nothing changes
    // The same address shows that the second event did not build a new document, which would have
    // thrown away the current one.
    EXPECT_EQ(panorama(w), multi);
}

TEST_F(WizardMainWindow, AChoiceIsAppliedAfterTheWizardHasGone)
{
    window->startingUp = false;
    int modeSetsDuringWizard = 0;
    auto real = shellServices().setPanoMode;
    shellServices().setPanoMode = [&](OrravixQT& m, QWidget* w, int mode) {
        // A non-null projTypeDialog means the wizard still exists, so this counts mode changes
        // that come too early.
        if (projTypeDialog)
            ++modeSetsDuringWizard;
        return real(m, w, mode);
    };
    answer = [](ProjectTypeDialog& d) {
        // onTimer() is called by hand before the click, as in each answer here that presses a
        // button.
        d.onTimer();
        d.documentButton->click();
    };
    window->onNewProject();
    // The choice takes effect through pending events, so the mode is checked after they have run.
    settle();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(panorama(windows()[0])->getPanoMode(), 1);
    EXPECT_EQ(window->taskBox->currentIndex(), 1);
    EXPECT_EQ(modeSetsDuringWizard, 0);
    // Choosing a task without ticking the box must leave the setting alone.
    EXPECT_TRUE(config.ShowProjectDialog);
}

TEST_F(WizardMainWindow, StartUpCreatesTheFirstWindowThenChecksThenRunsTheWizard)
{
    // Both hooks write into one list, so the final comparison checks their order and their number
    // together.
    std::vector<std::string> order;
    shellServices().updateCheck = [&](OrravixQT&) { order.push_back("check"); };
    answer = [&](ProjectTypeDialog& d) {
        order.push_back("wizard");
        d.close();
    };
    ASSERT_TRUE(window->startingUp);
    // A null child says that no window exists yet, so the handler has to create one. The next test
    // passes a window instead.
    QChildEvent start(static_cast<QEvent::Type>(AppEvent::StartUp), nullptr);
    QCoreApplication::sendEvent(window.get(), &start);
    ASSERT_EQ(windows().size(), 1u);
    auto* c = qobject_cast<MDIChildWin*>(windows()[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->document()->name(), L"Neues Panorama 1");
    EXPECT_FALSE(window->startingUp);
    // One wizard: the window made during start-up runs none of its own.
    EXPECT_EQ(order, (std::vector<std::string>{"check", "wizard"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].document, panorama(c));
}

TEST_F(WizardMainWindow, StartUpWithAWindowOrWithTheSettingOff)
{
    // The window the command line opened is used, not a new one.
    QWidget* w = quietWindow();
    QChildEvent start(static_cast<QEvent::Type>(AppEvent::StartUp), w);
    QCoreApplication::sendEvent(window.get(), &start);
    EXPECT_EQ(windows().size(), 1u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].document, panorama(w));

    // Switched off: a window, no wizard.
    runs.clear();
    config.ShowProjectDialog = false;
    // Set back to true, since the first start-up event ended the start-up phase. Otherwise the
    // replacement window would not be a start-up window.
    window->startingUp = true;
    w->close();
    settle(); // the last window gone opens a new one (during start-up: no wizard)
    // Closes the replacement too, so that the second start-up event is sent after every window was
    // asked to close.
    for (QWidget* left : windows())
        left->close();
    settle();
    QChildEvent again(static_cast<QEvent::Type>(AppEvent::StartUp), nullptr);
    QCoreApplication::sendEvent(window.get(), &again);
    EXPECT_FALSE(windows().empty());
    EXPECT_TRUE(runs.empty());
}

TEST_F(WizardMainWindow, OpenRequestDuringTheWizardClosesItAndLoadsLater)
{
    window->startingUp = false;
    std::vector<std::wstring> loaded;
    // Starts as true, so the check at the end also fails if the load never happens.
    bool wizardAtLoad = true;
    shellServices().loadProject = [&](OrravixQT&, const std::wstring& path, bool fromWizard) {
        EXPECT_FALSE(fromWizard);
        loaded.push_back(path);
        wizardAtLoad = projTypeDialog != nullptr;
        return true;
    };
    // A QPointer turns null when its object is deleted, so the test can tell a deleted dialog from
    // one that is merely hidden.
    QPointer<ProjectTypeDialog> seen;
    // The desktop hands a project over while the wizard is up; the user
    // does nothing.
    answer = [&](ProjectTypeDialog& d) {
        seen = &d;
        // Posted, not sent, so that the request arrives after this responder has returned and the
        // wizard is waiting. The event queue takes ownership of the event.
        QCoreApplication::postEvent(window.get(), new OpenProjectEvent(L"/p/urlaub.oxp"));
    };
    window->onNewProject();
    EXPECT_TRUE(seen.isNull()); // rejected and deleted by the request
    EXPECT_EQ(projTypeDialog, nullptr);
    // Losing the wizard does not undo the new window: it is still finished and counted.
    EXPECT_EQ(window->projectCounter, 1);
    settle();
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"/p/urlaub.oxp"}));
    EXPECT_FALSE(wizardAtLoad);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(WizardMainWindow, OpenRequestWithoutAWizardLoadsOnTheNextEvent)
{
    std::vector<std::wstring> loaded;
    shellServices().loadProject = [&](OrravixQT&, const std::wstring& path, bool) {
        loaded.push_back(path);
        return true;
    };
    OpenProjectEvent open(L"/p/a.oxp");
    QCoreApplication::sendEvent(window.get(), &open);
    // An open request ends the start-up phase by itself, without a start-up event.
    EXPECT_FALSE(window->startingUp);
    // The handler just notes the path. Loading inside it would run while the sender is still
    // waiting for sendEvent to return.
    EXPECT_TRUE(loaded.empty());
    settle();
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"/p/a.oxp"}));
}

TEST_F(WizardMainWindow, WizardEventRunsItForALiveWindowOnly)
{
    QWidget* w = quietWindow();
    QChildEvent forWindow(static_cast<QEvent::Type>(AppEvent::ProjectWizard), w);
    QCoreApplication::sendEvent(window.get(), &forWindow);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].document, panorama(w));

    config.ShowProjectDialog = false;
    // The same event for the same live window, so the setting alone makes the difference.
    QCoreApplication::sendEvent(window.get(), &forWindow);
    EXPECT_EQ(runs.size(), 1u);

    // Posted for a window that is closed before the event arrives.
    config.ShowProjectDialog = true;
    QWidget* other = quietWindow();
    // The event holds a bare pointer to the window, which will dangle when it is delivered. The
    // handler therefore has to find out whether the window still exists before using it.
    QCoreApplication::postEvent(window.get(), new QChildEvent(static_cast<QEvent::Type>(AppEvent::ProjectWizard), other));
    ASSERT_TRUE(other->close());
    // Delivers just the deferred deletions. The window is thus really gone, not only closed,
    // before settle() lets the wizard event through.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(WizardMainWindow, FailedLoadFromTheWizardBringsItBack)
{
    window->startingUp = false;
    config.LoadProjDir = dir.path().wstring();
    const QString file = QString::fromStdWString(dir.path().wstring()) + QStringLiteral("/fehlt.oxp");
    // Stands in for the file dialog and returns a path that was never created, so the load must
    // fail.
    VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
        return QStringList{file};
    };
    // First "Projekt laden", then the wizard that comes back is closed.
    answer = [this](ProjectTypeDialog& d) {
        if (runs.size() == 1) {
            d.onTimer();
            d.projectButton->click();
        } else {
            d.close();
        }
    };
    window->onNewProject();
    settle();
    // A second round, for work that was posted during the first.
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("fehlt.oxp")));
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(windows().size(), 1u);
    // The wizard returns for the window that is already there; the failed load neither closed it
    // nor added another.
    EXPECT_EQ(runs[1].document, panorama(windows()[0]));

    // Opened from the menu, a failure brings no wizard.
    runs.clear();
    window->on_actionOpenProject_triggered();
    settle();
    // messages was not cleared, so 2 means one new message for the failure from the menu.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(runs.empty());
}

TEST_F(WizardMainWindow, TickedBoxIsWrittenToTheSettingsFileOnClose)
{
    window->startingUp = false;
    answer = [](ProjectTypeDialog& d) {
        d.onTimer();
        // Ticked before the button is pressed, because the press ends the wizard.
        d.dontShowBox->setChecked(true);
        d.singleRowButton->click();
    };
    window->onNewProject();
    settle();
    EXPECT_FALSE(config.ShowProjectDialog);
    // No further wizard for new windows.
    window->onNewProject();
    EXPECT_EQ(runs.size(), 1u);
    ASSERT_TRUE(window->close());
    settle();
    // Reads the file through a separate QSettings object, so the check sees what was written to
    // disk and not the config in memory.
    QSettings file(QString::fromStdWString(dir.path().wstring() + L"/Orravix.INIq"), QSettings::IniFormat);
    // Checked first, because a missing key would also read as false and let the next line pass.
    ASSERT_TRUE(file.contains(QStringLiteral("Form/ShowProjectDialog")));
    EXPECT_FALSE(file.value(QStringLiteral("Form/ShowProjectDialog")).toBool());
}

} // namespace
