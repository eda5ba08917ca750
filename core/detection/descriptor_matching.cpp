/*
 * Finds the closest descriptors in other images for a set of features and stores them in each
 * feature's own neighbours list. A run starts with clearNN, which empties the lists and writes the
 * image indices used later; then one path serves the whole set, a kd-tree for float descriptors or
 * LSH for binary ones. The two whole-set searches next offer links back through bidirectionalMatch
 * and last let removeSimilarNNs drop ambiguous ones. Tasks of the float loop read their inputs
 * from g_run, so two such searches must not overlap. findMostSimilarFeature stands apart: it
 * compares one feature with given candidates near a position and leaves the lists alone.
 */
#include "core/detection/descriptor_matching.h"
#include "core/detection/dhip_descriptor.h"

#include "core/detection/kd_tree.h"
#include "core/detection/lsh_index.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "core/image/tone.h"

#include <algorithm>
#include <cmath>

namespace orx::OxMatching {

namespace {
// The float search runs over the tree's own feature order in tasks of
// kFeaturesPerTask features: neighbouring queries then lie close together in
// descriptor space and visit much the same nodes and leaves, which stay in
// cache. Every feature is still searched on its own and writes only its own
// list, so neither the order nor the number of threads changes a result.
constexpr int kFeaturesPerTask = 128;

// Inputs of one float search, read but not changed by its tasks. The pointers own nothing: tree
// and queries point into local variables of findNeighboursVector and are valid just until that
// function's loop has returned.
struct VectorRun {
    std::vector<MatchingImage>* images = nullptr;
    const KDTree* tree = nullptr;
    double distanceLimit = 0;
    int leafBudget = 0;
    int k = 0;
    OxDetection::Feature* const* queries = nullptr; // the gathered features, in tree order
    int queryCount = 0;
};
// The loop body and the progress callback receive little more than task numbers, so the rest of
// their inputs lies here. It must be set before multiThreadedLoop starts and stay unchanged until
// it returns.
VectorRun g_run;
_tprogress_info* g_progressInfo = nullptr;
void (*g_progress)(int, int) = nullptr;

// No list, a list shorter than the images and a null entry all give null, which inside() takes as
// no restriction.
const _trect* rectOf(const std::vector<const _trect*>* rects, std::size_t i)
{
    return rects && i < rects->size() ? (*rects)[i] : nullptr;
}

// The edges belong to the rectangle: a feature with x equal to right still counts as inside.
bool inside(const _trect* r, const OxDetection::Feature* f)
{
    return !r || (f->x >= r->left && f->x <= r->right && f->y >= r->top && f->y <= r->bottom);
}
// A squared length q against a circle of radius r, without the root: the
// margins cover the roundings of q and of hypot many times over.
struct Bounds {
    double below, above; // q < below: inside; q > above: outside
};
// Leaves a thin band around r * r in which neither bound decides. For r = 10, q = 99 lies below it
// and q = 101 above it, while q = 100 falls into it.
Bounds squaredBounds(double r) { return {r * r * (1 - 1e-9), r * r * (1 + 1e-9)}; }
enum class Side { Within, Between, Beyond, Unsure };
// Expects the near radius to be the smaller one. With radii 10 and 100, q = 400 is Between, as it
// is clearly above 100 and clearly below 10000; q = 10000 is Unsure, and the caller must then
// settle it with the exact length.
Side sideOf(double q, const Bounds& nearSq, const Bounds& farSq)
{
    if (q < nearSq.below)
        return Side::Within;
    if (q > farSq.above)
        return Side::Beyond;
    if (q > nearSq.above && q < farSq.below)
        return Side::Between;
    return Side::Unsure;
}

} // namespace

// The result has two scales: a Hamming distance for binary descriptors, the kd-tree's float
// distance otherwise. A limit chosen for one is meaningless for the other, hence the separate
// limits in the configuration.
double FeatureMatch::descriptorDistance(const OxDetection::Feature* a, const OxDetection::Feature* b)
{
    if (a->kind == 1 && a->binaryDescriptor && b->binaryDescriptor)
        return MPLSH::hamming(a->binaryDescriptor, b->binaryDescriptor, OxDetection::Feature::kBinaryLength);
    return KDTree::descriptorDistance(a, b);
}

// The old distance stays in the entry but means nothing while neighbour is null; insertNeighbour
// tests neighbour before it reads the distance. The image index must be written before
// bidirectionalMatch runs, because insertFeature takes it from the candidate. The total also
// counts features without a descriptor.
int FeatureMatch::clearNN(std::vector<MatchingImage>* images)
{
    int total = 0;
    for (std::size_t i = 0; i < images->size(); ++i) {
        auto* list = (*images)[i].features;
        if (!list)
            continue;
        for (OxDetection::Feature* f : *list) {
            if (!f)
                continue;
            for (OxDetection::_NNInfo& e : f->neighbours)
                e = {nullptr, -1, e.distance, 0.0};
            f->imageIndex = static_cast<int32_t>(i);
            ++total;
        }
    }
    return total;
}

// The first feature of the first image that has one speaks for the whole set, so a set must not
// mix kinds. An image whose first entry is null is passed over, even if later entries are not.
int FeatureMatch::getDescriptorType(const std::vector<MatchingImage>* images)
{
    for (const MatchingImage& im : *images)
        if (im.features && !im.features->empty() && im.features->front())
            return im.features->front()->binaryDescriptor && im.features->front()->kind == 1 ? 1 : 0;
    return -1;
}

int FeatureMatch::matchImageListFeatures(std::vector<MatchingImage>* images, const std::vector<const _trect*>* rects,
                                         _tprogress_info* progressInfo, void (*progress)(int, int), int maxThreads)
{
    const _REGISTRATION_CONFIG& cfg = ::GlobalRegConfig;
    if (getDescriptorType(images) == 1)
        findNeighboursBitstring(images, 4, rects, cfg.hammingLimit, progressInfo, progress, maxThreads);
    else
        findNeighboursVector(images, 4, rects, cfg.kdDistanceLimit, progressInfo, progress, maxThreads);
    return 0;
}

// Searches one slice of the queries into lists on its own stack and then copies the accepted
// entries. Slices do not overlap, so tasks need no lock. With 300 queries, task 2 begins at 256
// and has count 300 - 256 = 44.
void findNN_BBF_loop(int task, void*)
{
    const VectorRun& r = g_run;
    OxDetection::_NNInfo work[kFeaturesPerTask][4];
    OxDetection::_NNInfo* lists[kFeaturesPerTask] = {};
    const int begin = task * kFeaturesPerTask;
    const int count = std::min(r.queryCount, begin + kFeaturesPerTask) - begin;
    for (int n = 0; n < count; ++n) {
        for (int j = 0; j < r.k; ++j)
            work[n][j] = {nullptr, -1, 1000000.0, 0.0};
        lists[n] = work[n];
    }
    r.tree->findkNN_BBF(r.queries + begin, count, lists, r.k, r.distanceLimit, r.leafBudget);
    for (int n = 0; n < count; ++n) {
        OxDetection::Feature* f = r.queries[begin + n];
        // A slot that fails the test keeps the null written by clearNN. Slots are not moved up, so
        // a list can have gaps and its readers must test each entry.
        for (int j = 0; j < r.k; ++j)
            if (work[n][j].neighbour && work[n][j].distance < r.distanceLimit)
                f->neighbours[j] = work[n][j];
    }
}

// Maps the finished share of tasks onto this step's part of the whole job. With from = 0.25, to =
// 0.75 and 1 of 2 tasks done, the result is 0.5, reported as 50.
void findNN_BBF_progress(int done, int total)
{
    if (!g_progress || !g_progressInfo || total <= 0)
        return;
    const _tprogress_info& p = *g_progressInfo;
    g_progress(static_cast<int>((p.from + (p.to - p.from) * done / total) * 100), static_cast<int>(p.scale * 100));
}

int FeatureMatch::findNeighboursVector(std::vector<MatchingImage>* images, int k,
                                       const std::vector<const _trect*>* rects, double distanceLimit,
                                       _tprogress_info* progressInfo, void (*progress)(int, int), int maxThreads)
{
    const int T = clearNN(images);
    const int n = static_cast<int>(images->size());
    if (n < 2 || T < 2)
        return 1;
    // A list holds one entry per other image, so more than n - 1 slots could not be filled, and 4
    // is the length of the work lists. Three images with k = 4 give min(2, 4, 4) = 2.
    const int kk = std::min(std::min(n - 1, k), 4);
    std::vector<OxDetection::Feature*> all;
    all.reserve(T);
    for (int j = 0; j < n; ++j) {
        auto* list = (*images)[j].features;
        if (!list)
            continue;
        const _trect* rect = rectOf(rects, j);
        for (OxDetection::Feature* f : *list)
            if (f && f->vectorDescriptor && inside(rect, f))
                all.push_back(f);
    }
    if (all.empty())
        return 1;
    KDTree tree(all.data(), static_cast<int>(all.size()), OxDetection::Feature::kVectorLength);
    // The gathered features are exactly the queries (those inside their
    // image's rectangle); the tree has put them into its leaf order.
    g_run = {images,
             &tree,
             distanceLimit,
             std::min(maxChecks, std::max(minChecks, static_cast<int>(8LL * T / 100))),
             kk,
             all.data(),
             static_cast<int>(all.size())};
    g_progressInfo = progressInfo;
    g_progress = progress;
    // Rounded up so that a remainder gets its own task: 300 queries give (300 + 127) / 128 = 3.
    const int tasks = (g_run.queryCount + kFeaturesPerTask - 1) / kFeaturesPerTask;
    multiThreadedLoop(findNN_BBF_loop, nullptr, 0, 0, tasks, findNN_BBF_progress, 0, tasks, 1, maxThreads);
    g_progressInfo = nullptr;
    g_progress = nullptr;
    // Drops the pointers to tree and all before these locals are destroyed.
    g_run = {};
    // The order matters: links offered back can still raise an entry's ratio, so the ratio test
    // has to come last.
    bidirectionalMatch(images, kk);
    removeSimilarNNs(images, kk, ::GlobalRegConfig.floatRatioLimit);
    return 1;
}

int FeatureMatch::findNeighboursBitstring(std::vector<MatchingImage>* images, int k,
                                          const std::vector<const _trect*>*, int hammingLimit, _tprogress_info*,
                                          void (*)(int, int), int maxThreads)
{
    const int T = clearNN(images);
    const int n = static_cast<int>(images->size());
    if (n < 2 || T < 2)
        return 1;
    std::vector<OxDetection::Feature*> all;
    for (const MatchingImage& im : *images)
        if (im.features)
            for (OxDetection::Feature* f : *im.features)
                if (f && f->binaryDescriptor)
                    all.push_back(f);
    int kk = std::min(std::min(n - 1, k), 4);
    // With two images n - 1 is 1, but the binary search still gets lists of two slots; the two
    // steps below must use the same count.
    if (kk == 1)
        kk = 2;
    MPLSHMatcher().findkNN(all.data(), static_cast<int>(all.size()), all.data(), static_cast<int>(all.size()), kk,
                           hammingLimit, maxThreads);
    bidirectionalMatch(images, kk);
    removeSimilarNNs(images, kk, ::GlobalRegConfig.binaryRatioLimit);
    return 1;
}

// Links in one direction: bidirectionalMatch is not called, so the float path leaves the other
// images' lists empty. The lists are cleared before the index is checked, which means that a call
// returning -1 has wiped them too. Queries run one after another here and do not use g_run.
int FeatureMatch::matchImageFeaturesWithOthers(std::vector<MatchingImage>* images, int index, int k)
{
    const int T = clearNN(images);
    const int n = static_cast<int>(images->size());
    if (index < 0 || index >= n)
        return -1;
    auto* own = (*images)[index].features;
    if (n < 2 || T < 2 || !own || own->empty())
        return 0;
    const bool binary = getDescriptorType(images) == 1;
    std::vector<OxDetection::Feature*> others, queries;
    for (int j = 0; j < n; ++j)
        if (j != index && (*images)[j].features)
            for (OxDetection::Feature* f : *(*images)[j].features)
                if (f && (binary ? f->binaryDescriptor != nullptr : f->vectorDescriptor != nullptr))
                    others.push_back(f);
    for (OxDetection::Feature* f : *own)
        if (f && (binary ? f->binaryDescriptor != nullptr : f->vectorDescriptor != nullptr))
            queries.push_back(f);
    if (others.empty() || queries.empty())
        return 0;
    const _REGISTRATION_CONFIG& cfg = ::GlobalRegConfig;
    int kk = std::min(std::min(n - 1, k), 4);
    if (binary) {
        if (kk == 1)
            kk = 2;
        MPLSHMatcher().findkNN(others.data(), static_cast<int>(others.size()), queries.data(),
                               static_cast<int>(queries.size()), kk, cfg.hammingLimit);
        removeSimilarNNs(images, kk, cfg.binaryRatioLimit);
        return 0;
    }
    KDTree tree(others.data(), static_cast<int>(others.size()), OxDetection::Feature::kVectorLength);
    const int budget = std::min(maxChecks, std::max(minChecks, static_cast<int>(8LL * T / 100)));
    OxDetection::_NNInfo work[4];
    for (OxDetection::Feature* f : queries) {
        // work is shared by all queries, so it must be emptied each time or the previous feature's
        // neighbours would compete with the new ones.
        for (int j = 0; j < kk; ++j)
            work[j] = {nullptr, -1, 1000000.0, 0.0};
        tree.findkNN_BBF(f, nullptr, work, kk, index, cfg.kdDistanceLimit, budget);
        for (int j = 0; j < kk; ++j)
            if (work[j].neighbour && work[j].distance < cfg.kdDistanceLimit)
                f->neighbours[j] = work[j];
    }
    removeSimilarNNs(images, kk, cfg.floatRatioLimit);
    return 0;
}

// Offers f to the list of each neighbour g, reusing the stored distance because it is the same in
// both directions. g may refuse: if its list is full of closer features from images other than
// f's, the link stays one-way.
void FeatureMatch::bidirectionalMatch(std::vector<MatchingImage>* images, int count)
{
    for (const MatchingImage& im : *images)
        if (im.features)
            for (OxDetection::Feature* f : *im.features) {
                if (!f)
                    continue;
                for (int j = 0; j < count; ++j) {
                    OxDetection::Feature* g = f->neighbours[j].neighbour;
                    if (g)
                        insertFeature(f, f->neighbours[j].distance, g->neighbours, count);
                }
            }
}

int FeatureMatch::removeSimilarNNs(std::vector<MatchingImage>* images, int count, double limit)
{
    int removed = 0;
    for (const MatchingImage& im : *images)
        if (im.features)
            for (OxDetection::Feature* f : *im.features) {
                if (!f)
                    continue;
                for (int j = 0; j < count; ++j) {
                    OxDetection::_NNInfo& e = f->neighbours[j];
                    // insertNeighbour keeps in ratio the nearest distance over the next one seen
                    // from the same image. Distances 0.3, 0.2 and 0.25 arriving in turn give 0.2 /
                    // 0.3 = 0.67, then 0.2 / 0.25 = 0.8, so a limit of 0.7 drops the entry. A
                    // ratio of 0 means that no rival was recorded. Each list is judged alone: g
                    // may keep f after f has dropped g.
                    if (e.neighbour && e.ratio > limit) {
                        e.neighbour = nullptr;
                        e.imageIndex = -1;
                        ++removed;
                    }
                }
            }
    return count;
}

// The factor is multiplied into the weight, so a second call on the same features applies it
// again.
void FeatureMatch::cloudySkyHeuristic(std::vector<MatchingImage>* images, const std::vector<MatchingImage>* fullImages)
{
    const double factor = ::GlobalRegConfig.skyWeightFactor;
    for (std::size_t i = 0; i < images->size(); ++i) {
        const MatchingImage& W = (*images)[i];
        if (!W.features || !W.rows || W.width <= 0 || W.height <= 0 || !fullImages || i >= fullImages->size())
            continue;
        const MatchingImage& F = (*fullImages)[i];
        const double sy = double(F.height) / W.height, sx = double(F.width) / W.width;
        if (!(sx > 0) || !(sy > 0))
            continue;
        const bool wide = W.bytesPerPixel == 8;
        for (OxDetection::Feature* f : *W.features) {
            if (!f)
                continue;
            // Feature positions are in full-image pixels, the rows in working-image pixels. With a
            // full width of 4000 and a working width of 1000, sx is 4 and x = 2000 becomes column
            // 500; the window then covers columns 498 to 502.
            const int cy = static_cast<int>(f->y / sy + 0.5), cx = static_cast<int>(f->x / sx + 0.5);
            unsigned sum[3] = {0, 0, 0};
            unsigned n = 0;
            for (int y = cy - 2; y <= cy + 2; ++y) {
                if (y < 0 || y >= W.height || !W.rows[y])
                    continue;
                for (int x = cx - 2; x <= cx + 2; ++x) {
                    if (x < 0 || x >= W.width)
                        continue;
                    const uint8_t* px = W.rows[y] + static_cast<std::size_t>(x) * (wide ? 8 : 4);
                    for (int c = 0; c < 3; ++c) // B, G, R; the high byte of 16-bit words
                        sum[c] += wide ? px[2 * c + 1] : px[c];
                    ++n;
                }
            }
            if (n == 0)
                continue;
            // Rounded mean over the n pixels that really lie in the image, fewer than 25 at its
            // border. A sum of 140 over 25 pixels gives (140 + 12) / 25 = 6.
            const unsigned b = (sum[0] + n / 2) / n, g = (sum[1] + n / 2) / n, r = (sum[2] + n / 2) / n;
            const _tHSB hsb = rgb2hsb(rgb2rgbf(r | (g << 8) | (b << 16)));
            if (hsb.h >= 200 && hsb.h <= 219 && hsb.s >= 0.05 && hsb.s <= 0.6 && hsb.b >= 0.3 && hsb.b <= 0.99)
                f->weight = static_cast<float>(f->weight * factor);
        }
    }
}

void FeatureMatch::findMostSimilarFeature(const OxDetection::Feature* f, int x, int y, int* index,
                                          const std::vector<OxDetection::Feature*>& candidates, double* distance,
                                          double radius)
{
    findMostSimilarFeature(f, x, y, index, candidates, distance, radius, true);
}

// Candidates inside radius compete for best, while those between radius and 10 x radius can only
// become second, as rivals for the ratio test. A radius of 0 makes far 0, so the box test turns
// every candidate away and *index is -1.
void FeatureMatch::findMostSimilarFeature(const OxDetection::Feature* f, int x, int y, int* index,
                                          const std::vector<OxDetection::Feature*>& candidates, double* distance,
                                          double radius, bool writeMarks)
{
    auto mark = [writeMarks](OxDetection::Feature* c, int value) {
        if (writeMarks)
            c->mark = value;
    };
    const _REGISTRATION_CONFIG& cfg = ::GlobalRegConfig;
    int best = -1, second = -1;
    double bestD = 1e9, secondD = 1e9;
    const double far = 10 * radius;
    const Bounds nearSq = squaredBounds(radius), farSq = squaredBounds(far);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        OxDetection::Feature* c = candidates[i];
        if (!c)
            continue;
        // Farther than 10 x radius the descriptor is not looked at: the cheap
        // box test (hypot is at least either side) spares most distances.
        const double dx = double(c->x) - x, dy = double(c->y) - y;
        if (std::fabs(dx) >= far || std::fabs(dy) >= far) {
            mark(c, 0);
            continue;
        }
        // Only the side of far and of radius matter: the squared length
        // decides where it is clear, hypot only near either circle.
        const double q = dx * dx + dy * dy;
        const Side side = sideOf(q, nearSq, farSq);
        const bool beyond = side == Side::Unsure ? std::hypot(dx, dy) >= far : side == Side::Beyond;
        if (beyond) {
            mark(c, 0);
            continue;
        }
        const bool within = side == Side::Unsure ? std::hypot(dx, dy) < radius : side == Side::Within;
        // Only whether the distance is below the branch's bound, and then its
        // value, decide: the bounded form stops once the bound is passed.
        const double bound = within ? cfg.guidedDistanceLimit : std::min(secondD, 2 * cfg.guidedDistanceLimit);
        const bool binary = f->kind == 1 && f->binaryDescriptor && c->binaryDescriptor;
        const double l = !binary ? OxDetection::descriptorDistance64Below(f->vectorDescriptor, c->vectorDescriptor, bound)
                                : descriptorDistance(f, c);
        if (within) {
            // Mark 1 means near enough but with a descriptor that is too different; it is raised
            // to 2 below the limit. Marks are not taken back when a later candidate does better.
            mark(c, 1);
            if (l < cfg.guidedDistanceLimit) {
                mark(c, 2);
                if (l < bestD) {
                    // The dethroned best becomes the rival, unless a closer rival is already
                    // known.
                    if (best >= 0 && bestD < secondD) {
                        second = best;
                        secondD = bestD;
                    }
                    best = static_cast<int>(i);
                    bestD = l;
                }
            }
        } else if (l < secondD && l < 2 * cfg.guidedDistanceLimit) {
            // Rivals in the outer ring may be up to twice the guided limit away. With a limit of
            // 0.3, one at 0.5 becomes second and lowers the bound for later ring candidates from
            // 0.6 to 0.5.
            mark(c, 2);
            second = static_cast<int>(i);
            secondD = l;
        } else {
            mark(c, 0);
        }
    }
    // Without a rival the best passes untested. Distances 0.2 and 0.25 give 0.8, which a limit of
    // 0.7 rejects. *distance still receives bestD then, so callers must go by *index.
    if (best >= 0 && second >= 0) {
        const double ratio = bestD > 1e-5 ? bestD / secondD : 1000.0;
        if (ratio > cfg.guidedRatioLimit)
            best = -1;
    }
    *index = best;
    *distance = bestD;
}

} // namespace orx::OxMatching
