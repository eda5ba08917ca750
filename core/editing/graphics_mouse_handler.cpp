/*
 * Selects, moves, turns and scales flat picture layers on the panorama and scrolls the view with
 * the right button. ButtonDown finds the layer under the pointer, makes it current and records the
 * grab point, start angle and start scale; MouseMove recomputes the placement of the current layer
 * from them, and ButtonUp closes the drag. dragZone links the steps: 0 turns, 1 moves, 2 scales.
 * Unlike the stored positions of the crop and tile handlers, mouseX, mouseY, pressX and pressY
 * hold window coordinates here.
 */
#include "core/editing/graphics_mouse_handler.h"

#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/preview/display_props.h"
#include "core/project/layers/layer_images.h"
#include "core/sourceimage/base_image.h"

#include <cmath>

namespace orx {

namespace {

// Brings the picture's own orientation in line with its layer record; a record without a picture
// is left alone.
void copyPlacementToPicture(_LayerImage& l)
{
    if (l.image)
        l.image->orientation = {l.yaw, l.pitch, l.roll, l.hfov};
}

} // namespace

PanoramaBase* GraphicsMouseHandler::doc() const { return detail::documentOf(renderer); }

// Sorts a picture point into 0 (near a corner), 2 (near an edge) or 1 (elsewhere). a and b are the
// distances to the nearest vertical and horizontal edge, negative inside. For a 400 x 200 picture
// m is 20: (5, 5) gives a = b = -5 and a distance of about 7, so 0; (200, 5) gives b = -5, within
// 10, so 2; the middle gives 1.
int GraphicsMouseHandler::moveRotateOrScale(BaseImage* picture, int px, int py)
{
    const double w = picture->width, h = picture->height;
    const double m = 0.1 * std::min(w, h);
    const double a = std::abs(std::trunc(double(px)) - w / 2) - w / 2;
    const double b = std::abs(std::trunc(double(py)) - h / 2) - h / 2;
    if (std::sqrt(a * a + b * b) < m)
        return 0;
    if (std::abs(a) < m / 2 || std::abs(b) < m / 2)
        return 2;
    return 1;
}

// Maps a window point back into picture pixels. The layer's centre is a fraction of the panorama's
// size and its scale is the picture's width as a fraction of the panorama's width.
bool GraphicsMouseHandler::Layer2DHitTest(int x, int y, double* px, double* py, _LayerImage* layer, bool output)
{
    PanoramaBase* d = doc();
    if (!d || !layer->image || d->panoWidth() <= 0 || d->panoHeight() <= 0)
        return false;
    const double W = d->panoWidth(), H = d->panoHeight();
    const double x0 = output ? layer->outX : layer->x, y0 = output ? layer->outY : layer->y;
    const double s = output ? layer->outScale : layer->scale, t = output ? layer->outAngle : layer->angle;
    if (s <= 0)
        return false;
    const double w = layer->image->width, h = layer->image->height;
    // Both offsets are brought to units of panorama width, hence the division by W / H, as the
    // rotation would otherwise skew the result. On a 1000 x 500 panorama, a 400 pixel wide picture
    // at scale 0.2 centred on (0.5, 0.5) with angle 0 takes image point (550, 250) to e = 0.05, so
    // px = 0.05 * 400 / 0.2 + 200 = 300.
    const double e = props->win2imgX(x) / W - x0;
    const double f = (props->win2imgY(y) / H - y0) / (W / H);
    *px = (e * std::cos(t) + f * std::sin(t)) * w / s + w / 2;
    *py = (-e * std::sin(t) + f * std::cos(t)) * w / s + h / 2;
    return *px >= 0 && *px < w && *py >= 0 && *py < h;
}

int GraphicsMouseHandler::getLayerImageAt2D(int x, int y, double* px, double* py, bool, bool selectedFirst)
{
    PanoramaBase* d = doc();
    LayerImages* layers = d ? d->layers() : nullptr;
    if (!layers)
        return -1;
    *px = *py = -1;
    double best = 100000;
    int result = -1;
    std::vector<_LayerImage>& list = *layers->getImageList();
    for (size_t i = 0; i < list.size(); ++i) {
        _LayerImage& l = list[i];
        double hx, hy;
        if (l.is3D || !Layer2DHitTest(x, y, &hx, &hy, &l, false))
            continue;
        // A selected layer under the pointer wins at once, even if another one lies closer. The
        // picture pointer is valid here because the hit test rejects layers without one.
        if (selectedFirst && l.image->selected) {
            *px = hx;
            *py = hy;
            return int(i);
        }
        const double w = l.image->width, h = l.image->height;
        // Distance from the picture's centre relative to its diagonal, 0 in the middle and 0.5 at
        // a corner, so large and small pictures compare fairly. On a tie the earlier layer stays.
        const double dist = std::hypot(hx - w / 2, hy - h / 2) / std::sqrt(w * w + h * h);
        if (dist < best) {
            best = dist;
            result = int(i);
            *px = hx;
            *py = hy;
        }
    }
    return result;
}

int GraphicsMouseHandler::getSizeCursorType(double px, double py, _LayerImage* layer)
{
    PanoramaBase* d = doc();
    if (!d || !layer->image || layer->is3D)
        return 4;
    const double hw = layer->image->width / 2.0, hh = layer->image->height / 2.0;
    const double cx = std::trunc(px + 0.5), cy = std::trunc(py + 0.5);
    double qx = cx, qy = cy;
    // Finds the closer pair of edges in relative terms and takes a second point one pixel further
    // along that edge. Mapping both points into the panorama shows how the edge runs there.
    if (std::abs((std::abs(py - hh) - hh) / hh) > std::abs((std::abs(px - hw) - hw) / hw))
        qy = px > hw ? cy + 1 : cy - 1;
    else
        qx = py > hh ? cx - 1 : cx + 1;
    double ax, ay, bx, by;
    d->layers()->get2DLayerPixel2D(layer, cx, cy, &ax, &ay, false, d->panoWidth(), d->panoHeight());
    d->layers()->get2DLayerPixel2D(layer, qx, qy, &bx, &by, false, d->panoWidth(), d->panoHeight());
    // Points that fall together have no direction, so the angle is not computed.
    if (std::hypot(bx - ax, by - ay) < 1e-7)
        return 5;
    double angle = std::atan2(by - ay, bx - ax) * 57.29577951308232;
    if (angle < 0)
        angle += 360;
    // Eight sectors of 45 degrees, with opposite directions sharing a cursor. An upright picture's
    // top edge runs at 0 degrees and gets 5, its right edge at 90 and gets 4; turned by 30
    // degrees, the top edge gets 7. Angles from 337.5 up wrap round to 5.
    static const double limits[] = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};
    static const int codes[] = {5, 7, 4, 6, 5, 7, 4, 6};
    for (int i = 0; i < 8; ++i)
        if (angle < limits[i])
            return codes[i];
    return 5;
}

int GraphicsMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button))
        return 0;
    props->pressX = props->mouseX = x;
    props->pressY = props->mouseY = y;
    PanoramaBase* d = doc();
    LayerImages* layers = d ? d->layers() : nullptr;
    bool changed = false;
    if (button == 1 && layers) {
        const int i = getLayerImageAt2D(x, y, &grabX, &grabY, true, true);
        // A press beside the layers gives -1, which is passed on as the current index and also
        // clears the selection flags below.
        if (i != d->currentIndex()) {
            detail::setCurrentImage(host, d, i);
            changed = true;
        }
        std::vector<_LayerImage>& list = *layers->getImageList();
        if (i >= 0) {
            copyPlacementToPicture(list[size_t(i)]);
            // Turning and scaling start from these values and the press point, so they must be
            // taken before the first move changes the record.
            startAngle = list[size_t(i)].angle;
            startScale = list[size_t(i)].scale;
        }
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k].image)
                list[k].image->selected = int(k) == i;
        detail::updateImgManagerSelection(host);
        if (i == -1) {
            detail::hostCursor(host, 2);
        } else {
            dragZone = moveRotateOrScale(list[size_t(i)].image, int(grabX), int(grabY));
            if (dragZone == 0)
                detail::hostCursor(host, 8);
            else if (dragZone == 1)
                detail::hostCursor(host, 3);
        }
        detail::toolboxSetOverlap(i, 0);
    } else if (button == 2) {
        if (layers)
            layers->hoveredLayer = -1;
        detail::hostCursor(host, 0);
    }
    if (changed)
        GetClientRect(dirty);
    return 0;
}

int GraphicsMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    PanoramaBase* d = doc();
    LayerImages* layers = d ? d->layers() : nullptr;
    if (flags & kFlagRight) {
        if (props->mouseX != kNoDrag) {
            // The scroll position moves against the pointer, so the picture follows it: going from
            // 100 to 90 adds 10.
            props->setHorzBarPosition(props->getHorzBarPosition() + props->mouseX - x);
            props->setVertBarPosition(props->getVertBarPosition() + props->mouseY - y);
        }
        props->mouseX = x;
        props->mouseY = y;
        detail::hostCursor(host, 0);
        GetClientRect(dirty);
        return 0;
    }
    if (flags & kFlagLeft) {
        const int c = d ? d->currentIndex() : -1;
        if (!layers || c < 0 || c >= int(layers->getImageList()->size()))
            return 0;
        // The step works on a copy of the record, which is written back to the list after the
        // placement has been computed.
        _LayerImage rec = (*layers->getImageList())[size_t(c)];
        copyPlacementToPicture(rec);
        const double W = d->panoWidth(), H = d->panoHeight();
        if (W <= 0 || H <= 0)
            return 0;
        const double u = props->win2imgX(x) / W, v = props->win2imgY(y) / H;
        const double su = props->win2imgX(props->pressX) / W, sv = props->win2imgY(props->pressY) / H;
        if (!rec.is3D) {
            if (dragZone == 0)
                layers->Layer2DIn2DRotate(u, v, su, sv, &rec, startAngle);
            else if (dragZone == 1) {
                // From the panorama's right border onwards the layer stops following the pointer.
                if (u < 1)
                    layers->Layer2DIn2DMove(u, v, grabX, grabY, &rec, W / H, false);
            } else {
                layers->Layer2DIn2DScale(u, v, su, sv, &rec, startScale, d->config()->full360 ? 0.8 : 1.0);
            }
        }
        dragging = true;
        (*layers->getImageList())[size_t(c)] = rec;
        detail::toolboxUpdate();
        GetClientRect(dirty);
        return 0;
    }
    if (!layers)
        return 0;
    double gx = -1, gy = -1;
    const int i = getLayerImageAt2D(x, y, &gx, &gy, true, true);
    // Hovering asks for a repaint when the layer under the pointer changes, not on each movement.
    if (i != layers->hoveredLayer) {
        layers->hoveredLayer = i;
        GetClientRect(dirty);
    }
    if (i == -1) {
        detail::hostCursor(host, 2);
        return 0;
    }
    _LayerImage& rec = (*layers->getImageList())[size_t(i)];
    // Refreshed while hovering, so the cursor shows what a press at this point would do.
    dragZone = rec.image ? moveRotateOrScale(rec.image, int(gx), int(gy)) : 1;
    detail::hostCursor(host, dragZone == 0 ? 8 : dragZone == 2 ? getSizeCursorType(gx, gy, &rec) : 3);
    return 0;
}

int GraphicsMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button) || button != 1)
        return 0;
    // Reached for the left button alone; the release of another button returns above and leaves
    // the stored position untouched.
    props->UpdateScrollBars();
    detail::updateTitle();
    props->mouseX = kNoDrag;
    props->mouseY = kNoDrag;
    dragging = false;
    return 0;
}

} // namespace orx
