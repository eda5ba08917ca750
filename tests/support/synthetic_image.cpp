/*
 * Builds image buffers in memory and fills them with a repeatable pattern or a single colour. The
 * fill functions write through img.rows, so the image must have been through init() first, as
 * makeImage does.
 */
#include "tests/support/synthetic_image.h"

namespace orx::test {

std::unique_ptr<tbaseImageData> makeImage(int width, int height, tPixelType type, uint32_t blockLimit)
{
    auto img = std::make_unique<tbaseImageData>();
    img->width = width;
    img->height = height;
    img->pixelType = type;
    img->storageKind = 0;
    img->blockLimit = blockLimit;
    // init() takes no arguments, so the size, type and limit are set before it.
    img->init();
    return img;
}

static uint32_t mix(uint32_t h)
{
    // Final mixer of MurmurHash3.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

void fillPattern(tbaseImageData& img, uint32_t seed, bool keepT)
{
    const int rowBytes = img.width * img.bytesPerPixel;
    // Row and byte index share one word: row 1, byte 2 gives 0x00010002. Positions stay distinct
    // while both are below 65536.
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < rowBytes; ++i)
            img.rows[y][i] = static_cast<unsigned char>(mix(seed * 0x9e3779b9u ^ (uint32_t(y) << 16) ^ uint32_t(i)));
    if (keepT)
        return;
    if (img.pixelType == PT_BGRA8)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                px8(img, x, y)[kChannelT] = 0;
    if (img.pixelType == PT_BGRA16)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                px16(img, x, y)[kChannelT] = 0;
}

void fillUniform(tbaseImageData& img, uint16_t b, uint16_t g, uint16_t r, uint16_t t)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // The 8-bit format keeps the low byte of each value and does not scale: 0x1234 becomes
            // 0x34.
            if (img.pixelType == PT_BGRA8)
                px8(img, x, y) = RGBA8{{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(t)}};
            else
                px16(img, x, y) = RGBA16{{b, g, r, t}};
        }
}

} // namespace orx::test
