/*
 * Checks the current lens model: the forward mapping takes photo positions to ideal ones by radial
 * polynomial, shift and, for types 3 and 4, a fisheye step, and the inverse goes back through a
 * table. Setting or copying values decides whether that table exists, so a model that never
 * received values refuses inverse mapping. Image size fixes the normalisation radius and the
 * table's scale, while the focal length is passed with each call and must be the same in both
 * directions. A refused inverse returns false and overwrites position and radius with invalid
 * markers, so callers cannot reuse the input variables afterwards.
 */
#include "core/registration/image_distortion.h"

#include "core/registration/circular_crop.h"
#include "core/registration/image_distortion_old.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace orx::OxRegistration {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct LensCase {
    std::string name;
    int width, height;
    double a, b, c, d;
    _tpointd first, second;
    int type;
    double hfovDeg;
};

// Focal length in pixels as the image hands it to the lens model.
double focal(const LensCase& c)
{
    // For fisheye types the radius is f times the angle, so the width is divided by the full
    // angle: 1200 pixels at 120 degrees give about 573. Other types use the pinhole relation: 1200
    // pixels at 60 degrees give about 1039.
    const double hfov = c.hfovDeg * kPi / 180.0;
    return c.type >= 3 ? c.width / hfov : c.width / (2.0 * std::tan(hfov / 2.0));
}

class LensRoundTrip : public ::testing::TestWithParam<LensCase> {};

// Forward (photo -> ideal) then inverse (ideal -> photo) returns the photo
// position within the inverse table's resolution (0.1 photo pixel in the
// table's geometry, which is scaled to a half diagonal of at most 1023).
TEST_P(LensRoundTrip, InverseUndoesForward)
{
    const LensCase& c = GetParam();
    ImageDistortion lens(c.width, c.height);
    lens.setLensTypeAndDistortion(c.a, c.b, c.c, c.d, c.first, c.second, c.type);
    const double f = focal(c);
    const double R = std::hypot(c.width / 2.0, c.height / 2.0);
    // A 1200 x 800 image has a half diagonal of 721, which keeps the tolerance at 0.12. For 4000 x
    // 3000 it is 2500, so one table step covers more photo pixels and the tolerance grows to about
    // 0.29.
    const double tol = 0.12 * std::max(1.0, R / 1023.0);
    int checked = 0;
    for (double y = 0.0; y <= c.height; y += c.height / 9.0)
        for (double x = 0.0; x <= c.width; x += c.width / 11.0) {
            double px = x - c.width / 2.0, py = y - c.height / 2.0;
            // Fisheye points beyond 85 degrees off axis have no usable pinhole position.
            if (c.type >= 3 && std::hypot(px, py) / f > 85.0 * kPi / 180.0)
                continue;
            lens.applyDistortionAndLensType(&px, &py, f, true, false);
            double r;
            ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&px, &py, &r, f, nullptr)) << x << "," << y;
            EXPECT_NEAR(px, x - c.width / 2.0, tol) << c.name << " at " << x << "," << y;
            EXPECT_NEAR(py, y - c.height / 2.0, tol) << c.name << " at " << x << "," << y;
            EXPECT_GE(r, 0.0);
            ++checked;
        }
    // The type 4 case drops its corners, since 1000 pixels over 180 degrees put 85 degrees at a
    // radius of about 472. The count makes sure that enough points remain for the round trip to
    // mean something.
    EXPECT_GT(checked, 60);

    // The absolute-position form adds and removes the centre.
    double ax = 10.0, ay = 20.0, cx = 10.0 - c.width / 2.0, cy = 20.0 - c.height / 2.0;
    lens.applyDistortionAndLensType(&ax, &ay, f, false, false);
    lens.applyDistortionAndLensType(&cx, &cy, f, true, false);
    EXPECT_NEAR(ax - c.width / 2.0, cx, 1e-9);
    EXPECT_NEAR(ay - c.height / 2.0, cy, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLensType, LensRoundTrip,
    ::testing::Values(LensCase{"Type0Identity", 1200, 800, 0, 0, 0, 0, {}, {}, 0, 60},
                      LensCase{"Type1Small", 1200, 800, 0, 0.004, -0.012, 0.02, {0.01, -0.01}, {0.02, 0.01}, 1, 60},
                      LensCase{"Type1Portrait", 800, 1200, 0, 0.004, -0.012, 0.02, {0.01, -0.01}, {0.02, 0.01}, 1, 40},
                      LensCase{"Type2Strong", 1200, 800, 0.002, -0.01, 0.03, -0.06, {-0.02, 0.03}, {0.03, -0.02}, 2, 70},
                      LensCase{"Type2Large", 4000, 3000, 0.001, 0.0, -0.02, 0.05, {0.0, 0.0}, {0.01, 0.01}, 2, 70},
                      LensCase{"Type2Small", 300, 200, 0.0, 0.01, 0.0, -0.03, {}, {}, 2, 50},
                      LensCase{"Type3FullFrameFisheye", 1200, 800, 0, 0, 0.005, -0.01, {}, {0.01, 0}, 3, 120},
                      LensCase{"Type4CircularFisheye", 1000, 1000, 0, 0, 0, 0.01, {}, {}, 4, 180}),
    [](const auto& info) { return info.param.name; });

