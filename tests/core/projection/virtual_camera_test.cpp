/*
 * Checks a camera's angle handling, matrices, clipping, field-of-view conversions and pixel mixing
 * against worked tables and round trips. Camera state is set in degrees through setCamera, whereas
 * the static matrix helpers take radians, hence the kDeg factors. Calls that depend on the
 * camera's own screen size follow setDstSize, while the mapping getters take width and height as
 * arguments. The mapping tests pass those mappings to a Mapper, which turns pixels into directions
 * in place and, in the round trip, back into pixels.
 */
#include "core/projection/virtual_camera.h"

#include "core/projection/mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orx {
namespace {

// Yaw, pitch and roll appear in both units below: setCamera and normalizeYPR_deg work in degrees,
// the matrix builders and normalizeYPR in radians.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Treats v as a column vector and indexes m as (row, column). Column 3 enters only through v.w, so
// a direction passed with w = 0 is rotated without being translated.
tP4D apply(const tmatrix4x4& m, tP4D v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
            m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w};
}

// Compares all 16 entries, so a stray translation or a wrong bottom row fails as well as a wrong
// rotation. EXPECT rather than ASSERT lets one run report every entry that is off, labelled by row
// and column.
void expectIdentity(const tmatrix4x4& m, double tol = 1e-12)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m(r, c), r == c ? 1.0 : 0.0, tol) << r << "," << c;
}

TEST(VirtualCameraState, ConstructorKeepsHfovWithinLimits)
{
    struct Case {
        double lo, hi, hfov;
    } cases[] = {{5, 165, 115}, {120, 160, 120}, {1, 100, 100}};
    for (const Case& c : cases) {
        const VirtualCamera cam(c.lo, c.hi);
        EXPECT_EQ(cam.hfov, c.hfov);
        EXPECT_EQ(cam.yaw, 180.0);
        EXPECT_EQ(cam.pitch, 0.0);
        EXPECT_EQ(cam.roll, 0.0);
        EXPECT_EQ(cam.zNear, 1.0);
        EXPECT_EQ(cam.zFar, 10000000.0);
    }
}

// Yaw wraps, pitch clamps to -90..90 and hfov clamps to the constructor's limits, here 1..160.
// Roll is stored untouched, so -400 stays -400.
TEST(VirtualCameraState, SetCameraWrapsAndClamps)
{
    // Whole turns are the edge case: 360 stays 360 and 720 also ends at 360, not 0, while -360
    // ends at 0. The value 3.6e12 + 10.5 is ten thousand million turns plus 10.5 degrees, still
    // exact in a double, so the remainder must survive. For 1e300 the expected value comes from
    // fmod, with a zero remainder mapped to 360 by the same rule.
    struct Case {
        double yaw, pitch, roll, hfov;
        double eyaw, epitch, eroll, ehfov;
    } cases[] = {
        {-30, 100, 7, 200, 330, 90, 7, 160},
        {360, 0, 0, 45, 360, 0, 0, 45},
        {720.5, 0, 0, 45, 0.5, 0, 0, 45},
        {720, -95, -400, 0.5, 360, -90, -400, 1},
        {-360, 0, 0, 45, 0, 0, 0, 45},
        {3.6e12 + 10.5, 0, 0, 45, 10.5, 0, 0, 45},
        {1e300, 0, 0, 45, std::fmod(1e300, 360.0) == 0.0 ? 360.0 : std::fmod(1e300, 360.0), 0, 0, 45},
    };
    for (const Case& c : cases) {
        VirtualCamera cam(1, 160);
        cam.setCamera(c.yaw, c.pitch, c.roll, c.hfov);
        // Only yaw gets a tolerance, because wrapping may round; the clamped or copied fields must
        // match exactly.
        EXPECT_NEAR(cam.yaw, c.eyaw, 1e-9) << c.yaw;
        EXPECT_EQ(cam.pitch, c.epitch);
        EXPECT_EQ(cam.roll, c.eroll);
        EXPECT_EQ(cam.hfov, c.ehfov);
    }
}

