// Exposure matching of the connected images and the overall brightness of
// a multi-row panorama.

#include "core/document/panorama_multirow.h"

#include "core/detection/registration_config.h"
#include "core/document/detail/host.h"
#include "core/sourceimage/pano_image.h"
#include "core/projection/overlap_info.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/exposure_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace orx {

void expprocfunc(int a, int b);

namespace {

// The value-initialised struct has every term at zero, so exposure is the one field that needs a
// value: as a factor it is neutral at 1, not at 0. These parameters go out unchanged when the fit
// is skipped.
OxRegistration::_ImgExposureParams neutralParams()
{
    OxRegistration::_ImgExposureParams p{};
    p.exposure = 1.0;
    return p;
}

} // namespace

// Runs the whole chain in a fixed order. ExposureMatch fills the reduced copies and gives them
// their fitted parameters, OverallExposureCorrection derives the output levels from those copies,
// and UpdateImgLUTs passes both results to the connected images. The copies belong to this method,
// which deletes them.
void PanoramaMultiRow::ExposureCorrection(bool vignetting)
{
    detail::hostSetStatus(detail::tr("Belichtung angleichen..."));
    // Black 0, white 255 and gamma 1 are the neutral levels. They stay in force if ExposureMatch
    // returns no copies, because OverallExposureCorrection then leaves without setting its own.
    config_.outBlack = 0;
    config_.outWhite = 255;
    config_.outGamma = 1.0;
    std::vector<PanoImage*> copies;
    ExposureMatch(&copies, vignetting);
    OverallExposureCorrection(&copies);
    for (PanoImage* c : copies)
        delete c;
    UpdateImgLUTs();
    status_ = 10;
}

