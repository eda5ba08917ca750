/*
 * Runs OldSingleRowAlign over synthetic rows rendered by SRScene, or over flat crops of its
 * texture, and checks the overlaps, vertical offsets, flags and pixels it leaves in the images.
 * The Aligner fixture owns the FakeHost and the configuration, so cancel answers, status texts and
 * search limits are under the test's control. align takes a whole row as borrowed pointers and
 * warps the images in place, which is why a test that compares runs renders the scene again. The
 * last tests call the static alignImage on a single pair, with limits read from host.stitch.
 */
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/old_single_row_align.h"
#include "fake_host.h"
#include "tests/scenes/sr_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

// Borrows the pointers in order. The result is valid only while v keeps its images, so the owning
// vector has to outlive every use of it.
std::vector<PanoImage*> raw(const std::vector<std::unique_ptr<PanoImage>>& v)
{
    std::vector<PanoImage*> out;
    for (const auto& p : v)
        out.push_back(p.get());
    return out;
}

bool samePixels(const PanoImage& a, const PanoImage& b)
{
    // Checked first because the loop below reads a.height rows of both images; memcmp then covers
    // only the visible bytes of a row, so padding behind them cannot cause a difference.
    if (a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.rows[y], b.rows[y], size_t(a.width) * size_t(a.bytesPerPixel)) != 0)
            return false;
    return true;
}

// A flat photograph of the texture: view (x0, y0) of the plane.
std::unique_ptr<PanoImage> flat(int x0, int y0, int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(img->rows[y])[x] = SRScene::texture(x0 + x, y0 + y);
    return img;
}

// The host member is constructed before SetUp runs, so its table is already installed when the
// static setup calls are made. Each test gets a new fixture, hence fresh counters and settings.
struct Aligner : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        fc_static_init();
    }
    // The core override is static state that outlives the fixture. Resetting it here also covers a
    // test that leaves early through a failed ASSERT while the override is still 1.
    void TearDown() override { FuncThread::overrideNumberOfCores(0); }
    // Fixed focal length: the warp uses the true one.
    void fixFocal(double mm)
    {
        // Mode 2 takes userFocalLength as given, so no focal search runs even when init asks for
        // refinement.
        pc.focalSearchMode = 2;
        pc.userFocalLength = mm;
    }
    FakeHost host;
    _panoconfig pc;
};

} // namespace

TEST_F(Aligner, RecoversOverlapsAndVerticalOffsetsOfAWarpedRow)
{
    const SRScene scene = makeRow(4, 480, 360, 24.0, 200, {0, 9, -6, 14});
    auto views = scene.renderAll();
    auto images = raw(views);
    fixFocal(24.0);
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, nullptr);
    ASSERT_TRUE(a.align(&images, false));
    EXPECT_DOUBLE_EQ(pc.focalLength, 24.0);
    // Taken from pc after the run, when focalLength holds the 24.0 that was used for the warp.
    const int w = scene.warpedWidth(pc);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(images[k]->srState.focalCorrected);
        EXPECT_EQ(images[k]->width, w);
        // A pair's placement is stored in its right image: offsetX is the overlap with the left
        // neighbour, offsetY the vertical shift against it. Image 0 has no left neighbour, so only
        // the warp is checked for it.
        if (k == 0)
            continue;
        EXPECT_NEAR(images[k]->srState.offsetX, scene.expectedOverlap(pc, k), 1);
        EXPECT_NEAR(images[k]->srState.offsetY, scene.expectedOffset(k), 1);
        EXPECT_TRUE(images[k]->srState.aligned);
    }
    ASSERT_GE(host.statuses.size(), 2u);
    EXPECT_EQ(host.statuses[0], L"Bilder verformen...");
    EXPECT_EQ(host.statuses[1], L"Bildüberlappungen ermitteln...");
}

