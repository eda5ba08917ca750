/*
 * Runs the pool's two loop forms, one handing out indices as threads become free and one striding
 * them over the threads, and checks which thread ran each index, in what order, and what was
 * reported. Loop bodies write into per-index records passed through the void pointer, and the
 * assertions read these after the loop has returned. The fixture fixes the core count at eight and
 * checks after each of its tests that the global loop state is back at rest. Later tests cover
 * exceptions, critical sections, shutdown, slot numbering and the event primitive beneath the
 * workers.
 */
#include "core/image/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orx;

// Maps a slot number to its worker global, so j must be 0 to 7 and slot 0, the caller, gives null.
// The table is built on each call because the globals change when workers are created or shut
// down.
FuncThread* worker(int j)
{
    FuncThread* const w[8] = {nullptr, th, th3, th4, th5, th6, th7, th8};
    return w[j];
}

// Per-index record of where and when an index ran.
struct Trace {
    // Written without locks by the thread that runs the index, which relies on no index being
    // handed out twice.
    struct Entry {
        pthread_t thread{};
        int slot = -1;
        int threadsInLoop = 0;
        int startSeq = -1, endSeq = -1;
        int runs = 0;
    };
    explicit Trace(int n) : e(n) {}
    std::vector<Entry> e;
    // Taken twice per index, at start and end, so a serial loop from 0 gives index i the start
    // number 2 * i: index 3 draws 6 and 7.
    std::atomic<int> seq{0};
    // Captured at construction, so a Trace must be built on the thread that will call the loop.
    pthread_t caller = pthread_self();
};

void trace_loop(int i, void* d)
{
    auto* t = static_cast<Trace*>(d);
    auto& en = t->e[i];
    en.startSeq = t->seq++;
    en.thread = pthread_self();
    en.slot = FuncThread::getThreadSlot();
    en.threadsInLoop = FuncThread::currentNumThreads;
    // Uneven work, so overlapping rounds would show in the sequence numbers.
    if (i % 3 == 0)
        FuncThread::sleep(2);
    ++en.runs;
    en.endSeq = t->seq++;
}

struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    std::vector<pthread_t> threads;
};
// The progress callback has no user data argument, so the current test's log is reached through
// this global, which is set only between SetUp and TearDown.
ProgressLog* gProgress = nullptr;

// Appends without a lock, which holds only because reports come from the calling thread; the
// recorded thread ids let the tests check that.
void log_progress(int done, int total)
{
    gProgress->calls.emplace_back(done, total);
    gProgress->threads.push_back(pthread_self());
}

class Pool : public ::testing::Test {
protected:
    // Eight cores are forced so that the expected thread counts and strides do not depend on the
    // machine.
    void SetUp() override
    {
        initFuncThreadMultiThreading();
        FuncThread::overrideNumberOfCores(8);
        gProgress = &progress;
    }
    // Passing 0 drops the override. The two checks then require every test, including those whose
    // bodies throw, to leave no loop marked as running and the thread count at 1.
    void TearDown() override
    {
        FuncThread::overrideNumberOfCores(0);
        gProgress = nullptr;
        EXPECT_FALSE(isrunning);
        EXPECT_EQ(FuncThread::currentNumThreads, 1);
    }
    ProgressLog progress;
};

TEST_F(Pool, LoopHandsOutEveryIndexOnceToThePoolThreads)
{
    Trace t(20);
    EXPECT_EQ(multiThreadedLoop(trace_loop, &t, sizeof t, 0, 20, log_progress, 0, 20, 5, -1), 0);

    // Worker ids are collected after the loop because workers are created on demand, so their
    // pointers may be null before it.
    std::set<pthread_t> poolThreads{t.caller};
    for (int j = 1; j < 8; ++j) {
        ASSERT_NE(worker(j), nullptr);
        poolThreads.insert(worker(j)->threadId);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(t.e[i].runs, 1) << i;
        EXPECT_EQ(t.e[i].threadsInLoop, 8);
        EXPECT_TRUE(poolThreads.count(t.e[i].thread)) << i;
        // Slot 0 must mean the calling thread in both directions: the caller has it and no worker
        // does.
        EXPECT_EQ(t.e[i].slot == 0, pthread_equal(t.e[i].thread, t.caller) != 0) << i;
    }
    // The first index always runs on the calling thread, with its report.
    EXPECT_TRUE(pthread_equal(t.e[0].thread, t.caller));
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls[0], (std::pair<int, int>{0, 20}));
    for (pthread_t p : progress.threads)
        EXPECT_TRUE(pthread_equal(p, t.caller));
}

