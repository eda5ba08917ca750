// The threaded callback preview (worker passes, requests, clean stops) and
// the rotate dialog's mapping and crop offer.

#include "app/shell/host/config.h"
#include "app/window/callback_preview.h"
#include "app/window/rotate_dialog.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/base_image.h"

#include <QApplication>
#include <QCheckBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// What the test callbacks record; the preview's callbacks are plain functions.
struct Probe {
    std::atomic<int> lines{0};
    std::atomic<bool> offGui{true};
    std::atomic<int> slowMs{0};
    std::atomic<int> mixed{0};
    // A line at which the worker waits until the GUI thread opens the gate,
    // so a test acts at a known point of a pass whatever the load.
    std::atomic<int> holdAt{-1};
    std::atomic<bool> held{false};
    std::atomic<bool> open{false};
    // The worker, as its callback sees it: a held worker has the image lock,
    // so the test makes its request straight to the worker, which takes
    // only the request lock.
    std::atomic<CallbackPreviewThread*> worker{nullptr};
    std::thread::id gui;
    int shared = 0;   // changed by the GUI thread under the request lock
    int passCopy = 0; // taken at the start of a pass
    int lineZero = 0; // the copy line 0 saw
    std::vector<int> order; // the lines in the order drawn (worker only)
} probe;

int probeLine(int y, unsigned char* line)
{
    if (std::this_thread::get_id() == probe.gui)
        probe.offGui = false;
    if (y == 0)
        probe.lineZero = probe.passCopy;
    else if (probe.passCopy != probe.lineZero)
        probe.mixed++;
    std::memset(line, y & 0xFF, 4);
    probe.order.push_back(y);
    ++probe.lines;
    if (y == probe.holdAt) {
        probe.worker = static_cast<CallbackPreviewThread*>(QThread::currentThread());
        probe.held = true;
        while (!probe.open)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (probe.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(probe.slowMs.load()));
    return 0;
}

void probePassStart()
{
    probe.passCopy = probe.shared;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe.lines = 0;
        probe.offGui = true;
        probe.slowMs = 0;
        probe.mixed = 0;
        probe.holdAt = -1;
        probe.held = false;
        probe.open = false;
        probe.worker = nullptr;
        probe.shared = probe.passCopy = probe.lineZero = 0;
        probe.order.clear();
        probe.gui = std::this_thread::get_id();
        CallbackPreview::break_line = 0;
        preview.resize(40, 30);
        preview.setLineCallback(&probeLine);
        preview.setPassStart(&probePassStart);
        QObject::connect(&preview, &CallbackPreview::rendered, [this] {
            ++rendered;
            renderedOnGui = renderedOnGui && std::this_thread::get_id() == probe.gui;
        });
    }
    CallbackPreview preview;
    int rendered = 0;
    bool renderedOnGui = true;
};

TEST_F(Preview, PassesRunOnTheWorkerAndReportOnTheGuiThread)
{
    preview.Render();
    QApplication::processEvents();
    EXPECT_EQ(probe.lines, 0); // not started
    preview.Start();
    ASSERT_TRUE(waitFor([&] { return rendered == 1; }));
    EXPECT_EQ(probe.lines, 30);
    EXPECT_TRUE(probe.offGui);
    EXPECT_TRUE(renderedOnGui);
    EXPECT_EQ(preview.picture().pixel(0, 7) & 0xFF, 7u);
    preview.Render();
    ASSERT_TRUE(waitFor([&] { return rendered == 2; }));
    EXPECT_EQ(probe.lines, 60);
    // A new size reaches the next pass.
    preview.resize(20, 10);
    preview.Render();
    ASSERT_TRUE(waitFor([&] { return rendered == 3; }));
    EXPECT_EQ(preview.picture().size(), QSize(20, 10));
    preview.Stop();
    EXPECT_FALSE(preview.isRunning());
}

