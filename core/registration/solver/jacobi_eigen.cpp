#include "core/registration/solver/jacobi_eigen.h"

#include <cfloat>
#include <cmath>

namespace orx {

void JacobiCyclicMethod(double* eigenvalues, double* eigenvectors, double* A, int n)
{
    if (n < 1)
        return;
    if (n == 1) {
        eigenvalues[0] = A[0];
        eigenvectors[0] = 1.0;
        return;
    }
    auto a = [A, n](int r, int c) -> double& { return A[r * n + c]; };
    auto e = [eigenvectors, n](int r, int c) -> double& { return eigenvectors[r * n + c]; };
    // Element (r, c) as kept during the sweep: always the upper-triangle copy.
    auto upper = [&a](int r, int c) -> double& { return r < c ? a(r, c) : a(c, r); };

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            e(i, j) = i == j ? 1.0 : 0.0;

    double threshold = 0.0;
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j)
            threshold += a(i, j) * a(i, j);
    threshold = std::sqrt(threshold + threshold);
    const double stop = threshold * DBL_EPSILON;
    double max = threshold + 1.0;

    // A NaN entry makes every comparison false and the loop ends at once.
    while (threshold > stop) {
        threshold /= 10.0;
        if (max < threshold)
            continue;
        max = 0.0;
        for (int k = 0; k < n - 1; ++k) {
            for (int m = k + 1; m < n; ++m) {
                if (std::fabs(a(k, m)) < threshold)
                    continue;
                const double cot2 = 0.5 * (a(k, k) - a(m, m)) / a(k, m);
                double w = std::sqrt(cot2 * cot2 + 1.0);
                if (cot2 < 0.0)
                    w = -w;
                // tan of the rotation angle, w - cot2 written as 1 / (w + cot2):
                // the difference cancels to 0 when |A[k][m]| is tiny against the
                // diagonal gap, which would zero A[k][m] without rotating.
                const double t = 1.0 / (w + cot2);
                const double sin2 = t * t / (1.0 + t * t);
                const double cos2 = 1.0 - sin2;
                double s = std::sqrt(sin2);
                if (t < 0.0)
                    s = -s;
                const double c = std::sqrt(cos2);
                const double sinTwo = 2.0 * s * c;

                const double akk = a(k, k), amm = a(m, m), akm = a(k, m);
                a(k, k) = akk * cos2 + amm * sin2 + akm * sinTwo;
                a(m, m) = akk * sin2 + amm * cos2 - akm * sinTwo;
                a(k, m) = 0.0;
                a(m, k) = 0.0;
                for (int i = 0; i < n; ++i) {
                    if (i == k || i == m)
                        continue;
                    double& pik = upper(i, k);
                    double& pim = upper(i, m);
                    const double x = pik, y = pim;
                    pik = x * c + y * s;
                    pim = -x * s + y * c;
                }
                for (int i = 0; i < n; ++i) {
                    const double x = e(i, k), y = e(i, m);
                    e(i, k) = x * c + y * s;
                    e(i, m) = -x * s + y * c;
                }
            }
            for (int i = 0; i < n; ++i)
                if (i != k && std::fabs(upper(k, i)) > max)
                    max = std::fabs(upper(k, i));
        }
    }
    for (int k = 0; k < n; ++k)
        eigenvalues[k] = a(k, k);
}

} // namespace orx
