/*
 * Keeps images as blocks of whole rows, of which a limited number stays in memory, shared by all
 * images, while the rest lies in swap files. getLine pins the block of a row with a counter, loads
 * or fills it on a miss and returns a pointer that holds until the matching unlockLine. A miss
 * first asks the manager for room; its clock walks over images and blocks, drops one that is
 * unpinned and not recently used, and writes it out if it was modified. global_init must run
 * before the first image is constructed. Disk failures set an error flag on the image instead of
 * throwing.
 */
#include "core/blending/disk_stream_image.h"

#include "core/blending/detail/ds_io.h"
#include "core/blending/detail/swap_rle.h"
#include "core/image/alloc.h"
#include "shared/file_utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orx::OxRenderer {

namespace {

using Mgr = DiskStreamImgManager;

constexpr size_t kDefaultRleBuffer = 4128000; // 4,096,000 + 32,000

// Writes all n bytes at off; false on any error or short write (full disk).
bool writeAll(int fd, const unsigned char* p, size_t n, off_t off)
{
    while (n > 0) {
        ssize_t w = detail::swapIo().write(fd, p, n, off);
        if (w < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; otherwise the loop would never end.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        off += w;
    }
    return true;
}

bool readAll(int fd, unsigned char* p, size_t n, off_t off)
{
    while (n > 0) {
        ssize_t r = detail::swapIo().read(fd, p, n, off);
        if (r < 0 && errno == EINTR)
            continue;
        // 0 means end of file: a slot cut short is reported rather than leaving the tail of p
        // unset.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += r;
    }
    return true;
}

// The swap folder must be ours alone: a real directory (not a symbolic link),
// owned by the effective user, closed to everyone else. Created when missing.
bool preparePrivateFolder(const std::string& folderWithSlash)
{
    std::string p = folderWithSlash;
    // With a trailing slash, lstat would follow a symbolic link instead of describing the link
    // itself.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        // mkdir makes only the last folder of the path, so a missing parent fails here. The second
        // lstat lets the checks below run on what is really there.
        if (errno != ENOENT || ::mkdir(p.c_str(), 0700) != 0)
            return false;
        if (::lstat(p.c_str(), &st) != 0)
            return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any bit for group or others triggers the chmod: 0755 & 077 is 055, so such a folder is
    // closed to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// DiskStreamImage

DiskStreamImage::DiskStreamImage(int w, int h, tPixelType type, unsigned long long fill, unsigned fillWidth)
    : fillValue_(fill), fillWidth_(fillWidth)
{
    if (!Mgr::initialized)
        throw std::runtime_error("disk-stream store not initialised");
    if (w <= 0 || h <= 0)
        throw std::length_error("disk-stream image size must be positive");
    width = w;
    height = h;
    pixelType = type;
    storageKind = 1;
    tbaseImageProperties::init();
    init();
    ++Mgr::numberOfImages;
    // Registration comes last because it adds blockCount(), which init() has just set, to the
    // store's total.
    Mgr::registerImage(this);
}

// Modified blocks are dropped, not written, since the swap files go as well. No lock is taken here
// although the shared accounting changes, so no other thread may be fetching rows at that time.
DiskStreamImage::~DiskStreamImage()
{
    Mgr::unregisterImage(this);
    --Mgr::numberOfImages;
    for (unsigned b = 0; b < blockCount_; ++b)
        if (blocks[b])
            releaseBlock(b);
    for (int k = 0; k < swapFileCount_; ++k) {
        if (swapHandles[k] != -1)
            ::close(swapHandles[k]);
        if (!swapPaths[k].empty())
            orx::tDeleteFile(swapPaths[k].c_str());
    }
    delete[] blocks;
    delete[] dirty;
    delete[] onDisk;
    delete[] referenced;
    freeLockCounters();
    delete[] blockSizes;
    delete[] lineTable;
    delete[] fillNext;
    delete[] fillParts;
}

void DiskStreamImage::freeLockCounters()
{
    // The counters of all slots share one allocation whose address is in slot 0, so only that one
    // is freed, with the same alignment it was requested with.
    if (lockCounters[0])
        ::operator delete[](static_cast<void*>(lockCounters[0]), std::align_val_t(kCacheLine));
    for (auto& c : lockCounters)
        c = nullptr;
}

// Derives the block layout from the image size and allocates the per-block tables. A constructor
// that throws gets no destructor call, so the tables allocated so far are freed here before the
// exception goes on.
void DiskStreamImage::init()
{
    const long long rowBytes = static_cast<long long>(width) * bytesPerPixel;
    long long s = rowBytes;
    // Only images larger than one block pad their rows. Rows of 1001 pixels at 6 bytes take 6006
    // bytes, padded to 6012; multiples of 12 keep whole pixels as well as 4-byte alignment.
    if (static_cast<long long>(height) * rowBytes > kBlockBytes) {
        const long long m = (bytesPerPixel == 6 || bytesPerPixel == 12) ? 12 : 8;
        s = (s + m - 1) / m * m;
    }
    if (s <= 0 || s > INT_MAX / 2)
        throw std::length_error("disk-stream image line too long");
    stride_ = static_cast<unsigned>(s);
    // A row longer than kBlockBytes still gets a block of its own, which is then larger than the
    // usual size.
    linesPerBlock_ = std::max<int>(1, static_cast<int>(kBlockBytes / stride_));
    // Rounded up: 1000 rows at 300 per block need 4 blocks, the last with only 100 rows.
    blockCount_ = static_cast<unsigned>((height + linesPerBlock_ - 1) / linesPerBlock_);
    swapFileCount_ = static_cast<int>((blockCount_ + kBlocksPerFile - 1) / kBlocksPerFile);
    // Taken over once, because the slot size in the swap files depends on it: a later change of
    // the manager's setting must not move the slots of an existing image.
    compressed_ = Mgr::swapCompressed;
    // swapUnit is the element size in bytes that the run-length coder works with; for 6-byte
    // pixels it is the whole pixel.
    switch (bytesPerPixel) {
    case 2: swapUnit = 2; break;
    case 4:
    case 8: swapUnit = 4; break;
    case 6: swapUnit = 6; break;
    default: swapUnit = 1; break;
    }

    try {
        blocks = new unsigned char*[blockCount_]();
        dirty = new std::atomic<uint8_t>[blockCount_];
        onDisk = new uint8_t[blockCount_]();
        referenced = new std::atomic<uint8_t>[blockCount_];
        // Each slot's counters on cache lines of their own: a worker's fetches
        // then never invalidate a line another worker counts on.
        const size_t perSlot =
            (blockCount_ * sizeof(std::atomic<int16_t>) + kCacheLine - 1) / kCacheLine * kCacheLine;
        void* store = ::operator new[](perSlot * detail::kThreadSlots, std::align_val_t(kCacheLine));
        for (int k = 0; k < detail::kThreadSlots; ++k) {
            lockCounters[k] = reinterpret_cast<std::atomic<int16_t>*>(static_cast<char*>(store) + k * perSlot);
            for (unsigned b = 0; b < blockCount_; ++b)
                new (&lockCounters[k][b]) std::atomic<int16_t>(0);
        }
        blockSizes = new int[blockCount_];
        lineTable = new std::atomic<unsigned char*>[height];
        fillNext = new std::atomic<int>[blockCount_];
        fillParts = new int[blockCount_]();
    } catch (...) {
        delete[] blocks;
        delete[] dirty;
        delete[] onDisk;
        delete[] referenced;
        freeLockCounters();
        delete[] blockSizes;
        delete[] lineTable;
        delete[] fillNext;
        delete[] fillParts;
        throw;
    }
    // Parts of about 256 kB: a block is filled by up to 16 threads at once.
    chunkLines_ = std::max(1, static_cast<int>((256u << 10) / stride_));
    // The arrays of atomics were allocated without values, so each entry gets its start value
    // here. With rows of 6012 bytes, chunkLines_ above is 262144 / 6012 = 43.
    for (unsigned b = 0; b < blockCount_; ++b) {
        dirty[b].store(0, std::memory_order_relaxed);
        referenced[b].store(1, std::memory_order_relaxed);
        fillNext[b].store(0, std::memory_order_relaxed);
        const int lines = std::min(linesPerBlock_, height - static_cast<int>(b) * linesPerBlock_);
        blockSizes[b] = lines * static_cast<int>(stride_);
    }
    // A null entry means the row has no usable memory yet and sends getLine to the slow path.
    for (int y = 0; y < height; ++y)
        lineTable[y].store(nullptr, std::memory_order_relaxed);
    // -1 marks a file not yet created; swapOut creates it when the first modified block of its
    // range must leave memory.
    swapHandles.assign(swapFileCount_, -1);
    swapPaths.assign(swapFileCount_, std::string());
    clockHand = 0;
    residentCount_ = 0;
}

// Every block gets a slot of the same size, based on block 0, which no other block exceeds, so a
// slot's offset is a plain product. Compressed slots add one byte per 128 begun and 4 for the
// length: 1280 bytes give 1280 + 10 + 4 = 1294.
long long DiskStreamImage::slotSize() const
{
    const long long b0 = blockSizes[0];
    return compressed_ ? b0 + (b0 + 127) / 128 + 4 : b0;
}

// Returns the row and counts one use of its block; the caller must call unlockLine once for it and
// not use the pointer afterwards. A row outside the image gives null and counts nothing. readOnly
// = false marks the block modified at once, since later writes through the pointer go unnoticed.
unsigned char* DiskStreamImage::getLine(int y, bool readOnly)
{
    if (Mgr::allowMT.load(std::memory_order_relaxed))
        return getLineMT(y, readOnly);
    if (y < 0 || y >= height)
        return nullptr;
    const unsigned b = static_cast<unsigned>(y / linesPerBlock_);
    unsigned char* p = lineTable[y].load(std::memory_order_relaxed);
    if (!p)
        p = getLineCacheMiss(y);
    markReferenced(b);
    // Must follow the miss handling, which clears this flag.
    if (!readOnly)
        dirty[b].store(1, std::memory_order_relaxed);
    // One thread only in this mode: no read-modify-write needed.
    auto& counter = lockCounters[0][b];
    counter.store(int16_t(counter.load(std::memory_order_relaxed) + 1), std::memory_order_relaxed);
    return p;
}

// A row already mapped is returned without the mutex if it is only read or its block is already
// marked modified. Everything else goes through the mutex, under which blocks are loaded, evicted
// and their modified flags cleared.
unsigned char* DiskStreamImage::getLineMT(int y, bool readOnly)
{
    if (y < 0 || y >= height)
        return nullptr;
    const unsigned b = static_cast<unsigned>(y / linesPerBlock_);
    const int s = detail::threadSlot();
    // Announce the fetch before looking at the line table; an evictor clears the
    // table before it reads the counters (both sequentially consistent), so one
    // of the two always sees the other.
    lockCounters[s][b].fetch_add(1);
    unsigned char* p = lineTable[y].load();
    // The dirty flag is read after the entry: a non-null entry of a block
    // reloaded since makes this read see the reload's cleared flag.
    if (p && (readOnly || dirty[b].load())) {
        markReferenced(b);
        return p;
    }
    try {
        std::unique_lock<std::mutex> lock;
        // The lock object stays empty when the store is not initialised; the fetch then takes the
        // plain path, which does not release a lock.
        if (Mgr::initialized)
            lock = std::unique_lock<std::mutex>(Mgr::cs);
        referenced[b].store(1, std::memory_order_relaxed);
        p = lineTable[y].load();
        if (!p)
            p = lock.owns_lock() ? fetchMissingBlockMT(y, lock) : getLineCacheMiss(y);
        if (!readOnly)
            dirty[b].store(1);
    } catch (...) {
        // The caller gets no row and will not unlock one, so the count is taken back; otherwise
        // the block could never be evicted again.
        lockCounters[s][b].fetch_sub(1);
        throw;
    }
    return p;
}

// Rows outside the image are ignored because getLine did not count them either. Only the sum over
// all slots matters: a count taken in slot 0 and given back in slot 3 leaves +1 and -1, and the
// block is free.
void DiskStreamImage::unlockLine(int y)
{
    if (y < 0 || y >= height)
        return;
    const unsigned b = static_cast<unsigned>(y / linesPerBlock_);
    if (Mgr::allowMT.load(std::memory_order_relaxed)) {
        lockCounters[detail::threadSlot()][b].fetch_sub(1);
    } else {
        auto& counter = lockCounters[0][b];
        counter.store(int16_t(counter.load(std::memory_order_relaxed) - 1), std::memory_order_relaxed);
    }
}

// Loads or fills the whole block of row y and maps all its rows. In multi-threaded mode the caller
// holds the manager's mutex, as the swap buffer, the budget counters and the clock are shared.
// Room is made before the allocation, and the block cannot be its own victim because it is not
// resident yet.
unsigned char* DiskStreamImage::getLineCacheMiss(int y)
{
    const unsigned b = static_cast<unsigned>(y / linesPerBlock_);
    Mgr::registerCacheMiss(this);
    // Allocated whether or not room was made: locked blocks may push the store
    // past its budget for a while.
    unsigned char* mem = Mgr::allocateBlock(blockSizes[b]);
    blocks[b] = mem;
    ++residentCount_;
    if (onDisk[b]) {
        ++Mgr::totalSwappedIn;
        const int k = static_cast<int>(b / kBlocksPerFile);
        // State 2 means the last write failed, so the slot is not even read.
        if (onDisk[b] == 2 || readRleBlock(swapHandles[k], k, static_cast<int>(b), mem) != blockSizes[b]) {
            setError("error at _read");
            fillBlock(b); // defined content instead of leftover memory
        }
    } else {
        // The first overwriteBytes_ bytes of each row are left as allocated; whoever sets that
        // value must write them before reading.
        fillLines(b, 0, blockSizes[b] / static_cast<int>(stride_), overwriteBytes_);
    }
    // As long as nobody asks for write access, eviction can skip the disk: the next miss reads the
    // slot or fills the block again.
    dirty[b].store(0);
    mapLines(b);
    return lineTable[y].load();
}

// Returns row y with the mutex held, as on entry, but releases it while filling so that several
// threads can share the work. The caller must already have counted its use of the block.
unsigned char* DiskStreamImage::fetchMissingBlockMT(int y, std::unique_lock<std::mutex>& lock)
{
    const unsigned b = static_cast<unsigned>(y / linesPerBlock_);
    // Outside the lock a resident block has its lines mapped, except while
    // threads fill it: then its parts are mapped one by one as they are
    // filled, and a thread that wants a line takes parts itself until none
    // is left, then waits for the part with its line.
    for (;;) {
        // Looked up again after each wait, since a signal may be for another part or come for no
        // reason.
        if (unsigned char* p = lineTable[y].load())
            return p;
        if (!blocks[b])
            break;
        if (fillNext[b].load() < fillParts[b]) {
            lock.unlock();
            helpFill(b);
            lock.lock();
            continue;
        }
        Mgr::blockFilled.wait(lock);
    }
    // Reads from the swap file share the manager's buffer: they stay locked.
    if (onDisk[b])
        return getLineCacheMiss(y);
    // Never swapped out, so the block only needs its fill pattern. Setting blocks[b] under the
    // mutex tells later threads that a fill is under way, and they join it instead of allocating a
    // second block.
    Mgr::registerCacheMiss(this);
    blocks[b] = Mgr::allocateBlock(blockSizes[b]);
    ++residentCount_;
    // Clean before the first line is mapped: a writer that takes a line of
    // a part filled early marks the block dirty for good.
    dirty[b].store(0);
    const int lines = blockSizes[b] / static_cast<int>(stride_);
    fillParts[b] = (lines + chunkLines_ - 1) / chunkLines_;
    // The number of parts and the next part must both be set before the mutex is released, because
    // helpers read them to decide whether work is left.
    fillNext[b].store(0);
    // The caller's count on b keeps evictors away while the lock is released.
    lock.unlock();
    helpFill(b);
    lock.lock();
    // helpFill returns when no part is left to take, but the part with row y may still be in
    // another thread's hands.
    for (;;) {
        if (unsigned char* p = lineTable[y].load())
            return p;
        Mgr::blockFilled.wait(lock);
    }
}

// Takes parts of block b until none is left; called without the mutex, which it takes briefly
// itself. The atomic increment gives each part to one thread only.
void DiskStreamImage::helpFill(unsigned b)
{
    const int first = static_cast<int>(b) * linesPerBlock_;
    const int lines = blockSizes[b] / static_cast<int>(stride_);
    for (int part; (part = fillNext[b].fetch_add(1)) < fillParts[b];) {
        // A block of 681 rows in parts of 43 has 16 parts; the last covers rows 645 to 680.
        const int j0 = part * chunkLines_, j1 = std::min(lines, j0 + chunkLines_);
        fillLines(b, j0, j1, overwriteBytes_);
        // Rows are mapped only after their bytes are written, since another thread may use a row
        // as soon as its entry is not null.
        for (int j = j0; j < j1; ++j)
            lineTable[first + j].store(blocks[b] + static_cast<size_t>(j) * stride_);
        // Through the mutex, so that a thread between its look at the line
        // table and its wait cannot miss the signal.
        { std::lock_guard<std::mutex> g(Mgr::cs); }
        Mgr::blockFilled.notify_all();
    }
}

// Fills rows first .. last - 1 of block b from byte `from` on: the first row is built from the
// pattern, the others are copied from it. Nothing happens when the range is empty or `from` lies
// beyond the row.
void DiskStreamImage::fillLines(unsigned b, int first, int last, unsigned from)
{
    if (first >= last || from >= stride_)
        return;
    unsigned char* mem = blocks[b] + static_cast<size_t>(first) * stride_;
    if (fillWidth_ == 1 || fillWidth_ == 2 || fillWidth_ == 4 || fillWidth_ == 8) {
        // Byte i of a line is byte (i mod fill width) of the little-endian
        // pattern; the same as filling stride / width words, with an odd tail
        // defined too. The width divides 8, so the pattern repeats every
        // 8 bytes.
        unsigned char word[8];
        // 0x7FFF with width 2 gives the bytes FF 7F FF 7F and so on.
        for (unsigned i = 0; i < 8; ++i)
            word[i] = static_cast<unsigned char>(fillValue_ >> (8 * (i % fillWidth_)));
        // Single bytes up to the next multiple of 8 keep the pattern in phase: from = 3 writes
        // bytes 3 to 7 one by one, then whole words, then the tail.
        unsigned i = from;
        for (; i % 8 != 0 && i < stride_; ++i)
            mem[i] = word[i % 8];
        for (; i + 8 <= stride_; i += 8)
            std::memcpy(mem + i, word, 8);
        for (; i < stride_; ++i)
            mem[i] = word[i % 8];
    } else {
        std::memset(mem + from, 0, stride_ - from);
    }
    for (int j = 1; j < last - first; ++j)
        std::memcpy(mem + static_cast<size_t>(j) * stride_ + from, mem + from, stride_ - from);
}

// Covers the leading overwriteBytes_ too, because after a failed read nobody may have written
// them.
void DiskStreamImage::fillBlock(unsigned b)
{
    fillLines(b, 0, blockSizes[b] / static_cast<int>(stride_), 0);
}

void DiskStreamImage::mapLines(unsigned b)
{
    const int first = static_cast<int>(b) * linesPerBlock_;
    const int last = std::min(height, first + linesPerBlock_);
    for (int y = first; y < last; ++y)
        lineTable[y].store(blocks[b] + static_cast<size_t>(y - first) * stride_);
}

// From here on, getLineMT finds null entries and has to wait for the mutex the evicting thread
// holds.
void DiskStreamImage::unmapLines(unsigned b)
{
    const int first = static_cast<int>(b) * linesPerBlock_;
    const int last = std::min(height, first + linesPerBlock_);
    for (int y = first; y < last; ++y)
        lineTable[y].store(nullptr);
}

// Frees the memory without saving it; the caller must have written or given up the content, and no
// entry of the line table may be used afterwards.
void DiskStreamImage::releaseBlock(unsigned b)
{
    Mgr::freeBlock(blocks[b], blockSizes[b]);
    blocks[b] = nullptr;
    --residentCount_;
}

int DiskStreamImage::lockSum(unsigned b) const
{
    int sum = 0;
    // Every slot, not only those in use: a slot that is idle now reads 0 anyway.
    for (const auto& c : lockCounters)
        sum += c[b].load();
    return sum;
}

// Decides under the mutex whether block b may leave memory. The rows are unmapped first and the
// counters read after that: a count that shows up belongs to a thread that may already hold a
// pointer, so the rows are mapped again and the block stays.
bool DiskStreamImage::claimForEviction(unsigned b)
{
    unmapLines(b);
    // Optional hook, called exactly between unmapping and counting, where a concurrent fetch can
    // interfere.
    if (Mgr::claimProbe)
        Mgr::claimProbe(this, b);
    if (lockSum(b) != 0) {
        mapLines(b);
        return false;
    }
    return true;
}

void DiskStreamImage::setError(const char* what)
{
    errorStatus.store(true);
    detail::debugMessage("%s", what);
}

// Writes block bi if modified and frees its memory. It does not look at the use counters, so the
// caller must make sure that nobody holds a row of it.
void DiskStreamImage::swapOut(int bi)
{
    const unsigned b = static_cast<unsigned>(bi);
    // An absent block is already where it belongs (in its slot, or nowhere).
    if (!blocks[b])
        return;
    unmapLines(b);
    if (dirty[b].load()) {
        ++Mgr::totalSwappedOut;
        const int k = static_cast<int>(b / kBlocksPerFile);
        if (swapHandles[k] == -1)
            createTmpFile(k);
        const int written = writeRleBlock(swapHandles[k], k, bi, bi * linesPerBlock_, blocks[b]);
        dirty[b].store(0);
        // 2: on disk but lost. Its slot may hold an older copy or a hole that
        // reads as zeros; the next read must fail rather than return either.
        onDisk[b] = written == blockSizes[b] ? 1 : 2;
        // The memory is released even after a failed write, so the content is gone and the error
        // flag is the only sign of it.
        if (written != blockSizes[b])
            setError("error at _write");
    }
    releaseBlock(b);
}

// Clock search with a second chance, at most one turn over the blocks of this image. With three
// free blocks all marked as referenced, the first call only clears the marks and returns false;
// the second evicts block 1, where the hand then stands. `wrapped` tells imageClock that the hand
// passed the last block.
bool DiskStreamImage::swapOutBlock(bool* wrapped)
{
    *wrapped = false;
    if (residentCount_ == 0)
        return false;
    for (unsigned i = 0; i < blockCount_; ++i) {
        const unsigned b = (clockHand + i) % blockCount_;
        if (!blocks[b] || lockSum(b) != 0)
            continue;
        if (referenced[b].load(std::memory_order_relaxed)) {
            referenced[b].store(0, std::memory_order_relaxed);
            continue;
        }
        if (!claimForEviction(b))
            continue;
        swapOut(static_cast<int>(b));
        clockHand = b + 1;
        if (clockHand >= blockCount_) {
            clockHand = 0;
            *wrapped = true;
        }
        return true;
    }
    clockHand = (clockHand + 1) % blockCount_;
    return false;
}

// On failure the handle stays -1, so the next modified block of this file tries again.
void DiskStreamImage::createTmpFile(int k)
{
    if (!Mgr::tempFolderUsable()) {
        setError("error at _sopen_s");
        return;
    }
    const std::string path =
        Mgr::tempfilepath + Mgr::swapFileName(Mgr::runIdentifier, reinterpret_cast<uintptr_t>(this), k);
    // O_EXCL refuses an existing file, O_NOFOLLOW a symbolic link, and O_CLOEXEC keeps the handle
    // out of programs started later.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // The folder is private, so a file of this name is a leftover of an
        // earlier run of ours with the same process id and image address.
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), flags, 0600);
    }
    if (fd < 0) {
        setError("error at _sopen_s");
        return;
    }
    swapHandles[k] = fd;
    swapPaths[k] = path; // only files this image created are deleted with it
}

