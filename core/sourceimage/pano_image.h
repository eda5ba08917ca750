#pragma once
// One source photograph of a panorama document: a BaseImage plus the
// document's per-photo bookkeeping (file, EXIF, user mask, histograms,
// exposure-match values, single-row state, RAW settings, edit history).
//
// Operations that return a new image leave this one unchanged (the caller
// owns the result). In-place operations build the result separately, take
// over its pixels and then resize the lens model and exposure correction.
// Working formats: 4 x 8 bit (code 2) and 4 x 16 bit (code 12). 16-bit
// transparency of 0xFF00 or more counts as no data throughout.
//
// The member function crop(_trect) hides the base's crop circle field inside
// this class; write BaseImage::crop for the circle.

#include "core/image/image_records.h"
#include "core/image/samplers.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/base_image.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orx {

class BinaryImage;
class ColorManagement;
struct _panoconfig;
struct RawParams;

namespace OxDetection {
class byteImage;
}
namespace OxRegistration {
struct _ImgExposureParams;
struct _ExposureSample;
} // namespace OxRegistration

class PanoImage;

// Context of one reduced tile row (scale2tile).
struct _st_line {
    int32_t factor = 1;
    int32_t srcX = 0;
    int32_t srcY = 0;
    const PanoImage* src = nullptr;
    PanoImage* tile = nullptr;
    int32_t tileWidth = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t offset = 0;
    bool sixteenBit = false;
};

class PanoImage : public BaseImage {
public:
    bool maskOn = false;
    BinaryImage* mask = nullptr; // owned; bit set = pixel excluded
    _Histogram hist;
    _SRImgState srState;
    std::string fileName;
    int32_t formatId = -1;
    ExifInfo* exif = nullptr; // owned
    double dpi = 72.0;
    RawImageSettings rawSettings;
    int32_t origWidth = 0;
    int32_t origHeight = 0;
    _ExpMatchParams expMatch;
    std::vector<char*> history; // owned records

    PanoImage(int w, int h, tPixelType type);
    explicit PanoImage(PanoImage* other);
    PanoImage(PanoImage* other, tPixelType type);
    ~PanoImage() override;

    using BaseImage::copyFromOther;
    // Document bookkeeping only; EXIF, hist, original size and history are not copied.
    virtual void copyFromOther(PanoImage* other);

    // ---- Block averages of the n x n square at (x, y), clipped; no-data
    // pixels left out; all ones for an empty block.
    uint32_t pixels(int x, int y, int n) const;
    uint32_t pixels(int x, int y, int n, int d) const;
    // pixels(x + k n, y, n, d) for k in [0, count) into out (4 bytes each,
    // as the pixel lies in memory): the blocks of one row of a downscale.
    void pixelsRow(int x, int y, int n, int d, int count, unsigned char* out) const;
    uint64_t pixels_16(int x, int y, int n) const;
    uint64_t pixels_16(int x, int y, int n, int d) const;
    uint32_t pixels_16to8(int x, int y, int n) const;
    uint32_t pixels_16to8(int x, int y, int n, int d) const;

    // ---- Masks.
    void setMaskEnabled(bool on) { maskOn = on; }
    bool maskEnabled() const { return maskOn; }
    BinaryImage* getMask() const { return mask; }
    void assignMask(BinaryImage* m) { mask = m; }
    void setMask(BinaryImage* m);
    void deleteMask();
    BinaryImage* extractMask() const;
    void applyMask(BinaryImage* m);
    void clear_mask();

    // ---- Edit history.
    void addToHistory(RawParams* p);
    void clearHistory();
    void copyHistory(std::vector<char*>* src);

    // ---- Exposure correction and lens model.
    void setExposureParams(OxRegistration::_ImgExposureParams* p);
    void setMRExposureCorrection(OxRegistration::MRExposureCorrection* c);
    void copyDistortion(OxRegistration::ImageDistortion* d);
    void updateDistortion();
    void updateMRExposure();
    bool writeExposureParams(std::ofstream* out);
    // int32 flag, then (flag 1) the 97-byte record. A short read, a flag
    // other than 0 or 1, or a record that exposureRecordValid refuses leaves
    // the image without exposure correction and answers false.
    bool readExposureParams(std::ifstream* in);
    // The 97-byte record alone; false (nothing changed) when it is refused.
    bool readExposureRecord(const char* record);
    // Every number finite and in its range: exposure and the three factors
    // positive and below 1e6, the auto weight 0..1, vignetting and response
    // coefficients below 1e3 in size, black and white levels 0..255.
    static bool exposureRecordValid(const char* record);

    void ResetAll();

    // ---- Geometric operations returning a new image.
    PanoImage* scale(int f, bool to8bit, bool roundUp) const;
    PanoImage* scale(int w, int h, bool withProgress, void (*progress)(int, int));
    PanoImage* scale8bit(int w, int h, bool withProgress, void (*progress)(int, int));
    PanoImage* fastDownScale8bit(int w, int h) const;
    PanoImage* scale2tile(_trect r, int f, int d) const;
    PanoImage* crop(_trect r);
    static void scale2tile_line(int row, _st_line* ctx);

