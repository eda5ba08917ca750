#pragma once
// Paints the working area of a single-row or document project window into
// the canvas bitmap, straight from the document's images: the background,
// the rendered result or the strip of working images where they are placed
// (nearest neighbour, fixed-point step of 1/4096 source pixel), or the
// image-selection view; then the display colour transform and the
// overlays. Also the whole-document thumbnail (`renderThumb`).
//
// Pixels are 0xTTRRGGBB (T = 255 transparent, 0 opaque; 16-bit images:
// four 16-bit channels in the same order, shown through their high bytes).
// While the canvas is painted its top byte is used the same way: T = 255
// marks a pixel nothing has been drawn to yet. The canvas is a 32-bit
// QImage (Format_RGB32) of the viewport's size, owned by the project
// window's canvas; `dirty` is in window pixels. GUI thread only.

#include "core/image/geometry.h"
#include "core/preview/display_props.h"

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QRect>

#include <cstdint>
#include <string>

class QImage;
class QPainter;

namespace orx {

class LineDrawer;
class PanoImage;
class PanoramaBase;
class TooltipWindow;
struct _LayerImage;
struct myHotSpot;
class RenderTarget;

// One image's copy into the canvas.
struct _PREVUPDATEINFO {
    int32_t srcWidth = 0, srcHeight = 0; // size of the image drawn
    int32_t step = 4096;                 // source pixels per canvas pixel, 1/4096 units
    int32_t srcX = 0, srcY = 0;          // source position of the first canvas pixel, 1/4096 units
    QImage* target = nullptr;            // the 32-bit canvas
    int32_t dstX0 = 0, dstY0 = 0, dstX1 = 0, dstY1 = 0; // right and bottom exclusive
    bool useExposureTable = false;       // apply the exposure table of `image`
    PanoImage* image = nullptr;          // whose exposure table applies
    PanoImage* nextImage = nullptr;      // right neighbour, its table blended in by transparency
    int32_t blendTables = 0;             // 1: blend the two tables by the pixel's transparency
    int32_t blended = 0;                 // 1: overlaps are blended already, the first drawn stays
    PanoImage* drawImage = nullptr;      // whose pixels are copied; null draws the background
};

// The address of row y of a QImage (image points to it); null outside the
// image. The line callback of targets made over the canvas.
unsigned char* getQILine(void* image, int y);
// Per colour channel (a_c * T + b_c * (255 - T) + 127) / 255 with T the
// transparency byte of b; the result keeps a's transparency byte.
unsigned mergePixels(unsigned a, unsigned b);

class PreviewRenderer {
public:
    // host: the project window (opaque here); neither is owned. The help
    // panel is created here with the host and deleted with the renderer.
    explicit PreviewRenderer(PanoramaBase* panorama = nullptr, void* host = nullptr);
    virtual ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Copies an 8-bit (4 bytes a pixel) or 16-bit (8 bytes) image into the
    // canvas rectangle of `info`; the rectangle is limited to the canvas.
    virtual void UpdatePic(_PREVUPDATEINFO* info);
    virtual void UpdatePic16(_PREVUPDATEINFO* info);
    virtual void DoGamma(_PREVUPDATEINFO* info);
    // Hotspot bitmaps (edit mode 9: embedded ones projected, floating ones
    // at their pixel size) and graphics layers (crop and graphics modes) over
    // the whole canvas (preview_layers.cpp).
    virtual void DrawBitmapHotspots(_PREVUPDATEINFO* info, PanoramaBase* panorama, DisplayProps* props, int left,
                                    int top);
    virtual void DrawLayerImages(_PREVUPDATEINFO* info, PanoramaBase* panorama, DisplayProps* props, int left,
                                 int top);

    // Repaints the dirty rectangle from the document; nothing without a
    // document or for a canvas that is not 32 bits deep. Exceptions of the
    // image and colour steps are dropped; the overlays are still drawn. On
    // return every painted row has the top byte 0xFF that Qt expects.
    virtual void render(PanoramaBase* panorama, DisplayProps* props, QImage* canvas, QRect dirty);
    // The document's SizeUpdate(): content size at level 0 as (width, height).
    virtual tpoint SizeUpdate(PanoramaBase* panorama, DisplayProps* props);
    virtual void setInvalid();
    virtual void centerView(DisplayProps* props, int image);

