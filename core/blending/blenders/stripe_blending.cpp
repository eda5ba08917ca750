#include "core/blending/blenders/stripe_blending.h"

#include "core/blending/detail/parallel_rows.h"
#include "core/blending/detail/pyramid_taps.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/pano_inpaint.h"
#include "core/blending/render_target.h"
#include "core/image/pixel_mix.h"
#include "core/image/pixel_types.h"
#include "core/image/section_lock.h"
#include "core/image/thread_pool.h"
#include "core/projection/images/line_runs.h"
#include "core/projection/images/renderer.h"
#include "core/projection/projection_engine.h"
#include "core/registration/exposure_correction.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

namespace orx::OxRenderer {

namespace {

constexpr int kKernel[5] = {1, 4, 6, 4, 1};
constexpr int kOutsideT = 65535;

struct ColumnJob {
    const std::function<void(int, int)>* body;
    int n;
    int chunks;
};

void columnChunk(int i, void* data)
{
    auto* job = static_cast<ColumnJob*>(data);
    (*job->body)(int((long long)job->n * i / job->chunks), int((long long)job->n * (i + 1) / job->chunks));
}

// A row costs about 50 ns a column, a fork and join of the pool tens of
// microseconds and more when the workers sleep: narrower rows stay on the
// calling thread.
constexpr int kParallelColumns = 4096;

// Runs body over [0, n) in column chunks on the pool. Bodies work on memory
// only (lines fetched by the caller) and do not allocate. The pool runs
// fewer indices than cores serially: every core gets several chunks.
void forColumns(int n, const std::function<void(int, int)>& body)
{
    const int cores = FuncThread::numberOfCores();
    const int chunks = std::min(n / 64, 8 * cores);
    if (cores <= 1 || chunks < cores || n < kParallelColumns) {
        body(0, n);
        return;
    }
    ColumnJob job{&body, n, chunks};
    multiThreadedParallelLoop(columnChunk, &job, 0, 0, chunks, nullptr, 0, 0, 0);
}

template <typename F>
struct RowJob {
    F* body;
    detail::WorkerFailure* failure;
};

template <typename F>
void rowTask(int i, void* data)
{
    auto* job = static_cast<RowJob<F>*>(data);
    detail::guarded(job->failure, [&] { (*job->body)(i); });
}

// Runs body(i) for i in [0, n) on the pool, one row per index, so that a
// stripe's rows cost one fork and join instead of one per row; a single row
// runs on the calling thread, where its own column loop may use the pool.
// Rows read and write disjoint memory and lines of the disk store (the caller
// holds a ParallelStore). What a body throws is rethrown here.
template <typename F>
void forRows(int n, F&& body)
{
    if (n <= 0)
        return;
    if (n == 1 || FuncThread::numberOfCores() <= 1) {
        for (int i = 0; i < n; ++i)
            body(i);
        return;
    }
    detail::WorkerFailure failure;
    RowJob<std::remove_reference_t<F>> job{&body, &failure};
    multiThreadedLoop(rowTask<std::remove_reference_t<F>>, &job, 0, 0, n, nullptr, 0, 0, 0, 0);
    failure.rethrow("row task failed");
}

// Expansion of a coarse level, split by the kernel's phase: a fine position
// 2m takes coarse positions m - 1, m, m + 1 with weights 1, 6, 1, a fine
// position 2m + 1 takes m and m + 1 with 4, 4; only coarse taps with data
// count. The weights are separable, so the coarse rows are combined once per
// coarse column (verticalSums) and the columns per fine pixel (expandAt).
void verticalSums(const FmbPixel* const* rows, const int* rowWeights, int nRows, int coarseWidth, int* sums)
{
    for (int c = 0; c < coarseWidth; ++c) {
        int W = 0, s0 = 0, s1 = 0, s2 = 0;
        for (int a = 0; a < nRows; ++a) {
            if (!rows[a])
                continue;
            const FmbPixel& p = rows[a][c];
            if (!p.hasData())
                continue;
            const int w = rowWeights[a];
            W += w;
            s0 += w * p.c[0];
            s1 += w * p.c[1];
            s2 += w * p.c[2];
        }
        int* v = sums + 4 * size_t(c);
        v[0] = s0, v[1] = s1, v[2] = s2, v[3] = W;
    }
}

// Returns the summed weight W (0: no tap with data) and the expanded colour
// (integer division, rounding toward zero).
inline int expandAt(const int* sums, int coarseWidth, int x, bool wrap, int* out)
{
    const int n = x >> 1;
    int W = 0, s0 = 0, s1 = 0, s2 = 0;
    const auto tap = [&](int c, int w) {
        c = detail::tapColumn(c, coarseWidth, wrap);
        if (c < 0)
            return;
        const int* v = sums + 4 * size_t(c);
        W += w * v[3];
        s0 += w * v[0];
        s1 += w * v[1];
        s2 += w * v[2];
    };
    if ((x & 1) == 0) {
        tap(n - 1, 1);
        tap(n, 6);
        tap(n + 1, 1);
    } else {
        tap(n, 4);
        tap(n + 1, 4);
    }
    if (W > 0) {
        out[0] = (s0 + W / 2) / W;
        out[1] = (s1 + W / 2) / W;
        out[2] = (s2 + W / 2) / W;
    }
    return W;
}

} // namespace

// ---- Streaming state of one batch.

struct FmbBlend::Batch {
    struct Level {
        int w = 0, h = 0;
        int top = 0, bottom = 0; // rows that may hold data
        std::deque<std::vector<FmbPixel>> rows;
        int base = 0;       // level row of rows.front()
        int produced = 0;   // next row to be pushed
        int nextReduce = 0; // next coarser row to reduce
        int nextLap = 0;    // next row to merge
    };