// Returns the unpacked block size on success and 0 on failure, which is what swapOut compares
// with, not the number of bytes written.
int DiskStreamImage::writeRleBlock(int fd, int k, int b, int, unsigned char* src)
{
    const int size = blockSizes[b];
    // Position of the block within its file: at 10 blocks per file, block 23 would be slot 3 of
    // file 2.
    const long long slot = b - static_cast<long long>(k) * kBlocksPerFile;
    if (!compressed_)
        return writeAll(fd, src, static_cast<size_t>(size), static_cast<off_t>(slot * slotSize())) ? size : 0;
    const int u = (size % swapUnit == 0) ? swapUnit : 1;
    unsigned char* buf = Mgr::rleBufferFor(static_cast<size_t>(blockSizes[0]));
    // The codes start at byte 4, leaving room for their length in front, so header and data go out
    // in one write.
    const size_t len = detail::rlePack(src, static_cast<size_t>(size / u), u, buf + 4);
    const int32_t L = static_cast<int32_t>(len);
    std::memcpy(buf, &L, 4);
    return writeAll(fd, buf, len + 4, static_cast<off_t>(slot * slotSize())) ? size : 0;
}

int DiskStreamImage::readRleBlock(int fd, int k, int b, unsigned char* dest)
{
    const int size = blockSizes[b];
    const long long slot = b - static_cast<long long>(k) * kBlocksPerFile;
    const off_t off = static_cast<off_t>(slot * slotSize());
    if (!compressed_)
        return readAll(fd, dest, static_cast<size_t>(size), off) ? size : 0;
    int32_t L = 0;
    if (!readAll(fd, reinterpret_cast<unsigned char*>(&L), 4, off))
        L = 0;
    // The length is checked against the slot before it is used as a read size; a header that could
    // not be read arrives here as 0.
    if (L <= 0 || L >= slotSize())
        return 0;
    unsigned char* buf = Mgr::rleBufferFor(static_cast<size_t>(blockSizes[0]));
    if (!readAll(fd, buf, static_cast<size_t>(L), off + 4))
        return 0;
    const int u = (size % swapUnit == 0) ? swapUnit : 1;
    // Bounded by the L code bytes and by the block: a damaged slot cannot run
    // past either, and a slot that does not fill the block is an error.
    const size_t got = detail::rleUnpack(buf, static_cast<size_t>(L), u, dest, static_cast<size_t>(size));
    return got == static_cast<size_t>(size) ? size : 0;
}

