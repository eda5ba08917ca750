#pragma once
// Records shared by the overlap tests and their callers.

#include <cstdint>

namespace orx {

// One overlapping pair: indices into the image list that was searched.
struct _OverlapInfo3D {
    int32_t imageA = 0;
    int32_t imageB = 0;
};

} // namespace orx

namespace orx::OxRegistration {

// One exposure sample of an image pair. The overlap sampling writes the first
// four fields, the exposure matching the two indices afterwards. A relative
// radius is the distance from the image centre over the half diagonal; pixels
// are 0xTTRRGGBB words.
struct _ExposureSample {
    double radiusScanned = 0.0;
    double radiusReference = 0.0;
    uint32_t pixelScanned = 0;
    uint32_t pixelReference = 0;
    int32_t imageScanned = 0;
    int32_t imageReference = 0;
};

} // namespace orx::OxRegistration
