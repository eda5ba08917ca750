#pragma once
// Edit mode 1, the image-selection view: a click selects one image,
// Ctrl-click toggles one, Shift-click selects the run from the current
// image; dragging the selected images with the left button moves them to
// another place in the row (the insertion index lives in the view state's
// `dropIndex`, 0..image count, -1 none). Layout and hit tests use the
// renderer's image-selection rectangles (window pixels).
//
// View state used: `pressX`, `pressY` and `mouseX`, `mouseY` hold the
// window position of the press (mouseX is kNoDrag while no press of this
// handler is in progress). The document is the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class ImgSelectMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // Window x of the insertion marker before image `index` (0..count) of
    // the layout `rects` (count entries).
    static int markerX(const _trect* rects, int count, int index);
};

} // namespace orx
