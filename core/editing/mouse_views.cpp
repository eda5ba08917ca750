// The multi-row handler in the 3D view (camera, image and layer drags) and
// in the 2D view (panning, image and layer drags, horizon, crop band).

#include "core/editing/mouse_3d_handler.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/detail/handler_support.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/renderer_2d.h"
#include "core/preview/renderer_3d.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

using orx::_trect;
using orx::BaseImage;
using orx::PanoramaMultiRow;
using orx::VirtualCamera;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radians per degree: dividing a radian value by it gives degrees, multiplying degrees by it gives
// radians. Longitudes and latitudes here are radians while image orientations are degrees, so each
// crossing between them needs this factor.
constexpr double kDeg = kPi / 180.0;

// Width-to-height ratio handed to the layer calls. The second value equals 2π / (2·tan 70°), about
// 1.143: a full turn of width against a height reaching tan 70° above and below the middle.
double aspectOf(bool spherical) { return spherical ? 2.0 : kPi / std::tan(70.0 * kDeg); }

std::vector<BaseImage*> asBase(std::vector<orx::PanoImage*>& list) { return {list.begin(), list.end()}; }

// Unit vector for a longitude and latitude in radians. (0, 0) gives (0, 0, 1), and y is negated,
// so a latitude of +90° gives (0, -1, 0). The 2D drags use it where the 3D ones ask the camera.
orx::tP4D dirOf(double lon, double lat)
{
    return {std::sin(lon) * std::cos(lat), -std::sin(lat), std::cos(lon) * std::cos(lat), 0.0};
}

} // namespace

// Turns the image so that the pixel grabbed at the press follows the pointer direction d. It
// relies on pressHitU and pressHitV from the button-down handler. Roll is left alone unless
// normalise is set, which rewrites all three angles into their normal range.
bool Mouse3DHandler::moveImageTo(BaseImage* image, orx::tP4D d, bool normalise)
{
    if (!image)
        return false;
    const double w = image->width, h = image->height;
    // The grabbed pixel is expressed relative to the image centre, with the plane distance as
    // depth: for a 4000 x 3000 image pressed at (2500, 1000) it is (500, -500, distance).
    const orx::tP4D p{pressHitU - w / 2, pressHitV - h / 2, image->planeDistance(), 0.0};
    // Yaw and pitch enter imageAngles with their current values and are written back afterwards,
    // so an angle the call leaves untouched keeps its old value.
    double yaw = image->orientation.yaw, pitch = image->orientation.pitch;
    VirtualCamera::imageAngles(image, p, d, &yaw, &pitch);
    image->orientation.yaw = yaw;
    image->orientation.pitch = pitch;
    if (normalise)
        VirtualCamera::normalizeYPR_deg(&image->orientation.yaw, &image->orientation.pitch, &image->orientation.roll);
    return true;
}

// Rolls the image by the angle the pointer has swept around the centre (cx, cy) since the press.
// The result is built on savedPlacement[2], the roll at the press, and not on the current roll, so
// repeated moves do not add up.
void Mouse3DHandler::rollImage(BaseImage* image, double cx, double cy, int x, int y, bool wrap)
{
    double px = props->pressX - cx, py = props->pressY - cy, qx = x - cx, qy = y - cy;
    if (wrap) {
        // The 2D view repeats sideways with the scroll range R, so an offset of more than half of
        // R is taken the short way round: with R = 1000, an offset of 900 becomes -100. Without
        // this, a centre across the seam would give a wrong angle.
        const double R = props->getHorzBarRange();
        auto fold = [R](double v) { return v > R / 2 ? v - R : (v < -R / 2 ? v + R : v); };
        px = fold(px);
        qx = fold(qx);
    }
    const double lp = std::hypot(px, py), lq = std::hypot(qx, qy);
    // Exactly on the centre the angle is undefined: the roll stays.
    if (lp == 0.0 || lq == 0.0)
        return;
    // Angles are measured from the downward screen axis and lie in 0..π. The min keeps a quotient
    // rounded just above 1 from turning acos into NaN.
    const double aP = std::acos(std::min(1.0, py / lp));
    double aQ = std::acos(std::min(1.0, qy / lq));
    // acos cannot tell left from right, so a pointer on the other side of the centre from the
    // press takes the reflex angle. Press at (10, 0), pointer at (-1, 10): aQ goes from about 5.7°
    // to 354.3°.
    if (qx * px < 0)
        aQ = 2 * kPi - aQ;
    // The sign depends on the side that was pressed, so that clockwise on screen is positive on
    // both. Press at (10, 0), pointer at (0, 10): 90° - 0° = +90°. In the reflex example, 90° -
    // 354.3° = -264.3°, the same turn as +95.7°, which the normalising below takes care of.
    const double delta = px >= 0 ? aP - aQ : aQ - aP;
    image->orientation.roll = savedPlacement[2] + delta / kDeg;
    VirtualCamera::normalizeYPR_deg(&image->orientation.yaw, &image->orientation.pitch, &image->orientation.roll);
}

