// Automatic fine-tuning of an overlap's tiles: the strip is halved
// recursively; each half searches its displacement on reduced, embossed
// tiles around the offset inherited from its parent (coarse to fine), and
// every leaf refines its offset in steps of 8, 4, 2 and 1 pixels.

#include "core/registration/single_row/overlap.h"

#include "core/registration/image_compare.h"
#include "core/registration/single_row/detail/host.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orx {

namespace {

// Finds one displacement per tile of an overlap and stores the tiles in tiles, or in a caller's
// list. Control alternates between finetune_rek, which asks splitsAt whether to cut, and
// finetune_quarter, which searches a half and hands its improved offset back down;
// finetune_rek_end polishes a leaf. FineTune runs the whole tree at once. Alternatively
// fineTuneParts comes first, fineTunePart fills a separate list per half, and finishFineTune joins
// the lists afterwards.
struct TuneValues {
    int minTile;
    int iterations;
    int range;
    int threshold;
};

// vals as the pipeline reads them; out-of-range entries cannot stall the
// recursion or empty the search.
TuneValues tuneValues()
{
    // The minimum tile of 2 ends the halving loop in finetune_quarter: with 0, m would reach 0 and
    // 0 >= 0 would hold forever.
    return {std::max(Overlap::vals[0], 2), std::clamp(Overlap::vals[1], 0, 16), std::clamp(Overlap::vals[2], 1, 100),
            Overlap::vals[3]};
}

double meanSum(const PanoImage& img)
{
    // Reads the histogram, so do_histogram must have run; cutTiles does that after embossing.
    return img.hist.channel[0].mean + img.hist.channel[1].mean + img.hist.channel[2].mean;
}

} // namespace

tpoint Overlap::splitShift(const _trect& r, tpoint offset) const
{
    // Guards the division below.
    if (width <= 0)
        return {0, 0};
    // The shift grows with the tile's centre column: width 400, a tile from 0 to 200 and offset.x
    // 8 give 100 * 8 / 400 = 2. The products are 64-bit so that they cannot overflow an int.
    const int64_t cx = r.left + (r.right - r.left) / 2;
    return {int(cx * offset.x / width), int(cx * offset.y / width)};
}

int Overlap::brightnessCorrection() const
{
    // Half the difference, because cutTiles passes it negated for the left tile and unchanged for
    // the right: means 140 and 120 give 10.
    return int((leftHist.channel[3].mean - rightHist.channel[3].mean) * 0.5);
}

void Overlap::cutTiles(const _trect& r, tpoint s, tpoint offset, int mX, int mY, int reduction, int d,
                       PanoImage** lt, PanoImage** rt) const
{
    _trect a{r.left + s.x - mX, r.top + s.y - mY, r.right + s.x + mX, r.bottom + s.y + mY};
    _trect b{a.left - offset.x, a.top - offset.y, a.right - offset.x, a.bottom - offset.y};
    overlap2left(&a);
    overlap2right(&b);
    std::unique_ptr<PanoImage> l(left->scale2tile(a, reduction, -d));
    std::unique_ptr<PanoImage> q(right->scale2tile(b, reduction, d));
    *lt = *rt = nullptr;
    // Callers get both tiles or two null pointers.
    if (!l || !q)
        return;
    l->emboss();
    q->emboss();
    l->do_histogram(nullptr);
    q->do_histogram(nullptr);
    *lt = l.release();
    *rt = q.release();
}

void Overlap::startFineTune()
{
    const TuneValues v = tuneValues();
    tileCount = 1;
    int w = width, h = height;
    for (int i = 0; i < v.iterations; ++i) {
        // Follows the larger half of each cut, so odd sizes can be overestimated: with minTile
        // 100, a side of 199 counts as a split here, while splitsAt sees 99 and refuses.
        if ((w + 1) / 2 < v.minTile && (h + 1) / 2 < v.minTile)
            break;
        tileCount *= 2;
        if (w >= h)
            w = (w + 1) / 2;
        else
            h = (h + 1) / 2;
    }
    tileDone = 0;
}

