// The main window's control state over real project windows and documents:
// what UpdateControls and the menus enable, show and label for each state of
// the active project, switching everything off and on around a job, zooming
// from the toolbar, the window list and switching between windows.
#include "app/dialogs/progress.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/core/document/doc_fixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QSignalMapper>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>

namespace {

// Drives the real main window with real projects, then compares the state of its actions. The
// state comes from two places: UpdateControls sets the toolbars, and the menus apply their rules
// when they are about to show, so most tests trigger both before they look.
class ControlState : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        std::filesystem::create_directories(dir.path() / "pano_temp");
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        boxAnswer = QMessageBox::Yes;
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->startingUp = false;
    }
    void TearDown() override
    {
        // The progress window is closed before the base class takes the main window down, since a
        // test may end with it still open.
        Progress::Close();
        MainWindowFixture::TearDown();
    }

    // A new project window of `kind` (0 single-row, 2 multi-row) with
    // `images` generated photographs loaded.
    MDIChildWin* project(int images, int kind = 0)
    {
        // The count before the call is the proof that one window was added. If it was not, null is
        // returned instead of some older window that happens to be last.
        const int before = int(windows().size());
        window->createMDIChild(L"Projekt", kind);
        settle();
        if (int(windows().size()) != before + 1)
            return nullptr;
        auto* c = qobject_cast<MDIChildWin*>(windows().back());
        std::vector<std::string> files;
        for (int i = 0; i < images; ++i) {
            // The counter runs through the whole test, so a second project does not overwrite the
            // photographs of the first. It is raised here, before it serves as the seed: p0.jpg
            // gets seed 1.
            const std::string path = (dir.path() / ("p" + std::to_string(photos++) + ".jpg")).string();
            EXPECT_TRUE(orx::test::writeJpeg(path, 240, 160, {}, unsigned(photos)));
            files.push_back(path);
        }
        // An empty project skips both the loading and the change of edit mode, and stays as
        // createMDIChild left it.
        if (!files.empty()) {
            c->loadImages(files);
            // As the import does: image selection after loading.
            c->document()->setEditMode(1);
            c->EditMode(1);
        }
        return c;
    }
    // Needs a window that is not null; tests that might get none check the result of project
    // first.
    static orx::PanoramaBase* doc(MDIChildWin* c) { return c->document()->panorama(); }
    // Clears the old selection first, so the indices given are the whole selection afterwards. An
    // empty list deselects everything.
    static void select(MDIChildWin* c, std::initializer_list<int> indices)
    {
        for (orx::PanoImage* p : *doc(c)->getImages())
            p->selected = false;
        for (int i : indices)
            doc(c)->image(i)->selected = true;
    }

    // The form's actions by object name, and the toolbar's own entries.
    QAction* action(const std::string& name) const
    {
        OrravixQT& w = *window;
        const std::map<std::string, QAction*> own = {
            {"stitchAction", w.stitchAction},
            {"saveAction", w.saveAction},
            {"inputImagesAction", w.inputImagesAction},
            {"menuBearbeiten", w.ui.menuBearbeiten->menuAction()},
            {"menuOptimize", w.ui.menuOptimize->menuAction()},
            {"menuExportSingleImages", w.ui.menuExportSingleImages->menuAction()},
        };
        if (auto it = own.find(name); it != own.end())
            return it->second;
        // Searching direct children is enough for the form's actions and keeps equal names deeper
        // in the window from being picked up.
        return w.findChild<QAction*>(QString::fromStdString(name), Qt::FindDirectChildrenOnly);
    }
    // Emits the signal that Qt sends before a menu opens, so the rules connected to it run without
    // a menu appearing on the screen or waiting for a click.
    void openEveryMenu()
    {
        OrravixQT& w = *window;
        for (QMenu* m : {w.ui.menuFile, w.ui.menuView, w.ui.menuInputImages, w.ui.menuPanorama,
                         w.ui.menuBearbeiten, w.ui.menuWindow, w.stitchPopup, w.savePopup})
            emit m->aboutToShow();
    }

    struct Expect {
        std::string action;
        bool enabled;
    };
    // Takes a label because many cases share this code. ASSERT leaves this function alone on an
    // unknown name: the rest of the list is skipped, but the calling test goes on.
    void check(const std::vector<Expect>& expected, const std::string& label)
    {
        for (const Expect& e : expected) {
            QAction* a = action(e.action);
            ASSERT_NE(a, nullptr) << e.action;
            EXPECT_EQ(a->isEnabled(), e.enabled) << label << ": " << e.action;
        }
    }
    // The menus bring their entries back to the same state whatever they
    // showed before.
    void checkMenusRestore(const std::vector<Expect>& menuRules, const std::string& label)
    {
        // Each entry is first set to the opposite of what is expected. A menu that merely left an
        // entry as it was would then fail, even though the earlier check passed.
        for (const Expect& e : menuRules)
            action(e.action)->setEnabled(!e.enabled);
        openEveryMenu();
        check(menuRules, label + " (menus)");
    }

    // Number of photographs written so far, used for their file names and seeds.
    int photos = 0;
};

// The File menu's entries without a usable window.
const std::vector<std::string> kFileEntries = {
    "actionImportImages", "actionImportImages2", "actionSaveAsImage",  "actionSaveAsFlash",
    "menuExportSingleImages", "actionSaveProject", "actionSaveProjectAs", "actionCloseProject",
    "actionPrintPanorama", "actionImportPanoImage"};

