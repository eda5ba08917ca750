// The new-project wizard on its own (the main window is a stand-in that
// records what it receives) and the label button.
#include "app/dialogs/label_button.h"
#include "app/dialogs/project_type_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/shell_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace {

// Stands in for the main window: records the events posted to it.
class Receiver : public QWidget {
public:
    // Event types in the order of delivery.
    std::vector<int> types;

protected:
    // Qt delivers events of user-defined types here, so the window's own show or paint events do
    // not get into the list.
    void customEvent(QEvent* e) override { types.push_back(int(e->type())); }
};

// Gives each test a fresh receiver as main window and a default configuration with the wizard
// switched on. config, the main window and the responder are global, so TearDown drops the
// responder and restores the window.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = orx::_CONFIG();
        config.ShowProjectDialog = true;
        previousMain = shellMainWindow();
        setShellMainWindow(&main);
    }
    void TearDown() override
    {
        ProjectTypeDialog::setResponder({});
        setShellMainWindow(previousMain);
    }
    // Runs the wizard modally with `answer` in place of the user and
    // delivers what it posted.
    int runWith(ProjectTypeDialog& w, ProjectTypeDialog::Responder answer)
    {
        ProjectTypeDialog::setResponder(std::move(answer));
        const int result = w.run();
        // The wizard posts its task instead of sending it, and no event loop runs in the test:
        // without this call the event would stay in the queue.
        QCoreApplication::sendPostedEvents(&main);
        return result;
    }
    QList<QPushButton*> buttons(ProjectTypeDialog& w)
    {
        // The order is that of the index taken by description() and of the case tables below.
        return {w.singleRowButton, w.multiRowButton, w.documentButton, w.importPanoImageButton, w.projectButton};
    }

    Receiver main;
    QWidget* previousMain = nullptr;
};

