#pragma once
// Process-wide state of a render-to-files run (one run at a time, GUI
// thread): the layer record handed to the layer writers and the line
// procedures that turn the run's layer level into output lines.

#include "io/image_io.h"

namespace orx {

// The current layer: width, height without the border rows, 4 or 8 bytes a
// pixel, and the line procedures below.
extern _SimpleImage render2f;

struct Render2FileProcs {
    // Line y of the layer (below the border rows): colour from the layer's
    // 15-bit level (16-bit output doubles it, 8-bit shifts it right by 7),
    // transparency from its mask byte (inverted when layerinv is set).
    static unsigned char* layerGetLine(void* source, int y);
    static void layerUnlockLine(void* source, int y);

    static unsigned char* layerline;
    static int layerwidth;
    static int layeryoffset;
    static bool layer16bit;
    static bool layerinv;
};

} // namespace orx