// Forgets all content, in memory and on disk; the next fetch fills with the pattern again. Swap
// files stay open for reuse. No row may be in use, as the counters are not checked.
void DiskStreamImage::setInvalid()
{
    for (unsigned b = 0; b < blockCount_; ++b) {
        unmapLines(b);
        if (blocks[b])
            releaseBlock(b);
        dirty[b].store(0);
        onDisk[b] = 0;
    }
}

// Sends resident blocks without a swap copy among the first n out of memory; a negative or too
// large n means all blocks. No row of them may be in use. The result reflects the image's error
// flag, so an earlier failure also gives false.
bool DiskStreamImage::swapOutImage(int n)
{
    const unsigned count = (n < 0 || static_cast<unsigned>(n) > blockCount_) ? blockCount_ : static_cast<unsigned>(n);
    for (unsigned b = 0; b < count; ++b)
        if (blocks[b] && !onDisk[b])
            swapOut(static_cast<int>(b));
    return !getErrorStatus();
}

// ---------------------------------------------------------------------------
// DiskStreamImgManager

bool DiskStreamImgManager::swapCompressed = true;
bool DiskStreamImgManager::initialized = false;
std::atomic<bool> DiskStreamImgManager::allowMT{false};
int DiskStreamImgManager::allowedBlocksInMemory = 0;
int DiskStreamImgManager::numBlocksInMemory = 0;
long long DiskStreamImgManager::totalMemoryUsed = 0;
int DiskStreamImgManager::numberOfImages = 0;
int DiskStreamImgManager::totalBlocks = 0;
// Index in `images` of the image where the clock continues.
int DiskStreamImgManager::img_RBit_ptr = 0;
std::vector<DiskStreamImage*> DiskStreamImgManager::images;
std::string DiskStreamImgManager::tempfilepath;
unsigned char* DiskStreamImgManager::rleBuffer = nullptr;
// Guards the block tables, the budget counters and the shared swap buffer in multi-threaded mode.
std::mutex DiskStreamImgManager::cs;
std::condition_variable DiskStreamImgManager::blockFilled;
int DiskStreamImgManager::totalCacheMisses = 0;
int DiskStreamImgManager::totalSwappedIn = 0;
int DiskStreamImgManager::totalSwappedOut = 0;
unsigned long long DiskStreamImgManager::runIdentifier = 0;
// When set, supplies the memory size in bytes in place of the system query.
unsigned long long (*DiskStreamImgManager::installedMemory)() = nullptr;
void (*DiskStreamImgManager::claimProbe)(DiskStreamImage*, unsigned) = nullptr;
size_t DiskStreamImgManager::rleBufferSize = 0;
bool DiskStreamImgManager::tempFolderOk = false;

