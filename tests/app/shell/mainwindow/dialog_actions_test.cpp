// The main window's entries to the panorama import and the image masks,
// over real project windows and documents.
#include "app/dialogs/location_dialog.h"
#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/pano_import_dialog.h"
#include "app/dialogs/prefs_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "core/blending/binary_image.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/core/document/xmp_fixtures.h"

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class DialogActions : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        // TempRoot and TempSub are joined as plain text to name this directory, so both end in a
        // slash: root "…/" plus "pano_temp/".
        std::filesystem::create_directories(dir.path() / "pano_temp");
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        config.ImportDir = dir.path().wstring() + L"/";
        config.MPSR = 0;
        // The menus' handlers pick the image and check the status; the
        // information dialogs plug into them.
        connectMenuActions(shellServices());
        connectDialogServices(shellServices());
        // Assigned after both connect calls, so neither can replace it. The substitute counts the
        // call and sets status 9, the status the tests use for a finished panorama, without
        // computing any image.
        shellServices().stitch = [this](orx::PanoramaBase* doc, bool) {
            ++stitches;
            doc->setStatus(9);
            return true;
        };
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The window is touched only after the base SetUp has run. Clearing the flag makes the
        // handlers run as they do once startup is over.
        window->startingUp = false;
    }
    void TearDown() override
    {
        // The editor installed by a test captures that test's local variables by reference and is
        // reached through a global slot. It is emptied here so that no later test can call into a
        // stack frame that is gone.
        maskEditor() = nullptr;
        MainWindowFixture::TearDown();
    }
    // Installs the answer to the next file dialogs and keeps it until the next call. An empty path
    // gives an empty list, which stands for a cancelled dialog. The title and multi-selection flag
    // of each request are recorded for the test.
    void choose(const std::string& path)
    {
        VOpenDialogEx::chooser() = [this, path](const QString& t, const QString&, const QString&, QString*, bool multi) {
            title = t;
            multiselect = multi;
            return path.empty() ? QStringList{} : QStringList{QString::fromStdString(path)};
        };
    }
    // Creates a project through the window's own handler and returns the active project window.
    // The result is null if that window is not an MDIChildWin.
    MDIChildWin* emptyProject()
    {
        window->onNewProject();
        return qobject_cast<MDIChildWin*>(window->activeProjectWindow());
    }
    // Writes a JPEG into the test's directory and returns its path. A failed write is reported but
    // does not stop the test. Different seeds are passed where a test uses two photos.
    std::string photo(const std::string& name, int w, int h, unsigned seed = 1)
    {
        const std::string path = (dir.path() / name).string();
        EXPECT_TRUE(orx::test::writeJpeg(path, w, h, {}, seed));
        return path;
    }
    int stitches = 0;
    QString title;
    // Starts as true so that a later false proves the chooser really ran and was asked for a
    // single file.
    bool multiselect = true;
};

TEST_F(DialogActions, PanoramaWithoutDescriptionOpensTheImportDialog)
{
    MDIChildWin* c = emptyProject();
    ASSERT_NE(c, nullptr);
    // 400 by 200 pixels is exactly 2:1, the ratio that preselects typeButton1 below.
    choose(photo("pano.jpg", 400, 200));
    window->on_actionImportPanoImage_triggered();
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_EQ(doc->imageCount(), 1);
    EXPECT_EQ(title, "Panoramabild importieren...");
    EXPECT_FALSE(multiselect) << "one panorama image at a time";
    EXPECT_TRUE(doc->IsSrcPano());
    auto* dialog = qobject_cast<PanoImportDialog*>(window->panoImportDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->typeButton1->isChecked()) << "2:1 reads as a full 360-degree panorama";
    EXPECT_EQ(doc->editMode(), 2);
    // The horizon handler's slots reach the dialog.
    EXPECT_EQ(orx::hostHooks().panoImportVisible ? orx::hostHooks().panoImportVisible() : false, true);
    dialog->closeButton->click();
    EXPECT_EQ(c->editMode(), 7) << "closing goes on to cropping";

    // A project with an image takes no panorama image.
    choose(photo("other.jpg", 400, 200, 2));
    // The chooser fills in the title whenever it runs. An empty title after the second call
    // therefore shows that the import was refused before any file was asked for.
    title.clear();
    window->on_actionImportPanoImage_triggered();
    EXPECT_TRUE(title.isEmpty());
    EXPECT_EQ(doc->imageCount(), 1);
}

