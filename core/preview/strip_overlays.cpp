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
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/editor_colors.h"
#include "core/preview/renderer_2d.h"
#include "core/registration/single_row/overlap.h"

#include <memory>
#include <vector>

namespace orx {

namespace {

// Image to window coordinates of one paint.
struct Win {
    // The scroll positions are already in window pixels, so they are subtracted after scaling, not
    // before.
    int zoom, h, v;
    int x(int a) const { return DisplayProps::Scale(a, zoom) - h; }
    int y(int b) const { return DisplayProps::Scale(b, zoom) - v; }
};

// Both corners belong to the rectangle, and QPainter draws the outline of a QRect one pixel beyond
// its right and bottom. With a one-pixel pen the visible edge is therefore at x2 + 1 and y2 + 1,
// which explains the small offsets in the callers.
QRect box(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

void drawOverlapRect(QPainter* p, const Win& w, const _trect& r)
{
    p->drawRect(box(w.x(r.left), w.y(r.top), w.x(r.right) - 1, w.y(r.bottom) - 2));
}

void drawImageRect(QPainter* p, const Win& w, const PanoImage* img)
{
    const _SRImgState& s = img->srState;
    // For a scaled right edge of 100 the box ends at 98 and the outline falls on 99, the last
    // column of the image.
    p->drawRect(box(w.x(s.posX), w.y(s.posY), w.x(s.posX + img->width) - 2, w.y(s.posY + img->height) - 2));
}

// The position is cut to whole image pixels before scaling, so at high zoom the mark moves in
// steps of one image pixel.
QPoint corner(const Win& w, double x, double y) { return {w.x(int(x)), w.y(int(y))}; }

// Image-selection view: a double frame round every selected thumbnail.
void drawSelectionFrames(const PreviewRenderer& r, QPainter* p, PanoramaBase* doc, const std::vector<_trect>& rects)
{
    // The rectangles are in window pixels already and in image order, so entry i belongs to image
    // i. The second frame lies one pixel outside the first on all four sides.
    p->setBrush(Qt::NoBrush);
    p->setPen(r.penSelected);
    for (int i = 0; i < int(rects.size()); ++i) {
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
}

// The current thumbnail's dotted frame, inverting what lies below it.
void drawCurrentFrame(const PreviewRenderer& r, QPainter* p, const _trect& rect)
{
    const auto [L, T, R, B] = rect;
    const QPainter::CompositionMode mode = p->compositionMode();
    // XOR with white inverts the colours, so the dots stay visible on the selection frame, which
    // shares these edges and has to be drawn before. The old mode is put back because the painter
    // is used for the marks that follow.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->setPen(r.penWhiteDotted);
    p->drawRect(box(L, T, R - 1, B - 1));
    p->setCompositionMode(mode);
}

// Links between neighbours with the link graph's caps, antialiased straight
// into the canvas: through the window's line drawer, else through one over
// the image this painter draws on.
void drawNeighbourLinks(const PreviewRenderer& r, QPainter* p, const std::vector<_trect>& rects)
{
    LineDrawer* drawer = r.lineDrawer;
    std::unique_ptr<LineDrawerQt> local;
    // The device type is checked before the cast to QImage. If there is neither a window drawer
    // nor an image below the painter, drawer stays null and the loop condition ends it at once.
    if (!drawer && p->device() && p->device()->devType() == QInternal::Image) {
        local = std::make_unique<LineDrawerQt>(static_cast<QImage*>(p->device()), true);
        drawer = local.get();
    }
    const int linkColour = int(EditorColors::drag_line & 0xFFFFFFu);
    // Writing i + 1 < size() instead of i < size() - 1 matters for an empty list, where the
    // unsigned subtraction would wrap to a huge number.
    for (size_t i = 0; drawer && i + 1 < rects.size(); ++i) {
        const _trect& a = rects[i];
        const _trect& b = rects[i + 1];
        // A link runs from the middle of the right edge to the middle of the next left edge: top
        // 20 and bottom 81 give 20 + 61 / 2 = 50.
        _tpointd from{double(a.right), double(a.top + (a.bottom - a.top) / 2)};
        _tpointd to{double(b.left), double(b.top + (b.bottom - b.top) / 2)};
        drawer->drawLine2(&from, &to, linkColour);
        ThumbnailRenderer::drawCap(drawer, &from, linkColour);
        ThumbnailRenderer::drawCap(drawer, &to, linkColour);
    }
}

// The insertion marker of a drag between thumbnails (index d of n).
void drawDropMarker(const PreviewRenderer& r, QPainter* p, const Win& w, const std::vector<_trect>& rects,
                    const _trect& content, int d)
{
    const int n = int(rects.size());
    // Position 0 sits at the window's left edge, positions 1 to n - 1 sit 8 pixels left of
    // thumbnail d, and n sits 2 pixels right of the last one. The list must not be empty;
    // drawSelectionMarks makes sure of that.
    const int x = d == 0 ? 0 : d < n ? rects[size_t(d)].left - 8 : rects[size_t(n) - 1].right + 2;
    const int top = 4 - w.v, bottom = content.bottom - 6 - w.v;
    p->setPen(r.penDragLine);
    p->setBrush(r.brushDragLine);
    // Two nested narrow boxes form the stem and two flat ones the bars at its ends. The brush is
    // cleared afterwards so that later rectangles are not filled.
    p->drawRect(box(x - 1, top, x - 1, bottom));
    p->drawRect(box(x - 2, top, x, bottom));
    p->drawRect(box(x - 4, top, x + 2, top));
    p->drawRect(box(x - 4, bottom, x + 2, bottom));
    p->setBrush(Qt::NoBrush);
}

void drawSelectionMarks(const PreviewRenderer& r, PanoramaBase* doc, DisplayProps* props, QPainter* p, const Win& w)
{
    const int n = doc->imageCount();
    if (n <= 0)
        return;
    // getImgSelectPositions writes one rectangle per image into the array, so it must be sized to
    // the image count beforehand.
    std::vector<_trect> rects(static_cast<size_t>(n));
    const _trect content = PreviewRenderer::getImgSelectPositions(rects.data(), doc, props);
    drawSelectionFrames(r, p, doc, rects);
    const int current = doc->currentIndex();
    if (current >= 0 && current < n)
        drawCurrentFrame(r, p, rects[size_t(current)]);
    drawNeighbourLinks(r, p, rects);
    const int d = props->dropIndex;
    // n is a valid drop position, meaning after the last thumbnail, so the test includes it. Other
    // values outside the range, such as -1, show no marker.
    if (d >= 0 && d <= n)
        drawDropMarker(r, p, w, rects, content, d);
}

// The horizon line (or the pale middle line while no horizon is set), with
// its label every 300 content pixels, whatever the zoom.
void drawHorizonMarks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w, int width)
{
    const int W = doc->panoWidth(), H = doc->panoHeight();
    if (W <= 0 || H <= 0)
        return;
    const _panoconfig* cfg = doc->config();
    int y;
    if (cfg->useHorizon) {
        // The horizon is a fraction of the height: with H = 1001, 0.25 gives row 250, while the
        // unset case gives the middle row 500.
        y = int((H - 1) * cfg->horizon);
        p->setPen(r.penSelected);
    } else {
        y = (H - 1) / 2;
        p->setPen(r.penPaleDashed);
    }
    const int wy = w.y(y);
    // Two lines one pixel apart make the mark two pixels thick at any zoom.
    p->drawLine(w.x(0), wy, w.x(W), wy);
    p->drawLine(w.x(0), wy - 1, w.x(W), wy - 1);
    // Fonts exist only in a GUI application; without one the line stands alone.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QString label = QString::fromUtf8(PreviewRenderer::strrender1.c_str());
    p->setFont(r.font);
    const int tw = QFontMetrics(r.font).horizontalAdvance(label) + 10;
    const int extent = DisplayProps::Scale(W, w.zoom);
    // The loop steps in scaled content pixels and skips labels outside the window. Scrolled by 700
    // with a label width of 80, the one at 600 ends at -20 and is skipped, while the one at 900 is
    // drawn at 204.
    for (int c = 0; c < extent; c += 300) {
        if (c + tw - w.h < 0 || c - w.h + 4 > width)
            continue;
        // The black copy one pixel lower acts as a shadow, so the white text stays readable on
        // bright pictures.
        p->setPen(r.penBlack);
        p->drawText(box(c - w.h + 4, wy + 1, w.x(W) - 1, wy + 49), Qt::AlignLeft | Qt::AlignTop, label);
        p->setPen(r.penWhite);
        p->drawText(box(c - w.h + 4, wy, w.x(W) - 1, wy + 49), Qt::AlignLeft | Qt::AlignTop, label);
    }
}

// Alignment mode: the current pair's overlap highlighted, the others pale.
void drawOverlapMarks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w)
{
    const int current = doc->currentIndex();
    // With the last image current there is no pair to its right, and not even the pale boxes are
    // drawn. With -1 as current index no pair is highlighted and the existing ones are all pale.
    if (current + 1 >= doc->imageCount())
        return;
    p->setBrush(Qt::NoBrush);
    if (current >= 0) {
        p->setPen(r.penSelected);
        drawOverlapRect(p, w, stripOverlapBox(doc, current));
    }
    p->setPen(r.penPaleDashed);
    for (int i = 0, pairs = stripPairCount(doc); i < pairs; ++i)
        if (i != current)
            drawOverlapRect(p, w, stripOverlapBox(doc, i));
}

// Brightness mode: the current image's rectangle highlighted, the others pale.
void drawImageMarks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w)
{
    const int n = doc->imageCount();
    const int current = doc->currentIndex();
    // An index past the end draws nothing at all, while a negative one still shows all rectangles
    // in the pale pen.
    if (current >= n)
        return;
    p->setBrush(Qt::NoBrush);
    if (current >= 0) {
        p->setPen(r.penSelected);
        drawImageRect(p, w, doc->image(current));
    }
    p->setPen(r.penPaleDashed);
    for (int i = 0; i < n; ++i)
        if (i != current)
            drawImageRect(p, w, doc->image(i));
}

// The start line of a wrapping crop frame (start offset s, the document's
// seam shift) and the centre ticks half a top edge further on (mod E would
// divide by zero below 1 pixel).
void drawWrapTicks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w, const _cornerstruct& q)
{
    // The length of the top edge is measured as a straight distance, so it also holds for a tilted
    // frame.
    const double E = std::hypot(q.x2 - q.x1, q.y2 - q.y1);
    if (int(E) < 1)
        return;
    const int s = doc->seamShift();
    // Without a shift the start line would coincide with the edge of the frame that is already
    // there.
    if (s != 0) {
        _cornerstruct start = q;
        PanoramaBase::MoveCropLine(s, 0, &start);
        p->setPen(r.penPaleDashed);
        p->drawLine(corner(w, start.x1, start.y1), corner(w, start.x4, start.y4));
    }
    _cornerstruct m = q;
    // Half the edge is added to the shift and wrapped round: with E = 1000 and a shift of 700,
    // (700 + 500) % 1000 puts the ticks at 200.
    PanoramaBase::MoveCropLine(int(s + E * 0.5) % int(E), 0, &m);
    const double dx = m.x4 - m.x1, dy = m.y4 - m.y1;
    p->setPen(r.penSelected);
    p->drawLine(corner(w, m.x1, m.y1), corner(w, int(m.x1 + 0.05 * dx), int(m.y1 + 0.05 * dy)));
    p->drawLine(corner(w, m.x4, m.y4), corner(w, int(m.x4 - 0.05 * dx), int(m.y4 - 0.05 * dy)));
}

