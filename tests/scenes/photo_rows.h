#pragma once
// Rows of real photographs from the shared test data (../shared/testdata
// beside the repository), read with the project's own JPEG reader and reduced
// with its own scaler, for the aligner's tests and benchmark.

#include "core/sourceimage/pano_image.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orx::test {

// The shared test-data folder, or "" when it is absent.
std::string sharedTestdata();

// The JPEG at path reduced to `width` columns (height in proportion); null
// when it cannot be read. width <= 0 keeps the full size.
std::unique_ptr<PanoImage> loadReduced(const std::string& path, int width);

// A 3 x 3 matrix taking a view's pixel coordinates to a reference's
// (continuous coordinates, row-major).
using Homography = std::array<double, 9>;
Homography invert(const Homography& h);
Homography multiply(const Homography& a, const Homography& b);
void apply(const Homography& h, double x, double y, double* ox, double* oy);

// The "name h11 ... h33" lines of a ground-truth file; false when it is
// missing or a named view has no line.
bool readGroundTruth(const std::string& path, const std::vector<std::string>& names,
                     std::vector<Homography>* out);

struct PairError {
    double rms = 0.0;
    double max = 0.0;
    int samples = 0;
};

// Error of the single-row placement of right against left (right's overlap
// width and vertical offset, in pixels of images `scale` times the size of
// the views) against the true transforms: over a 21 x 21 grid of right-view
// points spanning the part of the right view that truly lies in the left
// view, the distance in full-size left-view pixels between where the
// placement and the truth put each point.
PairError placementError(const Homography& left, const Homography& right, int viewW, int viewH, int leftWidth,
                         int overlap, int offsetY, double scale);

} // namespace orx::test
