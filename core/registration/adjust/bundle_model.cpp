#include "core/registration/adjust/bundle_model.h"

#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

double min_focallength = 0.0;
double max_focallength = 0.0;
double default_focallength = 0.0;
double mm2pixel = 1.0;
int slm_num_imgs = 0;
bool slm_use_distortion = false;
int slm_aj_distortion_mode = 0;

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kLensScale = 1000.0;
constexpr double kNoLens[8] = {0, 0, 0, 0, 0, 0, 0, 0};

std::vector<double> precomputed_vals; // 2n matrices of 9 doubles
double focalScale = 1.0;
double focalPixels = 0.0;
bool weightedResidual = true;
std::vector<lm_feature>* activeFeatures = nullptr;
// Per local image: its focal length over the shared one; empty when all
// share it (the common case, which then takes no extra arithmetic).
std::vector<double> focalFactors;
// Per local image: its zoom group whose factor is a parameter (-1: none),
// the index of group 0's parameter and the number of groups.
std::vector<int> focalGroupOf;
int focalGroupFirst = 0;
int focalGroupCount = 0;

double focalFactorOf(int j, const double* p)
{
    double v = focalFactors.empty() ? 1.0 : focalFactors[size_t(j)];
    if (focalGroupCount > 0 && focalGroupOf[size_t(j)] >= 0)
        v *= p[focalGroupFirst + focalGroupOf[size_t(j)]];
    return v;
}

struct EvalContext {
    const std::vector<lm_feature>* features;
    const double* p;
    double* f;
    const int* ranges;
};

// Image j's world matrix and its transpose, 18 doubles at m.
void worldMatrices(int j, const double* p, double* m)
{
    const int i = image_parameter_idx(j);
    getWorldMatrix(p[i] * kDeg, p[i + 1] * kDeg, p[i + 2] * kDeg, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[9 + 3 * r + c] = m[3 * c + r];
}

void buildImage(int j, const double* p)
{
    worldMatrices(j, p, &precomputed_vals[size_t(18) * size_t(j)]);
}

// The angle-to-pixel scale of image A: the same for nearly every residual of
// an evaluation (one image size, one focal length), and the atan was a sixth
// of the adjustment's time.
double pixelsPerRadian(double halfWidth, double f)
{
    thread_local double lastHalfWidth = 0.0, lastFocal = 0.0, lastScale = 0.0;
    if (halfWidth != lastHalfWidth || f != lastFocal) {
        lastHalfWidth = halfWidth;
        lastFocal = f;
        lastScale = halfWidth / std::atan(halfWidth / f);
    }
    return lastScale;
}

} // namespace

// atan2(|a x b|, a . b): the arc cosine of the normalised dot product without
// its loss of precision near 0 and pi (where the libm arc cosine also leaves
// its fast path); no normalisation needed.
double rayAngle(const double a[3], const double b[3])
{
    const double cx = a[1] * b[2] - a[2] * b[1];
    const double cy = a[2] * b[0] - a[0] * b[2];
    const double cz = a[0] * b[1] - a[1] * b[0];
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    // NaN or infinity from a degenerate lens mapping counts as opposite rays.
    if (!std::isfinite(dot) || !std::isfinite(cross))
        return M_PI;
    // Control points lie a few degrees apart at most once placed: their
    // angle is the arc tangent's series, to rounding (the terms dropped are
    // below 1e-18 relative: z^10 / 11 for z <= 1/64, z^20 / 21 for z <= 1/8).
    if (dot > 0.0 && cross <= 0.125 * dot) {
        const double z = cross / dot, z2 = z * z;
        double s;
        if (z <= 1.0 / 64.0) {
            s = ((z2 * (1.0 / 9.0) - 1.0 / 7.0) * z2 + 1.0 / 5.0) * z2 - 1.0 / 3.0;
        } else {
            s = -1.0 / 19.0;
            s = s * z2 + 1.0 / 17.0;
            s = s * z2 - 1.0 / 15.0;
            s = s * z2 + 1.0 / 13.0;
            s = s * z2 - 1.0 / 11.0;
            s = s * z2 + 1.0 / 9.0;
            s = s * z2 - 1.0 / 7.0;
            s = s * z2 + 1.0 / 5.0;
            s = s * z2 - 1.0 / 3.0;
        }
        return z + z * z2 * s;
    }
    return std::atan2(cross, dot);
}

