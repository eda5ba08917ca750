/*
 * Checks the legacy lens model, where setting the forward coefficients also fits an inverse
 * polynomial that maps ideal positions back to the photo. The tests build a model for an image
 * size, set or copy coefficients, and only then map points or read the fit, because both depend on
 * those values. Points are relative to the image centre, so a 1200 x 800 photo spans -600 to 600
 * and -400 to 400. The focal length is passed as 0 throughout, since the lens types used here
 * select fit bounds and involve no fisheye step.
 */
#include "core/registration/image_distortion_old.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orx::OxRegistration {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LegacyLens, ZeroCoefficientsFitZeroInverse)
{
    ImageDistortionOld lens(1200, 800);
    lens.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 1);
    double i4, i3, i2, i1;
    lens.getInverseDistortion(&i4, &i3, &i2, &i1);
    EXPECT_EQ(i4, 0.0);
    EXPECT_EQ(i3, 0.0);
    EXPECT_EQ(i2, 0.0);
    EXPECT_EQ(i1, 0.0);
    double x = 321.0, y = -123.0, r;
    lens.applyDistortionAndLensType(&x, &y, 0, true, false);
    EXPECT_DOUBLE_EQ(x, 321.0);
    ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
    EXPECT_DOUBLE_EQ(x, 321.0);
    EXPECT_DOUBLE_EQ(y, -123.0);
    EXPECT_NEAR(r, std::hypot(321.0, 123.0), 1e-9);
}

// The coefficients run from the highest power down: d multiplies the radius itself, and the
// constant term is 1.
struct LegacyCase {
    double a, b, c, d;
    int lensType;
    double tolerance; // photo pixels, for a 1200 x 800 image
};

class LegacyFit : public ::testing::TestWithParam<LegacyCase> {};

// The fitted polynomial undoes the forward one over the image.
TEST_P(LegacyFit, InverseUndoesForward)
{
    const LegacyCase& c = GetParam();
    ImageDistortionOld lens(1200, 800);
    lens.setLensTypeAndDistortion(c.a, c.b, c.c, c.d, {}, {}, c.lensType);
    double worst = 0.0;
    // The grid has 11 rows and 13 columns, so up to 143 points, and includes the centre and the
    // border.
    for (double y = -400; y <= 400; y += 80)
        for (double x = -600; x <= 600; x += 100) {
            double px = x, py = y, r;
            lens.applyDistortionAndLensType(&px, &py, 0, true, false);
            // Forward may push border points outside the rectangle.
            if (std::fabs(px) > 600 || std::fabs(py) > 400)
                continue;
            ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&px, &py, &r, 0, nullptr));
            worst = std::max(worst, std::hypot(px - x, py - y));
        }
    EXPECT_LT(worst, c.tolerance);
}

// Each tolerance limits the worst grid point, because a fitted inverse is only approximate: one
// small type 1 coefficient must stay within 0.01 pixel, while -0.1 under type 2 may miss by up to
// 0.25.
INSTANTIATE_TEST_SUITE_P(Coefficients, LegacyFit,
                         ::testing::Values(LegacyCase{0.0, 0.0, 0.0, 0.01, 1, 0.01},
                                           LegacyCase{0.0, 0.0, -0.02, 0.0, 1, 0.01},
                                           LegacyCase{0.01, -0.01, 0.02, -0.01, 1, 0.02},
                                           LegacyCase{0.0, 0.0, 0.15, -0.05, 2, 0.1},
                                           LegacyCase{0.0, 0.0, -0.1, 0.0, 2, 0.25}));

TEST(LegacyLens, FitBoundsFollowLensType)
{
    // Large forward coefficients: the standard bounds cap the inverse at
    // three times (0.05, 0.08, 0.1, 0.1), the strong ones at 15.
    for (int type : {1, 2}) {
        ImageDistortionOld lens(1200, 800);
        lens.setLensTypeAndDistortion(-0.8, 0.9, -0.9, 0.9, {}, {}, type);
        double i[4];
        lens.getInverseDistortion(&i[0], &i[1], &i[2], &i[3]);
        const double* L = type == 2 ? strong_distortion_limits : std_distortion_limits;
        bool atBound = false;
        for (int j = 0; j < 4; ++j) {
            // The 1e-12 absorbs rounding when a coefficient sits exactly on its bound, for example
            // 3 * 0.05 = 0.15 for the first one under type 1.
            EXPECT_LE(std::fabs(i[j]), 3 * L[j] + 1e-12) << type << " " << j;
            // The outer absolute value accepts a coefficient just on either side of the bound, and
            // the inner one accepts both signs.
            atBound = atBound || std::fabs(std::fabs(i[j]) - 3 * L[j]) < 1e-9;
        }
        if (type == 1) {
            EXPECT_TRUE(atBound);
        }
    }
}

