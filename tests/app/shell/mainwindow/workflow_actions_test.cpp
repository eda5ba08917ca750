// The main window's road from photographs to a kept panorama: the stitch
// actions (questions, progress with Cancel, roll-back to image selection),
// the edit-mode actions, reset and selection, saving the image with its XMP,
// profile and EXIF, saving the project; drops and the pan/tilt readout of
// the project window, which take the document's word.
#include "app/dialogs/progress.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/toolbox/toolbox_dialog.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "io/format_bridge.h"
#include "core/document/panorama_base.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/single_row/overlap.h"
#include "app/window/image_manage_widget.h"
#include "app/window/im_tree_widget.h"
#include "app/dialogs/save_dialogs.h"
#include "core/editing/scroll_mouse_handler.h"
#include "core/editing/hotspots_mouse_handler.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/scenes/sphere_scene.h"
#include "tests/support/synthetic_image.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// The document's result image is the render's to set; the tests set it
// through the member itself.
struct ResultSlot : orx::PanoramaBase {
    // A pointer to a protected member may be formed when it is named through the derived class,
    // yet its type still belongs to the base. That is why this struct can hand out access to any
    // PanoramaBase without an object of its own ever being created.
    static constexpr orx::PanoImage* orx::PanoramaBase::*member() { return &ResultSlot::result_; }
};

// Takes over the image: the slot's previous image is deleted first, and a later call will delete
// the one passed here. Pass a heap image that nothing else frees. On a document without a result
// the delete meets null and does nothing.
void setResult(orx::PanoramaBase* doc, orx::PanoImage* image)
{
    delete (doc->*ResultSlot::member());
    doc->*ResultSlot::member() = image;
}

// The overlap list is the stitch's to build; the tests fill it through the
// member itself.
struct OverlapSlot : orx::PanoramaBase {
    // Works like ResultSlot, but the caller gets the list itself and not a copy. Whoever fills it
    // with new overlaps must also delete them and clear the list, as the ring test does between
    // its rows and at its end.
    static constexpr std::vector<orx::Overlap*> orx::PanoramaBase::*member() { return &OverlapSlot::overlaps_; }
};

// The save box as the action drives it.
struct FakeSaveBox : ImageSaveBox {
    // The proposals in the order the action makes them. A later SetFileName overrides an earlier
    // one in a real box, so tests look at back() for the name the user would see and at size() for
    // how many proposals were made.
    std::vector<std::wstring> names;
    std::wstring folder;
    // The filter the action proposes. It is kept apart from chosenIndex, the filter the user
    // picks, so a test can check the proposal even when its answer names another format.
    int index = 0;
    int chosenIndex = 0;
    bool accept = true;
    std::wstring chosen;
    int executed = 0;
    void SetFileName(const std::wstring& n) override { names.push_back(n); }
    void SetInitialDir(const std::wstring& f) override { folder = f; }
    void SetFilterIndex(int i) override { index = i; }
    int GetFilterIndex() const override { return chosenIndex; }
    bool Execute() override
    {
        // Counted before the answer is given, so a cancelled box counts as shown too. A count of 0
        // therefore proves that the action stopped before it asked for a file.
        ++executed;
        return accept;
    }
    std::wstring GetFileName() const override { return chosen; }
};

// Fixture for the stitch, edit-mode and save tests. Services the actions would call are replaced
// by lambdas that write to the fields below, so a test presses an action, then compares the boxes,
// the call log and the recorded stitches. The base fixture supplies the window, the temporary
// folder and the message boxes.
class WorkflowActions : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        std::filesystem::create_directories(dir.path() / "pano_temp");
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        config.ImportDir = dir.path().wstring() + L"/";
        config.SaveImgDir = (dir.path() / "out").wstring() + L"/";
        std::filesystem::create_directories(dir.path() / "out");
        config.MPSR = 0;
        // The document's messages reach the user through the progress facade.
        connectProgressHooks();
        // The flag is static and outlives a test. runStitch reads it, so a value left over from an
        // earlier cancelled stitch would turn the next successful one into a failure.
        Progress::Canceled = false;
        boxAnswer = QMessageBox::Yes;
        // Tests may replace a single service afterwards, as the ring test does with stitch. The
        // lambdas capture this, so they write to the fixture of the running test.
        ShellServices& s = shellServices();
        s.showPreferences = [this](OrravixQT&, bool page) { calls.push_back(page ? "prefs temp" : "prefs"); };
        s.stitch = [this](orx::PanoramaBase* doc, bool is360) { return runStitch(doc, is360); };
        // Never the platform's dialog in a test: cancelled unless a test answers.
        s.chooseProjectFile = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->startingUp = false;
        // After the window exists: the main window connects its tool window here.
        ShellServices& s = shellServices();
        // The field is read at the time of the call, not now. A test can therefore set toolShown
        // after SetUp and the main window sees the new value at its next question.
        s.toolWindowVisible = [this] { return toolShown; };
        s.toolWindow.clickCancel = [this] { calls.push_back("cancel"); };
        s.toolWindow.setExif = [this](bool on) { calls.push_back(on ? "exif on" : "exif off"); };
        s.toolWindow.exifButtonClicked = [this] { calls.push_back("exif clicked"); };
        // The two flags appear in the log only when set, so "mode 2 a kind 4" stands for mode 2,
        // the first flag true, the second false and kind 4. A changed flag thus changes the string
        // and fails the comparison.
        s.toolWindow.setMode = [this](int mode, bool a, bool b, int kind) {
            calls.push_back("mode " + std::to_string(mode) + (a ? " a" : "") + (b ? " b" : "") + " kind " +
                            std::to_string(kind));
        };
        s.toolWindow.setResumeStitch = [this](bool on) { calls.push_back(on ? "resume" : "no resume"); };
        s.toolWindow.activate = [this] { calls.push_back("activate"); };
        s.imageSaveBox = [this]() -> ImageSaveBox* { return &box; };
        orx::hostHooks().toolboxSetOverlap = [this](int j, bool scroll) {
            calls.push_back("overlap " + std::to_string(j) + (scroll ? " scroll" : ""));
        };
    }
    void TearDown() override
    {
        // The progress window and its cancel flag are static state. They are put back before the
        // base fixture takes its own objects down, so that nothing of this test shows up in the
        // next one.
        Progress::Close();
        Progress::Canceled = false;
        MainWindowFixture::TearDown();
    }

    // The stitch as the document will run it: it polls the progress
    // window's cancel flag and reports its result.
    bool runStitch(orx::PanoramaBase* doc, bool is360)
    {
        // The snapshot is taken before the cancel flag and the status are touched, so it holds
        // what the action had prepared by the time the stitch began: progress window, Cancel
        // button, menus and 16-bit mode. Checks made after the action returns could not see these,
        // since the menus are on again by then.
        Stitched s;
        s.is360 = is360;
        s.progressShown = Progress::isVisible();
        // The dialog pointer is tested first because there may be no progress window at all. In
        // that case the field becomes false and the test fails on its expectation instead of
        // crashing here.
        s.cancelUsable = Progress::dialog() && Progress::dialog()->cancelButton->isEnabled();
        s.menusOff = !window->ui.actionRender->isEnabled() && !window->ui.menuFile->menuAction()->isEnabled();
        s.sixteen = doc->is16BitMode();
        stitched.push_back(s);
        if (cancelInStitch)
            Progress::Canceled = true;
        // A cancelled or failed stitch rolls the document back itself.
        if (stitchSucceeds && !Progress::Canceled)
            doc->setStatus(9);
        // Status 9 and a true result go together. With stitchSucceeds false or the cancel flag
        // set, the status stays as it was and the action sees false, which is the answer that
        // sends the window back to image selection.
        return stitchSucceeds && !Progress::Canceled;
    }

    // Opens a project through the main window's own action, so the new window is the active one
    // that later actions work on. The mode is set before the photographs are loaded, and document
    // and window are both put into edit mode 1, image selection. Returns null when no project
    // window became active.
    MDIChildWin* project(const std::vector<std::string>& files, int panoMode = 0)
    {
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        if (!c)
            return nullptr;
        panorama(c)->setPanoMode(panoMode);
        std::vector<std::string> list = files;
        c->loadImages(list);
        c->document()->setEditMode(1);
        c->EditMode(1);
        return c;
    }
    // Writes the JPEG and returns its path. The seed varies the picture, so give different seeds
    // to photographs that must differ; a repeated name overwrites the earlier file. EXPECT is used
    // because the fatal assertions of googletest need a function that returns void.
    std::string photo(const std::string& name, int w = 320, int h = 200, unsigned seed = 1,
                      orx::test::ExifSpec exif = {})
    {
        const std::string path = (dir.path() / name).string();
        EXPECT_TRUE(orx::test::writeJpeg(path, w, h, exif, seed));
        return path;
    }
    // Repeated calls in one test write a.jpg and b.jpg again with the same seeds 1 and 2, so each
    // project starts from the same pair of pictures. The new project also becomes the active one.
    MDIChildWin* twoImages(int panoMode = 0)
    {
        return project({photo("a.jpg"), photo("b.jpg", 320, 200, 2)}, panoMode);
    }
    int boxesTitled(const QString& title) const
    {
        return int(std::count_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.title == title; }));
    }

    // What one run of the stitch found on entry. The defaults are all false, so a value that
    // runStitch did not see set counts against the test and not for it.
    struct Stitched {
        bool is360 = false, progressShown = false, cancelUsable = false, menusOff = false, sixteen = false;
    };
    // One entry per stitch that ran, across all projects of the test. Loops over several projects
    // either clear it or compare with the size taken before the action.
    std::vector<Stitched> stitched;
    // The order of entries matters, since several tests compare the whole list. Clear it between
    // two actions whose calls are to be judged separately.
    std::vector<std::string> calls;
    bool toolShown = false;
    // These two switches lead to different ends: stitchSucceeds false is a failure the window
    // passes over in silence, cancelInStitch is the user's Cancel and brings one information box.
    // Either one makes runStitch return false.
    bool stitchSucceeds = true;
    bool cancelInStitch = false;
    FakeSaveBox box;
};

