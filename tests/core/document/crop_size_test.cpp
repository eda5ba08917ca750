// Crop rectangle edges, the cropped output size with its border rows and the
// 100-megapixel render scale proposal.
#include "tests/core/document/doc_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace orx;
using namespace orx::test;

namespace {

_cornerstruct quad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    return {x0, y0, x1, y1, x2, y2, x3, y3};
}

_cornerstruct rect(double l, double t, double r, double b) { return quad(l, t, r, t, r, b, l, b); }

void expectQuad(const _cornerstruct& q, const _cornerstruct& e, const char* what)
{
    const double got[] = {q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4};
    const double want[] = {e.x1, e.y1, e.x2, e.y2, e.x3, e.y3, e.x4, e.y4};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << what << " coordinate " << i;
}

// A document whose working images and preview scale the test sets.
class CropDoc : public PanoramaBase {
public:
    explicit CropDoc(int images, double previewScale = 1.0) : PanoramaBase(L"c", 1)
    {
        for (int i = 0; i < images; ++i)
            images_.push_back(namedImage(std::string(1, char('A' + i)), 8, 8));
        previewScale_ = previewScale;
    }
};

TEST(CropLine, EdgeMovesAndSwaps)
{
    // The axis-parallel 100 x 50 rectangle and a 3-4-5 rotated one (slope 0.75,
    // top edge 100 long, sides 50): corners (0,0) (80,60) (50,100) (-30,40).
    const _cornerstruct flat = rect(0, 0, 100, 50);
    const _cornerstruct turned = quad(0, 0, 80, 60, 50, 100, -30, 40);
    struct Case {
        const char* what;
        _cornerstruct q;
        int edge;
        double d;
        int swap;
        _cornerstruct expected;
    } cases[] = {
        {"left in", flat, 0, 10, 0, rect(10, 0, 100, 50)},
        {"right in", flat, 1, -20, 0, rect(0, 0, 80, 50)},
        {"top down", flat, 2, 5, 0, rect(0, 5, 100, 50)},
        {"bottom up", flat, 3, -10, 0, rect(0, 0, 100, 40)},
        {"left out", flat, 0, -15, 0, rect(-15, 0, 100, 50)},
        // Crossing the opposite edge swaps the corners back into order.
        {"top past bottom", flat, 2, 60, 2, rect(0, 50, 100, 60)},
        {"bottom past top", flat, 3, -70, 2, rect(0, -20, 100, 0)},
        {"left past right", flat, 0, 150, 1, rect(100, 0, 150, 50)},
        {"right past left", flat, 1, -130, 1, rect(-30, 0, 0, 50)},
        {"top onto bottom", flat, 2, 50, 2, rect(0, 50, 100, 50)},
        {"no edge", flat, 4, 10, 0, flat},
        // With rotation a shift d moves the edge by d / sqrt(1 + s^2) = d / 1.25
        // along its normal.
        {"turned left in", turned, 0, 25, 0, quad(16, 12, 80, 60, 50, 100, -14, 52)},
        {"turned right in", turned, 1, -25, 0, quad(0, 0, 64, 48, 34, 88, -30, 40)},
        {"turned top up", turned, 2, 12.5, 0, quad(-6, 8, 74, 68, 50, 100, -30, 40)},
        {"turned bottom out", turned, 3, 25, 0, quad(0, 0, 80, 60, 38, 116, -42, 56)},
        {"turned bottom past top", turned, 3, -75, 2, quad(6, -8, 86, 52, 80, 60, 0, 0)},
        {"turned right past left", turned, 1, -150, 1, quad(-16, -12, 0, 0, -30, 40, -46, 28)},
    };
    for (const Case& c : cases) {
        _cornerstruct q = c.q;
        EXPECT_EQ(PanoramaBase::MoveCropLine(c.d, c.edge, &q), c.swap) << c.what;
        expectQuad(q, c.expected, c.what);
    }
    EXPECT_EQ(PanoramaBase::MoveCropLine(5, 0, nullptr), 0);
}