TEST(LensModel, ZeroCoefficientsAreIdentityApartFromShifts)
{
    for (int type : {0, 1, 2}) {
        ImageDistortion lens(1200, 800);
        lens.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, type);
        double x = 123.4, y = -56.7;
        lens.applyDistortionAndLensType(&x, &y, 1000.0, true, false);
        EXPECT_DOUBLE_EQ(x, 123.4);
        EXPECT_DOUBLE_EQ(y, -56.7);
    }
    // A wide image shifts by the second point, a portrait or square one by the first.
    struct Case {
        int w, h;
        // Shifts are fractions of the smaller half side, here 400, so 0.2 becomes 80 pixels and
        // -0.1 becomes -40. The two points act on different axes, which reveals a wrong choice
        // between them.
        double ex, ey;
    } cases[] = {{1200, 800, 0.2 * 400, 0.0}, {800, 1200, 0.0, -0.1 * 400}, {800, 800, 0.0, -0.1 * 400}};
    for (const Case& c : cases) {
        ImageDistortion lens(c.w, c.h);
        lens.setLensTypeAndDistortion(0, 0, 0, 0, {0.0, -0.1}, {0.2, 0.0}, 1);
        double x = 0, y = 0;
        lens.applyDistortionAndLensType(&x, &y, 1000.0, true, false);
        EXPECT_DOUBLE_EQ(x, c.ex) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(y, c.ey) << c.w << "x" << c.h;
        double r;
        ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000.0, nullptr));
        // The inverse comes from the table, so the origin is recovered to about its 0.1 pixel
        // resolution and not exactly.
        EXPECT_NEAR(x, 0.0, 0.11);
        EXPECT_NEAR(y, 0.0, 0.11);
    }
}

TEST(LensModel, PointsAtNormalisationRadiusStay)
{
    // F(1) = 1: a point at distance min(cx, cy) is not moved.
    ImageDistortion lens(1200, 800);
    // At normalised radius 1 every power is 1, so a plain 1 + a + b + c + d would give 0.98 and
    // pull the point in to 392 pixels. The model has to compensate for the coefficient sum.
    lens.setLensTypeAndDistortion(0.01, -0.02, 0.03, -0.04, {}, {}, 2);
    double x = 400.0 * std::cos(0.3), y = 400.0 * std::sin(0.3);
    lens.applyDistortionAndLensType(&x, &y, 1000.0, true, false);
    EXPECT_NEAR(x, 400.0 * std::cos(0.3), 1e-9);
    EXPECT_NEAR(y, 400.0 * std::sin(0.3), 1e-9);
}

TEST(LensModel, TableSizeFollowsHalfDiagonal)
{
    struct Case {
        // The count is twice the scaled half diagonal plus one. 1200 x 800 keeps its 721; 4000 x
        // 3000 is reduced from 2500 to 1023, giving 2047; 600 x 400 is enlarged from about 361 to
        // 511, giving 1023.
        int w, h, entries;
    } cases[] = {{600, 400, 1023}, {1200, 800, 2 * 721 + 1}, {4000, 3000, 2047}, {1, 1, 723}};
    for (const Case& c : cases) {
        ImageDistortion lens(c.w, c.h);
        lens.setLensTypeAndDistortion(0, 0, 0, 0.01, {}, {}, 1);
        EXPECT_EQ(lens.inverseTableSize(), c.entries) << c.w << "x" << c.h;
    }
}

