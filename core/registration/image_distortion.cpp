/*
 * Maps points between a photo and the ideal pinhole plane. The forward path adds the shift, scales
 * by the radial polynomial and then converts a fisheye radius; the inverse path undoes these steps
 * in reverse order, with a lookup table in place of a closed inverse of the polynomial.
 * calculateInverseDistortion builds that table from the coefficients and the size, so both must be
 * set before an inverse mapping can succeed: setLensTypeAndDistortion triggers the build, the size
 * constructor does not.
 */
#include "core/registration/image_distortion.h"

#include "core/registration/circular_crop.h"
#include "core/registration/detail/byte_order.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orx::OxRegistration {

namespace {

constexpr double kFisheyeLimit = 50000.0;

// The factor is 1 at r = 1 whatever the coefficients, so a point at the normalisation length stays
// put. With d = -0.1 alone and s = 1 it is 1.1 at r = 0 and 0.7 at r = 2.
double radialFactor(const double* k, double r, double s)
{
    const double r2 = r * r;
    return 1.0 - s * (k[0] + k[1] + k[2] + k[3]) + s * (((k[0] * r + k[1]) * r + k[2]) * r + k[3]) * r2;
}

void markInvalid(double* x, double* y, double* r)
{
    *x = ImageDistortion::kInvalidPosition;
    *y = ImageDistortion::kInvalidPosition;
    *r = ImageDistortion::kInvalidRadius;
}

bool isFisheye(int lensType)
{
    return lensType == ImageDistortion::kFullFrameFisheye || lensType == ImageDistortion::kCircularFisheye;
}

} // namespace

ImageDistortion::ImageDistortion(int width, int height)
{
    setSize(width, height);
}

ImageDistortion::ImageDistortion(const ImageDistortion* source)
{
    if (source)
        setSize(source->width_, source->height_);
    // The size has to be taken separately, since copyDistortion leaves it alone. A null source
    // gives an empty 0 x 0 model whose inverse mappings fail.
    ImageDistortion::copyDistortion(source);
}

ImageDistortion::~ImageDistortion() = default;

void ImageDistortion::setSize(int width, int height)
{
    width_ = width;
    height_ = height;
    cx_ = width * 0.5;
    cy_ = height * 0.5;
    R_ = std::sqrt(cx_ * cx_ + cy_ * cy_);
}

void ImageDistortion::calculateInverseDistortion()
{
    table_.clear();
    tableScale_ = 0;

    // Scaled geometry: the table resolution stays between 2*511+1 and
    // 2*1023+1 entries whatever the image size.
    double scale = 1.0;
    if (R_ < 511.0)
        scale = 511.0 / std::max(1.0, R_);
    else if (R_ > 1023.0)
        scale = 1023.0 / R_;
    if (!std::isfinite(R_))
        return;
    const double Rs = R_ * scale;
    const double ms = std::min(cx_, cy_) * scale;

    // An empty image has no table: every inverse mapping is then invalid.
    if (!(ms > 0.0))
        return;
    // For a 1280 x 960 image R_ is 800 and needs no scaling: 1601 entries and tableScale_ 800,
    // which covers twice the half diagonal.
    const int size = static_cast<int>(2.0 * Rs + 1.0);
    table_.assign(static_cast<std::size_t>(size), kInvalidPosition);
    tableScale_ = size / 2;
    table_[0] = 0.0;

    const double k[4] = {a_, b_, c_, d_};
    const double limit = 2.0 * Rs;
    double best = 0.0;
    int next = 0;
    // Walk the photo radius in steps of 0.1 and record, for every whole ideal
    // radius, the first photo radius that reaches it. The step count is
    // bounded by the table size, so diverging coefficients just leave
    // entries unfilled.
    for (double h = 0.0; h < limit && next < size; h += 0.1) {
        const double v = h * radialFactor(k, h / ms, 1.0);
        // The running maximum keeps the table from turning back where the polynomial folds over. A
        // NaN fails the test and leaves best as it was.
        if (v > best)
            best = v;
        while (next < size && best >= next)
            table_[static_cast<std::size_t>(next++)] = h;
    }
}

int ImageDistortion::getDistortionMode() const
{
    return lensType_;
}