// A null image deselects every image, which is how a press on empty background clears the
// selection.
void Mouse3DHandler::selectOnly(PanoramaMultiRow* d, BaseImage* image)
{
    for (orx::PanoImage* img : *d->getImages())
        if (img)
            img->selected = img == image;
}

// k is not checked against the upper end of the list, so it must come from a hit test on the same
// list. The returned pointer refers into the list's vector and goes stale once that vector is
// resized.
orx::_LayerImage* Mouse3DHandler::pressLayer(orx::LayerImages* layers, int k)
{
    std::vector<orx::_LayerImage>& list = *layers->getImageList();
    orx::_LayerImage* rec = k >= 0 ? &list[size_t(k)] : nullptr;
    if (rec && rec->image) {
        // The record holds the layer's placement and the image object receives a copy, so that
        // zone tests and the following drag start from the record's angles.
        rec->image->orientation = {rec->yaw, rec->pitch, rec->roll, rec->hfov};
        // The drag start is kept in different units: a 3D layer fills all four slots with angles,
        // a flat layer stores its angle in slot 2 and its scale in slot 3 and leaves slots 0 and 1
        // as they were.
        if (rec->is3D)
            savedPlacement[0] = rec->yaw, savedPlacement[1] = rec->pitch, savedPlacement[2] = rec->roll,
            savedPlacement[3] = rec->hfov;
        else
            savedPlacement[2] = rec->angle, savedPlacement[3] = rec->scale;
    }
    // With k = -1 no index matches, so every layer is deselected.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].image)
            list[i].image->selected = int(i) == k;
    orx::detail::updateImgManagerSelection(host);
    return rec;
}

// ---- 3D view

int Mouse3DHandler::ButtonDown3D(int x, int y, _trect* rect, int flags, int button)
{
    PanoramaMultiRow* d = doc();
    orx::Renderer3D* r = view();
    VirtualCamera* cam = r->getCamera();
    // The press point and the last position start equal, so the camera stands still until the
    // pointer leaves the press point.
    props->pressX = lastPosX = x;
    props->pressY = lastPosY = y;
    _trect client;
    GetClientRect(&client);
    const int W = client.right, H = client.bottom;
    bool repaint = false;
    if (button == 1 && (alignMode || brightMode)) {
        std::vector<BaseImage*> list = asBase(*d->getConnectedImages());
        double px = -1, py = -1, u = 0, v = 0;
        cam->setDstSize(W, H);
        const int k = cam->getImageAt(list, x, y, &px, &py, &u, &v, W, H, true, true);
        BaseImage* img = k >= 0 ? list[size_t(k)] : nullptr;
        // Two numberings meet here: k counts in the connected list, i in the document. The current
        // image and pressImage take i, the toolbox overlap further down takes k. The downcast
        // holds because the list was built from PanoImage pointers.
        const int i = img ? d->getImageIndex(static_cast<orx::PanoImage*>(img)) : -1;
        pressImage = i;
        pressHitU = u;
        pressHitV = v;
        // A press beside all images gives i = -1, which clears the current image as well.
        if (i != d->currentIndex()) {
            orx::detail::setCurrentImage(host, d, i);
            repaint = true;
        }
        cam->getDirectionAt({double(x), double(y)}, &pressLon, &pressLat);
        if (img)
            savedPlacement[0] = img->orientation.yaw, savedPlacement[1] = img->orientation.pitch,
            savedPlacement[2] = img->orientation.roll, savedPlacement[3] = img->orientation.hfov;
        selectOnly(d, img);
        if (!img)
            setPreviewCursor(2);
        else if (alignMode) {
            // The zone is fixed at the press and holds until the button is released, so a move
            // that passes near a corner does not turn into a rotation.
            dragZone = moveOrRotate(img, int(px), int(py));
            setPreviewCursor(dragZone == 0 ? 8 : 3);
        } else {
            setPreviewCursor(0);
        }
        orx::detail::updateImgManagerSelection(host);
        orx::detail::toolboxSetOverlap(k, 0);
    } else if (button == 1 && graphicsMode && d->layers()) {
        orx::LayerImages* layers = d->layers();
        const bool spherical = d->getSphericalDisplay();
        double px = -1, py = -1, u = 0, v = 0;
        cam->setDstSize(W, H);
        const int k = layers->getImageAt3D(cam, x, y, &px, &py, &u, &v, W, H, true, true, spherical,
                                           aspectOf(spherical));
        pressHitU = u;
        pressHitV = v;
        // In graphics mode the document's current index counts layers, not images, and is -1 when
        // no layer was hit.
        if (k != d->currentIndex()) {
            d->setCurrentIndex(k);
            repaint = true;
        }
        cam->getDirectionAt({double(x), double(y)}, &pressLon, &pressLat);
        // This must come before the zone test, since it puts the record's angles into the layer's
        // image.
        orx::_LayerImage* rec = pressLayer(layers, k);
        if (!rec || !rec->image) {
            setPreviewCursor(2);
        } else {
            dragZone = moveRotateOrScale(rec->image, int(px), int(py));
            setPreviewCursor(dragZone == 0 ? 8
                                           : dragZone == 2 ? orx::LayerImages::getSizeCursorType3D(cam, px, py, rec, spherical)
                                                           : 3);
        }
        orx::detail::toolboxSetOverlap(k, 0);
    } else if (!alignMode && !brightMode && !graphicsMode) {
        deselectAll();
    }
    // The right button turns the camera in every mode, the left button only when none of the three
    // edit modes claims it for images or layers.
    const bool turning = button == 2 || (button == 1 && !alignMode && !brightMode && !graphicsMode);
    if (turning) {
        d->setHoverIndex(-1);
        if (d->layers())
            d->layers()->hoveredLayer = -1;
        timerEnabled(true);
        setPreviewCursorMove(0, 0);
    }
    // The timer works with the time since lastTick. Setting it at the press keeps the first tick
    // from counting the time since an earlier drag, which would make the camera jump.
    lastTick = getTimeMillis();
    (void)flags;
    if (repaint)
        wholeViewport(rect);
    return 0;
}

