// The workflow actions of the main window: the edit modes (presets,
// alignment, details, brightness, blending, crop and render, hot spots,
// horizon, graphics, crop of one source image), the two stitches, the way
// back to the single images and the selection. Each works on the active
// project window and its document; entering a mode is always the
// document's half (EditMode(mode, index)) followed by the window's.

#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/alignment_report.h"
#include "app/shell/message_box.h"
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTabWidget>

namespace {

// The steps of the common frame, in the order they run.
enum EditStep : unsigned {
    kModal = 1,      // nothing while a modal dialog is open
    kCancelTool = 2, // a visible tool window's running edit is cancelled
    kDiscard = 4,    // a rendered panorama is only left after the question
    kProgress = 8,   // progress window (no Cancel) around the two EditMode calls
    kTitle = 16,     // the window title is brought up to date
};

PanoramaDocument* wrapperOf(MDIChildWin* win)
{
    return win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
}

orx::PanoramaBase* documentOf(MDIChildWin* win)
{
    PanoramaDocument* d = wrapperOf(win);
    return d ? d->panorama() : nullptr;
}

// Both halves of entering an edit mode.
void enterEditMode(MDIChildWin* win, int mode, int index)
{
    wrapperOf(win)->EditMode(mode, index);
    win->EditMode(mode);
}

ShellServices::ToolWindowHooks& tool()
{
    return shellServices().toolWindow;
}

bool toolWindowShown()
{
    return shellServices().toolWindowVisible && shellServices().toolWindowVisible();
}

void activateToolWindow()
{
    if (tool().activate)
        tool().activate();
}

void updateScrollBars(MDIChildWin* win)
{
    if (win->displayProps())
        win->displayProps()->UpdateScrollBars();
}

orx::TooltipWindow* helpPanel(MDIChildWin* win)
{
    return win->renderer() ? win->renderer()->helpPanel : nullptr;
}

bool yes(int answer)
{
    return answer == QMessageBox::Yes;
}

} // namespace

void OrravixQT::editModeAction(int mode, int index, unsigned steps)
{
    if ((steps & kModal) && QApplication::activeModalWidget())
        return;
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    if ((steps & kCancelTool) && toolWindowShown() && tool().clickCancel)
        tool().clickCancel();
    if ((steps & kDiscard) && doc->getStatus() > 11 && DiscardWarning(doc))
        return;
    if (steps & kProgress)
        Progress::Show(0);
    enterEditMode(win, mode, index);
    if (steps & kProgress)
        Progress::Close();
    updateScrollBars(win);
    if (steps & kTitle)
        win->UpdateTitle();
    win->RepaintPano();
    UpdateControls(false);
    activateToolWindow();
}

void OrravixQT::overlapEditAction(int mode, unsigned steps)
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    // The image the dock is focused on, else the pair in view.
    const int focused = win->imageManager() ? win->imageManager()->getFocus() : -1;
    const int i = focused >= 0 ? focused : win->VisibleOverlap();
    if ((steps & kCancelTool) && toolWindowShown() && tool().clickCancel)
        tool().clickCancel();
    if (doc->getStatus() > 11 && DiscardWarning(doc))
        return;
    if (mode == 4 && doc->getPanoMode() == orx::kPanoDocument)
        return;
    if (mode == 3 && doc->isMultiRow() && doc->imageCount() < 2)
        return;
    Progress::Show(0);
    enterEditMode(win, mode, i);
    Progress::Close();
    doc->setCurrentIndex(i);
    doc->setSingleSelected(i);
    updateScrollBars(win);
    if (steps & kTitle)
        win->UpdateTitle();
    win->RepaintPano();
    UpdateControls(false);
    activateToolWindow();
    orx::PanoImage* focusedImage = focused >= 0 && focused < doc->imageCount() ? doc->image(focused) : nullptr;
    // The tool window counts a multi-row image among the connected ones and
    // a single-row pair by its overlap; the last image has none of its own.
    int j = i;
    if (doc->isMultiRow()) {
        auto* multi = dynamic_cast<orx::PanoramaMultiRow*>(doc);
        if (multi && focusedImage)
            j = multi->getConnectedImageIndex(focusedImage);
    } else {
        if (i >= doc->overlapCount())
            j = i - 1;
        if (j < 0)
            j = 0;
    }
    if (orx::PanoInterface && orx::PanoInterface->toolboxSetOverlap)
        orx::PanoInterface->toolboxSetOverlap(j, 1);
}

