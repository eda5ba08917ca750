// Disk blend pyramid operations over a private disk store: level geometry,
// the reduction and expansion kernels at borders and across the 360-degree
// seam, build + collapse round trips, the masked merge, the mask pyramid,
// thread-count independence and disk errors.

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
#include <unistd.h>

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

const _map_section kSphere{0, 360, -90, 90};

class BlendPyramid : public orx::test::DiskStreamTest {
protected:
    static void SetUpTestSuite() { orx::initFuncThreadMultiThreading(); }
    void TearDown() override
    {
        FuncThread::overrideNumberOfCores(0);
        orx::test::DiskStreamTest::TearDown();
    }
};

struct Cores {
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

TEST_F(BlendPyramid, LevelCountAndSizes)
{
    struct Case {
        int w, h, levels;
    } cases[] = {{19, 500, 1}, {500, 19, 1}, {20, 20, 2}, {40, 40, 3}, {39, 80, 2}, {1000, 30, 2}, {256, 128, 4}};
    for (const Case& c : cases) {
        DiskBlendPyramid p(c.w, c.h, false, 4, kSphere);
        EXPECT_EQ(p.calcLevels(), c.levels) << c.w << " x " << c.h;
    }
    DiskBlendPyramid p(20, 20, false, 4, kSphere);
    p.calcLevels();
    tPyramid levels;
    p.allocPyramid(&levels, 0, false);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].width, 10);
    EXPECT_EQ(levels[1].colour->pixelType, orx::tPixelType(11));
    EXPECT_EQ(levels[1].alpha->pixelType, orx::tPixelType(8));
    EXPECT_EQ(byteAt(levels[1].alpha, 3, 3), 255) << "a new level has no data";
    tPyramid masks;
    p.allocPyramid(&masks, 1, true);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].colour, nullptr);
    EXPECT_EQ(masks[0].width, 10);
    p.freePyramid(&levels);
    p.freePyramid(&masks);
    EXPECT_TRUE(levels.empty());
    EXPECT_FALSE(p.hasError());
}

TEST_F(BlendPyramid, EmptyOutputIsRefused)
{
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
    _trect all{0, 0, 40, 20};
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    int16_t c[3];
    unsigned char t;
    colourAt(l[1], 0, 0, c, &t);
    EXPECT_EQ(c[0], 1000);
    EXPECT_EQ(t, (121 * 100 + 128) / 256) << "outside pixels count as opaque";
    colourAt(l[1], 10, 5, c, &t);
    EXPECT_EQ(t, 100);

    // No data in the window, and one pixel of data with binary transparency.
    fillLevel(l[0], [](int x, int y, int16_t* c, unsigned char* t) {
        c[0] = c[1] = c[2] = 7000;
        *t = (x == 21 && y == 10) ? 40 : 255;
    });
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    colourAt(l[1], 3, 3, c, &t);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(t, 255);
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, true, false);
    colourAt(l[1], 10, 5, c, &t);
    EXPECT_EQ(t, 0) << "binary transparency: any data is opaque";
    EXPECT_EQ(c[0], 7000);

    // The last columns reach column 0 only across the seam.
    fillLevel(l[0], [](int x, int, int16_t* c, unsigned char* t) {
        c[0] = c[1] = c[2] = x >= 38 ? 30000 : 1000;
        *t = 0;
    });
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, false, nullptr, false, false);
    colourAt(l[1], 0, 5, c, &t);
    EXPECT_EQ(c[0], 1000);
    DiskBlendPyramid::reduceLevel(&l[0], &l[1], &all, true, nullptr, false, false);
    colourAt(l[1], 0, 5, c, &t);
    EXPECT_GT(c[0], 1000);
    EXPECT_EQ(c[0], (5 * 30000 + 11 * 1000 + 8) / 16);
    p.freePyramid(&l);
}

