// The check of the whole solved sphere: a group of images whose links agree
// among themselves can sit turned against the rest, locked by look-alike
// links, while every other overlap it has says so by one and the same turn.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

// Radians in one degree: dividing an angle from std::acos by it gives degrees, the unit of the
// limits and fields of view it is compared with.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// One overlap as evidence: its images and its own rotation (A's rays to B's).
struct Evidence {
    // Borrowed from the caller's list, so the evidence must not outlive the overlaps it was built
    // from.
    const OxMatching::MatchingImgPair* pair;
    int a, b;
    // Row-major, element (r, c) at 3 * r + c, as are all 3x3 matrices here.
    double R[9];
};

// A plain array cannot be a vector element, hence the wrapper. M turns camera rays into world
// rays, and its third column (elements 2, 5 and 8) is taken as the view's axis below.
struct Frame {
    double M[9];
};

// Whether evidence e agrees with cameras Ma and Mb (M_A = M_B R).
bool agrees(const Evidence& e, const double Ma[9], const double Mb[9], double limit)
{
    double pred[9], t[9];
    // R_pred = M_B^T M_A.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Summing over k with r and c both as column indices multiplies by the transpose of
            // M_B without forming it; for a rotation the transpose is the inverse.
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += Mb[3 * k + r] * Ma[3 * k + c];
            pred[3 * r + c] = v;
        }
    std::copy(e.R, e.R + 9, t);
    // The difference between the predicted and the measured rotation is a single angle, so roll
    // counts as much as a shift of the view axis. The limit itself still agrees.
    return detail::angleBetween(pred, t) <= limit;
}

} // namespace

