// The effects host against the real effects module and a recording probe module.

#include "io/color_management.h"
#include "core/sourceimage/pano_image.h"
#include "io/effects_host.h"
#include "tests/io/color_test_profiles.h"
#include "tests/io/effects_main_window_stub.h"
#include "tests/support/synthetic_image.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLibrary>
#include <QMessageBox>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The probe module returns a pointer to its own vector of this type, so the fields and their order
// must match the module's definition; nothing checks this at run time.
struct ProbeCall {
    int command;
    _FXRECORD record;
    int firstAlpha;
};

namespace {

const std::wstring kProgramDir = QStringLiteral(ORX_PROGRAM_DIR).toStdWString();
const std::wstring kModuleDir = QStringLiteral(ORX_TEST_MODULE_DIR).toStdWString();

QApplication& app()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the object itself.
    static int argc = 1;
    static char name[] = "test_io_effects";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

std::wstring probePath() { return kModuleDir + L"libfx_probe.so"; }

std::vector<ProbeCall>& probeCalls()
{
    // Destroying a QLibrary does not unload the library, so the returned reference stays usable
    // after this object is gone.
    QLibrary lib(QString::fromStdWString(probePath()));
    auto fn = reinterpret_cast<std::vector<ProbeCall>* (*)()>(lib.resolve("probeCalls"));
    EXPECT_NE(fn, nullptr);
    return *fn();
}

class EffectsHostTest : public ::testing::Test {
protected:
    // Widgets and menus need an existing QApplication. The function-local static creates it for
    // the first test and hands out the same one afterwards.
    void SetUp() override { app(); }
};

// Real module: menu ids, names, separator, batch ids.
TEST_F(EffectsHostTest, BindsTheModulesEntriesIntoTheMenu)
{
    QMenu menu;
    PFilters fx(&menu, nullptr, kProgramDir);
    ASSERT_EQ(fx.count(), 3) << fx.errorText().toStdString();
    const QList<QAction*> actions = menu.actions();
    // Three effects make four actions, because the separator is one too. It takes no id, so the
    // numbering goes on from 1802 to 1803 across it.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->data().toInt(), 1801);
    EXPECT_EQ(actions[1]->data().toInt(), 1802);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->data().toInt(), 1803);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Schärfen"));
    EXPECT_EQ(fx.Name(1802), QString::fromUtf8("Gaußscher Weichzeichner"));
    EXPECT_EQ(fx.Name(1803), QString::fromUtf8("Helligkeit/Kontrast"));
    for (int id : {1801, 1802, 1803}) EXPECT_TRUE(fx.HasParameters(id)) << id;
    EXPECT_FALSE(fx.HasParameters(1804));
    EXPECT_EQ(fx.getFXReach(1801), 1);
    EXPECT_EQ(fx.getFXReach(1803), 0);
    EXPECT_EQ(fx.getFXReach(1900), 16); // no entry point
    EXPECT_EQ(fx.GetBatchPtr(2800), nullptr);
    EXPECT_NE(fx.GetBatchPtr(1801), nullptr);
}

TEST_F(EffectsHostTest, ActionsReachTheMainWindowsEffectSlot)
{
    EffectsMainWindowStub window;
    QMenu menu;
    PFilters fx(&menu, &window, kProgramDir);
    ASSERT_EQ(fx.count(), 3);
    for (QAction* a : menu.actions()) {
        // A separator carries no effect id, so it is left out of the ids the window should
        // receive.
        if (a->isSeparator()) continue;
        EXPECT_EQ(a->parent(), &window) << "the main window owns the actions";
        a->trigger();
    }
    EXPECT_EQ(window.triggered, (std::vector<int>{1801, 1802, 1803}));
}

