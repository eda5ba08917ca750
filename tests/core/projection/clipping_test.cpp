// Covered rectangles of projected images: seam and pole handling of the angle
// method, the view-pyramid clipping of rectilinear targets, flat targets, and
// that every pixel an image really reaches lies inside its rectangles.

#include "core/projection/clipping.h"

#include "tests/core/projection/engine_fixtures.h"
#include "tests/core/projection/projection_fixtures.h"

#include <gtest/gtest.h>

namespace {

using orx::_trect;
using orx::_t2DR;
using orx::OxRenderer::Clipping;
using orx::OxRenderer::Mapper;
using orx::OxRenderer::mappingTransform;
using orx::test::Photo;

// Checks the rectangles that Clipping reports for an image projected onto a target, mostly against
// an independent reference. Clipping works forward, from the photograph's outline to the target,
// while the Mapper used as reference goes back from target pixels to the photograph; a pixel that
// the Mapper reaches must lie in a rectangle. Photo supplies both directions, so its angles and
// lens must be set before either is taken. Further tests fix exact edges by hand-computed numbers
// and try the static helpers alone. The sphere is 3600 x 1800, or 10 pixels a degree.
constexpr int kW = 3600, kH = 1800;

// Angles are in degrees. expectedRects is 2 where the image crosses the left and right edge of the
// sphere, and 1 elsewhere, also when it holds a pole.
struct SphereCase {
    const char* name;
    double yaw, pitch, hfov;
    int expectedRects;
};

// A photograph on a full-sphere equirectangular target.
std::vector<_trect> sphereRects(const Photo& photo, bool* result = nullptr)
{
    auto outline = orx::test::outlineSamples(photo.width, photo.height);
    _trect whole{0, 0, kW, kH};
    std::vector<_trect> rects;
    const bool ok = Clipping(photo.forward(), orx::test::sphereDestination(kW, kH), false)
                        .boundingBox(outline, whole, rects, nullptr);
    // Optional, for callers that want the return value of boundingBox as well as the rectangles.
    if (result)
        *result = ok;
    return rects;
}

TEST(ClippingAngles, RectanglesCoverEveryPixelTheImageReaches)
{
    // The seam row spans yaw 350 to 10 and is split at column 0. Around a pole an image meets all
    // yaws, so one rectangle of full width replaces the split.
    const SphereCase cases[] = {
        {"inside", 120.0, 0.0, 40.0, 1},      {"seam", 0.0, 0.0, 20.0, 2},
        {"seam tilted", 5.0, 30.0, 50.0, 2},  {"zenith", 0.0, 90.0, 60.0, 1},
        {"nadir", 200.0, -90.0, 60.0, 1},     {"near zenith", 40.0, 70.0, 80.0, 1},
        {"high band", 300.0, 45.0, 30.0, 1},
    };
    for (const SphereCase& c : cases) {
        SCOPED_TRACE(c.name);
        Photo photo;
        photo.yawDeg = c.yaw;
        photo.pitchDeg = c.pitch;
        photo.hfovDeg = c.hfov;
        bool ok = false;
        const auto rects = sphereRects(photo, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(int(rects.size()), c.expectedRects);
        // Built from the inverse mapping, so an error in the forward outline cannot hide in both
        // sides of the comparison.
        const Mapper reference(true, photo.inverse(), orx::test::sphereDestination(kW, kH));
        int valid = 0;
        EXPECT_EQ(orx::test::uncoveredPixels(reference, rects, kW, kH, 3, &valid), 0);
        // Without a reached pixel the coverage check above would pass with nothing tested.
        EXPECT_GT(valid, 0);
    }
}

TEST(ClippingAngles, WorkedExamples)
{
    // Yaw 100..140 degrees at the horizon: one rectangle over its columns,
    // grown by one pixel (x = yaw / step - 0.5, truncated, minus 1).
    {
        Photo p;
        p.yawDeg = 120.0;
        p.hfovDeg = 40.0;
        const auto r = sphereRects(p);
        ASSERT_EQ(r.size(), 1u);
        // Left: 100 degrees is 1000 - 0.5 = 999.5, truncated to 999, minus 1 = 998. Right: 140
        // degrees is 1399.5, truncated to 1399, plus 1 = 1400.
        EXPECT_EQ(r[0].left, 998);
        EXPECT_EQ(r[0].right, 1400);
        EXPECT_GT(r[0].top, 0);
        EXPECT_LT(r[0].bottom, kH);
    }
    // Yaw 350..10: two rectangles, one from the left edge, one to the right edge.
    {
        Photo p;
        p.hfovDeg = 20.0;
        const auto r = sphereRects(p);
        ASSERT_EQ(r.size(), 2u);
        // The order of the two rectangles is not relied on; the one that starts at column 0 is
        // taken as the left one.
        const _trect& left = r[0].left == 0 ? r[0] : r[1];
        const _trect& right = r[0].left == 0 ? r[1] : r[0];
        EXPECT_EQ(left.left, 0);
        EXPECT_NEAR(left.right, 100, 2);
        EXPECT_EQ(right.right, kW);
        EXPECT_NEAR(right.left, 3500, 2);
    }
    // The zenith inside the image: the full width from the top row down.
    {
        Photo p;
        p.pitchDeg = 90.0;
        const auto r = sphereRects(p);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].left, 0);
        EXPECT_EQ(r[0].right, kW);
        EXPECT_EQ(r[0].top, 0);
        EXPECT_GT(r[0].bottom, 0);
        // Row kH / 2 is the horizon, and an image centred on the zenith has to end above it.
        EXPECT_LT(r[0].bottom, kH / 2);
    }
    // The nadir: from the highest point down to the bottom row.
    {
        Photo p;
        p.pitchDeg = -90.0;
        const auto r = sphereRects(p);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].left, 0);
        EXPECT_EQ(r[0].right, kW);
        EXPECT_EQ(r[0].bottom, kH);
        EXPECT_GT(r[0].top, kH / 2);
    }
}

