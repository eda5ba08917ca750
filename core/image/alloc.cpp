#include "core/image/alloc.h"

#include <cstddef>
#include <new>

namespace orx {

unsigned char* talloc(uint32_t size)
{
    if (size == 0)
        return nullptr;
    return new unsigned char[size]; // throws std::bad_alloc on failure
}

void tfree(void* p)
{
    delete[] static_cast<unsigned char*>(p);
}

unsigned char* trealloc(unsigned char* old, uint32_t size)
{
    tfree(old);
    return talloc(size);
}

uint32_t* tuintAlloc(uint32_t count)
{
    // Byte storage, so that tfree releases it with the matching delete[]; new[]
    // aligns it for any fundamental type. A zero count still gives a valid
    // (empty) array.
    return reinterpret_cast<uint32_t*>(new unsigned char[size_t(count) * sizeof(uint32_t)]);
}

uint32_t* tuintRealloc(uint32_t* old, uint32_t count)
{
    tfree(old);
    return tuintAlloc(count);
}

unsigned char* palloc(int size)
{
    return talloc(size > 0 ? static_cast<uint32_t>(size) : 0u);
}

unsigned char* prealloc(unsigned char* old, int size)
{
    return trealloc(old, size > 0 ? static_cast<uint32_t>(size) : 0u);
}

void pfree(unsigned char* p)
{
    tfree(p);
}

} // namespace orx
