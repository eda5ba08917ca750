#pragma once
// The owner of all image pairs and pair sets of one document, and the
// matching driver: candidate pairs from the features' neighbour links, a
// RANSAC run per pair on the worker pool, acceptance by inlier count and
// spread, thinning by area filtration, and the largest connected set.
//
// One matchImages at a time (its progress state is file-level). Per-pair
// work writes only its own pair, and every RANSAC draw is seeded from the
// pair's own data, so results do not depend on the number of threads.

#include "core/detection/control_points.h"
#include "core/registration/solver/progress_info.h"

#include <iosfwd>
#include <vector>

namespace orx::OxMatching {

class ImageMatch {
public:
    // images carry the features; fullImages give sizes and focal distances
    // (the same list may be passed twice). Both are borrowed and must have
    // the same length.
    ImageMatch(const std::vector<MatchingImage>* images, const std::vector<MatchingImage>* fullImages);
    ~ImageMatch();
    ImageMatch(const ImageMatch&) = delete;
    ImageMatch& operator=(const ImageMatch&) = delete;

    std::vector<MatchingImgPair*>& getPairsList() { return pairs_; }
    const std::vector<PairSet*>& getSetsList() const { return sets_; }
    PairSet* getLargestImgSet() const;
    void deletePair(MatchingImgPair* pair);
    void clearMatchingImgPairs();
    int countImagesInSet(const PairSet* set) const;
    void getImgIndicesInSet(const PairSet* set, int* out, int max) const;
    MatchingImgPair* getMatchingPair(int a, int b) const;
    void addMatchingImgPair(MatchingImgPair* pair) { pairs_.push_back(pair); }
    static void clearPairGraphs(std::vector<PairSet*>& sets);

    bool writeMatchingPairs(std::ostream& out) const;
    // false when the block is damaged (truncated, a count beyond the bytes
    // left, an image index outside 0..n-1 or A == B); the pairs read before
    // the damage are dropped as well.
    bool readMatchingPairs(std::istream& in, bool noAcceptedCount, bool wideControlPoints, bool hasLensByte);

    // maxThreads: -1 for the whole pool; 1 runs serially. False when a pair
    // could not be worked on (its worker failed, e.g. out of memory).
    bool matchImages(int maxPoints, bool loose, _tprogress_info* progressInfo, void (*progress)(int, int),
                     int maxThreads = -1);
    bool createImagePairs(std::vector<MatchingImgPair*>& out);
    // After matchImages: where the accepted pairs leave the images in
    // separate groups, every image's six partners with the most links among
    // the other groups' images are verified as well, with the same rules.
    // Repeated ground inside a group (cobbles, facades) gives its images
    // more links among themselves than a thin true overlap with another
    // group has, so those partners never reach the six slots of the first
    // pass. Returns the number of pairs added.
    int joinGroups(int maxPoints, bool loose, int maxThreads = -1);
    // Whether the accepted pairs join every image that has features.
    bool allImagesConnected() const;
    static int countCommonFeatures(const std::vector<MatchingImage>* images, int a, int b);
    static int countCommonFeaturesOneWay(const std::vector<MatchingImage>* images, int a, int b,
                                         std::vector<_ControlPointPair>* out);
    static bool sufficientInlierDistribution(const MatchingImgPair* pair);
    // The matching's verification and acceptance of each pair, on the pool
    // (at most maxThreads); (*accepted)[k] says whether pairs[k] is kept.
    // Each pair is touched by one worker alone. False when a worker failed
    // (out of memory): that pair is not accepted.
    static bool verifyPairs(std::vector<MatchingImgPair*>& pairs, bool loose, int maxPoints,
                            std::vector<char>* accepted, int maxThreads);
    void createSets(std::istream* unused = nullptr);
    void detectPairGraphs(std::vector<PairSet*>& sets, std::vector<MatchingImgPair*>& pairs);
    void addToSetRek(PairSet* set, std::vector<MatchingImgPair*>& pairs, int image);
    void savePTO() {}
    int checkAndRemoveBadLinks() { return 0; }

private:
    const std::vector<MatchingImage>* images_;
    const std::vector<MatchingImage>* fullImages_;
    std::vector<MatchingImgPair*> pairs_;
    std::vector<PairSet*> sets_;
    // Of the last createImagePairs: the links of every image pair (n x n)
    // and which pairs it offered.
    std::vector<int> links_;
    std::vector<char> offered_;

    MatchingImgPair* newPair(int a, int b, int count) const;
};

// The final inlier pass of an accepted pair: a four-point RANSAC over the
// pair's inliers with a tolerance of `fraction` x image A's diagonal, but at
// least `floorPixels`. The verification's own tolerance (0.015 x diagonal,
// about 50 px on a 5 MP photograph) keeps points that no rotation of the
// cameras can bring together; the floor keeps the pass from asking more
// than a feature's own precision of small images. The pair keeps the tight
// set when it has at least `minKept` points and at least a third of the
// inliers; otherwise it is left as it was. Returns the number of inliers
// dropped.
int tightenPairInliers(MatchingImgPair* pair, double fraction, double floorPixels, int minKept);
constexpr double kTightInlierFraction = 0.002;
constexpr double kTightInlierFloor = 2.0;
constexpr int kTightInlierMinimum = 8;

void ransac_loop(int index, void* data);
void ransac_loop_progress(int done, int total);

} // namespace orx::OxMatching
