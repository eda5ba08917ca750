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
int32_t PreviewRenderer::stepOf(int zoom)
{
    if (zoom > 0)
        return 4096 * (zoom + 1);
    if (zoom < 0)
        return 4096 / (1 - zoom);
    return 4096;
}

namespace {

inline uint32_t background()
{
    return (EditorColors::editor_background & 0xFFFFFFu) | 0xFF000000u;
}

// One channel through the exposure table(s); t the pixel's transparency.
inline uint32_t mapChannel(uint32_t v, const _PREVUPDATEINFO& in, uint32_t t)
{
    if (!in.blendTables || t == 0 || !in.nextTable)
        return in.table[v];
    return (in.table[v] * (255 - t) + in.nextTable[v] * t + 127) / 255;
}

// Source pixel (8-bit form) into canvas pixel d by the mixing rule.
inline void put(uint32_t p, const _PREVUPDATEINFO& in, uint32_t& d)
{
    uint32_t c;
    const uint32_t t = p >> 24;
    if (t == 255) {
        c = background();
    } else if (in.useExposureTable && in.table) {
        c = (t << 24) | (mapChannel((p >> 16) & 255, in, t) << 16) | (mapChannel((p >> 8) & 255, in, t) << 8)
            | mapChannel(p & 255, in, t);
    } else {
        c = p;
    }
    if ((d >> 24) == 255) {
        d = c;
        return;
    }
    const uint32_t tc = c >> 24;
    if (tc == 255 || in.blended)
        return;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t cv = (c >> shift) & 255, dv = (d >> shift) & 255;
        const uint32_t v = (tc == 0 && (d >> 24) == 0) ? (cv + dv) / 2 : (cv * (255 - tc) + dv * tc + 127) / 255;
        out |= v << shift;
    }
    d = out; // T(d) = 0
}

template <typename Pixel, typename Narrow>
void copyPic(_PREVUPDATEINFO* info, Narrow narrow)
{
    if (!info || !info->target || info->target->isNull() || info->target->depth() != 32)
        return;
    QImage& canvas = *info->target;
    const int x0 = std::max(info->dstX0, 0), y0 = std::max(info->dstY0, 0);
    const int x1 = std::min(info->dstX1, canvas.width()), y1 = std::min(info->dstY1, canvas.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool pixels = info->pixels && info->srcWidth > 0 && info->srcHeight > 0 && info->bytesPerLine > 0;
    // Positions of the clipped-away part of the rectangle are skipped.
    int64_t sy = info->srcY + int64_t(y0 - info->dstY0) * info->step;
    for (int y = y0; y < y1; ++y, sy += info->step) {
        auto* out = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        const Pixel* row = nullptr;
        if (pixels && sy >= 0 && (sy >> 12) < info->srcHeight)
            row = reinterpret_cast<const Pixel*>(static_cast<const uint8_t*>(info->pixels)
                                                 + (sy >> 12) * info->bytesPerLine);
        int64_t sx = info->srcX + int64_t(x0 - info->dstX0) * info->step;
        for (int x = x0; x < x1; ++x, sx += info->step) {
            if (!row || sx < 0 || (sx >> 12) >= info->srcWidth) {
                out[x] = background();
                continue;
            }
            put(narrow(row[sx >> 12]), *info, out[x]);
        }
    }
}

} // namespace

void PreviewRenderer::UpdatePic(_PREVUPDATEINFO* info)
{
    copyPic<uint32_t>(info, [](uint32_t p) { return p; });
}

void PreviewRenderer::UpdatePic16(_PREVUPDATEINFO* info)
{
    // High byte of each 16-bit channel, channel order as in 8 bits.
    copyPic<uint64_t>(info, [](uint64_t p) {
        return uint32_t(((p >> 56) & 255) << 24 | ((p >> 40) & 255) << 16 | ((p >> 24) & 255) << 8 | ((p >> 8) & 255));
    });
}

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
    document->applyDisplayTransform(canvas);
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
