// Tone tools of a source image: histograms and their statistics, lookup
// table builders, the histogram match, detection images, pixel invalidation
// and the feathered transparency channel used for blending.

#include "core/sourceimage/pano_image.h"

#include "core/blending/nft.h"
#include "core/detection/detection_image.h"
#include "core/image/parallel_for.h"
#include "core/image/tone.h"
#include "core/projection/overlap_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orx {

// ---------------------------------------------------------------- histograms

void evalHistogram(_Histogram* h)
{
    if (!h)
        return;
    // Each counted pixel adds one to a bin of every channel, so one pixel count serves as divisor
    // for all of them; the floor of 1 avoids dividing by zero for an empty histogram.
    const double count = std::max(h->count, 1);
    for (auto& ch : h->channel) {
        int first = -1, last = -1;
        double sum = 0.0;
        for (int i = 0; i < 256; ++i) {
            if (ch.bins[i]) {
                if (first < 0)
                    first = i;
                last = i;
            }
            sum += double(i) * double(ch.bins[i]);
        }
        ch.first = first < 0 ? 0 : first;
        if (last >= 0)
            ch.last = last;
        // With bins[10] = 1, bins[20] = 3 and count 4 the mean is 70 / 4 = 17.5; the squared
        // distances add up to 56.25 + 3 * 6.25 = 75, so sd is the root of 18.75, about 4.33.
        ch.mean = sum / count;
        double var = 0.0;
        for (int i = 0; i < 256; ++i)
            var += (i - ch.mean) * (i - ch.mean) * double(ch.bins[i]);
        ch.sd = std::sqrt(var / count);
    }
}

namespace {

struct HistogramBand {
    uint32_t bins[4][256];
    int count;
};

// Counts the pixels in columns x0 to x1 - 1 and rows y0 to y1 - 1 that lie inside the circular
// crop, if one is set, and are not marked invalid. Pixels are stored blue, green, red, alpha. Rows
// are read without a bounds check, so the caller cuts the rectangle to the image.
void histogramRows(const PanoImage& img, int x0, int y0, int x1, int y1, const uint8_t* lut, HistogramBand* h)
{
    const bool circle = img.BaseImage::crop.centreX >= 0.0 && img.BaseImage::crop.radius > 0.0;
    const double cx = img.BaseImage::crop.centreX * img.width, cy = img.BaseImage::crop.centreY * img.height;
    // The radius is relative to half the shorter side: 4000 x 3000 pixels with crop.radius 1.0
    // give r = 1500.
    const double r = img.BaseImage::crop.radius * std::min(img.width, img.height) / 2.0;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (circle && (x - cx) * (x - cx) + (y - cy) * (y - cy) >= r * r)
                continue;
            uint8_t p[4];
            if (img.bytesPerPixel == 8) {
                const uint16_t* q = reinterpret_cast<const uint16_t*>(img.rows[y]) + 4 * x;
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(q[c] >> 8);
            } else {
                std::memcpy(p, img.rows[y] + 4 * x, 4);
            }
            // Alpha runs opposite to the common convention: 0 is fully visible and 255 marks an
            // invalid pixel. In 16-bit images the high byte decides, so alpha from 0xFF00 up is
            // skipped.
            if (p[3] == 255)
                continue;
            int b = p[0], g = p[1], rr = p[2];
            if (lut) {
                b = lut[b];
                g = lut[g];
                rr = lut[rr];
            }
            ++h->bins[0][rr];
            ++h->bins[1][g];
            ++h->bins[2][b];
            ++h->bins[3][(rr + g + b) / 3];
            ++count;
        }
    }
    h->count = count;
}

void histogramOf(const PanoImage& img, int x0, int y0, int x1, int y1, const uint8_t* lut, _Histogram* h)
{
    // The bins are cleared before the format check, so an image without storage or with another
    // pixel size yields empty bins, while count and statistics stay as they were.
    for (auto& ch : h->channel)
        std::memset(ch.bins, 0, sizeof ch.bins);
    if (!img.hasStorage() || (img.bytesPerPixel != 4 && img.bytesPerPixel != 8))
        return;
    // Bands of rows counted in parallel and added up (integer counts: the
    // sum is the same in any order).
    constexpr int kBand = 128;
    // Rounded up: 300 rows give (300 + 127) / 128 = 3 bands, the last with 44 rows.
    const int bands = std::max(1, (y1 - y0 + kBand - 1) / kBand);
    std::vector<HistogramBand> part(size_t(bands), HistogramBand{});
    const int64_t pixels = int64_t(std::max(x1 - x0, 0)) * std::max(y1 - y0, 0);
    parallelFor(
        0, bands,
        [&](int k) {
            const int ya = y0 + k * kBand;
            histogramRows(img, x0, ya, x1, std::min(y1, ya + kBand), lut, &part[size_t(k)]);
        },
        pixels >= (1 << 18) && bands >= 2 ? -1 : 1);
    int count = 0;
    for (const HistogramBand& band : part) {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                h->channel[c].bins[i] += band.bins[c][i];
        count += band.count;
    }
    h->count = std::max(count, 1);
    evalHistogram(h);
}

} // namespace

