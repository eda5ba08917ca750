// Blending of an overlap's strip (zone, transparency outside it, seam mask,
// failures of the pair blender) and the manual blend and fine-tuning modes.

#include "core/blending/binary_image.h"
#include "core/blending/detail/ds_io.h"
#include "core/blending/disk_blend_pyramid.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/thread_pool.h"
#include "core/registration/single_row/overlap.h"
#include "core/registration/single_row/overlap_mask_adapter.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/failing_writes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace orx;

namespace {

using Mgr = OxRenderer::DiskStreamImgManager;

// Opaque image of one tone with a faint texture; 16-bit channels are v * 257.
std::unique_ptr<PanoImage> toned(int w, int h, const uint8_t bgr[3], bool sixteen = false)
{
    auto p = std::make_unique<PanoImage>(w, h, sixteen ? PT_BGRA16 : PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int t = int(6 * std::sin(x * 0.23) * std::cos(y * 0.19));
            for (int k = 0; k < 3; ++k) {
                const int v = std::clamp(bgr[k] + t, 0, 255);
                if (sixteen)
                    reinterpret_cast<uint16_t*>(p->rows[y])[4 * x + k] = uint16_t(v * 257);
                else
                    p->rows[y][4 * x + k] = uint8_t(v);
            }
            // The fourth channel holds transparency, not opacity: 0 is fully opaque, and 255 or
            // 0xFFFF is fully transparent.
            if (sixteen)
                reinterpret_cast<uint16_t*>(p->rows[y])[4 * x + 3] = 0;
            else
                p->rows[y][4 * x + 3] = 0;
        }
    return p;
}

// The first channels, 60 and 140, lie 80 apart, far more than the texture adds, so channel 0 tells
// which image a pixel came from.
const uint8_t kLeft[3] = {60, 90, 120};
const uint8_t kRight[3] = {140, 110, 80};

// Left and right image 200 x 80, overlapping by 100 columns, the right one d
// rows lower.
struct Pair {
    std::unique_ptr<PanoImage> left, right;
    std::unique_ptr<Overlap> overlap;
    explicit Pair(int d = 0, bool adaptive = false, bool sixteen = false)
        : left(toned(200, 80, kLeft, sixteen)), right(toned(200, 80, kRight, sixteen))
    {
        // The placement has to be set before the Overlap is built, because its constructor derives
        // the strip from it. offsetX is the number of shared columns, not a position; two 80-row
        // images shifted by d share 80 - |d| rows, 74 for d = 6.
        right->srState.offsetX = 100;
        right->srState.offsetY = d;
        overlap = std::make_unique<Overlap>(left.get(), right.get(), adaptive, 0, 2);
    }
    std::vector<unsigned char> bytes() const
    {
        // Rows are appended without padding, so equal vectors mean equal colours and equal
        // transparency in both images.
        std::vector<unsigned char> b;
        for (auto* p : {left.get(), right.get()})
            for (int y = 0; y < p->height; ++y)
                b.insert(b.end(), p->rows[y], p->rows[y] + size_t(p->bytesPerPixel) * size_t(p->width));
        return b;
    }
};

uint8_t T(const PanoImage& p, int x, int y) { return p.rows[y][4 * x + 3]; }

// Gives each test a disk store in its own temporary folder. Tests change the store's globals, its
// I/O hooks and the core count, so TearDown resets these even when an ASSERT ends a test early.
class OverlapBlend : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mgr::swapCompressed = true;
        Mgr::global_init(dir.path().string());
        ASSERT_TRUE(Mgr::tempFolderUsable());
    }
    void TearDown() override
    {
        OxRenderer::detail::swapIo() = OxRenderer::detail::defaultSwapIo();
        Mgr::installedMemory = nullptr;
        FuncThread::overrideNumberOfCores(0);
        Mgr::global_init(dir.path().string());
        Mgr::global_exit();
    }
    test::TempDir dir;
};

