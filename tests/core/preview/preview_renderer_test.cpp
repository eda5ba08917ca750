#include "core/preview/preview_renderer.h"

#include "core/preview/editor_colors.h"
#include "core/project/project_file.h"
#include "core/preview/thumbnail_renderer.h"
#include "io/color_management.h"
#include "tests/core/preview/preview_fixtures.h"
#include "tests/io/color_test_profiles.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using orx::DisplayProps;
using orx::PanoImage;
using orx::PreviewRenderer;
using orx::test::bg;
using orx::test::rgb;
using orx::test::TestPano;
using orx::test::word;

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedBackground = orx::EditorColors::editor_background;
        orx::EditorColors::editor_background = 0x405060;
        DisplayProps::scrollBars = orx::test::Scroll::bars;
    }
    void TearDown() override
    {
        orx::EditorColors::editor_background = savedBackground;
        DisplayProps::scrollBars = nullptr;
    }
    QImage paint(int w, int h, int zoom = 0, QRect dirty = {})
    {
        props.zoom = zoom;
        QImage canvas(w, h, QImage::Format_RGB32);
        canvas.fill(0xFF000000u);
        renderer.render(&doc, &props, &canvas, dirty.isNull() ? canvas.rect() : dirty);
        return canvas;
    }

    uint32_t savedBackground = 0;
    TestPano doc;
    orx::test::Scroll scroll;
    DisplayProps props{nullptr, &scroll};
    PreviewRenderer renderer{&doc};
};

