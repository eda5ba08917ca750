/*
 * Keeps hotspots in a singly linked list that owns its records with their polygons and bitmaps,
 * and does the geometry for placing, moving, scaling, turning and hit-testing them. Positions are
 * fractions of the panorama size, so pixel-based calls also take W and H. Where a record has a
 * polygon, its vertices are the master and the x, y, w, h box is derived from them; for bitmaps x,
 * y is the centre. List order is stacking order, with later records on top. Embedded bitmaps are
 * turned into a 3D orientation by getOrientation3D, and the panorama hit test runs that rule
 * backwards.
 */
#include "core/editing/hotspots/hotspots.h"

#include "app/shell/host/pano_interface.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/pano_image.h"
#include "io/format_bridge.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace orx {

// Outlines in a unit square with y pointing down, shared by all instances. They hold zeros until
// the first constructor here runs fillUnitShapes; later constructors write the same values again.
_tpointd Hotspots::ArrowUpPoly[7];
_tpointd Hotspots::ArrowRightPoly[7];
_tpointd Hotspots::ArrowDownPoly[7];
_tpointd Hotspots::ArrowLeftPoly[7];
_tpointd Hotspots::CirclePoly[64];

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFlareSide = 64;

// Truncation toward zero, kept inside the int range (NaN gives 0).
int32_t truncToInt(double v)
{
    if (!(v == v))
        return 0;
    // Converting a double outside the int range is undefined behaviour, so the clamp has to come
    // before the cast.
    v = std::clamp(v, -2147483000.0, 2147483000.0);
    return int32_t(v);
}

void fillUnitShapes()
{
    static const _tpointd up[7] = {{0, 1}, {0.25, 0.5}, {0, 0.5}, {0.5, 0}, {1, 0.5}, {0.75, 0.5}, {1, 1}};
    static const _tpointd right[7] = {{0, 0}, {0.5, 0.25}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0.5, 0.75}, {0, 1}};
    static const _tpointd down[7] = {{0, 0}, {0.25, 0.5}, {0, 0.5}, {0.5, 1}, {1, 0.5}, {0.75, 0.5}, {1, 0}};
    static const _tpointd left[7] = {{1, 0}, {0.5, 0.25}, {0.5, 0}, {0, 0.5}, {0.5, 1}, {0.5, 0.75}, {1, 1}};
    std::copy(up, up + 7, Hotspots::ArrowUpPoly);
    std::copy(right, right + 7, Hotspots::ArrowRightPoly);
    std::copy(down, down + 7, Hotspots::ArrowDownPoly);
    std::copy(left, left + 7, Hotspots::ArrowLeftPoly);
    for (int k = 0; k < 64; ++k) {
        // The points start at the right (1, 0.5) and go towards larger y: k = 16 gives a quarter
        // turn and (0.5, 1).
        const double a = k * 2.0 * kPi / 64.0;
        Hotspots::CirclePoly[k] = {0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a)};
    }
}

// The unit shape of a type 0..4 and its point count; null otherwise.
const _tpointd* unitShape(int type, int* count)
{
    switch (type) {
    case kHotspotArrowUp: *count = 7; return Hotspots::ArrowUpPoly;
    case kHotspotArrowRight: *count = 7; return Hotspots::ArrowRightPoly;
    case kHotspotArrowDown: *count = 7; return Hotspots::ArrowDownPoly;
    case kHotspotArrowLeft: *count = 7; return Hotspots::ArrowLeftPoly;
    case kHotspotCircle: *count = 64; return Hotspots::CirclePoly;
    default: *count = 0; return nullptr;
    }
}

// Maps the unit shape into the record's box: with x = 0.2 and w = 0.4 a shape point at 0.25 lands
// at 0.3. Returns null for types without a unit shape; otherwise the caller owns the polygon.
tPolygon* buildOutline(const myHotSpot* r)
{
    int n = 0;
    const _tpointd* shape = unitShape(r->type, &n);
    if (!shape)
        return nullptr;
    auto poly = std::make_unique<tPolygon>();
    for (int i = 0; i < n; ++i)
        poly->append(new tVertex(r->x + shape[i].x * r->w, r->y + shape[i].y * r->h));
    return poly.release();
}

