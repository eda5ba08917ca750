#include "platform/system/file_reveal.h"

#include <QFileInfo>
#include <QProcess>

namespace orx::platform {

RevealCommand revealCommand(const QString& filePath)
{
    if (filePath.isEmpty()) return {};
    const QFileInfo info(filePath);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (folder.isEmpty()) return {};
    return {QStringLiteral("xdg-open"), {folder}};
}

bool revealInFileManager(const QString& filePath)
{
    const RevealCommand c = revealCommand(filePath);
    if (c.program.isEmpty()) return false;
    return QProcess::startDetached(c.program, c.arguments);
}

} // namespace orx::platform
