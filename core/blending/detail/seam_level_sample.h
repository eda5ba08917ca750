#pragma once
// Validity-aware bilinear colour sample of a blend pyramid level, used by the
// seam energy. Colour: three 16-bit channels (B, G, R) per pixel; a pixel has
// data when the level has no transparency image or its byte is not 255.
// Neighbours outside the level or without data do not count; a row with one
// counting neighbour takes its value, a row with none takes the other row's
// (0 when neither row has one). Columns do not wrap. Reads lines read-only and
// unlocks them, so several threads may sample at once in the store's
// multi-threaded mode.

#include "core/blending/disk_stream_image.h"

#include <cstdint>

namespace orx::OxRenderer::detail {

void seamLevelSample(const _disk_pyramid_level* level, double x, double y, int16_t out[3]);

} // namespace orx::OxRenderer::detail
