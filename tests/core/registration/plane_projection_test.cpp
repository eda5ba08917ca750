#include "core/registration/plane_projection.h"

#include "core/image/tone.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace orx;

namespace {

constexpr double kPi = 3.141592653589793;

std::unique_ptr<SRPlaneProjection> make(bool legacy, int W, int H, double focal, double horizon, bool spherical,
                                        bool crop, double amount = 0.0, double shape = 0.5, int sixteen = 0,
                                        double strength = 0.0, int sw = 36, int sh = 24)
{
    return std::make_unique<SRPlaneProjection>(legacy, W, H, sw, sh, focal, horizon, strength, nullptr, spherical,
                                               crop, amount, shape, sixteen, nullptr);
}

uint32_t grey8(int v, int t) { return uint32_t(v) * 0x010101u | uint32_t(t) << 24; }
uint64_t grey16(uint64_t v, uint64_t t) { return v | v << 16 | v << 32 | t << 48; }

} // namespace

TEST(PlaneProjection, AcosTable)
{
    fc_static_init();
    EXPECT_DOUBLE_EQ(acos_lut[0], kPi / 2);
    EXPECT_EQ(acos_lut[kAcosLutSize - 1], 0.0);
    EXPECT_DOUBLE_EQ(acos_lut[131072], std::acos(0.5));
}

TEST(PlaneProjection, FocalDistanceAndSensorFloor)
{
    auto p = make(false, 400, 300, 40.0, 0.5, false, false);
    EXPECT_NEAR(p->focalPixels(), 500.0 / std::sqrt(36.0 * 36 + 24 * 24) * 40.0, 1e-9);
    EXPECT_EQ(p->tiltAngle(), 0.0); // horizon in the middle
    // Sensor sizes of 0 count as 1 mm.
    auto q = make(false, 400, 300, 40.0, 0.5, false, false, 0, 0.5, 0, 0.0, 0, 0);
    EXPECT_NEAR(q->focalPixels(), 500.0 / std::sqrt(2.0) * 40.0, 1e-9);
    // Horizon above the middle tilts the camera.
    auto t = make(false, 400, 300, 40.0, 0.3, false, false);
    EXPECT_NEAR(t->tiltAngle(), std::atan((0.7 * 300 - 150) / t->focalPixels()), 1e-12);
}

// Without tilt and distortion the output is the cylinder (sphere) unrolled
// at focal distance f: inverting the mapping analytically must give back
// the output position.
TEST(PlaneProjection, RoundTripCylinderAndSphere)
{
    const int W = 400, H = 300;
    for (bool spherical : {false, true})
        for (bool crop : {false, true}) {
            auto p = make(false, W, H, 24.0, 0.5, spherical, crop);
            const double f = p->focalPixels(), cx = W / 2.0, cy = H / 2.0;
            for (double y : {0.0, 37.5, 150.0, 299.0})
                for (double x : {0.0, 55.0, 200.0, double(p->getNewWidth() - 1)}) {
                    double sx, sy;
                    p->getPixel(x, y, &sx, &sy);
                    const double X = sx - cx, Y = sy - cy;
                    const double u = f * std::atan(X / f);
                    const double a = Y / std::sqrt(X * X + f * f);
                    const double yBack = cy + (spherical ? f * std::atan(a) : f * a);
                    EXPECT_NEAR(u + cx - p->columnOffset(), x, 1e-9) << spherical << crop << x << y;
                    EXPECT_NEAR(yBack, y, 1e-9) << spherical << crop << x << y;
                }
        }
}

// Whole columns and rows take their tangents from tables: a whole position
// must map where its nearest non-whole neighbour does, across every column
// and row, with and without tilt, crop and the sphere.
TEST(PlaneProjection, WholePositionsMapLikeTheirNeighbours)
{
    const int W = 400, H = 300;
    for (double horizon : {0.5, 0.3})
        for (bool spherical : {false, true})
            for (bool crop : {false, true}) {
                auto p = make(false, W, H, 24.0, horizon, spherical, crop);
                int worst = 0;
                for (int y = 0; y <= H; y += 3)
                    for (int x = 0; x <= p->getNewWidth() + 1; ++x) {
                        double sx, sy, nx, ny;
                        p->getPixel(x, y, &sx, &sy);
                        p->getPixel(std::nextafter(double(x), 1e9), std::nextafter(double(y), 1e9), &nx, &ny);
                        if (std::fabs(sx - nx) > 1e-9 || std::fabs(sy - ny) > 1e-9)
                            ++worst;
                    }
                EXPECT_EQ(worst, 0) << horizon << spherical << crop;
            }
}

