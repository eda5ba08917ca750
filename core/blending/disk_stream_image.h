#pragma once
// Disk-streamed images: line-addressed rasters far larger than memory. Lines
// live in blocks of about 4,096,000 bytes; a block is allocated on first access
// and filled with the image's fill pattern. When the process-wide block budget
// is used up, a block of some image is run-length compressed into a swap file in
// the temporary folder and released; the next access reads it back.
//
// Use: p = getLine(y, readOnly); work on p; unlockLine(y) from the same thread.
// A block with an outstanding fetch is never evicted. Errors of the swap files
// (cannot create, short write, short read, damaged slot) never stop a fetch:
// they set the image's sticky error status, which the owner must read with
// getErrorStatus() before it trusts the pixels.
//
// Threads: while DiskStreamImgManager::allowMultithreaded(true) is in force, up
// to eight threads (slot from the worker pool) may fetch and unlock lines of the
// same images; resident lines are fetched without a lock. Construction,
// destruction, setInvalid, swapOutImage and the budget setters run only outside
// parallel loops, on the thread that owns the images.

#include "core/blending/disk_stream_samplers.h"
#include "core/blending/detail/thread_slot.h"
#include "core/image/geometry.h"
#include "core/image/image_buffer.h"

#include <condition_variable>
#include <mutex>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orx {
class BinaryImage;
}

namespace orx::OxRenderer {

class DiskStreamImage : public tbaseImageProperties, public tImageTransform<DiskStreamImage> {
public:
    static constexpr unsigned kBlockBytes = 4096000; // target block size
    static constexpr int kBlocksPerFile = 64;

    // Throws std::exception when the manager is not initialised, and
    // std::length_error for a non-positive or oversized width or height.
    // No pixel memory is allocated yet.
    DiskStreamImage(int width, int height, tPixelType type, unsigned long long fill, unsigned fillWidth);
    // The caller holds no lines. Frees the blocks, closes and deletes the swap files.
    ~DiskStreamImage() override;
    DiskStreamImage(const DiskStreamImage&) = delete;

    // Line y (0..height-1) or null outside. Marks the block dirty unless readOnly.
    // A failed allocation throws std::bad_alloc (the fetch then holds no lock).
    unsigned char* getLine(int y, bool readOnly);
    unsigned char* getLineMT(int y, bool readOnly);
    // Gives a fetched line back; rows outside the image are ignored.
    void unlockLine(int y);
    unsigned char* getLineCacheMiss(int y);

    // Until called again with 0: every line fetched is then written over in
    // its first rowBytes bytes, so a new block fills only the bytes past them.
    // Only while no other thread fetches lines of this image but to write them.
    void willOverwriteLines(unsigned rowBytes) { overwriteBytes_ = rowBytes < stride_ ? rowBytes : stride_; }

    // Forgets the content: every line reads as the fill pattern again.
    void setInvalid();
    // Swaps out the first n blocks (all when n < 0 or n > block count) that have
    // no copy on disk. False when the image's error status is set (a swap
    // write failed, now or earlier), so that the owner never takes it as saved.
    bool swapOutImage(int n);
    bool getErrorStatus() const { return errorStatus.load(); }

    // Internal steps; the manager's mutex is held in multi-threaded mode.
    void swapOut(int b);
    bool swapOutBlock(bool* wrapped);
    void createTmpFile(int k);
    int readRleBlock(int fd, int k, int b, unsigned char* dest);
    int writeRleBlock(int fd, int k, int b, int firstLine, unsigned char* src);
    void init();

    // Conversions. convert45to32: a new image (caller owns it) of pixel type 2
    // from a three-channel 16-bit pyramid colour level (colour x 128).
    static DiskStreamImage* convert45to32(DiskStreamImage* src);
    // Both do nothing unless the disk image has 1 byte per pixel and the mask's size.
    static void BinImage2DiskImage(DiskStreamImage* dst, BinaryImage* src);
    static void DiskImage2BinImage(BinaryImage* dst, DiskStreamImage* src);
    // Single bytes of a 1-byte image; outside positions are ignored / read 0.
    void setPixel8bit(tpoint p, unsigned char v);
    unsigned char getPixel8bit(tpoint p);

