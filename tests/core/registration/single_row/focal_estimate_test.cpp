/*
 * Checks the focal length search of OldSingleRowAlign on rendered rows whose true focal length is
 * known. load renders a scene into memory and also writes each view as a bitmap, because the
 * search fails without its temporary files. Tests then call RefineFocalLength directly, or align
 * for the full run, and read the outcome from pc: the focal length, the search mode and the search
 * result. The last test needs no images and steps the sweep's loop functions by hand through
 * Probe.
 */
#include "core/image/bmp_io.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/old_single_row_align.h"
#include "fake_host.h"
#include "tests/scenes/sr_scene.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

// Exposes the sweep state.
struct Probe : OldSingleRowAlign {
    using OldSingleRowAlign::bestFocal;
    using OldSingleRowAlign::currentFocal;
    using OldSingleRowAlign::fineHigh;
    using OldSingleRowAlign::fineLow;
    using OldSingleRowAlign::lowerFocal;
    using OldSingleRowAlign::phaseEnd;
    using OldSingleRowAlign::phaseStart;
    using OldSingleRowAlign::upperFocal;
};

struct FocalEstimate : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        fc_static_init();
    }
    // Renders the row and writes every view as its temporary file.
    void load(const SRScene& scene)
    {
        // Replacing views frees the images of an earlier load, so the borrowed pointers and the
        // file list are rebuilt with it.
        views = scene.renderAll();
        images.clear();
        files.clear();
        for (size_t k = 0; k < views.size(); ++k) {
            images.push_back(views[k].get());
            _TmpImgFile f;
            f.path = dir.file("view" + std::to_string(k) + ".bmp");
            // ASSERT_TRUE returns from the enclosing function, which is why load has to be void.
            ASSERT_TRUE(BmpIO::saveAsRGBBMP(views[k].get(), f.path.c_str(), true));
            files.push_back(f);
        }
    }
    // Runs only the search, over the whole row, without the warp and placement that align adds.
    // The last argument is an inclusive index, hence size - 1.
    bool estimate()
    {
        OldSingleRowAlign a;
        a.init(true, &pc, false, false, &files);
        return a.RefineFocalLength(&images, 0, int(images.size()) - 1);
    }
    FakeHost host;
    TempDir dir;
    _panoconfig pc;
    std::vector<std::unique_ptr<PanoImage>> views;
    std::vector<PanoImage*> images;
    std::vector<_TmpImgFile> files;
};

} // namespace

TEST_F(FocalEstimate, LandsNearTheTrueFocalLength)
{
    struct Case {
        double focal;
        int step;
    };
    for (const Case c : {Case{24.0, 190}, Case{17.0, 170}}) {
        SCOPED_TRACE(c.focal);
        load(makeRow(3, 480, 360, c.focal, c.step, {0, 6, -4}));
        // The search leaves mode 2 behind, which would make the second case take a fixed focal
        // length instead of searching.
        pc = _panoconfig{};
        OldSingleRowAlign a;
        a.init(true, &pc, false, false, &files);
        ASSERT_TRUE(a.align(&images, false));
        EXPECT_NEAR(pc.focalLength, c.focal, 0.05 * c.focal);
        EXPECT_EQ(pc.focalSearchMode, 2);
        EXPECT_EQ(pc.focalSearchResult, 0);
        // The run then warps with the estimate and places the pairs.
        for (int k = 1; k < 3; ++k) {
            // Scene offsets are given per view, stored offsets between neighbours: {0, 6, -4}
            // yields 6 - 0 = 6 for image 1 and -4 - 6 = -10 for image 2.
            EXPECT_NEAR(images[k]->srState.offsetY, 6 * (k == 1) - 10 * (k == 2), 2) << k;
            EXPECT_TRUE(images[k]->srState.aligned);
        }
    }
}