TEST(ClippingWhole, WholeTargetWhateverTheOutline)
{
    Photo p;
    p.yawDeg = 200.0;
    std::vector<_t2DR> outline; // even an empty one
    _trect whole{0, 0, 640, 480};
    std::vector<_trect> rects;
    orx::VirtualCamera cam(10.0, 150.0);
    // The last constructor argument, true, selects the whole target, so the outline is not needed.
    EXPECT_TRUE(Clipping(p.forward(), cam.getMapping(640, 480, true), true).boundingBox(outline, whole, rects, nullptr));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 640);
    EXPECT_EQ(rects[0].bottom, 480);
}

TEST(ClippingBoxes, BoundingBoxOfPathAndEmptyOutlines)
{
    std::vector<_t2DR> pts{{10.7, 5.2, 0.0}, {20.9, 30.1, 0.0}};
    _trect t{0, 0, 100, 100};
    std::vector<_trect> rects;
    ASSERT_TRUE(Clipping::boundingBoxOfPath(pts, t, rects));
    ASSERT_EQ(rects.size(), 1u);
    // Both ends are truncated and then moved outwards by one: 10.7 gives 10 - 1 = 9, and 20.9
    // gives 20 + 1 = 21. In y, 5.2 gives 4 and 30.1 gives 31.
    EXPECT_EQ(rects[0].left, 9);
    EXPECT_EQ(rects[0].top, 4);
    EXPECT_EQ(rects[0].right, 21);
    EXPECT_EQ(rects[0].bottom, 31);

    std::vector<_t2DR> none;
    EXPECT_FALSE(Clipping::boundingBoxOfPath(none, t, rects));
    // Points far outside the int range stay defined and are rejected.
    std::vector<_t2DR> far{{-1e30, 5.0, 0.0}, {-1e29, 6.0, 0.0}};
    // Converting a double outside the int range to int is undefined in C++, so such values need
    // limiting before the conversion.
    EXPECT_FALSE(Clipping::boundingBoxOfPath(far, t, rects));
    // Still the rectangle from the first call: the two refused calls have added none.
    EXPECT_EQ(rects.size(), 1u);

    Photo p;
    std::vector<_t2DR> empty;
    _trect whole{0, 0, kW, kH};
    EXPECT_FALSE(Clipping(p.forward(), orx::test::sphereDestination(kW, kH), false)
                     .boundingBox(empty, whole, rects, nullptr));
}

