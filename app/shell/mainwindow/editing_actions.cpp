#include "app/shell/mainwindow/editing_actions.h"

#include "app/dialogs/crop_dialog.h"
#include "app/dialogs/keypoint_editor_dialog.h"
#include "app/dialogs/mask_dialog.h"
#include "app/shell/app_events.h"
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
#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

PanoramaDocument* wrapperOf(MDIChildWin* win)
{
    return win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
}

orx::PanoramaBase* documentOf(MDIChildWin* win)
{
    PanoramaDocument* d = wrapperOf(win);
    return d ? d->panorama() : nullptr;
}

void enterEditMode(MDIChildWin* win, int mode, int index)
{
    wrapperOf(win)->EditMode(mode, index);
    win->EditMode(mode);
}

// An editor placed over the main window, maximised with it.
void placeLikeMain(QDialog* d, QWidget* main)
{
    if (!main)
        return;
    d->move(main->pos());
    d->resize(main->size());
    if (main->isMaximized())
        d->setWindowState(d->windowState() | Qt::WindowMaximized);
}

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

// "Aktuelles Bild maskieren..." and "Maskierung bearbeiten...".
void openMaskEditor(OrravixQT& main)
{
    MDIChildWin* win = activeProjectWindow();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc || doc->imageCount() < 1)
        return;
    bool restitch = false;
    const int current = doc->currentIndex();
    if (doc->isMultiRow()) {
        if (doc->getStatus() >= 12) {
            if (main.DiscardWarning(doc))
                return;
            enterEditMode(win, 5, current);
            enterEditMode(win, 0, current);
            restitch = true;
        }
    } else if (doc->getStatus() > 1) {
        if (main.DiscardWarning(doc))
            return;
        doc->RestoreStarted();
        enterEditMode(win, 1, current);
        restitch = true;
    }
    refreshWindow(main, win);
    std::vector<bool> wasOn;
    for (int i = 0; i < doc->imageCount(); ++i)
        wasOn.push_back(doc->image(i)->maskEnabled());
    auto* dialog = new MaskDialog(&main, doc, std::clamp(current, 0, doc->imageCount() - 1));
    placeLikeMain(dialog, &main);
    if (dialog->exec() == QDialog::Accepted) {
        for (int i = 0; i < doc->imageCount(); ++i) {
            orx::PanoImage* img = doc->image(i);
            if (img->maskEnabled() && img->getMask())
                img->applyMask(img->getMask());
            else if (size_t(i) < wasOn.size() && wasOn[size_t(i)])
                img->clear_mask();
        }
        doc->setModified(true);
    }
    delete dialog;
    if (restitch) {
        enterEditMode(win, 0, doc->currentIndex());
        main.on_actionStitchPartial_triggered();
    }
    refreshWindow(main, win);
    QEvent ev(static_cast<QEvent::Type>(AppEvent::OverviewRefresh));
    QCoreApplication::sendEvent(&main, &ev);
}

// The control-point editor on images a and b (b -1: a link of a).
void openKeyPointEditor(OrravixQT& main, MDIChildWin* win, int a, int b)
{
    auto* doc = dynamic_cast<orx::PanoramaMultiRow*>(documentOf(win));
    if (!doc || doc->imageCount() < 2 || QApplication::activeModalWidget())
        return;
    auto* dialog = new KeypointEditorDialog(&main, doc, a, b, -1);
    placeLikeMain(dialog, &main);
    dialog->exec();
    delete dialog;
    doc->SizeUpdate();
    refreshWindow(main, win);
}

OrravixQT* mainWindow() { return dynamic_cast<OrravixQT*>(shellMainWindow()); }

} // namespace

void connectEditingActions(ShellServices& s)
{
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionInputImageMask" || action == "actionEditMask") {
            openMaskEditor(window);
        } else if (action == "actionEditKeyPoints") {
            MDIChildWin* win = activeProjectWindow();
            orx::PanoramaBase* doc = documentOf(win);
            if (doc)
                openKeyPointEditor(window, win, std::max(0, doc->currentIndex()), -1);
        } else if (previous) {
            previous(window, action);
        }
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
        openKeyPointEditor(*main, win, doc->getImageIndex((*doc->getConnectedImages())[size_t(index)]), -1);
    };
    toolboxHooks().editCropCircles = [](QWidget* parent) {
        orx::PanoramaBase* doc = documentOf(activeProjectWindow());
        if (!doc || doc->imageCount() < 1)
            return;
        auto* dialog = new CropDialog(parent, doc, 0);
        placeLikeMain(dialog, mainWindow());
        if (dialog->exec() != QDialog::Accepted)
            dialog->restoreBackup();
        delete dialog;
        if (MDIChildWin* win = activeProjectWindow(); win && mainWindow())
            refreshWindow(*mainWindow(), win);
    };
    toolboxHooks().hotspotPlacement = []() -> HotspotPlacement* {
        MDIChildWin* win = activeProjectWindow();
        auto* h = win ? dynamic_cast<orx::HotspotsMouseHandler*>(win->mouseHandler()) : nullptr;
        return h ? &h->placement : nullptr;
    };
}
