/*
 * Blends photographs batch by batch into one mosaic held as a pyramid of disk-streamed levels. The
 * first batch becomes the accumulated pyramid directly; each later batch is projected into
 * batchLevels, gets a seam in masks at the mask level and is merged before the next batch reuses
 * the same levels. The accumulated pyramid holds differences between levels until sumUpPyramid
 * collapses it at the end, so its level 0 is no finished picture before that. Errors are collected
 * in errorFlag, and the exits after the pyramids are allocated run through finishResult, which
 * frees them and settles who owns the result.
 */
#include "core/blending/blenders/disk_blending.h"

#include "core/blending/disk_stream_image.h"
#include "core/blending/nft.h"
#include "core/blending/pano_inpaint.h"
#include "core/blending/render_target.h"
#include "core/projection/images/renderer.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace orx::OxRenderer {

namespace {

long long levelPixels(const DiskBlendPyramid& p, int k)
{
    int w = 0, h = 0;
    p.levelSize(k, &w, &h);
    return (long long)w * (long long)h;
}

// Clearing the record after the deletes leaves null pointers behind, so a second call on the same
// level deletes nothing.
void deleteLevel(_disk_pyramid_level* l)
{
    delete l->colour;
    delete l->alpha;
    *l = {};
}

} // namespace

// The product is formed in 64 bits because a large output overflows int: 60000 x 40000 is
// 2,400,000,000 pixels, which gives level 3. The limits are exclusive, so exactly 104,857,600
// pixels still give level 1.
int DiskBlending::maskLevelFor(int w, int h)
{
    const long long n = (long long)w * (long long)h;
    if (n > 419430400LL)
        return 3;
    if (n > 104857600LL)
        return 2;
    return 1;
}

DiskBlending::DiskBlending(std::vector<PanoImage*>& list, std::vector<_TmpImgFile>* files, _map_section s, int type,
                           int w, int h, bool seamOptimize, int unused, std::string folder)
    : Blender(list, files, s, type, w, h, seamOptimize, unused, std::move(folder)),
      DiskBlendPyramid(w, h, false, type, s)
{
    DiskStreamImgManager::updateAllowedMemoryBlocks(0);
    // Both base classes carry their own is360 flag, so the two have to be set together. The
    // tolerance absorbs rounding: a yaw range from -180 to 180 wraps, one that is 359.9 wide does
    // not.
    const bool wrap = std::fabs(s.yawMax - s.yawMin - 360.0) < 0.0001;
    Blender::is360 = wrap;
    DiskBlendPyramid::is360 = wrap;
    maskLevel = maskLevelFor(w, h);
    freePyramid(&accumulated);
    freePyramid(&batchLevels);
    freePyramid(&masks);
    freePyramid(&seamReference);
    calcLevels();
    if (!list.empty())
        resetRenderedFlags();
}

DiskBlending::~DiskBlending()
{
    freePyramid(&seamReference);
}

int DiskBlending::effectiveMaskLevel() const
{
    // A small output has fewer levels than the seam level asks for.
    return std::max(0, std::min(maskLevel, levelCount - 1));
}

// Adds 15 bytes per pixel over the levels, plus a share counted from the mask level. Without flag,
// a single level of 1000 x 500 pixels needs 7,500,000 + 4,000,000 = 11,500,000 bytes. With no
// levels effectiveMaskLevel still returns 0, so the size query is skipped and both sides stay 0.
long long DiskBlending::memoryNeeded()
{
    const int L = levelCount;
    const int m = effectiveMaskLevel();
    long long total = 0;
    for (int k = 0; k < L; ++k)
        total += 15 * levelPixels(*this, k);
    int W = 0, H = 0;
    if (m < L)
        levelSize(m, &W, &H);
    const long long wh = (long long)W * H;
    if (flag) {
        for (int k = m; k < L; ++k)
            total += 14 * levelPixels(*this, k);
        // The bordered term wins only for a tiny mask level: at 1 x 1 it gives 9 + 2 = 11 bytes
        // against 9, at 2 x 2 already 16 + 8 = 24 against 36.
        total += std::max(9 * wh, (long long)(W + 2) * (H + 2) + 2 * wh);
    } else {
        total += 8 * wh;
    }
    return total;
}