std::tuple<int, int, int, int> tie(const orx::_trect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Distinct opaque colour of each source pixel.
uint32_t code(int x, int y) { return uint32_t(x + 1) << 16 | uint32_t(y + 1) << 8 | 0x11u; }

TEST_F(RendererTest, ZoomZeroShowsPixelForPixelAndTheCanvasIsValidRgb32)
{
    doc.add(orx::test::image8(8, 4, code), 3, 2);
    const QImage c = paint(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 11 && y >= 2 && y < 6;
            ASSERT_EQ(rgb(c, x, y), inside ? code(x - 3, y - 2) : bg()) << x << "," << y;
            ASSERT_EQ(word(c, x, y) >> 24, 0xFFu) << x << "," << y;
        }
    // Scrolled by (2, 1): the image moves up and left by as much.
    scroll = {2, 1};
    const QImage s = paint(20, 10);
    EXPECT_EQ(rgb(s, 1, 1), code(0, 0));
    EXPECT_EQ(rgb(s, 0, 0), bg());
}

TEST_F(RendererTest, ZoomMinusTwoStepsBy1365)
{
    EXPECT_EQ(PreviewRenderer::stepOf(-2), 1365);
    doc.add(orx::test::image8(12, 12, code), 0, 0);
    const QImage c = paint(36, 36, -2);
    // Runs of equal source columns along row 0 and of rows along column 0.
    for (bool columns : {true, false}) {
        std::vector<int> runs;
        uint32_t last = 0;
        for (int i = 0; i < 36; ++i) {
            const uint32_t p = columns ? rgb(c, i, 0) : rgb(c, 0, i);
            if (runs.empty() || p != last)
                runs.push_back(0);
            ++runs.back();
            last = p;
        }
        ASSERT_GE(runs.size(), 2u);
        EXPECT_EQ(runs[0], 4) << columns; // 0, 1365, 2730 and 4095 all below 4096
        for (size_t k = 1; k + 1 < runs.size(); ++k)
            EXPECT_TRUE(runs[k] == 3 || runs[k] == 4) << columns << " run " << k << ": " << runs[k];
    }
    EXPECT_EQ(rgb(c, 4, 0), code(1, 0));
}

TEST_F(RendererTest, StripHasNoGapsAtAnyLevelAndBackgroundBeyond)
{
    for (int i = 0; i < 3; ++i)
        doc.add(orx::test::flat8(500, 40, 0x00FF0000u >> (8 * i)), 500 * i, 0);
    for (int zoom = orx::kZoomMin; zoom <= orx::kZoomMax; ++zoom) {
        const QImage c = paint(1600, 50, zoom);
        // Destination edges are rounded to the nearest canvas column.
        const int end = std::min(int(DisplayProps::ScaleD(1500, zoom) + 0.5), c.width());
        for (int x = 0; x < end; ++x)
            ASSERT_NE(rgb(c, x, 0), bg()) << "gap at " << x << " level " << zoom;
        if (end < c.width()) {
            EXPECT_EQ(rgb(c, end, 0), bg()) << zoom;
        }
    }
}

TEST_F(RendererTest, OnlyTheDirtyRectangleIsPainted)
{
    doc.add(orx::test::flat8(100, 100, 0x00FF0000u), 0, 0);
    props.zoom = 0;
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(0xFF123456u);
    renderer.render(&doc, &props, &canvas, QRect(10, 10, 5, 5));
    EXPECT_EQ(word(canvas, 0, 0), 0xFF123456u);
    EXPECT_EQ(word(canvas, 15, 15), 0xFF123456u);
    EXPECT_EQ(word(canvas, 12, 12), 0xFFFF0000u);
    EXPECT_EQ(renderer.canvasWidth, 100);
    EXPECT_EQ(renderer.canvasHeight, 100);
    QImage gray(10, 10, QImage::Format_Grayscale8);
    renderer.render(&doc, &props, &gray, gray.rect()); // other depths are left alone
    renderer.render(nullptr, nullptr, &canvas, QRect(-50, -50, 10, 10));
    renderer.render(&doc, &props, &canvas, QRect(-50, -50, 10, 10)); // nothing of it on the canvas
    EXPECT_EQ(word(canvas, 0, 0), 0xFF123456u);
}

TEST_F(RendererTest, OverlapsAverageBeforeBlendingAndKeepTheLeftAfter)
{
    struct Case {
        int status;
        uint32_t overlap;
    } cases[] = {{1, 0x7F007Fu}, {8, 0x7F007Fu}, {9, 0xFF0000u}, {12, 0xFF0000u}};
    for (const Case& c : cases) {
        TestPano d;
        d.add(orx::test::flat8(10, 4, 0x00FF0000u), 0, 0);
        d.add(orx::test::flat8(10, 4, 0x000000FFu), 6, 0);
        d.setStatus(c.status);
        QImage canvas(20, 4, QImage::Format_RGB32);
        renderer.render(&d, &props, &canvas, canvas.rect());
        EXPECT_EQ(rgb(canvas, 2, 1), 0xFF0000u) << c.status;
        EXPECT_EQ(rgb(canvas, 8, 1), c.overlap) << c.status;
        EXPECT_EQ(rgb(canvas, 12, 1), 0x0000FFu) << c.status;
        EXPECT_EQ(rgb(canvas, 17, 1), bg()) << c.status;
    }
}

TEST_F(RendererTest, TransparentPixelsNeverCover)
{
    // Right image: transparent except its last column, lying half over the left one.
    doc.add(orx::test::flat8(6, 2, 0x0000FF00u), 0, 0);
    doc.add(orx::test::image8(8, 2, [](int x, int) { return x == 7 ? 0x000000FFu : 0xFF00FF00u; }), 3, 0);
    const QImage c = paint(14, 2);
    EXPECT_EQ(rgb(c, 4, 0), 0x00FF00u); // the left image stays under no data
    EXPECT_EQ(rgb(c, 8, 0), bg());      // no data over nothing: background
    EXPECT_EQ(rgb(c, 10, 0), 0x0000FFu);
    EXPECT_EQ(rgb(c, 12, 1), bg());
}

TEST_F(RendererTest, ResultReplacesTheStripInEveryEditMode)
{
    doc.add(orx::test::flat8(30, 10, 0x000000FFu), 0, 0);
    doc.add(orx::test::flat8(30, 10, 0x0000FF00u), 30, 0);
    doc.setResult(orx::test::image8(20, 6, [](int x, int) { return x < 10 ? 0x00AA0000u : 0x00BB0000u; }));
    for (int mode = 0; mode <= 12; ++mode) {
        doc.setMode(mode);
        const QImage c = paint(40, 12);
        EXPECT_EQ(rgb(c, 0, 0), 0xAA0000u) << mode;
        EXPECT_EQ(rgb(c, 19, 5), 0xBB0000u) << mode;
        EXPECT_EQ(rgb(c, 25, 2), bg()) << mode;
        EXPECT_EQ(rgb(c, 5, 8), bg()) << mode;
    }
    // At level 1 (half size) the result's 20 columns take 10.
    doc.setMode(0);
    const QImage half = paint(40, 12, 1);
    EXPECT_EQ(rgb(half, 4, 0), 0xAA0000u);
    EXPECT_EQ(rgb(half, 5, 0), 0xBB0000u);
    EXPECT_EQ(rgb(half, 10, 0), bg());
}

TEST_F(RendererTest, ImageSelectionLaysImagesOutWhateverTheirPlacement)
{
    doc.add(orx::test::flat8(20, 10, 0x000000FFu), 500, 70); // strip placements are ignored
    doc.add(orx::test::flat8(9, 15, 0x00FF00FFu), -30, 3);
    doc.add(orx::test::flat8(7, 5, 0x0000FF00u), 0, 0);
    doc.setMode(1);
    struct Case {
        int zoom;
        std::vector<orx::_trect> rects;
        orx::_trect extent;
    } cases[] = {
        {0, {{4, 4, 24, 14}, {40, 4, 49, 19}, {65, 4, 72, 9}}, {0, 0, 76, 23}},
        {1, {{4, 4, 14, 9}, {30, 4, 34, 11}, {50, 4, 53, 6}}, {0, 0, 57, 15}},
        {-1, {{4, 4, 44, 24}, {60, 4, 78, 34}, {94, 4, 108, 14}}, {0, 0, 112, 38}},
    };
    for (const Case& c : cases) {
        props.zoom = c.zoom;
        std::vector<orx::_trect> rects(3);
        const orx::_trect extent = PreviewRenderer::getImgSelectPositions(rects.data(), &doc, &props);
        EXPECT_EQ(tie(extent), tie(c.extent)) << c.zoom;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tie(rects[size_t(i)]), tie(c.rects[size_t(i)])) << c.zoom << " image " << i;
    }
    const QImage c = paint(80, 30);
    EXPECT_EQ(rgb(c, 4, 4), 0x0000FFu);
    EXPECT_EQ(rgb(c, 23, 13), 0x0000FFu);
    EXPECT_EQ(rgb(c, 30, 5), bg()); // the 16-pixel gap
    EXPECT_EQ(rgb(c, 44, 18), 0xFF00FFu);
    EXPECT_EQ(rgb(c, 71, 8), 0x00FF00u); // clear of the link's cap at (65, 6)
    EXPECT_EQ(rgb(c, 2, 2), bg());
    for (int y = 0; y < 30; ++y) // thumbnails may lie outside the dirty area, still valid RGB32
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(word(c, x, y) >> 24, 0xFFu);
    // Scrolling shifts the rectangles, not the extent.
    scroll = {10, 2};
    props.zoom = 0;
    std::vector<orx::_trect> rects(3);
    EXPECT_EQ(tie(PreviewRenderer::getImgSelectPositions(rects.data(), &doc, &props)), tie({0, 0, 76, 23}));
    EXPECT_EQ(tie(rects[0]), tie({-6, 2, 14, 12}));
    TestPano empty;
    EXPECT_EQ(tie(PreviewRenderer::getImgSelectPositions(nullptr, &empty, &props)), tie({0, 0, 0, 4}));
}

