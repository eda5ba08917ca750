/*
 * Binds the project windows to the shell by filling the empty entries of ShellServices; entries
 * set earlier are kept, while the action handler is wrapped around the previous one. Handlers look
 * up the window they need when called and return quietly if it or its document is missing. The
 * file dialogs are shared globals with a create and a release service, so their users test them
 * for null first. Code that shows one moves the process's working directory and restores it
 * afterwards, also on cancel.
 */
#include "app/shell/mainwindow/project_windows_binding.h"

#include "app/dialogs/open_dialogs.h"
#include "app/dialogs/save_dialogs.h"
#include "app/dialogs/popup_overview_dialog.h"
#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_preview_thumb.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "app/window/window_hooks.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "io/image_io.h"

#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QMdiSubWindow>
#include <QSignalBlocker>

namespace {

// Null and widgets of another type both give null, so callers can pass a window without checking
// it first.
MDIChildWin* child(QWidget* w)
{
    return qobject_cast<MDIChildWin*>(w);
}

// The open dialog's chosen files, sorted, as UTF-8 paths; their folder
// becomes the import folder.
std::vector<std::string> takeChosenImages()
{
    std::vector<std::wstring> names;
    // Fills the list and returns the folder. An empty folder leaves the configured import folder
    // as it was.
    const std::wstring folder = OpenDialog->GetFileNames(&names);
    if (!folder.empty())
        config.ImportDir = folder;
    std::vector<std::string> paths;
    for (const std::wstring& n : names)
        paths.push_back(QString::fromStdWString(n).toStdString());
    return paths;
}

// Import source images into the active project (before stitching only).
void importImages(OrravixQT& window)
{
    MDIChildWin* c = activeProjectWindow();
    // Images can be added up to status 1. An open modal dialog also stops the import, since its
    // owner may be working on the same project.
    if (QApplication::activeModalWidget() || !c || !c->document() || c->document()->getStatus() > 1
        || !OpenDialog)
        return;
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    QDir::setCurrent(QString::fromStdWString(config.ImportDir));
    OpenDialog->SetInitialDir(config.ImportDir);
    const bool chosen = OpenDialog->Execute();
    if (chosen) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Progress::Show(0);
        std::vector<std::string> paths = takeChosenImages();
        c->loadImages(paths);
        Progress::Close();
        window.CheckZoom();
        // The document enters edit mode 1 before the window does; scroll bars, title and controls
        // are refreshed after that, when both agree.
        c->document()->setEditMode(1);
        c->EditMode(1);
        if (c->displayProps())
            c->displayProps()->UpdateScrollBars();
        c->UpdateTitle();
        window.UpdateControls(false);
        c->RepaintPano();
        c->rearrangeImageManagerItems();
        QApplication::restoreOverrideCursor();
    }
    // Reached after a cancelled dialog too, so the directory change above does not outlast the
    // import.
    QDir::setCurrent(cwd);
}

