/*
 * Multiplies 4x4 matrices by row-by-column sums and grows a rectangle in place to cover a second
 * one.
 */
#include "core/image/geometry.h"

#include <algorithm>

namespace orx {

tmatrix4x4 tmatrix4x4::operator*(tmatrix4x4 other) const
{
    tmatrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += (*this)(i, k) * other(k, j);
            r(i, j) = s;
        }
    return r;
}

// An all-zero rectangle counts as a point, not as empty: joined with (10, 10, 20, 20) it gives (0,
// 0, 20, 20).
void trectOR(_trect* a, _trect* b)
{
    a->left = std::min(a->left, b->left);
    a->top = std::min(a->top, b->top);
    a->right = std::max(a->right, b->right);
    a->bottom = std::max(a->bottom, b->bottom);
}

} // namespace orx
