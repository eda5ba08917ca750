#include "tests/support/memory_limit.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORX_TEST_ASAN 1
#endif

namespace orx::test {

bool sanitizersActive()
{
#ifdef ORX_TEST_ASAN
    return true;
#else
    return false;
#endif
}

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
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = currentAddressSpace() + headroomBytes;
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(101);
        int rc = 100;
        try {
            rc = body();
        } catch (...) {
            rc = 100;
        }
        _exit(rc);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace orx::test