TEST(LegacyLens, BorderIsInsideJustOutsideIsNot)
{
    ImageDistortionOld lens(1200, 800);
    lens.setLensTypeAndDistortion(0, 0, 0.01, 0, {}, {}, 1);
    double x = 600, y = 0, r;
    EXPECT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
    // Half the width is 600, so a thousandth of a pixel more is already refused, and the outputs
    // then hold the invalid markers instead of a position.
    x = 600.001;
    y = 0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
    EXPECT_EQ(x, ImageDistortion::kInvalidPosition);
    EXPECT_EQ(r, ImageDistortion::kInvalidRadius);
    // Comparisons with NaN are false, so a check that only asks whether x is greater than the
    // border would let it through.
    x = kNaN;
    y = 0;
    EXPECT_FALSE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
}

TEST(LegacyLens, ReportsTypeOneAndNoShifts)
{
    ImageDistortionOld lens(1200, 800);
    // The shifts and type 2 are deliberately not what the getter reports, so the checks below can
    // tell fixed answers from stored ones.
    lens.setLensTypeAndDistortion(0.01, 0.02, 0.03, 0.04, {0.5, 0.6}, {0.7, 0.8}, 2);
    double a, b, c, d;
    // Starting at 9 proves that the getter writes the zeros itself.
    _tpointd s1{9, 9}, s2{9, 9};
    int type;
    lens.getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(s1.x, 0.0);
    EXPECT_EQ(s2.y, 0.0);
    EXPECT_EQ(c, 0.03);
    EXPECT_TRUE(lens.isLegacy());
    EXPECT_EQ(lens.getDistortionMode(), 1);
}

TEST(LegacyLens, CopyRecomputesNormForReceiverSize)
{
    ImageDistortionOld source(1200, 800);
    source.setLensTypeAndDistortion(0, 0, 0.05, -0.02, {}, {}, 1);
    // The half diagonal is 707.1 and the smaller half side 500, which gives the ratio 1/sqrt(2)
    // used below.
    ImageDistortionOld square(1000, 1000);
    square.copyDistortion(&source);
    double s[4], q[4];
    source.getInverseDistortion(&s[0], &s[1], &s[2], &s[3]);
    square.getInverseDistortion(&q[0], &q[1], &q[2], &q[3]);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(s[j], q[j]);
    // mn is 400/721 for the source and 1/sqrt(2) for the square.
    const double mnSquare = 1.0 / std::sqrt(2.0);
    // This is q0 m^4 + q1 m^3 + q2 m^2 + q3 m + 1 at m = mnSquare: the copied coefficients
    // evaluated with the receiver's own ratio.
    const double expected = ((q[0] * mnSquare + q[1]) * mnSquare + q[2]) * mnSquare * mnSquare + q[3] * mnSquare + 1;
    EXPECT_NEAR(square.inverseNorm(), expected, 1e-12);
    EXPECT_NE(square.inverseNorm(), source.inverseNorm());

    // Only a legacy source is taken over; the copy constructor stays legacy.
    ImageDistortion current(1200, 800);
    // The 0.5 would show up as a in the getter if this source were accepted; a stays 0 and c keeps
    // the 0.05 copied earlier.
    current.setLensTypeAndDistortion(0.5, 0, 0, 0, {}, {}, 1);
    square.copyDistortion(&current);
    double a, b, c, d;
    _tpointd s1, s2;
    int type;
    square.getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(c, 0.05);
    ImageDistortionOld copy(&source);
    EXPECT_TRUE(copy.isLegacy());
    EXPECT_EQ(copy.inverseNorm(), source.inverseNorm());
}

TEST(LegacyLens, DegenerateCoefficientsGiveDefinedResults)
{
    // P vanishes at the reference radius: no forward factor, and the fit has
    // nothing finite to work with.
    ImageDistortionOld lens(1200, 800);
    // mn is about 0.555, so d is about -1.803 and 1 + d * mn is 0, the value a forward
    // normalisation would divide by.
    const double mn = 400.0 / std::hypot(600.0, 400.0);
    lens.setLensTypeAndDistortion(0, 0, 0, -1.0 / mn, {}, {}, 1);
    double x = 100, y = 50, r;
    lens.applyDistortionAndLensType(&x, &y, 0, true, false);
    EXPECT_EQ(x, 100.0);
    EXPECT_TRUE(lens.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(r));

    // 1e300 is finite on input, but its square already overflows to infinity, so it tests
    // intermediate results where NaN tests the input.
    for (double v : {kNaN, 1e300}) {
        ImageDistortionOld bad(1200, 800);
        bad.setLensTypeAndDistortion(v, 0, 0, 0, {}, {}, 2);
        double i[4];
        bad.getInverseDistortion(&i[0], &i[1], &i[2], &i[3]);
        for (double c : i)
            EXPECT_TRUE(std::isfinite(c));
    }
    // With no area, even the centre point is refused.
    ImageDistortionOld empty(0, 0);
    empty.setLensTypeAndDistortion(0.1, 0, 0, 0, {}, {}, 1);
    x = 0;
    y = 0;
    EXPECT_FALSE(empty.applyInverseLensTypeAndDistortion(&x, &y, &r, 0, nullptr));
}

} // namespace
} // namespace orx::OxRegistration
