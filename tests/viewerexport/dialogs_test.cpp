// The export dialog's settings dialogs: the toolbar block, the viewer
// settings and their named presets, the tile quality, the field of view with
// its preview exchange, and the viewer terms.

#include "tests/support/temp_dir.h"
#include "tests/support/modal_driver.h"
#include "tests/viewerexport/viewer_fixture.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/applet_settings_dialog.h"
#include "viewerexport/export_dialog.h"
#include "viewerexport/fov_dialog.h"
#include "viewerexport/info_dialog.h"
#include "viewerexport/quality_dialog.h"
#include "viewerexport/toolbar_dialog.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::wide;

// Passes a record through the dialog and back. Button sizes outside the range are clamped (10 to
// 18, 60 to 48), while choices that match no list entry come back as -1.
TEST(ToolbarDialog, ValuesGoBackClampedAndOutOfListEntriesStoreMinusOne)
{
    _AppletToolbarRecord t;
    t.layout = 2;
    t.position = 8;
    t.design = 13;
    t.buttonWidth = 10;
    t.buttonHeight = 60;
    t.playButton = true;
    t.touchZoomButtonsOnly = true;
    ToolbarDlg d(nullptr, &t);
    EXPECT_EQ(d.positionBox->currentText().toStdString(), "zentriert");
    EXPECT_FALSE(d.layoutBox->itemIcon(0).isNull()); // the library's own pictures
    EXPECT_FALSE(d.colorBox->itemIcon(13).isNull());
    _AppletToolbarRecord out;
    d.getValues(&out);
    EXPECT_EQ(out.layout, 2);
    EXPECT_EQ(out.position, 8);
    EXPECT_EQ(out.design, 13);
    EXPECT_EQ(out.buttonWidth, 18);
    EXPECT_EQ(out.buttonHeight, 48);
    EXPECT_TRUE(out.playButton);
    EXPECT_FALSE(out.fullscreenButton);
    EXPECT_TRUE(out.touchZoomButtonsOnly);
    t.layout = 5;
    t.design = -3;
    // out still holds layout 2 and design 13 from the first dialog, so the -1 values below prove
    // that getValues writes these fields even without a selection.
    ToolbarDlg bad(nullptr, &t);
    bad.getValues(&out);
    EXPECT_EQ(out.layout, -1);
    EXPECT_EQ(out.design, -1);
}

TEST(QualityDialog, StepsOfTheStoredQuality)
{
    // Each row is the stored quality, the index shown for it and the quality that index stands
    // for. In-between values are not kept: 75 shows index 1 and comes back as 80.
    const struct {
        int stored, shown, back;
    } cases[] = {{10, 0, 70}, {70, 0, 70}, {71, 1, 80}, {75, 1, 80}, {89, 1, 80}, {90, 2, 90}, {100, 2, 90}};
    test::TempDir dir;
    test::RecordFixture fx(dir.path());
    // The dialog receives nothing but a parent, so the record reaches it through this global,
    // which must be set before the dialog is built.
    parcd = &fx.record;
    for (const auto& c : cases) {
        fx.record.jpegQuality = c.stored;
        QualityDlg d(nullptr);
        d.show();
        EXPECT_EQ(d.jpgQualityBox->currentIndex(), c.shown) << c.stored;
        EXPECT_EQ(QualityDlg::qualityOf(d.jpgQualityBox->currentIndex()), c.back) << c.stored;
    }
}

int previewCalls = 0;
int previewWidth = 0;
// Stands in for the host's preview. Its results break the limits on purpose: pan 400, tilt -95 and
// a field of view with three decimals let the test see the clamping to 360 and -90 and the
// rounding to 71.23.
int fakePreview(_VXQTVRRecord*, double* pan, double* tilt, double* hfov, int width, int, double, double, void*)
{
    ++previewCalls;
    previewWidth = width;
    *pan = 400;
    *tilt = -95;
    *hfov = 71.234;
    return 1;
}

