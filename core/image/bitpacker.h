#pragma once
// Packs variable-width codes least significant bit first into data sub-blocks
// of at most 255 bytes, each led by its length byte (the code-stream packing of
// the GIF format).
//
// The FILE belongs to the caller and stays open. A short write is remembered
// in writeFailed(); the byte count still counts what was meant to be written.

#include <cstdint>
#include <cstdio>

namespace orx {

class bitpacker {
public:
    explicit bitpacker(FILE* file);
    ~bitpacker();
    bitpacker(const bitpacker&) = delete;
    bitpacker& operator=(const bitpacker&) = delete;

    // Appends the low width bits of code (widths above 32 append zero bits);
    // a width with bit 15 set appends nothing and closes a partly filled byte.
    // Writes a 255-byte sub-block as soon as 255 bytes are complete.
    void submit(uint32_t code, uint16_t width);
    // The same packing without writing sub-blocks; bits that no longer fit
    // the buffer are dropped (writeflush empties it).
    void addcodetobuffer(uint32_t code, int16_t width);
    // Closes a partly filled byte and writes everything buffered as sub-blocks.
    void writeflush();

    bool outOfMemory() const { return noBuffer; }
    bool writeFailed() const { return ioError; }
    uint32_t bytesWritten() const { return byteCount; }

private:
    static constexpr int kBufferSize = 260;
    static constexpr int kBlock = 255;

    void pack(uint32_t code, uint32_t width, bool emitBlocks);
    void closeByte();
    void emitBlock(int n);
    void write(const void* p, size_t n);

    FILE* file;
    unsigned char* buffer = nullptr;
    unsigned char* current = nullptr; // byte being filled
    int freeBits = 8;                 // still free in *current
    bool noBuffer = false;
    bool ioError = false;
    uint32_t byteCount = 0;
};

} // namespace orx
