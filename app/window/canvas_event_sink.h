#pragma once
// What the project canvas (PanoScrollCanvas) asks of its owner, shaped like
// PRenderHost: renderCanvas paints the visible part into the canvas image,
// updateScrollBars follows a size change; beside them the input, focus,
// tooltip and drop events. The canvas knows only this interface; the project
// window implements it. GUI thread only.

#include "app/window/scroll_canvas_widget.h"

#include <QList>
#include <QUrl>

class QContextMenuEvent;
class QEvent;
class QFocusEvent;
class QHelpEvent;
class QMouseEvent;
class QWheelEvent;

class CanvasEventSink : public PRenderHost {
public:
    virtual void canvasMousePressEvent(QMouseEvent* e) = 0;
    virtual void canvasMouseReleaseEvent(QMouseEvent* e) = 0;
    virtual void canvasMouseMoveEvent(QMouseEvent* e) = 0;
    virtual void canvasMouseDoubleClickEvent(QMouseEvent* e) = 0;
    virtual void canvasWheelEvent(QWheelEvent* e) = 0;
    virtual void canvasEnterEvent(QEvent* e) = 0;
    virtual void canvasLeaveEvent(QEvent* e) = 0;
    virtual void canvasFocusOutEvent(QFocusEvent* e) = 0;
    // Whether a tooltip event goes to ShowTooltip instead of the widget.
    virtual bool imageTooltipsShown() const = 0;
    virtual void ShowTooltip(QHelpEvent* e) = 0;
    // Local files dropped onto the canvas.
    virtual void DropFiles(QList<QUrl>* urls) = 0;
    // A right click; ignored unless the owner opens a menu.
    virtual void canvasContextMenuEvent(QContextMenuEvent* e);

protected:
    ~CanvasEventSink() = default;
};
