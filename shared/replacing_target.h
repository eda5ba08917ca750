#pragma once
// Replaces a file only once its new contents are complete: the writer writes
// a fresh file beside the target (same folder, so the rename stays on one
// file system), and commit() syncs it and renames it over the target, which
// is atomic. Until then, and whenever anything fails, the old file stays as
// it was and only the fresh file, which this object created, is deleted.
//
// A target that is a symbolic link is replaced where the link points. A
// target that exists but is no regular file (a folder, a FIFO, a device node)
// is refused: nothing is created and commit() answers false, so such a path
// is never replaced nor removed. The new file takes the old one's permission
// bits. The fresh file's name carries the process id; fresh files of killed
// processes are removed by the next save into their folder. Plain C++ and
// POSIX: the format modules use it too.

#include <string>

namespace orx {

class ReplacingTarget {
public:
    explicit ReplacingTarget(const std::string& target);
    ~ReplacingTarget();
    ReplacingTarget(const ReplacingTarget&) = delete;
    ReplacingTarget& operator=(const ReplacingTarget&) = delete;

    // False when the fresh file could not be created (folder missing or not
    // writable, target no regular file).
    bool isOpen() const { return !temp_.empty(); }
    // The fresh file's path while it exists (empty after commit or discard);
    // the writer opens it by this path and closes it before commit().
    const std::string& tempPath() const { return temp_; }
    // The file that commit() replaces (a link's target resolved).
    const std::string& target() const { return target_; }

    // Syncs the fresh file and renames it over the target. False (the target
    // unchanged, the fresh file gone) when there is no fresh file or the sync
    // or the rename fails.
    bool commit();
    // Deletes the fresh file; the target stays as it was.
    void discard();

    // The fresh files are named ".orx-<pid>-<16 hex digits>.part". ownerOf
    // answers the pid in such a name, -1 for any other name.
    static long ownerOf(const std::string& name);
    // Deletes the fresh files in folder whose process no longer runs (a save
    // that was killed); the constructor does this for the target's folder.
    // Returns the number of files deleted.
    static int removeLeftovers(const std::string& folder);
    // Deletes this process's own fresh files in folder, whichever object
    // (or format module) made them: for a process that ends at a signal in
    // the middle of a save. Returns the number of files deleted.
    static int removeOwn(const std::string& folder);
    // The folder in which a save to target puts its fresh file.
    static std::string freshFolderOf(const std::string& target);

private:
    std::string target_;
    std::string temp_;
};

} // namespace orx
