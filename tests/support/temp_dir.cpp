/*
 * Gives tests a private folder that is deleted with its TempDir object, whole-file reading and
 * writing in binary mode, and the location of the shared tables.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace orx::test {

TempDir::TempDir()
{
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("orx-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // False is also the answer for a name that exists already, so a folder made by someone
        // else is not adopted; the loop draws a new number.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            break;
        }
    }
}

TempDir::~TempDir()
{
    // The error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::filesystem::path sharedDataDir()
{
    if (const char* d = std::getenv("ORX_SHARED_DATA"))
        return d;
    return std::filesystem::path(ORX_SOURCE_DIR) / ".." / "shared" / "data";
}

} // namespace orx::test
