// Overlap pair blend: two photographs of different tone blended across their
// overlap (no step at the seam, each side's own colour away from it), the
// seam mask, the seam's pinned ends, the level and write-back rules, a full
// disk, and results independent of the thread count.

#include "core/blending/binary_image.h"
#include "core/blending/blenders/disk_blending_pair.h"
#include "core/blending/detail/ds_io.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/blending/ds_fixture.h"

#include "tests/support/failing_writes.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using orx::BinaryImage;
using orx::FuncThread;
using orx::PanoImage;
using orx::_trect;
using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::DiskBlendingPair;
using orx::OxRenderer::DiskStreamImage;

// Blends synthetic pairs of photographs and checks their pixels, their transparency and the
// returned seam mask. A DiskBlendingPair takes two photographs with one overlap rectangle each;
// overlapBlend writes the blended strip into both and returns the seam mask, which the caller
// owns, or null if it can't blend. Some tests call single steps instead, such as the seam-end
// labels, the alpha ramp and the copy back. The scope object here overrides the core count and
// puts it back to 0 on leaving, even when an assertion ends the test early.
struct Cores {
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

// An opaque photograph of one colour (B, G, R), with a faint texture so that
// the seam optimisation has something to follow.
std::unique_ptr<PanoImage> photo(int w, int h, const uint8_t bgr[3], bool sixteen = false, bool texture = false)
{
    auto p = std::make_unique<PanoImage>(w, h, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The product of sine and cosine stays within -1 to 1, so the texture moves a channel
            // by at most 8.
            const int t = texture ? int(8 * std::sin(x * 0.21) * std::cos(y * 0.17)) : 0;
            uint16_t c[4];
            for (int k = 0; k < 3; ++k)
                c[k] = uint16_t(std::clamp(bgr[k] + t, 0, 255));
            // The fourth channel holds transparency, not opacity: 0 is fully opaque.
            c[3] = 0;
            if (sixteen) {
                // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535
                // and 60 becomes 15420. Dividing by 257 undoes it in the comparisons further down.
                for (int k = 0; k < 3; ++k)
                    c[k] = uint16_t(c[k] * 257);
                std::memcpy(p->rows[y] + 8 * x, c, 8);
            } else {
                for (int k = 0; k < 4; ++k)
                    p->rows[y][4 * x + k] = uint8_t(c[k]);
            }
        }
    return p;
}

// From left to right the channels change by +80, +20 and -40, so a blend has to rise in two of
// them and fall in the third.
const uint8_t kLeft[3] = {60, 90, 120};
const uint8_t kRight[3] = {140, 110, 80};

// Two photographs 200 wide; the last 100 columns of a cover the first 100 of b.
struct PairScene {
    std::unique_ptr<PanoImage> a, b;
    // Left, top, right, bottom, with right and bottom exclusive. Both rectangles are 100 x 80, and
    // column 100 + x of a lies on column x of b.
    _trect ra{100, 0, 200, 80}, rb{0, 0, 100, 80};
    explicit PairScene(bool sixteen = false, bool texture = false)
        : a(photo(200, 80, kLeft, sixteen, texture)), b(photo(200, 80, kRight, sixteen, texture))
    {
    }
};

using PairBlend = orx::test::DiskStreamTest;

TEST_F(PairBlend, BlendsWithoutAStepAndKeepsEachSidesColourAway)
{
    for (bool optimise : {false, true}) {
        SCOPED_TRACE(optimise ? "seam optimisation" : "nearest-feature seam");
        PairScene s;
        DiskBlendingPair blender(s.a.get(), s.b.get(), &s.ra, &s.rb, optimise, "");
        std::unique_ptr<BinaryImage> seam(blender.overlapBlend());
        // Null means that nothing was blended, so the pixel checks would have no meaning; the
        // assertion stops here.
        ASSERT_NE(seam, nullptr);
        EXPECT_FALSE(blender.hasError());
        // Both photographs carry the same blended strip.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(s.a->rows[y][4 * (100 + x) + k], s.b->rows[y][4 * x + k]) << x << "," << y;
        // No step: neighbouring columns differ by little. Rows within reach
        // of the top and bottom edge lack the full support of the coarse
        // levels and keep more of the fine seam.
        int worst = 0;
        for (int y = 8; y < 68; ++y)
            for (int x = 1; x < 100; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(s.b->rows[y][4 * x + k]) - int(s.b->rows[y][4 * (x - 1) + k])));
        // A bare cut between the two colours would show as a step of 80 in the first channel.
        // Spread evenly over 100 columns the same change is below 1 per column.
        EXPECT_LE(worst, 4);
        // Near the left end a's colour, near the right end b's.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.b->rows[40][4 * 1 + k], kLeft[k], 6);
            EXPECT_NEAR(s.b->rows[40][4 * 98 + k], kRight[k], 6);
        }
        // Outside the rectangles nothing changed.
        EXPECT_EQ(s.a->rows[40][4 * 50], kLeft[0]);
        EXPECT_EQ(s.b->rows[40][4 * 150], kRight[0]);
        // The left photograph fades out across the overlap.
        EXPECT_LE(s.a->rows[40][4 * 100 + 3], 10);
        EXPECT_GE(s.a->rows[40][4 * 199 + 3], 240);
        // The right photograph stays opaque over the whole overlap, so the strip remains covered
        // where the left one fades.
        EXPECT_EQ(s.b->rows[40][4 * 50 + 3], 0);
    }
}

