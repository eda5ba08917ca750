/*
 * Copies pixels between disk-streamed images and other forms: 16-bit colour to 8-bit colour, a
 * one-byte image to and from a bit mask, and single bytes by position. The image loops go row by
 * row and pair each getLine with an unlockLine, so only the rows in hand pin their blocks in
 * memory. A format or size that does not fit ends the call early without touching any pixel.
 */
#include "core/blending/binary_image.h"
#include "core/blending/disk_stream_image.h"

#include <cstring>

namespace orx::OxRenderer {

DiskStreamImage* DiskStreamImage::convert45to32(DiskStreamImage* src)
{
    if (!src || src->bytesPerPixel != 6)
        return nullptr;
    auto* dst = new DiskStreamImage(src->width, src->height, PT_BGRA8, 0, 1);
    for (int y = 0; y < src->height; ++y) {
        const unsigned char* s = src->getLine(y, true);
        unsigned char* d = dst->getLine(y, false);
        for (int x = 0; x < src->width; ++x) {
            uint16_t c[3];
            std::memcpy(c, s + 6 * static_cast<size_t>(x), 6);
            // Dropping seven bits maps 0..32767 to 0..255: 16384 gives 128 and 32767 gives 255.
            for (int k = 0; k < 3; ++k)
                d[4 * x + k] = static_cast<unsigned char>(c[k] >> 7);
            d[4 * x + 3] = 0;
        }
        src->unlockLine(y);
        dst->unlockLine(y);
    }
    return dst;
}

void DiskStreamImage::BinImage2DiskImage(DiskStreamImage* dst, BinaryImage* src)
{
    if (!dst || !src || dst->bytesPerPixel != 1 || dst->width != src->getWidth() || dst->height != src->getHeight())
        return;
    for (int y = 0; y < dst->height; ++y) {
        unsigned char* d = dst->getLine(y, false);
        const unsigned char* bits = src->getBinLine(y);
        // Bits count from the lowest up: pixel 10 is bit 2 of byte 1.
        for (int x = 0; x < dst->width; ++x)
            d[x] = ((bits[x >> 3] >> (x & 7)) & 1) ? 255 : 0;
        dst->unlockLine(y);
    }
}

void DiskStreamImage::DiskImage2BinImage(BinaryImage* dst, DiskStreamImage* src)
{
    if (!dst || !src || src->bytesPerPixel != 1 || src->width != dst->getWidth() || src->height != dst->getHeight())
        return;
    for (int y = 0; y < src->height; ++y) {
        const unsigned char* s = src->getLine(y, true);
        for (int x = 0; x < src->width; ++x)
            dst->setPixel(x, y, s[x] != 0);
        src->unlockLine(y);
    }
}

void DiskStreamImage::setPixel8bit(tpoint p, unsigned char v)
{
    if (bytesPerPixel != 1 || p.x < 0 || p.x >= width || p.y < 0 || p.y >= height)
        return;
    unsigned char* line = getLine(p.y, false);
    line[p.x] = v;
    unlockLine(p.y);
}

unsigned char DiskStreamImage::getPixel8bit(tpoint p)
{
    // A point outside gives 0, which the caller cannot tell from a stored 0.
    if (bytesPerPixel != 1 || p.x < 0 || p.x >= width || p.y < 0 || p.y >= height)
        return 0;
    const unsigned char* line = getLine(p.y, true);
    const unsigned char v = line[p.x];
    unlockLine(p.y);
    return v;
}

} // namespace orx::OxRenderer
