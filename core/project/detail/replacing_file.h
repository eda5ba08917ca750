#pragma once
// Replaces a file only once its new contents are complete: the writer writes
// a fresh file beside the target (same folder, so the rename stays on one
// file system), and commit() flushes it to disk and renames it over the
// target, which is atomic. Until then, and whenever anything fails, the old
// file stays as it was and the fresh file is deleted.
//
// A target that is a symbolic link is replaced where the link points. The
// new file takes the old one's permission bits.

#include <fstream>
#include <string>

namespace orx::detail {

class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the fresh file could not be created (folder missing or not
    // writable); stream() is then closed and every write fails.
    bool isOpen() const { return stream_.is_open(); }
    std::ofstream* stream() { return &stream_; }
    // The fresh file's path while it exists (empty after commit or discard).
    const std::string& tempPath() const { return temp_; }

    // Flushes, syncs and renames the fresh file over the target. False (the
    // target unchanged, the fresh file gone) when any write failed or the
    // rename did not happen.
    bool commit();
    // Deletes the fresh file; the target stays as it was.
    void discard();

private:
    std::string target_;
    std::string temp_;
    std::ofstream stream_;
};

} // namespace orx::detail
