#include "shared/file_utils.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstring>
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

bool copyFile(const QString& source, const QString& target)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    if (sameFile(source, target))
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false; // the target stays as it was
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
