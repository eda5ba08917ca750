#pragma once
// Edit mode 12: graphics layers in the single-row working area. A left
// press selects the flat layer under the pointer (the selected layer wins,
// else the one hit nearest its own centre) and fixes what the drag does by
// the zone of the picture pressed: near a corner it turns, near an edge it
// scales, elsewhere it moves the layer. The right drag scrolls the view.
// 3D layers can be selected but are not changed here.
//
// View state used: `pressX`, `pressY`, `mouseX`, `mouseY` in window
// coordinates. The document is the renderer's; its current index is the
// selected layer's.

#include "core/editing/base_mouse_handler.h"

namespace orx {

class BaseImage;
class PanoramaBase;
struct _LayerImage;

class GraphicsMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;

    // The flat layer under window point (x, y), or -1; (px, py) the picture
    // pixel (-1, -1 none).
    int getLayerImageAt2D(int x, int y, double* px, double* py, bool unused, bool selectedFirst);
    bool Layer2DHitTest(int x, int y, double* px, double* py, _LayerImage* layer, bool output);
    int getSizeCursorType(double px, double py, _LayerImage* layer);
    // 0 turn, 1 move, 2 scale.
    static int moveRotateOrScale(BaseImage* picture, int px, int py);

    bool dragging = false;
    int dragZone = 1;
    double startAngle = 0.0;
    double startScale = 0.0;
    double grabX = -1.0, grabY = -1.0;

private:
    PanoramaBase* doc() const;
};

} // namespace orx
