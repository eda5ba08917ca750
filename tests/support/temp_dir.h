#pragma once
// A fresh temporary folder per test, removed with everything in it.

#include <filesystem>
#include <string>

namespace orx::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, replacing it; returns false when it cannot.
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Folder of the shared read-only data tables (ORX_SHARED_DATA).
std::filesystem::path sharedDataDir();

} // namespace orx::test
