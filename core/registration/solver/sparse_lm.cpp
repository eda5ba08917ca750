#include "core/registration/solver/sparse_lm.h"

#include "core/image/thread_pool.h"
#include "core/registration/solver/sparse_normal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

// JAMA's headers expect TNT to be declared first.
#include <tnt/tnt_array1d.h>
#include <tnt/tnt_array2d.h>
#include <jama/jama_cholesky.h>

namespace orx::OxRegistration {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> denseReferenceSolve{false};


bool allFinite(const double* v, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// Checks one parameter's residual ranges against the format (count, then
// ascending non-overlapping (start, length) runs inside 0..m-1, then -1) and
// adds the number of listed residuals to total. Reads stop at the first
// entry that breaks the format.
bool validRangeList(const int* r, int m, int64_t* total)
{
    if (!r)
        return false;
    const int count = r[0];
    if (count < 0 || count > m)
        return false;
    int64_t prevEnd = 0;
    for (int c = 0; c < count; ++c) {
        const int64_t start = r[1 + 2 * c];
        const int64_t len = r[2 + 2 * c];
        if (start < prevEnd || len < 0 || start + len > m)
            return false;
        prevEnd = start + len;
        *total += len;
    }
    return r[1 + 2 * count] == -1;
}

bool validRanges(int n, int m, int** ranges, int* nnz)
{
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        if (!validRangeList(ranges[i], m, &total))
            return false;
    if (total > std::numeric_limits<int>::max())
        return false;
    *nnz = static_cast<int>(total);
    return true;
}

// Applies the robust transform when it is on and returns the cost.
double transformAndCost(double* f, int m, bool robust, double* sigma)
{
    *sigma = robust ? SparseLM::get_sigma(f, m) : 0.0;
    if (robust)
        SparseLM::huber_m(f, m, *sigma, nullptr);
    return SparseLM::norm_2(f, m);
}

} // namespace

SparseLM::SparseLM() = default;

void SparseLM::setDenseReferenceSolve(bool on)
{
    denseReferenceSolve = on;
}

void SparseLM::tstart()
{
    t_begin_ = Clock::now();
}

int64_t SparseLM::tstop()
{
    t_end_ = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(t_end_ - t_begin_).count();
}

void SparseLM::tclear()
{
    t_func = t_jacobi = t_solve = t_jtf = t_jtj = t_jtj_entries = 0;
    for (int64_t& us : t_us_)
        us = 0;
}

void SparseLM::addTime(int phase, std::chrono::steady_clock::time_point t0)
{
    // Summed in microseconds so that many short phases still add up.
    t_us_[phase] += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    int64_t* ms[6] = {&t_func, &t_jacobi, &t_solve, &t_jtf, &t_jtj, &t_jtj_entries};
    *ms[phase] = t_us_[phase] / 1000;
}

double SparseLM::norm_inf(const double* v, int n)
{
    double r = 0.0;
    for (int i = 0; i < n; ++i)
        r = std::max(r, std::fabs(v[i]));
    return r;
}

double SparseLM::norm_2(const double* v, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return s;
}

double SparseLM::max_diag(const double* A, int n)
{
    double r = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i)
        r = std::max(r, A[static_cast<size_t>(i) * n + i]);
    return n > 0 ? r : 0.0;
}

double SparseLM::get_sigma(const double* f, int m)
{
    if (m < 1)
        return 0.0;
    double mean = 0.0;
    for (int i = 0; i < m; ++i)
        mean += std::sqrt(std::fabs(f[i]));
    mean /= m;
    double var = 0.0;
    for (int i = 0; i < m; ++i) {
        const double d = std::sqrt(std::fabs(f[i])) - mean;
        var += d * d;
    }
    return std::sqrt(var / m);
}

void SparseLM::huber_m(double* f, int m, double sigma, const int* ranges)
{
    // With sigma 0 (all entries alike) the rule would map every entry to 0
    // and fake a perfect fit, so the entries stay as they are.
    if (!(sigma > 0.0))
        return;
    auto one = [sigma](double& e) {
        const double s = std::sqrt(std::fabs(e));
        if (s >= sigma)
            e = std::copysign(2.0 * sigma * s - sigma * sigma, e);
    };
    if (!ranges) {
        for (int i = 0; i < m; ++i)
            one(f[i]);
        return;
    }
    for (int c = 0; c < ranges[0]; ++c) {
        const int start = ranges[1 + 2 * c];
        const int end = start + ranges[2 + 2 * c];
        for (int i = start; i < end; ++i)
            one(f[i]);
    }
}

