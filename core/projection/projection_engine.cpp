/*
 * Walks a target rectangle tile by tile and hands the caller, row by row, the source position of
 * the pixels of the images that cover it. After the settings from init(), update() must run before
 * map(): it sizes the row buffers and stores an inverse mapper and the covered rectangles per
 * image. map() cuts the target into stripes, mapStripe() gathers the tiles of one grid cell into
 * one slot, and renderQueued() shares the queued slots among pool threads, which map rows exactly
 * or interpolate between sparse samples. Queue, callbacks and buffers are members, so an object
 * serves one map() at a time.
 */
#include "core/projection/projection_engine.h"

#include "core/blending/disk_stream_image.h"
#include "core/image/thread_pool.h"
#include "core/projection/clipping.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRenderer {

namespace {

// In 64 bits, so that hostile sizes cannot overflow.
long long ceilDiv(long long a, long long b)
{
    // Rounds up for a positive a; b must be positive, which init() ensures by raising the tile
    // sizes to at least 1. With a = 257 and b = 128 the result is 384 / 128 = 3 cells. An empty or
    // negative length gives 0 cells.
    return a <= 0 ? 0 : (a + b - 1) / b;
}

bool valid(const _t2DR& p)
{
    // Zero has to pass, because panorama sources return 0 for every valid position.
    return p.z >= 0.0;
}

void mapExact(const Mapper& m, _t2DR& p, int x, int y)
{
    // The mapping works in place, so the pixel position goes in first. The returned bool can be
    // dropped because a failure also leaves the third value negative, which valid() reads later.
    p = {double(x), double(y), 0.0};
    m.inverseTransform(p);
}

// Exact segment: every pixel through the general inverse mapping. The
// mapper's line paths trade the last bits for speed (angle addition along the
// row, restarted from the segment's first pixel), which would make the result
// depend on where tiles begin; the general path gives every pixel the same
// position whatever the tiling.
void mapExactLine(const Mapper& m, _t2DR* line, int x0, int x1, int y)
{
    for (int x = x0; x < x1; ++x)
        mapExact(m, line[x], x, y);
}

void lerp(_t2DR& out, const _t2DR& a, const _t2DR& b, double w)
{
    // The third value is blended too. With both ends valid and w between 0 and 1 it stays
    // non-negative, so the filled pixel also passes valid().
    out.x = a.x + (b.x - a.x) * w;
    out.y = a.y + (b.y - a.y) * w;
    out.z = a.z + (b.z - a.z) * w;
}

// Both ends valid but on different sides of a 360-degree source's seam.
bool acrossSeam(const Mapper& m, const _t2DR& a, const _t2DR& b)
{
    // Neighbouring samples normally lie close together, so a jump wider than the source's centreX
    // is taken as a wrap. With centreX = 2000, x = 3990 and x = 10 differ by 3980; blending them
    // halfway would give 2000, on the far side of the panorama.
    return std::fabs(a.x - b.x) > m.inverseSrcTransform().derived.centreX;
}

} // namespace

Projection::Projection(bool approximate, int tileWidth, int tileHeight, int approxStep)
{
    init(approximate, tileWidth, tileHeight, approxStep);
}

Projection::~Projection()
{
    cleanUp();
}

void Projection::init(bool approximate, int tileWidth, int tileHeight, int approxStep)
{
    // Only the settings change here; the row buffers and slots follow at the next layOut(). The
    // lower limit of 1 keeps the cell divisions and the grid loops from working with a zero step.
    approximate_ = approximate;
    tileWidth_ = std::max(1, tileWidth);
    tileHeight_ = std::max(1, tileHeight);
    approxStep_ = std::max(1, approxStep);
}

