/*
 * Puts a countdown in front of pwrite; the count is atomic and shared by all threads and
 * descriptors.
 */
#include "tests/support/failing_writes.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orx::test {
namespace {
std::atomic<int> writesLeft{0};
}

void allowWrites(int okWrites)
{
    writesLeft = okWrites;
}

ssize_t failingWrite(int fd, const void* buf, size_t n, off_t off)
{
    // fetch_sub gives the value before the decrement, so a count of 1 still lets this write
    // through.
    if (writesLeft.fetch_sub(1) <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, buf, n, off);
}

} // namespace orx::test