TEST(LensModel, FisheyeCapAndCentre)
{
    const double f = 500.0;
    // The tangent grows without limit towards 90 degrees, so the angle is capped at 0.999 of that,
    // a radius of about 784.6 pixels for f = 500.
    const double cap = 0.999 * f * kPi / 2.0;
    for (double r : {cap, cap * 1.5, 1e6}) {
        double x = r, y = 0.0;
        ImageDistortion::applyFisheyeEquidistant(&x, &y, f);
        // From the cap on, the result is the value at the cap, about 318300 pixels, scaled by r /
        // cap. It therefore keeps growing with r and stays finite, and the tolerance is relative
        // because the numbers are so large.
        EXPECT_NEAR(x, r / cap * f * std::tan(0.999 * kPi / 2.0), 1e-6 * x);
        EXPECT_TRUE(std::isfinite(x));
    }
    ImageDistortion lens(1000, 1000);
    lens.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 3);
    // r starts at 5 so that the check for 0 proves it was written; the centre has no direction to
    // scale along and must not divide by its zero radius.
    double x = 0, y = 0, r = 5;
    ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, nullptr));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(r, 0.0);
    // Beyond 50000 pinhole pixels a fisheye cannot represent the point.
    x = 50001.0;
    y = 0.0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, nullptr));
    EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
    EXPECT_EQ(r, ImageDistortion::kInvalidRadius);
    // Equidistant: a pinhole point at 45 degrees lands at radius f * pi / 4.
    x = f;
    y = 0.0;
    ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, nullptr));
    EXPECT_NEAR(x, f * kPi / 4.0, 0.11);
}

TEST(LensModel, CircularCrop)
{
    ImageDistortion lens(1000, 800);
    lens.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 4);
    const double f = 300.0;
    _CircularCrop crop{0.5, 0.5, 0.5};
    // Photo radius 0.5 * min(cx, cy) = 200 pixels is the limit.
    auto pinholeFor = [&](double photoRadius) { return f * std::tan(photoRadius / f); };
    // The limit applies to the photo radius, not to the pinhole position passed in. Photo radius
    // 190 corresponds to a pinhole x of about 220, which is already above 200 and is still
    // accepted.
    double x = pinholeFor(190.0), y = 0.0, r;
    EXPECT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, &crop));
    x = pinholeFor(210.0);
    y = 0.0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, &crop));
    EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
    // No circle: nothing rejected by the crop.
    crop.radius = -1.0;
    x = pinholeFor(210.0);
    y = 0.0;
    EXPECT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, &crop));
    // Lens type 3 ignores the circle.
    lens.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 3);
    // The radius is made valid again, so that acceptance below is due to the lens type and not to
    // a disabled circle.
    crop.radius = 0.5;
    x = pinholeFor(210.0);
    y = 0.0;
    EXPECT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, f, &crop));
}

TEST(LensModel, InvalidInverseCases)
{
    // Never given values: no table, every inverse mapping invalid.
    ImageDistortion fresh(1200, 800);
    double x = 1, y = 1, r;
    EXPECT_FALSE(fresh.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr));
    EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
    EXPECT_EQ(y, ImageDistortion::kInvalidPosition);
    EXPECT_EQ(r, ImageDistortion::kInvalidRadius);

    ImageDistortion lens(1200, 800);
    // A model with a valid table is needed here, or the refusals below would only repeat the case
    // of the missing one.
    lens.setLensTypeAndDistortion(0, 0, 0, 0.01, {}, {}, 1);
    // Beyond twice the half diagonal.
    x = 1500;
    y = 0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr));
    // NaN positions.
    x = kNaN;
    y = 0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr));
    EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
}