// Each disagreeing overlap proposes a turn, a group is grown around the image that would have to
// move, and the group with the largest gain over the present cameras is returned. The turn is
// tried on copied matrices only, so the real cameras stay as they are and the caller decides
// whether to apply it. An empty image list means that no proposal gained anything.
AlignmentVerification::GroupFinding AlignmentVerification::findTurnedGroup(
    const std::vector<const OxMatching::MatchingImgPair*>& overlaps) const
{
    GroupFinding best;
    const int n = host_.fullImageCount();
    std::vector<Frame> frames(size_t(std::max(n, 0)));
    // Marks the images that have a frame. The frames of the others stay zero and are no rotations,
    // so every use of a frame has to be guarded by this flag.
    std::vector<bool> on(size_t(std::max(n, 0)), false);
    int connectedCount = 0;
    for (int i = 0; i < n; ++i)
        if (host_.connected(i) && full(i)) {
            detail::cameraToWorld(full(i), frames[size_t(i)].M);
            on[size_t(i)] = true;
            ++connectedCount;
        }
    std::vector<Evidence> ev;
    for (const OxMatching::MatchingImgPair* p : overlaps) {
        // An overlap counts only between two connected images and with enough inliers, since a
        // rotation from a handful of points could propose a false turn. The index tests come first
        // because the flags are indexed by them.
        if (!p || p->imgA < 0 || p->imgB < 0 || p->imgA >= n || p->imgB >= n || !on[size_t(p->imgA)] ||
            !on[size_t(p->imgB)] || p->inlierCount < kGroupEvidencePoints)
            continue;
        Evidence e{p, p->imgA, p->imgB, {}};
        // A pair that yields no rotation can neither support nor contradict a turn, so it is
        // dropped here.
        if (pairRotation(*p, full(p->imgA)->planeDistance(), full(p->imgB)->planeDistance(), e.R))
            ev.push_back(e);
    }
    // Agreement under the present cameras. It only selects which overlaps propose a turn; the
    // scoring below tests all the evidence afresh.
    std::vector<bool> before(ev.size());
    for (size_t k = 0; k < ev.size(); ++k)
        before[k] = agrees(ev[k], frames[size_t(ev[k].a)].M, frames[size_t(ev[k].b)].M, kGroupAgreeDegrees);

    // Which images see which: the views' axes closer than kGroupOverlapShare
    // of the narrower field of view.
    auto overlapping = [&](const double* Ma, const double* Mb, int a, int b) {
        // The dot product of the two third columns is the cosine of the angle between the view
        // axes.
        const double c = Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8];
        const double fov = std::min(full(a)->orientation.hfov, full(b)->orientation.hfov);
        // Rounding can push the cosine of two equal axes slightly above 1, where std::acos gives
        // NaN and the comparison would fail for views that coincide; the clamp prevents that.
        return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg < kGroupOverlapShare * fov;
    };
    // Evidence indices for each ordered image pair, at a * n + b. Each overlap is entered in both
    // orders, so a lookup works whichever image lies inside the group.
    std::vector<std::vector<int>> evidenceOf(size_t(n) * size_t(n));
    for (size_t k = 0; k < ev.size(); ++k) {
        evidenceOf[size_t(ev[k].a) * size_t(n) + size_t(ev[k].b)].push_back(int(k));
        evidenceOf[size_t(ev[k].b) * size_t(n) + size_t(ev[k].a)].push_back(int(k));
    }
    // The border of `in` turned by C: overlaps across it that agree, less
    // the image pairs across it that the cameras make overlap while no
    // overlap of theirs agrees (photographs that do not match where they
    // are said to).
    auto borderScore = [&](const std::vector<bool>& in, const double C[9], int* agreeing) {
        // The two counts have different units: agree counts overlaps, unmatched counts image
        // pairs. Five agreeing overlaps and two pairs that overlap without agreement score 5 - 2 =
        // 3.
        int agree = 0, unmatched = 0;
        // The turn multiplies from the left, in world space, so the images of the group keep their
        // places relative to each other and only the border can change its score.
        auto frameOf = [&](int i, double out[9]) {
            if (in[size_t(i)])
                detail::mul3(C, frames[size_t(i)].M, out);
            else
                std::copy(frames[size_t(i)].M, frames[size_t(i)].M + 9, out);
        };
        // The outer loop takes images inside the group and the inner one images outside it, so
        // each border pair is visited once although its evidence is stored in both orders.
        for (int a = 0; a < n; ++a) {
            if (!on[size_t(a)] || !in[size_t(a)])
                continue;
            double Fa[9];
            frameOf(a, Fa);
            for (int b = 0; b < n; ++b) {
                if (!on[size_t(b)] || in[size_t(b)])
                    continue;
                double Fb[9];
                frameOf(b, Fb);
                bool any = false;
                for (int k : evidenceOf[size_t(a) * size_t(n) + size_t(b)]) {
                    const Evidence& e = ev[size_t(k)];
                    // The stored rotation runs from the overlap's own A to its B, so the frames
                    // are swapped when a is the overlap's B.
                    const bool ok = e.a == a ? agrees(e, Fa, Fb, kGroupAgreeDegrees) : agrees(e, Fb, Fa, kGroupAgreeDegrees);
                    agree += ok;
                    any = any || ok;
                }
                // A pair whose overlaps all disagree is counted here just like one without any
                // evidence. Pairs whose views lie far apart cost nothing.
                if (!any && overlapping(Fa, Fb, a, b))
                    ++unmatched;
            }
        }
        if (agreeing)
            *agreeing = agree;
        return agree - unmatched;
    };
    // What the turn gains for this group: the border score with the turn less the score of the
    // same border as it stands. Going from 1 - 3 = -2 to 6 - 1 = 5 gains 7. The agreeing count
    // handed back is the one after the turn.
    auto crossing = [&](const std::vector<bool>& in, const double C[9], int* agreeAfter) {
        static const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        return borderScore(in, C, agreeAfter) - borderScore(in, I, nullptr);
    };

    // The overlaps that disagree, most points first; a group's overlaps all
    // ask for about one turn, so only the first kGroupHypotheses are tried.
    std::vector<size_t> order;
    for (size_t k = 0; k < ev.size(); ++k)
        if (!before[k])
            order.push_back(k);
    // The stable sort keeps overlaps with equal point counts in input order, so the same input
    // tries the same proposals.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return ev[x].pair->inlierCount > ev[y].pair->inlierCount; });
    if (order.size() > size_t(kGroupHypotheses))
        order.resize(size_t(kGroupHypotheses));
    for (size_t k : order) {
        const Evidence& e = ev[k];
        // One overlap cannot tell which of its two images is wrong, so both sides are tried as the
        // one that moves.
        for (int side = 0; side < 2; ++side) {
            // The turn that makes this overlap agree, its side moving.
            double C[9], t[9];
            const double* Ma = frames[size_t(e.a)].M;
            const double* Mb = frames[size_t(e.b)].M;
            if (side == 0) { // C M_A = M_B R  ->  C = M_B R M_A^T
                // The last argument makes mul3 use the transpose of its second factor, here the
                // inverse of M_A.
                detail::mul3(Mb, e.R, t);
                detail::mul3(t, Ma, C, true);
            } else { // M_A = C M_B R  ->  C = M_A R^T M_B^T
                // The transpose reverses the overlap's rotation, giving B's rays to A's, as needed
                // when B's side moves.
                double Rt[9];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        Rt[3 * r + c] = e.R[3 * c + r];
                detail::mul3(Ma, Rt, t);
                detail::mul3(t, Mb, C, true);
            }
            // The group starts from the image on the moving side, the one whose camera this turn
            // brings into agreement.
            const int seed = side == 0 ? e.a : e.b;
            std::vector<bool> in(size_t(n), false);
            in[size_t(seed)] = true;
            // The size bound below keeps a grown group to at most half of the connected images.
            // With 9 connected, sizes 2, 3 and 4 pass (2 * 4 = 8), while a fifth would need 10.
            int size = 1, after = 0;
            int gain = crossing(in, C, &after);
            // The best stage of the growth is remembered apart from the growing group, because the
            // gain may fall for a few images and rise again later.
            std::vector<bool> bestIn = in;
            int bestGain = gain, bestAfter = after;
            // Grown one image at a time, the one that gains most; the larger
            // part of the sphere is the one that stays.
            while (2 * (size + 1) <= connectedCount && size < kGroupMaxImages) {
                // The first candidate is taken whatever its gain, even a negative one, so that
                // growth can pass through a dip. A group caught halfway still has its own
                // remaining members across the border, and these count against it until they join.
                int pick = -1, pickGain = 0, pickAfter = 0;
                for (int j = 0; j < n; ++j) {
                    if (!on[size_t(j)] || in[size_t(j)])
                        continue;
                    // A candidate needs some evidence shared with the group, agreeing or not.
                    // Images without any could join only by chance and would make the search
                    // wider.
                    bool near = false;
                    for (const Evidence& x : ev)
                        near = near || (x.a == j && in[size_t(x.b)]) || (x.b == j && in[size_t(x.a)]);
                    if (!near)
                        continue;
                    // The candidate joins only for the scoring and is taken out again; the winner
                    // is added after the loop. The whole border is scored anew because a joining
                    // image turns some border pairs into inner ones and adds others.
                    in[size_t(j)] = true;
                    int a2 = 0;
                    const int g = crossing(in, C, &a2);
                    in[size_t(j)] = false;
                    if (pick < 0 || g > pickGain) {
                        pick = j;
                        pickGain = g;
                        pickAfter = a2;
                    }
                }
                // No image outside shares evidence with the group, so it cannot grow further.
                if (pick < 0)
                    break;
                in[size_t(pick)] = true;
                ++size;
                // A tie keeps the smaller group. With gains of 2, 1, 4 and 4 at sizes one to four,
                // the group of three is kept.
                if (pickGain > bestGain) {
                    bestGain = pickGain;
                    bestAfter = pickAfter;
                    bestIn = in;
                }
            }
            // Also strict: among equal gains the earlier proposal stays, which comes from an
            // overlap with at least as many points.
            if (bestGain > best.gain) {
                best.gain = bestGain;
                best.agreeing = bestAfter;
                best.images.clear();
                for (int j = 0; j < n; ++j)
                    if (bestIn[size_t(j)])
                        best.images.push_back(j);
                std::copy(C, C + 9, best.turn);
                double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                // The angle from the identity is the size of the turn; the caller uses it to
                // ignore groups that are hardly turned.
                best.degrees = detail::angleBetween(C, I);
            }
        }
    }
    return best;
}

