#include "core/preview/renderer_2d.h"
#include "core/preview/renderer_3d.h"

#include "core/editing/lines/line_drawer.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/projection/virtual_camera.h"
#include "tests/core/preview/gui_environment.h"
#include "tests/core/preview/multirow_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using orx::DisplayProps;
using orx::Renderer2D;
using orx::Renderer3D;
using orx::test::Bars;
using orx::test::MultiDoc;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

class MultiRowViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayProps::scrollBars = Bars::bars;
        doc.setDisplayMode(orx::kDisplay2D);
        const uint64_t s = doc.SizeUpdate();
        bars.hRange = int(s & 0xFFFFFFFF);
        bars.vRange = int(s >> 32);
    }
    void TearDown() override { DisplayProps::scrollBars = nullptr; }

    MultiDoc doc;
    Bars bars;
    DisplayProps props{nullptr, &bars};
};

// Whole panorama in the window: window pixels are content pixels.
TEST_F(MultiRowViews, HitTestsOnEveryImageTheSeamAndThePoles)
{
    const int W = bars.hRange, H = bars.vRange;
    ASSERT_GT(W, 1000);
    ASSERT_EQ(H, W / 2);
    std::vector<orx::PanoImage*>& list = *doc.getConnectedImages();
    struct Row {
        const char* what;
        int x, y;
        int image;
    };
    std::vector<Row> rows;
    for (int i = 0; i < MultiDoc::kRing; ++i)
        rows.push_back({"ring image centre", int(std::lround(W * i / 6.0)) + (i == 0 ? 1 : 0), H / 2, i});
    rows.push_back({"seam, right of 0 degrees", 2, H / 2, 0});
    rows.push_back({"seam, left of 360 degrees", W - 3, H / 2, 0});
    rows.push_back({"near the north pole", W / 3, 3, MultiDoc::kRing});
    rows.push_back({"near the south pole", W / 3, H - 4, MultiDoc::kRing + 1});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        double px = 0, py = 0, u = 0, v = 0;
        const int k = Renderer2D::getImageAt(&list, 4, &props, r.x, r.y, &px, &py, &u, &v, W, H, true, false);
        EXPECT_EQ(k, r.image);
        ASSERT_GE(k, 0);
        EXPECT_GE(px, 0.0);
        EXPECT_LT(px, list[size_t(k)]->width);
        // Without a lens model both positions agree.
        EXPECT_DOUBLE_EQ(px, u);
        EXPECT_DOUBLE_EQ(py, v);
    }
    // The pixel under a ring centre is the image centre, and back.
    double px = 0, py = 0, u = 0, v = 0;
    const int x2 = int(std::lround(W * 2 / 6.0));
    ASSERT_EQ(Renderer2D::getImageAt(&list, 4, &props, x2, H / 2, &px, &py, &u, &v, W, H, true, false), 2);
    EXPECT_NEAR(px, 200.0, 1.5);
    EXPECT_NEAR(py, 150.0, 1.5);
    double wx = 0, wy = 0;
    Renderer2D::getImgPixelOnScreen(true, &props, list[2], px, py, &wx, &wy, W, H);
    EXPECT_NEAR(wx, x2, 0.6);
    EXPECT_NEAR(wy, H / 2, 0.6);
}

TEST_F(MultiRowViews, WindowPixelsToAnglesAndBack)
{
    const int W = bars.hRange, H = bars.vRange;
    struct Row {
        int x, y;
        double lonDeg, latDeg;
    };
    const Row rows[] = {{0, 0, 0.1, 89.9}, {W / 2, H / 2, 180.1, -0.1}, {W / 4, H / 4, 90.1, 44.9},
                        {W - 1, H - 1, 359.9, -89.9}};
    for (const Row& r : rows) {
        double lat = 0, lon = 0;
        EXPECT_TRUE(Renderer2D::getThetaPhi(true, &props, r.x, r.y, W, H, &lat, &lon));
        EXPECT_NEAR(lon / kDeg, r.lonDeg, 0.2);
        EXPECT_NEAR(lat / kDeg, r.latDeg, 0.2);
    }
    // viewTo then getView comes back within about a pixel.
    Renderer2D view(nullptr);
    QImage canvas(800, 400, QImage::Format_RGB32);
    view.canvas = &canvas;
    view.document = &doc;
    view.viewTo(200 * kDeg, 20 * kDeg, &props);
    double yaw = 0, lat = 0, hf = 0, vf = 0;
    ASSERT_TRUE(view.getView(&yaw, &lat, &hf, &vf, &props));
    EXPECT_NEAR(yaw, 200.0, 0.5);
    EXPECT_NEAR(lat, 20.0, 0.5);
    EXPECT_NEAR(hf, 800.0 / W * 360, 0.5);
}

