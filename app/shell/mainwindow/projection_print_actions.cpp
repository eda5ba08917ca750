/*
 * Hooks one menu action into the shell's action chain; it runs a modal projection dialog on the
 * active document's rendered result and then repaints that project window.
 */
#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/rectilinear_dialog.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "io/color_management.h"

#include <QApplication>

namespace {

// Does nothing without an active panorama document that has a rendered result, or while another
// modal dialog is open.
void openProjection(OrravixQT& window)
{
    MDIChildWin* win = activeProjectWindow();
    auto* d = win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
    orx::PanoramaBase* doc = d ? d->panorama() : nullptr;
    if (!doc || !doc->resultImage() || QApplication::activeModalWidget())
        return;
    const orx::_panoconfig& cfg = *doc->config();
    // A multi-row document is spherical in its projection 0, and
    // covers the full turn from 359.99 degrees on.
    const bool spherical = doc->isMultiRow() ? cfg.multiRowProjection == 0 : cfg.spherical;
    const bool full = doc->isMultiRow() ? cfg.hfov >= 359.99 : cfg.full360;
    // Null without colour management; the dialog is then handed no display transform.
    void* transform = doc->colorManagement() ? doc->colorManagement()->getDisplayTransform() : nullptr;
    auto* dialog = new RectilinearDialog(&window);
    placeLikeMain(dialog, &window);
    dialog->setPano(doc->resultImage(), 0, cfg.hfov, doc->minTilt(), doc->maxTilt(), spherical, full, transform, doc);
    dialog->exec();
    delete dialog;
    win->RepaintPano();
}

} // namespace

void connectProjectionPrintServices(ShellServices& s)
{
    PrintPosterDialog::settingsFile = [] { return OrravixQT::settingsFile(); };
    chainActions(s, [](OrravixQT& window, std::string_view action) {
        // False reports every other action as not handled here.
        if (action != "actionPerspectiveProjection")
            return false;
        openProjection(window);
        // The action counts as handled even when openProjection returned early, for example
        // without a result image.
        return true;
    });
}
