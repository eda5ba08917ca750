#pragma once
// Small dense Levenberg-Marquardt minimiser for fits with a handful of
// parameters (Marquardt 1963, plain damping lambda * I), with box bounds
// applied by clamping after every step. Used where a fit is too small to be
// worth the sparse solver.

#include <functional>
#include <vector>

namespace orx::OxRegistration::detail {

struct BoundedLMOptions {
    int maxIterations = 400;
    // Stop when a step changes no parameter by more than eps * (|p| + eps).
    double eps = 1e-8;
    // Consecutive rejected steps before giving up.
    int giveUps = 10;
};

// residuals(p, out) fills out (size m) for parameters p (size n).
using ResidualFn = std::function<void(const std::vector<double>& p, std::vector<double>& out)>;

// Minimises the sum of squared residuals from p (in place), keeping every
// p[j] within [lower[j], upper[j]]. Returns the number of accepted steps.
// Non-finite residuals count as a rejected step; the start point is kept
// when its own residuals are not finite.
int boundedLevenbergMarquardt(std::vector<double>& p, int m, const ResidualFn& residuals,
                              const std::vector<double>& lower, const std::vector<double>& upper,
                              const BoundedLMOptions& options = {});

} // namespace orx::OxRegistration::detail
