/*
 * Compares the exposure correction's tables and its packed, array and 16-bit pixel forms with
 * values worked out separately in Reference. Reference takes one level through inverse response,
 * vignetting, exposure, forward response and black/white levels; the parameterised test holds the
 * result first against table rows, then against pixels at chosen radii. Other tests cover the
 * limits: no-data pixels, radii past the corner, levels out of range and a zero-size image. The
 * stored parameter record is checked as raw bytes, in a round trip, cut short and with damaged
 * values. A last group checks threaded construction and the stand-alone lookup table.
 */
#include "core/registration/exposure_correction.h"

#include "core/registration/response_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace orx::OxRegistration {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The correction written out from its definition, for one table row.
struct Reference {
    // These defaults equal those a new object writes to its record (see DefaultRecordBytes), so a
    // test sets only what it changes.
    double exposure = 1.0;
    double vignetting[3] = {0.1, 0.1, 0.1}; // c6, c4, c2
    bool vignettingOn = false;
    double response[4] = {0, 0, 0, 0};
    double manual = 1.0, weight = 1.0, global = 1.0;
    int black = 0, white = 255;

    // j is a level in 0..255 and r the radius as a fraction of half the image diagonal, so table
    // row n corresponds to r = n / 256. The result stays unrounded because callers round, truncate
    // or interpolate it in different ways.
    double value(int j, double r) const
    {
        // g takes a pixel value to linear light and f is its numeric inverse, computed from g, so
        // g has to be filled first.
        double g[1024], f[1024];
        InvEMoR::createInvEMoRLut(g, response, 4);
        InvEMoR::createInvEMoRLut(g, f, response, 4);
        double x = EMoR::lutGet(j / 255.0, g);
        if (vignettingOn) {
            const double V = 1 + vignetting[2] * r * r + vignetting[1] * std::pow(r, 4) + vignetting[0] * std::pow(r, 6);
            // The weight blends the divisor between V and 1: V = 0.6 with weight 0.5 divides by
            // 0.8, and weight 0 leaves x as it is.
            x /= V * weight + (1 - weight);
        }
        // The weight fades only the image's own exposure; manual and global act in full. Exposure
        // 1.3, weight 0.7, manual 1.2 and global 0.9 give d = 1.2 * 1.21 * 0.9 = 1.3068.
        const double d = manual * (exposure * weight + (1 - weight)) * global;
        // Light is divided by d with a knee at the bright end. When d is at most 1 the division
        // holds until the result reaches 0.75, then a straight line runs to 1 at x = 1, so
        // highlights are compressed, not cut. For d = 0.5 the knee lies at x = 0.375.
        double h;
        // Above 1 the knee is at x = 0.75, and the slope after it is the mean of 1 / d and the
        // slope that would reach 1 at x = 1. For d = 2 these are 0.5 and 2.5, mean 1.5, so x = 1
        // ends at 0.375 + 0.25 * 1.5 = 0.75.
        if (d > 1)
            h = x < 0.75 ? x / d : 0.75 / d + (x - 0.75) * ((1 - 0.75 / d) / 0.25 * 0.5 + 1 / (2 * d));
        else
            h = x / d < 0.75 ? x / d : 0.75 + (x - 0.75 * d) * 0.25 / (1 - 0.75 * d);
        // Dividing by a vignetting factor below 1 can lift x above 1, so h is brought back into
        // the range of the table f.
        h = std::clamp(h, 0.0, 1.0);
        const double y = 255 * EMoR::lutGet(h, f);
        // Stretches black..white to 0..255 and cuts off the rest. With levels 8 and 240, y = 124
        // becomes 116 * 255 / 232 = 127.5. White must be above black.
        return std::clamp((y - black) * 255.0 / (white - black), 0.0, 255.0);
    }
};

// Blue goes into the lowest byte and transparency into the highest: pack(1, 2, 3, 4) is
// 0x04030201. Arguments must lie in 0..255, since nothing masks them.
uint32_t pack(int b, int g, int r, int t)
{
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(t) << 24;
}

