#include "core/registration/image_compare.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace orx;
using namespace orx::test;

namespace {

// Deterministic texture of a wide scene; crops of it overlap exactly.
uint32_t scene(int x, int y)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h & 0x00FFFFFFu; // opaque
}

std::unique_ptr<PanoImage> sceneCrop8(int x0, int y0, int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPx8(*img, x, y, scene(x0 + x, y0 + y));
    return img;
}

struct Gamma : ::testing::Test {
    void SetUp() override { ImageCompare::init(); }
};

} // namespace

TEST_F(Gamma, TableIsIdentityThroughGamma18)
{
    EXPECT_EQ(ImageCompare::Gamma18[0], 0);
    EXPECT_EQ(ImageCompare::Gamma18[255], 255);
    EXPECT_EQ(ImageCompare::Gamma18[64], int(255.0 * std::pow(64 / 255.0, 1 / 1.8) + 0.5));
    EXPECT_EQ(ImageCompare::Gamma18[64], 118);
}

TEST_F(Gamma, IdenticalImagesScoreZero)
{
    auto a = sceneCrop8(0, 0, 40, 30);
    auto b = sceneCrop8(0, 0, 40, 30);
    unsigned n = 0;
    EXPECT_EQ(ImageCompare::std_compare(a.get(), b.get(), 0, 0, false, nullptr), 0.0);
    EXPECT_EQ(ImageCompare::std_compare(a.get(), b.get(), 0, 0, true, &n), 0.0);
    EXPECT_EQ(n, 40u * 30u);
    EXPECT_EQ(ImageCompare::compare(a.get(), b.get(), 0, 0), 0.0);
    int c = -1;
    EXPECT_EQ(ImageCompare::differenz({0, 0, 40, 30}, 0, 0, a.get(), b.get(), &c, true), 0.0);
    EXPECT_EQ(c, 1200);
    EXPECT_EQ(ImageCompare::tile_compare(a.get(), b.get(), 2, 2, 2, 2, 8, 8, 35, false), 3.0);
}

TEST_F(Gamma, KnownOffsetIsTheBestPlacement)
{
    // b shows the scene from (35, 3): placed there over a it matches exactly.
    auto a = sceneCrop8(0, 0, 60, 40);
    auto b = sceneCrop8(35, 3, 40, 40);
    for (bool detailed : {false, true}) {
        double best = 1e30;
        int bx = 0, by = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = 20; dx <= 50; ++dx) {
                const double s = ImageCompare::std_compare(a.get(), b.get(), dx, dy, detailed, nullptr);
                if (s < best) {
                    best = s;
                    bx = dx;
                    by = dy;
                }
            }
        EXPECT_EQ(bx, 35) << detailed;
        EXPECT_EQ(by, 3) << detailed;
        EXPECT_EQ(best, 0.0);
    }
    EXPECT_EQ(ImageCompare::compare(a.get(), b.get(), 35, 3), 0.0);
    EXPECT_GT(ImageCompare::compare(a.get(), b.get(), 36, 3), 50.0);
}

TEST_F(Gamma, WorkedValues)
{
    // Constant colours: every pair differs by 3 + 5 + 10.
    auto a = filled8(20, 10, bgra(10, 20, 30, 0));
    auto b = filled8(20, 10, bgra(13, 25, 40, 0));
    unsigned n = 0;
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(a.get(), b.get(), 4, 2, false, nullptr), 18.0);
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(a.get(), b.get(), 4, 2, true, &n), 0.25 * 18.0);
    EXPECT_EQ(n, 16u * 8u);
    EXPECT_DOUBLE_EQ(ImageCompare::compare(a.get(), b.get(), 4, 2), 18.0);

    // Blue differences of 0 and 10 in equal numbers: mean 5, sd 5.
    auto z = filled8(10, 10, bgra(0, 0, 0, 0));
    auto h = filled8(10, 10, bgra(0, 0, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            setPx8(*h, x, y, bgra(10, 0, 0, 0));
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(z.get(), h.get(), 0, 0, true, &n), 5.0 + 0.25 * 5.0);
    EXPECT_EQ(n, 100u);

    // Gamma: 64 against 0 on one channel.
    auto g = filled8(4, 4, bgra(64, 0, 0, 0));
    int c = 0;
    EXPECT_DOUBLE_EQ(ImageCompare::differenz({0, 0, 4, 4}, 0, 0, g.get(), z.get(), &c, false), 64.0);
    EXPECT_DOUBLE_EQ(ImageCompare::differenz({0, 0, 4, 4}, 0, 0, g.get(), z.get(), &c, true), 118.0);
}

