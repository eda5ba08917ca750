/*
 * Blends batches of images into an accumulated result band by band in frequency, with each pyramid
 * level held in disk-backed images as 16-bit colour plus one transparency byte, where 255 means no
 * data. The batch is reduced level by level, each level but the coarsest is replaced by its
 * difference from the expanded next level, the levels are merged under masks, and summing from
 * coarse to fine restores the picture. The level loops cut a rectangle into stripes or rows, pass
 * a context struct to a worker function on the pool, and rethrow on the calling thread what a
 * worker recorded in WorkerFailure. The rectangle is halved along with the level, so it always
 * refers to the finer level of the current pair.
 */
#include "core/blending/disk_blend_pyramid.h"

#include "core/blending/disk_blend_filters.h"

#include "core/blending/detail/parallel_rows.h"
#include "core/blending/detail/pyramid_rows.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace orx::OxRenderer {

using Mgr = DiskStreamImgManager;

namespace {

using detail::guarded;
using detail::ParallelStore;
using detail::WorkerFailure;

int poolThreads()
{
    return std::clamp(FuncThread::numberOfCores(), 1, 8);
}

// Several stripes per thread, so that a thread slowed down by other work on
// the machine does not hold up the loop; one stripe on one thread.
int stripeWidthFor(int w)
{
    const int threads = poolThreads();
    const int stripes = threads == 1 ? 1 : 4 * threads;
    // With 8 threads a 10000 pixel row gives 32 stripes of 313 columns, while a 1000 pixel row
    // would give 32 columns each and is held at the minimum of 64.
    return std::max(64, (w + stripes - 1) / stripes);
}

// Rows per band of the one-pass builds: kBand per thread, so that each loop
// gives every thread as much work as one thread has alone. Any band height
// gives the same pixels: a band's reduction reads the fine rows before the
// previous band turns them into a Laplacian level.
int bandRows()
{
    return DiskBlendPyramid::kBand * poolThreads();
}

// The last stripe is cut at the right edge: columns 10 to 210 in steps of 64 give 10-74, 74-138,
// 138-202 and 202-210. Stripes of one rectangle do not overlap, which lets workers write to the
// same rows at once.
_trect stripeOf(const _trect& r, int t, int s)
{
    return {r.left + t * s, r.top, std::min(r.left + (t + 1) * s, r.right), r.bottom};
}

// Rounds all four edges down, as levelSize does with the sizes: a right edge of 101 becomes 50,
// the width of the next level, so a clamped rectangle stays inside it.
_trect halve(const _trect& q)
{
    return {q.left / 2, q.top / 2, q.right / 2, q.bottom / 2};
}

// A rectangle wholly outside the image comes out empty or inverted; stripeCount turns both into
// zero stripes.
_trect clampTo(const _trect& r, int w, int h)
{
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
}

// The size of a real image wins over the recorded one, which serves only a level that holds
// neither colour nor alpha.
int levelWidth(const _disk_pyramid_level& l)
{
    return l.colour ? l.colour->width : (l.alpha ? l.alpha->width : l.width);
}

int levelHeight(const _disk_pyramid_level& l)
{
    return l.colour ? l.colour->height : (l.alpha ? l.alpha->height : l.height);
}

// Sets whole rows, whatever rectangle is being worked on. One byte value is repeated, so it suits
// the one-byte transparency planes: 255 empties a level, 0 makes it opaque.
void fillBytes(DiskStreamImage* im, unsigned char v)
{
    if (!im)
        return;
    const size_t bytes = size_t(im->width) * size_t(im->bytesPerPixel);
    for (int y = 0; y < im->height; ++y) {
        detail::RowLock row(im, y, false);
        std::memset(row.data(), v, bytes);
    }
}

// One context is shared by all stripes of a loop and lives on the caller's stack, so the loop must
// have ended before it goes out of scope. The rectangle is in fine-level coordinates.
struct ReduceContext {
    _disk_pyramid_level* fine;
    _disk_pyramid_level* coarse;
    _trect* rect;
    bool wrap;
    bool binaryAlpha;
    int stripeWidth;
    WorkerFailure* failure;
};

struct LaplaceContext {
    _disk_pyramid_level* fine;
    _disk_pyramid_level* coarse;
    _trect* rect;
    // 0 is passed to build a Laplacian level and 1 to sum the pyramid up; in the row kernels, mode
    // 0 subtracts the expansion and mode 1 adds it, clamped to 0..32767.
    int mode;
    bool wrap;
    // In the row kernels full support means that a fine pixel changes only if its coarse taps
    // reach the whole weight of 64; otherwise some weight is enough and the sum is divided by it.
    bool fullSupport;
    int stripeWidth;
    WorkerFailure* failure;
};

struct MergeContext {
    _disk_pyramid_level* acc;
    _disk_pyramid_level* batch;
    // May be null: a level beyond the end of the mask pyramid is merged without a mask.
    _disk_pyramid_level* mask;
    _trect* rect;
    bool dither;
    int stripeWidth;
    // Together with level and row this feeds the dither, so the result does not depend on which
    // thread takes which stripe.
    uint32_t base;
    int level;
    WorkerFailure* failure;
};

// Returns the number of stripes and stores their width in s. For an empty or inverted rectangle it
// returns 0 and leaves s as it was, which is why callers set it to 0 first. With 8 threads, 1000
// columns give a width of 64 and 16 stripes.
int stripeCount(const _trect& r, int* s)
{
    const int w = r.right - r.left;
    if (w <= 0 || r.bottom <= r.top)
        return 0;
    *s = stripeWidthFor(w);
    return (w + *s - 1) / *s;
}

void runLoop(tLoopBody body, void* ctx, int from, int to, tPyramidProgress progress)
{
    if (to > from)
        multiThreadedLoop(body, ctx, 0, from, to, progress, -1, -1, 10, -1);
}

} // namespace