TEST_F(OverlapBlend, WholeStripZoneBlendsBothImagesAndHidesNothing)
{
    Pair p(6);
    Overlap& o = *p.overlap;
    ASSERT_EQ(o.width, 100);
    ASSERT_EQ(o.height, 74);
    ASSERT_TRUE(o.Blend());
    EXPECT_TRUE(p.right->srState.blended);
    ASSERT_NE(o.getBinaryMask(), nullptr);
    EXPECT_EQ(o.getBinaryMask()->getWidth(), 100);
    EXPECT_EQ(o.getBinaryMask()->getHeight(), 74);
    // Strip pixel (x, y) is (100 + x, 6 + y) in the left image and (x, y) in the right one. The
    // blend is written to both, so their colours must match.
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            EXPECT_NE(T(*p.left, 100 + x, 6 + y), 255);
            ASSERT_EQ(T(*p.right, x, y), 0);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p.left->rows[6 + y][4 * (100 + x) + k], p.right->rows[y][4 * x + k]);
        }
    // Rows of the right image below the strip are not part of it.
    EXPECT_EQ(p.right->rows[77][4 * 10], toned(200, 80, kRight)->rows[77][4 * 10]);
}

TEST_F(OverlapBlend, ColumnsBeyondTheZoneBecomeTransparent)
{
    for (int d : {-5, 0, 7}) {
        SCOPED_TRACE(d);
        Pair p(d);
        Overlap& o = *p.overlap;
        o.blendStart = 30;
        o.blendEnd = 70;
        ASSERT_TRUE(o.Blend());
        ASSERT_NE(o.mask, nullptr);
        // The mask covers just the zone, 70 - 30 = 40 columns, not the whole strip of 100.
        EXPECT_EQ(o.mask->getWidth(), 40);
        // First strip row in each image: d = -5 gives lTop 0 and rTop 5, while d = 7 gives lTop 7
        // and rTop 0.
        const int lTop = std::max(d, 0), rTop = std::max(-d, 0);
        for (int y = 0; y < o.height; ++y) {
            // Before the zone only the left image may show, so the right one is hidden in strip
            // columns 0 to 29. After it the roles swap, and the left image is hidden from column
            // 100 + 70 = 170 on.
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(T(*p.right, x, rTop + y), 255) << x;
            for (int x = 30; x < 100; ++x)
                ASSERT_EQ(T(*p.right, x, rTop + y), 0) << x;
            for (int x = 170; x < 200; ++x)
                ASSERT_EQ(T(*p.left, x, lTop + y), 255) << x;
            for (int x = 0; x < 130; ++x)
                ASSERT_EQ(T(*p.left, x, lTop + y), 0) << x;
        }
        // Colours stay where they were made transparent.
        EXPECT_NEAR(p.right->rows[rTop + 10][4 * 5], kRight[0], 7);
        // Inside the zone: the left tone at its start, the right one at its end.
        EXPECT_NEAR(p.right->rows[rTop + 37][4 * 31], kLeft[0], 8);
        EXPECT_NEAR(p.right->rows[rTop + 37][4 * 68], kRight[0], 8);
    }
}

TEST_F(OverlapBlend, SixteenBitColumnsBeyondTheZoneBecomeFullyTransparent)
{
    Pair p(0, false, true);
    p.overlap->setBlendRange(30, 70);
    ASSERT_TRUE(p.overlap->Blend());
    // Compares the full 16-bit value, so transparency filled only in its high byte, 0xFF00, would
    // not pass for 0xFFFF.
    const auto t16 = [](const PanoImage& im, int x, int y) { return reinterpret_cast<const uint16_t*>(im.rows[y])[4 * x + 3]; };
    EXPECT_EQ(t16(*p.right, 10, 40), 0xFFFF);
    EXPECT_EQ(t16(*p.right, 50, 40), 0);
    EXPECT_EQ(t16(*p.left, 180, 40), 0xFFFF);
    EXPECT_EQ(t16(*p.left, 120, 40), 0);
    EXPECT_LT(t16(*p.left, 135, 40), 0xFF00);
}

TEST_F(OverlapBlend, FailedWarpLeavesThePairUnblended)
{
    Pair p;
    auto small = toned(50, 80, kLeft);
    p.overlap->left = small.get(); // the strip no longer fits the left image
    // The overlap still expects 100 strip columns, but its left image now has 50. Neither the flag
    // nor a mask may be left behind, since either would make the pair look blended.
    EXPECT_FALSE(p.overlap->WarpNBlend(true));
    EXPECT_FALSE(p.overlap->Blend());
    EXPECT_FALSE(p.right->srState.blended);
    EXPECT_EQ(p.overlap->getBinaryMask(), nullptr);
}