TEST_F(PairBlend, SeamMaskSeparatesTheSidesAndEndsAtTheMiddle)
{
    PairScene s;
    DiskBlendingPair blender(s.a.get(), s.b.get(), &s.ra, &s.rb, false, "");
    std::unique_ptr<BinaryImage> seam(blender.overlapBlend());
    ASSERT_NE(seam, nullptr);
    ASSERT_EQ(seam->getWidth(), 100);
    ASSERT_EQ(seam->getHeight(), 80);
    for (int y = 0; y < 80; ++y) {
        SCOPED_TRACE(y);
        // Each row: set (left photograph) then clear, one switch.
        int switches = 0;
        // One switch per row, together with a set first and a clear last pixel, rules out islands
        // and gaps in the mask.
        for (int x = 1; x < 100; ++x)
            if (seam->getPixel(x, y) != seam->getPixel(x - 1, y))
                ++switches;
        EXPECT_EQ(switches, 1);
        EXPECT_EQ(seam->getPixel(0, y), 255);
        EXPECT_EQ(seam->getPixel(99, y), 0);
    }
    // The ends of the seam lie near the middle of the top and the bottom row.
    for (int y : {0, 79}) {
        int x = 0;
        // Stops at the first clear pixel, the column where the seam meets this edge; x would reach
        // 100 if the row never switched.
        while (x < 100 && seam->getPixel(x, y))
            ++x;
        EXPECT_NEAR(x, 50, 6) << y;
    }
}

TEST_F(PairBlend, SixteenBitPhotographsBlendLikeEightBit)
{
    PairScene s8(false), s16(true);
    DiskBlendingPair b8(s8.a.get(), s8.b.get(), &s8.ra, &s8.rb, false, "");
    DiskBlendingPair b16(s16.a.get(), s16.b.get(), &s16.ra, &s16.rb, false, "");
    std::unique_ptr<BinaryImage> m8(b8.overlapBlend()), m16(b16.overlapBlend());
    ASSERT_NE(m8, nullptr);
    ASSERT_NE(m16, nullptr);
    for (int x = 0; x < 100; x += 7) {
        uint16_t q[4];
        // Copies the four 16-bit channels out of the byte row, 8 bytes per pixel.
        std::memcpy(q, s16.b->rows[40] + 8 * x, 8);
        // Back in 8-bit units the two depths may differ by 2, since each rounds at its own
        // precision.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(q[k] / 257.0, s8.b->rows[40][4 * x + k], 2.0) << x;
    }
}

