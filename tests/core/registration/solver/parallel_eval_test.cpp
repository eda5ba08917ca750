/*
 * Runs the solver with its residuals, Jacobian columns or line-search trials evaluated on the
 * worker pool and requires the same result as a reference run, bit for bit. A test starts the
 * pool, solves once for the reference, then repeats the solve under several core counts and
 * compares points, stop codes and counters with exact equality. The core count is a global
 * override, set at the start of a solve and put back to 0 at its end. The callbacks report through
 * globals (highestSlot, records, medianLog), which must be reset before the run whose values are
 * read.
 */
#include "core/registration/solver/sparse_lm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/image/thread_pool.h"
#include "test_problems.h"

using orx::OxRegistration::SparseLM;
using orx::test::CurveBlocks;

namespace {

// One evaluation spread over the worker pool: residual chunks for a full
// evaluation, one range per index for a perturbed one. Each index writes only
// its own residuals.
struct EvalJob {
    const CurveBlocks* curves;
    const double* p;
    double* f;
    // Null for a full evaluation. Otherwise a count followed by start and length pairs: {2, 0, 3,
    // 10, 2} names residuals 0 to 2 and 10 to 11.
    const int* ranges;
    int m;
};

constexpr int kChunk = 16;
// Highest thread slot seen running a piece of an evaluation. A value above 0 shows that a thread
// other than slot 0 took part.
std::atomic<int> highestSlot{0};

void slm_residuals_loop(int index, void* data)
{
    const auto* job = static_cast<const EvalJob*>(data);
    const int slot = orx::FuncThread::getThreadSlot();
    int seen = highestSlot.load();
    // Atomic maximum. A failed exchange reloads seen, so the loop ends as soon as another thread
    // has stored a slot at least as high.
    while (slot > seen && !highestSlot.compare_exchange_weak(seen, slot)) {
    }
    int from = index * kChunk;
    // The last chunk may be short: with m = 40, index 2 covers 32 to 39.
    int to = std::min(job->m, from + kChunk);
    if (job->ranges) {
        // Pair number index starts at entry 1 + 2 * index, because entry 0 holds the count.
        from = job->ranges[1 + 2 * index];
        to = from + job->ranges[2 + 2 * index];
    }
    for (int r = from; r < to; ++r)
        job->f[r] = job->curves->residual(job->p, r);
}

void slm_evaluate_parallel(int, double* p, int m, double* f, void* data, int, int, int* ranges)
{
    EvalJob job{static_cast<const CurveBlocks*>(data), p, f, ranges, m};
    // Rounds up so that a partial last chunk gets an index: m = 40 gives (40 + 15) / 16 = 3.
    const int count = ranges ? ranges[0] : (m + kChunk - 1) / kChunk;
    orx::multiThreadedParallelLoop(slm_residuals_loop, &job, sizeof job, 0, count, nullptr, 0, 1,
                                   1);
}

// What a solve hands back for comparison: the final point and the three counters the solver fills
// in.
struct SolveRun {
    std::vector<double> p;
    int stop = 0, iterations = 0, solves = 0;
};

SolveRun solveWithCores(const CurveBlocks& curves, int cores, bool sparse)
{
    orx::FuncThread::overrideNumberOfCores(cores);
    orx::test::Problem shape = curves.problem(true);
    SolveRun r;
    r.p = curves.start();
    SparseLM lm;
    // The const_cast is needed because the callback data is a plain void pointer;
    // slm_evaluate_parallel casts it back to const and does not write to it.
    lm.sparseLMminimize(shape.m, shape.n, r.p.data(), nullptr, slm_evaluate_parallel, nullptr,
                        nullptr, const_cast<CurveBlocks*>(&curves), 1e-20, &r.stop,
                        &r.iterations, &r.solves, sparse ? shape.ranges() : nullptr, 0, false,
                        nullptr, nullptr, 500, false, -1.0, 50, 20);
    orx::FuncThread::overrideNumberOfCores(0);
    return r;
}

} // namespace

