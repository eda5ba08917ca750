#pragma once
// Thumbnails of a document's images: the multi-row source-image grid and
// the image-selection view of single-row projects.

#include "core/image/geometry.h"

class QImage;

namespace orx {

class DisplayProps;
class PanoramaBase;

class ThumbnailRenderer {
public:
    // Side of a thumbnail cell in pixels; the document sizes its grid by it.
    static constexpr int THUMBSIZE = 196;

    // Draws working image `index` scaled (nearest neighbour) into the window
    // rectangle dest of the 32-bit canvas, clipped to the canvas: 16-bit
    // pixels through their high bytes, no-data pixels as the working-area
    // background, every pixel written opaque (top byte 0). The dirty
    // rectangle is not consulted. Nothing for an empty rectangle, an index
    // outside the document or an image without pixels.
    static void renderImage(PanoramaBase* panorama, DisplayProps* props, QImage* canvas, int index, _trect* dest,
                            _trect* dirty);
};

} // namespace orx
