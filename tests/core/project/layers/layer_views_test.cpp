// Graphics layers in the 3D view and rendered into panoramas.

#include "core/project/layers/layer_images.h"

#include "core/blending/render_target.h"
#include "core/sourceimage/pano_image.h"
#include "core/projection/virtual_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using orx::_LayerImage;
using orx::LayerImages;
using orx::PanoImage;
using orx::VirtualCamera;

// Checks layers where they are seen: picked, moved and scaled through a perspective camera, and
// drawn into panoramas and into the 3D view's buffer. The interactive tests project a known
// picture pixel or direction to the screen and ask the hit test to lead back to it. The drawing
// tests start from a buffer with a known fill and look at single pixels whose angles can be worked
// out by hand. Flat layers use panorama fractions, so u 0.25 is yaw 90, while 3D layers and the
// camera use degrees.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// The top byte is transparency, not opacity: 0 is solid, so this colour covers what lies beneath
// it.
constexpr uint32_t kRed = 0x00FF0000;
constexpr uint32_t kEmpty = 0xFF000000; // transparent black: nothing drawn

// The caller hands the result to a layer list, which takes it over. Pixels are written through the
// row pointers, so nothing is assumed about padding between rows.
PanoImage* picture(int w, int h, uint32_t c)
{
    auto* p = new PanoImage(w, h, orx::PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(p->rows[y])[x] = c;
    return p;
}

// Screen position of a camera-space direction.
orx::_tpointd screenOf(const VirtualCamera& cam, orx::tP4D p)
{
    // The matrix wants the field of view in radians and the height over the width. The product
    // keeps its fourth component, and the camera's own conversion then turns the vector into
    // pixels in place.
    const orx::tmatrix4x4 P = cam.getPerspectiveTransform(cam.hfov * kDeg, double(cam.dstHeight) / cam.dstWidth);
    p.w = 1.0;
    orx::tP4D s{};
    s.x = P(0, 0) * p.x + P(0, 1) * p.y + P(0, 2) * p.z + P(0, 3);
    s.y = P(1, 0) * p.x + P(1, 1) * p.y + P(1, 2) * p.z + P(1, 3);
    s.z = P(2, 0) * p.x + P(2, 1) * p.y + P(2, 2) * p.z + P(2, 3);
    s.w = P(3, 0) * p.x + P(3, 1) * p.y + P(3, 2) * p.z + P(3, 3);
    cam.transform2ScreenCoord(&s);
    return {s.x, s.y};
}

class LayerViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 800 x 600 pixels, looking at yaw 90 and pitch 10 with a field 90 degrees wide. Tests
        // that need another view replace it.
        cam.setDstSize(800, 600);
        cam.setCamera(90, 10, 0, 90);
    }
    VirtualCamera cam{5, 165};
    LayerImages layers;
};

TEST_F(LayerViews, FlatLayerPlacedInThe3DViewHitsItsOwnPixels)
{
    // Centre at yaw 90 (u 0.25), a little above the horizon, 200 x 100.
    const int index = layers.addImage(picture(200, 100, kRed), "", 0.25, 0.45, 0.1);
    _LayerImage* layer = &(*layers.getImageList())[size_t(index)];
    const double f = 2.0; // the spherical model's aspect
    // The centre and points towards the edges, so that a wrong scale or a mirrored axis shows up,
    // which the centre alone would not reveal.
    for (const orx::_tpointd pix : {orx::_tpointd{100, 50}, {20, 10}, {180, 90}, {150, 30}}) {
        const orx::_tpointd s = screenOf(cam, LayerImages::get2DLayer3DCoord(&cam, layer, pix.x, pix.y, true));
        // A point outside the view would make the hit test below meaningless.
        ASSERT_TRUE(s.x >= 0 && s.x < 800 && s.y >= 0 && s.y < 600) << pix.x << "," << pix.y;
        double px = -1, py = -1;
        ASSERT_TRUE(layers.Layer2DIn3DHitTest(&cam, int(std::lround(s.x)), int(std::lround(s.y)), &px, &py, layer,
                                              true, f));
        // The layer spans 36 degrees with 200 pixels, while the view has about 7 pixels per degree
        // at its centre. Rounding to whole screen pixels therefore costs about half a picture
        // pixel.
        EXPECT_NEAR(px, pix.x, 1.5);
        EXPECT_NEAR(py, pix.y, 1.5);
        double a = 0, b = 0, c = 0, d = 0;
        EXPECT_EQ(layers.getImageAt3D(&cam, int(std::lround(s.x)), int(std::lround(s.y)), &a, &b, &c, &d, 800, 600,
                                      true, true, true, f),
                  index);
    }
    // A move puts the grabbed pixel under the pointer.
    layers.Layer2DIn3DMove(&cam, 500, 200, 100, 50, layer, true, f);
    double px = -1, py = -1;
    ASSERT_TRUE(layers.Layer2DIn3DHitTest(&cam, 500, 200, &px, &py, layer, true, f));
    EXPECT_NEAR(px, 100, 1.0);
    EXPECT_NEAR(py, 50, 1.0);
}

