// Comparison-based focal-length estimate of the single-row aligner: a pair of
// neighbours near the middle of the row with enough overlap is warped, in
// reduced and embossed copies, at a sweep of candidate focal lengths; the
// focal length whose warped pair matches best is kept.

#include "core/registration/single_row/old_single_row_align.h"

#include "core/document/config/pano_config.h"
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

namespace {

constexpr double kNoPlacement = 196608.0; // PanoImage::align's start score

// Warps img in place by focal length alone: the barrel value and the two falloff values that align
// passes in the same positions are zero here.
bool prewarp(PanoImage* img, _panoconfig* pc, double focal, bool legacy)
{
    if (legacy)
        return img->focal_correction_old(pc, focal, 0.0, nullptr, 0.0, 0.0, true, true, true,
                                         align_thread_progress_func);
    return img->focal_correction(pc, focal, 0.0, nullptr, 0.0, 0.0, nullptr, true, true, true,
                                 align_thread_progress_func);
}

struct Placement {
    int32_t offsetX, offsetY;
    bool aligned;
};

} // namespace

// Chooses the pair for the sweep overload below: warps and aligns pairs from the middle outwards,
// reloads what it warped, then sweeps the chosen pair. True does not prove that a focal length was
// found; a single image or a declined question also gives true.
bool OldSingleRowAlign::RefineFocalLength(std::vector<PanoImage*>* images, int first, int last)
{
    if (!images || !panoConfig)
        return false;
    _panoconfig& pc = *panoConfig;
    // Mode 2 means the focal length is given, so nothing is searched.
    if (pc.focalSearchMode == 2) {
        pc.focalLength = pc.userFocalLength;
        return true;
    }
    first = std::max(first, 0);
    last = std::min(last, int(images->size()) - 1);
    if (last - first <= 0)
        return true;

    const AlignSettings cfg = alignSettings();
    const double focal = pc.focalSearchMode != 0 ? pc.userFocalLength : cfg.defaultFocal;
    // Offsets a project file supplied survive the pair choice.
    std::vector<Placement> kept;
    // alignImage overwrites these three fields on the right image of each pair it tries. Null
    // images get an entry too, so that kept[k] belongs to image k.
    if (keepOffsets)
        for (PanoImage* img : *images)
            kept.push_back(img ? Placement{img->srState.offsetX, img->srState.offsetY, img->srState.aligned}
                               : Placement{0, 0, false});

    bool result = true;
    int chosen = -1;
    double bestFraction = -1.0;
    const int m = first + (last - first) / 2;
    // For images 0 to 8, m is 4 and tries is 4, so the pairs starting at 4, 5, 3 and 6 are
    // visited.
    const int tries = (last - first + 1) / 3 + 1;
    for (int t = 0; t < tries; ++t) {
        // m, m + 1, m - 1, m + 2, m - 2, ...
        const int i = (t % 2 == 1) ? m + (t + 1) / 2 : m - t / 2;
        if (i + 1 > last || i < first)
            break;
        if (canceled())
            return false;
        PanoImage* a = (*images)[size_t(i)];
        PanoImage* b = (*images)[size_t(i) + 1];
        if (!a || !b) {
            result = false;
            break;
        }
        bool warpFailed = false;
        for (int k = i; k <= i + 1; ++k) {
            PanoImage* img = (*images)[size_t(k)];
            // Neighbouring pairs share an image. Without this test the shared one would be warped
            // a second time on top of its first warp.
            if (img->srState.focalCorrected)
                continue;
            setStatus(trf("Bild %d verformen...", k + 1));
            if (!prewarp(img, &pc, focal, legacyWarp)) {
                warpFailed = true;
                break;
            }
            if (canceled())
                return false;
        }
        if (warpFailed) {
            result = false;
            break;
        }
        setStatus(trf("Überlappung Bild %d und %d suchen...", i + 1, i + 2));
        alignImage(a, b, true);
        const int narrower = std::min(a->width, b->width);
        const double fraction = narrower > 0 ? double(b->srState.offsetX) / narrower : 0.0;
        // The first pair with more than 18 percent overlap ends the search; 64-bit products avoid
        // overflow. At width 1000, overlap 181 is taken at once, while 180 is only remembered as
        // the best so far.
        if (int64_t(b->srState.offsetX) * 100 > int64_t(18) * narrower) {
            chosen = i;
            bestFraction = fraction;
            break;
        }
        // The start value of -1 lets even a pair with overlap 0 be remembered, so chosen is set
        // once any pair has been compared.
        if (fraction > bestFraction) {
            bestFraction = fraction;
            chosen = i;
        }
        if (canceled())
            return false;
    }
    if (canceled())
        return false;

    // The estimate leaves the images unwarped.
    for (size_t k = 0; k < images->size(); ++k) {
        PanoImage* img = (*images)[k];
        if (!img || !img->srState.focalCorrected)
            continue;
        // The original pixels come back from the temp file with the same index. The images must be
        // unwarped again because align warps them at the final focal length; one that cannot be
        // reloaded fails the run and prevents the sweep.
        const bool reloaded = tempFiles && k < tempFiles->size() && img->Reload((*tempFiles)[k], nullptr, nullptr);
        if (reloaded)
            img->srState.focalCorrected = false;
        else
            result = false;
    }

    if (chosen >= 0 && result) {
        // A fraction of exactly 0.18 still sweeps without asking. Without a host askYes answers
        // false, so a smaller overlap then skips the sweep and focalLength stays as it was.
        const bool sweep = bestFraction >= 0.18
                           || askYes(tr("Nur sehr kleine Überlappungen gefunden!\nTrotzdem versuchen Brennweite zu "
                                        "bestimmen?"),
                                     tr("Achtung"));
        if (sweep)
            RefineFocalLength(images, chosen);
    }
    // This has to follow the sweep, which reads the overlap that alignImage left on the right
    // image of the chosen pair.
    if (keepOffsets)
        for (size_t k = 0; k < images->size(); ++k)
            if (PanoImage* img = (*images)[k]) {
                img->srState.offsetX = kept[k].offsetX;
                img->srState.offsetY = kept[k].offsetY;
                img->srState.aligned = kept[k].aligned;
            }
    return result;
}