TEST_F(BlendPyramid, BuildAndCollapseGiveTheImageBack)
{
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
            const bool hole = (x - 60) * (x - 60) + (y - 50) * (y - 50) < 400;
            *t = hole ? 255 : (x % 7 == 0 ? 128 : 0);
        };
        fillLevel(l[0], image);
        const auto original = orx::test::levelBytes(l[0]);
        _trect r{0, 0, k.w, k.h};
        p.buildGaussLaplace(&l, 0, &r, nullptr, 0, 0);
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
    p.calcLevels();
    p.allocPyramid(&p.accumulated, 0, false);
    p.allocPyramid(&p.batchLevels, 0, false);
    p.allocPyramid(&p.masks, 0, true);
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
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setByte(p.masks[0].alpha, x, y, (x + y / 3) < w / 2 ? 254 : 0);
    _trect r{0, 0, w, h};
    p.buildGaussLaplace(&p.accumulated, 0, &r, nullptr, 0, 0);
    p.buildGauss(&p.batchLevels, int(p.batchLevels.size()), &r, 0);
    p.buildAlphaPyramid(&p.masks, &r, 0, 0);
    p.buildLaplaceNMerge(&r, dither);
    p.sumUpPyramid(&p.accumulated, 0, false);
}

TEST_F(BlendPyramid, MergeUnderAHalfMaskGivesEachSide)
{
    const int w = 256, h = 128;
    DiskBlendPyramid p(w, h, false, 4, kSphere);
    mergeHalves(p, w, h, false);
    int16_t c[3];
    unsigned char t;
    for (int y : {5, 64, 120})
        for (int x : {4, 20}) {
            colourAt(p.accumulated[0], x, y, c, &t);
            // A weight of 254 leaves 1/255 of the batch in the flat parts.
            EXPECT_NEAR(c[1], 5000 + (pattern(x, y, 1) & 63) + 15000 / 255.0, 6) << x << "," << y;
            EXPECT_EQ(t, 0);
        }
    for (int y : {5, 64, 120})
        for (int x : {235, 252}) {
            colourAt(p.accumulated[0], x, y, c, &t);
            EXPECT_NEAR(c[1], 20000 + (pattern(x, y, 1) & 63), 2) << x << "," << y;
        }
    p.freePyramid(&p.accumulated);
    p.freePyramid(&p.batchLevels);
    p.freePyramid(&p.masks);
    EXPECT_FALSE(p.hasError());
}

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
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                setByte(p.masks[0].alpha, x, y, (unsigned char)std::min(254, x + y));
        _trect r{0, 0, w, h};
        p.buildGaussLaplace(&p.accumulated, 0, &r, nullptr, 0, 0);
        p.buildAlphaPyramid(&p.masks, &r, 0, 0);
        if (way == 0) {
            p.buildGauss(&p.batchLevels, int(p.batchLevels.size()), &r, 0);
            p.buildLaplaceNMerge(&r, false);
            EXPECT_EQ(byteAt(p.masks[0].alpha, 30, 30), 255) << "masks discarded after use";
        } else {
            p.buildGaussLaplace(&p.batchLevels, 0, &r, nullptr, 0, 0);
            p.mergeLevels(&r, false);
            EXPECT_EQ(byteAt(p.masks[0].alpha, 30, 30), 60) << "keep-masks keeps them";
        }
        EXPECT_EQ(byteAt(p.batchLevels[0].alpha, 100, 100), 255) << "the batch is discarded level by level";
        results[way] = orx::test::pyramidBytes(p.accumulated);
        p.freePyramid(&p.accumulated);
        p.freePyramid(&p.batchLevels);
        p.freePyramid(&p.masks);
    }
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(BlendPyramid, CopyPyramidAlignsTheCoarsestLevels)
{
    DiskBlendPyramid p(40, 40, false, 4, kSphere);
    p.calcLevels();
    ASSERT_EQ(p.levelCount, 3);
    tPyramid src, dst, other;
    p.allocPyramid(&src, 0, false);
    p.allocPyramid(&dst, 1, false);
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
    for (const Case& c : cases) {
        short dst[3] = {c.dst, c.dst, c.dst}, src[3] = {c.src, c.src, c.src};
        unsigned char dT = c.dstT, sT = c.srcT, m = c.mask;
        _trect r{0, 0, 1, 1};
        DiskBlendPyramid::mergeLine(dst, src, &dT, &sT, &r, &m, c.dither);
        EXPECT_EQ(dst[0], c.wantColour) << c.name;
        EXPECT_EQ(dT, c.wantT) << c.name;
    }
    // Dither moves the weights of mask values 2..252 only, and stays near.
    short dst[3] = {1000, 1000, 1000}, src[3] = {9000, 9000, 9000};
    unsigned char dT = 0, sT = 0, m = 128;
    _trect r{0, 0, 1, 1};
    DiskBlendPyramid::mergeLine(dst, src, &dT, &sT, &r, &m, true);
    // Weights 64 +- 1 each: at most 63 away.
    EXPECT_NEAR(dst[0], (1000 * 128.0 + 9000 * 127.0) / 255, 64);
}

