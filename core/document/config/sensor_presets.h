#pragma once
// The camera types of the focal-length page and their film sizes: the one
// table that the page, the single-row aligner and both stitches read.

#include "core/document/config/pano_config.h"

#include <algorithm>
#include <iterator>

namespace orx {

struct SensorSize {
    double width, height; // mm
};

// Types 0 (35 mm equivalent) and 1 (35 mm film) to 4; type 5 is the user's
// own size, which the page starts at 35 mm.
inline constexpr SensorSize kSensorPresets[] = {{36.0, 24.0}, {36.0, 24.0}, {30.2, 10.0}, {30.2, 16.7}, {25.2, 16.7}};
inline constexpr int kOwnSensorSize = 5;

// The film size of the project's camera type, set before any alignment: a
// preset's size, or the user's own kept within 2 to 100 mm. Other values
// leave the film as it is.
inline void applySensorPreset(_panoconfig& c)
{
    const int preset = c.sensorPreset;
    if (preset >= 0 && preset < int(std::size(kSensorPresets))) {
        c.filmWidth = kSensorPresets[preset].width;
        c.filmHeight = kSensorPresets[preset].height;
    } else if (preset == kOwnSensorSize) {
        c.filmWidth = std::clamp(c.filmWidth, 2.0, 100.0);
        c.filmHeight = std::clamp(c.filmHeight, 2.0, 100.0);
    }
}

} // namespace orx