TEST(ExposureCorrection, NewObjectChangesNoPixel)
{
    MRExposureCorrection e(1200, 800);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(e.byteTableValue(0, j), j) << j;
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Clearing bit 24 keeps the top byte from being 255, the no-data mark, which would come
        // back as 0xFFFFFFFF instead of p.
        const uint32_t p = rng() & 0xFEFFFFFFu;
        // Radii go up to 729.9, beyond the half diagonal of 721.1, so the clamped end of the
        // radius index is used too.
        const double radius = (rng() % 7300) / 10.0;
        ASSERT_EQ(e.apply8bit_fast(p, radius), p) << std::hex << p;
        ASSERT_EQ(e.apply8bit_dithered(p, radius), p) << std::hex << p;
        ASSERT_EQ(e.apply8bit(p, radius), p) << std::hex << p;
    }
    // 16-bit output is on the scale 255 * 256: an uncorrected channel u
    // becomes u * 65280 / 65535 (within the table's resolution), transparency kept.
    for (uint32_t u = 0; u < 65536; u += 257) {
        // Steps of 257 land exactly on table levels because 65535 = 257 * 255: u = 257 * j is
        // expected to give j * 256.
        const uint64_t q = uint64_t(u) | uint64_t(u) << 16 | uint64_t(0x1234) << 48;
        const uint64_t out = e.apply16bit(q, 100.0);
        EXPECT_NEAR(double(out & 0xFFFF), u * 65280.0 / 65535.0, 1.0) << u;
        EXPECT_EQ(out >> 48, 0x1234u);
    }
}

TEST(ExposureCorrection, LevelsAreKeptValid)
{
    // White keeps its value as far as the range allows and black gives way to stay at least one
    // below it, so the divisor white - black cannot be zero: (10, 10) becomes (9, 10) and (254, 1)
    // becomes (0, 1).
    struct Case {
        int black, white, eblack, ewhite;
    } cases[] = {{10, 10, 9, 10}, {-5, 255, 0, 255}, {0, 300, 0, 255}, {254, 1, 0, 1}, {300, 300, 254, 255}};
    for (const Case& c : cases) {
        MRExposureCorrection e(100, 100);
        e.setManualAndGlobalParams(1, 1, 1, c.black, c.white);
        EXPECT_EQ(e.blackLevel(), c.eblack) << c.black << " " << c.white;
        EXPECT_EQ(e.whiteLevel(), c.ewhite) << c.black << " " << c.white;
    }
}

TEST(ExposureCorrection, NoDataPixelsStayNoData)
{
    MRExposureCorrection e(640, 480);
    const double vig[3] = {0.01, -0.05, -0.2};
    const double resp[4] = {0.2, 0.1, 0, 0};
    e.setParameters(vig, resp, 1.7);
    // The top byte alone marks no data. The colours behind it differ here, yet each pixel has to
    // come out as all ones.
    for (uint32_t p : {0xFF000000u, 0xFF123456u, 0xFFFFFFFFu}) {
        EXPECT_EQ(e.apply8bit_fast(p, 10.0), 0xFFFFFFFFu);
        EXPECT_EQ(e.apply8bit_dithered(p, 10.0), 0xFFFFFFFFu);
        RGBA8 px{{1, 2, 3, 255}};
        e.apply8bit_dithered(px, 10.0);
        for (uint8_t b : px.v)
            EXPECT_EQ(b, 255);
    }
    EXPECT_EQ(e.apply16bit(0xFF00000000000000ull, 5.0), ~0ull);
    EXPECT_EQ(e.apply16bit(0xFF00123412341234ull, 5.0), ~0ull);
    // Transparency below 0xFF00 is data and passes unchanged.
    const uint64_t partly = 0xFEFF800080008000ull;
    EXPECT_EQ(e.apply16bit(partly, 5.0) >> 48, 0xFEFFu);
    EXPECT_EQ(e.apply8bit_dithered(pack(100, 100, 100, 77), 5.0) >> 24, 77u);
    EXPECT_EQ(e.apply8bit_fast(pack(100, 100, 100, 254), 5.0) >> 24, 254u);
    // The array form changes the pixel in place; index 0 corresponds to the lowest byte of the
    // packed form.
    RGBA8 px{{100, 120, 140, 77}};
    const uint32_t packed = e.apply8bit_dithered(pack(100, 120, 140, 77), 5.0);
    e.apply8bit_dithered(px, 5.0);
    EXPECT_EQ(px[0], packed & 0xFF);
    EXPECT_EQ(px[2], (packed >> 16) & 0xFF);
    EXPECT_EQ(px[3], 77);
}

