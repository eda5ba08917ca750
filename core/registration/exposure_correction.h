#pragma once
// Photometric model of one source image: exposure factor, radial vignetting
// V(r) = 1 + c2 r^2 + c4 r^4 + c6 r^6 (r = distance from the centre / half
// diagonal), camera response (EMoR coefficients), the user's manual and global
// brightness and output levels. Lookup tables are rebuilt by every setter, so
// the apply operations are plain table reads.
//
// Pixels: 8-bit 0xTTRRGGBB (T 255 = no data), 16-bit four 16-bit channels in
// the same order (T 0xFF00 or more = no data). The radius handed to the apply
// operations is the distance from the image centre in pixels of this image.
//
// Thread safety: the apply operations only read and may run on many threads;
// construction and setters share the response caches (guarded) and must not
// run concurrently with apply calls on the same object.

#include "core/image/pixel_types.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace orx {
struct _tprogress_info;
}

namespace orx::OxRegistration {

struct _ExposureSample;

// Fit results handed to an image, 72 bytes.
struct _ImgExposureParams {
    double exposure;
    double response[4];
    double vignetting[3]; // c6, c4, c2
    uint8_t vignettingOn;
    uint8_t exposureFixed;
};

class MRExposureCorrection {
public:
    // Size of the exposure record in project files.
    static constexpr int kRecordSize = 97;

    MRExposureCorrection(int width, int height);
    explicit MRExposureCorrection(const MRExposureCorrection* source);
    // Reads the 97-byte record; a short record leaves the remaining fields at
    // their defaults (the caller reports the stream state).
    MRExposureCorrection(int width, int height, std::istream& in);
    MRExposureCorrection(const MRExposureCorrection&) = delete;
    MRExposureCorrection& operator=(const MRExposureCorrection&) = delete;
    ~MRExposureCorrection();

    void init(int width, int height);
    bool writeParams(std::ostream& out) const;
    void updateImageSize(int width, int height);

    // vignetting null switches vignetting off and keeps the old coefficients.
    void setParameters(const double* vignetting, const double* response, double exposure);
    void setManualAndGlobalParams(double manualFactor, double autoWeight, double globalFactor, int black,
                                  int white);
    void getManualAndGlobalParams(double* manualFactor, double* autoWeight, double* globalFactor) const;
    const double* getEMoRParams() const { return response_; }
    bool hasVignetting() const { return vignettingOn_ != 0; }
    const double* getVignetting() const { return vignetting_; }
    double getExposure() const { return exposure_; }
    int blackLevel() const { return black_; }
    int whiteLevel() const { return white_; }
    // (auto weight * exposure + (1 - auto weight)) * manual factor.
    double getExposureCorrectionValue() const;

    void updateLUTs();
    // After manual, global or level changes: with vignetting only every
    // eighth radius row is computed, the others interpolated.
    void updateLUTs_fast();

    // Byte-table correction without interpolation (previews).
    uint32_t apply8bit_fast(uint32_t pixel, double radius) const;
    uint32_t apply8bit_fast(uint32_t pixel, int x, int y) const;
    // Double-table correction mixing the rows of the two neighbouring whole
    // radii, then floor. A no-data pixel gives 0xFFFFFFFF.
    uint32_t apply8bit_dithered(uint32_t pixel, double radius) const;
    // In place; a no-data pixel gets all four bytes 255.
    void apply8bit_dithered(RGBA8& pixel, double radius) const;
    uint32_t apply8bit(uint32_t pixel, double radius) const;
    // 16-bit correction; the largest output is 255 * 256. A no-data pixel
    // becomes all ones.
    uint64_t apply16bit(uint64_t pixel, double radius) const;
    uint64_t apply16bit(uint64_t pixel, int x, int y) const;
    void apply16bit(RGBA16& pixel, double radius) const;

    // 256-entry table for one overall exposure change (no vignetting, no
    // manual or global factor, no levels).
    static void fill_exposure_lut(uint8_t lut[256], double factor, const double* response);

    // Fits exposure, response and optionally vignetting to the samples
    // (exposure_fit.h). On entry only each record's exposure-fixed byte and,
    // for fixed images, its exposure are read; on return every record holds
    // the fit. Sample indices outside 0..imageCount-1 are not used. progress
    // and its callback are passed to the solver.
    static void minimizeParameters(const _ExposureSample* samples, int sampleCount, _ImgExposureParams* params,
                                   int imageCount, bool vignetting, _tprogress_info* progress, bool match360,
                                   bool constrainResponse, void (*progressCallback)(int, int));
    // Residual ranges of the fit per parameter; free with free_valid_entries.
    static int** compute_valid_entries(const _ExposureSample* samples, int sampleCount, int shared,
                                       int imageCount, int* nnz);
    static void free_valid_entries(int** ranges, int count);

    // Table access for inspection: row 0 without vignetting, rows 0..256
    // (normalised radius row / 256) with it.
    double tableValue(int row, int value) const;
    uint8_t byteTableValue(int row, int value) const;
    int radiusIndexLength() const { return radiusIndexLength_; }

private:
    void setDefaults();
    void setSize(int width, int height);
    void clampLevels();
    void computeRow(int row, const double* g, const double* f, double* out) const;
    void buildTables(bool fast);
    int rowOffset(double radius) const;
    double rowValue16(int offset, double s) const;

    int width_ = 0;
    int height_ = 0;
    double R_ = 0.0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    double exposure_ = 1.0;
    uint8_t vignettingOn_ = 0;
    double vignetting_[3] = {0.1, 0.1, 0.1};
    double response_[4] = {0.0, 0.0, 0.0, 0.0};
    double manualFactor_ = 1.0;
    double autoWeight_ = 1.0;
    double globalFactor_ = 1.0;
    int black_ = 0;
    int white_ = 255;
    double forward_[1024] = {};
    double inverse_[1024] = {};
    // Tables without and with vignetting, allocated when first needed.
    std::vector<double> plainValues_;
    std::vector<uint8_t> plainBytes_;
    std::vector<double> vignetteValues_;
    std::vector<uint8_t> vignetteBytes_;
    std::vector<int> radiusIndex_;
    int radiusIndexLength_ = 0;
};

} // namespace orx::OxRegistration
