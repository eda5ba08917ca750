/*
 * Checks how program arguments become a plan of projects, images and a task, and how the temporary
 * folder is chosen and cleared of leftovers. The tests write real files into throw-away folders,
 * since the code under test looks at file contents, links and permissions. Arguments pass through
 * split_args when they come from an argument file, and parseCommandLine then works through the
 * resulting list. The clean-up tests put process ids into file names, because a file's fate
 * depends on whether the process named there still runs.
 */
#include "app/shell/command_line.h"
#include "app/shell/host/config.h"
#include "app/shell/temp_folder.h"
#include "io/image_io.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using orx::test::TempDir;
using orx::test::writeFile;

// Starts from an empty list, so the result holds nothing but what split_args added. It also tidies
// entries already present, which has its own test.
QStringList split(const QString& text)
{
    QStringList list;
    split_args(text, list);
    return list;
}

TEST(SplitArgs, Table)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Blanks separate and quotes protect them. Runs of blanks give no empty entries, while a tab
    // or line break stays inside an entry; the final line break of the third case goes because
    // entries are trimmed at the ends.
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"\"/photos/my pic.jpg\" /photos/b.jpg", {"/photos/my pic.jpg", "/photos/b.jpg"}},
        {"/a.jpg\n/b.jpg\n", {"/a.jpg\n/b.jpg"}}, // line breaks do not separate
        {"\"/open ended.jpg", {"/open ended.jp"}}, // no closing quote: the last character goes
        {"  a  b  ", {"a", "b"}},
        {"", {}},
        {"-ms\t-P", {"-ms\t-P"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SplitArgs, CleansEntriesThatWereThereBefore)
{
    // The first entry is trimmed to "kept", the second is empty after trimming and is dropped, and
    // the new text is appended behind them.
    QStringList list{"  kept  ", "   "};
    split_args(QStringLiteral("x"), list);
    EXPECT_EQ(list, (QStringList{"kept", "x"}));
}

TEST(ExtractFilePath, FolderWithSlash)
{
    EXPECT_EQ(ExtractFilePath(L"/home/u/a.jpg"), L"/home/u/");
    // A bare name gives an empty string, not "./", so callers must expect an empty folder.
    EXPECT_EQ(ExtractFilePath(L"a.jpg"), L"");
    EXPECT_EQ(ExtractFilePath(L"/a.jpg"), L"/");
}

class CommandLine : public ::testing::Test {
protected:
    QString file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.file(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(writeFile(path, bytes));
        return QString::fromStdString(path);
    }
    TempDir dir;
};

TEST_F(CommandLine, NoArgumentsDoNothing)
{
    // Nothing is kept for an empty list. A list holding just an option, such as "-ms", already
    // gives the Images mode.
    EXPECT_EQ(parseCommandLine({}).mode, CommandLinePlan::Nothing);
}

TEST_F(CommandLine, FirstArgumentProjectOpensEveryArgument)
{
    // The length of 8 is given because the text contains zero bytes; without it the string would
    // end after the fifth character.
    const QString project = file("a.oxp", std::string("OXPF\x1f\0\0\0", 8));
    const QString image = file("b.jpg", "\xff\xd8\xff");
    // Once the first argument is a project, the rest is taken over unread: "-ms" ends up in the
    // project list and sets no task.
    const CommandLinePlan plan = parseCommandLine({project, image, QStringLiteral("-ms")});
    EXPECT_EQ(plan.mode, CommandLinePlan::Projects);
    EXPECT_EQ(plan.projects, (QStringList{project, image, QStringLiteral("-ms")}));

    // The magic decides, not the extension.
    const QString fake = file("c.oxp", "OXPX");
    EXPECT_EQ(parseCommandLine({fake}).mode, CommandLinePlan::Images);
    EXPECT_TRUE(isProjectFile(project));
    EXPECT_FALSE(isProjectFile(fake));
    // A file that cannot be read counts as no project; the call does not fail.
    EXPECT_FALSE(isProjectFile(QString::fromStdString(dir.file("missing.oxp"))));
}

TEST_F(CommandLine, TaskOptionsAndImages)
{
    struct Case {
        QStringList args;
        int task;
        std::vector<std::string> images;
    };
    // Single row is the task when no option names one. The third character of "-m" options
    // decides, a later valid option replaces an earlier one, and unknown or short ones are
    // skipped. So "-msxyz", "-md", "-mss" goes from single row to document and back.
    const Case cases[] = {
        {{"-ms"}, kTaskSingleRow, {}},
        {{"-md", "/p/a.jpg"}, kTaskDocument, {"/p/a.jpg"}},
        {{"-md", "-mm"}, kTaskNone, {}},
        {{"-md", "-m"}, kTaskDocument, {}},          // two characters: ignored
        {{"-md", "-mx"}, kTaskDocument, {}},         // unknown letter: unchanged
        {{"-mdocument-ms-x"}, kTaskDocument, {}},    // letters after the third ignored
        {{"-msxyz", "-md", "-mss"}, kTaskSingleRow, {}},
        {{"-md", "-mo", "/p/ring.jpg"}, kTaskDocument, {"/p/ring.jpg"}}, // no one-shot letter
        {{"", "-", "-x", "/b.jpg"}, kTaskSingleRow, {"/b.jpg"}},
        {{"/p/ä.jpg", "-P"}, kTaskSingleRow, {"/p/ä.jpg"}}, // -P as the last argument
    };
    for (const Case& c : cases) {
        const CommandLinePlan plan = parseCommandLine(c.args, [](const QString&) { return false; });
        EXPECT_EQ(plan.mode, CommandLinePlan::Images) << c.args.join(' ').toStdString();
        EXPECT_EQ(plan.task, c.task) << c.args.join(' ').toStdString();
        EXPECT_EQ(plan.images, c.images) << c.args.join(' ').toStdString();
    }
}

TEST_F(CommandLine, DocumentTaskSelectsTheDocumentEntry)
{
    EXPECT_EQ(taskIndexForTask(kTaskSingleRow), 0);
    EXPECT_EQ(taskIndexForTask(kTaskDocument), 1);
    // No task maps to -1, an index that no entry can have, so it cannot be mistaken for the first
    // entry.
    EXPECT_EQ(taskIndexForTask(kTaskNone), -1);
}

TEST_F(CommandLine, ImportFolderFromTheFirstImage)
{
    const CommandLinePlan plan = parseCommandLine({"/first/a.jpg", "/second/b.jpg"});
    // importDir may be unset, so it is tested before it is dereferenced. Without an image it stays
    // unset, which differs from an empty folder.
    ASSERT_TRUE(plan.importDir);
    EXPECT_EQ(*plan.importDir, L"/first/");
    EXPECT_FALSE(parseCommandLine({"-ms"}).importDir);
}

TEST_F(CommandLine, ArgumentFileReplacesTheList)
{
    const QString args = file("args.txt", "-md \"/photos/my pic.jpg\" /photos/b.jpg");
    // The walk takes /before.jpg, then meets -P and goes on with the three entries of the file.
    // Options in the file count too, so "-md" sets the task, and /dropped.jpg is never reached.
    const CommandLinePlan plan = parseCommandLine({"/before.jpg", "-P", args, "/dropped.jpg"});
    EXPECT_EQ(plan.task, kTaskDocument);
    // Images found before the file stay; the rest of the old list is replaced.
    EXPECT_EQ(plan.images, (std::vector<std::string>{"/before.jpg", "/photos/my pic.jpg", "/photos/b.jpg"}));
}

TEST_F(CommandLine, ArgumentFileThatCannotBeOpenedIsAnImagePath)
{
    const std::string missing = dir.file("missing.txt");
    // The -P is dropped and its argument is read as an ordinary entry. A -P with nothing behind it
    // is ignored.
    const CommandLinePlan plan = parseCommandLine({"-P", QString::fromStdString(missing)});
    EXPECT_EQ(plan.images, (std::vector<std::string>{missing}));
}

TEST_F(CommandLine, EmptyArgumentFileLeavesNothing)
{
    const QString empty = file("empty.txt", "");
    // The empty file still replaces the list, so /after.jpg is lost. The mode stays Images, since
    // there were arguments to begin with.
    const CommandLinePlan plan = parseCommandLine({"-P", empty, "/after.jpg"});
    EXPECT_EQ(plan.mode, CommandLinePlan::Images);
    EXPECT_TRUE(plan.images.empty());
}

TEST_F(CommandLine, ArgumentFilesThatNameThemselvesDoNotLoop)
{
    const std::string self = dir.file("self.txt");
    // On the second meeting, -P and the name are both skipped and the list goes on with /b.jpg.
    // The file is neither read again nor taken for an image. Paths are written without quotes
    // here, so the folder's own path must contain no blanks.
    ASSERT_TRUE(writeFile(self, "/a.jpg -P " + self + " /b.jpg"));
    CommandLinePlan plan = parseCommandLine({"-P", QString::fromStdString(self)});
    EXPECT_EQ(plan.images, (std::vector<std::string>{"/a.jpg", "/b.jpg"}));

    // Two files that name each other, one of them by another spelling.
    const std::string one = dir.file("one.txt");
    const std::string two = dir.file("two.txt");
    ASSERT_TRUE(writeFile(one, "/one.jpg -P " + two));
    // The "/./" names the same file by different text, so comparing the strings would not notice
    // the repeat. The walk takes /one.jpg, changes to the second file for /two.jpg, skips the
    // known file and ends with /end.jpg.
    ASSERT_TRUE(writeFile(two, "/two.jpg -P " + dir.path().string() + "/./one.txt /end.jpg"));
    plan = parseCommandLine({"-P", QString::fromStdString(one)});
    EXPECT_EQ(plan.images, (std::vector<std::string>{"/one.jpg", "/two.jpg", "/end.jpg"}));
}

class TempFolder : public ::testing::Test {
protected:
    orx::_CONFIG cfg;
    TempDir dir;
};

TEST_F(TempFolder, UserFolderGetsItsSlashAndPanoTemp)
{
    // Both spellings must give the same root with exactly one slash. In the second round pano_temp
    // exists from the first, so a folder that is already there has to be accepted.
    for (const std::wstring& folder : {dir.path().wstring(), dir.path().wstring() + L"/"}) {
        cfg.UseWinTemp = 0;
        cfg.TempDir = folder;
        int fellBack = 0;
        ASSERT_TRUE(updateTempDir(cfg, &fellBack));
        EXPECT_EQ(fellBack, 0);
        EXPECT_EQ(cfg.TempRoot, dir.path().wstring() + L"/");
        EXPECT_EQ(cfg.TempSub, L"pano_temp/");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pano_temp"));
    }
}

TEST_F(TempFolder, SystemFolderIsPrivatePerUser)
{
    cfg.UseWinTemp = 1;
    // The fall-back flag is optional: a null pointer is allowed.
    ASSERT_TRUE(updateTempDir(cfg, nullptr));
    EXPECT_EQ(cfg.TempRoot, systemTempRoot());
    struct stat st {};
    // lstat does not follow links, so a link in place of the folder would show up as a link and
    // fail the next check.
    ASSERT_EQ(::lstat(QFile::encodeName(QString::fromStdWString(cfg.TempRoot + L"pano_temp")).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask keeps the rights of group and others: 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(TempFolder, UnusableUserFolderFallsBack)
{
    // A file where the folder should be: it cannot be created there.
    const std::string blocker = dir.file("blocker");
    ASSERT_TRUE(writeFile(blocker, "x"));
    cfg.UseWinTemp = 0;
    // The parent of this path is a regular file, so creating the folder fails whatever rights the
    // user has, even for root.
    cfg.TempDir = QString::fromStdString(blocker + "/sub").toStdWString();
    int fellBack = 0;
    // Falling back counts as success. The caller learns of it from the flag and from the changed
    // root.
    ASSERT_TRUE(updateTempDir(cfg, &fellBack));
    EXPECT_EQ(fellBack, 1);
    EXPECT_EQ(cfg.TempRoot, systemTempRoot());
}

TEST_F(TempFolder, PlantedSymlinkIsNotUsed)
{
    std::filesystem::create_directory(dir.path() / "elsewhere");
    // The link leads to a real folder, so a check that follows links would accept it. The code
    // must look at the link itself and choose the system folder.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "pano_temp");
    cfg.UseWinTemp = 0;
    cfg.TempDir = dir.path().wstring();
    int fellBack = 0;
    ASSERT_TRUE(updateTempDir(cfg, &fellBack));
    EXPECT_EQ(fellBack, 1);
    EXPECT_EQ(cfg.TempRoot, systemTempRoot());
}

TEST(TempNames, ProcessIdFromTheName)
{
    // The digits between "pan" and the first underscore are read as hexadecimal, here 6699. The
    // other names give -1 for lacking hex digits, the prefix or the underscore.
    EXPECT_EQ(processIdOfTempName(L"pan1a2b_3_7ffd_wp_0.bmp"), 0x1a2b);
    EXPECT_EQ(processIdOfTempName(L"panzz_1.bmp"), -1);
    EXPECT_EQ(processIdOfTempName(L"other.bmp"), -1);
    EXPECT_EQ(processIdOfTempName(L"pan12"), -1);
}

TEST(TempNames, CleanUpKeepsFilesOfRunningPrograms)
{
    TempDir dir;
    // Writes ids in the same hexadecimal form that processIdOfTempName reads.
    auto hex = [](long long v) {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", v);
        return std::string(b);
    };
    // Process 1 always runs; a pid far above pid_max never does.
    const std::string running = dir.file("pan" + hex(1) + "_1_abc_a.bmp");
    const std::string own = dir.file("pan" + hex(::getpid()) + "_2_abc_a.bmp");
    const std::string ended = dir.file("pan" + hex(0x7ffffff0) + "_3_abc_a.bmp");
    const std::string plain = dir.file("leftover.bmp");
    // This name has neither the prefix nor the .bmp ending, so the clean-up must leave it alone
    // although no process can be read from it.
    const std::string swap = dir.file("1f_2a_0");
    for (const std::string& f : {running, own, ended, plain, swap})
        ASSERT_TRUE(writeFile(f, "BM"));
    // The three are own, ended and plain. The program's own files go even though it is running,
    // unlike in the save folders below.
    EXPECT_EQ(cleanUpTempDir(dir.path().wstring() + L"/"), 3);
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_TRUE(std::filesystem::exists(swap));
}

// The fresh files of killed saves go at start-up from the save folders the
// settings keep, as the next save into a folder would remove them; files of
// running processes stay, and folders the settings do not name are not
// looked at. Holds under root: liveness is asked of the process, not of
// file permissions.
TEST(TempNames, StartUpRemovesWhatKilledSavesLeftInTheSaveFolders)
{
    const pid_t child = ::fork();
    // _exit leaves at once, without the exit handlers and buffered output that the child inherited
    // from the test program.
    if (child == 0)
        ::_exit(0);
    // Waiting matters: until it is reaped, an ended child remains as a zombie and its id still
    // counts as existing.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The id is decimal here, not hexadecimal as in the temporary names: process 4321 gives
    // ".orx-4321-0123456789abcdef.part".
    auto part = [](long pid, const char* hex) { return ".orx-" + std::to_string(pid) + "-" + hex + ".part"; };
    // The parent of the test program serves as another running process, so no helper has to be
    // kept alive.
    const std::string dead = part(child, "0123456789abcdef"), live = part(long(::getppid()), "0123456789abcdef"),
                      own = part(long(::getpid()), "fedcba9876543210");
    TempDir root;
    const std::string names[] = {"projects", "images", "layers", "viewer", "import", "elsewhere"};
    for (const std::string& n : names) {
        std::filesystem::create_directory(root.file(n));
        for (const std::string& f : {dead, live, own})
            ASSERT_TRUE(writeFile(root.file(n) + "/" + f, "x"));
    }
    auto wide = [&](const std::string& n, const char* tail = "") {
        return QString::fromStdString(root.file(n) + tail).toStdWString();
    };
    orx::_CONFIG cfg;
    // One folder is given with a slash at the end and the others without, so both forms have to
    // work.
    cfg.SaveProjDir = wide("projects", "/");
    cfg.SaveImgDir = wide("images");
    cfg.SaveLayerDir = wide("layers");
    cfg.AppletSaveDir = wide("viewer");
    cfg.ImportDir = wide("import");
    cfg.UseImportAsExportDir = false;
    // One dead file each in projects, images, layers and viewer. The import folder is named in the
    // settings too, but is not a save folder yet.
    EXPECT_EQ(cleanUpSaveLeftovers(cfg), 4);
    for (const std::string& n : names) {
        const bool saved = n != "import" && n != "elsewhere";
        EXPECT_EQ(std::filesystem::exists(root.file(n) + "/" + dead), !saved) << n;
        EXPECT_TRUE(std::filesystem::exists(root.file(n) + "/" + live)) << n;
        EXPECT_TRUE(std::filesystem::exists(root.file(n) + "/" + own)) << n;
    }
    // The import folder is a save folder while the settings make it the export folder.
    cfg.UseImportAsExportDir = true;
    // The four other save folders were cleared by the first call, so the one file found now is the
    // one in the import folder.
    EXPECT_EQ(cleanUpSaveLeftovers(cfg), 1);
    EXPECT_FALSE(std::filesystem::exists(root.file("import") + "/" + dead));
    EXPECT_TRUE(std::filesystem::exists(root.file("elsewhere") + "/" + dead));
}

} // namespace
