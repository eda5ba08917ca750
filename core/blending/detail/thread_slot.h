#pragma once
// Thread slot of the calling thread for the disk-stream store's per-thread lock
// counters: 0 for any thread that is not a pool worker, 1..7 for the workers.

#include "core/image/thread_pool.h"

namespace orx::OxRenderer::detail {

constexpr int kThreadSlots = 8;

inline int threadSlot()
{
    const int s = orx::FuncThread::getThreadSlot();
    return (s >= 0 && s < kThreadSlots) ? s : 0;
}

} // namespace orx::OxRenderer::detail
