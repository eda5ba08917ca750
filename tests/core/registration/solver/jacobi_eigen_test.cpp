/*
 * Checks the cyclic Jacobi eigenvalue routine on small symmetric matrices, some written out and
 * others built from a chosen spectrum and a seeded random basis. The routine overwrites its input,
 * so the main test keeps the original and verifies the result against it: each pair must satisfy A
 * v = lambda v, the vectors must be orthonormal, and the sorted values must match the spectrum.
 * Two shorter tests cover cases with an exact outcome, sizes 1 and 0, and non-finite entries.
 */
#include "core/registration/solver/jacobi_eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Matrix = std::vector<double>;  // row-major n x n

// Random orthogonal matrix by Gram-Schmidt on seeded random columns.
Matrix randomOrthogonal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix q(n * n);
    for (int c = 0; c < n; ++c) {
        std::vector<double> v(n);
        for (double& x : v)
            x = u(rng);
        // Each projection is taken from the already reduced v, not from the original column, which
        // keeps rounding errors from building up across columns.
        for (int k = 0; k < c; ++k) {
            double d = 0.0;
            for (int r = 0; r < n; ++r)
                d += v[r] * q[r * n + k];
            for (int r = 0; r < n; ++r)
                v[r] -= d * q[r * n + k];
        }
        // The length is measured after the projections, since they shorten the column.
        double len = 0.0;
        for (double x : v)
            len += x * x;
        len = std::sqrt(len);
        for (int r = 0; r < n; ++r)
            q[r * n + c] = v[r] / len;
    }
    return q;
}

// Q diag(lambda) Q^T.
Matrix withSpectrum(const std::vector<double>& lambda, unsigned seed)
{
    const int n = static_cast<int>(lambda.size());
    const Matrix q = randomOrthogonal(n, seed);
    Matrix a(n * n, 0.0);
    // The factors are multiplied in a different order for (i, j) and (j, i), so the two sums can
    // differ in their last bits.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                a[i * n + j] += q[i * n + k] * lambda[k] * q[j * n + k];
    // Exactly symmetric, as the method reads only the upper triangle.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            a[j * n + i] = a[i * n + j];
    return a;
}

std::vector<double> randomSpectrum(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    std::vector<double> l(n);
    for (double& x : l)
        x = u(rng);
    return l;
}

// One matrix with its expected result. exactVectors is read whenever exactValues is filled, so the
// two must be given together or both left empty.
struct EigenCase {
    std::string name;
    int n;
    Matrix a;
    std::vector<double> spectrum;  // expected eigenvalues in any order
    std::vector<double> exactValues;  // in the returned order, when known exactly
    Matrix exactVectors;
};

} // namespace

