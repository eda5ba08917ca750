/*
 * Checks the focal correction warp, in its current and its old variant, and the search that aligns
 * two overlapping strips. Generated images stand in for photographs: a hash pattern gives strips
 * whose overlap matches exactly at one known shift, and a smooth gradient with a transparent part
 * feeds the warp. Warped pixels are compared with samples taken separately through the plane
 * projection, so the two paths have to agree bit for bit. The shared fixture runs the static
 * set-up before a test body and supplies a fresh lens configuration, which one test may change
 * without affecting the next.
 */
#include "core/document/config/pano_config.h"
#include "core/registration/image_compare.h"
#include "core/registration/image_distortion.h"
#include "core/registration/plane_projection.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

// The colour depends on nothing but the scene coordinates, so two strips cut at different origins
// agree exactly wherever they overlap, while a wrong shift compares unrelated colours.
uint32_t scene(int x, int y)
{
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    // The top byte holds transparency, with 0 as opaque, so clearing it makes the whole scene
    // opaque.
    return h & 0x00FFFFFFu;
}

// x0 and y0 are the scene position of the strip's top left pixel; the difference between two
// strips' origins is therefore their true placement.
std::unique_ptr<PanoImage> strip(int x0, int y0, int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPx8(*img, x, y, scene(x0 + x, y0 + y));
    return img;
}

// Smooth opaque gradient; the left quarter fully transparent.
std::unique_ptr<PanoImage> photo(int w, int h, bool sixteen)
{
    auto img = std::make_unique<PanoImage>(w, h, sixteen ? PT_BGRA16 : PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Channels must stay within 0 to 255 before packing: blue allows x up to 215 and green
            // y up to 112. At 120 x 80 the largest values are 159 and 188.
            const int b = 40 + x, g = 30 + 2 * y, r = 200 - x / 2;
            const int t = x < w / 4 ? 255 : 0;
            if (sixteen)
                setPx16(*img, x, y, bgra16(b * 257, g * 257, r * 257, t * 257));
            else
                setPx8(*img, x, y, bgra(b, g, r, t));
        }
    return img;
}

// Widens the 8 bit pixel to 64 bits, so one comparison or mask expression serves both depths.
uint64_t pixelAt(const tbaseImageData& img, int x, int y)
{
    return img.bytesPerPixel == 8 ? px16(img, x, y) : px8(img, x, y);
}

// The callback receives no context pointer, so the counts live in globals and must be reset before
// a run that is to be counted.
int progressCalls = 0;
int progressTotal = 0;
void countProgress(int, int total)
{
    ++progressCalls;
    progressTotal = total;
}

struct Warp : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        fc_static_init();
    }
    _panoconfig pc; // 40 mm on 36 x 24 mm, horizon 0.5, cylinder
};

} // namespace

TEST_F(Warp, FocalCorrectionWarpsInPlaceThroughTheProjection)
{
    const int W = 120, H = 80;
    for (bool sixteen : {false, true})
        for (bool legacy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "16 bit " << sixteen << " legacy " << legacy);
            auto img = photo(W, H, sixteen);
            // Taken before the warp, because the correction replaces the image's pixels and the
            // expected samples need the unwarped ones.
            const PanoImage original(img.get());
            pc.focalLength = 18.0;
            const bool ok = legacy ? img->focal_correction_old(&pc, 18.0, 0.0, nullptr, 0.5, 0.0, true, true, false,
                                                               nullptr)
                                   : img->focal_correction(&pc, 18.0, 0.0, nullptr, 0.5, 0.0, nullptr, true, true,
                                                           false, nullptr);
            ASSERT_TRUE(ok);
            // Built with the same size, focal length and variant as the call above; a mismatch in
            // any of them would move the expected positions or width.
            const SRPlaneProjection proj(legacy, W, H, 36, 24, 18.0, 0.5, 0.0, nullptr, false, true, 0.0, 0.5,
                                         sixteen, nullptr);
            EXPECT_TRUE(img->srState.focalCorrected);
            ASSERT_EQ(img->width, proj.getNewWidth());
            EXPECT_EQ(img->height, H);
            EXPECT_EQ(img->bytesPerPixel, sixteen ? 8 : 4);
            // Every pixel is the bilinear sample at the projected position.
            for (int y = 0; y < H; y += 7)
                for (int x = 0; x < img->width; x += 5) {
                    double sx, sy;
                    // Maps backwards, from a pixel of the warped image to the fractional position
                    // in the original that it was sampled from.
                    proj.getPixel(x, y, &sx, &sy);
                    uint64_t expect;
                    if (sixteen) {
                        RGBA16 p;
                        original.pixelBilinearRGBAi<RGBA16>(sx, sy, p);
                        std::memcpy(&expect, &p, 8);
                    } else {
                        RGBA8 p;
                        original.pixelBilinearRGBAi<RGBA8>(sx, sy, p);
                        // Copying 4 bytes straight into the 64 bit value would leave its other
                        // half unset, so the pixel goes through a 32 bit variable first.
                        uint32_t v;
                        std::memcpy(&v, &p, 4);
                        expect = v;
                    }
                    ASSERT_EQ(pixelAt(*img, x, y), expect) << x << "," << y;
                }
            // Corners: ordered and kept as the saved set.
            const _cornerstruct& c = img->srState.corners;
            EXPECT_LT(c.x1, c.x2);
            EXPECT_LT(c.x4, c.x3);
            EXPECT_LT(c.y1, c.y4);
            EXPECT_GE(c.x1, 0);
            EXPECT_LE(c.x2, img->width - 1);
            // The corners mirror each other about the vertical centre line: in an image 100 wide,
            // x1 = 3 requires x2 = 96.
            EXPECT_EQ(c.x2, img->width - c.x1 - 1);
            EXPECT_EQ(std::memcmp(&c, &img->srState.savedCorners, sizeof c), 0);
        }
}

