#include "core/sourceimage/pano_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

namespace orx {
namespace {

using test::bgra;
using test::px8;

TEST(Emboss, UniformImageAndTransparency)
{
    for (int c : {0, 77, 255}) {
        auto img = test::filled8(5, 4, bgra(c, c, c, 9));
        img->emboss();
        const int e = (3 * 128 + c) >> 2;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(px8(*img, x, y), bgra(e, e, e, 9)) << c;
    }
    // A transparent pixel stays, and its neighbours treat it as themselves.
    auto img = test::filled8(3, 1, bgra(100, 100, 100, 0));
    test::setPx8(*img, 1, 0, bgra(0, 0, 0, 255));
    img->emboss();
    EXPECT_EQ(px8(*img, 1, 0), bgra(0, 0, 0, 255));
    EXPECT_EQ(px8(*img, 0, 0), bgra(121, 121, 121, 0)); // (3 x 128 + 100) >> 2
}

TEST(Emboss, ReadsTheUnfilteredImage)
{
    // Step edge: left half 0, right half 200 (8-bit), one row.
    auto img = test::filled8(4, 1, bgra(0, 0, 0, 0));
    test::setPx8(*img, 2, 0, bgra(200, 200, 200, 0));
    test::setPx8(*img, 3, 0, bgra(200, 200, 200, 0));
    img->emboss();
    // x = 1: L 0 + U 0 - R 200 - D 0 + 128 -> clamped 0; (0 + 0) >> 2 = 0.
    EXPECT_EQ(px8(*img, 1, 0) & 0xFF, 0u);
    // x = 2: L 0 + U 200 - R 200 - D 200 + 128 -> 0; (0 + 200) >> 2 = 50.
    EXPECT_EQ(px8(*img, 2, 0) & 0xFF, 50u);
    // 16-bit: the same rule with 0x8000.
    auto img16 = test::filled16(2, 2, test::bgra16(1000, 1000, 1000, 0));
    img16->emboss();
    EXPECT_EQ(test::px16(*img16, 1, 1) & 0xFFFF, uint64_t((3 * 0x8000 + 1000) >> 2));
}

TEST(Gauss, SmallImageUnchangedImpulseSpread)
{
    auto small = test::indexed8(4, 4);
    auto ref = test::indexed8(4, 4);
    small->gauss5x5_8bit();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(px8(*small, x, y), px8(*ref, x, y));

    auto img = test::filled8(7, 7, bgra(0, 0, 0, 5));
    test::setPx8(*img, 3, 3, bgra(255, 0, 0, 5));
    img->gauss5x5_8bit();
    // Centre weight 36 / 256 of 255, rounded; transparency kept.
    EXPECT_EQ(px8(*img, 3, 3), bgra((36 * 255 + 128) >> 8, 0, 0, 5));
    EXPECT_EQ(px8(*img, 2, 3) & 0xFF, uint32_t((24 * 255 + 128) >> 8));
    EXPECT_EQ(px8(*img, 2, 2) & 0xFF, uint32_t((16 * 255 + 128) >> 8));
    // Border rows and columns are left alone.
    EXPECT_EQ(px8(*img, 1, 3) & 0xFF, 0u);
    auto flat = test::filled8(9, 9, bgra(90, 91, 92, 0));
    flat->gauss5x5_8bit();
    EXPECT_EQ(px8(*flat, 4, 4), bgra(90, 91, 92, 0));
    // Not an 8-bit image: unchanged.
    auto img16 = test::filled16(6, 6, test::bgra16(1, 2, 3, 0));
    test::setPx16(*img16, 3, 3, test::bgra16(60000, 2, 3, 0));
    img16->gauss5x5_8bit();
    EXPECT_EQ(test::px16(*img16, 3, 3) & 0xFFFF, 60000u);
}

TEST(Blur, CrossMeanWithEdgeRule)
{
    auto img = test::filled8(3, 3, bgra(0, 0, 0, 0));
    test::setPx8(*img, 1, 1, bgra(100, 0, 0, 0));
    test::setPx8(*img, 2, 2, bgra(50, 50, 50, 255));
    img->blur();
    EXPECT_EQ(px8(*img, 1, 1) & 0xFF, uint32_t((100 + 2) / 5));
    EXPECT_EQ(px8(*img, 1, 0) & 0xFF, uint32_t((100 + 2) / 5));
    EXPECT_EQ(px8(*img, 2, 2), bgra(50, 50, 50, 255));
    // (2, 1): L is the bright centre, R (edge) and D (transparent) count as
    // the pixel itself: (100 + 0 + 0 + 0 + 0 + 2) / 5.
    EXPECT_EQ(px8(*img, 2, 1) & 0xFF, 20u);
    // (1, 2): R is transparent and stands in as (1, 2) = 0.
    EXPECT_EQ(px8(*img, 1, 2) & 0xFF, 20u);
}

TEST(ResizeCopy, TakesSizeAndRows)
{
    auto src = test::indexed8(6, 5);
    PanoImage dst(2, 2, PT_BGRA8);
    dst.resizeCopy(src.get());
    ASSERT_EQ(dst.width, 6);
    ASSERT_EQ(dst.height, 5);
    EXPECT_EQ(px8(dst, 5, 4), px8(*src, 5, 4));
    PanoImage wrong(3, 3, PT_BGRA16);
    wrong.resizeCopy(src.get()); // pixel sizes differ: refused
    EXPECT_EQ(wrong.width, 3);
}

} // namespace
} // namespace orx
