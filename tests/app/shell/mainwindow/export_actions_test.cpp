// The layered exports of the main window: the 2 GB estimate, the proposals
// of the layer save box (folder, name, title, type), a refused or failed
// export, and the working folder put back in every case.

#include "app/dialogs/progress.h"
#include "app/dialogs/save_dialogs.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/synthetic_image.h"

#include "ui_saveboxdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The document's result image and panorama size are the render's to set;
// the tests set them through the members themselves.
struct DocumentSlots : orx::PanoramaBase {
    // Naming the member through the derived class satisfies protected access, yet the expression
    // still has the type pointer to member of PanoramaBase. It can therefore be applied with ->*
    // to a document of whatever derived type, and the tests need no DocumentSlots object.
    static constexpr orx::PanoImage* orx::PanoramaBase::*result() { return &DocumentSlots::result_; }
    static constexpr int32_t orx::PanoramaBase::*width() { return &DocumentSlots::panoWidth_; }
    static constexpr int32_t orx::PanoramaBase::*height() { return &DocumentSlots::panoHeight_; }
};

// The table pins the estimate from both sides: layers (plus one for a Photoshop file) x width x
// height x 4 bytes x 1.2 or 1.05, doubled in 16-bit mode, must stay under 2^31 = 2,147,483,648.
TEST(LayeredFileEstimate, StaysBelowTwoGigabytes)
{
    // The edge rows differ by one pixel row. As TIFF, 16384 x 31207 x 4.2 = 2,147,441,049 fits and
    // 31208 rows give 2,147,509,862, which does not. As PSD, 13653 rows give 2,147,431,219 and
    // 13654 give 2,147,588,505. The 16-bit PSD rows need half the height.
    struct Case {
        int layers, width, height;
        bool psd, sixteen, fits;
    } cases[] = {
        // (2 + 1) x 800,000,000 x 1.2 = 2,880,000,000
        {2, 20000, 10000, true, false, false},
        // 2 x 800,000,000 x 1.05 = 1,680,000,000
        {2, 20000, 10000, false, false, true},
        // twice that in 16-bit mode: 3,360,000,000
        {2, 20000, 10000, false, true, false},
        // 1 x 2,400,000,000 x 1.05
        {1, 30000, 20000, false, false, false},
        // just below and just above 2^31 bytes as a multipage TIFF
        {1, 16384, 31207, false, false, true},
        {1, 16384, 31208, false, false, false},
        // and as a Photoshop file: (1 + 1) x 4 x 1.2 bytes a pixel
        {1, 16384, 13653, true, false, true},
        {1, 16384, 13654, true, false, false},
        {1, 16384, 6826, true, true, true},
        {1, 16384, 6827, true, true, false},
        {12, 5000, 5000, true, false, true},
        {40, 5000, 5000, true, false, false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(OrravixQT::layeredFileFits(c.layers, c.width, c.height, c.psd, c.sixteen), c.fits)
            << c.layers << " x " << c.width << " x " << c.height << (c.psd ? " psd" : " tiff")
            << (c.sixteen ? " 16" : "");
}

// Compared as a whole with the text of the recorded box, so a change of wording in the window must
// be repeated here.
const QString kSaveFailed = QStringLiteral("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!");

// Tests build a project with renderedProject(), trigger an action through runExport(), then
// compare `shown` (the state of the save box) and `boxes` (the messages recorded by the base
// fixture).
class ExportActions : public orx::test::MainWindowFixture {
protected:
    // SetUp calls this after resetting config and the hooks and before it builds the window, so
    // these settings survive and are in place for the constructor. A failed ASSERT leaves only
    // this function; GoogleTest then skips the test body.
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        useReportingRegistry();
        std::filesystem::create_directories(dir.path() / "pano_temp");
        std::filesystem::create_directories(dir.path() / "layers");
        // The folder settings carry a trailing slash; the failed-export test expects the same form
        // in SaveLayerDir afterwards.
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        config.SaveLayerDir = (dir.path() / "layers").wstring() + L"/";
        config.MPSR = 0;
        connectProgressHooks();
    }
    void TearDown() override
    {
        // The chooser outlives the fixture, so the saved one must go back or the next test would
        // get this test's answer. The base TearDown comes last because it destroys the main
        // window.
        SaveBoxBase::chooser() = savedBoxChooser;
        Progress::Close();
        MainWindowFixture::TearDown();
    }

    // A project of two photographs with a small result image.
    MDIChildWin* renderedProject()
    {
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        std::vector<std::string> files;
        // Real files are needed because loadImages takes paths. The first name matters: "quelle"
        // is the stem that the suggested export name is built from.
        for (const char* name : {"quelle.jpg", "zwei.jpg"}) {
            files.push_back((dir.path() / name).string());
            EXPECT_TRUE(orx::test::writeJpeg(files.back(), 160, 100));
        }
        c->loadImages(files);
        orx::PanoramaBase* doc = panorama(c);
        auto* result = new orx::PanoImage(120, 40, orx::PT_BGRA8);
        orx::test::fillPattern(*result, 3);
        // The slot is a raw pointer, so the image it held is freed before the new one replaces it;
        // delete accepts null if there was none. The new image is left to the document.
        delete (doc->*DocumentSlots::result());
        doc->*DocumentSlots::result() = result;
        doc->setStatus(12);
        return c;
    }

    // Runs `action` with the layer save box answered: records what it shows,
    // then either cancels or chooses `chosen` through the platform dialog
    // and saves.
    void runExport(void (OrravixQT::*action)(), const QString& chosen = QString())
    {
        // Cleared so that a box which never opens leaves empty strings, and the comparisons fail
        // instead of passing on values from the previous run.
        shown = {};
        SaveBoxBase::chooser() = [chosen](QWidget*, const QString&, const QString&, const QString&, QString*) {
            return chosen;
        };
        // Queued before the action is triggered, because the action blocks in the modal box. The
        // zero timer fires inside the box's own event loop and answers it from there; queued
        // afterwards it would come too late.
        QTimer::singleShot(0, [this, chosen] {
            VSaveLayerDialog* d = SaveLayerDialog;
            if (!d || !d->box())
                return;
            // Everything is read while the box is still open, the current folder included, since
            // the export puts that back before it returns.
            shown.working = d->workingName();
            shown.title = d->box()->windowTitle();
            shown.type = d->form()->typeBox->currentText();
            shown.cwd = QDir::currentPath();
            // An empty `chosen`, the default argument, stands for a cancel.
            if (chosen.isEmpty()) {
                d->box()->reject();
                return;
            }
            // The order counts: the first click asks the chooser installed above for the path, the
            // second accepts the box with it.
            d->form()->saveFileButton->click();
            d->form()->buttonBox->button(QDialogButtonBox::Save)->click();
        });
        (window.get()->*action)();
    }

    struct Shown {
        QString working, title, type, cwd;
    } shown;
    // The initializer runs when the fixture is constructed, before runExport can replace the
    // chooser.
    SaveBoxBase::Chooser savedBoxChooser = SaveBoxBase::chooser();
};

TEST_F(ExportActions, BoxProposesTheProjectNameOrTheSourceNameInTheLayerFolder)
{
    const QString cwd = QDir::currentPath();
    const QString layers = QString::fromStdWString(config.SaveLayerDir);
    // Without the suggestion the project's name gets the format's extension: "Neues Panorama 1"
    // becomes "Neues Panorama 1.psd". With it the first photograph counts: "quelle.jpg" becomes
    // "quelle_pano.tif".
    struct Case {
        void (OrravixQT::*action)();
        bool suggest;
        QString working, title, type;
    } cases[] = {
        {&OrravixQT::on_action_exportPSDLayers_triggered, false, layers + "Neues Panorama 1.psd",
         "Bilder in Ebenen speichern...", "Adobe Photoshop (*.psd)"},
        {&OrravixQT::on_actionExportMultipageTIFF_triggered, true, layers + "quelle_pano.tif",
         "Bilder in einem Multipage-TIFF speichern...", "Multipage-TIFF (*.tif *.tiff)"},
        {&OrravixQT::on_actionExportTIFFSeries_triggered, true, layers + "quelle_pano.tif",
         "Bilder in nummerierter Folge von TIFFs speichern...", "Multiple TIFFs (*.tif *.tiff)"},
    };
    renderedProject();
    for (const Case& c : cases) {
        config.SuggestNameFromSrc = c.suggest;
        runExport(c.action);
        EXPECT_EQ(shown.working, c.working);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.type, c.type);
        // Compared as QDir because `layers` ends in a slash and the current path does not; as
        // strings they would differ.
        EXPECT_EQ(QDir(shown.cwd), QDir(layers)) << "the box runs in the layer folder";
        EXPECT_EQ(QDir::currentPath(), cwd) << "and the working folder comes back after a cancel";
    }
    // The index is static and keeps the value of the last run, here the TIFF series.
    EXPECT_EQ(VSaveLayerDialog::formatFilterIndex, Formats->tiffId);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ExportActions, SavedProjectProposesItsOwnFolderAndNameWithoutItsExtension)
{
    MDIChildWin* c = renderedProject();
    // The dot in the folder name checks that only the file's extension is cut: "a.b/projekt.oxp"
    // must become "a.b/projekt.psd", not "a.psd".
    const std::filesystem::path folder = dir.path() / "a.b";
    std::filesystem::create_directories(folder);
    panorama(c)->setName((folder / "projekt.oxp").wstring());
    config.SuggestNameFromSrc = true; // not for a project with a file of its own
    runExport(&OrravixQT::on_action_exportPSDLayers_triggered);
    EXPECT_EQ(shown.working, QString::fromStdString((folder / "projekt.psd").string()));
    EXPECT_EQ(VSaveLayerDialog::formatFilterIndex, Formats->psdId);
}

