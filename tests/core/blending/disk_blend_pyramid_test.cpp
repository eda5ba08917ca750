// Disk blend pyramid operations over a private disk store: level geometry,
// the reduction and expansion kernels at borders and across the 360-degree
// seam, build + collapse round trips, the masked merge, the mask pyramid,
// thread-count independence and disk errors.

#include "core/blending/disk_blend_filters.h"
#include "core/blending/disk_blend_pyramid.h"
#include "core/image/thread_pool.h"

#include "tests/core/blending/ds_fixture.h"
#include "tests/core/blending/pyramid_fixture.h"

#include "tests/support/failing_writes.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>
#include <algorithm>
#include <cmath>

namespace {

using orx::FuncThread;
using orx::_map_section;
using orx::_trect;
using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::DiskBlendPyramid;
using orx::OxRenderer::tPyramid;
using orx::test::byteAt;
using orx::test::colourAt;
using orx::test::fillLevel;
using orx::test::pattern;
using orx::test::setByte;

// Every row-kernel set this machine can run, the plain one first, and a
// guard that gives the choice back to the CPU check.
std::vector<const orx::OxRenderer::detail::PyramidRowKernels*> kernelSets()
{
    // The plain set stays at index 0, because the tests below name the set in their failure
    // messages by testing the index: 0 prints "plain", anything else prints "avx2".
    std::vector<const orx::OxRenderer::detail::PyramidRowKernels*> sets{&orx::OxRenderer::detail::plainRowKernels()};
    // A null pointer here means the machine has no AVX2 set to offer. The list then holds one
    // entry and the loops over the sets run once.
    if (orx::OxRenderer::detail::avx2RowKernels())
        sets.push_back(orx::OxRenderer::detail::avx2RowKernels());
    return sets;
}
// The row-kernel choice is global, so a test that changes it must undo it on every way out. A
// failing ASSERT returns from the test body early, and a destructor still runs then, where a call
// at the end of the test would be skipped.
struct DefaultKernelsAfter {
    ~DefaultKernelsAfter() { orx::OxRenderer::detail::selectRowKernels(nullptr); }
};

// The full sphere in yaw and pitch. The pole test builds its own section, because there the pitch
// limit decides whether rows are smoothed.
const _map_section kSphere{0, 360, -90, 90};

// Fixture for all tests here. It adds the thread setup to the disk store fixture and makes sure
// that no test leaves a forced core count behind for the next one.
class BlendPyramid : public orx::test::DiskStreamTest {
protected:
    static void SetUpTestSuite() { orx::initFuncThreadMultiThreading(); }
    void TearDown() override
    {
        // The override goes first, so that the base class tears the store down under the default
        // core count. Passing 0 withdraws the override, as in Cores below.
        FuncThread::overrideNumberOfCores(0);
        orx::test::DiskStreamTest::TearDown();
    }
};

// Forces a core count for one scope. The thread-count tests create it inside their loop body, so
// the override ends with each round, also when the round is left early.
struct Cores {
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

TEST_F(BlendPyramid, LevelCountAndSizes)
{
    // These counts fit one rule: a further level is added while half the shorter side is still at
    // least 10. So 40 gives 40, 20, 10 (three levels), 39 gives 39, 19 (two, since 19 / 2 = 9),
    // and 128 gives 128, 64, 32, 16 (four). The longer side has no influence, as 1000 x 30 shows.
    struct Case {
        int w, h, levels;
    } cases[] = {{19, 500, 1}, {500, 19, 1}, {20, 20, 2}, {40, 40, 3}, {39, 80, 2}, {1000, 30, 2}, {256, 128, 4}};
    for (const Case& c : cases) {
        DiskBlendPyramid p(c.w, c.h, false, 4, kSphere);
        EXPECT_EQ(p.calcLevels(), c.levels) << c.w << " x " << c.h;
    }
    DiskBlendPyramid p(20, 20, false, 4, kSphere);
    // calcLevels has to run before allocPyramid, which takes its number of levels from the result.
    p.calcLevels();
    tPyramid levels;
    p.allocPyramid(&levels, 0, false);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].width, 10);
    EXPECT_EQ(levels[1].colour->pixelType, orx::tPixelType(11));
    EXPECT_EQ(levels[1].alpha->pixelType, orx::tPixelType(8));
    EXPECT_EQ(byteAt(levels[1].alpha, 3, 3), 255) << "a new level has no data";
    tPyramid masks;
    // Starting at level 1 of two gives a vector with one entry, and index 0 then holds level 1
    // (width 10). Indices count from the first allocated level, not from full size. The mask flag
    // leaves the colour image null.
    p.allocPyramid(&masks, 1, true);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].colour, nullptr);
    EXPECT_EQ(masks[0].width, 10);
    p.freePyramid(&levels);
    p.freePyramid(&masks);
    // freePyramid also empties the vector, so the same variable can be handed to allocPyramid
    // again.
    EXPECT_TRUE(levels.empty());
    EXPECT_FALSE(p.hasError());
}

TEST_F(BlendPyramid, EmptyOutputIsRefused)
{
    // A zero and a negative side. The refusal is expected from the allocation, while calcLevels
    // has to accept such sizes without throwing. freePyramid then has to cope with whatever the
    // interrupted allocation left in the vector.
    for (auto [w, h] : {std::pair{0, 50}, std::pair{50, -3}}) {
        DiskBlendPyramid p(w, h, false, 4, kSphere);
        p.calcLevels();
        tPyramid levels;
        EXPECT_THROW(p.allocPyramid(&levels, 0, false), std::length_error);
        p.freePyramid(&levels);
    }
}

TEST_F(BlendPyramid, ReductionAtBordersHolesAndSeam)
{
    DiskBlendPyramid p(40, 20, false, 4, kSphere);
    p.calcLevels();
    tPyramid l;
    p.allocPyramid(&l, 0, false);
    // Uniform colour, partly transparent: the border lowers transparency only.
    fillLevel(l[0], [](int, int, int16_t* c, unsigned char* t) {
        c[0] = c[1] = c[2] = 1000;
        *t = 100;
    });
    // Rectangles are half-open and given in pixels of the fine level, for the reduction and the
    // expansion alike.
    _trect all{0, 0, 40, 20};
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    int16_t c[3];
    unsigned char t;
    // Coarse column 0 has its centre at fine column 0, so the taps at -2 and -1 fall outside and 4
    // + 6 + 1 = 11 of 16 remain per axis, hence 11 * 11 = 121. Colour is divided by the weight
    // that was present and stays 1000. Transparency is divided by the full 256, which gives 12228
    // / 256 = 47.
    colourAt(l[1], 0, 0, c, &t);
    EXPECT_EQ(c[0], 1000);
    EXPECT_EQ(t, (121 * 100 + 128) / 256) << "outside pixels count as opaque";
    colourAt(l[1], 10, 5, c, &t);
    EXPECT_EQ(t, 100);

    // No data in the window, and one pixel of data with binary transparency.
    fillLevel(l[0], [](int x, int y, int16_t* c, unsigned char* t) {
        // The pixels without data carry a colour as well, so a filter that let them in would show
        // up as 7000 where 0 is expected. The single pixel with data at (21, 10) lies one column
        // beside (20, 10), the centre of coarse pixel (10, 5).
        c[0] = c[1] = c[2] = 7000;
        *t = (x == 21 && y == 10) ? 40 : 255;
    });
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    // Coarse (3, 3) reads fine columns and rows 4 to 8, where nothing has data: colour becomes 0
    // and transparency 255.
    colourAt(l[1], 3, 3, c, &t);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(t, 255);
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, true, false);
    // One valid tap is enough to set the colour, since the sum is divided by the weight of valid
    // taps alone: 24 * 7000 / 24 = 7000.
    colourAt(l[1], 10, 5, c, &t);
    EXPECT_EQ(t, 0) << "binary transparency: any data is opaque";
    EXPECT_EQ(c[0], 7000);

    // The last columns reach column 0 only across the seam.
    fillLevel(l[0], [](int x, int, int16_t* c, unsigned char* t) {
        c[0] = c[1] = c[2] = x >= 38 ? 30000 : 1000;
        *t = 0;
    });
    // First without wrapping, where the bright columns 38 and 39 must not reach coarse column 0.
    // The same data is then reduced with wrapping.
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    colourAt(l[1], 0, 5, c, &t);
    EXPECT_EQ(c[0], 1000);
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, true, nullptr, false, false);
    // Across the seam the taps at -2 and -1 read columns 38 and 39 with weights 1 and 4, so 5 of
    // 16 parts are 30000 and 11 parts are 1000. The result is 161008 / 16 = 10063.
    colourAt(l[1], 0, 5, c, &t);
    EXPECT_GT(c[0], 1000);
    EXPECT_EQ(c[0], (5 * 30000 + 11 * 1000 + 8) / 16);
    p.freePyramid(&l);
}

