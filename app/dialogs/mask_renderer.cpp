/*
 * Paints and erases a mask directly in the alpha channel of the working image and draws that image
 * with the masked parts tinted. Mouse positions go through getImgPos into image pixels, where the
 * brush stamps its disc; renderBuffer uses the same mapping the other way round, so a stroke
 * appears under the cursor. The last stroke point links one mouse event to the next, and touched
 * tells the dialog that there is something to commit. The image belongs to the caller, who must
 * pass a new one to setImage when replacing it.
 */
#include "app/dialogs/mask_renderer.h"

#include "app/dialogs/editor_dialog_support.h"
#include "core/document/panorama_base.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCursor>

#include <cmath>

namespace orx {

// ---- Brush.

MaskBrush::MaskBrush() { setBrushSize(32); }

// Builds an n x n table of the pixels strictly closer to (n/2, n/2) than n/2. For n = 4 that is
// rows and columns 1 to 3, with row 0 and column 0 empty.
void MaskBrush::setBrushSize(int n)
{
    if (n == size_)
        return;
    size_ = n;
    disc_.assign(n > 0 ? size_t(n) * size_t(n) : 0, 0);
    const int half = n / 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            disc_[size_t(i) * size_t(n) + size_t(j)] =
                double(half) > std::sqrt(double((j - half) * (j - half) + (i - half) * (i - half))) ? 0xFF : 0;
}

// Writes alpha only, so the colours survive and erasing brings the plain picture back. Parts of
// the disc beyond the image are skipped, so x and y may lie outside it.
void MaskBrush::applyBrush(PanoImage* image, int x, int y, bool paint) const
{
    if (!image || size_ < 1 || !image->hasStorage())
        return;
    const int half = size_ / 2;
    const bool wide = image->bytesPerPixel == 8;
    for (int i = 0; i < size_; ++i) {
        const int row = y - half + i;
        if (row < 0 || row >= int(image->height))
            continue;
        unsigned char* line = image->rows[row];
        for (int j = 0; j < size_; ++j) {
            const int col = x - half + j;
            if (col < 0 || col >= int(image->width) || !inside(i, j))
                continue;
            // Eight bytes a pixel means four 16-bit channels, otherwise four 8-bit ones; alpha is
            // the fourth in both.
            if (wide)
                reinterpret_cast<uint16_t*>(line + size_t(col) * 8)[3] = paint ? 0xFFFF : 0;
            else
                line[size_t(col) * 4 + 3] = paint ? 0xFF : 0;
        }
    }
}

// Stamps the disc about every tenth of its size, both ends included, so that fast moves leave no
// gaps: size 50 over 100 pixels gives k = 20 and 21 stamps.
void MaskBrush::drawLine(PanoImage* image, int x0, int y0, int x1, int y1, bool paint) const
{
    if (size_ < 1)
        return;
    const double d = std::hypot(double(x1 - x0), double(y1 - y0));
    int k = int(d / (size_ / 10.0) + 0.5);
    // A move of no length would otherwise divide by zero below.
    if (k < 1)
        k = 1;
    for (int i = 0; i <= k; ++i)
        applyBrush(image, int(x0 + double(i) * (x1 - x0) / k), int(y0 + double(i) * (y1 - y0) / k), paint);
}

// ---- Renderer.

MaskRenderer::MaskRenderer(PanoramaBase* document, ScrollCanvasWidget* canvas)
    : document_(document), canvas_(canvas)
{
}

MaskRenderer::~MaskRenderer() = default;

void MaskRenderer::setImage(PanoImage* image, int index)
{
    const bool changed = image != image_;
    image_ = image;
    index_ = index;
    // The caller must read touched before this call. Forgetting the last point keeps a stroke from
    // running on into the next image.
    touched = false;
    lastX_ = lastY_ = -10000;
    if (changed)
        updateScrollBars();
}

void MaskRenderer::updateScrollBars() { editor_dialog::imageScrollBars(canvas_, image_, scale_); }

void MaskRenderer::setScale(double s) { editor_dialog::changeScale(canvas_, image_, &scale_, s); }

// The second argument of scrollBars picks the operation, here and in the next three methods: 0
// sets the position, 1 reads it, 2 sets the range, 3 reads it.
void MaskRenderer::setScrollBarRange(int horizontal, int size)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 2, size);
}

