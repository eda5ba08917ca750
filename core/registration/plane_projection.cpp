/*
 * Works out which photograph position to read for a pixel of the re-projected image, and adjusts
 * the colour read there by its distance from the centre. The constructor turns the focal length
 * into pixels, sets up the current or the legacy geometry, finds the columns that land on the
 * photograph and prepares the falloff. In the current geometry getPixel goes from column and row
 * angles to the plane, applies the tilt and hands the point to the lens model if there is one. The
 * column range must exist before the tangent tables, which use its width and offset.
 */
#include "core/registration/plane_projection.h"

#include "core/image/tone.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orx {

double acos_lut[kAcosLutSize];

namespace {

std::once_flag acosOnce;

void fillAcos()
{
    // Index 131072 stands for a cosine of 0.5 and holds 1.0472; the extra last entry, 262144,
    // holds acos(1) = 0.
    for (int i = 0; i < kAcosLutSize; ++i)
        acos_lut[i] = std::acos(double(i) / double(1 << 18));
}

// Far outside any photograph: every sampler answers transparent there.
constexpr double kOutside = -1.0e7;

} // namespace

void fc_static_init()
{
    std::call_once(acosOnce, fillAcos);
}

SRPlaneProjection::SRPlaneProjection(bool legacy, int W, int H, int sensorWidth, int sensorHeight,
                                     double focalLength, double horizon, double distortionStrength,
                                     OxRegistration::ImageDistortion* lens, bool spherical, bool crop,
                                     double vignettingAmount, double vignettingShape, int sixteen,
                                     OxRegistration::MRExposureCorrection* exposure)
    : W_(W), H_(H), horizon_(horizon), strength_(distortionStrength), lens_(lens), legacy_(legacy),
      spherical_(spherical), crop_(crop), sixteen_(sixteen), amount_(vignettingAmount), shape_(vignettingShape)
{
    fc_static_init(); // idempotent; start-up normally did it already
    if (W_ <= 0 || H_ <= 0) {
        W_ = H_ = 0;
        return;
    }
    if (legacy_)
        init_old(focalLength, sensorWidth, sensorHeight);
    else
        init(focalLength, sensorWidth, sensorHeight);
    if (valid_)
        vignettingInit(exposure);
}

SRPlaneProjection::~SRPlaneProjection()
{
    delete exposure_;
    delete[] lut16_;
}

void SRPlaneProjection::init(double focalLength, int sensorWidth, int sensorHeight)
{
    if (lens_)
        lens_->updateImageSize(W_, H_);
    const double sW = std::max(sensorWidth, 1), sH = std::max(sensorHeight, 1);
    // The ratio of the two diagonals gives pixels per millimetre: 6000 by 4000 pixels on a 36 by
    // 24 sensor is 166.7, so 50 mm becomes about 8333 pixels.
    f_ = std::sqrt(double(W_) * W_ + double(H_) * H_) / std::sqrt(sW * sW + sH * sH) * focalLength;
    // A focal length of 0 (or NaN) has no plane to project from.
    if (!(f_ > 0.0) || !std::isfinite(f_))
        return;
    valid_ = true;
    cx_ = W_ / 2.0;
    cy_ = H_ / 2.0;
    y0_ = H_ * horizon_;
    k_ = strength_ / 750.0;
    oneMinusK_ = 1.0 - k_;
    dcx_ = cx_;
    dcy_ = cy_;
    distortion_ = strength_ != 0.0 && !lens_;
    // The horizon is counted from the bottom here and capped at the last row. With H 4000, horizon
    // 0.4 and f_ 8333, t is 2400 and the tilt is atan(400 / 8333), about 0.048 rad; a horizon of
    // 0.5 gives no tilt.
    const double t = std::min((1.0 - horizon_) * H_, H_ - 1.0);
    tilt_ = std::atan((t - H_ / 2.0) / f_);
    T_ = std::tan(tilt_);
    tau_ = T_ / f_;
    f2_ = f_ * f_;
    tiltOn_ = tilt_ != 0.0;
    outputColumns(false);
    fillTables();
}

void SRPlaneProjection::fillTables()
{
    // The render asks for every column of every row: whole positions take
    // the tangents from these tables instead of two libm calls per pixel.
    if (!distortion_) {
        // With the radial correction on, the horizontal position also depends on the row, so a
        // table by column alone could not serve.
        columnX_.resize(size_t(width_) + 2);
        for (size_t i = 0; i < columnX_.size(); ++i) {
            const double u = double(i) - cx_ + offset_;
            columnX_[i] = f_ * std::tan(u / f_);
        }
    }
    if (spherical_) {
        rowTan_.resize(size_t(H_) + 1);
        for (size_t j = 0; j < rowTan_.size(); ++j)
            rowTan_[j] = std::tan((double(j) - y0_) / f_);
    }
}

