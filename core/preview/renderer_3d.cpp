// The working area of a multi-row project window and its 3D view.

#include "core/preview/renderer_3d.h"

#include "core/blending/render_target.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/lines/line_drawer.h"
#include "core/image/alloc.h"
#include "core/image/bmp_io.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/timer.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/preview/renderer_2d.h"
#include "core/preview/thumbnail_renderer.h"
#include "core/preview/tooltip_window.h"
#include "core/projection/mapper.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "io/color_management.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace orx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Multiplies the full 4x4 matrix by v as a column vector, w included. drawSegments applies the
// perspective matrix with it, and drawSphere the camera matrix first and then the perspective one.
tP4D apply(const tmatrix4x4& m, const tP4D& v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3) * v.w,
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3) * v.w,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3) * v.w,
            m(3, 0) * v.x + m(3, 1) * v.y + m(3, 2) * v.z + m(3, 3) * v.w};
}

// The first image holds pixel data.
bool hasData(const std::vector<PanoImage*>& list)
{
    return !list.empty() && list[0] && list[0]->hasStorage();
}

// Gives null both for a null document and for one of another kind, so a single test in the caller
// covers both cases.
PanoramaMultiRow* multiRow(PanoramaBase* doc) { return dynamic_cast<PanoramaMultiRow*>(doc); }

} // namespace

// Draws one line of a tile for one image: for view columns x0 to x1 - 1 it takes the nearest
// source pixel at the position the engine put into samples and merges it into the view buffer.
// Both samples and the buffer row are indexed by the absolute view column, not by the distance
// from x0. It serves two callers: render3DView for the panorama images and renderGraphics3DView,
// with overlay set, for layer pictures.
void mapLine3D(int image, int y, int x0, int x1, _t2DR* samples, void* info)
{
    auto* rec = static_cast<tmapLineInfo3D*>(info);
    const PanoImage* img = rec->images->at(size_t(image));
    uint32_t* row = rec->buffer + size_t(y) * size_t(rec->width);
    const OxRegistration::MRExposureCorrection* ec =
        img->hasExposureCorrection ? img->exposureCorrection : nullptr;
    const int w = img->width, h = img->height;
    unsigned char* const* rows = img->rows;
    const bool overlay = rec->overlay, blend = rec->blend;
    for (int x = x0; x < x1; ++x) {
        uint32_t& view = row[x];
        // Without blending a covered pixel keeps its image: nothing to sample.
        if (!overlay && !blend && (view >> 24) != 255)
            continue;
        const _t2DR& s = samples[x];
        // The negated comparisons also reject NaN, which a plain s.x < 0.0 would let through.
        // Testing before the conversion to int matters too: -0.5 would truncate to 0 and wrongly
        // hit the first column.
        if (s.z < 0.0 || !(s.x >= 0.0) || !(s.y >= 0.0))
            continue;
        const int sx = int(s.x), sy = int(s.y);
        if (sx >= w || sy >= h)
            continue;
        // The pixel is read as one 32-bit word, so the image rows must hold four bytes per pixel.
        // A source pixel with T = 255 has no data and leaves the view as it was.
        uint32_t p = reinterpret_cast<const uint32_t*>(rows[sy])[sx];
        const uint32_t T = p >> 24;
        if (T == 255)
            continue;
        if (overlay) {
            // The view keeps its own T byte, and the three colour channels are mixed with weight
            // 255 - T for the picture and T for the view. The 127 rounds to nearest: with T = 51,
            // picture 200 and view 100, (200 * 204 + 100 * 51 + 127) / 255 gives 180.
            uint32_t r = view & 0xFF000000u;
            for (int k = 0; k < 24; k += 8)
                r |= ((((p >> k) & 0xFF) * (255 - T) + ((view >> k) & 0xFF) * T + 127) / 255) << k;
            view = r;
            continue;
        }
        // Overlay pictures have left the loop body by now, so the exposure correction reaches
        // panorama images but not layer pictures.
        if (ec)
            p = ec->apply8bit_fast(p, s.z);
        // The first image to reach an empty pixel is stored at full strength. In blend mode a
        // later one is averaged with what is there, so for three images a, b and c the result
        // weighs about a quarter, a quarter and a half. Halving and masking each channel before
        // the addition keeps a carry from spilling into the next channel: 201 and 101 give 100 +
        // 50 = 150.
        if ((view >> 24) == 255)
            view = p;
        else if (blend)
            view = (((p >> 1) & 0x7F7F7F) + ((view >> 1) & 0x7F7F7F)) | (p & 0xFF000000u);
    }
}

