/*
 * Links the main window's menus and helper widgets to their handlers through the single
 * ShellServices::action function. Each handler wraps the one installed before it, so an action
 * name travels from the newest handler to the oldest until one takes it. The connect functions
 * here set up that chain and give the image manager dock its way to the main window, which is
 * looked up anew on each call.
 */
#include "app/shell/mainwindow/menu_actions.h"

#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/viewer_export.h"
#include "app/shell/shell_hooks.h"
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_child_win.h"
#include "app/window/rotate_dialog.h"
#include "core/preview/display_props.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>

void chainActions(ShellServices& s, ActionHandler handler)
{
    auto previous = s.action;
    // The earlier chain is held by value inside the new one. With A chained first and B second, a
    // name is offered to B and reaches A only if B returns false.
    s.action = [previous, handler](OrravixQT& window, std::string_view action) {
        if (!handler(window, action) && previous)
            previous(window, action);
    };
}

InformationDialogs& informationDialogs()
{
    static InformationDialogs d;
    return d;
}

void refreshProjectWindow(OrravixQT& window, MDIChildWin* c)
{
    // Without a window only the thumbnails are refreshed.
    if (c) {
        if (c->displayProps())
            c->displayProps()->UpdateScrollBars();
        c->UpdateTitle();
        c->RepaintPano();
    }
    // The event lives on the stack, so it must be sent; a posted event would be deleted by Qt's
    // queue.
    QEvent ev(static_cast<QEvent::Type>(kThumbnailUpdateEvent));
    QCoreApplication::sendEvent(&window, &ev);
}

void placeLikeMain(QDialog* dialog, QWidget* main)
{
    if (!main)
        return;
    dialog->move(main->pos());
    dialog->resize(main->size());
    if (main->isMaximized())
        dialog->setWindowState(dialog->windowState() | Qt::WindowMaximized);
}

void connectActionHandlers(ShellServices& s)
{
    connectMenuActions(s);
    connectProjectionPrintServices(s);
    connectEditingActions(s);
    connectDialogServices(s);
    connectViewerExportServices(s);
}

void connectMenuActions(ShellServices& s)
{
    connectViewActions(s);
    connectImageActions(s);
    connectPanoramaActions(s);
    ImageManageWidget::Hooks& h = ImageManageWidget::hooks();
    // Asked at call time: the main window's destructor clears this pointer, and the hooks then
    // return null or do nothing.
    auto main = [] { return qobject_cast<OrravixQT*>(shellMainWindow()); };
    h.action = [main](const char* name) -> QAction* {
        OrravixQT* w = main();
        return w ? w->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    };
    h.imageMenu = [main]() -> QMenu* {
        OrravixQT* w = main();
        return w ? w->ui.menuInputImages : nullptr;
    };
    h.prepareImageMenu = [main] {
        if (OrravixQT* w = main())
            w->on_menuInputImages_aboutToShow();
    };
    h.updateControls = [main] {
        if (OrravixQT* w = main())
            w->UpdateControls(false);
    };
    RotateDialog::gammaTables() = MonitorGamma;
}