int SparseLM::Axb_Chol(const double* A, const double* b, double* x, int n)
{
    if (n < 0)
        return 0;
    TNT::Array2D<double> a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = A[static_cast<size_t>(i) * n + j];
    JAMA::Cholesky<double> chol(a);
    // JAMA's solve does not look at the SPD flag itself.
    if (!chol.is_spd())
        return 0;
    TNT::Array1D<double> rhs(n);
    for (int i = 0; i < n; ++i)
        rhs[i] = b[i];
    TNT::Array1D<double> sol = chol.solve(rhs);
    if (sol.dim1() != n)
        return 0;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(sol[i]))
            return 0;
    for (int i = 0; i < n; ++i)
        x[i] = sol[i];
    return 1;
}

int SparseLM::slm_solve(const double* A, const double* b, double* x, int n)
{
    return Axb_Chol(A, b, x, n);
}

int SparseLM::Axb_QR(const double*, const double*, double*, int)
{
    return 0;
}

void SparseLM::compute_jacobi(int m, int n, double* p, const double* f, double* work, double* J,
                              double sigma, double* colNorms)
{
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const double pi = p[i];
        const double delta = std::max(1e-8, std::fabs(pi * 1e-4));
        p[i] = pi + delta;
        func(n, p, m, work, fdata, i == 0 ? 0 : i - 1, i, nullptr);
        huber_m(work, m, sigma, nullptr);
        p[i] = pi;
        double norm = 0.0;
        for (int r = 0; r < m; ++r) {
            const double v = (f[r] - work[r]) / delta;
            J[static_cast<size_t>(r) * n + i] = v;
            norm += v * v;
        }
        if (colNorms)
            colNorms[i] = std::sqrt(norm);
    }
    addTime(1, t0);
}

void SparseLM::free_sparse(tmatrix_sparse_ccs* J)
{
    delete[] J->values;
    delete[] J->rowIdx;
    delete[] J->colStart;
    *J = tmatrix_sparse_ccs{};
}

namespace {

// A residual costs 0.1 to 0.5 microseconds, a fork and join of the pool tens
// of microseconds: Jacobians with fewer perturbed residuals than
// kParallelJacobian stay on the calling thread, larger ones are handed out in
// pieces of about kJacobianChunk residuals (runs of whole columns, or parts
// of a long column).
constexpr int64_t kParallelJacobian = 4096;
constexpr int kJacobianChunk = 1024;
constexpr int kPoolSlots = 8;

double differenceStep(double pi)
{
    return std::max(1e-8, std::fabs(pi * 1e-4));
}

// The values of the residuals listed in r of column i, from the perturbed
// residuals in work, stored from position pos on.
void storeValues(const int* r, const double* f, const double* work, double delta, int pos, tmatrix_sparse_ccs* J)
{
    for (int c = 0; c < r[0]; ++c) {
        const int start = r[1 + 2 * c];
        const int end = start + r[2 + 2 * c];
        for (int row = start; row < end; ++row) {
            J->values[pos] = (f[row] - work[row]) / delta;
            J->rowIdx[pos] = row;
            ++pos;
        }
    }
}

void storeNorm(const tmatrix_sparse_ccs* J, int i, double* colNorms)
{
    double norm = 0.0;
    for (int k = J->colStart[i]; k < J->colStart[i + 1]; ++k)
        norm += J->values[k] * J->values[k];
    colNorms[i] = std::sqrt(norm);
}

// Part of one column: its residual ranges and the position of its first
// value in the column.
struct ColumnPiece {
    int column;
    const int* ranges;
    int offset;
    int list;  // index of a split list, or -1 for the column's own ranges
};

struct ColumnJob {
    slm_column_callback column;
    void* data;
    int m, n;
    const double* p;
    const double* f;
    tmatrix_sparse_ccs* J;
    double sigma;
    const std::vector<ColumnPiece>* pieces;
    const std::vector<int>* itemStart;  // first piece of every work item, then the piece count
    std::vector<double>* points;        // one copy of p per pool slot
    std::vector<double>* buffers;       // one residual buffer per pool slot
};

void columnItem(int item, void* raw)
{
    const auto* job = static_cast<const ColumnJob*>(raw);
    const int slot = std::clamp(FuncThread::getThreadSlot(), 0, kPoolSlots - 1);
    std::vector<double>& point = job->points[slot];
    double* work = job->buffers[slot].data();
    std::copy(job->p, job->p + job->n, point.begin());
    for (int k = (*job->itemStart)[size_t(item)]; k < (*job->itemStart)[size_t(item) + 1]; ++k) {
        const ColumnPiece& piece = (*job->pieces)[size_t(k)];
        const int i = piece.column;
        const double pi = point[size_t(i)];
        const double delta = differenceStep(pi);
        point[size_t(i)] = pi + delta;
        job->column(job->n, point.data(), job->m, work, job->data, i, piece.ranges);
        SparseLM::huber_m(work, job->m, job->sigma, piece.ranges);
        point[size_t(i)] = pi;
        storeValues(piece.ranges, job->f, work, delta, job->J->colStart[i] + piece.offset, job->J);
    }
}

// Cuts the ranges r into lists of at most `size` residuals each.
std::vector<std::vector<int>> splitRanges(const int* r, int size)
{
    std::vector<std::vector<int>> out;
    std::vector<int> runs;
    int load = 0;
    auto flush = [&]() {
        std::vector<int> list{int(runs.size() / 2)};
        list.insert(list.end(), runs.begin(), runs.end());
        list.push_back(-1);
        out.push_back(std::move(list));
        runs.clear();
        load = 0;
    };
    for (int c = 0; c < r[0]; ++c) {
        int start = r[1 + 2 * c];
        int left = r[2 + 2 * c];
        while (left > 0) {
            const int take = std::min(left, size - load);
            runs.push_back(start);
            runs.push_back(take);
            load += take;
            start += take;
            left -= take;
            if (load == size)
                flush();
        }
    }
    if (!runs.empty())
        flush();
    return out;
}

int listed(const int* r)
{
    int total = 0;
    for (int c = 0; c < r[0]; ++c)
        total += r[2 + 2 * c];
    return total;
}

} // namespace