namespace {

// In the opaque view a covered pixel keeps its image: a tile part whose
// pixels are all covered has nothing left to draw.
bool coveredPart(int, int x0, int y0, int x1, int y1, void* info)
{
    // The record is the same one mapLine3D writes through, so the answer depends on what earlier
    // images have left in the buffer. One pixel with T = 255 is enough to have the part drawn.
    auto* rec = static_cast<tmapLineInfo3D*>(info);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = rec->buffer + size_t(y) * size_t(rec->width);
        for (int x = x0; x < x1; ++x)
            if ((row[x] >> 24) == 255)
                return false;
    }
    return true;
}

} // namespace

// The 2D renderer and the thumbnail renderer are made without a document of their own. The 2D one
// is given it right after, as null if the document is not multi-row, and render sets it again on
// every paint that passes its first checks.
Renderer3D::Renderer3D(PanoramaBase* document, void* host)
    : PreviewRenderer(document, host), projection(false, 65, 65, 8)
{
    projection.init(true, 65, 65, 8);
    initSphereVertices();
    camera = new VirtualCamera(5.0, 165.0);
    renderer2D = new Renderer2D(nullptr);
    renderer2D->document = multiRow(document);
    thumbnails = new ThumbnailRenderer(nullptr);
}

Renderer3D::~Renderer3D()
{
    // The view buffer comes from talloc and must go back through tfree, while the three helpers
    // are plain new objects.
    delete camera;
    delete renderer2D;
    delete thumbnails;
    tfree(viewBuffer);
}

// Fills the grid points of a unit sphere, row by row from the pole at y = -1. A row has
// sphereColumns + 1 points, the last repeating the direction of the first, so 30 rows of 61 points
// make 1830. drawSphere uses the same row stride and must change along with this layout.
void Renderer3D::initSphereVertices()
{
    sphereVertices.resize(size_t(sphereRows) * size_t(sphereColumns + 1));
    for (int i = 0; i < sphereRows; ++i)
        for (int j = 0; j <= sphereColumns; ++j) {
            // Rows are 180 / 30 = 6 degrees apart, columns 360 / 60 = 6 degrees. Row 0 collapses
            // into the pole, row 15 lies at 90 degrees and so at y = 0, and the last row stops at
            // 174 degrees, short of the other pole.
            const double t = i * kPi / sphereRows, f = j * 2 * kPi / sphereColumns - 2 * kPi;
            sphereVertices[size_t(i) * (sphereColumns + 1) + j] = {std::sin(f) * std::sin(t), -std::cos(t),
                                                                   std::cos(f) * std::sin(t), 1.0};
        }
    sphereVertexCount = int(sphereVertices.size());
}

// Picks the drawer for outlines and the grid. One set from outside wins; otherwise an own drawer
// is kept between paints and rebuilt when the canvas pointer changes. The canvas is remembered so
// that drawSegments and drawSphere, which get no canvas, can ask for the same drawer again.
LineDrawer* Renderer3D::drawerFor(QImage* canvas)
{
    if (lineDrawer)
        return lineDrawer;
    if (!ownDrawer_ || drawerCanvas_ != canvas) {
        ownDrawer_ = std::make_unique<LineDrawerQt>(canvas, true);
        drawerCanvas_ = canvas;
    }
    return ownDrawer_.get();
}

// Must be called after changes that the cache test in render does not look at, such as the images'
// pixels or orientation, the layers, or a switch into or out of edit mode 12. Camera moves need no
// call.
void Renderer3D::setInvalid()
{
    cacheValid = false;
    renderer2D->setInvalid();
}

void Renderer3D::setTransparent(bool t)
{
    transparent = t;
    renderer2D->setTransparent(t);
}

// Lets the part that draws the current display mode set the size, then reports the document's
// panorama size. A finished result is tested before the 2D mode, as render also prefers the
// finished image there. A document that is not multi-row gives an empty size.
tpoint Renderer3D::SizeUpdate(PanoramaBase* doc, DisplayProps* props)
{
    PanoramaMultiRow* mr = multiRow(doc);
    if (!mr)
        return {};
    if (mr->getDisplayMode() == kDisplaySourceImages)
        thumbnails->SizeUpdate(mr, props);
    else if (mr->getStatus() > 11 && mr->resultImage())
        mr->SizeUpdate();
    else if (mr->getDisplayMode() == kDisplay2D)
        renderer2D->SizeUpdate(mr, props);
    else
        mr->SizeUpdate();
    return {mr->panoWidth(), mr->panoHeight()};
}

