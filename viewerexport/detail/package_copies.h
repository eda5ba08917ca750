#pragma once
// The files a package takes from outside (logo, sound, hotspot pictures).
// Their paths come from project and preset files, so each source is checked
// before it is copied: it must be a regular file (a FIFO or device is never
// opened in a way that waits), and a picture must be an image the program's
// formats read (JPEG, PNG, TIFF, PSD) whose header Qt can read where it has a
// reader for it. Sources that fail the check are left out of the package and
// named; a copy that fails after the check (a full disk) counts as a failed
// package.

#include <string>
#include <utility>
#include <vector>

namespace orx::viewer_detail {

class PackageNames;

enum class CopyKind { Picture, Sound };

enum class Refusal {
    None,
    Missing,
    Folder,
    Special,    // a FIFO, device or socket
    NotPicture, // a regular file that is no image of the formats above
    CopyFailed, // acceptable, but the copy into the package failed
};

// What keeps source out of a package (None when nothing does). Opens the
// source only without blocking and reads at most its header.
Refusal checkSource(const std::wstring& source, CopyKind kind);

class PackageCopies {
public:
    // folder ends with "/"; names (not owned) gives each copy its package name.
    PackageCopies(std::wstring folder, PackageNames* names);

    // Copies source into the package, once per source; its name there, or an
    // empty name when it was refused or its copy failed (noted once).
    std::wstring add(const std::wstring& source, CopyKind kind);

    // A copy of an acceptable source did not go through.
    bool anyFailed() const;
    const std::vector<std::pair<std::wstring, Refusal>>& problems() const { return problems_; }
    // The message that names every source left out; empty when none was.
    std::wstring problemText() const;

private:
    std::wstring folder_;
    PackageNames* names_;
    std::vector<std::pair<std::wstring, std::wstring>> done_; // source, name ("" when left out)
    std::vector<std::pair<std::wstring, Refusal>> problems_;
};

} // namespace orx::viewer_detail
