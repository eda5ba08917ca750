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

#include <vector>

namespace orx::OxDetection {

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
