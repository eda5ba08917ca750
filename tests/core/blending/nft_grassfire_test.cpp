// Grassfire feathering weight: hand-computed tables on small masks, 8/16-bit
// agreement, a brute-force city-block reference, and the masked source image.
#include "core/blending/nft.h"
#include "core/blending/binary_image.h"
#include "core/sourceimage/pano_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using orx::tbaseImageData;
using orx::OxRenderer::NFT;

namespace {

// Transparency map: '#' transparent, '.' opaque; rows top first.
using Map = std::vector<std::string>;

// Colour channels carry the position so that any write to them shows.
std::unique_ptr<tbaseImageData> make(const Map& m, bool sixteen)
{
    auto img = std::make_unique<tbaseImageData>();
    img->width = int(m[0].size());
    img->height = int(m.size());
    img->pixelType = sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8;
    img->blockLimit = 4096000;
    img->init();
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            const bool t = m[y][x] == '#';
            if (sixteen) {
                uint16_t* p = reinterpret_cast<uint16_t*>(img->rows[y]) + 4 * x;
                p[0] = uint16_t(x * 1000 + 7);
                p[1] = uint16_t(y * 1000 + 9);
                p[2] = 0xABCD;
                p[3] = t ? 0xFFFF : 0;
            } else {
                uint8_t* p = img->rows[y] + 4 * x;
                p[0] = uint8_t(x + 7);
                p[1] = uint8_t(y + 9);
                p[2] = 0xAB;
                p[3] = t ? 255 : 0;
            }
        }
    return img;
}

int alpha8(const tbaseImageData& img, int x, int y) { return img.rows[y][4 * x + 3]; }
int alpha16(const tbaseImageData& img, int x, int y) { return reinterpret_cast<const uint16_t*>(img.rows[y])[4 * x + 3]; }

void expectColoursKept(const tbaseImageData& img, bool sixteen)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (sixteen) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(img.rows[y]) + 4 * x;
                ASSERT_EQ(p[0], x * 1000 + 7);
                ASSERT_EQ(p[1], y * 1000 + 9);
                ASSERT_EQ(p[2], 0xABCD);
            } else {
                const uint8_t* p = img.rows[y] + 4 * x;
                ASSERT_EQ(p[0], x + 7);
                ASSERT_EQ(p[1], y + 9);
                ASSERT_EQ(p[2], 0xAB);
            }
        }
}

struct TableCase {
    const char* name;
    Map mask;
    std::vector<std::vector<int>> expected8; // transparency after the transform
};

// Expected values: d = city-block distance to the nearest transparent pixel
// (the border counting as transparent just outside), D = max(max d,
// 0.5 * min(w, h) * 0.66), transparency 254 - trunc(d / D * 254).
const std::vector<TableCase>& tableCases()
{
    static const std::vector<TableCase> cases = {
        // d: 1 on the border, 2 on the diagonals, 1 next to the hole; D = 2.
        {"SingleTransparentPixel",
         {".....", ".....", "..#..", ".....", "....."},
         {{127, 127, 127, 127, 127},
          {127, 0, 127, 0, 127},
          {127, 127, 255, 127, 127},
          {127, 0, 127, 0, 127},
          {127, 127, 127, 127, 127}}},
        // Inner 5 x 5: d = 1, 2, 3 towards the centre; D = 3 (floor 2.31).
        {"TransparentBorder",
         {"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######"},
         {{255, 255, 255, 255, 255, 255, 255},
          {255, 170, 170, 170, 170, 170, 255},
          {255, 170, 85, 85, 85, 170, 255},
          {255, 170, 85, 0, 85, 170, 255},
          {255, 170, 85, 85, 85, 170, 255},
          {255, 170, 170, 170, 170, 170, 255},
          {255, 255, 255, 255, 255, 255, 255}}},
        // Two 3 x 3 regions split by a transparent column; each has its own
        // centre at d = 2 = D.
        {"TwoRegions",
         {"...#...", "...#...", "...#..."},
         {{127, 127, 127, 255, 127, 127, 127},
          {127, 0, 127, 255, 127, 0, 127},
          {127, 127, 127, 255, 127, 127, 127}}},
        // Three thin strips: every d is 1, so the floor D = 3 * 0.66 = 1.98
        // decides: 254 - trunc(254 / 1.98) = 254 - 128.
        {"ThinStripsUseTheFloor",
         {".#..#.", ".#..#.", ".#..#.", ".#..#.", ".#..#.", ".#..#."},
         {{126, 255, 126, 126, 255, 126},
          {126, 255, 126, 126, 255, 126},
          {126, 255, 126, 126, 255, 126},
          {126, 255, 126, 126, 255, 126},
          {126, 255, 126, 126, 255, 126},
          {126, 255, 126, 126, 255, 126}}},
        // Fully opaque 10 x 10 would need 100 entries; 4 x 4: d = 1 on the
        // border, 2 inside; D = 2.
        {"FullyOpaque",
         {"....", "....", "....", "...."},
         {{127, 127, 127, 127}, {127, 0, 0, 127}, {127, 0, 0, 127}, {127, 127, 127, 127}}},
        {"FullyTransparent", {"###", "###"}, {{255, 255, 255}, {255, 255, 255}}},
        // One pixel: d = 1 = D, so fully opaque weight.
        {"OnePixel", {"."}, {{0}}},
        {"OneTransparentPixel", {"#"}, {{255}}},
        // One row: the top and bottom border are one step away, so d = 1 = D
        // everywhere (the floor is 0.33).
        {"OneRow", {"....."}, {{0, 0, 0, 0, 0}}},
        {"OneRowWithHole", {"..#.."}, {{0, 0, 255, 0, 0}}},
    };
    return cases;
}

} // namespace

