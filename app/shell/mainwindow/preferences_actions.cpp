// "Einstellungen...", the temporary-space question's way to the folder page
// and the focal panel's camera editor.

#include "app/dialogs/cam_edit_dialog.h"
#include "app/dialogs/prefs_dialog.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/document/panorama_base.h"

#include <memory>

// The dialog edits a copy, so cancelling leaves the caller's record untouched; true is returned
// after the changes were written back.
bool editCameraRecord(QWidget* parent, orx::_digicam* camera)
{
    if (!camera)
        return false;
    CamEditDialog editor(parent);
    editor.cam = *camera;
    if (editor.exec() != QDialog::Accepted)
        return false;
    *camera = editor.cam;
    return true;
}

void showPrefsDlg(OrravixQT& window, bool onFolderPage)
{
    auto dialog = std::make_unique<PrefsDialog>(&window);
    if (onFolderPage)
        dialog->tabWidget->setCurrentWidget(dialog->tempSheet);
    // The callback borrows the window by reference, which holds because the dialog is destroyed
    // when this function returns.
    dialog->switchTempDir = [&window](int* fellBack) { return window.UpdateTempDir(fellBack); };
    dialog->settingsFile = OrravixQT::settingsFile();
    if (dialog->exec() == QDialog::Accepted) {
        window.update();
        ShellServices& s = shellServices();
        const std::vector<QWidget*> windows = s.projectWindows ? s.projectWindows() : std::vector<QWidget*>{};
        for (QWidget* w : windows) {
            auto* c = qobject_cast<MDIChildWin*>(w);
            orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
            if (!doc)
                continue;
            // Projects at status 0 or 1 take over the new blending default; from status 2 on they
            // keep the setting they have.
            if (doc->getStatus() <= 1)
                doc->config()->adaptiveBlending = config.stitch.Adaptive != 0;
            c->RepaintPano();
            doc->checkDigicam();
        }
        if (s.updateOverview)
            s.updateOverview(window);
    }
}

void connectPreferencesActions(ShellServices& s)
{
    // An entry bound earlier is kept, whereas the action handler below is wrapped in either case.
    if (!s.showPreferences)
        s.showPreferences = [](OrravixQT& window, bool tempPage) { showPrefsDlg(window, tempPage); };
    // The old handler is copied before the slot is overwritten; capturing the slot by reference
    // would make the lambda call itself. With no earlier handler, other names are dropped.
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionPreferences")
            showPrefsDlg(window, false);
        else if (previous)
            previous(window, action);
    };
}