// Index 0 blocks until all the other indices are done, so the flag becomes true only if the loop
// keeps handing out work past a slow index.
struct SlowFirst {
    std::atomic<int> othersDone{0};
    int n = 0;
    bool othersFinishedFirst = false;
};

void slow_first_loop(int i, void* d)
{
    auto* s = static_cast<SlowFirst*>(d);
    if (i != 0) {
        ++s->othersDone;
        return;
    }
    // A loop that waits for the slowest index of a round never starts the
    // indices after this one's round while it blocks.
    for (int waited = 0; waited < 5000 && s->othersDone < s->n - 1; ++waited)
        FuncThread::sleep(1);
    // Decides from the count and not from how the wait ended: the wait is bounded at 5000 sleeps,
    // so a loop that does hold up the others fails the test instead of hanging.
    s->othersFinishedFirst = s->othersDone == s->n - 1;
}

TEST_F(Pool, SlowIndexDoesNotHoldUpTheOthers)
{
    // With a cap of 2 the caller sits in index 0 and a single worker has to run the other 39
    // indices.
    for (int cap : {-1, 2}) {
        SlowFirst s;
        s.n = 40;
        multiThreadedLoop(slow_first_loop, &s, 0, 0, s.n, nullptr, 0, 0, 1, cap);
        EXPECT_TRUE(s.othersFinishedFirst) << "cap " << cap;
    }
}

TEST_F(Pool, ThreadCapUsesCallerAndFirstWorkers)
{
    Trace t(10);
    multiThreadedLoop(trace_loop, &t, 0, 0, 10, nullptr, 0, 0, 1, 4);
    // The cap includes the caller, so 4 means the caller plus workers 1 to 3.
    std::set<pthread_t> allowed{t.caller, worker(1)->threadId, worker(2)->threadId, worker(3)->threadId};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.e[i].runs, 1);
        EXPECT_EQ(t.e[i].threadsInLoop, 4);
        EXPECT_TRUE(allowed.count(t.e[i].thread)) << i;
    }
}

// Reports carry base + index for indices divisible by the interval, here 100 + 0, 5, 10 or 15,
// while the total of 7 is passed through unchanged even though it is smaller. With several threads
// some multiples may run on workers and go unreported, so those rows check order and range and
// only the serial row checks the full list.
TEST_F(Pool, ProgressReportsMultiplesInOrderOnTheCallingThread)
{
    struct Row {
        int cores;
        int maxThreads;
        int from;
    };
    const Row rows[] = {
        {1, -1, 0}, // one core: serial, every multiple, base added
        {8, -1, 0},
        {8, 5, 0},
        {8, -1, 3}, // first multiple is 5
    };
    for (const Row& r : rows) {
        FuncThread::overrideNumberOfCores(r.cores);
        // Empties the log in place between rows; gProgress still points at the same object.
        progress = {};
        Trace t(20);
        multiThreadedLoop(trace_loop, &t, 0, r.from, 20, log_progress, 100, 7, 5, r.maxThreads);
        const std::string where = "cores " + std::to_string(r.cores) + " cap " + std::to_string(r.maxThreads);
        for (pthread_t p : progress.threads)
            EXPECT_TRUE(pthread_equal(p, t.caller)) << where;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(t.e[i].runs, i >= r.from ? 1 : 0) << where;
        int last = -1;
        for (const auto& c : progress.calls) {
            EXPECT_EQ(c.second, 7) << where;
            EXPECT_EQ((c.first - 100) % 5, 0) << where;
            EXPECT_GT(c.first, last) << where;
            EXPECT_GE(c.first - 100, r.from) << where;
            EXPECT_LT(c.first - 100, 20) << where;
            last = c.first;
        }
        // A report is certain only when the range starts at 0, since the first index runs on the
        // caller and 0 is a multiple. Starting at 3, the caller may get no multiple of 5 at all.
        if (r.from == 0) {
            ASSERT_FALSE(progress.calls.empty()) << where;
            EXPECT_EQ(progress.calls[0].first, 100) << where;
        }
        if (r.cores == 1) {
            EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{100, 7}, {105, 7}, {110, 7}, {115, 7}}));
            for (int i = 0; i < 20; ++i) {
                EXPECT_TRUE(pthread_equal(t.e[i].thread, t.caller));
                EXPECT_EQ(t.e[i].startSeq, 2 * i); // in order
                EXPECT_EQ(t.e[i].threadsInLoop, 1);
            }
        }
    }
}

