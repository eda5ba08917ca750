// The projection dialog's preview: the view kept within the panorama, the
// render at the canvas size, and the mouse navigation (left button held:
// the view turns towards the pointer at a speed that grows with its
// distance from the press point; wheel: angle of view or planet zoom).

#include "app/dialogs/rectilinear_dialog.h"

#include "app/dialogs/projection_view.h"
#include "app/shell/cursor_codes.h"
#include "core/image/samplers.h"
#include "core/projection/images/panorama_transform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Degrees to radians. The dialog keeps its angles in degrees; only the constraint test takes
// radians.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

} // namespace

// Writes the corrected view back to vals_ and the form, so the spin boxes show the view that is
// really drawn. Call it after a change to pan, tilt or hfov and before renderPreview, which draws
// vals_ as they stand.
void RectilinearDialog::testConstraints()
{
    if (!previewRender_)
        return;
    previewRender_->setRenderSize(vals_.outputWidth, vals_.outputHeight);
    double pan = vals_.pan * kDeg, tilt = vals_.tilt * kDeg, hfov = vals_.hfov * kDeg;
    orx::PanoramaTransform::testConstraints(&pan, &tilt, &hfov, previewRender_.get());
    // The second pass starts from the values the first one corrected, not from the user's input.
    orx::PanoramaTransform::testConstraints(&pan, &tilt, &hfov, previewRender_.get());
    vals_.pan = pan / kDeg;
    vals_.tilt = tilt / kDeg;
    vals_.hfov = hfov / kDeg;
    previewRender_->setView(vals_.pan, vals_.tilt, vals_.hfov);
    UpdatePreviewControls();
}

// Draws vals_ into the canvas bitmap. The projection type and view are set anew on each call, so a
// change of tab or of the keystone box needs no other preparation than calling this.
void RectilinearDialog::renderPreview()
{
    if (!previewRender_ || !sourceImage_)
        return;
    const bool planet = onPlanetTab();
    previewRender_->setDstProjectionType(planet ? 8 : (keystoningBox_->isChecked() ? 256 : 1));
    if (planet)
        previewRender_->setLittlePlanetView(vals_.pan, vals_.tilt, vals_.planetZoom);
    else
        previewRender_->setView(vals_.pan, vals_.tilt, vals_.hfov);
    preview_->updateBitmapSize();
    if (preview_->width() <= 2 || preview_->height() <= 2)
        return;
    // With interpolate off, as it is during a drag, nearest wins even if bicubic is chosen.
    const int mode = !vals_.interpolate ? orx::IM_NEAREST : (vals_.bicubic ? orx::IM_BICUBIC : orx::IM_BILINEAR);
    renderProjectionPreview(*previewRender_, sourceImage_, preview_->bitmap(), vals_.outputWidth, vals_.outputHeight,
                            mode, wrap360_, shadowColor, displayTransform_);
    preview_->update();
}

bool RectilinearDialog::isInside(int x, int y) const
{
    if (!previewRender_ || x < 0 || y < 0 || x >= preview_->width() || y >= preview_->height())
        return false;
    int rw = 0, rh = 0;
    previewRender_->getRenderSize(rw, rh);
    // The drawn view sits centred in the canvas, so half the size difference is its origin. With a
    // preview 600 wide and a render 500 wide, dx is 100, ox is 50 and x from 50 to 549 is inside.
    // A difference of at most one pixel gives origin 1.
    const int dx = vals_.previewWidth - rw, dy = vals_.previewHeight - rh;
    const int ox = dx >= -1 && dx <= 1 ? 1 : dx / 2;
    const int oy = dy >= -1 && dy <= 1 ? 1 : dy / 2;
    return ox <= x && x < ox + rw && oy < y && y < oy + rh;
}

// Only starts the pan: the turning is done by the refresh timer's ticks, so the view also moves
// while the pointer rests. The clock starts here so that the first step measures its time from the
// press.
void RectilinearDialog::previewMouseDown(QMouseEvent* event)
{
    const int x = int(event->position().x()), y = int(event->position().y());
    if (event->button() != Qt::LeftButton || !isInside(x, y))
        return;
    vals_.interpolate = false;
    panning_ = true;
    refreshTimer_->start();
    pressX_ = x;
    pressY_ = y;
    lastPanTime_.start();
}

