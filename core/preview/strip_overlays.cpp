// The marks of the current edit mode over a single-row or document strip:
// selection frames, links and insertion marker of the image-selection
// view, the horizon line, the overlap and image rectangles of the
// alignment and brightness modes and the crop frame. The painter is the
// one `render` opened on the canvas; coordinates are window pixels.
#include "core/preview/preview_renderer.h"

#include "core/document/panorama_base.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/editor_colors.h"
#include "core/preview/strip_geometry.h"
#include "core/preview/thumbnail_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace orx {

namespace {

// Image to window coordinates of one paint.
struct Win {
    int zoom, h, v;
    int x(int a) const { return DisplayProps::Scale(a, zoom) - h; }
    int y(int b) const { return DisplayProps::Scale(b, zoom) - v; }
};

QRect box(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

void drawOverlapRect(QPainter* p, const Win& w, const _trect& r)
{
    p->drawRect(box(w.x(r.left), w.y(r.top), w.x(r.right) - 1, w.y(r.bottom) - 2));
}

void drawImageRect(QPainter* p, const Win& w, const PanoImage* img)
{
    const _SRImgState& s = img->srState;
    p->drawRect(box(w.x(s.posX), w.y(s.posY), w.x(s.posX + img->width) - 2, w.y(s.posY + img->height) - 2));
}

QPoint corner(const Win& w, double x, double y) { return {w.x(int(x)), w.y(int(y))}; }

} // namespace

void PreviewRenderer::RedrawBands(PanoramaBase* doc, DisplayProps* props, QPainter* painter, int width, int)
{
    if (!doc || !props || !painter)
        return;
    const Win w{props->zoom, props->getHorzBarPosition(), props->getVertBarPosition()};
    const int n = doc->imageCount();
    const int current = doc->currentIndex();
    QPainter* p = painter;
    const int mode = doc->editMode();
    // A rendered result replaces the strip and the selection view on the
    // canvas; their marks would stand on pixels they do not describe.
    if (doc->resultImage() && mode >= 1 && mode <= 6)
        return;

    switch (mode) {
    case 1: {
        if (n <= 0)
            break;
        std::vector<_trect> rects(static_cast<size_t>(n));
        const _trect content = getImgSelectPositions(rects.data(), doc, props);
        p->setBrush(Qt::NoBrush);
        p->setPen(penSelected);
        for (int i = 0; i < n; ++i) {
            if (!doc->image(i)->selected)
                continue;
            const auto [L, T, R, B] = rects[size_t(i)];
            p->drawLine(L, T, R, T);
            p->drawLine(L, T - 1, R, T - 1);
            p->drawLine(R, T, R, B);
            p->drawLine(R + 1, T - 1, R + 1, B + 1);
            p->drawLine(R, B, L, B);
            p->drawLine(R, B + 1, L, B + 1);
            p->drawLine(L, B, L, T);
            p->drawLine(L - 1, B + 1, L - 1, T - 1);
        }
        if (current >= 0 && current < n) {
            const auto [L, T, R, B] = rects[size_t(current)];
            const QPainter::CompositionMode mode = p->compositionMode();
            p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p->setPen(penWhiteDotted);
            p->drawRect(box(L, T, R - 1, B - 1));
            p->setCompositionMode(mode);
        }
        // Links between neighbours with the link graph's caps, antialiased
        // straight into the canvas: through the window's line drawer, else
        // through one over the image this painter draws on.
        LineDrawer* drawer = lineDrawer;
        std::unique_ptr<LineDrawerQt> local;
        if (!drawer && p->device() && p->device()->devType() == QInternal::Image) {
            local = std::make_unique<LineDrawerQt>(static_cast<QImage*>(p->device()), true);
            drawer = local.get();
        }
        const int linkColour = int(EditorColors::drag_line & 0xFFFFFFu);
        for (int i = 0; drawer && i + 1 < n; ++i) {
            const _trect& a = rects[size_t(i)];
            const _trect& b = rects[size_t(i) + 1];
            _tpointd from{double(a.right), double(a.top + (a.bottom - a.top) / 2)};
            _tpointd to{double(b.left), double(b.top + (b.bottom - b.top) / 2)};
            drawer->drawLine2(&from, &to, linkColour);
            ThumbnailRenderer::drawCap(drawer, &from, linkColour);
            ThumbnailRenderer::drawCap(drawer, &to, linkColour);
        }
        const int d = props->dropIndex;
        if (d >= 0 && d <= n) {
            const int x = d == 0 ? 0 : d < n ? rects[size_t(d)].left - 8 : rects[size_t(n) - 1].right + 2;
            const int top = 4 - w.v, bottom = content.bottom - 6 - w.v;
            p->setPen(penDragLine);
            p->setBrush(brushDragLine);
            p->drawRect(box(x - 1, top, x - 1, bottom));
            p->drawRect(box(x - 2, top, x, bottom));
            p->drawRect(box(x - 4, top, x + 2, top));
            p->drawRect(box(x - 4, bottom, x + 2, bottom));
            p->setBrush(Qt::NoBrush);
        }
        break;
    }
    case 2: {
        const int W = doc->panoWidth(), H = doc->panoHeight();
        if (W <= 0 || H <= 0)
            break;
        const _panoconfig* cfg = doc->config();
        int y;
        if (cfg->useHorizon) {
            y = int((H - 1) * cfg->horizon);
            p->setPen(penSelected);
        } else {
            y = (H - 1) / 2;
            p->setPen(penPaleDashed);
        }
        const int wy = w.y(y);
        p->drawLine(w.x(0), wy, w.x(W), wy);
        p->drawLine(w.x(0), wy - 1, w.x(W), wy - 1);
        // Labels every 300 content pixels, whatever the zoom. Fonts exist
        // only in a GUI application; without one the line stands alone.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            break;
        const QString label = QString::fromUtf8(strrender1.c_str());
        p->setFont(font);
        const int tw = QFontMetrics(font).horizontalAdvance(label) + 10;
        const int extent = DisplayProps::Scale(W, w.zoom);
        for (int c = 0; c < extent; c += 300) {
            if (c + tw - w.h < 0 || c - w.h + 4 > width)
                continue;
            p->setPen(penBlack);
            p->drawText(box(c - w.h + 4, wy + 1, w.x(W) - 1, wy + 49), Qt::AlignLeft | Qt::AlignTop, label);
            p->setPen(penWhite);
            p->drawText(box(c - w.h + 4, wy, w.x(W) - 1, wy + 49), Qt::AlignLeft | Qt::AlignTop, label);
        }
        break;
    }
    case 3: {
        if (current + 1 >= n)
            break;
        p->setBrush(Qt::NoBrush);
        if (current >= 0) {
            p->setPen(penSelected);
            drawOverlapRect(p, w, stripOverlapBox(doc, current));
        }
        p->setPen(penPaleDashed);
        for (int i = 0, pairs = stripPairCount(doc); i < pairs; ++i)
            if (i != current)
                drawOverlapRect(p, w, stripOverlapBox(doc, i));
        break;
    }
    case 5: {
        if (current >= n)
            break;
        p->setBrush(Qt::NoBrush);
        if (current >= 0) {
            p->setPen(penSelected);
            drawImageRect(p, w, doc->image(current));
        }
        p->setPen(penPaleDashed);
        for (int i = 0; i < n; ++i)
            if (i != current)
                drawImageRect(p, w, doc->image(i));
        break;
    }
    case 7:
    case 8: {
        const _cornerstruct& q = doc->cropCorners();
        if (doc->isMultiRow() || (q.x3 == 0.0 && q.y3 == 0.0))
            break;
        const QPoint P0 = corner(w, q.x1, q.y1), P1 = corner(w, q.x2, q.y2);
        const QPoint P2 = corner(w, q.x3, q.y3), P3 = corner(w, q.x4, q.y4);
        p->setBrush(Qt::NoBrush);
        p->setPen(penSelected2);
        p->drawLine(P0, P1);
        p->drawLine(P1, P2);
        p->drawLine(P2, P3);
        p->drawLine(P3, P0);
        const bool wraps = (doc->config()->full360 && !doc->IsSrcPano()) || doc->getPanoMode() == kPanoOneShot;
        if (wraps) {
            if (mode != 7)
                break;
            // The document keeps no start offset of the wrap yet: the seam
            // is the left edge, and only the centre ticks half a top edge to
            // the right show (mod E would divide by zero below 1 pixel).
            const double E = std::hypot(q.x2 - q.x1, q.y2 - q.y1);
            if (int(E) >= 1) {
                _cornerstruct m = q;
                PanoramaBase::MoveCropLine(int(E * 0.5) % int(E), 0, &m);
                const double dx = m.x4 - m.x1, dy = m.y4 - m.y1;
                p->setPen(penSelected);
                p->drawLine(corner(w, m.x1, m.y1), corner(w, int(m.x1 + 0.05 * dx), int(m.y1 + 0.05 * dy)));
                p->drawLine(corner(w, m.x4, m.y4), corner(w, int(m.x4 - 0.05 * dx), int(m.y4 - 0.05 * dy)));
            }
        } else {
            for (const QPoint& c : {P0, P1, P2, P3})
                p->drawRect(box(c.x() - 3, c.y() - 3, c.x() + 1, c.y() + 1));
        }
        break;
    }
    default:
        // 4 (tiles) and 6 (blend zones) need the overlaps' alignment data,
        // 9 the hotspot shapes and 12 the graphics layers; 0, 10 and 11
        // have no marks.
        break;
    }
}

} // namespace orx
