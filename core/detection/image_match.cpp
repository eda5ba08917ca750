/*
 * Turns the feature links between images into verified image pairs and the connected set they
 * form. matchImages counts the links of every two images, lets each image propose its strongest
 * partners, filters the proposed pairs with RANSAC through multiThreadedLoop and keeps the
 * accepted ones in pairs_; createSets then groups them and leaves the largest group in sets_.
 * joinGroups may follow, reusing links_ and offered_ to try further pairs between groups that
 * stayed apart. pairs_ owns its pairs while sets only point at them, so the sets have to be
 * rebuilt after pairs_ changes.
 */
#include "core/detection/image_match.h"

#include "core/detection/ransac.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <istream>
#include <memory>
#include <ostream>

namespace orx::OxMatching {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// Progress state of the one matchImages that may run at a time.
_tprogress_info* g_progressInfo = nullptr;
void (*g_progress)(int, int) = nullptr;

struct RansacLoopData {
    std::vector<MatchingImgPair*>* pairs;
    bool loose;
    int maxPoints;
    // Must stay char: vector<bool> packs several flags into one byte, and tasks writing
    // neighbouring flags would then race.
    std::vector<char> accepted; // per pair, written by its own task
    std::atomic<bool> failed{false};
};

// Distance in pixels at which an image of this width spans the field of view. Types 3 and 4 use an
// angle proportional to the distance from the centre, the others a flat projection: width 4000 at
// 90 degrees gives 4000 / 1.571 = 2546 for the former and 4000 / (2 * tan 45) = 2000 for the
// latter.
double planeDistanceOf(double width, double fovDeg, int lensType)
{
    const double fov = fovDeg * kDegToRad;
    if (lensType == 3 || lensType == 4)
        return fov > 0 ? width / fov : 1.0;
    return width / (2.0 * std::tan(fov / 2.0));
}
} // namespace

void ransac_loop(int index, void* data)
{
    auto* d = static_cast<RansacLoopData*>(data);
    MatchingImgPair* pair = (*d->pairs)[index];
    // No exception may leave a worker: a pair that cannot be filtered is
    // rejected, and the run reports the failure.
    try {
        pair->ransacFiltration(true, d->loose);
        // What happens to an accepted pair touches that pair alone, so it
        // runs here rather than on the calling thread afterwards.
        if (pair->inlierCount >= 0.22 * pair->overlapCount + 5 && ImageMatch::sufficientInlierDistribution(pair)) {
            tightenPairInliers(pair, kTightInlierFraction, kTightInlierFloor, kTightInlierMinimum);
            // Recorded between the two steps, so it holds the count after tightening but before
            // areaFiltration runs.
            pair->acceptedCount = pair->inlierCount;
            pair->areaFiltration(d->maxPoints, nullptr, nullptr);
            d->accepted[size_t(index)] = 1;
        }
    } catch (...) {
        pair->inlierCount = 0;
        d->accepted[size_t(index)] = 0;
        d->failed = true;
    }
}

void ransac_loop_progress(int done, int total)
{
    if (!g_progress || !g_progressInfo || total <= 0)
        return;
    const _tprogress_info& p = *g_progressInfo;
    // Maps the loop's progress into this step's share of the whole, as a percentage: from 0.5, to
    // 1.0 and 1 of 2 pairs done give 75.
    g_progress(static_cast<int>((p.from + (p.to - p.from) * done / total) * 100), static_cast<int>(p.scale * 100));
}

