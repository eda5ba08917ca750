/*
 * Turns mouse events in the panorama view into changes of the document's hotspot list. A press
 * creates a record, adds an outline vertex, grabs a handle or picks the record under the pointer;
 * moves carry that choice out, and a release ends it. Press, move and release first pass through
 * the base class's route functions, which may consume the event. The drag state set at the press
 * (handle, zone, start values) decides what a move does, while an outline being drawn survives
 * releases until a double click or deactivation. Changed areas are reported through dirty in
 * window coordinates.
 */
#include "core/editing/hotspots_mouse_handler.h"

#include "app/shell/host/config.h"
#include "core/document/panorama_base.h"
#include "core/editing/detail/handler_support.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/editing/project_window_hooks.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_2d.h"
#include "core/preview/tooltip_window.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orx {

namespace {

// Marks a missing press position; it has to equal the initial value of pressRelX and pressRelY in
// the class.
constexpr double kNone = 2147483647.0;
constexpr int kFreeForm = 5;

_trect unite(const _trect& a, const _trect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool isEmbeddedBitmap(const myHotSpot* h)
{
    return h && h->type == kHotspotBitmap && h->embedded == 1 && h->bitmap;
}

} // namespace

// Computes a and b as signed distances from the nearest vertical and horizontal edge: 0 on the
// edge, negative inside. For a 400 x 200 bitmap m is 20, so (5, 5) gives -5 and -5, about 7 from
// the corner, and turns. (200, 5) lies within 10 of the top edge and scales; (200, 12) already
// moves.
int HotspotsMouseHandler::zoneOf(BaseImage* bitmap, double px, double py)
{
    const double bw = bitmap->width, bh = bitmap->height;
    const double m = 0.1 * std::min(bw, bh);
    const double a = std::abs(std::trunc(px) - bw / 2) - bw / 2;
    const double b = std::abs(std::trunc(py) - bh / 2) - bh / 2;
    if (std::sqrt(a * a + b * b) < m)
        return 0;
    if (std::abs(a) < m / 2 || std::abs(b) < m / 2)
        return 2;
    return 1;
}

int HotspotsMouseHandler::getDocumentEmbeddedSizeCursorType(double px, double py, BaseImage* bitmap,
                                                            double rotation)
{
    if (rotation < 0)
        rotation += 360;
    const double hw = bitmap->width / 2.0, hh = bitmap->height / 2.0;
    double angle;
    bool sideways;
    // Distances are compared relative to the half height and half width, so a long bitmap does not
    // favour its long edges. The nearer edge then gives its outward direction as an angle, to
    // which the rotation is added.
    if (std::abs((std::abs(py - hh) - hh) / hh) > std::abs((std::abs(px - hw) - hw) / hw)) {
        angle = rotation + (px > hw ? 90 : 270);
        sideways = true;
    } else {
        angle = rotation + (py > hh ? 0 : 180);
        sideways = false;
    }
    if (angle > 360)
        angle -= 360;
    // Sectors of 45 degrees centred on the multiples of 45; opposite directions share a code. The
    // right edge unrotated gives 90, below 112.5, hence code 4; turned by 45 it gives 135 and code
    // 6.
    static const double limits[] = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5, 382.5};
    static const int codes[] = {5, 7, 4, 6, 5, 7, 4, 6, 5};
    for (int i = 0; i < 9; ++i)
        if (angle < limits[i])
            return codes[i];
    return sideways ? 4 : 5;
}

// The section is in pixels for a planar panorama (projection 512) and in degrees otherwise, so its
// width must be used together with the projection.
void HotspotsMouseHandler::section(PanoramaBase* doc, _map_section* out, int* projection) const
{
    *projection = doc->getPanoMode() == kPanoDocument ? 512 : (doc->config()->spherical ? 4 : 2);
    if (*projection == 512)
        *out = {0, double(doc->panoWidth()), 0, double(doc->panoHeight())};
    else
        *out = {0, doc->config()->hfov, doc->minTilt(), doc->maxTilt()};
}

// Window rectangle to repaint for a record, with 4 window pixels around it for the frame and
// handles. A null record gives an all-zero rectangle, which must not be united with a real one.
_trect HotspotsMouseHandler::box(PanoramaBase* doc, myHotSpot* h) const
{
    _trect r{};
    if (!h)
        return r;
    doc->hotspots()->getRect(doc->panoWidth(), doc->panoHeight(), h, &r, DisplayProps::ScaleD(1, props->zoom));
    return {props->img2winX(r.left) - 4, props->img2winY(r.top) - 4, props->img2winX(r.right) + 4,
            props->img2winY(r.bottom) + 4};
}

