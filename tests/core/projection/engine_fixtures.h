#pragma once
// Outlines and coverage checks shared by the clipping and engine tests.

#include "core/image/geometry.h"
#include "core/projection/mapper.h"

#include <vector>

namespace orx::test {

// 4 n points along the border of a w x h image: top edge left to right,
// right edge top to bottom, bottom edge right to left, left edge bottom to top.
inline std::vector<_t2DR> outlineSamples(int w, int h, int n = 32)
{
    std::vector<_t2DR> out;
    for (int i = 0; i < n; ++i)
        out.push_back({double(w) * i / n, 0.0, 0.0});
    for (int i = 0; i < n; ++i)
        out.push_back({double(w), double(h) * i / n, 0.0});
    for (int i = 0; i < n; ++i)
        out.push_back({double(w) - double(w) * i / n, double(h), 0.0});
    for (int i = 0; i < n; ++i)
        out.push_back({0.0, double(h) - double(h) * i / n, 0.0});
    return out;
}

inline bool inRects(const std::vector<_trect>& rects, int x, int y)
{
    for (const _trect& r : rects)
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
            return true;
    return false;
}

// Number of target pixels (every step-th) that the inverse mapper takes to a
// valid position inside its source but that no rectangle covers.
inline int uncoveredPixels(const OxRenderer::Mapper& reference, const std::vector<_trect>& rects, int w, int h,
                           int step = 1, int* validCount = nullptr)
{
    const double sw = reference.inverseSrcTransform().width, sh = reference.inverseSrcTransform().height;
    int missing = 0, valid = 0;
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step) {
            _t2DR p{double(x), double(y), 0.0};
            if (!reference.inverseTransform(p) || p.z < 0.0 || p.x < 0.0 || p.y < 0.0 || p.x >= sw || p.y >= sh)
                continue;
            ++valid;
            missing += !inRects(rects, x, y);
        }
    if (validCount)
        *validCount = valid;
    return missing;
}

} // namespace orx::test