TEST_F(DialogActions, PanoramaThatDescribesItselfGoesStraightToCropping)
{
    MDIChildWin* c = emptyProject();
    // This document only generates the XMP text for the file. It is separate from the project that
    // imports the picture.
    orx::PanoramaBase probe(L"", 99);
    const std::string xmp = probe.createXMPPanoProperties(false, true, 400, 200, 360, -45, 45, 0);
    const std::string path = (dir.path() / "described.jpg").string();
    ASSERT_TRUE(orx::test::writeImageWithXmp(path, 400, 200, true, xmp));
    choose(path);
    window->on_actionImportPanoImage_triggered();
    EXPECT_EQ(panorama(c)->imageCount(), 1);
    // Both outcomes count as "no dialog": it was never created, or it exists but is hidden.
    EXPECT_TRUE(window->panoImportDialog == nullptr || !window->panoImportDialog->isVisible());
    EXPECT_EQ(c->editMode(), 7);
}

TEST_F(DialogActions, CancelledOrUnreadablePanoramaLeavesTheProjectEmpty)
{
    MDIChildWin* c = emptyProject();
    // The import gives the shared open dialog its own title. The title is saved here to check that
    // a cancelled import restores it.
    const std::wstring before = OpenDialog->GetTitle();
    choose("");
    window->on_actionImportPanoImage_triggered();
    EXPECT_EQ(panorama(c)->imageCount(), 0);
    EXPECT_EQ(OpenDialog->GetTitle(), before) << "the dialog is put back as it was";
    // The name ends in .jpg but the content is plain text, so the file gets through the selection
    // and fails only when it is read.
    const std::string junk = (dir.path() / "junk.jpg").string();
    ASSERT_TRUE(orx::test::writeFile(junk, "no image at all"));
    choose(junk);
    window->on_actionImportPanoImage_triggered();
    EXPECT_EQ(panorama(c)->imageCount(), 0);
    EXPECT_EQ(window->panoImportDialog, nullptr);
}

TEST_F(DialogActions, SixteenBitPanoramaSwitchesTheProjectToSixteenBits)
{
    struct Row {
        bool sixteen;
    } rows[] = {{false}, {true}};
    for (const Row& r : rows) {
        // Each row needs a fresh project, because a project that already has an image takes no
        // panorama.
        MDIChildWin* c = emptyProject();
        const std::string path = (dir.path() / (r.sixteen ? "p16.tif" : "p8.tif")).string();
        ASSERT_TRUE(orx::test::writeTiff(path, 400, 200, r.sixteen));
        choose(path);
        window->on_actionImportPanoImage_triggered();
        orx::PanoramaBase* doc = panorama(c);
        ASSERT_EQ(doc->imageCount(), 1) << r.sixteen;
        EXPECT_EQ(doc->is16BitMode(), r.sixteen);
        if (window->panoImportDialog)
            window->panoImportDialog->hide();
    }
}

TEST_F(DialogActions, FailedPanoramaImportFromTheWizardBringsTheWizardBack)
{
    // Intercepts the window's request for the project wizard. Returning true consumes the event,
    // so no wizard opens; other events pass through. The request arrives as a QChildEvent whose
    // child is the project window concerned, and that pointer is kept for comparison.
    struct Catcher : QObject {
        std::vector<QObject*> windows;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (int(e->type()) != AppEvent::ProjectWizard)
                return false;
            windows.push_back(static_cast<QChildEvent*>(e)->child());
            return true;
        }
    } catcher;
    window->installEventFilter(&catcher);
    const std::string junk = (dir.path() / "junk.jpg").string();
    ASSERT_TRUE(orx::test::writeFile(junk, "no image at all"));

    // From the menu: the help panel comes back, no wizard.
    MDIChildWin* c = emptyProject();
    ASSERT_TRUE(c->renderer() && c->renderer()->helpPanel);
    // Hidden by hand first, so that finding it shown afterwards proves the failed import brought
    // it back.
    c->renderer()->helpPanel->shown = false;
    choose(junk);
    window->on_actionImportPanoImage_triggered();
    settle();
    EXPECT_TRUE(catcher.windows.empty());
    EXPECT_TRUE(c->renderer()->helpPanel->shown);

    // From the wizard (event 1707): the wizard opens again for that window.
    QEvent fromWizard(static_cast<QEvent::Type>(AppEvent::ImportPanorama));
    // sendEvent delivers synchronously, so the event may live on the stack. The chooser still
    // returns the junk file, so this import fails like the one before and only the way in differs.
    QCoreApplication::sendEvent(window.get(), &fromWizard);
    settle();
    window->removeEventFilter(&catcher);
    EXPECT_EQ(panorama(c)->imageCount(), 0);
    ASSERT_EQ(catcher.windows.size(), 1u);
    EXPECT_EQ(catcher.windows[0], c);
}

