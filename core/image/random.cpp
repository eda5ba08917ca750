/*
 * Turns a caller-owned 32-bit state into a pseudo-random number and advances it.
 */
#include "core/image/random.h"

namespace orx {

int rand_r(uint32_t* state)
{
    uint32_t next = *state;
    // Unsigned wraparound supplies the modulus 2^32.
    next = next * 1103515245u + 12345u;
    uint32_t result = (next >> 16) % 2048;
    next = next * 1103515245u + 12345u;
    result = (result << 10) | ((next >> 16) % 1024);
    next = next * 1103515245u + 12345u;
    result = (result << 10) | ((next >> 16) % 1024);
    *state = next;
    // At most 2^31 - 1, so never negative.
    return static_cast<int>(result);
}

} // namespace orx
