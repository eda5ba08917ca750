/*
 * Builds up a panorama's orientations step by step. It starts from the pair with the most accepted
 * matches, keeps adding the images tied most strongly to those already placed, and calls adjust
 * after each addition, with a full solve over everything at the end. The images' orientations and
 * focalFactors_ are both the start and the result of each solve, so the order of calls matters,
 * and a rejected solve must have both put back. bundleAdjust is the entry: it either refines the
 * present orientations or builds anew, and may then repeat the build over several focal ranges.
 */
#include "core/registration/adjust/bundle_adjustment.h"

#include "core/registration/adjust/bad_points.h"
#include "core/registration/adjust/bundle_model.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orx::OxRegistration {

using OxMatching::MatchingImgPair;
using OxMatching::PairSet;

namespace {

constexpr double kRad2Deg = 180.0 / M_PI;

// What is kept of one image in case a solve is rejected. The zoom factors are not part of it and
// are saved separately beside it.
struct Placement {
    _ImageOrientation orientation;
    std::array<double, 8> plane{};
};

// Saves the first count images of P. restore relies on that part of P being unchanged, because the
// saved entries are matched to images by position alone.
void backup(const std::vector<BaseImage*>& images, int count, const int* P, std::vector<Placement>* out)
{
    out->resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const BaseImage* img = images.at(size_t(P[i]));
        (*out)[size_t(i)].orientation = img->orientation;
        std::copy(img->planeBlock(), img->planeBlock() + 8, (*out)[size_t(i)].plane.begin());
    }
}

void restore(const std::vector<BaseImage*>& images, const int* P, const std::vector<Placement>& saved)
{
    for (size_t i = 0; i < saved.size(); ++i) {
        BaseImage* img = images.at(size_t(P[i]));
        img->orientation = saved[i].orientation;
        std::copy(saved[i].plane.begin(), saved[i].plane.end(), img->planeBlock());
    }
}

bool inPrefix(int image, int count, const int* P) { return std::find(P, P + count, image) != P + count; }

// Takes the pair out of the counted part of the list and lowers pairCount with it. A pair that is
// not found changes nothing, and the pair itself is not destroyed.
void removeFromSet(PairSet* set, MatchingImgPair* pair)
{
    auto it = std::find(set->pairs.begin(), set->pairs.begin() + std::min<size_t>(set->pairs.size(), size_t(std::max(0, set->pairCount))), pair);
    if (it != set->pairs.begin() + std::min<size_t>(set->pairs.size(), size_t(std::max(0, set->pairCount)))) {
        set->pairs.erase(it);
        --set->pairCount;
    }
}

void reportProgress(ImageAdjustment::Progress progress, const _tprogress_info* range, double fraction)
{
    if (!progress)
        return;
    const _tprogress_info r = range ? *range : _tprogress_info{};
    progress(int((r.from + (r.to - r.from) * fraction) * 100.0), int(r.scale * 100.0));
}

// A copy of the list, so the set can lose entries while the caller iterates. The pointers are
// shared, though, and go stale once a pair is deleted.
std::vector<MatchingImgPair*> setPairs(const PairSet* set)
{
    const size_t count = std::min(set->pairs.size(), size_t(std::max(0, set->pairCount)));
    return std::vector<MatchingImgPair*>(set->pairs.begin(), set->pairs.begin() + count);
}

