#pragma once
// Small pure helpers of the point mapper: matrix rows, direction angles and
// the invalid mark.

#include "core/image/geometry.h"
#include "core/projection/mapping_transform.h"

#include <cmath>
#include <numbers>

namespace orx::OxRenderer::detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;

// Row r of m times (x, y, z, w).
inline double row(const tmatrix4x4& m, int r, double x, double y, double z, double w)
{
    const double* a = &m.m[4 * r];
    return a[0] * x + a[1] * y + a[2] * z + a[3] * w;
}

inline void markInvalid(_t2DR& p, double third = -1.0)
{
    p.x = -1.0;
    p.y = -1.0;
    p.z = third < 0.0 ? third : -1.0;
}

inline bool finite3(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Yaw in [0, 2pi) measured from +Z towards +X, and elevation (positive above
// the horizon, Y pointing down).
inline void directionAngles(double X, double Y, double Z, double& yaw, double& elevation)
{
    double a;
    if (X == 0.0 && Z == 0.0) {
        a = 0.0;
        elevation = Y > 0.0 ? -kHalfPi : kHalfPi;
    } else {
        if (X == 0.0)
            a = Z > 0.0 ? kHalfPi : 3.0 * kHalfPi;
        else {
            a = std::atan2(Z, X);
            if (a < 0.0)
                a += kTwoPi;
        }
        elevation = -std::atan2(Y, std::sqrt(X * X + Z * Z));
    }
    yaw = kHalfPi - a;
    if (yaw < 0.0)
        yaw += kTwoPi;
}

} // namespace orx::OxRenderer::detail