void reduceLevel_func(int t, void* p)
{
    auto* c = static_cast<ReduceContext*>(p);
    // An exception must not leave a pool thread: guarded keeps it in the shared failure, and the
    // thread that started the loop rethrows it once the loop is done.
    guarded(c->failure, [&] {
        _trect s = stripeOf(*c->rect, t, c->stripeWidth);
        DiskBlendPyramid::reduceLevel(c->fine, c->coarse, &s, c->wrap, nullptr, c->binaryAlpha, false);
    });
}

void laplaceLevel_func(int t, void* p)
{
    auto* c = static_cast<LaplaceContext*>(p);
    guarded(c->failure, [&] {
        _trect s = stripeOf(*c->rect, t, c->stripeWidth);
        DiskBlendPyramid::buildLaplaceLevel(c->fine, c->coarse, &s, c->mode, c->wrap, nullptr, c->fullSupport);
    });
}

// Merges one stripe of the batch level into the accumulated level, row by row. Several workers
// hold the same row at once, but each writes only its own columns s.left to s.right.
void mergeLevel_func(int t, void* p)
{
    auto* c = static_cast<MergeContext*>(p);
    guarded(c->failure, [&] {
        const _trect s = stripeOf(*c->rect, t, c->stripeWidth);
        for (int y = s.top; y < s.bottom; ++y) {
            detail::RowLock aCol(c->acc->colour, y, false), aAl(c->acc->alpha, y, false);
            detail::RowLock bCol(c->batch->colour, y, true), bAl(c->batch->alpha, y, true);
            detail::RowLock m(c->mask ? c->mask->alpha : nullptr, y, true);
            // Only the mask may be missing; a row lacking any of the other four planes is skipped
            // and the accumulated row keeps its contents.
            if (!aCol.data() || !aAl.data() || !bCol.data() || !bAl.data())
                continue;
            DiskBlendPyramid::mergeRow(reinterpret_cast<short*>(aCol.data()),
                                       reinterpret_cast<const short*>(bCol.data()), aAl.data(), bAl.data(), s.left,
                                       s.right, m.data(), c->dither, c->base, c->level, y);
        }
    });
}

namespace {

// Both halves describe the same band, stripe width and failure; the worker takes its stripe from
// the Laplace half.
struct LaplaceMergeContext {
    LaplaceContext laplace;
    MergeContext merge;
};

// What the row callback needs beyond the row number: the merge settings and the columns of its own
// stripe, since the rectangle in MergeContext spans the whole band.
struct StripeMerge {
    MergeContext* merge;
    _trect stripe;
};

} // namespace

