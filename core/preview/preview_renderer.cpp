/*
 * Paints one frame of the working area into a 32-bit QImage. render fills the dirty area with the
 * background, then draws the result image, the selection thumbnails or the placed source images,
 * followed by layers, the display colour transform and hotspots. These steps write raw pixels;
 * only after the top bytes are set to 0xFF does a QPainter add the overlays, with the help panel
 * last. Source positions are counted in 1/4096 pixel. Pens and the brush are copies of the
 * EditorColors words and go stale when the profile changes.
 */
#include "core/preview/preview_renderer.h"

#include "core/document/panorama_base.h"
#include "core/preview/detail/pixel_copy.h"
#include "core/preview/editor_colors.h"
#include "core/preview/thumbnail_renderer.h"
#include "core/preview/tooltip_window.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace orx {

std::string PreviewRenderer::strrender1 =
    QCoreApplication::translate("PreviewRenderer", "Horizont").toUtf8().toStdString();

namespace {

// The mask drops the top byte, so a word that carries transparency there still gives a plain
// opaque pen.
QPen pen(uint32_t word, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen p(QColor::fromRgb(word & 0xFFFFFFu), width, style);
    p.setCapStyle(Qt::SquareCap);
    p.setJoinStyle(Qt::BevelJoin);
    return p;
}

} // namespace

// Handed to RenderTarget as its row accessor, so the untyped pointer must be a QImage. A row
// outside the image gives null instead of an address beyond the pixels.
unsigned char* getQILine(void* image, int y)
{
    auto* img = static_cast<QImage*>(image);
    if (!img || y < 0 || y >= img->height())
        return nullptr;
    return img->scanLine(y);
}

// Blends b over a, with b's top byte as transparency: 0 gives b, 255 gives a. At 128, a channel of
// 10 in a and 250 in b gives (10 * 128 + 250 * 127 + 127) / 255 = 130. The top byte of a is kept.
unsigned mergePixels(unsigned a, unsigned b)
{
    const unsigned t = b >> 24;
    unsigned out = a & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned ac = (a >> shift) & 255, bc = (b >> shift) & 255;
        out |= ((ac * t + bc * (255 - t) + 127) / 255) << shift;
    }
    return out;
}

PreviewRenderer::PreviewRenderer(PanoramaBase* document, void* host) : panorama(document)
{
    // Owned by the renderer and deleted in the destructor.
    helpPanel = new TooltipWindow(host);
    setEditorColors();
    // The static initialiser may have run before a translator was installed, so the text is
    // translated again here.
    strrender1 = QCoreApplication::translate("PreviewRenderer", "Horizont").toUtf8().toStdString();
    font = QFont(QStringLiteral("Tahoma"));
    font.setBold(true);
    font.setPixelSize(11);
}

PreviewRenderer::~PreviewRenderer()
{
    delete helpPanel;
}

// Takes a snapshot of the current colours; call it again after EditorColors::setProfile, or the
// overlays keep the former scheme.
void PreviewRenderer::setEditorColors()
{
    penSelected = pen(EditorColors::img_selected, 1);
    penSelected2 = pen(EditorColors::img_selected, 2);
    penSelected3 = pen(EditorColors::img_selected, 3);
    penDragLine = pen(EditorColors::drag_line, 1);
    penInverse = pen(EditorColors::img_selected_inv, 1);
    penInversePale = pen(EditorColors::img_selected_inv_pale, 1);
    penPale = pen(EditorColors::img_selected_pale, 1);
    penPaleDashed = pen(EditorColors::img_selected_pale, 1, Qt::DashLine);
    penBlack = pen(0x000000, 1);
    penBlack3 = pen(0x000000, 3);
    penWhiteDotted = pen(0xFFFFFF, 1, Qt::DotLine);
    penWhite = pen(0xFFFFFF, 1);
    brushDragLine = QBrush(QColor::fromRgb(EditorColors::drag_line & 0xFFFFFFu), Qt::SolidPattern);
}

tpoint PreviewRenderer::SizeUpdate(PanoramaBase* document, DisplayProps*)
{
    if (!document)
        return {};
    // Width is in the low 32 bits and height in the high ones: 0x0000012C00000190 means 400 x 300.
    const uint64_t s = document->SizeUpdate();
    return {int32_t(uint32_t(s)), int32_t(uint32_t(s >> 32))};
}

void PreviewRenderer::setInvalid() {}
void PreviewRenderer::centerView(DisplayProps*, int) {}
void PreviewRenderer::DoGamma(_PREVUPDATEINFO*) {}
void PreviewRenderer::copyHelpPanel(PanoramaBase* doc, QImage* canvas, QRect dirty)
{
    if (helpPanel)
        helpPanel->copy2QImage(doc, canvas, dirty);
}

