#pragma once
// Removal of control points whose error after a bundle adjustment is
// statistically too large, and settling of weak links: a weak pair that
// keeps more than 3 inliers becomes an ordinary link, one with 3 or fewer is
// deleted. Judged are the inliers' `error` values (percent of image A's
// width / 1.5) as the adjustment left them.

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"

namespace orx {
class PanoramaMultiRow;
}


namespace orx {

class BadCPCleaner {
public:
    // Returns the number of inliers removed (pairs deleted as weak links do
    // not count). Null set: 0, nothing changed. With hull, every inlier on
    // the convex hull of its pair's image-A positions gets hullMark 1, the
    // others 0. The third argument is not read. match may be null: weak
    // pairs are then taken out of the set but not destroyed.
    static int cleanCPs(OxMatching::PairSet* set, OxMatching::ImageMatch* match, bool, bool hull);
    // Squared errors v (times hullFactor for hull-marked points): per pair
    // mean, population deviation and median (upper middle); over the set
    // mean, deviation and the mean of the pair medians.
    static void calcStats(const OxMatching::PairSet* set, double* pairMean, double* pairDeviation,
                          double* pairMedian, double* mean, double* deviation, double hullFactor,
                          double* medianMean);
    static void removeInsufficientWeakLinks(OxMatching::PairSet* set, OxMatching::ImageMatch* match);

    // Sets the document to status 3 and runs its multi-row stitch through
    // the hook below; false when no hook is installed. The document module
    // installs the hook, so this file needs nothing of the document.
    using RealignHook = bool (*)(PanoramaMultiRow* document);
    static void setRealignHook(RealignHook hook);
    static bool realignPano(PanoramaMultiRow* document);
};

} // namespace orx