TEST(ExposureCorrection, SixteenBitWhiteIsTopOfTable)
{
    MRExposureCorrection e(100, 100);
    // 65535 falls on level 255 exactly, with no entry above it to interpolate towards; the output
    // is 255 * 256 = 0xFF00.
    EXPECT_EQ(e.apply16bit(0x0000FFFFFFFFFFFFull, 0.0), 0x0000FF00FF00FF00ull);
    RGBA16 px{{65535, 0, 32768, 0}};
    e.apply16bit(px, 0.0);
    EXPECT_EQ(px[0], 65280);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 0);
}

struct FormulaCase {
    double exposure;
    bool vignetting;
    double response[4];
    double manual, weight, global;
    int black, white;
};

class ExposureFormula : public ::testing::TestWithParam<FormulaCase> {};

// Table rows, 8-bit forms and 16-bit form against the written-out formulas.
TEST_P(ExposureFormula, MatchesDefinition)
{
    const FormulaCase& c = GetParam();
    const int W = 900, H = 600;
    // Half the diagonal, 540.83 here, is the distance at which the vignetting polynomial has r =
    // 1.
    const double R = std::hypot(W / 2.0, H / 2.0);
    MRExposureCorrection e(W, H);
    Reference ref;
    ref.exposure = c.exposure;
    ref.vignettingOn = c.vignetting;
    const double vig[3] = {0.05, -0.1, -0.3};
    std::copy(vig, vig + 3, ref.vignetting);
    std::copy(c.response, c.response + 4, ref.response);
    ref.manual = c.manual;
    ref.weight = c.weight;
    ref.global = c.global;
    ref.black = c.black;
    ref.white = c.white;
    // A null pointer switches vignetting off. Reference gets the coefficients in either case and
    // ignores them through vignettingOn.
    e.setParameters(c.vignetting ? vig : nullptr, c.response, c.exposure);
    // Full rebuild with the manual values: setManualAndGlobalParams uses the
    // fast build, so rebuild exactly afterwards.
    e.setManualAndGlobalParams(c.manual, c.weight, c.global, c.black, c.white);
    e.updateLUTs();

    for (int row : {0, 1, 100, 200, 256}) {
        // Without vignetting the result does not depend on the radius, so row 0 is enough.
        if (!c.vignetting && row != 0)
            continue;
        for (int j : {0, 1, 17, 128, 200, 254, 255}) {
            const double v = ref.value(j, row / 256.0);
            ASSERT_NEAR(e.tableValue(row, j), v, 1e-9) << row << " " << j;
            // The byte table rounds to nearest, unlike the dithered reads below, which truncate.
            ASSERT_EQ(e.byteTableValue(row, j), int(v + 0.5)) << row << " " << j;
        }
    }

    // Maps a whole-pixel radius to its table row, rounding down: k = 250 gives 256 * 250 / 540.83
    // = 118.3, row 118.
    auto rowOf = [&](int k) { return std::min(int(256.0 * k / R), 256); };
    for (double radius : {0.0, 37.25, 250.5, 540.9, R + 50.0}) {
        // The radius index has int(R + 1) = 541 entries, the last being 540. Radii 540.9 and 590.8
        // both clamp to it, so k equals k2 and the fraction t no longer matters.
        const int last = int(R + 1) - 1;
        const int k = std::min(int(radius), last);
        const int k2 = std::min(k + 1, last);
        const double t = radius - std::floor(radius);
        const int rA = c.vignetting ? rowOf(k) : 0, rB = c.vignetting ? rowOf(k2) : 0;
        for (int j : {3, 90, 180, 251}) {
            const uint32_t p = pack(j, 255 - j, j / 2, 12);
            const uint32_t dithered = e.apply8bit_dithered(p, radius);
            const uint32_t fast = e.apply8bit_fast(p, radius);
            const int chans[3] = {j, 255 - j, j / 2};
            for (int ch = 0; ch < 3; ++ch) {
                const int in = chans[ch];
                // The dithered form weights the rows of two neighbouring whole radii by the
                // fraction: 37.25 takes 0.75 of radius 37 and 0.25 of radius 38.
                const double mixed = c.vignetting ? ref.value(in, rA / 256.0) * (1 - t) + ref.value(in, rB / 256.0) * t
                                                  : ref.value(in, 0);
                // Truncation with a slack of 0.01 level for the tables' rounding noise.
                EXPECT_EQ(int((dithered >> (8 * ch)) & 0xFF), int(std::floor(mixed + 0.01))) << radius << " " << in;
                // The fast form reads only the row of the truncated radius and rounds to nearest.
                EXPECT_EQ(int((fast >> (8 * ch)) & 0xFF), int(ref.value(in, rA / 256.0) + 0.5)) << radius << " " << in;
            }
            EXPECT_EQ(dithered >> 24, 12u);
            EXPECT_EQ(fast >> 24, 12u);
        }
        // 16-bit: interpolation within the row and between the rows.
        for (uint32_t u : {0u, 1000u, 33333u, 65000u, 65535u}) {
            const uint64_t p = uint64_t(u) | uint64_t(0x0100) << 48;
            // Position on the 0..255 level scale: u = 1000 gives 3.891, which mixes 0.109 of level
            // 3 with 0.891 of level 4.
            const double s = u / 65535.0 * 255.0;
            auto at = [&](int row) {
                if (s >= 255)
                    return ref.value(255, row / 256.0);
                const double lo = std::floor(s);
                return ref.value(int(lo), row / 256.0) * (1 - (s - lo)) + ref.value(int(std::ceil(s)), row / 256.0) * (s - lo);
            };
            const double v = c.vignetting ? at(rA) * (1 - t) + at(rB) * t : at(0);
            const uint64_t out = e.apply16bit(p, radius);
            EXPECT_NEAR(double(out & 0xFFFF), std::floor(v * 256), 1.0) << radius << " " << u;
            EXPECT_EQ(out >> 48, 0x0100u);
        }
    }
}

