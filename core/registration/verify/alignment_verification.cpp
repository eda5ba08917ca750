#include "core/registration/verify/alignment_verification.h"

#include "core/detection/area_filtration.h"
#include "core/detection/image_match.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

double residualPixels(const BaseImage* a, const BaseImage* b, const OxMatching::_ControlPointPair& p)
{
    const tP4D va = a->imgPixelToWorldVector(p.xA - a->width / 2.0, p.yA - a->height / 2.0);
    const tP4D vb = b->imgPixelToWorldVector(p.xB - b->width / 2.0, p.yB - b->height / 2.0);
    const double la = std::sqrt(va.x * va.x + va.y * va.y + va.z * va.z);
    const double lb = std::sqrt(vb.x * vb.x + vb.y * vb.y + vb.z * vb.z);
    if (!(la > 0) || !(lb > 0))
        return 1e9;
    const double c = std::clamp((va.x * vb.x + va.y * vb.y + va.z * vb.z) / (la * lb), -1.0, 1.0);
    return std::acos(c) * b->planeDistance();
}

namespace {

// Whether images a and b stay linked through the pairs not marked gone.
bool linkedWithout(const std::vector<OxMatching::MatchingImgPair*>& pairs, const std::vector<bool>& gone, int a,
                   int b, int imageCount)
{
    std::vector<bool> seen(size_t(std::max(imageCount, 1)), false);
    std::vector<int> todo{a};
    if (a < 0 || a >= imageCount || b < 0 || b >= imageCount)
        return false;
    seen[size_t(a)] = true;
    while (!todo.empty()) {
        const int v = todo.back();
        todo.pop_back();
        if (v == b)
            return true;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const OxMatching::MatchingImgPair* p = pairs[i];
            if (!p || gone[i] || (p->imgA != v && p->imgB != v))
                continue;
            const int w = p->imgA == v ? p->imgB : p->imgA;
            if (w >= 0 && w < imageCount && !seen[size_t(w)]) {
                seen[size_t(w)] = true;
                todo.push_back(w);
            }
        }
    }
    return false;
}

double medianOf(std::vector<double> all)
{
    if (all.empty())
        return 0.0;
    std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
    return all[all.size() / 2];
}

} // namespace

// Every inlier's residual in the largest set, pair by pair in the set's order.
static std::vector<double> setResiduals(const OxMatching::PairSet* set, const VerificationHost& host)
{
    std::vector<double> all;
    if (set)
        for (const OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || !host.fullImage(p->imgA) || !host.fullImage(p->imgB))
                continue;
            for (int k = 0; k < p->inlierCount; ++k)
                all.push_back(residualPixels(host.fullImage(p->imgA), host.fullImage(p->imgB), p->inliers[k]));
        }
    return all;
}

double AlignmentVerification::medianPairRms() const
{
    const OxMatching::PairSet* set = host_.pairs()->getLargestImgSet();
    std::vector<double> each;
    if (set)
        for (const OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || !full(p->imgA) || !full(p->imgB) || p->inlierCount <= 0)
                continue;
            double sum = 0;
            for (int k = 0; k < p->inlierCount; ++k) {
                const double e = residualPixels(full(p->imgA), full(p->imgB), p->inliers[k]);
                sum += e * e;
            }
            each.push_back(std::sqrt(sum / p->inlierCount));
        }
    if (each.empty())
        return 0.0;
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

int AlignmentVerification::dropGrossLinks()
{
    OxMatching::ImageMatch* match = host_.pairs();
    std::vector<OxMatching::MatchingImgPair*> list = match->getPairsList();
    const double c = pairFitFocalFactor(list, host_.imageCount(), kPairFitFocalLow, kPairFitFocalHigh,
                                        kPairFitCapPixels);
    if (!(c > 0))
        return 0;
    std::vector<double> focal;
    for (int i = 0; i < host_.fullImageCount(); ++i)
        focal.push_back(c * full(i)->width * host_.focalFactor(i));
    int dropped = 0;
    for (const LinkDisagreement& d : linkDisagreements(list, focal))
        if (d.degrees > kGrossLinkFactor * (kLinkDisagreementLimit + kLinkDisagreementPerLink * d.treeLinks)) {
            match->deletePair(list[d.pair]);
            ++dropped;
        }
    if (dropped)
        match->createSets(nullptr);
    return dropped;
}

