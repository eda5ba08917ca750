#pragma once
// Edit mode 2: the user marks the horizon row of the single-row strip. A
// left press sets the document's horizon position (0 top .. 1 bottom of
// the preview height) to the pointer's row and it follows the pointer
// until the release; rows above or below the strip give 0 or 1. With the
// document's horizon-shift flag clear the line is repainted but not moved.
// The document is the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class HorizonMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

private:
    // Moves the horizon to window row y; fromMove also repaints the
    // panorama-import dialog's preview.
    void updateHorizon(int y, _trect* dirty, bool fromMove);
};

} // namespace orx
