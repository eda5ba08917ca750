// The multi-row 2D view: buffer cache, projection of the connected images,
// grid, outlines and the crop band.

#include "core/preview/renderer_2d.h"

#include "core/blending/render_target.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/lines/line_drawer.h"
#include "core/image/alloc.h"
#include "core/image/samplers.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/preview/preview_renderer.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "io/color_management.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx {

// Row length in pixels for buffer_props_line, whose signature has no room for it. Shared by all
// renderers, so it has to be set to the buffer's width right before layers are drawn through that
// callback.
int32_t dst_buffer_width = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDeg = kPi / 180.0;

using OxRenderer::Mapper;

// Whole extent of each projection in degrees. The cylinder stops at 70 because its height grows
// with the tangent of the latitude, which has no bound towards 90.
const _map_section kSphFull{0, 360, -90, 90};
const _map_section kCylFull{0, 360, -70, 70};

const _map_section* fullOf(bool spherical) { return spherical ? &kSphFull : &kCylFull; }

int typeOf(bool spherical) { return spherical ? OxRenderer::kSpherical : OxRenderer::kCylindrical; }

// Channel 0 goes to the lowest byte and channel 3 to the top one, the transparency byte that
// mapLine tests.
uint32_t pack8(const RGBA8& p)
{
    return uint32_t(p.v[0]) | uint32_t(p.v[1]) << 8 | uint32_t(p.v[2]) << 16 | uint32_t(p.v[3]) << 24;
}

// Compares exactly, without a tolerance: the smallest change of the section counts as another
// view.
bool sameSection(const _map_section& a, const _map_section& b)
{
    return a.yawMin == b.yawMin && a.yawMax == b.yawMax && a.pitchMin == b.pitchMin && a.pitchMax == b.pitchMax;
}

// View section in radians with the aspect fix; false when it is empty.
bool viewRadians(PanoramaMultiRow* doc, DisplayProps* props, int viewW, int viewH, double* l, double* r, double* t,
                 double* b)
{
    // In this section pitch grows down the window, so *t belongs to the top row and a latitude is
    // the negative of a pitch. The callers below change the sign for that reason.
    _map_section s;
    Renderer2D::getCurrentViewSection(doc, props, viewW, viewH, &s);
    *l = s.yawMin * kDeg;
    *r = s.yawMax * kDeg;
    *t = s.pitchMin * kDeg;
    *b = s.pitchMax * kDeg;
    if (!(*t < *b))
        return false;
    VirtualCamera::fixAspectRatio(viewW, viewH, l, r, t, b, typeOf(doc->getSphericalDisplay()));
    return true;
}

} // namespace

namespace {

// As in the 3D view: without blending a fully covered tile part is done.
bool coveredPart2D(int, int x0, int y0, int x1, int y1, void* info)
{
    // Answers whether the half-open rectangle has no pixel left with T = 255, the mark
    // renderBuffer fills in. It stops at the first one still open.
    auto* rec = static_cast<tmapLineInfo2D*>(info);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = rec->buffer + size_t(y) * size_t(rec->width);
        for (int x = x0; x < x1; ++x)
            if ((row[x] >> 24) == 255)
                return false;
    }
    return true;
}

} // namespace