// Further partners are verified first, then turned groups are sought and moved round by round, and
// single views are checked last, on the sphere the rounds have left. Each round either keeps its
// turn or restores the saved poses and takes the group out. The return value lists the images left
// out; those moved with success are in regrouped_.
std::vector<int> AlignmentVerification::checkSphere(
    const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified, bool quick)
{
    regrouped_.clear();
    leftOut_.clear();
    OxMatching::ImageMatch* match = host_.pairs();
    // Matching pairs and full images are addressed by the same index, so the check does nothing
    // unless both counts are equal.
    if (!match->getLargestImgSet() || verified.empty() || host_.fullImageCount() != host_.imageCount())
        return leftOut_;
    // The matching takes each image's strongest partners by common links;
    // on look-alike ground those are look-alikes, and an image's true
    // overlaps further down its list never get verified.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> further;
    {
        const int n = std::min(host_.imageCount(), int(host_.matchingImages()->size()));
        // Filled in both orders because the search below asks from either image's side.
        std::vector<bool> known(size_t(n) * size_t(n), false);
        for (const auto& v : verified)
            if (v && v->imgA >= 0 && v->imgB >= 0 && v->imgA < n && v->imgB < n) {
                known[size_t(v->imgA) * size_t(n) + size_t(v->imgB)] = true;
                known[size_t(v->imgB) * size_t(n) + size_t(v->imgA)] = true;
            }
        // Each image's kGroupPartners strongest unverified partners, so that
        // the work grows with the images, not with their pairs.
        std::vector<bool> tried(size_t(n) * size_t(n), false);
        // A pair matching verified and turned down stays turned down: the
        // same links, the same verification.
        const std::vector<bool> matched = triedByMatching();
        std::vector<std::array<int, 3>> list;
        for (int a = 0; a < n && !host_.cancelled(); ++a) {
            if (!host_.connected(a))
                continue;
            std::vector<std::pair<int, int>> ranked; // (common links, partner)
            for (int b = 0; b < n; ++b) {
                if (b == a || known[size_t(a) * size_t(n) + size_t(b)] || !host_.connected(b))
                    continue;
                // The common links are counted with the lower index first, the same order in which
                // the pair is later listed for verification.
                const int c = OxMatching::ImageMatch::countCommonFeatures(host_.matchingImages(), std::min(a, b),
                                                                          std::max(a, b));
                if (c >= kGroupCommonFeatures)
                    ranked.push_back({c, b});
            }
            std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
            if (ranked.size() > size_t(kGroupPartners))
                ranked.resize(size_t(kGroupPartners));
            for (const auto& [c, b] : ranked) {
                const int lo = std::min(a, b), hi = std::max(a, b);
                // Two images can each rank the other among their strongest partners; the mark at
                // (lower, higher) makes sure that the pair is verified once.
                if (tried[size_t(lo) * size_t(n) + size_t(hi)])
                    continue;
                tried[size_t(lo) * size_t(n) + size_t(hi)] = true;
                // The table from matching is consulted only when it has the same n by n size,
                // since otherwise its cells would stand for other pairs. Then every ranked pair is
                // verified.
                if (matched.size() != tried.size() || !matched[size_t(lo) * size_t(n) + size_t(hi)])
                    list.push_back({lo, hi, c});
            }
        }
        // verifyPairs returns accepted pairs only, so unlike verified this list holds no null
        // entries. It owns the pairs that the evidence lists below point to and must live until
        // the end of this method.
        further = verifyPairs(list);
    }
    for (int round = 0; round < kGroupRounds && !host_.cancelled(); ++round) {
        // The evidence: every verified overlap, and the kept links that the
        // matching did not give (added by projection).
        std::vector<const OxMatching::MatchingImgPair*> overlaps;
        for (const auto& v : verified)
            if (v)
                overlaps.push_back(v.get());
        for (const auto& v : further)
            overlaps.push_back(v.get());
        const GroupFinding g = findTurnedGroup(overlaps);
        // All four conditions must hold. The loop ends rather than going on, because with the
        // cameras unchanged the next round would find the same group.
        if (g.images.empty() || g.gain < kGroupMinGain || g.agreeing < kGroupMinAgreeing ||
            g.degrees < kGroupMinDegrees)
            break;
        std::vector<bool> in(size_t(host_.imageCount()), false);
        for (int i : g.images)
            in[size_t(i)] = true;
        // Turn the group; the links across its border that no longer agree
        // go, the verified overlaps that now agree come in.
        std::vector<detail::SavedPoseRecord> poses;
        // The poses of all images are saved, not just the group's, since the adjustments that
        // follow can move any of them.
        for (int k = 0; k < host_.imageCount(); ++k) {
            detail::SavedPoseRecord p{full(k)->orientation, {}};
            std::copy(full(k)->planeBlock(), full(k)->planeBlock() + 8, p.plane);
            poses.push_back(p);
        }
        // Copies are needed because relinking deletes pairs from the matching; pointers to the
        // originals could not bring them back.
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> keptCopies;
        for (const OxMatching::MatchingImgPair* p : match->getPairsList())
            keptCopies.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
        bool turned = true;
        // The call stands before the && so that every image is turned even after one has failed. A
        // failure is remembered and makes the round go back below.
        for (int i : g.images)
            turned = detail::turnCamera(full(i), g.turn, 0.05) && turned;
        host_.posesChanged();
        auto crossesBorder = [&](const OxMatching::MatchingImgPair* p) {
            return p->imgA >= 0 && p->imgB >= 0 && p->imgA < host_.imageCount() && p->imgB < host_.imageCount() &&
                   in[size_t(p->imgA)] != in[size_t(p->imgB)];
        };
        // Entries may be null here; relinkAcross skips them.
        std::vector<const OxMatching::MatchingImgPair*> candidates;
        for (const auto& v : verified)
            candidates.push_back(v.get());
        relinkAcross(crossesBorder, candidates, quick);
        tightenInliers(3.0);
        // Tightening changes the points that the links hold, so the host takes them over and
        // adjusts once more before the result is judged.
        host_.relink();
        host_.adjust(quick, false, true);
        // The turn stands when the group is still connected and most of its
        // links across the border fit (median residual within the placement
        // check's miss); else the sphere goes back and the group is left out.
        bool allIn = turned;
        for (int i : g.images)
            allIn = allIn && host_.connected(i);
        // Taken after the adjustment, so the limit follows the residuals of the sphere as it is
        // now.
        const double miss = std::max(kPlacementMissFloor, kPlacementMissFactor * medianPairRms());
        int across = 0, fitting = 0;
        if (const OxMatching::PairSet* set = match->getLargestImgSet())
            for (const OxMatching::MatchingImgPair* p : set->pairs) {
                // A pair without inliers has no median; skipping it keeps the residual list from
                // being empty when its middle element is read.
                if (!p || !crossesBorder(p) || p->inlierCount <= 0)
                    continue;
                std::vector<double> e;
                for (int k = 0; k < p->inlierCount; ++k)
                    e.push_back(residualPixels(full(p->imgA), full(p->imgB), p->inliers[k]));
                // Only the middle element has to be in place, so a full sort is not needed. With
                // an even count it is the upper of the two middle values: 1, 2, 3 and 9 give 3.
                std::nth_element(e.begin(), e.begin() + long(e.size() / 2), e.end());
                ++across;
                fitting += e[e.size() / 2] <= miss;
            }
        // A strict majority is required: 3 of 5 passes, 2 of 4 does not. With no links left across
        // the border 0 > 0 is false, so a group that nothing ties to the rest is never kept.
        if (allIn && 2 * fitting > across) {
            regrouped_.insert(regrouped_.end(), g.images.begin(), g.images.end());
            continue;
        }
        // The kept links are rebuilt from the copies without any that touch the group, inner ones
        // included. release() hands each copy over to the matching; the rest are freed with
        // keptCopies.
        match->clearMatchingImgPairs();
        for (auto& p : keptCopies)
            if (!in[size_t(p->imgA)] && !in[size_t(p->imgB)])
                match->addMatchingImgPair(p.release());
        match->createSets(nullptr);
        host_.relink();
        // Poses go back after the links, and the adjustment that follows then solves the remaining
        // images from their earlier positions without the group's pull.
        for (int k = 0; k < host_.imageCount(); ++k) {
            full(k)->orientation = poses[size_t(k)].o;
            std::copy(poses[size_t(k)].plane, poses[size_t(k)].plane + 8, full(k)->planeBlock());
        }
        host_.posesChanged();
        host_.adjust(quick, false, true);
        leftOut_.insert(leftOut_.end(), g.images.begin(), g.images.end());
    }
    // The evidence is gathered afresh because the list used in the rounds was local to each round.
    // The coincident views come first, so the predicted overlaps are judged with those views
    // already moved or left out.
    if (!host_.cancelled()) {
        std::vector<const OxMatching::MatchingImgPair*> overlaps;
        for (const auto& v : verified)
            if (v)
                overlaps.push_back(v.get());
        for (const auto& v : further)
            overlaps.push_back(v.get());
        checkCoincidentViews(overlaps, quick);
        checkPredictedOverlaps(overlaps, quick);
    }
    std::sort(regrouped_.begin(), regrouped_.end());
    // An image can be moved in more than one round and is named once; std::unique needs the sorted
    // order for that.
    regrouped_.erase(std::unique(regrouped_.begin(), regrouped_.end()), regrouped_.end());
    std::sort(leftOut_.begin(), leftOut_.end());
    return leftOut_;
}

