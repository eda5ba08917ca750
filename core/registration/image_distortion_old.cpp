#include "core/registration/image_distortion_old.h"

#include "core/registration/detail/bounded_lm.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

double poly(double c4, double c3, double c2, double c1, double r)
{
    return (((c4 * r + c3) * r + c2) * r + c1) * r + 1.0;
}

double shortSideRatio(double cx, double cy, double R)
{
    return R > 0.0 ? std::min(cx, cy) / R : 0.0;
}

} // namespace

ImageDistortionOld::ImageDistortionOld(int width, int height)
    : ImageDistortion(width, height)
{
    legacy_ = 1;
    lensType_ = 1;
    outerRadius_ = R_;
}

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
    setSize(width, height);
    outerRadius_ = R_;
}

void ImageDistortionOld::applyDistortionAndLensType(double* x, double* y, double, bool centred, bool) const
{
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
    const double factor = poly(a, b, c, d, rn) / norm;
    *x *= factor;
    *y *= factor;
}

void ImageDistortionOld::calculateInverseDistortion(int lensType)
{
    const double* L = lensType == 2 ? strong_distortion_limits : std_distortion_limits;
    std::vector<double> lower(4), upper(4);
    for (int j = 0; j < 4; ++j) {
        lower[j] = -3.0 * L[j];
        upper[j] = 3.0 * L[j];
    }

    const double R = R_;
    const double mn = shortSideRatio(cx_, cy_, R);
    const double forwardNorm = poly(a_, b_, c_, d_, mn);
    constexpr int kSamples = 150;
    std::vector<double> x(kSamples), u(kSamples);
    if (R > 0.0)
        for (int k = 0; k < kSamples; ++k) {
            x[k] = (k + 1) / 133.0 * R;
            u[k] = forwardNorm != 0.0 ? poly(a_, b_, c_, d_, x[k] / R) / forwardNorm * x[k] : HUGE_VAL;
        }
    auto residuals = [&](const std::vector<double>& p, std::vector<double>& out) {
        const double qn = poly(p[0], p[1], p[2], p[3], mn);
        for (int k = 0; k < kSamples; ++k) {
            const double v = u[k] / R;
            out[k] = poly(p[0], p[1], p[2], p[3], v) / qn * u[k] - x[k];
        }
    };

    std::vector<double> p(4, 0.0);
    if (R > 0.0) {
        detail::BoundedLMOptions options;
        options.maxIterations = 400;
        options.eps = 1e-8;
        options.giveUps = 10;
        detail::boundedLevenbergMarquardt(p, kSamples, residuals, lower, upper, options);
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
