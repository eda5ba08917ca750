/*
 * Checks the strip geometry, tile search, warp and histograms of Overlap on image pairs whose true
 * displacement is known. Both images of a pair are cut from one texture function, the right one
 * shifted by delta, so the search should report delta and a warp should make the strips agree. The
 * strip is fixed when an Overlap is built, so the offsets in srState must be set first, and Reinit
 * called after a change. The search or SetRawTiles fills tiles; Warp then moves pixels of both
 * images in place, unless the pair is flagged as blended.
 */
#include "core/image/image_buffer.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/single_row/overlap.h"
#include "fake_host.h"
#include "tests/scenes/sr_scene.h"

#include <gtest/gtest.h>

#include <thread>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

// (x0, y0) is the texture position of the top left pixel, so images cut from overlapping windows
// show the same content: column 140 of a window at 0 equals column 0 of a window at 140.
std::unique_ptr<PanoImage> flat(int x0, int y0, int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(img->rows[y])[x] = SRScene::texture(x0 + x, y0 + y);
    return img;
}

uint32_t px(const PanoImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.rows[y])[x]; }

// A left image and a right one whose content in the overlap is the left's
// displaced by delta: right(x - delta) shows left(x) (overlap coordinates).
struct Pair {
    std::unique_ptr<PanoImage> left, right;
    Pair(int lw, int rw, int h, int overlap, tpoint delta, int d = 0)
    {
        left = flat(0, 0, lw, h);
        // Without delta the right image continues the texture exactly where the strip begins, at
        // column lw - overlap and row d. For lw 360, overlap 160 and delta.x 4 it starts at 204
        // instead of 200, so left strip column 4 matches right column 0.
        right = flat(lw - overlap + delta.x, d + delta.y, rw, h);
        right->srState.offsetX = overlap;
        right->srState.offsetY = d;
    }
};

// Mean absolute colour difference of the two strips over pairs present in both.
double stripDifference(const Overlap& o)
{
    // The three channel differences are added up but divided by the number of pixel pairs, so the
    // result is a sum over channels: 6.0 means about 2 per channel.
    double sum = 0;
    long n = 0;
    const int d = o.right->srState.offsetY;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            // The strip is the right end of the left image and the left end of the right one. A
            // positive d skips rows of the left image, a negative one rows of the right.
            const uint32_t a = px(*o.left, o.left->width - o.width + x, y + std::max(d, 0));
            const uint32_t b = px(*o.right, x, y + std::max(-d, 0));
            if ((a >> 24) == 255 || (b >> 24) == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int((a >> (8 * c)) & 255) - int((b >> (8 * c)) & 255));
            ++n;
        }
    // Without a single pair the result is huge, because 0 would pass for a perfect match.
    return n ? sum / n : 1e9;
}

std::vector<char> block(const std::vector<int32_t>& v)
{
    // Writes each value as four bytes, lowest first, the layout SetRawTiles reads. The cast to
    // unsigned comes before the shift so that negative values keep their two's complement bytes:
    // -2 becomes FE FF FF FF.
    std::vector<char> out(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = char(uint32_t(v[i]) >> (8 * b));
    return out;
}

struct OverlapTest : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        // Overlap::vals is static and outlives the test, so it is copied here and put back in
        // TearDown. The size of savedVals decides how much of it is kept.
        std::memcpy(savedVals, Overlap::vals, sizeof savedVals);
    }
    void TearDown() override
    {
        std::memcpy(Overlap::vals, savedVals, sizeof savedVals);
        FuncThread::overrideNumberOfCores(0);
    }
    FakeHost host;
    int savedVals[6];
};

} // namespace

