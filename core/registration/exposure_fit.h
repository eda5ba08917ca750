#pragma once
// Exposure, vignetting and response fit from pixel pairs that show the same
// scene point in two overlapping images: one exposure factor per image and,
// shared by all, four EMoR response coefficients and optionally the
// vignetting polynomial V(r) = 1 + c2 r^2 + c4 r^4 + c6 r^6. The fit itself is
// MRExposureCorrection::minimizeParameters (exposure_correction.h).
//
// Parameter vector: [c6, c4, c2 (with vignetting)], four response
// coefficients, then one exposure per image.
//
// One fit at a time: the callbacks keep their configuration in file-level
// state; only the residuals run on the worker pool.

#include <cstdint>

namespace orx::OxRegistration {

// One pixel pair, 32 bytes. The overlap sampling writes radii and pixels
// ("scanned" is image A, "reference" image B), the caller the two indices
// into the fit's image list. A radius is the distance from the image centre
// over its half diagonal; pixels are 0xTTRRGGBB words.
struct _ExposureSample {
    double radiusScanned = 0.0;
    double radiusReference = 0.0;
    uint32_t pixelScanned = 0;
    uint32_t pixelReference = 0;
    int32_t imageScanned = 0;
    int32_t imageReference = 0;
};
static_assert(sizeof(_ExposureSample) == 32, "exposure sample must be 32 bytes");

// The two response tables of the running evaluation (inverse and forward).
extern double slm_inv_emor_lut[1024];
extern double slm_emor_lut[1024];

// Photometric error of one sample for the parameter vector p of a fit with
// the given number of shared parameters (7 with vignetting, 4 without);
// reads the two tables above.
double my_exposure_fit_function(const _ExposureSample& sample, const double* p, int shared, bool vignetting);
// Monotonicity penalty of the vignetting polynomial (c6, c4, c2): 10000
// times every rise of V between neighbouring radii 0.01 apart on [0, 0.99].
double vignettingPenalty(const double* c6c4c2);

void slm_evaluate_exposure(int n, double* p, int m, double* f, void* data, int previousIndex, int changedIndex,
                           int* ranges);
// The same values with tables of their own, safe on several threads at
// once: the residuals listed in ranges (a Jacobian column, the
// slm_column_callback of sparse_lm.h), or all m of them (a line-search
// trial, slm_trial_callback).
void slm_evaluate_exposure_column(int n, const double* p, int m, double* f, void* data, int changedIndex,
                                  const int* ranges);
void slm_evaluate_exposure_trial(int n, const double* p, int m, double* f, void* data);
void eval_exp(int index, void* data);
void slm_constrain_exposure(int n, double* pNew, double* pOld);

} // namespace orx::OxRegistration
