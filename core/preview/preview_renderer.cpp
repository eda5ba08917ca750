#include "core/preview/preview_renderer.h"

#include "core/preview/editor_colors.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace orx {

namespace {

QColor rgb(uint32_t word)
{
    return QColor::fromRgb(word & 0xFFFFFF);
}

QPen pen(uint32_t word, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen p(rgb(word), width, style);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

} // namespace

PreviewRenderer::PreviewRenderer(DisplayDocument* document) : panorama(document)
{
    setEditorColors();
}

void PreviewRenderer::setEditorColors()
{
    penSelected = pen(EditorColors::img_selected, 1);
    penSelected2 = pen(EditorColors::img_selected, 2);
    penSelected3 = pen(EditorColors::img_selected, 3);
    penDragLine = pen(EditorColors::drag_line, 1);
    penInverse = pen(EditorColors::img_selected_inv, 1);
    penInversePale = pen(EditorColors::img_selected_inv_pale, 1);
    penPale = pen(EditorColors::img_selected_pale, 1);
    penPaleDashed = pen(EditorColors::img_selected_pale, 1, Qt::DashLine);
    penBlack = pen(0x000000, 1);
    penBlack3 = pen(0x000000, 3);
    penWhiteDotted = pen(0xFFFFFF, 1, Qt::DotLine);
    penWhite = pen(0xFFFFFF, 1);
}

tpoint PreviewRenderer::SizeUpdate(DisplayDocument* document, DisplayProps*)
{
    return document ? document->SizeUpdate() : tpoint{};
}

// Nearest neighbour: source column = (content column * step) >> 12 with
// step = source size / destination size in 1/4096 pixels.
void PreviewRenderer::blit(const StripImage& s, const DisplayProps& props, QImage& canvas,
                           const QRect& clip)
{
    const QImage& src = *s.image;
    // Edges scaled, not sizes, so neighbours meet without a gap at any level.
    const int dw = DisplayProps::Scale(s.x + src.width(), props.zoom) - DisplayProps::Scale(s.x, props.zoom);
    const int dh = DisplayProps::Scale(s.y + src.height(), props.zoom) - DisplayProps::Scale(s.y, props.zoom);
    if (dw <= 0 || dh <= 0)
        return;
    const int left = props.img2winX(s.x);
    const int top = props.img2winY(s.y);
    const QRect area = QRect(left, top, dw, dh).intersected(clip);
    if (area.isEmpty())
        return;
    const int64_t stepX = (int64_t(src.width()) << 12) / dw;
    const int64_t stepY = (int64_t(src.height()) << 12) / dh;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int sy = std::min<int64_t>((int64_t(y - top) * stepY) >> 12, src.height() - 1);
        const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
        auto* out = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        int64_t fx = int64_t(area.left() - left) * stepX;
        for (int x = area.left(); x <= area.right(); ++x, fx += stepX)
            out[x] = in[std::min<int64_t>(fx >> 12, src.width() - 1)] | 0xFF000000u;
    }
}

void PreviewRenderer::render(DisplayDocument* document, DisplayProps* props, QImage* canvas,
                             QRect dirty)
{
    if (!canvas || canvas->isNull() || canvas->depth() != 32)
        return;
    const QRect clip = dirty.intersected(canvas->rect());
    if (clip.isEmpty())
        return;
    {
        QPainter p(canvas);
        p.fillRect(clip, rgb(EditorColors::editor_background));
    }
    if (!document || !props)
        return;
    const int n = document->workingImageCount();
    for (int i = 0; i < n; ++i) {
        const StripImage s = document->workingImage(i);
        if (s.image && !s.image->isNull() && s.image->depth() == 32)
            blit(s, *props, *canvas, clip);
    }
    QPainter p(canvas);
    p.setClipRect(clip);
    p.setPen(penSelected);
    for (int i = 0; i < n; ++i) {
        const StripImage s = document->workingImage(i);
        if (!s.selected || !s.image)
            continue;
        const int w = DisplayProps::Scale(s.image->width(), props->zoom);
        const int h = DisplayProps::Scale(s.image->height(), props->zoom);
        p.drawRect(props->img2winX(s.x), props->img2winY(s.y), w - 1, h - 1);
    }
}

} // namespace orx
