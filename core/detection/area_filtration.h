#pragma once
// Thinning of a pair's inliers to a point budget that keeps them spread over
// the overlap: a reduced convex hull of the points in image A (Andrew's
// monotone chain) filled up with interior points drawn at random from a seed
// derived from the points themselves, so equal input gives equal output.

#include "core/detection/control_points.h"

#include <vector>

namespace orx::OxMatching {

struct _AreaPolyPoint {
    double x = 0.0, y = 0.0; // position in image A
    _ControlPointPair point;
};

// Sort order of the hull: x, then y, ascending.
bool polpt_comp(const _AreaPolyPoint& a, const _AreaPolyPoint& b);

// Convex hull of sorted points; out receives the corners counter-clockwise
// (in y-up terms) ending with the first repeated; returns the output count.
int chainHull2D(const _AreaPolyPoint* points, int n, std::vector<_AreaPolyPoint>& out);

class AreaFiltration {
public:
    // Works in place on points[0 .. *count); rects (inclusive) may be null.
    AreaFiltration(_ControlPointPair* points, int* count, const _trect* rectA, const _trect* rectB);
    virtual ~AreaFiltration() = default;

    void execute(int maxPoints);
    int findEnclosingPoints();
    void createConvexHull(bool mark);

    const std::vector<_AreaPolyPoint>& hull() const { return hull_; }
    const std::vector<_AreaPolyPoint>& rest() const { return rest_; }

private:
    uint32_t seed_ = 0;
    _ControlPointPair* points_;
    int* count_;
    const _trect* rectA_;
    const _trect* rectB_;
    std::vector<_AreaPolyPoint> hull_;
    std::vector<_AreaPolyPoint> rest_;
};

} // namespace orx::OxMatching