// Unlike box, this widens by one panorama pixel before the conversion, so the extra margin follows
// the zoom. The record must not be null.
_trect HotspotsMouseHandler::outlineBox(PanoramaBase* doc, myHotSpot* h) const
{
    _trect r{};
    doc->hotspots()->getRect(doc->panoWidth(), doc->panoHeight(), h, &r, DisplayProps::ScaleD(1, props->zoom));
    return {props->img2winX(r.left - 1) - 4, props->img2winY(r.top - 1) - 4, props->img2winX(r.right + 1) + 4,
            props->img2winY(r.bottom + 1) + 4};
}

// No view hit test is passed, so the list itself maps the pixel into an embedded bitmap. gx and gy
// receive the position inside that bitmap; they are preset to -1 for the other cases.
myHotSpot* HotspotsMouseHandler::hitAt(PanoramaBase* doc, int ix, int iy, double* gx, double* gy) const
{
    _map_section s{};
    int projection = 0;
    section(doc, &s, &projection);
    _trect vp{};
    props->GetClientRect(&vp);
    *gx = *gy = -1;
    return doc->hotspots()->getHotspotAt(&s, projection, nullptr, ix, iy, doc->panoWidth(), doc->panoHeight(),
                                         vp.right, vp.bottom, DisplayProps::ScaleD(1, props->zoom), gx, gy);
}

// The first line is the old one to take back, the second the new one; four times -1 stands for no
// line. Drawing in XOR, the same line drawn twice restores the picture.
void HotspotsMouseHandler::rubber(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) const
{
    if (auto f = projectWindowHooks().drawRubberLines)
        f(host, ax0, ay0, ax1, ay1, bx0, by0, bx1, by1);
}

// The record may be deleted here, so callers must not use h afterwards and must take its box
// beforehand.
void HotspotsMouseHandler::endDrawing(PanoramaBase* doc, myHotSpot* h)
{
    h->drawing = false;
    if (!h->poly || h->poly->length() <= 1)
        doc->hotspots()->deleteHS(h);
    detail::toolboxUpdate();
}

int HotspotsMouseHandler::ButtonDown(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeDown(x, y, dirty, flags, button) || button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    Hotspots* list = doc ? doc->hotspots() : nullptr;
    if (!list)
        return 0;
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    const int W = doc->panoWidth(), H = doc->panoHeight();
    if (W <= 0 || H <= 0)
        return 0;
    const int tol = DisplayProps::ScaleInv(3, props->zoom);
    props->mouseX = ix;
    props->mouseY = iy;
    bool created = false;
    if (placement.pendingType != -1) {
        placement.hideCross();
        // The new box is 128 pixels square, but never larger than the panorama: for 2048 x 1024
        // the relative size is 0.0625 x 0.125. The record starts at the origin and deltaMove then
        // carries it to the press.
        const double w = std::min(1.0, 128.0 / W), h = std::min(1.0, 128.0 / H);
        const int index = list->addHotspot(0, 0, w, h, placement.pendingType, config.AppletHotspotColor,
                                           config.AppletHotspotBorderColor, config.AppletHotspotBlendFX);
        if (index >= 0) {
            myHotSpot* rec = list->at(index);
            // A free-form record starts without an outline; this same press goes on to the drawing
            // branch below and sets its first vertex.
            rec->drawing = rec->type == kFreeForm;
            list->selected = rec;
            list->deltaMove(ix, iy, W, H, rec);
            if (rec->type >= kHotspotBitmap)
                detail::repaintViewport(host);
        }
        // Reset even when addHotspot refused, for example after a cancelled bitmap choice, so the
        // next press does not try again.
        placement.pendingType = -1;
        placement.shapeChoice = 0;
        // Keeps this press from grabbing a resize handle, since a new box has its corner right
        // under the pointer.
        created = true;
    }
    myHotSpot* S = list->selected;
    const int handle = S ? list->selectedPoint(ix, iy, W, H, S, tol) : -1;
    if (S && S->drawing) {
        if (!S->poly)
            S->poly = new tPolygon();
        S->poly->append(new tVertex(double(ix) / W, double(iy) / H));
        // The band now starts at the new vertex, so the next move has no old line to take back.
        list->pendingPoint.x = Hotspots::kNoPendingPoint;
        *dirty = outlineBox(doc, S);
    } else if (handle != -1 && !created) {
        selectedHandle = handle;
    } else {
        double gx = -1, gy = -1;
        myHotSpot* hit = hitAt(doc, ix, iy, &gx, &gy);
        grabX = gx;
        grabY = gy;
        // S still holds the previous selection here. The cases are kept apart because the zero box
        // of a null record would stretch the union to the window's origin.
        if (hit != S) {
            const _trect oldBox = box(doc, S);
            list->selected = hit;
            detail::toolboxUpdate();
            if (!S)
                *dirty = box(doc, hit);
            else if (!hit)
                *dirty = oldBox;
            else
                *dirty = unite(oldBox, box(doc, hit));
        }
        if (hit && !hit->drawing) {
            moving = true;
            // Turning and scaling are worked out on each move from these press values rather than
            // step by step, so rounding does not add up during the drag.
            if (isEmbeddedBitmap(hit)) {
                dragZone = zoneOf(hit->bitmap, grabX, grabY);
                pressRelX = double(ix) / W;
                pressRelY = double(iy) / H;
                startWidth = hit->embeddedWidth;
                startRotation = hit->rotation;
            }
        }
    }
    if (created)
        detail::toolboxUpdate();
    return 0;
}