// At scale 0.1 the layer runs from u 0.93 to 1.03, past the seam. The camera looks at 0.01, which
// belongs to the layer only when it is taken as 1.01.
TEST_F(LayerViews, FlatLayerAcrossTheSeamIsHitFromTheOtherSide)
{
    const int index = layers.addImage(picture(100, 100, kRed), "", 0.98, 0.5, 0.1);
    _LayerImage* layer = &(*layers.getImageList())[size_t(index)];
    cam.setCamera(3.6, 0, 0, 60); // u = 0.01 at the centre
    double px = -1, py = -1;
    EXPECT_TRUE(layers.Layer2DIn3DHitTest(&cam, 400, 300, &px, &py, layer, true, 2.0));
    EXPECT_NEAR(px, 80.0, 1.0); // du = 0.03 of a 0.1 wide layer right of its centre
}

TEST_F(LayerViews, ThreeDLayerIsPickedAndScaledWithinItsLimits)
{
    const int index = layers.addImage(picture(100, 300, kRed), "", 0.5, 0.5, 0.1);
    ASSERT_TRUE(layers.changeLayerType(index, true, true));
    _LayerImage* layer = &(*layers.getImageList())[size_t(index)];
    layer->yaw = 90;
    layer->pitch = 10;
    layer->hfov = 30;
    // Written by hand into the picture as well, because assigning the layer's fields does not
    // update the orientation, and the scaling below changes its field of view there.
    layer->image->orientation = {90, 10, 0, 30};
    double px = -1, py = -1, u = 0, v = 0;
    EXPECT_EQ(layers.getImageAt3D(&cam, 400, 300, &px, &py, &u, &v, 800, 600, true, true, true, 2.0), index);
    // The camera and the layer share one direction, so the middle of the view is the middle of the
    // 100 x 300 picture.
    EXPECT_NEAR(px, 50, 1.0);
    EXPECT_NEAR(py, 150, 1.0);
    // Three times as high as wide: 150 degrees gives the field whose
    // vertical value is 165.
    layers.Layer3DIn2DScale(0.5, 0.1, 0.5, 0.1, layer, 150, true);
    // The drag starts and ends at the same point, so the ratio is 1 and the 150 degrees pass
    // unscaled. What lowers the result is the limit on the vertical field.
    const double v165 = VirtualCamera::vfov2hfov(165 * kDeg, 100, 300) / kDeg;
    EXPECT_NEAR(layer->image->orientation.hfov, v165, 1e-9);
    // A start on the centre changes nothing but the clamps.
    layer->image->orientation.hfov = 30;
    // The view's centre is where the layer's centre appears, so the start distance is zero and
    // cannot be divided by.
    layers.Layer3DIn3DScale(&cam, 500, 300, 400, 300, layer, 30);
    EXPECT_NEAR(layer->image->orientation.hfov, 30, 1e-9);
}

// A pixel in the middle of the top edge gives 5, one in the middle of the left edge 4. Without a
// layer the answer falls back to 4.
TEST_F(LayerViews, ResizeCursorOfALayerSeenHeadOn)
{
    cam.setCamera(90, 0, 0, 90);
    const int index = layers.addImage(picture(200, 100, kRed), "", 0.25, 0.5, 0.1);
    _LayerImage* layer = &(*layers.getImageList())[size_t(index)];
    EXPECT_EQ(LayerImages::getSizeCursorType3D(&cam, 100, 1, layer, true), 5);
    EXPECT_EQ(LayerImages::getSizeCursorType3D(&cam, 1, 50, layer, true), 4);
    EXPECT_EQ(LayerImages::getSizeCursorType3D(&cam, 1, 50, nullptr, true), 4);
}

// A 720 x 360 equirectangular panorama, two pixels per degree.
struct Pano {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(720 * 360, kEmpty);
    // The render target calls this with the panorama as its context and a row number, and writes
    // straight into the row returned. Row 0 is latitude +90, so latitude 30 is row 120.
    static unsigned char* line(void* self, int y)
    {
        return reinterpret_cast<unsigned char*>(static_cast<Pano*>(self)->pixels.data() + size_t(y) * 720);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 720 + x]; }
};