// Row callback of projection.map: draws columns x0 to x1 - 1 of one image into the view buffer.
// `samples` is indexed by the window column itself, not from x0; x and y are the position in the
// source image, and a negative z means there is nothing to draw.
void mapLine(int image, int y, int x0, int x1, _t2DR* samples, void* info)
{
    auto* rec = static_cast<tmapLineInfo2D*>(info);
    const PanoImage* img = rec->images->at(size_t(image));
    uint32_t* row = rec->buffer + size_t(y) * size_t(rec->width);
    const OxRegistration::MRExposureCorrection* ec =
        img->hasExposureCorrection ? img->exposureCorrection : nullptr;
    for (int x = x0; x < x1; ++x) {
        uint32_t& view = row[x];
        // Without transparency the first image to reach a pixel keeps it, so the drawing order
        // decides what is seen in overlaps.
        if (!rec->transparent && (view >> 24) != 0xFF)
            continue;
        const _t2DR& s = samples[x];
        // Written as a negated comparison so that a NaN position is skipped too.
        if (!(s.x >= 0.0) || s.z < 0.0)
            continue;
        // Fully transparent to begin with: a position outside the image keeps this value and fails
        // the T < 0xFF test below, which leaves the view as it was.
        uint32_t pixel = 0xFFFFFFFFu;
        if (rec->mode == IM_NEAREST) {
            const int sx = int(s.x), sy = int(s.y);
            // s.y needs its own test against 0, because int() cuts towards zero and would turn
            // -0.5 into row 0. s.x has been tested above.
            if (s.y >= 0.0 && sx < img->width && sy < img->height)
                pixel = reinterpret_cast<const uint32_t*>(img->rows[sy])[sx];
        } else {
            RGBA8 out;
            pixelByMode(*img, rec->mode, s.x, s.y, out);
            pixel = pack8(out);
        }
        if (ec)
            pixel = ec->apply8bit_fast(pixel, s.z);
        if ((pixel >> 24) < 0xFF) {
            // Halves each channel of both pixels and adds them: 200 and 100 give 100 + 50 = 150.
            // The mask removes the bit shifted in from the next channel, and two halves add up to
            // 254 at most, so nothing carries over. A pixel still holding the background is
            // replaced, not averaged. With three images the last one weighs 1/2 and the first two
            // 1/4 each.
            if (rec->transparent && (view >> 24) < 0xFF)
                pixel = (((pixel >> 1) & 0x7F7F7F) + ((view >> 1) & 0x7F7F7F)) | (pixel & 0xFF000000u);
            view = pixel;
        }
    }
}

unsigned char* buffer_props_line(void* buffer, int y)
{
    return static_cast<unsigned char*>(buffer) + size_t(y) * size_t(dst_buffer_width) * 4;
}

Renderer2D::Renderer2D(QImage* canvas) : canvas(canvas), projection(false, 65, 65, 8)
{
    projection.init(true, 65, 65, 8);
}

Renderer2D::~Renderer2D()
{
    tfree(buffer);
}

void Renderer2D::SizeUpdate(PanoramaBase* doc, DisplayProps*)
{
    // Documents of another kind are ignored.
    if (auto* mr = dynamic_cast<PanoramaMultiRow*>(doc))
        mr->SizeUpdate();
}

void Renderer2D::setTransparent(bool t)
{
    // Overlaps look different in the two modes, so the cached pixels cannot be kept, not even for
    // scrolling.
    if (t != transparent)
        bufferValid = false;
    transparent = t;
}

// Works out the visible part from the scroll bars, in degrees; viewTo takes radians instead. The
// bar ranges stand for the whole content in pixels, the positions for the window's top left corner
// in it. Each output may be null.
bool Renderer2D::getView(double* yaw, double* latitude, double* hfov, double* vfov, DisplayProps* props)
{
    if (!props || !canvas || !document)
        return false;
    const double cw = canvas->width(), ch = canvas->height();
    const double W = std::max(1, props->getHorzBarRange()), H = std::max(1, props->getVertBarRange());
    const double hPos = props->getHorzBarPosition(), vPos = props->getVertBarPosition();
    const double R = 360.0;
    const double left = hPos / W * R;
    // Runs from the first to the last visible column: range 3600, position 900 and a window 801
    // wide give left = 90, last column 170, so hf = 80 and a yaw of 130.
    const double hf = std::min(360.0, (cw + hPos - 1) / W * R - left);
    double upper, lower;
    if (document->getSphericalDisplay()) {
        // Latitude falls linearly down the content: with H = 1800, position 450 and a window 901
        // high, upper is 45 and lower -45.
        upper = std::min(90.0, 90.0 - 180.0 * vPos / H);
        lower = std::max(-90.0, -90.0 - ((ch + vPos - 1) / H - 1) * 180.0);
    } else {
        // k is the cylinder's radius in pixels (content width / 2 pi) and t * k the height of the
        // content's top edge, at 70 degrees. A content row v therefore lies at the tangent (v +
        // 0.5 + t * k) / k, with 0.5 for the pixel's centre.
        const double k = W / kTwoPi, t = std::tan(-70.0 * kDeg);
        upper = std::min(70.0, -std::atan((vPos + 0.5 + t * k) / k) / kDeg);
        lower = std::max(-70.0, -std::atan((ch + vPos - 1 + 0.5 + t * k) / k) / kDeg);
    }
    const double vf = std::fabs(upper - lower);
    if (yaw)
        *yaw = left + hf / 2;
    if (hfov)
        *hfov = hf;
    if (vfov)
        *vfov = vf;
    if (latitude)
        *latitude = std::min(upper, lower) + vf / 2;
    return true;
}