int HotspotsMouseHandler::MouseMove(int x, int y, _trect* dirty, int flags)
{
    if (routeMove(x, y, dirty, flags))
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    Hotspots* list = doc ? doc->hotspots() : nullptr;
    if (!list)
        return 0;
    const int W = doc->panoWidth(), H = doc->panoHeight();
    if (W <= 0 || H <= 0)
        return 0;
    const int ix = props->win2imgX(x), iy = props->win2imgY(y);
    myHotSpot* S = list->selected;
    if (S && S->drawing) {
        detail::showStatus(QCoreApplication::translate(
            "HotspotsMouseHandler", "Bearbeitung des Freiform-Hotspots kann mit einem Doppelklick beendet werden."));
        detail::hostCursor(host, 17);
        if (!S->poly || S->poly->length() == 0)
            return 0;
        // Read before a vertex is appended, because the line has to start at the previous vertex.
        const tVertex* last = S->poly->tail;
        const int lx = props->img2winX(int(last->x * W)), ly = props->img2winY(int(last->y * H));
        // With the button held, each move adds a vertex, which gives a freehand line; without it
        // only the rubber band follows the pointer.
        if (flags & kFlagLeft) {
            S->poly->append(new tVertex(double(ix) / W, double(iy) / H));
            *dirty = outlineBox(doc, S);
            rubber(lx, ly, x, y, -1, -1, -1, -1);
        } else {
            const _tpointd& p = list->pendingPoint;
            if (p.x != Hotspots::kNoPendingPoint)
                rubber(lx, ly, props->img2winX(int(p.x * W)), props->img2winY(int(p.y * H)), lx, ly, x, y);
            else
                rubber(-1, -1, -1, -1, lx, ly, x, y);
        }
        // Remembered so that the next move, or Deactivate, can take back exactly this line.
        list->pendingPoint = {double(ix) / W, double(iy) / H};
        return 0;
    }
    detail::showStatus(QString());
    const int tol = DisplayProps::ScaleInv(3, props->zoom);
    // A grabbed handle stays in force even when the pointer leaves it; otherwise the handle under
    // the pointer only sets the cursor.
    const int handle = selectedHandle != -1 ? selectedHandle : (S ? list->selectedPoint(ix, iy, W, H, S, tol) : -1);
    if (handle != -1 && !moving) {
        static const int codes[] = {6, 7, 6, 7, 4, 5, 4, 5};
        detail::hostCursor(host, codes[std::clamp(handle, 0, 7)]);
    } else {
        double gx = -1, gy = -1;
        myHotSpot* under = hitAt(doc, ix, iy, &gx, &gy);
        // During a move the dragged record and its pressed zone decide the cursor, even if the
        // pointer gets ahead of the record or crosses another one.
        myHotSpot* target = moving ? S : under;
        if (!target) {
            detail::hostCursor(host, 2);
        } else if (!isEmbeddedBitmap(target)) {
            detail::hostCursor(host, 3);
        } else {
            const double px = moving ? grabX : gx, py = moving ? grabY : gy;
            const int zone = moving ? dragZone : zoneOf(target->bitmap, gx, gy);
            if (zone == 0) {
                detail::hostCursor(host, 8);
            } else if (zone == 1) {
                detail::hostCursor(host, 3);
            } else if (doc->getPanoMode() == kPanoDocument) {
                detail::hostCursor(host, getDocumentEmbeddedSizeCursorType(px, py, target->bitmap, target->rotation));
            } else {
                _trect vp{};
                props->GetClientRect(&vp);
                detail::hostCursor(host, Renderer2D::getSizeCursorType2D(doc, props, 0, 0, px, py, target->bitmap,
                                                                         nullptr, doc->config()->spherical, 0,
                                                                         vp.right, vp.bottom));
            }
        }
    }
    // After a release there is no previous position; the offset is then zero, since a difference
    // from the marker value would throw the record far away.
    const bool anchored = props->mouseX != kNoDrag && props->mouseY != kNoDrag;
    const int dx = anchored ? ix - props->mouseX : 0, dy = anchored ? iy - props->mouseY : 0;
    if ((flags & kFlagLeft) && S) {
        if (moving) {
            // The old box has to be taken before the record changes, so that both its old and new
            // places are repainted.
            const _trect oldBox = box(doc, S);
            if (isEmbeddedBitmap(S) && dragZone == 0) {
                Hotspots::rotateEmbeddedHS(double(ix) / W, double(iy) / H, pressRelX, pressRelY, startRotation, S,
                                           double(W) / H);
            } else if (isEmbeddedBitmap(S) && dragZone == 2 && pressRelX != kNone) {
                _map_section s{};
                int projection = 0;
                section(doc, &s, &projection);
                Hotspots::scaleEmbeddedHS(double(ix) / W, double(iy) / H, pressRelX, pressRelY, startWidth, S,
                                          s.yawMax - s.yawMin, projection == 512);
            } else {
                // Takes the step since the last event, which is why mouseX and mouseY are updated
                // at the end; rescale and the turn and scale calls take absolute positions.
                list->deltaMove(dx, dy, W, H, S);
            }
            *dirty = unite(oldBox, box(doc, S));
        } else if (selectedHandle != -1) {
            const _trect oldBox = box(doc, S);
            list->rescale(ix, iy, W, H, S, selectedHandle);
            *dirty = unite(oldBox, box(doc, S));
        }
    }
    props->mouseX = ix;
    props->mouseY = iy;
    return 0;
}