// Handles three cases in turn: a camera drag, which merely records the pointer for the timer;
// hovering, which updates the highlight and cursor; and an edit drag, which places the image or
// layer chosen by ButtonDown3D.
int Mouse3DHandler::MouseMove3D(int x, int y, _trect* rect, int flags)
{
    PanoramaMultiRow* d = doc();
    orx::Renderer3D* r = view();
    VirtualCamera* cam = r->getCamera();
    _trect client;
    GetClientRect(&client);
    // An empty client rectangle falls back to the renderer's canvas size, so the camera is not
    // given a zero size.
    const int W = client.right > 0 ? client.right : r->canvasWidth;
    const int H = client.bottom > 0 ? client.bottom : r->canvasHeight;
    // The direction and hit tests below work in viewport pixels, so the camera has to know the
    // size before they are asked.
    cam->setDstSize(W, H);
    double lon = 0, lat = 0;
    cam->getDirectionAt({double(x), double(y)}, &lon, &lat);
    std::swprintf(orx::wtemp, 512, L"pan: %.2f, tilt: %.2f", lon / kDeg, lat / kDeg);
    if (orx::PanoInterface && orx::PanoInterface->statusText)
        orx::PanoInterface->statusText(orx::wtemp);
    const bool left = flags & orx::kFlagLeft, right = flags & orx::kFlagRight;
    const bool plain = !alignMode && !brightMode && !graphicsMode;
    // The camera is not moved here: timerEvent3D reads lastPosX and lastPosY and turns it at a
    // speed set by the offset. The timer also repaints, so the rectangle is left alone.
    if (right || (left && plain)) {
        lastPosX = x;
        lastPosY = y;
        setPreviewCursorMove(x - props->pressX, y - props->pressY);
        return 0;
    }
    std::vector<orx::PanoImage*>& connected = *d->getConnectedImages();
    if (!left) {
        if (alignMode || brightMode) {
            std::vector<BaseImage*> list = asBase(connected);
            double px = -1, py = -1, u = 0, v = 0;
            const int k = cam->getImageAt(list, x, y, &px, &py, &u, &v, W, H, true, true);
            // The hover index counts in the connected list, unlike the current index. Repainting
            // only on a change keeps plain pointer movement cheap.
            if (k != d->hoverIndex()) {
                d->setHoverIndex(k);
                wholeViewport(rect);
            }
            if (k < 0)
                setPreviewCursor(2);
            else if (alignMode)
                setPreviewCursor(moveOrRotate(list[size_t(k)], int(px), int(py)) == 0 ? 8 : 3);
            else
                setPreviewCursor(0);
        } else if (graphicsMode && d->layers()) {
            const bool spherical = d->getSphericalDisplay();
            double px = -1, py = -1, u = 0, v = 0;
            orx::LayerImages* layers = d->layers();
            const int k = layers->getImageAt3D(cam, x, y, &px, &py, &u, &v, W, H, true, true, spherical,
                                               aspectOf(spherical));
            if (k != layers->hoveredLayer) {
                layers->hoveredLayer = k;
                wholeViewport(rect);
            }
            if (k < 0) {
                setPreviewCursor(2);
            } else {
                orx::_LayerImage* rec = &(*layers->getImageList())[size_t(k)];
                const int zone = moveRotateOrScale(rec->image, int(px), int(py));
                setPreviewCursor(zone == 0 ? 8
                                           : zone == 2 ? orx::LayerImages::getSizeCursorType3D(cam, px, py, rec, spherical)
                                                       : 3);
            }
        } else {
            d->setHoverIndex(-1);
            if (d->layers())
                d->layers()->hoveredLayer = -1;
        }
        return 0;
    }
    const int cur = d->currentIndex();
    if (alignMode) {
        // A drag that began beside all images has pressImage = -1 and does nothing. The current
        // index only decides whether to go on; the image itself comes from pressImage.
        if (cur < 0 || pressImage < 0 || pressImage >= d->imageCount())
            return 0;
        orx::PanoImage* img = d->image(pressImage);
        if (dragZone == 1) {
            setPreviewCursor(3);
            orx::tP4D dir = cam->pixelToDirection({double(x), double(y)});
            // Keeps the direction off the exact horizon. Small values of either sign become +1e-5,
            // so -0.000004 turns into 0.00001.
            if (std::fabs(dir.y) < 1e-5)
                dir.y = 1e-5;
            moveImageTo(img, dir, true);
        } else {
            setPreviewCursor(8);
            // Sends the image centre through the image's mapping and the camera's to find where it
            // lies in the viewport, because rollImage measures its angles around that point in
            // screen pixels.
            const orx::OxRenderer::Mapper m(false, img->getMapping(img->planeDistance(), true),
                                            cam->getMapping(W, H, false));
            orx::_t2DR c{img->width / 2.0, img->height / 2.0, 0.0};
            m.transform(c);
            rollImage(img, c.x, c.y, x, y, false);
        }
        orx::detail::toolboxUpdate();
        // ButtonUp3D looks at this flag to refresh the thumbnail once after the drag instead of on
        // every move.
        viewChanged = true;
        r->setInvalid();
        wholeViewport(rect);
    } else if (graphicsMode && d->layers()) {
        std::vector<orx::_LayerImage>& list = *d->layers()->getImageList();
        if (cur < 0 || cur >= int(list.size()) || !list[size_t(cur)].image)
            return 0;
        // The drag edits a copy of the record. 3D moves and rotations change the image's
        // orientation, the flat-layer calls receive the copy, and both results are joined and
        // stored at the end of this branch.
        orx::_LayerImage rec = list[size_t(cur)];
        BaseImage* pic = rec.image;
        pic->orientation = {rec.yaw, rec.pitch, rec.roll, rec.hfov};
        const bool spherical = d->getSphericalDisplay();
        orx::LayerImages* layers = d->layers();
        if (dragZone == 0) {
            if (rec.is3D) {
                const orx::OxRenderer::Mapper m(false, pic->getMapping(pic->planeDistance(), true),
                                                cam->getMapping(W, H, false));
                orx::_t2DR c{pic->width / 2.0, pic->height / 2.0, 0.0};
                m.transform(c);
                // Only 3D layers come this way, so savedPlacement[2] holds a roll as rollImage
                // expects, not a flat layer's angle.
                rollImage(pic, c.x, c.y, x, y, false);
            } else {
                layers->Layer2DIn3DRotate(cam, x, y, props->pressX, props->pressY, &rec, savedPlacement[2], spherical,
                                          aspectOf(spherical));
            }
        } else if (dragZone == 1) {
            setPreviewCursor(3);
            if (rec.is3D) {
                orx::tP4D dir = cam->pixelToDirection({double(x), double(y)});
                if (std::fabs(dir.y) < 1e-5)
                    dir.y = 1e-5;
                moveImageTo(pic, dir, true);
            } else {
                layers->Layer2DIn3DMove(cam, x, y, pressHitU, pressHitV, &rec, spherical, aspectOf(spherical));
            }
        } else {
            setPreviewCursor(3);
            if (rec.is3D)
                layers->Layer3DIn3DScale(cam, x, y, props->pressX, props->pressY, &rec, savedPlacement[3]);
            else
                layers->Layer2DIn3DScale(cam, x, y, props->pressX, props->pressY, &rec, savedPlacement[3], spherical);
        }
        // The image's orientation overwrites these four fields for flat layers too. A change made
        // to rec.yaw or rec.hfov alone would be lost here; it has to be in the image's orientation
        // to survive.
        rec.yaw = pic->orientation.yaw;
        rec.pitch = pic->orientation.pitch;
        rec.roll = pic->orientation.roll;
        rec.hfov = pic->orientation.hfov;
        list[size_t(cur)] = rec;
        r->setInvalid();
        orx::detail::toolboxUpdate();
        viewChanged = true;
        wholeViewport(rect);
    } else if (brightMode) {
        setPreviewCursor(cur >= 0 ? 0 : 2);
    }
    return 0;
}