TEST_F(Warp, VignettingKeepsTransparency)
{
    const int W = 120, H = 80;
    for (bool sixteen : {false, true}) {
        auto img = photo(W, H, sixteen);
        ASSERT_TRUE(img->focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.6, nullptr, false, false, false, nullptr));
        EXPECT_EQ(img->width, W); // no crop
        // Selects the transparency channel, the top 16 or top 8 bits of the pixel. All bits set
        // means fully transparent, none means opaque.
        const uint64_t tMask = sixteen ? 0xFFFF000000000000ull : 0xFF000000ull;
        // Inside the transparent quarter, and well inside the opaque part.
        EXPECT_EQ(pixelAt(*img, 5, H / 2) & tMask, tMask) << sixteen;
        EXPECT_EQ(pixelAt(*img, W - 10, H / 2) & tMask, 0u) << sixteen;
        // Away from the centre the opaque part is brightened by the correction.
        auto plain = photo(W, H, sixteen);
        // Differs from the first call only in 0.0 instead of 0.6, so the projection is the same
        // and any difference in brightness comes from the vignetting term.
        ASSERT_TRUE(plain->focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, nullptr, false, false, false, nullptr));
        // The lowest channel is blue, at most 159 of 255 in this picture, which leaves room for it
        // to be brightened.
        const uint64_t mask = sixteen ? 0xFFFFull : 0xFFull;
        EXPECT_GT(pixelAt(*img, W - 15, H / 2) & mask, pixelAt(*plain, W - 15, H / 2) & mask) << sixteen;
    }
}

TEST_F(Warp, CornersWithoutTrackingStayAtTheirStart)
{
    auto img = photo(60, 40, false);
    // A marker value: it must survive the call, since without corner tracking the saved set is not
    // overwritten.
    img->srState.savedCorners.x1 = 17;
    ASSERT_TRUE(img->focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, nullptr, true, false, false, nullptr));
    const _cornerstruct& c = img->srState.corners;
    // The start values are inside out, left and top at the far edge, right and bottom at 0, so
    // that a minimum or maximum search could only move them inwards.
    EXPECT_EQ(c.x1, img->width);
    EXPECT_EQ(c.y1, 40);
    EXPECT_EQ(c.x2, 0);
    EXPECT_EQ(c.y3, 0);
    EXPECT_EQ(c.x4, img->width);
    EXPECT_EQ(img->srState.savedCorners.x1, 17);
}

TEST_F(Warp, DegenerateFocalCorrectionIsRefused)
{
    auto img = photo(60, 40, false);
    const PanoImage before(img.get());
    EXPECT_FALSE(img->focal_correction(&pc, 0.0, 0.0, nullptr, 0.5, 0.6, nullptr, true, true, false, nullptr));
    EXPECT_FALSE(img->focal_correction_old(&pc, 0.0, 0.0, nullptr, 0.5, 0.6, true, true, false, nullptr));
    EXPECT_FALSE(img->focal_correction(nullptr, 40.0, 0.0, nullptr, 0.5, 0.6, nullptr, true, true, false, nullptr));
    EXPECT_FALSE(img->srState.focalCorrected);
    // Must hold before the rows are compared, because the loop reads 60 pixels of 4 bytes from
    // each row.
    ASSERT_EQ(img->width, 60);
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(std::memcmp(img->rows[y], before.rows[y], 60 * 4), 0);
    // An image without storage.
    PanoImage empty(4, 4, PT_BGRA8);
    empty.freeMemory();
    EXPECT_FALSE(empty.focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, nullptr, true, true, false, nullptr));
}

