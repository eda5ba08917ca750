#include "shared/replacing_target.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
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

} // namespace

ReplacingTarget::ReplacingTarget(const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path t(target);
    if (fs::is_symlink(t, ec)) {
        const fs::path resolved = fs::weakly_canonical(t, ec);
        if (!ec)
            t = resolved;
    }
    target_ = t.string();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return;
    const fs::path folder = t.parent_path();

    // A short hidden name of our own, created exclusively: never an existing
    // file, never through a link.
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && temp_.empty(); ++attempt) {
        const uint64_t r = (uint64_t(rd()) << 32) ^ uint64_t(rd());
        const std::string name = (folder / (".orx" + hex64(r) + ".part")).string();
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