// A NaN argument is ignored field by field instead of being stored. The first setCamera call puts
// in values that differ from the constructor's, so a reset to defaults would show up too.
TEST(VirtualCameraState, NaNArgumentsLeaveFieldsUnchanged)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(10, 20, 30, 40);
    cam.setCamera(kNaN, kNaN, kNaN, kNaN);
    EXPECT_EQ(cam.yaw, 10);
    EXPECT_EQ(cam.pitch, 20);
    EXPECT_EQ(cam.roll, 30);
    EXPECT_EQ(cam.hfov, 40);
}

// A pitch beyond the vertical is folded back over the pole: 100 becomes 180 - 100 = 80, and yaw
// and roll both turn by 180 to keep the same orientation. Pitch 270 is first a whole turn away
// from -90, which is already in range, so yaw and roll stay 0.
TEST(VirtualCameraAngles, NormalizeYPR)
{
    struct Case {
        double yaw, pitch, roll, eyaw, epitch, eroll;
    } cases[] = {
        {10, 100, 0, 190, 80, 180},
        {10, -100, 0, 190, -80, 180},
        {-10, 30, 370, 350, 30, 10},
        {0, 270, 0, 0, -90, 0},
        {5, 180, 5, 185, 0, 185},
    };
    for (const Case& c : cases) {
        double y = c.yaw, p = c.pitch, r = c.roll;
        VirtualCamera::normalizeYPR_deg(&y, &p, &r);
        EXPECT_NEAR(y, c.eyaw, 1e-9) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(p, c.epitch, 1e-9);
        EXPECT_NEAR(r, c.eroll, 1e-9);
        // The same rows go through the radian variant, so the two versions cannot drift apart.
        double yr = c.yaw * kDeg, pr = c.pitch * kDeg, rr = c.roll * kDeg;
        VirtualCamera::normalizeYPR(&yr, &pr, &rr);
        EXPECT_NEAR(yr, c.eyaw * kDeg, 1e-9);
        EXPECT_NEAR(pr, c.epitch * kDeg, 1e-9);
        EXPECT_NEAR(rr, c.eroll * kDeg, 1e-9);
    }
    // A folded orientation points the same way.
    double y = 0.4, p = 2.0, r = 0.3;
    // Pitch 2.0 lies beyond pi/2 and so forces a fold. Comparing full matrices rather than angles
    // shows that the new triple describes the same rotation. The position argument may be null
    // here.
    const tmatrix4x4 before = VirtualCamera::getWorldTransform(nullptr, y, p, r);
    VirtualCamera::normalizeYPR(&y, &p, &r);
    const tmatrix4x4 after = VirtualCamera::getWorldTransform(nullptr, y, p, r);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(before.m[i], after.m[i], 1e-12);
    // Huge and NaN values end without looping.
    y = 1e300;
    // Subtracting one turn at a time would never end at this size, since 2 pi is far below the
    // spacing of doubles near 1e300. Only the pitch range is checked, as no meaningful angle is
    // left in such a number.
    p = 1e300;
    r = kNaN;
    VirtualCamera::normalizeYPR(&y, &p, &r);
    EXPECT_TRUE(std::isnan(r));
    EXPECT_LE(std::fabs(p), kPi / 2);
}

// Reading the angles back from a matrix gives yaw and roll in the 0..2 pi range: yaw -1.0 returns
// as 2 pi - 1.0, and roll 5.0 is not turned into a negative angle. The pitches stay inside +-pi/2,
// where the angles are unique.
TEST(VirtualCameraAngles, WorldAnglesRecoverBuildAngles)
{
    struct Case {
        double yaw, pitch, roll, eyaw, epitch, eroll;
    } cases[] = {
        {1.0, 0.3, 5.0, 1.0, 0.3, 5.0},
        {-1.0, 0.3, 5.0, 2 * kPi - 1.0, 0.3, 5.0},
        {3.0, -1.2, 0.2, 3.0, -1.2, 0.2},
    };
    for (const Case& c : cases) {
        const tmatrix4x4 m = VirtualCamera::getWorldTransform(nullptr, c.yaw, c.pitch, c.roll);
        double y, p, r;
        VirtualCamera::getWorldAngles(&m, &y, &p, &r);
        EXPECT_NEAR(y, c.eyaw, 1e-12);
        EXPECT_NEAR(p, c.epitch, 1e-12);
        EXPECT_NEAR(r, c.eroll, 1e-12);
    }
}