    Batch(FmbBlend* o, std::vector<_ImgNFile>& batch, size_t listSize) : owner(o)
    {
        entries.resize(batch.size());
        byImage.assign(listSize, &none);
        for (size_t i = 0; i < batch.size(); ++i) {
            entries[i].image = batch[i].image;
            entries[i].file = batch[i].file;
            entries[i].takeLineFields();
            indices.push_back(batch[i].index);
            byImage[size_t(batch[i].index)] = &entries[i];
        }
    }
    ~Batch() { releaseCopies(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void releaseCopies()
    {
        for (cacheImage& e : entries)
            release(e);
    }
    void release(cacheImage& e)
    {
        if (!e.copy)
            return;
        if (e.copy->getErrorStatus())
            copyError = true;
        delete e.copy;
        e.copy = nullptr;
    }

    void initLevels(const _trect& box)
    {
        const int L = owner->levels;
        lv.resize(size_t(L));
        for (int k = 0; k < L; ++k) {
            Level& l = lv[size_t(k)];
            l.w = owner->sizes[size_t(k)][0];
            l.h = owner->sizes[size_t(k)][1];
            if (k == 0) {
                l.top = std::clamp(box.top, 0, l.h);
                l.bottom = std::clamp(box.bottom, l.top, l.h);
            } else {
                // Coarse row j reads fine rows 2j - 2 ... 2j + 2.
                const Level& f = lv[size_t(k - 1)];
                l.top = f.top <= 2 ? 0 : (f.top - 1) / 2;
                l.bottom = std::min(l.h, (f.bottom + 1) / 2 + 1);
                if (f.top >= f.bottom)
                    l.top = l.bottom = 0;
                l.top = std::min(l.top, l.bottom);
            }
            l.base = l.produced = l.nextLap = l.top;
        }
        for (int k = 0; k + 1 < L; ++k)
            lv[size_t(k)].nextReduce = lv[size_t(k + 1)].top;
    }

    const FmbPixel* row(int k, int r) const
    {
        const Level& l = lv[size_t(k)];
        if (r < l.top || r >= l.bottom || r < l.base || r >= l.produced)
            return nullptr;
        return l.rows[size_t(r - l.base)].data();
    }

    // Appends rows to level 0 and carries every level as far as its rows
    // allow: the reductions of a level (all ready rows at once, on the pool),
    // level by level downwards, then the merges of every level. Each row of a
    // level goes to its own result line, so the merges of one call run in any
    // order; a batch merges the same rows per stripe as a row-by-row cascade.
    void pushRows(std::vector<std::vector<FmbPixel>>&& pixels)
    {
        Level& l0 = lv[0];
        for (std::vector<FmbPixel>& r : pixels) {
            l0.rows.push_back(std::move(r));
            ++l0.produced;
        }
        const int L = owner->levels;
        for (int k = 0; k + 1 < L; ++k) {
            Level& l = lv[size_t(k)];
            Level& c = lv[size_t(k + 1)];
            const int j0 = l.nextReduce;
            int j1 = j0;
            while (j1 < c.bottom && (2 * j1 + 2 < l.produced || l.produced >= l.bottom))
                ++j1;
            if (j1 == j0)
                continue;
            std::vector<std::vector<FmbPixel>> coarse(size_t(j1 - j0));
            forRows(j1 - j0, [&](int t) { coarse[size_t(t)] = reduceRow(k, j0 + t); });
            l.nextReduce = j1;
            for (std::vector<FmbPixel>& r : coarse) {
                c.rows.push_back(std::move(r));
                ++c.produced;
            }
        }
        struct Merge {
            int k, i;
        };
        std::vector<Merge> merges;
        for (int k = 0; k < L; ++k) {
            Level& l = lv[size_t(k)];
            // The coarsest level is merged as a Gaussian level.
            const bool coarseDone = k == L - 1 || lv[size_t(k + 1)].produced >= lv[size_t(k + 1)].bottom;
            while (l.nextLap < l.produced && (coarseDone || lv[size_t(k + 1)].produced > l.nextLap / 2 + 1))
                merges.push_back({k, l.nextLap++});
        }
        forRows(int(merges.size()), [&](int t) {
            const int k = merges[size_t(t)].k, i = merges[size_t(t)].i;
            if (k == L - 1) {
                mergeRow(k, i, row(k, i), nullptr, 0, nullptr);
                return;
            }
            int rs[3], ws[3];
            const int n = detail::expansionTaps(i, rs, ws);
            const FmbPixel* cr[3] = {nullptr, nullptr, nullptr};
            for (int a = 0; a < n; ++a)
                cr[a] = row(k + 1, rs[a]);
            mergeRow(k, i, row(k, i), cr, n, ws);
        });
        for (int k = 0; k < L; ++k)
            drop(k);
    }

    // Drops the rows no later step reads: the reduction's 2j - 2, this
    // level's merge row and the finer level's coarse rows.
    void drop(int k)
    {
        Level& l = lv[size_t(k)];
        int keep = l.nextLap;
        if (k + 1 < owner->levels)
            keep = std::min(keep, 2 * l.nextReduce - 2);
        if (k > 0)
            keep = std::min(keep, lv[size_t(k - 1)].nextLap / 2 - 1);
        while (!l.rows.empty() && l.base < keep) {
            l.rows.pop_front();
            ++l.base;
        }
    }

    std::vector<FmbPixel> reduceRow(int k, int j)
    {
        const Level& f = lv[size_t(k)];
        const int w = f.w, w1 = lv[size_t(k + 1)].w;
        const bool wrap = owner->is360;
        std::vector<int> vs(size_t(w) * 5); // per column: 3 colour sums, weight, transparency
        const FmbPixel* rows[5];
        for (int d = 0; d < 5; ++d)
            rows[d] = row(k, 2 * j - 2 + d);
        forColumns(w, [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                int* v = &vs[size_t(x) * 5];
                v[0] = v[1] = v[2] = v[3] = v[4] = 0;
                for (int d = 0; d < 5; ++d) {
                    const int kw = kKernel[d];
                    if (!rows[d]) {
                        v[4] += kw * kOutsideT;
                        continue;
                    }
                    const FmbPixel& p = rows[d][x];
                    v[4] += kw * p.t;
                    if (p.hasData()) {
                        v[0] += kw * p.c[0];
                        v[1] += kw * p.c[1];
                        v[2] += kw * p.c[2];
                        v[3] += kw;
                    }
                }
            }
        });
        std::vector<FmbPixel> out(static_cast<size_t>(w1));
        forColumns(w1, [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                int s0 = 0, s1 = 0, s2 = 0, W = 0, T = 0;
                for (int d = 0; d < 5; ++d) {
                    const int kw = kKernel[d];
                    const int c = detail::tapColumn(2 * x - 2 + d, w, wrap);
                    if (c < 0) {
                        T += kw * 16 * kOutsideT;
                        continue;
                    }
                    const int* v = &vs[size_t(c) * 5];
                    s0 += kw * v[0];
                    s1 += kw * v[1];
                    s2 += kw * v[2];
                    W += kw * v[3];
                    T += kw * v[4];
                }
                FmbPixel& p = out[size_t(x)];
                if (W > 0) {
                    p.c[0] = int16_t((s0 + W / 2) / W);
                    p.c[1] = int16_t((s1 + W / 2) / W);
                    p.c[2] = int16_t((s2 + W / 2) / W);
                    p.t = uint16_t((T + 128) / 256);
                } else {
                    p.c[0] = p.c[1] = p.c[2] = 0;
                    p.t = 0xFFFF;
                }
            }
        });
        return out;
    }

