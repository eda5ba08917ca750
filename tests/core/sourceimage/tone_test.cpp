/*
 * Checks the tone and pixel operations of PanoImage: histograms, lookup tables, exposure matching,
 * invalidation, border feathering, corner conversion and the sampling of overlaps. Most tests fill
 * a small image, change single pixels, run one operation and compare with figures worked by hand.
 * Matching passes its data through the image's fields: do_histogram fills hist, calc_match_vals
 * turns two histograms into expMatch, and update_matchlut builds the table from that, so the calls
 * must keep this order. In the histogram and sampling tests alpha 0 marks a usable pixel and full
 * alpha one that is left out.
 */
#include "core/detection/detection_image.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <numeric>

namespace orx {
namespace {

using test::bgra;
using test::px8;

TEST(Histogram, TransparentImageCountsOne)
{
    auto img = test::filled8(4, 4, bgra(10, 20, 30, 255));
    img->do_histogram(nullptr);
    // With no usable pixel the count is still 1, so dividing by it stays defined; the empty bins
    // show that nothing was counted.
    EXPECT_EQ(img->hist.count, 1);
    for (const auto& ch : img->hist.channel)
        EXPECT_EQ(std::accumulate(ch.bins, ch.bins + 256, 0u), 0u);
}

TEST(Histogram, ChannelsLuminanceAndStatistics)
{
    auto img = test::filled8(2, 1, bgra(0, 0, 0, 0));
    test::setPx8(*img, 1, 0, bgra(200, 200, 200, 0));
    img->do_histogram(nullptr);
    const auto& lum = img->hist.channel[3];
    EXPECT_EQ(img->hist.count, 2);
    EXPECT_EQ(lum.first, 0);
    EXPECT_EQ(lum.last, 200);
    EXPECT_DOUBLE_EQ(lum.mean, 100.0);
    // The deviation divides by the number of pixels: 0 and 200 lie 100 from their mean, giving
    // 100. Dividing by n - 1 would give 141.4.
    EXPECT_DOUBLE_EQ(lum.sd, 100.0);

    // Channel order red, green, blue; luminance the integer mean.
    test::setPx8(*img, 0, 0, bgra(1, 2, 10, 0)); // B 1, G 2, R 10
    img->do_histogram(nullptr);
    EXPECT_EQ(img->hist.channel[0].bins[10], 1u);
    EXPECT_EQ(img->hist.channel[1].bins[2], 1u);
    EXPECT_EQ(img->hist.channel[2].bins[1], 1u);
    EXPECT_EQ(img->hist.channel[3].bins[4], 1u); // 13 / 3

    // The table is applied to the pixel values before they are binned, so red 10 is counted in bin
    // 255 - 10 = 245.
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = uint8_t(255 - i);
    img->do_histogram(lut);
    EXPECT_EQ(img->hist.channel[0].bins[245], 1u);
}

TEST(Histogram, CropCircleAndRectangle)
{
    auto img = test::filled8(10, 10, bgra(50, 50, 50, 0));
    // The centre is given as a fraction of the image size. Neighbours exactly one pixel away are
    // not counted, so the radius is an exclusive bound.
    img->BaseImage::crop = {0.5, 0.5, 0.2}; // r = 1 pixel around (5, 5)
    img->do_histogram(nullptr);
    EXPECT_EQ(img->hist.count, 1); // only (5, 5) lies inside
    _Histogram h;
    // The rectangle is clipped to the image, leaving columns 0 to 2 of row 0, with right and
    // bottom exclusive. None of them lies in the circle, so the 1 is the count of an empty result.
    img->do_histogram(_trect{-2, -2, 3, 1}, &h);
    EXPECT_EQ(h.count, 1); // the circle applies here too
    // A negative radius switches the circle off, and the three clipped pixels are counted.
    img->BaseImage::crop.radius = -1;
    img->do_histogram(_trect{-2, -2, 3, 1}, &h);
    EXPECT_EQ(h.count, 3);
    // A stale bin is planted to show that a rectangle wholly outside the image still clears the
    // histogram instead of returning early with old data.
    h.channel[0].bins[7] = 9;
    img->do_histogram(_trect{20, 20, 30, 30}, &h);
    EXPECT_EQ(h.channel[0].bins[7], 0u);
}

TEST(Histogram, SixteenBitUsesHighBytes)
{
    // Red 0x56FF falls into bin 0x56: the low byte is dropped, not rounded up to 0x57.
    auto img = test::filled16(3, 1, test::bgra16(0x1280, 0x3400, 0x56FF, 0));
    test::setPx16(*img, 2, 0, test::bgra16(0, 0, 0, 0xFF00)); // no data
    img->do_histogram(nullptr);
    EXPECT_EQ(img->hist.count, 2);
    EXPECT_EQ(img->hist.channel[0].bins[0x56], 2u);
}

TEST(Histogram, LutRemapsLuminanceBins)
{
    // Bins 10 and 11 both move to 5, so their counts add up to 7. Bin 10 must end up empty, as its
    // own new content would come from bins 20 and 21.
    _Histogram h;
    h.channel[3].bins[10] = 3;
    h.channel[3].bins[11] = 4;
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = uint8_t(i / 2);
    PanoImage::applyLUT2Hist(lut, &h);
    EXPECT_EQ(h.channel[3].bins[5], 7u);
    EXPECT_EQ(h.channel[3].bins[10], 0u);
}

TEST(Tables, LevelsWorkedValues)
{
    uint8_t t[256];
    // The arguments after the table are input black, input white, output black, output white and
    // gamma; these values give the identity.
    PanoImage::fill_levels_lut(t, 0, 255, 0, 255, 1.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    uint8_t u[256];
    // Filled with a value the formula would not give at 100, so that an untouched table can be
    // recognised.
    std::fill(u, u + 256, 7);
    PanoImage::fill_levels_lut(u, 0, 255, 0, 255, 0.0);
    EXPECT_EQ(u[100], 7); // gamma 0 leaves the table
    // Clamped to inBlack 254, inWhite 1: n = 0, every i maps to 255 i.
    PanoImage::fill_levels_lut(t, 300, -5, 0, 255, 1.0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 255);
    EXPECT_EQ(t[200], 255);
    // Output range: 0..255 onto 100..200.
    PanoImage::fill_levels_lut(t, 0, 255, 100, 200, 1.0);
    EXPECT_EQ(t[0], 100);
    EXPECT_EQ(t[255], 200);
    EXPECT_EQ(t[128], 150); // 128 x 100 / 255 + 100 = 150.2
    // Gamma 2 brightens the mid tones: 255 (128 / 255)^0.5 = 180.6.
    PanoImage::fill_levels_lut(t, 0, 255, 0, 255, 2.0);
    EXPECT_EQ(t[128], 181);
    double d[256];
    // The double version keeps the fraction that the byte table rounds away, hence the tight
    // tolerance.
    PanoImage::fill_levels_lut_d(d, 0, 255, 0, 255, 2.0);
    EXPECT_NEAR(d[128], 255 * std::sqrt(128.0 / 255), 1e-9);
}

TEST(Tables, SixteenBitLevelsAndStretch)
{
    std::vector<uint16_t> t(65536);
    PanoImage::fill_levels_lut_16(t.data(), 0, 65535, 0, 65535, 1.0);
    EXPECT_EQ(t[12345], 12345);
    EXPECT_EQ(t[65535], 65535);
    // Stretching maps the black point to 0 and the white point to full scale; inputs below black,
    // such as 500, are held at 0.
    PanoImage::fill_stretch_lut_16(t.data(), 1000, 2000, 1.0);
    EXPECT_EQ(t[1000], 0);
    EXPECT_EQ(t[2000], 65535);
    EXPECT_EQ(t[500], 0);
    uint8_t s[256];
    PanoImage::fill_stretch_lut(s, 50, 100, 1.0);
    EXPECT_EQ(s[50], 0);
    EXPECT_EQ(s[60], 51); // 255 / 50 x 10
    EXPECT_EQ(s[100], 255);
    EXPECT_EQ(s[255], 255);
}

// A steep gamma (from extreme stored exposure values) drives the formula of
// the values above the white point to infinity; the brightest entries must
// stay at the top of the range, not wrap to black.
TEST(Tables, SteepGammaKeepsTheBrightestValuesAtTheTop)
{
    // The exponent is 1 / gamma. With 1e-3 the value for 255 is (255 / 200)^1000, about 10^105 and
    // still finite; with 1e-300 it overflows to infinity. Both have to be limited before the
    // conversion to an integer.
    for (const double gamma : {1e-3, 1e-300}) {
        SCOPED_TRACE(gamma);
        uint8_t s[256];
        PanoImage::fill_stretch_lut(s, 0, 200, gamma);
        EXPECT_EQ(s[255], 255);
        EXPECT_EQ(s[201], 255);
        std::vector<uint16_t> s16(65536);
        PanoImage::fill_stretch_lut_16(s16.data(), 0, 50000, gamma);
        EXPECT_EQ(s16[65535], 65535);
        uint8_t l[256];
        PanoImage::fill_levels_lut(l, 0, 200, 0, 255, gamma);
        EXPECT_EQ(l[255], 255);
        std::vector<uint16_t> l16(65536);
        PanoImage::fill_levels_lut_16(l16.data(), 0, 50000, 0, 65535, gamma);
        EXPECT_EQ(l16[65535], 65535);
        // Comparing neighbours finds a wrap at any entry of the byte tables, not just at the two
        // checked above.
        for (int i = 1; i < 256; ++i) {
            EXPECT_GE(s[i], s[i - 1]) << i;
            EXPECT_GE(l[i], l[i - 1]) << i;
        }
    }
}

TEST(Tables, ContrastBrightnessGammaAndRamp)
{
    uint8_t t[256];
    PanoImage::fill_cbg_lut(t, 0, 10, 1.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], std::min(i + 10, 255));
    // Contrast 20 cuts both ends of the input: 19 and below give 0, 236 and above give 255.
    // Negative contrast narrows the output instead, so black rises to 20.
    PanoImage::fill_cbg_lut(t, 20, 0, 1.0);
    EXPECT_EQ(t[19], 0);
    EXPECT_EQ(t[236], 255);
    PanoImage::fill_cbg_lut(t, -20, 0, 1.0);
    EXPECT_EQ(t[0], 20);

    uint8_t r[256] = {};
    // The ramp is stepped in 16.16 fixed point. The step is 661913, so entry 15 is 5 x 661913 >>
    // 16 = 50, and entry 20 ends just below 101 and truncates to 100. Entry 21 keeps the zero it
    // was initialised with, because the range ends at 20.
    PanoImage::filllut(r, 10, 20, 0, 100);
    EXPECT_EQ(r[10], 0);
    EXPECT_EQ(r[15], 50);
    EXPECT_EQ(r[20], 100); // step (101 x 65536) / 10 truncated
    EXPECT_EQ(r[21], 0);
    PanoImage::filllut(r, 20, 20, 0, 100); // from >= to: nothing
    EXPECT_EQ(r[20], 100);
}

TEST(Match, EqualHistogramsKeepThreeQuartersOfTheTails)
{
    auto img = test::indexed8(16, 16);
    img->do_histogram(nullptr);
    // Copies are passed because calc_match_vals changes the histogram of the image being matched.
    _Histogram own = img->hist, ref = img->hist;
    // The tails are two percent of the counted pixels, 256 / 50 = 5 here. The loops below repeat
    // that search: the first luminance bin from either end at which the running sum reaches n.
    const int n = own.count / 50;
    int low = 0;
    for (int64_t sum = 0; low < 256; ++low) {
        sum += own.channel[3].bins[low];
        if (sum >= n)
            break;
    }
    int high = 255;
    for (int64_t sum = 0; high >= 0; --high) {
        sum += own.channel[3].bins[high];
        if (sum >= n)
            break;
    }
    img->calc_match_vals(&own, &ref);
    // The points are moved a quarter of the way back to the ends of the range. A low point of 40
    // becomes 30, and a high point of 200 becomes 150 + 63.75 + 0.5, truncated to 214.
    EXPECT_EQ(img->expMatch.matchInBlack, int(low * 0.75 + 0.5));
    EXPECT_EQ(img->expMatch.matchOutBlack, int(low * 0.75 + 0.5));
    EXPECT_EQ(img->expMatch.matchInWhite, int(high * 0.75 + 63.75 + 0.5));
    EXPECT_EQ(img->expMatch.matchOutWhite, img->expMatch.matchInWhite);
    EXPECT_DOUBLE_EQ(img->expMatch.matchGamma, 1.0);

    // Equal input and output points: the identity up to the truncations.
    img->update_matchlut();
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(img->srState.matchLUT[i], i, 1) << i;
}

TEST(Match, DarkerImageGetsGammaAboveOne)
{
    auto dark = test::filled8(10, 10, bgra(60, 60, 60, 0));
    auto bright = test::filled8(10, 10, bgra(160, 160, 160, 0));
    // Both images get ten pixels at 10 and ten at 250. With two percent of 100 pixels as the tail,
    // their end points agree, and the difference in the mid tones, 60 against 160, is left for
    // gamma.
    for (int x = 0; x < 10; ++x) {
        test::setPx8(*dark, x, 0, bgra(10, 10, 10, 0));
        test::setPx8(*dark, x, 9, bgra(250, 250, 250, 0));
        test::setPx8(*bright, x, 0, bgra(10, 10, 10, 0));
        test::setPx8(*bright, x, 9, bgra(250, 250, 250, 0));
    }
    dark->do_histogram(nullptr);
    bright->do_histogram(nullptr);
    _Histogram own = dark->hist, ref = bright->hist;
    dark->calc_match_vals(&own, &ref);
    EXPECT_GT(dark->expMatch.matchGamma, 1.0);
    // The copy has been remapped by the match, while the image's own histogram still holds the old
    // mean of 74.
    EXPECT_GT(own.channel[3].mean, dark->hist.channel[3].mean);
}

TEST(Pixels, ExposureTableAndDetectionImage)
{
    PanoImage img(2, 1, PT_BGRA8);
    for (int i = 0; i < 256; ++i)
        img.srState.expLUT[i] = uint8_t(i / 2);
    uint8_t in[4] = {10, 100, 200, 77}, out[4];
    // The table applies to the three colours; alpha 77 is copied unchanged.
    _applyExpLUT_SR(&img, in, out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 77);
    uint16_t in16[4] = {1, 2, 3, 4}, out16[4] = {9, 9, 9, 9};
    // Without a 16-bit table the function returns with the output untouched, so the 9 stays.
    _applyExpLUT_SR_16(&img, in16, out16, nullptr);
    EXPECT_EQ(out16[0], 9);

    test::setPx8(img, 0, 0, bgra(10, 20, 200, 0));
    test::setPx8(img, 1, 0, bgra(255, 255, 255, 0));
    // The caller owns the returned image. True selects the weighted grey, 0.114 x 10 + 0.587 x 20
    // + 0.299 x 200 = 72.68, and false the plain mean, truncated to 76.
    std::unique_ptr<OxDetection::byteImage> w(img.tobyteImage(true));
    std::unique_ptr<OxDetection::byteImage> m(img.tobyteImage(false));
    EXPECT_EQ(w->at(0, 0), 73); // 72.68 rounded
    EXPECT_EQ(m->at(0, 0), 230 / 3);
    EXPECT_EQ(w->at(1, 0), 255);

    auto img16 = test::filled16(1, 1, test::bgra16(0x0A00, 0x1400, 0xC800, 0));
    std::unique_ptr<OxDetection::byteImage> w16(img16->tobyteImage(true));
    std::unique_ptr<OxDetection::byteImage> m16(img16->tobyteImage(false));
    EXPECT_EQ(w16->at(0, 0), 73);
    // 768 is 3 x 256: the mean of the channels and the step down to 8 bits in one division.
    EXPECT_EQ(m16->at(0, 0), (0x0A00 + 0x1400 + 0xC800) / 768);
}

TEST(Pixels, InvalidateClearAndOverwrite)
{
    auto img = test::filled8(3, 1, bgra(0, 0, 0, 0));
    test::setPx8(*img, 1, 0, bgra(255, 255, 255, 3));
    test::setPx8(*img, 2, 0, bgra(1, 0, 0, 0));
    // Pure black and pure white lose their validity whatever their alpha was; a single step of
    // blue is enough to keep a pixel.
    img->invalidate();
    EXPECT_EQ(px8(*img, 0, 0) >> 24, 255u);
    EXPECT_EQ(px8(*img, 1, 0) >> 24, 255u);
    EXPECT_EQ(px8(*img, 2, 0) >> 24, 0u);

    // The sums are 196,070 and 195,070, one on either side of the limit, so near-white is dropped
    // as well as exact white.
    auto img16 = test::filled16(2, 1, test::bgra16(65535, 65535, 65000, 0));
    test::setPx16(*img16, 1, 0, test::bgra16(65535, 65535, 64000, 0));
    img16->invalidate();
    EXPECT_EQ(test::px16(*img16, 0, 0) >> 48, 0xFFFFu); // sum above 195,839
    EXPECT_EQ(test::px16(*img16, 1, 0) >> 48, 0u);

    auto a = test::filled8(2, 1, bgra(1, 1, 1, 0));
    auto b = test::filled8(2, 1, bgra(9, 9, 9, 0));
    test::setPx8(*b, 1, 0, bgra(9, 9, 9, 1));
    auto c = test::filled8(3, 1, bgra(5, 5, 5, 0));
    a->overwrite(c.get()); // sizes differ: nothing
    EXPECT_EQ(px8(*a, 0, 0), bgra(1, 1, 1, 0));
    a->overwrite(b.get());
    EXPECT_EQ(px8(*a, 0, 0), bgra(9, 9, 9, 0));
    EXPECT_EQ(px8(*a, 1, 0), bgra(1, 1, 1, 0)); // only fully opaque pixels
    a->clear_pixels();
    // Cleared pixels are white with full alpha, so they also count as having no data.
    EXPECT_EQ(px8(*a, 1, 0), 0xFFFFFFFFu);
}

TEST(AlphaFeather, WorkedValuesAndThinImages)
{
    auto img = test::filled8(4, 4, bgra(1, 2, 3, 0));
    img->createAlphaBlendChannel(0);
    // Alpha grows from 0 at the centre (2, 2) to 254 at the border, and (1, 1), halfway between,
    // gets 127. The colour bytes stay as they were.
    EXPECT_EQ(px8(*img, 2, 2) >> 24, 0u);
    EXPECT_EQ(px8(*img, 0, 0) >> 24, 254u);
    EXPECT_EQ(px8(*img, 1, 1) >> 24, 127u);
    EXPECT_EQ(px8(*img, 1, 1) & 0xFFFFFF, 0x030201u);

    // One pixel high: no division by zero, the border value everywhere.
    auto thin = test::filled8(5, 1, bgra(1, 2, 3, 0));
    thin->createAlphaBlendChannel(0);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(px8(*thin, x, 0) >> 24, 254u);

    auto img16 = test::filled16(4, 4, 0);
    img16->createAlphaBlendChannel(0);
    // The same 8-bit alpha is placed in the high byte, with a low byte of zero.
    EXPECT_EQ(test::px16(*img16, 1, 1) >> 48, 127u << 8);
}

TEST(Corners, FixedPointConversion)
{
    _cornerstruct c{-1.5, 2.0, 3.999, 0, 0, 0, 0, 100.25};
    _fixedcornerstruct f;
    PanoImage::cs2fcs(&c, &f);
    // Corners are stored in 1/256 pixel: -1.5 x 256 = -384, while 3.999 x 256 = 1023.74 loses its
    // fraction.
    EXPECT_EQ(f.x1, -384);
    EXPECT_EQ(f.y1, 512);
    EXPECT_EQ(f.x2, 1023); // truncated towards zero
    EXPECT_EQ(f.y4, 25664);
    _cornerstruct back;
    // The destination comes first here but second in cs2fcs. The two corners compared are
    // multiples of 1/256, so the round trip is exact.
    PanoImage::fcs2cs(&back, &f);
    EXPECT_DOUBLE_EQ(back.x1, -1.5);
    EXPECT_DOUBLE_EQ(back.y4, 100.25);

    double v[5] = {3, -1, 2, 2, 0};
    // Sorts in place; the input has a negative value and a repeated one.
    PanoImage::qdsort(v, 5);
    EXPECT_TRUE(std::is_sorted(v, v + 5));
}

} // namespace
} // namespace orx

