/*
 * Runs the single-row aligner on synthetic image rows whose true placement is known, and checks
 * the focal length, overlaps and vertical offsets it writes back. The fixture's load() takes
 * ownership of the rendered views and writes a BMP of each. run() then hands the raw image
 * pointers, the shared settings block and the file list to a fresh aligner. Which stages ran is
 * read from the status texts collected by the fake host, so a count of 2 for the focal length text
 * means that the feature stage was followed by the comparison sweep. The last tests cover feature
 * reuse and the closing of a full ring.
 */
#include "core/detection/feature.h"
#include "core/detection/registration_config.h"
#include "core/image/bmp_io.h"
#include "core/image/thread_pool.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/single_row_align.h"
#include "fake_host.h"
#include "tests/scenes/sr_scene.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Exposes the ring closure.
struct Probe : SingleRowAlign {
    using SingleRowAlign::closeLoop;
};

int count(const std::vector<std::wstring>& v, const std::wstring& s) { return int(std::count(v.begin(), v.end(), s)); }

// Value noise that repeats every `period` columns (cells of 40, 20 and 8
// pixels), so a row of views can go once round it.
uint32_t ringTexture(double U, double V, int period)
{
    // Integer mixing instead of a random generator, so a cell corner has the same value in
    // whichever view it is computed. Views that overlap therefore show matching texture.
    const auto hash = [](int x, int y, uint32_t seed) {
        uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return h ^ (h >> 15);
    };
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        double s = 0, amp = 0, a = 1;
        for (int scale : {40, 20, 8}) {
            // The pattern closes exactly only if period is a multiple of 40, 20 and 8. A period of
            // 1600 gives 40, 80 and 200 cells.
            const int cells = period / scale;
            const double x = U / scale, y = V / scale;
            const double fx = std::floor(x), fy = std::floor(y);
            double tx = x - fx, ty = y - fy;
            // Smoothstep weights have zero slope at both cell edges, so the blend shows no creases
            // along the grid.
            tx = tx * tx * (3 - 2 * tx);
            ty = ty * ty * (3 - 2 * ty);
            const auto val = [&](int dx, int dy) {
                // The second "+ cells" handles columns left of zero: % keeps the sign in C++, so
                // with 40 cells, column -1 gives -1, then 39. Only the column wraps; rows run on
                // without repeating.
                const int ix = ((int(fx) + dx) % cells + cells) % cells;
                return (hash(ix, int(fy) + dy, uint32_t(c * 7 + scale)) & 0xFFFF) / 65535.0;
            };
            const double top = val(0, 0) + (val(1, 0) - val(0, 0)) * tx;
            const double bot = val(0, 1) + (val(1, 1) - val(0, 1)) * tx;
            s += a * (top + (bot - top) * ty);
            amp += a;
            a *= 0.7;
        }
        // Dividing by amp (1 + 0.7 + 0.49 = 2.19) brings the sum back to 0..1, so channels lie
        // between 20 and 235. The top byte stays zero.
        out |= uint32_t(std::clamp(int(20 + 215 * s / amp), 0, 255)) << (8 * c);
    }
    return out;
}

// View of the repeating texture at column x0, turned by `roll` degrees about
// its centre, as a camera turned on its viewing axis sees a flat ring.
std::unique_ptr<PanoImage> ringView(double x0, int w, int h, double roll, int period)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    const double c = std::cos(roll * kPi / 180), s = std::sin(roll * kPi / 180);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rotation about the view's centre, which samples the texture at (x0, 300). A texture
            // point 267 columns to the right on the same texture row appears at Y = -267 *
            // sin(roll), about -7 rows at 1.5 degrees, and this is the offset the ring test
            // expects between neighbours.
            const double X = x - w / 2.0, Y = y - h / 2.0;
            reinterpret_cast<uint32_t*>(img->rows[y])[x] =
                ringTexture(x0 + c * X - s * Y, 300 + s * X + c * Y, period);
        }
    return img;
}

// The texture of the row with its contrast turned down to a few levels:
// nothing for the detector, still a little for the comparison.
void flatten(PanoImage* img, double keep)
{
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            uint8_t* p = img->rows[y] + 4 * x;
            // Contrast shrinks around mid-grey 128. With keep = 0.03, 0 becomes 124 and 255
            // becomes 132, so at most nine levels remain.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(int(std::lround(128 + (p[c] - 128) * keep)), 0, 255));
        }
}

