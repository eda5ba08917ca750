/*
 * Minimises a sum of squared residuals over a few parameters by solving damped normal equations
 * with a dense Cholesky factorisation. Each outer pass differentiates the residuals at the current
 * point; the inner loop then raises the damping until a trial point lowers the cost, the step
 * becomes negligible or too many attempts in a row fail.
 */
#include "core/registration/detail/bounded_lm.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration::detail {

namespace {

double sumOfSquares(const std::vector<double>& r)
{
    double s = 0.0;
    for (double v : r)
        s += v * v;
    return s;
}

// Solves the symmetric positive definite system A x = b (n x n, row-major)
// by Cholesky; false when A is not positive definite.
bool choleskySolve(std::vector<double> A, std::vector<double>& x, int n)
{
    // The factor L overwrites the lower triangle of A, which is a by-value copy, so the caller's
    // matrix survives. The upper triangle is not read.
    for (int j = 0; j < n; ++j) {
        double d = A[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= A[j * n + k] * A[j * n + k];
        // Written as a negation so that a NaN pivot is refused as well.
        if (!(d > 0.0))
            return false;
        d = std::sqrt(d);
        A[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = A[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= A[i * n + k] * A[j * n + k];
            A[i * n + j] = s / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int k = 0; k < i; ++k)
            s -= A[i * n + k] * x[k];
        x[i] = s / A[i * n + i];
    }
    // Back substitution with L transposed, hence the swapped index A[k * n + i].
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int k = i + 1; k < n; ++k)
            s -= A[k * n + i] * x[k];
        x[i] = s / A[i * n + i];
    }
    return true;
}

} // namespace

int boundedLevenbergMarquardt(std::vector<double>& p, int m, const ResidualFn& residuals,
                              const std::vector<double>& lower, const std::vector<double>& upper,
                              const BoundedLMOptions& options)
{
    const int n = static_cast<int>(p.size());
    for (int j = 0; j < n; ++j)
        p[j] = std::clamp(p[j], lower[j], upper[j]);

    std::vector<double> r(m), rTrial(m), rStep(m), J(static_cast<std::size_t>(m) * n);
    residuals(p, r);
    double cost = sumOfSquares(r);
    if (!std::isfinite(cost))
        return 0;

    double lambda = 1e-3;
    int accepted = 0;
    int rejected = 0;
    std::vector<double> A(n * n), g(n), delta(n), trial(n);
    for (int iter = 0; iter < options.maxIterations && cost > 0.0; ++iter) {
        // Forward-difference Jacobian.
        for (int j = 0; j < n; ++j) {
            std::vector<double> q = p;
            // The step grows with the parameter: 1e-7 for p = 0.5, 2e-5 for p = 200. The probe is
            // not clamped, so residuals may be called slightly above an upper bound.
            const double h = 1e-7 * std::max(1.0, std::fabs(p[j]));
            q[j] += h;
            residuals(q, rStep);
            for (int i = 0; i < m; ++i)
                J[static_cast<std::size_t>(i) * n + j] = (rStep[i] - r[i]) / h;
        }
        std::fill(A.begin(), A.end(), 0.0);
        std::fill(g.begin(), g.end(), 0.0);
        for (int i = 0; i < m; ++i) {
            const double* row = &J[static_cast<std::size_t>(i) * n];
            for (int a = 0; a < n; ++a) {
                // g collects minus J^T r, so the solution of the system is directly the step to
                // add to p.
                g[a] -= row[a] * r[i];
                for (int b = 0; b < n; ++b)
                    A[a * n + b] += row[a] * row[b];
            }
        }

        bool stepTaken = false;
        while (rejected < options.giveUps) {
            // Starting from the undamped A on each try keeps earlier lambdas from adding up on the
            // diagonal.
            std::vector<double> damped = A;
            for (int j = 0; j < n; ++j)
                damped[j * n + j] += lambda;
            delta = g;
            if (!choleskySolve(damped, delta, n)) {
                lambda *= 10.0;
                ++rejected;
                continue;
            }
            bool small = true;
            for (int j = 0; j < n; ++j) {
                trial[j] = std::clamp(p[j] + delta[j], lower[j], upper[j]);
                if (std::fabs(trial[j] - p[j]) > options.eps * (std::fabs(p[j]) + options.eps))
                    small = false;
            }
            // Measured after clamping, so a parameter pressed against its bound counts as unmoved.
            if (small)
                return accepted;
            residuals(trial, rTrial);
            const double trialCost = sumOfSquares(rTrial);
            if (std::isfinite(trialCost) && trialCost < cost) {
                p = trial;
                // The accepted residuals become the base of the next Jacobian without another
                // evaluation.
                r.swap(rTrial);
                cost = trialCost;
                lambda = std::max(lambda / 10.0, 1e-12);
                rejected = 0;
                ++accepted;
                stepTaken = true;
                break;
            }
            lambda *= 10.0;
            ++rejected;
        }
        if (!stepTaken)
            break;
    }
    return accepted;
}

} // namespace orx::OxRegistration::detail