TEST(CropLine, RotatedMovesKeepARectangle)
{
    const _cornerstruct start = quad(10, 20, 310, 41, 307.2, 81, 7.2, 60); // slope 0.07
    for (int edge = 0; edge < 4; ++edge) {
        for (double d : {-12.0, -0.5, 3.0, 17.25}) {
            _cornerstruct q = start;
            ASSERT_EQ(PanoramaBase::MoveCropLine(d, edge, &q), 0);
            const double s = (q.y2 - q.y1) / (q.x2 - q.x1);
            EXPECT_NEAR(s, 0.07, 1e-12);
            // Opposite sides parallel and equal, neighbouring sides perpendicular.
            EXPECT_NEAR(q.x2 - q.x1, q.x3 - q.x4, 1e-9);
            EXPECT_NEAR(q.y2 - q.y1, q.y3 - q.y4, 1e-9);
            EXPECT_NEAR((q.x2 - q.x1) * (q.x4 - q.x1) + (q.y2 - q.y1) * (q.y4 - q.y1), 0.0, 1e-6);
            // The moved edge's line shifted by d; the opposite one stayed.
            const double L = 1 + s * s;
            if (edge < 2) {
                const double k0 = start.x4 + s * start.y4, k1 = start.x3 + s * start.y3;
                EXPECT_NEAR(q.x4 + s * q.y4, edge == 0 ? k0 + d : k0, 1e-9);
                EXPECT_NEAR(q.x3 + s * q.y3, edge == 1 ? k1 + d : k1, 1e-9);
                EXPECT_NEAR(std::hypot(q.x2 - q.x1, q.y2 - q.y1),
                            std::hypot(start.x2 - start.x1, start.y2 - start.y1) + (edge == 0 ? -d : d) / std::sqrt(L),
                            1e-9);
            } else {
                const double c0 = start.y1 - s * start.x1, c3 = start.y4 - s * start.x4;
                EXPECT_NEAR(q.y1 - s * q.x1, edge == 2 ? c0 + d : c0, 1e-9);
                EXPECT_NEAR(q.y4 - s * q.x4, edge == 3 ? c3 + d : c3, 1e-9);
            }
        }
    }
}