namespace {

// Index of a whole position inside a table of n entries, else -1.
inline long wholeIndex(double v, size_t n)
{
    // The negated comparisons turn NaN into -1, and the cast happens only for a value known to be
    // in range. 12.0 gives 12, while 12.5 gives -1 and is computed directly by the caller.
    if (!(v >= 0.0) || !(v < double(n)))
        return -1;
    const long i = long(v);
    return double(i) == v ? i : -1;
}

} // namespace

void SRPlaneProjection::init_old(double focalLength, int sensorWidth, int sensorHeight)
{
    const double s = std::max(1.0, std::sqrt(double(sensorWidth) * sensorWidth + double(sensorHeight) * sensorHeight));
    f_ = std::sqrt(double(W_) * W_ + double(H_) * H_) / s * focalLength;
    if (!(f_ > 0.0) || !std::isfinite(f_))
        return;
    valid_ = true;
    cx_ = W_ / 2.0;
    cy_ = H_ / 2.0;
    y0_ = horizon_ * H_;
    distortion_ = strength_ != 0.0; // the lens model is kept but not used
    k_ = strength_ / 750.0;
    oneMinusK_ = 1.0 - k_;
    dcx_ = W_ / 2.0;
    dcy_ = H_ / 2.0;
    // Measured from the top, so the sign is opposite to the tilt in init: H 4000 and horizon 0.4
    // give (1600 - 2000) / 8333 = -0.048.
    slope_ = (std::min(y0_, H_ - 1.0) - H_ / 2.0) / f_;
    outputColumns(true);
}

void SRPlaneProjection::outputColumns(bool legacy)
{
    int first = -1, last = -1;
    const double phi = std::atan(tau_ / f_) - tilt_;
    for (int i = 0; i < W_; ++i) {
        double B;
        if (legacy) {
            // B works out as u * sqrt(1 + (u / f_)^2) + cx_ with u = i - cx_, so u = f_ lands
            // 1.414 f_ from the centre. The centre column would divide 0 by 0, hence its separate
            // case.
            const double A = f_ * std::sin(std::atan((i - cx_) / f_));
            B = A == 0.0 ? cx_ : (i - cx_) * (i - cx_) / A + cx_;
        } else {
            B = f_ * std::tan((i - cx_) / f_);
            if (std::cos(phi) != 0.0)
                B = B * std::cos(tilt_ + phi) / std::cos(phi);
            B += cx_;
        }
        // first keeps the earliest column that lands at or right of the left edge, last the latest
        // one left of the right edge. For W 6000, f_ 8333.3 and no tilt these are 121 and 5879, so
        // the width is 5759 and the offset 120.
        if (first < 0 && B >= 0.0)
            first = i;
        if (B < W_)
            last = i;
    }
    first = std::max(first, 0);
    last = std::max(last, 0);
    width_ = last - first + 1;
    if (width_ > W_ || width_ < 1) {
        // No column range fits (or it exceeds the photograph): keep its width.
        width_ = W_;
        offset_ = 0;
    } else {
        offset_ = first > 0 ? first - 1 : 0;
    }
    // N_ is the radius that the radial correction leaves in place. It comes from the fitted width
    // even with cropping off, because width_ is put back only afterwards.
    N_ = width_ / 2.0;
    if (strength_ > 0.0)
        N_ = std::sqrt(N_ * N_ + H_ * H_ / 4.0);
    if (!crop_) {
        width_ = W_;
        offset_ = 0;
    }
}

double SRPlaneProjection::distortRadius(double r) const
{
    const double q = r / N_;
    // A radius of N_ maps to itself. With k_ 0.1 and q 0.5 the result is (0.025 + 0.9) * 0.5 =
    // 0.4625 N_, so inner points move inward; a negative k_ moves them outward. Callers check that
    // N_ is above 0.
    return (k_ * q * q + oneMinusK_) * q * N_;
}