void Renderer3D::centerView(DisplayProps* props, int index)
{
    PanoramaMultiRow* mr = multiRow(panorama);
    if (!mr)
        return;
    if (mr->getDisplayMode() == kDisplay2D) {
        renderer2D->centerView(mr, props, index);
        return;
    }
    std::vector<PanoImage*>& list = *mr->getConnectedImages();
    if (index < 0 || index >= int(list.size()) || !list[size_t(index)])
        return;
    // Only the direction is taken over; roll and field of view stay as the user had them. The
    // changed yaw or pitch makes the cache test in render fail, so the next paint projects anew.
    camera->yaw = list[size_t(index)]->orientation.yaw;
    camera->pitch = list[size_t(index)]->orientation.pitch;
}

bool Renderer3D::getView(double* yaw, double* pitch, double* hfov, double* vfov, DisplayProps* props)
{
    PanoramaMultiRow* mr = multiRow(panorama);
    if (!mr || mr->getDisplayMode() == kDisplaySourceImages)
        return false;
    if (mr->getDisplayMode() == kDisplay2D)
        return renderer2D->getView(yaw, pitch, hfov, vfov, props);
    _trect r;
    if (props)
        props->GetClientRect(&r);
    // The client rectangle gives the view size if there is one, else the size of the last painted
    // canvas. The lower limit of 1 keeps the aspect ratio valid before the first paint.
    const int w = r.right > 0 ? r.right : std::max(1, canvasWidth), h = r.bottom > 0 ? r.bottom : std::max(1, canvasHeight);
    if (yaw)
        *yaw = camera->yaw;
    if (pitch)
        *pitch = camera->pitch;
    if (hfov)
        *hfov = camera->hfov;
    // The vertical angle is not stored in the camera but derived from the horizontal one and the
    // view's shape. The helper works in radians, hence the conversion on the way in and out.
    if (vfov)
        *vfov = VirtualCamera::hfov2vfov(camera->hfov * kDeg, w, h) / kDeg;
    return true;
}

void Renderer3D::viewTo(double yaw, double pitch, DisplayProps* props)
{
    PanoramaMultiRow* mr = multiRow(panorama);
    if (!mr || mr->getDisplayMode() == kDisplaySourceImages)
        return;
    if (mr->getDisplayMode() == kDisplay2D) {
        renderer2D->viewTo(yaw, pitch, props);
        return;
    }
    // The camera holds degrees, so the radians passed in are converted: pi / 2 becomes 90. No
    // range check is made here.
    camera->yaw = yaw / kDeg;
    camera->pitch = pitch / kDeg;
}

// Projects the images through the camera into the whole buffer, whatever region is being painted.
// It does not look at the cache; render decides whether a call is needed. Invalid sizes or null
// pointers leave the buffer untouched.
void Renderer3D::render3DView(VirtualCamera* cam, std::vector<PanoImage*>& images, uint32_t* buffer, int width,
                              int height, bool blend)
{
    if (!cam || !buffer || width < 1 || height < 1)
        return;
    // T = 255 marks every pixel as still empty. mapLine3D and coveredPart both rely on this, while
    // the colour bits already show the background where no image lands.
    std::fill_n(buffer, size_t(width) * size_t(height), EditorColors::editor_background | 0xFF000000u);
    tmapLineInfo3D rec;
    rec.images = &images;
    rec.buffer = buffer;
    rec.width = width;
    rec.height = height;
    rec.blend = blend;
    const tmatrix4x4 C = cam->getCameraMatrix();
    projection.update(images, width, height, cam->getMapping(width, height, true), cam->getInverseMapping(width, height),
                      C, false);
    // Skipping covered parts is right only for the opaque view. With blending, later images still
    // have to be averaged into pixels that are already covered, so the test must be taken out
    // again.
    projection.setSkipTest(blend ? nullptr : coveredPart);
    _trect whole{0, 0, width, height};
    projection.map(whole, mapLine3D, &rec, nullptr, nullptr, nullptr, nullptr);
    ++projections;
}