TEST(GrassfireAlpha, HandComputedTables8Bit)
{
    for (const auto& c : tableCases()) {
        SCOPED_TRACE(c.name);
        auto img = make(c.mask, false);
        NFT::grassfireCreateDistanceAlphaChannel(img.get());
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                EXPECT_EQ(alpha8(*img, x, y), c.expected8[y][x]) << "at (" << x << ", " << y << ")";
        expectColoursKept(*img, false);
    }
}

// 16 bits: the same distances on the scale 65279; transparent pixels keep
// their value, the weight agrees with the 8-bit one to within one 8-bit step.
TEST(GrassfireAlpha, SixteenBitAgreesWithEightBit)
{
    for (const auto& c : tableCases()) {
        SCOPED_TRACE(c.name);
        auto a = make(c.mask, false);
        auto b = make(c.mask, true);
        NFT::grassfireCreateDistanceAlphaChannel(a.get());
        NFT::grassfireCreateDistanceAlphaChannel(b.get());
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x) {
                const int t8 = alpha8(*a, x, y), t16 = alpha16(*b, x, y);
                if (c.mask[y][x] == '#') {
                    EXPECT_EQ(t16, 0xFFFF);
                } else {
                    EXPECT_LE(t16, 65279);
                    EXPECT_LE(std::abs(t16 - t8 * 257), 257) << "at (" << x << ", " << y << ")";
                }
            }
        expectColoursKept(*b, true);
    }
    // Exact values of the single-hole case: d = 1 of D = 2 gives
    // 65279 - trunc(32639.5), d = 2 gives 0.
    auto b = make(tableCases()[0].mask, true);
    NFT::grassfireCreateDistanceAlphaChannel(b.get());
    EXPECT_EQ(alpha16(*b, 0, 0), 32640);
    EXPECT_EQ(alpha16(*b, 1, 1), 0);
}

TEST(GrassfireAlpha, SixteenBitTransparencyThreshold)
{
    auto img = make({"...", "...", "..."}, true);
    auto a = [&](int x, int y) -> uint16_t& { return reinterpret_cast<uint16_t*>(img->rows[y])[4 * x + 3]; };
    a(1, 1) = 65280; // lowest transparent value: stays, acts as a hole
    a(0, 0) = 65279; // highest opaque value: rewritten
    a(2, 2) = 65535;
    NFT::grassfireCreateDistanceAlphaChannel(img.get());
    EXPECT_EQ(a(1, 1), 65280);
    EXPECT_EQ(a(2, 2), 65535);
    // Every opaque pixel touches a hole or the border: d = 1; D = max(1, 0.99).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (!((x == 1 && y == 1) || (x == 2 && y == 2))) {
                EXPECT_EQ(a(x, y), 0) << x << "," << y;
            }
}

