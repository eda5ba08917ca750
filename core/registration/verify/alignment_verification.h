#pragma once
// The checks between matching and the final cameras of a multi-row set: the
// links that no sound chain of links agrees with, the points a tighter
// pass under the adjusted cameras does not keep, the robust rounds of a set
// with parallax, the zoom groups, and the images whose placement their other
// overlaps contradict. The stage works on the document's pairs and
// full-size images through a host, which also runs the adjustment.
//
// Angles in degrees, residuals in full-size source pixels.

#include "core/detection/control_points.h"
#include "core/detection/detection_image.h"
#include "core/registration/adjust/link_check.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace orx {
class BaseImage;
namespace OxMatching {
class ImageMatch;
}
} // namespace orx

namespace orx::OxRegistration {

namespace detail::weak {
class Search;
}

// What the stage needs of the document whose alignment it checks.
class VerificationHost {
public:
    virtual ~VerificationHost() = default;
    virtual int imageCount() const = 0;
    // The full-size images (poses, sizes, focal distances), by image index;
    // null outside their list.
    virtual int fullImageCount() const = 0;
    virtual BaseImage* fullImage(int image) const = 0;
    // The owner of the pairs and sets.
    virtual OxMatching::ImageMatch* pairs() const = 0;
    // The matcher's views of the working images (features and their links).
    virtual std::vector<OxMatching::MatchingImage>* matchingImages() const = 0;
    // Whether an image is in the largest connected set as last taken.
    virtual bool connected(int image) const = 0;
    // Takes the connected set anew from the largest pair set.
    virtual void relink() = 0;
    // The bundle adjustment of the largest set; it relinks after itself.
    virtual void adjust(bool quick, bool option, bool readjust) = 0;
    // The full-size poses were set by the stage: the working copies follow.
    virtual void posesChanged() = 0;
    virtual bool cancelled() const = 0;
    // The image's focal length over the shared one.
    virtual double focalFactor(int image) const = 0;
    // The matching's point limit per pair and whether it takes the loose
    // model (circular fisheye).
    virtual int maxPairPoints() const = 0;
    virtual bool looseModel() const = 0;
    // Progress range of the steps that follow (shares of the whole stitch).
    virtual void progressRange(double from, double to) = 0;
    // Re-matches every pair of the set by projection under the present
    // cameras and adds the missing links; the stage adjusts afterwards.
    virtual void refinePairs() = 0;
    // The image's grey levels (channel mean), reduced to at most maxSide
    // pixels a side; null when its pixels are not at hand.
    virtual std::unique_ptr<OxDetection::byteImage> greyImage(int /*image*/, int /*maxSide*/) const { return nullptr; }
};

// Angle between the rays of an inlier's two ends under the present cameras,
// in pixels of image B's focal distance.
double residualPixels(const BaseImage* a, const BaseImage* b, const OxMatching::_ControlPointPair& p);

// The thresholds of AlignmentVerification::placeWeakViews.
struct WeakViewRules {
    double pointDegrees = 0.125;   // pixel of the finest level
    double searchDegrees = 1.0;    // pixel of the coarsest level, about
    double detailSigma = 1.0;      // level pixels
    double shadingSigma = 6.0;
    double bandClamp = 0.02;       // high contrast (trees against sky) counts no more than this
    double minContrast = 0.004;    // RMS band at the coarsest level (log units)
    double searchStepDegrees = 3.0;
    int searchSampleStep = 3;      // coarsest-level pixels
    int searchThreads = 4;
    double minOverlapShare = 0.1;  // of the view's samples on placed ones
    double searchFloor = 0.2;
    double distinctDegrees = 6.0;
    int hypotheses = 24;
    int refinedHypotheses = 6;
    int refineSamples = 1500;
    double minScore = 0.6;
    double minMargin = 0.15;
    int patchHalf = 10;            // finest-level pixels
    int patchReach = 4;
    int patchStep = 6;
    double minPatchContrast = 0.004;
    double minPatchScore = 0.7;
    int minPoints = 20;
    double pointMissPixels = 1.5;  // full-size pixels
    int minPartnerPoints = 5;
    int minPartners = 3;
    double maxPointTurnDegrees = 0.5;
    double maxAdjustTurnDegrees = 0.3;
};

class AlignmentVerification {
public:
    explicit AlignmentVerification(VerificationHost& host) : host_(host) {}

