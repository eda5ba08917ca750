/*
 * Checks a sparse solver for damped normal equations, (J^T J + mu I) x = b, against dense routines
 * given the same numbers. A layout states which parameter blocks each residual touches; from it
 * come the residual ranges per parameter and a random Jacobian held both densely and in compressed
 * columns. The solver is driven in a fixed order: analyse takes the ranges, assemble takes the
 * values, and only then are products read or systems solved. The later tests run the whole
 * minimiser on a synthetic problem with an exact solution, with and without ranges, and compare
 * the end points.
 */
#include "core/registration/solver/sparse_normal.h"

#include "core/image/thread_pool.h"
#include "core/registration/solver/sparse_lm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_problems.h"

using orx::OxRegistration::SparseLM;
using orx::OxRegistration::SparseNormalEquations;
using orx::OxRegistration::tmatrix_sparse_ccs;
using orx::test::makeRanges;
using orx::test::Problem;

namespace {

// A panorama-like layout: blocks of `width` parameters (cameras), links
// between pairs of blocks with `rows` residuals each, and `shared` parameters
// (lens) at the end that every residual depends on.
struct Layout {
    std::string name;
    int blocks = 0;
    int width = 3;
    int shared = 0;
    // Residuals l * rows to l * rows + rows - 1 belong to links[l]. A link may name the same block
    // twice, as the single block layout does.
    std::vector<std::pair<int, int>> links;
    int rows = 2;
    bool relative = false;  // link rows depend on differences only (gauge-free)
    bool unusedParameter = false;  // one more parameter that touches no residual

    // The parameter order is blocks, then shared, then the unused one, and ranges() must push its
    // columns in that order. The grid of 3 x 4 cameras has 12 * 3 + 4 = 40 parameters and 17 links
    // * 3 = 51 residuals.
    int n() const { return blocks * width + shared + (unusedParameter ? 1 : 0); }
    int m() const { return int(links.size()) * rows; }

    // Builds one range list per parameter; the parameters of a block get equal lists. In the ring
    // of 8 blocks with 2 rows per link, block 0 is in links 0 and 7, so its rows 0, 1, 14, 15
    // become {2, 0, 2, 14, 2, -1}: the run count, then a first row and length for each run, then
    // -1.
    std::vector<std::vector<int>> ranges() const
    {
        std::vector<std::vector<int>> out;
        for (int b = 0; b < blocks; ++b) {
            std::vector<int> rs;
            // Going through the links in index order keeps the rows ascending, which makeRanges
            // needs to join neighbours into runs. The single test with || lists the rows of a link
            // from a block to itself once, not twice.
            for (size_t l = 0; l < links.size(); ++l)
                if (links[l].first == b || links[l].second == b)
                    for (int r = 0; r < rows; ++r)
                        rs.push_back(int(l) * rows + r);
            for (int w = 0; w < width; ++w)
                out.push_back(makeRanges(rs));
        }
        // The static_cast matters: with size_t(m()) the line could be read as the declaration of a
        // function. The same holds for the other vectors here that are built from a size alone.
        std::vector<int> all(static_cast<size_t>(m()));
        for (int r = 0; r < m(); ++r)
            all[size_t(r)] = r;
        for (int s = 0; s < shared; ++s)
            out.push_back(makeRanges(all));
        // An empty row list gives {0, -1}, a column with no entries, so its row and column of J^T
        // J are zero and only damping makes the system solvable.
        if (unusedParameter)
            out.push_back(makeRanges({}));
        return out;
    }
};

// Gives k - 1 links, and none for k below 2.
std::vector<std::pair<int, int>> chain(int k)
{
    std::vector<std::pair<int, int>> l;
    for (int i = 0; i + 1 < k; ++i)
        l.emplace_back(i, i + 1);
    return l;
}

std::vector<std::pair<int, int>> ring(int k)
{
    // The closing link is stored with the smaller block first, like the others. It needs k of at
    // least 3 to be a new pair: for k = 2 it would repeat (0, 1).
    auto l = chain(k);
    l.emplace_back(0, k - 1);
    return l;
}

// Rows x cols cameras linked right and down, links listed row-major so a
// camera's residuals fall into several runs.
std::vector<std::pair<int, int>> grid(int rows, int cols)
{
    // In the 3 x 4 grid, camera 5 is in links 3, 7, 9 and 10. With 3 rows per link that makes
    // three runs: rows 9 to 11, 21 to 23 and 27 to 32.
    std::vector<std::pair<int, int>> l;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols)
                l.emplace_back(r * cols + c, r * cols + c + 1);
            if (r + 1 < rows)
                l.emplace_back(r * cols + c, (r + 1) * cols + c);
        }
    return l;
}