// Replace the selected source images by the chosen files, in name order.
void replaceImages(OrravixQT& window)
{
    MDIChildWin* c = activeProjectWindow();
    // Replacing needs the panorama behind a PanoramaDocument; a document of another type ends the
    // call without a message.
    auto* wrapped = c ? dynamic_cast<PanoramaDocument*>(c->document()) : nullptr;
    orx::PanoramaBase* doc = wrapped ? wrapped->panorama() : nullptr;
    if (QApplication::activeModalWidget() || !doc || !OpenDialog)
        return;
    // A running tool-window edit would go on with the old pictures.
    const ShellServices& services = shellServices();
    if (services.toolWindowVisible && services.toolWindowVisible() && services.toolWindow.clickCancel)
        services.toolWindow.clickCancel();
    // True means the user wants to keep the result. Asking before the file dialog opens saves
    // choosing files in vain.
    if (doc->getStatus() > 11 && window.DiscardWarning(doc))
        return;
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    QDir::setCurrent(QString::fromStdWString(config.ImportDir));
    OpenDialog->SetInitialDir(config.ImportDir);
    // The import uses the same dialog object, so its title is kept here and put back at the end,
    // whether or not files were chosen.
    const std::wstring title = OpenDialog->GetTitle();
    const int selected = doc->SelCount();
    // One selected image gives "1 Bild ersetzen...", three give "3 Bilder ersetzen...".
    OpenDialog->SetTitle((selected == 1 ? OrravixQT::tr("%1 Bild ersetzen...") : OrravixQT::tr("%1 Bilder ersetzen..."))
                             .arg(selected)
                             .toStdWString());
    if (OpenDialog->Execute()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Progress::Show(0);
        std::vector<std::string> paths = takeChosenImages();
        if (doc->getStatus() > 11) {
            // Leaving the rendered state passes through edit modes 5 and 0,
            // which may change the selection the replacement applies to.
            std::vector<bool> marks;
            // Marks are kept by position, so they fit again as long as the mode changes leave the
            // order of the images alone.
            for (const orx::PanoImage* p : *doc->getImages())
                marks.push_back(p->selected);
            doc->EditMode(5, 0);
            c->EditMode(5);
            doc->EditMode(0, 0);
            c->EditMode(0);
            // Bounded by both lengths, so a changed image count cannot lead past either end.
            for (size_t i = 0; i < marks.size() && i < doc->getImages()->size(); ++i)
                (*doc->getImages())[i]->selected = marks[i];
        }
        // The result is held back until the progress window is closed and the cursor restored, so
        // that an error box does not appear under a wait cursor. Codes other than -1 and -2 give
        // no message.
        const int r = doc->replaceImages(&paths);
        Progress::Close();
        c->UpdateTitle();
        // The renderer (a multi-row 3D view too) keeps no replaced picture.
        if (c->renderer())
            c->renderer()->setInvalid();
        window.UpdateControls(false);
        if (c->displayProps())
            c->displayProps()->UpdateScrollBars();
        c->RepaintPano();
        c->updateImgManagerItems(true);
        QApplication::restoreOverrideCursor();
        if (r == -1)
            ShellMessageBox::critical(&window,
                                      OrravixQT::tr("Mindestens ein zu ersetzendes Bild hat eine vom neuen Bild "
                                                    "abweichende Größe."),
                                      OrravixQT::tr("Fehler"));
        else if (r == -2)
            ShellMessageBox::critical(&window,
                                      OrravixQT::tr("Mindestens eine Datei konnte nicht als Bild geladen werden."),
                                      OrravixQT::tr("Fehler"));
    }
    OpenDialog->SetTitle(title);
    QDir::setCurrent(cwd);
}

OrravixQT* mainWindow()
{
    // Looked up on each call and null if there is no main window of this type; the hooks below
    // must therefore test it.
    return qobject_cast<OrravixQT*>(shellMainWindow());
}

// The project windows' requests to the main window.
void connectMainWindowHooks()
{
    // The hooks are shared by the project windows and set again whenever one is created. The
    // lambdas capture nothing, so setting them repeatedly installs the same behaviour.
    MDIChildWin::MainWindowHooks& e = MDIChildWin::mainWindowHooks();
    e.showZoomIndex = [](int index) {
        // Not blocked: the box's handler runs and finds the level in place.
        OrravixQT* w = mainWindow();
        // An index outside the box's entries is ignored; setting it would clear the selection.
        if (w && w->viewBox && index >= 0 && index < w->viewBox->count())
            w->viewBox->setCurrentIndex(index);
    };
    e.saveProject = [](MDIChildWin* c) {
        OrravixQT* w = mainWindow();
        // Without a main window the answer is false, that is, not saved.
        return w && w->saveProject(c);
    };
    e.lastWindowGone = [] {
        OrravixQT* w = mainWindow();
        auto* area = w ? qobject_cast<MyMDIArea*>(w->mdiArea) : nullptr;
        // The new project is made once the area holds no window at all, so the hook may be called
        // while others are still open.
        if (area && area->subWindowList().isEmpty())
            w->onNewProject();
    };
}

// The open dialog's RAW check: the header read through the format
// registry, then whether the format that read it is a camera RAW format.
// The preview record is used by this check only.
bool registryRawTest(const std::string& path)
{
    if (!Formats || path.empty())
        return false;
    static orx::_PreviewStruct preview;
    // The record is static and outlives the call, so it is reset first; otherwise fields read from
    // the previous file could remain in it.
    preview = orx::_PreviewStruct();
    if (!Formats->PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &preview, nullptr))
        return false;
    return Formats->isRaw(preview.formatId);
}

// Open project: asks for a project file and hands it to the loader, which
// brings the wizard up again after a failed load that it started.
void openProject(OrravixQT& window, bool fromWizard)
{
    if (!OpenProjDialog)
        return;
    // Cleared so that the file chosen last time is not offered again.
    OpenProjDialog->SetFileName(std::wstring());
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    QDir::setCurrent(QString::fromStdWString(config.LoadProjDir));
    OpenProjDialog->SetInitialDir(config.LoadProjDir);
    if (OpenProjDialog->Execute()) {
        const std::wstring path = OpenProjDialog->GetFileName();
        // The loader changes the working directory too, but returns it to the project folder set
        // above; the last line here then restores the caller's. The two levels nest, so neither
        // may skip its restore.
        if (shellServices().loadProject)
            shellServices().loadProject(window, path, fromWizard);
    } else if (MDIChildWin* c = activeProjectWindow(); c && c->renderer() && c->renderer()->helpPanel) {
        // The edit modes hide the help panel; a cancelled open shows it again.
        c->renderer()->helpPanel->contentValid = false;
        c->renderer()->helpPanel->shown = true;
        c->RepaintPano();
    }
    QDir::setCurrent(cwd);
}

} // namespace

