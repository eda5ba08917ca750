// The hotspot list: unit shapes, reshaping, handles, moves, embedded bitmaps,
// hit tests, copies and bitmaps loaded through the host and the registry.
#include "core/editing/hotspots/hotspots.h"

#include "app/shell/host/host_hooks.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using namespace orx;
using namespace orx::test;

namespace {

// A record without an outline counts as zero vertices, so bitmap and free-form records can be
// compared through the same helper as the shapes.
int vertexCount(const myHotSpot* r) { return r->poly ? r->poly->length() : 0; }

// Creates one record of each kind through a single table and checks which of the two payloads,
// outline or bitmap, the type brings with it.
TEST(HotspotShapes, NewRecordsOfEveryType)
{
    struct Case {
        int type;
        int vertices;
        // Unit coordinates are scaled by the box and then shifted: the up arrow starts at unit (0,
        // 1), which gives 0.1 + 0 * 0.2 = 0.1 and 0.2 + 1 * 0.1 = 0.3.
        double firstX, firstY; // first vertex for a box at (0.1, 0.2) of 0.2 x 0.1
        int bitmapSide;        // 0: no bitmap
    };
    // The circle starts at its rightmost point, x = 0.1 + 0.2 and y = 0.2 + 0.05. Free form starts
    // with neither vertices nor bitmap, while types 7 and 13 get a built-in 64-pixel symbol
    // instead of an outline.
    const Case cases[] = {
        {kHotspotArrowUp, 7, 0.1, 0.3, 0},  {kHotspotArrowRight, 7, 0.1, 0.2, 0},
        {kHotspotArrowDown, 7, 0.1, 0.2, 0}, {kHotspotArrowLeft, 7, 0.3, 0.2, 0},
        {kHotspotCircle, 64, 0.3, 0.25, 0},  {kHotspotFreeForm, 0, 0, 0, 0},
        {7, 0, 0, 0, 64},                    {13, 0, 0, 0, 64},
    };
    Hotspots list;
    for (const Case& c : cases) {
        // New records go to the end of the list, so the returned index must be the last one. The
        // position in the list also decides which record lies on top in hit tests.
        const int index = list.addHotspot(0.1, 0.2, 0.2, 0.1, c.type, 0x112233, 0x445566, 3);
        ASSERT_EQ(index, list.size() - 1) << c.type;
        myHotSpot* r = list.at(index);
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->builtShape, c.type);
        EXPECT_FLOAT_EQ(r->embeddedWidth, 0.1f);
        EXPECT_EQ(r->rotation, 0.0f);
        EXPECT_EQ(r->fillColor, 0x112233u);
        EXPECT_EQ(r->lineColor, 0x445566u);
        EXPECT_EQ(r->transition, 3u);
        EXPECT_EQ(vertexCount(r), c.vertices) << c.type;
        if (c.vertices) {
            // Vertices are counted from 1, so nth(1) is the first one and nth(7) the last of an
            // arrow.
            EXPECT_NEAR(r->poly->nth(1)->x, c.firstX, 1e-12) << c.type;
            EXPECT_NEAR(r->poly->nth(1)->y, c.firstY, 1e-12) << c.type;
        }
        if (c.bitmapSide) {
            ASSERT_NE(r->bitmap, nullptr);
            EXPECT_EQ(r->bitmap->width, c.bitmapSide);
            EXPECT_EQ(r->bitmap->pixelType, PT_BGRA8);
        } else {
            EXPECT_EQ(r->bitmap, nullptr);
        }
    }
    // The index just past the end and a negative index both give null instead of reading outside
    // the list.
    EXPECT_EQ(list.at(int(std::size(cases))), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

// The fourth byte of a pixel holds transparency, not opacity: 0 is solid and 255 is invisible.
// That is why the bright centre must be low and the corner must be 255.
TEST(HotspotShapes, LensFlareIsAnOpaqueStarOnTransparency)
{
    // The symbol is returned as a new image that belongs to the caller, so the unique_ptr frees
    // it.
    std::unique_ptr<PanoImage> flare(Hotspots::createLensFlareSymbol());
    ASSERT_EQ(flare->width, 64);
    ASSERT_EQ(flare->height, 64);
    EXPECT_LT(flare->rows[32][32 * 4 + 3], 20);   // bright centre
    EXPECT_LT(flare->rows[32][50 * 4 + 3], 255);  // on the horizontal ray
    EXPECT_EQ(flare->rows[0][0 * 4 + 3], 255);    // corner: fully transparent
    EXPECT_EQ(flare->rows[63][32 * 4 + 3], 255);  // straight below: between rays
    EXPECT_GT(flare->rows[32][32 * 4 + 2], 220);  // near-white red
}

// A rebuild depends on type and builtShape being different, and on the new type having a unit
// shape at all. Both conditions are tested through the address of the polygon.
TEST(HotspotShapes, UpdateShapeRebuildsOnlyAfterAChangeToAUnitShape)
{
    Hotspots list;
    myHotSpot* r = list.at(list.addHotspot(0.1, 0.1, 0.4, 0.2, kHotspotArrowUp, 0, 0, 0));
    // Setting the type alone leaves the old outline in place. The record is out of step until
    // updateShape runs.
    r->type = kHotspotArrowRight;
    list.updateShape(r);
    ASSERT_EQ(vertexCount(r), 7);
    EXPECT_EQ(r->builtShape, kHotspotArrowRight);
    // The tip is scaled into the box: x = 0.1 + 1 * 0.4 = 0.5 and y = 0.1 + 0.5 * 0.2 = 0.2.
    EXPECT_DOUBLE_EQ(r->poly->nth(4)->x, 0.5); // (1, 0.5) of the right arrow
    EXPECT_DOUBLE_EQ(r->poly->nth(4)->y, 0.2);
    // The pointer is kept to show that a second call with nothing changed leaves the very same
    // polygon in place.
    tPolygon* built = r->poly;
    list.updateShape(r);
    EXPECT_EQ(r->poly, built);
    // Free form has no unit shape to build from, so the arrow outline stays as the starting shape,
    // and builtShape goes on naming the shape that was really built.
    r->type = kHotspotFreeForm;
    list.updateShape(r);
    EXPECT_EQ(r->poly, built);
    EXPECT_EQ(r->builtShape, kHotspotArrowRight);
    list.updateShape(nullptr);
}

// A vertical line at x = 0.4 has no width. The box is widened to 0.0001 on that axis only, while
// the height of 0.2 stays as measured.
TEST(HotspotGeometry, DegenerateOutlineGetsAMinimalBox)
{
    Hotspots list;
    auto* r = new myHotSpot();
    r->type = kHotspotFreeForm;
    r->poly = new tPolygon();
    r->poly->append(new tVertex(0.4, 0.1));
    r->poly->append(new tVertex(0.4, 0.3));
    list.addHotspot(r);
    _trectd box;
    list.getDRect(r, &box);
    EXPECT_DOUBLE_EQ(box.left, 0.4);
    EXPECT_DOUBLE_EQ(box.right, 0.4 + 0.0001);
    EXPECT_DOUBLE_EQ(box.top, 0.1);
    EXPECT_DOUBLE_EQ(box.bottom, 0.3);
    // The record's own w and h are taken from the same widened box, so later scaling does not have
    // to divide by a zero width.
    list.updateDimensions(r);
    EXPECT_NEAR(r->w, 0.0001, 1e-12);
    // A null record or a null box must simply be ignored; the two calls have no result to check.
    list.getDRect(nullptr, &box);
    list.getDRect(r, nullptr);
}

// Relative boxes are turned into pixel boxes. Outlined shapes follow the panorama size, while
// floating bitmaps keep their own pixel size around the centre.
TEST(HotspotGeometry, PixelBoxes)
{
    Hotspots list;
    myHotSpot* shape = list.at(list.addHotspot(0.1, 0.2, 0.2, 0.1, kHotspotArrowUp, 0, 0, 0));
    myHotSpot* flare = list.at(list.addHotspot(0.5, 0.5, 0, 0, 7, 0, 0, 0));
    auto* bare = new myHotSpot();
    list.addHotspot(bare);
    struct Case {
        myHotSpot* r;
        double scale;
        _trect expected;
    };
    // For the marker, half of 64 plus the half pixel is 32.5: 500 - 32.5 = 467.5 becomes 467 and
    // 532.5 becomes 532. At divisor 2 it covers 32 panorama pixels, so 500 - 16.5 = 483.5 becomes
    // 483.
    const Case cases[] = {
        // 1000 x 500: outline 100..300 x 100..150, widened by half a pixel, truncated.
        {shape, 1.0, {99, 99, 300, 150}},
        // Floating 64 x 64 marker centred on (500, 250); at zoom divisor 2 it stays 64 screen pixels.
        {flare, 1.0, {467, 217, 532, 282}},
        {flare, 2.0, {483, 233, 516, 266}},
        {bare, 1.0, {7, 8, 9, 10}}, // neither outline nor bitmap: unchanged
    };
    for (const Case& c : cases) {
        // The odd starting values make an untouched box recognisable, which the record without
        // outline and bitmap relies on.
        _trect box{7, 8, 9, 10};
        list.getRect(1000, 500, c.r, &box, c.scale);
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.right, c.expected.right);
        EXPECT_EQ(box.bottom, c.expected.bottom);
    }
    // The centre is only delivered for bitmaps. For an outlined shape the output must keep the -1
    // set here.
    _tpointd centre{-1, -1};
    list.getCenter(1000, 500, shape, &centre);
    EXPECT_EQ(centre.x, -1.0);
    list.getCenter(1000, 500, flare, &centre);
    EXPECT_DOUBLE_EQ(centre.x, 500.0);
    EXPECT_DOUBLE_EQ(centre.y, 250.0);
}

// Handles 0 to 3 are the corners clockwise from top left; 4 to 7 are the edge middles in the order
// left, top, right, bottom. Picking and rescaling both use these numbers.
TEST(HotspotGeometry, HandlesAndTheirPicking)
{
    Hotspots list;
    myHotSpot* r = list.at(list.addHotspot(0.1, 0.2, 0.2, 0.1, kHotspotCircle, 0, 0, 0));
    tpoint pts[8];
    list.getScaledRubberbandPts(1000, 500, r, pts, 1.0);
    const tpoint expected[8] = {{100, 100}, {300, 100}, {300, 150}, {100, 150},
                                {100, 125}, {200, 100}, {300, 125}, {200, 150}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pts[i].x, expected[i].x) << i;
        EXPECT_EQ(pts[i].y, expected[i].y) << i;
    }
    struct Pick {
        int x, y, tolerance, handle;
    };
    // The tolerance counts per axis and includes its limit. (303, 152) is 3 and 2 pixels off
    // corner 2 and still hits with 3, although the straight distance is about 3.6. (296, 125) is 4
    // pixels off handle 6, so 3 misses and 4 hits.
    const Pick picks[] = {{102, 98, 3, 0}, {303, 152, 3, 2}, {198, 151, 3, 7}, {296, 125, 3, -1},
                          {296, 125, 4, 6}, {200, 125, 10, -1}};
    for (const Pick& p : picks)
        EXPECT_EQ(list.selectedPoint(p.x, p.y, 1000, 500, r, p.tolerance), p.handle) << p.x << "," << p.y;
    // A floating marker cannot be resized, so even a click exactly on the corner of its pixel box
    // finds no handle.
    myHotSpot* flare = list.at(list.addHotspot(0.5, 0.5, 0, 0, 8, 0, 0, 0));
    EXPECT_EQ(list.selectedPoint(467, 217, 1000, 500, flare, 5), -1);
    EXPECT_EQ(list.selectedPoint(100, 100, 1000, 500, nullptr, 5), -1);
}

