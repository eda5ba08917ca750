#pragma once
// Taps of the pyramid expansion along one axis, shared by the disk pyramid
// and the stripe blender so both expand a level the same way.

namespace orx::OxRenderer::detail {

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