std::vector<Layout> layouts()
{
    // The order counts: SingularOrNonFiniteSystems takes the gauge-free ring by its index, 4.
    return {
        {"single block", 1, 3, 0, {{0, 0}}, 4},
        {"chain", 6, 3, 0, chain(6), 3},
        {"ring", 8, 3, 0, ring(8), 2},
        {"grid with shared lens parameters", 12, 3, 4, grid(3, 4), 3},
        {"gauge-free ring", 7, 3, 0, ring(7), 3, true},
        {"parameter without residuals", 5, 2, 1, ring(5), 2, false, true},
    };
}

// A Jacobian in compressed columns along the layout's ranges, with random
// values; in relative layouts a link row has opposite entries in its two
// blocks, so J^T J is singular along equal moves of all blocks.
struct Jacobian {
    std::vector<std::vector<int>> ranges;
    // These point into the inner vectors of ranges, and ccs points into values, rowIdx and
    // colStart. A member-wise copy of this struct would still refer to the buffers of the
    // original, so the tests build it in place.
    std::vector<int*> ptrs;
    std::vector<double> values, dense;  // dense: row-major m x n
    std::vector<int> rowIdx, colStart;
    tmatrix_sparse_ccs ccs;

    // Fills the dense matrix first and then copies the entries inside the ranges into the
    // compressed columns, so both forms hold identical doubles and their products can be compared
    // exactly. The seed fixes the values.
    Jacobian(const Layout& lay, unsigned seed) : ranges(lay.ranges())
    {
        const int n = lay.n(), m = lay.m();
        for (auto& r : ranges)
            ptrs.push_back(r.data());
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        dense.assign(size_t(m) * size_t(n), 0.0);
        std::vector<double> blockValue(size_t(m) * size_t(lay.width));
        for (double& v : blockValue)
            v = u(rng);
        for (int r = 0; r < m; ++r) {
            const auto link = lay.links[size_t(r / lay.rows)];
            for (int w = 0; w < lay.width; ++w) {
                const double v = blockValue[size_t(r) * size_t(lay.width) + size_t(w)];
                // Adding instead of assigning lets a link from a block to itself, where both lines
                // hit the same entry, keep the sum of the two values.
                dense[size_t(r) * size_t(n) + size_t(link.first * lay.width + w)] += v;
                dense[size_t(r) * size_t(n) + size_t(link.second * lay.width + w)] += lay.relative ? -v : u(rng);
            }
            for (int s = 0; s < lay.shared; ++s)
                dense[size_t(r) * size_t(n) + size_t(lay.blocks * lay.width + s)] = u(rng);
        }
        for (int i = 0; i < n; ++i) {
            // The start is taken before the column's entries are pushed, so a column without
            // residuals gets the same start as the next one. For the single block, 3 columns of 4
            // rows give starts 0, 4, 8 and, from the push after the loop, 12.
            colStart.push_back(int(values.size()));
            const std::vector<int>& rr = ranges[size_t(i)];
            for (int c = 0; c < rr[0]; ++c)
                for (int r = rr[size_t(1 + 2 * c)]; r < rr[size_t(1 + 2 * c)] + rr[size_t(2 + 2 * c)]; ++r) {
                    values.push_back(dense[size_t(r) * size_t(n) + size_t(i)]);
                    rowIdx.push_back(r);
                }
        }
        colStart.push_back(int(values.size()));
        ccs.ncols = n;
        ccs.nrows = m;
        ccs.nnz = int(values.size());
        // The pointers are taken only now because push_back may move the buffers while they grow.
        // Later writes to values, within its size, are seen through ccs.
        ccs.values = values.data();
        ccs.rowIdx = rowIdx.data();
        ccs.colStart = colStart.data();
    }
};

// Largest absolute difference divided by the largest magnitude in a, so a is the reference and the
// order of arguments matters. If a is zero throughout, the absolute difference is returned. b
// needs at least as many elements as a.
double relativeDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(a[i]));
    }
    return scale > 0.0 ? diff / scale : diff;
}

} // namespace

