// The preferences dialog: what OK stores and writes, the temporary folder,
// the camera list and the camera data editor behind it.

#include "app/dialogs/cam_edit_dialog.h"
#include "app/dialogs/prefs_dialog.h"
#include "app/shell/host/config.h"
#include "app/shell/host/settings_file.h"
#include "app/shell/message_box.h"
#include "app/shell/temp_folder.h"
#include "core/project/metadata/camdb.h"
#include "core/registration/single_row/overlap.h"
#include "io/color_management.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The fixture's message box responder returns these in place of a user's click. They equal
// QMessageBox::Yes and QMessageBox::No.
constexpr int kYes = 16384;
constexpr int kNo = 65536;

// Reads the settings back through QSettings from the path with a "q" appended, so settings_ ending
// in "Orravix.INI" is looked up as "Orravix.INIq". Values come back as text, a boolean as "true"
// or "false", and the map can be compared as a whole. A file that does not exist gives an empty
// map, not an error.
std::map<QString, QString> allKeys(const std::wstring& file)
{
    QSettings ini(QString::fromStdWString(file) + "q", QSettings::IniFormat);
    std::map<QString, QString> out;
    for (const QString& k : ini.allKeys())
        out[k] = ini.value(k).toString();
    return out;
}

// The numbers agree with each other: 28 / 5 and 112 / 20 both give the crop factor 5.6. Callers
// choose just the names and the EXIF ids, which is what the list tests tell records apart by.
orx::_digicam camera(const char* make, const char* model, const char* exifMake, const char* exifModel)
{
    orx::_digicam c;
    c.make = make;
    c.model = model;
    c.exifMake = exifMake;
    c.exifModel = exifModel;
    c.focalMin = 5;
    c.focalMax = 20;
    c.focal35Min = 28;
    c.focal35Max = 112;
    c.cropFactor = 5.6;
    return c;
}

