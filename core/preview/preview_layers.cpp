// Graphics layers and hotspot bitmaps in the working area of a single-row
// or document project.

#include "core/blending/render_target.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/lines/line_drawer.h"
#include "core/image/samplers.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/renderer_2d.h"
#include "core/projection/images/renderer.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace orx {

namespace {

// The multi-row document's own projection setting, else the spherical flag.
bool sphericalOf(PanoramaBase* doc)
{
    if (auto* mr = dynamic_cast<PanoramaMultiRow*>(doc))
        return mr->getSphericalDisplay();
    return doc->config()->spherical;
}

// The whole document in angles: 0 to hfov across, minTilt to maxTilt vertically.
_map_section docSection(PanoramaBase* doc)
{
    return {0.0, doc->config()->hfov, doc->minTilt(), doc->maxTilt()};
}

} // namespace

// Draws over the whole canvas; the last two parameters, the corner of the dirty area, are not
// used. That is why render treats every row as touched afterwards.
void PreviewRenderer::DrawLayerImages(_PREVUPDATEINFO* info, PanoramaBase* doc, DisplayProps* props, int, int)
{
    if (!info || !info->target || !doc || !props || !doc->layers() || doc->layers()->getImageList()->empty())
        return;
    QImage* canvas = info->target;
    const int cw = canvas->width(), ch = canvas->height();
    // transform2DLayerToScreen overwrites scale, x and y, so it works on a copy. On the document's
    // own list each repaint would move the layers again.
    std::vector<_LayerImage> copy;
    doc->layers()->getImageListCopy(&copy);
    for (_LayerImage& l : copy)
        transform2DLayerToScreen(doc, props, &l, 1.0, cw, ch);
    RenderTarget target(0, canvas, nullptr, getQILine, nullptr, true);
    _map_section section = docSection(doc);
    _trect rect{0, 0, cw, ch};
    LayerImages::renderLayers(&copy, target, cw, ch, false, &section, sphericalOf(doc) ? 4 : 2, 1.0, IM_NEAREST,
                              &rect, false, false, true);
}

// Draws the hotspots' bitmaps in edit mode 9 only. Each one is either projected into the view or
// copied flat, depending on its embedded value.
void PreviewRenderer::DrawBitmapHotspots(_PREVUPDATEINFO* info, PanoramaBase* doc, DisplayProps* props, int left,
                                         int top)
{
    if (!info || !info->target || !doc || !props || doc->editMode() != 9 || !doc->hotspots())
        return;
    QImage* canvas = info->target;
    // Document mode measures its section in pixels, the other modes in angles, so the projection
    // and the full section have to be chosen together.
    const int projection = doc->getPanoMode() == 1 ? 512 : (sphericalOf(doc) ? 4 : 2);
    const int W = doc->panoWidth(), H = doc->panoHeight();
    _map_section full = projection == 512 ? _map_section{0, double(W), 0, double(H)} : docSection(doc);
    _map_section view;
    // The bar ranges hold the zoomed content size, so ranges, positions and canvas size describe
    // the visible part without the zoom level being passed. The ranges must therefore be current,
    // which is the work of UpdateScrollBars.
    Renderer2D::getCurrentViewSection(projection, props->getHorzBarRange(), props->getVertBarRange(),
                                      props->getHorzBarPosition(), props->getVertBarPosition(), canvas->width(),
                                      canvas->height(), &view, &full);
    RenderTarget target(0, canvas, nullptr, getQILine, nullptr, true);
    for (myHotSpot* hs = doc->hotspots()->first; hs; hs = hs->next) {
        if (!hs->bitmap)
            continue;
        if (hs->embedded == 1)
            drawBitmapHotspot3D(hs, doc, target, canvas->width(), canvas->height(), projection, &view, &full);
        else
            drawBitmapHotspot2D(hs, info, doc, props, left, top);
    }
}