// Ties the camera's matrix convention to the Mapper's angle convention: rotating +z by yaw and
// pitch must give the vector that anglesToVector computes. If one side changed a sign or axis
// order, the matrices and mappings would no longer agree.
TEST(VirtualCameraAngles, WorldTransformOfForwardIsDirection)
{
    for (double a : {0.0, 0.7, 2.5, 5.9})
        for (double p : {-1.2, 0.0, 0.4}) {
            const tP4D v = apply(VirtualCamera::getWorldTransform(nullptr, a, p, 0.0), {0, 0, 1, 0});
            const _t2DR e = OxRenderer::Mapper::anglesToVector(a, p);
            EXPECT_NEAR(v.x, e.x, 1e-12);
            EXPECT_NEAR(v.y, e.y, 1e-12);
            EXPECT_NEAR(v.z, e.z, 1e-12);
        }
}

// Fixes the axis convention: +z is longitude 0, +x is longitude pi/2, and +y has latitude -pi/2.
// Longitudes are signed, and straight back gives -pi rather than pi. On the vertical axis the
// longitude is pi/2 by convention, since no direction defines it.
TEST(VirtualCameraAngles, VectorAnglesTable)
{
    struct Case {
        tP4D v;
        double lon, lat;
    } cases[] = {
        {{0, 1, 0, 0}, kPi / 2, -kPi / 2},
        {{0, 0, 1, 0}, 0, 0},
        {{1, 0, 0, 0}, kPi / 2, 0},
        {{0, 0, -1, 0}, -kPi, 0},
        {{-1, 0, 0, 0}, -kPi / 2, 0},
    };
    for (const Case& c : cases) {
        double lon, lat;
        VirtualCamera::vectorAngles(c.v, &lon, &lat);
        EXPECT_NEAR(lon, c.lon, 1e-12);
        EXPECT_NEAR(lat, c.lat, 1e-12);
    }
}

// Each transform is multiplied by its inverse with a nonzero position, so the translation has to
// cancel along with the rotation, both with and without roll.
TEST(VirtualCameraMatrices, InversePairsMultiplyToIdentity)
{
    const tP4D pos{1.5, -2.0, 0.7, 1.0};
    for (double roll : {0.0, 0.6}) {
        const double yaw = 0.8, pitch = -0.4;
        expectIdentity(VirtualCamera::getCameraTransform(&pos, yaw, pitch, roll) *
                       VirtualCamera::getInverseCameraTransform(&pos, yaw, pitch, roll));
        expectIdentity(VirtualCamera::getWorldTransform(&pos, yaw, pitch, roll) *
                       VirtualCamera::getInverseWorldTransform(&pos, yaw, pitch, roll));
    }
    // With roll 0 the camera transform undoes the world transform.
    const tP4D o{};
    expectIdentity(VirtualCamera::getCameraTransform(&o, 0.8, -0.4, 0.0) *
                   VirtualCamera::getWorldTransform(&o, 0.8, -0.4, 0.0));

    VirtualCamera cam(1, 160);
    cam.setCamera(33, 12, 4, 70);
    expectIdentity(cam.getCameraMatrix() * cam.getInverseCameraMatrix());
    expectIdentity(cam.getPerspectiveTransform(1.1, 0.75) * cam.getInversePerspectiveTransform(1.1, 0.75), 1e-9);
}

// An axis of zero length gives the identity instead of a division by zero, and the axis length
// does not matter: (0, 2, 0) and (0, 1, 0) give the same matrix.
TEST(VirtualCameraMatrices, RotationAroundU)
{
    expectIdentity(VirtualCamera::getRotationAroundU({0, 0, 0, 0}, 1.0));
    const tmatrix4x4 a = VirtualCamera::getRotationAroundU({0, 2, 0, 0}, 0.5);
    const tmatrix4x4 b = VirtualCamera::getRotationAroundU({0, 1, 0, 0}, 0.5);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-15);
    // Rotation by -angle in the right-handed sense: about +y by 0.5 equals Ry(-0.5).
    const tmatrix4x4 ry = VirtualCamera::getWorldTransform(nullptr, -0.5, 0, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(b.m[i], ry.m[i], 1e-15);
}

