/*
 * Checks the 8-bit and 16-bit lookup-table builders, the RGB/HSB conversions and the packed-pixel
 * interpolation against values worked out by hand. The table tests let the function under test
 * write into a buffer the test owns, then read entries back where a curve starts, bends or
 * saturates. Expected values on a ramp repeat the fixed-point arithmetic with its truncation, not
 * the ideal real number. The colour tests pair fixed cases with a round trip over a grid, and the
 * interpolation test samples one static row of pixels inside, on and beyond its edges.
 */
#include "core/image/tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace orx;

std::vector<unsigned char> cbg(int contrast, int brightness, double gamma)
{
    std::vector<unsigned char> lut(256);
    fill_cbg_lut(lut.data(), contrast, brightness, gamma);
    return lut;
}

TEST(ToneTables, WorkedValues)
{
    auto id = cbg(0, 0, 1.0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(id[i], i);

    auto bright = cbg(0, 20, 1.0);
    EXPECT_EQ(bright[0], 20);
    EXPECT_EQ(bright[100], 120);
    EXPECT_EQ(bright[234], 254);
    for (int i = 235; i < 256; ++i)
        EXPECT_EQ(bright[i], 255);

    // Even the top entry drops below zero, 255 - 300 = -45, and must be held at 0 instead of
    // wrapping round to a large byte.
    auto dark = cbg(0, -300, 1.0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(dark[i], 0);

    // The vignetting curve: contrast 40, then gamma 0.6 raises entries to 1/0.6.
    auto steep = cbg(40, 0, 1.0);
    // Contrast 40 takes 40 levels off each end, so the ramp covers 255 - 2 x 40 = 175 inputs, from
    // 40 to 215.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(steep[i], 0);
    for (int i = 216; i < 256; ++i)
        EXPECT_EQ(steep[i], 255);
    for (int i = 41; i < 256; ++i)
        EXPECT_GE(steep[i], steep[i - 1]);
    // Entry 128 lies 88 steps into the ramp: 88 x 95869 = 8436472, and dropping 16 bits leaves
    // 128.
    EXPECT_EQ(steep[128], (88 * (16777216 / 175)) >> 16); // ramp step 2^24 / 175 in 16.16
    // Gamma works on the already rounded contrast result, which is why the expectation reads
    // steep[i]. Entry 128 falls from 128 to 81.
    auto vignette = cbg(40, 0, 0.6);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(vignette[i], static_cast<int>(std::pow(steep[i] / 255.0, 1 / 0.6) * 255 + 0.5)) << i;
    EXPECT_LT(vignette[128], steep[128]);

    // The ramp is now 255 - 2 x 127 = 1 input wide, a hard threshold between 127 and 128.
    auto hard = cbg(127, 0, 1.0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(hard[i], i <= 127 ? 0 : 255) << i;
    EXPECT_EQ(cbg(500, 0, 1.0), hard); // contrast beyond 127 counts as 127

    // Flatter: from 20 upward with slope (255 - 40) / 255; step 65536 x 217 / 255 = 55769.
    auto flat = cbg(-20, 0, 1.0);
    EXPECT_EQ(flat[0], 20);
    // 15531815 / 65536 is just under 237, so truncation gives 236.
    EXPECT_EQ(flat[255], (20 * 65536 + 255 * 55769) / 65536);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(flat[i], flat[i - 1]);

    // A gamma that is not a positive number leaves the curve alone.
    EXPECT_EQ(cbg(0, 0, 0.0), id);
    EXPECT_EQ(cbg(0, 0, -2.0), id);
    // NaN compares false with everything, so a check like gamma <= 0 would let it through.
    EXPECT_EQ(cbg(0, 0, std::nan("")), id);
}

TEST(ToneTables, SixteenBitForms)
{
    std::vector<unsigned short> lut(65536);
    fill_cbg_lut_16(lut.data(), 0, 0, 1.0);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(lut[i], i);
    fill_cbg_lut_16(lut.data(), 0, 5000, 1.0);
    EXPECT_EQ(lut[0], 5000);
    EXPECT_EQ(lut[60534], 65534);
    EXPECT_EQ(lut[60535], 65535);
    // The cap leaves a ramp from 32512 to 65535 - 32512 = 33023, which makes 33024 the first
    // saturated entry.
    fill_cbg_lut_16(lut.data(), 40000, 0, 1.0); // capped at 32512
    EXPECT_EQ(lut[32511], 0);
    EXPECT_EQ(lut[32512], 0);
    EXPECT_EQ(lut[33024], 65535);
    EXPECT_EQ(lut[65535], 65535);
    fill_cbg_lut_16(lut.data(), -1000, 0, 1.0);
    EXPECT_EQ(lut[0], 1000);
    // The 16-bit ramps count in 1/4096. Here the step is 3971 and the last entry 64535, 1000 below
    // the top.
    EXPECT_EQ(lut[65535], (1000 * 4096 + int64_t(65535) * (4096 * 63537 / 65535)) / 4096);
    fill_cbg_lut_16(lut.data(), 0, 0, 2.0);
    EXPECT_EQ(lut[16384], static_cast<int>(std::sqrt(16384 / 65535.0) * 65535 + 0.5));
}

TEST(ToneTables, LinearRamps)
{
    // Guard bytes around the table show writes outside it.
    std::vector<unsigned char> buf(256 + 32, 0xAA);
    unsigned char* lut = buf.data() + 16;
    filllut(lut, 0, 255, 0, 255);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lut[i], i);

    std::memset(lut, 7, 256);
    filllut(lut, 10, 20, 100, 200); // step (100 x 65536 + 65536) / 10 = 661913
    EXPECT_EQ(lut[9], 7);
    EXPECT_EQ(lut[10], 100);
    // Five steps give 150.49, stored as 150. Ten steps end just under 201, so the truncated step
    // still reaches 200.
    EXPECT_EQ(lut[15], (100 * 65536 + 5 * 661913) / 65536);
    EXPECT_EQ(lut[20], 200);
    EXPECT_EQ(lut[21], 7);

    filllut(lut, 30, 30, 0, 255); // from >= to: nothing
    // Entry 37 lies between the reversed bounds, so swapping them would overwrite its 7.
    filllut(lut, 40, 35, 0, 255);
    EXPECT_EQ(lut[30], 7);
    EXPECT_EQ(lut[37], 7);

    filllut(lut, -10, 300, 0, 255); // only the table's own entries are written
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[i], 0xAA);
        EXPECT_EQ(buf[16 + 256 + i], 0xAA);
    }

    std::vector<unsigned short> l16(65536, 1);
    filllut_16(l16.data(), 0, 65535, 0, 65535);
    EXPECT_EQ(l16[0], 0);
    EXPECT_EQ(l16[32768], 32768);
    EXPECT_EQ(l16[65535], 65535);
    filllut_16(l16.data(), 100, 200, 1000, 0); // falling ramp
    EXPECT_EQ(l16[100], 1000);
    // The step truncates to -40919, giving 500 in the middle and about 1 at the end, hence the
    // loose bound on the last entry.
    EXPECT_EQ(l16[150], (1000 * 4096 + 50 * ((-1000 * 4096 + 4096) / 100)) / 4096);
    EXPECT_LT(l16[200], 20);
}