TEST_F(FocalEstimate, RangeModeStaysWithinItsRange)
{
    load(makeRow(2, 480, 360, 24.0, 190, {0}));
    pc.focalSearchMode = 1;
    pc.userFocalLength = 27.0;
    pc.focalSearchRange = 20; // 21.6 .. 32.4: bounds 21 and 32
    ASSERT_TRUE(estimate());
    EXPECT_GE(pc.focalLength, 21.0);
    EXPECT_LE(pc.focalLength, 32.0);
    EXPECT_NEAR(pc.focalLength, 24.0, 1.2);
    // The range search reports 1, while the search with a default configuration reports 0.
    EXPECT_EQ(pc.focalSearchResult, 1);
    // The images leave the estimate unwarped.
    for (PanoImage* img : images) {
        EXPECT_FALSE(img->srState.focalCorrected);
        EXPECT_EQ(img->width, 480);
    }
}

TEST_F(FocalEstimate, FixedModeOnlyTakesTheGivenFocalLength)
{
    load(makeRow(2, 240, 180, 24.0, 100, {0}));
    pc.focalSearchMode = 2;
    pc.userFocalLength = 33.0;
    // Arbitrary markers: a real search resets the barrel value to 0, so finding 7 and 12 unchanged
    // shows that fixed mode skips that work.
    pc.focalSearchResult = 7;
    pc.barrelDistortion = 12;
    ASSERT_TRUE(estimate());
    EXPECT_DOUBLE_EQ(pc.focalLength, 33.0);
    EXPECT_EQ(pc.focalSearchResult, 7);
    EXPECT_EQ(pc.barrelDistortion, 12);
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_FALSE(images[0]->srState.focalCorrected);
}

TEST_F(FocalEstimate, ChoosesTheMiddlePairFirst)
{
    load(makeRow(7, 160, 120, 24.0, 60, {0}));
    pc.srBarrelMode = 3;
    pc.barrelDistortion = 30;
    ASSERT_TRUE(estimate());
    ASSERT_GE(host.statuses.size(), 3u);
    // The texts count images from 1. Of the indices 0 to 6 the middle pair is 3 and 4, shown as 4
    // and 5.
    EXPECT_EQ(host.statuses[0], L"Bild 4 verformen...");
    EXPECT_EQ(host.statuses[1], L"Bild 5 verformen...");
    EXPECT_EQ(host.statuses[2], L"Überlappung Bild 4 und 5 suchen...");
    EXPECT_EQ(host.statuses.back(), L"Brennweite abschätzen...");
    EXPECT_TRUE(host.questions.empty());
    // The search discards the configured barrel correction: the value goes from 30 to 0 and the
    // mode from 3 to 2.
    EXPECT_EQ(pc.barrelDistortion, 0);
    EXPECT_EQ(pc.srBarrelMode, 2);
}

TEST_F(FocalEstimate, SmallOverlapAsksBeforeSweeping)
{
    // Lowered from the fixture's 10 so that an overlap of about 12 % lies clearly inside the
    // limits and the question decides the outcome.
    host.stitch.MinOverlap = 5;
    for (int answer : {kAnswerNo, kAnswerYes}) {
        SCOPED_TRACE(answer);
        // About 12 % overlap at the default focal length.
        load(makeRow(2, 240, 180, 24.0, 186, {0}));
        pc = _panoconfig{};
        host.questions.clear();
        host.answer = answer;
        ASSERT_TRUE(estimate());
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0],
                  L"Achtung|Nur sehr kleine Überlappungen gefunden!\nTrotzdem versuchen Brennweite zu bestimmen?");
        // Answering no is not a failure: the call still returns true, but the mode stays 0 and the
        // focal length keeps its 40. Only yes leads to a sweep and mode 2.
        EXPECT_EQ(pc.focalSearchMode, answer == kAnswerYes ? 2 : 0);
        if (answer == kAnswerNo) {
            EXPECT_DOUBLE_EQ(pc.focalLength, 40.0);
        }
        EXPECT_FALSE(images[1]->srState.focalCorrected);
    }
}