void PanoImage::do_histogram(uint8_t* lut)
{
    histogramOf(*this, 0, 0, width, height, lut, &hist);
}

void PanoImage::do_histogram(_trect r, _Histogram* h) const
{
    if (!h)
        return;
    // If nothing of the rectangle lies in the image, only the bins are reset; count, mean and sd
    // keep their old values.
    const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
    const int x1 = std::min(r.right, width), y1 = std::min(r.bottom, height);
    if (x0 >= x1 || y0 >= y1) {
        for (auto& ch : h->channel)
            std::memset(ch.bins, 0, sizeof ch.bins);
        return;
    }
    histogramOf(*this, x0, y0, x1, y1, nullptr, h);
}

void PanoImage::applyLUT2Hist(uint8_t* lut, _Histogram* h)
{
    if (!lut || !h)
        return;
    // Counts are gathered in a separate array, since moving them in place could move a count
    // twice. If lut[10] and lut[11] are both 20, out[20] gets bins[10] + bins[11]. Only the bins
    // of channel 3 change; evalHistogram() must follow before its mean or sd is used.
    uint32_t out[256] = {};
    for (int i = 0; i < 256; ++i)
        out[lut[i]] += h->channel[3].bins[i];
    std::memcpy(h->channel[3].bins, out, sizeof out);
}

// Takes the largest deviation of the three colour channels in each image and returns the smaller
// one: 12, 30, 25 against 18, 9, 14 gives min(30, 18) = 18. Both pointers must be valid and both
// hist members filled beforehand, for example by do_histogram().
double PanoImage::min_detail(PanoImage* a, PanoImage* b)
{
    const auto most = [](const _Histogram& h) {
        return std::max({h.channel[0].sd, h.channel[1].sd, h.channel[2].sd});
    };
    return std::min(most(a->hist), most(b->hist));
}

// ---------------------------------------------------------------- tables

namespace {

// A table value from its real formula: inside 0..hi before the cast, since
// a steep gamma (pow of a ratio above 1) can give inf, and inf times 0 NaN.
int tableEntry(double r, double hi)
{
    // Written as a negated comparison so that NaN, for which r >= 0.0 is false, also ends as 0.
    if (!(r >= 0.0))
        return 0;
    return int(std::min(r, hi));
}

// Shared levels arithmetic; hi is the channel maximum (255 or 65535).
template <typename Store>
void levels(int inBlack, int inWhite, int outBlack, int outWhite, double gamma, int hi, Store store)
{
    inBlack = std::clamp(inBlack, 0, hi - 1);
    inWhite = std::clamp(inWhite, 1, hi);
    outBlack = std::clamp(outBlack, 0, hi - 1);
    outWhite = std::clamp(outWhite, 1, hi);
    // Together with the clamps above this keeps n below inWhite, so the divisor in the loop is at
    // least 1 even if black and white are equal or swapped.
    const int n = std::min(inBlack, inWhite - 1);
    const int f = std::min(outBlack, outWhite - 1);
    for (int i = 0; i <= hi; ++i) {
        const double v = double(hi) / (inWhite - n) * (i - n);
        // pow of a negative base with a fractional exponent is NaN, so inputs below the black
        // point use the mirrored curve and give a negative e. With black 50, white 200 and gamma
        // 2, i = 125 gives v = 127.5 and e = 255 * sqrt(0.5), about 180.3.
        const double e = v >= 0.0 ? hi * std::pow(v / hi, 1.0 / gamma) : -hi * std::pow(-v / hi, 1.0 / gamma);
        store(i, e, n, f, outWhite);
    }
}

} // namespace

