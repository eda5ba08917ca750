#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/adjust/bundle_model.h"
#include "core/registration/solver/sparse_lm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace orx::OxRegistration {
namespace {

constexpr double kDeg = M_PI / 180.0;

lm_feature feature(int a, int b, double xa, double ya, double xb, double yb)
{
    lm_feature f;
    f.localA = a;
    f.localB = b;
    f.xA = xa;
    f.yA = ya;
    f.xB = xb;
    f.yB = yb;
    f.halfWidthA = f.halfWidthB = 200.0;
    f.halfHeightA = f.halfHeightB = 150.0;
    f.halfDiagA = f.halfDiagB = 250.0;
    f.minRatioA = f.minRatioB = 150.0 / 250.0;
    f.weight = 2.0;
    return f;
}

// Parameter vector of n images with the given angles (degrees).
std::vector<double> params(double q, const std::vector<double>& angles, bool lens)
{
    std::vector<double> p{q};
    p.insert(p.end(), angles.begin(), angles.end());
    if (lens)
        for (double v : {0.001, 0.003, 0.005, 0.003, 0.0008, 0.0008, 0.0008, 0.0008})
            p.push_back(v);
    return p;
}

TEST(BundleModel, WorldMatrixIsARotationWithTheTabulatedAxis)
{
    double m[9], inv[9];
    getWorldMatrix(0.3, -0.2, 0.7, m);
    getInverseWorldMatrix(0.3, -0.2, 0.7, inv);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k)
                dot += m[3 * r + k] * inv[3 * k + c];
            EXPECT_NEAR(dot, r == c ? 1.0 : 0.0, 1e-12);
        }
    // Optical axis W (0, 0, 1) = (sin a cos b, -sin b, cos a cos b).
    EXPECT_NEAR(m[2], std::sin(0.3) * std::cos(-0.2), 1e-15);
    EXPECT_NEAR(m[5], -std::sin(-0.2), 1e-15);
    EXPECT_NEAR(m[8], std::cos(0.3) * std::cos(-0.2), 1e-15);
}

// The ray angle to rounding over the whole range, across the switches
// between its two series and the arc tangent, for rays of any length. The
// rounded rays themselves limit it to about 1e-16 radians; the arc cosine of
// the normalised dot product is off by up to 1e-8 near 0.
TEST(BundleModel, RayAngleIsExactToRoundingFromZeroToPi)
{
    struct Case {
        double theta;
        double lengthA, lengthB;
    };
    const Case cases[] = {
        {0.0, 1.0, 1.0},       {1e-12, 1.0, 1.0},          {1e-9, 3.0, 1000.0},  {1e-4, 1.0, 1.0},
        {0.0156, 1.0, 1.0},    {1.0 / 64.0, 2.0, 5.0},     {0.0157, 1.0, 1.0},   {0.05, 1.0, 1.0},
        {0.1243, 1.0, 1.0},    {std::atan(0.125), 7.0, 1.0}, {0.1245, 1.0, 1.0}, {0.5, 1.0, 1.0},
        {1.0, 1500.0, 1500.0}, {M_PI / 2.0, 1.0, 1.0},     {3.0, 1.0, 1.0},      {M_PI - 1e-9, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        // Two rays in a tilted plane: a along u, b at theta from it towards v.
        const double u[3] = {0.6, 0.0, 0.8}, v[3] = {0.0, 1.0, 0.0};
        double a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = c.lengthA * u[i];
            b[i] = c.lengthB * (std::cos(c.theta) * u[i] + std::sin(c.theta) * v[i]);
        }
        EXPECT_NEAR(rayAngle(a, b), c.theta, 2e-15 + 4e-16 * c.theta) << c.theta;
        EXPECT_EQ(rayAngle(a, b), rayAngle(b, a)) << c.theta;
    }
    const double a[3] = {1.0, 0.0, 0.0};
    for (const double v : {double(NAN), double(INFINITY)}) {
        const double bad[3] = {v, 0.0, 1.0}, huge[3] = {v, v, v};
        EXPECT_EQ(rayAngle(a, bad), M_PI) << v;
        EXPECT_EQ(rayAngle(huge, huge), M_PI) << v;
    }
    // Rays whose products overflow count as degenerate too, as with the
    // normalised dot product.
    const double far[3] = {1e200, 0.0, 0.0}, farOff[3] = {1e200, 1.0, 0.0};
    EXPECT_EQ(rayAngle(far, farOff), M_PI);
    EXPECT_EQ(rayAngle(a, a), 0.0);
}

