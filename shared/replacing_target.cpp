#include "shared/replacing_target.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orx {

namespace {

std::string hex64(uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Makes the data of an existing file (or folder entry) durable.
bool syncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool processGone(long pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

long ReplacingTarget::ownerOf(const std::string& name)
{
    // ".orx-" pid "-" 16 hex digits ".part"
    static const std::string head = ".orx-", tail = ".part";
    if (name.size() < head.size() + 1 + 1 + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    size_t i = head.size();
    long pid = 0;
    const size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digits < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == digits || i >= name.size() || name[i] != '-')
        return -1;
    ++i;
    if (name.size() - tail.size() - i != 16)
        return -1;
    for (; i < name.size() - tail.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return -1;
    return pid;
}

namespace {

// Deletes the fresh files in folder whose owner `take` accepts.
template <class Take>
int removeFreshFiles(const std::string& folder, Take take)
{
    const int savedErrno = errno;
    int removed = 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const long pid = ReplacingTarget::ownerOf(it->path().filename().string());
        if (pid < 0 || !take(pid))
            continue;
        struct stat st {};
        // Only our own regular files; a link or folder of that name stays.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    errno = savedErrno;
    return removed;
}

std::filesystem::path resolvedTarget(const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path t(target);
    if (fs::is_symlink(t, ec)) {
        const fs::path resolved = fs::weakly_canonical(t, ec);
        if (!ec)
            t = resolved;
    }
    return t;
}

} // namespace

int ReplacingTarget::removeLeftovers(const std::string& folder)
{
    const long own = long(::getpid());
    return removeFreshFiles(folder, [own](long pid) { return pid != own && processGone(pid); });
}

int ReplacingTarget::removeOwn(const std::string& folder)
{
    const long own = long(::getpid());
    return removeFreshFiles(folder, [own](long pid) { return pid == own; });
}

std::string ReplacingTarget::freshFolderOf(const std::string& target)
{
    return resolvedTarget(target).parent_path().string();
}

ReplacingTarget::ReplacingTarget(const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path t = resolvedTarget(target);
    target_ = t.string();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return;
    const fs::path folder = t.parent_path();
    // Fresh files of killed saves go before this one starts.
    removeLeftovers(folder.string());

    // A hidden name of our own that carries the process id, so that the
    // fresh file of a killed save can be told from that of a running one;
    // created exclusively: never an existing file, never through a link.
    std::random_device rd;
    const std::string stem = ".orx-" + std::to_string(long(::getpid())) + "-";
    for (int attempt = 0; attempt < 16 && temp_.empty(); ++attempt) {
        const uint64_t r = (uint64_t(rd()) << 32) ^ uint64_t(rd());
        const std::string name = (folder / (stem + hex64(r) + ".part")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_ = name;
        } else if (errno != EEXIST) {
            return;
        }
    }
}

ReplacingTarget::~ReplacingTarget()
{
    discard();
}

bool ReplacingTarget::commit()
{
    if (temp_.empty())
        return false;
    bool ok = syncPath(temp_, 0);
    if (ok) {
        struct stat st {};
        if (::stat(target_.c_str(), &st) == 0) {
            // Checked again: the path may have changed since the start.
            ok = S_ISREG(st.st_mode);
            if (ok)
                ::chmod(temp_.c_str(), st.st_mode & 07777);
        }
        ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
    }
    if (!ok) {
        discard();
        return false;
    }
    temp_.clear();
    // The rename itself becomes durable with the folder.
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    syncPath(folder.empty() ? std::string(".") : folder, O_DIRECTORY);
    return true;
}

void ReplacingTarget::discard()
{
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace orx
