// The control rules of the main window: which menu entries, toolbar
// buttons and boxes are usable for the active project window, recomputed
// after every change and by each menu just before it opens; switching all
// of it off while a job owns a project window and on again afterwards.

#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/progress.h"
#include "app/shell/mainwindow/control_state.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

// Set while UpdateControls runs: the signals its rules emit (task box,
// focus changes) must not run the rules again.
bool no_update = false;
// Set while UpdateControls moves the focus to finish the tool window's page
// or to close the import dialog for the window that was active before.
bool updateloop = false;

// The rules' texts keep the main window's translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("OrravixQT", text);
}

// The project window's pages by their display mode, found by the page, not
// by the tab's text, which follows the program's language.
constexpr int kPage3D = 1;
constexpr int kPage2D = 2;

// What the rules read of a project window and its document.
struct ProjectState {
    // Set as soon as the window is a project window, even if it has no document yet. A rule that
    // tests only win may therefore meet a null doc.
    MDIChildWin* win = nullptr;
    orx::PanoramaBase* doc = nullptr;
    bool usable = false; // document, controls on, no progress window
    // -1 stands for no document and lies below every threshold, so tests such as s > 8 fail by
    // themselves. Tests such as s < 2 pass and need usable or a document check beside them.
    int status = -1;
    int mode = 0; // pano mode
    int images = 0;
    int selected = 0;
    int current = -1;
    int editMode = 0;
    bool firstSelected = false;
    bool lastSelected = false;
    bool currentValid() const { return current >= 0 && current < images; }
};

// Takes a snapshot and stops at the first missing piece, leaving the defaults for the rest. A null
// or foreign widget gives an all-default state, so callers need no check of their own before
// calling. The values do not follow later changes to the document.
ProjectState stateOf(QWidget* w)
{
    ProjectState st;
    st.win = qobject_cast<MDIChildWin*>(w);
    if (!st.win || !st.win->document())
        return st;
    st.doc = st.win->document()->panorama();
    if (!st.doc)
        return st;
    // Only this flag reflects a running job; the fields below are filled all the same. A rule that
    // leaves out usable sees the real status of a busy project.
    st.usable = !st.win->busy && !Progress::isVisible();
    st.status = st.doc->getStatus();
    st.mode = st.doc->getPanoMode();
    st.images = st.doc->imageCount();
    st.selected = st.doc->SelCount();
    st.current = st.doc->currentIndex();
    st.editMode = st.doc->editMode();
    // Guards the access to the first and last image; an empty project keeps both flags false.
    if (st.images > 0) {
        st.firstSelected = st.doc->image(0)->selected;
        st.lastSelected = st.doc->image(st.images - 1)->selected;
    }
    return st;
}

// Gives 0 for null and for documents that are not multi-row, so the result can be compared without
// asking for the type first.
int connectedImages(orx::PanoramaBase* doc)
{
    auto* multi = dynamic_cast<orx::PanoramaMultiRow*>(doc);
    return multi ? int(multi->getConnectedImages()->size()) : 0;
}

// The null test sits in the loop condition, so a missing tab widget and a missing page both end in
// -1.
int tabIndex(const QTabWidget* tabs, int page)
{
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (MDIChildWin::displayModeOfPage(tabs, i) == page)
            return i;
    return -1;
}

// The test for a current index of 0 or more matters: an empty tab widget reports -1, which would
// equal the -1 of a page that was not found and count as a match.
bool currentTabIs(const QTabWidget* tabs, int page)
{
    return tabs && tabs->currentIndex() >= 0 && tabs->currentIndex() == tabIndex(tabs, page);
}

// A page as the project window makes it: named, with its tab in the program's language.
void addPage(QTabWidget* tabs, const char* name, const char* text, const char* icon)
{
    auto* page = new QWidget;
    // Named before it is inserted, because the first page added to an empty tab widget becomes
    // current at once and signals that. The tab widget then takes ownership of the page.
    page->setObjectName(QString::fromLatin1(name));
    tabs->addTab(page, QIcon(QString::fromLatin1(icon)), MDIChildWin::tr(text));
}

