/*
 * Drives the application's progress window, both through the static Progress functions and through
 * the host's PanoInterface table, and checks what the window, the counters and the message boxes
 * then show. The window exists from Show to Close; in between, setProgress scales the bar,
 * remembers the last pair and lets events through on every third call, while the cancel button
 * sets a flag the job can ask for. Type selects the question asked before cancelling. All this
 * state is static and shared by the tests, so the fixture resets Type before each test and closes
 * the window after it.
 */
#include "app/dialogs/progress.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Box {
    ShellMessageBox::Kind kind;
    QWidget* parent;
    QString text;
    QString title;
};

class ProgressWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind kind, QWidget* parent, const QString& text,
                                             const QString& title) {
            boxes.push_back({kind, parent, text, title});
            return answer;
        });
        main = std::make_unique<QMainWindow>();
        main->show();
        setShellMainWindow(main.get());
        // The hooks are emptied first, then the interface table is set up and the progress
        // functions are connected, so nothing from an earlier test stays attached.
        orx::hostHooks() = {};
        initPanoInterface();
        connectProgressHooks();
        Progress::Type = 0;
    }
    void TearDown() override
    {
        // Closed while the main window, its usual parent, still exists. Without an open window the
        // call just resets Type.
        Progress::Close();
        ShellMessageBox::setResponder({});
        setShellMainWindow(nullptr);
        orx::hostHooks() = {};
    }
    // Valid only between Show and Close, as dialog() is null otherwise.
    QProgressBar* bar() { return Progress::dialog()->progressBar; }

    std::unique_ptr<QMainWindow> main;
    std::vector<Box> boxes;
    // Read when a box is raised and not when the responder is set, so a test may change it at any
    // time before the click.
    int answer = QMessageBox::Yes;
};

TEST_F(ProgressWindow, ShowOpensAModalWindowOverTheMainWindow)
{
    Progress::Show(1);
    ProgressDialog* d = Progress::dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Progress::isVisible());
    EXPECT_EQ(d->parentWidget(), main.get());
    EXPECT_TRUE(d->cancelButton->isEnabled());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Fortschritt..."));
    EXPECT_TRUE(d->isModal());
    // The fixed 472 x 87 window, scaled once.
    EXPECT_EQ(d->minimumSize(), QSize(566, 104));
    // 472 * 1.2 = 566.4 and 87 * 1.2 = 104.4, cut to whole pixels; scaling twice would give 679 x
    // 124.
    EXPECT_EQ(d->maximumSize(), QSize(566, 104));
    Progress::Close();
    EXPECT_EQ(Progress::dialog(), nullptr);
    EXPECT_FALSE(Progress::isVisible());
}

TEST_F(ProgressWindow, BarScaling)
{
    struct Case {
        int done, total;
        int maximum, value;
        int prevDone, prevAll;
    };
    // Totals above 32767 are scaled down to fit and cut to whole numbers: 50000 * 32767 / 100000 =
    // 16383.5 becomes 16383, and 100 * 32767 / 32895 = 99.6 becomes 99. getProgress still returns
    // the unscaled pair.
    const Case cases[] = {
        {0, 0, 1, 0, 0, 1},                  // a total of 0 counts as 1
        {5, 10, 10, 5, 5, 10},
        {50000, 100000, 32767, 16383, 50000, 100000},
        {100, 32895, 32766, 99, 100, 32895}, // the quotient falls just short
        {32766, 32766, 32766, 32766, 32766, 32766},
    };
    for (const Case& c : cases) {
        Progress::Show(0);
        Progress::setProgress(c.done, c.total);
        EXPECT_EQ(bar()->maximum(), c.maximum) << c.total;
        EXPECT_EQ(bar()->value(), c.value) << c.total;
        int d = -1, a = -1;
        Progress::getProgress(&d, &a);
        EXPECT_EQ(d, c.prevDone);
        EXPECT_EQ(a, c.prevAll);
        Progress::Close();
    }
}

