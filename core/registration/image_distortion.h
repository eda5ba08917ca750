#pragma once
// Lens model of one photograph: lens type, radial coefficients a..d and two
// shift points that move the centre of distortion.
//
// Positions are pixels relative to the image centre unless an operation says
// otherwise. "Forward" maps a recorded photo position to the ideal pinhole
// plane of a camera with focal length f (pixels); "inverse" maps an ideal
// pinhole position back into the photo. An inverse result that cannot be
// represented is the marker x = y = kInvalidPosition with radius kInvalidRadius.
//
// Thread safety: the mapping operations only read the object and may run on
// any number of threads at once; setters must not run concurrently with them.

#include "core/image/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orx {
struct _CircularCrop;
}

namespace orx::OxRegistration {

class ImageDistortion {
public:
    static constexpr double kInvalidPosition = -100000.0;
    static constexpr double kInvalidRadius = -100.0;
    // Size of the lens block stored in project files (see writeLensBlock).
    static constexpr std::size_t kLensBlockSize = 68;

    // Lens types, in the order of the lens list of the focal-length panel.
    enum LensType : int {
        kRegular = 0,
        kRegularSmallDistortion = 1,
        kRegularStrongDistortion = 2,
        kFullFrameFisheye = 3,
        kCircularFisheye = 4,
    };

    ImageDistortion(int width, int height);
    // Takes the source's size, then copies its distortion (copyDistortion).
    explicit ImageDistortion(const ImageDistortion* source);
    ImageDistortion(const ImageDistortion&) = delete;
    ImageDistortion& operator=(const ImageDistortion&) = delete;

    // Rebuilds the inverse table from a..d and the current size.
    virtual void calculateInverseDistortion();
    virtual ~ImageDistortion();
    // The lens type; 3 and 4 are the fisheye types.
    virtual int getDistortionMode() const;
    // Copies lens type, coefficients, shifts and the source's inverse table;
    // the receiver keeps its own size. Null changes nothing.
    virtual void copyDistortion(const ImageDistortion* source);
    // Stores all values and rebuilds the inverse table.
    virtual void setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd firstShift,
                                          _tpointd secondShift, int lensType);
    virtual void getLensTypeAndDistortion(double* a, double* b, double* c, double* d, _tpointd* firstShift,
                                          _tpointd* secondShift, int* lensType) const;
    // New size, centre and half diagonal; the inverse table is not rebuilt
    // (exact while min(cx, cy) / R stays, as for scaling and quarter turns).
    virtual void updateImageSize(int width, int height);
    // Ideal pinhole position (relative to the centre) to photo position
    // (relative to the centre), in place; *r receives the photo radius in
    // pixels. Returns false, with the invalid marker written, when the point
    // cannot be represented. crop may be null.
    virtual bool applyInverseLensTypeAndDistortion(double* x, double* y, double* r, double f,
                                                   const _CircularCrop* crop) const;
    // Photo position to ideal pinhole position, in place. With centred false
    // the position is absolute (origin top-left). skipDistortion leaves out
    // the radial correction but keeps the fisheye conversion.
    virtual void applyDistortionAndLensType(double* x, double* y, double f, bool centred,
                                            bool skipDistortion) const;

    // Forward mapping on caller-owned coefficient arrays (a, b, c, d) and
    // shifts (first x, first y, second x, second y); m = min(cx, cy), and the
    // second shift is used when cx > cy. Every coefficient is scaled by s.
    static void applyDistortionAndLensType(double* x, double* y, const double* coefficients,
                                           const double* shifts, double cx, double cy, double s, double f,
                                           int lensType, bool skipDistortion);
    // Same with m = u1 * u2 and the shift chosen by `wide`.
    static void applyDistortionAndLensType2(double* x, double* y, const double* coefficients,
                                            const double* shifts, double u1, double u2, bool wide, double s,
                                            double f, int lensType, bool skipDistortion);
    // Equidistant fisheye radius f*theta to pinhole radius f*tan(theta);
    // angles are capped just below 90 degrees.
    static void applyFisheyeEquidistant(double* x, double* y, double f);
    // Pinhole to equidistant fisheye; false (point unchanged) beyond a
    // pinhole radius of 50000 pixels or for a focal length that is not positive.
    static bool applyInverseFisheyeEquidistant(double* x, double* y, double f);

    // Little-endian 68-byte block: a, b, c, d, first shift x, y, second shift
    // x, y (doubles), lens type (int32).
    void writeLensBlock(uint8_t out[kLensBlockSize]) const;
    // A new model (always of this class) for the image size, filled from a
    // block; null when fewer than kLensBlockSize bytes are given.
    static std::unique_ptr<ImageDistortion> readLensBlock(const uint8_t* bytes, std::size_t length, int width,
                                                          int height);

    // 1 for the legacy model: copy code creates the same class from it.
    bool isLegacy() const { return legacy_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    double halfDiagonal() const { return R_; }
    int inverseTableSize() const { return static_cast<int>(table_.size()); }

protected:
    void setSize(int width, int height);

    double a_ = 0.0, b_ = 0.0, c_ = 0.0, d_ = 0.0;
    _tpointd firstShift_;
    _tpointd secondShift_;
    int width_ = 0;
    int height_ = 0;
    double cx_ = 0.0;
    double cy_ = 0.0;
    double R_ = 0.0;
    // Photo radius per ideal radius in a scaled geometry (half diagonal 511
    // to 1023); entry i holds the photo radius whose ideal radius first reaches i.
    std::vector<double> table_;
    int tableScale_ = 0;
    int lensType_ = 1;
    uint8_t legacy_ = 0;
};

} // namespace orx::OxRegistration
