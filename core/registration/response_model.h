#pragma once
// Camera response model: the Empirical Model of Response (EMoR) of Grossberg
// and Nayar, a mean curve plus principal basis curves sampled at 1024 points
// of [0, 1]. A lookup table ("LUT") is 1024 doubles; entry i belongs to
// i / 1023.
//
// The builders keep one process-wide cache each of the last table built; the
// caches are guarded by a lock, so the builders may be called from any thread
// (renders only read tables that are already built).

namespace orx::OxRegistration {

struct EMoR {
    // Mean response curve (irradiance to pixel value) and the first five
    // basis curves, curve k at offset 1024 * (k - 1).
    static const double f0[1024];
    static const double h[5 * 1024];

    // Linear interpolation in a LUT; x at or above 1 gives lut[1023], x
    // below 0 (or NaN) gives lut[0].
    static double lutGet(double x, const double* lut);
    // Makes a LUT rise by at least 0.1/1024 and at most 10/1024 per entry,
    // clipped to [0, 1] where the lower bound would leave it, in place.
    // NaN entries are treated as too low.
    static void forceMonoton(double* lut);
    // f0 + sum of c_k h_k over k < min(count, 4), then forceMonoton.
    static void createEMoRLut(double* lut, const double* coefficients, int count);
};

struct InvEMoR {
    // Mean curve of the inverse model (pixel value to irradiance) and its
    // first five basis curves.
    static const double g0[1024];
    static const double hinv[5 * 1024];

    // Inverse response from the inverse basis, then forceMonoton; cached.
    static void createInvEMoRLut(double* lut, const double* coefficients, int count);
    // Numeric inverse of src into dst, then forceMonoton; cached under the
    // coefficients given.
    static void createInvEMoRLut(const double* src, double* dst, const double* coefficients, int count);
    // Copies four coefficients and 1024 entries.
    static void storeLut(double* dstLut, const double* srcLut, double* dstCoefficients,
                         const double* srcCoefficients);
    // When the first count values of a and b are equal, copies src to dst
    // and returns true.
    static bool checkLut(double* dst, const double* src, const double* a, const double* b, int count);
    // Marks both caches empty (first coefficient -100).
    static void resetCaches();

    static double puffer_params1[4];
    static double pufferlut_1[1024];
    static double puffer_params2[4];
    static double pufferlut_2[1024];
};

} // namespace orx::OxRegistration