// Ends the drag whichever button is released. The kNoDrag mark in the press point also makes
// timerEvent3D return at once.
int Mouse3DHandler::ButtonUp3D(int, int, _trect*, int, int)
{
    timerEnabled(false);
    props->pressX = props->pressY = orx::kNoDrag;
    setPreviewCursor(1);
    if (viewChanged) {
        if (orx::PanoInterface && orx::PanoInterface->updateThumbnail)
            orx::PanoInterface->updateThumbnail();
        viewChanged = false;
    }
    return 0;
}

// One step of the camera turn while a button is held. The step is scaled by the time really
// elapsed, so a late tick turns further and the speed stays even.
void Mouse3DHandler::timerEvent3D()
{
    orx::Renderer3D* r = view();
    if (!r || props->pressX == orx::kNoDrag)
        return;
    VirtualCamera* cam = r->getCamera();
    // dy is taken the other way round than dx because screen y grows downwards: a pointer above
    // the press point raises the pitch.
    const int dx = lastPosX - props->pressX, dy = props->pressY - lastPosY;
    const int64_t now = getTimeMillis();
    const double dt = double(now - lastTick) / 1000.0;
    // Advanced even when the pointer rests on the press point, so time spent standing still is not
    // added to the next turn.
    lastTick = getTimeMillis();
    if (dx != 0 || dy != 0) {
        // 50 pixels to the right over a 20 ms tick add 50 / 10 * 0.02 = 0.1 degrees of yaw; a tick
        // after 40 ms adds 0.2.
        cam->setCamera(cam->yaw + dx / 10.0 * dt, cam->pitch + dy / 10.0 * dt, cam->roll, cam->hfov);
        viewChanged = true;
    }
    orx::detail::repaintViewport(host);
}