// Exposure factors above and below 1 take both branches of the knee. In the last case weight 0
// removes exposure and vignetting, and 0.5 * 2.0 makes d = 1, which leaves the response round trip
// and the stretch to white level 128.
INSTANTIATE_TEST_SUITE_P(Parameters, ExposureFormula,
                         ::testing::Values(FormulaCase{1.0, false, {0, 0, 0, 0}, 1.0, 1.0, 1.0, 0, 255},
                                           FormulaCase{1.6, false, {0.3, -0.2, 0.1, 0.0}, 1.0, 1.0, 1.0, 0, 255},
                                           FormulaCase{0.6, true, {0, 0, 0, 0}, 1.0, 1.0, 1.0, 0, 255},
                                           FormulaCase{1.3, true, {-0.4, 0.2, 0.05, -0.1}, 1.2, 0.7, 0.9, 8, 240},
                                           FormulaCase{0.9, true, {0.1, 0.0, 0.0, 0.0}, 0.5, 0.0, 2.0, 0, 128}));

TEST(ExposureCorrection, FastRebuildInterpolatesRows)
{
    MRExposureCorrection e(800, 600);
    const double vig[3] = {0.02, -0.1, -0.4};
    const double resp[4] = {0.1, 0, 0, 0};
    e.setParameters(vig, resp, 1.2);
    e.setManualAndGlobalParams(1.1, 0.9, 1.0, 3, 250);
    MRExposureCorrection exact(&e);
    for (int row = 0; row <= 256; ++row)
        for (int j : {0, 50, 200, 255}) {
            // Every eighth row is computed and those between are interpolated: row 13 is 0.375 of
            // row 8 plus 0.625 of row 16. As 256 is a multiple of 8, lo + 8 stays within the
            // table.
            if (row % 8 == 0) {
                ASSERT_NEAR(e.tableValue(row, j), exact.tableValue(row, j), 1e-12);
            } else {
                const int lo = row - row % 8;
                const double t = (row % 8) / 8.0;
                ASSERT_NEAR(e.tableValue(row, j),
                            exact.tableValue(lo, j) * (1 - t) + exact.tableValue(lo + 8, j) * t, 1e-12);
            }
        }
}

