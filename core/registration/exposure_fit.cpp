/*
 * Fits one exposure per image, four shared response coefficients and optionally three shared
 * vignetting coefficients, so that the two pixels of each sample predict each other's grey value.
 * minimizeParameters fills the file-wide state, then gives the solver callbacks that evaluate
 * residuals and constrain the parameters by reading it. The parameter vector holds vignetting
 * first if enabled, then response, then exposures. Because the state and two tables are global,
 * fits must not overlap.
 */
#include "core/registration/exposure_fit.h"

#include "core/image/thread_pool.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/response_model.h"
#include "core/registration/solver/sparse_lm.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orx::OxRegistration {

// Rewritten by slm_evaluate_exposure at the start of each full evaluation, then read by its worker
// tasks.
double slm_inv_emor_lut[1024];
double slm_emor_lut[1024];

namespace {

// Configuration of the running fit.
struct FitState {
    // Number of parameters before the first exposure: 4 for the response alone, 7 with vignetting.
    // Image i has its exposure at shared + i.
    int shared = 4;
    int imageCount = 0;
    bool vignetting = false;
    bool constrainResponse = false;
    bool match360 = false;
    const _ImgExposureParams* params = nullptr;
};
FitState state;

struct EvalContext {
    const _ExposureSample* samples;
    const double* p;
    double* f;
    double penalty;
};

double grey(uint32_t px)
{
    // The weights below add up to 1, so the grey value stays within 0..255.
    const double b = px & 0xFF, g = (px >> 8) & 0xFF, r = (px >> 16) & 0xFF;
    return 0.3 * r + 0.59 * g + 0.11 * b;
}

double vignette(const double* c, double r)
{
    const double r2 = r * r;
    // The coefficients are ordered c6, c4, c2, so c[0] belongs to the sixth power.
    return 1.0 + c[2] * r2 + c[1] * r2 * r2 + c[0] * r2 * r2 * r2;
}

bool validSample(const _ExposureSample& s)
{
    // Both indices must be in range because they address exposures in the parameter vector. A
    // sample that fails contributes a residual of 0.
    return s.imageScanned >= 0 && s.imageScanned < state.imageCount && s.imageReference >= 0 &&
           s.imageReference < state.imageCount;
}

} // namespace

double vignettingPenalty(const double* c)
{
    double p = 0.0;
    // Sums only the rises of the curve between steps of 0.01, so a curve that falls towards the
    // corner costs nothing. With c2 = 0.1 alone the rises add up to 0.09801, a penalty of about
    // 980.
    for (int k = 1; k <= 99; ++k)
        p += std::max(0.0, vignette(c, 0.01 * k) - vignette(c, 0.01 * (k - 1))) * 10000.0;
    return p;
}

namespace {

double fitWith(const _ExposureSample& s, const double* p, int shared, bool vignetting, const double* inv,
               const double* fwd)
{
    const double ya = grey(s.pixelScanned), yb = grey(s.pixelReference);
    const double ea = p[shared + s.imageScanned], eb = p[shared + s.imageReference];
    const double va = vignetting ? vignette(p, s.radiusScanned) : 1.0;
    const double vb = vignetting ? vignette(p, s.radiusReference) : 1.0;
    // Dividing by one image's exposure and vignetting and multiplying by the other's carries the
    // linear value across. With exposures 1 and 2, a linear 0.2 in the scanned image predicts 0.4
    // in the reference. Both directions are compared, so neither image is favoured.
    const double predB = 255.0 * EMoR::lutGet(EMoR::lutGet(ya / 255.0, inv) * (eb * vb) / (ea * va), fwd);
    const double predA = 255.0 * EMoR::lutGet(EMoR::lutGet(yb / 255.0, inv) * (ea * va) / (eb * vb), fwd);
    return 2.0 * (std::fabs(yb - predB) + std::fabs(ya - predA));
}

} // namespace

double my_exposure_fit_function(const _ExposureSample& s, const double* p, int shared, bool vignetting)
{
    return fitWith(s, p, shared, vignetting, slm_inv_emor_lut, slm_emor_lut);
}