bool Overlap::FineTune(bool progress)
{
    startFineTune();
    if (left && right && width > 0 && height > 0) {
        try {
            // A strip that is not split reaches the leaf with factor 16, hence steps 8, 4, 2, 1.
            // After a split the factor is the reduction of the last search.
            finetune_rek(_trect{0, 0, width, height}, tpoint{0, 0}, 16, 0, progress);
        } catch (...) {
            // Out of memory: the tiles found so far are used.
        }
    }
    // Warp returns early while this flag is set, so new tiles take effect only once it is cleared.
    if (right)
        right->srState.blended = false;
    return true;
}

bool Overlap::splitsAt(const _trect& r, int depth, _trect* first, _trect* second, bool* acrossX) const
{
    const TuneValues v = tuneValues();
    const int W = r.right - r.left, H = r.bottom - r.top;
    // One long enough side suffices, and the longer side is the one cut. With 0 iterations nothing
    // splits.
    if (!((W / 2 >= v.minTile || H / 2 >= v.minTile) && depth != v.iterations))
        return false;
    *acrossX = W >= H;
    if (*acrossX) {
        // An odd width gives the extra column to the second half: 301 becomes 150 and 151.
        const int mid = r.left + W / 2;
        *first = _trect{r.left, r.top, mid, r.bottom};
        *second = _trect{mid, r.top, r.right, r.bottom};
    } else {
        const int mid = r.top + H / 2;
        *first = _trect{r.left, r.top, r.right, mid};
        *second = _trect{r.left, mid, r.right, r.bottom};
    }
    return true;
}

int Overlap::fineTuneParts()
{
    startFineTune();
    if (!left || !right || width <= 0 || height <= 0)
        return 0;
    _trect a, b;
    bool acrossX = false;
    return splitsAt(_trect{0, 0, width, height}, 0, &a, &b, &acrossX) ? 2 : 1;
}

bool Overlap::fineTunePart(int k, std::vector<_tileoffset>* out)
{
    const _trect whole{0, 0, width, height};
    _trect half[2];
    bool acrossX = false;
    try {
        // Repeats the top level of finetune_rek for one half. Results go to out and progress is
        // off, so parts touch neither tiles nor tileDone.
        if (!splitsAt(whole, 0, &half[0], &half[1], &acrossX))
            finetune_rek(whole, tpoint{0, 0}, 16, 0, false, out);
        else
            finetune_quarter(half[k == 0 ? 0 : 1], tpoint{0, 0}, 0, acrossX, false, out);
    } catch (...) {
        return false;
    }
    return true;
}

void Overlap::finishFineTune(const std::vector<std::vector<_tileoffset>>& parts, const std::vector<char>& complete)
{
    for (size_t k = 0; k < parts.size(); ++k) {
        // Joined in part order, the order FineTune produces; tile_warp adds floats in that order.
        // An incomplete part still contributes what it found.
        tiles.insert(tiles.end(), parts[k].begin(), parts[k].end());
        // FineTune stops at a failed allocation: no later part would have run.
        if (k >= complete.size() || !complete[k])
            break;
    }
    if (right)
        right->srState.blended = false;
}

void Overlap::finetune_rek(_trect r, tpoint offset, int factor, int depth, bool progress,
                           std::vector<_tileoffset>* out)
{
    _trect a, b;
    bool acrossX = false;
    if (splitsAt(r, depth, &a, &b, &acrossX)) {
        // Both halves start from the same parent offset; neither sees the other's result.
        finetune_quarter(a, offset, depth, acrossX, progress, out);
        finetune_quarter(b, offset, depth, acrossX, progress, out);
        return;
    }
    _tileoffset tile{r, offset};
    finetune_rek_end(&tile, factor, progress);
    (out ? *out : tiles).push_back(tile);
}

