#include "platform/system/file_reveal.h"

#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace orx::platform {

RevealCommand revealCommand(const QString& filePath)
{
    if (filePath.isEmpty()) return {};
    const QFileInfo info(filePath);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (folder.isEmpty()) return {};
    return {QStringLiteral("xdg-open"), {folder}};
}

bool startWatched(const RevealCommand& command, QObject* owner, std::function<void(int code)> failed)
{
    if (command.program.isEmpty()) return false;
    auto* process = new QProcess(owner);
    // Shared, so that a start failure and a later end report only once.
    auto report = std::make_shared<std::function<void(int)>>(std::move(failed));
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (*report) (*report)(kOpenerMissing);
        *report = nullptr;
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        const int result = status == QProcess::NormalExit ? code : 4;
        if (result != 0 && *report) (*report)(result);
        *report = nullptr;
        process->deleteLater();
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(command.program, command.arguments);
    return true;
}

bool revealInFileManager(const QString& filePath, QObject* owner, std::function<void(int code)> failed)
{
    return startWatched(revealCommand(filePath), owner, std::move(failed));
}

bool openWithDesktop(const QString& path, QObject* owner, std::function<void(int code)> failed)
{
    if (path.isEmpty()) return false;
    return startWatched({QStringLiteral("xdg-open"), {path}}, owner, std::move(failed));
}

} // namespace orx::platform
