#pragma once
// Reentrant random numbers, the same sequence as the GNU C library's rand_r.
// Each caller keeps its own state, so parallel loop bodies draw independent,
// reproducible sequences.

#include <cstdint>

namespace orx {

// Three linear-congruential steps (x 1103515245 + 12345 mod 2^32) combined
// into 31 bits (11 + 10 + 10 high bits); the last state is stored back.
int rand_r(uint32_t* state);

} // namespace orx