void MaskRenderer::setScrollBarPosition(int horizontal, int position)
{
    if (canvas_)
        canvas_->scrollBars(horizontal != 0, 0, position);
}

int MaskRenderer::getScrollBarPosition(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 1, 0) : 0;
}

int MaskRenderer::getScrollBarRange(int horizontal) const
{
    return canvas_ ? canvas_->scrollBars(horizontal != 0, 3, 0) : 0;
}

// Scroll positions count screen pixels, so they are scaled along with x and y: x = 10 at position
// 100 and scale 2 gives 220. The result is not clamped to the image; the brush clips.
int MaskRenderer::getImgPos(int x, int y, tpoint* out) const
{
    const double s = scale_;
    out->x = int(x * s + getScrollBarPosition(1) * s + 0.5);
    out->y = int(y * s + getScrollBarPosition(0) * s + 0.5);
    return 1;
}

void MaskRenderer::wholeViewport(_trect* r) const
{
    int w = 0, h = 0;
    if (canvas_)
        canvas_->getCanvasSize(w, h);
    *r = {0, 0, w, h};
}

void MaskRenderer::setCanvasCursor(Qt::CursorShape shape)
{
    if (canvas_ && canvas_->viewport())
        canvas_->viewport()->setCursor(QCursor(shape));
}

// Button 1 paints and 2 erases; the first stamp falls at once, so a click without a move leaves a
// dot.
int MaskRenderer::ButtonDown(int x, int y, _trect* rect, int, int button)
{
    setCanvasCursor(Qt::BlankCursor);
    if (button != 1 && button != 2)
        return 0;
    if (image_) {
        tpoint p{};
        getImgPos(x, y, &p);
        lastX_ = p.x;
        lastY_ = p.y;
        brush_.applyBrush(image_, p.x, p.y, button == 1);
        touched = true;
    }
    wholeViewport(rect);
    return 0;
}

int MaskRenderer::MouseMove(int x, int y, _trect* rect, int flags)
{
    setCanvasCursor(Qt::BlankCursor);
    if (!image_) {
        setCanvasCursor(Qt::ArrowCursor);
        return 0;
    }
    *rect = {-1, -1, -1, -1};
    // Exactly the right button erases; the left button paints whatever else is held.
    const bool erase = flags == 8;
    const bool paint = (flags & 4) != 0;
    // -10000 means that no stroke has begun here, so a button pressed elsewhere and dragged in
    // draws nothing.
    if ((erase || paint) && lastX_ != -10000 && lastY_ != -10000) {
        tpoint p{};
        getImgPos(x, y, &p);
        brush_.drawLine(image_, lastX_, lastY_, p.x, p.y, paint);
        touched = true;
        lastX_ = p.x;
        lastY_ = p.y;
        wholeViewport(rect);
        return 0;
    }
    const int h = brush_.getBrushSize() / 2 + 2;
    *rect = {x - h, y - h, x + h, y + h};
    return 0;
}

// Ends the stroke whichever button was released; the next press starts a new one not joined to it.
int MaskRenderer::ButtonUp(int, int, _trect*, int, int)
{
    lastX_ = lastY_ = -10000;
    return 0;
}

int MaskRenderer::ButtonDblClick(int, int, _trect*) { return 0; }

int MaskRenderer::MouseLeave(_trect* rect)
{
    setCanvasCursor(Qt::ArrowCursor);
    // Repainting everything removes the brush outline left at the cursor's last place.
    wholeViewport(rect);
    return 0;
}

