// The projection dialog offscreen on a synthetic 360 x 180 degree panorama:
// the start view, presets, the little-planet tab and back, the wheel with
// its full notches, the 500 ms edit delay, the render onto the result tab
// with its zoom steps, a keep-inside view of a partial panorama, and the
// field-of-view picker returning the view within its limits.

#include "app/dialogs/fov_preview.h"
#include "app/dialogs/rectilinear_dialog.h"

#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/memory_limit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Builds the synthetic source image. Each pixel encodes its own position: x modulo 256 in bits 16
// to 23, y modulo 256 in bits 8 to 15, and a constant 0x40 in the low byte. Pixel (300, 2) becomes
// 0x002C0240, since 300 % 256 is 44 or 0x2C. At the default 1440 x 720 a full sphere has four
// pixels per degree in both directions. The caller owns the image and must keep it alive while a
// dialog holds the raw pointer.
std::unique_ptr<orx::PanoImage> sphere(int w = 1440, int h = 720)
{
    auto img = std::make_unique<orx::PanoImage>(w, h, orx::PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(img->rows[y])[x] = uint32_t((x % 256) << 16 | (y % 256) << 8 | 0x40);
    return img;
}

// Finds a widget or action by its object name anywhere below w, so the names in the form are part
// of what these tests rely on. A wrong name or type is recorded as a failure, but the test runs on
// and gets null back.
template <typename T>
T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
}

// Runs the event loop until done() holds; the long cap only keeps a broken
// build from hanging, it is no measure of speed.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    // Timers fire inside processEvents, so the dialog's delayed edits can happen while this loop
    // waits. Each pass handles events for at most about 10 ms before the condition is looked at
    // again.
    while (!done() && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met by the last pass counts even when the time ran out
    // during it.
    return done();
}

// Sends one wheel event with an angle delta in Qt's unit, where 120 is one notch of a usual wheel
// and 60 is half of one. sendEvent delivers it before returning, so the values can be checked on
// the next line without running the event loop.
void wheel(QWidget* target, QPoint at, int delta)
{
    QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Gives each test a new dialog on a full sphere. The start values are known from it: pan 180, tilt
// 0 and a field of view of 60 degrees, and the tests below count from these.
class Projection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // config is shared by the whole process, so the switches are set here for each test
        // instead of relying on what an earlier test left behind.
        config.stitch.CheckConstraints = 1;
        config.stitch.ConvergingVerticals = 0;
        config.stitch.BicubicPerspective = 0;
        pano = sphere();
        dialog = std::make_unique<RectilinearDialog>(nullptr);
        dialog->setPano(pano.get(), 0, 360, -90, 90, true, true, nullptr, nullptr);
        dialog->resize(1000, 700);
        dialog->show();
        // Lets the show and resize events through, so that the preview has its real size before a
        // test asks for its centre.
        QApplication::processEvents();
    }
    // Declared before the dialog on purpose: members are destroyed in reverse order, so the dialog
    // goes first and the image it was handed as a raw pointer is still there.
    std::unique_ptr<orx::PanoImage> pano;
    std::unique_ptr<RectilinearDialog> dialog;
};

TEST_F(Projection, StartsAtHalfTheExtentAndFillsItsControls)
{
    const PanoPrevVals& v = dialog->values();
    // The middle of the extent given to setPano: (0 + 360) / 2 is 180 for pan, and (-90 + 90) / 2
    // is 0 for tilt.
    EXPECT_DOUBLE_EQ(v.pan, 180);
    EXPECT_DOUBLE_EQ(v.tilt, 0);
    EXPECT_DOUBLE_EQ(v.hfov, 60);
    EXPECT_EQ(v.outputWidth, 2400);
    EXPECT_EQ(v.outputHeight, 1500);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*dialog, "panEdit")->value(), 180);
    EXPECT_EQ(child<QLabel>(*dialog, "destLabel")->text(), QStringLiteral("Ergebnis: 2400 x 1500 Pixel"));
    EXPECT_TRUE(child<QLabel>(*dialog, "qualityLabel")->text().startsWith(
        QStringLiteral("Qualität der Bildauflösung für\ndiese Ausschnittsgröße: ")));
    EXPECT_EQ(child<QLabel>(*dialog, "panoramaLabel")->text(), QStringLiteral("Ausgangsgröße: 1440 x 720 Pixel"));
    auto* tabs = child<QTabWidget>(*dialog, "tabWidget");
    EXPECT_EQ(tabs->count(), 1) << "no result tab before the first render";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Projektion erstellen"));
}

TEST_F(Projection, PresetsSetBothSizesAtOnce)
{
    auto* first = child<QAction>(*dialog, "sizeAction1");
    EXPECT_EQ(first->text(), QStringLiteral("2400x1500Pixel"));
    // Triggering the action does not wait for the edit delay: values and both spin boxes are
    // compared straight afterwards.
    child<QAction>(*dialog, "sizeAction3")->trigger();
    EXPECT_EQ(dialog->values().outputWidth, 1600);
    EXPECT_EQ(dialog->values().outputHeight, 900);
    EXPECT_EQ(child<QSpinBox>(*dialog, "widthEdit")->value(), 1600);
    EXPECT_EQ(child<QSpinBox>(*dialog, "heightEdit")->value(), 900);
}

