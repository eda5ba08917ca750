// Solve time and iteration counts of the sparse Levenberg-Marquardt solver on
// a synthetic registration-like problem of growing size: K blocks of four
// parameters (2D similarity: tx, ty, angle, log scale), each block linked to
// its next and its third-next neighbour by 8 shared points, block 0 held by a
// prior. Prints one line per size and mode.

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/image/thread_pool.h"
#include "core/registration/solver/sparse_lm.h"

using orx::OxRegistration::SparseLM;

namespace {

// Both local points come from one world point, so at the true parameters they map back to the same
// place and the link's residuals vanish up to rounding.
struct Link {
    int a, b;
    double ua[2], ub[2];  // the point in the local frames of a and b
};

struct Problem {
    int K = 0;
    int m = 0;
    int n = 0;
    std::vector<Link> links;               // residuals 4 + 2 l, 4 + 2 l + 1
    std::vector<double> truth;
    // Each entry is a count, then that many pairs of first residual and length, then -1. It tells
    // the solver which residuals a parameter can change.
    std::vector<std::vector<int>> ranges;  // per parameter
};

// Scales, rotates, then shifts. The scale is stored as a logarithm, so exp keeps it positive
// whatever step the solver takes.
void toWorld(const double* q, const double u[2], double out[2])
{
    const double s = std::exp(q[3]), c = std::cos(q[2]), sn = std::sin(q[2]);
    out[0] = q[0] + s * (c * u[0] - sn * u[1]);
    out[1] = q[1] + s * (sn * u[0] + c * u[1]);
}

// The exact inverse of toWorld: subtract the shift, turn back with the transposed rotation, divide
// by the scale. The two must change together, or the truth no longer solves the problem.
void toLocal(const double* q, const double w[2], double out[2])
{
    const double s = std::exp(q[3]), c = std::cos(q[2]), sn = std::sin(q[2]);
    const double dx = w[0] - q[0], dy = w[1] - q[1];
    out[0] = (c * dx + sn * dy) / s;
    out[1] = (-sn * dx + c * dy) / s;
}

// Draws the true parameters, derives the shared points from them and lists the residuals each
// parameter touches. The same K and seed give the same problem.
Problem makeProblem(int K, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Problem pr;
    pr.K = K;
    pr.n = 4 * K;
    for (int k = 0; k < K; ++k) {
        pr.truth.push_back(1.5 * k + 0.2 * u(rng));
        pr.truth.push_back(0.3 * u(rng));
        pr.truth.push_back(0.2 * u(rng));
        pr.truth.push_back(0.1 * u(rng));
    }
    for (int a = 0; a < K; ++a) {
        for (int step : {1, 3}) {
            const int b = a + step;
            // The last blocks lack some neighbours. For K = 10 there are 9 + 7 = 16 pairs, so 128
            // links, and m becomes 4 + 256 = 260.
            if (b >= K)
                continue;
            for (int i = 0; i < 8; ++i) {
                Link l{a, b, {}, {}};
                // The point lies within 1 of the midpoint between the two blocks in x, and within
                // 1 of zero in y.
                const double w[2] = {0.5 * (pr.truth[4 * a] + pr.truth[4 * b]) + u(rng),
                                     u(rng)};
                toLocal(&pr.truth[4 * a], w, l.ua);
                toLocal(&pr.truth[4 * b], w, l.ub);
                pr.links.push_back(l);
            }
        }
    }
    pr.m = 4 + 2 * static_cast<int>(pr.links.size());
    for (int i = 0; i < pr.n; ++i) {
        const int k = i / 4;
        std::vector<int> rows;
        // The prior ties parameter i of block 0 to residual i alone.
        if (k == 0)
            rows.push_back(i);
        // Links are visited in ascending order, so rows comes out sorted, which the merging of
        // neighbours below depends on.
        for (size_t l = 0; l < pr.links.size(); ++l)
            if (pr.links[l].a == k || pr.links[l].b == k) {
                rows.push_back(4 + 2 * static_cast<int>(l));
                rows.push_back(5 + 2 * static_cast<int>(l));
            }
        // Joins consecutive rows into runs. With K = 10, parameter 0 touches row 0 and rows 4 to
        // 35 and yields {2, 0, 1, 4, 32, -1}; for parameter 3 the prior row adjoins the links and
        // the result is {1, 3, 33, -1}.
        std::vector<int> r{0};
        for (size_t s = 0; s < rows.size();) {
            size_t e = s + 1;
            while (e < rows.size() && rows[e] == rows[e - 1] + 1)
                ++e;
            r.push_back(rows[s]);
            r.push_back(static_cast<int>(e - s));
            ++r[0];
            s = e;
        }
        r.push_back(-1);
        pr.ranges.push_back(r);
    }
    return pr;
}

// Writes f[r] and nothing else, which lets the callers below evaluate any subset in any order.
// Residual 9 belongs to link (9 - 4) / 2 = 2, and the remainder 1 selects its y difference.
void residual(const Problem& pr, const double* p, double* f, int r)
{
    if (r < 4) {
        // The weight of 10 holds block 0 at its truth. Links alone would leave the whole chain
        // free to move, turn and scale together.
        f[r] = 10.0 * (p[r] - pr.truth[r]);
        return;
    }
    const Link& l = pr.links[(r - 4) / 2];
    double wa[2], wb[2];
    toWorld(p + 4 * l.a, l.ua, wa);
    toWorld(p + 4 * l.b, l.ub, wb);
    f[r] = wa[(r - 4) % 2] - wb[(r - 4) % 2];
}

void slm_evaluate_bench(int, double* p, int m, double* f, void* data, int, int, int* ranges)
{
    const auto& pr = *static_cast<const Problem*>(data);
    // Null ranges ask for all m residuals. Otherwise only the listed runs are written and the rest
    // of f keeps its values.
    if (!ranges) {
        for (int r = 0; r < m; ++r)
            residual(pr, p, f, r);
        return;
    }
    for (int c = 0; c < ranges[0]; ++c)
        for (int r = ranges[1 + 2 * c]; r < ranges[1 + 2 * c] + ranges[2 + 2 * c]; ++r)
            residual(pr, p, f, r);
}

// The same evaluation spread over the worker pool: chunks of residuals for a
// full evaluation, one range per index for a perturbed one.
struct EvalJob {
    const Problem* pr;
    const double* p;
    double* f;
    const int* ranges;
    int m;
};
// Residuals per task of a full evaluation. The count is rounded up: m = 260 gives 5 tasks, the
// last with only 4 residuals.
constexpr int kChunk = 64;

void slm_residuals_loop(int index, void* data)
{
    const auto* job = static_cast<const EvalJob*>(data);
    int from = index * kChunk;
    int to = std::min(job->m, from + kChunk);
    // For a perturbed evaluation the index picks a run instead of a chunk, and kChunk plays no
    // part.
    if (job->ranges) {
        from = job->ranges[1 + 2 * index];
        to = from + job->ranges[2 + 2 * index];
    }
    // Tasks cover separate residuals, so they write separate elements of f and need no lock.
    for (int r = from; r < to; ++r)
        residual(*job->pr, job->p, job->f, r);
}

void slm_evaluate_pool(int, double* p, int m, double* f, void* data, int, int, int* ranges)
{
    EvalJob job{static_cast<const Problem*>(data), p, f, ranges, m};
    const int count = ranges ? ranges[0] : (m + kChunk - 1) / kChunk;
    orx::multiThreadedParallelLoop(slm_residuals_loop, &job, sizeof job, 0, count, nullptr, 0, 1,
                                   1);
}

// A perturbed column on its own, safe on several threads (the model is stateless).
void slm_column_bench(int, const double* p, int, double* f, void* data, int, const int* ranges)
{
    const auto& pr = *static_cast<const Problem*>(data);
    for (int c = 0; c < ranges[0]; ++c)
        for (int r = ranges[1 + 2 * c]; r < ranges[1 + 2 * c] + ranges[2 + 2 * c]; ++r)
            residual(pr, p, f, r);
}

// pool: full evaluations on the worker pool; columns: sparse Jacobian
// columns on the pool as well.
void run(int K, bool sparse, bool pool, bool columns = false)
{
    // The seed depends on K alone, so all modes of one size solve the same problem.
    Problem pr = makeProblem(K, 1234u + K);
    // These point into the vectors of pr.ranges, which must not be resized while the solver runs.
    std::vector<int*> ptrs;
    for (auto& r : pr.ranges)
        ptrs.push_back(r.data());
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> start = pr.truth;
    // Block 0 starts at its truth. The others are moved by up to 0.3 in position and 0.05 in angle
    // and log scale, and the fixed seed repeats this start in each mode.
    for (int i = 4; i < pr.n; ++i)
        start[i] += (i % 4 < 2 ? 0.3 : 0.05) * u(rng);

    double bestMs = 1e300;
    int stop = 0, iterations = 0, solves = 0;
    double err = 0.0;
    SparseLM timing;
    const int repeats = K >= 160 ? 1 : 3;
    for (int rep = 0; rep < repeats; ++rep) {
        // The solver works on p in place, so each repeat needs a fresh copy of the start.
        std::vector<double> p = start;
        SparseLM lm;
        if (columns)
            lm.columnFunc = slm_column_bench;
        const auto t0 = std::chrono::steady_clock::now();
        lm.sparseLMminimize(pr.m, pr.n, p.data(), nullptr,
                            pool ? slm_evaluate_pool : slm_evaluate_bench, nullptr, nullptr,
                            &pr, 1e-16, &stop, &iterations, &solves,
                            sparse ? ptrs.data() : nullptr, 0, false, nullptr, nullptr, 5000,
                            false, -1.0, 50, 20);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        // Keeps the solver object of the fastest run, so that the phase times printed belong to
        // the total beside them.
        if (ms < bestMs) {
            bestMs = ms;
            timing = lm;
        }
        // The largest distance of any parameter from its truth, taken from the last repeat.
        err = 0.0;
        for (int i = 0; i < pr.n; ++i)
            err = std::max(err, std::fabs(p[i] - pr.truth[i]));
    }
    std::printf("%6d %6d %7d %-7s %10.1f %6d %6d %4d %9.1e   %6lld %6lld %6lld %6lld %6lld\n", K,
                pr.n, pr.m, sparse ? (columns ? "sp+cols" : pool ? "sp+pool" : "sparse") : (pool ? "dn+pool" : "dense"), bestMs, iterations, solves, stop, err,
                static_cast<long long>(timing.t_func), static_cast<long long>(timing.t_jacobi),
                static_cast<long long>(timing.t_jtj), static_cast<long long>(timing.t_solve),
                static_cast<long long>(timing.t_jtj_entries));
}

} // namespace

int main()
{
    // Has to come before the runs, since the pool modes hand their loops to these threads.
    orx::initFuncThreadMultiThreading();
    std::printf("worker pool: %d threads including the caller (modes +pool, +cols)\n",
                std::min(8, orx::FuncThread::numberOfCores()));
    std::printf("sparse Levenberg-Marquardt, 2D similarity blocks (time in ms, best of 3)\n");
    std::printf("%6s %6s %7s %-7s %10s %6s %6s %4s %9s   %6s %6s %6s %6s %6s\n", "blocks", "n",
                "m", "mode", "time", "iters", "solves", "stop", "max err", "func", "jacobi",
                "JTJ", "solve", "entries");
    // The largest size has 2560 parameters and 20420 residuals, while each parameter touches at
    // most 64 link residuals; that gap is what the sparse modes exploit.
    for (int K : {10, 40, 160, 640}) {
        run(K, true, false);
        run(K, true, true);
        run(K, true, true, true);
        // The dense modes of 640 blocks take hours.
        if (K > 160)
            continue;
        run(K, false, false);
        run(K, false, true);
    }
    orx::exitFuncThreadMultiThreading();
    return 0;
}