TEST_F(Pool, ProgressEveryZeroCountsAsOne)
{
    FuncThread::overrideNumberOfCores(1);
    Trace t(3);
    multiThreadedLoop(trace_loop, &t, 0, 0, 3, log_progress, 0, 3, 0, -1);
    EXPECT_EQ(progress.calls.size(), 3u);
}

// Covers both from equal to to and from greater than to. The trace has a single entry, so a body
// run with any of these start indices would write out of range.
TEST_F(Pool, EmptyRangeRunsAndReportsNothing)
{
    Trace t(1);
    multiThreadedLoop(trace_loop, &t, 0, 5, 5, log_progress, 0, 1, 1, -1);
    multiThreadedLoop(trace_loop, &t, 0, 7, 2, log_progress, 0, 1, 1, -1);
    multiThreadedParallelLoop(trace_loop, &t, 0, 5, 5, log_progress, 0, 1, 1);
    multiThreadedParallelLoop(trace_loop, &t, 0, 9, 0, log_progress, 0, 1, 1);
    EXPECT_EQ(t.e[0].runs, 0);
    EXPECT_TRUE(progress.calls.empty());
}

// Index i belongs to thread (i - from) % 8, whatever the timing: index 13 gives (13 - 3) % 8 = 2,
// worker 2. This fixed assignment is why the exact list of reports can be compared here.
TEST_F(Pool, ParallelLoopStridesIndicesOverThreads)
{
    Trace t(50);
    multiThreadedParallelLoop(trace_loop, &t, 0, 3, 50, log_progress, 0, 47, 3);
    for (int i = 3; i < 50; ++i) {
        ASSERT_EQ(t.e[i].runs, 1) << i;
        EXPECT_EQ(t.e[i].threadsInLoop, 8);
        const int j = (i - 3) % 8;
        pthread_t expected = j == 0 ? t.caller : worker(j)->threadId;
        EXPECT_TRUE(pthread_equal(t.e[i].thread, expected)) << i;
    }
    // The caller runs 3, 11, 19, 27, 35, 43; the multiples of 3 among them report.
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{3, 47}, {27, 47}}));
    for (pthread_t p : progress.threads)
        EXPECT_TRUE(pthread_equal(p, t.caller));
    EXPECT_EQ(t.e[0].runs, 0);
}

// Three items on four cores stay on the caller, in index order, with the thread count left at 1.
TEST_F(Pool, ParallelLoopWithFewerItemsThanCoresRunsSerially)
{
    FuncThread::overrideNumberOfCores(4);
    Trace t(3);
    multiThreadedParallelLoop(trace_loop, &t, 0, 0, 3, log_progress, 0, 3, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pthread_equal(t.e[i].thread, t.caller));
        EXPECT_EQ(t.e[i].startSeq, 2 * i);
        EXPECT_EQ(t.e[i].threadsInLoop, 1);
    }
    EXPECT_EQ(progress.calls.size(), 3u);
}

// Each outer index writes only its own element of these arrays, so outer bodies on different
// threads do not collide.
struct NestedData {
    std::mutex m;
    std::vector<int> innerOrder[16];
    bool innerOnOwnThread[16] = {};
    bool runningAfterInner[16] = {};
    int outerThreadsAfterInner[16] = {};
    bool useParallel = false;
};
NestedData* gNested = nullptr;
thread_local pthread_t tOuterThread;

// The push_back has no lock, so it depends on the inner loop staying on one thread. The pair
// carries two pointers through the single data argument.
void nested_inner_loop(int i, void* d)
{
    auto* rec = static_cast<std::pair<std::vector<int>*, bool*>*>(d);
    rec->first->push_back(i);
    if (!pthread_equal(pthread_self(), tOuterThread))
        *rec->second = false;
}

void nested_outer_loop(int o, void*)
{
    NestedData& n = *gNested;
    tOuterThread = pthread_self();
    n.innerOnOwnThread[o] = true;
    std::pair<std::vector<int>*, bool*> rec{&n.innerOrder[o], &n.innerOnOwnThread[o]};
    if (n.useParallel)
        multiThreadedParallelLoop(nested_inner_loop, &rec, 0, 0, 12, nullptr, 0, 0, 1);
    else
        multiThreadedLoop(nested_inner_loop, &rec, 0, 0, 12, nullptr, 0, 0, 1, -1);
    // Sampled after the inner loop has returned: its end must not clear the running flag or the
    // thread count of 8 that still belong to the outer loop.
    n.runningAfterInner[o] = isrunning;
    n.outerThreadsAfterInner[o] = FuncThread::currentNumThreads;
}

