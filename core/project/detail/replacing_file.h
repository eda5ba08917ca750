#pragma once
// A ReplacingTarget written through a stream: the old file stays until the
// new contents are complete and commit() puts them in place (see
// shared/replacing_target.h for links, permissions and refused targets).

#include "shared/replacing_target.h"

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
    // writable, target no regular file); stream() is then closed and every
    // write fails.
    bool isOpen() const { return stream_.is_open(); }
    std::ofstream* stream() { return &stream_; }
    // The fresh file's path while it exists (empty after commit or discard).
    const std::string& tempPath() const { return target_.tempPath(); }

    // Flushes, syncs and renames the fresh file over the target. False (the
    // target unchanged, the fresh file gone) when any write failed or the
    // rename did not happen.
    bool commit();
    // Deletes the fresh file; the target stays as it was.
    void discard();

private:
    ReplacingTarget target_;
    std::ofstream stream_;
};

} // namespace orx::detail
