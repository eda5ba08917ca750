/*
 * Holds one source image's pixels together with its lens, exposure, crop and colour profile data,
 * and converts between pixel positions and world directions. Copies duplicate the owned objects,
 * so each image frees its own. Geometry starts from the horizontal field of view, which gives a
 * plane distance. The image matrix places the pixel plane at that distance and applies the plane
 * adjustments and orientation, and the mapping adds lens and crop. Corner, edge and centre queries
 * run pixels through such a mapping, while outline sampling stays in pixel coordinates.
 */
#include "core/sourceimage/base_image.h"

#include "core/detection/feature.h"
#include "core/image/alloc.h"
#include "core/image/pixel_types.h"
#include "core/projection/mapper.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/registration/image_distortion_old.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx {

using OxRegistration::ImageDistortion;
using OxRegistration::ImageDistortionOld;
using OxRegistration::MRExposureCorrection;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

bool isFisheye(int lensType)
{
    return lensType == ImageDistortion::kFullFrameFisheye || lensType == ImageDistortion::kCircularFisheye;
}

// The legacy flag picks the concrete class, so the copy is of the same kind as its source. The
// clone is built for the size passed in, and the caller owns it.
ImageDistortion* cloneLens(const ImageDistortion* d, int width, int height)
{
    ImageDistortion* lens = d->isLegacy() ? static_cast<ImageDistortion*>(new ImageDistortionOld(width, height))
                                          : new ImageDistortion(width, height);
    lens->copyDistortion(d);
    return lens;
}

tmatrix4x4 identity()
{
    return OxRenderer::mappingTransform::identity();
}

// A positive angle turns +z towards +x.
tmatrix4x4 rotY(double t)
{
    tmatrix4x4 m = identity();
    m(0, 0) = std::cos(t);
    m(0, 2) = std::sin(t);
    m(2, 0) = -std::sin(t);
    m(2, 2) = std::cos(t);
    return m;
}

// A positive angle turns +z towards -y, the opposite sign pattern to rotY.
tmatrix4x4 rotX(double t)
{
    tmatrix4x4 m = identity();
    m(1, 1) = std::cos(t);
    m(1, 2) = -std::sin(t);
    m(2, 1) = std::sin(t);
    m(2, 2) = std::cos(t);
    return m;
}

tmatrix4x4 rotZ(double t)
{
    tmatrix4x4 m = identity();
    m(0, 0) = std::cos(t);
    m(0, 1) = -std::sin(t);
    m(1, 0) = std::sin(t);
    m(1, 1) = std::cos(t);
    return m;
}

// The offset sits in column 3, so matrices act on column vectors and the rightmost factor of a
// product is applied first.
tmatrix4x4 translate(double x, double y, double z)
{
    tmatrix4x4 m = identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

tmatrix4x4 scaleXY(double s)
{
    tmatrix4x4 m = identity();
    m(0, 0) = s;
    m(1, 1) = s;
    return m;
}

} // namespace

BaseImage::BaseImage(int w, int h, tPixelType type)
{
    width = w;
    height = h;
    pixelType = type;
    storageKind = 0;
    blockLimit = kDefaultBlockLimit;
    tbaseImageData::init();
}

// The lens, crop and other metadata are copied whatever transferPixelData returns, so an
// unsupported pixel conversion does not stop them.
BaseImage::BaseImage(BaseImage* other, tPixelType type) : BaseImage(other->width, other->height, type)
{
    transferPixelData(other);
    copyFromOther(other);
}

BaseImage::BaseImage(BaseImage* other) : BaseImage(other->width, other->height, other->pixelType)
{
    if (other->hasStorage()) {
        // Rows are copied one at a time through their pointers, so nothing here relies on them
        // being adjacent in memory.
        const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
        for (int y = 0; y < height; ++y)
            std::memcpy(rows[y], other->rows[y], rowBytes);
    }
    copyFromOther(other);
}

BaseImage::~BaseImage()
{
    delete distortion;
    distortion = nullptr;
    delete exposureCorrection;
    exposureCorrection = nullptr;
    OxDetection::clearFeatures(features);
    freeColorProfile();
    freeMemory();
}