// Merges the layer pictures into the finished view buffer in list order, so later layers lie on
// top. It must run after render3DView, whose fill would wipe them out.
void Renderer3D::renderGraphics3DView(VirtualCamera* cam, PanoramaMultiRow* doc, uint32_t* buffer, int width,
                                      int height)
{
    if (!doc || !doc->layers() || doc->editMode() != 12 || doc->layers()->getImageList()->empty())
        return;
    for (const _LayerImage& src : *doc->layers()->getImageList()) {
        // The loop works on a copy of the layer record, but the picture behind it is shared:
        // setting its orientation below changes the picture itself.
        _LayerImage l = src;
        if (!l.image)
            continue;
        if (l.is3D) {
            auto* pic = dynamic_cast<PanoImage*>(l.image);
            // mapLine3D reads source pixels as 32-bit words, so pictures of any other depth are
            // passed over.
            if (!pic || pic->bytesPerPixel != 4)
                continue;
            pic->orientation = {l.yaw, l.pitch, l.roll, l.hfov};
            std::vector<PanoImage*> one{pic};
            tmapLineInfo3D rec;
            rec.images = &one;
            rec.buffer = buffer;
            rec.width = width;
            rec.height = height;
            rec.overlay = true;
            // A separate engine without a skip test is used, because overlays are meant to land on
            // covered pixels, which coveredPart would leave out.
            OxRenderer::Projection engine(true, 65, 65, 8);
            engine.update(one, width, height, cam->getMapping(width, height, true),
                          cam->getInverseMapping(width, height), cam->getCameraMatrix(), false);
            _trect whole{0, 0, width, height};
            engine.map(whole, mapLine3D, &rec, nullptr, nullptr, nullptr, nullptr);
        } else {
            LayerImages::render2DLayerInto3D(cam, buffer, width, height, &l, doc->getSphericalDisplay());
        }
    }
}

// Turns points along the image's outline into camera space by chaining the image's matrix and the
// camera's, with lens distortion taken into account if the image has it. At most 4 * n points are
// written, so out needs room for that many.
void Renderer3D::getOutlinePath3D(BaseImage* image, VirtualCamera* cam, int n, tP4D* out)
{
    if (!image || !cam || !out)
        return;
    const double d = image->planeDistance();
    OxRenderer::mappingTransform src(OxRenderer::kRectilinear, image->width, image->height, d, 0, 0,
                                     cam->getCameraMatrix() * image->getImageMatrix(d),
                                     image->hasDistortion ? image->distortion : nullptr, &image->crop, 0, 0, 0);
    const OxRenderer::Mapper m(false, src, OxRenderer::mappingTransform());
    std::vector<_t2DR> outline;
    image->getOutlineSamples(n, outline);
    for (size_t i = 0; i < outline.size() && i < size_t(4 * n); ++i) {
        _t2DR p = outline[i];
        m.transform(p);
        out[i] = {p.x, p.y, p.z, 1.0};
    }
}

// Draws a closed line through points given in camera space; the last point is joined to the first.
// The camera's target size must have been set beforehand, since the aspect ratio and the screen
// coordinates depend on it.
void Renderer3D::drawSegments(const tP4D* points, int count, int colour, bool thick)
{
    LineDrawer* drawer = drawerFor(drawerCanvas_);
    if (!drawer)
        return;
    const tmatrix4x4 P = camera->getPerspectiveTransform(
        camera->hfov * kDeg, double(camera->dstHeight) / std::max(1, camera->dstWidth));
    for (int k = 0; k < count; ++k) {
        tP4D a = points[k], b = points[(k + 1) % count];
        a.w = b.w = 1.0;
        // Clipping in space has to come before the projection, because a point behind the camera
        // would otherwise turn up mirrored on the screen. It works on the copies a and b, so the
        // neighbouring segment still starts from the unclipped point.
        if (!camera->clipLine3D(&a, &b))
            continue;
        a = apply(P, a);
        b = apply(P, b);
        camera->transform2ScreenCoord(&a);
        camera->transform2ScreenCoord(&b);
        if (!camera->clipLineScreen(&a, &b))
            continue;
        const _tpointd pa{a.x, a.y}, pb{b.x, b.y};
        if (thick)
            drawer->drawLine2(&pa, &pb, colour);
        else
            drawer->drawLine(&pa, &pb, colour);
    }
}

