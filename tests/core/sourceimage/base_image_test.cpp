/*
 * Checks how BaseImage places a picture in space and what a copy of it takes along. The geometry
 * tests go from field of view to plane distance, from there to the image matrix and its inverse,
 * and on to mappings, centre direction and outline points. The remaining tests convert pixel
 * depth, transfer pixels and copy owned data. Fields are set directly and read again at the next
 * call, so a test can change the orientation or lens between two calls on the same image.
 */
#include "core/detection/feature.h"
#include "core/image/alloc.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/base_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace orx {
namespace {

constexpr double kPi = 3.141592653589793;

// Treats p as a column vector, so column 3 of m holds the translation and takes effect only
// through p.w.
tP4D apply(const tmatrix4x4& m, tP4D p)
{
    const double v[4] = {p.x, p.y, p.z, p.w};
    double r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m(i, 0) * v[0] + m(i, 1) * v[1] + m(i, 2) * v[2] + m(i, 3) * v[3];
    return {r[0], r[1], r[2], r[3]};
}

TEST(BaseImage, NewImageHasDefaultsAndFocalDistance)
{
    BaseImage img(100, 80, PT_BGRA8);
    EXPECT_TRUE(img.hasStorage());
    EXPECT_EQ(img.blockLimit, 4096000u);
    EXPECT_DOUBLE_EQ(img.orientation.hfov, 45.0);
    EXPECT_DOUBLE_EQ(img.crop.radius, -1.0);
    EXPECT_DOUBLE_EQ(img.crop.centreX, 0.5);
    EXPECT_FALSE(img.hasDistortion);
    EXPECT_FALSE(img.planar);
    EXPECT_EQ(img.iccProfile, nullptr);
    // Half of the default 45 degrees is 22.5, and 50 / tan 22.5 = 50 / 0.4142 = 120.71. The
    // literal on the next line guards against a slip in the formula here.
    EXPECT_NEAR(img.planeDistance(), 100.0 / (2.0 * std::tan(22.5 * kPi / 180.0)), 1e-9);
    EXPECT_NEAR(img.planeDistance(), 120.71, 0.01);
}

TEST(BaseImage, ZeroSizeThrows)
{
    // A zero in either dimension is reported like a failed allocation, so callers need to catch
    // only one exception type.
    EXPECT_THROW(BaseImage(0, 10, PT_BGRA8), std::bad_alloc);
    EXPECT_THROW(BaseImage(10, 0, PT_BGRA16), std::bad_alloc);
}

TEST(BaseImage, FisheyeDistanceAndInverse)
{
    // Lens type 3 spreads the angle evenly over the width: 1000 pixels over pi radians gives
    // 318.31. Note the units: planeDistance takes degrees, while the inverse returns radians.
    EXPECT_NEAR(BaseImage::planeDistance(1000, 180, 3), 1000 / kPi, 1e-9);
    EXPECT_NEAR(BaseImage::hfovFromWidthAndDistance(1000, 318.31, 3), kPi, 1e-4);
    // Rectilinear round trip.
    const double d = BaseImage::planeDistance(640, 60, 0);
    EXPECT_NEAR(BaseImage::hfovFromWidthAndDistance(640, d, 0), 60 * kPi / 180, 1e-12);
}

TEST(BaseImage, YawNinetyPutsImagePlaneOnPlusX)
{
    BaseImage img(10, 10, PT_BGRA8);
    img.orientation.yaw = 90;
    // The origin of the image plane picks up nothing but the translation. The plane stands 250
    // along the viewing axis, and yaw 90 swings that axis from +z to +x.
    const tP4D p = apply(img.getImageMatrix(250.0), {0, 0, 0, 1});
    EXPECT_NEAR(p.x, 250.0, 1e-9);
    EXPECT_NEAR(p.y, 0.0, 1e-9);
    EXPECT_NEAR(p.z, 0.0, 1e-9);
    EXPECT_NEAR(p.w, 1.0, 1e-12);
}

TEST(BaseImage, MatrixTimesInverseIsIdentity)
{
    struct Pose {
        double yaw, pitch, roll, py, pp, sx, sy, ls;
        bool planar;
    };
    // From simple to combined: no turn, a plain camera turn, a turn with the plane's own angles,
    // shift and log scale, and a planar image. A wrong factor order in the inverse shows only once
    // several parts are non-zero.
    const Pose poses[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, false},
        {37, -12, 5, 0, 0, 0, 0, 0, false},
        {-120, 44, -33, 7, -3, 0.2, -0.1, 0.3, false},
        {0.3, -0.2, 25, 0, 0, 0, 0, 0, true},
    };
    for (const Pose& p : poses) {
        BaseImage img(64, 48, PT_BGRA8);
        img.orientation = {p.yaw, p.pitch, p.roll, p.planar ? 1.5 : 45.0};
        img.planeYaw = p.py;
        img.planePitch = p.pp;
        img.planeShiftX = p.sx;
        img.planeShiftY = p.sy;
        img.planeLogScale = p.ls;
        img.planar = p.planar;
        // Both calls need the same distance, otherwise the translations would not cancel.
        const tmatrix4x4 m = img.getImageMatrix(77.0) * img.getInverseImageMatrix(77.0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m(r, c), r == c ? 1.0 : 0.0, 1e-9) << "yaw " << p.yaw << " at " << r << "," << c;
    }
}

