#include "core/preview/preview_renderer.h"

#include "core/preview/editor_colors.h"

#include <QImage>

#include <gtest/gtest.h>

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