TEST(LensModel, DivergingCoefficientsGiveDefinedResults)
{
    struct Case {
        // The sets cover a falling factor, large alternating terms, overflow, NaN and a very steep
        // factor.
        double a, b, c, d;
    } cases[] = {{0, 0, 0, -2.0}, {5, -5, 5, -5}, {1e300, 1e300, 0, 0}, {kNaN, 0, 0, 0}, {0, 0, 0, 50}};
    for (const Case& c : cases) {
        ImageDistortion lens(1200, 800);
        lens.setLensTypeAndDistortion(c.a, c.b, c.c, c.d, {}, {}, 2);
        // All radii stay below the limit of about 1442 pixels, so a refusal here comes from the
        // table contents and not from the range check.
        for (double rr : {0.0, 100.0, 400.0, 700.0, 1400.0}) {
            double x = rr, y = 0.0, r;
            const bool ok = lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr);
            // Either outcome is allowed for such coefficients, but nothing in between: success
            // means finite values and a radius that is not negative, failure means the markers.
            if (ok) {
                EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(r));
                EXPECT_GE(r, 0.0);
            } else {
                EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
                EXPECT_EQ(r, ImageDistortion::kInvalidRadius);
            }
        }
    }
    // F turns negative beyond some radius: the ideal radius stops growing and
    // larger ideal radii are not in the table.
    ImageDistortion lens(1200, 800);
    lens.setLensTypeAndDistortion(0, 0, 0, -0.3, {}, {}, 2);
    // 1000 lies within the range limit, so only the missing table entry can cause the refusal.
    double x = 1000, y = 0, r;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr));
}

TEST(LensModel, EmptyImageHasNoDivisionByZero)
{
    ImageDistortion lens(0, 0);
    // Non-zero coefficients and shifts are used because zero ones could hide a division by the
    // zero normalisation radius.
    lens.setLensTypeAndDistortion(0.1, 0.1, 0.1, 0.1, {0.5, 0.5}, {0.5, 0.5}, 2);
    double x = 3, y = 4;
    lens.applyDistortionAndLensType(&x, &y, 100, true, false);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
    double r;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 100, nullptr));
    // A zero focal length leaves a fisheye point unchanged forward and
    // unrepresentable backward.
    ImageDistortion fish(100, 100);
    // This image has a normal size, which leaves the focal length as the only zero divisor.
    fish.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 3);
    x = 3;
    y = 4;
    fish.applyDistortionAndLensType(&x, &y, 0.0, true, false);
    EXPECT_EQ(x, 3.0);
    EXPECT_FALSE(fish.applyInverseLensTypeAndDistortion(&x, &y, &r, 0.0, nullptr));
}

TEST(LensModel, StaticFormsMatchObject)
{
    ImageDistortion lens(1200, 800);
    // Type 3 with coefficients and shifts runs every forward step, so the three forms have to
    // agree on the whole chain.
    lens.setLensTypeAndDistortion(0.002, -0.01, 0.03, -0.06, {-0.02, 0.03}, {0.03, -0.02}, 3);
    const double k[4] = {0.002, -0.01, 0.03, -0.06};
    // The order is first x, first y, second x, second y, matching the two points given to the
    // setter.
    const double s[4] = {-0.02, 0.03, 0.03, -0.02};
    double x1 = 250, y1 = -130, x2 = 250, y2 = -130, x3 = 250, y3 = -130;
    lens.applyDistortionAndLensType(&x1, &y1, 700, true, false);
    ImageDistortion::applyDistortionAndLensType(&x2, &y2, k, s, 600, 400, 1.0, 700, 3, false);
    // 200 times 2.0 is the same normalisation radius of 400 that the call above has through its
    // half sizes 600 and 400.
    ImageDistortion::applyDistortionAndLensType2(&x3, &y3, k, s, 200, 2.0, true, 1.0, 700, 3, false);
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
    EXPECT_DOUBLE_EQ(x1, x3);
    EXPECT_DOUBLE_EQ(y1, y3);
    // skipDistortion keeps only the fisheye step.
    double x4 = 250, y4 = -130, x5 = 250, y5 = -130;
    lens.applyDistortionAndLensType(&x4, &y4, 700, true, true);
    ImageDistortion::applyFisheyeEquidistant(&x5, &y5, 700);
    EXPECT_DOUBLE_EQ(x4, x5);
    EXPECT_DOUBLE_EQ(y4, y5);
}