// Filters candidates into inliers in one or two RANSAC passes, as the configuration says. In the
// two-pass form the first pass finds a rough set with wide limits, and the second samples only
// from that set while still being given all candidates. A rejected pair ends with inlierCount 0,
// which can't meet the demand in ransac_loop.
void MatchingImgPair::ransacFiltration(bool strict, bool loose)
{
    if (!candidates || !inliers)
        return;
    const _REGISTRATION_CONFIG& cfg = ::GlobalRegConfig;
    // Distance limits are fractions of image A's diagonal, so they scale with the resolution: 4000
    // x 3000 has a diagonal of 5000, and 0.015 of it is 75 pixels.
    const double d = std::sqrt(double(sizeA.x) * sizeA.x + double(sizeA.y) * sizeA.y);
    struct Pass {
        double dist, angle, scale, persp;
        int iterations;
    };
    const Pass single{0.015, 18, 1.5, 1.5, cfg.ransacIterations};
    const Pass first = loose ? Pass{0.04, 76, 4.0, 2.5, cfg.ransacIterations} : Pass{0.03, 36, 2.0, 1.5, cfg.ransacIterations};
    const Pass second = loose ? Pass{0.045, 66, 3.0, 2.8, cfg.ransacIterations2Lens4}
                              : Pass{0.015, 180, 1.5, 1.5, cfg.ransacIterations2};
    auto run = [&](const Pass& p, const _ControlPointPair* sampleSet, int sampleCount, bool fourPoint) {
        // The four-point model predicts B points, so its overlap test needs B's size.
        const tpoint bounds = fourPoint ? sizeB : sizeA;
        Ransac r(candidates, candidateCount, sampleSet, sampleCount, inliers, &inlierCount, &overlapCount, bounds.x,
                 bounds.y, fourPoint);
        r.execute(p.iterations, 4, p.dist * d, p.angle * kDegToRad, p.scale, p.persp, lensA, lensB, planeDistA,
                  planeDistB);
    };
    if (!cfg.twoPassRansac) {
        run(single, candidates, candidateCount, false);
        return;
    }
    run(first, candidates, candidateCount, false);
    const int r = inlierCount;
    // Four points are needed for the next pass's samples. The strict test also drops pairs far
    // below the final demand early, at 60 percent of it: an overlap of 100 gives 0.6 * 27 = 16.2,
    // so 16 inliers stop here and 17 go on.
    if (r <= 3 || (strict && r < 0.6 * (0.22 * overlapCount + 5))) {
        inlierCount = 0;
        return;
    }
    // The second pass writes its result into inliers, so its sample set has to be a copy;
    // otherwise it would overwrite the points it draws from.
    std::vector<_ControlPointPair> work(inliers, inliers + r);
    run(second, work.data(), r, true);
}

// Runs the four-point model once more over the pair's own inliers with a tighter distance limit,
// and returns how many it dropped. A return of 0 means the pair is unchanged, either because
// nothing was dropped or because the result was refused. overlapCount keeps its earlier value in
// every case.
int tightenPairInliers(MatchingImgPair* pair, double fraction, double floorPixels, int minKept)
{
    // Written as a negation so that a NaN fraction is refused as well as zero and negative ones.
    if (!pair || !pair->inliers || pair->inlierCount < 4 || !(fraction > 0))
        return 0;
    const _REGISTRATION_CONFIG& cfg = ::GlobalRegConfig;
    const int n = pair->inlierCount;
    const double d = std::sqrt(double(pair->sizeA.x) * pair->sizeA.x + double(pair->sizeA.y) * pair->sizeA.y);
    const std::vector<_ControlPointPair> work(pair->inliers, pair->inliers + n);
    // The result goes to a separate buffer, so the pair's inliers survive if it is refused below.
    // No more than n points can be kept, since only n are given.
    std::vector<_ControlPointPair> kept(static_cast<size_t>(n));
    int count = 0, overlap = 0;
    Ransac r(work.data(), n, work.data(), n, kept.data(), &count, &overlap, pair->sizeB.x, pair->sizeB.y, true);
    // floorPixels takes over on small images: a fraction of 0.002 allows 10 pixels on a diagonal
    // of 5000, but only 2 on a diagonal of 1000 unless the floor is higher.
    r.execute(cfg.ransacIterations2, 4, std::max(fraction * d, floorPixels), kPi, 1.5, 1.5, pair->lensA, pair->lensB, pair->planeDistA,
              pair->planeDistB);
    // Losing more than two thirds is refused: of 30 inliers at least 10 must remain.
    if (count < minKept || 3 * count < n)
        return 0;
    std::copy(kept.begin(), kept.begin() + count, pair->inliers);
    pair->inlierCount = count;
    return n - count;
}

// Both lists are borrowed and must outlive this object. images supplies the features; fullImages
// supplies the sizes and lens data for new pairs, with images standing in when it is null.
ImageMatch::ImageMatch(const std::vector<MatchingImage>* images, const std::vector<MatchingImage>* fullImages)
    : images_(images), fullImages_(fullImages ? fullImages : images)
{
}

ImageMatch::~ImageMatch()
{
    clearPairGraphs(sets_);
    clearMatchingImgPairs();
}

