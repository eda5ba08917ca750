#pragma once
// Placement scores of two images, the measure behind the single-row offset
// searches. Smaller is better. Pixels are read as 0xTTRRGGBB words; 16-bit
// images are compared on each channel's high byte. A pixel is present when
// its transparency byte is below 255; only pairs of present pixels count.
//
// All operations are reentrant and read only their arguments and Gamma18,
// which init() fills once before any worker runs.

#include "core/image/geometry.h"

#include <cstdint>

namespace orx {

class tbaseImageData;

class ImageCompare {
public:
    // Identity table through a gamma of 1.8.
    static uint8_t Gamma18[256];
    static void init();

    // second placed with its top-left corner at (dx, dy) over first. Plain
    // mean difference (0..765), 765 when fewer than an eighth of the overlap
    // has pairs; detailed: sd(B) + sd(G) + sd(R) + 0.25 mean, *count = pairs.
    static double std_compare(const tbaseImageData* first, const tbaseImageData* second, int dx, int dy, bool detailed,
                              unsigned* count);
    static double compare(const tbaseImageData* first, const tbaseImageData* second, int dx, int dy);
    // Mean difference over window of first against second shifted by
    // (dx, dy); pairs outside either image are skipped. 1,000,000 without pairs.
    static double differenz(_trect window, int dx, int dy, const tbaseImageData* first, const tbaseImageData* second, int* count,
                            bool gamma);
    // Window (ax + w, ay + h, w x h) score with a penalty for the distance
    // between (ax, ay) and (bx, by); detail is at most 35.
    static double tile_compare(const tbaseImageData* first, const tbaseImageData* second, int ax, int ay, int bx, int by, int w, int h,
                               int detail, bool gamma);
};

} // namespace orx