TEST_F(Gamma, TooFewPairsScoreWorst)
{
    // Matching pixels, but only 1 in 10 present: below an eighth.
    auto a = filled8(10, 10, bgra(50, 50, 50, 0));
    auto b = filled8(10, 10, bgra(50, 50, 50, 255));
    for (int y = 0; y < 10; ++y)
        setPx8(*b, 3, y, bgra(50, 50, 50, 0));
    EXPECT_EQ(ImageCompare::std_compare(a.get(), b.get(), 0, 0, false, nullptr), 765.0);
    EXPECT_EQ(ImageCompare::compare(a.get(), b.get(), 0, 0), 765.0);

    // Exactly one pair: mean 765, no deviation.
    auto one = filled8(10, 10, bgra(50, 50, 50, 255));
    setPx8(*one, 9, 9, bgra(50, 50, 50, 0));
    unsigned n = 0;
    EXPECT_EQ(ImageCompare::std_compare(a.get(), one.get(), 0, 0, false, nullptr), 765.0);
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(a.get(), one.get(), 0, 0, true, &n), 0.25 * 765.0);
    EXPECT_EQ(n, 1u);

    // The bound is 8 n against rows x (first's width - dx): exactly an eighth
    // still scores, one pair less is the worst score.
    struct Case {
        int dx, present;
        bool scored;
    };
    const auto wide = filled8(16, 8, bgra(50, 50, 50, 0));
    for (const Case& c : {Case{0, 16, true}, Case{0, 15, false}, Case{4, 12, true}, Case{4, 11, false},
                          Case{-2, 18, true}, Case{-2, 17, false}}) {
        auto part = filled8(8, 8, bgra(50, 50, 50, 255));
        for (int i = 0; i < c.present; ++i)
            setPx8(*part, 2 + i % 6, i / 6, bgra(50, 50, 50, 0));
        const double want = c.scored ? 0.0 : 765.0;
        EXPECT_EQ(ImageCompare::std_compare(wide.get(), part.get(), c.dx, 0, false, nullptr), want) << c.dx << " " << c.present;
        EXPECT_EQ(ImageCompare::compare(wide.get(), part.get(), c.dx, 0), want) << c.dx << " " << c.present;
    }

    // No pairs at all: the deviations count as 10,000,000 each.
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(a.get(), a.get(), 100, 0, true, &n), 3e7 + 0.25 * 765.0);
    EXPECT_EQ(n, 0u);
}

TEST_F(Gamma, TransparentSixteenBitPixelsNeverCount)
{
    // Different colours behind no-data transparency (0xFF00 and above).
    auto a = filled16(8, 8, bgra16(0x1000, 0x2000, 0x3000, 0));
    auto b = filled16(8, 8, bgra16(0x1000, 0x2000, 0x3000, 0));
    for (int x = 0; x < 8; ++x) {
        setPx16(*b, x, 0, bgra16(0xFFFF, 0, 0, 0xFF00));
        setPx16(*a, x, 7, bgra16(0, 0xFFFF, 0, 0xFFFF));
    }
    unsigned n = 0;
    EXPECT_EQ(ImageCompare::std_compare(a.get(), b.get(), 0, 0, true, &n), 0.0);
    EXPECT_EQ(n, 48u);
    EXPECT_EQ(ImageCompare::compare(a.get(), b.get(), 0, 0), 0.0);
    int c = 0;
    EXPECT_EQ(ImageCompare::differenz({0, 0, 8, 8}, 0, 0, a.get(), b.get(), &c, false), 0.0);
    EXPECT_EQ(c, 48);
    // High bytes are compared: 0x1000 against 0x10FF is no difference.
    auto d = filled16(8, 8, bgra16(0x10FF, 0x2000, 0x3000, 0));
    EXPECT_EQ(ImageCompare::compare(a.get(), d.get(), 0, 0), 0.0);
}