// A point with w = 0 cannot be divided, so all four components become -1 as a marker. Otherwise x
// / w and y / w from -1 to 1 span the screen: for (2, -2, 4, 2) they are 1 and -1, giving x = (1 +
// 1) * 320 = 640 and y = (-1 + 1) * 240 = 0. Depth is divided too, 4 / 2 = 2, and w becomes 1.
TEST(VirtualCameraScreen, TransformToScreen)
{
    VirtualCamera cam(1, 160);
    cam.setDstSize(640, 480);
    tP4D p{0, 0, 5, 0};
    cam.transform2ScreenCoord(&p);
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_EQ(p.z, -1.0);
    EXPECT_EQ(p.w, -1.0);
    for (double z : {-3.0, 0.0, 9.0}) {
        p = {0, 0, z, 1};
        cam.transform2ScreenCoord(&p);
        EXPECT_EQ(p.x, 320.0);
        EXPECT_EQ(p.y, 240.0);
    }
    p = {2, -2, 4, 2};
    cam.transform2ScreenCoord(&p);
    EXPECT_EQ(p.x, 640.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 2.0);
    EXPECT_EQ(p.w, 1.0);
}

// Clips against the default depth limits 1 and 1e7. A segment lying wholly on the near limit is
// rejected, as is one wholly beyond the far limit.
TEST(VirtualCameraScreen, ClipLine3D)
{
    VirtualCamera cam(1, 160);
    tP4D a{0, 0, 1, 1}, b{5, 5, 1, 1};
    EXPECT_FALSE(cam.clipLine3D(&a, &b));
    a = {0, 0, 2e7, 1};
    b = {1, 1, 3e7, 1};
    EXPECT_FALSE(cam.clipLine3D(&a, &b));
    // The near limit is crossed at (1 - 0.5) / (3 - 0.5) = 0.2 of the way, so a moves to x = 5 *
    // 0.2 = 1 and y = 10 * 0.2 = 2.
    a = {0, 0, 0.5, 1};
    b = {5, 10, 3, 1};
    EXPECT_TRUE(cam.clipLine3D(&a, &b));
    EXPECT_DOUBLE_EQ(a.z, 1.0);
    EXPECT_DOUBLE_EQ(a.w, 1.0);
    EXPECT_DOUBLE_EQ(a.x, 1.0);
    EXPECT_DOUBLE_EQ(a.y, 2.0);
    EXPECT_DOUBLE_EQ(b.z, 3.0);
    a = {0, 0, 5, 1};
    b = {10, 0, 2e7, 1};
    EXPECT_TRUE(cam.clipLine3D(&a, &b));
    EXPECT_DOUBLE_EQ(b.z, 1e7);
    // The clipped end carries its new depth in w as well, which the near case cannot show because
    // both values are 1 there.
    EXPECT_DOUBLE_EQ(b.w, 1e7);
}

