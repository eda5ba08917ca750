// The placement check: images whose verified overlaps contradict where their
// kept links put them are placed again by a vote of those overlaps.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

using SavedPose = detail::SavedPoseRecord;

std::unique_ptr<OxMatching::MatchingImgPair> AlignmentVerification::linkPair(int a, int b, int common) const
{
    BaseImage* fa = full(a);
    BaseImage* fb = full(b);
    return std::make_unique<OxMatching::MatchingImgPair>(host_.matchingImages(), a, b, tpoint{fa->width, fa->height},
                                                         tpoint{fb->width, fb->height}, fa->planeDistance(),
                                                         fb->planeDistance(), common, nullptr, nullptr, false);
}

std::unique_ptr<OxMatching::MatchingImgPair> AlignmentVerification::verifyPair(int a, int b, int common) const
{
    auto kept = verifyPairs({{a, b, common}});
    return kept.empty() ? nullptr : std::move(kept.front());
}

std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> AlignmentVerification::verifyPairs(
    const std::vector<std::array<int, 3>>& pairs) const
{
    // The links are gathered one pair after the other (that marks the
    // features); the matching's own verifications, each deterministic, run
    // side by side.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> out;
    std::vector<OxMatching::MatchingImgPair*> list;
    for (const auto& [a, b, common] : pairs) {
        out.push_back(linkPair(a, b, common));
        list.push_back(out.back().get());
    }
    std::vector<char> accepted;
    OxMatching::ImageMatch::verifyPairs(list, host_.looseModel(), host_.maxPairPoints(), &accepted, kVerifyThreads);
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> kept;
    for (size_t k = 0; k < out.size(); ++k)
        if (accepted[k])
            kept.push_back(std::move(out[k]));
    return kept;
}