TEST(SparseNormalEquationsTest, ProductEqualsTheDenseOneAndSolvesLikeTheDenseCholesky)
{
    for (const Layout& lay : layouts()) {
        SCOPED_TRACE(lay.name);
        const int n = lay.n(), m = lay.m();
        Jacobian jac(lay, 11u);
        SparseNormalEquations ne;
        ne.analyse(n, m, jac.ptrs.data());
        ne.assemble(jac.ccs);

        std::vector<double> jtj(size_t(n) * size_t(n));
        // The reference product is formed from the full m x n array, including the zeros outside
        // the ranges.
        SparseLM::JTJ(m, n, jac.dense.data(), jtj.data());
        std::vector<double> back(jtj.size());
        ne.toDense(back.data());
        // The same sums in the same order: equal to the last bit.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(back[size_t(i) * size_t(n) + size_t(j)], jtj[size_t(i) * size_t(n) + size_t(j)])
                    << i << "," << j;
                // Runs over both triangles and over pairs of parameters that share no residual,
                // where the expected value is zero.
                ASSERT_EQ(ne.at(i, j), jtj[size_t(i) * size_t(n) + size_t(j)]) << i << "," << j;
            }
        EXPECT_EQ(ne.maxDiagonal(), SparseLM::max_diag(jtj.data(), n));
        EXPECT_TRUE(ne.allFinite());

        std::vector<double> b(static_cast<size_t>(n));
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // Right-hand sides in the range of J^T, as the minimiser's gradient.
        std::vector<double> f(static_cast<size_t>(m));
        for (double& v : f)
            v = u(rng);
        // With b = J^T f, the gauge-free ring has practically no part of b along the free moves.
        // Otherwise that part would be divided by mu alone and swamp the solution at small
        // damping.
        SparseLM::JTf(m, n, jac.dense.data(), f.data(), b.data());
        // Damping from well conditioned down to 1e-9 of the largest diagonal.
        for (double rel : {1.0, 1e-3, 1e-6, 1e-9}) {
            SCOPED_TRACE(rel);
            const double mu = rel * ne.maxDiagonal();
            std::vector<double> A = jtj;
            for (int i = 0; i < n; ++i)
                A[size_t(i) * size_t(n) + size_t(i)] += mu;
            std::vector<double> xd(static_cast<size_t>(n)), xs(static_cast<size_t>(n));
            // The residual check below reads A again, so it relies on the dense solver leaving A
            // as it was.
            ASSERT_EQ(SparseLM::Axb_Chol(A.data(), b.data(), xd.data(), n), 1);
            // The allowed difference from the dense solution is 1e-6 for the first three dampings
            // and grows to 1e-6 * 1e-6 / 1e-9 = 1e-3 for the last.
            ASSERT_TRUE(ne.solveDamped(mu, b.data(), xs.data()));
            // Both carry rounding of about the condition number times 1e-16.
            EXPECT_LT(relativeDifference(xd, xs), 1e-6 * std::max(1.0, 1e-6 / rel));
            // Checks A x - b directly. Its bound stays tight at the smallest damping too, because
            // a stable factorisation keeps the residual small even when the solution itself is
            // sensitive to rounding.
            for (int i = 0; i < n; ++i) {
                double r = -b[size_t(i)];
                for (int j = 0; j < n; ++j)
                    r += A[size_t(i) * size_t(n) + size_t(j)] * xs[size_t(j)];
                EXPECT_NEAR(r, 0.0, 1e-9 * (1.0 + std::fabs(b[size_t(i)]))) << "row " << i;
            }
        }

        // A damping that leaves the matrix indefinite fails and leaves x alone.
        std::vector<double> x(size_t(n), 7.0);
        // No diagonal entry exceeds the maximum, so subtracting twice the maximum leaves each one
        // at or below minus the maximum, and no positive definite factor can exist.
        EXPECT_FALSE(ne.solveDamped(-2.0 * ne.maxDiagonal(), b.data(), x.data()));
        EXPECT_EQ(x, std::vector<double>(size_t(n), 7.0));
        // The factor is reusable after a failure.
        EXPECT_TRUE(ne.solveDamped(ne.maxDiagonal(), b.data(), x.data()));
    }
}

