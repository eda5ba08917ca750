/*
 * Exercises Mapper, which carries points between two images described by mappingTransform records,
 * one as source and one as destination. A Mapper built with true is driven through
 * inverseTransform, destination to source, and one built with false through transform, source to
 * destination; setters fill the remaining roles where a test needs both directions. Many tests
 * chain the two directions and expect the starting pixel back, while others compare with
 * hand-derived numbers, an independent projection formula, or the line functions against the
 * pointwise call. A point is rewritten in place, so its third value after one call is input to the
 * next. Rejection shows as a false return, in many cases with x at -1 and a negative z.
 */
#include "core/projection/mapper.h"

#include "tests/core/projection/projection_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <limits>
#include <string>
#include <vector>

namespace orx::test {
namespace {

using OxRenderer::Mapper;
using OxRenderer::mappingTransform;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Column distance on a panorama whose right edge joins its left: the smaller of the direct gap and
// the gap around the seam. For 3599.8 and 0.0 at width 3600 the direct gap is 3599.8, the other
// 0.2, so the result is 0.2. This holds for gaps of up to one width.
double wrappedDx(double a, double b, double width)
{
    double d = std::fabs(a - b);
    return std::min(d, std::fabs(d - width));
}

// ---------------------------------------------------------------------------
// Photo -> panorama -> photo, for every lens type and both panorama types.

struct PhotoPanoCase {
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // made of characters GoogleTest accepts there.
    std::string name;
    int lensType;     // -1: no lens model
    uint32_t panoType;
    double yawDeg, pitchDeg, rollDeg;
};

// Holds no state; it exists to bind the parameter type to the suite, and each test body builds its
// own photo and mappers.
class PhotoPanoRoundTrip : public ::testing::TestWithParam<PhotoPanoCase> {};

TEST_P(PhotoPanoRoundTrip, ForwardThenInverseReturnsThePhotoPixel)
{
    const PhotoPanoCase& c = GetParam();
    Photo photo;
    photo.yawDeg = c.yawDeg;
    photo.pitchDeg = c.pitchDeg;
    photo.rollDeg = c.rollDeg;
    // The photo receives a raw pointer to the lens, so the owner lives at test scope instead of
    // inside the branch below and outlasts the mapping calls. The crop is declared here for the
    // same reason.
    std::unique_ptr<OxRegistration::ImageDistortion> lens;
    _CircularCrop crop{0.5, 0.5, 1.9};
    if (c.lensType >= 0) {
        lens = makeLens(c.lensType, photo.width, photo.height);
        photo.lens = lens.get();
        // A photo without a lens model skips this branch and keeps the fixture's default field of
        // view.
        photo.hfovDeg = c.lensType >= 3 ? 120.0 : 60.0;
        if (c.lensType == 4)
            photo.crop = &crop;
    }
    // Ten columns per degree of yaw for the full turn.
    const int W = 3600;
    const mappingTransform pano =
        c.panoType == OxRenderer::kSpherical ? sphereDestination(W, W / 2) : cylinderDestination(W, 60 * kDeg);

    // The first argument decides which pair of roles the descriptions fill: false serves
    // transform, true serves inverseTransform. The photo needs a separate description for each
    // direction, while the panorama's serves both.
    Mapper forward(false, photo.forward(), pano);
    Mapper inverse(true, photo.inverse(), pano);
    int checked = 0;
    // Starting at 20.5 with unequal steps spreads the samples over the frame without following its
    // symmetry. For a 1200 by 800 photo this gives 9 rows of 12 columns, 108 points.
    for (double y = 20.5; y < photo.height; y += 97.0)
        for (double x = 20.5; x < photo.width; x += 101.0) {
            _t2DR p{x, y, 0.0};
            ASSERT_TRUE(forward.transform(p)) << x << "," << y;
            // Cylinders hold only +-60 degrees of pitch.
            if (p.y < 0 || p.y >= pano.height)
                continue;
            // The copy keeps the whole forward result, third value included, as input to the way
            // back.
            _t2DR back = p;
            ASSERT_TRUE(inverse.inverseTransform(back)) << x << "," << y;
            EXPECT_NEAR(back.x, x, 0.15) << "at " << x << "," << y;
            EXPECT_NEAR(back.y, y, 0.15) << "at " << x << "," << y;
            // For an accepted pixel the third value is a radius in the source, so it cannot be
            // negative; negative values are kept for rejection.
            EXPECT_GE(back.z, 0.0);
            ++checked;
        }
    // Guards against an empty pass: the skip above could otherwise drop each sample of a cylinder
    // case without a single comparison.
    EXPECT_GT(checked, 40);
}

// Yaw 0 lays the photo across the joint between the last and first columns, and pitches of 88 and
// -89 bring a pole into the frame, where neighbouring photo pixels can land on far apart panorama
// columns. The photo pixel must still come back in both situations.
INSTANTIATE_TEST_SUITE_P(
    EveryLensAndPanorama, PhotoPanoRoundTrip,
    ::testing::Values(PhotoPanoCase{"NoLensSphere", -1, OxRenderer::kSpherical, 40, 10, 5},
                      PhotoPanoCase{"Lens0Sphere", 0, OxRenderer::kSpherical, 200, -20, 0},
                      PhotoPanoCase{"Lens1Sphere", 1, OxRenderer::kSpherical, 90, 30, -8},
                      PhotoPanoCase{"Lens2Sphere", 2, OxRenderer::kSpherical, 300, 0, 90},
                      PhotoPanoCase{"Lens3Sphere", 3, OxRenderer::kSpherical, 120, 15, 3},
                      PhotoPanoCase{"Lens4Sphere", 4, OxRenderer::kSpherical, 250, -10, 0},
                      PhotoPanoCase{"NoLensCylinder", -1, OxRenderer::kCylindrical, 40, 10, 5},
                      PhotoPanoCase{"Lens1Cylinder", 1, OxRenderer::kCylindrical, 180, -5, 0},
                      PhotoPanoCase{"Lens2Cylinder", 2, OxRenderer::kCylindrical, 10, 5, 2},
                      PhotoPanoCase{"Lens3Cylinder", 3, OxRenderer::kCylindrical, 270, 0, 0},
                      PhotoPanoCase{"Lens4Cylinder", 4, OxRenderer::kCylindrical, 45, 0, 0},
                      PhotoPanoCase{"SeamSphere", 1, OxRenderer::kSpherical, 0, 0, 0},
                      PhotoPanoCase{"NorthPoleSphere", 1, OxRenderer::kSpherical, 30, 88, 0},
                      PhotoPanoCase{"SouthPoleSphere", 2, OxRenderer::kSpherical, 150, -89, 10}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Panorama -> photo -> panorama: the render direction first, across the seam
// and next to the poles.

struct PanoPhotoCase {
    std::string name;
    uint32_t panoType;
    double yawDeg, pitchDeg;
    bool lens;
    // Starting positions in the panorama. Each must lie where the photo has an answer, in front of
    // it, because the inverse step is asserted and not skipped.
    std::vector<_tpointd> panoPixels;
};

class PanoPhotoRoundTrip : public ::testing::TestWithParam<PanoPhotoCase> {};

TEST_P(PanoPhotoRoundTrip, InverseThenForwardReturnsThePanoramaPixel)
{
    const PanoPhotoCase& c = GetParam();
    Photo photo;
    photo.yawDeg = c.yawDeg;
    photo.pitchDeg = c.pitchDeg;
    // Next to a pole a tenth of a photo pixel is many panorama columns, so
    // the pole rows are checked without the lens table's resolution.
    auto lens = makeLens(1, photo.width, photo.height);
    if (c.lens)
        photo.lens = lens.get();
    const int W = 3600;
    const mappingTransform pano =
        c.panoType == OxRenderer::kSpherical ? sphereDestination(W, W / 2) : cylinderDestination(W, 60 * kDeg);
    Mapper inverse(true, photo.inverse(), pano);
    Mapper forward(false, photo.forward(), pano);
    for (const _tpointd& q : c.panoPixels) {
        _t2DR p{q.x, q.y, 0.0};
        ASSERT_TRUE(inverse.inverseTransform(p)) << q.x << "," << q.y;
        p.z = 0.0; // the forward source reads the third value as a depth offset
        ASSERT_TRUE(forward.transform(p));
        // A column next to the seam may return on the other side, such as 0.0 as 3599.99, which is
        // 0.01 away here but 3599.99 in a plain subtraction. Rows do not wrap and are compared
        // directly.
        EXPECT_LT(wrappedDx(p.x, q.x, W), 0.15) << q.x << "," << q.y << " -> " << p.x;
        EXPECT_NEAR(p.y, q.y, 0.15) << q.x << "," << q.y;
    }
}

// With yaw 0 the seam rows take columns from both ends of the panorama. At pitch 89 the photo
// looks about ten rows from the top of the 1800-row sphere, so columns from all around the pole
// are visible at once; the southern case mirrors this at the bottom.
INSTANTIATE_TEST_SUITE_P(
    SeamAndPoles, PanoPhotoRoundTrip,
    ::testing::Values(
        PanoPhotoCase{"SphereSeam", OxRenderer::kSpherical, 0, 0, true,
                      {{0.0, 900.0}, {0.5, 900.0}, {3599.0, 900.0}, {3599.4, 850.0}, {10.0, 700.0}, {3590, 1100}}},
        PanoPhotoCase{"CylinderSeam", OxRenderer::kCylindrical, 0, 0, true,
                      {{0.0, 1000.0}, {3599.0, 1000.0}, {5.0, 1100.0}, {3595.0, 900.0}}},
        PanoPhotoCase{"NorthPole", OxRenderer::kSpherical, 0, 89, false,
                      {{100.0, 0.5}, {1800.0, 2.0}, {3500.0, 1.0}, {900.0, 30.0}}},
        PanoPhotoCase{"SouthPole", OxRenderer::kSpherical, 0, -89, false,
                      {{100.0, 1799.0}, {2700.0, 1798.0}, {3599.0, 1790.0}}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Panorama sources against view cameras (types 1 and 256), with roll.

struct ViewCase {
    std::string name;
    uint32_t panoType;
    bool keystone;
    double yawDeg, pitchDeg, rollDeg, hfovDeg;
    // Roll handed to the panorama source description, independent of the camera's own rollDeg.
    double sourceRoll;
};

class PanoViewRoundTrip : public ::testing::TestWithParam<ViewCase> {};

TEST_P(PanoViewRoundTrip, ViewPixelToPanoramaAndBack)
{
    const ViewCase& c = GetParam();
    VirtualCamera cam(1, 160);
    // The camera is aimed before the descriptions are taken from it below, so that both directions
    // describe this same view.
    cam.setCamera(c.yawDeg, c.pitchDeg, c.rollDeg, c.hfovDeg);
    const int vw = 800, vh = 600;
    const int W = 4000;
    const mappingTransform src = c.panoType == OxRenderer::kSpherical ? sphereSource(W, W / 2, c.sourceRoll)
                                                                      : cylinderSource(W, 65 * kDeg, c.sourceRoll);
    // Both descriptions must be of the same kind; a keystone inverse followed by a plain forward
    // mapping would not return to the starting pixel.
    const mappingTransform viewInv = c.keystone ? cam.getInverseKeystoneMapping(vw, vh) : cam.getInverseMapping(vw, vh);
    const mappingTransform viewFwd = c.keystone ? cam.getKeystoneMapping(vw, vh, false) : cam.getMapping(vw, vh, false);
    Mapper inverse(true, src, viewInv);
    Mapper forward(false, src, viewFwd);
    int checked = 0;
    for (double y = 0.5; y < vh; y += 61.0)
        for (double x = 0.5; x < vw; x += 73.0) {
            _t2DR p{x, y, 0.0};
            if (!inverse.inverseTransform(p))
                continue; // beyond the cylinder's pitch range
            // The inverse result goes in without clearing its third value: a panorama source
            // reports radius 0, so it adds no depth offset. The photo sources of the previous
            // suite report a real radius, which is why that test resets it.
            ASSERT_TRUE(forward.transform(p)) << x << "," << y;
            // No lens takes part in this chain, so the tolerance can be far tighter than the 0.15
            // pixel used for the photos.
            EXPECT_NEAR(p.x, x, 1e-6) << x << "," << y;
            EXPECT_NEAR(p.y, y, 1e-6) << x << "," << y;
            ++checked;
        }
    // The grid has 10 rows of 11 columns, 110 points, so more than half must have been mapped and
    // compared instead of skipped.
    EXPECT_GT(checked, 60);
}

// The seam view looks along yaw 0 with a 90 degree field, so its two halves read from opposite
// ends of the source image.
INSTANTIATE_TEST_SUITE_P(
    Views, PanoViewRoundTrip,
    ::testing::Values(ViewCase{"SphereRectilinear", OxRenderer::kSpherical, false, 30, 20, 0, 70, 0},
                      ViewCase{"SphereRectilinearRoll", OxRenderer::kSpherical, false, 200, -40, 15, 100, 0.1},
                      ViewCase{"SphereKeystone", OxRenderer::kSpherical, true, 300, 30, 0, 60, 0},
                      ViewCase{"SphereKeystoneFading", OxRenderer::kSpherical, true, 10, 55, 5, 60, 0},
                      ViewCase{"CylinderRectilinear", OxRenderer::kCylindrical, false, 100, 10, 0, 50, 0},
                      ViewCase{"CylinderKeystoneRoll", OxRenderer::kCylindrical, true, 0, -20, -10, 80, 0.05},
                      ViewCase{"SphereSeamView", OxRenderer::kSpherical, false, 0, 0, 0, 90, 0}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Planar documents: affine placement and its inverse.

TEST(PlanarMapping, AffinePlacementRoundTrip)
{
    // Rotation by 20 degrees, scale 1.5, shift (40, -25), about the centre.
    const double a = 20 * kDeg, s = 1.5;
    // The matrix is indexed (row, column) and acts on column vectors: the upper left block rotates
    // and scales, and the last column shifts.
    tmatrix4x4 A = mappingTransform::identity();
    A(0, 0) = s * std::cos(a);
    A(0, 1) = -s * std::sin(a);
    A(1, 0) = s * std::sin(a);
    A(1, 1) = s * std::cos(a);
    A(0, 3) = 40;
    A(1, 3) = -25;
    // Inverse written out by hand: the rotation block is transposed and divided by s, which undoes
    // both angle and scale.
    tmatrix4x4 Ainv = mappingTransform::identity();
    Ainv(0, 0) = std::cos(a) / s;
    Ainv(0, 1) = std::sin(a) / s;
    Ainv(1, 0) = -std::sin(a) / s;
    Ainv(1, 1) = std::cos(a) / s;
    // The inverse shift is the inverse block applied to (40, -25) and negated, about (-19.36,
    // 24.78). Negating the shift alone would be wrong, because the shift was added after the
    // rotation and scaling.
    Ainv(0, 3) = -(Ainv(0, 0) * 40 + Ainv(0, 1) * -25);
    Ainv(1, 3) = -(Ainv(1, 0) * 40 + Ainv(1, 1) * -25);
    const tmatrix4x4 I = mappingTransform::identity();

    const mappingTransform photoFwd(OxRenderer::kPlanar, 600, 400, 0, 0, 0, A, nullptr, nullptr, 0, 0, 0);
    const mappingTransform photoInv(OxRenderer::kPlanar, 600, 400, 0, 0, 0, Ainv, nullptr, nullptr, 0, 0, 0);
    // Zero size and an identity matrix make the plane neutral: it has no centre of its own to add,
    // so the positions seen below come from the photo's placement alone.
    const mappingTransform plane(OxRenderer::kPlanar, 0, 0, 0, 0, 0, I, nullptr, nullptr, 0, 0, 0);
    Mapper forward(false, photoFwd, plane);
    Mapper inverse(true, photoInv, plane);
    for (double y : {0.0, 123.4, 399.0})
        for (double x : {0.0, 311.7, 599.0}) {
            _t2DR p{x, y, 0.0};
            ASSERT_TRUE(forward.transform(p));
            // The centre (300, 200) moves by the shift only.
            if (x == 0.0 && y == 0.0) {
                // The corner lies at (-300, -200) from the centre. Rotated and scaled, its x
                // becomes -422.86 + 102.61 = -320.25, and adding 340 gives about 19.75.
                EXPECT_NEAR(p.x, 300 + 40 + (A(0, 0) * -300 + A(0, 1) * -200), 1e-9);
            }
            _t2DR back = p;
            ASSERT_TRUE(inverse.inverseTransform(back));
            EXPECT_NEAR(back.x, x, 1e-9);
            EXPECT_NEAR(back.y, y, 1e-9);
            // Distance from the photo centre.
            EXPECT_NEAR(back.z, std::hypot(x - 300, y - 200), 1e-9);
        }
}

// ---------------------------------------------------------------------------
// Little planet: the inverse against an independent forward stereographic
// projection (Snyder 1987, eq. 21-2 to 21-4).

TEST(LittlePlanet, InverseAgreesWithStereographicForward)
{
    const int w = 1000, h = 800;
    for (double zoom : {1.0, 30.0, 100.0})
        for (double tilt : {90 * kDeg, 60 * kDeg, -30 * kDeg}) {
            const double pan = 0.7;
            const mappingTransform planet(OxRenderer::kLittlePlanet, w, h, 0, pan, tilt,
                                          mappingTransform::identity(), nullptr, nullptr, zoom, 0, 0);
            // The empty source description hands the direction through unchanged, so the result is
            // the planet's direction vector itself and not a pixel.
            const Mapper m(true, mappingTransform(), planet);
            // Sphere radius in plane units as a function of zoom: 0.0425 at zoom 1, 0.115 at 30
            // and 0.29 at 100. A larger radius spreads the same angle over more pixels.
            const double R = zoom / 400.0 + 0.04;
            // The projection centre lies at latitude -tilt, the direction that the centre test
            // below checks by itself.
            const double phi1 = -tilt;
            for (double y : {13.0, 400.0, 777.0})
                for (double x : {7.0, 480.0, 990.0}) {
                    _t2DR p{x, y, 0.0};
                    ASSERT_TRUE(m.inverseTransform(p));
                    // Dividing by the length makes the latitude independent of how the vector is
                    // scaled.
                    const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                    const double lat = std::asin(p.y / len);
                    // The image centre looks along pan + pi, so subtracting both puts longitude 0
                    // there. The result needs no wrapping, as only its sine and cosine are used.
                    const double lon = std::atan2(p.x, p.z) - pan - kPi;
                    // Stereographic scale factor. At the centre the bracket is 1 + 1 = 2 and k
                    // equals R; it grows without bound towards the opposite point of the sphere,
                    // where the bracket reaches 0.
                    const double k =
                        2.0 * R / (1.0 + std::sin(phi1) * std::sin(lat) + std::cos(phi1) * std::cos(lat) * std::cos(lon));
                    const double px = k * std::cos(lat) * std::sin(lon);
                    const double py = k * (std::cos(phi1) * std::sin(lat) - std::sin(phi1) * std::cos(lat) * std::cos(lon));
                    // At a tilt of exactly 90 degrees the guard on the longitude's
                    // denominator (1e-7) costs up to a few thousandths of a pixel.
                    const double tol = std::fabs(std::cos(tilt)) < 1e-9 ? 0.01 : 1e-6;
                    // Both axes use the same factor of 1000 although the image is 1000 by 800, so
                    // the projection is not stretched; only the centre offset differs between
                    // them.
                    EXPECT_NEAR(px * 1000 + w / 2.0, x, tol) << zoom << " " << tilt << " " << x << "," << y;
                    EXPECT_NEAR(py * 1000 + h / 2.0, y, tol) << zoom << " " << tilt << " " << x << "," << y;
                }
        }
}

TEST(LittlePlanet, CentreLooksAtPanPlusPiAtMinusTilt)
{
    const double pan = 0.3, tilt = 0.8;
    const mappingTransform planet(OxRenderer::kLittlePlanet, 640, 480, 0, pan, tilt, mappingTransform::identity(),
                                  nullptr, nullptr, 10, 0, 0);
    const Mapper m(true, mappingTransform(), planet);
    _t2DR p{320, 240, 0};
    ASSERT_TRUE(m.inverseTransform(p));
    // Unit vector at pitch -tilt and yaw pan + pi, here about (-0.206, -0.717, -0.666). Comparing
    // all three components also pins the length of the returned vector to 1.
    const _t2DR expected{std::cos(-tilt) * std::sin(pan + kPi), std::sin(-tilt), std::cos(-tilt) * std::cos(pan + kPi)};
    EXPECT_NEAR(p.x, expected.x, 1e-6);
    EXPECT_NEAR(p.y, expected.y, 1e-6);
    EXPECT_NEAR(p.z, expected.z, 1e-6);
}

TEST(LittlePlanet, PassesThroughInOtherRoles)
{
    const mappingTransform planet(OxRenderer::kLittlePlanet, 640, 480, 0, 0.3, 0.8, mappingTransform::identity(),
                                  nullptr, nullptr, 10, 0, 0);
    // Setting the roles one by one covers both forward roles and the inverse source. The planet
    // does its computation as an inverse destination, the role left out here.
    Mapper m;
    m.setSrcTransform(planet);
    m.setDstTransform(planet);
    m.setInverseSrcTransform(planet);
    _t2DR p{12.5, -3.0, 7.0};
    EXPECT_TRUE(m.transform(p));
    EXPECT_DOUBLE_EQ(p.x, 12.5);
    EXPECT_DOUBLE_EQ(p.y, -3.0);
    EXPECT_DOUBLE_EQ(p.z, 7.0);
    // As an inverse source the direction is returned as it is.
    m.setInverseDstTransform(mappingTransform());
    p = {1.0, 2.0, 3.0};
    EXPECT_TRUE(m.inverseTransform(p));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.z, 3.0);
}

// ---------------------------------------------------------------------------
// Angles, limits and the documented corner cases.

TEST(MapperAngles, VectorAnglesInvertsAnglesToVector)
{
    // Yaw covers the full turn from 0, the range in which vectorAngles reports it. Pitch stops
    // short of pi/2 (1.5708), where the horizontal part vanishes and yaw could not be recovered.
    for (double yaw = 0.0; yaw < 2 * kPi; yaw += 0.37)
        for (double pitch = -1.5; pitch < 1.5; pitch += 0.29) {
            double a, b;
            Mapper::vectorAngles(Mapper::anglesToVector(yaw, pitch), a, b);
            EXPECT_NEAR(a, yaw, 1e-12);
            EXPECT_NEAR(b, pitch, 1e-12);
        }
    // Axis directions fix the conventions: yaw 0 is +z and grows towards +x, and positive
    // elevation points to -y. Yaw is never negative, so -x gives 3 pi / 2 and not -pi / 2.
    // Straight up and down have no natural yaw and are defined to give pi / 2.
    struct Case {
        _t2DR v;
        double yaw, elevation;
    } cases[] = {
        {{0, 1, 0}, kPi / 2, -kPi / 2},
        {{0, -1, 0}, kPi / 2, kPi / 2},
        {{0, 0, 1}, 0, 0},
        {{1, 0, 0}, kPi / 2, 0},
        {{0, 0, -1}, kPi, 0},
        {{-1, 0, 0}, 3 * kPi / 2, 0},
    };
    for (const Case& c : cases) {
        double a, b;
        Mapper::vectorAngles(c.v, a, b);
        EXPECT_NEAR(a, c.yaw, 1e-12) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(b, c.elevation, 1e-12);
    }
}

// Entry 1 is the upper yaw limit, and entries 2 and 3 are the lower and upper pitch limits. The
// long constant is 70 degrees in radians; cylinders stop there while spheres reach 90.
TEST(MapperLimits, StaticViewTables)
{
    EXPECT_DOUBLE_EQ(Mapper::maxCylindricalViewRad[2], -1.2217304763960306);
    EXPECT_DOUBLE_EQ(Mapper::maxCylindricalViewRad[3], 1.2217304763960306);
    EXPECT_DOUBLE_EQ(Mapper::maxCylindricalViewRad[1], 2 * kPi);
    EXPECT_DOUBLE_EQ(Mapper::maxSphericalViewDeg[3], 90.0);
    EXPECT_DOUBLE_EQ(Mapper::maxCylindricalViewDeg[2], -70.0);
    EXPECT_DOUBLE_EQ(Mapper::maxSphericalViewRad[2], -kPi / 2);
}

TEST(MapperLimits, FullSphereMapsEveryPixel)
{
    const int W = 360, H = 180;
    // With an empty source nothing after the destination step can reject a pixel, so a failure
    // points at the sphere's own limits, for instance at the last row or column.
    const Mapper m(true, mappingTransform(), sphereDestination(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            _t2DR p{double(x), double(y), 0};
            ASSERT_TRUE(m.inverseTransform(p)) << x << "," << y;
        }
}

TEST(MapperLimits, SphereYawRangePastTwoPiMarksColumnsInvalid)
{
    // 360 columns from yaw 90 degrees to 450 degrees: columns from 270 on lie at
    // or beyond 2 pi.
    mappingTransform d = sphereDestination(360, 180);
    d.value1 = kPi / 2;
    d.value2 = kPi / 2 + 2 * kPi;
    const Mapper m(true, mappingTransform(), d);
    // One column is one degree and a pixel stands for its centre: column 269 looks at 90 + 269.5 =
    // 359.5 degrees and is valid, column 270 at 360.5 and is not.
    _t2DR p{269.0, 90, 0};
    EXPECT_TRUE(m.inverseTransform(p));
    p = {270.0, 90, 0};
    EXPECT_FALSE(m.inverseTransform(p));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_LT(p.z, 0.0);
}

TEST(MapperLimits, CylinderRowsBeyondSeventyDegreesAreInvalid)
{
    // A cylinder reaching +-80 degrees: rows beyond 70 degrees have no direction.
    const int W = 720;
    const mappingTransform d = cylinderDestination(W, 80 * kDeg);
    const Mapper m(true, Photo{}.inverse(), d);
    const double k = W / (2 * kPi);
    // Row whose elevation is 75 degrees: tan(75) times 114.59 pixels per radian is about 428 rows
    // above the middle. The 80 degree edge is about 650 rows above it, so the row is inside the
    // image yet beyond the limit.
    const int rowAt75 = static_cast<int>(std::tan(-75 * kDeg) * k + d.height / 2.0);
    _t2DR p{10, double(rowAt75), 0};
    EXPECT_FALSE(m.inverseTransform(p));

    // Filled with 5 so that an entry the line call failed to write would show up.
    std::vector<_t2DR> line(W, _t2DR{5, 5, 5});
    m.inverseTransformLine(line.data(), 0, W, 1, rowAt75);
    for (const _t2DR& e : line) {
        EXPECT_EQ(e.x, -1.0);
        EXPECT_EQ(e.y, -1.0);
        EXPECT_EQ(e.z, -1.0);
    }
}

// A vertical direction would need the tangent of 90 degrees. The elevation is held 0.00157 short
// of pi/2 instead, where the tangent is about 637, so the row is huge but finite.
TEST(MapperLimits, CylinderForwardClampsElevation)
{
    const mappingTransform d = cylinderDestination(720, 60 * kDeg);
    Mapper m;
    m.setDstTransform(d);
    const double k = 720 / (2 * kPi);
    for (double Y : {-1.0, 1.0}) {
        _t2DR p{0, Y, 0};
        ASSERT_TRUE(m.transform(p));
        const double e = Y < 0 ? 1.5692255304681018 : -1.5692255304681018;
        // The offset is read from the Mapper's stored description, so this line checks the clamp,
        // the sign and the scale, not the offset itself.
        EXPECT_NEAR(p.y, std::tan(-e) * k - 0.5 + m.dstTransform().derived.cylinderOffset, 1e-6);
        EXPECT_TRUE(std::isfinite(p.y));
    }
}

TEST(MapperLimits, CylinderAndSphereRowsUsePixelCentresBothWays)
{
    // Mapping a row to its direction and back gives the same row for both
    // panorama types (no half-pixel drift between render and outline).
    for (uint32_t type : {OxRenderer::kCylindrical, OxRenderer::kSpherical}) {
        const mappingTransform d =
            type == OxRenderer::kCylindrical ? cylinderDestination(720, 60 * kDeg) : sphereDestination(720, 360);
        // One description fills both destination roles and the sources stay empty, so the
        // direction from the inverse step feeds the forward step directly. All three of its
        // components matter, and the third must not be cleared in between.
        Mapper m(true, mappingTransform(), d);
        m.setDstTransform(d);
        for (double y : {3.0, 100.25, 200.0}) {
            _t2DR p{100, y, 0};
            ASSERT_TRUE(m.inverseTransform(p));
            ASSERT_TRUE(m.transform(p));
            EXPECT_NEAR(p.x, 100.0, 1e-9);
            EXPECT_NEAR(p.y, y, 1e-9) << type;
        }
    }
}

TEST(MapperForward, RectilinearDestinationWithoutPerspectiveDivision)
{
    // The homogeneous coordinate is 0: raw coordinates plus the centre.
    tmatrix4x4 M = mappingTransform::identity();
    M(3, 3) = 0.0;
    const mappingTransform d(OxRenderer::kRectilinear, 200, 100, 100, -10, 10, M, nullptr, nullptr, 0, 0, 0);
    Mapper m;
    m.setDstTransform(d);
    // Half of 200 by 100 is added to the raw coordinates, giving 3 + 100 and 4 + 50. Dividing by
    // the zero coordinate would give infinities.
    _t2DR p{3.0, 4.0, 5.0};
    EXPECT_TRUE(m.transform(p));
    EXPECT_DOUBLE_EQ(p.x, 103.0);
    EXPECT_DOUBLE_EQ(p.y, 54.0);
    EXPECT_DOUBLE_EQ(p.z, 5.0);
}

TEST(MapperForward, DepthOutsideNearFarReturnsFalseWithPosition)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(0, 0, 0, 90);
    Mapper m;
    m.setDstTransform(cam.getMapping(400, 300, false));
    // Straight behind the camera: depth below the near limit.
    _t2DR behind{0.1, 0.0, -1.0};
    // The return value is what tells the caller here; x need only be finite.
    EXPECT_FALSE(m.transform(behind));
    EXPECT_TRUE(std::isfinite(behind.x));
    // A point on the viewing axis must land on the centre of the 400 by 300 view.
    _t2DR ahead{0.0, 0.0, 100.0};
    EXPECT_TRUE(m.transform(ahead));
    EXPECT_NEAR(ahead.x, 200.0, 1e-9);
    EXPECT_NEAR(ahead.y, 150.0, 1e-9);
}

TEST(MapperForward, LensRejectionSetsXToMinusOne)
{
    Photo photo;
    auto lens = makeLens(4, photo.width, photo.height);
    _CircularCrop crop{0.5, 0.5, 0.5};
    photo.lens = lens.get();
    photo.crop = &crop;
    photo.hfovDeg = 150;
    const Mapper m(false, sphereSource(3600, 1800), photo.forwardDestination());
    // The photo looks along yaw 0 (source column 0 is yaw 0): 60 degrees off
    // axis lies outside the crop circle, 10 degrees inside it.
    _t2DR p{600.0, 900.0, 0.0};
    EXPECT_FALSE(m.transform(p));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_LT(p.z, 0.0);
    p = {100.0, 900.0, 0.0};
    EXPECT_TRUE(m.transform(p));
    EXPECT_GT(p.x, 600.0);
    EXPECT_NEAR(p.y, 400.0, 1e-6);
}

TEST(MapperInverse, DirectionBehindRectilinearSourceIsInvalid)
{
    Photo photo; // looks along yaw 0
    const Mapper m(true, photo.inverse(), sphereDestination(360, 180));
    _t2DR p{0.0, 90.0, 0.0}; // yaw 0.5 degree: in front
    EXPECT_TRUE(m.inverseTransform(p));
    // Dividing by depth alone would send yaw 180.5 to the same spot as yaw 0.5, since both signs
    // cancel. The sign of the depth has to be tested to reject this mirror image.
    p = {180.0, 90.0, 0.0}; // yaw 180.5: behind
    EXPECT_FALSE(m.inverseTransform(p));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_LT(p.z, 0.0);
}

TEST(MapperInverse, UnknownTypesPassThrough)
{
    mappingTransform odd;
    odd.type = 77;
    // The constructor fills both inverse roles and the setters both forward ones, so the unknown
    // type is tried in all four.
    Mapper m(true, odd, odd);
    m.setSrcTransform(odd);
    m.setDstTransform(odd);
    _t2DR p{1.5, 2.5, 3.5};
    EXPECT_TRUE(m.inverseTransform(p));
    EXPECT_DOUBLE_EQ(p.x, 1.5);
    EXPECT_DOUBLE_EQ(p.y, 2.5);
    EXPECT_DOUBLE_EQ(p.z, 3.5);
    EXPECT_TRUE(m.transform(p));
    EXPECT_DOUBLE_EQ(p.x, 1.5);
}

TEST(MapperInverse, ThirdValueIsDistanceFromSourceCentre)
{
    Photo photo;
    const Mapper m(true, photo.inverse(), sphereDestination(3600, 1800));
    _t2DR p{3599.0, 900.0, 0.0}; // just left of yaw 0 on the horizon
    ASSERT_TRUE(m.inverseTransform(p));
    EXPECT_NEAR(p.z, std::hypot(p.x - 600, p.y - 400), 1e-9);
    // Panorama sources give radius 0.
    const Mapper pano(true, sphereSource(3600, 1800), sphereDestination(3600, 1800));
    p = {100.0, 100.0, 0.0};
    ASSERT_TRUE(pano.inverseTransform(p));
    EXPECT_EQ(p.z, 0.0);
    // Destination column 100 stands for its centre at 100.5, and the source role reports that
    // position without taking the half pixel off again.
    EXPECT_NEAR(p.x, 100.5, 1e-9);
    EXPECT_NEAR(p.y, 100.5, 1e-9);
}

TEST(MapperInverse, PhotoAsInverseDestinationAppliesItsLens)
{
    // A photo pixel mapped back into a panorama source (lens applied to the
    // absolute position) agrees with the forward mapping photo -> panorama;
    // the source role reads pixel positions, the destination role pixel
    // centres, half a pixel apart.
    Photo photo;
    photo.yawDeg = 70;
    photo.pitchDeg = -15;
    photo.rollDeg = 4;
    auto lens = makeLens(2, photo.width, photo.height);
    photo.lens = lens.get();
    mappingTransform asDestination = photo.inverse();
    // Angles must repeat the photo's own, converted to radians. The matrix from photo.inverse()
    // belongs to the source role and is replaced by the rotation that turns camera directions into
    // world directions.
    asDestination.matrix = VirtualCamera::getWorldTransform(nullptr, 70 * kDeg, -15 * kDeg, 4 * kDeg);
    // In this role the two values hold the focal length relative to half the width and half the
    // height, replacing what the source role stored there.
    asDestination.value1 = photo.focal() / (photo.width / 2.0);
    asDestination.value2 = photo.focal() / (photo.height / 2.0);
    const int W = 3600;
    const Mapper inverse(true, sphereSource(W, W / 2), asDestination);
    const Mapper forward(false, photo.forward(), sphereDestination(W, W / 2));
    for (double y : {0.0, 250.0, 799.0})
        for (double x : {0.0, 600.0, 1199.0}) {
            _t2DR a{x, y, 0.0}, b{x, y, 0.0};
            ASSERT_TRUE(inverse.inverseTransform(a));
            ASSERT_TRUE(forward.transform(b));
            EXPECT_NEAR(a.x, b.x + 0.5, 1e-6) << x << "," << y;
            EXPECT_NEAR(a.y, b.y + 0.5, 1e-6) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Line paths against the general mapping.

struct LineCase {
    std::string name;
    int destination; // 1, 2 or 4
    // Every step-th pixel of the range is computed, counted from its start and not from column 0.
    int step;
    bool lens;
};

class LinePaths : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinePaths, MatchGeneralMapping)
{
    const LineCase& c = GetParam();
    Photo photo;
    photo.yawDeg = 15;
    photo.pitchDeg = 10;
    photo.rollDeg = 3;
    auto lens = makeLens(2, photo.width, photo.height);
    if (c.lens)
        photo.lens = lens.get();
    VirtualCamera cam(1, 160);
    cam.setCamera(20, 5, 0, 80);
    const int W = 1600;
    mappingTransform dst = c.destination == 1   ? cam.getInverseMapping(W, 900)
                           : c.destination == 2 ? cylinderDestination(W, 60 * kDeg)
                                                : sphereDestination(W, W / 2);
    const Mapper m(true, photo.inverse(), dst);
    std::vector<_t2DR> line(W);
    // Rows run to 888, past the 800 rows of the sphere, so the two paths must also agree outside
    // the image.
    for (int y = 0; y < 900; y += 37) {
        // The -7 marks show which positions were written. The third value starts at 0 so that the
        // -1 set on skipped pixels is a visible change.
        for (auto& e : line)
            e = {-7.0, -7.0, 0.0};
        m.inverseTransformLine(line.data(), 10, W - 10, c.step, y);
        for (int x = 0; x < W; ++x) {
            if (x < 10 || x >= W - 10) {
                EXPECT_EQ(line[x].x, -7.0);
                continue;
            }
            // With step 8 the columns 10, 18, 26 are computed, while 11 to 17 only have their
            // third value set to -1 and keep their old position.
            if ((x - 10) % c.step != 0) {
                EXPECT_EQ(line[x].z, -1.0) << x;
                EXPECT_EQ(line[x].x, -7.0) << x;
                continue;
            }
            _t2DR p{double(x), double(y), 0.0};
            const bool ok = m.inverseTransform(p);
            // An entry counts as valid when its third value is not negative and x is not -1, which
            // must match the pointwise return value.
            EXPECT_EQ(ok, line[x].z >= 0.0 && line[x].x != -1.0) << x << "," << y;
            // Same arithmetic up to rounding; far off-axis positions are huge.
            const double tol = 1e-9 * std::max(1.0, std::fabs(p.z));
            EXPECT_NEAR(line[x].x, p.x, tol) << x << "," << y;
            EXPECT_NEAR(line[x].y, p.y, tol) << x << "," << y;
            EXPECT_NEAR(line[x].z, p.z, tol) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, LinePaths,
                         ::testing::Values(LineCase{"Rectilinear", 1, 1, true}, LineCase{"RectilinearStep8", 1, 8, false},
                                           LineCase{"Cylinder", 2, 1, true}, LineCase{"CylinderStep8", 2, 8, true},
                                           LineCase{"Sphere", 4, 1, true}, LineCase{"SphereStep3", 4, 3, false}),
                         [](const auto& info) { return info.param.name; });

// The exact line path must give every pixel the general mapping's bits, also
// when one angle cache serves several images, ranges and destinations in turn.
TEST(ExactLinePath, SameBitsAsGeneralMappingWithSharedColumnCache)
{
    Photo photo;
    photo.yawDeg = 200;
    photo.pitchDeg = 10;
    photo.rollDeg = 3;
    auto lens = makeLens(2, photo.width, photo.height);
    photo.lens = lens.get();
    Photo plain;
    plain.yawDeg = 330;
    // Turned towards the columns of the ranges below, so that their pixels
    // land inside the photograph.
    Photo facing = photo;
    facing.yawDeg = 40;
    Photo facingPlain;
    facingPlain.yawDeg = 60;
    facingPlain.pitchDeg = -5;
    facingPlain.rollDeg = -2;
    mappingTransform pastTwoPi = sphereDestination(360, 180);
    pastTwoPi.value1 = kPi / 2;
    pastTwoPi.value2 = kPi / 2 + 2 * kPi;
    VirtualCamera cam(1, 160);
    cam.setCamera(20, 5, 0, 80);
    const struct {
        const char* name;
        mappingTransform source, destination;
    } cases[] = {
        {"photo with lens into sphere", photo.inverse(), sphereDestination(1600, 800)},
        {"facing photo with lens into sphere", facing.inverse(), sphereDestination(1600, 800)},
        {"facing photo into cylinder", facingPlain.inverse(), cylinderDestination(720, 30 * kDeg)},
        {"photo into cylinder past 70 degrees", plain.inverse(), cylinderDestination(720, 80 * kDeg)},
        {"sphere into sphere band", sphereSource(2000, 1000, 0.1), sphereDestination(900, 300, -0.5, 0.7)},
        {"yaw range past 2 pi", plain.inverse(), pastTwoPi},
        {"rectilinear destination", photo.inverse(), cam.getInverseMapping(400, 300)},
    };
    // The repeated range lets cached columns be used again, the next one continues where it ended,
    // and {5, 5} is empty and must write nothing harmful.
    const struct {
        int x0, x1;
    } ranges[] = {{0, 65}, {0, 65}, {65, 130}, {250, 300}, {0, 1}, {5, 5}, {0, 360}};
    // Shared by all calls on purpose. The cases form the innermost loop, so width and yaw range
    // change between calls, and yaws kept from another destination would show as differing bits.
    OxRenderer::ColumnYaws shared;
    std::map<std::string, int> inside;
    for (int y : {0, 1, 37, 150, 179, 299})
        for (const auto& r : ranges)
            for (const auto& c : cases) {
                const Mapper m(true, c.source, c.destination);
                const int x1 = std::min(r.x1, int(c.destination.width));
                std::vector<_t2DR> line(size_t(std::max(x1, 1)), _t2DR{-7.0, -7.0, -7.0});
                m.inverseTransformExactLine(line.data(), r.x0, x1, y, shared);
                for (int x = r.x0; x < x1; ++x) {
                    _t2DR p{double(x), double(y), 0.0};
                    // The return value is ignored because rejected pixels must match too,
                    // including the values written to mark them.
                    m.inverseTransform(p);
                    // Comparing bytes is stricter than comparing numbers: it separates 0.0 from
                    // -0.0 and lets identical NaN patterns match.
                    ASSERT_EQ(std::memcmp(&p, &line[size_t(x)], sizeof p), 0)
                        << c.name << " at " << x << "," << y << ": " << line[size_t(x)].x << " vs " << p.x;
                    // Counts the samples that fall within the source image, per case name. Without
                    // the minimum checked at the end, agreement on rejected pixels alone would
                    // pass.
                    if (p.x >= 0.0 && p.x < c.source.width && p.y >= 0.0 && p.y < c.source.height)
                        ++inside[c.name];
                }
            }
    // The facing photographs are sampled inside, not only rejected.
    EXPECT_GT(inside["facing photo with lens into sphere"], 200);
    EXPECT_GT(inside["facing photo into cylinder"], 100);
}

TEST(LinePaths, KeystoneUsesGeneralPathWithSameResults)
{
    VirtualCamera cam(1, 160);
    cam.setCamera(0, 30, 0, 60);
    const Mapper m(true, sphereSource(2000, 1000), cam.getInverseKeystoneMapping(400, 300));
    std::vector<_t2DR> line(400);
    m.inverseTransformLine(line.data(), 0, 400, 1, 120);
    for (int x = 0; x < 400; x += 13) {
        _t2DR p{double(x), 120.0, 0.0};
        m.inverseTransform(p);
        EXPECT_DOUBLE_EQ(line[x].x, p.x);
        EXPECT_DOUBLE_EQ(line[x].y, p.y);
    }
}

TEST(LinePaths, ZeroOrNegativeStepDoesNotHang)
{
    const Mapper m(true, Photo{}.inverse(), sphereDestination(100, 50));
    std::vector<_t2DR> line(100);
    // A loop that adds the step would never reach the end with 0 and would walk away from it with
    // -3. Only termination is checked, for both line functions.
    m.inverseTransformLine(line.data(), 0, 100, 0, 25);
    m.inverseTransformLine(line.data(), 0, 100, -3, 25);
    m.transformLine(line.data(), 0, 100, 0, 25);
    SUCCEED();
}

// ---------------------------------------------------------------------------
// Degenerate input: defined results, never NaN positions reported valid.

TEST(MapperDegenerate, NaNAndZeroSizesGiveInvalidResults)
{
    Photo photo;
    const Mapper m(true, photo.inverse(), sphereDestination(360, 180));
    // Comparisons with NaN are false, so a range check that looks for values outside its limits
    // lets NaN through; it has to be caught separately.
    _t2DR p{kNaN, 10.0, 0.0};
    EXPECT_FALSE(m.inverseTransform(p));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_LT(p.z, 0.0);

    // Zero-size rectilinear destination.
    VirtualCamera cam(1, 160);
    const Mapper empty(true, photo.inverse(), cam.getInverseMapping(0, 0));
    p = {0.0, 0.0, 0.0};
    EXPECT_FALSE(empty.inverseTransform(p));
    EXPECT_EQ(p.x, -1.0);

    // Zero-size spherical destination: every pixel invalid, no NaN.
    const Mapper flat(true, photo.inverse(), sphereDestination(0, 0));
    p = {0.0, 0.0, 0.0};
    EXPECT_FALSE(flat.inverseTransform(p));

    // Zero-size little planet.
    const mappingTransform planet(OxRenderer::kLittlePlanet, 0, 0, 0, 0, 0, mappingTransform::identity(), nullptr,
                                  nullptr, 10, 0, 0);
    const Mapper lp(true, photo.inverse(), planet);
    p = {0.0, 0.0, 0.0};
    EXPECT_FALSE(lp.inverseTransform(p));

    // A panorama without yaw range maps nothing, forward or back.
    mappingTransform noRange = sphereDestination(360, 180);
    noRange.value2 = noRange.value1;
    Mapper both(true, photo.inverse(), noRange);
    both.setSrcTransform(photo.forward());
    both.setDstTransform(noRange);
    p = {10.0, 10.0, 0.0};
    EXPECT_FALSE(both.inverseTransform(p));
    // The photo's centre would normally map, so the rejection comes from the empty yaw range,
    // which leaves no width to divide by.
    p = {600.0, 400.0, 0.0};
    EXPECT_FALSE(both.transform(p));
    EXPECT_EQ(p.x, -1.0);

    // NaN angles in a photo description.
    Photo bad;
    bad.yawDeg = kNaN;
    Mapper fwd(false, bad.forward(), sphereDestination(360, 180));
    p = {10.0, 10.0, 0.0};
    EXPECT_FALSE(fwd.transform(p));
    EXPECT_EQ(p.x, -1.0);
}

TEST(MapperCopy, CopiesAllFourDescriptions)
{
    Photo photo;
    Mapper a(true, photo.inverse(), sphereDestination(360, 180));
    // The constructor filled the inverse roles; adding the forward pair gives all four
    // descriptions content, so a copy that dropped one would differ in one of the two calls below.
    a.setSrcTransform(photo.forward());
    a.setDstTransform(sphereDestination(360, 180));
    const Mapper b(a);
    const Mapper c(&a);
    const std::vector<Mapper> held(3, a);
    for (const Mapper* m : {&b, &c, &held[2]}) {
        // Both points start equal before either mapper changes its own, which makes the results
        // directly comparable. Each way of copying is covered: from a reference, from a pointer
        // and into a vector.
        _t2DR p{355.0, 95.0, 0.0}, q = p;
        a.inverseTransform(p);
        m->inverseTransform(q);
        EXPECT_DOUBLE_EQ(p.x, q.x);
        EXPECT_DOUBLE_EQ(p.y, q.y);
        _t2DR f{600.0, 400.0, 0.0}, g = f;
        a.transform(f);
        m->transform(g);
        EXPECT_DOUBLE_EQ(f.x, g.x);
    }
}

TEST(PlaneRecord, DistanceFromNormalAndPoint)
{
    // d is the negated dot product of normal and point, -(1 * 2) = -2. The distance is signed: z =
    // 3 gives 3 - 2 = 1, and the origin, on the side the normal points away from, gives -2.
    const OxRenderer::Plane plane({0, 0, 1}, {0, 0, 2});
    EXPECT_DOUBLE_EQ(plane.d, -2.0);
    EXPECT_DOUBLE_EQ(plane.distance({5, 5, 3}), 1.0);
    EXPECT_DOUBLE_EQ(plane.vertDistance({0, 0, 0}), -2.0);
    const OxRenderer::Plane zero;
    EXPECT_DOUBLE_EQ(zero.distance({1, 2, 3}), 0.0);
}

} // namespace
} // namespace orx::test