    // Merges row i of level k into the result level: the Laplacian row
    // (fine minus the expanded coarse rows) or, without coarse rows, the
    // Gaussian row itself.
    void mergeRow(int k, int i, const FmbPixel* fine, const FmbPixel* const* coarse, int nCoarse,
                  const int* weights)
    {
        if (!fine)
            return;
        DiskStreamImage* target = owner->resultPyramid[size_t(k)];
        auto* out = reinterpret_cast<FmbPixel*>(target->getLine(i, false));
        const float s = stretch(k);
        const int w = lv[size_t(k)].w;
        const int w1 = k + 1 < owner->levels ? lv[size_t(k + 1)].w : 0;
        const bool wrap = owner->is360;
        // Vertical expansion sums of the merge row, per thread (rows merge in
        // parallel); the column chunks below read them through the pointer,
        // as a thread_local named there would be each worker's own.
        thread_local std::vector<int> rowSums;
        if (coarse) {
            rowSums.resize(size_t(w1) * 4);
            verticalSums(coarse, weights, nCoarse, w1, rowSums.data());
        }
        const int* const sums = rowSums.data();
        forColumns(w, [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x) {
                const FmbPixel& f = fine[x];
                if (!f.hasData())
                    continue;
                FmbPixel p = f;
                if (coarse) {
                    int e[3];
                    if (expandAt(sums, w1, x, wrap, e) == 0)
                        continue;
                    for (int ch = 0; ch < 3; ++ch)
                        p.c[ch] = int16_t(f.c[ch] - e[ch]);
                }
                mergePixel(out[x], p, s);
            }
        });
        target->unlockLine(i);
    }