// A panorama of 120 cameras with eight lens parameters is large enough for the
// assembly to go to the worker pool: every thread count gives the dense
// product to the last bit.
TEST(SparseNormalEquationsTest, PooledAssemblyEqualsTheDenseProduct)
{
    // This gives 120 * 3 + 8 = 368 parameters and 218 links * 16 = 3488 residuals. Making it
    // smaller could take the assembly off the pool and leave the test without its point.
    const Layout lay{"large grid with lens", 120, 3, 8, grid(10, 12), 16};
    const int n = lay.n(), m = lay.m();
    Jacobian jac(lay, 23u);
    std::vector<double> jtj(size_t(n) * size_t(n));
    SparseLM::JTJ(m, n, jac.dense.data(), jtj.data());
    orx::initFuncThreadMultiThreading();
    for (int cores : {1, 3, 8}) {
        SCOPED_TRACE(cores);
        orx::FuncThread::overrideNumberOfCores(cores);
        // Created after the core count is set, so both analyse and assemble run under that count.
        SparseNormalEquations ne;
        ne.analyse(n, m, jac.ptrs.data());
        ne.assemble(jac.ccs);
        std::vector<double> back(jtj.size());
        ne.toDense(back.data());
        EXPECT_EQ(back, jtj);

        // J^T f summed in the same pooled pass: every column and the product
        // itself as the serial sums give them.
        std::vector<double> f(static_cast<size_t>(m)), g(static_cast<size_t>(n), -1.0), serial(g.size());
        for (int r = 0; r < m; ++r)
            f[size_t(r)] = std::sin(0.7 * r) * (1.0 + r % 5);
        SparseLM::JTf_sparse(&jac.ccs, f.data(), serial.data());
        // A second object keeps this pass independent of the first, so the product it yields comes
        // from the assembly that also sums the gradient.
        SparseNormalEquations both;
        both.analyse(n, m, jac.ptrs.data());
        both.assemble(jac.ccs, f.data(), g.data());
        EXPECT_EQ(g, serial);
        both.toDense(back.data());
        EXPECT_EQ(back, jtj);
    }
    // The loop uses EXPECT checks, which carry on after a failure, so this call is reached and the
    // last count of 8 does not stay in force.
    orx::FuncThread::overrideNumberOfCores(0);
}

TEST(SparseNormalEquationsTest, SingularOrNonFiniteSystems)
{
    const Layout gaugeFree = layouts()[4];
    Jacobian jac(gaugeFree, 3u);
    SparseNormalEquations ne;
    ne.analyse(gaugeFree.n(), gaugeFree.m(), jac.ptrs.data());
    ne.assemble(jac.ccs);
    // Equal entries lie exactly along the free move: J b = 0. Undamped there is no solution, while
    // with mu = 1e-3 the exact one is b / mu, 1000 in each entry.
    const std::vector<double> b(size_t(gaugeFree.n()), 1.0);
    std::vector<double> x(size_t(gaugeFree.n()), 0.0);
    // Undamped, equal moves of all blocks are free: no positive definite factor.
    EXPECT_FALSE(ne.solveDamped(0.0, b.data(), x.data()));
    EXPECT_TRUE(ne.solveDamped(1e-3, b.data(), x.data()));

    // Entry 2 lies in column 0, at row 2, so the NaN reaches the diagonal of J^T J. Only assemble
    // is repeated, since the ranges are the same, and damping cannot repair a NaN.
    jac.values[2] = std::nan("");
    ne.assemble(jac.ccs);
    EXPECT_FALSE(ne.allFinite());
    EXPECT_FALSE(ne.solveDamped(1.0, b.data(), x.data()));
}