namespace {

// wa, wb: the world matrices of the point's two images.
double residualWith(const lm_feature& k, const double* p, double f, const double* wa, const double* wb)
{
    if (!(f > 0.0))
        return 1e11;
    double fa = f, fb = f;
    if (!focalFactors.empty() || focalGroupCount > 0) {
        fa = f * focalFactorOf(k.localA, p);
        fb = f * focalFactorOf(k.localB, p);
    }
    const double* lens = slm_use_distortion ? p + distortion_parameter_idx() : kNoLens;
    const bool skip = !slm_use_distortion;
    double xa = k.xA, ya = k.yA, xb = k.xB, yb = k.yB;
    // Without lens parameters only the fisheye types map the positions.
    if (!skip || slm_aj_distortion_mode == ImageDistortion::kFullFrameFisheye ||
        slm_aj_distortion_mode == ImageDistortion::kCircularFisheye) {
        ImageDistortion::applyDistortionAndLensType2(&xa, &ya, lens, lens + 4, k.minRatioA, k.halfDiagA,
                                                     k.halfWidthA > k.halfHeightA, 1.0 / kLensScale, fa,
                                                     slm_aj_distortion_mode, skip);
        ImageDistortion::applyDistortionAndLensType2(&xb, &yb, lens, lens + 4, k.minRatioB, k.halfDiagB,
                                                     k.halfWidthB > k.halfHeightB, 1.0 / kLensScale, fb,
                                                     slm_aj_distortion_mode, skip);
    }
    double a[3], b[3];
    for (int r = 0; r < 3; ++r) {
        a[r] = wa[3 * r] * xa + wa[3 * r + 1] * ya + wa[3 * r + 2] * fa;
        b[r] = wb[3 * r] * xb + wb[3 * r + 1] * yb + wb[3 * r + 2] * fb;
    }
    return rayAngle(a, b) * pixelsPerRadian(k.halfWidthA, fa);
}

double residual(const lm_feature& k, const double* p)
{
    return residualWith(k, p, focalPixels, &precomputed_vals[size_t(18) * size_t(k.localA)],
                        &precomputed_vals[size_t(18) * size_t(k.localB)]);
}

void eval_pair(int i, void* data)
{
    auto* ctx = static_cast<EvalContext*>(data);
    const lm_feature& k = (*ctx->features)[size_t(i)];
    ctx->f[i] = weightedResidual ? my_acos_fit_function(k, ctx->p) : my_acos_fit_function_no_weight(k, ctx->p);
}

void eval_pair_valid(int r, void* data)
{
    auto* ctx = static_cast<EvalContext*>(data);
    const int start = ctx->ranges[1 + 2 * r];
    const int length = ctx->ranges[2 + 2 * r];
    for (int i = start; i < start + length; ++i)
        eval_pair(i, data);
}

// A residual costs about a tenth of a microsecond, a fork and join of the
// pool tens of microseconds: fewer residuals than this run on the calling
// thread, and larger evaluations are handed out in chunks of kChunk from a
// shared counter (a strided split waits for a worker the system has not
// woken yet, which on a busy machine made eight threads slower than one).
constexpr int kParallelResiduals = 1024;
constexpr int kChunk = 256;

struct ChunkContext {
    EvalContext* eval;
    int count;
};

void eval_chunk(int c, void* data)
{
    auto* ctx = static_cast<ChunkContext*>(data);
    const int end = std::min(ctx->count, (c + 1) * kChunk);
    for (int i = c * kChunk; i < end; ++i)
        eval_pair(i, ctx->eval);
}

void evaluateAll(EvalContext& ctx, int count)
{
    if (count < kParallelResiduals) {
        for (int i = 0; i < count; ++i)
            eval_pair(i, &ctx);
        return;
    }
    ChunkContext chunks{&ctx, count};
    multiThreadedLoop(eval_chunk, &chunks, sizeof chunks, 0, (count + kChunk - 1) / kChunk, nullptr, 0, 1, 1, 0);
}

// The runs of one Jacobian column: mostly the few pairs of one image.
void evaluateRuns(EvalContext& ctx)
{
    const int runs = ctx.ranges[0];
    long long total = 0;
    for (int r = 0; r < runs; ++r)
        total += ctx.ranges[2 + 2 * r];
    if (total < kParallelResiduals) {
        for (int r = 0; r < runs; ++r)
            eval_pair_valid(r, &ctx);
        return;
    }
    multiThreadedLoop(eval_pair_valid, &ctx, sizeof ctx, 0, runs, nullptr, 0, 1, 1, 0);
}

} // namespace

void getWorldMatrix(double a, double b, double c, double m[9])
{
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    m[0] = ca * cc + sa * sb * sc;
    m[1] = sa * sb * cc - ca * sc;
    m[2] = sa * cb;
    m[3] = cb * sc;
    m[4] = cb * cc;
    m[5] = -sb;
    m[6] = ca * sb * sc - sa * cc;
    m[7] = ca * sb * cc + sa * sc;
    m[8] = ca * cb;
}