// Gives each test a known global config, a private settings file and a two-camera database, all
// below a temporary folder. Dialogs are shown without exec(), so the test body drives them
// directly and message boxes are answered by the responder.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to come before readSettings, which overwrites the global config.
        saved_ = config;
        settings_ = (tmp_.path() / "Orravix.INI").wstring();
        orx::_StoredGlobals g;
        // The path is meant not to exist, so the starting values do not depend on the settings of
        // whoever runs the tests.
        orx::readSettings(L"/nonexistent/none.INI", config, g, tmp_.path().wstring() + L"/");
        orx::Overlap::vals[0] = g.overlapVals[0];
        orx::Overlap::vals[1] = g.overlapVals[1];
        orx::ColorManagement::cmsEnabled = true;
        orx::ColorManagement::displayTransformEnabled = true;
        config.UseWinTemp = 0;
        config.TempDir = (tmp_.path() / "temp").wstring();
        // Writing the full set of keys once gives the tests a baseline: what OK adds or changes
        // later shows up as a difference from this file.
        ASSERT_TRUE(orx::writeSettings(settings_, config, g));
        builtIn_ = tmp_.file("prog_camdb.dat");
        user_ = tmp_.file("camdb.dat");
        // Both camera files start out empty but present, so a test can take the inode of the user
        // file and recognise an untouched file by its empty content.
        orx::test::writeFile(builtIn_, "");
        orx::test::writeFile(user_, "");
        // The global pointer is kept and put back in TearDown; the database created next belongs
        // to the fixture and is deleted there.
        savedCams_ = orx::Digicams;
        orx::Digicams = new orx::CamDB();
        orx::Digicams->builtInPath = builtIn_;
        orx::Digicams->userPath = user_;
        // The order matters: the list tests address Alpha as row 0 and Beta as row 1.
        orx::Digicams->cams = {camera("Alpha", "One", "ALPHA", "A1"), camera("Beta", "Two", "BETA", "B2")};
        // The lambda reads answer_ at the time of each message, so a test can switch from No to
        // Yes between two actions.
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            messages_.push_back(text);
            return answer_;
        });
    }
    void TearDown() override
    {
        // The responder captures this and must be gone before the fixture is destroyed.
        ShellMessageBox::setResponder({});
        delete orx::Digicams;
        orx::Digicams = savedCams_;
        config = saved_;
    }
    // Redirects the settings path and the folder switch before the caller can press OK, so that OK
    // writes to the test's own file. The caller owns the dialog; destroying it closes one editing
    // session.
    std::unique_ptr<PrefsDialog> open()
    {
        auto d = std::make_unique<PrefsDialog>(nullptr);
        d->settingsFile = settings_;
        d->switchTempDir = [](int* fellBack) { return updateTempDirForTest(fellBack); };
        d->show();
        return d;
    }
    static bool updateTempDirForTest(int* fellBack);
    // Clicks the real button, so the dialog's own signal connections run. The click is
    // synchronous: its effects can be checked on the next line.
    void ok(PrefsDialog& d) { d.buttonBox->button(QDialogButtonBox::Ok)->click(); }
    void cancel(PrefsDialog& d) { d.buttonBox->button(QDialogButtonBox::Cancel)->click(); }

    // Answers the next camera editor with these texts.
    void fillEditor(const QString& make, const QString& model, const QString& em, const QString& emo, bool accept)
    {
        // Must be queued before the slot that opens the editor is called, because a modal editor
        // holds up the test until it is closed; the timer then fires inside the editor's event
        // loop. The texts are captured by value since this function has returned by that time.
        QTimer::singleShot(0, [=] {
            // If no camera editor is the active modal widget the cast gives null, and the
            // assertion leaves just this lambda, not the test body.
            auto* e = qobject_cast<CamEditDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(e, nullptr);
            e->makeEdit->setText(make);
            e->modelEdit->setText(model);
            // For a record that already has EXIF ids these fields are disabled, and the texts
            // passed for them are ignored.
            if (e->eMakeEdit->isEnabled())
                e->eMakeEdit->setText(em);
            if (e->eModelEdit->isEnabled())
                e->eModelEdit->setText(emo);
            // Index 1 is the crop factor mode, in which okQuery does not check the focal lengths,
            // so the names and ids are enough for a valid record.
            e->inputBox->setCurrentIndex(1);
            if (accept)
                e->okQuery();
            else
                e->reject();
        });
    }

    orx::test::TempDir tmp_;
    orx::_CONFIG saved_;
    std::wstring settings_;
    std::string builtIn_, user_;
    orx::CamDB* savedCams_ = nullptr;
    // Collects texts across several dialogs of one test; a test that counts them after an earlier
    // session has to clear it first.
    std::vector<QString> messages_;
    int answer_ = kYes;
};

bool Prefs::updateTempDirForTest(int* fellBack)
{
    // The shell's own switch, as the main window runs it.
    return updateTempDir(config, fellBack);
}

// Makes the same three edits twice, ended once by Cancel and once by OK, against one snapshot of
// the file. The first half also proves that the edits do not reach the globals before OK.
TEST_F(Prefs, OkWritesExactlyTheChangedKeysAndCancelWritesNone)
{
    const auto before = allKeys(settings_);
    {
        auto d = open();
        d->keepExifBox->setChecked(true);
        d->minOverlapBar->setValue(25);
        d->minTileBar->setValue(24);
        cancel(*d);
    }
    EXPECT_EQ(allKeys(settings_), before);
    EXPECT_FALSE(config.KeepExif);
    // The tile size lives in Overlap::vals[0], outside config: 16 is its starting value, and OK
    // turns it into the 24 set on the bar.
    EXPECT_EQ(orx::Overlap::vals[0], 16);

    {
        auto d = open();
        d->keepExifBox->setChecked(true);
        d->minOverlapBar->setValue(25);
        d->minTileBar->setValue(24);
        ok(*d);
    }
    EXPECT_TRUE(config.KeepExif);
    EXPECT_EQ(config.stitch.MinOverlap, 25);
    EXPECT_EQ(orx::Overlap::vals[0], 24);
    auto after = allKeys(settings_);
    std::map<QString, QString> changed;
    // Finds added and altered keys. A key that vanished would not appear here, which is why the
    // sizes are compared as well.
    for (const auto& [k, v] : after)
        if (!before.count(k) || before.at(k) != v)
            changed[k] = v;
    const std::map<QString, QString> expected{
        {"Export/KeepExif", "true"}, {"Stitch/MinOverlap", "25"}, {"Stitch/MinTileSize", "24"}};
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(after.size(), before.size());
}

