#include "core/image/thread_pool.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <time.h>

namespace orx {

// Next index to hand out and the end of the range; a thread takes indices
// until the counter passes the end. Cache-line aligned, as every thread of the
// loop writes it.
struct alignas(64) LoopCounter {
    std::atomic<int64_t> next{0};
    int64_t to = 0;
    tLoopBody body = nullptr;
    void* data = nullptr;
    // Ends the handing out early (the calling thread's body threw).
    void stop() { next.store(to, std::memory_order_relaxed); }
    int64_t take() { return next.fetch_add(1, std::memory_order_relaxed); }
};

FuncThread* th = nullptr;
FuncThread* th3 = nullptr;
FuncThread* th4 = nullptr;
FuncThread* th5 = nullptr;
FuncThread* th6 = nullptr;
FuncThread* th7 = nullptr;
FuncThread* th8 = nullptr;

std::atomic<bool> isrunning{false};

pthread_t FuncThread::threadIds[8] = {};
int FuncThread::numThreads = 1;
std::atomic<int> FuncThread::currentNumThreads{1};
pthread_mutex_t FuncThread::cs = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t FuncThread::csn[4] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                      PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

namespace {

constexpr int kMaxThreads = FuncThread::kMaxLoopThreads;

// Worker j (1..7) lives in this global.
FuncThread** const workerSlots[kMaxThreads] = {nullptr, &th, &th3, &th4, &th5, &th6, &th7, &th8};

// Guards threadIds and numThreads against getThreadSlot running on a worker
// while the calling thread adds or removes one.
pthread_mutex_t idsLock = PTHREAD_MUTEX_INITIALIZER;
// Changes with every change of threadIds, so getThreadSlot can keep its
// answer per thread and look it up only after a change.
std::atomic<unsigned> idsGeneration{0};

bool sectionsLive = true; // the static initialisers above
std::atomic<int> coreOverride{0};

// Scoped pthread lock: released on every way out of the block.
class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~MutexGuard() { pthread_mutex_unlock(&m_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    pthread_mutex_t& m_;
};

// Restores isrunning on every way out of a loop.
struct RunningGuard {
    bool wasRunning;
    RunningGuard() : wasRunning(isrunning.exchange(true)) {}
    ~RunningGuard()
    {
        if (!wasRunning)
            isrunning = false;
    }
};

inline void reportProgress(tLoopProgress progress, int64_t i, int base, int total, int every)
{
    if (progress && i % every == 0)
        progress(base + static_cast<int>(i), total);
}

void runSerially(tLoopBody body, void* data, int from, int to, tLoopProgress progress, int base, int total,
                 int every)
{
    for (int64_t i = from; i < to; ++i) {
        reportProgress(progress, i, base, total, every);
        if (body)
            body(static_cast<int>(i), data);
    }
}

// A worker never lets an exception escape: the index gives no result, the
// rest of a range still runs, and the loop counts the failure for its caller.
bool runGuarded(tLoopBody body, int i, void* data)
{
    try {
        body(i, data);
        return true;
    } catch (...) {
        return false;
    }
}

int clampedThreadCount(int ideal)
{
    return std::clamp(ideal, 1, kMaxThreads);
}

// Makes workers 1..k-1 exist; returns how many threads the loop can use (fewer
// when the system refuses a new thread).
template <typename Make, typename Reuse>
int prepareWorkers(int k, Make make, Reuse reuse)
{
    for (int j = 1; j < k; ++j) {
        FuncThread*& w = *workerSlots[j];
        if (!w) {
            try {
                w = make(j);
            } catch (const std::exception&) {
                return j;
            }
        } else {
            reuse(w, j);
        }
    }
    return k;
}

} // namespace

// ---- events -----------------------------------------------------------------

void FuncThread::mrevent_init(_mrevent* ev)
{
    pthread_mutex_init(&ev->mutex, nullptr);
    pthread_cond_init(&ev->cond, nullptr);
    ev->triggered = false;
}

void FuncThread::mrevent_wait(_mrevent* ev)
{
    MutexGuard lock(ev->mutex);
    while (!ev->triggered)
        pthread_cond_wait(&ev->cond, &ev->mutex);
}

void FuncThread::mrevent_reset(_mrevent* ev)
{
    MutexGuard lock(ev->mutex);
    ev->triggered = false;
}

void FuncThread::mrevent_trigger(_mrevent* ev)
{
    MutexGuard lock(ev->mutex);
    ev->triggered = true;
    pthread_cond_signal(&ev->cond);
}

void FuncThread::mrevent_exit(_mrevent* ev)
{
    pthread_cond_destroy(&ev->cond);
    pthread_mutex_destroy(&ev->mutex);
}

// ---- worker -----------------------------------------------------------------

FuncThread::FuncThread(tLoopBody b, int i, void* d) : body(b), index(i), data(d)
{
    start();
}

FuncThread::FuncThread(tLoopBody b, void* d, int f, int t, int s)
    : body(b), data(d), from(f), to(t), step(s), rangeMode(true)
{
    start();
}

void FuncThread::start()
{
    mrevent_init(&ready);
    mrevent_init(&update);
    mrevent_trigger(&ready);
    quit = false;
    int rc = EAGAIN;
    {
        MutexGuard lock(idsLock);
        rc = numThreads < kMaxThreads ? pthread_create(&threadId, nullptr, &FuncThread::threadMain, this) : EAGAIN;
        if (rc == 0) {
            threadIds[numThreads++] = threadId;
            idsGeneration.fetch_add(1, std::memory_order_release);
        }
    }
    if (rc != 0) {
        mrevent_exit(&ready);
        mrevent_exit(&update);
        throw std::system_error(rc, std::generic_category(), "worker thread");
    }
    started_ = true;
}

FuncThread::~FuncThread()
{
    if (started_)
        ExitMyThread();
    mrevent_exit(&ready);
    mrevent_exit(&update);
}

void FuncThread::ExitMyThread()
{
    quit = true;
    resetReadyEvent();
    setUpdateEvent();
    waitForReadyEvent();
    // Joined, so the thread no longer touches the events destroyed next.
    pthread_join(threadId, nullptr);
    {
        MutexGuard lock(idsLock);
        for (int i = 1; i < numThreads; ++i)
            if (pthread_equal(threadIds[i], threadId)) {
                threadIds[i] = threadIds[numThreads - 1];
                threadIds[numThreads - 1] = pthread_t{};
                --numThreads;
                idsGeneration.fetch_add(1, std::memory_order_release);
                break;
            }
    }
    started_ = false;
}

void* FuncThread::threadMain(void* self)
{
    auto* w = static_cast<FuncThread*>(self);
    for (;;) {
        w->waitForUpdateEvent();
        w->resetUpdateEvent();
        if (w->quit)
            break;
        int failed = 0;
        if (LoopCounter* c = w->shared) {
            for (int64_t i = c->take(); i < c->to; i = c->take())
                if (c->body && !runGuarded(c->body, static_cast<int>(i), c->data))
                    ++failed;
        } else if (w->body) {
            if (w->rangeMode) {
                for (int64_t i = w->from; i < w->to; i += w->step)
                    if (!runGuarded(w->body, static_cast<int>(i), w->data))
                        ++failed;
            } else if (!runGuarded(w->body, w->index, w->data)) {
                ++failed;
            }
        }
        w->failedRuns = failed;
        w->setReadyEvent();
    }
    w->setReadyEvent();
    return nullptr;
}

void FuncThread::setParams(tLoopBody b, int i, void* d)
{
    shared = nullptr;
    body = b;
    index = i;
    data = d;
    rangeMode = false;
}

void FuncThread::setParams(tLoopBody b, void* d, int f, int t, int s)
{
    shared = nullptr;
    body = b;
    data = d;
    from = f;
    to = t;
    step = s;
    rangeMode = true;
}

// ---- cores, slots, sections -------------------------------------------------

int FuncThread::numberOfCores()
{
    int n = coreOverride.load();
    if (n <= 0)
        n = QThread::idealThreadCount();
    return std::max(n, 1);
}

void FuncThread::overrideNumberOfCores(int count)
{
    coreOverride = count;
}

int FuncThread::getThreadSlot()
{
    // Called per line by the disk-streamed image store: no lock on the fast path.
    thread_local unsigned knownGeneration = ~0u;
    thread_local int knownSlot = 0;
    if (idsGeneration.load(std::memory_order_acquire) == knownGeneration)
        return knownSlot;
    const pthread_t self = pthread_self();
    int slot = 0;
    {
        MutexGuard lock(idsLock);
        for (int i = 1; i < numThreads; ++i)
            if (pthread_equal(threadIds[i], self)) {
                slot = i;
                break;
            }
        knownGeneration = idsGeneration.load(std::memory_order_relaxed);
    }
    knownSlot = slot;
    return slot;
}

void FuncThread::sleep(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void FuncThread::enterCriticalSection() { pthread_mutex_lock(&cs); }
void FuncThread::leaveCriticalSection() { pthread_mutex_unlock(&cs); }
void FuncThread::enterCriticalSection(int i) { pthread_mutex_lock(&csn[i & 3]); }
void FuncThread::leaveCriticalSection(int i) { pthread_mutex_unlock(&csn[i & 3]); }
void FuncThread::createCriticalSection(pthread_mutex_t& m) { pthread_mutex_init(&m, nullptr); }
void FuncThread::deleteCriticalSection(pthread_mutex_t& m) { pthread_mutex_destroy(&m); }
void FuncThread::enterCriticalSection(pthread_mutex_t& m) { pthread_mutex_lock(&m); }
void FuncThread::leaveCriticalSection(pthread_mutex_t& m) { pthread_mutex_unlock(&m); }

void initFuncThreadMultiThreading()
{
    if (sectionsLive)
        return;
    FuncThread::createCriticalSection(FuncThread::cs);
    for (auto& m : FuncThread::csn)
        FuncThread::createCriticalSection(m);
    sectionsLive = true;
}

void exitFuncThreadMultiThreading()
{
    for (int j = 1; j < kMaxThreads; ++j) {
        delete *workerSlots[j];
        *workerSlots[j] = nullptr;
    }
    if (!sectionsLive)
        return;
    FuncThread::deleteCriticalSection(FuncThread::cs);
    for (auto& m : FuncThread::csn)
        FuncThread::deleteCriticalSection(m);
    sectionsLive = false;
}

// ---- loops ------------------------------------------------------------------

namespace {

// Progress on the calling thread of a shared-counter loop: the largest
// multiple of every not above i, unless it was reported already.
class CallerProgress {
public:
    CallerProgress(tLoopProgress p, int base, int total, int every, int64_t from)
        : p_(p), base_(base), total_(total), every_(every), next_(firstMultipleFrom(from, every))
    {
    }
    void before(int64_t i)
    {
        if (!p_ || i < next_)
            return;
        const int64_t m = i - floorMod(i, every_);
        p_(base_ + static_cast<int>(m), total_);
        next_ = m + every_;
    }

private:
    static int64_t floorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }
    static int64_t firstMultipleFrom(int64_t from, int64_t every)
    {
        const int64_t r = floorMod(from, every);
        return r == 0 ? from : from + (every - r);
    }
    tLoopProgress p_;
    int base_, total_;
    int64_t every_;
    int64_t next_;
};

// Waits for workers 1 .. k-1 and adds up their failed indices.
int collectWorkers(int k)
{
    int failed = 0;
    for (int j = 1; j < k; ++j) {
        FuncThread* w = *workerSlots[j];
        w->waitForReadyEvent();
        failed += w->failedRuns;
        w->shared = nullptr;
    }
    return failed;
}

} // namespace

int multiThreadedLoop(tLoopBody body, void* data, int /*dataSize*/, int from, int to, tLoopProgress progress,
                      int progressBase, int progressTotal, int progressEvery, int maxThreads)
{
    const int every = progressEvery == 0 ? 1 : progressEvery;
    RunningGuard guard;
    const int ideal = FuncThread::numberOfCores();
    if (ideal <= 1 || guard.wasRunning || int64_t(to) - from < 2) {
        runSerially(body, data, from, to, progress, progressBase, progressTotal, every);
        return 0;
    }
    int k = clampedThreadCount(ideal);
    if (maxThreads > 0 && maxThreads < k)
        k = maxThreads;
    // More threads than indices would only wake idle workers.
    k = static_cast<int>(std::min<int64_t>(k, int64_t(to) - from));

    k = prepareWorkers(
        k, [&](int j) { return new FuncThread(body, j, data); },
        [&](FuncThread* w, int j) { w->setParams(body, j, data); });
    FuncThread::currentNumThreads = k;

    LoopCounter counter;
    counter.next = from;
    counter.to = to;
    counter.body = body;
    counter.data = data;
    // The calling thread takes the first index before any worker wakes, so a
    // loop always starts with from on the calling thread (and its report).
    int64_t i = counter.take();
    for (int j = 1; j < k; ++j) {
        FuncThread* w = *workerSlots[j];
        w->shared = &counter;
        w->resetReadyEvent();
        w->setUpdateEvent();
    }
    CallerProgress report(progress, progressBase, progressTotal, every, from);
    try {
        for (; i < to; i = counter.take()) {
            report.before(i);
            if (body)
                body(static_cast<int>(i), data);
        }
    } catch (...) {
        counter.stop();
        collectWorkers(k);
        FuncThread::currentNumThreads = 1;
        throw;
    }
    const int failed = collectWorkers(k);
    FuncThread::currentNumThreads = 1;
    return failed;
}

int multiThreadedParallelLoop(tLoopBody body, void* data, int /*dataSize*/, int from, int to,
                              tLoopProgress progress, int progressBase, int progressTotal, int progressEvery)
{
    const int every = progressEvery == 0 ? 1 : progressEvery;
    RunningGuard guard;
    const int ideal = FuncThread::numberOfCores();
    if (ideal <= 1 || guard.wasRunning || int64_t(to) - from < std::max(1, ideal)) {
        runSerially(body, data, from, to, progress, progressBase, progressTotal, every);
        return 0;
    }
    int k = clampedThreadCount(ideal);
    // Workers are made first and started once k is final, so a thread the
    // system refuses only shrinks the stride.
    k = prepareWorkers(
        k, [&](int j) { return new FuncThread(nullptr, data, from + j, to, k); },
        [&](FuncThread*, int) {});
    FuncThread::currentNumThreads = k;
    for (int j = 1; j < k; ++j) {
        FuncThread* w = *workerSlots[j];
        w->setParams(body, data, from + j, to, k);
        w->resetReadyEvent();
        w->setUpdateEvent();
    }

    // Idle workers of an earlier loop that this one did not start report 0.
    auto waitAll = [k] {
        int failed = 0;
        for (int j = 1; j < kMaxThreads; ++j)
            if (FuncThread* w = *workerSlots[j]) {
                w->waitForReadyEvent();
                if (j < k)
                    failed += w->failedRuns;
            }
        return failed;
    };
    try {
        for (int64_t i = from; i < to; i += k) {
            reportProgress(progress, i, progressBase, progressTotal, every);
            if (body)
                body(static_cast<int>(i), data);
        }
    } catch (...) {
        waitAll();
        FuncThread::currentNumThreads = 1;
        throw;
    }
    const int failed = waitAll();
    FuncThread::currentNumThreads = 1;
    return failed;
}

} // namespace orx
