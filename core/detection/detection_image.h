#pragma once
// The detectors' own grey and float images: one byte or one float per pixel,
// rows without gaps, pixel (x, y) at y * width + x.
//
// Pixels come from orx::talloc and are released by the destructor. Neither
// type copies; whoever creates an image deletes it. Operations returning an
// image return a new one owned by the caller. An allocation that yields no
// memory (zero or oversized sides, exhausted memory) throws std::bad_alloc.

#include <cstdint>

namespace orx::OxDetection {

class byteImage {
public:
    // A side of 0 or less becomes 1; pixel values are not initialised.
    byteImage(int w, int h);
    ~byteImage();
    byteImage(const byteImage&) = delete;
    byteImage& operator=(const byteImage&) = delete;

    uint8_t* line(int y) { return pixels + static_cast<int64_t>(y) * width; }
    const uint8_t* line(int y) const { return pixels + static_cast<int64_t>(y) * width; }
    uint8_t& at(int x, int y) { return line(y)[x]; }
    uint8_t at(int x, int y) const { return line(y)[x]; }

    // In place: stretches the grey levels between the 1 % and 99 % points of
    // the histogram onto low..high.
    void spreadLevelsTo(int low, int high);
    // Edge strength |left column sum - right column sum| of the 3 x 3 kernel
    // +1 +1 -1 / +1 0 -1 / +1 -1 -1, borders copied from their inner
    // neighbours. Images narrower or lower than 3 pixels give zeros.
    byteImage* edgeDetect() const;
    // Separable 3 x 3 maximum. The receiver is left holding the horizontal pass.
    byteImage* maximumFilter1x1();
    // Image grown by b on every side; the border mirrors the image (left and
    // top repeat the edge pixel, right and bottom do not), 0 where the image
    // is too small to mirror. b = 0 gives a plain copy.
    byteImage* makeBorder101(int b) const;
    // In place 5 x 5 binomial smoothing (1 4 6 4 1)^2 / 256, outside counted as 0.
    static void gauss5x5(byteImage* image);
    // Bilinear sample rounded to the nearest integer (halves to even); 0
    // outside the image; the last column and row use themselves as neighbour.
    uint8_t interpol(float x, float y) const;
    // Bilinear resample to w x h (a side of 0 or less becomes 1), no low pass.
    byteImage* resize(int w, int h) const;

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

class floatImage {
public:
    // Values not initialised; a side of 0 or less throws std::bad_alloc.
    floatImage(int w, int h);
    ~floatImage();
    floatImage(const floatImage&) = delete;
    floatImage& operator=(const floatImage&) = delete;

    float* line(int y) { return pixels + static_cast<int64_t>(y) * width; }
    const float* line(int y) const { return pixels + static_cast<int64_t>(y) * width; }
    float& at(int x, int y) { return line(y)[x]; }
    float at(int x, int y) const { return line(y)[x]; }
    void fill(float v);

    float* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace orx::OxDetection
