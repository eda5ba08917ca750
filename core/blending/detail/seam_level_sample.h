#pragma once
// Validity-aware bilinear colour samples of a blend pyramid level along one
// row, used by the seam energy; the pyramid's own sampler
// (DiskBlendPyramid::interpol without wrap) gives the same values. Colour:
// three 16-bit channels (B, G, R) per pixel; a pixel has data when the level
// has no transparency image or its byte is not 255. Neighbours outside the
// level or without data do not count; a row with one counting neighbour takes
// its value, a row with none takes the other row's (0 when neither row has
// one). Columns do not wrap.
//
// The object holds the two level rows around y, fetched read-only, until it
// is destroyed, so several threads may sample at once in the store's
// multi-threaded mode (one object per thread).

#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_stream_image.h"

#include <cstdint>

namespace orx::OxRenderer::detail {

// The sample from the two level rows around y (pixels, transparency or null
// when the level has none, inside: the row lies in the level) at columns xs
// (-1 for none) with weights fx, fy towards xs[1] and the lower row. Shared
// with DiskBlendPyramid::interpol.
void bilinearFromRows(const int16_t* const pixels[2], const unsigned char* const transparency[2],
                      const bool inside[2], const int xs[2], float fx, float fy, int16_t out[3]);

class SeamLevelRow {
public:
    // y >= 0 in level pixels.
    SeamLevelRow(const _disk_pyramid_level* level, double y);
    SeamLevelRow(const SeamLevelRow&) = delete;
    SeamLevelRow& operator=(const SeamLevelRow&) = delete;

    // The sample at (x, y), x >= 0.
    void sample(double x, int16_t out[3]) const;

private:
    RowLock colour_[2], alpha_[2];
    const int16_t* pixels_[2] = {};
    const unsigned char* transparency_[2] = {};
    bool inside_[2] = {};
    int width_ = 0;
    float fy_ = 0;
};

} // namespace orx::OxRenderer::detail