int Mouse3DHandler::Wheel3D(int, int, _trect* rect, int, int delta)
{
    VirtualCamera* cam = view()->getCamera();
    // The factor grows with the wheel delta: 120 gives 1.048. Since one direction multiplies and
    // the other divides, equal steps cancel: 90° widens to 94.32° and returns to 90°.
    const double f = 1.0 + std::abs(delta) * 0.1 / 250.0;
    double fov = cam->hfov;
    if (delta < 0)
        fov *= f;
    else if (delta > 0)
        fov /= f;
    cam->setCamera(cam->yaw, cam->pitch, cam->roll, fov);
    wholeViewport(rect);
    return 0;
}

// ---- 2D view

namespace {

// The size of the 2D view's buffer, or the viewport before its first paint.
void viewSize2D(orx::Renderer3D* r, orx::BaseMouseHandler* h, int* W, int* H)
{
    *W = r->get2D()->bufferWidth;
    *H = r->get2D()->bufferHeight;
    if (*W <= 0 || *H <= 0) {
        _trect c;
        h->GetClientRect(&c);
        *W = c.right;
        *H = c.bottom;
    }
}

} // namespace

// The 2D counterpart of ButtonDown3D, with crop and horizon as further modes. It stores the press
// for MouseMove2D, which also does the panning itself, so no timer is started here.
int Mouse3DHandler::ButtonDown2D(int x, int y, _trect* rect, int, int button)
{
    PanoramaMultiRow* d = doc();
    orx::Renderer3D* r = view();
    props->pressX = props->mouseX = lastPosX = x;
    props->pressY = props->mouseY = lastPosY = y;
    int W, H;
    viewSize2D(r, this, &W, &H);
    const bool spherical = d->getSphericalDisplay();
    const int type = spherical ? 4 : 2;
    bool repaint = false;
    // Stores the press direction. pressLon = -1 marks a press outside the picture band, and later
    // steps test only pressLon for it. Note that getThetaPhi returns the latitude first.
    auto pressAngles = [&] {
        if (!orx::Renderer2D::getThetaPhi(spherical, props, x, y, W, H, &pressLat, &pressLon))
            pressLon = -1;
    };
    const bool plain = !alignMode && !brightMode && !graphicsMode && !cropMode && !horizonMode;
    if (button == 1 && (alignMode || brightMode)) {
        std::vector<orx::PanoImage*>& list = *d->getConnectedImages();
        double px = -1, py = -1, u = 0, v = 0;
        const int k = orx::Renderer2D::getImageAt(&list, type, props, x, y, &px, &py, &u, &v, W, H, true, true);
        orx::PanoImage* img = k >= 0 ? list[size_t(k)] : nullptr;
        const int i = img ? d->getImageIndex(img) : -1;
        pressImage = i;
        pressHitU = u;
        pressHitV = v;
        if (i != d->currentIndex()) {
            orx::detail::setCurrentImage(host, d, i);
            repaint = true;
        }
        if (img)
            savedPlacement[0] = img->orientation.yaw, savedPlacement[1] = img->orientation.pitch,
            savedPlacement[2] = img->orientation.roll, savedPlacement[3] = img->orientation.hfov;
        pressAngles();
        selectOnly(d, img);
        orx::detail::updateImgManagerSelection(host);
        if (!img)
            setPreviewCursor(2);
        else if (alignMode) {
            dragZone = moveOrRotate(img, int(px), int(py));
            setPreviewCursor(dragZone == 0 ? 8 : 3);
        } else {
            setPreviewCursor(0);
        }
        orx::detail::toolboxSetOverlap(k, 0);
    } else if (button == 1 && graphicsMode && d->layers()) {
        double px = -1, py = -1, u = 0, v = 0;
        const int k = orx::Renderer2D::getLayerImageAt2D(d, props, x, y, &px, &py, &u, &v, W, H, true, true);
        pressHitU = u;
        pressHitV = v;
        if (k != d->currentIndex()) {
            d->setCurrentIndex(k);
            repaint = true;
        }
        // Has to run before the cursor choice below, which needs the press direction when the
        // scale zone was hit.
        pressAngles();
        orx::_LayerImage* rec = pressLayer(d->layers(), k);
        if (!rec || !rec->image) {
            setPreviewCursor(2);
        } else {
            dragZone = moveRotateOrScale(rec->image, int(px), int(py));
            if (dragZone == 0)
                setPreviewCursor(8);
            else if (dragZone == 1)
                setPreviewCursor(3);
            else if (pressLon != -1)
                setPreviewCursor(orx::Renderer2D::getSizeCursorType2D(d, props, pressLon, pressLat, px, py,
                                                                      rec->image, rec, spherical,
                                                                      aspectOf(spherical), W, H));
        }
        orx::detail::toolboxSetOverlap(k, 0);
    } else if (button == 1 && cropMode) {
        cropDown2D(x, y, button);
    } else {
        // This branch also receives the right button in every mode, so the selection is cleared
        // only when no mode is active. A right-button pan in an edit mode keeps it.
        if (plain)
            deselectAll();
        if (horizonMode && button == 1) {
            pressAngles();
            if (pressLon != -1)
                repaint = true;
            setPreviewCursor((orx::sconfig && orx::sconfig->MRHorizontalOnly) ? 4 : 3);
        } else if (horizonMode) {
            setPreviewCursor(0);
        }
    }
    // These are the presses that MouseMove2D treats as panning, so hover highlights are dropped
    // before the picture starts to move.
    if (button == 2 || (button == 1 && !alignMode && !brightMode && !graphicsMode && !cropMode && !horizonMode)) {
        d->setHoverIndex(-1);
        if (d->layers())
            d->layers()->hoveredLayer = -1;
        setPreviewCursor(0);
    }
    if (repaint)
        wholeViewport(rect);
    return 0;
}

