// The multi-row view handler: dispatch by display mode, the thumbnail grid
// and link graph, the camera timer and the hit-zone tests.

#include "core/editing/mouse_3d_handler.h"

#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/detail/handler_support.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_3d.h"
#include "core/preview/thumbnail_renderer.h"
#include "core/preview/tooltip_window.h"
#include "core/registration/image_distortion.h"
#include "app/shell/host/pano_interface.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>

using orx::_trect;
using orx::PanoramaMultiRow;

namespace {

// Milliseconds of system time, which can jump when the system clock is set.
int64_t wallClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Left and top start far out while right and bottom start at 0, so taking minima and maxima yields
// the first rectangle added. A right edge still at 0 tells finishUnion that nothing was added.
void emptyUnion(_trect* r)
{
    *r = {};
    r->left = 10000;
    r->top = 10000;
}

void addRect(_trect* r, _trect add) { orx::trectOR(r, &add); }

void finishUnion(_trect* r)
{
    // An untouched union becomes the empty rectangle. Otherwise it grows sideways by 2 pixels:
    // 100..200 becomes 98..202, with top and bottom unchanged.
    if (r->right == 0) {
        r->left = 0;
        r->top = 0;
    } else {
        r->left -= 2;
        r->right += 2;
    }
}

} // namespace

// A replaceable function pointer that getTimeMillis reads through, so the time source can be
// exchanged without touching the callers.
int64_t (*Mouse3DHandler::clock)() = wallClock;

// The timer is created stopped; timerEnabled starts it, after which it ticks about every 20 ms.
RenderTimer::RenderTimer(orx::BaseMouseHandler* handler) : timer(new QTimer()), handler(handler)
{
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, this, [this] { eTimerUpdate(); });
}

RenderTimer::~RenderTimer()
{
    timer->stop();
    delete timer;
}

void RenderTimer::eTimerUpdate()
{
    // The handler is held by its base type, so a handler of another class simply ignores the tick.
    if (auto* h = dynamic_cast<Mouse3DHandler*>(handler))
        h->timerEvent();
}

Mouse3DHandler::Mouse3DHandler(void* host, orx::DisplayDocument* pano, orx::DisplayProps* props,
                               orx::PreviewRenderer* renderer)
    : BaseMouseHandler(host, pano, props, renderer)
{
    // Creating the handler clears the document's image selection and current image.
    deselectAll();
    renderTimer = new RenderTimer(this);
}

Mouse3DHandler::~Mouse3DHandler()
{
    delete renderTimer;
}

PanoramaMultiRow* Mouse3DHandler::doc() const
{
    // Null when the renderer's document is not a multi-row one, so the callers test the result
    // before use.
    return dynamic_cast<PanoramaMultiRow*>(orx::detail::documentOf(renderer));
}

orx::Renderer3D* Mouse3DHandler::view() const { return dynamic_cast<orx::Renderer3D*>(renderer); }

void Mouse3DHandler::wholeViewport(_trect* rect)
{
    if (rect)
        GetClientRect(rect);
}

void Mouse3DHandler::status(const wchar_t* text)
{
    // The text is copied into a member because callers pass c_str() of a temporary string, which
    // is gone after their statement. The size argument bounds the copy to the buffer.
    std::swprintf(statusBuffer, 1024, L"%ls", text);
    if (orx::PanoInterface && orx::PanoInterface->statusText)
        orx::PanoInterface->statusText(statusBuffer);
}

void Mouse3DHandler::deselectAll()
{
    if (PanoramaMultiRow* d = doc()) {
        for (orx::PanoImage* img : *d->getImages())
            if (img)
                img->selected = false;
        orx::detail::setCurrentImage(host, d, -1);
        orx::detail::updateImgManagerSelection(host);
    }
}

// The five flags are recomputed together, so at most one is set and an unlisted mode clears them
// all. Each call also drops the selection.
void Mouse3DHandler::EditMode(int mode)
{
    alignMode = mode == 3;
    brightMode = mode == 5;
    cropMode = mode == 7;
    horizonMode = mode == 11;
    graphicsMode = mode == 12;
    deselectAll();
}

void Mouse3DHandler::setPreviewCursor(int n)
{
    lastCursor = n;
    setCursor(n);
}