int HotspotsMouseHandler::ButtonUp(int x, int y, _trect* dirty, int flags, int button)
{
    if (routeUp(x, y, dirty, flags, button) || button != 1)
        return 0;
    PanoramaBase* doc = detail::documentOf(renderer);
    myHotSpot* S = doc && doc->hotspots() ? doc->hotspots()->selected : nullptr;
    // A release does not end an outline being drawn, which continues over several presses.
    if (!S || !S->drawing) {
        moving = false;
        selectedHandle = -1;
        props->mouseX = kNoDrag;
        props->mouseY = kNoDrag;
    }
    pressRelX = pressRelY = kNone;
    return 0;
}

int HotspotsMouseHandler::ButtonDblClick(int x, int y, _trect* dirty)
{
    if (TooltipWindow* p = panel(); p && p->hit(x, y)) {
        p->ButtonDblClick(x, y, dirty);
        return 0;
    }
    PanoramaBase* doc = detail::documentOf(renderer);
    myHotSpot* S = doc && doc->hotspots() ? doc->hotspots()->selected : nullptr;
    if (S && S->drawing) {
        *dirty = box(doc, S);
        // Comes after the box is taken, as the record may be gone afterwards.
        endDrawing(doc, S);
    }
    return 0;
}

int HotspotsMouseHandler::Deactivate(_trect* dirty)
{
    routeDeactivate(dirty);
    placement.clearPending();
    selectedHandle = -1;
    PanoramaBase* doc = detail::documentOf(renderer);
    Hotspots* list = doc ? doc->hotspots() : nullptr;
    myHotSpot* S = list ? list->selected : nullptr;
    if (S && S->drawing) {
        // A reference into the list, so the band must be taken back before the pending point is
        // reset, and both before endDrawing, which may delete the record and its outline.
        const _tpointd& p = list->pendingPoint;
        if (p.x != Hotspots::kNoPendingPoint && S->poly && S->poly->tail) {
            const int W = doc->panoWidth(), H = doc->panoHeight();
            rubber(props->img2winX(int(p.x * W)), props->img2winY(int(p.y * H)),
                   props->img2winX(int(S->poly->tail->x * W)), props->img2winY(int(S->poly->tail->y * H)), -1, -1,
                   -1, -1);
        }
        list->pendingPoint.x = Hotspots::kNoPendingPoint;
        endDrawing(doc, S);
    }
    return 0;
}

} // namespace orx
