/*
 * Samples a disk-streamed image at fractional positions, with nearest, bilinear and bicubic
 * filters, some of which wrap around the horizontal seam. A sampler first checks position and
 * pixel size, then fetches lines read-only, copies the taps out, gives the lines back and computes
 * the result from the copies. Bilinear code gets its lines through a small adapter, so the same
 * template serves both per-sample locking and a DiskLineCache that keeps lines locked between
 * samples. An alpha equal to maxValue means transparent, and a sample without usable data comes
 * out with every channel at maxValue.
 */
#include "core/blending/disk_stream_samplers.h"

#include "core/blending/disk_stream_image.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace orx {

namespace {

using OxRenderer::DiskStreamImage;

// Writes the no-data pixel. Its alpha is at the maximum too, so a later mix that reads this pixel
// as a tap treats it as transparent and leaves it out.
template <typename P>
void setAllMax(P& out)
{
    for (int c = 0; c < 4; ++c)
        out.v[c] = static_cast<typename P::channel_type>(P::maxValue);
}

// Snap of the wrapping samplers: positions a hair outside the seam of a
// 360-degree image are taken as lying on it.
inline void snapWrap(double& x, int width)
{
    // With width 100, x = 100.000005 becomes 99.99999. The bilinear sampler then takes column 99
    // with fx = 0.99999 and column 0 as right neighbour, which is practically column 0, as the
    // seam requires. Positions further out stay as they are and fail the range check that follows.
    if (x > -0.00001 && x < 0)
        x = 0;
    else if (x >= width && x < width + 0.00001)
        x = width - 0.00001;
}

// Must pass before a coordinate is cast to int: converting NaN or an out-of-range double is
// undefined, and for accepted values truncation equals floor because they are not negative.
inline bool inside(double x, double y, int w, int h)
{
    return x >= 0 && y >= 0 && x < w && y < h; // false for NaN too
}

// Wraps x of a 360-degree image; false (with `out` set all-max) where the
// position lies outside or P is not the image's pixel format, which would
// read past its lines.
template <typename P, bool Wrap>
bool sampleable(const DiskStreamImage& im, double& x, double y, P& out)
{
    // x is a reference, so the caller goes on with the snapped value. Snapping has to come before
    // the range test, which would otherwise reject the positions just outside the seam.
    if (Wrap)
        snapWrap(x, im.width);
    if (!inside(x, y, im.width, im.height) || im.bytesPerPixel != static_cast<int>(sizeof(P))) {
        setAllMax(out);
        return false;
    }
    return true;
}

// Copies through memcpy, so the line needs no particular alignment for P, and the copy stays valid
// after the line is unlocked. The caller guarantees that x is a column of the image.
template <typename P>
void readPixel(const unsigned char* line, int x, P& out)
{
    std::memcpy(&out, line + static_cast<size_t>(x) * sizeof(P), sizeof(P));
}

// Bilinear with transparent taps left out of the mix (the rule of the in-memory
// family). AlphaT: T is interpolated and redone like a colour channel.
// Lines of the image locked per sample (each unlocked before the sample ends).
struct LockedLines {
    // Both lines of a sample may be held at once, so each successful get needs its own release on
    // every way out.
    DiskStreamImage& im;
    const unsigned char* get(int y) { return im.getLine(y, true); }
    void release(int y) { im.unlockLine(y); }
};

// Lines through a cache that keeps them locked.
struct CachedLines {
    // release does nothing here because the cache owns the locks: it unlocks a line when it reuses
    // the slot or is destroyed.
    OxRenderer::DiskLineCache& cache;
    const unsigned char* get(int y) { return cache.line(y); }
    void release(int) {}
};

// The four taps of a bilinear sample mixed at (fx, fy) within the cell.
template <typename P, bool AlphaT>
inline void mixTaps(const P& tl, const P& tr, const P& bl, const P& br, double fx, double fy, P& out)
{
    using C = typename P::channel_type;
    const int MAX = P::maxValue;
    // The four weights add up to 1. For fx = 0.25 and fy = 0.5 they are 0.375 (top left), 0.125
    // (top right), 0.375 (bottom left) and 0.125 (bottom right).
    const float wBR = static_cast<float>(fx * fy);
    const float wBL = static_cast<float>(fy - fx * fy);
    const float wTR = static_cast<float>(fx - fx * fy);
    const float wTL = static_cast<float>((1 - fy) * (1 - fx));
    const int nc = AlphaT ? 4 : 3;
    // The four channels side by side: each lane takes the scalar steps (the
    // channel as float, the products and sums in the same order in single
    // precision, truncation to int, the low bits kept).
    const __m128i zero = _mm_setzero_si128();
    // Widens the four channels to 32-bit integers by interleaving with zeros, so they count as
    // unsigned, and then converts them to float.
    const auto lanes = [&](const P& p) {
        __m128i v;
        if constexpr (sizeof(C) == 1) {
            uint32_t w;
            std::memcpy(&w, &p, sizeof w);
            v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), zero), zero);
        } else {
            v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p)), zero);
        }
        return _mm_cvtepi32_ps(v);
    };
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(lanes(tl), _mm_set1_ps(wTL)),
                                                        _mm_mul_ps(lanes(tr), _mm_set1_ps(wTR))),
                                             _mm_mul_ps(lanes(bl), _mm_set1_ps(wBL))),
                                  _mm_mul_ps(lanes(br), _mm_set1_ps(wBR)));
    // Truncates and does not round: a mix of 99.9 gives 99. The scalar path below truncates as
    // well.
    __m128i t = _mm_cvttps_epi32(sum);
    if constexpr (sizeof(C) == 1) {
        t = _mm_and_si128(t, _mm_set1_epi32(0xFF));
        t = _mm_packus_epi16(_mm_packs_epi32(t, t), zero);
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(t));
        std::memcpy(&out, &w, sizeof w);
    } else {
        // Sign-extending the low 16 bits first keeps the signed pack from saturating. A value of
        // 40000 becomes -25536, passes the pack unchanged and is stored with the bit pattern of
        // 40000; without the shifts it would be clamped to 32767.
        t = _mm_srai_epi32(_mm_slli_epi32(t, 16), 16);
        t = _mm_packs_epi32(t, t);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), t);
    }
    // Without AlphaT the alpha is not interpolated but taken from the top-left tap. This holds for
    // the partly transparent case below too, since its loop then stops before channel 3.
    if (!AlphaT)
        out.v[3] = tl.v[3];

    // The alpha sum sorts out the two common cases. Zero means that no tap has any transparency,
    // so the plain mix stands; four times MAX gives the no-data pixel. Anything else is mixed
    // again below, where only taps with alpha exactly MAX are dropped and partial alphas count as
    // ordinary taps.
    const long s = static_cast<long>(tl.v[3]) + tr.v[3] + bl.v[3] + br.v[3];
    if (s == 0)
        return;
    if (s == 4L * MAX) {
        setAllMax(out);
        return;
    }
    const bool tTL = tl.v[3] == MAX, tTR = tr.v[3] == MAX, tBL = bl.v[3] == MAX, tBR = br.v[3] == MAX;
    const float ffx = static_cast<float>(fx), ffy = static_cast<float>(fy);
    // Interpolates each row first, then between the rows. In a row with one transparent tap the
    // other counts fully, whatever fx is. With the top-left tap transparent, top right 100, bottom
    // left 40, bottom right 80, fx = 0.25 and fy = 0.5, the top row gives 100, the bottom row 50
    // and the result is 75.
    for (int c = 0; c < nc; ++c) {
        float h = 0, l = 0;
        bool hasH = true, hasL = true;
        if (tTL) {
            if (tTR)
                hasH = false;
            else
                h = tr.v[c];
        } else if (tTR) {
            h = tl.v[c];
        } else {
            h = tl.v[c] + (static_cast<float>(tr.v[c]) - tl.v[c]) * ffx;
        }
        if (tBL) {
            if (tBR)
                hasL = false;
            else
                l = br.v[c];
        } else if (tBR) {
            l = bl.v[c];
        } else {
            l = bl.v[c] + (static_cast<float>(br.v[c]) - bl.v[c]) * ffx;
        }
        // At least one row has a value here, because four transparent taps have already returned
        // above. A row without one drops out entirely instead of pulling the result towards zero.
        const float v = (hasH && hasL) ? h + (l - h) * ffy : (hasH ? h : l);
        out.v[c] = static_cast<C>(static_cast<int>(v));
    }
}

