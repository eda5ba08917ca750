/*
 * Shows one image of a pair in a scrolling canvas with its control points, and lets the mouse
 * pick, place and drag them or draw a selection area. Points, marker and area are kept in image
 * pixels; getImgPos and winPos convert to and from canvas pixels with scale_ and the scroll
 * positions. The mouse handlers change the marker, area and grab state, report through a numbered
 * callback and hand back the rectangle to repaint. In mode 0 the mouse works on points, otherwise
 * on the area. renderCanvas paints in order: image, points, area or marker, magnifier.
 */
#include "app/dialogs/editor_renderer.h"

#include "app/dialogs/editor_dialog_support.h"
#include "core/detection/control_points.h"
#include "core/detection/feature.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/keypoint_editor_mgr.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCursor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orx {

namespace {

// A point's cross: dark arms, grey tips and a white centre; a marked point
// (the one a click placed) also gets yellow sides along the inner arms.
void drawCross(LineDrawerQt& d, int x, int y, bool marked)
{
    // Starts at 2, so the pixels next to the white centre keep showing the image. The arms end in
    // grey at 6, and the yellow sides run from 2 to 4.
    for (int k = 2; k <= 6; ++k) {
        const int c = k == 6 ? 0x505050 : 0;
        d.setPixel(x, y - k, c);
        d.setPixel(x, y + k, c);
        d.setPixel(x + k, y, c);
        d.setPixel(x - k, y, c);
        if (marked && k <= 4)
            for (int s : {-1, 1}) {
                d.setPixel(x + s, y - k, 0xFFFF00);
                d.setPixel(x + s, y + k, 0xFFFF00);
                d.setPixel(x + k, y + s, 0xFFFF00);
                d.setPixel(x - k, y + s, 0xFFFF00);
            }
    }
    d.setPixel(x, y, 0xFFFFFF);
}

} // namespace

EditorRenderer::EditorRenderer(PanoramaMultiRow* document, ScrollCanvasWidget* canvas, KeypointEditorMgr* model,
                               Callback callback, bool firstSide, void* owner)
    : document_(document), canvas_(canvas), callback_(callback), firstSide_(firstSide), model_(model), owner_(owner)
{
}

EditorRenderer::~EditorRenderer() = default;

unsigned EditorRenderer::getRMSERColor(double e)
{
    if (e <= 0)
        return 0x808080;
    if (e < 0.4)
        return 0x00A000;
    if (e > 2.0)
        return 0xFF0000;
    // From 0.4 to 2.0 the colour runs from 0x00A000 to 0xFF0000, meeting the fixed colours at both
    // ends. For e = 0.8, t is 0.25, red 64 and green 120, which gives 0x407800.
    const double t = (e - 0.4) / 1.6;
    return unsigned(std::trunc(255 * t + 0.5)) << 16 | unsigned(std::trunc(160 - 160 * t + 0.5)) << 8;
}

_trect EditorRenderer::getLabelRect(int x, int y, int width, int)
{
    _trect r;
    // The label of 16 by 10 pixels sits right of and above the point, and changes sides where it
    // would pass the right or top edge. With width 800, x = 790 gives 769 to 785; y = 10 gives 14
    // to 24. hitKeypoint repeats these limits with one pixel more all round, so the two have to
    // change together.
    if (width - 22 < x) {
        r.left = x - 21;
        r.right = x - 5;
    } else {
        r.left = x + 5;
        r.right = x + 21;
    }
    if (y < 15) {
        r.top = y + 4;
        r.bottom = y + 14;
    } else {
        r.top = y - 14;
        r.bottom = y - 4;
    }
    return r;
}

void EditorRenderer::setImage(PanoImage* image, PanoImage* featureImage, int index)
{
    // The marker and the scroll ranges belong to the image, so they are redone only for another
    // pointer. If the same image object changes its size, updateScrollBars has to be called.
    const bool changed = image != image_;
    image_ = image;
    featureImage_ = featureImage;
    index_ = index;
    if (changed) {
        removeMarker();
        updateScrollBars();
    }
}

void EditorRenderer::updateScrollBars() { editor_dialog::imageScrollBars(canvas_, image_, scale_); }

void EditorRenderer::setScale(double s) { editor_dialog::changeScale(canvas_, image_, &scale_, s); }