TEST_F(Wizard, BuiltDisabledWithItsTextsAndPictures)
{
    ProjectTypeDialog w(nullptr, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Orravix 2.6.7"));
    EXPECT_TRUE(w.windowFlags() & Qt::Tool);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowSystemMenuHint);
    // 382 x 518 before the dialog scaling of 1.2.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.size(), w.minimumSize());
    // 382 * 1.2 = 458.4 and 518 * 1.2 = 621.6; the tolerance of 1 allows for rounding either way.
    EXPECT_NEAR(w.width(), 382 * 1.2, 1.0);
    EXPECT_NEAR(w.height(), 518 * 1.2, 1.0);
    EXPECT_FALSE(w.ready);
    EXPECT_FALSE(w.chosen);
    // The timer that enables the buttons is made when the window is shown, not when it is built.
    EXPECT_EQ(w.enableTimer, nullptr);
    EXPECT_EQ(w.headLabel->text(), QStringLiteral("Neues Projekt - Aufgabe auswählen"));
    EXPECT_EQ(w.headLabel2->text(), w.headLabel->text());
    EXPECT_EQ(w.headLabel->font().pointSize(), 15);
    EXPECT_EQ(w.headLabel2->font().pointSize(), 15);
    // headLabel2 is the white text in front and headLabel its shadow with the same words, so a
    // change of the heading has to reach both.
    EXPECT_EQ(w.headLabel2->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(w.headLabel2->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(118, 116, 108));
    // The shadows lie a pixel off, a pixel or two once scaled.
    auto offset = [](QWidget* a, QWidget* b) { return b->pos() - a->pos(); };
    // Both differences are shadow minus front text, so positive values put the shadow below and to
    // the right. Desc2 is the shadow of Desc.
    for (QPoint d : {offset(w.headLabel2, w.headLabel), offset(w.Desc, w.Desc2)}) {
        EXPECT_TRUE(d.x() >= 1 && d.x() <= 2 && d.y() >= 1 && d.y() <= 2) << d.x() << "," << d.y();
    }
    ASSERT_NE(w.label->pixmap().isNull(), true) << "banner picture missing";

    struct Case {
        const char* text;
        QSize iconSize;
    };
    const Case cases[] = {
        {"Einreihiges Panorama erstellen", {112, 39}}, {"Mehrreihiges Panorama erstellen", {80, 60}},
        {"Dokument zusammenfügen", {63, 45}},          {"Panoramabild importieren", {96, 45}},
        {"Projekt laden", {70, 45}},
    };
    const QList<QPushButton*> list = buttons(w);
    for (int i = 0; i < 5; ++i) {
        QPushButton* b = list[i];
        EXPECT_EQ(b->text(), QString::fromUtf8(cases[i].text));
        EXPECT_FALSE(b->isEnabled()) << i;
        // Buttons in a QDialog are auto-default unless told otherwise, and the Enter key would
        // then press one.
        EXPECT_FALSE(b->autoDefault()) << i;
        EXPECT_FALSE(b->isDefault()) << i;
        EXPECT_TRUE(b->font().bold()) << i;
        EXPECT_FALSE(b->icon().isNull()) << "picture of button " << i;
        EXPECT_EQ(b->iconSize(), cases[i].iconSize) << i;
        EXPECT_EQ(b->size(), list[0]->size()) << i;
        if (i > 0) {
            EXPECT_GT(b->y(), list[i - 1]->y()) << i;
        }
    }
    EXPECT_EQ(w.dontShowBox->text(), QStringLiteral("Dieses Fenster nicht mehr anzeigen"));
    EXPECT_FALSE(w.dontShowBox->isEnabled());
    EXPECT_FALSE(w.dontShowBox->isChecked());
    EXPECT_GT(w.dontShowBox->y(), list[4]->y());

    // Bottom to top: banner, shadows and heading, buttons, description.
    const QObjectList order = w.children();
    // Children later in the list are painted over earlier ones, so a smaller index lies further
    // back. This keeps the shadows behind the text they belong to.
    auto at = [&](QObject* o) { return order.indexOf(o); };
    EXPECT_LT(at(w.label), at(w.Desc2));
    EXPECT_LT(at(w.Desc2), at(w.headLabel));
    EXPECT_LT(at(w.headLabel), at(w.headLabel2));
    EXPECT_LT(at(w.headLabel2), at(w.groupBox));
    EXPECT_LT(at(w.groupBox), at(w.Desc));
}

TEST_F(Wizard, ButtonsWaitForTheTimerAfterTheShow)
{
    ProjectTypeDialog w(nullptr, nullptr);
    // Before it is ready a choice does nothing, even when reached directly.
    w.on_singleRowButton_clicked();
    // An event wrongly posted by the call above would be delivered here and show up in types.
    QCoreApplication::sendPostedEvents(&main);
    EXPECT_TRUE(main.types.empty());
    EXPECT_FALSE(w.chosen);

    w.show();
    // Showing the window starts the delay of 300 ms during which the buttons stay disabled, so a
    // click made just as it appears chooses nothing.
    ASSERT_NE(w.enableTimer, nullptr);
    EXPECT_TRUE(w.enableTimer->isActive());
    EXPECT_EQ(w.enableTimer->interval(), 300);
    EXPECT_FALSE(w.singleRowButton->isEnabled());
    w.projectButton->click();
    QCoreApplication::sendPostedEvents(&main);
    EXPECT_TRUE(main.types.empty());

    // Called directly instead of waiting for the timer. It sets ready, enables the controls and
    // drops the timer.
    w.onTimer();
    EXPECT_TRUE(w.ready);
    EXPECT_EQ(w.enableTimer, nullptr); // fires once
    for (QPushButton* b : buttons(w))
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w.dontShowBox->isEnabled());
    // Shown again: a fresh timer, which finds the buttons enabled.
    w.hide();
    w.show();
    // Each show makes a new timer, even though ready is already set; running onTimer a second time
    // must do no harm.
    ASSERT_NE(w.enableTimer, nullptr);
    w.onTimer();
    EXPECT_EQ(w.enableTimer, nullptr);
}

TEST_F(Wizard, EachButtonPostsItsTaskAndCloses)
{
    struct Case {
        int button;
        int event;
    };
    const Case cases[] = {
        {0, AppEvent::SingleRowTask}, {1, AppEvent::MultiRowTask}, {2, AppEvent::DocumentTask},
        {3, AppEvent::ImportPanorama}, {4, AppEvent::OpenProject},
    };
    for (const Case& k : cases) {
        main.types.clear();
        ProjectTypeDialog w(nullptr, nullptr);
        bool visibleWhenAsked = false;
        const int result = runWith(w, [&](ProjectTypeDialog& d) {
            visibleWhenAsked = d.isVisible();
            // The responder gets the window with its buttons still disabled, so onTimer has to run
            // before the click can count.
            d.onTimer();
            buttons(d)[k.button]->click();
        });
        EXPECT_TRUE(visibleWhenAsked) << k.button;
        // The choice reaches the main window as an event and not through the result, which is the
        // same as for a window closed without one.
        EXPECT_EQ(result, QDialog::Rejected) << k.button; // closed, not accepted
        EXPECT_FALSE(w.isVisible()) << k.button;
        EXPECT_TRUE(w.chosen) << k.button;
        EXPECT_EQ(main.types, (std::vector<int>{k.event})) << k.button;
        EXPECT_TRUE(config.ShowProjectDialog) << k.button;
    }
}

