// Stored image names, finding images again, and the collected lists.

#include "core/project/project_file.h"

#include "tests/core/project/project_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace orx {
namespace {

using test::HostTable;
using test::TempDir;
using test::writeFile;

TEST(StoredImageName, BareNameOnlyInTheProjectsOwnFolder)
{
    struct Case {
        const char* project;
        const char* image;
        const char* stored;
    };
    // The folder parts are compared whole, not as text prefixes: "/home/u/panorama/a.jpg" begins
    // with "/home/u/pano" yet keeps its full path. A subfolder also keeps the full path. With
    // "/p.oxp" and "/a.jpg" both folders are the root, so "a.jpg" is stored. An image given
    // without a folder is stored as it stands, whatever the project's folder.
    const Case cases[] = {
        {"/home/u/pano/p.oxp", "/home/u/pano/a.jpg", "a.jpg"},
        {"/home/u/pano/p.oxp", "/home/u/pano/sub/a.jpg", "/home/u/pano/sub/a.jpg"},
        {"/home/u/pano/p.oxp", "/home/u/a.jpg", "/home/u/a.jpg"},
        {"/home/u/pano/p.oxp", "/home/u/panorama/a.jpg", "/home/u/panorama/a.jpg"},
        // Folders differing in letter case are different folders here.
        {"/home/u/pano/p.oxp", "/home/u/Pano/a.jpg", "/home/u/Pano/a.jpg"},
        {"p.oxp", "a.jpg", "a.jpg"},
        {"p.oxp", "/x/a.jpg", "/x/a.jpg"},
        {"/x/p.oxp", "a.jpg", "a.jpg"},
        {"/p.oxp", "/a.jpg", "a.jpg"},
    };
    for (const Case& c : cases) {
        char out[kProjectPathBufferSize];
        // Filling the buffer with non-zero bytes makes a missing terminator show up, since the
        // comparison would then run on into the x's.
        std::memset(out, 'x', sizeof out);
        EXPECT_TRUE(ProjectFile::getImgFileName(c.project, c.image, out)) << c.image;
        EXPECT_STREQ(out, c.stored) << c.project << " " << c.image;
    }
}

TEST(StoredImageName, NameThatDoesNotFitIsAFailure)
{
    char out[kProjectPathBufferSize];
    // "/o/" takes 3 characters and the n's 1020, giving 1023, or 1024 bytes with the terminator.
    // This is the longest name accepted; one more character is refused.
    const std::string longest = "/o/" + std::string(1023 - 3, 'n');
    ASSERT_EQ(longest.size(), 1023u);
    EXPECT_TRUE(ProjectFile::getImgFileName("/p/p.oxp", longest.c_str(), out));
    EXPECT_EQ(std::string(out), longest);

    const std::string tooLong = longest + "n";
    // The old content proves that a refused name empties the buffer, so a caller that ignores the
    // result doesn't pick up the previous name.
    std::strcpy(out, "stale");
    EXPECT_FALSE(ProjectFile::getImgFileName("/p/p.oxp", tooLong.c_str(), out));
    EXPECT_STREQ(out, "");

    // Only the stored name must fit: a deep project folder is fine.
    const std::string deep = "/" + std::string(3000, 'd');
    EXPECT_TRUE(ProjectFile::getImgFileName((deep + "/p.oxp").c_str(), (deep + "/a.jpg").c_str(), out));
    EXPECT_STREQ(out, "a.jpg");

    // A null in any of the three positions gives false, including a null output buffer.
    EXPECT_FALSE(ProjectFile::getImgFileName(nullptr, "a.jpg", out));
    EXPECT_FALSE(ProjectFile::getImgFileName("p.oxp", nullptr, out));
    EXPECT_FALSE(ProjectFile::getImgFileName("p.oxp", "a.jpg", nullptr));
}

// Runs the body with the current directory set to dir.
class InFolder {
public:
    // The old directory is saved in the initialiser list, before the body changes it. If the
    // change throws, the destructor doesn't run, and there is nothing to restore.
    explicit InFolder(const std::filesystem::path& dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(ExpandPath, BareNamesGetTheCurrentFolder)
{
    TempDir dir;
    // Declared after dir, so it is destroyed first and the process has left the temporary folder
    // before dir goes away.
    InFolder in(dir.path());
    // Read back from the system because it may spell the folder differently from dir.path(), for
    // example when a symbolic link is resolved.
    const std::string cwd = std::filesystem::current_path().string();
    std::vector<std::string> names = {"a.jpg", "/abs/b.jpg", "sub/c.jpg", ""};
    // Any slash leaves a name alone, so "sub/c.jpg" stays relative. An empty name counts as bare
    // and becomes the folder with a trailing slash.
    ProjectFile::expandPath(names);
    EXPECT_EQ(names[0], cwd + "/a.jpg");
    EXPECT_EQ(names[1], "/abs/b.jpg");
    EXPECT_EQ(names[2], "sub/c.jpg");
    EXPECT_EQ(names[3], cwd + "/");
}

class CheckExistence : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() / "here");
        std::filesystem::create_directories(dir.path() / "moved");
        std::filesystem::create_directories(dir.path() / "wrong");
        ASSERT_TRUE(writeFile(dir.file("here/a.jpg"), "x"));
        ASSERT_TRUE(writeFile(dir.file("moved/b.jpg"), "x"));
        // altImagePath is static and outlives a test, so a folder remembered by one test would
        // otherwise leak into the next.
        ProjectFile::altImagePath.clear();
        asked.clear();
        answers.clear();
        active = this;
        // The lambda captures nothing and reaches the running fixture through active. Each call
        // records the path asked about and uses up one answer from the front; with none left it
        // replies with an empty string, which means declined.
        host->panAlternativePath = [](const char* missing, wchar_t* out) {
            active->asked.push_back(missing);
            std::wstring a;
            if (!active->answers.empty()) {
                a = active->answers.front();
                active->answers.erase(active->answers.begin());
            }
            std::wcsncpy(out, a.c_str(), kHostPathBufferSize - 1);
        };
    }
    void TearDown() override { active = nullptr; }
    // Widens one char at a time, which is right only for ASCII paths.
    std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    static CheckExistence* active;
    TempDir dir;
    HostTable host;
    std::vector<std::string> asked;
    std::vector<std::wstring> answers;
};
CheckExistence* CheckExistence::active = nullptr;