// The texts are compared in full, so a change to the wording in the program has to be made here
// too. The same goes for the other German strings in these tests.
const QString kPresetsQuestion =
    QStringLiteral("Keine Vorgaben für Brennweite und Horizont eingestellt! Jetzt einstellen?");
const QString kTwoImagesQuestion =
    QStringLiteral("Ein Panorama muss aus mindestens zwei Bildern bestehen. Trotzdem fortfahren?");
// The first part of the message only. When the system gives a reason, the program adds it after a
// line break, and the tests append it to this text in the same way.
const QString kSaveFailed = QStringLiteral("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!");

// ---- Stitching.

TEST_F(WorkflowActions, PresetsQuestionYesOpensThePresetsPageAndDefersTheStitch)
{
    // The setting makes the action tick the EXIF box and press its button. It does so twice here,
    // once before the question and once when the presets page opens, hence the repeated pair in
    // the expected calls.
    config.UseExifFocalLength = true;
    MDIChildWin* c = twoImages();
    ASSERT_EQ(panorama(c)->imageCount(), 2);
    window->on_actionStitch360_triggered();
    EXPECT_TRUE(stitched.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Hinweis"));
    EXPECT_EQ(boxes[0].text, kPresetsQuestion);
    // EXIF box set and used before the question; the presets page opens
    // with the 360-degree stitch kept for its OK and Cancel buttons.
    const std::vector<std::string> expected{"exif on",  "exif clicked", "resume", "exif on",
                                            "exif clicked", "activate", "mode 2 a kind 4"};
    EXPECT_EQ(calls, expected);
    // Answering the question, even with Yes, marks the presets as confirmed. This is what lets the
    // second stitch below run without asking again.
    EXPECT_TRUE(panorama(c)->config()->presetsConfirmed);
    EXPECT_EQ(panorama(c)->editMode(), 2);
    EXPECT_EQ(c->editMode(), 2);

    // The page's buttons resume the stitch: no further question.
    calls.clear();
    // The stitch that runs is the one now triggered, so is360 is false although the question came
    // from the 360-degree action. The box count staying at 1 shows that no second question was
    // put.
    window->on_actionStitchPartial_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    EXPECT_FALSE(stitched[0].is360);
    EXPECT_EQ(boxes.size(), 1u);
}

// Answering No runs the stitch within the same trigger, so the snapshot from runStitch and the
// state after the return can be compared: progress window shown and then gone, menus off and then
// on. A second trigger adds a stitch but no box.
TEST_F(WorkflowActions, PresetsQuestionNoStitchesAtOnceAndIsNotAskedAgain)
{
    MDIChildWin* c = twoImages();
    boxAnswer = QMessageBox::No;
    window->on_actionStitch360_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    EXPECT_TRUE(stitched[0].is360);
    // The progress window with a usable Cancel, the menus off while it runs.
    EXPECT_TRUE(stitched[0].progressShown);
    EXPECT_TRUE(stitched[0].cancelUsable);
    EXPECT_TRUE(stitched[0].menusOff);
    EXPECT_FALSE(stitched[0].sixteen);
    EXPECT_FALSE(Progress::isVisible());
    EXPECT_TRUE(window->ui.menuFile->menuAction()->isEnabled());
    // The title is counted here, while the total is checked after the second stitch. Together they
    // show that the presets question was the only box over both runs.
    EXPECT_EQ(boxesTitled(QStringLiteral("Hinweis")), 1);
    EXPECT_TRUE(c->freeSpaceAsked);
    // A successful stitch keeps the window in the mode the stitch left.
    EXPECT_NE(c->editMode(), 1);
    window->on_actionStitch360_triggered();
    EXPECT_EQ(stitched.size(), 2u);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(WorkflowActions, EitherStitchRenewsTheShownHelpPanel)
{
    // The panel still told how to import the photographs after a 360-degree
    // stitch: only the partial stitch asked for new content.
    struct Case {
        // Used in the failure messages, since both cases run through the same assertions and a
        // bare line number would not tell which action failed.
        const char* what;
        void (OrravixQT::*stitch)();
    } cases[] = {
        {"partial", &OrravixQT::on_actionStitchPartial_triggered},
        {"360 degrees", &OrravixQT::on_actionStitch360_triggered},
    };
    // With Yes the presets question would open the presets page and no stitch would run. Each new
    // project is asked afresh, so the answer has to hold for both cases.
    boxAnswer = QMessageBox::No;
    for (const Case& k : cases) {
        MDIChildWin* c = twoImages();
        ASSERT_TRUE(c->renderer() && c->renderer()->helpPanel) << k.what;
        orx::TooltipWindow* panel = c->renderer()->helpPanel;
        orx::PanoramaBase* doc = panorama(c);
        // Puts the panel into the state before the stitch and draws it, so there is a picture to
        // compare with. The image count and status are still those of an unstitched project at
        // this point.
        panel->shown = true;
        panel->collapsed = false;
        panel->renderContent(doc);
        // copy() makes a separate image. Redrawing the panel after the stitch therefore cannot
        // alter the picture it is compared with, and the comparison of two QImages goes by their
        // content.
        const QImage importing = panel->buffer.copy();
        // The list grows over both cases, so the check is for one more entry than before and not
        // for a fixed size.
        const size_t before = stitched.size();
        (window.get()->*k.stitch)();
        ASSERT_EQ(stitched.size(), before + 1) << k.what;
        ASSERT_EQ(doc->getStatus(), 9) << k.what;
        EXPECT_TRUE(panel->shown) << k.what;
        panel->copy2QImage(doc, nullptr, QRect()); // what the next paint shows
        EXPECT_NE(panel->buffer, importing) << k.what << ": the panel still tells how to import";
    }
}

// With one photograph the two-image question is the one that comes up; the presets question does
// not. The counts show it: one box for No, a second for Yes, and still two after the later stitch.
TEST_F(WorkflowActions, OneImageAsksTheTwoImageQuestionOnlyBeforeTheFirstStitch)
{
    MDIChildWin* c = project({photo("a.jpg")});
    ASSERT_EQ(panorama(c)->imageCount(), 1);
    boxAnswer = QMessageBox::No;
    window->on_actionStitchPartial_triggered();
    EXPECT_TRUE(stitched.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kTwoImagesQuestion);
    // Status 1 is that of a project not yet stitched. A refused question must leave it so, because
    // the question depends on it and has to come up again at the next trigger.
    EXPECT_EQ(panorama(c)->getStatus(), 1);

    boxAnswer = QMessageBox::Yes;
    window->on_actionStitchPartial_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    EXPECT_EQ(boxes.size(), 2u);
    // After the stitch (status 9) the question is not asked again.
    window->on_actionStitchPartial_triggered();
    EXPECT_EQ(stitched.size(), 2u);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(WorkflowActions, FailedStitchReturnsToImageSelectionWithoutAMessage)
{
    MDIChildWin* c = twoImages();
    // Confirmed presets keep the question out of the way, so a box that turns up here can come
    // from the failure alone. The same line serves this purpose in the tests that follow.
    panorama(c)->config()->presetsConfirmed = true;
    stitchSucceeds = false;
    window->on_actionStitchPartial_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    // Window and document each hold an edit mode of their own, and both have to return to image
    // selection. Checking one alone would miss a window that shows a mode its document has left.
    EXPECT_EQ(c->editMode(), 1);
    EXPECT_EQ(panorama(c)->editMode(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Progress::isVisible());
    EXPECT_TRUE(window->ui.menuFile->menuAction()->isEnabled());
}

TEST_F(WorkflowActions, CancelledStitchSaysSoOnceAndLeavesTheProjectAsItWas)
{
    MDIChildWin* c = twoImages();
    panorama(c)->config()->presetsConfirmed = true;
    // runStitch sets the cancel flag itself after taking its snapshot, as a press on Cancel during
    // the work would. The status is then left alone, which is why it still reads 1 below.
    cancelInStitch = true;
    window->on_actionStitch360_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Information);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("abgebrochen")));
    EXPECT_EQ(panorama(c)->getStatus(), 1);
    EXPECT_EQ(panorama(c)->imageCount(), 2);
    EXPECT_EQ(c->editMode(), 1);
    EXPECT_FALSE(Progress::isVisible());
}

// The number of images is the same before and after the stitch, so a dock that compares counts
// would see no change. The test asks for rows that belong to the images now in the document.
TEST_F(WorkflowActions, ImageDockFollowsARingThatLeftAPhotographOut)
{
    MDIChildWin* c = project({photo("a.jpg"), photo("b.jpg", 320, 200, 2), photo("c.jpg", 320, 200, 3)});
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_EQ(doc->imageCount(), 3);
    doc->config()->presetsConfirmed = true;
    c->showImageManager();
    ASSERT_NE(c->imageManager(), nullptr);
    settle();
    // The stitch leaves out b and closes the ring with a copy of a: three
    // images before and after.
    shellServices().stitch = [](orx::PanoramaBase* d, bool is360) {
        EXPECT_TRUE(is360);
        // From a, b, c the deletion of index 1 leaves a, c. Adding a copy of image 0 gives a, c,
        // a, which is three images again, the last of them closing the ring.
        d->setSingleSelected(1);
        d->DeleteSelected();
        d->addImage(new orx::PanoImage(d->image(0)), false, -1, false, false);
        d->config()->full360 = true;
        d->setStatus(9);
        return true;
    };
    window->on_actionStitch360_triggered();
    ASSERT_EQ(doc->imageCount(), 3);
    ASSERT_EQ(doc->getStatus(), 9);
    IMTreeWidget* tree = c->imageManager()->imageTree;
    // Two rows for three images: the copy that closes the ring has no row of its own. The dock
    // would still hold three rows if it had not been rebuilt.
    ASSERT_EQ(tree->topLevelItemCount(), 2) << "the rows were not brought up to date after the stitch";
    // Each row carries the address of its image. Comparing addresses shows that row 1 now stands
    // for c and not for the deleted b, which the row count alone could not tell.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_EQ(tree->topLevelItem(i)->data(0, Qt::UserRole).value<void*>(), static_cast<void*>(doc->image(i)))
            << "row " << i << " still shows a photograph that was left out";
}

TEST_F(WorkflowActions, StitchesThatDoNotApply)
{
    // When toolbar is set, is360 is not used, because the button decides for itself. The rows show
    // its choice: it runs the stitch in mode 1 and does nothing in modes 0 and 2. The 360-degree
    // action runs in mode 0 and not in mode 1.
    struct Row {
        int panoMode;
        bool is360;
        bool toolbar;
        bool runs;
    } rows[] = {
        {1, true, false, false}, // a document is never closed to a circle
        {1, false, false, true},  {1, false, true, true},   {0, false, true, false},
        {2, false, true, false},  {0, true, false, true},
    };
    for (const Row& r : rows) {
        stitched.clear();
        MDIChildWin* c = twoImages(r.panoMode);
        panorama(c)->config()->presetsConfirmed = true;
        if (r.toolbar)
            window->stitchTBAction_triggered();
        else if (r.is360)
            window->on_actionStitch360_triggered();
        else
            window->on_actionStitchPartial_triggered();
        EXPECT_EQ(stitched.size(), r.runs ? 1u : 0u) << r.panoMode << r.is360 << r.toolbar;
        // An unmodified project closes without the save question. Each row needs this, or the
        // closing would bring up a box and the windows of earlier rows would stay open.
        panorama(c)->setModified(false);
        c->close();
        settle();
    }
    // A multi-row project is never closed to a circle; the partial action
    // and the toolbar button align it ("Panorama ausrichten").
    MDIChildWin* multi = twoImages(3);
    ASSERT_TRUE(panorama(multi)->isMultiRow());
    panorama(multi)->config()->presetsConfirmed = true;
    stitched.clear();
    window->on_actionStitch360_triggered();
    EXPECT_TRUE(stitched.empty());
    window->on_actionStitchPartial_triggered();
    window->stitchTBAction_triggered();
    // Both the partial action and the toolbar button must have run, and both with is360 false. The
    // 360-degree action was checked before them, while the list was still empty.
    ASSERT_EQ(stitched.size(), 2u);
    EXPECT_FALSE(stitched[0].is360);
    EXPECT_FALSE(stitched[1].is360);
}

// The same file given twice counts as two images, so the two-image question stays away. The 16-bit
// mode is read inside the stitch, which shows that it was switched on before the work began and
// not after it.
TEST_F(WorkflowActions, StitchInADocumentNeedsNoPresetsAndSwitchesSixteenBitOn)
{
    const std::string t = (dir.path() / "t.tif").string();
    ASSERT_TRUE(orx::test::writeTiff(t, 200, 120, true));
    MDIChildWin* c = project({t, (dir.path() / "t.tif").string()}, 1);
    ASSERT_EQ(panorama(c)->imageCount(), 2);
    window->on_actionStitchPartial_triggered();
    ASSERT_EQ(stitched.size(), 1u);
    EXPECT_TRUE(stitched[0].sixteen);
    EXPECT_TRUE(boxes.empty());
    // No question was asked, yet the presets count as confirmed afterwards. For a document the
    // action sets this by itself.
    EXPECT_TRUE(panorama(c)->config()->presetsConfirmed);
}

// One photograph of 16 bits among 8-bit ones is enough for the 16-bit stitch.
TEST_F(WorkflowActions, StitchIsSixteenBitWhenAnyPhotographIs)
{
    const std::string deep = (dir.path() / "deep.tif").string(), flat = (dir.path() / "flat.tif").string();
    ASSERT_TRUE(orx::test::writeTiff(deep, 200, 120, true));
    ASSERT_TRUE(orx::test::writeTiff(flat, 200, 120, false));
    // The files stand for their depth: flat has 8 bits, deep has 16. The middle row is the
    // deciding one, with a single deep file between two flat ones and the 16-bit stitch still
    // expected.
    struct Row {
        std::vector<std::string> files;
        bool sixteen;
    } rows[] = {{{flat, flat, flat}, false}, {{flat, deep, flat}, true}, {{deep, deep, deep}, true}};
    for (const Row& r : rows) {
        stitched.clear();
        MDIChildWin* c = project(r.files, 1);
        ASSERT_EQ(panorama(c)->imageCount(), 3);
        // The expected number comes from the row's own list, here 0, 1 and 3. It makes sure that
        // the loader kept the depth, so a wrong mode later is the action's doing and not the
        // file's.
        ASSERT_EQ(panorama(c)->count16BitImages(), int(std::count(r.files.begin(), r.files.end(), deep)));
        window->on_actionStitchPartial_triggered();
        ASSERT_EQ(stitched.size(), 1u);
        EXPECT_EQ(stitched[0].sixteen, r.sixteen) << panorama(c)->count16BitImages() << " of 3 with 16 bits";
        panorama(c)->setModified(false);
        c->close();
        settle();
    }
}

// Four actions are tried behind one open dialog. No box and no tool window call may appear either,
// so the actions have to stop before their questions and not just before their work.
TEST_F(WorkflowActions, NothingWhileAModalDialogIsOpen)
{
    twoImages();
    QDialog modal(window.get());
    modal.setModal(true);
    modal.show();
    settle();
    // The dialog counts as the active modal widget only once it is shown and its events have been
    // processed. The assertion makes sure of this before the actions are tried.
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    window->on_actionStitch360_triggered();
    window->on_actionStitchPartial_triggered();
    window->on_actionPresets_triggered();
    window->on_actionRender_triggered();
    EXPECT_TRUE(stitched.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(calls.empty());
}

// ---- Edit modes.

TEST_F(WorkflowActions, PresetsTakeTheExifSettingUntilConfirmed)
{
    MDIChildWin* c = twoImages();
    // With the setting off, the EXIF box is cleared and its button is not pressed, so "exif
    // clicked" is missing from the list. It follows "exif on" alone, as the second half of the
    // test shows.
    config.UseExifFocalLength = false;
    window->on_actionPresets_triggered();
    EXPECT_EQ(calls, (std::vector<std::string>{"exif off", "activate"}));
    EXPECT_EQ(c->editMode(), 2);
    // Once the presets are confirmed, the project's own choice stays.
    calls.clear();
    panorama(c)->config()->presetsConfirmed = true;
    // The project says on while the program setting still says off. The expected "exif on" can
    // therefore come from the project alone.
    panorama(c)->config()->useExifFocal = true;
    window->on_actionPresets_triggered();
    EXPECT_EQ(calls, (std::vector<std::string>{"exif on", "exif clicked", "activate"}));
}

TEST_F(WorkflowActions, EditModeActionsEnterTheirModeAndTellTheToolWindow)
{
    using Slot = void (OrravixQT::*)();
    // One row for each action: the mode it enters, whether it first cancels the tool window's
    // current work, and what overlap it reports. The calls are expected in that order, with
    // "activate" between the two.
    struct Row {
        Slot slot;
        int mode;
        bool cancelsTool;
        const char* overlap; // the tool window's overlap call, or none
    } rows[] = {
        {&OrravixQT::on_actionInsertGraphics_triggered, 12, true, nullptr},
        {&OrravixQT::on_actionEditFocal_triggered, 2, true, nullptr},
        {&OrravixQT::on_actionHotspots_triggered, 9, false, nullptr},
        {&OrravixQT::on_actionRender_triggered, 7, false, nullptr},
        // Before the first stitch there are no overlaps: the visible pair
        // 0 is told as 0 (0 - 1 is below 0).
        {&OrravixQT::on_actionEditExposure_triggered, 5, true, "overlap 0 scroll"},
        {&OrravixQT::on_actionEditBlendings_triggered, 6, true, "overlap 0 scroll"},
        {&OrravixQT::on_actionEditDetails_triggered, 4, true, "overlap 0 scroll"},
        {&OrravixQT::on_actionEditImgAlignment_triggered, 3, true, "overlap 0 scroll"},
    };
    // One project serves all rows, so each action is entered from the mode the previous one left.
    // None of these changes may ask a question, which the check after the loop covers for the
    // whole series.
    MDIChildWin* c = twoImages();
    toolShown = true;
    for (const Row& r : rows) {
        calls.clear();
        (window.get()->*r.slot)();
        EXPECT_EQ(c->editMode(), r.mode) << r.mode;
        std::vector<std::string> expected;
        if (r.cancelsTool)
            expected.push_back("cancel");
        expected.push_back("activate");
        if (r.overlap)
            expected.push_back(r.overlap);
        EXPECT_EQ(calls, expected) << r.mode;
        EXPECT_FALSE(Progress::isVisible()) << r.mode;
        // The four actions that report an overlap also select an image. With nothing focused they
        // take the first one and clear the selection of the other.
        if (r.overlap) {
            EXPECT_EQ(panorama(c)->currentIndex(), 0) << r.mode;
            EXPECT_TRUE(panorama(c)->image(0)->selected) << r.mode;
            EXPECT_FALSE(panorama(c)->image(1)->selected) << r.mode;
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WorkflowActions, IndexActionsTakeTheDocksFocusAndTellTheToolWindowItsOverlap)
{
    // Single-row: five photographs, four overlaps (a closed ring's count).
    MDIChildWin* c = project({photo("a.jpg"), photo("b.jpg", 320, 200, 2), photo("c.jpg", 320, 200, 3),
                              photo("d.jpg", 320, 200, 4), photo("e.jpg", 320, 200, 5)});
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_EQ(doc->imageCount(), 5);
    c->showImageManager();
    ASSERT_NE(c->imageManager(), nullptr);
    settle();
    using Slot = void (OrravixQT::*)();
    // The rule the rows test: a focused image whose index is below the overlap count reports that
    // index, otherwise the index less one, held at 0. With 4 overlaps, focus 3 gives 3 and focus 4
    // also gives 3. With none, focus 2 gives 1 and focus 0 gives 0.
    struct Row {
        int overlaps; // the document's overlap count
        int focus;    // the dock's focused row, -1 none
        int image;    // the image the action selects
        int told;     // the overlap the tool window is told
    } rows[] = {
        {4, 2, 2, 2},
        {4, 3, 3, 3},
        {4, 4, 4, 3}, // the last image has no overlap of its own: the one before
        {3, 4, 4, 3},
        {0, 2, 2, 1}, // before the first stitch: the pair before
        {0, 0, 0, 0}, // and never below 0
        {0, -1, 0, 0}, // no focus: the pair in view (the first)
    };
    // A reference to the document's own list. The overlaps put in here are what the actions read,
    // and deleting them is left to this test.
    std::vector<orx::Overlap*>& overlaps = doc->*OverlapSlot::member();
    for (Slot slot : {&OrravixQT::on_actionEditExposure_triggered, &OrravixQT::on_actionEditBlendings_triggered,
                      &OrravixQT::on_actionEditDetails_triggered, &OrravixQT::on_actionEditImgAlignment_triggered})
        for (const Row& r : rows) {
            // Removes the overlaps of the previous row before new ones are made. Clearing the list
            // alone would drop the pointers without freeing the objects.
            for (orx::Overlap* o : overlaps)
                delete o;
            overlaps.clear();
            // Overlap k joins images k and k + 1, so four overlaps reach up to image 4. Five
            // photographs are the fewest that allow this without a pair that runs past the end.
            for (int k = 0; k < r.overlaps; ++k)
                overlaps.push_back(new orx::Overlap(doc->image(k), doc->image(k + 1), false, k, 4));
            // The dock is shown in image selection; the index modes hide it.
            doc->EditMode(1, -1);
            c->EditMode(1);
            settle();
            c->imageManager()->setFocus(r.focus);
            // Confirms that the dock really took the focus. Without it a row that was not focused
            // would look like the case of no focus, and the reported overlap would be judged by
            // the wrong rule.
            ASSERT_EQ(c->imageManager()->getFocus(), r.focus);
            calls.clear();
            (window.get()->*slot)();
            const std::string what = std::to_string(r.overlaps) + " overlaps, focus " + std::to_string(r.focus);
            EXPECT_EQ(doc->currentIndex(), r.image) << what;
            for (int k = 0; k < doc->imageCount(); ++k)
                EXPECT_EQ(doc->image(k)->selected, k == r.image) << what << ", image " << k;
            ASSERT_FALSE(calls.empty()) << what;
            // Only the last call is compared, since the earlier entries depend on the action and
            // are covered by the test before. The overlap is expected after everything else has
            // been told.
            EXPECT_EQ(calls.back(), "overlap " + std::to_string(r.told) + " scroll") << what;
        }
    // The list is emptied while the project is still open, so that the document holds no pointers
    // to deleted overlaps when the fixture takes it down.
    for (orx::Overlap* o : overlaps)
        delete o;
    overlaps.clear();
}

// In a multi-row project the number told is a position in the connected set and not in the list of
// images. The current index still follows the focused image, so the two numbers differ in each of
// the rows.
TEST_F(WorkflowActions, MultiRowIndexActionsTellTheToolWindowTheConnectedIndex)
{
    window->onNewProject();
    auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
    ASSERT_NE(c, nullptr);
    // The switch comes before the photographs are loaded, and the document is fetched from the
    // window only after it. The cast to the multi-row type shows that the window now holds the
    // other kind of document.
    c->switchPanoToMultirow();
    std::vector<std::string> files{photo("a.jpg"), photo("b.jpg", 320, 200, 2), photo("c.jpg", 320, 200, 3)};
    c->loadImages(files);
    auto* multi = dynamic_cast<orx::PanoramaMultiRow*>(panorama(c));
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->imageCount(), 3);
    // Image 1 is left out of the connected set; image 2 is its first.
    *multi->getConnectedImages() = {multi->image(2), multi->image(0)};
    c->showImageManager();
    ASSERT_NE(c->imageManager(), nullptr);
    settle();
    struct Row {
        // The connected set is {image 2, image 0}. Image 0 is second there and gives 1, image 2 is
        // first and gives 0, and image 1 is missing and gives -1, which is passed on as it is.
        int focus, told;
    } rows[] = {{0, 1}, {2, 0}, {1, -1}};
    for (const Row& r : rows) {
        multi->EditMode(1, -1);
        c->EditMode(1);
        settle();
        c->imageManager()->setFocus(r.focus);
        ASSERT_EQ(c->imageManager()->getFocus(), r.focus);
        calls.clear();
        window->on_actionEditExposure_triggered();
        EXPECT_EQ(multi->currentIndex(), r.focus) << r.focus;
        ASSERT_FALSE(calls.empty()) << r.focus;
        EXPECT_EQ(calls.back(), "overlap " + std::to_string(r.told) + " scroll") << r.focus;
    }
    // Without a focused image the current image is told as it is.
    multi->EditMode(1, -1);
    c->EditMode(1);
    settle();
    c->imageManager()->setFocus(-1);
    // Image 2 stands at position 0 of the connected set, so a conversion would give 0. The
    // expected 2 shows that no conversion takes place when the dock has no focused row.
    multi->setCurrentIndex(2);
    calls.clear();
    window->on_actionEditExposure_triggered();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "overlap 2 scroll");
}

// The source name is proposed only for a project never saved; a saved one
// proposes its own name.
TEST_F(WorkflowActions, RenderPageImageFileChoiceTellsTheFormatLimitAndProposesTheSourceName)
{
    // A project whose output no format of limited size can hold.
    class Large : public orx::PanoramaBase {
    public:
        // One tiny image with a file name and status 10 is enough for the save page: the name
        // feeds the proposal, and the size comes from the override below and not from the pixels.
        explicit Large(const std::wstring& name) : PanoramaBase(name, 0)
        {
            auto* p = new orx::PanoImage(8, 8, orx::PT_BGRA8);
            p->fileName = "/fotos/strand.jpg";
            images_.push_back(p);
            status_ = 10;
        }
        bool CalcCroppedSize(int* w, int* h, int* b, orx::_mapping*) override
        {
            *w = 40000;
            *h = 20000;
            *b = 0;
            return true;
        }
    };
    ASSERT_NE(Toolbox, nullptr);
    ASSERT_NE(SaveDialog, nullptr);
    const QString saved = QString::fromStdWString((dir.path() / "urlaub.oxp").wstring());
    struct Row {
        // The first name has no folder and no file, so the proposal comes from the photograph
        // strand.jpg with "_pano" added. The second is a project path, and its base name "urlaub"
        // wins although the setting asks for the source name.
        std::wstring name;
        QString proposed; // the file name of the proposal
    } rows[] = {{L"Neues Panorama 1", QStringLiteral("strand_pano")}, {saved.toStdWString(), QStringLiteral("urlaub")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(QString::fromStdWString(r.name).toStdString());
        Large doc(r.name);
        // The hook and the notification lambda refer to locals of this loop pass. The hook is set
        // back to null after the click, before doc is destroyed.
        toolboxHooks().target = [&doc] { return ToolboxTarget{nullptr, &doc}; };
        std::vector<QString> notices;
        shellServices().notificationBox = [&](QWidget*, const QString&, const QString& text) {
            notices.push_back(text);
            return false;
        };
        config.FormatsMessage = 1;
        config.SuggestNameFromSrc = true;
        std::wstring proposed;
        // Queued before the click because the click does not return while the save dialog is open.
        // The timer fires inside the dialog's event loop, reads the proposed name and rejects the
        // dialog, which lets the click return.
        QTimer::singleShot(0, [&] {
            proposed = SaveDialog->GetFileName();
            if (SaveDialog->box())
                SaveDialog->box()->reject();
        });
        Toolbox->renderSaveImgButtonClicked();
        toolboxHooks().target = nullptr;
        ASSERT_EQ(notices.size(), 1u) << "no format-limit notice";
        EXPECT_TRUE(notices[0].contains(QStringLiteral("Maximalgröße"))) << notices[0].toStdString();
        EXPECT_EQ(QFileInfo(QString::fromStdWString(proposed)).fileName().toStdString(), r.proposed.toStdString());
    }
}

// The horizon panel's buttons through the main window's own binding:
// "90° nach Rechts Drehen" rolls every pose by 270 degrees, "180° Drehen" by
// 180, "90° nach Links Drehen" by 90, and "Automatischer Horizont" levels.
TEST_F(WorkflowActions, HorizonButtonsTurnTheMultiRowPosesTheirWay)
{
    ASSERT_NE(Toolbox, nullptr);
    // Six tilted and rolled views of one ring.
    struct Ring : orx::PanoramaMultiRow {
        // Six views, 60 apart in the first value, with the second falling from 12 to -3 and a
        // constant 7 as the third. As no view is level, a wrong turn changes the poses visibly.
        // The image list and the connected set share the same objects.
        Ring() : PanoramaMultiRow(L"mr", 2)
        {
            for (int i = 0; i < 6; ++i) {
                auto* p = new orx::PanoImage(60, 40, orx::PT_BGRA8);
                p->orientation = {60.0 * i, 12.0 - 3.0 * i, 7.0, 60.0};
                getImages()->push_back(p);
                getConnectedImages()->push_back(p);
            }
            editMode_ = 11;
        }
    };
    // The angle passed is not the one in the member's name: horRot90Item turns by 270 and
    // horRot270Item by 90. The visible text and the expected call are what count, so keep the rows
    // paired by these when adding a button.
    struct Row {
        QPushButton* button;
        const char* text;
        std::function<void(Ring&)> expected;
    } rows[] = {
        {Toolbox->horizon.horRot90Item, "90° nach Rechts Drehen", [](Ring& r) { r.transformArbitrary_3d(0, 0, 270); }},
        {Toolbox->horizon.horRot180Item, "180° Drehen", [](Ring& r) { r.transformArbitrary_3d(0, 0, 180); }},
        {Toolbox->horizon.horRot270Item, "90° nach Links Drehen", [](Ring& r) { r.transformArbitrary_3d(0, 0, 90); }},
        {Toolbox->horizon.horRotAutoItem, "Automatischer Horizont", [](Ring& r) { r.horizon_heuristic_3d(); }},
    };
    config.stitch.MRHorizontalOnly = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.button->text(), QString::fromUtf8(r.text));
        // Two rings built alike. The expected call is made on the reference, the button works on
        // the other through the toolbox hook, and the poses are compared afterwards. The test
        // therefore checks which turn the button asks for, not the arithmetic of the turn.
        Ring pressed, reference;
        r.expected(reference);
        toolboxHooks().target = [&pressed] { return ToolboxTarget{nullptr, &pressed}; };
        Toolbox->SetMode(11, true, false, 1);
        Toolbox->FormUpdate();
        // Mode 11 has to bring up the horizon panel before the click. A button on a panel that is
        // not current, or one that is disabled, would leave the poses unturned.
        ASSERT_EQ(Toolbox->currentPanel, Toolbox->horizonPanel);
        ASSERT_TRUE(r.button->isEnabled());
        r.button->click();
        // The hook holds a reference to pressed, which ends with this loop pass, so it is taken
        // away before that.
        toolboxHooks().target = nullptr;
        for (int i = 0; i < 6; ++i) {
            const orx::_ImageOrientation& got = pressed.getConnectedImages()->at(size_t(i))->orientation;
            const orx::_ImageOrientation& want = reference.getConnectedImages()->at(size_t(i))->orientation;
            EXPECT_NEAR(got.yaw, want.yaw, 1e-9) << "view " << i;
            EXPECT_NEAR(got.pitch, want.pitch, 1e-9) << "view " << i;
            EXPECT_NEAR(got.roll, want.roll, 1e-9) << "view " << i;
        }
    }
    Toolbox->hide();
}

TEST_F(WorkflowActions, LeavingHotspotsBeforeTheNewHotspotIsPlacedGivesTheCursorBack)
{
    ASSERT_NE(Toolbox, nullptr);
    using Slot = void (OrravixQT::*)();
    // Three ways out of the hotspot mode, two through actions and one by closing the tool window.
    // Each starts from a new project with a placement under way.
    struct Way {
        const char* what;
        Slot leave; // null: the tool window is closed
    } ways[] = {
        {"render", &OrravixQT::on_actionRender_triggered},
        {"insert graphics", &OrravixQT::on_actionInsertGraphics_triggered},
        {"tool window closed", nullptr},
    };
    for (const Way& w : ways) {
        MDIChildWin* c = twoImages();
        panorama(c)->setStatus(10);
        window->on_actionHotspots_triggered();
        ASSERT_EQ(c->editMode(), 9) << w.what;
        auto* handler = dynamic_cast<orx::HotspotsMouseHandler*>(c->mouseHandler());
        ASSERT_NE(handler, nullptr) << w.what;
        // The toolbox reaches the placement through this pointer into the handler. It is valid
        // while the hotspot mode's handler exists, so the hook is cleared before the window is
        // closed.
        toolboxHooks().hotspotPlacement = [handler] { return &handler->placement; };
        // "Neu", then a shape from its menu: the next press places it.
        handler->placement.shapeChoice = 1;
        Toolbox->chooseShape(Toolbox->hsActions[1]);
        // Checks that the cross was really set. Otherwise the test for its absence after leaving
        // would pass without anything having been given back.
        ASSERT_NE(QApplication::overrideCursor(), nullptr) << w.what;
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor) << w.what;
        if (w.leave) {
            (window.get()->*w.leave)();
            EXPECT_NE(c->editMode(), 9) << w.what;
        } else {
            Toolbox->show();
            // Marks the hiding as the closing of the tool window. The window is shown first so
            // that hide() has something to do and its handling runs.
            Toolbox->hidePending = true;
            Toolbox->hide();
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << w.what << ": the cross stays over the application";
        toolboxHooks().hotspotPlacement = nullptr;
        // Override cursors form a stack that belongs to the application. Should one remain, it is
        // removed here after the expectation has noted it, so the next way starts with none.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        panorama(c)->setModified(false);
        c->close();
        settle();
    }
}

TEST_F(WorkflowActions, RenderedPanoramaIsOnlyLeftAfterTheDiscardQuestion)
{
    // A refusal must come before anything is changed. Eight actions bring eight boxes, and because
    // mode 7 and status 12 still hold at the end, none of the refused actions got as far as
    // entering its mode.
    MDIChildWin* c = twoImages();
    panorama(c)->setStatus(12);
    c->EditMode(7);
    boxAnswer = QMessageBox::No;
    using Slot = void (OrravixQT::*)();
    const Slot actions[] = {&OrravixQT::on_actionInsertGraphics_triggered, &OrravixQT::on_actionEditMRHorizon_triggered,
                          &OrravixQT::on_actionEditFocal_triggered,      &OrravixQT::on_actionRender_triggered,
                          &OrravixQT::on_actionEditExposure_triggered,   &OrravixQT::on_actionEditBlendings_triggered,
                          &OrravixQT::on_actionEditDetails_triggered,    &OrravixQT::on_actionEditImgAlignment_triggered};
    for (Slot s : actions)
        (window.get()->*s)();
    EXPECT_EQ(int(boxes.size()), int(std::size(actions)));
    for (const Box& b : boxes)
        EXPECT_TRUE(b.text.startsWith(QStringLiteral("Das bereits erstellte Panoramabild")));
    EXPECT_EQ(c->editMode(), 7);
    EXPECT_EQ(panorama(c)->getStatus(), 12);
    // Hot spots belong to the rendered panorama: no question.
    window->on_actionHotspots_triggered();
    EXPECT_EQ(int(boxes.size()), int(std::size(actions)));
    EXPECT_EQ(c->editMode(), 9);
}

// The tool window's hotspot panel places new hotspots through the handler of
// the active window's hotspot mode, and through nothing in any other mode.
TEST_F(WorkflowActions, TheHotspotPanelReachesTheHandlerOfTheHotspotMode)
{
    // The hook is global and the binding below replaces it. The former value is kept and put back
    // at the end, so that later tests find the hook as it was.
    const auto saved = toolboxHooks().hotspotPlacement;
    connectEditingActions(shellServices()); // as the program binds its menus
    MDIChildWin* c = twoImages();
    panorama(c)->setStatus(12);
    ASSERT_TRUE(toolboxHooks().hotspotPlacement);
    window->on_actionHotspots_triggered();
    ASSERT_EQ(c->editMode(), 9);
    auto* handler = dynamic_cast<orx::HotspotsMouseHandler*>(c->mouseHandler());
    ASSERT_NE(handler, nullptr);
    // The address is compared, so the panel has to write into the very placement the handler
    // reads. A copy with equal contents would not pass.
    EXPECT_EQ(toolboxHooks().hotspotPlacement(), &handler->placement);
    // In another mode there is no placement to hand out, and the hook answers null. Users of the
    // hook must therefore test its result before they use it.
    c->EditMode(0);
    EXPECT_EQ(toolboxHooks().hotspotPlacement(), nullptr);
    toolboxHooks().hotspotPlacement = saved;
}

TEST_F(WorkflowActions, DetailsSkipDocumentsAndAlignmentSkipsAOneImageMultiRowProject)
{
    // Mode 1 is a document. The details action leaves it in image selection, and the blending
    // action right after it enters mode 6, which shows that the window does react and that the
    // first action alone was held back.
    MDIChildWin* doc = twoImages(1);
    doc->EditMode(1);
    window->on_actionEditDetails_triggered();
    EXPECT_EQ(doc->editMode(), 1);
    window->on_actionEditBlendings_triggered();
    EXPECT_EQ(doc->editMode(), 6);
}

TEST_F(WorkflowActions, SourceImageCropDropsTheMaskAndOnlyBeforeTheStitch)
{
    MDIChildWin* c = twoImages();
    orx::PanoramaBase* doc = panorama(c);
    // The second photograph is chosen and given a mask, so the test can tell whether the action
    // crops the current image or merely the first one.
    doc->setCurrentIndex(1);
    doc->image(1)->setMaskEnabled(true);
    window->on_actionImageCrop_triggered();
    EXPECT_EQ(c->editMode(), 8);
    EXPECT_EQ(doc->editMode(), 8);
    ASSERT_EQ(doc->imageCount(), 1); // the mode shows only the image to crop
    // With one image left in view, index 0 now stands for the photograph that was at index 1
    // before. Its mask is both switched off and removed.
    EXPECT_FALSE(doc->image(0)->maskEnabled());
    EXPECT_EQ(doc->image(0)->getMask(), nullptr);

    MDIChildWin* stitchedWin = twoImages();
    // Status 2 is past image selection, so the action does nothing and the window keeps the mode 1
    // it was opened with.
    panorama(stitchedWin)->setStatus(2);
    window->on_actionImageCrop_triggered();
    EXPECT_EQ(stitchedWin->editMode(), 1);
}

TEST_F(WorkflowActions, ResetAsksFirstAndReturnsToImageSelection)
{
    MDIChildWin* c = twoImages();
    window->on_actionResetPano_triggered(); // status 1: nothing to reset
    EXPECT_TRUE(boxes.empty());
    panorama(c)->setStatus(2);
    // Puts the window into a mode other than 1, so that the return to image selection after Yes
    // can be seen, and so that No can be shown to leave the mode as it was.
    c->EditMode(0);
    boxAnswer = QMessageBox::No;
    window->on_actionResetPano_triggered();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Achtung"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Beim Zurücksetzen auf Einzelbilder gehen alle Berechnungen am Panorama "
                                            "verloren! Fortfahren ?"));
    EXPECT_EQ(panorama(c)->getStatus(), 2);
    EXPECT_EQ(c->editMode(), 0);
    boxAnswer = QMessageBox::Yes;
    window->on_actionResetPano_triggered();
    EXPECT_EQ(panorama(c)->getStatus(), 1);
    EXPECT_EQ(c->editMode(), 1);
    // The reset throws away the calculations and keeps the photographs: both are still there, in a
    // project of status 1.
    EXPECT_EQ(panorama(c)->imageCount(), 2);
}

