/*
 * Gives each copied source path a file name that nothing else in the package holds. claim looks
 * the path up first, then tests candidates against the folded names in taken_ and records its
 * choice, so names must be reserved before the claims that have to avoid them.
 */
#include "viewerexport/detail/package_names.h"

#include "viewerexport/detail/text_utils.h"

namespace orx::viewer_detail {

std::wstring PackageNames::fold(const std::wstring& name)
{
    std::wstring f = name;
    for (auto& c : f)
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
    return f;
}

void PackageNames::reserve(const std::wstring& name)
{
    taken_.insert(fold(name));
}

std::wstring PackageNames::claim(const std::wstring& sourcePath)
{
    if (auto it = bySource_.find(sourcePath); it != bySource_.end())
        return it->second;
    const std::wstring name = fileNamePart(sourcePath);
    std::wstring chosen = name;
    if (taken_.count(fold(chosen))) {
        const auto dot = name.find_last_of(L'.');
        // A leading dot starts no extension: a taken "a.b.png" becomes "a.b_2.png", a taken ".png"
        // becomes ".png_2".
        const std::wstring stem = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
        const std::wstring ext = stem.size() == name.size() ? std::wstring() : name.substr(dot);
        for (int n = 2;; ++n) {
            chosen = stem + L"_" + std::to_wstring(n) + ext;
            if (!taken_.count(fold(chosen)))
                break;
        }
    }
    taken_.insert(fold(chosen));
    bySource_.emplace(sourcePath, chosen);
    return chosen;
}

} // namespace orx::viewer_detail
