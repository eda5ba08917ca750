#pragma once
// Machine facts on Linux: installed memory and processor count (sysconf), free space of a folder's
// file system as an ordinary user may use it (statvfs: available blocks × fragment size, without the
// blocks reserved for root).

#include <cstdint>

namespace orx::platform {

// Installed physical memory in bytes; 0 when the system does not say.
uint64_t installedMemory();
// Online processors, at least 1.
int processorCount();
// Bytes an unprivileged process can still write below `path` (UTF-8); -1 when the path cannot be
// examined.
int64_t freeDiskSpace(const char* path);

} // namespace orx::platform
