#pragma once
// Guided matching between two source images whose orientations are known: a
// feature of A is turned into a viewing direction, projected into B, and the
// most similar feature of B near the predicted position is taken
// (FeatureMatch::findMostSimilarFeature). imgA and imgB are the working
// images (features and geometry), fullA and fullB the full-size images whose
// pixel frame the feature coordinates use. Only the candidates' `mark` is
// written, so two calls on the same B features must not run at once; with
// writeMarks false nothing is written and they may.

#include "core/detection/control_points.h"

#include <vector>

namespace orx {
class BaseImage;
}

namespace orx::OxMatching {

// Search radius = radiusFactor x diagonal of fullB. index -1 and distance -1
// when the direction misses imgB or imgB has no features.
void findMostSimilarFeatureProjection(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                                      const BaseImage* fullB, const OxDetection::Feature* feature, int* index,
                                      double radiusFactor, double* distance, bool writeMarks = true);

// Matches both ways, one match per feature, and appends the surviving
// forward then backward matches to out as control points. Rectangles are
// inclusive and may be null.
void findMostSimilarFeatureListProjection(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                                          const BaseImage* fullB, const _trect* rectA, const _trect* rectB,
                                          double radiusFactor, std::vector<_ControlPointPair>& out,
                                          bool writeMarks = true);

// The guided search of one feature, kept for the assembly below: the
// target feature found (-1: none, or the feature was not searched) and its
// descriptor distance.
struct GuidedHit {
    int to = -1;
    double distance = -1;
};

// The searches of the source features [from, to) of img into dstImg, one
// way, into hits[from .. to). Features outside rect are not searched. The
// ranges of one list may be searched on several threads when writeMarks is
// false.
void guidedHits(const BaseImage* img, const BaseImage* full, const BaseImage* dstImg, const BaseImage* dstFull,
                const _trect* rect, double radiusFactor, int from, int to, GuidedHit* hits, bool writeMarks);

// findMostSimilarFeatureListProjection from the hits of every feature of A
// into B (forward) and of B into A (backward), searched beforehand with the
// same rectangles; appends the same control points.
void guidedMatchesFromHits(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                           const BaseImage* fullB, const _trect* rectA, const _trect* rectB,
                           const GuidedHit* forward, const GuidedHit* backward, std::vector<_ControlPointPair>& out);

} // namespace orx::OxMatching