void SparseLM::compute_jacobi_sparse(int m, int n, double* p, const double* f, double* work,
                                     int** ranges, tmatrix_sparse_ccs* J, double sigma,
                                     double* colNorms)
{
    const Clock::time_point t0 = Clock::now();
    int nnz = 0;
    for (int i = 0; i < n; ++i)
        nnz += listed(ranges[i]);
    if (!J->values || J->nnz != nnz || J->ncols != n) {
        free_sparse(J);
        J->values = new double[std::max(nnz, 1)];
        J->rowIdx = new int[std::max(nnz, 1)];
        J->colStart = new int[n + 1];
    }
    J->ncols = n;
    J->nrows = m;
    J->nnz = nnz;
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        J->colStart[i] = pos;
        pos += listed(ranges[i]);
    }
    J->colStart[n] = pos;

    // Column i's residuals listed in r, through the evaluation callback.
    auto evaluateColumn = [&](int i, int* r) {
        const double pi = p[i];
        const double delta = differenceStep(pi);
        p[i] = pi + delta;
        func(n, p, m, work, fdata, i == 0 ? 0 : i - 1, i, r);
        huber_m(work, m, sigma, r);
        p[i] = pi;
        storeValues(r, f, work, delta, J->colStart[i], J);
    };
    if (!(columnFunc && n > 0 && FuncThread::numberOfCores() > 1 && nnz >= kParallelJacobian)) {
        for (int i = 0; i < n; ++i) {
            evaluateColumn(i, ranges[i]);
            if (colNorms)
                storeNorm(J, i, colNorms);
        }
        addTime(1, t0);
        return;
    }

    // The evaluation callback takes the first piece of column 0 (and so
    // prepares its state at this point); the pool takes the rest.
    std::vector<std::vector<int>> lists;
    std::vector<ColumnPiece> pieces;
    std::vector<int> itemStart;
    int load = 0;
    for (int i = 0; i < n; ++i) {
        const int length = listed(ranges[i]);
        if (length > kJacobianChunk || i == 0) {
            size_t first = lists.size();
            for (std::vector<int>& l : splitRanges(ranges[i], kJacobianChunk))
                lists.push_back(std::move(l));
            int offset = 0;
            for (size_t k = first; k < lists.size(); ++k) {
                if (i > 0 || k > first) {
                    itemStart.push_back(int(pieces.size()));
                    pieces.push_back({i, nullptr, offset, int(k)});
                }
                offset += listed(lists[k].data());
            }
            load = kJacobianChunk;
            continue;
        }
        if (load + length > kJacobianChunk) {
            itemStart.push_back(int(pieces.size()));
            load = 0;
        }
        pieces.push_back({i, ranges[i], 0, -1});
        load += length;
    }
    itemStart.push_back(int(pieces.size()));
    // Split pieces point into lists, which no longer grows.
    for (ColumnPiece& piece : pieces)
        if (piece.list >= 0)
            piece.ranges = lists[size_t(piece.list)].data();
    evaluateColumn(0, lists.empty() ? ranges[0] : lists[0].data());
    std::vector<double> points[kPoolSlots], buffers[kPoolSlots];
    for (int s = 0; s < kPoolSlots; ++s) {
        points[s].assign(size_t(n), 0.0);
        buffers[s].assign(size_t(m), 0.0);
    }
    ColumnJob job{columnFunc, fdata, m, n, p, f, J, sigma, &pieces, &itemStart, points, buffers};
    multiThreadedLoop(columnItem, &job, sizeof job, 0, int(itemStart.size()) - 1, nullptr, 0, 1, 1, 0);
    if (colNorms)
        for (int i = 0; i < n; ++i)
            storeNorm(J, i, colNorms);
    addTime(1, t0);
}

