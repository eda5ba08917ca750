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
        std::vector<int> matches(size_t(n), 0), mismatches(size_t(n), 0), linkedMismatches(size_t(n), 0);
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (host_.connected(a) && host_.connected(b) && full(a) && full(b)) {
                    const int v = verdict(a, b);
                    const bool held = linked[size_t(a) * size_t(n) + size_t(b)];
                    for (int i : {a, b}) {
                        if (held) {
                            linkedMismatches[size_t(i)] += v < 0;
                        } else {
                            matches[size_t(i)] += v > 0;
                            mismatches[size_t(i)] += v < 0;
                        }
                    }
                }
        int x = -1;
        for (int i = 0; i < n; ++i)
            if (mismatches[size_t(i)] >= kPhotoMinMismatches && mismatches[size_t(i)] > matches[size_t(i)] &&
                linkedMismatches[size_t(i)] == 0 &&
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
        std::vector<OxMatching::MatchingImgPair*> gone;
        if (found) {
            full(x)->orientation = bestPose;
            host_.posesChanged();
            for (OxMatching::MatchingImgPair* p : match->getPairsList())
                if ((p->imgA == x || p->imgB == x) && !fitsPoses(p))
                    gone.push_back(p);
            for (OxMatching::MatchingImgPair* p : gone)
                match->deletePair(p);
            for (const OxMatching::MatchingImgPair* v : mine)
                if (fitsPoses(v) && !match->getMatchingPair(v->imgA, v->imgB) && !match->getMatchingPair(v->imgB, v->imgA)) {
                    auto* copy = new OxMatching::MatchingImgPair(v);
                    OxMatching::tightenPairInliers(copy, OxMatching::kTightInlierFraction,
                                                   OxMatching::kTightInlierFloor, OxMatching::kTightInlierMinimum);
                    copy->acceptedCount = copy->inlierCount;
                    match->addMatchingImgPair(copy);
                }
            match->createSets(nullptr);
            host_.relink();
            host_.adjust(quick, false, true);
            if (host_.connected(x)) {
                regrouped_.push_back(x);
                continue;
            }
            gone.clear();
        }
        // Nowhere its pixels fit: it is left out, named.
        for (OxMatching::MatchingImgPair* p : match->getPairsList())
            if (p->imgA == x || p->imgB == x)
                gone.push_back(p);
        for (OxMatching::MatchingImgPair* p : gone)
            match->deletePair(p);
        match->createSets(nullptr);
        host_.relink();
        host_.adjust(quick, false, true);
        regrouped_.erase(std::remove(regrouped_.begin(), regrouped_.end(), x), regrouped_.end());
        misplaced_.erase(std::remove(misplaced_.begin(), misplaced_.end(), x), misplaced_.end());
        leftOut_.push_back(x);
    }
}

} // namespace orx::OxRegistration
