/*
 * Thins a list of point pairs in place so that what remains stays spread over image A. execute
 * first drops pairs outside the two rectangles. If the list is still over budget, createConvexHull
 * splits it into corners (hull_) and the others (rest_), the corners are cut down, and random
 * draws move points from rest_ to hull_. hull_ is then copied back over the caller's array and
 * count, and both vectors are emptied.
 */
#include "core/detection/area_filtration.h"

#include "core/image/random.h"

#include <algorithm>
#include <cmath>

namespace orx::OxMatching {

bool polpt_comp(const _AreaPolyPoint& a, const _AreaPolyPoint& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    return a.y < b.y;
}

namespace {
// Twice the signed area of the triangle p0, p1, p2: positive for a left turn in y-up terms, 0 when
// all three lie on one line. (0,0), (1,0), (0,1) give 1.
double isLeft(const _AreaPolyPoint& p0, const _AreaPolyPoint& p1, const _AreaPolyPoint& p2)
{
    return (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
}

// Shoelace area of the polygon as if corner skip were absent; fewer than three remaining corners
// give 0. For a unit square, skipping one corner gives 0.5.
double polygonArea(const std::vector<_AreaPolyPoint>& poly, int skip)
{
    double sum = 0;
    const int n = static_cast<int>(poly.size());
    int first = -1, prev = -1;
    for (int i = 0; i < n; ++i) {
        if (i == skip)
            continue;
        if (first < 0)
            first = i;
        else
            sum += poly[prev].x * poly[i].y - poly[i].x * poly[prev].y;
        prev = i;
    }
    if (first >= 0 && prev != first)
        sum += poly[prev].x * poly[first].y - poly[first].x * poly[prev].y;
    return std::fabs(sum / 2);
}
} // namespace

// Andrew's monotone chain (the classic chainHull_2D formulation).
int chainHull2D(const _AreaPolyPoint* P, int n, std::vector<_AreaPolyPoint>& H)
{
    H.clear();
    if (n <= 0)
        return 0;
    int bot = 0;
    int minmin = 0, minmax;
    const float xmin = static_cast<float>(P[0].x);
    int i;
    for (i = 1; i < n; ++i)
        if (P[i].x != xmin)
            break;
    minmax = i - 1;
    // Without a second x value the hull collapses to its lowest and highest point. A single point
    // is output twice, so a caller that drops the closing copy still gets one corner.
    if (minmax == n - 1) {
        H.push_back(P[minmin]);
        if (P[minmax].y != P[minmin].y)
            H.push_back(P[minmax]);
        H.push_back(P[minmin]);
        return static_cast<int>(H.size());
    }
    int maxmin, maxmax = n - 1;
    const float xmax = static_cast<float>(P[n - 1].x);
    for (i = n - 2; i >= 0; --i)
        if (P[i].x != xmax)
            break;
    maxmin = i + 1;

    std::vector<_AreaPolyPoint> S(2 * n + 2);
    int top = -1;
    S[++top] = P[minmin];
    i = minmax;
    while (++i <= maxmin) {
        // A point on or above the line between the chain's ends cannot be a lower corner. The end
        // point is exempt from the test, so the chain always reaches it.
        if (isLeft(P[minmin], P[maxmin], P[i]) >= 0 && i < maxmin)
            continue;
        while (top > 0) {
            // Only a strict left turn keeps the top point, so points along an edge are popped:
            // (0,0), (1,-1), (2,-2) gives 0 and (1,-1) goes.
            if (isLeft(S[top - 1], S[top], P[i]) > 0)
                break;
            --top;
        }
        S[++top] = P[i];
    }
    if (maxmax != maxmin)
        S[++top] = P[maxmax];
    bot = top;
    i = maxmin;
    while (--i >= minmax) {
        if (isLeft(P[maxmax], P[minmax], P[i]) >= 0 && i > minmax)
            continue;
        // The upper chain must not pop past bot, where the finished lower chain ends.
        while (top > bot) {
            if (isLeft(S[top - 1], S[top], P[i]) > 0)
                break;
            --top;
        }
        S[++top] = P[i];
    }
    if (minmax != minmin)
        S[++top] = P[minmin];
    H.assign(S.begin(), S.begin() + top + 1);
    return top + 1;
}

AreaFiltration::AreaFiltration(_ControlPointPair* points, int* count, const _trect* rectA, const _trect* rectB)
    : points_(points), count_(count), rectA_(rectA), rectB_(rectB)
{
}

void AreaFiltration::createConvexHull(bool mark)
{
    hull_.clear();
    rest_.clear();
    const int n = (points_ && count_) ? *count_ : 0;
    if (n <= 0)
        return;
    std::vector<_AreaPolyPoint> sorted(n);
    for (int i = 0; i < n; ++i) {
        sorted[i].x = points_[i].xA;
        sorted[i].y = points_[i].yA;
        sorted[i].point = points_[i];
    }
    std::stable_sort(sorted.begin(), sorted.end(), polpt_comp);
    std::vector<_AreaPolyPoint> out;
    const int m = chainHull2D(sorted.data(), n, out);
    hull_.assign(out.begin(), out.begin() + std::max(0, m - 1));
    // Compares positions, not records: another pair at a corner's position counts as a corner too
    // and stays out of rest_.
    auto isCorner = [this](double x, double y) {
        for (const _AreaPolyPoint& c : hull_)
            if (c.x == x && c.y == y)
                return true;
        return false;
    };
    for (const _AreaPolyPoint& p : sorted)
        if (!isCorner(p.x, p.y))
            rest_.push_back(p);
    if (mark)
        for (int i = 0; i < n; ++i)
            points_[i].hullMark = isCorner(points_[i].xA, points_[i].yA) ? 1 : 0;
}

int AreaFiltration::findEnclosingPoints()
{
    createConvexHull(true);
    hull_.clear();
    rest_.clear();
    return 1;
}

void AreaFiltration::execute(int maxPoints)
{
    if (!points_ || !count_ || *count_ <= 0)
        return;
    if (rectA_ && rectB_) {
        int kept = 0;
        for (int i = 0; i < *count_; ++i) {
            const _ControlPointPair& p = points_[i];
            if (p.xA >= rectA_->left && p.xA <= rectA_->right && p.yA >= rectA_->top && p.yA <= rectA_->bottom &&
                p.xB >= rectB_->left && p.xB <= rectB_->right && p.yB >= rectB_->top && p.yB <= rectB_->bottom)
                points_[kept++] = p;
        }
        *count_ = kept;
    }
    if (!(maxPoints > 0 && maxPoints < *count_))
        return;
    createConvexHull(false);

    // Erases the corner whose loss leaves the largest area until maxPoints / 4 remain; a budget of
    // 100 keeps at most 25. Erased corners do not return to rest_. With three corners left, each
    // removal leaves area 0, best stays -1 and the loop ends.
    while (static_cast<int>(hull_.size()) > maxPoints / 4) {
        int best = -1;
        double bestArea = 0;
        for (int i = 0; i < static_cast<int>(hull_.size()); ++i) {
            const double a = polygonArea(hull_, i);
            if (a > bestArea) {
                bestArea = a;
                best = i;
            }
        }
        if (best < 0)
            break;
        hull_.erase(hull_.begin() + best);
    }

    double seedSum = 0;
    if (!hull_.empty() && !rest_.empty()) {
        // The seed is the largest sum of distances from an interior point to the corners, cut to
        // an integer. Corners (0,0), (6,0), (6,8), (0,8) and the point (3,4) give 4 x 5 = 20.
        for (const _AreaPolyPoint& r : rest_) {
            double s = 0;
            for (const _AreaPolyPoint& c : hull_)
                s += std::sqrt((r.x - c.x) * (r.x - c.x) + (r.y - c.y) * (r.y - c.y));
            seedSum = std::max(seedSum, s);
        }
    }
    seed_ = static_cast<uint32_t>(static_cast<int64_t>(seedSum));

    // With 40 interior points the first 200 draws accept only weights of at least 1.0, and a
    // rejected point stays in the pool. After that each draw takes its point, so the loop must
    // end.
    const long long L = 5LL * static_cast<long long>(rest_.size());
    for (long long i = 0; static_cast<int>(hull_.size()) < maxPoints && !rest_.empty(); ++i) {
        const int r = orx::rand_r(&seed_);
        const std::size_t k = static_cast<std::size_t>(r) % rest_.size();
        if (i >= L || rest_[k].point.weight >= 1.0) {
            hull_.push_back(rest_[k]);
            rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    const int n = static_cast<int>(hull_.size());
    for (int i = 0; i < n; ++i)
        points_[i] = hull_[i].point;
    *count_ = n;
    hull_.clear();
    rest_.clear();
}

} // namespace orx::OxMatching