// The visible range is 0..size - 1, so a 100-pixel screen clips at 99, not 100. A segment only
// 0.005 pixels long counts as invisible even inside the screen.
TEST(VirtualCameraScreen, ClipLine)
{
    struct Case {
        _tpointd a, b;
        bool visible;
        _tpointd ea, eb;
    } cases[] = {
        {{-10, 5}, {10, 5}, true, {0, 5}, {10, 5}},
        {{-10, -5}, {-1, 50}, false, {-10, -5}, {-1, 50}},
        {{50, -50}, {50, 150}, true, {50, 0}, {50, 99}},
        {{20, 20}, {20.005, 20}, false, {20, 20}, {20.005, 20}},
        {{-50, 50}, {150, 50}, true, {0, 50}, {99, 50}},
    };
    for (const Case& c : cases) {
        _tpointd a = c.a, b = c.b;
        EXPECT_EQ(VirtualCamera::clipLine(&a, &b, 100, 100), c.visible) << c.a.x << "," << c.a.y;
        // The end points are compared only for visible segments; the expected points in the
        // rejected rows are not read.
        if (c.visible) {
            EXPECT_NEAR(a.x, c.ea.x, 1e-9);
            EXPECT_NEAR(a.y, c.ea.y, 1e-9);
            EXPECT_NEAR(b.x, c.eb.x, 1e-9);
            EXPECT_NEAR(b.y, c.eb.y, 1e-9);
        }
    }
    // A NaN coordinate must lead to rejection.
    _tpointd n{kNaN, 0}, m{5, 5};
    EXPECT_FALSE(VirtualCamera::clipLine(&n, &m, 100, 100));

    // The member version takes the size from setDstSize and records the outcome in w: 1 for a
    // visible segment, -1 for a rejected one.
    VirtualCamera cam(1, 160);
    cam.setDstSize(100, 100);
    tP4D a{-10, 5, 0, 0}, b{10, 5, 0, 0};
    EXPECT_TRUE(cam.clipLineScreen(&a, &b));
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(a.w, 1.0);
    a = {-10, -5, 0, 0};
    b = {-1, -50, 0, 0};
    EXPECT_FALSE(cam.clipLineScreen(&a, &b));
    EXPECT_EQ(b.w, -1.0);
}

// The focal length is scaled to pixels by the image diagonal over 43.27. For 4000 x 3000 and 24
// the diagonal is 5000, so it is 24 * 5000 / 43.27, about 2773 pixels, and 2 * atan(2000 / 2773)
// is about 71.6 degrees. At width 3001 the half width is the whole number 1500, while the diagonal
// uses the full 3001. Zero sizes, a zero focal length and NaN give 1 degree.
TEST(VirtualCameraConversions, FocalLengthToHFov)
{
    struct Case {
        int w, h;
        double f, hfov, tol;
    } cases[] = {
        {3000, 2000, 35, 54.43, 0.005},
        {3000, 2000, 0, 1.0, 0.0},
        {0, 0, 0, 1.0, 0.0},
        {0, 0, 50, 1.0, 0.0},
        {4000, 3000, 24, 2 * std::atan(2000 / (24 * 5000 / 43.266615305567875)) * 57.29577951308232, 1e-12},
        {3001, 2000, 35, 2 * std::atan(1500 / (35 * std::sqrt(3001.0 * 3001 + 4e6) / 43.266615305567875)) *
                             57.29577951308232,
         1e-12},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VirtualCamera::focalLengthToHFov(c.w, c.h, c.f), c.hfov, c.tol) << c.w << " " << c.f;
    EXPECT_EQ(VirtualCamera::focalLengthToHFov(3000, 2000, kNaN), 1.0);
}

