/*
 * Supplies what the mouse handlers share: cursor and zoom requests through the host's callbacks,
 * and the routing of events to the help panel. The route methods look the panel up on each call
 * and do nothing without one. When routeDown, routeMove or routeUp returns true, the panel has
 * taken the event and the calling handler must stop.
 */
#include "core/editing/base_mouse_handler.h"

#include "app/shell/host/pano_interface.h"
#include "core/preview/display_props.h"
#include "core/preview/tooltip_window.h"
#include "core/preview/preview_renderer.h"

#include <QGuiApplication>

namespace orx {

wchar_t wtemp[512];

BaseMouseHandler::BaseMouseHandler(void* hostWindow, DisplayDocument* document,
                                   DisplayProps* view, PreviewRenderer* previewRenderer)
    : props(view), renderer(previewRenderer), panorama(document), host(hostWindow)
{
}

void BaseMouseHandler::setCursor(int code)
{
    if (PanoInterface && PanoInterface->setCursor)
        PanoInterface->setCursor(host, code);
}

void BaseMouseHandler::wheelZoom(_trect*, int delta)
{
    // Small steps add up and opposite ones cancel: three deltas of 40 zoom in once. A zoom step
    // clears the accumulator, so a single delta of 240 also zooms once.
    wheelAccu += delta;
    if (wheelAccu >= 120) {
        wheelAccu = 0;
        if (PanoInterface && PanoInterface->zoomIn)
            PanoInterface->zoomIn();
    } else if (wheelAccu <= -120) {
        wheelAccu = 0;
        if (PanoInterface && PanoInterface->zoomOut)
            PanoInterface->zoomOut();
    }
}

void BaseMouseHandler::GetClientRect(_trect* r)
{
    if (props)
        props->GetClientRect(r);
    else
        *r = {};
}

bool BaseMouseHandler::isLButtonDown()
{
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

TooltipWindow* BaseMouseHandler::panel() const
{
    return renderer ? renderer->helpPanel : nullptr;
}

bool BaseMouseHandler::routeDown(int x, int y, _trect* dirty, int flags, int button)
{
    TooltipWindow* p = panel();
    if (!p || !p->hit(x, y))
        return false;
    p->ButtonDown(x, y, dirty, flags, button);
    // A press that hits the panel but leaves it unpressed still goes on to the handler.
    return p->pressed;
}

bool BaseMouseHandler::routeMove(int x, int y, _trect* dirty, int flags)
{
    TooltipWindow* p = panel();
    if (!p)
        return false;
    // A pressed panel also gets moves from outside its area. If the left button went down
    // elsewhere, moves across the panel stay with the handler, so its drag is not interrupted.
    if (p->pressed || (p->hit(x, y) && !isLButtonDown())) {
        p->MouseMove(x, y, dirty, flags);
        return true;
    }
    return false;
}

bool BaseMouseHandler::routeUp(int x, int y, _trect* dirty, int flags, int button)
{
    TooltipWindow* p = panel();
    if (!p || !p->pressed)
        return false;
    p->ButtonUp(x, y, dirty, flags, button);
    return true;
}

void BaseMouseHandler::routeDblClick(int x, int y, _trect* dirty)
{
    if (TooltipWindow* p = panel(); p && p->hit(x, y))
        p->ButtonDblClick(x, y, dirty);
}

void BaseMouseHandler::routeDeactivate(_trect* dirty)
{
    if (TooltipWindow* p = panel(); p && p->pressed)
        p->Deactivate(dirty);
}

} // namespace orx