    struct RunOptions {
        bool refine = false;   // re-match by projection and add missing links
        bool quick = false;    // the quick adjustment
        bool readjust = false; // start from the present cameras, matched pairs kept as they are
    };
    // From matched pairs to checked cameras: zoom groups and gross links
    // (new matches only), adjustment rounds without the disagreeing links,
    // tightened inliers, the refinement, the robust rounds and the placement
    // check. `factors` and `groups` are the document's zoom state, which
    // the adjustment reads. False when cancelled.
    bool run(const RunOptions& options, std::vector<double>* factors, std::vector<int>* groups);

    // Drops inliers whose residual under the present cameras exceeds
    // max(limit, 3 sigma) source pixels (sigma from the median residual),
    // worst first and never below half of a matched pair, and whole pairs
    // whose median residual is over four times that limit while their images
    // stay connected without them; returns the number of points dropped.
    int tightenInliers(double limit);
    // Whether the adjusted set spans more than one row and its points miss
    // by far more than detection noise (median residual above kParallaxFloor
    // pixels): near ground seen from a camera centre that moved between the
    // rows, which a rotation fits nowhere exactly.
    bool showsParallax() const;
    // Matching keeps one depth layer per pair (its tight four-point pass),
    // so that near ground seen from a hand-held camera drops out and the
    // rotations fit the far layer alone, far off everywhere else. Where the
    // set's points miss by more than detection noise (median residual above
    // kParallaxFloor), each pair's matches (its candidates and those of its
    // copy in `verified`) within kParallaxWindow x the diagonal of where the
    // cameras put them are tried against one camera movement: from the
    // matches that miss by more than twice kParallaxEpipolarPixels, the
    // translation direction that the most of them agree with, each lying
    // within kParallaxEpipolarPixels of its epipolar plane and in front of
    // both cameras. A pair whose movement at least kParallaxShare of them
    // (and kParallaxMinPoints) agree with takes the agreeing matches it
    // lacks, thinned by area filtration to kParallaxBudget x the point limit
    // per pair. A look-alike lands on its epipolar line only by chance.
    // Returns the points added.
    int admitParallaxPoints(const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified);
    static constexpr double kParallaxWindow = 0.03;
    static constexpr double kParallaxEpipolarPixels = 2.0;
    static constexpr double kParallaxShare = 0.3;
    static constexpr int kParallaxMinPoints = 8;
    static constexpr double kParallaxBudget = 0.5;
    static constexpr int kParallaxDraws = 400;
    // In such a set the far-off points of one overlap pull the cameras of a
    // whole row. Each point gets the Cauchy weight 1 / sqrt(1 + (e / c)^2),
    // c = kRobustScale x the median residual, and the adjustment runs again,
    // kRobustRounds times. Returns whether it ran.
    bool reweightRobustly(bool quick);
    static constexpr double kParallaxFloor = 2.0;
    static constexpr double kRobustScale = 2.0;
    static constexpr int kRobustRounds = 2;
    // An image on look-alike structure can fit its own links and still sit
    // wrong; the verified pairs that the link rules let go still say where
    // its other overlaps put it. For every connected image, the verified
    // pairs (copies made right after matching) whose points miss by more
    // than kPlacementMissFactor times the median pair RMS (and at least
    // kPlacementMissFloor pixels) under the present cameras count against
    // it. An image missed by at least kPlacementMissPartners partners, and
    // by more of its verified partners than it fits, is placed again with
    // all its verified pairs; the new placement stays when it fits more of
    // them (its next partners by common links are verified and join the
    // vote when its own pairs cannot do it). Else, when its overlaps
    // disagree among themselves (near ground seen from a moved camera,
    // look-alikes), it is placed by the overlap whose own points a rotation
    // fits best (far content) among those that place it within
    // kPlacementTurnDegrees of where it is and that fit no fewer of its
    // overlaps than now, and held by the overlaps that fit there; it is
    // reported either way. Returns the images reported.
    std::vector<int> checkPlacements(const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified,
                                     bool quick);
    static constexpr double kPlacementMissFactor = 3.0;
    static constexpr double kPlacementMissFloor = 2.0;
    static constexpr int kPlacementMissPartners = 2;
    static constexpr double kPlacementTurnDegrees = 5.0;
    // Up to kFurtherPartners images that the image shares the most feature
    // links with, beyond the pairs known, verified as the matching does.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> verifyFurtherPartners(
        int image, const std::vector<const OxMatching::MatchingImgPair*>& known);
    static constexpr int kFurtherPartners = 6;
    // Images a and b (a < b) with `common` feature links verified as the
    // matching verifies a pair; null when it would not accept them.
    std::unique_ptr<OxMatching::MatchingImgPair> verifyPair(int a, int b, int common) const;
    // The same for a list of (a, b, common), on up to kVerifyThreads
    // threads; the accepted ones in list order.
    std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> verifyPairs(const std::vector<std::array<int, 3>>& pairs) const;
    static constexpr int kVerifyThreads = 4;
    // Re-adjustments the votes of one stitch may spend; images flagged
    // after that are reported without a vote.
    static constexpr int kPlacementAdjustments = 120;
    // Images whose placement the last check could not reconcile with their
    // other overlaps (indices).
    const std::vector<int>& misplaced() const { return misplaced_; }
    void clearMisplaced() { misplaced_.clear(); }

