#pragma once
// Clipping of a segment to the closed box 0..w-1 x 0..h-1 (Liang-Barsky).

#include "core/image/geometry.h"

namespace orx::detail {

// False when nothing is left: the segment misses the box or the clipped
// segment is shorter than 0.01 pixel.
bool clipLine(_tpointd& a, _tpointd& b, int w, int h);

} // namespace orx::detail
