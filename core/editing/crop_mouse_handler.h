#pragma once
// Edit modes 7 and 8: the crop quadrilateral of a finished single-row or
// document panorama. Edges are dragged along their normals, corners turn
// the rectangle about its centre. In start-offset mode (a stitched
// 360-degree panorama, or pano mode 2) corners do not turn and the left and
// right edges stay: dragging them, or the start line, sets the start offset
// (the document's seam shift, working pixels from the left edge along the
// top edge, 0 .. its length), where the cut-open panorama begins.
//
// Edges are grabbed within three window pixels. View state used: `mouseX`,
// `mouseY` (image coordinates, kNoDrag none). The document is the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class PanoramaBase;
struct _cornerstruct;

class CropMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    static bool startOffsetMode(PanoramaBase* doc);
    // Which edges of q lie within tol of the image point; `start` is the
    // start line (start-offset mode only).
    struct Near {
        bool top = false, bottom = false, left = false, right = false, start = false;
    };
    static Near nearTest(const _cornerstruct& q, int ix, int iy, int tol, bool offsetMode, int startOffset);

    // 0 none, 1 top, 2 right, 3 bottom, 4 left edge or start line, 5 top-left,
    // 6 bottom-left, 7 top-right, 8 bottom-right corner.
    int cropPart = 0;

private:
    // Cursor for what lies under the pointer; 0 when nothing is near.
    static int cursorFor(const Near& n, bool offsetMode);
};

} // namespace orx