void BaseImage::copyFromOther(BaseImage* other)
{
    // Copying from itself would clear the features and delete the lens before they could be read.
    if (other == this)
        return;
    OxDetection::clearFeatures(features);
    OxDetection::copyFeaturesVector(features, other->features);
    orientation = other->orientation;
    // Eight doubles are copied as one run, so the fields behind planeBlock() must stay contiguous
    // and in the same order in both objects.
    std::memcpy(planeBlock(), other->planeBlock(), 8 * sizeof(double));
    planar = other->planar;

    delete distortion;
    distortion = nullptr;
    hasDistortion = other->hasDistortion;
    // The clone takes this image's dimensions, not those of the source.
    if (other->distortion)
        distortion = cloneLens(other->distortion, width, height);

    delete exposureCorrection;
    exposureCorrection = nullptr;
    hasExposureCorrection = other->hasExposureCorrection;
    if (other->exposureCorrection)
        exposureCorrection = new MRExposureCorrection(other->exposureCorrection);

    crop = other->crop;
    selected = other->selected;
    copyColorProfile(other);
}

// Fills this image's pixels from another of the same size, converting between 4 and 8 bytes per
// pixel when needed. Returns false, with no pixels copied, when the source has no storage, the
// sizes differ or the pair of depths is not handled.
bool BaseImage::transferPixelData(BaseImage* other)
{
    if (!hasStorage())
        tbaseImageData::init();
    if (!other->hasStorage() || other->width != width || other->height != height)
        return false;
    // Only the byte count is compared, so two types of equal size are copied raw, without any
    // channel conversion.
    if (bytesPerPixel == other->bytesPerPixel) {
        const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
        for (int y = 0; y < height; ++y)
            std::memcpy(rows[y], other->rows[y], rowBytes);
        return true;
    }
    if (bytesPerPixel == 8 && other->bytesPerPixel == 4) {
        for (int y = 0; y < height; ++y)
            convertLineRGBA8to16(reinterpret_cast<const RGBA8*>(other->rows[y]), reinterpret_cast<RGBA16*>(rows[y]),
                                 size_t(width));
        return true;
    }
    if (bytesPerPixel == 4 && other->bytesPerPixel == 8) {
        for (int y = 0; y < height; ++y)
            convertLineRGBA16to8(reinterpret_cast<const RGBA16*>(other->rows[y]), reinterpret_cast<RGBA8*>(rows[y]),
                                 size_t(width));
        return true;
    }
    return false;
}

void BaseImage::freeColorProfile()
{
    if (iccProfile)
        tfree(iccProfile);
    iccProfile = nullptr;
    iccProfileLength = 0;
}

// A null source, or one without a profile, leaves this image with no profile. The self check has
// to come before the free, which would otherwise destroy the data about to be copied.
void BaseImage::copyColorProfile(BaseImage* other)
{
    if (other == this)
        return;
    freeColorProfile();
    if (other && other->iccProfile && other->iccProfileLength >= 1) {
        iccProfile = talloc(uint32_t(other->iccProfileLength));
        std::memcpy(iccProfile, other->iccProfile, size_t(other->iccProfileLength));
        iccProfileLength = other->iccProfileLength;
    }
}

void BaseImage::setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd shift1,
                                         _tpointd shift2, bool legacy, int lensType)
{
    // Clearing the pointer straight after the delete means the destructor cannot free the old lens
    // again if the allocation below throws.
    delete distortion;
    distortion = nullptr;
    hasDistortion = true;
    distortion = legacy ? static_cast<ImageDistortion*>(new ImageDistortionOld(width, height))
                        : new ImageDistortion(width, height);
    distortion->setLensTypeAndDistortion(a, b, c, d, shift1, shift2, lensType);
}

// Returns the distance, in pixels, at which a plane of width w spans hfov degrees. For w = 2000
// and hfov = 90, a rectilinear lens gives 2000 / (2 * tan 45°) = 1000, while a fisheye, whose
// radius grows linearly with angle, gives 2000 / 1.5708, about 1273. An hfov of zero would divide
// by zero.
double BaseImage::planeDistance(double w, double hfov, int lensType)
{
    const double rad = hfov * kDeg;
    if (isFisheye(lensType))
        return w / rad;
    return w / (2.0 * std::tan(rad / 2.0));
}

double BaseImage::planeDistance() const
{
    const int mode = (hasDistortion && distortion) ? distortion->getDistortionMode() : 0;
    return planeDistance(double(width), orientation.hfov, mode);
}