void eval_exp(int index, void* data)
{
    auto* ctx = static_cast<EvalContext*>(data);
    const _ExposureSample& s = ctx->samples[index];
    ctx->f[index] = validSample(s) ? my_exposure_fit_function(s, ctx->p, state.shared, state.vignetting) + ctx->penalty
                                   : 0.0;
}

namespace {

// Runs of samples on the pool: a sample is a few table look-ups, less than
// a task's wake-up, and neighbouring samples share the cache lines of f.
constexpr int kEvalRun = 256;
struct EvalRuns {
    EvalContext* ctx;
    int m;
};
void eval_exp_run(int run, void* data)
{
    const auto* r = static_cast<const EvalRuns*>(data);
    // The last run is cut at m: 600 samples make three runs, the last covering 512 to 599.
    for (int i = run * kEvalRun, end = std::min(r->m, i + kEvalRun); i < end; ++i)
        eval_exp(i, r->ctx);
}

} // namespace

void slm_evaluate_exposure(int, double* p, int m, double* f, void* data, int, int, int*)
{
    const double penalty = state.vignetting ? vignettingPenalty(p) : 0.0;
    const double* response = p + (state.vignetting ? 3 : 0);
    // Both tables must be complete before the loop below starts, since the tasks read them without
    // locking.
    InvEMoR::createInvEMoRLut(slm_inv_emor_lut, response, 4);
    InvEMoR::createInvEMoRLut(slm_inv_emor_lut, slm_emor_lut, response, 4);
    EvalContext ctx{static_cast<const _ExposureSample*>(data), p, f, penalty};
    EvalRuns runs{&ctx, m};
    multiThreadedLoop(eval_exp_run, &runs, sizeof runs, 0, (m + kEvalRun - 1) / kEvalRun, nullptr, 0, 1, 1, 0);
}

void slm_evaluate_exposure_column(int, const double* p, int m, double* f, void* data, int, const int* ranges)
{
    const double penalty = state.vignetting ? vignettingPenalty(p) : 0.0;
    const double* response = p + (state.vignetting ? 3 : 0);
    // The table builder caches its last tables, so a column of an image's
    // exposure mostly copies them.
    std::vector<double> inv(1024), fwd(1024);
    // Local tables are used, so this evaluation leaves the global pair untouched.
    InvEMoR::createInvEMoRLut(inv.data(), response, 4);
    InvEMoR::createInvEMoRLut(inv.data(), fwd.data(), response, 4);
    const auto* samples = static_cast<const _ExposureSample*>(data);
    auto one = [&](int i) {
        const _ExposureSample& s = samples[i];
        f[i] = validSample(s) ? fitWith(s, p, state.shared, state.vignetting, inv.data(), fwd.data()) + penalty : 0.0;
    };
    if (!ranges) {
        for (int i = 0; i < m; ++i)
            one(i);
        return;
    }
    // ranges holds a count followed by start and length pairs: 2, 0, 5, 20, 3 covers residuals 0
    // to 4 and 20 to 22. Entries of f outside them are not written.
    for (int c = 0; c < ranges[0]; ++c)
        for (int i = ranges[1 + 2 * c], end = i + ranges[2 + 2 * c]; i < end; ++i)
            one(i);
}

void slm_evaluate_exposure_trial(int n, const double* p, int m, double* f, void* data)
{
    // Null ranges make the column function evaluate all m residuals.
    slm_evaluate_exposure_column(n, p, m, f, data, -1, nullptr);
}

void slm_constrain_exposure(int n, double* p, double*)
{
    if (state.vignetting)
        for (int i = 0; i < 3; ++i)
            p[i] = std::clamp(p[i], -2.0, 2.0);
    if (state.constrainResponse) {
        static constexpr double kLimits[4] = {0.35, 0.65, 1.0, 1.0};
        double* r = p + (state.vignetting ? 3 : 0);
        for (int i = 0; i < 4; ++i)
            r[i] = std::clamp(r[i], -kLimits[i], kLimits[i]);
    }
    for (int i = 0; i < state.imageCount && state.shared + i < n; ++i) {
        double& e = p[state.shared + i];
        // A fixed exposure is put back on each call, undoing whatever the solver did to it. Others
        // are limited to 0.25..3, with NaN replaced by 1 first because clamp would let it through.
        if (state.params[i].exposureFixed)
            e = state.params[i].exposure;
        else
            e = std::clamp(std::isnan(e) ? 1.0 : e, 0.25, 3.0);
    }
    // Runs after the loop, so the value copied from the first image to the last is already fixed
    // or clamped.
    if (state.match360 && state.imageCount > 1)
        p[state.shared + state.imageCount - 1] = p[state.shared];
}

