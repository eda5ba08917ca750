/*
 * Narrows the parameter range t0..t1 of the segment against the four box sides in turn; a and b
 * change only on success.
 */
#include "core/editing/lines/detail/clip_line.h"

#include <cmath>

namespace orx::detail {

bool clipLine(_tpointd& a, _tpointd& b, int w, int h)
{
    if (w <= 0 || h <= 0 || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x)
        || !std::isfinite(b.y))
        return false;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x, (w - 1) - a.x, a.y, (h - 1) - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the segment is wholly inside or outside it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // From x = -10 to 10, the left side gives t = -10 / -20 = 0.5, so the segment enters at x
        // = 0.
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    const _tpointd na{a.x + t0 * dx, a.y + t0 * dy};
    const _tpointd nb{a.x + t1 * dx, a.y + t1 * dy};
    if (std::hypot(nb.x - na.x, nb.y - na.y) < 0.01)
        return false;
    a = na;
    b = nb;
    return true;
}

} // namespace orx::detail
