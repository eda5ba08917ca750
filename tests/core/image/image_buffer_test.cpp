/*
 * Checks how tbaseImageData and timageMem lay out their rows, either in one allocation or in
 * blocks once the pixels exceed blockLimit, and how pixels convert between depths. Buffers come
 * from makeImage, or get their fields set by hand where init() itself is under test; the row
 * pointers are then compared with data or blocks, and touchAllRows writes through them. Assignment
 * between buffers swaps their storage, so those tests look at both sides. The out-of-memory test
 * runs its body through runWithAddressLimit and reports the failing step as a return code.
 */
#include "core/image/alloc.h"
#include "core/image/image_buffer.h"
#include "core/image/pixel_types.h"

#include "tests/support/memory_limit.h"
#include "tests/support/synthetic_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>

namespace {

using namespace orx;
using orx::test::makeImage;

// Writes every byte of every row, so an overrun shows under the sanitizers, and
// checks that rows never overlap.
void touchAllRows(tbaseImageData& img)
{
    const size_t rowBytes = size_t(img.width) * img.bytesPerPixel;
    for (int y = 0; y < img.height; ++y)
        std::memset(img.rows[y], y & 0xFF, rowBytes);
    // Must be a second pass: a row that starts too early damages the tail of the row before it,
    // which shows only once both are written. Neighbouring rows carry different values, as y &
    // 0xFF repeats only every 256 rows. A failed ASSERT leaves this helper but not the calling
    // test.
    for (int y = 0; y < img.height; ++y)
        ASSERT_EQ(img.rows[y][rowBytes - 1], y & 0xFF) << "row " << y << " overwritten";
}

// The first four fields go into makeImage, the rest is expected of it. rowsPerBlock and blockCount
// are compared only when chunked is true, so single-block cases leave them 0.
struct BlockCase {
    int width, height;
    tPixelType type;
    uint32_t blockLimit;
    bool chunked;
    int stride, rowsPerBlock, blockCount;
};

class BlockScheme : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockScheme, LaysOutRowsInBlocks)
{
    const BlockCase c = GetParam();
    auto img = makeImage(c.width, c.height, c.type, c.blockLimit);
    EXPECT_EQ(img->chunked, c.chunked);
    EXPECT_EQ(img->rowStride, c.stride);
    EXPECT_TRUE(img->hasStorage());
    if (c.chunked) {
        EXPECT_EQ(img->data, nullptr);
        ASSERT_NE(img->blocks, nullptr);
        EXPECT_EQ(img->rowsPerBlock, c.rowsPerBlock);
        EXPECT_EQ(img->blockCount, c.blockCount);
        // Row y sits in block y / rowsPerBlock, at the remainder times the stride. With 1021 rows
        // a block, row 1022 is in block 1 at 1 x 4008 bytes.
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(img->rows[y], img->blocks[y / c.rowsPerBlock] + size_t(y % c.rowsPerBlock) * c.stride);
    } else {
        EXPECT_EQ(img->blocks, nullptr);
        ASSERT_NE(img->data, nullptr);
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(img->rows[y], img->data + size_t(y) * c.stride);
    }
    touchAllRows(*img);
}

// Rows per block is the limit divided by the padded stride, rounded down but at least 1: 4096000 /
// 4008 gives 1021, 100 / 32 gives 3, and 1000 / 2400 gives 0 and so becomes 1. The block count
// rounds up, so 10 rows at 3 a block need 4 blocks.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BlockScheme,
    ::testing::Values(
        // 4,000,000 bytes: one block, unpadded stride.
        BlockCase{1000, 1000, PT_BGRA8, 4096000, false, 4000, 0, 0},
        // 4,096,092 bytes: stride 4004 padded to 4008, 1021 rows a block, 2 blocks.
        BlockCase{1001, 1023, PT_BGRA8, 4096000, true, 4008, 1021, 2},
        // Exactly the limit still fits one block (the test uses the unrounded stride).
        BlockCase{1001, 1000, PT_BGRA8, 4004000, false, 4004, 0, 0},
        // A row larger than the limit gets a block of its own.
        BlockCase{300, 5, PT_BGRA16, 1000, true, 2400, 1, 5},
        // Three-channel rows padded to 8: 10 x 3 = 30 -> 32.
        BlockCase{10, 10, PT_BGR8, 100, true, 32, 3, 4},
        BlockCase{7, 3, PT_MASK8, 4096000, false, 7, 0, 0}));

