// "Bildmasken" of the source images: the mask editor runs on the active
// document, and an edited project that was already stitched is stitched
// again afterwards.

#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <vector>

// Empty until someone assigns an editor to the returned reference. Being a local static, it is
// built on the first call and so can be used whatever the order of initialisation.
std::function<bool(QWidget*, orx::PanoramaBase*, int)>& maskEditor()
{
    static std::function<bool(QWidget*, orx::PanoramaBase*, int)> editor;
    return editor;
}

namespace {

void refresh(OrravixQT& window, MDIChildWin* c)
{
    if (c->displayProps())
        c->displayProps()->UpdateScrollBars();
    c->UpdateTitle();
    c->RepaintPano();
    window.UpdateControls(false);
}

// Takes a stitched project back to its editing state, runs the editor, carries the changed masks
// over to the images and stitches again if there was a stitch to begin with.
void editMasks(OrravixQT& window)
{
    auto* c = qobject_cast<MDIChildWin*>(window.activeProjectWindow());
    orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
    // Without a mask editor there is nothing to open, and nothing is undone.
    if (!doc || !maskEditor())
        return;
    const int current = doc->currentIndex();
    bool restitch = false;
    if (doc->getPanoMode() == 3) {
        if (doc->getStatus() >= 12) {
            // True means the user wants to keep the result; the return comes before anything has
            // been changed.
            if (window.DiscardWarning(doc))
                return;
            doc->EditMode(5, current);
            c->EditMode(5);
            doc->EditMode(0, 0);
            c->EditMode(0);
            restitch = true;
        }
    } else if (doc->getStatus() > 1) {
        if (window.DiscardWarning(doc))
            return;
        doc->RestoreStarted();
        doc->EditMode(1, current);
        c->EditMode(1);
        restitch = true;
    }
    refresh(window, c);

    // Remembered before the editor runs, since afterwards a mask that was switched off looks the
    // same as one that never existed.
    std::vector<bool> wasEnabled;
    for (int i = 0; i < doc->imageCount(); ++i)
        wasEnabled.push_back(doc->image(i)->maskEnabled());
    const bool accepted = maskEditor()(&window, doc, current < 0 ? 0 : current);
    if (accepted)
        for (int i = 0; i < doc->imageCount() && i < int(wasEnabled.size()); ++i) {
            // Example: flags before {on, off}, after {off, on}. Image 0 gets its mask cleared,
            // image 1 gets its mask applied. An image that was off both times is not touched.
            orx::PanoImage* img = doc->image(i);
            if (img->maskEnabled())
                img->applyMask(img->getMask());
            else if (wasEnabled[size_t(i)])
                img->clear_mask();
        }
    // Also done after a cancelled editor, because the earlier stitch was already given up above.
    if (restitch) {
        doc->EditMode(0, 0);
        c->EditMode(0);
        window.on_actionStitchPartial_triggered();
    }
    if (c->renderer())
        c->renderer()->setInvalid();
    refreshProjectWindow(window, c);
    window.UpdateControls(false);
}

} // namespace

void connectMaskActions(ShellServices& s)
{
    chainActions(s, [](OrravixQT& window, std::string_view action) {
        if (action != "actionInputImageMask" && action != "actionEditMask")
            return false;
        editMasks(window);
        return true;
    });
}