// Crop modes: the frame, with corner handles unless it wraps round.
void drawCropMarks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w, int mode)
{
    const _cornerstruct& q = doc->cropCorners();
    // A third corner at exactly (0, 0) means that no crop frame is set. Multi-row documents are
    // left to their own drawing.
    if (doc->isMultiRow() || (q.x3 == 0.0 && q.y3 == 0.0))
        return;
    const QPoint P0 = corner(w, q.x1, q.y1), P1 = corner(w, q.x2, q.y2);
    const QPoint P2 = corner(w, q.x3, q.y3), P3 = corner(w, q.x4, q.y4);
    p->setBrush(Qt::NoBrush);
    p->setPen(r.penSelected2);
    p->drawLine(P0, P1);
    p->drawLine(P1, P2);
    p->drawLine(P2, P3);
    p->drawLine(P3, P0);
    const bool wraps = (doc->config()->full360 && !doc->IsSrcPano()) || doc->getPanoMode() == kPanoOneShot;
    if (wraps) {
        // Modes 7 and 8 share the frame and the handles, but the start line and centre ticks
        // belong to mode 7.
        if (mode == 7)
            drawWrapTicks(r, doc, p, w, q);
    } else {
        for (const QPoint& c : {P0, P1, P2, P3})
            p->drawRect(box(c.x() - 3, c.y() - 3, c.x() + 1, c.y() + 1));
    }
}

