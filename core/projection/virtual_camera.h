#pragma once
// View camera: a pinhole at the centre of the panorama sphere described by
// yaw, pitch, roll and a horizontal field of view, with the size of the window
// it draws into. Plain value type; nothing owned.
//
// Conventions shared by every user of the camera:
// - World frame: +z is yaw 0 / pitch 0, +x is yaw 90 degrees, +y points down.
//   The direction of yaw a and pitch p is (sin a cos p, -sin p, cos a cos p);
//   positive pitch looks up.
// - Camera frame: x right, y down, z along the line of sight. Device
//   coordinates run from -1 (left, top) to +1; pixel = device * size/2 + size/2.
// - Matrices are row-major and applied to column vectors (A * B applies B first).
// - The fields are degrees; every matrix, direction and angle operation here
//   works in radians.
//
// Thread safety: a camera belongs to one view. The static operations are pure
// and may run on any thread; the pixel-mixing operations are called per pixel
// from parallel loops.

#include "core/image/geometry.h"
#include "core/projection/mapping_transform.h"

#include <cstdint>
#include <vector>

namespace orx {

class BaseImage;
struct _OverlapInfo3D;
namespace OxRegistration {
struct _ExposureSample;
}

class VirtualCamera {
public:
    double pitch = 0.0;
    double yaw = 180.0;
    double roll = 0.0;
    double hfov = 115.0;
    double minHFov = 0.0;
    double maxHFov = 0.0;
    double zNear = 1.0;
    double zFar = 10000000.0;
    int dstWidth = 0;
    int dstHeight = 0;

    // Yaw 180, pitch 0, roll 0, hfov 115 kept within the limits.
    VirtualCamera(double minHFov, double maxHFov);

    // Degrees. Yaw wrapped into [0, 360] (360 itself stays), pitch clamped to
    // -90..90, roll stored as given, hfov clamped to the limits. A NaN
    // argument leaves that field unchanged.
    void setCamera(double yaw, double pitch, double roll, double hfov);
    void setDstSize(int width, int height);

    // Canonical ranges in place: pitch -pi/2..pi/2 (folding turns yaw and
    // roll by pi), yaw and roll in [0, 2pi). NaN stays NaN.
    static void normalizeYPR(double* yaw, double* pitch, double* roll);
    static void normalizeYPR_deg(double* yaw, double* pitch, double* roll);

    // Ry(yaw) Rx(pitch) Rz(roll) T(position): camera frame to world frame.
    static tmatrix4x4 getWorldTransform(const tP4D* position, double yaw, double pitch, double roll);
    // T(-position) Rz(-roll) Rx(-pitch) Ry(-yaw).
    static tmatrix4x4 getInverseWorldTransform(const tP4D* position, double yaw, double pitch, double roll);
    // Rx(-pitch) Ry(-yaw) Rz(-roll) T(-position): world frame to camera frame.
    static tmatrix4x4 getCameraTransform(const tP4D* position, double yaw, double pitch, double roll);
    // T(position) Rz(roll) Ry(yaw) Rx(pitch), the exact inverse of getCameraTransform.
    static tmatrix4x4 getInverseCameraTransform(const tP4D* position, double yaw, double pitch, double roll);
    tmatrix4x4 getCameraMatrix() const;
    tmatrix4x4 getInverseCameraMatrix() const;
    // Rotation by -angle about the axis (right-handed sense); the identity
    // for an axis of (nearly) zero length.
    static tmatrix4x4 getRotationAroundU(tP4D axis, double angle);
    // Angles of a rotation built by getWorldTransform; yaw and roll in [0, 2pi).
    static void getWorldAngles(const tmatrix4x4* m, double* yaw, double* pitch, double* roll);
    // Longitude in (-3pi/2, pi/2] (not wrapped) and latitude of a direction.
    static void vectorAngles(tP4D v, double* longitude, double* latitude);

    // hfov in radians, aspect = height / width. A field of view too small
    // for a finite matrix is raised to the smallest one that is.
    tmatrix4x4 getPerspectiveTransform(double hfov, double aspect) const;
    static tmatrix4x4 getPerspectiveTransform(double hfov, double aspect, double zNear, double zFar);
    tmatrix4x4 getInversePerspectiveTransform(double hfov, double aspect) const;
    static double hfov2vfov(double hfov, double width, double height);
    static double vfov2hfov(double vfov, double width, double height);
    // 35 mm equivalent focal length (mm) to horizontal field of view in
    // degrees; 1.0 for a zero (or unusable) focal length or size.
    static double focalLengthToHFov(int width, int height, double focalLength);

