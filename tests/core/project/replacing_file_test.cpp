// The write order of a project save: the old file stays until the new one is
// complete.

#include "core/project/detail/replacing_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace orx {
namespace {

using detail::ReplacingFile;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Tests ReplacingFile, which collects a save in a temporary file and puts it in the target's place
// only on commit(). The tests write through stream(), commit or let the object go, and then look
// at the disk: the target's content, its kind and permissions, and the number of folder entries,
// which reveals a temporary left behind. A commit that cannot succeed must return false and leave
// what stood at the target.
int entries(const std::filesystem::path& dir)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        (void)e, ++n;
    return n;
}

TEST(ReplacingFileTest, CommitReplacesTheTarget)
{
    TempDir dir;
    const std::string target = dir.file("p.oxp");
    ASSERT_TRUE(writeFile(target, "old project"));
    // An explicit mode, so that the check at the end compares with a known value and not with
    // whatever the umask gave.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        ReplacingFile f(target);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(std::filesystem::path(f.tempPath()).parent_path(), dir.path()) << "written beside the target";
        *f.stream() << "new project";
        EXPECT_EQ(readFile(target), "old project") << "untouched while writing";
        EXPECT_TRUE(f.commit());
        // After a successful commit the temporary no longer exists under its own name, so no path
        // is reported.
        EXPECT_TRUE(f.tempPath().empty());
    }
    EXPECT_EQ(readFile(target), "new project");
    EXPECT_EQ(entries(dir.path()), 1);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds together with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permissions";
}

TEST(ReplacingFileTest, NewTargetIsCreated)
{
    TempDir dir;
    const std::string target = dir.file("new.oxp");
    ReplacingFile f(target);
    f.stream()->write("abc", 3);
    EXPECT_TRUE(f.commit());
    // Read while f is still alive: commit() itself must flush and publish, without waiting for the
    // destructor.
    EXPECT_EQ(readFile(target), "abc");
}

TEST(ReplacingFileTest, FailedOrAbandonedWriteKeepsTheOldFile)
{
    struct Case {
        const char* what;
        bool failStream, commit;
    };
    for (const Case& c : {Case{"write error", true, true}, Case{"abandoned", false, false}}) {
        TempDir dir;
        const std::string target = dir.file("p.oxp");
        ASSERT_TRUE(writeFile(target, "last good project"));
        // Kept outside the inner scope so that the path can still be tested after the destructor
        // has run.
        std::string temp;
        {
            ReplacingFile f(target);
            temp = f.tempPath();
            *f.stream() << "half a proj";
            if (c.failStream)
                f.stream()->setstate(std::ios::badbit); // as a full disk leaves it
            if (c.commit) {
                // commit() has to look at the stream's state: a write that failed earlier must not
                // replace a good project.
                EXPECT_FALSE(f.commit()) << c.what;
            }
        }
        EXPECT_EQ(readFile(target), "last good project") << c.what;
        EXPECT_FALSE(std::filesystem::exists(temp)) << c.what;
        EXPECT_EQ(entries(dir.path()), 1) << c.what;
    }
}

TEST(ReplacingFileTest, MissingFolderFailsWithoutTrace)
{
    TempDir dir;
    const std::string target = dir.file("nowhere/p.oxp");
    ReplacingFile f(target);
    EXPECT_FALSE(f.isOpen());
    *f.stream() << "x";
    // stream() can still be used after a failed open; the write just leaves it in a failed state.
    EXPECT_FALSE(f.stream()->good());
    EXPECT_FALSE(f.commit());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(ReplacingFileTest, LinkedTargetIsReplacedWhereTheLinkPoints)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
    const std::string real = dir.file("real/p.oxp");
    ASSERT_TRUE(writeFile(real, "old"));
    const std::string link = dir.file("link.oxp");
    std::filesystem::create_symlink(real, link);
    ReplacingFile f(link);
    *f.stream() << "new";
    EXPECT_TRUE(f.commit());
    // Renaming over the link's own path would have turned it into a plain file and left the real
    // project old.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(real), "new");
}

TEST(ReplacingFileTest, TargetThatIsAFolderIsNotReplaced)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "p.oxp");
    ASSERT_TRUE(writeFile(dir.file("p.oxp/inside"), "x"));
    ReplacingFile f(dir.file("p.oxp"));
    *f.stream() << "new";
    EXPECT_FALSE(f.commit());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "p.oxp"));
    // Only the folder is left, although f is still alive, so the cleanup has not waited for the
    // destructor.
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(ReplacingFileTest, TargetThatIsAFifoIsRefusedAndKept)
{
    TempDir dir;
    const std::string fifo = dir.file("p.oxp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ReplacingFile f(fifo);
    // The refusal comes at construction. Opening a FIFO for writing normally blocks until a reader
    // appears, so a save would hang there.
    EXPECT_FALSE(f.isOpen());
    *f.stream() << "new";
    EXPECT_FALSE(f.commit());
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(dir.path()), 1);
}

} // namespace
} // namespace orx