// The kernels written out tap by tap (the definition the fast filters must
// match exactly): 5 x 5 reduction and 3 x 3 expansion with validity per tap.
namespace reference {

// Maps a tap column into the row, or returns -1 if the tap is to be left out. Callers must test
// for a negative result before they use it as an index.
int col(int x, int w, bool wrap)
{
    if (x >= 0 && x < w)
        return x;
    if (!wrap)
        return -1;
    // The remainder of a negative number is negative in C++, hence the added width: for x = -1 and
    // w = 40 it is (-1 + 40) % 40 = 39. It also holds for rows narrower than the kernel: with w =
    // 1 every tap lands on column 0 and is counted as often as it occurs.
    return ((x % w) + w) % w;
}

// One pixel in memory: three signed colour channels and the transparency, where 0 is opaque and
// 255 means no data.
struct Px {
    int16_t c[3];
    unsigned char t;
};

using Img = std::vector<std::vector<Px>>;

// Copies a whole level out of the disk store. The functions under test write into the levels they
// are given, so the expected values need a copy taken before the call.
Img read(const _disk_pyramid_level& l)
{
    Img im(size_t(l.height), std::vector<Px>(size_t(l.width)));
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            colourAt(l, x, y, im[size_t(y)][size_t(x)].c, &im[size_t(y)][size_t(x)].t);
    return im;
}

// Coarse pixel (X, Y) of the reduction; false where the function leaves it.
Px reduce(const Img& f, int X, int Y, bool wrap, bool binary)
{
    static const int tap[5] = {1, 4, 6, 4, 1};
    const int h = int(f.size()), w = int(f[0].size());
    // T sums transparency over all taps inside the image, C sums colour over the taps with data,
    // and V is the weight behind C. T and C therefore have different divisors in the end: 256 and
    // V.
    long long T = 0, C[3] = {0, 0, 0}, V = 0;
    for (int j = 0; j < 5; ++j) {
        const int y = 2 * Y + j - 2;
        if (y < 0 || y >= h)
            continue;
        for (int k = 0; k < 5; ++k) {
            const int x = col(2 * X + k - 2, w, wrap);
            if (x < 0)
                continue;
            const Px& p = f[size_t(y)][size_t(x)];
            const int wt = tap[j] * tap[k];
            // Pixels without data count here with their 255, so a coarse pixel beside a hole
            // becomes more transparent. Taps outside the image add nothing, which is the same as
            // counting them as opaque.
            T += wt * p.t;
            if (p.t != 255) {
                for (int c = 0; c < 3; ++c)
                    C[c] += wt * p.c[c];
                V += wt;
            }
        }
    }
    // Rounds by adding half the divisor. Integer division cuts towards zero, which matters for
    // negative colours: C = -300 with V = 256 gives (-300 + 128) / 256 = 0, where rounding down
    // would give -1. The kernels have to cut in the same way.
    Px out{};
    for (int c = 0; c < 3; ++c)
        out.c[c] = V > 0 ? int16_t((C[c] + V / 2) / V) : 0;
    // T is at most 256 * 255 = 65280, so the rounded quotient fits a byte. V == 0 is the one case
    // that sets 255 without looking at T, and it also protects the colour division above.
    out.t = V > 0 ? (binary ? 0 : (unsigned char)((T + 128) / 256)) : 255;
    return out;
}

// Fine pixel after the expansion of coarse c in the given mode.
Px expand(const Img& c, const Px& fine, int x, int y, int mode, bool wrap, bool fullSupport)
{
    // Fills in the coarse taps for one axis and returns how many there are. An even fine position
    // sits on coarse f / 2 and takes weights 1, 6, 1. An odd one lies between two coarse pixels
    // and takes 4, 4. Both add up to 8, so a complete set over two axes weighs 64.
    const auto taps = [](int f, int* idx, int* wt) {
        const int m = f >> 1;
        if ((f & 1) == 0) {
            idx[0] = m - 1, idx[1] = m, idx[2] = m + 1, wt[0] = 1, wt[1] = 6, wt[2] = 1;
            return 3;
        }
        idx[0] = m, idx[1] = m + 1, wt[0] = 4, wt[1] = 4;
        return 2;
    };
    Px out = fine;
    // Expansion does not create data: a fine pixel without data keeps its colour and its 255 in
    // all modes. Transparency is not changed for the others either.
    if (fine.t == 255)
        return out;
    const int ch = int(c.size()), cw = int(c[0].size());
    int ry[3], wy[3], rx[3], wx[3];
    const int ny = taps(y, ry, wy), nx = taps(x, rx, wx);
    long long S[3] = {0, 0, 0};
    int V = 0;
    for (int j = 0; j < ny; ++j) {
        if (ry[j] < 0 || ry[j] >= ch)
            continue;
        for (int i = 0; i < nx; ++i) {
            const int cx = col(rx[i], cw, wrap);
            if (cx < 0 || c[size_t(ry[j])][size_t(cx)].t == 255)
                continue;
            const int wt = wy[j] * wx[i];
            for (int k = 0; k < 3; ++k)
                S[k] += wt * c[size_t(ry[j])][size_t(cx)].c[k];
            V += wt;
        }
    }
    // With full support required, a single missing tap (V below 64) leaves the fine pixel as it
    // was. Otherwise one valid tap is enough, and the mean is taken over the weight that is there.
    if (fullSupport ? V != 64 : V == 0)
        return out;
    // Mode 0 subtracts the expanded value, mode 1 adds it back, mode 2 puts it in place of the
    // fine colour. Differences may be negative, so mode 0 does not clamp; the other two produce
    // image colours and clamp to 0..32767.
    for (int k = 0; k < 3; ++k) {
        const long long e = (S[k] + V / 2) / V;
        if (mode == 0)
            out.c[k] = int16_t(fine.c[k] - e);
        else if (mode == 1)
            out.c[k] = int16_t(std::clamp<long long>(fine.c[k] + e, 0, 32767));
        else
            out.c[k] = int16_t(std::clamp<long long>(e, 0, 32767));
    }
    return out;
}

} // namespace reference

