/*
 * Checks the least-squares solver on small problems with known answers: convergence, Jacobian and
 * normal equations, the callback protocol, constraints, stop codes, robust weighting and progress
 * reports. Most tests build a Problem, set a few Options and call solve(), which runs the solver
 * on p in place and returns its counters. The solver calls back into the Problem, whose log of
 * calls lets a test check which points were evaluated, in what order and with which ranges. Other
 * tests call the numerical helpers of SparseLM directly with hand-computed numbers.
 */
#include "core/registration/solver/sparse_lm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_problems.h"

using orx::OxRegistration::SparseLM;
using orx::OxRegistration::slm_constraint_callback;
using orx::OxRegistration::slm_step_constraint_callback;
using orx::OxRegistration::tmatrix_sparse_ccs;
using orx::test::CurveBlocks;
using orx::test::EvalCall;
using orx::test::forEachResidual;
using orx::test::makeRanges;
using orx::test::Problem;

namespace {

// Solver settings with defaults that suit most tests, so a test names just what it changes.
// solve() turns them into the solver's long argument list.
struct Options {
    // Passes the problem's range lists to the solver. The Problem must have a list for each
    // parameter when this is set.
    bool sparse = false;
    bool plainDamping = false;
    bool robust = false;
    int maxIterations = 1000;
    // Cost threshold for stop reason 4. The default is tiny so that runs normally end for another
    // reason, and a negative value rules this stop out, as a sum of squares is not below zero.
    double eps = 1e-20;
    // Least fall of the RMS between stall checks; a negative value turns the check off.
    double minRms = -1.0;
    int lsSteps = 50;
    int lsGiveUps = 20;
    // Set on the solver object and not passed as an argument; 0 leaves this stop off.
    double minRelativeDecrease = 0.0;
    slm_constraint_callback constrain = nullptr;
    slm_step_constraint_callback constrainStep = nullptr;
    const orx::_tprogress_info* progressInfo = nullptr;
    void (*progress)(int, int) = nullptr;
};

// The fields start at -1, a value the tests do not accept, so an output that was not filled in is
// noticed.
struct Result {
    int stop = -1;
    int iterations = -1;
    int solves = -1;
};

// Runs one solve. p holds the start on entry and the solution on return, and pr collects the
// evaluation calls.
Result solve(Problem& pr, std::vector<double>& p, const Options& o)
{
    SparseLM lm;
    lm.minRelativeDecrease = o.minRelativeDecrease;
    Result r;
    // With targets of zero, the values written by the callback are themselves the residuals to be
    // minimised.
    std::vector<double> targets(pr.m, 0.0);
    int** ranges = o.sparse ? pr.ranges() : nullptr;
    lm.sparseLMminimize(pr.m, pr.n, p.data(), targets.data(), &Problem::slm_evaluate_test,
                        o.constrain, o.constrainStep, &pr, o.eps, &r.stop, &r.iterations,
                        &r.solves, ranges, 0, o.robust, o.progressInfo, o.progress,
                        o.maxIterations, o.plainDamping, o.minRms, o.lsSteps, o.lsGiveUps);
    return r;
}

bool allFinite(const std::vector<double>& v)
{
    // An empty vector counts as finite.
    for (double x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

// ---- Problems with known minima -------------------------------------------

Problem rosenbrock()
{
    // Both residuals vanish at (1, 1). From the usual start (-1.2, 1) they are 10 * (1 - 1.44) =
    // -4.4 and 2.2. The callback ignores ranges and no lists are stored, so this problem is for
    // dense mode.
    Problem pr;
    pr.m = 2;
    pr.n = 2;
    pr.residuals = [](const double* p, double* f, const int*) {
        f[0] = 10.0 * (p[1] - p[0] * p[0]);
        f[1] = 1.0 - p[0];
    };
    return pr;
}

// Extended Rosenbrock: pairs (p_2j, p_2j+1), residuals 2j and 2j+1 each.
Problem extendedRosenbrock(int pairs)
{
    Problem pr;
    pr.m = 2 * pairs;
    pr.n = 2 * pairs;
    // The lambda takes a copy of m, because it outlives the local pr it would otherwise refer to.
    const int m = pr.m;
    pr.residuals = [m](const double* p, double* f, const int* ranges) {
        forEachResidual(m, ranges, [&](int r) {
            const int j = r / 2;
            f[r] = r % 2 == 0 ? 10.0 * (p[2 * j + 1] - p[2 * j] * p[2 * j]) : 1.0 - p[2 * j];
        });
    };
    // Both parameters of a pair list both of its residuals: i = 3 gives 2 * (3 / 2) = 2, so rows 2
    // and 3. Residual 2j+1 does not depend on p_2j+1, and that listed entry simply comes out as
    // zero.
    for (int i = 0; i < pr.n; ++i)
        pr.rangeStore.push_back(makeRanges({2 * (i / 2), 2 * (i / 2) + 1}));
    return pr;
}

// Powell's singular function: the Jacobian is singular at the minimum 0.
Problem powellSingular()
{
    Problem pr;
    pr.m = 4;
    pr.n = 4;
    pr.residuals = [](const double* p, double* f, const int*) {
        f[0] = p[0] + 10.0 * p[1];
        f[1] = std::sqrt(5.0) * (p[2] - p[3]);
        // A squared term has a zero derivative where it vanishes, so the last two Jacobian rows
        // are zero at the minimum and the rank falls to 2. Convergence is slow there, hence the
        // looser tolerance in the test table.
        f[2] = (p[1] - 2.0 * p[2]) * (p[1] - 2.0 * p[2]);
        f[3] = std::sqrt(10.0) * (p[0] - p[3]) * (p[0] - p[3]);
    };
    return pr;
}

// Rotation R = Rz(yaw) Ry(pitch) Rx(roll) fitted to rotated unit vectors.
void rotate(const double* a, const double v[3], double out[3])
{
    // The angles come as yaw, pitch, roll but are applied in the reverse order: roll gives y1 and
    // z1, pitch gives x2 and z2, yaw finishes. With yaw 90 degrees and the others 0, (1, 0, 0)
    // turns into (0, 1, 0).
    const double cy = std::cos(a[0]), sy = std::sin(a[0]);
    const double cp = std::cos(a[1]), sp = std::sin(a[1]);
    const double cr = std::cos(a[2]), sr = std::sin(a[2]);
    const double x1 = v[0], y1 = cr * v[1] - sr * v[2], z1 = sr * v[1] + cr * v[2];
    const double x2 = cp * x1 + sp * z1, z2 = -sp * x1 + cp * z1;
    out[0] = cy * x2 - sy * y1;
    out[1] = sy * x2 + cy * y1;
    out[2] = z2;
}

Problem rotationFit(const std::vector<double>& truth)
{
    // Static, so the lambda can use the table without capturing it and after this function has
    // returned. The vectors have unit length, e.g. 0.48^2 + 0.6^2 + 0.64^2 = 1.
    static const double dirs[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                      {0.6, 0.8, 0}, {0, 0.6, -0.8}, {0.48, 0.6, 0.64}};
    Problem pr;
    pr.m = 18;
    pr.n = 3;
    // Six vectors with three components give the 18 residuals, all zero at truth, which is
    // captured by value so the Problem does not depend on the argument's lifetime.
    pr.residuals = [truth](const double* p, double* f, const int*) {
        for (int i = 0; i < 6; ++i) {
            double a[3], b[3];
            rotate(p, dirs[i], a);
            rotate(truth.data(), dirs[i], b);
            for (int c = 0; c < 3; ++c)
                f[3 * i + c] = a[c] - b[c];
        }
    };
    return pr;
}

// One row of the convergence table. The problem is given as a factory so that a mode starts with a
// fresh Problem and an empty call log.
struct ConvergenceCase {
    std::string name;
    std::function<Problem()> make;
    std::vector<double> start;
    std::vector<double> truth;
    // False for problems that store no range lists; their sparse modes are skipped.
    bool hasRanges;
    double tol;
};

} // namespace

TEST(SparseLMTest, ConvergesToKnownMinimaInEveryMode)
{
    // Static because the lambda in the table uses it without a capture.
    static const CurveBlocks curves(5, 12);
    const std::vector<double> rotTruth{0.3, -0.2, 0.5};
    const std::vector<ConvergenceCase> cases = {
        {"rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, false, 1e-6},
        {"extended rosenbrock", [] { return extendedRosenbrock(5); },
         {-1.2, 1, -1.2, 1, -1.2, 1, -1.2, 1, -1.2, 1}, std::vector<double>(10, 1.0), true, 1e-6},
        {"powell singular", powellSingular, {3, -1, 0, 1}, {0, 0, 0, 0}, false, 2e-3},
        {"rotation fit", [rotTruth] { return rotationFit(rotTruth); }, {0, 0, 0}, rotTruth,
         false, 1e-7},
        {"curve blocks", [] { return curves.problem(true); }, curves.start(), curves.truth, true,
         1e-6},
    };
    for (const auto& c : cases) {
        // Bit 0 selects plain damping and bit 1 sparse mode, so 0 is search and dense, 1 plain and
        // dense, 2 search and sparse, 3 plain and sparse.
        for (int mode = 0; mode < 4; ++mode) {
            Options o;
            o.plainDamping = (mode & 1) != 0;
            o.sparse = (mode & 2) != 0;
            if (o.sparse && !c.hasRanges)
                continue;
            Problem pr = c.make();
            std::vector<double> p = c.start;
            const Result r = solve(pr, p, o);
            SCOPED_TRACE(c.name + (o.plainDamping ? " plain" : " search") +
                         (o.sparse ? " sparse" : " dense") + " stop " + std::to_string(r.stop));
            ASSERT_EQ(p.size(), c.truth.size());
            for (size_t i = 0; i < p.size(); ++i)
                EXPECT_NEAR(p[i], c.truth[i], c.tol) << "parameter " << i;
            // Reaching the answer is not enough: the run must also notice it and stop before the
            // cap of 1000.
            EXPECT_NE(r.stop, orx::OxRegistration::SLM_STOP_MAX_ITERATIONS);
            // An iteration takes at least one linear solve and more when a step is rejected and
            // damping is raised.
            EXPECT_GE(r.solves, r.iterations);
        }
    }
}

TEST(SparseLMTest, SparseAndDenseRunsAgree)
{
    const CurveBlocks curves(6, 10);
    for (bool plain : {false, true}) {
        Problem dense = curves.problem(false);
        Problem sparse = curves.problem(true);
        std::vector<double> pd = curves.start(), ps = curves.start();
        Options o;
        o.plainDamping = plain;
        const Result rd = solve(dense, pd, o);
        o.sparse = true;
        const Result rs = solve(sparse, ps, o);
        // Both modes must take the same path, so the iteration counts match exactly. The
        // parameters are compared within 1e-9, which leaves room for rounding in differently
        // ordered sums.
        EXPECT_EQ(rd.iterations, rs.iterations);
        for (size_t i = 0; i < pd.size(); ++i)
            EXPECT_NEAR(pd[i], ps[i], 1e-9);
    }
}

TEST(SparseLMTest, ForwardDifferenceJacobianMatchesAnalyticDerivatives)
{
    const CurveBlocks curves(4, 8);
    Problem pr = curves.problem(true);
    // The many perturbed evaluations are of no interest here, so they are not logged.
    pr.record = false;
    std::vector<double> p = curves.start();
    p[4] = 0.9;  // away from the start pattern, so no column is trivial
    // J is stored row by row: the entry for residual r and parameter i is at r * n + i.
    std::vector<double> f(pr.m), work(pr.m), J(static_cast<size_t>(pr.m) * pr.n);
    pr.residuals(p.data(), f.data(), nullptr);

    SparseLM lm;
    // compute_jacobi is called without sparseLMminimize, so the callback and its data have to be
    // set by hand.
    lm.func = &Problem::slm_evaluate_test;
    lm.fdata = &pr;
    std::vector<double> norms(pr.n);
    lm.compute_jacobi(pr.m, pr.n, p.data(), f.data(), work.data(), J.data(), 0.0, norms.data());
    tmatrix_sparse_ccs Js;
    lm.compute_jacobi_sparse(pr.m, pr.n, p.data(), f.data(), work.data(), pr.ranges(), &Js, 0.0,
                             nullptr);
    // The differences are formed by moving one parameter at a time in p itself. Each must be put
    // back to the exact old value, or later columns would be taken at a shifted point.
    EXPECT_EQ(p, [&] { auto q = curves.start(); q[4] = 0.9; return q; }());

    // The solver's Jacobian is the negated derivative.
    for (int r = 0; r < pr.m; ++r)
        for (int i = 0; i < pr.n; ++i) {
            const double analytic = -curves.derivative(p.data(), r, i);
            // Relative tolerance with a small floor, since a forward difference is approximate: a
            // derivative of 2 may be off by about 0.002, one of 0 by 1e-6.
            EXPECT_NEAR(J[static_cast<size_t>(r) * pr.n + i], analytic,
                        1e-3 * (std::fabs(analytic) + 1e-3))
                << "row " << r << " column " << i;
        }
    // The compressed columns hold exactly the listed rows with the dense values.
    for (int i = 0; i < pr.n; ++i) {
        double norm = 0.0;
        // The entries of column i lie between colStart[i] and colStart[i + 1], with their row
        // numbers in rowIdx.
        for (int k = Js.colStart[i]; k < Js.colStart[i + 1]; ++k) {
            EXPECT_EQ(Js.values[k], J[static_cast<size_t>(Js.rowIdx[k]) * pr.n + i]);
            norm += Js.values[k] * Js.values[k];
        }
        // The norm from the dense pass covers all rows, the sum here the listed ones. They agree
        // only if the unlisted rows hold nothing that matters, so this also checks that the ranges
        // are complete.
        EXPECT_NEAR(norms[i], std::sqrt(norm), 1e-12);
    }
    // The extra last entry of colStart closes the final column and must equal the number of stored
    // values.
    EXPECT_EQ(Js.colStart[pr.n], Js.nnz);

    // Normal equations: the sparse products equal the dense ones.
    const size_t nn = static_cast<size_t>(pr.n) * pr.n;
    std::vector<double> jtj(nn), jtjS(nn), jtjM(nn), g(pr.n), gS(pr.n);
    SparseLM::JTJ(pr.m, pr.n, J.data(), jtj.data());
    std::vector<int> entries;
    // The shared rows of column pairs are worked out once and then passed to JTJ_sparse. The call
    // with a null list has to reach the same product without that help.
    SparseLM::compute_JTJ_entries(pr.n, pr.ranges(), &entries);
    SparseLM::JTJ_sparse(&Js, &entries, jtjS.data());
    SparseLM::JTJ_sparse(&Js, nullptr, jtjM.data());
    SparseLM::JTf(pr.m, pr.n, J.data(), f.data(), g.data());
    SparseLM::JTf_sparse(&Js, f.data(), gS.data());
    for (size_t k = 0; k < nn; ++k) {
        EXPECT_NEAR(jtjS[k], jtj[k], 1e-12 * (1 + std::fabs(jtj[k])));
        EXPECT_NEAR(jtjM[k], jtj[k], 1e-12 * (1 + std::fabs(jtj[k])));
    }
    for (int i = 0; i < pr.n; ++i)
        EXPECT_NEAR(gS[i], g[i], 1e-12 * (1 + std::fabs(g[i])));
    // The arrays behind Js are released explicitly once the last product has been checked.
    SparseLM::free_sparse(&Js);
}

TEST(SparseLMTest, JTJEntriesAreTheIntersectionsOfTheRanges)
{
    // The first list has two runs, 0 to 2 and 5 to 7, the second is the single run 2 to 5, and the
    // third is empty. The single run overlaps the end of one run and the start of the other.
    std::vector<std::vector<int>> store = {
        makeRanges({0, 1, 2, 5, 6, 7}),
        makeRanges({2, 3, 4, 5}),
        makeRanges({}),
    };
    std::vector<int*> ptrs;
    for (auto& s : store)
        ptrs.push_back(s.data());
    std::vector<int> entries;
    SparseLM::compute_JTJ_entries(3, ptrs.data(), &entries);
    // The pairs follow the upper triangle row by row. Each holds start and length of the shared
    // runs and ends with -1, so rows {2, 5} shared by columns 0 and 1 become 2, 1, 5, 1, -1. A
    // pair without shared rows is a lone -1, which keeps the position in the list in step with the
    // pair.
    const std::vector<int> expected = {
        0, 3, 5, 3, -1,  // (0,0)
        2, 1, 5, 1, -1,  // (0,1)
        -1,              // (0,2)
        2, 4, -1,        // (1,1)
        -1,              // (1,2)
        -1,              // (2,2)
    };
    EXPECT_EQ(entries, expected);
}

TEST(SparseLMTest, CallbackProtocolOfTheJacobian)
{
    for (bool sparse : {false, true}) {
        Problem pr = extendedRosenbrock(2);
        std::vector<double> p = {-1.2, 1, -1.2, 1};
        Options o;
        o.sparse = sparse;
        // One iteration means one Jacobian, so exactly one perturbed call per parameter is
        // expected.
        o.maxIterations = 1;
        solve(pr, p, o);
        int** ranges = pr.ranges();
        // Holds pointers into pr.calls, which stay valid because nothing is evaluated after the
        // solve.
        std::vector<const EvalCall*> perturbed;
        for (const auto& c : pr.calls)
            if (c.changedIndex >= 0)
                perturbed.push_back(&c);
        ASSERT_EQ(perturbed.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(perturbed[i]->changedIndex, i);
            // The previous index names the parameter moved by the preceding call, so a callback
            // can undo its effect. The first column has no predecessor and gets 0, giving the
            // sequence 0, 0, 1, 2.
            EXPECT_EQ(perturbed[i]->previousIndex, i == 0 ? 0 : i - 1);
            // The pointer itself is compared: the callback receives the caller's own list.
            EXPECT_EQ(perturbed[i]->ranges, sparse ? ranges[i] : nullptr);
        }
        EXPECT_EQ(pr.calls.front().previousIndex, -1);
        EXPECT_EQ(pr.calls.front().ranges, nullptr);
        // The last call is a full evaluation of the returned point.
        EXPECT_EQ(pr.calls.back().changedIndex, -1);
        // A callback that caches results is thus left with data for the solution, not for a
        // perturbed or rejected point.
        EXPECT_EQ(pr.calls.back().p, p);
    }
}

namespace {

void clampUnitBox(int n, double* pNew, double*)
{
    // Projects the proposed point onto the box, one coordinate at a time; the third argument is
    // not used.
    for (int i = 0; i < n; ++i)
        pNew[i] = std::clamp(pNew[i], -1.0, 1.0);
}

} // namespace

TEST(SparseLMTest, BoxConstraintsHoldAndTheMinimumEndsOnTheBound)
{
    struct BoxCase {
        std::string name;
        double c0, c1;                   // unconstrained minimum
        std::vector<double> expected;   // constrained minimum
    };
    // In the second case p0 is held at 1, so the third residual is -0.1 * (1.5 + p1). Setting the
    // derivative to zero gives 1.01 * p1 = 0.485, or p1 = 0.97 / 2.02, about 0.480. The coupling
    // pulls p1 away from its free minimum of 0.5.
    const std::vector<BoxCase> cases = {
        {"both outside", 3.0, -2.0, {1.0, -1.0}},
        // p1 minimises (p1 - 0.5)^2 + 0.01 (1.5 + p1)^2.
        {"one outside", 3.0, 0.5, {1.0, 0.97 / 2.02}},
        {"inside", 0.25, -0.5, {0.25, -0.5}},
    };
    for (const auto& c : cases) {
        for (bool plain : {false, true}) {
            Problem pr;
            pr.m = 3;
            pr.n = 2;
            const double c0 = c.c0, c1 = c.c1;
            pr.residuals = [c0, c1](const double* p, double* f, const int*) {
                f[0] = p[0] - c0;
                f[1] = p[1] - c1;
                // Couples the two parameters and vanishes at (c0, c1), so it does not move the
                // unconstrained minimum.
                f[2] = 0.1 * (p[0] - p[1] - (c0 - c1));
            };
            std::vector<double> p = {0.0, 0.0};
            Options o;
            o.plainDamping = plain;
            o.constrain = clampUnitBox;
            // Turns the stop on a small cost off, so the run has to end by one of the other
            // reasons.
            o.eps = -1.0;
            const Result r = solve(pr, p, o);
            SCOPED_TRACE(c.name + (plain ? " plain" : " search"));
            // Coordinates whose minimum lies on the bound end exactly there; the
            // cost comes within the solver's acceptance ratio of the minimum.
            for (int i = 0; i < 2; ++i) {
                // Clamping yields the bound itself, so exact equality is right here; other
                // coordinates are judged through the cost below.
                if (std::fabs(c.expected[i]) == 1.0) {
                    EXPECT_EQ(p[i], c.expected[i]) << "parameter " << i;
                }
            }
            const double best = pr.cost(c.expected.data());
            // The absolute 1e-12 is for the inside case, where best is 0 and a relative margin
            // would allow nothing.
            EXPECT_LE(pr.cost(p.data()), best * (1.0 + 1e-3) + 1e-12);
            if (best == 0.0) {
                EXPECT_NEAR(p[0], c.expected[0], 1e-6);
                EXPECT_NEAR(p[1], c.expected[1], 1e-6);
            }
            EXPECT_GE(r.stop, 1);
            EXPECT_LE(r.stop, 7);
            // Looks at the trial points as well as the result: the constraint must be applied
            // before a point is evaluated, not just at the end.
            for (const auto& call : pr.calls) {
                if (call.changedIndex >= 0)
                    continue;  // Jacobian perturbations may step past the bound
                for (double v : call.p) {
                    EXPECT_GE(v, -1.0);
                    EXPECT_LE(v, 1.0);
                }
            }
        }
    }
}

TEST(SparseLMTest, DegenerateProblemsEndWithAClearCode)
{
    // A problem without a regular, unique minimum. As the two damping modes may end for different
    // reasons, a set of stop codes is accepted, and check looks at what can still be said of the
    // result.
    struct DegenerateCase {
        std::string name;
        int m, n;
        std::function<void(const double*, double*, const int*)> residuals;
        std::vector<double> start;
        std::vector<int> allowedStops;
        std::function<void(const std::vector<double>&)> check;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With one equation for three parameters, a whole plane of points is optimal, so the first
    // check tests the sum and not the single values. Where the residuals are constant or NaN from
    // the start, there is nothing to follow and p must come back unchanged.
    const std::vector<DegenerateCase> cases = {
        {"fewer residuals than parameters", 1, 3,
         [](const double* p, double* f, const int*) { f[0] = p[0] + p[1] + p[2] - 1.0; },
         {0, 0, 0}, {1, 2, 4, 6},
         [](const std::vector<double>& p) { EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-6); }},
        {"collinear data", 4, 2,
         [](const double* p, double* f, const int*) {
             // Both Jacobian columns are proportional (1 and 2), so the normal matrix is singular
             // and just p0 + 2 p1 is determined. Its best value is the mean of y, (4.9 + 5.1 + 5.0
             // + 5.0) / 4 = 5.
             const double y[4] = {4.9, 5.1, 5.0, 5.0};
             for (int i = 0; i < 4; ++i)
                 f[i] = p[0] + 2.0 * p[1] - y[i];
         },
         {0, 0}, {1, 2, 6, 7},
         [](const std::vector<double>& p) { EXPECT_NEAR(p[0] + 2.0 * p[1], 5.0, 1e-6); }},
        {"residuals independent of the parameters", 2, 2,
         [](const double*, double* f, const int*) { f[0] = f[1] = 1.0; }, {0.5, -0.5}, {6},
         [](const std::vector<double>& p) { EXPECT_EQ(p, (std::vector<double>{0.5, -0.5})); }},
        {"NaN residuals at the start", 2, 2,
         [nan](const double*, double* f, const int*) { f[0] = f[1] = nan; }, {0.5, -0.5}, {6},
         [](const std::vector<double>& p) { EXPECT_EQ(p, (std::vector<double>{0.5, -0.5})); }},
        {"NaN beyond p0 = 2, minimum at 3", 1, 1,
         [nan](const double* p, double* f, const int*) { f[0] = p[0] < 2.0 ? p[0] - 3.0 : nan; },
         {0}, {1, 2, 3, 5, 6, 7},
         [](const std::vector<double>& p) {
             // The cost falls all the way to the edge at 2, but a full step aims for 3 and lands
             // in the NaN region. Such steps must be rejected and shortened; the lower limit of
             // 1.9 shows that the run still moves up to the edge.
             EXPECT_LT(p[0], 2.0);
             EXPECT_GT(p[0], 1.9);
         }},
        {"infinite residuals beyond p0 = 2", 1, 1,
         [](const double* p, double* f, const int*) {
             // Infinity compares differently from NaN, so rejecting such a step is tested
             // separately.
             f[0] = p[0] < 2.0 ? p[0] - 3.0 : std::numeric_limits<double>::infinity();
         },
         {0}, {1, 2, 3, 5, 6, 7}, [](const std::vector<double>& p) { EXPECT_LT(p[0], 2.0); }},
    };
    for (const auto& c : cases) {
        for (bool plain : {false, true}) {
            Problem pr;
            pr.m = c.m;
            pr.n = c.n;
            pr.residuals = c.residuals;
            std::vector<double> p = c.start;
            Options o;
            o.plainDamping = plain;
            o.maxIterations = 500;
            o.eps = 1e-16;
            const Result r = solve(pr, p, o);
            SCOPED_TRACE(c.name + (plain ? " plain" : " search") + " stop " +
                         std::to_string(r.stop));
            EXPECT_TRUE(allFinite(p));
            EXPECT_NE(std::find(c.allowedStops.begin(), c.allowedStops.end(), r.stop),
                      c.allowedStops.end());
            EXPECT_LE(r.iterations, 500);
            c.check(p);
        }
    }
}

TEST(SparseLMTest, EdgeCasesOfTheStopReasons)
{
    // Start already below eps: reason 4 without an iteration.
    {
        // Both residuals are exactly 0 at (1, 1), so the start test alone ends the run and p is
        // not touched.
        Problem pr = rosenbrock();
        std::vector<double> p = {1.0, 1.0};
        Options o;
        o.eps = 1e-8;
        const Result r = solve(pr, p, o);
        EXPECT_EQ(r.stop, 4);
        EXPECT_EQ(r.iterations, 0);
        EXPECT_EQ(p, (std::vector<double>{1.0, 1.0}));
    }
    // No iterations allowed: reason 3, p changed only by the constraint,
    // even when the start is below eps.
    for (const std::vector<double>& start : {std::vector<double>{5.0, -0.5},
                                             std::vector<double>{1.0, 1.0}}) {
        // The second start has zero cost, yet reason 3 is expected: a cap of 0 takes precedence
        // over the eps test.
        Problem pr = rosenbrock();
        std::vector<double> p = start;
        Options o;
        o.maxIterations = 0;
        o.eps = 1e-8;
        o.constrain = clampUnitBox;
        const Result r = solve(pr, p, o);
        EXPECT_EQ(r.stop, 3);
        EXPECT_EQ(r.iterations, 0);
        // The first start is moved from 5 to 1. The second coordinates, -0.5 and 1, already lie in
        // the box and stay as they are.
        EXPECT_EQ(p[0], std::clamp(start[0], -1.0, 1.0));
        EXPECT_EQ(p[1], start[1]);
    }
    // The iteration cap.
    {
        Problem pr = rosenbrock();
        std::vector<double> p = {-1.2, 1.0};
        Options o;
        o.maxIterations = 3;
        const Result r = solve(pr, p, o);
        EXPECT_EQ(r.stop, 3);
        EXPECT_EQ(r.iterations, 3);
    }
    // An exactly zero gradient: reason 1, then the zero step gives reason 2.
    {
        Problem pr;
        pr.m = 2;
        pr.n = 1;
        pr.residuals = [](const double* p, double* f, const int*) {
            // At p = 0 the gradient is 1 * 0 + 0 * 1 = 0, while the constant residual keeps the
            // cost at 1, so the eps stop cannot end the run first.
            f[0] = p[0];
            f[1] = 1.0;
        };
        std::vector<double> p = {0.0};
        const Result r = solve(pr, p, Options{});
        EXPECT_EQ(r.stop, 2);
        EXPECT_EQ(r.iterations, 1);
        EXPECT_EQ(p[0], 0.0);
    }
    // Every move is uphill (a kink at the start): plain damping keeps raising
    // mu within the first iteration until the step is negligible (reason 2).
    {
        Problem pr;
        pr.m = 1;
        pr.n = 1;
        pr.residuals = [](const double* p, double* f, const int*) {
            // The forward difference sees a slope of 10 and proposes a step to the left, where the
            // cost rises as well. JtJ is 100 and the gradient has size 10, which are the numbers
            // in the bound below.
            f[0] = 1.0 + 10.0 * std::fabs(p[0] - 1.0);
        };
        std::vector<double> p = {1.0};
        Options o;
        o.plainDamping = true;
        const Result r = solve(pr, p, o);
        EXPECT_EQ(r.stop, 2);
        EXPECT_EQ(r.iterations, 1);
        // mu grows by 2, 4, 8, 16, 2, ... from 0.01 * 100 until 10 / (100 + mu) < 1e-14.
        EXPECT_GT(r.solves, 10);
        // Four raises multiply mu by 2 * 4 * 8 * 16 = 1024. Starting from 1, mu has to pass 1e15,
        // which takes five such rounds (1024^5 is about 1.13e15), or some 20 solves. The limits
        // leave room on both sides.
        EXPECT_LT(r.solves, 40);
        EXPECT_EQ(p[0], 1.0);
    }
    // No parameters: gradient small.
    {
        Problem pr;
        pr.m = 1;
        pr.n = 0;
        pr.residuals = [](const double*, double* f, const int*) { f[0] = 1.0; };
        // An empty parameter vector must be accepted: there is no gradient to be large, so reason
        // 1 applies.
        std::vector<double> p;
        const Result r = solve(pr, p, Options{});
        EXPECT_EQ(r.stop, 1);
    }
}

namespace {

// Every step at most 0.01 per parameter: a slow, steady descent.
void smallSteps(int n, double* step)
{
    // Limits the step before it is taken, in either direction, and so makes the progress of a run
    // predictable.
    for (int i = 0; i < n; ++i)
        step[i] = std::clamp(step[i], -0.01, 0.01);
}

} // namespace

TEST(SparseLMTest, StallTestRunsEveryHundredIterations)
{
    struct StallCase {
        double minRms;
        int maxIterations;
        int stop;
        int iterations;
    };
    // The RMS falls by 1 per 100 iterations (0.01 per step from 10 down).
    const std::vector<StallCase> cases = {
        {2.0, 500, 7, 200},   // first check sets the reference, second stops
        {0.5, 500, 3, 500},   // progress is enough: runs to the cap
        {-1.0, 250, 3, 250},  // stall test off
    };
    for (const auto& c : cases) {
        Problem pr;
        pr.m = 1;
        pr.n = 1;
        // With one residual the RMS is simply |p0 - 10|, and the free step of about 10 is cut to
        // 0.01 each time.
        pr.residuals = [](const double* p, double* f, const int*) { f[0] = p[0] - 10.0; };
        std::vector<double> p = {0.0};
        Options o;
        o.plainDamping = true;
        o.constrainStep = smallSteps;
        o.minRms = c.minRms;
        o.maxIterations = c.maxIterations;
        const Result r = solve(pr, p, o);
        SCOPED_TRACE("minRms " + std::to_string(c.minRms));
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.iterations, c.iterations);
        // The distance covered shows that each iteration took one clamped step: 200 iterations
        // give 2.0.
        EXPECT_NEAR(p[0], 0.01 * c.iterations, 1e-9);
    }
}

// The opt-in end on a small step: the first step taken that lowers the cost
// by less than the given fraction ends the run, and that step is kept.
TEST(SparseLMTest, SmallRelativeDecreaseEndsTheRun)
{
    struct Case {
        double minRelativeDecrease;
        int stop;
        int iterations;
    };
    // Steps of 0.01 towards 10 lower the cost by 1 - (0.999)^2 = 0.001999 of
    // it first, and by more after that.
    const std::vector<Case> cases = {
        {0.0, 3, 250},     // off (the default): runs to the cap
        {0.0019, 3, 250},  // every step is worth more
        {0.002, 8, 1},     // the first one is not
    };
    for (const auto& c : cases) {
        Problem pr;
        pr.m = 1;
        pr.n = 1;
        pr.residuals = [](const double* p, double* f, const int*) { f[0] = p[0] - 10.0; };
        std::vector<double> p = {0.0};
        Options o;
        o.plainDamping = true;
        o.constrainStep = smallSteps;
        o.maxIterations = 250;
        o.minRelativeDecrease = c.minRelativeDecrease;
        const Result r = solve(pr, p, o);
        SCOPED_TRACE("minRelativeDecrease " + std::to_string(c.minRelativeDecrease));
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.iterations, c.iterations);
        // For the run that ends after one iteration this expects 0.01, not 0: the step that
        // triggers the stop is not taken back.
        EXPECT_NEAR(p[0], 0.01 * c.iterations, 1e-9);
    }
}

TEST(SparseLMTest, ReturnsTheBestPointVisited)
{
    // Rough cost surfaces make the searches fail and wander; the returned point
    // must still be the best one evaluated.
    struct RoughCase {
        double amplitude;
        double frequency;
    };
    const std::vector<RoughCase> cases = {{0.05, 3e3}, {0.2, 1e4}, {0.5, 50.0}, {1.0, 7e2}};
    for (const auto& c : cases) {
        for (bool plain : {false, true}) {
            Problem pr;
            pr.m = 2;
            pr.n = 2;
            const double a = c.amplitude, w = c.frequency;
            // The ripple's slope is up to a * w, for example 0.05 * 3000 = 150 against 1 for the
            // linear part. The local gradient then says little about where the cost falls over a
            // full step.
            pr.residuals = [a, w](const double* p, double* f, const int*) {
                f[0] = p[0] - 1.0 + a * std::sin(w * p[1]);
                f[1] = p[1] + 0.5 + a * std::cos(w * p[0]);
            };
            std::vector<double> p = {3.0, 2.0};
            Options o;
            o.plainDamping = plain;
            o.maxIterations = 60;
            // A small budget, so that searches give up often and the solver has to fall back on
            // the best point it has kept.
            o.lsSteps = 5;
            solve(pr, p, o);
            double best = std::numeric_limits<double>::infinity();
            for (const auto& call : pr.calls)
                if (call.changedIndex < 0)
                    best = std::min(best, call.cost);
            SCOPED_TRACE("amplitude " + std::to_string(a) + (plain ? " plain" : " search"));
            // Exact, because the returned point must be one that was evaluated, and evaluating it
            // again gives the same cost.
            EXPECT_EQ(pr.cost(p.data()), best);
            EXPECT_EQ(pr.calls.back().p, p);
        }
    }
}

TEST(SparseLMTest, RobustTransform)
{
    // Entries are squared errors: s = 1, 2, 3, 4, 10, mean 4, sigma sqrt(10).
    const double sigma = std::sqrt(10.0);
    // The deviations of s from the mean 4 are -3, -2, -1, 0 and 6; their squares sum to 50, and 50
    // / 5 = 10 is the variance.
    std::vector<double> f = {1, 4, 9, 16, 100};
    EXPECT_NEAR(SparseLM::get_sigma(f.data(), 5), sigma, 1e-12);
    SparseLM::huber_m(f.data(), 5, sigma, nullptr);
    // Up to sigma (about 3.16) an entry keeps its square, so s = 3 stays 9. Beyond it the cost
    // grows linearly as 2 * sigma * s - sigma^2: s = 4 gives 8 * sigma - 10, about 15.3 in place
    // of 16.
    const std::vector<double> expected = {1, 4, 9, 8 * sigma - 10, 20 * sigma - 10};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(f[i], expected[i], 1e-12) << i;

    // Restricted to ranges: only the listed entries change.
    std::vector<double> g = {16, 16, 16, 16};
    const std::vector<int> ranges = makeRanges({1, 3});
    SparseLM::huber_m(g.data(), 4, 1.0, ranges.data());
    // With sigma 1 the listed entries have s = 4 and become 2 * 1 * 4 - 1 = 7.
    EXPECT_EQ(g, (std::vector<double>{16, 7, 16, 7}));

    // A zero scale leaves the entries alone rather than zeroing them.
    std::vector<double> h = {4, 4, 4};
    EXPECT_EQ(SparseLM::get_sigma(h.data(), 3), 0.0);
    // With sigma 0 the linear formula would turn each entry into 0 and make any point look
    // perfect.
    SparseLM::huber_m(h.data(), 3, 0.0, nullptr);
    EXPECT_EQ(h, (std::vector<double>{4, 4, 4}));
}

TEST(SparseLMTest, RobustFitsConverge)
{
    // Squared errors of an exact line fit, dense and sparse, with the line
    // search (the reweighted cost changes with each point's own scale, which
    // plain damping alone does not follow): the minimum is still the line.
    for (int mode = 0; mode < 4; mode += 2) {
        Problem pr;
        pr.m = 20;
        pr.n = 2;
        pr.residuals = [](const double* p, double* f, const int* ranges) {
            forEachResidual(20, ranges, [&](int i) {
                // Zero for all i at p = (1, 2), since 2 * 0.1 * i equals 0.2 * i.
                const double e = p[0] + p[1] * 0.1 * i - (1.0 + 0.2 * i);
                // The robust mode works on squared errors, so the callback returns e * e and not
                // e.
                f[i] = e * e;
            });
        };
        // Both parameters affect all 20 residuals, so the sparse lists are full and the two modes
        // solve the same problem.
        for (int i = 0; i < 2; ++i)
            pr.rangeStore.push_back(makeRanges({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                14, 15, 16, 17, 18, 19}));
        std::vector<double> p = {0.0, 0.0};
        Options o;
        o.robust = true;
        o.plainDamping = (mode & 1) != 0;
        o.sparse = (mode & 2) != 0;
        o.eps = 1e-16;
        const Result r = solve(pr, p, o);
        SCOPED_TRACE("mode " + std::to_string(mode) + " stop " + std::to_string(r.stop) +
                     " iterations " + std::to_string(r.iterations));
        EXPECT_NEAR(p[0], 1.0, 1e-3);
        EXPECT_NEAR(p[1], 2.0, 1e-3);
    }

    // All residuals alike: the scale is 0 and the fit must still run.
    Problem pr;
    pr.m = 5;
    pr.n = 1;
    pr.residuals = [](const double* p, double* f, const int*) {
        // Five equal values have no spread, so their sigma is 0 at any p, starting with 4 for each
        // at p = 3.
        for (int i = 0; i < 5; ++i)
            f[i] = (p[0] - 1.0) * (p[0] - 1.0);
    };
    std::vector<double> p = {3.0};
    Options o;
    o.robust = true;
    o.eps = 1e-12;
    const Result r = solve(pr, p, o);
    EXPECT_GT(r.iterations, 0);
    EXPECT_NEAR(p[0], 1.0, 1e-2);
}

TEST(SparseLMTest, UntrustworthyRangesFallBackToDenseMode)
{
    const CurveBlocks curves(3, 6);
    // Serves as the start first and is then overwritten with the dense solution that the cases are
    // compared with.
    std::vector<double> reference = curves.start();
    {
        Problem dense = curves.problem(false);
        solve(dense, reference, Options{});
    }
    struct BadRanges {
        std::string name;
        std::vector<int> list;  // replaces the list of parameter 1
    };
    // Each list breaks one rule: runs must lie within the residuals, must not overlap (0 to 3 and
    // 2 to 5 share two rows), must have a plausible count and must end with -1. The count has to
    // be judged before the pairs are read, since 100000 pairs would run far past the end of the
    // list.
    const std::vector<BadRanges> cases = {
        {"start beyond m", {1, 1000, 6, -1}},
        {"negative start", {1, -3, 6, -1}},
        {"overlapping runs", {2, 0, 4, 2, 4, -1}},
        {"count beyond m", {100000, 0, 6, -1}},
        {"missing terminator", {1, 0, 6, 7}},
    };
    for (const auto& c : cases) {
        Problem pr = curves.problem(true);
        // The lists of the other parameters stay valid, so this also shows that one bad list turns
        // sparse mode off for the whole problem.
        pr.rangeStore[1] = c.list;
        std::vector<double> p = curves.start();
        Options o;
        o.sparse = true;
        solve(pr, p, o);
        SCOPED_TRACE(c.name);
        // The fallback is visible to the callback: even Jacobian calls must arrive without ranges.
        for (const auto& call : pr.calls)
            EXPECT_EQ(call.ranges, nullptr);
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_NEAR(p[i], reference[i], 1e-9);
    }
}

TEST(SparseLMTest, CholeskySolve)
{
    // Symmetric and positive definite, stored row by row.
    const double spd[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3};
    const double b[3] = {2, 9, 5};  // x = (0, 1, 4/3) ... checked by A x = b
    double x[3] = {};
    // A return of 1 means solved. The assertion stops the test here on failure, as x would have no
    // meaning below.
    ASSERT_EQ(SparseLM::Axb_Chol(spd, b, x, 3), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(spd[3 * i] * x[0] + spd[3 * i + 1] * x[1] + spd[3 * i + 2] * x[2], b[i],
                    1e-12);
    struct Bad {
        std::string name;
        std::vector<double> A;
    };
    // In the first matrix elimination leaves a second pivot of 1 - 2 * 2 = -3, in the second 1 - 1
    // = 0; neither has a usable square root. The asymmetric one has good pivots and is refused for
    // its shape alone.
    const std::vector<Bad> bad = {
        {"indefinite", {1, 2, 0, 2, 1, 0, 0, 0, 1}},
        {"singular", {1, 1, 0, 1, 1, 0, 0, 0, 1}},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"not symmetric", {2, 1, 0, 0, 2, 0, 0, 0, 2}},
        {"NaN", {std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : bad) {
        // The value 7 is a marker: a failed solve must leave the output as it was, so a caller can
        // go on using its old step.
        double y[3] = {7, 7, 7};
        EXPECT_EQ(SparseLM::Axb_Chol(c.A.data(), b, y, 3), 0) << c.name;
        EXPECT_EQ(y[0], 7.0) << c.name;
    }
    EXPECT_EQ(SparseLM::slm_solve(spd, b, x, 3), 1);
    EXPECT_EQ(SparseLM::Axb_QR(spd, b, x, 3), 0);
}

namespace {

// Global because the progress callback is a plain function pointer with no argument for user data.
// It must be cleared before each run.
std::vector<std::pair<int, int>> progressCalls;
void recordProgress(int value, int maximum)
{
    progressCalls.emplace_back(value, maximum);
}

} // namespace

TEST(SparseLMTest, ProgressMovesThroughTheSubRange)
{
    // The solver may move the overall progress from 0.2 to 0.6, which is reported as 20 to 60 out
    // of 100.
    const orx::_tprogress_info range{0.2, 0.6, 1.0};
    for (bool withRange : {true, false}) {
        progressCalls.clear();
        Problem pr = rosenbrock();
        std::vector<double> p = {-1.2, 1.0};
        Options o;
        o.progress = recordProgress;
        o.progressInfo = withRange ? &range : nullptr;
        const Result r = solve(pr, p, o);
        // One report per iteration. The assertion also guards the later use of front().
        ASSERT_EQ(static_cast<int>(progressCalls.size()), r.iterations);
        int last = 0;
        for (const auto& [value, maximum] : progressCalls) {
            if (withRange) {
                EXPECT_EQ(maximum, 100);
                EXPECT_GE(value, 20);
                EXPECT_LE(value, 60);
                // Progress may pause but must not go backwards.
                EXPECT_GE(value, last);
                last = value;
            } else {
                // Without a range there is no scale to report on, so both numbers are -1 and the
                // call is just a sign of life.
                EXPECT_EQ(value, -1);
                EXPECT_EQ(maximum, -1);
            }
        }
        if (withRange) {
            EXPECT_EQ(progressCalls.front().first, 24);  // 0.2 + 0.4 * 0.1
        }
    }
}
