#pragma once
// Edit mode 9: creates hotspots (the type chosen in the tool window is
// placed at the next press), draws free-form outlines vertex by vertex (a
// double click or the loss of focus ends them), selects hotspots and moves
// or resizes them by their eight handles, and moves, turns or scales
// bitmaps embedded in the panorama (by the zone of the bitmap pressed:
// near a corner turns, near an edge scales, elsewhere moves).
//
// Positions are panorama pixels of the document's preview size W x H; the
// hotspot list keeps them relative to W and H. The rubber band of a
// free-form outline is drawn in XOR through the window's drawRubberLines
// hook. The document is the renderer's.

#include "core/editing/base_mouse_handler.h"
#include "core/editing/hotspot_placement.h"

namespace orx {

class BaseImage;
class PanoramaBase;
struct _map_section;
struct myHotSpot;

class HotspotsMouseHandler : public BaseMouseHandler {
public:
    using BaseMouseHandler::BaseMouseHandler;

    int ButtonDown(int x, int y, _trect* dirty, int flags, int button) override;
    int MouseMove(int x, int y, _trect* dirty, int flags) override;
    int ButtonUp(int x, int y, _trect* dirty, int flags, int button) override;
    int ButtonDblClick(int x, int y, _trect* dirty) override;
    int Deactivate(_trect* dirty) override;

    // Resize cursor code (4, 5, 6, 7) for the edge of an embedded bitmap
    // nearest its pixel (px, py) in a planar panorama turned by rotation degrees.
    static int getDocumentEmbeddedSizeCursorType(double px, double py, BaseImage* bitmap, double rotation);
    // Zone of a bitmap pixel: 0 turn (near a corner), 2 scale (near an
    // edge), 1 move.
    static int zoneOf(BaseImage* bitmap, double px, double py);

    // Written by the tool window's hotspot panel: pendingType is the type
    // of the next hotspot (-1 none), shapeChoice set while the type is chosen.
    HotspotPlacement placement;
    int selectedHandle = -1;
    bool moving = false;
    int dragZone = 1;
    double pressRelX = 2147483647.0, pressRelY = 2147483647.0;
    double startWidth = 0.0;
    double startRotation = 0.0;
    double grabX = -1.0, grabY = -1.0;

private:
    _trect box(PanoramaBase* doc, myHotSpot* h) const;
    _trect outlineBox(PanoramaBase* doc, myHotSpot* h) const;
    void section(PanoramaBase* doc, _map_section* out, int* projection) const;
    myHotSpot* hitAt(PanoramaBase* doc, int ix, int iy, double* gx, double* gy) const;
    void rubber(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) const;
    // Ends a free-form outline: a record of at most one vertex is deleted.
    void endDrawing(PanoramaBase* doc, myHotSpot* h);
};

} // namespace orx
