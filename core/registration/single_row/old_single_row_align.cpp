// The run of the comparison-based aligner and its neighbour offset search.

#include "core/registration/single_row/old_single_row_align.h"

#include "core/document/config/pano_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/single_row/detail/host.h"
#include "core/registration/single_row/detail/reduced_pair.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace orx {

using namespace srdetail;

void OldSingleRowAlign::init(bool refine, _panoconfig* cfg, bool legacy, bool keep, std::vector<_TmpImgFile>* files)
{
    refineFocal = refine;
    panoConfig = cfg;
    legacyWarp = legacy;
    keepOffsets = keep;
    tempFiles = files;
}

// Gives the host's progress call the plain function form that the warps and the thread loop take.
void align_thread_progress_func(int done, int total) { setProgress(done, total); }

// Index i stands for the pair i and i + 1, so the loop runs to count - 1. The result is dropped
// here; align reads the aligned flag of each right image afterwards.
void alignImage_loop(int i, void* data)
{
    auto& images = *static_cast<std::vector<PanoImage*>*>(data);
    OldSingleRowAlign::alignImage(images[size_t(i)], images[size_t(i) + 1], false);
}

namespace {

// Sets the outline to the full image rectangle, clockwise from the top left, for images that are
// not warped.
void plainOutline(PanoImage* img)
{
    _cornerstruct c;
    c.x1 = 0;
    c.y1 = 0;
    c.x2 = img->width;
    c.y2 = 0;
    c.x3 = img->width;
    c.y3 = img->height;
    c.x4 = 0;
    c.y4 = img->height;
    img->srState.corners = c;
    img->srState.savedCorners = c;
}

} // namespace

// Runs in a fixed order: focal length, warp, neighbour offsets, ring closure. The focal estimate
// must come first because it reloads the images it warped, and the offsets are measured on the
// warped images.
bool OldSingleRowAlign::align(std::vector<PanoImage*>* images, bool quiet)
{
    // Without init there is no configuration to warp by.
    if (!images || !panoConfig)
        return false;
    const int count = int(images->size());
    if (refineFocal && !RefineFocalLength(images, 0, count - 1))
        return false;
    if (canceled())
        return false;
    if (count == 0)
        return true;

    bool ok = true;
    // A single image is still warped in a quiet run; flatTaskA skips the warp for any number of
    // images.
    if ((count == 1 && !quiet) || panoConfig->flatTaskA) {
        for (PanoImage* img : *images)
            if (img)
                plainOutline(img);
    } else {
        setStatus(tr("Bilder verformen..."));
        const _panoconfig& pc = *panoConfig;
        // A mode of 0 switches the correction off by passing zeros, whatever values the
        // configuration still holds.
        const double barrel = pc.srBarrelMode != 0 ? double(pc.barrelDistortion) : 0.0;
        const bool falloff = pc.srFalloffMode != 0;
        const double amount = falloff ? pc.srFalloffAmount : 0.0;
        const double shape = falloff ? pc.srFalloffValue2 : 0.0;
        for (int i = 0; i < count; ++i) {
            setProgress(i, count - 1);
            PanoImage* img = (*images)[size_t(i)];
            bool warped = false;
            if (img) {
                if (legacyWarp)
                    warped = img->focal_correction_old(panoConfig, pc.focalLength, barrel, nullptr, shape, amount,
                                                       true, true, false, nullptr);
                else
                    warped = img->focal_correction(panoConfig, pc.focalLength, barrel,
                                                   img->hasDistortion ? img->distortion : nullptr, shape, amount,
                                                   img->hasExposureCorrection ? img->exposureCorrection : nullptr,
                                                   true, true, false, nullptr);
            }
            // A missing image or failed warp does not stop the loop, but the run will return
            // false.
            if (!warped)
                ok = false;
            if (canceled())
                break;
        }
    }
    // Placed before the cancel test so that the progress display is cleared after a cancel too.
    clearProgress();
    if (canceled())
        return false;

    if (!quiet)
        setStatus(tr("Bildüberlappungen ermitteln..."));
    // Offsets that were supplied are only marked as valid. Image 0 has no left neighbour and is
    // left out.
    if (keepOffsets) {
        for (int i = 1; i < count; ++i)
            if ((*images)[size_t(i)])
                (*images)[size_t(i)]->srState.aligned = true;
    } else if (count > 1) {
        for (PanoImage* img : *images)
            if (!img)
                return false;
        // Each pair writes only its right image's offsets, so every core may
        // take one; the offsets do not depend on the number of threads.
        multiThreadedLoop(alignImage_loop, images, 0, 0, count - 1, align_thread_progress_func, 0, count - 1, 1,
                          0);
        // A pair whose reduced copies could not be made is left unaligned;
        // that is a failed run, not a placement at overlap 0.
        for (int i = 1; i < count; ++i)
            if (!(*images)[size_t(i)]->srState.aligned)
                ok = false;
        // The closure sums the offsets of all pairs, so it needs every one of them to be found.
        if (ok && panoConfig->full360)
            closeLoop(images);
    }
    if (canceled())
        return false;
    return ok;
}

