/*
 * Supplies the store's replaceable positioned read and write, and formats diagnostic lines for an
 * optional sink.
 */
#include "core/blending/detail/ds_io.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace orx::OxRenderer::detail {

SwapIo defaultSwapIo()
{
    return SwapIo{[](int fd, const void* buf, size_t n, off_t off) { return ::pwrite(fd, buf, n, off); },
                  [](int fd, void* buf, size_t n, off_t off) { return ::pread(fd, buf, n, off); }};
}

SwapIo& swapIo()
{
    // Returned by reference, so functions assigned here serve every later caller.
    static SwapIo io = defaultSwapIo();
    return io;
}

void (*debugSink)(const char* line) = nullptr;

void debugMessage(const char* format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (auto sink = debugSink)
        sink(buf);
}

} // namespace orx::OxRenderer::detail
