/*
 * Corrects pixel brightness through precomputed tables. A level goes through the inverse response,
 * is divided by vignetting and exposure, compressed by a soft knee, sent through the forward
 * response and stretched between the black and white levels. Constructors and parameter setters
 * rebuild the tables; the apply functions then only look values up, picking a row by the pixel's
 * distance from the image centre. Without vignetting a single row serves all radii.
 */
#include "core/registration/exposure_correction.h"

#include "core/image/parallel_for.h"
#include "core/registration/detail/byte_order.h"
#include "core/registration/response_model.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRegistration {

namespace {

// One row more than 256, so that both the centre (row 0) and the corner (row 256, normalised
// radius 1) have a row of their own.
constexpr int kRows = 257;
constexpr int kRowLength = 256;
// Radius index entries beyond this share the last row (radii of millions of
// pixels only).
constexpr int kMaxRadiusIndex = 1 << 22;
// The response tables and their numeric inverse compose to the identity only
// within about 0.003 of a level; truncating without slack would darken an
// uncorrected value by a whole level.
constexpr double kTruncateSlack = 0.01;

uint32_t truncateLevel(double v)
{
    // 99.997 becomes 100, while 99.98 still becomes 99.
    const double t = std::floor(v + kTruncateSlack);
    // The negated test also sends NaN to 0 before the cast.
    if (!(t > 0.0))
        return 0;
    return t >= 255.0 ? 255u : static_cast<uint32_t>(t);
}

// Clamp to [lo, hi] that also sends NaN to lo, so no table entry is NaN.
double clampValue(double v, double lo, double hi)
{
    if (!(v > lo))
        return lo;
    return v > hi ? hi : v;
}

// Soft knee: a plain division below 0.75, then a linear tail that keeps the
// curve continuous and, for d <= 1, maps 1 to exactly 1.
double softKnee(double x, double d)
{
    // For d above 1 the tail slope is the mean of the slope that would reach 1 and the plain slope
    // 1 / d. With d = 2 these are 2.5 and 0.5, giving 1.5, so x = 0.75 maps to 0.375 and x = 1 to
    // 0.75.
    if (d > 1.0) {
        if (x < 0.75)
            return x / d;
        return 0.75 / d + (x - 0.75) * ((1.0 - 0.75 / d) / 0.25 * 0.5 + 1.0 / (2.0 * d));
    }
    // Here the knee sits where the output reaches 0.75. With d = 0.5 that is x = 0.375, and the
    // tail then climbs to 1 at x = 1.
    if (x / d < 0.75)
        return x / d;
    return 0.75 + (x - 0.75 * d) * 0.25 / (1.0 - 0.75 * d);
}

uint8_t toByte(double v)
{
    // Rounds to nearest for v in 0..255. Callers pass table values, which computeRow has clamped
    // and freed of NaN.
    return static_cast<uint8_t>(static_cast<int>(v + 0.5));
}

bool readBytes(std::istream& in, uint8_t* p, int n)
{
    in.read(reinterpret_cast<char*>(p), n);
    return static_cast<bool>(in);
}

} // namespace

MRExposureCorrection::MRExposureCorrection(int width, int height)
{
    init(width, height);
}

MRExposureCorrection::MRExposureCorrection(const MRExposureCorrection* source)
{
    // Defaults come first so that a null source still leaves a complete, neutral object. The
    // tables are rebuilt from the copied parameters instead of being copied.
    setDefaults();
    if (source) {
        setSize(source->width_, source->height_);
        vignettingOn_ = source->vignettingOn_;
        exposure_ = source->exposure_;
        std::copy(source->vignetting_, source->vignetting_ + 3, vignetting_);
        std::copy(source->response_, source->response_ + 4, response_);
        manualFactor_ = source->manualFactor_;
        autoWeight_ = source->autoWeight_;
        globalFactor_ = source->globalFactor_;
        black_ = source->black_;
        white_ = source->white_;
    } else {
        setSize(0, 0);
    }
    InvEMoR::resetCaches();
    updateLUTs();
}

