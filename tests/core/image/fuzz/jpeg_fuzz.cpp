// Feeds arbitrary bytes to the JPEG size query and decoder, ICC gathering on.

#include "core/image/alloc.h"
#include "core/image/bmp_io.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orx::BmpIO::debugOut = [](const char*) {};
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    int w = 0, h = 0;
    if (orx::BmpIO::getJPGSizeStream(f, &w, &h) && w > 0 && h > 0 && static_cast<int64_t>(w) * h <= (1 << 22)) {
        auto img = std::make_unique<orx::tbaseImageData>();
        img->width = w;
        img->height = h;
        img->pixelType = orx::PT_BGRA8;
        img->blockLimit = 4096000;
        img->init();
        unsigned char* icc = nullptr;
        int32_t iccLength = 0;
        std::rewind(f);
        if (orx::BmpIO::readJPGStream(img.get(), f, &icc, &iccLength) && icc) {
            // The whole profile must be readable (the sanitizer checks the copy).
            std::vector<unsigned char> copy(icc, icc + iccLength);
        }
        orx::tfree(icc);
    }
    std::fclose(f);
    return 0;
}
