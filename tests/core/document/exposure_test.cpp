// Single-row exposure: the effective levels of an image, the 8- and 16-bit
// tables, neighbour matching over overlaps and the global correction.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/host_hooks.h"
#include "core/registration/single_row/overlap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orx;
using namespace orx::test;

namespace {

// Gives the tests the overlap list the stitch would build.
class StripDoc : public PanoramaBase {
public:
    StripDoc() : PanoramaBase(L"strip", 7) {}
    std::vector<Overlap*>& overlaps() { return overlaps_; }
};

class Exposure : public ::testing::Test {
protected:
    void SetUp() override { installHost(dir.path().string() + "/", 0x115, &rec); }
    // Adds a w x h grey image whose columns take the values of shades in
    // equal bands.
    PanoImage* add(PanoramaBase& doc, std::vector<int> shades, int w = 40, int h = 30)
    {
        PanoImage* img = namedImage("I", w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = shades[size_t(x) * shades.size() / size_t(w)];
                for (int c = 0; c < 3; ++c)
                    img->rows[y][4 * x + c] = uint8_t(v);
            }
        return doc.addImage(img, false, -1, false, false);
    }
    TempDir dir;
    HostRecorder rec;
};

void setMatch(PanoImage* p, int amount, int b1, int w1, int b2, int w2, double g, int brightness)
{
    p->expMatch.matchAmount = amount;
    p->expMatch.matchInBlack = b1;
    p->expMatch.matchInWhite = w1;
    p->expMatch.matchOutBlack = b2;
    p->expMatch.matchOutWhite = w2;
    p->expMatch.matchGamma = g;
    p->expMatch.brightness = brightness;
    p->srState.matchLUTValid = true;
}

TEST_F(Exposure, EffectiveLevelsOfOneImage)
{
    PanoramaBase doc(L"p", 1);
    PanoImage* p = add(doc, {128});
    doc.config()->autoMatch = true;
    struct Case {
        int brightness;
        double gamma;
    };
    for (const Case c : {Case{0, 1.5}, Case{-50, 0.95}, Case{50, 2.25}}) {
        setMatch(p, 50, 20, 235, 0, 255, 2.0, c.brightness);
        int b1 = -1, w1 = -1, b2 = -1, w2 = -1;
        double g = 0;
        doc.getSRExposureGamma(p, b1, w1, b2, w2, g);
        EXPECT_EQ(b1, 10);
        EXPECT_EQ(w1, 245);
        EXPECT_EQ(b2, 0);
        EXPECT_EQ(w2, 255);
        EXPECT_NEAR(g, c.gamma, 1e-12) << c.brightness;
    }
    // Matching off, or the image's table not valid: neutral values, the
    // brightness rule still applies.
    for (int variant = 0; variant < 2; ++variant) {
        setMatch(p, 50, 20, 235, 10, 200, 2.0, -50);
        doc.config()->autoMatch = variant == 0 ? false : true;
        p->srState.matchLUTValid = variant == 0;
        int b1 = -1, w1 = -1, b2 = -1, w2 = -1;
        double g = 0;
        doc.getSRExposureGamma(p, b1, w1, b2, w2, g);
        EXPECT_EQ(std::vector<int>({b1, w1, b2, w2}), std::vector<int>({0, 255, 0, 255}));
        EXPECT_NEAR(g, 0.7, 1e-12);
    }
}

TEST_F(Exposure, EightBitTablesFoldMatchAndCorrection)
{
    PanoramaBase doc(L"p", 1);
    PanoImage* a = add(doc, {128});
    PanoImage* b = add(doc, {128});
    _panoconfig& c = *doc.config();
    struct Case {
        bool match, correct;
        double brightness;
        std::vector<int> at;       // inputs
        std::vector<int> expectA;  // table of image a
    };
    // Hand-computed from the levels formula: 255 (v / 255)^(1 / g) with
    // v = 255 (i - black) / (white - black), rounded.
    const Case cases[] = {
        {false, false, 0, {0, 64, 128, 255}, {0, 64, 128, 255}},
        {true, false, 0, {0, 10, 11, 128, 245, 255}, {0, 0, 7, 161, 255, 255}},
        {false, true, 0, {0, 20, 21, 128, 235, 255}, {0, 0, 1, 128, 255, 255}},
        {true, true, 0, {0, 64, 128, 200, 255}, {0, 90, 167, 238, 255}},
        {false, false, -50, {0, 64, 128, 255}, {0, 35, 95, 255}}, // gamma 0.7
    };
    for (const Case& k : cases) {
        c.autoMatch = k.match;
        c.autoCorrect = k.correct;
        c.expAmount = 100;
        c.outBlack = 20;
        c.outWhite = 235;
        c.outGamma = 1.0;
        c.expBrightness = k.brightness;
        setMatch(a, 50, 20, 235, 0, 255, 2.0, 0);
        b->srState.matchLUTValid = false;
        a->srState.expLUTValid = b->srState.expLUTValid = false;
        doc.UpdateImgLUTs(3); // the index is not used
        ASSERT_TRUE(a->srState.expLUTValid);
        ASSERT_TRUE(b->srState.expLUTValid);
        for (size_t i = 0; i < k.at.size(); ++i)
            EXPECT_EQ(a->srState.expLUT[k.at[i]], k.expectA[i]) << k.match << k.correct << " at " << k.at[i];
    }
    // Image b has no match table: only the document's part applies (the last
    // case: brightness alone).
    EXPECT_EQ(b->srState.expLUT[128], 95);
}

TEST_F(Exposure, SixteenBitTable)
{
    PanoramaBase doc(L"p", 1);
    PanoImage* a = add(doc, {128});
    _panoconfig& c = *doc.config();
    std::vector<unsigned short> lut(65536, 7);

    // Correction at half strength: black (256 x 50 x 20 + 50) / 100 = 2560,
    // white (256 x 50 x 255 - 65280 x 50 + 6528050) / 100 = 65280.
    c.autoCorrect = true;
    c.expAmount = 50;
    c.outBlack = 20;
    c.outWhite = 255;
    doc.FillImgLUT_16(0, lut.data());
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[2560], 0);
    EXPECT_EQ(lut[33920], 32768);
    EXPECT_EQ(lut[65280], 65535);
    EXPECT_EQ(lut[65535], 65535);

