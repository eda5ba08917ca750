#pragma once
// One record of the document's hotspot list as the program hands it to the
// viewer export. Positions and outlines are relative to the panorama image
// (0..1 across its width and height). The export only reads the records.

#include "core/image/polygon.h"

namespace orx {

struct myHotSpot {
    char text[1024] = {};
    char link[1024] = {};
    int type = 0;  // 0..6 hotspot shapes, 7..13 lens flares
    double x = 0.0, y = 0.0;
    myHotSpot* next = nullptr;
    int fillColor = 0;  // 0xRRGGBB
    int embedded = 0;
    float embeddedWidth = 0.0f;  // relative to the panorama width
    float rotation = 0.0f;       // degrees
    char target[256] = {};
    tPolygon* outline = nullptr;  // null when the hotspot has none
    int borderColor = 0;          // 0xRRGGBB
    int transition = 0;           // bit 0 blend, bit 1 zoom in
    char bitmap[1024] = {};       // UTF-8 path, empty when none
};

} // namespace orx
