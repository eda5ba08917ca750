// "Über...", "Handbuch öffnen", the viewer documentation, "Auf Updates
// prüfen..." and the start-up check, the debug console and the notice box.

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/notification_box.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/app_paths.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "platform/system/file_reveal.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// A manual the package does not carry is told, not handed to the desktop's
// opener, which would fail without a word.
void openInProgramFolder(const QString& name)
{
    // Name and folder are joined without a separator, so ExeDir has to end with one. The native
    // form is also what the user reads in the message.
    const QString path = QDir::toNativeSeparators(QString::fromStdWString(ExeDir) + name);
    if (!QFileInfo(path).isFile()) {
        const QString text = OrravixQT::tr("Datei %1 nicht gefunden!").arg(path) + QStringLiteral("\n")
                             + OrravixQT::tr("Das Handbuch ist mit diesem Programm nicht installiert.");
        Progress::MessageBoxCritical(text.toStdWString().c_str(), OrravixQT::tr("Fehler").toStdWString().c_str());
        return;
    }
    // Covers an empty opener and one that could not start. A failure that shows only later is
    // reported by the opener's own callback.
    if (!openDocument() || !openDocument()(path))
        tellOpenerFailure(path, orx::platform::kOpenerMissing);
}

} // namespace

// Creates the console once; further calls keep the existing one. The window is its parent and
// deletes it along with itself.
void createDebugConsole(OrravixQT& window)
{
    if (!dconsole)
        dconsole = new DConsoleDialog(&window);
}

void connectHelpActions(ShellServices& s)
{
    // The notice box and the start-up check are set only when still empty, while the action
    // handler below is wrapped in each case.
    if (!s.notificationBox)
        s.notificationBox = [](QWidget* parent, const QString& title, const QString& text) {
            return NotificationBox::show(parent, title, text);
        };
    if (!s.updateCheck)
        s.updateCheck = [](OrravixQT& window) { UpdateCheckDialog::checkForUpdates(&window, false, 1, 3, false); };
    // Copied before s.action is replaced, and captured by value. A reference would lead the new
    // handler back to itself without end.
    auto previous = s.action;
    s.action = [previous](OrravixQT& window, std::string_view action) {
        if (action == "actionAbout") {
            auto about = std::make_unique<AboutDialog>(&window);
            about->exec();
        } else if (action == "actionCheckForUpdates") {
            // The menu entry uses the same check as the start-up entry above, but with different
            // arguments.
            UpdateCheckDialog::checkForUpdates(&window, true, 5, 0, true);
        } else if (action == "actionOpenManual") {
            // The file name passes through tr, so a translation can point to a manual in another
            // language. It has to match the name of the installed file exactly.
            openInProgramFolder(OrravixQT::tr("Orravix Handbuch.pdf"));
        } else if (action == "actionOpenViewerDocu") {
            openInProgramFolder(OrravixQT::tr("OrravixViewer/Dokumentation.pdf"));
        } else if (previous) {
            // Actions not handled here go on to the earlier handler; without one they are dropped
            // silently.
            previous(window, action);
        }
    };
}
