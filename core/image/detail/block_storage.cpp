/*
 * Turns image dimensions into a storage layout, either one contiguous buffer or a table of blocks
 * that hold whole rows, and then carries it out. Planning only computes; allocation and the row
 * table both take the finished plan together with the height it was made for, because the plan
 * does not store the height. Release serves the normal end of a buffer as well as an allocation
 * that failed halfway.
 */
#include "core/image/detail/block_storage.h"

#include "core/image/alloc.h"

#include <algorithm>
#include <new>

namespace orx::detail {

BlockPlan planBlocks(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint32_t blockLimit,
                     uint64_t maxStride, uint64_t maxTotal)
{
    if (width == 0 || height == 0 || bytesPerPixel == 0)
        throw std::bad_alloc();
    // Sizes are at most 2^32 each here, so the products below cannot wrap.
    uint64_t stride = width * bytesPerPixel;
    if (stride > maxStride)
        throw std::bad_alloc();
    BlockPlan p;
    // The limit is tested with the unrounded stride: an image of exactly
    // blockLimit bytes still lies in one block.
    if (height * stride > blockLimit) {
        // Rounds up to a multiple of 8, so 10 becomes 16; the result can pass maxStride although
        // the unrounded stride did not.
        stride = (stride + 7) & ~uint64_t(7);
        if (stride > maxStride)
            throw std::bad_alloc();
    }
    if (height * stride > maxTotal)
        throw std::bad_alloc();
    p.rowStride = static_cast<uint32_t>(stride);
    if (height * stride <= blockLimit) {
        p.chunked = false; // rowsPerBlock and blockCount describe chunked buffers only
    } else {
        p.chunked = true;
        // A row longer than the limit still gets a block of its own. With a limit of 100 and a
        // stride of 16, a block holds 6 rows, and 20 rows need (20 + 5) / 6 = 4 blocks, the last
        // with 2 rows.
        p.rowsPerBlock = static_cast<uint32_t>(std::max<uint64_t>(1, blockLimit / stride));
        p.blockCount = static_cast<uint32_t>((height + p.rowsPerBlock - 1) / p.rowsPerBlock);
    }
    return p;
}

void allocateBlocks(const BlockPlan& plan, uint32_t height, unsigned char*& data, unsigned char**& blocks)
{
    data = nullptr;
    blocks = nullptr;
    if (!plan.chunked) {
        data = talloc(static_cast<uint32_t>(uint64_t(height) * plan.rowStride));
        if (!data)
            throw std::bad_alloc();
        return;
    }
    unsigned char** table = new unsigned char*[plan.blockCount];
    // A slot whose allocation throws must hold null, not an indeterminate pointer, when
    // releaseBlocks walks the table.
    std::fill(table, table + plan.blockCount, nullptr);
    bool failed = false;
    uint32_t left = height;
    for (uint32_t i = 0; i < plan.blockCount; ++i) {
        uint32_t n = std::min(plan.rowsPerBlock, left);
        left -= n;
        try {
            table[i] = talloc(static_cast<uint32_t>(uint64_t(n) * plan.rowStride));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }
    if (failed) {
        releaseBlocks(plan.blockCount, data, table);
        throw std::bad_alloc();
    }
    blocks = table;
}

void releaseBlocks(uint32_t blockCount, unsigned char*& data, unsigned char**& blocks)
{
    if (blocks) {
        for (uint32_t i = 0; i < blockCount; ++i)
            tfree(blocks[i]);
        delete[] blocks;
        blocks = nullptr;
    }
    tfree(data);
    data = nullptr;
}

unsigned char** buildRowTable(const BlockPlan& plan, uint32_t height, unsigned char* data, unsigned char** blocks)
{
    unsigned char** rows = new unsigned char*[height];
    for (uint32_t i = 0; i < height; ++i) {
        // With 6 rows per block, row 13 is row 1 of block 2.
        if (plan.chunked)
            rows[i] = blocks[i / plan.rowsPerBlock] + size_t(i % plan.rowsPerBlock) * plan.rowStride;
        else
            rows[i] = data + size_t(i) * plan.rowStride;
    }
    return rows;
}

} // namespace orx::detail