// Picks a cursor for the direction of movement, with y pointing down. A direction counts as
// horizontal or vertical when one component is more than about four times the other, and as
// diagonal otherwise. (10, 2) gives 10, because 4 * 2 < 10; (3, 5) gives 16, because 4 * 3 > 5;
// (1, 5) gives 12.
void Mouse3DHandler::setPreviewCursorMove(int dx, int dy)
{
    if (dx == 0 && dy == 0) {
        setPreviewCursor(3);
        return;
    }
    const int a = std::abs(dy);
    int c;
    if (4 * a < dx)
        c = 10;
    else if (4 * a < -dx)
        c = 9;
    else if (dy >= 0)
        c = 4 * dx > dy ? 16 : (-4 * dx > dy ? 15 : 12);
    else
        c = 4 * dx > a ? 14 : (-4 * dx > a ? 13 : 11);
    setPreviewCursor(c);
}

// Returns 0 near a corner of the image and 1 elsewhere or without an image. a and b are the signed
// distances to the nearest vertical and horizontal border. In a 1000 x 500 image the point (980,
// 20) gives -20 and -20, a distance of 28.3 against a limit of 50, hence 0. The corner zone also
// reaches outside the image.
int Mouse3DHandler::moveOrRotate(orx::BaseImage* image, int px, int py)
{
    if (!image)
        return 1;
    const double w = image->width, h = image->height;
    const double a = std::fabs(px - w / 2) - w / 2, b = std::fabs(py - h / 2) - h / 2;
    return std::sqrt(a * a + b * b) < 0.1 * std::min(w, h) ? 0 : 1;
}

int Mouse3DHandler::moveRotateOrScale(orx::BaseImage* image, int px, int py)
{
    if (!image)
        return 1;
    // Corners are tested first because they lie inside the border band too and would otherwise be
    // reported as 2.
    if (moveOrRotate(image, px, py) == 0)
        return 0;
    const double w = image->width, h = image->height, m = 0.05 * std::min(w, h);
    // Distance inwards from the nearest borders, negative outside the image, so points outside
    // also give 2. For 1000 x 500 the band is 25 wide: (500, 10) has ey = 10 and returns 2.
    const double ex = w / 2 - std::fabs(px - w / 2), ey = h / 2 - std::fabs(py - h / 2);
    return ex < m || ey < m ? 2 : 1;
}

int64_t Mouse3DHandler::getTimeMillis() { return clock(); }

void Mouse3DHandler::timerEnabled(bool on)
{
    if (!renderTimer)
        return;
    // QTimer::start on a running timer restarts its interval, so frequent calls without this test
    // would keep postponing the next tick.
    if (on && !renderTimer->timer->isActive())
        renderTimer->timer->start();
    else if (!on && renderTimer->timer->isActive())
        renderTimer->timer->stop();
}

bool Mouse3DHandler::timerRunning() const { return renderTimer && renderTimer->timer->isActive(); }

void Mouse3DHandler::timerEvent()
{
    PanoramaMultiRow* d = doc();
    // The timer may still run after a change of display mode; ticks outside the 3D view do
    // nothing.
    if (d && d->getDisplayMode() == orx::kDisplay3D)
        timerEvent3D();
}

int Mouse3DHandler::ButtonDown(int x, int y, _trect* rect, int flags, int button)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    // The panel lies over the view and sees the press first. If it does not hold the press
    // afterwards, the click goes on to the view below.
    if (orx::TooltipWindow* p = panel(); p && p->hit(x, y)) {
        p->ButtonDown(x, y, rect, flags, button);
        if (p->pressed)
            return 0;
    }
    switch (d->getDisplayMode()) {
    case orx::kDisplaySourceImages: return ButtonDownThumb(x, y, rect, flags, button);
    case orx::kDisplay3D: return ButtonDown3D(x, y, rect, flags, button);
    default: return ButtonDown2D(x, y, rect, flags, button);
    }
}

int Mouse3DHandler::MouseMove(int x, int y, _trect* rect, int flags)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    // The panel gets moves while it holds a press, even outside its area. A mere hit counts only
    // with the left button up, so a drag begun in the view continues across the panel.
    if (orx::TooltipWindow* p = panel(); p && (p->pressed || (p->hit(x, y) && !isLButtonDown()))) {
        p->MouseMove(x, y, rect, flags);
        return 0;
    }
    switch (d->getDisplayMode()) {
    case orx::kDisplaySourceImages: return MouseMoveThumb(x, y, rect, flags);
    case orx::kDisplay3D: return MouseMove3D(x, y, rect, flags);
    default: return MouseMove2D(x, y, rect, flags);
    }
}