// Frees the sets only; the pairs they point at stay with their owner.
void ImageMatch::clearPairGraphs(std::vector<PairSet*>& sets)
{
    for (PairSet* s : sets)
        delete s;
    sets.clear();
}

// Size is the number of pairs, not of images: a triangle of three images has 3 pairs and ties with
// a chain of four. On a tie the earlier set wins; without sets the result is null.
PairSet* ImageMatch::getLargestImgSet() const
{
    PairSet* best = nullptr;
    for (PairSet* s : sets_)
        if (!best || s->pairCount > best->pairCount)
            best = s;
    return best;
}

// Frees the pair even when it isn't listed. The sets are not updated here, so createSets has to
// run before a set that held the pair is read again.
void ImageMatch::deletePair(MatchingImgPair* pair)
{
    auto it = std::find(pairs_.begin(), pairs_.end(), pair);
    if (it != pairs_.end())
        pairs_.erase(it);
    delete pair;
}

void ImageMatch::clearMatchingImgPairs()
{
    for (MatchingImgPair* p : pairs_)
        delete p;
    pairs_.clear();
}

int ImageMatch::countImagesInSet(const PairSet* set) const
{
    if (!set)
        return 0;
    std::vector<int> ids;
    for (int i = 0; i < set->pairCount; ++i) {
        ids.push_back(set->pairs[i]->imgA);
        ids.push_back(set->pairs[i]->imgB);
    }
    // An image occurs once for each of its pairs, and unique removes only adjacent repeats, hence
    // the sort: pairs 0-1 and 1-2 give 0, 1, 1, 2 and so 3 images.
    std::sort(ids.begin(), ids.end());
    return static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

void ImageMatch::getImgIndicesInSet(const PairSet* set, int* out, int max) const
{
    // Unused slots read 0, which is also a valid image index, so the caller needs countImagesInSet
    // to know how many entries count. Indices come in ascending order and are cut off at max.
    for (int i = 0; i < max; ++i)
        out[i] = 0;
    if (!set)
        return;
    std::vector<int> ids;
    for (int i = 0; i < set->pairCount; ++i) {
        ids.push_back(set->pairs[i]->imgA);
        ids.push_back(set->pairs[i]->imgB);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int i = 0; i < max && i < static_cast<int>(ids.size()); ++i)
        out[i] = ids[i];
}

// The order of a and b doesn't matter; null when the two images have no pair.
MatchingImgPair* ImageMatch::getMatchingPair(int a, int b) const
{
    for (MatchingImgPair* p : pairs_)
        if ((p->imgA == a && p->imgB == b) || (p->imgA == b && p->imgB == a))
            return p;
    return nullptr;
}

bool ImageMatch::writeMatchingPairs(std::ostream& out) const
{
    const int32_t n = static_cast<int32_t>(pairs_.size());
    out.write(reinterpret_cast<const char*>(&n), sizeof(n));
    bool ok = static_cast<bool>(out);
    // write stands before ok in the condition, so the remaining pairs are still written after one
    // has failed.
    for (const MatchingImgPair* p : pairs_)
        ok = p->write(out) && ok;
    return ok && static_cast<bool>(out);
}

// Replaces all pairs with those of the stream. The old ones go first, so a failed read leaves no
// pairs and no sets rather than a partial list. The three flags describe the record layout and are
// handed on to the pair's constructor.
bool ImageMatch::readMatchingPairs(std::istream& in, bool noAcceptedCount, bool wideControlPoints, bool hasLensByte)
{
    clearPairGraphs(sets_);
    clearMatchingImgPairs();
    // Bytes left in the stream, when it can tell; bounds every count.
    std::streamoff bytesLeft = -1;
    const std::streamoff here = in.tellg();
    // A stream that can't tell its position gives -1; bytesLeft then stays -1 and the size checks
    // are skipped.
    if (here >= 0) {
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        in.seekg(here);
        if (end >= here)
            bytesLeft = end - here;
    }
    int32_t n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof(n));
    const int imageCount = images_ ? static_cast<int>(images_->size()) : 0;
    constexpr int kMinRecord = 37; // nine int32 values without an accepted count or lens byte
    // Refuses a count the remaining bytes can't hold before anything is allocated for it. The 4
    // bytes are the count itself, which was still ahead when bytesLeft was measured.
    if (!in || n < 0 || (bytesLeft >= 0 && n > (bytesLeft - 4) / kMinRecord)) {
        createSets();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        std::streamoff left = -1;
        if (bytesLeft >= 0) {
            const std::streamoff now = in.tellg();
            // What remains for this record, measured from the position before the count. A stream
            // already in error has no position and leaves 0.
            left = now < 0 ? 0 : bytesLeft - (now - here);
        }
        bool ok = false;
        auto* pair = new MatchingImgPair(in, noAcceptedCount, wideControlPoints, hasLensByte, imageCount, left, &ok);
        if (!ok) {
            delete pair;
            clearMatchingImgPairs();
            createSets();
            return false;
        }
        pairs_.push_back(pair);
    }
    createSets();
    return true;
}