void Renderer3D::drawBand(BaseImage* image, int colour, bool thick, int, int)
{
    if (!image)
        return;
    // The array size must stay four times the sample count passed on: 4 * 12 = 48. The same holds
    // for the 32 points and the count of 8 in drawLayerImageBand.
    tP4D pts[48];
    getOutlinePath3D(image, camera, 12, pts);
    drawSegments(pts, 48, colour, thick);
}

void Renderer3D::drawLayerImageBand(PanoramaMultiRow* doc, _LayerImage* layer, int colour, bool thick, int width,
                                    int height)
{
    if (!layer || !layer->image || !doc)
        return;
    if (layer->is3D) {
        // A 3D layer is outlined like a panorama image, so its angles are first written to the
        // shared picture, from which the outline is computed. A flat layer gets its outline path
        // from LayerImages instead.
        layer->image->orientation = {layer->yaw, layer->pitch, layer->roll, layer->hfov};
        drawBand(layer->image, colour, thick, width, height);
        return;
    }
    tP4D pts[32];
    LayerImages::get2DLayerOutlinePath3D(camera, layer, 8, pts, doc->getSphericalDisplay());
    drawSegments(pts, 32, colour, thick);
}

// Draws the grid from the precomputed sphere points: first the circles, then the lines between
// neighbouring rows. The points are in world space, so the camera matrix is applied here, unlike
// in drawSegments.
void Renderer3D::drawSphere(int colour)
{
    LineDrawer* drawer = drawerFor(drawerCanvas_);
    if (!drawer)
        return;
    const int W = camera->dstWidth, H = camera->dstHeight;
    const tmatrix4x4 P = camera->getPerspectiveTransform(camera->hfov * kDeg, double(H) / std::max(1, W));
    const tmatrix4x4 C = camera->getCameraMatrix();
    const int cols = sphereColumns + 1;
    auto segment = [&](const tP4D& va, const tP4D& vb, bool thick) {
        tP4D a = apply(C, va), b = apply(C, vb);
        // A segment with an end behind or almost beside the camera is dropped whole instead of
        // being clipped. This avoids dividing by a depth near zero, and the steps of six degrees
        // keep the gaps short.
        if (a.z < 0.01 || b.z < 0.01)
            return;
        a = apply(P, a);
        b = apply(P, b);
        camera->transform2ScreenCoord(&a);
        camera->transform2ScreenCoord(&b);
        if (!camera->clipLineScreen(&a, &b))
            return;
        // Points far off the view can get huge coordinates; the clamp keeps them within the range
        // of a 32-bit int. A segment with both ends beyond the same edge cannot cross the view and
        // is left out.
        auto clampI = [](double v) { return std::clamp(v, -2147483647.0, 2147483647.0); };
        const _tpointd pa{clampI(a.x), clampI(a.y)}, pb{clampI(b.x), clampI(b.y)};
        if ((pa.x < 0 && pb.x < 0) || (pa.y < 0 && pb.y < 0) || (pa.x >= W && pb.x >= W) || (pa.y >= H && pb.y >= H))
            return;
        if (thick)
            drawer->drawLine2(&pa, &pb, colour);
        else
            drawer->drawLine(&pa, &pb, colour);
    };
    for (int i = 0; i < sphereRows; ++i)
        for (int j = 0; j <= sphereColumns; ++j) {
            // The last column is joined to column 0, which points the same way, so that segment
            // has practically no length. The thick circle is row 30 / 2 = 15, the equator.
            const int jn = j == sphereColumns ? 0 : j + 1;
            segment(sphereVertices[size_t(i) * cols + j], sphereVertices[size_t(i) * cols + jn], i == sphereRows / 2);
        }
    // The lines start at row 1, since row 0 is the single pole point where they would all run
    // together.
    for (int i = 2; i < sphereRows; ++i)
        for (int j = 0; j <= sphereColumns; ++j)
            segment(sphereVertices[size_t(i - 1) * cols + j], sphereVertices[size_t(i) * cols + j], false);
}

