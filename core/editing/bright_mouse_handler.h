#pragma once
// Edit mode 5: a press on an image makes it the current image, whose
// brightness the tool window corrects (through callback slot 16, which in
// this mode makes the image current and scrolls to it). The document is
// the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class PanoramaBase;

class BrightMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // Whether image i's strip box (borders included) holds the image point.
    static bool inImage(PanoramaBase* doc, int i, int ix, int iy);
};

} // namespace orx