// The marker in R, G, B, alpha order: a golden star of one horizontal and two
// diagonal rays (six points) around a near-white centre, on transparency.
const std::array<uint8_t, kFlareSide * kFlareSide * 4>& flareTable()
{
    // Built once, on the first call, and shared from then on.
    static const auto table = [] {
        std::array<uint8_t, kFlareSide * kFlareSide * 4> t{};
        // For side 64 this is 31.5, between pixels 31 and 32, which keeps the star symmetric.
        const double c = (kFlareSide - 1) / 2.0;
        const double dirs[3] = {0.0, kPi / 3.0, 2.0 * kPi / 3.0};
        for (int y = 0; y < kFlareSide; ++y)
            for (int x = 0; x < kFlareSide; ++x) {
                const double dx = x - c, dy = y - c;
                const double r = std::sqrt(dx * dx + dy * dy) / c; // 0 centre .. 1 edge
                double ray = 0.0;
                for (double a : dirs) {
                    // Distance of the pixel from the line through the centre at angle a. The line
                    // runs to both sides of the centre, which is why three directions give six
                    // points.
                    const double across = std::fabs(-dx * std::sin(a) + dy * std::cos(a));
                    ray = std::max(ray, std::exp(-across * across / 2.0));
                }
                // Fades the rays to zero at the inscribed circle. In the corners r reaches about
                // 1.41, so the max keeps the factor from going negative.
                ray *= std::max(0.0, 1.0 - r);
                // A small bright core: 1 at the centre and about 0.61 at r = 0.1.
                const double core = std::exp(-r * r / 0.02);
                const double a = std::min(1.0, ray + core);
                const double white = std::min(1.0, core * 1.2);
                uint8_t* p = &t[(y * kFlareSide + x) * 4];
                p[0] = uint8_t(std::lround(255.0 * (1.0 - white) + 255.0 * white));
                p[1] = uint8_t(std::lround(200.0 * (1.0 - white) + 250.0 * white));
                p[2] = uint8_t(std::lround(60.0 * (1.0 - white) + 235.0 * white));
                p[3] = uint8_t(std::lround(255.0 * a));
            }
        return t;
    }();
    return table;
}

QString trHotspot(const char* text) { return QCoreApplication::translate("Hotspots", text); }

// Stays silent when the host interface or its callback is absent, so callers must also report the
// failure through their return value.
void errorSlot41(const QString& text)
{
    if (PanoInterface && PanoInterface->progMsgBoxError)
        PanoInterface->progMsgBoxError(text.toStdWString().c_str(), trHotspot("Fehler").toStdWString().c_str());
}

void errorSlot9(const QString& text)
{
    if (PanoInterface && PanoInterface->messageBoxError)
        PanoInterface->messageBoxError(text.toStdWString().c_str(), trHotspot("Fehler").toStdWString().c_str());
}

// Brings a relative horizontal difference into -0.5..0.5 (the panorama wraps).
double wrapHalf(double d)
{
    // One correction is enough for differences between -1.5 and 1.5. A pointer at 0.95 and a
    // centre at 0.05 differ by 0.9, which becomes -0.1, the short way across the seam.
    if (d > 0.5)
        d -= 1.0;
    else if (d < -0.5)
        d += 1.0;
    return d;
}

// Loads a hotspot bitmap; null (with the messages of the bitmap rules) when
// it cannot be used.
PanoImage* loadBitmap(const char* path)
{
    detail::FileProperties props;
    // The properties are read first so that the side limit is checked before an image of that size
    // is allocated.
    if (!detail::readFileProperties(path, 0, 1, nullptr, &props)) {
        errorSlot41(trHotspot("Unbekanntes Bildformat in Datei %s !").replace("%s", QString::fromUtf8(path)));
        return nullptr;
    }
    if (props.width > kHotspotBitmapMaxSide || props.height > kHotspotBitmapMaxSide) {
        errorSlot9(trHotspot("Hotspot-Bitmaps dürfen nur eine maximale Breite oder Höhe von %d Pixel aufweisen!")
                       .replace("%d", QString::number(kHotspotBitmapMaxSide)));
        return nullptr;
    }
    std::unique_ptr<PanoImage> img = std::make_unique<PanoImage>(props.width, props.height, PT_BGRA8);
    // A failure here returns null without a message from this function, and the unique_ptr frees
    // the image. On success the caller takes ownership.
    if (!detail::readFilePixels(path, img.get(), 0, 1, nullptr, false, nullptr))
        return nullptr;
    return img.release();
}