// The second argument of scrollBars picks the operation, here and in the next three methods: 2
// sets the range, 0 sets the position, 1 reads the position and 3 reads the range. Without a
// canvas both reads give 0.
void EditorRenderer::setScrollBarRange(int horizontal, int size)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 2, size);
}
void EditorRenderer::setScrollBarPosition(int horizontal, int position)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 0, position);
}
int EditorRenderer::getScrollBarPosition(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 1, 0) : 0;
}
int EditorRenderer::getScrollBarRange(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 3, 0) : 0;
}

int EditorRenderer::getImgPos(int x, int y, tpoint* out) const
{
    // At scale 2 and scroll position 100, canvas x = 50 is image column 300. The result may lie
    // outside the image, so callers that need a real pixel check or clamp it.
    out->x = int(x * scale_ + getScrollBarPosition(1) * scale_ + 0.5);
    out->y = int(y * scale_ + getScrollBarPosition(0) * scale_ + 0.5);
    return 1;
}

void EditorRenderer::winPos(double ix, double iy, double* wx, double* wy) const
{
    *wx = (ix - getScrollBarPosition(1) * scale_) / scale_;
    *wy = (iy - getScrollBarPosition(0) * scale_) / scale_;
}

// Has to hold before pairs[edge_] is read; it also vouches for the image and its index.
bool EditorRenderer::ready() const
{
    return model_ && image_ && document_ && index_ >= 0 && index_ < document_->imageCount() && edge_ >= 0
           && edge_ < model_->numEdges();
}

bool EditorRenderer::pointPosition(int point, double* x, double* y) const
{
    if (!ready() || point < 0 || point >= model_->numKeypoints(edge_))
        return false;
    const OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge_)];
    const OxMatching::_ControlPointPair& c = p->inliers[point];
    // An image paired with itself has the same index on both sides, so firstSide_ decides.
    // Otherwise A is taken when it is the shown image, else B.
    const bool useA = p->imgA == p->imgB ? firstSide_ : p->imgA == index_;
    *x = useA ? c.xA : c.xB;
    *y = useA ? c.yA : c.yB;
    return true;
}

int64_t EditorRenderer::getKeypointWinPos(int point) const
{
    double ix, iy, wx, wy;
    if (!pointPosition(point, &ix, &iy))
        return -1;
    winPos(ix, iy, &wx, &wy);
    // x goes into the low and y into the high 32 bits. The step through uint32_t keeps a negative
    // x from filling the upper half with ones. ButtonDown takes the value apart again.
    return int64_t(uint32_t(int(wx + 0.5))) | int64_t(uint32_t(int(wy + 0.5))) << 32;
}

int EditorRenderer::hitKeypoint(int x, int y) const
{
    if (!ready())
        return -1;
    const int n = model_->numKeypoints(edge_);
    const OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge_)];
    const int contentW = getScrollBarRange(1);
    // Searches in the reverse of the order in which drawKeypoints paints, focused points first and
    // higher indices before lower, so the topmost of overlapping points is hit.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = n - 1; i >= 0; --i) {
            const bool focused = p->inliers[i].flags & 1;
            if (focused != (pass == 0))
                continue;
            double ix, iy, wx, wy;
            pointPosition(i, &ix, &iy);
            winPos(ix, iy, &wx, &wy);
            const int px = int(wx + 0.5), py = int(wy + 0.5);
            if (std::abs(x - px) <= 4 && std::abs(y - py) <= 4)
                return i;
            int lx0 = px + 4, lx1 = px + 22;
            if (contentW - 22 < px) {
                lx0 -= 26;
                lx1 -= 26;
            }
            const int ly0 = py < 15 ? py + 3 : py - 15, ly1 = py < 15 ? py + 15 : py - 3;
            if (x >= lx0 && x <= lx1 && y >= ly0 && y <= ly1)
                return i;
        }
    return -1;
}