// Inverts planeDistance, but returns radians although that function takes degrees. Width 2000 at
// distance 1000 gives 2 * atan(1), about 1.5708, for a non-fisheye lens.
double BaseImage::hfovFromWidthAndDistance(double w, double distance, int lensType)
{
    if (isFisheye(lensType))
        return w / distance;
    return 2.0 * std::atan(w / (2.0 * distance));
}

tmatrix4x4 BaseImage::getImageMatrix(double d) const
{
    // In planar mode the orientation fields change meaning: yaw and pitch are offsets as fractions
    // of width and height, and hfov is a plain scale factor. Only roll remains an angle, and d is
    // ignored.
    if (planar) {
        return translate(width * orientation.yaw, height * orientation.pitch, 0.0) * scaleXY(orientation.hfov) *
               rotZ(-orientation.roll * kDeg);
    }
    const tP4D origin{};
    const tmatrix4x4 w = VirtualCamera::getWorldTransform(&origin, orientation.yaw * kDeg,
                                                                      orientation.pitch * kDeg,
                                                                      orientation.roll * kDeg);
    // Shrinking z by s enlarges the projected x/z by 1/s, so a planeLogScale of ln 2 gives s = 0.5
    // and doubles the size. The shifts carry the same factor s, so after division by z they move
    // the picture by planeShiftX and -planeShiftY regardless of scale.
    const double s = std::exp(-planeLogScale);
    tmatrix4x4 sm = identity();
    sm(0, 2) = planeShiftX * s;
    sm(1, 2) = -planeShiftY * s;
    sm(2, 2) = s;
    // Read from right to left: push the plane out by d, tilt it by plane pitch then yaw, apply
    // scale and shift, then turn it into the world.
    return w * sm * rotY(planeYaw * kDeg) * rotX(planePitch * kDeg) * translate(0.0, 0.0, d);
}

// Must mirror getImageMatrix factor by factor, in reverse order with each factor inverted; a
// change to one needs the matching change in the other. The planar branch divides by hfov, so it
// must not be zero.
tmatrix4x4 BaseImage::getInverseImageMatrix(double d) const
{
    if (planar) {
        return rotZ(orientation.roll * kDeg) * scaleXY(1.0 / orientation.hfov) *
               translate(-width * orientation.yaw, -height * orientation.pitch, 0.0);
    }
    const tP4D origin{};
    const tmatrix4x4 wi = VirtualCamera::getInverseWorldTransform(&origin, orientation.yaw * kDeg,
                                                                              orientation.pitch * kDeg,
                                                                              orientation.roll * kDeg);
    const double s = std::exp(-planeLogScale);
    tmatrix4x4 si = identity();
    // The shifts appear without s because they act on a z that is already scaled: x + planeShiftX
    // * s * z minus planeShiftX * (s * z) gives x back.
    si(0, 2) = -planeShiftX;
    si(1, 2) = planeShiftY;
    si(2, 2) = 1.0 / s;
    return translate(0.0, 0.0, -d) * rotX(-planePitch * kDeg) * rotY(-planeYaw * kDeg) * si * wi;
}

OxRenderer::mappingTransform BaseImage::getMapping(double distance, bool useLens) const
{
    return getMapping(identity(), distance, useLens);
}

// The matrix m is applied after the image's own placement, so it moves the already oriented image.
// The focal value width / dd matches planeDistance() for the same lens mode.
OxRenderer::mappingTransform BaseImage::getMapping(tmatrix4x4 m, double distance, bool useLens) const
{
    const int mode = (hasDistortion && distortion) ? distortion->getDistortionMode() : 0;
    const double rad = orientation.hfov * kDeg;
    const double dd = isFisheye(mode) ? rad : 2.0 * std::tan(rad / 2.0);
    const uint32_t type = planar ? OxRenderer::kPlanar : OxRenderer::kRectilinear;
    const ImageDistortion* lens = (useLens && hasDistortion) ? distortion : nullptr;
    return OxRenderer::mappingTransform(type, width, height, width / dd, 0.0, 0.0, m * getImageMatrix(distance),
                                        lens, &crop, 0.0, 0.0, 0.0);
}

OxRenderer::mappingTransform BaseImage::getInverseMapping(double distance, bool useLens) const
{
    // Lens, crop and focal values are taken from the forward mapping; only the matrix and angle2
    // are replaced.
    OxRenderer::mappingTransform t = getMapping(distance, useLens);
    t.matrix = getInverseImageMatrix(distance);
    t.angle2 = 100000000.0;
    return t;
}

