/*
 * Removes inliers in two passes over squared errors: first against one limit for the whole set,
 * then against a limit from each pair's own median and deviation, which are recomputed in between.
 * Weak pairs are settled last, because their fate depends on how many inliers the passes left. The
 * errors must be fresh from an adjustment, and the caller has to adjust again afterwards, since
 * nothing here moves an image. The realign hook is independent of this and is the only state kept
 * between calls.
 */
#include "core/registration/adjust/bad_points.h"

#include "core/detection/area_filtration.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace orx {

using OxMatching::MatchingImgPair;
using OxMatching::PairSet;

namespace {

std::atomic<BadCPCleaner::RealignHook> realignHook{nullptr};

// The usable length is the smaller of the list size and pairCount, with a negative count taken as
// 0.
int pairsIn(const PairSet* set) { return int(std::min(set->pairs.size(), size_t(std::max(0, set->pairCount)))); }

// The inlier with the largest positive error (first of equal maxima), or -1.
int worstPoint(const MatchingImgPair* pair)
{
    int worst = -1;
    // Starting at 0 with a strict comparison means that zero, negative and NaN errors are never
    // picked.
    double best = 0.0;
    for (int i = 0; i < pair->inlierCount; ++i) {
        if (pair->inliers[i].error > best) {
            best = pair->inliers[i].error;
            worst = i;
        }
    }
    return worst;
}

// Deletes the worst inlier until it is within the limit. The count is tested before each deletion,
// so a pair is never pruned below minCount - 1 inliers: 7 leaves at least 6. The limit is compared
// with the squared error and is not recomputed as points go.
int prune(MatchingImgPair* pair, int minCount, double limit)
{
    int removed = 0;
    while (pair->inlierCount >= minCount) {
        const int w = worstPoint(pair);
        if (w < 0)
            break;
        const double e = pair->inliers[w].error;
        // Written as a negation so that a NaN limit ends the pruning instead of letting it go on.
        if (!(e * e > limit))
            break;
        pair->deleteInlier(w);
        ++removed;
    }
    return removed;
}

} // namespace

// The three per-pair arrays belong to the caller and need room for every counted pair. A pair
// without inliers gets zeros.
void BadCPCleaner::calcStats(const PairSet* set, double* pairMean, double* pairDeviation, double* pairMedian,
                             double* mean, double* deviation, double hullFactor, double* medianMean)
{
    *mean = *deviation = *medianMean = 0.0;
    const int pairs = pairsIn(set);
    double sum = 0.0, medians = 0.0;
    long total = 0;
    std::vector<double> v;
    for (int i = 0; i < pairs; ++i) {
        const MatchingImgPair* pair = set->pairs[size_t(i)];
        pairMean[i] = pairDeviation[i] = pairMedian[i] = 0.0;
        const int n = std::max(0, pair->inlierCount);
        if (n == 0)
            continue;
        v.clear();
        for (int k = 0; k < n; ++k) {
            double e = pair->inliers[k].error;
            if (pair->inliers[k].hullMark)
                e *= hullFactor;
            v.push_back(e * e);
        }
        double s = 0.0;
        for (double x : v)
            s += x;
        pairMean[i] = s / n;
        double d = 0.0;
        for (double x : v)
            d += (x - pairMean[i]) * (x - pairMean[i]);
        pairDeviation[i] = std::sqrt(d / n);
        std::sort(v.begin(), v.end());
        pairMedian[i] = v[size_t(n / 2)];
        sum += s;
        total += n;
        medians += pairMedian[i];
    }
    // Divides by all pairs, so those without inliers pull the value towards 0.
    if (pairs > 0)
        *medianMean = medians / pairs;
    if (total == 0)
        return;
    *mean = sum / double(total);
    // A second pass is needed because the deviation is taken about the mean of the whole set,
    // which is known only now.
    double d = 0.0;
    for (int i = 0; i < pairs; ++i) {
        const MatchingImgPair* pair = set->pairs[size_t(i)];
        for (int k = 0; k < pair->inlierCount; ++k) {
            double e = pair->inliers[k].error;
            if (pair->inliers[k].hullMark)
                e *= hullFactor;
            d += (e * e - *mean) * (e * e - *mean);
        }
    }
    *deviation = std::sqrt(d / double(total));
}

void BadCPCleaner::removeInsufficientWeakLinks(PairSet* set, OxMatching::ImageMatch* match)
{
    if (!set)
        return;
    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (int i = pairsIn(set) - 1; i >= 0; --i) {
        MatchingImgPair* pair = set->pairs[size_t(i)];
        if (!pair->weak())
            continue;
        if (pair->inlierCount > 3) {
            pair->setWeak(false);
            continue;
        }
        set->pairs.erase(set->pairs.begin() + i);
        --set->pairCount;
        // Destroyed only after it has left the set, so the set never holds a pointer to a deleted
        // pair.
        if (match)
            match->deletePair(pair);
    }
}

int BadCPCleaner::cleanCPs(PairSet* set, OxMatching::ImageMatch* match, bool, bool hull)
{
    if (!set)
        return 0;
    const int pairs = pairsIn(set);
    if (hull) {
        for (int i = 0; i < pairs; ++i) {
            MatchingImgPair* pair = set->pairs[size_t(i)];
            if (pair->inlierCount <= 0 || !pair->inliers)
                continue;
            // The filter gets a copy of the count, which keeps the pair's own inlierCount out of
            // its reach.
            int count = pair->inlierCount;
            OxMatching::AreaFiltration(pair->inliers, &count, nullptr, nullptr).findEnclosingPoints();
        }
    }
    std::vector<double> pm(size_t(std::max(pairs, 1))), pd(pm.size()), pmed(pm.size());
    double mean = 0, deviation = 0, medianMean = 0;
    calcStats(set, pm.data(), pd.data(), pmed.data(), &mean, &deviation, 1.0, &medianMean);
    int removed = 0;
    // With a deviation of 0.2 and a median mean of 0.1, the limit for an ordinary pair is 1.65 *
    // 0.2 + 0.1 = 0.43, so errors above about 0.66 go.
    for (int i = 0; i < pairs; ++i) {
        MatchingImgPair* pair = set->pairs[size_t(i)];
        const bool weak = pair->weak();
        removed += prune(pair, weak ? 5 : 7, (weak ? 1.6 : 1.65) * deviation + medianMean);
    }
    // The first pass changed the inliers, so the medians and deviations are taken again before
    // they serve as limits for each pair.
    calcStats(set, pm.data(), pd.data(), pmed.data(), &mean, &deviation, 1.0, &medianMean);
    for (int i = 0; i < pairs; ++i) {
        MatchingImgPair* pair = set->pairs[size_t(i)];
        const bool weak = pair->weak();
        // A weak pair can shrink to 3 inliers here, which makes removeInsufficientWeakLinks delete
        // it. The first pass alone leaves it at least 4.
        removed += prune(pair, weak ? 4 : 6, (weak ? 0.75 : 1.0) * pd[size_t(i)] + pmed[size_t(i)]);
    }
    removeInsufficientWeakLinks(set, match);
    return removed;
}

void BadCPCleaner::setRealignHook(RealignHook hook) { realignHook.store(hook); }

bool BadCPCleaner::realignPano(PanoramaMultiRow* document)
{
    // Loaded once, so the pointer tested is also the one called even if another thread replaces
    // the hook meanwhile.
    const RealignHook hook = realignHook.load();
    return document && hook ? hook(document) : false;
}

} // namespace orx