TEST_F(EffectsHostTest, NamesAModuleItCannotBindInsteadOfCrashing)
{
    struct Case {
        const char* name;
        std::wstring file;
        QString error;
    } cases[] = {
        {"lacks FXEntry", kModuleDir + L"libfx_noentry.so", QStringLiteral("libfx_noentry.so not found!")},
        {"missing file", kModuleDir + L"libfx_missing.so", QStringLiteral("libfx_missing.so not found!")},
        {"not a library", kModuleDir + L"../CTestTestfile.cmake", QStringLiteral("CTestTestfile.cmake not found!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor fails first and names the default module. The AddFX call below must then
        // replace that text with the name of its own file, without the folder.
        PFilters fx(nullptr, nullptr, kModuleDir); // the module is not in that folder
        EXPECT_EQ(fx.count(), 0);
        EXPECT_EQ(fx.errorText(), PFilters::moduleFileName() + QStringLiteral(" not found!"));
        QMenu menu;
        EXPECT_EQ(fx.AddFX(0, c.file, &menu, false), 0);
        EXPECT_EQ(fx.errorText(), c.error);
        EXPECT_TRUE(menu.actions().isEmpty());
        // After a failed bind the effect id is unknown, and the call has to answer false even with
        // a null image.
        EXPECT_FALSE(fx.applyFilter(nullptr, nullptr, 1801));
    }
    PFilters missingFolder(nullptr, nullptr, L"/nonexistent/orravix/");
    EXPECT_EQ(missingFolder.count(), 0);
    // When the folder itself is missing, the message names the whole path and not a module file.
    EXPECT_EQ(missingFolder.errorText(), QStringLiteral("/nonexistent/orravix/ not found!"));
}

// The probe records every call: stripes, record contents, transparency convention.
TEST_F(EffectsHostTest, AppliesInStripesOf16RowsWithTheModulesTransparencyConvention)
{
    PFilters fx(nullptr, nullptr, kModuleDir);
    ASSERT_EQ(fx.AddFX(0, probePath(), nullptr, false), 3);
    struct Case {
        int height;
        orx::tPixelType type;
        // Rows are given as first and last, both included, so 40 rows split into 0-15, 16-31 and
        // 32-39. 33 rows leave a last stripe of a single row, 32-32.
        std::vector<std::pair<int, int>> regions;
    } cases[] = {
        {40, orx::PT_BGRA8, {{0, 15}, {16, 31}, {32, 39}}},
        {16, orx::PT_BGRA8, {{0, 15}}},
        {5, orx::PT_BGRA16, {{0, 4}}},
        {33, orx::PT_BGRA16, {{0, 15}, {16, 31}, {32, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, type " << int(c.type));
        auto img = orx::test::makeImage(9, c.height, c.type);
        orx::test::fillPattern(*img, 3, true);
        for (int y = 0; y < c.height; ++y) { // row 0 opaque, the others mixed
            // The factors keep the largest value, at x = 8, in range: 240 for 8 bits and 56,000
            // for 16 bits.
            for (int x = 0; x < 9; ++x) {
                if (c.type == orx::PT_BGRA8) orx::test::px8(*img, x, y)[3] = y == 0 ? 0 : static_cast<unsigned char>(x * 30);
                else orx::test::px16(*img, x, y)[3] = y == 0 ? 0 : static_cast<unsigned short>(x * 7000);
            }
        }
        auto before = orx::test::makeImage(9, c.height, c.type);
        for (int y = 0; y < c.height; ++y) std::memcpy(before->rows[y], img->rows[y], static_cast<size_t>(9) * img->bytesPerPixel);

        probeCalls().clear();
        // The record starts with nonzero contents, so a length of 0 afterwards shows that
        // applyFilter reset it.
        orx::RawParams applied{1, 1, &applied};
        ASSERT_TRUE(fx.applyFilter(nullptr, img.get(), 1801, &applied));
        EXPECT_EQ(applied.length, 0u) << "an effect without parameters leaves the history alone";

        std::vector<std::pair<int, int>> seen;
        for (const ProbeCall& call : probeCalls()) {
            // The probe also records other commands, so only the apply calls are compared with the
            // stripes.
            if (call.command != FXCMD_APPLY) continue;
            seen.emplace_back(call.record.regionTop, call.record.regionBottom);
            EXPECT_EQ(call.record.width, 9);
            EXPECT_EQ(call.record.height, c.height);
            EXPECT_EQ(call.record.regionLeft, 0);
            // Unlike regionBottom, the right edge is excluded: it equals the width, 9, and not the
            // last column, 8.
            EXPECT_EQ(call.record.regionRight, 9);
            EXPECT_EQ(call.record.sixteenBit, c.type == orx::PT_BGRA16 ? 1 : 0);
            EXPECT_EQ(call.record.srcLine, &filterimg_get_line);
            EXPECT_EQ(call.record.dstLine, &filter_get_line);
            ASSERT_NE(call.record.gamma, nullptr);
            // Without a gamma change the table is the identity: entry i holds i.
            for (int i = 0; i < 256; ++i) ASSERT_EQ(call.record.gamma[i], i);
            EXPECT_NE(call.record.progress, nullptr);
            EXPECT_NE(call.record.displayCMSLine, nullptr);
            for (unsigned char b : call.record.cleared) ASSERT_EQ(b, 0);
            if (call.record.regionTop == 0) {
                // The image stores 0 for opaque and the module expects the full value, so the host
                // inverts transparency on the way in. Row 0 was made opaque above to make this
                // visible.
                EXPECT_EQ(call.firstAlpha, c.type == orx::PT_BGRA8 ? 255 : 65535) << "opaque reaches the module as 255";
            }
        }
        EXPECT_EQ(seen, c.regions);

        // Even rows: colour + 1; odd rows (not written by the module): unchanged; transparency kept.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 9; ++x) {
                if (c.type == orx::PT_BGRA8) {
                    const auto& a = orx::test::px8(*img, x, y);
                    const auto& b = orx::test::px8(*before, x, y);
                    // The cast back to the sample type lets 255 + 1 wrap to 0, so bright pixels
                    // need no special case.
                    const int d = y % 2 ? 0 : 1;
                    ASSERT_EQ(a[0], static_cast<unsigned char>(b[0] + d)) << x << "," << y;
                    ASSERT_EQ(a[2], static_cast<unsigned char>(b[2] + d)) << x << "," << y;
                    // Transparency is inverted for the module, so equality here shows that the
                    // image's own convention is back afterwards.
                    ASSERT_EQ(a[3], b[3]) << x << "," << y;
                } else {
                    const auto& a = orx::test::px16(*img, x, y);
                    const auto& b = orx::test::px16(*before, x, y);
                    const int d = y % 2 ? 0 : 1;
                    ASSERT_EQ(a[1], static_cast<unsigned short>(b[1] + d)) << x << "," << y;
                    ASSERT_EQ(a[3], b[3]) << x << "," << y;
                }
            }
    }
}

TEST_F(EffectsHostTest, FailedEffectsAndBadImagesAreReported)
{
    PFilters fx(nullptr, nullptr, kModuleDir);
    ASSERT_EQ(fx.AddFX(0, probePath(), nullptr, false), 3);
    auto img = orx::test::makeImage(7, 20, orx::PT_BGRA8);
    orx::test::fillPattern(*img, 9, true);
    std::vector<unsigned char> before;
    // A row is 7 pixels of 4 bytes, 28 in all. The pixels are copied because applyFilter works in
    // place.
    for (int y = 0; y < 20; ++y) before.insert(before.end(), img->rows[y], img->rows[y] + 28);
    orx::RawParams applied{};
    EXPECT_FALSE(fx.applyFilter(nullptr, img.get(), 1802, &applied)) << "the module answered 0";
    EXPECT_EQ(applied.length, 0u);
    std::vector<unsigned char> after;
    for (int y = 0; y < 20; ++y) after.insert(after.end(), img->rows[y], img->rows[y] + 28);
    EXPECT_EQ(after, before) << "rows the module did not write stay as they were";

    auto gray = orx::test::makeImage(7, 20, orx::PT_GRAY16);
    EXPECT_FALSE(fx.applyFilter(nullptr, gray.get(), 1801));
    EXPECT_FALSE(fx.applyFilter(nullptr, img.get(), 1850)) << "no such effect";

    orx::tbaseImageData empty;
    empty.width = 0;
    empty.height = 10;
    empty.pixelType = orx::PT_BGRA8;
    empty.bytesPerPixel = 4;
    empty.data = reinterpret_cast<unsigned char*>(&empty); // claims storage; never read with width 0
    // An image that claims storage but has no width must end in bad_alloc and not in a call to the
    // module.
    EXPECT_THROW(fx.applyFilter(nullptr, &empty, 1801), std::bad_alloc);
    // The pointer leads to the object itself and not to allocated pixels, so it is removed before
    // the object is destroyed.
    empty.data = nullptr;
}

TEST_F(EffectsHostTest, ParametersGoOutAndComeBackByBatchId)
{
    PFilters fx(nullptr, nullptr, kModuleDir);
    ASSERT_EQ(fx.AddFX(0, probePath(), nullptr, false), 3);
    orx::RawParams p{};
    ASSERT_TRUE(fx.getParams(1802, &p));
    // Parameters travel under the batch id, not the menu id: setParams gets no menu id and finds
    // the effect by this number alone.
    EXPECT_EQ(p.batchId, 0x0778u);
    EXPECT_EQ(p.length, 4u);
    EXPECT_FALSE(fx.getParams(1803, &p)) << "null answer";
    probeCalls().clear();
    EXPECT_TRUE(fx.setParams(&p));
    ASSERT_FALSE(probeCalls().empty());
    EXPECT_EQ(probeCalls().back().command, FXCMD_SETPARAMS);
    // The data is the same valid block as before, so only the unknown id can be the reason for the
    // refusal.
    orx::RawParams unknown{0x1234, 4, p.data};
    EXPECT_FALSE(fx.setParams(&unknown));
    EXPECT_FALSE(fx.setParams(&unknown)) << "still unknown the second time";
    EXPECT_FALSE(fx.setParams(nullptr));
}

// Reference: the effect applied to the whole image in one call.
std::vector<unsigned char> wholeTarget;
// The row callback receives a row number and nothing else, so the target buffer and its row size
// are kept outside the function.
int wholeRowBytes = 0;
unsigned char* wholeLine(int row) { return wholeTarget.data() + static_cast<size_t>(row) * wholeRowBytes; }

// Does by hand what applyFilter does in stripes: copy the source, invert its transparency, run the
// effect, and take back the colours. The copy is needed because an effect that looks at
// neighbouring rows must not read rows already changed.
void applyWhole(PFilters& fx, int menuId, orx::tbaseImageData& img)
{
    const int w = img.width, h = img.height, p = img.bytesPerPixel;
    auto copy = orx::test::makeImage(w, h, img.pixelType);
    for (int y = 0; y < h; ++y) std::memcpy(copy->rows[y], img.rows[y], static_cast<size_t>(w) * p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Flipping all bits turns opaque 0 into 255, or 65,535 with 16 bits, as the module
            // expects.
            if (p == 4) orx::test::px8(*copy, x, y)[3] ^= 0xFF;
            else orx::test::px16(*copy, x, y)[3] ^= 0xFFFF;
        }
    wholeRowBytes = w * p;
    wholeTarget.assign(static_cast<size_t>(h) * wholeRowBytes, 0);
    _PICINFOQT info;
    std::memset(&info, 0, sizeof info);
    info.height = h;
    info.width = w;
    info.regionRight = w;
    // The bottom row is included in the region, hence h - 1, while the right edge is excluded.
    info.regionBottom = h - 1;
    info.sixteenBit = p == 8;
    info.srcLine = filterimg_get_line;
    info.dstLine = wholeLine;
    // filterimg_get_line reads its rows from this global image. It is set just before the call and
    // cleared after it, since the copy lives only in this function.
    filterimg_line_img = copy.get();
    ASSERT_EQ(fx.Effect(menuId, &info), 1);
    filterimg_line_img = nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* dst = img.rows[y] + static_cast<size_t>(x) * p;
            const unsigned char* src = wholeLine(y) + static_cast<size_t>(x) * p;
            // Three of the four channels are copied: 3 bytes for a 4-byte pixel, 6 for an 8-byte
            // one.
            std::memcpy(dst, src, static_cast<size_t>(p) / 4 * 3); // colour; transparency stays
        }
}

TEST_F(EffectsHostTest, AnEffectAppliedInStripesEqualsTheEffectAppliedWhole)
{
    PFilters fx(nullptr, nullptr, kProgramDir);
    ASSERT_EQ(fx.count(), 3);
    // The blur at its widest support (16 rows) reaches exactly across one stripe.
    orx::RawParams blur{};
    ASSERT_TRUE(fx.getParams(1802, &blur));
    float radius = 16.0f / 3.0f;
    // The radius is a float that starts four bytes into the block; the first four bytes are kept
    // as the module returned them.
    std::memcpy(static_cast<unsigned char*>(blur.data) + 4, &radius, sizeof radius);
    ASSERT_TRUE(fx.setParams(&blur));
    ASSERT_EQ(fx.getFXReach(1802), 16);
    orx::RawParams bc{};
    ASSERT_TRUE(fx.getParams(1803, &bc));
    const int32_t bcValues[2] = {12, 35};
    // Two 32-bit values follow the first four bytes. The second one, at offset 8, is the contrast,
    // as the dialog test below reads it.
    std::memcpy(static_cast<unsigned char*>(bc.data) + 4, bcValues, sizeof bcValues);
    ASSERT_TRUE(fx.setParams(&bc));

    for (int menuId : {1801, 1802, 1803})
        for (orx::tPixelType type : {orx::PT_BGRA8, orx::PT_BGRA16}) {
            SCOPED_TRACE(testing::Message() << "effect " << menuId << " type " << int(type));
            // 70 rows make four full stripes and one of six rows, so the seams and a short last
            // stripe are both covered.
            auto striped = orx::test::makeImage(37, 70, type);
            orx::test::fillPattern(*striped, static_cast<uint32_t>(menuId), true);
            auto whole = orx::test::makeImage(37, 70, type);
            for (int y = 0; y < 70; ++y) std::memcpy(whole->rows[y], striped->rows[y], static_cast<size_t>(37) * striped->bytesPerPixel);
            applyWhole(fx, menuId, *whole);
            int changed = 0;
            for (int y = 0; y < 70; ++y)
                if (std::memcmp(whole->rows[y], striped->rows[y], static_cast<size_t>(37) * striped->bytesPerPixel) != 0) ++changed;
            // This guards the comparison below: if the effect did nothing, the striped and the
            // whole image would be equal without proving anything.
            EXPECT_EQ(changed, 70) << "the effect changes every row";
            orx::RawParams applied{};
            ASSERT_TRUE(fx.applyFilter(nullptr, striped.get(), menuId, &applied));
            EXPECT_GT(applied.length, 0u);
            int differing = 0;
            for (int y = 0; y < 70; ++y)
                if (std::memcmp(whole->rows[y], striped->rows[y], static_cast<size_t>(37) * striped->bytesPerPixel) != 0) ++differing;
            EXPECT_EQ(differing, 0);
        }
}

// Answers the module's dialog as a user would: sets a value, then OK or Cancel.
void answerDialog(const char* box, double value, bool accept)
{
    // The timer is queued before the dialog opens and fires inside the dialog's own event loop, so
    // this must be called before fx.Parameters. The values are captured by copy because this
    // function has returned by then.
    QTimer::singleShot(0, [=] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        // The box is an integer or a floating-point one depending on the effect. findChild answers
        // null for the type that does not match, so only one of the two lines sets a value.
        if (auto* spin = w->findChild<QSpinBox*>(QString::fromLatin1(box))) spin->setValue(static_cast<int>(value));
        if (auto* spin = w->findChild<QDoubleSpinBox*>(QString::fromLatin1(box))) spin->setValue(value);
        // The slot is called by name because the dialog is known here only as a QWidget.
        QMetaObject::invokeMethod(w, accept ? "accept" : "reject");
    });
}

TEST_F(EffectsHostTest, ParameterDialogsTakeValuesOnlyWhenConfirmed)
{
    QWidget mainWindow;
    PFilters fx(nullptr, &mainWindow, kProgramDir);
    ASSERT_EQ(fx.count(), 3);
    _PICINFOQT info;
    std::memset(&info, 0, sizeof info);
    info.width = info.height = 10;
    // The cases share one host and build on each other: the second enters 40 and cancels, so the
    // 250 confirmed by the first must still be there.
    struct Case {
        int menuId;
        const char* box;
        double value;
        bool accept;
        int32_t expected; // first parameter after the dialog (blur: radius × 10)
    } cases[] = {
        {1801, "amount", 250, true, 250},
        {1801, "amount", 40, false, 250},
        {1803, "contrast", -30, true, -30},
        {1802, "radius", 3.5, true, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        answerDialog(c.box, c.value, c.accept);
        EXPECT_EQ(fx.Parameters(c.menuId, &info), c.accept ? 1 : 0);
        EXPECT_EQ(fx.record().mainWindow, &mainWindow);
        orx::RawParams p{};
        ASSERT_TRUE(fx.getParams(c.menuId, &p));
        const auto* block = static_cast<const unsigned char*>(p.data);
        int32_t got = 0;
        if (c.menuId == 1802) {
            // The blur's radius is a float and the other parameters are integers. Ten times the
            // radius, rounded, allows an exact comparison: 3.5 becomes 35.
            float r = 0;
            std::memcpy(&r, block + 4, sizeof r);
            got = static_cast<int32_t>(std::lround(r * 10));
        } else {
            // The contrast is the second value of its block, at offset 8; the sharpening amount is
            // the first, at offset 4.
            std::memcpy(&got, block + (c.menuId == 1803 ? 8 : 4), sizeof got);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(EffectsHostTest, DisplayCallbacksUseTheDocumentsColourManagement)
{
    cmsHPROFILE monitor = orx::test::createMonitorProfile();
    orx::ColorManagement::hMonitorProfile = monitor;
    {
        // A static variable can be used in the hook below without a capture. The inner block ends
        // before the monitor profile is closed, so the colour management is gone by then.
        static orx::ColorManagement* cm = nullptr;
        orx::ColorManagement managed;
        managed.setMemoryInputProfile(nullptr, 0);
        cm = &managed;
        unsigned char line[8] = {10, 200, 30, 0, 90, 90, 90, 255};
        unsigned char copy[8];
        std::memcpy(copy, line, 8);
        // The value 1 is only a non-null mark for a document; the hook set below ignores its
        // argument, so nothing reads through it.
        applyDisplayCMSLineCb(reinterpret_cast<void*>(1), line, 2);
        EXPECT_EQ(0, std::memcmp(line, copy, 8)) << "no hook: no colour management";
        PFilters::documentColorManagement = [](orx::PanoramaBase*) { return cm; };
        applyDisplayCMSLineCb(nullptr, line, 2);
        EXPECT_EQ(0, std::memcmp(line, copy, 8)) << "no document";
        applyDisplayCMSLineCb(reinterpret_cast<void*>(1), line, 2);
        EXPECT_NE(0, std::memcmp(line, copy, 8));
        // The hook returns a pointer to an object of this block, so it is removed before the block
        // ends.
        PFilters::documentColorManagement = nullptr;
    }
    // The shared handle is cleared first, so that nothing can pick up a profile that has been
    // closed.
    orx::ColorManagement::hMonitorProfile = nullptr;
    cmsCloseProfile(monitor);
}

// The host shows nothing and ends nothing: the reason stays for the shell.
TEST_F(EffectsHostTest, AMissingModuleIsKeptForTheShellNotShown)
{
    QWidget window;
    bool boxShown = false;
    // If the constructor did open a message box, it would wait for an answer. The timer then
    // closes it, so the test fails and does not hang.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->accept();
        }
    });
    PFilters fx(nullptr, &window, kModuleDir);
    // With no box open, the timer fires here, while boxShown, which it refers to, still exists.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.count(), 0);
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(fx.errorText(), PFilters::moduleFileName() + QStringLiteral(" not found!"));
}

} // namespace

namespace {

// The source-image form records the applied effect in the image's edit history.
TEST_F(EffectsHostTest, AnEffectOnASourceImageRecordsItsHistoryEntry)
{
    PFilters fx(nullptr, nullptr, kProgramDir);
    ASSERT_EQ(fx.count(), 3);
    orx::RawParams bc{};
    ASSERT_TRUE(fx.getParams(1803, &bc));
    ASSERT_GT(bc.length, 0u);
    const int32_t bcValues[2] = {20, 10};
    std::memcpy(static_cast<unsigned char*>(bc.data) + 4, bcValues, sizeof bcValues);
    ASSERT_TRUE(fx.setParams(&bc));
    // The parameter bytes are copied now, so the history entry is compared with what was set
    // before the effect ran.
    const std::vector<unsigned char> expectedParams(static_cast<unsigned char*>(bc.data),
                                                    static_cast<unsigned char*>(bc.data) + bc.length);
    EXPECT_EQ(fx.batchMenuId(int(bc.batchId)), 1803);
    EXPECT_EQ(fx.batchMenuId(0x7ABC), 0);

    for (orx::tPixelType type : {orx::PT_BGRA8, orx::PT_BGRA16}) {
        SCOPED_TRACE(int(type));
        orx::PanoImage img(23, 40, type);
        auto plain = orx::test::makeImage(23, 40, type);
        orx::test::fillPattern(*plain, 4, true);
        for (int y = 0; y < 40; ++y) std::memcpy(img.rows[y], plain->rows[y], static_cast<size_t>(23) * img.bytesPerPixel);
        // The image already has an edit in its history, so the check covers appending: the turn
        // must stay first and the effect must come second.
        const int32_t turn[2] = {orx::kHistRightAngle, 90};
        img.history.push_back(new char[8]);
        std::memcpy(img.history.back(), turn, 8);

        ASSERT_TRUE(fx.applyFilter(nullptr, &img, 1803));
        // The same effect runs on an image without a history, and equal pixels show that recording
        // does not alter the result.
        ASSERT_TRUE(fx.applyFilter(nullptr, plain.get(), 1803));
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(std::memcmp(img.rows[y], plain->rows[y], static_cast<size_t>(23) * img.bytesPerPixel), 0) << y;
        ASSERT_EQ(img.history.size(), 2u);
        const char* r = img.history[1];
        // The entry starts with three 32-bit numbers, the kind, the parameter length and the batch
        // id, and the parameters follow at byte 12. With 12 parameter bytes the entry is 24 bytes
        // long.
        int32_t head[3];
        std::memcpy(head, r, sizeof head);
        EXPECT_EQ(head[0], orx::kHistEffect);
        EXPECT_EQ(head[1], int32_t(expectedParams.size()));
        EXPECT_EQ(head[2], int32_t(bc.batchId));
        EXPECT_EQ(std::vector<unsigned char>(r + 12, r + 12 + expectedParams.size()), expectedParams);
        EXPECT_EQ(orx::historyRecordSize(r), 12 + expectedParams.size());
    }
}

TEST_F(EffectsHostTest, AFailedEffectOnASourceImageRecordsNothing)
{
    PFilters fx(nullptr, nullptr, kModuleDir);
    ASSERT_EQ(fx.AddFX(0, probePath(), nullptr, false), 3);
    orx::PanoImage img(7, 20, orx::PT_BGRA8);
    for (int y = 0; y < 20; ++y) std::memset(img.rows[y], 0x40, 28);
    EXPECT_FALSE(fx.applyFilter(nullptr, &img, 1802)) << "the module answered 0";
    EXPECT_TRUE(img.history.empty());
    // The failed call before this one must not prevent a later effect on the same image from
    // succeeding.
    ASSERT_TRUE(fx.applyFilter(nullptr, &img, 1801));
    EXPECT_TRUE(img.history.empty()) << "an effect without parameters records nothing";
    EXPECT_FALSE(fx.applyFilter(nullptr, nullptr, 1801));
    orx::PanoImage gray(7, 20, orx::PT_BGRA8);
    EXPECT_FALSE(fx.applyFilter(nullptr, &gray, 1850)) << "no such effect";
    EXPECT_TRUE(gray.history.empty());
}

} // namespace
