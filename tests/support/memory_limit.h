#pragma once
// Runs a piece of a test in a forked child whose address space is capped, so
// that an allocation really fails. Not usable under Address- or ThreadSanitizer,
// which reserve terabytes of shadow memory: check sanitizersActive() and skip.

#include <cstddef>
#include <functional>

namespace orx::test {

bool sanitizersActive();

// Forks; the child caps its address space at (current size + headroomBytes),
// runs body and exits with its result (100 when body throws anything, 101 when
// the fork child could not set the limit). Returns the child's exit code, or -1
// when the child died from a signal or could not be started.
int runWithAddressLimit(size_t headroomBytes, const std::function<int()>& body);

// Runs body in a forked child and answers how far the child's peak address
// space grew over it, in bytes. A block counts when it is reserved, touched or
// not, so a reader that allocates at a size its file claims shows here even
// when the read then fails. Works under the sanitizers too. SIZE_MAX when the
// child could not run or died.
size_t peakAddressGrowth(const std::function<void()>& body);

} // namespace orx::test