TEST(BlockScheme, RandomSizesKeepEveryRowInsideItsBlock)
{
    // Sizes around the limit, every pixel code; each row is written whole, so
    // an overrun shows under the sanitizers.
    uint32_t state = 12345;
    // A linear congruential generator that wraps at 32 bits; the fixed seed yields the same sizes
    // on each run. The low bits of such a generator have short periods, hence the shift before the
    // modulo. Results lie in 0 to n - 1.
    auto next = [&state](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const tPixelType codes[] = {PT_BGR8, PT_BGRA8, PT_MASK8, PT_BGR16, PT_BGRA16, PT_BGRA16S, PT_GRAY16, PT_GRAY32};
    for (int run = 0; run < 300; ++run) {
        const uint32_t limit = 64 + next(20000);
        const tPixelType type = codes[next(8)];
        const int w = 1 + int(next(300)), h = 1 + int(next(300));
        auto img = makeImage(w, h, type, limit);
        const uint64_t raw = uint64_t(w) * img->bytesPerPixel;
        // Strictly greater, and on the unpadded bytes: an image that exactly fills the limit stays
        // in one block.
        ASSERT_EQ(img->chunked, raw * h > limit) << w << "x" << h << " limit " << limit;
        if (!img->chunked) {
            ASSERT_EQ(uint64_t(img->rowStride), raw);
        } else {
            ASSERT_EQ(img->rowStride % 8, 0);
            ASSERT_GE(uint64_t(img->rowStride), raw);
            ASSERT_LT(uint64_t(img->rowStride), raw + 8);
            ASSERT_GE(img->rowsPerBlock, 1);
            // A single row may exceed the limit, as a row is not split over blocks; two or more
            // must fit in it.
            ASSERT_TRUE(img->rowsPerBlock == 1 || uint64_t(img->rowsPerBlock) * img->rowStride <= limit);
            ASSERT_EQ(img->blockCount, (h + img->rowsPerBlock - 1) / img->rowsPerBlock);
        }
        touchAllRows(*img);
    }
}

TEST(BlockScheme, LastBlockHoldsOnlyTheRemainingRows)
{
    // 1001 x 1023 with code 2: the second block holds 2 rows of 4008 bytes.
    auto img = makeImage(1001, 1023, PT_BGRA8);
    ASSERT_EQ(img->blockCount, 2);
    EXPECT_EQ(img->rows[1021], img->blocks[1]);
    EXPECT_EQ(img->rows[1022], img->blocks[1] + 4008);
}

struct BadSize {
    int width, height;
    tPixelType type;
};

class RefusedSizes : public ::testing::TestWithParam<BadSize> {};

TEST_P(RefusedSizes, ThrowBadAllocAndKeepNoStorage)
{
    const BadSize c = GetParam();
    tbaseImageData img;
    img.width = c.width;
    img.height = c.height;
    img.pixelType = c.type;
    img.blockLimit = 4096000;
    EXPECT_THROW(img.init(), std::bad_alloc);
    EXPECT_FALSE(img.hasStorage());
    EXPECT_EQ(img.rows, nullptr);
}

// 600000000 x 4 is 2,400,000,000, above the 2,147,483,647 of a signed 32-bit stride. In the last
// case the two rows exceed the block limit, so the layout would be chunked and its stride of
// 2,147,483,647 would have to grow to 2,147,483,648.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RefusedSizes,
    ::testing::Values(BadSize{0, 10, PT_BGRA8}, BadSize{10, 0, PT_BGRA8}, BadSize{0, 0, PT_BGRA8},
                      BadSize{-1, 10, PT_BGRA8}, BadSize{10, -5, PT_BGRA8},
                      // width x bytesPerPixel beyond a 32-bit signed stride
                      BadSize{std::numeric_limits<int32_t>::max(), 1, PT_BGRA16},
                      BadSize{600000000, 1, PT_BGRA8},
                      // stride fits, but rounding it up to 8 does not
                      BadSize{std::numeric_limits<int32_t>::max(), 2, PT_MASK8}));