void SRPlaneProjection::getPixel(double x, double y, double* sourceX, double* sourceY) const
{
    if (!valid_) {
        *sourceX = *sourceY = kOutside;
        return;
    }
    if (legacy_) {
        getPixel_old(x, y, sourceX, sourceY);
        return;
    }
    double u = x - cx_ + offset_;
    if (distortion_ && N_ > 0.0) {
        const double du = u, dv = y - dcy_;
        const double r = std::sqrt(du * du + dv * dv);
        const double ex = r == 0.0 ? 1.0 : du / r, ey = r == 0.0 ? 1.0 : dv / r;
        const double s = distortRadius(r);
        u = s * ex;
        y = s * ey + dcy_;
    }
    double X;
    if (const long i = distortion_ ? -1 : wholeIndex(x, columnX_.size()); i >= 0)
        X = columnX_[size_t(i)];
    else
        X = f_ * std::tan(u / f_);
    double a;
    if (const long j = spherical_ ? wholeIndex(y, rowTan_.size()) : -1; j >= 0) {
        a = rowTan_[size_t(j)];
    } else {
        a = (y - y0_) / f_;
        if (spherical_)
            a = std::tan(a);
    }
    // The root is the distance from the projection centre to the column's point on the plane, so
    // the same row angle reaches farther from the horizon towards the sides.
    const double Y = std::sqrt(X * X + f2_) * a;
    if (tiltOn_) {
        const double w = std::sqrt((tau_ + Y) * (tau_ + Y) + f2_);
        const int idx = std::clamp(int(f_ / w * 262144.0 + 0.5), 0, kAcosLutSize - 1);
        double alpha = acos_lut[idx];
        // The arc cosine carries no sign, so the angle takes it from tau_ + Y.
        if ((f_ < 0.0) != (tau_ + Y < 0.0))
            alpha = -alpha;
        const double c = std::cos(alpha - tilt_);
        if (c != 0.0)
            X = X * std::cos(alpha) / c;
    }
    const double den = T_ * Y + f_;
    // Y equal to T_ * f_ lands on 0, the middle of the photograph, and without tilt Y passes
    // unchanged.
    double Yp = den == 0.0 ? 0.0 : (f_ * Y - T_ * f2_) / den;
    if (lens_) {
        double r = 0.0;
        if (!lens_->applyInverseLensTypeAndDistortion(&X, &Yp, &r, f_, nullptr)) {
            *sourceX = *sourceY = kOutside;
            return;
        }
    }
    *sourceX = cx_ + X;
    *sourceY = cy_ + Yp;
}

void SRPlaneProjection::getPixel_old(double x, double y, double* sourceX, double* sourceY) const
{
    // The depth equals f_ on the horizon row and changes linearly away from it. Zero is refused
    // because the steps below divide by it.
    const double D = slope_ * (y - y0_) + f_;
    if (D == 0.0) {
        *sourceX = *sourceY = kOutside;
        return;
    }
    double X, Y;
    if (!distortion_ || N_ <= 0.0) {
        X = x - cx_ + offset_;
        Y = y - y0_;
    } else {
        const double du = offset_ + x - W_ / 2.0, dv = y - H_ / 2.0;
        const double r = std::sqrt(du * du + dv * dv);
        const double ex = r == 0.0 ? 1.0 : du / r, ey = r == 0.0 ? 1.0 : dv / r;
        const double s = distortRadius(r);
        // The correction is taken about the image centre; Y is then made relative to the horizon
        // row, which the projection below uses as its origin.
        X = s * ex + W_ / 2.0 - cx_;
        Y = s * ey + H_ / 2.0 - y0_;
    }
    const double q = (X * D / f_) * std::sqrt((X / D) * (X / D) + 1.0);
    const double w = std::sqrt(q * q + D * D);
    double Yp;
    if (spherical_)
        Yp = Y == 0.0 ? 0.0 : (Y * w / f_) * std::sqrt(1.0 + (Y / w) * (Y / w));
    else
        Yp = Y * w / f_;
    *sourceX = cx_ + q;
    *sourceY = y0_ + Yp;
}

void SRPlaneProjection::vignettingInit(OxRegistration::MRExposureCorrection* exposure)
{
    if (exposure) {
        // The copy is resized, not the caller's object. It replaces the built-in falloff, whose
        // tables then stay unfilled.
        exposure_ = new OxRegistration::MRExposureCorrection(exposure);
        exposure_->updateImageSize(W_, H_);
        vignetting_ = true;
        return;
    }
    if (amount_ == 0.0) {
        vignetting_ = false;
        return;
    }
    vignetting_ = true;
    if (sixteen_) {
        // Only the table for the chosen depth is filled, so sixteen_ has to agree with the apply
        // method used later.
        lut16_ = new uint16_t[65536];
        fill_cbg_lut_16(lut16_, 40, 0, 0.6);
    } else {
        fill_cbg_lut(lut_, 40, 0, 0.6);
    }
    vcx_ = W_ * 0.5;
    vcy_ = double(H_ / 2);
    R_ = std::sqrt(vcx_ * vcx_ + vcy_ * vcy_);
    if (R_ <= 0.0)
        R_ = 1.0;
}