void PanoImage::fill_levels_lut(uint8_t* t, int inBlack, int inWhite, int outBlack, int outWhite, double gamma)
{
    // Gamma 0 is refused because levels() divides by it; the table then stays untouched.
    if (!t || gamma == 0.0)
        return;
    levels(inBlack, inWhite, outBlack, outWhite, gamma, 255, [t](int i, double e, int, int f, int outWhite) {
        // Inputs below black are extrapolated, not held at outBlack. With 50..200 mapped to
        // 50..200 and gamma 1, i = 20 gives e = -51, rounded to -50, then -50 * 150 / 255 + 50 =
        // 20.6 and entry 20.
        t[i] = uint8_t(tableEntry(std::trunc(e + 0.5) * (outWhite - f) / 255.0 + f, 255.0));
    });
}

void PanoImage::fill_levels_lut_16(uint16_t* t, int inBlack, int inWhite, int outBlack, int outWhite,
                                   double gamma)
{
    if (!t || gamma == 0.0)
        return;
    levels(inBlack, inWhite, outBlack, outWhite, gamma, 65535, [t](int i, double e, int, int f, int outWhite) {
        double r = std::trunc(e + 0.5) * (outWhite - f) / 65535.0 + f;
        t[i] = uint16_t(tableEntry(r, 65535.0));
    });
}

void PanoImage::fill_levels_lut_d(double* t, int inBlack, int inWhite, int outBlack, int outWhite, double gamma)
{
    if (!t || gamma == 0.0)
        return;
    levels(inBlack, inWhite, outBlack, outWhite, gamma, 255, [t](int i, double e, int, int f, int outWhite) {
        t[i] = std::clamp(e * (outWhite - f) / 255.0 + f, 0.0, 255.0);
    });
}

void PanoImage::fill_stretch_lut(uint8_t* t, int black, int white, double gamma)
{
    if (!t || gamma == 0.0)
        return;
    levels(black, white, 0, 255, gamma, 255, [t](int i, double e, int, int, int) {
        t[i] = uint8_t(tableEntry(std::trunc(e + 0.5), 255.0));
    });
}

void PanoImage::fill_stretch_lut_16(uint16_t* t, int black, int white, double gamma)
{
    if (!t || gamma == 0.0)
        return;
    levels(black, white, 0, 65535, gamma, 65535, [t](int i, double e, int, int, int) {
        t[i] = uint16_t(tableEntry(std::trunc(e + 0.5), 65535.0));
    });
}

void PanoImage::fill_cbg_lut(uint8_t* t, int contrast, int brightness, double gamma)
{
    if (t)
        orx::fill_cbg_lut(t, contrast, brightness, gamma);
}

void PanoImage::filllut(uint8_t* t, int from, int to, int a, int b)
{
    if (!t || from >= to)
        return;
    const int64_t ua = uint16_t(a), ub = uint16_t(b);
    // Fixed point with 16 fractional bits. For from 0, to 255, a 0 and b 255 the step is 256 *
    // 65536 / 255 = 65793, and entry 255 becomes 16777215 >> 16 = 255.
    const int64_t s = ((ub - ua) * 65536 + 65536) / (to - from);
    int64_t v = ua * 65536;
    // v advances for indexes outside the table too, so a ramp starting below 0 enters the table at
    // the right value.
    for (int i = from; i <= to; ++i, v += s)
        if (i >= 0 && i < 256)
            t[i] = uint8_t(v >> 16);
}

// ---------------------------------------------------------------- match

namespace {

// Darkest level at which the running count of channel 3 reaches 2 percent of the pixels, the 20th
// pixel for a count of 1000. Below 50 pixels n is 0 and the first level tested is returned, 0 here
// and 255 in highTail(), so the whole range counts as used.
int lowTail(const _Histogram& h)
{
    const int64_t n = h.count / 50;
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += h.channel[3].bins[i];
        if (sum >= n)
            return i;
    }
    return 0;
}

int highTail(const _Histogram& h)
{
    const int64_t n = h.count / 50;
    int64_t sum = 0;
    for (int i = 255; i >= 0; --i) {
        sum += h.channel[3].bins[i];
        if (sum >= n)
            return i;
    }
    return 0;
}

} // namespace

