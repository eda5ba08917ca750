/*
 * Runs indexed work in parallel, on the image foundation's pool when its header can be included,
 * otherwise on threads started for each call.
 */
#include "io/detail/color_pool.h"

#if __has_include("core/image/thread_pool.h")
#include "core/image/thread_pool.h"
#define ORX_HAVE_THREAD_POOL 1
#else
#include <thread>
#include <vector>
#endif

namespace orx::detail {

#if ORX_HAVE_THREAD_POOL

int colorPoolCores() { return FuncThread::numberOfCores(); }

void colorPoolLoop(void (*body)(int, void*), void* context, int n)
{
    multiThreadedLoop(body, context, 0, 0, n, nullptr, 0, 0, 1, n);
}

#else

// Stand-in until the image foundation's worker pool is available: one thread per index.
int colorPoolCores()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; one core is reported then.
    return n ? static_cast<int>(n) : 1;
}

void colorPoolLoop(void (*body)(int, void*), void* context, int n)
{
    if (n <= 1) {
        for (int i = 0; i < n; ++i) body(i, context);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(n - 1));
    for (int i = 1; i < n; ++i) workers.emplace_back(body, i, context);
    // The calling thread takes index 0, so n = 4 starts three threads.
    body(0, context);
    for (auto& w : workers) w.join();
}

#endif

} // namespace orx::detail
