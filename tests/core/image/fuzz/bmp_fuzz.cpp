// Feeds arbitrary bytes to the BMP header check and readers.

#include "core/image/bmp_io.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr int64_t kMaxPixels = 1 << 22;

std::unique_ptr<orx::tbaseImageData> image(int w, int h, orx::tPixelType type)
{
    auto img = std::make_unique<orx::tbaseImageData>();
    img->width = w;
    img->height = h;
    img->pixelType = type;
    img->blockLimit = 4096000;
    img->init();
    return img;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    orx::tagBitmapFileHeader fh;
    orx::tagBitmapInfoHeader ih;
    if (orx::BmpIO::readHeaders(f, &fh, &ih) == 0 && static_cast<int64_t>(ih.biWidth) * ih.biHeight <= kMaxPixels) {
        // Both working depths: one of them is refused by the pixel-size check.
        for (orx::tPixelType type : {orx::PT_BGRA8, orx::PT_BGRA16}) {
            auto img = image(ih.biWidth, ih.biHeight, type);
            std::rewind(f);
            orx::BmpIO::readBmpStream(img.get(), f);
            // Into a larger image at an offset, as the rectangle reader does.
            auto big = image(ih.biWidth + 3, ih.biHeight + 2, type);
            std::rewind(f);
            if (orx::BmpIO::readHeaders(f, &fh, &ih) == 0)
                orx::BmpIO::ReadBmp(big.get(), f, &ih, static_cast<int>(orx::BmpIO::rowLength(ih.biWidth, ih.biBitCount)),
                                    0, 3, 2);
        }
    }
    std::fclose(f);
    return 0;
}