TEST(FovDialog, ExtentsStartViewPreviewAndReset)
{
    test::TempDir dir;
    test::RecordFixture fx(dir.path());
    test::resetViewerGlobals(&fx.record);
    // The record keeps the tilt limits with the opposite sign: -45 here shows as a maximum of 45,
    // and 30 as a minimum of -30.
    fx.record.negMaxTilt = -45;
    fx.record.negMinTilt = 30;
    fx.record.fovPreview = fakePreview;
    fovconfig = {5, 140, 180, 0, 90};
    FovDlg d(nullptr, 800, 600);
    EXPECT_TRUE(d.previewButton->isEnabled());
    EXPECT_EQ(d.tiltMax->value(), 45);
    EXPECT_EQ(d.tiltMin->value(), -30);
    d.previewButton->click();
    EXPECT_EQ(previewCalls, 1);
    EXPECT_EQ(previewWidth, 800);
    _FovSettings s;
    d.getValues(&s);
    EXPECT_EQ(s.pan, 360);
    EXPECT_EQ(s.tilt, -90);
    EXPECT_DOUBLE_EQ(s.hfov, 71.23);
    // The preview has no argument for the minimum, so the 5 from fovconfig must survive the
    // exchange.
    EXPECT_EQ(s.minHfov, 5);
    // Reset recomputes the settings at once (the record's extents: 360 x 135).
    fx.record.negMaxTilt = -90;
    fx.record.negMinTilt = 90;
    d.buttonBox->button(QDialogButtonBox::Reset)->click();
    EXPECT_EQ(fovconfig.hfov, 90);
    EXPECT_EQ(fovconfig.pan, 180);
    EXPECT_EQ(d.hfov->value(), 90);
    // A second dialog is built because the callback has to be absent at construction for this
    // check.
    fx.record.fovPreview = nullptr;
    FovDlg without(nullptr, 800, 600);
    EXPECT_FALSE(without.previewButton->isEnabled());
}

// One dialog object is shown twice and the file is rewritten while it is hidden, so text that was
// read once and kept would fail the second comparison.
TEST(InfoDialog, ReadsTheTermsFromTheProgramFolderEachTimeItIsShown)
{
    test::TempDir dir;
    test::makeProgramFolder(dir.path());
    test::RecordFixture fx(dir.path());
    parcd = &fx.record;
    test::writeFile((dir.path() / "OrravixViewer" / "Lizenz.txt").string(), "Terms one");
    InfoDlg d(nullptr);
    d.show();
    EXPECT_EQ(d.license->toPlainText().toStdString(), "Terms one");
    d.hide();
    test::writeFile((dir.path() / "OrravixViewer" / "Lizenz.txt").string(), "Terms two");
    d.show();
    EXPECT_EQ(d.license->toPlainText().toStdString(), "Terms two");
}

// Gives each preset test its own folder and record, with the user folder placed inside the
// temporary one so that presets never land in a real profile.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx = std::make_unique<test::RecordFixture>(dir.path());
        test::resetViewerGlobals(&fx->record);
        user = wide(dir.path().string() + "/user/");
        // The record holds a bare pointer into user, so that string must live as long as the
        // record is used and must not be changed after this.
        fx->record.userFolder = user.data();
    }
    fs::path presets() const { return dir.path() / "user" / "appletSettings"; }
    // Declared before fx and therefore destroyed after it: the folder outlives the record built on
    // its path.
    test::TempDir dir;
    std::unique_ptr<test::RecordFixture> fx;
    std::wstring user;
};

