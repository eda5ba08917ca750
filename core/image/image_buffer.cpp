/*
 * Manages pixel storage for two buffer classes, one described by a pixel type and one by a plain
 * byte count per pixel, and converts images between 8 and 16 bits per channel. In both classes
 * init frees the old storage, plans and allocates the new one, and then builds a table of row
 * pointers that hides whether the pixels lie in one buffer or in blocks. Assignment swaps storage
 * instead of copying it, so each allocation keeps a single owner.
 */
#include "core/image/image_buffer.h"

#include "core/image/detail/block_storage.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace orx {

// ---- pixel properties -------------------------------------------------------

void getPixelProperties(tPixelType type, int& bytesPerPixel, int& channels)
{
    switch (type) {
    case PT_BGR8: bytesPerPixel = 3; channels = 3; break;
    case PT_BGRA8: bytesPerPixel = 4; channels = 4; break;
    case PT_BGR16:
    case PT_BGR16B: bytesPerPixel = 6; channels = 3; break;
    case PT_BGRA16:
    case PT_BGRA16S: bytesPerPixel = 8; channels = 4; break;
    case PT_GRAY16: bytesPerPixel = 2; channels = 1; break;
    case PT_GRAY32: bytesPerPixel = 4; channels = 1; break;
    // A type not listed above counts as one channel of one byte.
    default: bytesPerPixel = 1; channels = 1; break;
    }
}

tbaseImageProperties& tbaseImageProperties::operator=(const tbaseImageProperties& other)
{
    if (&other == this)
        return *this;
    // Assignment exchanges: the argument is changed as well.
    auto& o = const_cast<tbaseImageProperties&>(other);
    std::swap(width, o.width);
    std::swap(height, o.height);
    std::swap(bytesPerPixel, o.bytesPerPixel);
    std::swap(channels, o.channels);
    std::swap(pixelType, o.pixelType);
    std::swap(storageKind, o.storageKind);
    return *this;
}

tbaseImageProperties::~tbaseImageProperties() = default;

// Both values are derived from pixelType, so anything set in them by hand is overwritten.
void tbaseImageProperties::init()
{
    int bpp = 1, ch = 1;
    getPixelProperties(pixelType, bpp, ch);
    bytesPerPixel = bpp;
    channels = ch;
}

void tbaseImageProperties::forcePixelProperties(tPixelType type)
{
    pixelType = type;
    init();
}

// ---- tbaseImageData ---------------------------------------------------------

tbaseImageData& tbaseImageData::operator=(const tbaseImageData& other)
{
    if (&other == this)
        return *this;
    // The base part and the storage fields have to change hands together, because size, stride and
    // block count describe the memory that the pointers refer to. Afterwards the right-hand object
    // owns this one's former storage and frees it in its own destructor.
    tbaseImageProperties::operator=(other);
    auto& o = const_cast<tbaseImageData&>(other);
    std::swap(blockLimit, o.blockLimit);
    std::swap(chunked, o.chunked);
    std::swap(blocks, o.blocks);
    std::swap(data, o.data);
    std::swap(rowsPerBlock, o.rowsPerBlock);
    std::swap(blockCount, o.blockCount);
    std::swap(rowStride, o.rowStride);
    std::swap(rows, o.rows);
    return *this;
}

tbaseImageData::~tbaseImageData()
{
    freeMemory();
}

void tbaseImageData::init()
{
    tbaseImageProperties::init();
    // Must run before blockCount is overwritten, since the old count tells how many blocks to
    // release. A later failure leaves the image without pixels, not with its former ones.
    freeMemory();
    // Tested while still signed: cast to uint64_t, a height of -1 would become huge and the
    // products in planBlocks could wrap.
    if (width <= 0 || height <= 0)
        throw std::bad_alloc();
    // The stride has to fit the int32_t rowStride. The total needs no tighter bound, because a
    // block holds at most blockLimit bytes or one single row.
    const auto plan = detail::planBlocks(uint64_t(width), uint64_t(height), uint64_t(bytesPerPixel), blockLimit,
                                         uint64_t(std::numeric_limits<int32_t>::max()),
                                         std::numeric_limits<uint64_t>::max());
    detail::allocateBlocks(plan, uint32_t(height), data, blocks);
    chunked = plan.chunked;
    rowStride = int32_t(plan.rowStride);
    rowsPerBlock = int32_t(plan.rowsPerBlock);
    blockCount = int32_t(plan.blockCount);
    try {
        // The row table is a separate allocation that can fail after the pixels were obtained;
        // they are then given back before the exception goes on.
        createLUT();
    } catch (...) {
        freeMemory();
        throw;
    }
}

// Rebuilds the row pointers from the current fields, so it has to follow any change of storage or
// layout. The member is null before the new table is requested, so a throw leaves no dangling
// pointer.
void tbaseImageData::createLUT()
{
    delete[] rows;
    rows = nullptr;
    if (!hasStorage() || height <= 0)
        return;
    detail::BlockPlan plan;
    plan.rowStride = uint32_t(rowStride);
    plan.chunked = chunked;
    plan.rowsPerBlock = uint32_t(rowsPerBlock);
    plan.blockCount = uint32_t(blockCount);
    rows = detail::buildRowTable(plan, uint32_t(height), data, blocks);
}

void tbaseImageData::freeMemory()
{
    // blockCount keeps its old value after a release, so it is passed on only while a block table
    // exists. A second call finds null pointers.
    detail::releaseBlocks(blocks ? uint32_t(blockCount) : 0u, data, blocks);
    delete[] rows;
    rows = nullptr;
}