// A stripe of the batch level turned Laplacian and merged row by row: the
// merge of a row reads only that row of the batch, which its expansion has
// just written, and the expansion reads only the coarser batch level.
void laplaceMergeLevel_func(int t, void* p)
{
    auto* c = static_cast<LaplaceMergeContext*>(p);
    // Captures nothing, so it can be handed over as a plain function; its state arrives through q.
    const auto mergeStripeRow = [](int y, void* q) {
        auto* m = static_cast<StripeMerge*>(q);
        MergeContext* mc = m->merge;
        detail::RowLock aCol(mc->acc->colour, y, false), aAl(mc->acc->alpha, y, false);
        detail::RowLock bCol(mc->batch->colour, y, true), bAl(mc->batch->alpha, y, true);
        detail::RowLock mk(mc->mask ? mc->mask->alpha : nullptr, y, true);
        if (!aCol.data() || !aAl.data() || !bCol.data() || !bAl.data())
            return;
        DiskBlendPyramid::mergeRow(reinterpret_cast<short*>(aCol.data()),
                                   reinterpret_cast<const short*>(bCol.data()), aAl.data(), bAl.data(),
                                   m->stripe.left, m->stripe.right, mk.data(), mc->dither, mc->base, mc->level, y);
    };
    guarded(c->laplace.failure, [&] {
        _trect s = stripeOf(*c->laplace.rect, t, c->laplace.stripeWidth);
        StripeMerge m{&c->merge, s};
        // The coarser batch level must still be Gaussian here. That holds because
        // buildLaplaceNMerge goes from fine to coarse and alters level k + 1 only after level k is
        // finished.
        DiskBlendPyramid::buildLaplaceLevelRows(c->laplace.fine, c->laplace.coarse, &s, c->laplace.mode,
                                                c->laplace.wrap, nullptr, c->laplace.fullSupport, mergeStripeRow, &m);
    });
}

// The row-wise counterpart of mergeLevel_func: the loop index is the image row itself and the full
// width of the rectangle is merged, so the stripe width in the context goes unused.
void mergeloop(int y, void* p)
{
    auto* c = static_cast<MergeContext*>(p);
    guarded(c->failure, [&] {
        detail::RowLock aCol(c->acc->colour, y, false), aAl(c->acc->alpha, y, false);
        detail::RowLock bCol(c->batch->colour, y, true), bAl(c->batch->alpha, y, true);
        detail::RowLock m(c->mask ? c->mask->alpha : nullptr, y, true);
        if (!aCol.data() || !aAl.data() || !bCol.data() || !bAl.data())
            return;
        DiskBlendPyramid::mergeRow(reinterpret_cast<short*>(aCol.data()), reinterpret_cast<const short*>(bCol.data()),
                                   aAl.data(), bAl.data(), c->rect->left, c->rect->right, m.data(), c->dither,
                                   c->base, c->level, y);
    });
}

// Creates no levels. allocPyramid runs up to levelCount, so calcLevels has to come before it.
DiskBlendPyramid::DiskBlendPyramid(int w, int h, bool wrap360, int type, _map_section s)
    : width(w), height(h), is360(wrap360), projectionType(type), section(s)
{
}

DiskBlendPyramid::~DiskBlendPyramid()
{
    freePyramid(&accumulated);
    freePyramid(&batchLevels);
    freePyramid(&masks);
}

// Halves while both sides are at least kMinLevelSize, so the coarsest level can be smaller than
// that limit. If the limit were 16, a 100 x 40 image would go to 50 x 20 and 25 x 10 and stop: two
// reductions, three levels counting the full size.
int DiskBlendPyramid::calcLevels()
{
    int w = width, h = height, n = 0;
    while (w >= kMinLevelSize && h >= kMinLevelSize && n < kMaxReductions) {
        w /= 2;
        h /= 2;
        ++n;
    }
    levelCount = n + 1;
    return levelCount;
}

// Halves step by step, rounding down each time, so that allocation, mask building and rectangle
// growth agree on sizes: 1001 gives 500, 250, 125.
void DiskBlendPyramid::levelSize(int k, int* w, int* h) const
{
    int a = width, b = height;
    for (int i = 0; i < k; ++i) {
        a /= 2;
        b /= 2;
    }
    *w = a;
    *h = b;
}