void Renderer2D::viewTo(double yaw, double latitude, DisplayProps* props)
{
    if (!props || !canvas || !document)
        return;
    const double cw = canvas->width(), ch = canvas->height();
    const double W = std::max(1, props->getHorzBarRange()), H = std::max(1, props->getVertBarRange());
    // Content column of the yaw less half the window: range 3600, yaw pi and a window 801 wide
    // give 1800 - 400 = 1400. The result is not limited here and can be negative near the left
    // end.
    props->setHorzBarPosition(int(std::trunc(W * (yaw / kDeg) / 360.0 - std::trunc(cw / 2))));
    if (document->getSphericalDisplay()) {
        props->setVertBarPosition(int(std::trunc(H * (1.0 - (latitude / kDeg + 90.0) / 180.0) - std::trunc(ch / 2))));
    } else {
        const double k = W / kTwoPi;
        // Solves the row formula of getView for the row, so the two must be changed together.
        props->setVertBarPosition(int(std::trunc(k * std::tan(-latitude) - 0.5 - k * std::tan(-70.0 * kDeg) -
                                                 std::trunc(ch / 2))));
    }
}

bool Renderer2D::getImageCenter(PanoramaMultiRow* doc, DisplayProps* props, BaseImage* image, int* x, int* y)
{
    if (!image || !doc)
        return false;
    double cx = 0, cy = 0;
    // Uses the size of the view buffer, not of the canvas, so the answer belongs to the view as
    // last rendered.
    getImgPixelOnScreen(doc->getSphericalDisplay(), props, image, image->width / 2.0, image->height / 2.0, &cx, &cy,
                        bufferWidth, bufferHeight);
    if (x)
        *x = int(std::trunc(cx));
    if (y)
        *y = int(std::trunc(cy));
    return true;
}

void Renderer2D::centerView(PanoramaMultiRow* doc, DisplayProps* props, int index)
{
    if (!doc || !props)
        return;
    std::vector<PanoImage*>& list = *doc->getConnectedImages();
    if (index < 0 || index >= int(list.size()))
        return;
    int cx = 0, cy = 0;
    if (!getImageCenter(doc, props, list[size_t(index)], &cx, &cy))
        return;
    // The centre is relative to the window; adding the bar position makes it a content position. A
    // centre at 700 with position 100 in a window 1000 wide gives 700 + 100 - 500 = 300.
    props->setHorzBarPosition(cx + props->getHorzBarPosition() - bufferWidth / 2);
    props->setVertBarPosition(cy + props->getVertBarPosition() - bufferHeight / 2);
}

