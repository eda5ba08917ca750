// "Eigenschaften aktuelles Bild", "Eigenschaften Panorama" and "Ort bearbeiten".

#include "app/dialogs/location_dialog.h"
#include "app/dialogs/pano_info_dialog.h"
#include "app/dialogs/pic_info_dialog.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/document/panorama_base.h"

#include <memory>

namespace {

// Null when there is no window or the window has no document; the three dialogs below then do not
// open.
orx::PanoramaBase* documentOf(MDIChildWin* c)
{
    return c && c->document() ? c->document()->panorama() : nullptr;
}

void panoramaInformation(OrravixQT& window, MDIChildWin* c)
{
    orx::PanoramaBase* doc = documentOf(c);
    if (!doc)
        return;
    auto dialog = std::make_unique<PanoInfoDialog>(&window);
    dialog->document = doc;
    dialog->exec();
}

// The index must name an existing image: with three images 0 to 2 are accepted, while -1 or 3
// opens nothing.
void pictureInformation(OrravixQT& window, MDIChildWin* c, int index)
{
    orx::PanoramaBase* doc = documentOf(c);
    if (!doc || index < 0 || index >= doc->imageCount())
        return;
    auto dialog = std::make_unique<PicInfoDialog>(&window);
    dialog->image = doc->image(index);
    dialog->fullImage = doc->fullsizeImage(index);
    dialog->pano = doc;
    dialog->exec();
}

// Returns true only after the dialog was accepted. A missing document and a cancelled dialog both
// give false and leave the location as it was.
bool geotag(OrravixQT& window, MDIChildWin* c)
{
    orx::PanoramaBase* doc = documentOf(c);
    if (!doc)
        return false;
    auto dialog = std::make_unique<LocationDialog>(&window);
    dialog->document = doc;
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // location() is assigned through, so this writes into the document itself. It has to happen
    // while the dialog, which holds the new value, still exists.
    doc->location() = dialog->location;
    return true;
}

} // namespace

// The menus' handlers (image_actions.cpp, panorama_actions.cpp) choose the
// image, the dock's focused row included, and check the status; the dialogs
// plug in here.
void connectInfoActions(ShellServices&)
{
    // The service table stays unused because nothing is chained here: the three functions are
    // stored in the shared InformationDialogs object, and connecting again merely stores them once
    // more.
    InformationDialogs& d = informationDialogs();
    d.pictureInfo = pictureInformation;
    d.panoramaInfo = panoramaInformation;
    d.geotag = geotag;
}