// Shared setup for the aligner tests. views owns the images, while images holds plain pointers
// into it in row order, and files has one entry per image at the same index. pc keeps its values
// between runs within a test, so a test that runs several times resets it where the earlier result
// must not carry over.
struct FeatureAligner : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        fc_static_init();
    }
    // The core count override is global state, so it is put back even after a test that stopped
    // early.
    void TearDown() override { FuncThread::overrideNumberOfCores(0); }
    void load(std::vector<std::unique_ptr<PanoImage>> v)
    {
        // Replacing views destroys the previous images, which leaves the old pointers in images
        // dangling until they are cleared and refilled below.
        views = std::move(v);
        images.clear();
        files.clear();
        for (size_t k = 0; k < views.size(); ++k) {
            images.push_back(views[k].get());
            _TmpImgFile f;
            f.path = dir.file("view" + std::to_string(k) + ".bmp");
            // The file captures the pixels as they are at load time. A test that edits pixels
            // before load() changes both the image and its file; an edit afterwards changes only
            // the image in memory.
            ASSERT_TRUE(BmpIO::saveAsRGBBMP(views[k].get(), f.path.c_str(), true));
            files.push_back(f);
        }
    }
    bool run(bool refine = true)
    {
        // A new aligner for each run, so nothing it holds carries over from the previous one.
        SingleRowAlign a;
        a.init(refine, &pc, false, false, &files);
        return a.align(&images, false);
    }
    FakeHost host;
    TempDir dir;
    _panoconfig pc;
    std::vector<std::unique_ptr<PanoImage>> views;
    std::vector<PanoImage*> images;
    std::vector<_TmpImgFile> files;
};

} // namespace

TEST_F(FeatureAligner, FeaturesFindTheFocalLengthAndTheRowIsPlaced)
{
    const SRScene scene = makeRow(5, 480, 360, 24.0, 190, {0, 6, -4, 9, 2});
    load(scene.renderAll());
    pc.srFalloffMode = 0;
    pc.srBarrelMode = 0;
    // The run works with the global registration settings, so a byte copy taken beforehand shows
    // whether they come back unchanged.
    const _REGISTRATION_CONFIG before = GlobalRegConfig;
    ASSERT_TRUE(run());
    EXPECT_NEAR(pc.focalLength, 24.0, 0.5);
    EXPECT_EQ(std::memcmp(&before, &GlobalRegConfig, sizeof before), 0) << "settings block restored";
    EXPECT_EQ(count(host.statuses, L"Brennweite abschätzen..."), 1) << "no fallback sweep";
    // Starts at 1 because offsets describe an image relative to its left neighbour, and the first
    // has none. offsetX is the overlap in columns, not a position.
    for (int k = 1; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(images[k]->srState.offsetX, scene.expectedOverlap(pc, k), 2);
        EXPECT_NEAR(images[k]->srState.offsetY, scene.expectedOffset(k), 1);
        EXPECT_TRUE(images[k]->features.empty()) << "features of the estimate released";
    }
}

TEST_F(FeatureAligner, VignettingFitGivesEveryImageOneCorrection)
{
    const SRScene scene = makeRow(4, 480, 360, 24.0, 190, {0, 3, -2, 5});
    load(scene.renderAll());
    pc.srFalloffMode = 1;
    pc.srBarrelMode = 0;
    ASSERT_TRUE(run());
    EXPECT_EQ(count(host.statuses, L"Vignettierung abschätzen..."), 1);
    for (PanoImage* img : images) {
        EXPECT_TRUE(img->hasExposureCorrection);
        EXPECT_TRUE(img->srState.focalCorrected);
    }
}

