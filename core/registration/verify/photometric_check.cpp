// The solved sphere against its own pixels: a view that look-alike links
// hold on a wrong spot overlaps, there, views that show other ground.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/registration/verify/overlap_photometry.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

double axesApart(const BaseImage* a, const BaseImage* b)
{
    double Ma[9], Mb[9];
    detail::cameraToWorld(a, Ma);
    detail::cameraToWorld(b, Mb);
    return std::acos(std::clamp(Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8], -1.0, 1.0)) / kDeg;
}

} // namespace

void AlignmentVerification::checkPredictedOverlaps(const std::vector<const OxMatching::MatchingImgPair*>& overlaps,
                                                   bool quick)
{
    const int n = std::min({host_.imageCount(), host_.fullImageCount(), int(host_.matchingImages()->size())});
    std::vector<GreyThumb> thumbs(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        if (host_.connected(i) && full(i)) {
            thumbs[size_t(i)] = greyThumbOf((*host_.matchingImages())[size_t(i)], full(i)->width, kPhotoThumbSide);
            if (thumbs[size_t(i)].empty())
                return;
        }
    // +1 the two match where the poses put them, -1 they do not, 0 no word.
    auto verdict = [&](int a, int b) {
        if (axesApart(full(a), full(b)) >= kPhotoShare * std::min(full(a)->orientation.hfov, full(b)->orientation.hfov))
            return 0;
        const OverlapComparison c = comparePredictedOverlap(full(a), thumbs[size_t(a)], full(b), thumbs[size_t(b)]);
        if (c.samples < kPhotoMinSamples || std::max(c.textureA, c.textureB) < kPhotoTexture)
            return 0;
        if (c.correlation >= kPhotoMatch && std::min(c.textureA, c.textureB) >= kPhotoTexture)
            return 1;
        return c.correlation < kPhotoMismatch ? -1 : 0;
    };
    // A view's matches and mismatches with the other connected views.
    auto tally = [&](int x, int* matches, int* mismatches) {
        *matches = *mismatches = 0;
        for (int j = 0; j < n; ++j)
            if (j != x && host_.connected(j) && full(j)) {
                const int v = verdict(x, j);
                *matches += v > 0;
                *mismatches += v < 0;
            }
    };
    // A camera that moved between the shots sees near ground shifted from
    // view to view under any rotation: true overlaps that no kept link
    // holds (the checks before drop near-ground links) differ there, while
    // the kept ones, far content, still match.
    if (showsParallax())
        return;
    OxMatching::ImageMatch* match = host_.pairs();
    // The set's own kept overlaps say whether its pixels compare at all
    // (parallax, zoom, lens and moving things break that): nearly all of
    // those that can be judged must match.
    {
        int judged = 0, matching = 0;
        for (const OxMatching::MatchingImgPair* p : match->getPairsList())
            if (p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n && p->inlierCount >= kGroupEvidencePoints &&
                host_.connected(p->imgA) && host_.connected(p->imgB)) {
                const int v = verdict(p->imgA, p->imgB);
                judged += v != 0;
                matching += v > 0;
            }
        if (judged < kPhotoMinSamePairs || matching < kPhotoSameShare * judged)
            return;
    }
    // A view held on a wrong spot together with the views it overlaps there
    // by their own links: the turn that places it by one of its overlaps,
    // given to it and to each linked view it then mismatches, until nothing
    // across the group's border mismatches and at least
    // kPhotoMinMismatches views across it match. The group is turned, its
    // links across the border that no longer fit go, its verified overlaps
    // that fit come in, and it is named with the regrouped ones.
    auto placeWithItsGroup = [&](int x, const std::vector<const OxMatching::MatchingImgPair*>& mine,
                                 const std::vector<bool>& linked) {
        int connectedCount = 0;
        for (int i = 0; i < n; ++i)
            connectedCount += host_.connected(i) ? 1 : 0;
        std::vector<detail::SavedPoseRecord> poses;
        for (int k = 0; k < n; ++k) {
            detail::SavedPoseRecord r{full(k)->orientation, {}};
            std::copy(full(k)->planeBlock(), full(k)->planeBlock() + 8, r.plane);
            poses.push_back(r);
        }
        auto restore = [&](int k) {
            full(k)->orientation = poses[size_t(k)].o;
            std::copy(poses[size_t(k)].plane, poses[size_t(k)].plane + 8, full(k)->planeBlock());
        };
        std::vector<int> group;
        double turn[9];
        for (const OxMatching::MatchingImgPair* h : mine) {
            double before[9], after[9];
            detail::cameraToWorld(full(x), before);
            const bool isA = h->imgA == x;
            const bool placed = detail::placeByPair(full(x), full(isA ? h->imgB : h->imgA), *h, isA);
            detail::cameraToWorld(full(x), after);
            restore(x);
            if (!placed)
                continue;
            double C[9];
            detail::mul3(after, before, C, true);
            // Placed about where it is: no turn for a group.
            if (detail::angleBetween(after, before) < kGroupMinDegrees)
                continue;
            std::vector<int> g{x};
            std::vector<bool> in(size_t(n), false);
            in[size_t(x)] = true;
            bool done = false;
            while (!done && int(g.size()) <= kGroupMaxImages && 2 * int(g.size()) <= connectedCount) {
                bool turned = true;
                for (int i : g)
                    turned = detail::turnCamera(full(i), C) && turned;
                std::vector<int> against;
                int across = 0;
                for (int i : g)
                    for (int j = 0; j < n; ++j)
                        if (!in[size_t(j)] && host_.connected(j) && full(j)) {
                            const int v = verdict(i, j);
                            across += v > 0;
                            if (v < 0 && std::find(against.begin(), against.end(), j) == against.end())
                                against.push_back(j);
                        }
                for (int i : g)
                    restore(i);
                if (!turned)
                    break;
                if (against.empty()) {
                    done = g.size() > 1 && across >= kPhotoMinMismatches;
                    break;
                }
                bool grew = false;
                for (int j : against)
                    for (size_t k = 0, size = g.size(); k < size && !in[size_t(j)]; ++k)
                        if (linked[size_t(g[k]) * size_t(n) + size_t(j)]) {
                            g.push_back(j);
                            in[size_t(j)] = true;
                            grew = true;
                        }
                if (!grew)
                    break;
            }
            if (done) {
                // Views that only the group's links hold go with it, when
                // their pixels do not object where the turn puts them.
                std::vector<int> more = g;
                std::vector<bool> inMore = in;
                for (bool grew = true; grew;) {
                    grew = false;
                    for (int j = 0; j < n; ++j) {
                        if (inMore[size_t(j)] || !host_.connected(j))
                            continue;
                        int toGroup = 0, elsewhere = 0;
                        for (int k = 0; k < n; ++k)
                            if (k != j && linked[size_t(j) * size_t(n) + size_t(k)])
                                (inMore[size_t(k)] ? toGroup : elsewhere) += 1;
                        if (toGroup > 0 && elsewhere == 0) {
                            more.push_back(j);
                            inMore[size_t(j)] = true;
                            grew = true;
                        }
                    }
                }
                if (more.size() > g.size() && 2 * int(more.size()) <= connectedCount) {
                    bool clean = true;
                    for (int i : more)
                        clean = detail::turnCamera(full(i), C) && clean;
                    for (int i : more)
                        for (int j = 0; j < n && clean; ++j)
                            if (!inMore[size_t(j)] && host_.connected(j) && full(j) && verdict(i, j) < 0)
                                clean = false;
                    for (int i : more)
                        restore(i);
                    if (clean)
                        g = more;
                }
                group = g;
                std::copy(C, C + 9, turn);
                break;
            }
        }
        if (group.empty())
            return false;
        std::sort(group.begin(), group.end());
        std::vector<bool> in(size_t(n), false);
        for (int i : group) {
            in[size_t(i)] = true;
            detail::turnCamera(full(i), turn);
        }
        host_.posesChanged();
        auto crosses = [&](const OxMatching::MatchingImgPair* p) {
            return p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n && in[size_t(p->imgA)] != in[size_t(p->imgB)];
        };
        std::vector<const OxMatching::MatchingImgPair*> candidates;
        for (const OxMatching::MatchingImgPair* v : overlaps)
            if (v && v->inlierCount >= kGroupEvidencePoints && host_.connected(v->imgA) && host_.connected(v->imgB))
                candidates.push_back(v);
        relinkAcross(crosses, candidates, quick);
        for (int i : group)
            if (host_.connected(i)) {
                regrouped_.push_back(i);
                misplaced_.erase(std::remove(misplaced_.begin(), misplaced_.end(), i), misplaced_.end());
            }
            else if (i != x)
                leftOut_.push_back(i);
        return std::all_of(group.begin(), group.end(), [&](int i) { return host_.connected(i); });
    };
    for (int round = 0; round < kPhotoRounds && !host_.cancelled(); ++round) {
        // Judged on the overlaps no kept link holds, and only where no
        // overlap that its kept links hold contradicts its pixels (near
        // ground and parallax break the comparison for those too); a link
        // of a few points holds nothing.
        std::vector<bool> linked(size_t(n) * size_t(n), false);
        for (const OxMatching::MatchingImgPair* p : match->getPairsList())
            if (p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n && p->inlierCount >= kGroupEvidencePoints) {
                linked[size_t(p->imgA) * size_t(n) + size_t(p->imgB)] = true;
                linked[size_t(p->imgB) * size_t(n) + size_t(p->imgA)] = true;
            }
        std::vector<int> matches(size_t(n), 0), mismatches(size_t(n), 0), linkedMatches(size_t(n), 0),
            linkedMismatches(size_t(n), 0);
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (host_.connected(a) && host_.connected(b) && full(a) && full(b)) {
                    const int v = verdict(a, b);
                    const bool held = linked[size_t(a) * size_t(n) + size_t(b)];
                    for (int i : {a, b}) {
                        if (held) {
                            linkedMatches[size_t(i)] += v > 0;
                            linkedMismatches[size_t(i)] += v < 0;
                        } else {
                            matches[size_t(i)] += v > 0;
                            mismatches[size_t(i)] += v < 0;
                        }
                    }
                }
        // A kept overlap that its pixels contradict counts against a view
        // whose other kept overlaps match more often.
        for (int i = 0; i < n; ++i)
            if (linkedMismatches[size_t(i)] < linkedMatches[size_t(i)])
                mismatches[size_t(i)] += linkedMismatches[size_t(i)];
        int x = -1;
        for (int i = 0; i < n; ++i)
            if (mismatches[size_t(i)] >= kPhotoMinMismatches && mismatches[size_t(i)] > matches[size_t(i)] &&
                (linkedMismatches[size_t(i)] == 0 || linkedMismatches[size_t(i)] < linkedMatches[size_t(i)]) &&
                (x < 0 || mismatches[size_t(i)] > mismatches[size_t(x)] ||
                 (mismatches[size_t(i)] == mismatches[size_t(x)] && matches[size_t(i)] < matches[size_t(x)])))
                x = i;
        if (x < 0)
            return;
        // Its overlaps with connected views, each a placement to try.
        std::vector<const OxMatching::MatchingImgPair*> mine;
        for (const OxMatching::MatchingImgPair* p : overlaps)
            if (p && p->inlierCount >= kGroupEvidencePoints && p->imgA >= 0 && p->imgB >= 0 && p->imgA < n &&
                p->imgB < n && (p->imgA == x || p->imgB == x) && host_.connected(p->imgA == x ? p->imgB : p->imgA))
                mine.push_back(p);
        const _ImageOrientation kept = full(x)->orientation;
        double keptPlane[8];
        std::copy(full(x)->planeBlock(), full(x)->planeBlock() + 8, keptPlane);
        int bestMatches = 0, bestAgree = 0;
        bool found = false;
        _ImageOrientation bestPose = kept;
        for (const OxMatching::MatchingImgPair* h : mine) {
            const bool isA = h->imgA == x;
            if (!detail::placeByPair(full(x), full(isA ? h->imgB : h->imgA), *h, isA))
                continue;
            int m = 0, mm = 0;
            tally(x, &m, &mm);
            int agree = 0;
            for (const OxMatching::MatchingImgPair* p : mine)
                agree += fitsPoses(p);
            if (mm == 0 && m >= kPhotoMinMismatches && agree >= 2 &&
                (!found || m > bestMatches || (m == bestMatches && agree > bestAgree))) {
                found = true;
                bestMatches = m;
                bestAgree = agree;
                bestPose = full(x)->orientation;
            }
            full(x)->orientation = kept;
            std::copy(keptPlane, keptPlane + 8, full(x)->planeBlock());
        }
        if (!found && placeWithItsGroup(x, mine, linked))
            continue;
        if (found) {
            full(x)->orientation = bestPose;
            host_.posesChanged();
            relinkAcross(touches(x), mine, quick);
            if (host_.connected(x)) {
                regrouped_.push_back(x);
                continue;
            }
        }
        // Nowhere its pixels fit: it is left out, named.
        dropLinksOf(x, quick);
        regrouped_.erase(std::remove(regrouped_.begin(), regrouped_.end(), x), regrouped_.end());
        misplaced_.erase(std::remove(misplaced_.begin(), misplaced_.end(), x), misplaced_.end());
        leftOut_.push_back(x);
    }
}

} // namespace orx::OxRegistration
