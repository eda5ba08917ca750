/*
 * Selects tiles in the overlap between the current image and its right neighbour and shifts the
 * active ones with the pointer. ButtonDown picks the tile and sets dragging, MouseMove adds each
 * pointer step to the offsets of the active tiles and reports the area to repaint, and ButtonUp
 * settles the selection and refreshes the thumbnail. The selection lives in the Overlap, while
 * clickedTile, dragging and moved describe the press in progress.
 */
#include "core/editing/details_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/align_mouse_handler.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

#include <algorithm>

namespace orx {

namespace {

// Overlap c joins images c and c + 1, so the last image has none: with four images, index 3 gives
// null. Callers must expect null.
Overlap* currentOverlap(PanoramaBase* doc)
{
    const int c = doc->currentIndex();
    if (c < 0 || c + 1 >= doc->imageCount() || c >= doc->overlapCount())
        return nullptr;
    return doc->overlapAt(c);
}

} // namespace

int DetailsMouseHandler::tileAt(PanoramaBase* doc, int ix, int iy)
{
    const Overlap* ov = doc ? currentOverlap(doc) : nullptr;
    if (!ov)
        return -1;
    // Tiles are in overlap coordinates; the strip overlay draws them at the
    // right image's left edge and the lower of the two tops.
    const int c = doc->currentIndex();
    const int xo = doc->image(c + 1)->srState.posX;
    const int yo = std::max(doc->image(c)->srState.posY, doc->image(c + 1)->srState.posY);
    // Right and bottom bounds are exclusive, so a point on the border shared by two adjoining
    // tiles belongs to one of them. A tile from 10 to 74 with xo = 500 is hit from 510 to 573.
    for (size_t i = 0; i < ov->tiles.size(); ++i) {
        const _trect& r = ov->tiles[i].rect;
        if (ix >= r.left + xo && ix < r.right + xo && iy >= r.top + yo && iy < r.bottom + yo)
            return int(i);
    }
    return -1;
}

int DetailsMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (button != 1 || !doc)
        return 0;
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    props->mouseX = ix;
    props->mouseY = iy;
    // Cleared before the early returns below, so a press that hits no tile cannot make the release
    // select an older one.
    clickedTile = -1;
    Overlap* ov = currentOverlap(doc);
    if (!ov)
        return 0;
    if (AlignMouseHandler::inBox(AlignMouseHandler::overlapBox(doc, doc->currentIndex()), ix, iy)) {
        dragging = true;
        if (const int t = tileAt(doc, ix, iy); t >= 0) {
            // A plain press on a tile that is already active leaves the group alone, so that the
            // whole group can be dragged.
            if (flags & kFlagCtrl)
                ov->insert_active_tile(t);
            else if (!ov->is_tile_active(t))
                ov->set_active_tile(t);
            clickedTile = t;
        }
        GetClientRect(dirty);
        detail::toolboxUpdate();
        return 0;
    }
    if (const int i = AlignMouseHandler::otherPairAt(doc, ix, iy); i >= 0)
        detail::toolboxSetOverlap(i, 1);
    return 0;
}

int DetailsMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(QCoreApplication::translate(
        "DetailsMouseHandler", "Mit der Maus können Sie Kacheln markieren und mit den Pfeiltasten verschieben."));
    PanoramaBase* doc = detail::documentOf(renderer);
    Overlap* ov = doc ? currentOverlap(doc) : nullptr;
    if (!ov) {
        detail::hostCursor(host, 1);
        return 0;
    }
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    const int c = doc->currentIndex();
    // A running drag stays in this branch even when the pointer leaves the overlap box.
    if (AlignMouseHandler::inBox(AlignMouseHandler::overlapBox(doc, c), ix, iy) || dragging) {
        // When hovering, the move cursor appears over the first active tile alone; once dragging,
        // the pointer may be anywhere. Without an active tile there is nothing to move and the
        // drag ends.
        const int first = ov->first_active_tile();
        if (first < 0) {
            dragging = false;
            detail::hostCursor(host, 0);
        } else if (tileAt(doc, ix, iy) == first || dragging) {
            detail::hostCursor(host, 3);
            // Old position minus new: a pointer going from 200 to 195 adds 5 to the horizontal
            // offset.
            const int dx = props->mouseX - ix, dy = props->mouseY - iy;
            if ((flags & kFlagLeft) && props->mouseX != kNoDrag && props->mouseY != kNoDrag) {
                if (dx != 0 || dy != 0)
                    moved = true;
                const int xo = doc->image(c + 1)->srState.posX;
                const int yo = std::max(doc->image(c)->srState.posY, doc->image(c + 1)->srState.posY);
                const auto state = [](const _tileoffset& t) {
                    return DisplayProps::TileState{t.rect, float(t.offset.x), float(t.offset.y)};
                };
                // Starts inside out, so the first tile's rectangle replaces the four sides and
                // later ones widen it.
                _trect united{10000, 10000, 0, 0};
                for (int index : ov->activeTiles) {
                    // Indices outside the tile list are skipped, as they would read past its end.
                    if (index < 0 || size_t(index) >= ov->tiles.size())
                        continue;
                    _tileoffset& t = ov->tiles[size_t(index)];
                    // The state before the step is kept because the clip rectangle is computed
                    // from the old and the new offset together. The preview is requested after the
                    // offset has changed.
                    const _tileoffset before = t;
                    t.offset.x += dx;
                    t.offset.y += dy;
                    ov->tile_preview(unsigned(index));
                    const _trect r = props->tileClipRect(ov->width, xo, yo, state(before), state(t));
                    united = {std::min(united.left, r.left), std::min(united.top, r.top),
                              std::max(united.right, r.right), std::max(united.bottom, r.bottom)};
                }
                detail::toolboxUpdate();
                *dirty = {united.left - 1, united.top - 1, united.right + 1, united.bottom + 1};
            }
        } else {
            dragging = false;
            detail::hostCursor(host, 0);
        }
    } else {
        dragging = false;
        detail::hostCursor(host, AlignMouseHandler::otherPairAt(doc, ix, iy) >= 0 ? 0 : 1);
    }
    // Updated on hovering too, so the next step is measured from this point and no distance is
    // applied twice.
    props->mouseX = ix;
    props->mouseY = iy;
    return 0;
}

int DetailsMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (button != 1)
        return 0;
    // A press on an active tile keeps the group until the release, which
    // shrinks it to the clicked tile unless the group was dragged.
    if (doc && !(flags & kFlagCtrl) && !moved && clickedTile >= 0) {
        if (Overlap* ov = currentOverlap(doc)) {
            ov->set_active_tile(clickedTile);
            *dirty = {-1, -1, 10001, 10001};
            detail::toolboxUpdate();
        }
    }
    clickedTile = -1;
    // Reset after the test above, which needs to know whether this press moved anything.
    moved = false;
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    // Read before it is cleared: the thumbnail is refreshed when the drag was still running at the
    // release.
    if (dragging)
        detail::updateThumbnail();
    dragging = false;
    return 0;
}

} // namespace orx
