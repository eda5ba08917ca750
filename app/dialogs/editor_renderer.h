#pragma once
// One canvas of the control-point editor: one image of the current link
// with the link's control points (a cross and a numbered label coloured by
// the point's residual), a marker where a new point would go, a selection
// area, and a magnifier (two canvas pixels per image pixel) beside the
// pointer. In point mode (0) a press grabs a point and a drag moves it, a
// press elsewhere sets the marker; in area mode (1) a drag marks an area.
// What the user did goes to the owner through the callback with a code
// (0 point pressed, 1 point dragged, 3 released with a marker, 4 press or
// move without a point, 6 area finished, 8 area dragged).
//
// Window to image: trunc(x s + sx s + 0.5), s = image pixels per canvas
// pixel, (sx, sy) the scroll positions. Image positions of the control
// points are those stored in the pair (full-size pixels); the shown image
// is full size. GUI thread only.

#include "app/window/scroll_canvas_widget.h"
#include "core/image/geometry.h"

#include <QFont>

#include <memory>

namespace orx {

class KeypointEditorMgr;
class LineDrawerQt;
class PanoImage;
class PanoramaMultiRow;

// The record handed with codes 1 and 8.
struct _editor_event {
    int32_t point = -1;
    int32_t image = -1;
    double x = 0, y = 0;
    int32_t firstSide = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class EditorRenderer : public PRenderHost {
public:
    using Callback = int (*)(void* renderer, int code, void* data);
    EditorRenderer(PanoramaMultiRow* document, ScrollCanvasWidget* canvas, KeypointEditorMgr* model,
                   Callback callback, bool firstSide, void* owner = nullptr);
    ~EditorRenderer();

    void renderCanvas(QImage* canvas, QRect dirty) override;
    void updateScrollBars() override;

    void setImage(PanoImage* image, PanoImage* featureImage, int index);
    PanoImage* image() const { return image_; }
    int imageIndex() const { return index_; }
    void setEdge(int edge) { edge_ = edge; }
    int edge() const { return edge_; }
    void setModel(KeypointEditorMgr* model) { model_ = model; }
    KeypointEditorMgr* model() const { return model_; }
    void setMode(int mode) { mode_ = mode; }
    int getMode() const { return mode_; }
    double getScale() const { return scale_; }
    void setScale(double s);
    void getMarker(int* x, int* y) const
    {
        *x = markerX_;
        *y = markerY_;
    }
    void setMarker(int x, int y)
    {
        markerX_ = x;
        markerY_ = y;
    }
    void removeMarker() { markerX_ = markerY_ = -1; }
    void getArea(_trect* r) const { *r = area_; }
    void clearArea() { area_ = {-1, -1, -1, -1}; }
    bool firstSide() const { return firstSide_; }
    void* owner() const { return owner_; }

    void setScrollBarRange(int horizontal, int size);
    void setScrollBarPosition(int horizontal, int position);
    int getScrollBarPosition(int horizontal) const;
    int getScrollBarRange(int horizontal) const;
    int getImgPos(int x, int y, tpoint* out) const;
    // x in the low and y in the high 32 bits; -1 when there is none.
    int64_t getKeypointWinPos(int point) const;
    int hitKeypoint(int x, int y) const;
    void centerFocused();
    static _trect getLabelRect(int x, int y, int width, int);
    static unsigned getRMSERColor(double error);

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button);
    int MouseMove(int x, int y, _trect* dirty, int flags);
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button);
    int ButtonDblClick(int x, int y, _trect* dirty);
    int MouseLeave(_trect* dirty);

    // The point's position in this canvas's image (image pixels).
    bool pointPosition(int point, double* x, double* y) const;

private:
    bool ready() const;
    void wholeViewport(_trect* r) const;
    void winPos(double ix, double iy, double* wx, double* wy) const;
    void drawKeypoints(QImage* canvas, int extentW, int extentH);
    void drawKeypoint(QImage* canvas, int x, int y, int width, unsigned colour, bool focused, bool selected,
                      int index);
    void drawMarker(int extentW, int extentH);
    void drawSelectionRect(int extentW, int extentH);
    void drawMagnifier(QImage* canvas, double cx, double cy, int extentW, int extentH);
    void fillFromImage(QImage* canvas, int x0, int y0, int x1, int y1, double fromX, double fromY, double step,
                       double originX, double originY);
    void setCursorShape(Qt::CursorShape shape);

    PanoramaMultiRow* document_;
    ScrollCanvasWidget* canvas_;
    QFont labelFont_{QStringLiteral("Tahoma"), 7};
    double scale_ = 1.0;
    PanoImage* image_ = nullptr;
    PanoImage* featureImage_ = nullptr;
    int index_ = -1;
    int edge_ = -1;
    bool mouseInside_ = false;
    int grabbed_ = -1;
    int grabX_ = -10000, grabY_ = -10000;
    bool dragging_ = false;
    int mode_ = 0;
    int markerX_ = -1, markerY_ = -1;
    _trect area_{-1, -1, -1, -1};
    std::unique_ptr<LineDrawerQt> drawer_;
    QImage* drawerTarget_ = nullptr;
    Callback callback_;
    bool firstSide_;
    KeypointEditorMgr* model_;
    void* owner_;
};

} // namespace orx
