#pragma once
// Interpolating pixel samplers of the in-memory image buffers.
//
// Positions are in pixel units, x the column and y the row; integer positions
// hit pixels exactly ((0, 0) is the top-left pixel). A position outside the
// image (or not a number) gives the all-maximum pixel, which is fully
// transparent. A fully transparent pixel (T at its maximum M) is "no data": it
// does not bleed its colour into its neighbours.
//
// The RGBA8 forms need an image of code 2, the RGBA16 forms one of code 12.
// The samplers only read the image and allocate nothing; safe from any number
// of threads while nobody changes the image.

#include "core/image/pixel_types.h"

#include <cstdint>

namespace orx {

// 0 nearest (renderers read the truncated position themselves), 1 bilinear,
// 2 bicubic, 3 bilinear with interpolated transparency.
enum tInterpolationMode : int32_t {
    IM_NEAREST = 0,
    IM_BILINEAR = 1,
    IM_BICUBIC = 2,
    IM_BILINEAR_ALPHA = 3,
};

namespace detail {

// Cubic convolution kernel of Keys (1981), a = -0.75, for a distance t >= 0.
inline double keysKernel(double t)
{
    if (t < 0)
        t = -t;
    if (t <= 1.0)
        return (1.25 * t - 2.25) * t * t + 1.0;
    if (t < 2.0)
        return ((-0.75 * t + 3.75) * t - 6.0) * t + 3.0;
    return 0.0;
}

// Row access of an image for the samplers; images without a row table (the
// disk-streamed ones) provide their own overload.
template <typename Image>
inline const unsigned char* samplerRow(const Image& img, int y)
{
    return img.rows[y];
}

} // namespace detail

// By interpolation mode through an image's own samplers (in-memory and
// disk-streamed images offer the same three): bicubic, bilinear with
// interpolated transparency, else bilinear.
template <typename Pixel, typename Image>
void pixelByMode(Image& img, int mode, double x, double y, Pixel& out)
{
    if (mode == IM_BICUBIC)
        img.pixelBicubicRGBAi(x, y, out);
    else if (mode == IM_BILINEAR_ALPHA)
        img.pixelBilinearAlphaRGBAi(x, y, out);
    else
        img.pixelBilinearRGBAi(x, y, out);
}

// Mix-in base without data; its member templates read the derived image
// through its width, height and row table. Pixel is RGBA8 or RGBA16.
template <typename Image>
class tImageTransform {
public:
    // Bilinear; transparent neighbours left out; T of the top-left neighbour.
    template <typename Pixel>
    void pixelBilinearRGBAi(double x, double y, Pixel& out) const { bilinear<Pixel, false, false>(x, y, out); }
    // Bilinear; transparent neighbours left out; T interpolated like a colour.
    template <typename Pixel>
    void pixelBilinearAlphaRGBAi(double x, double y, Pixel& out) const { bilinear<Pixel, true, false>(x, y, out); }
    // Bicubic over 4 x 4 taps; T of the pixel containing the position.
    template <typename Pixel>
    void pixelBicubicRGBAi(double x, double y, Pixel& out) const { bicubic<Pixel, false>(x, y, out); }

    // The same for images covering 360 degrees: column width - 1 neighbours column 0.
    template <typename Pixel>
    void pixelBilinearWrapHorzRGBAi(double x, double y, Pixel& out) const { bilinear<Pixel, false, true>(x, y, out); }
    template <typename Pixel>
    void pixelBilinearAlphaWrapHorzRGBAi(double x, double y, Pixel& out) const { bilinear<Pixel, true, true>(x, y, out); }
    template <typename Pixel>
    void pixelBicubicWrapHorzRGBAi(double x, double y, Pixel& out) const { bicubic<Pixel, true>(x, y, out); }

private:
    const Image& img() const { return static_cast<const Image&>(*this); }

    template <typename Pixel>
    const Pixel& at(int x, int y) const
    {
        return reinterpret_cast<const Pixel*>(detail::samplerRow(img(), y))[x];
    }

    template <typename Pixel>
    static void setMax(Pixel& out)
    {
        for (int c = 0; c < 4; ++c)
            out.v[c] = static_cast<typename Pixel::channel_type>(Pixel::maxValue);
    }

    // Snaps x onto the image for wrapping samplers; false when (x, y) is outside.
    template <bool Wrap>
    bool inside(double& x, double y) const
    {
        const int w = img().width, h = img().height;
        if constexpr (Wrap) {
            if (x > -0.00001 && x < 0.0)
                x = 0.0;
            else if (x >= w && x < w + 0.00001)
                x = w - 0.00001;
        }
        return x >= 0.0 && x < w && y >= 0.0 && y < h;
    }

