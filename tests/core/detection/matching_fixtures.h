#pragma once
// Fixtures of the matching tests: control points under a known model with
// injected outliers, and features owned by a small image list.

#include "core/detection/control_points.h"
#include "core/detection/feature.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orx::test {

// Deterministic uniform numbers in [0, 1).
class Lcg {
public:
    explicit Lcg(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    double next()
    {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s_ >> 11) / 9007199254740992.0;
    }

private:
    uint64_t s_;
};

// Row-major 3x3 mapping; applies with the perspective division.
struct Homography {
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    void apply(double x, double y, double& ox, double& oy) const
    {
        const double w = h[6] * x + h[7] * y + h[8];
        ox = (h[0] * x + h[1] * y + h[2]) / w;
        oy = (h[3] * x + h[4] * y + h[5]) / w;
    }
};

// inlierCount points of A inside w x h mapped to B by `aToB`, then
// outlierCount random pairs; the outliers are flagged in `isOutlier`.
// Feature angles follow the model's rotation (rotation) for inliers and are
// random for outliers.
std::vector<OxMatching::_ControlPointPair> makePoints(const Homography& aToB, double rotation, int inlierCount,
                                                      int outlierCount, int w, int h, uint64_t seed,
                                                      std::vector<bool>* isOutlier, double noise = 0.3);

// Images owning their feature lists.
struct FeatureImages {
    std::vector<std::vector<OxDetection::Feature*>> lists;
    std::vector<OxMatching::MatchingImage> images;
    explicit FeatureImages(int count, int w = 640, int h = 480);
    ~FeatureImages();
    OxDetection::Feature* add(int image, float x, float y, int kind = 0);
};

} // namespace orx::test