// Every kernel set the machine can run (plain, and AVX2 where present) must
// match the definition. Wide levels with few holes give the long runs of
// full support that the streaming paths take; the narrow ones with many
// holes give the per-pixel paths and the borders.
TEST_F(BlendPyramid, FiltersMatchTheTapByTapKernels)
{
    // One setup for both kernels: size of the fine level, wrapping, expansion mode, the full
    // support rule, the rectangle in fine pixels and how many holes the data gets.
    struct Case {
        int w, h;
        bool wrap;
        int mode;
        bool fullSupport;
        _trect rect;
        uint32_t holes = 50; // of 256: share of pixels without data
    };
    // Widths 1 to 3 are narrower than the five taps, so wrapping visits the same column more than
    // once. Rectangles with odd edges test the rounding to coarse pixels. In the 36 x 25 case the
    // columns 1 to 2 hold no coarse centre, since (1 + 1) / 2 = 1 and (2 + 1) / 2 = 1, so the
    // reduction must write nothing at all.
    const Case cases[] = {
        {41, 23, false, 0, false, {0, 0, 41, 23}}, {41, 23, true, 1, false, {0, 0, 41, 23}},
        {40, 22, true, 0, true, {0, 0, 40, 22}},   {40, 22, false, 2, false, {0, 0, 40, 22}},
        {37, 21, true, 1, true, {5, 3, 30, 19}},   {36, 25, false, 0, false, {1, 1, 2, 24}},
        {3, 20, true, 0, false, {0, 0, 3, 20}},    {2, 21, false, 1, false, {0, 0, 2, 21}},
        {1, 20, true, 2, false, {0, 0, 1, 20}},
        {301, 21, false, 0, false, {0, 0, 301, 21}, 2}, {300, 20, true, 1, false, {0, 0, 300, 20}, 2},
        {257, 22, true, 1, true, {7, 2, 250, 21}, 1},   {258, 20, false, 2, false, {3, 0, 255, 20}, 0},
        {266, 21, true, 0, true, {0, 0, 266, 21}, 0},   {199, 23, false, 1, false, {1, 1, 198, 23}, 8},
    };
    const auto sets = kernelSets();
    const DefaultKernelsAfter restore;
    for (size_t set = 0; set < sets.size(); ++set) {
        for (const Case& k : cases) {
            orx::OxRenderer::detail::selectRowKernels(sets[set]);
            // The generator starts again for each case, so the plain and the AVX2 run see the same
            // pixels. The second pass of the binary loop goes on in the sequence and gets
            // different ones.
            uint32_t rnd = 12345;
            // A linear congruential step that relies on unsigned overflow wrapping at 2^32. The
            // callers shift the result and use its upper bits, as the low bits of such a generator
            // repeat after short periods.
            const auto next = [&] { return rnd = rnd * 1664525u + 1013904223u; };
            for (bool binary : {false, true}) {
                const std::string where = std::string(set ? "avx2 " : "plain ") + std::to_string(k.w) + "x" +
                                          std::to_string(k.h) + " wrap " + std::to_string(k.wrap) + " mode " +
                                          std::to_string(k.mode);
                DiskBlendPyramid p(k.w, k.h, k.wrap, 4, kSphere);
                tPyramid l;
                // Two levels by hand: level 1 is the halved size, as allocPyramid makes it.
                l.push_back({});
                // calcLevels would give the narrow cases one level, because their shorter side is
                // below 20, and then there would be nothing to reduce into.
                l.push_back({});
                for (int i = 0; i < 2; ++i) {
                    // The halved width is held at 1, so the case of width 1 still has a coarse
                    // column.
                    l[size_t(i)].width = i == 0 ? k.w : std::max(1, k.w / 2);
                    l[size_t(i)].height = i == 0 ? k.h : k.h / 2;
                    l[size_t(i)].colour = new orx::OxRenderer::DiskStreamImage(l[size_t(i)].width, l[size_t(i)].height,
                                                                             orx::tPixelType(11), 0x7FFF, 2);
                    l[size_t(i)].alpha = new orx::OxRenderer::DiskStreamImage(l[size_t(i)].width, l[size_t(i)].height,
                                                                            orx::tPixelType(8), 255, 1);
                }
                // Signed colours and about one tap in five without data.
                const auto fill = [&](int, int, int16_t* c, unsigned char* t) {
                    // The top 15 bits give 0..32767, so colours lie in -8000..24767. The
                    // difference of two such values still fits 16 bits, which mode 0 needs because
                    // it is stored without clamping.
                    for (int i = 0; i < 3; ++i)
                        c[i] = int16_t(int(next() >> 17) - 8000);
                    // r % 255 lies in 0..254 and cannot produce the no-data value by accident.
                    // Holes come from the threshold alone: 50 of 256 is about one pixel in five, 0
                    // gives none.
                    const uint32_t r = next() >> 24;
                    *t = r < k.holes ? 255 : (unsigned char)(r % 255);
                };
                fillLevel(l[0], fill);
                // The coarse level gets random contents before the reduction as well, so that a
                // write outside the target rectangle is noticed.
                fillLevel(l[1], fill);
                // Both copies are taken before the call, since the reduction overwrites level 1.
                // The fine copy is used again for the expansion below, so a reduction that changed
                // level 0 would fail there.
                const reference::Img fine = reference::read(l[0]);
                const reference::Img coarse = reference::read(l[1]);

                _trect r = k.rect;
                DiskBlendPyramid::reduceLevel(&l[0], &l[1], &r, k.wrap, nullptr, binary, false);
                const reference::Img reduced = reference::read(l[1]);
                for (int Y = 0; Y < l[1].height; ++Y)
                    for (int X = 0; X < l[1].width; ++X) {
                        // Coarse pixels whose centre (2X, 2Y) lies in the rectangle.
                        const bool inRect = X >= (k.rect.left + 1) / 2 && X < (k.rect.right + 1) / 2 &&
                                            Y >= (k.rect.top + 1) / 2 && Y < (k.rect.bottom + 1) / 2;
                        // Inside the rectangle the definition applies, outside it the pixel must
                        // still have its earlier value. For the rectangle 5..30 the coarse columns
                        // 3 to 14 are written, with centres 6 to 28.
                        const reference::Px want =
                            inRect ? reference::reduce(fine, X, Y, k.wrap, binary) : coarse[size_t(Y)][size_t(X)];
                        const reference::Px& got = reduced[size_t(Y)][size_t(X)];
                        // Comparing vectors prints all four values of both pixels on a failure.
                        // ASSERT stops at the first bad pixel and keeps the log short.
                        ASSERT_EQ(std::vector<int>({got.c[0], got.c[1], got.c[2], got.t}),
                                  std::vector<int>({want.c[0], want.c[1], want.c[2], want.t}))
                            << "reduce " << where << " at " << X << "," << Y;
                    }
                // The binary switch belongs to the reduction, so the expansion is tested once per
                // case, in the pass without it.
                if (binary)
                    continue;
                // Fresh random data with holes takes the place of the reduced level, whose colours
                // are smooth and whose holes have mostly been filled.
                fillLevel(l[1], fill);
                const reference::Img coarse2 = reference::read(l[1]);
                DiskBlendPyramid::buildLaplaceLevel(&l[0], &l[1], &r, k.mode, k.wrap, nullptr, k.fullSupport);
                const reference::Img expanded = reference::read(l[0]);
                for (int y = 0; y < k.h; ++y)
                    for (int x = 0; x < k.w; ++x) {
                        // The expansion writes fine pixels, so the rectangle applies as it stands,
                        // without the rounding to coarse centres used for the reduction.
                        const bool inRect =
                            x >= k.rect.left && x < k.rect.right && y >= k.rect.top && y < k.rect.bottom;
                        const reference::Px& f = fine[size_t(y)][size_t(x)];
                        const reference::Px want =
                            inRect ? reference::expand(coarse2, f, x, y, k.mode, k.wrap, k.fullSupport) : f;
                        const reference::Px& got = expanded[size_t(y)][size_t(x)];
                        ASSERT_EQ(std::vector<int>({got.c[0], got.c[1], got.c[2], got.t}),
                                  std::vector<int>({want.c[0], want.c[1], want.c[2], want.t}))
                            << "expand " << where << " at " << x << "," << y;
                    }
                p.freePyramid(&l);
            }
        }
    }
}

// The one-byte reduction of the mask pyramid against its 5 x 5 definition,
// on every kernel set: 255 is no data (left out, or counted as 254), at the
// borders, across the 360-degree seam and over long runs of data.
TEST_F(BlendPyramid, OneByteReductionMatchesTheTapByTapKernel)
{
    // As in the test above, but for images with a single byte per pixel. dataOnly selects how a
    // 255 is treated.
    struct Case {
        int w, h;
        bool wrap, dataOnly;
        _trect rect;
        uint32_t holes; // of 256
    };
    // A share of 255 holes in 256 leaves hardly any data, and a share of 0 gives unbroken runs.
    // Widths 1 to 3 again make the taps overlap when wrapping.
    const Case cases[] = {
        {41, 23, false, false, {0, 0, 41, 23}, 50}, {41, 23, true, true, {0, 0, 41, 23}, 50},
        {3, 20, true, false, {0, 0, 3, 20}, 50},    {2, 21, false, true, {0, 0, 2, 21}, 80},
        {1, 20, true, true, {0, 0, 1, 20}, 10},     {37, 21, true, false, {5, 3, 30, 19}, 30},
        {301, 21, false, true, {0, 0, 301, 21}, 3}, {300, 20, true, false, {0, 0, 300, 20}, 3},
        {266, 22, true, true, {7, 2, 250, 21}, 0},  {199, 23, false, false, {1, 1, 198, 23}, 255},
    };
    const auto sets = kernelSets();
    const DefaultKernelsAfter restore;
    for (size_t set = 0; set < sets.size(); ++set) {
        orx::OxRenderer::detail::selectRowKernels(sets[set]);
        for (const Case& k : cases) {
            uint32_t rnd = 777;
            const auto next = [&] { return rnd = rnd * 1664525u + 1013904223u; };
            // The coarse size is calculated as for the pyramid levels: halved and rounded down,
            // with a width of at least 1.
            const int cw = std::max(1, k.w / 2), ch = k.h / 2;
            orx::OxRenderer::DiskStreamImage fine(k.w, k.h, orx::tPixelType(8), 255, 1);
            orx::OxRenderer::DiskStreamImage coarse(cw, ch, orx::tPixelType(8), 255, 1);
            // The expected values are computed from this copy in memory, so they do not depend on
            // what the call does to the images.
            std::vector<std::vector<int>> f(size_t(k.h), std::vector<int>(size_t(k.w)));
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const uint32_t r = next() >> 24;
                    // The second draw takes place for pixels with data alone. The modulus keeps it
                    // in 0..254, away from the no-data value.
                    f[size_t(y)][size_t(x)] = r < k.holes ? 255 : int(next() >> 24) % 255;
                    setByte(&fine, x, y, (unsigned char)f[size_t(y)][size_t(x)]);
                }
            _trect r = k.rect;
            DiskBlendPyramid::alpha255GaussDownsampling(&fine, &coarse, &r, k.dataOnly, k.wrap, nullptr);
            static const int tap[5] = {1, 4, 6, 4, 1};
            for (int Y = 0; Y < ch; ++Y)
                for (int X = 0; X < cw; ++X) {
                    // Starts as no data, which is right in two cases: outside the rectangle, where
                    // the coarse image keeps the 255 it was created with, and inside it when no
                    // tap counted.
                    int want = 255;
                    if (X >= (k.rect.left + 1) / 2 && X < (k.rect.right + 1) / 2 && Y >= (k.rect.top + 1) / 2 &&
                        Y < (k.rect.bottom + 1) / 2) {
                        long long S = 0, V = 0;
                        for (int j = 0; j < 5; ++j) {
                            const int y = 2 * Y + j - 2;
                            if (y < 0 || y >= k.h)
                                continue;
                            for (int i = 0; i < 5; ++i) {
                                const int x = reference::col(2 * X + i - 2, k.w, k.wrap);
                                if (x < 0)
                                    continue;
                                int v = f[size_t(y)][size_t(x)];
                                // With dataOnly a hole is left out of both sums. Otherwise it
                                // joins them as 254, the highest value that still means data. A
                                // window made of holes therefore gives 255 in the first case and
                                // 254 in the second.
                                if (v == 255 && k.dataOnly)
                                    continue;
                                if (v == 255)
                                    v = 254;
                                S += tap[j] * tap[i] * v;
                                V += tap[j] * tap[i];
                            }
                        }
                        // The sum is divided by the weight that took part, so borders do not
                        // darken the result. Here 255 is kept for no data, hence the limit of 254.
                        if (V > 0)
                            want = int(std::min<long long>(254, (S + V / 2) / V));
                    }
                    ASSERT_EQ(int(byteAt(&coarse, X, Y)), want)
                        << (set ? "avx2 " : "plain ") << k.w << "x" << k.h << " wrap " << k.wrap << " dataOnly "
                        << k.dataOnly << " at " << X << "," << Y;
                }
        }
    }
}