void DiskStreamImgManager::global_init(std::string tempFolder)
{
    // Images of an earlier run go first; their destructors keep the accounting.
    const std::vector<DiskStreamImage*> old = images;
    // Walks over a copy because each destructor removes its image from the list.
    for (DiskStreamImage* im : old)
        delete im;
    images.clear();

    delete[] rleBuffer;
    rleBuffer = nullptr;
    rleBufferSize = 0;
    if (swapCompressed) {
        rleBuffer = new unsigned char[kDefaultRleBuffer + 4];
        rleBufferSize = kDefaultRleBuffer + 4;
    }
    if (tempFolder.empty() || tempFolder.back() != '/')
        tempFolder += '/';
    tempfilepath = tempFolder;
    // An unusable folder is not reported here. Images still work in memory until a modified block
    // has to be swapped out, which then sets their error flag.
    tempFolderOk = preparePrivateFolder(tempfilepath);
    if (runIdentifier == 0)
        runIdentifier = static_cast<unsigned long long>(::getpid());

    numBlocksInMemory = 0;
    totalMemoryUsed = 0;
    totalCacheMisses = totalSwappedIn = totalSwappedOut = 0;
    img_RBit_ptr = 0;
    numberOfImages = 0;
    totalBlocks = 0;
    allowMT = false;
    initialized = true;
    updateAllowedMemoryBlocks(0);
}

