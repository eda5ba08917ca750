#include "core/preview/preview_renderer.h"

#include "core/preview/editor_colors.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three working images side by side, each one flat colour.
struct ThreeStrip : orx::DisplayDocument {
    QImage img[3];
    ThreeStrip()
    {
        const uint32_t c[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        for (int i = 0; i < 3; ++i) {
            img[i] = QImage(500, 400, QImage::Format_RGB32);
            img[i].fill(c[i]);
        }
    }
    orx::tpoint SizeUpdate() override { return {1500, 400}; }
    int workingImageCount() const override { return 3; }
    orx::StripImage workingImage(int i) const override { return {&img[i], 500 * i, 0, false}; }
};

TEST(PreviewRenderer, StripHasNoGapsAtAnyLevelAndBackgroundBeyond)
{
    ThreeStrip doc;
    orx::PreviewRenderer r(&doc);
    for (int zoom = orx::kZoomMin; zoom <= orx::kZoomMax; ++zoom) {
        orx::DisplayProps props(&doc, nullptr);
        props.zoom = zoom;
        QImage canvas(1600, 50, QImage::Format_RGB32);
        r.render(&doc, &props, &canvas, canvas.rect());
        const int end = std::min(orx::DisplayProps::Scale(1500, zoom), canvas.width());
        for (int x = 0; x < end; ++x)
            ASSERT_NE(canvas.pixel(x, 0) & 0xFFFFFF, orx::EditorColors::editor_background) << "gap at " << x << " level " << zoom;
        if (end < canvas.width())
            EXPECT_EQ(canvas.pixel(end, 0) & 0xFFFFFF, orx::EditorColors::editor_background) << zoom;
    }
}

TEST(PreviewRenderer, OnlyTheDirtyRectangleIsPainted)
{
    ThreeStrip doc;
    orx::PreviewRenderer r(&doc);
    orx::DisplayProps props(&doc, nullptr);
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(0xFF123456u);
    r.render(&doc, &props, &canvas, QRect(10, 10, 5, 5));
    EXPECT_EQ(canvas.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(canvas.pixel(12, 12), 0xFFFF0000u);
    QImage gray(10, 10, QImage::Format_Grayscale8);
    r.render(&doc, &props, &gray, gray.rect()); // other depths are left alone
    r.render(nullptr, nullptr, &canvas, QRect(-50, -50, 10, 10));
}

} // namespace

namespace {

struct PicFixture {
    QImage canvas{4, 1, QImage::Format_RGB32};
    std::vector<uint32_t> src;
    orx::_PREVUPDATEINFO info;
    uint32_t at(int x) const { return reinterpret_cast<const uint32_t*>(canvas.constScanLine(0))[x]; }
    void set(int x, uint32_t v) { reinterpret_cast<uint32_t*>(canvas.scanLine(0))[x] = v; }
    explicit PicFixture(std::vector<uint32_t> pixels) : src(std::move(pixels))
    {
        canvas.fill(0xFF000000u | orx::EditorColors::editor_background);
        info.srcWidth = int(src.size());
        info.srcHeight = 1;
        info.target = &canvas;
        info.dstX1 = 4;
        info.dstY1 = 1;
        info.pixels = src.data();
        info.bytesPerLine = int64_t(src.size()) * 4;
    }
};

TEST(PreviewRendererPic, StepsOfTheZoomLevels)
{
    EXPECT_EQ(orx::PreviewRenderer::stepOf(0), 4096);
    EXPECT_EQ(orx::PreviewRenderer::stepOf(3), 4 * 4096);
    EXPECT_EQ(orx::PreviewRenderer::stepOf(-1), 2048);
    EXPECT_EQ(orx::PreviewRenderer::stepOf(-6), 585);
}

TEST(PreviewRendererPic, CopyMixAndBackground)
{
    orx::PreviewRenderer r(nullptr);
    const uint32_t bg = 0xFF000000u | (orx::EditorColors::editor_background & 0xFFFFFFu);
    // Source: opaque red, transparent, half-transparent blue; fourth column beyond the source.
    PicFixture f({0x00FF0000u, 0xFF00FF00u, 0x800000FFu});
    r.UpdatePic(&f.info);
    EXPECT_EQ(f.at(0), 0x00FF0000u);
    EXPECT_EQ(f.at(1), bg); // transparent source: background
    EXPECT_EQ(f.at(2), 0x800000FFu);
    EXPECT_EQ(f.at(3), bg); // outside the source
    // Second image over the first: both opaque average; an opaque one over
    // a partly transparent one replaces it; onto background it is written.
    PicFixture g({0x000000FFu, 0x000000FFu, 0x80FF0000u, 0x00000000u});
    g.set(0, 0x00FF0000u);
    g.set(1, 0x40FF0000u);
    r.UpdatePic(&g.info);
    EXPECT_EQ(g.at(0), 0x007F007Fu);
    EXPECT_EQ(g.at(1), 0x000000FFu);
    EXPECT_EQ(g.at(2), 0x80FF0000u);
    EXPECT_EQ(g.at(3), 0x00000000u);
    // A partly transparent pixel over an opaque one mixes by its transparency.
    PicFixture h({0x80FF0000u});
    h.set(0, 0x000000FFu);
    h.info.dstX1 = 1;
    r.UpdatePic(&h.info);
    EXPECT_EQ(h.at(0), 0x007F0080u); // R (255*127 + 127)/255, B (255*128 + 127)/255
    // Already blended overlaps: the pixel drawn first stays.
    PicFixture k({0x000000FFu});
    k.set(0, 0x00FF0000u);
    k.info.blended = 1;
    k.info.dstX1 = 1;
    r.UpdatePic(&k.info);
    EXPECT_EQ(k.at(0), 0x00FF0000u);
}

TEST(PreviewRendererPic, ExposureTablesBlendByTransparency)
{
    orx::PreviewRenderer r(nullptr);
    uint8_t half[256], inv[256];
    for (int v = 0; v < 256; ++v) {
        half[v] = uint8_t(v / 2);
        inv[v] = uint8_t(255 - v);
    }
    PicFixture f({0x00C80000u, 0x80C80000u});
    f.info.dstX1 = 2;
    f.info.useExposureTable = true;
    f.info.table = half;
    f.info.nextTable = inv;
    f.info.blendTables = 1;
    r.UpdatePic(&f.info);
    EXPECT_EQ(f.at(0), 0x00640000u); // opaque: own table only
    EXPECT_EQ(f.at(1), 0x804D8080u); // (100*127 + 55*128 + 127)/255, (0 + 255*128 + 127)/255
}

TEST(PreviewRendererPic, ZoomClipAndSixteenBits)
{
    orx::PreviewRenderer r(nullptr);
    // Level -1 doubles the columns; a rectangle starting left of the canvas
    // skips the columns that fall outside.
    PicFixture f({0x00000001u, 0x00000002u, 0x00000003u});
    f.info.step = orx::PreviewRenderer::stepOf(-1);
    f.info.dstX0 = -2;
    f.info.dstX1 = 6;
    r.UpdatePic(&f.info);
    EXPECT_EQ(f.at(0), 0x00000002u);
    EXPECT_EQ(f.at(1), 0x00000002u);
    EXPECT_EQ(f.at(2), 0x00000003u);
    EXPECT_EQ(f.at(3), 0x00000003u);
    // 16-bit pixels show their high bytes; transparent by the high byte of T.
    std::vector<uint64_t> wide = {0x00AAFF1112223433ull, 0xFF00000000000000ull};
    PicFixture g({0, 0});
    g.info.pixels = wide.data();
    g.info.bytesPerLine = 16;
    g.info.dstX1 = 2;
    r.UpdatePic16(&g.info);
    EXPECT_EQ(g.at(0), 0x00FF1234u);
    EXPECT_EQ(g.at(1), 0xFF000000u | (orx::EditorColors::editor_background & 0xFFFFFFu));
    // No pixel data: background over the whole rectangle; a hostile
    // rectangle is limited to the canvas.
    PicFixture e({0x00123456u});
    e.info.pixels = nullptr;
    e.info.dstX0 = -1000000;
    e.info.dstX1 = 1000000;
    e.info.dstY1 = 1000000;
    r.UpdatePic(&e.info);
    EXPECT_EQ(e.at(0) | 0xFF000000u, e.at(0));
}

} // namespace

namespace {

// The display transform runs once over the whole canvas, not only the
// dirty rectangle.
struct TransformedStrip : ThreeStrip {
    int calls = 0;
    QSize size;
    void applyDisplayTransform(QImage* canvas) override
    {
        ++calls;
        size = canvas->size();
        canvas->fill(0xFF123456u);
    }
};

TEST(PreviewRenderer, DisplayTransformCoversTheWholeCanvas)
{
    TransformedStrip doc;
    orx::PreviewRenderer r(&doc);
    orx::DisplayProps props(&doc, nullptr);
    QImage canvas(200, 100, QImage::Format_RGB32);
    r.render(&doc, &props, &canvas, QRect(10, 10, 20, 20));
    EXPECT_EQ(doc.calls, 1);
    EXPECT_EQ(doc.size, QSize(200, 100));
    EXPECT_EQ(canvas.pixel(150, 90), 0xFF123456u);
}

} // namespace