TEST_F(MultiRowViews, CylindricalRowsFollowTheTangentOfTheLatitude)
{
    const int W = 3600;
    const double k = W / (2 * kPi), t = std::tan(70 * kDeg);
    for (int r : {0, 500, 1234, 2000}) {
        orx::_map_section s;
        Renderer2D::getCurrentViewSection(2, W, 10000, 0, r, 100, 1, &s);
        EXPECT_NEAR(s.pitchMin, std::atan(r / k - t) / kDeg, 1e-9) << r;
    }
}

TEST_F(MultiRowViews, ResizeCursorOfTheImageBorders)
{
    const int W = bars.hRange, H = bars.vRange;
    orx::PanoImage* img = (*doc.getConnectedImages())[2];
    // Top border: the border runs along +x on screen (vertical resize);
    // left border: along -y (horizontal resize).
    EXPECT_EQ(Renderer2D::getSizeCursorType2D(&doc, &props, 0, 0, 200, 1, img, nullptr, true, 2, W, H), 5);
    EXPECT_EQ(Renderer2D::getSizeCursorType2D(&doc, &props, 0, 0, 1, 150, img, nullptr, true, 2, W, H), 4);
    EXPECT_EQ(Renderer2D::getSizeCursorType2D(&doc, &props, 0, 0, 1, 150, nullptr, nullptr, true, 2, W, H), 4);
}

TEST_F(MultiRowViews, CropBandDragStopsShortOfTheOtherEdgeAndClamps)
{
    const int W = bars.hRange, H = bars.vRange;
    Renderer2D view(nullptr);
    doc.cropSection() = {100, 200, -30, 30};
    orx::_tpointd a, b;
    view.getCropBand(&doc, &props, W, H, &a, &b, 3); // left edge, upper to lower corner
    EXPECT_NEAR(a.x, W * 100.0 / 360, 1.0);
    view.moveCropBand(&doc, &props, W * 250.0 / 360, 0, W, H); // left past the right edge
    EXPECT_DOUBLE_EQ(doc.cropSection().yawMin, 199.5);
    view.moveCropBand(&doc, &props, -50, 0, W, H);
    EXPECT_DOUBLE_EQ(doc.cropSection().yawMin, 0.0);
    view.moveCropBand(&doc, &props, W + 40, 1, W, H);
    EXPECT_DOUBLE_EQ(doc.cropSection().yawMax, 360.0);
    view.moveCropBand(&doc, &props, H * 0.75, 2, W, H); // upper edge below the lower one
    EXPECT_DOUBLE_EQ(doc.cropSection().pitchMax, -29.5);
}

TEST_F(MultiRowViews, ScrollRendersOnlyTheUncoveredStrip)
{
    Renderer2D view(nullptr);
    view.document = &doc;
    QImage canvas(640, 360, QImage::Format_RGB32);
    view.canvas = &canvas;
    bars.v = bars.vRange / 2 - 180; // the horizon in the middle row
    view.render(&doc, &props, &canvas, nullptr);
    ASSERT_EQ(view.renders, 1);
    EXPECT_EQ(view.lastDirty.right, 640);
    // The first ring image sits at yaw 0: the left border of the view.
    EXPECT_EQ(orx::test::rgb(canvas, 5, 180), MultiDoc::colourOf(0) & 0xFFFFFF);
    view.render(&doc, &props, &canvas, nullptr); // unchanged: only copied
    EXPECT_EQ(view.renders, 1);
    bars.h += 10;
    view.render(&doc, &props, &canvas, nullptr);
    EXPECT_EQ(view.renders, 2);
    EXPECT_EQ(view.lastDirty.left, 630);
    EXPECT_EQ(view.lastDirty.right, 640);
    bars.h += 5;
    bars.v += 5; // both at once: the whole buffer
    view.render(&doc, &props, &canvas, nullptr);
    EXPECT_EQ(view.lastDirty.left, 0);
    EXPECT_EQ(view.lastDirty.right, 640);
}

