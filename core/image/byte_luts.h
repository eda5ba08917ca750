#pragma once
// Byte-arithmetic tables, filled once at start-up by ByteLUTs::initLUTs()
// (main calls it before any renderer runs). Read-only afterwards, so any
// thread may use them.

#include <cstdint>

namespace orx {

class ByteLUTs {
public:
    // mul[256 i + j] = i x j for bytes i and j.
    static uint16_t mul[256 * 256];
    // div255[i] = (i + 127) / 255 (low byte): a product of two bytes divided by
    // 255, rounded to nearest.
    static uint8_t div255[65536];
    // Keys bicubic weights (a = -0.75) for t = i / 512:
    // K(1 + t), K(t), K(1 - t), K(2 - t), for the taps x0 - 1 .. x0 + 2.
    static double bicubic[512][4];

    static void initLUTs();
};

} // namespace orx
