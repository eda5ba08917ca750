// The viewer export's part of the main window: its menu entry, the glue's
// creation and release, and the tool window's viewer target.

#include "app/shell/mainwindow/viewer_export.h"

#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/toolbox/toolbox_dialog.h"
#include "app/window/mdi_child_win.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"

#include <QApplication>

// Wraps the create and release services rather than replacing them: the previously registered
// createExports runs before the work added here and the previous releaseExports after it, so that
// teardown mirrors setup.
void connectViewerExportServices(ShellServices& s)
{
    auto createPrevious = s.createExports;
    s.createExports = [createPrevious](OrravixQT& window) {
        if (createPrevious)
            createPrevious(window);
        // A repeated call keeps the existing object and only sets the two hooks again.
        if (!Exports)
            Exports = new PanoExport;
        ToolboxHooks& t = toolboxHooks();
        t.viewerExportDialog = [](orx::PanoramaBase* doc, QWidget* parent, int width, int height) {
            // Exports is read when the hook is called, not when it is set, so a call without the
            // object yields an empty path.
            return Exports ? Exports->exportAppletShowDialog(doc, parent, width, height) : std::wstring();
        };
        t.viewerSaveImage = [](orx::PanoramaBase* doc, void* image, int kind) {
            if (Exports)
                Exports->exportAppletSaveImage(doc, nullptr, image, kind);
        };
    };
    auto releasePrevious = s.releaseExports;
    s.releaseExports = [releasePrevious] {
        // The hooks are cleared before the object they use is deleted. Nulling Exports lets a
        // later createExports make a new one.
        toolboxHooks().viewerExportDialog = nullptr;
        toolboxHooks().viewerSaveImage = nullptr;
        delete Exports;
        Exports = nullptr;
        if (releasePrevious)
            releasePrevious();
    };
    chainActions(s, [](OrravixQT&, std::string_view action) {
        if (action != "actionSaveAsFlash")
            return false;
        // For this action the answer is true even when nothing can be exported; false is kept for
        // other action names.
        if (QApplication::activeModalWidget() || !Exports)
            return true;
        MDIChildWin* c = activeProjectWindow();
        orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
        if (doc && doc->resultImage())
            Exports->exportApplet(doc);
        return true;
    });
}