TEST_F(DialogActions, TaskChoiceOfTheWizardShowsTheHelpPanelForTheNewTask)
{
    // One wizard choice: the event sent, the expected index in the task box and the expected
    // panorama mode. The index is not checked for the one-shot row.
    struct Row {
        int event, task, panoMode;
    } rows[] = {
        {AppEvent::SingleRowTask, 0, 0},
        {AppEvent::DocumentTask, 1, 1},
        {AppEvent::OneShotTask, 2, 2},
    };
    for (const Row& r : rows) {
        MDIChildWin* c = emptyProject();
        ASSERT_TRUE(c->renderer() && c->renderer()->helpPanel);
        orx::TooltipWindow* panel = c->renderer()->helpPanel;
        panel->shown = false;
        QEvent task(static_cast<QEvent::Type>(r.event));
        QCoreApplication::sendEvent(window.get(), &task);
        EXPECT_EQ(panorama(c)->getPanoMode(), r.panoMode) << r.event;
        if (r.task < 2) // the one-shot task has no entry of its own
            EXPECT_EQ(window->taskBox->currentIndex(), r.task) << r.event;
        EXPECT_TRUE(panel->shown) << r.event << ": the chosen task's steps are not shown";
    }
}

TEST_F(DialogActions, MaskEditorResultsReachTheImagesAndAStitchedProjectIsStitchedAgain)
{
    MDIChildWin* c = emptyProject();
    std::vector<std::string> files{photo("a.jpg", 320, 200), photo("b.jpg", 320, 200, 2)};
    c->loadImages(files);
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_EQ(doc->imageCount(), 2);
    // Image 1 carries a mask that the editor switches off; image 0 gets one.
    auto alpha = [&](int i, int x, int y) { return doc->image(i)->rows[y][4 * x + 3]; };
    doc->image(1)->rows[5][4 * 5 + 3] = 255;
    doc->image(1)->setMaskEnabled(true);

    // Without an editor nothing happens.
    window->on_actionInputImageMask_triggered();
    EXPECT_EQ(alpha(1, 5, 5), 255);

    int runs = 0;
    // Plays a user who masks pixel (3, 4) of image 0 and switches off the mask of image 1. Only
    // the mask objects and flags change here; the alpha bytes checked afterwards must be written
    // by the handler once the editor returns true.
    maskEditor() = [&](QWidget*, orx::PanoramaBase* d, int start) {
        ++runs;
        EXPECT_EQ(d, doc);
        EXPECT_GE(start, 0);
        auto* m = new orx::BinaryImage(d->image(0)->width, d->image(0)->height);
        m->setPixel(3, 4, true);
        d->image(0)->setMask(m);
        d->image(0)->setMaskEnabled(true);
        d->image(1)->setMaskEnabled(false);
        return true;
    };
    window->on_actionInputImageMask_triggered();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(alpha(0, 3, 4), 255) << "an enabled mask is applied";
    EXPECT_EQ(alpha(0, 10, 10), 0);
    EXPECT_EQ(alpha(1, 5, 5), 0) << "a switched-off mask is cleared";
    EXPECT_EQ(stitches, 0) << "not stitched before: no new stitch";
    EXPECT_TRUE(boxes.empty());

    // A stitched project asks first, goes back to the stitch start, and is
    // stitched again after the editor, also when the editor was cancelled.
    doc->setStatus(9);
    doc->config()->presetsConfirmed = true; // no presets question before the new stitch
    // Returning false stands for a cancelled editor. The single stitch counted below therefore
    // comes from the project having been stitched before, not from a changed mask.
    maskEditor() = [&](QWidget*, orx::PanoramaBase*, int) { return false; };
    boxAnswer = QMessageBox::Yes;
    window->on_actionInputImageMask_triggered();
    EXPECT_FALSE(boxes.empty());
    EXPECT_EQ(stitches, 1);
}

