#pragma once
// The working area of one project window: a scroll area whose viewport
// holds the canvas image the renderer paints into. Every input, paint,
// resize and drop event goes to the project window through its
// CanvasEventSink. Its scroll bars and content size serve the host's
// scrollBars slot.

#include <QAbstractScrollArea>
#include <QLine>

class CanvasEventSink;
class PaintCanvas;
class QImage;

class PanoScrollCanvas : public QAbstractScrollArea {
public:
    PanoScrollCanvas(QWidget* parent, CanvasEventSink* projectWindow);
    // Called by the project window as its destruction starts: events that
    // still arrive (focus changes while the sub-window goes) are dropped.
    void detachWindow() { window_ = nullptr; }

    QImage* getBitmap();
    PaintCanvas* canvas() const { return canvas_; }
    // Rubber lines (viewport pixels) XOR-ed into the canvas image and shown
    // at once; drawing the same lines again removes them. A line of
    // (-1, -1, -1, -1) is absent.
    void drawRubberLines(QLine line1, QLine line2);

    int contentWidth;
    int contentHeight;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void scrollContentsBy(int, int) override;

private:
    CanvasEventSink* window_;
    PaintCanvas* canvas_;
    QLine rubber1_, rubber2_;
};
