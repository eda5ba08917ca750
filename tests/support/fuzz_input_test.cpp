// The fuzz harnesses' scratch folder: gone after a normal exit, and a killed
// harness's folder is removed by the next harness of the same kind.
#include "tests/support/fuzz_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs a child that writes its input and then ends as `how` says; answers
// the folder it used.
std::string childFolder(const std::string& tmp, bool killed)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const std::string in = orx::fuzz::inputFile("probe", ".bin");
        const uint8_t byte = 7;
        orx::fuzz::writeInput(in, &byte, 1);
        const std::string folder = orx::fuzz::workFolder("probe");
        (void)!::write(pipeFd[1], folder.data(), folder.size());
        ::close(pipeFd[1]);
        if (killed)
            ::kill(::getpid(), SIGKILL);
        std::exit(0);
    }
    ::close(pipeFd[1]);
    char buf[512];
    const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(FuzzInput, ScratchFolderGoesAtExitAndAfterAKill)
{
    char tmpl[] = "/tmp/orx_fuzz_input_XXXXXX";
    const std::string tmp = ::mkdtemp(tmpl);
    const std::string normal = childFolder(tmp, false);
    ASSERT_FALSE(normal.empty());
    EXPECT_EQ(normal.rfind(tmp + "/orx-fuzz-probe-", 0), 0u) << "under $TMPDIR";
    EXPECT_FALSE(fs::exists(normal)) << "removed at exit";

    const std::string killed = childFolder(tmp, true);
    ASSERT_FALSE(killed.empty());
    EXPECT_TRUE(fs::exists(killed + "/input.bin")) << "a kill runs no clean-up";
    const std::string other = tmp + "/orx-fuzz-other-99999999";
    fs::create_directory(other);
    // The next harness of the kind removes it; another kind's folder stays.
    childFolder(tmp, false);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(other));
    fs::remove_all(tmp);
}

} // namespace