    FmbBlend* owner;
    std::vector<int> indices;
    std::vector<cacheImage> entries;
    std::vector<cacheImage*> byImage; // by index in the image list
    cacheImage none;
    _trect box{0, 0, 0, 0};
    std::vector<Level> lv;
    bool copyError = false;
    std::atomic<bool> outOfMemory{false};
    std::atomic<const PanoImage*> unreadable{nullptr}; // the first photograph that could not be paged in

    // A failure of a page-in or of a row: the render stops here.
    void throwOnFailure() const
    {
        if (outOfMemory)
            throw std::bad_alloc();
        if (const PanoImage* photo = unreadable.load())
            throw UnreadablePhotograph(photo->fileName);
    }
};

namespace {

// Context of the stripe's line callback.
struct FmbLineContext {
    FmbBlend::Batch* batch = nullptr;
    uint64_t* stripe = nullptr; // 16-bit BGRA rows of the stripe
    int stripeTop = 0;
    int width = 0;
    int mode = IM_BILINEAR;
    tPhotoLoader loader = nullptr;
    ColorManagement* cm = nullptr;
};

DiskStreamImage* pageIn(FmbLineContext* ctx, cacheImage* entry)
{
    bool failed = false;
    DiskStreamImage* copy =
        Renderer::diskStreamFromPanoImage(entry->image, &entry->file, true, ctx->loader, ctx->cm, &failed);
    entry->lastLine = -100;
    if (failed) {
        // Not paged in again; the render stops after the stripe.
        const PanoImage* none = nullptr;
        ctx->batch->unreadable.compare_exchange_strong(none, entry->image);
        {
            SectionLock lock(DiskStreamImgManager::enterCriticalSection, DiskStreamImgManager::leaveCriticalSection,
                             DiskStreamImgManager::allowMT.load());
            delete copy;
        }
        std::atomic_ref<bool>(entry->unavailable).store(true, std::memory_order_release);
        return nullptr;
    }
    std::atomic_ref<DiskStreamImage*>(entry->copy).store(copy, std::memory_order_release);
    return copy;
}

// Rows below a stripe whose photographs are paged in with the stripe's own
// when it needs any.
constexpr int kPageInAhead = 8 * FmbBlend::kStripeHeight;

// A photograph to page in before a stripe is mapped, and the last engine
// line it is kept to at least.
struct PageIn {
    FmbBlend::Batch* batch;
    cacheImage* entry;
    int keepTo;
};

// The page-ins a batch's stripe rect asks for: the photographs whose covered
// area reaches it (into *now) and those it reaches within kPageInAhead rows
// (into *soon). A photograph already paged in stays so while the stripes
// reach its covered area, so that border stripes it covers without a sample
// do not page it in again.
void collectPageIns(FmbBlend::Batch& batch, const Projection& engine, const _trect& rect, std::vector<PageIn>* now,
                    std::vector<PageIn>* soon)
{
    const int ahead = rect.bottom + kPageInAhead;
    for (int i : batch.indices) {
        if (i < 0 || size_t(i) >= batch.byImage.size() || unsigned(i) >= engine.imageCount())
            continue;
        cacheImage* e = batch.byImage[size_t(i)];
        if (e == &batch.none || e->unavailable)
            continue;
        bool reaches = false, reachesSoon = false;
        for (const _trect& r : engine.coveredRectangles()[size_t(i)]) {
            if (r.left >= rect.right || rect.left >= r.right || r.top >= ahead || rect.top >= r.bottom)
                continue;
            reachesSoon = true;
            reaches = reaches || r.top < rect.bottom;
        }
        if (!reachesSoon)
            continue;
        if (e->copy) {
            if (reaches)
                e->lastLine = std::max(e->lastLine, rect.bottom - 1);
        } else {
            (reaches ? now : soon)->push_back({&batch, e, ahead - 1});
        }
    }
}

// Pages in, side by side (one pool task a photograph), what a stripe needs
// now and, when it needs any, what it will need soon; paged in by the first
// row that samples them, photographs that start a few stripes apart would
// come one at a time. Each task holds the photograph's PageInLock, so that a
// caller's loader is called alone as in a row's page-in; without one, the
// pool's threads (at most 8) bound the reloads at once, not the three slots
// of the row page-ins, which slowed the blend of many photographs. Large
// (16-bit) photographs are bounded by bytes as well: the decoded pixels of
// the reloads at once stay within budget (one reload always runs), and
// what is needed soon is paged in ahead only while all of it fits.
void pageInAll(std::vector<PageIn>& now, const std::vector<PageIn>& soon, tPhotoLoader loader, ColorManagement* cm,
               size_t budget)
{
    if (now.empty())
        return;
    size_t ahead = 0;
    for (const PageIn& p : now)
        ahead += PageInBudget::decodedBytes(*p.entry);
    for (const PageIn& p : soon) {
        ahead += PageInBudget::decodedBytes(*p.entry);
        if (ahead > budget)
            break;
        now.push_back(p);
    }
    PageInBudget gate(budget);
    detail::ParallelStore mt;
    forRows(int(now.size()), [&](int k) {
        const PageIn& p = now[size_t(k)];
        FmbLineContext ctx;
        ctx.batch = p.batch;
        ctx.loader = loader;
        ctx.cm = cm;
        try {
            PageInLock lock(p.entry, loader != nullptr);
            const size_t bytes = PageInBudget::decodedBytes(*p.entry);
            gate.take(bytes);
            struct Give {
                PageInBudget& gate;
                size_t bytes;
                ~Give() { gate.give(bytes); }
            } give{gate, bytes};
            if (pageIn(&ctx, p.entry))
                p.entry->lastLine = p.keepTo; // kept until the stripes reach it, then while they do
        } catch (...) {
            p.batch->outOfMemory = true; // as a page-in inside the row callback
        }
    });
}

// lines: the bilinear sampler's lines of copy for the current output row.
uint64_t sampleCopy(DiskStreamImage* copy, int mode, double sx, double sy, bool eightBit,
                    std::optional<DiskLineCache>& lines)
{
    if (mode == IM_NEAREST) {
        const int col = int(sx), row = int(sy);
        if (!(sy >= 0.0) || row >= copy->height || !(sx >= 0.0) || col >= copy->width)
            return ~uint64_t(0);
        uint64_t v = 0;
        const int bpp = eightBit ? 4 : 8;
        const unsigned char* line = copy->getLine(row, true);
        std::memcpy(&v, line + size_t(col) * bpp, size_t(bpp));
        copy->unlockLine(row);
        return v;
    }
    if (mode == IM_BILINEAR) {
        if (!lines || lines->image() != copy)
            lines.emplace(copy);
        if (eightBit) {
            RGBA8 p;
            pixelBilinearCached(*lines, sx, sy, p);
            uint32_t v;
            std::memcpy(&v, &p, sizeof v);
            return v;
        }
        RGBA16 p;
        pixelBilinearCached(*lines, sx, sy, p);
        uint64_t v;
        std::memcpy(&v, &p, sizeof v);
        return v;
    }
    if (eightBit) {
        RGBA8 p;
        pixelByMode(*copy, mode, sx, sy, p);
        uint32_t v;
        std::memcpy(&v, &p, sizeof v);
        return v;
    }
    RGBA16 p;
    pixelByMode(*copy, mode, sx, sy, p);
    uint64_t v;
    std::memcpy(&v, &p, sizeof v);
    return v;
}

inline uint64_t widen(uint32_t p)
{
    uint64_t v = 0;
    for (int c = 0; c < 4; ++c)
        v |= uint64_t((p >> (8 * c)) & 0xFFu) << (16 * c + 8);
    return v;
}

// Positions x..x1 - 1 of a line sampled bilinearly from a disk copy in runs
// (one sampler call a run), then blended pixel by pixel as in mapLineFmb:
// the same values and the same order of exposure calls.
template <typename Pixel, typename Word>
void bilinearRunsFmb(DiskLineCache& lines, const cacheImage& photo, const OxRegistration::MRExposureCorrection* ec,
                     _t2DR* coords, int x, int x1, uint64_t* out)
{
    Word w[kLineRun];
    unsigned char put[kLineRun];
    for (int a = x; a < x1; a += kLineRun) {
        const int n = std::min(kLineRun, x1 - a);
        bilinearRunSamples<Pixel>(lines, photo, ec, coords, a, n, w, put);
        for (int i = 0; i < n; ++i) {
            if (!put[i])
                continue;
            uint64_t s;
            if constexpr (sizeof(Word) == 4)
                s = widen(w[i]);
            else
                s = w[i];
            out[a + i] = alphaBlendPixel64(s, out[a + i]);
        }
    }
}

void mapLineFmb(int img, int y, int x0, int x1, _t2DR* coords, void* user)
{
    auto* ctx = static_cast<FmbLineContext*>(user);
    FmbBlend::Batch* batch = ctx->batch;
    cacheImage* entry = batch->byImage[size_t(img)];
    if (entry == &batch->none || x0 >= x1)
        return;
    uint64_t* out = ctx->stripe + size_t(y - ctx->stripeTop) * size_t(ctx->width);
    const OxRegistration::MRExposureCorrection* ec = entry->exposure;
    const bool eightBit = entry->bytesPerPixel == 4;
    bool sampled = false;
    std::optional<DiskLineCache> lines;
    try {
        for (int x = x0; x < x1; ++x) {
            const double sx = coords[x].x, sy = coords[x].y;
            if (sx < 0.0)
                continue;
            DiskStreamImage* copy = std::atomic_ref<DiskStreamImage*>(entry->copy).load(std::memory_order_acquire);
            if (!copy) {
                if (std::atomic_ref<bool>(entry->unavailable).load(std::memory_order_acquire))
                    continue;
                PageInLock lock(entry, ctx->loader != nullptr);
                copy = entry->copy;
                if (!copy && !entry->unavailable) {
                    lock.takeSlot();
                    copy = pageIn(ctx, entry);
                }
                if (!copy)
                    continue;
            }
            if (ctx->mode == IM_BILINEAR) {
                // The copy stays for the rest of the segment: sampled in runs.
                if (!lines || lines->image() != copy)
                    lines.emplace(copy);
                if (eightBit)
                    bilinearRunsFmb<RGBA8, uint32_t>(*lines, *entry, ec, coords, x, x1, out);
                else
                    bilinearRunsFmb<RGBA16, uint64_t>(*lines, *entry, ec, coords, x, x1, out);
                sampled = true;
                break;
            }
            uint64_t s = sampleCopy(copy, ctx->mode, sx, sy, eightBit, lines);
            sampled = true;
            const double r = ec ? vignetteRadius(coords[x].z, *ec, *entry, sx, sy) : 0.0;
            if (eightBit) {
                uint32_t p = uint32_t(s);
                if ((p >> 24) == 255u)
                    continue;
                if (ec)
                    p = ec->apply8bit_dithered(p, r);
                s = widen(p);
            } else {
                if (((s >> 48) & 0xFFFF) >= 0xFF00)
                    continue;
                if (ec)
                    s = ec->apply16bit(s, r);
            }
            out[x] = alphaBlendPixel64(s, out[x]);
        }
    } catch (const std::bad_alloc&) {
        batch->outOfMemory = true;
    } catch (...) {
        batch->outOfMemory = true;
    }
    if (sampled) {
        SectionLock lock(FuncThread::csn[1]);
        entry->lastLine = std::max(entry->lastLine, y);
    }
}

void stripeFinishedFmb(int y, void* user)
{
    FmbBlend::Batch* batch = static_cast<FmbLineContext*>(user)->batch;
    for (cacheImage& e : batch->entries)
        if (e.copy && e.lastLine < y)
            batch->release(e);
}

} // namespace

