#pragma once
// The pixels of two views where the solved poses make them overlap: views
// placed on one spot of the sphere show the same scene there, exposure and
// vignetting aside, while look-alike ground placed there does not.

#include "core/detection/control_points.h"

#include <vector>

namespace orx {
class BaseImage;
}

namespace orx::OxRegistration {

// A small grey copy of a view's pixels (mean of B, G, R over equal cells),
// high-passed so that slow light, vignetting and exposure drop out.
struct GreyThumb {
    int width = 0, height = 0;
    double scale = 0.0; // thumb pixels per full-size pixel
    int border = 0;     // cells along the edges whose high pass is lopsided
    std::vector<float> v;
    bool empty() const { return v.empty(); }
};

// The thumb of `view` (the matcher's view of the image, whose rows may be a
// scaled working copy) for an image `fullWidth` pixels wide at full size,
// `side` cells across; empty when the view has no rows at hand.
GreyThumb greyThumbOf(const OxMatching::MatchingImage& view, int fullWidth, int side);

// The two thumbs over the overlap that the present poses of a and b predict:
// every cell of a whose ray lands inside b (lens terms aside), both off
// the thumbs' borders.
struct OverlapComparison {
    int samples = 0;
    double correlation = 0.0;            // normalised cross-correlation; 0 without spread
    double textureA = 0.0, textureB = 0.0; // each side's standard deviation there, grey levels
};
OverlapComparison comparePredictedOverlap(const BaseImage* a, const GreyThumb& ta, const BaseImage* b,
                                          const GreyThumb& tb);

} // namespace orx::OxRegistration