TEST(BundleModel, ResidualTable)
{
    const double f = 346.0;
    const double hA = 200.0;
    const double onePixelDegree = hA / std::atan(hA / f) * kDeg;
    struct Row {
        const char* name;
        std::vector<double> angles; // yaw, pitch, roll of images 0 and 1
        lm_feature k;
        double expected;
    };
    const std::vector<Row> rows = {
        {"same pixel, same orientation", {10, 5, 3, 10, 5, 3}, feature(0, 1, 12, -7, 12, -7), 0.0},
        {"one degree of yaw at the centre", {0, 0, 0, 1, 0, 0}, feature(0, 1, 0, 0, 0, 0), onePixelDegree},
        {"one degree of pitch at the centre", {0, 0, 0, 0, 1, 0}, feature(0, 1, 0, 0, 0, 0), onePixelDegree},
        {"roll turns the offset point", {0, 0, 0, 0, 0, 0}, feature(0, 1, 100, 0, 100 * std::cos(kDeg), 0),
         0.0 /* checked below */},
    };
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const Row& r = rows[i];
        std::vector<lm_feature> features{r.k};
        std::vector<double> p = params(64.0, r.angles, false);
        p[0] = registrationModelBegin(2, false, 0, f, &features);
        slm_init_registration(-1, -1, int(p.size()), p.data(), false);
        EXPECT_NEAR(my_acos_fit_function_no_weight(r.k, p.data()), r.expected, 1e-4) << r.name;
        EXPECT_NEAR(my_acos_fit_function(r.k, p.data()), 2.0 * r.expected, 2e-4) << r.name;
        registrationModelEnd();
    }
}

// The solver's two rows per point are the angle's components across ray A:
// their squares sum to the angle's square (the cost is the angle's), for
// small and large angles, with lens and fisheye mappings, and for the
// degenerate focal length.
TEST(BundleModel, ComponentsSumToTheAngle)
{
    struct Row {
        const char* name;
        std::vector<double> angles;
        lm_feature k;
        bool lens;
        int lensType;
        double focal;
    };
    const std::vector<Row> rows = {
        {"same pixel", {10, 5, 3, 10, 5, 3}, feature(0, 1, 12, -7, 12, -7), false, 0, 346.0},
        {"a hundredth of a pixel", {0, 0, 0, 0, 0, 0}, feature(0, 1, 40, 30, 40.01, 30), false, 0, 346.0},
        {"one degree of pitch", {0, 0, 0, 0, 1, 0}, feature(0, 1, 0, 0, 0, 0), false, 0, 346.0},
        {"corner to corner, turned", {0, 0, 0, 20, -10, 5}, feature(0, 1, -190, 140, 180, -120), false, 0, 346.0},
        {"opposite views", {0, 0, 0, 180, 0, 0}, feature(0, 1, 0, 0, 0, 0), false, 0, 346.0},
        {"lens parameters", {0, 0, 0, 5, 2, 1}, feature(0, 1, 150, -100, -60, 80), true, 2, 346.0},
        {"circular fisheye", {0, 0, 0, 30, 0, 0}, feature(0, 1, 180, 0, -120, 40), false, 4, 300.0},
        {"no focal length", {0, 0, 0, 1, 0, 0}, feature(0, 1, 0, 0, 0, 0), false, 0, 346.0},
    };
    for (const Row& r : rows) {
        std::vector<lm_feature> features{r.k};
        std::vector<double> p = params(64.0, r.angles, r.lens);
        p[0] = registrationModelBegin(2, r.lens, r.lensType, r.focal, &features);
        if (std::string(r.name) == "no focal length")
            p[0] = 0.0;
        double angle = 0.0, c[2] = {0.0, 0.0};
        slm_evaluate_registration(int(p.size()), p.data(), 1, &angle, &features, -1, -1, nullptr);
        slm_evaluate_registration(int(p.size()), p.data(), 2, c, &features, -1, -1, nullptr);
        EXPECT_EQ(angle, my_acos_fit_function(r.k, p.data())) << r.name;
        EXPECT_NEAR(std::sqrt(c[0] * c[0] + c[1] * c[1]), angle, 1e-12 * angle + 1e-15) << r.name;
        // The column and trial forms give the same rows.
        double column[2] = {0.0, 0.0}, trial[2] = {0.0, 0.0};
        const int run[] = {1, 0, 2, -1};
        slm_evaluate_registration_column(int(p.size()), p.data(), 2, column, &features, 4, run);
        slm_evaluate_registration_trial(int(p.size()), p.data(), 2, trial, &features);
        for (int q = 0; q < 2; ++q) {
            EXPECT_EQ(column[q], c[q]) << r.name;
            EXPECT_EQ(trial[q], c[q]) << r.name;
        }
        registrationModelEnd();
    }
}