TEST_F(Preview, StopDuringAPassWaitsForTheWorkerAndReportsNothing)
{
    // The worker waits at line 3 until the stop is under way; the lines after
    // it are slow, so the pass cannot end in the few instructions between
    // opening the gate and the abort flag.
    probe.slowMs = 5;
    probe.holdAt = 3;
    preview.Start();
    while (!probe.held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.open = true;
    preview.Stop();
    const int lines = probe.lines;
    EXPECT_LT(lines, 30);
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    EXPECT_EQ(probe.lines, lines); // the worker has ended
    EXPECT_EQ(rendered, 0);
    // It can be started again.
    probe.slowMs = 0;
    preview.Start();
    ASSERT_TRUE(waitFor([&] { return rendered == 1; }));
    preview.Stop();
}

TEST_F(Preview, ANewRequestEndsThePassAndTheNextResumesWhereItStopped)
{
    // The request is made while the worker waits at line 10, so the pass
    // sees it after that line, however the two threads are scheduled.
    probe.holdAt = 10;
    preview.Start();
    while (!probe.held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.worker.load()->render(-1, -1, -1, -1); // what Render() asks for the whole picture
    probe.holdAt = -1;
    probe.open = true;
    // Lines 0 to 10, then one whole pass: line 0 first, where a callback
    // prepares the pass, then from line 10 round to line 9.
    std::vector<int> expected;
    for (int y = 0; y <= 10; ++y)
        expected.push_back(y);
    expected.push_back(0);
    for (int k = 0; k < 30; ++k)
        expected.push_back((10 + k) % 30);
    // The interrupted pass reports itself too: two reports, two passes.
    ASSERT_TRUE(waitFor([&] { return rendered >= 2; }));
    preview.Stop();
    EXPECT_EQ(probe.order, expected);
    EXPECT_EQ(CallbackPreview::break_line, 0) << "a pass that ran to its end leaves no resume line";
}

// The values a pass works on are the ones copied at its start, however often
// the GUI thread changes them meanwhile.
TEST_F(Preview, APassNeverMixesTwoStatesOfItsOwnersValues)
{
    probe.slowMs = 0;
    preview.Start();
    for (int i = 1; i <= 400; ++i) {
        {
            QMutexLocker lock(&preview.requestLock());
            probe.shared = i;
        }
        preview.Render();
        if (i % 20 == 0)
            QApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return rendered >= 1; }));
    preview.Stop();
    EXPECT_EQ(probe.mixed, 0);
}

// ---- The rotate dialog's mapping.

struct Geometry {
    int w, h;
    double degrees;
    bool offered;
};

class RotateMapping : public ::testing::TestWithParam<Geometry> {};

TEST_P(RotateMapping, CropIsOfferedWhileTheInnerRectangleKeepsAQuarter)
{
    const Geometry g = GetParam();
    RotateDialog dialog;
    orx::BaseImage image(g.w, g.h, orx::PT_BGRA8);
    _rotprev_strct v;
    v.image = &image;
    v.angle = g.degrees / 180 * 3.14159265358979323846;
    RotateDialog::InitRotatePreview(&v, 400, 360);
    QApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(dialog.cropBox->isEnabled(), g.offered) << g.w << "x" << g.h << " at " << g.degrees;
    EXPECT_GE(v.x0, 1);
    EXPECT_LE(v.x1, 399);
    EXPECT_GE(v.y0, 1);
    EXPECT_LE(v.y1, 359);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotateMapping,
                         ::testing::Values(Geometry{3000, 2000, 10, true}, Geometry{3000, 2000, 30, false},
                                           Geometry{1000, 1000, 45, false}, Geometry{1000, 1000, 0, true},
                                           // inner rectangle just above and just below a quarter
                                           Geometry{3000, 2000, 16.5, true}, Geometry{3000, 2000, 17.4, false},
                                           Geometry{2000, 3000, 16.5, true}, Geometry{2000, 3000, 17.4, false},
                                           Geometry{1000, 1000, 18.2, true}, Geometry{1000, 1000, 19.0, false}));

