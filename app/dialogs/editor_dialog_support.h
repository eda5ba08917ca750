#pragma once
// What the mask and crop-circle editors share: the zoom steps, the
// thumbnail strip, the full-resolution working copy of one image, and the
// forwarding of canvas mouse events to a renderer. GUI thread only.

#include "core/image/geometry.h"

#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QEvent;
class QTableWidget;
class QTableWidgetItem;
class QWidget;
class ScrollCanvasWidget;

namespace orx {
class PanoImage;
class PanoramaBase;
} // namespace orx

namespace editor_dialog {

// Magnification of zoom index 0..30: 16:1 down to 2:1, then 1:1 to 1:16.
double magnification(int index);
// The index a fitted view starts from: the first below m, else 29.
int fitIndex(double m);
// The fitted magnification of an image in a viewport: the smaller of
// height ratio and width ratio (the latter at most 100).
double fitMagnification(int viewW, int viewH, int imageW, int imageH);
// The zoom bar's magnification: fitted to the viewport when fit is set (the
// index then follows, unless there is no image: 1:1, index kept), else the
// index's. The fit button is checked to match.
double zoomMagnification(bool fit, int* index, QAbstractButton* fitButton, const QWidget* viewport,
                         const orx::PanoImage* image);
// The zoom-bar buttons: one step in, one step out, or 1:1; each leaves the fitted view.
enum class ZoomStep { In, Out, Actual };
void stepZoom(ZoomStep step, int* index, bool* fit);

// The zoom bar of an editor dialog: its index and fit state, with the four
// buttons wired to them; after every change applied() sets the dialog's
// scale and repaints.
struct ZoomBar {
    int index = 15;
    bool fit = false;
    void wire(QAbstractButton* in, QAbstractButton* out, QAbstractButton* actual, QAbstractButton* fitButton,
              std::function<void()> applied);
    void step(ZoomStep s);
    // A wheel notch over the canvas steps in or out; false for any other
    // event, or a turn that has not yet made a notch.
    bool wheel(const QEvent* e);
    double magnification(QAbstractButton* fitButton, const QWidget* viewport, const orx::PanoImage* image)
    {
        return zoomMagnification(fit, &index, fitButton, viewport, image);
    }

private:
    std::function<void()> applied_;
    int wheelAccu_ = 0;
};

// Scroll ranges of an editor canvas showing image at scale (image pixels per
// canvas pixel): the image's size / scale; without an image the minimal
// ranges, scrolled back to 0.
void imageScrollBars(ScrollCanvasWidget* canvas, const orx::PanoImage* image, double scale);
// Sets *scale to s, keeping the scroll positions on the same image point.
void changeScale(ScrollCanvasWidget* canvas, const orx::PanoImage* image, double* scale, double s);

// A strip item: thumbnail with its outlined number (and "*" when marked).
QTableWidgetItem* thumbItem(orx::PanoramaBase* document, orx::PanoImage* image, const QString& tooltip,
                            QTableWidget* strip, int number, bool marked, unsigned background, bool keepTransparent,
                            const QFont& font);
// "#%d (%ls)" with the image's file name.
QString thumbTooltip(orx::PanoramaBase* document, int index);
// Row 0 of the strip, one column per image, sections of 84 pixels.
void prepareStrip(QTableWidget* strip, int columns);
void setStripColours(QTableWidget* strip, unsigned base, unsigned highlight);
// Shows image n (none when out of range) as the strip's current cell
// without the strip's change signal.
void selectStripCell(QTableWidget* strip, int n);
QFont thumbFont();

// The working copy of image n: pixels of its full-size image (reloaded from
// the temporary file and replayed through the edit history when they are
// not in memory), with its enabled mask applied. Null for a bad index.
orx::PanoImage* buildWorkingCopy(orx::PanoramaBase* document, int n);

// Flags word of a mouse event: bit 0 Shift, 1 Ctrl, 2 left held, 3 right held.
int mouseFlags(const QEvent* e);
// 1 left, 2 right, 0 other.
int mouseButton(const QEvent* e);
// The repaint rule: right or bottom above 1 invalidates the area and
// repaints the viewport at once.
void repaintArea(ScrollCanvasWidget* canvas, const orx::_trect& r);
// Hands a mouse event of an editor canvas (press, release, double click,
// move, leave) to its renderer and repaints what the renderer asks for;
// false for any other event.
template <class Renderer>
bool forwardMouse(Renderer* renderer, ScrollCanvasWidget* canvas, QEvent* e)
{
    orx::_trect r{};
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // Cast only once the type is known: a leave is no mouse event.
        const auto* m = static_cast<const QMouseEvent*>(e);
        const int x = int(m->position().x()), y = int(m->position().y());
        if (e->type() == QEvent::MouseButtonPress)
            renderer->ButtonDown(x, y, &r, mouseFlags(e), mouseButton(e));
        else if (e->type() == QEvent::MouseButtonRelease)
            renderer->ButtonUp(x, y, &r, mouseFlags(e), mouseButton(e));
        else if (e->type() == QEvent::MouseButtonDblClick)
            renderer->ButtonDblClick(x, y, &r);
        else
            renderer->MouseMove(x, y, &r, mouseFlags(e));
        break;
    }
    case QEvent::Leave: renderer->MouseLeave(&r); break;
    default: return false;
    }
    repaintArea(canvas, r);
    return true;
}
// A wheel event of an editor canvas in whole notches: *notch 1 zoom in,
// -1 zoom out, 0 nothing yet; false (event not taken, the canvas scrolls)
// while a mouse button is held.
bool wheelNotch(const QEvent* e, int* accumulator, int* notch);

} // namespace editor_dialog