// Random masks against a brute-force city-block distance.
TEST(GrassfireAlpha, MatchesBruteForceCityBlockDistance)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        const int w = 1 + int(rng() % 23), h = 1 + int(rng() % 17);
        const int density = int(rng() % 40);
        Map m(h, std::string(w, '.'));
        for (auto& row : m)
            for (auto& ch : row)
                if (int(rng() % 100) < density)
                    ch = '#';
        std::vector<float> d(size_t(w) * h);
        float maxD = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int best = std::min({x + 1, w - x, y + 1, h - y});
                for (int v = 0; v < h; ++v)
                    for (int u = 0; u < w; ++u)
                        if (m[v][u] == '#')
                            best = std::min(best, std::abs(u - x) + std::abs(v - y));
                d[size_t(y) * w + x] = m[y][x] == '#' ? 0.0f : float(best);
                maxD = std::max(maxD, d[size_t(y) * w + x]);
            }
        const float D = float(std::max(double(maxD), double(0.5f * float(std::min(w, h))) * 0.66));
        auto img = make(m, false);
        NFT::grassfireCreateDistanceAlphaChannel(img.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int want = m[y][x] == '#' ? 255 : 254 - int(d[size_t(y) * w + x] / D * 254.0f);
                ASSERT_EQ(alpha8(*img, x, y), want) << "round " << round << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(GrassfireAlpha, IgnoresUnsuitableImages)
{
    NFT::grassfireCreateDistanceAlphaChannel(nullptr);
    tbaseImageData empty;
    NFT::grassfireCreateDistanceAlphaChannel(&empty);
    EXPECT_FALSE(empty.hasStorage());

    tbaseImageData rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.pixelType = orx::PT_BGR8;
    rgb.blockLimit = 4096000;
    rgb.init();
    std::memset(rgb.rows[0], 0x5A, 9);
    std::memset(rgb.rows[1], 0x5A, 9);
    NFT::grassfireCreateDistanceAlphaChannel(&rgb);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(rgb.rows[y][i], 0x5A);
}

// A source image with an enabled mask: the masked area becomes transparent and
// the rest fades towards it (and towards the border).
TEST(MaskedFeather, FallsOffTowardsTheMaskedArea)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16 bit" : "8 bit");
        orx::PanoImage img(12, 9, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
        for (int y = 0; y < 9; ++y)
            std::memset(img.rows[y], 0, size_t(img.bytesPerPixel) * 12);
        auto* mask = new orx::BinaryImage(12, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 3; ++x)
                mask->setPixel(x, y, true);
        img.assignMask(mask);
        img.setMaskEnabled(true);
        img.createAlphaBlendChannel(1.0);

        auto t8 = [&](int x, int y) {
            return sixteen ? alpha16(img, x, y) >> 8 : alpha8(img, x, y);
        };
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(t8(x, y), 255);
        // Middle row from the mask edge to the right border: d = 1 .. 5 .. 1
        // (top and bottom are 5 rows away); D = 5, so 254 - trunc(d / 5 * 254).
        const int want[] = {204, 153, 102, 51, 0, 51, 102, 153, 204};
        for (int x = 3; x < 12; ++x)
            EXPECT_EQ(t8(x, 4), want[x - 3]) << "x = " << x;
        // Row 2 (three rows from the top edge): d = 1, 2, 3, then 3 throughout.
        for (int x = 4; x < 6; ++x)
            EXPECT_GT(t8(x - 1, 2), t8(x, 2));
        EXPECT_EQ(t8(7, 4), 0);
    }
}

// Exact-Euclidean variant: 254 - trunc(dist / (0.5 min(w, h)) * 254), dist to
// the nearest transparent pixel or the outside of the image.
TEST(EuclideanAlpha, HandComputedTables)
{
    struct Case {
        const char* name;
        Map mask;
        std::vector<std::vector<int>> expected8;
    };
    const std::vector<Case> cases = {
        // Border pixels 1 from the outside: trunc(1 / 2.5 * 254) = 101; the
        // diagonal neighbours of the hole are sqrt 2 away: 143.
        {"SingleTransparentPixel",
         {".....", ".....", "..#..", ".....", "....."},
         {{153, 153, 153, 153, 153},
          {153, 111, 153, 111, 153},
          {153, 153, 255, 153, 153},
          {153, 111, 153, 111, 153},
          {153, 153, 153, 153, 153}}},
        // The centre row of an opaque 7 x 7 image: dist 1 .. 4, half size 3.5.
        {"OpaqueCentreRow", {".......", ".......", ".......", ".......", ".......", ".......", "......."}, {}},
        {"OnePixel", {"."}, {{0}}},
        {"FullyTransparent", {"##", "##"}, {{255, 255}, {255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sixteen : {false, true}) {
            auto img = make(c.mask, sixteen);
            NFT::createDistanceAlphaChannel(img.get());
            auto t8 = [&](int x, int y) { return sixteen ? alpha16(*img, x, y) / 257 : alpha8(*img, x, y); };
            if (c.expected8.empty()) {
                const int want[] = {182, 109, 37, 0, 37, 109, 182};
                for (int x = 0; x < 7; ++x)
                    EXPECT_NEAR(t8(x, 3), want[x], sixteen ? 1 : 0) << "x = " << x;
                continue;
            }
            for (int y = 0; y < img->height; ++y)
                for (int x = 0; x < img->width; ++x)
                    EXPECT_NEAR(t8(x, y), c.expected8[y][x], sixteen ? 1 : 0) << "at (" << x << ", " << y << ")";
            expectColoursKept(*img, sixteen);
        }
    }
}

TEST(EuclideanAlpha, MatchesBruteForceEuclideanDistance)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        const int w = 1 + int(rng() % 19), h = 1 + int(rng() % 13);
        const int density = int(rng() % 30);
        Map m(h, std::string(w, '.'));
        for (auto& row : m)
            for (auto& ch : row)
                if (int(rng() % 100) < density)
                    ch = '#';
        auto img = make(m, false);
        NFT::createDistanceAlphaChannel(img.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (m[y][x] == '#') {
                    ASSERT_EQ(alpha8(*img, x, y), 255);
                    continue;
                }
                const int edge = std::min({x + 1, w - x, y + 1, h - y});
                long long best = (long long)edge * edge;
                for (int v = 0; v < h; ++v)
                    for (int u = 0; u < w; ++u)
                        if (m[v][u] == '#')
                            best = std::min(best, (long long)(u - x) * (u - x) + (long long)(v - y) * (v - y));
                const long g = long(std::sqrt(double(best)) / (0.5 * std::min(w, h)) * 254.0);
                ASSERT_EQ(alpha8(*img, x, y), g > 254 ? 0 : 254 - g)
                    << "round " << round << " at (" << x << ", " << y << ")";
            }
    }
}