// Spreads the height error of a full ring over its pairs by changing offsetY only. The overlaps
// stay as they are, so both loops see the same step widths.
void OldSingleRowAlign::closeLoop(std::vector<PanoImage*>* images)
{
    const int count = int(images->size());
    // Only a list that ends with the copy of its first image is a ring.
    if (count < 3 || images->back()->width != images->front()->width
        || images->back()->height != images->front()->height)
        return;
    // The strip's total rise over the ring; the closing copy must end at the
    // first image's height. A camera turned about its viewing axis makes each
    // neighbour offset rise by the same slope times the step, so the residual
    // is taken back in proportion to each step's width.
    int64_t rise = 0, steps = 0;
    for (int i = 1; i < count; ++i) {
        const PanoImage* l = (*images)[size_t(i) - 1];
        const PanoImage* r = (*images)[size_t(i)];
        rise += r->srState.offsetY;
        // A step is the part of the left image that the right one does not cover: width 1000 with
        // overlap 200 gives 800.
        steps += std::max(0, l->width - r->srState.offsetX);
    }
    if (rise == 0)
        return;
    int64_t done = 0, walked = 0;
    for (int i = 1; i < count; ++i) {
        const PanoImage* l = (*images)[size_t(i) - 1];
        PanoImage* r = (*images)[size_t(i)];
        // If all steps are 0, each pair counts as 1 and the rise is shared equally.
        walked += steps > 0 ? std::max(0, l->width - r->srState.offsetX) : 1;
        const int64_t whole = steps > 0 ? steps : count - 1;
        // Rounded share of the rise up to this pair, so the parts add up exactly.
        const int64_t upTo = (2 * rise * walked + (rise >= 0 ? whole : -whole)) / (2 * whole);
        // Offsets are relative to the left neighbour, so each pair gives up only what its rounded
        // total adds to the previous one. With three steps of 800 and a rise of 10, the totals are
        // 3, 7 and 10, and the pairs lose 3, 4 and 3.
        r->srState.offsetY -= int32_t(upTo - done);
        done = upTo;
    }
}

