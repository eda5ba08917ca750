/*
 * Turns, scales, tiles, crops, shifts and resamples small images, then compares pixels with
 * positions worked out by formula or by hand. Operations such as rotate_rect, crop_left and
 * textur_crop change the image in place, so a second, untouched image serves as reference where
 * one is needed; scale, scale2tile and crop return a new image that the caller owns. The tests
 * also follow data that must change along with the pixels, such as history records, corner points,
 * field of view and exposure correction. The last group sends 16-bit no-data pixels through
 * several resampling steps.
 */
#include "core/registration/exposure_correction.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace orx {
namespace {

using test::bgra;
using test::px8;

constexpr double kPi = 3.141592653589793;

// Result pixel (X, Y) of each EXIF orientation is the source pixel given here.
struct Orient {
    int code;
    bool swaps;
    // Takes the size of the source, not of the result, so for the swapping codes X runs up to h -
    // 1 and Y up to w - 1.
    std::function<tpoint(int X, int Y, int w, int h)> src;
};

// Example for code 6 with a 5 x 3 source: result (0, 0) comes from (0, 2), the bottom left corner,
// so the picture turns clockwise. Code 8 takes (4, 0), the top right corner, and turns the other
// way.
const Orient kOrients[] = {
    {1, false, [](int X, int Y, int, int) { return tpoint{X, Y}; }},
    {2, false, [](int X, int Y, int w, int) { return tpoint{w - 1 - X, Y}; }},
    {3, false, [](int X, int Y, int w, int h) { return tpoint{w - 1 - X, h - 1 - Y}; }},
    {4, false, [](int X, int Y, int, int h) { return tpoint{X, h - 1 - Y}; }},
    {5, true, [](int X, int Y, int, int) { return tpoint{Y, X}; }},
    {6, true, [](int X, int Y, int, int h) { return tpoint{Y, h - 1 - X}; }},
    {7, true, [](int X, int Y, int w, int h) { return tpoint{w - 1 - Y, h - 1 - X}; }},
    {8, true, [](int X, int Y, int w, int) { return tpoint{w - 1 - Y, X}; }},
};

TEST(Orientation, EveryCodeMatchesItsPixelMapping)
{
    // Unequal sides make a forgotten swap of width and height visible.
    const int w = 5, h = 3;
    auto src = test::indexed8(w, h);
    for (const Orient& o : kOrients) {
        // A fresh image for each code, because orientationRotate works in place and turns would
        // otherwise add up.
        auto img = test::indexed8(w, h);
        img->orientationRotate(o.code, false);
        ASSERT_EQ(img->width, o.swaps ? h : w) << o.code;
        ASSERT_EQ(img->height, o.swaps ? w : h) << o.code;
        for (int Y = 0; Y < img->height; ++Y)
            for (int X = 0; X < img->width; ++X) {
                const tpoint s = o.src(X, Y, w, h);
                ASSERT_EQ(px8(*img, X, Y), px8(*src, s.x, s.y)) << "code " << o.code << " at " << X << "," << Y;
            }
    }
}

TEST(Orientation, SixteenBitTurnsAreExact)
{
    auto img = std::make_unique<PanoImage>(3, 2, PT_BGRA16);
    // Red starts at 1000, above the 8-bit range, so a turn that passes through 8 bits would lose
    // it.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            test::setPx16(*img, x, y, test::bgra16(x, y, 1000 + x + 10 * y, 0));
    img->rotate_rect(90, nullptr, false);
    ASSERT_EQ(img->width, 2);
    // Clockwise: source (x, y) goes to (h - 1 - y, x).
    EXPECT_EQ(test::px16(*img, 1, 2), test::bgra16(2, 0, 1002, 0));
    // Together with the first turn this makes 90 + 180 + 90 = 360, so pixel (0, 0) must be back in
    // its corner.
    img->rotate_rect(180, nullptr, false);
    img->rotate_rect(90, nullptr, false);
    EXPECT_EQ(test::px16(*img, 0, 0), test::bgra16(0, 0, 1000, 0));
    // An angle that is no quarter turn is refused and leaves no record, even with recording
    // switched on.
    EXPECT_FALSE(img->rotate_rect(45, nullptr, true));
    EXPECT_TRUE(img->history.empty());
}

TEST(Orientation, TurnsComposeToIdentity)
{
    auto ref = test::indexed8(7, 4);
    auto img = test::indexed8(7, 4);
    // Each run of turns adds up to a full circle: 90 + 270 here, then 180 + 90 + 90. The history
    // must cancel along with the pixels, or replaying it would turn the image again.
    img->rotate_rect(90, nullptr, true);
    img->rotate_rect(270, nullptr, true);
    EXPECT_TRUE(img->history.empty());
    img->rotate_rect(180, nullptr, true);
    img->rotate_rect(90, nullptr, true);
    img->rotate_rect(90, nullptr, true);
    EXPECT_TRUE(img->history.empty()); // 360 removes the record
    img->flip_horz(true);
    img->flip_horz(true);
    EXPECT_TRUE(img->history.empty());
    ASSERT_EQ(img->width, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(px8(*img, x, y), px8(*ref, x, y));
}

TEST(Orientation, ExifAutoRotateUsesTheTag)
{
    auto img = test::indexed8(4, 2);
    // The result is the code that was applied. It is 0 without EXIF data, without the tag and for
    // a value outside 1 to 8, such as the 9 below.
    EXPECT_EQ(img->exifAutoRotate(), 0);
    img->exif = new ExifInfo();
    EXPECT_EQ(img->exifAutoRotate(), 0);
    img->exif->addExifTag(ExifInfo::kTagOrientation, "Orientation", "9", nullptr);
    EXPECT_EQ(img->exifAutoRotate(), 0);
    // Adding the same tag again must override the 9, otherwise the image would stay unturned.
    img->exif->addExifTag(ExifInfo::kTagOrientation, "Orientation", "6", nullptr);
    EXPECT_EQ(img->exifAutoRotate(), 6);
    EXPECT_EQ(img->width, 2);
    ASSERT_EQ(img->history.size(), 1u);
}

TEST(Orientation, QuarterTurnResizesTheExposureCorrection)
{
    const double vig[3] = {0.0, 0.0, -0.5};
    const double resp[4] = {0, 0, 0, 0};
    auto img = test::filled8(40, 10, bgra(200, 200, 200, 0));
    img->setMRExposureCorrection(nullptr);
    OxRegistration::MRExposureCorrection model(40, 10);
    model.setParameters(vig, resp, 1.0);
    img->setMRExposureCorrection(&model);
    img->rotate_rect(90, nullptr, false);
    // The turned image must answer like a model built for 10 x 40 from the same parameters. A
    // correction left at 40 x 10 would be asked for row 39 although it has only 10 rows.
    OxRegistration::MRExposureCorrection turned(10, 40);
    turned.setParameters(vig, resp, 1.0);
    const uint32_t p = bgra(100, 100, 100, 0);
    for (const tpoint q : {tpoint{0, 0}, tpoint{9, 39}, tpoint{5, 3}, tpoint{0, 20}})
        EXPECT_EQ(img->exposureCorrection->apply8bit_fast(p, q.x, q.y), turned.apply8bit_fast(p, q.x, q.y))
            << q.x << "," << q.y;
}

TEST(Geometry, IntegerReductionRoundsUp)
{
    auto img = test::indexed8(10, 10);
    // The last argument chooses the rounding: 10 / 3 gives 4 with true and 3 with false, where the
    // leftover column is dropped.
    std::unique_ptr<PanoImage> s(img->scale(3, false, true));
    ASSERT_EQ(s->width, 4);
    ASSERT_EQ(s->height, 4);
    // Last column: the one remaining source column 9, rows 0..2.
    EXPECT_EQ(px8(*s, 3, 0), img->pixels(9, 0, 3));
    // The block would cover columns 9 to 11, but only 9 exists. The sum is divided by the three
    // pixels present, which gives blue 9 and green (0 + 1 + 2) / 3 = 1; dividing by nine would
    // darken the edge.
    EXPECT_EQ(px8(*s, 3, 0) & 0xFF, 9u);
    EXPECT_EQ((px8(*s, 3, 0) >> 8) & 0xFF, 1u);
    std::unique_ptr<PanoImage> t(img->scale(3, false, false));
    EXPECT_EQ(t->width, 3);
    // A factor larger than the image still yields one pixel, never a size of zero.
    std::unique_ptr<PanoImage> big(img->scale(40, false, false));
    EXPECT_EQ(big->width, 1);

    auto img16 = test::filled16(4, 4, test::bgra16(0x1234, 0x5678, 0x9ABC, 0));
    std::unique_ptr<PanoImage> k(img16->scale(2, false, false));
    EXPECT_EQ(k->pixelType, PT_BGRA16);
    EXPECT_EQ(test::px16(*k, 1, 1), test::bgra16(0x1234, 0x5678, 0x9ABC, 0));
    // With true as second argument the result is 8-bit and keeps the high byte of each average.
    std::unique_ptr<PanoImage> e(img16->scale(2, true, false));
    EXPECT_EQ(e->pixelType, PT_BGRA8);
    EXPECT_EQ(px8(*e, 0, 0), bgra(0x12, 0x56, 0x9A, 0));
}

TEST(Geometry, ResampledCopyTakesCameraDataOnly)
{
    auto img = test::indexed8(40, 20);
    img->orientation = {5, 6, 7, 50};
    img->planeShiftY = 0.25;
    img->srState.offsetX = 11;
    img->srState.offsetY = 3;
    // posX and fileName are set only to show that they stay behind, whereas the offsets are
    // measured in pixels and must shrink with the image.
    img->srState.posX = 99;
    img->fileName = "x";
    img->setLensTypeAndDistortion(0.01, 0, 0, 0, {}, {}, false, 1);
    std::unique_ptr<PanoImage> s(img->scale(20, 10, false, nullptr));
    EXPECT_DOUBLE_EQ(s->orientation.hfov, 50);
    EXPECT_DOUBLE_EQ(s->planeShiftY, 0.25);
    EXPECT_EQ(s->srState.offsetX, 6); // 11 x 0.5 rounded
    EXPECT_EQ(s->srState.offsetY, 2);
    EXPECT_EQ(s->srState.posX, 0);
    EXPECT_EQ(s->fileName, "");
    EXPECT_TRUE(s->hasDistortion);

    auto img16 = test::filled16(8, 8, test::bgra16(0x4000, 0x8000, 0xC000, 0));
    // In a uniform image the filter weights cancel out, so this checks the step to 8 bits alone.
    std::unique_ptr<PanoImage> s8(img16->scale8bit(4, 4, false, nullptr));
    EXPECT_EQ(s8->pixelType, PT_BGRA8);
    EXPECT_EQ(px8(*s8, 2, 2), bgra(0x40, 0x80, 0xC0, 0));
}

TEST(Geometry, FastDownScaleOfSixteenBitKeepsHighBytes)
{
    auto img = std::make_unique<PanoImage>(16, 4, PT_BGRA16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            test::setPx16(*img, x, y, test::bgra16(x * 4096, 0x8000, 0, 0));
    // The step is 16 / 4 = 4 and a sample lies a quarter of a step in: (0 + 0.25) * 4 = 1.
    // Sampling the middle of the step would give 2, 6, 10 and 14 instead.
    std::unique_ptr<PanoImage> s(img->fastDownScale8bit(4, 1));
    ASSERT_EQ(s->pixelType, PT_BGRA8);
    // Sample positions 1, 5, 9, 13 of the ramp (x 16 in the high byte).
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px8(*s, x, 0) & 0xFF, uint32_t(16 * (4 * x + 1))) << x;
    EXPECT_EQ((px8(*s, 0, 0) >> 8) & 0xFF, 0x80u);
}

TEST(Geometry, TileOfRectangleWithOffsetAndClipping)
{
    auto img = test::filled8(8, 8, bgra(100, 100, 100, 0));
    // Right and bottom are exclusive here: (8 + 4) / 2 = 6 cells across and 4 / 2 = 2 down. Cells
    // 0 and 1 cover x = -4 to -1, and cell 2 starts at x = 0. The offset 5 is added to the colours
    // but not to the transparency.
    std::unique_ptr<PanoImage> t(img->scale2tile(_trect{-4, 0, 8, 4}, 2, 5));
    ASSERT_EQ(t->width, 6);
    ASSERT_EQ(t->height, 2);
    EXPECT_EQ(px8(*t, 0, 0), 0xFFFFFFFFu); // block left of the image
    EXPECT_EQ(px8(*t, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px8(*t, 2, 0), bgra(105, 105, 105, 0));
    EXPECT_EQ(px8(*t, 5, 1), bgra(105, 105, 105, 0));
    std::unique_ptr<PanoImage> e(img->scale2tile(_trect{6, 6, 12, 12}, 2, 0));
    EXPECT_EQ(px8(*e, 0, 0), bgra(100, 100, 100, 0));
    EXPECT_EQ(px8(*e, 1, 0), 0xFFFFFFFFu); // starts beyond the right edge
}

// The downscale sums each row's blocks in one pass: every cell must be the
// block average pixels() gives, for blocks cut by every edge, transparent
// pixels (some blocks wholly), and offsets that clip at 0 and 255.
TEST(Geometry, TileCellsAreTheBlockAverages)
{
    // Neither 23 nor 17 divides by 2, 3 or 5, so those factors leave cut blocks at the right and
    // bottom edges.
    auto img = test::indexed8(23, 17);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            unsigned char* p = img->rows[y] + 4 * x;
            p[0] = uint8_t(x * 11 + y * 7);
            p[1] = uint8_t(250 - x * 3);
            p[2] = uint8_t(y * 15);
            // The condition scatters single transparent pixels and also clears the corner from
            // (18, 12) on, where a block can have no pixel left to average. The others get 0 to 2,
            // to show how small transparency values are carried through.
            p[3] = (x * 5 + y * 3) % 7 == 0 || (x >= 18 && y >= 12) ? 255 : uint8_t(x % 3);
        }
    // In order: over the top left corner, exactly the image, over the bottom right corner, and a
    // strip wider than the image on both sides.
    const _trect rects[] = {{-5, -3, 20, 15}, {0, 0, 23, 17}, {7, 4, 30, 25}, {-9, 10, 40, 17}};
    int cells = 0, wrong = 0;
    for (const _trect& r : rects)
        for (int f : {1, 2, 3, 5})
            for (int d : {-60, 0, 45}) {
                std::unique_ptr<PanoImage> t(img->scale2tile(r, f, d));
                ASSERT_NE(t, nullptr);
                for (int j = 0; j < t->height; ++j)
                    for (int i = 0; i < t->width; ++i) {
                        const int sx = r.left + i * f, sy = r.top + j * f;
                        // Cells whose block starts outside stay all ones.
                        const bool starts = sx >= 0 && sy >= 0 && sx < img->width && sy < img->height;
                        const uint32_t want = starts ? img->pixels(sx, sy, f, d) : 0xFFFFFFFFu;
                        ++cells;
                        // Counted instead of asserted, so a broken block sum gives one message
                        // with its extent rather than thousands of lines.
                        wrong += px8(*t, i, j) != want;
                    }
            }
    EXPECT_EQ(wrong, 0) << "of " << cells << " cells";
}

TEST(Geometry, CropInEitherCornerOrder)
{
    auto img = test::indexed8(10, 8);
    img->setLensTypeAndDistortion(0.01, 0, 0, 0, {}, {}, false, 1);
    // Unlike scale2tile, crop includes the right and bottom edges: columns 2 to 5 make a width of
    // 4. The same rectangle with its corners exchanged must give the same piece.
    std::unique_ptr<PanoImage> a(img->crop(_trect{2, 1, 5, 4}));
    std::unique_ptr<PanoImage> b(img->crop(_trect{5, 4, 2, 1}));
    ASSERT_EQ(a->width, 4);
    ASSERT_EQ(a->height, 4);
    ASSERT_EQ(b->width, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(px8(*a, x, y), px8(*img, x + 2, y + 1));
            EXPECT_EQ(px8(*b, x, y), px8(*a, x, y));
        }
    EXPECT_TRUE(a->hasDistortion);
    EXPECT_EQ(img->crop(_trect{-5, 0, -1, 3}), nullptr);
    // Column 10 is one past the last, so nothing overlaps and the result is null. A partial
    // overlap is clipped instead: the rectangle below keeps columns 0 to 9 and rows 0 to 2.
    EXPECT_EQ(img->crop(_trect{10, 0, 12, 3}), nullptr);
    std::unique_ptr<PanoImage> c(img->crop(_trect{-3, -3, 100, 2}));
    EXPECT_EQ(c->width, 10);
    EXPECT_EQ(c->height, 3);
}

TEST(Geometry, LeftAndRightColumnCrops)
{
    auto img = test::indexed8(10, 4);
    // Pairs of x and y, running round the quad: top left, top right, bottom right, bottom left.
    // The corners of _mapping follow a different order, with bottom left before bottom right.
    img->srState.corners = {1, 0, 8, 0, 9, 3, 2, 3};
    ASSERT_TRUE(img->crop_left(3));
    EXPECT_EQ(img->width, 7);
    EXPECT_EQ(px8(*img, 0, 0) & 0xFF, 3u);
    EXPECT_EQ(img->srState.cropLeft, 3);
    EXPECT_DOUBLE_EQ(img->srState.corners.x1, 0); // 1 - 3 clamped
    EXPECT_DOUBLE_EQ(img->srState.corners.x2, 5);
    EXPECT_DOUBLE_EQ(img->srState.corners.x3, 6);
    // Cutting on the right moves no pixel, so only corners beyond the new last column change: 6
    // and 5 both become 4.
    ASSERT_TRUE(img->crop_right(2));
    EXPECT_EQ(img->width, 5);
    EXPECT_EQ(px8(*img, 4, 0) & 0xFF, 7u);
    EXPECT_DOUBLE_EQ(img->srState.corners.x3, 4);
    EXPECT_DOUBLE_EQ(img->srState.corners.x2, 4);
    // Removing all five remaining columns would leave an empty image, so the call fails, as it
    // does for a negative count.
    EXPECT_FALSE(img->crop_left(5));
    EXPECT_FALSE(img->crop_right(-1));
}

TEST(Geometry, ShrinkAndEnlargeKeepTheFocalDistance)
{
    auto img = test::indexed8(100, 60);
    img->orientation.hfov = 60;
    // The distance is 50 / tan 30 = 86.6. With 120 columns it stays the same only if the field
    // grows to about 69.4 degrees; left at 60 degrees, the distance would become 103.9 and the
    // perspective would change.
    const double d = img->planeDistance();
    ASSERT_TRUE(img->enlarge(10));
    EXPECT_EQ(img->width, 120);
    EXPECT_EQ(px8(*img, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px8(*img, 10, 10), bgra(0, 0, 0, 0));
    EXPECT_NEAR(img->planeDistance(), d, 1e-9);
    ASSERT_TRUE(img->shrink(10));
    EXPECT_EQ(img->width, 100);
    EXPECT_NEAR(img->orientation.hfov, 60, 1e-9);
    // The shrink takes away just the border that enlarge added, so pixels are back at their old
    // coordinates.
    EXPECT_EQ(px8(*img, 5, 7), bgra(5, 7, 5 + 16 * 7, 0));
    EXPECT_TRUE(img->shrink(0));
    EXPECT_FALSE(img->shrink(-1));
    EXPECT_FALSE(img->shrink(30)); // 2n not below the height
    EXPECT_FALSE(img->enlarge(-2));
}

TEST(Geometry, HorizontalShift)
{
    auto img = std::make_unique<PanoImage>(4, 1, PT_BGRA8);
    for (int x = 0; x < 4; ++x)
        test::setPx8(*img, x, 0, uint32_t(x + 1));
    // A shift by nothing returns false, which means no change was made. Columns pushed out on one
    // side come in on the other: after -1 the row reads 2, 3, 4, 1.
    EXPECT_FALSE(img->horizontal_shift(0));
    ASSERT_TRUE(img->horizontal_shift(-1));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px8(*img, x, 0), uint32_t((x + 1) % 4 + 1));
    ASSERT_TRUE(img->horizontal_shift(5)); // 1 to the right
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px8(*img, x, 0), uint32_t(x + 1));
}

TEST(FreeRotation, QuarterTurnSizes)
{
    // At a quarter turn the enclosing and the inscribed rectangle are the same, so the flag must
    // not matter.
    for (bool inner : {false, true}) {
        auto img = test::indexed8(4, 2);
        ASSERT_TRUE(img->rotate(inner, kPi / 2, nullptr, false));
        EXPECT_EQ(img->width, 2);
        EXPECT_EQ(img->height, 4);
    }
    auto img = test::indexed8(4, 2);
    // A zero angle counts as success but leaves no history record, even though one is asked for.
    EXPECT_TRUE(img->rotate(false, 0.0, nullptr, true));
    EXPECT_EQ(img->width, 4);
    EXPECT_TRUE(img->history.empty());
}

TEST(FreeRotation, MatchesAnalyticReference)
{
    // Smooth ramps so that bilinear sampling is exact up to the corner rounding.
    const int w = 120, h = 80;
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    // The slopes stay inside a byte, 119 * 2 = 238 and 79 * 3 = 237; a wrap would break the
    // straight ramps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            test::setPx8(*img, x, y, bgra(x * 2, y * 3, 60, 0));
    const double angle = 0.3;
    ASSERT_TRUE(img->rotate(false, angle, nullptr, true));
    const double c = std::cos(angle), s = std::sin(angle);
    // Half the sides of the box round the turned image: ex = 60 * 0.955 + 40 * 0.296 = 69.1 and ey
    // = 55.9, which gives 138 x 112 pixels.
    const double ex = w / 2.0 * c + h / 2.0 * s, ey = w / 2.0 * s + h / 2.0 * c;
    EXPECT_EQ(img->width, int(2 * ex + 0.5));
    EXPECT_EQ(img->height, int(2 * ey + 0.5));
    int checked = 0;
    for (int Y = 0; Y < img->height; ++Y)
        for (int X = 0; X < img->width; ++X) {
            // Position relative to the centre, rotated back.
            const double rx = X - ex, ry = Y - ey;
            const double sx = rx * c + ry * s + w / 2.0, sy = -rx * s + ry * c + h / 2.0;
            const uint32_t p = px8(*img, X, Y);
            // Near the border a sample may blend image and empty area, so a band of a few pixels
            // is not judged. More than 2 pixels outside, the result must be fully empty.
            if (sx < 3 || sy < 3 || sx > w - 4 || sy > h - 4) {
                if (sx < -2 || sy < -2 || sx > w + 2 || sy > h + 2) {
                    ASSERT_EQ(p, 0xFFFFFFFFu) << X << "," << Y;
                }
                continue;
            }
            ++checked;
            // The tolerances mean the same in both channels: 4 at slope 2 and 6 at slope 3 each
            // allow a shift of two pixels.
            ASSERT_NEAR(double(p & 0xFF), 2 * sx, 4.0) << X << "," << Y;
            ASSERT_NEAR(double((p >> 8) & 0xFF), 3 * sy, 6.0) << X << "," << Y;
            ASSERT_EQ(p >> 24, 0u);
        }
    // Makes sure that the loop has really compared something; if the band test skipped nearly
    // everything, the assertions above would pass without effect.
    EXPECT_GT(checked, w * h / 2);
    ASSERT_EQ(img->history.size(), 1u);
    EXPECT_EQ(historyRecordSize(img->history[0]), 24u);
}

TEST(FreeRotation, DegenerateCornersGiveTransparentImage)
{
    auto img = test::indexed8(6, 6);
    _mapping m;
    m.width = 5;
    m.height = 3;
    // All corners on one line: no source position exists.
    m.corners[0] = {0, 0};
    m.corners[1] = {4, 0};
    m.corners[3] = {8, 0};
    // The points span no area, so the way back from result to source can't be computed. The call
    // still succeeds and replaces the 6 x 6 image with an empty one of the requested size.
    ASSERT_TRUE(img->textur_map(&m, nullptr));
    ASSERT_EQ(img->width, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(px8(*img, x, y), 0xFFFFFFFFu);
}

TEST(QuadCrop, AxisAlignedQuadCopiesPixels)
{
    auto ref = test::indexed8(10, 10);
    auto img = test::indexed8(10, 10);
    _mapping m;
    // The quad is as large as the result, 6 - 2 = 4 by 6 - 3 = 3, so each step is one source pixel
    // and nothing is blended. Its right and bottom corners therefore lie one past the last pixel
    // taken.
    m.width = 4;
    m.height = 3;
    m.corners[0] = {2, 3}; // TL
    m.corners[1] = {6, 3}; // TR
    m.corners[2] = {2, 6}; // BL
    m.corners[3] = {6, 6}; // BR
    ASSERT_TRUE(img->textur_crop(&m, nullptr));
    ASSERT_EQ(img->width, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(px8(*img, x, y), px8(*ref, x + 2, y + 3));
}

} // namespace
} // namespace orx

namespace orx {
namespace {

// Left column: no data as the scalers write it (0xFF00), red; right: opaque blue.
std::unique_ptr<PanoImage> scaledNoDataPair()
{
    auto img = std::make_unique<PanoImage>(2, 2, PT_BGRA16);
    for (int y = 0; y < 2; ++y) {
        // The empty pixels carry strong red on purpose: if a sampler weighs them in, the red shows
        // in the result.
        test::setPx16(*img, 0, y, test::bgra16(0, 0, 0xFF00, 0xFF00));
        test::setPx16(*img, 1, y, test::bgra16(0xFF00, 0, 0, 0));
    }
    return img;
}

TEST(NoData16, ScaledTransparencyIsLeftOutOfSamples)
{
    {
        auto img = scaledNoDataPair();
        std::unique_ptr<PanoImage> s(img->fastDownScale8bit(4, 1)); // x = 0.125, 0.625, 1.125, 1.625
        // At x = 0.625 plain blending would mix in about 37 percent red. The mask removes the
        // transparency byte, as only the colour is tested here.
        EXPECT_EQ(px8(*s, 1, 0) & 0xFFFFFF, 0x0000FFu) << std::hex << px8(*s, 1, 0);
        EXPECT_EQ(test::px16(*img, 0, 0) >> 48, 0xFF00u); // the source is left as it was
    }
    {
        auto img = scaledNoDataPair();
        _mapping m;
        m.width = 4;
        m.height = 1;
        m.corners[0] = {0, 0};
        m.corners[1] = {2, 0};
        m.corners[2] = {0, 1};
        m.corners[3] = {2, 1};
        ASSERT_TRUE(img->textur_crop(&m, nullptr)); // samples x = 0, 0.5, 1, 1.5
        // No red from the no-data column; its transparency from the top-left tap.
        EXPECT_EQ(test::px16(*img, 0, 0), test::bgra16(0xFF00, 0, 0, 0xFFFF));
        // At x = 0.5 both columns weigh the same, yet blue stays 0xFF00 instead of halving to
        // 0x7F80, so the weight of the empty tap has to pass to the others. The 0xFF00
        // transparency also comes out as 0xFFFF.
        EXPECT_EQ(test::px16(*img, 1, 0), test::bgra16(0xFF00, 0, 0, 0xFFFF));
        EXPECT_EQ(test::px16(*img, 2, 0), test::bgra16(0xFF00, 0, 0, 0));
    }
    {
        // A 16-bit resample followed by a free rotation keeps the empty area empty.
        auto img = test::filled16(8, 8, test::bgra16(0, 0, 0xFFFF, 0xFFFF));
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 8; ++x)
                test::setPx16(*img, x, y, test::bgra16(0x8000, 0x8000, 0x8000, 0));
        std::unique_ptr<PanoImage> s(img->scale(4, 4, false, nullptr));
        // 65280 is 0xFF00, although the input held 0xFFFF. The rotation that follows must
        // therefore treat this value as empty too.
        EXPECT_EQ(test::px16(*s, 0, 0) >> 48, 65280u);
        ASSERT_TRUE(s->rotate(false, 0.2, nullptr, false));
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                const uint64_t p = test::px16(*s, x, y);
                // A pixel that counts as opaque must be exactly the grey of the right half; the
                // slightest red or 16-bit drift would come from an empty tap in the sum.
                if ((p >> 48) == 0) {
                    ASSERT_EQ(p & 0xFFFFFFFFFFFFull, test::bgra16(0x8000, 0x8000, 0x8000, 0)) << x << "," << y;
                }
            }
    }
}

} // namespace
} // namespace orx
