/*
 * Paints the working copy and its crop circle into the canvas bitmap and turns left drags into a
 * new centre or radius. Canvas and image coordinates are linked by scale_, the image pixels per
 * canvas pixel, and by the offsets, which depend on the bitmap remembered at the last paint.
 * ButtonDown records the circle and the kind of drag, MouseMove derives the new circle from that
 * record, and ButtonUp clears it. The result goes into the document's image; the dialog is then
 * asked to spread it and to refresh its fields.
 */
#include "app/dialogs/crop_renderer.h"

#include "app/dialogs/editor_dialog_support.h"
#include "core/document/panorama_base.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

namespace orx {

CropRenderer::CropRenderer(PanoramaBase* document, ScrollCanvasWidget* canvas, CropRendererHost* dialog)
    : document_(document), canvas_(canvas), dialog_(dialog)
{
}

CropRenderer::~CropRenderer() = default;

void CropRenderer::setImage(PanoImage* image, int index)
{
    // The index is stored even when the picture stays the same, since circle() looks up the
    // document's image by it.
    const bool changed = image != image_;
    image_ = image;
    index_ = index;
    if (changed)
        updateScrollBars();
}

void CropRenderer::updateScrollBars() { editor_dialog::imageScrollBars(canvas_, image_, scale_); }

void CropRenderer::setScale(double s) { editor_dialog::changeScale(canvas_, image_, &scale_, s); }

void CropRenderer::setScrollBarRange(int horizontal, int size)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 2, size);
}

void CropRenderer::setScrollBarPosition(int horizontal, int position)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 0, position);
}

int CropRenderer::getScrollBarPosition(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 1, 0) : 0;
}

int CropRenderer::getScrollBarRange(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 3, 0) : 0;
}

void CropRenderer::offsets(double* ox, double* oy) const
{
    *ox = *oy = 0;
    if (!image_ || !bitmap_)
        return;
    // Example: 1200 image pixels at scale 2 take 600 canvas pixels; on a canvas of 800 the offset
    // is 100. An image at least as large as the canvas is shifted left by the scroll position, so
    // 50 gives -50.
    const double iw = image_->width / scale_, ih = image_->height / scale_;
    *ox = iw < bitmap_->width() ? int((bitmap_->width() - iw) * 0.5) : -getScrollBarPosition(1);
    *oy = ih < bitmap_->height() ? int((bitmap_->height() - ih) * 0.5) : -getScrollBarPosition(0);
}

int CropRenderer::getImgPos(int x, int y, tpoint* out) const
{
    if (!bitmap_) {
        *out = {x, y};
        return 0;
    }
    double ox, oy;
    offsets(&ox, &oy);
    // With offset 100 and scale 2, canvas x 150 becomes image x 100. The result is not limited to
    // the image, so a point beside it gives a coordinate outside.
    out->x = int(x * scale_ - ox * scale_ + 0.5);
    out->y = int(y * scale_ - oy * scale_ + 0.5);
    return 1;
}

_CircularCrop* CropRenderer::circle() const
{
    if (!document_ || index_ < 0 || index_ >= document_->imageCount())
        return nullptr;
    return &document_->image(index_)->BaseImage::crop;
}

bool CropRenderer::getCropCircleInCanvas(_tpointd* centre, double* radius) const
{
    const _CircularCrop* c = circle();
    if (!c || !image_)
        return false;
    double ox, oy;
    offsets(&ox, &oy);
    // At scale 10 and offset 0, a circle with centre 0.5 and radius 1 in an image of 6000 x 4000
    // lies at (300, 200) with radius 200.
    const double w = image_->width, h = image_->height;
    *radius = std::min(w, h) * 0.5 * c->radius / scale_;
    *centre = {w * c->centreX / scale_ + ox, h * c->centreY / scale_ + oy};
    return true;
}

// On failure only the distance is set, to -10000, so callers must initialise the other results. A
// point can be on the rim and inside at once; callers test the rim first.
bool CropRenderer::getCursorStatus(int x, int y, bool* onRim, bool* inside, double* angle, double* distance) const
{
    _tpointd c;
    double r;
    if (!getCropCircleInCanvas(&c, &r)) {
        *distance = -10000;
        return false;
    }
    *distance = std::hypot(x - c.x, y - c.y);
    *onRim = std::abs(*distance - r) < 6;
    *inside = r > *distance;
    *angle = (*distance > 0 && r > 0) ? 180 + std::atan2(y - c.y, x - c.x) * 180 / M_PI : 0;
    return true;
}