    // Photographs taken at another zoom than the rest fit no rotation at the
    // shared focal length. Right after matching, the pairs tell the zoom
    // groups apart (zoomFactors with kZoomRules, at the focal length the
    // pairs' own rotations fit best); every image of a further group then
    // takes its group's factor on the shared focal length, which each
    // adjustment that links the group to another fits anew. Sets whose pairs
    // all agree on one focal length keep none. Returns whether any image
    // took a factor.
    bool assignZoomFactors(std::vector<double>* factors, std::vector<int>* groups) const;
    // A reopened project keeps each image's field of view but not the zoom
    // groups: connected images of one focal length are one group again, the
    // most common focal length the shared one. Returns whether there were
    // groups.
    bool recoverZoomFactors(std::vector<double>* factors, std::vector<int>* groups) const;
    static constexpr ZoomRules kZoomRules{};
    // Resets the links of `pairs` (matched pairs, untrimmed) whose own camera
    // rotation differs from the one composed along the stronger links by
    // more than kLinkDisagreementLimit + kLinkDisagreementPerLink degrees
    // per link of that chain, judged at the present focal lengths; returns
    // how many it reset. The others keep the images connected.
    int dropDisagreeingLinks(std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>* pairs) const;
    // Before any adjustment: the links off by kGrossLinkFactor times that
    // limit, at the focal length at which the pairs' own rotations fit their
    // points best (kPairFitFocalLow to kPairFitFocalHigh image widths,
    // residuals capped at kPairFitCapPixels); deletes them from the matcher
    // and returns how many. The focal length is rough, hence the margin.
    int dropGrossLinks();
    static constexpr double kGrossLinkFactor = 2.0;
    static constexpr double kPairFitFocalLow = 0.2;
    static constexpr double kPairFitFocalHigh = 12.0;
    static constexpr double kPairFitCapPixels = 10.0;
    static constexpr double kLinkDisagreementLimit = 2.0;
    static constexpr double kLinkDisagreementPerLink = 0.5;
    // Adjustments started again without the links found, at most.
    static constexpr int kLinkCheckRounds = 2;