// The void pointer must be the address of a tbaseImageData, as the cast cannot check it. A row
// outside 0 to height - 1 gives null.
unsigned char* panoimg_get_lineH(void* image, int row)
{
    auto* img = static_cast<tbaseImageData*>(image);
    if (!img || !img->rows || row < 0 || row >= img->height)
        return nullptr;
    return img->rows[row];
}

// ---- timageMem --------------------------------------------------------------

uint32_t timageMem::maxBlockSize = 4096000;

// Takes the shared limit as it stands now; changing maxBlockSize later does not alter the limit
// held here.
timageMem::timageMem() : blockLimit(maxBlockSize) {}

timageMem::timageMem(uint32_t w, uint32_t h, uint32_t bpp) : blockLimit(maxBlockSize)
{
    init(w, h, bpp);
}

timageMem::timageMem(uint32_t w, uint32_t h, uint32_t bpp, uint32_t limit) : blockLimit(limit)
{
    init(w, h, bpp);
}

timageMem::~timageMem()
{
    free();
}

void timageMem::init(uint32_t w, uint32_t h, uint32_t bpp)
{
    free();
    width = w;
    height = h;
    bytesPerPixel = bpp;
    // Here the total is bounded to 32 bits as well: 40000 x 30000 pixels of 4 bytes make 4.8e9
    // bytes and throw, even though the blocks would be small.
    const uint32_t u32max = std::numeric_limits<uint32_t>::max();
    const auto plan = detail::planBlocks(w, h, bpp, blockLimit, u32max, u32max);
    detail::allocateBlocks(plan, h, data, blocks);
    chunked = plan.chunked;
    rowStride = plan.rowStride;
    rowsPerBlock = plan.rowsPerBlock;
    blockCount = plan.blockCount;
    try {
        createLUT();
    } catch (...) {
        free();
        throw;
    }
}

void timageMem::createLUT()
{
    delete[] rows;
    rows = nullptr;
    if (!valid() || height == 0)
        return;
    // The initialisers follow the member order of BlockPlan, so reordering that struct would mix
    // up the values here.
    detail::BlockPlan plan{rowStride, chunked, rowsPerBlock, blockCount};
    rows = detail::buildRowTable(plan, height, data, blocks);
}

void timageMem::free()
{
    detail::releaseBlocks(blocks ? blockCount : 0u, data, blocks);
    delete[] rows;
    rows = nullptr;
}

// The same size keeps the storage and its pixels; another size discards them, and nothing is
// copied over. bytesPerPixel must already be set.
void timageMem::realloc(uint32_t w, uint32_t h)
{
    if (w == width && h == height && valid())
        return;
    init(w, h, bytesPerPixel);
}

timageMem& timageMem::operator=(const timageMem& other)
{
    if (&other == this)
        return *this;
    auto& o = const_cast<timageMem&>(other);
    // blockLimit is exchanged too, so the limit follows the storage that was planned with it.
    std::swap(width, o.width);
    std::swap(height, o.height);
    std::swap(bytesPerPixel, o.bytesPerPixel);
    std::swap(blockLimit, o.blockLimit);
    std::swap(chunked, o.chunked);
    std::swap(blocks, o.blocks);
    std::swap(data, o.data);
    std::swap(rowsPerBlock, o.rowsPerBlock);
    std::swap(blockCount, o.blockCount);
    std::swap(rowStride, o.rowStride);
    std::swap(rows, o.rows);
    return *this;
}

// ---- depth conversion -------------------------------------------------------

void convertLineRGBA8to16(const RGBA8* src, RGBA16* dst, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c)
            dst[i].v[c] = static_cast<unsigned short>(src[i].v[c] << 8);
        // Only source value 255 gets here, as 0xFF00, and is raised to the full 16-bit maximum.
        // The colour channels keep 0xFF00 for 255.
        if (dst[i].v[kChannelT] >= 0xFF00)
            dst[i].v[kChannelT] = 0xFFFF;
    }
}

void convertLineRGBA16to8(const RGBA16* src, RGBA8* dst, size_t pixels)
{
    // Keeps the high byte without rounding, so 0x80FF gives 0x80. Values widened by
    // convertLineRGBA8to16 come back unchanged, 0xFFFF included.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            dst[i].v[c] = static_cast<unsigned char>(src[i].v[c] >> 8);
}

namespace {

bool sameSizeWithStorage(const tbaseImageData& a, const tbaseImageData& b)
{
    return a.width == b.width && a.height == b.height && a.rows && b.rows && a.width > 0 && a.height > 0;
}

} // namespace

// The destination must already be allocated with the source's size; on false it is untouched.
bool convertImageRGBA8to16(const tbaseImageData& src, tbaseImageData& dst)
{
    if (src.pixelType != PT_BGRA8 || dst.pixelType != PT_BGRA16 || !sameSizeWithStorage(src, dst))
        return false;
    // Goes row by row through the tables, because the two images can differ in stride and block
    // layout.
    for (int y = 0; y < src.height; ++y)
        convertLineRGBA8to16(reinterpret_cast<const RGBA8*>(src.rows[y]), reinterpret_cast<RGBA16*>(dst.rows[y]),
                             size_t(src.width));
    return true;
}

bool convertImageRGBA16to8(const tbaseImageData& src, tbaseImageData& dst)
{
    // PT_BGRA16S is refused although its pixels have the same size as those of PT_BGRA16.
    if (src.pixelType != PT_BGRA16 || dst.pixelType != PT_BGRA8 || !sameSizeWithStorage(src, dst))
        return false;
    for (int y = 0; y < src.height; ++y)
        convertLineRGBA16to8(reinterpret_cast<const RGBA16*>(src.rows[y]), reinterpret_cast<RGBA8*>(dst.rows[y]),
                             size_t(src.width));
    return true;
}

} // namespace orx