TEST(ColourConversion, WorkedValues)
{
    struct HsbCase {
        _tRGBF rgb;
        _tHSB hsb;
    };
    const HsbCase cases[] = {
        {{1, 0, 0}, {0, 1, 1}},       {{0, 0, 1}, {240, 1, 1}},     {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0, 1, 0}, {120, 1, 1}},     {{0, 0, 0}, {0, 0, 0}},       {{1, 0, 1}, {300, 1, 1}},
        {{1, 1, 0}, {60, 1, 1}},      {{0.2f, 0.4f, 0.4f}, {180, 0.5f, 0.4f}},
    };
    for (const auto& c : cases) {
        _tHSB h = rgb2hsb(c.rgb);
        EXPECT_NEAR(h.h, c.hsb.h, 1e-4) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_NEAR(h.s, c.hsb.s, 1e-6);
        EXPECT_NEAR(h.b, c.hsb.b, 1e-6);
    }
    _tRGBF red = hsb2rgb({360, 1, 1});
    EXPECT_FLOAT_EQ(red.r, 1);
    EXPECT_FLOAT_EQ(red.g, 0);
    EXPECT_FLOAT_EQ(red.b, 0);
    _tRGBF grey = hsb2rgb({123, 0, 0.25f});
    EXPECT_FLOAT_EQ(grey.g, 0.25f);
    // Hues outside 0 to 360 give black rather than being wrapped, while 360 itself counts as red.
    _tRGBF bad = hsb2rgb({-30, 1, 1});
    EXPECT_EQ(bad.r + bad.g + bad.b, 0.0f);
    bad = hsb2rgb({400, 1, 1});
    EXPECT_EQ(bad.r + bad.g + bad.b, 0.0f);

    EXPECT_EQ(hsb2rgbi({120, 1, 1}), 0xFF00u);
    EXPECT_EQ(hsb2rgbi({0, 1, 1}), 0xFFu);
    EXPECT_EQ(hsb2rgbi({240, 1, 1}), 0xFF0000u);
    // The integer form truncates 0.5 x 255 = 127.5 to 0x7F, whereas rgbf2rgb below rounds the same
    // value up to 0x80.
    EXPECT_EQ(hsb2rgbi({77, 0, 0.5f}), 0x7F7F7Fu);
    EXPECT_EQ(rgbf2rgb({1, 0.5f, 0}), 0x80FFu);
    EXPECT_EQ(rgbf2rgb({2, -1, std::nanf("")}), 0xFFu); // out of range clamped
    _tRGBF f = rgb2rgbf(0x00FF8000u);
    EXPECT_FLOAT_EQ(f.r, 0);
    EXPECT_FLOAT_EQ(f.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(f.b, 1);
}

