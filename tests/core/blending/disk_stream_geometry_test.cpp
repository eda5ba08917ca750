// Block geometry, budget, swap-file names and the packet code of the swap slots.

#include "core/blending/detail/swap_rle.h"
#include "tests/core/blending/ds_fixture.h"

#include <cstring>
#include <random>

namespace orx::test {
namespace {

// Checks how disk-streamed images are cut into blocks, how the shared manager counts images,
// blocks and memory, how its budget is derived and how swap files are named. The fixture-based
// tests construct images and read static counters, so an image that outlives its scope would upset
// the expected numbers. The packet code is tested separately on plain buffers: bytes go through
// pack and then rleUnpack, and exact codes, sizes and round trips are compared, followed by code
// that is cut short or claims too much.
class DiskStreamGeometry : public DiskStreamTest {};

// Expected layout of one image. A block takes as many whole lines as fit in 4,096,000 bytes, but
// at least one. A slot adds to the first block's size one byte per started 128 bytes, plus 4: 15
// bytes give 15 + 1 + 4 = 20.
struct GeometryCase {
    int width, height;
    tPixelType type;
    unsigned stride;
    int linesPerBlock;
    unsigned blocks;
    // Sizes in bytes. The last block holds just the remaining lines: 1000 - 681 = 319 lines of
    // 6012 bytes make 1,917,828.
    int firstBlock, lastBlock;
    long long slot; // compressed slot size
};

TEST_F(DiskStreamGeometry, BlockStrideAndSizes)
{
    const GeometryCase cases[] = {
        // at most 4,096,000 bytes: one block, exact stride
        {1000, 1000, PT_BGRA8, 4000, 1024, 1, 4000000, 4000000, 4000000 + 31250 + 4},
        // 10,000 x 4 bytes, tall: 102 lines per block, slots of 4,111,879 bytes
        {10000, 5000, PT_BGRA8, 40000, 102, 50, 4080000, 80000, 4111879},
        // 1001 x 6 bytes x 1000: stride padded to a multiple of 12
        {1001, 1000, PT_BGR16B, 6012, 681, 2, 4094172, 1917828, 4126162},
        // 8-byte pixels: the stride is already a multiple of 8
        {1001, 1000, PT_BGRA16, 8008, 511, 2, 4092088, 3915912, 4092088 + 31970 + 4},
        // 1-byte pixels, odd width, large: padded to a multiple of 8
        {4099, 2000, PT_MASK8, 4104, 998, 3, 4095792, 4104 * 4, 4095792 + 31999 + 4},
        // a line longer than a block: one line per block
        {1100000, 3, PT_BGRA8, 4400000, 1, 3, 4400000, 4400000, 4400000 + 34375 + 4},
        // small odd image keeps its exact stride
        {3, 5, PT_MASK8, 3, 1365333, 1, 15, 15, 15 + 1 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type);
        DS im(c.width, c.height, c.type, 0, 1);
        EXPECT_EQ(im.stride(), c.stride);
        EXPECT_EQ(im.linesPerBlock(), c.linesPerBlock);
        EXPECT_EQ(im.blockCount(), c.blocks);
        EXPECT_EQ(im.blockSize(0), c.firstBlock);
        EXPECT_EQ(im.blockSize(im.blockCount() - 1), c.lastBlock);
        EXPECT_EQ(im.slotSize(), c.slot);
        // A swap file serves 64 blocks and the division rounds up, so 50 blocks need (50 + 63) /
        // 64 = 1 file.
        EXPECT_EQ(im.swapFileCount(), static_cast<int>((c.blocks + 63) / 64));
        EXPECT_EQ(im.storageKind, 1);
        EXPECT_EQ(im.residentCount(), 0);
    }
    EXPECT_EQ(Mgr::numBlocksInMemory, 0) << "construction allocates no pixels";
}

TEST_F(DiskStreamGeometry, RegistrationAndRejectedSizes)
{
    {
        DS a(100, 100, PT_BGRA8, 0, 1);
        DS b(10000, 5000, PT_BGRA8, 0, 1);
        EXPECT_EQ(Mgr::numberOfImages, 2);
        // One block for the small image and 50 for the tall one.
        EXPECT_EQ(Mgr::totalBlocks, 51);
        EXPECT_EQ(Mgr::images.size(), 2u);
    }
    EXPECT_EQ(Mgr::numberOfImages, 0);
    EXPECT_EQ(Mgr::totalBlocks, 0);
    EXPECT_THROW(DS(0, 10, PT_BGRA8, 0, 1), std::exception);
    EXPECT_THROW(DS(10, -1, PT_BGRA8, 0, 1), std::exception);
    // 2^30 pixels of 8 bytes make a line of 2^33 bytes, more than 32 bits can hold.
    EXPECT_THROW(DS(1 << 30, 1, PT_BGRA16, 0, 1), std::exception);
    // Must come last, because after global_exit even a valid size is refused.
    Mgr::global_exit();
    EXPECT_THROW(DS(10, 10, PT_BGRA8, 0, 1), std::exception);
}

// Neither image is deleted here: global_init takes over and deletes what is still registered, so
// both pointers dangle afterwards. Touching a line first gives it a resident block to free.
TEST_F(DiskStreamGeometry, GlobalInitDeletesRegisteredImages)
{
    auto* a = new DS(2000, 3000, PT_BGRA8, 0, 1);
    new DS(10, 10, PT_MASK8, 0, 1);
    a->getLine(0, false);
    a->unlockLine(0);
    Mgr::global_init(dir.path().string());
    EXPECT_TRUE(Mgr::images.empty());
    EXPECT_EQ(Mgr::numberOfImages, 0);
    EXPECT_EQ(Mgr::numBlocksInMemory, 0);
    EXPECT_EQ(Mgr::totalMemoryUsed, 0);
}

TEST_F(DiskStreamGeometry, VerboseLine)
{
    Mgr::limitBlocksInMemMB(450);
    DS im(1000, 1000, PT_BGRA8, 0, 1);
    im.getLine(0, true);
    im.unlockLine(0);
    Mgr::verbose();
    // 4,000,000 bytes / 1024 truncates to 3906 kb, and 450 MB at 4 MB per block truncates to 112
    // blocks.
    EXPECT_TRUE(sawDebug("Memory 3906 kb; Allocated Blocks 1, Allowed Blocks 112 images 1, totalBlocks 1"));
}

// The expected counts follow a share of memory divided by 4,096,000: three quarters below 2 GiB,
// two thirds at 2 and 3 GiB, half from 4 GiB. For 8 GiB that is 2097.15 / 2, truncated to 1048.
// Small sizes are raised to 32, and 1000 GiB gives 26214 instead of the 131072 that half would be.
TEST(DiskStreamBudget, BlocksFromInstalledMemory)
{
    const unsigned long long GiB = 1ull << 30;
    const struct {
        unsigned long long memory;
        int blocks;
    } cases[] = {
        {1 * GiB, 196},  {2 * GiB - 1, 393}, {2 * GiB, 349},   {3 * GiB, 524},
        {4 * GiB, 524},  {8 * GiB, 1048},    {16 * GiB, 2097}, {1000 * GiB, 26214},
        {100 << 20, 32}, {0, 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxRenderer::DiskStreamImgManager::blocksForInstalledMemory(c.memory), c.blocks) << c.memory;
}

TEST_F(DiskStreamGeometry, BudgetSettersAndRecommendation)
{
    // Replaces the memory query, so that the budget does not depend on the machine running the
    // test.
    Mgr::installedMemory = [] { return 8ull << 30; };
    Mgr::updateAllowedMemoryBlocks(0);
    EXPECT_EQ(Mgr::allowedBlocksInMemory, 1048);
    EXPECT_EQ(Mgr::recommendedMaxInputImages(80000000), 37);
    Mgr::limitBlocksInMemMB(450);
    EXPECT_EQ(Mgr::allowedBlocksInMemory, 112);
    Mgr::limitBlocksInMemMB(3);
    EXPECT_EQ(Mgr::recommendedMaxInputImages(80000000), 1);
    // A size of zero still recommends one image instead of dividing by it.
    EXPECT_EQ(Mgr::recommendedMaxInputImages(0), 1);
    // Without the replacement the real memory size is used; 32 is the lower limit, so the check
    // holds on small machines too.
    Mgr::installedMemory = nullptr;
    Mgr::updateAllowedMemoryBlocks(0);
    EXPECT_GE(Mgr::allowedBlocksInMemory, 32) << "read from the machine";
}

// Both ids are written in hexadecimal without prefix or padding, but the file index is decimal: 63
// stays "63", not "3f".
TEST(DiskStreamNames, SwapFileNames)
{
    using M = OxRenderer::DiskStreamImgManager;
    EXPECT_EQ(M::swapFileName(0x1a2b, 0x5a3c10, 0), "1a2b_5a3c10_0");
    EXPECT_EQ(M::swapFileName(0x1a2b, 0x5a3c10, 1), "1a2b_5a3c10_1");
    EXPECT_EQ(M::swapFileName(0xffffffffffffffffull, 0x7ffe00000000ull, 63), "ffffffffffffffff_7ffe00000000_63");
    // 10 pixels of 24 bits are 30 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(OxRenderer::_ibytesperscanline(10, 24, 0), 32);
    EXPECT_EQ(OxRenderer::_ibytesperscanline(1, 1, 0), 4);
}

// Packs whole units of u bytes; in.size() must be a multiple of u, or the division drops the tail.
std::vector<unsigned char> pack(const std::vector<unsigned char>& in, int u)
{
    // rlePack is not told the capacity, so the buffer has to cover the worst case before the call;
    // the result then trims it.
    std::vector<unsigned char> out(OxRenderer::detail::rleWorstCase(in.size()));
    out.resize(OxRenderer::detail::rlePack(in.data(), in.size() / u, u, out.data()));
    return out;
}

// A header with the top bit set repeats the next unit (low 7 bits + 1) times, so 0x83 means 4.
// With the bit clear, header + 1 literal units follow. Two equal units stay literal; a run starts
// at three.
TEST(SwapRle, PacketExamples)
{
    using V = std::vector<unsigned char>;
    const struct {
        V in;
        int unit;
        V code;
    } cases[] = {
        {{5, 5, 5, 5, 7, 8}, 1, {0x83, 5, 0x01, 7, 8}},
        {{1, 2, 3, 3, 3}, 1, {0x01, 1, 2, 0x82, 3}},
        {{0, 0}, 1, {0x01, 0, 0}},
        {{0, 0, 0}, 1, {0x82, 0}},
        {{}, 1, {}},
        // 2-byte units: three equal words make a run of one unit
        {{0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}, 2, {0x82, 0xFF, 0x7F}},
        // units compare over all their bytes: 1 2 / 1 3 differ
        {{1, 2, 1, 3, 1, 2}, 2, {0x02, 1, 2, 1, 3, 1, 2}},
        // 6-byte units (three 16-bit channels)
        {V(6 * 4, 9), 6, {0x83, 9, 9, 9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        const V got = pack(c.in, c.unit);
        EXPECT_EQ(got, c.code);
        // Prefilled with 0xAA so that a byte the unpacker skips shows up in the comparison.
        V back(c.in.size(), 0xAA);
        EXPECT_EQ(OxRenderer::detail::rleUnpack(got.data(), got.size(), c.unit, back.data(), back.size()),
                  c.in.size());
        EXPECT_EQ(back, c.in);
    }
}

// A header counts at most 128 units, so 1280 equal units take 10 packets of 1 + u bytes, which is
// 50 bytes for u = 4.
TEST(SwapRle, ConstantAreaTakesOnePacketPer128Pixels)
{
    for (int u : {2, 4, 6}) {
        std::vector<unsigned char> in(static_cast<size_t>(u) * 128 * 10);
        // Bytes inside a unit differ, so a packer that compared neighbouring bytes instead of
        // units would find no run.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<unsigned char>(0x40 + i % u);
        EXPECT_EQ(pack(in, u).size(), 10u * (1 + u)) << "unit " << u;
    }
}

TEST(SwapRle, RandomRoundTripAndWorstCase)
{
    std::mt19937 rng(7);
    for (int u : {1, 2, 4, 6}) {
        for (int trial = 0; trial < 20; ++trial) {
            const size_t units = 1 + rng() % 3000;
            std::vector<unsigned char> in(units * u);
            // Mix of runs and noise.
            for (size_t i = 0; i < units; ++i) {
                // Bands of 50 units alternate between one repeated byte and noise, which makes the
                // packer switch between both packet kinds.
                const bool run = (i / 50) % 2 == 0;
                for (int b = 0; b < u; ++b)
                    in[i * u + b] = run ? static_cast<unsigned char>(i / 50) : static_cast<unsigned char>(rng());
            }
            const auto code = pack(in, u);
            EXPECT_LE(code.size(), OxRenderer::detail::rleWorstCase(in.size()));
            std::vector<unsigned char> back(in.size());
            ASSERT_EQ(OxRenderer::detail::rleUnpack(code.data(), code.size(), u, back.data(), back.size()), in.size());
            EXPECT_EQ(back, in);
        }
    }
}

TEST(SwapRle, DamagedCodeStaysInBounds)
{
    // A run claiming 128 units into a 10-byte destination, and a literal whose
    // bytes run past the code: both stop without writing past either buffer.
    const unsigned char longRun[] = {0xFF, 1};
    unsigned char dst[10] = {};
    EXPECT_EQ(OxRenderer::detail::rleUnpack(longRun, 2, 1, dst, sizeof dst), 0u);
    // 0x05 announces six literal bytes, but only two follow.
    const unsigned char shortLiteral[] = {0x05, 1, 2};
    EXPECT_EQ(OxRenderer::detail::rleUnpack(shortLiteral, 3, 1, dst, sizeof dst), 0u);
    // 0x82 announces a run of three units, but the code ends before the 4-byte unit to repeat.
    const unsigned char runWithoutUnit[] = {0x82};
    EXPECT_EQ(OxRenderer::detail::rleUnpack(runWithoutUnit, 1, 4, dst, 8), 0u);
}

} // namespace
} // namespace orx::test
