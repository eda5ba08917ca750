// Graphics layers: adding from picture files, deleting, copies, flat <-> 3D,
// spherical <-> cylindrical models, cropped output and flat-view placement.
#include "core/project/layers/layer_images.h"

#include "app/shell/host/host_hooks.h"
#include "core/document/panorama_base.h"
#include "core/image/image_records.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace orx;
using namespace orx::test;

namespace {

// Drives a layer list through its whole life: pictures are added, copied, converted between the
// flat and the 3D kind, moved, turned, scaled and deleted, and the stored numbers are compared
// with values worked out by hand. A flat placement is kept as fractions of the panorama's width
// and height with its angle in radians, a 3D one in degrees. A second set of fields, outX to
// outAngle, holds the placement in a cropped output and starts as a copy of the first. The later
// tests let a hook choose a picture file, so loading and its error messages run without a dialog.
constexpr double kPi = 3.14159265358979323846;
// Negative, about -0.182, because y grows downwards while pitch grows upwards. A cylindrical y is
// 0.5 + tan(pitch) * kCylK, so +70 degrees lands on 0 and -70 degrees on 1.
const double kCylK = 0.5 / std::tan(-70.0 * kPi / 180.0);

// A list with one flat layer of a w x h picture at (x, y, scale, angle).
_LayerImage* flatLayer(LayerImages& list, double x, double y, double s, double angle, int w = 40, int h = 20)
{
    // The list takes over the picture, so callers do not delete it. The pointer handed back leads
    // into the list's own storage; tests that hold it add no further layer to that list, since
    // growth could move the entries.
    const int i = list.addImage(new PanoImage(w, h, PT_BGRA8), "p.png", x, y, s);
    _LayerImage* l = &(*list.getImageList())[std::size_t(i)];
    l->angle = angle;
    return l;
}

TEST(LayerList, AddDeleteAndCopies)
{
    LayerImages list;
    EXPECT_TRUE(list.isSpherical2D());
    EXPECT_EQ(list.hoveredLayer, -1);
    auto* a = new PanoImage(4, 4, PT_BGRA8);
    // Set beforehand to show that adding a picture clears its selection.
    a->selected = true;
    EXPECT_EQ(list.addImage(a, "a.png", 0.2, 0.3, 0.1), 0);
    EXPECT_EQ(list.addImage(new PanoImage(4, 4, PT_BGRA8), "b.png", 0.4, 0.5, 0.2), 1);
    EXPECT_EQ(list.addImage(new PanoImage(4, 4, PT_BGRA8), "c.png", 0.6, 0.7, 0.3), 2);
    const _LayerImage& first = (*list.getImageList())[0];
    EXPECT_FALSE(a->selected);
    EXPECT_FALSE(first.is3D);
    // The 3D fields get fixed starting values that do not depend on the flat placement passed in.
    EXPECT_EQ(first.yaw, 160.0);
    EXPECT_EQ(first.pitch, -10.0);
    EXPECT_EQ(first.roll, 0.0);
    EXPECT_EQ(first.hfov, 40.0);
    EXPECT_EQ(first.outX, 0.2);
    EXPECT_EQ(first.outScale, 0.1);

    std::vector<_LayerImage> shared;
    // This copy is shallow: the entries are duplicated but still point to the list's pictures, so
    // the vector must not be used to free them.
    list.getImageListCopy(&shared);
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_EQ(shared[0].image, a);

    // The copying constructor duplicates the pictures too, which gives the two lists separate
    // ownership. The checks after the deletions below depend on it.
    LayerImages copy(&list);
    ASSERT_EQ(copy.getImageList()->size(), 3u);
    EXPECT_NE((*copy.getImageList())[0].image, a);

    // 3 is the first index past the end. Bad indexes are ignored without touching the list.
    for (int bad : {-1, 3, 100})
        list.delImage(bad);
    EXPECT_EQ(list.getImageList()->size(), 3u);
    // Later layers move up by one, so an index kept from before a deletion may name another layer:
    // "c.png" goes from 2 to 1.
    list.delImage(1);
    ASSERT_EQ(list.getImageList()->size(), 2u);
    EXPECT_EQ((*list.getImageList())[1].path, "c.png");
    // Index 0 twice empties the list, because the remaining layer has moved to the front after the
    // first call.
    list.delImage(0);
    list.delImage(0);
    EXPECT_TRUE(list.getImageList()->empty());
    // The copy kept its own pictures.
    EXPECT_EQ((*copy.getImageList())[1].path, "b.png");
    // Reads a picture whose counterpart in the first list is already deleted, so a shared pointer
    // would show up here under a memory checker.
    EXPECT_EQ((*copy.getImageList())[1].image->width, 4);

    (*copy.getImageList())[2].image->selected = true;
    copy.DeselectAll();
    EXPECT_FALSE((*copy.getImageList())[2].image->selected);
}

// Converts flat to 3D and back. In the spherical model yaw is x * 360, pitch is (0.5 - y) * 180,
// and the field of view is scale * 360 with a cap of 165. The cylindrical model differs in the
// pitch, which comes from the tangent formula.
TEST(LayerList, ChangeOfKind)
{
    struct Case {
        double x, y, s, angle; // flat placement
        bool spherical;
        double yaw, pitch, roll, hfov;
    };
    // First row: x -0.25 wraps to 0.75, which is yaw 270, and 0.6 * 360 = 216 is cut to 165. Third
    // row: tan(30) * kCylK is about -0.105, so y is about 0.395 and must give pitch 30.
    const Case cases[] = {
        {-0.25, 0.5, 0.6, kPi / 2, true, 270, 0, 90, 165}, // 216 degrees capped
        {0.5, 0.25, 0.1, 0, true, 180, 45, 0, 36},
        {0.0, 0.5 + std::tan(30 * kPi / 180) * kCylK, 0.2, kPi, false, 0, 30, 180, 72},
    };
    for (const Case& c : cases) {
        LayerImages list;
        _LayerImage* l = flatLayer(list, c.x, c.y, c.s, c.angle);
        ASSERT_TRUE(list.changeLayerType(0, true, c.spherical));
        EXPECT_TRUE(l->is3D);
        EXPECT_NEAR(l->yaw, c.yaw, 1e-9);
        EXPECT_NEAR(l->pitch, c.pitch, 1e-9);
        EXPECT_NEAR(l->roll, c.roll, 1e-9);
        EXPECT_NEAR(l->hfov, c.hfov, 1e-9);
        // The angles are kept twice, in the layer and in its picture's orientation, and the
        // conversion has to update both.
        EXPECT_NEAR(l->image->orientation.yaw, c.yaw, 1e-9);
        EXPECT_NEAR(l->image->orientation.hfov, c.hfov, 1e-9);
        EXPECT_FALSE(list.changeLayerType(0, true, c.spherical)); // already 3D
        // And back: the field of view (capped) gives the scale.
        ASSERT_TRUE(list.changeLayerType(0, false, c.spherical));
        // The way back does not restore the input exactly: a negative x returns wrapped into 0..1,
        // and a capped field gives the smaller scale 165 / 360, about 0.458 instead of 0.6.
        EXPECT_NEAR(l->x, c.x < 0 ? c.x + 1 : c.x, 1e-9);
        EXPECT_NEAR(l->y, c.y, 1e-9);
        EXPECT_NEAR(l->scale, c.hfov / 360, 1e-12);
        EXPECT_NEAR(l->angle, c.angle, 1e-12);
    }
    LayerImages list;
    _LayerImage* l = flatLayer(list, 0, 0, 0.1, 0);
    // Set by hand in the layer alone, leaving the picture's orientation as it was. The expected
    // results show that the way back reads the layer's fields: 270 / 360 = 0.75, 0.5 - 45 / 180 =
    // 0.25, 90 / 360 = 0.25.
    l->is3D = true;
    l->yaw = 270;
    l->pitch = 45;
    l->roll = 90;
    l->hfov = 90;
    ASSERT_TRUE(list.changeLayerType(0, false, true));
    EXPECT_NEAR(l->x, 0.75, 1e-12);
    EXPECT_NEAR(l->y, 0.25, 1e-12);
    EXPECT_NEAR(l->scale, 0.25, 1e-12);
    EXPECT_NEAR(l->angle, kPi / 2, 1e-12);
    // With one layer in the list, -1 and 1 lie just outside on either side.
    EXPECT_FALSE(list.changeLayerType(-1, true, true));
    EXPECT_FALSE(list.changeLayerType(1, true, true));
    // The pointer is cleared after the deletion because the list still holds the layer and must
    // not meet a freed picture.
    delete l->image;
    l->image = nullptr;
    EXPECT_FALSE(list.changeLayerType(0, true, true)); // no picture
}

TEST(LayerList, ChangeOfTheTwoDimensionalModel)
{
    struct Case {
        double y;        // spherical
        double expected; // cylindrical
    };
    // y 0.25 means 45 degrees up and becomes 0.5 - 0.182 = 0.318. For y 0 the formula gives about
    // -9.9, which is then clamped to 0.
    const Case cases[] = {
        {0.0, 0.0}, // 90 degrees clamped to 89: tan(89) * k is far below 0
        {0.5, 0.5},
        {0.25, 0.5 + std::tan(kPi / 4) * kCylK},
        {0.75, 0.5 - std::tan(kPi / 4) * kCylK},
    };
    for (const Case& c : cases) {
        LayerImages list;
        _LayerImage* l = flatLayer(list, -0.1, c.y, 0.3, 1.0);
        // A new list is already spherical. The unwrapped x of -0.1 shows that the call returns
        // without touching the layer; a real change of model would have made it 0.9.
        list.setSpherical2D(true); // same model: nothing converted
        EXPECT_EQ(l->x, -0.1);
        list.setSpherical2D(false);
        EXPECT_FALSE(list.isSpherical2D());
        EXPECT_NEAR(l->x, 0.9, 1e-12);
        EXPECT_NEAR(l->y, c.expected, 1e-12) << c.y;
        EXPECT_EQ(l->scale, 0.3);
        EXPECT_EQ(l->angle, 1.0);
        // y 0 cannot come back: as a cylindrical position it stands for 70 degrees, which the
        // spherical model puts at about 0.111.
        if (c.y > 0.0) { // round trip where no clamp intervened
            list.setSpherical2D(true);
            EXPECT_NEAR(l->y, c.y, 1e-12);
        }
    }
    // 3D layers keep their placement.
    LayerImages list;
    _LayerImage* l = flatLayer(list, 0.2, 0.25, 0.3, 0);
    l->is3D = true;
    list.setSpherical2D(false);
    EXPECT_EQ(l->y, 0.25);
}

// The model is passed as an argument here, so both can be tested on one list without switching its
// own. Angles are in radians.
TEST(LayerList, CoordinateConversionsRoundTrip)
{
    LayerImages list;
    for (bool spherical : {true, false})
        for (double u : {0.0, 0.3, 0.99})
            for (double v : {0.2, 0.5, 0.8}) {
                double yaw = 0, pitch = 0, u2 = 0, v2 = 0;
                list.convert2DCoordsToRad(u, v, &yaw, &pitch, spherical);
                list.getNormalized2DCoords(yaw, pitch, &u2, &v2, spherical);
                EXPECT_NEAR(u2, u, 1e-12);
                EXPECT_NEAR(v2, v, 1e-12);
            }
    double yaw = 0, pitch = 0;
    list.convert2DCoordsToRad(-0.25, 0.5, &yaw, &pitch, true);
    // -0.25 wraps to 0.75 of a full turn.
    EXPECT_NEAR(yaw, 1.5 * kPi, 1e-12);
    list.convert2DCoordsToRad(0, 100, &yaw, &pitch, false);
    // Far below the picture the pitch stops at -89 degrees, given here in radians, short of the
    // pole where the tangent has no finite value.
    EXPECT_NEAR(pitch, -1.5533430342749535, 1e-15);
}

TEST(LayerList, CroppedOutputPlacement)
{
    // Single row: a level crop starting at (100, 50) of a 1000 x 500 panorama, 800 x 400 output.
    {
        LayerImages list;
        _LayerImage* l = flatLayer(list, 0.5, 0.5, 0.2, 0.1);
        _mapping m;
        m.width = 800;
        m.height = 400;
        m.corners[0] = {100, 50};
        m.corners[1] = {900, 50};
        m.corners[2] = {900, 450};
        m.corners[3] = {100, 450};
        list.adjustCroppedLayerImages(&m, 1000, 500);
        // The centre lies at (500, 250) in the panorama. Less the crop's origin that is (400,
        // 200), and in an 800 x 400 output both become 0.5. The scale follows the widths: 0.2 *
        // 1000 / 800 = 0.25.
        EXPECT_NEAR(l->outX, 0.5, 1e-12);
        EXPECT_NEAR(l->outY, (250.0 - 50) / 400, 1e-12);
        EXPECT_NEAR(l->outScale, 0.25, 1e-12);
        EXPECT_NEAR(l->outAngle, 0.1, 1e-12);
        EXPECT_EQ(l->x, 0.5); // the panorama placement stays
        // A crop turned by 45 degrees turns the layer back.
        m.corners[1] = {900, 850};
        m.corners[2] = {500, 1250};
        m.corners[3] = {-300, 450};
        l->angle = 0;
        list.adjustCroppedLayerImages(&m, 1000, 500);
        EXPECT_NEAR(l->outAngle, 2 * kPi - kPi / 4, 1e-12);
        m.width = 0; // nothing to place into
        // 7 is a marker that no valid placement here would give, so an early return can be told
        // from a recalculation.
        l->outX = 7;
        list.adjustCroppedLayerImages(&m, 1000, 500);
        EXPECT_EQ(l->outX, 7);
    }
    // Multi row: the section 90..270 x -45..45 of a spherical panorama.
    {
        LayerImages list;
        _LayerImage* l = flatLayer(list, 0.5, 0.5, 0.25, 2.0);
        // The section covers 180 of 360 degrees, so a layer of scale 0.25 fills twice the share,
        // 0.5. The centre at yaw 180 and pitch 0 is the section's middle, and the angle passes
        // through unchanged.
        list.adjustCroppedLayerImages(90, 270, -45, 45, true);
        EXPECT_NEAR(l->outX, 0.5, 1e-12);
        EXPECT_NEAR(l->outY, 0.5, 1e-12);
        EXPECT_NEAR(l->outScale, 0.5, 1e-12);
        EXPECT_EQ(l->outAngle, 2.0);
        l->outX = 7;
        list.adjustCroppedLayerImages(90, 90, -45, 45, true); // empty section
        EXPECT_EQ(l->outX, 7);
        // The call changes the list's own model as a side effect, so x and y of its flat layers
        // are converted too. At y 0.5 both models agree.
        list.adjustCroppedLayerImages(0, 360, -70, 70, false); // switches the model first
        EXPECT_FALSE(list.isSpherical2D());
        EXPECT_NEAR(l->outY, 0.5, 1e-12);
    }
}

// The two placements differ in every value, so taking one for the other would fail. At 1000 pixels
// the layer is 250 wide for 80 picture pixels, or 500 in the output placement, so rounding to
// whole view pixels costs well under one picture pixel. Some output positions fall outside the
// view and must still hit.
TEST(LayerPlacement, PixelsAndHitTestsAreInverse)
{
    LayerImages list;
    _LayerImage* l = flatLayer(list, 0.4, 0.6, 0.25, 0.7, 80, 40);
    l->outX = 0.1;
    l->outY = 0.2;
    l->outScale = 0.5;
    l->outAngle = 4.0;
    for (bool output : {false, true})
        for (double px : {0.5, 20.0, 79.0})
            for (double py : {0.5, 39.0}) {
                double vx = 0, vy = 0;
                list.get2DLayerPixel2D(l, px, py, &vx, &vy, output, 1000, 500);
                double hx = -1, hy = -1;
                // Integer view positions: the pixel comes back within a pixel.
                EXPECT_TRUE(list.Layer2DIn2DHitTest(int(std::lround(vx)), int(std::lround(vy)), &hx, &hy, l, 1000,
                                                    500, output, false, nullptr, 1.0));
                EXPECT_NEAR(hx, px, 1.0);
                EXPECT_NEAR(hy, py, 1.0);
            }
    // Corners come in order round the picture, with index 2 at pixel (width, height).
    _tpointd c[4];
    list.get2DLayerOutlinePath2D(l, c, false, 1000, 500);
    double vx = 0, vy = 0;
    list.get2DLayerPixel2D(l, 80, 40, &vx, &vy, false, 1000, 500);
    EXPECT_NEAR(c[2].x, vx, 1e-9); // the bottom-right corner
    EXPECT_NEAR(c[2].y, vy, 1e-9);
    double hx, hy;
    // The layer's centre is at (400, 300) and its corners reach about 140 pixels from there, so
    // (0, 0) misses. The second call points at the centre itself, which leaves the missing layer
    // as the reason to fail.
    EXPECT_FALSE(list.Layer2DIn2DHitTest(0, 0, &hx, &hy, l, 1000, 500, false, false, nullptr, 1.0));
    EXPECT_FALSE(list.Layer2DIn2DHitTest(400, 300, &hx, &hy, nullptr, 1000, 500, false, false, nullptr, 1.0));
}

// The mouse position is given in panorama fractions, together with the picture pixel that was
// grabbed or the position, angle and scale at the start of the drag. Results are computed from
// those start values, not added up from call to call.
TEST(LayerPlacement, MoveRotateScale)
{
    LayerImages list;
    _LayerImage* l = flatLayer(list, 0.5, 0.5, 0.2, 0, 40, 20);
    struct Move {
        double mx;
        bool wrap;
        double x;
    };
    // Grabbing the centre pixel: the centre goes under the mouse.
    for (const Move& m : {Move{1.2, false, 1.0}, Move{1.2, true, 0.2}, Move{-0.3, true, 0.7}, Move{1.0, true, 1.0},
                          Move{0.0, true, 0.0}, Move{1e12 + 0.25, true, 0.25}}) {
        list.Layer2DIn2DMove(m.mx, 0.4, 20, 10, l, 2.0, m.wrap);
        EXPECT_NEAR(l->x, m.x, 1e-3) << m.mx << m.wrap;
        EXPECT_NEAR(l->y, 0.4, 1e-12);
    }
    list.Layer2DIn2DMove(0.3, 1.7, 20, 10, l, 2.0, false);
    // y is clamped, as nothing continues above or below the panorama.
    EXPECT_EQ(l->y, 1.0);
    // Grabbing the right edge's middle moves the centre half a layer left.
    list.Layer2DIn2DMove(0.5, 0.5, 40, 10, l, 2.0, false);
    // Pixel 40 is half the picture's width from its centre, and half of scale 0.2 is 0.1, so the
    // centre goes to 0.5 - 0.1.
    EXPECT_NEAR(l->x, 0.4, 1e-12);

    l->x = 0.5;
    l->y = 0.5;
    // Start straight above the centre (no horizontal difference): angle 0.
    list.Layer2DIn2DRotate(0.6, 0.6, 0.5, 0.3, l, 1.0);
    // The mouse goes from straight above to the lower right, 135 degrees clockwise, which is added
    // to the starting angle of 1.0.
    EXPECT_NEAR(l->angle, 1.0 + kPi - std::atan2(0.1, 0.1), 1e-12);
    list.Layer2DIn2DRotate(0.6, 0.6, 0.6, 0.6, l, 6.0); // no turn
    EXPECT_NEAR(l->angle, 6.0, 1e-12);

    list.Layer2DIn2DScale(0.9, 0.5, 0.6, 0.5, l, 0.1, 1.0);
    // The distance from the centre grows from 0.1 to 0.4, so the starting scale is multiplied by
    // 4. With 0.3 in the next call that would be 1.2, and the limit of 1.0 applies.
    EXPECT_NEAR(l->scale, 0.4, 1e-12);
    list.Layer2DIn2DScale(0.9, 0.5, 0.6, 0.5, l, 0.3, 1.0);
    EXPECT_NEAR(l->scale, 1.0, 1e-12);
    list.Layer2DIn2DScale(0.9, 0.5, 0.5, 0.5, l, 0.1, 1.0); // start on the centre
    // A start distance of zero gives no usable ratio; the scale must still end up finite and
    // within its limit.
    EXPECT_NEAR(l->scale, 1.0, 1e-12);
}

// These overloads take radians instead of fractions. The trailing arguments pick them: a bool in
// place of the last double when scaling, the bool before the double when moving.
TEST(LayerPlacement, AngleViewOperations)
{
    LayerImages list;
    // A picture twice as high as wide.
    _LayerImage* l = flatLayer(list, 0.5, 0.5, 0.1, 0, 20, 40);
    list.Layer2DIn2DScale(0.95 * 2 * kPi, 0.0, 0.55 * 2 * kPi, 0.0, l, 0.2, true);
    // The distance grows from 0.05 to 0.45, ninefold, which would give 1.8. The limit is the
    // panorama's height: at 0.25 a picture twice as high as wide fills a 2:1 panorama from top to
    // bottom.
    EXPECT_LE(l->scale, 0.25);
    EXPECT_NEAR(l->scale, 0.25, 1e-12);
    // Across the seam: the shorter way round.
    l->x = 0.98;
    l->scale = 0.1;
    list.Layer2DIn2DScale(0.06 * 2 * kPi, 0.0, 0.0, 0.0, l, 0.05, true);
    // From 0.98 the start at 0 is 0.02 away and the end at 0.06 is 0.08 away, a ratio of 4 and a
    // scale of 0.2, still below the limit.
    EXPECT_NEAR(l->scale, 0.05 * 0.08 / 0.02, 1e-9);
    // Moving by angles always wraps.
    list.Layer2DIn2DMove(-0.5 * kPi, 0.0, 10, 20, l, true, 2.0);
    // -90 degrees is -0.25 of a turn and wraps to 0.75. Pixel (10, 20) is the picture's centre, so
    // no grab offset is involved.
    EXPECT_NEAR(l->x, 0.75, 1e-12);
    EXPECT_NEAR(l->y, 0.5, 1e-12);
}

TEST(LayerDocument, TheDocumentOwnsItsLayers)
{
    TempDir dir;
    installHost(dir.path().string() + "/", 0x79, nullptr);
    PanoramaBase doc(L"p", 1);
    ASSERT_NE(doc.layers(), nullptr);
    const int i = doc.layers()->addImage(new PanoImage(4, 4, PT_BGRA8), "x.png", 0.5, 0.5, 0.1);
    (*doc.layers()->getImageList())[std::size_t(i)].image->selected = true;
    // The flag was set on the stored picture because adding clears it. The document has to pass
    // the call on to its layers.
    doc.deselectAll();
    EXPECT_FALSE((*doc.layers()->getImageList())[std::size_t(i)].image->selected);
}

// The hook takes the place of the file dialog. It reads chosen at the moment of the call, so a
// test sets the path just before adding, and an empty value means that the user refused.
class LayerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
        installHost(dir.path().string() + "/", 0x78, &rec);
        hostHooks().chooseOverlayBitmap = [this]() -> std::optional<std::string> { return chosen; };
    }

    TempDir dir;
    HostRecorder rec;
    std::optional<std::string> chosen;
    LayerImages list;
};