// Works in three stages on reduced copies: scale the images and pick a reference, sample
// brightness pairs in each overlap, then fit one parameter set per image. On success copies holds
// one image per connected image in the same order, which the indices i and j below rely on.
void PanoramaMultiRow::ExposureMatch(std::vector<PanoImage*>* copies, bool vignetting)
{
    if (!copies || connected_.empty())
        return;
    const _tprogress_info r = progress_;
    const int n = int(connected_.size());
    std::vector<BaseImage*> conn(connected_.begin(), connected_.end());
    std::vector<_OverlapInfo3D> overlaps;
    VirtualCamera::findOverlaps(conn, &overlaps);

    // One scale serves all images, taken from the shortest side found in the set. With a shortest
    // side of 2000 and a setting of 500, s is 0.25 and an image 3000 wide gets a copy 750 wide.
    int m = 10000000;
    for (const PanoImage* p : connected_)
        m = std::min(m, std::min(p->width, p->height));
    const double s = double(config_.registration.exposureImageSize) / std::max(1, m);
    int reference = 0;
    double best = 255.0;
    for (int i = 0; i < n; ++i) {
        detail::hostSetProgress(int((r.from + (r.to - r.from) * 0.4 * i / n) * 100), int(r.scale * 100));
        PanoImage* src = connected_[size_t(i)];
        PanoImage* copy = nullptr;
        try {
            // Without pixels (after a render) the working image is reloaded.
            copy = src->scale(std::max(1, int(src->width * s + 0.5)), std::max(1, int(src->height * s + 0.5)), false,
                              nullptr);
            // Deeper pixels are reduced to four bytes, the format that the pixel loop in
            // OverallExposureCorrection handles.
            if (copy && copy->bytesPerPixel > 4) {
                PanoImage* c8 = new PanoImage(copy, PT_BGRA8);
                delete copy;
                copy = c8;
            }
        } catch (const std::bad_alloc&) {
            copy = nullptr;
        }
        // A single failed copy abandons the matching: the copies made so far are deleted and the
        // list emptied, so the caller neither sees a partial set nor deletes anything twice. The
        // exposure parameters of the connected images stay as they were.
        if (!copy) {
            for (PanoImage* c : *copies)
                delete c;
            copies->clear();
            return;
        }
        copy->copyFromOther(static_cast<BaseImage*>(src));
        OxDetection::clearFeatures(copy->features);
        copy->BaseImage::crop = src->BaseImage::crop;
        copies->push_back(copy);
        copy->do_histogram(nullptr);
        // The reference is the image whose mean in channel 3 lies closest to 128. The distance
        // cannot exceed 128, so the start value of 255 lets the first image qualify, and the
        // strict comparison keeps the earlier image on a tie.
        const double d = std::fabs(copy->hist.channel[3].mean - 128.0);
        if (d < best) {
            best = d;
            reference = i;
        }
    }

    const int per = std::max(1, config_.registration.maxExposureSamples);
    std::vector<std::vector<OxRegistration::_ExposureSample>> buffers(overlaps.size());
    // The seed depends on the number of overlaps alone, so numbers drawn from rand() after this
    // repeat when the same set is matched again.
    std::srand(unsigned(overlaps.size()));
    for (size_t k = 0; k < overlaps.size(); ++k) {
        detail::hostSetProgress(int((r.from + (r.to - r.from) * (0.4 + 0.2 * k / std::max<size_t>(1, overlaps.size()))) * 100),
                                int(r.scale * 100));
        const int i = overlaps[k].imageA, j = overlaps[k].imageB;
        buffers[k].resize(size_t(per));
        int count = 0;
        std::unique_ptr<PanoImage> scanned(new PanoImage((*copies)[size_t(i)]));
        scanned->copyFromOther(static_cast<BaseImage*>((*copies)[size_t(i)]));
        OxDetection::clearFeatures(scanned->features);
        VirtualCamera::img2imgSampleCompare((*copies)[size_t(j)], scanned.get(), buffers[k].data(), &count, per,
                                            config_.registration.exposureSampleFraction);
        // The buffer was sized for the maximum before the call and is now cut to the samples
        // found. The clamp keeps a count outside 0 to per from leaving unfilled entries in the
        // fit.
        buffers[k].resize(size_t(std::clamp(count, 0, per)));
        for (auto& smp : buffers[k]) {
            smp.imageScanned = i;
            smp.imageReference = j;
        }
    }
    // Counts what remains when every l-th sample of each buffer is kept, rounding up per buffer
    // exactly as the copying loop below does. Ten samples with l = 4 give 3, at positions 0, 4 and
    // 8.
    auto total = [&](int l) {
        long long t = 0;
        for (const auto& b : buffers)
            t += (static_cast<long long>(b.size()) + l - 1) / l;
        return t;
    };
    // The stride goes 1, 2, 4 and stops there, so the configured total is a soft limit: a very
    // large set can still exceed it at every fourth sample. Thinning per buffer keeps at least one
    // sample of each overlap that had any.
    int l = 1;
    while (total(l) > config_.registration.maxTotalExposureSamples && l <= 3)
        l *= 2;
    std::vector<OxRegistration::_ExposureSample> kept;
    for (const auto& b : buffers)
        for (size_t q = 0; q < b.size(); q += size_t(l))
            kept.push_back(b[q]);

    std::vector<OxRegistration::_ImgExposureParams> params(size_t(n), neutralParams());
    // Too few samples skip the fit and leave all images neutral. Five images, for example, need at
    // least 13 samples.
    if (int(kept.size()) > n + 7) {
        // The samples compare images with each other, so one exposure has to be held fixed to
        // anchor the rest.
        params[size_t(reference)].exposureFixed = 1;
        // The fit reports in the last 40 percent of this step's progress range; scaling used the
        // first 40 and sampling the next 20.
        _tprogress_info fit{r.from + (r.to - r.from) * 0.6, r.to, r.scale};
        OxRegistration::MRExposureCorrection::minimizeParameters(kept.data(), int(kept.size()), params.data(), n,
                                                                 vignetting && n >= 2, &fit, false, true,
                                                                 expprocfunc);
    }
    // The copies need the same parameters as the connected images, since the overall brightness is
    // measured on the corrected copies.
    for (int i = 0; i < n; ++i) {
        connected_[size_t(i)]->setExposureParams(&params[size_t(i)]);
        (*copies)[size_t(i)]->setExposureParams(&params[size_t(i)]);
    }
}