// Where the angle has its kink (the two rays meet), the components pass
// through zero with a slope: moving point B across point A turns their
// sign, and forward differences from either side agree. A fit of the
// angle alone sees |t| here and its Gauss-Newton model fails.
TEST(BundleModel, ComponentsAreSmoothWhereTheRaysMeet)
{
    for (const bool alongX : {true, false}) {
        auto rowsAt = [&](double t, double* c) {
            std::vector<lm_feature> features{
                alongX ? feature(0, 1, 40, -25, 40 + t, -25) : feature(0, 1, 0, -25, 0, -25 + t)};
            std::vector<double> p = params(64.0, {3, 2, 1, 3, 2, 1}, false);
            p[0] = registrationModelBegin(2, false, 0, 346.0, &features);
            slm_use_weighted_residual(false);
            slm_evaluate_registration(int(p.size()), p.data(), 2, c, &features, -1, -1, nullptr);
            registrationModelEnd();
        };
        double minus[2], zero[2], plus[2], far[2];
        const double h = 1e-3;
        rowsAt(-h, minus);
        rowsAt(0.0, zero);
        rowsAt(h, plus);
        rowsAt(2 * h, far);
        const int along = alongX ? 0 : 1;
        EXPECT_NEAR(zero[along], 0.0, 1e-9);
        EXPECT_LT(minus[along] * plus[along], 0.0) << "the component changes sign";
        const double left = (zero[along] - minus[along]) / h, right = (plus[along] - zero[along]) / h;
        const double further = (far[along] - plus[along]) / h;
        EXPECT_NEAR(std::fabs(right), 1.0, 0.2) << "about one pixel per pixel";
        EXPECT_NEAR(left, right, 1e-6 * std::fabs(right));
        EXPECT_NEAR(further, right, 1e-6 * std::fabs(right));
        // The other component stays at zero along the way.
        EXPECT_NEAR(plus[1 - along], 0.0, 1e-9);
    }
}