// The dragged edge stops two pixels short of the opposite edge instead of crossing it, so the box
// never turns inside out and its size never reaches zero.
TEST(HotspotGeometry, RescaleKeepsTwoPixelsAndMapsTheOutline)
{
    struct Case {
        int handle, x, y;
        double ex, ey, ew, eh; // box after the drag, relative (W 1000, H 500)
    };
    // With the right edge at pixel 300, a left edge dragged to 500 stops at 298: x = 0.298 and w =
    // 2 / 1000. With the bottom at pixel 150, the top stops at 148: y = 148 / 500 = 0.296 and h =
    // 2 / 500 = 0.004.
    const Case cases[] = {
        {4, 500, 0, 0.298, 0.2, 0.002, 0.1},  // left edge past the right edge
        {6, 50, 0, 0.1, 0.2, 0.002, 0.1},     // right edge past the left edge
        {2, 400, 200, 0.1, 0.2, 0.3, 0.2},    // bottom-right corner outwards
        {0, 0, 50, 0.0, 0.1, 0.3, 0.2},       // top-left corner outwards
        {5, 999, 500, 0.1, 0.296, 0.2, 0.004}, // top edge past the bottom edge
        {8, 0, 0, 0.1, 0.2, 0.2, 0.1},        // no such handle
    };
    for (const Case& c : cases) {
        // Each case needs a fresh record, because rescale changes both the box and the vertices.
        Hotspots list;
        myHotSpot* r = list.at(list.addHotspot(0.1, 0.2, 0.2, 0.1, kHotspotArrowDown, 0, 0, 0));
        list.rescale(c.x, c.y, 1000, 500, r, c.handle);
        EXPECT_NEAR(r->x, c.ex, 1e-9) << c.handle;
        EXPECT_NEAR(r->y, c.ey, 1e-9) << c.handle;
        EXPECT_NEAR(r->w, c.ew, 1e-9) << c.handle;
        EXPECT_NEAR(r->h, c.eh, 1e-9) << c.handle;
        // The outline follows the box.
        _trectd box;
        // getDRect measures the vertices rather than x, y, w and h, so this catches an outline
        // left behind by the box.
        list.getDRect(r, &box);
        EXPECT_NEAR(box.left, c.ex, 1e-9) << c.handle;
        EXPECT_NEAR(box.right, c.ex + c.ew, 1e-9) << c.handle;
        EXPECT_NEAR(box.bottom, c.ey + c.eh, 1e-9) << c.handle;
    }
    Hotspots list;
    list.rescale(0, 0, 1000, 500, nullptr, 0);
}

