/*
 * Computes the row widths of a disc once per radius, then sums pixel moments over that disc to get
 * a patch's direction.
 */
#include "core/detection/intensity_centroid.h"

#include <cmath>

namespace orx::OxDetection {

std::vector<int> circleRowExtents(int radius)
{
    std::vector<int> umax(radius + 2, 0);
    const int vmax = static_cast<int>(std::floor(radius * std::sqrt(2.0) / 2 + 1));
    const int vmin = static_cast<int>(std::ceil(radius * std::sqrt(2.0) / 2));
    const double r2 = static_cast<double>(radius) * radius;
    for (int v = 0; v <= vmax && v <= radius; ++v)
        umax[v] = static_cast<int>(std::sqrt(r2 - static_cast<double>(v) * v) + 0.5);
    // Mirror the upper octant onto the lower one.
    for (int v = radius, v0 = 0; v >= vmin; --v) {
        // Skips rows of equal width, so that row v reaches as far as column v is high. For radius
        // 3 the rounded widths 3, 3, 2, 0 become 3, 3, 2, 1.
        while (umax[v0] == umax[v0 + 1])
            ++v0;
        umax[v] = v0;
        ++v0;
    }
    umax.resize(radius + 1);
    return umax;
}

float IC_Angle(const byteImage* image, int radius, int cx, int cy, const std::vector<int>& umax)
{
    int m01 = 0;
    int m10 = 0;
    const uint8_t* centre = image->line(cy) + cx;
    const int stride = image->width;
    for (int u = -radius; u <= radius; ++u)
        m10 += u * centre[u];
    // Rows v and -v are summed together; the centre row stands apart above, since pairing it with
    // itself would count it twice.
    for (int v = 1; v <= radius; ++v) {
        int vsum = 0;
        const int d = umax[v];
        for (int u = -d; u <= d; ++u) {
            const int below = centre[u + v * stride];
            const int above = centre[u - v * stride];
            vsum += below - above;
            m10 += u * (below + above);
        }
        m01 += v * vsum;
    }
    return std::atan2(static_cast<float>(m01), static_cast<float>(m10));
}

} // namespace orx::OxDetection
