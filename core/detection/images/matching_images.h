#pragma once
// Matching records of source images: the feature list, size, focal distance,
// fisheye circle and pixel rows of each image, borrowed. The records are valid
// while the images live and keep their storage.

#include "core/detection/control_points.h"

#include <vector>

namespace orx {
class BaseImage;
class PanoImage;
}

namespace orx::OxMatching {

MatchingImage matchingImageOf(BaseImage& image);
// A null image gives an empty record, so indices stay those of the list.
std::vector<MatchingImage> matchingImagesOf(const std::vector<BaseImage*>& images);
std::vector<MatchingImage> matchingImagesOf(const std::vector<PanoImage*>& images);

} // namespace orx::OxMatching