// The result here was never rendered, so the run cannot start: the registry
// has said nothing, and the main window tells the user.
TEST_F(ExportActions, FailedExportIsReportedOnceAndMovesTheLayerFolder)
{
    renderedProject();
    const std::filesystem::path target = dir.path() / "elsewhere" / "missing" / "x.psd";
    std::filesystem::create_directories(dir.path() / "elsewhere");
    runExport(&OrravixQT::on_action_exportPSDLayers_triggered, QString::fromStdString(target.string()));
    // Fatal, because the next lines read boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSaveFailed);
    EXPECT_EQ(boxes[0].title, "Fehler!");
    EXPECT_FALSE(Progress::isVisible()) << "the export's progress window is closed again";
    // The layer folder follows the chosen path even though the export failed and "missing" was
    // never created.
    EXPECT_EQ(config.SaveLayerDir, target.parent_path().wstring() + L"/");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_NE(panorama(window->activeProjectWindow())->resultImage(), nullptr) << "the result stays";
}

TEST_F(ExportActions, SizeCheckCountsTheConnectedImagesOfAMultiRowDocument)
{
    // This document belongs to no project window; the size check receives it directly as an
    // argument.
    orx::PanoramaMultiRow doc(L"mr", 9);
    for (int i = 0; i < 40; ++i) {
        auto* p = new orx::PanoImage(8, 8, orx::PT_BGRA8);
        p->fileName = "img" + std::to_string(i);
        doc.addImage(p, false, -1, false, false);
    }
    ASSERT_EQ(doc.imageCount(), 40);
    // Only 12 of the 40 images are connected, so the two possible counts fall on opposite sides of
    // the limit: 13 x 120,000,000 = 1,560,000,000 against 41 x 120,000,000 = 4,920,000,000.
    for (int i = 0; i < 12; ++i)
        doc.getConnectedImages()->push_back(doc.image(i));
    doc.setPanoMode(orx::kPanoMultiRow);
    doc.*DocumentSlots::width() = 5000;
    doc.*DocumentSlots::height() = 5000;
    // 13 x 100,000,000 x 1.2 fits; 41 x ... would not.
    EXPECT_TRUE(window->checkPSD_TIFF_Limit(&doc, true));
    EXPECT_TRUE(boxes.empty());
    // Grows the list from 12 to 40 entries by repeating image 0. The check counts entries, not
    // distinct images, so it now refuses.
    doc.getConnectedImages()->resize(40, doc.image(0));
    EXPECT_FALSE(window->checkPSD_TIFF_Limit(&doc, true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Hinweis");
    EXPECT_TRUE(boxes[0].text.contains("PSD-Dateien")) << boxes[0].text.toStdString();
    doc.getConnectedImages()->clear();
    // A null document is refused too.
    EXPECT_FALSE(window->checkPSD_TIFF_Limit(nullptr, false));
}

} // namespace

namespace {

TEST_F(ExportActions, MultiRowDocumentOffersItsLayersLikeASingleRowOne)
{
    MDIChildWin* c = qobject_cast<MDIChildWin*>(window->createMDIChild(L"Mehrreihig", 2));
    ASSERT_NE(c, nullptr);
    orx::PanoramaBase* doc = panorama(c);
    // Makes sure that the type passed to createMDIChild really gave a multi-row document, without
    // which the test would prove nothing new.
    ASSERT_TRUE(doc && doc->isMultiRow());
    auto* result = new orx::PanoImage(120, 40, orx::PT_BGRA8);
    delete (doc->*DocumentSlots::result());
    doc->*DocumentSlots::result() = result;
    doc->addImage(new orx::PanoImage(8, 8, orx::PT_BGRA8), false, -1, false, false);
    doc->setStatus(12);
    // No path is given, so the box is cancelled and nothing is written; the result image can stay
    // without a pattern.
    runExport(&OrravixQT::on_action_exportPSDLayers_triggered);
    EXPECT_EQ(shown.title, "Bilder in Ebenen speichern...");
    EXPECT_TRUE(boxes.empty()) << "no refusal before the box";
}

} // namespace