TEST(ColourConversion, RoundTripsOverAGrid)
{
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                const unsigned word = unsigned(r) | unsigned(g) << 8 | unsigned(b) << 16;
                const _tHSB h = rgb2hsb(rgb2rgbf(word));
                ASSERT_EQ(rgbf2rgb(hsb2rgb(h)), word) << r << "," << g << "," << b;
                // The integer form agrees with the float form within its truncations.
                const unsigned wi = hsb2rgbi(h);
                for (int s = 0; s < 24; s += 8)
                    ASSERT_NEAR(int((wi >> s) & 0xFF), int((word >> s) & 0xFF), 4) << r << "," << g << "," << b;
            }
}

// The accessor takes just an int, so the pixels live where greyRow can reach them. It returns this
// row for any argument, so fill has to come from the bounds checks in paip.
unsigned char gGreyRow[4 * 4];
unsigned char* greyRow(int) { return gGreyRow; }

TEST(PackedInterpolation, MixesWithFillAtTheEdges)
{
    for (int x = 0; x < 4; ++x) {
        gGreyRow[4 * x + 0] = 128;
        gGreyRow[4 * x + 1] = 128;
        gGreyRow[4 * x + 2] = 128;
        gGreyRow[4 * x + 3] = 0; // opaque
    }
    // The top byte is inverted alpha: 0 is opaque. Half grey and half fill gives 255 / 2 = 0x7F
    // there and 128 / 2 = 0x40 per colour.
    const unsigned fill = 0xFF000000u; // fully transparent black
    EXPECT_EQ(paip(1.0, 0.0, greyRow, 4, 1, fill), 0x00808080u);
    EXPECT_EQ(paip(1.5, 0.0, greyRow, 4, 1, fill), 0x00808080u);
    // The last pixel half and half with fill.
    EXPECT_EQ(paip(3.5, 0.0, greyRow, 4, 1, fill), 0x7F404040u);
    // Half a row down, the bottom neighbours are fill.
    EXPECT_EQ(paip(1.0, 0.5, greyRow, 4, 1, fill), 0x7F404040u);
    // From x = 4 on, or at any negative position, the result is pure fill. Even -0.1 is not
    // blended, unlike 3.5 at the other end.
    for (auto [x, y] : {std::pair{4.0, 0.0}, {-0.1, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
        EXPECT_EQ(paip(x, y, greyRow, 4, 1, fill), fill);
    EXPECT_EQ(paip(0, 0, nullptr, 4, 1, fill), fill);
}

} // namespace