// Hit test of a placed embedded bitmap at panorama pixel (x, y) of a
// spherical or cylindrical panorama: the pixel's direction, by the inverse of
// the placement rule of getOrientation3D, mapped into the bitmap.
bool panoramaEmbeddedHit(const BaseImage* bitmap, const _map_section* s, int projectionType, int x, int y, int W,
                         int H, double* outX, double* outY)
{
    // The inverse rule exists for projection types 2 and 4; other types report no hit.
    if (W <= 0 || H <= 0 || (projectionType != 2 && projectionType != 4))
        return false;
    const double range = s->yawMax - s->yawMin;
    const double rad = kPi / 180.0;
    _ImageOrientation dir;
    // The added 0.5 takes the direction through the middle of the pixel rather than its left edge.
    dir.yaw = s->yawMin + (x + 0.5) / W * range;
    const double v = (y + 0.5) / H;
    // Type 4 is linear in pitch. The sign is flipped because row 0 belongs to pitchMin while the
    // resulting pitch is positive at the top.
    if (projectionType == 4) {
        dir.pitch = -(s->pitchMin + v * (s->pitchMax - s->pitchMin));
    } else {
        if (!(range > 0.0))
            return false;
        // t is the relative row at which the pitch is 0: a section from -45 to 45 gives 0.5. The
        // limits of 89.999 keep the tangent finite near the poles.
        const double t = 1.0 / (std::tan(-std::min(89.999, s->pitchMax) * rad) /
                                    std::tan(std::max(-89.999, s->pitchMin) * rad) +
                                1.0);
        // Radius of the cylinder in pixels: 3600 columns over 360 degrees give about 573. The row
        // distance from t, divided by this radius, is the tangent of the pitch.
        const double r = W / (range * rad);
        dir.pitch = std::atan((t - v) * H / r) / rad;
    }
    dir.roll = 0.0;
    // The centre direction of a probe turned like a camera looking there.
    BaseImage probe(1, 1, PT_BGRA8);
    probe.orientation = dir;
    tP4D d;
    probe.getImgCenter(&d);
    double px = 0.0, py = 0.0;
    if (!VirtualCamera::hitsImage(bitmap, d, &px, &py))
        return false;
    *outX = px;
    *outY = py;
    return true;
}

} // namespace

Hotspots::Hotspots() { fillUnitShapes(); }

// Makes a deep copy in the same order, so indices stay valid between the two lists. The selection
// is not carried over.
Hotspots::Hotspots(Hotspots* other) : Hotspots()
{
    if (!other)
        return;
    myHotSpot** tail = &first;
    for (const myHotSpot* r = other->first; r; r = r->next) {
        // The struct copy also takes over the raw pointers of the source. They must be nulled
        // before anything below can throw, or freeRecord would delete the polygon and bitmap that
        // the source still owns.
        auto copy = std::make_unique<myHotSpot>(*r);
        copy->next = nullptr;
        copy->poly = nullptr;
        copy->bitmap = nullptr;
        try {
            if (r->poly)
                copy->poly = new tPolygon(r->poly);
            if (r->bitmap)
                copy->bitmap = new PanoImage(r->bitmap);
        } catch (...) {
            freeRecord(copy.release());
            clear();
            throw;
        }
        *tail = copy.release();
        tail = &(*tail)->next;
    }
}

Hotspots::~Hotspots() { clear(); }

void Hotspots::freeRecord(myHotSpot* record)
{
    if (!record)
        return;
    delete record->poly;
    delete record->bitmap;
    delete record;
}

