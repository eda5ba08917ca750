// Completion of empty panorama borders on disk-streamed pyramid levels and
// 4 x 16-bit images.

#include "core/blending/pano_inpaint.h"

#include "app/shell/host/pano_interface.h"
#include "tests/core/blending/ds_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace orx {
namespace {

using OxRenderer::_disk_pyramid_level;

// Checks the fill of empty pixels, alpha 255 on a pyramid level, with a covered pixel's colour
// found towards the centre or with a flat background. The tests paint each pixel's coordinates
// into its colour, so after the fill the colour tells which source pixel was taken. The fixture
// builds such a level in two disk-streamed images, and the tests run the fill on it and read back
// single pixels. The level holds bare pointers to the images the fixture owns, so it is usable
// only until the next build or the teardown. The 16-bit test builds its own images with the same
// coordinate trick.
class InpaintTest : public test::DiskStreamTest {
protected:
    void TearDown() override
    {
        colour.reset(); // before the store deletes what is still registered
        mask.reset();
        DiskStreamTest::TearDown();
    }

    // A level whose colour encodes the position: B = x * 128, G = y * 128,
    // R = 7 * 128; alpha from the callback.
    template <typename Alpha>
    void makeLevel(int w, int h, Alpha alpha)
    {
        // Coordinates times 128 must fit int16_t, so positions may go up to 255 (255 * 128 =
        // 32640). Dividing by 128 gives the coordinate back.
        colour = std::make_unique<DS>(w, h, PT_BGR16, 0, 2);
        mask = std::make_unique<DS>(w, h, PT_MASK8, 255, 1);
        level.colour = colour.get();
        level.alpha = mask.get();
        level.width = w;
        level.height = h;
        for (int y = 0; y < h; ++y) {
            auto* c = reinterpret_cast<int16_t*>(colour->getLine(y, false));
            unsigned char* a = mask->getLine(y, false);
            for (int x = 0; x < w; ++x) {
                c[3 * x] = static_cast<int16_t>(x * 128);
                c[3 * x + 1] = static_cast<int16_t>(y * 128);
                c[3 * x + 2] = 7 * 128;
                a[x] = alpha(x, y);
            }
            colour->unlockLine(y);
            mask->unlockLine(y);
        }
    }

    // Copies the three channels, in the order B, G, R, before the line is unlocked, so the result
    // stays valid afterwards.
    std::vector<int16_t> colourAt(int x, int y)
    {
        auto* c = reinterpret_cast<int16_t*>(colour->getLine(y, true));
        std::vector<int16_t> v(c + 3 * x, c + 3 * x + 3);
        colour->unlockLine(y);
        return v;
    }

    unsigned char alphaAt(int x, int y)
    {
        const unsigned char v = mask->getLine(y, true)[x];
        mask->unlockLine(y);
        return v;
    }

    std::unique_ptr<DS> colour, mask;
    _disk_pyramid_level level;
};

TEST_F(InpaintTest, LevelWithoutEmptyPixelsOnlyLosesItsAlpha)
{
    // Alpha is 0 or 40, never 255, so no pixel counts as empty: every colour must survive while
    // the 40s drop to 0.
    makeLevel(12, 9, [](int x, int y) { return static_cast<unsigned char>((x + y) % 3 == 0 ? 0 : 40); });
    ASSERT_TRUE(PanoInpaint::inpaint848(&level, true, 0));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(alphaAt(x, y), 0);
            EXPECT_EQ(colourAt(x, y), (std::vector<int16_t>{int16_t(x * 128), int16_t(y * 128), 7 * 128}));
        }
}

