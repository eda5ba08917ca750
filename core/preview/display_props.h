#pragma once
// The view state of one project window: zoom level, show-grid flag and the
// mouse handlers' drag state; conversion between image, content and window
// coordinates; the zoom operations and the scroll ranges.
//
// Image coordinates: pixels of the displayed content at level 0. Content
// coordinates: image coordinates scaled by the zoom level (the scroll ranges
// are measured in them). Window coordinates: content minus the scroll
// position. Level z in 0..11 shows the content reduced 1:(z + 1), level -z
// in -1..-6 enlarged (z + 1):1.
//
// No scroll position is kept here: every read and write goes through the
// host's scrollBars slot with `host` as the window; the viewport size is
// asked of the host on demand. GUI thread only.

#include "core/image/geometry.h"

#include <cstdint>

namespace orx {

class PanoramaBase;

// What the pan and tilt readout of the view mode needs of the document.
// Angles in degrees, sizes in preview pixels at level 0 except the sensor
// (mm) and the focal length (mm).
struct PanTiltGeometry {
    int panoMode = 0;      // 1 document mode (no readout), 3 multi-row
    int width = 0;         // preview width and height of the panorama
    int height = 0;
    double hfov = 0.0;
    double vfov = 0.0;
    double minTilt = 0.0;  // multi-row: tilt of the top row
    double horizon = 0.5;  // single-row: horizon position, 0..1 of the height
    bool spherical = false;
    bool full360 = false;
    double meanWidth = 0.0;  // working images incl. the columns cut at both edges
    double meanHeight = 0.0;
    double sensorWidth = 0.0;
    double sensorHeight = 0.0;
    double focal = 0.0;
};

// What the view state reads of the document it shows. The project window
// supplies it; all sizes in image pixels at level 0.
class DisplayDocument {
public:
    virtual ~DisplayDocument() = default;
    virtual tpoint SizeUpdate() = 0;
    virtual int panoMode() const { return 0; }  // 3 multi-row
    virtual int editMode() const { return 0; }  // 1 image selection
    virtual int displayMode() const { return 0; } // multi-row: 2 the 2D view
    virtual int status() const { return 0; }
    // Extent of the image-selection layout, already scaled by the zoom.
    virtual tpoint imgSelectExtent(int /*zoom*/) { return SizeUpdate(); }
    virtual PanTiltGeometry panTiltGeometry() const { return {}; }
};

inline constexpr int kZoomMin = -6;
inline constexpr int kZoomMax = 11;
inline constexpr int32_t kNoDrag = 0x7FFFFFFF;

class DisplayProps {
public:
    // The host's scroll-bar protocol: horizontal 1 or 0; operation 0 set
    // position, 1 get position, 2 set content size, 3 get content size.
    using ScrollBarsFn = int (*)(void* host, int horizontal, int operation, int value);
    // The host canvas's viewport size in pixels.
    using ViewportFn = tpoint (*)(void* host);

    DisplayProps(DisplayDocument* document, void* host);

    static int Scale(int a, int z);
    static double ScaleD(double a, double z);
    static int ScaleInv(int a, int z);
    static double ScaleInvD(double a, double z);

    // A fine-tuning tile of an overlap: its rectangle in overlap
    // coordinates and its displacement, which is shared between the two
    // images linearly across the overlap.
    struct TileState {
        _trect rect;
        float dx = 0, dy = 0;
    };
    // Image-space extent of the tile with both displaced centres; false
    // (out untouched) for an overlap of width 0.
    static bool getTileOffsetExtent(const TileState& t, int overlapWidth, int yOffset, int xOffset, _trect* out);
    // Window rectangle to repaint when a tile changes from `before` to
    // `after`: xOffset the right image's strip x, yOffset the larger of the
    // two images' y. An empty rectangle for an overlap of width 0.
    _trect tileClipRect(int overlapWidth, int xOffset, int yOffset, const TileState& before,
                        const TileState& after) const;

    double getScale() const;
    int img2winX(int x) const;
    int img2winY(int y) const;
    int win2imgX(int x) const;
    int win2imgY(int y) const;
    _trect addScroll2Img(_trect r) const;
    _tpointd addScroll(_tpointd p) const;
    int addScrollBarX(int x) const;
    int addScrollBarY(int y) const;

    int getHorzBarPosition() const;
    int getVertBarPosition() const;
    void setHorzBarPosition(int v) const;
    void setVertBarPosition(int v) const;
    int getHorzBarRange() const;
    int getVertBarRange() const;

    bool showGrid() const { return gridShown; }
    void setShowGrid(bool on) { gridShown = on; }

    void GetClientRect(_trect* r) const;
    void UpdateScrollBars();

    // 1 when done, 0 when refused (level outside -6..11, or already at the end).
    int ZoomTo(int level);
    int ZoomIn();
    int ZoomOut();
    // 1 when the level changed; 0 also for a height or content of 0 or less.
    int ZoomFullHeight(int height);
    // 1 when anything changed; 0 also for an empty viewport or content.
    int ZoomFullView(int unused = 0);

    // The hooks used by every instance; the project window connects them.
    // Unset: positions and sizes read 0, writes do nothing.
    static ScrollBarsFn scrollBars;
    static ViewportFn viewport;

    DisplayDocument* panorama;
    bool gridShown = true;
    int32_t zoom = 0;
    void* host;
    int32_t mouseX = kNoDrag;
    int32_t mouseY = kNoDrag;
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t dropIndex = -1;

private:
    int bars(int horizontal, int operation, int value) const;
    tpoint viewportSize() const;
    tpoint contentSize() const;
    void zoomKeepingCentre(int level, int height);
};

} // namespace orx