// The bitmap is obtained before a record exists, so a cancelled file choice or a failed load
// returns -1 and leaves the list unchanged. Flare types get the built-in marker, and other types
// start without a bitmap.
int Hotspots::addHotspot(double x, double y, double w, double h, int type, int fillColour, int lineColour,
                         int transition)
{
    char path[1024];
    path[0] = 0;
    std::unique_ptr<PanoImage> bitmap;
    if (type == kHotspotBitmap) {
        if (!PanoInterface || !PanoInterface->getHotspotBitmapFilename || !PanoInterface->getHotspotBitmapFilename(path))
            return -1;
        // Forces a terminator in case the callback filled the whole buffer.
        path[sizeof path - 1] = 0;
        bitmap.reset(loadBitmap(path));
        if (!bitmap)
            return -1;
    } else if (type >= kHotspotFlareFirst && type <= kHotspotFlareLast) {
        bitmap.reset(createLensFlareSymbol());
    }
    auto r = std::make_unique<myHotSpot>();
    r->type = type;
    r->builtShape = type;
    r->x = x;
    r->y = y;
    r->w = w;
    r->h = h;
    // A share of the section's yaw range: in a 360 degree panorama 0.1 is 36 degrees wide.
    r->embeddedWidth = 0.1f;
    r->rotation = 0.0f;
    r->fillColor = uint32_t(fillColour);
    r->lineColor = uint32_t(lineColour);
    r->transition = uint32_t(transition);
    // Copies the full 1024 bytes, so bitmapPath must be at least as large as this buffer.
    std::memcpy(r->bitmapPath, path, sizeof path);
    r->bitmap = bitmap.release();
    createStdPoly(r.get());
    return addHotspot(r.release());
}

// Takes ownership and appends at the end, on top of the others; returns the new index, or -1 for
// null. The record must not already be in a list, because its next pointer is reset and would cut
// that list off.
int Hotspots::addHotspot(myHotSpot* record)
{
    if (!record)
        return -1;
    record->next = nullptr;
    int index = 0;
    myHotSpot** tail = &first;
    while (*tail) {
        tail = &(*tail)->next;
        ++index;
    }
    *tail = record;
    return index;
}

int Hotspots::size() const
{
    int n = 0;
    for (const myHotSpot* r = first; r; r = r->next)
        ++n;
    return n;
}

// Walks from the head, so the cost grows with the index. A negative index or one past the end
// gives null.
myHotSpot* Hotspots::at(int index) const
{
    if (index < 0)
        return nullptr;
    myHotSpot* r = first;
    while (r && index-- > 0)
        r = r->next;
    return r;
}

// Returns 1 after unlinking and freeing the record, which makes the caller's pointer invalid and
// lowers the index of later hotspots by one. A record that is not in this list is left alone and
// gives 0.
int Hotspots::deleteHS(myHotSpot* record)
{
    if (!record)
        return 0;
    // Walking over the links instead of the records lets the head be removed without a special
    // case.
    for (myHotSpot** link = &first; *link; link = &(*link)->next) {
        if (*link != record)
            continue;
        *link = record->next;
        if (selected == record)
            selected = nullptr;
        freeRecord(record);
        return 1;
    }
    return 0;
}

void Hotspots::clear()
{
    while (first) {
        myHotSpot* next = first->next;
        freeRecord(first);
        first = next;
    }
    // The selection points into the list, so it must not outlive the records.
    selected = nullptr;
}

PanoImage* Hotspots::createLensFlareSymbol()
{
    auto img = std::make_unique<PanoImage>(kFlareSide, kFlareSide, PT_BGRA8);
    const auto& t = flareTable();
    for (int y = 0; y < kFlareSide; ++y) {
        unsigned char* row = img->rows[y];
        for (int x = 0; x < kFlareSide; ++x) {
            const uint8_t* s = &t[(y * kFlareSide + x) * 4];
            // The table is in R, G, B order and the image in B, G, R, so red and blue change
            // places.
            row[x * 4 + 0] = s[2];
            row[x * 4 + 1] = s[1];
            row[x * 4 + 2] = s[0];
            // The image stores transparency instead of opacity: a fully opaque table value of 255
            // becomes 0.
            row[x * 4 + 3] = uint8_t(255 - s[3]);
        }
    }
    return img.release();
}