// Fills the global settings with values beyond the limits and reads them back through the dialog:
// pan rate 120 becomes 90, zoom rate 0 becomes 0.1 and restart 2000 becomes 1000. Mouse mode 4
// matches no entry and gives -1.
TEST_F(Settings, RecordFieldsShowAndGoBack)
{
    aconfig.lang = "tr";
    aconfig.panRate = 120;
    aconfig.zoomRate = 0;
    aconfig.restart = 2000;
    aconfig.mouseMode = 4;
    aconfig.showHotspots = false;
    AppletSettingsDlg d(nullptr);
    EXPECT_EQ(d.langBox->currentText().toStdString(), "türkisch");
    EXPECT_FALSE(d.hotspotsBox->isEnabled()); // no hotspots in the panorama
    _AppletConfigRecord out;
    d.getValues(&out);
    EXPECT_EQ(out.lang, "tr");
    EXPECT_EQ(out.panRate, 90);
    EXPECT_DOUBLE_EQ(out.zoomRate, 0.1);
    EXPECT_EQ(out.restart, 1000);
    EXPECT_EQ(out.mouseMode, -1);
    // The box is disabled, yet the stored false must still come through.
    EXPECT_FALSE(out.showHotspots);
    // Reset puts the defaults into aconfig at once.
    d.buttonBox->button(QDialogButtonBox::Reset)->click();
    EXPECT_EQ(aconfig.panRate, 2.0);
    // The visible field has to follow the reset as well, or the next getValues would bring back
    // the old rate.
    EXPECT_EQ(d.panEdit->value(), 2.0);
}

// Saves a preset from one dialog, loads it into a second one and compares the values, then damages
// the file to check what loading substitutes.
TEST_F(Settings, PresetSavedAndLoadedByNameGivesBackEveryValue)
{
    const std::string logo = dir.path().string() + "/logo.png";
    // The file has to exist, because loading drops a logo path whose file is gone, as the end of
    // this test checks.
    test::writeFile(logo, "png");
    AppletSettingsDlg d(nullptr);
    d.titleEdit->setText(QStringLiteral("Gipfel"));
    d.langBox->setCurrentIndex(2);
    d.hotspotsBox->setChecked(false);
    d.mouseModeBox->setCurrentIndex(1);
    d.touchModeBox->setCurrentIndex(1);
    d.toolbarBox->setChecked(false);
    d.autoPlayBox->setChecked(true);
    d.restartEdit->setValue(17);
    d.panEdit->setValue(-3.5);
    d.tiltEdit->setValue(1.25);
    d.zoomEdit->setValue(1.5);
    d.showBorderBox->setChecked(true);
    d.logoImage->setText(QString::fromStdString(logo));
    d.logoUrlEdit->setText(QStringLiteral("https://x.org/?a=1"));
    // Three different bytes, so swapped colour channels would show up in the comparison.
    d.borderColor = 0x112233;
    d.textColor = 0xff0000;
    d.shadowColor = 0x00ff00;
    d.toolbar.design = 7;
    d.toolbar.position = 3;
    d.toolbar.buttonWidth = 30;
    d.toolbar.fullscreenButton = false;
    ASSERT_TRUE(d.saveSetting(L"summit"));
    EXPECT_TRUE(fs::is_regular_file(presets() / "summit.iniq"));

    // A fresh dialog shares no widgets with d, so the changed values cannot simply be left over
    // from the editing above.
    AppletSettingsDlg e(nullptr);
    ASSERT_EQ(e.settingsBox->count(), 1);
    EXPECT_EQ(e.settingsBox->itemText(0).toStdString(), "summit");
    EXPECT_EQ(e.settingsBox->currentIndex(), -1); // nothing loaded on opening
    e.settingsBox->setCurrentIndex(0);             // loads by name
    // Loading also fills the title field, and a title edit deselects the preset (checked below),
    // so the selection must survive the load's own changes.
    EXPECT_EQ(e.settingsBox->currentIndex(), 0);
    _AppletConfigRecord a, b;
    d.getValues(&a);
    e.getValues(&b);
    EXPECT_EQ(b.title, a.title);
    EXPECT_EQ(b.lang, "fr");
    EXPECT_EQ(b.showHotspots, a.showHotspots);
    EXPECT_EQ(b.mouseMode, 1);
    EXPECT_EQ(b.touchMode, 1);
    EXPECT_EQ(b.showToolbar, false);
    EXPECT_EQ(b.autoPlay, true);
    EXPECT_EQ(b.restart, 17);
    EXPECT_EQ(b.panRate, -3.5);
    EXPECT_EQ(b.tiltRate, 1.25);
    EXPECT_EQ(b.zoomRate, 1.5);
    EXPECT_EQ(b.showBorder, true);
    EXPECT_EQ(b.logoImage, a.logoImage);
    EXPECT_EQ(b.logoURL, a.logoURL);
    EXPECT_EQ(b.borderColor, 0x112233);
    EXPECT_EQ(b.textColor, 0xff0000);
    EXPECT_EQ(b.shadowColor, 0x00ff00);
    EXPECT_EQ(b.toolbar.design, 7);
    EXPECT_EQ(b.toolbar.position, 3);
    EXPECT_EQ(b.toolbar.buttonWidth, 30);
    EXPECT_EQ(b.toolbar.fullscreenButton, false);
    // Editing the title deselects the preset.
    e.titleEdit->setText(QStringLiteral("other"));
    EXPECT_EQ(e.settingsBox->currentIndex(), -1);

    // A removed logo loads as empty; missing keys load their defaults.
    fs::remove(logo);
    {
        // The inner scope matters: QSettings writes its changes out when destroyed, and
        // loadSetting must find them on disk.
        QSettings s(QString::fromStdString((presets() / "summit.iniq").string()), QSettings::IniFormat);
        s.remove("Toolbar/Design");
        // Mouse mode 7 and language 9 are numbers outside the lists and are expected to load as 0
        // and "de", as a missing key would.
        s.setValue("Applet/MouseMode", 7);
        s.setValue("Applet/Lang", 9);
    }
    ASSERT_TRUE(e.loadSetting(L"summit"));
    e.getValues(&b);
    EXPECT_TRUE(b.logoImage.empty());
    EXPECT_EQ(b.logoURL, a.logoURL);
    EXPECT_EQ(b.toolbar.design, 0);
    EXPECT_EQ(b.mouseMode, 0);
    EXPECT_EQ(b.lang, "de");
}

