#pragma once
// The core's raw-buffer allocator. A request of 0 bytes gives null; any other
// request either succeeds or throws std::bad_alloc, never returns null.
// Re-allocation releases the old block first and does not keep its contents.
// tfree releases the arrays of tuintAlloc too.
// Safe to call from worker threads.

#include <cstdint>

namespace orx {

unsigned char* talloc(uint32_t size);
void tfree(void* p);
unsigned char* trealloc(unsigned char* old, uint32_t size);
uint32_t* tuintAlloc(uint32_t count);
uint32_t* tuintRealloc(uint32_t* old, uint32_t count);

// The same allocator as offered to the user interface and the format modules
// through the host callback table (slots 0 to 2). Negative sizes count as 0.
unsigned char* palloc(int size);
unsigned char* prealloc(unsigned char* old, int size);
void pfree(unsigned char* p);

} // namespace orx
