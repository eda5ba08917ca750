/*
 * Selects an image by a mouse press so that its brightness can be corrected in the tool window.
 * There is no drag: ButtonDown makes the selection, MouseMove only sets the status text and the
 * cursor, and ButtonUp just lets the help panel finish. Whether an image lies under the pointer is
 * decided by inImage for both press and move.
 */
#include "core/editing/bright_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>

namespace orx {

bool BrightMouseHandler::inImage(PanoramaBase* doc, int i, int ix, int iy)
{
    PanoImage* img = doc->image(i);
    const int x0 = img->srState.posX, y0 = img->srState.posY;
    return ix >= x0 && ix <= x0 + int(img->width) && iy >= y0 && iy <= y0 + int(img->height);
}

int BrightMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button) || button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    props->mouseX = ix;
    props->mouseY = iy;
    const int c = doc ? doc->currentIndex() : -1;
    // The current image has priority: a press where it overlaps a neighbour changes nothing.
    if (c < 0 || c >= doc->imageCount() || inImage(doc, c, ix, iy))
        return 0;
    for (int i = 0; i < doc->imageCount(); ++i)
        if (i != c && inImage(doc, i, ix, iy)) {
            // An image index is passed here, not a pair index, so it can be that of the last
            // image. Where several other images overlap, the lowest index wins.
            detail::toolboxSetOverlap(i, 1);
            break;
        }
    return 0;
}

int BrightMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    detail::showStatus(QCoreApplication::translate(
        "BrightMouseHandler",
        "Sie können mit der Maus einzelne Bilder markieren und im Einstellfenster deren Helligkeit korrigieren."));
    PanoramaBase* doc = detail::documentOf(renderer);
    const int c = doc ? doc->currentIndex() : -1;
    if (c < 0 || c >= doc->imageCount()) {
        detail::hostCursor(host, 1);
        return 0;
    }
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    bool over = false;
    for (int i = 0; i < doc->imageCount() && !over; ++i)
        over = inImage(doc, i, ix, iy);
    detail::hostCursor(host, over ? 0 : 1);
    return 0;
}

int BrightMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    // The result is not needed, as the handler has no action of its own to finish.
    routeUp(x, y, dirty, flags, button);
    return 0;
}

} // namespace orx
