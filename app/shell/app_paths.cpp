/*
 * Works out the program's folders and publishes them as globals that other code reads. initPaths
 * does the work in a fixed order, because the later strings are built from the earlier ones, and
 * the two path functions can also be called on their own.
 */
#include "app/shell/app_paths.h"

#include "app/shell/host/config.h"
#include "app/shell/host/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

std::wstring ExeDir;
std::wstring AppDataDir;
std::string AppDataDirC;
std::wstring OwnFilesDir;

namespace {

std::wstring withSlash(std::wstring s)
{
    if (s.empty() || s.back() != L'/')
        s += L'/';
    return s;
}

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

std::wstring getAppDataPath()
{
    // The user's configuration folder ($XDG_CONFIG_HOME or ~/.config), where
    // the settings file helpers look for "Orravix2/" as well.
    std::wstring folder = orx::defaultSettingsFolder();
    const std::wstring leaf = L"Orravix2/";
    // Cuts the leaf and the slash before it: "/home/u/.config/Orravix2/" becomes
    // "/home/u/.config". A folder without that ending stays whole.
    if (folder.size() > leaf.size() && folder.compare(folder.size() - leaf.size(), leaf.size(), leaf) == 0)
        folder.resize(folder.size() - leaf.size() - 1);
    return native(QString::fromStdWString(folder));
}

std::wstring getOwnFilesPath()
{
    return native(QDir::homePath());
}

void initPaths()
{
    ExeDir = withSlash(native(QCoreApplication::applicationDirPath()));
    AppDataDir = withSlash(getAppDataPath());
    const QString perUser = QString::fromStdWString(AppDataDir + L"Orravix2");
    if (!QFileInfo::exists(perUser))
        QDir().mkpath(QFileInfo(perUser).absoluteFilePath());
    // Extended before the UTF-8 copy is taken, so that both strings name the same folder.
    AppDataDir += L"Orravix2/";
    AppDataDirC = QString::fromStdWString(AppDataDir).toUtf8().toStdString();
    OwnFilesDir = withSlash(getOwnFilesPath());
    config.ProjectionSaveDir = OwnFilesDir;
}