// dx and dy are pixel offsets from the image centre, not from the top left corner. This overload
// builds a mapper per call, so loops over many points should build one and use the overload below.
tP4D BaseImage::imgPixelToWorldVector(double dx, double dy) const
{
    OxRenderer::Mapper mapper(false, getMapping(planeDistance(), true), OxRenderer::mappingTransform());
    return imgPixelToWorldVector(mapper, dx, dy);
}

tP4D BaseImage::imgPixelToWorldVector(OxRenderer::Mapper& mapper, double dx, double dy) const
{
    // For a 400 by 200 image, offsets (-200, -100) become pixel (0, 0).
    _t2DR p{width / 2.0 + dx, height / 2.0 + dy, 0.0};
    mapper.transform(p);
    return tP4D{p.x, p.y, p.z, 1.0};
}

void BaseImage::getImgCenter(tP4D* out) const
{
    *out = imgPixelToWorldVector(0.0, 0.0);
}

void BaseImage::getVertices(tP4D* topLeft, tP4D* topRight, tP4D* bottomRight, tP4D* bottomLeft) const
{
    OxRenderer::Mapper mapper(false, getMapping(planeDistance(), true), OxRenderer::mappingTransform());
    const double hw = width / 2.0, hh = height / 2.0;
    *topLeft = imgPixelToWorldVector(mapper, -hw, -hh);
    *topRight = imgPixelToWorldVector(mapper, hw, -hh);
    *bottomRight = imgPixelToWorldVector(mapper, hw, hh);
    *bottomLeft = imgPixelToWorldVector(mapper, -hw, hh);
}

void BaseImage::getEdgeMiddles(tP4D* top, tP4D* right, tP4D* bottom, tP4D* left) const
{
    OxRenderer::Mapper mapper(false, getMapping(planeDistance(), true), OxRenderer::mappingTransform());
    const double hw = width / 2.0, hh = height / 2.0;
    *top = imgPixelToWorldVector(mapper, 0.0, -hh);
    *right = imgPixelToWorldVector(mapper, hw, 0.0);
    *bottom = imgPixelToWorldVector(mapper, 0.0, hh);
    *left = imgPixelToWorldVector(mapper, -hw, 0.0);
}

// Writes 4 * n points around the border, starting at the top left and going along the top, right,
// bottom and left sides. Each side leaves out its end corner because the next side starts there.
// With n = 2, w = 100 and h = 50 the points are (0,0), (50,0), (100,0), (100,25), (100,50),
// (50,50), (0,50), (0,25).
void BaseImage::getOutlineSamples(int n, std::vector<_t2DR>& out, int w, int h, const ImageDistortion* lens,
                                  const _CircularCrop* c)
{
    if (n < 1) {
        out.clear();
        return;
    }
    out.resize(size_t(4) * size_t(n));
    for (int j = 0; j < 4 * n; ++j) {
        const int k = j % n;
        const double u = double(k) * w / n;
        const double v = double(k) * h / n;
        _t2DR& p = out[size_t(j)];
        switch (j / n) {
        case 0: p = {u, 0.0, 0.0}; break;
        case 1: p = {double(w), v, 0.0}; break;
        case 2: p = {w - u, double(h), 0.0}; break;
        default: p = {0.0, h - v, 0.0}; break;
        }
    }
    if (lens && isFisheye(lens->getDistortionMode()) && c && c->radius > 0.0) {
        // The crop radius is a fraction of half the shorter side, and the centre is a fraction of
        // width and height. A 400 by 200 image with radius 1 and centre 0.5, 0.5 gives r = 100
        // around (200, 100).
        const double r = c->radius * std::min(w, h) / 2.0;
        const double cx = w * c->centreX, cy = h * c->centreY;
        for (_t2DR& p : out) {
            const double dx = p.x - cx, dy = p.y - cy;
            const double dist = std::sqrt(dx * dx + dy * dy);
            // Points outside the circle are pulled along the line to its centre onto the rim, so
            // (0, 0) in that example lands near (110.6, 55.3). Points inside stay put, and since r
            // is positive, dist cannot be zero in the division.
            if (dist > r) {
                p.x = cx + dx * r / dist;
                p.y = cy + dy * r / dist;
                p.z = 0.0;
            }
        }
    }
}

void BaseImage::getOutlineSamples(int n, std::vector<_t2DR>& out) const
{
    getOutlineSamples(n, out, width, height, hasDistortion ? distortion : nullptr, &crop);
}

} // namespace orx
