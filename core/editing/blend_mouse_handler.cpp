/*
 * Moves the edges of the current overlap's blend zone with the mouse and blends again on release.
 * ButtonDown decides which edge is grabbed, MouseMove writes the new column straight into the
 * Overlap and marks it changed, and ButtonUp runs the blending once for the whole drag. The edges
 * are relative to the right image, so its posX is added before they are compared with the pointer.
 * A grabbed edge follows the pointer's column itself, not the step since the last move.
 */
#include "core/editing/blend_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/align_mouse_handler.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <algorithm>

namespace orx {

namespace {

// Needs a right neighbour as well as an overlap entry. A null document also gives null, so callers
// may use doc once they hold an overlap.
Overlap* currentOverlap(PanoramaBase* doc)
{
    const int c = doc ? doc->currentIndex() : -1;
    if (c < 0 || c + 1 >= doc->imageCount() || c >= doc->overlapCount())
        return nullptr;
    return doc->overlapAt(c);
}

bool inBand(const _trect& box, int iy) { return iy >= box.top && iy <= box.bottom; }

} // namespace

int BlendMouseHandler::otherBlendZoneAt(PanoramaBase* doc, int ix, int iy)
{
    const int c = doc->currentIndex();
    for (int i = 0, n = AlignMouseHandler::pairCount(doc); i < n; ++i) {
        const Overlap* o = doc->overlapAt(i);
        if (i == c || !o)
            continue;
        const int rx = doc->image(i + 1)->srState.posX;
        if (ix >= rx + o->blendStart && ix <= rx + o->blendEnd && inBand(AlignMouseHandler::overlapBox(doc, i), iy))
            return i;
    }
    return -1;
}

int BlendMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button) || button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    props->mouseX = ix;
    props->mouseY = iy;
    Overlap* o = currentOverlap(doc);
    if (!o)
        return 0;
    const int c = doc->currentIndex();
    // The reach is fixed in window pixels and must be converted, because the edges are compared in
    // image coordinates.
    const int tol = DisplayProps::ScaleInv(3, props->zoom);
    const int rx = doc->image(c + 1)->srState.posX;
    const int bs = rx + o->blendStart, be = rx + o->blendEnd;
    const bool band = inBand(AlignMouseHandler::overlapBox(doc, c), iy);
    draggingStart = band && ix >= bs - tol && ix <= bs + tol;
    draggingEnd = band && ix >= be - tol && ix <= be + tol;
    if (draggingStart && draggingEnd) {
        // Both edges within reach of a narrow zone: the side of the pointer decides.
        if (ix <= bs)
            draggingEnd = false;
        else
            draggingStart = false;
    }
    // The current pair's edges come first: another zone under the same point is chosen only when
    // no edge was grabbed.
    if (!draggingStart && !draggingEnd)
        if (const int i = otherBlendZoneAt(doc, ix, iy); i >= 0)
            detail::toolboxSetOverlap(i, 1);
    return 0;
}

int BlendMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(QCoreApplication::translate(
        "BlendMouseHandler", "Ziehen Sie mit der Maus an den Rändern der Überlappungen, um den Überblendbereich zu ändern."));
    PanoramaBase* doc = detail::documentOf(renderer);
    Overlap* o = currentOverlap(doc);
    if (!o) {
        detail::hostCursor(host, 1);
        return 0;
    }
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    const int c = doc->currentIndex();
    const int tol = DisplayProps::ScaleInv(3, props->zoom);
    const int rx = doc->image(c + 1)->srState.posX;
    const _trect box = AlignMouseHandler::overlapBox(doc, c);
    const int bs = rx + o->blendStart, be = rx + o->blendEnd;
    const bool band = inBand(box, iy);
    const bool nearEdge = band && ((ix >= bs - tol && ix <= bs + tol) || (ix >= be - tol && ix <= be + tol));
    if (nearEdge || draggingStart || draggingEnd)
        detail::hostCursor(host, 4);
    else
        detail::hostCursor(host, otherBlendZoneAt(doc, ix, iy) >= 0 ? 0 : 1);

    if ((flags & kFlagLeft) && (draggingStart || draggingEnd)) {
        int oldCol, newCol, a, b;
        if (draggingStart) {
            oldCol = bs;
            // The start stays at least one column left of the end: with rx 500 and blendEnd 40, a
            // pointer at 560 gives 60 and is held at 39. The second max keeps the result at 0 if
            // blendEnd is 0.
            int v = std::max(0, ix - rx);
            if (v >= o->blendEnd)
                v = o->blendEnd - 1;
            o->blendStart = std::max(0, v);
            newCol = rx + o->blendStart;
            // The repainted columns cover the old and the new edge with a margin: a move from 520
            // to 510 gives 509 to 523, before one window pixel is added on either side.
            a = std::min(oldCol, newCol) - 1;
            b = std::max(oldCol, newCol) + 3;
        } else {
            oldCol = be;
            // The end may go as far as the overlap's width but stays right of the start: with
            // blendStart 20, a pointer 15 columns in gives 21.
            int v = std::min(o->width, ix - rx);
            if (v <= o->blendStart)
                v = o->blendStart + 1;
            o->blendEnd = v;
            newCol = rx + o->blendEnd;
            a = std::min(oldCol, newCol) - 2;
            b = std::max(oldCol, newCol) + (newCol < oldCol ? 2 : 3);
        }
        blendChanged = true;
        detail::toolboxUpdate();
        *dirty = {props->img2winX(a) - 1, props->img2winY(box.top), props->img2winX(b) + 1,
                  props->img2winY(box.bottom)};
    } else {
        draggingStart = draggingEnd = false;
    }
    props->mouseX = ix;
    props->mouseY = iy;
    return 0;
}

int BlendMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button))
        return 0;
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    // Releasing another button clears the stored point but leaves the drag flags and blendChanged
    // alone, so the left release still blends.
    if (button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (blendChanged) {
        if (Overlap* o = currentOverlap(doc)) {
            // Override cursors stack, so this one needs its own restoreOverrideCursor after the
            // blending.
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            o->manual_overlap_blend();
            detail::updateThumbnail();
            QGuiApplication::restoreOverrideCursor();
            const int c = doc->currentIndex();
            const PanoImage* R = doc->image(c + 1);
            // The blending concerns the whole overlap, not just the columns near the moved edge,
            // so its full width is repainted.
            const _trect box = AlignMouseHandler::overlapBox(doc, c);
            *dirty = {props->img2winX(R->srState.posX - 1) - 1, props->img2winY(box.top),
                      props->img2winX(R->srState.posX + o->width + 1) + 1, props->img2winY(box.bottom)};
        }
    }
    draggingStart = draggingEnd = blendChanged = false;
    return 0;
}

} // namespace orx