void SparseLM::JTJ(int m, int n, const double* J, double* out)
{
    const size_t nn = static_cast<size_t>(n);
    std::fill(out, out + nn * nn, 0.0);
    for (int r = 0; r < m; ++r) {
        const double* row = J + static_cast<size_t>(r) * nn;
        for (int i = 0; i < n; ++i) {
            const double a = row[i];
            if (a == 0.0)
                continue;
            double* o = out + i * nn;
            for (int j = i; j < n; ++j)
                o[j] += a * row[j];
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            out[j * nn + i] = out[i * nn + j];
}

void SparseLM::JTf(int m, int n, const double* J, const double* f, double* out)
{
    std::fill(out, out + n, 0.0);
    for (int r = 0; r < m; ++r) {
        const double* row = J + static_cast<size_t>(r) * n;
        for (int i = 0; i < n; ++i)
            out[i] += row[i] * f[r];
    }
}

void SparseLM::JTf_sparse(const tmatrix_sparse_ccs* J, const double* f, double* out, int from, int to)
{
    for (int i = from; i < (to < 0 ? J->ncols : to); ++i) {
        double s = 0.0;
        for (int k = J->colStart[i]; k < J->colStart[i + 1]; ++k)
            s += J->values[k] * f[J->rowIdx[k]];
        out[i] = s;
    }
}

void SparseLM::JTJ_sparse(const tmatrix_sparse_ccs* J, const std::vector<int>* entries,
                          double* out)
{
    const int n = J->ncols;
    const size_t nn = static_cast<size_t>(n);
    size_t e = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            int a = J->colStart[i];
            int b = J->colStart[j];
            const int aEnd = J->colStart[i + 1];
            const int bEnd = J->colStart[j + 1];
            double s = 0.0;
            if (entries) {
                // Both columns hold every row of each intersection run, in order.
                for (; (*entries)[e] != -1; e += 2) {
                    const int start = (*entries)[e];
                    const int len = (*entries)[e + 1];
                    while (a < aEnd && J->rowIdx[a] < start)
                        ++a;
                    while (b < bEnd && J->rowIdx[b] < start)
                        ++b;
                    for (int k = 0; k < len; ++k)
                        s += J->values[a + k] * J->values[b + k];
                    a += len;
                    b += len;
                }
                ++e;
            } else {
                while (a < aEnd && b < bEnd) {
                    if (J->rowIdx[a] < J->rowIdx[b])
                        ++a;
                    else if (J->rowIdx[b] < J->rowIdx[a])
                        ++b;
                    else
                        s += J->values[a++] * J->values[b++];
                }
            }
            out[i * nn + j] = s;
            out[j * nn + i] = s;
        }
    }
}

void SparseLM::compute_JTJ_entries(int n, int** ranges, std::vector<int>* entries)
{
    entries->clear();
    entries->reserve(static_cast<size_t>(n) * (n + 1) / 2 + 2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int* ri = ranges[i];
        for (int j = i; j < n; ++j) {
            const int* rj = ranges[j];
            int a = 0;
            int b = 0;
            while (a < ri[0] && b < rj[0]) {
                const int as = ri[1 + 2 * a], ae = as + ri[2 + 2 * a];
                const int bs = rj[1 + 2 * b], be = bs + rj[2 + 2 * b];
                const int s = std::max(as, bs);
                const int t = std::min(ae, be);
                if (s < t) {
                    entries->push_back(s);
                    entries->push_back(t - s);
                }
                if (ae < be)
                    ++a;
                else
                    ++b;
            }
            entries->push_back(-1);
        }
    }
}

void SparseLM::evaluateFull(int n, double* p, int m, double* f)
{
    const Clock::time_point t0 = Clock::now();
    func(n, p, m, f, fdata, -1, -1, nullptr);
    addTime(0, t0);
}

namespace {

// Trial points of one line-search batch, one per pool index.
struct TrialBatch {
    slm_trial_callback func;
    void* data;
    int m, n;
    const std::vector<double>* points; // count x n
    std::vector<double>* residuals;    // count x m
};

void trialItem(int k, void* raw)
{
    const auto* b = static_cast<const TrialBatch*>(raw);
    b->func(b->n, b->points->data() + size_t(k) * size_t(b->n), b->m,
            b->residuals->data() + size_t(k) * size_t(b->m), b->data);
}

// A batch pays once a trial evaluation outweighs a fork and join of the pool.
constexpr int kParallelTrialResiduals = 256;

} // namespace