void EditorRenderer::centerFocused()
{
    if (!model_ || !image_ || !document_ || index_ < 0 || index_ >= document_->imageCount())
        return;
    double tx = -1, ty = -1;
    if (markerX_ >= 0) {
        tx = markerX_;
        ty = markerY_;
    } else if (ready()) {
        const OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge_)];
        for (int i = 0; i < p->inlierCount; ++i)
            if (p->inliers[i].flags & 1) {
                pointPosition(i, &tx, &ty);
                tx = int(tx);
                ty = int(ty);
                break;
            }
    }
    if (tx < 0 || !canvas_)
        return;
    const int w = canvas_->viewport()->width(), h = canvas_->viewport()->height();
    // Each axis scrolls only if the image is larger than the view. Column 2000 at scale 2 in a
    // view 800 wide gives 1000 - 400 = 600.
    if (image_->width > w * scale_)
        setScrollBarPosition(1, int(tx / scale_ - w / 2));
    if (image_->height > h * scale_)
        setScrollBarPosition(0, int(ty / scale_ - h / 2));
}

void EditorRenderer::wholeViewport(_trect* r) const
{
    int w = 0, h = 0;
    if (canvas_)
        canvas_->getCanvasSize(w, h);
    *r = {0, 0, w, h};
}

void EditorRenderer::setCursorShape(Qt::CursorShape shape)
{
    if (canvas_)
        canvas_->viewport()->setCursor(QCursor(shape));
}

int EditorRenderer::ButtonDown(int x, int y, _trect* dirty, int, int button)
{
    if (button != 1)
        return 0;
    if (mode_ == 0) {
        const int hit = hitKeypoint(x, y);
        if (hit >= 0) {
            removeMarker();
            setCursorShape(Qt::PointingHandCursor);
            const int64_t wp = getKeypointWinPos(hit);
            grabX_ = int(wp & 0xFFFFFFFF);
            grabY_ = int(wp >> 32);
            // Puts the pointer on the point's centre. A move that arrives at grabX_, grabY_ is not
            // counted as a drag by MouseMove, so this jump does not shift the point.
            if (canvas_)
                QCursor::setPos(canvas_->viewport()->mapToGlobal(QPoint(grabX_, grabY_)));
            grabbed_ = hit;
            int data[2] = {hit, 1};
            if (callback_)
                callback_(this, 0, data);
        } else {
            // A press away from the points sends 4 before a marker is set. The marker lasts only
            // while no inlier has flag 1 or 2, see drawMarker.
            if (callback_)
                callback_(this, 4, nullptr);
            if (image_) {
                tpoint p{};
                getImgPos(x, y, &p);
                if (p.x >= 0 && p.y >= 0 && p.x < int(image_->width) && p.y < int(image_->height))
                    setMarker(p.x, p.y);
                else
                    removeMarker();
            }
        }
    } else {
        if (callback_)
            callback_(this, 4, nullptr);
        if (image_) {
            tpoint p{};
            getImgPos(x, y, &p);
            // Starts as an empty area at the press. MouseMove then moves the right and bottom
            // corner, which may end up left of or above the start.
            area_ = {p.x, p.y, p.x, p.y};
        }
    }
    wholeViewport(dirty);
    return 0;
}

int EditorRenderer::MouseMove(int x, int y, _trect* dirty, int flags)
{
    mouseInside_ = true;
    if (!image_)
        return 0;
    if (mode_ != 0) {
        setCursorShape(Qt::CrossCursor);
        if (!(flags & 4)) {
            *dirty = {-1, -1, -1, -1};
            return 0;
        }
        tpoint p{};
        getImgPos(x, y, &p);
        // A left and top of -1 mean that the area has no start yet, so the drag begins here.
        if (area_.left == -1 && area_.top == -1) {
            area_.left = p.x;
            area_.top = p.y;
        }
        area_.right = p.x;
        area_.bottom = p.y;
        _editor_event ev;
        ev.image = index_;
        ev.firstSide = firstSide_;
        ev.left = area_.left;
        ev.top = area_.top;
        ev.right = area_.right;
        ev.bottom = area_.bottom;
        if (callback_)
            callback_(this, 8, &ev);
        wholeViewport(dirty);
        return 0;
    }
    if (!(flags & 4)) {
        setCursorShape(hitKeypoint(x, y) >= 0 ? Qt::PointingHandCursor : Qt::CrossCursor);
        wholeViewport(dirty);
        return 0;
    }
    if (grabbed_ >= 0) {
        *dirty = {-1, -1, -1, -1};
        if (!dragging_) {
            // Nothing is reported until the pointer leaves the grabbed spot, so a plain click
            // sends no move. Once dragging_ is set, coming back to the spot is reported as well.
            if (x == grabX_ && y == grabY_)
                return 0;
            dragging_ = true;
        }
        setCursorShape(Qt::PointingHandCursor);
        tpoint p{};
        getImgPos(x, y, &p);
        _editor_event ev;
        ev.point = grabbed_;
        ev.image = index_;
        // A drag past the edge holds the point on the outermost pixels, 0 to 3999 for a width of
        // 4000. No repaint is asked for here; the new position goes out with the callback.
        ev.x = std::clamp(p.x, 0, int(image_->width) - 1);
        ev.y = std::clamp(p.y, 0, int(image_->height) - 1);
        ev.firstSide = firstSide_;
        if (callback_)
            callback_(this, 1, &ev);
        return 0;
    }
    setCursorShape(Qt::PointingHandCursor);
    if (callback_)
        callback_(this, 4, nullptr);
    tpoint p{};
    getImgPos(x, y, &p);
    if (p.x >= 0 && p.y >= 0 && p.x < int(image_->width) && p.y < int(image_->height))
        setMarker(p.x, p.y);
    else
        removeMarker();
    wholeViewport(dirty);
    return 0;
}