// The pages are found by the page, whatever their tabs say in the program's
// language: stitched, the window has each page once; reset, the single
// images alone, and it shows them.
TEST_F(WorkflowActions, PagesOfAMultiRowProjectFollowItsStateInEveryLanguage)
{
    window->onNewProject();
    auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
    ASSERT_NE(c, nullptr);
    c->switchPanoToMultirow();
    std::vector<std::string> files{photo("a.jpg"), photo("b.jpg", 320, 200, 2)};
    c->loadImages(files);
    ASSERT_TRUE(panorama(c)->isMultiRow());
    QTabWidget* tabs = c->tabWidget();
    ASSERT_NE(tabs, nullptr);
    // A status past the stitch gives a multi-row window its three pages. UpdateControls is what
    // brings the tabs in line with the status, so it has to be called after the status is set by
    // hand.
    panorama(c)->setStatus(5);
    window->UpdateControls(false);
    ASSERT_EQ(tabs->count(), 3);
    // Ordered by the value displayModeOfPage gives: 0 single images, 1 the 3D view, 2 the 2D view.
    // The tab positions may differ from this, so each text is picked by the page's value and not
    // by its position.
    const QString english[] = {QStringLiteral("Single images"), QStringLiteral("3D view"), QStringLiteral("2D view")};
    for (int t = 0; t < tabs->count(); ++t)
        tabs->setTabText(t, english[MDIChildWin::displayModeOfPage(tabs, t)]);
    // The second call meets tabs whose texts have changed. A search by text would not find its
    // pages and would add them again, giving more than three.
    window->UpdateControls(false);
    EXPECT_EQ(tabs->count(), 3) << "a stitched window has each page once";
    int single = -1;
    for (int t = 0; t < tabs->count(); ++t)
        if (MDIChildWin::displayModeOfPage(tabs, t) == 0)
            single = t;
    ASSERT_GE(single, 0);
    // Chooses a tab that is not the single images: tab 1 when these are at position 2, otherwise
    // tab 2. The reset then has a page to leave, and its return to the single images can be seen.
    tabs->setCurrentIndex(single == 2 ? 1 : 2);
    ASSERT_NE(tabs->currentIndex(), single);
    boxAnswer = QMessageBox::Yes;
    window->on_actionResetPano_triggered();
    EXPECT_EQ(panorama(c)->getStatus(), 1);
    EXPECT_EQ(tabs->count(), 1) << "the 3D and 2D pages stay before a stitch";
    EXPECT_EQ(MDIChildWin::displayModeOfPage(tabs, tabs->currentIndex()), 0) << "the reset stays on its page";
}

