#pragma once
// Source images looking into one synthetic textured scene: the scene is a
// canvas seen by a wide reference camera; each view is rendered through the
// projection mapper from its own orientation (pure camera turn, so the views
// agree exactly where they overlap), then searched with the detector.

#include "core/sourceimage/pano_image.h"

#include <memory>
#include <vector>

namespace orx::test {

constexpr int kViewW = 400, kViewH = 300;
constexpr double kViewHfov = 50.0;

// The scene point a direction sees, as canvas pixels; false when it misses.
class SceneCanvas {
public:
    SceneCanvas();
    ~SceneCanvas();
    // New 8-bit view with the given yaw and pitch (degrees) and DHIP features
    // (or WORB features with binary = true).
    std::unique_ptr<PanoImage> view(double yaw, double pitch, bool binary = false) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where pixel (x, y) of `from` lies in `to` (pixel frame of both); false when
// it misses `to`.
bool projectPixel(const BaseImage& from, const BaseImage& to, double x, double y, double* ox, double* oy);

} // namespace orx::test