// Flat (type 512) source and target: the outline is mapped point by point.
TEST(ClippingBoxes, FlatTarget)
{
    // The image is 100 wide and the target 200. A shift of -500 leaves it wholly to the left, 250
    // wholly to the right; 30 puts it at columns 30 to 130.
    struct Row {
        double shiftX;
        bool expected;
    } rows[] = {{-500.0, false}, {0.0, true}, {30.0, true}, {250.0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shiftX);
        orx::tmatrix4x4 m = mappingTransform::identity();
        // Element (0, 3) of the source matrix is the shift in x, so the image moves while the
        // target stays put.
        m(0, 3) = r.shiftX;
        const mappingTransform src(orx::OxRenderer::kPlanar, 100, 100, 1.0, 0, 0, m, nullptr, nullptr, 0, 0, 0);
        const mappingTransform dst(orx::OxRenderer::kPlanar, 200, 200, 1.0, 0, 0, mappingTransform::identity(),
                                   nullptr, nullptr, 0, 0, 0);
        auto outline = orx::test::outlineSamples(100, 100);
        _trect t{0, 0, 200, 200};
        std::vector<_trect> rects;
        EXPECT_EQ(Clipping(src, dst, false).boundingBox(outline, t, rects, nullptr), r.expected);
        if (r.expected) {
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_EQ(rects[0].left, std::max(0, int(r.shiftX)));
            EXPECT_EQ(rects[0].right, int(r.shiftX) + 100);
            EXPECT_EQ(rects[0].top, 0);
            EXPECT_EQ(rects[0].bottom, 100);
        }
    }
}

// expected tells whether the photograph is visible at all; reachesRight marks a photograph cut off
// by the view's right edge.
struct ViewCase {
    const char* name;
    double photoYaw, photoPitch, photoHfov;
    int lensType; // -1 none
    bool expected;
    bool reachesRight;
};

// Rectilinear view target: the view rotation goes into the source, the target
// carries none of its own.
TEST(ClippingRectilinear, ViewPyramid)
{
    const int w = 800, h = 600;
    orx::VirtualCamera cam(10.0, 150.0);
    cam.setCamera(0.0, 0.0, 0.0, 90.0);
    // The view reaches 45 degrees to each side. "half behind" spans yaw 30 to 150, so just 30 to
    // 45 is visible, in the right half; its outline also has points behind the camera, which a
    // plain projection would mirror. "outside beside" starts at 90 and is not seen.
    const ViewCase cases[] = {
        {"in front", 10.0, 5.0, 40.0, -1, true, false},
        {"behind", 180.0, 0.0, 40.0, -1, false, false},
        {"half behind", 90.0, 0.0, 120.0, -1, true, true},
        {"outside beside", 100.0, 0.0, 20.0, -1, false, false},
        {"fisheye in front", 20.0, -10.0, 150.0, 3, true, false},
        {"lens in front", -15.0, 10.0, 50.0, 2, true, false},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Photo p;
        p.yawDeg = c.photoYaw;
        p.pitchDeg = c.photoPitch;
        p.hfovDeg = c.photoHfov;
        // Owns the lens for the whole pass; p.lens is a plain pointer, and the mappings below are
        // made from p.
        std::unique_ptr<orx::OxRegistration::ImageDistortion> lens;
        if (c.lensType >= 0) {
            lens = orx::test::makeLens(c.lensType, p.width, p.height);
            p.lens = lens.get();
        }
        mappingTransform src = p.forward();
        // The camera matrix stands on the left, so the view rotation is applied after the
        // photograph's own.
        src.matrix = cam.getCameraMatrix() * src.matrix;
        auto outline = orx::test::outlineSamples(p.width, p.height);
        _trect t{0, 0, w, h};
        std::vector<_trect> rects;
        const bool ok = Clipping(src, cam.getMapping(w, h, true), false).boundingBox(outline, t, rects, nullptr);
        EXPECT_EQ(ok, c.expected);
        // Here the rotation stays with the camera and p.inverse() is unchanged, so the split
        // differs from the one above but must reach the same pixels.
        const Mapper reference(true, p.inverse(), cam.getInverseMapping(w, h));
        int valid = 0;
        EXPECT_EQ(orx::test::uncoveredPixels(reference, rects, w, h, 2, &valid), 0);
        if (!c.expected) {
            // A refusal is right only if the reference reaches no pixel either. The continue then
            // avoids rects[0] on an empty vector.
            EXPECT_EQ(valid, 0);
            continue;
        }
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_GT(valid, 0);
        if (c.reachesRight) {
            EXPECT_EQ(rects[0].right, w);
            EXPECT_GT(rects[0].left, w / 2);
        }
    }
}

