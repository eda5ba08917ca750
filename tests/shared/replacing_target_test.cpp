// The fresh file of a save carries the process id, and the next save into a
// folder removes the fresh files that killed processes left there, and only
// those.
#include "shared/replacing_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orx::ReplacingTarget;

namespace {

struct Folder {
    Folder()
    {
        char tmpl[] = "/tmp/orx_replacing_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (fs::path(path) / name).string(); }
    void touch(const std::string& name) const { std::ofstream(file(name)) << "x"; }
    std::string path;
};

// A pid that surely runs no process: a child that has ended and been reaped.
long deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

TEST(ReplacingTarget, OwnerIsReadOnlyFromItsOwnNames)
{
    struct Case {
        const char* name;
        long owner;
    } cases[] = {
        {".orx-1234-0123456789abcdef.part", 1234},
        {".orx-7-ffffffffffffffff.part", 7},
        {".orx0123456789abcdef.part", -1},       // no pid
        {".orx--0123456789abcdef.part", -1},     // empty pid
        {".orx-12x-0123456789abcdef.part", -1},  // pid not a number
        {".orx-12-0123456789abcde.part", -1},    // 15 hex digits
        {".orx-12-0123456789abcdefg.part", -1},  // 17 characters
        {".orx-12-0123456789abcdeg.part", -1},   // not hex
        {".orx-12-0123456789abcdef.tmp", -1},
        {"orx-12-0123456789abcdef.part", -1},
        {"photo.jpg", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplacingTarget::ownerOf(c.name), c.owner) << c.name;
}

TEST(ReplacingTarget, NextSaveRemovesTheFreshFilesOfKilledProcessesOnly)
{
    Folder f;
    const long dead = deadPid();
    const std::string deadPart = ".orx-" + std::to_string(dead) + "-0123456789abcdef.part";
    const std::string ownPart = ".orx-" + std::to_string(long(::getpid())) + "-0123456789abcdef.part";
    const std::string livePart = ".orx-" + std::to_string(long(::getppid())) + "-0123456789abcdef.part";
    const std::string oldStyle = ".orx0123456789abcdef.part";
    const std::string deadLink = ".orx-" + std::to_string(dead) + "-fedcba9876543210.part";
    f.touch(deadPart);
    f.touch(ownPart);
    f.touch(livePart);
    f.touch(oldStyle);
    f.touch("photo.jpg");
    fs::create_symlink(f.file("photo.jpg"), f.file(deadLink));

    {
        ReplacingTarget t(f.file("pano.tif"));
        ASSERT_TRUE(t.isOpen());
        EXPECT_EQ(ReplacingTarget::ownerOf(fs::path(t.tempPath()).filename().string()), long(::getpid()));
        EXPECT_FALSE(fs::exists(f.file(deadPart)));
        for (const std::string& kept : {ownPart, livePart, oldStyle, std::string("photo.jpg")})
            EXPECT_TRUE(fs::exists(f.file(kept))) << kept;
        EXPECT_TRUE(fs::is_symlink(f.file(deadLink))) << "a link of that name is not ours";
    }
    // The object's own fresh file goes with it.
    int parts = 0;
    for (const auto& e : fs::directory_iterator(f.path))
        parts += ReplacingTarget::ownerOf(e.path().filename().string()) == long(::getpid());
    EXPECT_EQ(parts, 1) << "only the planted file with our own pid";
}

} // namespace