// The flat layer is 72 x 36 pixels around (180, 180). The 3D one is centred on (540, 120) and
// reaches 10 degrees, or 20 pixels, to either side.
TEST_F(LayerViews, LayersLandInARenderedPanoramaWhereTheirAnglesSay)
{
    Pano pano;
    orx::RenderTarget target(0, &pano, nullptr, Pano::line, nullptr, false);
    orx::_map_section full{0, 360, -90, 90};
    // Flat: centre at u 0.25, v 0.5 (yaw 90, horizon), 36 degrees wide.
    layers.addImage(picture(40, 20, kRed), "", 0.25, 0.5, 0.1);
    // 3D: yaw 270, 30 degrees up, 20 degrees wide.
    const int i3 = layers.addImage(picture(50, 50, 0x0000FF00), "", 0.5, 0.5, 0.1);
    ASSERT_TRUE(layers.changeLayerType(i3, true, true));
    // Taken after the last layer was added, since adding may move the entries.
    _LayerImage& l3 = (*layers.getImageList())[size_t(i3)];
    // The picture's orientation still has yaw 180 and pitch 0 from the conversion. The pixels
    // below show that drawing goes by the layer's own angles.
    l3.yaw = 270;
    l3.pitch = 30;
    l3.hfov = 20;
    // Set so that the check after the call can show that rendering leaves the mode switched off.
    target.alphaMode = true;
    LayerImages::renderLayers(layers.getImageList(), target, 720, 360, false, &full, 4, 1.0, 0, nullptr, false,
                              false, false);
    EXPECT_FALSE(target.alphaMode);
    // The mask drops the transparency byte and compares the colour alone.
    EXPECT_EQ(pano.at(180, 180) & 0xFFFFFF, kRed);        // yaw 90, latitude 0
    EXPECT_EQ(pano.at(180 + 30, 180 + 5) & 0xFFFFFF, kRed);
    EXPECT_EQ(pano.at(180 + 40, 180), kEmpty);            // beyond half the width (36 px)
    EXPECT_EQ(pano.at(540, 120) & 0xFFFFFF, 0x0000FF00u); // yaw 270, latitude +30
    // The mirror image of the 3D layer's place, to catch a pitch with the wrong sign.
    EXPECT_EQ(pano.at(540, 240), kEmpty);                 // latitude -30: nothing
    EXPECT_EQ(pano.at(540 + 30, 120), kEmpty);            // 15 degrees off: outside its 10
}

// The layer is centred on column 684 and 144 wide, so it ends at 756, 36 columns past the edge.
// With wrapping a second copy fills columns 0 to 35, and column 10 tells the two cases apart.
// Column 710 is covered either way.
TEST_F(LayerViews, WrapCopiesDrawTheSeamPartOnTheOtherSide)
{
    for (bool wrap : {false, true}) {
        Pano pano;
        orx::RenderTarget target(0, &pano, nullptr, Pano::line, nullptr, false);
        LayerImages list;
        list.addImage(picture(100, 50, kRed), "", 0.95, 0.5, 0.2);
        orx::_map_section full{0, 360, -90, 90};
        LayerImages::renderLayers(list.getImageList(), target, 720, 360, false, &full, 4, 1.0, 0, nullptr, false,
                                  wrap, false);
        EXPECT_EQ(pano.at(710, 180) & 0xFFFFFF, kRed);
        EXPECT_EQ((pano.at(10, 180) & 0xFFFFFF) == kRed, wrap) << wrap;
    }
}

TEST_F(LayerViews, FlatLayerIntoThe3DViewBuffer)
{
    cam.setCamera(90, 0, 0, 60);
    const int index = layers.addImage(picture(200, 100, kRed), "", 0.25, 0.5, 0.1);
    // A fill that is neither red nor black makes pixels the layer did not touch recognisable.
    std::vector<unsigned> buffer(800 * 600, 0xFF123456);
    LayerImages::render2DLayerInto3D(&cam, buffer.data(), 800, 600, &(*layers.getImageList())[size_t(index)], true);
    EXPECT_EQ(buffer[300 * 800 + 400] & 0xFFFFFF, kRed);
    EXPECT_EQ(buffer[300 * 800 + 400] >> 24, 0xFFu); // the buffer keeps its own transparency byte
    // This corner is about 29 degrees to the side, beyond the layer's half width of 18.
    EXPECT_EQ(buffer[10 * 800 + 10], 0xFF123456u);
}

} // namespace
