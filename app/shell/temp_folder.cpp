#include "app/shell/temp_folder.h"

#include "shared/replacing_target.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::wstring withSlash(std::wstring s)
{
    if (s.empty() || s.back() != L'/')
        s += L'/';
    return s;
}

QByteArray local(const std::wstring& path)
{
    return QFile::encodeName(QString::fromStdWString(path));
}

// A private folder: a real directory (no symlink) owned by this user, with
// no access for others. Created with mode 0700 when missing.
bool ensurePrivateDir(const std::wstring& path)
{
    const QByteArray p = local(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(p.constData(), 0700) != 0)
            return false;
        if (::lstat(p.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

bool makeTempFolder(const std::wstring& root, const std::wstring& sub, bool privateRoot)
{
    if (privateRoot) {
        if (!ensurePrivateDir(root.substr(0, root.size() - 1)))
            return false;
    } else if (!QDir(QString::fromStdWString(root)).exists() && !QDir().mkpath(QString::fromStdWString(root))) {
        return false;
    }
    const std::wstring folder = root + sub;
    return ensurePrivateDir(folder.substr(0, folder.size() - 1));
}

bool processRunning(long long pid)
{
    if (pid <= 0 || pid > 0x7fffffffLL)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::wstring systemTempRoot()
{
    const std::wstring base = withSlash(QDir::toNativeSeparators(QDir::tempPath()).toStdWString());
    return base + L"orravix-" + std::to_wstring(::geteuid()) + L"/";
}

bool updateTempDir(orx::_CONFIG& cfg, int* fellBack)
{
    cfg.TempSub = L"pano_temp/";
    const bool system = cfg.UseWinTemp != 0;
    cfg.TempRoot = system ? systemTempRoot() : withSlash(cfg.TempDir);
    if (makeTempFolder(cfg.TempRoot, cfg.TempSub, system))
        return true;
    if (system)
        return false; // nowhere else to go
    if (fellBack)
        *fellBack = 1;
    cfg.TempRoot = systemTempRoot();
    return makeTempFolder(cfg.TempRoot, cfg.TempSub, true);
}

long long processIdOfTempName(const std::wstring& fileName)
{
    if (fileName.size() < 5 || fileName.compare(0, 3, L"pan") != 0)
        return -1;
    long long pid = 0;
    std::size_t i = 3;
    for (; i < fileName.size() && i < 3 + 16; ++i) {
        const wchar_t c = fileName[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else
            break;
        pid = pid * 16 + digit;
    }
    if (i == 3 || i >= fileName.size() || fileName[i] != L'_')
        return -1;
    return pid;
}

int cleanUpTempDir(const std::wstring& folder)
{
    const QDir dir(QString::fromStdWString(folder));
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*.bmp")}, QDir::Files | QDir::Hidden);
    const long long own = ::getpid();
    int deleted = 0;
    for (const QString& name : names) {
        const long long pid = processIdOfTempName(name.toStdWString());
        if (pid >= 0 && pid != own && processRunning(pid))
            continue; // another running program's live file
        if (QFile::remove(dir.filePath(name)))
            ++deleted;
    }
    return deleted;
}

int cleanUpSaveLeftovers(const orx::_CONFIG& cfg)
{
    std::set<QString> folders;
    for (const std::wstring* f : {&cfg.SaveProjDir, &cfg.SaveImgDir, &cfg.SaveLayerDir, &cfg.QTVRSaveDir,
                                  &cfg.AppletSaveDir, &cfg.ScreenSaverSaveDir, &cfg.ProjectionSaveDir})
        if (!f->empty())
            folders.insert(QDir::cleanPath(QString::fromStdWString(*f)));
    if (cfg.UseImportAsExportDir && !cfg.ImportDir.empty())
        folders.insert(QDir::cleanPath(QString::fromStdWString(cfg.ImportDir)));
    int deleted = 0;
    for (const QString& folder : folders)
        deleted += orx::ReplacingTarget::removeLeftovers(QFile::encodeName(folder).toStdString());
    return deleted;
}
