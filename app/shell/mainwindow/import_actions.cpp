// "Panoramabild importieren..." and the new-project wizard's event 1707: one
// finished panorama image into an empty project, described in the panorama
// import dialog unless the file describes itself.

#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/open_dialogs.h"
#include "app/dialogs/pano_import_dialog.h"
#include "app/dialogs/raw_settings_dialog.h"
#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/document/panorama_base.h"
#include "core/editing/horizon_mouse_handler.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QFileInfo>
#include <QSpinBox>

#include <memory>

namespace {

// Null until the first import without usable XMP data has created the dialog, and again once
// closeEvent has deleted it, so callers test the result.
PanoImportDialog* importDialog(OrravixQT& window)
{
    return qobject_cast<PanoImportDialog*>(window.panoImportDialog);
}

// Marks the panel's content as out of date before showing it. The repaint follows even when the
// window has no renderer or panel.
void showHelpPanel(MDIChildWin* c)
{
    if (c->renderer() && c->renderer()->helpPanel) {
        c->renderer()->helpPanel->contentValid = false;
        c->renderer()->helpPanel->shown = true;
    }
    c->RepaintPano();
}

// Each hook looks the dialog up again when it is called instead of capturing it. closeEvent
// deletes the dialog and clears window.panoImportDialog, after which the hooks find null and do
// nothing; a captured pointer would dangle.
void connectImportDialogHooks(OrravixQT& window)
{
    orx::HostHooks& h = orx::hostHooks();
    OrravixQT* w = &window;
    h.panoImportVisible = [w] { return importDialog(*w) && importDialog(*w)->isVisible(); };
    h.panoImportUpdate = [w] {
        if (PanoImportDialog* d = importDialog(*w))
            d->FormUpdate(nullptr);
    };
    h.horzImportEditUpdate = [w] {
        if (PanoImportDialog* d = importDialog(*w))
            d->horizonEdit->repaint();
    };
}

} // namespace

// Runs the shared open dialog for a single file, loads it and then takes one of two ways: a file
// whose XMP data can be applied is stitched and rendered at once, any other one is handed to the
// import dialog. That dialog is not modal, so the function returns while it is still open. With
// fromWizard a failed load leads back to the project wizard instead of the help panel.
void importPanoImage(OrravixQT& window, bool fromWizard)
{
    auto* c = qobject_cast<MDIChildWin*>(window.activeProjectWindow());
    orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
    // Nothing has been changed yet at this point, so this return needs no restoreFrame. Every
    // return below does.
    if (!doc || doc->getStatus() > 1 || doc->imageCount() > 0 || !OpenDialog)
        return;
    // The working directory belongs to the whole process. It is kept here because the next line
    // moves it to the import folder.
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    QDir::setCurrent(QString::fromStdWString(config.ImportDir));
    OpenDialog->SetInitialDir(config.ImportDir);
    const std::wstring title = OpenDialog->GetTitle();
    OpenDialog->SetMultiselect(false);
    OpenDialog->SetTitle(OrravixQT::tr("Panoramabild importieren...").toStdWString());
    // OpenDialog is shared with the other open commands, so multiple selection, title and working
    // directory are put back on each way out. Multiple selection is set to true, not to a
    // remembered value.
    auto restoreFrame = [&] {
        OpenDialog->SetMultiselect(true);
        OpenDialog->SetTitle(title);
        QDir::setCurrent(cwd);
    };
    if (!OpenDialog->Execute()) {
        showHelpPanel(c);
        restoreFrame();
        return;
    }
    // From here on each exit also has to call restoreOverrideCursor, since Qt stacks override
    // cursors and a missing call would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    const QString path = QString::fromStdWString(OpenDialog->GetFileName());
    std::vector<std::string> paths{path.toUtf8().toStdString()};
    // Full size and no turning: the image is the finished panorama.
    c->document()->loadImages(paths, false, -1);
    // Stored with a closing separator, e.g. /home/u/pics/a.jpg gives /home/u/pics/. This happens
    // before the load is checked, so the folder is remembered even if the picture could not be
    // read.
    config.ImportDir = QDir::toNativeSeparators(QFileInfo(path).absolutePath() + "/").toStdWString();
    Progress::Close();
    window.CheckZoom();
    // A failed load is recognised by the document still being empty.
    if (doc->imageCount() == 0) {
        // Posted, not called, so the wizard opens after this function has restored cursor and
        // dialog. The event carries the project window, and customEvent checks that it still
        // exists before using it.
        if (fromWizard)
            QCoreApplication::postEvent(&window,
                                        new QChildEvent(static_cast<QEvent::Type>(AppEvent::ProjectWizard), c));
        else
            showHelpPanel(c);
        QApplication::restoreOverrideCursor();
        restoreFrame();
        return;
    }
    doc->EditMode(1, -1);
    c->EditMode(1);
    doc->setSrcIsPano(true, 180.0, 0.5);
    // Eight bytes per pixel is the case that switches the document to its 16-bit mode; other
    // depths leave the mode alone.
    if (doc->image(0)->bytesPerPixel == 8)
        doc->Enable16BitMode(true);
    // Both are switched off before either of the Stitch calls below, as a single finished picture
    // has no neighbour to be matched with.
    doc->config()->autoMatch = false;
    doc->config()->autoCorrect = false;
    if (doc->readAndApplyXMPProperties(path.toUtf8().toStdString())) {
        doc->Stitch(doc->config()->full360, false, nullptr, nullptr, true);
        doc->EditMode(0, 0);
        c->EditMode(0);
        if (c->displayProps())
            c->displayProps()->UpdateScrollBars();
        c->UpdateTitle();
        window.UpdateControls(false);
        c->RepaintPano();
        window.on_actionRender_triggered();
    } else {
        // Created once and reused for later imports. The callbacks capture only the main window,
        // so they need no renewal when the project changes.
        PanoImportDialog* dialog = importDialog(window);
        if (!dialog) {
            dialog = new PanoImportDialog(&window);
            window.panoImportDialog = dialog;
            OrravixQT* w = &window;
            dialog->disableAll = [w] { w->DisableAll(false); };
            dialog->enableAll = [w] { w->EnableAll(); };
            dialog->updateControls = [w] { w->UpdateControls(false); };
            dialog->render = [w] { w->on_actionRender_triggered(); };
            connectImportDialogHooks(window);
        }
        // Set on every import, because a reused dialog still points at the project it served last.
        dialog->window = c;
        dialog->document = doc;
        doc->EditMode(2, 0);
        c->replaceMouseHandler(new orx::HorizonMouseHandler(c, c->document(), c->displayProps(), c->renderer()));
        doc->Stitch(false, false, nullptr, nullptr, true);
        dialog->show();
    }
    if (c->displayProps())
        c->displayProps()->UpdateScrollBars();
    c->UpdateTitle();
    window.UpdateControls(false);
    c->RepaintPano();
    QApplication::restoreOverrideCursor();
    restoreFrame();
}