TEST_F(DialogActions, TemporarySpaceQuestionOpensThePreferencesOnTheFolderPage)
{
    QString page;
    // Queued before the call because showPreferences blocks in the modal dialog. The timer fires
    // in that dialog's event loop, reads the open page and rejects the dialog, which lets the call
    // return.
    QTimer::singleShot(0, [&] {
        auto* prefs = qobject_cast<PrefsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(prefs, nullptr);
        page = prefs->tabWidget->currentWidget()->objectName();
        prefs->reject();
    });
    ASSERT_TRUE(shellServices().showPreferences);
    shellServices().showPreferences(*window, true);
    EXPECT_EQ(page, "tempSheet");
}

TEST_F(DialogActions, GeotagCopiesTheLocationOnlyWhenAccepted)
{
    MDIChildWin* c = emptyProject();
    std::vector<std::string> files{photo("a.jpg", 320, 200)};
    c->loadImages(files);
    orx::PanoramaBase* doc = panorama(c);
    doc->setStatus(8);
    int opened = 0;
    // Schedules the reply to the next modal location dialog, so it must be called before the
    // action is triggered. The accept flag is captured by value because this function has returned
    // by the time the timer fires.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* d = qobject_cast<LocationDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            ++opened;
            d->latitudeEdit->setText("48.5");
            // Setting the text from code does not emit editingFinished, so the slot is called
            // directly to make the dialog take over the value.
            d->on_latitudeEdit_editingFinished();
            accept ? d->accept() : d->reject();
        });
    };
    window->on_actionGeotag_triggered(); // a dialog here would wait for ever
    EXPECT_EQ(opened, 0) << "only a warped and blended panorama is geotagged";
    doc->setStatus(9);
    answer(false);
    window->on_actionGeotag_triggered();
    EXPECT_EQ(opened, 1);
    // The latitude was entered in this round too, so an unset position shows that rejecting
    // discards the input.
    EXPECT_FALSE(doc->location().positionSet);
    answer(true);
    window->on_actionGeotag_triggered();
    EXPECT_TRUE(doc->location().positionSet);
    EXPECT_DOUBLE_EQ(doc->location().latitude, 48.5);
}

} // namespace

TEST_F(DialogActions, OneShotTaskChosenThroughItsEventOpensItsDialogAfterTheImport)
{
    emptyProject();
    choose(photo("ring.jpg", 320, 200));
    // The project is still in its default task here. This is the counterpart to the second import,
    // which uses the same photo and differs only in the task chosen beforehand.
    window->on_actionImportImages_triggered();
    EXPECT_EQ(window->findChild<OneShotImportDialog*>(), nullptr) << "single-row task: no one-shot dialog";

    MDIChildWin* c = emptyProject();
    QEvent task(static_cast<QEvent::Type>(AppEvent::OneShotTask));
    QCoreApplication::sendEvent(window.get(), &task);
    // The mode decides whether the import opens the dialog, so the test stops here if the event
    // did not set it.
    ASSERT_EQ(panorama(c)->getPanoMode(), 2);
    window->on_actionImportImages_triggered();
    auto* dialog = window->findChild<OneShotImportDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->document, panorama(c));
    EXPECT_TRUE(panorama(c)->config()->full360);

    // The project window closes under the floating dialog: the dialog goes
    // away without a stitch and the main window gets its controls back.
    EXPECT_FALSE(window->ui.menuFile->menuAction()->isEnabled());
    // Deleting the project window directly skips the dialog's own buttons. After settle() the
    // dialog is searched for again instead of using the old pointer, which may no longer be valid.
    delete c;
    settle();
    EXPECT_EQ(window->findChild<OneShotImportDialog*>(), nullptr);
    EXPECT_EQ(stitches, 0);
    EXPECT_TRUE(window->ui.menuFile->menuAction()->isEnabled()) << "the controls are back";
}