TEST(RotateDialog, UprightImageFillsThePreviewLessOnePixelAndIsNeverEnlarged)
{
    orx::BaseImage wide(3000, 2000, orx::PT_BGRA8);
    _rotprev_strct v;
    v.image = &wide;
    RotateDialog::InitRotatePreview(&v, 400, 360);
    EXPECT_EQ(v.x0, 1);
    EXPECT_EQ(v.x1, 399);
    EXPECT_NEAR(v.y1 - v.y0, 265, 1); // 398 x 2/3, centred
    EXPECT_NEAR((v.y0 + v.y1) / 2.0, 180, 1);
    // No crop lines at 0 degrees: the corners coincide pairwise.
    EXPECT_EQ(v.X[0], v.X[1]);
    EXPECT_EQ(v.Y[0], v.Y[1]);
    orx::BaseImage small(100, 50, orx::PT_BGRA8);
    v.image = &small;
    RotateDialog::InitRotatePreview(&v, 400, 360);
    EXPECT_EQ(v.x1 - v.x0, 100);
    EXPECT_EQ(v.y1 - v.y0, 50);
}

TEST(RotateDialog, LinesMapBackIntoTheSourceAndFrameIt)
{
    orx::BaseImage img(100, 50, orx::PT_BGRA8);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            unsigned char* p = img.rows[y] + x * 4;
            p[0] = 0x30, p[1] = 0x20, p[2] = 0x10, p[3] = 0; // opaque
        }
    img.rows[10][4 * 20 + 3] = 255; // one transparent pixel
    _rotprev_strct v;
    v.image = &img;
    v.background = 0x111111;
    v.dark = 0x222222;
    v.light = 0x333333;
    RotateDialog::InitRotatePreview(&v, 400, 360);
    std::vector<uint32_t> line(400);
    auto row = [&](int y) {
        RotateDialog::DoRotateLinePreview(v, 400, y, reinterpret_cast<unsigned char*>(line.data()));
    };
    row(v.y0 + 10);
    EXPECT_EQ(line[size_t(v.x0 - 1)] & 0xFFFFFF, 0x222222u);
    EXPECT_EQ(line[size_t(v.x1)] & 0xFFFFFF, 0x333333u);
    EXPECT_EQ(line[size_t(v.x0 + 5)] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(line[size_t(v.x0 + 20)] & 0xFFFFFF, orx::EditorColors::editor_background & 0xFFFFFF);
    EXPECT_EQ(line[0] & 0xFFFFFF, 0x111111u);
    row(v.y0 - 1);
    EXPECT_EQ(line[size_t(v.x0)] & 0xFFFFFF, 0x222222u);
    // The grid inverts every 32nd column on odd rows.
    v.raster = true;
    row(v.y0 + 1 + ((v.y0 + 1) % 2 == 0 ? 1 : 0));
    const int gridX = ((v.x0 + 31) / 32) * 32;
    EXPECT_EQ(line[size_t(gridX)] & 0xFFFFFF, 0xFFFFFFu - 0x102030u);
}

std::atomic<int> rotateMixed{0};
std::atomic<int> rotatePasses{0};
double rotateAngleZero = 0;

int checkingRotateLine(int y, unsigned char* line)
{
    RotateDialog::RotateCallback(y, line);
    const double a = RotateDialog::passValues().angle;
    if (y == 0) {
        rotateAngleZero = a;
        ++rotatePasses;
    } else if (a != rotateAngleZero) {
        ++rotateMixed;
    }
    return 0;
}