// Stored value -> what the form shows -> what OK stores back.
TEST_F(Prefs, FormMapsStoredValuesBothWays)
{
    // One round trip: store sets config before the dialog opens, check looks at the controls, and
    // after looks at config once OK has been pressed.
    struct Row {
        const char* what;
        std::function<void()> store;
        std::function<void(PrefsDialog&)> check;
        std::function<void()> after;
    };
    // Most rows come back unchanged, but two are normalised: MPSR 0 is stored as -1, and
    // optimizeModeR 2 as 0. The rows share one config, so a value left by one row is still set in
    // the next.
    const Row rows[] = {
        {"MPSR 10", [] { config.MPSR = 10; }, [](PrefsDialog& d) { EXPECT_EQ(d.srPreviewSizeBox->currentText(), "10 Megapixel"); },
         [] { EXPECT_EQ(config.MPSR, 10); }},
        {"MPSR -1", [] { config.MPSR = -1; }, [](PrefsDialog& d) { EXPECT_EQ(d.srPreviewSizeBox->currentIndex(), 10); },
         [] { EXPECT_EQ(config.MPSR, -1); }},
        {"MPSR 0", [] { config.MPSR = 0; }, [](PrefsDialog& d) { EXPECT_EQ(d.srPreviewSizeBox->currentText(), "unbeschränkt"); },
         [] { EXPECT_EQ(config.MPSR, -1); }},
        {"AdaptiveMr 0", [] { config.stitch.AdaptiveMr = 0; },
         [](PrefsDialog& d) {
             // The radio button decides what is stored: the disabled field shows 100, yet OK
             // writes 0 again.
             EXPECT_TRUE(d.mrBlendStaticBox->isChecked());
             EXPECT_EQ(d.blendMPEdit->value(), 100);
             EXPECT_FALSE(d.blendMPEdit->isEnabled());
         },
         [] { EXPECT_EQ(config.stitch.AdaptiveMr, 0); }},
        {"AdaptiveMr 1e6", [] { config.stitch.AdaptiveMr = 1000000; },
         [](PrefsDialog& d) { EXPECT_TRUE(d.mrBlendAdaptiveBox->isChecked()); },
         [] { EXPECT_EQ(config.stitch.AdaptiveMr, 1000000); }},
        {"AdaptiveMr 250", [] { config.stitch.AdaptiveMr = 250; },
         [](PrefsDialog& d) {
             // A value other than the two special ones, 0 and 1000000, is taken as a megapixel
             // count and shown in the enabled field.
             EXPECT_TRUE(d.mrBlendAdaptiveMPBox->isChecked());
             EXPECT_EQ(d.blendMPEdit->value(), 250);
             EXPECT_TRUE(d.blendMPEdit->isEnabled());
         },
         [] { EXPECT_EQ(config.stitch.AdaptiveMr, 250); }},
        {"optimizeModeR 2", [] { config.stitch.optimizeModeR = 2; },
         [](PrefsDialog& d) { EXPECT_EQ(d.optimizeBoxRegular->currentIndex(), 0); },
         [] { EXPECT_EQ(config.stitch.optimizeModeR, 0); }},
        {"Adaptive off", [] { config.stitch.Adaptive = 0; },
         [](PrefsDialog& d) { EXPECT_EQ(d.blendingBox->currentIndex(), 1); },
         [] { EXPECT_EQ(config.stitch.Adaptive, 0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.store();
        auto d = open();
        r.check(*d);
        ok(*d);
        r.after();
    }
}

TEST_F(Prefs, ControlsFollowEachOther)
{
    auto d = open();
    d->vertOffsetBar->setValue(30);
    EXPECT_EQ(d->vertOffsetLabel->text(), "30%");
    d->minTileBar->setValue(8);
    EXPECT_EQ(d->minTileLabel->text(), "8");
    // Compared with the state found at the start, so the test holds whichever default the box has;
    // two label clicks must cancel out.
    const bool was = d->autoStrongDistortionBox->isChecked();
    d->on_autoStrongDistortionLabel_clicked();
    EXPECT_NE(d->autoStrongDistortionBox->isChecked(), was);
    d->on_autoStrongDistortionLabel_clicked();
    EXPECT_EQ(d->autoStrongDistortionBox->isChecked(), was);
    d->CMSBox->setChecked(false);
    EXPECT_FALSE(d->monitorCMSBox->isEnabled());
    EXPECT_FALSE(d->monitorProfileLabel_2->isEnabled());
    // Chosen while the box is disabled. Switching colour management on again must respect it: the
    // box is enabled, but the profile label stays disabled for index 0.
    d->monitorCMSBox->setCurrentIndex(0);
    d->CMSBox->setChecked(true);
    EXPECT_TRUE(d->monitorCMSBox->isEnabled());
    EXPECT_TRUE(d->monitorCMSLabel->isEnabled());
    EXPECT_FALSE(d->monitorProfileLabel->isEnabled());
}

TEST_F(Prefs, TemporaryFolderSwitchTakesEffectOnOk)
{
    // Neither of the two levels exists yet, so creating the folder has to work recursively.
    const fs::path own = tmp_.path() / "mine" / "deeper";
    auto d = open();
    d->userTempRadio->click();
    d->dirEdit->setText(QString::fromStdString(own.string()));
    // Setting the text from code does not emit editingFinished, so the slot is called by hand.
    d->on_dirEdit_editingFinished();
    EXPECT_TRUE(fs::is_directory(own)) << "the label's folder is created as soon as it is shown";
    EXPECT_TRUE(d->memLabel->text().startsWith("Ordner: " + QString::fromStdString(own.string()) + "/\n"));
    EXPECT_TRUE(d->memLabel->text().endsWith(" MB auf zugehörigem Laufwerk verfügbar."));
    ok(*d);
    EXPECT_TRUE(messages_.empty());
    // TempRoot carries a trailing slash while TempDir keeps the path as typed; the working folder
    // pano_temp is created below it.
    EXPECT_EQ(config.TempRoot, own.wstring() + L"/");
    EXPECT_EQ(config.TempDir, own.wstring());
    EXPECT_TRUE(fs::is_directory(own / "pano_temp"));
}

// A folder below a plain file cannot be made, also for root.
TEST_F(Prefs, UnusableTemporaryFolderIsRefusedAndEverythingPutBack)
{
    ASSERT_TRUE(orx::test::writeFile(tmp_.file("plain"), "x"));
    const std::string bad = tmp_.file("plain") + "/sub";
    // Set in memory only: the settings file still holds the "false" written by SetUp. That
    // difference lets the last check tell that the refused OK did not write this key.
    config.UseWinTemp = 1;
    int fell = 0;
    // Runs a real switch first, so the values remembered next describe a folder that works and can
    // be returned to.
    ASSERT_TRUE(updateTempDir(config, &fell));
    const std::wstring rootBefore = config.TempRoot;
    const std::wstring dirBefore = config.TempDir;

    auto d = open();
    d->userTempRadio->click();
    d->dirEdit->setText(QString::fromStdString(bad));
    d->on_dirEdit_editingFinished();
    // Leaving the field reports the problem in the label alone; the message box comes with OK.
    EXPECT_EQ(d->memLabel->text(), "Fehler!\nIm Ordner " + QString::fromStdString(bad) +
                                       "/\nkann kein temporäres Verzeichnis erzeugt werden!");
    ok(*d);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Wechsel auf den eingestellten temporären Ordner fehlgeschlagen");
    EXPECT_EQ(config.TempRoot, rootBefore);
    EXPECT_EQ(config.TempDir, dirBefore);
    EXPECT_EQ(config.UseWinTemp, 1) << "the stored choice must describe the folder in use";
    EXPECT_EQ(allKeys(settings_).at("Temp/UseWinTemp"), "false") << "nothing of the failed choice is written";
}

TEST_F(Prefs, FreeSpaceBelowOneMegabyteShowsZero)
{
    // Whole megabytes are rounded down: 1048575 bytes is one short of 1048576 and gives 0, and
    // three times 1048576 gives 3.
    EXPECT_EQ(PrefsDialog::memLabelText("/x/", true, 1048575), "Ordner: /x/\n0 MB auf zugehörigem Laufwerk verfügbar.");
    EXPECT_EQ(PrefsDialog::memLabelText("/x/", true, 3 * 1048576LL), "Ordner: /x/\n3 MB auf zugehörigem Laufwerk verfügbar.");
}

TEST_F(Prefs, CameraListEditsAWorkingCopyThatOnlyOkSaves)
{
    // Keeps the inode of the empty user file for the comparison at the end.
    struct stat before {};
    ASSERT_EQ(::stat(user_.c_str(), &before), 0);
    {
        auto d = open();
        fillEditor("Gamma", "Three", "GAMMA", "G3", true);
        d->on_addCamButton_clicked();
        EXPECT_EQ(d->camModel->rowCount(), 3);
        EXPECT_EQ(d->camGrid->currentIndex().row(), 2);
        // Deletes Alpha as well, so the cancelled session holds both an addition and a removal
        // that must not reach the database.
        d->camGrid->setCurrentIndex(d->camModel->index(0, 0));
        d->on_deleteCamButton_clicked();
        cancel(*d);
    }
    EXPECT_EQ(orx::Digicams->cams.size(), 2u);
    EXPECT_EQ(orx::test::readFile(user_), "");
    messages_.clear();

    auto d = open();
    // Same EXIF ids as Beta: asked; No keeps the list.
    answer_ = kNo;
    fillEditor("Other", "Name", "BETA", "B2", true);
    d->on_addCamButton_clicked();
    EXPECT_EQ(d->camModel->rowCount(), 2);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Eine Kamera mit dieser EXIF-Kennung ist bereits eingetragen! Daten ersetzen?");
    answer_ = kYes;
    // With Yes the record replaces Beta in its own row: the count stays at 2 and row 1 becomes
    // current.
    fillEditor("Other", "Name", "BETA", "B2", true);
    d->on_addCamButton_clicked();
    EXPECT_EQ(d->camModel->rowCount(), 2);
    EXPECT_EQ(d->camGrid->currentIndex().row(), 1);
    EXPECT_EQ(d->camModel->index(1, 0).data().toString(), "Other");
    // Edit keeps the EXIF ids (the editor does not let them change).
    d->camGrid->setCurrentIndex(d->camModel->index(0, 0));
    // The tab must become a space, because the saved file separates its fields with tabs and an
    // extra one would shift the fields after it.
    fillEditor("Alpha\tCo", "One", "", "", true);
    d->on_editCamButton_clicked();
    EXPECT_EQ(d->camModel->index(0, 0).data().toString(), "Alpha Co");
    ok(*d);

    ASSERT_EQ(orx::Digicams->cams.size(), 2u);
    EXPECT_EQ(orx::Digicams->cams[0].exifMake, "ALPHA");
    EXPECT_EQ(orx::Digicams->cams[1].make, "Other");
    const std::string saved = orx::test::readFile(user_);
    EXPECT_NE(saved.find("Alpha Co\tOne\tALPHA\tA1\t"), std::string::npos);
    EXPECT_FALSE(fs::exists(user_ + "2")) << "the new file is renamed over the old one";
    struct stat after {};
    ASSERT_EQ(::stat(user_.c_str(), &after), 0);
    // The old file still exists while its replacement is written beside it, so the two cannot
    // share an inode.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file replaces the old, never rewritten in place";
    EXPECT_EQ(orx::test::readFile(builtIn_), saved);
}

TEST_F(Prefs, CameraActionsWithoutCurrentRowDoNothing)
{
    // Emptied before the dialog opens, since the dialog edits its own copy of the list. Without
    // rows there is no current index for the two slots to act on.
    orx::Digicams->cams.clear();
    auto d = open();
    d->on_deleteCamButton_clicked();
    d->on_editCamButton_clicked();
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(d->camGrid->currentIndex().isValid());
    ok(*d);
    EXPECT_TRUE(fs::exists(user_)) << "OK writes the database even unchanged";
}

TEST(CamEdit, ChecksInOrderAndKeepsTheDialogOpen)
{
    std::vector<QString> messages;
    // Captures a local by reference, so it has to be removed at the end of this test, which has no
    // fixture to do it.
    ShellMessageBox::setResponder([&](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
        messages.push_back(text);
        return 1024;
    });
    struct Row {
        const char* make;
        const char* model;
        double min35, max35, min, max;
        const char* em;
        const char* emo;
        int mode;
        const char* message; // null: accepted
    };
    // Each refused row breaks one rule and expects exactly one message. Values such as 9.99 and
    // 1001 lie just outside the limits, so the fields must be able to hold them for okQuery to
    // refuse them.
    const Row rows[] = {
        {"", "M", 28, 100, 5, 20, "A", "B", 0, "Das Feld für die Herstellerbezeichnung darf nicht leer sein!"},
        {"H", "", 28, 100, 5, 20, "A", "B", 0, "Das Feld für die Modellbezeichnung darf nicht leer sein!"},
        {"H", "M", 9.99, 100, 5, 20, "A", "B", 0,
         "Für das Brennweitenäquivalent der Kamera sind nur Werte zwischen 10 mm und 1000 mm erlaubt!"},
        {"H", "M", 10, 1001, 5, 20, "A", "B", 0,
         "Für das Brennweitenäquivalent der Kamera sind nur Werte zwischen 10 mm und 1000 mm erlaubt!"},
        {"H", "M", 28, 100, 501, 20, "A", "B", 0,
         "Für die Brennweite der Digitalkamera sind nur Werte zwischen 1 mm und 500 mm erlaubt!"},
        {"H", "M", 28, 100, 5, 501, "A", "B", 0,
         "Für die Brennweite der Digitalkamera sind nur Werte zwischen 1 mm und 500 mm erlaubt!"},
        {"H", "M", 28, 100, 5, 20, "", "B", 0, "Die Felder für die EXIF-Kennung dürfen nicht leer sein!"},
        {"H", "M", 9.99, 100, 5, 20, "A", "B", 1, nullptr}, // crop-factor mode: focal values unchecked
        {"H", "M", 10, 1000, 1, 500, "A", "B", 0, nullptr},  // bounds allowed
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message ? r.message : "accepted");
        messages.clear();
        // A new dialog for each row, so that an empty d.cam.make after a refusal cannot be a
        // leftover of an earlier row.
        CamEditDialog d(nullptr);
        d.show();
        d.makeEdit->setText(r.make);
        d.modelEdit->setText(r.model);
        d.inputBox->setCurrentIndex(r.mode);
        d.min35Edit->setValue(r.min35);
        d.max35Edit->setValue(r.max35);
        d.minEdit->setValue(r.min);
        d.maxEdit->setValue(r.max);
        d.eMakeEdit->setText(r.em);
        d.eModelEdit->setText(r.emo);
        d.okQuery();
        if (r.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], r.message);
            EXPECT_TRUE(d.cam.make.empty()) << "nothing stored before every check passes";
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.cam.make, "H");
            EXPECT_EQ(d.cam.useCropFactor, r.mode == 1);
        }
    }
    ShellMessageBox::setResponder({});
}

TEST(CamEdit, CropFactorFollowsTheMinimaOnlyWhenBothAreSet)
{
    CamEditDialog d(nullptr);
    // The ids are set before show(), and the editor then locks both EXIF fields.
    d.cam.exifMake = "E";
    d.cam.exifModel = "F";
    d.show();
    EXPECT_FALSE(d.eMakeEdit->isEnabled());
    EXPECT_FALSE(d.eModelEdit->isEnabled());
    EXPECT_EQ(d.minEdit->value(), 1.0) << "a record value 0 shows as the lowest value";
    d.minEdit->setValue(10);
    d.min35Edit->setValue(15);
    // Switching to crop factor mode derives the factor from the two minima: 15 / 10 = 1.5.
    d.inputBox->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(d.factorEdit->value(), 1.5);
    d.inputBox->setCurrentIndex(0);
    // 1.0 is the lowest value and counts as not set. The factor typed by hand must then survive
    // the switch; a calculation would have replaced 3.0 with 15 / 1 = 15.
    d.minEdit->setValue(1.0);
    d.factorEdit->setValue(3.0);
    d.inputBox->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(d.factorEdit->value(), 3.0);
}

} // namespace
