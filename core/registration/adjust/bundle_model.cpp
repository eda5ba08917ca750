#include "core/registration/adjust/bundle_model.h"

#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orx::OxRegistration {

double min_focallength = 0.0;
double max_focallength = 0.0;
double default_focallength = 0.0;
double mm2pixel = 1.0;
int slm_num_imgs = 0;
bool slm_use_distortion = false;
int slm_aj_distortion_mode = 0;
unsigned slm_fitted_lens_terms = kAllLensTerms;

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
    int rows; // per feature: 1 (the angle) or 2 (its components)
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

// wa, wb: the world matrices of the point's two images. With c, also the
// angle's two components across ray A (c[0]^2 + c[1]^2 = angle^2, in the same
// pixels): the angle is the length of a 2-D error, with a kink at zero that a
// Gauss-Newton model of the length alone cannot follow, while its components
// are smooth.
double residualWith(const lm_feature& k, const double* p, double f, const double* wa, const double* wb,
                    double* c = nullptr)
{
    if (!(f > 0.0)) {
        if (c) {
            c[0] = 1e11;
            c[1] = 0.0;
        }
        return 1e11;
    }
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
    // Ray B in the frame of camera A: s = W_A^T W_B (xb, yb, fb).
    const double r[3] = {xa, ya, fa};
    double w[3], s[3];
    for (int i = 0; i < 3; ++i)
        w[i] = wb[3 * i] * xb + wb[3 * i + 1] * yb + wb[3 * i + 2] * fb;
    for (int i = 0; i < 3; ++i)
        s[i] = wa[i] * w[0] + wa[3 + i] * w[1] + wa[6 + i] * w[2];
    const double scale = pixelsPerRadian(k.halfWidthA, fa);
    const double theta = rayAngle(r, s);
    if (c) {
        // Across r along v1 = v2 x r / |r| and v2 = (0, rz, -ry) / h (h >= f > 0).
        const double h = std::sqrt(r[1] * r[1] + r[2] * r[2]);
        const double norm = std::sqrt(r[0] * r[0] + h * h);
        const double d1 = (h * s[0] - r[0] * (r[1] * s[1] + r[2] * s[2]) / h) / norm;
        const double d2 = (r[2] * s[1] - r[1] * s[2]) / h;
        const double len = std::sqrt(d1 * d1 + d2 * d2);
        // No direction at 0 or pi (or for a degenerate mapping): all on one axis.
        if (len > 0.0 && std::isfinite(len) && theta < M_PI) {
            const double t = theta * scale / len;
            c[0] = d1 * t;
            c[1] = d2 * t;
        } else {
            c[0] = theta * scale;
            c[1] = 0.0;
        }
    }
    return theta * scale;
}

double residual(const lm_feature& k, const double* p)
{
    return residualWith(k, p, focalPixels, &precomputed_vals[size_t(18) * size_t(k.localA)],
                        &precomputed_vals[size_t(18) * size_t(k.localB)]);
}

// Writes feature i's rows that lie in [lo, hi): one row (the angle) or two
// (its components), weighted or not.
void storeFeature(const lm_feature& k, int i, int rows, const double* p, double focal, const double* wa,
                  const double* wb, double* f, int lo, int hi)
{
    const double w = weightedResidual ? k.weight : 1.0;
    if (rows == 1) {
        f[i] = residualWith(k, p, focal, wa, wb) * w;
        return;
    }
    double c[2];
    residualWith(k, p, focal, wa, wb, c);
    for (int q = 0; q < 2; ++q)
        if (2 * i + q >= lo && 2 * i + q < hi)
            f[2 * i + q] = c[q] * w;
}

void eval_pair(int i, void* data)
{
    auto* ctx = static_cast<EvalContext*>(data);
    const lm_feature& k = (*ctx->features)[size_t(i)];
    storeFeature(k, i, ctx->rows, ctx->p, focalPixels, &precomputed_vals[size_t(18) * size_t(k.localA)],
                 &precomputed_vals[size_t(18) * size_t(k.localB)], ctx->f, 0, std::numeric_limits<int>::max());
}

// Every feature with a row in the run, writing only the run's rows.
template <class Store>
void forRun(int start, int length, int rows, Store store)
{
    const int end = start + length;
    for (int i = start / rows; i * rows < end; ++i)
        store(i, start, end);
}