void Overlap::finetune_quarter(_trect r, tpoint offset, int depth, bool splitAcrossX, bool progress,
                               std::vector<_tileoffset>* out)
{
    const TuneValues v = tuneValues();
    const int W = r.right - r.left, H = r.bottom - r.top;
    const tpoint s = splitShift(r, offset);
    int red = 1;
    // Halves while the short side stays at least minTile: 300 with minTile 64 goes to 150, then
    // 75, so red is 4.
    for (int m = std::min(W, H); m / 2 >= v.minTile; m /= 2)
        red *= 2;
    const int mW = std::max(1, W * v.range / 100), mH = std::max(1, H * v.range / 100);
    const int hR = std::max(1, mW / red), vR = std::max(1, mH / red);

    PanoImage *ltRaw, *rtRaw;
    cutTiles(r, s, offset, mW, mH, red, brightnessCorrection(), &ltRaw, &rtRaw);
    std::unique_ptr<PanoImage> lt(ltRaw), rt(rtRaw);
    int bj = 0, bi = 0;
    if (lt && rt) {
        double detail = PanoImage::min_detail(lt.get(), rt.get());
        // Full reach along the cut direction, a third across it. The first two depths shrink both
        // again.
        int A = splitAcrossX ? hR : std::max(1, hR / 3);
        int V = splitAcrossX ? std::max(1, vR / 3) : vR;
        if (depth == 0) {
            A = std::max(1, A / 4);
            V = std::max(1, V / 4);
        } else if (depth == 1) {
            A = std::max(1, A / 2);
            V = std::max(1, V / 2);
        }
        bool gamma = false;
        // Dark tiles, averaging below 128 per channel, get a second chance: with threshold 10,
        // detail 6 doubles to 12 and passes.
        if (detail < v.threshold && meanSum(*lt) < 384.0 && meanSum(*rt) < 384.0) {
            detail *= 2.0;
            gamma = true;
        }
        if (detail > v.threshold) {
            double best = 10000000.0, atZero = 10000000.0;
            const int level = std::min(35, int(detail));
            // The upper end is excluded: a reach of 1 tries -1 and 0.
            for (int i = -V; i < V; ++i)
                for (int j = -A; j < A; ++j) {
                    // The displacement is shared half and half between the tiles.
                    const double sc = ImageCompare::tile_compare(lt.get(), rt.get(), -(j / 2), -(i / 2), j - j / 2,
                                                                 i - i / 2, hR, vR, level, gamma);
                    if (i == 0 && j == 0)
                        atZero = sc;
                    if (sc < best) {
                        best = sc;
                        bj = j;
                        bi = i;
                    }
                }
            // Without a score at zero displacement, the winner is discarded.
            if (atZero >= 10000000.0)
                bj = bi = 0;
        }
    }
    // Freed before recursing, so that parent levels hold no pixels.
    lt.reset();
    rt.reset();
    // Back to full pixels: red 4 and bj 3 move offset.x by -12.
    finetune_rek(r, tpoint{offset.x - red * bj, offset.y - red * bi}, red, depth + 1, progress, out);
}

void Overlap::finetune_rek_end(_tileoffset* tile, int factor, bool progress)
{
    const TuneValues v = tuneValues();
    const int D = brightnessCorrection();
    // h is both the reduction and the step, so one reduced pixel is h real ones. Factor 8 with bdx
    // 1, -1, 0 adds 4 - 2 = 2 pixels. A failed step also ends the finer ones.
    while (factor > 1) {
        const int h = factor / 2;
        PanoImage *ltRaw, *rtRaw;
        cutTiles(tile->rect, splitShift(tile->rect, tile->offset), tile->offset, h, h, h, D, &ltRaw, &rtRaw);
        std::unique_ptr<PanoImage> lt(ltRaw), rt(rtRaw);
        double best = 10000000.0;
        int bdx = 0, bdy = 0;
        if (lt && rt && PanoImage::min_detail(lt.get(), rt.get()) > v.threshold) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double sc = ImageCompare::compare(lt.get(), rt.get(), dx, dy);
                    if (sc < best) {
                        best = sc;
                        bdx = dx;
                        bdy = dy;
                    }
                }
        }
        // Too few present pixels or too little detail: keep the inherited offset.
        if (!refinementStepTaken(best))
            break;
        tile->offset.x += h * bdx;
        tile->offset.y += h * bdy;
        factor = h;
    }
    // Counted only for the progress: parts of one overlap may run at once.
    if (progress) {
        srdetail::setProgress(tileDone, tileCount);
        ++tileDone;
    }
}

} // namespace orx
