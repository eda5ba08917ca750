#pragma once
// The scratch folder a fuzz harness hands its input through:
// "<$TMPDIR or /tmp>/orx-fuzz-<tag>-<pid>/", with the input as
// "input<suffix>" inside it. The folder is removed when the process exits,
// and the first use removes the folders of the same tag that harnesses which
// were killed or crashed left behind (their pid no longer runs). Header-only:
// the harnesses link no test library for it.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace orx::fuzz {

namespace detail {

inline std::string& folderPath()
{
    static std::string path;
    return path;
}

inline void removeFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(folderPath(), ec);
}

inline void removeLeftovers(const std::filesystem::path& parent, const std::string& head)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0)
            continue;
        const std::string digits = name.substr(head.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::atol(digits.c_str()));
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code rm;
        if (it->is_directory(rm) && !it->is_symlink(rm))
            fs::remove_all(it->path(), rm);
    }
}

} // namespace detail

// This process's scratch folder, created on the first call (empty when it
// cannot be created).
inline const std::string& workFolder(const char* tag)
{
    std::string& path = detail::folderPath();
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path parent = tmp && *tmp ? tmp : "/tmp";
        const std::string head = std::string("orx-fuzz-") + tag + "-";
        detail::removeLeftovers(parent, head);
        const std::filesystem::path folder = parent / (head + std::to_string(long(::getpid())));
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return path;
        path = folder.string();
        std::atexit(detail::removeFolder);
    }
    return path;
}

// The input file's path inside the scratch folder.
inline std::string inputFile(const char* tag, const char* suffix = "")
{
    const std::string& folder = workFolder(tag);
    return folder.empty() ? std::string() : folder + "/input" + suffix;
}

// Writes the input into path; false when it cannot be written.
inline bool writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    if (path.empty())
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace orx::fuzz
