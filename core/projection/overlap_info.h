#pragma once
// Records shared by the overlap tests and their callers.

#include "core/registration/exposure_fit.h"

#include <cstdint>

namespace orx {

// One overlapping pair: indices into the image list that was searched.
struct _OverlapInfo3D {
    int32_t imageA = 0;
    int32_t imageB = 0;
};

} // namespace orx