// Details mode: the current overlap's tiles with the share of each tile's
// displacement that each image takes, then the other overlaps pale.
void drawTileMarks(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w)
{
    const int cur = doc->currentIndex();
    if (cur < 0 || cur + 1 >= doc->imageCount() || cur >= doc->overlapCount())
        return;
    const Overlap* ov = doc->overlapAt(cur);
    // A zero width must be caught here, since the share computed for each tile divides by it.
    if (!ov || ov->tiles.empty() || ov->width == 0)
        return;
    // Tile rectangles are relative to the overlap's top left corner, the same point that
    // stripOverlapBox yields: the right image's x and the lower of the two tops.
    const int xo = doc->image(cur + 1)->srState.posX;
    const int yo = std::max(doc->image(cur)->srState.posY, doc->image(cur + 1)->srState.posY);
    p->setBrush(Qt::NoBrush);
    p->setPen(r.penPale);
    for (size_t i = 0; i < ov->tiles.size(); ++i) {
        const _tileoffset& t = ov->tiles[i];
        const bool active = ov->is_tile_active(int(i));
        if (active)
            p->setPen(r.penSelected);
        const int left = w.x(t.rect.left + xo), top = w.y(t.rect.top + yo);
        p->drawRect(box(left, top, w.x(t.rect.right + xo) - 2, w.y(t.rect.bottom + yo) - 2));
        const int cx = left + (w.x(t.rect.right + xo) - left) / 2, cy = top + (w.y(t.rect.bottom + yo) - top) / 2;
        // The offset is a distance and not a position, so it is scaled without subtracting the
        // scroll position.
        const int dx = DisplayProps::Scale(t.offset.x, w.zoom), dy = DisplayProps::Scale(t.offset.y, w.zoom);
        // The share is the tile centre's place across the overlap. For a width of 200 and a tile
        // from 40 to 80 it is 60 / 200 = 0.3, so an offset of 10 is drawn as 7 one way and 3 the
        // other, and the two line ends lie the full 10 apart.
        const float f = float(t.rect.left + (t.rect.right - t.rect.left) / 2) / float(ov->width);
        p->drawLine(QPoint(cx, cy), QPoint(int(cx + dx * (1 - f)), int(cy + dy * (1 - f))));
        // The second line borrows another pen. The tile's pen is restored first, and after an
        // active tile the pale one is set again, because the loop chooses a pen solely for active
        // tiles.
        const QPen keep = p->pen();
        p->setPen(active ? r.penInverse : r.penInversePale);
        p->drawLine(QPoint(cx, cy), QPoint(int(cx - dx * f), int(cy - dy * f)));
        p->setPen(keep);
        if (active)
            p->setPen(r.penPale);
    }
    p->setPen(r.penPaleDashed);
    for (int i = 0, pairs = stripPairCount(doc); i < pairs; ++i)
        if (i != cur)
            drawOverlapRect(p, w, stripOverlapBox(doc, i));
}

