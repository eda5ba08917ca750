#pragma once
// The comparison-based single-row aligner. Each neighbour offset is found by
// comparing reduced, embossed copies of the two images over a coarse grid of
// overlaps and vertical offsets, then refined level by level at twice the
// resolution (ImageCompare scores, smaller is better). Before that it can
// estimate the lens focal length by warping one well-overlapping pair at a
// sweep of candidate focal lengths (focal_estimate.cpp).
//
// align, on success, leaves every image warped to the panorama geometry of
// the configuration (srState.focalCorrected, outline corners) and every image
// from the second on with its overlap width (srState.offsetX, columns of the
// left neighbour it covers), vertical offset (srState.offsetY, rows from the
// neighbour's top down to its own, negative when higher) and aligned flag.
//
// Runs on the GUI thread; the neighbour offsets are searched on the worker
// pool (at most 4 threads), each pair writing only its right image.

#include "core/registration/single_row/global_align.h"

#include <vector>

namespace orx {

class OldSingleRowAlign : public GlobalAlign {
public:
    OldSingleRowAlign() = default;
    ~OldSingleRowAlign() override = default;
    bool align(std::vector<PanoImage*>* images, bool quiet) override;
    void init(bool refineFocal, _panoconfig* panoConfig, bool legacyWarp, bool keepOffsets,
              std::vector<_TmpImgFile>* tempFiles) override;
    // Focal estimate over the pairs between first and last: writes the
    // configuration's focal length. False when a warp failed, a pre-warped
    // image could not be reloaded from its temporary file, or on cancel.
    virtual bool RefineFocalLength(std::vector<PanoImage*>* images, int first, int last);

    // The focal sweep on the pair (index, index + 1), which must be unwarped
    // and carry the right image's overlap from a pre-warp. False when the
    // pair is missing or has no overlap, or on cancel.
    bool RefineFocalLength(std::vector<PanoImage*>* images, int index);
    // Warps copies of the reduced pair a, b at focal length focal and searches
    // b's placement in the window; -1 when no comparison was possible.
    double RefineCompare(PanoImage* a, PanoImage* b, double focal, double barrel, int* from, int* to, int* base,
                         int* shiftX, int* shiftY, bool detailed);
    // Start, continuation test and step of sweep phase 0 to 3.
    void for_init(int phase);
    bool for_condition(int phase);
    void for_inc(int phase);

    // Finds right's overlap width and vertical offset against left; sets its
    // aligned flag. False, with both values 0, when the reduced copies cannot
    // be made. Reads only the two images and the stitch settings, so pairs
    // may run concurrently.
    static bool alignImage(PanoImage* left, PanoImage* right, bool showProgress);

protected:
    // A 360-degree row ends with a copy of its first image: takes the sum of
    // the vertical offsets round the ring back out of the pairs, in proportion
    // to each pair's horizontal step, so that the copy lies at the first
    // image's height.
    static void closeLoop(std::vector<PanoImage*>* images);

    int bestShiftX = 0, bestShiftY = 0;
    int bestWindowFrom = 0, bestWindowTo = 0, bestWindowBase = 0;
    double lowerFocal = 10.0, upperFocal = 280.0;
    double bestScore = 1e10;
    double bestFocal = -1.0;
    double fineLow = 0.0, fineHigh = 0.0;
    double currentFocal = 0.0;
    double phaseStart = 0.0, phaseEnd = 0.0;
    int phase = 0;
    int windowFrom = 0, windowTo = 0, windowBase = 0;
    _panoconfig* panoConfig = nullptr;
    bool refineFocal = false, legacyWarp = false, keepOffsets = false;
    std::vector<_TmpImgFile>* tempFiles = nullptr;

private:
    // Focal length phases 0 and 1 start from; both end at the focal bounds.
    double sweepStart_ = 0.0;
};

// Loop body of the neighbour search: alignImage(images[i], images[i + 1]),
// images being a std::vector<PanoImage*>*.
void alignImage_loop(int i, void* images);
// Progress of that loop; forwards to callback slot 38.
void align_thread_progress_func(int done, int total);

} // namespace orx
