#include "core/image/bitpacker.h"

#include <cstring>
#include <new>

namespace orx {

bitpacker::bitpacker(FILE* f) : file(f)
{
    buffer = new (std::nothrow) unsigned char[kBufferSize];
    if (!buffer) {
        noBuffer = true;
        return;
    }
    current = buffer;
    *current = 0;
}

bitpacker::~bitpacker()
{
    delete[] buffer;
}

void bitpacker::write(const void* p, size_t n)
{
    if (!file || std::fwrite(p, 1, n, file) != n || std::ferror(file))
        ioError = true;
}

// Writes the first n buffered bytes as one sub-block and moves the rest
// (including the byte being filled) to the front.
void bitpacker::emitBlock(int n)
{
    const unsigned char len = static_cast<unsigned char>(n);
    write(&len, 1);
    write(buffer, size_t(n));
    byteCount += uint32_t(n) + 1;
    const long rest = (current - buffer) - n + 1;
    std::memmove(buffer, buffer + n, size_t(rest));
    current -= n;
}

void bitpacker::closeByte()
{
    if (freeBits < 8 && current < buffer + kBufferSize - 1) {
        ++current;
        *current = 0;
        freeBits = 8;
    }
}

void bitpacker::pack(uint32_t code, uint32_t width, bool emitBlocks)
{
    while (width >= uint32_t(freeBits)) {
        if (!emitBlocks && current >= buffer + kBufferSize - 1)
            return; // full: the rest of the code does not fit
        *current |= static_cast<unsigned char>((code & ((1u << freeBits) - 1)) << (8 - freeBits));
        code = freeBits >= 32 ? 0 : code >> freeBits;
        width -= uint32_t(freeBits);
        ++current;
        *current = 0;
        freeBits = 8;
        if (emitBlocks && current - buffer >= kBlock)
            emitBlock(kBlock);
    }
    if (width > 0) {
        *current |= static_cast<unsigned char>((code & ((1u << width) - 1)) << (8 - freeBits));
        freeBits -= int(width);
    }
}

void bitpacker::submit(uint32_t code, uint16_t width)
{
    if (noBuffer)
        return;
    if (width & 0x8000) {
        closeByte();
    } else {
        pack(code, width, true);
    }
    if (current - buffer >= kBlock)
        emitBlock(kBlock);
}

void bitpacker::addcodetobuffer(uint32_t code, int16_t width)
{
    if (noBuffer)
        return;
    if (width < 0) // bit 15 set
        closeByte();
    else
        pack(code, uint32_t(width), false);
}

void bitpacker::writeflush()
{
    if (noBuffer)
        return;
    if (freeBits < 8) {
        // Close the byte even when the buffer is full: it still counts.
        ++current;
        freeBits = 8;
    }
    while (current - buffer >= kBlock) {
        // current may point one past the last byte here; emitBlock moves only
        // whole bytes below it.
        const unsigned char len = kBlock;
        write(&len, 1);
        write(buffer, kBlock);
        byteCount += kBlock + 1;
        std::memmove(buffer, buffer + kBlock, size_t(current - buffer - kBlock));
        current -= kBlock;
    }
    const int n = int(current - buffer);
    if (n > 0) {
        const unsigned char len = static_cast<unsigned char>(n);
        write(&len, 1);
        write(buffer, size_t(n));
        byteCount += uint32_t(n) + 1;
    }
    current = buffer;
    *current = 0;
    freeBits = 8;
}

} // namespace orx