TEST_F(Pool, LoopInsideALoopRunsSeriallyOnItsThread)
{
    for (bool parallel : {false, true}) {
        NestedData n;
        n.useParallel = parallel;
        gNested = &n;
        if (parallel)
            multiThreadedParallelLoop(nested_outer_loop, nullptr, 0, 0, 16, nullptr, 0, 0, 1);
        else
            multiThreadedLoop(nested_outer_loop, nullptr, 0, 0, 16, nullptr, 0, 0, 1, -1);
        std::vector<int> inOrder(12);
        for (int i = 0; i < 12; ++i)
            inOrder[i] = i;
        for (int o = 0; o < 16; ++o) {
            EXPECT_EQ(n.innerOrder[o], inOrder) << "outer " << o;
            EXPECT_TRUE(n.innerOnOwnThread[o]);
            EXPECT_TRUE(n.runningAfterInner[o]);
            EXPECT_EQ(n.outerThreadsAfterInner[o], 8);
        }
        gNested = nullptr;
    }
}

// The value depends on i alone, with unsigned arithmetic wrapping modulo 2^64, and goes into
// element i, so thread count and order cannot change the result.
void square_loop(int i, void* d)
{
    auto* out = static_cast<std::vector<uint64_t>*>(d);
    uint64_t v = uint64_t(i) * 2654435761u;
    for (int k = 0; k < 100; ++k)
        v = v * 6364136223846793005ull + 1442695040888963407ull;
    (*out)[i] = v;
}

TEST_F(Pool, SameResultsOnOneThreadAndAllCores)
{
    const int n = 1000;
    std::vector<uint64_t> one(n), all(n), allPar(n);
    FuncThread::overrideNumberOfCores(1);
    multiThreadedLoop(square_loop, &one, 0, 0, n, nullptr, 0, 0, 1, -1);
    FuncThread::overrideNumberOfCores(0); // the machine's own count
    multiThreadedLoop(square_loop, &all, 0, 0, n, nullptr, 0, 0, 1, -1);
    multiThreadedParallelLoop(square_loop, &allPar, 0, 0, n, nullptr, 0, 0, 1);
    EXPECT_EQ(one, all);
    EXPECT_EQ(one, allPar);
}

// The body throws before it records anything, so the failing index keeps runs at 0. The default of
// -1 matches no index.
struct ThrowData {
    Trace t{40};
    int throwAt = -1;
};

void throwing_loop(int i, void* d)
{
    auto* td = static_cast<ThrowData*>(d);
    if (i == td->throwAt)
        throw std::runtime_error("body failed");
    trace_loop(i, &td->t);
}

struct CallerThrows {
    Trace t{400};
    pthread_t caller = pthread_self();
    std::atomic<int> running{0};
    std::atomic<int> callerIndices{0};
};

// Throws on the calling thread's third index; every body records whether
// another body still ran when the loop had already returned.
void caller_throws_loop(int i, void* d)
{
    auto* c = static_cast<CallerThrows*>(d);
    ++c->running;
    // The short circuit counts only indices run by the caller. The running count is lowered before
    // the throw because the decrement at the end of the body is then skipped.
    if (pthread_equal(pthread_self(), c->caller) && ++c->callerIndices == 3) {
        --c->running;
        throw std::runtime_error("body failed");
    }
    FuncThread::sleep(1);
    trace_loop(i, &c->t);
    --c->running;
}

TEST_F(Pool, ExceptionOnCallingThreadStopsTheLoopAndResetsState)
{
    CallerThrows c;
    EXPECT_THROW(multiThreadedLoop(caller_throws_loop, &c, 0, 0, 400, nullptr, 0, 0, 1, -1), std::runtime_error);
    EXPECT_EQ(c.running, 0); // the workers ended before the exception left
    EXPECT_FALSE(isrunning);
    EXPECT_EQ(FuncThread::currentNumThreads, 1);
    int ran = 0;
    for (const auto& e : c.t.e) {
        EXPECT_LE(e.runs, 1);
        ran += e.runs;
    }
    // If every index were still handed out, 399 of the 400 would run, all but the one that threw;
    // fewer shows that the loop stopped early.
    EXPECT_LT(ran, 399); // handing out stopped early

    ThrowData tp;
    tp.throwAt = 0;
    EXPECT_THROW(multiThreadedParallelLoop(throwing_loop, &tp, 0, 0, 40, nullptr, 0, 0, 1), std::runtime_error);
    EXPECT_FALSE(isrunning);
    // The caller owns 0, 8, 16, 24 and 32 and throws on the first, so all five are lost, while the
    // workers still finish their own strides.
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(tp.t.e[i].runs, i % 8 == 0 ? 0 : 1) << i;

    // The pool is still usable.
    Trace t(20);
    multiThreadedLoop(trace_loop, &t, 0, 0, 20, nullptr, 0, 0, 1, -1);
    for (const auto& e : t.e)
        EXPECT_EQ(e.runs, 1);
}

