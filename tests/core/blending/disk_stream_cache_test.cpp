// Block cache of the disk-stream store: fill patterns, eviction and reload,
// second chance, locked blocks, swap-file safety and I/O failures.

#include "tests/core/blending/ds_fixture.h"

#include "tests/support/failing_writes.h"
#include <atomic>
#include <chrono>
#include <future>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orx::test {
namespace {

// Deterministic line content: runs of equal pixels and noise, so that both
// packet kinds are exercised.
unsigned char patternByte(unsigned seed, int y, unsigned i)
{
    if ((y / 7) % 2 == 0)
        return static_cast<unsigned char>(seed * 31 + y + i / 64);
    unsigned h = seed * 2654435761u ^ (static_cast<unsigned>(y) * 40503u) ^ (i * 2246822519u);
    h ^= h >> 13;
    return static_cast<unsigned char>(h * 0x5bd1e995u >> 24);
}

void writeRow(OxRenderer::DiskStreamImage& im, int y, unsigned seed)
{
    unsigned char* p = im.getLine(y, false);
    const unsigned n = static_cast<unsigned>(im.width * im.bytesPerPixel);
    for (unsigned i = 0; i < n; ++i)
        p[i] = patternByte(seed, y, i);
    im.unlockLine(y);
}

// Index of the first wrong byte of row y, or -1.
int checkRow(OxRenderer::DiskStreamImage& im, int y, unsigned seed)
{
    const unsigned char* p = im.getLine(y, true);
    const unsigned n = static_cast<unsigned>(im.width * im.bytesPerPixel);
    int bad = -1;
    for (unsigned i = 0; i < n && bad < 0; ++i)
        if (p[i] != patternByte(seed, y, i))
            bad = static_cast<int>(i);
    im.unlockLine(y);
    return bad;
}

bool rowIsFill(OxRenderer::DiskStreamImage& im, int y, unsigned long long fill, unsigned width)
{
    const unsigned char* p = im.getLine(y, true);
    bool ok = true;
    for (int i = 0; i < im.width * im.bytesPerPixel; ++i)
        ok = ok && p[i] == static_cast<unsigned char>(fill >> (8 * (i % width)));
    im.unlockLine(y);
    return ok;
}

class DiskStreamCache : public DiskStreamTest {
protected:
    // 1000 x 4096 four-byte pixels: four blocks of exactly 4,096,000 bytes.
    static constexpr int kW = 1000, kH = 4096;
};

TEST_F(DiskStreamCache, NewBlocksHoldTheFillPattern)
{
    const struct {
        tPixelType type;
        unsigned long long fill;
        unsigned width;
        unsigned char expect[8];
    } cases[] = {
        {PT_MASK8, 0xFF, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PT_BGR16B, 0x7FFF, 2, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
        {PT_BGRA8, 0xFF000000, 4, {0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
        {PT_BGRA16S, ~0ull, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {PT_BGRA16, 0x0102030405060708ull, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
        {PT_BGRA8, 0x1234, 3, {0, 0, 0, 0, 0, 0, 0, 0}}, // unsupported width: zeros
    };
    for (const auto& c : cases) {
        DS im(37, 5, c.type, c.fill, c.width);
        for (int y : {0, 4}) {
            const unsigned char* p = im.getLine(y, true);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::memcmp(p, c.expect, 8), 0) << "type " << c.type << " width " << c.width;
            im.unlockLine(y);
        }
    }
}

TEST_F(DiskStreamCache, OverwrittenLinesKeepTheirPaddingFilled)
{
    // Six-byte pixels: 1001 of them make 6006 bytes in a stride of 6012, so the
    // padding starts off the pattern's 8-byte period. 1400 lines are three blocks.
    const unsigned long long fill = 0x0102030405060708ull;
    for (bool mt : {false, true}) {
        Mgr::allowMultithreaded(mt);
        DS im(1001, 1400, PT_BGR16B, fill, 8);
        const unsigned rowBytes = 1001 * 6;
        ASSERT_GT(im.stride(), rowBytes);
        ASSERT_GE(im.blockCount(), 3u);
        const int firstUntouched = 2 * im.linesPerBlock();
        im.willOverwriteLines(rowBytes);
        for (int y = 0; y < firstUntouched; ++y)
            writeRow(im, y, 5);
        im.willOverwriteLines(0);
        for (int y = 0; y < firstUntouched; ++y) {
            ASSERT_EQ(checkRow(im, y, 5), -1) << "mt " << mt << " row " << y;
            const unsigned char* p = im.getLine(y, true);
            for (unsigned i = rowBytes; i < im.stride(); ++i)
                ASSERT_EQ(p[i], static_cast<unsigned char>(fill >> (8 * (i % 8)))) << "mt " << mt << " row " << y
                                                                                      << " byte " << i;
            im.unlockLine(y);
        }
        // Fetched after the mode ended: filled in full.
        for (int y : {firstUntouched, 1399})
            EXPECT_TRUE(rowIsFill(im, y, fill, 8)) << "mt " << mt << " row " << y;
    }
}

TEST_F(DiskStreamCache, RowsOutsideTheImage)
{
    DS im(10, 10, PT_BGRA8, 0, 1);
    EXPECT_EQ(im.getLine(-1, true), nullptr);
    EXPECT_EQ(im.getLine(10, false), nullptr);
    im.unlockLine(-1);
    im.unlockLine(10);
    EXPECT_EQ(Mgr::numBlocksInMemory, 0);
}

TEST_F(DiskStreamCache, EvictedBlocksComeBackIntact)
{
    const struct {
        tPixelType type;
        int width, height;
        bool compressed;
    } cases[] = {
        {PT_BGRA8, 1000, 4096, true},  {PT_BGRA8, 1000, 4096, false}, {PT_BGR16B, 1001, 2100, true},
        {PT_BGRA16, 700, 2000, true},  {PT_GRAY16, 3001, 2100, true}, {PT_MASK8, 4099, 3000, true},
        {PT_BGRA16S, 700, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " compressed " << c.compressed);
        Mgr::swapCompressed = c.compressed;
        Mgr::global_init(dir.path().string());
        Mgr::limitBlocksInMemMB(8); // two blocks
        {
            DS a(c.width, c.height, c.type, 0x7FFF, 2);
            DS b(c.width, c.height, c.type, 0, 1);
            ASSERT_GE(a.blockCount(), 2u);
            for (int y = 0; y < c.height; ++y) {
                writeRow(a, y, 1);
                writeRow(b, c.height - 1 - y, 2);
            }
            EXPECT_GT(Mgr::totalSwappedOut, 0);
            EXPECT_LE(Mgr::numBlocksInMemory, 2);
            EXPECT_GT(filesInTemp(), 0u);
            for (int y = c.height - 1; y >= 0; --y) {
                ASSERT_EQ(checkRow(a, y, 1), -1) << "row " << y;
                ASSERT_EQ(checkRow(b, y, 2), -1) << "row " << y;
            }
            EXPECT_GT(Mgr::totalSwappedIn, 0);
            EXPECT_FALSE(a.getErrorStatus());
            EXPECT_FALSE(b.getErrorStatus());
            struct stat st {};
            ASSERT_EQ(::stat(a.swapFilePath(0).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(filesInTemp(), 0u) << "swap files removed with their images";
        EXPECT_EQ(Mgr::numBlocksInMemory, 0);
        EXPECT_EQ(Mgr::totalMemoryUsed, 0);
    }
}

TEST_F(DiskStreamCache, CleanBlocksAreNeverWritten)
{
    Mgr::limitBlocksInMemMB(8);
    DS im(kW, kH, PT_BGRA8, 0xFF000000, 4);
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < kH; ++y)
            ASSERT_TRUE(rowIsFill(im, y, 0xFF000000, 4));
    EXPECT_GT(Mgr::totalCacheMisses, 4);
    EXPECT_EQ(Mgr::totalSwappedOut, 0);
    EXPECT_EQ(filesInTemp(), 0u) << "read-only blocks need no swap file";
}

TEST_F(DiskStreamCache, ReloadedCleanBlockKeepsItsSlot)
{
    DS im(kW, kH, PT_BGRA8, 0, 1);
    writeRow(im, 5, 9);
    ASSERT_TRUE(im.swapOutImage(-1));
    EXPECT_EQ(Mgr::totalSwappedOut, 1);
    EXPECT_TRUE(im.isOnDisk(0));
    EXPECT_FALSE(im.isResident(0));
    EXPECT_EQ(checkRow(im, 5, 9), -1);
    // Evict again through the clock: the block is clean, nothing is written.
    Mgr::limitBlocksInMemMB(0);
    EXPECT_FALSE(im.isResident(0));
    EXPECT_EQ(Mgr::totalSwappedOut, 1);
    EXPECT_EQ(checkRow(im, 5, 9), -1);
    EXPECT_TRUE(rowIsFill(im, 6, 0, 1));
}

TEST_F(DiskStreamCache, SecondChanceClock)
{
    Mgr::limitBlocksInMemMB(8);
    DS im(kW, kH, PT_BGRA8, 0, 1);
    auto touch = [&](int b) {
        im.getLine(b * im.linesPerBlock(), true);
        im.unlockLine(b * im.linesPerBlock());
    };
    auto resident = [&] {
        std::string s;
        for (unsigned b = 0; b < im.blockCount(); ++b)
            s += im.isResident(b) ? '1' : '0';
        return s;
    };
    touch(0);
    touch(1);
    EXPECT_EQ(resident(), "1100");
    // Both resident blocks are referenced: the first sweep clears their bits and
    // the second takes the first unreferenced one after the hand (block 1).
    touch(2);
    EXPECT_EQ(resident(), "1010");
    touch(0);
    touch(3);
    EXPECT_EQ(resident(), "0011");
}

// Two images, a budget of two blocks: the image clock stays on the image
// that gave a block until that image's own hand wraps round, then moves on.
TEST_F(DiskStreamCache, TheImageClockStaysOnAnImageUntilItsHandWraps)
{
    Mgr::limitBlocksInMemMB(8);
    DS a(kW, kH, PT_BGRA8, 0, 1), b(kW, kH, PT_BGRA8, 0, 1);
    auto touch = [](DS& im, int block) {
        im.getLine(block * im.linesPerBlock(), true);
        im.unlockLine(block * im.linesPerBlock());
    };
    auto resident = [](DS& im) {
        std::string s;
        for (unsigned k = 0; k < im.blockCount(); ++k)
            s += im.isResident(k) ? '1' : '0';
        return s;
    };
    touch(a, 3);
    touch(b, 2);
    // Both referenced: a full sweep over both, then a's block 3, its last,
    // so the clock moves on to b.
    touch(a, 1);
    EXPECT_EQ(resident(a), "0100");
    EXPECT_EQ(resident(b), "0010");
    touch(b, 1);
    EXPECT_EQ(resident(a), "0100");
    EXPECT_EQ(resident(b), "0100");
    // b's hand has not wrapped: the clock starts at b again, sweeps both and
    // takes b's block 1.
    touch(b, 2);
    EXPECT_EQ(resident(a), "0100");
    EXPECT_EQ(resident(b), "0010");
}

// A fetch that comes while the clock claims its block, after the clock took
// the block's lines from the line table: the fetcher finds no line and waits
// for the manager's lock, the clock sees its count and keeps the block. The
// probe runs the fetch on a second thread inside the claim; a fetch that
// returns at once has found a line of a block being evicted.
TEST_F(DiskStreamCache, AFetchDuringTheClaimKeepsItsBlock)
{
    Mgr::limitBlocksInMemMB(8);
    DS im(kW, kH, PT_BGRA8, 0, 1);
    const int L = im.linesPerBlock();
    writeRow(im, 0, 3);
    writeRow(im, L, 4);
    Mgr::allowMultithreaded(true);
    static DS* image;
    static int claimed;
    static std::future<unsigned char*> fetch;
    static bool fetchedInTheClaim;
    image = &im;
    claimed = -1;
    fetchedInTheClaim = false;
    Mgr::claimProbe = [](DS* img, unsigned b) {
        if (img != image || claimed >= 0)
            return;
        claimed = int(b);
        const int y = int(b) * img->linesPerBlock();
        fetch = std::async(std::launch::async, [img, y] { return img->getLineMT(y, true); });
        // A fetcher that waits for the lock never gets ready here.
        fetchedInTheClaim = fetch.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    };
    bool wrapped = false;
    {
        Mgr::ScopedLock lock;
        // The first sweep clears both blocks' referenced marks, the second claims one.
        for (int k = 0; k < 2 && claimed < 0; ++k)
            im.swapOutBlock(&wrapped);
    }
    Mgr::claimProbe = nullptr;
    ASSERT_GE(claimed, 0) << "no block was claimed";
    const unsigned char* p = fetch.get();
    const int y = claimed * L;
    EXPECT_FALSE(fetchedInTheClaim) << "the fetch found a line of the block being claimed";
    EXPECT_TRUE(im.isResident(unsigned(claimed))) << "block " << claimed << " was evicted under a fetch";
    EXPECT_NE(p, nullptr);
    if (!fetchedInTheClaim && im.isResident(unsigned(claimed)))
        EXPECT_EQ(checkRow(im, y, claimed == 0 ? 3u : 4u), -1);
    im.unlockLine(y);
    Mgr::allowMultithreaded(false);
}

TEST_F(DiskStreamCache, LockedBlocksPushPastTheBudget)
{
    Mgr::limitBlocksInMemMB(8);
    DS im(kW, kH, PT_BGRA8, 0, 1);
    const int L = im.linesPerBlock();
    unsigned char* rows[3];
    for (int b = 0; b < 3; ++b) {
        rows[b] = im.getLine(b * L, false);
        std::memset(rows[b], 0x40 + b, im.stride());
    }
    EXPECT_EQ(Mgr::numBlocksInMemory, 3) << "locked blocks are never evicted";
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(im.isResident(b));
    for (int b = 0; b < 3; ++b)
        im.unlockLine(b * L);
    im.getLine(3 * L, true);
    im.unlockLine(3 * L);
    EXPECT_EQ(Mgr::numBlocksInMemory, 3);
    Mgr::limitBlocksInMemMB(8);
    EXPECT_EQ(Mgr::numBlocksInMemory, 2);
    for (int b = 0; b < 3; ++b) {
        const unsigned char* p = im.getLine(b * L, true);
        EXPECT_EQ(p[im.stride() - 1], 0x40 + b);
        im.unlockLine(b * L);
    }
}

TEST_F(DiskStreamCache, SetInvalidForgetsEverything)
{
    Mgr::limitBlocksInMemMB(8);
    DS im(kW, kH, PT_BGRA8, 0x7F, 1);
    for (int y = 0; y < kH; ++y)
        writeRow(im, y, 3);
    ASSERT_TRUE(im.isOnDisk(0));
    im.setInvalid();
    EXPECT_EQ(im.residentCount(), 0);
    for (int y = 0; y < kH; y += 97)
        EXPECT_TRUE(rowIsFill(im, y, 0x7F, 1)) << y;
}

// --- swap folder and swap files -------------------------------------------

TEST_F(DiskStreamCache, SwapFolderMustBePrivate)
{
    namespace fs = std::filesystem;
    // A missing folder is created with mode 0700; an open one is narrowed.
    const fs::path fresh = dir.path() / "fresh";
    Mgr::global_init(fresh.string());
    ASSERT_TRUE(Mgr::tempFolderUsable());
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path open = dir.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    Mgr::global_init(open.string() + "/");
    ASSERT_TRUE(Mgr::tempFolderUsable());
    EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder reached through a symbolic link is refused: swapping fails with
    // the error status instead of writing somewhere else.
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(open, link);
    Mgr::global_init(link.string());
    EXPECT_FALSE(Mgr::tempFolderUsable());
    {
        DS im(kW, kH, PT_BGRA8, 0, 1);
        writeRow(im, 0, 1);
        EXPECT_FALSE(im.swapOutImage(-1));
        EXPECT_TRUE(im.getErrorStatus());
        EXPECT_TRUE(sawDebug("error at _sopen_s"));
        EXPECT_TRUE(sawDebug("error at _write"));
        EXPECT_NE(checkRow(im, 0, 1), -1) << "the block's content is lost, and reported";
    }
    EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(DiskStreamCache, PlantedSwapFileNameIsNotFollowed)
{
    namespace fs = std::filesystem;
    TempDir other;
    const std::string victim = other.file("victim");
    ASSERT_TRUE(writeFile(victim, "keep me"));
    DS im(kW, kH, PT_BGRA8, 0, 1);
    const std::string name = Mgr::swapFileName(Mgr::runIdentifier, reinterpret_cast<uintptr_t>(&im), 0);
    fs::create_symlink(victim, dir.path() / name);
    writeRow(im, 0, 4);
    ASSERT_TRUE(im.swapOutImage(-1));
    EXPECT_FALSE(im.getErrorStatus());
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir.path() / name));
    EXPECT_EQ(checkRow(im, 0, 4), -1);
}

// --- I/O failures -----------------------------------------------------------

TEST_F(DiskStreamCache, FailedSwapWriteIsRecordedAndReported)
{
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        Mgr::swapCompressed = compressed;
        Mgr::global_init(dir.path().string());
        Mgr::limitBlocksInMemMB(8);
        orx::test::allowWrites(1); // the first block goes out, the second meets a full disk
        OxRenderer::detail::swapIo().write = orx::test::failingWrite;
        debugLines().clear();
        DS ok(kW, kH, PT_BGRA8, 0, 1);
        DS im(kW, kH, PT_BGRA8, 0, 1);
        for (int y = 0; y < kH; ++y)
            writeRow(im, y, 5);
        EXPECT_TRUE(im.getErrorStatus());
        EXPECT_FALSE(ok.getErrorStatus()) << "the error stays with the image that met it";
        EXPECT_TRUE(sawDebug("error at _write"));
        EXPECT_FALSE(im.swapOutImage(-1)) << "a failed swap-out is not reported as success";
        OxRenderer::detail::swapIo() = OxRenderer::detail::defaultSwapIo();
        // One block went out before the disk filled and comes back intact; the
        // lost ones read back as an error, never as silent garbage.
        int goodBlocks = 0, lostBlocks = 0;
        for (unsigned b = 0; b < im.blockCount(); ++b) {
            bool good = true;
            for (int y = b * im.linesPerBlock(); y < static_cast<int>(b + 1) * im.linesPerBlock(); ++y)
                good = good && checkRow(im, y, 5) == -1;
            (good ? goodBlocks : lostBlocks)++;
        }
        EXPECT_GE(goodBlocks, 1);
        EXPECT_GE(lostBlocks, 1);
        EXPECT_TRUE(sawDebug("error at _read"));
        EXPECT_TRUE(im.getErrorStatus()) << "sticky";
    }
}

TEST_F(DiskStreamCache, FullDiskInAChildProcess)
{
    // A real short write: the child may write at most 1 MB per file.
    Mgr::limitBlocksInMemMB(8);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(10);
        int code = 0;
        {
            DS im(kW, kH, PT_BGRA8, 0, 1);
            for (int y = 0; y < kH; ++y) {
                unsigned char* p = im.getLine(y, false);
                for (unsigned i = 0; i < im.stride(); ++i)
                    p[i] = patternByte(7, 1 + 14 * (y % 2), i * 13 + y); // noise: incompressible
                im.unlockLine(y);
            }
            code = im.getErrorStatus() ? 0 : 1;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the full disk must set the error status";
    EXPECT_EQ(filesInTemp(), 0u);
}

TEST_F(DiskStreamCache, DamagedSlotIsAnError)
{
    const struct {
        const char* what;
        int32_t length; // stored L, or -1 to truncate the packets
    } cases[] = {{"length zero", 0}, {"length past the slot", 0x7FFFFFFF}, {"negative length", -5},
                 {"packets cut short", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        debugLines().clear();
        DS im(kW, kH, PT_BGRA8, 0x55, 1);
        writeRow(im, 0, 6);
        ASSERT_TRUE(im.swapOutImage(-1));
        const int fd = ::open(im.swapFilePath(0).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        if (c.length != -1) {
            ASSERT_EQ(::pwrite(fd, &c.length, 4, 0), 4);
        } else {
            int32_t L = 0;
            ASSERT_EQ(::pread(fd, &L, 4, 0), 4);
            const int32_t shorter = L / 2;
            ASSERT_EQ(::pwrite(fd, &shorter, 4, 0), 4);
        }
        ::close(fd);
        EXPECT_NE(checkRow(im, 0, 6), -1);
        EXPECT_TRUE(im.getErrorStatus());
        EXPECT_TRUE(sawDebug("error at _read"));
        EXPECT_TRUE(rowIsFill(im, 1, 0x55, 1)) << "a failed block reads as the fill pattern, not leftovers";
    }
}

} // namespace
} // namespace orx::test
