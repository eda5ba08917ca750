#pragma once
// The mask editor's canvas and brush. The mask lives in the transparency
// channel of the editor's working copy: 0xFF (0xFFFF in 16-bit images)
// marks a masked pixel, 0 an unmasked one. The renderer shows the copy at
// the dialog's zoom with masked pixels as a checkerboard tinted by the
// preview colour, and turns the canvas's mouse input into brush strokes:
// the left button paints, the right one (without modifiers) erases.
//
// Canvas point (x, y) shows image pixel (x s + sx s + 0.5, y s + sy s + 0.5)
// truncated, s = image pixels per canvas pixel, (sx, sy) the scroll
// positions. GUI thread only.

#include "app/window/scroll_canvas_widget.h"
#include "core/image/geometry.h"

#include <memory>
#include <vector>

namespace orx {

class LineDrawerQt;
class PanoImage;
class PanoramaBase;

// A round brush of `size` x `size` cells; a cell (i, j) is inside when
// size / 2 > its distance from cell (size / 2, size / 2).
class MaskBrush {
public:
    MaskBrush();
    void setBrushSize(int size);
    int getBrushSize() const { return size_; }
    bool inside(int row, int column) const { return disc_[size_t(row) * size_t(size_) + size_t(column)] != 0; }
    // One stamp centred on image pixel (x, y): transparency set to masked
    // when painting, to 0 when erasing; colours untouched; pixels outside
    // the image are skipped.
    void applyBrush(PanoImage* image, int x, int y, bool paint) const;
    // Stamps about a tenth of the brush apart from (x0, y0) to (x1, y1),
    // both ends included.
    void drawLine(PanoImage* image, int x0, int y0, int x1, int y1, bool paint) const;

private:
    int size_ = -1;
    std::vector<unsigned char> disc_;
};

class MaskRenderer final : public PRenderHost {
public:
    // Neither is owned; only the document's colour management is used.
    MaskRenderer(PanoramaBase* document, ScrollCanvasWidget* canvas);
    ~MaskRenderer();

    void renderCanvas(QImage* bitmap, QRect dirty) override;
    void updateScrollBars() override;

    void setImage(PanoImage* image, int index);
    PanoImage* image() const { return image_; }
    void setColorMask(int colour) { overlay_ = colour; }
    int colorMask() const { return overlay_; }
    double getScale() const { return scale_; }
    // Keeps the image point at the canvas's top-left corner in place.
    void setScale(double scale);
    MaskBrush* brush() { return &brush_; }

    void setScrollBarRange(int horizontal, int size);
    void setScrollBarPosition(int horizontal, int position);
    int getScrollBarPosition(int horizontal) const;
    int getScrollBarRange(int horizontal) const;
    int getImgPos(int x, int y, tpoint* out) const;

    // The canvas mouse protocol (flags bit 0 Shift, 1 Ctrl, 2 left held,
    // 3 right held; button 1 left, 2 right); each fills the canvas area to
    // repaint into a zeroed rectangle and returns 0.
    int ButtonDown(int x, int y, _trect* rect, int flags, int button);
    int MouseMove(int x, int y, _trect* rect, int flags);
    int ButtonUp(int x, int y, _trect* rect, int flags, int button);
    int ButtonDblClick(int x, int y, _trect* rect);
    int MouseLeave(_trect* rect);

    void renderBuffer(QRect dirty, PanoImage* image, QImage* bitmap);
    void drawCursorOutline();

    // True once a stroke or a clear changed the copy since setImage.
    bool touched = false;

private:
    void wholeViewport(_trect* r) const;
    void setCanvasCursor(Qt::CursorShape shape);

    PanoramaBase* document_;
    ScrollCanvasWidget* canvas_;
    double scale_ = 1.0;
    PanoImage* image_ = nullptr;
    int index_ = -1;
    std::unique_ptr<LineDrawerQt> drawer_;
    QImage* drawerTarget_ = nullptr;
    int lastX_ = -10000, lastY_ = -10000;
    MaskBrush brush_;
    int overlay_ = 0xFFFF00;
};

} // namespace orx