// In the one-shot task the imported picture is marked and stitched through
// the one-shot dialog, which stays until "Fertig!".
static void offerOneShotImport(OrravixQT& window)
{
    auto* c = qobject_cast<MDIChildWin*>(window.activeProjectWindow());
    orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
    // Mode 2 is the one the OneShotTask event sets. A project without images or with a status
    // above 1 is left alone, so a cancelled import into an empty project opens no dialog.
    if (!doc || doc->getPanoMode() != 2 || doc->imageCount() == 0 || doc->getStatus() > 1)
        return;
    auto* dialog = window.findChild<OneShotImportDialog*>();
    if (!dialog) {
        dialog = new OneShotImportDialog(&window);
        OrravixQT* w = &window;
        dialog->disableAll = [w] { w->DisableAll(false); };
        dialog->enableAll = [w] { w->EnableAll(); };
        dialog->updateControls = [w] { w->UpdateControls(false); };
        dialog->render = [w] { w->on_actionRender_triggered(); };
    }
    dialog->window = c;
    dialog->document = doc;
    // The project window can be closed under the floating dialog: then it
    // leaves without a stitch and the controls come back.
    QObject::connect(c, &QObject::destroyed, dialog, [dialog, w = &window] {
        dialog->window = nullptr;
        dialog->document = nullptr;
        dialog->hide();
        dialog->deleteLater();
        w->EnableAll();
        w->UpdateControls(false);
    });
    dialog->show();
}

// Puts this handler in front of the one already in s.action. Names it does not know go on to that
// earlier handler, if there is one.
void connectImportActions(ShellServices& s)
{
    // The open dialog's RAW question leads here; it restores the RAW block
    // itself when this is not accepted.
    if (!VOpenDialogEx::rawSettings)
        VOpenDialogEx::rawSettings = [](const std::wstring& file) {
            // MonitorGamma holds three tables of 256 entries one after the other, hence the
            // offsets 0, 256 and 512.
            RawSettingsDialog::RedG = MonitorGamma;
            RawSettingsDialog::GreenG = MonitorGamma + 256;
            RawSettingsDialog::BlueG = MonitorGamma + 512;
            auto dialog = std::make_unique<RawSettingsDialog>(PanoMain, file);
            return dialog->exec() == QDialog::Accepted;
        };
    // Copied before s.action is replaced; otherwise the earlier handlers would be lost.
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionImportPanoImage")
            importPanoImage(window, false);
        else if (action == "importPanoImageFromWizard")
            importPanoImage(window, true);
        else if (action == "offerOneShotImport")
            offerOneShotImport(window);
        else if (action == "actionImportImages" || action == "actionImportImages2") {
            // The earlier handler does the import itself. It has to run first, because
            // offerOneShotImport judges the project by the images it then holds.
            if (previous)
                previous(window, action);
            offerOneShotImport(window);
        } else if (previous)
            previous(window, action);
    };
}