// Appends levels first to levelCount - 1 without clearing the pyramid, so in an empty one entry 0
// is level first, not level 0. After a throw the levels already appended stay in p and are
// released by freePyramid.
void DiskBlendPyramid::allocPyramid(tPyramid* p, int first, bool maskOnly)
{
    for (int k = std::max(first, 0); k < levelCount; ++k) {
        _disk_pyramid_level l;
        levelSize(k, &l.width, &l.height);
        if (l.width <= 0 || l.height <= 0)
            throw std::length_error("pyramid level of an empty size");
        std::unique_ptr<DiskStreamImage> alpha(new DiskStreamImage(l.width, l.height, tPixelType(8), 255, 1));
        std::unique_ptr<DiskStreamImage> colour;
        if (!maskOnly)
            colour.reset(new DiskStreamImage(l.width, l.height, tPixelType(11), 0x7FFF, 2));
        // Ownership passes to the level only once both images exist, so a failed colour allocation
        // still frees the alpha image.
        l.alpha = alpha.release();
        l.colour = colour.release();
        p->push_back(l);
    }
}

// The levels hold raw pointers that the pyramid owns; this is where they are deleted. Copies of a
// level struct share these images and must not be used afterwards.
void DiskBlendPyramid::freePyramid(tPyramid* p)
{
    for (_disk_pyramid_level& l : *p) {
        for (DiskStreamImage* im : {l.colour, l.alpha})
            if (im) {
                // The status goes away with the image, so it is read before the delete and
                // gathered in errorFlag.
                if (im->getErrorStatus())
                    errorFlag = true;
                delete im;
            }
        l.colour = l.alpha = nullptr;
    }
    p->clear();
}

void DiskBlendPyramid::copyPyramid(tPyramid* dst, tPyramid* src)
{
    // The pyramids are aligned at their coarsest ends. With 6 source and 4 target levels the
    // offset is 2 and target level 0 takes source level 2; with 3 and 5 it is -2 and the first two
    // target levels are left alone.
    const long long offset = (long long)src->size() - (long long)dst->size();
    // Rows are copied band by band on the pool; the keep-alive between bands.
    const int band = std::max(100, bandRows());
    const bool mt = FuncThread::isMulticore();
    WorkerFailure failure;
    const ParallelStore store(mt);
    for (size_t i = 0; i < dst->size(); ++i) {
        const long long si = offset + (long long)i;
        if (si < 0)
            continue;
        _disk_pyramid_level& d = (*dst)[i];
        _disk_pyramid_level& s = (*src)[size_t(si)];
        // A differing size means that the pyramids do not line up; copying stops and the remaining
        // levels keep their contents.
        if (levelWidth(d) != levelWidth(s) || levelHeight(d) != levelHeight(s))
            break;
        for (auto pair : {std::make_pair(d.colour, s.colour), std::make_pair(d.alpha, s.alpha)}) {
            DiskStreamImage* to = pair.first;
            DiskStreamImage* from = pair.second;
            if (!to || !from || to->bytesPerPixel != from->bytesPerPixel)
                continue;
            const size_t bytes = size_t(to->width) * size_t(to->bytesPerPixel);
            for (int y0 = 0; y0 < to->height; y0 += band) {
                parallelFor(y0, std::min(to->height, y0 + band), [&](int y) {
                    guarded(&failure, [&] {
                        detail::RowLock a(to, y, false), b(from, y, true);
                        std::memcpy(a.data(), b.data(), bytes);
                    });
                }, mt ? -1 : 1);
                if (progress)
                    progress(-1, -1);
            }
        }
    }
    // Raised only after the loops over all levels, so on failure the target may be partly copied.
    failure.rethrow("pyramid copy failed");
}

