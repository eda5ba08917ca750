// orx-stitch's work folder: gone after a stop by signal even while the
// program goes on making its folders and files, and gone after a normal end.
// Each case runs in a child process, as the folder takes the process's
// signals and ends it.
#include "bench/stitch/cli.h"
#include "core/blending/disk_stream_image.h"
#include "shared/replacing_target.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// Forks a child that creates its work folder under tmp (for saves to
// `saves`), puts `files` small files in it (a stitch under way has its
// temporary files) and runs body; returns once the files are there. The
// child ends with body's code.
pid_t startChild(const fs::path& tmp, const std::function<int(const orxcli::WorkFolder&)>& body, int files = 0,
                 const std::vector<std::string>& saves = {})
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        int code = 90;
        {
            orxcli::WorkFolder work;
            if (work.create(saves)) {
                for (int i = 0; i < files; ++i)
                    orx::test::writeFile(work.path() + "part" + std::to_string(i), "x");
                const char one = 1;
                if (::write(ready[1], &one, 1) == 1)
                    code = body(work);
            }
        }
        // The program's own way out, with its exit handlers.
        std::exit(code);
    }
    ::close(ready[1]);
    char got = 0;
    const bool ok = pid > 0 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// What the program does while a signal may come: the disk store starts on
// the folder (making it when missing) and workers write temporary files.
// With giveUp, the work ends (exit 1) at the first file it cannot make, as
// orx-stitch does when its photographs cannot be loaded.
int work(const orxcli::WorkFolder& folder, bool giveUp)
{
    for (long i = 0; i < 200000; ++i) {
        orx::OxRenderer::DiskStreamImgManager::global_init(folder.path());
        const std::string file = folder.path() + "swap" + std::to_string(i % 4);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (giveUp)
            return 1;
    }
    return 91; // no signal came
}

TEST(WorkFolder, StopBySignalLeavesNothingWhileTheProgramStillMakesItsFiles)
{
    for (const bool giveUp : {false, true})
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            // The work races the removal: each round is one chance to lose.
            for (int round = 0; round < 15; ++round) {
                SCOPED_TRACE(std::string(giveUp ? "giving up" : "going on") + ", signal " + std::to_string(sig) +
                             ", round " + std::to_string(round));
                orx::test::TempDir tmp;
                const pid_t pid =
                    startChild(tmp.path(), [giveUp](const orxcli::WorkFolder& f) { return work(f, giveUp); }, 300);
                ASSERT_GT(pid, 0);
                ASSERT_EQ(::kill(pid, sig), 0);
                const int status = waitFor(pid);
                ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
                EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
                EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
            }
        }
}

// A signal while a save writes its fresh file beside the target: the
// target keeps its old contents and nothing else is left in its folder,
// also where the target is a link into another folder.
TEST(WorkFolder, StopBySignalDuringASaveLeavesTheOutputFolderAsItWas)
{
    for (const bool link : {false, true})
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(link ? "through a link" : "plain") + ", signal " + std::to_string(sig));
            orx::test::TempDir tmp, out, real;
            const fs::path target = out.path() / "r.tif";
            const fs::path file = link ? real.path() / "r.tif" : target;
            ASSERT_TRUE(orx::test::writeFile(file.string(), "old panorama"));
            if (link)
                fs::create_symlink(file, target);
            const pid_t pid = startChild(
                tmp.path(),
                [&](const orxcli::WorkFolder&) {
                    // The format module's writer: its own object, half written.
                    orx::ReplacingTarget save(target.string());
                    if (!orx::test::writeFile(save.tempPath(), std::string(100000, 'n')))
                        return 95;
                    for (;;)
                        ::pause();
                },
                0, {target.string()});
            ASSERT_GT(pid, 0);
            // Until the fresh file is there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            const auto parts = [&] {
                int n = 0;
                for (const fs::path& folder : {out.path(), real.path()})
                    for (const std::string& name : entries(folder))
                        n += orx::ReplacingTarget::ownerOf(name) == long(pid);
                return n;
            };
            while (parts() == 0 && std::chrono::steady_clock::now() < deadline)
                ::usleep(1000);
            ASSERT_EQ(parts(), 1);
            ASSERT_EQ(::kill(pid, sig), 0);
            const int status = waitFor(pid);
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
            EXPECT_EQ(entries(out.path()), std::vector<std::string>{"r.tif"});
            EXPECT_EQ(entries(real.path()), link ? std::vector<std::string>{"r.tif"} : std::vector<std::string>{});
            EXPECT_EQ(orx::test::readFile(file.string()), "old panorama");
        }
}

TEST(WorkFolder, NormalEndRemovesTheFolderAndWhatItHolds)
{
    orx::test::TempDir tmp;
    const pid_t pid = startChild(tmp.path(), [&](const orxcli::WorkFolder& work) {
        // The files lie in a private folder of this process under $TMPDIR.
        const fs::path p(work.path());
        const std::string top = fs::relative(p, tmp.path()).begin()->string();
        if (top.rfind("orx-stitch-" + std::to_string(::getpid()) + "-", 0) != 0)
            return 92;
        if ((fs::status(p).permissions() & fs::perms::all) != fs::perms::owner_all)
            return 93;
        if (!orx::test::writeFile(work.path() + "swap0", std::string(1000, 'x')))
            return 94;
        return 0;
    });
    ASSERT_GT(pid, 0);
    const int status = waitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
}

} // namespace
