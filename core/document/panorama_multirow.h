#pragma once
// The document of a multi-row project: overlapping photographs that may cover
// the whole sphere, placed by their camera orientation (yaw, pitch, roll)
// after feature matching and bundle adjustment. Pano mode is always 3.
//
// Image lists: the working copies (scaled by the working-copy scale, fixed by
// the first image), the full-size originals (pixels normally only in their
// temporary file), the full-size temporary files and the thumbnails run
// parallel; entry i of each belongs to source image i. The connected list
// borrows working images (the largest connected pair set, in set order).
//
// Full-size temporary files are named "<temp>pan<pid>_<id>_<address>_<ms>__fs_<n>"
// with ".jpg" (byte copy of a JPEG source, with the EXIF orientation that
// was applied on loading) or ".bmp"; each is created exclusively with mode
// 0600 and deleted with the document.
//
// Angles in degrees, sizes in pixels. GUI thread only.

#include "core/detection/control_points.h"
#include "core/document/panorama_base.h"
#include "core/image/geometry.h"
#include "core/registration/verify/alignment_verification.h"
#include "core/registration/solver/progress_info.h"

#include <memory>
#include <string>
#include <vector>

namespace orx {

namespace OxMatching {
struct GuidedHit;
class FeatureMatch;
class ImageMatch;
} // namespace OxMatching

// Display modes of a multi-row project window.
enum : int32_t { kDisplaySourceImages = 0, kDisplay3D = 1, kDisplay2D = 2 };

// The blender a first render of a multi-row project takes: the seam-placing
// one while the full-size output (render scale 1, border rows off) is at most
// `limitMegapixels` whole megapixels (the setting Stitch/AdaptiveMr), the
// stripe blender above. The render panel and orx-stitch both ask here.
bool firstRenderPlacesSeams(PanoramaBase* doc, long long limitMegapixels);

class PanoramaMultiRow : public PanoramaBase {
public:
    PanoramaMultiRow(std::wstring name, int id);
    // A multi-row document with other's name and id; nothing else is taken.
    explicit PanoramaMultiRow(PanoramaBase* other);

    // ---- Replaced base operations, in the base's order.
    bool RestoreStarted() override;
    bool RestoreGAligned() override;
    // No per-pair state in a multi-row document: true, nothing done.
    bool RestoreGAligned(int index) override;
    bool RestoreExposureCorrected() override;
    bool RestoreCropped() override;
    void SwapOutFullsize(int index) override;
    void SwapInFullsize(int index) override;
    ~PanoramaMultiRow() override;
    // Takes ownership of image, which becomes the full-size original; answers
    // the working copy, or null when nothing was inserted (image deleted, the
    // four lists unchanged, no file left behind).
    PanoImage* insertImage(PanoImage* image, int position, bool exifRotate, int megapixels, bool colourProfile,
                           bool gps) override;
    PanoImage* addImage(PanoImage* image, bool exifRotate, int megapixels, bool colourProfile, bool gps) override;
    // Takes ownership of image. -1 (nothing changed) for an index outside the
    // list or a size other than the full-size image's; -4 (nothing changed)
    // for a project past the loaded-images stage or an image with edits; -2
    // (nothing changed) when memory runs out or the temporary file cannot be
    // written; else 1.
    int replaceImage(PanoImage* image, int index, bool colourProfile, std::vector<int>& changed) override;
    // Panorama size by display mode and status; (height << 32) | width.
    uint64_t SizeUpdate() override;
    int getDisplayMode() override { return displayMode_; }
    bool EditMode(int mode, int arg) override;
    bool EditOV(int index) override;
    // Keeps exifRotate as the EXIF auto-rotate flag; the working-copy size
    // follows the preview budget, never a megapixel limit.
    bool loadImages(std::vector<std::string>* files, bool exifRotate, RawImageSettings* (*raw)(int),
                    int limit) override;
    // Imported panorama: the base's field of view of it; else true (the field
    // of view follows from the crop section).
    bool CalcFOV() override;
    void Reset() override;
    // Works in every status; false for an index outside the list.
    bool Exchange(int a, int b) override;
    // False (nothing done) once the stitch has started.
    bool DeleteSelected() override;
    // Appended slot: 0 source images, 1 3D view, 2 2D view.
    virtual void setDisplayMode(int mode);