int EditorRenderer::ButtonUp(int, int, _trect* dirty, int, int)
{
    if (mode_ == 0) {
        grabbed_ = -1;
        dragging_ = false;
        grabX_ = grabY_ = -10000;
        if (markerX_ >= 0 && callback_)
            callback_(this, 3, nullptr);
        return 0;
    }
    // Measured in image pixels, and both sides have to exceed 15: an area of 40 by 15 is dropped.
    if (std::abs(area_.right - area_.left) <= 15 || std::abs(area_.bottom - area_.top) <= 15) {
        clearArea();
        if (dirty)
            wholeViewport(dirty);
    } else if (mode_ == 1 && callback_) {
        callback_(this, 6, nullptr);
    }
    return 0;
}

int EditorRenderer::ButtonDblClick(int, int, _trect*) { return 0; }

int EditorRenderer::MouseLeave(_trect* dirty)
{
    // Ends the magnifier at the pointer and lets drawKeypoints show one at the focused point
    // instead.
    mouseInside_ = false;
    wholeViewport(dirty);
    return 0;
}

// ---- Painting.

void EditorRenderer::fillFromImage(QImage* canvas, int x0, int y0, int x1, int y1, double fromX, double fromY,
                                   double step, double originX, double originY)
{
    const uint32_t bg = EditorColors::editor_background & 0xFFFFFFu;
    const bool have = image_ && image_->hasStorage();
    for (int j = y0; j < y1; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(canvas->scanLine(j));
        // The image row fromY appears at canvas row originY, and each canvas pixel advances by
        // step. With step 0.5 an image pixel covers two canvas pixels; with step 2 every second
        // one is shown.
        const int row = int(std::trunc((j - originY) * step + fromY + 0.5));
        for (int i = x0; i < x1; ++i) {
            const int col = int(std::trunc((i - originX) * step + fromX + 0.5));
            if (!have || row < 0 || col < 0 || row >= int(image_->height) || col >= int(image_->width)) {
                out[i] = bg;
                continue;
            }
            if (image_->bytesPerPixel == 8) {
                const auto* q = reinterpret_cast<const uint16_t*>(image_->rows[row] + size_t(col) * 8);
                // Four 16-bit channels: the high bytes of the first three go into the canvas word,
                // the first one lowest, so a value of 0xABCD becomes 0xAB.
                out[i] = uint32_t(q[0] >> 8) | uint32_t(q[1] >> 8) << 8 | uint32_t(q[2] >> 8) << 16;
            } else {
                out[i] = reinterpret_cast<const uint32_t*>(image_->rows[row])[col] & 0xFFFFFFu;
            }
        }
    }
    // Applied to the filled rectangle only and before marks are drawn over it, so their colours
    // stay as given. The magnifier refills its box from the image first, so its pixels are not
    // transformed twice.
    if (document_ && document_->colorManagement())
        document_->colorManagement()->applyDisplayTransform(canvas, x0, y0, x1, y1, true);
}