    // The whole sphere, beyond each link and each image: a group of images
    // whose links agree among themselves can sit turned against the rest,
    // held by look-alike links, while its other verified overlaps (those of
    // `verified` with at least kGroupEvidencePoints points) each say where it
    // belongs. An overlap agrees when its own rotation is within
    // kGroupAgreeDegrees of the one the cameras give. For every overlap that
    // does not agree, the turn that makes it agree is tried on a group grown
    // from one of its images, image by image, where the most overlaps across
    // the group's border come to agree (never more than half the sphere, nor
    // more than kGroupMaxImages images).
    // The best group is found when that gains kGroupMinGain overlaps, leaves
    // kGroupMinAgreeing agreeing across its border and turns it by at least
    // kGroupMinDegrees. It is then turned, its links across the border that
    // no longer agree go, its verified overlaps that now agree come in, and
    // the set is adjusted; the turn stands when the group stays connected
    // and most of its links across the border fit (their median residual
    // within the placement check's miss). Else the
    // sphere goes back and the group is left out (its links go). Up to
    // kGroupRounds groups. The turns of the kGroupHypotheses disagreeing
    // overlaps with the most points are tried. The verified overlaps are
    // first completed: the matching takes each image's strongest partners by
    // common feature links, which on look-alike ground are look-alikes, so
    // here each connected image's kGroupPartners strongest further partners
    // with at least kGroupCommonFeatures common links are verified as the
    // matching would. Returns the images left out.
    std::vector<int> checkSphere(const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified,
                                 bool quick);
    struct GroupFinding {
        std::vector<int> images; // ascending
        double turn[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // world rotation to apply to their cameras
        double degrees = 0.0;    // angle of that rotation
        int gain = 0;            // overlaps across the border that come to agree, less those that stop
        int agreeing = 0;        // overlaps across the border that agree after the turn
    };
    // The best group for the overlaps given under the present cameras (no
    // images when no overlap disagrees).
    GroupFinding findTurnedGroup(const std::vector<const OxMatching::MatchingImgPair*>& overlaps) const;
    static constexpr int kGroupEvidencePoints = 8;
    static constexpr double kGroupAgreeDegrees = 2.0;
    static constexpr int kGroupMinGain = 3;
    static constexpr double kGroupOverlapShare = 0.6;
    static constexpr int kGroupCommonFeatures = 20;
    static constexpr int kGroupPartners = 24;
    static constexpr int kGroupMinAgreeing = 3;
    static constexpr double kGroupMinDegrees = 5.0;
    static constexpr int kGroupRounds = 3;
    static constexpr int kGroupHypotheses = 24;
    static constexpr int kGroupMaxImages = 40;
    // Of the last check: the images turned as a group (ascending) and those
    // left out.
    const std::vector<int>& regrouped() const { return regrouped_; }
    const std::vector<int>& leftOut() const { return leftOut_; }

    // A view the cameras place close beside another (axes within kCloseShare
    // of the field of view) must share more feature links with it than
    // either shares with a neighbour farther off (by kCloseMarginDegrees,
    // within a field of view);
    // look-alike ground placed on a wrong spot does not. `me` is the side
    // whose farther neighbour `partner` outnumbers the close pair.
    struct CloseView {
        int me = -1, other = -1;
        double degrees = 0.0;
        int shared = 0, partner = -1, partnerShared = 0;
    };
    std::vector<CloseView> findUnderlinkedCloseViews() const;
    static constexpr double kCloseShare = 0.45;
    static constexpr double kCloseMarginDegrees = 10.0;
    // The fewest views that explain every such pair (those whose own
    // overlaps disagree most with their place first) are looked at; one
    // whose overlaps with the other views disagree with its place at least
    // kGroupMinAgreeing times is placed again where most of them agree (at
    // least kGroupMinAgreeing) and no such pair is left, and named with the
    // regrouped ones; left out when it is not connected there. With no such
    // place it stays where it is and is named with the misplaced ones.
    void checkCoincidentViews(const std::vector<const OxMatching::MatchingImgPair*>& overlaps, bool quick);
    static constexpr int kCloseMaxViews = 12;