std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> AlignmentVerification::verifyFurtherPartners(
    int image, const std::vector<const OxMatching::MatchingImgPair*>& known)
{
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> out;
    std::vector<OxMatching::MatchingImage>* views = host_.matchingImages();
    const int n = int(std::min(views->size(), size_t(host_.fullImageCount())));
    if (image < 0 || image >= n)
        return out;
    std::vector<std::pair<int, int>> ranked; // (links, partner)
    for (int j = 0; j < n; ++j) {
        if (j == image || !host_.connected(j))
            continue;
        bool seen = false;
        for (const OxMatching::MatchingImgPair* p : known)
            seen = seen || (std::min(p->imgA, p->imgB) == std::min(image, j) && std::max(p->imgA, p->imgB) == std::max(image, j));
        if (seen)
            continue;
        const int a = std::min(image, j), b = std::max(image, j);
        const int c = OxMatching::ImageMatch::countCommonFeatures(views, a, b);
        if (c > 0)
            ranked.push_back({c, j});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    if (ranked.size() > size_t(kFurtherPartners))
        ranked.resize(size_t(kFurtherPartners));
    std::vector<std::array<int, 3>> list;
    for (const auto& [count, j] : ranked)
        list.push_back({std::min(image, j), std::max(image, j), count});
    return verifyPairs(list);
}

std::vector<int> AlignmentVerification::checkPlacements(
    const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified, bool quick)
{
    misplaced_.clear();
    OxMatching::ImageMatch* match = host_.pairs();
    const int imageCount = host_.imageCount();
    if (!match->getLargestImgSet() || verified.empty() || host_.fullImageCount() != imageCount)
        return misplaced_;
    const double miss = std::max(kPlacementMissFloor, kPlacementMissFactor * medianPairRms());
    auto median = [&](const OxMatching::MatchingImgPair* p) {
        std::vector<double> e;
        for (int k = 0; k < p->inlierCount; ++k)
            e.push_back(residualPixels(full(p->imgA), full(p->imgB), p->inliers[k]));
        if (e.empty())
            return 0.0;
        std::nth_element(e.begin(), e.begin() + long(e.size() / 2), e.end());
        return e[e.size() / 2];
    };
    auto connected = [&](int i) { return i >= 0 && i < imageCount && host_.connected(i); };
    auto fitCount = [&](const std::vector<const OxMatching::MatchingImgPair*>& pairs) {
        int fit = 0;
        for (const OxMatching::MatchingImgPair* w : pairs)
            fit += median(w) <= miss;
        return fit;
    };
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> further; // owned here, pointed to below
    // Each vote costs one re-adjustment per pair; a set with many doubtful
    // images is reported rather than voted on for minutes.
    int adjustments = 0;
    for (int i = 0; i < imageCount; ++i) {
        if (!connected(i) || host_.cancelled())
            continue;
        std::vector<const OxMatching::MatchingImgPair*> mine;
        for (const auto& v : verified)
            if (v && (v->imgA == i || v->imgB == i) && connected(v->imgA) && connected(v->imgB))
                mine.push_back(v.get());
        for (const auto& v : further)
            if (v->imgA == i || v->imgB == i)
                mine.push_back(v.get());
        const int fit = fitCount(mine), missed = int(mine.size()) - fit;
        if (missed < kPlacementMissPartners || missed <= fit)
            continue;
        if (adjustments >= kPlacementAdjustments) {
            misplaced_.push_back(i);
            continue;
        }
        std::vector<SavedPose> poses;
        for (int k = 0; k < imageCount; ++k) {
            SavedPose p{full(k)->orientation, {}};
            std::copy(full(k)->planeBlock(), full(k)->planeBlock() + 8, p.plane);
            poses.push_back(p);
        }
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> own;
        for (const OxMatching::MatchingImgPair* p : match->getPairsList())
            if (p->imgA == i || p->imgB == i)
                own.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
        auto setLinks = [&](const std::vector<const OxMatching::MatchingImgPair*>& links) {
            std::vector<OxMatching::MatchingImgPair*> gone;
            for (OxMatching::MatchingImgPair* p : match->getPairsList())
                if (p->imgA == i || p->imgB == i)
                    gone.push_back(p);
            for (OxMatching::MatchingImgPair* p : gone)
                match->deletePair(p);
            for (const OxMatching::MatchingImgPair* p : links)
                match->addMatchingImgPair(new OxMatching::MatchingImgPair(p));
            match->createSets(nullptr);
            host_.relink();
        };
        auto restorePoses = [&]() {
            for (int k = 0; k < imageCount; ++k) {
                full(k)->orientation = poses[size_t(k)].o;
                std::copy(poses[size_t(k)].plane, poses[size_t(k)].plane + 8, full(k)->planeBlock());
            }
            host_.posesChanged();
        };
        // Which of its verified pairs are right? Each one in turn places the
        // image alone (its other pairs out of the set); the one under which
        // most verified pairs fit wins, and the image keeps those. When none
        // does better than the present placement, the image's next partners
        // by common links are verified too (its six first ones may all be
        // look-alikes) and the vote is taken again with them.
        auto vote = [&](const std::vector<const OxMatching::MatchingImgPair*>& pairs, const int present) {
            int toBeat = present;
            std::vector<const OxMatching::MatchingImgPair*> best;
            for (const OxMatching::MatchingImgPair* v : pairs) {
                // Once every pair fits, no later placement can fit more.
                if (adjustments >= kPlacementAdjustments || host_.cancelled() || toBeat >= int(pairs.size()))
                    break;
                ++adjustments;
                setLinks({v});
                // The adjustment alone moves one image of many only a
                // little: its points weigh little in the total.
                const int j = v->imgA == i ? v->imgB : v->imgA;
                if (detail::placeByPair(full(i), full(j), *v, v->imgA == i))
                    host_.posesChanged();
                host_.adjust(quick, false, true);
                std::vector<const OxMatching::MatchingImgPair*> fitting;
                for (const OxMatching::MatchingImgPair* w : pairs)
                    if (median(w) <= miss)
                        fitting.push_back(w);
                if (int(fitting.size()) > toBeat) {
                    toBeat = int(fitting.size());
                    best = fitting;
                }
                restorePoses();
            }
            if (best.empty())
                return false;
            setLinks(best);
            host_.adjust(quick, false, true);
            if (fitCount(pairs) > present)
                return true;
            restorePoses();
            return false;
        };
        if (vote(mine, fit))
            continue;
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> more = verifyFurtherPartners(i, mine);
        std::vector<const OxMatching::MatchingImgPair*> all = mine;
        for (const auto& p : more)
            all.push_back(p.get());
        const int fitAll = fitCount(all);
        for (auto& p : more)
            further.push_back(std::move(p));
        if (all.size() > mine.size() && vote(all, fitAll))
            continue;
        // No vote placed it better: its overlaps disagree among themselves.
        // A camera that moved between shots sees near ground as a plane
        // whose points (matched by a four-point model) no rotation fits, and
        // repeated ground gives look-alikes; the links trimmed to what fits
        // then hold the image where none of its overlaps puts it, while far
        // content fits a rotation. So the image is placed by each overlap
        // alone (its partner staying); of the placements within
        // kPlacementTurnDegrees, the one that most overlaps fit, then the
        // one whose own points fit best, is taken when its overlap's own
        // points fit and no fewer overlaps fit there than now. The image is
        // then held by the overlaps that fit there, and still reported.
        if (adjustments < kPlacementAdjustments) {
            std::vector<const OxMatching::MatchingImgPair*> best;
            const OxMatching::MatchingImgPair* bestBy = nullptr;
            double bestOwn = 0.0;
            const _ImageOrientation keptPose = full(i)->orientation;
            double keptPlane[8];
            std::copy(full(i)->planeBlock(), full(i)->planeBlock() + 8, keptPlane);
            double present[9];
            detail::cameraToWorld(full(i), present);
            for (const OxMatching::MatchingImgPair* v : all) {
                const int j = v->imgA == i ? v->imgB : v->imgA;
                if (!detail::placeByPair(full(i), full(j), *v, v->imgA == i))
                    continue;
                // Parallax moves an image by a few degrees; a larger turn is
                // the vote's and the whole-sphere check's to make (a
                // look-alike can fit its own points as well as far content).
                double there[9];
                detail::cameraToWorld(full(i), there);
                const double turn = detail::angleBetween(present, there);
                const double own = median(v);
                std::vector<const OxMatching::MatchingImgPair*> fitting;
                for (const OxMatching::MatchingImgPair* w : all)
                    if (median(w) <= miss)
                        fitting.push_back(w);
                full(i)->orientation = keptPose;
                std::copy(keptPlane, keptPlane + 8, full(i)->planeBlock());
                if (turn < kPlacementTurnDegrees && own <= miss &&
                    (fitting.size() > best.size() || (fitting.size() == best.size() && own < bestOwn))) {
                    best = fitting;
                    bestBy = v;
                    bestOwn = own;
                }
            }
            if (bestBy && int(best.size()) >= fitAll) {
                ++adjustments;
                setLinks(best);
                const int j = bestBy->imgA == i ? bestBy->imgB : bestBy->imgA;
                if (detail::placeByPair(full(i), full(j), *bestBy, bestBy->imgA == i))
                    host_.posesChanged();
                host_.adjust(quick, false, true);
                if (host_.connected(i)) {
                    // Placed against its other overlaps still: named.
                    misplaced_.push_back(i);
                    continue;
                }
            }
        }
        std::vector<const OxMatching::MatchingImgPair*> back;
        for (const auto& p : own)
            back.push_back(p.get());
        setLinks(back);
        restorePoses();
        misplaced_.push_back(i);
    }
    return misplaced_;
}

} // namespace orx::OxRegistration