TEST_F(OverlapBlend, BlendEndBeyondTheStripIsClampedAndStaysClamped)
{
    Pair p;
    // Written straight to the field because setBlendRange would already cut the value to the
    // strip; here multiband_overlap_blend itself has to cut 500 to 100 and store it.
    p.overlap->blendEnd = 500;
    ASSERT_TRUE(p.overlap->multiband_overlap_blend());
    EXPECT_EQ(p.overlap->blendEnd, 100);
    EXPECT_EQ(p.overlap->mask->getWidth(), 100);
}

TEST_F(OverlapBlend, NarrowZoneIgnoresAdaptiveBlending)
{
    std::vector<unsigned char> result[2];
    for (bool adaptive : {false, true}) {
        // The global seed restarts at the same value for both runs, leaving the adaptive flag as
        // the only difference between them.
        OxRenderer::g_seed = 12345678u;
        Pair p(0, adaptive);
        p.overlap->setBlendRange(40, 64); // 24 columns
        ASSERT_TRUE(p.overlap->Blend());
        result[adaptive] = p.bytes();
    }
    EXPECT_TRUE(result[0] == result[1]);
}

TEST_F(OverlapBlend, BlendOfABlendedPairChangesNothing)
{
    Pair p;
    p.right->srState.blended = true;
    const auto before = p.bytes();
    EXPECT_TRUE(p.overlap->Blend());
    EXPECT_TRUE(p.overlap->WarpNBlend(true));
    EXPECT_TRUE(p.bytes() == before);
    EXPECT_EQ(p.overlap->getBinaryMask(), nullptr);
}

TEST_F(OverlapBlend, DiskFullBlendFailsAndKeepsStripMaskAndFlag)
{
    Mgr::swapCompressed = false;
    Mgr::global_init(dir.path().string());
    // Large enough for the levels to be swapped out under the smallest
    // budget the store grants (32 blocks).
    Mgr::installedMemory = [] { return 1ull << 20; };
    auto left = toned(4000, 1500, kLeft), right = toned(4000, 1500, kRight);
    right->srState.offsetX = 3800;
    Overlap o(left.get(), right.get(), false, 0, 2);
    // A blend of this strip would not produce a 3 x 3 mask, so finding the same pointer afterwards
    // shows that the failed blend kept the old one.
    auto* oldMask = new BinaryImage(3, 3);
    o.mask = oldMask;
    std::vector<unsigned char> before;
    for (auto* im : {left.get(), right.get()})
        for (int y = 0; y < im->height; y += 97)
            before.insert(before.end(), im->rows[y], im->rows[y] + 4 * im->width);
    orx::test::allowWrites(1);
    OxRenderer::detail::swapIo().write = orx::test::failingWrite;
    EXPECT_FALSE(o.Blend());
    OxRenderer::detail::swapIo() = OxRenderer::detail::defaultSwapIo();
    EXPECT_FALSE(right->srState.blended);
    EXPECT_EQ(o.mask, oldMask);
    std::vector<unsigned char> after;
    for (auto* im : {left.get(), right.get()})
        for (int y = 0; y < im->height; y += 97)
            after.insert(after.end(), im->rows[y], im->rows[y] + 4 * im->width);
    EXPECT_TRUE(before == after);
}