// The GUI thread turns the angle while the worker draws: every line of a
// pass is drawn with the angle its first line was drawn with.
TEST(RotateDialog, APreviewPassUsesOneAngleThroughout)
{
    orx::BaseImage img(1200, 800, orx::PT_BGRA8);
    for (int y = 0; y < 800; ++y)
        std::memset(img.rows[y], 0x40, 1200 * 4);
    const auto source = RotateDialog::documentSource();
    RotateDialog::documentSource() = [] { return static_cast<orx::PanoramaBase*>(nullptr); };
    RotateDialog dialog;
    // The checking callback is in place before the first pass, and its
    // record starts clean: a callback swapped in mid-pass, or an angle left
    // from an earlier run, would count lines of a pass it never saw begin.
    rotateMixed = 0;
    rotatePasses = 0;
    rotateAngleZero = 0;
    dialog.preview()->setLineCallback(&checkingRotateLine);
    dialog.show();
    {
        QMutexLocker lock(&dialog.preview()->requestLock());
        RotPrevVals.image = &img;
    }
    // The angle keeps turning until the worker has begun several passes
    // under it, rather than for a fixed number of turns it may not get to.
    for (int i = 1; i <= 300 || (rotatePasses <= 3 && i <= 200000); ++i) {
        dialog.degEdit->setValue(std::fmod(i * 0.7, 350.0));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GT(rotatePasses, 3);
    dialog.hide();
    EXPECT_EQ(rotateMixed, 0);
    RotateDialog::documentSource() = source;
}

// A pass held at line 5 of a marked pass while the GUI thread changes the
// angle; the lines are kept as drawn.
struct HeldPass {
    std::atomic<bool> armed{false}, held{false}, open{false}, done{false};
    std::atomic<int> fullPasses{0};
    orx::BaseImage* image = nullptr;
    std::vector<std::vector<uint32_t>> drawn;
} heldPass;

int holdingRotateLine(int y, unsigned char* line)
{
    RotateDialog::RotateCallback(y, line);
    const _rotprev_strct& v = RotateDialog::passValues();
    if (v.image != heldPass.image || heldPass.done)
        return 0;
    if (!heldPass.armed) {
        if (y == v.height - 1)
            ++heldPass.fullPasses;
        return 0;
    }
    const auto* p = reinterpret_cast<const uint32_t*>(line);
    heldPass.drawn[size_t(y)].assign(p, p + v.width);
    if (y == 5) {
        heldPass.held = true;
        while (!heldPass.open)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (y == v.height - 1)
        heldPass.done = true;
    return 0;
}

// The lines are drawn from the copy the pass took at its start, not from
// the values the GUI thread changes meanwhile.
TEST(RotateDialog, APreviewPassDrawsFromTheValuesItCopiedAtItsStart)
{
    orx::BaseImage img(1200, 800, orx::PT_BGRA8);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x) {
            unsigned char* p = img.rows[y] + 4 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x + y) / 8), p[3] = 0;
        }
    const auto source = RotateDialog::documentSource();
    RotateDialog::documentSource() = [] { return static_cast<orx::PanoramaBase*>(nullptr); };
    constexpr double kDeg = 3.14159265358979323846 / 180;
    heldPass.image = &img;
    heldPass.armed = heldPass.held = heldPass.open = heldPass.done = false;
    heldPass.fullPasses = 0;
    {
        RotateDialog dialog;
        dialog.preview()->setLineCallback(&holdingRotateLine);
        dialog.show();
        const int W = dialog.preview()->width(), H = dialog.preview()->height();
        heldPass.drawn.assign(size_t(H), {});
        {
            QMutexLocker lock(&dialog.preview()->requestLock());
            RotPrevVals.image = &img;
            RotPrevVals.angle = 10 * kDeg;
        }
        dialog.preview()->Render();
        // A whole pass at 10 degrees first, so the crop offer has settled.
        ASSERT_TRUE(waitFor([] { return heldPass.fullPasses >= 1; }));
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        // A slow worker may still be in the pass the crop offer restarted,
        // and a request would resume that pass past line 5; a stopped and
        // started preview draws its next pass from line 0.
        dialog.preview()->Stop();
        CallbackPreview::break_line = 0;
        heldPass.armed = true;
        dialog.preview()->Start();
        ASSERT_TRUE(waitFor([] { return heldPass.held.load(); }));
        _rotprev_strct ten;
        {
            QMutexLocker lock(&dialog.preview()->requestLock());
            ten = RotPrevVals;
            RotPrevVals.angle = 20 * kDeg; // no request: the pass goes on
        }
        heldPass.open = true;
        ASSERT_TRUE(waitFor([] { return heldPass.done.load(); }));
        dialog.hide();
        _rotprev_strct twenty = ten;
        twenty.angle = 20 * kDeg;
        RotateDialog::InitRotatePreview(&ten, W, H);
        RotateDialog::InitRotatePreview(&twenty, W, H);
        std::vector<uint32_t> want(static_cast<size_t>(W)), other(static_cast<size_t>(W));
        int differ = 0, wrong = 0;
        for (int y = 6; y < H; ++y) {
            RotateDialog::DoRotateLinePreview(ten, W, y, reinterpret_cast<unsigned char*>(want.data()));
            RotateDialog::DoRotateLinePreview(twenty, W, y, reinterpret_cast<unsigned char*>(other.data()));
            differ += want != other;
            wrong += heldPass.drawn[size_t(y)] != want;
        }
        EXPECT_GT(differ, H / 2) << "the two angles draw different lines";
        EXPECT_EQ(wrong, 0) << "lines drawn after the change with another angle than the pass began with";
    }
    RotateDialog::documentSource() = source;
    heldPass.image = nullptr;
}

