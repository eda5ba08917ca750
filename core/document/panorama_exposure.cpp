// Single-row exposure: the per-image tables that fold the neighbour match and
// the document's levels correction together, and the correction itself
// (neighbour matching through overlap histograms, then one global levels
// correction from the histogram of the whole strip).
#include "core/document/detail/host.h"
#include "core/document/panorama_base.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace orx {

namespace {

// Integer arithmetic of the table formulas, kept inside int for any stored value.
inline int clampInt(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
// The same for a real formula result: truncated, kept inside int, NaN as 0.
inline int clampInt(double v)
{
    // NaN is the one value that differs from itself. It has to leave here, because converting it
    // to int is undefined.
    if (!(v == v))
        return 0;
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

void identity(uint8_t* t)
{
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(i);
}

// Document stretch values of the 8-bit table.
void docStretch8(const _panoconfig& c, int* black, int* white, double* gamma)
{
    if (c.autoCorrect) {
        // expAmount blends in percent between neutral levels and the stored ones, and the added 50
        // rounds to nearest. With expAmount 50 and outWhite 235, white is (50 * -20 + 25550) / 100
        // = 245.5, cut to 245.
        const double a = c.expAmount;
        *black = clampInt((a * c.outBlack + 50.0) / 100.0);
        *white = clampInt((a * (c.outWhite - 255) + 25550.0) / 100.0);
        *gamma = (100.0 - a + a * c.outGamma) / 100.0;
    } else {
        *black = 0;
        *white = 255;
        *gamma = 1.0;
    }
    *gamma = PanoramaBase::brightnessGamma(*gamma, c.expBrightness);
}

// Low and high 1-percent points, the stretched histogram's gamma search.
void globalLevels(_Histogram* h, int* loOut, int* hiOut, double* gammaOut)
{
    evalHistogram(h);
    const uint32_t* bins = h->channel[3].bins;
    const long long a = h->count / 100;
    // The low point is the first bin at which the running sum reaches a. With a count of 1000, a
    // is 10, and first bins of 4 and 7 give sums 4 and 11, so lo is 1. Below a count of 100, a is
    // 0 and the points stay at 0 and 255.
    int lo = 0;
    for (long long sum = 0; lo < 255; ++lo) {
        sum += bins[lo];
        if (sum >= a)
            break;
    }
    int hi = 255;
    for (long long sum = 0; hi > 0; --hi) {
        sum += bins[hi];
        if (sum >= a)
            break;
    }
    uint8_t stretch[256];
    identity(stretch);
    PanoImage::fill_stretch_lut(stretch, lo, hi, 1.0);
    PanoImage::applyLUT2Hist(stretch, h);
    evalHistogram(h);
    uint32_t kept[256];
    // Each trial below starts again from this copy, because gamma is a total value and not a
    // further step on top of the last trial. Only channel[3] is kept, as its mean alone steers the
    // search.
    std::memcpy(kept, h->channel[3].bins, sizeof kept);

    // The step halves after each trial, so six trials starting at 1.0 reach at most 2.96875, and
    // starting at 0.3 they go no lower than 0.409375. Gamma therefore stays positive.
    double step = h->channel[3].mean < 128.0 ? 1.0 : 0.3;
    double gamma = 1.0;
    for (int k = 0; k < 6; ++k) {
        const double mean = h->channel[3].mean;
        if (std::fabs(mean - 128.0) < 2.0)
            break;
        gamma = mean < 128.0 ? gamma + step : gamma - step;
        uint8_t t[256];
        identity(t);
        PanoImage::fill_stretch_lut(t, 0, 255, gamma);
        std::memcpy(h->channel[3].bins, kept, sizeof kept);
        PanoImage::applyLUT2Hist(t, h);
        step /= 2.0;
        evalHistogram(h);
    }
    *loOut = lo;
    *hiOut = hi;
    *gammaOut = gamma;
}

// Half-strength values of a global correction.
void halfStrength(int lo, int hi, double gamma, int* black, int* white, double* g)
{
    *black = lo <= 100 ? (50 * lo + 50) / 100 : 50;
    *white = hi >= 170 ? (12800 + 50 * hi) / 100 : 213;
    *g = (50.0 * gamma + 50.0) / 100.0;
}

// Images weigh in by their pixel counts, since raw bins are added and not shares. The other
// channels of the sum receive nothing.
void addLuminance(_Histogram* sum, const _Histogram& h)
{
    sum->count += h.count;
    for (int i = 0; i < 256; ++i)
        sum->channel[3].bins[i] += h.channel[3].bins[i];
}

} // namespace

// Moves g linearly towards 0.4 as c falls to -100 and towards 3.0 as c rises to 100. With g = 1, c
// = 50 gives (50 + 150) / 100 = 2 and c = -50 gives 0.7. c is not clamped here.
double PanoramaBase::brightnessGamma(double g, double c)
{
    if (c < 0)
        return (g * (c + 100.0) - 0.4 * c) / 100.0;
    if (c > 0)
        return (g * (100.0 - c) + 3.0 * c) / 100.0;
    return g;
}

// Blends the image's match levels with neutral ones by matchAmount percent. A null image leaves
// the outputs untouched, so the caller must set them beforehand.
void PanoramaBase::getSRExposureGamma(PanoImage* img, int& b1, int& w1, int& b2, int& w2, double& g) const
{
    if (!img)
        return;
    const _ExpMatchParams& m = img->expMatch;
    // The wide type carries the products below past the int range until clampInt narrows them.
    const long long a = m.matchAmount;
    if (config_.autoMatch && img->srState.matchLUTValid) {
        b1 = clampInt((a * m.matchInBlack + 50) / 100);
        b2 = clampInt((a * m.matchOutBlack + 50) / 100);
        w1 = clampInt((a * (m.matchInWhite - 255LL) + 25550) / 100);
        w2 = clampInt((a * (m.matchOutWhite - 255LL) + 25550) / 100);
        g = (100.0 - double(a) + double(a) * m.matchGamma) / 100.0;
    } else {
        b1 = b2 = 0;
        w1 = w2 = 255;
        g = 1.0;
    }
    // The image's own brightness counts even when matching is off or its match table is not valid.
    g = brightnessGamma(g, m.brightness);
}

void PanoramaBase::UpdateImgLUTsOld()
{
    for (PanoImage* p : images_)
        if (p)
            p->srState.expLUTValid = false;
    int black = 0, white = 255;
    double gamma = 1.0;
    docStretch8(config_, &black, &white, &gamma);
    uint8_t stretch[256];
    identity(stretch);
    // The document stretch is the same for all images, so it is built once and folded into each
    // table below.
    PanoImage::fill_stretch_lut(stretch, black, white, gamma);
    for (PanoImage* p : images_) {
        if (!p)
            continue;
        int b1 = 0, w1 = 255, b2 = 0, w2 = 255;
        double g = 1.0;
        getSRExposureGamma(p, b1, w1, b2, w2, g);
        p->srState.expLUTValid = true;
        identity(p->srState.expLUT);
        PanoImage::fill_levels_lut(p->srState.expLUT, b1, w1, b2, w2, g);
        // Folding goes through the levels first and the document stretch second. If the levels map
        // 100 to 120 and the stretch maps 120 to 130, entry 100 ends as 130. Swapping the order
        // would give other tones.
        for (uint8_t& e : p->srState.expLUT)
            e = stretch[e];
    }
}

void PanoramaBase::UpdateImgLUTs() { UpdateImgLUTsOld(); }
void PanoramaBase::UpdateImgLUTs(int) { UpdateImgLUTsOld(); }

// The 16-bit counterpart of UpdateImgLUTsOld for one image, written to the caller's table, which
// must hold 65536 entries. It works from the settings and does not read expLUT.
void PanoramaBase::FillImgLUT_16(int index, unsigned short* lut) const
{
    // An index outside the list or a missing table has nothing to fill.
    if (!lut || index < 0 || index >= int(images_.size()) || !images_[size_t(index)])
        return;
    const _panoconfig& c = config_;
    int black = 0, white = 65535;
    double gamma = 1.0;
    if (c.autoCorrect) {
        const double A = c.expAmount;
        black = clampInt((256.0 * A * c.outBlack + 50.0) / 100.0);
        // Levels are stored on the 8-bit scale and multiplied by 256, so 255 becomes 65280. With A
        // = 50 and outWhite 235 this gives 62720.5, cut to 62720, which is 256 times the 245 of
        // the 8-bit path.
        white = clampInt((256.0 * A * c.outWhite - 65280.0 * A + 6528050.0) / 100.0);
        gamma = (100.0 - A + A * c.outGamma) / 100.0;
    }
    gamma = brightnessGamma(gamma, c.expBrightness);
    auto stretch = std::make_unique<uint16_t[]>(65536);
    for (int i = 0; i < 65536; ++i)
        stretch[size_t(i)] = uint16_t(i);
    PanoImage::fill_stretch_lut_16(stretch.get(), black, white, gamma);

    const PanoImage* img = images_[size_t(index)];
    const _ExpMatchParams& m = img->expMatch;
    int b1 = 0, w1 = 65535, b2 = 0, w2 = 65535;
    double g = 1.0;
    if (c.autoMatch && img->srState.matchLUTValid) {
        const long long a = m.matchAmount;
        b1 = clampInt((256 * a * m.matchInBlack + 50) / 100);
        w1 = clampInt((256 * a * m.matchInWhite + 6528000 - 65280 * a + 50) / 100);
        b2 = clampInt((256 * a * m.matchOutBlack + 50) / 100);
        w2 = clampInt((256 * a * m.matchOutWhite + 6528000 - 65280 * a + 50) / 100);
        g = (100.0 - double(a) + double(a) * m.matchGamma) / 100.0;
    }
    g = brightnessGamma(g, m.brightness);
    for (int i = 0; i < 65536; ++i)
        lut[i] = uint16_t(i);
    PanoImage::fill_levels_lut_16(lut, b1, w1, b2, w2, g);
    for (int i = 0; i < 65536; ++i)
        lut[i] = stretch[lut[i]];
}

// ---- Correction

bool PanoramaBase::ExposureOld()
{
    status_ = 10;
    // ExposureMatchOld reads these flags to decide whether a table applies, so tables of an
    // earlier run must be switched off before it starts.
    for (PanoImage* p : images_)
        if (p)
            p->srState.matchLUTValid = false;
    // The levels stay neutral if the run is cancelled after matching. The match tables made up to
    // then remain in force.
    config_.outBlack = 0;
    config_.outWhite = 255;
    config_.outGamma = 1.0;
    ExposureMatchOld();
    if (detail::hostCanceled())
        return false;
    ExposureCorrectOld();
    return !detail::hostCanceled();
}

bool PanoramaBase::Exposure() { return ExposureOld(); }

// Walks the row from left to right and fits each right image to its left neighbour. The first
// image is the reference and gets no table here.
bool PanoramaBase::ExposureMatchOld()
{
    int pairs = int(overlaps_.size());
    if (config_.full360)
        --pairs; // the ring's closing pair is not matched
    for (int i = 0; i < pairs; ++i) {
        if (size_t(i) + 1 >= images_.size())
            break;
        PanoImage* left = images_[size_t(i)];
        PanoImage* right = images_[size_t(i) + 1];
        Overlap* ov = overlaps_[size_t(i)];
        if (!left || !right || !ov)
            continue;
        _Histogram lh, rh;
        if (!ov->get_overlapping_hist(&lh, &rh))
            continue;
        // The left histogram is taken as already corrected, so a correction carries on along the
        // row: image 2 is fitted to the matched image 1, not to its raw tones.
        if (left->srState.matchLUTValid)
            PanoImage::applyLUT2Hist(left->srState.matchLUT, &lh);
        if (right->srState.matchLUTValid)
            PanoImage::applyLUT2Hist(right->srState.matchLUT, &rh);
        evalHistogram(&lh);
        evalHistogram(&rh);
        // An overlap below 5 percent of the right image is too small to judge.
        if ((long long)rh.count >= (long long)right->width * right->height / 20) {
            right->calc_match_vals(&rh, &lh);
            right->update_matchlut();
            // The next pair has this image on its left and picks the new table up through this
            // flag. If the overlap was too small, the flag is left as it was.
            right->srState.matchLUTValid = true;
        }
    }
    return true;
}

bool PanoramaBase::ExposureCorrectOld()
{
    if (images_.empty() || !images_[0])
        return false;
    _Histogram sum;
    sum.count = 0;
    for (PanoImage* p : images_) {
        if (!p || !p->hasStorage())
            continue;
        // Measuring through the match table gives the strip as it looks after matching, so the
        // document levels come on top of the match.
        p->do_histogram(p->srState.matchLUTValid ? p->srState.matchLUT : nullptr);
        addLuminance(&sum, p->hist);
    }
    int lo = 0, hi = 255;
    double gamma = 1.0;
    globalLevels(&sum, &lo, &hi, &gamma);
    // Only half of the measured correction is stored: lo 20, hi 235 and gamma 1.4 become 10, 245
    // and 1.2. Black never exceeds 50 and white never falls below 213.
    halfStrength(lo, hi, gamma, &config_.outBlack, &config_.outWhite, &config_.outGamma);
    return true;
}

bool PanoramaBase::ExposureCorrectSingle(int index)
{
    if (index < 0 || index >= int(images_.size()) || !images_[size_t(index)])
        return false;
    PanoImage* p = images_[size_t(index)];
    if (!p->hasStorage())
        return false;
    p->do_histogram(p->srState.matchLUTValid ? p->srState.matchLUT : nullptr);
    _Histogram sum;
    sum.count = 0;
    addLuminance(&sum, p->hist);
    int lo = 0, hi = 255;
    double gamma = 1.0;
    globalLevels(&sum, &lo, &hi, &gamma);
    _ExpMatchParams& m = p->expMatch;
    // The same half-strength values go into the image's own match levels here, leaving the
    // document levels alone. They take effect through getSRExposureGamma while autoMatch is on.
    halfStrength(lo, hi, gamma, &m.matchInBlack, &m.matchInWhite, &m.matchGamma);
    m.matchOutBlack = 0;
    m.matchOutWhite = 255;
    p->update_matchlut();
    p->srState.matchLUTValid = true;
    return true;
}

} // namespace orx