void Renderer2D::getCropBand(PanoramaMultiRow* doc, DisplayProps* props, int viewW, int viewH, _tpointd* a,
                             _tpointd* b, int edge)
{
    if (!doc || !props || !a || !b)
        return;
    double l, r, t, bt;
    if (!viewRadians(doc, props, viewW, viewH, &l, &r, &t, &bt))
        return;
    const _map_section& c = doc->cropSection();
    // Edge e runs from corner e to the next: 0 is the bottom (lowest latitude), 1 the right, 2 the
    // top, 3 the left side. moveCropBand numbers its edges differently: left, right, top, bottom.
    const double corners[4][2] = {{c.yawMin, c.pitchMin}, {c.yawMax, c.pitchMin}, {c.yawMax, c.pitchMax},
                                  {c.yawMin, c.pitchMax}};
    const bool spherical = doc->getSphericalDisplay();
    auto toWindow = [&](int i) {
        const double yaw = corners[i][0] * kDeg, lat = corners[i][1] * kDeg;
        const double x = (yaw - l) / ((r - l) / viewW);
        double y;
        if (spherical) {
            const double s = (bt - t) / viewH;
            // The latitude's sign is turned into the section's downward pitch. With t = -90
            // degrees, 1 degree per row and latitude 30, this is -(30 - 90 + 0.5) = 59.5, cut to
            // row 59.
            y = -(lat + t + s / 2) / s;
        } else {
            const double k = viewW / (r - l);
            y = k * std::tan(-lat) - k * std::tan(t);
        }
        return _tpointd{std::trunc(x), std::trunc(y)};
    };
    // Brings any number into 0 to 3, negative ones included: -1 becomes 3.
    const int e = ((edge % 4) + 4) % 4;
    *a = toWindow(e);
    *b = toWindow((e + 1) % 4);
}

void Renderer2D::moveCropBand(PanoramaMultiRow* doc, DisplayProps* props, double value, int edge, int viewW,
                              int viewH)
{
    if (!doc || !props)
        return;
    double l, r, t, b;
    if (!viewRadians(doc, props, viewW, viewH, &l, &r, &t, &b))
        return;
    const double p = (r - l) / viewW, s = (b - t) / viewH;
    const bool spherical = doc->getSphericalDisplay();
    // `value` is a window column for edges 0 and 1 and a row for edges 2 and 3. Both readings are
    // computed, and the switch uses the one that fits the edge.
    const double yaw = (l + p * (value + 0.5)) / kDeg;
    double lat;
    if (spherical) {
        lat = -(t + s * (value + 0.5)) / kDeg;
    } else {
        const double k = viewW / (r - l);
        lat = -std::atan((k * std::tan(t) + value + 0.5) / k) / kDeg;
    }
    _map_section& c = doc->cropSection();
    switch (edge) {
    // The moved side stops half a degree before the opposite one, so the sides cannot cross: with
    // yawMax = 100 a drag to 120 leaves yawMin at 99.5.
    case 0: c.yawMin = std::min(yaw, c.yawMax - 0.5); break;
    case 1: c.yawMax = std::max(yaw, c.yawMin + 0.5); break;
    case 2: c.pitchMax = std::max(lat, c.pitchMin + 0.5); break;
    case 3: c.pitchMin = std::min(lat, c.pitchMax - 0.5); break;
    default: break;
    }
    c.yawMin = std::max(c.yawMin, 0.0);
    c.yawMax = std::min(c.yawMax, 360.0);
    if (spherical) {
        c.pitchMin = std::max(c.pitchMin, -90.0);
        c.pitchMax = std::min(c.pitchMax, 90.0);
    } else {
        // The inner limits of 65 and -65 keep 5 degrees free for the opposite side within the
        // cylinder's 70.
        c.pitchMin = std::clamp(c.pitchMin, -70.0, 65.0);
        c.pitchMax = std::clamp(c.pitchMax, -65.0, 70.0);
    }
    // The limits above can shrink the gap again. With yawMin = 359.8, yawMax is first pushed to
    // 360.3 and then cut to 360; here yawMin moves back to 359.5. The side that gives way is the
    // one with room left.
    if (c.yawMax - c.yawMin < 0.5) {
        if (c.yawMin > 180.0)
            c.yawMin = c.yawMax - 0.5;
        else
            c.yawMax = c.yawMin + 0.5;
    }
    if (c.pitchMax - c.pitchMin < 0.5) {
        if (c.pitchMin > 0.0)
            c.pitchMin = c.pitchMax - 0.5;
        else
            c.pitchMax = c.pitchMin + 0.5;
    }
}