double SRPlaneProjection::falloff(double sx, double sy) const
{
    const double dx = sx - vcx_, dy = sy - vcy_;
    const double rn = std::sqrt(dx * dx + dy * dy) / R_;
    const double rn2 = rn * rn;
    // At a corner rn is about 1 and the result about amount_. With amount 20, shape 0.5 and rn 0.5
    // it is (0.25 + 0.03125) * 20 = 5.625 percent.
    const double g = (rn * shape_ + (1.0 - shape_) * rn2 * rn2) * amount_;
    return std::clamp(g, -100.0, 100.0);
}

namespace {

// The simple vignetting in hue, saturation and brightness: a positive falloff g
// (percent) lightens and desaturates, a negative one darkens.
_tRGBF falloffColour(_tRGBF c, double g)
{
    _tHSB h = rgb2hsb(c);
    if (g >= 0.0) {
        h.s = float(h.s * (100.0 - g) / 100.0);
        h.b = float(h.b + (1.0 - h.b) * g / 100.0);
    } else {
        h.b = float(h.b * (g + 100.0) / 100.0);
    }
    return hsb2rgb(h);
}

} // namespace

uint32_t SRPlaneProjection::applyVignetting(uint32_t pixel, double sx, double sy) const
{
    if (!vignetting_)
        return pixel;
    if (exposure_)
        return exposure_->apply8bit_fast(pixel, int(sx), int(sy));
    // A top byte of 255 marks a pixel without data. The exposure correction comes before this test
    // and receives such pixels too.
    if ((pixel >> 24) == 255)
        return pixel;
    const double g = falloff(sx, sy);
    _tRGBF c;
    c.r = float(((pixel >> 16) & 255) / 255.0);
    c.g = float(((pixel >> 8) & 255) / 255.0);
    c.b = float((pixel & 255) / 255.0);
    const _tRGBF o = falloffColour(c, g);
    uint32_t ch[3] = {uint32_t(std::clamp(int(o.b * 255.0 + 0.5), 0, 255)),
                      uint32_t(std::clamp(int(o.g * 255.0 + 0.5), 0, 255)),
                      uint32_t(std::clamp(int(o.r * 255.0 + 0.5), 0, 255))};
    if (g >= 0.0) {
        // g = 20 gives a weight of 51 out of 255, so a fifth of the table value is mixed in. The
        // clamp above keeps v a valid index.
        const uint32_t b = uint32_t(std::min(int(g * 255.0 / 100.0), 255));
        for (uint32_t& v : ch)
            v = (b * lut_[v] + v * (255 - b)) / 255;
    }
    return (pixel & 0xFF000000u) | (ch[2] << 16) | (ch[1] << 8) | ch[0];
}

uint64_t SRPlaneProjection::applyVignetting_16(uint64_t pixel, double sx, double sy) const
{
    if (!vignetting_)
        return pixel;
    if (exposure_)
        return exposure_->apply16bit(pixel, int(sx), int(sy));
    // No data from 0xFF00 on, as everywhere in the 16-bit pipeline.
    if ((pixel >> 48) >= 0xFF00)
        return pixel;
    // The table is null when the object was built with sixteen_ 0; the pixel then passes
    // unchanged.
    if (!lut16_)
        return pixel;
    const double g = falloff(sx, sy);
    _tRGBF c;
    c.r = float(((pixel >> 32) & 0xFFFF) / 65535.0);
    c.g = float(((pixel >> 16) & 0xFFFF) / 65535.0);
    c.b = float((pixel & 0xFFFF) / 65535.0);
    const _tRGBF o = falloffColour(c, g);
    uint64_t ch[3] = {uint64_t(std::clamp(int(o.b * 65535.0 + 0.5), 0, 65535)),
                      uint64_t(std::clamp(int(o.g * 65535.0 + 0.5), 0, 65535)),
                      uint64_t(std::clamp(int(o.r * 65535.0 + 0.5), 0, 65535))};
    if (g >= 0.0) {
        const uint64_t b = uint64_t(std::min(int(g * 65535.0 / 100.0), 65535));
        for (uint64_t& v : ch)
            v = (b * lut16_[v] + v * (65535 - b)) / 65535;
    }
    return (pixel & 0xFFFF000000000000ull) | (ch[2] << 32) | (ch[1] << 16) | ch[0];
}

} // namespace orx
