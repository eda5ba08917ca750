/*
 * The tests work a toolbox dialog against small documents whose sizes, status and render results
 * are set by hand, then read back widgets and configuration. The dialog asks toolboxHooks().target
 * for its document, so changing that hook, or the fixture's pointers behind it, moves the dialog
 * to another project. A typical test sets the document's edit mode, opens the panel with SetMode,
 * fills it with FormUpdate, and then changes a widget or calls its handler. FormUpdate carries
 * values from document to panel, and the handlers carry them back. Hooks, configuration, preset
 * folder and message responder are global, so the fixtures and some tests put them back.
 */
#include "app/toolbox/toolbox_dialog.h"

#include "app/dialogs/progress.h"
#include "app/dialogs/save_dialogs.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/settings_file.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"
#include "core/projection/virtual_camera.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QEventLoop>
#include <QTimer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSettings>

#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <string>
#include <tuple>
#include <vector>

namespace {

// A document whose crop size, render and edit mode the test sets.
class TestDoc : public orx::PanoramaBase {
public:
    // The mode is 0 for a single-row project, 1 for a document and 3 for multi-row. With 3 the
    // object is still a plain PanoramaBase, so tests that need multi-row members derive from
    // PanoramaMultiRow instead.
    explicit TestDoc(int panoMode = 0) : PanoramaBase(L"pano", 1) { panoMode_ = panoMode; }
    ~TestDoc() override = default;

    // Writes the field directly and bypasses EditMode(), so `modes` records only changes that came
    // through the virtual call, which in these tests means from the dialog.
    void setEdit(int m) { editMode_ = m; }
    void setStatusTo(int s) { status_ = s; }
    // The exif names are what the picture says, the db names what the camera database says; empty
    // db names make the camera unknown. `fl` is the real focal length in mm and `fl35` its 35 mm
    // equivalent, with 0 for not known.
    void setCamera(std::string make, std::string model, std::string dbMake, std::string dbModel, double fl,
                   double fl35)
    {
        modelInfo_.exifMake = std::move(make);
        modelInfo_.exifModel = std::move(model);
        modelInfo_.dbMake = std::move(dbMake);
        modelInfo_.dbModel = std::move(dbModel);
        exifFocal_ = fl;
        exifFocal35_ = fl35;
    }
    void addWorkingImage(int w, int h) { images_.push_back(new orx::PanoImage(w, h, orx::PT_BGRA8)); }
    // Overlap i between working images i and i + 1 with the given tiles
    // (rectangles only) and width.
    orx::Overlap* addOverlap(int width, std::vector<orx::_trect> tiles)
    {
        // The index comes from the number of overlaps so far, so they have to be added from left
        // to right, and images i and i + 1 must already exist.
        const int i = int(overlaps_.size());
        auto* o = new orx::Overlap(images_[size_t(i)], images_[size_t(i) + 1], false, i, 1);
        o->width = width;
        o->tiles.clear();
        for (const orx::_trect& r : tiles)
            o->tiles.push_back({r, {0, 0}});
        // The saved copy is what the tile reset returns to. It equals the current tiles here, so a
        // test that wants to see a reset has to change one of the two lists first.
        o->savedTiles = o->tiles;
        o->activeTiles = {0};
        // The blend band starts out covering the whole overlap, which the blend panel shows as
        // width 100 and position 0.
        o->blendStart = 0;
        o->blendEnd = width;
        overlaps_.push_back(o);
        return o;
    }
    // Records the arguments in order and computes nothing, so a test can check which lookup tables
    // a slider asked to have renewed.
    std::vector<int> lutCalls;
    void UpdateImgLUTs(int index) override { lutCalls.push_back(index); }
    void setSrcPano(bool on) { srcIsPano_ = on; }

    // The request is noted before the range check, so refused steps show up as well. With three
    // images the overlaps 0 and 1 are accepted; 5 is recorded, returns false and leaves the
    // current index alone.
    bool EditOV(int index) override
    {
        overlapRequests.push_back(index);
        if (index < 0 || index >= imageCount() - 1)
            return false;
        currentIndex_ = index;
        return true;
    }
    std::vector<int> overlapRequests;
    // Takes over any mode without a check and remembers it; modes.back() is then the mode in which
    // the dialog left the document.
    bool EditMode(int m, int) override
    {
        editMode_ = m;
        modes.push_back(m);
        return true;
    }
    // The border is added above and below and is not scaled. A full height of 1000 with border 40
    // at scale 0.5 reports 580 rows and a border of 40, so a caller has to take off 80 to get the
    // 500 picture rows. A document without a width reports failure.
    bool CalcCroppedSize(int* w, int* h, int* b, orx::_mapping*) override
    {
        *w = int(fullW * config_.renderScale);
        *h = int(fullH * config_.renderScale) + 2 * border;
        *b = border;
        return fullW > 0;
    }
    double proposeCropScale() override { return proposed; }
    // Returns 1 even for a cancelled render; only the cancelled_ flag tells the two apart, and the
    // dialog has to look at it.
    int Render() override
    {
        ++renders;
        cancelled_ = cancelRender;
        return 1;
    }
    bool cancelRender = false;
    // Only counts the call. No file is written, so the target paths used by the tests are never
    // created by it.
    int Render2Disk(orx::FormatEntryProc, void*, uint64_t*, void (*)(void*, int)) override
    {
        ++diskRenders;
        return 0;
    }
    int diskRenders = 0;
    // Fixed angles: the tilt runs from -40 to 40 degrees, which the render panel shows as a height
    // of 80.0° beside the width of 360.0°.
    bool CalcFOV() override
    {
        config_.hfov = 360.0;
        minTilt_ = -40.0;
        maxTilt_ = 40.0;
        return true;
    }

    int fullW = 0, fullH = 0, border = 0;
    double proposed = 1.0;
    int renders = 0;
    std::vector<int> modes;
};

class ToolboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before anything below changes the configuration, so that TearDown can put back
        // the values from before the test.
        savedConfig_ = config.stitch;
        savedAsk_ = config.AskForExifFL;
        // The focal tests count on the automatic choice of strong distortion for short lenses, so
        // it is switched on whatever the configuration held.
        config.stitch.autoStrongDistortion = true;
        config.AskForExifFL = true; // the one-time question is not the subject here
        toolboxHooks() = {};
        // Evaluated at each request, not once: a test switches documents by assigning doc_. other_
        // wins when it is set, and with both null the dialog has no project.
        toolboxHooks().target = [this] {
            return ToolboxTarget{nullptr, other_ ? other_ : static_cast<orx::PanoramaBase*>(doc_)};
        };
        toolboxHooks().stitch360 = [this] { calls_.push_back("stitch360"); };
        toolboxHooks().stitchPartial = [this] { calls_.push_back("stitchPartial"); };
        // The dialog is built last, when hooks and configuration already have the values the test
        // expects.
        tb_ = std::make_unique<ToolboxDialog>(nullptr);
    }
    void TearDown() override
    {
        // The dialog goes first, while the hooks and the configuration it worked with are still in
        // place.
        tb_.reset();
        toolboxHooks() = {};
        config.stitch = savedConfig_;
        config.AskForExifFL = savedAsk_;
        ShellMessageBox::setResponder({});
    }
    // The focal step of `d`, refreshed.
    void focalStep(TestDoc& d)
    {
        // The document's edit mode and the dialog's mode are two separate states and have to
        // agree, so both are set before the refresh fills the panel.
        doc_ = &d;
        d.setEdit(2);
        tb_->SetMode(2, true, false, 1);
        tb_->FormUpdate();
    }
    void renderStep(TestDoc& d)
    {
        doc_ = &d;
        d.setEdit(7);
        tb_->SetMode(7, false, true, 2);
        // initRenderBox may replace the document's render scale by its proposal, 1.0 unless the
        // test sets another. A test that wants its own scale must therefore assign it after this
        // helper, not before.
        tb_->initRenderBox(false);
        tb_->FormUpdate();
    }

    TestDoc* doc_ = nullptr;
    orx::PanoramaBase* other_ = nullptr; // a target of another class than TestDoc
    std::unique_ptr<ToolboxDialog> tb_;
    // Names of the stitch hooks in the order in which the dialog called them.
    std::vector<std::string> calls_;
    orx::_STITCHCONFIG savedConfig_;
    bool savedAsk_ = false;
};

// ---- Frame

TEST_F(ToolboxTest, ModeChoosesPanelTitleAndButtons)
{
    // Mode 7 has four rows because its title also depends on project kind and status: status 10
    // gives a finishing title, with a shorter one for a document project, while status 4 gives the
    // cropping title on the same panel. Subtype 3 crops without any panel.
    struct Row {
        int mode, subtype, panoMode, status;
        const char* title;
        int panel; // index into the panel list below, -1 none
        // `ok` stands for the Ok and Cancel buttons together and `ready` for the single Ready
        // button. Each row has exactly one of the two.
        bool ok, ready;
    } rows[] = {
        {2, 1, 0, 1, "Brennweite und Horizont einstellen", 0, true, false},
        {2, 1, 3, 1, "Brennweite einstellen", 0, true, false},
        {3, 1, 0, 9, "Bildausrichtung bearbeiten", 1, false, true},
        {4, 1, 0, 9, "Detailanpassungen", 2, false, true},
        {5, 1, 0, 10, "Helligkeitskorrekturen", 3, false, true},
        {6, 1, 0, 9, "Überblendungen bearbeiten", 4, false, true},
        {7, 2, 0, 10, "Panorama fertigstellen", 5, true, false},
        {7, 2, 1, 10, "Fertigstellen", 5, true, false},
        {7, 3, 1, 1, "Bild beschneiden", -1, true, false},
        {7, 2, 1, 4, "Bild beschneiden", 5, true, false},
        {9, 5, 0, 12, "Hotspots bearbeiten", 6, true, false},
        {12, 1, 0, 10, "Grafiken einfügen", 7, false, true},
    };
    for (const Row& r : rows) {
        TestDoc d(r.panoMode);
        d.setStatusTo(r.status);
        doc_ = &d;
        tb_->SetMode(r.mode, true, false, r.subtype);
        QWidget* panels[] = {tb_->focalPanel,  tb_->alignPanel,    tb_->detailsPanel, tb_->exposurePanel,
                             tb_->blendPanel,  tb_->renderPanel,   tb_->hotspotsPanel, tb_->graphicsPanel};
        SCOPED_TRACE(r.title);
        EXPECT_EQ(tb_->windowTitle(), QString::fromUtf8(r.title));
        EXPECT_EQ(tb_->currentPanel, r.panel < 0 ? nullptr : panels[r.panel]);
        // isHidden() is asked rather than isVisible(), because the dialog is never shown here: a
        // child of a hidden window is never visible, while isHidden() still tells whether the
        // button itself was hidden.
        EXPECT_EQ(!tb_->OkButton->isHidden(), r.ok);
        EXPECT_EQ(!tb_->CancelButton->isHidden(), r.ok);
        EXPECT_EQ(!tb_->ReadyButton->isHidden(), r.ready);
        EXPECT_EQ(!tb_->LoadButton->isHidden(), r.panel == 0);
        EXPECT_EQ(tb_->Desc->text(), tb_->Desc2->text());
    }
}

// The banner's help text and its shadow are 297 design pixels wide beside
// every panel and 375 beside the wider focal panel: 356 and 450 at the
// dialog scale of 1.2, in windows of 367 and 460.
TEST_F(ToolboxTest, BannerTextIsAsWideAsItsPanelAllows)
{
    struct Row {
        int mode, subtype;
        int text, window;
    } rows[] = {{4, 1, 356, 367}, {2, 1, 450, 460}, {5, 1, 356, 367}};
    // The wide focal panel stands between two narrow ones, so the last row also proves that text
    // and window shrink again after having been widened.
    for (const Row& r : rows) {
        TestDoc d;
        d.setEdit(r.mode);
        doc_ = &d;
        tb_->SetMode(r.mode, true, false, r.subtype);
        for (QLabel* l : {tb_->Desc, tb_->Desc2})
            EXPECT_EQ(l->width(), r.text) << "mode " << r.mode << " " << l->objectName().toStdString();
        EXPECT_EQ(tb_->maximumWidth(), r.window) << "mode " << r.mode;
    }
}

TEST_F(ToolboxTest, ModesWithoutPanelKeepTitleAndHelp)
{
    TestDoc d;
    doc_ = &d;
    tb_->SetMode(4, true, false, 1);
    // Taken from the detail step. The modes below have no panel of their own, so they clear the
    // current panel but must leave this title and help text as they are.
    const QString title = tb_->windowTitle(), help = tb_->Desc->text();
    for (int m : {0, 1, 8, 10}) {
        tb_->SetMode(m, true, false, 1);
        EXPECT_EQ(tb_->currentPanel, nullptr) << m;
        EXPECT_EQ(tb_->windowTitle(), title) << m;
        EXPECT_EQ(tb_->Desc->text(), help) << m;
    }
}

TEST_F(ToolboxTest, WithoutProjectNothingIsStored)
{
    // Without a document SetMode returns before it stores anything: mode and subtype stay 0
    // although 4 and 3 were passed.
    doc_ = nullptr;
    tb_->SetMode(4, true, false, 3);
    EXPECT_EQ(tb_->mode, 0);
    EXPECT_EQ(tb_->subtype, 0);
    tb_->FormUpdate();
    // The refresh guard must not stay set when the refresh stops early, or later edits would be
    // taken for changes made by the program.
    EXPECT_FALSE(tb_->updating);
    tb_->show();
    // Ok has nothing to apply here and only closes the window.
    tb_->on_OkButton_clicked();
    EXPECT_FALSE(tb_->isVisible());
}