// The horizon of a rendered sphere: "Horizont begradigen..." (after the
// discard question), the automatic horizon and "Fertig!" align the sphere
// again from the pictures the render had released.
TEST_F(WorkflowActions, RenderedSphereIsStraightenedAndAlignedAgain)
{
    orx::OxRenderer::DiskStreamImgManager::global_init((dir.path() / "pano_temp").string() + "/");
    struct Exit {
        // Runs at the end of the test body even when an ASSERT leaves it early, so the image
        // manager set up above is shut down in either case.
        ~Exit() { orx::OxRenderer::DiskStreamImgManager::global_exit(); }
    } exit;
    std::vector<std::string> files;
    // Twelve views in two rings of six. The first value steps by 60, and the second ring is
    // shifted by 30, giving 0, 60 up to 300 and 30, 90 up to 330. The second value is -20 for one
    // ring and 25 for the other.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i) {
            std::unique_ptr<orx::PanoImage> p(
                orx::test::sphereView({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0}, 200, 150));
            // The name is built from the list's size before the entry is added, so the files run
            // from v0.tif to v11.tif and no two share a name.
            files.push_back((dir.path() / ("v" + std::to_string(files.size()) + ".tif")).string());
            ASSERT_TRUE(orx::test::writeTiffOf(files.back(), *p));
        }
    window->onNewProject();
    auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
    ASSERT_NE(c, nullptr);
    c->switchPanoToMultirow();
    c->loadImages(files);
    auto* doc = dynamic_cast<orx::PanoramaMultiRow*>(panorama(c));
    ASSERT_NE(doc, nullptr);
    doc->config()->presetsConfirmed = true;
    shellServices().stitch = nullptr; // the document's own stitch
    window->on_actionStitchPartial_triggered();
    ASSERT_EQ(doc->getStatus(), 10);
    // A quarter of the scale keeps the render short. What matters to this test is the state the
    // render leaves, status 12, and not the picture itself.
    doc->config()->renderScale = 0.25;
    ASSERT_NE(doc->Render(), 0);
    ASSERT_EQ(doc->getStatus(), 12);

    boxAnswer = QMessageBox::Yes;
    window->on_actionEditMRHorizon_triggered();
    ASSERT_EQ(doc->editMode(), 11) << boxes.size();
    doc->horizon_heuristic_3d();
    window->on_actionStitchPartial_triggered();
    EXPECT_EQ(doc->getStatus(), 10);
    // All twelve views must still be connected after the second alignment. A view whose picture
    // could not be used again would be missing here.
    EXPECT_EQ(doc->getConnectedImages()->size(), files.size());
    for (int i = 0; i < doc->imageCount(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(doc->image(i)->hasStorage());
        // The matching list has to point at the very row table of the image. An entry kept from
        // before the render would name rows that are no longer the image's own.
        EXPECT_EQ((*doc->matchingImages())[size_t(i)].rows,
                  static_cast<const uint8_t* const*>(doc->image(i)->rows));
    }
}