TEST_F(FeatureAligner, FeaturelessRowFallsBackToTheComparisonSweep)
{
    const SRScene scene = makeRow(4, 480, 360, 24.0, 190, {0, 4, -3, 6});
    auto v = scene.renderAll();
    // Flattened before load(), so the files written there carry the reduced contrast too.
    for (auto& img : v)
        flatten(img.get(), 0.03);
    load(std::move(v));
    pc.srFalloffMode = 1;
    // Gives the images a distortion beforehand, so that the check for hasDistortion below shows it
    // was removed rather than never set.
    for (PanoImage* img : images)
        img->setLensTypeAndDistortion(0.01, 0, 0, 0, {0, 0}, {0, 0}, false, 1);
    ASSERT_TRUE(run());
    // The feature stage and then the sweep announce themselves.
    EXPECT_EQ(count(host.statuses, L"Brennweite abschätzen..."), 2);
    EXPECT_EQ(count(host.statuses, L"Vignettierung abschätzen..."), 0);
    EXPECT_EQ(pc.focalSearchMode, 2) << "the sweep's write-back ran";
    for (PanoImage* img : images) {
        EXPECT_FALSE(img->hasDistortion);
        EXPECT_FALSE(img->hasExposureCorrection);
    }
}

TEST_F(FeatureAligner, UnequalSizesSkipTheFeatureStageAndKeepExposure)
{
    SRScene scene = makeRow(3, 480, 360, 24.0, 190, {0, 4, -3});
    auto v = scene.renderAll();
    // Only the third view is rendered again, at 470 columns against 480 for the others. One
    // differing size is enough to skip the feature stage for the whole row.
    scene.width = 470;
    v[2] = scene.render(2);
    load(std::move(v));
    OxRegistration::_ImgExposureParams p{};
    p.exposure = 1.0;
    // The exposure is set before the run and must survive it, unlike in the featureless row, which
    // ends without any correction.
    for (PanoImage* img : images)
        img->setExposureParams(&p);
    ASSERT_TRUE(run());
    EXPECT_EQ(count(host.statuses, L"Brennweite abschätzen..."), 1) << "only the sweep";
    for (PanoImage* img : images)
        EXPECT_TRUE(img->hasExposureCorrection);
}

TEST_F(FeatureAligner, OneImageAndFixedFocalLength)
{
    const SRScene scene = makeRow(1, 480, 360, 24.0, 190, {0});
    load(scene.renderAll());
    ASSERT_TRUE(run());
    // A single image has no neighbour to estimate from, yet it still gets its corners: the right
    // edge lies at its full width of 480.
    EXPECT_FALSE(images[0]->srState.focalCorrected);
    EXPECT_EQ(images[0]->srState.corners.x3, 480);

    // Fixed focal length without the vignetting fit: nothing is estimated.
    host.statuses.clear();
    const SRScene row = makeRow(3, 480, 360, 24.0, 190, {0, 2, 1});
    load(row.renderAll());
    // Mode 2 takes userFocalLength as given, so the result must equal 24.0 and not merely come
    // near it.
    pc.focalSearchMode = 2;
    pc.userFocalLength = 24.0;
    pc.srFalloffMode = 0;
    ASSERT_TRUE(run());
    EXPECT_DOUBLE_EQ(pc.focalLength, 24.0);
    EXPECT_EQ(count(host.statuses, L"Brennweite abschätzen..."), 0);
}

TEST_F(FeatureAligner, CancelEndsTheRunWithFalse)
{
    const SRScene scene = makeRow(3, 480, 360, 24.0, 190, {0, 2, 1});
    // The limits let the cancel arrive at the first poll or a little later. The images are
    // reloaded and the poll counter is set back for each case, so the cases do not affect one
    // another.
    for (int after : {0, 1, 3}) {
        SCOPED_TRACE(after);
        load(scene.renderAll());
        host.cancelAfter = after;
        host.cancelPolls = 0;
        EXPECT_FALSE(run());
    }
}

TEST_F(FeatureAligner, SameResultOnOneAndAllCores)
{
    const SRScene scene = makeRow(4, 400, 300, 28.0, 160, {0, -5, 4, 8});
    std::vector<double> focal;
    std::vector<std::vector<int>> offsets;
    // An override of 1 forces a single core and 0 lifts the override.
    for (int cores : {1, 0}) {
        FuncThread::overrideNumberOfCores(cores);
        load(scene.renderAll());
        pc = _panoconfig{};
        pc.srFalloffMode = 1;
        ASSERT_TRUE(run());
        focal.push_back(pc.focalLength);
        offsets.emplace_back();
        for (PanoImage* img : images) {
            offsets.back().push_back(img->srState.offsetX);
            offsets.back().push_back(img->srState.offsetY);
        }
    }
    // Exact equality of doubles on purpose: the estimate must not depend on the order in which
    // threads finish.
    EXPECT_EQ(focal[0], focal[1]);
    EXPECT_EQ(offsets[0], offsets[1]);
}