TEST_F(ToolboxTest, WidthFollowsThePanel)
{
    TestDoc d;
    doc_ = &d;
    tb_->setCurrentPanel(tb_->focalPanel);
    EXPECT_EQ(tb_->maximumWidth(), 460);
    tb_->setCurrentPanel(tb_->renderPanel);
    EXPECT_EQ(tb_->maximumWidth(), 367);
}

TEST_F(ToolboxTest, FullPanelsStayDetailed)
{
    TestDoc d;
    doc_ = &d;
    tb_->SetMode(2, true, false, 1);
    // The focal panel refuses the reduced view, so the request has no effect; the detail step
    // below accepts the same call, hides the banner and offers the button that brings it back.
    tb_->SetDetailed(false);
    EXPECT_TRUE(tb_->detailed);
    tb_->SetMode(4, true, false, 1);
    tb_->SetDetailed(false);
    EXPECT_FALSE(tb_->detailed);
    EXPECT_FALSE(tb_->detailsButton->isHidden());
    EXPECT_TRUE(tb_->bannerWidget->isHidden());
    tb_->SetMode(5, true, false, 1); // a step mode opens as the last one was left
    EXPECT_FALSE(tb_->detailed);
}

TEST_F(ToolboxTest, ShortenStringEndsInTwoDots)
{
    QLabel label;
    const QString longText = QStringLiteral("Sehr lange Kamerabezeichnung des Herstellers");
    const QString shortened = ToolboxDialog::ShortenString(&label, longText, 60);
    EXPECT_TRUE(shortened.endsWith(QLatin1String(".."))) << shortened.toStdString();
    EXPECT_FALSE(shortened.endsWith(QLatin1String("...")));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shortened), 60);
    // In a single pixel not even the two dots fit. The text then comes back whole instead of
    // empty.
    EXPECT_EQ(ToolboxDialog::ShortenString(&label, QStringLiteral("WWWW"), 1), QStringLiteral("WWWW"));
    EXPECT_EQ(ToolboxDialog::ShortenString(&label, QStringLiteral("abc"), 1000), QStringLiteral("abc"));
}

TEST_F(ToolboxTest, StepButtonsByModeAndIndex)
{
    struct Row {
        int editMode, index;
        bool prev, next;
    } rows[] = {
        {4, 0, false, true},  {4, 2, true, true},  {4, 3, true, false}, // overlaps: last is N - 2
        {5, 3, true, true},   {5, 4, true, false},                      // images: last is N - 1
        {6, -1, false, false},
        {12, 1, true, true},  {12, 2, true, false},                     // layers: last is their count - 1
    };
    // Five images and three layers give the limits: the last overlap is 5 - 2 = 3, the last image
    // 5 - 1 = 4 and the last layer 3 - 1 = 2. No Overlap objects are added, so in mode 4 the limit
    // follows from the number of images. With index -1 neither button is on.
    TestDoc d;
    for (int k = 0; k < 5; ++k)
        d.addWorkingImage(8, 8);
    for (int k = 0; k < 3; ++k)
        d.layers()->addImage(new orx::PanoImage(8, 8, orx::PT_BGRA8), "l.png", 0.5, 0.5, 0.1);
    doc_ = &d;
    for (const Row& r : rows) {
        d.setEdit(r.editMode);
        d.setCurrentIndex(r.index);
        tb_->FormUpdate();
        EXPECT_EQ(tb_->prevButton->isEnabled(), r.prev) << r.editMode << " " << r.index;
        EXPECT_EQ(tb_->nextButton->isEnabled(), r.next) << r.editMode << " " << r.index;
    }
}

TEST_F(ToolboxTest, MultiRowStepsCountTheConnectedImages)
{
    // Five working images, three of them connected: the multi-row alignment
    // steps over the connected images (last 2), the detail steps over their
    // pairs (last 1).
    struct Doc : orx::PanoramaMultiRow {
        Doc() : PanoramaMultiRow(L"m", 1) {}
        void setEdit(int m) { editMode_ = m; }
    } d;
    // The images belong to this vector, and the document only gets pointers to the first three.
    // The other two show that the limits do not count images that are not connected.
    std::vector<std::unique_ptr<orx::PanoImage>> owned;
    for (int k = 0; k < 5; ++k) {
        owned.emplace_back(new orx::PanoImage(8, 8, orx::PT_BGRA8));
        if (k < 3)
            d.getConnectedImages()->push_back(owned.back().get());
    }
    struct Row {
        int editMode, index;
        bool prev, next;
    } rows[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {4, 0, false, true}, {4, 1, true, false}};
    toolboxHooks().target = [&d] { return ToolboxTarget{nullptr, &d}; };
    for (const Row& r : rows) {
        d.setEdit(r.editMode);
        d.setCurrentIndex(r.index);
        tb_->FormUpdate();
        EXPECT_EQ(tb_->prevButton->isEnabled(), r.prev) << r.editMode << " " << r.index;
        EXPECT_EQ(tb_->nextButton->isEnabled(), r.next) << r.editMode << " " << r.index;
    }
    // The dialog is turned away from `d` before its image list is emptied; doc_ is null here, so
    // it has no project from now on.
    toolboxHooks().target = [this] { return ToolboxTarget{nullptr, doc_}; };
    // `owned` was declared after `d` and is destroyed before it, so the borrowed pointers have to
    // leave the document's list first.
    d.getConnectedImages()->clear();
}

TEST_F(ToolboxTest, PanelButtonsShowTheirWholeText)
{
    for (QWidget* panel : {tb_->detailsPanel, tb_->focalPanel, tb_->blendPanel, tb_->alignPanel,
                           tb_->exposurePanel, tb_->renderPanel, tb_->graphicsPanel})
        for (QPushButton* b : panel->findChildren<QPushButton*>()) {
            // Buttons without text show only an icon and have no text that could be cut off.
            if (b->text().isEmpty())
                continue;
            QStyleOptionButton o;
            o.initFrom(b);
            o.text = b->text();
            // The width comes from the style itself, text plus the margins it draws around it. A
            // layout that merely fits the bare text width would still cut letters at the edges.
            const int need = b->style()
                                 ->sizeFromContents(QStyle::CT_PushButton, &o,
                                                    QSize(b->fontMetrics().horizontalAdvance(b->text()), 0), b)
                                 .width();
            EXPECT_GE(b->geometry().width(), need) << b->objectName().toStdString();
        }
}

TEST_F(ToolboxTest, EscapeCancelsOnlyTheFinishingSteps)
{
    TestDoc d;
    d.setStatusTo(9);
    doc_ = &d;
    d.setEdit(4);
    tb_->SetMode(4, true, false, 1);
    tb_->show();
    // reject() is what QDialog runs for the Escape key. In an editing step the window has to stay
    // open, so that a stray key press does not leave the step.
    tb_->reject();
    EXPECT_TRUE(tb_->isVisible());
    d.setEdit(7);
    tb_->SetMode(7, false, true, 2);
    tb_->reject();
    EXPECT_FALSE(tb_->isVisible());
    // Cancelling the finishing step hands mode 0 to the document. The setEdit calls above are not
    // recorded, so this entry comes from the dialog.
    EXPECT_EQ(d.modes.back(), 0);
}

TEST_F(ToolboxTest, ShowAndHideActOncePerRealChange)
{
    // The main window is locked on show and released on hide. A repeated show() or hide() changes
    // nothing and must not count again, so that the calls stay paired.
    int disabled = 0, enabled = 0;
    toolboxHooks().disableAll = [&] { ++disabled; };
    toolboxHooks().enableAll = [&] { ++enabled; };
    TestDoc d;
    d.setEdit(4);
    doc_ = &d;
    tb_->show();
    tb_->show();
    EXPECT_EQ(disabled, 1);
    tb_->hide();
    tb_->hide();
    EXPECT_EQ(enabled, 1);
}

// ---- Focal panel

TEST_F(ToolboxTest, ShortFocalLengthChoosesStrongDistortionOnce)
{
    TestDoc d;
    focalStep(d);
    d.config()->srBarrelMode = 1;
    // Just under the limit of 16 mm: the lens type becomes 3, strong distortion, and is marked as
    // fixed. Type 3 stands at index 2 of the lens list, because type 2 is not offered there.
    tb_->focalLengthValueChanged(15.99);
    EXPECT_EQ(d.config()->srBarrelMode, 3);
    EXPECT_TRUE(d.config()->lensTypeFixed);
    EXPECT_EQ(tb_->focal.lensCombo->currentIndex(), 2);
    // The chosen type stays: neither a shorter nor a longer lens changes it.
    tb_->focalLengthValueChanged(10.0);
    EXPECT_EQ(d.config()->srBarrelMode, 3);
    tb_->focalLengthValueChanged(16.0);
    EXPECT_EQ(d.config()->srBarrelMode, 3);

    // The other direction on a document whose type is not fixed yet: 16.0 is no longer short, so
    // type 3 falls back to 1, and this does not fix the type.
    TestDoc fresh;
    focalStep(fresh);
    fresh.config()->srBarrelMode = 3;
    tb_->focalLengthValueChanged(16.0);
    EXPECT_EQ(fresh.config()->srBarrelMode, 1);
    EXPECT_FALSE(fresh.config()->lensTypeFixed);
}

TEST_F(ToolboxTest, FisheyeSurvivesALongFocalLength)
{
    TestDoc d;
    focalStep(d);
    // Choosing a fisheye in the list fixes the type at once. The later 16 mm would otherwise set
    // an unfixed type back to 1.
    tb_->focal.lensCombo->setCurrentIndex(3); // full-frame fisheye
    EXPECT_EQ(d.config()->srBarrelMode, 4);
    EXPECT_TRUE(d.config()->lensTypeFixed);
    tb_->focalLengthValueChanged(16.0);
    EXPECT_EQ(d.config()->srBarrelMode, 4);
}

TEST_F(ToolboxTest, ExifButtonChoosesSearchRange)
{
    // The range depends on the focal length after the converter. 12.0 mm alone would be on the
    // short side like 12.5, but 12.0 * 1.5 = 18 mm gets the narrower 15, or 30 in multi-row mode.
    // At 20 mm both kinds of project use 15.
    struct Row {
        double fl35;
        int panoMode;
        bool converter;
        int range;
    } rows[] = {
        {12.5, 0, false, 20}, {12.5, 3, false, 50}, {13.0, 0, false, 15}, {13.0, 3, false, 30},
        {20.0, 0, false, 15}, {20.0, 3, false, 15}, {12.0, 0, true, 15},  {12.0, 3, true, 30},
    };
    for (const Row& r : rows) {
        TestDoc d(r.panoMode);
        d.setCamera("Maker", "Cam", "Maker", "Cam", r.fl35 / 1.5, r.fl35);
        d.config()->sensorPreset = 0;
        d.config()->useConverter = r.converter;
        // The factor is kept in thousandths: 1500 means 1.5.
        d.config()->converterFactor = 1500;
        // With the EXIF flag clear the refresh would show, and so store, the factor 1.0.
        d.config()->useExifFocal = true;
        focalStep(d);
        // setChecked() does not emit clicked(), so the handler is called by hand on the next line,
        // as a real click would do after toggling the button.
        tb_->focal.exifButton->setChecked(true);
        tb_->exifButtonClicked();
        SCOPED_TRACE(testing::Message() << r.fl35 << " mode " << r.panoMode << " converter " << r.converter);
        EXPECT_TRUE(d.config()->useExifFocal);
        EXPECT_EQ(d.config()->focalSearchRange, r.range);
        EXPECT_EQ(d.config()->focalSearchMode, 1);
        EXPECT_DOUBLE_EQ(d.config()->userFocalLength, r.converter ? r.fl35 * 1.5 : r.fl35);
    }
}

TEST_F(ToolboxTest, ExifButtonWithoutFocalLengthClearsTheFlag)
{
    TestDoc d;
    d.config()->useExifFocal = true;
    focalStep(d);
    // The button is pressed although the document has no focal length from EXIF. The handler has
    // to take the flag back, or the project would rely on a value that does not exist.
    tb_->focal.exifButton->setChecked(true);
    tb_->exifButtonClicked();
    EXPECT_FALSE(d.config()->useExifFocal);
    EXPECT_TRUE(tb_->focal.exifButton->isHidden());
}

TEST_F(ToolboxTest, ConverterFactorAndHorizonValues)
{
    TestDoc d;
    focalStep(d);
    // Stored as thousandths of the entered factor, so 1.25 becomes 1250.
    for (auto [x, factor] : std::vector<std::pair<double, int>>{{1.25, 1250}, {0.1, 100}, {5.0, 5000}}) {
        tb_->converterEditValueChanged(x);
        EXPECT_EQ(d.config()->converterFactor, factor) << x;
    }
    // The percentage runs against the stored value: stored = 1 - v / 100. An entry of 0 stores 1.0
    // and 100 stores 0.0; read back, 0.25 shows as 75.
    for (auto [v, pos] : std::vector<std::pair<int, double>>{{0, 1.0}, {100, 0.0}, {50, 0.5}}) {
        tb_->horizonEditValueChanged(v);
        EXPECT_DOUBLE_EQ(d.config()->horizon, pos) << v;
    }
    d.config()->horizon = 0.25;
    tb_->FormUpdate();
    EXPECT_EQ(tb_->focal.horizonEdit->value(), 75);
    EXPECT_TRUE(tb_->focal.horizonEdit->isEnabled());
    d.config()->useHorizon = false;
    tb_->FormUpdate();
    // With the horizon switched off the field shows the neutral 50. This is display only: the
    // stored 0.25 has to survive the refresh, so that switching it on again brings the old value
    // back.
    EXPECT_EQ(tb_->focal.horizonEdit->value(), 50);
    EXPECT_FALSE(tb_->focal.horizonEdit->isEnabled());
    EXPECT_DOUBLE_EQ(d.config()->horizon, 0.25);
}

