/*
 * Runs a test body in a forked child on a tmpfs of its own, and can fill a file system down to a
 * wanted remainder. The child reports through a pipe and its exit status; the parent reads the
 * pipe to its end before it waits, so long output cannot block the child. Exit code 100 together
 * with a leading '!' marks a failed setup, which the parent turns into whyNot.
 */
#include "tests/support/small_filesystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orx::test {

namespace {

void writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

} // namespace

SmallFsRun runOnSmallFileSystem(long bytes,
                                const std::function<int(const std::filesystem::path& mount,
                                                        const std::function<void(const std::string&)>& fail)>& body)
{
    SmallFsRun run;
    if (::geteuid() != 0) {
        run.whyNot = "a small file system needs root (a tmpfs in a private mount namespace)";
        return run;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        run.whyNot = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    // Buffered stdio output would be copied into the child by fork and could then be printed
    // twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.whyNot = std::string("fork: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        const int out = pipeFds[1];
        // 100: no file system could be made; the first byte says so.
        const auto cannot = [out](const std::string& why) {
            writeAll(out, "!" + why);
            ::_exit(100);
        };
        if (::unshare(CLONE_NEWNS) != 0)
            cannot(std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
        // Nothing mounted here may reach the host's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            cannot(std::string("making / private: ") + std::strerror(errno));
        char tmpl[] = "/tmp/orx_smallfs_XXXXXX";
        if (!::mkdtemp(tmpl))
            cannot(std::string("mkdtemp: ") + std::strerror(errno));
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", tmpl, "tmpfs", 0, options.c_str()) != 0) {
            // The text is built before rmdir runs, because rmdir may overwrite errno.
            const std::string why = std::string("mount -t tmpfs: ") + std::strerror(errno);
            ::rmdir(tmpl);
            cannot(why);
        }
        const auto fail = [out](const std::string& text) { writeAll(out, text + "\n"); };
        // The result travels as an exit status, which keeps its low eight bits, so body must
        // return 0 to 255.
        const int code = body(std::filesystem::path(tmpl), fail);
        ::umount2(tmpl, MNT_DETACH);
        ::rmdir(tmpl);
        ::close(out);
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    // End of file comes once no write end is open, which is why the parent closed its own copy
    // first.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        run.output.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 11 gives 128 + 11 = 139.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Both signs are required: a body that returns 100 without text starting with '!' still counts
    // as run.
    if (code == 100 && !run.output.empty() && run.output[0] == '!') {
        run.whyNot = run.output.substr(1);
        run.output.clear();
        return run;
    }
    run.ran = true;
    run.code = code;
    return run;
}

bool fillLeaving(const std::filesystem::path& folder, long leave)
{
    struct statvfs s {};
    if (::statvfs(folder.c_str(), &s) != 0)
        return false;
    const long page = long(s.f_bsize);
    const long free = long(s.f_bavail) * page;
    if (free < leave)
        return false;
    // Rounding down to whole pages leaves up to a page more than asked. With 4096-byte pages,
    // 1048576 free and leave = 10000, 253 pages are written and 12288 bytes stay free.
    const long fill = (free - leave) / page * page;
    const std::string path = (folder / "filler").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string chunk(size_t(page), 'f');
    bool ok = true;
    for (long done = 0; ok && done < fill; done += page)
        ok = ::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

} // namespace orx::test