// For two views whose axes nearly coincide, the links they share are compared with those each
// shares with neighbours farther off. Sharing fewer with the close view contradicts the solved
// positions. A pair can be reported twice, once from each side.
std::vector<AlignmentVerification::CloseView> AlignmentVerification::findUnderlinkedCloseViews() const
{
    std::vector<CloseView> found;
    const int n = std::min({host_.imageCount(), host_.fullImageCount(), int(host_.matchingImages()->size())});
    std::vector<double> frames(size_t(std::max(n, 0)) * 9);
    for (int i = 0; i < n; ++i)
        if (host_.connected(i))
            detail::cameraToWorld(full(i), &frames[size_t(i) * 9]);
    auto apart = [&](int a, int b) {
        const double* Ma = &frames[size_t(a) * 9];
        const double* Mb = &frames[size_t(b) * 9];
        const double c = Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8];
        return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
    };
    // Link counts are filled in on first use, with -1 for not yet counted, since 0 is a valid
    // count. The loops below ask for the same pair many times.
    std::vector<int> common(size_t(std::max(n, 0)) * size_t(std::max(n, 0)), -1);
    auto links = [&](int a, int b) {
        int& c = common[size_t(std::min(a, b)) * size_t(n) + size_t(std::max(a, b))];
        if (c < 0)
            c = OxMatching::ImageMatch::countCommonFeatures(host_.matchingImages(), std::min(a, b), std::max(a, b));
        return c;
    };
    for (int a = 0; a < n; ++a) {
        if (!host_.connected(a))
            continue;
        for (int b = a + 1; b < n; ++b) {
            if (!host_.connected(b))
                continue;
            const double fov = std::min(full(a)->orientation.hfov, full(b)->orientation.hfov);
            const double close = apart(a, b);
            if (close >= kCloseShare * fov)
                continue;
            const int shared = links(a, b);
            // Each side's farther neighbours: a view that close must share
            // more with it than either shares with one farther off.
            for (int side = 0; side < 2; ++side) {
                const int me = side == 0 ? a : b, other = side == 0 ? b : a;
                int farther = 0, partner = -1;
                for (int c = 0; c < n; ++c) {
                    if (c == a || c == b || !host_.connected(c))
                        continue;
                    const double d = apart(me, c);
                    // A neighbour must be farther than the close view by the full margin, so that
                    // near ties do not count, yet within the narrower field of view of the pair,
                    // where shared content can still be expected.
                    if (d < close + kCloseMarginDegrees || d >= fov)
                        continue;
                    const int l = links(me, c);
                    if (l > farther) {
                        farther = l;
                        partner = c;
                    }
                }
                // With 12 links to the close view and farther neighbours sharing 5 and 30, the
                // pair is reported with 30. Equal counts are not reported, and a neighbour without
                // links never becomes the partner.
                if (partner >= 0 && shared < farther)
                    found.push_back({me, other, close, shared, partner, farther});
            }
        }
    }
    return found;
}