int Mouse3DHandler::ButtonUp(int x, int y, _trect* rect, int flags, int button)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    // The release follows the press, not the position: a view drag that ends over the panel still
    // reaches the view's own handler.
    if (orx::TooltipWindow* p = panel(); p && p->pressed) {
        p->ButtonUp(x, y, rect, flags, button);
        return 0;
    }
    switch (d->getDisplayMode()) {
    case orx::kDisplaySourceImages: return ButtonUpThumb(x, y, rect, flags, button);
    case orx::kDisplay3D: return ButtonUp3D(x, y, rect, flags, button);
    default: return ButtonUp2D(x, y, rect, flags, button);
    }
}

int Mouse3DHandler::ButtonDblClick(int x, int y, _trect* rect)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    if (orx::TooltipWindow* p = panel(); p && p->hit(x, y)) {
        p->ButtonDblClick(x, y, rect);
        return 0;
    }
    if (d->getDisplayMode() == orx::kDisplaySourceImages)
        return ButtonDblClickThumb(x, y, rect);
    return 0;
}

int Mouse3DHandler::Deactivate(_trect* rect)
{
    if (!doc() || !view())
        return 0;
    if (orx::TooltipWindow* p = panel(); p && p->pressed)
        p->Deactivate(rect);
    // Stops the camera ticks in whichever display mode the view was left.
    timerEnabled(false);
    return 0;
}

int Mouse3DHandler::Wheel(int x, int y, _trect* rect, int flags, int delta)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    switch (d->getDisplayMode()) {
    case orx::kDisplaySourceImages:
        if (props) {
            // Integer division: a delta of 120 moves the bar by -12, and a delta smaller than 10
            // in size moves it not at all.
            props->setVertBarPosition(props->getVertBarPosition() + delta / -10);
            wholeViewport(rect);
        }
        return 0;
    case orx::kDisplay3D: return Wheel3D(x, y, rect, flags, delta);
    default: wheelZoom(rect, delta); return 0;
    }
}

int Mouse3DHandler::MouseEnter(_trect* rect)
{
    if (!doc() || !view())
        return 0;
    if (orx::TooltipWindow* p = panel(); p && p->pressed)
        p->MouseEnter(rect);
    return 0;
}

int Mouse3DHandler::MouseLeave(_trect* rect)
{
    PanoramaMultiRow* d = doc();
    if (!d || !view())
        return 0;
    if (orx::TooltipWindow* p = panel(); p && p->pressed)
        p->MouseLeave(rect);
    if (d->getDisplayMode() != orx::kDisplaySourceImages)
        MouseLeave3D(rect);
    return 0;
}

int Mouse3DHandler::MouseLeave3D(_trect* rect)
{
    PanoramaMultiRow* d = doc();
    if (!d)
        return 0;
    // The repaint is requested only if a hover mark was really set, so leaving an unmarked view
    // costs nothing.
    if (d->hoverIndex() != -1) {
        d->setHoverIndex(-1);
        wholeViewport(rect);
    }
    if (d->layers() && d->layers()->hoveredLayer != -1) {
        d->layers()->hoveredLayer = -1;
        wholeViewport(rect);
    }
    return 0;
}