TEST_F(OverlapBlend, ManualBlendReblendsFromTheSavedStrips)
{
    // Blending zone A then zone B from the copies equals blending zone B at once.
    std::vector<unsigned char> direct, twice;
    {
        OxRenderer::g_seed = 12345678u;
        Pair p;
        // Entering keeps copies of both strips in blendLeft and blendRight. Each manual blend
        // starts from them, not from the pixels the last one wrote.
        ASSERT_TRUE(p.overlap->enter_manual_blend());
        ASSERT_NE(p.overlap->blendLeft, nullptr);
        p.overlap->setBlendRange(20, 80);
        ASSERT_TRUE(p.overlap->manual_overlap_blend());
        direct = p.bytes();
    }
    {
        OxRenderer::g_seed = 12345678u;
        Pair p;
        ASSERT_TRUE(p.overlap->enter_manual_blend());
        p.overlap->setBlendRange(40, 60);
        ASSERT_TRUE(p.overlap->manual_overlap_blend());
        // Seeded again so the second blend starts like the direct one; the first may have moved
        // the seed and so changed the bytes.
        OxRenderer::g_seed = 12345678u;
        p.overlap->setBlendRange(20, 80);
        ASSERT_TRUE(p.overlap->manual_overlap_blend());
        // The flag stays clear after a manual blend. Leaving the mode drops the copies, and
        // without them a manual blend returns false.
        EXPECT_FALSE(p.right->srState.blended);
        twice = p.bytes();
        EXPECT_TRUE(p.overlap->exit_manual_blend());
        EXPECT_EQ(p.overlap->blendLeft, nullptr);
        EXPECT_EQ(p.overlap->blendRight, nullptr);
        EXPECT_FALSE(p.overlap->manual_overlap_blend()); // no copies left
    }
    EXPECT_TRUE(direct == twice);
}

TEST_F(OverlapBlend, FineTuningWithoutEditsRestoresBothImages)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16 bit" : "8 bit");
        Pair p(4, false, sixteen);
        Overlap& o = *p.overlap;
        // Transparent and half-transparent pixels in the left strip.
        const size_t bpp = size_t(p.left->bytesPerPixel);
        // Left columns 150 to 159 are strip columns 50 to 59. The low byte of 0x8034 is not 0, so
        // a restore that lost the low half of 16-bit transparency would show.
        for (int x = 150; x < 160; ++x) {
            if (sixteen) {
                reinterpret_cast<uint16_t*>(p.left->rows[20])[4 * x + 3] = 0xFFFF;
                reinterpret_cast<uint16_t*>(p.left->rows[21])[4 * x + 3] = 0x8034;
            } else {
                p.left->rows[20][bpp * x + 3] = 255;
                p.left->rows[21][bpp * x + 3] = 0x80;
            }
        }
        // Seven little-endian 32-bit integers: the count 1, the rectangle 0, 0, 100, 76 and the
        // offset 2, 0. The strip has 80 - 4 = 76 rows, so the tile fills it.
        const char tileBlock[4 + 24] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 76, 0, 0, 0,
                                        2, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(o.SetRawTiles(tileBlock, sizeof tileBlock));
        const auto before = p.bytes();
        ASSERT_TRUE(o.enter_manual_finetune());
        EXPECT_NE(o.savedRight, nullptr);
        EXPECT_EQ(o.first_active_tile(), 0);
        EXPECT_EQ(o.savedTiles.size(), 1u);
        EXPECT_FALSE(p.bytes() == before); // previews and marks painted
        // Marked: 8-bit transparency XOR 0xF0.
        if (!sixteen) {
            // 255 XOR 0xF0 is 0x0F; the same XOR applied again gives 255 back, so the mark itself
            // loses nothing.
            EXPECT_EQ(p.left->rows[20][bpp * 150 + 3], 0x0F);
        }
        // The blend of the exit is not under test here.
        p.right->srState.blended = true;
        // With the flag set, the blend on the way out leaves the pixels alone; a real one would
        // hide whether the restore was exact.
        ASSERT_TRUE(o.exit_manual_finetune());
        EXPECT_EQ(o.savedRight, nullptr);
        EXPECT_TRUE(o.savedTiles.empty());
        EXPECT_TRUE(p.bytes() == before);
    }
}

TEST_F(OverlapBlend, TilePreviewMixesOpaquePairsAndShowsTheRightImageWhereLeftIsEmpty)
{
    Pair p;
    Overlap& o = *p.overlap;
    const char tileBlock[4 + 24] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 80, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(o.SetRawTiles(tileBlock, sizeof tileBlock));
    p.left->rows[10][4 * 150 + 3] = 255; // a hole in the left strip
    const uint8_t rightAtHole = p.right->rows[10][4 * 50];
    // Read before entering, because the preview overwrites the right strip. The values are 60 and
    // 142, so the mixed pixel must be 101.
    const uint8_t l = p.left->rows[11][4 * 150], r = p.right->rows[11][4 * 50];
    ASSERT_TRUE(o.enter_manual_finetune());
    EXPECT_EQ(p.right->rows[11][4 * 50], (l + r) / 2);
    EXPECT_EQ(p.right->rows[10][4 * 50], rightAtHole);
    EXPECT_EQ(T(*p.right, 50, 10), 0);
    EXPECT_EQ(T(*p.right, 50, 11), 0);
    o.tile_preview(5); // outside the list: nothing
    p.right->srState.blended = true;
    EXPECT_TRUE(o.exit_manual_finetune());
}

