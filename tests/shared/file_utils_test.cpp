// The file copy of both deliverables on the inputs that used to hurt: a
// full disk at the last flush, which must keep the old target, and sources
// that are no regular files, which must be refused without waiting.
#include "shared/file_utils.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orx {
namespace {

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The copy's large blocks fit, its last small part does not: the failure
// comes only when the copy's buffer is flushed, as the temporary is about
// to replace the target.
TEST(FileCopy, ADiskThatFillsAtTheLastFlushKeepsTheOldTarget)
{
    test::TempDir outside;
    const std::string source = outside.file("new.js");
    ASSERT_TRUE(test::writeFile(source, std::string(65536 + 12288, 'n')));
    const test::SmallFsRun run = test::runOnSmallFileSystem(256 * 1024, [&](const fs::path& disk, const auto& fail) {
        const std::string target = (disk / "orvixViewer.js").string();
        if (!test::writeFile(target, "old viewer") || !test::fillLeaving(disk, 68 * 1024)) {
            fail("cannot prepare the small file system");
            return 2;
        }
        int bad = 0;
        if (tCopyFile(source.c_str(), target.c_str())) {
            fail("the copy reported success on a full disk");
            bad = 1;
        }
        const std::string now = test::readFile(target);
        if (now != "old viewer") {
            fail("the old target became " + std::to_string(now.size()) + " bytes");
            bad = 1;
        }
        if (namesIn(disk) != std::set<std::string>{"filler", "orvixViewer.js"}) {
            fail("a temporary file was left behind");
            bad = 1;
        }
        // With room again the same copy goes through.
        fs::remove(disk / "filler");
        if (!tCopyFile(source.c_str(), target.c_str()) || fs::file_size(target) != 65536 + 12288) {
            fail("the copy fails with room to spare");
            bad = 1;
        }
        return bad;
    });
    if (!run.ran)
        GTEST_SKIP() << "no small file system: " << run.whyNot;
    EXPECT_EQ(run.code, 0) << run.output;
}

TEST(FileCopy, SourcesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    test::TempDir dir;
    const std::string target = dir.file("spot.png");
    ASSERT_TRUE(test::writeFile(target, "old"));
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir.path() / "folder.png");
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"a FIFO without a writer", fifo},
        {"a folder", dir.file("folder.png")},
        {"a character device", "/dev/zero"},
        {"a missing file", dir.file("missing.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(tCopyFile(c.path.c_str(), target.c_str()));
        EXPECT_FALSE(tCopyFileW(fs::path(c.path).wstring().c_str(), fs::path(target).wstring().c_str()));
        // (A blocked open would never come back: the test would hang, not pass.)
        EXPECT_EQ(test::readFile(target), "old");
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder.png", "pipe.png", "spot.png"}));
    // A link to a regular file is copied as the file.
    ASSERT_TRUE(test::writeFile(dir.file("real.png"), "picture"));
    fs::create_symlink(dir.file("real.png"), dir.file("link.png"));
    EXPECT_TRUE(tCopyFile(dir.file("link.png").c_str(), target.c_str()));
    EXPECT_EQ(test::readFile(target), "picture");
}

} // namespace
} // namespace orx