TEST_F(ProgressWindow, NegativeTotalLeavesTheBarButCounts)
{
    Progress::Show(0);
    Progress::setProgress(3, 10);
    // The negative total leaves the 3 of the call before in the bar, yet the call moves the event
    // counter on to 2.
    Progress::setProgress(-1, -1);
    EXPECT_EQ(bar()->value(), 3);
    EXPECT_EQ(Progress::counter(), 2);
}

TEST_F(ProgressWindow, EventsAreProcessedOnEveryThirdCall)
{
    Progress::Show(0);
    bool delivered = false;
    // Queued, so it runs only when events are processed. That happens inside the third
    // setProgress, which also sets the counter back to 0.
    QMetaObject::invokeMethod(main.get(), [&] { delivered = true; }, Qt::QueuedConnection);
    Progress::setProgress(1, 10);
    Progress::setProgress(2, 10);
    EXPECT_FALSE(delivered);
    Progress::setProgress(3, 10);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(Progress::counter(), 0);
}

TEST_F(ProgressWindow, NothingWithoutAVisibleWindow)
{
    Progress::setProgress(1, 2);
    EXPECT_EQ(Progress::counter(), 0);
    Progress::Show(0);
    Progress::dialog()->hide();
    Progress::setProgress(1, 2);
    Progress::setProgress(1, 2);
    // Three counted calls would bring the counter back to 0 as well, so it is the untouched pair
    // 0, 0 below that shows a hidden window ignores progress.
    Progress::setProgress(1, 2);
    EXPECT_EQ(Progress::counter(), 0);
    int d = -1, a = -1;
    Progress::getProgress(&d, &a);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(a, 0);
}

TEST_F(ProgressWindow, SecondShowKeepsTheCancelButton)
{
    Progress::Show(0);
    Progress::setProgress(4, 9);
    // The window is already open, so asking for a cancel button now has no effect; the first
    // Show(0) decided that.
    Progress::Show(1);
    EXPECT_FALSE(Progress::dialog()->cancelButton->isEnabled());
    int d = -1, a = -1;
    Progress::getProgress(&d, &a);
    EXPECT_EQ(d, 0); // the counters restart
    EXPECT_EQ(a, 0);
}

TEST_F(ProgressWindow, CloseDuringShowIsDeferredToItsEnd)
{
    // Closes the window from the show event delivered while Show opens it.
    struct Closer : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<ProgressDialog*>(o)) {
                // Close inside Show may only set the close flag, since Show still works with the
                // dialog. Show then closes it at its end, which clears both flags and resets Type.
                Progress::Close();
                sawDeferred = Progress::close && Progress::dialog() != nullptr;
            }
            return false;
        }
        bool sawDeferred = false;
    } closer;
    qApp->installEventFilter(&closer);
    Progress::Type = 2;
    Progress::Show(1);
    qApp->removeEventFilter(&closer);
    EXPECT_TRUE(closer.sawDeferred);
    EXPECT_EQ(Progress::dialog(), nullptr);
    EXPECT_FALSE(Progress::close);
    EXPECT_FALSE(Progress::open);
    EXPECT_EQ(Progress::Type, 0);
}

TEST_F(ProgressWindow, CancelQuestionByType)
{
    struct Case {
        int type;
        const char* question; // null: none
    };
    const char* longText = "Bei Abbruch werden die Einzelbilder wiederhergestellt.\nAlle Berechnungen am Panorama "
                           "gehen verloren !\nWirklich abbrechen?";
    const Case cases[] = {{1, nullptr}, {2, "Berechnung wirklich abbrechen?"}, {0, longText}, {7, longText}};
    for (const Case& c : cases) {
        boxes.clear();
        Progress::Type = c.type;
        Progress::Show(1);
        // click() runs the handler and its question before it returns, so the results can be
        // checked at once.
        Progress::dialog()->cancelButton->click();
        EXPECT_TRUE(Progress::Canceled) << c.type;
        if (c.question) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].kind, ShellMessageBox::Warning);
            EXPECT_EQ(boxes[0].title, QStringLiteral("Hinweis"));
            EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.question));
            EXPECT_EQ(boxes[0].parent, Progress::dialog());
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(Progress::dialog()->statusLabel->text(), QStringLiteral("Status: Vorgang wird abgebrochen"));
        EXPECT_FALSE(Progress::dialog()->cancelButton->isEnabled());
        Progress::Close();
    }
}

