#pragma once
// Links every feature of every image to its nearest features in the other
// images (at most one entry per other image, four entries): float
// descriptors through the kd-tree, binary ones through multi-probe LSH; the
// links are then made mutual and ambiguous ones dropped by a distance-ratio
// test (Lowe 2004). Thresholds come from GlobalRegConfig when a search runs.
// One search at a time (the float path keeps its run state file-level).

#include "core/detection/control_points.h"
#include "core/registration/solver/progress_info.h"

#include <vector>

namespace orx::OxMatching {

class FeatureMatch {
public:
    FeatureMatch(int minChecks, int maxChecks) : minChecks(minChecks), maxChecks(maxChecks) {}

    // rects: none, or one optional rectangle per image (null entries allowed).
    // maxThreads: -1 for the whole pool; 1 runs serially. The result does not
    // depend on the number of threads. Returns 0.
    int matchImageListFeatures(std::vector<MatchingImage>* images, const std::vector<const _trect*>* rects,
                               _tprogress_info* progressInfo, void (*progress)(int, int), int maxThreads = -1);
    int findNeighboursVector(std::vector<MatchingImage>* images, int k, const std::vector<const _trect*>* rects,
                             double distanceLimit, _tprogress_info* progressInfo, void (*progress)(int, int),
                             int maxThreads = -1);
    int findNeighboursBitstring(std::vector<MatchingImage>* images, int k, const std::vector<const _trect*>* rects,
                                int hammingLimit, _tprogress_info* progressInfo, void (*progress)(int, int),
                                int maxThreads = -1);

    // Offers candidate (distance) to list[0..count); true when it entered.
    static bool insertFeature(OxDetection::Feature* candidate, double distance, OxDetection::_NNInfo* list,
                              int count);
    static void bidirectionalMatch(std::vector<MatchingImage>* images, int count);
    static int removeSimilarNNs(std::vector<MatchingImage>* images, int count, double limit);
    // Resets every list and writes each feature's image index; returns the
    // total number of features.
    static int clearNN(std::vector<MatchingImage>* images);
    // 0 float, 1 binary, -1 no features at all.
    static int getDescriptorType(const std::vector<MatchingImage>* images);

    // Multiplies the weight of features on sky-blue pixels (5 x 5 mean of the
    // working image around the feature) by skyWeightFactor; images without
    // rows are skipped.
    static void cloudySkyHeuristic(std::vector<MatchingImage>* images, const std::vector<MatchingImage>* fullImages);

    // Guided matching around (x, y): the best candidate within radius whose
    // descriptor distance is below the guided limit and whose ratio to the
    // second best passes; *index -1 when none.
    static void findMostSimilarFeature(const OxDetection::Feature* f, int x, int y, int* index,
                                       const std::vector<OxDetection::Feature*>& candidates, double* distance,
                                       double radius);
    // The same; with writeMarks false no candidate's mark is written, so
    // that searches over the same candidates may run at once.
    static void findMostSimilarFeature(const OxDetection::Feature* f, int x, int y, int* index,
                                       const std::vector<OxDetection::Feature*>& candidates, double* distance,
                                       double radius, bool writeMarks);

    // Links only the features of image `index` to the other images (either
    // path by descriptor kind); every list is reset first. Returns 0, or -1
    // for an index outside the list.
    int matchImageFeaturesWithOthers(std::vector<MatchingImage>* images, int index, int k = 4);

    static double descriptorDistance(const OxDetection::Feature* a, const OxDetection::Feature* b);

    int minChecks;
    int maxChecks;
};

// Loop body of the float search: task i is a run of the gathered features in
// the tree's order.
void findNN_BBF_loop(int task, void* state);
void findNN_BBF_progress(int done, int total);

// insertFeature with the candidate's image index I given: the kd-tree and
// LSH searches keep the indices beside their descriptors and call this for
// every candidate without touching the feature.
__attribute__((always_inline)) inline bool insertNeighbour(OxDetection::Feature* g, int I, double x, OxDetection::_NNInfo* L, int count)
{
    int replace = -1;
    double largest = -1.0;
    for (int i = 0; i < count; ++i) {
        OxDetection::_NNInfo& e = L[i];
        if (e.neighbour == g)
            return false;
        if (!e.neighbour) {
            e.ratio = 0;
            e.neighbour = g;
            e.imageIndex = I;
            e.distance = x;
            return true;
        }
        if (e.imageIndex == I) {
            const double c = e.distance;
            if (x < c) {
                if (c > 1e-5)
                    e.ratio = x / c;
                e.neighbour = g;
                e.imageIndex = I;
                e.distance = x;
                return true;
            }
            if (x > 1e-5 && c / x > e.ratio)
                e.ratio = c / x;
            return false;
        }
        if (e.distance > x && e.distance > largest) {
            replace = i;
            largest = e.distance;
        }
    }
    if (replace >= 0) {
        L[replace] = {g, I, x, 0.0};
        return true;
    }
    return false;
}


inline bool FeatureMatch::insertFeature(OxDetection::Feature* g, double x, OxDetection::_NNInfo* L, int count)
{
    return insertNeighbour(g, g->imageIndex, x, L, count);
}

} // namespace orx::OxMatching
