/*
 * Reads an image's camera frame off its own pixel mapping and writes new poses back as yaw, pitch
 * and roll. Both pose setters, setCameraFrame and turnCamera, work out a world rotation, store its
 * angles through setWorldRotation, then measure the frame again and put the old orientation back
 * if it misses the target. Camera axes are the columns of a frame, so its transpose serves as its
 * inverse.
 */
#include "core/registration/verify/detail/rotations.h"

#include "core/projection/virtual_camera.h"
#include "core/registration/adjust/link_check.h"
#include "core/sourceimage/base_image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orx::OxRegistration::detail {

void cameraToWorld(const BaseImage* img, double M[9])
{
    // The side probes sit 5% of the plane distance off centre, about 2.9 degrees, so that distance
    // must not be zero: coinciding probes would leave no x axis to normalise.
    const double d = 0.05 * img->planeDistance();
    auto unit = [](tP4D v) {
        const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return std::array<double, 3>{v.x / l, v.y / l, v.z / l};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const auto z = unit(img->imgPixelToWorldVector(0, 0));
    auto x = unit(img->imgPixelToWorldVector(d, 0));
    auto y = unit(img->imgPixelToWorldVector(0, d));
    const double xz = dot(x, z);
    for (int k = 0; k < 3; ++k)
        x[k] -= xz * z[k];
    const double lx = std::sqrt(dot(x, x));
    for (int k = 0; k < 3; ++k)
        x[k] /= lx;
    // Gram-Schmidt with z kept exact: x has already lost its z part, and y now loses both. Using
    // y's own probe keeps the mapping's handedness, where a cross product would impose one.
    const double yz = dot(y, z), yx = dot(y, x);
    for (int k = 0; k < 3; ++k)
        y[k] -= yz * z[k] + yx * x[k];
    const double ly = std::sqrt(dot(y, y));
    for (int k = 0; k < 3; ++k) {
        M[3 * k] = x[k];
        M[3 * k + 1] = y[k] / ly;
        M[3 * k + 2] = z[k];
    }
}

void mul3(const double a[9], const double b[9], double out[9], bool transposeB)
{
    // `out` must not be `a` or `b`, as cells are written while later ones still read the inputs.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += a[3 * r + k] * (transposeB ? b[3 * c + k] : b[3 * k + c]);
            out[3 * r + c] = v;
        }
}

void setWorldRotation(BaseImage* img, const tmatrix4x4& W, const double Wn[9])
{
    const double k = M_PI / 180.0;
    // The copy keeps W's entries outside the 3 x 3 part.
    tmatrix4x4 w4 = W;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            w4(r, c) = Wn[3 * r + c];
    double y = 0, p = 0, r = 0;
    VirtualCamera::getWorldAngles(&w4, &y, &p, &r);
    VirtualCamera::normalizeYPR(&y, &p, &r);
    img->orientation.yaw = y / k;
    img->orientation.pitch = p / k;
    img->orientation.roll = r / k;
}

bool placeByPair(BaseImage* img, const BaseImage* partner, const OxMatching::MatchingImgPair& pair, bool isA)
{
    double R[9];
    // The plane distances go in as A's, then B's, whichever of the two `img` is.
    if (!pairRotation(pair, isA ? img->planeDistance() : partner->planeDistance(),
                      isA ? partner->planeDistance() : img->planeDistance(), R))
        return false;
    double Mp[9], target[9];
    cameraToWorld(partner, Mp);
    // b = R a for the pair's rays: M_A = M_B R, M_B = M_A R^T.
    mul3(Mp, R, target, !isA);
    return setCameraFrame(img, target, 0.573); // about half a degree
}

bool setCameraFrame(BaseImage* img, const double target[9], double missDegrees)
{
    // The pose's world transform W relates to the camera frame by a fixed C:
    // M = W C, so the new W is target C^T with C = W^T M of the image now.
    const tP4D origin{};
    const double k = M_PI / 180.0;
    const tmatrix4x4 W = VirtualCamera::getWorldTransform(&origin, img->orientation.yaw * k,
                                                          img->orientation.pitch * k, img->orientation.roll * k);
    double W3[9], Mi[9], C[9], Wn[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            W3[3 * r + c] = W(c, r); // transposed
    cameraToWorld(img, Mi);
    mul3(W3, Mi, C);
    // If target is the present frame M, this gives M (W^T M)^T = M M^T W = W, so the pose stays as
    // it was.
    mul3(target, C, Wn, true);
    const _ImageOrientation kept = img->orientation;
    setWorldRotation(img, W, Wn);
    double check[9];
    cameraToWorld(img, check);
    if (angleBetween(check, target) > missDegrees) {
        img->orientation = kept;
        return false;
    }
    return true;
}

double angleBetween(const double a[9], const double b[9])
{
    // The sum is the trace of a^T b, which is 1 + 2 cos(angle): equal rotations give 3 and so 0
    // degrees, a quarter turn gives 1 and so 90. The clamp keeps rounding just past 3 from turning
    // acos into NaN.
    double t = 0;
    for (int k = 0; k < 9; ++k)
        t += a[k] * b[k];
    return std::acos(std::clamp((t - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / M_PI;
}

bool turnCamera(BaseImage* img, const double C[9], double missDegrees)
{
    const tP4D origin{};
    const double k = M_PI / 180.0;
    const tmatrix4x4 W = VirtualCamera::getWorldTransform(&origin, img->orientation.yaw * k,
                                                          img->orientation.pitch * k, img->orientation.roll * k);
    double W3[9], Wn[9], M[9], target[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            W3[3 * r + c] = W(r, c);
    cameraToWorld(img, M);
    mul3(C, M, target);
    // The frame is W times a fixed matrix, so turning W from the left turns the frame alike, and
    // W3 is not transposed here. Images given the same C keep their relative rotation: (C Ma)^T (C
    // Mb) = Ma^T Mb.
    mul3(C, W3, Wn);
    const _ImageOrientation kept = img->orientation;
    setWorldRotation(img, W, Wn);
    double check[9];
    cameraToWorld(img, check);
    if (angleBetween(check, target) > missDegrees) {
        img->orientation = kept;
        return false;
    }
    return true;
}

} // namespace orx::OxRegistration::detail