TEST_F(RendererTest, ThumbnailPixelsScaleIntoTheirRectangle)
{
    doc.add(orx::test::image8(4, 2, [](int x, int y) { return x == 3 && y == 1 ? 0xFF000000u : code(x, y); }), 0, 0);
    doc.add(orx::test::image16(2, 2, [](int, int) { return 0x0000AB00CD00EF00ull; }), 0, 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(0xFF000000u);
    orx::_trect dest{-2, 2, 6, 6}; // twice the size, starting left of the canvas
    orx::ThumbnailRenderer::renderImage(&doc, &props, &canvas, 0, &dest, nullptr);
    EXPECT_EQ(word(canvas, 0, 2), code(1, 0)); // top byte cleared
    EXPECT_EQ(word(canvas, 3, 5), code(2, 1));
    EXPECT_EQ(word(canvas, 5, 5), bg()); // no data: the background
    EXPECT_EQ(word(canvas, 6, 2), 0xFF000000u); // outside the rectangle
    orx::_trect small{8, 8, 10, 10};
    orx::ThumbnailRenderer::renderImage(&doc, &props, &canvas, 1, &small, nullptr);
    EXPECT_EQ(word(canvas, 9, 9), 0xABCDEFu);
    orx::_trect empty{5, 5, 5, 9}, wild{-100000, -100000, 100000, 100000};
    orx::ThumbnailRenderer::renderImage(&doc, &props, &canvas, 0, &empty, nullptr);
    orx::ThumbnailRenderer::renderImage(&doc, &props, &canvas, 7, &wild, nullptr);
    orx::ThumbnailRenderer::renderImage(&doc, &props, &canvas, 0, &wild, nullptr); // clipped to the canvas
}

TEST_F(RendererTest, SixteenBitImagesShowTheirHighBytes)
{
    doc.add(orx::test::image16(3, 1,
                               [](int x, int) -> uint64_t {
                                   if (x == 1)
                                       return 0xFF00123412341234ull; // no data by the high byte of T
                                   return x == 0 ? 0x00FFFF1112223433ull : 0x00AA00BBFFCC01DDull;
                               }),
            0, 0);
    const QImage c = paint(4, 1);
    EXPECT_EQ(rgb(c, 0, 0), 0xFF1234u);
    EXPECT_EQ(rgb(c, 1, 0), bg());
    EXPECT_EQ(rgb(c, 2, 0), 0x00FF01u); // R 0x00BB, G 0xFFCC, B 0x01DD
    EXPECT_EQ(rgb(c, 3, 0), bg());
}

TEST_F(RendererTest, ExposureTablesPlainAndBlendedByTransparency)
{
    PanoImage* a = doc.add(orx::test::image8(2, 1, [](int x, int) { return x == 0 ? 0x00C80000u : 0x80C80000u; }), 0, 0);
    PanoImage* b = doc.add(orx::test::flat8(2, 1, 0x00000000u), 4, 0);
    for (int v = 0; v < 256; ++v) {
        a->srState.expLUT[v] = uint8_t(v / 2);
        b->srState.expLUT[v] = uint8_t(255 - v);
    }
    b->srState.expLUTValid = true;
    // Without the flag the pixels are copied as they are.
    EXPECT_EQ(rgb(paint(6, 1), 0, 0), 0xC80000u);
    a->srState.expLUTValid = true;
    struct Case {
        int status;
        uint32_t opaque, half;
    } cases[] = {
        {5, 0x640000u, 0x640000u}, // own table only
        // (100 * 127 + 55 * 128 + 127) / 255 = 77; (0 + 255 * 128 + 127) / 255 = 128
        {9, 0x640000u, 0x4D8080u},
    };
    for (const Case& c : cases) {
        doc.setStatus(c.status);
        const QImage img = paint(6, 1);
        EXPECT_EQ(rgb(img, 0, 0), c.opaque) << c.status;
        EXPECT_EQ(rgb(img, 1, 0), c.half) << c.status;
        EXPECT_EQ(rgb(img, 4, 0), 0xFFFFFFu) << c.status; // the last image: its own table
    }
}

// The display transform covers the whole canvas, not only the dirty area.
TEST_F(RendererTest, DisplayTransformCoversTheWholeCanvas)
{
    cmsHPROFILE monitor = orx::test::createMonitorProfile();
    orx::ColorManagement::hMonitorProfile = monitor;
    orx::ColorManagement::cmsEnabled = true;
    orx::ColorManagement::displayTransformEnabled = true;
    auto* cm = new orx::ColorManagement;
    cm->setMemoryInputProfile(nullptr, 0);
    ASSERT_NE(cm->getDisplayTransform(), nullptr);
    doc.add(orx::test::flat8(20, 20, 0x00306090u), 0, 0);
    QImage plain = paint(40, 40);
    doc.setColorManagement(cm);
    QImage canvas = plain.copy();
    renderer.render(&doc, &props, &canvas, QRect(0, 0, 20, 20));
    EXPECT_NE(rgb(canvas, 5, 5), rgb(plain, 5, 5));
    EXPECT_NE(rgb(canvas, 30, 30), rgb(plain, 30, 30)); // outside the dirty area too
    EXPECT_EQ(word(canvas, 30, 30) >> 24, 0xFFu);
    EXPECT_EQ(word(canvas, 5, 5) >> 24, 0xFFu);

    // The thumbnail transforms exactly its own rectangle.
    doc.setSize(20, 20);
    std::vector<uint32_t> buf(30 * 30, 0x00010203u);
    auto line = [](void* u, int y) { return reinterpret_cast<unsigned char*>(static_cast<uint32_t*>(u) + 30 * y); };
    orx::_trect at{5, 5, 0, 0};
    PreviewRenderer::renderThumb(&doc, &at, buf.data(), line, 10, 10, 30, 30);
    EXPECT_EQ(buf[0], 0x00010203u);
    EXPECT_NE(buf[10 * 30 + 10] & 0xFFFFFFu, 0x306090u);
    doc.setColorManagement(nullptr); // deletes cm
    orx::ColorManagement::hMonitorProfile = nullptr;
    cmsCloseProfile(monitor);
}

// A renderer whose image copy fails: the overlays are still drawn and
// the canvas is still valid RGB32.
struct FailingRenderer : PreviewRenderer {
    using PreviewRenderer::PreviewRenderer;
    int bands = 0, panels = 0;
    void UpdatePic(orx::_PREVUPDATEINFO*) override { throw std::bad_alloc(); }
    void RedrawBands(orx::PanoramaBase*, DisplayProps*, QPainter* p, int w, int h) override
    {
        ++bands;
        EXPECT_TRUE(p->isActive());
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 20);
    }
    void copyHelpPanel(orx::PanoramaBase*, QImage*, QRect) override { ++panels; }
};