// The suspicious views are narrowed to a smallest set that touches every finding. Each view in it
// is then tried at the places its own overlaps give, and is moved, named as misplaced, or left
// out. A view whose overlaps do not clearly contradict its place stays untouched.
void AlignmentVerification::checkCoincidentViews(const std::vector<const OxMatching::MatchingImgPair*>& overlaps,
                                                 bool quick)
{
    const std::vector<CloseView> found = findUnderlinkedCloseViews();
    if (found.empty())
        return;
    // The fewest views that explain every such pair: a view on a wrong spot
    // makes one with each true view it lands beside.
    std::vector<int> involved;
    for (const CloseView& c : found)
        for (int i : {c.me, c.other})
            if (std::find(involved.begin(), involved.end(), i) == involved.end())
                involved.push_back(i);
    // The search below goes through every subset, 2^k - 1 of them for k views, so larger sets are
    // not treated at all.
    if (involved.size() > size_t(kCloseMaxViews))
        return;
    // Among covers of one size, the views whose own overlaps disagree most
    // with where they sit, then those fewest of them hold.
    const int n = host_.imageCount();
    // One number holds both criteria: 1000 for each overlap that disagrees and -1 for each that
    // agrees. Three against and four for give 2996, which ranks above two against and none for at
    // 2000.
    std::vector<long> disagreeing(involved.size(), 0);
    for (size_t k = 0; k < involved.size(); ++k)
        for (const OxMatching::MatchingImgPair* p : overlaps)
            if (p && p->inlierCount >= kGroupEvidencePoints && p->imgA >= 0 && p->imgB >= 0 && p->imgA < n &&
                p->imgB < n && (p->imgA == involved[k] || p->imgB == involved[k]) && host_.connected(p->imgA) &&
                host_.connected(p->imgB))
                disagreeing[k] += fitsPoses(p) ? -1 : 1000;
    std::vector<int> cover;
    long coverDisagreeing = 0;
    // Each bit of the mask selects one involved view; starting at 1 leaves out the empty set.
    for (unsigned mask = 1; mask < (1u << involved.size()); ++mask) {
        std::vector<int> pick;
        long d = 0;
        for (size_t k = 0; k < involved.size(); ++k)
            if (mask & (1u << k)) {
                pick.push_back(involved[k]);
                d += disagreeing[k];
            }
        // Subsets that could not replace the present cover are dropped before the costlier test.
        // Size decides first: for findings (1, 7) and (2, 7), the set of 7 alone beats 1 and 2
        // together, whatever their overlaps say.
        if (!cover.empty() && (pick.size() > cover.size() || (pick.size() == cover.size() && d <= coverDisagreeing)))
            continue;
        bool all = true;
        for (const CloseView& c : found)
            all = all && (std::find(pick.begin(), pick.end(), c.me) != pick.end() ||
                          std::find(pick.begin(), pick.end(), c.other) != pick.end());
        if (all) {
            cover = pick;
            coverDisagreeing = d;
        }
    }
    std::sort(cover.begin(), cover.end());
    auto inCover = [&](int i) { return std::find(cover.begin(), cover.end(), i) != cover.end(); };
    for (int x : cover) {
        if (host_.cancelled())
            return;
        // Its overlaps with views outside the cover, each a placement to try.
        std::vector<const OxMatching::MatchingImgPair*> mine;
        // Partners inside the cover are left out because their own positions are in doubt, and a
        // placement against them would prove nothing.
        for (const OxMatching::MatchingImgPair* p : overlaps)
            if (p && p->inlierCount >= kGroupEvidencePoints && p->imgA >= 0 && p->imgB >= 0 && p->imgA < n &&
                p->imgB < n && (p->imgA == x || p->imgB == x) && !inCover(p->imgA == x ? p->imgB : p->imgA) &&
                host_.connected(p->imgA == x ? p->imgB : p->imgA))
                mine.push_back(p);
        // Few links to a close view alone are no proof (real ground varies):
        // the view's own overlaps must say it belongs elsewhere.
        int agreeHere = 0;
        for (const OxMatching::MatchingImgPair* p : mine)
            agreeHere += fitsPoses(p);
        // What counts is how many overlaps contradict the present place, not their share. Below
        // the minimum the view stays and is not named.
        if (int(mine.size()) - agreeHere < kGroupMinAgreeing)
            continue;
        const _ImageOrientation kept = full(x)->orientation;
        double keptPlane[8];
        std::copy(full(x)->planeBlock(), full(x)->planeBlock() + 8, keptPlane);
        int bestAgree = 0;
        _ImageOrientation bestPose = kept;
        for (const OxMatching::MatchingImgPair* h : mine) {
            const bool isA = h->imgA == x;
            // The placement is written straight into the view's camera, so the tests below judge
            // it at the trial position, and the kept pose has to be put back before the next
            // trial.
            if (!detail::placeByPair(full(x), full(isA ? h->imgB : h->imgA), *h, isA))
                continue;
            int agree = 0;
            for (const OxMatching::MatchingImgPair* p : mine)
                agree += fitsPoses(p);
            bool clear = true;
            // The findings are recomputed with the view at its trial position: a place where it
            // again lies beside a view it shares too little with is no solution.
            for (const CloseView& c : findUnderlinkedCloseViews())
                clear = clear && c.me != x && c.other != x;
            // The overlap that made the placement is counted too. On a tie the earlier trial
            // stays.
            if (clear && agree > bestAgree) {
                bestAgree = agree;
                bestPose = full(x)->orientation;
            }
            full(x)->orientation = kept;
            std::copy(keptPlane, keptPlane + 8, full(x)->planeBlock());
        }
        // Zero when no trial was clear, so bestPose is used only after enough overlaps have agreed
        // on it.
        if (bestAgree < kGroupMinAgreeing) {
            // Nowhere else either: it stays, named.
            if (std::find(misplaced_.begin(), misplaced_.end(), x) == misplaced_.end()) {
                misplaced_.push_back(x);
                std::sort(misplaced_.begin(), misplaced_.end());
            }
            continue;
        }
        full(x)->orientation = bestPose;
        host_.posesChanged();
        // The links of this view that do not fit its new place go, and those of its overlaps that
        // fit come in. The overlaps in mine all lead to views outside the cover.
        relinkAcross(touches(x), mine, quick);
        if (host_.connected(x)) {
            regrouped_.push_back(x);
            continue;
        }
        // Placed there it hangs on nothing: it is left out, named.
        dropLinksOf(x, quick);
        // An earlier round may have listed the view as moved; it must not be reported as both
        // moved and left out.
        regrouped_.erase(std::remove(regrouped_.begin(), regrouped_.end(), x), regrouped_.end());
        leftOut_.push_back(x);
    }
}