// Pixel distances are divided by the panorama size. Embedded bitmaps must keep their centre within
// 0..1, while floating ones may leave the panorama.
TEST(HotspotGeometry, MovesClampOnlyEmbeddedBitmaps)
{
    Hotspots list;
    auto* embedded = new myHotSpot();
    embedded->type = kHotspotBitmap;
    embedded->embedded = 1;
    embedded->x = 0.95;
    embedded->y = 0.5;
    list.addHotspot(embedded);
    // The copy starts at the same position, so the embedded flag alone accounts for the different
    // results below.
    auto* floating = new myHotSpot(*embedded);
    floating->embedded = 0;
    list.addHotspot(floating);
    // The unclamped target is 0.95 + 100 / 1000 = 1.05 and 0.5 - 300 / 500 = -0.1. The embedded
    // record is cut to 1 and 0, the floating one keeps these values.
    list.deltaMove(100, -300, 1000, 500, embedded);
    list.deltaMove(100, -300, 1000, 500, floating);
    EXPECT_DOUBLE_EQ(embedded->x, 1.0);
    EXPECT_DOUBLE_EQ(embedded->y, 0.0);
    EXPECT_NEAR(floating->x, 1.05, 1e-12);
    EXPECT_NEAR(floating->y, -0.1, 1e-12);

    myHotSpot* arrow = list.at(list.addHotspot(0.1, 0.2, 0.2, 0.1, kHotspotArrowLeft, 0, 0, 0));
    list.deltaMove(50, 25, 1000, 500, arrow);
    EXPECT_NEAR(arrow->x, 0.15, 1e-12);
    EXPECT_NEAR(arrow->y, 0.25, 1e-12);
    // The outline has to move along with x and y: the vertex started at 0.1 + 0.2 = 0.3 and gains
    // 50 / 1000.
    EXPECT_NEAR(arrow->poly->nth(1)->x, 0.35, 1e-12); // (1, 0) of the left arrow
    list.deltaMove(1, 1, 0, 0, arrow);                 // no panorama: nothing
    EXPECT_NEAR(arrow->x, 0.15, 1e-12);
    list.deltaMove(1, 1, 1000, 500, nullptr);
}