// Phase 0 runs from the start length to the lower limit, phase 1 from the same start to the upper
// limit, and phase 2 through the fine range around the best length, cut to the limits. The start
// length is thus compared twice; an equal second score does not replace the first.
void OldSingleRowAlign::for_init(int p)
{
    switch (p) {
    case 0:
        phaseStart = sweepStart_;
        phaseEnd = lowerFocal;
        break;
    case 1:
        phaseStart = sweepStart_;
        phaseEnd = upperFocal;
        break;
    case 2:
        phaseStart = std::max(fineLow, lowerFocal);
        phaseEnd = std::min(fineHigh, upperFocal);
        break;
    default:
        return;
    }
    currentFocal = phaseStart;
}

bool OldSingleRowAlign::for_condition(int p)
{
    if (p > 2)
        return false;
    // The order of the two ends gives the direction, so one test serves falling and rising phases.
    // Both ends are included.
    return phaseStart <= phaseEnd ? currentFocal <= phaseEnd : currentFocal >= phaseEnd;
}

void OldSingleRowAlign::for_inc(int p)
{
    if (p > 2)
        return;
    const bool up = phaseStart <= phaseEnd;
    if (p < 2) {
        // Coarse steps are 1 below 80 and 5 percent from there on, for example 4 at 80 and 5 at
        // 100.
        const double step = currentFocal >= 80.0 ? currentFocal / 20.0 : 1.0;
        currentFocal += up ? step : -step;
        return;
    }
    // The fine range is cut into tenths, but no finer than 0.25. A range of 39.5 to 40.5 gives
    // 39.5, 39.75, 40, 40.25 and 40.5; a range of 97.5 to 102.5 moves by 0.5. The minimum also
    // keeps a tiny range from stalling the loop.
    double step = (phaseEnd - phaseStart) / 10.0;
    if (step < 0.25)
        step = up ? 0.25 : -0.25;
    currentFocal += step;
}