// Finds levels and a gamma that bring own close to ref, using only the channel 3 histograms and no
// pixels. The bins of own are remapped on the way and stay so; ref is only read, so its statistics
// must be current before the call. update_matchlut() turns the values left in expMatch into a
// table.
void PanoImage::calc_match_vals(_Histogram* own, _Histogram* ref)
{
    if (!own || !ref)
        return;
    const int lowOwn = lowTail(*own), highOwn = highTail(*own);
    const int lowRef = lowTail(*ref), highRef = highTail(*ref);
    uint8_t t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(i);
    fill_levels_lut(t, lowOwn, highOwn, lowRef, highRef, 1.0);
    applyLUT2Hist(t, own);
    evalHistogram(own);
    // Each gamma trial starts again from these range-matched bins; applying one table on top of
    // another would accumulate the gammas.
    uint32_t saved[256];
    std::memcpy(saved, own->channel[3].bins, sizeof saved);

    double gamma = 1.0;
    const bool brighter = ref->channel[3].mean > own->channel[3].mean;
    // The step halves on each of at most six passes, so gamma moves by less than twice the first
    // step: it stays below 2.97 when brightening and above 0.40 when darkening, and so never
    // reaches 0.
    double step = brighter ? 1.0 : 0.3;
    for (int k = 0; k < 6; ++k) {
        if (std::abs(std::trunc(own->channel[3].mean - ref->channel[3].mean)) < 2)
            break;
        gamma = ref->channel[3].mean > own->channel[3].mean ? gamma + step : gamma - step;
        fill_cbg_lut(t, 0, 0, gamma);
        std::memcpy(own->channel[3].bins, saved, sizeof saved);
        applyLUT2Hist(t, own);
        step /= 2.0;
        evalHistogram(own);
    }
    // The tails are moved outwards before they are stored: black points a quarter of the way to 0,
    // white points a quarter of the way to 255. A low of 20 becomes 15, a high of 215 becomes
    // 161.25 + 63.75 = 225.
    expMatch.matchInBlack = int(lowOwn * 0.75 + 0.5);
    expMatch.matchInWhite = int(highOwn * 0.75 + 63.75 + 0.5);
    expMatch.matchOutBlack = int(lowRef * 0.75 + 0.5);
    expMatch.matchOutWhite = int(highRef * 0.75 + 63.75 + 0.5);
    expMatch.matchGamma = double(float(gamma));
}

void PanoImage::update_matchlut()
{
    // Has to run again after a change of expMatch for srState.matchLUT to follow. With matchGamma
    // 0 the old table stays.
    fill_levels_lut(srState.matchLUT, expMatch.matchInBlack, expMatch.matchInWhite, expMatch.matchOutBlack,
                    expMatch.matchOutWhite, expMatch.matchGamma);
}

void _applyExpLUT_SR(PanoImage* img, uint8_t* in, uint8_t* out)
{
    if (!img || !in || !out)
        return;
    // Alpha is copied and not mapped, as it carries validity and blending. in and out may be the
    // same pixel, since each byte is read before it is written.
    for (int c = 0; c < 3; ++c)
        out[c] = img->srState.expLUT[in[c]];
    out[3] = in[3];
}

void _applyExpLUT_SR_16(PanoImage*, uint16_t* in, uint16_t* out, uint16_t* lut)
{
    if (!lut || !in || !out)
        return;
    for (int c = 0; c < 3; ++c)
        out[c] = lut[in[c]];
    out[3] = in[3];
}

// ---------------------------------------------------------------- pixels

OxDetection::byteImage* PanoImage::tobyteImage(bool weighted) const
{
    if (!hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return nullptr;
    // The caller owns the returned image. Alpha is ignored, so pixels marked invalid are converted
    // as well.
    auto* out = new OxDetection::byteImage(width, height);
    const bool w16 = bytesPerPixel == 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* o = out->line(y);
        for (int x = 0; x < width; ++x) {
            unsigned b, g, r;
            if (w16) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(rows[y]) + 4 * x;
                b = p[0], g = p[1], r = p[2];
            } else {
                const uint8_t* p = rows[y] + 4 * x;
                b = p[0], g = p[1], r = p[2];
            }
            if (weighted) {
                float s = 0.299f * float(r) + 0.587f * float(g) + 0.114f * float(b);
                if (w16)
                    s *= 1.0f / 256.0f;
                // The limit matters for 16-bit white: 65535 / 256 + 0.5 is about 256.5, and 256
                // would wrap to 0 in a byte.
                o[x] = uint8_t(std::min(int(s + 0.5f), 255));
            } else {
                o[x] = uint8_t(w16 ? (b + g + r) / 768 : (b + g + r) / 3);
            }
        }
    }
    return out;
}