TEST(BaseImage, MappingDescribesTheImage)
{
    BaseImage img(200, 100, PT_BGRA8);
    img.orientation.hfov = 90;
    auto t = img.getMapping(img.planeDistance(), true);
    EXPECT_EQ(t.type, 1u);
    EXPECT_DOUBLE_EQ(t.width, 200);
    EXPECT_NEAR(t.scale, 100.0, 1e-9); // width / (2 tan 45)
    EXPECT_EQ(t.lens, nullptr);
    // The mapping points into the image instead of holding a copy, so it must not outlive img.
    EXPECT_EQ(t.crop, &img.crop);
    auto inv = img.getInverseMapping(100.0, false);
    EXPECT_DOUBLE_EQ(inv.angle2, 100000000.0);
    img.planar = true;
    EXPECT_EQ(img.getMapping(1.0, false).type, 512u);
}

TEST(BaseImage, CentreLooksDownTheViewingAxis)
{
    BaseImage img(100, 60, PT_BGRA8);
    tP4D c;
    img.getImgCenter(&c);
    // Only the direction is specified, not the length, so the vector is normalised first. The
    // assertion keeps the division from running on a zero vector.
    const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    ASSERT_GT(len, 0.0);
    EXPECT_NEAR(c.x / len, 0.0, 1e-9);
    EXPECT_NEAR(c.y / len, 0.0, 1e-9);
    EXPECT_NEAR(c.z / len, 1.0, 1e-9);
    img.orientation.yaw = 90;
    img.getImgCenter(&c);
    EXPECT_GT(c.x, 0.0);
    // The tolerance grows with c.x because the length of the vector is not fixed.
    EXPECT_NEAR(c.z, 0.0, 1e-6 * std::abs(c.x));
}

TEST(BaseImage, OutlineSamplesWalkClockwise)
{
    std::vector<_t2DR> out;
    // Four steps per side give 4 * 4 points, with each corner listed once. Steps are 100 / 4 = 25
    // across and 50 / 4 = 12.5 down.
    BaseImage::getOutlineSamples(4, out, 100, 50, nullptr, nullptr);
    ASSERT_EQ(out.size(), 16u);
    const double expect[][2] = {{0, 0},     {25, 0},    {50, 0},    {75, 0},  {100, 0},  {100, 12.5},
                                {100, 25},  {100, 37.5}, {100, 50}, {75, 50}, {50, 50},  {25, 50},
                                {0, 50},    {0, 37.5},  {0, 25},    {0, 12.5}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(out[i].x, expect[i][0]) << i;
        EXPECT_DOUBLE_EQ(out[i].y, expect[i][1]) << i;
        EXPECT_DOUBLE_EQ(out[i].z, 0.0);
    }
}

TEST(BaseImage, FisheyeOutlineLiesOnCropCircle)
{
    BaseImage img(1000, 800, PT_BGRA8);
    img.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, false, 3);
    // The radius counts in halves of the height here: 0.9 * 400 = 360 around (500, 400). Even the
    // nearest border point is 400 away, so the whole outline has to move.
    img.crop = {0.5, 0.5, 0.9};
    std::vector<_t2DR> out;
    img.getOutlineSamples(8, out);
    ASSERT_EQ(out.size(), 32u);
    for (const auto& p : out)
        EXPECT_LE(std::hypot(p.x - 500, p.y - 400), 360.0 + 1e-9);
    // The corners are outside the circle and are pulled onto it.
    EXPECT_NEAR(std::hypot(out[0].x - 500, out[0].y - 400), 360.0, 1e-9);
    // Without a fisheye lens the outline stays on the border.
    img.setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, false, 0);
    // The vector is reused, so the call must replace its contents. Had it appended, out[0] would
    // still be a circle point, whose x is at least 500 - 360 = 140.
    img.getOutlineSamples(8, out);
    EXPECT_DOUBLE_EQ(out[0].x, 0.0);
}