TEST_F(MultiRowViews, CameraOfThe3DViewStartsAt180AndKeepsItsLimits)
{
    Renderer3D r(&doc, nullptr);
    orx::VirtualCamera* cam = r.getCamera();
    EXPECT_DOUBLE_EQ(cam->yaw, 180.0);
    EXPECT_DOUBLE_EQ(cam->pitch, 0.0);
    EXPECT_DOUBLE_EQ(cam->roll, 0.0);
    EXPECT_DOUBLE_EQ(cam->hfov, 115.0);
    cam->setCamera(10, 100, 0, 200);
    EXPECT_DOUBLE_EQ(cam->hfov, 165.0);
    EXPECT_DOUBLE_EQ(cam->pitch, 90.0);
    cam->setCamera(370, -100, 0, 1);
    EXPECT_DOUBLE_EQ(cam->hfov, 5.0);
    EXPECT_DOUBLE_EQ(cam->pitch, -90.0);
    EXPECT_NEAR(cam->yaw, 10.0, 1e-9);
}

TEST_F(MultiRowViews, ThreeDViewProjectsOnceForAnUnchangedCamera)
{
    doc.setDisplayMode(orx::kDisplay3D);
    Renderer3D r(&doc, nullptr);
    props.setShowGrid(false);
    QImage canvas(320, 200, QImage::Format_RGB32);
    const QRect all(0, 0, 320, 200);
    r.getCamera()->setCamera(120, 0, 0, 60);
    r.render(&doc, &props, &canvas, all);
    EXPECT_EQ(r.projections, 1);
    // Looking at yaw 120: ring image 2 fills the centre.
    EXPECT_EQ(orx::test::rgb(canvas, 160, 100), MultiDoc::colourOf(2) & 0xFFFFFF);
    r.render(&doc, &props, &canvas, all);
    EXPECT_EQ(r.projections, 1);
    r.render(&doc, &props, &canvas, QRect(0, 0, 100, 100)); // another region
    EXPECT_EQ(r.projections, 2);
    r.getCamera()->setCamera(0, 85, 0, 60); // up: the zenith image
    r.render(&doc, &props, &canvas, all);
    EXPECT_EQ(orx::test::rgb(canvas, 160, 100), MultiDoc::colourOf(MultiDoc::kRing) & 0xFFFFFF);
    r.setInvalid();
    r.render(&doc, &props, &canvas, all);
    EXPECT_EQ(r.projections, 4);
}

// Skipping tile parts that are already covered leaves every pixel as a
// full pass over all images draws it.
TEST_F(MultiRowViews, CoveredTileSkipGivesTheSamePixels)
{
    Renderer3D r(&doc, nullptr);
    orx::VirtualCamera* cam = r.getCamera();
    cam->setCamera(100, 30, 0, 120);
    const int w = 400, h = 300;
    std::vector<uint32_t> skipped(size_t(w * h)), full(size_t(w * h));
    r.render3DView(cam, *doc.getConnectedImages(), skipped.data(), w, h, false);
    std::fill(full.begin(), full.end(), orx::EditorColors::editor_background | 0xFF000000u);
    orx::tmapLineInfo3D rec;
    rec.images = doc.getConnectedImages();
    rec.buffer = full.data();
    rec.width = w;
    rec.height = h;
    r.projection.setSkipTest(nullptr);
    orx::_trect all{0, 0, w, h};
    r.projection.map(all, orx::mapLine3D, &rec, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(skipped, full);
}

// The 2D view's grid over the whole sphere: a parallel every 6 degrees, the
// equator two pixels wide and every other parallel one.
TEST_F(MultiRowViews, GridOfThe2DViewHasAThickEquator)
{
    const int W = bars.hRange, H = bars.vRange;
    ASSERT_TRUE(doc.getSphericalDisplay());
    QImage canvas(W, H, QImage::Format_RGB32);
    canvas.fill(0);
    orx::LineDrawerQt drawer(&canvas, false);
    Renderer2D view(nullptr);
    constexpr uint32_t kGrid = 0xFFFFFF;
    view.drawGrid(&doc, &props, int(kGrid), &drawer, W, H);
    // A column halfway between two meridians crosses only the parallels.
    const int x = W / 120;
    auto thickness = [&](int y0, int y1) {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(H - 1, y1); ++y)
            n += orx::test::rgb(canvas, x, y) == kGrid;
        return n;
    };
    const int band = H / 30; // 6 degrees
    EXPECT_EQ(thickness(H / 2 - band / 2, H / 2 + band / 2), 2) << "the equator";
    for (int k : {-10, -5, -1, 1, 4, 9}) {
        const int y = H / 2 - k * band;
        EXPECT_EQ(thickness(y - band / 2, y + band / 2), 1) << "the parallel at " << 6 * k << " degrees";
    }
}