TEST_F(PairBlend, LevelCountAndSeamLevel)
{
    // The counts fit one level for each size of the shorter side, halved again and again, that is
    // still at least 7: 55, 27.5, 13.75 makes 3 levels, and 56, 28, 14, 7 makes 4. The seam level
    // is two below the level count, held between 0 and 2.
    struct Case {
        int w, h, levels, maskLevel;
    } cases[] = {{27, 200, 2, 0}, {13, 13, 1, 0}, {28, 28, 3, 1}, {55, 300, 3, 1}, {56, 56, 4, 2}, {200, 80, 4, 2},
                 {400, 400, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const int L = DiskBlendingPair::pairLevels(c.w, c.h);
        EXPECT_EQ(L, c.levels);
        EXPECT_EQ(DiskBlendingPair::pairMaskLevel(L), c.maskLevel);
    }
}

TEST_F(PairBlend, SmallOverlapsBlendAtEveryLevelCount)
{
    // The widths start far below the smallest entry of the level table, 13, and end at 60, where
    // the height of 40 is the shorter side. Even 3 columns must leave the first one to the left
    // photograph and the last one to the right.
    for (int w : {3, 10, 20, 30, 60}) {
        SCOPED_TRACE(w);
        auto a = photo(100, 40, kLeft), b = photo(100, 40, kRight);
        _trect ra{100 - w, 0, 100, 40}, rb{0, 0, w, 40};
        DiskBlendingPair blender(a.get(), b.get(), &ra, &rb, true, "");
        std::unique_ptr<BinaryImage> seam(blender.overlapBlend());
        ASSERT_NE(seam, nullptr);
        EXPECT_EQ(seam->getWidth(), w);
        EXPECT_EQ(seam->getPixel(0, 20), 255);
        EXPECT_EQ(seam->getPixel(w - 1, 20), 0);
    }
}

TEST_F(PairBlend, UnusableInputGivesNoSeamAndChangesNothing)
{
    PairScene s;
    const uint8_t before = s.a->rows[10][4 * 150];
    // One rectangle is narrower than its partner, one reaches to column 250 of a photograph 200
    // wide, and one has no columns at all.
    _trect unequal{0, 0, 90, 80}, outside{150, 0, 250, 80}, empty{100, 0, 100, 80};
    // Replaces just one of the two rectangles in each pass, so that the other is valid and the
    // rejection comes from the one under test.
    for (_trect* r : {&unequal, &outside}) {
        DiskBlendingPair blender(s.a.get(), s.b.get(), r == &outside ? r : &s.ra, r == &unequal ? r : &s.rb, false,
                                 "");
        EXPECT_EQ(blender.overlapBlend(), nullptr);
    }
    DiskBlendingPair e(s.a.get(), s.b.get(), &empty, &empty, false, "");
    EXPECT_EQ(e.overlapBlend(), nullptr);
    // The sampled pixel lies inside the usual overlap, where a blend that had started would have
    // written.
    EXPECT_EQ(s.a->rows[10][4 * 150], before);
}

TEST_F(PairBlend, SeamEndsAreLabelledAndTheEdgesRestored)
{
    // A 7 x 4 mask-level image of one "has data" value; the labels pin the
    // right column and right halves for the right edge, the left ones for
    // the left edge, and the reset gives every byte back.
    for (bool right : {true, false}) {
        _disk_pyramid_level l;
        l.width = 7;
        l.height = 4;
        // The level doesn't delete its images here; the test allocates this one and deletes it at
        // the end of each pass.
        l.alpha = new DiskStreamImage(7, 4, orx::tPixelType(8), 255, 1);
        for (int y = 0; y < 4; ++y) {
            unsigned char* p = l.alpha->getLine(y, false);
            // The values run from 0 to 36, so a 255 found later can only be a label, and every
            // byte differs from the others when the reset is checked.
            for (int x = 0; x < 7; ++x)
                p[x] = uint8_t(10 * y + x);
            l.alpha->unlockLine(y);
        }
        // Overwrites the edge with 255 and returns the bytes that were there, in an array the
        // caller frees. In the top and bottom rows the label covers 7 / 2 = 3 columns from the
        // chosen side, in the rows between only the outermost one. The middle column stays free
        // for both sides.
        std::unique_ptr<char[]> saved(DiskBlendingPair::setInvalidEdge(&l, right, 1));
        const char* expect[2][4] = {{"....***", "......*", "......*", "....***"},
                                    {"***....", "*......", "*......", "***...."}};
        for (int y = 0; y < 4; ++y) {
            unsigned char* p = l.alpha->getLine(y, true);
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(p[x] == 255, expect[right ? 0 : 1][y][x] == '*') << right << " " << x << "," << y;
            l.alpha->unlockLine(y);
        }
        // The reset takes the same side as the labelling call and the bytes which that call saved.
        DiskBlendingPair::resetInvalidEdge(&l, right, 1, reinterpret_cast<unsigned char*>(saved.get()));
        for (int y = 0; y < 4; ++y) {
            unsigned char* p = l.alpha->getLine(y, true);
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(p[x], 10 * y + x);
            l.alpha->unlockLine(y);
        }
        delete l.alpha;
    }
}

TEST_F(PairBlend, LinearAlphaRamps)
{
    struct Case {
        // The ramp runs from column 1 to column w - 2, with the ends flat. For width 5 that leaves
        // one step in between, 127.5, stored as 128; for width 4 the drop is immediate, and a
        // single column gets 0.
        int w;
        std::vector<int> bytes;
    } cases[] = {{1, {0}}, {2, {255, 0}}, {3, {255, 255, 0}}, {4, {255, 255, 0, 0}}, {5, {255, 255, 128, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // The fill of 7 is in none of the expected rows, so a column that was not written stands
        // out.
        DiskStreamImage im(c.w, 2, orx::tPixelType(8), 7, 1);
        DiskBlendingPair::linearAlpha(&im);
        for (int y = 0; y < 2; ++y) {
            unsigned char* p = im.getLine(y, true);
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(p[x], c.bytes[size_t(x)]) << x;
            im.unlockLine(y);
        }
    }
    // Wide ramps fall monotonically and are symmetric about the middle.
    DiskStreamImage wide(41, 1, orx::tPixelType(8), 7, 1);
    DiskBlendingPair::linearAlpha(&wide);
    unsigned char* p = wide.getLine(0, true);
    for (int x = 1; x < 41; ++x)
        EXPECT_LE(p[x], p[x - 1]);
    // Mirrored columns add up to 255 except for rounding: the middle column meets itself, and if
    // its 127.5 is stored as 128 the sum is 256.
    for (int x = 1; x < 40; ++x)
        EXPECT_NEAR(p[x] + p[40 - x], 255, 1) << x;
    wide.unlockLine(0);
}

TEST_F(PairBlend, CopyBackConvertsLevelValuesAndTheRamp)
{
    // Level-0 pixels: colour, transparency of the accumulated level, mask byte.
    struct Case {
        // Level values are the colour times 128. 32640 / 128 gives 255 in 8 bits, and doubling it
        // gives 65280 in 16 bits. 32767 ends at 255 rather than 256, and negative values such as
        // -40 become 0.
        int16_t v;
        uint8_t t, mask;
        // A value of -1 marks the pixel whose accumulated transparency is 255: it has no blended
        // data, so both photographs keep what they had.
        int eight, sixteen; // expected channel
        // The left photograph gets 254 minus the mask byte: 100 gives 154 and 254 gives 0. Mask
        // byte 255 is the exception and gives 255, fully transparent.
        int leftT8;         // expected transparency of the left photograph
    } cases[] = {{32640, 0, 254, 255, 65280, 0}, {128, 0, 0, 1, 256, 254}, {0, 0, 100, 0, 0, 154},
                 {32767, 0, 255, 255, 65534, 255}, {-40, 0, 10, 0, 0, 244}, {5000, 255, 100, -1, -1, -1}};
    const int n = int(std::size(cases));
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16 bit" : "8 bit");
        const uint8_t grey[3] = {77, 77, 77};
        auto a = photo(n + 2, 1, grey, sixteen), b = photo(n + 2, 1, grey, sixteen);
        // The left rectangle starts at column 2 and the right one at 0, so a mix-up of the two
        // offsets would compare different cases.
        _trect ra{2, 0, n + 2, 1}, rb{0, 0, n, 1};
        DiskBlendingPair blender(a.get(), b.get(), &ra, &rb, false, "");
        // copyBack reads level 0 of the accumulated pyramid and of the masks. Allocating and
        // filling just these two stands in for the whole blend.
        blender.allocPyramid(&blender.accumulated, 0, false);
        blender.allocPyramid(&blender.masks, 0, true);
        auto* c = reinterpret_cast<int16_t*>(blender.accumulated[0].colour->getLine(0, false));
        unsigned char* t = blender.accumulated[0].alpha->getLine(0, false);
        unsigned char* m = blender.masks[0].alpha->getLine(0, false);
        for (int x = 0; x < n; ++x) {
            c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = cases[x].v;
            t[x] = cases[x].t;
            m[x] = cases[x].mask;
        }
        // The lines are unlocked before copyBack, which locks them for itself.
        blender.masks[0].alpha->unlockLine(0);
        blender.accumulated[0].alpha->unlockLine(0);
        blender.accumulated[0].colour->unlockLine(0);
        ASSERT_TRUE(blender.copyBack());
        for (int x = 0; x < n; ++x) {
            SCOPED_TRACE(x);
            const Case& k = cases[x];
            int ca, cb, ta, tb;
            if (sixteen) {
                const auto* pa = reinterpret_cast<const uint16_t*>(a->rows[0]) + 4 * (x + 2);
                const auto* pb = reinterpret_cast<const uint16_t*>(b->rows[0]) + 4 * x;
                ca = pa[0], cb = pb[0], ta = pa[3], tb = pb[3];
            } else {
                ca = a->rows[0][4 * (x + 2)], cb = b->rows[0][4 * x], ta = a->rows[0][4 * (x + 2) + 3];
                tb = b->rows[0][4 * x + 3];
            }
            const int expect = k.eight < 0 ? (sixteen ? 77 * 257 : 77) : (sixteen ? k.sixteen : k.eight);
            EXPECT_EQ(ca, expect);
            EXPECT_EQ(cb, expect);
            // The 16-bit transparency is the 8-bit one times 256, but 255 becomes 0xFFFF, since
            // 255 * 256 = 65280 would not be fully transparent.
            const int leftT = k.leftT8 < 0 ? 0 : (sixteen ? (k.leftT8 == 255 ? 0xFFFF : k.leftT8 * 256) : k.leftT8);
            EXPECT_EQ(ta, leftT);
            EXPECT_EQ(tb, 0); // the right photograph keeps its transparency
        }
    }
}

TEST_F(PairBlend, FullDiskGivesNoSeamAndLeavesThePhotographs)
{
    Mgr::swapCompressed = false;
    Mgr::global_init(dir.path().string());
    const uint8_t a[3] = {60, 90, 120}, b[3] = {140, 110, 80};
    auto pa = photo(1400, 1000, a, false, true), pb = photo(1400, 1000, b, false, true);
    // Row 500 is copied over its full width before the blend, so the later comparison covers
    // columns inside and outside the overlap.
    const std::vector<unsigned char> beforeA(pa->rows[500], pa->rows[500] + 4 * 1400);
    const std::vector<unsigned char> beforeB(pb->rows[500], pb->rows[500] + 4 * 1400);
    _trect ra{200, 0, 1400, 1000}, rb{0, 0, 1200, 1000};
    DiskBlendingPair blender(pa.get(), pb.get(), &ra, &rb, false, "");
    // Three 16-bit channels for the 1200 x 1000 overlap take 7.2 million bytes at level 0 alone.
    // With 8 MB in memory, the pyramids have to go to the swap file, where writing fails.
    Mgr::limitBlocksInMemMB(8);
    orx::test::allowWrites(1);
    orx::OxRenderer::detail::swapIo().write = orx::test::failingWrite;
    BinaryImage* seam = blender.overlapBlend();
    // The write functions are global, so they go back to normal before any check and before later
    // tests use the swap.
    orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
    EXPECT_EQ(seam, nullptr);
    // Has no effect on the expected null and avoids a leak if a mask did come back, since the
    // check above doesn't end the test.
    delete seam;
    EXPECT_TRUE(blender.hasError());
    EXPECT_TRUE(std::equal(beforeA.begin(), beforeA.end(), pa->rows[500]));
    EXPECT_TRUE(std::equal(beforeB.begin(), beforeB.end(), pb->rows[500]));
}

TEST_F(PairBlend, SameResultOnOneAndAllCores)
{
    std::vector<uint8_t> bytes[2];
    std::vector<uint8_t> seams[2];
    int run = 0;
    for (int cores : {1, 8}) {
        Cores use(cores);
        // The seed is shared state that a run moves on. Without setting it again, the second run
        // would dither differently and the byte comparison would fail for a reason other than
        // threads.
        orx::OxRenderer::g_seed = 12345678u; // the dither starts alike
        PairScene s(false, true);
        s.ra = {40, 0, 200, 80};
        s.rb = {0, 0, 160, 80};
        DiskBlendingPair blender(s.a.get(), s.b.get(), &s.ra, &s.rb, true, "");
        std::unique_ptr<BinaryImage> seam(blender.overlapBlend());
        ASSERT_NE(seam, nullptr);
        for (auto* p : {s.a.get(), s.b.get()})
            for (int y = 0; y < p->height; ++y)
                bytes[run].insert(bytes[run].end(), p->rows[y], p->rows[y] + 4 * p->width);
        // Whole mask bytes are compared, padding included. That works because bits past the width
        // stay clear.
        seams[run].assign(seam->getData(), seam->getData() + seam->getBytesPerLine() * seam->getHeight());
        ++run;
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
    EXPECT_TRUE(seams[0] == seams[1]);
}

} // namespace
