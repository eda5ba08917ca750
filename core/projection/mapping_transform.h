#pragma once
// One projection description: a source photograph, a panorama, a document
// plane or a view. Plain record with value semantics; the Mapper derives its
// per-role constants when it takes a copy.
//
// Conventions: pixel positions are doubles, x right, y down, a w x h picture
// has its centre at (w/2, h/2). Directions live in a right-handed world frame
// with X right, Y down, Z forward; angles are radians.

#include "core/image/geometry.h"

#include <cstdint>

namespace orx {
struct _CircularCrop;
namespace OxRegistration {
class ImageDistortion;
}
} // namespace orx

namespace orx {

// Three doubles: a pixel position and an extra value (a radius, a depth, or
// an invalid mark when negative).
struct _t2DR {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace orx

namespace orx::OxRenderer {

// Projection type codes.
enum : uint32_t {
    kRectilinear = 1,
    kCylindrical = 2,
    kSpherical = 4,
    kLittlePlanet = 8,
    kKeystone = 256,
    kPlanar = 512,
};

// Constants the Mapper derives from a description for the role it plays.
struct _mappingDerived {
    double yawLeft = 0.0;
    double yawRight = 0.0;
    double pitchTop = 0.0;
    double pitchBottom = 0.0;
    double xStep = 0.0;     // radians per pixel
    double halfXStep = 0.0;
    double yStep = 0.0;
    double halfYStep = 0.0;
    double pixelsPerRadian = 0.0;
    double centreX = 0.0;
    double centreY = 0.0;
    double cylinderOffset = 0.0; // tan offset in the source role
    double yawCentre = 0.0;      // pan for the little planet
    double elevationCentre = 0.0; // tilt for the little planet
};

// Meaning of the angle-like values per type and role:
//  1/256 forward destination: angle1, angle2 = near and far limit of the depth test.
//  1/256 inverse destination: value1, value2 = x and y factors; the tangent-plane
//        x of column x is (2x/width - 1) / value1, likewise for rows.
//  2/4 destination: angle1, angle2 = pitch of the top and bottom edge (pitch
//        grows downward); value1, value2 = yaw of the left and right edge.
//  2/4 source: angle1 = yaw at the centre, angle2 = elevation at the centre,
//        value1 = radians per pixel, value3 = roll.
//  8 inverse destination: angle1 = pan, angle2 = tilt, value1 = zoom (1..100).
//  512: the angle values are not used by the mapping.
// lens and crop are borrowed, never freed here.
struct mappingTransform {
    double width = 0.0;
    double height = 0.0;
    // Focal length in pixels for 1/256; pixels per unit of tan(pitch) for a
    // cylindrical source.
    double scale = 0.0;
    double angle1 = 0.0;
    double angle2 = 0.0;
    double value1 = 0.0;
    double value2 = 0.0;
    double value3 = 0.0;
    tmatrix4x4 matrix = identity();
    const OxRegistration::ImageDistortion* lens = nullptr;
    const _CircularCrop* crop = nullptr;
    _mappingDerived derived;
    uint32_t type = 0;

    mappingTransform() = default;
    mappingTransform(uint32_t type, double width, double height, double scale, double angle1, double angle2,
                     const tmatrix4x4& matrix, const OxRegistration::ImageDistortion* lens,
                     const _CircularCrop* crop, double value1, double value2, double value3)
        : width(width), height(height), scale(scale), angle1(angle1), angle2(angle2), value1(value1),
          value2(value2), value3(value3), matrix(matrix), lens(lens), crop(crop), type(type)
    {
    }

    static tmatrix4x4 identity()
    {
        tmatrix4x4 m;
        m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = 1.0;
        return m;
    }
};

} // namespace orx::OxRenderer