TEST(ImageBuffer, ReinitReleasesAndResizes)
{
    auto img = makeImage(100, 100, PT_BGRA8);
    img->freeMemory();
    EXPECT_FALSE(img->hasStorage());
    EXPECT_EQ(img->rows, nullptr);
    EXPECT_EQ(img->width, 100); // sizes survive freeMemory
    // New sizes take effect only with the next init(). These make 8,000,000 bytes, so the buffer
    // moves from one allocation to blocks.
    img->width = 2000;
    img->height = 1000;
    img->init();
    EXPECT_TRUE(img->chunked);
    touchAllRows(*img);
    // init on a buffer that still holds storage releases it first (no leak under ASan).
    img->width = 5;
    img->height = 5;
    img->init();
    EXPECT_FALSE(img->chunked);
    touchAllRows(*img);
}

TEST(ImageBuffer, AssignmentSwapsStorage)
{
    auto a = makeImage(1001, 1023, PT_BGRA8);
    auto b = makeImage(20, 10, PT_BGRA16, 100000);
    a->rows[0][0] = 0x11;
    b->rows[0][0] = 0x22;
    // Kept to prove that pointers change hands and pixels are not copied. aRows and aBlocks dangle
    // after b.reset() and must not be used past it.
    unsigned char** aRows = a->rows;
    unsigned char** aBlocks = a->blocks;
    unsigned char* bData = b->data;

    *a = *b;

    EXPECT_EQ(a->width, 20);
    EXPECT_EQ(a->height, 10);
    EXPECT_EQ(a->pixelType, PT_BGRA16);
    EXPECT_EQ(a->bytesPerPixel, 8);
    EXPECT_EQ(a->blockLimit, 100000u);
    EXPECT_FALSE(a->chunked);
    EXPECT_EQ(a->data, bData);
    EXPECT_EQ(a->rows[0][0], 0x22);

    EXPECT_EQ(b->width, 1001);
    EXPECT_EQ(b->pixelType, PT_BGRA8);
    EXPECT_TRUE(b->chunked);
    EXPECT_EQ(b->rows, aRows);
    EXPECT_EQ(b->blocks, aBlocks);
    EXPECT_EQ(b->rows[0][0], 0x11);
    b.reset(); // releases a's former pixels; a stays valid
    touchAllRows(*a);

    *a = *a; // self-assignment changes nothing
    EXPECT_EQ(a->data, bData);
}

TEST(ImageBuffer, PropertiesAssignmentSwapsAllSixFields)
{
    tbaseImageProperties p, q;
    p.width = 1, p.height = 2, p.pixelType = PT_BGRA16, p.storageKind = 0;
    // init() derives bytesPerPixel and channels from pixelType, which is why the checks below can
    // expect 3 and 4 although no line here sets them.
    p.init();
    q.width = 3, q.height = 4, q.pixelType = PT_BGR8, q.storageKind = 1;
    q.init();
    p = q;
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 4);
    EXPECT_EQ(p.bytesPerPixel, 3);
    EXPECT_EQ(p.storageKind, 1);
    EXPECT_EQ(q.width, 1);
    EXPECT_EQ(q.pixelType, PT_BGRA16);
    EXPECT_EQ(q.channels, 4);
    EXPECT_EQ(q.storageKind, 0);
}

