#pragma once
// A lambda over an index range on the worker pool (see thread_pool.h for the
// schedule, the calling thread's share and nested loops, which run serially).

#include "core/image/thread_pool.h"

#include <type_traits>

namespace orx {

// Runs f(i) for every i in [from, to) on up to maxThreads threads (the pool's
// count when maxThreads <= 0); 1 runs on the calling thread alone. Returns
// the number of indices whose body threw on a worker thread.
template <typename F>
int parallelFor(int from, int to, F&& f, int maxThreads = -1)
{
    using Body = std::remove_reference_t<F>;
    const auto call = [](int i, void* p) { (*static_cast<Body*>(p))(i); };
    return multiThreadedLoop(call, const_cast<void*>(static_cast<const void*>(&f)), 0, from, to, nullptr, 0, 0, 0,
                             maxThreads);
}

} // namespace orx