namespace {

// The overview thumbnails: the main window's and, while it is shown, the
// pop-up's. `full` re-renders them, else only their view rectangles move.
void refreshOverviews(OrravixQT& window, bool full)
{
    // An absent thumbnail or a hidden pop-up becomes a null entry, which the loop skips. A hidden
    // pop-up thus costs no rendering.
    PanoPreviewThumb* thumbs[] = {qobject_cast<PanoPreviewThumb*>(window.overviewThumb),
                                  PopupOverview && PopupOverview->isVisible() ? PopupOverview->thumb : nullptr};
    for (PanoPreviewThumb* t : thumbs)
        if (t) {
            if (full)
                t->Update();
            else
                t->ScrollUpdate();
        }
}

void showOverviewPopup(bool show)
{
    if (!PopupOverview)
        return;
    // Showing is unconditional, closing happens just for a visible pop-up.
    if (show)
        PopupOverview->show();
    else if (PopupOverview->isVisible())
        PopupOverview->close();
}

} // namespace

void connectProjectWindowServices(ShellServices& s)
{
    // The function returns a reference to the stored callback, so it can be both tested and
    // assigned here.
    if (!PanoPreviewThumb::popupEnd())
        PanoPreviewThumb::popupEnd() = showOverviewPopup;
    if (!s.updateOverview)
        s.updateOverview = [](OrravixQT& window) { refreshOverviews(window, true); };
    if (!s.scrollOverview)
        s.scrollOverview = [](OrravixQT& window) { refreshOverviews(window, false); };
    if (!s.createFileDialogs)
        s.createFileDialogs = [](OrravixQT&) {
            // Each dialog is made just when its pointer is null, so a repeated call neither leaks
            // nor replaces one that is in use.
            if (!OpenDialog)
                OpenDialog = new VOpenDialogEx;
            // The RAW settings dialog itself comes later; its hook stays.
            if (!VOpenDialogEx::isRawFile)
                VOpenDialogEx::isRawFile = registryRawTest;
            if (!OpenProjDialog)
                OpenProjDialog = new VOpenProjectDialog;
            if (!SaveDialog)
                SaveDialog = new VSaveDialogEx;
            if (!SaveLayerDialog)
                SaveLayerDialog = new VSaveLayerDialog;
        };
    if (!s.releaseFileDialogs)
        s.releaseFileDialogs = [] {
            // The pointers are cleared after deletion: the null tests in the import, replace and
            // open handlers then stop them, and a later create call makes new dialogs. The RAW
            // check stays set, as it is a plain function that refers to no dialog.
            delete OpenDialog;
            OpenDialog = nullptr;
            delete OpenProjDialog;
            OpenProjDialog = nullptr;
            delete SaveDialog;
            SaveDialog = nullptr;
            delete SaveLayerDialog;
            SaveLayerDialog = nullptr;
        };
    if (!s.activeProjectWindow)
        s.activeProjectWindow = []() -> QWidget* { return activeProjectWindow(); };
    if (!s.createProjectWindow)
        s.createProjectWindow = [](OrravixQT& window, const std::wstring& name, int kind) -> QWidget* {
            auto* area = qobject_cast<MyMDIArea*>(window.mdiArea);
            if (!area)
                return nullptr;
            // The hooks are in place before the window is constructed, so requests it makes while
            // being built or shown already reach the main window.
            connectProjectWindowHooks(area);
            connectMainWindowHooks();
            auto* w = new MDIChildWin(nullptr, name, kind);
            // The window is built without a parent; adding it hands ownership to the area. It is
            // shown before it is activated, and the caller receives a borrowed pointer.
            area->addSubWindow(w);
            w->show();
            area->setActiveSubWindow(w);
            return w;
        };
    if (!s.projectWindows)
        s.projectWindows = [] {
            // A new list in order of creation, hidden windows included. As it is a copy, callers
            // may close windows while walking it, which the project loader does.
            std::vector<QWidget*> list;
            OrravixQT* w = mainWindow();
            if (w && w->mdiArea)
                for (QMdiSubWindow* sub : w->mdiArea->subWindowList(QMdiArea::CreationOrder))
                    if (MDIChildWin* c = child(sub))
                        list.push_back(c);
            return list;
        };
    if (!s.loadProject)
        s.loadProject = loadProjectFile;
    if (!orx::hostHooks().alternativePath)
        orx::hostHooks().alternativePath = [](const std::string& missing) { return askAlternativePath(missing); };
    if (!s.openProject)
        s.openProject = openProject;
    if (!s.panoramaOf)
        s.panoramaOf = [](QWidget* w) -> orx::PanoramaBase* {
            // Null for a foreign widget, a window without a document or a document of another
            // type.
            MDIChildWin* c = child(w);
            auto* doc = c ? dynamic_cast<PanoramaDocument*>(c->document()) : nullptr;
            return doc ? doc->panorama() : nullptr;
        };
    if (!s.setPanoMode)
        s.setPanoMode = [](OrravixQT&, QWidget* w, int mode) {
            MDIChildWin* c = child(w);
            if (!c || !c->document())
                return false;
            // The document's own modes (0 single-row); the project window's
            // setPanoMode knows only its task box's two.
            if (auto* doc = dynamic_cast<PanoramaDocument*>(c->document()); doc && doc->panorama())
                doc->panorama()->setPanoMode(mode);
            else
                c->document()->setPanoMode(mode);
            return true;
        };
    if (!s.viewChanged)
        s.viewChanged = [](OrravixQT&, int index) {
            MDIChildWin* c = activeProjectWindow();
            if (!c)
                return;
            // Entries 1 and 2 fit the height and the whole view. From 3 on, the level is 14 minus
            // the index: 3 gives 11, 13 gives 1, 15 gives -1 and 20 gives -6. Entry 14 is level 0,
            // the same as entry 0. An index below 0 or above 20 changes nothing.
            if (index == 0 || index == 14)
                c->ZoomTo(0);
            else if (index == 1)
                c->ZoomFullHeight();
            else if (index == 2)
                c->ZoomFullView();
            else if (index >= 3 && index <= 20)
                c->ZoomTo(14 - index);
        };
    if (!s.loadImages)
        s.loadImages = [](OrravixQT&, QWidget* w, std::vector<std::string>& images) {
            if (MDIChildWin* c = child(w))
                c->loadImages(images);
        };
    if (!s.afterImport)
        s.afterImport = [](OrravixQT&, QWidget* w) {
            MDIChildWin* c = child(w);
            if (!c || !c->document())
                return;
            // The zoom is set before the edit mode, and the scroll bars are updated after both,
            // since they follow from the zoom.
            c->ZoomFullHeight();
            c->document()->setEditMode(1);
            c->EditMode(1);
            if (c->displayProps())
                c->displayProps()->UpdateScrollBars();
            c->UpdateTitle();
            c->RepaintPano();
        };
    // Copied before the slot is replaced, so handlers bound earlier stay reachable. Binding twice
    // would add a second layer, whose own names no longer reach the first.
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        // Looked up per action, as the active project may have changed since the last one. Without
        // a project window, the names tested together with c fall through to the previous handler,
        // whereas import, replace and open are consumed here.
        MDIChildWin* c = activeProjectWindow();
        if (action == "actionImportImages" || action == "actionImportImages2")
            importImages(window);
        else if (action == "actionReplaceImages")
            replaceImages(window);
        else if (action == "actionOpenProject")
            openProject(window, false);
        else if (c && action == "repaintPano")
            c->RepaintPano();
        else if (c && action == "switchToMultiRow") {
            // The help panel explains the multi-row steps from the start.
            if (c->renderer() && c->renderer()->helpPanel)
                c->renderer()->helpPanel->shown = true;
            c->switchPanoToMultirow();
        }
        else if (c && action == "zoomFullHeight")
            c->ZoomFullHeight();
        else if (c && action == "zoomFullView")
            c->ZoomFullView();
        else if (c && action == "updateTitle")
            c->UpdateTitle();
        else if (previous)
            previous(window, action);
    };
    if (!s.taskChanged)
        s.taskChanged = [](OrravixQT&, int index) {
            // The task box: 0 single-row panorama, 1 document project, any
            // other index the one-shot task. A multi-row document stays one.
            MDIChildWin* c = activeProjectWindow();
            orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
            if (!doc || doc->getPanoMode() == 3)
                return;
            // An index of -1, as an emptied combo box reports, also ends up as mode 2.
            doc->setPanoMode(index == 0 ? 0 : index == 1 ? 1 : 2);
            // The help panel's text depends on the task.
            if (c->renderer() && c->renderer()->helpPanel)
                c->renderer()->helpPanel->contentValid = false;
            c->RepaintPano();
        };
}
