#pragma once
// The hotspot record: linked areas of the web viewer (arrows, circles,
// free-form outlines), bitmaps placed on the panorama and lens-flare markers.
// The program's hotspot list and the viewer export library both read it, so
// it lives below both. Positions and sizes are relative to the panorama (0..1
// across its width and height).

#include "shared/polygon.h"

#include <cstdint>

namespace orx {

class PanoImage;

// Rectangle of doubles (relative coordinates).
struct _trectd {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// Hotspot types.
enum : int32_t {
    kHotspotArrowUp = 0,
    kHotspotArrowRight = 1,
    kHotspotArrowDown = 2,
    kHotspotArrowLeft = 3,
    kHotspotCircle = 4,
    kHotspotFreeForm = 5,
    kHotspotBitmap = 6,
    kHotspotFlareFirst = 7, // flare kind = type - 7
    kHotspotFlareLast = 13,
};

// Largest side of a hotspot bitmap, pixels.
inline constexpr int kHotspotBitmapMaxSide = 512;

// One hotspot. A plain record: zero-initialised, copied whole by the list,
// its outline and bitmap freed by the list that holds it.
struct myHotSpot {
    char name[1024] = {};     // UTF-8, zero-terminated
    char url[1024] = {};      // UTF-8, zero-terminated
    char reserved[1024] = {}; // kept with the record, read by nothing
    int32_t type = 0;
    double x = 0.0, y = 0.0; // types 0..5 top-left of the box, 6..13 centre
    double w = 0.0, h = 0.0; // box size (types 0..5)
    myHotSpot* next = nullptr;
    uint32_t fillColor = 0; // 0xRRGGBB
    int32_t embedded = 0;   // 1: the bitmap is embedded in the panorama
    float embeddedWidth = 0.0f; // fraction of the panorama's horizontal extent, <= 1
    float rotation = 0.0f;      // degrees, 0..360
    unsigned char reserved2[52] = {};
    char target[256] = {}; // UTF-8 link target frame
    bool drawing = false;  // free-form outline still being drawn
    tPolygon* poly = nullptr; // owned; relative vertices, types 0..5
    uint32_t lineColor = 0;   // 0xRRGGBB
    uint32_t transition = 0;  // bit 0 blend, bit 1 zoom in
    int32_t builtShape = 0;   // type the outline was last built for
    char bitmapPath[1024] = {};
    PanoImage* bitmap = nullptr; // owned; type 6 picture or flare marker
};

} // namespace orx
