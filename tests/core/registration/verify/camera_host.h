#pragma once
// The verification stage's host over cameras alone, for its tests: blank
// images of one size, the pairs the test adds, and an adjustment that only
// counts its calls (the tests' points are exact, or are meant to stay off).

#include "core/detection/image_match.h"
#include "core/registration/verify/alignment_verification.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orx::verify_test {

class CameraHost : public OxRegistration::VerificationHost {
public:
    CameraHost(int n, int width, int height) : match(&views, &views)
    {
        for (int i = 0; i < n; ++i)
            images.push_back(std::make_unique<PanoImage>(width, height, PT_BGRA8));
    }
    int imageCount() const override { return int(images.size()); }
    int fullImageCount() const override { return int(images.size()); }
    BaseImage* fullImage(int i) const override
    {
        return i >= 0 && size_t(i) < images.size() ? images[size_t(i)].get() : nullptr;
    }
    OxMatching::ImageMatch* pairs() const override { return &match; }
    std::vector<OxMatching::MatchingImage>* matchingImages() const override { return &views; }
    // In the largest set of linked images.
    bool connected(int i) const override
    {
        if (const OxMatching::PairSet* set = match.getLargestImgSet())
            for (const OxMatching::MatchingImgPair* p : set->pairs)
                if (p->imgA == i || p->imgB == i)
                    return true;
        return false;
    }
    void relink() override {}
    void adjust(bool, bool, bool) override { ++adjustments; }
    void posesChanged() override {}
    bool cancelled() const override { return false; }
    double focalFactor(int) const override { return 1.0; }
    int maxPairPoints() const override { return 60; }
    bool looseModel() const override { return false; }
    void progressRange(double, double) override {}
    void refinePairs() override {}

    std::vector<std::unique_ptr<PanoImage>> images;
    mutable std::vector<OxMatching::MatchingImage> views; // no features: no further partners
    mutable OxMatching::ImageMatch match;
    int adjustments = 0;
};

// Angle (degrees) between two camera frames, row-major 3 x 3.
inline double angleBetween(const double a[9], const double b[9])
{
    double t = 0;
    for (int k = 0; k < 9; ++k)
        t += a[k] * b[k];
    return std::acos(std::clamp((t - 1) / 2, -1.0, 1.0)) * 180 / 3.14159265358979323846;
}

} // namespace orx::verify_test