void Renderer2D::drawGrid(PanoramaMultiRow* doc, DisplayProps* props, int colour, LineDrawer* drawer, int viewW,
                          int viewH)
{
    if (!doc || !props || !drawer)
        return;
    double l, r, t, b;
    if (!viewRadians(doc, props, viewW, viewH, &l, &r, &t, &b))
        return;
    const bool spherical = doc->getSphericalDisplay();
    const double s = (b - t) / viewH, p = (r - l) / viewW;
    const double k = viewW / (r - l);
    // Lowest pitch to draw: the end of the projection or of the window, whichever comes first.
    const double limit = std::min(spherical ? kPi / 2 : 70.0 * kDeg, b);
    // Window row of a pitch, which here grows downwards; half a pixel is taken off because
    // coordinates refer to pixel centres.
    auto rowOf = [&](double phi) {
        return spherical ? (phi - t - s / 2) / s : k * std::tan(phi) - 0.5 - k * std::tan(t);
    };
    for (int i = 0; i <= gridRows; ++i) {
        const double phi = i * kPi / gridRows - kPi / 2;
        if (phi > limit || phi < t)
            continue;
        const double y = rowOf(phi);
        if (!(y >= 0 && y < viewH))
            continue;
        // Ends at yaw 360 when the window reaches beyond the content.
        const _tpointd a{-0.5, y}, e{(std::min(kTwoPi, r) - l - p / 2) / p, y};
        if (i == gridRows / 2)
            drawer->drawLine2(&a, &e, colour);
        else
            drawer->drawLine(&a, &e, colour);
    }
    // The vertical lines stop at the last valid pitch, not at the window's bottom edge.
    const double bottom = rowOf(limit);
    for (int i = 0; i <= gridColumns; ++i) {
        const double x = (i * kTwoPi / gridColumns - l - p / 2) / p;
        if (!(x >= 0 && x <= viewW))
            continue;
        const _tpointd a{x, -0.5}, e{x, bottom};
        drawer->drawLine(&a, &e, colour);
    }
}

void Renderer2D::getOutlinePath(int type, const _map_section* full, DisplayProps* props, BaseImage* image, int n,
                                int viewW, int viewH, std::vector<_t2DR>& out)
{
    if (!image || !props)
        return;
    // Goes from the image's own plane to window pixels, and the samples are transformed in place.
    // With a null image or null props `out` stays as it was.
    const Mapper m(false, image->getMapping(image->planeDistance(), true),
                   getMapping(type, props, viewW, viewH, full));
    image->getOutlineSamples(n, out);
    for (_t2DR& p : out)
        m.transform(p);
}

void Renderer2D::drawBand(int type, const _map_section* full, DisplayProps* props, BaseImage* image, int colour,
                          bool thick, LineDrawer* drawer, int viewW, int viewH)
{
    if (!image || !drawer || !props)
        return;
    std::vector<_t2DR> pts;
    // Straight image edges turn into curves in these projections, so the polygon is made of points
    // sampled along the outline rather than of four corners.
    getOutlinePath(type, full, props, image, 16, viewW, viewH, pts);
    const bool cyl = type == OxRenderer::kCylindrical;
    drawer->drawPolygon(pts, true, colour, thick, true, int(std::min(props->getHorzBarRange(), viewW) / 2), cyl,
                        cyl ? props->getVertBarRange() - props->getVertBarPosition() : 0);
}

