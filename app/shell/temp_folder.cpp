#include "app/shell/temp_folder.h"

#include "shared/replacing_target.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// ---- Run folders.

// A run's folder is made as "claim-<pid>-XXXXXX", locked, and only then
// renamed to "run-<pid>-XXXXXX": a "run-" folder whose lock is free belongs
// to no live run. At the end it is renamed to "gone-<pid>-XXXXXX" before it
// is emptied, so that no file can be added under the old name meanwhile.
const char* const kRunPrefixes[] = {"run-", "claim-", "gone-"};

// The prefix index and pid of a run folder's name, or -1.
int runFolderKind(const std::string& name, long long* pid)
{
    for (int k = 0; k < 3; ++k) {
        const std::string prefix = kRunPrefixes[k];
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 10 ||
            name.size() != dash + 7)
            return -1;
        const std::string digits = name.substr(prefix.size(), dash - prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        *pid = std::atoll(digits.c_str());
        return k;
    }
    return -1;
}

struct Claimed {
    std::string base; // the temporary folder, trailing "/"
    std::string name; // "run-<pid>-XXXXXX"
    int fd = -1;      // open on the folder, holding its lock
};

std::mutex& claimsLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::vector<Claimed>& claims()
{
    static auto* c = new std::vector<Claimed>;
    return *c;
}

// Empties the folder open as dirfd, never following a link (a link is
// removed, not what it names). depth bounds the recursion.
void emptyFolderAt(int dirfd, int depth)
{
    const int listFd = ::dup(dirfd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 0)
                continue;
            const int sub = ::openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            emptyFolderAt(sub, depth - 1);
            ::close(sub);
            ::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirfd, n.c_str(), 0);
        }
    }
}

// Removes the folder `name` in base whose lock this process holds through fd.
void removeLockedFolder(const std::string& base, const std::string& name, int fd)
{
    // Out of the way first: a writer that still runs cannot add a file
    // under the old name, and may at most make an empty folder of that
    // name, whose lock is free.
    std::string gone = name;
    if (gone.rfind("gone-", 0) != 0)
        gone = "gone-" + name.substr(name.find('-') + 1);
    const std::string from = base + name, to = base + gone;
    const std::string& path = (from == to || std::rename(from.c_str(), to.c_str()) == 0) ? to : from;
    for (int attempt = 0; attempt < 5; ++attempt) {
        emptyFolderAt(fd, 16);
        if (::rmdir(path.c_str()) == 0 || errno == ENOENT)
            break;
    }
}

void stopOnSignal(int sig)
{
    static int pipeFd[2] = {-1, -1};
    if (sig == 0) {
        // Setting up: the handler only writes to a pipe (async-signal-safe);
        // a thread of its own removes the folders and ends the program.
        if (::pipe2(pipeFd, O_CLOEXEC) != 0)
            return;
        std::thread([] {
            unsigned char got = 0;
            while (::read(pipeFd[0], &got, 1) < 0 && errno == EINTR) {
            }
            releaseRunFolders();
            std::fprintf(stderr, "orravixqt: stopped by signal %d; temporary files removed\n", int(got));
            std::_Exit(128 + int(got));
        }).detach();
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    const int saved = errno;
    if (::write(pipeFd[1], &byte, 1) < 0) {
    }
    errno = saved;
}

} // namespace

std::wstring claimRunFolder(const std::wstring& tempFolder)
{
    if (const std::wstring known = runFolderIn(tempFolder); !known.empty())
        return known;
    const std::string base = local(withSlash(tempFolder)).toStdString();
    const std::string pid = std::to_string(long(::getpid()));
    std::string claim = base + "claim-" + pid + "-XXXXXX";
    if (!::mkdtemp(claim.data()))
        return {};
    const int fd = ::open(claim.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::string name = "run-" + pid + claim.substr(claim.size() - 7);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || std::rename(claim.c_str(), (base + name).c_str()) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::rmdir(claim.c_str());
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(claimsLock());
        claims().push_back({base, name, fd});
    }
    return QFile::decodeName(QByteArray::fromStdString(name + "/")).toStdWString();
}

std::wstring runFolderIn(const std::wstring& tempFolder)
{
    const std::string base = local(withSlash(tempFolder)).toStdString();
    std::lock_guard<std::mutex> lock(claimsLock());
    for (const Claimed& c : claims())
        if (c.base == base && c.fd >= 0)
            return QFile::decodeName(QByteArray::fromStdString(c.name + "/")).toStdWString();
    return {};
}

int removeEndedRunFolders(const std::wstring& tempFolder)
{
    const std::string base = local(withSlash(tempFolder)).toStdString();
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        names.push_back(e->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        long long pid = -1;
        const int kind = runFolderKind(name, &pid);
        if (kind < 0)
            continue;
        // A folder being claimed is locked only after it was made.
        if (kind == 1 && (pid == ::getpid() || processRunning(pid)))
            continue;
        // A link of that name is not followed, nor a folder of another user.
        const int fd = ::open((base + name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The lock held by a live run, this one's included, keeps its folder.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeLockedFolder(base, name, fd);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

void releaseRunFolders()
{
    std::lock_guard<std::mutex> lock(claimsLock());
    for (Claimed& c : claims()) {
        if (c.fd < 0)
            continue;
        removeLockedFolder(c.base, c.name, c.fd);
        ::close(c.fd);
        c.fd = -1;
    }
}

void releaseRunFoldersOnSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    stopOnSignal(0);
    struct sigaction sa {};
    sa.sa_handler = stopOnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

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
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    const long long own = ::getpid();
    int deleted = 0;
    for (const QString& name : names) {
        const long long pid = processIdOfTempName(name.toStdWString());
        // Other files only when they carry a run's id: the full-size copies
        // of earlier versions, which kept no folder per run.
        if (pid < 0 && !name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
            continue;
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