TEST_F(Aligner, SameResultOnOneAndAllCores)
{
    const SRScene scene = makeRow(5, 400, 300, 28.0, 170, {0, -7, 4, 11, 0});
    fixFocal(28.0);
    std::vector<std::vector<std::unique_ptr<PanoImage>>> runs;
    for (int cores : {1, 0}) {
        // 1 forces a single core, 0 lifts the override again. The results are compared exactly,
        // not within a tolerance, because the split into threads must not influence them.
        FuncThread::overrideNumberOfCores(cores);
        runs.push_back(scene.renderAll());
        auto images = raw(runs.back());
        OldSingleRowAlign a;
        a.init(false, &pc, false, false, nullptr);
        ASSERT_TRUE(a.align(&images, false));
    }
    for (size_t k = 0; k < runs[0].size(); ++k) {
        EXPECT_EQ(runs[0][k]->srState.offsetX, runs[1][k]->srState.offsetX) << k;
        EXPECT_EQ(runs[0][k]->srState.offsetY, runs[1][k]->srState.offsetY) << k;
        EXPECT_TRUE(samePixels(*runs[0][k], *runs[1][k])) << k;
    }
}

TEST_F(Aligner, CancelReturnsFalseWithImagesUnchanged)
{
    struct Case {
        const char* name;
        bool refineFocal;
        int searchMode;
    };
    const Case cases[] = {{"no estimate", false, 0}, {"estimate", true, 0}, {"fixed focal", true, 2}};
    const SRScene scene = makeRow(3, 240, 180, 24.0, 100, {0, 5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto views = scene.renderAll();
        auto images = raw(views);
        // A marker that the run would overwrite if it placed any pair before noticing the cancel.
        for (PanoImage* img : images)
            img->srState.offsetX = 7;
        auto before = scene.renderAll();
        pc.focalSearchMode = c.searchMode;
        // With a limit of 0 the very first poll reports a cancel (0 >= 0). The poll count lives in
        // the host and carries over between the cases, so it is reset along with the limit.
        host.cancelAfter = 0;
        host.cancelPolls = 0;
        OldSingleRowAlign a;
        a.init(c.refineFocal, &pc, false, false, nullptr);
        EXPECT_FALSE(a.align(&images, false));
        for (size_t k = 0; k < images.size(); ++k) {
            EXPECT_TRUE(samePixels(*images[k], *before[k])) << k;
            EXPECT_FALSE(images[k]->srState.focalCorrected);
            EXPECT_EQ(images[k]->srState.offsetX, 7);
        }
    }
}

TEST_F(Aligner, CancelDuringTheWarpStopsTheRun)
{
    const SRScene scene = makeRow(4, 240, 180, 24.0, 100, {0});
    auto views = scene.renderAll();
    auto images = raw(views);
    fixFocal(24.0);
    host.cancelAfter = 2; // start poll and the first image pass
    OldSingleRowAlign a;
    a.init(false, &pc, false, false, nullptr);
    EXPECT_FALSE(a.align(&images, false));
    // The third poll sees 2 >= 2 and cancels. Unlike a cancel at the start, this leaves a partly
    // processed row: image 0 is already warped, image 3 is not, and image 1 has no placement.
    EXPECT_TRUE(images[0]->srState.focalCorrected);
    EXPECT_FALSE(images[3]->srState.focalCorrected);
    EXPECT_FALSE(images[1]->srState.aligned);
}

TEST_F(Aligner, OneImageOrNoneSucceedsAtOnce)
{
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, nullptr);
    std::vector<PanoImage*> none;
    EXPECT_TRUE(a.align(&none, false));

    auto one = flat(0, 0, 90, 60);
    const PanoImage before(one.get());
    std::vector<PanoImage*> single{one.get()};
    EXPECT_TRUE(a.align(&single, false));
    EXPECT_FALSE(one->srState.focalCorrected);
    EXPECT_TRUE(samePixels(*one, before));
    EXPECT_EQ(one->srState.offsetX, 0);
    // Without a warp the corners span the image's own 90 x 60 rectangle: right edge at 90, bottom
    // edge at 60, corner 4 at the bottom left.
    const _cornerstruct& c = one->srState.corners;
    EXPECT_EQ(c.x2, 90);
    EXPECT_EQ(c.y3, 60);
    EXPECT_EQ(c.x4, 0);
    EXPECT_EQ(c.y4, 60);
}

