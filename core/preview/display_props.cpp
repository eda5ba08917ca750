/*
 * Converts between image, content and window coordinates and changes the zoom level without losing
 * the place being viewed. Content is the image scaled by zoom, and window is content minus the
 * scroll position, which each conversion reads afresh from the host through the static hooks. A
 * zoom change runs in a fixed order: read the old positions while the old level still holds, store
 * the new level, send the new content sizes to the bars, then write the new positions.
 */
#include "core/preview/display_props.h"

#include <algorithm>

namespace orx {

DisplayProps::ScrollBarsFn DisplayProps::scrollBars = nullptr;
DisplayProps::ViewportFn DisplayProps::viewport = nullptr;

DisplayProps::DisplayProps(DisplayDocument* document, void* hostWindow)
    : panorama(document), host(hostWindow)
{
}

// Integer division drops the remainder: Scale(7, 2) is 7 / 3 = 2, while Scale(7, -2) is 7 * 3 =
// 21.
int DisplayProps::Scale(int a, int z)
{
    if (z > 0)
        return a / (z + 1);
    if (z < 0)
        return a * (1 - z);
    return a;
}

double DisplayProps::ScaleD(double a, double z)
{
    if (z > 0)
        return a / (z + 1);
    if (z < 0)
        return a * (1 - z);
    return a;
}

// Undoes Scale only up to the lost remainder. At level 2, 7 scales to 2 and comes back as 6; at
// enlarging levels the round trip is exact.
int DisplayProps::ScaleInv(int a, int z)
{
    if (z > 0)
        return a * (z + 1);
    if (z < 0)
        return a / (1 - z);
    return a;
}

double DisplayProps::ScaleInvD(double a, double z)
{
    if (z > 0)
        return a * (z + 1);
    if (z < 0)
        return a / (1 - z);
    return a;
}

// The factor Scale applies: level 3 gives 0.25, level -2 gives 3.0.
double DisplayProps::getScale() const
{
    if (zoom > 0)
        return 1.0 / (zoom + 1);
    if (zoom < 0)
        return 1.0 - zoom;
    return 1.0;
}

int DisplayProps::bars(int horizontal, int operation, int value) const
{
    return scrollBars ? scrollBars(host, horizontal, operation, value) : 0;
}

tpoint DisplayProps::viewportSize() const
{
    return viewport ? viewport(host) : tpoint{};
}

tpoint DisplayProps::contentSize() const
{
    return panorama ? panorama->SizeUpdate() : tpoint{};
}

int DisplayProps::img2winX(int x) const { return Scale(x, zoom) - getHorzBarPosition(); }
int DisplayProps::img2winY(int y) const { return Scale(y, zoom) - getVertBarPosition(); }
int DisplayProps::win2imgX(int x) const { return ScaleInv(x + getHorzBarPosition(), zoom); }
int DisplayProps::win2imgY(int y) const { return ScaleInv(y + getVertBarPosition(), zoom); }

// Subtracts the scroll position without scaling, so the input must already be in content
// coordinates and the result is in window ones. addScrollBarX and addScrollBarY go the opposite
// way.
_trect DisplayProps::addScroll2Img(_trect r) const
{
    const int h = getHorzBarPosition();
    const int v = getVertBarPosition();
    return {r.left - h, r.top - v, r.right - h, r.bottom - v};
}

_tpointd DisplayProps::addScroll(_tpointd p) const
{
    return {p.x - getHorzBarPosition(), p.y - getVertBarPosition()};
}

int DisplayProps::addScrollBarX(int x) const { return x + getHorzBarPosition(); }
int DisplayProps::addScrollBarY(int y) const { return y + getVertBarPosition(); }

int DisplayProps::getHorzBarPosition() const { return bars(1, 1, 0); }
int DisplayProps::getVertBarPosition() const { return bars(0, 1, 0); }
void DisplayProps::setHorzBarPosition(int v) const { bars(1, 0, v); }
void DisplayProps::setVertBarPosition(int v) const { bars(0, 0, v); }
int DisplayProps::getHorzBarRange() const { return bars(1, 3, 0); }
int DisplayProps::getVertBarRange() const { return bars(0, 3, 0); }

void DisplayProps::GetClientRect(_trect* r) const
{
    const tpoint v = viewportSize();
    *r = {0, 0, v.x, v.y};
}

void DisplayProps::UpdateScrollBars()
{
    if (!panorama)
        return;
    tpoint s;
    if (panorama->panoMode() == 3) {
        s = panorama->SizeUpdate();
        // The 3D and link-graph views are not zoomed until rendered.
        if (panorama->displayMode() == 2 || panorama->status() > 11)
            s = {Scale(s.x, zoom), Scale(s.y, zoom)};
    } else if (panorama->editMode() == 1) {
        // This extent arrives already scaled; passing it through Scale would apply the zoom twice.
        s = panorama->imgSelectExtent(zoom);
    } else {
        s = panorama->SizeUpdate();
        s = {Scale(s.x, zoom), Scale(s.y, zoom)};
    }
    bars(1, 2, s.x);
    bars(0, 2, s.y);
}

// Keeps the image point at the middle of the view in place. With position 600, a view 400 wide and
// a change from level 0 to 1, the middle is image x 800, so the new position is 800 / 2 - 200 =
// 200. The height is a parameter because ZoomFullHeight fits to a height of its caller's choosing.
void DisplayProps::zoomKeepingCentre(int level, int height)
{
    const tpoint v = viewportSize();
    const int cx = ScaleInv(getHorzBarPosition() + v.x / 2, zoom);
    const int cy = ScaleInv(getVertBarPosition() + height / 2, zoom);
    // The centre above must be computed with the old level, and the ranges must match the new
    // level before the positions are set.
    zoom = level;
    UpdateScrollBars();
    setHorzBarPosition(Scale(cx, level) - v.x / 2);
    setVertBarPosition(Scale(cy, level) - height / 2);
}

int DisplayProps::ZoomTo(int level)
{
    if (level < kZoomMin || level > kZoomMax)
        return 0;
    // The current level is accepted too: ranges and positions are sent again and the result is 1.
    zoomKeepingCentre(level, viewportSize().y);
    return 1;
}

int DisplayProps::ZoomIn()
{
    return zoom <= kZoomMin ? 0 : ZoomTo(zoom - 1);
}

int DisplayProps::ZoomOut()
{
    return zoom >= kZoomMax ? 0 : ZoomTo(zoom + 1);
}

int DisplayProps::ZoomFullHeight(int height)
{
    // A minimised or not yet laid-out window gives a height of 0.
    if (height <= 0)
        return 0;
    const int h = contentSize().y;
    // Level z divides by z + 1, so the truncated quotient is enough to fit: 1000 in 400 gives
    // level 2 and 333 pixels. Content that already fits is shown at level 0, never enlarged.
    const int level = h <= height ? 0 : std::min(h / height, kZoomMax);
    if (level == zoom)
        return 0;
    zoomKeepingCentre(level, height);
    return 1;
}

int DisplayProps::ZoomFullView(int)
{
    // The section fit of unrendered multi-row documents needs the multi-row
    // document's crop; other documents fit the whole content.
    const tpoint c = contentSize();
    const tpoint v = viewportSize();
    if (v.x <= 0 || v.y <= 0)
        return 0;
    int level = 0;
    // The larger quotient makes both axes fit: 3000 x 1000 in 800 x 600 gives level 3, shown as
    // 750 x 250.
    if (c.x > v.x || c.y > v.y)
        level = std::min(std::max(c.x / v.x, c.y / v.y), kZoomMax);
    if (level == zoom)
        return 0;
    // Unlike zoomKeepingCentre, this holds the top-left image point. Both positions need the old
    // level, so they are taken before zoom changes.
    const int h = Scale(ScaleInv(getHorzBarPosition(), zoom), level);
    const int vpos = Scale(ScaleInv(getVertBarPosition(), zoom), level);
    zoom = level;
    UpdateScrollBars();
    setHorzBarPosition(h);
    setVertBarPosition(vpos);
    return 1;
}

bool DisplayProps::getTileOffsetExtent(const TileState& t, int overlapWidth, int yOffset, int xOffset, _trect* out)
{
    if (overlapWidth == 0 || !out)
        return false;
    const int X0 = t.rect.left + xOffset, X1 = t.rect.right + xOffset;
    const int Y0 = t.rect.top + yOffset, Y1 = t.rect.bottom + yOffset;
    const int cx = X0 + (X1 - X0) / 2, cy = Y0 + (Y1 - Y0) / 2;
    // The tile centre as a fraction of the overlap width, taken before the offsets are added. One
    // centre moves by (1 - h) of the displacement, the other by h the opposite way. With width
    // 200, centre 100, dx 8 and no offset, h is 0.5, ax is 104 and bx is int(95.5) = 95.
    const float h = float(t.rect.left + (t.rect.right - t.rect.left) / 2) / float(overlapWidth);
    const float fx = t.dx * (1.0f - h), fy = t.dy * (1.0f - h);
    const float bxh = t.dx * h, byh = t.dy * h;
    const int ax = int(fx + 0.5 + cx), ay = int(fy + 0.5 + cy);
    const int bx = int(cx - (bxh + 0.5)), by = int(cy - (byh + 0.5));
    out->left = std::min({X0, ax, bx});
    out->top = std::min({Y0, ay, by});
    out->right = std::max({X1, ax, bx});
    out->bottom = std::max({Y1, ay, by});
    return true;
}

_trect DisplayProps::tileClipRect(int overlapWidth, int xOffset, int yOffset, const TileState& before,
                                  const TileState& after) const
{
    _trect a, b;
    if (!getTileOffsetExtent(before, overlapWidth, yOffset, xOffset, &a)
        || !getTileOffsetExtent(after, overlapWidth, yOffset, xOffset, &b))
        return {};
    const auto toWin = [this](const _trect& r) {
        return _trect{img2winX(r.left), img2winY(r.top), img2winX(r.right), img2winY(r.bottom)};
    };
    // The union covers the old state as well as the new one, so what was drawn for the earlier
    // displacement is repainted too.
    const _trect wa = toWin(a), wb = toWin(b);
    return {std::min(wa.left, wb.left), std::min(wa.top, wb.top), std::max(wa.right, wb.right),
            std::max(wa.bottom, wb.bottom)};
}

} // namespace orx