// Taking a pyramid apart and adding it up again has to be free of loss. The expansion that is
// subtracted while building is the one added while collapsing, so its rounding cancels out,
// provided that the coarser level has been restored exactly first.
TEST_F(BlendPyramid, BuildAndCollapseGiveTheImageBack)
{
    // The sizes cover even and odd sides, wrapping, strict validity, and a 19 pixel wide image
    // that has a single level and so nothing to subtract.
    struct Case {
        int w, h;
        bool wrap, strict;
    } cases[] = {{300, 200, false, false}, {301, 199, true, false}, {150, 97, false, true}, {19, 40, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " wrap " << k.wrap << " strict " << k.strict);
        DiskBlendPyramid p(k.w, k.h, k.wrap, 4, kSphere);
        p.strictValidity = k.strict;
        p.calcLevels();
        tPyramid l;
        p.allocPyramid(&l, 0, false);
        const auto image = [](int x, int y, int16_t* c, unsigned char* t) {
            for (int i = 0; i < 3; ++i)
                c[i] = pattern(x, y, i);
            // A disc of radius 20 around (60, 50) without data. The 19 pixel wide image does not
            // reach it. Every seventh column elsewhere is half transparent, so validity and
            // partial transparency are tested together.
            const bool hole = (x - 60) * (x - 60) + (y - 50) * (y - 50) < 400;
            *t = hole ? 255 : (x % 7 == 0 ? 128 : 0);
        };
        fillLevel(l[0], image);
        const auto original = orx::test::levelBytes(l[0]);
        _trect r{0, 0, k.w, k.h};
        p.buildGaussLaplace(&l, 0, &r, nullptr, 0, 0);
        // Checks that the build did something. If it left the levels alone, a collapse that also
        // did nothing would pass the comparison below.
        if (l.size() > 1) {
            EXPECT_NE(orx::test::levelBytes(l[0]), original) << "level 0 holds differences now";
        } else {
            EXPECT_EQ(orx::test::levelBytes(l[0]), original) << "a single level stays as it is";
        }
        p.sumUpPyramid(&l, 0, false);
        // Pixels without data carry no colour: compare the others.
        int bad = 0;
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                int16_t want[3], got[3];
                unsigned char tw, tg;
                image(x, y, want, &tw);
                colourAt(l[0], x, y, got, &tg);
                // Transparency has to match everywhere, colour where there is data. Counting the
                // bad pixels gives one message in place of up to 60000.
                bad += tg != tw || (tw != 255 && (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]));
            }
        EXPECT_EQ(bad, 0);
        p.freePyramid(&l);
        EXPECT_FALSE(p.hasError());
    }
}

// Two flat images merged under a mask of 254 on the left, 0 on the right.
void mergeHalves(DiskBlendPyramid& p, int w, int h, bool dither)
{
    // calcLevels comes first because the three allocations depend on it. The pyramids are members
    // of p, since buildLaplaceNMerge works on these and takes none as arguments. They stay
    // allocated for the caller to look at and to free.
    p.calcLevels();
    p.allocPyramid(&p.accumulated, 0, false);
    p.allocPyramid(&p.batchLevels, 0, false);
    p.allocPyramid(&p.masks, 0, true);
    // Both images carry the same fine texture of 0..63 on top of a flat value. They differ by
    // exactly 15000 at each pixel, which makes the expected merge easy to work out.
    fillLevel(p.accumulated[0], [](int x, int y, int16_t* c, unsigned char* t) {
        for (int i = 0; i < 3; ++i)
            c[i] = int16_t(5000 + (pattern(x, y, i) & 63));
        *t = 0;
    });
    fillLevel(p.batchLevels[0], [](int x, int y, int16_t* c, unsigned char* t) {
        for (int i = 0; i < 3; ++i)
            c[i] = int16_t(20000 + (pattern(x, y, i) & 63));
        *t = 0;
    });
    // The seam is slanted: the left part ends at x = w / 2 in row 0 and moves left by one column
    // every three rows. Mask values are the weight of the accumulated image, so 254 keeps nearly
    // all of it and 0 gives way to the batch.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setByte(p.masks[0].alpha, x, y, (x + y / 3) < w / 2 ? 254 : 0);
    _trect r{0, 0, w, h};
    p.buildGaussLaplace(&p.accumulated, 0, &r, nullptr, 0, 0);
    // The batch is just reduced here. Its differences are formed inside buildLaplaceNMerge, level
    // by level together with the merge, so calling buildGaussLaplace on it as well would subtract
    // twice.
    p.buildGauss(&p.batchLevels, int(p.batchLevels.size()), &r, 0);
    p.buildAlphaPyramid(&p.masks, &r, 0, 0);
    p.buildLaplaceNMerge(&r, dither);
    // The merge leaves differences in the accumulated pyramid. Collapsing them turns level 0 back
    // into an image.
    p.sumUpPyramid(&p.accumulated, 0, false);
}

TEST_F(BlendPyramid, MergeUnderAHalfMaskGivesEachSide)
{
    const int w = 256, h = 128;
    DiskBlendPyramid p(w, h, false, 4, kSphere);
    mergeHalves(p, w, h, false);
    int16_t c[3];
    unsigned char t;
    // The sample columns are far from the seam, which for h = 128 runs between x = 128 and about x
    // = 86, so the blurred masks of the coarser levels hardly reach them.
    for (int y : {5, 64, 120})
        for (int x : {4, 20}) {
            // With weights 254 and 1 the expected value is 5000 + 15000 / 255, or about 58.8 above
            // the accumulated colour. The tolerance of 6 allows for rounding on four levels and
            // the remaining blur.
            colourAt(p.accumulated[0], x, y, c, &t);
            // A weight of 254 leaves 1/255 of the batch in the flat parts.
            EXPECT_NEAR(c[1], 5000 + (pattern(x, y, 1) & 63) + 15000 / 255.0, 6) << x << "," << y;
            EXPECT_EQ(t, 0);
        }
    for (int y : {5, 64, 120})
        for (int x : {235, 252}) {
            colourAt(p.accumulated[0], x, y, c, &t);
            // Mask 0 leaves no share for the accumulated image, so the batch colour is expected
            // with a smaller tolerance.
            EXPECT_NEAR(c[1], 20000 + (pattern(x, y, 1) & 63), 2) << x << "," << y;
        }
    p.freePyramid(&p.accumulated);
    p.freePyramid(&p.batchLevels);
    p.freePyramid(&p.masks);
    EXPECT_FALSE(p.hasError());
}

