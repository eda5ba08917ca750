/*
 * Finds the shared photographs through the environment, else relative to ORX_SOURCE_DIR, and
 * decides whether an absent file is an excuse. firstMissing supplies the text and
 * sharedFolderExpected the verdict that ORX_NEED_SHARED_FILES turns into a failure or a skip.
 */
#include "tests/support/shared_files.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>

namespace orx::test {

namespace {
bool isFolder(const std::filesystem::path& p)
{
    // With an error_code, a path that cannot be queried counts as no folder instead of throwing.
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}
} // namespace

std::filesystem::path testdataDir()
{
    if (const char* d = std::getenv("ORX_TESTDATA"); d && *d)
        return std::filesystem::path(d).lexically_normal();
    return (std::filesystem::path(ORX_SOURCE_DIR) / ".." / "shared" / "testdata").lexically_normal();
}

bool sharedFolderExpected()
{
    if (const char* ci = std::getenv("CI"); ci && *ci && std::string(ci) != "false" && std::string(ci) != "0")
        return true;
    // The parents are tested: with ORX_TESTDATA=/x/testdata an existing /x is enough, so a lost
    // testdata folder fails the test.
    return isFolder((std::filesystem::path(ORX_SOURCE_DIR) / ".." / "shared").lexically_normal()) ||
           isFolder(testdataDir().parent_path()) || isFolder(sharedDataDir().lexically_normal().parent_path());
}

std::string firstMissing(std::initializer_list<std::filesystem::path> files)
{
    for (const std::filesystem::path& f : files) {
        std::error_code ec;
        if (!std::filesystem::exists(f, ec))
            return "missing " + f.string();
    }
    return {};
}

} // namespace orx::test