// The overlap check's features stand in for the focal estimate's own
// detection, and only on the very pixels they were found on: the estimate
// ends as it does when it detects everything afresh.
TEST_F(FeatureAligner, KeptFeaturesServeOnlyUnchangedPixels)
{
    const SRScene scene = makeRow(4, 400, 300, 28.0, 160, {0, -5, 4, 8});
    struct Case {
        const char* name;
        int changed; // the image given a new pixel after the check, or -1
        size_t taken;
    };
    const auto touch = [&](int k) {
        // Flips one bit in the first channel of the pixel at column 200, row 150, the centre of a
        // 400 x 300 view. An index of -1 leaves the row alone.
        if (k >= 0)
            images[size_t(k)]->rows[150][4 * 200] ^= 0x40;
    };
    // Collects the focal length and then both offsets of each image into one list, so that two
    // runs can be compared exactly in a single check.
    const auto outcome = [&] {
        std::vector<double> out{pc.focalLength};
        for (PanoImage* img : images) {
            out.push_back(img->srState.offsetX);
            out.push_back(img->srState.offsetY);
        }
        return out;
    };
    for (const Case& c : {Case{"unchanged", -1, 4}, Case{"one pixel changed", 2, 3}}) {
        SCOPED_TRACE(c.name);
        load(scene.renderAll());
        // The reference run gets the same altered pixel as the run with the store. Otherwise a
        // difference in outcome could come from the image and not from the reused features.
        touch(c.changed);
        pc = _panoconfig{};
        pc.srFalloffMode = 1;
        ASSERT_TRUE(run());
        const std::vector<double> fresh = outcome();

        load(scene.renderAll());
        FeatureStore store;
        RelatedImages related;
        ASSERT_TRUE(findUnrelatedImages(&images, &related, &store));
        for (PanoImage* img : images)
            EXPECT_TRUE(img->features.empty()) << "the check leaves no features behind";
        // Changed after the store was filled, so the entry for image 2 no longer fits its pixels.
        // The other three are still taken, which gives the expected count of 3.
        touch(c.changed);
        pc = _panoconfig{};
        pc.srFalloffMode = 1;
        SingleRowAlign a;
        // The store is handed over before init() and align(), and outlives both calls.
        a.reuseFeatures(&store);
        a.init(true, &pc, false, false, &files);
        ASSERT_TRUE(a.align(&images, false));
        EXPECT_EQ(store.taken(), c.taken);
        EXPECT_EQ(outcome(), fresh);
    }

    // Taken features are the ones detection finds, field by field.
    load(scene.renderAll());
    FeatureStore store;
    RelatedImages related;
    ASSERT_TRUE(findUnrelatedImages(&images, &related, &store));
    const _REGISTRATION_CONFIG saved = GlobalRegConfig;
    // Taking from the store and detecting afresh both depend on the global settings, so they are
    // set up once here for both. The saved copy is put back at the end for later tests.
    InitRegistrationConfig(&GlobalRegConfig, 1);
    for (PanoImage* img : images) {
        ASSERT_TRUE(store.take(img, sr_featureDetectionScale));
        std::vector<OxDetection::Feature*> kept;
        // Swapping moves the taken features out and leaves the image with an empty list for the
        // fresh detection. Both lists are then released separately below.
        kept.swap(img->features);
        ASSERT_TRUE(featureExtractionAndDescription(img));
        ASSERT_EQ(kept.size(), img->features.size());
        ASSERT_FALSE(kept.empty());
        for (size_t i = 0; i < kept.size(); ++i) {
            const OxDetection::Feature &a = *kept[i], &b = *img->features[i];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.scale == b.scale && a.strength == b.strength
                        && a.angle == b.angle && a.level == b.level && a.cellKey == b.cellKey
                        && a.kind == b.kind && a.weight == b.weight)
                << "feature " << i;
            // Either both features have a descriptor or neither has; only then can the 64 floats
            // be compared.
            ASSERT_EQ(!a.vectorDescriptor, !b.vectorDescriptor);
            if (a.vectorDescriptor) {
                EXPECT_EQ(std::memcmp(a.vectorDescriptor, b.vectorDescriptor, 64 * sizeof(float)), 0);
            }
        }
        OxDetection::clearFeatures(kept);
        OxDetection::clearFeatures(img->features);
    }
    EXPECT_FALSE(store.take(images[0], sr_featureDetectionScale * 0.5)) << "another detection scale";
    GlobalRegConfig.dhipThreshold *= 2;
    EXPECT_FALSE(store.take(images[0], sr_featureDetectionScale)) << "other detection settings";
    GlobalRegConfig = saved;
}