// Doubles a mask level in both directions and makes it binary: a fine pixel is 255 where the mean
// of its coarse taps exceeds 127, else 0. The rectangle is in coarse coordinates. Missing input
// counts as nothing to do and returns true.
bool DiskBlendPyramid::expandAlphaLevel(_disk_pyramid_level* coarse, _disk_pyramid_level* fine, _trect* r)
{
    if (!coarse || !fine || !coarse->alpha || !fine->alpha || !r)
        return true;
    DiskStreamImage* c = coarse->alpha;
    DiskStreamImage* f = fine->alpha;
    const int cw = c->width, ch = c->height, fw = f->width, fh = f->height;
    const int y0 = std::max(2 * r->top, 0), y1 = std::min(2 * r->bottom, fh);
    const int x0 = std::max(2 * r->left, 0), x1 = std::min(2 * r->right, fw);
    const auto ci = [](int i, int n) { return std::clamp(i, 0, n - 1); };
    const detail::PyramidRowKernels& kernels = detail::rowKernels();
    // Each fine row reads only the coarse level: rows go to the pool.
    const auto expandRow = [&](int y) {
        const int cy = ci(y / 2, ch), cy1 = ci(y / 2 + 1, ch);
        detail::RowLock out(f, y, false);
        detail::RowLock a(c, cy, true);
        detail::RowLock b;
        if (y & 1)
            b.lock(c, cy1, true);
        unsigned char* dst = out.data();
        const unsigned char* ra = a.data();
        const unsigned char* rb = (y & 1) ? b.data() : nullptr;
        // With an odd fine width the loops stop at 2 * cw = fw - 1 when the rectangle ends at the
        // coarse width, so the last column keeps this 0. With an even width they overwrite it if
        // the rectangle reaches that far.
        dst[fw - 1] = 0;
        // Columns whose taps x / 2 and x / 2 + 1 both lie inside need no clamp.
        const int in1 = std::clamp(2 * cw - 2, x0, x1);
        // The kernel loads the right-hand neighbour for even x too and multiplies it by 0, so it
        // must stop before 2 * cw - 2: with cw = 50, x = 97 reads columns 48 and 49, but x = 98
        // would touch column 50.
        kernels.expandMaskRow(ra, rb, x0, in1, dst);
        for (int x = in1; x < x1; ++x) {
            const int cx = ci(x / 2, cw), cx1 = ci(x / 2 + 1, cw);
            // The same mean with clamped neighbours for the last columns: one, two or four taps,
            // depending on whether x and y are odd.
            int sum = ra[cx], n = 1;
            if (x & 1) {
                sum += ra[cx1];
                ++n;
            }
            if (rb) {
                sum += rb[cx];
                ++n;
                if (x & 1) {
                    sum += rb[cx1];
                    ++n;
                }
            }
            // Matches the kernel's test of sum >= 128 * n. An even split stays out: two taps of
            // 255 and two of 0 give 510 / 4 = 127, hence 0.
            dst[x] = sum / n > 127 ? 255 : 0;
        }
    };
    const bool mt = FuncThread::isMulticore() && y1 - y0 >= 64;
    WorkerFailure failure;
    {
        const ParallelStore store(mt);
        const int rows = bandRows();
        for (int b0 = y0; b0 < y1; b0 += rows) {
            if (progress)
                progress(-1, -1);
            parallelFor(b0, std::min(y1, b0 + rows), [&](int y) { guarded(&failure, [&] { expandRow(y); }); },
                        mt ? -1 : 1);
        }
    }
    failure.rethrow("mask expansion failed");
    // With an odd height the last fine row lies beyond twice the coarse height, so it repeats the
    // row above; a height of 1 has none to repeat.
    if ((fh & 1) && fh >= 3) {
        detail::RowLock out(f, fh - 1, false), src(f, fh - 2, true);
        std::memcpy(out.data(), src.data(), size_t(fw));
    }
    return true;
}

// Fills a mask pyramid in both directions from the one level that is already there: finer levels
// by binary expansion, coarser ones by Gaussian reduction. The rectangle is given in the
// coordinates of that starting level.
void DiskBlendPyramid::buildAlphaPyramid(tPyramid* m, _trect* r, int level, int)
{
    if (!m || !r || level < 0 || level >= int(m->size()))
        return;
    _trect q = *r;
    for (int j = level; j >= 1; --j) {
        expandAlphaLevel(&(*m)[size_t(j)], &(*m)[size_t(j - 1)], &q);
        int w, h;
        levelSize(j - 1, &w, &h);
        // The extra 1 takes in the odd last column or row of the finer level, and the cap keeps it
        // inside: a right edge of 50 becomes 101 if the level is 101 wide, or 100 if it is 100
        // wide.
        q = {2 * q.left, 2 * q.top, std::min(2 * q.right + 1, w), std::min(2 * q.bottom + 1, h)};
    }
    // The way down has enlarged q, so the way up starts again from the given rectangle.
    q = *r;
    const int last = std::min(levelCount, int(m->size())) - 2;
    for (int i = level; i <= last; ++i) {
        alpha255GaussDownsampling((*m)[size_t(i)].alpha, (*m)[size_t(i + 1)].alpha, &q, false, is360, progress);
        int w, h;
        levelSize(i + 1, &w, &h);
        // Right and bottom round up here, unlike in halve, so that a coarse pixel only half
        // covered by the rectangle is still included.
        q = {q.left / 2, q.top / 2, std::min((q.right + 1) / 2, w), std::min((q.bottom + 1) / 2, h)};
    }
}