// Counts the links between two images in either direction, a mutual link once. Links from a mark
// their targets in b, and marked features of b are then skipped: with a1 to b1, b1 to a1 and b2 to
// a1 the result is 2. It overwrites the mark of every feature in both lists, so calls that share
// an image must not run at the same time.
int ImageMatch::countCommonFeatures(const std::vector<MatchingImage>* images, int a, int b)
{
    const auto* fa = (*images)[a].features;
    const auto* fb = (*images)[b].features;
    int count = 0;
    for (auto* list : {fa, fb})
        if (list)
            for (OxDetection::Feature* f : *list)
                if (f)
                    f->mark = 0;
    if (fa)
        for (OxDetection::Feature* f : *fa)
            if (f)
                for (const OxDetection::_NNInfo& e : f->neighbours)
                    if (e.neighbour && e.imageIndex == b) {
                        ++count;
                        e.neighbour->mark = 1;
                    }
    if (fb)
        for (OxDetection::Feature* f : *fb)
            if (f && !f->mark)
                for (const OxDetection::_NNInfo& e : f->neighbours)
                    if (e.neighbour && e.imageIndex == a)
                        ++count;
    return count;
}

// Counts only links stored in a's features. With out given, each link is appended as a control
// point, and earlier contents of out remain.
int ImageMatch::countCommonFeaturesOneWay(const std::vector<MatchingImage>* images, int a, int b,
                                          std::vector<_ControlPointPair>* out)
{
    const auto* fa = (*images)[a].features;
    int count = 0;
    if (!fa)
        return 0;
    for (OxDetection::Feature* f : *fa)
        if (f)
            for (const OxDetection::_NNInfo& e : f->neighbours)
                if (e.neighbour && e.imageIndex == b) {
                    ++count;
                    if (out) {
                        _ControlPointPair c;
                        c.xA = f->x;
                        c.yA = f->y;
                        c.xB = e.neighbour->x;
                        c.yB = e.neighbour->y;
                        c.angleA = f->angle;
                        c.angleB = e.neighbour->angle;
                        c.error = -1.0;
                        // The sum of both weights, so two features at the default 0.5 give 1.0.
                        c.weight = double(f->weight) + double(e.neighbour->weight);
                        out->push_back(c);
                    }
                }
    return count;
}