    // ---- Display settings.
    int getThumbsPerRow() const { return thumbsPerRow_; }
    // n below 1 is taken as 1.
    void setThumbsPerRow(int n);
    bool getSphericalDisplay() const { return sphericalDisplay_; }
    void setSphericalDisplay(int on);
    bool containsFisheyeImages() const;
    bool areImagesExifRotated() const;
    // Width in pixels of 360 degrees at working and at full resolution; 10
    // without connected images.
    double getFullPreviewWidth() const;
    double getFullWidth() const;
    // Index in the working list, 0 when absent (the same as the first image).
    int getImageIndex(PanoImage* image) const;
    // Index in the connected list, -1 when absent.
    int getConnectedImageIndex(PanoImage* image) const;
    // Level -1..3 (others are ignored); re-derives the alignment settings and
    // sets the redetect flag when the detection sizes or limits changed.
    void setDetectionQuality(int level);
    void enhanceDetectionQuality();
    int detectionQuality() const { return config_.detectionLevel; }
    bool redetect() const { return redetect_; }
    void setRedetect(bool on) { redetect_ = on; }

    // ---- Diagnostics without effect; the cubical render renders nothing.
    void verbose() {}
    void VerboseFeatureRMSER() {}
    int renderCubical(double, double, double, double, double) { return 0; }

    // The multi-row stitch entry: start (status 2), detection, matching
    // (3), bundle adjustment (5), optionally control-point refinement with
    // added links and a re-adjustment, exposure (10) and horizon. A
    // document already at status 3 or beyond (the control-point editor and
    // the cleaner set 3) keeps its matched pairs and is only re-adjusted.
    //   refine:     re-match every pair by projection, add missing links
    //   vignetting: fit vignetting with the exposure
    //   quick:      the quick adjustment (with the global quick switch)
    //   readjust:   start from the present cameras
    // True when at least two images were connected and aligned. False when
    // no pair connects ("no images connected" is reported), when an image
    // cannot be saved or on a cancel (wasStitchCancelled); the document then
    // returns to the status and poses it had before the call.
    bool StitchMultirow(bool refine, bool vignetting, bool quick, bool readjust);
    bool wasStitchCancelled() const { return stitchCancelled_; }

    // ---- Stitch stages (panorama_multirow_stitch.cpp), in pipeline order.
    // Saves the working images as the stitch-start files; status 2.
    bool StartStitch();
    bool FeatureExtractionAndDescription(bool useCropCircle);
    bool FeatureExtractionAndDescription(PanoImage* fullImage, _TmpImgFile tempFile, PanoImage* target,
                                         bool limitScale, bool useCropCircle);
    bool FeatureAndImageMatching();
    std::vector<OxMatching::MatchingImgPair*>* getPairsList();
    OxMatching::PairSet* getLargestImgSet();
    void UpdateConnectedImages(bool resetPoses);
    bool BundleAdjustment(bool quick, bool option, bool readjust);
    // The checks between matching and the final cameras (link checks,
    // tightened points, robust rounds, zoom groups, placement check), run
    // by the stitch on this document's pairs and full-size images.
    OxRegistration::AlignmentVerification& verification();
    // Images whose placement the last stitch could not reconcile with their
    // other overlaps (indices), reported with the alignment.
    const std::vector<int>& misplacedImages() const;
    // Images the last stitch turned as a group to where their other
    // overlaps put them, and those it left out because neither their links
    // nor a turn made them fit the rest of the sphere (indices, ascending).
    const std::vector<int>& regroupedImages() const;
    const std::vector<int>& leftOutImages() const;
    // Every image outside the connected set, with what the last stitch
    // established about it, and the connected images that one link of few
    // points holds.
    const std::vector<OxRegistration::AlignmentVerification::Unplaced>& unplacedImages() const;
    const std::vector<OxRegistration::AlignmentVerification::HeldByOneLink>& heldByOneLink() const;
    double focalFactor(int image) const
    {
        return size_t(image) < focalFactors_.size() ? focalFactors_[size_t(image)] : 1.0;
    }
    // Photographs whose longer side is at most kSmallImageSide pixels are
    // detected again kSmallImageScale times enlarged when they do not all
    // connect at their own size.
    static constexpr int kSmallImageSide = 400;
    static constexpr double kSmallImageScale = 2.0;
    bool smallPhotographs() const;
    // Residual of the largest set under the present cameras, in full-size
    // source pixels (RMS and maximum over all inliers); false without a set.
    bool controlPointResidual(double* rms, double* maximum, int* points);
    // The same per pair of the largest set, in set order.
    struct PairResidual {
        int imgA = -1, imgB = -1; // image indices
        int points = 0;
        double rms = 0.0, maximum = 0.0; // full-size source pixels
    };
    std::vector<PairResidual> pairResiduals();
    // What the stitch reports: the RMS over all points hides a pair that is
    // off while the others fit, so the worst pair and the pairs far above
    // the median pair (more than kFarPairFactor times its RMS and more than
    // kFarPairFloor pixels) are named beside it.
    struct AlignmentReport {
        double rms = 0.0;
        int points = 0;
        double medianPair = 0.0;
        int worst = -1;           // index into pairs, -1 without pairs
        std::vector<size_t> far;  // indices into pairs, worst first
        std::vector<PairResidual> pairs;
    };
    static constexpr double kFarPairFactor = 3.0;
    static constexpr double kFarPairFloor = 2.0;
    AlignmentReport alignmentReport();
    static AlignmentReport summarizeResiduals(std::vector<PairResidual> pairs);
    bool GeometricRearrangeControlPoints(OxMatching::MatchingImgPair* pair, _trect* areaA, _trect* areaB,
                                         bool merge, bool filter, void (*progress)(int, int), double tolerance);
    void GeometricRearrangeControlPoints(std::vector<OxMatching::MatchingImgPair*>* pairs, bool* results,
                                         int total);
    int AddMissingLinks(std::vector<OxMatching::MatchingImgPair*>* newPairs, void (*progress)(int, int));
    // The single-pair geometric re-matching. concurrent: calls on pairs that
    // share an image may run at once; it then neither runs the detection
    // (features must exist) nor writes the features' marks.
    // hits: the guided searches of the pair both ways, done beforehand
    // (rearrangePairsGeometric); null: searched here.
    bool rearrangePairGeometric(OxMatching::MatchingImgPair* pair, _trect* areaA, _trect* areaB, bool merge,
                                bool filter, void (*progress)(int, int), double tolerance, bool concurrent,
                                const std::vector<OxMatching::GuidedHit>* hits = nullptr);
    // rearrangePairGeometric(pair, null, null, true, true, null, tolerance,
    // concurrent) for every pair of the list, results[i] its result. The
    // searches of all pairs go on the pool first in small ranges of features,
    // so the work spreads evenly however few the pairs are.
    void rearrangePairsGeometric(std::vector<OxMatching::MatchingImgPair*>& pairs, double tolerance, bool* results,
                                 void (*progress)(int, int), int progressTotal);
    void RearrangeControlPoints(OxMatching::MatchingImgPair* pair, void (*progress)(int, int));