// Judges the overlap against the cameras as they stand at the call, so the answer changes with
// each trial placement. An overlap that yields no rotation counts as not fitting.
bool AlignmentVerification::fitsPoses(const OxMatching::MatchingImgPair* p) const
{
    double R[9], Ma[9], Mb[9];
    if (!pairRotation(*p, full(p->imgA)->planeDistance(), full(p->imgB)->planeDistance(), R))
        return false;
    detail::cameraToWorld(full(p->imgA), Ma);
    detail::cameraToWorld(full(p->imgB), Mb);
    Evidence e{p, p->imgA, p->imgB, {}};
    std::copy(R, R + 9, e.R);
    return agrees(e, Ma, Mb, kGroupAgreeDegrees);
}

// Brings the links chosen by crosses into line with the present cameras, then rebuilds the sets
// and adjusts. The new poses must be set before the call, since both the removals and the
// additions are judged by them. Links outside crosses are left alone.
void AlignmentVerification::relinkAcross(const std::function<bool(const OxMatching::MatchingImgPair*)>& crosses,
                                         const std::vector<const OxMatching::MatchingImgPair*>& overlaps, bool quick)
{
    OxMatching::ImageMatch* match = host_.pairs();
    // Collected first and deleted afterwards, so that the matching's list does not change while it
    // is walked.
    std::vector<OxMatching::MatchingImgPair*> gone;
    for (OxMatching::MatchingImgPair* p : match->getPairsList())
        if (crosses(p) && !fitsPoses(p))
            gone.push_back(p);
    for (OxMatching::MatchingImgPair* p : gone)
        match->deletePair(p);
    // The matching is asked in both image orders, because a link stored as (b, a) would otherwise
    // get a second one beside it.
    for (const OxMatching::MatchingImgPair* v : overlaps)
        if (v && crosses(v) && fitsPoses(v) && !match->getMatchingPair(v->imgA, v->imgB) &&
            !match->getMatchingPair(v->imgB, v->imgA)) {
            // The matching receives its own copy, as the overlap belongs to the caller and may be
            // offered again. It is tightened before it is added, so the adjustment sees only the
            // points that are kept.
            auto* copy = new OxMatching::MatchingImgPair(v);
            OxMatching::tightenPairInliers(copy, OxMatching::kTightInlierFraction, OxMatching::kTightInlierFloor,
                                           OxMatching::kTightInlierMinimum);
            // Tightening can lower the inlier count, so the accepted count is brought down to the
            // same value.
            copy->acceptedCount = copy->inlierCount;
            match->addMatchingImgPair(copy);
        }
    match->createSets(nullptr);
    host_.relink();
    host_.adjust(quick, false, true);
}

// Removes every link of one image, whether it is the pair's A or B, so that the adjustment that
// follows runs without its points.
void AlignmentVerification::dropLinksOf(int x, bool quick)
{
    OxMatching::ImageMatch* match = host_.pairs();
    std::vector<OxMatching::MatchingImgPair*> gone;
    for (OxMatching::MatchingImgPair* p : match->getPairsList())
        if (p->imgA == x || p->imgB == x)
            gone.push_back(p);
    for (OxMatching::MatchingImgPair* p : gone)
        match->deletePair(p);
    // The sets are rebuilt before the host relinks, and the adjustment comes last so that it works
    // on the remaining links.
    match->createSets(nullptr);
    host_.relink();
    host_.adjust(quick, false, true);
}

} // namespace orx::OxRegistration
