/*
 * Moves points radially with a quartic polynomial and finds, by a numeric fit, a second quartic
 * that undoes the move. Setting forward coefficients runs the fit at once: it samples the forward
 * curve, lets the solver adjust four inverse coefficients, and stores them with their value at the
 * reference radius. The inverse query divides by that stored value, while the forward path works
 * out its divisor on each call. Radii are measured against the half diagonal, so a fit belongs to
 * the image size held at that moment.
 */
#include "core/registration/image_distortion_old.h"

#include "core/registration/solver/sparse_lm.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

// Horner form with the constant term fixed at 1, so four zero coefficients give 1 at every radius,
// which is the identity.
double poly(double c4, double c3, double c2, double c1, double r)
{
    return (((c4 * r + c3) * r + c2) * r + c1) * r + 1.0;
}

double shortSideRatio(double cx, double cy, double R)
{
    // Half sides of 2000 and 1500 have a half diagonal of 2500 and a ratio of 0.6. An empty image
    // yields 0, where the polynomial is 1 and dividing by it changes nothing.
    return R > 0.0 ? std::min(cx, cy) / R : 0.0;
}

constexpr int kFitSamples = 150;

// Sample geometry of one inverse fit, handed to the solver's callbacks.
struct DistortionFit {
    double R = 0.0;
    double mn = 0.0;
    double x[kFitSamples] = {};
    double u[kFitSamples] = {}; // forward image of radius x
};

// Residual of one sample for inverse coefficients p = (i4, i3, i2, i1): the
// inverse of the forward image of radius x should be x again.
double my_distortion_fit_function(const DistortionFit& fit, int k, const double* p)
{
    const double v = fit.u[k] / fit.R;
    // Dividing by the value at mn matches the inverse query, so the coefficients found here can be
    // used there as they are. The residual is a distance in the units of R.
    return poly(p[0], p[1], p[2], p[3], v) / poly(p[0], p[1], p[2], p[3], fit.mn) * fit.u[k] - fit.x[k];
}

// Every sample, whatever residual range the solver asks for (dense fit).
void slm_evaluate_distortion(int, double* p, int m, double* f, void* data, int, int, int*)
{
    const auto& fit = *static_cast<const DistortionFit*>(data);
    for (int k = 0; k < m; ++k)
        f[k] = my_distortion_fit_function(fit, k, p);
}

void clampTo(double* p, const double* limits)
{
    // With the standard limits the first coefficient stays between -0.15 and 0.15, with the strong
    // ones all four between -15 and 15. NaN passes through std::clamp unchanged, so the fit still
    // has to check its result.
    for (int j = 0; j < 4; ++j)
        p[j] = std::clamp(p[j], -3.0 * limits[j], 3.0 * limits[j]);
}

// The solver's bound callbacks carry no data pointer: one per bound set.
void slm_constrain_distortion(int, double* pNew, double*)
{
    clampTo(pNew, std_distortion_limits);
}

void slm_constrain_distortion_strong(int, double* pNew, double*)
{
    clampTo(pNew, strong_distortion_limits);
}

} // namespace

ImageDistortionOld::ImageDistortionOld(int width, int height)
    : ImageDistortion(width, height)
{
    legacy_ = 1;
    lensType_ = 1;
    outerRadius_ = R_;
}

// A null source gives a 0 by 0 model with identity coefficients, because copyDistortion returns
// early for null.
ImageDistortionOld::ImageDistortionOld(const ImageDistortionOld* source)
    : ImageDistortion(source ? source->width_ : 0, source ? source->height_ : 0)
{
    legacy_ = 1;
    lensType_ = 1;
    outerRadius_ = R_;
    copyDistortion(source);
}

void ImageDistortionOld::copyDistortion(const ImageDistortion* source)
{
    // The cast gives null both for a null source and for another kind of lens model; in either
    // case the present coefficients stay.
    const auto* old = dynamic_cast<const ImageDistortionOld*>(source);
    if (!old || old == this)
        return;
    a_ = old->a_;
    b_ = old->b_;
    c_ = old->c_;
    d_ = old->d_;
    i4_ = old->i4_;
    i3_ = old->i3_;
    i2_ = old->i2_;
    i1_ = old->i1_;
    updateInverseNorm();
    outerRadius_ = R_;
}

void ImageDistortionOld::setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd,
                                                  _tpointd, int lensType)
{
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
    calculateInverseDistortion(lensType);
}

void ImageDistortionOld::getLensTypeAndDistortion(double* a, double* b, double* c, double* d,
                                                  _tpointd* firstShift, _tpointd* secondShift,
                                                  int* lensType) const
{
    *a = a_;
    *b = b_;
    *c = c_;
    *d = d_;
    *firstShift = {};
    *secondShift = {};
    *lensType = 1;
}

void ImageDistortionOld::updateImageSize(int width, int height)
{
    if (width == width_ && height == height_) // as ImageDistortion's
        return;
    setSize(width, height);
    outerRadius_ = R_;
}