    // Homogeneous device point to destination pixels in place; w = 0 gives
    // (-1, -1, -1, -1). Needs setDstSize.
    void transform2ScreenCoord(tP4D* p) const;
    // Clips a camera-frame segment to [zNear, zFar] in place; false when it
    // lies wholly outside.
    bool clipLine3D(tP4D* a, tP4D* b) const;
    // Clips a pixel segment to a width x height screen in place; false when
    // nothing of at least 0.01 pixels is left.
    static bool clipLine(_tpointd* a, _tpointd* b, int width, int height);
    bool clipLineScreen(tP4D* a, tP4D* b) const;
    // Equirectangular (type 4) sections only: pitchMax is moved so that a
    // degree covers as many pixels vertically as horizontally.
    static void fixAspectRatio(int width, int height, double* yawMin, double* yawMax, double* pitchMin,
                               double* pitchMax, int projectionType);

    // World direction to view pixel (type 1), with the depth test of a
    // forward destination.
    OxRenderer::mappingTransform getMapping(int width, int height, bool withoutRotation) const;
    // View pixel to world direction.
    OxRenderer::mappingTransform getInverseMapping(int width, int height) const;
    // The same with keystone correction (type 256): vertical lines stay
    // vertical and the look direction stays at the screen centre.
    OxRenderer::mappingTransform getKeystoneMapping(int width, int height, bool withoutRotation) const;
    OxRenderer::mappingTransform getInverseKeystoneMapping(int width, int height) const;
    // Keystone angle in radians for the camera pitch: full up to 50 degrees,
    // fading to none at 60.
    double keystoneAngle() const;
    // Unit world direction under a window pixel (needs setDstSize); the zero
    // vector when the window has no size or the pixel is not a number.
    tP4D pixelToDirection(_tpointd pixel) const;
    // Its angles, longitude in [0, 2pi).
    void getDirectionAt(_tpointd pixel, double* longitude, double* latitude) const;

    // Packed pixels, transparency in the top byte (255 = no data) or top
    // 16-bit channel (0xFF00 or more = no data).
    static uint32_t mixPixel(uint32_t a, uint32_t b);
    static uint64_t mixPixel64(uint64_t a, uint64_t b);
    static uint32_t alphaBlendPixel(uint32_t a, uint32_t b);
    static uint64_t alphaBlendPixel64(uint64_t a, uint64_t b);

    // Operations on oriented source images. They are defined in the target
    // orx_core_projection_images (the source images build on this library),
    // which their callers link. All leave the images unchanged.

    // Index of the image under window pixel (x, y) of a width x height view,
    // or -1; writes the image position with and without the lens model
    // ((-1, -1) and (0, 0) without a hit). nearestCentre: the image whose hit
    // lies relatively nearest its centre wins; preferSelected: a selected
    // image wins at once. GUI thread.
    int getImageAt(const std::vector<BaseImage*>& images, int x, int y, double* imageX, double* imageY,
                   double* imageXNoLens, double* imageYNoLens, int width, int height, bool nearestCentre,
                   bool preferSelected) const;
    // Yaw and pitch (degrees) that turn the image so that point (in its own
    // frame, before its orientation) lies in the world direction target.
    // Keeps the present orientation among several exact solutions and when
    // no candidate comes within 1 of the target.
    static void imageAngles(BaseImage* image, tP4D point, tP4D target, double* yaw, double* pitch);

    // World direction on the image: true with the image position in x, y
    // (written in any case; -1, -1 when the image cannot map it).
    static bool hitsImage(const BaseImage* image, tP4D direction, double* x, double* y);
    // The same within toleranceDegrees of the direction (nine probes).
    static bool hitsImageNearly(const BaseImage* image, tP4D direction, double toleranceDegrees);
    // Whether the image overlaps any image of the list, from corners and centres.
    static bool hasOverlaps(const BaseImage* image, const std::vector<BaseImage*>& images,
                            double toleranceDegrees);
    // Appends every overlapping pair {i, j}, i < j (pairs is not cleared).
    static void findOverlaps(const std::vector<BaseImage*>& images, std::vector<_OverlapInfo3D>* pairs);
    // Appends {index, j} for every j overlapping image index; throws
    // std::out_of_range for an index outside the list.
    static void findOverlaps(int index, const std::vector<BaseImage*>& images, std::vector<_OverlapInfo3D>* pairs);
    // Random pairs of corresponding pixels of two 8-bit four-channel images
    // for the exposure fit: up to maxSamples samples into the caller's array
    // (count in sampleCount); returns the number of overlap pixels, 0 when
    // fewer than four would be drawn. Uses the C library's rand(), so it is
    // not for parallel calls. fraction is taken within [0, 1].
    static int img2imgSampleCompare(BaseImage* reference, BaseImage* scanned,
                                    OxRegistration::_ExposureSample* samples, int* sampleCount, int maxSamples,
                                    double fraction);
};

} // namespace orx