TEST_F(BlendPyramid, MaskPyramidIsHardBelowAndBlurredAbove)
{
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
    p.buildAlphaPyramid(&m, &r, 1, 0);
    int other = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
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
    EXPECT_EQ(byteAt(m[2].alpha, 17, 5), 30);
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
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            setByte(l[1].alpha, x, y, x < 10 ? 100 : 255);
    _trect all{0, 0, 40, 20};
    DiskBlendPyramid::alpha255GaussUpsampling(l[0].alpha, l[1].alpha, &all, true, false, false, false);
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
    DiskBlendPyramid::interpol(&l[0], 2.25, 3.5, &a, &b, &c, false);
    EXPECT_EQ(a, 225);
    DiskBlendPyramid::interpol(&l[0], 5.5, 3.0, &a, &b, &c, false);
    EXPECT_EQ(a, 500) << "the neighbour without data does not count";
    DiskBlendPyramid::interpol(&l[0], 39.5, 3.0, &a, &b, &c, true);
    EXPECT_EQ(a, short(std::trunc(0 * 0.5f + 3900 * 0.5f + 0.5f))) << "wraps to column 0";
    p.freePyramid(&l);
}

TEST_F(BlendPyramid, RectanglesAndValidity)
{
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
    p.setValid(p.accumulated[1].alpha);
    EXPECT_EQ(byteAt(p.accumulated[1].alpha, 19, 19), 0);
}

TEST_F(BlendPyramid, PoleRowsAreSmoothedOnlyForFullSpheres)
{
    struct Case {
        int type;
        bool is360;
        double pitchMin;
        bool changed;
    } cases[] = {{4, true, -90, true}, {2, true, -90, false}, {4, false, -90, false}, {4, true, -80, false}};
    for (const Case& k : cases) {
        DiskBlendPyramid p(360, 180, k.is360, k.type, {0, 360, k.pitchMin, 90});
        p.levelCount = 1;
        tPyramid l;
        p.allocPyramid(&l, 0, false);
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
            EXPECT_EQ(degrees, 4.0);
        } else {
            EXPECT_EQ(c0[0], 0);
            EXPECT_EQ(c1[0], 3590);
        }
        p.freePyramid(&l);
    }
}

TEST_F(BlendPyramid, ResultsDoNotDependOnTheThreadCount)
{
    const int w = 700, h = 300;
    std::vector<uint8_t> results[2];
    int run = 0;
    for (int cores : {1, 8}) {
        Cores use(cores);
        orx::OxRenderer::g_seed = 12345678u;
        DiskBlendPyramid p(w, h, true, 4, kSphere);
        mergeHalves(p, w, h, true);
        results[run++] = orx::test::pyramidBytes(p.accumulated);
        p.freePyramid(&p.accumulated);
        p.freePyramid(&p.batchLevels);
        p.freePyramid(&p.masks);
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(BlendPyramid, FullDiskIsReportedByFreePyramid)
{
    Mgr::swapCompressed = false; // blocks of the pattern would compress well
    Mgr::global_init(dir.path().string());
    Mgr::limitBlocksInMemMB(8);
    orx::test::allowWrites(2);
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
    orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
    EXPECT_FALSE(p.hasError()) << "read only when the levels are freed";
    p.freePyramid(&l);
    EXPECT_TRUE(p.hasError());
}

} // namespace