struct WorkerThrows {
    Trace t{200};
    pthread_t caller = pthread_self();
};

// Multiples of 3 fail only on workers and succeed on the caller, so the number lost varies with
// scheduling. The test therefore counts the gaps in the trace and compares that with the loop's
// return value.
void worker_throws_loop(int i, void* d)
{
    auto* w = static_cast<WorkerThrows*>(d);
    if (!pthread_equal(pthread_self(), w->caller) && i % 3 == 0)
        throw std::bad_alloc();
    trace_loop(i, &w->t);
}

TEST_F(Pool, LoopsCountTheIndicesLostOnWorkers)
{
    WorkerThrows w;
    // An exception on a worker does not reach the caller as one on the calling thread does; it
    // shows up only in the returned count.
    const int failed = multiThreadedLoop(worker_throws_loop, &w, 0, 0, 200, nullptr, 0, 0, 1, -1);
    int lost = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_LE(w.t.e[i].runs, 1);
        if (w.t.e[i].runs == 0) {
            EXPECT_EQ(i % 3, 0) << i;
            ++lost;
        }
    }
    EXPECT_EQ(failed, lost);
    EXPECT_GT(failed, 0);

    ThrowData tp;
    tp.throwAt = 13; // worker 5 of the strided loop
    // Only index 13 is lost: the same worker goes on to 21, 29 and 37 after the exception.
    EXPECT_EQ(multiThreadedParallelLoop(throwing_loop, &tp, 0, 0, 40, nullptr, 0, 0, 1), 1);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(tp.t.e[i].runs, i == 13 ? 0 : 1) << i;

    // A clean run afterwards reports no failure.
    Trace t(50);
    EXPECT_EQ(multiThreadedLoop(trace_loop, &t, 0, 0, 50, nullptr, 0, 0, 1, -1), 0);
    EXPECT_EQ(multiThreadedParallelLoop(trace_loop, &t, 0, 0, 50, nullptr, 0, 0, 1), 0);
}

// The counters are plain longs, so exact totals depend on the critical sections. The mutex m must
// be created before the loop and deleted after it.
struct Counters {
    long global = 0;
    long numbered[4] = {};
    long own = 0;
    pthread_mutex_t m;
};

// Exercises the global, the numbered and the caller-supplied section in turn, leaving each before
// entering the next, so no two are held together.
void count_loop(int i, void* d)
{
    auto* c = static_cast<Counters*>(d);
    for (int k = 0; k < 1000; ++k) {
        FuncThread::enterCriticalSection();
        ++c->global;
        FuncThread::leaveCriticalSection();
        FuncThread::enterCriticalSection(i & 3);
        ++c->numbered[i & 3];
        FuncThread::leaveCriticalSection(i & 3);
        FuncThread::enterCriticalSection(c->m);
        ++c->own;
        FuncThread::leaveCriticalSection(c->m);
    }
}

TEST_F(Pool, CriticalSectionsSerialiseBodies)
{
    Counters c;
    FuncThread::createCriticalSection(c.m);
    multiThreadedParallelLoop(count_loop, &c, 0, 0, 64, nullptr, 0, 0, 1);
    FuncThread::deleteCriticalSection(c.m);
    // 64 indices times 1000 rounds give 64000. Masking with i & 3 sends 16 indices to each
    // numbered section, hence 16000 apiece.
    EXPECT_EQ(c.global, 64000);
    EXPECT_EQ(c.own, 64000);
    for (long n : c.numbered)
        EXPECT_EQ(n, 16000);
}

TEST_F(Pool, ThreadSlotOutsideThePoolIsZero)
{
    EXPECT_EQ(FuncThread::getThreadSlot(), 0);
    int other = -1;
    // The join comes before the check, so the other thread's write is complete when it is read.
    std::thread([&] { other = FuncThread::getThreadSlot(); }).join();
    EXPECT_EQ(other, 0);
}