TEST_F(ToolboxTest, ConverterValueIsOffWhileItsBoxIsUnticked)
{
    // Before any project and for both kinds of project: an unticked box shows
    // the neutral factor, and the value cannot be edited.
    EXPECT_FALSE(tb_->focal.converterEdit->isEnabled());
    EXPECT_DOUBLE_EQ(tb_->focal.converterEdit->value(), 1.0);
    for (int panoMode : {0, 3}) {
        TestDoc d(panoMode);
        d.config()->sensorPreset = 0;
        d.config()->useConverter = false;
        // A stored factor of 0.1 that must not appear in the field while the box is unticked.
        d.config()->converterFactor = 100;
        focalStep(d);
        EXPECT_FALSE(tb_->focal.converterEdit->isEnabled()) << panoMode;
        EXPECT_DOUBLE_EQ(tb_->focal.converterEdit->value(), 1.0) << panoMode;
    }
}

TEST_F(ToolboxTest, CameraTypeSetsSensorSize)
{
    struct Row {
        int type;
        double w, h;
    } rows[] = {{5, 36, 24}, {1, 36, 24}, {2, 30.2, 10}, {3, 30.2, 16.7}, {4, 25.2, 16.7}, {0, 36, 24}};
    TestDoc d;
    focalStep(d);
    for (const Row& r : rows) {
        // Both sizes are set to 50 before each row. Several types share 36 x 24, and without this
        // a row could pass on the values left by the one before.
        d.config()->filmWidth = 50;
        d.config()->filmHeight = 50;
        tb_->camTypeBoxIndexChanged(r.type);
        EXPECT_DOUBLE_EQ(d.config()->filmWidth, r.w) << r.type;
        EXPECT_DOUBLE_EQ(d.config()->filmHeight, r.h) << r.type;
        // Only type 5 lets the user enter a size; the other types set the sensor and lock the
        // fields.
        EXPECT_EQ(tb_->focal.filmWidth->isEnabled(), r.type == 5) << r.type;
    }
}

TEST_F(ToolboxTest, RefreshOfAnotherDocumentLeavesItsFocalValues)
{
    TestDoc a;
    a.config()->sensorPreset = 1;
    focalStep(a);
    TestDoc b;
    b.setCamera("Maker", "Cam", "Maker", "Cam", 20, 30);
    b.config()->sensorPreset = 0;
    b.config()->useExifFocal = true;
    b.config()->focalSearchMode = 2;
    b.config()->focalSearchRange = 40;
    // Filling the panel for `b` moves the camera list from 1 to 0. That change comes from the
    // refresh and not from the user, so it must not run the handler and overwrite the search mode
    // and range stored in `b`.
    focalStep(b);
    EXPECT_EQ(tb_->focal.camTypeBox->currentIndex(), 0);
    EXPECT_EQ(b.config()->focalSearchMode, 2);
    EXPECT_EQ(b.config()->focalSearchRange, 40);
}

TEST_F(ToolboxTest, LensChangesOfASingleRowDocument)
{
    TestDoc d;
    d.config()->srBarrelMode = 1;
    d.config()->converterFactor = 1500;
    focalStep(d);
    // Index 2 is strong distortion. Chosen this way it keeps the converter and leaves the type
    // unfixed, while the fisheye at index 3 resets the converter to the neutral 1000 and fixes the
    // type.
    tb_->lensComboIndexChanged(2);
    EXPECT_EQ(d.config()->srBarrelMode, 3);
    EXPECT_EQ(d.config()->converterFactor, 1500);
    EXPECT_FALSE(d.config()->lensTypeFixed);
    tb_->lensComboIndexChanged(3);
    EXPECT_EQ(d.config()->srBarrelMode, 4);
    EXPECT_EQ(d.config()->converterFactor, 1000);
    EXPECT_TRUE(d.config()->lensTypeFixed);
    // A fisheye gets the detection settings instead of projection and horizon.
    EXPECT_TRUE(tb_->focal.horBox->isHidden());
    EXPECT_FALSE(tb_->focal.advancedBox->isHidden());
    EXPECT_TRUE(tb_->focal.converterBox->isHidden());
    EXPECT_TRUE(tb_->focal.cropImgButton->isHidden());
    // Index 4 is the lens type for which the button to crop the image appears; index 3 hid it
    // above.
    tb_->lensComboIndexChanged(4);
    EXPECT_FALSE(tb_->focal.cropImgButton->isHidden());
}

TEST_F(ToolboxTest, LensIndexAndSingleRowTypes)
{
    // Type 2 has no place in the lens list, so index and type differ from the third entry on. Both
    // directions are checked, since one is used to fill the list and the other to store the
    // choice.
    const int types[] = {0, 1, 3, 4, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ToolboxDialog::singleRowTypeOfLensIndex(i), types[i]);
        EXPECT_EQ(ToolboxDialog::lensIndexOfSingleRowType(types[i]), i);
    }
}

TEST_F(ToolboxTest, CameraBoxCases)
{
    {
        // No camera data at all: preset 0, which needs EXIF values, cannot be kept and becomes 1.
        TestDoc d;
        d.config()->sensorPreset = 0;
        focalStep(d);
        tb_->UpdateCamBox();
        EXPECT_EQ(d.config()->sensorPreset, 1);
        EXPECT_EQ(tb_->focal.camLabel1->text(), QStringLiteral("Keine EXIF-Information"));
    }
    {
        // A preset that the user chose does not depend on EXIF data and stays, even without a
        // camera.
        TestDoc d;
        d.config()->sensorPreset = 3;
        focalStep(d);
        tb_->UpdateCamBox();
        EXPECT_EQ(d.config()->sensorPreset, 3);
    }
    {
        TestDoc d;
        d.setCamera("Ma%ker", "X%s1", "", "", 7.4, 0);
        d.config()->useExifFocal = true;
        focalStep(d);
        tb_->UpdateCamBox();
        EXPECT_EQ(tb_->focal.camLabel2->text(), QStringLiteral("Brennweite: 7.40mm ( = ?? im 35mm-Format)"));
        EXPECT_EQ(tb_->focal.camLabel1->text(), QStringLiteral("Unbekannte Kamera: Ma%ker; X%s1"));
        EXPECT_FALSE(d.config()->useExifFocal);
        EXPECT_EQ(d.config()->sensorPreset, 0);
    }
    {
        TestDoc d;
        // EXIF and database spell the camera differently; the label has to show the database names
        // once the camera is known.
        d.setCamera("MAKER", "CAM", "Maker", "Cam 1", 18.0, 27.0);
        focalStep(d);
        tb_->UpdateCamBox();
        EXPECT_EQ(tb_->focal.camLabel1->text(), QStringLiteral("Kamera: Maker Cam 1"));
        EXPECT_EQ(tb_->focal.camLabel2->text(), QStringLiteral("Brennweite: 18.00mm ( = 27.00mm im KB-Format)"));
    }
}

TEST_F(ToolboxTest, HorizontalAngleFollowsTheFocalLength)
{
    TestDoc d;
    d.addWorkingImage(300, 200);
    d.config()->sensorPreset = 0;
    d.config()->focalSearchMode = 2;
    d.config()->userFocalLength = 18.0;
    focalStep(d);
    const double a = orx::PanoramaBase::hfovFromFocalLength(18.0, 36.0, 24.0, d.image(0), 1);
    EXPECT_EQ(tb_->focal.hfovLabel1->text(), QString::asprintf("( HFOV: %.2f° )", a));
    // The worked case: 18 mm on a sensor 36 mm wide gives 2 * atan(36 / (2 * 18)) = 90 degrees.
    // The image has the sensor's proportion of 3:2, so no side is cropped.
    EXPECT_NEAR(a, 90.0, 0.5);
}

TEST_F(ToolboxTest, CancelOfTheFocalStepRestoresTheDocument)
{
    TestDoc d;
    d.config()->userFocalLength = 28;
    d.config()->srBarrelMode = 1;
    d.config()->horizon = 0.5;
    doc_ = &d;
    d.setEdit(2);
    // The document's values are set before this call, so that they are the state to which Cancel
    // returns.
    tb_->SetMode(2, true, false, 4);
    tb_->wizardPending = true;
    tb_->show();
    tb_->focal.focalLengthMode->setCurrentIndex(2);
    // 12 mm also switches the lens type to strong distortion, so Cancel has to restore the type
    // together with the focal length and the horizon.
    tb_->focalLengthValueChanged(12);
    tb_->horizonEditValueChanged(20);
    tb_->on_CancelButton_clicked();
    EXPECT_DOUBLE_EQ(d.config()->userFocalLength, 28);
    EXPECT_EQ(d.config()->srBarrelMode, 1);
    EXPECT_DOUBLE_EQ(d.config()->horizon, 0.5);
    EXPECT_FALSE(tb_->isVisible());
    EXPECT_FALSE(tb_->wizardPending);
    // Cancelling the settings does not cancel the stitch that was waiting for them: it continues
    // with the old values. Subtype 4 selects the full-circle stitch.
    EXPECT_EQ(calls_, std::vector<std::string>{"stitch360"});
}

TEST_F(ToolboxTest, OkOfTheFocalStepContinuesTheStitch)
{
    // A pending stitch goes on according to the subtype, 4 to stitch360 and 1 to stitchPartial.
    // Without one, status 1 starts nothing and leaves the document in mode 1, whereas status 5
    // stitches again even though nothing was pending. An empty name stands for no call.
    struct Row {
        int status, subtype;
        bool pending;
        const char* call;
        int lastMode;
    } rows[] = {
        {1, 4, true, "stitch360", 0}, {1, 1, true, "stitchPartial", 0}, {1, 1, false, "", 1},
        {5, 1, false, "stitchPartial", 0},
    };
    for (const Row& r : rows) {
        TestDoc d;
        d.setStatusTo(r.status);
        doc_ = &d;
        d.setEdit(2);
        tb_->SetMode(2, true, false, r.subtype);
        tb_->wizardPending = r.pending;
        calls_.clear();
        tb_->on_OkButton_clicked();
        EXPECT_EQ(calls_, r.call[0] ? std::vector<std::string>{r.call} : std::vector<std::string>{});
        EXPECT_EQ(d.modes.back(), r.lastMode);
        EXPECT_TRUE(d.isModified());
    }
}

// ---- Crop and render panel

TEST_F(ToolboxTest, AFirstMultiRowRenderPlacesSeamsUpToTheSizeLimit)
{
    // The render panel's rule for a first multi-row render, which orx-stitch
    // --blend auto asks too, so both take one blender.
    struct Row {
        int w, h, border;
        double scale;
        int limit;
        bool seams;
    } rows[] = {
        {10000, 5000, 0, 1.0, 100, true},    // 50 MP
        {20000, 10000, 0, 1.0, 100, false},  // 200 MP
        {20000, 5000, 40, 0.25, 100, true},  // 100 MP at full size, whatever the scale; border rows off
        {20100, 5000, 0, 0.25, 100, true},   // 100.5 MP: whole megapixels count
        {20200, 5000, 0, 0.25, 100, false},  // 101 MP
        {2000, 1000, 0, 1.0, 0, false},      // the seam blender switched off
    };
    for (const Row& r : rows) {
        TestDoc d(orx::kPanoMultiRow);
        d.fullW = r.w;
        d.fullH = r.h;
        // In the third row the border decides: 20000 x 5080 would be 101.6 megapixels and over the
        // limit, while the picture without its 2 * 40 border rows has exactly 100.
        d.border = r.border;
        d.config()->renderScale = r.scale;
        EXPECT_EQ(orx::firstRenderPlacesSeams(&d, r.limit), r.seams) << r.w << " x " << r.h;
        // The rule measures the full size whatever scale is set, and it has to leave the
        // document's own scale as it found it.
        EXPECT_DOUBLE_EQ(d.config()->renderScale, r.scale);
    }
    // No document means no seams, so callers need not check first.
    EXPECT_FALSE(orx::firstRenderPlacesSeams(nullptr, 100));
}

// A multi-row project of a given full-size output, never rendered.
class SizedMultiRow : public orx::PanoramaMultiRow {
public:
    // Starts in the state in which the render panel opens: status 10 and edit mode 7. No setter is
    // needed, because the test never changes either.
    SizedMultiRow(int w, int h) : PanoramaMultiRow(L"mr", 1), w_(w), h_(h)
    {
        status_ = 10;
        editMode_ = 7;
    }
    bool CalcCroppedSize(int* w, int* h, int* b, orx::_mapping*) override
    {
        *w = int(w_ * config_.renderScale);
        *h = int(h_ * config_.renderScale);
        *b = 0;
        return true;
    }

private:
    int w_, h_;
};