    // ---- In-place geometric operations.
    bool crop_left(int n);
    bool crop_right(int n);
    bool shrink(int n);
    bool enlarge(int n);
    bool horizontal_shift(int n);
    bool flip_horz(bool record);
    bool rotate_rect(int angle, void (*progress)(int, int), bool record);
    void orientationRotate(int code, bool record);
    int exifAutoRotate();
    bool rotate(bool inner, double angle, void (*progress)(int, int), bool record);
    bool textur_map(_mapping* m, void (*progress)(int, int));
    bool textur_crop(_mapping* m, void (*progress)(int, int));
    // Warp to the single-row panorama geometry of pc (cylinder or sphere,
    // horizon, sensor): focal in mm, b the simple distortion strength, d the
    // vignetting amount (fraction; percent = 100 d), c its shape, flag crops
    // to the columns inside the photograph. Sets focalCorrected and, with
    // trackCorners, corners and savedCorners. The lens model and exposure
    // correction keep their size. False, with the image unchanged, for a
    // missing pc, an image without pixels or a focal length without a plane.
    bool focal_correction(_panoconfig* pc, double focal, double b, OxRegistration::ImageDistortion* lens, double c,
                          double d, OxRegistration::MRExposureCorrection* exp, bool flag, bool trackCorners,
                          bool showProgress, void (*progress)(int, int));
    // The legacy geometry: d as given, the lens model only when hasDistortion
    // is set, no exposure correction, rows on the calling thread.
    bool focal_correction_old(_panoconfig* pc, double focal, double b, OxRegistration::ImageDistortion* lens,
                              double c, double d, bool flag, bool trackCorners, bool showProgress,
                              void (*progress)(int, int));
    // Placement of b against its left neighbour a around b's offsetX/offsetY:
    // rows offsetY - 1 .. offsetY + 1, columns x0 .. x1 of the overlap search.
    // Writes *dx, *dy of the best score and returns it; 196,608 (nothing
    // written) when no placement scored.
    static double align(PanoImage* a, PanoImage* b, int* dx, int* dy, int x0, int x1, int c, bool flag);

    // ---- Tone, tables and histograms.
    void do_histogram(uint8_t* lut);
    void do_histogram(_trect r, _Histogram* h) const;
    static void applyLUT2Hist(uint8_t* lut, _Histogram* h);
    static double min_detail(PanoImage* a, PanoImage* b);
    static void fill_levels_lut(uint8_t* t, int inBlack, int inWhite, int outBlack, int outWhite, double gamma);
    static void fill_levels_lut_16(uint16_t* t, int inBlack, int inWhite, int outBlack, int outWhite,
                                   double gamma);
    static void fill_levels_lut_d(double* t, int inBlack, int inWhite, int outBlack, int outWhite, double gamma);
    static void fill_stretch_lut(uint8_t* t, int black, int white, double gamma);
    static void fill_stretch_lut_16(uint16_t* t, int black, int white, double gamma);
    static void fill_cbg_lut(uint8_t* t, int contrast, int brightness, double gamma);
    static void filllut(uint8_t* t, int from, int to, int a, int b);
    void calc_match_vals(_Histogram* own, _Histogram* ref);
    void update_matchlut();
    OxDetection::byteImage* tobyteImage(bool weighted) const;
    // Pixel pairs of a's overlap with its left neighbour b (placed by a's
    // offsetX, offsetY) where both are opaque; *n of them (at most maxN)
    // drawn with rand() into out. Returns the number of candidates, 0 (with
    // *n = 0) when trunc(candidates x fraction) is 3 or less.
    static int OverlapImgSampleCompare(PanoImage* a, PanoImage* b, OxRegistration::_ExposureSample* out, int* n,
                                       int maxN, double fraction);
    void invalidate();
    void clear_pixels();
    void overwrite(PanoImage* other);
    void createAlphaBlendChannel(double unused);
    static void qdsort(double* v, int n);
    static void cs2fcs(_cornerstruct* in, _fixedcornerstruct* out);
    static void fcs2cs(_cornerstruct* out, _fixedcornerstruct* in);

    // ---- Filters.
    void emboss();
    void emboss_mr() { emboss(); }
    void gauss5x5_8bit();
    void blur();
    void resizeCopy(PanoImage* src);

    // ---- Reloading and temporary files.
    void RestoreTmpFileSize(_TmpImgFile f);
    bool Reload(_TmpImgFile f, int* cropL, int* cropR, ColorManagement* cm);
    bool Reload(_TmpImgFile f, bool (*loader)(_TmpImgFile, BaseImage*), ColorManagement* cm);
    bool Reload_left_half(_TmpImgFile f, bool keepCrop);
    bool Reload_right_half(_TmpImgFile f, bool keepCrop);
    // cancelled (may be null) is asked before every row; a yes ends the
    // resize with false and the image as it was.
    bool scale_tempfile(int w, int h, const char* path, void (*progress)(int, int), bool record,
                        bool (*cancelled)() = nullptr);
    bool textur_crop_tempfile(_mapping* m, const char* path, tInterpolationMode mode, int from, int to,
                              void (*progress)(int, int));

    // Makes the storage w x h (re-allocating only when needed), then resizes
    // lens model and exposure correction.
    void reallocTo(int w, int h);
    // Takes over other's pixels (same pixel type), resizing when needed.
    void takePixels(BaseImage* other);

private:
    void appendHistory(const void* record, size_t size);
    void recordRightAngle(int angle);
    void recordMirror();
};

// Exposure table of the single-row correction applied to one pixel.
void _applyExpLUT_SR(PanoImage* img, uint8_t* in, uint8_t* out);
void _applyExpLUT_SR_16(PanoImage* img, uint16_t* in, uint16_t* out, uint16_t* lut);
void evalHistogram(_Histogram* h);

} // namespace orx