// The result lies in the half-open range from 0 up to but not including 360, whatever the input,
// including infinities and NaN, which become 0.
TEST(HotspotEmbedded, RotationIsAlwaysBroughtIntoRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        float out;
    };
    // An expected value of -1 means that only the range is checked. For -725, three full turns are
    // added: -725 + 1080 = 355. The case -1e-9 matters because 360 - 1e-9 rounds to exactly 360 as
    // a float, which is outside the range, so 0 is required.
    const Case cases[] = {{0, 0}, {359.5, 359.5f}, {360, 0}, {-30, 330}, {725, 5}, {-725, 355},
                          {1e300, -1}, {-1e300, -1}, {inf, 0}, {-inf, 0}, {nan, 0}, {-1e-9, 0}};
    for (const Case& c : cases) {
        const float r = Hotspots::normalizeRotation(c.in);
        EXPECT_GE(r, 0.0f) << c.in;
        EXPECT_LT(r, 360.0f) << c.in;
        if (c.out >= 0) {
            EXPECT_NEAR(r, c.out, 1e-3) << c.in;
        }
    }
}

// The new rotation is the angle at the start of the drag plus the turn between press point and
// pointer, both seen from the centre.
TEST(HotspotEmbedded, RotateFromADrag)
{
    myHotSpot r;
    r.x = 0.5;
    r.y = 0.5;
    // Pressed straight below the centre, pointer a quarter turn round to the right.
    struct Case {
        double start, expected;
    };
    // From below to the right is a quarter turn anticlockwise, so 90 is subtracted: 350 - 90 =
    // 260, and 0 - 90 = -90 wraps to 270. For the huge and infinite start angles only the range is
    // checked.
    const Case cases[] = {{350, 260}, {0, 270}, {1e30, -1}, {std::numeric_limits<double>::infinity(), -1}};
    for (const Case& c : cases) {
        // The value 1 differs from each start angle, so a drag that added to the record's current
        // rotation instead of the start angle would fail.
        r.rotation = 1.0f;
        Hotspots::rotateEmbeddedHS(0.6, 0.5, 0.5, 0.6, c.start, &r, 2.0);
        EXPECT_GE(r.rotation, 0.0f) << c.start;
        EXPECT_LT(r.rotation, 360.0f) << c.start;
        if (c.expected >= 0) {
            EXPECT_NEAR(r.rotation, c.expected, 1e-3) << c.start;
        }
    }
    // Across the seam: pointer at x 0.05 lies just right of a centre at 0.95.
    r.x = 0.95;
    // The plain difference 0.05 - 0.95 = -0.9 would place the pointer far to the left. Taken the
    // short way round it is 0.1 to the right, the same quarter turn as before.
    Hotspots::rotateEmbeddedHS(0.05, 0.5, 0.95, 0.6, 0, &r, 2.0);
    EXPECT_NEAR(r.rotation, 270.0, 1e-3);
    // On the centre the angle is undefined: unchanged.
    r.rotation = 42.0f;
    // First the pointer lies on the centre, then in the second call the press point does. Either
    // one leaves the angle without a direction.
    Hotspots::rotateEmbeddedHS(0.95, 0.5, 0.95, 0.6, 0, &r, 2.0);
    EXPECT_EQ(r.rotation, 42.0f);
    Hotspots::rotateEmbeddedHS(0.6, 0.5, 0.95, 0.5, 0, &r, 2.0);
    EXPECT_EQ(r.rotation, 42.0f);
}

// The width at the start of the drag is multiplied by the ratio of the two distances from the
// centre, here 0.4 / 0.1 = 4, and then capped.
TEST(HotspotEmbedded, ScaleFromADragIsCapped)
{
    struct Case {
        double startWidth, section;
        bool planar;
        float expected;
    };
    // The pointer is four times as far from the centre as the press point.
    const Case cases[] = {
        {0.1, 360, false, float(140.0 / 360.0)},
        {0.1, 360, true, 0.4f},
        {0.3, 360, true, 1.0f},
        {0.02, 360, false, 0.08f},
    };
    // For 0.1 the result is 0.4, or 144 degrees of a 360-degree section, so it is cut to 140 /
    // 360. A planar document has no such angle limit and keeps 0.4, but 0.3 * 4 = 1.2 is cut to
    // the full width of 1.
    for (const Case& c : cases) {
        myHotSpot r;
        r.x = 0.5;
        r.y = 0.5;
        Hotspots::scaleEmbeddedHS(0.9, 0.5, 0.6, 0.5, c.startWidth, &r, c.section, c.planar);
        EXPECT_NEAR(r.embeddedWidth, c.expected, 1e-6) << c.startWidth << c.planar;
    }
    myHotSpot r;
    r.x = 0.5;
    r.y = 0.5;
    r.embeddedWidth = 0.2f;
    // With the press point on the centre the ratio would divide by zero, so the width set before
    // must survive.
    Hotspots::scaleEmbeddedHS(0.9, 0.5, 0.5, 0.5, 0.1, &r, 100, false); // press on the centre
    EXPECT_FLOAT_EQ(r.embeddedWidth, 0.2f);
    Hotspots::scaleEmbeddedHS(0.9, 0.5, 0.6, 0.5, 0.1, nullptr, 100, false);
}