// ---- The blender.

int FmbBlend::levelCountFor(int w, int h)
{
    int count = 0;
    while (w >= 20 && h >= 20 && count < 29) {
        w /= 2;
        h /= 2;
        ++count;
    }
    return count + 1;
}

int FmbBlend::stripeRows(int k)
{
    int s = kStripeHeight;
    for (int i = 0; i < k; ++i)
        s = (s + 7) / 2;
    return s;
}

float FmbBlend::stretch(int k)
{
    double v = 48.0;
    for (int i = 0; i < std::min(k, 9); ++i)
        v = std::max(1.0, double(float(v * 0.58)));
    return float(v);
}

void FmbBlend::mergePixel(FmbPixel& R, const FmbPixel& P, float stretchFactor)
{
    if (!R.hasData()) {
        if (P.hasData())
            R = P;
        return;
    }
    if (!P.hasData())
        return;
    const int oR = 255 - (R.t >> 8), oP = 255 - (P.t >> 8);
    const int m = std::max(oR, oP);
    const float v = m > 0 ? float(double((oR - oP) * 255) / double(m)) * stretchFactor + 127.5f : 127.5f;
    const float wR = std::clamp(v, 0.0f, 255.0f), wP = 255.0f - wR;
    for (int c = 0; c < 3; ++c)
        R.c[c] = int16_t((float(R.c[c]) * wR + float(P.c[c]) * wP) / (wR + wP));
    if (P.t < R.t)
        R.t = P.t;
}