// Sums the histograms of the corrected copies, searches a factor f that brings the mean near 128,
// and reads the black and white points from the remapped histogram. The copies' pixels are
// overwritten on the way.
void PanoramaMultiRow::OverallExposureCorrection(std::vector<PanoImage*>* copies)
{
    if (!copies || copies->empty())
        return;
    _Histogram sum;
    for (auto& ch : sum.channel)
        std::fill(std::begin(ch.bins), std::end(ch.bins), 0u);
    long long count = 0;
    for (PanoImage* c : *copies) {
        if (c->exposureCorrection && c->bytesPerPixel == 4) {
            const double cx = c->width / 2.0, cy = c->height / 2.0;
            for (int y = 0; y < c->height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(c->rows[y]);
                // The distance from the image centre goes along with each pixel, so the correction
                // can vary with the radius.
                for (int x = 0; x < c->width; ++x)
                    row[x] = c->exposureCorrection->apply8bit_fast(row[x], std::hypot(x - cx, y - cy));
            }
        }
        c->do_histogram(nullptr);
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 256; ++b)
                sum.channel[k].bins[b] += c->hist.channel[k].bins[b];
        count += c->hist.count;
    }
    // The clamp keeps the total at 1 or more and within 32 bits; the percentile below uses the
    // unclamped count.
    sum.count = int32_t(std::max<long long>(1, std::min<long long>(count, INT32_MAX)));
    evalHistogram(&sum);
    // Each round maps this untouched histogram with the full factor f. Mapping the previous
    // round's result instead would pile up the factors and the rounding.
    const _HistogramChannel first = sum.channel[3];
    const double* response = nullptr;
    if (!connected_.empty() && connected_[0]->exposureCorrection)
        response = connected_[0]->exposureCorrection->getEMoRParams();
    const double zero[4] = {0, 0, 0, 0};
    double f = 1.0;
    // The step halves after each of at most six rounds, which bounds f: from 1 it cannot fall
    // below about 0.41 with the first step of 0.3, nor rise above about 2.97 with the first step
    // of 1.
    double step = sum.channel[3].mean < 128.0 ? 0.3 : 1.0;
    for (int k = 0; k < 6; ++k) {
        const double mean = sum.channel[3].mean;
        if (std::fabs(mean - 128.0) < 2.0)
            break;
        f = mean < 128.0 ? f - step : f + step;
        // The table brightens for a factor above 1: the search follows the
        // sign of the mean's distance from the middle grey.
        uint8_t lut[256];
        OxRegistration::MRExposureCorrection::fill_exposure_lut(lut, f, response ? response : zero);
        std::fill(std::begin(sum.channel[3].bins), std::end(sum.channel[3].bins), 0u);
        // Several input levels can land on the same output level, so the counts are added up.
        for (int b = 0; b < 256; ++b)
            sum.channel[3].bins[lut[b]] += first.bins[b];
        step *= 0.5;
        evalHistogram(&sum);
    }
    // One percent of the pixels may lie beyond each end point. For 50000 pixels the black point is
    // the first level where the running count reaches 500. Below 100 pixels q is 0 and the ends
    // stay at 0 and 255.
    const long long q = count / 100;
    int low = 0, high = 255;
    long long run = 0;
    for (int b = 0; b < 256; ++b) {
        run += sum.channel[3].bins[b];
        if (run >= q) {
            low = b;
            break;
        }
    }
    run = 0;
    for (int b = 255; b >= 0; --b) {
        run += sum.channel[3].bins[b];
        if (run >= q) {
            high = b;
            break;
        }
    }
    // Only 30 percent of the measured correction is applied. A low of 40 gives black 12, a high of
    // 200 gives white 239, and f = 0.7 gives gamma 0.91. The limits of 30 and 230 continue the
    // formulas' values at 100 and 170.
    config_.outBlack = low > 100 ? 30 : (low * 30 + 50) / 100;
    config_.outWhite = high < 170 ? 230 : (high * 30 + 17900) / 100;
    config_.outGamma = (f * 30 + 70) / 100;
}

// Recomputes the manual and global exposure of all connected images from the current settings.
// Images without a correction object are marked valid too, but have nothing to set.
void PanoramaMultiRow::UpdateImgLUTs()
{
    for (PanoImage* p : connected_)
        p->srState.expLUTValid = false;
    for (PanoImage* p : connected_) {
        p->srState.expLUTValid = true;
        if (!p->exposureCorrection)
            continue;
        const double weight = config_.autoMatch ? p->expMatch.matchAmount / 100.0 : 0.0;
        const double c = config_.expAmount / 100.0;
        // expAmount blends between no correction and the measured gamma: 50 percent of a gamma of
        // 0.8 gives 0.9.
        const double g = config_.autoCorrect ? c * config_.outGamma + (1.0 - c) : 1.0;
        // Brightness works in powers of two, 80 units to a doubling, and is inverted here: a
        // setting of 80 halves the factor.
        const double global = g / std::pow(2.0, config_.expBrightness / 80.0);
        p->exposureCorrection->setManualAndGlobalParams(1.0 / std::pow(2.0, p->expMatch.brightness / 80.0), weight,
                                                        global, config_.outBlack, config_.outWhite);
    }
}

// Single-image form for a changed setting; -1 and -2 stand for all images, other indices out of
// range are ignored. Its formulas must stay equal to those of the full update, or one image would
// drift from its neighbours.
void PanoramaMultiRow::UpdateImgLUTs(int index)
{
    if (index == -1 || index == -2) {
        UpdateImgLUTs();
        return;
    }
    if (index < 0 || size_t(index) >= connected_.size())
        return;
    PanoImage* p = connected_[size_t(index)];
    // The flag is set by the full update, so before that has run a single-image call does nothing.
    if (!p->srState.expLUTValid || !p->exposureCorrection)
        return;
    const double weight = config_.autoMatch ? p->expMatch.matchAmount / 100.0 : 0.0;
    const double c = config_.expAmount / 100.0;
    const double g = config_.autoCorrect ? c * config_.outGamma + (1.0 - c) : 1.0;
    p->exposureCorrection->setManualAndGlobalParams(1.0 / std::pow(2.0, p->expMatch.brightness / 80.0), weight,
                                                    g / std::pow(2.0, config_.expBrightness / 80.0), config_.outBlack,
                                                    config_.outWhite);
}

} // namespace orx