TEST_F(ToolboxTest, TheRenderPanelTakesTheSharedBlenderRule)
{
    const int kept = config.stitch.AdaptiveMr;
    for (const auto& [w, h, seams] : {std::tuple{10000, 5000, true}, std::tuple{20000, 10000, false}}) {
        SizedMultiRow d(w, h);
        config.stitch.AdaptiveMr = 100;
        // Goes through other_ because doc_ can only hold a TestDoc, and the blender rule of the
        // panel needs a real multi-row class.
        other_ = &d;
        tb_->SetMode(7, false, true, 2);
        tb_->initRenderBox(false);
        tb_->FormUpdate();
        // `d` ends with this round of the loop, so the hook must not reach it any more. The checks
        // below only read the widgets and `d` itself.
        other_ = nullptr;
        EXPECT_EQ(tb_->render.blendMethodBox->currentIndex(), seams ? 1 : 0) << w << " x " << h;
        EXPECT_EQ(orx::firstRenderPlacesSeams(&d, 100), seams);
    }
    config.stitch.AdaptiveMr = kept;
}

TEST_F(ToolboxTest, PixelEditsSetTheCropScale)
{
    TestDoc d;
    d.fullW = 4000;
    d.fullH = 1000;
    d.border = 40;
    renderStep(d);
    // The fields show the picture without its border: 1000 rows, although the document reports
    // 1080.
    EXPECT_EQ(tb_->render.pixelXEdit->value(), 4000);
    EXPECT_EQ(tb_->render.pixelYEdit->value(), 1000);
    // The four size fields describe one scale and follow each other. 2000 of 4000 columns is 0.5,
    // so the height becomes 500 and both percentage controls 50. Updating the others must not
    // start a new round of edits.
    tb_->render.pixelXEdit->setValue(2000);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.5);
    EXPECT_EQ(tb_->render.pixelYEdit->value(), 500);
    EXPECT_EQ(tb_->render.cropSizeEdit->value(), 50);
    EXPECT_EQ(tb_->render.cropSizeBar->value(), 50);
    // Above the full size: back to the full width and scale 1.
    tb_->render.pixelXEdit->setValue(9000);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 1.0);
    EXPECT_EQ(tb_->render.pixelXEdit->value(), 4000);
    EXPECT_EQ(tb_->render.pixelYEdit->value(), 1000);
    // An edit of the height works the same way: 250 of 1000 rows is 0.25, which makes the width
    // 1000.
    tb_->render.pixelYEdit->setValue(250);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.25);
    EXPECT_EQ(tb_->render.pixelXEdit->value(), 1000);
    tb_->render.cropSizeEdit->setValue(80);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.8);
    EXPECT_EQ(tb_->render.cropSizeBar->value(), 80);
    EXPECT_EQ(tb_->render.pixelXEdit->value(), 3200);
}

TEST_F(ToolboxTest, LargeOutputsGoToDisk)
{
    struct Row {
        // 20000 x 20000 is exactly 400 megapixels and still counts as small; a single row more
        // makes the output large.
        int w, h;
        bool large;
    } rows[] = {{20000, 20000, false}, {20000, 20001, true}, {1000, 1000, false}};
    for (const Row& r : rows) {
        TestDoc d;
        d.fullW = r.w;
        d.fullH = r.h;
        renderStep(d);
        SCOPED_TRACE(r.h);
        EXPECT_EQ(!tb_->render.fileSaveBox->isHidden(), r.large);
        EXPECT_EQ(!tb_->render.sizeInfoLabel->isHidden(), r.large);
        // Without an image or viewer target a large output cannot be rendered.
        EXPECT_EQ(tb_->OkButton->isEnabled(), !r.large);
        if (r.large) {
            // A viewer path alone is enough to enable Ok, an image path is not needed as well.
            tb_->viewerTarget = L"/tmp/x.html";
            tb_->FormUpdate();
            EXPECT_TRUE(tb_->OkButton->isEnabled());
            // The dialog lives on into the next row, which has to start without a target.
            tb_->viewerTarget.clear();
        }
    }
    EXPECT_DOUBLE_EQ(ToolboxDialog::megapixels(20000, 20000), 400.0);
}

// Ok renders in memory up to exactly 400 megapixels; one row more goes to
// the disk render, which without a target renders nothing.
TEST_F(ToolboxTest, OkRendersInMemoryUpToExactly400Megapixels)
{
    struct Row {
        int w, h;
        int renders;
    } rows[] = {{20000, 20000, 1}, {20000, 20001, 0}};
    for (const Row& r : rows) {
        TestDoc d;
        d.fullW = r.w;
        d.fullH = r.h;
        d.setStatusTo(10);
        renderStep(d);
        tb_->on_OkButton_clicked();
        EXPECT_EQ(d.renders, r.renders) << r.w << " x " << r.h;
        // Zero in both rows: the larger one leaves the memory path, but with no target the disk
        // render is not started either.
        EXPECT_EQ(d.diskRenders, 0);
    }
}

TEST_F(ToolboxTest, RenderStartWritesTheOptions)
{
    // The second row shows two overrides: for a source that is already a panorama the seam blender
    // is not used although it is selected, and the 16-bit mode gives output depth 1. Index 0 of
    // the completion list is stored as 1 and index 1 as 2.
    struct Row {
        int interpolation, blend, completion;
        bool sixteen, srcPano;
        bool bicubic, adaptive;
        int completionMode, depth;
    } rows[] = {
        {1, 1, 0, false, false, true, true, 1, 0},
        {0, 1, 1, true, true, false, false, 2, 1},
        {0, 0, 0, false, false, false, false, 1, 0},
    };
    for (const Row& r : rows) {
        TestDoc d;
        d.fullW = 2000;
        d.fullH = 1000;
        d.setStatusTo(10);
        d.setSrcPano(r.srcPano);
        d.Enable16BitMode(r.sixteen);
        // The panel is set up before the lists are changed, because the set-up writes its own
        // selection into them.
        renderStep(d);
        tb_->render.interpolationBox->setCurrentIndex(r.interpolation);
        tb_->render.blendMethodBox->setCurrentIndex(r.blend);
        tb_->render.completionBox->setCurrentIndex(r.completion);
        tb_->completionColour = 0x123456;
        tb_->on_OkButton_clicked();
        const orx::_panoconfig* c = d.config();
        EXPECT_EQ(d.renders, 1);
        EXPECT_EQ(c->bicubicCrop, r.bicubic);
        // The interpolation is kept in the program's configuration too, next to the copy in the
        // document.
        EXPECT_EQ(config.stitch.BicubicCrop, r.bicubic ? 1 : 0);
        EXPECT_EQ(c->adaptiveBlending, r.adaptive);
        EXPECT_EQ(c->cropCompletion, r.completionMode);
        // The background colour counts only when the empty area is filled with a colour, mode 1.
        // In mode 2 the stored colour is 0 whatever was chosen.
        EXPECT_EQ(c->backgroundColour, r.completionMode == 1 ? 0x123456 : 0);
        EXPECT_EQ(c->outputDepth, r.depth);
        EXPECT_EQ(d.modes.back(), 0);
        EXPECT_TRUE(d.isModified());
    }
}

TEST_F(ToolboxTest, CancelledRenderIsSaidAndLeavesTheProjectUnmodified)
{
    for (const bool cancel : {false, true}) {
        TestDoc d;
        d.fullW = 2000;
        d.fullH = 1000;
        d.setStatusTo(10);
        // Cleared beforehand, so that the flag at the end can only come from Ok: a finished render
        // sets it, a cancelled one must not.
        d.setModified(false);
        d.cancelRender = cancel;
        renderStep(d);
        std::vector<QString> said;
        ShellMessageBox::setResponder([&said](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            said.push_back(text);
            return 1024; // Ok
        });
        tb_->on_OkButton_clicked();
        EXPECT_EQ(d.renders, 1);
        EXPECT_EQ(d.isModified(), !cancel);
        // Exactly one message for a cancelled render and none for a finished one. It ends the test
        // on failure, because said[0] is read next.
        ASSERT_EQ(said.size(), cancel ? 1u : 0u);
        if (cancel) {
            EXPECT_TRUE(said[0].contains(QStringLiteral("abgebrochen")));
        }
    }
}

// A multi-row render that the user cancels rolls itself back without a
// mark of its own; the confirmed cancel of the progress window tells it.
TEST_F(ToolboxTest, CancelledMultiRowRenderIsSaid)
{
    class MrDoc : public orx::PanoramaMultiRow {
    public:
        MrDoc() : PanoramaMultiRow(L"mr", 2) { status_ = 10; }
        bool cancel = false;
        int renders = 0;
        bool EditMode(int m, int) override
        {
            editMode_ = m;
            return true;
        }
        bool CalcCroppedSize(int* w, int* h, int* b, orx::_mapping*) override
        {
            *w = 2000;
            *h = 500;
            *b = 0;
            return true;
        }
        int Render() override
        {
            ++renders;
            Progress::Canceled = cancel; // as the progress window's Cancel leaves it
            // Only a finished render raises the status to 12. A cancelled one returns the same 1
            // and keeps status 10, so the return value says nothing about the cancel.
            if (!cancel)
                status_ = 12;
            return 1;
        }
    };
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        MrDoc d;
        d.cancel = cancel;
        toolboxHooks().target = [&d] { return ToolboxTarget{nullptr, &d}; };
        d.EditMode(7, 0);
        tb_->SetMode(7, false, true, 2);
        tb_->initRenderBox(false);
        tb_->FormUpdate();
        // Cleared after the panel has been set up, so that the check at the end concerns Ok alone.
        d.setModified(false);
        std::vector<QString> said;
        ShellMessageBox::setResponder([&said](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            said.push_back(text);
            return 1024; // Ok
        });
        tb_->on_OkButton_clicked();
        EXPECT_EQ(d.renders, 1);
        ASSERT_EQ(said.size(), cancel ? 1u : 0u);
        if (cancel) {
            EXPECT_TRUE(said[0].contains(QStringLiteral("abgebrochen")));
        }
        EXPECT_EQ(d.isModified(), !cancel);
        // A global flag: left set, it would make the next render look cancelled too.
        Progress::Canceled = false;
    }
}

TEST_F(ToolboxTest, LargeOutputWithoutTargetRendersNothing)
{
    TestDoc d;
    // 800 megapixels, twice what is rendered in memory, and no target for the disk render. Ok
    // still closes the window and marks the document as modified.
    d.fullW = 40000;
    d.fullH = 20000;
    d.setStatusTo(10);
    renderStep(d);
    tb_->show();
    tb_->on_OkButton_clicked();
    EXPECT_EQ(d.renders, 0);
    EXPECT_FALSE(tb_->isVisible());
    EXPECT_TRUE(d.isModified());
}

TEST_F(ToolboxTest, CropScaleIsProposedUnlessTheLastRenderStands)
{
    TestDoc d;
    d.fullW = 1000;
    d.fullH = 500;
    d.proposed = 0.42;
    d.config()->renderScale = 0.9;
    // The set-up inside this helper replaces the 0.9 by the proposed 0.42, because the document
    // has not been rendered yet.
    renderStep(d);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.42);
    EXPECT_EQ(tb_->render.cropSizeEdit->value(), 42);
    d.setRenderedBefore(true);
    d.config()->renderScale = 0.9;
    // After a render the scale belongs to the result that is on display, so the plain set-up keeps
    // it. Passing true, as below, forces a new proposal all the same.
    tb_->initRenderBox(false);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.9);
    tb_->initRenderBox(true);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.42);
}

TEST_F(ToolboxTest, DocumentProjectHidesTheFieldOfView)
{
    TestDoc pano(0);
    pano.fullW = 1000;
    pano.fullH = 500;
    renderStep(pano);
    EXPECT_FALSE(tb_->render.cropFovInfo->isHidden());
    EXPECT_EQ(tb_->render.cropFovInfo->text(), QStringLiteral("Sichtfeld: 360.0° x 80.0°"));
    TestDoc flat(1);
    flat.fullW = 1000;
    flat.fullH = 500;
    // Mode 1 is a document project, for which a field of view in degrees has no use. The label
    // goes, but the panel must keep its minimum height of 364 design pixels, which is 436 at the
    // scale of 1.2.
    renderStep(flat);
    EXPECT_TRUE(tb_->render.cropFovInfo->isHidden());
    EXPECT_GE(tb_->renderPanel->minimumHeight(), int(364 * 1.2));
}

TEST_F(ToolboxTest, ColourSwatchHasAFrame)
{
    QPushButton b;
    ToolboxDialog::UpdateColorButton(&b, QColor(0x10, 0x80, 0xF0));
    const QImage img = b.icon().pixmap(21, 15).toImage();
    // Checked before the pixels are read, so that the corner (20, 14) is certain to lie inside the
    // picture.
    ASSERT_EQ(img.size(), QSize(21, 15));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(48, 48, 48));
    EXPECT_EQ(img.pixelColor(20, 14), QColor(48, 48, 48));
    EXPECT_EQ(img.pixelColor(10, 7), QColor(0x10, 0x80, 0xF0));
}

// ---- Focal presets and Reset

