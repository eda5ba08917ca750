#pragma once
// What a loop over rows on the worker pool needs around its bodies: the disk
// store switched to multi-threaded line access for the section, and the
// first failure of any body kept for the calling thread to rethrow.

#include "core/blending/disk_stream_image.h"
#include "core/image/thread_pool.h"

#include <atomic>
#include <new>
#include <stdexcept>

namespace orx::OxRenderer::detail {

// Multi-threaded line access for a parallel section, on multi-core machines
// only (or when `on` says so); the previous mode is restored.
class ParallelStore {
public:
    explicit ParallelStore(bool on = FuncThread::isMulticore())
        : on_(on), previous_(DiskStreamImgManager::allowMT.load())
    {
        if (on_)
            DiskStreamImgManager::allowMultithreaded(true);
    }
    ~ParallelStore()
    {
        if (on_)
            DiskStreamImgManager::allowMultithreaded(previous_);
    }
    ParallelStore(const ParallelStore&) = delete;
    ParallelStore& operator=(const ParallelStore&) = delete;

private:
    bool on_;
    bool previous_;
};

// Failure met on a pool thread, rethrown on the calling thread after the loop.
struct WorkerFailure {
    std::atomic<int> kind{0}; // 0 none, 1 out of memory, 2 other
    void record(int k)
    {
        int none = 0;
        kind.compare_exchange_strong(none, k);
    }
    bool failed() const { return kind.load() != 0; }
    // Out of memory as std::bad_alloc, anything else with the text what.
    void rethrow(const char* what) const
    {
        if (kind == 1)
            throw std::bad_alloc();
        if (kind == 2)
            throw std::runtime_error(what);
    }
};

// Runs f unless an earlier body failed, recording what it throws.
template <typename F>
void guarded(WorkerFailure* failure, F&& f)
{
    if (failure->failed())
        return;
    try {
        f();
    } catch (const std::bad_alloc&) {
        failure->record(1);
    } catch (...) {
        failure->record(2);
    }
}

} // namespace orx::OxRenderer::detail