TEST_F(Pool, ShutdownEndsWorkersAndPoolRestarts)
{
    Trace t(16);
    multiThreadedLoop(trace_loop, &t, 0, 0, 16, nullptr, 0, 0, 1, -1);
    // The count includes the caller, so seven workers give 8 and a pool without workers gives 1.
    EXPECT_EQ(FuncThread::numThreads, 8);
    exitFuncThreadMultiThreading();
    EXPECT_EQ(FuncThread::numThreads, 1);
    for (int j = 1; j < 8; ++j)
        EXPECT_EQ(worker(j), nullptr);

    initFuncThreadMultiThreading();
    Trace t2(16);
    multiThreadedLoop(trace_loop, &t2, 0, 0, 16, nullptr, 0, 0, 1, 3);
    EXPECT_EQ(FuncThread::numThreads, 3); // only the workers needed are made
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t2.e[i].runs, 1);
        EXPECT_GE(t2.e[i].slot, 0); // slots follow creation order: 1 and 2 for the new workers
        EXPECT_LE(t2.e[i].slot, 2);
    }
}

void slot_loop(int i, void* d)
{
    static_cast<int*>(d)[i] = FuncThread::getThreadSlot();
}

// Drives one worker by hand through a single index. The ready event is reset before the worker is
// started: left signalled from an earlier run it would end the wait too soon, and reset afterwards
// it could wipe out the completion signal.
void runOnce(FuncThread* w, int index, int* slots)
{
    w->setParams(slot_loop, index, slots);
    w->resetReadyEvent();
    w->setUpdateEvent();
    w->waitForReadyEvent();
}

TEST_F(Pool, RemovingAWorkerMovesTheLastSlotIntoItsPlace)
{
    // Restarting the pool clears any workers left by earlier tests, so the three made here get
    // slots 1, 2 and 3.
    exitFuncThreadMultiThreading();
    initFuncThreadMultiThreading();
    int slots[8] = {};
    auto* a = new FuncThread(nullptr, 0, nullptr);
    auto* b = new FuncThread(nullptr, 0, nullptr);
    auto* c = new FuncThread(nullptr, 0, nullptr);
    runOnce(a, 0, slots);
    runOnce(b, 1, slots);
    runOnce(c, 2, slots);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[1], 2);
    EXPECT_EQ(slots[2], 3);
    // Slots stay contiguous: with a gone from slot 1, the last worker c moves from 3 to 1 and b
    // keeps 2. A slot number is therefore valid only until a worker is removed.
    delete a; // c takes slot 1
    EXPECT_EQ(FuncThread::numThreads, 3);
    runOnce(c, 3, slots);
    runOnce(b, 4, slots);
    EXPECT_EQ(slots[3], 1);
    EXPECT_EQ(slots[4], 2);
    delete b;
    delete c;
    EXPECT_EQ(FuncThread::numThreads, 1);
}

TEST(ManualResetEvent, StaysSignalledUntilReset)
{
    FuncThread::_mrevent ev;
    FuncThread::mrevent_init(&ev);
    FuncThread::mrevent_trigger(&ev);
    FuncThread::mrevent_wait(&ev); // returns at once
    // The second wait also returns, because waiting does not consume the signal; only a reset
    // does.
    FuncThread::mrevent_wait(&ev);
    FuncThread::mrevent_reset(&ev);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        FuncThread::mrevent_wait(&ev);
        woke = true;
    });
    // Gives the waiter time to reach its wait, so that a reset without effect would show as an
    // early wake.
    FuncThread::sleep(5);
    EXPECT_FALSE(woke);
    FuncThread::mrevent_trigger(&ev);
    waiter.join();
    EXPECT_TRUE(woke);
    FuncThread::mrevent_exit(&ev);
}

// Works without the fixture, so it drops the override itself by passing 0 before checking the
// platform's count.
TEST(Cores, OverrideAndPlatformCount)
{
    FuncThread::overrideNumberOfCores(3);
    EXPECT_EQ(FuncThread::numberOfCores(), 3);
    EXPECT_TRUE(FuncThread::isMulticore());
    FuncThread::overrideNumberOfCores(1);
    EXPECT_FALSE(FuncThread::isMulticore());
    FuncThread::overrideNumberOfCores(0);
    EXPECT_GE(FuncThread::numberOfCores(), 1);
}

} // namespace