// Turns a record's relative position into the orientation of its bitmap. Spherical and cylindrical
// panoramas give degrees, planar ones give multiples of the bitmap's size.
TEST(HotspotEmbedded, PlacementInThePanorama)
{
    struct Case {
        int projection;
        double x, y;
        double yaw, pitch, roll, hfov;
    };
    // Section yaw 0..200, pitch -50..50; panorama 2000 x 1000; bitmap 100 x 50.
    const double r = 2000.0 / (200.0 * M_PI / 180.0);
    // Spherical: yaw 0.25 * 200 = 50, pitch 50 - 0.75 * 100 = -25, width 0.1 * 200 = 20. For the
    // cylinder, r is the radius in pixels, about 573, and the point lies 250 pixels above the
    // middle. Planar: 2000 / 100 = 20 bitmap widths, so yaw is 0.5 * 20 - 0.5 = 9.5, and the roll
    // changes its sign.
    const Case cases[] = {
        {4, 0.25, 0.75, 50, -25, 30, 20},
        {4, 1.5, -0.5, 300, 50, 30, 20}, // yaw from x before the clamping
        {2, 0.5, 0.25, 100, std::atan(0.25 * 1000 / r) * 180 / M_PI, 30, 20},
        {512, 0.5, 0.25, 0.5 * 20 - 0.5, 0.25 * 1000 / 50 - 0.5, -30, 0.1f * 20.0},
        {1, 0.5, 0.25, 100, 7, 30, 20}, // other projections leave the pitch
    };
    for (const Case& c : cases) {
        myHotSpot rec;
        rec.x = c.x;
        rec.y = c.y;
        rec.embeddedWidth = 0.1f;
        rec.rotation = 30.0f;
        _map_section s{0, 200, -50, 50};
        BaseImage bitmap(100, 50, PT_BGRA8);
        _ImageOrientation o;
        // Preset so that a projection which leaves the pitch alone can be told from one that
        // writes it.
        o.pitch = 7;
        Hotspots::getOrientation3D(&o, &rec, &s, c.projection, {2000, 1000}, &bitmap);
        EXPECT_NEAR(o.yaw, c.yaw, 1e-9) << c.projection;
        EXPECT_NEAR(o.pitch, c.pitch, 1e-9) << c.projection;
        EXPECT_NEAR(o.roll, c.roll, 1e-6) << c.projection;
        EXPECT_NEAR(o.hfov, c.hfov, 1e-5) << c.projection;
        // The call also corrects the record itself: the x of 1.5 in the second case must come back
        // within 0..1, although the yaw was taken from the old value.
        EXPECT_GE(rec.x, 0.0);
        EXPECT_LE(rec.x, 1.0);
        EXPECT_LE(rec.y, 1.0);
        // The bitmap is marked planar for projection 512 and must not be marked for the others.
        EXPECT_EQ(bitmap.planar, c.projection == 512);
    }
    // At most 140 degrees wide.
    myHotSpot wide;
    wide.embeddedWidth = 1.0f;
    _map_section full{0, 360, -90, 90};
    _ImageOrientation o;
    // Width 1.0 of a 360-degree section would be 360 degrees. The bitmap may be null here, in
    // which case only the orientation is filled in.
    Hotspots::getOrientation3D(&o, &wide, &full, 4, {3600, 1800}, nullptr);
    EXPECT_DOUBLE_EQ(o.hfov, 140.0);
}

// Reports a hit for one bitmap, at a fixed position inside it.
struct FakeView : EmbeddedHitTest {
    // While this is null, no real bitmap matches and the view reports a miss each time.
    BaseImage* hitBitmap = nullptr;
    // Counts the questions asked, which shows that outlined shapes and floating markers are
    // decided without the view.
    int calls = 0;
    bool hit(BaseImage* bitmap, const _map_section*, int, int, int, int, double* outX, double* outY) override
    {
        ++calls;
        if (bitmap != hitBitmap)
            return false;
        *outX = 3;
        *outY = 4;
        return true;
    }
};