void eval_pair_valid(int r, void* data)
{
    auto* ctx = static_cast<EvalContext*>(data);
    forRun(ctx->ranges[1 + 2 * r], ctx->ranges[2 + 2 * r], ctx->rows, [&](int i, int lo, int hi) {
        const lm_feature& k = (*ctx->features)[size_t(i)];
        storeFeature(k, i, ctx->rows, ctx->p, focalPixels, &precomputed_vals[size_t(18) * size_t(k.localA)],
                     &precomputed_vals[size_t(18) * size_t(k.localB)], ctx->f, lo, hi);
    });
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

int registrationRowsPerPoint(int m, int features)
{
    return features > 0 && m >= kResidualsPerPoint * features ? kResidualsPerPoint : 1;
}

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
    const int rows = registrationRowsPerPoint(m, int(features->size()));
    EvalContext ctx{features, p, f, ranges, rows};
    if (!ranges)
        evaluateAll(ctx, std::min(m / rows, int(features->size())));
    else if (ranges[0] > 0)
        evaluateRuns(ctx);
}

void slm_evaluate_registration_column(int, const double* p, int m, double* f, void* data, int changedIndex,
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
    const int rows = registrationRowsPerPoint(m, int(features->size()));
    for (int c = 0; c < ranges[0]; ++c)
        forRun(ranges[1 + 2 * c], ranges[2 + 2 * c], rows, [&](int i, int lo, int hi) {
            const lm_feature& k = (*features)[size_t(i)];
            storeFeature(k, i, rows, p, focal, matrix(k.localA), matrix(k.localB), f, lo, hi);
        });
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
    const int rows = registrationRowsPerPoint(m, int(features->size()));
    const int count = std::min(m / rows, int(features->size()));
    for (int i = 0; i < count; ++i) {
        const lm_feature& k = (*features)[size_t(i)];
        storeFeature(k, i, rows, p, focal, &matrices[size_t(18) * size_t(k.localA)],
                     &matrices[size_t(18) * size_t(k.localB)], f, 0, m);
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
    const double* old = pOld + distortion_parameter_idx();
    for (int k = 0; k < 8; ++k)
        if (!(slm_fitted_lens_terms & (1u << k)))
            lens[k] = old[k];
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
    const int images = std::max(slm_num_imgs, 0);
    const int rows = registrationRowsPerPoint(m, int(features.size()));
    // Each image's rows as runs, from one pass over the points (a scan of
    // every row for every image took a seventh of a large adjustment).
    std::vector<std::vector<int>> runs(static_cast<size_t>(images));
    // A zoom group's focal factor reaches the rows of the points that touch the group.
    std::vector<std::vector<int>> groupRuns(static_cast<size_t>(std::max(focalGroupCount, 0)));
    const int points = std::min(int(features.size()), (std::max(m, 0) + rows - 1) / rows);
    for (int q = 0; q < points; ++q) {
        const int start = q * rows, length = std::min(rows, m - start);
        auto append = [&](std::vector<int>& r) {
            if (!r.empty() && r[r.size() - 2] + r.back() == start)
                r.back() += length;
            else
                r.insert(r.end(), {start, length});
        };
        auto add = [&](int j) {
            if (j >= 0 && j < images)
                append(runs[size_t(j)]);
        };
        const int a = features[size_t(q)].localA, b = features[size_t(q)].localB;
        add(a);
        if (b != a)
            add(b);
        if (!groupRuns.empty()) {
            auto groupOf = [&](int j) {
                return j >= 0 && size_t(j) < focalGroupOf.size() ? focalGroupOf[size_t(j)] : -1;
            };
            const int ga = groupOf(a), gb = groupOf(b);
            if (ga >= 0 && ga < focalGroupCount)
                append(groupRuns[size_t(ga)]);
            if (gb >= 0 && gb < focalGroupCount && gb != ga)
                append(groupRuns[size_t(gb)]);
        }
    }
    auto list = [&](const std::vector<int>& r) {
        int* out = new int[r.size() + 2];
        out[0] = int(r.size() / 2);
        for (size_t c = 0; c < r.size(); ++c) {
            out[c + 1] = r[c];
            if (c % 2 == 1)
                total += r[c];
        }
        out[r.size() + 1] = -1;
        return out;
    };
    const std::vector<int> everyRow = m > 0 ? std::vector<int>{0, m} : std::vector<int>{};
    for (int i = 0; i < n; ++i) {
        const int g = i - focalGroupFirst;
        // A lens term held at its start value depends on nothing: its
        // Jacobian column is empty and the solver leaves it.
        const int term = i - 3 * images - 1;
        if (!groupRuns.empty() && g >= 0 && g < focalGroupCount)
            ranges[i] = list(groupRuns[size_t(g)]);
        else if (term >= 0 && term < 8 && !(slm_fitted_lens_terms & (1u << term)))
            ranges[i] = list({});
        else
            // Yaw, pitch and roll of an image each own a copy of its list.
            ranges[i] = list(i == 0 || i > 3 * images ? everyRow : runs[size_t((i - 1) / 3)]);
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
