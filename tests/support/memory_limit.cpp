/*
 * Runs test bodies in forked children, so that a lowered limit or a grown address space ends with
 * the child. One helper answers through the exit status, the other sends its figure through a
 * pipe. The children leave by _exit, which skips the exit handlers and stream flushes inherited
 * from the test program.
 */
#include "tests/support/memory_limit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Address and thread sanitizers both reserve terabytes of shadow memory.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORX_TEST_SHADOW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORX_TEST_SHADOW 1
#endif

namespace orx::test {

bool sanitizersActive()
{
#ifdef ORX_TEST_SHADOW
    return true;
#else
    return false;
#endif
}

// The first number in statm is the total virtual size in pages.
static size_t currentAddressSpace()
{
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

int runWithAddressLimit(size_t headroomBytes, const std::function<int()>& body)
{
    // Empties the stdio buffers before the fork, or the child would hold a second copy of pending
    // output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        rlimit lim{};
        // Measured in the child itself. The hard limit drops too, so an unprivileged body cannot
        // raise the cap again.
        lim.rlim_cur = lim.rlim_max = currentAddressSpace() + headroomBytes;
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(101);
        int rc = 100;
        try {
            rc = body();
        } catch (...) {
            rc = 100;
        }
        // Only the low 8 bits reach the parent: a body result of 256 would arrive as 0.
        _exit(rc);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// VmPeak of /proc/self/status in bytes; a fork child's starts at its size then.
static size_t peakAddressSpace()
{
    size_t kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmPeak:", 7) == 0)
                kb = std::strtoull(line + 7, nullptr, 10);
        std::fclose(f);
    }
    return kb * 1024;
}

size_t peakAddressGrowth(const std::function<void()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return SIZE_MAX;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return SIZE_MAX;
    }
    if (pid == 0) {
        close(fds[0]);
        // The baseline is the peak so far, so only growth beyond it counts.
        const size_t before = peakAddressSpace();
        try {
            // An exception is swallowed because the growth up to the throw is still the answer.
            body();
        } catch (...) {
        }
        const size_t growth = peakAddressSpace() - before;
        const bool sent = write(fds[1], &growth, sizeof growth) == ssize_t(sizeof growth);
        _exit(sent ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing gives end of file;
    // otherwise the read below would wait forever.
    close(fds[1]);
    size_t growth = SIZE_MAX;
    if (read(fds[0], &growth, sizeof growth) != ssize_t(sizeof growth))
        growth = SIZE_MAX;
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return SIZE_MAX;
    return growth;
}

} // namespace orx::test