// Source advance per canvas pixel in 1/4096 pixel. Level 2 gives 12288, three source pixels; level
// -2 gives 4096 / 3 = 1365, just under a third.
int32_t PreviewRenderer::stepOf(int zoom)
{
    if (zoom > 0)
        return 4096 * (zoom + 1);
    if (zoom < 0)
        return 4096 / (1 - zoom);
    return 4096;
}

// For sources of 4 bytes per pixel; UpdatePic16 is the same copy for 8 bytes. drawByDepth picks
// the one that fits the image.
void PreviewRenderer::UpdatePic(_PREVUPDATEINFO* info)
{
    detail::copyPic<uint32_t>(info);
}

void PreviewRenderer::UpdatePic16(_PREVUPDATEINFO* info)
{
    detail::copyPic<uint64_t>(info);
}

// Lays the images out in one row. Pass null for rects to get only the extent; otherwise it must
// have room for imageCount entries. The margin of 4 and the gap of 16 do not scale: two 600 x 400
// images at level 1 start at 4 and 320, and the extent is 624 x 208. The extent is free of the
// scroll position, which shifts the rectangles alone.
_trect PreviewRenderer::getImgSelectPositions(_trect* rects, PanoramaBase* doc, DisplayProps* props)
{
    const int n = doc ? doc->imageCount() : 0;
    const int zoom = props ? props->zoom : 0;
    // The scroll positions only shift the window rectangles.
    const int h = props && rects ? props->getHorzBarPosition() : 0;
    const int v = props && rects ? props->getVertBarPosition() : 0;
    double x = 4;
    int right = 0, height = 4;
    for (int i = 0; i < n; ++i) {
        const PanoImage* img = doc->image(i);
        const double sw = DisplayProps::ScaleD(img->width, zoom);
        const double sh = DisplayProps::ScaleD(img->height, zoom);
        const int left = int(x);
        right = int(sw + x);
        const int bottom = int(sh + 4);
        height = std::max(height, bottom + 4);
        if (rects)
            rects[i] = {left - h, 4 - v, right - h, bottom - v};
        x = right + 16;
    }
    return {0, 0, n > 0 ? right + 4 : 0, height};
}

void PreviewRenderer::renderImgSelectView(PanoramaBase* doc, DisplayProps* props, QImage* canvas, _trect* dirty)
{
    const int n = doc ? doc->imageCount() : 0;
    if (n <= 0)
        return;
    std::vector<_trect> rects(static_cast<size_t>(n));
    getImgSelectPositions(rects.data(), doc, props);
    // Images without pixels are skipped here but still have a rectangle, so the others keep their
    // places.
    for (int i = 0; i < n; ++i)
        if (doc->image(i) && doc->image(i)->hasStorage())
            ThumbnailRenderer::renderImage(doc, props, canvas, i, &rects[size_t(i)], dirty);
}

namespace {

// Copies one image by its pixel size; other sizes are not drawn.
void drawByDepth(PreviewRenderer& r, _PREVUPDATEINFO& info)
{
    if (info.drawImage->bytesPerPixel == 8)
        r.UpdatePic16(&info);
    else if (info.drawImage->bytesPerPixel == 4)
        r.UpdatePic(&info);
}

// Destination of an image whose top-left corner lies at (x, y) in image
// coordinates relative to the scroll position, clamped to the dirty area.
// False when nothing of it lies inside.
bool placeImage(_PREVUPDATEINFO& info, int x, int y, int w, int h, int zoom, const _trect& clip, bool round)
{
    const double l = DisplayProps::ScaleD(x, zoom), t = DisplayProps::ScaleD(y, zoom);
    // The sum is formed in double, so a large position plus the size cannot overflow an int.
    const double r = DisplayProps::ScaleD(double(x) + w, zoom), b = DisplayProps::ScaleD(double(y) + h, zoom);
    const double cl = std::max(l, double(clip.left)), ct = std::max(t, double(clip.top));
    const double cr = std::min(r, double(clip.right)), cb = std::min(b, double(clip.bottom));
    if (cl >= cr || ct >= cb)
        return false;
    // What the clip cuts off at the left and top is skipped in the source. At level 1 with l at
    // -50 and the clip at 0, srcX is 50 * 8192 = 409600, or 100 source pixels.
    info.srcX = int32_t((cl - l) * info.step + 0.5);
    info.srcY = int32_t((ct - t) * info.step + 0.5);
    // render asks for rounded edges for the placed source images and truncated ones for the result
    // image.
    const double add = round ? 0.5 : 0.0;
    info.dstX0 = int32_t(cl + add);
    info.dstY0 = int32_t(ct + add);
    info.dstX1 = int32_t(cr + add);
    info.dstY1 = int32_t(cb + add);
    return true;
}

} // namespace

