/*
 * These tests call the shell through the function table orx::PanoInterface and check the effect on
 * Qt widgets that each test builds itself. The fixture clears the host hooks, initialises the
 * table and connects the shell to it before a test body runs. A test then registers what it needs,
 * such as a main window, a responder or a source lambda, and calls a table slot. Those
 * registrations are process-wide and point at locals of the test, so TearDown replaces them with
 * empty ones.
 */
#include "app/shell/cursor_codes.h"
#include "app/shell/detail/modal_boxes.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/message_box.h"
#include "app/shell/scroll_protocol.h"
#include "app/shell/shell_hooks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

class ShellHooks : public ::testing::Test {
protected:
    // The order matters: stale hooks go first, then the table is initialised, then the shell is
    // connected. The table pointer is read last, so a test sees what this set-up produced.
    void SetUp() override
    {
        orx::hostHooks() = {};
        initPanoInterface();
        connectShellHooks();
        t = orx::PanoInterface;
    }
    void TearDown() override
    {
        ShellMessageBox::setResponder({});
        setShellMainWindow(nullptr);
        setActiveProjectWindowSource({});
        setScrollCanvasSource({});
        orx::hostHooks() = {};
    }
    orx::_PanoInterface* t = nullptr;
};

struct BoxCall {
    ShellMessageBox::Kind kind;
    QWidget* parent;
    QString text;
    QString title;
};

// The two strings of each call differ, so swapping text and title anywhere on the way would fail
// here.
TEST_F(ShellHooks, MessageSlotsReachTheBoxesTextFirstTitleSecond)
{
    QMainWindow main;
    setShellMainWindow(&main);
    std::vector<BoxCall> calls;
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind k, QWidget* p, const QString& text, const QString& title) {
        calls.push_back({k, p, text, title});
        // The number returned here is what the slot hands back: Yes is 16384 and Ok is 1024.
        return k == ShellMessageBox::Question ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
    });
    EXPECT_EQ(t->messageBoxError(L"Bild nicht lesbar", L"Fehler"), 1024);
    EXPECT_EQ(t->messageBoxQuestion(L"Änderungen verwerfen?", L"Hinweis"), 16384);
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(calls[0].text, QStringLiteral("Bild nicht lesbar"));
    EXPECT_EQ(calls[0].title, QStringLiteral("Fehler"));
    EXPECT_EQ(calls[0].parent, &main);
    EXPECT_EQ(calls[1].kind, ShellMessageBox::Question);
    EXPECT_EQ(calls[1].text, QStringLiteral("Änderungen verwerfen?"));
    EXPECT_EQ(calls[1].title, QStringLiteral("Hinweis"));
}

TEST_F(ShellHooks, WithoutResponderNoBoxIsShownOffscreen)
{
    // The test runs offscreen: a modal box would never be answered.
    EXPECT_EQ(t->messageBoxQuestion(L"Weiter?", L"Hinweis"), 65536);
    // With nobody to answer, a question counts as No (65536 above) and an error as acknowledged
    // with Ok.
    EXPECT_EQ(t->messageBoxError(L"Fehler", L"Fehler"), 1024);
}

// Presses `button` on the message box once it is open, reading back what it shows.
struct BoxPresser {
    explicit BoxPresser(QMessageBox::StandardButton b) : button(b) {}
    QMessageBox::StandardButton button;
    QString seenText, seenTitle;
    QMessageBox::StandardButtons seenButtons;
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    // Counts timer shots that found no box. At 10 ms each, 500 misses give up after about five
    // seconds.
    int tries = 0;

    // Has to run before the box opens, because exec() blocks the caller; the timer then fires
    // inside the box's own event loop. The lambda keeps `this`, so the presser must outlive the
    // pending shot.
    void arm()
    {
        QTimer::singleShot(10, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (++tries < 500)
                    arm();
                return;
            }
            // Everything is read before the click, since the click ends the box.
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenButtons = box->standardButtons();
            if (QPushButton* d = box->defaultButton())
                seenDefault = box->standardButton(d);
            box->button(button)->click();
        });
    }
};

