// The exposure stage of a multi-row panorama: which fit the connected images
// get from how many overlap samples, which image keeps its exposure, the
// output levels chosen from the corrected copies, and how the document's
// exposure settings reach every image's model.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/exposure_correction.h"
#include "tests/core/document/multirow_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

PanoImage* flatGrey(int w, int h, unsigned v)
{
    auto* p = new PanoImage(w, h, PT_BGRA8);
    const uint32_t c = (v << 16) | (v << 8) | v; // transparency byte 0: opaque
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(p->rows[y]), w, c);
    return p;
}

class MultiRowExposure : public MultiRowHostTest<0x4d45> {
protected:
    // Connected views of flat grey at the given yaws, 60 degrees wide.
    void place(PanoramaMultiRow& doc, const std::vector<std::pair<double, unsigned>>& views)
    {
        for (size_t i = 0; i < views.size(); ++i) {
            PanoImage* p = flatGrey(160, 120, views[i].second);
            p->fileName = "v" + std::to_string(i);
            PanoImage* added = doc.addImage(p, false, -1, false, false);
            ASSERT_NE(added, nullptr);
            added->orientation = {views[i].first, 0.0, 0.0, 60.0};
            doc.getConnectedImages()->push_back(added);
        }
    }

};

double exposureOf(const PanoImage* p)
{
    return p->exposureCorrection ? p->exposureCorrection->getExposure() : -1.0;
}

// The neutral record has exposure 1 and every response coefficient 0; a
// fit moves at least one of them.
bool fitted(const PanoImage* p)
{
    const double* r = p->exposureCorrection->getEMoRParams();
    return exposureOf(p) != 1.0 || r[0] != 0.0 || r[1] != 0.0 || r[2] != 0.0 || r[3] != 0.0;
}

// Two overlapping views, the first darker. The samples of their overlap are
// capped per overlap, then thinned by 2 or 4 while the total is above the
// limit; more than (images + 7) kept samples give a fit, in which the view
// whose mean lies nearest mid-grey (the second, though it is not the first)
// keeps exposure 1. Fewer give both the neutral record.
TEST_F(MultiRowExposure, SampleCountDecidesTheFitAndTheMidGreyViewKeepsItsExposure)
{
    struct Case {
        const char* what;
        int perOverlap, maxTotal;
        bool fitted;
    };
    const Case cases[] = {
        {"20 samples", 20, 10000, true},
        {"9 samples: not more than 2 + 7", 9, 10000, false},
        {"20 thinned by 2 to 10", 20, 10, true},
        {"20 thinned by 4 to 5", 20, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanoramaMultiRow doc(L"e", 1);
        place(doc, {{0.0, 60}, {30.0, 130}});
        doc.config()->registration.maxExposureSamples = c.perOverlap;
        doc.config()->registration.maxTotalExposureSamples = c.maxTotal;
        std::vector<PanoImage*> copies;
        doc.ExposureMatch(&copies, false);
        ASSERT_EQ(copies.size(), 2u);
        std::vector<PanoImage*>& conn = *doc.getConnectedImages();
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(conn[i]->hasExposureCorrection) << i;
            EXPECT_EQ(exposureOf(copies[i]), exposureOf(conn[i])) << "the copy carries the same fit";
            EXPECT_FALSE(conn[i]->exposureCorrection->hasVignetting()) << "not asked for";
        }
        EXPECT_EQ(exposureOf(conn[1]), 1.0) << "the mid-grey view";
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(fitted(conn[i]), c.fitted) << i;
        if (c.perOverlap == 20 && c.maxTotal == 10000) {
            EXPECT_LT(exposureOf(conn[0]), 0.9) << "the darker view is found darker";
        }
        for (PanoImage* p : copies)
            delete p;
    }
}

