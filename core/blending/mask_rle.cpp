/*
 * Adapts the shared run-length packer to int lengths, allocating the packed buffer when
 * compressing and ignoring null or empty arguments when expanding.
 */
#include "core/blending/mask_rle.h"

#include "core/blending/detail/swap_rle.h"

#include <cstddef>

namespace orx {

unsigned char* rleCompress(unsigned char* data, int length, int* outLength)
{
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // Allocated even for a length of 0, so the caller has a buffer to delete[] either way.
    unsigned char* out = new unsigned char[OxRenderer::detail::rleWorstCase(n)];
    const size_t len = n ? OxRenderer::detail::rlePack(data, n, 1, out) : 0;
    if (outLength)
        *outLength = static_cast<int>(len);
    return out;
}

void rleDecompress(unsigned char* src, int srcLength, unsigned char* dst, int dstLength)
{
    if (!src || !dst || srcLength <= 0 || dstLength <= 0)
        return;
    OxRenderer::detail::rleUnpack(src, static_cast<size_t>(srcLength), 1, dst, static_cast<size_t>(dstLength));
}

} // namespace orx
