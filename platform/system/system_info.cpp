/*
 * Queries the system afresh on each call, caches nothing, and turns a failed query into a fixed
 * fallback value.
 */
#include "platform/system/system_info.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace orx::platform {

uint64_t installedMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

int processorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int64_t freeDiskSpace(const char* path)
{
    if (path == nullptr || *path == '\0') return -1;
    struct statvfs s {};
    if (statvfs(path, &s) != 0) return -1;
    // f_bavail counts units of f_frsize: 1000 blocks of 4096 give 4096000 bytes.
    return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

} // namespace orx::platform
