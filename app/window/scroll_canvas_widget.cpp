/*
 * Shows a scrolled view by way of an off-screen image that fills the viewport. A paint event of
 * the scroll area goes to the canvas's render, which fits the image to the widget, has the host
 * fill the dirty part and then draws it. Scrolling only schedules such a paint, and a resize has
 * the host set the scroll ranges again.
 */
#include "app/window/scroll_canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

PaintCanvas::PaintCanvas(QWidget* parent) : QWidget(parent)
{
    canvas_ = QImage(width() > 0 ? width() : 10, height() > 0 ? height() : 10,
                     QImage::Format_RGB32);
    // Qt no longer clears the background, so each paint has to cover the whole widget; paintCanvas
    // does so by drawing the full image.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintCanvas::updateBitmapSize()
{
    const int w = width() > 0 ? width() : 10;
    const int h = height() > 0 ? height() : 10;
    if (canvas_.width() != w || canvas_.height() != h)
        canvas_ = QImage(w, h, QImage::Format_RGB32);
}

void PaintCanvas::paintCanvas()
{
    QPainter p(this);
    p.drawImage(QRect(0, 0, width(), height()), canvas_);
}

// The order matters: the host has to draw into an image that already has the current size, or the
// picture would be stretched on screen.
void PaintCanvas::render(PRenderHost* host, QRect dirty)
{
    updateBitmapSize();
    if (host)
        host->renderCanvas(&canvas_, dirty);
    paintCanvas();
}

void PaintCanvas::paintEvent(QPaintEvent*)
{
    paintCanvas();
}

ScrollCanvasWidget::ScrollCanvasWidget(QWidget* parent) : QAbstractScrollArea(parent)
{
    canvas_ = new PaintCanvas(this);
    setViewport(canvas_);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_MouseTracking);
    canvas_->setAttribute(Qt::WA_MouseTracking);
}

QImage* ScrollCanvasWidget::getBitmap()
{
    return canvas_->bitmap();
}

void ScrollCanvasWidget::getCanvasSize(int& width, int& height) const
{
    width = canvas_->width();
    height = canvas_->height();
}

void ScrollCanvasWidget::updateCanvasSize()
{
    canvas_->updateBitmapSize();
}

int ScrollCanvasWidget::scrollBars(bool horizontal, int operation, int value)
{
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const int extent = horizontal ? canvas_->width() : canvas_->height();
    switch (operation) {
    case 0:
        bar->setValue(value);
        canvas_->update();
        return 0;
    case 1:
        return bar->value();
    case 2:
        // Content of 1000 in an extent of 300 gives the range 0..700, and operation 3 returns 700
        // + 300 = 1000. Content smaller than the extent gives maximum 0, so operation 3 then
        // returns the extent.
        bar->setRange(0, std::max(0, value - extent));
        bar->setPageStep(extent);
        return 0;
    case 3:
        return bar->maximum() + extent;
    default:
        return 0;
    }
}

void ScrollCanvasWidget::paintEvent(QPaintEvent* event)
{
    canvas_->render(host_, event->rect());
}

void ScrollCanvasWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (host_)
        host_->updateScrollBars();
}

// The deltas are ignored: no pixels are shifted, and the whole viewport is painted anew from the
// scroll positions.
void ScrollCanvasWidget::scrollContentsBy(int, int)
{
    canvas_->update();
}