FmbBlend::FmbBlend(std::vector<PanoImage*>& list, std::vector<_TmpImgFile>* files, _map_section s, int type, int w,
                   int h, int unused, std::string folder)
    : Blender(list, files, s, type, w, h, false, unused, std::move(folder))
{
    DiskStreamImgManager::updateAllowedMemoryBlocks(0);
    is360 = std::fabs(s.yawMax - s.yawMin - 360.0) < 1e-4;
    levels = levelCountFor(w, h);
    int lw = w, lh = h;
    for (int k = 0; k < levels; ++k) {
        sizes.push_back({lw, lh});
        lw /= 2;
        lh /= 2;
    }
    if (!list.empty())
        resetRenderedFlags();
}

FmbBlend::~FmbBlend()
{
    freeResultPyramid();
}

void FmbBlend::freeResultPyramid()
{
    for (DiskStreamImage*& l : resultPyramid) {
        if (l && l->getErrorStatus())
            error = true;
        delete l;
        l = nullptr;
    }
    resultPyramid.clear();
}

long long FmbBlend::memoryNeeded()
{
    long long total = 0;
    for (int k = 0; k < levels; ++k)
        total += (long long)sizes[size_t(k)][0] * (sizes[size_t(k)][1] + stripeRows(k)) * 8;
    return total;
}

