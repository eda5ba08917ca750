#pragma once
// libFuzzer harness of one format reader: the input becomes a file, which the
// reader opens through a record set up as the host's load set-up does, with
// pixel delivery into a bounded picture, ICC, EXIF and XMP slots.

#include "io/format_record.h"
#include "tests/support/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orx::fuzz {

inline unsigned char* fuzzAlloc(int n) { return n > 0 ? static_cast<unsigned char*>(std::malloc(size_t(n))) : nullptr; }
inline unsigned char* fuzzRealloc(unsigned char* p, int n) { std::free(p); return fuzzAlloc(n); }
inline void fuzzFree(unsigned char* p) { std::free(p); }
inline int addTag(int, char* name, char* text, unsigned*) { return int(std::strlen(name) + std::strlen(text)) >= 0; }

struct Target {
    int width, height;
    std::vector<unsigned char> row;
};
inline unsigned char* targetLine(void* ctx, int y)
{
    auto* t = static_cast<Target*>(ctx);
    if (y < 0 || y >= t->height)
        std::abort(); // a reader asked for a row outside the picture
    return t->row.data();
}

using Reader = uint32_t (*)(_FormatRecord*);

inline int run(const uint8_t* data, size_t size, Reader read, Reader readXmp)
{
    static const std::string path = inputFile("reader");
    if (!writeInput(path, data, size))
        return 0;
    for (int pass = 0; pass < 2; ++pass) {
        _FormatRecord r{};
        int iccLength = 0;
        unsigned char* icc = nullptr;
        unsigned char* exif = nullptr;
        Target t{pass ? 37 : 64, pass ? 23 : 64, std::vector<unsigned char>(size_t(pass ? 37 : 64) * 8)};
        r.fileName = path.c_str();
        r.alloc = fuzzAlloc;
        r.realloc = fuzzRealloc;
        r.free = fuzzFree;
        r.iccLength = &iccLength;
        r.iccData = &icc;
        r.exifBlock = &exif;
        r.addExifTag = addTag;
        r.deliver = 1;
        r.size054 = t.width;
        r.size06c = t.height;
        r.targetLine = targetLine;
        r.targetContext = &t;
        r.sixteenBit = pass;
        read(&r);
        std::free(icc);
        std::free(exif);
        char xmp[4096];
        _FormatRecord x{};
        x.fileName = path.c_str();
        x.xmpBuffer = xmp;
        x.xmpBufferSize = sizeof xmp;
        readXmp(&x);
    }
    return 0;
}

} // namespace orx::fuzz
