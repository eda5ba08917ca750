#pragma once
// Worker pool and the two parallel loops of the core.
//
// The pool has at most seven worker threads, created on first use and kept
// until exitFuncThreadMultiThreading. The thread that calls a loop always works
// on it too, so a loop uses up to eight threads. Progress callbacks run only on
// the calling thread, so they may reach the (not thread-safe) user interface.
//
// A loop started while another runs (from a body, on any thread) runs serially
// on its own thread and leaves the outer loop's state alone. Outermost loops
// are started from one thread at a time.
//
// Exceptions: a body that throws on a worker thread loses that index; the
// loop counts such indices and returns the count, so the stage that ran the
// loop can report the failure (the rest of the range still runs). A body that
// throws on the calling thread ends the loop: the loop first stops handing
// out indices and waits for the workers it has started, restores
// currentNumThreads and isrunning, then lets the exception leave, so the pool
// stays usable.

#include <atomic>
#include <pthread.h>

namespace orx {

using tLoopBody = void (*)(int index, void* data);
using tLoopProgress = void (*)(int done, int total);

struct LoopCounter; // the shared next index of a running multiThreadedLoop

class FuncThread {
public:
    // Manual-reset event: stays signalled until reset; waiting on a signalled
    // event returns at once.
    struct _mrevent {
        pthread_mutex_t mutex;
        pthread_cond_t cond;
        bool triggered;
    };

    // A worker for single runs (body(index, data) once per start) or for range
    // runs (from, from + step, ... below to). The thread starts idle: ready
    // signalled, update reset. Throws std::system_error when no thread can be
    // started.
    FuncThread(tLoopBody body, int index, void* data);
    FuncThread(tLoopBody body, void* data, int from, int to, int step);
    FuncThread(const FuncThread&) = delete;
    FuncThread& operator=(const FuncThread&) = delete;
    // Ends and joins the thread, then removes it from threadIds.
    virtual ~FuncThread();

    // Only while the worker is idle.
    void setParams(tLoopBody body, int index, void* data);
    void setParams(tLoopBody body, void* data, int from, int to, int step);

    void setReadyEvent() { mrevent_trigger(&ready); }
    void resetReadyEvent() { mrevent_reset(&ready); }
    void waitForReadyEvent() { mrevent_wait(&ready); }
    void setUpdateEvent() { mrevent_trigger(&update); }
    void resetUpdateEvent() { mrevent_reset(&update); }
    void waitForUpdateEvent() { mrevent_wait(&update); }

    static void mrevent_init(_mrevent* ev);
    static void mrevent_wait(_mrevent* ev);
    static void mrevent_reset(_mrevent* ev);
    static void mrevent_trigger(_mrevent* ev); // signal and wake a waiter
    static void mrevent_exit(_mrevent* ev);    // destroy

    // The most threads a loop runs: the calling thread and seven workers.
    static constexpr int kMaxLoopThreads = 8;
    // Platform's ideal thread count (or the override below), at least 1; a
    // loop runs at most kMaxLoopThreads of them.
    static int numberOfCores();
    static bool isMulticore() { return numberOfCores() > 1; }
    // Replaces the ideal thread count, so tests and benchmarks can fix the
    // round structure on any machine; 0 or less restores the platform's count.
    static void overrideNumberOfCores(int count);

    // 1 to 7 for a pool worker (its position in threadIds, in creation order),
    // 0 for the thread that called the loop and every thread outside the pool.
    static int getThreadSlot();
    static void sleep(unsigned ms);

    // Global critical section cs and the numbered ones csn[0..3]; usable from
    // program start. Not recursive.
    static void enterCriticalSection();
    static void leaveCriticalSection();
    static void enterCriticalSection(int i);
    static void leaveCriticalSection(int i);
    static void createCriticalSection(pthread_mutex_t& m);
    static void deleteCriticalSection(pthread_mutex_t& m);
    static void enterCriticalSection(pthread_mutex_t& m);
    static void leaveCriticalSection(pthread_mutex_t& m);

    static pthread_t threadIds[8]; // entry 0 is never filled
    static int numThreads;         // used entries including entry 0
    // Threads working in the running parallel loop; 1 when none runs.
    static std::atomic<int> currentNumThreads;
    static pthread_mutex_t cs;
    static pthread_mutex_t csn[4];

    _mrevent ready;  // signalled while idle
    _mrevent update; // signalled to start one run
    bool quit = false;
    tLoopBody body = nullptr;
    int index = 0;
    void* data = nullptr;
    int from = 0, to = 0, step = 1;
    bool rangeMode = false;
    pthread_t threadId{};
    // Shared index counter of a multiThreadedLoop run; null for single and
    // range runs. Set by the loop while the worker is idle.
    LoopCounter* shared = nullptr;
    // Indices whose body threw during the last run; read after the ready event.
    int failedRuns = 0;

private:
    void start();
    void ExitMyThread();
    static void* threadMain(void* self);
    bool started_ = false;
};

// Holds one of the pool's critical sections (the global one, a numbered one,
// or a caller's own mutex) for the guard's lifetime, so that a body that
// throws between enter and leave cannot leave it locked.
class CriticalSectionGuard {
public:
    CriticalSectionGuard() : m_(&FuncThread::cs) { FuncThread::enterCriticalSection(*m_); }
    explicit CriticalSectionGuard(int i) : m_(&FuncThread::csn[i & 3]) { FuncThread::enterCriticalSection(*m_); }
    explicit CriticalSectionGuard(pthread_mutex_t& m) : m_(&m) { FuncThread::enterCriticalSection(*m_); }
    ~CriticalSectionGuard() { FuncThread::leaveCriticalSection(*m_); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    pthread_mutex_t* m_;
};

// Worker slots 1 to 7 in this order (there is no th2); null until needed.
extern FuncThread* th;
extern FuncThread* th3;
extern FuncThread* th4;
extern FuncThread* th5;
extern FuncThread* th6;
extern FuncThread* th7;
extern FuncThread* th8;

// A loop is running.
extern std::atomic<bool> isrunning;

// Runs body(i, data) for every i in [from, to) on k threads (k = ideal thread
// count clamped to 1..8, capped by maxThreads when that is > 0): the calling
// thread and workers 1 .. k-1 take the next index from a shared counter as
// soon as they are free, so indices start in increasing order and close
// together in time, and no thread waits for a slow index of another. On the
// calling thread, before each index i it runs itself, the loop reports
// progress(progressBase + m, progressTotal) for the largest multiple m of
// progressEvery (0 counts as 1) with m <= i not reported before (on one
// thread: at every multiple). dataSize is not used. progress may be null.
// Returns the number of indices whose body threw on a worker thread (0 when
// every index ran to its end).
int multiThreadedLoop(tLoopBody body, void* data, int dataSize, int from, int to, tLoopProgress progress,
                      int progressBase, int progressTotal, int progressEvery, int maxThreads);

// The same without a cap: thread j of k runs from + j, from + j + k, ...; one
// wait at the end. Runs serially when there are fewer indices than cores.
// Returns the number of indices whose body threw on a worker thread.
int multiThreadedParallelLoop(tLoopBody body, void* data, int dataSize, int from, int to,
                              tLoopProgress progress, int progressBase, int progressTotal, int progressEvery);

// Called once by main before any loop, and after the event loop to end every
// worker and release the critical sections (after which init may run again).
void initFuncThreadMultiThreading();
void exitFuncThreadMultiThreading();

} // namespace orx