void Projection::layOut(unsigned count, int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    imageCount_ = count;
    stripeImages_.clear();
    stripeImages_.reserve(count);
    // The buffers also follow a mode or step change, so that a caller that
    // skips cleanUp before init still gets rows of the right length.
    if (width != bufferWidth_ || approximate_ != bufferApprox_ || approxStep_ != bufferStep_) {
        // Rows are indexed by absolute x, so each one spans the full width whatever the tile
        // width. Approximate mode holds two grid rows and the step - 1 rows between them at once:
        // a step of 8 needs 9 rows.
        const size_t entries = size_t(width) * (approximate_ ? size_t(approxStep_) + 1 : 1);
        // All old buffers are released before the first new one is allocated, so that the two sets
        // never occupy memory together.
        for (auto& b : lineBuffers_)
            b.reset();
        for (auto& b : lineBuffers_)
            b.reset(entries ? new _t2DR[entries] : nullptr);
        bufferWidth_ = width;
        bufferApprox_ = approximate_;
        bufferStep_ = approxStep_;
    }
    width_ = width;
    height_ = height;
    const long long cells = ceilDiv(width, tileWidth_) * ceilDiv(height, tileHeight_);
    // At least one slot must exist, since mapStripe() refers to slots_[queuedSlots_] before it
    // knows whether the cell holds a tile. The upper limit bounds the queue; larger targets are
    // rendered in several batches.
    slotCapacity_ = int(std::clamp<long long>(cells, 1, kMaxSlots));
    queuedSlots_ = totalCells_ = doneSlots_ = 0;
    progress_ = nullptr;
    progressRange_ = nullptr;
    slots_.assign(size_t(slotCapacity_), {});
    if (mappers_.size() != count)
        mappers_.assign(count, Mapper());
    covered_.assign(count, {});
}

void Projection::update(unsigned count, std::vector<std::vector<_t2DR>>& outlines,
                        const std::vector<mappingTransform>& forwardSources,
                        const std::vector<mappingTransform>& inverseSources, int width, int height,
                        const mappingTransform& target, const mappingTransform& targetInverse, bool clipFlag)
{
    // The shortest list decides, so that each remaining index is good for the outlines and both
    // source lists. Images beyond it are left out.
    count = unsigned(std::min<size_t>({count, outlines.size(), forwardSources.size(), inverseSources.size()}));
    layOut(count, width, height);
    _trect whole{0, 0, width_, height_};
    for (unsigned i = 0; i < count; ++i) {
        // The two directions split the work: the inverse pair later maps target pixels back to the
        // source, while the forward pair is needed only here, to find which target rectangles the
        // outline covers.
        mappers_[i] = Mapper(true, inverseSources[i], targetInverse);
        Clipping(forwardSources[i], target, clipFlag).boundingBox(outlines[i], whole, covered_[i], nullptr);
    }
}

int Projection::map(_trect& target, tProjectionLineCallback line, void* user, _trect* outBounds,
                    tProjectionProgress progress, _tprogress_info* range, tProjectionStripeCallback stripe)
{
    return mapStripes(nullptr, target, line, user, outBounds, progress, range, stripe);
}

int Projection::map(std::vector<int>& images, _trect& target, tProjectionLineCallback line, void* user,
                    _trect* outBounds, tProjectionProgress progress, _tprogress_info* range,
                    tProjectionStripeCallback stripe)
{
    return mapStripes(&images, target, line, user, outBounds, progress, range, stripe);
}