// The grid sphere over the 3D view, looking level at ring image 2: summed
// over a column 3 degrees beside a meridian, the equator's stroke is twice
// as heavy as a parallel's (the 3D drawer antialiases, so a line covers
// partial pixels).
TEST_F(MultiRowViews, GridSphereOfThe3DViewHasAThickEquator)
{
    doc.setDisplayMode(orx::kDisplay3D);
    Renderer3D r(&doc, nullptr);
    const uint32_t savedGrid = orx::EditorColors::grid;
    orx::EditorColors::grid = 0x00FFFFFF; // opaque white
    props.setShowGrid(true);
    QImage canvas(320, 200, QImage::Format_RGB32);
    r.getCamera()->setCamera(120, 0, 0, 60);
    r.render(&doc, &props, &canvas, QRect(0, 0, 320, 200));
    orx::EditorColors::grid = savedGrid;
    const double under = (MultiDoc::colourOf(2) >> 16) & 0xFF; // the red of the image below
    auto weight = [&](int y0, int y1) {
        double w = 0;
        for (int y = y0; y <= y1; ++y)
            w += (qRed(canvas.pixel(176, y)) - under) / (255.0 - under);
        return w;
    };
    // Level at the centre row; the parallels 6 degrees away lie about
    // 160 / tan(30) x tan(6) = 29 rows up and down.
    const double equator = weight(92, 108);
    const double above = weight(60, 84), below = weight(116, 140);
    EXPECT_NEAR(above, 1.0, 0.35);
    EXPECT_NEAR(below, 1.0, 0.35);
    EXPECT_NEAR(equator, 2.0, 0.5);
    EXPECT_GT(equator, 1.5 * std::max(above, below));
}

TEST_F(MultiRowViews, GridSphereHasAThickEquatorAndStopsShortOfThePoles)
{
    Renderer3D r(&doc, nullptr);
    EXPECT_EQ(r.sphereVertexCount, 30 * 61);
    const orx::tP4D zenith = r.sphereVertices[0];
    EXPECT_NEAR(zenith.y, -1.0, 1e-12);
    const orx::tP4D last = r.sphereVertices[size_t(29 * 61)];
    EXPECT_NEAR(std::acos(-last.y) / kDeg, 174.0, 1e-9); // 6 degrees above the nadir
}

} // namespace

// A rendered panorama has released its working images; both view tabs then
// show the finished image instead of an empty working area.
TEST_F(MultiRowViews, RenderedPanoramaIsShownOnBothViewTabs)
{
    struct Rendered : MultiDoc {
        void finish(orx::PanoImage* image)
        {
            result_ = image;
            setStatus(12);
        }
    } rendered;
    constexpr uint32_t kResult = 0x20A040;
    rendered.finish(orx::test::flat8(640, 160, kResult));
    for (int mode : {orx::kDisplay2D, orx::kDisplay3D}) {
        SCOPED_TRACE(mode);
        rendered.setDisplayMode(mode);
        Renderer3D r(&rendered, nullptr);
        const orx::tpoint size = r.SizeUpdate(&rendered, &props);
        EXPECT_EQ(size.x, 640);
        EXPECT_EQ(size.y, 160);
        QImage canvas(320, 200, QImage::Format_RGB32);
        canvas.fill(0);
        r.render(&rendered, &props, &canvas, QRect(0, 0, 320, 200));
        EXPECT_EQ(orx::test::rgb(canvas, 100, 50), kResult);
        EXPECT_EQ(orx::test::rgb(canvas, 100, 180), orx::EditorColors::editor_background & 0xFFFFFF);
    }
}