TEST(SparseNormalEquationsTest, LongChainsAndRingsKeepTheFactorSparse)
{
    // A dense factor of a 200-camera ring with shared parameters would hold
    // about 180,000 entries; its sparse factor grows with the links.
    struct Case {
        std::string name;
        Layout lay;
    };
    const std::vector<Case> cases = {
        {"chain", {"", 200, 3, 0, chain(200), 2}},
        {"ring with shared parameters", {"", 200, 3, 9, ring(200), 2}},
        {"grid", {"", 200, 3, 1, grid(10, 20), 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jacobian jac(c.lay, 1u);
        SparseNormalEquations ne;
        ne.analyse(c.lay.n(), c.lay.m(), jac.ptrs.data());
        // Asked before assemble, so the count follows from the ranges alone. The bound scales with
        // the matrix entries and the parameter count, whereas a dense factor grows with the square
        // of n.
        EXPECT_LT(ne.factorEntries(), 6 * ne.matrixEntries() + 10 * int64_t(c.lay.n()));
        ne.assemble(jac.ccs);
        std::vector<double> b(size_t(c.lay.n()), 1.0), x(b.size());
        EXPECT_TRUE(ne.solveDamped(1e-3 * ne.maxDiagonal(), b.data(), x.data()));
    }
}

namespace {

// Linked 2D positions with a shared scale and turn: residuals of link (a, b)
// are s R(t) (p_b - p_a) - d_ab; block 0 and the shared pair are held by
// priors unless the problem is gauge-free. The measurements are exact, so the minimum is zero.
Problem linkedPositions(const Layout& lay, std::vector<double>* truth, std::vector<double>* start)
{
    const int K = lay.blocks;
    // The fixed seed makes repeated calls give the same truth, start and measurements. The tests
    // rely on this when they call the function twice with the same output vectors.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    truth->clear();
    // Places the blocks five to a row, 2 apart, with a shift of up to 0.3: block 7 lies near (4,
    // 2).
    for (int k = 0; k < K; ++k) {
        truth->push_back(2.0 * (k % 5) + 0.3 * u(rng));
        truth->push_back(2.0 * (k / 5) + 0.3 * u(rng));
    }
    const bool shared = lay.shared > 0;
    if (shared) {
        truth->push_back(1.2);   // scale
        truth->push_back(0.15);  // turn
    }
    *start = *truth;
    for (int i = 0; i < 2 * K; ++i)
        (*start)[size_t(i)] += 0.4 * u(rng);
    if (shared) {
        (*start)[size_t(2 * K)] = 1.0;
        (*start)[size_t(2 * K + 1)] = 0.0;
    }
    const bool anchored = !lay.relative;
    // Four priors hold x and y of block 0, the scale and the turn; two hold x and y only. Without
    // priors the whole set can be shifted, and with a shared pair it can also be turned and scaled
    // while that pair makes the opposite change, with no effect on the residuals.
    const int prior = anchored ? (shared ? 4 : 2) : 0;
    auto links = lay.links;
    // Captures by value, so the returned Problem does not depend on the locals of this function.
    auto measure = [=](const double* p, int l, int c) {
        const auto [a, b] = links[size_t(l)];
        const double s = shared ? p[2 * K] : 1.0, t = shared ? p[2 * K + 1] : 0.0;
        const double dx = p[2 * b] - p[2 * a], dy = p[2 * b + 1] - p[2 * a + 1];
        return c == 0 ? s * (std::cos(t) * dx - std::sin(t) * dy) : s * (std::sin(t) * dx + std::cos(t) * dy);
    };
    // Two values per link, x then y, the order in which the residual function reads them. With 4
    // priors, residual 9 is entry 5: link 2, y.
    std::vector<double> d;
    for (size_t l = 0; l < links.size(); ++l)
        for (int c = 0; c < 2; ++c)
            d.push_back(measure(truth->data(), int(l), c));
    std::vector<double> t0(truth->begin(), truth->begin() + 2);
    if (shared)
        t0.insert(t0.end(), truth->end() - 2, truth->end());
    Problem pr;
    pr.n = 2 * K + (shared ? 2 : 0);
    pr.m = prior + 2 * int(links.size());
    pr.record = false;
    // The capture by value includes a copy of pr as it stands here, so m must be set before this
    // line. Results go to f[r] by absolute residual index, and entries outside the given ranges
    // are left as they are.
    pr.residuals = [=](const double* p, double* f, const int* ranges) {
        orx::test::forEachResidual(pr.m, ranges, [&](int r) {
            if (r < prior)
                f[r] = p[r < 2 ? r : 2 * K + r - 2] - t0[size_t(r)];
            else
                f[r] = measure(p, (r - prior) / 2, (r - prior) % 2) - d[size_t(r - prior)];
        });
    };
    for (int k = 0; k < K; ++k) {
        // x and y share one list because the turn mixes both into each component. The priors of
        // block 0 go first to keep the list ascending; those on the scale and turn belong to the
        // shared columns only.
        std::vector<int> rows;
        if (k == 0)
            for (int r = 0; r < std::min(prior, 2); ++r)
                rows.push_back(r);
        for (size_t l = 0; l < links.size(); ++l)
            if (links[l].first == k || links[l].second == k) {
                rows.push_back(prior + 2 * int(l));
                rows.push_back(prior + 2 * int(l) + 1);
            }
        pr.rangeStore.push_back(makeRanges(rows));
        pr.rangeStore.push_back(makeRanges(rows));
    }
    // The shared pair lists the position priors too, although they do not depend on it. A range
    // may contain residuals with a zero derivative, but must not omit a dependent one.
    std::vector<int> all(static_cast<size_t>(pr.m));
    for (int r = 0; r < pr.m; ++r)
        all[size_t(r)] = r;
    if (shared) {
        pr.rangeStore.push_back(makeRanges(all));
        pr.rangeStore.push_back(makeRanges(all));
    }
    return pr;
}

} // namespace

TEST(SparseNormalEquationsTest, SparseAndDenseMinimisationsAgree)
{
    // linkedPositions always makes two residuals per link and ignores rows and width. The
    // gauge-free ring has 18 residuals for 20 parameters, so its J^T J is singular and needs
    // damping.
    const std::vector<Layout> cases = {
        {"chain", 10, 2, 0, chain(10)},
        {"ring", 12, 2, 0, ring(12)},
        {"grid with shared parameters", 15, 2, 2, grid(3, 5)},
        {"gauge-free ring with shared parameters", 9, 2, 2, ring(9), 2, true},
    };
    for (const Layout& lay : cases) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(lay.name + (plain ? " plain" : " search"));
            std::vector<double> truth, start;
            Problem dense = linkedPositions(lay, &truth, &start);
            Problem sparse = linkedPositions(lay, &truth, &start);
            std::vector<double> pd = start, ps = start;
            int stopD = 0, stopS = 0, itD = 0, itS = 0;
            SparseLM a, b;
            a.sparseLMminimize(dense.m, dense.n, pd.data(), nullptr, &Problem::slm_evaluate_test, nullptr, nullptr,
                               &dense, 1e-24, &stopD, &itD, nullptr, nullptr, 0, false, nullptr, nullptr, 500,
                               plain, -1.0, 50, 20);
            // Same arguments as the dense run except for the ranges. ranges() returns a pointer
            // into the Problem itself, so sparse must outlive the call.
            b.sparseLMminimize(sparse.m, sparse.n, ps.data(), nullptr, &Problem::slm_evaluate_test, nullptr,
                               nullptr, &sparse, 1e-24, &stopS, &itS, nullptr, sparse.ranges(), 0, false, nullptr,
                               nullptr, 500, plain, -1.0, 50, 20);
            EXPECT_NE(stopS, orx::OxRegistration::SLM_STOP_MAX_ITERATIONS);
            EXPECT_LT(sparse.cost(ps.data()), 1e-16);
            // The two solvers round differently, so the iteration counts may differ by up to 2.
            EXPECT_LT(std::abs(itD - itS), 3);
            if (lay.relative) {
                // Only the differences between positions are defined.
                for (size_t i = 2; i < pd.size(); ++i) {
                    // Positions are taken relative to block 0, with i % 2 choosing its x or y,
                    // which removes a common shift. The scale and turn are compared directly.
                    const bool position = int(i) < 2 * lay.blocks;
                    const double vd = position ? pd[i] - pd[i % 2] : pd[i];
                    const double vs = position ? ps[i] - ps[i % 2] : ps[i];
                    EXPECT_NEAR(vd, vs, 1e-6 * std::max(1.0, std::fabs(vd))) << "parameter " << i;
                }
            } else {
                EXPECT_LT(relativeDifference(pd, ps), 1e-6);
                EXPECT_LT(relativeDifference(truth, ps), 1e-6);
            }
        }
    }
}