int Projection::mapStripes(const std::vector<int>* images, _trect& T, tProjectionLineCallback line, void* user,
                           _trect* outBounds, tProjectionProgress progress, _tprogress_info* range,
                           tProjectionStripeCallback stripe)
{
    // The pool threads get nothing but the object pointer and a slot number, so the callbacks and
    // the user pointer have to be reachable through members.
    lineCallback_ = line;
    user_ = user;
    progress_ = progress;
    progressRange_ = range;
    stripeCallback_ = stripe;
    // Filled before the early return, so the caller gets bounds even for an empty target or
    // without a line callback.
    if (outBounds)
        getBoundingBox(T, outBounds);
    if (T.right <= T.left || T.bottom <= T.top || !line)
        return 0;
    const long long stripes = ceilDiv((long long)T.bottom - T.top, tileHeight_);
    // The product is formed in 64 bits and capped at 2^30 to fit the int counter. It counts all
    // grid cells of the target, including those that will turn out empty, and serves only the
    // progress figures.
    totalCells_ = int(std::min<long long>(stripes * ceilDiv((long long)T.right - T.left, tileWidth_), 1 << 30));
    doneSlots_ = 0;
    for (long long s = 0; s < stripes; ++s) {
        const long long top = T.top + s * tileHeight_;
        const _trect rect{T.left, int(top), T.right, int(std::min<long long>(top + tileHeight_, T.bottom))};
        stripeImages_.clear();
        auto consider = [&](int i) {
            if (i < 0 || unsigned(i) >= imageCount_)
                return;
            for (const _trect& r : covered_[size_t(i)])
                if (rect.top < r.bottom && r.top < rect.bottom) {
                    // One vertical hit is enough and the search stops there. mapStripe() goes
                    // through all rectangles of a listed image, so listing it once per rectangle
                    // would render its tiles repeatedly.
                    stripeImages_.push_back(i);
                    return;
                }
        };
        // Both branches run from the last entry to the first. This order carries over into the
        // slots and so into the line callbacks of a cell. Indices out of range are dropped by
        // consider().
        if (images)
            for (auto it = images->rbegin(); it != images->rend(); ++it)
                consider(*it);
        else
            for (int i = int(imageCount_) - 1; i >= 0; --i)
                consider(i);
        mapStripe(rect, int(s));
    }
    // Renders the last batch, which as a rule has not reached the slot capacity.
    renderQueued();
    return 0;
}

void Projection::mapStripe(const _trect& stripe, int stripeIndex)
{
    // Only the columns that the stripe's images can reach hold tiles; the
    // others would take no slot, so they are not visited at all.
    long long reachLeft = stripe.right, reachRight = stripe.left;
    for (int i : stripeImages_)
        for (const _trect& r : covered_[size_t(i)]) {
            reachLeft = std::min<long long>(reachLeft, std::max(r.left, stripe.left));
            reachRight = std::max<long long>(reachRight, std::min(r.right, stripe.right));
        }
    // Columns are counted from the stripe's left edge, so the grid stays the same whatever the
    // images cover. With left = 0, tiles of 256 and a reach of 300 to 700, firstColumn is 1 and
    // columns is 3, so cells 1 and 2 are visited. Without any reach the starting values stay
    // crossed and the loop does not run.
    const long long firstColumn = reachLeft < reachRight ? (reachLeft - stripe.left) / tileWidth_ : 0;
    const long long columns = reachLeft < reachRight ? ceilDiv(reachRight - stripe.left, tileWidth_) : 0;
    for (long long c = firstColumn; c < columns; ++c) {
        const long long left = stripe.left + c * tileWidth_;
        const int cx0 = int(left);
        const int cx1 = int(std::min<long long>(left + tileWidth_, stripe.right));
        std::vector<_tProjectionTile>& slot = slots_[size_t(queuedSlots_)];
        slot.clear();
        // All images of a cell go into the same slot and are therefore rendered by one thread in
        // list order. Cells of different slots may finish in any order.
        for (int i : stripeImages_)
            for (const _trect& r : covered_[size_t(i)]) {
                const int x0 = std::max(r.left, cx0), x1 = std::min(r.right, cx1);
                const int y0 = std::max(r.top, stripe.top), y1 = std::min(r.bottom, stripe.bottom);
                if (x0 < x1 && y0 < y1)
                    slot.push_back({x0, y0, x1, y1, i, stripeIndex});
            }
        // A slot without tiles is not counted, so the next cell reuses it. Without a stripe
        // callback a batch may hold cells from several stripes.
        if (!slot.empty() && ++queuedSlots_ >= slotCapacity_)
            renderQueued();
    }
    if (stripeCallback_) {
        // The stripe callback may rely on the stripe's rows having been delivered, so the queue is
        // emptied first, even when it is far from full.
        renderQueued();
        stripeCallback_(stripe.top, user_);
    }
}