TEST_F(RendererTest, ExceptionsAreDroppedAndTheOverlaysStillDrawn)
{
    doc.add(orx::test::flat8(10, 10, 0x000000FFu), 0, 0);
    FailingRenderer failing(&doc);
    QImage canvas(30, 20, QImage::Format_RGB32);
    failing.render(&doc, &props, &canvas, canvas.rect());
    EXPECT_EQ(failing.bands, 1);
    EXPECT_EQ(failing.panels, 1);
    EXPECT_EQ(word(canvas, 2, 2), 0xFF000000u | bg());
}

TEST(PreviewRendererParts, PensFontAndHelpers)
{
    PreviewRenderer r;
    for (const QPen* p : {&r.penSelected, &r.penSelected3, &r.penDragLine, &r.penPaleDashed, &r.penWhiteDotted}) {
        EXPECT_EQ(p->capStyle(), Qt::SquareCap);
        EXPECT_EQ(p->joinStyle(), Qt::BevelJoin);
        EXPECT_EQ(p->color().alpha(), 255);
    }
    EXPECT_EQ(r.penSelected3.width(), 3);
    EXPECT_EQ(r.penPaleDashed.style(), Qt::DashLine);
    EXPECT_EQ(r.brushDragLine.style(), Qt::SolidPattern);
    EXPECT_EQ(r.brushDragLine.color().rgb() & 0xFFFFFFu, orx::EditorColors::drag_line & 0xFFFFFFu);
    EXPECT_EQ(r.font.family(), "Tahoma");
    EXPECT_TRUE(r.font.bold());
    EXPECT_EQ(r.font.pixelSize(), 11);
    EXPECT_EQ(PreviewRenderer::strrender1, "Horizont");
    EXPECT_EQ(r.canvasWidth, 0);
}