// Blending mode: the blend zones, the current one highlighted.
void drawBlendZones(const PreviewRenderer& r, PanoramaBase* doc, QPainter* p, const Win& w)
{
    const int cur = doc->currentIndex();
    if (cur < 0 || cur + 1 >= doc->imageCount() || cur >= doc->overlapCount())
        return;
    // The blend limits count from the overlap's left edge, which is the right image's x, while top
    // and bottom come from the overlap box. A pair without overlap data is skipped.
    auto zone = [&](int i) {
        const Overlap* ov = doc->overlapAt(i);
        if (!ov)
            return;
        _trect o = stripOverlapBox(doc, i);
        const int x = doc->image(i + 1)->srState.posX;
        p->drawRect(box(w.x(x + ov->blendStart), w.y(o.top), w.x(x + ov->blendEnd) - 1, w.y(o.bottom) - 2));
    };
    p->setBrush(Qt::NoBrush);
    p->setPen(r.penSelected);
    zone(cur);
    p->setPen(r.penPaleDashed);
    for (int i = 0, pairs = stripPairCount(doc); i < pairs; ++i)
        if (i != cur)
            zone(i);
}

} // namespace

// The frame of the selected hotspot: handles, and for an embedded bitmap
// its projected outline.
void PreviewRenderer::HotspotRubberband(myHotSpot* hs, PanoramaBase* doc, DisplayProps* props, QPainter* p,
                                        int width, int height)
{
    p->setPen(penSelected);
    p->setBrush(Qt::NoBrush);
    if (!hs || !doc || !doc->hotspots() || !props)
        return;
    const Win w{props->zoom, props->getHorzBarPosition(), props->getVertBarPosition()};
    const int W = doc->panoWidth(), H = doc->panoHeight();
    tpoint pts[8];
    // The first four points are the corners, joined in order to a closed frame below; all eight
    // serve as handles for hotspots that are not bitmaps.
    doc->hotspots()->getScaledRubberbandPts(W, H, hs, pts, props->getScale());
    if (hs->type != kHotspotBitmap) {
        p->setPen(penSelected3);
        for (const tpoint& q : pts)
            p->drawRect(box(w.x(q.x) - 2, w.y(q.y) - 2, w.x(q.x), w.y(q.y)));
    }
    if (hs->type == kHotspotBitmap && hs->embedded == 1 && hs->bitmap) {
        const int projection = doc->getPanoMode() == 1 ? 512 : (doc->config()->spherical ? 4 : 2);
        // The section has to match the projection: for 512 it is given in panorama pixels,
        // otherwise as the configured horizontal angle and the tilt range.
        _map_section full = projection == 512 ? _map_section{0, double(W), 0, double(H)}
                                              : _map_section{0, doc->config()->hfov, doc->minTilt(),
                                                             doc->maxTilt()};
        // The bitmap's orientation is derived from the hotspot just before the outline is drawn
        // from that same bitmap, so the order of the two calls matters.
        Hotspots::getOrientation3D(&hs->bitmap->orientation, hs, &full, projection, {W, H}, hs->bitmap);
        LineDrawer* drawer = lineDrawer;
        std::unique_ptr<LineDrawerQt> local;
        if (!drawer) {
            // The cast relies on the painter standing on a QImage, as it does when render opened
            // it on the canvas.
            local = std::make_unique<LineDrawerQt>(static_cast<QImage*>(p->device()), true);
            drawer = local.get();
        }
        Renderer2D::drawBand(projection, &full, props, hs->bitmap, int(EditorColors::img_selected), false, drawer,
                             width, height);
        return;
    }
    // Of the bitmaps, those with embedded equal to 0 go on to get the plain frame; the rest end
    // here without one.
    if (hs->type == kHotspotBitmap && hs->embedded != 0)
        return;
    p->setPen(penSelected);
    p->drawLine(w.x(pts[0].x), w.y(pts[0].y), w.x(pts[1].x), w.y(pts[1].y));
    p->drawLine(w.x(pts[1].x), w.y(pts[1].y), w.x(pts[2].x), w.y(pts[2].y));
    p->drawLine(w.x(pts[2].x), w.y(pts[2].y), w.x(pts[3].x), w.y(pts[3].y));
    p->drawLine(w.x(pts[3].x), w.y(pts[3].y), w.x(pts[0].x), w.y(pts[0].y));
}