void Renderer2D::drawLayerImageBand(PanoramaMultiRow* doc, DisplayProps* props, _LayerImage* layer, int colour,
                                    bool thick, LineDrawer* drawer, int viewW, int viewH)
{
    if (!doc || !layer || !layer->image || !doc->layers() || !drawer)
        return;
    const bool spherical = doc->getSphericalDisplay();
    if (layer->is3D) {
        // Writes to the image itself, which a copied _LayerImage shares with the document's layer
        // through its pointer. drawBand takes the placement from there.
        layer->image->orientation = {layer->yaw, layer->pitch, layer->roll, layer->hfov};
        drawBand(typeOf(spherical), fullOf(spherical), props, layer->image, colour, thick, drawer, viewW, viewH);
        return;
    }
    // The transform overwrites the placement with its canvas form, while the document has to keep
    // the relative one.
    _LayerImage copy = *layer;
    PreviewRenderer::transform2DLayerToScreen(doc, props, &copy, 1.0, viewW, viewH);
    _tpointd corners[4];
    doc->layers()->get2DLayerOutlinePath2D(&copy, corners, false, viewW, viewH);
    drawer->drawPolygon(corners, 4, true, colour, thick, false, 100000, !spherical, 100000);
}

// Tells whether the cached pixels can be reused by shifting them along one axis. A move along
// both, another size or another zoom (bar range) needs a full repaint. *dx and *dy are written
// just for an axis that moved, so the caller sets them to 0 first.
bool Renderer2D::scrolled(int width, int height, int* dx, int* dy, const _map_section* section, DisplayProps* props)
{
    if (!bufferValid || width != bufferWidth || height != bufferHeight || sameSection(*section, cachedSection))
        return false;
    const int hp = props->getHorzBarPosition(), vp = props->getVertBarPosition();
    const int hr = props->getHorzBarRange(), vr = props->getVertBarRange();
    if ((hp != cachedHorzPosition && vp != cachedVertPosition) || hr != cachedHorzRange || vr != cachedVertRange)
        return false;
    if (hp != cachedHorzPosition)
        *dx = cachedHorzPosition - hp;
    if (vp != cachedVertPosition)
        *dy = cachedVertPosition - vp;
    return true;
}

void Renderer2D::scrollContent(int dx, int dy)
{
    if ((dx != 0 && dy != 0) || !buffer)
        return;
    const int w = bufferWidth, h = bufferHeight;
    if (dx != 0) {
        if (std::abs(dx) >= w)
            return;
        // Source and destination overlap, hence memmove. With w = 1000 and dx = -30, 970 pixels
        // move from column 30 to column 0; the last 30 columns keep old pixels until renderBuffer
        // repaints them.
        for (int y = 0; y < h; ++y) {
            uint32_t* row = buffer + size_t(y) * size_t(w);
            if (dx > 0)
                std::memmove(row + dx, row, size_t(w - dx) * 4);
            else
                std::memmove(row, row - dx, size_t(w + dx) * 4);
        }
    }
    if (dy != 0 && std::abs(dy) < h) {
        if (dy > 0)
            std::memmove(buffer + size_t(dy) * w, buffer, size_t(h - dy) * size_t(w) * 4);
        else
            std::memmove(buffer, buffer + size_t(-dy) * w, size_t(h + dy) * size_t(w) * 4);
    }
}

void Renderer2D::renderBuffer(PanoramaMultiRow* doc, DisplayProps* props, _trect dirty, const _map_section* section)
{
    // T = 255 marks the pixel as not drawn yet. mapLine and coveredPart2D both rely on it, so the
    // fill has to come before the projection.
    const uint32_t bg = EditorColors::editor_background | 0xFF000000u;
    for (int y = std::max(0, dirty.top); y < std::min(dirty.bottom, bufferHeight); ++y)
        for (int x = std::max(0, dirty.left); x < std::min(dirty.right, bufferWidth); ++x)
            buffer[size_t(y) * bufferWidth + x] = bg;
    std::vector<PanoImage*>* images = doc->getConnectedImages();
    tmapLineInfo2D rec;
    rec.images = images;
    rec.buffer = buffer;
    rec.width = bufferWidth;
    rec.height = bufferHeight;
    rec.mode = IM_NEAREST;
    rec.transparent = transparent;
    const OxRenderer::mappingTransform V =
        getMapping(typeOf(doc->getSphericalDisplay()), props, bufferWidth, bufferHeight);
    projection.update(*images, bufferWidth, bufferHeight, V, V, OxRenderer::mappingTransform::identity(), false);
    // With transparency a covered tile still takes the pixels of further images, so it must not be
    // skipped.
    projection.setSkipTest(transparent ? nullptr : coveredPart2D);
    projection.map(dirty, mapLine, &rec, nullptr, nullptr, nullptr, nullptr);
    // The key for the next call: render compares the section, size and transparency, while
    // scrolled derives the shift from the bar positions.
    cachedSection = *section;
    bufferValid = true;
    cachedHorzPosition = props->getHorzBarPosition();
    cachedVertPosition = props->getVertBarPosition();
    cachedHorzRange = props->getHorzBarRange();
    cachedVertRange = props->getVertBarRange();
    cachedTransparent = transparent;
    lastDirty = dirty;
    ++renders;
}

