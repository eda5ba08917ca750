/*
 * Creates, checks and removes files through POSIX calls. Both writers first claim the target name
 * with createExclusive, then fill the file, and unlink it again if filling it fails. The reason
 * for a failure is carried past the cleanup calls by hand, because each of them may overwrite
 * errno.
 */
#include "core/document/detail/temp_file.h"

#include "core/image/bmp_io.h"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orx::detail {
namespace {

// O_CREAT with O_EXCL makes the existence test and the creation one step, so no other process can
// slip a file in between. An open interrupted by a signal is repeated.
int createExclusive(const std::string& path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A write may take fewer bytes than asked: if 40000 of 65536 are taken, p moves on by 40000 and
// the loop writes the remaining 25536.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, since the loop would otherwise never
        // advance.
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

bool copyToNewFile(const std::string& source, const std::string& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    // Refuses directories and devices before the target is created, so this exit has nothing to
    // delete.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = createExclusive(target);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0)
            break;
        if (!writeAll(out, buf, size_t(r))) {
            ok = false;
            break;
        }
    }
    int error = ok ? 0 : errno;
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts. An earlier
    // error keeps precedence.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(target.c_str());
        errno = error; // the write's reason, for the caller
    }
    return ok;
}

bool writeBmpToNewFile(tbaseImageData* image, const std::string& path)
{
    // Reserve the name exclusively; the writer then reopens that same file.
    // The per-user folder (mode 0700) keeps others from swapping it, and the
    // inode check below catches a swap all the same.
    const int fd = createExclusive(path);
    if (fd < 0)
        return false;
    bool ok = false;
    int error = 0;
    try {
        ok = BmpIO::saveAsRGBBMP(image, path.c_str(), true);
        error = ok ? 0 : errno;
    } catch (const std::bad_alloc&) {
        ok = false; // the row buffer: as a failed write
        error = ENOMEM;
    }
    struct stat reserved, now;
    // The descriptor still refers to the file created above, while lstat looks at what the name
    // refers to now, without following a link. Equal device and inode numbers mean both are the
    // same file.
    if (::fstat(fd, &reserved) != 0 || ::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
        reserved.st_ino != now.st_ino || reserved.st_dev != now.st_dev) {
        ::close(fd);
        return false; // not our file any more: leave it alone
    }
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        errno = error;
    }
    return ok;
}

bool isReadableFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Opening a directory for reading succeeds, so the type has to be tested as well.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}

bool removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

} // namespace orx::detail
