#pragma once
// Synthetic images for tests: made in memory, deterministic, no files needed.

#include "core/image/image_buffer.h"

#include <cstdint>
#include <memory>

namespace orx::test {

// An allocated buffer of the given size and code (contents uninitialised).
std::unique_ptr<tbaseImageData> makeImage(int width, int height, tPixelType type, uint32_t blockLimit = 4096000);

// Fills every byte of every row with a hash of (seed, row, byte); four-channel
// images are made opaque (T = 0) unless keepT is set.
void fillPattern(tbaseImageData& img, uint32_t seed, bool keepT = false);

// Pixel access for the two working formats.
inline RGBA8& px8(tbaseImageData& img, int x, int y) { return reinterpret_cast<RGBA8*>(img.rows[y])[x]; }
inline RGBA16& px16(tbaseImageData& img, int x, int y) { return reinterpret_cast<RGBA16*>(img.rows[y])[x]; }

// Sets every pixel of a code 2 or code 12 image to one value per channel.
void fillUniform(tbaseImageData& img, uint16_t b, uint16_t g, uint16_t r, uint16_t t);

} // namespace orx::test