TEST(PlaneProjection, CropKeepsColumnsInsideThePhotograph)
{
    const int W = 400, H = 300;
    auto full = make(false, W, H, 24.0, 0.5, false, false);
    EXPECT_EQ(full->getNewWidth(), W);
    EXPECT_EQ(full->columnOffset(), 0);
    auto crop = make(false, W, H, 24.0, 0.5, false, true);
    ASSERT_LT(crop->getNewWidth(), W);
    EXPECT_GT(crop->columnOffset(), 0);
    // The kept columns sample inside [0, W) on the horizon row, the column
    // past either end outside.
    double sx, sy;
    crop->getPixel(1, H / 2.0, &sx, &sy);
    EXPECT_GE(sx, 0.0);
    crop->getPixel(crop->getNewWidth() - 1, H / 2.0, &sx, &sy);
    EXPECT_LT(sx, W);
    crop->getPixel(crop->getNewWidth() + 1, H / 2.0, &sx, &sy);
    EXPECT_GE(sx, W);
    crop->getPixel(-1, H / 2.0, &sx, &sy);
    EXPECT_LT(sx, 0.0);
}

TEST(PlaneProjection, TiltKeepsTheHorizonRowAndCentreColumn)
{
    // Horizon at 0.3 of H: with the tilt, the centre column still maps to
    // the centre column and rows stay monotonic.
    const int W = 400, H = 300;
    auto p = make(false, W, H, 30.0, 0.3, false, false);
    ASSERT_NE(p->tiltAngle(), 0.0);
    double prev = -1e9;
    for (int y = 0; y < H; y += 10) {
        double sx, sy;
        p->getPixel(W / 2.0, y, &sx, &sy);
        EXPECT_NEAR(sx, W / 2.0, 1e-6);
        EXPECT_GT(sy, prev);
        prev = sy;
    }
}

TEST(PlaneProjection, LegacyGeometry)
{
    const int W = 300, H = 200;
    auto p = make(true, W, H, 40.0, 0.5, false, false);
    ASSERT_TRUE(p->valid());
    const double F = std::sqrt(300.0 * 300 + 200 * 200) / std::sqrt(36.0 * 36 + 24 * 24) * 40.0;
    // Horizon row, slope 0: D = F, q = X sqrt((X / F)^2 + 1).
    double sx, sy;
    p->getPixel(250, 100, &sx, &sy);
    EXPECT_NEAR(sx, 150 + 100 * std::sqrt(100.0 * 100 / (F * F) + 1), 1e-9);
    EXPECT_NEAR(sy, 100.0, 1e-9);
    p->getPixel(150, 40, &sx, &sy);
    EXPECT_NEAR(sx, 150.0, 1e-9);
    EXPECT_NEAR(sy, 40.0, 1e-9); // q = 0, w = F: Y unchanged
}

TEST(PlaneProjection, DegenerateInputsGiveInvalidProjection)
{
    for (bool legacy : {false, true}) {
        auto zeroFocal = make(legacy, 400, 300, 0.0, 0.5, false, true, 50.0);
        EXPECT_FALSE(zeroFocal->valid());
        double sx = 0, sy = 0;
        zeroFocal->getPixel(10, 10, &sx, &sy);
        EXPECT_TRUE(std::isfinite(sx) && std::isfinite(sy));
        EXPECT_LT(sx, 0.0);
        auto empty = make(legacy, 0, 0, 40.0, 0.5, false, true);
        EXPECT_FALSE(empty->valid());
        EXPECT_EQ(empty->getNewWidth(), 0);
        auto nanFocal = make(legacy, 40, 30, std::nan(""), 0.5, false, true);
        EXPECT_FALSE(nanFocal->valid());
    }
}