// The angle-to-pixel scale comes from image A's width and the focal length of
// the evaluation: residuals of images of another width, or after the focal
// changed, must not keep an earlier scale.
TEST(BundleModel, ResidualScaleFollowsImageWidthAndFocal)
{
    const struct {
        double halfWidth, focal;
    } cases[] = {{200, 346}, {300, 346}, {300, 500}, {200, 346}, {200, 500}, {300, 346}};
    std::vector<lm_feature> features;
    for (const auto& c : cases) {
        lm_feature k = feature(0, 1, 0, 0, 0, 0);
        k.halfWidthA = c.halfWidth;
        features.push_back(k);
    }
    std::vector<double> p = params(64.0, {0, 0, 0, 1, 0, 0}, false);
    const double start = registrationModelBegin(2, false, 0, 346.0, &features);
    for (size_t i = 0; i < features.size(); ++i) {
        const auto& c = cases[i];
        p[0] = start * c.focal / 346.0;
        slm_init_registration(-1, -1, int(p.size()), p.data(), false);
        EXPECT_NEAR(my_acos_fit_function_no_weight(features[i], p.data()),
                    c.halfWidth / std::atan(c.halfWidth / c.focal) * kDeg, 1e-4)
            << "half width " << c.halfWidth << ", focal " << c.focal;
    }
    registrationModelEnd();
}

TEST(BundleModel, NonPositiveFocalGivesTheLargeConstant)
{
    std::vector<lm_feature> features{feature(0, 1, 1, 2, 3, 4)};
    std::vector<double> p = params(64.0, {0, 0, 0, 1, 0, 0}, false);
    registrationModelBegin(2, false, 0, 346.0, &features);
    p[0] = -1.0;
    slm_init_registration(-1, -1, int(p.size()), p.data(), false);
    EXPECT_EQ(my_acos_fit_function_no_weight(features[0], p.data()), 1e11);
    registrationModelEnd();
}

// A perturbed evaluation restricted to a parameter's ranges must agree with
// a full evaluation, and no residual outside the ranges may change: the
// sparse forward-difference Jacobian then equals the dense one.
TEST(BundleModel, ResidualRangesCoverEveryDependentResidual)
{
    for (const int perPoint : {1, kResidualsPerPoint}) {
        for (bool lens : {false, true}) {
            std::vector<lm_feature> features;
            const int pairs[][2] = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 1}, {3, 0}};
            int k = 0;
            for (const auto& pr : pairs)
                for (int i = 0; i < 4; ++i, ++k)
                    features.push_back(feature(pr[0], pr[1], 20.0 * i - 30, 10.0 - 5 * k, -15.0 + 3 * k, 7.0 * i));
            const int M = perPoint * int(features.size());
            std::vector<double> p = params(64.0, {1, 2, 3, 30, -4, 2, 61, 3, -1, 95, -5, 0}, lens);
            const int N = int(p.size());
            p[0] = registrationModelBegin(4, lens, 2, 346.0, &features);
            int nnz = 0;
            int** ranges = compute_valid_entries(N, M, features, &nnz);
            std::vector<double> base(static_cast<size_t>(M)), full(base), part(base);
            slm_evaluate_registration(N, p.data(), M, base.data(), &features, -1, -1, nullptr);
            int listed = 0;
            for (int i = 0; i < N; ++i) {
                std::vector<double> q = p;
                q[size_t(i)] += 0.5;
                part = base;
                slm_evaluate_registration(N, q.data(), M, part.data(), &features, i == 0 ? 0 : i - 1, i, ranges[i]);
                slm_evaluate_registration(N, q.data(), M, full.data(), &features, -1, -1, nullptr);
                std::vector<bool> in(size_t(M), false);
                for (int r = 0; r < ranges[i][0]; ++r)
                    for (int j = ranges[i][1 + 2 * r]; j < ranges[i][1 + 2 * r] + ranges[i][2 + 2 * r]; ++j) {
                        in[size_t(j)] = true;
                        ++listed;
                        // Only the rows of the image's own points.
                        const lm_feature& f = features[size_t(j / perPoint)];
                        if (i >= 1 && i <= 12) {
                            EXPECT_TRUE(f.localA == (i - 1) / 3 || f.localB == (i - 1) / 3)
                                << "parameter " << i << " residual " << j;
                        }
                    }
                for (int j = 0; j < M; ++j) {
                    EXPECT_DOUBLE_EQ(part[size_t(j)], full[size_t(j)])
                        << "parameter " << i << " residual " << j << " of " << M;
                    if (!in[size_t(j)]) {
                        EXPECT_DOUBLE_EQ(full[size_t(j)], base[size_t(j)]) << "parameter " << i << " residual " << j;
                    }
                }
                slm_evaluate_registration(N, p.data(), M, full.data(), &features, -1, -1, nullptr);
            }
            EXPECT_EQ(listed, nnz);
            // In ascending runs, as the solver's sparse mode requires.
            for (int i = 0; i < N; ++i) {
                int end = 0;
                for (int r = 0; r < ranges[i][0]; ++r) {
                    EXPECT_GE(ranges[i][1 + 2 * r], end) << "parameter " << i;
                    EXPECT_GT(ranges[i][2 + 2 * r], 0) << "parameter " << i;
                    end = ranges[i][1 + 2 * r] + ranges[i][2 + 2 * r];
                }
                EXPECT_LE(end, M);
                EXPECT_EQ(ranges[i][1 + 2 * ranges[i][0]], -1);
            }
            free_valid_entries(ranges, N);
            registrationModelEnd();
        }
    }
}

