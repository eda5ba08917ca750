#pragma once
// Orientation and 64-float descriptor of DHIP features: a square patch of
// 17 x scale pixels resampled to 33 x 33 from the octave that fits its size,
// its intensity-centroid angle, the patch turned by that angle, Gaussian-
// weighted gradients, and (mean gx, mean gy, mean |gx|, mean |gy|) over 16
// overlapping polar regions (two rings of 6 and 10 sectors), L2-normalised.
//
// Reads the pyramid's octave images (not owned; it must outlive the
// descriptor). Its gradient images are scratch, so one object serves one thread.

#include "core/detection/detection_image.h"
#include "core/detection/dhip_pyramid.h"
#include "core/detection/feature.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace orx::OxDetection {

// The squared differences of components i..i + 7, into sq[0..7].
__attribute__((always_inline)) inline void descriptorSquares8(const float* a, const float* b, int i, float* sq)
{
    typedef float lanes8 __attribute__((vector_size(32)));
    lanes8 x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const lanes8 d = x - y;
    const lanes8 s = d * d;
    std::memcpy(sq, &s, sizeof s);
}

// Euclidean distance of two 64-float descriptors in single precision: the
// squares are summed in component order, so the value never depends on the
// vector width. The differences and squares are taken eight lanes at a time
// (each lane rounds as a scalar would); only the sum is sequential.
__attribute__((always_inline)) inline float descriptorDistance64(const float* a, const float* b)
{
    float sq[64];
    for (int i = 0; i < 64; i += 8)
        descriptorSquares8(a, b, i, sq + i);
    float sum = 0.0f;
    for (int i = 0; i < 64; ++i)
        sum += sq[i];
    return std::sqrt(sum);
}

// descriptorDistance64 when that is below `limit`; otherwise some value at
// or above `limit` (infinity when the sum passed it early). The squares are
// summed in the same order, and a float sum of non-negative terms never
// falls, so once a partial sum's root reaches the limit the full distance
// does too. The test keeps a margin of a few float roundings.
__attribute__((always_inline)) inline float descriptorDistance64Below(const float* a, const float* b, double limit)
{
    const double stop = limit * limit * (1.0 + 1e-6);
    float sum = 0.0f;
    for (int i = 0; i < 64; i += 8) {
        float s[8];
        descriptorSquares8(a, b, i, s);
        for (int k = 0; k < 8; ++k)
            sum += s[k];
        if (double(sum) >= stop)
            return INFINITY;
    }
    return std::sqrt(sum);
}

class DHIPDescriptor {
public:
    static constexpr int N = 33;       // patch side
    static constexpr int R = 10;       // orientation radius
    static constexpr int kRegions = 16;

    explicit DHIPDescriptor(DHIPPyramid* pyramid);
    ~DHIPDescriptor();
    DHIPDescriptor(const DHIPDescriptor&) = delete;
    DHIPDescriptor& operator=(const DHIPDescriptor&) = delete;

    // Orients and describes every feature in order; features whose patch
    // would leave the image are deleted. The list keeps the survivors in
    // their order. progress (may be null) ticks with (-1, -1).
    void describeFeatures(std::vector<Feature*>* features, void (*progress)(int, int));

    // Sets the feature's angle and returns its 33 x 33 patch (caller owns),
    // or null when the patch would leave the image.
    byteImage* findOrientation(Feature* feature) const;
    // Writes the feature's 64-float descriptor from its patch.
    void describeFeature(Feature* feature, const byteImage* patch);

    const std::vector<int>& region(int r) const { return regions[r]; }
    const floatImage* weight() const { return weights; }

private:
    byteImage* getRegionChar(int left, int top, int right, int bottom) const;

    DHIPPyramid* pyr;
    std::vector<int> umax;
    floatImage* gradX = nullptr;
    floatImage* gradY = nullptr;
    floatImage* weights = nullptr;
    std::vector<int> regions[kRegions];
};

} // namespace orx::OxDetection