TEST(PlaneProjection, VignettingOffOrTransparentLeavesPixels)
{
    auto off = make(false, 200, 100, 40.0, 0.5, false, false, 0.0);
    EXPECT_EQ(off->applyVignetting(grey8(100, 0), 0, 0), grey8(100, 0));
    EXPECT_EQ(off->applyVignetting_16(grey16(1000, 0), 0, 0), grey16(1000, 0));
    auto on8 = make(false, 200, 100, 40.0, 0.5, false, false, 60.0, 0.5, 0);
    EXPECT_EQ(on8->applyVignetting(grey8(100, 255), 0, 0), grey8(100, 255));
    auto on16 = make(false, 200, 100, 40.0, 0.5, false, false, 60.0, 0.5, 1);
    EXPECT_EQ(on16->applyVignetting_16(grey16(1000, 0xFFFF), 0, 0), grey16(1000, 0xFFFF));
    // At the centre the falloff is 0: the pixel keeps its value.
    EXPECT_EQ(on8->applyVignetting(grey8(100, 7), 100, 50), grey8(100, 7));
}

// At a corner rn = 1: g = amount. A grey pixel brightens by g percent of
// its distance to white, then blends g percent towards the contrast curve
// fill_cbg_lut(40, 0, 0.6). The transparency stays.
TEST(PlaneProjection, VignettingCurveAtTheCorner)
{
    const int W = 200, H = 100;
    unsigned char lut[256];
    fill_cbg_lut(lut, 40, 0, 0.6);
    std::unique_ptr<unsigned short[]> lut16(new unsigned short[65536]);
    fill_cbg_lut_16(lut16.get(), 40, 0, 0.6);
    struct Case {
        double amount;
        int grey;
    } cases[] = {{50.0, 100}, {30.0, 20}, {100.0, 200}, {250.0, 60}};
    for (const Case& c : cases) {
        const double g = std::min(c.amount, 100.0);
        const double bright = c.grey / 255.0 + (1 - c.grey / 255.0) * g / 100.0;
        int v = int(float(bright) * 255.0 + 0.5);
        const int b = std::min(int(g * 255 / 100), 255);
        const int expect = (b * lut[v] + v * (255 - b)) / 255;
        auto p = make(false, W, H, 40.0, 0.5, false, false, c.amount, 0.3, 0);
        const uint32_t out = p->applyVignetting(grey8(c.grey, 0x80), 0, 0);
        EXPECT_NEAR(int(out & 255), expect, 1) << c.amount;
        EXPECT_EQ(out & 255, (out >> 8) & 255);
        EXPECT_EQ(out >> 24, 0x80u);

        const uint64_t g16 = uint64_t(c.grey) * 257;
        const double bright16 = g16 / 65535.0 + (1 - g16 / 65535.0) * g / 100.0;
        const int v16 = int(float(bright16) * 65535.0 + 0.5);
        const int64_t b16 = std::min(int(g * 65535 / 100), 65535);
        const int64_t expect16 = (b16 * lut16[v16] + v16 * (65535 - b16)) / 65535;
        auto q = make(false, W, H, 40.0, 0.5, false, false, c.amount, 0.3, 1);
        const uint64_t out16 = q->applyVignetting_16(grey16(g16, 0x1234), W, H);
        EXPECT_NEAR(double(out16 & 0xFFFF), double(expect16), 3.0) << c.amount;
        EXPECT_EQ(out16 >> 48, 0x1234u);
    }
}

TEST(PlaneProjection, NegativeVignettingDarkens)
{
    auto p = make(false, 200, 100, 40.0, 0.5, false, false, -50.0, 1.0, 0);
    // Corner: g = -50, brightness halves, no curve blend.
    EXPECT_EQ(p->applyVignetting(grey8(200, 3), 0, 0), grey8(100, 3));
    // Half way to the corner with shape 1: g = -25.
    const uint32_t half = p->applyVignetting(grey8(200, 3), 50, 25);
    EXPECT_EQ(half & 255, 150u);
}