namespace {

void drawHotspotMarks(PreviewRenderer& r, PanoramaBase* doc, DisplayProps* props, QPainter* p, const Win& w,
                      int width, int height)
{
    Hotspots* list = doc->hotspots();
    if (!list)
        return;
    const int W = doc->panoWidth(), H = doc->panoHeight();
    for (myHotSpot* hs = list->first; hs; hs = hs->next) {
        QColor border(QRgb(hs->lineColor));
        // Building a QColor from a QRgb ignores its alpha, so the opacity is set separately: 179
        // of 255 is about 70 percent.
        border.setAlpha(179);
        QColor fill(QRgb(hs->fillColor));
        fill.setAlpha(179);
        p->setPen(QPen(border, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p->setBrush(QBrush(fill, Qt::SolidPattern));
        if (!hs->poly)
            continue;
        // The shape is brought up to date before its vertices are read. They are fractions of the
        // panorama size, so 0.25 on a width of 4000 lands on pixel 1000 before zoom and scrolling.
        list->updateShape(hs);
        QPolygon poly;
        for (tVertex* v = hs->poly->head; v; v = v->next)
            poly << QPoint(w.x(int(v->x * W)), w.y(int(v->y * H)));
        p->drawPolygon(poly, Qt::OddEvenFill);
    }
    // Drawn after the loop, so the selected hotspot's frame lies above all the polygons.
    if (list->selected)
        r.HotspotRubberband(list->selected, doc, props, p, width, height);
}

void drawLayerMarks(PreviewRenderer& r, PanoramaBase* doc, DisplayProps* props, QPainter* p, int width, int height)
{
    LayerImages* layers = doc->layers();
    if (!layers)
        return;
    // The window's drawer is preferred; the local one lives until the end of this function, which
    // covers all calls below.
    LineDrawer* drawer = r.lineDrawer;
    std::unique_ptr<LineDrawerQt> local;
    if (!drawer) {
        local = std::make_unique<LineDrawerQt>(static_cast<QImage*>(p->device()), true);
        drawer = local.get();
    }
    std::vector<_LayerImage>& list = *layers->getImageList();
    // A hover index outside the list, such as -1, is ignored. The hover outline comes first, so
    // the thicker selection outline lies over it.
    if (layers->hoveredLayer >= 0 && layers->hoveredLayer < int(list.size()))
        r.drawLayerImageBand(doc, props, &list[size_t(layers->hoveredLayer)], int(EditorColors::img_hover), false,
                             drawer, width, height);
    for (_LayerImage& l : list)
        if (l.image && l.image->selected)
            r.drawLayerImageBand(doc, props, &l, int(EditorColors::img_selected), true, drawer, width, height);
}

} // namespace

// Picks the marks for the current edit mode, reading zoom and scroll position once so that
// everything in one paint uses the same mapping. Hotspot and layer marks also need the view's
// properties and size, because they draw projected outlines.
void PreviewRenderer::RedrawBands(PanoramaBase* doc, DisplayProps* props, QPainter* painter, int width, int height)
{
    if (!doc || !props || !painter)
        return;
    const Win w{props->zoom, props->getHorzBarPosition(), props->getVertBarPosition()};
    const int mode = doc->editMode();
    // A rendered result replaces the strip and the selection view on the
    // canvas; their marks would stand on pixels they do not describe.
    if (doc->resultImage() && mode >= 1 && mode <= 6)
        return;
    switch (mode) {
    case 1:
        drawSelectionMarks(*this, doc, props, painter, w);
        break;
    case 2:
        drawHorizonMarks(*this, doc, painter, w, width);
        break;
    case 3:
        drawOverlapMarks(*this, doc, painter, w);
        break;
    case 5:
        drawImageMarks(*this, doc, painter, w);
        break;
    case 7:
    case 8:
        drawCropMarks(*this, doc, painter, w, mode);
        break;
    case 4:
        drawTileMarks(*this, doc, painter, w);
        break;
    case 6:
        drawBlendZones(*this, doc, painter, w);
        break;
    case 9:
        drawHotspotMarks(*this, doc, props, painter, w, width, height);
        break;
    case 12:
        drawLayerMarks(*this, doc, props, painter, width, height);
        break;
    default:
        // 0, 10 and 11 have no marks.
        break;
    }
}

} // namespace orx