TEST_F(ControlState, NoProjectWindow)
{
    OrravixQT& w = *window;
    ASSERT_EQ(w.activeProjectWindow(), nullptr);
    w.UpdateControls(false);
    // Covers the case in which the menus are opened with no window to ask; their rules must cope
    // with that and switch the entries off.
    openEveryMenu();
    for (const std::string& name : kFileEntries)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_FALSE(w.ui.menuBearbeiten->isEnabled());
    // The visible state is separate from the enabled one: key points and horizon stay in the menu
    // without a project, while blendings and details are taken out.
    EXPECT_TRUE(w.ui.actionEditKeyPoints->isVisible());
    EXPECT_TRUE(w.ui.actionEditMRHorizon->isVisible());
    EXPECT_FALSE(w.ui.actionEditBlendings->isVisible());
    EXPECT_FALSE(w.ui.actionEditDetails->isVisible());
    for (const char* name : {"actionEditFocal", "actionEditDetails", "actionEditImgAlignment", "actionEditMask",
                             "actionEditBlendings", "actionPresets", "actionStitchPartial", "actionStitch360",
                             "actionRender", "actionImgSelectAll", "actionRestoreOriginals", "stitchAction",
                             "saveAction", "inputImagesAction"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    w.UpdateControls(false);
    for (QWidget* x : {static_cast<QWidget*>(w.viewBox), static_cast<QWidget*>(w.viewLabel),
                       static_cast<QWidget*>(w.taskBox), static_cast<QWidget*>(w.taskLabel)})
        EXPECT_FALSE(x->isEnabled());
    EXPECT_FALSE(w.ui.actionZoomIn->isEnabled());
    EXPECT_FALSE(w.ui.taskToolBar->isVisible());
    // With no project there is no choice between stitching kinds, so the button carries no
    // drop-down.
    EXPECT_EQ(w.stitchAction->menu(), nullptr);
    // The window list offers nothing to arrange.
    EXPECT_FALSE(w.ui.windowTileAction->isEnabled());
}

// One row per state of the active project: how it is made, then the
// entries the menus govern and those only UpdateControls sets.
struct Case {
    const char* label;
    int kind;   // project window kind
    int images; // generated photographs
    // May be empty for a state that needs no preparation beyond the window and its images; the
    // loop tests for that before calling it.
    std::function<void(MDIChildWin*)> setUp;
    std::vector<std::pair<std::string, bool>> menus;
    std::vector<std::pair<std::string, bool>> bars;
};

TEST_F(ControlState, RuleTable)
{
    // Makes a preparation step that sets one mode. The inner function copies the number, as it is
    // called long after the outer one has returned.
    const auto panoMode = [](int m) { return [m](MDIChildWin* c) { doc(c)->setPanoMode(m); }; };
    // With three images, selecting {1} allows moving both ways, {0} to the right, {2} to the left
    // and {0, 2} neither. Reversing is offered with none or two selected, but not with one. Status
    // 9 opens rendering and closes the import; status 12 opens export, scaling and hotspots, and
    // hotspots stay shut for a document.
    const std::vector<Case> cases = {
        {"empty project", 0, 0, [](MDIChildWin* c) { doc(c)->EditMode(1, -1); },
         {{"actionImportImages", true}, {"actionCloseProject", true}, {"actionSaveProject", false},
          {"actionSaveProjectAs", false}, {"actionSaveAsImage", false}, {"actionImgSelectAll", true},
          {"actionDeselectAll", false}, {"actionImageProperties", false},
          {"actionRestoreOriginals", false}},
         {{"actionPresets", false}, {"stitchAction", false}, {"inputImagesAction", false}, {"saveAction", false},
          {"actionZoomIn", true}, {"actionZoomOriginal", true}, {"menuBearbeiten", false}}},
        {"a failed import left status 1 without images", 0, 0,
         [](MDIChildWin* c) { doc(c)->setStatus(1); doc(c)->EditMode(1, -1); },
         {{"actionSaveProject", false}, {"actionSaveProjectAs", false}},
         {{"saveAction", false}, {"actionSaveProject", false}}},
        {"two images, single-row, no selection", 0, 2, panoMode(0),
         {{"actionImportImages", true}, {"actionSaveProject", true}, {"actionSaveProjectAs", true},
          {"actionImportPanoImage", false}, {"actionRestoreOriginals", true}, {"actionImgSelectAll", true},
          {"actionDeselectAll", false}, {"actionReplaceImages", false}, {"actionRemoveSelectedImages", false},
          {"actionMoveLeft", false}, {"actionMoveRight", false}, {"actionReverseOrder", true},
          {"actionRotate90", true}, {"actionRotateArb", true}, {"actionImageCrop", true},
          {"actionImageProperties", true}, {"actionPresets", true}, {"actionStitchPartial", true},
          {"actionStitch360", true}, {"actionRender", false}, {"actionResetPano", false},
          {"actionEditFocal", true}, {"actionEditDetails", true}, {"actionEditImgAlignment", true}},
         {{"stitchAction", true}, {"inputImagesAction", true}, {"saveAction", true}, {"actionImgPanoInfo", true},
          {"menuBearbeiten", false}, {"actionScalePano", false}}},
        {"one middle image selected", 0, 3, [](MDIChildWin* c) { doc(c)->setPanoMode(0); select(c, {1}); },
         {{"actionDeselectAll", true}, {"actionReplaceImages", true}, {"actionRemoveSelectedImages", true},
          {"actionMoveLeft", true}, {"actionMoveRight", true}, {"actionReverseOrder", false}},
         {}},
        {"first image selected", 0, 3, [](MDIChildWin* c) { select(c, {0}); },
         {{"actionMoveLeft", false}, {"actionMoveRight", true}}, {}},
        {"last image selected", 0, 3, [](MDIChildWin* c) { select(c, {2}); },
         {{"actionMoveLeft", true}, {"actionMoveRight", false}}, {}},
        {"first and last selected", 0, 3, [](MDIChildWin* c) { select(c, {0, 2}); },
         {{"actionMoveLeft", false}, {"actionMoveRight", false}, {"actionReverseOrder", true}}, {}},
        {"view mode: no image work", 0, 2, [](MDIChildWin* c) { select(c, {0}); doc(c)->EditMode(0, -1); },
         {{"actionImgSelectAll", false}, {"actionDeselectAll", false}, {"actionRotate90", false},
          {"actionImageProperties", false}, {"actionRestoreOriginals", true}},
         {{"actionImgPanoInfo", false}}},
        {"one image", 0, 1, panoMode(0),
         {{"actionEditFocal", false}, {"actionEditDetails", false}, {"actionEditImgAlignment", false},
          {"actionEditBlendings", false}, {"actionEditMask", false}, {"actionPresets", false},
          {"actionStitchPartial", true}},
         {{"stitchAction", true}}},
        {"document project", 0, 2, panoMode(1),
         {{"actionPresets", false}, {"actionStitchPartial", true}, {"actionEditFocal", false},
          {"actionEditDetails", false}, {"actionEditBlendings", true}},
         {{"stitchAction", true}}},
        {"after stitching (status 9)", 0, 2, [](MDIChildWin* c) { doc(c)->setPanoMode(0); doc(c)->setStatus(9); },
         {{"actionImportImages", false}, {"actionRender", true}, {"actionPanoProps", true},
          {"actionGeotag", true}, {"actionScalePano", false}, {"actionHotspots", false},
          {"actionStitchPartial", true}, {"actionResetPano", true}, {"actionSaveAsImage", false},
          {"actionRestoreOriginals", false}},
         {{"menuBearbeiten", true}, {"stitchAction", true}, {"menuOptimize", false}}},
        {"rendered (status 12)", 0, 2, [](MDIChildWin* c) { doc(c)->setPanoMode(0); doc(c)->setStatus(12); },
         {{"actionSaveAsImage", true}, {"actionSaveAsFlash", true}, {"menuExportSingleImages", true},
          {"actionScalePano", true}, {"actionHotspots", true}, {"actionPerspectiveProjection", true},
          {"actionStitchPartial", false}, {"actionPrintPanorama", true}},
         {{"stitchAction", false}, {"menuOptimize", true}, {"actionImgPanoInfo", true}}},
        {"rendered document", 0, 2, [](MDIChildWin* c) { doc(c)->setPanoMode(1); doc(c)->setStatus(12); },
         {{"actionHotspots", false}, {"actionPerspectiveProjection", false}, {"actionScalePano", true}},
         {}},
        {"multi-row before its stitch", 2, 3, {},
         {{"actionPresets", true}, {"actionEditImgAlignment", false}, {"actionEditKeyPoints", true},
          {"actionEditFocal", true}, {"actionEditDetails", false}, {"actionStitchPartial", true},
          {"actionImportPanoImage", false}},
         {{"stitchAction", true}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        MDIChildWin* c = project(row.images, row.kind);
        ASSERT_NE(c, nullptr);
        // Guards the row: had an image failed to load, the states below would belong to another
        // case.
        ASSERT_EQ(doc(c)->imageCount(), row.images);
        if (row.setUp)
            row.setUp(c);
        // Called after the preparation, because setting a mode, a status or a selection on the
        // document does not by itself count as a refresh here.
        window->UpdateControls(false);
        std::vector<Expect> menus, bars;
        for (const auto& [name, on] : row.menus)
            menus.push_back({name, on});
        for (const auto& [name, on] : row.bars)
            bars.push_back({name, on});
        // The Panorama and edit-menu entries get their state when their
        // menus open; UpdateControls runs the others itself.
        openEveryMenu();
        check(menus, row.label);
        check(bars, row.label);
        // Just the menu entries are put through this second round, because the bars are not
        // brought back by opening a menu.
        checkMenusRestore(menus, row.label);
        // Each row closes its window and lets pending events run, so that the next row starts
        // without leftovers from this one.
        c->close();
        settle();
    }
}

TEST_F(ControlState, EmptyProjectShowsTheTaskToolbar)
{
    OrravixQT& w = *window;
    MDIChildWin* c = project(0);
    doc(c)->setPanoMode(0);
    w.UpdateControls(false);
    // isHidden asks for the toolbar's own flag. isVisible would also depend on whether the main
    // window is on the screen.
    EXPECT_FALSE(w.ui.taskToolBar->isHidden());
    EXPECT_TRUE(w.taskBox->isEnabled());
    EXPECT_EQ(w.taskBox->currentIndex(), 0);
    EXPECT_EQ(w.taskBox->toolTip(), QStringLiteral("Bilder eines einreihigen (Teil-)Panoramas ausrichten"));
    // Photographs may be dropped while the project can still take images. The same flag must be
    // off further down, when importing is closed.
    EXPECT_TRUE(c->canvas()->acceptDrops());

    std::vector<std::string> files = {(dir.path() / "a.jpg").string()};
    ASSERT_TRUE(orx::test::writeJpeg(files[0], 200, 100));
    c->loadImages(files);
    w.UpdateControls(false);
    EXPECT_TRUE(w.ui.taskToolBar->isHidden()); // images are in
    // From status 2 the task can no longer be changed, and the import goes with it: the box, the
    // action and dropping files are all switched off.
    doc(c)->setStatus(2);
    w.UpdateControls(false);
    EXPECT_FALSE(w.taskBox->isEnabled());
    EXPECT_FALSE(w.ui.actionImportImages->isEnabled());
    EXPECT_FALSE(c->canvas()->acceptDrops());
}

TEST_F(ControlState, PanoModesChooseTaskBoxStitchMenuAndTexts)
{
    OrravixQT& w = *window;
    // One row ties a window kind and a mode to the entry shown in the task box, to whether the
    // stitch button has a drop-down, to whether the 360 degree entry shows, and to the two texts.
    struct Row {
        int kind, mode;
        int taskIndex;
        bool stitchMenu, stitch360;
        const char* stitchText;
        const char* inputTip;
    };
    const Row rows[] = {
        {0, 0, 0, true, true, "(Teil-)Panorama ausrichten", "Einzelbilder bearbeiten"},
        {0, 1, 1, false, false, "Dokument zusammenfügen", "Einzelbilder bearbeiten"},
        // The box shows the one-shot task as a panorama and a multi-row
        // document as its own entry.
        {0, 2, 0, true, false, "Dokument zusammenfügen", "Einzelbilder bearbeiten"},
        {2, 3, 2, false, false, "Panorama ausrichten", "Einzelbilder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        MDIChildWin* c = project(2, r.kind);
        doc(c)->setPanoMode(r.mode);
        w.UpdateControls(false);
        // The texts and the visibility of the stitch entries are looked at after this signal, when
        // the pop-up has applied its rules.
        emit w.stitchPopup->aboutToShow();
        EXPECT_EQ(w.taskBox->currentIndex(), r.taskIndex);
        EXPECT_FALSE(w.taskBox->currentText().isEmpty());
        // Only the shown kind of entry can be picked: a single-row project
        // never becomes one-shot through the multi-row entry, a multi-row
        // one is offered no other task.
        const auto* model = qobject_cast<const QStandardItemModel*>(w.taskBox->model());
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->rowCount(), 3);
        // Entry 2 is enabled exactly when the mode is 3. In mode 3 that leaves entry 2 alone, in
        // the other modes entries 0 and 1.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(model->item(i)->isEnabled(), (i == 2) == (r.mode == 3)) << i;
        EXPECT_EQ(w.taskBox->toolTip(), r.mode == 3 ? QStringLiteral("Bilder eines mehrreihigen Panoramas ausrichten")
                                        : r.mode == 1 ? QStringLiteral("Eine Reihe von Teilbildern eines Dokuments zusammenfügen")
                                                      : QStringLiteral("Bilder eines einreihigen (Teil-)Panoramas ausrichten"));
        // Mode 2 has the drop-down without the 360 degree entry, so the two columns have to be
        // checked separately.
        EXPECT_EQ(w.stitchAction->menu() == w.stitchPopup, r.stitchMenu);
        EXPECT_EQ(w.ui.actionStitch360->isVisible(), r.stitch360);
        EXPECT_EQ(w.ui.actionStitchPartial->text(), QString::fromUtf8(r.stitchText));
        EXPECT_EQ(w.inputImagesAction->toolTip(), QString::fromUtf8(r.inputTip));
        EXPECT_EQ(w.ui.menuInputImages->toolTip(), w.inputImagesAction->toolTip());
        // Turning, reversing and the arranging toolbar belong to images in one row and disappear
        // for a multi-row project.
        const bool multi = r.mode == 3;
        EXPECT_EQ(w.ui.arrangeToolBar->isHidden(), multi);
        EXPECT_EQ(w.ui.actionReverseOrder->isVisible(), !multi);
        EXPECT_EQ(w.ui.actionRotate90->isVisible(), !multi);
        // Showing the mode asks for no change of it.
        EXPECT_EQ(doc(c)->getPanoMode(), r.mode);
        c->close();
        settle();
    }
}

// The stitch keys act on what the import leaves, also when the Panorama
// menu was last shown over the empty project (its rules then disabled them).
TEST_F(ControlState, StitchKeysActRightAfterTheImport)
{
    OrravixQT& w = *window;
    // Both kinds are run because they allow different stitch entries; the 360 degree one is
    // checked for the single row.
    for (const int kind : {2, 0}) {
        SCOPED_TRACE(kind);
        MDIChildWin* c = project(0, kind);
        ASSERT_NE(c, nullptr);
        w.UpdateControls(false);
        openEveryMenu();
        // Confirms the starting point: the menu rules have just switched the entry off over the
        // empty project. Without this the test could pass without proving anything.
        ASSERT_FALSE(w.ui.actionStitchPartial->isEnabled());
        std::vector<std::string> files;
        for (int i = 0; i < 2; ++i) {
            // The second round writes the same names again with the same seeds, which does no harm
            // as the first project is closed by then.
            files.push_back((dir.path() / ("k" + std::to_string(i) + ".jpg")).string());
            ASSERT_TRUE(orx::test::writeJpeg(files.back(), 240, 160, {}, unsigned(i + 1)));
        }
        VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
            QStringList chosen;
            for (const std::string& f : files)
                chosen << QString::fromStdString(f);
            return chosen;
        };
        // Goes through the action by its name, as a user's import would, instead of calling
        // loadImages. What follows the loading is the thing under test.
        shellServices().action(w, "actionImportImages");
        ASSERT_EQ(doc(c)->imageCount(), 2);
        EXPECT_EQ(w.ui.actionStitchPartial->shortcut(), QKeySequence(Qt::Key_F3));
        // No menu is opened between the import and this line. Qt ignores the shortcut of a
        // disabled action, so a stale state would make F3 do nothing.
        EXPECT_TRUE(w.ui.actionStitchPartial->isEnabled());
        EXPECT_TRUE(w.ui.actionPresets->isEnabled()); // F2, for comparison
        if (kind == 0)
            EXPECT_TRUE(w.ui.actionStitch360->isEnabled());
        c->close();
        settle();
    }
}

TEST_F(ControlState, TaskBoxNeverTurnsAMultiRowDocumentIntoAnotherMode)
{
    OrravixQT& w = *window;
    MDIChildWin* multi = project(2, 2);
    ASSERT_EQ(doc(multi)->getPanoMode(), 3);
    // The handler is called directly, because the box itself does not offer these entries for a
    // multi-row project. Mode 3 has to survive even so.
    for (int index : {0, 1, 2}) {
        w.taskIndexChanged(index);
        EXPECT_EQ(doc(multi)->getPanoMode(), 3) << index;
    }
    // The new window becomes the active one, so the changes of the box now reach this document and
    // no longer the multi-row one.
    MDIChildWin* single = project(2);
    // Here the box is operated like a user would, and its signal carries the choice to the
    // document: entry 1 gives mode 1 and entry 0 gives mode 0.
    w.taskBox->setCurrentIndex(1);
    EXPECT_EQ(doc(single)->getPanoMode(), 1);
    w.taskBox->setCurrentIndex(0);
    EXPECT_EQ(doc(single)->getPanoMode(), 0);
    // Called past the box, entry 2 gives mode 2 in a single-row project, not the mode 3 it stands
    // for with a multi-row one.
    w.taskIndexChanged(2);
    EXPECT_EQ(doc(single)->getPanoMode(), 2);
    // Past status 2 the document refuses a new mode.
    doc(single)->setStatus(3);
    w.taskIndexChanged(0);
    EXPECT_EQ(doc(single)->getPanoMode(), 2);
}

TEST_F(ControlState, MultiRowViewTabsFollowStatusAndEditMode)
{
    OrravixQT& w = *window;
    MDIChildWin* c = project(2, 2);
    QTabWidget* tabs = c->tabWidget();
    // Reads the tabs anew at each call, so the same helper serves before and after they change.
    const auto texts = [tabs] {
        QStringList l;
        for (int i = 0; i < tabs->count(); ++i)
            l << tabs->tabText(i);
        return l;
    };
    w.UpdateControls(false);
    EXPECT_FALSE(texts().contains(QStringLiteral("3D-Ansicht")));
    // Status 5 together with edit mode 1 is the first state tested here that has the two view
    // tabs; status 4 further down takes them away again.
    doc(c)->setStatus(5);
    doc(c)->EditMode(1, -1);
    w.UpdateControls(false);
    const QStringList after = texts();
    // Makes sure that there are two tabs to cut off the end. The tabs in front of them are left
    // open, as they are not the subject.
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after.mid(after.size() - 2), (QStringList{"3D-Ansicht", "2D-Ansicht"}));
    w.UpdateControls(false); // added once
    EXPECT_EQ(texts(), after);
    doc(c)->setStatus(4);
    // The tabs are not just added but also taken back when the status falls, and it is
    // UpdateControls that does both.
    w.UpdateControls(false);
    EXPECT_FALSE(texts().contains(QStringLiteral("3D-Ansicht")));
    EXPECT_FALSE(texts().contains(QStringLiteral("2D-Ansicht")));
}

TEST_F(ControlState, DisableAllSwitchesTheWorkflowOffUntilEnableAll)
{
    OrravixQT& w = *window;
    MDIChildWin* c = project(2);
    doc(c)->setPanoMode(0);
    w.UpdateControls(false);
    ASSERT_TRUE(w.stitchAction->isEnabled());

    // Stands for the start of a job. The window is marked busy, and that mark is what the later
    // calls of UpdateControls and the menus go by.
    w.DisableAll(true);
    EXPECT_TRUE(c->busy);
    // Checks the menu titles as well as each entry in them. A disabled entry also loses its
    // shortcut, which a disabled title alone would not bring about.
    for (QMenu* m : {w.ui.menuFile, w.ui.menuInputImages, w.ui.menuPanorama, w.ui.menuWindow}) {
        EXPECT_FALSE(m->menuAction()->isEnabled());
        for (QAction* a : m->actions())
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    // Reading the manual does not touch the project and stays possible.
    EXPECT_TRUE(w.ui.actionOpenManual->isEnabled());
    EXPECT_FALSE(w.ui.actionNewProject->isEnabled()); // project toolbar

    // A refresh in the middle of the job must not bring the workflow back. It does give the view
    // controls back, which DisableAll leaves for this call to settle.
    w.UpdateControls(false);
    // The view stays usable while the job runs; the workflow does not.
    for (const char* name : {"actionZoomIn", "actionZoomOut", "actionZoomOriginal", "actionOverview"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(w.viewBox->isEnabled());
    EXPECT_TRUE(w.taskBox->isEnabled());
    for (const char* name : {"actionReverseOrder", "actionRotate90", "actionImportImages", "inputImagesAction",
                             "actionPresets", "stitchAction", "menuBearbeiten", "actionRender", "saveAction",
                             "actionSaveProject", "actionPrintPanorama"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(w.ui.taskToolBar->isHidden());
    EXPECT_FALSE(c->canvas()->acceptDrops());
    // The menus see the window out of service too.
    openEveryMenu();
    for (const std::string& name : kFileEntries)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_FALSE(w.ui.actionImgSelectAll->isEnabled());
    EXPECT_FALSE(w.ui.actionStitchPartial->isEnabled());
    // Toolbar texts are off while nothing can be done.
    auto* presets = qobject_cast<QToolButton*>(w.ui.mainToolBar->widgetForAction(w.ui.actionPresets));
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // Ends the job. States are not simply all set to on: the rules for the project run afterwards,
    // which is why saving comes back and rendering does not.
    w.EnableAll();
    EXPECT_FALSE(c->busy);
    EXPECT_TRUE(w.ui.menuFile->menuAction()->isEnabled());
    EXPECT_TRUE(w.ui.actionNewProject->isEnabled());
    EXPECT_TRUE(w.stitchAction->isEnabled());
    EXPECT_TRUE(w.ui.actionPresets->isEnabled());
    EXPECT_TRUE(w.ui.actionSaveProject->isEnabled());
    EXPECT_FALSE(w.ui.actionRender->isEnabled()); // narrowed again by the rules
    EXPECT_EQ(presets->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // Without a flag set, EnableAll leaves a state alone.
    w.ui.actionNewProject->setEnabled(false);
    w.EnableAll();
    EXPECT_FALSE(w.ui.actionNewProject->isEnabled());
}

TEST_F(ControlState, ProgressWindowDisablesTheFileMenuEvenForARenderedProject)
{
    OrravixQT& w = *window;
    MDIChildWin* c = project(2);
    // A rendered project would have nearly all of these entries enabled, as the rule table shows,
    // so the open progress window accounts for their being off.
    doc(c)->setStatus(12);
    Progress::Show(0);
    // Makes sure that the window is really up; otherwise the checks below would fail for a reason
    // that has nothing to do with the menus.
    ASSERT_TRUE(Progress::isVisible());
    openEveryMenu();
    for (const std::string& name : kFileEntries)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_FALSE(w.ui.actionScalePano->isEnabled());
    EXPECT_FALSE(w.ui.actionSaveAsImage->isEnabled()); // save pop-up too
    Progress::Close();
    // Closing the progress window changes no entry by itself. The menus have to be opened again
    // for their rules to see it.
    openEveryMenu();
    EXPECT_TRUE(w.ui.actionSaveAsImage->isEnabled());
    EXPECT_TRUE(w.ui.actionCloseProject->isEnabled());
}

TEST_F(ControlState, ToolbarTextsFollowTheStatus)
{
    OrravixQT& w = *window;
    MDIChildWin* c = project(2);
    // An action without a button gives a style that matches neither of the two expected ones, so a
    // missing button shows up as a failure.
    const auto style = [&w](QAction* a) {
        auto* b = qobject_cast<QToolButton*>(w.ui.mainToolBar->widgetForAction(a));
        return b ? b->toolButtonStyle() : Qt::ToolButtonFollowStyle;
    };
    // Steps that lead to the panorama carry their text up to status 9, those that finish it from
    // status 10 on. The toolbar thus spells out the steps that are due and shrinks the others to
    // icons.
    const QList<QAction*> building = {w.inputImagesAction, w.ui.actionPresets, w.ui.actionImportImages};
    const QList<QAction*> finishing = {w.ui.actionRender, w.ui.actionScalePano, w.ui.menuOptimize->menuAction(),
                                       w.ui.actionHotspots, w.ui.actionPrintPanorama};
    // 9 and 10 are the two sides of the change, 1 and 12 lie well inside each half.
    for (int status : {1, 9, 10, 12}) {
        doc(c)->setStatus(status);
        w.UpdateControls(false);
        const Qt::ToolButtonStyle build = status <= 9 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
        const Qt::ToolButtonStyle finish = status >= 10 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
        for (QAction* a : building)
            EXPECT_EQ(style(a), build) << status << " " << a->text().toStdString();
        for (QAction* a : finishing)
            EXPECT_EQ(style(a), finish) << status << " " << a->text().toStdString();
    }
}

TEST_F(ControlState, ZoomInFromTheToolbarZoomsTheWindowAndTheViewBoxFollows)
{
    OrravixQT& w = *window;
    // The zoom buttons are the View menu's handlers'.
    connectViewActions(shellServices());
    MDIChildWin* c = project(2);
    w.UpdateControls(false);
    ASSERT_TRUE(w.ui.actionZoomIn->isEnabled());
    ASSERT_TRUE(w.ui.viewToolBar->actions().contains(w.ui.actionZoomIn));
    // Zooming out comes first, and each step must change the zoom. Had both buttons done nothing,
    // comparing the end with the start would not have shown it.
    for (QAction* a : {w.ui.actionZoomOut, w.ui.actionZoomIn}) {
        const int before = c->displayProps()->zoom;
        a->trigger();
        EXPECT_NE(c->displayProps()->zoom, before) << a->objectName().toStdString();
        // The box lists the zoom steps in reverse, so its index is 14 minus the zoom: a zoom of 2
        // stands at index 12.
        EXPECT_EQ(w.viewBox->currentIndex(), 14 - c->displayProps()->zoom);
    }
}

TEST_F(ControlState, WindowMenuListsTheProjectsAndSwitchesBetweenThem)
{
    OrravixQT& w = *window;
    std::vector<MDIChildWin*> list;
    // Ten windows are needed to get past the nine entries that can have a single digit as their
    // key.
    for (int i = 0; i < 10; ++i)
        list.push_back(project(0));
    w.mdiArea->setActiveSubWindow(list[1]);
    emit w.ui.menuWindow->aboutToShow();
    // The menu also holds fixed commands. The entries for windows can be told from them because
    // they are checkable.
    QList<QAction*> entries;
    for (QAction* a : w.ui.menuWindow->actions())
        if (a->isCheckable())
            entries << a;
    ASSERT_EQ(entries.size(), 10);
    EXPECT_TRUE(w.ui.windowTileAction->isEnabled());
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1 Projekt"));
    EXPECT_EQ(entries[8]->text(), QStringLiteral("&9 Projekt"));
    // The tenth entry has no underlined key, since marking its first digit would claim the key 1 a
    // second time.
    EXPECT_EQ(entries[9]->text(), QStringLiteral("10 Projekt"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(entries[i]->isChecked(), i == 1) << i;

    // Choosing an entry activates its window; the view box shows its zoom.
    list[3]->ZoomTo(2);
    // Moves away from the window that is about to be chosen and rebuilds the list, so that the
    // entry has a real switch to make.
    w.mdiArea->setActiveSubWindow(list[0]);
    emit w.ui.menuWindow->aboutToShow();
    // All projects have the same title, so the number in front is what picks the fourth one.
    QAction* fourth = nullptr;
    for (QAction* a : w.ui.menuWindow->actions())
        if (a->text() == QStringLiteral("&4 Projekt"))
            fourth = a;
    ASSERT_NE(fourth, nullptr);
    fourth->trigger();
    EXPECT_EQ(w.mdiArea->activeSubWindow(), list[3]);
    // The box shows the zoom of the window just activated, 14 - 2 = 12, and not that of the window
    // left behind.
    EXPECT_EQ(w.viewBox->currentIndex(), 12);
    EXPECT_EQ(w.lastControlledWindow, list[3]);
    // Reopening the menu replaces the list rather than adding to it.
    emit w.ui.menuWindow->aboutToShow();
    int checkable = 0;
    for (QAction* a : w.ui.menuWindow->actions())
        checkable += a->isCheckable();
    EXPECT_EQ(checkable, 10);
    // A window closed while the list is built leaves no entry behind.
    list[5]->close();
    // The menu is not opened again before the count. The entry has to go with its window, or it
    // would point to one that no longer exists.
    settle();
    checkable = 0;
    for (QAction* a : w.ui.menuWindow->actions())
        checkable += a->isCheckable();
    EXPECT_EQ(checkable, 9);
}

// A minimised project comes back from its entry in the window list at the
// size it had, not as an icon.
TEST_F(ControlState, WindowMenuBringsAMinimisedProjectBack)
{
    OrravixQT& w = *window;
    // A second project is needed as the place to go while the first is minimised.
    MDIChildWin* other = project(0);
    MDIChildWin* c = project(0);
    ASSERT_TRUE(other && c);
    c->showNormal();
    settle();
    // The size is taken after events have run, when the window has settled into its normal state.
    const QSize normal = c->size();
    c->showMinimized();
    // Makes the minimised window inactive, so that its entry has to activate it as well as restore
    // it.
    w.mdiArea->setActiveSubWindow(other);
    settle();
    ASSERT_TRUE(c->isMinimized());
    emit w.ui.menuWindow->aboutToShow();
    // Both projects have the same title, so the entry is looked up by its window in the mapper.
    // That works once the menu has been built.
    auto* entry = qobject_cast<QAction*>(w.windowMapper->mapping(c));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(w.ui.menuWindow->actions().contains(entry));
    entry->trigger();
    settle();
    EXPECT_EQ(w.mdiArea->activeSubWindow(), c);
    EXPECT_FALSE(c->isMinimized());
    EXPECT_EQ(c->size(), normal);
}

TEST_F(ControlState, SwitchingWindowsFinishesTheToolPageAndClosesTheImportDialog)
{
    OrravixQT& w = *window;
    int finished = 0;
    bool toolShown = true;
    // Holds the widget that had the focus at the moment the page was finished, to tell whether the
    // switch of focus came before or after.
    QWidget* focusAtFinish = nullptr;
    // Reads the variable each time it is asked, which lets the end of the test hide the tool
    // window by changing one flag.
    shellServices().toolWindowVisible = [&] { return toolShown; };
    shellServices().finishToolPage = [&] {
        ++finished;
        focusAtFinish = w.focusWidget();
    };
    MDIChildWin* a = project(0);
    MDIChildWin* b = project(0);
    ASSERT_EQ(w.lastControlledWindow, b);
    // Creating the two windows was already a switch and may have finished a page, so counting
    // starts here.
    finished = 0;
    // The focus may sit on the window itself or on a widget inside it; both count, and no focus at
    // all does not.
    const auto within = [](QWidget* win, QWidget* f) { return f && (f == win || win->isAncestorOf(f)); };
    auto* import = new QWidget(&w, Qt::Tool);
    w.panoImportDialog = import;
    import->show();

    w.mdiArea->setActiveSubWindow(a);
    EXPECT_EQ(w.lastControlledWindow, a);
    EXPECT_EQ(finished, 1);
    // The page is finished for the window that was active, then the new
    // one gets the focus.
    EXPECT_TRUE(within(b, focusAtFinish));
    // After the switch the focus is in the new window. Had it moved before the page was finished,
    // the recorded widget would have been in this window too.
    EXPECT_TRUE(within(a, w.focusWidget()));
    // The dialog belonged to the window that was left, so it is closed on the switch instead of
    // staying open over another project.
    EXPECT_FALSE(import->isVisible());
    w.UpdateControls(false); // same window: nothing to finish
    EXPECT_EQ(finished, 1);

    // The window controlled last is gone: the page is finished without it.
    a->close();
    settle();
    // With the controlled window gone, the other project takes over, and this counts as one more
    // switch: the count goes from 1 to 2.
    ASSERT_EQ(w.activeProjectWindow(), b);
    EXPECT_EQ(w.lastControlledWindow, b);
    EXPECT_EQ(finished, 2);

    // The tool window's page shuts the image manager off.
    emit w.ui.menuView->aboutToShow();
    EXPECT_FALSE(w.ui.actionImgManage->isEnabled());
    // The image manager comes back as soon as the tool window is hidden and the View menu is
    // opened again.
    toolShown = false;
    emit w.ui.menuView->aboutToShow();
    EXPECT_TRUE(w.ui.actionImgManage->isEnabled());
    EXPECT_FALSE(w.ui.actionImgManage->isChecked()); // there is no dock
}

TEST_F(ControlState, SwitchingControlsOffKeepsTheActiveWindowWhenAControlHadTheFocus)
{
    // Switching off the focused view box passes the focus on along the chain;
    // landing in the other project window would make that one active and
    // finish the tool window's page there.
    OrravixQT& w = *window;
    int finished = 0;
    shellServices().toolWindowVisible = [] { return true; };
    shellServices().finishToolPage = [&] { ++finished; };
    w.activateWindow();
    // The main window has to be the active one for the focus changes below to act as they do for a
    // user.
    QApplication::setActiveWindow(&w);
    MDIChildWin* a = project(1);
    // Created last and therefore active. The other project is the one that the focus could wrongly
    // fall into.
    MDIChildWin* b = project(1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(w.activeProjectWindow(), b);
    const auto within = [](QWidget* win, QWidget* f) { return f && (f == win || win->isAncestorOf(f)); };
    // Two ways lead to controls being switched off: a call for the whole window, and a refresh
    // that finds the active project busy.
    struct Case {
        const char* what;
        std::function<void()> switchOff;
    } cases[] = {
        {"DisableAll", [&] { w.DisableAll(true); }},
        {"a window out of service", [&] {
             b->busy = true;
             w.UpdateControls(false);
         }},
    };
    for (const Case& c : cases) {
        // Set back in each round, because creating the windows or the round before may have
        // finished a page.
        finished = 0;
        w.viewBox->setFocus();
        // Without the focus on the box, switching it off would move nothing and the round would
        // prove nothing.
        ASSERT_EQ(w.focusWidget(), w.viewBox) << c.what;
        c.switchOff();
        settle();
        EXPECT_EQ(w.activeProjectWindow(), b) << c.what;
        EXPECT_EQ(finished, 0) << c.what;
        // The focus has to end up inside the project that was active all along, not merely
        // somewhere outside the other one.
        EXPECT_TRUE(within(b, w.focusWidget())) << c.what;
        // Takes the window back into service, so that the view box can get the focus in the next
        // round.
        w.EnableAll();
    }
}

TEST_F(ControlState, ViewMenuStateWithASingleRowWindow)
{
    OrravixQT& w = *window;
    project(2);
    emit w.ui.menuView->aboutToShow();
    EXPECT_TRUE(w.ui.actionZoomIn->isEnabled());
    EXPECT_TRUE(w.ui.actionOverview->isEnabled());
    // The grid entry is taken out of the menu for a single-row project, not just greyed.
    EXPECT_FALSE(w.ui.actionShowGrid->isVisible());
    struct Row {
        QAction* action;
        int profile;
    };
    // Goes through the three background colours by profile number: 0 for white, 1 for dark gray
    // and 2 for black. Exactly the matching entry may be checked each time.
    for (const Row& r : {Row{w.ui.actionWAWhite, 0}, Row{w.ui.actionWADarkGray, 1}, Row{w.ui.actionWABlack, 2}}) {
        // The profile is changed behind the menu's back, so a right check mark shows that the menu
        // reads it each time it opens.
        orx::EditorColors::current_profile = r.profile;
        emit w.ui.menuView->aboutToShow();
        EXPECT_TRUE(r.action->isChecked()) << r.profile;
        for (QAction* other : {w.ui.actionWAWhite, w.ui.actionWADarkGray, w.ui.actionWABlack})
            if (other != r.action) {
                EXPECT_FALSE(other->isChecked()) << r.profile;
            }
    }
    // The profile is shared by the whole process and outlives this window, so it is set to 0 for
    // the tests that run after this one.
    orx::EditorColors::current_profile = 0;
}

} // namespace
