/*
 * Formats numbers independently of the user's locale and converts between the wide strings used
 * for paths and the UTF-8 that the C library takes. cformat and cprint both hand their arguments
 * to vformat, which switches the calling thread to a shared C locale and back. The path functions
 * work on the text alone, without looking at the disk.
 */
#include "viewerexport/detail/text_utils.h"

#include "shared/file_utils.h"

#include <QString>

#include <clocale>
#include <cstdarg>
#include <locale.h>
#include <system_error>
#include <vector>

namespace orx::viewer_detail {

namespace {

locale_t cLocale()
{
    // Built on the first call and kept for the life of the process, so later calls reuse it.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::string vformat(const char* format, va_list args)
{
    // Per-thread locale switch: the process locale stays untouched.
    const locale_t old = uselocale(cLocale());
    va_list copy;
    // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
    // real write.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    uselocale(old);
    return out;
}

} // namespace

std::string cformat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

bool cprint(std::FILE* f, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string s = vformat(format, args);
    va_end(args);
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

std::string toUtf8(const std::wstring& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

std::wstring fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size())).toStdWString();
}

std::wstring fileNamePart(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring folderPart(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring withoutShortExtension(const std::wstring& name)
{
    // "pano.jpg" loses its extension; "pano.html" keeps it, because four characters follow the
    // dot.
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && name.size() - dot - 1 <= 3)
        return name.substr(0, dot);
    return name;
}

std::FILE* openFile(const std::wstring& path, const char* mode)
{
    return std::fopen(toUtf8(path).c_str(), mode);
}

bool closeChecked(std::FILE* f)
{
    // ferror reports earlier failed writes, fflush those still in the buffer. fclose stands first
    // in the return so that f is closed even when ok is false.
    const bool ok = std::ferror(f) == 0 && std::fflush(f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool copyFile(const std::wstring& source, const std::wstring& target)
{
    // A temporary copy renamed over the target: a failed copy (full disk,
    // unreadable source) leaves the old target whole.
    return tCopyFileW(source.c_str(), target.c_str());
}

} // namespace orx::viewer_detail
