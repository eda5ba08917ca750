#pragma once
// DHIP: scale-invariant interest points from the determinant of the Hessian
// (Lindeberg 1998; Bay et al. 2006 for the grid and octave scheme). Keeps the
// strongest scale per grid position, takes local maxima, refines them
// quadratically in position and scale (Brown and Lowe 2002) with contrast and
// edge tests, and thins the survivors on a coarse grid.
//
// One detector serves one image on one thread; it reads the two refinement
// thresholds of GlobalRegConfig. The progress function (may be null) is
// called with (-1, -1) keep-alive ticks from the thread running the detector.

#include "core/detection/dhip_pyramid.h"
#include "core/detection/feature.h"
#include "core/image/geometry.h"

#include <vector>

namespace orx::OxDetection {

// One cell of the strongest-scale map.
struct _FeatureResponse {
    float value = 0.0f;     // absolute response
    int32_t scale = -1;     // scale index; -1 for an empty cell
};

class DHIPDetector {
public:
    // Builds the pyramid of gray (not owned; must outlive the detector).
    // Throws std::bad_alloc when memory runs out.
    DHIPDetector(const byteImage* gray, double responseThreshold, int step, void (*progress)(int, int));
    ~DHIPDetector();
    DHIPDetector(const DHIPDetector&) = delete;
    DHIPDetector& operator=(const DHIPDetector&) = delete;

    // Replaces the content of features with the refined features inside rect
    // (left and top inclusive, right and bottom exclusive, pixels of gray;
    // null means the whole image) and returns their number. fewLevels
    // examines only the first three scale indices.
    int detectAndAddFeatures(std::vector<Feature*>& features, _trect* rect, bool fewLevels);

    // Keeps at most maxCount / cells^2 of the strongest features per grid cell
    // (the single strongest when that is below 2) and deletes the rest; the
    // list becomes the kept features in cell order. True when any was dropped.
    bool filterKeypoints(std::vector<Feature*>& features, int cells, int maxCount);

    DHIPPyramid* pyramid() const { return pyr; }

    // Refines one candidate in place; false when it is to be dropped. Public
    // for tests of the refinement rules.
    bool subScaleRefinement(Feature* feature) const;

private:
    void findInterestPoints(std::vector<Feature*>& out, const _trect& rect, bool fewLevels);
    void findAndAddMaxima(int d, int spacing, std::vector<Feature*>& out) const;
    void tick() const;

    const byteImage* gray;
    void (*progress)(int, int);
    DHIPPyramid* pyr = nullptr;
    double responseThreshold;
    int step;
    int mapW = 0;
    int mapH = 0;
    std::vector<_FeatureResponse> map;
};

} // namespace orx::OxDetection