TEST_F(OverlapTest, GeometryFromThePlacement)
{
    // The width is the requested overlap limited to 0 and the narrower image, so 500 becomes 150
    // and -5 becomes 0. The height is the rows both images share: with d = 30, the left ends at
    // 100 and the right at 150, giving 100 - 30 = 70. The int limits make sure that adding a
    // height to d does not overflow.
    struct Case {
        const char* name;
        int lw, lh, rw, rh, overlap, d;
        int width, height;
    };
    const Case cases[] = {
        {"level", 200, 100, 200, 100, 60, 0, 60, 100},
        {"right lower and taller", 200, 100, 150, 120, 60, 30, 60, 70},
        {"right higher and shorter", 200, 100, 150, 80, 60, -20, 60, 60},
        {"overlap wider than the right image", 200, 100, 150, 100, 500, 0, 150, 100},
        {"negative overlap", 200, 100, 150, 100, -5, 0, 0, 100},
        {"right image below the left", 200, 100, 150, 100, 60, 100, 60, 0},
        {"right image far above", 200, 100, 150, 100, 60, -1000, 60, 0},
        {"offset at the int minimum", 200, 100, 150, 100, 60, INT_MIN, 60, 0},
        {"offset at the int maximum", 200, 100, 150, 100, 60, INT_MAX, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = flat(0, 0, c.lw, c.lh), r = flat(0, 0, c.rw, c.rh);
        r->srState.offsetX = c.overlap;
        r->srState.offsetY = c.d;
        Overlap o(l.get(), r.get(), false, 0, 1);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        // startOverlap and startOffset keep the placement as given, without the limits: 500 stays
        // 500 although the strip is 150 wide.
        EXPECT_EQ(o.startOverlap, c.overlap);
        EXPECT_EQ(o.startOffset, c.d);
        EXPECT_EQ(o.blendStart, 0);
        EXPECT_EQ(o.blendEnd, c.width);
        // An empty strip still counts 1, so the count is never 0 as a divisor.
        EXPECT_EQ(o.leftHist.count, std::max(1, c.width * c.height));
        // Fine-tuning and warping a strip of any of these shapes is safe.
        EXPECT_TRUE(o.FineTune(false));
        EXPECT_TRUE(o.Warp(false));
    }
}

TEST_F(OverlapTest, CoordinateConversions)
{
    auto l = flat(0, 0, 200, 100), r = flat(0, 0, 150, 120);
    r->srState.offsetX = 60;
    r->srState.offsetY = 30;
    Overlap below(l.get(), r.get(), false, 0, 1);
    _trect a{0, 0, 10, 10};
    // Strip (0, 0) lies at left column 200 - 60 = 140 and row 30, while in the right image it is
    // row 0.
    below.overlap2left(&a);
    EXPECT_EQ(a.left, 140);
    EXPECT_EQ(a.top, 30);
    EXPECT_EQ(a.right, 150);
    EXPECT_EQ(a.bottom, 40);
    _trect b{0, 0, 10, 10};
    below.overlap2right(&b);
    EXPECT_EQ(b.top, 0);
    tpoint p{199, 30};
    EXPECT_FALSE(below.leftInToOverlap(&p)); // the last column is outside
    // The point is converted in place even when the answer is false: 199 - 140 = 59 and 30 - 30 =
    // 0.
    EXPECT_EQ(p.x, 59);
    EXPECT_EQ(p.y, 0);
    p = {198, 30};
    EXPECT_TRUE(below.leftInToOverlap(&p));
    p = {140, 29};
    EXPECT_FALSE(below.leftInToOverlap(&p));

    r->srState.offsetY = -20;
    // With the right image 20 rows higher, the strip starts at its row 20, so row 19 is already
    // outside.
    Overlap above(l.get(), r.get(), false, 0, 1);
    _trect c{0, 0, 10, 10};
    above.overlap2right(&c);
    EXPECT_EQ(c.top, 20);
    EXPECT_EQ(c.bottom, 30);
    p = {5, 20};
    EXPECT_TRUE(above.rightInToOverlap(&p));
    EXPECT_EQ(p.y, 0);
    p = {5, 19};
    EXPECT_FALSE(above.rightInToOverlap(&p));
}

TEST_F(OverlapTest, RawTilesAreClampedToTheStrip)
{
    Pair pr(200, 200, 100, 60, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    // An old tile and a set flag are put in place first, so that a refused null block can be seen
    // to change neither.
    o.tiles.push_back({{1, 1, 2, 2}, {0, 0}});
    pr.right->srState.blended = true;
    EXPECT_FALSE(o.SetRawTiles(nullptr));
    EXPECT_EQ(o.tiles.size(), 1u);
    EXPECT_TRUE(pr.right->srState.blended);

    // After the count, each tile takes six integers: left, top, right, bottom, offset x, offset y.
    auto raw = block({5,                                // count
                      0, 0, 30, 50, 3, -2,              // inside
                      40, 80, 90, 130, 1, 1,            // clamped to (40, 80, 60, 100)
                      70, 0, 90, 50, 0, 0,              // right of the strip: dropped
                      20, 20, 10, 30, 0, 0,             // inverted: dropped
                      -10, -10, 10, 10, INT_MAX, INT_MIN}); // clamped rect and offset
    EXPECT_TRUE(o.SetRawTiles(raw.data()));
    // New tiles make an earlier blend outdated, so an accepted block clears the flag and later
    // warps and blends run again.
    EXPECT_FALSE(pr.right->srState.blended);
    // tileCount keeps the 5 declared by the block, though only three tiles survive the clamping.
    // Code that walks the list must go by tiles.size().
    EXPECT_EQ(o.tileCount, 5);
    EXPECT_EQ(o.tileDone, 0);
    ASSERT_EQ(o.tiles.size(), 3u);
    EXPECT_EQ(o.tiles[0].offset.x, 3);
    EXPECT_EQ(o.tiles[0].offset.y, -2);
    EXPECT_EQ(o.tiles[1].rect.right, 60);
    EXPECT_EQ(o.tiles[1].rect.bottom, 100);
    EXPECT_EQ(o.tiles[2].rect.left, 0);
    EXPECT_EQ(o.tiles[2].rect.top, 0);
    EXPECT_EQ(o.tiles[2].offset.x, 65536);
    EXPECT_EQ(o.tiles[2].offset.y, -65536);
    EXPECT_TRUE(o.Warp(false)); // the clamped offsets warp without overflow

    // A block of count 0 leaves no tiles; a block shorter than its count is
    // refused by the sized form and changes nothing.
    auto empty = block({0});
    EXPECT_TRUE(o.SetRawTiles(empty.data()));
    EXPECT_TRUE(o.tiles.empty());
    EXPECT_EQ(o.tileCount, 0);
    // Cut to 52 bytes while the count still says 5, which needs 4 + 5 * 24 = 124. The 9 written to
    // tileCount shows that the refusal came before anything was stored.
    raw.resize(4 + 24 * 2);
    o.tileCount = 9;
    EXPECT_FALSE(o.SetRawTiles(raw.data(), raw.size()));
    EXPECT_EQ(o.tileCount, 9);
    auto two = block({2, 0, 0, 10, 10, 1, 1, 10, 0, 20, 10, 2, 2});
    EXPECT_TRUE(o.SetRawTiles(two.data(), two.size()));
    EXPECT_EQ(o.tiles.size(), 2u);
    // A negative count is taken as 0: the call succeeds and empties the list.
    auto negative = block({-3});
    EXPECT_TRUE(o.SetRawTiles(negative.data(), negative.size()));
    EXPECT_TRUE(o.tiles.empty());
    EXPECT_EQ(o.tileCount, 0);
}

TEST_F(OverlapTest, BlendRangeIsClampedToTheStrip)
{
    Pair pr(200, 200, 100, 60, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    struct Case {
        // The start is limited first and the end is then kept from falling below it. 70 to 20
        // becomes 60 to 60, and 30 to 10 becomes 30 to 30, so the range can be empty but not
        // inverted.
        int start, end, wantStart, wantEnd;
    };
    for (const Case c : {Case{10, 50, 10, 50}, Case{-5, 500, 0, 60}, Case{70, 20, 60, 60}, Case{30, 10, 30, 30}}) {
        o.setBlendRange(c.start, c.end);
        EXPECT_EQ(o.blendStart, c.wantStart);
        EXPECT_EQ(o.blendEnd, c.wantEnd);
    }
}

TEST_F(OverlapTest, FineTuneFindsAKnownDisplacementAndWarpJoinsTheStrips)
{
    struct Case {
        tpoint delta;
        int d;
    };
    for (const Case c : {Case{{4, -3}, 0}, Case{{-6, 2}, 12}, Case{{2, 5}, -9}}) {
        SCOPED_TRACE(testing::Message() << c.delta.x << "," << c.delta.y << " d " << c.d);
        Pair pr(360, 360, 240, 160, c.delta, c.d);
        Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
        const double before = stripDifference(o);
        ASSERT_TRUE(o.FineTune(true));
        EXPECT_EQ(o.tileCount, 64);
        ASSERT_FALSE(o.tiles.empty());
        EXPECT_EQ(o.tileDone, int(o.tiles.size()));
        int hits = 0;
        // Every tile must land within one pixel of the true displacement on both axes; a single
        // stray tile fails the test.
        for (const _tileoffset& t : o.tiles)
            hits += std::abs(t.offset.x - c.delta.x) <= 1 && std::abs(t.offset.y - c.delta.y) <= 1;
        EXPECT_EQ(hits, int(o.tiles.size()));
        // The tiles cover the strip without gaps.
        long area = 0;
        for (const _tileoffset& t : o.tiles)
            area += long(t.rect.right - t.rect.left) * (t.rect.bottom - t.rect.top);
        EXPECT_EQ(area, long(o.width) * o.height);
        ASSERT_TRUE(o.Warp(false));
        const double after = stripDifference(o);
        EXPECT_LT(after, 6.0) << "before " << before;
        // The second limit asks for a fourfold gain, so strips that already matched before the
        // warp could not pass.
        EXPECT_LT(after * 4, before);
        EXPECT_GT(o.overlapHistLeft.count, o.width * o.height / 2);
    }
}

TEST_F(OverlapTest, SmallStripIsOneTileRefinedFromSixteen)
{
    Pair pr(80, 80, 24, 24, {5, -3});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    ASSERT_EQ(o.width, 24);
    ASSERT_EQ(o.height, 24);
    ASSERT_TRUE(o.FineTune(false));
    EXPECT_EQ(o.tileCount, 1);
    ASSERT_EQ(o.tiles.size(), 1u);
    EXPECT_EQ(o.tiles[0].rect.right, 24);
    EXPECT_EQ(o.tiles[0].rect.bottom, 24);
    EXPECT_NEAR(o.tiles[0].offset.x, 5, 1);
    EXPECT_NEAR(o.tiles[0].offset.y, -3, 1);
}

TEST_F(OverlapTest, FlatStripKeepsItsInheritedOffset)
{
    // No detail at all: every tile keeps offset 0.
    auto l = std::make_unique<PanoImage>(200, 100, PT_BGRA8), r = std::make_unique<PanoImage>(200, 100, PT_BGRA8);
    // Transparency 0 makes every pixel present, yet all have the same grey. Each displacement then
    // fits equally well, and the search must not drift to one of them.
    for (PanoImage* img : {l.get(), r.get()})
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                reinterpret_cast<uint32_t*>(img->rows[y])[x] = 0x00808080u;
    r->srState.offsetX = 80;
    Overlap o(l.get(), r.get(), false, 0, 1);
    ASSERT_TRUE(o.FineTune(false));
    ASSERT_FALSE(o.tiles.empty());
    for (const _tileoffset& t : o.tiles) {
        EXPECT_EQ(t.offset.x, 0);
        EXPECT_EQ(t.offset.y, 0);
    }
}

// Two strips whose present pixels never meet: the left image shows only the
// bottom third of the overlap, the right one only the top third, each with
// blocks of dark and light. Both tiles have detail, every comparison of the
// refinement has no pixel pair (score 765, not below 750), so the tile keeps
// the offset it inherited instead of stepping to the first displacement tried.
TEST_F(OverlapTest, TilesWithoutCommonPixelsKeepTheInheritedOffset)
{
    Pair pr(80, 80, 24, 24, {0, 0});
    // Shows rows y0 up to but not including y1 as dark and light bars 8 columns wide and makes the
    // others fully transparent. Left rows 16 to 23 and right rows 0 to 7 meet only when shifted by
    // 9 rows or more.
    auto blocks = [](PanoImage& img, int y0, int y1) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                reinterpret_cast<uint32_t*>(img.rows[y])[x] =
                    y < y0 || y >= y1 ? 0xFF000000u : ((x / 8) % 2 ? 0x00FFFFFFu : 0x00000000u);
    };
    blocks(*pr.left, 16, 24);
    blocks(*pr.right, 0, 8);
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    ASSERT_EQ(o.width, 24);
    ASSERT_TRUE(o.FineTune(false));
    ASSERT_EQ(o.tiles.size(), 1u);
    EXPECT_EQ(o.tiles[0].offset.x, 0);
    EXPECT_EQ(o.tiles[0].offset.y, 0);
}

// The final refinement steps only below 750, close to it on both sides.
TEST_F(OverlapTest, RefinementStepsOnlyBelow750)
{
    struct Row {
        double score;
        bool step;
    } rows[] = {{0.0, true}, {749.5, true}, {749.999, true}, {750.0, false}, {750.001, false}, {755.0, false},
                {765.0, false}, {10000000.0, false}};
    for (const Row& r : rows)
        EXPECT_EQ(Overlap::refinementStepTaken(r.score), r.step) << r.score;
}

TEST_F(OverlapTest, DisplacementField)
{
    Pair pr(100, 100, 20, 40, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    ASSERT_EQ(o.width, 40);
    ASSERT_EQ(o.height, 20);
    // Eight bytes per pixel hold two floats, the x and the y displacement, which the helper at
    // reads as component 0 and 1.
    timageMem field(40, 20, 8);
    const auto at = [&](int x, int y, int c) {
        return reinterpret_cast<float*>(field.getLine(unsigned(y)))[2 * x + c];
    };
    // The field is cleared before each build, so a case that expects zeros is not judged on values
    // left by the one before.
    const auto build = [&](bool forLeft) {
        for (int y = 0; y < 20; ++y)
            std::memset(field.getLine(unsigned(y)), 0, 40 * 8);
        o.tile_warp(&field, forLeft, false);
    };
    // The offset is shared out by column: the left image takes offset * x / width, the right one
    // the rest with a minus sign. For offset 8 at column 10 of 40 that is 2 and -6, always 8
    // apart. Where tiles differ, the offset is interpolated first: halfway between 8 and 0, at
    // column 20, it is 4, giving 2 and -2.
    struct Probe {
        int x;
        float leftX, rightX;
    };
    struct Case {
        const char* name;
        std::vector<_tileoffset> tiles;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"no tiles", {}, {{0, 0, 0}, {39, 0, 0}}},
        {"zero-width tile", {{{10, 0, 10, 20}, {5, 5}}}, {{10, 0, 0}, {20, 0, 0}}},
        // Equal offsets: the tents sum to one and the edges extend, so the
        // field is the plain split x / width of the offset.
        {"equal offsets",
         {{{0, 0, 20, 20}, {8, 0}}, {{20, 0, 40, 20}, {8, 0}}},
         {{0, 0.0f, -8.0f}, {10, 2.0f, -6.0f}, {25, 5.0f, -3.0f}, {39, 7.8f, -0.2f}}},
        // Different offsets interpolate between the tile centres.
        {"interpolated",
         {{{0, 0, 20, 20}, {8, 0}}, {{20, 0, 40, 20}, {0, 0}}},
         {{10, 2.0f, -6.0f}, {20, 2.0f, -2.0f}, {30, 0.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o.tiles = c.tiles;
        for (const Probe& p : c.probes) {
            build(true);
            for (int y : {0, 9, 19}) {
                EXPECT_NEAR(at(p.x, y, 0), p.leftX, 1e-4) << p.x << "," << y;
                EXPECT_NEAR(at(p.x, y, 1), 0.0f, 1e-6);
            }
            build(false);
            EXPECT_NEAR(at(p.x, 9, 0), p.rightX, 1e-4) << p.x;
        }
    }
}

TEST_F(OverlapTest, WarpWithoutTilesResamplesInPlace)
{
    Pair pr(200, 200, 80, 70, {3, 1}, 6);
    const PanoImage left0(pr.left.get()), right0(pr.right.get());
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    ASSERT_TRUE(o.Warp(false));
    // Without tiles the displacement is zero everywhere, and resampling must then give back the
    // exact bytes, not merely similar colours.
    for (int y = 0; y < 80; ++y) {
        ASSERT_EQ(std::memcmp(pr.left->rows[y], left0.rows[y], 200 * 4), 0) << y;
        ASSERT_EQ(std::memcmp(pr.right->rows[y], right0.rows[y], 200 * 4), 0) << y;
    }
    // The warp fills the histograms even without tiles; all 70 * (80 - 6) strip pixels are present
    // in both images.
    EXPECT_EQ(o.overlapHistLeft.count, 70 * 74);
}

TEST_F(OverlapTest, BlendedPairIsNotWarped)
{
    Pair pr(200, 200, 80, 70, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    // The offset is large enough to change the left pixels if the flag were ignored, which the
    // last check confirms once the flag is clear.
    o.tiles.push_back({{0, 0, 70, 80}, {6, 6}});
    const PanoImage left0(pr.left.get());
    pr.right->srState.blended = true;
    ASSERT_TRUE(o.Warp(false));
    for (int y = 0; y < 80; ++y)
        ASSERT_EQ(std::memcmp(pr.left->rows[y], left0.rows[y], 200 * 4), 0) << y;
    // A warp does change it once the flag is clear.
    pr.right->srState.blended = false;
    ASSERT_TRUE(o.Warp(false));
    EXPECT_NE(std::memcmp(pr.left->rows[40], left0.rows[40], 200 * 4), 0);
}

TEST_F(OverlapTest, HistogramsWithoutCommonPixels)
{
    Pair pr(100, 100, 30, 40, {0, 0});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            reinterpret_cast<uint32_t*>(pr.right->rows[y])[x] |= 0xFF000000u;
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    ASSERT_TRUE(o.Warp(false));
    _Histogram a, b;
    ASSERT_TRUE(o.get_overlapping_hist(&a, &b));
    // With no pair present the count is 1 while all bins are 0, as for an empty strip.
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(a.channel[c].bins[i], 0u);
            ASSERT_EQ(b.channel[c].bins[i], 0u);
        }
}

TEST_F(OverlapTest, StaleStripIsNotWritten)
{
    Pair pr(200, 200, 80, 70, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    // The overlap still has its width of 70 from the 200-column image, while 50 columns remain.
    // Warp has to compare with the image as it is now, or it would write past the ends of its
    // rows.
    ASSERT_TRUE(pr.right->crop_right(150)); // now narrower than the strip
    EXPECT_FALSE(o.Warp(false));
}

TEST_F(OverlapTest, ReinitDropsTilesAndTakesTheNewPlacement)
{
    Pair pr(200, 200, 80, 70, {0, 0});
    Overlap o(pr.left.get(), pr.right.get(), false, 0, 1);
    o.tiles.push_back({{0, 0, 10, 10}, {1, 1}});
    o.activeTiles.push_back(0);
    o.setBlendRange(10, 20);
    pr.right->srState.offsetX = 90;
    pr.right->srState.offsetY = -4;
    // The new placement is read only here. The strip becomes 90 by 80 - 4 = 76, and the blend
    // range 10 to 20 is dropped for the whole new width.
    o.Reinit();
    EXPECT_TRUE(o.tiles.empty());
    EXPECT_TRUE(o.activeTiles.empty());
    EXPECT_EQ(o.width, 90);
    EXPECT_EQ(o.height, 76);
    EXPECT_EQ(o.blendStart, 0);
    EXPECT_EQ(o.blendEnd, 90);
    EXPECT_EQ(o.startOffset, -4);
}

namespace {

struct TuneJob {
    std::vector<Overlap*>* overlaps;
};

// Loop callback: data is the TuneJob, which must outlive the loop, and each index picks a
// different Overlap. Neighbouring overlaps do share an image.
void tune_loop(int i, void* data)
{
    (*static_cast<TuneJob*>(data)->overlaps)[size_t(i)]->FineTune(false);
}

} // namespace

TEST_F(OverlapTest, SameTilesOnOneAndAllCores)
{
    std::vector<std::vector<_tileoffset>> runs[2];
    for (int run = 0; run < 2; ++run) {
        FuncThread::overrideNumberOfCores(run == 0 ? 1 : 0);
        std::vector<std::unique_ptr<PanoImage>> images;
        for (int k = 0; k < 4; ++k) {
            // The windows advance by 130 = 200 - 70 columns, and odd ones by 3 more. The true x
            // displacements therefore alternate as 3, -3, 3, while the 2 rows per image are
            // already covered by offsetY.
            images.push_back(flat(k * 130 + (k % 2) * 3, k * 2, 200, 150));
            images.back()->srState.offsetX = 70;
            images.back()->srState.offsetY = 2;
        }
        std::vector<std::unique_ptr<Overlap>> owned;
        std::vector<Overlap*> overlaps;
        for (int k = 0; k < 3; ++k) {
            owned.push_back(std::make_unique<Overlap>(images[k].get(), images[k + 1].get(), false, k, 3));
            overlaps.push_back(owned.back().get());
        }
        TuneJob job{&overlaps};
        multiThreadedLoop(tune_loop, &job, 0, 0, 3, nullptr, 0, 3, 1, -1);
        for (Overlap* o : overlaps)
            runs[run].push_back(o->tiles);
    }
    for (size_t k = 0; k < runs[0].size(); ++k) {
        ASSERT_EQ(runs[0][k].size(), runs[1][k].size()) << k;
        for (size_t t = 0; t < runs[0][k].size(); ++t)
            EXPECT_EQ(std::memcmp(&runs[0][k][t], &runs[1][k][t], sizeof(_tileoffset)), 0) << k << "/" << t;
    }
}

// The tile search in parts, run at once and in any order, gives the tiles of
// one search; a part that ran out of memory ends the list as FineTune does.
TEST_F(OverlapTest, SearchInPartsFindsTheTilesOfOneSearch)
{
    struct Case {
        const char* name;
        int width, height, overlap;
        tpoint delta;
        int parts;
    };
    const Case cases[] = {
        {"wide strip, split across", 360, 240, 160, {4, -3}, 2},
        {"tall strip, split along", 200, 400, 60, {-3, 2}, 2},
        {"small strip, one tile", 80, 24, 24, {5, -3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pr(c.width, c.width, c.height, c.overlap, c.delta);
        Overlap whole(pr.left.get(), pr.right.get(), false, 0, 1);
        ASSERT_TRUE(whole.FineTune(false));

        Overlap split(pr.left.get(), pr.right.get(), false, 0, 1);
        // Set by hand so that finishFineTune can be seen to clear it, as a normal search would.
        pr.right->srState.blended = true;
        const int parts = split.fineTuneParts();
        ASSERT_EQ(parts, c.parts);
        EXPECT_EQ(split.tileCount, whole.tileCount);
        std::vector<std::vector<_tileoffset>> found(static_cast<size_t>(parts));
        // Each part writes its own element from its own thread. The type is char because the
        // elements of a vector of bool share bytes, and parallel writes to them would be a data
        // race.
        std::vector<char> complete(size_t(parts), 0);
        {
            std::vector<std::thread> threads;
            // Started from the last part to the first, so the order of the results cannot depend
            // on the starting order. k is captured by value because the loop changes it while the
            // threads run.
            for (int k = parts - 1; k >= 0; --k)
                threads.emplace_back([&, k] { complete[size_t(k)] = split.fineTunePart(k, &found[size_t(k)]); });
            for (std::thread& t : threads)
                t.join();
        }
        // Called only after all threads are joined, since it reads every list. It must join them
        // by part number, as the tiles are compared one by one with the single search.
        split.finishFineTune(found, complete);
        EXPECT_FALSE(pr.right->srState.blended);
        ASSERT_EQ(split.tiles.size(), whole.tiles.size());
        for (size_t t = 0; t < whole.tiles.size(); ++t)
            EXPECT_EQ(std::memcmp(&split.tiles[t], &whole.tiles[t], sizeof(_tileoffset)), 0) << t;

        if (parts == 2) {
            Overlap failed(pr.left.get(), pr.right.get(), false, 0, 1);
            // Part 0 is marked incomplete and part 1 complete. The tiles part 0 did find are kept,
            // but those of part 1 are dropped.
            failed.finishFineTune(found, {0, 1});
            EXPECT_EQ(failed.tiles.size(), found[0].size()) << "nothing after the part that failed";
        }
    }
}
