/*
 * Keeps a list of pictures laid over a panorama, owns them, and converts their placement between
 * flat coordinates, yaw and pitch, and a cropped output. Flat positions are the layer's centre as
 * fractions of the panorama's width and height, and the scale is the layer's width as a fraction
 * of the panorama's. Mouse editing changes this panorama placement; the adjustCroppedLayerImages
 * methods derive the separate output placement from it and have to run again after a change. A
 * drag starts with the hit test, whose picture pixel is the grab point for moving. The yaw and
 * pitch variants first convert to flat coordinates.
 */
#include "core/project/layers/layer_images.h"

#include "app/shell/host/pano_interface.h"
#include "core/image/image_records.h"
#include "core/sourceimage/pano_image.h"
#include "io/format_bridge.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace orx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// v = 0.5 + tan(pitch) * k: -70 degrees is the lower pitch limit of a
// cylindrical panorama.
const double kCylK = 0.5 / std::tan(-70.0 * kPi / 180.0);
constexpr double kMaxPitch = 1.5533430342749535; // 89 degrees

// Keeps the tangent finite, since it grows without bound towards 90 degrees.
double clampPitch(double p) { return std::clamp(p, -kMaxPitch, kMaxPitch); }

// v runs downwards: 0 is the top. In the spherical case 0 to 1 covers +90 to -90 degrees. In the
// cylindrical case kCylK is about -0.182, so v = 0 gives atan(2.747), which is +70 degrees, and v
// = 1 gives -70.
double pitchFromV(double v, bool spherical)
{
    return spherical ? (0.5 - v) * kPi : clampPitch(std::atan((v - 0.5) / kCylK));
}

double vFromPitch(double pitch, bool spherical)
{
    return spherical ? 0.5 - pitch / kPi : 0.5 + std::tan(clampPitch(pitch)) * kCylK;
}

// One addition or subtraction of 2pi.
double wrapOnce(double a)
{
    // A single step is enough for angles less than one turn outside the range: -0.1 becomes about
    // 6.18. Exactly 2pi stays as it is.
    if (a < 0.0)
        a += kTwoPi;
    else if (a > kTwoPi)
        a -= kTwoPi;
    return a;
}

// The geometry below divides by the picture's sides, so a picture without area counts as none.
bool hasPicture(const _LayerImage* l) { return l && l->image && l->image->width > 0 && l->image->height > 0; }

BaseImage* copyPicture(BaseImage* p)
{
    if (!p)
        return nullptr;
    // The derived class is tested first; copying a PanoImage as a BaseImage would lose what the
    // derived class adds. The caller owns the copy.
    if (auto* pano = dynamic_cast<PanoImage*>(p))
        return new PanoImage(pano);
    return new BaseImage(p);
}

// Placement in normalised coordinates of a layer (panorama or output).
struct Placement {
    // Centre x and y, width s as a fraction of the full width, and angle a in radians.
    double x, y, s, a;
};

Placement placementOf(const _LayerImage* l, bool output)
{
    return output ? Placement{l->outX, l->outY, l->outScale, l->outAngle} : Placement{l->x, l->y, l->scale, l->angle};
}

// Angle of (dx, dy) about the layer centre; 0 on either axis.
double dragAngle(double dx, double dy) { return dx == 0.0 || dy == 0.0 ? 0.0 : kPi - std::atan2(dx, dy); }

} // namespace