int Mouse3DHandler::MouseMove2D(int x, int y, _trect* rect, int flags)
{
    PanoramaMultiRow* d = doc();
    orx::Renderer3D* r = view();
    // Clears the text left by an earlier move; crop mode sets its hint again in cropMove2D.
    status(L"");
    int W, H;
    viewSize2D(r, this, &W, &H);
    const bool spherical = d->getSphericalDisplay();
    const int type = spherical ? 4 : 2;
    const bool left = flags & orx::kFlagLeft, right = flags & orx::kFlagRight;
    const bool plain = !alignMode && !brightMode && !graphicsMode && !cropMode && !horizonMode;
    if (right || (left && plain)) {
        // The picture follows the pointer: moving 10 pixels right lowers the bar position by 10.
        // lastPosX and lastPosY advance with each move, so each one adds just its own step.
        props->setHorzBarPosition(props->getHorzBarPosition() + lastPosX - x);
        props->setVertBarPosition(props->getVertBarPosition() + lastPosY - y);
        lastPosX = x;
        lastPosY = y;
        setPreviewCursor(0);
        wholeViewport(rect);
        return 0;
    }
    double lat = 0, lon = 0;
    const bool inBand = orx::Renderer2D::getThetaPhi(spherical, props, x, y, W, H, &lat, &lon);
    const int cur = d->currentIndex();
    if (left && alignMode) {
        // Outside the band there is no direction to aim at, so the image stays where the last
        // valid move put it.
        if (cur < 0 || pressImage < 0 || pressImage >= d->imageCount() || !inBand)
            return 0;
        orx::PanoImage* img = d->image(pressImage);
        if (dragZone == 1) {
            moveImageTo(img, dirOf(lon, lat), false);
        } else {
            int cx = 0, cy = 0;
            r->get2D()->getImageCenter(d, props, img, &cx, &cy);
            // Wrapping is on here, unlike in the 3D view, because the centre and the pointer may
            // lie on different sides of the sideways repeat.
            rollImage(img, cx, cy, x, y, true);
        }
        r->setInvalid();
        orx::detail::toolboxUpdate();
        viewChanged = true;
        wholeViewport(rect);
        return 0;
    }
    if (left && graphicsMode && d->layers()) {
        std::vector<orx::_LayerImage>& list = *d->layers()->getImageList();
        if (cur < 0 || cur >= int(list.size()) || !list[size_t(cur)].image)
            return 0;
        orx::_LayerImage rec = list[size_t(cur)];
        BaseImage* pic = rec.image;
        pic->orientation = {rec.yaw, rec.pitch, rec.roll, rec.hfov};
        orx::LayerImages* layers = d->layers();
        // With the pointer outside the band nothing is dragged, and the write-back below stores
        // the angles that were just loaded from the record.
        if (inBand) {
            if (dragZone == 0) {
                if (rec.is3D) {
                    int cx = 0, cy = 0;
                    r->get2D()->getImageCenter(d, props, pic, &cx, &cy);
                    rollImage(pic, cx, cy, x, y, true);
                } else {
                    layers->Layer2DIn2DRotate(lon, lat, pressLon, pressLat, &rec, savedPlacement[2], spherical);
                }
            } else if (dragZone == 1) {
                if (rec.is3D)
                    moveImageTo(pic, dirOf(lon, lat), false);
                else
                    layers->Layer2DIn2DMove(lon, lat, pressHitU, pressHitV, &rec, spherical, aspectOf(spherical));
            } else {
                if (rec.is3D)
                    layers->Layer3DIn2DScale(lon, lat, pressLon, pressLat, &rec, savedPlacement[3], spherical);
                else
                    layers->Layer2DIn2DScale(lon, lat, pressLon, pressLat, &rec, savedPlacement[3], spherical);
            }
            orx::detail::toolboxUpdate();
            r->setInvalid();
            viewChanged = true;
            wholeViewport(rect);
        }
        // As in the 3D view, the image's orientation has the last word on these four fields, and
        // the copy must be stored for the drag to take effect.
        rec.yaw = pic->orientation.yaw;
        rec.pitch = pic->orientation.pitch;
        rec.roll = pic->orientation.roll;
        rec.hfov = pic->orientation.hfov;
        list[size_t(cur)] = rec;
        return 0;
    }
    if (left && brightMode) {
        setPreviewCursor(cur >= 0 ? 0 : 2);
        return 0;
    }
    if (left && cropMode) {
        if (cropMove2D(x, y, flags))
            wholeViewport(rect);
        return 0;
    }
    if (left && horizonMode) {
        // The press missed the band, so there is no start direction to rotate from.
        if (pressLon < 0) {
            setPreviewCursor(2);
            return 0;
        }
        if (!inBand)
            return 0;
        orx::tP4D c = dirOf(lon, lat), p = dirOf(pressLon, pressLat);
        const bool horizontalOnly = (orx::sconfig && orx::sconfig->MRHorizontalOnly) != 0;
        // With both y parts at zero the cross product below has only a y part, so the images turn
        // about the vertical axis alone.
        if (horizontalOnly)
            c.y = p.y = 0.0;
        const double lc = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), lp = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Dropping y can leave a zero vector when a direction points straight up or down; the
        // rotation is then skipped instead of dividing by zero.
        if (lc > 0 && lp > 0) {
            // The angle between the press and pointer directions, with the cross product as axis.
            // Press at longitude 0°, pointer at 10°, both at latitude 0°: the dot product is cos
            // 10°, so the angle is 10°.
            const double angle = std::acos(std::min(1.0, (c.x * p.x + c.y * p.y + c.z * p.z) / (lc * lp)));
            const orx::tP4D axis{c.y * p.z - c.z * p.y, c.z * p.x - c.x * p.z, c.x * p.y - c.y * p.x, 0.0};
            const orx::tmatrix4x4 R = VirtualCamera::getRotationAroundU(axis, angle);
            for (orx::PanoImage* img : *d->getConnectedImages()) {
                // The same rotation is multiplied from the left onto every connected image, so the
                // whole set turns as one body and the images keep their places relative to each
                // other.
                const orx::tmatrix4x4 M = R * img->getImageMatrix(0.0);
                double yaw = 0, pitch = 0, roll = 0;
                VirtualCamera::getWorldAngles(&M, &yaw, &pitch, &roll);
                img->orientation.yaw = yaw / kDeg;
                img->orientation.pitch = pitch / kDeg;
                img->orientation.roll = roll / kDeg;
                VirtualCamera::normalizeYPR_deg(&img->orientation.yaw, &img->orientation.pitch,
                                                &img->orientation.roll);
            }
        }
        // The pointer becomes the new start, because the rotation is applied to angles already
        // turned. Otherwise a drag to 10° and then 12° would turn the images by 22° in all.
        pressLon = lon;
        pressLat = lat;
        r->setInvalid();
        viewChanged = true;
        setPreviewCursor(horizontalOnly ? 4 : 3);
        wholeViewport(rect);
        return 0;
    }
    // Left-button drags that no branch above took must not fall into the hover code, which would
    // change highlights in the middle of a drag.
    if (left)
        return 0;
    if (alignMode || brightMode) {
        std::vector<orx::PanoImage*>& list = *d->getConnectedImages();
        double px = -1, py = -1, u = 0, v = 0;
        const int k = orx::Renderer2D::getImageAt(&list, type, props, x, y, &px, &py, &u, &v, W, H, true, true);
        if (k != d->hoverIndex()) {
            d->setHoverIndex(k);
            wholeViewport(rect);
        }
        if (k < 0)
            setPreviewCursor(2);
        else if (alignMode)
            setPreviewCursor(moveOrRotate(list[size_t(k)], int(px), int(py)) == 0 ? 8 : 3);
        else
            setPreviewCursor(0);
    } else if (graphicsMode && d->layers()) {
        double px = -1, py = -1, u = 0, v = 0;
        orx::LayerImages* layers = d->layers();
        const int k = orx::Renderer2D::getLayerImageAt2D(d, props, x, y, &px, &py, &u, &v, W, H, true, true);
        if (k != layers->hoveredLayer) {
            layers->hoveredLayer = k;
            wholeViewport(rect);
        }
        if (k < 0) {
            setPreviewCursor(2);
        } else {
            orx::_LayerImage* rec = &(*layers->getImageList())[size_t(k)];
            const int zone = moveRotateOrScale(rec->image, int(px), int(py));
            if (zone == 0)
                setPreviewCursor(8);
            else if (zone == 1)
                setPreviewCursor(3);
            else if (inBand)
                setPreviewCursor(orx::Renderer2D::getSizeCursorType2D(d, props, lon, lat, px, py, rec->image, rec,
                                                                      spherical, aspectOf(spherical), W, H));
        }
    } else if (horizonMode) {
        d->setHoverIndex(-1);
        if (d->layers())
            d->layers()->hoveredLayer = -1;
        setPreviewCursor(0);
    } else if (cropMode) {
        if (cropMove2D(x, y, flags))
            wholeViewport(rect);
    }
    return 0;
}