class Presets : public ToolboxTest {
protected:
    void SetUp() override
    {
        ToolboxTest::SetUp();
        savedAppDataDir_ = AppDataDir;
        // The trailing slash is needed, because the folder name is simply appended to this string.
        // All presets of a test then land in its own temporary folder and not among the user's.
        AppDataDir = tmp_.path().wstring() + L"/";
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base class last.
        AppDataDir = savedAppDataDir_;
        ToolboxTest::TearDown();
    }
    QString fileOf(const std::string& name) const
    {
        // The file on disk has one letter more than presetFile() returns, a final q.
        return QString::fromStdWString(ToolboxDialog::presetFile(name)) + QLatin1Char('q');
    }
    // Writes `key` = `value` into the preset `name` as a file of its own.
    void put(const std::string& name, const char* key, const QVariant& value)
    {
        QDir().mkpath(QString::fromStdWString(AppDataDir) + QStringLiteral("focalSettings"));
        // The settings object is local, so its destructor writes the file before the function
        // returns, and a load right afterwards finds the value. All keys lie in the group
        // "Settings".
        QSettings s(fileOf(name), QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/") + QLatin1String(key), value);
    }

    // Types `name` into the name box that the Save button opens.
    static void enterName(const QString& name)
    {
        // Must be called before the Save handler, which blocks inside the name box. The zero timer
        // fires in the event loop of that box, when it is already the active modal window.
        QTimer::singleShot(0, [name] {
            if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                box->setTextValue(name);
                box->accept();
            }
        });
    }

    orx::test::TempDir tmp_;
    std::wstring savedAppDataDir_;
};

TEST_F(Presets, WrittenKeyByKeyAndReadBack)
{
    TestDoc d;
    orx::_panoconfig* c = d.config();
    c->userFocalLength = 500.0; // above the old reading limit of 400
    c->focalSearchMode = 2;
    c->focalSearchRange = 12;
    c->sensorPreset = 5;
    c->filmWidth = 30.5;
    c->filmHeight = 20.25;
    c->useConverter = true;
    c->converterFactor = 1500;
    c->spherical = true;
    c->barrelDistortion = -42;
    c->srBarrelMode = 3;
    c->mrLensType = 2;
    c->srFalloffMode = 0;
    c->mrFalloffMode = 0;
    focalStep(d);
    // Slash and backslash would lead into other folders, so both become underscores: "Cam a/b\c"
    // is stored under "Cam a_b_c".
    enterName(QStringLiteral("Cam a/b\\c"));
    tb_->on_SaveButton_clicked();
    EXPECT_TRUE(QFileInfo::exists(fileOf("Cam a_b_c")));
    ASSERT_TRUE(tb_->saveSetting("Cam"));
    // The file is read without the dialog, so that an error made equally in writing and reading
    // would still be noticed.
    QSettings raw(fileOf("Cam"), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("Settings/ConverterFactor")).toDouble(), 1500.0);
    EXPECT_EQ(raw.value(QStringLiteral("Settings/Type")).toInt(), 5);
    EXPECT_EQ(raw.childGroups(), QStringList{QStringLiteral("Settings")});
    raw.beginGroup(QStringLiteral("Settings"));
    // The exact number of keys that a preset holds. Adding a key to the preset means changing this
    // number too.
    EXPECT_EQ(raw.childKeys().size(), 15);

    // A new document with default values, so that everything found below must have come from the
    // file.
    TestDoc e;
    focalStep(e);
    ASSERT_TRUE(tb_->loadSetting("Cam"));
    const orx::_panoconfig* g = e.config();
    EXPECT_DOUBLE_EQ(g->userFocalLength, 500.0);
    EXPECT_EQ(g->focalSearchMode, 2);
    // Loading sets the search result to the stored search mode, although the test never assigned
    // it.
    EXPECT_EQ(g->focalSearchResult, 2);
    EXPECT_EQ(g->focalSearchRange, 12);
    EXPECT_EQ(g->sensorPreset, 5);
    EXPECT_DOUBLE_EQ(g->filmWidth, 30.5);
    EXPECT_DOUBLE_EQ(g->filmHeight, 20.25);
    EXPECT_TRUE(g->spherical);
    EXPECT_EQ(g->barrelDistortion, -42);
    EXPECT_EQ(g->srBarrelMode, 3);
    EXPECT_EQ(g->mrLensType, 2);
    EXPECT_EQ(g->srFalloffMode, 0);
    EXPECT_EQ(g->mrFalloffMode, 0);
    EXPECT_EQ(uint16_t(g->converterFactor), 1500);
}

TEST_F(Presets, SavingOverAnExistingPresetAsksFirst)
{
    TestDoc d;
    d.config()->focalSearchRange = 11;
    focalStep(d);
    ASSERT_TRUE(tb_->saveSetting("Cam"));
    // The document holds 22 in both rounds, so the number in the file shows whether it was
    // overwritten: No (65536) leaves the 11, Yes (16384) stores the 22.
    d.config()->focalSearchRange = 22;
    for (auto [answer, stored] : std::vector<std::pair<int, int>>{{65536, 11}, {16384, 22}}) {
        int asked = 0;
        ShellMessageBox::setResponder([&asked, answer](ShellMessageBox::Kind, QWidget*, const QString& text,
                                                       const QString& title) {
            ++asked;
            EXPECT_EQ(title, QStringLiteral("Hinweis"));
            EXPECT_TRUE(text.startsWith(QStringLiteral("Eine Einstellung mit dieser Bezeichnung existiert bereits!")));
            return answer;
        });
        enterName(QStringLiteral("Cam"));
        tb_->on_SaveButton_clicked();
        // Asked once for each attempt, before anything is written.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(QSettings(fileOf("Cam"), QSettings::IniFormat).value(QStringLiteral("Settings/Range")).toInt(), stored);
    }
}

TEST_F(Presets, ReadingCorrectsOutOfRangeValues)
{
    // Two kinds of correction appear. Most numbers are clamped to the nearest limit, as 150
    // becomes 100 for the range. A converter factor outside its limits is replaced by the neutral
    // 1000 instead, and a lens type that is not offered by the default.
    struct Row {
        const char* key;
        QVariant value;
        // Reads one field as a double, so that integer, floating-point and 16-bit fields fit into
        // the same table.
        std::function<double(const orx::_panoconfig&)> get;
        double expected;
    } rows[] = {
        {"Search", 5, [](const orx::_panoconfig& c) { return c.focalSearchMode; }, 0},
        {"Type", -1, [](const orx::_panoconfig& c) { return c.sensorPreset; }, 0},
        {"Range", 150, [](const orx::_panoconfig& c) { return c.focalSearchRange; }, 100},
        {"FocalLength", 0.5, [](const orx::_panoconfig& c) { return c.userFocalLength; }, 1},
        {"FocalLength", 1000.0, [](const orx::_panoconfig& c) { return c.userFocalLength; }, 1000},
        {"FocalLength", 5000.0, [](const orx::_panoconfig& c) { return c.userFocalLength; }, 1000},
        // Read as 1, then the sensor edit's own minimum of 2 mm applies in the refresh.
        {"FilmWidth", 0.0, [](const orx::_panoconfig& c) { return c.filmWidth; }, 2},
        {"FilmHeight", 500.0, [](const orx::_panoconfig& c) { return c.filmHeight; }, 100},
        {"BarrelDistortion", -250.0, [](const orx::_panoconfig& c) { return c.barrelDistortion; }, -100},
        {"SRFalloffMode", 2, [](const orx::_panoconfig& c) { return c.srFalloffMode; }, 1},
        {"ConverterFactor", 3.0, [](const orx::_panoconfig& c) { return uint16_t(c.converterFactor); }, 1000},
        {"ConverterFactor", 20000.0, [](const orx::_panoconfig& c) { return uint16_t(c.converterFactor); }, 1000},
        {"ConverterFactor", 2500.0, [](const orx::_panoconfig& c) { return uint16_t(c.converterFactor); }, 2500},
        // Numbers that are no numbers, or too large for an int, count as missing.
        {"FocalLength", "nan", [](const orx::_panoconfig& c) { return c.userFocalLength; }, 40},
        {"FocalLength", "inf", [](const orx::_panoconfig& c) { return c.userFocalLength; }, 40},
        {"FilmHeight", "nan", [](const orx::_panoconfig& c) { return c.filmHeight; }, 24},
        {"BarrelDistortion", "nan", [](const orx::_panoconfig& c) { return c.barrelDistortion; }, 0},
        {"BarrelDistortion", "1e300", [](const orx::_panoconfig& c) { return c.barrelDistortion; }, 100},
        {"BarrelDistortion", "-1e300", [](const orx::_panoconfig& c) { return c.barrelDistortion; }, -100},
        {"ConverterFactor", "nan", [](const orx::_panoconfig& c) { return uint16_t(c.converterFactor); }, 1000},
        {"ConverterFactor", "1e300", [](const orx::_panoconfig& c) { return uint16_t(c.converterFactor); }, 1000},
        // Lens types outside the lens list take the defaults.
        {"SRBarrelMode", 9, [](const orx::_panoconfig& c) { return c.srBarrelMode; }, 0},
        {"SRBarrelMode", -2, [](const orx::_panoconfig& c) { return c.srBarrelMode; }, 0},
        {"SRBarrelMode", 4, [](const orx::_panoconfig& c) { return c.srBarrelMode; }, 4},
        {"MRBarrelMode", 5, [](const orx::_panoconfig& c) { return c.mrLensType; }, 1},
        {"MRBarrelMode", 3, [](const orx::_panoconfig& c) { return c.mrLensType; }, 3},
    };
    int n = 0;
    for (const Row& r : rows) {
        // Each row gets a file of its own, p0, p1 and so on, with just one key in it. The values
        // of one row cannot leak into the next, and every load also has to cope with all other
        // keys missing.
        const std::string name = "p" + std::to_string(n++);
        put(name, r.key, r.value);
        TestDoc d;
        // A new document for each row, so that a value the file does not supply cannot be left
        // over from an earlier load.
        focalStep(d);
        ASSERT_TRUE(tb_->loadSetting(name));
        EXPECT_DOUBLE_EQ(r.get(*d.config()), r.expected) << r.key << " " << r.value.toString().toStdString();
    }
}

TEST_F(Presets, ExifFocalLengthDecidesWhetherTheFileFocalLengthCounts)
{
    put("exif", "UseExif", true);
    put("exif", "FocalLength", 77.0);
    TestDoc d;
    d.config()->userFocalLength = 33;
    focalStep(d);
    ASSERT_TRUE(tb_->loadSetting("exif"));
    EXPECT_DOUBLE_EQ(d.config()->userFocalLength, 33); // the file's UseExif keeps the entered value
    // The same number, but with UseExif off: now the 77 from the file counts and replaces the 33.
    put("plain", "UseExif", false);
    put("plain", "FocalLength", 77.0);
    ASSERT_TRUE(tb_->loadSetting("plain"));
    EXPECT_DOUBLE_EQ(d.config()->userFocalLength, 77);
    EXPECT_FALSE(d.config()->useExifFocal);
}

TEST_F(Presets, SaveFailsWithoutFolderOrProject)
{
    TestDoc d;
    focalStep(d);
    // A file where the folder belongs is replaced by the folder.
    ASSERT_TRUE(orx::test::writeFile((tmp_.path() / "focalSettings").string(), "x"));
    EXPECT_TRUE(tb_->saveSetting("a"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp_.path() / "focalSettings"));
    // An unwritable folder: the file never appears, the save reports it.
    std::filesystem::permissions(tmp_.path() / "focalSettings", std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::owner_exec);
    // Permissions do not bind every user, so the failure is expected only when the folder really
    // is unwritable.
    if (!QFileInfo(QString::fromStdString((tmp_.path() / "focalSettings").string())).isWritable()) {
        EXPECT_FALSE(tb_->saveSetting("b"));
    }
    // Put back at once, because the next step creates an entry in the same folder.
    std::filesystem::permissions(tmp_.path() / "focalSettings", std::filesystem::perms::owner_all);
    // Also as root, whom permissions do not stop: a folder where the preset
    // file belongs cannot be written.
    std::filesystem::create_directory(fileOf("blocked").toStdString());
    EXPECT_FALSE(tb_->saveSetting("blocked"));
    // Without a data folder there is no path to build, so both saving and loading refuse, even for
    // the preset "a" that was saved above.
    AppDataDir.clear();
    EXPECT_FALSE(tb_->saveSetting("c"));
    EXPECT_FALSE(tb_->loadSetting("a"));
    // The folder is valid again before the project is taken away, so the last failure has a single
    // cause.
    AppDataDir = tmp_.path().wstring() + L"/";
    doc_ = nullptr;
    EXPECT_FALSE(tb_->saveSetting("d"));
}

TEST_F(Presets, ResetInTheRenderStepProposesAgain)
{
    TestDoc d;
    d.fullW = 1000;
    d.fullH = 400;
    d.proposed = 0.5;
    renderStep(d);
    // Set after renderStep, whose set-up would have replaced it by the proposal. Reset has to
    // bring back both the projection 0 and the proposed 0.5.
    d.config()->renderScale = 0.9;
    d.config()->multiRowProjection = 1;
    tb_->on_ResetButton_clicked();
    EXPECT_EQ(d.config()->multiRowProjection, 0);
    EXPECT_DOUBLE_EQ(d.config()->renderScale, 0.5);
    EXPECT_EQ(tb_->render.cropSizeEdit->value(), 50);
}

// ---- Alignment, details, exposure, blending, horizon