    // Nothing switched on: identity.
    c.autoCorrect = false;
    doc.FillImgLUT_16(0, lut.data());
    for (int i : {0, 1, 255, 256, 32768, 65534, 65535})
        EXPECT_EQ(lut[size_t(i)], i);

    // Matching at full strength with levels 0..255 in and out: white 255 is
    // 65280 on the 16-bit scale, in and out, so the top stays at the top.
    c.autoMatch = true;
    setMatch(a, 100, 0, 255, 0, 255, 1.0, 0);
    doc.FillImgLUT_16(0, lut.data());
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[65280], 65280);
    EXPECT_EQ(lut[32640], 32640);
    EXPECT_EQ(lut[65535], 65535);

    // The index is checked: nothing is written outside the list.
    std::fill(lut.begin(), lut.end(), 7);
    doc.FillImgLUT_16(1, lut.data());
    doc.FillImgLUT_16(-1, lut.data());
    doc.FillImgLUT_16(0, nullptr);
    EXPECT_EQ(lut[100], 7);
}

TEST_F(Exposure, GlobalCorrectionStoresHalfStrengthValues)
{
    struct Case {
        const char* what;
        std::vector<int> shades; // equal column bands of the one image
        int black, white;
        double gammaLo, gammaHi;
    };
    // 20 bands of 5 percent each.
    std::vector<int> dark(20, 50);
    dark.front() = 0;
    dark.back() = 255;
    const Case cases[] = {
        {"balanced", {0, 255}, 0, 255, 1.0, 1.0},
        {"dark", dark, 0, 255, 1.0 + 1e-9, 10.0},
        {"flat", {150}, 50, 213, 0.0, 10.0},
        {"narrow", {90, 100}, (50 * 90 + 50) / 100, 213, 0.0, 10.0},
    };
    for (const Case& k : cases) {
        PanoramaBase doc(L"p", 1);
        add(doc, k.shades, 200, 10);
        ASSERT_TRUE(doc.ExposureCorrectOld()) << k.what;
        EXPECT_EQ(doc.config()->outBlack, k.black) << k.what;
        EXPECT_EQ(doc.config()->outWhite, k.white) << k.what;
        EXPECT_GE(doc.config()->outGamma, k.gammaLo) << k.what;
        EXPECT_LE(doc.config()->outGamma, k.gammaHi) << k.what;
    }
    PanoramaBase empty(L"e", 2);
    EXPECT_FALSE(empty.ExposureCorrectOld());
}

