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
#include <random>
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

// Points on a grid of world directions seen by both cameras (kW x kH
// pixels), as pixels of the cameras given; `noise` pixels of scatter on
// image B's side.
inline std::unique_ptr<OxMatching::MatchingImgPair> pairOf(int a, int b, const double Ma[9], const double Mb[9], double focal,
                                                           double noise, unsigned seed, int kW, int kH)
{
    auto p = std::make_unique<OxMatching::MatchingImgPair>(a, b, tpoint{kW, kH}, tpoint{kW, kH}, focal, focal,
                                               std::vector<OxMatching::_ControlPointPair>{}, nullptr, nullptr);
    std::mt19937 rng(seed);
    std::normal_distribution<double> scatter(0.0, noise);
    auto project = [&](const double M[9], const double w[3], double* x, double* y) {
        const double c[3] = {M[0] * w[0] + M[3] * w[1] + M[6] * w[2], M[1] * w[0] + M[4] * w[1] + M[7] * w[2],
                             M[2] * w[0] + M[5] * w[1] + M[8] * w[2]};
        if (c[2] <= 0)
            return false;
        *x = focal * c[0] / c[2] + kW / 2.0;
        *y = focal * c[1] / c[2] + kH / 2.0;
        return *x >= 0 && *x < kW && *y >= 0 && *y < kH;
    };
    for (int i = 0; i < 90 && p->inlierCount < 40; ++i)
        for (int j = 0; j < 45 && p->inlierCount < 40; ++j) {
            const double yaw = (i * 4.0 + 1.3) * 3.14159265358979323846 / 180, pitch = (j * 4.0 - 88.7) * 3.14159265358979323846 / 180;
            const double w[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            double xa, ya, xb, yb;
            if (project(Ma, w, &xa, &ya) && project(Mb, w, &xb, &yb))
                p->addInlier(xa, ya, xb + (noise > 0 ? scatter(rng) : 0.0), yb + (noise > 0 ? scatter(rng) : 0.0),
                             false, false);
        }
    p->acceptedCount = p->inlierCount;
    return p;
}

} // namespace orx::verify_test