    // Geometry and state, for the blenders' sizing and for tests.
    int linesPerBlock() const { return linesPerBlock_; }
    unsigned blockCount() const { return blockCount_; }
    unsigned stride() const { return stride_; }
    int blockSize(unsigned b) const { return blockSizes[b]; }
    // Bytes of one slot in a swap file, for the current compression setting.
    long long slotSize() const;
    int swapFileCount() const { return swapFileCount_; }
    const std::string& swapFilePath(int k) const { return swapPaths[k]; }
    int residentCount() const { return residentCount_; }
    bool isResident(unsigned b) const { return blocks[b] != nullptr; }
    bool isDirty(unsigned b) const { return dirty[b].load() != 0; }
    bool isOnDisk(unsigned b) const { return onDisk[b] != 0; }
    unsigned long long fillValue() const { return fillValue_; }

private:
    friend class DiskStreamImgManager;

    static constexpr size_t kCacheLine = 64;

    int lockSum(unsigned b) const;
    void freeLockCounters();
    // The clock's reference bit; written only when clear, so that threads
    // fetching lines of one block share its cache line without writing it.
    void markReferenced(unsigned b)
    {
        if (!referenced[b].load(std::memory_order_relaxed))
            referenced[b].store(1, std::memory_order_relaxed);
    }
    void mapLines(unsigned b);   // line table of b into its block
    void unmapLines(unsigned b); // line table of b to null
    void fillBlock(unsigned b);
    // Lines [first, last) of block b set to the fill pattern from byte `from` on.
    void fillLines(unsigned b, int first, int last, unsigned from);
    // A new block's fill in parts of chunkLines_ lines, taken by every
    // thread that wants one of its lines (each part's lines are mapped as
    // soon as it is filled); returns when no part is left to take. The
    // caller holds a count on b and not the manager's mutex.
    void helpFill(unsigned b);
    // The cache miss of a parallel fetch, with the manager's mutex held by
    // lock: a new block is filled with the mutex released, so that other
    // threads fetch and fill meanwhile; a fetch of a block being filled helps
    // to fill it, then waits for its line.
    unsigned char* fetchMissingBlockMT(int y, std::unique_lock<std::mutex>& lock);
    void releaseBlock(unsigned b);
    void setError(const char* what);
    // Clears b's line table, then checks the counters; restores and answers
    // false when a thread holds or is about to take a line of b.
    bool claimForEviction(unsigned b);

    unsigned long long fillValue_;
    unsigned fillWidth_;
    int residentCount_ = 0;
    unsigned char** blocks = nullptr;
    std::atomic<uint8_t>* dirty = nullptr;
    uint8_t* onDisk = nullptr; // 0 never written, 1 in its slot, 2 lost by a failed write
    std::atomic<uint8_t>* referenced = nullptr;
    unsigned clockHand = 0;
    // Per thread slot, each slot's array on cache lines of its own (one allocation).
    std::atomic<int16_t>* lockCounters[detail::kThreadSlots] = {};
    int* blockSizes = nullptr;
    int linesPerBlock_ = 0;
    unsigned blockCount_ = 0;
    unsigned stride_ = 0;
    int swapUnit = 1;
    bool compressed_ = true; // slot format fixed at creation
    std::atomic<unsigned char*>* lineTable = nullptr;
    // Parts of a block being filled: the next to take, and the count of parts.
    std::atomic<int>* fillNext = nullptr;
    int* fillParts = nullptr;
    int chunkLines_ = 1;
    unsigned overwriteBytes_ = 0;
    int swapFileCount_ = 0;
    std::vector<int> swapHandles;
    std::vector<std::string> swapPaths;
    std::atomic<bool> errorStatus{false};
};

// The static manager of all live disk-streamed images.
class DiskStreamImgManager {
public:
    DiskStreamImgManager() = delete;