void ImageDistortionOld::applyDistortionAndLensType(double* x, double* y, double, bool centred, bool) const
{
    // The polynomial works on distances from the origin, so corner-based positions are moved to
    // the image centre and back.
    if (!centred) {
        *x -= cx_;
        *y -= cy_;
    }
    applyDistortion2(x, y, a_, b_, c_, d_, shortSideRatio(cx_, cy_, R_), R_);
    if (!centred) {
        *x += cx_;
        *y += cy_;
    }
}

bool ImageDistortionOld::applyInverseLensTypeAndDistortion(double* x, double* y, double* r, double,
                                                           const _CircularCrop*) const
{
    const double px = *x;
    const double py = *y;
    // Negated tests so that NaN positions are rejected as well.
    const bool inside = px >= -cx_ && px <= cx_ && py >= -cy_ && py <= cy_;
    if (inside && R_ > 0.0 && inverseNorm_ != 0.0) {
        // For R 1000 the point (300, 400) has rn 0.5; with e 1.02 it moves to (306, 408) and the
        // radius becomes 510.
        const double rn = std::sqrt(px * px + py * py) / R_;
        const double e = poly(i4_, i3_, i2_, i1_, rn) / inverseNorm_;
        const double radius = e * rn * R_;
        if (std::isfinite(e) && std::isfinite(radius)) {
            *x = px * e;
            *y = py * e;
            *r = radius;
            return true;
        }
    }
    *x = kInvalidPosition;
    *y = kInvalidPosition;
    *r = kInvalidRadius;
    return false;
}

void ImageDistortionOld::applyDistortion(double* x, double* y, double a, double b, double c, double d,
                                         double cx, double cy)
{
    const double R = std::sqrt(cx * cx + cy * cy);
    applyDistortion2(x, y, a, b, c, d, shortSideRatio(cx, cy, R), R);
}

void ImageDistortionOld::applyDistortion2(double* x, double* y, double a, double b, double c, double d,
                                          double mn, double R)
{
    if (!(R > 0.0))
        return;
    const double norm = poly(a, b, c, d, mn);
    // A polynomial that vanishes at the reference radius has no defined
    // factor; the point is left where it is.
    if (norm == 0.0 || !std::isfinite(norm))
        return;
    const double rn = std::sqrt(*x * *x + *y * *y) / R;
    // Both coordinates share one factor, so the point stays on its line through the centre; at rn
    // equal to mn the factor is exactly 1.
    const double factor = poly(a, b, c, d, rn) / norm;
    *x *= factor;
    *y *= factor;
}

void ImageDistortionOld::calculateInverseDistortion(int lensType)
{
    DistortionFit fit;
    fit.R = R_;
    fit.mn = shortSideRatio(cx_, cy_, R_);
    const double forwardNorm = poly(a_, b_, c_, d_, fit.mn);
    double p[4] = {0.0, 0.0, 0.0, 0.0};
    // An empty image or a forward polynomial without a finite reference value
    // has nothing to fit: the inverse stays the identity.
    if (fit.R > 0.0 && forwardNorm != 0.0 && std::isfinite(forwardNorm)) {
        bool finite = true;
        for (int k = 0; k < kFitSamples; ++k) {
            // The count starts at 1 because a sample at radius 0 has residual 0 whatever the
            // coefficients. k = 132 gives R itself, and the last 17 samples lie beyond the corner.
            fit.x[k] = (k + 1) / 133.0 * fit.R;
            fit.u[k] = poly(a_, b_, c_, d_, fit.x[k] / fit.R) / forwardNorm * fit.x[k];
            finite = finite && std::isfinite(fit.u[k]);
        }
        if (finite) {
            // The callback already returns a difference, so the values to reach are zero.
            double targets[kFitSamples] = {};
            SparseLM solver;
            solver.sparseLMminimize(kFitSamples, 4, p, targets, slm_evaluate_distortion,
                                    lensType == 2 ? slm_constrain_distortion_strong : slm_constrain_distortion,
                                    nullptr, &fit, 1e-8, nullptr, nullptr, nullptr, nullptr, kFitSamples * 4,
                                    false, nullptr, nullptr, 400, true, -1.0, -1, 10);
            // Each coefficient is checked on its own: one that is not finite drops to 0 and the
            // others are kept.
            for (double& v : p)
                if (!std::isfinite(v))
                    v = 0.0;
        }
    }
    i4_ = p[0];
    i3_ = p[1];
    i2_ = p[2];
    i1_ = p[3];
    updateInverseNorm();
    outerRadius_ = R_;
}

void ImageDistortionOld::getInverseDistortion(double* i4, double* i3, double* i2, double* i1) const
{
    *i4 = i4_;
    *i3 = i3_;
    *i2 = i2_;
    *i1 = i1_;
}

void ImageDistortionOld::setInverseDistortion(double i4, double i3, double i2, double i1)
{
    // No fit runs here and a to d stay as they are, so the caller answers for the two sets
    // matching.
    i4_ = i4;
    i3_ = i3;
    i2_ = i2;
    i1_ = i1;
    updateInverseNorm();
    outerRadius_ = R_;
}

void ImageDistortionOld::updateOuterRadius()
{
    outerRadius_ = R_;
}

void ImageDistortionOld::updateInverseNorm()
{
    inverseNorm_ = poly(i4_, i3_, i2_, i1_, shortSideRatio(cx_, cy_, R_));
}

} // namespace orx::OxRegistration