// Ends a pan or an edit drag. Besides the press point it clears the crop edge, so the next drag
// needs a fresh hit on an edge.
int Mouse3DHandler::ButtonUp2D(int, int, _trect*, int, int)
{
    timerEnabled(false);
    props->pressX = props->pressY = orx::kNoDrag;
    props->mouseX = props->mouseY = orx::kNoDrag;
    cropEdge = -1;
    setPreviewCursor(1);
    if (viewChanged) {
        if (orx::PanoInterface && orx::PanoInterface->updateThumbnail)
            orx::PanoInterface->updateThumbnail();
        viewChanged = false;
    }
    return 0;
}

namespace {

// The four edge tests of the crop band (3 pixels tolerance): top, bottom, left, right.
void cropHits(PanoramaMultiRow* d, orx::DisplayProps* props, orx::Renderer2D* r2, int W, int H, int x, int y,
              bool hit[4])
{
    // The tests below use dd and c as the top left and top right corners, a and b as the bottom
    // left and bottom right.
    orx::_tpointd a, b, c, dd;
    r2->getCropBand(d, props, W, H, &a, &b, 0);
    r2->getCropBand(d, props, W, H, &c, &dd, 2);
    // When the two upper corners share the same x, the right one is moved by a pixel so that the
    // left and right edges do not coincide.
    if (dd.x == c.x)
        c.x += 1;
    // Each edge's span is lengthened by the tolerance at both ends, so near a corner two edges can
    // report a hit.
    hit[0] = dd.x - 3 <= x && x <= c.x + 3 && std::abs(y - int(dd.y)) <= 3;
    hit[1] = a.x - 3 <= x && x <= b.x + 3 && std::abs(y - int(a.y)) <= 3;
    hit[2] = dd.y - 3 <= y && y <= a.y + 3 && std::abs(x - int(dd.x)) <= 3;
    hit[3] = c.y - 3 <= y && y <= b.y + 3 && std::abs(x - int(c.x)) <= 3;
}

} // namespace