// Gives the record the outline that belongs to its type and current box. For types without a unit
// shape an existing polygon stays as it is.
void Hotspots::createStdPoly(myHotSpot* record)
{
    if (!record)
        return;
    tPolygon* poly = buildOutline(record);
    if (!poly)
        return;
    delete record->poly;
    record->poly = poly;
}

// Rebuilds the outline after a change of type among the arrows and the circle. builtShape
// remembers which type the polygon was made for, so repeated calls do nothing and leave edited
// vertices alone.
void Hotspots::updateShape(myHotSpot* record)
{
    if (!record || record->type < kHotspotArrowUp || record->type > kHotspotCircle ||
        record->type == record->builtShape)
        return;
    // Built before the old polygon is deleted, so a failed allocation leaves the record intact.
    tPolygon* poly = buildOutline(record);
    delete record->poly;
    record->poly = poly;
    record->builtShape = record->type;
}

// Brings the box back in line with the vertices. Records without a polygon keep their own x, y, w
// and h, which are then the only source of their position.
void Hotspots::updateDimensions(myHotSpot* record)
{
    if (!record || !record->poly)
        return;
    _trectd r;
    getDRect(record, &r);
    record->x = r.left;
    record->y = r.top;
    record->w = r.right - r.left;
    record->h = r.bottom - r.top;
}

void Hotspots::getDRect(myHotSpot* record, _trectd* out)
{
    if (!record || !out)
        return;
    // The start values are inverted so that the first vertex replaces them. With no vertices the
    // result is a tiny box at 10000, far outside the panorama.
    double l = 10000.0, t = 10000.0, r = -10000.0, b = -10000.0;
    if (record->poly)
        for (const tVertex* v = record->poly->head; v; v = v->next) {
            l = std::min(l, v->x);
            r = std::max(r, v->x);
            t = std::min(t, v->y);
            b = std::max(b, v->y);
        }
    // Keeps the box from having zero width, which rescale would otherwise see as a box it cannot
    // derive a factor from.
    if (r - l < 0.0001)
        r = l + 0.0001;
    if (b - t < 0.0001)
        b = t + 0.0001;
    *out = {l, t, r, b};
}

// Gives the bounding box in panorama pixels, widened by half a pixel before truncation. Scale
// matters for bitmaps without a polygon. With scale 0 or less, or with neither polygon nor bitmap,
// the output is left untouched.
void Hotspots::getRect(int W, int H, myHotSpot* record, _trect* out, double scale)
{
    if (!record || !out)
        return;
    if (record->poly) {
        double l = 100.0 * W, t = 100.0 * H, r = -100.0 * W, b = -100.0 * H;
        for (const tVertex* v = record->poly->head; v; v = v->next) {
            const double vx = v->x * W, vy = v->y * H;
            l = std::min(l, vx);
            r = std::max(r, vx);
            t = std::min(t, vy);
            b = std::max(b, vy);
        }
        *out = {truncToInt(l - 0.5), truncToInt(t - 0.5), truncToInt(r + 0.5), truncToInt(b + 0.5)};
    } else if (record->bitmap && scale > 0.0) {
        const double cx = record->x * W, cy = record->y * H;
        // A smaller scale makes the box larger in panorama pixels: a bitmap 64 wide at scale 0.5
        // reaches 64 pixels to either side of its centre.
        const double hw = record->bitmap->width * 0.5 / scale, hh = record->bitmap->height * 0.5 / scale;
        *out = {truncToInt(cx - hw - 0.5), truncToInt(cy - hh - 0.5), truncToInt(cx + hw + 0.5),
                truncToInt(cy + hh + 0.5)};
    }
}

// Works for records with a bitmap, where x, y is the centre. For others the output keeps its old
// value.
void Hotspots::getCenter(int W, int H, myHotSpot* record, _tpointd* out)
{
    if (!record || !out || !record->bitmap)
        return;
    *out = {record->x * W, record->y * H};
}