// Images still alive stay registered and can be deleted later; the next global_init deletes those
// that remain. New images throw until then.
void DiskStreamImgManager::global_exit()
{
    delete[] rleBuffer;
    rleBuffer = nullptr;
    rleBufferSize = 0;
    allowMT = false;
    initialized = false;
}

bool DiskStreamImgManager::tempFolderUsable()
{
    return tempFolderOk;
}

// Switch only while no other thread fetches or unlocks rows: the single-threaded mode changes its
// counters with a plain load and store, which would lose concurrent updates.
void DiskStreamImgManager::allowMultithreaded(bool on)
{
    allowMT = on;
}

// Takes three quarters, two thirds or half of m bytes as budget, less for larger machines: 1 GiB
// gives 768 MiB and 3 GiB gives 2 GiB. The budget is capped at 100 GiB.
int DiskStreamImgManager::blocksForInstalledMemory(unsigned long long m)
{
    unsigned long long budget;
    if (m <= 2147483647ull)
        budget = 3 * m / 4;
    else if (m < 4294967296ull)
        budget = 2 * m / 3;
    else
        budget = m / 2;
    budget = std::min<unsigned long long>(budget, 107374182400ull);
    // Below 128 MiB the count is fixed at 32 blocks; this also covers m = 0, which the caller
    // passes when the system query fails.
    if (budget < 134217728ull)
        return 32;
    return static_cast<int>(budget / DiskStreamImage::kBlockBytes);
}

