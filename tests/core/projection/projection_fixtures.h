#pragma once
// Descriptions of photographs and panoramas for the mapping tests, built the
// way the image and document code builds them: a photograph's forward matrix
// carries its focal distance, its inverse matrix is the plain world-to-camera
// rotation.

#include "core/projection/mapping_transform.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/circular_crop.h"
#include "core/registration/image_distortion.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace orx::test {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

struct Photo {
    int width = 1200;
    int height = 800;
    double hfovDeg = 60.0;
    double yawDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    const OxRegistration::ImageDistortion* lens = nullptr;
    const _CircularCrop* crop = nullptr;

    bool fisheye() const { return lens && lens->getDistortionMode() >= 3; }
    double focal() const
    {
        return fisheye() ? width / (hfovDeg * kDeg) : width / (2.0 * std::tan(hfovDeg * kDeg / 2.0));
    }
    OxRenderer::mappingTransform forward() const
    {
        const tP4D f{0.0, 0.0, focal(), 0.0};
        const tmatrix4x4 m = VirtualCamera::getWorldTransform(&f, yawDeg * kDeg, pitchDeg * kDeg, rollDeg * kDeg);
        return {OxRenderer::kRectilinear, double(width), double(height), focal(), 0.0, 0.0, m, lens, crop,
                0.0, 0.0, 0.0};
    }
    OxRenderer::mappingTransform inverse() const
    {
        const tP4D o{};
        const tmatrix4x4 m =
            VirtualCamera::getInverseWorldTransform(&o, yawDeg * kDeg, pitchDeg * kDeg, rollDeg * kDeg);
        return {OxRenderer::kRectilinear, double(width), double(height), focal(), 0.0, 1e8, m, lens, crop,
                0.0, 0.0, 0.0};
    }
    // As a forward destination: a projective matrix whose x / w and y / w
    // are the pinhole position in units of half the size, depth in row 2.
    OxRenderer::mappingTransform forwardDestination() const
    {
        const tP4D o{};
        const tmatrix4x4 r =
            VirtualCamera::getInverseWorldTransform(&o, yawDeg * kDeg, pitchDeg * kDeg, rollDeg * kDeg);
        tmatrix4x4 k;
        k(0, 0) = focal() / (width / 2.0);
        k(1, 1) = focal() / (height / 2.0);
        k(2, 2) = 1.0;
        k(3, 2) = 1.0;
        return {OxRenderer::kRectilinear, double(width), double(height), focal(), 0.0, 1e8, k * r, lens, crop,
                0.0, 0.0, 0.0};
    }
};

// Full sphere (or a pitch band) as a destination.
inline OxRenderer::mappingTransform sphereDestination(int w, int h, double top = -kPi / 2,
                                                      double bottom = kPi / 2)
{
    return {OxRenderer::kSpherical, double(w), double(h), 0.0, top, bottom,
            OxRenderer::mappingTransform::identity(), nullptr, nullptr, 0.0, 2.0 * kPi, 0.0};
}

// Full-sphere panorama as a source, centred at yaw pi, elevation 0.
inline OxRenderer::mappingTransform sphereSource(int w, int h, double roll = 0.0)
{
    // The scale stretches the directions to beyond a view's near limit.
    return {OxRenderer::kSpherical, double(w), double(h), w / (2.0 * kPi), kPi, 0.0,
            OxRenderer::mappingTransform::identity(), nullptr, nullptr, 2.0 * kPi / w, 0.0, roll};
}

// 360-degree cylinder covering pitch -maxPitch..maxPitch; its height follows
// from the horizontal resolution.
inline int cylinderHeight(int w, double maxPitch)
{
    return static_cast<int>(std::lround(2.0 * std::tan(maxPitch) * w / (2.0 * kPi)));
}

inline OxRenderer::mappingTransform cylinderDestination(int w, double maxPitch)
{
    const int h = cylinderHeight(w, maxPitch);
    const double top = -std::atan(h / 2.0 / (w / (2.0 * kPi)));
    return {OxRenderer::kCylindrical, double(w), double(h), 0.0, top, -top,
            OxRenderer::mappingTransform::identity(), nullptr, nullptr, 0.0, 2.0 * kPi, 0.0};
}

inline OxRenderer::mappingTransform cylinderSource(int w, double maxPitch, double roll = 0.0)
{
    const int h = cylinderHeight(w, maxPitch);
    return {OxRenderer::kCylindrical, double(w), double(h), w / (2.0 * kPi), kPi, 0.0,
            OxRenderer::mappingTransform::identity(), nullptr, nullptr, 2.0 * kPi / w, 0.0, roll};
}

// Lens models of every lens type with coefficients a photograph may carry.
inline std::unique_ptr<OxRegistration::ImageDistortion> makeLens(int type, int w, int h)
{
    auto lens = std::make_unique<OxRegistration::ImageDistortion>(w, h);
    switch (type) {
    case 0:
        lens->setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, 0);
        break;
    case 1:
        lens->setLensTypeAndDistortion(0.0, 0.004, -0.012, 0.02, {0.01, -0.01}, {0.02, 0.01}, 1);
        break;
    case 2:
        lens->setLensTypeAndDistortion(0.002, -0.01, 0.03, -0.06, {-0.02, 0.03}, {0.03, -0.02}, 2);
        break;
    case 3:
        lens->setLensTypeAndDistortion(0.0, 0.0, 0.005, -0.01, {}, {0.01, 0.0}, 3);
        break;
    default:
        lens->setLensTypeAndDistortion(0.0, 0.0, 0.0, 0.01, {}, {}, 4);
        break;
    }
    return lens;
}

} // namespace orx::test
