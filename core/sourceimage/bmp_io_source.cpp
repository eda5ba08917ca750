// The readers of BmpIO that fill source images (pixels and ICC bytes). Only
// the layout of BaseImage is used here, so the image library keeps no link
// dependency on the source-image library above it.

#include "core/image/bmp_io.h"

#include "core/image/detail/jpeg_decode.h"
#include "core/sourceimage/base_image.h"

#include <cstdio>

namespace orx {

bool BmpIO::readJPG(BaseImage* img, const char* path, ColorManagement* cm)
{
    if (!img || img->bytesPerPixel != 4)
        return false;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    // The profile is only gathered when colour management will use it.
    bool ok;
    try {
        ok = detail::decodeJpeg(img, img, f, cm ? &img->iccProfile : nullptr, &img->iccProfileLength, nullptr,
                                nullptr);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    if (ok && cm && applyColorProfile)
        applyColorProfile(img, false, false, cm);
    return ok;
}

bool BmpIO::readRGBImage(BaseImage* img, const char* path, bool jpegFallback, ColorManagement* cm)
{
    if (!img)
        return false;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    tagBitmapFileHeader fh;
    tagBitmapInfoHeader ih;
    const int kind = readHeaders(f, &fh, &ih);
    bool ok = false;
    if (kind == 0 && img->width == ih.biWidth && img->height == ih.biHeight)
        ok = ReadBmp(img, f, &ih, static_cast<int>(rowLength(ih.biWidth, ih.biBitCount)), 0, 0, 0);
    std::fclose(f);
    if (kind == 1 && jpegFallback)
        return readJPG(img, path, cm);
    return ok;
}

} // namespace orx