void DiskStreamImgManager::updateAllowedMemoryBlocks(int)
{
    unsigned long long m;
    if (installedMemory) {
        m = installedMemory();
    } else {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        m = (pages > 0 && pageSize > 0) ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) : 0;
    }
    allowedBlocksInMemory = blocksForInstalledMemory(m);
    evictDownToBudget();
}

// Counts 4 MB per block, rounded down: 100 gives 25 blocks and 3 gives 0. Even with 0 images
// remain usable, since a miss allocates its block regardless of the budget.
void DiskStreamImgManager::limitBlocksInMemMB(int megabytes)
{
    allowedBlocksInMemory = megabytes / 4;
    evictDownToBudget();
}

void DiskStreamImgManager::evictDownToBudget()
{
    // Stops when no block can be evicted, so pinned blocks may leave the store over its budget.
    while (numBlocksInMemory > allowedBlocksInMemory)
        if (!imageClock())
            break;
}

int DiskStreamImgManager::recommendedMaxInputImages(int bytesPerImage)
{
    if (bytesPerImage <= 0)
        return 1;
    // With 100 blocks and 20,000,000 bytes per image, 286,720,000 / 20,000,000 gives 14 images.
    // The result is kept within 1..INT_MAX.
    const long long n = static_cast<long long>(allowedBlocksInMemory) * 2867200LL / bytesPerImage;
    return static_cast<int>(std::max<long long>(1, std::min<long long>(n, INT_MAX)));
}