int Mouse3DHandler::ButtonDownThumb(int x, int y, _trect* rect, int flags, int button)
{
    PanoramaMultiRow* d = doc();
    orx::ThumbnailRenderer* t = view()->getThumbnails();
    if (button != 1 || !d || !t)
        return 0;
    props->mouseX = props->pressX = x;
    props->mouseY = props->pressY = y;
    _trect r;
    emptyUnion(&r);
    const int n = t->hitsThumb(x, y, d, props);
    // From status 5 on, a press picks up an image for dragging instead of selecting it. The
    // current index carries the picked image, or -1, to MouseMoveThumb and ButtonUpThumb.
    if (d->getStatus() > 4) {
        d->setCurrentIndex(n);
        if (rect)
            *rect = {};
        return 0;
    }
    const int count = d->imageCount();
    auto rectOf = [&](int i) { return props->addScroll2Img(t->getThumbPosition(d, i, 4)); };
    bool changed = false;
    const int previous = d->currentIndex();
    const bool shift = flags & orx::kFlagShift, ctrl = flags & orx::kFlagCtrl;
    // Has to be read before the click sets the flag below, since the deselection step depends on
    // the earlier state.
    const bool wasSelected = n >= 0 && d->image(n)->selected;
    if (n >= 0 && !shift) {
        addRect(&r, rectOf(n));
        if (ctrl) {
            d->image(n)->selected = !d->image(n)->selected;
            // Toggling an image off leaves no current image, even if others are still selected.
            orx::detail::setCurrentImage(host, d, d->image(n)->selected ? n : -1);
        } else {
            d->image(n)->selected = true;
            orx::detail::setCurrentImage(host, d, n);
        }
        changed = true;
        // The former current image is redrawn as well; its index is checked against the count
        // before use.
        if (previous != n && previous >= 0 && previous < count)
            addRect(&r, rectOf(previous));
    } else if (n < 0) {
        orx::detail::setCurrentImage(host, d, -1);
    }
    // A plain click on a selected image keeps the whole selection. With 1 and 3 selected, clicking
    // 3 keeps both, while clicking 2 leaves just 2 and clicking empty space leaves none.
    if (!shift && !ctrl && (n < 0 || !wasSelected)) {
        for (int i = 0; i < count; ++i)
            if (i != n && d->image(i)->selected) {
                d->image(i)->selected = false;
                addRect(&r, rectOf(i));
                changed = true;
            }
    }
    if (n >= 0 && shift) {
        // The run starts at the current image, or at image 0 if there is none; a start that is not
        // selected is replaced by the clicked image.
        int anchor = d->currentIndex() < 0 ? 0 : d->currentIndex();
        if (anchor >= count || !d->image(anchor)->selected)
            anchor = n;
        const int lo = std::min(anchor, n), hi = std::max(anchor, n);
        // The run replaces the old selection. The current image stays put: with 2 current and
        // selected, Shift-clicking 5 selects 2..5, and Shift-clicking 0 next selects 0..2.
        for (int i = 0; i < count; ++i) {
            const bool want = i >= lo && i <= hi;
            if (d->image(i)->selected != want) {
                d->image(i)->selected = want;
                addRect(&r, rectOf(i));
                changed = true;
            }
        }
    }
    // Keeps the rule that an empty selection has no current image.
    bool any = false;
    for (int i = 0; i < count; ++i)
        any = any || d->image(i)->selected;
    if (!any)
        orx::detail::setCurrentImage(host, d, -1);
    finishUnion(&r);
    if (rect)
        *rect = r;
    if (changed) {
        orx::detail::updateControls();
        orx::detail::updateImgManagerSelection(host);
    }
    return 0;
}

int Mouse3DHandler::MouseMoveThumb(int x, int y, _trect* rect, int flags)
{
    PanoramaMultiRow* d = doc();
    orx::ThumbnailRenderer* t = view()->getThumbnails();
    if (!d || !t)
        return 0;
    if (d->getStatus() <= 4) {
        status(QCoreApplication::translate("Mouse3DHandler",
                                           "Mehrere Bilder durch linke Maustaste + Umschalt- oder Strg-Taste markieren")
                   .toStdWString()
                   .c_str());
        setPreviewCursor(2);
        return 0;
    }
    // Moving without the left button ends a pending drag, so a release that never arrived here
    // leaves no image picked up.
    if (!(flags & orx::kFlagLeft))
        d->setCurrentIndex(-1);
    int a = -1, b = -1;
    const int edge = t->hitsEdge(x, y, d, props, &a, &b);
    // Links win over thumbnails, so at most one of the two is hovered at a time.
    const int thumb = edge < 0 ? t->hitsThumb(x, y, d, props) : -1;
    // Requests a repaint just when the hovered item changes, not on each mouse move.
    if (edge != t->hoveredEdge || thumb != t->hoveredImage) {
        t->hoveredEdge = edge;
        t->hoveredImage = thumb;
        wholeViewport(rect);
    }
    bool dragHint = false;
    const int cur = d->currentIndex();
    // A drag matters only with an image picked up and at least one image still outside the link
    // graph.
    if (cur >= 0 && t->unconnectedCount > 0) {
        if (thumb >= 0) {
            const bool curConnected = t->isConnected(cur), hitConnected = t->isConnected(thumb);
            if (!curConnected) {
                status(QCoreApplication::translate("Mouse3DHandler",
                                                   "Fügen Sie ein nicht zugeordnetes Bild mittels Drag&Drop hinzu")
                           .toStdWString()
                           .c_str());
                dragHint = true;
            }
            // Cursor 19 marks an unconnected image held over a connected one or over its own
            // place; other thumbnails and empty space show 20.
            setPreviewCursor(!curConnected && (hitConnected || thumb == cur) ? 19 : 20);
        } else {
            setPreviewCursor(20);
        }
    } else {
        setPreviewCursor(edge >= 0 || thumb >= 0 ? 0 : 2);
    }
    if (!dragHint)
        status(QCoreApplication::translate(
                   "Mouse3DHandler",
                   "Doppelklick auf ein Bild oder eine Bildverknüpfung zum Öffnen des Kontrollpunkt-Editors")
                   .toStdWString()
                   .c_str());
    return 0;
}