// Sweeps candidate focal lengths over one pair and stores the best in the configuration. The right
// image must already carry its overlap from alignImage; the images themselves stay unwarped, since
// RefineCompare works on copies.
bool OldSingleRowAlign::RefineFocalLength(std::vector<PanoImage*>* images, int index)
{
    if (!images || !panoConfig || index < 0 || int(images->size()) < index + 2)
        return false;
    _panoconfig& pc = *panoConfig;
    PanoImage* A = (*images)[size_t(index)];
    PanoImage* B = (*images)[size_t(index) + 1];
    if (!A || !B)
        return false;
    const AlignSettings cfg = alignSettings();
    lowerFocal = 10.0;
    upperFocal = 280.0;
    // A horizon of 0.5 keeps the lower limit at 10; a horizon of 0 raises it to 25.
    if (!pc.spherical)
        lowerFocal = 10.0 + 30.0 * std::fabs(0.5 - pc.horizon);
    if (pc.focalSearchMode == 2)
        return true;
    if (pc.focalSearchMode == 1) {
        // The finite test comes first because a NaN would pass through the clamp.
        double given = std::isfinite(pc.userFocalLength) ? pc.userFocalLength : cfg.defaultFocal;
        given = std::clamp(given, lowerFocal, 280.0);
        pc.userFocalLength = given;
        // The range is a percentage of the given length, and the ends are cut to whole numbers: 35
        // with a range of 10 gives t = 3.5 and limits 31 and 38.
        const double t = pc.focalSearchRange * given / 100.0;
        lowerFocal = std::max(lowerFocal, double(int(given - t)));
        upperFocal = std::min(280.0, double(int(given + t)));
        sweepStart_ = given;
    } else {
        sweepStart_ = cfg.defaultFocal;
    }
    // Overlap 0 is what alignImage leaves when it fails early, so there is nothing to compare.
    if (B->srState.offsetX == 0)
        return false;

    // One factor from the smallest of the four sides serves both images, so the overlap and
    // vertical offset can be divided by the same g.
    const int g = reductionFactor(std::min({A->width, A->height, B->width, B->height}), cfg.minSweepSize);
    std::unique_ptr<PanoImage> a, b;
    bool detailed = false;
    if (!reducedEmbossedPair(A, B, g, 260.0, a, b, detailed))
        return false;
    b->srState.offsetX = B->srState.offsetX / g;
    b->srState.offsetY = B->srState.offsetY / g;

    // Any score RefineCompare accepts lies below 196608 and so beats this start value. A bestFocal
    // of -1 marks that nothing has scored yet.
    bestScore = 1e10;
    bestFocal = -1.0;
    bestShiftX = bestShiftY = 0;
    bestWindowFrom = bestWindowTo = bestWindowBase = 0;
    fineLow = fineHigh = 0.0;
    setStatus(tr("Brennweite abschätzen..."));
    // Only an estimate of the coarse steps for the progress bar: it counts in whole numbers from
    // the lower limit, while the real sweep starts in between and takes fractional steps.
    int n = 0;
    for (int v = int(lowerFocal); v <= upperFocal; v += v < 80 ? 1 : v / 20)
        ++n;

    bool cancelled = false;
    int k = 0;
    for (phase = 0; phase < 3 && !cancelled; ++phase) {
        if (phase < 2) {
            // Each coarse phase starts again with a window of -5 to 5. Within a phase
            // RefineCompare moves the window along, so each length starts searching where the
            // previous one matched.
            windowFrom = -5;
            windowTo = 5;
            windowBase = 0;
        } else {
            // Only a sweep that scored has a fine range.
            if (bestFocal < 0.0)
                break;
            windowFrom = bestWindowFrom;
            windowTo = bestWindowTo;
            windowBase = bestWindowBase;
        }
        for_init(phase);
        if (phase == 2 && phaseStart == phaseEnd)
            break;
        for (; for_condition(phase); for_inc(phase)) {
            if (phase < 2)
                setProgress(k++, n + n / 10);
            else
                setProgress(int(currentFocal - phaseStart + n), int(phaseEnd - phaseStart + n));
            int sx = 0, sy = 0;
            // The result can be ignored: a success updates the best fields and the window, a
            // failure leaves both alone.
            RefineCompare(a.get(), b.get(), currentFocal, 0.0, &windowFrom, &windowTo, &windowBase, &sx, &sy,
                          detailed);
            if (canceled()) {
                cancelled = true;
                break;
            }
        }
    }

    // Without any score the old focal length stays. After a cancel the best length found so far is
    // still stored.
    if (bestFocal > 0.0)
        pc.focalLength = bestFocal;
    // The sweep compared with barrel 0, so its focal length belongs to a barrel distortion of 0.
    pc.barrelDistortion = 0;
    // The mode must be saved before the next line overwrites it.
    pc.focalSearchResult = pc.focalSearchMode;
    pc.focalSearchMode = 2;
    if (pc.srBarrelMode == 1 || pc.srBarrelMode == 3)
        pc.srBarrelMode = 2;
    return !cancelled;
}