// Two routes to the same merge: building the batch differences during the merge (way 0), or
// building them beforehand and merging the finished levels (way 1). The results must agree byte
// for byte, on all levels.
TEST_F(BlendPyramid, MergingALaplacianBatchEqualsBuildAndMerge)
{
    const int w = 200, h = 150;
    std::vector<uint8_t> results[2];
    for (int way = 0; way < 2; ++way) {
        DiskBlendPyramid p(w, h, false, 4, kSphere);
        p.keepMasks = way == 1;
        p.calcLevels();
        p.allocPyramid(&p.accumulated, 0, false);
        p.allocPyramid(&p.batchLevels, 0, false);
        p.allocPyramid(&p.masks, 0, true);
        // The accumulated image ends at column 150 and the batch starts at column 40. The merge
        // thus meets pixels with data on one side as well as an overlap with both.
        fillLevel(p.accumulated[0], [](int x, int y, int16_t* c, unsigned char* t) {
            for (int i = 0; i < 3; ++i)
                c[i] = pattern(x, y, i);
            *t = x > 150 ? 255 : 0;
        });
        fillLevel(p.batchLevels[0], [](int x, int y, int16_t* c, unsigned char* t) {
            for (int i = 0; i < 3; ++i)
                c[i] = pattern(y, x, i);
            *t = x < 40 ? 255 : 10;
        });
        // A ramp from 0 up to 254, which stops short of the no-data value. At (30, 30) it is 60,
        // the value looked for below when the masks are kept.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                setByte(p.masks[0].alpha, x, y, (unsigned char)std::min(254, x + y));
        _trect r{0, 0, w, h};
        p.buildGaussLaplace(&p.accumulated, 0, &r, nullptr, 0, 0);
        p.buildAlphaPyramid(&p.masks, &r, 0, 0);
        if (way == 0) {
            p.buildGauss(&p.batchLevels, int(p.batchLevels.size()), &r, 0);
            p.buildLaplaceNMerge(&r, false);
            // With keepMasks off, the merge hands back the mask storage as it goes, and a
            // discarded pixel reads as 255. Masks that are needed for a second merge require
            // keepMasks.
            EXPECT_EQ(byteAt(p.masks[0].alpha, 30, 30), 255) << "masks discarded after use";
        } else {
            p.buildGaussLaplace(&p.batchLevels, 0, &r, nullptr, 0, 0);
            p.mergeLevels(&r, false);
            EXPECT_EQ(byteAt(p.masks[0].alpha, 30, 30), 60) << "keep-masks keeps them";
        }
        EXPECT_EQ(byteAt(p.batchLevels[0].alpha, 100, 100), 255) << "the batch is discarded level by level";
        // Taken before any collapse, so differences in the coarser levels show up directly.
        results[way] = orx::test::pyramidBytes(p.accumulated);
        p.freePyramid(&p.accumulated);
        p.freePyramid(&p.batchLevels);
        p.freePyramid(&p.masks);
    }
    // EXPECT_TRUE on the comparison avoids printing two complete pyramids when they differ.
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(BlendPyramid, CopyPyramidAlignsTheCoarsestLevels)
{
    DiskBlendPyramid p(40, 40, false, 4, kSphere);
    p.calcLevels();
    // The sizes are 40, 20 and 10. dst starts at level 1 and holds 20 and 10, so equal indices in
    // the two vectors mean different sizes, and the copy has to pair the levels from the coarse
    // end.
    ASSERT_EQ(p.levelCount, 3);
    tPyramid src, dst, other;
    p.allocPyramid(&src, 0, false);
    p.allocPyramid(&dst, 1, false);
    // Adding the level width makes the contents differ between levels: pixel (0, 0) is 40, 20 or
    // 10. A wrong pairing therefore cannot pass.
    for (auto& l : src)
        fillLevel(l, [&](int x, int y, int16_t* c, unsigned char* t) {
            c[0] = c[1] = c[2] = int16_t(x + 100 * y + l.width);
            *t = uint8_t(x % 200);
        });
    p.copyPyramid(&dst, &src);
    EXPECT_EQ(orx::test::levelBytes(dst[0]), orx::test::levelBytes(src[1]));
    EXPECT_EQ(orx::test::levelBytes(dst[1]), orx::test::levelBytes(src[2]));
    // A first pair of different size stops the copy.
    DiskBlendPyramid q(30, 40, false, 4, kSphere);
    // 30 x 40 has two levels, and starting at level 1 leaves one of 15 x 20. Its partner from the
    // coarse end is 10 x 10, so the first pair already differs and nothing may be written.
    q.calcLevels();
    q.allocPyramid(&other, 1, false);
    const auto before = orx::test::pyramidBytes(other);
    q.copyPyramid(&other, &src);
    EXPECT_EQ(orx::test::pyramidBytes(other), before);
    p.freePyramid(&src);
    p.freePyramid(&dst);
    q.freePyramid(&other);
}

TEST_F(BlendPyramid, MergeLineCases)
{
    // One pixel per case: colour and transparency on both sides, the mask, and the expected
    // result. The mask is the weight of the accumulated side, 255 minus the mask that of the
    // batch.
    struct Case {
        const char* name;
        short dst, src;
        unsigned char dstT, srcT, mask;
        bool dither;
        short wantColour;
        unsigned char wantT;
    } cases[] = {
        {"mask 255 keeps the accumulated colour", 1000, 9000, 0, 0, 255, false, 1000, 0},
        {"mask 0 takes the batch colour", 1000, 9000, 0, 0, 0, false, 9000, 0},
        {"half mask averages", 1000, 9000, 0, 0, 127, false, short(std::trunc((1000 * 127.0 + 9000 * 128.0) / 255)), 0},
        {"opacity weights: transparent accumulated gives way", 1000, 9000, 200, 0, 127, false,
         short(std::trunc((1000 * (127 * 55 / 310.0) + 9000 * (128 * 255 / 310.0)) /
                          (127 * 55 / 310.0 + 128 * 255 / 310.0))),
         0},
        {"only the batch has data: copied, opaque", 1000, 9000, 255, 90, 200, false, 9000, 0},
        {"only the accumulated has data: unchanged", 1000, 9000, 30, 255, 0, false, 1000, 30},
        {"dither leaves mask 1 alone", 1000, 9000, 0, 0, 1, true,
         short(std::trunc((1000 * 1.0 + 9000 * 254.0) / 255)), 0},
        {"dither leaves mask 253 alone", 1000, 9000, 0, 0, 253, true,
         short(std::trunc((1000 * 253.0 + 9000 * 2.0) / 255)), 0},
    };
    // In the half mask case the weights 127 and 128 give 1279000 / 255, cut to 5015. With the
    // accumulated pixel at transparency 200 its opacity falls to 55 against 255, and the same mask
    // gives 7589. Where one side has no data, the mask does not matter: even mask 0 leaves the
    // accumulated pixel as it is.
    for (const Case& c : cases) {
        short dst[3] = {c.dst, c.dst, c.dst}, src[3] = {c.src, c.src, c.src};
        unsigned char dT = c.dstT, sT = c.srcT, m = c.mask;
        _trect r{0, 0, 1, 1};
        // The result replaces dst and dT, while src, sT and the mask are inputs. All pointers
        // refer to the first pixel of the row, with three shorts per colour.
        DiskBlendPyramid::mergeLine(dst, src, &dT, &sT, &r, &m, c.dither);
        EXPECT_EQ(dst[0], c.wantColour) << c.name;
        EXPECT_EQ(dT, c.wantT) << c.name;
    }
    // Dither moves the weights of mask values 2..252 only, and stays near.
    short dst[3] = {1000, 1000, 1000}, src[3] = {9000, 9000, 9000};
    unsigned char dT = 0, sT = 0, m = 128;
    _trect r{0, 0, 1, 1};
    // Two opaque pixels under mask 128 have weights 64 and 63.5. Shifting one unit from one to the
    // other moves the colour by 8000 / 127.5, about 63, around the undithered 4984.
    DiskBlendPyramid::mergeLine(dst, src, &dT, &sT, &r, &m, true);
    // Weights 64 +- 1 each: at most 63 away.
    EXPECT_NEAR(dst[0], (1000 * 128.0 + 9000 * 127.0) / 255, 64);
}

// Two opaque pixels merge in integers; that must equal the weighted formula
// in doubles for every mask value and for colours across the signed range
// of Laplacian levels (dither leaves masks 0, 1 and 253..255 undrawn).
TEST_F(BlendPyramid, OpaqueMergeEqualsTheWeightedFormula)
{
    // The ends of the 16-bit range, the values around zero, and those around 255, where the
    // division by 255 steps to the next integer.
    const short values[] = {-32768, -32767, -12345, -256, -255, -1, 0, 1, 127, 254, 255, 256, 9000, 32766, 32767};
    for (bool dither : {false, true})
        for (int c = 0; c < 256; ++c) {
            // Masks 2 to 252 are left out with dither on, as their weights contain a random draw
            // and no exact result can be given.
            if (dither && c >= 2 && c <= 252)
                continue;
            for (short dv : values)
                for (short sv : values) {
                    // The first two channels exchange the roles of the two values and the third
                    // uses other ones, so mixed-up channels are noticed.
                    short dst[3] = {dv, sv, short(dv / 2)}, src[3] = {sv, dv, short(sv / 3)};
                    const short before[3] = {dst[0], dst[1], dst[2]};
                    unsigned char dT = 0, sT = 0, m = (unsigned char)c;
                    _trect r{0, 0, 1, 1};
                    DiskBlendPyramid::mergeLine(dst, src, &dT, &sT, &r, &m, dither);
                    // Both opacities are 255, so the weights come down to c / 2 and (255 - c) / 2
                    // with the sum 127.5. These are exact in a double, and the division is the one
                    // step that rounds. The result is cut towards zero: mask 1 with colours 0 and
                    // -1 gives -254 / 255, which becomes 0 and not -1.
                    const double f = c * 255.0 / 510.0, g = (255 - c) * 255.0 / 510.0;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(dst[k], short(std::trunc((before[k] * f + src[k] * g) / (f + g))))
                            << "mask " << c << " colours " << before[k] << ", " << src[k];
                    ASSERT_EQ(dT, 0);
                }
        }
}

// The hard expansion of a mask level against its definition (mean of the
// clamped 1, 2 or 4 taps above 127), with tap values at the threshold, on
// every kernel set; the last column is cleared and an odd last row copied.
TEST_F(BlendPyramid, HardMaskExpansionMatchesItsDefinition)
{
    struct Case {
        int fw, fh;
        _trect rect; // coarse pixels
    };
    // Odd and even sizes, a rectangle inside a wide level, and very small levels. The rectangle
    // counts coarse pixels here, unlike in the reduction and expansion tests above.
    const Case cases[] = {
        {81, 41, {0, 0, 40, 20}}, {80, 40, {0, 0, 40, 20}}, {83, 42, {0, 0, 41, 21}},
        {301, 21, {3, 1, 140, 9}}, {2, 3, {0, 0, 1, 1}},    {5, 4, {0, 0, 2, 2}},
    };
    // Chosen around the threshold. The mean is an integer division, so 127 and 128 give 127, which
    // is not above the threshold and becomes 0, while 127 and 129 give 128 and become 255.
    const int values[] = {0, 1, 126, 127, 128, 129, 200, 254, 255};
    const auto sets = kernelSets();
    const DefaultKernelsAfter restore;
    for (size_t set = 0; set < sets.size(); ++set) {
        orx::OxRenderer::detail::selectRowKernels(sets[set]);
        for (const Case& k : cases) {
            uint32_t rnd = 99;
            const auto next = [&] { return rnd = rnd * 1664525u + 1013904223u; };
            const int cw = k.fw / 2, ch = k.fh / 2;
            DiskBlendPyramid p(k.fw, k.fh, false, 4, kSphere);
            _disk_pyramid_level fine, coarse;
            // The expansion writes 0 or 255, so a remaining 77 marks a pixel that was not touched.
            fine.alpha = new orx::OxRenderer::DiskStreamImage(k.fw, k.fh, orx::tPixelType(8), 77, 1);
            coarse.alpha = new orx::OxRenderer::DiskStreamImage(cw, ch, orx::tPixelType(8), 255, 1);
            std::vector<std::vector<int>> c(static_cast<size_t>(ch), std::vector<int>(static_cast<size_t>(cw)));
            std::vector<std::vector<int>> want(size_t(k.fh), std::vector<int>(size_t(k.fw), 77));
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    c[size_t(y)][size_t(x)] = values[(next() >> 16) % 9];
                    setByte(coarse.alpha, x, y, (unsigned char)c[size_t(y)][size_t(x)]);
                }
            for (int y = 0; y < k.fh; ++y)
                for (int x = 0; x < k.fw; ++x)
                    setByte(fine.alpha, x, y, 77);
            // Repeats the outermost coarse pixel for taps beyond the edge. In a level 80 wide,
            // column 79 asks for coarse 39 and 40; both become 39, and the mean is that pixel's
            // own value.
            const auto ci = [](int i, int n) { return std::clamp(i, 0, n - 1); };
            const int y0 = std::max(2 * k.rect.top, 0), y1 = std::min(2 * k.rect.bottom, k.fh);
            const int x0 = std::max(2 * k.rect.left, 0), x1 = std::min(2 * k.rect.right, k.fw);
            for (int y = y0; y < y1; ++y) {
                // Cleared in each row of the rectangle, even if its columns end earlier: for 301
                // columns and a rectangle up to 280, column 300 still becomes 0. It is set before
                // the loop because an even width with a full rectangle reaches the last column,
                // and the expanded value then has to win.
                want[size_t(y)][size_t(k.fw - 1)] = 0;
                for (int x = x0; x < x1; ++x) {
                    int sum = 0, n = 0;
                    // An even position uses one tap and an odd one two, per axis. That makes one
                    // tap for even x and y, two if one of them is odd, four if both are.
                    for (int dy = 0; dy <= (y & 1); ++dy)
                        for (int dx = 0; dx <= (x & 1); ++dx) {
                            sum += c[size_t(ci(y / 2 + dy, ch))][size_t(ci(x / 2 + dx, cw))];
                            ++n;
                        }
                    want[size_t(y)][size_t(x)] = sum / n > 127 ? 255 : 0;
                }
            }
            // Done after all rows are finished, since it copies the final state of the row above,
            // including the cleared last column. The coarse level has no row of its own for an odd
            // last row.
            if ((k.fh & 1) && k.fh >= 3)
                want[size_t(k.fh - 1)] = want[size_t(k.fh - 2)];
            _trect r = k.rect;
            // The coarse level is the first argument here, whereas reduceLevel and
            // buildLaplaceLevel take the fine one first.
            p.expandAlphaLevel(&coarse, &fine, &r);
            for (int y = 0; y < k.fh; ++y)
                for (int x = 0; x < k.fw; ++x)
                    ASSERT_EQ(int(byteAt(fine.alpha, x, y)), want[size_t(y)][size_t(x)])
                        << (set ? "avx2 " : "plain ") << k.fw << "x" << k.fh << " at " << x << "," << y;
            // These levels were put together by hand and are not part of a pyramid that
            // freePyramid could release.
            delete fine.alpha;
            delete coarse.alpha;
        }
    }
}

