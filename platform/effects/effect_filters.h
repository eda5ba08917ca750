#pragma once
// The pixel work of the effects, on rows of 4 × 8-bit or 4 × 16-bit B, G, R, A pixels. Each output
// row depends only on source rows within the effect's reach, so an image processed in stripes equals
// the image processed whole.

#include <cstdint>

namespace orx::effects {

// Where the rows come from and go to during one apply call.
struct RowAccess {
    int width = 0, height = 0;
    int bytesPerPixel = 4; // 4 or 8
    unsigned char* (*source)(void* ctx, int row) = nullptr; // null: row unavailable
    unsigned char* (*target)(void* ctx, int row) = nullptr;
    void* ctx = nullptr;
};

struct SharpenParams {
    uint32_t version = 1;
    int32_t amount = 100; // percent, 0..500
};
struct BlurParams {
    uint32_t version = 1;
    float radius = 2.0f; // Gaussian sigma in pixels, 0.3..5.3 (support at most 16 rows)
};
struct BrightnessContrastParams {
    uint32_t version = 1;
    int32_t brightness = 0; // −100..100 percent of full scale
    int32_t contrast = 0;   // −100..100 percent
};

// Rows reached above and below an output row.
int blurReach(const BlurParams& p);
constexpr int kSharpenReach = 1;

// Each processes output rows [top, bottom] and columns [left, right); false when a row is missing.
bool sharpen(const RowAccess& rows, const SharpenParams& p, int left, int top, int right, int bottom);
bool gaussianBlur(const RowAccess& rows, const BlurParams& p, int left, int top, int right, int bottom);
bool brightnessContrast(const RowAccess& rows, const BrightnessContrastParams& p, int left, int top, int right, int bottom);

// Brings hostile or stale values into range.
void clampParams(SharpenParams& p);
void clampParams(BlurParams& p);
void clampParams(BrightnessContrastParams& p);

} // namespace orx::effects
