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

class QImage;

namespace orx {

class HelpPanel;

class PreviewRenderer {
public:
    explicit PreviewRenderer(DisplayDocument* document);
    virtual ~PreviewRenderer() = default;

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
