#pragma once
// Legacy lens model: a fourth-degree polynomial in the radius normalised by
// the half diagonal R, without lens types, fisheye conversion or shifts.
//
//   forward  P(r) = a r^4 + b r^3 + c r^2 + d r + 1, factor P(rn) / P(mn)
//   inverse  Q(r) = i4 r^4 + i3 r^3 + i2 r^2 + i1 r + 1, factor Q(rn) / Q(mn)
//
// with mn = min(cx, cy) / R, so points at half the short side stay put.
// Q is fitted to undo P whenever the forward coefficients change.

#include "core/registration/image_distortion.h"

namespace orx::OxRegistration {

// Bounds of the inverse fit in the order i4, i3, i2, i1; the fit keeps each
// coefficient within three times the limit.
inline constexpr double std_distortion_limits[4] = {0.05, 0.08, 0.1, 0.1};
inline constexpr double strong_distortion_limits[4] = {5.0, 5.0, 5.0, 5.0};

class ImageDistortionOld : public ImageDistortion {
public:
    ImageDistortionOld(int width, int height);
    explicit ImageDistortionOld(const ImageDistortionOld* source);

    // Only a legacy source is taken over (its a..d and i4..i1); the inverse
    // norm is recomputed for this model's own size.
    void copyDistortion(const ImageDistortion* source) override;
    // Stores a..d, ignores the shifts and fits the inverse; lens type 2
    // selects the wide fit bounds.
    void setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd firstShift,
                                  _tpointd secondShift, int lensType) override;
    // Reports zero shifts and lens type 1 whatever was set.
    void getLensTypeAndDistortion(double* a, double* b, double* c, double* d, _tpointd* firstShift,
                                  _tpointd* secondShift, int* lensType) const override;
    void updateImageSize(int width, int height) override;
    // Valid only inside the image rectangle around the centre; f and crop unused.
    bool applyInverseLensTypeAndDistortion(double* x, double* y, double* r, double f,
                                           const _CircularCrop* crop) const override;
    void applyDistortionAndLensType(double* x, double* y, double f, bool centred,
                                    bool skipDistortion) const override;

    using ImageDistortion::calculateInverseDistortion;
    // Fits i4..i1 with the sparse Levenberg-Marquardt solver over 150 radii
    // up to 1.128 R; lens type 2 selects the wide bounds.
    void calculateInverseDistortion(int lensType);
    void getInverseDistortion(double* i4, double* i3, double* i2, double* i1) const;
    void setInverseDistortion(double i4, double i3, double i2, double i1);
    void updateOuterRadius();
    double inverseNorm() const { return inverseNorm_; }

    static void applyDistortion(double* x, double* y, double a, double b, double c, double d, double cx,
                                double cy);
    static void applyDistortion2(double* x, double* y, double a, double b, double c, double d, double mn,
                                 double R);

private:
    void updateInverseNorm();

    double i4_ = 0.0, i3_ = 0.0, i2_ = 0.0, i1_ = 0.0;
    double inverseNorm_ = 1.0;
    double outerRadius_ = 0.0;
};

} // namespace orx::OxRegistration