// The tangents of the half angles, not the angles, scale with the side lengths. For 1000 x 250
// that is tan(0.6) / 4, and the way back multiplies by 4.
TEST(VirtualCameraConversions, FieldOfViewConversionsInvertEachOther)
{
    struct Case {
        double hfov, w, h, vfov;
    } cases[] = {
        {kPi / 2, 800, 800, kPi / 2},
        {kPi / 2, 800, 400, 2 * std::atan(0.5)},
        {1.2, 1000, 250, 2 * std::atan(std::tan(0.6) / 4)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(VirtualCamera::hfov2vfov(c.hfov, c.w, c.h), c.vfov, 1e-12);
        EXPECT_NEAR(VirtualCamera::vfov2hfov(c.vfov, c.w, c.h), c.hfov, 1e-12);
    }
}

// For type 4 the pitch span follows from the yaw span and the aspect: 360 * 400 / 1000 = 144
// degrees, so the upper limit becomes -90 + 144 = 54. Only that limit moves. Type 2 and zero sizes
// leave the range alone.
TEST(VirtualCameraConversions, FixAspectRatio)
{
    struct Case {
        int w, h, type;
        double pitchMax;
    } cases[] = {{800, 400, 4, 90}, {1000, 400, 4, 54}, {1000, 400, 2, 90}, {1000, 0, 4, 90}, {0, 400, 4, 90}};
    for (const Case& c : cases) {
        double y0 = 0, y1 = 360, p0 = -90, p1 = 90;
        VirtualCamera::fixAspectRatio(c.w, c.h, &y0, &y1, &p0, &p1, c.type);
        EXPECT_DOUBLE_EQ(p1, c.pitchMax) << c.w << "x" << c.h << " type " << c.type;
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(y1, 360);
        EXPECT_EQ(p0, -90);
    }
}

// The angle cancels the pitch fully up to 50 degrees and fades out by 60: at 55 half is left,
// giving -27.5. The sign is opposite to the pitch, and steeper views get no correction.
TEST(VirtualCameraMappings, KeystoneAngle)
{
    struct Case {
        double pitch, k;
    } cases[] = {{30, -30 * kDeg}, {55, -27.5 * kDeg}, {65, 0}, {-65, 0}, {-50, 50 * kDeg}, {60, 0}, {0, 0}};
    for (const Case& c : cases) {
        VirtualCamera cam(1, 160);
        cam.setCamera(0, c.pitch, 0, 45);
        EXPECT_NEAR(cam.keystoneAngle(), c.k, 1e-15) << c.pitch;
    }
}

// Uses pitch 30, where the keystone correction is at full strength. The Mapper gets a default
// forward mapping because only inverseTransform is called.
TEST(VirtualCameraMappings, KeystoneViewKeepsVerticalsAndCentre)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(40, 30, 0, 60);
    const int w = 600, h = 400;
    const OxRenderer::Mapper m(true, OxRenderer::mappingTransform(), cam.getInverseKeystoneMapping(w, h));
    // The centre pixel looks along the camera direction.
    _t2DR c{w / 2.0, h / 2.0, 0};
    ASSERT_TRUE(m.inverseTransform(c));
    double yaw, pitch;
    OxRenderer::Mapper::vectorAngles(c, yaw, pitch);
    EXPECT_NEAR(yaw, 40 * kDeg, 1e-12);
    EXPECT_NEAR(pitch, 30 * kDeg, 1e-12);
    // One column keeps one yaw: vertical lines stay vertical.
    for (double y : {0.0, 100.0, 399.0}) {
        _t2DR p{450.0, y, 0};
        ASSERT_TRUE(m.inverseTransform(p));
        double a, e;
        OxRenderer::Mapper::vectorAngles(p, a, e);
        _t2DR q{450.0, 0.0, 0};
        m.inverseTransform(q);
        double a0, e0;
        OxRenderer::Mapper::vectorAngles(q, a0, e0);
        EXPECT_NEAR(a, a0, 1e-12) << y;
    }
}

// The keystone rows cover full correction (-20 and 5), the fading range (55) and no correction
// (80), so both directions must derive the same angle from the pitch.
TEST(VirtualCameraMappings, InverseMappingsInvertForwardMappings)
{
    struct Case {
        double yaw, pitch, roll, hfov;
        bool keystone;
    } cases[] = {{0, 0, 0, 90, false},   {120, 35, 10, 60, false}, {300, -20, 0, 100, true},
                 {45, 55, -5, 70, true}, {10, 80, 0, 40, true},    {200, 5, 30, 150, true}};
    const int w = 640, h = 480;
    for (const Case& c : cases) {
        VirtualCamera cam(1, 160);
        cam.setCamera(c.yaw, c.pitch, c.roll, c.hfov);
        const auto inv = c.keystone ? cam.getInverseKeystoneMapping(w, h) : cam.getInverseMapping(w, h);
        const auto fwd = c.keystone ? cam.getKeystoneMapping(w, h, false) : cam.getMapping(w, h, false);
        OxRenderer::Mapper m(true, OxRenderer::mappingTransform(), inv);
        // The constructor received a default forward mapping; the real one has to be set before
        // transform is called.
        m.setDstTransform(fwd);
        for (double y : {0.0, 77.0, 240.0, 479.0})
            for (double x : {0.0, 313.0, 639.0}) {
                _t2DR p{x, y, 0};
                ASSERT_TRUE(m.inverseTransform(p));
                // Scale the direction beyond the near limit.
                p = {p.x * 100, p.y * 100, p.z * 100};
                ASSERT_TRUE(m.transform(p)) << c.yaw << " " << x << "," << y;
                EXPECT_NEAR(p.x, x, 1e-7) << c.yaw << " " << c.pitch << " " << x << "," << y;
                EXPECT_NEAR(p.y, y, 1e-7) << c.yaw << " " << c.pitch << " " << x << "," << y;
            }
    }
}