int Mouse3DHandler::ButtonUpThumb(int x, int y, _trect* rect, int, int button)
{
    PanoramaMultiRow* d = doc();
    orx::ThumbnailRenderer* t = view()->getThumbnails();
    if (button != 1 || !d || !t)
        return 0;
    orx::detail::updateControls();
    props->UpdateScrollBars();
    if (d->getStatus() >= 5) {
        int a = -1, b = -1;
        const int edge = t->hitsEdge(x, y, d, props, &a, &b);
        const int n = edge < 0 ? t->hitsThumb(x, y, d, props) : -1;
        const int c = d->currentIndex();
        // A drop counts only when an unconnected image is released on a connected one and not on a
        // link.
        if (edge < 0 && n >= 0 && c >= 0 && c < d->imageCount() && t->isConnected(n) && !t->isConnected(c)) {
            orx::PanoImage* target = d->image(n);
            orx::PanoImage* dragged = d->image(c);
            // The dropped image starts out with the target's orientation and lens, which places it
            // exactly on the target until it is aligned.
            dragged->orientation = target->orientation;
            delete dragged->distortion;
            // A separate copy is needed because an image's model is deleted when it is replaced,
            // as the line above does; a shared pointer would then dangle in the other image.
            dragged->distortion = target->distortion ? new orx::OxRegistration::ImageDistortion(target->distortion)
                                                     : nullptr;
            // The flag is set only together with an existing model.
            dragged->hasDistortion = target->hasDistortion && dragged->distortion;
            std::vector<orx::PanoImage*>& list = *d->getConnectedImages();
            if (std::find(list.begin(), list.end(), dragged) == list.end()) {
                list.push_back(dragged);
                // The graph is rebuilt after the append, so that it includes the new member.
                t->updateCloudGraph(d);
                d->SizeUpdate();
                wholeViewport(rect);
                // A posted event is handled later by the event loop, after this method has
                // finished, and Qt deletes it. It carries the position of the appended image: 4 in
                // a list of five.
                if (host)
                    QCoreApplication::postEvent(static_cast<QObject*>(host), new OpenImgAlignEvent(int(list.size()) - 1));
            }
        }
        // Ends the drag whether or not the drop was accepted.
        d->setCurrentIndex(-1);
    }
    props->mouseX = props->mouseY = orx::kNoDrag;
    setPreviewCursor(1);
    return 0;
}

int Mouse3DHandler::ButtonDblClickThumb(int x, int y, _trect*)
{
    PanoramaMultiRow* d = doc();
    orx::ThumbnailRenderer* t = view()->getThumbnails();
    // Below status 5 the grid serves for selecting images, and a double click does nothing.
    if (!d || !t || d->getStatus() < 5 || !host)
        return 0;
    int a = -1, b = -1;
    // A hit on a link opens the editor with both of its images; a hit on a thumbnail passes that
    // image and -1 for the second.
    if (t->hitsEdge(x, y, d, props, &a, &b) >= 0) {
        QCoreApplication::postEvent(static_cast<QObject*>(host), new KeypointEditorEvent(a, b));
        return 0;
    }
    const int n = t->hitsThumb(x, y, d, props);
    if (n >= 0)
        QCoreApplication::postEvent(static_cast<QObject*>(host), new KeypointEditorEvent(n, -1));
    return 0;
}