TEST_F(InpaintTest, EmptyPixelTakesItsNeighbourTowardsTheCentre)
{
    // Only one pixel is empty in each case, so its neighbour is covered and the search ends after
    // one step. For (0, 4) the source is (1, 4), which makes the expected colour 128, 512, 896.
    struct Case {
        int x, y, nx, ny; // empty pixel and its covered neighbour towards the centre
    } cases[] = {{0, 4, 1, 4}, {8, 4, 7, 4}, {4, 0, 4, 1}, {0, 0, 1, 1}, {8, 8, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        makeLevel(9, 9, [&](int x, int y) { return static_cast<unsigned char>(x == c.x && y == c.y ? 255 : 0); });
        ASSERT_TRUE(PanoInpaint::inpaint848(&level, true, 0));
        EXPECT_EQ(colourAt(c.x, c.y), (std::vector<int16_t>{int16_t(c.nx * 128), int16_t(c.ny * 128), 7 * 128}));
        EXPECT_EQ(alphaAt(c.x, c.y), 0);
    }
}

TEST_F(InpaintTest, BackgroundColourFill)
{
    // Columns 0 and 1 are empty, column 2 is partly transparent and the rest is covered.
    makeLevel(6, 4, [](int x, int y) { return static_cast<unsigned char>(x < 2 ? 255 : (x == 2 ? 100 : 0)); });
    ASSERT_TRUE(PanoInpaint::inpaint848(&level, false, 0x102030));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            if (x < 2) {
                // The low byte of 0x102030 goes to the first channel: B = 0x30, G = 0x20, R =
                // 0x10, each scaled by 128 like the level's other colours.
                EXPECT_EQ(colourAt(x, y), (std::vector<int16_t>{0x30 * 128, 0x20 * 128, 0x10 * 128}));
                EXPECT_EQ(alphaAt(x, y), 0);
            } else {
                EXPECT_EQ(colourAt(x, y), (std::vector<int16_t>{int16_t(x * 128), int16_t(y * 128), 7 * 128}));
                // Unlike the fill from neighbours, the background fill leaves partial alpha alone:
                // column 2 keeps its 100.
                EXPECT_EQ(alphaAt(x, y), x == 2 ? 100 : 0);
            }
        }
}

