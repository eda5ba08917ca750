#pragma once
// Fisheye crop circle of one photograph, stored with the image.

namespace orx {

// Centre as fractions of the image width and height; radius as a fraction of
// half the shorter image side. A radius of 0 or below means no circle.
struct _CircularCrop {
    double centreX = 0.5;
    double centreY = 0.5;
    double radius = -1.0;
};

} // namespace orx
