// Bodies of the pyramid row kernels. Included once by each translation unit
// that builds a kernel set (plain, AVX2), with ORX_ROW_KERNELS_NS naming the
// set's namespace, so that the two compilations never share a symbol. No
// standard library templates here: their out-of-line copies are shared
// between translation units, and one built for AVX2 could be linked into the
// plain path. Integer arithmetic only: every set gives the same bytes.

#include "core/blending/disk_blend_filters.h"

#include <cstddef>
#include <cstdint>

#ifndef ORX_ROW_KERNELS_NS
#error "ORX_ROW_KERNELS_NS must name the kernel set"
#endif

namespace orx::OxRenderer::detail::ORX_ROW_KERNELS_NS {

namespace {

inline int32_t* scratch(size_t n)
{
    return rowScratch(n);
}

// n / 2^k rounded toward zero without a branch on the sign.
inline int32_t truncShift(int32_t n, int k)
{
    return (n + ((n >> 31) & ((1 << k) - 1))) >> k;
}

void expandColumns(const int16_t* const* rows, const unsigned char* const* alphas, const int* wy, int ny, int cx0,
                   int n, int32_t* const* cs, int32_t* cv)
{
    int32_t* __restrict s0 = cs[0];
    int32_t* __restrict s1 = cs[1];
    int32_t* __restrict s2 = cs[2];
    int32_t* __restrict v = cv;
    for (int k = 0; k < n; ++k)
        s0[k] = s1[k] = s2[k] = v[k] = 0;
    for (int j = 0; j < ny; ++j) {
        if (!rows[j])
            continue;
        const int16_t* __restrict p = rows[j] + 3 * cx0;
        const int w = wy[j];
        if (alphas[j]) {
            const unsigned char* __restrict a = alphas[j] + cx0;
            for (int k = 0; k < n; ++k) {
                // A tap without data weighs nothing.
                const int wk = a[k] == 255 ? 0 : w;
                s0[k] += wk * p[3 * k];
                s1[k] += wk * p[3 * k + 1];
                s2[k] += wk * p[3 * k + 2];
                v[k] += wk;
            }
        } else {
            for (int k = 0; k < n; ++k) {
                s0[k] += w * p[3 * k];
                s1[k] += w * p[3 * k + 1];
                s2[k] += w * p[3 * k + 2];
                v[k] += w;
            }
        }
    }
}

template <int Mode>
inline int16_t applyExpansion(int16_t p, int32_t e)
{
    if (Mode == 0)
        return int16_t(p - e);
    const int32_t v = Mode == 1 ? p + e : e;
    return int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v);
}

// One fine pixel with any support (the definition; the pair loop below is
// its fast form for full support).
template <int Mode, bool FullSupport>
inline void expandPixel(int16_t* fc, const unsigned char* fa, const int32_t* const* cs, const int32_t* cv, int x,
                        int u0)
{
    if (fa && fa[x] == 255)
        return;
    const int k = (x >> 1) - u0;
    int32_t S[3], V;
    if ((x & 1) == 0) {
        for (int c = 0; c < 3; ++c)
            S[c] = cs[c][k - 1] + 6 * cs[c][k] + cs[c][k + 1];
        V = cv[k - 1] + 6 * cv[k] + cv[k + 1];
    } else {
        for (int c = 0; c < 3; ++c)
            S[c] = 4 * (cs[c][k] + cs[c][k + 1]);
        V = 4 * (cv[k] + cv[k + 1]);
    }
    if (FullSupport ? V != 64 : V == 0)
        return;
    int16_t* p = fc + 3 * x;
    for (int c = 0; c < 3; ++c)
        p[c] = applyExpansion<Mode>(p[c], V == 64 ? truncShift(S[c] + 32, 6) : (S[c] + V / 2) / V);
}

// The expansion of full-support pairs m in [m0, m1) (coarse columns k - 1 ..
// k + 1 all of weight 8, k = m - u0) as one plane of fine columns 2 m0 ..
// 2 m1 - 1; no division, so that it streams.
void expansionPlane(const int32_t* __restrict s, int32_t* __restrict q, int m0, int m1, int u0)
{
    for (int m = m0; m < m1; ++m) {
        const int k = m - u0;
        q[2 * (m - m0)] = truncShift(s[k - 1] + 6 * s[k] + s[k + 1] + 32, 6);
        q[2 * (m - m0) + 1] = truncShift(4 * (s[k] + s[k + 1]) + 32, 6);
    }
}

// Applies the planes to fine pixels x0 .. x0 + n - 1; a pixel without data
// keeps its value.
template <int Mode, bool HasAlpha>
void applyPlanes(int16_t* __restrict fc, const unsigned char* __restrict fa, const int32_t* __restrict q0,
                 const int32_t* __restrict q1, const int32_t* __restrict q2, int x0, int n)
{
    int16_t* __restrict p = fc + 3 * x0;
    const unsigned char* __restrict a = fa + (HasAlpha ? x0 : 0);
    for (int i = 0; i < n; ++i) {
        const int16_t r0 = applyExpansion<Mode>(p[3 * i], q0[i]);
        const int16_t r1 = applyExpansion<Mode>(p[3 * i + 1], q1[i]);
        const int16_t r2 = applyExpansion<Mode>(p[3 * i + 2], q2[i]);
        if constexpr (HasAlpha) {
            const int16_t keep = int16_t(-int16_t(a[i] == 255));
            p[3 * i] = int16_t(r0 ^ ((p[3 * i] ^ r0) & keep));
            p[3 * i + 1] = int16_t(r1 ^ ((p[3 * i + 1] ^ r1) & keep));
            p[3 * i + 2] = int16_t(r2 ^ ((p[3 * i + 2] ^ r2) & keep));
        } else {
            p[3 * i] = r0;
            p[3 * i + 1] = r1;
            p[3 * i + 2] = r2;
        }
    }
}

template <int Mode>
void expandPairs(int16_t* fc, const unsigned char* fa, const int32_t* const* cs, int m0, int m1, int u0)
{
    const int n = 2 * (m1 - m0);
    int32_t* q = scratch(3 * size_t(n));
    for (int c = 0; c < 3; ++c)
        expansionPlane(cs[c], q + size_t(c) * n, m0, m1, u0);
    if (fa)
        applyPlanes<Mode, true>(fc, fa, q, q + n, q + 2 * size_t(n), 2 * m0, n);
    else
        applyPlanes<Mode, false>(fc, fa, q, q + n, q + 2 * size_t(n), 2 * m0, n);
}

// Column weights are 8 where all of a coarse column's taps have data (1 6 1
// or 4 4), and a fine pixel has the full weight 64 exactly when its coarse
// columns all have 8: runs of such pairs (2m, 2m + 1) need no division.
template <int Mode, bool FullSupport>
void expandRow(int16_t* fc, const unsigned char* fa, const int32_t* const* cs, const int32_t* cv, int left,
               int right, int u0)
{
    int x = left;
    if (x < right && (x & 1))
        expandPixel<Mode, FullSupport>(fc, fa, cs, cv, x++, u0);
    const int mEnd = right >> 1; // pairs m with 2m + 1 < right
    int m = x >> 1;
    while (m < mEnd) {
        int run = m;
        while (run < mEnd && cv[run - u0 - 1] == 8 && cv[run - u0] == 8 && cv[run - u0 + 1] == 8)
            ++run;
        if (run > m) {
            expandPairs<Mode>(fc, fa, cs, m, run, u0);
            m = run;
            continue;
        }
        expandPixel<Mode, FullSupport>(fc, fa, cs, cv, 2 * m, u0);
        expandPixel<Mode, FullSupport>(fc, fa, cs, cv, 2 * m + 1, u0);
        ++m;
    }
    x = x > 2 * mEnd ? x : 2 * mEnd;
    if (x < right)
        expandPixel<Mode, FullSupport>(fc, fa, cs, cv, x, u0);
}

// A row's pixels as planes: transparency, data weight 0/1, colours masked by it.
void planarise(const int16_t* __restrict col, const unsigned char* __restrict al, int x0, int x1,
               int32_t* __restrict A, int32_t* __restrict W, int32_t* __restrict P0, int32_t* __restrict P1,
               int32_t* __restrict P2)
{
    for (int x = x0; x < x1; ++x) {
        const int32_t a = al[x];
        const int32_t m = -int32_t(a != 255);
        A[x] = a;
        W[x] = m & 1;
        P0[x] = col[3 * x] & m;
        P1[x] = col[3 * x + 1] & m;
        P2[x] = col[3 * x + 2] & m;
    }
}

// 1 4 6 4 1 around 2 (X0 + i) of one plane.
void taps5(const int32_t* __restrict P, int32_t* __restrict out, int X0, int i0, int i1)
{
    for (int i = i0; i < i1; ++i) {
        const int x = 2 * (X0 + i);
        out[i] = P[x - 2] + 4 * P[x - 1] + 6 * P[x] + 4 * P[x + 1] + P[x + 2];
    }
}

void taps5Of16(const int16_t* __restrict col, int c, int32_t* __restrict out, int X0, int i0, int i1)
{
    for (int i = i0; i < i1; ++i) {
        const int16_t* p = col + 3 * (2 * (X0 + i)) + c;
        out[i] = p[-6] + 4 * p[-3] + 6 * p[0] + 4 * p[3] + p[6];
    }
}

void reduceRowSums(const int16_t* col, const unsigned char* al, int X0, int i0, int i1, ReduceSums out)
{
    if (i1 <= i0)
        return;
    if (!al) {
        for (int c = 0; c < 3; ++c)
            taps5Of16(col, c, out.c[c], X0, i0, i1);
        for (int i = i0; i < i1; ++i) {
            out.t[i] = 0;
            out.v[i] = 16;
        }
        return;
    }
    const int x0 = 2 * (X0 + i0) - 2, x1 = 2 * (X0 + i1 - 1) + 3;
    const size_t n = size_t(x1 - x0);
    int32_t* base = scratch(5 * n) - x0;
    int32_t* A = base;
    int32_t* W = base + n;
    int32_t* P[3] = {base + 2 * n, base + 3 * n, base + 4 * n};
    planarise(col, al, x0, x1, A, W, P[0], P[1], P[2]);
    taps5(A, out.t, X0, i0, i1);
    taps5(W, out.v, X0, i0, i1);
    for (int c = 0; c < 3; ++c)
        taps5(P[c], out.c[c], X0, i0, i1);
}

void rows5(const int32_t* __restrict a0, const int32_t* __restrict a1, const int32_t* __restrict a2,
           const int32_t* __restrict a3, const int32_t* __restrict a4, int32_t* __restrict out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = a0[i] + 4 * a1[i] + 6 * a2[i] + 4 * a3[i] + a4[i];
}

void storeColours(const int32_t* __restrict C0, const int32_t* __restrict C1, const int32_t* __restrict C2,
                  int16_t* __restrict d, int n)
{
    for (int i = 0; i < n; ++i) {
        d[3 * i] = int16_t(truncShift(C0[i] + 128, 8));
        d[3 * i + 1] = int16_t(truncShift(C1[i] + 128, 8));
        d[3 * i + 2] = int16_t(truncShift(C2[i] + 128, 8));
    }
}

void storeTransparency(const int32_t* __restrict T, unsigned char* __restrict dt, int n, bool binaryAlpha)
{
    if (binaryAlpha)
        for (int i = 0; i < n; ++i)
            dt[i] = 0;
    else
        for (int i = 0; i < n; ++i)
            dt[i] = (unsigned char)((T[i] + 128) >> 8);
}

// Full weight 256: a rounding shift; any other weight is rare (holes,
// borders) and takes the division in a second pass over those pixels.
void reduceCombine5(const ReduceSums* r, int n, int16_t* dst, unsigned char* dstT, int X0, bool binaryAlpha)
{
    if (n <= 0)
        return;
    int32_t* S = scratch(5 * size_t(n));
    int32_t* C[3] = {S, S + n, S + 2 * size_t(n)};
    int32_t* T = S + 3 * size_t(n);
    int32_t* V = S + 4 * size_t(n);
    for (int c = 0; c < 3; ++c)
        rows5(r[0].c[c], r[1].c[c], r[2].c[c], r[3].c[c], r[4].c[c], C[c], n);
    rows5(r[0].v, r[1].v, r[2].v, r[3].v, r[4].v, V, n);
    int16_t* d = dst + 3 * X0;
    storeColours(C[0], C[1], C[2], d, n);
    if (dstT) {
        rows5(r[0].t, r[1].t, r[2].t, r[3].t, r[4].t, T, n);
        storeTransparency(T, dstT + X0, n, binaryAlpha);
    }
    for (int i = 0; i < n; ++i) {
        const int32_t v = V[i];
        if (v == 256)
            continue;
        for (int c = 0; c < 3; ++c)
            d[3 * i + c] = v > 0 ? int16_t((C[c][i] + v / 2) / v) : int16_t(0);
        if (dstT && v == 0)
            dstT[X0 + i] = 255;
    }
}

void alphaColumns(const unsigned char* __restrict f, int w, int x0, int x1, bool dataOnly, int32_t* __restrict S,
                  int32_t* __restrict V)
{
    for (int x = x0; x < x1; ++x) {
        const int32_t v = f[x];
        const int32_t none = v == 255;
        const int32_t wk = dataOnly && none ? 0 : w;
        S[x - x0] += wk * (none ? 254 : v);
        V[x - x0] += wk;
    }
}

void alphaReduce(const unsigned char* const* rows, int X0, int X1, bool dataOnly, int32_t* S, int32_t* V,
                 unsigned char* dst)
{
    if (X1 <= X0)
        return;
    static const int kTaps[5] = {1, 4, 6, 4, 1};
    const int x0 = 2 * X0 - 2, x1 = 2 * X1 + 1;
    for (int i = 0; i < x1 - x0; ++i)
        S[i] = V[i] = 0;
    for (int j = 0; j < 5; ++j)
        if (rows[j])
            alphaColumns(rows[j], kTaps[j], x0, x1, dataOnly, S, V);
    for (int X = X0; X < X1; ++X) {
        const int i = 2 * X - 2 - x0;
        // At most 256 * 254: fits an int.
        const int32_t s = S[i] + 4 * S[i + 1] + 6 * S[i + 2] + 4 * S[i + 3] + S[i + 4];
        const int32_t v = V[i] + 4 * V[i + 1] + 6 * V[i + 2] + 4 * V[i + 3] + V[i + 4];
        int32_t q = 255;
        if (v == 256)
            q = (s + 128) >> 8;
        else if (v > 0)
            q = (s + v / 2) / v;
        dst[X] = (unsigned char)(v > 0 && q > 254 ? 254 : q);
    }
}

// Even x reads one coarse column, odd x two; a mean above 127 of n taps is
// a sum of at least 128 n.
void expandMaskRow(const unsigned char* __restrict a, const unsigned char* __restrict b, int x0, int x1,
                   unsigned char* __restrict dst)
{
    if (b) {
        for (int x = x0; x < x1; ++x) {
            const int c = x >> 1, odd = x & 1;
            const int sum = a[c] + b[c] + odd * (a[c + 1] + b[c + 1]);
            dst[x] = sum >= (256 << odd) ? 255 : 0;
        }
    } else {
        for (int x = x0; x < x1; ++x) {
            const int c = x >> 1, odd = x & 1;
            const int sum = a[c] + odd * a[c + 1];
            dst[x] = sum >= (128 << odd) ? 255 : 0;
        }
    }
}

// Both opaque: the weights of the general merge are c / 2 and (255 - c) / 2,
// every product and sum is exact in a double, and the quotient lies at least
// 1/255 from the next whole number unless it is one, so its truncation is
// the integer division. Branch-free per pixel so that it streams.
template <bool HasMask>
int mergeSimpleT(int16_t* __restrict dst, const int16_t* __restrict src, unsigned char* __restrict dstT,
                 const unsigned char* __restrict srcT, const unsigned char* __restrict mask, int x0, int x1,
                 bool dither, unsigned char* __restrict general)
{
    int count = 0;
    for (int x = x0; x < x1; ++x) {
        const int32_t dT = dstT[x], sT = srcT[x];
        const int32_t c = HasMask ? mask[x] : 255;
        const int32_t drawn = int32_t(dither) & int32_t(c >= 2) & int32_t(c <= 252);
        const int32_t hasD = dT != 255, hasS = sT != 255;
        const int32_t opaque = int32_t((dT | sT) == 0) & (drawn ^ 1);
        const int32_t srcOnly = (hasD ^ 1) & hasS;
        const int32_t gen = hasD & hasS & (opaque ^ 1);
        int16_t* d = dst + 3 * x;
        const int16_t* s = src + 3 * x;
        const int32_t d0 = d[0], d1 = d[1], d2 = d[2], s0 = s[0], s1 = s[1], s2 = s[2];
        const int32_t b0 = (d0 * c + s0 * (255 - c)) / 255;
        const int32_t b1 = (d1 * c + s1 * (255 - c)) / 255;
        const int32_t b2 = (d2 * c + s2 * (255 - c)) / 255;
        const int32_t mo = -opaque, ms = -srcOnly, mk = ~(mo | ms);
        d[0] = int16_t((b0 & mo) | (s0 & ms) | (d0 & mk));
        d[1] = int16_t((b1 & mo) | (s1 & ms) | (d1 & mk));
        d[2] = int16_t((b2 & mo) | (s2 & ms) | (d2 & mk));
        dstT[x] = (unsigned char)(dT & mk);
        general[x - x0] = (unsigned char)gen;
        count += gen;
    }
    return count;
}

int mergeSimple(int16_t* dst, const int16_t* src, unsigned char* dstT, const unsigned char* srcT,
                const unsigned char* mask, int x0, int x1, bool dither, unsigned char* general)
{
    return mask ? mergeSimpleT<true>(dst, src, dstT, srcT, mask, x0, x1, dither, general)
                : mergeSimpleT<false>(dst, src, dstT, srcT, mask, x0, x1, dither, general);
}

} // namespace

const PyramidRowKernels& kernelSet()
{
    static const PyramidRowKernels k{
        expandColumns,
        {{expandRow<0, false>, expandRow<0, true>},
         {expandRow<1, false>, expandRow<1, true>},
         {expandRow<2, false>, expandRow<2, true>}},
        reduceRowSums,
        reduceCombine5,
        alphaReduce,
        expandMaskRow,
        mergeSimple,
    };
    return k;
}

} // namespace orx::OxRenderer::detail::ORX_ROW_KERNELS_NS
