#pragma once
// The canvas of the crop-circle editor: the dialog's working copy of one
// image (centred while it is smaller than the canvas) with that image's
// fisheye crop circle in red. A left drag inside the circle moves it, a
// drag on its rim (within 6 canvas pixels) changes its radius, which never
// falls below one image pixel. Changes go straight into the document's
// working image of the shown index and, unless the dialog's "only this
// image" box is ticked, to every working image of that size. GUI thread only.

#include "app/window/scroll_canvas_widget.h"
#include "core/image/geometry.h"
#include "core/registration/circular_crop.h"

#include <memory>

class CropDialog;

namespace orx {

class LineDrawerQt;
class PanoImage;
class PanoramaBase;

class CropRenderer final : public PRenderHost {
public:
    // None is owned; dialog may be null (then changes reach one image only).
    CropRenderer(PanoramaBase* document, ScrollCanvasWidget* canvas, CropDialog* dialog);
    ~CropRenderer();

    void renderCanvas(QImage* bitmap, QRect dirty) override;
    void updateScrollBars() override;

    void setImage(PanoImage* image, int index);
    double getScale() const { return scale_; }
    void setScale(double s);
    void setScrollBarRange(int horizontal, int size);
    void setScrollBarPosition(int horizontal, int position);
    int getScrollBarPosition(int horizontal) const;
    int getScrollBarRange(int horizontal) const;

    // Image pixel of a canvas point; 0 (point unchanged) before the first paint.
    int getImgPos(int x, int y, tpoint* out) const;
    // The circle in canvas coordinates; false when the index names no image.
    bool getCropCircleInCanvas(_tpointd* centre, double* radius) const;
    bool getCursorStatus(int x, int y, bool* onRim, bool* inside, double* angle, double* distance) const;
    void setEditCursor(int x, int y);
    void drawCropCircle();

    int ButtonDown(int x, int y, _trect* rect, int flags, int button);
    int MouseMove(int x, int y, _trect* rect, int flags);
    int ButtonUp(int x, int y, _trect* rect, int flags, int button);
    int ButtonDblClick(int x, int y, _trect* rect);
    int MouseLeave(_trect* rect);

    // Cursor for a rim angle (degrees, 0 the leftmost point, 90 the top).
    static Qt::CursorShape rimCursor(double angle);

private:
    // Offsets of the placement rule (centred when smaller than the canvas).
    void offsets(double* ox, double* oy) const;
    void wholeViewport(_trect* r) const;
    _CircularCrop* circle() const;

    PanoramaBase* document_;
    ScrollCanvasWidget* canvas_;
    CropDialog* dialog_;
    double scale_ = 1.0;
    PanoImage* image_ = nullptr;
    int index_ = -1;
    std::unique_ptr<LineDrawerQt> drawer_;
    QImage* bitmap_ = nullptr;
    int pressX_ = -10000, pressY_ = -10000;
    bool moving_ = false, resizing_ = false;
    double pressDistance_ = -10000;
    _CircularCrop pressCircle_;
};

} // namespace orx