// Both codes take 8 bytes a pixel, so the stride of 16 x 8 = 128 stays right; the storage is kept
// and no sample is converted.
TEST(ImageBuffer, ForcePixelPropertiesRelabelsOnly)
{
    auto img = makeImage(16, 4, PT_BGRA16S);
    unsigned char* data = img->data;
    img->forcePixelProperties(PT_BGRA16);
    EXPECT_EQ(img->pixelType, PT_BGRA16);
    EXPECT_EQ(img->bytesPerPixel, 8);
    EXPECT_EQ(img->channels, 4);
    EXPECT_EQ(img->data, data);
    EXPECT_EQ(img->rowStride, 128);
}

// Rows 0 to height - 1 have an address; an index past either end, or an image without storage,
// gives null.
TEST(ImageBuffer, RowGetterCallback)
{
    auto img = makeImage(8, 8, PT_BGRA8);
    EXPECT_EQ(panoimg_get_lineH(img.get(), 3), img->rows[3]);
    EXPECT_EQ(panoimg_get_lineH(img.get(), 8), nullptr);
    EXPECT_EQ(panoimg_get_lineH(img.get(), -1), nullptr);
    tbaseImageData empty;
    EXPECT_EQ(panoimg_get_lineH(&empty, 0), nullptr);
}

TEST(PixelTypes, PropertiesOfEveryCode)
{
    struct Row {
        int code, bpp, ch;
    };
    const Row table[] = {{0, 3, 3},  {2, 4, 4},  {10, 6, 3}, {11, 6, 3}, {12, 8, 4}, {13, 8, 4},
                         {18, 2, 1}, {24, 4, 1}, {8, 1, 1},  {1, 1, 1},  {3, 1, 1},  {-7, 1, 1},
                         {14, 1, 1}, {25, 1, 1}, {255, 1, 1}};
    for (const Row& r : table) {
        // Reset for each code, so outputs left unwritten fail the check instead of passing on the
        // previous values.
        int bpp = -1, ch = -1;
        getPixelProperties(static_cast<tPixelType>(r.code), bpp, ch);
        EXPECT_EQ(bpp, r.bpp) << "code " << r.code;
        EXPECT_EQ(ch, r.ch) << "code " << r.code;
    }
}

TEST(PixelTypes, SinglePixelConversions)
{
    RGBA16 w16{{0, 1, 65535, 0xFFFF}};
    RGBA16S s;
    pixelConvert(w16, s);
    // Colours are halved to fit the signed range, 65535 to 32767 and 1 to 0, while 0xFFFF in T
    // reads as -1.
    EXPECT_EQ(s, (RGBA16S{{0, 0, 32767, -1}})); // T copied bit for bit

    RGBA8 w8{{10, 20, 255, 255}};
    pixelConvert(w8, s);
    // Colours are multiplied by 128 (10 to 1280, 255 to 32640), but T by 256, and 0xFF00 is
    // negative as a short.
    EXPECT_EQ(s, (RGBA16S{{1280, 2560, 32640, short(0xFF00)}}));

    uint32_t word = 0xFF1E140Au; // T 255, R 30, G 20, B 10
    RGBA16 out;
    pixelConvert(word, out);
    // The lowest byte of the word is the first channel: 0x0A = 10 becomes 10 x 256 = 2560. T of
    // 255 becomes 0xFF00 here, unlike in the whole-image conversion below.
    EXPECT_EQ(out, (RGBA16{{2560, 5120, 7680, 0xFF00}}));
}

