/*
 * Turns left-button drags on the crop quadrilateral into edge moves, rotations or a new seam
 * shift. ButtonDown hit-tests the press with nearTest and keeps the grabbed part in cropPart,
 * MouseMove applies the pointer's movement to that part, and ButtonUp ends the drag. The last
 * pointer position is kept in props->mouseX and mouseY, so an edge drag is a chain of small steps,
 * and cropPart may change in the middle of it. The document's cropCorners are edited in place.
 */
#include "core/editing/crop_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

namespace orx {

namespace {

// Steepness e of the top edge, from which the other edges follow: the bottom runs parallel and the
// sides obey x = x1 - (y - y1) * e. With the top from (100, 50) to (300, 70), e is 0.1 and the
// left edge at y = 150 lies at x = 90. Equal x values divide by 1 instead of 0.
double slope(const _cornerstruct& q)
{
    const double dx = q.x2 == q.x1 ? q.x2 + 1 - q.x1 : q.x2 - q.x1;
    return (q.y2 - q.y1) / dx;
}

double topLength(const _cornerstruct& q) { return std::hypot(q.x2 - q.x1, q.y2 - q.y1); }

bool nearLeft(const _cornerstruct& q, double e, int ix, int iy, int tol)
{
    return q.y1 <= iy + tol && iy - tol <= q.y4 && std::abs(ix - int(q.x1 - (iy - q.y1) * e)) <= tol;
}

} // namespace

bool CropMouseHandler::startOffsetMode(PanoramaBase* doc)
{
    return (doc->config()->full360 && !doc->IsSrcPano()) || doc->getPanoMode() == kPanoOneShot;
}

CropMouseHandler::Near CropMouseHandler::nearTest(const _cornerstruct& q, int ix, int iy, int tol, bool offsetMode,
                                                  int startOffset)
{
    const double e = slope(q);
    Near n;
    n.top = q.x1 <= ix + tol && ix - tol <= q.x2 && std::abs(iy - int((ix - q.x1) * e + q.y1)) <= tol;
    n.bottom = q.x4 <= ix + tol && ix - tol <= q.x3 && std::abs(iy - int((ix - q.x4) * e + q.y4)) <= tol;
    n.left = nearLeft(q, e, ix, iy, tol);
    n.right = q.y2 <= iy + tol && iy - tol <= q.y3 && std::abs(ix - int(q.x2 - (iy - q.y2) * e)) <= tol;
    if (offsetMode) {
        _cornerstruct moved = q;
        // Edge 0 is the left one. A copy of the corners is shifted, so the start line can be
        // tested like a left edge while the document's crop stays as it is.
        PanoramaBase::MoveCropLine(startOffset, 0, &moved);
        n.start = nearLeft(moved, slope(moved), ix, iy, tol);
    }
    return n;
}

int CropMouseHandler::cursorFor(const Near& n, bool offsetMode)
{
    // In start-offset mode a corner falls through to the top or bottom cursor. A result of 0
    // leaves the cursor alone on a press and becomes 1 while hovering.
    const bool corner = (n.top || n.bottom) && (n.left || n.right);
    if (corner && !offsetMode)
        return 8;
    if (n.top || n.bottom)
        return 5;
    if (n.left || n.right || n.start)
        return 4;
    return 0;
}

int CropMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button) || button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (!doc)
        return 0;
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    props->mouseX = ix;
    props->mouseY = iy;
    const bool om = startOffsetMode(doc);
    const Near n = nearTest(doc->cropCorners(), ix, iy, DisplayProps::ScaleInv(3, props->zoom), om, doc->seamShift());
    // Corners come first, since a point near one also sets both edge flags and would otherwise be
    // taken as a plain edge.
    if (!om && n.top && n.left)
        cropPart = 5;
    else if (!om && n.top && n.right)
        cropPart = 7;
    else if (!om && n.bottom && n.left)
        cropPart = 6;
    else if (!om && n.bottom && n.right)
        cropPart = 8;
    else if (n.top)
        cropPart = 1;
    else if (n.bottom)
        cropPart = 3;
    else if (n.left || n.start)
        cropPart = 4;
    else if (n.right)
        cropPart = 2;
    // A press on the frame's own left or right edge (not the start line)
    // puts the start back at the left edge.
    if (om && ((n.left && !n.start) || n.right)) {
        doc->setSeamShift(0);
        GetClientRect(dirty);
    }
    if (const int c = cursorFor(n, om); c != 0)
        detail::hostCursor(host, c);
    return 0;
}

int CropMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (!doc)
        return 0;
    const bool om = startOffsetMode(doc);
    detail::showStatus(om ? QCoreApplication::translate("CropMouseHandler",
                                                        "Sie können an den Kanten die Größe des auszuschneidenden "
                                                        "Bereichs ändern bzw. die Mitte verschieben.")
                          : QCoreApplication::translate("CropMouseHandler",
                                                        "Sie können an den Kanten die Größe des auszuschneidenden "
                                                        "Bereichs ändern und ihn an den Ecken drehen."));
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    _cornerstruct& q = doc->cropCorners();
    if (!(flags & kFlagLeft)) {
        const Near n = nearTest(q, ix, iy, DisplayProps::ScaleInv(3, props->zoom), om, doc->seamShift());
        const int c = cursorFor(n, om);
        detail::hostCursor(host, c != 0 ? c : 1);
        // Without the left button no part is held, so a drag whose release never arrived ends
        // here.
        cropPart = 0;
    } else if (cropPart != 0 && props->mouseX != kNoDrag) {
        const int dx = ix - props->mouseX, dy = iy - props->mouseY;
        bool edgeMoved = false;
        switch (cropPart) {
        case 1:
            // A result of 2 passes the drag to the opposite edge, so the following steps move that
            // one.
            if (PanoramaBase::MoveCropLine(dy, 2, &q) == 2)
                cropPart = 3;
            edgeMoved = true;
            break;
        case 3:
            if (PanoramaBase::MoveCropLine(dy, 3, &q) == 2)
                cropPart = 1;
            edgeMoved = true;
            break;
        case 2:
        case 4:
            if (om) {
                const double e = slope(q);
                // The start offset comes from the pointer's position, not from dx: its horizontal
                // distance from the left edge, held to 0 .. top length. With a level top from x =
                // 100 to 300, a pointer at 180 gives 80 and one at 350 gives 200 instead of 250.
                int s = int(ix - (q.x1 - (iy - q.y1) * e));
                if (s < 0)
                    s = 0;
                const double len = topLength(q);
                if (s > len)
                    s = int(len);
                doc->setSeamShift(s);
            } else {
                const int edge = cropPart == 2 ? 1 : 0;
                if (PanoramaBase::MoveCropLine(dx, edge, &q) == 1)
                    cropPart = cropPart == 2 ? 4 : 2;
                if (doc->IsSrcPano())
                    doc->config()->hfov = 0.0;
                edgeMoved = true;
            }
            break;
        default:
            // Corner parts 5 to 8 are passed as 4 to 7. edgeMoved stays false, so a turn does not
            // refresh the tool window.
            doc->RotateCropPts(cropPart - 1, ix, iy);
            break;
        }
        if (edgeMoved && detail::toolboxVisible())
            detail::toolboxUpdate();
        GetClientRect(dirty);
    }
    props->mouseX = ix;
    props->mouseY = iy;
    return 0;
}

int CropMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button) || button != 1)
        return 0;
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    cropPart = 0;
    return 0;
}

} // namespace orx