// Switches the menu's own entry as well as its direct actions. A submenu is reached only through
// its entry here; the actions inside it keep their state.
void setAll(QMenu* menu, bool on)
{
    menu->menuAction()->setEnabled(on);
    for (QAction* a : menu->actions())
        a->setEnabled(on);
}

} // namespace

bool ControlRules::printerExists()
{
    // Printing to a PDF file needs no installed printer.
    return PrintPosterDialog::printTargetExists();
}

void ControlRules::setTBTextVisible(QAction* action, bool visible)
{
    if (!action)
        return;
    // The text style belongs to the button, not to the action. A toolbar creates a QToolButton for
    // an action, and that button is among the action's associated objects; menus and the toolbars
    // themselves fail the cast and are passed over.
    for (QObject* o : action->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(o))
            button->setToolButtonStyle(visible ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
}

// Shows text beside the icons of the steps that are due and bare icons for the others. Status 9
// labels the building group, status 10 the finishing group, so the two are never labelled
// together; with allOff neither is.
void ControlRules::updateActionsBarText(bool allOff, int status)
{
    // The source-image entry of the toolbar stands for the menu's own action.
    const QList<QAction*> building = {ui.menuInputImages->menuAction(), host.inputImagesAction, ui.actionPresets,
                                      ui.actionImportImages};
    const QList<QAction*> finishing = {ui.actionRender, ui.actionScalePano, ui.menuOptimize->menuAction(),
                                       ui.actionHotspots, ui.actionPrintPanorama};
    const bool build = !allOff && status <= 9;
    const bool finish = !allOff && status >= 10;
    for (QAction* a : building)
        setTBTextVisible(a, build);
    for (QAction* a : finishing)
        setTBTextVisible(a, finish);
}

void ControlRules::menuFile()
{
    // There is no early return without a project: usable is then false and the assignments below
    // switch the entries off.
    const ProjectState st = stateOf(host.activeProjectWindow());
    const bool u = st.usable;
    const int s = st.status, n = st.images, m = st.mode;
    ui.actionImportImages->setEnabled(u && s < 2);
    ui.actionImportImages2->setEnabled(u && s < 2);
    ui.actionSaveAsImage->setEnabled(u && s > 11);
    ui.actionSaveAsFlash->setEnabled(u && s > 11);
    ui.menuExportSingleImages->menuAction()->setEnabled(u && s > 11);
    ui.actionSaveProject->setEnabled(u && s >= 1 && n >= 1);
    ui.actionSaveProjectAs->setEnabled(u && s >= 1 && n >= 1);
    ui.actionCloseProject->setEnabled(u);
    // printerExists stands last, so print targets are looked for only once there is a rendered
    // panorama to print.
    ui.actionPrintPanorama->setEnabled(u && s >= 12 && printerExists());
    // A finished panorama can be imported only into a project that is still empty, in mode 0 and
    // at status 1 or below.
    ui.actionImportPanoImage->setEnabled(u && s <= 1 && n == 0 && m == 0);
}

void ControlRules::menuBearbeiten()
{
    const ProjectState st = stateOf(host.activeProjectWindow());
    // The menu as a whole depends on usable and status, its entries on window, mode and image
    // count. An entry may thus be enabled inside a disabled menu, and both conditions have to hold
    // for it to be reached from there.
    ui.menuBearbeiten->setEnabled(st.usable && st.status > 8);
    const bool win = st.win != nullptr;
    const int n = st.images, m = st.mode;
    ui.actionEditFocal->setEnabled(win && n >= 2 && (m == 0 || m == 3));
    ui.actionEditDetails->setEnabled(win && n >= 2 && m == 0);
    // In mode 3 the images loaded do not count, only those connected: ten images with none
    // connected leave this off. A mode of 3 implies a document, so doc is not null in that call.
    ui.actionEditImgAlignment->setEnabled(win && (m == 3 ? connectedImages(st.doc) > 0 : n >= 2));
    ui.actionEditBlendings->setEnabled(win && n >= 2);
    ui.actionEditMask->setEnabled(win && n >= 2);
    // Touched only in mode 3; in the other modes the entry is hidden below and its enabled state
    // stays as it was.
    if (win && m == 3)
        ui.actionEditKeyPoints->setEnabled(n >= 2);

    const bool r = win && m != 3;
    for (QAction* a : {ui.actionEditFocal, ui.actionEditImgAlignment, ui.actionEditMask, ui.actionEditExposure,
                       ui.actionInsertGraphics})
        a->setVisible(true);
    ui.actionEditBlendings->setVisible(r);
    ui.actionEditDetails->setVisible(r);
    ui.actionEditKeyPoints->setVisible(!r);
    ui.actionEditMRHorizon->setVisible(!r);
}

void ControlRules::menuInputImages()
{
    ProjectState st = stateOf(host.activeProjectWindow());
    // The reset also clears win and doc. Every later use of st.win must therefore stand behind w,
    // as in the test for the image manager.
    if (!st.usable)
        st = ProjectState(); // every flag false, nothing selected
    const bool w = st.usable;
    // M is the image edit mode, X that mode or a visible image manager. Selecting, moving and
    // replacing work in either; removing, rotating and reversing need the edit mode itself.
    const bool M = w && st.editMode == 1;
    const bool IM = w && st.win->isImageManagerVisible();
    const bool X = M || IM;
    const int S = st.selected;
    const bool C = w && st.currentValid();
    ui.actionRestoreOriginals->setEnabled(w && st.status == 1);
    ui.actionImgSelectAll->setEnabled(X);
    ui.actionDeselectAll->setEnabled(X && S > 0);
    ui.actionReplaceImages->setEnabled(X && S > 0);
    ui.actionRemoveSelectedImages->setEnabled(M && S > 0);
    // A selection that holds the first image cannot move further left, nor one that holds the last
    // further right. With images 0 and 2 of five selected, only moving right is offered.
    ui.actionMoveLeft->setEnabled(X && S > 0 && !st.firstSelected);
    ui.actionMoveRight->setEnabled(X && S > 0 && !st.lastSelected);
    // No selection reverses all images, two or more reverse the selection.
    ui.actionReverseOrder->setEnabled(M && S != 1);
    for (QAction* a : {ui.actionRotate90, ui.actionRotate180, ui.actionRotate270})
        a->setEnabled(M);
    for (QAction* a : {ui.actionRotateArb, ui.actionImageCrop, ui.actionInputImageMask})
        a->setEnabled(M && C);
    ui.actionImageProperties->setEnabled(X && C);
    ui.actionOpenContainingFolder->setEnabled(X && C);

    // Also false without a usable project, which hides these entries then too. updateControls
    // afterwards sets the visibility of the reverse action and the three fixed rotations again by
    // its own rule.
    const bool singleRow = w && st.mode != 3;
    for (QAction* a : {ui.actionReverseOrder, ui.actionRotate90, ui.actionRotate180, ui.actionRotate270,
                       ui.actionRotateArb, ui.actionImageCrop, ui.actionRestoreOriginals})
        a->setVisible(singleRow);
}

void ControlRules::savePopup()
{
    const ProjectState st = stateOf(host.activeProjectWindow());
    // Without a project window the entries keep the state they had.
    if (!st.win)
        return;
    const bool u = st.usable;
    ui.actionSaveAsFlash->setEnabled(u && st.status > 11);
    ui.actionSaveAsImage->setEnabled(u && st.status > 11);
    ui.actionSaveProjectAs->setEnabled(u && st.status >= 1 && st.images >= 1);
}

// One action serves all kinds of project, so text and tooltip have to be set again whenever the
// mode may have changed. Callers pass 0 when no usable project is there, which gives the
// single-row wording.
void ControlRules::stitchPartialTexts(int panoMode)
{
    if (panoMode == 3) {
        ui.actionStitchPartial->setText(tr("Panorama ausrichten"));
        ui.actionStitchPartial->setToolTip(tr("Bilder eines mehrreihigen Panoramas ausrichten"));
    } else if (panoMode == 1 || panoMode == 2) {
        ui.actionStitchPartial->setText(tr("Dokument zusammenfügen"));
        ui.actionStitchPartial->setToolTip(tr("Eine Reihe von Teilbildern eines Dokuments zusammenfügen"));
    } else {
        ui.actionStitchPartial->setText(tr("(Teil-)Panorama ausrichten"));
        ui.actionStitchPartial->setToolTip(tr("Bilder eines einreihigen (Teil-)Panoramas ausrichten"));
    }
}

void ControlRules::menuPanorama()
{
    const ProjectState st = stateOf(host.activeProjectWindow());
    const bool u = st.usable;
    // Status and mode are replaced by -1 and 0 for an unusable project, so a busy multi-row
    // project shows the single-row wording while its job runs.
    const int s = u ? st.status : -1;
    const int m = u ? st.mode : 0;
    const int n = st.images;
    stitchPartialTexts(m);
    ui.actionPresets->setEnabled(u && n >= 2 && s < 2 && (m == 0 || m == 3));
    ui.actionStitchPartial->setEnabled(u && n > 0 && s < 10);
    ui.actionStitch360->setEnabled(u && n > 0 && s < 10);
    ui.actionStitch360->setVisible(m == 0);
    ui.menuBearbeiten->setEnabled(u && s > 8);
    for (QAction* a : {ui.actionRender, ui.actionPanoProps, ui.actionGeotag})
        a->setEnabled(u && s > 8);
    ui.actionScalePano->setEnabled(u && s > 11);
    ui.menuOptimize->setEnabled(u && s > 11);
    const bool rendered = u && s >= 12 && (m == 0 || m == 2 || m == 3);
    ui.actionHotspots->setEnabled(rendered);
    ui.actionPerspectiveProjection->setEnabled(rendered);
    // u implies a document, and the evaluation order keeps IsSrcPano from being called on a null
    // one.
    ui.actionResetPano->setEnabled(u && s >= 2 && !st.doc->IsSrcPano());
}

void ControlRules::stitchPopup()
{
    // A window of another kind passes this test; stateOf then finds no project in it and the rules
    // switch the entries off.
    if (!host.activeProjectWindow())
        return;
    menuPanorama();
    const ProjectState st = stateOf(host.activeProjectWindow());
    const int m = st.usable ? st.mode : 0;
    ui.actionStitch360->setVisible(m == 0);
    stitchPartialTexts(m);
}

void ControlRules::menuView()
{
    const ProjectState st = stateOf(host.activeProjectWindow());
    QTabWidget* tabs = st.win ? st.win->tabWidget() : nullptr;
    // The 3D renderer zooms only in its flat view.
    const bool zoom = !(st.win && st.win->is3DRenderer() && !currentTabIs(tabs, kPage2D));
    for (QAction* a : {ui.actionZoomIn, ui.actionZoomOut, ui.actionZoomOriginal, ui.actionOverview})
        a->setEnabled(zoom);

    const ShellServices& sv = shellServices();
    // The service is an optional callback: unset counts as a tool window that is not shown.
    const bool toolShown = sv.toolWindowVisible && sv.toolWindowVisible();
    const bool manage = st.doc && !st.doc->IsSrcPano() && !toolShown;
    ui.actionImgManage->setEnabled(manage);
    // manage can be true only with a document and so with a window, which is what makes the use of
    // st.win valid here. When the entry is disabled its check mark goes too.
    ui.actionImgManage->setChecked(manage && st.win->isImageManagerVisible());

    const bool grid = st.doc && st.mode == 3 && tabs && tabs->isVisible()
                      && (currentTabIs(tabs, kPage2D) || currentTabIs(tabs, kPage3D));
    ui.actionShowGrid->setVisible(grid);
    // Check mark and enabled state are renewed only while the entry is visible. Edit mode 11 keeps
    // it visible but locks it.
    if (grid) {
        ui.actionShowGrid->setChecked(st.win->displayProps() && st.win->displayProps()->showGrid());
        ui.actionShowGrid->setEnabled(st.editMode != 11);
    }

    ui.actionWAWhite->setChecked(orx::EditorColors::current_profile == 0);
    ui.actionWADarkGray->setChecked(orx::EditorColors::current_profile == 1);
    ui.actionWABlack->setChecked(orx::EditorColors::current_profile == 2);
}

// Rebuilds the menu from nothing on each call: the three arranging actions, then one checkable
// entry per project window in the order of the MDI area.
void ControlRules::menuWindow()
{
    QMenu* menu = ui.menuWindow;
    menu->clear(); // deletes the entries of the window list, which the menu owns
    const QList<QMdiSubWindow*> list = host.mdiArea->subWindowList();
    // These actions are added again after every clear, so they must not be owned by the menu, or
    // the clear would delete them.
    for (QAction* a : {ui.windowCascadeAction, ui.windowTileAction, ui.windowMinimizeAction}) {
        menu->addAction(a);
        a->setEnabled(!list.isEmpty());
    }
    if (!list.isEmpty())
        menu->addSeparator();
    QMdiSubWindow* active = host.mdiArea->activeSubWindow();
    for (int i = 0; i < list.size(); ++i) {
        auto* c = qobject_cast<MDIChildWin*>(list[i]);
        // Skipped windows still use up a number: with a window of another kind in second place,
        // the project windows around it are listed as 1 and 3.
        if (!c || !c->document())
            continue;
        const QString path = QString::fromStdWString(c->document()->name());
        // Only the first nine get an access key, since a key is a single digit. The path is
        // inserted last, so a percent sign in it is not taken for a marker.
        const QString text = i < 9 ? tr("&%1 %2").arg(i + 1).arg(path) : tr("%1 %2").arg(i + 1).arg(path);
        // The entry belongs to the menu and is also the context object of the destroyed connection
        // below. When a clear deletes it, that connection goes with it and the entry is not
        // deleted a second time.
        QAction* entry = menu->addAction(text);
        entry->setCheckable(true);
        entry->setChecked(list[i] == active);
        QObject::connect(entry, &QAction::triggered, host.windowMapper, qOverload<>(&QSignalMapper::map));
        host.windowMapper->setMapping(entry, list[i]);
        // A closed window leaves no entry that would activate it.
        QObject::connect(list[i], &QObject::destroyed, entry, [entry] { delete entry; });
    }
}

// Disabling the control that holds the keyboard focus hands the focus on to
// the next widget in the chain, which may lie in another project window; a
// project window that takes the focus becomes the active one (and the tool
// window would then finish its page there). So the active window takes the
// focus before its controls are switched off.
void ControlRules::focusActiveWindow(QWidget* active)
{
    // focusWidget also answers while the main window is inactive, when no widget of it holds the
    // keyboard focus but one is remembered to get it back.
    QWidget* focus = host.mdiArea ? host.mdiArea->window()->focusWidget() : nullptr;
    if (active && focus && focus != active && !active->isAncestorOf(focus))
        active->setFocus();
}

void ControlRules::disableAll()
{
    MDIChildWin* c = qobject_cast<MDIChildWin*>(host.activeProjectWindow());
    if (!c)
        return;
    // Set before anything is disabled: from here stateOf reports the project as unusable, so a
    // rule run in the meantime does not switch its entries on again.
    c->busy = true;
    focusActiveWindow(c);
    const QList<QMenu*> menus = {ui.menuFile, ui.menuInputImages, ui.menuPanorama, ui.menuWindow};
    for (QMenu* m : menus)
        m->menuAction()->setEnabled(false);
    // An action has its own enabled state, which disabling the menu around it does not change; the
    // same action may also sit on a toolbar.
    for (QMenu* m : menus)
        for (QAction* a : m->actions())
            a->setEnabled(false);
    // These have to be the same bars as in enableAll, otherwise a bar switched off here would not
    // come back as a whole.
    for (QToolBar* bar : {ui.projectBar, ui.arrangeToolBar, ui.viewToolBar, ui.mainToolBar})
        for (QAction* a : bar->actions())
            if (a != ui.actionOpenManual) // the manual stays at hand
                a->setEnabled(false);
}

// Undoes disableAll in a fixed order: clear the marks, switch everything on, then let the rules
// switch off what does not apply. Calling it with nothing to undo is harmless, as it returns
// early.
void ControlRules::enableAll()
{
    bool wasSet = false;
    // Goes through all windows rather than the active one, because another window may have become
    // active during the job. The marks must be cleared before the rules run, or they would still
    // find the project unusable.
    for (QMdiSubWindow* sub : host.mdiArea->subWindowList())
        if (auto* c = qobject_cast<MDIChildWin*>(sub); c && c->busy) {
            c->busy = false;
            wasSet = true;
        }
    // Also when the busy window was closed meanwhile.
    if (!wasSet && ui.menuFile->menuAction()->isEnabled())
        return;
    // Entries that no rule covers would stay off for good without this general switch-on.
    for (QMenu* m : {ui.menuFile, ui.menuInputImages, ui.menuPanorama, ui.menuWindow})
        setAll(m, true);
    menuFile();
    menuInputImages();
    menuPanorama();
    menuWindow();
    // This overrides what the menu rules have just decided for actions that are also on a bar, so
    // updateControls has to come after it and settle them.
    for (QToolBar* bar : {ui.projectBar, ui.arrangeToolBar, ui.viewToolBar, ui.mainToolBar})
        for (QAction* a : bar->actions())
            a->setEnabled(true);
    updateControls();
}

// Brings all controls in line with the active window: menu rules first, then the handling of a
// window switch, the toolbars and boxes, the task box, the status texts and finally the view
// pages. Later steps deliberately overwrite results of the menu rules, so their order counts.
void ControlRules::updateControls()
{
    if (no_update || host.closing)
        return;
    // Filling the boxes during construction already signals.
    if (!host.taskBox || !host.taskLabel || !host.viewBox || !host.viewLabel || !host.inputImagesAction
        || !host.stitchAction || !host.saveAction)
        return;
    ShellServices& sv = shellServices();
    QWidget* active = host.activeProjectWindow();
    // If no service for foreign windows is registered, such a window goes through the normal path
    // with an empty state, which puts the project controls out of service.
    if (active && !qobject_cast<MDIChildWin*>(active) && sv.updateControls) {
        // A project window of another kind brings its own rules.
        no_update = true;
        host.runForeignRules(active);
        no_update = false;
        return;
    }
    no_update = true;
    const ProjectState st = stateOf(active);
    MDIChildWin* w = st.win;

    // Menu rules.
    if (w && st.doc) {
        menuFile();
        // Below status 10 the image rules run, from 10 on the panorama rules, with the image rules
        // added while the image manager is visible. Panorama actions needed below 10 are set
        // directly further down.
        if (st.status < 10) {
            menuInputImages();
        } else {
            menuPanorama();
            if (w->isImageManagerVisible())
                menuInputImages();
        }
    } else {
        menuFile();
        menuInputImages();
    }
    menuView();

    const int s = st.doc ? st.status : -1;
    const int e = st.doc ? st.editMode : 0;
    const int n = st.images, m = st.mode;
    // Modes 0 and 2 offer a choice in a drop-down; in the others, or without a document, the null
    // removes it and leaves a plain button.
    host.stitchAction->setMenu(st.doc && (m == 0 || m == 2) ? host.stitchPopup : nullptr);

    const bool singleRow = !(st.doc && m == 3);
    // Must follow the menu rules: menuInputImages hides the reverse and rotate actions without a
    // usable project, while here only a multi-row document does.
    ui.arrangeToolBar->setVisible(singleRow);
    for (QAction* a : {ui.actionReverseOrder, ui.actionRotate90, ui.actionRotate180, ui.actionRotate270})
        a->setVisible(singleRow);

    // Switching windows finishes the tool window's page and closes the import
    // dialog for the window that was active before. That window may have
    // been closed in the meantime; only a live one gets the focus.
    if (static_cast<QWidget*>(w) != host.lastControlledWindow) {
        QWidget* previous = host.liveProjectWindow(host.lastControlledWindow);
        // The step works on the project window that is active, so the previous one takes the focus
        // first and the new one gets it back afterwards. Either may be null, in which case that
        // focus change is left out.
        auto around = [&](const std::function<void()>& step) {
            updateloop = true;
            if (previous)
                previous->setFocus();
            step();
            if (w)
                w->setFocus();
            updateloop = false;
        };
        if (sv.toolWindowVisible && sv.toolWindowVisible() && !updateloop && sv.finishToolPage)
            around(sv.finishToolPage);
        if (host.panoImportDialog && host.panoImportDialog->isVisible() && !updateloop)
            around([this] { host.panoImportDialog->close(); });
        host.postOverviewRefresh();
        // Also recorded when no project is active, so going from a project to none and back counts
        // as two switches. Windows of another kind return earlier and are not recorded.
        host.lastControlledWindow = w;
    }

    const bool outOfService = s == -1 || (w && w->busy);
    const QList<QWidget*> viewWidgets = {host.viewLabel, host.viewBox, host.taskLabel, host.taskBox};
    if (outOfService) {
        // True here only for a busy window with a document: view and zoom stay usable while the
        // job runs, and only without a document do they go off as well.
        const bool c = w && s != -1;
        // Has to come before the first setEnabled(false), since disabling the focused control
        // would pass the focus on.
        focusActiveWindow(w);
        for (QWidget* x : viewWidgets)
            x->setEnabled(c);
        for (QAction* a : {ui.actionZoomIn, ui.actionZoomOut, ui.actionZoomOriginal, ui.actionOverview})
            a->setEnabled(c);
        for (QAction* a : {ui.actionReverseOrder, ui.actionRotate90, ui.actionRotate180, ui.actionRotate270,
                           ui.actionImportImages, ui.actionImportImages2, host.inputImagesAction, ui.actionPresets,
                           host.stitchAction, ui.actionStitchPartial, ui.actionStitch360,
                           ui.menuBearbeiten->menuAction(), ui.actionRender, ui.actionScalePano,
                           ui.menuOptimize->menuAction(), ui.actionHotspots, host.saveAction, ui.actionPrintPanorama,
                           ui.actionSaveProject})
            a->setEnabled(false);
        ui.menuOptimize->setEnabled(false);
        // Files dropped during a job would otherwise still be accepted by the canvas.
        if (w && w->canvas())
            w->canvas()->setAcceptDrops(false);
        ui.taskToolBar->setVisible(false);
    } else {
        // x needs the image edit mode and at least one image, v also a current image within range.
        // Being in service implies a document, so w is not null in this branch.
        const bool x = e == 1 && n > 0;
        const bool v = x && st.currentValid();
        host.viewLabel->setEnabled(true);
        host.viewBox->setEnabled(true);
        for (QAction* a : {ui.actionZoomIn, ui.actionZoomOut, ui.actionZoomOriginal, ui.actionOverview})
            a->setEnabled(true);
        // Same rule as in the menu: 0 selected reverses all, 2 or more the selection, exactly 1
        // leaves nothing to reverse.
        ui.actionReverseOrder->setEnabled(x && st.selected != 1);
        for (QAction* a : {ui.actionRotate90, ui.actionRotate180, ui.actionRotate270})
            a->setEnabled(x);
        ui.actionSaveProject->setEnabled(s >= 1 && n >= 1);
        host.saveAction->setEnabled(s >= 1 && n >= 1);
        ui.actionImgPanoInfo->setEnabled(s >= 10 || v);
        host.taskLabel->setEnabled(s < 2);
        host.taskBox->setEnabled(s < 2);
        // Shown only while the project is empty; the first image added hides it.
        ui.taskToolBar->setVisible(s <= 1 && (e == 0 || e == 1) && n == 0);
        ui.actionImportImages->setEnabled(s < 2);
        ui.actionImportImages2->setEnabled(s < 2);
        if (w->canvas())
            w->canvas()->setAcceptDrops(s < 2);
        host.inputImagesAction->setEnabled(n > 0 && s < 2);
        ui.actionPresets->setEnabled(n >= 2 && s <= 1 && (m == 0 || m == 3));
        host.stitchAction->setEnabled(n > 0 && s < 10);
        // Their keys (F3, F4) act without the Panorama menu ever shown.
        ui.actionStitchPartial->setEnabled(n > 0 && s < 10);
        ui.actionStitch360->setEnabled(n > 0 && s < 10);
        ui.menuBearbeiten->menuAction()->setEnabled(s > 8);
        ui.actionRender->setEnabled(s > 8);
        ui.actionScalePano->setEnabled(s > 11);
        ui.menuOptimize->menuAction()->setEnabled(s > 11);
        ui.menuOptimize->setEnabled(s > 11);
        ui.actionHotspots->setEnabled(s > 11);
        ui.actionPrintPanorama->setEnabled(s >= 12 && printerExists());
    }

    // Task box: 0 single-row panorama, 1 document, 2 multi-row panorama; the
    // one-shot task shows as the panorama it makes. A multi-row document
    // offers no other task, and the others cannot pick the multi-row entry
    // (its index would mean the one-shot task). Blocked: showing the
    // document's task is no request to change it.
    {
        const bool multi = st.doc && m == 3;
        // Mode 3 gives index 2, mode 1 index 1, and mode 2 index 0 rather than 2, so mode and
        // index must not be used for one another.
        const int index = !st.doc || m == 0 || m == 2 ? 0 : m == 1 ? 1 : 2;
        const QSignalBlocker block(host.taskBox);
        if (auto* model = qobject_cast<QStandardItemModel*>(host.taskBox->model()))
            for (int i = 0; i < model->rowCount(); ++i)
                if (QStandardItem* item = model->item(i))
                    item->setEnabled((i == 2) == multi);
        host.taskBox->setCurrentIndex(index);
        const QString tip = index == 0   ? tr("Bilder eines einreihigen (Teil-)Panoramas ausrichten")
                            : index == 1 ? tr("Eine Reihe von Teilbildern eines Dokuments zusammenfügen")
                                         : tr("Bilder eines mehrreihigen Panoramas ausrichten");
        host.taskBox->setToolTip(tip);
        host.taskBox->setStatusTip(tip);
    }

    // Without a document the texts of the last project stay, as there is no mode to choose them
    // by.
    if (st.doc) {
        const bool multi = m == 3;
        host.inputImagesAction->setStatusTip(multi ? tr("2. Schritt: Einzelbilder kontrollieren, Infos abrufen...")
                                              : tr("2. Schritt: Einzelbilder anordnen, drehen, vorbereiten..."));
        host.inputImagesAction->setToolTip(multi ? tr("Einzelbilder") : tr("Einzelbilder bearbeiten"));
        ui.actionPresets->setStatusTip(
            multi ? tr("3. Schritt: Angaben über die Kamera und die Brennweite vorgeben")
                  : tr("3. Schritt: Angaben über die Kamera, die Brennweite und den Horizont in den Bildern vorgeben"));
        ui.actionPresets->setToolTip(multi ? tr("Kamerabrennweite vorgeben") : tr("Kamerabrennweite und Horizont vorgeben"));
        ui.menuInputImages->setStatusTip(host.inputImagesAction->statusTip());
        ui.menuInputImages->setToolTip(host.inputImagesAction->toolTip());
    }

    updateActionsBarText(outOfService, s);

    if (st.doc && w->tabWidget()) {
        QTabWidget* tabs = w->tabWidget();
        // Below status 5 there is nothing for the view pages to show and they are removed. From 5
        // on, missing ones are added, but only in edit modes 0 and 1; other edit modes leave the
        // tabs as they are.
        if (s < 5) {
            for (const int t : {kPage2D, kPage3D})
                if (const int i = tabIndex(tabs, t); i >= 0) {
                    // removeTab takes the page out without deleting it, and its index is void
                    // afterwards, so the pointer is fetched first. The index is looked up anew for
                    // each page, since a removal shifts those behind it.
                    QWidget* page = tabs->widget(i);
                    tabs->removeTab(i);
                    delete page;
                }
        } else if (e == 0 || e == 1) {
            // Each page is checked on its own, so repeated calls add nothing twice. When both are
            // missing, the 3D page comes first.
            if (tabIndex(tabs, kPage3D) < 0)
                addPage(tabs, "View3DTab", "3D-Ansicht", ":/childwin/BMPS/png/tab_sphere.png");
            if (tabIndex(tabs, kPage2D) < 0)
                addPage(tabs, "View2DTab", "2D-Ansicht", ":/childwin/BMPS/png/tab_flat.png");
        }
    }

    // Cleared last, because adding and removing tabs above can still emit signals that lead back
    // here. A return added in between would have to clear it too, or the rules would never run
    // again.
    no_update = false;
}
