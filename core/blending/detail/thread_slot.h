#pragma once
// Thread slot of the calling thread for the disk-stream store's per-thread lock
// counters: 0 for any thread that is not a pool worker, 1..7 for the workers.

#if __has_include("core/image/thread_pool.h")
#include "core/image/thread_pool.h"
#define ORX_DS_HAVE_POOL 1
#endif

namespace orx::OxRenderer::detail {

constexpr int kThreadSlots = 8;

inline int threadSlot()
{
#ifdef ORX_DS_HAVE_POOL
    int s = orx::FuncThread::getThreadSlot();
    return (s >= 0 && s < kThreadSlots) ? s : 0;
#else
    // Without the pool every thread shares slot 0; the counters are atomic, so
    // sharing a slot is still sound.
    return 0;
#endif
}

} // namespace orx::OxRenderer::detail