Qt::CursorShape CropRenderer::rimCursor(double a)
{
    static const double limits[] = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
    static const Qt::CursorShape shapes[] = {Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                             Qt::SizeVerCursor, Qt::SizeBDiagCursor};
    // Takes the first limit above the angle: 100 degrees stops at 112.5 and gives the vertical
    // cursor. From 337.5 on no limit matches and the horizontal cursor returns, as the circle
    // closes at the leftmost point.
    for (int i = 0; i < 8; ++i)
        if (a < limits[i])
            return shapes[i];
    return Qt::SizeHorCursor;
}

void CropRenderer::setEditCursor(int x, int y)
{
    if (!canvas_)
        return;
    bool rim = false, inside = false;
    double angle = 0, d = 0;
    Qt::CursorShape shape;
    // During a resize the rim cursor stays and turns with the angle, even when the pointer is more
    // than 6 pixels off the rim.
    if (getCursorStatus(x, y, &rim, &inside, &angle, &d))
        shape = (rim || resizing_) ? rimCursor(angle) : inside ? Qt::SizeAllCursor : Qt::ArrowCursor;
    else
        shape = resizing_ ? Qt::SizeHorCursor : Qt::ArrowCursor;
    canvas_->viewport()->setCursor(QCursor(shape));
}

void CropRenderer::wholeViewport(_trect* r) const
{
    int w = 0, h = 0;
    if (canvas_)
        canvas_->getCanvasSize(w, h);
    *r = {0, 0, w, h};
}

int CropRenderer::ButtonDown(int x, int y, _trect* rect, int, int button)
{
    if (button != 1 || !image_)
        return 0;
    pressX_ = x;
    pressY_ = y;
    // The drag works from this copy, so rounding does not add up from move to move. Without a
    // circle, the -10000 in pressX_ tells MouseMove that there is nothing to drag.
    if (_CircularCrop* c = circle())
        pressCircle_ = *c;
    else
        pressX_ = pressY_ = -10000;
    pressDistance_ = -10000;
    _tpointd centre;
    double r;
    if (getCropCircleInCanvas(&centre, &r)) {
        const double d = std::hypot(x - centre.x, y - centre.y);
        pressDistance_ = d;
        // Just inside the rim both flags become true: with radius 200, a press at distance 196
        // sets both, and MouseMove then prefers resizing.
        resizing_ = std::abs(d - r) < 6;
        moving_ = d < r;
    }
    wholeViewport(rect);
    return 0;
}

int CropRenderer::MouseMove(int x, int y, _trect* rect, int flags)
{
    if (!image_) {
        if (canvas_)
            canvas_->viewport()->setCursor(QCursor(Qt::ArrowCursor));
        return 0;
    }
    setEditCursor(x, y);
    *rect = {-1, -1, -1, -1};
    // Hovering ends here, after the cursor has been updated.
    if (!(flags & 4) || pressX_ == -10000)
        return 0;
    _CircularCrop* c = circle();
    if (!c)
        return 0;
    const double w = image_->width, h = image_->height;
    const double half = std::min(w, h) / 2;
    _CircularCrop next = pressCircle_;
    // A press exactly on the centre of a tiny circle counts as rim too, but its distance of 0 lets
    // it fall through to moving.
    if (resizing_ && pressDistance_ > 0) {
        _tpointd centre;
        double r;
        if (!getCropCircleInCanvas(&centre, &r))
            return 0;
        // Only the change in distance counts, so a press a few pixels beside the rim does not make
        // the radius jump. At scale 10 and half side 2000, dragging from 196 to 246 adds 50 * 10 /
        // 2000 = 0.25.
        const double d = std::hypot(x - centre.x, y - centre.y);
        if (d <= 0)
            return 0;
        // A drag across the centre would leave no circle at all; one
        // image pixel is the smallest radius, as in the typed edit.
        next.radius = std::max((d - pressDistance_) * scale_ / half + pressCircle_.radius, 1.0 / half);
    } else if (moving_) {
        // The pointer's path is turned into a fraction of the image side: 30 canvas pixels at
        // scale 10 in a width of 6000 move the centre by 0.05.
        next.centreX = (x - pressX_) * scale_ / w + pressCircle_.centreX;
        next.centreY = (y - pressY_) * scale_ / h + pressCircle_.centreY;
    } else {
        return 0;
    }
    *c = next;
    if (dialog_) {
        // The shown image already has the new circle, so the spreading concerns the others of its
        // size. The fields are refreshed afterwards in either case.
        if (!dialog_->cropsShownImageOnly()) {
            PanoImage* img = document_->image(index_);
            dialog_->applyCropToAll(next, img->width, img->height);
        }
        dialog_->cropChanged();
    }
    wholeViewport(rect);
    return 0;
}