void getInverseWorldMatrix(double a, double b, double c, double m[9])
{
    double w[9];
    getWorldMatrix(a, b, c, w);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m[3 * r + k] = w[3 * k + r];
}

void vectorAngles(const double v[3], double* longitude, double* latitude)
{
    double t = std::atan2(v[2], v[0]);
    if (t < 0.0)
        t += 2.0 * M_PI;
    *longitude = M_PI / 2.0 - t;
    *latitude = -std::atan2(v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
}

bool containsImg(int value, int count, const int* values)
{
    return std::find(values, values + std::max(0, count), value) != values + std::max(0, count);
}

double registrationModelBegin(int n, bool lens, int lensType, double startFocal,
                              std::vector<lm_feature>* features)
{
    slm_num_imgs = n;
    slm_use_distortion = lens;
    slm_aj_distortion_mode = lensType;
    precomputed_vals.assign(size_t(18) * size_t(std::max(n, 0)), 0.0);
    for (int j = 0; j < n; ++j)
        for (int d = 0; d < 3; ++d)
            precomputed_vals[size_t(18) * j + 4 * d] = precomputed_vals[size_t(18) * j + 9 + 4 * d] = 1.0;
    const double start = lensType == ImageDistortion::kCircularFisheye ? 200.0 : 64.0;
    focalScale = startFocal / start;
    focalPixels = startFocal;
    weightedResidual = true;
    activeFeatures = features;
    focalFactors.clear();
    focalGroupOf.clear();
    focalGroupCount = 0;
    return start;
}

void registrationFocalGroups(const std::vector<int>& groupOfLocalImage, int count, int firstIndex)
{
    focalGroupOf = groupOfLocalImage;
    focalGroupCount = count;
    focalGroupFirst = firstIndex;
    if (count < 1 || focalGroupOf.size() != size_t(std::max(slm_num_imgs, 0))) {
        focalGroupOf.clear();
        focalGroupCount = 0;
    }
}


void registrationFocalFactors(const std::vector<double>& perLocalImage)
{
    focalFactors = perLocalImage;
    if (focalFactors.size() != size_t(std::max(slm_num_imgs, 0)) ||
        std::all_of(focalFactors.begin(), focalFactors.end(), [](double v) { return v == 1.0; }))
        focalFactors.clear();
}

void registrationModelEnd()
{
    precomputed_vals.clear();
    precomputed_vals.shrink_to_fit();
    activeFeatures = nullptr;
    weightedResidual = true;
    focalFactors.clear();
    focalGroupOf.clear();
    focalGroupCount = 0;
}

double registrationFocal(const double* p) { return focalScale * p[0]; }

double my_acos_fit_function(const lm_feature& k, const double* p) { return residual(k, p) * k.weight; }

double my_acos_fit_function_no_weight(const lm_feature& k, const double* p) { return residual(k, p); }

void slm_use_weighted_residual(bool weighted) { weightedResidual = weighted; }

void slm_init_registration(int previousIndex, int changedIndex, int n, const double* p, bool)
{
    focalPixels = focalScale * p[0];
    const int last = 3 * slm_num_imgs;
    if (previousIndex < 1) {
        for (int j = 0; j < slm_num_imgs; ++j)
            buildImage(j, p);
        return;
    }
    if (previousIndex <= last)
        buildImage((previousIndex - 1) / 3, p);
    if (changedIndex != previousIndex && changedIndex >= 1 && changedIndex <= last)
        buildImage((changedIndex - 1) / 3, p);
}

void slm_evaluate_registration(int n, double* p, int m, double* f, void* data, int previousIndex,
                               int changedIndex, int* ranges)
{
    slm_init_registration(previousIndex, changedIndex, n, p, false);
    auto* features = static_cast<std::vector<lm_feature>*>(data);
    if (!features)
        features = activeFeatures;
    EvalContext ctx{features, p, f, ranges};
    if (!ranges)
        evaluateAll(ctx, std::min(m, int(features->size())));
    else if (ranges[0] > 0)
        evaluateRuns(ctx);
}

void slm_evaluate_registration_column(int, const double* p, int, double* f, void* data, int changedIndex,
                                      const int* ranges)
{
    auto* features = static_cast<std::vector<lm_feature>*>(data);
    if (!features)
        features = activeFeatures;
    // The perturbed image's matrices are built here; every other one is
    // read as the Jacobian's first call left it.
    const int changedImage = changedIndex >= 1 && changedIndex <= 3 * slm_num_imgs ? (changedIndex - 1) / 3 : -1;
    double own[18];
    if (changedImage >= 0)
        worldMatrices(changedImage, p, own);
    auto matrix = [&](int image) {
        return image == changedImage ? own : &precomputed_vals[size_t(18) * size_t(image)];
    };
    const double focal = focalScale * p[0];
    for (int c = 0; c < ranges[0]; ++c)
        for (int i = ranges[1 + 2 * c], end = i + ranges[2 + 2 * c]; i < end; ++i) {
            const lm_feature& k = (*features)[size_t(i)];
            const double r = residualWith(k, p, focal, matrix(k.localA), matrix(k.localB));
            f[i] = weightedResidual ? r * k.weight : r;
        }
}

void slm_evaluate_registration_trial(int, const double* p, int m, double* f, void* data)
{
    auto* features = static_cast<std::vector<lm_feature>*>(data);
    if (!features)
        features = activeFeatures;
    std::vector<double> matrices(size_t(18) * size_t(std::max(slm_num_imgs, 0)));
    for (int j = 0; j < slm_num_imgs; ++j)
        worldMatrices(j, p, &matrices[size_t(18) * size_t(j)]);
    const double focal = focalScale * p[0];
    const int count = std::min(m, int(features->size()));
    for (int i = 0; i < count; ++i) {
        const lm_feature& k = (*features)[size_t(i)];
        const double r = residualWith(k, p, focal, &matrices[size_t(18) * size_t(k.localA)],
                                      &matrices[size_t(18) * size_t(k.localB)]);
        f[i] = weightedResidual ? r * k.weight : r;
    }
}

void slm_constrain_parameter(int n, double* pNew, double* pOld)
{
    if (n < 1)
        return;
    const double d = std::fabs(pOld[0] / 10.0);
    pNew[0] = std::clamp(pNew[0], pOld[0] - d, pOld[0] + d);
    if (min_focallength > 0.0 && pNew[0] * focalScale < min_focallength)
        pNew[0] = min_focallength / focalScale;
    if (max_focallength > 0.0 && pNew[0] * focalScale > max_focallength)
        pNew[0] = max_focallength / focalScale;
    for (int g = 0; g < focalGroupCount && focalGroupFirst + g < n; ++g) {
        double& v = pNew[focalGroupFirst + g];
        const double old = pOld[focalGroupFirst + g];
        v = std::clamp(v, old - std::fabs(old / 10.0), old + std::fabs(old / 10.0));
        v = std::clamp(v, kFocalGroupLow, kFocalGroupHigh);
    }
    if (!slm_use_distortion || n < distortion_parameter_idx() + 8)
        return;
    const int t = slm_aj_distortion_mode;
    const double* limits = (t == 1 || t == 3 || t == 4) ? GlobalRegConfig.lensLimitsA : GlobalRegConfig.lensLimitsB;
    double* lens = pNew + distortion_parameter_idx();
    for (int k = 0; k < 4; ++k)
        lens[k] = std::clamp(lens[k], -limits[k] * kLensScale, limits[k] * kLensScale);
    for (int k = 4; k < 8; ++k)
        lens[k] = std::clamp(lens[k], -limits[4] * kLensScale, limits[4] * kLensScale);
}

void slm_constrain_delta_parameter(int, double*) {}

int** compute_valid_entries(int n, int m, const std::vector<lm_feature>& features, int* nnz)
{
    int** ranges = new int*[size_t(std::max(n, 1))];
    int total = 0;
    const int images = slm_num_imgs;
    auto all = [&]() { return makeResidualRanges(m, [](int) { return true; }, &total); };
    for (int i = 0; i < n; ++i) {
        const int g = i - focalGroupFirst;
        if (focalGroupCount > 0 && g >= 0 && g < focalGroupCount) {
            ranges[i] = makeResidualRanges(
                m,
                [&](int k) {
                    return focalGroupOf[size_t(features[size_t(k)].localA)] == g ||
                           focalGroupOf[size_t(features[size_t(k)].localB)] == g;
                },
                &total);
            continue;
        }
        if (i == 0 || i > 3 * images) {
            ranges[i] = all();
            continue;
        }
        if ((i - 1) % 3 != 0) {
            // Yaw, pitch and roll of an image share one list; built for yaw.
            continue;
        }
        const int j = (i - 1) / 3;
        // One list for each of the three angles (each owns its copy).
        for (int r = 0; r < 3; ++r)
            ranges[i + r] = makeResidualRanges(
                m, [&](int k) { return features[size_t(k)].localA == j || features[size_t(k)].localB == j; },
                &total);
    }
    if (nnz)
        *nnz = total;
    return ranges;
}

void free_valid_entries(int** ranges, int n)
{
    freeResidualRanges(ranges, n);
}

} // namespace orx::OxRegistration