TEST(PixelTypes, WholeImageDepthConversion)
{
    auto src = makeImage(3, 2, PT_BGRA8);
    test::px8(*src, 0, 0) = RGBA8{{10, 20, 30, 255}};
    test::px8(*src, 1, 0) = RGBA8{{0, 128, 255, 0}};
    test::px8(*src, 2, 0) = RGBA8{{1, 2, 3, 254}};
    test::px8(*src, 0, 1) = RGBA8{{4, 5, 6, 128}};
    test::px8(*src, 1, 1) = RGBA8{{7, 8, 9, 1}};
    test::px8(*src, 2, 1) = RGBA8{{255, 255, 255, 255}};
    auto dst = makeImage(3, 2, PT_BGRA16);
    ASSERT_TRUE(convertImageRGBA8to16(*src, *dst));
    // T of 255 maps to 0xFFFF as a special case; the other T values are shifted by 8, so 254 gives
    // 0xFE00. Colours have no such case, and 255 ends at 65280.
    EXPECT_EQ(test::px16(*dst, 0, 0), (RGBA16{{2560, 5120, 7680, 0xFFFF}})); // stays fully transparent
    EXPECT_EQ(test::px16(*dst, 1, 0), (RGBA16{{0, 32768, 65280, 0}}));
    EXPECT_EQ(test::px16(*dst, 2, 0), (RGBA16{{256, 512, 768, 0xFE00}}));
    EXPECT_EQ(test::px16(*dst, 0, 1), (RGBA16{{1024, 1280, 1536, 0x8000}}));
    EXPECT_EQ(test::px16(*dst, 2, 1), (RGBA16{{65280, 65280, 65280, 0xFFFF}}));

    // 16 to 8 keeps the high byte, so the round trip is exact.
    auto back = makeImage(3, 2, PT_BGRA8);
    // Low bytes are filled to show that they are cut off, not rounded: 0x07FF comes back as 7 and
    // 0x09AB as 9.
    test::px16(*dst, 1, 1) = RGBA16{{0x07FF, 0x0800, 0x09AB, 0x01FF}};
    ASSERT_TRUE(convertImageRGBA16to8(*dst, *back));
    EXPECT_EQ(test::px8(*back, 0, 0), (RGBA8{{10, 20, 30, 255}}));
    EXPECT_EQ(test::px8(*back, 1, 1), (RGBA8{{7, 8, 9, 1}}));
    EXPECT_EQ(test::px8(*back, 2, 1), (RGBA8{{255, 255, 255, 255}}));

    // Wrong codes or sizes are refused.
    auto small = makeImage(2, 2, PT_BGRA16);
    EXPECT_FALSE(convertImageRGBA8to16(*src, *small));
    EXPECT_FALSE(convertImageRGBA8to16(*src, *back));
    EXPECT_FALSE(convertImageRGBA16to8(*src, *back));
}

TEST(ImageMem, BlockSchemeAndLineInterface)
{
    timageMem a(1001, 1023, 4);
    EXPECT_EQ(a.blockLimit, timageMem::maxBlockSize);
    EXPECT_TRUE(a.valid());
    EXPECT_TRUE(a.chunked);
    EXPECT_EQ(a.rowStride, 4008u);
    EXPECT_EQ(a.rowsPerBlock, 1021u);
    EXPECT_EQ(a.blockCount, 2u);
    EXPECT_EQ(a.getLine(1022), a.blocks[1] + 4008);
    a.unlockLine(1022);

    timageMem b(1000, 1000, 4);
    EXPECT_FALSE(b.chunked);
    EXPECT_EQ(b.rowStride, 4000u);
    EXPECT_EQ(b.getLine(999), b.data + 999 * 4000);

    timageMem c(50, 50, 3, 100); // custom limit: 150-byte rows -> 152, one row a block
    EXPECT_TRUE(c.chunked);
    EXPECT_EQ(c.rowStride, 152u);
    EXPECT_EQ(c.blockCount, 50u);

    timageMem e;
    EXPECT_FALSE(e.valid());
    EXPECT_EQ(e.width, 0u);
    EXPECT_EQ(e.blockLimit, timageMem::maxBlockSize);
}

