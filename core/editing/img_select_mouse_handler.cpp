/*
 * Selects images in the image strip and reorders them by dragging. A press sets the selection and
 * stores the press position, moves past a small threshold set the drop position in
 * props->dropIndex, and the release inserts the selected images there. That index and the mouse
 * position in props are the state the three handlers share. While pressing and dragging, the
 * rectangles of changed frames and markers are merged into dirty.
 */
#include "core/editing/img_select_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orx {

namespace {

// The rectangle to repaint is collected from the image frames and marker
// strips that change; it starts "inverted" so that the first merge sets it.
void startRect(_trect* d)
{
    // Right and bottom are left alone, so the caller has to pass them as zero: finishRect takes a
    // right of 0 to mean that nothing was merged.
    d->left = 10000;
    d->top = 10000;
}

void mergeRect(_trect* d, _trect r) { trectOR(d, &r); }

// The frames are drawn two pixels outside the image rectangles.
void finishRect(_trect* d)
{
    if (d->right == 0) {
        // Nothing changed, so the start values of 10000 go back to zero and leave an empty
        // rectangle.
        d->left = 0;
        d->top = 0;
    } else {
        d->left -= 2;
        d->right += 2;
    }
}

// Right and bottom are exclusive, so two images sharing an edge are not both hit.
bool onRect(const _trect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

std::vector<_trect> layout(PanoramaBase* doc, DisplayProps* props, _trect* content)
{
    std::vector<_trect> rects(size_t(doc->imageCount()));
    *content = PreviewRenderer::getImgSelectPositions(rects.data(), doc, props);
    return rects;
}

QString hint()
{
    return QCoreApplication::translate("ImgSelectMouseHandler",
                                       "Mehrere Bilder durch linke Maustaste + Umschalt- oder Strg-Taste markieren");
}

void selectionChanged(void* host)
{
    detail::updateControls();
    detail::updateImgManagerSelection(host);
}

} // namespace

// Drop position index means before image index, and count means after the last one. With images at
// 10..110 and 120..220, position 1 gives 112, position 2 gives 222 and position 0 the left border,
// 0.
int ImgSelectMouseHandler::markerX(const _trect* rects, int count, int index)
{
    if (index <= 0 || count <= 0)
        return 0;
    if (index < count)
        return rects[index].left - 8;
    return rects[count - 1].right + 2;
}

int ImgSelectMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (button != 1 || !doc || doc->imageCount() == 0)
        return 0;
    const int n = doc->imageCount();
    const bool shift = flags & kFlagShift, ctrl = flags & kFlagCtrl;
    props->dropIndex = -1;
    props->mouseX = props->pressX = x;
    props->mouseY = props->pressY = y;
    startRect(dirty);
    _trect content;
    const std::vector<_trect> rects = layout(doc, props, &content);

    int hit = -1;
    bool changed = false, mayClear = false;
    for (int i = 0; i < n; ++i) {
        if (!onRect(rects[size_t(i)], x, y))
            continue;
        hit = i;
        // A range needs the current image as its anchor, so Shift is handled after the loop,
        // before anything changes that index.
        if (shift)
            continue;
        mergeRect(dirty, rects[size_t(i)]);
        // Read before setCurrentImage replaces it, so that the old current image is repainted too.
        const int c = doc->currentIndex();
        PanoImage* img = doc->image(i);
        if (ctrl) {
            img->selected = !img->selected;
            detail::setCurrentImage(host, doc, img->selected ? i : -1);
        } else {
            img->selected = true;
            detail::setCurrentImage(host, doc, i);
        }
        if (c >= 0 && c != i && c < n)
            mergeRect(dirty, rects[size_t(c)]); // its current-image frame goes
        changed = true;
        mayClear = true;
    }
    if (hit < 0) {
        // The current image loses its dotted frame.
        const int c = doc->currentIndex();
        if (c >= 0 && c < n)
            mergeRect(dirty, rects[size_t(c)]);
        detail::setCurrentImage(host, doc, -1);
        mayClear = true;
    }
    // A plain press reduces the selection to the image hit, or to nothing on empty ground, so a
    // drag begun this way moves a single image.
    if (mayClear && !shift && !ctrl) {
        for (int k = 0; k < n; ++k) {
            PanoImage* img = doc->image(k);
            if (k != hit && img->selected) {
                img->selected = false;
                mergeRect(dirty, rects[size_t(k)]);
            }
        }
        changed = true;
    }
    if (hit >= 0 && shift) {
        // The range runs from the current image to the one hit; without a selected anchor it is
        // the hit image alone. Current 2 and a hit on 5 select 2..5. The current image stays, so a
        // following hit on 0 selects 0..2 and drops 3..5.
        int a = std::max(doc->currentIndex(), 0);
        if (a >= n || !doc->image(a)->selected)
            a = hit;
        const int lo = std::min(a, hit), hi = std::max(a, hit);
        for (int k = 0; k < n; ++k) {
            PanoImage* img = doc->image(k);
            const bool want = k >= lo && k <= hi;
            if (img->selected != want) {
                img->selected = want;
                mergeRect(dirty, rects[size_t(k)]);
                changed = true;
            }
        }
    }
    // Reached, for instance, when Ctrl takes away the last selected image.
    if (doc->SelCount() == 0)
        detail::setCurrentImage(host, doc, -1);
    finishRect(dirty);
    if (changed)
        selectionChanged(host);
    return 0;
}

int ImgSelectMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(hint());
    detail::hostCursor(host, 2);
    PanoramaBase* doc = detail::documentOf(renderer);
    // A drag needs a press of this handler: pressX is stale otherwise.
    if (!(flags & kFlagLeft) || !doc || doc->imageCount() == 0 || props->mouseX == kNoDrag)
        return 0;
    const int n = doc->imageCount();
    startRect(dirty);
    _trect content;
    const std::vector<_trect> rects = layout(doc, props, &content);
    int i = 0;
    // Only the column counts, so the pointer may leave the strip upwards or downwards. In a gap
    // between images i ends at n and the marker stays where it was.
    while (i < n && !(x >= rects[size_t(i)].left && x < rects[size_t(i)].right))
        ++i;
    bool changed = false;
    if (i < n) {
        const _trect& r = rects[size_t(i)];
        const int w = r.right - r.left;
        // The threshold keeps a slightly shaky click from becoming a drag: an image 160 wide needs
        // 11 pixels.
        if (std::abs(x - props->pressX) >= w / 16 + 1) {
            // The right half drops behind the image: with image 2 at 100..260, x = 190 gives 3 and
            // x = 180 still gives 2.
            const int d = x - r.left > w / 2 ? i + 1 : i;
            const int o = props->dropIndex;
            props->dropIndex = d;
            // The drag starts here. The image under the pointer is selected so that there is
            // something to move, even if a Ctrl press had just deselected it.
            if (o == -1) {
                doc->image(i)->selected = true;
                const int c = doc->currentIndex();
                if (c < 0 || c >= n)
                    detail::setCurrentImage(host, doc, i);
                mergeRect(dirty, r);
                changed = true;
            }
            // Both the old and the new marker strip are repainted, each 7 pixels wide and shifted
            // by the scroll position; the first time there is no old one.
            if (d != o) {
                const int v = props->getVertBarPosition();
                auto strip = [&](int k) {
                    const int mx = markerX(rects.data(), n, k);
                    mergeRect(dirty, {mx - 3, content.top + 4 - v, mx + 4, content.bottom - 4 - v});
                };
                if (o >= 0)
                    strip(o);
                strip(d);
            }
        }
    }
    finishRect(dirty);
    if (changed)
        selectionChanged(host);
    return 0;
}

int ImgSelectMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button))
        return 0;
    if (button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    if (props->dropIndex != -1) {
        // The image count itself is valid and means behind the last image.
        if (doc && props->dropIndex >= 0 && props->dropIndex <= doc->imageCount()) {
            doc->InsertSelectedAt(props->dropIndex);
            // An insertion can shift many images, so the whole client area is repainted.
            GetClientRect(dirty);
            detail::rearrangeImageManagerItems(host);
        }
        props->dropIndex = -1;
    }
    // Without this, MouseMove would take a later move with the button held as a drag from the old
    // press position.
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    return 0;
}

} // namespace orx
