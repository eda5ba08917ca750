// The "Panorama" menu: scaling the finished panorama, its information and
// geotagging (the last two through informationDialogs()).

#include "app/dialogs/progress.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/size_dialog.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QSpinBox>

#include <memory>

namespace {

// Folds a missing window and a missing document into one null result, so callers need a single
// test.
orx::PanoramaBase* docOf(MDIChildWin* c)
{
    return c && c->document() ? c->document()->panorama() : nullptr;
}

void scalePanorama(OrravixQT& window, MDIChildWin* c)
{
    orx::PanoramaBase* d = docOf(c);
    if (QApplication::activeModalWidget() || !d || !d->resultImage())
        return;
    orx::PanoImage* result = d->resultImage();
    auto dialog = std::make_unique<SizeDialog>(&window);
    // The cast drops a fraction of the dpi: 299.7 would be offered as 299.
    dialog->setSize(result->width, result->height, int(result->dpi));
    if (dialog->exec() != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    d->ResizePanorama(dialog->Width(), dialog->Height());
    const int dpi = dialog->dpiEdit->value();
    // The result is fetched again because the pointer taken before the resize may no longer be the
    // document's.
    if (d->resultImage())
        d->resultImage()->dpi = dpi;
    // The chosen dpi becomes the default for later stitches too, not just a property of this
    // result.
    config.stitch.DefaultDPI = dpi;
    Progress::Close();
    QApplication::restoreOverrideCursor();
    refreshProjectWindow(window, c);
}

// True means the name belongs here, even if nothing was done for lack of a suitable document;
// false means a foreign name or a dialog that is not bound.
bool panoramaAction(OrravixQT& window, std::string_view a)
{
    MDIChildWin* c = activeProjectWindow();
    if (a == "actionScalePano") {
        scalePanorama(window, c);
        return true;
    }
    const InformationDialogs& dialogs = informationDialogs();
    if (a == "actionPanoProps") {
        orx::PanoramaBase* d = docOf(c);
        // Status 9 is the lowest that passes; the geotag branch draws the same line with its test
        // for less than 9.
        if (!d || d->getStatus() <= 8)
            return true;
        if (!dialogs.panoramaInfo)
            return false;
        dialogs.panoramaInfo(window, c);
        return true;
    }
    if (a == "actionGeotag") {
        orx::PanoramaBase* d = docOf(c);
        if (QApplication::activeModalWidget() || !d || d->getStatus() < 9)
            return true;
        if (!dialogs.geotag)
            return false;
        dialogs.geotag(window, c);
        return true;
    }
    return false;
}

} // namespace

void connectPanoramaActions(ShellServices& s)
{
    chainActions(s, panoramaAction);
}