TEST_F(ToolboxTest, OverlapEditsMoveTheRightImage)
{
    TestDoc d;
    d.addWorkingImage(400, 300);
    d.addWorkingImage(400, 280);
    // Overlap 0 lies between images 0 and 1, and its offset is stored in the right-hand one. The
    // current index is 0, yet every edit below has to arrive in image 1.
    d.image(1)->srState.offsetX = 120;
    d.image(1)->srState.offsetY = -3;
    // Limits in percent: the first two of the image width, the third of the image height. The
    // different heights of 300 and 280 make the vertical range lopsided, from -14 to 34.
    config.stitch.MinOverlap = 10;
    config.stitch.MaxOverlap = 80;
    config.stitch.MaxVertOffset = 5;
    doc_ = &d;
    d.setEdit(3);
    d.setCurrentIndex(0);
    tb_->SetMode(3, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->currentPanel, tb_->alignPanel);
    EXPECT_EQ(tb_->align.ovStatus->text(), QStringLiteral("Bild 1 und 2:"));
    // The refresh fills without writing back.
    EXPECT_EQ(d.image(1)->srState.offsetX, 120);
    EXPECT_EQ(d.image(1)->srState.offsetY, -3);
    EXPECT_EQ(tb_->align.ovXEdit->minimum(), 41);  // 10 % of 400 + 1
    EXPECT_EQ(tb_->align.ovXEdit->maximum(), 320); // 80 % of 400
    EXPECT_EQ(tb_->align.ovYEdit->minimum(), -14); // -(5 % of 280)
    EXPECT_EQ(tb_->align.ovYEdit->maximum(), 34);  // 300 - 280 + 14
    tb_->align.ovXEdit->setValue(250);
    EXPECT_EQ(d.image(1)->srState.offsetX, 250);
    tb_->align.ovYEdit->setValue(-12);
    EXPECT_EQ(d.image(1)->srState.offsetY, -12);
    // The guard against write-back must be clear again after the edits, or later input would be
    // ignored.
    EXPECT_FALSE(tb_->alignUpdating);
}

TEST_F(ToolboxTest, MultiRowOrientationFollowsAfterTheDelay)
{
    class MrDoc : public orx::PanoramaMultiRow {
    public:
        MrDoc() : PanoramaMultiRow(L"mr", 2) {}
        void setEdit(int m) { editMode_ = m; }
        orx::PanoImage* add()
        {
            images_.push_back(new orx::PanoImage(8, 8, orx::PT_BGRA8));
            getConnectedImages()->push_back(images_.back());
            return images_.back();
        }
    } d;
    // The document is a real multi-row class, so mode 3 opens the angle panel and not the one with
    // the pixel offsets.
    orx::PanoImage* img = d.add();
    img->orientation.yaw = 10;
    d.setEdit(3);
    d.setCurrentIndex(0);
    toolboxHooks().target = [&d] { return ToolboxTarget{nullptr, &d}; };
    tb_->SetMode(3, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->currentPanel, tb_->alignMrPanel);
    EXPECT_DOUBLE_EQ(tb_->alignMr.mrYawEdit->value(), 10.0);
    tb_->alignMr.mrYawEdit->setValue(42.5);
    EXPECT_DOUBLE_EQ(img->orientation.yaw, 10.0); // not before the timer
    QEventLoop wait;
    // The edit is applied by a timer in the dialog, which needs a running event loop. These 800 ms
    // have to be longer than the delay of the dialog; raising that delay means raising this wait.
    QTimer::singleShot(800, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_DOUBLE_EQ(img->orientation.yaw, 42.5);
    // Without a current image the fields are off and show 0 instead of the last angle.
    d.setCurrentIndex(-1);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->alignMr.mrYawEdit->isEnabled());
    EXPECT_DOUBLE_EQ(tb_->alignMr.mrYawEdit->value(), 0.0);
}

// Tiles of two rows, listed out of reading order.
std::vector<orx::_trect> twoRows()
{
    // Sorted by row and then by column the order is 1, 3, 0 for the upper row and 4, 2 for the
    // lower one. The tests on stepping and on tile numbers rely on this.
    return {{40, 0, 60, 20}, {0, 0, 20, 20}, {20, 20, 40, 40}, {20, 0, 40, 20}, {0, 20, 20, 40}};
}

TEST_F(ToolboxTest, TilesStepInReadingOrder)
{
    TestDoc d;
    d.addWorkingImage(100, 50);
    d.addWorkingImage(100, 50);
    orx::Overlap* o = d.addOverlap(60, twoRows());
    struct Row {
        int from;
        bool forward;
        int to;
    } rows[] = {
        {1, true, 3}, {3, true, 0}, {0, true, 4}, // the last of a row goes to the first of the next
        {4, true, 2}, {2, true, -1},              // no wrap-around
        {2, false, 4}, {4, false, 0}, {1, false, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ToolboxDialog::nextTile(*o, r.from, r.forward), r.to) << r.from << (r.forward ? " next" : " prev");
    doc_ = &d;
    d.setEdit(4);
    d.setCurrentIndex(0);
    o->activeTiles = {0};
    tb_->SetMode(4, true, false, 1);
    tb_->FormUpdate();
    // Tile 0 is the third one in reading order, so the label says 3. The label counts in reading
    // order from 1 and does not show the position in the list.
    EXPECT_EQ(tb_->details.tileLabel2->text(), QStringLiteral("Bild 1 und 2, Kachel 3"));
    tb_->tileNextButtonClicked();
    EXPECT_EQ(o->activeTiles, std::vector<int>{4});
    EXPECT_EQ(tb_->details.tileLabel2->text(), QStringLiteral("Bild 1 und 2, Kachel 4"));
}

TEST_F(ToolboxTest, TileOffsetsMoveResetAndZero)
{
    TestDoc d;
    d.addWorkingImage(100, 50);
    d.addWorkingImage(100, 50);
    orx::Overlap* o = d.addOverlap(60, twoRows());
    // The saved offset differs from the current 0, so that a reset to the saved state cannot be
    // mistaken for setting to zero.
    o->savedTiles[0].offset = {2, -1};
    doc_ = &d;
    d.setEdit(4);
    d.setCurrentIndex(0);
    tb_->SetMode(4, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->details.tileLabel->text(), QStringLiteral("Offset X: 0  Y: 0 Pixel"));
    // The steps build on each other. Up adds 1 to y and left adds 1 to x, down and right take 1
    // away, and the final reset goes to the saved (2, -1) and not to 0.
    struct Step {
        void (ToolboxDialog::*press)();
        int x, y;
    } steps[] = {
        {&ToolboxDialog::tileUpButtonClicked, 0, 1},    {&ToolboxDialog::tileDownButtonClicked, 0, 0},
        {&ToolboxDialog::tileLeftButtonClicked, 1, 0},  {&ToolboxDialog::tileRightButtonClicked, 0, 0},
        {&ToolboxDialog::tileRightButtonClicked, -1, 0}, {&ToolboxDialog::tileResetButtonClicked, 2, -1},
    };
    for (const Step& st : steps) {
        (tb_.get()->*st.press)();
        EXPECT_EQ(o->tiles[0].offset.x, st.x);
        EXPECT_EQ(o->tiles[0].offset.y, st.y);
        EXPECT_EQ(tb_->details.tileLabel->text(), QString::asprintf("Offset X: %d  Y: %d Pixel", st.x, st.y));
    }
    // With several active tiles each one moves from its own offset: tile 0 goes from -1 to 0, the
    // tiles 2 and 3 from 0 to 1, and tile 1 is not active and stays. The offsets now differ, so
    // the label shows dashes instead of numbers.
    o->activeTiles = {0, 2, 3};
    tb_->tileUpButtonClicked();
    for (int k : {0, 2, 3})
        EXPECT_EQ(o->tiles[size_t(k)].offset.y, k == 0 ? 0 : 1) << k;
    EXPECT_EQ(o->tiles[1].offset.y, 0);
    EXPECT_EQ(tb_->details.tileLabel->text(), QStringLiteral("Offset X: -  Y: - Pixel"));
    tb_->FormUpdate();
    EXPECT_EQ(tb_->details.tileLabel2->text(), QStringLiteral("Bild 1 und 2"));
    tb_->tilesNullButtonClicked();
    // Tests x and y in one expression; with the small offsets used here the sum is 0 only if both
    // are 0.
    for (const orx::_tileoffset& t : o->tiles)
        EXPECT_EQ(t.offset.x * 1000 + t.offset.y, 0);
    // One tile is removed, so that the reset has to bring back the whole saved list of five and
    // not just the offsets.
    o->tiles.pop_back();
    tb_->tilesResetButtonClicked();
    EXPECT_EQ(o->tiles.size(), 5u);
    EXPECT_EQ(o->tiles[0].offset.x, 2);
    // Without an active tile the buttons change nothing.
    o->activeTiles.clear();
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->details.tileUpButton->isEnabled());
    // The handler is called directly, because the disabled button would not send a click. The
    // offset has to stay at the saved -1.
    tb_->tileUpButtonClicked();
    EXPECT_EQ(o->tiles[0].offset.y, -1);
}

TEST_F(ToolboxTest, DifferenceViewIsASetting)
{
    const int saved = config.stitch.TileDiffView;
    // The view option belongs to the program and not to a project, so it is stored even when no
    // document is open.
    doc_ = nullptr;
    tb_->details.tileDiffBox->setChecked(true);
    tb_->tileDiffBoxClicked();
    EXPECT_EQ(config.stitch.TileDiffView, 1);
    tb_->details.tileDiffBox->setChecked(false);
    tb_->tileDiffBoxClicked();
    EXPECT_EQ(config.stitch.TileDiffView, 0);
    config.stitch.TileDiffView = saved;
}

TEST_F(ToolboxTest, ExposureValuesReachTheDocument)
{
    TestDoc d;
    for (int k = 0; k < 4; ++k)
        d.addWorkingImage(10, 10);
    d.config()->full360 = true;
    d.config()->autoCorrect = true;
    d.config()->autoMatch = true;
    doc_ = &d;
    d.setEdit(5);
    d.setCurrentIndex(0);
    tb_->SetMode(5, true, false, 1);
    tb_->FormUpdate();
    // Cleared after the refresh, so that only calls caused by the edits below are counted.
    d.lutCalls.clear();
    tb_->exposure.expCorrCheck->click();
    EXPECT_FALSE(d.config()->autoCorrect);
    EXPECT_FALSE(tb_->exposure.expCorrAmBar->isEnabled());
    tb_->exposure.expCorrBrightBar->setValue(-30);
    EXPECT_DOUBLE_EQ(d.config()->expBrightness, -30.0);
    tb_->exposure.expCorrAmBar->setValue(70);
    EXPECT_DOUBLE_EQ(d.config()->expAmount, 70.0);
    // Ticking or unticking the automatic correction asks for renewal with -1, the two correction
    // sliders with -2. A slider of a single image passes its own index, as the check for image 1
    // further down shows.
    EXPECT_EQ(d.lutCalls, (std::vector<int>{-1, -2, -2}));
    // The first and the closing image of a 360-degree strip share one brightness.
    tb_->exposure.expMatchBrightBar->setValue(25);
    EXPECT_EQ(d.image(0)->expMatch.brightness, 25);
    EXPECT_EQ(d.image(3)->expMatch.brightness, 25);
    EXPECT_EQ(d.image(1)->expMatch.brightness, 0);
    d.setCurrentIndex(1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->exposure.expImageLabel->text(), QStringLiteral("Bild 2"));
    tb_->exposure.expMatchAmBar->setValue(40);
    EXPECT_EQ(d.image(1)->expMatch.matchAmount, 40);
    EXPECT_EQ(d.lutCalls.back(), 1);
    // In an open strip the last image is a picture of its own, so the new -5 goes to image 0 alone
    // and image 3 keeps its 25.
    d.config()->full360 = false;
    d.setCurrentIndex(0);
    tb_->FormUpdate();
    tb_->exposure.expMatchBrightBar->setValue(-5);
    EXPECT_EQ(d.image(3)->expMatch.brightness, 25);
    // No current image: the image sliders are off and change nothing.
    d.setCurrentIndex(-1);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->exposure.expMatchAmBar->isEnabled());
    EXPECT_EQ(tb_->exposure.expImageLabel->text(), QString());
    // Calls the handler past the disabled slider, which must do nothing without a current image.
    tb_->expMatchAmBarValueChanged(10);
    EXPECT_EQ(d.image(1)->expMatch.matchAmount, 40);
}

TEST_F(ToolboxTest, BlendBandFromTheSliders)
{
    // The band is `width` percent of W, and `position` places it within the remaining space. For
    // 200, 25 and 50 the band is 50 wide, 150 remain, and it starts at 75. One percent of 40 is
    // less than a pixel, so the band gets the minimum of 1. In the last row 99 percent of 3 rounds
    // to all 3, which leaves nothing to move and turns the position off.
    struct Row {
        int W, width, position;
        int start, end;
        bool positionEnabled;
    } rows[] = {
        {200, 100, 30, 0, 200, false}, {50, 1, 0, 0, 1, true},     {40, 1, 0, 0, 1, true},
        {200, 25, 100, 150, 200, true}, {200, 25, 50, 75, 125, true}, {3, 99, 0, 0, 3, false},
    };
    for (const Row& r : rows) {
        const ToolboxDialog::BlendBand b = ToolboxDialog::blendBandForWidth(r.W, r.width, r.position);
        EXPECT_EQ(b.start, r.start) << r.W << " " << r.width << " " << r.position;
        EXPECT_EQ(b.end, r.end) << r.W << " " << r.width << " " << r.position;
        EXPECT_EQ(b.positionEnabled, r.positionEnabled);
    }
    // Moving keeps the present width: the band from 10 to 60 is 50 wide, so position 100 puts it
    // at 150 to 200.
    const ToolboxDialog::BlendBand p = ToolboxDialog::blendBandForPosition(200, 10, 60, 100);
    EXPECT_EQ(p.start, 150);
    EXPECT_EQ(p.end, 200);
}