TEST(JacobiCyclicMethodTest, ReproducesKnownDecompositions)
{
    const double r = std::sqrt(0.5);
    // Vectors are row-major with one eigenvector per column: {r, -r, r, r} means (r, r) for 3 and
    // (-r, r) for 1. In the one-pair case, index 1 stands alone with 5, and the block (4 1; 1 6)
    // gives 5 plus or minus sqrt(2).
    std::vector<EigenCase> cases = {
        {"diagonal", 3, {3, 0, 0, 0, -1, 0, 0, 0, 2}, {3, -1, 2}, {3, -1, 2},
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"zero matrix", 3, Matrix(9, 0.0), {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"2x2 (2 1; 1 2)", 2, {2, 1, 1, 2}, {3, 1}, {3, 1}, {r, -r, r, r}},
        {"one off-diagonal pair", 3, {4, 0, 1, 0, 5, 0, 1, 0, 6},
         {5, 5 - std::sqrt(2.0), 5 + std::sqrt(2.0)}, {}, {}},
        {"repeated eigenvalue", 3, withSpectrum({2, 2, 5}, 11), {2, 2, 5}, {}, {}},
        {"triple eigenvalue 4x4", 4, withSpectrum({-1, 4, 4, 4}, 12), {-1, 4, 4, 4}, {}, {}},
        {"negative definite", 3, withSpectrum({-1, -2, -3}, 13), {-1, -2, -3}, {}, {}},
        {"widely spread", 4, withSpectrum({1e-6, 1, 1e3, 1e6}, 14), {1e-6, 1, 1e3, 1e6}, {},
         {}},
    };
    // Different seed offsets keep the spectrum and the basis from drawing the same random
    // sequence.
    for (int n : {3, 5, 10, 20}) {
        const auto l = randomSpectrum(n, 100 + n);
        cases.push_back({"random " + std::to_string(n), n, withSpectrum(l, 200 + n), l, {}, {}});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n;
        Matrix a = c.a;
        // Prefilled with -7 so that an entry the routine fails to write shows up in the checks.
        Matrix vectors(n * n, -7.0);
        std::vector<double> values(n, -7.0);
        orx::JacobiCyclicMethod(values.data(), vectors.data(), a.data(), n);

        double scale = 0.0;
        for (double x : c.a)
            scale = std::max(scale, std::fabs(x));
        // The tolerance grows with the largest entry and the size. The lower bound of 1 keeps it
        // above zero for the zero matrix, where it is 3e-12.
        const double tol = 1e-12 * std::max(scale, 1.0) * n;

        // A v = lambda v with the original matrix; unit, orthogonal columns.
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i) {
                double av = 0.0;
                for (int j = 0; j < n; ++j)
                    av += c.a[i * n + j] * vectors[j * n + k];
                EXPECT_NEAR(av, values[k] * vectors[i * n + k], tol) << "k " << k << " i " << i;
            }
            for (int l = 0; l < n; ++l) {
                double d = 0.0;
                for (int i = 0; i < n; ++i)
                    d += vectors[i * n + k] * vectors[i * n + l];
                EXPECT_NEAR(d, k == l ? 1.0 : 0.0, 1e-13 * n);
            }
            // On return the diagonal of the work matrix holds the eigenvalues themselves, so this
            // comparison is exact; the entries above it must have shrunk to rounding level.
            EXPECT_EQ(values[k], a[k * n + k]);
            for (int j = k + 1; j < n; ++j)
                EXPECT_LE(std::fabs(a[k * n + j]), tol);
        }
        // Values come back in diagonal position, not by size: the first case returns 3, -1, 2.
        // Both lists are sorted before they are compared.
        std::vector<double> got = values, want = c.spectrum;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(got[k], want[k], tol) << "eigenvalue " << k;
        if (!c.exactValues.empty()) {
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(values[k], c.exactValues[k], 1e-15) << "value " << k;
            for (int k = 0; k < n * n; ++k)
                EXPECT_NEAR(vectors[k], c.exactVectors[k], 1e-15) << "vector entry " << k;
        }
    }
}

TEST(JacobiCyclicMethodTest, DiagonalAndSingleRotationCases)
{
    // A diagonal matrix is left exactly as it was.
    Matrix d = {1, 0, 0, 0, 7, 0, 0, 0, -3};
    const Matrix d0 = d;
    double values[3], vectors[9];
    orx::JacobiCyclicMethod(values, vectors, d.data(), 3);
    EXPECT_EQ(d, d0);

    // One non-zero off-diagonal pair: one rotation zeroes it exactly and the
    // untouched index keeps its unit vector.
    Matrix a = {4, 0, 1, 0, 5, 0, 1, 0, 6};
    orx::JacobiCyclicMethod(values, vectors, a.data(), 3);
    // Entries 2 and 6 are the mirrored pair (0, 2) and (2, 0); index 4 of the vectors is the
    // centre element.
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(a[6], 0.0);
    EXPECT_EQ(values[1], 5.0);
    EXPECT_EQ(vectors[4], 1.0);
}

TEST(JacobiCyclicMethodTest, SmallAndDamagedInput)
{
    double value = -1.0, vector = -1.0;
    double one = 4.5;
    orx::JacobiCyclicMethod(&value, &vector, &one, 1);
    EXPECT_EQ(value, 4.5);
    EXPECT_EQ(vector, 1.0);

    // With size 0 nothing may be written, so both markers must keep their -1.
    value = vector = -1.0;
    orx::JacobiCyclicMethod(&value, &vector, &one, 0);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(vector, -1.0);

    // Non-finite entries end the sweep instead of looping.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        Matrix a = {1, bad, 0, bad, 1, 0, 0, 0, 1};
        double values[3], vectors[9];
        orx::JacobiCyclicMethod(values, vectors, a.data(), 3);
        SUCCEED();
    }
}