TEST_F(Gamma, DifferenzWindows)
{
    auto a = sceneCrop8(0, 0, 16, 16);
    auto b = sceneCrop8(0, 0, 16, 16);
    int c = 7;
    EXPECT_EQ(ImageCompare::differenz({4, 4, 4, 10}, 0, 0, a.get(), b.get(), &c, false), 1000000.0);
    EXPECT_EQ(c, 0);
    // A window reaching outside either image reads only where both exist.
    EXPECT_EQ(ImageCompare::differenz({-5, -5, 30, 30}, 3, 2, a.get(), a.get(), &c, false),
              ImageCompare::differenz({0, 0, 13, 14}, 3, 2, a.get(), a.get(), nullptr, false));
    EXPECT_EQ(c, 13 * 14);
}

TEST_F(Gamma, TileComparePenaltyGrowsWithShift)
{
    auto a = sceneCrop8(0, 0, 40, 40);
    auto b = sceneCrop8(3, 4, 40, 40); // content of a shifted by (-3, -4)
    // Window (ax + w, ay + h) of a against b shifted by (bx - ax, by - ay).
    const double w = 8, h = 8;
    const double at = ImageCompare::tile_compare(a.get(), b.get(), 5, 5, 2, 1, 8, 8, 35, false);
    // Matching contents: mean 0, s = 3, k = 5 at detail 35.
    EXPECT_DOUBLE_EQ(at, 3.0 + 3.0 * 5 * 5.0 / std::sqrt(w * w + h * h));
    // detail 9: k = 8.
    EXPECT_DOUBLE_EQ(ImageCompare::tile_compare(a.get(), b.get(), 5, 5, 2, 1, 8, 8, 9, false),
                     3.0 + 3.0 * 8 * 5.0 / std::sqrt(w * w + h * h));
    // Too few pairs: 10,000,000 + 3 without a shift.
    auto t = filled8(40, 40, bgra(0, 0, 0, 255));
    EXPECT_DOUBLE_EQ(ImageCompare::tile_compare(a.get(), t.get(), 5, 5, 5, 5, 8, 8, 35, false), 10000003.0);
}

TEST_F(Gamma, DegenerateInputs)
{
    auto a = sceneCrop8(0, 0, 8, 8);
    unsigned n = 5;
    EXPECT_EQ(ImageCompare::std_compare(nullptr, a.get(), 0, 0, false, nullptr), 765.0);
    EXPECT_DOUBLE_EQ(ImageCompare::std_compare(a.get(), nullptr, 0, 0, true, &n), 3e7 + 0.25 * 765.0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ImageCompare::compare(a.get(), nullptr, 0, 0), 765.0);
    EXPECT_EQ(ImageCompare::differenz({0, 0, 8, 8}, 0, 0, nullptr, a.get(), nullptr, false), 1000000.0);
    EXPECT_EQ(ImageCompare::compare(a.get(), a.get(), INT_MAX, INT_MIN), 765.0);
    EXPECT_EQ(ImageCompare::std_compare(a.get(), a.get(), INT_MIN, INT_MAX, false, nullptr), 765.0);
    // A zero-size tile has no diagonal: no penalty, no division.
    EXPECT_DOUBLE_EQ(ImageCompare::tile_compare(a.get(), a.get(), 0, 0, 3, 3, 0, 0, 35, false), 10000003.0);
}
