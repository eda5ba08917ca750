#include "shared/file_utils.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cwchar>
#include <filesystem>
#include <system_error>

namespace orx {

namespace {

bool deleteFile(const QString& path)
{
    return !path.isEmpty() && QFile::remove(path);
}

bool sameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdString()),
                                                  std::filesystem::path(b.toStdString()), ec);
    return !ec && same;
}

// A file system that allocates late (or a network one) reports a full disk
// only here; one that cannot sync is no failure.
bool syncedToDisk(int fd)
{
    if (fd < 0)
        return true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

bool copyFile(const QString& source, const QString& target)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    if (sameFile(source, target))
        return true;
    // Only a regular file is copied: opening a FIFO for reading would wait
    // for a writer for good, and a device would never end. Without blocking,
    // and checked on what was opened, not on the name.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // the target stays as it was
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buf[1 << 16];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buf, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    out.setPermissions(in.permissions());
    // commit() alone is not enough: a write that fails in its final flush
    // (a full disk) can still let it rename the short temporary over the
    // target. The data must be out without error first.
    if (!out.flush() || out.error() != QFileDevice::NoError || !syncedToDisk(out.handle())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

bool tDeleteFile(const char* path)
{
    return path && deleteFile(QString::fromUtf8(path));
}

bool tDeleteFileW(const wchar_t* path)
{
    return path && deleteFile(QString::fromWCharArray(path));
}

bool tCopyFile(const char* source, const char* target)
{
    if (!source || !target)
        return false;
    if (std::strcmp(source, target) == 0)
        return true;
    return copyFile(QString::fromUtf8(source), QString::fromUtf8(target));
}

bool tCopyFileW(const wchar_t* source, const wchar_t* target)
{
    if (!source || !target)
        return false;
    if (std::wcscmp(source, target) == 0)
        return true;
    return copyFile(QString::fromWCharArray(source), QString::fromWCharArray(target));
}

} // namespace orx