TEST(PreviewRendererParts, MergePixelsAndRowAccess)
{
    struct Case {
        unsigned a, b, out;
    } cases[] = {
        {0x11203040u, 0x80FF0000u, 0x118F1820u}, // T of b = 128
        {0x00FFFFFFu, 0x00000000u, 0x00000000u}, // b opaque: b's colour
        {0xAA123456u, 0xFF000000u, 0xAA123456u}, // b transparent: a's colour and T
    };
    for (const Case& c : cases)
        EXPECT_EQ(orx::mergePixels(c.a, c.b), c.out) << std::hex << c.a << " " << c.b;
    QImage img(3, 3, QImage::Format_RGB32);
    EXPECT_EQ(orx::getQILine(&img, 1), img.scanLine(1));
    EXPECT_EQ(orx::getQILine(&img, -1), nullptr);
    EXPECT_EQ(orx::getQILine(&img, 3), nullptr);
    EXPECT_EQ(orx::getQILine(nullptr, 0), nullptr);
}

} // namespace

namespace {

// A caller's plain buffer of 32-bit pixels with its row callback.
struct Buffer {
    int w, h;
    std::vector<uint32_t> px;
    Buffer(int w_, int h_, uint32_t fill) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    static unsigned char* line(void* u, int y)
    {
        auto* b = static_cast<Buffer*>(u);
        return reinterpret_cast<unsigned char*>(b->px.data() + size_t(b->w) * size_t(y));
    }
    uint32_t at(int x, int y) const { return px[size_t(w) * size_t(y) + size_t(x)]; }
    void thumb(orx::PanoramaBase* doc, orx::_trect at, int tw, int th)
    {
        PreviewRenderer::renderThumb(doc, &at, this, line, tw, th, w, h);
    }
};

uint32_t avg(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8)
        out |= ((((a >> s) & 255) + ((b >> s) & 255)) / 2) << s;
    return out;
}

