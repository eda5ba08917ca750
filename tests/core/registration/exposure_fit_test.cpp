/*
 * Tests the fit that recovers exposures, vignetting and response from pixel pairs of overlapping
 * images. Most tests choose a Truth, let makeSamples turn it into the pixels such images would
 * show, run minimizeParameters on blank records and compare the fitted records with the Truth or
 * with the fit's bounds. The rest check struct layouts, degenerate input, equal results on one and
 * eight threads, the vignetting penalty and the table of which samples depend on which parameter.
 */
#include "core/image/thread_pool.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/exposure_fit.h"
#include "core/registration/response_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace orx::OxRegistration {
namespace {

// The number of exposures sets the number of images; response and vignetting are shared by all of
// them.
struct Truth {
    std::vector<double> exposure;
    double response[4];
    double vignetting[3]; // c6, c4, c2
};

double vignette(const double* c, double r)
{
    const double r2 = r * r;
    return 1.0 + c[2] * r2 + c[1] * r2 * r2 + c[0] * r2 * r2 * r2;
}

// Forward response of the fit's model: the numeric inverse of the inverse
// EMoR curve of the coefficients.
std::vector<double> forwardCurve(const double* response)
{
    std::vector<double> g(1024), f(1024);
    InvEMoR::createInvEMoRLut(g.data(), response, 4);
    InvEMoR::createInvEMoRLut(g.data(), f.data(), response, 4);
    return f;
}

uint32_t greyPixel(double value)
{
    // Rounding to whole levels is the noise the fit has to cope with. The top byte stays 0, so no
    // sample is marked as no data.
    const uint32_t v = uint32_t(std::lround(std::clamp(value, 0.0, 255.0)));
    return (v << 16) | (v << 8) | v;
}

// Pixel pairs of a scene seen by every pair of neighbouring images (and the
// next but one), pixels through exposure, vignetting and response.
std::vector<_ExposureSample> makeSamples(const Truth& t, bool withVignetting, int perPair, unsigned seed)
{
    std::mt19937 rng(seed);
    // Irradiance stops at 0.55 so that bright images do not saturate: the largest exposure used
    // here, 1.4, gives 0.77, still below 1.
    std::uniform_real_distribution<double> irradiance(0.03, 0.55), radius(0.0, 1.0);
    const std::vector<double> f = forwardCurve(t.response);
    const int n = int(t.exposure.size());
    std::vector<_ExposureSample> out;
    for (int a = 0; a < n; ++a) {
        // n images give (n - 1) + (n - 2) pairs; 6 images at 500 samples each make 4500 samples.
        for (int step : {1, 2}) {
            const int b = a + step;
            if (b >= n)
                continue;
            for (int k = 0; k < perPair; ++k) {
                // Both pixels of a pair share one irradiance but have independent radii, so their
                // difference carries exposure and vignetting, and vignetting can be told apart by
                // radius.
                const double L = irradiance(rng);
                _ExposureSample s;
                s.radiusScanned = radius(rng);
                s.radiusReference = radius(rng);
                const double va = withVignetting ? vignette(t.vignetting, s.radiusScanned) : 1.0;
                const double vb = withVignetting ? vignette(t.vignetting, s.radiusReference) : 1.0;
                s.pixelScanned = greyPixel(255.0 * EMoR::lutGet(L * t.exposure[size_t(a)] * va, f.data()));
                s.pixelReference = greyPixel(255.0 * EMoR::lutGet(L * t.exposure[size_t(b)] * vb, f.data()));
                s.imageScanned = a;
                s.imageReference = b;
                out.push_back(s);
            }
        }
    }
    return out;
}

std::vector<_ImgExposureParams> records(int n)
{
    // Exposure starts at 0, not at a plausible value, so a result of 1.0 shows that the fit wrote
    // it.
    std::vector<_ImgExposureParams> r(static_cast<size_t>(n));
    for (auto& p : r)
        p = _ImgExposureParams{0.0, {0, 0, 0, 0}, {0, 0, 0}, 0, 0};
    return r;
}

TEST(ExposureFit, SampleLayout)
{
    // Two doubles fill bytes 0 to 15 and four 4-byte fields follow, 32 bytes in all. In the
    // parameter record eight doubles come before the flags, hence offset 64.
    EXPECT_EQ(sizeof(_ExposureSample), 32u);
    EXPECT_EQ(offsetof(_ExposureSample, pixelScanned), 16u);
    EXPECT_EQ(offsetof(_ExposureSample, imageReference), 28u);
    EXPECT_EQ(offsetof(_ImgExposureParams, vignettingOn), 64u);
    EXPECT_EQ(offsetof(_ImgExposureParams, exposureFixed), 65u);
}

TEST(ExposureFit, RecoversExposureVignettingAndResponse)
{
    Truth t{{1.0, 1.35, 0.8, 1.15, 0.7, 1.0}, {0.4, -0.2, 0.15, 0.05}, {-0.05, 0.05, -0.3}};
    const std::vector<_ExposureSample> samples = makeSamples(t, true, 500, 3);
    auto params = records(int(t.exposure.size()));
    // Multiplying every exposure and dividing the scene's light by the same number gives the same
    // pixels. Fixing one image at its true value sets the scale, so the others can be compared
    // directly.
    params[0].exposureFixed = 1;
    params[0].exposure = 1.0;
    MRExposureCorrection::minimizeParameters(samples.data(), int(samples.size()), params.data(),
                                             int(params.size()), true, nullptr, false, true, nullptr);
    for (size_t i = 0; i < t.exposure.size(); ++i)
        EXPECT_NEAR(params[i].exposure / t.exposure[i], 1.0, 0.02) << "image " << i;
    EXPECT_EQ(params[0].exposure, 1.0);
    EXPECT_EQ(params[0].vignettingOn, 1);
    for (double r = 0.0; r <= 1.0; r += 0.1)
        EXPECT_NEAR(vignette(params[0].vignetting, r), vignette(t.vignetting, r), 0.02) << "radius " << r;
    const std::vector<double> fTrue = forwardCurve(t.response);
    const std::vector<double> fFit = forwardCurve(params[0].response);
    // The samples hold light up to 0.55 * 1.35 = 0.74 at most, so the curve is compared only as
    // far as 660 / 1023 = 0.65.
    for (int i = 20; i < 700; i += 40)
        EXPECT_NEAR(fFit[size_t(i)], fTrue[size_t(i)], 0.02) << "response at " << i / 1023.0;
    // One response is fitted for the whole set and copied to each record, so the coefficients must
    // be exactly equal.
    for (size_t i = 1; i < params.size(); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(params[i].response[k], params[0].response[k]);
}

TEST(ExposureFit, WithoutVignetting)
{
    Truth t{{1.0, 0.6, 1.4, 1.0}, {0.2, 0.1, 0.0, 0.0}, {0, 0, 0}};
    const std::vector<_ExposureSample> samples = makeSamples(t, false, 500, 5);
    auto params = records(int(t.exposure.size()));
    params[0].exposureFixed = 1;
    params[0].exposure = 1.0;
    MRExposureCorrection::minimizeParameters(samples.data(), int(samples.size()), params.data(),
                                             int(params.size()), false, nullptr, false, true, nullptr);
    for (size_t i = 0; i < t.exposure.size(); ++i) {
        EXPECT_NEAR(params[i].exposure / t.exposure[i], 1.0, 0.02) << "image " << i;
        EXPECT_EQ(params[i].vignettingOn, 0);
        // With vignetting not fitted, the coefficients must be exactly 0, not merely small.
        for (double c : params[i].vignetting)
            EXPECT_EQ(c, 0.0);
    }
    // Such a record leaves an image's vignetting off.
    MRExposureCorrection corr(40, 30);
    corr.setParameters(params[1].vignettingOn ? params[1].vignetting : nullptr, params[1].response,
                       params[1].exposure);
    EXPECT_FALSE(corr.hasVignetting());
}

// On one thread the fit evaluates every Jacobian column and line-search
// trial through its evaluation callback; on eight through the companions
// with tables of their own. The fits must agree to the last bit.
TEST(ExposureFit, OneThreadAndEightGiveTheSameFit)
{
    initFuncThreadMultiThreading();
    Truth t{{1.0, 1.35, 0.8, 1.15, 0.7, 1.0, 1.2, 0.9}, {0.4, -0.2, 0.15, 0.05}, {-0.05, 0.05, -0.3}};
    for (bool vignetting : {true, false}) {
        SCOPED_TRACE(vignetting);
        const std::vector<_ExposureSample> samples = makeSamples(t, vignetting, 400, 11);
        // Each run starts from fresh records, so the second fit cannot profit from the result of
        // the first.
        auto fit = [&](int threads) {
            FuncThread::overrideNumberOfCores(threads);
            auto params = records(int(t.exposure.size()));
            params[0].exposureFixed = 1;
            params[0].exposure = 1.0;
            MRExposureCorrection::minimizeParameters(samples.data(), int(samples.size()), params.data(),
                                                     int(params.size()), vignetting, nullptr, false, true, nullptr);
            FuncThread::overrideNumberOfCores(0);
            return params;
        };
        // The two initialisers run one after the other, so the core count set for one fit does not
        // reach into the other.
        const auto one = fit(1), eight = fit(8);
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(one[i].exposure, eight[i].exposure) << i;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(one[i].response[k], eight[i].response[k]) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(one[i].vignetting[k], eight[i].vignetting[k]) << i;
        }
    }
    exitFuncThreadMultiThreading();
}

TEST(ExposureFit, FixedExposureMatch360AndBounds)
{
    // Image 3 shows everything 5 times brighter than it can be fitted: it
    // ends at the upper bound; image 2 is fixed at 1.2; with match360 the
    // last image follows the first.
    Truth t{{1.0, 1.1, 1.2, 0.15, 0.9}, {0.0, 0.0, 0.0, 0.0}, {0, 0, 0}};
    // Image 3 has a true exposure of 0.15, below the lower bound of 0.25, while images 0 and 4
    // differ in truth (1.0 and 0.9) and must still come out equal.
    std::vector<_ExposureSample> samples = makeSamples(t, false, 300, 9);
    auto params = records(5);
    // The fixed value equals the true one and sets the scale for the free images.
    params[2].exposureFixed = 1;
    params[2].exposure = 1.2;
    MRExposureCorrection::minimizeParameters(samples.data(), int(samples.size()), params.data(), 5, false, nullptr,
                                             true, true, nullptr);
    EXPECT_EQ(params[2].exposure, 1.2);
    EXPECT_EQ(params[4].exposure, params[0].exposure);
    for (const auto& p : params) {
        EXPECT_GE(p.exposure, 0.25);
        EXPECT_LE(p.exposure, 3.0);
        EXPECT_LE(std::fabs(p.response[0]), 0.35);
        EXPECT_LE(std::fabs(p.response[1]), 0.65);
    }
    // Exact equality: the fit has to stop on the bound itself, not just near it.
    EXPECT_EQ(params[3].exposure, 0.25);
}

TEST(ExposureFit, DegenerateInputGivesStartValues)
{
    auto params = records(3);
    params[1].exposureFixed = 1;
    params[1].exposure = 2.0;
    // Without samples, free images get exposure 1.0, the fixed one keeps its 2.0, and the response
    // gets its start value.
    MRExposureCorrection::minimizeParameters(nullptr, 0, params.data(), 3, true, nullptr, false, false, nullptr);
    EXPECT_EQ(params[0].exposure, 1.0);
    EXPECT_EQ(params[1].exposure, 2.0);
    EXPECT_EQ(params[0].response[0], 0.01);
    // Samples naming images outside the list are not used.
    std::vector<_ExposureSample> bad(10);
    // Only images 0 to 2 exist, so 7 and -2 would index outside the records if used.
    for (auto& s : bad) {
        s.imageScanned = 7;
        s.imageReference = -2;
        s.pixelScanned = greyPixel(100);
        s.pixelReference = greyPixel(50);
    }
    MRExposureCorrection::minimizeParameters(bad.data(), 10, params.data(), 3, false, nullptr, false, true, nullptr);
    for (const auto& p : params)
        EXPECT_TRUE(std::isfinite(p.exposure));
    // With null records there is no result to check; the call only has to return.
    MRExposureCorrection::minimizeParameters(bad.data(), 10, nullptr, 3, false, nullptr, false, true, nullptr);
}

TEST(ExposureFit, VignettingPenalty)
{
    struct Row {
        double c[3];
        bool penalised;
    };
    // Curves that stay level or fall outwards cost nothing. {0.5, 0, -0.3} falls at first but
    // turns upwards near r = 0.67 and reaches 1.2 at the corner, so it is penalised.
    for (const Row& r : {Row{{0, 0, 0}, false}, Row{{-0.05, 0.05, -0.3}, false}, Row{{0, 0, 0.1}, true},
                         Row{{0.5, 0, -0.3}, true}, Row{{0.01, 0.01, 0.01}, true}}) {
        const double p = vignettingPenalty(r.c);
        if (r.penalised) {
            EXPECT_GT(p, 0.0);
        } else {
            EXPECT_EQ(p, 0.0);
        }
    }
    const double rising[3] = {0, 0, 0.1};
    // For a curve rising all the way, the penalty is its rise from the centre to radius 0.99 times
    // 10000: 0.1 * 0.9801 * 10000 = 980.1.
    EXPECT_NEAR(vignettingPenalty(rising), (vignette(rising, 0.99) - 1.0) * 10000.0, 1e-9);
}

TEST(ExposureFit, SparsityPattern)
{
    std::vector<_ExposureSample> s(6);
    // Each image row lists the samples naming that image on either side. Image 0 occurs in samples
    // 0, 1 and 3, which form two runs.
    const int pairs[6][2] = {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {1, 2}, {1, 2}};
    for (int i = 0; i < 6; ++i) {
        s[size_t(i)].imageScanned = pairs[i][0];
        s[size_t(i)].imageReference = pairs[i][1];
    }
    int nnz = 0;
    // Seven rows come back: four for parameters shared by all images, then one per image. The
    // caller owns them and hands them back with the same row count at the end.
    int** r = MRExposureCorrection::compute_valid_entries(s.data(), 6, 4, 3, &nnz);
    for (int i = 0; i < 4; ++i) {
        // A shared parameter affects every sample, so its row is one run covering all 6.
        EXPECT_EQ(r[i][0], 1);
        EXPECT_EQ(r[i][2], 6);
    }
    // A row holds the number of runs, then start and length of each, then -1. For image 0 that is
    // 2 runs: 2 samples from 0 and 1 from 3.
    const std::vector<int> image0{2, 0, 2, 3, 1, -1}, image1{2, 0, 3, 4, 2, -1}, image2{1, 2, 4, -1};
    EXPECT_EQ(std::vector<int>(r[4], r[4] + 6), image0);
    EXPECT_EQ(std::vector<int>(r[5], r[5] + 6), image1);
    EXPECT_EQ(std::vector<int>(r[6], r[6] + 4), image2);
    // Sum of all run lengths: four shared rows of 6, then 3, 5 and 4 for the images, 36 in total.
    EXPECT_EQ(nnz, 4 * 6 + 3 + 5 + 4);
    MRExposureCorrection::free_valid_entries(r, 7);
}

} // namespace
} // namespace orx::OxRegistration