    // Two views the solved poses make overlap show one scene there, pixel for
    // pixel up to exposure; look-alike ground does not. Two connected views
    // whose axes are within kPhotoShare of the narrower field of view and
    // whose predicted overlap spans kPhotoMinSamples cells of their
    // kPhotoThumbSide-cell grey thumbs, with structure on either side
    // (standard deviation kPhotoTexture grey levels), match when their
    // correlation there reaches kPhotoMatch (structure on both sides) and
    // mismatch below kPhotoMismatch. A view is judged by the overlaps that
    // no kept link (of kGroupEvidencePoints points or more) holds, and only
    // when none of those its kept links hold mismatch, or fewer than match
    // (near ground and parallax make its pixels no judge); then the
    // contradicted kept ones count too. The view with the most mismatches
    // (at least kPhotoMinMismatches, more than it matches) is placed again
    // by each of its overlaps; the place where it mismatches nothing,
    // matches at least kPhotoMinMismatches views and its overlaps agree
    // most (at least two) wins, its links that do not fit there go, its
    // verified overlaps that fit come in, and it is named with the
    // regrouped ones. Without such a place it is turned, by the turn of one
    // of those placements (at least kGroupMinDegrees), with the linked views
    // it then contradicts and the views only their links hold, when nothing
    // across that group's border mismatches any more. Failing that, or
    // unconnected there, it is left out, named. Up to kPhotoRounds views;
    // nothing without the pixels, nor in a set that shows a moving camera
    // (showsParallax: the kept links are the far content the link checks
    // left, so they match while true near-ground overlaps differ), nor where
    // fewer than kPhotoSameShare of the kept overlaps that can be judged (at
    // least kPhotoMinSamePairs) match: there the pixels of true overlaps
    // differ too (zoom, lens, moving things).
    void checkPredictedOverlaps(const std::vector<const OxMatching::MatchingImgPair*>& overlaps, bool quick);
    static constexpr int kPhotoThumbSide = 96;
    static constexpr double kPhotoShare = 0.8;
    static constexpr int kPhotoMinSamples = 300;
    static constexpr double kPhotoTexture = 2.5;
    static constexpr double kPhotoMatch = 0.8;
    static constexpr double kPhotoMismatch = 0.5;
    static constexpr int kPhotoMinMismatches = 2;
    static constexpr int kPhotoRounds = 4;
    static constexpr double kPhotoSameShare = 0.9;
    static constexpr int kPhotoMinSamePairs = 10;

    // A view that matching left without links (plain or faintly clouded
    // sky) is searched for over the whole sphere by its brightness pattern
    // (the log brightness between fine detail and shading, so that exposure
    // and vignetting drop out) against the placed views. The best turn must
    // correlate by minScore and beat every other one by minMargin; then its
    // patches are found again in the placed views one by one, and one
    // camera frame must fit them within pointMissPixels, with at least
    // minPartnerPoints points in each of at least minPartners placed views.
    // Those points join as links and the set is adjusted; the view stays
    // when its links fit and it stays where they put it. Else everything
    // goes back and the view stays unconnected. Returns the views placed.
    std::vector<int> placeWeakViews(bool quick);
    static constexpr WeakViewRules kWeakViewRules{};
    // Of the last run: the views placed so (ascending).
    const std::vector<int>& weakPlaced() const { return weakPlaced_; }
    // What that search established for a view.
    enum class WeakSearch {
        NotTried,       // the set had too few placed views with pixels, or the view is linked elsewhere
        NoPattern,      // no pixels at hand, or too plain a pattern to search by
        NoUniquePlace,  // no turn correlates well enough and beats every other one
        PointsDoNotFit, // its patches, found again, fit no one camera frame in enough placed views
        DoesNotStay,    // the adjustment with its points moved it or did not fit them
        Placed,
    };
    WeakSearch weakSearch(int image) const
    {
        return size_t(image) < weakSearch_.size() ? weakSearch_[size_t(image)] : WeakSearch::NotTried;
    }