void Renderer2D::renderGraphics(PanoramaMultiRow* doc, DisplayProps* props, _trect dirty,
                                const _map_section* section, unsigned char* buf, int width, int height, double scale)
{
    if (!doc || !doc->layers())
        return;
    // Works on a copy of the list, as the transform below replaces each layer's relative
    // placement.
    std::vector<_LayerImage> copy;
    doc->layers()->getImageListCopy(&copy);
    if (copy.empty())
        return;
    _trect r;
    r.left = int(dirty.left / scale);
    r.top = int(dirty.top / scale);
    // Half a unit is added to round to the nearest pixel: at scale 2 a right edge of 101 becomes
    // (101 + 1) / 2 = 51.
    r.right = std::min(width, int((dirty.right + scale / 2) / scale));
    r.bottom = std::min(height, int((dirty.bottom + scale / 2) / scale));
    for (_LayerImage& l : copy)
        PreviewRenderer::transform2DLayerToScreen(doc, props, &l, scale, width, height);
    RenderTarget target(0, buf, nullptr, buffer_props_line, nullptr, false);
    // buffer_props_line computes row addresses from this, so it must match `width` before
    // renderLayers writes.
    dst_buffer_width = width;
    _map_section s = *section;
    LayerImages::renderLayers(&copy, target, width, height, false, &s, typeOf(doc->getSphericalDisplay()), 1.0,
                              IM_NEAREST, &r, false, false, true);
}

