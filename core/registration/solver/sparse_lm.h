#pragma once
// Bounded sparse Levenberg-Marquardt minimisation of a sum of squared
// residuals (Levenberg 1944, Marquardt 1963; damping update after Madsen,
// Nielsen and Tingleff 2004), with a forward-difference Jacobian, box
// constraints through callbacks, an Armijo line search or projected-gradient
// step after a rejected damped step, and an optional Huber-type reweighting.
//
// Residual ranges (the sparsity description): one int array per parameter,
// laid out as count, start0, length0, start1, length1, ..., -1, listing the
// residuals that depend on that parameter in ascending, non-overlapping runs.
// The caller owns them. A description that is not of that form (a run
// outside 0..m-1, out of order or overlapping) is not trusted: the run then
// falls back to dense mode, which gives the same minimum. In sparse mode
// J^T J stays sparse and each damped system is solved by a sparse Cholesky
// factorisation (sparse_normal.h); the dense products and solve below serve
// dense mode and other callers.
//
// Thread safety: one object serves one minimisation at a time; it runs on the
// calling thread and waits for every evaluation. The evaluation callback may
// spread its work over the worker pool.

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/registration/solver/progress_info.h"

namespace orx::OxRegistration {

// Writes the m residuals of p into f. A full evaluation passes -1, -1 and no
// ranges. While the Jacobian is built, changedIndex is the parameter just
// perturbed, previousIndex the one perturbed before it (0 for the first) and
// ranges that parameter's residual ranges (none in dense mode); the callback
// then needs to fill only the listed residuals.
using slm_evaluate_callback = void (*)(int n, double* p, int m, double* f, void* data,
                                       int previousIndex, int changedIndex, int* ranges);
// Optional companion of the evaluation callback for the sparse Jacobian:
// writes the residuals listed in ranges for p, the Jacobian's point with
// parameter changedIndex (>= 1) perturbed. It must be safe to call from
// several threads at once: it may read the state the evaluation callback
// built in the Jacobian's first call (parameter 0) but changes none.
using slm_column_callback = void (*)(int n, const double* p, int m, double* f, void* data, int changedIndex,
                                     const int* ranges);
// Optional companion of the evaluation callback for line searches: writes
// all m residuals of p into f, the same values as a full evaluation. It
// must be safe to call from several threads at once and may neither change
// nor rely on state that the evaluation callback keeps.
using slm_trial_callback = void (*)(int n, const double* p, int m, double* f, void* data);
// Clamps the trial point pNew in place, knowing the point pOld it came from.
using slm_constraint_callback = void (*)(int n, double* pNew, double* pOld);
// Clamps a step in place.
using slm_step_constraint_callback = void (*)(int n, double* step);
// Progress as (value, maximum); (-1, -1) only keeps the caller responsive.
using slm_progress_callback = void (*)(int value, int maximum);

// Compressed-column sparse matrix (the Jacobian in sparse mode).
struct tmatrix_sparse_ccs {
    int ncols = 0;
    int nrows = 0;
    int nnz = 0;
    double* values = nullptr;   // nnz values, column by column
    int* rowIdx = nullptr;      // row of each value, ascending within a column
    int* colStart = nullptr;    // ncols + 1 entries; colStart[ncols] == nnz
};

// Stop reasons written by sparseLMminimize.
enum : int {
    SLM_STOP_SMALL_GRADIENT = 1,  // largest |J^T f| at most 1e-14, or n < 1
    SLM_STOP_SMALL_STEP = 2,      // |dp|^2 <= 1e-28 |p|^2
    SLM_STOP_MAX_ITERATIONS = 3,  // iteration cap reached
    SLM_STOP_SMALL_COST = 4,      // sum of squares below eps
    SLM_STOP_NU_OVERFLOW = 5,     // damping growth factor stopped growing
    SLM_STOP_MU_STUCK = 6,        // damping stopped growing (or no damping can help)
    SLM_STOP_STALLED = 7,         // RMS improvement or line searches gave out
    SLM_STOP_SMALL_DECREASE = 8,  // a step taken lowered the cost by less than minRelativeDecrease
};

class SparseLM {
public:
    SparseLM();

    // Minimises sum f_i(p)^2 from the start p; returns 1 in every case.
    // On return p holds the best fully evaluated point (a non-finite cost
    // counts as worst), and the evaluation callback's last call was a full
    // evaluation of that point. Every fully evaluated point has passed the
    // constraint callback; the Jacobian's perturbed points may lie up to one
    // difference step beyond it. With robust set, the residuals are taken as
    // squared errors (>= 0) and reweighted with each point's own scale.
    // targets is not read; stopReason, iterations and solves may be null; nnz
    // is recounted from the ranges. A non-positive lineSearchSteps means an
    // unlimited budget; a non-positive minRmsImprovement disables the stall
    // test. Without an evaluation callback nothing runs (stop reason 1).
    // Allocation failure throws std::bad_alloc with p unchanged.
    int sparseLMminimize(int m, int n, double* p, double* targets, slm_evaluate_callback eval,
                         slm_constraint_callback constrain,
                         slm_step_constraint_callback constrainStep, void* data, double eps,
                         int* stopReason, int* iterations, int* solves, int** ranges, int nnz,
                         bool robust, const _tprogress_info* progressInfo,
                         slm_progress_callback progress, int maxIterations, bool plainDamping,
                         double minRmsImprovement, int lineSearchSteps, int lineSearchGiveUps);