void PreviewRenderer::drawBitmapHotspot3D(myHotSpot* hs, PanoramaBase* doc, RenderTarget& target, int w, int h,
                                          int projection, _map_section* view, _map_section* full)
{
    if (!hs || !hs->bitmap || !doc)
        return;
    // The orientation is written into the hotspot's own bitmap at each paint and must be set
    // before projectImages uses that bitmap. It is worked out against the full section, while the
    // projection below goes into the visible one.
    Hotspots::getOrientation3D(&hs->bitmap->orientation, hs, full, projection, {doc->panoWidth(), doc->panoHeight()},
                               hs->bitmap);
    std::vector<PanoImage*> one{hs->bitmap};
    Renderer::projectImages(one, target, w, h, nullptr, view, projection, IM_BILINEAR_ALPHA, nullptr, nullptr,
                            doc->colorManagement(), false, true, 0, 0);
}

void PreviewRenderer::drawBitmapHotspot2D(myHotSpot* hs, _PREVUPDATEINFO* info, PanoramaBase* doc,
                                          DisplayProps* props, int left, int top)
{
    // The copy loop reads rows as 32-bit words, so bitmaps of another pixel size are left out.
    if (!hs || !hs->bitmap || !info || !info->target || hs->bitmap->bytesPerPixel != 4)
        return;
    QImage* canvas = info->target;
    _tpointd centre;
    doc->hotspots()->getCenter(doc->panoWidth(), doc->panoHeight(), hs, &centre);
    // Only the centre follows the zoom; the bitmap keeps its own pixel size at every level. Centre
    // 1000 at level 1 with the bar at 300 lands on 200, and a bitmap 60 wide then starts at 170.
    const double cx = DisplayProps::Scale(int(centre.x), props->zoom) - props->getHorzBarPosition();
    const double cy = DisplayProps::Scale(int(centre.y), props->zoom) - props->getVertBarPosition();
    const PanoImage* bmp = hs->bitmap;
    const int x0 = int(cx - bmp->width / 2.0), y0 = int(cy - bmp->height / 2.0);
    // Clipped to the canvas and to the dirty area's left and top. With y0 at -10 drawing starts at
    // canvas row 0 and bitmap row 10, so neither index goes negative.
    const int ys = std::max({0, top, y0}), ye = std::min(canvas->height(), y0 + bmp->height);
    const int xs = std::max({0, left, x0}), xe = std::min(canvas->width(), x0 + bmp->width);
    for (int y = ys; y < ye; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(canvas->scanLine(y));
        const auto* s = reinterpret_cast<const uint32_t*>(bmp->rows[y - y0]);
        for (int x = xs; x < xe; ++x) {
            // The bitmap's top byte is transparency: 0 replaces the canvas pixel, 255 leaves it.
            // With T 51, a bitmap channel of 200 over 100 gives (200 * 204 + 100 * 51 + 127) / 255
            // = 180; the 127 rounds to nearest. The canvas pixel's own top byte is kept.
            const uint32_t sp = s[x - x0], dp = d[x], T = sp >> 24;
            uint32_t r = dp & 0xFF000000u;
            for (int k = 0; k < 24; k += 8)
                r |= ((((sp >> k) & 0xFF) * (255 - T) + ((dp >> k) & 0xFF) * T + 127) / 255) << k;
            d[x] = r;
        }
    }
}

// Outlines one flat layer; 3D layers and layers without an image are skipped.
void PreviewRenderer::drawLayerImageBand(PanoramaBase* doc, DisplayProps* props, _LayerImage* layer, int colour,
                                         bool wide, LineDrawer* drawer, int w, int h)
{
    if (!doc || !layer || layer->is3D || !layer->image || !doc->layers() || !drawer)
        return;
    // A copy again, so that the stored placement survives the transform. Its values are then
    // fractions of the canvas, which is why the outline is asked for with the canvas size and not
    // the document's.
    _LayerImage copy = *layer;
    transform2DLayerToScreen(doc, props, &copy, 1.0, w, h);
    _tpointd corners[4];
    doc->layers()->get2DLayerOutlinePath2D(&copy, corners, false, w, h);
    drawer->drawPolygon(corners, 4, true, colour, wide, false, 100000, !sphericalOf(doc), 100000);
}

} // namespace orx