TEST(SparseLMParallelTest, ResultsDoNotDependOnTheThreadCount)
{
    orx::initFuncThreadMultiThreading();
    const CurveBlocks curves(24, 16);
    for (bool sparse : {false, true}) {
        const SolveRun one = solveWithCores(curves, 1, sparse);
        for (int cores : {2, 3, 8}) {
            highestSlot = 0;
            const SolveRun many = solveWithCores(curves, cores, sparse);
            SCOPED_TRACE(std::to_string(cores) + (sparse ? " sparse" : " dense"));
            // Exact equality of doubles is intended. A residual depends on p and its own index
            // alone, so how the work is divided cannot change a bit of it.
            EXPECT_EQ(many.p, one.p);
            EXPECT_EQ(many.stop, one.stop);
            EXPECT_EQ(many.iterations, one.iterations);
            EXPECT_EQ(many.solves, one.solves);
            EXPECT_GT(highestSlot.load(), 0) << "the pool took no part";
        }
        // Equal runs could still be equally wrong, so the single-core result is also held against
        // the known parameters.
        for (size_t i = 0; i < one.p.size(); ++i)
            EXPECT_NEAR(one.p[i], curves.truth[i], 1e-6);
    }
    orx::exitFuncThreadMultiThreading();
}

namespace {

// Curve blocks with one shared slope g (parameter 0, g sin(7x) in every sample
// residual): column 0 is long enough to be cut into pieces.
struct SharedOffsetCurves {
    CurveBlocks curves{40, 120};
    int samples() const { return curves.K * curves.S; }
    int m() const { return samples() + curves.K - 1; }
    int n() const { return 1 + 3 * curves.K; }

    double residual(const double* p, int r) const
    {
        // The shared slope sits in front, so p + 1 hands the curves their own parameters.
        // Residuals from samples() on have no slope term, which is why column 0 does not list
        // them.
        return curves.residual(p + 1, r) + (r < samples() ? p[0] * std::sin(7.0 * curves.xs[size_t(r % curves.S)]) : 0.0);
    }

    std::vector<std::vector<int>> ranges() const
    {
        std::vector<int> all;
        for (int r = 0; r < samples(); ++r)
            all.push_back(r);
        std::vector<std::vector<int>> out{orx::test::makeRanges(all)};
        orx::test::Problem shape = curves.problem(true);
        // The curves' lists can be appended unchanged: the extra parameter moves their columns up
        // by one but leaves the residual numbers as they were. The order of the lists must follow
        // the order of the parameters.
        out.insert(out.end(), shape.rangeStore.begin(), shape.rangeStore.end());
        return out;
    }
};

// One perturbed evaluation: the parameter moved, how many residuals were asked for, and whether
// the request came through sharedEvaluate (ordinary) or sharedColumn.
struct ColumnRecord {
    int changedIndex;
    int listed;
    bool ordinary;
};

// Column evaluations can run at the same time, so appends to records are locked. Their order is
// then the order of arrival, and the test relies on no more than the first entry and on sums.
std::mutex recordMutex;
std::vector<ColumnRecord> records;

// Adds up the run lengths of a list: {2, 0, 3, 10, 2} gives 3 + 2 = 5.
int listedOf(const int* ranges)
{
    int total = 0;
    for (int c = 0; c < ranges[0]; ++c)
        total += ranges[2 + 2 * c];
    return total;
}

void sharedEvaluate(int, double* p, int m, double* f, void* data, int, int changed, int* ranges)
{
    const auto* pr = static_cast<const SharedOffsetCurves*>(data);
    orx::test::forEachResidual(m, ranges, [&](int r) { f[r] = pr->residual(p, r); });
    // Full evaluations come without ranges and are not recorded, so records holds Jacobian work
    // alone.
    if (ranges) {
        std::lock_guard<std::mutex> lock(recordMutex);
        records.push_back({changed, listedOf(ranges), true});
    }
}

void sharedColumn(int, const double* p, int m, double* f, void* data, int changed, const int* ranges)
{
    const auto* pr = static_cast<const SharedOffsetCurves*>(data);
    orx::test::forEachResidual(m, ranges, [&](int r) { f[r] = pr->residual(p, r); });
    std::lock_guard<std::mutex> lock(recordMutex);
    records.push_back({changed, listedOf(ranges), false});
}

SolveRun solveShared(const SharedOffsetCurves& pr, int cores, bool columns, int maxIterations)
{
    orx::FuncThread::overrideNumberOfCores(cores);
    std::vector<std::vector<int>> store = pr.ranges();
    std::vector<int*> ptrs;
    // The pointers are taken once store is complete, since they refer to its inner vectors, and
    // store has to live until the solve returns.
    for (auto& r : store)
        ptrs.push_back(r.data());
    SolveRun r;
    // The slope starts at 0.05, away from the value 0 that the fit should reach, so column 0 has
    // real work to do.
    r.p.assign(1, 0.05);
    const std::vector<double> start = pr.curves.start();
    r.p.insert(r.p.end(), start.begin(), start.end());
    SparseLM lm;
    if (columns)
        lm.columnFunc = sharedColumn;
    // Leaves just the entries of the coming run, which the test reads after its last call.
    records.clear();
    lm.sparseLMminimize(pr.m(), pr.n(), r.p.data(), nullptr, sharedEvaluate, nullptr, nullptr,
                        const_cast<SharedOffsetCurves*>(&pr), 1e-20, &r.stop, &r.iterations, &r.solves,
                        ptrs.data(), 0, false, nullptr, nullptr, maxIterations, false, -1.0, 50, 20);
    orx::FuncThread::overrideNumberOfCores(0);
    return r;
}

} // namespace