    // ---- Exposure (panorama_multirow_exposure.cpp).
    void ExposureCorrection(bool vignetting);
    void ExposureMatch(std::vector<PanoImage*>* smallCopies, bool vignetting);
    void OverallExposureCorrection(std::vector<PanoImage*>* smallCopies);
    void UpdateImgLUTs(int index) override;
    void UpdateImgLUTs() override;

    // ---- Horizon and global rotations (panorama_multirow_horizon.cpp).
    void horizon_heuristic_3d();
    double horizon_heuristic_3d_apply(double* S, bool skip0, bool skip1, bool skip2, int* axis);
    bool getXVectors(tP4D* out, double* mean);
    void centerFirstImg_3d();
    void center_horizontal(double yaw);
    void transformArbitrary_3d(double yaw, double pitch, double roll);
    void transformArbitrary_3d(double a, double b, double c, double d, double e, double f);
    void rotate90_3d() { transformArbitrary_3d(0, 0, 90); }
    void rotate180_3d() { transformArbitrary_3d(0, 0, 180); }
    void rotate270_3d() { transformArbitrary_3d(0, 0, 270); }
    void rotate45_3d() { transformArbitrary_3d(45, 45, 45); }

    // ---- Crop and render (panorama_multirow_render.cpp).
    bool CalcCrop(bool) override;
    // The detected crop (detect) or the whole covered section into out.
    void CalcCrop(_map_section* out, bool detect);
    // Width and height in output pixels of the crop section at the render
    // scale; border 0; the mapping is not used.
    bool CalcCroppedSize(int* width, int* height, int* border, _mapping* mapping) override;
    // Result codes: 0 done, 1 not enough memory, 2 not enough temporary
    // disk space, 3 cancelled, 4 a photograph could not be read back
    // (unreadablePhotograph() names it).
    int RenderDiskImage(OxRenderer::_disk_pyramid_level* result, bool cropCompletion) override;
    int renderMultiRow(OxRenderer::_disk_pyramid_level* result, double scale, _map_section section,
                       bool spherical, bool fullSize, bool freeWorking, bool sixteenBit, bool cropCompletion);
    // Renders into the result image (status 12). Nonzero when done or
    // cancelled (no result, status unchanged); 0 after a memory or
    // disk-space failure, which is reported.
    // Renders into memory; a result of more than memoryRenderPixelLimit()
    // pixels is refused before any work, as not enough memory.
    int Render() override;
    // Renders line by line into a format writer (selector 4), then hands
    // the colour level to finish. Nonzero when written; 0 on a failure
    // (reported) or a cancel (nothing written, finish not called).
    int Render2Disk(FormatEntryProc writer, void* record, uint64_t* context,
                    void (*finish)(void*, int)) override;
    int lastRenderCode() const { return lastRenderCode_; }
    const std::string& unreadablePhotograph() const { return unreadablePhoto_; }