TEST_F(Projection, TypedValuesApplyAfterTheEditDelay)
{
    child<QDoubleSpinBox>(*dialog, "hfovEdit")->setValue(75);
    // setValue restarts nothing visible yet: the spin box holds 75 while the dialog's values keep
    // 60 until the delay has run out.
    EXPECT_DOUBLE_EQ(dialog->values().hfov, 60) << "not at once";
    EXPECT_TRUE(waitUntil([&] { return dialog->values().hfov == 75; }));
    EXPECT_DOUBLE_EQ(dialog->values().hfov, 75);
}

TEST_F(Projection, LittlePlanetTabAndBack)
{
    auto* tabs = child<QTabWidget>(*dialog, "projectionWidget");
    child<QDoubleSpinBox>(*dialog, "tiltEdit")->setValue(12);
    // The tilt must have been taken over before the tab changes, otherwise the return to the first
    // tab would have no 12 to bring back.
    ASSERT_TRUE(waitUntil([&] { return dialog->values().tilt == 12; }));
    tabs->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*dialog, "tiltEdit_2")->value(), 90);
    // isHidden asks for the label's own state, so the answer does not depend on whether its
    // parents are on screen.
    EXPECT_TRUE(child<QLabel>(*dialog, "qualityLabel")->isHidden());
    // The wheel zooms the planet here, two steps a notch.
    const int zoom = dialog->values().planetZoom;
    QWidget* preview = dialog->previewWidget();
    wheel(preview, preview->rect().center(), 120);
    EXPECT_EQ(dialog->values().planetZoom, zoom + 2);
    tabs->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*dialog, "tiltEdit")->value(), 12) << "the planar tilt comes back";
    EXPECT_FALSE(child<QLabel>(*dialog, "qualityLabel")->isHidden());
}

// Wheel movement adds up until a notch of 120 is full, and a full notch changes the field of view
// by 2 degrees. From 60: -120 gives 62, +60 changes nothing yet, another +60 outside the view is
// ignored, and a last +60 inside completes the notch and returns to 60. Had the outside event
// counted, the change would have come one event too early.
TEST_F(Projection, TheWheelActsOnFullNotchesInsideTheViewOnly)
{
    QWidget* preview = dialog->previewWidget();
    const QPoint centre = preview->rect().center();
    ASSERT_TRUE(dialog->isInside(centre.x(), centre.y()));
    const double hfov = dialog->values().hfov;
    wheel(preview, centre, -120);
    EXPECT_DOUBLE_EQ(dialog->values().hfov, hfov + 2);
    wheel(preview, centre, 60);
    EXPECT_DOUBLE_EQ(dialog->values().hfov, hfov + 2) << "half a notch";
    wheel(preview, QPoint(0, 0), 60);
    EXPECT_DOUBLE_EQ(dialog->values().hfov, hfov + 2) << "outside the view: not counted";
    wheel(preview, centre, 60);
    EXPECT_DOUBLE_EQ(dialog->values().hfov, hfov) << "the second half completes the notch";
    // A hundred notches would take 200 degrees off the 60, so the value has to stop at its lower
    // limit of 1.
    for (int i = 0; i < 100; ++i)
        wheel(preview, centre, 120);
    EXPECT_DOUBLE_EQ(dialog->values().hfov, 1);
}

TEST_F(Projection, RenderShowsTheResultTabAtOneToOne)
{
    child<QAction>(*dialog, "sizeAction6")->trigger(); // 1024 x 768
    child<QPushButton>(*dialog, "renderButton")->click();
    // The result is there as soon as click returns, so rendering is finished within the button's
    // handler and no waiting is needed.
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->width, 1024);
    EXPECT_EQ(dialog->result()->height, 768);
    auto* tabs = child<QTabWidget>(*dialog, "tabWidget");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Ergebnis"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    auto* zoom = child<QLabel>(*dialog, "zoomLabel");
    EXPECT_EQ(zoom->text(), QStringLiteral("Ansicht: 1:1"));
    // Zoom step 0 is 1:1. Positive steps shrink the view to 1:(n + 1) and negative ones enlarge it
    // to (1 - n):1. Twelve clicks out stop at step 9, shown as 1:10; twenty clicks in from there
    // would reach -11 but stop at -6, shown as 7:1.
    for (int i = 0; i < 12; ++i)
        child<QPushButton>(*dialog, "zoomOutButton")->click();
    EXPECT_EQ(dialog->resultZoom(), 9);
    EXPECT_EQ(zoom->text(), QStringLiteral("Ansicht: 1:10"));
    for (int i = 0; i < 20; ++i)
        child<QPushButton>(*dialog, "zoomInButton")->click();
    EXPECT_EQ(dialog->resultZoom(), -6);
    EXPECT_EQ(zoom->text(), QStringLiteral("Ansicht: 7:1"));
    // A second render returns to 1:1.
    tabs->setCurrentIndex(0);
    child<QPushButton>(*dialog, "renderButton")->click();
    EXPECT_EQ(dialog->resultZoom(), 0);
    // Still two tabs: the second render reuses the result tab instead of adding another.
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