MRExposureCorrection::MRExposureCorrection(int width, int height, std::istream& in)
{
    setDefaults();
    setSize(width, height);
    uint8_t b[kRecordSize];
    // Field by field, so that a short record keeps the defaults of what is missing.
    if (readBytes(in, b, 1)) {
        vignettingOn_ = b[0] != 0 ? 1 : 0;
        // The order must match the array in writeParams, since the record carries no field names.
        double* doubles[11] = {&exposure_,       &vignetting_[0], &vignetting_[1], &vignetting_[2],
                               &response_[0],    &response_[1],   &response_[2],   &response_[3],
                               &manualFactor_,   &autoWeight_,    &globalFactor_};
        bool ok = true;
        for (double* d : doubles) {
            if (!(ok = readBytes(in, b, 8)))
                break;
            *d = detail::getDoubleLE(b);
        }
        if (ok && readBytes(in, b, 4)) {
            // Stored before the next read, so a record ending here keeps its black level and the
            // default white level.
            black_ = detail::getInt32LE(b);
            if (readBytes(in, b, 4))
                white_ = detail::getInt32LE(b);
        }
    }
    InvEMoR::resetCaches();
    // The rebuild also clamps the levels, so a record with black above white ends up with a usable
    // pair.
    updateLUTs();
}

MRExposureCorrection::~MRExposureCorrection() = default;

void MRExposureCorrection::setDefaults()
{
    exposure_ = 1.0;
    vignettingOn_ = 0;
    std::fill(vignetting_, vignetting_ + 3, 0.1);
    std::fill(response_, response_ + 4, 0.0);
    manualFactor_ = 1.0;
    autoWeight_ = 1.0;
    globalFactor_ = 1.0;
    black_ = 0;
    white_ = 255;
}

void MRExposureCorrection::init(int width, int height)
{
    setDefaults();
    setSize(width, height);
    InvEMoR::resetCaches();
    updateLUTs();
}

bool MRExposureCorrection::writeParams(std::ostream& out) const
{
    uint8_t b[kRecordSize];
    b[0] = vignettingOn_;
    // The flag takes byte 0 and these eleven doubles bytes 1 to 88, which puts the two integers at
    // 89 and 93 and ends the record at 97 bytes.
    const double doubles[11] = {exposure_,    vignetting_[0], vignetting_[1], vignetting_[2],
                                response_[0], response_[1],   response_[2],   response_[3],
                                manualFactor_, autoWeight_,   globalFactor_};
    for (int i = 0; i < 11; ++i)
        detail::putDoubleLE(b + 1 + 8 * i, doubles[i]);
    detail::putInt32LE(b + 89, black_);
    detail::putInt32LE(b + 93, white_);
    out.write(reinterpret_cast<const char*>(b), kRecordSize);
    return out.good();
}

void MRExposureCorrection::setSize(int width, int height)
{
    width_ = width;
    height_ = height;
    cx_ = width / 2.0;
    cy_ = height / 2.0;
    R_ = std::sqrt(cx_ * cx_ + cy_ * cy_);
    // One entry per whole pixel radius from 0 to the half diagonal. A 4000 x 3000 image has R_ =
    // 2500 and 2501 entries; entry 1250 points to row 128. A radius that is not finite falls back
    // to one entry.
    const double length = std::isfinite(R_) ? std::min(R_ + 1.0, static_cast<double>(kMaxRadiusIndex)) : 1.0;
    // At least one entry must exist, because the lookups index the last element without checking
    // for an empty vector.
    radiusIndexLength_ = std::max(1, static_cast<int>(length));
    radiusIndex_.assign(static_cast<std::size_t>(radiusIndexLength_), 0);
    // For an empty image the division would fail, so the index stays at row 0.
    if (R_ > 0.0)
        for (int k = 0; k < radiusIndexLength_; ++k)
            radiusIndex_[static_cast<std::size_t>(k)] =
                std::min(static_cast<int>(256.0 * k / R_), 256) * kRowLength;
}

void MRExposureCorrection::updateImageSize(int width, int height)
{
    // The tables depend on the normalised radius only, so a new size changes just the centre and
    // the radius index and needs no table rebuild.
    setSize(width, height);
}

void MRExposureCorrection::setParameters(const double* vignetting, const double* response, double exposure)
{
    vignettingOn_ = vignetting ? 1 : 0;
    exposure_ = exposure;
    if (vignetting)
        std::copy(vignetting, vignetting + 3, vignetting_);
    // A null response keeps the previous coefficients, as a null vignetting does.
    if (response)
        std::copy(response, response + 4, response_);
    updateLUTs();
}