// Fetches the top line before the bottom one and copies the taps before any release. The unwrapped
// sampler, the wrapped one and the cached one differ only in the template arguments and the Lines
// adapter.
template <typename P, bool Wrap, bool AlphaT, typename Lines>
void bilinear(DiskStreamImage& im, Lines lines, double x, double y, P& out)
{
    if (!sampleable<P, Wrap>(im, x, y, out))
        return;
    const int W = im.width, H = im.height;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    const double fx = x - xi, fy = y - yi;
    // The right neighbour of the last column is column 0 when wrapping, otherwise the column
    // itself. With W = 100 and x = 99.25 the taps are columns 99 and 0, or 99 twice. Rows never
    // wrap; the last row is repeated.
    const int xr = (x < W - 1) ? xi + 1 : (Wrap ? 0 : xi);
    const int yb = (y < H - 1) ? yi + 1 : yi;

    P tl, tr, bl, br;
    const unsigned char* top = lines.get(yi);
    if (!top) {
        setAllMax(out);
        return;
    }
    readPixel(top, xi, tl);
    readPixel(top, xr, tr);
    if (yb != yi) {
        const unsigned char* bottom = lines.get(yb);
        if (!bottom) {
            // The top line is still locked at this point. Leaving without the release would keep
            // its block from ever being evicted.
            lines.release(yi);
            setAllMax(out);
            return;
        }
        readPixel(bottom, xi, bl);
        readPixel(bottom, xr, br);
        lines.release(yb);
    } else {
        bl = tl;
        br = tr;
    }
    lines.release(yi);

    mixTaps<P, AlphaT>(tl, tr, bl, br, fx, fy, out);
}

