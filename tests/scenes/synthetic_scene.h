#pragma once
// Synthetic panorama scenes with known ground truth: cameras in rows around
// the viewpoint looking out, scene points on the sphere projected through a
// pinhole of known focal length, with pixel noise and injected outliers.
// Orientations follow the adjustment model: W = Ry(yaw) Rx(pitch) Rz(roll),
// a centred pixel (x, y) looks along W (x, y, f).

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/sourceimage/base_image.h"

#include <memory>
#include <random>
#include <vector>

namespace orx::test {

struct SceneSpec {
    int rows = 1;
    int perRow = 10;
    double rowPitchStep = 30.0; // degrees between rows, centred on the horizon
    double hfov = 60.0;         // degrees
    int width = 400;
    int height = 300;
    int pointsPerPair = 40;
    int minPointsPerPair = 12;
    double noise = 0.3;         // pixel standard deviation
    int outlierPairs = 0;       // pairs that get outliers
    int outliersPerPair = 3;
    double outlierShift = 25.0; // pixels
    unsigned seed = 7;
};

struct Outlier {
    OxMatching::MatchingImgPair* pair;
    double xA, yA;
};

class SyntheticScene {
public:
    explicit SyntheticScene(const SceneSpec& spec);
    ~SyntheticScene();

    double trueFocal() const { return focal_; }
    // Largest angle (degrees) between a true and an estimated relative
    // rotation of image 0 to image j, over all images.
    double worstRelativeRotationError() const;
    // Estimated focal length in pixels (from image 0's field of view).
    double estimatedFocal() const;
    bool allFinite() const;
    // Sum of squared unweighted residuals of all inliers for the given
    // orientations and focal length (lens type 0).
    double costAt(const std::vector<_ImageOrientation>& orientations, double focal) const;
    double costAtTruth() const { return costAt(truth, focal_); }
    double costNow() const;

    std::vector<BaseImage*> images;
    std::vector<_ImageOrientation> truth;
    OxMatching::PairSet set;
    std::unique_ptr<OxMatching::ImageMatch> match;
    std::vector<Outlier> outliers;
    SceneSpec spec;

private:
    std::vector<OxMatching::MatchingImage> matchingImages_;
    double focal_ = 0.0;
};

// Rotation angle (degrees) of Ra^T Rb for two orientations.
double rotationBetween(const _ImageOrientation& a, const _ImageOrientation& b);

} // namespace orx::test
