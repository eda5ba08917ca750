/*
 * Lets the user correct how two neighbouring images overlap by dragging the overlap itself. A
 * press stores the pointer in image coordinates and either starts a drag or selects another pair.
 * While dragging, a move hands the step since the stored point to correctOverlap and then stores
 * the new point. The view's mouseX and mouseY carry that point from call to call until the release
 * sets them to kNoDrag. The help panel is offered the events first.
 */
#include "core/editing/align_mouse_handler.h"

#include "app/shell/host/config.h"
#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/preview/strip_geometry.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

#include <algorithm>

namespace orx {

namespace {

bool currentPair(PanoramaBase* doc)
{
    const int c = doc->currentIndex();
    return c >= 0 && c + 1 < doc->imageCount();
}

int fullWidth(const PanoImage* p) { return p->width + p->srState.cropLeft + p->srState.cropRight; }

} // namespace

_trect AlignMouseHandler::overlapBox(PanoramaBase* doc, int i) { return stripOverlapBox(doc, i); }

int AlignMouseHandler::otherPairAt(PanoramaBase* doc, int ix, int iy)
{
    const int c = doc->currentIndex();
    for (int i = 0, n = pairCount(doc); i < n; ++i)
        if (i != c && inBox(overlapBox(doc, i), ix, iy))
            return i;
    return -1;
}

bool AlignMouseHandler::inBox(const _trect& b, int x, int y)
{
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

int AlignMouseHandler::pairCount(PanoramaBase* doc) { return stripPairCount(doc); }

// The step is added first and the stored offsets are limited afterwards, so travel beyond a limit
// is lost: as soon as the pointer turns back, the overlap changes again.
void AlignMouseHandler::correctOverlap(PanoImage* L, PanoImage* R, int px, int py, int ix, int iy, int minOverlap,
                                       int maxOverlap, int maxVertOffset)
{
    _SRImgState& s = R->srState;
    s.offsetX += px - ix; // moving left widens the overlap
    s.offsetY += iy - py;

    const int wmin = std::min(fullWidth(L), fullWidth(R));
    // The lower width limit is a whole percentage plus one pixel, held at 17: width 300 at 5
    // percent gives 1500 and so 16, width 400 gives 2000 and so 17. The upper limit cannot fall
    // below it, which keeps the range from being empty.
    const int p = wmin * minOverlap;
    const int lowW = p <= 1699 ? p / 100 + 1 : 17;
    const int highW = std::max(wmin * maxOverlap / 100, lowW);

    const int k = maxVertOffset * std::min(L->height, R->height) / 100;
    // With heights 1000 and 800 and 10 percent, k is 80 and the range is -80 to 280. With 800 and
    // 1000, t is -120 and lies below -80, so min and max are needed to put the limits in order.
    const int t = L->height - R->height + k;
    const int lowY = std::min(-k, t), highY = std::max(-k, t);

    s.offsetY = std::min(std::max(s.offsetY, lowY), highY);
    s.offsetX = std::min(std::max(s.offsetX, lowW), highW);
}

int AlignMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (button != 1 || !doc)
        return 0;
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    props->mouseX = ix;
    props->mouseY = iy;
    if (!currentPair(doc))
        return 0;
    if (inBox(overlapBox(doc, doc->currentIndex()), ix, iy))
        dragging = true;
    else if (const int i = otherPairAt(doc, ix, iy); i >= 0)
        detail::toolboxSetOverlap(i, 1);
    return 0;
}

int AlignMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(QCoreApplication::translate(
        "AlignMouseHandler", "Mit der Maus können Sie eine Überlappung markieren und die Lage korrigieren."));
    PanoramaBase* doc = detail::documentOf(renderer);
    if (!doc || !currentPair(doc)) {
        detail::hostCursor(host, 1);
        return 0;
    }
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    const int px = props->mouseX, py = props->mouseY;
    const int c = doc->currentIndex();
    const bool inCurrent = inBox(overlapBox(doc, c), ix, iy);
    detail::hostCursor(host, inCurrent || dragging ? 3 : otherPairAt(doc, ix, iy) >= 0 ? 0 : 1);

    if ((flags & kFlagLeft) && dragging) {
        if (sconfig && px != kNoDrag && py != kNoDrag) {
            correctOverlap(doc->image(c), doc->image(c + 1), px, py, ix, iy, sconfig->MinOverlap,
                           sconfig->MaxOverlap, sconfig->MaxVertOffset);
            doc->SizeUpdate();
            detail::toolboxUpdate();
            if (!detail::repaintViewport(host))
                GetClientRect(dirty); // no window end: the caller repaints
        }
    } else {
        // A move without the left button ends the drag, so one whose release did not reach the
        // handler does not go on.
        dragging = false;
    }
    props->mouseX = ix;
    props->mouseY = iy;
    return 0;
}

int AlignMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button))
        return 0;
    props->UpdateScrollBars();
    detail::updateTitle();
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    // The button is not checked: releasing any of them ends the drag.
    dragging = false;
    return 0;
}

} // namespace orx