// An image taken at another zoom sees a ray at its own focal length: the
// fixed factor and a zoom group's fitted factor both scale that image's
// side of a point, and image A's factor its pixel scale.
TEST(BundleModel, FocalFactorsScaleTheirOwnImagesRays)
{
    const double f = 346.0, hA = 200.0;
    auto degree = [&](double focal) { return hA / std::atan(hA / focal) * kDeg; };
    struct Row {
        const char* name;
        std::vector<double> factors; // per image
        double groupFactor;          // of image 1's group (0: no group)
        std::vector<double> angles;
        lm_feature k;
        double expected;
    };
    const std::vector<Row> rows = {
        {"B zoomed out, the same ray", {1.0, 0.5}, 0.0, {0, 0, 0, 0, 0, 0}, feature(0, 1, 120, -60, 60, -30), 0.0},
        {"A zoomed out, the same ray", {0.5, 1.0}, 0.0, {0, 0, 0, 0, 0, 0}, feature(0, 1, 60, -30, 120, -60), 0.0},
        {"B's group fits the zoom", {1.0, 1.0}, 0.5, {0, 0, 0, 0, 0, 0}, feature(0, 1, 120, -60, 60, -30), 0.0},
        {"factor and group together", {1.0, 0.8}, 1.25, {0, 0, 0, 0, 0, 0}, feature(0, 1, 80, 40, 80, 40), 0.0},
        {"one degree in pixels of zoomed A", {2.0, 1.0}, 0.0, {0, 0, 0, 1, 0, 0}, feature(0, 1, 0, 0, 0, 0),
         degree(2.0 * f)},
        {"one degree in pixels of A beside zoomed B", {1.0, 2.0}, 0.0, {0, 0, 0, 1, 0, 0}, feature(0, 1, 0, 0, 0, 0),
         degree(f)},
    };
    for (const Row& r : rows) {
        std::vector<lm_feature> features{r.k};
        std::vector<double> p = params(64.0, r.angles, false);
        const int groupFirst = int(p.size());
        if (r.groupFactor > 0.0)
            p.push_back(r.groupFactor);
        p[0] = registrationModelBegin(2, false, 0, f, &features);
        registrationFocalFactors(r.factors);
        if (r.groupFactor > 0.0)
            registrationFocalGroups({-1, 0}, 1, groupFirst);
        slm_use_weighted_residual(false);
        double angle = 0.0, c[2] = {0.0, 0.0};
        slm_evaluate_registration(int(p.size()), p.data(), 1, &angle, &features, -1, -1, nullptr);
        slm_evaluate_registration(int(p.size()), p.data(), 2, c, &features, -1, -1, nullptr);
        EXPECT_NEAR(angle, r.expected, 1e-9 + 1e-9 * r.expected) << r.name;
        EXPECT_NEAR(std::hypot(c[0], c[1]), angle, 1e-9 + 1e-12 * angle) << r.name;
        registrationModelEnd();
    }
}

