// The "Ansicht" menu: zoom, overview, grid, the image manager dock and the
// working-area colour.

#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/host/config.h"
#include "app/window/mdi_child_win.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/preview/preview_renderer.h"
#include "core/registration/single_row/overlap.h"

#include <QTabWidget>

namespace {

// The zoom actions of a multi-row window act only on its 2D-view tab.
bool zoomAllowed(MDIChildWin* c)
{
    // Windows without the 3D renderer have no such restriction.
    if (!c->is3DRenderer())
        return true;
    // By the page's kind, not its object name: the pages that the control
    // rules add again after an alignment have none.
    QTabWidget* tabs = c->tabWidget();
    // A missing tab widget refuses the zoom as well.
    return tabs && MDIChildWin::displayModeOfPage(tabs, tabs->currentIndex()) == 2;
}

// Switches the process-wide colour profile, stores the background in the settings, then has each
// open project window take over the colours and repaint.
void setWorkingAreaColor(OrravixQT& window, int profile)
{
    // The profile has to be set first, because the next line reads the background colour that
    // belongs to it.
    orx::EditorColors::setProfile(profile);
    config.stitch.Background = int32_t(orx::EditorColors::editor_background);
    const std::vector<QWidget*> windows =
        shellServices().projectWindows ? shellServices().projectWindows() : std::vector<QWidget*>{};
    for (QWidget* w : windows) {
        auto* c = qobject_cast<MDIChildWin*>(w);
        // The service returns plain widgets; those that are not project windows are skipped.
        if (!c)
            continue;
        if (orx::PreviewRenderer* r = c->renderer()) {
            r->setEditorColors();
            if (c->is3DRenderer())
                r->setInvalid();
        }
        orx::PanoramaBase* doc = c->document() ? c->document()->panorama() : nullptr;
        // In edit mode 4 the previews of the current image's overlap tiles are requested again
        // before the repaint. An image without an overlap has none to renew.
        if (doc && doc->editMode() == 4) {
            if (orx::Overlap* ov = doc->overlap(doc->currentIndex()))
                for (unsigned t = 0; t < ov->tiles.size(); ++t)
                    ov->tile_preview(t);
        }
        c->RepaintPano();
    }
    refreshProjectWindow(window, nullptr);
    // The position in this array is the profile number: 0 white, 1 dark grey, 2 black. viewAction
    // uses the same numbering, so both must change together.
    QAction* chosen[] = {window.ui.actionWAWhite, window.ui.actionWADarkGray, window.ui.actionWABlack};
    for (int i = 0; i < 3; ++i)
        chosen[i]->setChecked(i == profile);
}

// Returns true when the name belongs to this menu, even if nothing could be done, and false for
// names that are handled elsewhere.
bool viewAction(OrravixQT& window, std::string_view a)
{
    MDIChildWin* c = activeProjectWindow();
    if (a == "actionWAWhite" || a == "actionWADarkGray" || a == "actionWABlack") {
        setWorkingAreaColor(window, a == "actionWAWhite" ? 0 : a == "actionWADarkGray" ? 1 : 2);
        return true;
    }
    if (a == "actionOverview" || a == "actionZoomOriginal" || a == "actionZoomOut" || a == "actionZoomIn") {
        // Without a project window, or on a tab that doesn't zoom, the action still counts as
        // handled.
        if (!c || !zoomAllowed(c))
            return true;
        if (a == "actionOverview")
            c->ZoomFullView();
        else if (a == "actionZoomOriginal")
            c->ZoomTo(0);
        else if (a == "actionZoomOut")
            c->ZoomOut();
        else
            c->ZoomIn();
        return true;
    }
    if (a == "actionShowGrid") {
        // The state comes from the menu item's check mark instead of flipping the window's own
        // value, so the two can't drift apart.
        if (c && c->displayProps()) {
            c->displayProps()->setShowGrid(window.ui.actionShowGrid->isChecked());
            c->RepaintPano();
        }
        return true;
    }
    if (a == "actionImgManage") {
        // The service itself may be empty, as it is after releaseToolbox, so it is tested before
        // the call. While the tool window is visible the image manager is left as it is.
        const bool toolShown = shellServices().toolWindowVisible && shellServices().toolWindowVisible();
        if (!c || toolShown)
            return true;
        if (c->isImageManagerVisible())
            c->hideImageManager();
        else
            c->showImageManager();
        return true;
    }
    return false;
}

} // namespace

void connectViewActions(ShellServices& s)
{
    chainActions(s, viewAction);
}