void Projection::renderQueued()
{
    if (queuedSlots_ == 0)
        return;
    const bool multicore = FuncThread::isMulticore();
    if (multicore)
        DiskStreamImgManager::allowMultithreaded(true);
    int total = 1, offset = 0;
    // Scales the counters so that this run fills only its share of a longer progress. For 100
    // cells, from = 20, to = 70 and scale = 100, span is 0.5, total becomes 200 and the first
    // offset is 40: the run goes from 40/200 to at most 140/200, that is from 20 to 70 percent.
    if (progressRange_ && progressRange_->scale > 0.0) {
        total = totalCells_;
        const double span = (progressRange_->to - progressRange_->from) / progressRange_->scale;
        if (span > 0.0)
            total = int(totalCells_ / span + 0.5);
        offset = int(doneSlots_ + progressRange_->from * total / progressRange_->scale);
    }
    // Slots cost from nothing (outside every photograph) to full tiles: each
    // thread takes the next slot when it is free, not every k-th one.
    multiThreadedLoop(tile_loop, this, 0, 0, queuedSlots_, progress_, offset, total, 32, 0);
    // Added after the loop, because the offset of a batch must count only the batches before it.
    doneSlots_ += queuedSlots_;
    queuedSlots_ = 0;
    if (multicore)
        DiskStreamImgManager::allowMultithreaded(false);
}

void Projection::tile_loop(int slot, void* self)
{
    auto* p = static_cast<Projection*>(self);
    if (p->approximate_)
        p->mapTileApprox(slot);
    else
        p->mapTileExact(slot);
}

_t2DR* Projection::lineBuffer() const
{
    // Each pool thread has its own slot number (0 for the caller of the loop),
    // so no two threads of a batch share a buffer whatever the slot order.
    return lineBuffers_[FuncThread::getThreadSlot() % kLineBuffers].get();
}

void Projection::mapTileExact(int slot)
{
    const std::vector<_tProjectionTile>& tiles = slots_[size_t(slot)];
    if (tiles.empty())
        return;
    _t2DR* buffer = lineBuffer();
    ColumnYaws& yaws = columnYaws_[FuncThread::getThreadSlot() % kLineBuffers];
    for (const _tProjectionTile& t : tiles) {
        // A true answer from the skip callback drops the tile whole: no line callback is made for
        // it.
        if (skip_ && skip_(t.image, t.x0, t.y0, t.x1, t.y1, user_))
            continue;
        const Mapper& m = mappers_[size_t(t.image)];
        for (int y = t.y0; y < t.y1; ++y) {
            m.inverseTransformExactLine(buffer, t.x0, t.x1, y, yaws);
            // The same buffer is overwritten by the next row, so the callback has to use or copy
            // the positions before it returns. It may run on several threads at once for different
            // cells.
            lineCallback_(t.image, y, t.x0, t.x1, buffer, user_);
        }
    }
}

void Projection::mapTileApprox(int slot)
{
    mapTileApproxImpl(slot, false);
}

void ProjectionWrap360::mapTileApprox(int slot)
{
    // The same sampling with the seam test switched on, so that samples on both sides of a
    // 360-degree source's seam are not blended.
    mapTileApproxImpl(slot, true);
}