void EditorRenderer::drawKeypoint(QImage* canvas, int x, int y, int width, unsigned colour, bool focused,
                                  bool selected, int index)
{
    LineDrawerQt& d = *drawer_;
    drawCross(d, x, y, false);
    const _trect r = getLabelRect(x, y, width, 0);
    const int L = r.left, R = r.right, T = r.top, B = r.bottom;
    d.drawRect({L, T, R, B}, int(colour));
    // The frame lies one pixel outside the label: red for focused, darker red for selected, black
    // otherwise. Focused wins when both are set.
    const int frame = focused ? 0xFF0000 : selected ? 0xBF0000 : 0;
    auto line = [&](double x0, double y0, double x1, double y1) {
        const _tpointd a{x0, y0}, b{x1, y1};
        if (focused)
            d.drawLine2(&a, &b, frame);
        else
            d.drawLine(&a, &b, frame);
    };
    if (focused) {
        line(L, T - 1, R + 1, T - 1);
        line(R + 1, B, R + 1, T - 1);
        line(R, B + 1, L - 1, B + 1);
        line(L - 1, T, L - 1, B + 1);
    } else {
        line(L, T - 1, R, T - 1);
        line(R, B - 1, R, T - 1);
        line(R - 1, B, L - 1, B);
        line(L - 1, T, L - 1, B);
    }
    QPainter p(canvas);
    p.setFont(labelFont_);
    p.drawText(QRect(L, T + 1, R - L + 2, B - T), Qt::AlignCenter, QString::number(index + 1));
}

void EditorRenderer::drawKeypoints(QImage* canvas, int extentW, int extentH)
{
    if (!ready() || !image_->hasStorage())
        return;
    const OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge_)];
    const int n = p->inlierCount;
    const int contentW = getScrollBarRange(1);
    bool magnified = false;
    // Focused points (bit 0 of flags) come in the second pass, so they lie on top of the others.
    // Bit 1 marks a selected point.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            const bool focused = p->inliers[i].flags & 1;
            if (focused != (pass == 1))
                continue;
            double ix, iy, wx, wy;
            pointPosition(i, &ix, &iy);
            winPos(ix, iy, &wx, &wy);
            const int x = int(std::lround(wx)), y = int(std::lround(wy));
            if (x < 0 || x >= extentW || y < 0 || y >= extentH)
                continue;
            drawKeypoint(canvas, x, y, contentW, getRMSERColor(p->inliers[i].error), focused,
                         p->inliers[i].flags & 2, i);
            // Only with the pointer away from the canvas, and just once even if several points are
            // focused.
            if (focused && mode_ == 0 && !mouseInside_ && !magnified) {
                magnified = true;
                drawMagnifier(canvas, wx, wy, extentW, extentH);
            }
        }
}

void EditorRenderer::drawMarker(int extentW, int extentH)
{
    if (!model_ || !image_ || index_ < 0 || markerX_ < 0)
        return;
    if (ready()) {
        const OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge_)];
        // A focused or selected point ends the marker, which is then removed and not just left
        // unpainted.
        for (int i = 0; i < p->inlierCount; ++i)
            if (p->inliers[i].flags & 3) {
                removeMarker();
                return;
            }
    }
    double wx, wy;
    winPos(markerX_, markerY_, &wx, &wy);
    const int x = int(std::lround(wx)), y = int(std::lround(wy));
    if (x < 0 || x >= extentW || y < 0 || y >= extentH)
        return;
    drawCross(*drawer_, x, y, true);
}