// The project file's thumbnail writer is bound to renderThumb as it stands.
static_assert(std::is_same_v<decltype(&PreviewRenderer::renderThumb), orx::ProjectFile::ThumbRenderProc>);

class ThumbTest : public RendererTest {};

TEST_F(ThumbTest, WholeDocumentAgainstAHandComputedThumb)
{
    auto a = [](int x, int y) { return 0x00200000u | uint32_t(x) << 8 | uint32_t(y); };
    auto b = [](int x, int y) { return 0x00004000u | uint32_t(x) << 16 | uint32_t(y); };
    const uint32_t B = 0xFF000000u | bg(), O = 0x11111111u;
    // A 4 x 2 at (0, 0) and B 4 x 2 at (4, 1) in an 8 x 3 preview, drawn 4 x 3
    // at (1, 1) of a 6 x 5 buffer: xStep 8192 (every second column), yStep 4096.
    struct Case {
        int bx, status, overlaps;
        uint32_t rows[3][4];
    } cases[] = {
        {4, 0, 0, {{a(0, 0), a(2, 0), B, B}, {a(0, 1), a(2, 1), b(0, 0), b(2, 0)}, {B, B, b(0, 1), b(2, 1)}}},
        // B at x 2 overlaps A's column 2: mixed before blending or without overlaps, else A stays.
        {2, 0, 0, {{a(0, 0), a(2, 0), B, B}, {a(0, 1), avg(a(2, 1), b(0, 0)), b(2, 0), B}, {B, b(0, 1), b(2, 1), B}}},
        {2, 9, 0, {{a(0, 0), a(2, 0), B, B}, {a(0, 1), avg(a(2, 1), b(0, 0)), b(2, 0), B}, {B, b(0, 1), b(2, 1), B}}},
        {2, 9, 1, {{a(0, 0), a(2, 0), B, B}, {a(0, 1), a(2, 1), b(2, 0), B}, {B, b(0, 1), b(2, 1), B}}},
    };
    for (const Case& c : cases) {
        TestPano d;
        d.add(orx::test::image8(4, 2, a), 0, 0);
        d.add(orx::test::image8(4, 2, b), c.bx, 1);
        d.setSize(8, 3);
        d.setStatus(c.status);
        d.setOverlapCount(c.overlaps);
        Buffer buf(6, 5, O);
        buf.thumb(&d, {1, 1, 0, 0}, 4, 3);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
                EXPECT_EQ(buf.at(x, y), inside ? c.rows[y - 1][x - 1] : O)
                    << "b at " << c.bx << " status " << c.status << " overlaps " << c.overlaps << " (" << x << ", "
                    << y << ")";
            }
    }
}