TEST(SparseLMParallelTest, ConcurrentJacobianColumnsGiveTheSameRun)
{
    orx::initFuncThreadMultiThreading();
    const SharedOffsetCurves pr;
    // Reference run on one core without columnFunc, so its Jacobian goes through sharedEvaluate
    // alone.
    const SolveRun reference = solveShared(pr, 1, false, 500);
    EXPECT_NEAR(reference.p[0], 0.0, 1e-6) << reference.iterations;
    for (int cores : {1, 2, 3, 8}) {
        SCOPED_TRACE(cores);
        const SolveRun r = solveShared(pr, cores, true, 500);
        EXPECT_EQ(r.p, reference.p);
        EXPECT_EQ(r.iterations, reference.iterations);
        EXPECT_EQ(r.solves, reference.solves);
    }

    // One Jacobian on the pool: every column's residuals are evaluated once,
    // the first call (the start of column 0) through the evaluation callback.
    solveShared(pr, 8, true, 1);
    std::vector<int> perColumn(size_t(pr.n()), 0);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records.front().ordinary);
    EXPECT_EQ(records.front().changedIndex, 0);
    // The first request is shorter than column 0, which shows that the column was cut and not
    // evaluated in one go.
    EXPECT_LT(records.front().listed, pr.samples());
    int ordinary = 0;
    for (const ColumnRecord& c : records) {
        ordinary += c.ordinary ? 1 : 0;
        // A column may arrive in several pieces, so the lengths are summed per parameter. A piece
        // evaluated twice or left out would make the sum differ from the column's list.
        perColumn[size_t(c.changedIndex)] += c.listed;
    }
    EXPECT_EQ(ordinary, 1);
    const std::vector<std::vector<int>> store = pr.ranges();
    for (int i = 0; i < pr.n(); ++i)
        EXPECT_EQ(perColumn[size_t(i)], listedOf(store[size_t(i)].data())) << "column " << i;
    orx::exitFuncThreadMultiThreading();
}