int** MRExposureCorrection::compute_valid_entries(const _ExposureSample* samples, int m, int shared, int imageCount,
                                                  int* nnz)
{
    const int n = shared + imageCount;
    int** ranges = new int*[size_t(std::max(n, 1))];
    int total = 0;
    // Shared coefficients influence all residuals, so their ranges take in every sample.
    for (int i = 0; i < shared; ++i) {
        ranges[i] = makeResidualRanges(m, [](int) { return true; }, &total);
    }
    // An exposure affects only samples that name its image on either side, which is what makes the
    // Jacobian sparse.
    for (int b = 0; b < imageCount; ++b) {
        ranges[shared + b] = makeResidualRanges(
            m, [&](int k) { return samples[k].imageScanned == b || samples[k].imageReference == b; }, &total);
    }
    if (nnz)
        *nnz = total;
    return ranges;
}

void MRExposureCorrection::free_valid_entries(int** ranges, int count)
{
    freeResidualRanges(ranges, count);
}

void MRExposureCorrection::minimizeParameters(const _ExposureSample* samples, int sampleCount,
                                              _ImgExposureParams* params, int imageCount, bool vignetting,
                                              _tprogress_info* progress, bool match360, bool constrainResponse,
                                              void (*progressCallback)(int, int))
{
    if (!params || imageCount < 1)
        return;
    // Must be set before the ranges are built and the solver runs. It keeps a pointer to params,
    // whose fixed exposures are read throughout the fit.
    state = FitState{vignetting ? 7 : 4, imageCount, vignetting, constrainResponse, match360, params};
    const int n = state.shared + imageCount;
    // The shared coefficients start at 0.01 and the exposures at 1.
    std::vector<double> p(size_t(n), 0.01);
    for (int i = 0; i < imageCount; ++i)
        p[size_t(state.shared + i)] = 1.0;
    if (samples && sampleCount > 0) {
        int nnz = 0;
        int** ranges = compute_valid_entries(samples, sampleCount, state.shared, imageCount, &nnz);
        std::vector<double> targets(size_t(sampleCount), 0.0);
        SparseLM solver;
        solver.columnFunc = slm_evaluate_exposure_column;
        solver.trialFunc = slm_evaluate_exposure_trial;
        int stop = 0, iterations = 0, solves = 0;
        try {
            solver.sparseLMminimize(sampleCount, n, p.data(), targets.data(), slm_evaluate_exposure,
                                    slm_constrain_exposure, nullptr, const_cast<_ExposureSample*>(samples), 1e-8,
                                    &stop, &iterations, &solves, ranges, nnz, true, progress, progressCallback, 750,
                                    false, imageCount > 100 ? 0.02 : 0.05, 50, 20);
        } catch (...) {
            // The ranges are raw arrays, so they are released here too before the exception
            // travels on.
            free_valid_entries(ranges, n);
            throw;
        }
        free_valid_entries(ranges, n);
    } else {
        // With no samples the constraints still run, so fixed exposures reach the result; other
        // images normally keep 1.
        slm_constrain_exposure(n, p.data(), p.data());
    }
    // Results are written only after the solve, because the constraint function reads the fixed
    // exposures from these same records.
    for (int i = 0; i < imageCount; ++i) {
        _ImgExposureParams& r = params[i];
        r.exposure = p[size_t(state.shared + i)];
        for (int k = 0; k < 4; ++k)
            r.response[k] = p[size_t((vignetting ? 3 : 0) + k)];
        for (int k = 0; k < 3; ++k)
            r.vignetting[k] = vignetting ? p[size_t(k)] : 0.0;
        r.vignettingOn = vignetting ? 1 : 0;
    }
}

} // namespace orx::OxRegistration