// Builds levels 1 to count - 1, each from the one before it, and leaves level 0 unchanged. The
// caller's rectangle is not modified; a clamped copy follows the levels.
bool DiskBlendPyramid::buildGauss(tPyramid* p, int count, _trect* r, int)
{
    if (!p || p->empty() || !r)
        return true;
    _trect q = clampTo(*r, levelWidth((*p)[0]), levelHeight((*p)[0]));
    const int n = std::min(count, int(p->size()));
    WorkerFailure failure;
    for (int k = 1; k < n; ++k) {
        // Coarse pixels outside the rectangle are not computed, so they must start as having no
        // data rather than keep an earlier batch's transparency.
        fillBytes((*p)[size_t(k)].alpha, 255);
        {
            ParallelStore mt;
            const int rows = bandRows();
            for (int y0 = q.top; y0 < q.bottom; y0 += rows) {
                _trect band{q.left, y0, q.right, std::min(y0 + rows, q.bottom)};
                int s = 0;
                const int stripes = stripeCount(band, &s);
                ReduceContext c{&(*p)[size_t(k - 1)], &(*p)[size_t(k)], &band, is360, strictValidity, s, &failure};
                runLoop(reduceLevel_func, &c, 0, stripes, progress);
                // Checked after each band, so that no further band or coarser level is built on a
                // failed one.
                failure.rethrow("pyramid worker failed");
                if (progress)
                    progress(-1, -1);
            }
        }
        q = halve(q);
    }
    return true;
}

// Reduces each level and turns it Laplacian in a single pass over its rows, with the Laplacian
// step one band behind. The coarsest level has nothing to subtract and stays Gaussian.
bool DiskBlendPyramid::buildGaussLaplace(tPyramid* p, int, _trect* r, tPyramidProgress, int, int)
{
    if (!p || p->empty() || !r)
        return true;
    ParallelStore mt;
    WorkerFailure failure;
    _trect q = clampTo(*r, levelWidth((*p)[0]), levelHeight((*p)[0]));
    const int rows = bandRows();
    for (size_t k = 0; k + 1 < p->size(); ++k) {
        _disk_pyramid_level* F = &(*p)[k];
        _disk_pyramid_level* C = &(*p)[k + 1];
        fillBytes(C->alpha, 255);
        // Runs one round past the bottom to finish the delayed band. For rows 0 to 250 in bands of
        // 100: reduce 0-100; reduce 100-200, then Laplace 0-100; reduce 200-250, then Laplace
        // 100-200; finally Laplace 200-250.
        for (int y0 = q.top; y0 < q.bottom + rows; y0 += rows) {
            if (y0 < q.bottom) {
                _trect band{q.left, y0, q.right, std::min(y0 + rows, q.bottom)};
                int s = 0;
                const int stripes = stripeCount(band, &s);
                ReduceContext c{F, C, &band, is360, strictValidity, s, &failure};
                runLoop(reduceLevel_func, &c, 0, stripes, progress);
                failure.rethrow("pyramid worker failed");
                if (progress)
                    progress(-1, -1);
            }
            // The band before may change only now: the reduction just done still needed its last
            // Gaussian rows, and its own expansion needs coarse rows produced by that reduction.
            if (y0 - rows >= q.top) {
                _trect band{q.left, y0 - rows, q.right, std::min(y0, q.bottom)};
                int s = 0;
                const int stripes = stripeCount(band, &s);
                LaplaceContext c{F, C, &band, 0, is360, strictValidity, s, &failure};
                runLoop(laplaceLevel_func, &c, 0, stripes, progress);
                failure.rethrow("pyramid worker failed");
                if (progress)
                    progress(-1, -1);
            }
        }
        q = halve(q);
    }
    return true;
}