// Simple radial correction: on the horizon row the output column at u from
// the centre samples the cylinder at s = (k (r/N)^2 + 1 - k) r, k = b / 750,
// N half the cropped width (or its half diagonal for a positive strength).
TEST(PlaneProjection, SimpleDistortionRadius)
{
    const int W = 400, H = 300;
    for (double strength : {75.0, -60.0}) {
        auto p = make(false, W, H, 30.0, 0.5, false, false, 0, 0.5, 0, strength);
        const double f = p->focalPixels(), k = strength / 750.0;
        // The normalisation radius comes from the cropped column range.
        const double half = make(false, W, H, 30.0, 0.5, false, true, 0, 0.5, 0, strength)->getNewWidth() / 2.0;
        const double N = strength > 0 ? std::sqrt(half * half + 150.0 * 150) : half;
        for (double x : {20.0, 150.0, 390.0}) {
            const double u = x - W / 2.0, r = std::fabs(u);
            const double s = (k * (r / N) * (r / N) + 1 - k) * r;
            double sx, sy;
            p->getPixel(x, H / 2.0, &sx, &sy);
            EXPECT_NEAR(sx, W / 2.0 + f * std::tan((u < 0 ? -s : s) / f), 1e-9) << strength << " " << x;
            EXPECT_NEAR(sy, H / 2.0, 1e-9);
        }
    }
}

TEST(PlaneProjection, LensModelOnlyInTheCurrentGeometry)
{
    const int W = 400, H = 300;
    OxRegistration::ImageDistortion lens(W, H);
    lens.setLensTypeAndDistortion(0, 0.02, -0.05, 1.03, {}, {}, 1);
    for (bool legacy : {false, true}) {
        SRPlaneProjection with(legacy, W, H, 36, 24, 30.0, 0.5, 40.0, &lens, false, false, 0, 0.5, 0, nullptr);
        SRPlaneProjection without(legacy, W, H, 36, 24, 30.0, 0.5, legacy ? 40.0 : 0.0, nullptr, false, false, 0,
                                  0.5, 0, nullptr);
        double ax, ay, bx, by;
        with.getPixel(20, 30, &ax, &ay);
        without.getPixel(20, 30, &bx, &by);
        if (legacy) {
            // Stored but not used; the simple distortion stays on.
            EXPECT_EQ(ax, bx);
            EXPECT_EQ(ay, by);
        } else {
            // The lens model replaces the simple distortion.
            EXPECT_GT(std::hypot(ax - bx, ay - by), 0.5);
            double px = bx - W / 2.0, py = by - H / 2.0, r = 0;
            ASSERT_TRUE(lens.applyInverseLensTypeAndDistortion(&px, &py, &r, with.focalPixels(), nullptr));
            EXPECT_NEAR(ax, W / 2.0 + px, 1e-9);
            EXPECT_NEAR(ay, H / 2.0 + py, 1e-9);
        }
    }
}

TEST(PlaneProjection, ExposureCorrectionIsCopiedAndReplacesTheSimpleCurve)
{
    const int W = 200, H = 100;
    auto e = std::make_unique<OxRegistration::MRExposureCorrection>(W, H);
    e->setManualAndGlobalParams(1.6, 0.0, 1.0, 0, 255);
    const OxRegistration::MRExposureCorrection reference(e.get());
    SRPlaneProjection p(false, W, H, 36, 24, 40.0, 0.5, 0.0, nullptr, false, false, 0.0, 0.5, 0, e.get());
    SRPlaneProjection p16(false, W, H, 36, 24, 40.0, 0.5, 0.0, nullptr, false, false, 0.0, 0.5, 1, e.get());
    e.reset(); // the projection holds its own copy
    for (uint32_t px : {grey8(100, 0), grey8(30, 200), 0x00123456u}) {
        EXPECT_EQ(p.applyVignetting(px, 17.7, 3.2), reference.apply8bit_fast(px, 17, 3));
        EXPECT_EQ(p.applyVignetting(px, 190.2, 99.9), reference.apply8bit_fast(px, 190, 99));
    }
    const uint64_t q = grey16(20000, 0);
    EXPECT_EQ(p16.applyVignetting_16(q, 5.5, 6.5), reference.apply16bit(q, 5, 6));
}