TEST_F(Wizard, TheCheckBoxDecidesTheSettingOnlyWithAChoice)
{
    // Only a choice writes the setting, and it then becomes the opposite of the tick. The third
    // case shows that this can also switch the wizard back on; without a choice the first value
    // stays.
    struct Case {
        bool initially;
        bool ticked;
        bool choose;
        bool expected;
    };
    const Case cases[] = {
        {true, true, true, false},   // ticked: no more wizards
        {true, false, true, true},   // unticked: stays on
        {false, false, true, true},  // a choice with the box unticked switches it on
        {true, true, false, true},   // closed without a choice: unchanged
        {false, false, false, false},
    };
    for (const Case& k : cases) {
        main.types.clear();
        config.ShowProjectDialog = k.initially;
        ProjectTypeDialog w(nullptr, nullptr);
        runWith(w, [&](ProjectTypeDialog& d) {
            d.onTimer();
            d.dontShowBox->setChecked(k.ticked);
            if (k.choose)
                d.documentButton->click();
            else
                d.close();
        });
        EXPECT_EQ(config.ShowProjectDialog, k.expected) << k.initially << k.ticked << k.choose;
        EXPECT_EQ(main.types.size(), k.choose ? 1u : 0u);
    }
}

TEST_F(Wizard, LeftOpenByTheResponderItClosesWithoutAChoice)
{
    ProjectTypeDialog w(nullptr, nullptr);
    // The responder returns with the window still open, so run() has to close it itself or the
    // modal call would not end.
    EXPECT_EQ(runWith(w, [](ProjectTypeDialog& d) { d.onTimer(); }), QDialog::Rejected);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(main.types.empty());
}

TEST_F(Wizard, WithoutAScreenItIsNotShownAndAnswersAsClosed)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    config.ShowProjectDialog = true;
    ProjectTypeDialog w(nullptr, nullptr);
    // No responder is set and the platform has no screen. run() has to return at once, since
    // nobody could close a modal window here.
    EXPECT_EQ(w.run(), QDialog::Rejected);
    EXPECT_FALSE(w.isVisible());
    QCoreApplication::sendPostedEvents(&main);
    EXPECT_TRUE(main.types.empty());
    EXPECT_TRUE(config.ShowProjectDialog);
}

TEST_F(Wizard, ThePointerOnAButtonShowsItsDescription)
{
    ProjectTypeDialog w(nullptr, nullptr);
    w.show();
    const QList<QPushButton*> list = buttons(w);
    // Sends the event straight to the button, so no real pointer is needed and disabled buttons
    // can be tried as well.
    auto enter = [](QWidget* b) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(b, &e);
    };
    auto leave = [](QWidget* b) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(b, &e);
    };
    // Before the buttons are enabled too, and from one button to the next.
    for (int i = 0; i < 5; ++i) {
        enter(list[i]);
        EXPECT_EQ(w.Desc->text(), ProjectTypeDialog::description(i)) << i;
        EXPECT_EQ(w.Desc2->text(), w.Desc->text()) << i;
    }
    EXPECT_TRUE(ProjectTypeDialog::description(0).startsWith(QStringLiteral("Einreihiges Panorama erstellen.")));
    EXPECT_EQ(ProjectTypeDialog::description(4),
              QStringLiteral("Projekt laden. Bestehendes Orravix-Projekt öffnen und bearbeiten oder ausgeben."));
    // Indexes outside 0 to 4 give an empty text.
    EXPECT_TRUE(ProjectTypeDialog::description(5).isEmpty());
    EXPECT_TRUE(ProjectTypeDialog::description(-1).isEmpty());
    leave(list[4]);
    EXPECT_TRUE(w.Desc->text().isEmpty());
    EXPECT_TRUE(w.Desc2->text().isEmpty());
    // Other widgets leave the description alone.
    enter(list[1]);
    enter(w.dontShowBox);
    EXPECT_EQ(w.Desc->text(), ProjectTypeDialog::description(1));

    // After a choice hovering changes nothing.
    w.onTimer();
    // The choice sets chosen, after which neither entering nor leaving a button may touch the text
    // shown last.
    w.singleRowButton->click();
    enter(list[3]);
    EXPECT_EQ(w.Desc->text(), ProjectTypeDialog::description(1));
    leave(list[3]);
    EXPECT_EQ(w.Desc->text(), ProjectTypeDialog::description(1));
    QCoreApplication::sendPostedEvents(&main);
}