TEST_F(ThumbTest, ResultStepZeroMultiRowAndBufferBounds)
{
    const uint32_t O = 0x11111111u;
    // The result, 16-bit: high bytes with the transparency cleared; columns
    // beyond the result are left alone.
    doc.add(orx::test::flat8(8, 2, 0x00FFFFFFu), 0, 0);
    doc.setResult(orx::test::image16(4, 2, [](int x, int y) { return 0x8000000000000000ull | uint64_t(x) << 40 | uint64_t(y) << 8; }));
    doc.setSize(8, 2);
    Buffer r(2, 1, O);
    r.thumb(&doc, {0, 0, 0, 0}, 2, 1); // xStep 16384: result columns 0, then 4 (outside)
    EXPECT_EQ(r.at(0, 0), 0x00000000u);
    EXPECT_EQ(r.at(1, 0), O);
    doc.setSize(4, 2);
    Buffer r2(2, 2, O);
    r2.thumb(&doc, {0, 0, 0, 0}, 2, 2);
    EXPECT_EQ(r2.at(1, 1), 0x00020001u);

    // A step of 0 (a document smaller than 1/4096 of the thumb) draws nothing.
    TestPano empty;
    Buffer e(4, 4, O);
    e.thumb(&empty, {0, 0, 0, 0}, 4, 4);
    TestPano tiny;
    tiny.add(orx::test::flat8(1, 1, 0u), 0, 0);
    tiny.setSize(1, 1);
    Buffer t(5000, 1, O);
    t.thumb(&tiny, {0, 0, 0, 0}, 5000, 1);
    e.thumb(&tiny, {0, 0, 0, 0}, 0, 4);
    e.thumb(&tiny, {0, 0, 0, 0}, -3, 4);
    EXPECT_EQ(std::count(e.px.begin(), e.px.end(), O), 16);
    EXPECT_EQ(std::count(t.px.begin(), t.px.end(), O), 5000);

    // A multi-row document before its render is not drawn here.
    TestPano multi;
    ASSERT_TRUE(multi.setPanoMode(orx::kPanoMultiRow));
    multi.add(orx::test::flat8(4, 4, 0u), 0, 0);
    multi.setSize(4, 4);
    e.thumb(&multi, {0, 0, 0, 0}, 4, 4);
    EXPECT_EQ(std::count(e.px.begin(), e.px.end(), O), 16);

    // A rectangle reaching past the buffer: only the buffer is written.
    TestPano one;
    one.add(orx::test::flat8(4, 4, 0x00ABCDEFu), 0, 0);
    one.setSize(4, 4);
    Buffer g(3, 3, O);
    g.thumb(&one, {1, 1, 0, 0}, 4, 4);
    g.thumb(&one, {-2, -2, 0, 0}, 4, 4);
    EXPECT_EQ(g.at(2, 2), 0x00ABCDEFu);
    EXPECT_EQ(g.at(0, 0), 0x00ABCDEFu);
    EXPECT_EQ(g.at(2, 0), O);
}

} // namespace