// Later records lie on top, so the search has to prefer the end of the list. Where circle and
// arrow overlap, as at (250, 250), the arrow added second wins.
TEST(HotspotHits, TopmostRecordUnderThePointer)
{
    Hotspots list;
    myHotSpot* low = list.at(list.addHotspot(0.1, 0.1, 0.3, 0.3, kHotspotCircle, 0, 0, 0));
    myHotSpot* high = list.at(list.addHotspot(0.2, 0.2, 0.3, 0.3, kHotspotArrowUp, 0, 0, 0));
    myHotSpot* flare = list.at(list.addHotspot(0.9, 0.9, 0, 0, 9, 0, 0, 0));
    _map_section s{0, 360, -90, 90};
    double ox = -1, oy = -1;
    struct Case {
        int x, y;
        myHotSpot* expected;
    };
    // The marker's box starts at 900 - 32.5 = 867.5, truncated to 867, so 867 still hits and 866
    // does not.
    const Case cases[] = {
        {150, 150, low}, {300, 300, high}, {250, 250, high}, {600, 100, nullptr},
        {900, 900, flare}, {867, 867, flare}, {866, 866, nullptr}, // borders of the 64-pixel marker count
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.getHotspotAt(&s, 4, nullptr, c.x, c.y, 1000, 1000, 800, 600, 1.0, &ox, &oy), c.expected)
            << c.x << "," << c.y;

    // An embedded bitmap on top is asked through the view's hit test.
    auto* emb = new myHotSpot();
    emb->type = kHotspotBitmap;
    emb->embedded = 1;
    emb->x = 0.25;
    emb->y = 0.25;
    emb->embeddedWidth = 0.1f;
    emb->bitmap = new PanoImage(16, 16, PT_BGRA8);
    list.addHotspot(emb);
    FakeView view;
    // A view's own test replaces the panorama's: here it misses.
    EXPECT_EQ(list.getHotspotAt(&s, 4, nullptr, 250, 250, 1000, 1000, 800, 600, 1.0, &ox, &oy), emb);
    // A miss on the topmost bitmap does not end the search; it goes on to the arrow beneath.
    EXPECT_EQ(list.getHotspotAt(&s, 4, &view, 250, 250, 1000, 1000, 800, 600, 1.0, &ox, &oy), high);
    EXPECT_EQ(view.calls, 1);
    view.hitBitmap = emb->bitmap;
    EXPECT_EQ(list.getHotspotAt(&s, 4, &view, 250, 250, 1000, 1000, 800, 600, 1.0, &ox, &oy), emb);
    EXPECT_EQ(ox, 3.0);
    EXPECT_EQ(oy, 4.0);
    // The hit test writes the orientation into the bitmap as a side effect: x = 0.25 of 360
    // degrees is yaw 90. Without this step the view would be asked about an outdated position.
    EXPECT_NEAR(emb->bitmap->orientation.yaw, 90.0, 1e-9); // placed before the test
}

// Without a view, the test has to work on the sphere or cylinder itself and take the bitmap's
// rotation into account.
TEST(HotspotHits, EmbeddedBitmapsTurnedOrNot)
{
    // A 100 x 10 bitmap 18 degrees wide (about 1.8 high) at yaw 180, pitch 0
    // of a full spherical or cylindrical panorama of 3600 x 1800 pixels.
    struct Case {
        int projection;
        float rotation;
        int dx, dy; // pixels from the bitmap's centre (10 pixels a degree across)
        bool hit;
    };
    // The bitmap reaches about 90 pixels to each side of its centre and 9 up and down. Unturned,
    // 70 across hits and 40 down misses; turned by 90 or 270 degrees the two directions swap, so
    // 40 or 60 vertically hits, while 70 across and 110 up miss.
    const Case cases[] = {
        {4, 0, 0, 0, true},     {4, 0, 70, 0, true},    {4, 0, -110, 0, false}, {4, 0, 0, -40, false},
        {4, 90, 0, -40, true},  {4, 90, 70, 0, false},  {4, 270, 0, 60, true},  {4, 90, 0, -110, false},
        {2, 0, 0, 0, true},     {2, 0, -70, 0, true},   {2, 0, 0, 40, false},   {2, 90, 0, 40, true},
        {512, 0, 0, 0, false}, // planar documents need the view's own test
    };
    for (const Case& c : cases) {
        Hotspots list;
        // The arrow covers pixels 1620 to 1980 across and 810 to 990 down, so a click that misses
        // the bitmap by 40 pixels vertically still lands on it.
        list.addHotspot(0.45, 0.45, 0.1, 0.1, kHotspotArrowUp, 0, 0, 0); // beneath the bitmap
        auto* emb = new myHotSpot();
        emb->type = kHotspotBitmap;
        emb->embedded = 1;
        emb->x = 0.5;
        emb->y = 0.5;
        emb->embeddedWidth = 0.05f;
        emb->rotation = c.rotation;
        emb->bitmap = new PanoImage(100, 10, PT_BGRA8);
        list.addHotspot(emb);
        _map_section s{0, 360, c.projection == 2 ? -60.0 : -90.0, c.projection == 2 ? 60.0 : 90.0};
        double px = -1, py = -1;
        myHotSpot* got =
            list.getHotspotAt(&s, c.projection, nullptr, 1800 + c.dx, 900 + c.dy, 3600, 1800, 800, 600, 1.0, &px, &py);
        EXPECT_EQ(got == emb, c.hit) << c.projection << " " << c.rotation << " " << c.dx << "," << c.dy;
        if (c.hit && c.dx == 0 && c.dy == 0) {
            // The position is reported in pixels of the bitmap, so the centre of 100 x 10 is near
            // (50, 5).
            EXPECT_NEAR(px, 50, 1.0);
            EXPECT_NEAR(py, 5, 1.0);
        }
        // The limit of 50 leaves out the case at -110, whose row 790 lies above the arrow's box,
        // where nothing would be found.
        if (!c.hit && c.dx == 0 && std::abs(c.dy) < 50) {
            EXPECT_NE(got, nullptr); // the arrow beneath
        }
    }
}