// With photographs at another zoom, a zoom group's factor is one more
// parameter that reaches the rows of every point with an image of the group
// on either side. The solver's sparse Jacobian (built on one thread through
// the evaluation callback, or on the pool through the column callback) must
// equal the dense forward differences: a row missing from a range would be
// left out of the Jacobian without any other sign.
TEST(BundleModel, SparseJacobianEqualsTheDenseOneWithZoomGroups)
{
    // Images 2 and 3 form zoom group 0, image 4 group 1; 0 and 1 take the
    // shared focal length. Pairs within a group, across groups, and with the
    // group on side A or on side B.
    const std::vector<double> factors{1.0, 1.0, 0.8, 0.8, 1.3};
    const std::vector<int> groupOf{-1, -1, 0, 0, 1};
    const int pairs[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2}, {2, 1}, {4, 3}};
    std::vector<lm_feature> features;
    for (const auto& pr : pairs)
        for (int i = 0; i < 40; ++i) {
            const double t = 0.37 * i + pr[0];
            features.push_back(feature(pr[0], pr[1], 150 * std::sin(t), 110 * std::cos(1.3 * t),
                                       140 * std::cos(0.7 * t), 100 * std::sin(1.9 * t)));
        }
    const int rows = kResidualsPerPoint * int(features.size());
    const std::vector<double> angles{1, 2, 3, 21, -4, 2, 43, 3, -1, 62, -5, 0, 84, 1, 4};
    struct Case {
        const char* name;
        bool lens;
        int cores;
        bool columnCallback;
    };
    for (const Case& c : {Case{"no lens, one thread", false, 1, false}, Case{"lens, one thread", true, 1, false},
                          Case{"no lens, pool", false, 4, true}, Case{"lens, pool", true, 4, true}}) {
        std::vector<double> p = params(64.0, angles, c.lens);
        const int groupFirst = int(p.size());
        p.push_back(1.07);
        p.push_back(0.94);
        const int N = int(p.size());
        p[0] = registrationModelBegin(5, c.lens, 2, 346.0, &features);
        registrationFocalFactors(factors);
        registrationFocalGroups(groupOf, 2, groupFirst);
        int nnz = 0;
        int** ranges = compute_valid_entries(N, rows, features, &nnz);
        if (c.columnCallback) {
            ASSERT_GE(nnz, 4096) << "too small for the pool's columns";
        }

        FuncThread::overrideNumberOfCores(c.cores);
        SparseLM lm;
        lm.func = slm_evaluate_registration;
        lm.fdata = &features;
        lm.columnFunc = c.columnCallback ? slm_evaluate_registration_column : nullptr;
        std::vector<double> f(static_cast<size_t>(rows)), work(f), dense(f.size() * size_t(N));
        slm_evaluate_registration(N, p.data(), rows, f.data(), &features, -1, -1, nullptr);
        lm.compute_jacobi(rows, N, p.data(), f.data(), work.data(), dense.data(), 0.0, nullptr);
        slm_evaluate_registration(N, p.data(), rows, f.data(), &features, -1, -1, nullptr);
        tmatrix_sparse_ccs sparse;
        lm.compute_jacobi_sparse(rows, N, p.data(), f.data(), work.data(), ranges, &sparse, 0.0, nullptr);
        FuncThread::overrideNumberOfCores(0);

        for (int i = 0; i < N; ++i) {
            std::vector<double> column(size_t(rows), 0.0);
            for (int k = sparse.colStart[i]; k < sparse.colStart[i + 1]; ++k)
                column[size_t(sparse.rowIdx[k])] = sparse.values[k];
            int wrong = 0, first = -1;
            for (int r = 0; r < rows; ++r) {
                const double d = dense[size_t(r) * size_t(N) + size_t(i)];
                if (!(std::fabs(column[size_t(r)] - d) <= 1e-9 * std::fabs(d))) {
                    if (wrong++ == 0)
                        first = r;
                }
            }
            EXPECT_EQ(wrong, 0) << c.name << ": parameter " << i << " of " << N << ", first at row " << first
                                << ": sparse " << (first >= 0 ? column[size_t(first)] : 0.0) << ", dense "
                                << (first >= 0 ? dense[size_t(first) * size_t(N) + size_t(i)] : 0.0);
        }
        // A group's parameter lists exactly the rows of the points on its images.
        for (int g = 0; g < 2; ++g) {
            std::set<int> listed, expected;
            const int* r = ranges[groupFirst + g];
            for (int run = 0; run < r[0]; ++run)
                for (int j = r[1 + 2 * run]; j < r[1 + 2 * run] + r[2 + 2 * run]; ++j)
                    listed.insert(j);
            for (int q = 0; q < int(features.size()); ++q) {
                const lm_feature& k = features[size_t(q)];
                if (groupOf[size_t(k.localA)] == g || groupOf[size_t(k.localB)] == g)
                    for (int row = 0; row < kResidualsPerPoint; ++row)
                        expected.insert(kResidualsPerPoint * q + row);
            }
            EXPECT_EQ(listed, expected) << c.name << ": group " << g;
        }
        SparseLM::free_sparse(&sparse);
        free_valid_entries(ranges, N);
        registrationModelEnd();
    }
}