// b's true placement in a is column 75, row 1 (a is 100 wide). With b's
// offsetX 30, search column x maps to j = x + 100 - 30 and dx = x - c.
TEST_F(Warp, AlignFindsKnownPlacement)
{
    auto a = strip(0, 0, 100, 40);
    auto b = strip(75, 1, 100, 40);
    // First case: 100 - 30 + 5 = 75. Third: the offset of 2 already lies one row too low, hence dy
    // = -1. Last: column x = 2 gives 100 - 27 + 2 = 75, and dx = 2 - 3 = -1.
    struct Case {
        int offsetX, offsetY, c;
        bool detailed;
        int dx, dy;
    } cases[] = {
        {30, 0, 0, false, 5, 1},
        {30, 0, 0, true, 5, 1},
        {30, 2, 0, false, 5, -1},
        {27, 1, 3, true, -1, 0},
    };
    for (const Case& k : cases) {
        b->srState.offsetX = k.offsetX;
        b->srState.offsetY = k.offsetY;
        // 99 lies outside the search range, so a result that was never written cannot pass for a
        // placement.
        int dx = 99, dy = 99;
        const double s = PanoImage::align(a.get(), b.get(), &dx, &dy, -10, 10, k.c, k.detailed);
        // Exactly zero is expected because the overlapping pixels are identical, not merely
        // similar.
        EXPECT_EQ(s, 0.0);
        EXPECT_EQ(dx, k.dx) << k.offsetX << " " << k.offsetY;
        EXPECT_EQ(dy, k.dy) << k.offsetX << " " << k.offsetY;
        // Applied: b sits at column 100 - offsetX + dx + c, row offsetY + dy.
        EXPECT_EQ(100 - k.offsetX + dx + k.c, 75);
        EXPECT_EQ(k.offsetY + dy, 1);
    }
}

TEST_F(Warp, AlignDegenerateInput)
{
    auto a = strip(0, 0, 50, 20);
    int dx = 7, dy = 8;
    EXPECT_EQ(PanoImage::align(nullptr, a.get(), &dx, &dy, -5, 5, 0, false), 196608.0);
    EXPECT_EQ(PanoImage::align(a.get(), nullptr, &dx, &dy, -5, 5, 0, false), 196608.0);
    // A range that never reaches a column below a's width - 2.
    EXPECT_EQ(PanoImage::align(a.get(), a.get(), &dx, &dy, 100, 200, 0, false), 196608.0);
    // Refused calls leave the caller's outputs as they were.
    EXPECT_EQ(dx, 7);
    EXPECT_EQ(dy, 8);
    // A huge range far left of a ends with the worst mean of no pairs.
    a->srState.offsetX = 0;
    // With a width of 50 and offset 0, even the last column, -200, puts the second strip at -150,
    // where it ends well before the first begins. Unlike the refused calls, this search does write
    // dx: the first column of the range. Halving INT_MIN leaves room to add widths without
    // overflow.
    EXPECT_EQ(PanoImage::align(a.get(), a.get(), &dx, &dy, INT_MIN / 2, -200, 0, false), 765.0);
    EXPECT_EQ(dx, INT_MIN / 2);
}

TEST_F(Warp, ProgressOnlyWhenAsked)
{
    auto img = photo(60, 80, false);
    progressCalls = 0;
    ASSERT_TRUE(img->focal_correction_old(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, true, false, true, countProgress));
    EXPECT_EQ(progressCalls, 4); // rows 0, 20, 40, 60
    EXPECT_EQ(progressTotal, 80);
    progressCalls = 0;
    ASSERT_TRUE(img->focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, nullptr, true, false, true, countProgress));
    // The number of calls is left open here, unlike the fixed count of the old variant; only the
    // total, the image height, is exact.
    EXPECT_GE(progressCalls, 1);
    EXPECT_EQ(progressTotal, 80);
    progressCalls = 0;
    // The callback is passed but the flag before it is false, and the flag decides.
    ASSERT_TRUE(img->focal_correction(&pc, 40.0, 0.0, nullptr, 0.5, 0.0, nullptr, true, false, false, countProgress));
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(Warp, WarpedImageKeepsItsLensModelSize)
{
    auto img = photo(120, 80, false);
    img->distortion = new OxRegistration::ImageDistortion(120, 80);
    img->hasDistortion = true;
    img->distortion->setLensTypeAndDistortion(0, 0.01, -0.02, 1.01, {}, {}, 1);
    ASSERT_TRUE(img->focal_correction(&pc, 18.0, 0.0, img->distortion, 0.5, 0.0, nullptr, true, true, false,
                                      nullptr));
    EXPECT_LT(img->width, 120);
    // The warp crops the image, yet the lens model must go on describing the 120 pixel frame it
    // was set up for.
    EXPECT_EQ(img->distortion->width(), 120);
}
