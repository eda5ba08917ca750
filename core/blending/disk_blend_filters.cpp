// The per-level filters of the disk blend pyramids: 5-tap Gaussian
// reduction (1 4 6 4 1, separable), the matching expansion kernel (1 6 1 /
// 4 4 per axis), their one-byte forms, the row merge and the bilinear sampler.
// Each works through getLine/unlockLine on a few rows at a time.

#include "core/blending/detail/pyramid_taps.h"
#include "core/blending/disk_blend_filters.h"
#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/detail/seam_level_sample.h"
#include "core/blending/disk_blend_pyramid.h"

#include "core/blending/disk_stream_image.h"
#include "core/blending/detail/parallel_rows.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

// Names the namespace that receives the included kernel code, so that another build of the same
// kernels can exist beside this one under a different name.
#define ORX_ROW_KERNELS_NS plain_rows
#include "core/blending/disk_blend_filters_rows.h"
#undef ORX_ROW_KERNELS_NS

namespace orx::OxRenderer {

namespace detail {

const PyramidRowKernels& plainRowKernels()
{
    return plain_rows::kernelSet();
}

#if defined(ORX_HAVE_AVX2_KERNELS)
const PyramidRowKernels* avx2KernelSet();
#endif

const PyramidRowKernels* avx2RowKernels()
{
#if defined(ORX_HAVE_AVX2_KERNELS)
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has ? avx2KernelSet() : nullptr;
#else
    return nullptr;
#endif
}

namespace {

// Null until the first rowKernels or selectRowKernels call. Threads that race on first use each
// work out the same choice and store the same pointer.
std::atomic<const PyramidRowKernels*> g_selected{nullptr};

const PyramidRowKernels* bestKernels()
{
    const PyramidRowKernels* a = avx2RowKernels();
    return a ? a : &plainRowKernels();
}

} // namespace

const PyramidRowKernels& rowKernels()
{
    const PyramidRowKernels* k = g_selected.load(std::memory_order_relaxed);
    if (!k) {
        k = bestKernels();
        g_selected.store(k, std::memory_order_relaxed);
    }
    return *k;
}

void selectRowKernels(const PyramidRowKernels* k)
{
    g_selected.store(k ? k : bestKernels(), std::memory_order_relaxed);
}

// The buffer only grows, and growing can move it. A second request on the same thread therefore
// shares or invalidates the first one's memory, so a caller must finish with its scratch before
// anything it calls asks for more.
int32_t* rowScratch(size_t n)
{
    thread_local std::vector<int32_t> buffer;
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer.data();
}

} // namespace detail

// State of the sequential dither generator. ditherStep advances it one step at a time; the mask
// expansion reads it once and stores it back advanced by all its draws.
std::atomic<uint32_t> g_seed{12345678u};

namespace {

// The weights add up to 16 per axis, so a full 5 x 5 sum has weight 256 and can be divided by a
// shift of 8.
constexpr int kTap[5] = {1, 4, 6, 4, 1};

// The modulus is 2^32, supplied by the wrap of unsigned arithmetic. lcgJump repeats these two
// constants and must change with them.
inline uint32_t lcg(uint32_t x)
{
    return x * 214013u + 2531011u;
}

// Uses bits 16 to 30 of the state, a value from 0 to 32767, and maps it to -1 .. 1: 0 gives -1 and
// 32767 gives 1.
inline double drawFrom(uint32_t x)
{
    return double((x >> 16) & 0x7FFF) * 2.0 / 32767.0 - 1.0;
}

// Murmur3 finaliser: spreads the position bits over the state.
inline uint32_t mix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// n / 2^k rounded toward zero, as the division operator does.
inline int32_t truncDivPow2(int32_t n, int k)
{
    // A plain shift of a negative number rounds down: -7 >> 1 is -4, while this gives -(7 >> 1) =
    // -3.
    return n >= 0 ? n >> k : -((-n) >> k);
}

// Covers the whole image, not just a rectangle. The mask filters call it with 255 first, so every
// pixel they do not compute afterwards reads as no data.
void fillImage(DiskStreamImage* im, unsigned char value)
{
    const size_t bytes = size_t(im->width) * size_t(im->bytesPerPixel);
    for (int y = 0; y < im->height; ++y) {
        detail::RowLock row(im, y, false);
        std::memset(row.data(), value, bytes);
    }
}

} // namespace

uint32_t ditherStep()
{
    uint32_t x = g_seed.load(std::memory_order_relaxed), next;
    // A failed exchange reloads x with the current state and tries again, so concurrent callers
    // each take their own step of the sequence.
    do {
        next = lcg(x);
    } while (!g_seed.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return next;
}

double ditherDraw()
{
    return drawFrom(ditherStep());
}

// Keeps no state: the value depends only on the arguments, so pixels can be merged in any order or
// on any thread with the same dither. The draw number separates several values taken for one
// pixel.
double DiskBlendPyramid::ditherAt(uint32_t base, int level, int x, int y, int draw)
{
    uint32_t s = mix32(base ^ (uint32_t(level) * 0x9E3779B9u));
    s = mix32(s ^ (uint32_t(y) * 0x85EBCA6Bu));
    s = mix32(s ^ (uint32_t(x) * 0xC2B2AE35u) ^ uint32_t(draw));
    return drawFrom(lcg(s));
}

// Writes the coarse pixels centred on the even fine columns and rows of the clipped rectangle.
// With left = 3 and right = 8, X0 is 2 and X1 is 4: coarse columns 2 and 3 sit on fine columns 4
// and 6. Their taps may reach two pixels beyond the rectangle. The result is true on every path,
// also when there is nothing to do.
bool DiskBlendPyramid::reduceLevel(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r, bool wrap,
                                   tPyramidProgress progress, bool binaryAlpha, bool)
{
    if (!fine || !coarse || !fine->colour || !coarse->colour || !r)
        return true;
    const int fw = fine->colour->width, fh = fine->colour->height;
    const int cw = coarse->colour->width, ch = coarse->colour->height;
    const int left = std::max(r->left, 0), right = std::min(r->right, fw);
    const int top = std::max(r->top, 0), bottom = std::min(r->bottom, fh);
    if (left >= right || top >= bottom)
        return true;
    const int X0 = (left + 1) / 2, X1 = std::min(cw, (right + 1) / 2);
    const int Y0 = (top + 1) / 2, Y1 = std::min(ch, (bottom + 1) / 2);
    const int n = X1 - X0;
    if (n <= 0 || Y0 >= Y1)
        return true;
    const detail::PyramidRowKernels& kernels = detail::rowKernels();
    // Horizontal sums of the fine rows, kept for the next coarse row: rows
    // 2Y .. 2Y + 2 serve Y and Y + 1. Slot y mod 5 holds row y (tag); each
    // slot is five planes of n sums.
    std::vector<int32_t> planes(size_t(n) * 25);
    detail::ReduceSums slots[5];
    for (int j = 0; j < 5; ++j) {
        int32_t* base = planes.data() + size_t(j) * 5 * size_t(n);
        slots[j] = {base, {base + n, base + 2 * n, base + 3 * n}, base + 4 * size_t(n)};
    }
    // No row has the number INT_MIN, so every slot counts as empty at first.
    int tag[5] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    // Coarse pixels whose five taps lie inside the row need no column mapping.
    const int lastInterior = fw >= 3 ? (fw - 3) / 2 : -1; // last X with 2X + 2 < fw
    // X = 0 is the only column whose taps reach left of the row. For fw = 9 lastInterior is 3,
    // whose last tap is column 8. The clamps keep 0 <= iIn0 <= iIn1 <= n, so the three loops in
    // rowSums visit each entry exactly once.
    const int iIn0 = std::clamp(1 - X0, 0, n);
    const int iIn1 = std::clamp(lastInterior - X0 + 1, iIn0, n);
    const auto rowSums = [&](int y, const detail::ReduceSums& out) {
        detail::RowLock colRow(fine->colour, y, true);
        detail::RowLock alphaRow(fine->alpha, y, true);
        const auto* col = reinterpret_cast<const int16_t*>(colRow.data());
        const unsigned char* al = alphaRow.data();
        // Sums one coarse column at the row's edge. Transparency adds up over all taps in the row,
        // but colour and v leave out taps with transparency 255, whose colour carries no data.
        const auto mapped = [&](int i) {
            int32_t t = 0, c[3] = {0, 0, 0}, v = 0;
            const int cx = 2 * (X0 + i);
            for (int k = 0; k < 5; ++k) {
                const int x = detail::tapColumn(cx + k - 2, fw, wrap);
                if (x < 0)
                    continue;
                const int w = kTap[k];
                // Without an alpha row every pixel counts as opaque.
                const int a = al ? al[x] : 0;
                t += w * a;
                if (a != 255) {
                    const int16_t* p = col + 3 * x;
                    c[0] += w * p[0];
                    c[1] += w * p[1];
                    c[2] += w * p[2];
                    v += w;
                }
            }
            out.t[i] = t;
            out.c[0][i] = c[0];
            out.c[1][i] = c[1];
            out.c[2][i] = c[2];
            out.v[i] = v;
        };
        for (int i = 0; i < iIn0; ++i)
            mapped(i);
        kernels.reduceRowSums(col, al, X0, iIn0, iIn1, out);
        for (int i = iIn1; i < n; ++i)
            mapped(i);
    };
    for (int Y = Y0; Y < Y1; ++Y) {
        const detail::ReduceSums* rows[5] = {};
        bool all = true;
        for (int j = 0; j < 5; ++j) {
            const int y = 2 * Y + j - 2;
            if (y < 0 || y >= fh) {
                all = false;
                continue;
            }
            if (progress && y % 10 == 0)
                progress(-1, -1);
            // Five consecutive rows always fall into five different slots, so a new row never
            // replaces one still needed. Y = 3 uses rows 4 to 8 and Y = 4 rows 6 to 10: 6, 7 and 8
            // are reused, while 9 replaces 4 and 10 replaces 5.
            const int slot = y % 5;
            if (tag[slot] != y) {
                rowSums(y, slots[slot]);
                tag[slot] = y;
            }
            rows[j] = &slots[slot];
        }
        detail::RowLock cCol(coarse->colour, Y, false);
        detail::RowLock cAlpha(coarse->alpha, Y, false);
        auto* dst = reinterpret_cast<int16_t*>(cCol.data());
        unsigned char* dstT = cAlpha.data();
        if (all) {
            // Copies only the plane pointers, so that the kernel sees the rows from top to bottom
            // whatever slots they are in.
            const detail::ReduceSums ordered[5] = {*rows[0], *rows[1], *rows[2], *rows[3], *rows[4]};
            kernels.reduceCombine5(ordered, n, dst, dstT, X0, binaryAlpha);
            continue;
        }
        // Coarse rows near the top or bottom edge come here, where some of the five fine rows do
        // not exist.
        for (int i = 0; i < n; ++i) {
            // At most 256 * 32768 in magnitude: int is exact.
            int T = 0, C[3] = {0, 0, 0}, V = 0;
            for (int j = 0; j < 5; ++j) {
                if (!rows[j])
                    continue;
                const detail::ReduceSums& s = *rows[j];
                const int w = kTap[j];
                T += w * s.t[i];
                C[0] += w * s.c[0][i];
                C[1] += w * s.c[1][i];
                C[2] += w * s.c[2][i];
                V += w * s.v[i];
            }
            int16_t* p = dst + 3 * (X0 + i);
            if (V == 256) {
                for (int c = 0; c < 3; ++c)
                    p[c] = int16_t(truncDivPow2(C[c] + 128, 8));
            } else {
                // Divides by the weight that really took part. At Y = 0 only rows 0 to 2 exist,
                // with weights 6 + 4 + 1 = 11, so an interior column with full data has V = 11 *
                // 16 = 176. With V = 0 the colour is set to 0.
                for (int c = 0; c < 3; ++c)
                    p[c] = V > 0 ? int16_t((C[c] + V / 2) / V) : int16_t(0);
            }
            // Transparency is divided by the full 256, not by V, so taps outside the level count
            // as opaque. A pixel without a single data tap becomes 255.
            if (dstT)
                dstT[X0 + i] = V > 0 ? (binaryAlpha ? 0 : (unsigned char)((T + 128) >> 8)) : 255;
        }
    }
    return true;
}

void DiskBlendPyramid::buildLaplaceLevel(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r,
                                         int mode, bool wrap, tPyramidProgress progress, bool fullSupport)
{
    buildLaplaceLevelRows(fine, coarse, r, mode, wrap, progress, fullSupport, nullptr, nullptr);
}

// Expands the coarse level to the size of the fine one and, row by row, subtracts it from the fine
// colours (mode 0), adds it (mode 1) or replaces them with it (any other mode). rowDone, if given,
// is called after each finished row in ascending order. If the clipped rectangle is empty, it is
// not called at all.
void DiskBlendPyramid::buildLaplaceLevelRows(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r,
                                             int mode, bool wrap, tPyramidProgress progress, bool fullSupport,
                                             void (*rowDone)(int y, void* context), void* context)
{
    if (!fine || !coarse || !fine->colour || !coarse->colour || !r) {
        // Nothing to expand; the rows are still handed on.
        for (int y = r ? r->top : 0; rowDone && r && y < r->bottom; ++y)
            rowDone(y, context);
        return;
    }
    const int fw = fine->colour->width, fh = fine->colour->height;
    const int cw = coarse->colour->width, ch = coarse->colour->height;
    const int left = std::max(r->left, 0), right = std::min(r->right, fw);
    const int top = std::max(r->top, 0), bottom = std::min(r->bottom, fh);
    if (left >= right || top >= bottom)
        return;
    // The expansion kernel is a product of one weight per axis and a tap's
    // validity belongs to its coarse pixel, so the sums split into a vertical
    // pass per coarse column and a horizontal pass per fine pixel; integer
    // sums, so the result is the same as summing the 3 x 3 taps directly.
    // Unwrapped coarse columns u0 .. u1 cover every tap of the fine columns.
    const int u0 = (left >> 1) - 1, u1 = ((right - 1) >> 1) + 1;
    // For left = 5 and right = 9, u0 is 1 and u1 is 5, so nu is 5. Entry k of each plane belongs
    // to coarse column u0 + k.
    const int nu = u1 - u0 + 1;
    // Planes of the column sums: three channels and the weight.
    std::vector<int32_t> sums(size_t(nu) * 4);
    int32_t* const cs[3] = {sums.data(), sums.data() + nu, sums.data() + 2 * size_t(nu)};
    int32_t* const cv = sums.data() + 3 * size_t(nu);
    // Columns u that map to themselves form one run the kernel streams over;
    // the others (outside, or wrapped) are summed one by one.
    const int inside0 = std::clamp(0, u0, u1 + 1), inside1 = std::clamp(cw - 1, u0 - 1, u1);
    std::vector<int> mappedColumn(static_cast<size_t>(nu));
    // The mapping is the same for every fine row, so it is worked out once; a negative entry marks
    // a column outside the level.
    for (int u = u0; u <= u1; ++u)
        mappedColumn[size_t(u - u0)] = detail::tapColumn(u, cw, wrap);
    const detail::PyramidRowKernels& kernels = detail::rowKernels();
    const auto expand = kernels.expandRow[mode == 0 ? 0 : mode == 1 ? 1 : 2][fullSupport ? 1 : 0];
    int lastCoarse = -1;
    // Coarse rows stay fetched while consecutive fine rows use them (each
    // serves up to three fine rows).
    detail::RowLock rowCol[3], rowAl[3];
    int rowOf[3] = {INT_MIN, INT_MIN, INT_MIN};
    // The at most three coarse rows of one fine row are consecutive and so take different slots.
    // Fine row 6 uses coarse rows 2, 3 and 4; row 8 uses 3, 4 and 5, and only then does 5 take the
    // slot of 2.
    const auto fetch = [&](int cy, const int16_t** c, const unsigned char** a) {
        const int slot = ((cy % 3) + 3) % 3;
        if (rowOf[slot] != cy) {
            rowCol[slot].lock(coarse->colour, cy, true);
            rowAl[slot].lock(coarse->alpha, cy, true);
            rowOf[slot] = cy;
        }
        *c = reinterpret_cast<const int16_t*>(rowCol[slot].data());
        *a = rowAl[slot].data();
    };
    for (int y = top; y < bottom; ++y) {
        int ry[3], wy[3];
        const int ny = detail::expansionTaps(y, ry, wy);
        if (progress && (y >> 1) % 10 == 0 && (y >> 1) != lastCoarse)
            progress(-1, -1);
        lastCoarse = y >> 1;
        // Cleared for each fine row: a pointer left null tells the kernel and the loop below that
        // the coarse row is outside the level.
        const int16_t* cc[3] = {};
        const unsigned char* ca[3] = {};
        for (int j = 0; j < ny; ++j)
            if (ry[j] >= 0 && ry[j] < ch)
                fetch(ry[j], &cc[j], &ca[j]);
        // With cw = 4, u0 = -1 and u1 = 4 the run is columns 0 to 3, and -1 and 4 are left to the
        // loop below. If no column lies inside, the clamps leave inside1 below inside0.
        if (inside1 >= inside0) {
            // The planes start at column u0 but the kernel writes from entry 0, so the pointers
            // are moved on to the entry of column inside0.
            int32_t* const at[3] = {cs[0] + (inside0 - u0), cs[1] + (inside0 - u0), cs[2] + (inside0 - u0)};
            kernels.expandColumns(cc, ca, wy, ny, inside0, inside1 - inside0 + 1, at, cv + (inside0 - u0));
        }
        for (int k = 0; k < nu; ++k) {
            const int u = u0 + k;
            if (u >= inside0 && u <= inside1)
                continue;
            // The planes still hold the previous row's sums. A column that maps nowhere must end
            // with weight 0, or old values would enter this row.
            cs[0][k] = cs[1][k] = cs[2][k] = cv[k] = 0;
            const int cx = mappedColumn[size_t(k)];
            if (cx < 0)
                continue;
            for (int j = 0; j < ny; ++j) {
                if (!cc[j])
                    continue;
                // A coarse pixel with transparency 255 gets weight 0, which keeps its colour out
                // of the sum and its share out of cv.
                const int w = ca[j] && ca[j][cx] == 255 ? 0 : wy[j];
                const int16_t* p = cc[j] + 3 * cx;
                cs[0][k] += w * p[0];
                cs[1][k] += w * p[1];
                cs[2][k] += w * p[2];
                cv[k] += w;
            }
        }
        {
            detail::RowLock fCol(fine->colour, y, false);
            // The fine transparency is only read here; the expansion changes colours alone. Both
            // row locks end with this block, before rowDone is told of the row.
            detail::RowLock fAl(fine->alpha, y, true);
            auto* fc = reinterpret_cast<int16_t*>(fCol.data());
            expand(fc, fAl.data(), cs, cv, left, right, u0);
        }
        if (rowDone)
            rowDone(y, context);
    }
}

namespace {

// One object serves all rows of a reduction. The settings are filled in before the loop starts and
// are only read by the row function.
struct AlphaReduceContext {
    DiskStreamImage* fine;
    DiskStreamImage* coarse;
    int fw, fh, X0, X1;
    bool dataOnly, wrap;
    detail::WorkerFailure failure;
};

// One coarse row of the 5 x 5 reduction; 255 in the fine mask is no data.
void alphaReduceRow(int Y, AlphaReduceContext* c)
{
    const int fw = c->fw;
    detail::RowLock rows[5];
    const unsigned char* f[5] = {};
    for (int j = 0; j < 5; ++j) {
        const int y = 2 * Y + j - 2;
        if (y < 0 || y >= c->fh)
            continue;
        rows[j].lock(c->fine, y, true);
        f[j] = rows[j].data();
    }
    detail::RowLock out(c->coarse, Y, false);
    unsigned char* dst = out.data();
    if (!dst)
        return;
    // Coarse pixels whose 5 x 5 taps lie inside the row stream through the
    // kernel; the others map their columns.
    const int in0 = std::clamp(1, c->X0, c->X1), in1 = std::clamp(fw >= 3 ? (fw - 3) / 2 + 1 : 0, in0, c->X1);
    // Edge version of the kernel: sums all taps of one coarse pixel directly. For fw = 9 the
    // kernel takes X = 1 to 3 and this function the columns on either side of them.
    const auto mapped = [&](int X) {
        int xs[5];
        for (int k = 0; k < 5; ++k)
            xs[k] = detail::tapColumn(2 * X + k - 2, fw, c->wrap);
        // At most 256 * 254: fits an int.
        int S = 0, V = 0;
        for (int j = 0; j < 5; ++j) {
            if (!f[j])
                continue;
            for (int k = 0; k < 5; ++k) {
                if (xs[k] < 0)
                    continue;
                int v = f[j][xs[k]];
                if (v == 255) {
                    // With dataOnly, pixels without data do not take part in the mean; otherwise
                    // they count as 254, the most transparent value that is still data.
                    if (c->dataOnly)
                        continue;
                    v = 254;
                }
                const int w = kTap[j] * kTap[k];
                S += w * v;
                V += w;
            }
        }
        // The mean is rounded to nearest: S = 600 and V = 176 give 688 / 176 = 3. The limit of 254
        // keeps 255 free to mean no data, which is written when no tap counted.
        dst[X] = V > 0 ? (unsigned char)std::min(254, (S + V / 2) / V) : 255;
    };
    for (int X = c->X0; X < in0; ++X)
        mapped(X);
    if (in1 > in0) {
        // The taps of coarse pixels in0 .. in1 - 1 span 2 * (in1 - in0) + 3 fine columns, and S
        // and V each need one int per column. For in0 = 1 and in1 = 4 that is columns 0 to 8, so
        // 18 ints.
        int32_t* scratch = detail::rowScratch(2 * size_t(2 * (in1 - in0) + 3));
        detail::rowKernels().alphaReduce(f, in0, in1, c->dataOnly, scratch, scratch + 2 * (in1 - in0) + 3, dst);
    }
    for (int X = in1; X < c->X1; ++X)
        mapped(X);
}

void alphaReduceRow_func(int Y, void* p)
{
    auto* c = static_cast<AlphaReduceContext*>(p);
    // An exception in a row is kept in the shared failure, and the caller raises it again after
    // the loop.
    detail::guarded(&c->failure, [&] { alphaReduceRow(Y, c); });
}

} // namespace

// Reduces a one-byte mask by two with the same taps as reduceLevel. The whole coarse mask is first
// set to 255, even if the rectangle turns out empty, so coarse pixels outside the rectangle lose
// their old values.
void DiskBlendPyramid::alpha255GaussDownsampling(DiskStreamImage* fine, DiskStreamImage* coarse, _trect* r,
                                                 bool dataOnly, bool wrap, tPyramidProgress progress)
{
    if (!fine || !coarse || !r)
        return;
    fillImage(coarse, 255);
    const int fw = fine->width, fh = fine->height, cw = coarse->width, ch = coarse->height;
    const int left = std::max(r->left, 0), right = std::min(r->right, fw);
    const int top = std::max(r->top, 0), bottom = std::min(r->bottom, fh);
    if (left >= right || top >= bottom)
        return;
    AlphaReduceContext c;
    c.fine = fine;
    c.coarse = coarse;
    c.fw = fw;
    c.fh = fh;
    // As in reduceLevel, coarse pixels sit on the even fine columns of the rectangle.
    c.X0 = (left + 1) / 2;
    c.X1 = std::min(cw, (right + 1) / 2);
    c.dataOnly = dataOnly;
    c.wrap = wrap;
    const int Y0 = (top + 1) / 2, Y1 = std::min(ch, (bottom + 1) / 2);
    if (Y1 <= Y0)
        return;
    // Rows are independent: each coarse row is written by one worker.
    const bool mt = FuncThread::isMulticore() && Y1 - Y0 >= 64;
    // Declared before the loop so that it stays alive until all rows are finished. Fewer than 64
    // rows are not spread over workers.
    const detail::ParallelStore store(mt);
    if (progress)
        progress(-1, -1);
    multiThreadedLoop(alphaReduceRow_func, &c, 0, Y0, Y1, nullptr, 0, 0, 0, mt ? -1 : 1);
    c.failure.rethrow("mask reduction failed");
}

namespace {

// x -> a x + c: n steps of the dither generator at once (Brown 1994,
// arbitrary-stride jump of a linear congruential generator).
struct LcgJump {
    // The defaults form the identity, a jump of zero steps.
    uint32_t a = 1, c = 0;
    uint32_t operator()(uint32_t x) const { return a * x + c; }
};

// Builds the jump by repeated squaring: b stands for 1, 2, 4, ... steps and is joined to r for
// each set bit of n. For n = 5 it takes the jumps of 1 and 4 steps. All products wrap modulo 2^32,
// just as single steps do.
LcgJump lcgJump(uint64_t n)
{
    LcgJump r, b{214013u, 2531011u};
    for (; n; n >>= 1) {
        if (n & 1)
            r = {b.a * r.a, b.a * r.c + b.c};
        // Applies b to itself: a(ax + c) + c has the factor a * a and the constant a * c + c.
        b = {b.a * b.a, b.a * b.c + b.c};
    }
    return r;
}

} // namespace

// Expands a one-byte mask to the fine size, after setting the whole fine mask to 255. Without
// dither a pixel is the rounded weighted mean of its taps; with dither a random draw shifts the
// rounding. The draws follow one fixed sequence, so the result does not depend on how the rows are
// shared among threads.
void DiskBlendPyramid::alpha255GaussUpsampling(DiskStreamImage* fine, DiskStreamImage* coarse, _trect* r,
                                               bool dataOnly, bool wrap, bool, bool dither)
{
    if (!fine || !coarse || !r)
        return;
    fillImage(fine, 255);
    const int fw = fine->width, fh = fine->height, cw = coarse->width, ch = coarse->height;
    const int left = std::max(r->left, 0), right = std::min(r->right, fw);
    const int top = std::max(r->top, 0), bottom = std::min(r->bottom, fh);
    if (left >= right || top >= bottom)
        return;
    // Horizontal taps per fine column; a column with none gets no value.
    struct Taps {
        int n = 0;
        int col[3];
        int w[3];
    };
    std::vector<Taps> taps(size_t(right - left));
    int columnsWithTaps = 0;
    for (int x = left; x < right; ++x) {
        Taps& t = taps[size_t(x - left)];
        int rx[3], wx[3];
        const int nx = detail::expansionTaps(x, rx, wx);
        // Keeps only the taps that map to a real column, packed at the front. Without wrap, column
        // 0 loses the tap at -1 and keeps two, with weights 6 and 1.
        for (int i = 0; i < nx; ++i) {
            const int cx = detail::tapColumn(rx[i], cw, wrap);
            if (cx >= 0) {
                t.col[t.n] = cx;
                t.w[t.n] = wx[i];
                ++t.n;
            }
        }
        columnsWithTaps += t.n > 0;
    }
    // The dithered rows draw from the shared generator in row order, one draw
    // per pixel with a value: each row starts its own copy of the generator at
    // its first draw, so the rows can run in any order with the same draws.
    const auto rowHasTaps = [&](int y) {
        int ry[3], wy[3];
        const int ny = detail::expansionTaps(y, ry, wy);
        // Must agree with expandRow on which rows can yield a value; otherwise the draw counts
        // below no longer match the draws made.
        for (int j = 0; j < ny; ++j)
            if (ry[j] >= 0 && ry[j] < ch)
                return true;
        return false;
    };
    // Running totals: entry k is the number of draws before row top + k, and the last entry is the
    // total. With 3 columns that have taps and every row in reach the entries are 0, 3, 6 and so
    // on.
    std::vector<uint64_t> firstDraw(size_t(bottom - top) + 1, 0);
    for (int y = top; y < bottom; ++y)
        firstDraw[size_t(y - top) + 1] = firstDraw[size_t(y - top)] + (rowHasTaps(y) ? uint64_t(columnsWithTaps) : 0);
    const uint32_t seed = g_seed.load(std::memory_order_relaxed);
    // Expands one row and advances state by one step for each pixel that receives a dithered
    // value.
    const auto expandRow = [&](int y, uint32_t& state) {
        int ry[3], wy[3];
        const int ny = detail::expansionTaps(y, ry, wy);
        detail::RowLock rows[3];
        const unsigned char* c[3] = {};
        for (int j = 0; j < ny; ++j)
            if (ry[j] >= 0 && ry[j] < ch) {
                rows[j].lock(coarse, ry[j], true);
                c[j] = rows[j].data();
            }
        detail::RowLock out(fine, y, false);
        unsigned char* dst = out.data();
        if (!dst)
            return;
        for (int x = left; x < right; ++x) {
            const Taps& t = taps[size_t(x - left)];
            long long S = 0, V = 0;
            for (int j = 0; j < ny; ++j) {
                if (!c[j])
                    continue;
                for (int i = 0; i < t.n; ++i) {
                    int v = c[j][t.col[i]];
                    if (v == 255) {
                        if (dataOnly)
                            continue;
                        v = 254;
                    }
                    const int w = wy[j] * t.w[i];
                    S += w * v;
                    V += w;
                }
            }
            // No draw is made for a pixel without a value. firstDraw relies on this, since it
            // counts only columns and rows with taps.
            if (V == 0) {
                dst[x] = 255;
            } else if (!dither) {
                dst[x] = (unsigned char)std::clamp<long long>((S + V / 2) / V, 0, 254);
            } else {
                state = lcg(state);
                // The draw lies in -1 .. 1, so a mean of 100 becomes 100 for a draw of 0.3, 101
                // for 0.7 and 99 for -0.6. The clamp below keeps the result off 255, which would
                // read as no data.
                const double v = std::trunc(double(S) / double(V) + drawFrom(state) + 0.5);
                dst[x] = (unsigned char)std::clamp(v, 0.0, 254.0);
            }
        }
    };
    const int n = bottom - top;
    if (dither && dataOnly) {
        // Which pixels draw depends on the data here: one generator, in order.
        uint32_t state = seed;
        for (int y = top; y < bottom; ++y)
            expandRow(y, state);
        // Leaves the shared generator where the last draw of this mask left it.
        g_seed.store(state, std::memory_order_relaxed);
        return;
    }
    const bool mt = FuncThread::isMulticore() && n >= 64;
    {
        const detail::ParallelStore store(mt);
        detail::WorkerFailure failure;
        parallelFor(
            0, n,
            [&](int k) {
                detail::guarded(&failure, [&] {
                    // Each row starts from the same seed and jumps over the draws of the rows
                    // above it, so it needs nothing from them.
                    uint32_t state = lcgJump(firstDraw[size_t(k)])(seed);
                    expandRow(top + k, state);
                });
            },
            mt ? -1 : 1);
        failure.rethrow("mask expansion failed");
    }
    // Advances the shared generator by the total number of draws, as a run in row order would.
    // This comes after the rethrow, so a failed expansion leaves the seed as it was.
    if (dither)
        g_seed.store(lcgJump(firstDraw.back())(seed), std::memory_order_relaxed);
}

// Merges src into dst for pixels x0 .. x1 - 1, with mask as the share of dst out of 255 (null: 255
// throughout). A negative y takes the dither from the shared generator; otherwise it comes from
// ditherAt, and only then do base and level matter.
void DiskBlendPyramid::mergeRow(short* dst, const short* src, unsigned char* dstT, const unsigned char* srcT, int x0,
                                int x1, const unsigned char* mask, bool dither, uint32_t base, int level, int y)
{
    if (x1 <= x0)
        return;
    // Opaque pairs and batch-only pixels stream through the kernel; the
    // pixels it marks take the weighted merge below, in column order (the
    // sequential dither draws in that order).
    auto* general = reinterpret_cast<unsigned char*>(detail::rowScratch(size_t(x1 - x0) / 4 + 1));
    // The scratch holds one mark byte per pixel: 10 pixels need 10 / 4 + 1 = 3 ints, or 12 bytes.
    // A count of 0 means the kernel has dealt with the whole row.
    if (detail::rowKernels().mergeSimple(reinterpret_cast<int16_t*>(dst), reinterpret_cast<const int16_t*>(src),
                                         dstT, srcT, mask, x0, x1, dither, general) == 0)
        return;
    for (int x = x0; x < x1; ++x) {
        if (!general[x - x0])
            continue;
        short* d = dst + 3 * x;
        const short* s = src + 3 * x;
        const int c = mask ? mask[x] : 255;
        // Opacities of the two sides. Marked pixels have data on both, so dd + e is above 0 and
        // the divisions below are defined.
        const double dd = 255 - dstT[x], e = 255 - srcT[x];
        // The mask share of each side is scaled by its part of the opacity. With c = 128, dd = 200
        // and e = 100, f is 128 * 200 / 300 = 85.33 and g is 127 * 100 / 300 = 42.33.
        double f = c * dd / (dd + e);
        double g = (255 - c) * e / (dd + e);
        // Mask values 0, 1 and 253 to 255 are merged without dither and use no draws.
        if (dither && c >= 2 && c <= 252) {
            // The two draws are separate statements because their order matters: the sequential
            // generator must hand the first value to f and the second to g.
            const double r1 = y < 0 ? ditherDraw() : ditherAt(base, level, x, y, 0);
            const double r2 = y < 0 ? ditherDraw() : ditherAt(base, level, x, y, 1);
            // f is at least 0 and the draw at least -1, so the sum is at least -0.5 and truncates
            // to 0; a weight never turns negative. f = 85.33 with a draw of 0.4 gives 86.
            f = std::trunc(f + r1 + 0.5);
            g = std::trunc(g + r2 + 0.5);
        }
        // Both weights can round to 0 under dither: keep the pixel then.
        if (f + g > 0.0)
            for (int k = 0; k < 3; ++k)
                d[k] = short(std::trunc((d[k] * f + s[k] * g) / (f + g)));
        // The merged pixel takes the lower transparency of the two, also when its colour was kept.
        dstT[x] = std::min(dstT[x], srcT[x]);
    }
}

void DiskBlendPyramid::mergeLine(short* dst, short* src, unsigned char* dstT, unsigned char* srcT, _trect* r,
                                 unsigned char* mask, bool dither)
{
    if (!dst || !src || !dstT || !srcT || !r)
        return;
    // Only the columns of r are used, and they are not clipped, so the caller must keep them
    // inside the row. The -1 for y selects the sequential dither draws.
    mergeRow(dst, src, dstT, srcT, r->left, r->right, mask, dither, 0, 0, -1);
}

// Samples the colour at a fractional position from the four pixels around it and writes one
// channel to each output. The level and the three output pointers are used unchecked and must not
// be null.
void DiskBlendPyramid::interpol(_disk_pyramid_level* l, double x, double y, short* c0, short* c1, short* c2,
                                bool wrap)
{
    short* out[3] = {c0, c1, c2};
    const int w = l->colour->width, h = l->colour->height;
    // x = 2.25 gives columns 2 and 3 with fx = 0.25; y is split the same way.
    const int x0 = int(x), y0 = int(y);
    const float fx = float(x - std::floor(x)), fy = float(y - std::floor(y));
    const int xs[2] = {detail::tapColumn(x0, w, wrap), detail::tapColumn(x0 + 1, w, wrap)};
    detail::RowLock col[2], al[2];
    const int16_t* pixels[2] = {};
    const unsigned char* transparency[2] = {};
    bool inside[2] = {};
    for (int j = 0; j < 2; ++j) {
        const int yy = y0 + j;
        // Wrap applies to columns only. A row outside the level is not fetched and stays marked as
        // not inside for the sampler.
        if (yy < 0 || yy >= h)
            continue;
        inside[j] = true;
        col[j].lock(l->colour, yy, true);
        al[j].lock(l->alpha, yy, true);
        pixels[j] = reinterpret_cast<const int16_t*>(col[j].data());
        transparency[j] = al[j].data();
    }
    int16_t v[3];
    detail::bilinearFromRows(pixels, transparency, inside, xs, fx, fy, v);
    for (int c = 0; c < 3; ++c)
        *out[c] = v[c];
}

} // namespace orx::OxRenderer
