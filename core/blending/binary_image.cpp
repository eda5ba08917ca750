/*
 * Keeps a mask in one zeroed buffer whose size is fixed at construction. Single-pixel reads and
 * writes share the same byte and bit arithmetic, and the bilinear sample is built from four such
 * reads, so their bounds checks cover it too.
 */
#include "core/blending/binary_image.h"

#include <climits>
#include <cstring>
#include <stdexcept>

namespace orx {

BinaryImage::BinaryImage(int w, int h)
{
    if (w < 0 || h < 0)
        throw std::length_error("mask size must not be negative");
    // Widened before the addition, so a width near INT_MAX cannot overflow; 9 pixels take (9 + 7)
    // / 8 = 2 bytes.
    const long long bpl = (static_cast<long long>(w) + 7) / 8;
    if (bpl * h > INT_MAX)
        throw std::length_error("mask too large");
    width = w;
    height = h;
    bytesPerLine = static_cast<int>(bpl);
    bits = new unsigned char[static_cast<size_t>(bpl * h)]();
}

BinaryImage::BinaryImage(BinaryImage* other) : BinaryImage(other->width, other->height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(getBinLine(y), other->getBinLine(y), static_cast<size_t>(bytesPerLine));
}

BinaryImage::~BinaryImage()
{
    delete[] bits;
}

void BinaryImage::clear()
{
    std::memset(bits, 0, static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height));
}

int BinaryImage::getPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const unsigned char byte = bits[static_cast<long long>(y) * bytesPerLine + x / 8];
    // For x = 10 this tests bit 2 of the row's byte 1.
    return (byte >> (x % 8)) & 1 ? 255 : 0;
}

void BinaryImage::setPixel(int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    unsigned char& byte = bits[static_cast<long long>(y) * bytesPerLine + x / 8];
    const unsigned char m = static_cast<unsigned char>(1u << (x % 8));
    byte = on ? static_cast<unsigned char>(byte | m) : static_cast<unsigned char>(byte & ~m);
}

unsigned char BinaryImage::getPixelD(double x, double y) const
{
    // Negated as a whole so that NaN also returns 0 before the casts to int.
    if (!(x >= 0 && y >= 0 && x < width && y < height))
        return 0;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    const double fx = x - xi, fy = y - yi;
    // Repeats the last column at the right edge: with width 10, x = 9.5 gives 9.
    const int x1 = (x + 1 >= width) ? width - 1 : xi + 1;
    const int y1 = (y + 1 >= height) ? height - 1 : yi + 1;
    const double tl = getPixel(xi, yi), tr = getPixel(x1, yi);
    const double bl = getPixel(xi, y1), br = getPixel(x1, y1);
    // Halfway between set and clear, 127.5 + 0.5 truncates to 128.
    const double v = (1 - fy) * ((1 - fx) * tl + fx * tr) + fy * ((1 - fx) * bl + fx * br) + 0.5;
    return static_cast<unsigned char>(v);
}

} // namespace orx