TEST(BaseImage, DepthConversionOnConstruction)
{
    BaseImage src16(2, 1, PT_BGRA16);
    test::setPx16(src16, 0, 0, test::bgra16(0x1234, 0xABCD, 0xFF01, 0));
    test::setPx16(src16, 1, 0, test::bgra16(1, 2, 3, 0xFFFF));
    BaseImage to8(&src16, PT_BGRA8);
    // Narrowing takes the high byte without rounding: 0xABCD becomes 0xAB, not 0xAC.
    EXPECT_EQ(test::px8(to8, 0, 0), test::bgra(0x12, 0xAB, 0xFF, 0));
    EXPECT_EQ(test::px8(to8, 1, 0) >> 24, 0xFFu);

    BaseImage src8(1, 1, PT_BGRA8);
    test::setPx8(src8, 0, 0, test::bgra(1, 2, 3, 255));
    BaseImage to16(&src8, PT_BGRA16);
    // Colours widen by a shift, 1 to 0x100, but full transparency must become 0xFFFF and not
    // 0xFF00, so that it stays the maximum.
    EXPECT_EQ(test::px16(to16, 0, 0), test::bgra16(0x100, 0x200, 0x300, 0xFFFF));
}

TEST(BaseImage, TransferRefusesSizeMismatch)
{
    BaseImage a(4, 4, PT_BGRA8), b(5, 4, PT_BGRA8);
    EXPECT_FALSE(a.transferPixelData(&b));
    BaseImage c(4, 4, PT_BGRA8);
    // The last pixel of the last row is used, so a copy that stops a row or column short fails.
    test::setPx8(c, 3, 3, 0x01020304);
    EXPECT_TRUE(a.transferPixelData(&c));
    EXPECT_EQ(test::px8(a, 3, 3), 0x01020304u);
}

TEST(BaseImage, CopyTakesEverythingButPixels)
{
    BaseImage a(30, 20, PT_BGRA8);
    a.orientation = {10, 20, 30, 60};
    a.planeShiftX = 0.5;
    a.planeReserved1 = 9; // reserved doubles travel with the block
    a.selected = true;
    a.crop = {0.4, 0.6, 0.8};
    a.setLensTypeAndDistortion(0.01, -0.02, 0.0, 0.0, {}, {}, true, 1);
    a.hasExposureCorrection = true;
    a.exposureCorrection = new OxRegistration::MRExposureCorrection(30, 20);
    a.features.push_back(new OxDetection::Feature());
    a.features.back()->x = 7;
    // Pointer and length belong together and are set by hand. The five bytes have no terminator,
    // which is why they are compared with memcmp.
    a.iccProfile = talloc(5);
    a.iccProfileLength = 5;
    std::memcpy(a.iccProfile, "abcde", 5);

    BaseImage b(&a);
    EXPECT_DOUBLE_EQ(b.orientation.roll, 30);
    EXPECT_DOUBLE_EQ(b.planeShiftX, 0.5);
    EXPECT_DOUBLE_EQ(b.planeReserved1, 9);
    EXPECT_TRUE(b.selected);
    EXPECT_DOUBLE_EQ(b.crop.radius, 0.8);
    ASSERT_NE(b.distortion, nullptr);
    // Different addresses prove that the copy has its own object, so changing or deleting one
    // image's lens data can't affect the other.
    EXPECT_NE(b.distortion, a.distortion);
    EXPECT_TRUE(b.distortion->isLegacy());
    ASSERT_NE(b.exposureCorrection, nullptr);
    EXPECT_NE(b.exposureCorrection, a.exposureCorrection);
    ASSERT_EQ(b.features.size(), 1u);
    EXPECT_NE(b.features[0], a.features[0]);
    EXPECT_FLOAT_EQ(b.features[0]->x, 7);
    ASSERT_EQ(b.iccProfileLength, 5);
    EXPECT_NE(b.iccProfile, a.iccProfile);
    EXPECT_EQ(std::memcmp(b.iccProfile, "abcde", 5), 0);
}

TEST(BaseImage, CopyProfileFromImageWithoutOne)
{
    BaseImage a(2, 2, PT_BGRA8), b(2, 2, PT_BGRA8);
    b.iccProfile = talloc(3);
    b.iccProfileLength = 3;
    // Copying from an image without a profile clears the old one; keeping the three bytes would
    // leave b with a profile that a doesn't have.
    b.copyColorProfile(&a);
    EXPECT_EQ(b.iccProfile, nullptr);
    EXPECT_EQ(b.iccProfileLength, 0);
}

} // namespace
} // namespace orx