TEST_F(Aligner, DocumentModeAlignsWithoutWarping)
{
    auto l = flat(0, 0, 300, 200), r = flat(180, 6, 300, 200);
    std::vector<PanoImage*> images{l.get(), r.get()};
    // This flag turns the warp off, so the images keep their width of 300 and the expected overlap
    // follows directly from the crops: 300 - 180 = 120, with the right one 6 rows lower.
    pc.flatTaskA = true;
    OldSingleRowAlign a;
    a.init(false, &pc, false, false, nullptr);
    ASSERT_TRUE(a.align(&images, false));
    EXPECT_FALSE(l->srState.focalCorrected);
    EXPECT_EQ(l->width, 300);
    EXPECT_NEAR(r->srState.offsetX, 120, 1);
    EXPECT_NEAR(r->srState.offsetY, 6, 1);
    EXPECT_EQ(r->srState.corners.x3, 300);
}

TEST_F(Aligner, KeptOffsetsSurviveAndAreMarkedAligned)
{
    const SRScene scene = makeRow(3, 240, 180, 24.0, 100, {0});
    auto views = scene.renderAll();
    auto images = raw(views);
    images[1]->srState.offsetX = 77;
    images[1]->srState.offsetY = -3;
    images[2]->srState.offsetX = 55;
    fixFocal(24.0);
    OldSingleRowAlign a;
    // The fourth init argument, true only in this test, makes align keep the offsets already
    // stored. The warp still runs, and the images after the first are still marked as aligned.
    a.init(true, &pc, false, true, nullptr);
    ASSERT_TRUE(a.align(&images, false));
    EXPECT_EQ(images[1]->srState.offsetX, 77);
    EXPECT_EQ(images[1]->srState.offsetY, -3);
    EXPECT_EQ(images[2]->srState.offsetX, 55);
    EXPECT_FALSE(images[0]->srState.aligned);
    EXPECT_TRUE(images[1]->srState.aligned);
    EXPECT_TRUE(images[2]->srState.aligned);
    EXPECT_TRUE(images[2]->srState.focalCorrected);
}

TEST_F(Aligner, WarpUsesTheConfiguredCorrections)
{
    struct Case {
        const char* name;
        bool legacy;
        int barrelMode, barrel, falloffMode;
        double amount, shape;
        double wantBarrel, wantAmount, wantShape;
    };
    // A configured strength counts only while its mode is on: the plain case sets barrel 25 and
    // falloff 0.3 / 0.5 with both modes 0, and the warp has to behave as if all three were 0.
    const Case cases[] = {
        {"plain", false, 0, 25, 0, 0.3, 0.5, 0.0, 0.0, 0.0},
        {"barrel and falloff on", false, 1, 25, 2, 0.3, 0.5, 25.0, 0.3, 0.5},
        {"legacy geometry", true, 1, 25, 1, 0.3, 0.5, 25.0, 0.3, 0.5},
    };
    const SRScene scene = makeRow(2, 240, 180, 24.0, 100, {0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto views = scene.renderAll();
        auto images = raw(views);
        auto expected = scene.render(0);
        fixFocal(24.0);
        // Set by hand because the reference warp below uses pc before align has copied
        // userFocalLength into it.
        pc.focalLength = 24.0;
        pc.srBarrelMode = c.barrelMode;
        pc.barrelDistortion = c.barrel;
        pc.srFalloffMode = c.falloffMode;
        pc.srFalloffAmount = c.amount;
        pc.srFalloffValue2 = c.shape;
        // The reference must come from the same warp function that init's third argument selects
        // for the run. Both functions take the falloff shape before the amount.
        if (c.legacy)
            ASSERT_TRUE(expected->focal_correction_old(&pc, 24.0, c.wantBarrel, nullptr, c.wantShape, c.wantAmount,
                                                       true, true, false, nullptr));
        else
            ASSERT_TRUE(expected->focal_correction(&pc, 24.0, c.wantBarrel, nullptr, c.wantShape, c.wantAmount,
                                                   nullptr, true, true, false, nullptr));
        OldSingleRowAlign a;
        a.init(false, &pc, c.legacy, false, nullptr);
        ASSERT_TRUE(a.align(&images, false));
        EXPECT_TRUE(samePixels(*images[0], *expected));
    }
}

TEST_F(Aligner, FailedWarpFailsTheRun)
{
    // The crops overlap by 200 - 120 = 80 pixels, or 40 %, well inside the 10 to 70 % limits, so
    // the failure comes from the warp and not from the pair search.
    auto l = flat(0, 0, 200, 150), r = flat(120, 0, 200, 150);
    std::vector<PanoImage*> images{l.get(), r.get()};
    fixFocal(0.0); // no focal distance: no plane to warp from
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, nullptr);
    EXPECT_FALSE(a.align(&images, false));
}

