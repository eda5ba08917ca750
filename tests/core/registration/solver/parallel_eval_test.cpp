#include "core/registration/solver/sparse_lm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    const int* ranges;
    int m;
};

constexpr int kChunk = 16;
std::atomic<int> highestSlot{0};

void slm_residuals_loop(int index, void* data)
{
    const auto* job = static_cast<const EvalJob*>(data);
    const int slot = orx::FuncThread::getThreadSlot();
    int seen = highestSlot.load();
    while (slot > seen && !highestSlot.compare_exchange_weak(seen, slot)) {
    }
    int from = index * kChunk;
    int to = std::min(job->m, from + kChunk);
    if (job->ranges) {
        from = job->ranges[1 + 2 * index];
        to = from + job->ranges[2 + 2 * index];
    }
    for (int r = from; r < to; ++r)
        job->f[r] = job->curves->residual(job->p, r);
}

void slm_evaluate_parallel(int, double* p, int m, double* f, void* data, int, int, int* ranges)
{
    EvalJob job{static_cast<const CurveBlocks*>(data), p, f, ranges, m};
    const int count = ranges ? ranges[0] : (m + kChunk - 1) / kChunk;
    orx::multiThreadedParallelLoop(slm_residuals_loop, &job, sizeof job, 0, count, nullptr, 0, 1,
                                   1);
}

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
            EXPECT_EQ(many.p, one.p);
            EXPECT_EQ(many.stop, one.stop);
            EXPECT_EQ(many.iterations, one.iterations);
            EXPECT_EQ(many.solves, one.solves);
            EXPECT_GT(highestSlot.load(), 0) << "the pool took no part";
        }
        for (size_t i = 0; i < one.p.size(); ++i)
            EXPECT_NEAR(one.p[i], curves.truth[i], 1e-6);
    }
    orx::exitFuncThreadMultiThreading();
}
