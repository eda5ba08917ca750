#pragma once
// Bundle adjustment of one connected pair set: every image's yaw, pitch and
// roll (degrees, in the images), one shared focal length and, for lens types
// other than 0, the shared lens parameters. Images are placed from the
// strongest pair on, a few at a time, with a quick adjustment after every
// addition (optionally undone pair by pair when the error explodes), then
// one full adjustment, optional removal of bad control points and a final
// adjustment.
//
// Results live in the shared objects: orientations, field of view and lens
// models in the images; `error` in every inlier (percent of image A's width
// / 1.5); `rmsError` in pairs and set. Pairs rejected during placement or
// settled as weak links leave the set and are deleted through the match.
//
// Not reentrant: the model keeps file-level state, so one adjustment runs at
// a time; only the residual evaluation uses the worker pool.

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/registration/solver/progress_info.h"

#include <vector>

namespace orx {
class BaseImage;
}

namespace orx::OxRegistration {

class ImageAdjustment {
public:
    using Progress = void (*)(int value, int maximum);

    // Focal values in pixels (0 or less: no bound); images are borrowed.
    ImageAdjustment(std::vector<BaseImage*>* images, double minFocal, double maxFocal, double defaultFocal,
                    int lensType, double mm2pixel);
    ~ImageAdjustment() = default;

    // 1 when the set was adjusted; 0 when there was nothing to adjust (null
    // or empty set, or no pair with accepted points), nothing changed then.
    int bundleAdjust(OxMatching::PairSet* set, const _tprogress_info* range, Progress progress,
                     OxMatching::ImageMatch* match, bool rollback, bool thorough, bool clean, bool focalSearch,
                     bool readjust);
    int bundleAdjustMain(OxMatching::PairSet* set, const _tprogress_info* range, Progress progress,
                         OxMatching::ImageMatch* match, bool rollback, bool thorough, bool clean);
    int bundleReAdjust(OxMatching::PairSet* set, const _tprogress_info* range, Progress progress,
                       OxMatching::ImageMatch* match, bool clean, bool full);

    // One minimisation over n images (indices into the image list, in local
    // order) and the given pairs; meanError receives the mean unweighted
    // residual (pixels). Returns 1, or 0 without control points or images
    // (nothing changed, meanError 0).
    int adjust(int n, const int* images, const std::vector<OxMatching::MatchingImgPair*>& pairs, bool lens,
               int lensType, double* meanError, bool full);

    int findBestMatches(int placedCount, const int* placed, const std::vector<OxMatching::MatchingImgPair*>* W,
                        std::vector<int>* candidates, int maxNew, std::vector<int>* scores) const;
    void setOntoBestMatchingPartner(int count, const int* placed,
                                    const std::vector<OxMatching::MatchingImgPair*>* used);
    static int addNumImgsHeuristic(int placedCount, bool thorough);
    // An addition is undone when the mean error grows above 2.2 times its
    // previous value and above 10 pixels.
    static bool errorExplodes(double error, double previous);
    static void updateRMSER(OxMatching::PairSet* set);

    // Each image's focal length over the shared one, by index into the
    // image list (missing entries: 1). For a photograph taken at another
    // zoom than the rest; empty, every image shares the one focal length.
    void setFocalFactors(std::vector<double> factors) { focalFactors_ = std::move(factors); }
    // Each image's zoom group (-1: the shared focal length's own). A group
    // that an adjustment's pairs link to another fits its factor there, and
    // focalFactors() holds the result.
    void setFocalGroups(std::vector<int> groups) { focalGroups_ = std::move(groups); }
    const std::vector<double>& focalFactors() const { return focalFactors_; }
    double focalFactor(int index) const
    {
        return size_t(index) < focalFactors_.size() ? focalFactors_[size_t(index)] : 1.0;
    }

    // Outcome of the last solver run (stop reason of sparse_lm.h, 0 when none
    // ran) and its iteration count.
    int lastStopReason() const { return lastStop_; }
    // Lens terms the solves fit (bits of kAllLensTerms, bundle_model.h); all
    // by default, the others stay at their start values.
    void setFittedLensTerms(unsigned terms) { fittedLensTerms_ = terms; }
    int lastIterations() const { return lastIterations_; }
    // Solver runs and iterations summed over this object's life.
    int totalSolves() const { return totalSolves_; }
    long totalIterations() const { return totalIterations_; }

private:
    BaseImage* image(int index) const;

    std::vector<BaseImage*>* images_;
    int lensType_;
    unsigned fittedLensTerms_ = 0xFFu;
    Progress progress_ = nullptr;
    int lastStop_ = 0;
    int lastIterations_ = 0;
    int totalSolves_ = 0;
    long totalIterations_ = 0;
    std::vector<double> focalFactors_;
    std::vector<int> focalGroups_;
};

} // namespace orx::OxRegistration
