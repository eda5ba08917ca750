// Each run keeps its temporary files in a locked folder of its own: a later
// start removes the folders of runs that ended without their clean-up, never
// one of a live run nor anything a link of such a name points to, and a stop
// by signal removes the run's own. Runs are child processes here.
#include "app/shell/temp_folder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using orx::test::TempDir;
using orx::test::writeFile;

std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string narrow(const std::wstring& s) { return QFile::encodeName(QString::fromStdWString(s)).toStdString(); }

struct Child {
    pid_t pid = -1;
    std::string folder; // the run folder's name, without "/"
    int release = -1;   // closing it lets a waiting child end
};

// A run in a child process: claims its folder in base, puts a file in it,
// runs `then` and reports the folder's name; it then ends at once (keep =
// false, as after a kill: no clean-up) or waits for `release` to close.
Child startRun(const fs::path& base, bool keep, const std::function<void()>& then = {})
{
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const std::string name = narrow(claimRunFolder(base.wstring()));
        if (name.empty() || !writeFile((base / name / "pan1_0_1_ffs_1.jpg").string(), "full-size copy"))
            ::_exit(2);
        if (then)
            then();
        if (::write(ready[1], name.data(), name.size()) != ssize_t(name.size()))
            ::_exit(3);
        ::close(ready[1]);
        char c;
        while (keep && ::read(hold[0], &c, 1) != 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    Child c{pid, {}, hold[1]};
    char buf[256];
    ssize_t n;
    while ((n = ::read(ready[0], buf, sizeof buf)) > 0)
        c.folder.append(buf, size_t(n));
    ::close(ready[0]);
    if (!c.folder.empty() && c.folder.back() == '/')
        c.folder.pop_back();
    return c;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(RunFolders, AStartRemovesTheFoldersOfEndedRunsOnly)
{
    TempDir dir;
    const fs::path base = dir.path() / "pano_temp";
    fs::create_directory(base);
    const Child ended = startRun(base, false);
    const Child live = startRun(base, true);
    ASSERT_FALSE(ended.folder.empty());
    ASSERT_FALSE(live.folder.empty());
    EXPECT_EQ(ended.folder.rfind("run-" + std::to_string(ended.pid) + "-", 0), 0u) << ended.folder;
    waitFor(ended.pid);
    ::close(ended.release);
    std::string own = narrow(claimRunFolder(base.wstring()));
    ASSERT_FALSE(own.empty());
    own.pop_back(); // the "/"
    EXPECT_EQ(claimRunFolder(base.wstring()), runFolderIn(base.wstring())) << "one folder a run";
    ASSERT_TRUE(writeFile((base / own / "swap").string(), "x"));

    // Never locked: a run whose process id a live process (init) has now,
    // and a folder being claimed by a run that ended before it was locked.
    const std::string reused = "run-1-Ab3dEf", deadClaim = "claim-" + std::to_string(ended.pid) + "-Zz9y8X";
    // Being claimed by a live run: not yet locked, kept.
    const std::string liveClaim = "claim-" + std::to_string(live.pid) + "-Qq1w2E";
    for (const std::string& n : {reused, deadClaim, liveClaim}) {
        fs::create_directory(base / n);
        ASSERT_TRUE(writeFile((base / n / "f").string(), "x"));
    }
    // Names of run folders that are no folders of ours: a link to a folder
    // elsewhere, and a plain file.
    fs::create_directory(dir.path() / "elsewhere");
    ASSERT_TRUE(writeFile((dir.path() / "elsewhere" / "keep").string(), "x"));
    fs::create_directory_symlink(dir.path() / "elsewhere", base / "run-77-LiNkEd");
    ASSERT_TRUE(writeFile((base / "run-78-FiLeXx").string(), "x"));
    ASSERT_TRUE(writeFile((base / "photo.jpg").string(), "x"));

    EXPECT_EQ(removeEndedRunFolders(base.wstring()), 3);
    std::vector<std::string> kept{live.folder, own, liveClaim, "run-77-LiNkEd", "run-78-FiLeXx", "photo.jpg"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(base), kept);
    EXPECT_TRUE(fs::exists(base / live.folder / "pan1_0_1_ffs_1.jpg"));
    EXPECT_TRUE(fs::exists(base / own / "swap"));
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "keep"));

    // Once the live run has ended (killed: no clean-up of its own) its
    // folders go too; this run's stays until it releases it.
    ::kill(live.pid, SIGKILL);
    waitFor(live.pid);
    ::close(live.release);
    EXPECT_EQ(removeEndedRunFolders(base.wstring()), 2);
    EXPECT_FALSE(fs::exists(base / live.folder));
    EXPECT_FALSE(fs::exists(base / liveClaim));
    EXPECT_TRUE(fs::exists(base / own / "swap"));
    releaseRunFolders();
    EXPECT_FALSE(fs::exists(base / own));
    EXPECT_EQ(runFolderIn(base.wstring()), L"");
}

TEST(RunFolders, AStopBySignalRemovesTheRunsFolder)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        TempDir dir;
        const fs::path base = dir.path() / "pano_temp";
        fs::create_directory(base);
        const Child run = startRun(base, true, [] { releaseRunFoldersOnSignals(); });
        ASSERT_FALSE(run.folder.empty());
        ASSERT_TRUE(fs::exists(base / run.folder / "pan1_0_1_ffs_1.jpg"));
        ASSERT_EQ(::kill(run.pid, sig), 0);
        const int status = waitFor(run.pid);
        ::close(run.release);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(entries(base), std::vector<std::string>{});
    }
}

// Earlier versions kept the full-size copies beside the BMP files: those of
// runs that ended go at start-up too, those of a running program stay.
TEST(RunFolders, FlatCopiesOfEndedRunsGoAtStartUp)
{
    TempDir dir;
    auto hex = [](long long v) {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", v);
        return std::string(b);
    };
    const std::string running = dir.file("pan" + hex(1) + "_1_abc_ffs_7f.jpg");
    const std::string ended = dir.file("pan" + hex(0x7ffffff0) + "_1_abc_ffs_7f.jpg");
    const std::string other = dir.file("holiday.jpg");
    for (const std::string& f : {running, ended, other})
        ASSERT_TRUE(writeFile(f, "x"));
    EXPECT_EQ(cleanUpTempDir(dir.path().wstring() + L"/"), 1);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