    // Dense Jacobian through func, row-major m x n: J(r, i) = (f(p) - f(p + d e_i)) / d with
    // d = max(1e-8, |p_i 1e-4|); f holds f(p), work receives the perturbed
    // residuals; sigma > 0 applies the robust transform to them. p is restored.
    void compute_jacobi(int m, int n, double* p, const double* f, double* work, double* J,
                        double sigma, double* colNorms);
    // The same over the listed residuals only; J gets fresh storage (free it
    // with free_sparse).
    void compute_jacobi_sparse(int m, int n, double* p, const double* f, double* work,
                               int** ranges, tmatrix_sparse_ccs* J, double sigma,
                               double* colNorms);
    static void free_sparse(tmatrix_sparse_ccs* J);

    // JTJ (n x n, both halves written) and J^T f.
    static void JTJ(int m, int n, const double* J, double* out);
    static void JTf(int m, int n, const double* J, const double* f, double* out);
    // entries from compute_JTJ_entries, or null to merge the row lists.
    static void JTJ_sparse(const tmatrix_sparse_ccs* J, const std::vector<int>* entries,
                           double* out);
    // Columns [from, to) of J^T f; to < 0 means every column.
    static void JTf_sparse(const tmatrix_sparse_ccs* J, const double* f, double* out, int from = 0,
                           int to = -1);
    // For every pair i <= j in row order, the intersection of the residual
    // ranges of i and j as (start, length) pairs followed by -1.
    static void compute_JTJ_entries(int n, int** ranges, std::vector<int>* entries);

    // Robust scale of m entries taken as squared errors: the population
    // deviation of their square roots.
    static double get_sigma(const double* f, int m);
    // Replaces every entry e with s = sqrt|e| >= sigma by sign(e)(2 sigma s -
    // sigma^2); with ranges only the listed entries. sigma <= 0 changes nothing.
    static void huber_m(double* f, int m, double sigma, const int* ranges);

    // Solves A x = b by Cholesky factorisation (A n x n, row-major); 1 on
    // success, 0 when A is not symmetric positive definite or x not finite.
    static int Axb_Chol(const double* A, const double* b, double* x, int n);
    static int slm_solve(const double* A, const double* b, double* x, int n);
    // Not provided: solves nothing and returns 0.
    static int Axb_QR(const double* A, const double* b, double* x, int n);

    // Process-wide: solve the sparse mode's normal equations as one dense
    // matrix (the reference that benches and tests compare against).
    static void setDenseReferenceSolve(bool on);

    static double norm_inf(const double* v, int n);
    static double norm_2(const double* v, int n);  // sum of squares
    static double max_diag(const double* A, int n);

    // Wall-time accumulators in milliseconds, summed over runs until tclear.
    int64_t t_func = 0;
    int64_t t_jacobi = 0;
    int64_t t_solve = 0;
    int64_t t_jtf = 0;
    int64_t t_jtj = 0;
    int64_t t_jtj_entries = 0;

    void tstart();
    int64_t tstop();  // milliseconds since tstart
    void tclear();

    // The evaluation callback and its data of the running (or last)
    // minimisation; set them to call the Jacobian routines directly.
    slm_evaluate_callback func = nullptr;
    void* fdata = nullptr;
    // Set before a minimisation to let the sparse Jacobian evaluate columns
    // 1 .. n-1 on the worker pool (when it has enough work to pay); column
    // values are the same as on one thread.
    slm_column_callback columnFunc = nullptr;
    // Set before a minimisation to let a line search evaluate its next trial
    // points side by side on the worker pool, one point per thread. They are
    // taken in order as before, so the run visits, keeps and ends at the same
    // points; only the trials after the one taken are evaluated in vain.
    slm_trial_callback trialFunc = nullptr;
    // Set before a minimisation to end it once a step taken lowers the cost
    // by less than this fraction of it (0: never). At the minimum the line
    // search still finds steps of ~1e-10 of the cost, and without this the
    // run ends only at its stall test, 100 to 200 iterations later.
    double minRelativeDecrease = 0.0;

private:
    friend struct MinimiserRun;
    void evaluateFull(int n, double* p, int m, double* f);
    void addTime(int phase, std::chrono::steady_clock::time_point t0);

    int64_t t_us_[6] = {};  // the accumulators above, in microseconds

    std::chrono::steady_clock::time_point t_begin_{};
    std::chrono::steady_clock::time_point t_end_{};
};

// Builds one residual-range list (new[]-allocated) over the residuals 0..m-1
// for which uses(k) holds, and adds the residuals listed to *total.
template <class Uses>
int* makeResidualRanges(int m, Uses uses, int* total)
{
    std::vector<int> runs;
    int start = -1;
    for (int k = 0; k < m; ++k) {
        const bool on = uses(k);
        if (on && start < 0)
            start = k;
        if (!on && start >= 0) {
            runs.push_back(start);
            runs.push_back(k - start);
            start = -1;
        }
    }
    if (start >= 0) {
        runs.push_back(start);
        runs.push_back(m - start);
    }
    int* list = new int[runs.size() + 2];
    list[0] = int(runs.size() / 2);
    for (size_t q = 0; q < runs.size(); ++q) {
        list[q + 1] = runs[q];
        if (q % 2 == 1)
            *total += runs[q];
    }
    list[runs.size() + 1] = -1;
    return list;
}

// Releases n lists made by makeResidualRanges and their table.
inline void freeResidualRanges(int** ranges, int n)
{
    if (!ranges)
        return;
    for (int i = 0; i < n; ++i)
        delete[] ranges[i];
    delete[] ranges;
}

} // namespace orx::OxRegistration