TEST(CropLine, VerticalTopEdgeIsNudged)
{
    _cornerstruct q = quad(50, 0, 50, 0, 50, 40, 50, 40); // collapsed to a line
    PanoramaBase::MoveCropLine(0, 3, &q);
    for (double v : {q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(q.x2, 51); // the nudge stays in the quadrilateral
}

TEST(CropLine, Det) { EXPECT_EQ(PanoramaBase::det(2, 3, 5, 7), 2 * 7 - 3 * 5); }

TEST(CroppedSize, NoCropGivesZero)
{
    CropDoc doc(2);
    doc.cropCorners() = quad(10, 10, 0, 10, 0, 50, 10, 50); // corners 1 and 2 at x = 0
    int w = -1, h = -1, b = -1;
    _mapping m;
    m.width = 77;
    EXPECT_FALSE(doc.CalcCroppedSize(&w, &h, &b, &m));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(m.width, 77); // left alone
    EXPECT_EQ(doc.proposeCropScale(), 1.0);
}

TEST(CroppedSize, RenderAndPreviewScales)
{
    struct Case {
        int images;
        _cornerstruct crop;
        double preview, render;
        int w, h, border;
    } cases[] = {
        // 1000 x 500 working pixels: border 500 / 25 = 20 working pixels.
        {2, rect(10, 20, 1010, 520), 0.5, 1.0, 2000, 1080, 40},
        {1, rect(10, 20, 1010, 520), 0.5, 1.0, 2000, 1000, 0},
        {2, rect(10, 20, 1010, 520), 1.0, 0.5, 500, 270, 10},
        {2, rect(10, 20, 1010, 520), 0.3, 0.7, 2333, 1260, 47},
        {2, rect(10, 20, 1010, 520), 1.0, 1.0, 1000, 540, 20},
        {3, rect(0, 0, 1003.6, 512.4), 1.0, 1.0, 1004, 552, 20},
        // Below 25 rows there is no border.
        {2, rect(0, 0, 100, 24), 1.0, 1.0, 100, 24, 0},
        // A render above the preview scale.
        {2, rect(0, 0, 100, 50), 1.0, 2.0, 200, 108, 4},
        // Rotated (3-4-5, 1000 x 500): the border shift moves the edges by
        // 20 / 1.25 = 16 working pixels along their normals.
        {2, quad(0, 0, 800, 600, 500, 1000, -300, 400), 0.5, 1.0, 2000, 1064, 40},
        // A crop smaller than a pixel still gives one.
        {1, rect(0, 0, 0.2, 0.1), 1.0, 1.0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        CropDoc doc(c.images, c.preview);
        doc.config()->renderScale = c.render;
        doc.cropCorners() = c.crop;
        const _cornerstruct before = c.crop;
        int w = 0, h = 0, b = 0;
        ASSERT_TRUE(doc.CalcCroppedSize(&w, &h, &b, nullptr));
        EXPECT_EQ(w, c.w) << c.images << " " << c.preview << " " << c.render;
        EXPECT_EQ(h, c.h) << c.images << " " << c.preview << " " << c.render;
        EXPECT_EQ(b, c.border) << c.images << " " << c.preview << " " << c.render;
        expectQuad(doc.cropCorners(), before, "the document's crop is not changed");
    }
}

TEST(CroppedSize, MappingHoldsFullSizeCornersInRenderOrder)
{
    struct Case {
        _cornerstruct crop;
        double preview;
        int w, h;
        tpoint corners[4]; // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {rect(10, 20, 1010, 520), 0.5, 2000, 1080, {{20, 0}, {2020, 0}, {20, 1080}, {2020, 1080}}},
        {rect(10, 20, 1010, 520), 1.0, 1000, 540, {{10, 0}, {1010, 0}, {10, 540}, {1010, 540}}},
        // Truncation toward zero on both sides of the origin.
        {quad(0, 0, 800, 600, 500, 1000, -300, 400), 0.5, 2000, 1064,
         {{19, -25}, {1619, 1174}, {-619, 825}, {980, 2025}}},
    };
    for (const Case& c : cases) {
        CropDoc doc(2, c.preview);
        doc.cropCorners() = c.crop;
        int w, h, b;
        _mapping m;
        ASSERT_TRUE(doc.CalcCroppedSize(&w, &h, &b, &m));
        EXPECT_EQ(m.width, c.w);
        EXPECT_EQ(m.height, c.h);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.corners[i].x, c.corners[i].x) << "corner " << i;
            EXPECT_EQ(m.corners[i].y, c.corners[i].y) << "corner " << i;
        }
    }
}

TEST(CroppedSize, HostileValuesSaturate)
{
    CropDoc doc(2, 0.5);
    doc.cropCorners() = rect(0, 0, 1e12, 1e12);
    int w, h, b;
    _mapping m;
    ASSERT_TRUE(doc.CalcCroppedSize(&w, &h, &b, &m));
    EXPECT_EQ(w, INT_MAX);
    EXPECT_EQ(h, INT_MAX);
    EXPECT_EQ(m.corners[3].x, INT_MAX);
    EXPECT_GE(b, 0);

    doc.cropCorners() = rect(0, 0, 100, 50);
    for (double r : {std::nan(""), -1.0}) {
        doc.config()->renderScale = r;
        ASSERT_TRUE(doc.CalcCroppedSize(&w, &h, &b, nullptr));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(b, 0);
    }
    // The outputs may be left out.
    doc.config()->renderScale = 1.0;
    EXPECT_TRUE(doc.CalcCroppedSize(nullptr, nullptr, nullptr, nullptr));
}

TEST(CroppedSize, HundredMegapixelProposal)
{
    struct Case {
        int images;
        _cornerstruct crop;
        double preview;
        double expected;
    } cases[] = {
        {1, rect(0, 0, 12000, 10000), 1.0, std::sqrt(100e6 / 120e6)},
        {1, rect(0, 0, 9000, 10000), 1.0, 1.0},
        {1, rect(0, 0, 10000, 10000), 1.0, 1.0}, // exactly at the limit
        // The border rows do not count: 10000 x (10800 - 2 x 400).
        {2, rect(0, 0, 5000, 5000), 0.5, 1.0},
        {2, rect(0, 0, 6000, 5000), 0.5, std::sqrt(100e6 / 120e6)},
        // 60000 x 30000 full-size pixels.
        {1, rect(0, 0, 6000, 3000), 0.1, std::sqrt(100e6 / 1800e6)},
    };
    for (const Case& c : cases) {
        CropDoc doc(c.images, c.preview);
        doc.cropCorners() = c.crop;
        doc.config()->renderScale = 0.25;
        EXPECT_NEAR(doc.proposeCropScale(), c.expected, 1e-12) << c.crop.x2 << " " << c.preview;
        EXPECT_EQ(doc.config()->renderScale, 0.25); // put back
    }
    EXPECT_NEAR(std::sqrt(100e6 / 120e6), 0.9129, 1e-4);
}

} // namespace

