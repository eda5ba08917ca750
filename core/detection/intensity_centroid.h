#pragma once
// Orientation by intensity centroid (Rosin 1999, as used by ORB): the angle of
// the first image moments over a disc of radius r.

#include "core/detection/detection_image.h"

#include <vector>

namespace orx::OxDetection {

// Half-widths umax[0..r] of the disc rows, made symmetric so that the disc
// looks the same when transposed.
std::vector<int> circleRowExtents(int radius);

// atan2(m01, m10) in radians around (cx, cy), rows counting downward. The
// caller keeps the disc inside the image.
float IC_Angle(const byteImage* image, int radius, int cx, int cy, const std::vector<int>& umax);

} // namespace orx::OxDetection