// Scores one focal length; lower is better, and -1 means no comparison. from, to and base are read
// and then moved by the shift found: -5, 5 and 0 with a shift of 2 become -3, 7 and 2.
double OldSingleRowAlign::RefineCompare(PanoImage* a, PanoImage* b, double focal, double barrel, int* from, int* to,
                                        int* base, int* shiftX, int* shiftY, bool detailed)
{
    if (!a || !b || !panoConfig || !from || !to || !base)
        return -1.0;
    std::unique_ptr<PanoImage> ac, bc;
    try {
        // Warping changes the image, so each candidate gets fresh copies and the reduced pair
        // stays usable for the next one.
        ac = std::make_unique<PanoImage>(a);
        bc = std::make_unique<PanoImage>(b);
        const auto warp = [&](PanoImage* img) {
            return legacyWarp ? img->focal_correction_old(panoConfig, focal, barrel, nullptr, 0.0, 0.0, true, false,
                                                          false, nullptr)
                              : img->focal_correction(panoConfig, focal, barrel, nullptr, 0.0, 0.0, nullptr, true,
                                                      false, false, nullptr);
        };
        if (!warp(ac.get()) || !warp(bc.get()))
            return -1.0;
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    bc->srState.offsetX = b->srState.offsetX;
    bc->srState.offsetY = b->srState.offsetY;
    if (bc->srState.offsetX <= 1)
        return -1.0;

    int dx = 0, dy = 0;
    const double score = PanoImage::align(ac.get(), bc.get(), &dx, &dy, *from, *to, *base, detailed);
    // The start score back means no placement of the window was compared.
    if (score < 0.0 || score >= kNoPlacement)
        return -1.0;
    if (shiftX)
        *shiftX = dx;
    if (shiftY)
        *shiftY = dy;
    *from += dx;
    *to += dx;
    *base += dx;
    // The window is stored after its move, so the fine phase starts where this length matched
    // best.
    if (score < bestScore) {
        bestScore = score;
        bestFocal = focal;
        bestWindowFrom = *from;
        bestWindowTo = *to;
        bestWindowBase = *base;
        bestShiftX = dx;
        bestShiftY = dy;
        // The fine range reaches half a coarse step to each side: 97.5 to 102.5 around 100, 39.5
        // to 40.5 around 40. Changes made during phase 2 do not affect it, since for_init has
        // already copied the ends.
        if (focal >= 80.0 && phase <= 1) {
            fineLow = focal - focal / 40.0;
            fineHigh = focal + focal / 40.0;
        } else {
            fineLow = focal - 0.5;
            fineHigh = focal + 0.5;
        }
    }
    return score;
}

} // namespace orx
