// "Über...", "Handbuch öffnen", the viewer documentation, "Auf Updates
// prüfen..." and the start-up check, the debug console and the notice box.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/notification_box.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/app_paths.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"

#include <QDesktopServices>
#include <QUrl>

#include <memory>

namespace {

void openInProgramFolder(const QString& name)
{
    // A local-file URL, so that "#", "?" or "%" in the folder stay part of the path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(ExeDir) + name));
}

} // namespace

void createDebugConsole(OrravixQT& window)
{
    if (!dconsole)
        dconsole = new DConsoleDialog(&window);
}

void connectHelpActions(ShellServices& s)
{
    if (!s.notificationBox)
        s.notificationBox = [](QWidget* parent, const QString& title, const QString& text) {
            return NotificationBox::show(parent, title, text);
        };
    if (!s.updateCheck)
        s.updateCheck = [](OrravixQT& window) { UpdateCheckDialog::checkForUpdates(&window, false, 1, 3, false); };
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionAbout") {
            auto about = std::make_unique<AboutDialog>(&window);
            about->exec();
        } else if (action == "actionCheckForUpdates") {
            UpdateCheckDialog::checkForUpdates(&window, true, 5, 0, true);
        } else if (action == "actionOpenManual") {
            openInProgramFolder(OrravixQT::tr("Orravix Handbuch.pdf"));
        } else if (action == "actionOpenViewerDocu") {
            openInProgramFolder(OrravixQT::tr("OrravixViewer/Dokumentation.pdf"));
        } else if (previous) {
            previous(window, action);
        }
    };
}