TEST_F(ToolboxTest, BlendSlidersWaitForTheTimer)
{
    TestDoc d;
    d.addWorkingImage(100, 50);
    d.addWorkingImage(100, 50);
    d.addWorkingImage(100, 50);
    orx::Overlap* o = d.addOverlap(200, {});
    orx::Overlap* empty = d.addOverlap(0, {});
    doc_ = &d;
    d.setEdit(6);
    d.setCurrentIndex(0);
    tb_->SetMode(6, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->blend.blendWidthBar->value(), 100);
    EXPECT_EQ(tb_->blend.blendPosBar->value(), 0);
    EXPECT_FALSE(tb_->blend.blendPosBar->isEnabled());
    // The band is stored at once, 25 percent of 200 being 0 to 50, while the timer only holds back
    // the costly blending. Moving the slider again therefore starts from the current band.
    tb_->blend.blendWidthBar->setValue(25);
    EXPECT_EQ(o->blendStart, 0);
    EXPECT_EQ(o->blendEnd, 50);
    EXPECT_TRUE(tb_->blendTimer->isActive());
    tb_->blend.blendPosBar->setValue(100);
    EXPECT_EQ(o->blendStart, 150);
    EXPECT_EQ(o->blendEnd, 200);
    tb_->on_ReadyButton_clicked(); // applies the pending blend at once
    EXPECT_FALSE(tb_->blendTimer->isActive());
    EXPECT_EQ(calls_, std::vector<std::string>{"stitchPartial"});
    // The sliders are not stored but computed from the band: 50 of 200 gives width 25, and a start
    // of 150 in the 150 free pixels gives position 100.
    tb_->FormUpdate();
    EXPECT_EQ(tb_->blend.blendWidthBar->value(), 25);
    EXPECT_EQ(tb_->blend.blendPosBar->value(), 100);
    // An overlap of width 0 has no band: both sliders are off.
    empty->blendStart = empty->blendEnd = 0;
    d.setCurrentIndex(1);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->blend.blendWidthBar->isEnabled());
    EXPECT_FALSE(tb_->blend.blendPosBar->isEnabled());
    EXPECT_EQ(tb_->blend.blendWidthBar->value(), 100);
    // Called directly, since the slider is off. With a width of 0 there is nothing to divide the
    // band by, and it has to stay empty.
    tb_->blendWidthBarValueChanged(10);
    EXPECT_EQ(empty->blendEnd, 0);
}

TEST_F(ToolboxTest, BlendMethodChangeNeedsAYes)
{
    TestDoc d;
    d.addWorkingImage(100, 50);
    d.addWorkingImage(100, 50);
    d.addOverlap(100, {});
    doc_ = &d;
    d.setEdit(6);
    d.setCurrentIndex(0);
    tb_->SetMode(6, true, false, 1);
    tb_->FormUpdate();
    int asked = 0;
    ShellMessageBox::setResponder([&asked](ShellMessageBox::Kind, QWidget*, const QString&, const QString&) {
        ++asked;
        // The answer is No. The list has to go back to its old entry, and doing so must not raise
        // the question a second time, which the count below checks.
        return 65536;
    });
    tb_->blend.blendMultibandBox->setCurrentIndex(1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tb_->blend.blendMultibandBox->currentIndex(), 0);
    EXPECT_FALSE(d.config()->adaptiveBlending);
}

TEST_F(ToolboxTest, HorizontalMoveLocksTheTurns)
{
    TestDoc d;
    doc_ = &d;
    d.setEdit(11);
    tb_->SetMode(11, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->currentPanel, tb_->horizonPanel);
    EXPECT_EQ(tb_->windowTitle(), QStringLiteral("Horizont begradigen"));
    int turns = 0;
    // Counts the requests to turn the poses. The handler only passes them on for a multi-row
    // project, so this one must never arrive.
    toolboxHooks().turnMultiRow = [&turns](orx::PanoramaMultiRow*, int) { ++turns; };
    tb_->horRot90ItemClicked(); // a single-row document is not turned
    EXPECT_EQ(turns, 0);
    tb_->horizon.horMoveHorizontallyBox->click();
    // The option is held in the configuration, and while it is on, the buttons that turn the
    // panorama are locked.
    EXPECT_EQ(config.stitch.MRHorizontalOnly, 1);
    EXPECT_FALSE(tb_->horizon.horRot90Item->isEnabled());
    tb_->show(); // a real show clears the flag
    EXPECT_EQ(config.stitch.MRHorizontalOnly, 0);
    EXPECT_FALSE(tb_->horizon.horMoveHorizontallyBox->isChecked());
}

// ---- Hotspots and inserted graphics

// A hotspot of `type` appended to the document's list.
orx::myHotSpot* addSpot(TestDoc& d, int type)
{
    auto* h = new orx::myHotSpot;
    h->type = type;
    d.hotspots()->addHotspot(h);
    return h;
}

TEST_F(ToolboxTest, HotspotPanelFollowsTheSelection)
{
    TestDoc d;
    doc_ = &d;
    d.setEdit(9);
    tb_->SetMode(9, false, true, 5);
    // One below the limit of 250, so that the next two steps test both sides of it.
    for (int k = 0; k < 249; ++k)
        addSpot(d, 4);
    tb_->FormUpdate();
    EXPECT_TRUE(tb_->hotspots.newHSButton->isEnabled()) << "the 250th may be placed";
    EXPECT_FALSE(tb_->hotspots.delHSButton->isEnabled());
    EXPECT_FALSE(tb_->hotspots.hsUrlEdit->isEnabled());
    orx::myHotSpot* pic = addSpot(d, 6);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->hotspots.newHSButton->isEnabled()) << "no 251st";
    d.hotspots()->selected = pic;
    tb_->FormUpdate();
    // isVisibleTo() asks whether the control would be visible if the panel were; the dialog itself
    // is not shown. A picture hotspot, type 6, offers the projection and hides the colour.
    EXPECT_TRUE(tb_->hotspots.hsProjectionBox->isVisibleTo(tb_->hotspotsPanel));
    EXPECT_FALSE(tb_->hotspots.hsColorButton->isVisibleTo(tb_->hotspotsPanel));
    tb_->hotspots.hsProjectionBox->setCurrentIndex(1);
    EXPECT_EQ(pic->embedded, 1);
    // The first switch to the embedded form gives the hotspot a width of 0.1. Switching back keeps
    // the width, so that it is there again for the next time.
    EXPECT_FLOAT_EQ(pic->embeddedWidth, 0.1f);
    tb_->hotspots.hsProjectionBox->setCurrentIndex(0);
    EXPECT_EQ(pic->embedded, 0);
    EXPECT_FLOAT_EQ(pic->embeddedWidth, 0.1f);
    tb_->hotspots.delHSButton->click();
    // Deleting must clear the selection too, or it would go on pointing at a hotspot that has left
    // the list.
    EXPECT_EQ(d.hotspots()->selected, nullptr);
    EXPECT_EQ(d.hotspots()->size(), 249);
    // A stored project may hold more than the panel lets the user add.
    addSpot(d, 4);
    addSpot(d, 4);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->hotspots.newHSButton->isEnabled()) << "251 hotspots";
    d.hotspots()->selected = nullptr;
    EXPECT_FALSE(tb_->hotspots.hsUrlEdit->isEnabled());
    TestDoc flat(1);
    doc_ = &flat;
    flat.setEdit(9);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->hotspots.newLFButton->isEnabled());
}

TEST_F(ToolboxTest, HotspotTextsAndEffect)
{
    TestDoc d;
    doc_ = &d;
    d.setEdit(9);
    tb_->SetMode(9, false, true, 5);
    orx::myHotSpot* h = addSpot(d, 0);
    h->transition = 3;
    d.hotspots()->selected = h;
    const int savedFx = config.AppletHotspotBlendFX;
    config.AppletHotspotBlendFX = 3;
    tb_->FormUpdate();
    EXPECT_EQ(tb_->hotspots.hsEffectBox->currentIndex(), 3);
    // List index and stored value differ: entries 1 and 2 are exchanged, 0 and 3 agree. The choice
    // also becomes the default for new hotspots.
    for (auto [index, transition] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {0, 0}, {3, 3}}) {
        tb_->hotspots.hsEffectBox->setCurrentIndex(index);
        EXPECT_EQ(int(h->transition), transition) << index;
        EXPECT_EQ(config.AppletHotspotBlendFX, transition) << index;
    }
    // Selecting a lens flare shows "Keiner" without making it the default.
    orx::myHotSpot* flare = addSpot(d, 9);
    // The effect list moves to entry 0 here because of the refresh. If that ran the handler, it
    // would overwrite the default of 3.
    d.hotspots()->selected = flare;
    tb_->FormUpdate();
    EXPECT_EQ(tb_->hotspots.hsEffectBox->currentIndex(), 0);
    EXPECT_EQ(config.AppletHotspotBlendFX, 3);
    EXPECT_EQ(flare->transition, 0u);
    EXPECT_TRUE(tb_->hotspots.hsUrlEdit->text().isEmpty());
    d.hotspots()->selected = h;
    tb_->FormUpdate();
    tb_->hotspots.hsUrlEdit->setText(QStringLiteral("https://example.org/pano.xml"));
    EXPECT_STREQ(h->url, "https://example.org/pano.xml");
    tb_->hotspots.hsTargetEdit->setText(QStringLiteral("_blank"));
    EXPECT_STREQ(h->target, "_blank");
    // Entered as plain text, so the tags are stored as typed and are not interpreted.
    tb_->hotspots.hsNameEdit->setPlainText(QStringLiteral("Brücke <b>Nord</b>"));
    EXPECT_STREQ(h->name, "Brücke <b>Nord</b>");
    // Put back by hand, because this setting lies outside config.stitch, which the fixture saves.
    config.AppletHotspotBlendFX = savedFx;
}

TEST_F(ToolboxTest, LongTextsAreCutAtACharacter)
{
    // Room for seven bytes and the closing zero. "abcdeü" takes exactly seven, as ü needs two.
    // "abcdefü" would take eight, and cutting after seven would leave half a character, so the
    // whole ü goes.
    char field[8];
    struct Row {
        const char* text;
        const char* stored;
    } rows[] = {{"abc", "abc"}, {"abcdefgh", "abcdefg"}, {"abcdeü", "abcdeü"}, {"abcdefü", "abcdef"}, {"", ""}};
    for (const Row& r : rows) {
        // Filled with x first, so that a missing closing zero would show in the comparison.
        std::memset(field, 'x', sizeof(field));
        ToolboxDialog::copyCut(field, sizeof(field), QString::fromUtf8(r.text));
        EXPECT_STREQ(field, r.stored) << r.text;
    }
    TestDoc d;
    doc_ = &d;
    d.setEdit(9);
    orx::myHotSpot* h = addSpot(d, 1);
    d.hotspots()->selected = h;
    tb_->FormUpdate();
    tb_->hotspots.hsTargetEdit->setText(QString(300, QChar(0x00E4)));
    EXPECT_EQ(std::strlen(h->target), 254u); // 127 two-byte characters and the zero
}