bool AlignmentVerification::assignZoomFactors(std::vector<double>* factors, std::vector<int>* groups) const
{
    factors->clear();
    groups->clear();
    std::vector<OxMatching::MatchingImgPair*> list = host_.pairs()->getPairsList();
    const double c = pairFitFocalFactor(list, host_.imageCount(), kPairFitFocalLow, kPairFitFocalHigh,
                                        kPairFitCapPixels);
    if (!(c > 0) || host_.fullImageCount() != host_.imageCount())
        return false;
    std::vector<double> focal;
    for (int i = 0; i < host_.fullImageCount(); ++i)
        focal.push_back(c * full(i)->width);
    *factors = zoomFactors(list, focal, kZoomRules, groups);
    if (factors->empty())
        groups->clear();
    return !factors->empty();
}

bool AlignmentVerification::recoverZoomFactors(std::vector<double>* factors, std::vector<int>* groups) const
{
    // Equal focal lengths (to rounding) are one group; the most common one is
    // the shared focal length.
    std::vector<std::pair<double, int>> values; // (focal length, images)
    const int n = host_.fullImageCount();
    std::vector<int> group(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (!host_.connected(i))
            continue;
        const double f = full(i)->planeDistance();
        if (!(f > 0))
            continue;
        size_t g = 0;
        while (g < values.size() && std::fabs(values[g].first - f) > 1e-6 * f)
            ++g;
        if (g == values.size())
            values.push_back({f, 0});
        ++values[g].second;
        group[size_t(i)] = int(g);
    }
    if (values.size() < 2)
        return false;
    size_t reference = 0;
    for (size_t g = 1; g < values.size(); ++g)
        if (values[g].second > values[reference].second)
            reference = g;
    factors->assign(size_t(n), 1.0);
    for (int i = 0; i < n; ++i)
        if (group[size_t(i)] >= 0 && size_t(group[size_t(i)]) != reference)
            (*factors)[size_t(i)] = full(i)->planeDistance() / values[reference].first;
    *groups = group;
    return true;
}

int AlignmentVerification::dropDisagreeingLinks(std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>* pairs) const
{
    std::vector<double> focal;
    for (int i = 0; i < host_.fullImageCount(); ++i)
        focal.push_back(full(i)->planeDistance());
    std::vector<OxMatching::MatchingImgPair*> list;
    for (auto& p : *pairs)
        list.push_back(p.get());
    int dropped = 0;
    for (const LinkDisagreement& d : linkDisagreements(list, focal)) {
        if (d.degrees > kLinkDisagreementLimit + kLinkDisagreementPerLink * d.treeLinks) {
            (*pairs)[d.pair].reset();
            ++dropped;
        }
    }
    return dropped;
}

