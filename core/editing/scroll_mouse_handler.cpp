/*
 * Turns left-button drags into scroll positions and pointer moves into a pan and tilt text. A
 * press stores pointer plus scroll position in props, moves subtract the pointer from that sum,
 * and a release resets it to kNoDrag, which stops further moves from scrolling. Each event goes to
 * the route functions first; a press or move they take ends there, while a release clears the drag
 * regardless.
 */
#include "core/editing/scroll_mouse_handler.h"

#include "app/shell/host/pano_interface.h"
#include "core/preview/display_props.h"

#include <cmath>
#include <cwchar>

namespace orx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

} // namespace

int ScrollMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    // The sum stays fixed during the drag: a press at x 100 with the bar at 50 stores 150, so
    // moving to x 90 sets the bar to 60.
    props->mouseX = x + props->getHorzBarPosition();
    props->mouseY = y + props->getVertBarPosition();
    return 0;
}

int ScrollMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    // A release over the panel still ends a drag begun outside it.
    const bool taken = routeUp(x, y, dirty, flags, button);
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    (void)taken;
    return 0;
}

int ScrollMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    if (PanoInterface && PanoInterface->setCursor)
        PanoInterface->setCursor(host, 0);
    if (panorama) {
        const std::wstring text =
            panTiltText(panorama->panTiltGeometry(), props->win2imgX(x), props->win2imgY(y));
        std::swprintf(wtemp, 512, L"%ls", text.c_str());
        if (PanoInterface && PanoInterface->statusText)
            PanoInterface->statusText(wtemp);
    }
    if ((flags & kFlagLeft) && props->mouseX != kNoDrag) {
        props->setHorzBarPosition(props->mouseX - x);
        props->setVertBarPosition(props->mouseY - y);
    }
    return 0;
}

std::wstring ScrollMouseHandler::panTiltText(const PanTiltGeometry& g, int ix, int iy)
{
    if (g.panoMode == 1)
        return {};
    if (ix < 0 || ix >= g.width || iy < 0 || iy >= g.height)
        return L"pan: -, tilt: -";
    const double W = g.width, H = g.height;
    const double pan = g.hfov * ix / W;
    double f;
    if (g.full360) {
        // Pixels per radian: a width of 3600 over 360 degrees gives about 573.
        f = W / (g.hfov / kDeg);
    } else {
        const double mw = g.meanWidth == 0.0 ? 1.0 : g.meanWidth;
        const double mh = g.meanHeight == 0.0 ? 1.0 : g.meanHeight;
        const double sensor = std::max(1.0, std::sqrt(g.sensorWidth * g.sensorWidth
                                                      + g.sensorHeight * g.sensorHeight));
        f = std::sqrt(mw * mw + mh * mh) / sensor * g.focal;
    }
    // The tilt formulas divide by f, so zero or a non-finite value must not get through.
    if (f == 0.0 || !std::isfinite(f))
        f = 1.0;
    const double ty = iy / H;
    double tilt;
    // Mode 3 counts from minTilt at the top row; the others count from the horizon, a fraction of
    // the height. Row 750 of 1000 with horizon 0.5 and f 573 gives 25.0 degrees if spherical,
    // otherwise 23.6.
    if (g.panoMode == 3)
        tilt = g.spherical ? iy * g.vfov / H + g.minTilt
                           : std::atan(iy / f + std::tan(g.minTilt / kDeg)) * kDeg;
    else
        tilt = g.spherical ? (ty - g.horizon) * H / f * kDeg : std::atan((ty - g.horizon) * H / f) * kDeg;
    wchar_t buf[128];
    std::swprintf(buf, 128, L"pan: %.2f\u00B0, tilt: %.2f\u00B0", pan, tilt);
    return buf;
}

} // namespace orx
