/*
 * Builds 1024-entry response curves from a mean curve plus weighted basis curves, reads them by
 * interpolation and produces their inverses. An inverse comes either from its own basis or from
 * searching a given forward curve, and each way has a one-entry cache keyed by four coefficients.
 * One mutex guards both caches and is held while an inverse is built. Newly built curves pass
 * through the same step limiter before they are returned or cached.
 */
#include "core/registration/response_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace orx::OxRegistration {

namespace {

constexpr int kLutSize = 1024;
constexpr double kMinStep = 0.1 / 1024.0;
constexpr double kMaxStep = 10.0 / 1024.0;

std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

void buildFromBasis(double* lut, const double* mean, const double* basis, const double* coefficients,
                    int count)
{
    // Basis curves lie one after another, curve k starting at k * 1024. Coefficients past the
    // fourth are ignored, and a count of 0 leaves the mean curve.
    const int used = std::min(count, 4);
    for (int i = 0; i < kLutSize; ++i) {
        double v = mean[i];
        for (int k = 0; k < used; ++k)
            v += coefficients[k] * basis[k * kLutSize + i];
        lut[i] = v;
    }
    EMoR::forceMonoton(lut);
}

} // namespace

double InvEMoR::puffer_params1[4] = {-100.0, 0.0, 0.0, 0.0};
double InvEMoR::pufferlut_1[1024] = {};
double InvEMoR::puffer_params2[4] = {-100.0, 0.0, 0.0, 0.0};
double InvEMoR::pufferlut_2[1024] = {};

double EMoR::lutGet(double x, const double* lut)
{
    double t = 1023.0 * x;
    if (t >= 1023.0)
        return lut[1023];
    if (!(t > 0.0))
        t = 0.0;
    // x = 0.5 gives t = 511.5, the average of entries 511 and 512. NaN and values below 0 have
    // become 0 and read the first entry.
    const double i = std::floor(t);
    const double j = std::ceil(t);
    const double w = t - i;
    return w * lut[static_cast<int>(j)] + (1.0 - w) * lut[static_cast<int>(i)];
}

void EMoR::forceMonoton(double* lut)
{
    if (std::isnan(lut[0]))
        lut[0] = 0.0;
    // After an entry of 0.5, a value of 0.3 is raised to about 0.5001 and one of 0.9 is cut to
    // about 0.5098. The negated test also replaces NaN.
    for (int i = 1; i < kLutSize; ++i) {
        const double prev = lut[i - 1];
        const double lo = prev + kMinStep;
        if (!(lut[i] >= lo))
            lut[i] = lo > 1.0 ? 1.0 : lo;
        if (lut[i] > prev + kMaxStep)
            lut[i] = prev + kMaxStep;
    }
    // The cap at 1 can leave equal entries at the top; going back, the earlier of two ones drops
    // to about 0.9999.
    for (int i = kLutSize - 1; i >= 1; --i) {
        const double hi = lut[i] - kMinStep;
        if (lut[i - 1] > hi)
            lut[i - 1] = hi < 0.0 ? 0.0 : hi;
        if (lut[i - 1] < lut[i] - kMaxStep)
            lut[i - 1] = lut[i] - kMaxStep;
    }
}

void EMoR::createEMoRLut(double* lut, const double* coefficients, int count)
{
    buildFromBasis(lut, f0, h, coefficients, count);
}

bool InvEMoR::checkLut(double* dst, const double* src, const double* a, const double* b, int count)
{
    // The comparison is exact, and a NaN coefficient never matches, so its curve is rebuilt on
    // each call.
    for (int k = 0; k < count; ++k)
        if (!(a[k] == b[k]))
            return false;
    std::memcpy(dst, src, sizeof(double) * kLutSize);
    return true;
}

void InvEMoR::storeLut(double* dstLut, const double* srcLut, double* dstCoefficients,
                       const double* srcCoefficients)
{
    std::memcpy(dstCoefficients, srcCoefficients, sizeof(double) * 4);
    std::memcpy(dstLut, srcLut, sizeof(double) * kLutSize);
}

void InvEMoR::resetCaches()
{
    std::lock_guard lock(cacheMutex());
    puffer_params1[0] = -100.0;
    puffer_params2[0] = -100.0;
}

void InvEMoR::createInvEMoRLut(double* lut, const double* coefficients, int count)
{
    const int used = std::clamp(count, 0, 4);
    // Unused places stay 0, so a single coefficient 0.2 and the pair 0.2, 0 share a cache entry;
    // their curves are equal.
    double key[4] = {0.0, 0.0, 0.0, 0.0};
    std::copy(coefficients, coefficients + used, key);

    std::lock_guard lock(cacheMutex());
    // An empty cache (first coefficient -100) never matches; with count 0
    // the mean curve is cached under zeros.
    if (puffer_params1[0] != -100.0 && checkLut(lut, pufferlut_1, key, puffer_params1, 4))
        return;
    buildFromBasis(lut, g0, hinv, key, used);
    storeLut(pufferlut_1, lut, puffer_params1, key);
}

void InvEMoR::createInvEMoRLut(const double* src, double* dst, const double* coefficients, int count)
{
    const int used = std::clamp(count, 0, 4);
    double key[4] = {0.0, 0.0, 0.0, 0.0};
    std::copy(coefficients, coefficients + used, key);

    std::lock_guard lock(cacheMutex());
    // A hit depends on the coefficients alone, not on src, so the caller must pass the src that
    // belongs to them.
    if (puffer_params2[0] != -100.0 && checkLut(dst, pufferlut_2, key, puffer_params2, 4))
        return;
    // Search upward from the previous hit for the interval of src that holds
    // y; past entry 1021 every remaining value is 1.
    int l = 0;
    bool exhausted = false;
    for (int m = 0; m < kLutSize; ++m) {
        const double y = m / 1023.0;
        if (!exhausted) {
            while (l <= 1021 && !(src[l] <= y && y < src[l + 1]))
                ++l;
            if (l > 1021)
                exhausted = true;
        }
        if (exhausted) {
            dst[m] = 1.0;
            continue;
        }
        // The search ended with src[l] <= y < src[l + 1], so the divisor is above 0. With l = 100
        // and t = 0.5 the result is 100.5 / 1023, about 0.0982.
        const double t = (y - src[l]) / (src[l + 1] - src[l]);
        dst[m] = (1.0 - t) * l / 1023.0 + t * (l + 1) / 1023.0;
    }
    EMoR::forceMonoton(dst);
    storeLut(pufferlut_2, dst, puffer_params2, key);
}

} // namespace orx::OxRegistration