bool FmbBlend::collapse()
{
    const bool wrap = is360;
    for (int k = levels - 2; k >= 0; --k) {
        DiskStreamImage* fine = resultPyramid[size_t(k)];
        DiskStreamImage* coarse = resultPyramid[size_t(k + 1)];
        const int w = sizes[size_t(k)][0], h = sizes[size_t(k)][1];
        const int w1 = sizes[size_t(k + 1)][0], h1 = sizes[size_t(k + 1)][1];
        // Rows in runs of 64 on the pool; progress and cancel between runs.
        for (int i0 = 0; i0 < h; i0 += 64) {
            if (progress)
                progress(90 + int(10.0 * (levels - 1 - k - 1 + double(i0) / h) / std::max(1, levels - 1)), 100);
            if (cancel && cancel()) {
                cancelled = true;
                return false;
            }
            forRows(std::min(64, h - i0), [&](int t) {
                const int i = i0 + t;
                // Per thread; read below through the pointer (see mergeRow).
                thread_local std::vector<int> rowSums;
                rowSums.resize(size_t(w1) * 4);
                int* const sums = rowSums.data();
                int rs[3], ws[3];
                const int n = detail::expansionTaps(i, rs, ws);
                const FmbPixel* cr[3] = {nullptr, nullptr, nullptr};
                for (int a = 0; a < n; ++a)
                    if (rs[a] >= 0 && rs[a] < h1)
                        cr[a] = reinterpret_cast<const FmbPixel*>(coarse->getLine(rs[a], true));
                verticalSums(cr, ws, n, w1, sums);
                for (int a = 0; a < n; ++a)
                    if (cr[a])
                        coarse->unlockLine(rs[a]);
                auto* out = reinterpret_cast<FmbPixel*>(fine->getLine(i, false));
                forColumns(w, [&](int x0, int x1) {
                    for (int x = x0; x < x1; ++x) {
                        FmbPixel& p = out[x];
                        if (!p.hasData())
                            continue;
                        int e[3];
                        if (expandAt(sums, w1, x, wrap, e) == 0)
                            continue;
                        for (int ch = 0; ch < 3; ++ch)
                            p.c[ch] = int16_t(std::clamp(p.c[ch] + e[ch], 0, 32767));
                    }
                });
                fine->unlockLine(i);
            });
        }
    }
    // Level 0 becomes 16-bit colour, opaque where it has data.
    DiskStreamImage* out = resultPyramid[0];
    const int w = sizes[0][0], h = sizes[0][1];
    const bool fill = fillMode == 1 && background != 0xFFFFFFu;
    FmbPixel bg{};
    bg.c[0] = int16_t(uint16_t((background & 0xFF) << 8));
    bg.c[1] = int16_t(uint16_t(((background >> 8) & 0xFF) << 8));
    bg.c[2] = int16_t(uint16_t(((background >> 16) & 0xFF) << 8));
    bg.t = 0;
    forRows(h, [&](int i) {
        auto* line = reinterpret_cast<FmbPixel*>(out->getLine(i, false));
        for (int x = 0; x < w; ++x) {
            FmbPixel& p = line[x];
            if (p.hasData()) {
                for (int ch = 0; ch < 3; ++ch)
                    p.c[ch] = int16_t(uint16_t(uint16_t(p.c[ch]) << 1));
                p.t = 0;
            } else if (fill) {
                p = bg;
            }
        }
        out->unlockLine(i);
    });
    return true;
}