// The bounding box decides a hit, not the drawn outline. A click in the box but outside the
// triangle therefore selects the record too.
TEST(HotspotHits, FreeFormOutlineIsHitInsideItsBox)
{
    Hotspots list;
    auto* r = new myHotSpot();
    r->type = kHotspotFreeForm;
    r->poly = new tPolygon();
    for (const _tpointd p : {_tpointd{0.2, 0.2}, _tpointd{0.6, 0.3}, _tpointd{0.3, 0.7}})
        r->poly->append(new tVertex(p.x, p.y));
    list.addHotspot(r);
    // Has to follow the last append, since w and h are measured from the vertices: 0.6 - 0.2 and
    // 0.7 - 0.2.
    list.updateDimensions(r);
    EXPECT_NEAR(r->w, 0.4, 1e-12);
    EXPECT_NEAR(r->h, 0.5, 1e-12);
    _map_section s{0, 360, -90, 90};
    struct Case {
        int x, y;
        bool hit;
    };
    // (600, 700) is a corner of the box and lies outside the triangle, yet it hits. 198 and 702
    // are just beyond the box of 199 to 600 by 199 to 700. Null is passed for both position
    // outputs, as a caller may not need them.
    for (const Case& c : {Case{200, 200, true}, Case{600, 700, true}, Case{400, 450, true}, Case{198, 400, false},
                          Case{400, 702, false}})
        EXPECT_EQ(list.getHotspotAt(&s, 4, nullptr, c.x, c.y, 1000, 1000, 800, 600, 1.0, nullptr, nullptr) == r,
                  c.hit)
            << c.x << "," << c.y;
    tpoint pts[8];
    list.getScaledRubberbandPts(1000, 1000, r, pts, 1.0);
    EXPECT_EQ(pts[2].x, 600);
    EXPECT_EQ(pts[2].y, 700);
    // Dragging the bottom-right handle scales every vertex with the box.
    list.rescale(1000, 1200, 1000, 1000, r, 2);
    // The box grows from 0.4 x 0.5 to 0.8 x 1.0, so distances from its top left corner double: 0.2
    // + 0.4 * 2 = 1.0 and 0.2 + 0.5 * 2 = 1.2. Free-form outlines are not held within the
    // panorama.
    EXPECT_NEAR(r->poly->nth(2)->x, 1.0, 1e-12);
    EXPECT_NEAR(r->poly->nth(3)->y, 1.2, 1e-12);
    EXPECT_NEAR(r->poly->nth(1)->x, 0.2, 1e-12);
}

// The selection is a plain pointer into the list, so it must become null as soon as its record is
// deleted, but stay when another record goes.
TEST(HotspotList, DeletingAndClearingDropTheSelection)
{
    Hotspots list;
    myHotSpot* a = list.at(list.addHotspot(0.1, 0.1, 0.1, 0.1, kHotspotCircle, 0, 0, 0));
    myHotSpot* b = list.at(list.addHotspot(0.1, 0.1, 0.1, 0.1, 7, 0, 0, 0));
    list.addHotspot(0.1, 0.1, 0.1, 0.1, kHotspotArrowUp, 0, 0, 0);
    list.selected = b;
    EXPECT_EQ(list.deleteHS(nullptr), 0);
    myHotSpot stranger;
    EXPECT_EQ(list.deleteHS(&stranger), 0); // not ours: never freed
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.deleteHS(a), 1);
    EXPECT_EQ(list.selected, b);
    // The records behind a deleted one move up, so indices taken before a deletion no longer hold,
    // while pointers to the remaining records do.
    EXPECT_EQ(list.at(0), b);
    EXPECT_EQ(list.deleteHS(b), 1);
    EXPECT_EQ(list.selected, nullptr);
    EXPECT_EQ(list.size(), 1);
    list.selected = list.at(0);
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.selected, nullptr);
    EXPECT_EQ(list.first, nullptr);
}

// The source is cleared and destroyed before the copy is read, so any outline or bitmap still
// shared between the two would show up here.
TEST(HotspotList, CopyOwnsItsOutlinesAndBitmaps)
{
    auto source = std::make_unique<Hotspots>();
    source->addHotspot(0.1, 0.2, 0.3, 0.4, kHotspotArrowRight, 1, 2, 1);
    source->addHotspot(0.5, 0.5, 0, 0, 10, 0, 0, 0);
    std::strcpy(source->at(0)->name, "Tür");
    source->selected = source->at(1);
    Hotspots copy(source.get());
    // A copied selection would point at a record of the source, so the copy starts without one.
    EXPECT_EQ(copy.selected, nullptr);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_NE(copy.at(0)->poly, source->at(0)->poly);
    EXPECT_NE(copy.at(1)->bitmap, source->at(1)->bitmap);
    // Saved now because the source's pixels are gone by the time the copy is compared.
    const unsigned char centre = source->at(1)->bitmap->rows[32][32 * 4 + 2];
    source->clear();
    source.reset();
    EXPECT_STREQ(copy.at(0)->name, "Tür");
    EXPECT_EQ(copy.at(0)->type, kHotspotArrowRight);
    ASSERT_EQ(vertexCount(copy.at(0)), 7);
    // The last vertex lies on the lower edge of the box: 0.2 + 0.4 = 0.6.
    EXPECT_DOUBLE_EQ(copy.at(0)->poly->nth(7)->y, 0.6);
    ASSERT_NE(copy.at(1)->bitmap, nullptr);
    EXPECT_EQ(copy.at(1)->bitmap->rows[32][32 * 4 + 2], centre);
    Hotspots empty(nullptr);
    EXPECT_EQ(empty.size(), 0);
}

