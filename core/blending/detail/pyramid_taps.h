#pragma once
// Taps of the pyramid filters along one axis, shared by the disk pyramid and
// the stripe blender so both filter a level the same way.

namespace orx::OxRenderer::detail {

// Column index after wrap (or -1 when it lies outside without wrap).
inline int tapColumn(int x, int w, bool wrap)
{
    if (x >= 0 && x < w)
        return x;
    if (!wrap || w <= 0)
        return -1;
    x %= w;
    return x < 0 ? x + w : x;
}

// Coarse indices and weights for fine coordinate f: 1 6 1 around f / 2 for
// even f, 4 4 for odd f. Returns the number of taps.
inline int expansionTaps(int f, int* idx, int* wt)
{
    const int m = f >> 1;
    if ((f & 1) == 0) {
        idx[0] = m - 1, idx[1] = m, idx[2] = m + 1;
        wt[0] = 1, wt[1] = 6, wt[2] = 1;
        return 3;
    }
    idx[0] = m, idx[1] = m + 1;
    wt[0] = 4, wt[1] = 4;
    return 2;
}

} // namespace orx::OxRenderer::detail