// While the left button is held, the cursor belongs to setPreviewCursor, which shows the pan
// direction.
void RectilinearDialog::previewMouseMove(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        return;
    const bool inside = isInside(int(event->position().x()), int(event->position().y()));
    preview_->setCursor(inside ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

// Renders nothing itself. The refresh timer still runs, and its next tick finds the button up,
// stops and draws the final picture with interpolation.
void RectilinearDialog::previewMouseUp(QMouseEvent* event)
{
    vals_.interpolate = true;
    panning_ = false;
    pressX_ = pressY_ = 0x7FFFFFFF;
    const bool inside = isInside(int(event->position().x()), int(event->position().y()));
    if (!inside)
        preview_->setCursor(Qt::ArrowCursor);
    else if (event->button() != Qt::LeftButton)
        preview_->setCursor(Qt::SizeAllCursor);
}

void RectilinearDialog::refreshTimerTimer()
{
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        previewPanAction();
        return;
    }
    refreshTimer_->stop();
    // A release that never reached the preview (outside the window) still
    // ends the pan.
    panning_ = false;
    vals_.interpolate = true;
    testConstraints();
    renderPreview();
    const QPoint p = preview_->mapFromGlobal(QCursor::pos());
    preview_->setCursor(isInside(p.x(), p.y()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void RectilinearDialog::previewPanAction()
{
    const QPoint p = preview_->mapFromGlobal(QCursor::pos());
    // Also keeps the idle press point, 0x7FFFFFFF, out of the subtraction below.
    if (!panning_) {
        preview_->setCursor(isInside(p.x(), p.y()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    // Measured from the press point, not from the last position. Clamped, so a pointer 350 pixels
    // to the right counts as 200.
    const int dx = std::clamp(p.x() - pressX_, -200, 200), dy = std::clamp(p.y() - pressY_, -200, 200);
    setPreviewCursor(dx, dy);
    // Each step gets the time really passed since the last one, so a slow render does not depend
    // on the timer's nominal interval.
    const double ms = double(lastPanTime_.restart());
    panStep(&vals_.pan, &vals_.tilt, vals_.hfov, dx, dy, ms);
    testConstraints();
    renderPreview();
}

void RectilinearDialog::setPreviewCursor(int dx, int dy)
{
    const int code = panCursorCode(dx, dy);
    if (!ShellCursors::apply(preview_, code))
        if (std::optional<QCursor> c = ShellCursors::cursorForCode(code))
            preview_->setCursor(*c);
}

void RectilinearDialog::previewMouseWheel(QWheelEvent* event)
{
    if (!isInside(int(event->position().x()), int(event->position().y())))
        return;
    // Qt reports 120 for a usual wheel notch, and finer devices send less: three events of 40 make
    // one step. The sum is then reset to 0, so no remainder carries over.
    wheelDelta_ += event->angleDelta().y();
    if (onPlanetTab()) {
        if (wheelDelta_ <= -120) {
            wheelDelta_ = 0;
            vals_.planetZoom -= 2;
        } else if (wheelDelta_ >= 120) {
            wheelDelta_ = 0;
            vals_.planetZoom += 2;
        }
        vals_.planetZoom = std::clamp(vals_.planetZoom, 1, 100);
    } else {
        // Turning the wheel forward zooms in on both tabs: here the angle of view shrinks by 2
        // degrees, there the planet zoom grows by 2.
        if (wheelDelta_ <= -120) {
            wheelDelta_ = 0;
            vals_.hfov += 2;
        } else if (wheelDelta_ >= 120) {
            wheelDelta_ = 0;
            vals_.hfov -= 2;
        }
        vals_.hfov = std::clamp(vals_.hfov, 1.0, 160.0);
    }
    testConstraints();
    renderPreview();
}