TEST(ImageMem, ReallocAndSwap)
{
    timageMem a(10, 10, 4);
    unsigned char* data = a.data;
    a.realloc(10, 10);
    EXPECT_EQ(a.data, data); // same size: untouched
    // realloc takes only the sizes; the 4 bytes per pixel given at construction stay in force.
    a.realloc(2000, 1000);
    EXPECT_TRUE(a.chunked);
    EXPECT_EQ(a.bytesPerPixel, 4u);
    for (unsigned y = 0; y < a.height; ++y)
        std::memset(a.getLine(y), 1, a.width * a.bytesPerPixel);

    timageMem b(3, 3, 2);
    unsigned char** aRows = a.rows;
    b = a;
    EXPECT_EQ(b.rows, aRows);
    EXPECT_EQ(b.width, 2000u);
    EXPECT_EQ(a.width, 3u);
    EXPECT_EQ(a.bytesPerPixel, 2u);
    a.free();
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(a.rows, nullptr);
}

TEST(ImageMem, RefusesZeroAndOversizedRequests)
{
    timageMem m;
    EXPECT_THROW(m.init(0, 10, 4), std::bad_alloc);
    EXPECT_THROW(m.init(10, 0, 4), std::bad_alloc);
    EXPECT_THROW(m.init(10, 10, 0), std::bad_alloc);
    EXPECT_THROW(m.init(0x40000000u, 1, 8), std::bad_alloc); // stride beyond 32 bits
    // The stride of 262,144 fits, but 65,536 such rows make 2^34 bytes; a 32-bit product would
    // wrap to 0 and pass as tiny.
    EXPECT_THROW(m.init(0x10000u, 0x10000u, 4), std::bad_alloc); // 16 GiB beyond 32 bits
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(m.rows, nullptr);
}

TEST(Allocation, FailedAllocationThrowsAndLeavesNothingBehind)
{
    if (test::sanitizersActive())
        GTEST_SKIP() << "the sanitizers' shadow memory defeats an address-space cap";
    constexpr size_t MiB = size_t(1) << 20;
    // Under a cap of 512 MiB above the current size: a 1 GiB chunked image must
    // fail with bad_alloc, release every block obtained, and then a 300 MiB image
    // (which would not fit next to leaked blocks) must still succeed.
    int rc = test::runWithAddressLimit(512 * MiB, [] {
        // Close to 4 GiB, far above the cap, so a normal return means that talloc did not report
        // the failure. Each return code names one step.
        try {
            (void)talloc(0xFFFFFFF0u);
            return 1;
        } catch (const std::bad_alloc&) {
        }
        tbaseImageData big;
        // A row takes 65,536 bytes, so 62 fit a block and 265 blocks are needed. The cap is hit
        // partway, with many blocks already held.
        big.width = 16384;
        big.height = 16384;
        big.pixelType = PT_BGRA8;
        big.blockLimit = 4096000;
        try {
            big.init();
            return 2;
        } catch (const std::bad_alloc&) {
        }
        if (big.hasStorage() || big.rows)
            return 3;
        timageMem mem;
        try {
            mem.init(16384, 16384, 4);
            return 4;
        } catch (const std::bad_alloc&) {
        }
        if (mem.valid())
            return 5;
        // 300,000,000 bytes fit under the cap once but not twice, so each round also depends on
        // the destructor having released the previous image.
        for (int i = 0; i < 3; ++i) {
            tbaseImageData ok;
            ok.width = 10000;
            ok.height = 7500;
            ok.pixelType = PT_BGRA8;
            ok.blockLimit = 4096000;
            ok.init(); // throws (exit 100) if the failed attempt leaked
            // A block holds 102 of these 40,000-byte rows, so a step of 97 writes into each block.
            for (int y = 0; y < ok.height; y += 97)
                ok.rows[y][0] = 1;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

} // namespace
