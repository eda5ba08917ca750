#pragma once
// Edit mode 6: the user drags the left (start) or right (end) edge of the
// current overlap's blend zone; the release blends the overlap again
// between the new edges. A press in another pair's blend zone makes that
// pair current through the tool window (callback slot 16).
//
// Edges are grabbed within three window pixels; blend start and end are
// columns counted from the right image's x. The document is the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class PanoramaBase;

class BlendMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // The first pair other than the current one whose blend zone (over its
    // overlap's rows) holds the image point; -1 none.
    static int otherBlendZoneAt(PanoramaBase* doc, int ix, int iy);

    bool draggingStart = false;
    bool draggingEnd = false;
    bool blendChanged = false;
};

} // namespace orx
