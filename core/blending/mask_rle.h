#pragma once
// Byte run-length code of the mask bytes in project files: packets of a header
// h and n = (h & 0x7F) + 1 bytes; bit 7 set = one byte repeated n times, clear =
// n literal bytes. Runs of 3 or more equal bytes become run packets.

namespace orx {

// A new buffer (delete[] by the caller) of length + (length + 127) / 128 bytes
// holding the code in its first *outLength bytes. A negative length counts as 0.
unsigned char* rleCompress(unsigned char* data, int length, int* outLength);

// Expands the code into dst until dstLength bytes are written or the code ends
// or turns out damaged (a packet that does not fit dst or runs past srcLength);
// bytes not written keep their value.
void rleDecompress(unsigned char* src, int srcLength, unsigned char* dst, int dstLength);

} // namespace orx
