/*
 * Builds synthetic input for the matching tests: point pairs that follow a known mapping mixed
 * with random ones, and image records over heap-allocated features. makePoints takes every number
 * from one seeded generator in a fixed order, so equal arguments give equal pairs. FeatureImages
 * allocates in add and frees in its destructor. Its records point into lists, which must keep its
 * size while they are in use.
 */
#include "matching_fixtures.h"

#include <cmath>

namespace orx::test {

std::vector<OxMatching::_ControlPointPair> makePoints(const Homography& aToB, double rotation, int inlierCount,
                                                      int outlierCount, int w, int h, uint64_t seed,
                                                      std::vector<bool>* isOutlier, double noise)
{
    Lcg rng(seed);
    std::vector<OxMatching::_ControlPointPair> out;
    const int total = inlierCount + outlierCount;
    // Interleave outliers so their positions in the array are spread.
    std::vector<bool> outlier(total, false);
    // Redraws until it hits an unflagged slot, so exactly outlierCount distinct positions end up
    // flagged.
    for (int i = 0; i < outlierCount; ++i) {
        int k;
        do
            k = static_cast<int>(rng.next() * total);
        while (outlier[k]);
        outlier[k] = true;
    }
    for (int i = 0; i < total; ++i) {
        OxMatching::_ControlPointPair p;
        p.xA = rng.next() * w;
        p.yA = rng.next() * h;
        p.angleA = (rng.next() - 0.5) * 6.0;
        p.error = rng.next();
        if (!outlier[i]) {
            aToB.apply(p.xA, p.yA, p.xB, p.yB);
            // Shifts each coordinate by at most noise: 0.3 gives an offset in [-0.3, 0.3).
            p.xB += (rng.next() - 0.5) * 2 * noise;
            p.yB += (rng.next() - 0.5) * 2 * noise;
            double b = p.angleA + rotation;
            // angleA lies in [-3, 3), so one turn is enough for ordinary rotations: 2.9 + 0.524 =
            // 3.424 becomes -2.859.
            if (b > M_PI)
                b -= 2 * M_PI;
            if (b < -M_PI)
                b += 2 * M_PI;
            p.angleB = b;
        } else {
            p.xB = rng.next() * w;
            p.yB = rng.next() * h;
            p.angleB = (rng.next() - 0.5) * 6.0;
        }
        out.push_back(p);
    }
    if (isOutlier)
        *isOutlier = outlier;
    return out;
}

FeatureImages::FeatureImages(int count, int w, int h) : lists(count)
{
    for (int i = 0; i < count; ++i) {
        OxMatching::MatchingImage im;
        im.features = &lists[i];
        im.width = w;
        im.height = h;
        // Distance for a 45 degree view: 640 / (2 tan 22.5°) is about 772.5.
        im.planeDistance = w / (2 * std::tan(45.0 * M_PI / 360));
        images.push_back(im);
    }
}

FeatureImages::~FeatureImages()
{
    for (auto& l : lists)
        OxDetection::clearFeatures(l);
}

OxDetection::Feature* FeatureImages::add(int image, float x, float y, int kind)
{
    auto* f = new OxDetection::Feature;
    f->x = x;
    f->y = y;
    f->kind = kind;
    f->imageIndex = image;
    if (kind == 0) {
        // The trailing parentheses zero the descriptor, so a test need only set the entries it
        // cares about.
        f->vectorDescriptor = new float[OxDetection::Feature::kVectorLength]();
    } else {
        f->binaryDescriptor = new uint8_t[OxDetection::Feature::kBinaryLength]();
    }
    lists[image].push_back(f);
    return f;
}

} // namespace orx::test