    // ---- Per-image layers (panorama_multirow_layers.cpp): layer i is the
    // i-th connected image alone at the result's size; the result image is
    // parked on disk from Init to Exit. Init needs a rendered result; an
    // index beyond the connected images gives an empty layer and false.
    bool InitRenderToFiles(_SimpleImage* out, int* width, int* height, bool sixteenBit, bool invert) override;
    bool RenderToFile(int index, _SimpleImage* out) override;
    void ExitRenderToFiles() override;
    int renderLayerCount() const override { return int(connected_.size()); }

    // ---- State read and written by the stitch stages and the views.
    OxMatching::FeatureMatch* featureMatch() { return featureMatch_; }
    OxMatching::ImageMatch* imageMatch() { return imageMatch_; }
    // The matcher's views of the working and full-size images; the stitch
    // fills them before it matches.
    std::vector<OxMatching::MatchingImage>* matchingImages() { return &matchImages_; }
    std::vector<OxMatching::MatchingImage>* matchingFullImages() { return &matchFullImages_; }
    _tprogress_info& progressRange() { return progress_; }
    std::vector<PanoImage*>* getConnectedImages() { return &connected_; }
    int graphWidth() const { return graphWidth_; }
    int graphHeight() const { return graphHeight_; }
    // Written by the thumbnail view when it lays out the connection graph.
    void setGraphSize(int w, int h)
    {
        graphWidth_ = w;
        graphHeight_ = h;
    }
    _map_section& cropSection() { return cropSection_; }
    _map_section& lastRenderedSection() { return lastRendered_; }
    // A section lies on the sphere: finite angles, yaw within two turns
    // either way and at most one turn wide, pitch within -90..90, each range
    // not empty. Nothing else can be rendered.
    static bool sectionOnSphere(const _map_section& s);
    double workingScale() const { return workingScale_; }
    double detectionScale() const { return detectionScale_; }
    void setDetectionScale(double s) { detectionScale_ = s; }
    bool exifAutoRotate() const { return exifAutoRotate_; }
    int hoverIndex() const { return hoverIndex_; }
    void setHoverIndex(int i) { hoverIndex_ = i; }

private:
    std::string fullsizeStem(int number) const;
    // Whether an image of one of the pairs has no features yet.
    bool lackFeatures(const std::vector<OxMatching::MatchingImgPair*>& pairs) const;
    bool saveStartFiles();
    // Points the matcher's views at what the images hold now: their feature
    // lists and pixel rows (none without storage).
    void bindMatchingViews();
    void mirrorFullsizePoses();
    void copyPosesToFullsize(bool forRender);
    void releaseFullsizeRenderState();
    bool reloadWorkingImages(bool markAligned);
    bool restoreTo(int status, bool markAligned);

    OxMatching::FeatureMatch* featureMatch_ = nullptr; // owned
    OxMatching::ImageMatch* imageMatch_ = nullptr;     // owned
    bool redetect_ = false;
    _tprogress_info progress_;
    int32_t displayMode_ = kDisplaySourceImages;
    int32_t thumbsPerRow_ = 4;
    int32_t graphWidth_ = 100;
    int32_t graphHeight_ = 100;
    std::vector<PanoImage*> connected_; // borrowed working images
    _map_section cropSection_;
    _map_section lastRendered_;
    double workingScale_ = 1.0;
    double detectionScale_ = 1.0;
    // Detection scale of photographs below every size limit (see StitchMultirow).
    double smallImageScale_ = 1.0;
    // Per image: its focal length over the shared one (empty: all share it),
    // and its zoom group.
    std::vector<double> focalFactors_;
    std::vector<int> zoomGroups_;
    bool exifAutoRotate_ = false;
    bool sphericalDisplay_ = true;
    bool savedSphericalDisplay_ = true;
    int32_t hoverIndex_ = -1;
    // Borrowed by the image matcher, which therefore sees whatever the
    // stitch last put here.
    std::vector<OxMatching::MatchingImage> matchImages_;
    std::vector<OxMatching::MatchingImage> matchFullImages_;
    bool stitchCancelled_ = false;
    int lastRenderCode_ = 0;
    std::string unreadablePhoto_; // of the last render that ended with code 4
    bool renderingToMemory_ = false;
    class Verifier;
    std::unique_ptr<OxRegistration::VerificationHost> verifier_;
    std::unique_ptr<OxRegistration::AlignmentVerification> verification_; // works through verifier_
};

} // namespace orx