void OrravixQT::on_actionInsertGraphics_triggered() { editModeAction(12, -1, kCancelTool | kDiscard | kProgress); }
void OrravixQT::on_actionEditMRHorizon_triggered() { editModeAction(11, 0, kCancelTool | kDiscard | kProgress); }
void OrravixQT::on_actionEditFocal_triggered()
{
    editModeAction(2, 0, kCancelTool | kDiscard | kProgress | kTitle);
}
void OrravixQT::on_actionHotspots_triggered() { editModeAction(9, 0, kModal | kProgress | kTitle); }
void OrravixQT::on_actionRender_triggered() { editModeAction(7, 0, kModal | kDiscard | kProgress | kTitle); }
void OrravixQT::on_actionEditExposure_triggered() { overlapEditAction(5, kCancelTool); }
void OrravixQT::on_actionEditBlendings_triggered() { overlapEditAction(6, kCancelTool); }
void OrravixQT::on_actionEditDetails_triggered() { overlapEditAction(4, kCancelTool); }
void OrravixQT::on_actionEditImgAlignment_triggered() { overlapEditAction(3, kCancelTool | kTitle); }

void OrravixQT::on_actionPresets_triggered()
{
    if (QApplication::activeModalWidget())
        return;
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    orx::_panoconfig& cfg = *doc->config();
    if (!cfg.presetsConfirmed)
        cfg.useExifFocal = config.UseExifFocalLength;
    if (tool().setExif)
        tool().setExif(cfg.useExifFocal);
    if (cfg.useExifFocal && tool().exifButtonClicked)
        tool().exifButtonClicked();
    enterEditMode(win, 2, 0);
    updateScrollBars(win);
    win->UpdateTitle();
    win->RepaintPano();
    UpdateControls(false);
    activateToolWindow();
}

void OrravixQT::on_actionImageCrop_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc || doc->getStatus() > 1)
        return;
    const int i = doc->currentIndex();
    if (i >= 0 && i < doc->imageCount() && doc->image(i)->maskEnabled()) {
        // A crop drops the image's mask.
        orx::PanoImage* img = doc->image(i);
        img->clear_mask();
        img->setMask(nullptr);
        img->setMaskEnabled(false);
    }
    enterEditMode(win, 8, i);
    updateScrollBars(win);
    win->UpdateTitle();
    win->RepaintPano();
    QEvent changed(static_cast<QEvent::Type>(kContentChangedEvent));
    QCoreApplication::sendEvent(this, &changed);
    UpdateControls(false);
    activateToolWindow();
}

void OrravixQT::on_actionResetPano_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc || doc->getStatus() < 2)
        return;
    const QString text = tr("Beim Zurücksetzen auf Einzelbilder gehen alle Berechnungen am Panorama verloren! "
                            "Fortfahren ?");
    if (!yes(ShellMessageBox::warning(this, text, tr("Achtung"))))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    doc->Reset();
    if (doc->isMultiRow()) {
        if (QTabWidget* tabs = win->tabWidget())
            for (int t = 0; t < tabs->count(); ++t)
                if (MDIChildWin::displayModeOfPage(tabs, t) == 0) // by its page, in every language
                    tabs->setCurrentIndex(t);
        win->EditMode(0);
    } else {
        // Reset has already put the document into image selection.
        win->EditMode(1);
    }
    updateScrollBars(win);
    win->UpdateTitle();
    win->RepaintPano();
    UpdateControls(false);
    QApplication::restoreOverrideCursor();
}

void OrravixQT::on_actionImgSelectAll_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    doc->selectAll();
    win->RepaintPano();
    UpdateControls(false);
}

void OrravixQT::on_actionDeselectAll_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    doc->deselectAll();
    win->RepaintPano();
    UpdateControls(false);
}

void OrravixQT::on_actionStitch360_triggered() { stitch(true); }
void OrravixQT::on_actionStitchPartial_triggered() { stitch(false); }

void OrravixQT::stitchTBAction_triggered()
{
    orx::PanoramaBase* doc = documentOf(activeChild());
    if (doc && (doc->getPanoMode() == orx::kPanoMultiRow || doc->getPanoMode() == orx::kPanoDocument))
        on_actionStitchPartial_triggered();
}