TEST_F(ShellHooks, RealBoxesReturnTheFrameworkButtonCodes)
{
    struct Case {
        bool question;
        QMessageBox::StandardButton press;
        int expected;
    };
    for (const Case c : {Case{true, QMessageBox::Yes, 16384}, Case{true, QMessageBox::No, 65536},
                         Case{false, QMessageBox::Ok, 1024}}) {
        SCOPED_TRACE(c.expected);
        BoxPresser presser(c.press);
        presser.arm();
        const QString text = QStringLiteral("Der Text"), title = QStringLiteral("Der Titel");
        const int answer = c.question ? shell_detail::execQuestionBox(nullptr, text, title)
                                      : shell_detail::execCriticalBox(nullptr, text, title);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(presser.seenText, text);
        EXPECT_EQ(presser.seenTitle, title);
        if (c.question) {
            EXPECT_EQ(presser.seenButtons, QMessageBox::Yes | QMessageBox::No);
            // Yes is the default, so the case that presses No shows that the answer follows the
            // button and not the default.
            EXPECT_EQ(presser.seenDefault, QMessageBox::Yes);
        } else {
            EXPECT_EQ(presser.seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
            EXPECT_EQ(presser.seenDefault, QMessageBox::Ok);
        }
    }
}

class EventCounter : public QObject {
public:
    int thumbnailEvents = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Type(kThumbnailUpdateEvent))
            ++thumbnailEvents;
        // False lets the event travel on to the window; the filter only counts.
        return false;
    }
};

TEST_F(ShellHooks, MainWindowSlots)
{
    // Without a main window nothing happens.
    t->statusText(L"nichts");
    t->updateThumbnail();
    t->update();

    QMainWindow main;
    EventCounter counter;
    main.installEventFilter(&counter);
    setShellMainWindow(&main);
    t->statusText(L"Bilder werden geladen");
    EXPECT_EQ(main.statusBar()->currentMessage(), QStringLiteral("Bilder werden geladen"));
    t->updateThumbnail(); // delivered synchronously
    // No event loop runs between the call and this check, so an event that was merely posted would
    // still leave the count at 0.
    EXPECT_EQ(counter.thumbnailEvents, 1);
    t->update();
}

struct CursorCase {
    int code;
    Qt::CursorShape shape;
};

TEST_F(ShellHooks, CursorCodesOnTheActiveProjectWindow)
{
    QWidget window;
    QWidget* active = nullptr;
    // The lambda reads `active` at each call, so assigning the pointer later switches the window
    // without registering again.
    setActiveProjectWindowSource([&] { return active; });

    window.setCursor(Qt::IBeamCursor);
    t->setCursor(nullptr, 3); // no active project window
    EXPECT_EQ(window.cursor().shape(), Qt::IBeamCursor);

    active = &window;
    const CursorCase cases[] = {
        {0, Qt::PointingHandCursor}, {1, Qt::ArrowCursor},      {2, Qt::ArrowCursor},
        {3, Qt::SizeAllCursor},      {4, Qt::SizeHorCursor},    {5, Qt::SizeVerCursor},
        {6, Qt::SizeFDiagCursor},    {7, Qt::SizeBDiagCursor},  {17, Qt::CrossCursor},
        {18, Qt::WhatsThisCursor},   {19, Qt::OpenHandCursor},  {20, Qt::ForbiddenCursor},
        {21, Qt::ClosedHandCursor},
    };
    for (const CursorCase& c : cases) {
        // The I-beam is not in the table, so it marks "unchanged". Without this reset code 2 could
        // pass on the arrow left by code 1.
        window.setCursor(Qt::IBeamCursor);
        t->setCursor(nullptr, c.code); // the window argument is not used
        EXPECT_EQ(window.cursor().shape(), c.shape) << "code " << c.code;
    }
    // 22 is the first value past the table's last code, 21; the others lie below it and far above
    // it.
    for (int code : {22, -1, 1000}) {
        window.setCursor(Qt::IBeamCursor);
        t->setCursor(&window, code);
        EXPECT_EQ(window.cursor().shape(), Qt::IBeamCursor) << "code " << code;
    }
}

