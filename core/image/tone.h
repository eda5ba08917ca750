#pragma once
// Tone curves and colour-space helpers.
//
// Packed RGB words of these helpers hold r in the low byte, then g, then b
// (0x00bbggrr), the reverse of the system's pixel words; the top byte is unused.

#include <cstdint>

namespace orx {

struct _tRGBF {
    float r = 0, g = 0, b = 0; // 0..1
};

struct _tHSB {
    float h = 0; // degrees, 0..360
    float s = 0; // 0..1
    float b = 0; // 0..1
};

// Contrast, brightness and gamma table of 256 entries. contrast < 0 flattens,
// > 0 steepens (up to 127); brightness is added and clamped; gamma 1 (or a
// gamma that is not a positive number) leaves the curve alone.
void fill_cbg_lut(unsigned char* lut, int contrast, int brightness, double gamma);
// The same for 65,536 entries; contrast (up to 32512) and brightness in 16-bit units.
void fill_cbg_lut_16(unsigned short* lut, int contrast, int brightness, double gamma);

// Linear ramp from low to high over the entries from..to (both included) of a
// 256-entry (or 65,536-entry) table, in 16.16 (20.12) fixed point. Nothing
// when from >= to; entries outside the table are skipped.
void filllut(unsigned char* lut, int from, int to, int low, int high);
void filllut_16(unsigned short* lut, int from, int to, int low, int high);

_tRGBF rgb2rgbf(unsigned int word);
unsigned int rgbf2rgb(_tRGBF c); // channels clamped to 0..1
_tHSB rgb2hsb(_tRGBF c);
_tRGBF hsb2rgb(_tHSB c);      // a hue below 0 or above 360 gives black
unsigned int hsb2rgbi(_tHSB c); // the same in integer arithmetic on the 0..255 scale

// Bilinear mix of the four bytes of packed 4-byte pixels reached through
// getRow; neighbours beyond the right or bottom edge, and positions outside
// the image, give fill.
using tPackedRowGetter = unsigned char* (*)(int row);
unsigned int paip(double x, double y, tPackedRowGetter getRow, int width, int height, unsigned int fill);

} // namespace orx