TEST_F(CheckExistence, ExistingPathComesBackWithSlashes)
{
    const std::string root = dir.path().string();
    EXPECT_EQ(ProjectFile::checkExistence(root + "\\here\\a.jpg", "", true), root + "/here/a.jpg");
    EXPECT_EQ(ProjectFile::checkExistence(root + "/here/a.jpg", dir.file("moved"), true), root + "/here/a.jpg");
    EXPECT_TRUE(asked.empty());
}

TEST_F(CheckExistence, AlternativeFolderReplacesTheFolder)
{
    const std::string root = dir.path().string();
    const std::string expected = root + "/moved/b.jpg";
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", root + "/moved", false), expected);
    // Backslashes separate folders here too, so only "b.jpg" is kept from the Windows path, and
    // the trailing slash on the folder isn't doubled.
    EXPECT_EQ(ProjectFile::checkExistence("C:\\gone\\b.jpg", root + "/moved/", false), expected);
    EXPECT_EQ(ProjectFile::checkExistence("b.jpg", root + "/moved", false), expected);
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", "", false), "");
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", root + "/wrong", false), "");
    EXPECT_TRUE(asked.empty()) << "no question without ask";
    // A folder passed in as an argument is not remembered, even when the file was found there.
    EXPECT_EQ(ProjectFile::altImagePath, "");
}

TEST_F(CheckExistence, AsksUntilAFolderHoldsTheFile)
{
    const std::string root = dir.path().string();
    // The first answer leads to wrong/b.jpg, which doesn't exist, so the second question carries
    // that path instead of the original. The second answer finds the file, and its folder is
    // remembered without the file name.
    answers = {wide(root + "/wrong"), wide(root + "/moved")};
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", "", true), root + "/moved/b.jpg");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "/gone/b.jpg");
    EXPECT_EQ(asked[1], root + "/wrong/b.jpg");
    EXPECT_EQ(ProjectFile::altImagePath, root + "/moved");
}

TEST_F(CheckExistence, DeclinedQuestionGivesNothing)
{
    answers = {L""};
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", dir.file("wrong"), true), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], dir.path().string() + "/wrong/b.jpg") << "asked with the path it tried last";
    EXPECT_EQ(ProjectFile::altImagePath, "");

    // With no callback installed, asking ends like a declined question.
    host->panAlternativePath = nullptr;
    EXPECT_EQ(ProjectFile::checkExistence("/gone/b.jpg", "", true), "");
}

TEST(CollectedLists, ProcsAnswerOnlyInsideTheLists)
{
    // The procs read these shared lists directly, so the test fills them itself and empties them
    // at the end to leave nothing for later tests.
    s_names = {"a.jpg", "b.jpg"};
    s_raws.assign(2, RawImageSettings{});
    s_raws[1].colorProfile = 4;
    EXPECT_EQ(rawSettingsProc(-1), nullptr);
    // The result points into the list itself, not to a copy, so it is valid only until the list is
    // cleared or reallocated.
    EXPECT_EQ(rawSettingsProc(0), &s_raws[0]);
    EXPECT_EQ(rawSettingsProc(1)->colorProfile, 4);
    EXPECT_EQ(rawSettingsProc(2), nullptr);
    EXPECT_EQ(rawSettingsProc(INT32_MAX), nullptr);
    EXPECT_STREQ(imgFilenameProc(1), "b.jpg");
    EXPECT_EQ(imgFilenameProc(-1), nullptr);
    EXPECT_EQ(imgFilenameProc(2), nullptr);
    s_names.clear();
    s_raws.clear();
    EXPECT_EQ(rawSettingsProc(0), nullptr);
    EXPECT_EQ(imgFilenameProc(0), nullptr);
}

TEST(CollectedLists, ClearDatavecFreesAndEmpties)
{
    // Entries come from malloc because clear_datavec releases them. The null entry must be
    // tolerated. The assertion sees only the emptying; a missed free would need a leak checker.
    std::vector<char*> list = {static_cast<char*>(std::malloc(16)), nullptr, static_cast<char*>(std::malloc(1))};
    ProjectFile::clear_datavec(&list);
    EXPECT_TRUE(list.empty());
    ProjectFile::clear_datavec(nullptr);
}

TEST(FileExistsTest, OnlyFilesThatOpen)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.jpg"), "x"));
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_TRUE(FileExists(dir.file("a.jpg").c_str()));
    EXPECT_FALSE(FileExists(dir.file("b.jpg").c_str()));
    EXPECT_FALSE(FileExists(dir.path().string().c_str())) << "a folder";
    EXPECT_FALSE(FileExists(dir.file("pipe").c_str())) << "a named pipe, answered without blocking";
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

} // namespace
} // namespace orx