#include "core/projection/overlap_info.h"

#include <cstdlib>
#include <set>

namespace orx {
namespace {

TEST(OverlapSamples, PairsOfTheOverlapDrawnWithoutRepeats)
{
    // a overlaps the last 4 columns of b, one row lower.
    auto b = test::filled8(10, 6, bgra(0, 0, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            test::setPx8(*b, x, y, bgra(x, y, 200, 0));
    auto a = test::filled8(8, 6, bgra(7, 7, 7, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            test::setPx8(*a, x, y, bgra(x, y, 100, 0));
    // The horizontal offset counts from the right edge of b: column x of a lies over column 10 - 4
    // + x of b. The vertical offset adds one row.
    a->srState.offsetX = 4;
    a->srState.offsetY = 1;
    test::setPx8(*a, 0, 0, bgra(0, 0, 0, 255)); // left out
    // Candidates: columns 0..3 of a, rows 0..4 (row 5 + 1 leaves b), minus one.
    std::srand(7);
    OxRegistration::_ExposureSample out[40];
    int n = -1;
    EXPECT_EQ(PanoImage::OverlapImgSampleCompare(a.get(), b.get(), out, &n, 40, 1.0), 19);
    ASSERT_EQ(n, 19);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (int k = 0; k < n; ++k) {
        const uint32_t pa = out[k].pixelReference, pb = out[k].pixelScanned;
        const int ax = pa & 0xFF, ay = (pa >> 8) & 0xFF;
        EXPECT_EQ(pb & 0xFF, uint32_t(ax + 6));    // b column 10 + x - 4
        EXPECT_EQ((pb >> 8) & 0xFF, uint32_t(ay + 1));
        // Radii are distances from the image centre divided by half the diagonal, hypot(4, 3) = 5
        // for a, so a corner has radius 1.
        EXPECT_NEAR(out[k].radiusReference, std::hypot(ax - 4.0, ay - 3.0) / 5.0, 1e-12);
        EXPECT_NEAR(out[k].radiusScanned, std::hypot(ax + 6 - 5.0, ay + 1 - 3.0) / std::hypot(5.0, 3.0), 1e-12);
        // insert reports false for a pair already present, which would mean a candidate was drawn
        // twice.
        EXPECT_TRUE(seen.insert({pa, pb}).second);
    }
    // maxN caps the draw, the result still counts every candidate.
    EXPECT_EQ(PanoImage::OverlapImgSampleCompare(a.get(), b.get(), out, &n, 5, 0.5), 19);
    // Half of 19 would be 9 samples, so here the limit of 5 decides.
    EXPECT_EQ(n, 5);
    // Too few: trunc(19 x 0.2) = 3.
    EXPECT_EQ(PanoImage::OverlapImgSampleCompare(a.get(), b.get(), out, &n, 40, 0.2), 0);
    // When the draw is refused, both the result and the sample count are 0, although 19 candidates
    // exist.
    EXPECT_EQ(n, 0);
    // A fraction above 1 never asks for more than exist.
    EXPECT_EQ(PanoImage::OverlapImgSampleCompare(a.get(), b.get(), out, &n, 40, 3.0), 19);
    // Three times 19 is 57, more than the 40 entries of the buffer; the draw stops at the 19
    // candidates.
    EXPECT_EQ(n, 19);
    // No overlap at all.
    a->srState.offsetX = -50;
    EXPECT_EQ(PanoImage::OverlapImgSampleCompare(a.get(), b.get(), out, &n, 40, 1.0), 0);
}

} // namespace
} // namespace orx