// Works in two passes: the first samples the nearest image pixels with their alpha in the top
// byte, the second replaces that alpha by the tint. The display transform runs in between, so it
// changes the picture but not the overlay, and it must leave the top byte alone for the second
// pass.
void MaskRenderer::renderBuffer(QRect dirty, PanoImage* image, QImage* bitmap)
{
    const int w = std::min(dirty.width(), bitmap->width());
    const int h = std::min(dirty.height(), bitmap->height());
    const uint32_t bg = EditorColors::editor_background & 0xFFFFFFu;
    const double s = scale_;
    const int sx = getScrollBarPosition(1), sy = getScrollBarPosition(0);
    const bool have = image && image->hasStorage();
    for (int i = 0; i < h; ++i) {
        auto* out = reinterpret_cast<uint32_t*>(bitmap->scanLine(i));
        const int row = have ? int(s * i + sy * s + 0.5) : -1;
        const bool rowIn = have && row >= 0 && row < int(image->height);
        for (int j = 0; j < w; ++j) {
            const int col = int(j * s + sx * s + 0.5);
            if (!rowIn || col < 0 || col >= int(image->width)) {
                out[j] = bg;
                continue;
            }
            if (image->bytesPerPixel == 8) {
                const auto* p = reinterpret_cast<const uint16_t*>(image->rows[row] + size_t(col) * 8);
                // Keeps the high byte of each channel, so a full 16-bit alpha of 0xFFFF still
                // arrives as 0xFF.
                out[j] = uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16
                         | uint32_t(p[3] >> 8) << 24;
            } else {
                out[j] = reinterpret_cast<const uint32_t*>(image->rows[row])[col];
            }
        }
    }
    if (document_ && document_->colorManagement())
        document_->colorManagement()->applyDisplayTransform(bitmap, 0, 0, w, h, true);
    if (!have)
        return;
    const uint32_t tint = uint32_t(overlay_) & 0xFFFFFFu;
    for (int i = 0; i < h; ++i) {
        auto* out = reinterpret_cast<uint32_t*>(bitmap->scanLine(i));
        const int row = int(s * i + sy * s + 0.5);
        if (row < 0 || row >= int(image->height))
            continue;
        for (int j = 0; j < w; ++j) {
            const int col = int(j * s + sx * s + 0.5);
            if (col < 0 || col >= int(image->width))
                continue;
            const uint32_t px = out[j];
            // Only full alpha counts as masked; anything less shows the plain pixel.
            if ((px >> 24) != 0xFF) {
                // Masked areas get a checkerboard of 8 x 8 screen pixels, fixed to the view. With
                // a red tint, 0x806040 becomes 0x400000 in the halved squares and 0xC00000 in the
                // brightened ones.
                out[j] = px & 0xFFFFFFu;
            } else if (((i / 8) + (j / 8)) & 1) {
                // The 0x7F mask drops the bit that the shift carries over from the neighbouring
                // channel.
                out[j] = ((px >> 1) & 0x7F7F7Fu) & tint;
            } else {
                uint32_t c = 0;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = (px >> (8 * k)) & 0xFF;
                    c |= (v >= 192 ? 255u : v + 64) << (8 * k);
                }
                out[j] = c & tint;
            }
        }
    }
}

void MaskRenderer::drawCursorOutline()
{
    if (!canvas_ || !drawer_)
        return;
    const QPoint p = canvas_->viewport()->mapFromGlobal(QCursor::pos());
    const _tpointd c{double(p.x()), double(p.y())};
    // The brush size is in image pixels, hence the division: size 50 at scale 2 gives a radius of
    // 12.5 on screen.
    drawer_->invertCircle(&c, brush_.getBrushSize() * 0.5 / scale_);
}

void MaskRenderer::renderCanvas(QImage* bitmap, QRect dirty)
{
    if (!bitmap || dirty.left() < 0 || dirty.top() < 0 || dirty.right() > bitmap->width()
        || dirty.bottom() > bitmap->height())
        return;
    renderBuffer(dirty, image_, bitmap);
    // The drawer is bound to one bitmap, so a different target needs a new one.
    if (drawerTarget_ != bitmap || !drawer_) {
        drawer_ = std::make_unique<LineDrawerQt>(bitmap, false);
        drawerTarget_ = bitmap;
    }
    // Comes last because it inverts the pixels already drawn; the mouse cursor itself is blank
    // over the image.
    drawCursorOutline();
}

} // namespace orx