void Projection::mapTileApproxImpl(int slot, bool wrap)
{
    const std::vector<_tProjectionTile>& tiles = slots_[size_t(slot)];
    if (tiles.empty())
        return;
    _t2DR* buffer = lineBuffer();
    const int S = approxStep_;
    for (const _tProjectionTile& t : tiles) {
        if (skip_ && skip_(t.image, t.x0, t.y0, t.x1, t.y1, user_))
            continue;
        const Mapper& m = mappers_[size_t(t.image)];
        // A tile lower than one step has no second grid row to interpolate towards, so each row is
        // sampled on its own and the first buffer row suffices.
        if (t.y1 - t.y0 < S) {
            for (int y = t.y0; y < t.y1; ++y)
                approxLine(m, buffer, t.x0, t.x1, y, t.image, wrap);
            continue;
        }
        int y = t.y0;
        for (;; y += S) {
            // Grid rows are delivered by approxLine() at once, before the rows above them can be
            // filled. With a step of 4 and rows 0 to 9 the callback sees 0, 4, 1, 2, 3, 8, 5, 6,
            // 7, 9, so a receiver must not expect ascending rows.
            approxLine(m, bufferRow(buffer, y), t.x0, t.x1, y, t.image, wrap);
            if (y > t.y0) {
                interpolateBetweenRows(m, buffer, t.x0, t.x1, y - S, y, wrap);
                for (int yi = y - S + 1; yi < y; ++yi)
                    lineCallback_(t.image, yi, t.x0, t.x1, bufferRow(buffer, yi), user_);
            }
            if (y + S >= t.y1)
                break;
        }
        const int last = t.y1 - 1;
        // The bottom row gets its own samples when it is not a grid row. Interpolation then stays
        // inside the tile and never needs a row below it. The gap is shorter than a step, so the
        // rows still fit the buffer.
        if (last > y) {
            approxLine(m, bufferRow(buffer, last), t.x0, t.x1, last, t.image, wrap);
            interpolateBetweenRows(m, buffer, t.x0, t.x1, y, last, wrap);
            for (int yi = y + 1; yi < last; ++yi)
                lineCallback_(t.image, yi, t.x0, t.x1, bufferRow(buffer, yi), user_);
        }
    }
}

void Projection::approxLine(const Mapper& m, _t2DR* row, int x0, int x1, int y, int image, bool wrap)
{
    const int S = approxStep_;
    if (x1 - x0 < S) {
        mapExactLine(m, row, x0, x1, y);
    } else {
        // Only the grid columns hold positions after this call; the ones between carry a negative
        // third value until interpolateLine() fills them.
        m.inverseTransformLine(row, x0, x1, S, y);
        // The last column is needed exactly whenever it is not a grid column
        // itself, also for widths that are a multiple of the step.
        if ((x1 - 1 - x0) % S != 0)
            mapExact(m, row[x1 - 1], x1 - 1, y);
        // Each pass fills the gap from one grid column to the next or to the last column. For
        // columns 0 to 9 and a step of 4 the gaps are 0-4, 4-8 and 8-9.
        for (int g = x0; g < x1; g += S)
            interpolateLine(m, row, g, x1, S, y, wrap);
    }
    lineCallback_(image, y, x0, x1, row, user_);
}

// Fills the pixels strictly between a and a + n, limited to e - 1; both ends must already be
// mapped. Ends of the same kind settle the gap at once, while a valid and an invalid end lead to
// bisection, which narrows in on the border of the picture with few exact mappings.
void Projection::interpolateLine(const Mapper& m, _t2DR* row, int a, int e, int n, int y, bool wrap)
{
    for (;;) {
        int b = a + n;
        if (b >= e) {
            b = e - 1;
            n = e - a;
        }
        if (b <= a)
            return;
        const bool va = valid(row[a]), vb = valid(row[b]);
        // Example with a = 10 and n = 8, valid at 10 and invalid at 18: pixel 14 is mapped
        // exactly, the call below fills 10 to 14, and the loop goes on with 14 to 18. One half now
        // has equal ends, so only the other is split again.
        if (va != vb) {
            const int mid = a + n / 2;
            mapExact(m, row[mid], mid, y);
            // For n of 2 or 3 the left half is a single step wide and has no pixel inside, so no
            // call is needed.
            if (n > 3)
                interpolateLine(m, row, a, e, n / 2, y, wrap);
            // The right half takes the odd remainder, so that it ends at the same b: n = 5 splits
            // into 2 and 3.
            n -= n / 2;
            a = mid;
            if (n < 2)
                return;
            continue;
        }
        if (!va) {
            for (int x = a + 1; x < b; ++x)
                row[x] = {-1.0, -1.0, -100.0};
        } else if (wrap && acrossSeam(m, row[a], row[b])) {
            // Positions jump from one side of the source to the other somewhere in this gap, so no
            // blend of the ends is usable and each pixel is mapped by itself.
            for (int x = a + 1; x < b; ++x)
                mapExact(m, row[x], x, y);
        } else {
            const double d = b - a;
            for (int x = a + 1; x < b; ++x)
                lerp(row[x], row[a], row[b], (x - a) / d);
        }
        return;
    }
}

