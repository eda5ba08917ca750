#pragma once
// Completion of the empty borders of a rendered panorama: every pixel without
// data takes the colour of the first covered pixel on the straight line from
// it towards the centre of the panorama (or, for pyramid levels, one
// background colour). Works on disk-streamed results line by line; every
// fetched line is unlocked right after use.
//
// "No data": a pyramid level's alpha byte 255 for the fill (the search counts
// only alpha 0 as data); a 4 x 16-bit image's transparency 0xFF00 or more (the
// scalers and exposure tables clamp transparent pixels to 0xFF00).
//
// The border search is a bisection along the segment (about log2(length)
// single-pixel reads); it assumes covered areas star-shaped around the centre
// and for other shapes returns whichever covered pixel it meets.
//
// Runs on the calling thread; the images must not be used elsewhere meanwhile.

#include "core/blending/disk_stream_image.h"

#include <cstdint>

namespace orx {

class PanoInpaint {
public:
    PanoInpaint() = delete;

    // Pyramid level: three int16 colour channels (B, G, R; 8-bit value x 128)
    // and an alpha image of one byte. inpaint: fill from the border, then all
    // alpha 0. Else every pixel with alpha 255 gets colour (0xRRGGBB) x 128 and
    // alpha 0. False (nothing changed) for a level whose images are missing or
    // do not fit its size and pixel sizes; a level without alpha image has no
    // empty pixels and is left as it is.
    static bool inpaint848(OxRenderer::_disk_pyramid_level* level, bool inpaint, unsigned int colour);
    // The colour of the first pixel with alpha 0 on the segment from (x, y)
    // towards (cx, cy); 0xFFFF for all three when the position found lies
    // outside the level.
    static void getNextBorderPixel(OxRenderer::_disk_pyramid_level* level, double x, double y, double cx, double cy,
                                   uint16_t* b, uint16_t* g, uint16_t* r);

    // 4 x 16-bit image: fill from the border, then every transparency 0.
    // Progress through the host table's setProgress(row, height) every fifth
    // row. False (nothing changed) for a null image or one of another pixel size.
    static bool inpaint64(OxRenderer::DiskStreamImage* img);
    static void getNextBorderPixel64(OxRenderer::DiskStreamImage* img, double x, double y, double cx, double cy,
                                     uint16_t* b, uint16_t* g, uint16_t* r);
};

} // namespace orx