    // Why a photograph is outside the connected set, as the last run
    // established it: left out by the check of the whole sphere; or
    // overlapping no connected photograph, where its pose was solved with
    // the set (it was connected after the first adjustment) and its frame
    // meets none of theirs; else without verified links to them.
    struct Unplaced {
        enum class Reason { NoVerifiedLinks, OverlapsNone, LeftOut };
        int image = -1;
        Reason reason = Reason::NoVerifiedLinks;
        int triedPartners = 0;   // connected photographs matching tried it with (kMatchedPartners)
        int droppedLinks = 0;    // connected ones that matching verified a link with, taken away by the checks
        int otherLinks = 0;      // photographs outside the set it has verified links with
        WeakSearch search = WeakSearch::NotTried;
    };
    const std::vector<Unplaced>& unplaced() const { return unplaced_; }
    // Matching verifies each image with the images it shares the most
    // feature links with, this many (a pair when either picks the other).
    static constexpr int kMatchedPartners = 6;
    // The pairs of images (n x n, both ways) that matching verified so.
    std::vector<bool> triedByMatching() const;
    std::vector<Unplaced> findUnplaced(const std::vector<std::unique_ptr<OxMatching::MatchingImgPair>>& verified) const;

    // A connected view whose only link to the set is one pair of fewer
    // than kFirmLinkPoints points: no other overlap checks where that link
    // puts it, and so few points can hold it degrees off. The single links
    // of sound sets keep the per-pair point limit (30 and more); matching
    // accepts pairs from 6 points.
    struct HeldByOneLink {
        int image = -1, partner = -1, points = 0;
    };
    std::vector<HeldByOneLink> findHeldByOneLink() const;
    static constexpr int kFirmLinkPoints = 15;
    // Of the last run, by image.
    const std::vector<HeldByOneLink>& heldByOneLink() const { return heldByOne_; }

    // The median over the largest set's pairs of each pair's RMS residual.
    double medianPairRms() const;

private:
    BaseImage* full(int i) const { return host_.fullImage(i); }
    // Images a and b (a < b) with their `common` feature links, unverified.
    std::unique_ptr<OxMatching::MatchingImgPair> linkPair(int a, int b, int common) const;
    // Whether pair p's own rotation holds between its images' present poses.
    bool fitsPoses(const OxMatching::MatchingImgPair* p) const;
    // After poses changed: the links that `crosses` selects and that no
    // longer fit go, the `overlaps` it selects that now fit come in
    // (tightened), and the cameras are adjusted.
    void relinkAcross(const std::function<bool(const OxMatching::MatchingImgPair*)>& crosses,
                      const std::vector<const OxMatching::MatchingImgPair*>& overlaps, bool quick);
    static std::function<bool(const OxMatching::MatchingImgPair*)> touches(int x)
    {
        return [x](const OxMatching::MatchingImgPair* p) { return p->imgA == x || p->imgB == x; };
    }
    // Every link of image x goes, and the cameras are adjusted.
    void dropLinksOf(int x, bool quick);
    // `seen`: the axes of the frames where the view's pattern correlates
    // with the placed views over a few samples, each with its reach
    // (radians from the axis to a corner).
    WeakSearch placeWeakView(detail::weak::Search& search, int me, const std::vector<int>& placed, bool quick,
                             std::vector<std::array<double, 4>>* seen);

    VerificationHost& host_;
    std::vector<int> misplaced_;
    std::vector<int> regrouped_;
    std::vector<int> leftOut_;
    std::vector<int> weakPlaced_;
    std::vector<WeakSearch> weakSearch_;
    std::vector<bool> posed_;
    std::vector<Unplaced> unplaced_;
    std::vector<HeldByOneLink> heldByOne_;
};

} // namespace orx::OxRegistration