// Makes a deep copy, so both objects can delete their own pictures. A null source gives an empty
// list.
LayerImages::LayerImages(LayerImages* other)
{
    if (!other)
        return;
    spherical2D_ = other->spherical2D_;
    layers_.reserve(other->layers_.size());
    try {
        for (const _LayerImage& l : other->layers_) {
            _LayerImage c = l;
            // c still holds the source's pointer until this line replaces it with a copy of its
            // own.
            c.image = copyPicture(l.image);
            layers_.push_back(c);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the pictures
        // already copied are freed here before the exception goes on.
        for (_LayerImage& l : layers_)
            delete l.image;
        throw;
    }
}

LayerImages::~LayerImages()
{
    for (_LayerImage& l : layers_)
        delete l.image;
}

// The entries point to the pictures that this object still owns. The receiver must not delete them
// or use them after their layer is gone.
void LayerImages::getImageListCopy(std::vector<_LayerImage>* out) const
{
    if (!out)
        return;
    out->clear();
    out->insert(out->end(), layers_.begin(), layers_.end());
}

// Takes ownership of the picture, which may be null. The output placement starts equal to the
// panorama placement until a crop adjusts it. Returns the new layer's index.
int LayerImages::addImage(BaseImage* picture, std::string path, double x, double y, double scale)
{
    _LayerImage l;
    l.image = picture;
    l.path = std::move(path);
    l.x = l.outX = x;
    l.y = l.outY = y;
    l.scale = l.outScale = scale;
    if (picture)
        picture->selected = false;
    layers_.push_back(std::move(l));
    return int(layers_.size()) - 1;
}

// Asks the host for a file and loads it. Returns -1 without adding a layer when there is no host
// callback, no file was chosen or loading fails.
int LayerImages::addImage(double x, double y, double scale)
{
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    char path[1024];
    path[0] = 0;
    if (!PanoInterface || !PanoInterface->getOverlayBitmapFilename || !PanoInterface->getOverlayBitmapFilename(path))
        return -1;
    // Ends the string even if the host filled the whole buffer.
    path[sizeof path - 1] = 0;
    PanoImage* picture = loadLayerImage(path);
    if (!picture)
        return -1;
    return addImage(picture, path, x, y, scale);
}

// Reads the header first because the picture must be allocated at its final size before the pixels
// can be read into it. This method reports only an unreadable header itself; its other failures
// just return null. The caller owns the result.
PanoImage* LayerImages::loadLayerImage(const char* path)
{
    if (!path)
        return nullptr;
    detail::FileProperties props;
    if (!detail::readFileProperties(path, 0, 1, nullptr, &props)) {
        const QString text = QCoreApplication::translate("LayerImages", "Unbekanntes Bildformat in Datei %s !")
                                 .replace("%s", QString::fromUtf8(path));
        const QString title = QCoreApplication::translate("LayerImages", "Fehler");
        if (PanoInterface && PanoInterface->progMsgBoxError)
            PanoInterface->progMsgBoxError(text.toStdWString().c_str(), title.toStdWString().c_str());
        return nullptr;
    }
    std::unique_ptr<PanoImage> img;
    try {
        img = std::make_unique<PanoImage>(props.width, props.height, PT_BGRA8);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // On failure the unique_ptr frees the partly filled picture.
    if (!detail::readFilePixels(path, img.get(), 0, 1, nullptr, false, nullptr))
        return nullptr;
    return img.release();
}

void LayerImages::delImage(int index)
{
    if (index < 0 || index >= int(layers_.size()))
        return;
    delete layers_[std::size_t(index)].image;
    // Later layers move down by one, so indices kept by a caller change: after deleting layer 1,
    // the former layer 2 is layer 1.
    layers_.erase(layers_.begin() + index);
}

void LayerImages::DeselectAll()
{
    for (_LayerImage& l : layers_)
        if (l.image)
            l.image->selected = false;
}

// Returns false when the index is invalid, the layer is already of the wanted type or it has no
// picture. The output placement is not touched.
bool LayerImages::changeLayerType(int index, bool to3D, bool spherical)
{
    if (index < 0 || index >= int(layers_.size()))
        return false;
    _LayerImage& l = layers_[std::size_t(index)];
    if (l.is3D == to3D || !l.image)
        return false;
    const double deg = 180.0 / kPi;
    if (to3D) {
        const double u = l.x < 0.0 ? l.x + 1.0 : l.x;
        l.roll = l.angle * deg;
        // The cap makes the change lossy: a scale of 0.5 would be 180 degrees and becomes 165,
        // which converts back to about 0.458.
        l.hfov = std::min(165.0, 360.0 * l.scale);
        l.yaw = 360.0 * u;
        l.pitch = pitchFromV(l.y, spherical) * deg;
        // The picture carries its own orientation in degrees, which must agree with the layer's
        // values.
        l.image->orientation.yaw = l.yaw;
        l.image->orientation.pitch = l.pitch;
        l.image->orientation.roll = l.roll;
        l.image->orientation.hfov = l.hfov;
        l.is3D = true;
    } else {
        // Negative yaw is moved up one turn before it becomes a fraction: -90 degrees becomes 270
        // and x = 0.75.
        double yaw = l.yaw / deg;
        if (yaw < 0.0)
            yaw += kTwoPi;
        l.angle = l.roll / deg;
        l.scale = l.hfov / 360.0;
        l.x = yaw / kTwoPi;
        l.y = vFromPitch(l.pitch / deg, spherical);
        l.is3D = false;
    }
    return true;
}

void LayerImages::setSpherical2D(bool spherical)
{
    // The conversion below assumes that y is still in the other projection, so running it twice
    // for the same setting would shift every flat layer.
    if (spherical == spherical2D_)
        return;
    spherical2D_ = spherical;
    for (_LayerImage& l : layers_) {
        if (l.is3D)
            continue;
        if (l.x < 0.0)
            l.x += 1.0;
        if (spherical) {
            // The layer keeps its pitch and only y is recomputed: cylindrical y = 0 is 70 degrees,
            // which is 0.5 - 70/180, about 0.111, in the spherical case.
            const double pitch = clampPitch(std::atan((l.y - 0.5) / kCylK));
            l.y = 0.5 - pitch / kPi;
        } else {
            const double pitch = clampPitch((0.5 - l.y) * kPi);
            // Pitches beyond 70 degrees do not fit a cylindrical panorama and land on its edge, so
            // they do not survive the way back.
            l.y = std::clamp(0.5 + std::tan(pitch) * kCylK, 0.0, 1.0);
        }
    }
}

void LayerImages::adjustCroppedLayerImages(_mapping* mapping, double width, double height)
{
    if (!mapping || mapping->width <= 0 || mapping->height <= 0 || !(width > 0.0) || !(height > 0.0))
        return;
    // The corners are taken clockwise from the top left, in panorama pixels.
    const tpoint TL = mapping->corners[0], TR = mapping->corners[1], BR = mapping->corners[2],
                 BL = mapping->corners[3];
    // Mean slope of the top and bottom edges; a degenerate edge counts as level.
    auto slope = [](tpoint a, tpoint b) { return b.x != a.x ? double(b.y - a.y) / double(b.x - a.x) : 0.0; };
    // alpha is the crop's tilt; the layers are turned by the opposite angle so that they keep
    // their place in the straightened output.
    const double alpha = std::atan((slope(TL, TR) + slope(BL, BR)) / 2.0);
    const double Wo = mapping->width, Ho = mapping->height;
    const double c = std::cos(alpha), s = std::sin(alpha);
    for (_LayerImage& l : layers_) {
        if (l.is3D)
            continue;
        // Both distances are divided by the width so that the rotation works in equal units. For a
        // 4000 x 1000 panorama and a level 2000 x 500 crop at (1000, 250), a centred layer has dx
        // = 0.25 and dy = 0.0625, which become 0.5 and 0.5 in the output.
        const double dx = (l.x * width - TL.x) / width;
        const double dy = (l.y * height - TL.y) / width;
        l.outX = (dx * c + dy * s) * width / Wo;
        l.outY = (-dx * s + dy * c) * width / Ho;
        l.outScale = l.scale * width / Wo;
        l.outAngle = wrapOnce(l.angle - alpha);
    }
}

void LayerImages::adjustCroppedLayerImages(double left, double right, double lower, double upper, bool spherical)
{
    // Has to come first, because y is read below in the projection given by spherical. It also
    // takes effect when the range turns out to be empty.
    setSpherical2D(spherical);
    if (!(right - left > 0.0))
        return;
    const double span = upper - lower;
    for (_LayerImage& l : layers_) {
        if (l.is3D)
            continue;
        // The borders are in degrees: with left 90 and right 270, x = 0.5 is 180 degrees and lands
        // at 0.5.
        l.outX = (360.0 * l.x - left) / (right - left);
        l.outScale = 360.0 * l.scale / (right - left);
        // This angle grows downwards like y, from -90 or -70 at the top edge, so lower is the
        // border nearer the top. For a spherical range of -45 to 45, y = 0.25 gives -45 and outY
        // 0.
        const double a = spherical ? 180.0 * l.y - 90.0 : 140.0 * l.y - 70.0;
        l.outY = span != 0.0 ? (a - lower) / span : 0.0;
        l.outAngle = l.angle;
    }
}

// A negative u is moved round the seam once: -0.25 becomes 0.75, or 270 degrees. Null results are
// skipped.
void LayerImages::convert2DCoordsToRad(double u, double v, double* yaw, double* pitch, bool spherical) const
{
    if (u < 0.0)
        u += 1.0;
    if (yaw)
        *yaw = kTwoPi * u;
    if (pitch)
        *pitch = pitchFromV(v, spherical);
}

// The inverse of convert2DCoordsToRad for yaw and for pitches within the clamp.
void LayerImages::getNormalized2DCoords(double yaw, double pitch, double* u, double* v, bool spherical) const
{
    if (yaw < 0.0)
        yaw += kTwoPi;
    if (u)
        *u = yaw / kTwoPi;
    if (v)
        *v = vFromPitch(pitch, spherical);
}

void LayerImages::get2DLayerPixel2D(_LayerImage* layer, double px, double py, double* vx, double* vy, bool output,
                                    int W, int H) const
{
    if (!hasPicture(layer) || !vx || !vy)
        return;
    const Placement p = placementOf(layer, output);
    const double w = layer->image->width, h = layer->image->height;
    // L and Lh are the drawn width and height. The height follows from the picture's own
    // proportions, not from H.
    const double L = W * p.s, Lh = L * h / w;
    // The pixel is measured from the picture's centre because the layer turns about it. A
    // 200-pixel-wide picture at scale 0.5 on W = 1000 is drawn 500 wide, so px = 200 gives a =
    // 250.
    const double a = px * L / w - L / 2, b = py * Lh / h - Lh / 2;
    *vx = a * std::cos(p.a) - b * std::sin(p.a) + p.x * W;
    *vy = a * std::sin(p.a) + b * std::cos(p.a) + p.y * H;
}

void LayerImages::get2DLayerOutlinePath2D(_LayerImage* layer, _tpointd* corners, bool output, int W, int H) const
{
    if (!hasPicture(layer) || !corners)
        return;
    const Placement p = placementOf(layer, output);
    const double L = W * p.s, Lh = L * layer->image->height / layer->image->width;
    // Clockwise from the top left corner, as seen before the layer is turned.
    const double xs[4] = {-L / 2, L / 2, L / 2, -L / 2}, ys[4] = {-Lh / 2, -Lh / 2, Lh / 2, Lh / 2};
    const double c = std::cos(p.a), s = std::sin(p.a);
    for (int i = 0; i < 4; ++i)
        corners[i] = {xs[i] * c - ys[i] * s + p.x * W, xs[i] * s + ys[i] * c + p.y * H};
}

// Undoes get2DLayerPixel2D: moves the point to the layer's centre, turns it back and scales it to
// picture pixels. px and py are also written for a miss beside the picture.
bool LayerImages::Layer2DIn2DHitTest(int vx, int vy, double* px, double* py, _LayerImage* layer, int W, int H,
                                     bool output, bool, _map_section*, double f) const
{
    if (!hasPicture(layer) || !px || !py)
        return false;
    const Placement p = placementOf(layer, output);
    const double w = layer->image->width, h = layer->image->height;
    // f changes the layer's drawn size but not its centre.
    const double L = W * f * p.s, Lh = L * h / w;
    // A zero or NaN width would spoil the divisions below and counts as a miss.
    if (!(std::fabs(L) > 0.0))
        return false;
    const double dx = vx - p.x * W, dy = vy - p.y * H;
    *px = (dx * std::cos(p.a) + dy * std::sin(p.a)) * w / L + w / 2;
    *py = (-dx * std::sin(p.a) + dy * std::cos(p.a)) * h / Lh + h / 2;
    // The far edges are outside, so a hit always gives a valid pixel once truncated.
    return *px >= 0.0 && *px < w && *py >= 0.0 && *py < h;
}

void LayerImages::Layer2DIn2DMove(double mx, double my, double gx, double gy, _LayerImage* layer, double aspect,
                                  bool wrap) const
{
    if (!hasPicture(layer))
        return;
    const double w = layer->image->width, h = layer->image->height;
    // The grab point's distance from the centre, both ways in units of the picture's width.
    // Grabbing the centre gives 0 and 0, so the centre follows the mouse exactly.
    const double c = (gx - w / 2) / w, d = (gy - h / 2) / w;
    const double t = layer->angle, s = layer->scale;
    double x = mx - (c * std::cos(t) - d * std::sin(t)) * s;
    // The offset is a fraction of the panorama's width, and aspect, width over height, turns it
    // into one of the height.
    const double y = my - s * aspect * (c * std::sin(t) + d * std::cos(t));
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (wrap) {
        // fmod, not a loop: a far drag cannot hang; 0 and 1 themselves stay.
        if (x < 0.0 || x > 1.0) {
            // 2.3 becomes 0.3; -0.2 stays negative in fmod and becomes 0.8 below.
            x = std::fmod(x, 1.0);
            if (x < 0.0)
                x += 1.0;
        }
    } else {
        x = std::clamp(x, 0.0, 1.0);
    }
    layer->x = x;
    layer->y = std::clamp(y, 0.0, 1.0);
}

void LayerImages::Layer2DIn2DRotate(double mx, double my, double sx, double sy, _LayerImage* layer,
                                    double startAngle) const
{
    if (!hasPicture(layer))
        return;
    // Adds the angle swept since the drag began to the angle at its start. Using the start value
    // and not the current one keeps repeated calls during a drag from adding up.
    const double a = startAngle + dragAngle(mx - layer->x, my - layer->y) - dragAngle(sx - layer->x, sy - layer->y);
    if (std::isfinite(a))
        layer->angle = wrapOnce(a);
}

void LayerImages::Layer2DIn2DScale(double mx, double my, double sx, double sy, _LayerImage* layer,
                                   double startScale, double maxWidth) const
{
    if (!hasPicture(layer))
        return;
    const double r1 = std::hypot(mx - layer->x, my - layer->y), r0 = std::hypot(sx - layer->x, sy - layer->y);
    // A distance of zero gives no usable ratio, so the scale stays.
    if (r1 == 0.0 || r0 == 0.0)
        return;
    const double ratio = double(layer->image->height) / layer->image->width;
    // The limit applies to the longer side: with maxWidth 0.5, a picture twice as high as wide
    // stops at 0.25.
    const double s = std::min(maxWidth / std::max(1.0, ratio), startScale * r1 / r0);
    if (std::isfinite(s))
        layer->scale = s;
}

void LayerImages::Layer2DIn2DMove(double yaw, double pitch, double gx, double gy, _LayerImage* layer, bool spherical,
                                  double aspect) const
{
    double u = 0.0, v = 0.0;
    getNormalized2DCoords(yaw, pitch, &u, &v, spherical);
    // Yaw is circular, so a layer leaving one side comes back on the other.
    Layer2DIn2DMove(u, v, gx, gy, layer, aspect, true);
}

void LayerImages::Layer2DIn2DRotate(double yaw, double pitch, double startYaw, double startPitch,
                                    _LayerImage* layer, double startAngle, bool spherical) const
{
    double u = 0.0, v = 0.0, su = 0.0, sv = 0.0;
    getNormalized2DCoords(yaw, pitch, &u, &v, spherical);
    getNormalized2DCoords(startYaw, startPitch, &su, &sv, spherical);
    Layer2DIn2DRotate(u, v, su, sv, layer, startAngle);
}

void LayerImages::Layer2DIn2DScale(double yaw, double pitch, double startYaw, double startPitch, _LayerImage* layer,
                                   double startScale, bool spherical) const
{
    if (!hasPicture(layer))
        return;
    double u = 0.0, v = 0.0, su = 0.0, sv = 0.0;
    getNormalized2DCoords(yaw, pitch, &u, &v, spherical);
    getNormalized2DCoords(startYaw, startPitch, &su, &sv, spherical);
    // The shorter way round the seam.
    auto wrap = [](double d) { return d > 0.5 ? d - 1.0 : d < -0.5 ? d + 1.0 : d; };
    // This variant computes its own distances so that they can cross the seam: with the layer at
    // 0.95 and the mouse at 0.05, the difference of -0.9 becomes 0.1. The flat variant would
    // measure nearly the whole width.
    const double r1 = std::hypot(wrap(u - layer->x), v - layer->y);
    const double r0 = std::hypot(wrap(su - layer->x), sv - layer->y);
    if (r1 == 0.0 || r0 == 0.0)
        return;
    const double ratio = double(layer->image->height) / layer->image->width;
    const double s = std::min(0.5 / std::max(1.0, ratio), startScale * r1 / r0);
    if (std::isfinite(s))
        layer->scale = s;
}

} // namespace orx