int AlignmentVerification::tightenInliers(double limit)
{
    OxMatching::ImageMatch* match = host_.pairs();
    OxMatching::PairSet* set = match->getLargestImgSet();
    if (!set)
        return 0;
    const int imageCount = host_.imageCount();
    const std::vector<OxMatching::MatchingImgPair*> pairs(set->pairs.begin(), set->pairs.end());
    std::vector<std::vector<double>> residuals(pairs.size());
    std::vector<double> all, medians(pairs.size(), 0.0);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || !full(p->imgA) || !full(p->imgB))
            continue;
        for (int k = 0; k < p->inlierCount; ++k)
            residuals[i].push_back(residualPixels(full(p->imgA), full(p->imgB), p->inliers[k]));
        all.insert(all.end(), residuals[i].begin(), residuals[i].end());
        std::vector<double> sorted = residuals[i];
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty())
            medians[i] = sorted[sorted.size() / 2];
    }
    if (all.empty())
        return 0;
    // Points are judged against a scale from the median, not the RMS: the
    // points that are to go would otherwise widen their own limit (1.4826 x
    // median is sigma for a normal spread).
    std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
    const double cut = std::max(limit, 3.0 * 1.4826 * all[all.size() / 2]);

    // A pair that agrees with the others nowhere (its median far over the
    // cut) is a wrong link and goes whole, worst first, but only while its
    // images stay connected through the other pairs: under a poor first
    // placement a needed link can look wrong too.
    std::vector<bool> gone(pairs.size(), false);
    std::vector<size_t> order(pairs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return medians[x] > medians[y]; });
    int dropped = 0;
    for (size_t i : order) {
        const OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || medians[i] <= 4.0 * cut)
            continue;
        gone[i] = true;
        if (linkedWithout(pairs, gone, p->imgA, p->imgB, imageCount))
            dropped += p->inlierCount;
        else
            gone[i] = false;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        OxMatching::MatchingImgPair* p = pairs[i];
        if (!p || gone[i] || residuals[i].size() != size_t(std::max(0, p->inlierCount)))
            continue;
        std::vector<double>& e = residuals[i];
        // Worst first, and never below half of a matched pair (at least 4):
        // a pair that is off as a whole speaks about the placement as much
        // as about its points. An added link joins images that were
        // connected before: it keeps only its points under the cut, and
        // goes with fewer than 6 while its images stay connected without it.
        const int floor = p->weak() ? 0 : std::max(4, (p->inlierCount + 1) / 2);
        while (p->inlierCount > floor) {
            const auto worst = std::max_element(e.begin(), e.end());
            if (*worst <= cut)
                break;
            p->deleteInlier(int(worst - e.begin()));
            e.erase(worst);
            ++dropped;
        }
        p->acceptedCount = std::min(p->acceptedCount, p->inlierCount);
        if (p->weak() && p->inlierCount < 6) {
            gone[i] = true;
            if (!linkedWithout(pairs, gone, p->imgA, p->imgB, imageCount) && p->inlierCount >= 4)
                gone[i] = false;
        }
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        if (gone[i])
            match->deletePair(pairs[i]);
    if (dropped)
        match->createSets(nullptr);
    return dropped;
}

namespace {
struct Vec3 {
    double x, y, z;
};
Vec3 cross3(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit3(const Vec3& a)
{
    const double l = std::sqrt(dot3(a, a));
    return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 0, 0};
}
// The world direction of a source pixel under the image's present pose.
Vec3 worldRay(const BaseImage* img, double x, double y)
{
    const tP4D v = img->imgPixelToWorldVector(x - img->width / 2.0, y - img->height / 2.0);
    return unit3({v.x, v.y, v.z});
}
bool samePoint(const OxMatching::_ControlPointPair& a, const OxMatching::_ControlPointPair& b)
{
    return (std::fabs(a.xA - b.xA) < 1.0 && std::fabs(a.yA - b.yA) < 1.0) ||
           (std::fabs(a.xB - b.xB) < 1.0 && std::fabs(a.yB - b.yB) < 1.0);
}
} // namespace