void DiskStreamImgManager::registerImage(DiskStreamImage* image)
{
    if (!initialized)
        throw std::runtime_error("disk-stream store not initialised");
    images.push_back(image);
    totalBlocks += static_cast<int>(image->blockCount());
}

void DiskStreamImgManager::unregisterImage(DiskStreamImage* image)
{
    auto it = std::find(images.begin(), images.end(), image);
    if (it == images.end())
        return;
    images.erase(it);
    totalBlocks -= static_cast<int>(image->blockCount());
}

// freeBlock must get the same byte count, or the memory total drifts; both callers take it from
// blockSizes.
unsigned char* DiskStreamImgManager::allocateBlock(int bytes)
{
    unsigned char* p = orx::talloc(static_cast<uint32_t>(bytes));
    ++numBlocksInMemory;
    totalMemoryUsed += bytes;
    return p;
}

void DiskStreamImgManager::freeBlock(unsigned char* block, int bytes)
{
    orx::tfree(block);
    --numBlocksInMemory;
    totalMemoryUsed -= bytes;
}

// Evicts one block from any image. It stays with an image until that image's hand wraps or it has
// nothing to give, then moves on.
bool DiskStreamImgManager::imageClock()
{
    // Two rounds, because the first may only clear referenced marks. Without images there are no
    // attempts and the list is not indexed.
    const int attempts = 2 * static_cast<int>(images.size());
    for (int a = 0; a < attempts; ++a) {
        // The list may have become shorter since the last call.
        if (img_RBit_ptr >= static_cast<int>(images.size()))
            img_RBit_ptr = 0;
        bool wrapped = false;
        if (images[img_RBit_ptr]->swapOutBlock(&wrapped)) {
            if (wrapped)
                ++img_RBit_ptr;
            return true;
        }
        ++img_RBit_ptr;
    }
    return false;
}