TEST_F(ShellHooks, PictureCursorsMissingLeaveTheCursorAlone)
{
    // This build carries no cursor pictures; a code whose picture is absent changes nothing.
    EXPECT_EQ(ShellCursors::buildPictureCursors(), 0);
    EXPECT_STREQ(ShellCursors::picturePath(3), ":/cursors/BMPS/cursors_CRUP.png");
    EXPECT_EQ(ShellCursors::picturePath(9), nullptr);
    QWidget window;
    window.setCursor(Qt::IBeamCursor);
    // Codes 8 to 16 are the gap in the table of the previous test.
    for (int code = 8; code <= 16; ++code)
        EXPECT_FALSE(ShellCursors::apply(&window, code)) << code;
    EXPECT_EQ(window.cursor().shape(), Qt::IBeamCursor);
    ShellCursors::releasePictureCursors();
    EXPECT_FALSE(ShellCursors::apply(&window, 8));
}

// A project window's canvas as the scroll protocol sees it.
struct Canvas {
    // Must stay declared before `area`: the area is its child and a member too, so it has to be
    // destroyed first, or the window would delete it.
    QWidget window;
    QAbstractScrollArea area{&window};
    int contentWidth = 0;
    int contentHeight = 0;
    Canvas()
    {
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(300, 200);
        window.resize(300, 200);
        window.show();
        QCoreApplication::processEvents();
    }
    // Hands out pointers into this object; the protocol keeps the content sizes through them, so
    // the canvas must outlive the registered source.
    ScrollCanvasRef ref() { return {&window, &area, &contentWidth, &contentHeight}; }
};

// The second argument picks the bar, 1 horizontal and 0 vertical. The third is the action: 0 sets
// the position, 1 reads it, 2 sets the content size, 3 reads it. Setting returns 0, as do unknown
// actions.
TEST_F(ShellHooks, ScrollBarProtocol)
{
    Canvas c;
    // The address of the canvas serves as the window handle; any other handle yields an empty
    // reference.
    setScrollCanvasSource([&](void* w) { return w == &c ? c.ref() : ScrollCanvasRef{}; });
    const int pageW = c.area.viewport()->width();
    const int pageH = c.area.viewport()->height();
    ASSERT_GT(pageW, 0);
    ASSERT_GT(pageH, 0);

    EXPECT_EQ(t->scrollBars(&c, 1, 2, 2000), 0);
    EXPECT_EQ(t->scrollBars(&c, 0, 2, 900), 0);
    // The range is content minus page: with a page of 300, a content of 2000 gives a maximum of
    // 1700.
    EXPECT_EQ(c.area.horizontalScrollBar()->maximum(), 2000 - pageW);
    EXPECT_EQ(c.area.horizontalScrollBar()->pageStep(), pageW);
    EXPECT_EQ(c.area.verticalScrollBar()->maximum(), 900 - pageH);
    EXPECT_EQ(c.area.verticalScrollBar()->pageStep(), pageH);
    EXPECT_EQ(t->scrollBars(&c, 1, 3, 0), 2000);
    EXPECT_EQ(t->scrollBars(&c, 0, 3, 0), 900);

    EXPECT_EQ(t->scrollBars(&c, 1, 0, 150), 0);
    EXPECT_EQ(t->scrollBars(&c, 1, 1, 0), 150);
    // The vertical bar still stands at 0, so the axes do not influence each other.
    EXPECT_EQ(t->scrollBars(&c, 0, 1, 0), 0);
    EXPECT_EQ(t->scrollBars(&c, 1, 0, 1000000), 0); // the slider keeps to its range
    EXPECT_EQ(t->scrollBars(&c, 1, 1, 0), 2000 - pageW);

    // Content smaller than the page: nothing to scroll, the size is still kept.
    EXPECT_EQ(t->scrollBars(&c, 1, 2, pageW / 2), 0);
    EXPECT_LE(c.area.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(c.area.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(t->scrollBars(&c, 1, 3, 0), pageW / 2);

    EXPECT_EQ(t->scrollBars(&c, 1, 4, 5), 0);
    EXPECT_EQ(t->scrollBars(&c, 1, -1, 5), 0);

    int otherWindow = 0;
    EXPECT_EQ(t->scrollBars(&otherWindow, 1, 1, 0), 0); // a window without canvas
    EXPECT_EQ(t->scrollBars(nullptr, 1, 3, 0), 0);
}

} // namespace