int AlignmentVerification::admitParallaxPoints(
    const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified)
{
    OxMatching::ImageMatch* match = host_.pairs();
    OxMatching::PairSet* set = match->getLargestImgSet();
    if (!set || !(medianOf(setResiduals(set, host_)) > kParallaxFloor))
        return 0;
    const double eps = kParallaxEpipolarPixels;
    int added = 0;
    for (OxMatching::MatchingImgPair* p : set->pairs) {
        if (!p || !full(p->imgA) || !full(p->imgB))
            continue;
        const BaseImage* A = full(p->imgA);
        const BaseImage* B = full(p->imgB);
        const double f = B->planeDistance();
        const double window = kParallaxWindow * std::sqrt(double(A->width) * A->width + double(A->height) * A->height);
        std::vector<OxMatching::_ControlPointPair> pool;
        if (p->candidates)
            pool.assign(p->candidates, p->candidates + p->candidateCount);
        for (const auto& v : verified)
            if (v && v->candidates && v->imgA == p->imgA && v->imgB == p->imgB)
                pool.insert(pool.end(), v->candidates, v->candidates + v->candidateCount);
        // a, b: the two rays in the world; m = a x b is normal to their
        // plane, which holds the translation between the camera centres.
        struct Ray {
            Vec3 a, b, m;
            double miss;
            size_t at;
        };
        std::vector<Ray> rays;
        for (size_t k = 0; k < pool.size(); ++k) {
            Ray r;
            r.a = worldRay(A, pool[k].xA, pool[k].yA);
            r.b = worldRay(B, pool[k].xB, pool[k].yB);
            r.miss = std::acos(std::clamp(dot3(r.a, r.b), -1.0, 1.0)) * f;
            if (!(r.miss <= window))
                continue;
            r.m = cross3(r.a, r.b);
            r.at = k;
            rays.push_back(r);
        }
        std::vector<size_t> displaced;
        for (size_t i = 0; i < rays.size(); ++i)
            if (rays[i].miss > 2.0 * eps)
                displaced.push_back(i);
        if (int(displaced.size()) < kParallaxMinPoints)
            continue;
        // Ray b of a point at positive depth lies in the plane of a and t,
        // turned from a away from t.
        const auto agrees = [&](const Ray& r, const Vec3& t) {
            const Vec3 n = cross3(r.a, t);
            const double ln = std::sqrt(dot3(n, n));
            if (ln < 1e-9 || dot3(r.m, n) >= 0)
                return false;
            return std::fabs(dot3(r.b, n)) / ln * f <= eps;
        };
        uint32_t seed = uint32_t(rays.size()) * 2654435761u + uint32_t(displaced.size());
        const auto draw = [&]() {
            seed = seed * 1103515245u + 12345u;
            return displaced[(seed >> 8) % displaced.size()];
        };
        Vec3 best{0, 0, 0};
        int bestCount = 0;
        for (int it = 0; it < kParallaxDraws; ++it) {
            const size_t i = draw(), j = draw();
            if (i == j)
                continue;
            Vec3 t = unit3(cross3(rays[i].m, rays[j].m));
            if (dot3(t, t) == 0)
                continue;
            if (dot3(rays[i].m, cross3(rays[i].a, t)) > 0)
                t = {-t.x, -t.y, -t.z};
            int count = 0;
            for (size_t d : displaced)
                count += agrees(rays[d], t);
            if (count > bestCount) {
                bestCount = count;
                best = t;
            }
        }
        if (bestCount < kParallaxMinPoints || bestCount < kParallaxShare * double(displaced.size()))
            continue;
        std::vector<OxMatching::_ControlPointPair> more;
        for (const Ray& r : rays) {
            if (r.miss <= eps || !agrees(r, best))
                continue;
            const OxMatching::_ControlPointPair& c = pool[r.at];
            bool known = false;
            for (int q = 0; q < p->inlierCount && !known; ++q)
                known = samePoint(p->inliers[q], c);
            for (size_t q = 0; q < more.size() && !known; ++q)
                known = samePoint(more[q], c);
            if (!known)
                more.push_back(c);
        }
        int n = int(more.size());
        if (n > 0)
            OxMatching::AreaFiltration(more.data(), &n, nullptr, nullptr)
                .execute(std::max(1, int(kParallaxBudget * host_.maxPairPoints())));
        if (n <= 0)
            continue;
        auto* grown = new OxMatching::_ControlPointPair[size_t(p->inlierCount + n)];
        std::copy(p->inliers, p->inliers + p->inlierCount, grown);
        std::copy(more.begin(), more.begin() + n, grown + p->inlierCount);
        delete[] p->inliers;
        p->inliers = grown;
        p->inlierCount += n;
        added += n;
    }
    return added;
}

bool AlignmentVerification::showsParallax() const
{
    double lo = 1e9, hi = -1e9, hfov = 0.0;
    int connected = 0;
    for (int i = 0; i < host_.fullImageCount(); ++i) {
        if (!host_.connected(i))
            continue;
        const BaseImage* p = full(i);
        ++connected;
        double pitch = std::fmod(p->orientation.pitch + 540.0, 360.0) - 180.0;
        lo = std::min(lo, pitch);
        hi = std::max(hi, pitch);
        hfov = std::max(hfov, p->orientation.hfov);
    }
    if (connected < 3)
        return false;
    if (hi - lo <= 0.5 * hfov)
        return false;
    return medianOf(setResiduals(host_.pairs()->getLargestImgSet(), host_)) > kParallaxFloor;
}