TEST_F(ToolboxTest, ShapeMenuChangesTheSelectedHotspot)
{
    TestDoc d;
    doc_ = &d;
    d.setEdit(9);
    // Stands for the mouse handling in the picture. shapeChoice tells that a new hotspot has been
    // started, and pendingType is the type for the next click, with -1 for none.
    HotspotPlacement handler;
    toolboxHooks().hotspotPlacement = [&handler] { return &handler; };
    orx::myHotSpot* h = addSpot(d, 0);
    d.hotspots()->selected = h;
    tb_->FormUpdate();
    // No new hotspot has been started, so the shape goes straight to the selected one and nothing
    // is left pending.
    tb_->chooseShape(tb_->hsActions[4]);
    EXPECT_EQ(h->type, 4);
    EXPECT_EQ(handler.pendingType, -1);
    // A started hotspot takes the shape for the next click instead.
    handler.shapeChoice = 1;
    tb_->chooseShape(tb_->lfActions[2]);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // The cross cursor shows that a click is awaited. The selection is dropped at the same time,
    // so that the old hotspot keeps its type 4.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    EXPECT_EQ(handler.pendingType, 9);
    EXPECT_EQ(handler.shapeChoice, 0);
    EXPECT_EQ(h->type, 4);
    EXPECT_EQ(d.hotspots()->selected, nullptr);
    tb_->show();
    tb_->hide(); // hiding the window drops the pending hotspot
    EXPECT_EQ(handler.pendingType, -1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cross stays after the pending hotspot was dropped";
    // Chosen twice, dropped once: no cross is left behind either.
    handler.shapeChoice = 1;
    tb_->chooseShape(tb_->lfActions[2]);
    handler.shapeChoice = 1;
    // Qt keeps override cursors on a stack, and each one needs its own restore. A second choice
    // must not push another cross that a single clearPending() would leave behind.
    tb_->chooseShape(tb_->lfActions[1]);
    handler.clearPending();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ToolboxTest, FlatLayerSizeLimit)
{
    // The base is 1.0, or 0.8 for a full circle and 0.5 for multi-row. A picture higher than wide
    // is cut by its proportion: 200 x 400 in a full circle gives 0.8 * 200 / 400 = 0.4.
    struct Row {
        bool multiRow, full360;
        int w, h;
        double limit;
    } rows[] = {
        {false, false, 100, 200, 0.5}, {false, true, 200, 100, 0.8}, {true, false, 200, 100, 0.5},
        {false, true, 200, 400, 0.4},  {false, false, 300, 100, 1.0},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(ToolboxDialog::flatLayerLimit(r.multiRow, r.full360, r.w, r.h), r.limit)
            << r.multiRow << r.full360 << " " << r.w << "x" << r.h;
}

TEST_F(ToolboxTest, LayerEditsStoreTheirUnits)
{
    TestDoc d;
    d.config()->full360 = true;
    const int portrait = d.layers()->addImage(new orx::PanoImage(50, 100, orx::PT_BGRA8), "p.png", 0.5, 0.5, 0.1);
    doc_ = &d;
    d.setEdit(12);
    d.setCurrentIndex(-1);
    tb_->SetMode(12, true, false, 1);
    tb_->FormUpdate();
    EXPECT_FALSE(tb_->graphics.mrYawEdit->isEnabled());
    EXPECT_FALSE(tb_->graphics.delLayerButton->isEnabled());
    // Called directly because the field is disabled. Without a current layer the position must
    // stay at 0.5.
    tb_->graphicsYawEditValueChanged(30); // no current layer: nothing
    EXPECT_DOUBLE_EQ((*d.layers()->getImageList())[0].x, 0.5);
    d.setCurrentIndex(portrait);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->graphics.grapicsNameLabel->text(), QStringLiteral("Grafik 1:"));
    EXPECT_DOUBLE_EQ(tb_->graphics.mrSizeEdit->maximum(), 40.0); // 0.8 / 2 of the width
    // Position and size are entered in percent and stored as fractions, 25 as 0.25; the rotation
    // is entered in degrees and stored in radians, 90 as half of pi.
    tb_->graphics.mrYawEdit->setValue(25);
    tb_->graphics.mrRollEdit->setValue(90);
    const orx::_LayerImage& l = (*d.layers()->getImageList())[0];
    EXPECT_DOUBLE_EQ(l.x, 0.25);
    EXPECT_NEAR(l.angle, 3.14159265358979 / 2, 1e-12);
    // 70 percent is above the limit of 40 for this portrait picture. Both the stored scale and the
    // field have to end at the limit.
    tb_->graphicsSizeEditValueChanged(70);
    EXPECT_DOUBLE_EQ((*d.layers()->getImageList())[0].scale, 0.4);
    EXPECT_DOUBLE_EQ(tb_->graphics.mrSizeEdit->value(), 40.0);
    tb_->graphics.delLayerButton->click();
    EXPECT_TRUE(d.layers()->getImageList()->empty());
    // Removing the last layer also clears the current index, which in this mode refers to layers.
    EXPECT_EQ(d.currentIndex(), -1);
}

TEST_F(ToolboxTest, SpatialLayerFieldOfViewLimit)
{
    TestDoc d;
    auto* pic = new orx::PanoImage(100, 100, orx::PT_BGRA8);
    d.layers()->addImage(pic, "s.png", 0.5, 0.5, 0.1);
    (*d.layers()->getImageList())[0].is3D = true;
    doc_ = &d;
    d.setEdit(12);
    d.setCurrentIndex(0);
    tb_->SetMode(12, true, false, 1);
    tb_->FormUpdate();
    EXPECT_EQ(tb_->graphics.xUnitLabel->text(), QStringLiteral("°"));
    tb_->graphicsSizeEditValueChanged(170.0);
    const double rad = 3.14159265358979323846 / 180.0;
    // The limit is 165 degrees of vertical view, converted to the horizontal angle by the
    // picture's proportion. For a square picture both angles are the same, so 170 is reduced to
    // 165.
    const double limit = orx::VirtualCamera::vfov2hfov(165.0 * rad, 100, 100) / rad;
    EXPECT_NEAR(pic->orientation.hfov, limit, 1e-9);
    // The angles exist twice, in the picture's orientation and in the layer entry. Each edit has
    // to write both, or the two would drift apart.
    EXPECT_NEAR((*d.layers()->getImageList())[0].hfov, limit, 1e-9);
    tb_->graphics.mrPitchEdit->setValue(-20);
    EXPECT_DOUBLE_EQ(pic->orientation.pitch, -20.0);
    EXPECT_DOUBLE_EQ((*d.layers()->getImageList())[0].pitch, -20.0);
}

// A disk render whose chosen format cannot hold the output renders nothing
// for the image; without a viewer package it does not run at all.
TEST_F(ToolboxTest, DiskRenderDropsAnUnsuitableFormat)
{
    std::unique_ptr<ImageIO> registry(orx::test::makeRegistry());
    if (!registry || registry->jpegId < 0)
        GTEST_SKIP() << "the format modules are not built";
    // A global pointer: it is swapped for the registry of this test and put back at the end,
    // before the registry is destroyed.
    ImageIO* savedFormats = Formats;
    Formats = registry.get();
    TestDoc d;
    d.fullW = 70000; // wider than a JPEG can be
    // 70000 x 8000 is 560 megapixels, so Ok takes the way to the disk, and the width rules out
    // JPEG.
    d.fullH = 8000;
    d.setStatusTo(10);
    renderStep(d);
    ASSERT_FALSE(tb_->render.fileSaveBox->isHidden());
    tb_->imageTarget = L"/tmp/never.jpg";
    tb_->imageFormatId = registry->jpegId;
    tb_->on_OkButton_clicked();
    EXPECT_EQ(d.diskRenders, 0);
    // The unsuitable target is dropped and not kept for the next attempt.
    EXPECT_TRUE(tb_->imageTarget.empty());

    // The same output again, this time with a viewer package. The image target is dropped as
    // before, but the disk render still runs once for the package, and the render in memory is not
    // used.
    TestDoc e;
    e.fullW = 70000;
    e.fullH = 8000;
    e.setStatusTo(10);
    renderStep(e);
    tb_->imageTarget = L"/tmp/never.jpg";
    tb_->imageFormatId = registry->jpegId;
    tb_->viewerTarget = L"/tmp/pano/index.html";
    tb_->on_OkButton_clicked();
    EXPECT_EQ(e.diskRenders, 1); // the viewer package alone
    EXPECT_TRUE(tb_->imageTarget.empty());
    EXPECT_EQ(e.renders, 0);
    Formats = savedFormats;
}

TEST_F(ToolboxTest, EditModeMenuByProjectKind)
{
    QList<QAction*> actions;
    for (int k = 0; k < 9; ++k)
        actions.push_back(new QAction(QString::number(k), tb_.get()));
    // A second dialog, because the menu entries are passed to the constructor and the fixture's
    // dialog was built without any. The fixture's dialog only owns the actions.
    ToolboxDialog tb(nullptr, actions);
    class MrDoc : public orx::PanoramaMultiRow {
    public:
        MrDoc() : PanoramaMultiRow(L"mr", 2) {}
        void add()
        {
            images_.push_back(new orx::PanoImage(8, 8, orx::PT_BGRA8));
            getConnectedImages()->push_back(images_.back());
        }
    };
    // Visible entries: focal, mask, control points, alignment, details,
    // blending, exposure, horizon, graphics.
    struct Row {
        int kind; // 0 single-row, 1 document, 3 multi-row
        int images;
        // One digit for each entry in the order given above. A single image, as in the last row,
        // leaves only exposure and graphics.
        const char* visible;
    } rows[] = {
        {0, 3, "110111101"}, {1, 3, "010101101"}, {3, 2, "111100111"}, {0, 1, "000000101"},
    };
    for (const Row& r : rows) {
        // For kind 3 this object is not used; it is created with mode 0 and `multi` takes its
        // place.
        TestDoc single(r.kind == 3 ? 0 : r.kind);
        MrDoc multi;
        orx::PanoramaBase* d = &single;
        if (r.kind == 3) {
            for (int k = 0; k < r.images; ++k)
                multi.add();
            d = &multi;
        } else {
            for (int k = 0; k < r.images; ++k)
                single.addWorkingImage(8, 8);
        }
        toolboxHooks().target = [d] { return ToolboxTarget{nullptr, d}; };
        // Called as Qt would do just before the menu opens; it sets the visibility anew for the
        // current project, so the rows can share the same actions.
        tb.editModesButtonMenu_aboutToShow();
        std::string got;
        for (QAction* a : actions)
            got += a->isVisible() ? '1' : '0';
        EXPECT_EQ(got, r.visible) << r.kind << " " << r.images;
    }
}

TEST_F(ToolboxTest, SteppingOverlapsRefreshesAlsoWhenRefused)
{
    TestDoc d;
    for (int k = 0; k < 3; ++k)
        d.addWorkingImage(8, 8);
    // Three images give two overlaps, so the first step already reaches the last one and the next
    // button goes off.
    d.addOverlap(4, {});
    d.addOverlap(4, {});
    doc_ = &d;
    d.setEdit(6);
    d.setCurrentIndex(0);
    tb_->SetMode(6, true, false, 1);
    tb_->FormUpdate();
    tb_->nextButton->click();
    EXPECT_EQ(d.currentIndex(), 1);
    EXPECT_EQ(tb_->blend.blendStatus->text(), QStringLiteral("Bild 2 und 3:"));
    EXPECT_FALSE(tb_->nextButton->isEnabled());
    tb_->SetOverlap(5, true); // refused: the panel is still refreshed
    // The refused 5 did reach the document, which kept its index at 1. The dialog leaves the range
    // check to it.
    EXPECT_EQ(d.overlapRequests, (std::vector<int>{1, 5}));
    EXPECT_EQ(d.currentIndex(), 1);
    tb_->prevButton->click();
    EXPECT_EQ(d.currentIndex(), 0);
    EXPECT_FALSE(tb_->prevButton->isEnabled());
}

// In edit mode 12 the current index is the graphics layer: a multi-row
// document steps to the next layer and leaves the images' selection alone; a
// single-row document is not asked to change its overlap at all.
TEST_F(ToolboxTest, SteppingInTheGraphicsModeMovesThroughTheLayersOnly)
{
    class MrDoc : public orx::PanoramaMultiRow {
    public:
        MrDoc() : PanoramaMultiRow(L"mr", 2) {}
        void setEdit(int m) { editMode_ = m; }
        void add(bool selected)
        {
            images_.push_back(new orx::PanoImage(8, 8, orx::PT_BGRA8));
            images_.back()->selected = selected;
            getConnectedImages()->push_back(images_.back());
        }
    } multi;
    // An uneven pattern of selected images. Stepping in another mode could change it, so finding
    // 1, 0, 0, 1 again proves that the images were not touched.
    for (bool sel : {true, false, false, true})
        multi.add(sel);
    multi.setEdit(12);
    multi.setCurrentIndex(0);
    toolboxHooks().target = [&multi] { return ToolboxTarget{nullptr, &multi}; };
    tb_->SetMode(12, true, false, 1);
    tb_->FormUpdate();
    tb_->SetOverlap(multi.currentIndex() + 1, true);
    EXPECT_EQ(multi.currentIndex(), 1);
    tb_->SetOverlap(multi.currentIndex() + 1, true);
    EXPECT_EQ(multi.currentIndex(), 2);
    std::vector<int> selected;
    for (orx::PanoImage* img : *multi.getConnectedImages())
        selected.push_back(img->selected);
    EXPECT_EQ(selected, (std::vector<int>{1, 0, 0, 1}));

    TestDoc single;
    for (int k = 0; k < 3; ++k)
        single.addWorkingImage(8, 8);
    // The same request on a single-row document: in this mode it must not reach EditOV, so the
    // list of requests stays empty and the index stays at 0.
    single.setEdit(12);
    single.setCurrentIndex(0);
    toolboxHooks().target = [&single] { return ToolboxTarget{nullptr, &single}; };
    tb_->FormUpdate();
    tb_->SetOverlap(1, true);
    EXPECT_TRUE(single.overlapRequests.empty());
    EXPECT_EQ(single.currentIndex(), 0);
}

} // namespace

// "90° nach Rechts Drehen" rolls the poses by 270 degrees and "90° nach Links
// Drehen" by 90; the fourth button levels them.
TEST_F(ToolboxTest, HorizonButtonsTurnAMultiRowPanoramaTheirWay)
{
    class MrDoc : public orx::PanoramaMultiRow {
    public:
        MrDoc() : PanoramaMultiRow(L"mr", 2) {}
        void setEdit(int m) { editMode_ = m; }
    } d;
    d.setEdit(11);
    toolboxHooks().target = [&d] { return ToolboxTarget{nullptr, &d}; };
    std::vector<int> turns;
    // Receives the document and the angle in degrees, with 0 for levelling. It records the angles
    // in order and checks that the dialog passes its own document.
    toolboxHooks().turnMultiRow = [&turns, &d](orx::PanoramaMultiRow* doc, int turn) {
        EXPECT_EQ(doc, &d);
        turns.push_back(turn);
    };
    // While horizontal moves are on, the turn buttons are locked and the clicks below would do
    // nothing.
    config.stitch.MRHorizontalOnly = 0;
    tb_->SetMode(11, true, false, 1);
    tb_->FormUpdate();
    ASSERT_EQ(tb_->currentPanel, tb_->horizonPanel);
    ASSERT_TRUE(tb_->horizon.horRot90Item->isEnabled());
    tb_->horizon.horRot90Item->click();
    tb_->horizon.horRot180Item->click();
    tb_->horizon.horRot270Item->click();
    tb_->horizon.horRotAutoItem->click();
    EXPECT_EQ(turns, (std::vector<int>{270, 180, 90, 0}));
}