TEST(SparseNormalEquationsTest, DenseReferenceSolveGivesTheDenseModeResult)
{
    const Layout lay{"grid", 15, 2, 2, grid(3, 5)};
    std::vector<double> truth, start;
    Problem dense = linkedPositions(lay, &truth, &start);
    Problem sparse = linkedPositions(lay, &truth, &start);
    std::vector<double> pd = start, ps = start;
    int itD = 0, itS = 0;
    SparseLM a, b;
    a.sparseLMminimize(dense.m, dense.n, pd.data(), nullptr, &Problem::slm_evaluate_test, nullptr, nullptr, &dense,
                       1e-24, nullptr, &itD, nullptr, nullptr, 0, false, nullptr, nullptr, 500, false, -1.0, 50, 20);
    // The switch is static and not tied to b, so it is set only after the dense run and cleared
    // before the checks; left on, it would carry over to later minimisations.
    SparseLM::setDenseReferenceSolve(true);
    b.sparseLMminimize(sparse.m, sparse.n, ps.data(), nullptr, &Problem::slm_evaluate_test, nullptr, nullptr,
                       &sparse, 1e-24, nullptr, &itS, nullptr, sparse.ranges(), 0, false, nullptr, nullptr, 500,
                       false, -1.0, 50, 20);
    SparseLM::setDenseReferenceSolve(false);
    // The same products and the same factorisation: the same path, bit for bit.
    EXPECT_EQ(itD, itS);
    EXPECT_EQ(pd, ps);
}
