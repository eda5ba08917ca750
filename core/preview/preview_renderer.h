#pragma once
// Paints the working area of a single-row project window into the canvas
// bitmap: the background, the strip of working images where they are
// placed (nearest neighbour, fixed-point step of 1/4096 source pixel), the
// outlines of selected images. The canvas is a 32-bit QImage of the
// viewport's size owned by the canvas; `dirty` is in window pixels.
// GUI thread only.

#include "core/preview/display_props.h"

#include <QPen>
#include <QRect>

#include <cstdint>

class QImage;

namespace orx {

class HelpPanel;

// One image's copy into the canvas, nearest neighbour. Pixels are
// 0xTTRRGGBB (T = 255 transparent; 16-bit images: four 16-bit channels in
// the same order, their high bytes shown). On the canvas T = 255 marks a
// pixel nothing has been drawn to yet.
struct _PREVUPDATEINFO {
    int32_t srcWidth = 0, srcHeight = 0;
    int32_t step = 4096;          // source pixels per canvas pixel, 1/4096 units
    int32_t srcX = 0, srcY = 0;   // source position of the first canvas pixel, 1/4096 units
    QImage* target = nullptr;     // 32-bit canvas
    int32_t dstX0 = 0, dstY0 = 0, dstX1 = 0, dstY1 = 0; // right and bottom exclusive
    bool useExposureTable = false;
    const uint8_t* table = nullptr;     // 256 entries, the image's exposure table
    const uint8_t* nextTable = nullptr; // the right neighbour's, blended in by transparency
    int32_t blendTables = 0;
    int32_t blended = 0;                // 1: overlaps are blended already, the first drawn stays
    const void* pixels = nullptr;       // the image drawn; null draws the background
    int64_t bytesPerLine = 0;
};

class PreviewRenderer {
public:
    explicit PreviewRenderer(DisplayDocument* document);
    virtual ~PreviewRenderer() = default;

    // Copies an 8-bit (4 bytes a pixel) or 16-bit (8 bytes) image into the
    // canvas rectangle of `info`; the rectangle is limited to the canvas.
    virtual void UpdatePic(_PREVUPDATEINFO* info);
    virtual void UpdatePic16(_PREVUPDATEINFO* info);
    // Source pixels per canvas pixel at a zoom level, 1/4096 units.
    static int32_t stepOf(int zoom);

    virtual void render(DisplayDocument* document, DisplayProps* props, QImage* canvas, QRect dirty);
    // The document's content size at level 0.
    virtual tpoint SizeUpdate(DisplayDocument* document, DisplayProps* props);
    virtual void setInvalid() {}
    virtual void centerView(DisplayProps*, int /*image*/) {}
    // Rebuilds the pens from the working-area colours.
    void setEditorColors();

    DisplayDocument* panorama;
    QPen penSelected, penSelected2, penSelected3;
    QPen penDragLine;
    QPen penInverse, penInversePale;
    QPen penPale, penPaleDashed;
    QPen penBlack, penBlack3;
    QPen penWhiteDotted, penWhite;
    HelpPanel* helpPanel = nullptr; // shown over the view; not owned

private:
    void blit(const StripImage& s, const DisplayProps& props, QImage& canvas, const QRect& clip);
};

} // namespace orx