void MRExposureCorrection::setManualAndGlobalParams(double manualFactor, double autoWeight, double globalFactor,
                                                    int black, int white)
{
    manualFactor_ = manualFactor;
    autoWeight_ = autoWeight;
    globalFactor_ = globalFactor;
    black_ = black;
    white_ = white;
    // The levels are stored as given and clamped during this rebuild, so blackLevel and whiteLevel
    // may return other values than were passed in.
    updateLUTs_fast();
}

void MRExposureCorrection::getManualAndGlobalParams(double* manualFactor, double* autoWeight,
                                                    double* globalFactor) const
{
    *manualFactor = manualFactor_;
    *autoWeight = autoWeight_;
    *globalFactor = globalFactor_;
}

double MRExposureCorrection::getExposureCorrectionValue() const
{
    // With exposure 2, weight 0.5 and manual factor 1 the result is 1.5. The global factor is not
    // part of it, though computeRow does use it in its divisor.
    return (autoWeight_ * exposure_ + (1.0 - autoWeight_)) * manualFactor_;
}

void MRExposureCorrection::clampLevels()
{
    black_ = std::clamp(black_, 0, 254);
    white_ = std::clamp(white_, 1, 255);
    // Keeps white_ - black_ at 1 or more, which computeRow divides by. Black 200 with white 100
    // becomes 99 and 100; as white is at least 1, black cannot turn negative.
    if (black_ >= white_)
        black_ = white_ - 1;
}

void MRExposureCorrection::computeRow(int row, const double* g, const double* f, double* out) const
{
    const double w = autoWeight_;
    const double r = row / 256.0;
    const double r2 = r * r;
    // vignetting_ holds c6, c4, c2.
    const double V = 1.0 + r2 * (vignetting_[2] + r2 * (vignetting_[1] + r2 * vignetting_[0]));
    // Divisors that are not positive (damaged records, a zero factor) have
    // no meaning; the step they belong to is left out.
    double vDivisor = V * w + (1.0 - w);
    if (!(vDivisor > 0.0) || !std::isfinite(vDivisor))
        vDivisor = 1.0;
    // The correction divides by this, so a larger factor darkens. An auto weight of 0 removes the
    // fitted exposure and the vignetting together, since both are blended towards 1 by the same
    // weight.
    double d = manualFactor_ * (exposure_ * w + (1.0 - w)) * globalFactor_;
    if (!(d > 0.0) || !std::isfinite(d))
        d = 1.0;
    const double span = white_ - black_;
    for (int j = 0; j < kRowLength; ++j) {
        double x = EMoR::lutGet(j / 255.0, g);
        if (vignettingOn_)
            x /= vDivisor;
        // Dividing by a vignetting value below 1 can push x past 1, for example 0.9 / 0.5 = 1.8,
        // so the result is limited before the next lookup.
        const double h = clampValue(softKnee(x, d), 0.0, 1.0);
        const double y = 255.0 * EMoR::lutGet(h, f);
        // With black 20 and white 220, y = 120 becomes 100 * 255 / 200 = 127.5.
        out[j] = clampValue((y - black_) * 255.0 / span, 0.0, 255.0);
    }
}

void MRExposureCorrection::buildTables(bool fast)
{
    // The order matters: the second call takes the finished inverse table as its input for the
    // forward one. The levels must also be clamped before computeRow runs.
    InvEMoR::createInvEMoRLut(inverse_, response_, 4);
    InvEMoR::createInvEMoRLut(inverse_, forward_, response_, 4);
    clampLevels();

    // The vignetting tables may keep old contents here. They are not read while the flag is off,
    // and switching it on through setParameters rebuilds them.
    if (!vignettingOn_) {
        plainValues_.resize(kRowLength);
        plainBytes_.resize(kRowLength);
        computeRow(0, inverse_, forward_, plainValues_.data());
        for (int j = 0; j < kRowLength; ++j)
            plainBytes_[j] = toByte(plainValues_[j]);
        return;
    }

    vignetteValues_.resize(static_cast<std::size_t>(kRows) * kRowLength);
    vignetteBytes_.resize(static_cast<std::size_t>(kRows) * kRowLength);
    double* values = vignetteValues_.data();
    // A stride of 8 gives (257 + 7) / 8 = 33 computed rows, 0, 8 and so on up to 256. Since row
    // 256 is among them, every skipped row has a computed neighbour on both sides.
    const int stride = fast ? 8 : 1;
    // Rows are independent; a full table is worth the pool.
    parallelFor(0, (kRows + stride - 1) / stride, [&](int k) {
        // Each task writes only its own row, so the workers need no lock.
        computeRow(k * stride, inverse_, forward_, values + k * stride * kRowLength);
    }, fast ? 1 : -1);
    if (fast) {
        for (int i = 0; i < kRows; ++i) {
            if (i % 8 == 0)
                continue;
            // Row 13 mixes rows 8 and 16 with t = 0.625.
            const int lower = i - i % 8;
            const double t = (i % 8) / 8.0;
            for (int j = 0; j < kRowLength; ++j)
                values[i * kRowLength + j] =
                    values[lower * kRowLength + j] * (1.0 - t) + values[(lower + 8) * kRowLength + j] * t;
        }
    }
    for (std::size_t k = 0; k < vignetteValues_.size(); ++k)
        vignetteBytes_[k] = toByte(vignetteValues_[k]);
}