void Hotspots::getScaledRubberbandPts(int W, int H, myHotSpot* record, tpoint* pts, double scale)
{
    if (!record || !pts)
        return;
    // Must come first, since the box read below may lag behind the vertices.
    updateDimensions(record);
    double L, T, w, h;
    if (record->type >= kHotspotArrowUp && record->type <= kHotspotFreeForm) {
        L = record->x * W;
        T = record->y * H;
        w = record->w * W;
        h = record->h * H;
    } else {
        _trect r;
        getRect(W, H, record, &r, scale);
        L = r.left;
        T = r.top;
        w = double(r.right) - r.left;
        h = double(r.bottom) - r.top;
    }
    // Fixes the handle numbers that selectedPoint returns and rescale expects: 0 to 3 are the
    // corners clockwise from the top left, then 4 left, 5 top, 6 right and 7 bottom.
    const double xs[8] = {L, L + w, L + w, L, L, L + w / 2, L + w, L + w / 2};
    const double ys[8] = {T, T, T + h, T + h, T + h / 2, T, T + h / 2, T + h};
    for (int i = 0; i < 8; ++i)
        pts[i] = {truncToInt(xs[i] + 0.5), truncToInt(ys[i] + 0.5)};
}

int Hotspots::selectedPoint(int x, int y, int W, int H, myHotSpot* record, int tolerance)
{
    if (!record || record->type > kHotspotFreeForm)
        return -1;
    tpoint pts[8];
    getScaledRubberbandPts(W, H, record, pts, 1.0);
    // The lowest matching index wins, so on a small shape a corner is preferred to a side. The
    // 64-bit difference cannot overflow for distant points.
    for (int i = 0; i < 8; ++i)
        if (std::abs(int64_t(pts[i].x) - x) <= tolerance && std::abs(int64_t(pts[i].y) - y) <= tolerance)
            return i;
    return -1;
}

// Moves the sides that belong to the handle to pixel (x, y), two for a corner and one for a side
// handle, then fits the polygon to the new box.
void Hotspots::rescale(int x, int y, int W, int H, myHotSpot* record, int handle)
{
    if (!record || record->type > kHotspotFreeForm || W <= 0 || H <= 0 || handle < 0 || handle > 7)
        return;
    updateDimensions(record);
    const double oldX = record->x, oldY = record->y, oldW = record->w, oldH = record->h;
    const double rx = double(x) / W, ry = double(y) / H, minW = 2.0 / W, minH = 2.0 / H;
    const bool left = handle == 0 || handle == 3 || handle == 4;
    const bool top = handle == 0 || handle == 1 || handle == 5;
    const bool right = handle == 1 || handle == 2 || handle == 6;
    const bool bottom = handle == 2 || handle == 3 || handle == 7;
    // The right edge stays fixed and the left edge stops two pixels before it. With W = 1000, x =
    // 0.2 and w = 0.3, a pointer at 600 gives x = 0.498 and w = 0.002. The top edge works the same
    // way.
    if (left) {
        const double r = record->x + record->w;
        record->x = std::min(rx, r - minW);
        record->w = r - record->x;
    }
    if (top) {
        const double b = record->y + record->h;
        record->y = std::min(ry, b - minH);
        record->h = b - record->y;
    }
    if (right) {
        record->w = rx - record->x;
        if (record->w < 0.0)
            record->w = minW;
    }
    if (bottom) {
        record->h = ry - record->y;
        if (record->h < 0.0)
            record->h = minH;
    }
    if (!record->poly)
        return;
    // The old box is the reference for the vertices: a width going from 0.2 to 0.3 gives 1.5, so a
    // vertex 0.1 from the old left edge ends 0.15 from the new one. The lower limit of 0.001 keeps
    // the outline from collapsing onto a line, after which no later drag could spread it again.
    const double sx = oldW > 0.0 ? std::max(0.001, record->w / oldW) : 1.0;
    const double sy = oldH > 0.0 ? std::max(0.001, record->h / oldH) : 1.0;
    for (tVertex* v = record->poly->head; v; v = v->next) {
        v->x = (v->x - oldX) * sx + record->x;
        v->y = (v->y - oldY) * sy + record->y;
    }
}