namespace {

// The pixel as an 8-bit word (16-bit images by their high bytes).
uint32_t word8(const tbaseImageData& img, int x, int y)
{
    if (img.bytesPerPixel == 8) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(img.rows[y]) + 4 * x;
        return uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16 |
               uint32_t(p[3] >> 8) << 24;
    }
    uint32_t w;
    std::memcpy(&w, img.rows[y] + 4 * x, 4);
    return w;
}

bool opaque(const tbaseImageData& img, int x, int y)
{
    if (img.bytesPerPixel == 8)
        return reinterpret_cast<const uint16_t*>(img.rows[y])[4 * x + 3] == 0;
    return img.rows[y][4 * x + 3] == 0;
}

double halfDiagonal(const tbaseImageData& img)
{
    return std::max(0.5 * std::sqrt(double(img.width) * img.width + double(img.height) * img.height), 1e-9);
}

} // namespace

// Collects the pixel pairs that are opaque in both images and draws a random sample from them. The
// return value is the number of pairs found, or 0 if the fraction gives three or fewer; *n is the
// number written. A null out or n makes it a pure count. out needs room for maxN entries.
int PanoImage::OverlapImgSampleCompare(PanoImage* a, PanoImage* b, OxRegistration::_ExposureSample* out, int* n,
                                       int maxN, double fraction)
{
    if (n)
        *n = 0;
    if (!a || !b || !a->hasStorage() || !b->hasStorage() || (a->bytesPerPixel != 4 && a->bytesPerPixel != 8) ||
        (b->bytesPerPixel != 4 && b->bytesPerPixel != 8))
        return 0;
    struct Candidate {
        double rb, ra;
        uint32_t pb, pa;
    };
    std::vector<Candidate> candidates;
    const double acx = a->width / 2.0, acy = a->height / 2.0, ahd = halfDiagonal(*a);
    const double bcx = b->width / 2.0, bcy = b->height / 2.0, bhd = halfDiagonal(*b);
    // offsetX acts as the width of the overlap: with b 1000 wide and offsetX 200, column 0 of a
    // lies on column 800 of b.
    const int64_t dx = int64_t(b->width) - a->srState.offsetX;
    const int64_t dy = a->srState.offsetY;
    for (int y = 0; y < a->height; ++y) {
        const int64_t by = y + dy;
        if (by < 0 || by >= b->height)
            continue;
        for (int x = 0; x < a->width; ++x) {
            const int64_t bx = dx + x;
            if (bx < 0 || bx >= b->width)
                continue;
            if (!opaque(*a, x, y) || !opaque(*b, int(bx), int(by)))
                continue;
            candidates.push_back({std::hypot(bx - bcx, by - bcy) / bhd, std::hypot(x - acx, y - acy) / ahd,
                                  word8(*b, int(bx), int(by)), word8(*a, x, y)});
        }
    }
    const int count = int(candidates.size());
    const int c = int(std::trunc(count * fraction));
    if (c <= 3)
        return 0;
    // A fraction above 1 must not ask for more distinct draws than exist.
    const int take = std::max(0, std::min({maxN, c, count}));
    if (!out || !n)
        return count;
    // Distinct draws; take is at most the number of candidates.
    std::vector<uint8_t> used(size_t(count), 0);
    // Draws again when a pair is already used, which gets slower as take nears count. The choice
    // depends on the global state of std::rand(), so srand() decides whether a run can be
    // repeated.
    for (int k = 0; k < take; ++k) {
        int i;
        do {
            i = std::rand() % count;
        } while (used[size_t(i)]);
        used[size_t(i)] = 1;
        out[k].radiusScanned = candidates[size_t(i)].rb;
        out[k].radiusReference = candidates[size_t(i)].ra;
        out[k].pixelScanned = candidates[size_t(i)].pb;
        out[k].pixelReference = candidates[size_t(i)].pa;
    }
    *n = take;
    return count;
}

// Marks black and blown-out pixels by setting alpha to its maximum, after which histogramRows()
// skips them and opaque() rejects them. The colour values stay.
void PanoImage::invalidate()
{
    if (!hasStorage())
        return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (bytesPerPixel == 4) {
                uint8_t* p = rows[y] + 4 * x;
                const int s = p[0] + p[1] + p[2];
                if (p[3] < 255 && (s == 0 || s == 765))
                    p[3] = 255;
            } else if (bytesPerPixel == 8) {
                uint16_t* p = reinterpret_cast<uint16_t*>(rows[y]) + 4 * x;
                const int s = p[0] + p[1] + p[2];
                // 195840 is 3 * 0xFF00, so a 16-bit pixel counts as white once the mean of its
                // channels reaches 0xFF00, while black must be exactly 0 in all three.
                if (p[3] < 0xFFFF && (s == 0 || s > 195839))
                    p[3] = 0xFFFF;
            }
        }
    }
}