// A text has to fit together with its terminating zero: 255 characters fill the field, 256 are
// refused and leave the old text as it was. Null counts as empty text and succeeds.
TEST(HotspotList, TextFieldsRefuseWhatDoesNotFit)
{
    myHotSpot r;
    EXPECT_TRUE(Hotspots::setText(r.target, sizeof r.target, std::string(255, 'a').c_str()));
    EXPECT_EQ(std::strlen(r.target), 255u);
    EXPECT_FALSE(Hotspots::setText(r.target, sizeof r.target, std::string(256, 'b').c_str()));
    EXPECT_EQ(r.target[0], 'a');
    EXPECT_TRUE(Hotspots::setText(r.name, sizeof r.name, nullptr));
    EXPECT_EQ(r.name[0], 0);
}

// Replaces the file dialog and the message box by members of the fixture, so bitmaps can be loaded
// without a user and each message can be inspected afterwards.
class HotspotBitmaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loading needs the format modules. If they cannot be bound, this assertion keeps the test
        // body from running and failing for a misleading reason.
        ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
        installHost(dir.path().string() + "/", 0x77, &rec);
        hostHooks().messageBoxError = [this](const std::wstring& text, const std::wstring& title) {
            boxes.push_back(text);
            titles.push_back(title);
            return 0;
        };
        // The lambda reads chosen at the time of the call, so a test sets it before addBitmap.
        // Left empty, it stands for a cancelled dialog.
        hostHooks().chooseHotspotBitmap = [this]() -> std::optional<std::string> { return chosen; };
    }
    // Returns the index of the new record, or -1 when no bitmap was chosen, read or accepted.
    int addBitmap() { return list.addHotspot(0.5, 0.5, 0, 0, kHotspotBitmap, 0, 0, 0); }

    TempDir dir;
    HostRecorder rec;
    std::vector<std::wstring> boxes, titles;
    std::optional<std::string> chosen;
    Hotspots list;
};

TEST_F(HotspotBitmaps, RefusedChoiceAddsNothingSilently)
{
    EXPECT_EQ(addBitmap(), -1);
    EXPECT_EQ(list.size(), 0);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_TRUE(boxes.empty());
}

// The file begins with the two bytes that open a JPEG but holds no picture after them. The failure
// goes to the recorded host errors, with the full path in the text.
TEST_F(HotspotBitmaps, UnreadableFileIsReported)
{
    chosen = dir.file("broken.jpg");
    ASSERT_TRUE(writeFile(*chosen, "\xFF\xD8 not really a picture"));
    EXPECT_EQ(addBitmap(), -1);
    EXPECT_EQ(list.size(), 0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], L"Unbekanntes Bildformat in Datei " + std::wstring(chosen->begin(), chosen->end()) + L" !");
}

// One case exceeds the limit in width by a single pixel, the other in height, so both sides must
// be checked. This refusal uses the message box rather than the host's error list.
TEST_F(HotspotBitmaps, OversizedBitmapIsRefused)
{
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{513, 10}, Case{10, 600}}) {
        chosen = dir.file("big.jpg");
        ASSERT_TRUE(writeJpeg(*chosen, c.w, c.h));
        // Emptied for each case so that the count of one refers to this bitmap alone.
        boxes.clear();
        EXPECT_EQ(addBitmap(), -1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], L"Hotspot-Bitmaps dürfen nur eine maximale Breite oder Höhe von 512 Pixel aufweisen!");
        EXPECT_EQ(titles[0], L"Fehler");
    }
    EXPECT_EQ(list.size(), 0);
}

// A width of exactly 512 is still allowed. The record keeps the pixels converted to BGRA along
// with the path they came from, and gets no outline.
TEST_F(HotspotBitmaps, AcceptedBitmapIsLoadedWithItsPath)
{
    chosen = dir.file("logo.tif");
    ASSERT_TRUE(writeTiff(*chosen, 512, 20, false));
    ASSERT_EQ(addBitmap(), 0);
    myHotSpot* r = list.at(0);
    ASSERT_NE(r->bitmap, nullptr);
    EXPECT_EQ(r->bitmap->width, 512);
    EXPECT_EQ(r->bitmap->height, 20);
    EXPECT_EQ(r->bitmap->pixelType, PT_BGRA8);
    EXPECT_STREQ(r->bitmapPath, chosen->c_str());
    EXPECT_EQ(r->poly, nullptr);
    EXPECT_TRUE(rec.errors.empty());
}

} // namespace
