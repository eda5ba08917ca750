#pragma once
// Low-level I/O and diagnostics of the disk-stream store, replaceable so that
// tests can simulate a full disk or a failing device.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace orx::OxRenderer::detail {

// Positioned read and write with pread/pwrite semantics (bytes moved, -1 on error).
struct SwapIo {
    ssize_t (*write)(int fd, const void* buf, size_t n, off_t offset);
    ssize_t (*read)(int fd, void* buf, size_t n, off_t offset);
};

// The functions the store uses; defaults are pwrite and pread.
SwapIo& swapIo();
SwapIo defaultSwapIo();

// Sink of the store's diagnostic lines ("error at _write", ...). Null discards.
extern void (*debugSink)(const char* line);

// printf-style into a 2048-byte buffer (longer text is cut), then to debugSink.
void debugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace orx::OxRenderer::detail
