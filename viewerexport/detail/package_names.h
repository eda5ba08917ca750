#pragma once
// File names inside one package. Files copied into the package keep their own
// names unless that name is already taken (by the viewer's files, the page,
// the XML, the tiles folder or another copied file from a different source);
// a taken name gets "_2", "_3", ... before its extension. Names compare
// without regard to ASCII case, since packages are often served from
// case-insensitive file systems.

#include <map>
#include <set>
#include <string>

namespace orx::viewer_detail {

class PackageNames {
public:
    void reserve(const std::wstring& name);
    // The package name for a copy of sourcePath; the same source always gets
    // the same name.
    std::wstring claim(const std::wstring& sourcePath);

private:
    static std::wstring fold(const std::wstring& name);
    std::set<std::wstring> taken_;
    std::map<std::wstring, std::wstring> bySource_;
};

} // namespace orx::viewer_detail