TEST_F(Aligner, NeighbourOffsetCases)
{
    struct Case {
        const char* name;
        int w, h;        // left size
        int rw, rh;      // right size
        int dx, dy;      // right's view of the plane against the left's
        int maxVert;     // MaxVertOffset
        int overlap, offset;
    };
    // The expected overlap is the left width minus dx, whatever the right width is: 320 - 200 =
    // 120 for the 250 wide right image. The expected offset is dy. A shift of 20 rows is found
    // with MaxVertOffset 10, so that setting is not a limit in full-size pixels.
    const Case cases[] = {
        {"small images, factor 1", 100, 80, 100, 80, 55, 3, 10, 45, 3},
        {"refined from factor 4", 400, 300, 400, 300, 230, -12, 10, 170, -12},
        {"right image lower", 320, 240, 320, 240, 100, 17, 10, 220, 17},
        {"right image shorter", 320, 240, 320, 200, 150, 20, 10, 170, 20},
        {"narrower right image", 320, 240, 250, 240, 200, -5, 10, 120, -5},
        {"no vertical search", 300, 200, 300, 200, 140, 0, 0, 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.stitch.MaxVertOffset = c.maxVert;
        auto l = flat(0, 0, c.w, c.h), r = flat(c.dx, c.dy, c.rw, c.rh);
        // A stale value that alignImage has to replace, neither keeping it nor using it as a hint.
        r->srState.offsetX = 999;
        ASSERT_TRUE(OldSingleRowAlign::alignImage(l.get(), r.get(), false));
        EXPECT_NEAR(r->srState.offsetX, c.overlap, 1);
        EXPECT_NEAR(r->srState.offsetY, c.offset, 1);
        EXPECT_TRUE(r->srState.aligned);
    }
}

TEST_F(Aligner, UnrelatedImagesStillGetAPlacementWithinTheLimits)
{
    // The crops lie thousands of pixels apart and share no content. alignImage still returns true
    // and sets the flag, so success alone does not prove that two images belong together.
    auto l = flat(0, 0, 200, 150), r = flat(5000, 9000, 200, 150);
    ASSERT_TRUE(OldSingleRowAlign::alignImage(l.get(), r.get(), false));
    // Reduction 2: overlap between (10 % + 1 px) and 70 % of the reduced width.
    EXPECT_GE(r->srState.offsetX, 20 - 2);
    // 70 % of 200 is 140; the extra 2 is one pixel at reduction 2.
    EXPECT_LE(r->srState.offsetX, 140 + 2);
    EXPECT_TRUE(r->srState.aligned);
}

TEST_F(Aligner, UnfilledSettingsBlockUsesTheDefaults)
{
    // Assigned in place, so the global settings pointer still refers to this block and the aligner
    // reads the unfilled values.
    host.stitch = _STITCHCONFIG{};
    auto l = flat(0, 0, 300, 200), r = flat(170, -9, 300, 200);
    ASSERT_TRUE(OldSingleRowAlign::alignImage(l.get(), r.get(), false));
    EXPECT_NEAR(r->srState.offsetX, 130, 1);
    EXPECT_NEAR(r->srState.offsetY, -9, 1);
}