// One run of the minimiser: the state of the damped Gauss-Newton iteration
// (Levenberg-Marquardt, Nielsen's damping update) with its fall-backs, so that
// sparseLMminimize reads as its steps.
struct MinimiserRun {
    SparseLM& lm;
    int m, n;
    double* p;
    slm_constraint_callback constrain;
    slm_step_constraint_callback constrainStep;
    double eps;
    int& stop;
    int& iter;
    int& nsolve;
    int** ranges;
    bool robust;
    bool plainDamping;
    double minRmsImprovement;
    int lineSearchSteps, lineSearchGiveUps;
    bool sparse = false;

    MinimiserRun(SparseLM& lm_, int m_, int n_, double* p_, slm_constraint_callback c, slm_step_constraint_callback cs,
                 double eps_, int& stop_, int& iter_, int& nsolve_, int** ranges_, bool robust_, bool plain,
                 double minRms, int steps, int giveUpsAllowed)
        : lm(lm_), m(m_), n(n_), p(p_), constrain(c), constrainStep(cs), eps(eps_), stop(stop_), iter(iter_),
          nsolve(nsolve_), ranges(ranges_), robust(robust_), plainDamping(plain), minRmsImprovement(minRms),
          lineSearchSteps(steps), lineSearchGiveUps(giveUpsAllowed)
    {
    }

    size_t nn = 0;
    std::vector<double> f, fq, work, jtj, A, g, delta, q, best, colNorms, Jd;
    // Sparse mode keeps J^T J sparse and solves it by a sparse Cholesky.
    SparseNormalEquations normal;
    struct SparseGuard {
        tmatrix_sparse_ccs J;
        ~SparseGuard() { SparseLM::free_sparse(&J); }
    } js;

    double sigma = 0.0, sigmaQ = 0.0;
    double F = 0.0;
    double bestF = 0.0;
    bool lastFullIsP = true;
    bool trialOffModel = false; // q and fq came from the trial callback
    double nu = 2.0, mu = 0.0, prevRms = -1.0;
    int giveUps = 0;
    bool pgFlag = false;
    double pgSaved = 0.0;

    // A non-finite cost counts as worse than any other.
    static double rank(double cost) { return std::isfinite(cost) ? cost : std::numeric_limits<double>::infinity(); }

    // Everything is allocated before p is touched, so a failed allocation
    // leaves the caller's point as it was.
    void allocate(int sparseNnz, int maxIterations)
    {
        nn = sparse ? 0 : static_cast<size_t>(n) * n;
        for (auto* v : {&f, &fq, &work})
            v->assign(size_t(m), 0.0);
        jtj.assign(nn, 0.0);
        A.assign(nn, 0.0);
        for (auto* v : {&g, &delta, &q, &best, &colNorms})
            v->assign(size_t(n), 0.0);
        Jd.assign(sparse ? 0 : static_cast<size_t>(m) * n, 0.0);
        tmatrix_sparse_ccs& Js = js.J;
        if (sparse && maxIterations >= 1) {
            const auto t0 = std::chrono::steady_clock::now();
            normal.analyse(n, m, ranges);
            lm.addTime(5, t0);
            Js.values = new double[std::max(sparseNnz, 1)];
            Js.rowIdx = new int[std::max(sparseNnz, 1)];
            Js.colStart = new int[n + 1];
            Js.ncols = n;
            Js.nrows = m;
            Js.nnz = sparseNnz;
        }
    }

    void start()
    {
        if (constrain && n > 0)
            constrain(n, p, p);
        lm.evaluateFull(n, p, m, f.data());
        F = transformAndCost(f.data(), m, robust, &sigma);
        std::copy(p, p + n, best.begin());
        bestF = rank(F);
        lastFullIsP = true;
    }

    void keepBest(const double* point, double cost)
    {
        if (rank(cost) < bestF) {
            bestF = cost;
            std::copy(point, point + n, best.begin());
        }
    }

    // Evaluates the trial point q into fq and returns its cost.
    double evalTrial()
    {
        if (constrain)
            constrain(n, q.data(), p);
        lm.evaluateFull(n, q.data(), m, fq.data());
        lastFullIsP = false;
        trialOffModel = false;
        const double cost = transformAndCost(fq.data(), m, robust, &sigmaQ);
        keepBest(q.data(), cost);
        return cost;
    }