// Whole rows of mixed pixels (both opaque, one side or none with data, part
// transparent, masks at and beside the dithered range) through every kernel
// set against the weighted formula per pixel; dithered rows use undrawn
// mask values only, and a row without a mask counts as 255.
TEST_F(BlendPyramid, MergeRowsMatchTheWeightedFormula)
{
    // Opaque appears three times and no data twice, so a row holds short runs of equal kinds as
    // well as frequent changes between them.
    const unsigned char transparencies[] = {0, 0, 0, 255, 255, 30, 200, 254};
    const unsigned char masks[] = {0, 1, 2, 3, 127, 200, 252, 253, 254, 255};
    // With dither on, these are the mask values that keep their exact weight. Any other one would
    // make the expected result depend on a random draw.
    const unsigned char undrawn[] = {0, 1, 253, 254, 255};
    const auto sets = kernelSets();
    const DefaultKernelsAfter restore;
    // An odd length leaves a remainder for any even number of pixels handled at once, so the end
    // of the row is tested too.
    const int n = 301;
    for (size_t set = 0; set < sets.size(); ++set) {
        orx::OxRenderer::detail::selectRowKernels(sets[set]);
        // Variant 0 uses the mask without dither, variant 1 adds dither, variant 2 passes no mask
        // at all.
        for (int variant = 0; variant < 3; ++variant) {
            const bool dither = variant == 1, withMask = variant != 2;
            uint32_t rnd = 4242 + uint32_t(variant);
            const auto next = [&] { return rnd = rnd * 1664525u + 1013904223u; };
            std::vector<short> dst(3 * n), src(3 * n);
            std::vector<unsigned char> dT(n), sT(n), m(n);
            for (int x = 0; x < n; ++x) {
                for (int k = 0; k < 3; ++k) {
                    dst[size_t(3 * x + k)] = short(int(next() >> 16) - 32768);
                    src[size_t(3 * x + k)] = short(int(next() >> 16) - 32768);
                }
                dT[size_t(x)] = transparencies[(next() >> 16) % 8];
                sT[size_t(x)] = transparencies[(next() >> 16) % 8];
                m[size_t(x)] = dither ? undrawn[(next() >> 16) % 5] : masks[(next() >> 16) % 10];
            }
            // Starting from the accumulated row covers the two cases without a branch below: data
            // on the accumulated side alone, and data on neither side. Both must stay unchanged.
            std::vector<short> want = dst;
            std::vector<unsigned char> wantT = dT;
            for (int x = 0; x < n; ++x) {
                const bool hasD = dT[size_t(x)] != 255, hasS = sT[size_t(x)] != 255;
                if (hasD && hasS) {
                    const int c = withMask ? m[size_t(x)] : 255;
                    // Opacities are at least 1 here, since transparency 255 was sorted out above.
                    // With c and 255 - c not both zero, f + g is greater than zero and the
                    // division is defined.
                    const double dd = 255 - dT[size_t(x)], e = 255 - sT[size_t(x)];
                    const double f = c * dd / (dd + e), g = (255 - c) * e / (dd + e);
                    for (int k = 0; k < 3; ++k)
                        want[size_t(3 * x + k)] =
                            short(std::trunc((dst[size_t(3 * x + k)] * f + src[size_t(3 * x + k)] * g) / (f + g)));
                    // The merged pixel takes the lower transparency of the two: 30 and 200 give
                    // 30. A pixel copied from the batch alone becomes fully opaque instead,
                    // whatever its transparency was.
                    wantT[size_t(x)] = std::min(dT[size_t(x)], sT[size_t(x)]);
                } else if (hasS) {
                    for (int k = 0; k < 3; ++k)
                        want[size_t(3 * x + k)] = src[size_t(3 * x + k)];
                    wantT[size_t(x)] = 0;
                }
            }
            _trect r{0, 0, n, 1};
            // A null mask pointer has to behave like a row of 255, which gives the batch the
            // weight 0 wherever both sides have data.
            DiskBlendPyramid::mergeLine(dst.data(), src.data(), dT.data(), sT.data(), &r, withMask ? m.data() : nullptr,
                                        dither);
            for (int x = 0; x < n; ++x) {
                const std::string where = std::string(set ? "avx2" : "plain") + " variant " +
                                          std::to_string(variant) + " at " + std::to_string(x);
                ASSERT_EQ(std::vector<int>({dst[size_t(3 * x)], dst[size_t(3 * x + 1)], dst[size_t(3 * x + 2)],
                                            dT[size_t(x)]}),
                          std::vector<int>({want[size_t(3 * x)], want[size_t(3 * x + 1)], want[size_t(3 * x + 2)],
                                            wantT[size_t(x)]}))
                    << where;
            }
        }
    }
}