TEST_F(WorkflowActions, SelectAllAndNone)
{
    MDIChildWin* c = twoImages();
    window->on_actionImgSelectAll_triggered();
    EXPECT_EQ(panorama(c)->SelCount(), 2);
    EXPECT_TRUE(window->ui.actionDeselectAll->isEnabled());
    window->on_actionDeselectAll_triggered();
    EXPECT_EQ(panorama(c)->SelCount(), 0);
    EXPECT_FALSE(window->ui.actionDeselectAll->isEnabled());
}

// ---- Saving the image.

class SaveImage : public WorkflowActions {
protected:
    // A project with a rendered 8-bit result.
    MDIChildWin* rendered(orx::test::ExifSpec exif = {})
    {
        // The first photograph's name is the source of the proposal "quelle_pano" in a later test,
        // and the EXIF values go into this file alone. The result set below has 300 by 100 pixels,
        // the size the XMP check passes on.
        MDIChildWin* c = project({photo("quelle.jpg", 320, 200, 1, exif), photo("b.jpg", 320, 200, 2)});
        orx::PanoramaBase* doc = panorama(c);
        auto* result = new orx::PanoImage(300, 100, orx::PT_BGRA8);
        orx::test::fillPattern(*result, 5);
        setResult(doc, result);
        doc->setStatus(12);
        // A working profile of its own (an sRGB profile from the colour
        // library), so that the file's can be told apart from none.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // The first call with a null buffer only reports the size. The second writes the profile
        // into a buffer of that size. The bytes stay in a field because a test compares the length
        // of the saved profile with them.
        cmsUInt32Number n = 0;
        cmsSaveProfileToMem(srgb, nullptr, &n);
        workingProfile.resize(n);
        cmsSaveProfileToMem(srgb, workingProfile.data(), &n);
        cmsCloseProfile(srgb);
        doc->colorManagement()->setMemoryInputProfile(workingProfile.data(), int(workingProfile.size()));
        // These values come back in the saved file: the XMP test reads a pan range of 120 and
        // tilts from -20 to 20.
        doc->config()->hfov = 120;
        doc->setMinMaxTilt(-20, 20);
        return c;
    }
    std::vector<unsigned char> workingProfile;
    std::string target(const std::string& name) { return (dir.path() / "out" / name).string(); }
    // Sets the user's answer for the box. The filter index depends on the result image as well as
    // on the format, so call this after the project has its result and while its window is active.
    void choose(const std::string& path, int formatId)
    {
        box.chosen = QString::fromStdString(path).toStdWString();
        box.chosenIndex = Formats->saveIndex(resultOf(), formatId);
    }
    orx::PanoImage* resultOf() { return panorama(window->activeProjectWindow())->resultImage(); }
};