TEST_F(OverlapBlend, ActiveTilesAndTileOrder)
{
    Pair p;
    Overlap& o = *p.overlap;
    // The operations run in turn on one overlap, so each expected list builds on the one before.
    // An insert keeps the list sorted and ignores duplicates and negative numbers; a set replaces
    // the list, but a negative one leaves it as it is.
    struct Op {
        char kind; // i insert, s set
        int index;
        std::vector<int> expect;
    } ops[] = {{'i', 3, {3}},    {'i', 1, {1, 3}}, {'i', 3, {1, 3}}, {'i', -2, {1, 3}},
               {'i', 2, {1, 2, 3}}, {'s', -1, {1, 2, 3}}, {'s', 5, {5}}, {'s', 0, {0}}};
    EXPECT_EQ(o.first_active_tile(), -1);
    for (const Op& op : ops) {
        if (op.kind == 'i')
            o.insert_active_tile(op.index);
        else
            o.set_active_tile(op.index);
        EXPECT_EQ(o.activeTiles, op.expect) << op.kind << op.index;
        EXPECT_EQ(o.first_active_tile(), op.expect.front());
        for (int k : op.expect)
            EXPECT_TRUE(o.is_tile_active(k));
    }
    EXPECT_FALSE(o.is_tile_active(7));

    // Tiles in list order: (50, 0), (0, 40), (0, 0), (50, 40), (20, 0).
    o.tiles = {{{50, 0, 100, 40}, {0, 0}}, {{0, 40, 50, 80}, {0, 0}}, {{0, 0, 20, 40}, {0, 0}},
               {{50, 40, 100, 80}, {0, 0}}, {{20, 0, 50, 40}, {0, 0}}};
    // Tiles are numbered by top edge, then by left edge: (0, 0), (20, 0), (50, 0), (0, 40), (50,
    // 40). List entry 4, at (20, 0), thus gets 1. An index outside the list gives 0, like the
    // first tile.
    struct Order {
        int index, expect;
    } order[] = {{2, 0}, {4, 1}, {0, 2}, {1, 3}, {3, 4}, {5, 0}, {-1, 0}};
    for (const Order& c : order)
        EXPECT_EQ(o.getOrderedTileNum(c.index), c.expect) << c.index;
}

TEST_F(OverlapBlend, MaskAdapterDescribesTheSeam)
{
    Pair p(5);
    Overlap& o = *p.overlap;
    // Built before the blend to show that the adapter asks the overlap at each call: it gives null
    // now and o.mask later.
    OverlapMaskAdapter a(&o);
    EXPECT_EQ(a.getBinaryMask(), nullptr);
    o.setBlendRange(10, 90);
    ASSERT_TRUE(o.Blend());
    EXPECT_EQ(a.getBinaryMask(), o.mask);
    // Mask column 0 is strip column 10, the start of the zone. The strip begins at column 200 -
    // 100 and row 5 of the left image.
    EXPECT_EQ(a.maskOffset(), 10);
    EXPECT_EQ(a.originInLeft().x, 100.0);
    EXPECT_EQ(a.originInLeft().y, 5.0);
    EXPECT_EQ(a.left(), p.left.get());
    EXPECT_EQ(a.width(), 100);
    EXPECT_EQ(a.height(), 75);
}

TEST_F(OverlapBlend, SameResultOnOneAndAllCores)
{
    std::vector<unsigned char> result[2];
    for (int run = 0; run < 2; ++run) {
        // One core and then eight, with the same seed: how the work is split may not change a
        // byte, adaptive blending included.
        FuncThread::overrideNumberOfCores(run == 0 ? 1 : 8);
        OxRenderer::g_seed = 12345678u;
        Pair p(3, true);
        ASSERT_TRUE(p.overlap->Blend());
        result[run] = p.bytes();
    }
    EXPECT_TRUE(result[0] == result[1]);
}

} // namespace