    template <typename Pixel, bool Alpha, bool Wrap>
    void bilinear(double x, double y, Pixel& out) const
    {
        using T = typename Pixel::channel_type;
        constexpr int M = Pixel::transparentMax;
        if (!inside<Wrap>(x, y)) {
            setMax(out);
            return;
        }
        const int w = img().width, h = img().height;
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
        const int y1 = y < h - 1 ? y0 + 1 : y0;
        int x1;
        if constexpr (Wrap)
            x1 = x0 + 1 < w ? x0 + 1 : 0;
        else
            x1 = x < w - 1 ? x0 + 1 : x0;

        const Pixel& p00 = at<Pixel>(x0, y0);
        const Pixel& p10 = at<Pixel>(x1, y0);
        const Pixel& p01 = at<Pixel>(x0, y1);
        const Pixel& p11 = at<Pixel>(x1, y1);
        const float w00 = (1 - fy) * (1 - fx), w10 = fx * (1 - fy), w01 = fy * (1 - fx), w11 = fx * fy;

        const int sumT = int(p00.v[3]) + p10.v[3] + p01.v[3] + p11.v[3];
        if (sumT == 4 * M) {
            setMax(out);
            return;
        }
        constexpr int mixed = Alpha ? 4 : 3;
        if (sumT == 0) {
            for (int c = 0; c < mixed; ++c)
                out.v[c] = static_cast<T>(p11.v[c] * w11 + p01.v[c] * w01 + p10.v[c] * w10 + p00.v[c] * w00);
            if constexpr (!Alpha)
                out.v[3] = p00.v[3];
            return;
        }
        // Mixed neighbours: blend only the usable ones, top pair, bottom pair, then vertically.
        const bool u00 = p00.v[3] != M, u10 = p10.v[3] != M, u01 = p01.v[3] != M, u11 = p11.v[3] != M;
        for (int c = 0; c < mixed; ++c) {
            float hTop = 0, hBottom = 0;
            const bool top = u00 || u10, bottom = u01 || u11;
            if (u00 && u10)
                hTop = p00.v[c] + (float(p10.v[c]) - float(p00.v[c])) * fx;
            else if (top)
                hTop = u00 ? p00.v[c] : p10.v[c];
            if (u01 && u11)
                hBottom = p01.v[c] + (float(p11.v[c]) - float(p01.v[c])) * fx;
            else if (bottom)
                hBottom = u01 ? p01.v[c] : p11.v[c];
            float r = top && bottom ? hTop + (hBottom - hTop) * fy : (top ? hTop : hBottom);
            out.v[c] = static_cast<T>(r);
        }
        if constexpr (!Alpha)
            out.v[3] = p00.v[3];
    }

    template <typename Pixel, bool Wrap>
    void bicubic(double x, double y, Pixel& out) const
    {
        using T = typename Pixel::channel_type;
        constexpr int M = Pixel::transparentMax;
        if (!inside<Wrap>(x, y)) {
            setMax(out);
            return;
        }
        const int w = img().width, h = img().height;
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const double fx = x - x0, fy = y - y0;
        const float wx[4] = {float(detail::keysKernel(1 + fx)), float(detail::keysKernel(fx)),
                             float(detail::keysKernel(1 - fx)), float(detail::keysKernel(2 - fx))};
        const float wy[4] = {float(detail::keysKernel(1 + fy)), float(detail::keysKernel(fy)),
                             float(detail::keysKernel(1 - fy)), float(detail::keysKernel(2 - fy))};
        const Pixel& centre = at<Pixel>(x0, y0);

        float sum[3] = {0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            const int ty = y0 - 1 + r;
            const bool rowInside = ty >= 0 && ty < h;
            const Pixel* row = rowInside ? reinterpret_cast<const Pixel*>(detail::samplerRow(img(), ty)) : nullptr;
            for (int k = 0; k < 4; ++k) {
                int tx = x0 - 1 + k;
                bool colInside = tx >= 0 && tx < w;
                if constexpr (Wrap) {
                    tx = ((tx % w) + w) % w;
                    colInside = true;
                }
                const Pixel* tap = rowInside && colInside ? &row[tx] : &centre;
                if (tap->v[3] == M)
                    tap = &centre;
                const float wt = wy[r] * wx[k];
                for (int c = 0; c < 3; ++c)
                    sum[c] += wt * tap->v[c];
            }
        }
        for (int c = 0; c < 3; ++c) {
            float v = sum[c] < 0 ? 0.0f : (sum[c] > M ? float(M) : sum[c]);
            out.v[c] = static_cast<T>(static_cast<int>(v + 0.5f));
        }
        out.v[3] = centre.v[3];
    }
};

} // namespace orx