TEST_F(LayerFiles, ChosenPictureBecomesAClampedFlatLayer)
{
    chosen = dir.file("logo.jpg");
    ASSERT_TRUE(writeJpeg(*chosen, 48, 24));
    // This overload asks the hook for the file. The position is clamped, not wrapped, and the
    // output placement gets the clamped values as well.
    ASSERT_EQ(list.addImage(1.5, -0.2, 0.3), 0);
    const _LayerImage& l = (*list.getImageList())[0];
    EXPECT_EQ(l.x, 1.0);
    EXPECT_EQ(l.y, 0.0);
    EXPECT_EQ(l.scale, 0.3);
    EXPECT_EQ(l.outX, 1.0);
    EXPECT_EQ(l.outY, 0.0);
    EXPECT_EQ(l.outScale, 0.3);
    EXPECT_EQ(l.path, *chosen);
    ASSERT_NE(l.image, nullptr);
    EXPECT_EQ(l.image->width, 48);
    EXPECT_EQ(l.image->height, 24);
    // A JPEG has no transparency channel, but layers are held in the four-byte format, so loading
    // converts it.
    EXPECT_EQ(l.image->pixelType, PT_BGRA8);
    EXPECT_TRUE(rec.errors.empty());
}

TEST_F(LayerFiles, RefusedOrUnreadablePictureAddsNothing)
{
    // A refused choice returns -1 without a message, unlike a file that cannot be read.
    EXPECT_EQ(list.addImage(0.5, 0.5, 0.1), -1); // choice refused
    EXPECT_TRUE(rec.errors.empty());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // No bytes, plain text under a picture's name, and a JPEG that stops within its header.
    const Case cases[] = {{"empty.jpg", ""}, {"text.png", "hello"}, {"cut.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"}};
    for (const Case& c : cases) {
        chosen = dir.file(c.name);
        ASSERT_TRUE(writeFile(*chosen, c.bytes));
        rec.errors.clear();
        EXPECT_EQ(list.addImage(0.5, 0.5, 0.1), -1) << c.name;
        // Exactly one message per file: the loader must not report the same failure at several
        // levels.
        ASSERT_EQ(rec.errors.size(), 1u) << c.name;
        EXPECT_EQ(rec.errors[0],
                  L"Unbekanntes Bildformat in Datei " + std::wstring(chosen->begin(), chosen->end()) + L" !");
    }
    chosen = dir.file("missing.jpg");
    EXPECT_EQ(list.addImage(0.5, 0.5, 0.1), -1);
    EXPECT_TRUE(list.getImageList()->empty());
    EXPECT_EQ(LayerImages::loadLayerImage(nullptr), nullptr);
}

} // namespace