void PreviewRenderer::render(PanoramaBase* doc, DisplayProps* props, QImage* canvas, QRect dirty)
{
    // The rows are written as 32-bit words, so another depth would be overrun or misread.
    if (!doc || !canvas || canvas->isNull() || canvas->depth() != 32)
        return;
    // Right and bottom exclusive from here on.
    const _trect clip{std::max(dirty.left(), 0), std::max(dirty.top(), 0),
                      std::min(dirty.right() + 1, canvas->width()), std::min(dirty.bottom() + 1, canvas->height())};
    // Stored before the empty-area test, so the size is current even when nothing is painted.
    canvasWidth = canvas->width();
    canvasHeight = canvas->height();
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return;
    const int zoom = props ? props->zoom : 0;
    bool wholeCanvasTouched = false;
    try {
        _PREVUPDATEINFO info;
        info.step = stepOf(zoom);
        info.target = canvas;
        // The position goes back to whole image pixels, so the drawing can differ slightly from
        // the bar. At level -2, position 100 becomes 33, which is drawn as a shift of 99.
        const int hImg = DisplayProps::ScaleInv(props ? props->getHorzBarPosition() : 0, zoom);
        const int vImg = DisplayProps::ScaleInv(props ? props->getVertBarPosition() : 0, zoom);

        const uint32_t bg = detail::background();
        for (int y = clip.top; y < clip.bottom; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(canvas->scanLine(y)) + clip.left, clip.right - clip.left, bg);

        // A finished result takes precedence over both the selection view and the separate source
        // images.
        if (PanoImage* result = doc->resultImage()) {
            info.srcWidth = result->width;
            info.srcHeight = result->height;
            info.useExposureTable = result->srState.expLUTValid;
            info.image = info.nextImage = info.drawImage = result;
            if (result->hasStorage() && placeImage(info, -hImg, -vImg, result->width, result->height, zoom, clip, false))
                drawByDepth(*this, info);
        } else if (doc->editMode() == 1) {
            _trect d = clip;
            renderImgSelectView(doc, props, canvas, &d);
            wholeCanvasTouched = true; // thumbnails are not limited to the dirty area
        } else {
            const int n = doc->imageCount();
            for (int i = 0; i < n; ++i) {
                PanoImage* img = doc->image(i);
                if (!img || !img->hasStorage())
                    continue;
                const int x = img->srState.posX - hImg, y = img->srState.posY - vImg;
                // A cheap horizontal test that lets touching edges through; placeImage makes the
                // exact test on both axes.
                if (DisplayProps::Scale(x + img->width, zoom) < clip.left || DisplayProps::Scale(x, zoom) > clip.right)
                    continue;
                info.srcWidth = img->width;
                info.srcHeight = img->height;
                info.useExposureTable = img->srState.expLUTValid;
                info.image = info.drawImage = img;
                // The last image has no successor and stands in as its own; blendTables stays 0
                // for it.
                info.nextImage = i + 1 < n ? doc->image(i + 1) : img;
                info.blended = doc->getStatus() > 8 ? 1 : 0;
                info.blendTables = i + 1 < n && doc->getStatus() > 8 ? 1 : 0;
                if (placeImage(info, x, y, img->width, img->height, zoom, clip, true))
                    drawByDepth(*this, info);
            }
        }

        const int mode = doc->editMode();
        if (mode == 7 || mode == 8 || mode == 12) {
            DrawLayerImages(&info, doc, props, clip.left, clip.top);
            wholeCanvasTouched = true;
        }
        if (ColorManagement* cm = doc->colorManagement()) {
            cm->applyDisplayTransform(canvas, 0, 0, canvas->width(), canvas->height(), true);
            wholeCanvasTouched = true;
        }
        // Hotspots follow the display transform, so it does not alter them; drawBitmapHotspot3D
        // passes the colour management to projectImages itself.
        if (mode == 9)
            DrawBitmapHotspots(&info, doc, props, clip.left, clip.top);
    } catch (...) {
        // Painting goes on: the overlays and the help panel are still drawn.
    }

    // The painting above uses the top byte as "nothing drawn yet" (255) and
    // "drawn" (0); Qt's RGB32 wants 0xFF there before any QPainter or
    // display use. Rows outside the dirty area hold the last frame's bytes,
    // already fixed, unless a step above touched the whole canvas.
    const int y0 = wholeCanvasTouched ? 0 : clip.top, y1 = wholeCanvasTouched ? canvas->height() : clip.bottom;
    // Whole rows are treated, not just the dirty columns; setting the byte twice changes nothing.
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(canvas->scanLine(y));
        for (int x = 0, w = canvas->width(); x < w; ++x)
            row[x] |= 0xFF000000u;
    }

    QPainter painter(canvas);
    // The panel is copied after the overlays so that it covers them.
    RedrawBands(doc, props, &painter, canvas->width(), canvas->height());
    copyHelpPanel(doc, canvas, dirty);
    painter.end();
}

} // namespace orx