    // Jacobian and normal equations at the current point; false when they are
    // not finite (no damping can cure that).
    bool buildNormalEquations(int k)
    {
        lastFullIsP = false;
        if (sparse) {
            lm.compute_jacobi_sparse(m, n, p, f.data(), work.data(), ranges, &js.J, sigma, colNorms.data());
            auto t0 = std::chrono::steady_clock::now();
            normal.assemble(js.J, f.data(), g.data());
            lm.addTime(4, t0);
        } else {
            lm.compute_jacobi(m, n, p, f.data(), work.data(), Jd.data(), sigma, colNorms.data());
            auto t0 = std::chrono::steady_clock::now();
            SparseLM::JTJ(m, n, Jd.data(), jtj.data());
            lm.addTime(4, t0);
            t0 = std::chrono::steady_clock::now();
            SparseLM::JTf(m, n, Jd.data(), f.data(), g.data());
            lm.addTime(3, t0);
        }
        if (SparseLM::norm_inf(g.data(), n) <= 1e-14)
            stop = SLM_STOP_SMALL_GRADIENT;
        if (k == 1)
            mu = 0.01 * std::max(0.0, sparse ? normal.maxDiagonal() : SparseLM::max_diag(jtj.data(), n));
        if (!(sparse ? normal.allFinite() : allFinite(jtj.data(), nn)) || !allFinite(g.data(), n)) {
            stop = SLM_STOP_MU_STUCK;
            return false;
        }
        return true;
    }

    void updateMu(double newCost)
    {
        double dL = 0.0;
        for (int i = 0; i < n; ++i)
            dL += delta[i] * (mu * delta[i] + g[i]);
        if (dL > 0.0) {
            const double t = 2.0 * (F - newCost) / dL - 1.0;
            mu *= std::max(0.33333333, 1.0 - t * t * t);
        } else {
            mu = std::min(mu, newCost);
        }
    }

    void takeTrial(double newCost, int k)
    {
        // Also ends a run on a step that raised the cost (an exhausted
        // gradient search); the best point is kept either way.
        const bool small = lm.minRelativeDecrease > 0.0 && !(F - newCost >= lm.minRelativeDecrease * F);
        std::copy(q.begin(), q.end(), p);
        std::swap(f, fq);
        sigma = sigmaQ;
        F = newCost;
        // A point from a trial batch was not evaluated through the callback.
        lastFullIsP = !trialOffModel;
        if (small)
            stop = SLM_STOP_SMALL_DECREASE;
        if (k % 100 == 0) {
            const double r = m > 0 ? std::sqrt(newCost / m) : 0.0;
            if (prevRms >= 0.0 && minRmsImprovement > 0.0 && prevRms - r < minRmsImprovement)
                stop = SLM_STOP_STALLED;
            else
                prevRms = r;
        }
        nu = 2.0;
    }

    // (J^T J + mu I) delta = g; false when the system is not positive definite.
    bool solveDampedStep()
    {
        ++nsolve;
        if (sparse && !denseReferenceSolve) {
            const auto t0 = std::chrono::steady_clock::now();
            const bool solved = normal.solveDamped(mu, g.data(), delta.data());
            lm.addTime(2, t0);
            return solved;
        }
        if (sparse) {
            A.resize(static_cast<size_t>(n) * n);
            normal.toDense(A.data());
        } else {
            std::copy(jtj.begin(), jtj.end(), A.begin());
        }
        for (int i = 0; i < n; ++i)
            A[static_cast<size_t>(i) * n + i] += mu;
        const auto t0 = std::chrono::steady_clock::now();
        const bool solved = SparseLM::Axb_Chol(A.data(), g.data(), delta.data(), n) == 1;
        lm.addTime(2, t0);
        return solved;
    }

    // Armijo backtracking along the damped step (d: the directional
    // derivative); Fq: the cost of the damped trial, kept when no trial runs.
    double backtrack(double d, double Fq)
    {
        const int batch = lm.trialFunc && m >= kParallelTrialResiduals
                              ? std::clamp(FuncThread::numberOfCores(), 1, kMaxTrialBatch)
                              : 1;
        if (batch > 1)
            return backtrackInBatches(d, Fq, batch);
        // The first trial (t = 1) is the damped trial itself, whose cost,
        // residuals and place among the best points are already at hand.
        int trials = 0;
        for (double t = 1.0; t > 1e-12 && stop == 0; t *= 0.9) {
            if (trials > 0) {
                for (int i = 0; i < n; ++i)
                    q[i] = p[i] + t * delta[i];
                Fq = evalTrial();
            }
            ++trials;
            if (Fq <= F + 2.0 * t * 1e-4 * d)
                break;
            if (lineSearchSteps > 0 && trials > lineSearchSteps) {
                if (++giveUps >= lineSearchGiveUps)
                    stop = SLM_STOP_STALLED;
                break;
            }
        }
        pgFlag = false;
        return Fq;
    }