// A covered disc around the centre: every empty pixel gets the colour of a
// covered pixel at the disc's border on its line towards the centre.
TEST_F(InpaintTest, ConvexCoverageFilledFromItsBorder)
{
    const int w = 120, h = 80;
    const double cx = w / 2.0, cy = h / 2.0, radius = 30;
    auto covered = [&](int x, int y) { return std::hypot(x - cx, y - cy) <= radius; };
    makeLevel(w, h, [&](int x, int y) { return static_cast<unsigned char>(covered(x, y) ? 0 : 255); });
    ASSERT_TRUE(PanoInpaint::inpaint848(&level, true, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(alphaAt(x, y), 0);
            const std::vector<int16_t> c = colourAt(x, y);
            // The colour decodes to the source pixel only because it is copied whole; a blend of
            // several pixels would give a position that belongs to none of them.
            const int fx = c[0] / 128, fy = c[1] / 128;
            if (covered(x, y)) {
                ASSERT_EQ(fx, x);
                ASSERT_EQ(fy, y);
                continue;
            }
            ASSERT_TRUE(covered(fx, fy)) << x << "," << y;
            // On the line from the pixel to the centre (within truncation) and
            // at the disc's edge.
            const double dx = cx - x, dy = cy - y;
            // Distance of the source from the line, as cross product over length. Pixel (0, 0)
            // with source (36, 23) gives |36 * 40 - 23 * 60| / 72.1 = 0.83. The length cannot be
            // 0, since the centre is covered and was skipped above.
            const double off = std::fabs((fx - x) * dy - (fy - y) * dx) / std::hypot(dx, dy);
            EXPECT_LT(off, 1.5) << x << "," << y;
            // Rules out sources deep inside the disc, which would also be covered and on the line.
            // Source (36, 23) lies 29.4 from the centre, above the limit of 27.5.
            EXPECT_GT(std::hypot(fx - cx, fy - cy), radius - 2.5) << x << "," << y;
        }
}

TEST_F(InpaintTest, SearchEdgesAndBadLevels)
{
    makeLevel(8, 8, [](int x, int) { return static_cast<unsigned char>(x < 4 ? 255 : 0); });
    uint16_t b, g, r;
    // Towards a point outside the level: nothing found.
    PanoInpaint::getNextBorderPixel(&level, 0, 0, -100, -100, &b, &g, &r);
    // 0xFFFF in all three channels means no covered pixel was found. No colour painted here can be
    // mistaken for it, as the largest is 7 * 128 = 896.
    EXPECT_EQ(b, 0xFFFF);
    EXPECT_EQ(g, 0xFFFF);
    EXPECT_EQ(r, 0xFFFF);
    // A segment of length 0 ends on the pixel itself.
    PanoInpaint::getNextBorderPixel(&level, 5, 5, 5, 5, &b, &g, &r);
    EXPECT_EQ(b, 5 * 128);

    EXPECT_FALSE(PanoInpaint::inpaint848(nullptr, true, 0));
    // The altered copies still point to the fixture's images, so a write by a refused call would
    // show in the alpha check below. Here the width disagrees with the 8 pixels of the images.
    _disk_pyramid_level wrong = level;
    wrong.width = 9;
    EXPECT_FALSE(PanoInpaint::inpaint848(&wrong, true, 0));
    _disk_pyramid_level swapped = level;
    swapped.colour = mask.get();
    swapped.alpha = colour.get();
    EXPECT_FALSE(PanoInpaint::inpaint848(&swapped, true, 0));
    EXPECT_EQ(alphaAt(0, 0), 255); // untouched
    _disk_pyramid_level noAlpha = level;
    // A missing alpha image is accepted and reported as success, unlike a missing level.
    noAlpha.alpha = nullptr;
    EXPECT_TRUE(PanoInpaint::inpaint848(&noAlpha, true, 0));
    EXPECT_FALSE(PanoInpaint::inpaint64(nullptr));
    // The three-channel image is refused, as this variant works on four 16-bit channels.
    EXPECT_FALSE(PanoInpaint::inpaint64(colour.get()));
}

// Filled by the progress callback, which captures nothing and so needs a global. It is cleared
// before the run.
std::vector<int> g_progressRows;

TEST_F(InpaintTest, SixteenBitImage)
{
    const int w = 30, h = 23;
    DS img(w, h, PT_BGRA16, 0, 8);
    const double cx = w / 2.0, cy = h / 2.0;
    // Covered: a centred rectangle. Outside it the transparency is 0xFFFF,
    // 0xFF00 (a scaled transparent pixel) or 0xFF7F: all empty.
    auto inside = [&](int x, int y) { return x >= 8 && x < 22 && y >= 5 && y < 18; };
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint16_t*>(img.getLine(y, false));
        for (int x = 0; x < w; ++x) {
            // The factor 1000 keeps the largest value, 29000, within 16 bits, and dividing by it
            // recovers the coordinate.
            p[4 * x] = static_cast<uint16_t>(x * 1000);
            p[4 * x + 1] = static_cast<uint16_t>(y * 1000);
            p[4 * x + 2] = 77;
            const uint16_t empty[] = {0xFFFF, 0xFF00, 0xFF7F};
            // Covered pixels get small non-zero transparencies, 56 to 147 for x 8 to 21, so the
            // later check for 0 shows that covered pixels are reset too. Outside, the three empty
            // values alternate along each row.
            p[4 * x + 3] = inside(x, y) ? static_cast<uint16_t>((x * 7) % 0xFEFF) : empty[(x + y) % 3];
        }
        img.unlockLine(y);
    }
    _PanoInterface table{};
    table.setProgress = [](int done, int total) {
        // 23 is the image height h and has to change with it.
        EXPECT_EQ(total, 23);
        g_progressRows.push_back(done);
    };
    _PanoInterface* saved = PanoInterface;
    PanoInterface = &table;
    g_progressRows.clear();
    ASSERT_TRUE(PanoInpaint::inpaint64(&img));
    PanoInterface = saved;
    // Progress is reported on every fifth row from 0, with no closing call for the last row, 22.
    EXPECT_EQ(g_progressRows, (std::vector<int>{0, 5, 10, 15, 20}));

    for (int y = 0; y < h; ++y) {
        const auto* p = reinterpret_cast<const uint16_t*>(img.getLine(y, true));
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(p[4 * x + 3], 0);
            const int fx = p[4 * x] / 1000, fy = p[4 * x + 1] / 1000;
            ASSERT_TRUE(inside(fx, fy)) << x << "," << y;
            if (inside(x, y)) {
                EXPECT_EQ(fx, x);
                EXPECT_EQ(fy, y);
            } else {
                // The rectangle's edge pixel on the line towards the centre.
                const double dx = cx - x, dy = cy - y;
                const double off = std::fabs((fx - x) * dy - (fy - y) * dx) / std::hypot(dx, dy);
                EXPECT_LT(off, 1.5) << x << "," << y;
                // An edge pixel has at least one direct neighbour outside the rectangle: (8, 10)
                // passes because of (7, 10), while (10, 10) would fail.
                EXPECT_TRUE(!inside(fx - 1, fy) || !inside(fx + 1, fy) || !inside(fx, fy - 1) || !inside(fx, fy + 1))
                    << x << "," << y;
            }
        }
        img.unlockLine(y);
    }
    // 0xFEFF still counts as data for the search.
    DS one(3, 1, PT_BGRA16, 0, 8);
    auto* p = reinterpret_cast<uint16_t*>(one.getLine(0, false));
    // Three pixels in a row: empty, 0xFEFF and fully covered. The search from the first must stop
    // at the second and return 2; were 0xFEFF taken as empty, it could not. With 0xFF00 empty
    // above, this pins the limit between the two values.
    const uint16_t px[] = {1, 1, 1, 0xFFFF, 2, 2, 2, 0xFEFF, 3, 3, 3, 0};
    std::memcpy(p, px, sizeof px);
    one.unlockLine(0);
    uint16_t b, g, r;
    PanoInpaint::getNextBorderPixel64(&one, 0, 0, 1.5, 0.5, &b, &g, &r);
    EXPECT_EQ(b, 2);
}

} // namespace
} // namespace orx