// The set's image indices in ascending order.
std::vector<int> setImages(const PairSet* set)
{
    std::vector<int> ids;
    for (const MatchingImgPair* p : setPairs(set)) {
        ids.push_back(p->imgA);
        ids.push_back(p->imgB);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

// Keeps the pointer to the caller's list, which must outlive this object. The focal lengths are in
// pixels; dividing by mm2pixel gives millimetres.
ImageAdjustment::ImageAdjustment(std::vector<BaseImage*>* images, double minFocal, double maxFocal,
                                 double defaultFocal, int lensType, double pixelsPerMm)
    : images_(images), lensType_(lensType)
{
    min_focallength = minFocal;
    max_focallength = maxFocal;
    default_focallength = defaultFocal;
    mm2pixel = pixelsPerMm;
}

// Both conditions must hold, so a large relative jump between small errors is accepted. From 4 to
// 9 passes because 9 is below 10, from 4 to 12 is rejected, and from 6 to 12 passes because the
// limit is 13.2.
bool ImageAdjustment::errorExplodes(double error, double previous) { return error > 2.2 * previous && error > 10.0; }

// The first images are added singly, as each shifts a small solution strongly. From 15 on they
// come in batches of 2 when thorough and 10 otherwise, which saves solves.
int ImageAdjustment::addNumImgsHeuristic(int placedCount, bool thorough)
{
    if (placedCount < 15)
        return 1;
    return thorough ? 2 : 10;
}

// The value of the set is taken over all points and is not the mean of the pair values. One point
// with error 3 and nine with error 1 give pair values of 3 and 1, but sqrt(18 / 10) = 1.34 for the
// set.
void ImageAdjustment::updateRMSER(PairSet* set)
{
    if (!set)
        return;
    double total = 0.0;
    long count = 0;
    for (MatchingImgPair* pair : setPairs(set)) {
        double sum = 0.0;
        for (int i = 0; i < pair->inlierCount; ++i)
            sum += pair->inliers[i].error * pair->inliers[i].error;
        pair->rmsError = pair->inlierCount > 0 ? std::sqrt(sum / pair->inlierCount) : 0.0;
        total += sum;
        count += std::max(0, pair->inlierCount);
    }
    set->rmsError = count > 0 ? std::sqrt(total / double(count)) : 0.0;
}

// Picks up to maxNew unplaced images, best first. The score of an image sums the accepted matches
// of all its unused pairs to placed images, so links of 40 and 30 beat a single one of 60.
// Candidates chosen in the same call do not count as placed. Returns fewer, possibly none, when no
// further image has a positive score.
int ImageAdjustment::findBestMatches(int placedCount, const int* P, const std::vector<MatchingImgPair*>* W,
                                     std::vector<int>* candidates, int maxNew, std::vector<int>* scores) const
{
    candidates->clear();
    scores->clear();
    for (int round = 0; round < maxNew; ++round) {
        int best = -1, bestScore = 0;
        for (const MatchingImgPair* pair : *W) {
            if (!pair)
                continue;
            const bool a = inPrefix(pair->imgA, placedCount, P), b = inPrefix(pair->imgB, placedCount, P);
            // Both ends placed or both unplaced: the pair brings no new image into reach.
            if (a == b)
                continue;
            const int e = a ? pair->imgB : pair->imgA;
            if (std::find(candidates->begin(), candidates->end(), e) != candidates->end())
                continue;
            int score = 0;
            for (const MatchingImgPair* q : *W) {
                if (!q)
                    continue;
                if ((q->imgA == e && inPrefix(q->imgB, placedCount, P)) ||
                    (q->imgB == e && inPrefix(q->imgA, placedCount, P)))
                    score += q->acceptedCount;
            }
            // Strict, so the first image met wins a tie and one without accepted matches is never
            // chosen.
            if (score > bestScore) {
                bestScore = score;
                best = e;
            }
        }
        if (best < 0)
            break;
        candidates->push_back(best);
        scores->push_back(bestScore);
    }
    return int(candidates->size());
}

// Gives the last of the first count images of P the orientation of the partner it shares the most
// accepted matches with, as a start for the solver. Its pairs must already be in U; without one it
// keeps its orientation.
void ImageAdjustment::setOntoBestMatchingPartner(int count, const int* P, const std::vector<MatchingImgPair*>* U)
{
    if (count < 1)
        return;
    const int target = P[count - 1];
    const MatchingImgPair* best = nullptr;
    for (const MatchingImgPair* pair : *U) {
        if (pair && (pair->imgA == target || pair->imgB == target) && (!best || pair->acceptedCount > best->acceptedCount))
            best = pair;
    }
    if (!best)
        return;
    const int other = best->imgA == target ? best->imgB : best->imgA;
    image(target)->orientation = image(other)->orientation;
    // The copied field of view belongs to the partner's zoom. The partner's factor is divided out
    // and the target's multiplied in: a plane distance of 1000 at factor 1 becomes 2000 at factor
    // 2.
    if (focalFactor(target) != focalFactor(other)) {
        const BaseImage* o = image(other);
        const double f = BaseImage::planeDistance(o->width, o->orientation.hfov, lensType_) / focalFactor(other);
        image(target)->orientation.hfov =
            BaseImage::hfovFromWidthAndDistance(image(target)->width, f * focalFactor(target), lensType_) * kRad2Deg;
    }
}

int ImageAdjustment::bundleAdjust(PairSet* set, const _tprogress_info* range, Progress progress,
                                  OxMatching::ImageMatch* match, bool rollback, bool thorough, bool clean,
                                  bool focalSearch, bool readjust)
{
    if (readjust)
        return bundleReAdjust(set, range, progress, match, clean, thorough);
    if (!bundleAdjustMain(set, range, progress, match, rollback, thorough, clean))
        return 0;
    // The search is for one lens type with a default focal length of at most 17 mm. mm2pixel is
    // tested first because the last condition divides by it.
    if (!focalSearch || lensType_ != ImageDistortion::kRegularStrongDistortion || !(mm2pixel > 0.0) ||
        default_focallength / mm2pixel > 17.0)
        return 1;
    updateRMSER(set);
    if (set->rmsError < 0.2)
        return 1;

    double best = set->rmsError;
    const double keptMin = min_focallength, keptMax = max_focallength, keptDefault = default_focallength;
    const double width = keptMax - keptMin;
    // Bounds of five trial ranges, finer at the short end. Limits of 10 and 20 give 10 to 10.6,
    // then up to 11.6, 13.2, 15.8 and 20.
    static constexpr double kFractions[6] = {0.0, 0.06, 0.16, 0.32, 0.58, 1.0};
    int winner = -1;
    for (int i = 0; i < 5; ++i) {
        min_focallength = keptMin + width * kFractions[i];
        max_focallength = keptMin + width * kFractions[i + 1];
        default_focallength = (min_focallength + max_focallength) / 2.0;
        // Neither rollback nor cleaning, as both can delete points or pairs. This way every trial
        // is judged on the same points.
        bundleAdjustMain(set, range, progress, match, false, thorough, false);
        updateRMSER(set);
        // Compared before best is lowered; the other way round no trial could ever win.
        if (set->rmsError < best)
            winner = i;
        best = std::min(best, set->rmsError);
    }
    // The images now hold the result of the last trial, so a final run is needed in either case:
    // with the winning range, or with the original one when no trial improved on the first result.
    if (winner < 0) {
        min_focallength = keptMin;
        max_focallength = keptMax;
        default_focallength = keptDefault;
    } else {
        min_focallength = keptMin + width * kFractions[winner];
        max_focallength = keptMin + width * kFractions[winner + 1];
        default_focallength = (min_focallength + max_focallength) / 2.0;
    }
    bundleAdjustMain(set, range, progress, match, false, thorough, false);
    updateRMSER(set);
    // The narrowed range was only for the search; later calls must find the limits given to the
    // constructor.
    min_focallength = keptMin;
    max_focallength = keptMax;
    default_focallength = keptDefault;
    return 1;
}

int ImageAdjustment::bundleAdjustMain(PairSet* set, const _tprogress_info* range, Progress progress,
                                      OxMatching::ImageMatch* match, bool rollback, bool thorough, bool clean)
{
    progress_ = progress;
    if (!set || set->pairCount < 1)
        return 0;
    std::vector<MatchingImgPair*> W = setPairs(set);
    int startIndex = -1;
    // The pair with the most accepted matches starts the build, the first one on a tie. If no pair
    // has an accepted match, nothing is changed and the result is 0.
    for (size_t i = 0; i < W.size(); ++i)
        if (W[i] && W[i]->acceptedCount > 0 && (startIndex < 0 || W[i]->acceptedCount > W[size_t(startIndex)]->acceptedCount))
            startIndex = int(i);
    if (startIndex < 0)
        return 0;
    MatchingImgPair* start = W[size_t(startIndex)];
    // Every index must name an image of the list (out_of_range otherwise),
    // which also bounds the placement list below.
    for (const MatchingImgPair* pair : W) {
        (void)image(pair->imgA);
        (void)image(pair->imgB);
    }
    // A used pair becomes null in W and moves to U, so that it is neither scored nor added a
    // second time.
    W[size_t(startIndex)] = nullptr;
    const int totalPairs = int(W.size());
    std::vector<MatchingImgPair*> U{start};
    std::vector<int> P(images_->size() + 2, 0);
    P[0] = start->imgA;
    P[1] = start->imgB;
    int placed = 2, pairsUsed = 0;

    BaseImage* a = image(start->imgA);
    a->orientation.yaw = a->orientation.pitch = a->orientation.roll = 1.0;
    // Without a usable default the image keeps its own field of view.
    if (default_focallength > 0.0)
        a->orientation.hfov = BaseImage::hfovFromWidthAndDistance(a->width, default_focallength * focalFactor(start->imgA),
                                                                  lensType_) * kRad2Deg;
    // The second image copies its orientation from the first, which therefore has to be set
    // before.
    setOntoBestMatchingPartner(2, P.data(), &U);
    double error = 0.0;
    adjust(2, P.data(), U, false, lensType_, &error, false);

    std::vector<int> candidates, scores;
    std::vector<Placement> saved;
    // The zoom groups' factors a solve refits go back with its placements.
    std::vector<double> savedFactors;
    for (;;) {
        reportProgress(progress_, range, totalPairs > 0 ? double(pairsUsed) / totalPairs : 0.0);
        const int maxNew = addNumImgsHeuristic(placed, thorough);
        findBestMatches(placed, P.data(), &W, &candidates, maxNew, &scores);
        if (candidates.empty())
            break;
        const int nc = int(candidates.size());
        std::vector<MatchingImgPair*> R;
        std::vector<int> brought(size_t(nc), 0);
        // Adds the candidates one by one. Each brings every unused pair whose two ends are now
        // placed, including pairs to candidates added just before it, and brought[t] counts them.
        // The start orientation comes after that because it is looked up in U.
        for (int t = 0; t < nc; ++t) {
            P[size_t(placed + t)] = candidates[size_t(t)];
            for (auto& w : W) {
                if (w && inPrefix(w->imgA, placed + t + 1, P.data()) && inPrefix(w->imgB, placed + t + 1, P.data())) {
                    U.push_back(w);
                    R.push_back(w);
                    w = nullptr;
                    ++brought[size_t(t)];
                    ++pairsUsed;
                }
            }
            setOntoBestMatchingPartner(placed + t + 1, P.data(), &U);
        }
        // Saved after the new images got their start orientations, so a rejected solve returns to
        // these and not to whatever the images held earlier.
        backup(*images_, placed + nc, P.data(), &saved);
        savedFactors = focalFactors_;
        double previous = error;
        adjust(placed + nc, P.data(), U, false, lensType_, &error, false);
        if (rollback && errorExplodes(error, previous)) {
            error = previous;
            restore(*images_, P.data(), saved);
            focalFactors_ = savedFactors;
            // The pairs of this round were appended last, so cutting off R.size() entries removes
            // exactly them. They are then tried singly below.
            U.resize(U.size() - R.size());
            pairsUsed -= int(R.size());
            bool lastRejected = false;
            size_t offset = 0;
            for (int t = 0; t < nc; ++t) {
                // R is grouped by candidate, and brought holds the group lengths: with 2 and 3,
                // the second candidate's share is R[2] to R[4].
                std::vector<MatchingImgPair*> share(R.begin() + long(offset), R.begin() + long(offset) + brought[size_t(t)]);
                offset += size_t(brought[size_t(t)]);
                int kept = 0;
                for (int s = 0; s < brought[size_t(t)]; ++s) {
                    // The strongest remaining pair is tried first, so the weaker ones are judged
                    // against a solution that already has the better links.
                    auto pick = share.begin();
                    for (auto it = share.begin(); it != share.end(); ++it)
                        if ((*it)->acceptedCount > (*pick)->acceptedCount)
                            pick = it;
                    MatchingImgPair* pair = *pick;
                    share.erase(pick);
                    U.push_back(pair);
                    setOntoBestMatchingPartner(placed + t + 1, P.data(), &U);
                    backup(*images_, placed + t + 1, P.data(), &saved);
                    savedFactors = focalFactors_;
                    previous = error;
                    adjust(placed + t + 1, P.data(), U, false, lensType_, &error, false);
                    const bool last = s == brought[size_t(t)] - 1;
                    // The last pair of an image is kept even if the error explodes when none
                    // before it was accepted. Otherwise the image would have no link left to the
                    // placed ones, although it still counts as placed.
                    if (errorExplodes(error, previous) && !(last && kept == 0)) {
                        error = previous;
                        restore(*images_, P.data(), saved);
                        focalFactors_ = savedFactors;
                        U.pop_back();
                        // The pair has already left U and now leaves the set before it is
                        // destroyed, so neither keeps a dangling pointer. W lost it when it was
                        // first used, so it will not come up again.
                        removeFromSet(set, pair);
                        if (match)
                            match->deletePair(pair);
                        lastRejected = true;
                    } else {
                        ++kept;
                        ++pairsUsed;
                        lastRejected = false;
                    }
                }
            }
            // Restoring brings back the placements but not the inliers' errors, which still stem
            // from the rejected solve. Solving again over the kept pairs brings both into line.
            if (lastRejected)
                adjust(placed + nc, P.data(), U, false, lensType_, &error, false);
        }
        placed += nc;
    }

    // The steps so far kept the lens fixed. Only now, with all pairs in place, are the lens terms
    // requested, unless the lens type is 0; adjust may still drop them when there are too few
    // points.
    adjust(placed, P.data(), U, lensType_ != 0, lensType_, &error, true);
    updateRMSER(set);
    if (clean) {
        BadCPCleaner::cleanCPs(set, match, true, lensType_ == ImageDistortion::kCircularFisheye);
        // Cleaning may have destroyed pairs that U still points to, so U and the image list are
        // built afresh from the set. An image that lost its last pair drops out of this solve and
        // keeps its placement.
        U = setPairs(set);
        const std::vector<int> ids = setImages(set);
        if (!ids.empty())
            adjust(int(ids.size()), ids.data(), U, lensType_ != 0, lensType_, &error, true);
        updateRMSER(set);
    }
    return 1;
}

// Refines what is there: all pairs and images go into one solve from their present orientations,
// without a build-up or rollback. Usable results of an earlier adjustment are thus the expected
// start. Returns 1 for any set with at least one counted pair.
int ImageAdjustment::bundleReAdjust(PairSet* set, const _tprogress_info* range, Progress progress,
                                    OxMatching::ImageMatch* match, bool clean, bool full)
{
    progress_ = progress;
    if (!set || set->pairCount < 1)
        return 0;
    std::vector<MatchingImgPair*> U = setPairs(set);
    std::vector<int> ids = setImages(set);
    reportProgress(progress_, range, 0.33);
    double error = 0.0;
    adjust(int(ids.size()), ids.data(), U, lensType_ != 0, lensType_, &error, full);
    updateRMSER(set);
    reportProgress(progress_, range, 0.66);
    if (clean) {
        BadCPCleaner::cleanCPs(set, match, true, lensType_ == ImageDistortion::kCircularFisheye);
        // Needed for the same reason as in bundleAdjustMain: the old pointers may refer to pairs
        // that cleaning has deleted.
        U = setPairs(set);
        ids = setImages(set);
        if (!ids.empty())
            adjust(int(ids.size()), ids.data(), U, lensType_ != 0, lensType_, &error, full);
        updateRMSER(set);
    }
    return 1;
}

} // namespace orx::OxRegistration