bool FmbBlend::renderMultiRow(bool nonOverlapping, _disk_pyramid_level* result, tInterpolationMode mode,
                              LayerImages*, int fill, unsigned bg, ColorManagement* colour,
                              bool (*loader)(_TmpImgFile, BaseImage*), void (*progressFn)(int, int),
                              int (*cancelFn)())
{
    *result = {};
    fillMode = fill;
    background = bg & 0xFFFFFFu;
    progress = progressFn;
    cancel = cancelFn;
    cancelled = false;
    error = false;
    const auto report = [&](int done, int total) {
        if (progress)
            progress(done, total);
    };
    const auto cancelAsked = [&] { return cancel && cancel() != 0; };
    if (images->empty() || width < 1 || height < 1) {
        progress = nullptr;
        return false;
    }
    resetRenderedFlags();
    freeResultPyramid();
    {
        SectionLock lock(DiskStreamImgManager::enterCriticalSection, DiskStreamImgManager::leaveCriticalSection,
                         DiskStreamImgManager::allowMT.load());
        for (int k = 0; k < levels; ++k)
            resultPyramid.push_back(new DiskStreamImage(sizes[size_t(k)][0], sizes[size_t(k)][1], PT_BGRA16S, 0xFF, 1));
    }
    resultPyramid[0]->setInvalid();
    report(0, 100);

    const mappingTransform forward = Renderer::getMapping(width, height, &section, projectionType);
    const mappingTransform inverse = Renderer::getInverseMapping(width, height, &section, projectionType);
    auto engine = std::make_unique<Projection>(false, 65, 65, 8);
    engine->init(false, 65, 65, 8);
    engine->update(*images, width, height, forward, inverse, mappingTransform::identity(), false);
    _trect whole{0, 0, width, height};

    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<_ImgNFile> next;
    while (remaining() != 0) {
        fillRenderPipeline(&next, nonOverlapping, 10000);
        if (next.empty())
            break;
        auto b = std::make_unique<Batch>(this, next, images->size());
        std::vector<PanoImage*> photos;
        for (const _ImgNFile& e : next)
            photos.push_back(e.image);
        Projection bounds(false, 65, 65, 8);
        bounds.init(false, 65, 65, 8);
        bounds.update(photos, width, height, forward, inverse, mappingTransform::identity(), false);
        _trect bb{-1, -1, -1, -1};
        bounds.getBoundingBox(whole, &bb);
        if (bb.left < 0 || bb.right <= bb.left || bb.bottom <= bb.top)
            bb = {0, 0, 0, 0};
        b->box = bb;
        b->initLevels(bb);
        batches.push_back(std::move(b));
    }

    std::vector<uint64_t> stripe(size_t(width) * kStripeHeight);
    const int stripes = (height + kStripeHeight - 1) / kStripeHeight;
    const size_t pageInBudget = PageInBudget::fromStore();
    for (int s = 0; s < stripes && !cancelled; ++s) {
        report(int(double(s) / stripes * 0.9 * 100), 100);
        if (cancelAsked()) {
            cancelled = true;
            break;
        }
        const int y0 = s * kStripeHeight, y1 = std::min(height, y0 + kStripeHeight);
        {
            // Also the batches that begin below the stripe, for what they need soon.
            std::vector<PageIn> now, soon;
            for (auto& b : batches)
                if (y0 < b->box.bottom && b->box.left < b->box.right)
                    collectPageIns(*b, *engine, {b->box.left, y0, b->box.right, y1}, &now, &soon);
            pageInAll(now, soon, loader, colour, pageInBudget);
            for (auto& b : batches)
                b->throwOnFailure();
        }
        for (auto& b : batches) {
            report(-1, -1);
            if (cancelAsked()) {
                cancelled = true;
                break;
            }
            const int wy0 = std::max(y0, b->box.top), wy1 = std::min(y1, b->box.bottom);
            if (wy0 >= wy1 || b->box.left >= b->box.right)
                continue;
            std::fill(stripe.begin(), stripe.begin() + ptrdiff_t(size_t(wy1 - wy0) * size_t(width)), ~uint64_t(0));
            FmbLineContext ctx;
            ctx.batch = b.get();
            ctx.stripe = stripe.data();
            ctx.stripeTop = wy0;
            ctx.width = width;
            ctx.mode = mode;
            ctx.loader = loader;
            ctx.cm = colour;
            _trect rect{b->box.left, wy0, b->box.right, wy1};
            {
                detail::ParallelStore mt;
                engine->map(b->indices, rect, mapLineFmb, &ctx, nullptr, nullptr, nullptr, stripeFinishedFmb);
            }
            b->throwOnFailure();
            std::vector<std::vector<FmbPixel>> rows(size_t(wy1 - wy0));
            detail::ParallelStore mt;
            forRows(wy1 - wy0, [&](int t) {
                const uint64_t* src = stripe.data() + size_t(t) * size_t(width);
                std::vector<FmbPixel> r(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x) {
                    const uint64_t v = src[x];
                    FmbPixel& p = r[size_t(x)];
                    p.t = uint16_t(v >> 48);
                    for (int ch = 0; ch < 3; ++ch)
                        p.c[ch] = int16_t(uint16_t((v >> (16 * ch)) & 0xFFFF) >> 1);
                }
                rows[size_t(t)] = std::move(r);
            });
            b->pushRows(std::move(rows));
        }
    }
    for (auto& b : batches) {
        b->releaseCopies();
        if (b->copyError)
            error = true;
    }
    batches.clear();
    engine.reset();

    if (!cancelled) {
        detail::ParallelStore mt;
        collapse();
    }
    DiskStreamImage* taken = nullptr;
    if (!cancelled && !cancelAsked()) {
        taken = resultPyramid[0];
        resultPyramid[0] = nullptr;
    }
    freeResultPyramid();
    progress = nullptr;
    if (taken && taken->getErrorStatus())
        error = true;
    if (!taken || error) {
        delete taken;
        return false;
    }
    result->colour = taken;
    result->alpha = nullptr;
    result->width = width;
    result->height = height;
    return finish(result);
}

bool FmbBlend::finish(_disk_pyramid_level* result)
{
    if (fillMode == 2)
        PanoInpaint::inpaint64(result->colour);
    if (result->colour->getErrorStatus()) {
        delete result->colour;
        *result = {};
        return false;
    }
    return true;
}

} // namespace orx::OxRenderer