void Renderer2D::render(PanoramaMultiRow* doc, DisplayProps* props, QImage* canvasImage, LineDrawer* drawer)
{
    if (!doc || !props || !canvasImage || canvasImage->width() == 0 || canvasImage->height() == 0 ||
        doc->getStatus() < 5)
        return;
    const int width = canvasImage->width(), height = canvasImage->height();
    const bool spherical = doc->getSphericalDisplay();
    const int type = typeOf(spherical);
    _map_section section;
    getCurrentViewSection(type, props->getHorzBarRange(), props->getVertBarRange(), props->getHorzBarPosition(),
                          props->getVertBarPosition(), width, height, &section, fullOf(spherical));
    // Covers size, view and transparency. Other changes, such as moved images or edited layers,
    // are not noticed here and need bufferValid cleared. A change of hover or selection needs no
    // new projection, since outlines go onto the canvas and not into the buffer.
    const bool cached = bufferValid && bufferWidth == width && bufferHeight == height && buffer &&
                        sameSection(cachedSection, section) && cachedTransparent == transparent;
    if (!cached) {
        int dx = 0, dy = 0;
        // Has to come before the reallocation, which overwrites the old size that scrolled
        // compares with.
        const bool moved = scrolled(width, height, &dx, &dy, &section, props);
        if (bufferWidth != width || bufferHeight != height || !buffer) {
            tfree(buffer);
            // Cleared so that a failed allocation leaves no pointer to freed memory for the
            // destructor, and the next call tries again.
            buffer = nullptr;
            bufferWidth = width;
            bufferHeight = height;
            buffer = reinterpret_cast<uint32_t*>(talloc(uint32_t(size_t(width) * size_t(height) * 4)));
            if (!buffer)
                throw std::bad_alloc();
        }
        _trect dirty{0, 0, width, height};
        // After a shift only the uncovered strip is repainted: width 1000 and dx = -30 leave
        // columns 970 to 999. A shift beyond the window makes the strip the whole window. In edit
        // mode 12 everything is repainted.
        if (doc->editMode() != 12 && moved) {
            scrollContent(dx, dy);
            if (dx < 0)
                dirty = {std::max(0, width + dx), 0, width, height};
            else if (dx > 0)
                dirty = {0, 0, std::min(dx, width), height};
            if (dy < 0)
                dirty = {0, std::max(0, height + dy), width, height};
            else if (dy > 0)
                dirty = {0, 0, width, std::min(dy, height)};
        }
        renderBuffer(doc, props, dirty, &section);
        // The layers become part of the cached pixels and scroll with them, so the same strip is
        // enough.
        if (doc->editMode() == 7 || doc->editMode() == 12)
            renderGraphics(doc, props, dirty, &section, reinterpret_cast<unsigned char*>(buffer), width, height,
                           1.0);
    }
    if (bufferWidth == width && bufferHeight == height && canvasImage->depth() == 32)
        for (int y = 0; y < height; ++y) {
            // Qt's RGB32 wants 0xFF in the top byte, the buffer keeps transparency there.
            auto* dst = reinterpret_cast<uint32_t*>(canvasImage->scanLine(y));
            const uint32_t* src = buffer + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                dst[x] = src[x] | 0xFF000000u;
        }
    // Applied to the canvas and not to the buffer, whose pixels are reused by later calls and
    // would otherwise be transformed again each time.
    if (doc->colorManagement())
        doc->colorManagement()->applyDisplayTransform(canvasImage, 0, 0, width, height, true);
    if (!drawer)
        return;
    // Edit mode 11 shows the grid even when it is switched off, in its own colour.
    if (props->showGrid() || doc->editMode() == 11)
        drawGrid(doc, props, int(doc->editMode() == 11 ? EditorColors::grid_active : EditorColors::grid), drawer,
                 width, height);
    std::vector<PanoImage*>& list = *doc->getConnectedImages();
    // Drawn before the selected images, whose outlines therefore lie on top. An index outside the
    // list draws nothing.
    const int hover = doc->hoverIndex();
    if (hover >= 0 && hover < int(list.size()) && list[size_t(hover)])
        drawBand(type, fullOf(spherical), props, list[size_t(hover)], int(EditorColors::img_hover), false, drawer,
                 width, height);
    for (PanoImage* img : list)
        if (img && img->selected)
            drawBand(type, fullOf(spherical), props, img, int(EditorColors::img_selected), true, drawer, width,
                     height);
    if (doc->editMode() == 12 && doc->layers()) {
        LayerImages* layers = doc->layers();
        std::vector<_LayerImage>& ll = *layers->getImageList();
        if (layers->hoveredLayer >= 0 && layers->hoveredLayer < int(ll.size())) {
            // The entry is copied, but its image is still the document's.
            _LayerImage c = ll[size_t(layers->hoveredLayer)];
            drawLayerImageBand(doc, props, &c, int(EditorColors::img_hover), false, drawer, width, height);
        }
        for (const _LayerImage& l : ll)
            if (l.image && l.image->selected) {
                _LayerImage c = l;
                drawLayerImageBand(doc, props, &c, int(EditorColors::img_selected), true, drawer, width, height);
            }
    }
    if (doc->editMode() == 7)
        for (int e = 0; e < 4; ++e) {
            // Drawn last, so the crop band stays visible above the grid and the outlines.
            _tpointd a, b;
            getCropBand(doc, props, width, height, &a, &b, e);
            drawer->drawLine2(&a, &b, int(EditorColors::img_selected));
        }
}

} // namespace orx