TEST(AutomaticCrop, AStripThatClimbsOrFallsKeepsAtMostOneDegree)
{
    // Three frames of 1100 x 800, 1000 apart, each `step` lower than the last:
    // the crop follows the strip's slope up to one degree either way.
    struct Case {
        int step;
        double degrees; // the crop's top edge, y downwards
    };
    const double oneDegree = 1.0;
    const auto slope = [](int step) { return std::atan(2.0 * step / 3100.0) * 180 / M_PI; };
    const Case cases[] = {{0, 0.0},      {8, slope(8)},    {-8, slope(-8)},
                          {90, oneDegree}, {-90, -oneDegree}, {300, oneDegree}};
    for (const Case& c : cases) {
        CropDoc doc(3);
        for (int i = 0; i < 3; ++i) {
            _SRImgState& s = doc.image(i)->srState;
            s.posX = 1000 * i;
            s.posY = 400 + c.step * i;
            s.corners = rect(0, 0, 1100, 800);
        }
        ASSERT_TRUE(doc.CalcCrop(false));
        const _cornerstruct& q = doc.cropCorners();
        ASSERT_GT(q.x2, q.x1) << c.step;
        EXPECT_NEAR(std::atan2(q.y2 - q.y1, q.x2 - q.x1) * 180 / M_PI, c.degrees, 1e-6) << c.step;
    }
}

TEST(OverlapCheck, CutsEachSideOfAWideOverlap)
{
    // Two aligned frames of widths wl and wr overlapping by c: each side
    // loses f = c - min(wl, wr) / 2 columns, or c / 3 when the overlap is
    // wider than the narrower frame (c < 2 f).
    struct Doc : PanoramaBase {
        Doc(int wl, int wr) : PanoramaBase(L"o", 1)
        {
            images_.push_back(namedImage("L", wl, 20));
            images_.push_back(namedImage("R", wr, 20));
        }
    };
    struct Case {
        int wl, wr, c;
        bool aligned;
        bool result;
        int cut, offset; // per side, and the right frame's offset after
    };
    const Case cases[] = {
        {100, 100, 80, true, true, 30, 20},  // f = 80 - 50
        {100, 200, 120, true, true, 40, 40}, // f = 70, but 120 < 140: 120 / 3
        {100, 200, 150, true, true, 50, 50}, // f = 100 > 75: 150 / 3
        {100, 100, 50, true, false, 0, 50},  // f = 0: nothing to cut
        {100, 100, 80, false, true, 0, 80},  // not aligned: left as it is
    };
    for (const Case& k : cases) {
        Doc doc(k.wl, k.wr);
        PanoImage* r = doc.image(1);
        r->srState.offsetX = k.c;
        r->srState.aligned = k.aligned;
        EXPECT_EQ(doc.MaxOverlapCheck(0), k.result) << k.c;
        EXPECT_EQ(doc.image(0)->width, k.wl - k.cut) << k.c;
        EXPECT_EQ(r->width, k.wr - k.cut) << k.c;
        EXPECT_EQ(r->srState.offsetX, k.offset) << k.c;
        EXPECT_FALSE(r->srState.aligned) << k.c;
    }
}
