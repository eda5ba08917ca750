#pragma once
// Edit mode 0, the view mode: dragging with the left button scrolls the
// view so that the grabbed content point stays under the pointer; every
// move shows the pan and tilt angle under the pointer in the status bar.

#include "core/editing/base_mouse_handler.h"

#include <string>

namespace orx {

struct PanTiltGeometry;

class ScrollMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // "pan: %.2f°, tilt: %.2f°" at image pixel (ix, iy); "pan: -, tilt: -"
    // outside the panorama; empty in document mode.
    static std::wstring panTiltText(const PanTiltGeometry& g, int ix, int iy);
};

} // namespace orx
