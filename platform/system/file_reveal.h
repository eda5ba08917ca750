#pragma once
// Shows a saved file to the user: opens its folder in the desktop's file manager (xdg-open). The
// program is started detached with an argument list, never through a shell, so names with spaces,
// quotes or semicolons are passed through untouched.

#include <QString>
#include <QStringList>

namespace orx::platform {

// The program and arguments that reveal `filePath`; empty program when the path has no folder.
struct RevealCommand {
    QString program;
    QStringList arguments;
};
RevealCommand revealCommand(const QString& filePath);

// Starts the reveal command; false when there is nothing to open or it cannot be started.
bool revealInFileManager(const QString& filePath);

} // namespace orx::platform
