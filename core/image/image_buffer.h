#pragma once
// The two in-memory pixel buffers of the core. Both keep a table of row
// pointers; large images lie in blocks of whole rows so that no single
// allocation exceeds the buffer's block limit and no row straddles two blocks.
//
// Block scheme (init):
//   stride = width x bytesPerPixel; if height x stride > blockLimit the stride is
//   rounded up to a multiple of 8 and the rows go into blocks of
//   max(1, blockLimit / stride) rows, the last block holding the rest;
//   otherwise all rows lie in one block.
// A size of zero, a negative size, or one whose stride or block sizes do not
// fit the buffer's integer fields is refused with std::bad_alloc, as is a failed
// allocation; the buffer is then left without storage.
//
// Thread safety: nothing is locked. Workers may read and write different rows
// at once; allocation, release and assignment happen while no loop uses the
// buffer. Row indices are not checked: pass 0..height-1.

#include "core/image/pixel_types.h"
#include "core/image/samplers.h"

#include <cstdint>

namespace orx {

// Properties shared by every image buffer, disk-streamed ones included.
class tbaseImageProperties {
public:
    int32_t width = 0;         // pixels
    int32_t height = 0;        // rows
    int32_t bytesPerPixel = 0; // from pixelType
    int32_t channels = 0;      // from pixelType
    tPixelType pixelType = PT_BGRA8;
    int32_t storageKind = 0; // 0 in memory, 1 disk-streamed

    tbaseImageProperties() = default;
    tbaseImageProperties(const tbaseImageProperties&) = default;

    // Swaps the six property fields with other (other changes too).
    virtual tbaseImageProperties& operator=(const tbaseImageProperties& other);
    virtual ~tbaseImageProperties();

    // Sets bytesPerPixel and channels from pixelType.
    void init();
    // Relabels the pixels; the storage is not touched.
    void forcePixelProperties(tPixelType type);
};

class tbaseImageData : public tbaseImageProperties, public tImageTransform<tbaseImageData> {
public:
    unsigned char** rows = nullptr; // height row pointers; owned
    uint32_t blockLimit = 0;        // largest block in bytes; set before init
    int32_t rowsPerBlock = 0;
    int32_t blockCount = 0;
    int32_t rowStride = 0; // bytes from one row to the next
    bool chunked = false;
    unsigned char** blocks = nullptr; // chunked: blockCount blocks; owned
    unsigned char* data = nullptr;    // unchunked: the one block; owned

    // Empty buffer; set width, height, pixelType and blockLimit, then init.
    tbaseImageData() = default;
    tbaseImageData(const tbaseImageData&) = delete;

    // Exchanges properties, block limit and storage with other (other changes
    // too); never copies pixels. Deleting other afterwards releases this
    // buffer's former pixels.
    virtual tbaseImageData& operator=(const tbaseImageData& other);
    ~tbaseImageData() override;

    // Refreshes the pixel sizes and allocates storage and row table for the
    // current width and height. A buffer that already holds storage releases it
    // first. Throws std::bad_alloc (leaving no storage) on failure.
    void init();
    // Builds a new row table from the current block or blocks.
    void createLUT();
    // Releases storage and row table; sizes, pixel type and chunked stay.
    void freeMemory();

    // The test used throughout the system for "holds pixels".
    bool hasStorage() const { return chunked ? blocks != nullptr : data != nullptr; }
};

// Row-getter callback for loaders and colour transforms: the row pointer of
// that row of the tbaseImageData that image points to; null when the image
// has no storage or the row is outside it.
unsigned char* panoimg_get_lineH(void* image, int row);

// Small line-addressed scratch buffer with the same block scheme; all sizes are
// unsigned 32-bit, so a buffer must stay below 4 GiB (larger ones are refused).
class timageMem {
public:
    static uint32_t maxBlockSize; // default block limit, 4,096,000

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t blockLimit = 0;
    bool chunked = false;
    unsigned char** blocks = nullptr;
    unsigned char* data = nullptr;
    uint32_t rowsPerBlock = 0;
    uint32_t blockCount = 0;
    uint32_t rowStride = 0;
    unsigned char** rows = nullptr;

    timageMem();
    timageMem(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    timageMem(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t blockLimit);
    timageMem(const timageMem&) = delete;
    virtual ~timageMem();

    // Stores the sizes and allocates (releasing earlier storage first).
    // Throws std::bad_alloc on a zero or oversized request or a failed allocation.
    void init(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    void createLUT();
    void free();
    bool valid() const { return chunked ? blocks != nullptr : data != nullptr; }

    // Line interface shared with the disk-streamed images; unlocking is a no-op here.
    unsigned char* getLine(unsigned row) { return rows[row]; }
    void unlockLine(int) {}

    // Nothing when the size is unchanged and storage exists; else free and init.
    void realloc(uint32_t width, uint32_t height);

    // Swaps every field with other.
    timageMem& operator=(const timageMem& other);
};

} // namespace orx
