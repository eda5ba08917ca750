#pragma once
// The parameter block of one applied effect, as the effects module hands it out
// and the source images keep it in their history. Its layout is part of the
// effects interface (io/effects_record.h).

#include <cstdint>

namespace orx {

// The parameters of one applied effect (16 bytes). A block handed out by the module stays the module's.
struct RawParams {
    uint32_t batchId = 0;
    uint32_t length = 0; // bytes of the parameter block
    void* data = nullptr;
};
static_assert(sizeof(RawParams) == 16);

} // namespace orx