    static bool swapCompressed;
    static bool initialized;
    static std::atomic<bool> allowMT;
    static int allowedBlocksInMemory;
    static int numBlocksInMemory;
    static long long totalMemoryUsed;
    static int numberOfImages;
    static int totalBlocks;
    static int img_RBit_ptr;
    static std::vector<DiskStreamImage*> images;
    static std::string tempfilepath;
    static unsigned char* rleBuffer;
    // Standard (pthread) primitives, which ThreadSanitizer sees; Qt's are
    // not instrumented, so a wait on them would look like a race.
    static std::mutex cs;
    // Signalled under cs whenever a block filled outside cs becomes mapped.
    static std::condition_variable blockFilled;
    static int totalCacheMisses, totalSwappedIn, totalSwappedOut;

    // First field of the swap-file names: the run identifier of the stitch
    // settings (the process id). global_init sets it to getpid() while it is 0.
    static unsigned long long runIdentifier;
    // Installed memory in bytes; null reads it from sysconf. Tests inject sizes.
    static unsigned long long (*installedMemory)();
    // Null in the program. Tests set it to act inside an eviction: it runs
    // while a block is claimed, after its lines left the line table and
    // before its lock counters are read, with the manager's lock as the
    // evictor holds it.
    static void (*claimProbe)(DiskStreamImage* image, unsigned block);

    // Starts the store with the swap folder (a trailing "/" is added when
    // missing). The folder is created with mode 0700 when absent; a folder that
    // is a symbolic link, not a directory or not owned by the user is refused
    // (every swap file then fails to open, see the error status), and one that
    // others can enter is narrowed to 0700. Deletes images still registered.
    static void global_init(std::string tempFolder);
    static void global_exit();
    // True when global_init accepted the swap folder.
    static bool tempFolderUsable();

    static void allowMultithreaded(bool on);
    static void updateAllowedMemoryBlocks(int unused);
    static void limitBlocksInMemMB(int megabytes);
    static int recommendedMaxInputImages(int bytesPerImage);
    // Block budget for an installed memory of m bytes.
    static int blocksForInstalledMemory(unsigned long long m);

    static void registerImage(DiskStreamImage* image);
    static void unregisterImage(DiskStreamImage* image);
    static unsigned char* allocateBlock(int bytes);
    static void freeBlock(unsigned char* block, int bytes);
    static bool registerCacheMiss(DiskStreamImage* image);
    static bool findAndFreeBlock(DiskStreamImage* image);
    static void enterCriticalSection();
    static void leaveCriticalSection();
    // The manager's lock for the guard's lifetime, taken only when `on` and the
    // store is initialised (as enterCriticalSection); released on every way out.
    class ScopedLock {
    public:
        explicit ScopedLock(bool on = true) : on_(on && initialized)
        {
            if (on_)
                cs.lock();
        }
        ~ScopedLock()
        {
            if (on_)
                cs.unlock();
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        bool on_;
    };
    static void verbose();

    // "%0llx_%0llx_%d" of run identifier, image address and file index.
    static std::string swapFileName(unsigned long long runId, unsigned long long imageAddress, int k);

    // The shared compression buffer, grown for blocks above 4,096,000 bytes.
    static unsigned char* rleBufferFor(size_t blockBytes);

private:
    static bool imageClock(); // one run of the image clock; true when a block was freed
    static void evictDownToBudget();
    static size_t rleBufferSize;
    static bool tempFolderOk;
};

// One level of a blend pyramid; the owner deletes both images.
struct _disk_pyramid_level {
    DiskStreamImage* colour = nullptr;
    DiskStreamImage* alpha = nullptr; // null when the level has none
    int width = 0;
    int height = 0;
};

// Bytes of a bitmap row padded to 32 bits; the third argument is not used.
int _ibytesperscanline(int width, int bitsPerPixel, int unused);

} // namespace orx::OxRenderer

namespace orx {

// Line procedures of a disk-streamed image for callers that take a line source:
// a write fetch of row, and its release.
unsigned char* getLineDSImage(OxRenderer::DiskStreamImage* image, int row);
void unlockLineDS(OxRenderer::DiskStreamImage* image, int row);

} // namespace orx