TEST_F(BlendPyramid, MaskPyramidIsHardBelowAndBlurredAbove)
{
    // Odd sides on purpose. The levels are 81 x 41, 40 x 20 and 20 x 10, so level 0 has a last
    // column and a last row that no coarse pixel covers.
    const int w = 81, h = 41;
    DiskBlendPyramid p(w, h, false, 4, kSphere);
    p.calcLevels();
    ASSERT_EQ(p.levelCount, 3);
    tPyramid m;
    p.allocPyramid(&m, 0, true);
    // Seam placed at level 1 (40 x 20): left half 200, right half 30.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            setByte(m[1].alpha, x, y, x < 20 ? 200 : 30);
    _trect r{0, 0, 40, 20};
    // The third argument names the level that holds the seam. From there the pyramid is filled in
    // both directions: finer levels by the hard expansion, coarser ones by the blurring reduction.
    // The rectangle is in pixels of that level.
    p.buildAlphaPyramid(&m, &r, 1, 0);
    int other = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // 200 is above the threshold of 127 and 30 below it, so level 0 may contain nothing
            // but 255 and 0.
            const unsigned char v = byteAt(m[0].alpha, x, y);
            other += v != 0 && v != 255;
        }
    EXPECT_EQ(other, 0) << "levels below the mask level are hard";
    EXPECT_EQ(byteAt(m[0].alpha, 5, 5), 255);
    EXPECT_EQ(byteAt(m[0].alpha, 60, 5), 0);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(byteAt(m[0].alpha, w - 1, y), 0) << "last column, row " << y;
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(byteAt(m[0].alpha, x, h - 1), byteAt(m[0].alpha, x, h - 2)) << "odd height copies the row";
    // Level 2 is the blurred seam, never 255 inside.
    EXPECT_EQ(byteAt(m[2].alpha, 2, 5), 200);
    // Coarse column 17 reads columns 32 to 36 of level 1, all of them 30, and column 2 reads 2 to
    // 6, all 200. Flat parts keep their value.
    EXPECT_EQ(byteAt(m[2].alpha, 17, 5), 30);
    // Column 10 is centred on column 20, just right of the seam. Weights 1 and 4 fall on 200, and
    // 6, 4 and 1 on 30, which is about 83. The test asks just for a value between the two sides.
    const unsigned char mid = byteAt(m[2].alpha, 10, 5);
    EXPECT_GT(mid, 30);
    EXPECT_LT(mid, 200);
    p.freePyramid(&m);
}

TEST_F(BlendPyramid, OneByteExpansionAndSampler)
{
    DiskBlendPyramid p(40, 20, false, 4, kSphere);
    p.calcLevels();
    tPyramid l;
    p.allocPyramid(&l, 0, false);
    // The right half of the coarse level has no data. Both expansions below read the same level
    // and differ in the dataOnly flag.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            setByte(l[1].alpha, x, y, x < 10 ? 100 : 255);
    _trect all{0, 0, 40, 20};
    DiskBlendPyramid::alpha255GaussUpsampling(l[0].alpha, l[1].alpha, &all, true, false, false, false);
    // Fine (4, 4) uses coarse pixels 1 to 3 and fine (30, 4) uses columns 14 to 16, so both lie
    // well inside their halves and the edge between them has no effect.
    EXPECT_EQ(byteAt(l[0].alpha, 4, 4), 100);
    EXPECT_EQ(byteAt(l[0].alpha, 30, 4), 255) << "dataOnly: no sample counts";
    DiskBlendPyramid::alpha255GaussUpsampling(l[0].alpha, l[1].alpha, &all, false, false, false, false);
    EXPECT_EQ(byteAt(l[0].alpha, 30, 4), 254) << "255 counts as 254";

    // Bilinear sample: neighbours without data are left out.
    fillLevel(l[0], [](int x, int, int16_t* c, unsigned char* t) {
        c[0] = c[1] = c[2] = int16_t(x * 100);
        *t = x == 6 ? 255 : 0;
    });
    short a, b, c;
    // The colour is a ramp of 100 per column, so the sample shows its own position: at x = 2.25 it
    // is 0.75 * 200 + 0.25 * 300 = 225.
    DiskBlendPyramid::interpol(&l[0], 2.25, 3.5, &a, &b, &c, false);
    EXPECT_EQ(a, 225);
    // Halfway between columns 5 and 6, but column 6 has no data. Its weight is dropped and the
    // rest scaled up, which gives 500 and not 550.
    DiskBlendPyramid::interpol(&l[0], 5.5, 3.0, &a, &b, &c, false);
    EXPECT_EQ(a, 500) << "the neighbour without data does not count";
    // The last argument turns on wrapping. The right neighbour of column 39 is then column 0 with
    // colour 0, and the mean is 1950.
    DiskBlendPyramid::interpol(&l[0], 39.5, 3.0, &a, &b, &c, true);
    EXPECT_EQ(a, short(std::trunc(0 * 0.5f + 3900 * 0.5f + 0.5f))) << "wraps to column 0";
    p.freePyramid(&l);
}

