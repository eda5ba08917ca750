#pragma once
// Packet run-length code shared by the swap slots (units of 1, 2, 4 or 6 bytes)
// and the mask bytes of project files (1-byte units).
//
// Packet: header h, n = (h & 0x7F) + 1 units. Bit 7 set: one unit follows and
// stands for n copies. Bit 7 clear: n units follow literally. Runs of three or
// more equal units become run packets; everything else literal packets of up
// to 128 units (PackBits-like).

#include <cstddef>
#include <cstdint>

namespace orx::OxRenderer::detail {

// Worst-case code size for `bytes` bytes of input in units of u bytes.
inline size_t rleWorstCase(size_t bytes) { return bytes + (bytes + 127) / 128; }

// Encodes `units` units of u bytes (u in 1..8) from src into dst, which must
// hold rleWorstCase(units * u) bytes. Returns the code bytes written.
size_t rlePack(const unsigned char* src, size_t units, int u, unsigned char* dst);

// Expands code from src (srcLen bytes) into dst (dstLen bytes). Stops at the end
// of the code, at the end of dst, or at the first packet that does not fit
// either. Returns the bytes of dst written.
size_t rleUnpack(const unsigned char* src, size_t srcLen, int u, unsigned char* dst, size_t dstLen);

} // namespace orx::OxRenderer::detail