namespace {

// One image copied straight into a 4 x 1 canvas.
struct PicFixture {
    QImage canvas{4, 1, QImage::Format_RGB32};
    std::unique_ptr<PanoImage> src;
    orx::_PREVUPDATEINFO info;
    uint32_t at(int x) const { return word(canvas, x, 0); }
    void set(int x, uint32_t v) { reinterpret_cast<uint32_t*>(canvas.scanLine(0))[x] = v; }
    explicit PicFixture(std::vector<uint32_t> pixels)
    {
        src.reset(orx::test::image8(int(pixels.size()), 1, [&pixels](int x, int) { return pixels[size_t(x)]; }));
        canvas.fill(0xFF000000u | bg());
        info.srcWidth = src->width;
        info.srcHeight = 1;
        info.target = &canvas;
        info.dstX1 = 4;
        info.dstY1 = 1;
        info.image = info.nextImage = info.drawImage = src.get();
    }
};

TEST_F(RendererTest, UpdatePicCopiesMixesAndFillsTheBackground)
{
    const uint32_t B = 0xFF000000u | bg();
    // Source: opaque red, transparent, half-transparent blue; fourth column beyond the source.
    PicFixture f({0x00FF0000u, 0xFF00FF00u, 0x800000FFu});
    renderer.UpdatePic(&f.info);
    EXPECT_EQ(f.at(0), 0x00FF0000u);
    EXPECT_EQ(f.at(1), B); // transparent source: background
    EXPECT_EQ(f.at(2), 0x800000FFu);
    EXPECT_EQ(f.at(3), B); // outside the source
    // Second image over the first: both opaque average; an opaque one over
    // a partly transparent one replaces it; onto background it is written.
    PicFixture g({0x000000FFu, 0x000000FFu, 0x80FF0000u, 0x00000000u});
    g.set(0, 0x00FF0000u);
    g.set(1, 0x40FF0000u);
    renderer.UpdatePic(&g.info);
    EXPECT_EQ(g.at(0), 0x007F007Fu);
    EXPECT_EQ(g.at(1), 0x000000FFu);
    EXPECT_EQ(g.at(2), 0x80FF0000u);
    EXPECT_EQ(g.at(3), 0x00000000u);
    // A partly transparent pixel over an opaque one mixes by its transparency.
    PicFixture h({0x80FF0000u});
    h.set(0, 0x000000FFu);
    h.info.dstX1 = 1;
    renderer.UpdatePic(&h.info);
    EXPECT_EQ(h.at(0), 0x007F0080u); // R (255*127 + 127)/255, B (255*128 + 127)/255
    // Already blended overlaps: the pixel drawn first stays.
    PicFixture k({0x000000FFu});
    k.set(0, 0x00FF0000u);
    k.info.blended = 1;
    k.info.dstX1 = 1;
    renderer.UpdatePic(&k.info);
    EXPECT_EQ(k.at(0), 0x00FF0000u);
    // No image: background over the whole rectangle; a hostile rectangle
    // is limited to the canvas.
    PicFixture e({0x00123456u});
    e.info.drawImage = nullptr;
    e.info.dstX0 = -1000000;
    e.info.dstX1 = 1000000;
    e.info.dstY1 = 1000000;
    renderer.UpdatePic(&e.info);
    EXPECT_EQ(e.at(0), B);
    EXPECT_EQ(e.at(3), B);
    // Sizes claiming more than the image holds are not read past it.
    PicFixture o({0x00123456u});
    o.info.srcWidth = 1000;
    o.info.srcHeight = 1000;
    renderer.UpdatePic(&o.info);
    EXPECT_EQ(o.at(0), 0x00123456u);
    EXPECT_EQ(o.at(1), B);
}

TEST_F(RendererTest, UpdatePicZoomAndClip)
{
    // Level -1 doubles the columns; a rectangle starting left of the canvas
    // skips the columns that fall outside.
    PicFixture f({0x00000001u, 0x00000002u, 0x00000003u});
    f.info.step = PreviewRenderer::stepOf(-1);
    f.info.dstX0 = -2;
    f.info.dstX1 = 6;
    renderer.UpdatePic(&f.info);
    EXPECT_EQ(f.at(0), 0x00000002u);
    EXPECT_EQ(f.at(1), 0x00000002u);
    EXPECT_EQ(f.at(2), 0x00000003u);
    EXPECT_EQ(f.at(3), 0x00000003u);
    // A 16-bit image through UpdatePic16; the 8-bit copy refuses it.
    std::unique_ptr<PanoImage> wide(orx::test::image16(2, 1, [](int x, int) {
        return x == 0 ? 0x00AAFF1112223433ull : 0xFF00000000000000ull;
    }));
    PicFixture g({0, 0});
    g.info.drawImage = wide.get();
    g.info.dstX1 = 2;
    renderer.UpdatePic16(&g.info);
    EXPECT_EQ(g.at(0), 0x00FF1234u);
    EXPECT_EQ(g.at(1), 0xFF000000u | bg());
    PicFixture h({0, 0});
    h.info.drawImage = wide.get();
    renderer.UpdatePic(&h.info);
    EXPECT_EQ(h.at(0), 0xFF000000u | bg());
    EXPECT_EQ(PreviewRenderer::stepOf(0), 4096);
    EXPECT_EQ(PreviewRenderer::stepOf(3), 4 * 4096);
    EXPECT_EQ(PreviewRenderer::stepOf(-1), 2048);
    EXPECT_EQ(PreviewRenderer::stepOf(-6), 585);
}

} // namespace
