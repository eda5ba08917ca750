#pragma once
// Angle choice of the image orientation solve: from two sine and two cosine
// candidates, the angles of the two most consistent (sine, cosine) pairs.

#include <cmath>

namespace orx {

inline void findAngles(double s1, double s2, double c1, double c2, double* best, double* second)
{
    struct Pair {
        double error, s, c;
    } p[4] = {{std::fabs(s1 * s1 + c2 * c2 - 1.0), s1, c2},
              {std::fabs(s2 * s2 + c1 * c1 - 1.0), s2, c1},
              {std::fabs(s1 * s1 + c1 * c1 - 1.0), s1, c1},
              {std::fabs(s2 * s2 + c2 * c2 - 1.0), s2, c2}};
    // Three passes of neighbour exchanges with a strict comparison: a stable
    // sort, so equal errors keep the order above.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i + 1 < 4 - pass; ++i)
            if (p[i + 1].error < p[i].error) {
                const Pair t = p[i];
                p[i] = p[i + 1];
                p[i + 1] = t;
            }
    *best = std::atan2(p[0].s, p[0].c);
    *second = std::atan2(p[1].s, p[1].c);
}

} // namespace orx