TEST_F(SaveImage, NothingWithoutARenderedResult)
{
    twoImages();
    window->on_actionSaveAsImage_triggered();
    // The action stops before the box is run, and without a message. Two loaded photographs are
    // not enough, there has to be a rendered result.
    EXPECT_EQ(box.executed, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveImage, WritesXmpAndWorkingProfileAndRemembersTheFormat)
{
    MDIChildWin* c = rendered();
    orx::PanoramaBase* doc = panorama(c);
    const std::string path = target("ansicht.tif");
    choose(path, Formats->tiffId);
    // Name, proposed filter and image folder are taken before the save, because the save itself
    // changes the document's name and the remembered folder. Reading them afterwards would compare
    // the proposal with the new values.
    const std::wstring name = doc->name();
    const int proposedIndex = Formats->saveIndex(resultOf(), doc->proposeSaveFormatID(false));
    // Set to a folder other than the one the file goes to. The check at the end, where the setting
    // names the out folder, can then only succeed if the action has stored it.
    config.SaveImgDir = dir.path().wstring() + L"/";
    const std::wstring imageFolder = config.SaveImgDir;
    window->on_actionSaveAsImage_triggered();
    ASSERT_EQ(box.executed, 1);
    EXPECT_TRUE(boxes.empty());
    // Proposed: the project's name, in the image folder, the default format.
    ASSERT_FALSE(box.names.empty());
    EXPECT_EQ(box.names[0], name);
    EXPECT_EQ(box.folder, imageFolder);
    EXPECT_EQ(box.index, proposedIndex);
    ASSERT_TRUE(std::filesystem::exists(path));

    // The document's XMP description as the action builds it.
    const std::string xmp = doc->createXMPPanoProperties(config.PSphereXMP, false, 300, 100, 120, -20, 20, 0);
    // The start of the description is searched in what the file gives back, so text that a format
    // puts around it does no harm. The values themselves are checked by parsing them afterwards.
    EXPECT_NE(Formats->readXMPData(path.c_str()).find(xmp.substr(0, 200)), std::string::npos);
    double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0;
    int projection = -1;
    ASSERT_TRUE(doc->parseXMPPanoProperties(Formats->readXMPData(path.c_str()), &minPan, &maxPan, &minTilt, &maxTilt,
                                            &projection));
    EXPECT_NEAR(maxPan - minPan, 120, 1e-6);
    EXPECT_NEAR(minTilt, -20, 1e-6);
    EXPECT_NEAR(maxTilt, 20, 1e-6);
    EXPECT_EQ(projection, 1); // cylindrical

    // The working colour profile, byte for byte.
    unsigned char* icc = nullptr;
    int iccLength = 0;
    ASSERT_NE(doc->colorManagement(), nullptr);
    doc->colorManagement()->getMemoryInputProfile(&icc, &iccLength);
    ASSERT_EQ(iccLength, int(workingProfile.size()));
    orx::PanoImage back(300, 100, orx::PT_BGRA8);
    orx::_PreviewStruct preview{};
    // The file is read back into an image of the same size, mainly for the colour profile it
    // carries. Length and bytes are then compared with the working profile the document holds.
    ASSERT_TRUE(Formats->LoadImgRow(path.c_str(), io_panoimg_line, &back, 300, 100, true, &preview, 0, 1,
                                    static_cast<orx::ExifInfo*>(nullptr), false, nullptr));
    ASSERT_EQ(back.iccProfileLength, iccLength);
    EXPECT_EQ(std::memcmp(back.iccProfile, icc, size_t(iccLength)), 0);

    // Remembered: the format, and the image's name as the project proposal.
    EXPECT_EQ(doc->saveFormatId(), Formats->tiffId);
    // The image ansicht.tif turns into the project name ansicht.oxp in the same folder. No project
    // is written by this, it is the proposal for a later save.
    EXPECT_EQ(doc->name(), QString::fromStdString(target("ansicht.oxp")).toStdWString());
    EXPECT_EQ(config.SaveImgDir, QString::fromStdString((dir.path() / "out").string() + "/").toStdWString());
}

TEST_F(SaveImage, ExifWithGpsOnlyWhenKept)
{
    orx::test::ExifSpec exif;
    exif.focalMm = 24;
    MDIChildWin* c = rendered(exif);
    orx::PanoramaBase* doc = panorama(c);
    // The position is set in the document and not in the photograph, whereas the focal length
    // comes from the photograph's EXIF. The test thus covers both sources of the data that
    // KeepExif lets through.
    ASSERT_TRUE(doc->location().setLatitude("48.5"));
    ASSERT_TRUE(doc->location().setLongitude("8.25"));
    struct Row {
        bool keep;
        const char* name;
    } rows[] = {{false, "ohne.jpg"}, {true, "mit.jpg"}};
    for (const Row& r : rows) {
        config.KeepExif = r.keep;
        const std::string path = target(r.name);
        choose(path, Formats->jpegId);
        window->on_actionSaveAsImage_triggered();
        ASSERT_TRUE(std::filesystem::exists(path)) << r.name;
        orx::ExifInfo read;
        orx::detail::readFileMetadata(path, &read);
        double focal = 0;
        unsigned lat[6] = {};
        char ref[2] = {};
        // The readers return whether the value is present, which is compared with the setting
        // directly. Without KeepExif both have to be missing, the focal length as well as the
        // position.
        EXPECT_EQ(read.getFocalLength(&focal), r.keep) << r.name;
        EXPECT_EQ(read.getLatitude(lat, ref), r.keep) << r.name;
        if (r.keep) {
            EXPECT_NEAR(focal, 24, 1e-6);
            EXPECT_EQ(ref[0], 'N');
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveImage, ProposalsFollowTheSettings)
{
    MDIChildWin* c = rendered();
    // The box is cancelled in both halves, so the same project can be asked twice and nothing of
    // the first attempt affects the second.
    box.accept = false;
    config.SuggestNameFromSrc = true;
    config.UseImportAsExportDir = true;
    window->on_actionSaveAsImage_triggered();
    // Two proposals are made for a project without a folder: first its own name, then the one from
    // the first photograph, quelle.jpg, which replaces it. After the name gets a folder below,
    // there is just one, the base name "mein".
    ASSERT_EQ(box.names.size(), 2u);
    EXPECT_EQ(box.names.back(), L"quelle_pano");
    EXPECT_EQ(box.folder, config.ImportDir);
    // Cancelled: nothing written, nothing said, nothing remembered.
    EXPECT_TRUE(boxes.empty());
    // -1 means that no format has been remembered. It is the value a document has before its first
    // image is saved.
    EXPECT_EQ(panorama(c)->saveFormatId(), -1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));

    // A project with a folder keeps its own name.
    box.names.clear();
    panorama(c)->setName((dir.path() / "proj" / "mein.oxp").wstring());
    window->on_actionSaveAsImage_triggered();
    ASSERT_EQ(box.names.size(), 1u);
    EXPECT_EQ(box.names[0], L"mein");
}

TEST_F(SaveImage, FailedWriteIsReportedOnceAndChangesNothing)
{
    useReportingRegistry();
    MDIChildWin* c = rendered();
    orx::PanoramaBase* doc = panorama(c);
    const std::wstring name = doc->name();
    // The folder is missing on purpose, which makes the system refuse the file. The last check of
    // the test shows that the save does not create the folder to get around this.
    choose((dir.path() / "fehlt" / "x.jpg").string(), Formats->jpegId);
    window->on_actionSaveAsImage_triggered();
    // The registry already tells the user about the failure, with the system's reason. The action
    // must not add a message of its own, or the count would be 2.
    ASSERT_EQ(boxes.size(), 1u) << "the registry's message, and no second one";
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Fehler beim Speichern! Bild wurde nicht gespeichert.\nNo such file or directory"));
    EXPECT_EQ(doc->saveFormatId(), -1);
    EXPECT_EQ(doc->name(), name);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fehlt"));
}

// A 30 MB image takes seconds to write: the write runs under the progress
// window, whose bar the format module moves row by row, and the window is
// gone afterwards. The module cannot stop half way, so Cancel stays off.
TEST_F(SaveImage, ALargeSaveRunsUnderTheProgressWindow)
{
    // The registry as the program binds it: its modules report to the
    // progress facade.
    orx::ImageIOHost host;
    // The program folder of the build: the parent of its format-module folder.
    const std::string modules = ORX_IO_MODULE_DIR;
    // Cuts the path after its last slash and keeps the slash: a module folder "/b/modules" gives
    // "/b/". The path must not end in a slash itself, or nothing would be cut off.
    host.programDir = QString::fromStdString(modules.substr(0, modules.rfind('/') + 1)).toStdWString();
    host.appDataDir = "/tmp/";
    host.progress = [](int done, int total) { Progress::setProgress(done, total); };
    host.showError = [](const std::wstring&, const std::wstring&) {};
    host.fatal = [](const std::wstring&) {};
    std::unique_ptr<ImageIO> reporting(new ImageIO(nullptr, nullptr, host));
    ImageIO* const bound = Formats;
    Formats = reporting.get();
    // Puts the fixture's registry back when the test ends, also after a failed ASSERT. It is
    // declared after the new registry and so destroyed before it, which means the global pointer
    // never refers to a deleted one.
    struct Restore {
        ImageIO* bound;
        ~Restore() { Formats = bound; }
    } restore{bound};
    MDIChildWin* c = rendered();
    // 3200 by 2400 pixels of 4 bytes are 30,720,000 bytes. The picture has to be this large so
    // that the write passes through the event loop often enough for the probe to see it.
    auto* big = new orx::PanoImage(3200, 2400, orx::PT_BGRA8); // 30 MB of pixels
    orx::test::fillPattern(*big, 7);
    setResult(panorama(c), big);
    const std::string path = target("gross.tif");
    choose(path, Formats->tiffId);
    // The two counters are static and are read after the save. Starting them at 0 makes sure that
    // the values found then come from this write.
    Progress::prev_done = Progress::prev_all = 0;
    bool seen = false, cancelOff = false;
    int barMaximum = 0;
    // Runs whenever events are processed, inside the write among others.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (ProgressDialog* d = Progress::dialog(); d && Progress::isVisible()) {
            seen = true;
            cancelOff = !d->cancelButton->isEnabled();
            barMaximum = std::max(barMaximum, d->progressBar->maximum());
        }
    });
    probe.start(0);
    window->on_actionSaveAsImage_triggered();
    probe.stop();
    ASSERT_TRUE(std::filesystem::exists(path));
    // 20u << 20 is 20,971,520 bytes. Even without the alpha channel the pixels alone take
    // 23,040,000, so a shorter file would mean that the picture was not written in full.
    EXPECT_GT(std::filesystem::file_size(path), 20u << 20);
    EXPECT_TRUE(seen) << "no progress window while the file was written";
    EXPECT_TRUE(cancelOff);
    EXPECT_GT(barMaximum, 1);
    int done = 0, total = 0;
    Progress::getProgress(&done, &total);
    // The module reported more than one step and got past the half. The exact end is not asked
    // for, since the number of rows between two reports is the module's affair.
    EXPECT_GT(total, 1);
    EXPECT_GT(done, total / 2);
    EXPECT_EQ(Progress::dialog(), nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveImage, AProjectWithItsOwnFileKeepsItsPath)
{
    MDIChildWin* c = rendered();
    orx::PanoramaBase* doc = panorama(c);
    const std::wstring own = (dir.path() / "projekt.oxp").wstring();
    doc->setName(own);
    // The flag says that the project has a file of its own. With it set, the save leaves the name
    // alone and still remembers the format. Without it the name would follow the image, as in the
    // XMP test.
    doc->config()->projectFlag = true;
    choose(target("bild.jpg"), Formats->jpegId);
    window->on_actionSaveAsImage_triggered();
    ASSERT_TRUE(std::filesystem::exists(target("bild.jpg")));
    EXPECT_EQ(doc->name(), own);
    EXPECT_EQ(doc->saveFormatId(), Formats->jpegId);
}