// The label button.

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // `button` is the one that changed, `held` those still down after the event; a release
    // therefore leaves its own button out of `held`. The event is handled before sendEvent
    // returns, even on a widget not shown.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

QPixmap filled(QColor c)
{
    QPixmap p(60, 20);
    p.fill(c);
    return p;
}

TEST(LabelButton, PlainFormClicksOnceAfterALeftPressAndKeepsItsText)
{
    QLabelButton b(nullptr);
    b.setText(QStringLiteral("Ordner"));
    b.resize(60, 20);
    int clicks = 0;
    QObject::connect(&b, &QLabelButton::clicked, [&] { ++clicks; });
    // Left press inside, release far outside: one click.
    mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // The pointer is outside while the button is held. The plain form stays armed, so the release
    // still counts as a click.
    mouse(&b, QEvent::MouseMove, {200, 5}, Qt::NoButton, Qt::LeftButton);
    mouse(&b, QEvent::MouseButtonRelease, {200, 80}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    // A right press arms nothing.
    mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
    mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    // A left press released by another button still clicks, once.
    mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // The first release of whichever button fires the click and disarms the label, so the left
    // release that follows adds none: the count goes from 1 to 2.
    mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::LeftButton);
    mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(b.text(), QStringLiteral("Ordner"));
    EXPECT_TRUE(b.pixmap().isNull());
    EXPECT_FALSE(b.usesPixmaps);
}

TEST(LabelButton, PictureFormShowsThePictureOfEachState)
{
    // Three different solid colours, so that the pictures of two states cannot be mistaken for
    // each other.
    QLabelButton b(nullptr, filled(Qt::blue), filled(Qt::green), filled(Qt::red), QStringLiteral("OK"), Qt::white);
    EXPECT_EQ(b.size(), QSize(60, 20));
    EXPECT_TRUE(b.hasMouseTracking());
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(b.font().bold());
    EXPECT_EQ(b.font().pixelSize(), 13);
    // The caption is drawn into the pictures, the pressed one a pixel lower
    // and further right.
    const QImage normal = b.normalPixmap.toImage();
    const QImage pressed = b.pressedPixmap.toImage();
    EXPECT_NE(normal, filled(Qt::blue).toImage());
    // Finds the first caption pixel, row by row. Blue, green and red backgrounds each have at most
    // one of red and green above 128, so a pixel with both must come from the white text. (-1, -1)
    // means none was found.
    auto firstWhite = [](const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qRed(img.pixel(x, y)) > 128 && qGreen(img.pixel(x, y)) > 128)
                    return QPoint(x, y);
        return QPoint(-1, -1);
    };
    const QPoint n = firstWhite(normal);
    const QPoint p = firstWhite(pressed);
    ASSERT_NE(n, QPoint(-1, -1));
    // Both pictures carry the same caption, so its first bright pixel moves by exactly the shift
    // of the text.
    EXPECT_EQ(p, n + QPoint(1, 1));

    auto shows = [&](const QPixmap& expected) { return b.pixmap().toImage() == expected.toImage(); };
    EXPECT_TRUE(shows(b.normalPixmap));
    // A move with no button held reaches a widget only with mouse tracking on, which is why that
    // is checked above.
    mouse(&b, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(shows(b.hoverPixmap));
    mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(shows(b.pressedPixmap));
    mouse(&b, QEvent::MouseMove, {6, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(shows(b.pressedPixmap));
    // (59, 19) is the last pixel inside 60 x 20, so the label returns to the hover picture; a
    // release at x = 60 goes back to the normal one.
    mouse(&b, QEvent::MouseButtonRelease, {59, 19}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(shows(b.hoverPixmap));
    mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(&b, QEvent::MouseButtonRelease, {60, 5}, Qt::LeftButton, Qt::NoButton); // x == width is outside
    EXPECT_TRUE(shows(b.normalPixmap));
    mouse(&b, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_TRUE(shows(b.normalPixmap));
}

} // namespace