TEST(LensModel, CopiesAreIndependentAndKeepTheirSize)
{
    ImageDistortion source(1200, 800);
    source.setLensTypeAndDistortion(0.0, 0.004, -0.012, 0.02, {0.01, -0.01}, {0.02, 0.01}, 1);
    ImageDistortion copy(&source);
    EXPECT_EQ(copy.width(), 1200);
    EXPECT_EQ(copy.inverseTableSize(), source.inverseTableSize());
    EXPECT_FALSE(copy.isLegacy());

    ImageDistortion other(600, 400);
    other.copyDistortion(&source);
    EXPECT_EQ(other.width(), 600);
    EXPECT_EQ(other.getDistortionMode(), 1);
    // Changing the source after both copies were made would show up in them if values or table
    // were shared.
    source.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 3);
    double a, b, c, d;
    _tpointd s1, s2;
    int type;
    copy.getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(d, 0.02);
    EXPECT_EQ(s2.x, 0.02);
    double x = 100, y = 50, r;
    // A successful inverse shows that the copy still has a usable table of its own after the
    // source was set again.
    EXPECT_TRUE(copy.applyInverseLensTypeAndDistortion(&x, &y, &r, 1000, nullptr));

    // A source without table leaves the receiver without one.
    ImageDistortion empty(100, 100);
    ImageDistortion receiver(100, 100);
    // The receiver gets a table first, so the size of 0 after the copy proves that the old one was
    // dropped and not merely never built.
    receiver.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 1);
    receiver.copyDistortion(&empty);
    EXPECT_EQ(receiver.inverseTableSize(), 0);
    // A null source is accepted and the receiver stays without a table.
    receiver.copyDistortion(nullptr);
    EXPECT_EQ(receiver.inverseTableSize(), 0);
}

TEST(LensBlock, WriteThenReadRestoresValues)
{
    ImageDistortion lens(1200, 800);
    lens.setLensTypeAndDistortion(0.125, -0.25, 0.5, -1.0, {0.01, -0.02}, {0.03, -0.04}, 4);
    // The four coefficients and two points are eight doubles, filling bytes 0 to 63, which puts
    // the lens type at 64.
    uint8_t block[ImageDistortion::kLensBlockSize];
    lens.writeLensBlock(block);
    // Little-endian layout: a at 0, lens type at 64.
    EXPECT_EQ(block[7], 0x3F);
    EXPECT_EQ(block[6], 0xC0);
    EXPECT_EQ(block[64], 4);
    EXPECT_EQ(block[65], 0);
    auto back = ImageDistortion::readLensBlock(block, sizeof block, 1200, 800);
    ASSERT_TRUE(back);
    double a, b, c, d;
    _tpointd s1, s2;
    int type;
    back->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    // Exact comparison is right even for values such as 0.01, because the block carries the full
    // bit pattern of each double.
    EXPECT_EQ(a, 0.125);
    EXPECT_EQ(b, -0.25);
    EXPECT_EQ(c, 0.5);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(s1.x, 0.01);
    EXPECT_EQ(s1.y, -0.02);
    EXPECT_EQ(s2.x, 0.03);
    EXPECT_EQ(s2.y, -0.04);
    EXPECT_EQ(type, 4);
    // The block is far too small to carry the table, so reading has to rebuild it from the
    // coefficients and the image size.
    EXPECT_GT(back->inverseTableSize(), 0);
    // One byte too few gives an empty result, as does a null block whatever length is claimed.
    EXPECT_FALSE(ImageDistortion::readLensBlock(block, sizeof block - 1, 1200, 800));
    EXPECT_FALSE(ImageDistortion::readLensBlock(nullptr, 68, 1200, 800));

    // A legacy model is stored with lens type 1 and zero shifts and read back
    // as the current class.
    ImageDistortionOld old(1200, 800);
    // Shifts of 0.5 and type 2 differ from what is expected back, so the zeros and the 1 below
    // cannot be the values set here.
    old.setLensTypeAndDistortion(0.01, 0, 0, 0, {0.5, 0.5}, {0.5, 0.5}, 2);
    old.writeLensBlock(block);
    back = ImageDistortion::readLensBlock(block, sizeof block, 1200, 800);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isLegacy());
    back->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    EXPECT_EQ(a, 0.01);
    EXPECT_EQ(s1.x, 0.0);
    EXPECT_EQ(type, 1);
}

} // namespace
} // namespace orx::OxRegistration