    // Overlays of the current edit mode, drawn with the painter opened on
    // the canvas after the images (strip_overlays.cpp).
    virtual void RedrawBands(PanoramaBase* panorama, DisplayProps* props, QPainter* painter, int width, int height);
    // The help panel blended into the canvas after the overlays.
    virtual void copyHelpPanel(PanoramaBase* panorama, QImage* canvas, QRect dirty);

    // The frame of the selected hotspot (edit mode 9).
    void HotspotRubberband(myHotSpot* hotspot, PanoramaBase* panorama, DisplayProps* props, QPainter* painter,
                           int width, int height);
    // Outline of a flat graphics layer on the canvas (a 3D layer: nothing).
    void drawLayerImageBand(PanoramaBase* panorama, DisplayProps* props, _LayerImage* layer, int colour, bool wide,
                            LineDrawer* drawer, int w, int h);
    void drawBitmapHotspot2D(myHotSpot* hotspot, _PREVUPDATEINFO* info, PanoramaBase* panorama, DisplayProps* props,
                             int left, int top);
    void drawBitmapHotspot3D(myHotSpot* hotspot, PanoramaBase* panorama, RenderTarget& target, int w, int h,
                             int projection, _map_section* view, _map_section* full);
    // Rebuilds the pens and the brush from the working-area colours.
    void setEditorColors();

    // Source pixels per canvas pixel at a zoom level, 1/4096 units.
    static int32_t stepOf(int zoom);

    // Content size of the image-selection view as (0, 0, width, height); if
    // rects is not null it receives one window rectangle per image (room
    // for imageCount() entries).
    static _trect getImgSelectPositions(_trect* rects, PanoramaBase* panorama, DisplayProps* props);
    void renderImgSelectView(PanoramaBase* panorama, DisplayProps* props, QImage* canvas, _trect* dirty);

    // Row callback of a caller's buffer of 32-bit pixels.
    using LineFn = unsigned char* (*)(void* user, int y);
    // Draws the whole document into the w x h rectangle at (rect->left,
    // rect->top) of the caller's buffer; rows come from getLine and writes
    // stay inside bufferWidth x bufferHeight, which also bound the colour
    // transform. Nothing when the document is smaller than w x h in one
    // dimension (a step of 0). A multi-row document before its render is
    // drawn by the multi-row renderer, not here.
    static void renderThumb(PanoramaBase* panorama, _trect* rect, void* user, unsigned char* (*getLine)(void*, int),
                            int w, int h, int bufferWidth, int bufferHeight);

    // A graphics layer's flat placement from document-relative to
    // canvas-relative form for a w x h canvas (scale: canvas pixels per
    // window pixel), and back.
    static void transform2DLayerToScreen(PanoramaBase* panorama, DisplayProps* props, _LayerImage* layer,
                                         double scale, double w, double h);
    static void transformScreenTo2DLayer(PanoramaBase* panorama, DisplayProps* props, _LayerImage* layer,
                                         double scale, double w, double h);
    // Label of the horizon line, the translation of "Horizont" (UTF-8).
    static std::string strrender1;

    PanoramaBase* panorama; // not owned
    QPen penSelected, penSelected2, penSelected3;
    QPen penDragLine;
    QPen penInverse, penInversePale;
    QPen penPale, penPaleDashed;
    QPen penBlack, penBlack3;
    QPen penWhiteDotted, penWhite;
    QBrush brushDragLine;
    LineDrawer* lineDrawer = nullptr; // antialiasing over the host's canvas; not owned, null until bound
    int32_t canvasWidth = 0;          // canvas size at the last render
    int32_t canvasHeight = 0;
    TooltipWindow* helpPanel = nullptr; // the window's help panel; owned, created with the renderer
    QFont font;
};

} // namespace orx