bool AlignmentVerification::reweightRobustly(bool quick)
{
    bool ran = false;
    for (int round = 0; round < kRobustRounds; ++round) {
        OxMatching::PairSet* set = host_.pairs()->getLargestImgSet();
        // One pass of residuals serves both the median and the weights.
        const std::vector<double> res = setResiduals(set, host_);
        const double median = medianOf(res);
        if (!set || median <= 0.0)
            break;
        const double c = kRobustScale * std::max(median, kParallaxFloor);
        size_t at = 0;
        for (OxMatching::MatchingImgPair* p : set->pairs) {
            if (!p || !full(p->imgA) || !full(p->imgB))
                continue;
            for (int k = 0; k < p->inlierCount; ++k, ++at)
                p->inliers[k].weight = 1.0 / std::sqrt(1.0 + (res[at] / c) * (res[at] / c));
        }
        host_.adjust(quick, false, true);
        ran = true;
        if (host_.cancelled())
            break;
    }
    return ran;
}

bool AlignmentVerification::run(const RunOptions& o, std::vector<double>* factors, std::vector<int>* groups)
{
    OxMatching::ImageMatch* match = host_.pairs();
    host_.progressRange(0.60, 0.75);
    // A sound link and one built on repeated structure can both fit their
    // own points; the adjustment then trims the sound one to suit the wrong
    // one. The matched pairs are kept, so that once the adjustment has found
    // the focal length the wrong link is found on untrimmed points and the
    // adjustment starts again from the matching without it.
    // Grossly wrong links go before the first adjustment, which they would
    // otherwise keep busy for long.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> verified;
    if (!o.readjust)
        for (const OxMatching::MatchingImgPair* p : match->getPairsList())
            verified.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
    if (!o.readjust) {
        assignZoomFactors(factors, groups);
        dropGrossLinks();
    }
    // A better focal length after a round may show a further wrong link.
    for (int round = 0;; ++round) {
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> matched;
        if (!o.readjust)
            for (const OxMatching::MatchingImgPair* p : match->getPairsList())
                matched.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
        host_.adjust(o.quick, true, o.readjust);
        if (host_.cancelled())
            return false;
        if (o.readjust || round == kLinkCheckRounds || dropDisagreeingLinks(&matched) == 0)
            break;
        match->clearMatchingImgPairs();
        for (auto& p : matched)
            if (p)
                match->addMatchingImgPair(p.release());
        match->createSets(nullptr);
        host_.relink();
    }
    // The poses solved with the set: a view that leaves it later keeps one.
    posed_.assign(size_t(std::max(0, host_.imageCount())), false);
    for (int i = 0; i < host_.imageCount(); ++i)
        posed_[size_t(i)] = host_.connected(i);
    // Points that the four-point verification let through (its tolerance is
    // a share of the image diagonal) pull the solution away; a tighter pass
    // under the adjusted cameras and a re-adjustment from there remove them.
    for (int pass = 0; pass < 2; ++pass) {
        if (tightenInliers(3.0) == 0)
            break;
        host_.relink();
        host_.progressRange(0.75, 0.80);
        host_.adjust(o.quick, false, true);
        if (host_.cancelled())
            return false;
    }
    if (o.refine) {
        host_.refinePairs();
        host_.progressRange(0.80, 0.85);
        host_.adjust(o.quick, false, true);
        tightenInliers(3.0);
        host_.relink();
        host_.adjust(o.quick, false, true);
        if (host_.cancelled())
            return false;
    }
    // Once, after the link rules: a second round would take the points that
    // the first one pulled the cameras towards.
    if (!o.readjust && admitParallaxPoints(verified) > 0) {
        host_.relink();
        host_.adjust(o.quick, false, true);
        if (host_.cancelled())
            return false;
    }
    // Weighted after the link rules and before the placement check, which
    // judges placements under these cameras.
    if (!o.readjust && showsParallax())
        reweightRobustly(o.quick);
    misplaced_.clear();
    regrouped_.clear();
    leftOut_.clear();
    weakPlaced_.clear();
    weakSearch_.clear();
    unplaced_.clear();
    heldByOne_.clear();
    if (!o.readjust) {
        checkPlacements(verified, o.quick);
        if (host_.cancelled())
            return false;
        // After the placements: the vote of one image counts its look-alike
        // links as much as its true ones, and would take an image of a
        // group that was turned right back to where the look-alikes say.
        checkSphere(verified, o.quick);
        if (host_.cancelled())
            return false;
        placeWeakViews(o.quick);
        if (host_.cancelled())
            return false;
    }
    unplaced_ = findUnplaced(verified);
    heldByOne_ = findHeldByOneLink();
    return true;
}

} // namespace orx::OxRegistration
