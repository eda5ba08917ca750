#pragma once
// A small file system of its own for a test of full disks: a child process
// enters a private mount namespace, mounts a tmpfs of `bytes` bytes on a
// fresh folder and runs body there, where nobody else's files fill it or
// are hurt. Needs root (CI runs as root); elsewhere the helper says why it
// could not make one and the test skips.

#include <filesystem>
#include <functional>
#include <string>

namespace orx::test {

struct SmallFsRun {
    bool ran = false;      // the file system was made and body ran
    std::string whyNot;    // when it was not: the reason, for the skip message
    int code = -1;         // body's result (0 passed), or 128 + signal
    std::string output;    // what body wrote to its failure pipe
};

// body runs in the child, single-threaded, with the mount point; it returns 0
// when all held, else a code, and may explain itself through `fail`, whose
// text reaches the parent's SmallFsRun::output.
SmallFsRun runOnSmallFileSystem(long bytes,
                                const std::function<int(const std::filesystem::path& mount,
                                                        const std::function<void(const std::string&)>& fail)>& body);

// Fills the file system of `folder` so that about `leave` bytes stay free
// (whole pages); false when it cannot.
bool fillLeaving(const std::filesystem::path& folder, long leave);

} // namespace orx::test
