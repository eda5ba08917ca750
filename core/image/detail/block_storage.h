#pragma once
// Block scheme shared by tbaseImageData and timageMem.

#include <cstdint>

namespace orx::detail {

struct BlockPlan {
    uint32_t rowStride = 0;
    bool chunked = false;
    uint32_t rowsPerBlock = 0;
    uint32_t blockCount = 0;
};

// Plans the storage of height rows of width x bytesPerPixel bytes. Throws
// std::bad_alloc when a size is zero or the stride exceeds maxStride or the
// total exceeds maxTotal.
BlockPlan planBlocks(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint32_t blockLimit,
                     uint64_t maxStride, uint64_t maxTotal);

// Allocates the storage of a plan with orx::talloc: data (unchunked) or blocks
// (chunked, a table of blockCount blocks). Every block is attempted; on any
// failure everything obtained is released and std::bad_alloc thrown.
void allocateBlocks(const BlockPlan& plan, uint32_t height, unsigned char*& data, unsigned char**& blocks);

// Releases what allocateBlocks gave; both pointers become null.
void releaseBlocks(uint32_t blockCount, unsigned char*& data, unsigned char**& blocks);

// A new row table of height pointers for the storage.
unsigned char** buildRowTable(const BlockPlan& plan, uint32_t height, unsigned char* data, unsigned char** blocks);

} // namespace orx::detail
