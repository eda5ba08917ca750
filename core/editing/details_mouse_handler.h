#pragma once
// Edit mode 4: selects the fine-tuning tiles of the current pair's overlap
// (Ctrl adds to the selection); a press in another pair's overlap makes
// that pair current through the tool window (callback slot 16). Dragging
// moves every selected tile's displacement by the pointer's movement
// reversed, as the tool window's tile buttons and keys do step by step.
//
// View state used: `mouseX`, `mouseY` hold the last press in image
// coordinates (kNoDrag none). The document is the renderer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class PanoramaBase;

class DetailsMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // The first tile of the current overlap (in list order) that holds the
    // image point; -1 none or without a current overlap.
    static int tileAt(PanoramaBase* doc, int ix, int iy);

    int clickedTile = -1;
    bool dragging = false; // a press inside the current overlap started a drag
    bool moved = false;    // the pointer moved while dragging tiles
};

} // namespace orx