TEST_F(FocalEstimate, PairWithoutReducedOverlapLeavesTheFocalLength)
{
    load(makeRow(2, 480, 360, 24.0, 190, {0}));
    images[1]->srState.offsetX = 1; // below one reduced pixel
    pc.focalLength = 31.0;
    pc.srBarrelMode = 1;
    Probe a;
    a.init(true, &pc, false, false, &files);
    EXPECT_TRUE(a.RefineFocalLength(&images, 0));
    EXPECT_DOUBLE_EQ(pc.focalLength, 31.0);
    // A negative bestFocal means that no candidate was accepted, so the 31.0 stays. The modes
    // still change to 2 as after a successful search.
    EXPECT_LT(a.bestFocal, 0.0);
    EXPECT_EQ(pc.focalSearchMode, 2);
    EXPECT_EQ(pc.srBarrelMode, 2);
    // No overlap at all, or no pair: nothing to sweep.
    images[1]->srState.offsetX = 0;
    // The first call left mode 2, which would bypass the search.
    pc.focalSearchMode = 0;
    EXPECT_FALSE(a.RefineFocalLength(&images, 0));
    // Image 1 is the last of two and has no right neighbour to pair with.
    EXPECT_FALSE(a.RefineFocalLength(&images, 1));
}

TEST_F(FocalEstimate, MissingTemporaryFilesFailTheEstimate)
{
    load(makeRow(2, 240, 180, 24.0, 100, {0}));
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, nullptr);
    EXPECT_FALSE(a.RefineFocalLength(&images, 0, 1));
    // The list itself is complete here, but one path leads to no file. Going through align shows
    // that a failed estimate fails the whole run.
    files[1].path = dir.file("missing.bmp");
    OldSingleRowAlign b;
    b.init(true, &pc, false, false, &files);
    EXPECT_FALSE(b.align(&images, false));
}

TEST_F(FocalEstimate, CancelDuringThePairChoiceReturnsFalse)
{
    load(makeRow(3, 240, 180, 24.0, 100, {0}));
    host.cancelAfter = 1; // after the first pre-warped image
    OldSingleRowAlign a;
    a.init(true, &pc, false, false, &files);
    EXPECT_FALSE(a.RefineFocalLength(&images, 0, 2));
    // A cancelled search leaves mode and focal length untouched, so a later run searches again
    // instead of taking 40 as fixed.
    EXPECT_EQ(pc.focalSearchMode, 0);
    EXPECT_DOUBLE_EQ(pc.focalLength, 40.0);
}

TEST_F(FocalEstimate, SweepPhases)
{
    struct Case {
        const char* name;
        int phase;
        double start, low, high, fineLow, fineHigh;
        int steps;       // candidates the phase visits
        double last;     // last candidate
    };
    // Below 80 the step is 1, above it 5 %: 100, 95, 90.25, 85.7375 going down, and 76 to 80 by 1,
    // then 84, 88.2, 92.61, 97.2405 going up. The fine phase divides its range by ten but steps at
    // least 0.25, so 39.5 to 40.5 gives five candidates, and an upper bound of 40 leaves three.
    const Case cases[] = {
        {"down below 80 by 1", 0, 40.0, 10.0, 280.0, 0, 0, 31, 10.0},
        {"down from 100 by a twentieth", 0, 100.0, 85.0, 280.0, 0, 0, 4, 85.7375},
        {"up into steps of a twentieth", 1, 76.0, 10.0, 100.0, 0, 0, 9, 97.2405},
        {"fine range in tenths", 2, 0, 10.0, 280.0, 36.0, 46.0, 11, 46.0},
        {"fine range at least a quarter", 2, 0, 10.0, 280.0, 39.5, 40.5, 5, 40.5},
        {"fine range clamped to the bounds", 2, 0, 10.0, 40.0, 39.5, 40.7, 3, 40.0},
        {"phase 3 never runs", 3, 40.0, 10.0, 280.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        p.lowerFocal = c.low;
        p.upperFocal = c.high;
        p.fineLow = c.fineLow;
        p.fineHigh = c.fineHigh;
        // Phases 0 and 1 start at the sweep start, which the sweep sets; the
        // phase limits are what for_init leaves.
        p.for_init(c.phase);
        if (c.phase < 2) {
            p.phaseStart = c.start;
            p.currentFocal = c.start;
        }
        int steps = 0;
        double last = 0;
        // The limit of 1000 ends the loop should a phase never finish. last is taken inside the
        // body because currentFocal may already lie beyond the bound once the condition fails.
        for (; p.for_condition(c.phase) && steps < 1000; p.for_inc(c.phase)) {
            last = p.currentFocal;
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_NEAR(last, c.last, 1e-6);
    }
}
