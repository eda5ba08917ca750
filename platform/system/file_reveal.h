#pragma once
// Shows a file to the user through the desktop's opener (xdg-open): a saved file's folder in the
// file manager, or a document in its viewer. The opener is started with an argument list, never
// through a shell, so names with spaces, quotes or semicolons are passed through untouched.

#include <QString>
#include <QStringList>

#include <functional>

namespace orx::platform {

// The program and arguments that reveal `filePath`; empty program when the path has no folder.
struct RevealCommand {
    QString program;
    QStringList arguments;
};
RevealCommand revealCommand(const QString& filePath);

// The opener's failure: kOpenerMissing when it could not be started, else its exit code (xdg-open:
// 2 the file does not exist, 3 no program for it, 4 the program failed).
constexpr int kOpenerMissing = -1;

// Starts `command` without waiting for it. `ended` runs once, later, on the calling (GUI) thread:
// with 0 when the command ended well, else with kOpenerMissing or its exit code. The process
// belongs to no object, so an opener (or the viewer it waits for) still running when the program
// quits is left running, not killed. False when there is nothing to start.
bool startWatched(const RevealCommand& command, std::function<void(int code)> ended);

// The folder of `filePath` in the file manager, or `path` itself in its program.
bool revealInFileManager(const QString& filePath, std::function<void(int code)> ended);
bool openWithDesktop(const QString& path, std::function<void(int code)> ended);

} // namespace orx::platform