void ImageDistortion::copyDistortion(const ImageDistortion* source)
{
    if (!source || source == this)
        return;
    lensType_ = source->lensType_;
    a_ = source->a_;
    b_ = source->b_;
    c_ = source->c_;
    d_ = source->d_;
    firstShift_ = source->firstShift_;
    secondShift_ = source->secondShift_;
    // The table is taken over, not rebuilt. It is looked up by radius / R_, so it also fits a
    // receiver of another size with the same proportions.
    table_ = source->table_;
    tableScale_ = source->tableScale_;
}

void ImageDistortion::setLensTypeAndDistortion(double a, double b, double c, double d, _tpointd firstShift,
                                               _tpointd secondShift, int lensType)
{
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
    firstShift_ = firstShift;
    secondShift_ = secondShift;
    lensType_ = lensType;
    calculateInverseDistortion();
}

void ImageDistortion::getLensTypeAndDistortion(double* a, double* b, double* c, double* d, _tpointd* firstShift,
                                               _tpointd* secondShift, int* lensType) const
{
    *a = a_;
    *b = b_;
    *c = c_;
    *d = d_;
    *firstShift = firstShift_;
    *secondShift = secondShift_;
    *lensType = lensType_;
}

void ImageDistortion::updateImageSize(int width, int height)
{
    // A reload at the same size writes nothing: the render pages an image in
    // while other threads map through this same distortion.
    if (width == width_ && height == height_)
        return;
    // A table left empty by an earlier empty size stays empty here; calculateInverseDistortion has
    // to run to fill it.
    setSize(width, height);
}

bool ImageDistortion::applyInverseLensTypeAndDistortion(double* x, double* y, double* r, double f,
                                                        const _CircularCrop* crop) const
{
    double px = *x;
    double py = *y;
    if (isFisheye(lensType_) && !applyInverseFisheyeEquidistant(&px, &py, f)) {
        markInvalid(x, y, r);
        return false;
    }

    const double radius = std::sqrt(px * px + py * py);
    const double rn = R_ > 0.0 ? radius / R_ : HUGE_VAL;
    const int size = static_cast<int>(table_.size());
    // The negated test also rejects NaN positions.
    if (!(rn <= 2.0) || size == 0 || tableScale_ <= 0) {
        markInvalid(x, y, r);
        return false;
    }
    // With R_ and tableScale_ both 800, a radius of 400.5 gives pos = 400.5, so i = 400 and t =
    // 0.5: midway between entries 400 and 401.
    const double pos = rn * tableScale_;
    const int i = static_cast<int>(pos);
    if (i < 0 || i >= size) {
        markInvalid(x, y, r);
        return false;
    }
    const int j = std::min(i + 1, size - 1);
    const double lo = table_[static_cast<std::size_t>(i)] >= 0.0 ? table_[static_cast<std::size_t>(i)]
                                                                 : table_[static_cast<std::size_t>(j)];
    // Entries are filled from 0 upward without gaps, so two unfilled neighbours mean that the walk
    // over photo radii did not reach this ideal radius.
    if (lo < 0.0) {
        markInvalid(x, y, r);
        return false;
    }
    const double hi = table_[static_cast<std::size_t>(j)] >= 0.0 ? table_[static_cast<std::size_t>(j)] : lo;
    const double t = pos - i;
    // Back from table units to photo pixels. This is the radius about the centre of distortion,
    // before the shift, and it is what *r receives.
    const double u = (t * hi + (1.0 - t) * lo) * R_ / tableScale_;
    // At radius 0 the quotient would be 0 / 0, so points within a pixel of the centre are not
    // scaled.
    const double k = radius >= 1.0 ? u / radius : 1.0;
    px *= k;
    py *= k;

    const double m = std::min(cx_, cy_);
    // Shifts are fractions of half the shorter side: 0.01 on a 1280 x 960 image moves the point by
    // 4.8 pixels. A square image uses the first shift.
    const _tpointd& shift = cx_ > cy_ ? secondShift_ : firstShift_;
    px -= shift.x * m;
    py -= shift.y * m;

    if (lensType_ == kCircularFisheye && crop && crop->radius > 0.0) {
        // The crop centre is a fraction of width and height from the top left and its radius a
        // multiple of m, so the test needs the finished photo position in absolute coordinates.
        const double dx = cx_ + px - width_ * crop->centreX;
        const double dy = cy_ + py - height_ * crop->centreY;
        const double limit = crop->radius * m;
        if (!(dx * dx + dy * dy <= limit * limit)) {
            markInvalid(x, y, r);
            return false;
        }
    }
    *x = px;
    *y = py;
    *r = u;
    return true;
}