// The output levels from the corrected copies' brightness: no search when
// the mean is within 2 of 128 (gamma 1), else a search that moves the gamma
// towards the side the mean lies on; the black point from the darkest
// percent (30 above bin 100, else (low x 30 + 50) / 100), the white point
// from the brightest (230 below bin 170, else (high x 30 + 17900) / 100).
TEST_F(MultiRowExposure, OutputLevelsComeFromTheTailsOfTheCombinedBrightness)
{
    struct Case {
        const char* what;
        std::vector<unsigned> greys; // one flat copy each, equal sizes
        int black, white;            // -1: not checked
        double gammaLo, gammaHi;
    };
    // A search that starts below mid-grey steps f down by 0.3 and then by
    // halves, so f stays below 1 (gamma (f x 30 + 70) / 100 below 1); one
    // that starts above steps up by 1 and stays above 1.
    const Case cases[] = {
        {"all at 129", {129}, 30, 230, 1.0, 1.0},
        {"a dark and a bright half", {20, 236}, (20 * 30 + 50) / 100, (236 * 30 + 17900) / 100, 1.0, 1.0},
        // The formulas would give 33 and 227 here: the thresholds decide.
        {"tails at 110 and 160", {110, 114, 160}, 30, 230, 1.0, 1.0},
        {"tails at 100 and 170", {100, 114, 170}, (100 * 30 + 50) / 100, (170 * 30 + 17900) / 100, 1.0, 1.0},
        {"dark", {60}, -1, -1, 0.82, 0.998},
        {"bright", {200}, -1, -1, 1.009, 1.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanoramaMultiRow doc(L"e", 1);
        place(doc, {{0.0, 128}});
        std::vector<PanoImage*> copies;
        for (unsigned g : c.greys)
            copies.push_back(flatGrey(40, 30, g));
        doc.OverallExposureCorrection(&copies);
        if (c.black >= 0) {
            EXPECT_EQ(doc.config()->outBlack, c.black);
        }
        if (c.white >= 0) {
            EXPECT_EQ(doc.config()->outWhite, c.white);
        }
        EXPECT_GE(doc.config()->outGamma, c.gammaLo);
        EXPECT_LE(doc.config()->outGamma, c.gammaHi);
        for (PanoImage* p : copies)
            delete p;
    }
}

// The document's settings reach every model: the image's brightness in
// 1/80 stops, the match amount only while matching is on, the overall
// gamma mixed in by the amount only while correction is on, the overall
// brightness in 1/80 stops, and the output levels. One image alone is
// refreshed only once its table was set.
TEST_F(MultiRowExposure, SettingsReachEveryModelAndOneImageOnlyOnceSet)
{
    PanoramaMultiRow doc(L"e", 1);
    place(doc, {{0.0, 128}, {30.0, 128}});
    std::vector<PanoImage*>& conn = *doc.getConnectedImages();
    OxRegistration::_ImgExposureParams neutral{};
    neutral.exposure = 1.0;
    for (PanoImage* p : conn)
        p->setExposureParams(&neutral);
    _panoconfig& c = *doc.config();
    c.expBrightness = 40; // half a stop
    c.expAmount = 50;
    c.outGamma = 1.4;
    c.outBlack = 12;
    c.outWhite = 240;
    conn[0]->expMatch.brightness = -80; // a stop brighter
    conn[0]->expMatch.matchAmount = 60;
    conn[1]->expMatch.brightness = 0;
    conn[1]->expMatch.matchAmount = 100;
    struct Case {
        bool match, correct;
        double weight0, global;
    };
    // Half a stop darker overall; the gamma 1.4 mixed in at 50 %.
    const double half = std::pow(2.0, 0.5), mixed = (0.5 * 1.4 + 0.5) / half;
    for (const Case k : {Case{true, true, 0.6, mixed}, Case{false, true, 0.0, mixed}, Case{true, false, 0.6, 1.0 / half}}) {
        SCOPED_TRACE(testing::Message() << "matching " << k.match << " correction " << k.correct);
        c.autoMatch = k.match;
        c.autoCorrect = k.correct;
        doc.UpdateImgLUTs();
        double manual = 0, weight = 0, global = 0;
        conn[0]->exposureCorrection->getManualAndGlobalParams(&manual, &weight, &global);
        EXPECT_NEAR(manual, 2.0, 1e-12);
        EXPECT_NEAR(weight, k.weight0, 1e-12);
        EXPECT_NEAR(global, k.global, 1e-12);
        conn[1]->exposureCorrection->getManualAndGlobalParams(&manual, &weight, &global);
        EXPECT_NEAR(manual, 1.0, 1e-12);
        EXPECT_NEAR(weight, k.match ? 1.0 : 0.0, 1e-12);
        EXPECT_TRUE(conn[0]->srState.expLUTValid);
    }
    // A single image follows a change only when its table was set.
    conn[1]->expMatch.brightness = 80;
    conn[1]->srState.expLUTValid = false;
    doc.UpdateImgLUTs(1);
    double manual = 0, weight = 0, global = 0;
    conn[1]->exposureCorrection->getManualAndGlobalParams(&manual, &weight, &global);
    EXPECT_NEAR(manual, 1.0, 1e-12);
    conn[1]->srState.expLUTValid = true;
    doc.UpdateImgLUTs(1);
    conn[1]->exposureCorrection->getManualAndGlobalParams(&manual, &weight, &global);
    EXPECT_NEAR(manual, 0.5, 1e-12);
    doc.UpdateImgLUTs(7); // past the list: nothing
}

} // namespace
