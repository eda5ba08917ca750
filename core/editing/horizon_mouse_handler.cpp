/*
 * Turns a left press or drag on the strip into a relative horizon position in the document. Events
 * go through the base class routing first, and the handler acts when that declines; press and move
 * then both end in updateHorizon. There the repaint rectangle is worked out from the old and new
 * rows before the new value is stored. After that the value goes on to a panorama source and to
 * whichever tool window or dialog is visible.
 */
#include "core/editing/horizon_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>

namespace orx {

int HorizonMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    if (button != 1)
        return 0;
    props->mouseX = x;
    props->mouseY = y;
    updateHorizon(y, dirty, false);
    return 0;
}

int HorizonMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(QCoreApplication::translate(
        "HorizonMouseHandler",
        "Markieren Sie den Horizont. Schätzen Sie die Lage, falls Gebäude oder Berge den Horizont verdecken."));
    detail::hostCursor(host, 0);
    if (flags & kFlagLeft)
        updateHorizon(y, dirty, true);
    return 0;
}

int HorizonMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button))
        return 0;
    if (button == 1) {
        props->mouseX = kNoDrag;
        props->mouseY = kNoDrag;
    }
    return 0;
}

void HorizonMouseHandler::updateHorizon(int y, _trect* dirty, bool fromMove)
{
    PanoramaBase* doc = detail::documentOf(renderer);
    if (!doc)
        return;
    const int W = doc->panoWidth(), H = doc->panoHeight();
    if (H <= 0)
        return;
    _panoconfig* cfg = doc->config();
    // Must be read before cfg->horizon changes below, so that the rectangle still covers the line
    // to be erased. With H = 101 and horizon 0.5 this is row 50.
    const int oldRow = props->img2winY(int((H - 1) * cfg->horizon));
    const double h = double(std::clamp(props->win2imgY(y), 0, H)) / H;
    const int newRow = props->img2winY(int((H - 1) * h));

    // The old and the new line with the label hanging below them.
    const int s = DisplayProps::Scale(1, props->zoom);
    // QFontMetrics needs a QGuiApplication; without one the label height counts as 0.
    const bool fonts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const int fontHeight = renderer && fonts ? QFontMetrics(renderer->font).height() : 0;
    _trect r{props->img2winX(0), std::min(oldRow, newRow) - 2 - s, props->img2winX(W + 1),
             std::max(oldRow, newRow) + 1 + s + fontHeight};
    // A rectangle whose right and bottom are both at most 1 counts as empty and is replaced, not
    // joined.
    if (dirty->right > 1 || dirty->bottom > 1)
        trectOR(dirty, &r);
    else
        *dirty = r;

    if (!cfg->useHorizon)
        return;
    cfg->horizon = h;
    if (doc->IsSrcPano()) {
        // Re-stating the import keeps its angle; the 360-degree flag it
        // would derive from the angle stays as the user set it.
        const bool full360 = cfg->full360;
        doc->setSrcIsPano(true, doc->srcPanoAngle(), h);
        cfg->full360 = full360;
    }
    if (detail::toolboxVisible()) {
        detail::toolboxUpdate();
    } else if (detail::panoImportVisible()) {
        doc->setMinMaxTilt(0.0, 0.0);
        doc->CalcFOV();
        detail::panoImportUpdate();
        if (fromMove)
            detail::horzImportEditUpdate();
    }
}

} // namespace orx
