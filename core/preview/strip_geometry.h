#pragma once
// Where the neighbouring pairs of a single-row strip overlap, from the
// images' own strip state: image i + 1 stands at (x, y) with an overlap
// of width offsetX against image i. Image coordinates (level 0).

#include "core/image/geometry.h"

namespace orx {

class PanoramaBase;

// Number of neighbouring pairs: the document's overlaps, but never more
// than one fewer than its images.
int stripPairCount(PanoramaBase* doc);

// Overlap box of the pair (i, i + 1): left = x of i + 1, right = left +
// its overlap width, top = the lower of the two tops, bottom = the higher
// of the two bottoms. i must lie in 0..image count - 2.
_trect stripOverlapBox(PanoramaBase* doc, int i);

} // namespace orx
