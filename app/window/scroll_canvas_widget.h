#pragma once
// A scrollable drawing surface: the viewport holds a 32-bit canvas image of
// exactly its own size, and the owner (a PRenderHost) paints the visible
// part into it on request and sets the scroll ranges. GUI thread only.

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>

// Implemented by the owner of a ScrollCanvasWidget beside its own bases.
class PRenderHost {
public:
    // Paints at least `dirty` (viewport pixels) into `canvas`, taking the
    // scroll positions from the widget.
    virtual void renderCanvas(QImage* canvas, QRect dirty) = 0;
    // Sets both content sizes through scrollBars(horizontal, 2, size).
    virtual void updateScrollBars() = 0;

protected:
    ~PRenderHost() = default;
};

// The viewport: a widget covered by its RGB32 canvas image.
class PaintCanvas : public QWidget {
public:
    explicit PaintCanvas(QWidget* parent);
    // Re-creates the image when its size differs from the widget's (a zero
    // extent becomes 10); the new pixels are undefined until rendered.
    void updateBitmapSize();
    void paintCanvas();
    void showRendered() {}
    QImage* bitmap() { return &canvas_; }
    // The paint of both canvas widgets: sizes the image, lets the host (if
    // any) paint `dirty` into it and shows it.
    void render(PRenderHost* host, QRect dirty);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage canvas_;
};

class ScrollCanvasWidget : public QAbstractScrollArea {
public:
    explicit ScrollCanvasWidget(QWidget* parent);

    void setRenderHost(PRenderHost* host) { host_ = host; } // not owned; null: nothing rendered
    QImage* getBitmap();                 // valid until the next size change
    void getCanvasSize(int& width, int& height) const;
    void updateCanvasSize();
    // Operation 0 set position (clamped; repaint scheduled), 1 get position,
    // 2 set content size (range 0..size - extent, page = extent), 3 get
    // content size (maximum + extent); others return 0.
    int scrollBars(bool horizontal, int operation, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int, int) override;

private:
    PaintCanvas* canvas_;
    PRenderHost* host_ = nullptr;
};