// The pyramids are freed first, so taken must already be detached from accumulated or its images
// would go with them. An error deletes taken and zeroes the result; a taken without colour, as
// after a cancel, just gives false.
bool DiskBlending::finishResult(_disk_pyramid_level* taken, _disk_pyramid_level* result, int fillMode,
                                unsigned background)
{
    freePyramid(&accumulated);
    freePyramid(&batchLevels);
    freePyramid(&masks);
    freePyramid(&seamReference);
    DiskBlendPyramid::progress = nullptr;
    if ((taken->colour && taken->colour->getErrorStatus()) || (taken->alpha && taken->alpha->getErrorStatus()))
        errorFlag = true;
    if (errorFlag) {
        deleteLevel(taken);
        *result = {};
        return false;
    }
    *result = *taken;
    if (!result->colour) {
        result->width = result->height = 0;
        return false;
    }
    // Mode 2 fills with any background. Mode 1 fills only if the background differs from 0xFFFFFF;
    // otherwise it ends in setValid like the remaining modes.
    if (fillMode == 2)
        PanoInpaint::inpaint848(result, true, background);
    else if (fillMode == 1 && background != 0xFFFFFF)
        PanoInpaint::inpaint848(result, false, background);
    else if (result->alpha)
        setValid(result->alpha);
    // Graphics layers are drawn by the document's layer renderer, which is
    // not part of this build; a given list is left alone.
    return result->colour && result->alpha;
}

