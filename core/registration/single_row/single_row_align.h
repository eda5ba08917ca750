#pragma once
// The feature-based single-row aligner: places the images exactly as the
// comparison-based aligner does (warp, neighbour offsets, loop closure), but
// estimates the lens first from features. On at most five images from the
// middle of the row it detects DHIP features, matches them, bundle-adjusts
// orientation, one focal length and (when "SRBarrelMode" asks) the lens
// distortion, and with "SRFalloffMode" 1 fits vignetting and response; the
// focal length goes to the configuration, lens model and exposure correction
// to every image. A result that is not trustworthy (images of different
// sizes, an image of the middle range left unconnected, set RMS of 0.8 or
// more) falls back to the comparison-based focal sweep.
//
// Same fields and layout as OldSingleRowAlign. Runs on the GUI thread;
// detection runs on the worker pool, one image per task. The orientations
// and fields of view the estimate leaves in the middle images only serve
// the estimate.

#include "core/registration/single_row/old_single_row_align.h"

#include "core/image/geometry.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace orx {

struct _panoconfig;

namespace OxDetection {
class Feature;
}
namespace OxMatching {
class ImageMatch;
}
namespace OxRegistration {
struct _ImgExposureParams;
}

// Features found once for a stitch and handed to a later detection of the
// same pixels: the overlap check detects every image of the row, the focal
// estimate then its middle five again. An entry holds only for the image it
// was taken from, with the same pixels (a hash of every row), detection scale
// and detection settings; anything else is detected afresh. Safe to use from
// the detection tasks at once.
class FeatureStore {
public:
    FeatureStore() = default;
    ~FeatureStore();
    FeatureStore(const FeatureStore&) = delete;
    FeatureStore& operator=(const FeatureStore&) = delete;
    // Copies of each image's features as detection left them (before any
    // matching writes into them).
    void keep(const std::vector<PanoImage*>& images, double scale);
    // Replaces image's features by copies of the kept ones; false (features
    // untouched) when no entry fits.
    bool take(PanoImage* image, double scale);
    size_t taken() const { return taken_; }

private:
    struct Entry {
        const PanoImage* image = nullptr;
        uint64_t pixels = 0;
        double scale = 0.0;
        double threshold = 0.0;
        int32_t step = 0, budget = 0, cells = 0;
        std::vector<OxDetection::Feature*> features;
    };
    static Entry describe(const PanoImage* image, double scale);
    std::mutex mutex_;
    std::vector<Entry> entries_;
    size_t taken_ = 0;
};

class SingleRowAlign : public OldSingleRowAlign {
public:
    SingleRowAlign() = default;
    ~SingleRowAlign() override = default;
    bool align(std::vector<PanoImage*>* images, bool quiet) override;
    // The feature-based focal estimate over images first .. last; false on a
    // failed fallback sweep or cancel.
    bool RefineFocalLength(std::vector<PanoImage*>* images, int first, int last) override;
    using OldSingleRowAlign::RefineFocalLength;

    // Fits exposure (and vignetting, for three images or more) over the
    // overlapping pairs of images, applies it and returns the first image's
    // record (exposure 1.0); the default record when too few samples.
    OxRegistration::_ImgExposureParams exposureMatch(std::vector<PanoImage*>* images, bool vignetting);
    // connected: the images of the match's largest pair set in pair order;
    // reset first gives every image yaw, pitch, roll 0 and 45 degrees.
    void updateConnectedImages(std::vector<PanoImage*>* images, std::vector<PanoImage*>* connected,
                               OxMatching::ImageMatch* match, bool reset);
    bool bundleAdjustment_LensParams(std::vector<PanoImage*>* images, std::vector<PanoImage*>* connected,
                                     OxMatching::ImageMatch* match, _panoconfig* panoConfig, int lensType,
                                     bool rollback, bool clean);
    bool featureAndImageMatching(std::vector<PanoImage*>* images, OxMatching::ImageMatch* match);
    // True for fewer than two images or when all have the first one's size.
    static bool allEqualSized(const std::vector<PanoImage*>* images);
    // Detection scale from the size limit, then features of every image on
    // the worker pool.
    void featureExtractionAndDescription(std::vector<PanoImage*>* images, int limit);
    // Features the focal estimate may take instead of detecting them (not
    // owned; must outlive align).
    void reuseFeatures(FeatureStore* store) { reuse_ = store; }

private:
    FeatureStore* reuse_ = nullptr;
};

// Which images of a row share content with none of the others: DHIP
// features at the focal estimate's size and the matching of every pair, as
// there. An image counts as unrelated only when it is in no accepted pair
// and carries at least kTellingFeatures features: a plain sky or wall
// proves nothing and stays, and so do its neighbours in the list. Leaves no
// features behind.
struct RelatedImages {
    static constexpr int kTellingFeatures = 40;
    std::vector<int> unrelated; // indices in list order
    int pairs = 0;              // accepted pairs of the whole list
};
// False when cancelled or out of memory (out then empty). With keep, the
// features found go there too.
bool findUnrelatedImages(std::vector<PanoImage*>* images, RelatedImages* out, FeatureStore* keep = nullptr);

// Which neighbours of a document's row do not overlap side by side: DHIP
// features and the matching of every pair, as for findUnrelatedImages. The
// pair i, i + 1 overlaps side by side when matching accepted it and the
// median shift of its inliers puts image i + 1 to the right of image i,
// further right than up or down. A pair with fewer than kTellingFeatures
// features on either side proves nothing and is not listed. apart: the
// first indices i of the pairs listed, ascending. False when cancelled or
// out of memory (apart then empty). Leaves no features behind.
bool findNeighboursApart(std::vector<PanoImage*>* images, std::vector<int>* apart);

// The one detection scale of a feature run (1.0 at start); set before the
// parallel extraction, read by every task.
extern double sr_featureDetectionScale;

// Replaces image's features by DHIP features found at sr_featureDetectionScale
// (positions in the image's own pixels). False when memory ran out (no
// features then).
bool featureExtractionAndDescription(PanoImage* image);
// Appends the DHIP features of image within rect (GlobalRegConfig's
// threshold, step, grid and budget), positions divided by scale.
bool extractImageFeatures(std::vector<OxDetection::Feature*>& features, PanoImage* image, double scale,
                          _trect* rect);

// Progress functions; all forward to callback slot 38.
void sr_detection_progress(int done, int total); // (4 done, total)
void sr_focal_procfunc(int a, int b);
void sr_expprocfunc(int a, int b);

} // namespace orx