// At 90 degrees and width 800 the scale is 400 / tan(45 degrees) = 400. The forward mapping
// carries the near and far limits in angle1 and angle2; the inverse one carries the half-angle
// tangent, 1, in value1 and the aspect 800 / 600 in value2.
TEST(VirtualCameraMappings, MappingFields)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(0, 0, 0, 90);
    const auto f = cam.getMapping(800, 600, true);
    EXPECT_EQ(f.type, OxRenderer::kRectilinear);
    EXPECT_NEAR(f.scale, 400.0, 1e-9);
    EXPECT_EQ(f.angle1, 1.0);
    EXPECT_EQ(f.angle2, 1e7);
    const auto i = cam.getInverseMapping(800, 600);
    EXPECT_NEAR(i.value1, 1.0, 1e-12);
    EXPECT_NEAR(i.value2, 4.0 / 3.0, 1e-12);
    const auto k = cam.getKeystoneMapping(800, 600, false);
    EXPECT_EQ(k.type, OxRenderer::kKeystone);
}

TEST(VirtualCameraMappings, PixelToDirection)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(90, 0, 0, 90);
    cam.setDstSize(400, 200);
    const tP4D d = cam.pixelToDirection({200, 100});
    EXPECT_NEAR(d.x, 1.0, 1e-12);
    EXPECT_NEAR(d.y, 0.0, 1e-12);
    EXPECT_NEAR(d.z, 0.0, 1e-12);
    EXPECT_EQ(d.w, 0.0);
    // The right edge lies 45 degrees further round.
    double lon, lat;
    cam.getDirectionAt({400, 100}, &lon, &lat);
    EXPECT_NEAR(lon, 135 * kDeg, 1e-12);
    EXPECT_NEAR(lat, 0.0, 1e-12);
    cam.setCamera(180, 0, 0, 90);
    cam.getDirectionAt({200, 100}, &lon, &lat);
    EXPECT_NEAR(lon, kPi, 1e-12);
    // The pixel is 100 left of centre at a focal distance of 200 pixels, so the angle is
    // -atan(0.5). getDirectionAt reports it as 2 pi - atan(0.5), unlike vectorAngles, which
    // returns negative longitudes.
    cam.setCamera(0, 0, 0, 90);
    cam.getDirectionAt({100, 100}, &lon, &lat);
    EXPECT_NEAR(lon, 2 * kPi - std::atan(0.5), 1e-12);
}

// A lower limit of 0 lets hfov really become 0, where the tangent vanishes. Mappings and matrices
// must stay finite, and a pixel away from the centre still looks straight ahead.
TEST(VirtualCameraDegenerate, ZeroFieldOfViewAndZeroSize)
{
    VirtualCamera cam(0, 160);
    cam.setCamera(0, 0, 0, 0);
    EXPECT_EQ(cam.hfov, 0.0);
    const auto inv = cam.getInverseMapping(640, 480);
    EXPECT_TRUE(std::isfinite(inv.value1));
    EXPECT_TRUE(std::isfinite(inv.scale));
    const tmatrix4x4 P = cam.getPerspectiveTransform(0.0, 0.75);
    for (double v : P.m)
        EXPECT_TRUE(std::isfinite(v));
    cam.setDstSize(640, 480);
    const tP4D d = cam.pixelToDirection({10, 10});
    EXPECT_NEAR(d.z, 1.0, 1e-9);

    // Zero-size target: no finite direction exists, and none is invented.
    cam.setDstSize(0, 0);
    const tP4D z = cam.pixelToDirection({0, 0});
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
    EXPECT_EQ(z.z, 0.0);
    cam.setDstSize(640, 480);
    // A NaN pixel gives the zero vector too, so callers can recognise a failed lookup by its
    // length.
    const tP4D n = cam.pixelToDirection({kNaN, 3});
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.z, 0.0);
    const auto m = cam.getMapping(0, 0, false);
    for (double v : m.matrix.m)
        EXPECT_TRUE(std::isfinite(v));
}

