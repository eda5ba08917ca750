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
// Exceptions: a body that throws on a worker thread loses that index silently
// (bodies report failures through their own records). A body that throws on
// the calling thread ends the loop: the loop first waits for the workers it has
// started, restores currentNumThreads and isrunning, then lets the exception
// leave, so the pool stays usable.

#include <atomic>
#include <pthread.h>

namespace orx {

using tLoopBody = void (*)(int index, void* data);
using tLoopProgress = void (*)(int done, int total);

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

    // Platform's ideal thread count (or the override below), at least 1.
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

private:
    void start();
    void ExitMyThread();
    static void* threadMain(void* self);
    bool started_ = false;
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

// Runs body(i, data) for i in [from, to) in rounds of k consecutive indices
// (k = ideal thread count clamped to 1..8, capped by maxThreads when that is
// > 0): index f + j of a round runs on worker j, the round's first index on the
// calling thread, and a round starts when the previous one has ended. Before
// each index it runs itself the calling thread reports progress(progressBase +
// i, progressTotal) when i is a multiple of progressEvery (0 counts as 1).
// dataSize is not used. progress may be null.
void multiThreadedLoop(tLoopBody body, void* data, int dataSize, int from, int to, tLoopProgress progress,
                       int progressBase, int progressTotal, int progressEvery, int maxThreads);

// The same without a cap: thread j of k runs from + j, from + j + k, ...; one
// wait at the end. Runs serially when there are fewer indices than cores.
void multiThreadedParallelLoop(tLoopBody body, void* data, int dataSize, int from, int to,
                               tLoopProgress progress, int progressBase, int progressTotal, int progressEvery);

// Called once by main before any loop, and after the event loop to end every
// worker and release the critical sections (after which init may run again).
void initFuncThreadMultiThreading();
void exitFuncThreadMultiThreading();

} // namespace orx