// Saves through the button, with the modal driver answering the name prompt and the question about
// replacing.
TEST_F(Settings, SaveButtonNamesPresetsWithoutSlashesAndAsksBeforeReplacing)
{
    AppletSettingsDlg d(nullptr);
    test::ModalDriver drive;
    auto name = [](const char* text) {
        return [text](QWidget* w) {
            // The cast relies on the driver, which runs a step only on a widget of the class name
            // it was queued with.
            auto* in = static_cast<QInputDialog*>(w);
            in->setTextValue(QString::fromUtf8(text));
            in->accept();
        };
    };
    // Steps are queued before the click, because click() does not return until the modal dialog
    // has been closed.
    drive.then("QInputDialog", name("a/b\\c"));
    d.saveButton->click();
    EXPECT_TRUE(fs::is_regular_file(presets() / "a_b_c.iniq"));
    ASSERT_EQ(d.settingsBox->count(), 1);
    EXPECT_EQ(d.settingsBox->currentText().toStdString(), "a_b_c");
    // The same name again: "No" keeps file and list.
    drive.then("QInputDialog", name("a_b_c"));
    // closeBox rejects the question and keeps its text in boxTexts for the checks below.
    drive.then("QMessageBox", drive.closeBox());
    // The new title makes an unwanted overwrite visible: the file would then hold "changed"
    // instead of the empty title of the first save.
    d.titleEdit->setText(QStringLiteral("changed"));
    d.saveButton->click();
    EXPECT_EQ(d.settingsBox->count(), 1);
    QSettings s(QString::fromStdString((presets() / "a_b_c.iniq").string()), QSettings::IniFormat);
    EXPECT_EQ(s.value("Applet/Title").toString().toStdString(), "");
    // Exactly one box also means that the first save, under a free name, asked nothing; the
    // assertion guards the index below too.
    ASSERT_EQ(drive.boxTexts.size(), 1u);
    EXPECT_NE(drive.boxTexts[0].find("existiert bereits"), std::string::npos);
}

TEST_F(Settings, WithoutAUserFolderNothingIsSaved)
{
    // Cleared after SetUp but before the dialog is built, so that filling the preset list has to
    // cope with the null folder as well.
    fx->record.userFolder = nullptr;
    AppletSettingsDlg d(nullptr);
    EXPECT_FALSE(d.saveSetting(L"x"));
    EXPECT_FALSE(d.loadSetting(L"x"));
    EXPECT_EQ(d.settingsBox->count(), 0);
}

} // namespace
} // namespace orx
