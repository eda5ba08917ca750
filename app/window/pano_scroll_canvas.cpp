/*
 * Sits between Qt and the project window: input, paint, resize and drop events that reach the
 * scroll area or its viewport are handed to the CanvasEventSink in window_. That pointer becomes
 * null once detachWindow is called, which is why the input handlers test it and then drop the
 * event. The rubber lines are drawn here directly, into the canvas image.
 */
#include "app/window/pano_scroll_canvas.h"

#include "app/window/canvas_event_sink.h"
#include "app/window/scroll_canvas_widget.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>

PanoScrollCanvas::PanoScrollCanvas(QWidget* parent, CanvasEventSink* projectWindow)
    : QAbstractScrollArea(parent), window_(projectWindow)
{
    // setViewport hands ownership to the scroll area, so the canvas is not deleted here.
    canvas_ = new PaintCanvas(this);
    setViewport(canvas_);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_MouseTracking);
    canvas_->setAttribute(Qt::WA_MouseTracking);
    setAcceptDrops(true);
    canvas_->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    contentWidth = horizontalScrollBar()->maximum();
    contentHeight = verticalScrollBar()->maximum();
}

QImage* PanoScrollCanvas::getBitmap()
{
    return canvas_->bitmap();
}

// Drawn into the canvas image rather than on the screen: the image then
// holds what is shown, and a second XOR restores it exactly.
void PanoScrollCanvas::drawRubberLines(QLine line1, QLine line2)
{
    rubber1_ = line1;
    rubber2_ = line2;
    QImage* img = canvas_->bitmap();
    auto xorLine = [img](QLine l) {
        if (l == QLine(-1, -1, -1, -1))
            return;
        const int dx = l.x2() - l.x1(), dy = l.y2() - l.y1();
        // One step per pixel along the longer axis, so no pixel is inverted twice by the same
        // line. From (0, 0) to (4, 2) the points are (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
        const int n = std::max(std::abs(dx), std::abs(dy));
        for (int i = 0; i <= n; ++i) {
            // A line of one point has n 0 and must not divide by it.
            const int x = l.x1() + (n ? dx * i / n : 0);
            const int y = l.y1() + (n ? dy * i / n : 0);
            if (x >= 0 && y >= 0 && x < img->width() && y < img->height())
                reinterpret_cast<uint32_t*>(img->scanLine(y))[x] ^= 0xFFFFFFu;
        }
    };
    xorLine(line1);
    xorLine(line2);
    canvas_->repaint();
}

bool PanoScrollCanvas::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && window_ && window_->imageTooltipsShown()) {
        window_->ShowTooltip(static_cast<QHelpEvent*>(e));
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void PanoScrollCanvas::mousePressEvent(QMouseEvent* e)
{
    if (window_)
        window_->canvasMousePressEvent(e);
}

void PanoScrollCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (window_)
        window_->canvasMouseReleaseEvent(e);
}

void PanoScrollCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (window_)
        window_->canvasMouseDoubleClickEvent(e);
}

void PanoScrollCanvas::mouseMoveEvent(QMouseEvent* e)
{
    if (window_)
        window_->canvasMouseMoveEvent(e);
}

// The base class, which would pass the wheel to the scroll bars, is not called; scrolling is up to
// the window.
void PanoScrollCanvas::wheelEvent(QWheelEvent* e)
{
    if (window_)
        window_->canvasWheelEvent(e);
}

void PanoScrollCanvas::focusOutEvent(QFocusEvent* e)
{
    if (window_)
        window_->canvasFocusOutEvent(e);
}

void PanoScrollCanvas::enterEvent(QEnterEvent* e)
{
    if (window_)
        window_->canvasEnterEvent(e);
}

void PanoScrollCanvas::leaveEvent(QEvent* e)
{
    if (window_)
        window_->canvasLeaveEvent(e);
}


void PanoScrollCanvas::paintEvent(QPaintEvent* e)
{
    canvas_->render(window_, e->rect());
}

void PanoScrollCanvas::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    if (window_)
        window_->updateScrollBars();
}

// Without a window the event is ignored, so Qt offers it to the parent.
void PanoScrollCanvas::contextMenuEvent(QContextMenuEvent* e)
{
    if (window_)
        window_->canvasContextMenuEvent(e);
    else
        e->ignore();
}

void PanoScrollCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void PanoScrollCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void PanoScrollCanvas::dropEvent(QDropEvent* e)
{
    if (window_ && e->mimeData()->hasUrls()) {
        QList<QUrl> urls = e->mimeData()->urls();
        // The list is a local copy, so the pointer is good for the length of this call alone.
        window_->DropFiles(&urls);
    }
    e->acceptProposedAction();
}

// The offsets are not used: the whole viewport is repainted, and update merges several scroll
// steps into one paint.
void PanoScrollCanvas::scrollContentsBy(int, int)
{
    canvas_->update();
}

void CanvasEventSink::canvasContextMenuEvent(QContextMenuEvent* e)
{
    e->ignore();
}