void PanoImage::clear_pixels()
{
    if (!hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return;
    for (int y = 0; y < height; ++y)
        std::memset(rows[y], 0xFF, size_t(width) * size_t(bytesPerPixel));
}

// Copies the pixels of other that have alpha 0, alpha included, and leaves the rest alone. Images
// that differ in size or depth are ignored without any report to the caller.
void PanoImage::overwrite(PanoImage* other)
{
    if (!other || other == this || !hasStorage() || !other->hasStorage() || other->width != width ||
        other->height != height || other->bytesPerPixel != bytesPerPixel ||
        (bytesPerPixel != 4 && bytesPerPixel != 8))
        return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (bytesPerPixel == 4) {
                const uint8_t* s = other->rows[y] + 4 * x;
                if (s[3] == 0)
                    std::memcpy(rows[y] + 4 * x, s, 4);
            } else {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(other->rows[y]) + 4 * x;
                if (s[3] == 0)
                    std::memcpy(rows[y] + 8 * x, s, 8);
            }
        }
    }
}

void PanoImage::createAlphaBlendChannel(double)
{
    if (!hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return;
    if (maskOn && mask) {
        // Feather towards the masked-out area as well as towards the border.
        applyMask(mask);
        OxRenderer::NFT::grassfireCreateDistanceAlphaChannel(this);
        return;
    }
    const int hw = width / 2, hh = height / 2;
    // Guard against images one pixel wide or high (m would be 0).
    const int m = std::max(std::min(hw, hh), 1);
    // int(min(dx, dy) * 254 / m) is the smaller of the two distances' own
    // terms (the term grows with the distance), so a column's is computed once.
    std::vector<int> columnTerm(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columnTerm[size_t(x)] = int((hw - std::abs(x - hw)) * 254.0 / m);
    for (int y = 0; y < height; ++y) {
        const int rowTerm = int((hh - std::abs(y - hh)) * 254.0 / m);
        for (int x = 0; x < width; ++x) {
            const int d = std::min(columnTerm[size_t(x)], rowTerm);
            // Alpha falls from 254 at the border to 0 in the middle and never becomes 255, the
            // mark for invalid pixels. For 400 x 200 pixels m is 100: at x = 50, y = 100 the
            // column term is 127 and the row term 254, so d and t are both 127. The previous alpha
            // is overwritten.
            const int t = (d >= 0 && d <= 254) ? 254 - d : 0;
            if (bytesPerPixel == 4)
                rows[y][4 * x + 3] = uint8_t(t);
            else
                reinterpret_cast<uint16_t*>(rows[y])[4 * x + 3] = uint16_t(t << 8);
        }
    }
}

void PanoImage::qdsort(double* v, int n)
{
    if (!v)
        return;
    // Bubble sort into ascending order, ended by a pass without a swap. The effort grows with the
    // square of n, so it suits short arrays.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i)
            if (v[i] > v[i + 1]) {
                std::swap(v[i], v[i + 1]);
                swapped = true;
            }
    }
}

void PanoImage::cs2fcs(_cornerstruct* in, _fixedcornerstruct* out)
{
    if (!in || !out)
        return;
    // The eight coordinates are reached by pointer from x1, so both structs must keep them as
    // consecutive members in the same order. 10.5 becomes 2688; truncation towards zero turns -0.3
    // into -76.
    const double* s = &in->x1;
    int32_t* d = &out->x1;
    for (int k = 0; k < 8; ++k)
        d[k] = int32_t(std::trunc(s[k] * 256.0));
}

void PanoImage::fcs2cs(_cornerstruct* out, _fixedcornerstruct* in)
{
    if (!in || !out)
        return;
    // Reverses cs2fcs(), with the output as the first argument. Dividing by 256.0 is exact, so a
    // round trip loses less than 1/256 per coordinate.
    double* d = &out->x1;
    const int32_t* s = &in->x1;
    for (int k = 0; k < 8; ++k)
        d[k] = s[k] / 256.0;
}

} // namespace orx