// Paints the region for the current display mode, then the help panel. In the 3D view the
// projection goes into the view buffer, which is copied to the canvas, colour-managed and finally
// overdrawn with outlines and grid. The canvas must have 32 bits per pixel; anything else is
// ignored.
void Renderer3D::render(PanoramaBase* doc, DisplayProps* props, QImage* canvas, QRect rect)
{
    PanoramaMultiRow* mr = multiRow(doc);
    if (!mr || !canvas || canvas->isNull() || canvas->depth() != 32)
        return;
    // centerView, getView and viewTo work on this member, so they act on the document painted
    // last.
    panorama = doc;
    renderer2D->document = mr;
    renderer2D->canvas = canvas;
    const int cw = canvas->width(), ch = canvas->height();
    const int left = std::max(rect.left(), 0), top = std::max(rect.top(), 0);
    // QRect's right and bottom are inclusive, while the loops below use exclusive ends: a
    // rectangle of width 100 at 0 has right() = 99 and gives 100 here.
    const int right = std::min(rect.right() + 1, cw), bottom = std::min(rect.bottom() + 1, ch);
    if (cw != canvasWidth || ch != canvasHeight || !viewBuffer) {
        canvasWidth = cw;
        canvasHeight = ch;
        tfree(viewBuffer);
        // The buffer always matches the canvas size. If the allocation fails the pointer is null,
        // and the condition above makes the next paint try again even at the same size.
        viewBuffer = reinterpret_cast<uint32_t*>(talloc(uint32_t(size_t(cw) * size_t(ch) * 4)));
        if (!viewBuffer)
            throw std::bad_alloc();
        cacheValid = false;
    }
    // A rendered panorama has released its working images: the 2D and 3D
    // tabs show the finished image as a flat view, as single-row projects do.
    if (mr->getDisplayMode() != kDisplaySourceImages && mr->getStatus() > 11 && mr->resultImage() &&
        mr->resultImage()->hasStorage()) {
        PreviewRenderer::render(doc, props, canvas, rect);
        return;
    }
    LineDrawer* drawer = drawerFor(canvas);
    std::vector<PanoImage*>& connected = *mr->getConnectedImages();
    const QRect region(QPoint(left, top), QPoint(right, bottom));
    try {
        const int mode = mr->getDisplayMode();
        if (mode == kDisplaySourceImages && ThumbnailRenderer::pixelsOf(mr, 0)) {
            thumbnails->render(mr, props, canvas, region, drawer);
        } else if (mode == kDisplay2D && hasData(connected)) {
            renderer2D->render(mr, props, canvas, drawer);
        } else if (mode != kDisplaySourceImages && hasData(connected)) {
            // Must come before any outline or grid is drawn, because those take the aspect ratio
            // and screen size from the camera.
            camera->setDstSize(cw, ch);
            timeb t0;
            Timer::start(&t0);
            // Comparing doubles for equality is fine here, as the cached values are plain copies
            // of the camera's. Hover, selection and grid need no place in the test, since they are
            // drawn on the canvas in every paint and not into the buffer.
            const bool cached = cacheValid && cachedWidth == cw && cachedHeight == ch && cachedLeft == left &&
                                cachedTop == top && cachedRight == right && cachedBottom == bottom &&
                                cachedPitch == camera->pitch && cachedYaw == camera->yaw &&
                                cachedRoll == camera->roll && cachedFov == camera->hfov &&
                                cachedTransparent == transparent;
            if (!cached) {
                render3DView(camera, connected, viewBuffer, cw, ch, transparent);
                // Layer pictures become part of the cached buffer, unlike their outlines.
                if (mr->editMode() == 12)
                    renderGraphics3DView(camera, mr, viewBuffer, cw, ch);
                cachedWidth = cw;
                cachedHeight = ch;
                cacheValid = true;
                cachedTransparent = transparent;
                cachedLeft = left;
                cachedTop = top;
                cachedRight = right;
                cachedBottom = bottom;
                cachedPitch = camera->pitch;
                cachedYaw = camera->yaw;
                cachedRoll = camera->roll;
                cachedFov = camera->hfov;
            }
            for (int y = top; y < bottom; ++y) {
                auto* dst = reinterpret_cast<uint32_t*>(canvas->scanLine(y));
                const uint32_t* src = viewBuffer + size_t(y) * cw;
                // The top byte means T in the view buffer but alpha in the canvas. Setting it to
                // 255 makes the pixel opaque whatever T was.
                for (int x = left; x < right; ++x)
                    dst[x] = src[x] | 0xFF000000u;
            }
            // The transform runs on the canvas copy, so the cached buffer is never converted
            // twice, and before the outlines, so their colours stay as defined.
            if (mr->colorManagement())
                mr->colorManagement()->applyDisplayTransform(canvas, left, top, right, bottom, true);
            // The hover outline goes first, so the thicker selection outline covers it when an
            // image is both.
            const int hover = mr->hoverIndex();
            if (hover >= 0 && hover < int(connected.size()) && connected[size_t(hover)])
                drawBand(connected[size_t(hover)], int(EditorColors::img_hover), false, cw, ch);
            for (PanoImage* img : connected)
                if (img && img->selected)
                    drawBand(img, int(EditorColors::img_selected), true, cw, ch);
            if (mr->editMode() == 12 && mr->layers()) {
                LayerImages* layers = mr->layers();
                std::vector<_LayerImage>& ll = *layers->getImageList();
                if (layers->hoveredLayer >= 0 && layers->hoveredLayer < int(ll.size())) {
                    // drawLayerImageBand gets a copy of the layer record, though the picture it
                    // points to is still the shared one.
                    _LayerImage c = ll[size_t(layers->hoveredLayer)];
                    drawLayerImageBand(mr, &c, int(EditorColors::img_hover), false, cw, ch);
                }
                for (const _LayerImage& l : ll)
                    if (l.image && l.image->selected) {
                        _LayerImage c = l;
                        drawLayerImageBand(mr, &c, int(EditorColors::img_selected), true, cw, ch);
                    }
            }
            if (props && props->showGrid())
                drawSphere(int(EditorColors::grid));
            timeb t1;
            Timer::start(&t1);
            // The millisecond difference may be negative and is made up by the seconds: from 10 s
            // 900 ms to 11 s 100 ms is 1000 - 800 = 200.
            const long long ms = (long long)(t1.time - t0.time) * 1000 + (t1.millitm - t0.millitm);
            char text[128];
            std::snprintf(text, sizeof text, "Render: %d ms %d,%d %d,%d", int(ms), left, top, cw, ch);
            if (BmpIO::debugOut)
                BmpIO::debugOut(text);
        } else {
            const uint32_t bg = EditorColors::editor_background | 0xFF000000u;
            // Without image data the region is simply cleared. A rectangle that misses the canvas
            // gives a negative width, which is raised to 0.
            for (int y = top; y < bottom; ++y)
                std::fill_n(reinterpret_cast<uint32_t*>(canvas->scanLine(y)) + left, std::max(0, right - left), bg);
            if (mr->colorManagement())
                mr->colorManagement()->applyDisplayTransform(canvas, left, top, right, bottom, true);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Painting goes on: the help panel is still drawn.
    }
    copyHelpPanel(doc, canvas, rect);
}

// Clears the rectangle, projects the connected images over the full 360 by 180 degrees and
// replaces what remained without data. Rows are fetched through getLine, and one that comes back
// null is skipped. Other kinds of document skip the drawing and get just the colour transform.
void Renderer3D::renderThumb(PanoramaBase* doc, _trect* rect, void* user, unsigned char* (*getLine)(void*, int),
                             int width, int height, int bufferWidth, int bufferHeight)
{
    PanoramaMultiRow* mr = multiRow(doc);
    if (!rect || !getLine)
        return;
    if (mr) {
        const uint32_t bg = EditorColors::editor_background | 0xFF000000u;
        for (int y = rect->top; y < rect->bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(getLine(user, y));
            if (row)
                std::fill(row + rect->left, row + rect->right, bg);
        }
        std::vector<PanoImage*>& list = *mr->getConnectedImages();
        if (hasData(list)) {
            RenderTarget target(0, user, nullptr, getLine, nullptr, false);
            const _map_section s{0, 360, -90, 90};
            _trect covered;
            Renderer::projectImages(list, target, width, height, &covered, &s, OxRenderer::kSpherical, IM_NEAREST,
                                    nullptr, nullptr, mr->colorManagement(), false, mr->getStatus() < 9,
                                    rect->left, rect->top);
        }
        for (int y = rect->top; y < rect->bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(getLine(user, y));
            if (!row)
                continue;
            // Any pixel that is not fully opaque, thus also one with a partial T, becomes plain
            // background; no mixing is done in the preview.
            for (int x = rect->left; x < rect->right; ++x)
                if ((row[x] >> 24) != 0)
                    row[x] = bg;
        }
    }
    if (doc && doc->colorManagement())
        doc->colorManagement()->applyDisplayTransform(user, getLine, bufferWidth, bufferHeight, rect->left, rect->top,
                                                      rect->left + width, rect->top + height, true);
}

} // namespace orx