void MRExposureCorrection::updateLUTs()
{
    buildTables(false);
}

void MRExposureCorrection::updateLUTs_fast()
{
    buildTables(vignettingOn_ != 0);
}

int MRExposureCorrection::rowOffset(double radius) const
{
    int k = 0;
    // Zero, negative and NaN radii use entry 0. Large ones are compared as doubles before the
    // cast, which could otherwise overflow the int.
    if (radius > 0.0)
        k = radius >= radiusIndexLength_ - 1 ? radiusIndexLength_ - 1 : static_cast<int>(radius);
    return radiusIndex_[static_cast<std::size_t>(k)];
}

uint32_t MRExposureCorrection::apply8bit_fast(uint32_t pixel, double radius) const
{
    if ((pixel >> 24) == 0xFF)
        return 0xFFFFFFFFu;
    // rowOffset returns an offset in table entries, already multiplied by the row length.
    const uint8_t* table = vignettingOn_ ? vignetteBytes_.data() + rowOffset(radius) : plainBytes_.data();
    // The top byte passes through unchanged; only the three colour bytes are looked up.
    uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<uint32_t>(table[(pixel >> shift) & 0xFF]) << shift;
    return out;
}

uint32_t MRExposureCorrection::apply8bit_fast(uint32_t pixel, int x, int y) const
{
    const double dx = x - cx_;
    const double dy = y - cy_;
    return apply8bit_fast(pixel, std::floor(std::sqrt(dx * dx + dy * dy)));
}

uint32_t MRExposureCorrection::apply8bit_dithered(uint32_t pixel, double radius) const
{
    if ((pixel >> 24) == 0xFF)
        return 0xFFFFFFFFu;
    uint32_t out = pixel & 0xFF000000u;
    if (!vignettingOn_) {
        for (int shift = 0; shift < 24; shift += 8)
            out |= truncateLevel(plainValues_[(pixel >> shift) & 0xFF]) << shift;
        return out;
    }
    const int last = radiusIndexLength_ - 1;
    int k = 0;
    double t = 0.0;
    if (radius > 0.0) {
        k = radius >= last ? last : static_cast<int>(radius);
        t = radius - std::floor(radius);
        // An infinite radius gives infinity minus infinity, a NaN fraction that would spoil all
        // three channels.
        if (!std::isfinite(t))
            t = 0.0;
    }
    // At or beyond the last entry both rows are the same, so the fraction no longer matters.
    const int k2 = std::min(k + 1, last);
    const double* rowA = vignetteValues_.data() + radiusIndex_[static_cast<std::size_t>(k)];
    const double* rowB = vignetteValues_.data() + radiusIndex_[static_cast<std::size_t>(k2)];
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (pixel >> shift) & 0xFF;
        // Values 100.2 and 101.4 at t = 0.5 mix to 100.8 and give level 100.
        out |= truncateLevel(rowA[c] * (1.0 - t) + rowB[c] * t) << shift;
    }
    return out;
}

void MRExposureCorrection::apply8bit_dithered(RGBA8& pixel, double radius) const
{
    // Packed by shifts, so element 3 lands in the top byte, where the no-data test looks, whatever
    // the host's byte order.
    const uint32_t in = static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
                        static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[3]) << 24;
    const uint32_t out = apply8bit_dithered(in, radius);
    for (int i = 0; i < 4; ++i)
        pixel[i] = static_cast<uint8_t>(out >> (8 * i));
}

