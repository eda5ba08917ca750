#pragma once
// A synthetic single-row panorama: a smooth colour texture on a cylinder,
// photographed by a rectilinear camera of known focal length from a row of
// yaw positions, each view also shifted vertically. Warped back to the
// cylinder with the true focal length, neighbouring views differ by a pure
// translation, so their overlap width and vertical offset are known exactly.

#include "core/document/config/pano_config.h"
#include "core/sourceimage/pano_image.h"

#include <memory>
#include <vector>

namespace orx::test {

struct SRScene {
    int width = 480;
    int height = 360;
    double focalMm = 24.0; // on the configuration's 36 x 24 mm sensor
    // Position of each view on the cylinder: horizontal (pixels of cylinder
    // arc at the focal distance) and vertical (pixels).
    std::vector<double> u;
    std::vector<int> v;

    // Focal distance in pixels the plane projection uses for this size.
    double focalPixels() const;
    // Colour (0x00RRGGBB) of the texture at cylinder position (U, V).
    static uint32_t texture(double U, double V);
    // View k, opaque, 8 bit.
    std::unique_ptr<PanoImage> render(int k) const;
    std::vector<std::unique_ptr<PanoImage>> renderAll() const;
    // Width of a view warped with the true focal length (cropped).
    int warpedWidth(const _panoconfig& pc) const;
    // Expected placement of view k (k >= 1) against view k - 1.
    int expectedOverlap(const _panoconfig& pc, int k) const;
    int expectedOffset(int k) const { return v[size_t(k)] - v[size_t(k) - 1]; }
};

// A row of n views spaced by step cylinder pixels with the given vertical
// shifts (cycled).
SRScene makeRow(int n, int width, int height, double focalMm, double step, std::vector<int> shifts);

} // namespace orx::test