void ImageDistortion::applyDistortionAndLensType(double* x, double* y, double f, bool centred,
                                                 bool skipDistortion) const
{
    const double k[4] = {a_, b_, c_, d_};
    const double shifts[4] = {firstShift_.x, firstShift_.y, secondShift_.x, secondShift_.y};
    if (!centred) {
        *x -= cx_;
        *y -= cy_;
    }
    applyDistortionAndLensType(x, y, k, shifts, cx_, cy_, 1.0, f, lensType_, skipDistortion);
    if (!centred) {
        *x += cx_;
        *y += cy_;
    }
}

void ImageDistortion::applyDistortionAndLensType(double* x, double* y, const double* coefficients,
                                                 const double* shifts, double cx, double cy, double s, double f,
                                                 int lensType, bool skipDistortion)
{
    applyDistortionAndLensType2(x, y, coefficients, shifts, std::min(cx, cy), 1.0, cx > cy, s, f, lensType,
                                skipDistortion);
}

void ImageDistortion::applyDistortionAndLensType2(double* x, double* y, const double* coefficients,
                                                  const double* shifts, double u1, double u2, bool wide, double s,
                                                  double f, int lensType, bool skipDistortion)
{
    const double m = u1 * u2;
    // A zero normalisation length (empty image) has no distortion to apply.
    if (!skipDistortion && m > 0.0) {
        // skipDistortion leaves out the shift along with the polynomial.
        const double sx = wide ? shifts[2] : shifts[0];
        const double sy = wide ? shifts[3] : shifts[1];
        const double px = *x + sx * m * s;
        const double py = *y + sy * m * s;
        const double factor = radialFactor(coefficients, std::sqrt(px * px + py * py) / m, s);
        *x = px * factor;
        *y = py * factor;
    }
    if (isFisheye(lensType))
        applyFisheyeEquidistant(x, y, f);
}

void ImageDistortion::applyFisheyeEquidistant(double* x, double* y, double f)
{
    const double r = std::sqrt(*x * *x + *y * *y);
    if (!(r > 0.0) || !(f > 0.0) || !std::isfinite(f))
        return;
    // The tangent grows without bound towards 90 degrees and turns negative past it. Beyond the
    // cap k stays constant, so the result still grows with r.
    const double g = std::min(r, 0.999 * f * std::numbers::pi / 2.0);
    // With f = 1000, r = 785.4 is an angle of 45 degrees and becomes 1000.
    const double k = f * std::tan(g / f) / g;
    *x *= k;
    *y *= k;
}

bool ImageDistortion::applyInverseFisheyeEquidistant(double* x, double* y, double f)
{
    const double r = std::sqrt(*x * *x + *y * *y);
    if (!(r <= kFisheyeLimit) || !(f > 0.0) || !std::isfinite(f))
        return false;
    if (r > 0.0) {
        const double k = f * std::atan(r / f) / r;
        *x *= k;
        *y *= k;
    }
    return true;
}

void ImageDistortion::writeLensBlock(uint8_t out[kLensBlockSize]) const
{
    double a, b, c, d;
    _tpointd s1, s2;
    int type;
    getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    const double values[8] = {a, b, c, d, s1.x, s1.y, s2.x, s2.y};
    for (int i = 0; i < 8; ++i)
        detail::putDoubleLE(out + 8 * i, values[i]);
    detail::putInt32LE(out + 64, type);
}

std::unique_ptr<ImageDistortion> ImageDistortion::readLensBlock(const uint8_t* bytes, std::size_t length,
                                                                int width, int height)
{
    if (!bytes || length < kLensBlockSize)
        return nullptr;
    double v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = detail::getDoubleLE(bytes + 8 * i);
    auto lens = std::make_unique<ImageDistortion>(width, height);
    // The block holds no image size, so the caller supplies it. It must be in place before this
    // call, which builds the inverse table from it. Lens types other than 3 and 4 map as regular
    // lenses.
    lens->setLensTypeAndDistortion(v[0], v[1], v[2], v[3], {v[4], v[5]}, {v[6], v[7]},
                                   detail::getInt32LE(bytes + 64));
    return lens;
}

} // namespace orx::OxRegistration
