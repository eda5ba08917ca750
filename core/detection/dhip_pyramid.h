#pragma once
// Determinant-of-Hessian scale space of the DHIP detector: six octaves, each
// with three Gaussian second-derivative filters (sigma^2 1.44, 2.56, 4.0;
// sizes 9, 11, 15), evaluated on a grid of `step` pixels.
//
// Responses lie on the grid where the kernel fits wholly inside the octave
// image, and in octaves 1..5 also clear of its two outer pixels.
//
// Owns its octave and response images. Built once by the detector; the
// descriptor reads the octave images afterwards. Not shared between threads
// while being built; read-only afterwards.

#include "core/detection/detection_image.h"

#include <vector>

namespace orx::OxDetection {

struct _DHIPOctave {
    byteImage* image = nullptr;          // grey image of the octave
    floatImage* responses[3] = {};       // kernel sizes 9, 11, 15
};

class DHIPPyramid {
public:
    static constexpr int kOctaves = 6;
    static constexpr int kSizes = 3;
    static constexpr int kScales = kOctaves * kSizes;
    static constexpr int kKernelSize[kSizes] = {9, 11, 15};

    // Throws std::bad_alloc when memory runs out; step below 1 counts as 1.
    DHIPPyramid(const byteImage* gray, int step);
    ~DHIPPyramid();
    DHIPPyramid(const DHIPPyramid&) = delete;
    DHIPPyramid& operator=(const DHIPPyramid&) = delete;

    // Response image of scale index i = 3 * octave + size index.
    floatImage* response(int i) const { return responses[i]; }

    _DHIPOctave octaves[kOctaves];
    floatImage* responses[kScales] = {};
    int step = 2;
    // Integer kernels (256 x the continuous derivative), row by row.
    std::vector<int> kernelXX[kSizes];
    std::vector<int> kernelYY[kSizes];
    std::vector<int> kernelXY[kSizes];

private:
    void initKernels();
    void computeResponses(const byteImage* img, int sizeIndex, int margin, floatImage* out) const;
    void release();
};

} // namespace orx::OxDetection