// Shifts the record by a distance in pixels of a W by H panorama.
void Hotspots::deltaMove(int dx, int dy, int W, int H, myHotSpot* record)
{
    if (!record || W <= 0 || H <= 0)
        return;
    const double mx = double(dx) / W, my = double(dy) / H;
    record->x += mx;
    record->y += my;
    // The centre of an embedded bitmap is held inside the panorama; other hotspots may be moved
    // past its border.
    if (record->type == kHotspotBitmap && record->embedded == 1) {
        record->x = std::clamp(record->x, 0.0, 1.0);
        record->y = std::clamp(record->y, 0.0, 1.0);
    }
    if (!record->poly)
        return;
    for (tVertex* v = record->poly->head; v; v = v->next) {
        v->x += mx;
        v->y += my;
    }
    // Derives the box from the moved vertices again, so that rounding cannot make the two drift
    // apart.
    updateDimensions(record);
}

// Converts the relative placement of an embedded bitmap into an orientation. The call also changes
// the record, whose x and y are clamped to 0..1. For projection types not handled below the pitch
// in out keeps its previous value.
void Hotspots::getOrientation3D(_ImageOrientation* out, myHotSpot* record, _map_section* section, int projectionType,
                                tpoint size, BaseImage* bitmap)
{
    if (!out || !record || !section)
        return;
    const double range = section->yawMax - section->yawMin;
    // The same limit of 140 degrees is applied in scaleEmbeddedHS.
    out->hfov = std::min(140.0, record->embeddedWidth * range);
    out->roll = normalizeRotation(record->rotation);
    out->yaw = section->yawMin + record->x * range;
    record->x = std::clamp(record->x, 0.0, 1.0);
    record->y = std::clamp(record->y, 0.0, 1.0);
    const double rad = kPi / 180.0;
    if (projectionType == 2) {
        // The row of pitch 0, as in panoramaEmbeddedHit. The two calculations must stay inverse to
        // each other, or clicks would miss the place computed here.
        const double t = 1.0 / (std::tan(-std::min(89.999, section->pitchMax) * rad) /
                                    std::tan(std::max(-89.999, section->pitchMin) * rad) +
                                1.0);
        const double r = size.x / (range * rad);
        out->pitch = std::atan((t - record->y) * size.y / r) / rad;
    } else if (projectionType == 4) {
        // For a section from -90 to 90, y = 0.25 gives a pitch of 45.
        out->pitch = -(section->pitchMin + record->y * (section->pitchMax - section->pitchMin));
    } else if (projectionType == 512 && bitmap && bitmap->width > 0 && bitmap->height > 0) {
        // For type 512 the fields hold multiples of the bitmap size instead of degrees. With a
        // panorama 2000 wide, a bitmap 500 wide and x = 0.5, g is 4 and yaw 1.5: the unscaled
        // bitmap would start at pixel 750 and be centred on 1000.
        bitmap->planar = true;
        const double g = double(size.x) / bitmap->width;
        out->yaw = record->x * g - 0.5;
        out->pitch = record->y * size.y / bitmap->height - 0.5;
        out->hfov = record->embeddedWidth * g;
        out->roll = -normalizeRotation(record->rotation);
    }
}

// Turns the hotspot by the angle between press and pointer as seen from its centre. It starts from
// the rotation at the press, so repeated moves within a drag do not add up.
void Hotspots::rotateEmbeddedHS(double x, double y, double pressX, double pressY, double startRotation,
                                myHotSpot* record, double aspect)
{
    if (!record || !(aspect > 0.0))
        return;
    const double a = wrapHalf(x - record->x), c = wrapHalf(pressX - record->x);
    // Dividing by the aspect, width over height, puts vertical fractions into the same unit as
    // horizontal ones; otherwise the angles would be distorted.
    const double b = (y - record->y) / aspect, d = (pressY - record->y) / aspect;
    const double n1 = std::sqrt(a * a + b * b), n0 = std::sqrt(c * c + d * d);
    // On the centre the angle is undefined: keep the rotation.
    if (!(n1 > 0.0) || !(n0 > 0.0))
        return;
    // Angle from the downward vertical. The clamp is needed because rounding can push the ratio
    // just past 1, where acos gives NaN.
    double alpha = std::acos(std::clamp(b / n1, -1.0, 1.0));
    const double beta = std::acos(std::clamp(d / n0, -1.0, 1.0));
    // acos does not tell left from right. When the pointer is on the other side of the vertical
    // than the press, the angle is continued beyond half a turn.
    if (a * c < 0.0)
        alpha = 2.0 * kPi - alpha;
    // The side of the press decides the sign. Pressed right of the centre (90 degrees) and dragged
    // straight above it (180 degrees), delta is -90, so a rotation of 0 becomes 270.
    const double delta = (c >= 0.0 ? beta - alpha : alpha - beta) * 180.0 / kPi;
    record->rotation = normalizeRotation(double(float(startRotation + delta)));
}

