/*
 * Shrinks views to small grey grids without their local mean, then correlates two grids where the
 * poses say they overlap. The comparison relies on the scale and border that greyThumbOf stores
 * with each grid: scale leads from cells to full-size pixels, the unit of the plane distance, and
 * border marks the cells to skip. Cells of the first image are cast through both camera frames and
 * looked up in the second.
 */
#include "core/registration/verify/overlap_photometry.h"

#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx::OxRegistration {

namespace {

// Box mean of radius r around every cell (clamped at the edges).
std::vector<float> boxMean(const std::vector<float>& v, int w, int h, int r)
{
    // Summed-area table with an extra zero row and column, so the first cells need no special
    // case. Doubles matter because a small box is the difference of large running sums.
    std::vector<double> sat(size_t(w + 1) * size_t(h + 1), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sat[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = v[size_t(y) * size_t(w) + size_t(x)] +
                                                                 sat[size_t(y) * size_t(w + 1) + size_t(x + 1)] +
                                                                 sat[size_t(y + 1) * size_t(w + 1) + size_t(x)] -
                                                                 sat[size_t(y) * size_t(w + 1) + size_t(x)];
    std::vector<float> out(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Half-open ranges: with r = 2, x = 0 gives columns 0 to 2, and the division below
            // uses the three columns left, not five.
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
            const double s = sat[size_t(y1) * size_t(w + 1) + size_t(x1)] - sat[size_t(y0) * size_t(w + 1) + size_t(x1)] -
                             sat[size_t(y1) * size_t(w + 1) + size_t(x0)] + sat[size_t(y0) * size_t(w + 1) + size_t(x0)];
            out[size_t(y) * size_t(w) + size_t(x)] = float(s / double((x1 - x0) * (y1 - y0)));
        }
    return out;
}

double bilinear(const GreyThumb& t, double x, double y)
{
    // Coordinates count from cell centres: x = 2.25 takes 0.75 of cell 2 and 0.25 of cell 3.
    // Stopping at width - 2 keeps the right neighbour inside, so the thumb must be at least 2 x 2,
    // which greyThumbOf ensures.
    const int x0 = std::clamp(int(std::floor(x)), 0, t.width - 2);
    const int y0 = std::clamp(int(std::floor(y)), 0, t.height - 2);
    const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
    const float* r0 = &t.v[size_t(y0) * size_t(t.width)];
    const float* r1 = r0 + t.width;
    return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

} // namespace

GreyThumb greyThumbOf(const OxMatching::MatchingImage& view, int fullWidth, int side)
{
    GreyThumb t;
    if (!view.rows || view.width < 2 || view.height < 2 || fullWidth < 2 || side < 8 ||
        (view.bytesPerPixel != 4 && view.bytesPerPixel != 8))
        return t;
    // Never wider than the view, so no cell is left without a pixel. A 1000 x 750 view with side
    // 96 gives 96 x 72; if the full image is 4000 wide, scale is 96 / 4000 = 0.024, whatever the
    // size of the working copy.
    t.width = std::min(side, view.width);
    t.height = std::max(2, int(std::lround(double(view.height) * t.width / view.width)));
    t.scale = double(t.width) / fullWidth;
    std::vector<double> sum(size_t(t.width) * size_t(t.height), 0.0);
    std::vector<int> count(sum.size(), 0);
    const bool wide = view.bytesPerPixel == 8;
    for (int y = 0; y < view.height; ++y) {
        const uint8_t* row = view.rows[y];
        if (!row)
            return {};
        const int ty = std::min(t.height - 1, int(int64_t(y) * t.height / view.height));
        for (int x = 0; x < view.width; ++x) {
            double g;
            if (wide) {
                uint16_t c[3];
                std::memcpy(c, row + size_t(x) * 8, sizeof c);
                // 65535 / 257 = 255, so both depths give grey levels on one scale and their
                // textures can be compared.
                g = (c[0] + c[1] + c[2]) / (3.0 * 257.0);
            } else {
                const uint8_t* p = row + size_t(x) * 4;
                g = (p[0] + p[1] + p[2]) / 3.0;
            }
            const size_t k = size_t(ty) * size_t(t.width) + size_t(std::min(t.width - 1, int(int64_t(x) * t.width / view.width)));
            sum[k] += g;
            ++count[k];
        }
    }
    t.v.resize(sum.size());
    for (size_t k = 0; k < sum.size(); ++k)
        t.v[k] = count[k] ? float(sum[k] / count[k]) : 0.0f;
    // Slow light, vignetting and exposure leave the local structure alone;
    // near the edges the box is cut off and a slope of light would stay.
    t.border = std::max(2, t.width / 24);
    // The box radius equals the border, so a cell at index `border` is the first whose box is not
    // cut off. For 96 cells that is index 4, with a box 9 cells wide.
    const std::vector<float> slow = boxMean(t.v, t.width, t.height, t.border);
    for (size_t k = 0; k < t.v.size(); ++k)
        t.v[k] -= slow[k];
    return t;
}

OverlapComparison comparePredictedOverlap(const BaseImage* a, const GreyThumb& ta, const BaseImage* b,
                                          const GreyThumb& tb)
{
    OverlapComparison out;
    if (!a || !b || ta.empty() || tb.empty())
        return out;
    double Ma[9], Mb[9];
    detail::cameraToWorld(a, Ma);
    detail::cameraToWorld(b, Mb);
    const double fa = a->planeDistance(), fb = b->planeDistance();
    // Here a cell's centre lies at its index plus 0.5. With 96 cells and border 4 the limits are
    // 4.5 and 91.5, which bilinear receives as 4 and 91, so border cells get no weight.
    const double lo = tb.border + 0.5, hiX = tb.width - tb.border - 0.5, hiY = tb.height - tb.border - 0.5;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int ty = ta.border; ty + ta.border < ta.height; ++ty)
        for (int tx = ta.border; tx + ta.border < ta.width; ++tx) {
            const double xa = (tx + 0.5) / ta.scale - a->width / 2.0, ya = (ty + 0.5) / ta.scale - a->height / 2.0;
            double w[3];
            for (int r = 0; r < 3; ++r)
                w[r] = Ma[3 * r] * xa + Ma[3 * r + 1] * ya + Ma[3 * r + 2] * fa;
            // Mb transposed takes the world ray into b's frame. Its length does not matter, as the
            // projection divides by depth.
            const double c[3] = {Mb[0] * w[0] + Mb[3] * w[1] + Mb[6] * w[2], Mb[1] * w[0] + Mb[4] * w[1] + Mb[7] * w[2],
                                 Mb[2] * w[0] + Mb[5] * w[1] + Mb[8] * w[2]};
            // A ray at or behind b's camera plane must go before that division, which would mirror
            // it into the picture or divide by zero.
            if (c[2] <= 0)
                continue;
            const double xb = fb * c[0] / c[2] + b->width / 2.0, yb = fb * c[1] / c[2] + b->height / 2.0;
            const double ub = xb * tb.scale, wb = yb * tb.scale;
            if (ub < lo || wb < lo || ub > hiX || wb > hiY)
                continue;
            // Samples follow a's grid and only b is interpolated, so swapping the images can
            // change the count and the correlation slightly.
            const double va = ta.v[size_t(ty) * size_t(ta.width) + size_t(tx)];
            const double vb = bilinear(tb, ub - 0.5, wb - 0.5);
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
            ++n;
        }
    out.samples = n;
    if (n < 2)
        return out;
    // Sums about the overlap's own means. Rounding can push a flat side's spread just below zero,
    // which the square roots must not see. Doubling b's contrast doubles cov and quadruples db,
    // leaving the correlation as it was.
    const double cov = sab - sa * sb / n, da = std::max(0.0, saa - sa * sa / n), db = std::max(0.0, sbb - sb * sb / n);
    out.textureA = std::sqrt(da / n);
    out.textureB = std::sqrt(db / n);
    if (da > 0 && db > 0)
        out.correlation = cov / std::sqrt(da * db);
    return out;
}

} // namespace orx::OxRegistration