// Keys (1981) cubic convolution kernel, a = -0.75.
inline float keys(double t)
{
    // Takes the distance from the sample to a tap, which the caller passes as a non-negative
    // number. At fx = 0 the four weights are 0, 1, 0, 0, so a whole position returns the pixel
    // itself; at fx = 0.5 they are -0.09375, 0.59375, 0.59375, -0.09375.
    if (t <= 1)
        return static_cast<float>((1.25 * t - 2.25) * t * t + 1);
    if (t < 2)
        return static_cast<float>(((-0.75 * t + 3.75) * t - 6) * t + 3);
    return 0.0f;
}

// Bicubic 4 x 4; outside and transparent taps contribute the centre pixel, so
// no-data colour never bleeds in.
template <typename P, bool Wrap>
void bicubic(DiskStreamImage& im, double x, double y, P& out)
{
    if (!sampleable<P, Wrap>(im, x, y, out))
        return;
    const int W = im.width, H = im.height;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    const double fx = x - xi, fy = y - yi;
    const float wx[4] = {keys(fx + 1), keys(fx), keys(1 - fx), keys(2 - fx)};
    const float wy[4] = {keys(fy + 1), keys(fy), keys(1 - fy), keys(2 - fy)};
    const int MAX = P::maxValue;
    using C = typename P::channel_type;

    P centre;
    const unsigned char* cl = im.getLine(yi, true);
    if (!cl) {
        setAllMax(out);
        return;
    }
    // The centre pixel is copied first because it stands in for each unusable tap in the loops
    // below. Its line is unlocked at once and fetched again when the loop reaches that row, so at
    // most one line is held at a time.
    readPixel(cl, xi, centre);
    im.unlockLine(yi);

    float sum[3] = {0, 0, 0};
    for (int r = 0; r < 4; ++r) {
        const int row = yi - 1 + r;
        // A row outside the image keeps these values and so counts as four centre pixels, since
        // the horizontal weights add up to 1. This keeps the total weight at 1 near the top and
        // bottom edges.
        float rowv[3] = {static_cast<float>(centre.v[0]), static_cast<float>(centre.v[1]),
                         static_cast<float>(centre.v[2])};
        const unsigned char* line = (row >= 0 && row < H) ? im.getLine(row, true) : nullptr;
        if (line) {
            rowv[0] = rowv[1] = rowv[2] = 0;
            for (int k = 0; k < 4; ++k) {
                int col = xi - 1 + k;
                // The second modulo handles negative columns, as % keeps the sign in C++: with W =
                // 100, column -1 becomes 99 and column 100 becomes 0.
                if (Wrap)
                    col = ((col % W) + W) % W;
                P tap = centre;
                if (col >= 0 && col < W) {
                    readPixel(line, col, tap);
                    if (tap.v[3] == MAX)
                        tap = centre;
                }
                for (int c = 0; c < 3; ++c)
                    rowv[c] += wx[k] * static_cast<float>(tap.v[c]);
            }
            im.unlockLine(row);
        }
        for (int c = 0; c < 3; ++c)
            sum[c] += wy[r] * rowv[c];
    }
    for (int c = 0; c < 3; ++c) {
        float v = sum[c];
        // The outer weights are negative, so the sum can overshoot the channel range next to sharp
        // edges; an unclamped value would wrap in the narrowing cast. Unlike the bilinear mix,
        // this result is rounded to nearest.
        v = v < 0 ? 0 : (v > MAX ? static_cast<float>(MAX) : v);
        out.v[c] = static_cast<C>(static_cast<int>(v + 0.5f));
    }
    out.v[3] = centre.v[3];
}

} // namespace

