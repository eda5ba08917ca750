/*
 * Matches features between two images of known orientation by predicting where each feature should
 * appear in the other image and searching around that spot. Each image is searched into the other,
 * with one hit slot per source feature. The hits are then cut to one match per target feature, the
 * two directions are weighed against each other, and the survivors become control points. Search
 * and assembly can run separately, with the hit arrays carrying the results between them.
 */
#include "core/detection/images/guided_matching.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/feature.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/base_image.h"

#include <cmath>

namespace orx::OxMatching {

namespace {

using OxDetection::Feature;

// Zero sizes are refused because the projection divides by these widths and heights.
bool usable(const BaseImage* im)
{
    return im && im->width > 0 && im->height > 0;
}

bool inside(const _trect* r, const Feature* f)
{
    return !r || (f->x >= r->left && f->x <= r->right && f->y >= r->top && f->y <= r->bottom);
}

// One guided match: feature `from` of the source side, `to` of the target.
struct Match {
    int from;
    int to;
    double distance;
};

// Guided matches from the hits of src into dst, at most one per dst feature
// (the nearest descriptor wins; the earlier on a tie).
std::vector<Match> oneWay(int count, const GuidedHit* hits, const BaseImage* dstImg, const _trect* dstRect)
{
    std::vector<Match> list;
    for (int i = 0; i < count; ++i) {
        const int j = hits[i].to;
        const double d = hits[i].distance;
        // A feature without a hit has j = -1 and distance -1; it must go before the comparison
        // below, where -1 would beat any real distance.
        if (j < 0 || j >= static_cast<int>(dstImg->features.size()) || !inside(dstRect, dstImg->features[j]))
            continue;
        bool seen = false;
        for (Match& m : list)
            if (m.to == j) {
                // With hits 2 to 5 at 0.4 and 6 to 5 at 0.3, the list ends with just {6, 5, 0.3},
                // in the first one's place.
                if (d < m.distance)
                    m = {i, j, d};
                seen = true;
                break;
            }
        if (!seen)
            list.push_back({i, j, d});
    }
    return list;
}

// Drops every entry of `drop` that shares a feature with an entry of `keep`
// and is not nearer than it. Both lists are in (A, B) order.
void dropWeaker(std::vector<Match>& drop, const std::vector<Match>& keep)
{
    std::vector<Match> left;
    for (const Match& m : drop) {
        bool weaker = false;
        for (const Match& k : keep)
            if ((k.from == m.from || k.to == m.to) && m.distance >= k.distance) {
                weaker = true;
                break;
            }
        if (!weaker)
            left.push_back(m);
    }
    drop.swap(left);
}

_ControlPointPair point(const Feature* a, const Feature* b)
{
    _ControlPointPair p;
    p.xA = a->x;
    p.yA = a->y;
    p.xB = b->x;
    p.yB = b->y;
    p.angleA = a->angle;
    p.angleB = b->angle;
    p.error = -1;
    p.weight = static_cast<double>(a->weight) + b->weight;
    return p;
}

} // namespace

void findMostSimilarFeatureProjection(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                                      const BaseImage* fullB, const OxDetection::Feature* feature, int* index,
                                      double radiusFactor, double* distance, bool writeMarks)
{
    int found = -1;
    double dist = -1;
    if (feature && usable(imgA) && usable(fullA) && usable(imgB) && usable(fullB)) {
        // The full-size pixel is scaled to the working image and measured from its centre: x =
        // 3000 of 4000, with a working width of 1000, gives 750 - 500 = 250.
        const double u = feature->x * imgA->width / fullA->width - imgA->width / 2.0;
        const double v = feature->y * imgA->height / fullA->height - imgA->height / 2.0;
        double x = -1, y = -1;
        if (VirtualCamera::hitsImage(imgB, imgA->imgPixelToWorldVector(u, v), &x, &y) && !imgB->features.empty()) {
            // The hit comes in pixels of imgB and is scaled to fullB, the frame of B's feature
            // coordinates. The radius is in that frame too: factor 0.02 on 4000 x 3000 gives 100
            // pixels.
            const double px = x * fullB->width / imgB->width;
            const double py = y * fullB->height / imgB->height;
            const double radius = radiusFactor * std::sqrt(double(fullB->width) * fullB->width +
                                                           double(fullB->height) * fullB->height);
            FeatureMatch::findMostSimilarFeature(feature, static_cast<int>(px), static_cast<int>(py), &found,
                                                 imgB->features, &dist, radius, writeMarks);
        }
    }
    // Both outputs are written on failure too, so no earlier value of the caller's survives.
    if (index)
        *index = found;
    if (distance)
        *distance = dist;
}

// Slots are indexed by feature number, not counted from `from`, so separate ranges share one array
// sized for all features of img and write disjoint slots.
void guidedHits(const BaseImage* img, const BaseImage* full, const BaseImage* dstImg, const BaseImage* dstFull,
                const _trect* rect, double radiusFactor, int from, int to, GuidedHit* hits, bool writeMarks)
{
    const auto& fs = img->features;
    for (int i = from; i < to && i < static_cast<int>(fs.size()); ++i) {
        const Feature* f = fs[i];
        hits[i] = {};
        if (!f || !inside(rect, f))
            continue;
        findMostSimilarFeatureProjection(img, full, dstImg, dstFull, f, &hits[i].to, radiusFactor, &hits[i].distance,
                                         writeMarks);
    }
}

void guidedMatchesFromHits(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                           const BaseImage* fullB, const _trect* rectA, const _trect* rectB,
                           const GuidedHit* forwardHits, const GuidedHit* backwardHits,
                           std::vector<_ControlPointPair>& out)
{
    if (!usable(imgA) || !usable(fullA) || !usable(imgB) || !usable(fullB) || imgA->features.empty() ||
        imgB->features.empty())
        return;
    std::vector<Match> forward = oneWay(static_cast<int>(imgA->features.size()), forwardHits, imgB, rectB);
    std::vector<Match> backward;
    // Backward hits run from B to A; swapping the indices makes `from` a feature of A in both
    // lists, as dropWeaker and point need.
    for (const Match& m : oneWay(static_cast<int>(imgB->features.size()), backwardHits, imgA, rectA))
        backward.push_back({m.to, m.from, m.distance});
    // The order of the two calls settles ties: at equal distance the backward match is dropped and
    // the forward one stays. With forward (3, 7) at 0.20 and backward (3, 9) at 0.15, the first
    // call keeps the backward match and the second drops the forward one. Afterwards no feature is
    // used by both lists.
    dropWeaker(backward, forward);
    dropWeaker(forward, backward);
    for (const Match& m : forward)
        out.push_back(point(imgA->features[m.from], imgB->features[m.to]));
    for (const Match& m : backward)
        out.push_back(point(imgA->features[m.from], imgB->features[m.to]));
}

void findMostSimilarFeatureListProjection(const BaseImage* imgA, const BaseImage* fullA, const BaseImage* imgB,
                                          const BaseImage* fullB, const _trect* rectA, const _trect* rectB,
                                          double radiusFactor, std::vector<_ControlPointPair>& out,
                                          bool writeMarks)
{
    if (!usable(imgA) || !usable(fullA) || !usable(imgB) || !usable(fullB) || imgA->features.empty() ||
        imgB->features.empty())
        return;
    // All of A first, then all of B, as the marks are written.
    const int na = static_cast<int>(imgA->features.size()), nb = static_cast<int>(imgB->features.size());
    std::vector<GuidedHit> forward(static_cast<size_t>(na)), backward(static_cast<size_t>(nb));
    guidedHits(imgA, fullA, imgB, fullB, rectA, radiusFactor, 0, na, forward.data(), writeMarks);
    guidedHits(imgB, fullB, imgA, fullA, rectB, radiusFactor, 0, nb, backward.data(), writeMarks);
    guidedMatchesFromHits(imgA, fullA, imgB, fullB, rectA, rectB, forward.data(), backward.data(), out);
}

} // namespace orx::OxMatching