TEST(ExposureCorrection, RadiusBeyondIndexUsesLastRow)
{
    MRExposureCorrection e(200, 100);
    // With c2 = -0.5 alone, V drops from 1 at the centre to 0.5 at the corner, so distant radii
    // give visibly different pixels.
    const double vig[3] = {0, 0, -0.5};
    const double resp[4] = {0, 0, 0, 0};
    e.setParameters(vig, resp, 1.0);
    const uint32_t p = pack(200, 200, 200, 0);
    const int last = e.radiusIndexLength() - 1;
    // Between the last entry and the next there is nothing to mix with, so the fraction 0.5 must
    // have no effect.
    EXPECT_EQ(e.apply8bit_dithered(p, last + 0.5), e.apply8bit_dithered(p, 1e9));
    EXPECT_EQ(e.apply8bit_fast(p, last), e.apply8bit_fast(p, 1e9));
    EXPECT_EQ(e.apply16bit(0x0000C000C000C000ull, last), e.apply16bit(0x0000C000C000C000ull, 1e9));
    // Fast ignores the fraction; dithered mixes the neighbouring radii.
    EXPECT_EQ(e.apply8bit_fast(p, 40.0), e.apply8bit_fast(p, 40.9));
    EXPECT_NE(e.apply8bit_dithered(p, 40.0), e.apply8bit_dithered(p, 70.9));
    // Negative and NaN radii read the centre row.
    EXPECT_EQ(e.apply8bit_dithered(p, -5.0), e.apply8bit_dithered(p, 0.0));
    // Converting NaN to an integer is undefined in C++, so it has to be caught before an index is
    // formed.
    EXPECT_EQ(e.apply8bit_dithered(p, kNaN), e.apply8bit_dithered(p, 0.0));
    // Position forms: the 8-bit one truncates the distance.
    EXPECT_EQ(e.apply8bit_fast(p, 130, 50), e.apply8bit_fast(p, 30.0));
    EXPECT_EQ(e.apply16bit(0x0000C000C000C000ull, 130, 90), e.apply16bit(0x0000C000C000C000ull, std::hypot(30.0, 40.0)));
}

TEST(ExposureRecord, DefaultRecordBytes)
{
    MRExposureCorrection e(640, 480);
    std::ostringstream out;
    ASSERT_TRUE(e.writeParams(out));
    const std::string s = out.str();
    // One flag byte, 11 doubles and two 32-bit levels without padding: 1 + 88 + 8 = 97. The
    // doubles start at offset 1 and are therefore unaligned, hence the memcpy below.
    ASSERT_EQ(s.size(), 97u);
    EXPECT_EQ(s[0], 0);
    const double expected[11] = {1.0, 0.1, 0.1, 0.1, 0, 0, 0, 0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 11; ++i) {
        double v;
        std::memcpy(&v, s.data() + 1 + 8 * i, 8);
        EXPECT_EQ(v, expected[i]) << i;
    }
    int32_t black, white;
    std::memcpy(&black, s.data() + 89, 4);
    std::memcpy(&white, s.data() + 93, 4);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 255);
}

TEST(ExposureRecord, WriteThenReadGivesIdenticalTables)
{
    MRExposureCorrection e(640, 480);
    const double vig[3] = {0.01, -0.07, -0.25};
    const double resp[4] = {0.2, -0.1, 0.05, 0.02};
    e.setParameters(vig, resp, 1.4);
    e.setManualAndGlobalParams(0.9, 0.8, 1.1, 4, 251);
    // The previous call leaves interpolated rows. A full rebuild is needed before tables can be
    // compared exactly with those of the object read back.
    e.updateLUTs();
    std::stringstream io;
    ASSERT_TRUE(e.writeParams(io));
    MRExposureCorrection back(640, 480, io);
    EXPECT_TRUE(back.hasVignetting());
    EXPECT_EQ(back.getExposure(), 1.4);
    EXPECT_EQ(back.blackLevel(), 4);
    EXPECT_EQ(back.whiteLevel(), 251);
    // The global factor 1.1 is not part of this value: (1.12 + 0.2) * 0.9 = 1.188.
    EXPECT_DOUBLE_EQ(back.getExposureCorrectionValue(), (0.8 * 1.4 + 0.2) * 0.9);
    for (int row = 0; row <= 256; ++row)
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(back.tableValue(row, j), e.tableValue(row, j)) << row << " " << j;

    // A short record keeps the defaults of the missing fields.
    std::string bytes = io.str();
    // 13 bytes hold the flag, the exposure and half of the first vignetting coefficient; that half
    // must not alter the default 0.1.
    std::istringstream shortIn(bytes.substr(0, 13));
    MRExposureCorrection partial(640, 480, shortIn);
    EXPECT_TRUE(partial.hasVignetting());
    EXPECT_EQ(partial.getExposure(), 1.4);
    EXPECT_EQ(partial.getVignetting()[0], 0.1);
    EXPECT_EQ(partial.whiteLevel(), 255);
    EXPECT_TRUE(shortIn.fail());
}