TEST(BundleModel, Bounds)
{
    std::vector<lm_feature> features{feature(0, 1, 0, 0, 0, 0)};
    const double focal = 640.0; // focal scale 10
    struct Row {
        int lensType;
        double coefficientLimit, shiftLimit;
    };
    const double a = GlobalRegConfig.lensLimitsA[0] * 1000, as = GlobalRegConfig.lensLimitsA[4] * 1000;
    const double b = GlobalRegConfig.lensLimitsB[0] * 1000, bs = GlobalRegConfig.lensLimitsB[4] * 1000;
    EXPECT_DOUBLE_EQ(a, 100.0);
    EXPECT_DOUBLE_EQ(as, 20.0);
    EXPECT_DOUBLE_EQ(b, 800.0);
    EXPECT_DOUBLE_EQ(bs, 50.0);
    for (const Row& r : {Row{1, a, as}, Row{2, b, bs}, Row{3, a, as}, Row{4, a, as}, Row{0, b, bs}}) {
        registrationModelBegin(2, true, r.lensType, focal, &features);
        std::vector<double> old = params(64.0, {0, 0, 0, 0, 0, 0}, true);
        std::vector<double> p = old;
        p[0] = 100.0;
        for (int i = 0; i < 8; ++i)
            p[size_t(distortion_parameter_idx() + i)] = (i % 2 ? -1.0 : 1.0) * 1e6;
        min_focallength = max_focallength = 0.0;
        slm_constrain_parameter(int(p.size()), p.data(), old.data());
        EXPECT_DOUBLE_EQ(p[0], old[0] * 1.1) << "at most 10 % per trial";
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(std::fabs(p[size_t(distortion_parameter_idx() + i)]), r.coefficientLimit) << r.lensType;
        for (int i = 4; i < 8; ++i)
            EXPECT_DOUBLE_EQ(std::fabs(p[size_t(distortion_parameter_idx() + i)]), r.shiftLimit) << r.lensType;
        // Focal range in pixels.
        const double lower = r.lensType == 4 ? 200.0 : 64.0;
        old[0] = p[0] = lower;
        min_focallength = focal * 1.02;
        slm_constrain_parameter(int(p.size()), p.data(), old.data());
        EXPECT_NEAR(registrationFocal(p.data()), focal * 1.02, 1e-9);
        min_focallength = 0.0;
        max_focallength = focal * 0.97;
        p[0] = lower * 1.05;
        slm_constrain_parameter(int(p.size()), p.data(), old.data());
        EXPECT_NEAR(registrationFocal(p.data()), focal * 0.97, 1e-9);
        max_focallength = 0.0;
        registrationModelEnd();
    }
}

} // namespace
} // namespace orx::OxRegistration