// Expects Gaussian batch levels, as buildGauss leaves them, and forms each Laplacian row just
// before merging it. Batch levels are used up in the process.
void DiskBlendPyramid::buildLaplaceNMerge(_trect* r, bool dither)
{
    tPyramid& A = accumulated;
    tPyramid& B = batchLevels;
    tPyramid& C = masks;
    const size_t levels = std::min(A.size(), B.size());
    if (!r || levels == 0)
        return;
    ParallelStore mt;
    WorkerFailure failure;
    // One draw per call; the pixels' dither derives from it and their position.
    const uint32_t base = ditherStep();
    _trect q = clampTo(*r, levelWidth(A[0]), levelHeight(A[0]));
    const int rows = bandRows();
    for (size_t k = 0; k < levels; ++k) {
        for (int y0 = q.top; y0 < q.bottom; y0 += rows) {
            _trect band{q.left, y0, q.right, std::min(y0 + rows, q.bottom)};
            int s = 0;
            const int stripes = stripeCount(band, &s);
            MergeContext merge{&A[k], &B[k], k < C.size() ? &C[k] : nullptr, &band, dither, s, base, int(k),
                               &failure};
            if (k + 1 < levels) {
                LaplaceMergeContext c{{&B[k], &B[k + 1], &band, 0, is360, strictValidity, s, &failure}, merge};
                runLoop(laplaceMergeLevel_func, &c, 0, stripes, progress);
            } else {
                // The coarsest common level has no partner to subtract and is merged as it stands.
                runLoop(mergeLevel_func, &merge, 0, stripes, progress);
            }
            failure.rethrow("pyramid worker failed");
            if (progress)
                progress(-1, -1);
        }
        // Level k is finished with: the next round reads only batch levels k + 1 and k + 2. Masks
        // are dropped likewise unless keepMasks retains them.
        if (B[k].colour)
            B[k].colour->setInvalid();
        if (B[k].alpha)
            B[k].alpha->setInvalid();
        if (!keepMasks && k < C.size() && C[k].alpha)
            C[k].alpha->setInvalid();
        q = halve(q);
    }
}

// Merges batch levels that are already Laplacian, such as those from buildGaussLaplace; running it
// on plain Gaussian levels would add the low frequencies several times over.
void DiskBlendPyramid::mergeLevels(_trect* r, bool dither)
{
    tPyramid& A = accumulated;
    tPyramid& B = batchLevels;
    tPyramid& C = masks;
    const size_t levels = std::min(A.size(), B.size());
    if (!r || levels == 0)
        return;
    WorkerFailure failure;
    const uint32_t base = ditherStep();
    _trect q = clampTo(*r, levelWidth(A[0]), levelHeight(A[0]));
    for (size_t k = 0; k < levels; ++k) {
        {
            ParallelStore mt;
            // The stripe width is 0 because mergeloop handles whole rows.
            MergeContext c{&A[k], &B[k], k < C.size() ? &C[k] : nullptr, &q, dither, 0, base, int(k), &failure};
            runLoop(mergeloop, &c, q.top, q.bottom, progress);
        }
        failure.rethrow("pyramid worker failed");
        q = halve(q);
        if (B[k].colour) {
            B[k].colour->setInvalid();
            B[k].colour->swapOutImage(-1);
        }
        if (!keepMasks && k < C.size() && C[k].alpha)
            C[k].alpha->setInvalid();
        if (B[k].alpha) {
            B[k].alpha->setInvalid();
            B[k].alpha->swapOutImage(-1);
        }
    }
}

// Restores the picture in place by adding to each level the expansion of the next coarser one. The
// order has to be coarse to fine, since level k + 1 must itself be complete before it is expanded.
void DiskBlendPyramid::sumUpPyramid(tPyramid* p, int, bool poles)
{
    if (!p || p->empty())
        return;
    ParallelStore mt;
    WorkerFailure failure;
    double degrees = 8.0;
    const int L = int(p->size());
    if (poles)
        poleAdjust(&(*p)[size_t(L - 1)], &degrees);
    for (int k = L - 2; k >= 0; --k) {
        _trect whole{0, 0, levelWidth((*p)[size_t(k)]), levelHeight((*p)[size_t(k)])};
        int s = 0;
        const int stripes = stripeCount(whole, &s);
        LaplaceContext c{&(*p)[size_t(k)], &(*p)[size_t(k + 1)], &whole, 1, is360, strictValidity, s, &failure};
        runLoop(laplaceLevel_func, &c, 0, stripes, progress);
        failure.rethrow("pyramid worker failed");
        if (progress)
            progress(-1, -1);
        // Only the three coarsest levels are smoothed at the pole, over 8, 4 and 2 degrees when
        // each call gets as far as halving the angle; finer levels inherit the result through the
        // expansion.
        if (poles && k >= L - 3)
            poleAdjust(&(*p)[size_t(k)], &degrees);
    }
}