TEST_F(Exposure, SingleImageCorrectionGoesIntoItsLevels)
{
    PanoramaBase doc(L"p", 1);
    add(doc, {0, 255});
    PanoImage* p = add(doc, {150}, 200, 10);
    ASSERT_TRUE(doc.ExposureCorrectSingle(1));
    EXPECT_EQ(p->expMatch.matchInBlack, 50);
    EXPECT_EQ(p->expMatch.matchInWhite, 213);
    EXPECT_EQ(p->expMatch.matchOutBlack, 0);
    EXPECT_EQ(p->expMatch.matchOutWhite, 255);
    EXPECT_TRUE(p->srState.matchLUTValid);
    EXPECT_EQ(p->srState.matchLUT[50], 0); // the rebuilt table starts at the black point
    EXPECT_EQ(doc.config()->outBlack, 0); // the document keeps its values
    EXPECT_FALSE(doc.ExposureCorrectSingle(2));
    EXPECT_FALSE(doc.ExposureCorrectSingle(-1));
}

// Overlap i between images i and i + 1 whose histograms come from two
// uniform strips of side n (left value l, right value r).
std::unique_ptr<Overlap> overlap(PanoImage* left, PanoImage* right, int i, int count, int l, int r, int n)
{
    auto ov = std::make_unique<Overlap>(left, right, false, i, count);
    std::unique_ptr<PanoImage> a(namedImage("l", n, n)), b(namedImage("r", n, n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 3; ++c) {
                a->rows[y][4 * x + c] = uint8_t(l);
                b->rows[y][4 * x + c] = uint8_t(r);
            }
    ov->do_overlapping_hist(a.get(), b.get());
    return ov;
}

TEST_F(Exposure, NeighbourMatchingPropagatesAndLeavesTheRingsClosingPair)
{
    StripDoc doc;
    for (int i = 0; i < 6; ++i)
        add(doc, {128});
    doc.config()->full360 = true; // image 5 stands for the closing copy of image 0
    std::vector<std::unique_ptr<Overlap>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(overlap(doc.image(i), doc.image(i + 1), i, 5, 150, 100, 20));
        doc.overlaps().push_back(held.back().get());
    }
    ASSERT_TRUE(doc.ExposureMatchOld());
    EXPECT_FALSE(doc.image(0)->srState.matchLUTValid);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(doc.image(i)->srState.matchLUTValid) << i;
    EXPECT_FALSE(doc.image(5)->srState.matchLUTValid);
    // Image 1 is brightened towards its left neighbour.
    EXPECT_GT(doc.image(1)->srState.matchLUT[100], 100);
    doc.overlaps().clear();
}

TEST_F(Exposure, SmallOverlapLeavesTheMatchTableAsItWas)
{
    StripDoc doc;
    add(doc, {128});
    PanoImage* right = add(doc, {128}); // 40 x 30: 5 percent is 60 pixels
    right->srState.matchLUT[7] = 42;
    auto small = overlap(doc.image(0), right, 0, 1, 150, 100, 7); // 49 pairs
    doc.overlaps().push_back(small.get());
    ASSERT_TRUE(doc.ExposureMatchOld());
    EXPECT_FALSE(right->srState.matchLUTValid);
    EXPECT_EQ(right->srState.matchLUT[7], 42);
    auto enough = overlap(doc.image(0), right, 0, 1, 150, 100, 8); // 64 pairs
    doc.overlaps()[0] = enough.get();
    ASSERT_TRUE(doc.ExposureMatchOld());
    EXPECT_TRUE(right->srState.matchLUTValid);
    doc.overlaps().clear();
    // No overlaps: nothing to do.
    EXPECT_TRUE(doc.ExposureMatchOld());
}

TEST_F(Exposure, WholeCorrectionResetsFirstAndStopsOnCancel)
{
    PanoramaBase doc(L"p", 1);
    PanoImage* p = add(doc, {150}, 200, 10);
    p->srState.matchLUTValid = true;
    doc.config()->outBlack = 9;
    doc.config()->outGamma = 3.0;
    hostHooks().progressCanceled = [] { return true; };
    EXPECT_FALSE(doc.ExposureOld());
    EXPECT_EQ(doc.getStatus(), 10);
    EXPECT_FALSE(p->srState.matchLUTValid);
    EXPECT_EQ(doc.config()->outBlack, 0);
    EXPECT_EQ(doc.config()->outWhite, 255);
    EXPECT_EQ(doc.config()->outGamma, 1.0);
    hostHooks().progressCanceled = [] { return false; };
    EXPECT_TRUE(doc.Exposure());
    EXPECT_EQ(doc.config()->outBlack, 50);
    EXPECT_EQ(doc.config()->outWhite, 213);
}

} // namespace