// Finds the overlap and vertical offset in two stages: a full search on reduced embossed copies,
// then a refinement that halves the reduction until full size. It touches no srState of left,
// which the thread of the previous pair may be writing.
bool OldSingleRowAlign::alignImage(PanoImage* left, PanoImage* right, bool showProgress)
{
    if (!left || !right)
        return false;
    // Cleared first, so that every early return leaves the pair marked as not aligned.
    right->srState.offsetX = 0;
    right->srState.offsetY = 0;
    right->srState.aligned = false;
    if (!left->hasStorage() || !right->hasStorage())
        return false;
    const AlignSettings cfg = alignSettings();

    int f = reductionFactor(std::min({left->width, left->height, right->width, right->height}), cfg.minOffsetSize);
    std::unique_ptr<PanoImage> L, R;
    bool detailed = false;
    if (!reducedEmbossedPair(left, right, f, 300.0, L, R, detailed))
        return false;

    // Limits in reduced pixels.
    const int W = std::min(L->width, R->width);
    // For W = 150 and the default 10 and 70 percent, lo is 15 and hi is 105, so overlaps 16 to 105
    // are tried. Forcing hi above lo leaves at least one overlap for very narrow images.
    const int lo = cfg.minOverlap * W / 100;
    const int hi = std::max(cfg.maxOverlap * W / 100, lo + 1);
    const int V = cfg.maxVertOffset * std::min(L->height, R->height) / 100;
    // With equal heights of 125 and 10 percent, V is 12 and rows -12 to 11 are tried; ymax itself
    // is excluded.
    const int ymin = std::min(L->height - R->height + V, -V);
    // An empty row range (ymin == ymax) still tries its one row.
    const int ymax = std::max(std::max(L->height - R->height + V, -V), ymin + 1);

    double best = 768.0;
    // This start placement, an overlap of two reduced pixels at equal height, stands if nothing
    // scores below 768.
    int bx = L->width - 2, by = 0;
    const int rowsN = ymax - ymin;
    for (int y = ymin; y < ymax; ++y) {
        if (showProgress && std::abs(y) % 10 == 0)
            setProgress(rowsN + (y - ymin), 4 * rowsN);
        for (int o = lo + 1; o <= hi; ++o) {
            const double s = ImageCompare::compare(L.get(), R.get(), L->width - o, y);
            if (s < best) {
                best = s;
                bx = L->width - o;
                by = y;
            }
        }
    }
    L.reset();
    R.reset();

    // x is the column of the left image where the right one begins, in full pixels; the stored
    // offsetX is the overlap, so the two must be converted into each other.
    int x = bx * f, y = by * f;
    right->srState.offsetX = left->width - x;
    right->srState.offsetY = y;

    if (f >= 2) {
        // Progress only: each level advances k by four, so f = 8 gives E = 15 and I = 3, and the
        // display runs from 4 to 15 of 18.
        const int E = 5 * int(std::lround(std::log2(double(f))));
        const int I = E / 4;
        int k = 0;
        try {
            while (f > 1) {
                const int h = f / 2;
                const int overlap = right->srState.offsetX;
                // Both tiles cover just the overlap, with h full pixels of margin at either side,
                // which is one pixel at this reduction.
                std::unique_ptr<PanoImage> lt(
                    left->scale2tile({left->width - overlap - h, 0, left->width + h, left->height}, h, 0));
                std::unique_ptr<PanoImage> rt(right->scale2tile({-h, 0, overlap + h, right->height}, h, 0));
                if (showProgress)
                    setProgress(I + ++k, E + I);
                if (!lt || !rt)
                    return false;
                // The tiles are already cut at the current x, so xx is a correction around 0,
                // while they span the full height, so yy is the whole offset. For x = 800 and h =
                // 4, xr is 200, and a best xx of -1 gives x = 796.
                const int xr = x / h, yr = y / h;
                double tbest = 768.0;
                int bxr = 0, byr = yr;
                for (int yy = yr - 1; yy <= yr + 1; ++yy) {
                    for (int xx = -1; xx <= 1; ++xx) {
                        if (xx >= lt->width)
                            continue;
                        const double s = ImageCompare::std_compare(lt.get(), rt.get(), xx, yy, detailed, nullptr);
                        if (s < tbest) {
                            tbest = s;
                            bxr = xx;
                            byr = yy;
                        }
                    }
                    if (showProgress)
                        setProgress(I + ++k, E + I);
                }
                x = (xr + bxr) * h;
                y = byr * h;
                // The next level cuts its tiles by this overlap. Each level can move the placement
                // by h, so from f = 8 the corrections reach at most 4 + 2 + 1 = 7 pixels.
                right->srState.offsetX = left->width - x;
                right->srState.offsetY = y;
                f = h;
            }
        } catch (const std::bad_alloc&) {
            // A half-refined placement is discarded, and aligned is still false.
            right->srState.offsetX = 0;
            right->srState.offsetY = 0;
            return false;
        }
    }
    // Set last, so the flag means that both stages were completed.
    right->srState.aligned = true;
    return true;
}

} // namespace orx