TEST_F(ProgressWindow, CancelAnsweredNoChangesNothing)
{
    answer = QMessageBox::No;
    Progress::Show(1);
    Progress::dialog()->cancelButton->click();
    EXPECT_FALSE(Progress::Canceled);
    EXPECT_TRUE(Progress::dialog()->cancelButton->isEnabled());
}

TEST_F(ProgressWindow, CancelFlagThroughTheHostSlots)
{
    orx::_PanoInterface* t = orx::PanoInterface;
    t->show(1);
    ASSERT_NE(Progress::dialog(), nullptr);
    EXPECT_EQ(t->canceled(), 0);
    Progress::Type = 1;
    Progress::dialog()->cancelButton->click();
    EXPECT_EQ(t->canceled(), 1);
    t->resetCanceled();
    EXPECT_EQ(t->canceled(), 0);

    // The first cancel disabled the button, and click() does nothing on a disabled one.
    Progress::dialog()->cancelButton->setEnabled(true);
    Progress::dialog()->cancelButton->click();
    EXPECT_EQ(t->canceled(), 1);
    t->show(1); // a new Show clears the flag
    EXPECT_EQ(t->canceled(), 0);

    t->setProgress(7, 20);
    EXPECT_EQ(bar()->value(), 7);
    t->setStatus(L"Bilder laden");
    EXPECT_EQ(Progress::dialog()->statusLabel->text(), QStringLiteral("Status: Bilder laden"));
    // clear() empties bar and status but not the remembered pair, and a call that repeats this
    // pair is skipped.
    t->clear();
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(Progress::dialog()->statusLabel->text().isEmpty());
    t->setProgress(7, 20); // the remembered pair stays: the bar does not move
    EXPECT_EQ(bar()->value(), 0);

    EXPECT_EQ(t->progMsgBoxError(L"Datei fehlt", L"Fehler"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Datei fehlt"));
    EXPECT_EQ(boxes[0].parent, Progress::dialog());
}

TEST_F(ProgressWindow, ErrorsOutsideAJobAreShownOverTheMainWindow)
{
    ASSERT_EQ(Progress::dialog(), nullptr);
    EXPECT_EQ(orx::PanoInterface->progMsgBoxError(L"Bild nicht lesbar", L"Fehler"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, main.get());
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler"));
    // Without a progress window this gives 0, although the fixture's answer is Yes.
    EXPECT_EQ(Progress::MessageBoxYesNo(L"?", L"Hinweis"), 0);
}

TEST_F(ProgressWindow, StatusLineIsCut)
{
    Progress::Show(0);
    const std::wstring longText(2000, L'x');
    Progress::setStatusMsg(longText.c_str());
    // The limit of 511 characters applies to the whole label text. A null message afterwards
    // leaves that text as it is.
    EXPECT_EQ(Progress::dialog()->statusLabel->text().size(), 511);
    Progress::setStatusMsg(nullptr);
    EXPECT_EQ(Progress::dialog()->statusLabel->text().size(), 511);
}

TEST_F(ProgressWindow, TitleAndOperationsWithoutWindow)
{
    Progress::setTitle(QStringLiteral("x"));
    Progress::clear();
    Progress::setStatusMsg(L"x");
    Progress::Type = 5;
    Progress::Close();
    EXPECT_EQ(Progress::Type, 0);
    Progress::Show(0);
    Progress::setTitle(QStringLiteral("Seite 1"));
    EXPECT_EQ(Progress::dialog()->windowTitle(), QStringLiteral("Seite 1"));
}

TEST_F(ProgressWindow, InvisibleParentGivesWayToTheMainWindow)
{
    // Never shown, so it cannot serve as parent and the main window is taken.
    QWidget hidden;
    Progress::Show(0, &hidden);
    EXPECT_EQ(Progress::dialog()->parentWidget(), main.get());
    Progress::Close();
    QWidget shown;
    shown.show();
    Progress::Show(0, &shown);
    EXPECT_EQ(Progress::dialog()->parentWidget(), &shown);
}

} // namespace