// A ring of six views of a repeating flat texture, each turned by 1.5
// degrees, plus the closing copy of the first: every neighbour sits about
// step * sin(1.5 degrees) higher, so the offsets add up to some -40 rows.
TEST_F(FeatureAligner, RingClosesAtTheFirstImagesHeight)
{
    constexpr int kPeriod = 1600, kViews = 6;
    // The views start 1600 / 6, about 267 columns apart, so neighbours of 400 columns overlap by
    // about 133. The seventh image copies the first and turns six views into six closed steps.
    std::vector<std::unique_ptr<PanoImage>> v;
    for (int k = 0; k < kViews; ++k)
        v.push_back(ringView(kPeriod * double(k) / kViews, 400, 240, 1.5, kPeriod));
    v.push_back(std::make_unique<PanoImage>(v[0].get()));
    for (bool ring : {false, true}) {
        SCOPED_TRACE(ring);
        // Each pass aligns fresh copies, so the open run cannot influence the ring run.
        std::vector<std::unique_ptr<PanoImage>> c;
        for (auto& p : v)
            c.push_back(std::make_unique<PanoImage>(p.get()));
        load(std::move(c));
        pc = _panoconfig{};
        pc.flatTaskA = pc.flatTaskB = true;
        pc.full360 = ring;
        ASSERT_TRUE(run(false));
        int sum = 0;
        for (int k = 1; k <= kViews; ++k) {
            sum += images[k]->srState.offsetY;
            EXPECT_NEAR(images[k]->srState.offsetX, 400 - kPeriod / kViews, 3) << k;
            if (!ring)
                EXPECT_NEAR(images[k]->srState.offsetY, -267 * std::sin(1.5 * kPi / 180), 2) << k;
            else
                EXPECT_NEAR(images[k]->srState.offsetY, 0, 2) << k;
        }
        // Without closure, six steps of about -7 add up to -42. With it the sum must be exactly
        // zero, since any remainder would leave a jump at the seam.
        if (ring)
            EXPECT_EQ(sum, 0);
        else
            EXPECT_LT(sum, -30);
    }
}

TEST(RingClosure, ResidualIsSharedByStepWidth)
{
    struct Case {
        std::vector<int> widths, overlaps, offsets, expected;
    };
    // A step is the width minus the overlap. In the second case the steps are 20, 60 and 20 and
    // the offsets sum to -10, so the corrections are 2, 6 and 2: -4, -4, -2 become -2, 2, 0. The
    // first image's offset stays 0.
    const Case cases[] = {
        // Equal steps: equal shares.
        {{100, 100, 100, 100}, {0, 50, 50, 50}, {0, 3, 3, 3}, {0, 0, 0, 0}},
        // A wide step takes the larger share; the parts add up exactly.
        {{100, 100, 100, 100}, {0, 80, 40, 80}, {0, -4, -4, -2}, {0, -2, 2, 0}},
        // Closed already: nothing moves.
        {{100, 100, 100}, {0, 50, 50}, {0, 7, -7}, {0, 7, -7}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PanoImage>> imgs;
        std::vector<PanoImage*> raw;
        for (size_t k = 0; k < c.widths.size(); ++k) {
            imgs.push_back(std::make_unique<PanoImage>(c.widths[k], 10, PT_BGRA8));
            imgs.back()->srState.offsetX = c.overlaps[k];
            imgs.back()->srState.offsetY = c.offsets[k];
            raw.push_back(imgs.back().get());
        }
        Probe::closeLoop(&raw);
        std::vector<int> got;
        for (PanoImage* p : raw)
            got.push_back(p->srState.offsetY);
        EXPECT_EQ(got, c.expected);
    }
}