std::atomic<int> slowLines{0};

int slowRotateLine(int y, unsigned char* line)
{
    RotateDialog::RotateCallback(y, line);
    ++slowLines;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

// Closing the dialog while its preview draws ends the worker before the
// dialog goes on; nothing is drawn or reported afterwards.
TEST(RotateDialog, ClosingMidRenderStopsThePreviewCleanly)
{
    orx::BaseImage img(800, 600, orx::PT_BGRA8);
    for (int y = 0; y < 600; ++y)
        std::memset(img.rows[y], 0x40, 800 * 4);
    const auto source = RotateDialog::documentSource();
    RotateDialog::documentSource() = [] { return static_cast<orx::PanoramaBase*>(nullptr); };
    {
        RotateDialog dialog;
        int rendered = 0;
        QObject::connect(dialog.preview(), &CallbackPreview::rendered, [&] { ++rendered; });
        dialog.preview()->setLineCallback(&slowRotateLine);
        dialog.show();
        {
            QMutexLocker lock(&dialog.preview()->requestLock());
            RotPrevVals.image = &img;
        }
        dialog.degEdit->setValue(20);
        slowLines = 0;
        ASSERT_TRUE(waitFor([&] { return slowLines > 5; }));
        // The pass that setValue interrupted reports itself, and when the GUI
        // thread gets to that queued report depends on the load: only what
        // is reported after the close counts.
        const int reportedBefore = rendered;
        dialog.reject();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.preview()->isRunning());
        // A report still queued at the close, as the worker's last one may be.
        QMetaObject::invokeMethod(dialog.preview(), "imageRendered", Qt::QueuedConnection);
        const int lines = slowLines;
        for (int i = 0; i < 30; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(slowLines, lines);
        EXPECT_EQ(rendered, reportedBefore);
    }
    RotateDialog::documentSource() = source;
}

TEST(RotateDialog, DialAndSpinBoxFollowEachOtherAndCancelKeepsTheSettings)
{
    config.RotCrop = false;
    config.RotShowRaster = true;
    RotateDialog dialog;
    EXPECT_FALSE(dialog.cropBox->isChecked());
    EXPECT_TRUE(dialog.rasterBox->isChecked());
    dialog.degEdit->setValue(359.99);
    EXPECT_EQ(dialog.degControl->value(), 35999);
    EXPECT_DOUBLE_EQ(dialog.Degree(), 359.99);
    dialog.degControl->setValue(4500);
    EXPECT_DOUBLE_EQ(dialog.degEdit->value(), 45.0);
    dialog.cropBox->setChecked(true);
    dialog.reject();
    EXPECT_FALSE(config.RotCrop);
    dialog.on_buttonBox_accepted();
    EXPECT_TRUE(config.RotCrop);
    EXPECT_TRUE(config.RotShowRaster);
}

} // namespace