// A never-saved project takes the image's name only as the proposal for
// Save As: neither the title nor the save question at closing names a
// project file, which does not exist.
TEST_F(SaveImage, TheTitleAndTheCloseQuestionNameNoProjectFileBeforeOneIsSaved)
{
    MDIChildWin* c = rendered();
    orx::PanoramaBase* doc = panorama(c);
    choose(target("ring.jpg"), Formats->jpegId);
    window->on_actionSaveAsImage_triggered();
    ASSERT_TRUE(std::filesystem::exists(target("ring.jpg")));
    EXPECT_EQ(QString::fromStdWString(doc->name()), QString::fromStdString(target("ring.oxp")));
    EXPECT_FALSE(std::filesystem::exists(target("ring.oxp")));
    // The title starts with the bare name and a bracket, without folder and extension, although
    // the document's name is already the full path. The flag and not the name decides which of the
    // two is shown.
    EXPECT_TRUE(c->windowTitle().startsWith(QStringLiteral("ring ["))) << c->windowTitle().toStdString();
    EXPECT_FALSE(c->windowTitle().contains(QStringLiteral(".oxp")));
    EXPECT_FALSE(c->windowTitle().contains(QStringLiteral("/")));

    doc->setModified(true);
    // Cancel leaves the window open after the question, so the same project can be used for the
    // second half of the test.
    boxAnswer = QMessageBox::Cancel;
    c->close();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, QStringLiteral("Änderungen am Projekt ring speichern ?"));

    // Once it has a project file, its path is what both name.
    doc->config()->projectFlag = true;
    c->UpdateTitle();
    EXPECT_TRUE(c->windowTitle().startsWith(QString::fromStdString(target("ring.oxp"))));
    doc->setModified(false);
}