namespace {
// Each image keeps its six partners with the most links; a later partner
// replaces an earlier one only with strictly more links.
constexpr int kPartnerSlots = 6;
struct Slot {
    int partner = -1;
    int count = 0;
};
// Looks for the weakest slot, the first one on a tie. Empty slots count 0, so they fill first, and
// a partner with no links never gets in. With counts 9, 7, 7, 12, 8, 10 an offer of 8 replaces the
// first 7.
void offerPartner(std::vector<Slot>& slots, int img, int partner, int c)
{
    Slot* s = &slots[static_cast<std::size_t>(img) * kPartnerSlots];
    int k = 0;
    for (int j = 1; j < kPartnerSlots; ++j)
        if (s[j].count < s[k].count)
            k = j;
    if (s[k].count < c)
        s[k] = {partner, c};
}

// The connected group of every image under the pairs: each image's entry is
// its group's representative.
std::vector<int> groupsOf(const std::vector<MatchingImgPair*>& pairs, int n)
{
    std::vector<int> parent(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        parent[size_t(i)] = i;
    auto root = [&](int i) {
        // Each step also points the node at its grandparent, which shortens the path for later
        // lookups.
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    for (const MatchingImgPair* p : pairs)
        if (p->imgA >= 0 && p->imgB >= 0 && p->imgA < n && p->imgB < n)
            parent[size_t(root(p->imgA))] = root(p->imgB);
    // Points every entry straight at its root, so callers can compare two entries directly: pairs
    // 0-1 and 1-2 leave 2 in all three.
    for (int i = 0; i < n; ++i)
        parent[size_t(i)] = root(i);
    return parent;
}
} // namespace

// Builds a pair in full-size pixels, the unit of the feature positions; the caller owns it. Only
// when both images have a crop circle are they treated as lens type 4, with plane distances
// derived from the circle; otherwise the stored distances are used and no lens is passed.
MatchingImgPair* ImageMatch::newPair(int a, int b, int count) const
{
    const MatchingImage& A = (*fullImages_)[a];
    const MatchingImage& B = (*fullImages_)[b];
    double pa = A.planeDistance, pb = B.planeDistance;
    std::unique_ptr<OxRegistration::ImageDistortion> la, lb;
    const bool circleA = A.cropCentreX >= 0 && A.cropRadius > 0;
    const bool circleB = B.cropCentreX >= 0 && B.cropRadius > 0;
    if (circleA && circleB) {
        auto fisheye = [](const MatchingImage& im) {
            // 180 / cropRadius is the angle across the shorter side, so a landscape image needs it
            // widened to its width. Radius 0.9 at 6000 x 4000 gives 200 * 1.5 = 300 degrees, or
            // 5.236 radians, and a plane distance of 6000 / 5.236 = 1146.
            double fov = 180.0 / im.cropRadius;
            if (im.width > im.height && im.height > 0)
                fov *= double(im.width) / im.height;
            return planeDistanceOf(im.width, fov, 4);
        };
        pa = fisheye(A);
        pb = fisheye(B);
        la = std::make_unique<OxRegistration::ImageDistortion>(A.width, A.height);
        lb = std::make_unique<OxRegistration::ImageDistortion>(B.width, B.height);
        la->setLensTypeAndDistortion(0, 0, 0, 0, {0, 0}, {0, 0}, 4);
        lb->setLensTypeAndDistortion(0, 0, 0, 0, {0, 0}, {0, 0}, 4);
    }
    // la and lb are freed on return, so the constructor has to take what it needs from them.
    return new MatchingImgPair(images_, a, b, tpoint{A.width, A.height}, tpoint{B.width, B.height}, pa, pb, count,
                               la.get(), lb.get(), false);
}

// Fills links_ with the link count of every two images, then makes one pair for each partner an
// image holds in its slots. One side's choice is enough: a pair arises even if the partner prefers
// six others. Both tables are n x n and symmetric, and joinGroups relies on them later.
bool ImageMatch::createImagePairs(std::vector<MatchingImgPair*>& out)
{
    const int n = images_ ? static_cast<int>(images_->size()) : 0;
    links_.assign(static_cast<std::size_t>(std::max(n, 0)) * std::max(n, 0), 0);
    offered_.assign(links_.size(), 0);
    if (!fullImages_ || static_cast<int>(fullImages_->size()) < n)
        return true;
    std::vector<Slot> slots(static_cast<std::size_t>(n) * kPartnerSlots);
    for (int a = 0; a + 1 < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const int c = countCommonFeatures(images_, a, b);
            links_[size_t(a) * n + b] = links_[size_t(b) * n + a] = c;
            offerPartner(slots, a, b, c);
            offerPartner(slots, b, a, c);
        }
    for (int g = 0; g < n; ++g)
        for (int k = 0; k < kPartnerSlots; ++k) {
            Slot& slot = slots[static_cast<std::size_t>(g) * kPartnerSlots + k];
            const int p = slot.partner;
            if (p < 0)
                continue;
            const int a = std::min(g, p), b = std::max(g, p);
            out.push_back(newPair(a, b, slot.count));
            offered_[size_t(a) * n + b] = offered_[size_t(b) * n + a] = 1;
            // Removes the reverse entry so that the pair isn't made twice: if 0 and 3 hold each
            // other, g = 0 makes pair 0-3 and g = 3 finds its slot empty.
            for (int j = 0; j < kPartnerSlots; ++j) {
                Slot& other = slots[static_cast<std::size_t>(p) * kPartnerSlots + j];
                if (other.partner == g)
                    other.partner = -1;
            }
        }
    return true;
}

// Refuses inliers crowded into one spot, which would fix the geometry poorly. In both images their
// bounding box must span more than a tenth of the width or of the height: at width 4000 a span of
// 401 passes, while 400 needs the height to pass. A single point never does.
bool ImageMatch::sufficientInlierDistribution(const MatchingImgPair* pair)
{
    if (!pair || pair->inlierCount <= 0 || !pair->inliers)
        return false;
    int minXA = pair->sizeA.x, minYA = pair->sizeA.y, minXB = pair->sizeB.x, minYB = pair->sizeB.y;
    int maxXA = 0, maxYA = 0, maxXB = 0, maxYB = 0;
    for (int i = 0; i < pair->inlierCount; ++i) {
        const _ControlPointPair& p = pair->inliers[i];
        minXA = std::min(minXA, int(p.xA));
        maxXA = std::max(maxXA, int(p.xA));
        minYA = std::min(minYA, int(p.yA));
        maxYA = std::max(maxYA, int(p.yA));
        minXB = std::min(minXB, int(p.xB));
        maxXB = std::max(maxXB, int(p.xB));
        minYB = std::min(minYB, int(p.yB));
        maxYB = std::max(maxYB, int(p.yB));
    }
    const bool a = 10LL * (maxXA - minXA) > pair->sizeA.x || 10LL * (maxYA - minYA) > pair->sizeA.y;
    const bool b = 10LL * (maxXB - minXB) > pair->sizeB.x || 10LL * (maxYB - minYB) > pair->sizeB.y;
    return a && b;
}

void ImageMatch::addToSetRek(PairSet* set, std::vector<MatchingImgPair*>& pairs, int image)
{
    for (MatchingImgPair* p : pairs) {
        if (p->inSet || (p->imgA != image && p->imgB != image))
            continue;
        set->pairs.push_back(p);
        set->pairCount++;
        // Set before the recursion, so a ring of images ends instead of looping. The depth can
        // reach the number of pairs.
        p->inSet = 1;
        addToSetRek(set, pairs, p->imgA == image ? p->imgB : p->imgA);
    }
}

void ImageMatch::detectPairGraphs(std::vector<PairSet*>& sets, std::vector<MatchingImgPair*>& pairs)
{
    clearPairGraphs(sets);
    // Clears the marks of an earlier grouping; without this, pairs grouped before would be left
    // out.
    for (MatchingImgPair* p : pairs)
        p->inSet = 0;
    for (MatchingImgPair* p : pairs) {
        if (p->inSet)
            continue;
        auto* set = new PairSet;
        set->pairs.reserve(pairs.size());
        set->pairs.push_back(p);
        set->pairCount = 1;
        p->inSet = 1;
        // The first pair has two ends, and further pairs may hang on either one.
        addToSetRek(set, pairs, p->imgA);
        addToSetRek(set, pairs, p->imgB);
        sets.push_back(set);
    }
}

// Regroups pairs_ and keeps only the largest set. Pairs outside it remain in pairs_, which is how
// joinGroups and allImagesConnected still see the smaller groups. Only pairs of the kept set get a
// new rmsError.
void ImageMatch::createSets(std::istream*)
{
    detectPairGraphs(sets_, pairs_);
    PairSet* keep = getLargestImgSet();
    for (PairSet*& s : sets_)
        if (s != keep) {
            delete s;
            s = nullptr;
        }
    sets_.clear();
    if (!keep)
        return;
    double total = 0;
    long long inliersTotal = 0;
    for (MatchingImgPair* p : keep->pairs) {
        double sq = 0;
        for (int i = 0; i < p->inlierCount; ++i)
            sq += p->inliers[i].error * p->inliers[i].error;
        p->rmsError = p->inlierCount > 0 ? std::sqrt(sq / p->inlierCount) : 0.0;
        total += sq;
        inliersTotal += p->inlierCount;
    }
    // Taken over all inliers together, not as a mean of the pair values: errors 3 and 4 in one
    // pair and 0 in another give sqrt(25 / 3) = 2.89.
    keep->rmsError = inliersTotal > 0 ? std::sqrt(total / double(inliersTotal)) : 0.0;
    sets_.push_back(keep);
}

// Runs ransac_loop over the pairs and hands back one flag per pair, in the same order. The flags
// are filled in even when the result is false, so the caller can still sort kept pairs from
// rejected ones.
bool ImageMatch::verifyPairs(std::vector<MatchingImgPair*>& pairs, bool loose, int maxPoints,
                             std::vector<char>* accepted, int maxThreads)
{
    const int n = static_cast<int>(pairs.size());
    RansacLoopData data{&pairs, loose, maxPoints, std::vector<char>(size_t(n), 0), {}};
    // A pair whose worker failed (out of memory) is not matched: the run fails.
    const int lost = n > 0 ? multiThreadedLoop(ransac_loop, &data, 0, 0, n, ransac_loop_progress, 0, n, 1, maxThreads) : 0;
    accepted->swap(data.accepted);
    return lost == 0 && !data.failed;
}

// Replaces all pairs with a fresh match. The old ones stay until the new ones are verified, then
// the sets go before the pairs they point at. Each new pair either moves into pairs_ or is deleted
// here.
bool ImageMatch::matchImages(int maxPoints, bool loose, _tprogress_info* progressInfo, void (*progress)(int, int),
                             int maxThreads)
{
    std::vector<MatchingImgPair*> local;
    createImagePairs(local);
    g_progressInfo = progressInfo;
    g_progress = progress;
    std::vector<char> accepted;
    const bool ok = verifyPairs(local, loose, maxPoints, &accepted, maxThreads);
    // Reset so that a later verifyPairs from joinGroups doesn't report to a caller that has
    // already returned.
    g_progressInfo = nullptr;
    g_progress = nullptr;
    clearPairGraphs(sets_);
    clearMatchingImgPairs();
    for (size_t i = 0; i < local.size(); ++i) {
        if (accepted[i])
            pairs_.push_back(local[i]);
        else
            delete local[i];
    }
    createSets();
    return ok;
}

// Offers further pairs between images of different groups and returns how many were accepted. It
// needs the tables from createImagePairs and returns 0 if their size doesn't fit. Tried pairs stay
// marked in offered_ even when rejected, so repeated calls move on to weaker links until none are
// left.
int ImageMatch::joinGroups(int maxPoints, bool loose, int maxThreads)
{
    const int n = images_ ? static_cast<int>(images_->size()) : 0;
    if (n < 2 || links_.size() != size_t(n) * n)
        return 0;
    const std::vector<int> group = groupsOf(pairs_, n);
    std::vector<Slot> slots(static_cast<std::size_t>(n) * kPartnerSlots);
    bool apart = false;
    for (int a = 0; a + 1 < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            if (group[size_t(a)] == group[size_t(b)])
                continue;
            apart = true;
            if (offered_[size_t(a) * n + b])
                continue;
            const int c = links_[size_t(a) * n + b];
            offerPartner(slots, a, b, c);
            offerPartner(slots, b, a, c);
        }
    if (!apart)
        return 0;
    std::vector<MatchingImgPair*> more;
    for (int g = 0; g < n; ++g)
        for (int k = 0; k < kPartnerSlots; ++k) {
            const Slot& slot = slots[static_cast<std::size_t>(g) * kPartnerSlots + k];
            const int p = slot.partner;
            if (p < 0)
                continue;
            const int a = std::min(g, p), b = std::max(g, p);
            // Both images may have chosen each other; the mark set for the first choice skips the
            // second.
            if (offered_[size_t(a) * n + b])
                continue;
            more.push_back(newPair(a, b, slot.count));
            offered_[size_t(a) * n + b] = offered_[size_t(b) * n + a] = 1;
        }
    std::vector<char> accepted;
    verifyPairs(more, loose, maxPoints, &accepted, maxThreads);
    int added = 0;
    for (size_t i = 0; i < more.size(); ++i) {
        if (accepted[i]) {
            pairs_.push_back(more[i]);
            ++added;
        } else {
            delete more[i];
        }
    }
    if (added)
        createSets();
    return added;
}

// Works from pairs_, not from sets_, which holds only the largest group.
bool ImageMatch::allImagesConnected() const
{
    const int n = images_ ? static_cast<int>(images_->size()) : 0;
    const std::vector<int> group = groupsOf(pairs_, n);
    // Images without features can join no set and do not count.
    int sets = 0;
    for (int i = 0; i < n; ++i) {
        const auto* f = (*images_)[size_t(i)].features;
        if (f && !f->empty() && group[size_t(i)] == i)
            ++sets;
    }
    // No images, or none with features, also counts as connected.
    return sets <= 1;
}

} // namespace orx::OxMatching
