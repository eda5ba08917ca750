#pragma once
// The colour transforms' use of the worker pool: run body(i, context) for i in [0, n), at most n at a
// time, and return when all are done.

namespace orx::detail {

int colorPoolCores();
void colorPoolLoop(void (*body)(int, void*), void* context, int n);

} // namespace orx::detail