void DiskBlendPyramid::poleAdjust(_disk_pyramid_level* l, double* degrees)
{
    if (projectionType != 4 || !is360 || !l || !l->colour)
        return;
    const double span = section.pitchMax - section.pitchMin;
    // Written as a negation so that a NaN span is turned away as well.
    if (!(span > 0.0))
        return;
    const int h = l->colour->height, w = l->colour->width;
    // The angle converted to rows: a level of 90 rows spanning 180 degrees gives 4 rows for 8
    // degrees. Below one row the method returns before halving, so the next finer level tries the
    // same angle.
    const double n = h / span * *degrees;
    if (n < 1.0)
        return;
    *degrees /= 2.0;
    // Rows are altered only if the section reaches the pole at -90, but the angle has been halved
    // by then either way.
    if (section.pitchMin > -89.99)
        return;
    const int M = std::min(int(n), h - 1);
    for (int y = 0; y <= M; ++y) {
        detail::RowLock col(l->colour, y, false), al(l->alpha, y, true);
        // The weight of a row's own colours rises away from the pole: with M = 4, row 0 keeps
        // nothing and becomes its mean, row 1 keeps 1/5 and row 4 keeps 4/5.
        poleAdjustMixLine(reinterpret_cast<unsigned short*>(col.data()), al.data(), double(y) / (M + 1), w);
    }
}

// Pulls each pixel with data towards the mean colour of its row; pixels without data neither count
// nor change, and a null t means that all have data. With keep 0.25, a value of 1000 and a mean of
// 2000 give 250 + 1500 = 1750.
void DiskBlendPyramid::poleAdjustMixLine(unsigned short* colour, unsigned char* t, double keep, int w)
{
    if (!colour)
        return;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int x = 0; x < w; ++x)
        if (!t || t[x] != 255) {
            for (int c = 0; c < 3; ++c)
                sum[c] += colour[3 * x + c];
            ++n;
        }
    // A row without data has no mean, and going on would divide by zero.
    if (n == 0)
        return;
    for (int x = 0; x < w; ++x)
        if (!t || t[x] != 255)
            for (int c = 0; c < 3; ++c)
                colour[3 * x + c] =
                    (unsigned short)std::trunc(colour[3 * x + c] * keep + (sum[c] / n) * (1.0 - keep) + 0.5);
}

void DiskBlendPyramid::enhanceValidRect(_trect* r)
{
    const int L = std::max(levelCount, 1);
    // The distance over which a pixel can act through all reductions: five taps reach 2 pixels,
    // doubled at every level, so 5 levels give 2 + 4 + 8 + 16 = 30 = 2^5 - 2. The cap at 40 keeps
    // the shift within 64 bits, and clamping comes before the cast to int.
    const long long m = L >= 2 ? (1LL << std::min(L, 40)) - 2 : 0;
    const auto grow = [&](long long v, long long lo, long long hi) { return int(std::clamp(v, lo, hi)); };
    r->left = grow(r->left - m, 0, width);
    r->top = grow(r->top - m, 0, height);
    r->right = grow(r->right + m, 0, width);
    r->bottom = grow(r->bottom + m, 0, height);
    // In a full panorama the left and right edges meet, so an area touching one of them continues
    // at the other; one rectangle can cover both only at full width.
    if (is360 && (r->left == 0 || r->right == width)) {
        r->left = 0;
        r->right = width;
    }
}

// Grows a rectangle in the coordinates of level k by 2^(LA - k) pixels, more for finer levels:
// with 5 accumulated levels, level 2 grows by 8 and level 4 by 2. Levels past the end grow by 1
// and take their size from levelSize.
void DiskBlendPyramid::enhanceAlphaRect(_trect* r, int k)
{
    const int LA = int(accumulated.size());
    const long long m = k >= LA ? 1 : (1LL << std::min(LA - k, 40));
    int w, h;
    if (k >= 0 && k < LA) {
        w = levelWidth(accumulated[size_t(k)]);
        h = levelHeight(accumulated[size_t(k)]);
    } else {
        levelSize(std::max(k, 0), &w, &h);
    }
    const auto grow = [&](long long v, long long hi) { return int(std::clamp<long long>(v, 0, hi)); };
    r->left = grow(r->left - m, w);
    r->top = grow(r->top - m, h);
    r->right = grow(r->right + m, w);
    r->bottom = grow(r->bottom + m, h);
    if (is360 && (r->left == 0 || r->right == w)) {
        r->left = 0;
        r->right = w;
    }
}

// Declares every pixel of a transparency image to be opaque data; a null image is ignored.
void DiskBlendPyramid::setValid(DiskStreamImage* t)
{
    fillBytes(t, 0);
}

} // namespace orx::OxRenderer