// The dithered expansion draws one number per pixel with a value, in row
// order, from the shared generator. Rows run in parallel, each from its own
// position in the sequence: the result and the generator's state afterwards
// must equal drawing in order, on any number of threads and at the borders
// (rows and columns without taps draw nothing).
TEST_F(BlendPyramid, DitheredExpansionDrawsInRowOrderOnAnyThreadCount)
{
    const int W = 150, H = 190, w = 75, h = 95;
    DiskBlendPyramid p(W, H, false, 4, kSphere);
    p.calcLevels();
    tPyramid l;
    p.allocPyramid(&l, 0, false);
    // One coarse pixel in nine is 255. The call below has dataOnly off, so these count as 254 and
    // no pixel is left out for lack of data.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setByte(l[1].alpha, x, y, (x * 7 + y * 13) % 9 == 0 ? 255 : uint8_t((x * 37 + y * 11) % 250));
    // Expected: the expansion with the draws taken one by one in row order.
    struct Rect {
        _trect r;
        bool wrap;
    } rects[] = {{{0, 0, W, H}, false}, {{3, 5, 141, 187}, false}, {{0, 0, W, H}, true}};
    for (const Rect& rc : rects) {
        const uint32_t seed = 0x1234567u + uint32_t(rc.r.left);
        // ditherDraw reads and advances this shared state. Setting it fixes the whole sequence of
        // draws for the expected values.
        orx::OxRenderer::g_seed = seed;
        // Pixels outside the rectangle are expected to be 255. Level 0 is not reset between the
        // rounds, so the smaller rectangle also checks that nothing from the full one before it
        // remains.
        std::vector<unsigned char> expected(size_t(W) * H, 255);
        for (int y = rc.r.top; y < rc.r.bottom; ++y)
            for (int x = rc.r.left; x < rc.r.right; ++x) {
                // Coarse taps per axis: 1 6 1 around f / 2 for even f, 4 4 for odd.
                const auto taps = [](int f, int* idx, int* wt) {
                    const int m = f / 2;
                    if (f % 2 == 0) {
                        idx[0] = m - 1, idx[1] = m, idx[2] = m + 1, wt[0] = 1, wt[1] = 6, wt[2] = 1;
                        return 3;
                    }
                    idx[0] = m, idx[1] = m + 1, wt[0] = wt[1] = 4;
                    return 2;
                };
                int ry[3], wy[3], rx[3], wx[3];
                const int ny = taps(y, ry, wy), nx = taps(x, rx, wx);
                long long S = 0, V = 0;
                for (int j = 0; j < ny; ++j) {
                    if (ry[j] < 0 || ry[j] >= h)
                        continue;
                    for (int i = 0; i < nx; ++i) {
                        int cx = rx[i];
                        if (cx < 0 || cx >= w) {
                            // Without wrapping, a tap beyond the side is dropped and V gets
                            // smaller; with wrapping it reads the opposite side. Rows have no such
                            // choice, taps above and below are dropped in both cases.
                            if (!rc.wrap)
                                continue;
                            cx = (cx % w + w) % w;
                        }
                        int v = byteAt(l[1].alpha, cx, ry[j]);
                        if (v == 255)
                            v = 254;
                        S += wy[j] * wx[i] * v;
                        V += wy[j] * wx[i];
                    }
                }
                // The draw must stay inside this condition, as a draw for a pixel without taps
                // would shift all later ones. In these rectangles the tap at f / 2 exists for each
                // pixel, so the full one takes 150 * 190 = 28500 draws.
                if (V > 0) {
                    // The draw is added before the value is cut, so it shifts the rounding at
                    // random. The clamp keeps the result at 254 or below, because 255 would turn
                    // the pixel into one without data.
                    const double v = std::trunc(double(S) / double(V) + orx::OxRenderer::ditherDraw() + 0.5);
                    expected[size_t(y) * W + x] = (unsigned char)std::clamp(v, 0.0, 254.0);
                }
            }
        const uint32_t after = orx::OxRenderer::g_seed;
        for (int cores : {1, 8}) {
            Cores n(cores);
            // Back to the first state, as the expected values and the previous round have moved it
            // on.
            orx::OxRenderer::g_seed = seed;
            _trect r = rc.r;
            DiskBlendPyramid::alpha255GaussUpsampling(l[0].alpha, l[1].alpha, &r, false, rc.wrap, false, true);
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    wrong += byteAt(l[0].alpha, x, y) != expected[size_t(y) * W + x];
            EXPECT_EQ(wrong, 0) << cores << " cores, rectangle from " << rc.r.left << ", wrap " << rc.wrap;
            // The state afterwards matters as much as the pixels: if it were off by one draw, the
            // next dithered step would depend on the number of threads.
            EXPECT_EQ(orx::OxRenderer::g_seed.load(), after) << cores << " cores: the generator's next state";
        }
    }
    p.freePyramid(&l);
}

TEST_F(BlendPyramid, RectanglesAndValidity)
{
    // The margin is 2 pixels for two levels and 2 + 4 = 6 for three. With a 360-degree image, a
    // rectangle that passes a side after growing takes the full width: 2 - 6 is below 0, and 38 +
    // 6 is above 40. The rows are simply limited to the image.
    struct Case {
        int w, h;
        bool is360;
        _trect in, out;
    } cases[] = {
        {20, 20, false, {5, 5, 10, 10}, {3, 3, 12, 12}},      // two levels: 2 pixels
        {40, 40, false, {10, 10, 20, 20}, {4, 4, 26, 26}},    // three levels: 6 pixels
        {19, 19, false, {5, 5, 10, 10}, {5, 5, 10, 10}},      // one level: none
        {40, 40, true, {2, 10, 20, 20}, {0, 4, 40, 26}},      // touches the left side
        {40, 40, true, {10, 10, 38, 20}, {0, 4, 40, 26}},     // touches the right side
        {80, 40, true, {20, 10, 40, 20}, {14, 4, 46, 26}},    // inside
    };
    for (const Case& c : cases) {
        DiskBlendPyramid p(c.w, c.h, c.is360, 4, kSphere);
        p.calcLevels();
        _trect r = c.in;
        // The rectangle is changed in place, so the loop works on a copy of the case.
        p.enhanceValidRect(&r);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    DiskBlendPyramid p(40, 40, false, 4, kSphere);
    p.calcLevels();
    p.allocPyramid(&p.accumulated, 0, false);
    _trect r{5, 5, 8, 8};
    p.enhanceAlphaRect(&r, 1); // 2^(3 - 1) = 4, clamped to 20 x 20
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.right, 12);
    // A new level reads as no data (255). setValid makes the whole image opaque, checked here at
    // its last pixel.
    p.setValid(p.accumulated[1].alpha);
    EXPECT_EQ(byteAt(p.accumulated[1].alpha, 19, 19), 0);
}

TEST_F(BlendPyramid, PoleRowsAreSmoothedOnlyForFullSpheres)
{
    // The first case meets all three conditions for smoothing: type 4, a 360-degree image, and a
    // pitch range that reaches the pole. Each of the others breaks exactly one of them.
    struct Case {
        int type;
        bool is360;
        double pitchMin;
        bool changed;
    } cases[] = {{4, true, -90, true}, {2, true, -90, false}, {4, false, -90, false}, {4, true, -80, false}};
    for (const Case& k : cases) {
        DiskBlendPyramid p(360, 180, k.is360, k.type, {0, 360, k.pitchMin, 90});
        // Set by hand in place of calcLevels, so that a single level is allocated whatever the
        // size would give.
        p.levelCount = 1;
        tPyramid l;
        p.allocPyramid(&l, 0, false);
        // A ramp from 0 to 3590 along the row, which jumps at the seam. Its mean is 10 * 359 / 2 =
        // 1795, and an unsmoothed row shows its two ends unchanged.
        fillLevel(l[0], [](int x, int, int16_t* c, unsigned char* t) {
            c[0] = c[1] = c[2] = int16_t(x * 10);
            *t = 0;
        });
        double degrees = 8.0;
        p.poleAdjust(&l[0], &degrees);
        int16_t c0[3], c1[3];
        unsigned char t;
        colourAt(l[0], 0, 0, c0, &t);
        colourAt(l[0], 359, 0, c1, &t);
        if (k.changed) {
            EXPECT_EQ(c0[0], c1[0]) << "row 0 becomes the row mean";
            EXPECT_EQ(c0[0], 1795);
            // The call halves the angle it is given through the pointer, from 8 to 4 degrees, so
            // the caller's variable is changed.
            EXPECT_EQ(degrees, 4.0);
        } else {
            EXPECT_EQ(c0[0], 0);
            EXPECT_EQ(c1[0], 3590);
        }
        p.freePyramid(&l);
    }
}

// A complete merge with dither has to give the same bytes on one core and on eight. This covers
// the order of the random draws as well as the way rows are divided among threads.
TEST_F(BlendPyramid, ResultsDoNotDependOnTheThreadCount)
{
    const int w = 700, h = 300;
    std::vector<uint8_t> results[2];
    int run = 0;
    for (int cores : {1, 8}) {
        Cores use(cores);
        // Both runs must start from the same generator state, since the first one leaves it
        // advanced.
        orx::OxRenderer::g_seed = 12345678u;
        DiskBlendPyramid p(w, h, true, 4, kSphere);
        mergeHalves(p, w, h, true);
        results[run++] = orx::test::pyramidBytes(p.accumulated);
        p.freePyramid(&p.accumulated);
        p.freePyramid(&p.batchLevels);
        p.freePyramid(&p.masks);
    }
    // Two empty results would compare equal, so make sure there is something to compare.
    ASSERT_FALSE(results[0].empty());
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(BlendPyramid, FullDiskIsReportedByFreePyramid)
{
    Mgr::swapCompressed = false; // blocks of the pattern would compress well
    Mgr::global_init(dir.path().string());
    // Level 0 needs 1400 * 1200 * 6 bytes for colour alone, about 10 MB. It does not fit in 8 MB,
    // so blocks have to be written to disk during the test.
    Mgr::limitBlocksInMemMB(8);
    orx::test::allowWrites(2);
    // Replaces the write function of the swap layer with the failing one. The hook is global, so
    // it has to be put back before the test ends.
    orx::OxRenderer::detail::swapIo().write = orx::test::failingWrite;
    DiskBlendPyramid p(1400, 1200, false, 4, kSphere);
    p.calcLevels();
    tPyramid l;
    p.allocPyramid(&l, 0, false);
    fillLevel(l[0], [](int x, int y, int16_t* c, unsigned char* t) {
        for (int i = 0; i < 3; ++i)
            c[i] = pattern(x, y, i);
        *t = 0;
    });
    _trect r{0, 0, 1400, 1200};
    p.buildGaussLaplace(&l, 0, &r, nullptr, 0, 0);
    // The default functions return before the levels are freed. The error found below must
    // therefore come from the writes that failed earlier and has to be remembered until then.
    orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
    EXPECT_FALSE(p.hasError()) << "read only when the levels are freed";
    p.freePyramid(&l);
    // A caller has to free the levels first and ask hasError afterwards. Asked before, it returns
    // false even though writes have already failed.
    EXPECT_TRUE(p.hasError());
}

} // namespace