uint32_t MRExposureCorrection::apply8bit(uint32_t pixel, double radius) const
{
    return apply8bit_dithered(pixel, radius);
}

double MRExposureCorrection::rowValue16(int offset, double s) const
{
    const double* row = (vignettingOn_ ? vignetteValues_.data() : plainValues_.data()) + offset;
    if (s >= 255.0)
        return row[255];
    // Interpolates between neighbouring levels: s = 100.25 takes 0.75 of entry 100 and 0.25 of
    // entry 101. For a whole s both indices agree and w is 0.
    const double lo = std::floor(s);
    const double w = s - lo;
    const int i = static_cast<int>(lo);
    const int j = static_cast<int>(std::ceil(s));
    return row[i] * (1.0 - w) + row[j] * w;
}

uint64_t MRExposureCorrection::apply16bit(uint64_t pixel, double radius) const
{
    if (((pixel >> 48) & 0xFFFF) >= 0xFF00)
        return ~0ull;
    // Without vignetting both offsets must stay 0, because the plain table has a single row.
    int oA = 0, oB = 0;
    double t = 0.0;
    if (vignettingOn_) {
        const int last = radiusIndexLength_ - 1;
        int k = 0;
        if (radius > 0.0) {
            k = radius >= last ? last : static_cast<int>(radius);
            t = radius - std::floor(radius);
            if (!std::isfinite(t))
                t = 0.0;
        }
        oA = radiusIndex_[static_cast<std::size_t>(k)];
        oB = radiusIndex_[static_cast<std::size_t>(std::min(k + 1, last))];
    }
    uint64_t out = pixel & 0xFFFF000000000000ull;
    for (int shift = 0; shift < 48; shift += 16) {
        // The full input range maps to table levels 0..255, so 32896 becomes 128. The output is a
        // level times 256, a different scale: a value that stays at level 255 enters as 65535 and
        // leaves as 65280.
        const double s = static_cast<double>((pixel >> shift) & 0xFFFF) / 65535.0 * 255.0;
        double v = rowValue16(oA, s);
        if (vignettingOn_)
            v = v * (1.0 - t) + rowValue16(oB, s) * t;
        out |= static_cast<uint64_t>(clampValue(v * 256.0, 0.0, 65535.0)) << shift;
    }
    return out;
}

uint64_t MRExposureCorrection::apply16bit(uint64_t pixel, int x, int y) const
{
    const double dx = x - cx_;
    const double dy = y - cy_;
    // The fraction of the radius is kept, unlike in the 8-bit version, because this path blends
    // two rows.
    return apply16bit(pixel, std::sqrt(dx * dx + dy * dy));
}

void MRExposureCorrection::apply16bit(RGBA16& pixel, double radius) const
{
    uint64_t in = 0;
    for (int i = 0; i < 4; ++i)
        in |= static_cast<uint64_t>(pixel[i]) << (16 * i);
    const uint64_t out = apply16bit(in, radius);
    for (int i = 0; i < 4; ++i)
        pixel[i] = static_cast<uint16_t>(out >> (16 * i));
}

void MRExposureCorrection::fill_exposure_lut(uint8_t lut[256], double factor, const double* response)
{
    // Local tables keep this static function independent of any object's tables.
    double g[1024], f[1024];
    InvEMoR::createInvEMoRLut(g, response, 4);
    InvEMoR::createInvEMoRLut(g, f, response, 4);
    for (int j = 0; j < 256; ++j) {
        const double x = EMoR::lutGet(j / 255.0, g);
        // A factor that is zero, negative or not finite counts as 1, leaving only the knee and the
        // response round trip.
        const double h = clampValue(softKnee(x, factor > 0.0 && std::isfinite(factor) ? factor : 1.0), 0.0, 1.0);
        lut[j] = static_cast<uint8_t>(static_cast<int>(255.0 * EMoR::lutGet(h, f)));
    }
}

double MRExposureCorrection::tableValue(int row, int value) const
{
    if (!vignettingOn_)
        return plainValues_[static_cast<std::size_t>(value)];
    return vignetteValues_[static_cast<std::size_t>(row) * kRowLength + value];
}

uint8_t MRExposureCorrection::byteTableValue(int row, int value) const
{
    if (!vignettingOn_)
        return plainBytes_[static_cast<std::size_t>(value)];
    return vignetteBytes_[static_cast<std::size_t>(row) * kRowLength + value];
}

} // namespace orx::OxRegistration