void EditorRenderer::drawSelectionRect(int extentW, int extentH)
{
    if (!model_ || !image_ || index_ < 0 || (area_.left == -1 && area_.top == -1 && area_.right == -1))
        return;
    double x0, y0, x1, y1;
    winPos(area_.left, area_.top, &x0, &y0);
    winPos(area_.right, area_.bottom, &x1, &y1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    if (std::lround(x1) < 0 || x0 >= extentW || std::lround(y1) < 0 || y0 >= extentH)
        return;
    LineDrawerQt& d = *drawer_;
    const _tpointd c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i)
        d.invertLine(&c[i], &c[(i + 1) % 4]);
    // Two arms for each corner, pointing away from the area, in the order of c: top left, top
    // right, bottom right, bottom left.
    const int dirs[4][2][2] = {{{0, -1}, {-1, 0}}, {{0, -1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}};
    for (int i = 0; i < 4; ++i)
        for (const auto& dir : dirs[i])
            for (int k = 1; k <= 6; ++k) {
                const double px = c[i].x + dir[0] * k, py = c[i].y + dir[1] * k;
                d.setPixel(px, py, k == 6 ? 0x505050 : 0);
                // The yellow pixels lie on the side of the arm away from the area: x - 1 at the
                // left corners, y - 1 at the upper ones, + 1 at the others.
                if (k >= 2 && k <= 4)
                    d.setPixel(px + (dir[0] == 0 ? (i == 0 || i == 3 ? -1 : 1) : 0),
                               py + (dir[1] == 0 ? (i < 2 ? -1 : 1) : 0), 0xFFFF00);
            }
}

void EditorRenderer::drawMagnifier(QImage* canvas, double cx, double cy, int extentW, int extentH)
{
    if (!canvas_ || !image_)
        return;
    const int vw = canvas_->viewport()->width(), vh = canvas_->viewport()->height();
    // The box reaches 40 from its centre, which sits 48 from the point, together 88. In a view 800
    // wide, cx = 700 gives 748, while cx = 720 switches sides and gives 672.
    const int mx = int(cx >= vw - 88 ? cx - 48 : cx + 48), my = int(cy >= vh - 88 ? cy - 48 : cy + 48);
    const int x0 = std::max(0, mx - 40), y0 = std::max(0, my - 40);
    const int x1 = std::min(extentW, mx + 40), y1 = std::min(extentH, my + 40);
    if (x0 >= x1 || y0 >= y1)
        return;
    tpoint centre{};
    getImgPos(int(cx), int(cy), &centre);
    // Half an image pixel per canvas pixel is 2:1 whatever scale_ is. The origin is the centre
    // before clipping, so the point stays under the crossing lines when the box is cut at an edge.
    fillFromImage(canvas, x0, y0, x1, y1, centre.x, centre.y, 0.5, mx, my);
    LineDrawerQt& d = *drawer_;
    auto frame = [&](int inset, int colour) {
        const _trect r{x0 - inset, y0 - inset, x1 + inset, y1 + inset};
        const _tpointd a{double(r.left), double(r.top)}, b{double(r.right), double(r.top)};
        const _tpointd c{double(r.right), double(r.bottom)}, e{double(r.left), double(r.bottom)};
        d.drawLine(&a, &b, colour);
        d.drawLine(&b, &c, colour);
        d.drawLine(&c, &e, colour);
        d.drawLine(&e, &a, colour);
    };
    frame(1, 0);
    frame(2, 0xFFFFFF);
    const _tpointd v0{double(mx), double(y0)}, v1{double(mx), double(y1)};
    const _tpointd h0{double(x0), double(my)}, h1{double(x1), double(my)};
    d.invertLine(&v0, &v1);
    d.invertLine(&h0, &h1);
}

void EditorRenderer::renderCanvas(QImage* canvas, QRect dirty)
{
    if (!canvas || dirty.left() < 0 || dirty.top() < 0 || dirty.right() > canvas->width()
        || dirty.bottom() > canvas->height())
        return;
    // The drawing methods below use drawer_ without a check, so it has to exist for this canvas
    // before they run.
    if (!drawer_ || drawerTarget_ != canvas) {
        drawer_ = std::make_unique<LineDrawerQt>(canvas, false);
        drawerTarget_ = canvas;
    }
    // dirty gives only the size of the painted area, which starts at 0, 0.
    const int w = std::min(dirty.width(), canvas->width()), h = std::min(dirty.height(), canvas->height());
    fillFromImage(canvas, 0, 0, w, h, getScrollBarPosition(1) * scale_, getScrollBarPosition(0) * scale_, scale_, 0,
                  0);
    const int ew = w - 1, eh = h - 1;
    drawKeypoints(canvas, ew, eh);
    if (mode_ != 0)
        drawSelectionRect(ew, eh);
    else
        drawMarker(ew, eh);
    // Comes last, so the magnifier covers the marks beneath it.
    if (mode_ == 0 && mouseInside_ && canvas_) {
        const QPoint p = canvas_->viewport()->mapFromGlobal(QCursor::pos());
        drawMagnifier(canvas, p.x(), p.y(), ew, eh);
    }
}

} // namespace orx