TEST(ExposureRecord, HostileValuesGiveDefinedTables)
{
    // Levels out of range, NaN and zero factors from a damaged record.
    std::string bytes(97, '\0');
    bytes[0] = 7;
    const double doubles[11] = {kNaN, kNaN, 1e308, -1e308, kNaN, 0, 0, 0, 0.0, 1.0, -3.0};
    std::memcpy(&bytes[1], doubles, sizeof doubles);
    const int32_t levels[2] = {-1000, 1 << 30};
    std::memcpy(&bytes[89], levels, sizeof levels);
    std::istringstream in(bytes);
    MRExposureCorrection e(300, 200, in);
    EXPECT_TRUE(e.hasVignetting());
    EXPECT_EQ(e.blackLevel(), 0);
    EXPECT_EQ(e.whiteLevel(), 255);
    for (int row = 0; row <= 256; row += 16)
        for (int j = 0; j < 256; j += 15) {
            const double v = e.tableValue(row, j);
            // Written as two comparisons so that NaN, for which both are false, fails as well.
            ASSERT_TRUE(v >= 0.0 && v <= 255.0) << row << " " << j;
        }
    const uint32_t p = e.apply8bit_dithered(pack(10, 20, 30, 0), 12.5);
    EXPECT_EQ(p >> 24, 0u);
    (void)e.apply16bit(0x0000123412341234ull, 99.0);

    // Zero and negative factors leave the exposure step out: identity.
    MRExposureCorrection zero(300, 200);
    zero.setManualAndGlobalParams(0.0, 1.0, 1.0, 0, 255);
    EXPECT_EQ(zero.apply8bit_dithered(pack(10, 128, 250, 0), 3.0), pack(10, 128, 250, 0));
    zero.setManualAndGlobalParams(1.0, 1.0, -2.0, 0, 255);
    EXPECT_EQ(zero.apply8bit_dithered(pack(10, 128, 250, 0), 3.0), pack(10, 128, 250, 0));
    uint8_t lut[256];
    MRExposureCorrection::fill_exposure_lut(lut, 0.0, zero.getEMoRParams());
    EXPECT_GE(lut[255], 254);

    // Zero-size image.
    MRExposureCorrection empty(0, 0);
    const double vig[3] = {0.1, 0.1, 0.1};
    const double resp[4] = {0, 0, 0, 0};
    empty.setParameters(vig, resp, 2.0);
    // A half diagonal of 0 leaves a single index entry, int(0 + 1), which serves radius 3.0 too.
    EXPECT_EQ(empty.radiusIndexLength(), 1);
    EXPECT_EQ(empty.apply8bit_dithered(pack(0, 0, 0, 0), 3.0) >> 24, 0u);
}

TEST(ExposureCorrection, ConcurrentConstructionGivesSerialTables)
{
    // The response caches are shared by all objects; building many with
    // different response curves at once must give the tables of a serial build.
    constexpr int kObjects = 8;
    auto params = [](int i, double* resp) {
        resp[0] = 0.05 * i;
        resp[1] = -0.03 * (i % 3);
        resp[2] = 0.01 * (i % 2);
        resp[3] = 0.0;
    };
    std::vector<std::vector<double>> serial(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        double resp[4];
        params(i, resp);
        MRExposureCorrection e(640, 480);
        e.setParameters(nullptr, resp, 1.0 + 0.1 * i);
        for (int j = 0; j < 256; ++j)
            serial[i].push_back(e.tableValue(0, j));
    }
    std::vector<std::vector<double>> parallel(kObjects);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed.
    // i is captured by value because the loop changes it while threads run.
    for (int i = 0; i < kObjects; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                double resp[4];
                params(i, resp);
                MRExposureCorrection e(640, 480);
                e.setParameters(nullptr, resp, 1.0 + 0.1 * i);
                parallel[i].clear();
                for (int j = 0; j < 256; ++j)
                    parallel[i].push_back(e.tableValue(0, j));
            }
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kObjects; ++i)
        EXPECT_EQ(parallel[i], serial[i]) << i;
}

TEST(ExposureLut, FillExposureLut)
{
    const double resp[4] = {0.1, -0.05, 0, 0};
    for (double factor : {0.5, 1.0, 1.8}) {
        uint8_t lut[256];
        MRExposureCorrection::fill_exposure_lut(lut, factor, resp);
        Reference ref;
        std::copy(resp, resp + 4, ref.response);
        ref.exposure = factor;
        // This table truncates where byteTableValue rounds. The factor acts as an exposure at
        // weight 1, so 0.5 and 1.0 take the lower branch of the knee and 1.8 the upper.
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(lut[j], int(ref.value(j, 0) / 1.0)) << factor << " " << j;
    }
}

} // namespace
} // namespace orx::OxRegistration
