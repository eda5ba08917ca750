/*
 * Builds an xdg-open command and runs it as a detached-lifetime QProcess. Both public openers go
 * through startWatched, whose signal handlers share one callback, report the outcome and then
 * dispose of the process.
 */
#include "platform/system/file_reveal.h"

#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <utility>

namespace orx::platform {

RevealCommand revealCommand(const QString& filePath)
{
    if (filePath.isEmpty()) return {};
    const QFileInfo info(filePath);
    // A folder opens itself; for a file such as /a/b.jpg the result is /a.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (folder.isEmpty()) return {};
    return {QStringLiteral("xdg-open"), {folder}};
}

bool startWatched(const RevealCommand& command, std::function<void(int code)> ended)
{
    if (command.program.isEmpty()) return false;
    auto* process = new QProcess;
    // Shared, so that a start failure and a later end report only once.
    auto report = std::make_shared<std::function<void(int)>>(std::move(ended));
    // Runs inside a signal of the process, so deletion is deferred to the event loop. An empty
    // callback is allowed.
    auto finish = [process, report](int code) {
        if (*report) (*report)(code);
        *report = nullptr;
        process->deleteLater();
    };
    // A failed start emits no finished signal. Other errors are ignored here, because a crash also
    // emits finished and is reported there.
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(kOpenerMissing);
    });
    // After a crash the exit code means nothing, so 4 stands in.
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit ? code : 4);
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(command.program, command.arguments);
    return true;
}

bool revealInFileManager(const QString& filePath, std::function<void(int code)> ended)
{
    return startWatched(revealCommand(filePath), std::move(ended));
}

bool openWithDesktop(const QString& path, std::function<void(int code)> ended)
{
    if (path.isEmpty()) return false;
    return startWatched({QStringLiteral("xdg-open"), {path}}, std::move(ended));
}

} // namespace orx::platform
