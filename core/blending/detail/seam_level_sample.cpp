/*
 * Blends up to four neighbouring colour pixels, first along each of two level rows, then between
 * the rows. The SeamLevelRow constructor fixes the row pair and vertical weight and keeps the rows
 * locked, so each sample call only works out columns and the horizontal weight.
 */
#include "core/blending/detail/seam_level_sample.h"

#include <cmath>

namespace orx::OxRenderer::detail {

// Float weights, truncation after adding 0.5: the pyramid's interpolation
// and the seam energy must agree to the unit.
void bilinearFromRows(const int16_t* const pixels[2], const unsigned char* const transparency[2],
                      const bool inside[2], const int xs[2], float fx, float fy, int16_t out[3])
{
    bool has[2] = {false, false};
    int val[2][3] = {};
    for (int j = 0; j < 2; ++j) {
        if (!inside[j])
            continue;
        const int16_t* p = pixels[j];
        const unsigned char* t = transparency[j];
        // The column test comes first, so -1 never indexes the transparency row; a null row means
        // every pixel has data.
        const bool ok[2] = {xs[0] >= 0 && (!t || t[xs[0]] != 255), xs[1] >= 0 && (!t || t[xs[1]] != 255)};
        for (int c = 0; c < 3; ++c) {
            if (ok[0] && ok[1])
                val[j][c] = int(std::trunc(p[3 * xs[1] + c] * fx + p[3 * xs[0] + c] * (1.0f - fx) + 0.5f));
            else if (ok[0])
                val[j][c] = p[3 * xs[0] + c];
            else if (ok[1])
                val[j][c] = p[3 * xs[1] + c];
        }
        has[j] = ok[0] || ok[1];
    }
    for (int c = 0; c < 3; ++c) {
        int v = 0;
        if (has[0] && has[1])
            v = int(std::trunc(val[1][c] * fy + val[0][c] * (1.0f - fy) + 0.5f));
        else if (has[0])
            v = val[0][c];
        else if (has[1])
            v = val[1][c];
        out[c] = int16_t(v);
    }
}

SeamLevelRow::SeamLevelRow(const _disk_pyramid_level* l, double y)
{
    width_ = l->colour->width;
    const int h = l->colour->height;
    // Truncation equals floor only for y >= 0, which keeps row and weight matched: 4.25 gives rows
    // 4 and 5 with weight 0.25.
    const int y0 = int(y);
    fy_ = float(y - std::floor(y));
    for (int j = 0; j < 2; ++j) {
        const int yy = y0 + j;
        if (yy < 0 || yy >= h)
            continue;
        inside_[j] = true;
        colour_[j].lock(l->colour, yy, true);
        alpha_[j].lock(l->alpha, yy, true);
        pixels_[j] = reinterpret_cast<const int16_t*>(colour_[j].data());
        transparency_[j] = alpha_[j].data();
    }
}

void SeamLevelRow::sample(double x, int16_t out[3]) const
{
    const int x0 = int(x);
    // At the right border the missing column becomes -1: width 10 and x 9.5 give {9, -1}, so
    // column 9 is taken unweighted.
    const int xs[2] = {x0 >= 0 && x0 < width_ ? x0 : -1, x0 + 1 >= 0 && x0 + 1 < width_ ? x0 + 1 : -1};
    bilinearFromRows(pixels_, transparency_, inside_, xs, float(x - std::floor(x)), fy_, out);
}

} // namespace orx::OxRenderer::detail