void Projection::interpolateBetweenRows(const Mapper& m, _t2DR* buffer, int x0, int x1, int a, int b, bool wrap)
{
    // Columns whose two grid samples are both valid (and not across the
    // seam) or both invalid are filled row by row, which keeps the buffer
    // rows in cache; the others go through the bisecting column path. The
    // values are the same either way.
    constexpr int kMaxRun = 256;
    // The arrays below have a fixed size on the stack, so wider tiles take the column path
    // throughout. Adjacent rows leave nothing to fill.
    if (x1 - x0 > kMaxRun || b - a < 2) {
        for (int x = x0; x < x1; ++x)
            interpolateColumn(m, buffer, x, a, b + 1, b - a, wrap);
        return;
    }
    enum : unsigned char { kLerp, kEmpty, kDone };
    unsigned char kind[kMaxRun];
    const _t2DR* ra = bufferRow(buffer, a);
    const _t2DR* rb = bufferRow(buffer, b);
    for (int x = x0; x < x1; ++x) {
        const bool va = valid(ra[x]), vb = valid(rb[x]);
        unsigned char& k = kind[x - x0];
        if (va != vb || (va && wrap && acrossSeam(m, ra[x], rb[x]))) {
            // The end is exclusive, hence b + 1; with n = b - a the first interval is exactly the
            // two grid rows.
            interpolateColumn(m, buffer, x, a, b + 1, b - a, wrap);
            k = kDone;
        } else {
            k = va ? kLerp : kEmpty;
        }
    }
    // Runs of one kind, so that the inner loops have no branches.
    int runStart[kMaxRun], runEnd[kMaxRun];
    unsigned char runKind[kMaxRun];
    int runs = 0;
    for (int x = x0; x < x1;) {
        const unsigned char k = kind[x - x0];
        int e = x + 1;
        while (e < x1 && kind[e - x0] == k)
            ++e;
        // Finished columns form no run, otherwise the row loop would overwrite their exact values
        // with blends. Each run holds at least one column, so the run arrays cannot overflow.
        if (k != kDone) {
            runStart[runs] = x;
            runEnd[runs] = e;
            runKind[runs] = k;
            ++runs;
        }
        x = e;
    }
    const double d = b - a;
    for (int yy = a + 1; yy < b; ++yy) {
        _t2DR* row = bufferRow(buffer, yy);
        const double w = (yy - a) / d;
        for (int r = 0; r < runs; ++r) {
            if (runKind[r] == kLerp) {
                for (int x = runStart[r]; x < runEnd[r]; ++x)
                    lerp(row[x], ra[x], rb[x], w);
            } else {
                for (int x = runStart[r]; x < runEnd[r]; ++x)
                    row[x] = {-1.0, -1.0, -100.0};
            }
        }
    }
}