void Hotspots::scaleEmbeddedHS(double x, double y, double pressX, double pressY, double startWidth,
                               myHotSpot* record, double sectionWidth, bool planar)
{
    if (!record)
        return;
    const double a = wrapHalf(x - record->x), c = wrapHalf(pressX - record->x);
    const double d1 = std::sqrt(a * a + (y - record->y) * (y - record->y));
    const double d0 = std::sqrt(c * c + (pressY - record->y) * (pressY - record->y));
    double w = record->embeddedWidth;
    if (d1 > 0.00001 && d0 > 0.00001)
        w = startWidth * d1 / d0;
    // sectionWidth is in degrees here: for 360 the width stops at about 0.389. Planar panoramas
    // have no angle to limit and only obey the bound of 1 below.
    if (!planar && w * sectionWidth > 140.0)
        w = 140.0 / sectionWidth;
    if (w > 1.0)
        w = 1.0;
    if (std::isfinite(w))
        record->embeddedWidth = float(w);
}

// With a view, embedded bitmaps are tested through it using the view size; without one, (x, y) is
// taken as a panorama pixel. outX and outY are written for hits on embedded bitmaps and otherwise
// left unchanged.
myHotSpot* Hotspots::getHotspotAt(_map_section* section, int projectionType, EmbeddedHitTest* view, int x, int y,
                                  int W, int H, int viewWidth, int viewHeight, double scale, double* outX,
                                  double* outY)
{
    // Last to first: the later record lies on top.
    const int n = size();
    for (int i = n - 1; i >= 0; --i) {
        myHotSpot* r = at(i);
        if (r->type == kHotspotBitmap && r->embedded == 1) {
            if (!r->bitmap || !section)
                continue;
            // Starts from the bitmap's present orientation so that fields getOrientation3D leaves
            // alone survive. The result must be stored back before the test, which receives the
            // placement through the bitmap.
            _ImageOrientation o = r->bitmap->orientation;
            getOrientation3D(&o, r, section, projectionType, {W, H}, r->bitmap);
            r->bitmap->orientation = o;
            double px = 0.0, py = 0.0;
            const bool hit = view ? view->hit(r->bitmap, section, x, y, viewWidth, viewHeight, &px, &py)
                                  : panoramaEmbeddedHit(r->bitmap, section, projectionType, x, y, W, H, &px, &py);
            if (hit) {
                if (outX)
                    *outX = px;
                if (outY)
                    *outY = py;
                return r;
            }
            continue;
        }
        if (!r->poly && !r->bitmap)
            continue;
        // An inverted box that contains no point, for the case that getRect leaves it untouched.
        _trect box{1, 1, 0, 0};
        getRect(W, H, r, &box, scale);
        if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom)
            return r;
    }
    return nullptr;
}

float Hotspots::normalizeRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    // fmod keeps the sign of its argument, so -90 stays -90 and needs the added turn to become
    // 270.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    float f = float(r);
    // A value just below 0 or 360 can round onto 360 in float.
    if (!(f >= 0.0f) || f >= 360.0f)
        f = 0.0f;
    return f;
}

// Stores the text whole or not at all: a field of size 4 takes up to 3 bytes plus the terminator,
// and longer text returns false with the old content kept. Null text empties the field. Text and
// field must not overlap, as memcpy requires.
bool Hotspots::setText(char* field, std::size_t size, const char* text)
{
    if (!field || size == 0)
        return false;
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n >= size)
        return false;
    if (n)
        std::memcpy(field, text, n);
    field[n] = 0;
    return true;
}

} // namespace orx