    static constexpr int kMaxTrialBatch = 8;
    std::vector<double> batchPoints, batchResiduals;

    // The same search, its trials evaluated batch by batch on the pool.
    double backtrackInBatches(double d, double Fq, int batch)
    {
        int trials = 0;
        double t = 1.0;
        bool first = true, done = false;
        // One trial's outcome, in the order of the plain search.
        auto judge = [&](double cost) {
            ++trials;
            if (cost <= F + 2.0 * t * 1e-4 * d)
                return true;
            if (lineSearchSteps > 0 && trials > lineSearchSteps) {
                if (++giveUps >= lineSearchGiveUps)
                    stop = SLM_STOP_STALLED;
                return true;
            }
            return false;
        };
        while (!done && t > 1e-12 && stop == 0) {
            if (first) {
                first = false;
                done = judge(Fq);
                t *= 0.9;
                continue;
            }
            std::vector<double> ts;
            for (double u = t; int(ts.size()) < batch && u > 1e-12; u *= 0.9) {
                if (lineSearchSteps > 0 && trials + int(ts.size()) > lineSearchSteps)
                    break;
                ts.push_back(u);
            }
            const int count = int(ts.size());
            batchPoints.resize(size_t(count) * size_t(n));
            batchResiduals.resize(size_t(count) * size_t(m));
            for (int k = 0; k < count; ++k) {
                double* point = batchPoints.data() + size_t(k) * size_t(n);
                for (int i = 0; i < n; ++i)
                    point[i] = p[i] + ts[size_t(k)] * delta[i];
                if (constrain)
                    constrain(n, point, p);
            }
            const auto t0 = std::chrono::steady_clock::now();
            TrialBatch job{lm.trialFunc, lm.fdata, m, n, &batchPoints, &batchResiduals};
            multiThreadedLoop(trialItem, &job, sizeof job, 0, count, nullptr, 0, 1, 1, 0);
            lm.addTime(0, t0);
            for (int k = 0; k < count && !done; ++k) {
                t = ts[size_t(k)];
                std::copy(batchPoints.begin() + long(k) * n, batchPoints.begin() + long(k + 1) * n, q.begin());
                std::copy(batchResiduals.begin() + long(k) * m, batchResiduals.begin() + long(k + 1) * m,
                          fq.begin());
                lastFullIsP = false;
                trialOffModel = true;
                Fq = transformAndCost(fq.data(), m, robust, &sigmaQ);
                keepBest(q.data(), Fq);
                done = judge(Fq);
            }
            t *= 0.9;
        }
        pgFlag = false;
        return Fq;
    }

    // Projected steepest descent (g points uphill here); Fq as for backtrack.
    double projectedGradient(double Fq)
    {
        const double t0pg = std::min(1.0, 100.0 / (std::sqrt(SparseLM::norm_2(g.data(), n)) + 1.0));
        double t = pgFlag ? pgSaved : t0pg;
        while (t > 1e-18) {
            for (int i = 0; i < n; ++i)
                delta[i] = -t * g[i];
            if (constrainStep)
                constrainStep(n, delta.data());
            for (int i = 0; i < n; ++i)
                q[i] = p[i] + delta[i];
            Fq = evalTrial();
            const double s = dot(g.data(), delta.data(), n);
            if (pgFlag && Fq <= F + 1.99998 * s) {
                pgFlag = false;
                t = t0pg * 0.9;
                continue;
            }
            if (Fq <= F + 0.0002 * s)
                break;
            t *= 0.9;
        }
        pgFlag = true;
        pgSaved = t;
        return Fq;
    }

    enum class Outcome { Accepted, Raise, EndRun };

    // The damped step failed to lower the cost enough: search along it, or
    // along the gradient when it does not point downhill.
    Outcome fallBack(double pNorm, int k, double Fq)
    {
        const double d = -dot(g.data(), delta.data(), n);
        for (int i = 0; i < n; ++i)
            g[i] = -g[i];
        const double stepNorm2 = SparseLM::norm_2(delta.data(), n);
        Fq = d <= -1e-8 * std::pow(stepNorm2, 1.05) ? backtrack(d, Fq) : projectedGradient(Fq);
        if (!std::isfinite(Fq)) {
            // Nothing usable along this direction: damp harder instead.
            for (int i = 0; i < n; ++i)
                g[i] = -g[i];
            return Outcome::Raise;
        }
        double moved = 0.0;
        for (int i = 0; i < n; ++i)
            moved += (q[i] - p[i]) * (q[i] - p[i]);
        if (moved <= 1e-28 * pNorm) {
            stop = SLM_STOP_SMALL_STEP;
            return Outcome::EndRun;
        }
        updateMu(Fq);
        takeTrial(Fq, k);
        return Outcome::Accepted;
    }

