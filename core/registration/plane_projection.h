#pragma once
// Re-projection of one single-row photograph from its flat image plane onto
// the panorama's cylinder or sphere, with horizon tilt, lens distortion and
// vignetting. getPixel answers, for a pixel of the re-projected image, where
// to sample the photograph (pixels, origin top-left); the caller samples
// bilinearly there and passes the sample through applyVignetting.
//
// All state is set by the constructor; the queries only read it and the
// global acos_lut, so they may run from many workers at once. The lens model
// is resized to the photograph and not owned; the exposure correction is
// copied and owned.

#include <cstdint>
#include <vector>

namespace orx {

namespace OxRegistration {
class ImageDistortion;
class MRExposureCorrection;
} // namespace OxRegistration

inline constexpr int kAcosLutSize = (1 << 18) + 1;
// acos(i / 2^18), filled by fc_static_init.
extern double acos_lut[kAcosLutSize];
void fc_static_init();

class SRPlaneProjection {
public:
    // sensor sizes in mm, focal length in mm, horizon as a fraction of H,
    // vignetting amount in percent at the corners.
    SRPlaneProjection(bool legacy, int W, int H, int sensorWidth, int sensorHeight, double focalLength,
                      double horizon, double distortionStrength, OxRegistration::ImageDistortion* lens,
                      bool spherical, bool crop, double vignettingAmount, double vignettingShape, int sixteen,
                      OxRegistration::MRExposureCorrection* exposure);
    ~SRPlaneProjection();
    SRPlaneProjection(const SRPlaneProjection&) = delete;
    SRPlaneProjection& operator=(const SRPlaneProjection&) = delete;

    // False for a photograph without pixels or a focal length that gives no
    // finite focal distance; getPixel then answers positions outside.
    bool valid() const { return valid_; }
    int getNewWidth() const { return width_; }
    int columnOffset() const { return offset_; }
    double focalPixels() const { return f_; }
    double tiltAngle() const { return tilt_; }

    void getPixel(double x, double y, double* sourceX, double* sourceY) const;
    uint32_t applyVignetting(uint32_t pixel, double sourceX, double sourceY) const;
    uint64_t applyVignetting_16(uint64_t pixel, double sourceX, double sourceY) const;

private:
    void init(double focalLength, int sensorWidth, int sensorHeight);
    void init_old(double focalLength, int sensorWidth, int sensorHeight);
    void outputColumns(bool legacy);
    void fillTables();
    void vignettingInit(OxRegistration::MRExposureCorrection* exposure);
    void getPixel_old(double x, double y, double* sourceX, double* sourceY) const;
    // Radial correction of (du, dv) about the distortion centre.
    double distortRadius(double r) const;
    double falloff(double sx, double sy) const;

    int W_, H_;
    double horizon_, strength_;
    OxRegistration::ImageDistortion* lens_;
    bool legacy_, spherical_, crop_;
    int sixteen_;
    bool valid_ = false;
    double f_ = 0, cx_ = 0, cy_ = 0, y0_ = 0;
    double k_ = 0, oneMinusK_ = 1, N_ = 1;
    double dcx_ = 0, dcy_ = 0;
    double tilt_ = 0, T_ = 0, tau_ = 0, f2_ = 0;
    double slope_ = 0; // legacy: m
    int offset_ = 0, width_ = 0;
    bool vignetting_ = false, distortion_ = false, tiltOn_ = false;
    double vcx_ = 0, vcy_ = 0, R_ = 1, amount_ = 0, shape_ = 0;
    // f tan(u / f) of every whole column and tan((y - y0) / f) of every
    // whole row (spherical), the same values getPixel would compute there.
    std::vector<double> columnX_, rowTan_;
    uint8_t lut_[256] = {};
    uint16_t* lut16_ = nullptr; // 65536 entries, owned
    OxRegistration::MRExposureCorrection* exposure_ = nullptr; // owned copy
};

} // namespace orx
