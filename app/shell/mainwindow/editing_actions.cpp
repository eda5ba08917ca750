/*
 * Wires the mask, crop-circle and control-point editors, plus access to the hotspot handler, into
 * hooks that other parts of the window call. Each hook finds the document through the window,
 * checks it and runs a modal dialog. The control-point and crop hooks then refresh the window,
 * while the mask hook reports acceptance to its caller. connectEditingActions has to run before an
 * action or hook is used, since it is what fills them.
 */
#include "app/dialogs/crop_dialog.h"
#include "app/dialogs/keypoint_editor_dialog.h"
#include "app/dialogs/mask_dialog.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/shell_hooks.h"
#include "app/toolbox/toolbox_dialog.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/hotspots_mouse_handler.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>

#include <algorithm>

namespace {

// Null both for a missing window and for one whose document is of another type, so callers need
// only one test.
PanoramaDocument* wrapperOf(MDIChildWin* win)
{
    return win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
}

orx::PanoramaBase* documentOf(MDIChildWin* win)
{
    PanoramaDocument* d = wrapperOf(win);
    return d ? d->panorama() : nullptr;
}

// The renderer is invalidated before the repaint, so that the repaint does not show the picture
// from before the edit. The window must not be null; the display properties and the renderer may
// be.
void refreshWindow(OrravixQT& main, MDIChildWin* win)
{
    if (win->displayProps())
        win->displayProps()->UpdateScrollBars();
    win->UpdateTitle();
    if (win->renderer())
        win->renderer()->setInvalid();
    win->RepaintPano();
    main.UpdateControls(false);
}

// The control-point editor on images a and b (b -1: a link of a).
void openKeyPointEditor(OrravixQT& main, MDIChildWin* win, int a, int b)
{
    // Control points link pairs, so fewer than two images leave nothing to edit. An already open
    // modal dialog also blocks the editor, which keeps a hook from stacking a second one on top.
    auto* doc = dynamic_cast<orx::PanoramaMultiRow*>(documentOf(win));
    if (!doc || doc->imageCount() < 2 || QApplication::activeModalWidget())
        return;
    auto* dialog = new KeypointEditorDialog(&main, doc, a, b, -1);
    placeLikeMain(dialog, &main);
    dialog->exec();
    delete dialog;
    // Runs however the dialog was closed, because its result is not looked at here.
    doc->SizeUpdate();
    refreshWindow(main, win);
}

OrravixQT* mainWindow() { return dynamic_cast<OrravixQT*>(shellMainWindow()); }

} // namespace

void connectEditingActions(ShellServices& s)
{
    chainActions(s, [](OrravixQT& window, std::string_view action) {
        if (action != "actionEditKeyPoints")
            return false;
        MDIChildWin* win = activeProjectWindow();
        // A current index of -1, no image chosen, becomes 0, so the editor starts at the first
        // image.
        if (orx::PanoramaBase* doc = documentOf(win))
            openKeyPointEditor(window, win, std::max(0, doc->currentIndex()), -1);
        return true;
    });
    // "Aktuelles Bild maskieren..." and "Maskierung bearbeiten...": the mask
    // actions bring the document to its editing state and stitch again after.
    maskEditor() = [](QWidget* parent, orx::PanoramaBase* doc, int start) {
        // With 4 images a start of 9 becomes 3 and a start of -1 becomes 0. The document must hold
        // at least one image, as the upper bound would otherwise lie below the lower one.
        auto* dialog = new MaskDialog(parent, doc, std::clamp(start, 0, doc->imageCount() - 1));
        placeLikeMain(dialog, parent);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        delete dialog;
        // Only an accepted dialog marks the document as changed; the caller learns the outcome
        // from the return value.
        if (accepted)
            doc->setModified(true);
        return accepted;
    };
    MDIChildWin::mainWindowHooks().openKeyPointEditor = [](MDIChildWin* win, int a, int b) {
        if (OrravixQT* main = mainWindow())
            openKeyPointEditor(*main, win, a, b);
    };
    // A newly linked image: its links, to check and correct them at once.
    MDIChildWin::mainWindowHooks().openImageAlign = [](MDIChildWin* win, int index) {
        auto* doc = dynamic_cast<orx::PanoramaMultiRow*>(documentOf(win));
        OrravixQT* main = mainWindow();
        if (!main || !doc || index < 0 || index >= int(doc->getConnectedImages()->size()))
            return;
        // The index passed in counts within the list of connected images. It is turned into the
        // image's index in the document, which is what the editor expects.
        openKeyPointEditor(*main, win, doc->getImageIndex((*doc->getConnectedImages())[size_t(index)]), -1);
    };
    toolboxHooks().editCropCircles = [](QWidget* parent) {
        orx::PanoramaBase* doc = documentOf(activeProjectWindow());
        if (!doc || doc->imageCount() < 1)
            return;
        auto* dialog = new CropDialog(parent, doc, 0);
        placeLikeMain(dialog, mainWindow());
        // Anything but acceptance puts the saved state back. This has to happen before the dialog
        // is deleted, as the dialog holds the backup.
        if (dialog->exec() != QDialog::Accepted)
            dialog->restoreBackup();
        delete dialog;
        // The active window is looked up again after the dialog instead of being kept from before
        // it.
        if (MDIChildWin* win = activeProjectWindow(); win && mainWindow())
            refreshWindow(*mainWindow(), win);
    };
    // The pointer leads into the window's current mouse handler, so it is good only as long as
    // that handler lives. Callers should ask again each time and expect null when another handler
    // is active.
    toolboxHooks().hotspotPlacement = []() -> HotspotPlacement* {
        MDIChildWin* win = activeProjectWindow();
        auto* h = win ? dynamic_cast<orx::HotspotsMouseHandler*>(win->mouseHandler()) : nullptr;
        return h ? &h->placement : nullptr;
    };
}
