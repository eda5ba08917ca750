// Painting of the thumbnail grid and the link graph. The lines go through
// the caller's LineDrawer.
#include "core/preview/thumbnail_renderer.h"

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/detail/thumb_text.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace orx {

namespace {

// Masks off the top byte, so colours stored with or without an alpha byte give the same opaque
// QColor.
QColor qcolour(uint32_t rgb) { return QColor::fromRgb(rgb & 0xFFFFFFu); }

QString q(const std::wstring& s) { return QString::fromStdWString(s); }

void frame(LineDrawer* drawer, const _trect& r, int colour, bool twoWide)
{
    const _tpointd a{double(r.left), double(r.top)}, b{double(r.right), double(r.top)};
    const _tpointd c{double(r.right), double(r.bottom)}, d{double(r.left), double(r.bottom)};
    if (twoWide) {
        drawer->drawLine2(&a, &b, colour);
        drawer->drawLine2(&b, &c, colour);
        drawer->drawLine2(&c, &d, colour);
        drawer->drawLine2(&d, &a, colour);
    } else {
        drawer->drawLine(&a, &b, colour);
        drawer->drawLine(&b, &c, colour);
        drawer->drawLine(&c, &d, colour);
        drawer->drawLine(&d, &a, colour);
    }
}

void setCanvasPixel(QImage* canvas, int x, int y, uint32_t rgb)
{
    // scanLine does no clipping of x, and a scrolled position can lie off the canvas, so both
    // coordinates are tested first. The cast needs 32-bit pixels, which render checks before it
    // paints.
    if (x >= 0 && y >= 0 && x < canvas->width() && y < canvas->height())
        reinterpret_cast<uint32_t*>(canvas->scanLine(y))[x] = 0xFF000000u | (rgb & 0xFFFFFFu);
}

// Document index of connected image k, -1 outside the list.
int documentIndex(PanoramaMultiRow* pano, int k)
{
    // The sign test comes before the cast to size_t, which would turn a negative k into a huge
    // index.
    std::vector<PanoImage*>& connected = *pano->getConnectedImages();
    return k >= 0 && k < int(connected.size()) ? pano->getImageIndex(connected[size_t(k)]) : -1;
}

// Error of pair k of the largest set, 0 when it has none.
double pairError(const OxMatching::PairSet* set, int k)
{
    // The pair index equals the edge index, because updateCloudGraph fills edges[j] from pairs[j].
    // A null entry in the list also counts as error 0.
    if (!set || k < 0 || k >= int(set->pairs.size()) || !set->pairs[size_t(k)])
        return 0.0;
    return set->pairs[size_t(k)]->rmsError;
}

} // namespace

void ThumbnailRenderer::drawCap(LineDrawer* drawer, _tpointd* p, int colour)
{
    if (!drawer || !p)
        return;
    // The fifth point repeats the first, so four segments close the diamond. For p at (10, 10) the
    // corners are (10, 7), (13, 10), (10, 13) and (7, 10).
    const _tpointd pts[5] = {{p->x, p->y - 3}, {p->x + 3, p->y}, {p->x, p->y + 3}, {p->x - 3, p->y}, {p->x, p->y - 3}};
    for (int i = 0; i < 4; ++i)
        drawer->drawLine2(&pts[i], &pts[i + 1], colour);
}

void ThumbnailRenderer::DrawImgBand(int index, PanoramaMultiRow* pano, DisplayProps* props, LineDrawer* drawer,
                                    int colour)
{
    // The range test also serves render, which passes on documentIndex results for a hovered edge,
    // and these can be -1.
    if (!pano || !props || !drawer || index < 0 || index >= pano->imageCount())
        return;
    const _trect r = props->addScroll2Img(getThumbPosition(pano, index, 0));
    frame(drawer, r, colour, true);
    // The current image gets a focus outline on top of its band. Its right and bottom sides lie
    // one pixel further in than those of the band.
    if (index == pano->currentIndex()) {
        const _tpointd a{double(r.left), double(r.top)}, b{double(r.right - 1), double(r.top)};
        const _tpointd c{double(r.right - 1), double(r.bottom - 1)}, d{double(r.left), double(r.bottom - 1)};
        drawer->drawFocusLine(&a, &b);
        drawer->drawFocusLine(&b, &c);
        drawer->drawFocusLine(&c, &d);
        drawer->drawFocusLine(&d, &a);
    }
}

void ThumbnailRenderer::RedrawBands(PanoramaMultiRow* pano, DisplayProps* props, LineDrawer* drawer)
{
    // Selection bands belong to the grid, which render shows up to status 4. Above that the graph
    // marks hovered images instead.
    if (!pano || pano->getStatus() > 4)
        return;
    for (int i = 0, n = pano->imageCount(); i < n; ++i)
        if (pano->image(i) && pano->image(i)->selected)
            DrawImgBand(i, pano, props, drawer, int(EditorColors::img_selected));
}

// Draws the error text in a box centred halfway between c1 and c2, and records that box as label k
// together with its two images. The centres must already include the scroll offset, since none is
// added here.
void ThumbnailRenderer::drawLabel(QPainter* painter, LineDrawer* drawer, _tpointd* c1, _tpointd* c2, int colour,
                                  double error, int k, int imgA, int imgB)
{
    if (!painter || !drawer || !c1 || !c2)
        return;
    wchar_t buf[64];
    getLabelText(error, buf, 64);
    const QString text = QString::fromWCharArray(buf);
    const QFontMetrics fm(*labelFont);
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    // Half sizes of the box: 4 pixels of padding on each side of the text, with a minimum of 30 by
    // 10. Text 40 wide and 14 high gives hw 24 and hh 11, so around (100, 50) the box runs from
    // (76, 39) to (124, 61).
    const int hw = tw + 8 < 30 ? 15 : (tw + 8) / 2;
    const int hh = th + 8 < 10 ? 5 : (th + 8) / 2;
    const double cx = (c1->x + c2->x) * 0.5, cy = (c1->y + c2->y) * 0.5;
    const _trect box{int(cx - hw), int(cy - hh), int(cx + hw), int(cy + hh)};
    // An index outside the array still gets its label painted, but no box is stored for it.
    if (k >= 0 && k < labelCount)
        labels[k] = {imgA, imgB, box};
    // The white background goes first because it would cover the text, and the frame goes last so
    // that its lines stay whole.
    drawer->drawRect(box, 0xFFFFFF);
    const int x = box.left + (tw < 30 ? (30 - tw) / 2 + 4 : 4);
    const int y = box.top + (th < 10 ? (10 - th) / 2 + 4 : 4);
    painter->setPen(QColor(0, 0, 0));
    painter->drawText(QRect(x, y, tw + box.right - box.left, th), Qt::AlignLeft | Qt::AlignVCenter, text);
    frame(drawer, box, colour, false);
}

// Paints in layers: background, thumbnails, display transform, then lines and text. Up to status 4
// it shows the plain grid and returns early; above that it shows the graph, with nodes, edges and
// the block of unconnected images taken from updateCloudGraph.
void ThumbnailRenderer::render(PanoramaMultiRow* pano, DisplayProps* props, QImage* target, QRect dirty,
                               LineDrawer* drawer)
{
    // The pixel loops below write whole uint32_t values into the scan lines, so an image of
    // another depth is refused.
    if (!pano || !props || !drawer || !target || target->isNull() || target->depth() != 32)
        return;
    const int cw = target->width(), ch = target->height();
    // Limits the dirty rectangle to the canvas, as the fill below writes to memory directly. A
    // rectangle wholly outside gives an empty clip, and the max with 0 in the fill then keeps the
    // count from going negative.
    const _trect clip{std::max(dirty.left(), 0), std::max(dirty.top(), 0), std::min(dirty.right(), cw),
                      std::min(dirty.bottom(), ch)};
    updateThumbScale(pano);
    const uint32_t bg = 0xFF000000u | (EditorColors::editor_background & 0xFFFFFFu);
    for (int y = clip.top; y < clip.bottom; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(target->scanLine(y)) + clip.left, std::max(0, clip.right - clip.left),
                    bg);
    // At least four columns, however narrow the canvas. If THUMBSIZE were 100, a canvas 1041 wide
    // would give 1040 / 104 = 10.
    pano->setThumbsPerRow(std::max(4, (cw - 1) / (THUMBSIZE + 4)));
    const int n = pano->imageCount();
    ColorManagement* cm = pano->colorManagement();
    // Has to run after the thumbnails and before bands, lines and text, so that the display
    // transform changes the image pixels but not the interface colours. The transform covers the
    // clip alone, while the top byte is set over the whole canvas.
    auto finishPixels = [&] {
        if (cm && clip.left < clip.right && clip.top < clip.bottom)
            cm->applyDisplayTransform(target, clip.left, clip.top, clip.right, clip.bottom, true);
        // Thumbnails are written with the top byte 0; Qt's painter wants 0xFF.
        for (int y = 0; y < ch; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target->scanLine(y));
            for (int x = 0; x < cw; ++x)
                row[x] |= 0xFF000000u;
        }
    };

    if (pano->getStatus() <= 4) {
        for (int i = 0; i < n; ++i) {
            _trect r = props->addScroll2Img(getThumbPosition(pano, i, 0));
            renderImage(pano, props, target, i, &r, nullptr);
        }
        finishPixels();
        RedrawBands(pano, props, drawer);
        return;
    }

    // The counts and arrays read from here on belong to the graph, so an outdated one is rebuilt
    // before the first use.
    if (!graphValid(pano))
        updateCloudGraph(pano);
    std::vector<PanoImage*>& connected = *pano->getConnectedImages();
    // Bounded by both the current list and the node count of the graph, since the two are kept
    // separately.
    for (int k = 0; k < int(connected.size()) && k < nodeCount_; ++k) {
        _trect r = props->addScroll2Img(getThumbPosition(pano, documentIndex(pano, k), 0));
        renderImage(pano, props, target, documentIndex(pano, k), &r, nullptr);
    }
    for (int s = 0; s < unconnectedCount; ++s) {
        _trect r = props->addScroll2Img(getThumbPosition(pano, unconnected[s], 0));
        renderImage(pano, props, target, unconnected[s], &r, nullptr);
    }
    finishPixels();

    // Stays null without a match result. The paint still goes on: pairError then returns 0 and the
    // headline box turns green.
    const OxMatching::PairSet* set = pano->imageMatch() ? pano->imageMatch()->getLargestImgSet() : nullptr;
    QPainter painter(target);
    painter.setFont(*labelFont);
    const QFontMetrics fm(*labelFont);
    const int h = fm.height();
    // Height of the unconnected block, 0 when there is none. The headline row starts at U + 8 and
    // so moves to the top of the canvas in that case.
    const int U = unconnectedHeight;
    if (unconnectedCount > 0) {
        const QString t = q(detail::formatCount(txtUnconnected, unconnectedCount));
        // The extra "xy" is only measured, not drawn; it leaves some room on both sides of the
        // centred text.
        const int w1 = fm.horizontalAdvance(t + QStringLiteral("xy"));
        const _trect r = props->addScroll2Img({4, 4, w1 + 4, h + 4});
        painter.setPen(qcolour(EditorColors::thumb_text_color));
        painter.drawText(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)), Qt::AlignCenter, t);
    }
    const QString t2 = q(detail::formatCount(txtInPanorama, int(connected.size())));
    const int w2 = fm.horizontalAdvance(t2 + QStringLiteral("xy"));
    {
        const _trect r = props->addScroll2Img({4, U + 8, w2 + 4, U + 8 + h});
        painter.setPen(qcolour(EditorColors::thumb_text_color));
        painter.drawText(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)), Qt::AlignCenter, t2);
    }
    const QString quality = q(getHeadline_2(const_cast<OxMatching::PairSet*>(set)));
    const int w3 = fm.horizontalAdvance(quality + QStringLiteral("xy"));
    // Starts 4 pixels after the right edge of the count text, which ends at w2 + 4. The coloured
    // background below reaches 4 pixels further left and fills that gap.
    const _trect box = props->addScroll2Img({w2 + 8, U + 8, w2 + w3 + 8, U + 8 + h});
    drawer->drawRect({box.left - 4, box.top - 2, box.right + 4, box.bottom + 2},
                     set ? getRMSERColor(set->rmsError) : 0x00FF00);
    const uint32_t ebg = EditorColors::editor_background;
    // Resetting the four corner pixels to the background makes the box look rounded. For a box
    // from (100, 20) to (200, 35) the fill spans 96 to 204 and 18 to 37, and the corners are at x
    // 96 and 203, y 18 and 36.
    setCanvasPixel(target, box.left - 4, box.top - 2, ebg);
    setCanvasPixel(target, box.left - 4, box.bottom + 1, ebg);
    setCanvasPixel(target, box.right + 3, box.top - 2, ebg);
    setCanvasPixel(target, box.right + 3, box.bottom + 1, ebg);
    painter.setPen(qcolour(EditorColors::thumb_text_color_ind));
    painter.drawText(QRect(QPoint(box.left, box.top), QPoint(box.right, box.bottom)), Qt::AlignCenter, quality);
    if (unconnectedCount > 0) {
        int graphW = pano->graphWidth();
        const _tpointd a = props->addScroll({4.0, double(U + 3)});
        // The separator lies between the block and the headline row. It follows the graph width,
        // but does not get shorter than the headline box less 8.
        const _tpointd b = props->addScroll({double(std::max(box.right - box.left - 8, graphW - 4)), double(U + 3)});
        drawer->drawLine(&a, &b, int(EditorColors::thumb_text_color));
    }

    // Edges from border to border of the two thumbnails.
    for (int k = 0; k < edgeCount; ++k) {
        // An end is -1 when its image is not in the connected list. Such edges keep their place in
        // the array and are skipped here.
        const int a = edges[k].imgA, b = edges[k].imgB;
        if (a < 0 || b < 0 || a >= nodeCount_ || b >= nodeCount_)
            continue;
        _trect r1 = props->addScroll2Img(getThumbPosition(pano, documentIndex(pano, a), 0));
        _trect r2 = props->addScroll2Img(getThumbPosition(pano, documentIndex(pano, b), 0));
        // Centres and rectangles are both scrolled before the intersection, so they share one
        // coordinate system.
        const _tpointd c1 = props->addScroll(nodes[a]), c2 = props->addScroll(nodes[b]);
        _tpointd p1 = intersection(c1, c2, &r1), p2 = intersection(c1, c2, &r2);
        const int colour = k == hoveredEdge ? int(EditorColors::img_hover) : getRMSERColor(pairError(set, k));
        drawer->drawLine2(&p1, &p2, colour);
        drawCap(drawer, &p1, colour);
        drawCap(drawer, &p2, colour);
    }

    // Hover bands come after the edges, so that lines running to a thumbnail do not cut through
    // its band.
    if (hoveredImage >= 0)
        DrawImgBand(hoveredImage, pano, props, drawer, int(EditorColors::img_hover));
    if (hoveredEdge >= 0 && hoveredEdge < labelCount && hoveredEdge < edgeCount) {
        DrawImgBand(documentIndex(pano, edges[hoveredEdge].imgA), pano, props, drawer, int(EditorColors::img_hover));
        DrawImgBand(documentIndex(pano, edges[hoveredEdge].imgB), pano, props, drawer, int(EditorColors::img_hover));
    }

    // One label per edge under the same index, so the array is replaced as soon as the counts
    // differ. This must happen before label writes to labels[k].
    if (labelCount != edgeCount) {
        delete[] labels;
        labels = edgeCount > 0 ? new _thumbs_label[size_t(edgeCount)] : nullptr;
        labelCount = edgeCount;
    }
    auto label = [&](int k) {
        const int a = edges[k].imgA, b = edges[k].imgB;
        if (a < 0 || b < 0 || a >= nodeCount_ || b >= nodeCount_) {
            labels[k] = {a, b, {0, 0, -1, -1}}; // never hit
            return;
        }
        _tpointd c1 = props->addScroll(nodes[a]), c2 = props->addScroll(nodes[b]);
        const double e = pairError(set, k);
        drawLabel(&painter, drawer, &c1, &c2, getRMSERColor(e), e, k, a, b);
    };
    for (int k = 0; k < edgeCount; ++k)
        label(k);
    // Labels can overlap, and a later one covers an earlier one. Painting the hovered label a
    // second time brings it to the top, and the wide frame then replaces its thin one.
    if (hoveredEdge >= 0 && hoveredEdge < labelCount) {
        label(hoveredEdge);
        frame(drawer, labels[hoveredEdge].r, int(EditorColors::img_hover), true);
    }
    painter.end();
}

} // namespace orx
