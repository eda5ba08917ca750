#pragma once
// The reduced, embossed copies of a neighbouring pair that the comparison
// searches (alignment and focal estimate) work on.

#include "core/sourceimage/pano_image.h"

#include <memory>

namespace orx::srdetail {

// Halves m while m / 2 reaches minSize: the reduction that keeps the smaller
// side of the reduced images at minSize .. 2 minSize - 1 pixels.
int reductionFactor(int m, int minSize);

// Sum of the three colour channels' standard deviations (histogram made).
double colourSpread(const PanoImage& img);

// Copies of a and b reduced by factor f and embossed; `detailed` tells
// whether their colour spreads sum above `detailThreshold`. False (copies
// empty) when a copy cannot be made or memory runs out.
bool reducedEmbossedPair(PanoImage* a, PanoImage* b, int f, double detailThreshold, std::unique_ptr<PanoImage>& ra,
                         std::unique_ptr<PanoImage>& rb, bool& detailed);

} // namespace orx::srdetail