// Mixing halves the sum of each colour channel, rounding down, and keeps the high byte of the
// first pixel. Blending weights the first pixel by 123 - 8 * (high byte a - high byte b), clamped
// to 0..255: equal bytes give 123 (0x7B), a difference of -16 gives 251 (0xFB), -17 reaches 255,
// and +16 falls to 0 so the second pixel wins outright.
TEST(PixelMixing, EightBit)
{
    struct Case {
        uint32_t a, b, mix, blend;
    } cases[] = {
        {0x00FF0000, 0x00000000, 0x007F0000, 0x007B0000},
        {0x00FF0000, 0x10000000, 0x007F0000, 0x00FB0000},
        {0x00FF0000, 0x11000000, 0x007F0000, 0x00FF0000},
        {0x10FF0000, 0x00000000, 0x107F0000, 0x00000000},
        {0x00123456, 0xFF123456, 0x00123456, 0x00123456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualCamera::mixPixel(c.a, c.b), c.mix) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(VirtualCamera::alphaBlendPixel(c.a, c.b), c.blend) << std::hex << c.a << " " << c.b;
    }
    EXPECT_EQ(VirtualCamera::mixPixel(0x40204060, 0x3C80A0C0), 0x40507090u);
    // Difference 4: weights 123 - 32 = 91 and 164.
    const uint32_t r = VirtualCamera::alphaBlendPixel(0x40204060, 0x3C80A0C0);
    // Recomputes a channel with rounding to nearest: adding 127 before dividing by 255. The high
    // byte is blended with the same weights, so the loop covers all four bytes.
    auto ch = [](uint32_t a, uint32_t b, int s) {
        return (((a >> s) & 0xFF) * 91 + ((b >> s) & 0xFF) * 164 + 127) / 255;
    };
    for (int s = 0; s < 32; s += 8)
        EXPECT_EQ((r >> s) & 0xFF, ch(0x40204060, 0x3C80A0C0, s)) << s;
}

// The 64-bit versions hold four 16-bit channels, but the weights still come from the top byte
// alone. A second pixel whose top byte is 0xFF contributes nothing, so the first is returned
// unchanged.
TEST(PixelMixing, SixteenBit)
{
    const uint64_t a = 0x0000FFFF00000000ull;
    EXPECT_EQ(VirtualCamera::mixPixel64(a, 0), 0x00007FFF00000000ull);
    EXPECT_EQ(VirtualCamera::mixPixel64(a, 0xFF00123456789ABCull), a);
    EXPECT_EQ(VirtualCamera::alphaBlendPixel64(a, 0xFFFF000000000000ull), a);
    // A scaled transparent pixel (0xFF00..0xFFFE) is no data as well.
    EXPECT_EQ(VirtualCamera::alphaBlendPixel64(0xFF10123412341234ull, 0xFF00FFFFFFFFFFFFull), 0xFF10123412341234ull);
    // High-byte difference -16: weights 251 and 4, as for 8 bits.
    const uint64_t b = 0x1000000000000000ull;
    const uint64_t r = VirtualCamera::alphaBlendPixel64(a, b);
    EXPECT_EQ((r >> 32) & 0xFFFF, (0xFFFFull * 251 + 127) / 255);
    EXPECT_EQ(r >> 48, (0x1000ull * 4 + 127) / 255);
    // One step further, at -17, the weight is clamped and the first pixel is returned whole; at
    // +16 the second one is.
    EXPECT_EQ(VirtualCamera::alphaBlendPixel64(a, 0x1100000000000000ull), a);
    EXPECT_EQ(VirtualCamera::alphaBlendPixel64(0x1000000000001234ull, 0x0000000000005678ull),
              0x0000000000005678ull);
}

} // namespace
} // namespace orx