TEST(ClippingRectilinear, TriangleClippedAtTheNearPlane)
{
    orx::VirtualCamera cam(10.0, 150.0);
    cam.setCamera(0.0, 0.0, 0.0, 90.0);
    Photo p;
    Clipping c(p.forward(), cam.getMapping(800, 600, true), false);
    ASSERT_EQ(c.planes.size(), 5u);
    // Coordinates that are not set below rely on the vertices starting at zero.
    orx::_tTriangle t;
    t.vertices[0].x = -10.0;
    t.vertices[0].z = 100.0;
    t.vertices[1].x = 10.0;
    t.vertices[1].z = 100.0;
    t.vertices[2].z = 0.5; // on the axis, just behind the near plane at 1
    std::vector<orx::_tTriangle> out;
    EXPECT_FALSE(c.clipTriangle(t, out));
    // Cutting off one corner leaves four corners, which are returned as two triangles; false
    // reports that the triangle was cut.
    EXPECT_EQ(out.size(), 2u);
    for (const auto& tri : out)
        for (const auto& v : tri.vertices)
            EXPECT_GE(v.z, 1.0 - 1e-9);

    // A triangle no plane cuts comes back unchanged.
    t.vertices[2].z = 50.0;
    // Emptied so that the size below counts the output of this call alone.
    out.clear();
    EXPECT_TRUE(c.clipTriangle(t, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].vertices[2].z, 50.0);
}

TEST(ClippingToolbox, SmallHelpers)
{
    struct {
        double a, b;
        // Two positive distances give 1 and two negative ones 0. With mixed signs, a negative
        // second gives 3 and a negative first gives 2; a zero beside a positive distance gives 2
        // in either position.
        int expected;
    } rows[] = {{-1, -2, 0}, {1, 2, 1}, {1, -2, 3}, {-1, 2, 2}, {0, 1, 2}, {1, 0, 2}};
    for (const auto& r : rows)
        EXPECT_EQ(Clipping::compareDistances(r.a, r.b), r.expected) << r.a << " " << r.b;

    // The plane z = 1. The vertices at z = 3 and z = -1 lie 2 in front of it and 2 behind.
    orx::OxRenderer::Plane plane(_t2DR{0, 0, 1}, _t2DR{0, 0, 1});
    std::vector<orx::_tVertex3D> vs(2);
    vs[0].z = 3.0;
    vs[1].z = -1.0;
    EXPECT_TRUE(Clipping::intersectsPlane(vs, plane, 0.5));
    // Both sides must be passed by more than the margin: 2 is more than 0.5 but less than 2.5.
    EXPECT_FALSE(Clipping::intersectsPlane(vs, plane, 2.5));
    std::vector<orx::_tVertex3D> empty;
    EXPECT_FALSE(Clipping::intersectsPlane(empty, plane, 0.0));

    orx::_tTriangle tri;
    tri.vertices[1].x = 2.0;
    tri.vertices[2].y = 3.0;
    // The cross product of the edges has length 2 * 3 = 6, but the result is the length after
    // normalising, so 1. With two corners in one place there is no normal, and the result is 0.
    EXPECT_DOUBLE_EQ(orx::OxRenderer::faceNormalLength(tri), 1.0);
    tri.vertices[2].y = 0.0;
    EXPECT_EQ(orx::OxRenderer::faceNormalLength(tri), 0.0);

    _trect r{0, 0, 100, 50};
    orx::_tpointd a{-50.0, 25.0}, b{150.0, 25.0};
    // The end points are shortened in place, from -50 to 150 down to 0 to 100.
    EXPECT_TRUE(Clipping::clipLine(&a, &b, r));
    EXPECT_DOUBLE_EQ(a.x, 0.0);
    EXPECT_DOUBLE_EQ(b.x, 100.0);
    orx::_tpointd c{-10.0, -10.0}, d{-5.0, 80.0};
    // Both ends lie left of x = 0, so no part of the line is inside.
    EXPECT_FALSE(Clipping::clipLine(&c, &d, r));
    orx::_tpointd e{50.0, -20.0}, f{50.0, 70.0};
    // A vertical line has no extent in x, so its slope cannot be taken as dy / dx.
    EXPECT_TRUE(Clipping::clipLine(&e, &f, r));
    EXPECT_DOUBLE_EQ(e.y, 0.0);
    EXPECT_DOUBLE_EQ(f.y, 50.0);
}

} // namespace