bool DiskStreamImgManager::registerCacheMiss(DiskStreamImage*)
{
    ++totalCacheMisses;
    // At most one block leaves per miss, so misses alone do not bring an exceeded budget down;
    // evictDownToBudget does.
    if (numBlocksInMemory >= allowedBlocksInMemory)
        imageClock();
    return numBlocksInMemory < allowedBlocksInMemory;
}

bool DiskStreamImgManager::findAndFreeBlock(DiskStreamImage*)
{
    return imageClock();
}

// The mutex is not recursive: a thread inside must not fetch rows in multi-threaded mode, as a
// miss there locks it again. The store must not be initialised or shut down before the matching
// leave.
void DiskStreamImgManager::enterCriticalSection()
{
    if (initialized)
        cs.lock();
}

void DiskStreamImgManager::leaveCriticalSection()
{
    if (initialized)
        cs.unlock();
}

void DiskStreamImgManager::verbose()
{
    detail::debugMessage("Memory %d kb; Allocated Blocks %d, Allowed Blocks %d images %d, totalBlocks %d",
                         static_cast<int>(totalMemoryUsed / 1024), numBlocksInMemory, allowedBlocksInMemory,
                         numberOfImages, totalBlocks);
}

std::string DiskStreamImgManager::swapFileName(unsigned long long runId, unsigned long long imageAddress, int k)
{
    char buf[64];
    // Run 0x1234, address 0xabc0 and file 2 give "1234_abc0_2".
    std::snprintf(buf, sizeof buf, "%0llx_%0llx_%d", runId, imageAddress, k);
    return buf;
}

// The buffer only grows and its old content is not kept. The new memory is allocated before the
// old is deleted, so a failed allocation leaves the buffer as it was.
unsigned char* DiskStreamImgManager::rleBufferFor(size_t blockBytes)
{
    const size_t need = detail::rleWorstCase(blockBytes) + 4;
    if (need > rleBufferSize) {
        unsigned char* grown = new unsigned char[need];
        delete[] rleBuffer;
        rleBuffer = grown;
        rleBufferSize = need;
    }
    return rleBuffer;
}

int _ibytesperscanline(int width, int bitsPerPixel, int)
{
    // Row size in bytes, rounded up to a multiple of 4: 5 pixels of 24 bits are 120 bits, 119 / 32
    // = 3, and 3 * 4 + 4 = 16.
    return ((width * bitsPerPixel - 1) / 32) * 4 + 4;
}

} // namespace orx::OxRenderer

namespace orx {

unsigned char* getLineDSImage(OxRenderer::DiskStreamImage* image, int row)
{
    // Asks for write access, so even a caller that only reads marks the block as modified and
    // causes a write when it is evicted.
    return image->getLine(row, false);
}

void unlockLineDS(OxRenderer::DiskStreamImage* image, int row)
{
    image->unlockLine(row);
}

} // namespace orx