// The vertical counterpart of interpolateLine(), with the same bisection over rows of one column.
// It reads and writes through bufferRow(), so rows a to e - 1 must all be within the rows the
// buffer holds at one time.
void Projection::interpolateColumn(const Mapper& m, _t2DR* buffer, int x, int a, int e, int n, bool wrap)
{
    auto at = [&](int yy) -> _t2DR& { return bufferRow(buffer, yy)[x]; };
    for (;;) {
        int b = a + n;
        if (b >= e) {
            b = e - 1;
            n = e - a;
        }
        if (b <= a)
            return;
        const bool va = valid(at(a)), vb = valid(at(b));
        if (va != vb) {
            const int mid = a + n / 2;
            mapExact(m, at(mid), x, mid);
            if (n > 3)
                interpolateColumn(m, buffer, x, a, e, n / 2, wrap);
            n -= n / 2;
            a = mid;
            if (n < 2)
                return;
            continue;
        }
        if (!va) {
            for (int yy = a + 1; yy < b; ++yy)
                at(yy) = {-1.0, -1.0, -100.0};
        } else if (wrap && acrossSeam(m, at(a), at(b))) {
            for (int yy = a + 1; yy < b; ++yy)
                mapExact(m, at(yy), x, yy);
        } else {
            const double d = b - a;
            for (int yy = a + 1; yy < b; ++yy)
                lerp(at(yy), at(a), at(b), (yy - a) / d);
        }
        return;
    }
}

void Projection::getBoundingBox(_trect& T, _trect* out) const
{
    if (!out)
        return;
    const _trect none{-1, -1, -1, -1};
    if (T.right <= T.left || T.bottom <= T.top) {
        *out = none;
        return;
    }
    // The start values are crossed, so a list without rectangles ends in the "none" result. The
    // box spans the rectangles of all images, even when map() was given a selection, and may
    // include gaps between them.
    _trect u{100000000, 100000000, -100000000, -100000000};
    for (const auto& list : covered_)
        for (const _trect& r : list) {
            u.left = std::min(u.left, r.left);
            u.top = std::min(u.top, r.top);
            u.right = std::max(u.right, r.right);
            u.bottom = std::max(u.bottom, r.bottom);
        }
    const _trect i{std::max(u.left, T.left), std::max(u.top, T.top), std::min(u.right, T.right),
                   std::min(u.bottom, T.bottom)};
    *out = (i.left < i.right && i.top < i.bottom) ? i : none;
}

bool Projection::inverseTransform(int image, _t2DR& p) const
{
    // For an unknown image p keeps its old values, so the caller has to test the result and not
    // the third value.
    if (image < 0 || size_t(image) >= mappers_.size())
        return false;
    return mappers_[size_t(image)].inverseTransform(p);
}

void Projection::cleanUp()
{
    imageCount_ = 0;
    width_ = height_ = -1;
    slots_.clear();
    stripeImages_.clear();
    mappers_.clear();
    covered_.clear();
    for (auto& b : lineBuffers_)
        b.reset();
    // No layout has a negative width, so this value makes the next layOut() allocate the buffers
    // just released.
    bufferWidth_ = -1;
    queuedSlots_ = 0;
}

// Maps everything on the calling thread, image by image from the last to the first, with no tiles,
// progress or skip test. Each pixel is mapped exactly even in approximate mode.
void Projection::mapSimple(_trect& T, tProjectionLineCallback line, void* user, _trect* outBounds)
{
    if (outBounds)
        getBoundingBox(T, outBounds);
    // This buffer also serves the thread that calls the loop in map(), so the two must not run at
    // the same time on one object. It is null before the first layout, after cleanUp() and for a
    // width of 0.
    _t2DR* buffer = lineBuffers_[0].get();
    if (!line || !buffer)
        return;
    for (int i = int(imageCount_) - 1; i >= 0; --i)
        for (const _trect& r : covered_[size_t(i)]) {
            const int x0 = std::max(r.left, T.left), x1 = std::min(r.right, T.right);
            const int y0 = std::max(r.top, T.top), y1 = std::min(r.bottom, T.bottom);
            for (int y = y0; y < y1 && x0 < x1; ++y) {
                mapExactLine(mappers_[size_t(i)], buffer, x0, x1, y);
                line(i, y, x0, x1, buffer, user);
            }
        }
}

} // namespace orx::OxRenderer