void OrravixQT::stitch(bool is360)
{
    if (QApplication::activeModalWidget())
        return;
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return;
    const int panoMode = doc->getPanoMode();
    // A document is never closed to a circle; a multi-row document is
    // aligned by the partial action (its "Panorama ausrichten"), which runs
    // the document's own multi-row pipeline.
    if (is360 && (panoMode == orx::kPanoDocument || panoMode == orx::kPanoMultiRow))
        return;
    if (!EqualFocalLengthCheck(win))
        return;
    if (doc->getStatus() != 0 && doc->getStatus() != 1) {
        Progress::Show(0);
        enterEditMode(win, 0, 0);
        Progress::Close();
    }
    doc->Enable16BitMode(doc->count16BitImages() > 0);
    orx::_panoconfig& cfg = *doc->config();
    if (panoMode == orx::kPanoDocument)
        cfg.presetsConfirmed = true;
    if (!cfg.presetsConfirmed && doc->imageCount() > 1) {
        cfg.useExifFocal = config.UseExifFocalLength;
        if (tool().setExif)
            tool().setExif(cfg.useExifFocal);
        if (cfg.useExifFocal && tool().exifButtonClicked)
            tool().exifButtonClicked();
        const QString text = tr("Keine Vorgaben für Brennweite und Horizont eingestellt! Jetzt einstellen?");
        if (yes(ShellMessageBox::warning(this, text, tr("Hinweis")))) {
            // The stitch resumes when the presets page is left.
            if (tool().setResumeStitch)
                tool().setResumeStitch(true);
            on_actionPresets_triggered();
            if (tool().setMode)
                tool().setMode(2, true, false, is360 ? 4 : 1);
            cfg.presetsConfirmed = true;
            return;
        }
    }
    const int status = doc->getStatus();
    if (doc->imageCount() == 1 && (status == 0 || status == 1) && (is360 || panoMode != orx::kPanoOneShot)) {
        const QString text = tr("Ein Panorama muss aus mindestens zwei Bildern bestehen. Trotzdem fortfahren?");
        if (!yes(ShellMessageBox::warning(this, text, tr("Hinweis"))))
            return;
    }
    cfg.presetsConfirmed = true;
    // The free space is looked at once per window; too little of it only
    // offers another folder.
    if (status < 2 && !win->freeSpaceAsked && !win->CheckTempDirSpace() && shellServices().showPreferences)
        shellServices().showPreferences(*this, true);
    win->freeSpaceAsked = true;
    if (doc->getStatus() != 0)
        enterEditMode(win, 0, 0);

    Progress::Show(1);
    DisableAll(true);
    if (!is360)
        win->RepaintPano();
    orx::TooltipWindow* panel = helpPanel(win);
    const bool panelShown = panel && panel->shown;
    if (panel)
        panel->shown = false;
    auto* multi = panoMode == orx::kPanoMultiRow ? dynamic_cast<orx::PanoramaMultiRow*>(doc) : nullptr;
    const std::vector<orx::PanoImage*> imagesBefore = *doc->getImages();
    bool ok = false;
    if (shellServices().stitch)
        ok = shellServices().stitch(doc, is360);
    else if (multi)
        ok = multi->StitchMultirow(true, false, false, false);
    else
        ok = doc->Stitch(is360, false, nullptr, nullptr, true);
    // The document resets the progress window's cancel flag as it rolls
    // back, so its own record tells a cancel from a failure.
    const bool cancelled = !ok && (doc->wasCancelled() || Progress::Canceled || (multi && multi->wasStitchCancelled()));
    if (panel && panelShown)
        panel->shown = true;
    EnableAll();
    Progress::Close();

    CheckZoom();
    if (!ok)
        enterEditMode(win, 1, 0);
    UpdateControls(false);
    // The aligned sphere is shown as the loader shows it: on the 2D view.
    if (ok && multi)
        if (QTabWidget* tabs = win->tabWidget())
            for (int t = 0; t < tabs->count(); ++t)
                if (MDIChildWin::displayModeOfPage(tabs, t) == 2) {
                    tabs->setCurrentIndex(t);
                    win->ZoomFullView();
                }
    // A single-row stitch leaves out the photographs that overlap nothing,
    // and a ring gains its closing copy: the count alone may not change.
    if (*doc->getImages() != imagesBefore)
        win->rearrangeImageManagerItems();
    updateScrollBars(win);
    win->UpdateTitle();
    win->updateImgManagerFeatures(true);
    // Either stitch moves the workflow on, so the shown help asks for new
    // content (the 360-degree one too, or it kept telling how to import).
    if (panel && panelShown)
        panel->contentValid = false;
    win->RepaintPano();
    // The document has rolled itself back; say so, so that a cancel is not
    // mistaken for a stitch that silently did nothing.
    if (cancelled)
        ShellMessageBox::information(this, tr("Das Ausrichten wurde abgebrochen. Das Projekt ist unverändert."),
                                     tr("Hinweis"));
    if (ok && multi)
        showAlignmentReport(this, multi);
}