bool DiskBlending::renderMultiRow(bool nonOverlapping, _disk_pyramid_level* result, tInterpolationMode mode,
                                  LayerImages*, int fillMode, unsigned background, ColorManagement* colour,
                                  bool (*loader)(_TmpImgFile, BaseImage*), void (*progressFn)(int, int),
                                  int (*cancel)())
{
    result->colour = nullptr;
    result->alpha = nullptr;
    DiskBlendPyramid::progress = progressFn;
    const auto report = [&](int done) {
        if (progressFn)
            progressFn(done, 100);
    };
    if (images->empty()) {
        DiskBlendPyramid::progress = nullptr;
        return false;
    }
    errorFlag = false;

    PanoImage* first = (*images)[0];
    const long long firstBytes = (long long)first->width * first->height * first->bytesPerPixel;
    // The batch limit is derived from the first photograph alone and then used for all batches.
    // The byte count is computed in 64 bits and capped before it is narrowed to int.
    const int limit = DiskStreamImgManager::recommendedMaxInputImages(int(std::min<long long>(firstBytes, INT_MAX)));
    resetRenderedFlags();

    const int L = levelCount;
    const int m = effectiveMaskLevel();
    allocPyramid(&accumulated, 0, false);
    allocPyramid(&batchLevels, 0, false);
    allocPyramid(&masks, 0, true);
    if (flag)
        allocPyramid(&seamReference, m, false);

    _disk_pyramid_level taken;
    std::vector<_ImgNFile> batch;
    std::unique_ptr<NFT> seams;
    const auto cancelled = [&] { return cancel && cancel() != 0; };
    const auto stop = [&] {
        seams.reset();
        return finishResult(&taken, result, fillMode, background);
    };
    // Both images are invalidated first, since batchLevels is reused and pixels the new batch does
    // not cover would otherwise keep those of the batch before. A copy error does not stop the
    // render; it makes finishResult discard the result.
    const auto project = [&](_disk_pyramid_level& level, _tprogress_info* range, _trect* covered) {
        level.colour->setInvalid();
        level.alpha->setInvalid();
        RenderTarget target(1, level.colour, level.alpha, getDSLine, unlockDSLine, false);
        bool copyError = false;
        Renderer::projectImages(batch, target, Blender::width, Blender::height, covered, &(this->Blender::section),
                                Blender::projectionType, mode, progressFn, range, colour, false, loader, &copyError);
        if (copyError)
            errorFlag = true;
    };

    fillRenderPipeline(&batch, nonOverlapping, limit);
    _tprogress_info range{0.0, 0.02, 1.0};
    _trect covered{-1, -1, -1, -1};
    report(0);
    project(accumulated[0], &range, &covered);
    report(2);

    int wm = 0, hm = 0;
    levelSize(m, &wm, &hm);
    seams = std::make_unique<NFT>(wm, hm, flag, progressFn);
    if (cancelled())
        return stop();
    enhanceValidRect(&covered);
    buildGaussLaplace(&accumulated, L, &covered, nullptr, 0, 0);
    report(5);

    // The coarser comparison level of the seam optimisation: the level whose
    // smaller side is about 100 pixels.
    int U = std::max(m + 2,
                     int(std::log10(std::min(Blender::width, Blender::height) / 100.0 + 0.5) / std::log10(2.0)));
    // A smaller side of 3200 gives log2(32.5), cut to 5. The cap keeps U inside the pyramid, and
    // since m is at most L - 1, the later index U - m into seamReference, which starts at level m,
    // cannot be negative.
    if (U >= L)
        U = L - 1;

    int b = 0;
    double p = 0.05;
    // The loop relies on fillRenderPipeline lowering remaining() on each pass. b counts the merged
    // batches, and p is the progress fraction reached so far.
    while (remaining() != 0) {
        const int before = remaining();
        fillRenderPipeline(&batch, nonOverlapping, limit);
        const int after = remaining();
        // A batch gets the share of the remaining progress that matches its share of the remaining
        // photographs. With 10 left, 4 taken and p = 0.05, e is 0.05 + 0.4 x 0.93 = 0.422; the
        // last batch leaves 0 and so ends at 0.98.
        const double e = p + double(before - after) / before * (0.98 - p);
        const double s = e - p;
        range = {p, p + 0.17 * s, 1.0};
        _trect c{-1, -1, -1, -1};
        project(batchLevels[0], &range, &c);
        if (cancelled())
            return stop();
        report(int((p + 0.17 * s) * 100));
        enhanceValidRect(&c);
        buildGauss(&batchLevels, L, &c, b);
        if (cancelled())
            return stop();
        report(int((p + 0.47 * s) * 100));
        _trect r{0, 0, 0, 0};
        seams->createImageMasks(accumulated[size_t(m)].alpha, batchLevels[size_t(m)].alpha, masks[size_t(m)].alpha,
                                &r);
        if (cancelled())
            return stop();
        report(int((p + 0.49 * s) * 100));
        enhanceAlphaRect(&r, m);
        if (flag) {
            // The accumulated levels hold differences, which cannot be compared with the batch's
            // Gaussian colours. A copy is collapsed instead, so that the accumulated pyramid keeps
            // its differences for the merge.
            copyPyramid(&seamReference, &accumulated);
            sumUpPyramid(&seamReference, b, false);
            report(int((p + 0.55 * s) * 100));
        }
        if (cancelled())
            return stop();
        if (flag)
            seams->nearestFeatureTransform(masks[size_t(m)].alpha, &r, DiskBlendPyramid::is360, &seamReference[0],
                                           &batchLevels[size_t(m)], &seamReference[size_t(U - m)],
                                           &batchLevels[size_t(U)], L - m, b, false);
        else
            seams->nearestFeatureTransform(masks[size_t(m)].alpha, &r, DiskBlendPyramid::is360, nullptr, nullptr,
                                           nullptr, nullptr, L - m, b, false);
        if (cancelled())
            return stop();
        report(int((p + 0.76 * s) * 100));
        buildAlphaPyramid(&masks, &r, m, b);
        if (cancelled())
            return stop();
        report(int((p + 0.9 * s) * 100));
        buildLaplaceNMerge(&c, false);
        if (cancelled())
            return stop();
        report(int(e * 100));
        ++b;
        p = e;
    }

    seams.reset();
    report(98);
    sumUpPyramid(&accumulated, b, true);
    if (!cancelled()) {
        // The pointers are cleared so that freeing the accumulated pyramid in finishResult does
        // not release images that now belong to the result. After a cancel the collapsed level
        // stays in the pyramid and is freed with it.
        taken = accumulated[0];
        accumulated[0].colour = nullptr;
        accumulated[0].alpha = nullptr;
    }
    return finishResult(&taken, result, fillMode, background);
}

} // namespace orx::OxRenderer