namespace {

// Distances of one point to 300 fixed points (a geometric median, unsigned
// residuals as in the ray-angle model): damped steps overshoot, so most
// iterations end in a line search, and a small budget runs some out.
struct MedianProblem {
    std::vector<double> cx, cy;
    MedianProblem()
    {
        // Fixed formulas scatter the points the same way in each run: x swings by 1.0 at i = 0 and
        // up to 3.99 at i = 299, y by 0.5 up to 1.696 around 0.3.
        for (int i = 0; i < 300; ++i) {
            cx.push_back(std::cos(0.37 * i) * (1.0 + 0.01 * i));
            cy.push_back(std::sin(0.91 * i) * (0.5 + 0.004 * i) + 0.3);
        }
    }
    int m() const { return int(cx.size()); }
};

// What medianEvaluate has seen. medianTrial leaves it alone, so trials running side by side do not
// touch shared state.
struct MedianLog {
    int fullEvaluations = 0;
    std::vector<double> lastFull;
    bool lastWasFull = false;
};
MedianLog medianLog;

void medianResiduals(const double* p, int m, double* f, const MedianProblem* pr)
{
    for (int i = 0; i < m; ++i)
        f[i] = std::hypot(p[0] - pr->cx[size_t(i)], p[1] - pr->cy[size_t(i)]);
}

void medianEvaluate(int n, double* p, int m, double* f, void* data, int previousIndex, int changedIndex, int*)
{
    medianResiduals(p, m, f, static_cast<const MedianProblem*>(data));
    // Both indices are -1 for a full evaluation; a Jacobian perturbation names the parameter it
    // moved.
    medianLog.lastWasFull = previousIndex == -1 && changedIndex == -1;
    if (medianLog.lastWasFull) {
        ++medianLog.fullEvaluations;
        medianLog.lastFull.assign(p, p + n);
    }
}

void medianTrial(int, const double* p, int m, double* f, void* data)
{
    medianResiduals(p, m, f, static_cast<const MedianProblem*>(data));
}

void keepInBox(int, double* pNew, double*)
{
    // Bounds the first coordinate and leaves the second free. The start at 2.0 lies outside, so
    // the constraint is active from the beginning.
    pNew[0] = std::clamp(pNew[0], -0.8, 0.8);
}

} // namespace

// Trial points evaluated side by side are taken in the plain search's order:
// the run visits, keeps and ends at the same points on any number of threads,
// with line searches that succeed and ones that run out of budget.
TEST(SparseLMParallelTest, LineSearchTrialsOnThePoolGiveThePlainRun)
{
    orx::initFuncThreadMultiThreading();
    const MedianProblem pr;
    struct Run {
        std::vector<double> p;
        int stop = 0, iterations = 0, solves = 0, fullEvaluations = 0;
    };
    auto solve = [&](int cores, bool pooled, int budget) {
        orx::FuncThread::overrideNumberOfCores(cores);
        // The log is global, so counts from the previous solve must be cleared first.
        medianLog = {};
        Run r;
        r.p = {2.0, -1.5};
        SparseLM lm;
        if (pooled)
            lm.trialFunc = medianTrial;
        lm.sparseLMminimize(pr.m(), 2, r.p.data(), nullptr, medianEvaluate, keepInBox, nullptr,
                            const_cast<MedianProblem*>(&pr), 1e-12, &r.stop, &r.iterations, &r.solves, nullptr, 0,
                            false, nullptr, nullptr, 300, false, -1.0, budget, 4);
        r.fullEvaluations = medianLog.fullEvaluations;
        // The callback's last call was a full evaluation of the result.
        EXPECT_TRUE(medianLog.lastWasFull);
        // Data kept by the callback from its last call therefore belongs to the returned point and
        // not to a rejected trial.
        EXPECT_EQ(medianLog.lastFull, r.p);
        orx::FuncThread::overrideNumberOfCores(0);
        return r;
    };
    for (int budget : {100, 3}) {
        SCOPED_TRACE(budget);
        // The plain run uses 8 cores but sets no trialFunc, so its trial points go through
        // medianEvaluate and are counted.
        const Run plain = solve(8, false, budget);
        // Line searches did run: more full evaluations than iterations.
        EXPECT_GT(plain.fullEvaluations, 2 * plain.iterations);
        if (budget == 3) {
            EXPECT_EQ(plain.stop, orx::OxRegistration::SLM_STOP_STALLED);
        }
        // One core is included so that the trialFunc path is also compared without parallel work.
        // The number of full evaluations is not compared, because points tried through medianTrial
        // are not counted.
        for (int cores : {1, 2, 3, 8}) {
            SCOPED_TRACE(cores);
            const Run r = solve(cores, true, budget);
            EXPECT_EQ(r.p, plain.p);
            EXPECT_EQ(r.stop, plain.stop);
            EXPECT_EQ(r.iterations, plain.iterations);
            EXPECT_EQ(r.solves, plain.solves);
        }
    }
    orx::exitFuncThreadMultiThreading();
}