TEST_F(Projection, AResultTooLargeForMemoryIsReportedAndTheDialogLivesOn)
{
    if (orx::test::sanitizersActive())
        GTEST_SKIP() << "address limits do not work under the sanitizers";
    // 32000 x 32000 pixels of four bytes: 4 GB, with 1 GB of room.
    const int code = orx::test::runWithAddressLimit(size_t(1) << 30, [this] {
        orx::FuncThread::overrideNumberOfCores(1);
        std::vector<QString> errors;
        ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            errors.push_back(text);
            return 1024;
        });
        child<QSpinBox>(*dialog, "widthEdit")->setValue(32000);
        child<QSpinBox>(*dialog, "heightEdit")->setValue(32000);
        // Calls the slot behind the edit delay by its name, so the typed sizes apply at once.
        // Renaming the slot breaks this call at run time, not at compile time, and the check below
        // then returns 2.
        QMetaObject::invokeMethod(dialog.get(), "editTimerTimer");
        if (dialog->values().outputWidth != 32000)
            return 2;
        child<QPushButton>(*dialog, "renderButton")->click();
        if (dialog->result())
            return 3;
        if (errors.size() != 1)
            return 4;
        // Still usable: a small view renders.
        child<QAction>(*dialog, "sizeAction6")->trigger();
        child<QPushButton>(*dialog, "renderButton")->click();
        return dialog->result() && dialog->result()->width == 1024 ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
}

TEST(ProjectionPartial, AKeepInsideViewGivesTheRowsItAnnounces)
{
    config.stitch.CheckConstraints = 1;
    config.stitch.ConvergingVerticals = 0;
    // A cylindrical strip of 120 x 40 degrees.
    auto pano = sphere(1200, 400);
    RectilinearDialog d(nullptr);
    d.setPano(pano.get(), 0, 120, -20, 20, false, false, nullptr, nullptr);
    d.show();
    QApplication::processEvents();
    const PanoPrevVals& v = d.values();
    // At most half of the 120 degrees. The next check keeps the left edge of the view, pan minus
    // half the field of view, at or right of the strip's start at 0, with a small allowance for
    // rounding.
    EXPECT_LE(v.hfov, 60);
    EXPECT_GE(v.pan - v.hfov / 2, -1e-6);
    child<QAction>(d, "sizeAction5")->trigger(); // 2400 x 2400: taller than the strip
    child<QPushButton>(d, "renderButton")->click();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(d.result()->width, 2400);
    // The width is kept and the height gives way, and the label must announce the height that was
    // really rendered rather than the 2400 asked for.
    EXPECT_LT(d.result()->height, 2400);
    EXPECT_EQ(child<QLabel>(d, "destLabel")->text(),
              QStringLiteral("Ergebnis: 2400 x %1 Pixel").arg(d.result()->height));
}

TEST(FieldOfView, OkReturnsTheViewWithinItsLimitsAndCancelNothing)
{
    config.stitch.CheckConstraints = 1;
    auto pano = sphere();
    for (bool ok : {true, false}) {
        FovPreviewRequest r;
        r.image = pano.get();
        r.viewerWidth = 640;
        r.viewerHeight = 480;
        r.pan = 90;
        r.tilt = 10;
        // Deliberately above maxHfov: accepting has to bring 90 down to 50, while cancelling has
        // to leave the 90 as it is.
        r.viewHfov = 90;
        r.minHfov = 30;
        r.maxHfov = 50;
        // Queued before the call below, which blocks until the dialog closes. The timer then fires
        // inside the modal event loop, where the open dialog is the active modal widget.
        QTimer::singleShot(100, [ok] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Sichtfeld einstellen..."));
            auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("projectionWidget"));
            EXPECT_EQ(tabs->count(), 1) << "no little-planet tab";
            EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("renderButton"))->isVisible());
            EXPECT_TRUE(d->findChild<QDialogButtonBox*>(QStringLiteral("okCancelBox"))->isVisible());
            EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("vertFOVLabel"))->text().startsWith(
                QStringLiteral("Vert. Bildwinkel (VFOV): ")));
            if (ok)
                d->accept();
            else
                d->reject();
        });
        const bool chosen = chooseFieldOfView(nullptr, r);
        EXPECT_EQ(chosen, ok);
        if (ok) {
            EXPECT_NEAR(r.pan, 90, 1e-9);
            EXPECT_NEAR(r.tilt, 10, 1e-9);
            EXPECT_NEAR(r.viewHfov, 50, 1e-9) << "brought within the limits";
        } else {
            EXPECT_DOUBLE_EQ(r.viewHfov, 90) << "cancel leaves the request";
        }
    }
    // A request without an image returns false. No timer is waiting to close a dialog here, so the
    // call has to come back by itself.
    FovPreviewRequest none;
    EXPECT_FALSE(chooseFieldOfView(nullptr, none));
}

} // namespace
