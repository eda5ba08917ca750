#pragma once
// Shows a file to the user through the desktop's opener (xdg-open): a saved file's folder in the
// file manager, or a document in its viewer. The opener is started with an argument list, never
// through a shell, so names with spaces, quotes or semicolons are passed through untouched.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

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

// Starts `command` without waiting for it. `failed` runs later on the calling (GUI) thread when the
// command cannot start or ends with a non-zero code; an opener that keeps running says nothing.
// The process belongs to `owner` (gone with it). False when there is nothing to start.
bool startWatched(const RevealCommand& command, QObject* owner, std::function<void(int code)> failed);

// The folder of `filePath` in the file manager, or `path` itself in its program.
bool revealInFileManager(const QString& filePath, QObject* owner, std::function<void(int code)> failed);
bool openWithDesktop(const QString& path, QObject* owner, std::function<void(int code)> failed);

} // namespace orx::platform