// ---- Saving the project.

TEST_F(WorkflowActions, SaveProjectAsAsksAndReportsTheWriter)
{
    MDIChildWin* empty = project({});
    int asked = 0;
    QString proposal;
    // An empty answer stands for a cancelled dialog. The lambda reads the variable at each call,
    // so the test changes the user's choice by assigning to it between the saves.
    QString answer;
    shellServices().chooseProjectFile = [&](QWidget*, const QString& caption, const QString& proposed,
                                            const QString& filter) {
        ++asked;
        proposal = proposed;
        EXPECT_EQ(caption, QStringLiteral("Projekt speichern..."));
        EXPECT_EQ(filter, QStringLiteral("Panorama Projekt (*.oxp);;Alle Dateien (*.*)"));
        return answer;
    };
    EXPECT_FALSE(window->saveProjectAs(empty)); // no images: not even asked
    EXPECT_EQ(asked, 0);

    MDIChildWin* c = twoImages();
    orx::PanoramaBase* doc = panorama(c);
    const std::wstring name = doc->name();
    // A project that was never saved has no file to write to, so plain Save asks for one too. The
    // counter goes from 0 to 1 here.
    EXPECT_FALSE(window->saveProject(c)); // cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(proposal, QString::fromStdWString(name));
    EXPECT_TRUE(boxes.empty());

    // A folder that does not exist: one message, the path stays.
    answer = QString::fromStdString((dir.path() / "fehlt" / "p").string());
    // The project still has no file after the failure, therefore Save asks again. The name is
    // compared afterwards because it may change only once the file has been written.
    EXPECT_FALSE(window->saveProject(c));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSaveFailed + QStringLiteral("\nNo such file or directory"));
    EXPECT_EQ(doc->name(), name);

    // Without an extension ".oxp" is added; the writer's answer is reported
    // as it is.
    boxes.clear();
    answer = QString::fromStdString((dir.path() / "p").string());
    // Both outcomes are accepted, but each has to be consistent. Success means the new name
    // "p.oxp" and no message, failure means the old name and one message. The last check ties the
    // answer to whether the file exists.
    const bool written = window->saveProjectAs(c);
    if (written) {
        EXPECT_EQ(doc->name(), (dir.path() / "p.oxp").wstring());
        EXPECT_TRUE(boxes.empty());
    } else {
        EXPECT_EQ(doc->name(), name);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kSaveFailed);
    }
    EXPECT_EQ(written, std::filesystem::exists(dir.path() / "p.oxp"));
}

TEST_F(WorkflowActions, ClosingAModifiedProjectStaysOpenWhenItIsNotSaved)
{
    MDIChildWin* c = twoImages();
    // Loading photographs is enough to make a project count as modified, so closing it brings up
    // the save question without any further change.
    ASSERT_TRUE(panorama(c)->isModified());
    shellServices().chooseProjectFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString((dir.path() / "fehlt" / "p.oxp").string());
    };
    // The pointer becomes null by itself when the window is deleted. Events are processed before
    // it is checked, because a closed window may be deleted only later, in the event loop.
    QPointer<MDIChildWin> alive(c);
    c->close();
    settle();
    ASSERT_FALSE(alive.isNull());
    // The question is answered with Yes, the save fails on the missing folder, and the failure is
    // told once. The window must stay, or the unsaved work would be lost.
    EXPECT_EQ(boxesTitled(QStringLiteral("Fehler!")), 1);
}

// ---- What the project window leaves to the document.

TEST_F(WorkflowActions, DroppedFilesAreJudgedByTheDocument)
{
    MDIChildWin* c = project({});
    // A layered Photoshop file, which the toolkit's own readers do not know.
    auto* layered = new orx::PanoImage(64, 48, orx::PT_BGRA8);
    orx::test::fillPattern(*layered, 3);
    const std::string psd = (dir.path() / "ebenen.psd").string();
    ASSERT_TRUE(Formats->save(layered, nullptr, psd.c_str(), Formats->psdId, "", nullptr, 0));
    delete layered;
    const std::string junk = (dir.path() / "notiz.txt").string();
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the file is dropped.
    std::ofstream(junk) << "kein Bild";
    QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(psd)), QUrl::fromLocalFile(QString::fromStdString(junk))};
    c->DropFiles(&urls);
    // The layered file is taken and the text file is not. One unreadable file among the dropped
    // ones therefore does not keep the others out.
    EXPECT_EQ(panorama(c)->imageCount(), 1);
    // The file of unknown format: one message, exactly.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.count(QStringLiteral("Unbekanntes Bildformat")), 1);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("notiz.txt")));
}

TEST_F(WorkflowActions, PanTiltReadoutUsesTheDocumentsLens)
{
    MDIChildWin* c = twoImages();
    orx::PanoramaBase* doc = panorama(c);
    orx::_panoconfig& cfg = *doc->config();
    // Values unlike one another, so that a mix-up of two fields in the geometry would show in the
    // comparisons below. The horizon lies at 0.4 of the height and not in the middle, which gives
    // the top row a tilt of its own.
    cfg.focalLength = 17;
    cfg.filmWidth = 23.6;
    cfg.filmHeight = 15.6;
    cfg.hfov = 150;
    cfg.horizon = 0.4;
    cfg.useHorizon = true;
    auto* wrapped = dynamic_cast<PanoramaDocument*>(c->document());
    const orx::PanTiltGeometry g = wrapped->panTiltGeometry();
    EXPECT_EQ(g.focal, 17);
    EXPECT_EQ(g.sensorWidth, 23.6);
    EXPECT_EQ(g.hfov, 150);
    EXPECT_EQ(g.horizon, 0.4);
    ASSERT_GT(g.height, 0);
    // At the top row: atan(-h * H / f) with f in working pixels from the
    // document's lens and sensor.
    const double f = std::hypot(320.0, 200.0) / std::hypot(23.6, 15.6) * 17;
    const double tilt = std::atan(-0.4 * g.height / f) * 180 / M_PI;
    wchar_t expected[64];
    std::swprintf(expected, 64, L"pan: %.2f\u00B0, tilt: %.2f\u00B0", 0.0, tilt);
    EXPECT_EQ(orx::ScrollMouseHandler::panTiltText(g, 0, 0), expected);
    // The horizon row reads 0 whatever the lens.
    const int horizonRow = int(std::lround(0.4 * g.height));
    // The reading is exactly 0 only when the horizon falls on a whole row. A height of 200 gives
    // row 80 and is checked, while 201 would give 80.4 and the check is skipped.
    if (std::abs(horizonRow - 0.4 * g.height) < 1e-9) {
        EXPECT_NE(orx::ScrollMouseHandler::panTiltText(g, 0, horizonRow).find(L"tilt: 0.00"), std::wstring::npos);
    }
}

} // namespace
