#pragma once
// A pwrite stand-in for the disk-streamed store's swap files: a number of
// writes go through, every later one fails as on a full disk (ENOSPC).

#include <sys/types.h>

#include <cstddef>

namespace orx::test {

// The next `okWrites` calls of failingWrite write; later ones fail.
void allowWrites(int okWrites);
ssize_t failingWrite(int fd, const void* buf, size_t n, off_t off);

} // namespace orx::test
