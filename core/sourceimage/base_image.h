#pragma once
// One photograph as alignment, projection and preview see it: pixels with the
// camera pose, lens model, exposure correction, fisheye crop circle, detected
// features and embedded ICC profile.
//
// Camera matrix: Ry(yaw) x Rx(pitch) x Rz(roll) on column vectors, the viewing
// axis of an unrotated camera is (0, 0, 1); angles are stored in degrees.
// A planar image is a flat 2-D picture placed by offset (yaw, pitch in units
// of width and height), rotation (roll, degrees) and scale (hfov).
//
// Ownership: the lens model, the exposure correction, every feature and the
// ICC bytes are owned and released by the destructor.

#include "core/image/geometry.h"
#include "core/image/image_buffer.h"
#include "core/projection/mapping_transform.h"
#include "core/registration/circular_crop.h"

#include <cstdint>
#include <vector>

namespace orx::OxRegistration {
class ImageDistortion;
class MRExposureCorrection;
} // namespace orx::OxRegistration

namespace orx::OxDetection {
class Feature;
}

namespace orx::OxRenderer {
class Mapper;
}

namespace orx {

// Yaw, pitch, roll and horizontal field of view of a source image, degrees.
struct _ImageOrientation {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    double hfov = 45.0;
};

class BaseImage : public tbaseImageData {
public:
    static constexpr uint32_t kDefaultBlockLimit = 4096000;

    bool selected = false;
    bool hasDistortion = false;
    OxRegistration::ImageDistortion* distortion = nullptr; // owned
    bool hasExposureCorrection = false;
    OxRegistration::MRExposureCorrection* exposureCorrection = nullptr; // owned
    _CircularCrop crop;
    std::vector<OxDetection::Feature*> features; // owned
    _ImageOrientation orientation;
    // Plane block, copied and stored whole; the reserved doubles are kept.
    double planeYaw = 0.0;
    double planePitch = 0.0;
    double planeReserved0 = 0.0;
    double planeShiftX = 0.0;
    double planeShiftY = 0.0;
    double planeLogScale = 0.0;
    double planeReserved1 = 0.0;
    double planeReserved2 = 0.0;
    bool planar = false;
    unsigned char* iccProfile = nullptr; // talloc'ed, owned
    int32_t iccProfileLength = 0;

    // Allocates uncleared pixels; throws std::bad_alloc on failure or a size of 0.
    BaseImage(int width, int height, tPixelType type);
    // other's size in the given type; pixels taken over (converted between depths).
    BaseImage(BaseImage* other, tPixelType type);
    // Same size and type as other; rows copied when other has storage.
    explicit BaseImage(BaseImage* other);
    BaseImage(const BaseImage&) = delete;
    ~BaseImage() override;

    using tbaseImageData::operator=;

    // Everything but the pixels: features, pose, plane block, planar flag,
    // lens model, exposure correction, crop circle, selection and ICC bytes.
    virtual void copyFromOther(BaseImage* other);

    // Gives this image storage if it has none, then copies other's pixels when
    // both have storage and the same size (8 <-> 16 bit converted). False
    // when either has no storage or the sizes differ.
    bool transferPixelData(BaseImage* other);

    // Colour profile.
    void freeColorProfile();
    void copyColorProfile(BaseImage* other);

    // Replaces the lens model (legacy model when legacy is set).
    void setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd shift1, _tpointd shift2,
                                  bool legacy, int lensType);

    // Focal distance in pixels; lens types 3 and 4 are fisheye (equidistant).
    static double planeDistance(double width, double hfov, int lensType);
    double planeDistance() const;
    // Inverse of planeDistance, in radians.
    static double hfovFromWidthAndDistance(double width, double distance, int lensType);

    tmatrix4x4 getImageMatrix(double distance) const;
    tmatrix4x4 getInverseImageMatrix(double distance) const;

    OxRenderer::mappingTransform getMapping(double distance, bool useLens) const;
    OxRenderer::mappingTransform getMapping(tmatrix4x4 m, double distance, bool useLens) const;
    OxRenderer::mappingTransform getInverseMapping(double distance, bool useLens) const;

    // World vector of the pixel at (width/2 + dx, height/2 + dy).
    tP4D imgPixelToWorldVector(double dx, double dy) const;
    tP4D imgPixelToWorldVector(OxRenderer::Mapper& mapper, double dx, double dy) const;
    void getImgCenter(tP4D* out) const;
    void getVertices(tP4D* topLeft, tP4D* topRight, tP4D* bottomRight, tP4D* bottomLeft) const;
    void getEdgeMiddles(tP4D* top, tP4D* right, tP4D* bottom, tP4D* left) const;

    // 4n outline points clockwise from the top-left corner; pulled onto the
    // crop circle of a fisheye lens.
    static void getOutlineSamples(int n, std::vector<_t2DR>& out, int width, int height,
                                  const OxRegistration::ImageDistortion* lens, const _CircularCrop* crop);
    void getOutlineSamples(int n, std::vector<_t2DR>& out) const;

    // Scaled resampling (separable; enlargement interpolates, reduction
    // averages the covered area exactly). type: 0 nearest, 1 linear, 2 cubic.
    static void getScaledRow(unsigned char* row, float* out, int dstLength, int srcLength, int channels,
                             int bytesPerChannel, int type);
    static void getScaledImage(BaseImage* src, BaseImage* dst, int channels, int bytesPerChannel, int type,
                               bool withProgress, void (*progress)(int row, int rows));
    static void getScaled(void* src, void* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                          int channels, int srcBytesPerChannel, int dstBytesPerChannel, int type,
                          bool withProgress, void (*progress)(int row, int rows),
                          unsigned char* (*getSrcRow)(void*, int), unsigned char* (*getDstRow)(void*, int),
                          void (*unlockSrcRow)(void*, int), void (*unlockDstRow)(void*, int));
    // Catmull-Rom (a = -0.5) at offset t between p1 and p2.
    static float cubic(double t, int p0, int p1, int p2, int p3);

    // Plane-block access as the stored array of eight doubles.
    double* planeBlock() { return &planeYaw; }
    const double* planeBlock() const { return &planeYaw; }
};

} // namespace orx
