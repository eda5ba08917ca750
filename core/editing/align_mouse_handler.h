#pragma once
// Edit mode 3: the user grabs the overlap of the current pair of
// neighbouring images (current index, current index + 1) and drags it to
// correct the right image's overlap width and vertical offset; a press in
// another pair's overlap makes that pair current through the tool window
// (callback slot 16).
//
// View state used: `mouseX`, `mouseY` hold the last pointer position in
// image coordinates (kNoDrag none). The overlap and offset limits come
// from the stitch settings MinOverlap, MaxOverlap and MaxVertOffset
// (orx::sconfig; without it the overlaps are not changed). The document is
// the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class PanoImage;
class PanoramaBase;

class AlignMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // Overlap box of the pair (i, i + 1) in image coordinates, borders
    // included in the hit test.
    static _trect overlapBox(PanoramaBase* doc, int i);
    static bool inBox(const _trect& box, int x, int y);
    // Number of neighbouring pairs: the document's overlaps, at most one
    // fewer than its images.
    static int pairCount(PanoramaBase* doc);
    // The first pair other than the current one whose box holds the image
    // point; -1 none.
    static int otherPairAt(PanoramaBase* doc, int ix, int iy);

    // Adds a drag from image point (px, py) to (ix, iy) to the right image
    // R's overlap width and vertical offset against L and limits both:
    // the width to the MinOverlap .. MaxOverlap share of the narrower full
    // width (at least 1 and at most 17 pixels for the lower limit), the
    // offset so that R stands at most MaxVertOffset percent of the lower
    // height above L's top or below L's bottom. Percentages are whole.
    static void correctOverlap(PanoImage* L, PanoImage* R, int px, int py, int ix, int iy, int minOverlap,
                               int maxOverlap, int maxVertOffset);

    bool dragging = false;
};

} // namespace orx