int CropRenderer::ButtonUp(int, int, _trect*, int, int)
{
    moving_ = resizing_ = false;
    pressX_ = pressY_ = -10000;
    pressDistance_ = -10000;
    return 0;
}

int CropRenderer::ButtonDblClick(int, int, _trect*) { return 0; }

int CropRenderer::MouseLeave(_trect* rect)
{
    if (canvas_)
        canvas_->viewport()->setCursor(QCursor(Qt::ArrowCursor));
    // Ends the drag: with both flags false, MouseMove changes no circle until the next press, even
    // if the button is still held.
    moving_ = resizing_ = false;
    wholeViewport(rect);
    return 0;
}

void CropRenderer::drawCropCircle()
{
    _tpointd c;
    double r;
    if (drawer_ && getCropCircleInCanvas(&c, &r))
        drawer_->drawCircle2(&c, r, 0xFF0000);
}

void CropRenderer::renderCanvas(QImage* bitmap, QRect dirty)
{
    if (!bitmap)
        return;
    // Kept beyond this call because offsets() reads its size on mouse events between paints, so
    // the bitmap must stay alive that long.
    bitmap_ = bitmap;
    if (dirty.left() < 0 || dirty.top() < 0 || dirty.right() > bitmap->width() || dirty.bottom() > bitmap->height())
        return;
    const int w = std::min(dirty.width(), bitmap->width()), h = std::min(dirty.height(), bitmap->height());
    const uint32_t bg = EditorColors::editor_background & 0xFFFFFFu;
    double ox, oy;
    offsets(&ox, &oy);
    const double s = scale_;
    const bool have = image_ && image_->hasStorage();
    for (int i = 0; i < h; ++i) {
        auto* out = reinterpret_cast<uint32_t*>(bitmap->scanLine(i));
        const int row = int(i * s - oy * s + 0.5);
        // The test against oy is needed because int() cuts towards zero: at scale 0.25 the five
        // rows above a centred image would also give row 0 and repeat its first line. The columns
        // are tested against ox likewise.
        const bool rowIn = have && row >= 0 && row < int(image_->height) && i >= oy;
        for (int j = 0; j < w; ++j) {
            const int col = int(j * s - ox * s + 0.5);
            if (!rowIn || j < ox || col < 0 || col >= int(image_->width)) {
                out[j] = bg;
                continue;
            }
            uint32_t p;
            if (image_->bytesPerPixel == 8) {
                // Four 16-bit channels are reduced to their high bytes in the same order, so
                // 0x8000 becomes 0x80.
                const auto* q = reinterpret_cast<const uint16_t*>(image_->rows[row] + size_t(col) * 8);
                p = uint32_t(q[0] >> 8) | uint32_t(q[1] >> 8) << 8 | uint32_t(q[2] >> 8) << 16
                    | uint32_t(q[3] >> 8) << 24;
            } else {
                p = reinterpret_cast<const uint32_t*>(image_->rows[row])[col];
            }
            // Contrary to the usual alpha, a top byte of 0xFF means the pixel is not shown and the
            // background appears; otherwise the top byte is dropped.
            out[j] = (p >> 24) == 0xFF ? bg : (p & 0xFFFFFFu);
        }
    }
    // Runs before the circle is drawn, so the display transform leaves the circle's red unchanged.
    if (document_ && document_->colorManagement())
        document_->colorManagement()->applyDisplayTransform(bitmap, 0, 0, w, h, true);
    if (!drawer_)
        drawer_ = std::make_unique<LineDrawerQt>(bitmap, true);
    drawCropCircle();
}

} // namespace orx