// The cast relies on this base being part of a DiskStreamImage, which derives from it; the
// samplers need the derived object for getLine and unlockLine.
OxRenderer::DiskStreamImage& tImageTransform<OxRenderer::DiskStreamImage>::self()
{
    return static_cast<OxRenderer::DiskStreamImage&>(*this);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearRGBAi(double x, double y, P& out)
{
    bilinear<P, false, false>(self(), LockedLines{self()}, x, y, out);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearAlphaRGBAi(double x, double y, P& out)
{
    bilinear<P, false, true>(self(), LockedLines{self()}, x, y, out);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBicubicRGBAi(double x, double y, P& out)
{
    bicubic<P, false>(self(), x, y, out);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearWrapHorzRGBAi(double x, double y, P& out)
{
    bilinear<P, true, false>(self(), LockedLines{self()}, x, y, out);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearAlphaWrapHorzRGBAi(double x, double y, P& out)
{
    bilinear<P, true, true>(self(), LockedLines{self()}, x, y, out);
}

template <typename P>
void tImageTransform<OxRenderer::DiskStreamImage>::pixelBicubicWrapHorzRGBAi(double x, double y, P& out)
{
    bicubic<P, true>(self(), x, y, out);
}

// Takes the pixel whose cell holds the position, by truncation: x = 3.9 reads column 3. It exists
// for 4-byte pixels only, and any other format yields the no-data pixel.
void tImageTransform<OxRenderer::DiskStreamImage>::pixelNearestWrap(double x, double y, RGBA8& out)
{
    DiskStreamImage& im = self();
    snapWrap(x, im.width);
    if (!inside(x, y, im.width, im.height) || im.bytesPerPixel != 4) {
        setAllMax(out);
        return;
    }
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    const unsigned char* line = im.getLine(yi, true);
    if (!line) {
        setAllMax(out);
        return;
    }
    readPixel(line, xi, out);
    im.unlockLine(yi);
}

// The sampler templates are defined in this source file, so other units can link only to the
// instantiations made here. Another pixel type needs its own line below.
#define ORX_DS_SAMPLERS(P)                                                                                   \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearRGBAi<P>(double, double, P&);   \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearAlphaRGBAi<P>(double, double,   \
                                                                                            P&);             \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBicubicRGBAi<P>(double, double, P&);    \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearWrapHorzRGBAi<P>(double,        \
                                                                                               double, P&);  \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBilinearAlphaWrapHorzRGBAi<P>(          \
        double, double, P&);                                                                                 \
    template void tImageTransform<OxRenderer::DiskStreamImage>::pixelBicubicWrapHorzRGBAi<P>(double, double, \
                                                                                              P&);

ORX_DS_SAMPLERS(RGBA8)
ORX_DS_SAMPLERS(RGBA16)
#undef ORX_DS_SAMPLERS

namespace OxRenderer {

// Gives back the lines still held. Unlocking must happen on the thread that fetched them, so a
// cache is used and destroyed on one thread, and before its image goes away.
DiskLineCache::~DiskLineCache()
{
    for (int k = 0; k < kLines; ++k)
        if (data_[k])
            image_->unlockLine(rows_[k]);
}

// Returns row y, kept locked until its slot is reused. A hit needs a non-null pointer as well as
// the row number, so a row whose fetch gave null is fetched again next time.
const unsigned char* DiskLineCache::line(int y)
{
    for (int k = 0; k < kLines; ++k)
        if (rows_[k] == y && data_[k]) {
            // A hit counts as recent too. If a sample finds its top line here and then misses on
            // the bottom one, the top line's slot is passed over and its pointer stays valid.
            recent_ = k;
            return data_[k];
        }
    // The oldest line makes room, unless the caller still reads it (a sample
    // holds its first line while it fetches the second).
    int k = next_;
    if (k == recent_)
        k = (k + 1) % kLines;
    next_ = (k + 1) % kLines;
    // The old row is unlocked before its number is overwritten, since unlockLine needs that
    // number.
    if (data_[k])
        image_->unlockLine(rows_[k]);
    rows_[k] = y;
    data_[k] = image_->getLine(y, true);
    recent_ = k;
    return data_[k];
}

template <typename P>
void pixelBilinearCached(DiskLineCache& cache, double x, double y, P& out)
{
    bilinear<P, false, false>(*cache.image(), CachedLines{cache}, x, y, out);
}

template void pixelBilinearCached<RGBA8>(DiskLineCache&, double, double, RGBA8&);
template void pixelBilinearCached<RGBA16>(DiskLineCache&, double, double, RGBA16&);

// Samples n positions, with x and y at the start of each group of stride doubles, by the same mix
// as pixelBilinearCached. Line pointers are kept from one position to the next, so neighbours on
// the same rows skip the cache lookup.
template <typename P>
void bilinearRowCached(DiskLineCache& cache, const double* pos, int stride, int n, P* out, unsigned char* hit)
{
    DiskStreamImage& im = *cache.image();
    const int W = im.width, H = im.height;
    // A pixel format that is not the image's would read past its lines.
    const bool format = im.bytesPerPixel == static_cast<int>(sizeof(P));
    // Rows of the lines held; top is null while none is.
    int rowTop = -1, rowBottom = -1;
    const unsigned char* top = nullptr;
    const unsigned char* bottom = nullptr;
    for (int i = 0; i < n; ++i) {
        const double x = pos[static_cast<size_t>(i) * stride], y = pos[static_cast<size_t>(i) * stride + 1];
        // A negative x marks a position without a sample: hit becomes 0 and out[i] is left
        // untouched. Positions outside in other ways, NaN included, count as hits and get the
        // no-data pixel.
        if (x < 0.0) {
            hit[i] = 0;
            continue;
        }
        hit[i] = 1;
        P& o = out[i];
        if (!format || !inside(x, y, W, H)) {
            setAllMax(o);
            continue;
        }
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const double fx = x - xi, fy = y - yi;
        const int xr = (x < W - 1) ? xi + 1 : xi;
        const int yb = (y < H - 1) ? yi + 1 : yi;
        // The kept pointers stay valid because nothing else asks the cache for lines within this
        // loop, and the bottom fetch does not replace the line fetched just before it.
        if (!top || yi != rowTop || yb != rowBottom) {
            // The same order of fetches as one sample: its top line, then
            // its bottom line.
            top = cache.line(yi);
            bottom = (top && yb != yi) ? cache.line(yb) : top;
            rowTop = yi;
            rowBottom = yb;
            if (!top || !bottom) {
                // Clearing top makes the next position fetch again, even on the same rows, instead
                // of reading through a null bottom pointer.
                top = nullptr;
                setAllMax(o);
                continue;
            }
        }
        P tl, tr, bl, br;
        readPixel(top, xi, tl);
        readPixel(top, xr, tr);
        if (yb != yi) {
            readPixel(bottom, xi, bl);
            readPixel(bottom, xr, br);
        } else {
            bl = tl;
            br = tr;
        }
        mixTaps<P, false>(tl, tr, bl, br, fx, fy, o);
    }
}

template void bilinearRowCached<RGBA8>(DiskLineCache&, const double*, int, int, RGBA8*, unsigned char*);
template void bilinearRowCached<RGBA16>(DiskLineCache&, const double*, int, int, RGBA16*, unsigned char*);

} // namespace OxRenderer

} // namespace orx
