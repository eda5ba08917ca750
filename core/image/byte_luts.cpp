/*
 * Fills three tables in one pass, so that later code can read byte products, divisions by 255 and
 * cubic kernel weights instead of computing them.
 */
#include "core/image/byte_luts.h"

#include "core/image/samplers.h"

namespace orx {

uint16_t ByteLUTs::mul[256 * 256];
uint8_t ByteLUTs::div255[65536];
double ByteLUTs::bicubic[512][4];

void ByteLUTs::initLUTs()
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            mul[256 * i + j] = static_cast<uint16_t>(i * j);
    // Index 127 gives 254 / 255 = 0 and 128 gives 255 / 255 = 1.
    for (int i = 0; i < 65536; ++i)
        div255[i] = static_cast<uint8_t>((i + 127) / 255);
    for (int i = 0; i < 512; ++i) {
        const double t = i / 512.0;
        bicubic[i][0] = detail::keysKernel(1 + t);
        bicubic[i][1] = detail::keysKernel(t);
        bicubic[i][2] = detail::keysKernel(1 - t);
        bicubic[i][3] = detail::keysKernel(2 - t);
    }
}

} // namespace orx
