#pragma once
// Camera rotations of the verification stage: an image's camera frame in
// the world under its present pose, and the pose that a pair's own rotation
// gives an image beside its partner.

#include "core/detection/control_points.h"
#include "core/sourceimage/base_image.h"

namespace orx::OxRegistration::detail {

// A pose as the stage keeps it to go back to.
struct SavedPoseRecord {
    _ImageOrientation o;
    double plane[8];
};

// The rotation taking an image's camera rays (x right, y down from the
// centre, the focal distance along z; as the pairs' own rotations use them)
// to world directions under its present pose, read off its own mapping.
// Row-major 3 x 3.
void cameraToWorld(const BaseImage* img, double M[9]);

// out = a b (a b^T when transposeB), row-major 3 x 3.
void mul3(const double a[9], const double b[9], double out[9], bool transposeB = false);

// Gives the image the pose whose world transform is W with its rotation
// part replaced by `Wn` (row-major 3 x 3); yaw, pitch and roll normalised.
void setWorldRotation(BaseImage* img, const tmatrix4x4& W, const double Wn[9]);

// Turns image `img` of the pair so that the pair's own rotation holds
// between it and its partner, the partner staying. False (pose unchanged)
// when the pair gives no rotation or the pose cannot express the turn.
bool placeByPair(BaseImage* img, const BaseImage* partner, const OxMatching::MatchingImgPair& pair, bool isA);

// Gives the image the pose whose camera frame is `target`. False (pose
// unchanged) when the pose cannot express it within `missDegrees`.
bool setCameraFrame(BaseImage* img, const double target[9], double missDegrees);

// Angle (degrees) between two rotations, row-major 3 x 3.
double angleBetween(const double a[9], const double b[9]);

// Turns the image's camera frame M into C M (C a world rotation, row-major
// 3 x 3). False (pose unchanged) when the pose cannot express the turn
// within `missDegrees`.
bool turnCamera(BaseImage* img, const double C[9], double missDegrees = 0.05);

} // namespace orx::OxRegistration::detail
