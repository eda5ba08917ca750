// "Eigenschaften aktuelles Bild", "Eigenschaften Panorama" and "Ort bearbeiten".

#include "app/dialogs/location_dialog.h"
#include "app/dialogs/pano_info_dialog.h"
#include "app/dialogs/pic_info_dialog.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/document/panorama_base.h"

#include <QApplication>

#include <memory>

namespace {

orx::PanoramaBase* activeDocument(OrravixQT& window)
{
    auto* c = qobject_cast<MDIChildWin*>(window.activeProjectWindow());
    return c && c->document() ? c->document()->panorama() : nullptr;
}

void panoramaInformation(OrravixQT& window)
{
    orx::PanoramaBase* doc = activeDocument(window);
    if (!doc || doc->getStatus() <= 8)
        return;
    auto dialog = std::make_unique<PanoInfoDialog>(&window);
    dialog->document = doc;
    dialog->exec();
}

// `fromManager`: the image manager's focused row comes first (this window
// has no image manager row to offer, so the current image is used).
void pictureInformation(OrravixQT& window, bool fromManager)
{
    orx::PanoramaBase* doc = activeDocument(window);
    if (!doc)
        return;
    (void)fromManager;
    if (doc->getStatus() > 8) {
        panoramaInformation(window);
        return;
    }
    const int index = doc->currentIndex();
    if (index < 0 || index >= doc->imageCount())
        return;
    auto dialog = std::make_unique<PicInfoDialog>(&window);
    dialog->image = doc->image(index);
    dialog->fullImage = doc->fullsizeImage(index);
    dialog->pano = doc;
    dialog->exec();
}

void geotag(OrravixQT& window)
{
    orx::PanoramaBase* doc = activeDocument(window);
    if (QApplication::activeModalWidget() || !doc || doc->getStatus() < 9)
        return;
    auto dialog = std::make_unique<LocationDialog>(&window);
    dialog->document = doc;
    if (dialog->exec() == QDialog::Accepted)
        doc->location() = dialog->location;
}

} // namespace

void connectInfoActions(ShellServices& s)
{
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionImageProperties")
            pictureInformation(window, true);
        else if (action == "actionImageProperties2")
            pictureInformation(window, false);
        else if (action == "actionPanoProps")
            panoramaInformation(window);
        else if (action == "actionGeotag")
            geotag(window);
        else if (previous)
            previous(window, action);
    };
}
