// Flat layer placements between the document's frame and the visible part
// of the canvas.

#include "core/project/layers/layer_images.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"

namespace orx {

namespace {

// Document size and the edges of the visible rectangle, held as doubles so that the divisions in
// both transforms keep their fractions.
struct Visible {
    double W, H, x0, y0, x1, y1;
};

// The part of the content the canvas shows, in image coordinates at level 0.
bool visibleOf(PanoramaBase* panorama, DisplayProps* props, double scale, double w, double h, Visible* v)
{
    if (!panorama || !props)
        return false;
    const int z = props->zoom;
    const int hp = props->getHorzBarPosition(), vp = props->getVertBarPosition();
    v->W = panorama->panoWidth();
    v->H = panorama->panoHeight();
    v->x0 = DisplayProps::ScaleInv(hp, z);
    v->y0 = DisplayProps::ScaleInv(vp, z);
    // At level 1 with position 100 and a canvas 800 wide, the visible part runs from 200 to 1800.
    v->x1 = DisplayProps::ScaleInv(hp + int(w * scale), z);
    v->y1 = DisplayProps::ScaleInv(vp + int(h * scale), z);
    // Both transforms divide by these extents.
    return v->x1 != v->x0 && v->y1 != v->y0;
}

} // namespace

// Turns a placement given as fractions of the document into fractions of the canvas. With W 4000
// and 1000 to 3000 visible, x 0.4 becomes (1600 - 1000) / 2000 = 0.3 and the scale doubles.
void PreviewRenderer::transform2DLayerToScreen(PanoramaBase* panorama, DisplayProps* props, _LayerImage* layer,
                                               double scale, double w, double h)
{
    Visible v;
    if (!layer || !visibleOf(panorama, props, scale, w, h, &v))
        return;
    layer->scale *= v.W / (v.x1 - v.x0);
    layer->x = (v.W * layer->x - v.x0) / (v.x1 - v.x0);
    layer->y = (v.H * layer->y - v.y0) / (v.y1 - v.y0);
}

// The inverse: in the same view 0.3 becomes (2000 * 0.3 + 1000) / 4000 = 0.4. A document without
// width or height leaves the layer unchanged.
void PreviewRenderer::transformScreenTo2DLayer(PanoramaBase* panorama, DisplayProps* props, _LayerImage* layer,
                                               double scale, double w, double h)
{
    Visible v;
    if (!layer || !visibleOf(panorama, props, scale, w, h, &v) || v.W == 0.0 || v.H == 0.0)
        return;
    layer->scale /= v.W / (v.x1 - v.x0);
    layer->x = ((v.x1 - v.x0) * layer->x + v.x0) / v.W;
    layer->y = ((v.y1 - v.y0) * layer->y + v.y0) / v.H;
}

} // namespace orx