    // One damped step and its trial point.
    Outcome tryStep(int k)
    {
        if (!solveDampedStep())
            return Outcome::Raise;
        const double pNorm = SparseLM::norm_2(p, n);
        if (SparseLM::norm_2(delta.data(), n) <= 1e-28 * pNorm) {
            stop = SLM_STOP_SMALL_STEP;
            return Outcome::EndRun;
        }
        if (constrainStep)
            constrainStep(n, delta.data());
        for (int i = 0; i < n; ++i)
            q[i] = p[i] + delta[i];
        const double Fq = evalTrial();
        if (Fq < 0.9999000025 * F) {
            if (Fq < eps)
                stop = SLM_STOP_SMALL_COST;
            updateMu(Fq);
            takeTrial(Fq, k);
            return Outcome::Accepted;
        }
        return plainDamping ? Outcome::Raise : fallBack(pNorm, k, Fq);
    }

    // mu * nu, or the stop reason when damping cannot grow any further.
    bool raiseDamping()
    {
        if (mu * nu <= mu) {
            stop = SLM_STOP_MU_STUCK;
        } else if (2.0 * nu <= nu) {
            stop = SLM_STOP_NU_OVERFLOW;
        } else {
            mu *= nu;
            nu = 2.0 * nu > 16.0 ? 2.0 : 2.0 * nu;
        }
        return stop == 0;
    }

    // Steps with growing damping until one is taken; false ends the run.
    bool iteration(int k)
    {
        for (;;) {
            const Outcome o = tryStep(k);
            if (o == Outcome::Accepted)
                return true;
            if (o == Outcome::EndRun || !raiseDamping())
                return false;
        }
    }

    // The best point visited, with the caller's evaluation state at it.
    void finish(int maxIterations)
    {
        if (iter >= maxIterations)
            stop = SLM_STOP_MAX_ITERATIONS;
        if (bestF < rank(F)) {
            std::copy(best.begin(), best.end(), p);
            lastFullIsP = false;
        }
        if (!lastFullIsP)
            lm.evaluateFull(n, p, m, f.data());
    }
};

int SparseLM::sparseLMminimize(int m, int n, double* p, double* /*targets*/,
                               slm_evaluate_callback eval, slm_constraint_callback constrain,
                               slm_step_constraint_callback constrainStep, void* data, double eps,
                               int* stopReason, int* iterations, int* solves, int** ranges,
                               int /*nnz*/, bool robust, const _tprogress_info* progressInfo,
                               slm_progress_callback progress, int maxIterations,
                               bool plainDamping, double minRmsImprovement, int lineSearchSteps,
                               int lineSearchGiveUps)
{
    int stopLocal = 0, itLocal = 0, solvesLocal = 0;
    int& stop = stopReason ? *stopReason : stopLocal;
    int& iter = iterations ? *iterations : itLocal;
    int& nsolve = solves ? *solves : solvesLocal;
    stop = 0;
    iter = 0;
    nsolve = 0;
    m = std::max(m, 0);
    n = std::max(n, 0);
    if (!eval || (n > 0 && !p)) {
        stop = SLM_STOP_SMALL_GRADIENT;
        return 1;
    }
    func = eval;
    fdata = data;

    MinimiserRun run(*this, m, n, p, constrain, constrainStep, eps, stop, iter, nsolve, ranges, robust, plainDamping,
                     minRmsImprovement, lineSearchSteps, lineSearchGiveUps);
    int sparseNnz = 0;
    run.sparse = ranges && validRanges(n, m, ranges, &sparseNnz);
    run.allocate(sparseNnz, maxIterations);
    run.start();
    if (run.F <= eps)
        stop = SLM_STOP_SMALL_COST;

    double progressCur = progressInfo ? progressInfo->from : 0.0;
    for (int k = 1; stop == 0 && maxIterations >= 1; ++k) {
        iter = k;
        if (progressInfo) {
            progressCur += (progressInfo->to - progressCur) * 0.1;
            if (progress)
                progress(static_cast<int>(progressCur * 100.0), static_cast<int>(progressInfo->scale * 100.0));
        } else if (progress) {
            progress(-1, -1);
        }
        if (n < 1) {
            stop = SLM_STOP_SMALL_GRADIENT;
            break;
        }
        if (!run.buildNormalEquations(k))
            break;
        if (!run.iteration(k) || stop != 0 || k >= maxIterations)
            break;
    }
    run.finish(maxIterations);
    return 1;
}

} // namespace orx::OxRegistration