int Mouse3DHandler::cropDown2D(int x, int y, int button)
{
    if (button != 1)
        return 0;
    PanoramaMultiRow* d = doc();
    int W, H;
    viewSize2D(view(), this, &W, &H);
    bool hit[4];
    cropHits(d, props, view()->get2D(), W, H, x, y, hit);
    // Translates the test order top, bottom, left, right into the edge numbers of moveCropBand,
    // where 0 and 1 are the upright edges and 2 and 3 the level ones.
    static const int edges[4] = {2, 3, 0, 1};
    cropEdge = -1;
    // The first hit wins, so at a corner the top or bottom edge is taken before the left or right
    // one: near the top left corner hit[0] and hit[2] are set, and edge 2 is dragged.
    for (int i = 0; i < 4; ++i)
        if (hit[i]) {
            cropEdge = edges[i];
            setPreviewCursor(i < 2 ? 5 : 4);
            break;
        }
    return 0;
}

// Moves the edge that cropDown2D picked, or sets the hover cursor when the left button is up. It
// returns true only when the band was passed on for moving, which tells the caller to repaint.
bool Mouse3DHandler::cropMove2D(int x, int y, int flags)
{
    PanoramaMultiRow* d = doc();
    status(QCoreApplication::translate("Mouse3DHandler",
                                       "Sie können an den Kanten die Größe des auszuschneidenden Bereichs ändern.")
               .toStdWString()
               .c_str());
    int W, H;
    viewSize2D(view(), this, &W, &H);
    if (!(flags & orx::kFlagLeft)) {
        if (flags & orx::kFlagRight)
            return false;
        bool hit[4];
        cropHits(d, props, view()->get2D(), W, H, x, y, hit);
        setPreviewCursor(hit[0] || hit[1] ? 5 : (hit[2] || hit[3] ? 4 : 1));
        // With the left button up no edge is held, so an edge from a drag whose release was not
        // seen is dropped.
        cropEdge = -1;
        return false;
    }
    // The press was not on an edge; passing over one later in the same drag does not pick it up.
    if (cropEdge < 0) {
        setPreviewCursor(1);
        return false;
    }
    // An upright edge follows x and a level one follows y; the other coordinate is ignored.
    view()->get2D()->moveCropBand(d, props, cropEdge <= 1 ? x : y, cropEdge, W, H);
    if (orx::detail::toolboxVisible())
        orx::detail::toolboxUpdate();
    setPreviewCursor(cropEdge <= 1 ? 4 : 5);
    return true;
}
