/*
 * Runs ImageAdjustment from end to end on synthetic panoramas whose true orientations and focal
 * length are known. A typical test fills a SceneSpec, builds a SyntheticScene from it, calls
 * bundleAdjust on the scene's pair set and compares what the run left in the images and pairs with
 * the truth. The run works in place, so counts needed for a comparison are taken before it. Focal
 * bounds, fitted lens terms and the core count are shared outside the objects, which is why some
 * tests check or restore them. Near the end, the static rules are called directly with small
 * tables.
 */
#include "core/image/thread_pool.h"
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/adjust/bundle_model.h"
#include "core/registration/image_distortion.h"
#include "core/registration/solver/sparse_lm.h"
#include "tests/scenes/synthetic_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orx::OxRegistration {
namespace {

using test::SceneSpec;
using test::SyntheticScene;

// The adjustment works on the scene's own images through this pointer, so the scene must outlive
// it. The two zeros stand where other tests pass the lower and upper focal bounds; the final 100
// is the number of pixels per millimetre.
ImageAdjustment makeAdjustment(SyntheticScene& s, double defaultFocal, int lensType = 0)
{
    return ImageAdjustment(&s.images, 0.0, 0.0, defaultFocal, lensType, 100.0);
}

struct RecoveryCase {
    const char* name;
    int rows, perRow;
    double pitchStep, hfov;
    // Multiplies the true focal length to give the start value: 0.9 starts 10 % too short, 1.08
    // starts 8 % too long.
    double startFocalFactor;
};

class SceneRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(SceneRecovery, RecoversOrientationsAndFocalLength)
{
    const RecoveryCase& c = GetParam();
    SceneSpec spec;
    spec.rows = c.rows;
    spec.perRow = c.perRow;
    spec.rowPitchStep = c.pitchStep;
    spec.hfov = c.hfov;
    SyntheticScene scene(spec);
    // A chain through n images has n - 1 pairs. Asking for more makes sure that the pairs close at
    // least one loop: ten images in one row need ten pairs or more.
    ASSERT_GT(scene.set.pairCount, c.rows * c.perRow - 1);
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal() * c.startFocalFactor);
    EXPECT_EQ(adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, false, false, false), 1);
    EXPECT_TRUE(scene.allFinite());
    // The least-squares optimum is reached: no worse than the truth itself,
    // which with 0.3 px noise lies about 0.1 degree from it.
    EXPECT_LE(scene.costNow(), scene.costAtTruth() * 1.001);
    // Matched points fix only how the images lie to each other, and a common turn of the whole
    // scene leaves the cost unchanged. The check therefore uses relative rotations, not absolute
    // ones.
    EXPECT_LT(scene.worstRelativeRotationError(), 0.15);
    EXPECT_NEAR(scene.estimatedFocal() / scene.trueFocal(), 1.0, 0.002);
    // With 0.3 px noise the written errors stay small: percent of width / 1.5.
    EXPECT_LT(scene.set.rmsError, 0.3 / 400.0 * 100.0 / 1.5 * 3.0);
    // Lens type 0 fits no lens terms, so the run must not leave an image marked as distorted.
    for (const BaseImage* img : scene.images)
        EXPECT_FALSE(img->hasDistortion);
}

// The rows cover focal starts on both sides of the truth and one to three rows of images. The
// lambda turns each name into the test's suffix, so names must be unique and hold only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneRecovery,
                         ::testing::Values(RecoveryCase{"OneRow", 1, 10, 0.0, 60.0, 0.9},
                                           RecoveryCase{"ThreeRows", 3, 8, 35.0, 70.0, 1.08},
                                           RecoveryCase{"NarrowLens", 2, 14, 22.0, 40.0, 0.95}),
                         [](const auto& info) { return std::string(info.param.name); });

// The placement rounds of a 40-image scene each converge in a handful of
// iterations (a fit of the ray angle alone, whose Gauss-Newton model
// overshoots, took about 50 per solve and ended several at the cap), and
// they end at the least-squares optimum.
TEST(BundleAdjustment, PlacementSolvesConvergeInAFewIterations)
{
    SceneSpec spec;
    spec.rows = 4;
    spec.perRow = 10;
    spec.rowPitchStep = 30.0;
    spec.hfov = 60.0;
    SyntheticScene scene(spec);
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal() * 0.95);
    EXPECT_EQ(adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, false, false, false, false), 1);
    // Guards the ratio below: a run with only a few solves would say little about the placement
    // rounds.
    EXPECT_GT(adj.totalSolves(), 10);
    // The limit is on the average: 12 solves may take 120 iterations together. One slow solve
    // could hide in it, so the stop reason of the last solve is checked as well.
    EXPECT_LE(adj.totalIterations(), 10 * adj.totalSolves());
    EXPECT_NE(adj.lastStopReason(), SLM_STOP_MAX_ITERATIONS);
    EXPECT_LE(scene.costNow(), scene.costAtTruth() * 1.001);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.05);
}

TEST(BundleAdjustment, CleaningRemovesExactlyTheInjectedOutliers)
{
    SceneSpec spec;
    spec.rows = 2;
    spec.perRow = 8;
    spec.rowPitchStep = 35.0;
    spec.hfov = 70.0;
    // Six pairs with two bad points each, moved by 20 px, which is far outside the 0.3 px noise of
    // the true points.
    spec.outlierPairs = 6;
    spec.outliersPerPair = 2;
    spec.outlierShift = 20.0;
    SyntheticScene scene(spec);
    // Without outliers the search for survivors below would pass without testing anything.
    ASSERT_FALSE(scene.outliers.empty());
    int before = 0;
    for (const auto* p : scene.set.pairs)
        before += p->inlierCount;
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    // The third flag is the only one that differs from the call in SceneRecovery; it turns the
    // cleaning on.
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, true, false, false);
    int after = 0;
    for (const auto* p : scene.set.pairs)
        after += p->inlierCount;
    // Every outlier is gone.
    for (const auto& o : scene.outliers)
        for (int i = 0; i < o.pair->inlierCount; ++i)
            EXPECT_FALSE(o.pair->inliers[i].xA == o.xA && o.pair->inliers[i].yA == o.yA)
                << "outlier kept at " << o.xA << "," << o.yA;
    // The per-pair pass also trims each pair's upper tail (squared errors
    // above median + deviation), by design some 10-20 % of good points.
    const int removed = before - after;
    // With 1000 points before and 12 outliers, 12 to 212 removed points are accepted. The upper
    // limit catches a cleaning that eats into the good points beyond the intended trimming.
    EXPECT_GE(removed, int(scene.outliers.size()));
    EXPECT_LE(removed, int(scene.outliers.size()) + before / 5);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.15);
    EXPECT_NEAR(scene.estimatedFocal() / scene.trueFocal(), 1.0, 0.002);
}

// A false link between images 0 and 5 of a ring of ten, 180 degrees apart:
// its points are the points of a true pair, assigned to the wrong image.
OxMatching::MatchingImgPair* addFalseLink(SyntheticScene& scene, const SceneSpec& spec)
{
    // Side A is copied as it is and side B is mirrored through the centre of a 400 by 300 frame:
    // (350, 100) becomes (50, 200). Mirroring equals a half turn about the optical axis, so the
    // link is consistent in itself and contradicts only the rest of the ring. That is why it shows
    // up as a jump in the error and not as a few bad points.
    auto* donor = scene.set.pairs[3];
    const tpoint size{spec.width, spec.height};
    auto* bad = new OxMatching::MatchingImgPair(nullptr, 0, 5, size, size, 1.0, 1.0, nullptr, nullptr);
    for (int i = 0; i < donor->inlierCount; ++i)
        bad->addInlier(donor->inliers[i].xA, donor->inliers[i].yA, 400 - donor->inliers[i].xB,
                       300 - donor->inliers[i].yB, false, false);
    bad->acceptedCount = 8; // weaker than every true pair, so placed late
    // The pair must be entered in both the match and the set, and pairCount is kept in step with
    // the vector by hand. The rollback test later expects it to be gone from both.
    scene.match->addMatchingImgPair(bad);
    scene.set.pairs.push_back(bad);
    scene.set.pairCount++;
    return bad;
}

TEST(BundleAdjustment, RollbackDeletesAPairThatMakesTheErrorExplode)
{
    SceneSpec spec;
    spec.rows = 1;
    spec.perRow = 10;
    SyntheticScene scene(spec);
    auto* bad = addFalseLink(scene, spec);
    // Taken with the false link already in, so one pair less afterwards means that the false link
    // went and every true pair stayed.
    const int pairsBefore = scene.set.pairCount;

    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, false, false, false);
    EXPECT_EQ(scene.set.pairCount, pairsBefore - 1);
    // Only the address is compared; the pair may already be deleted, so it must not be followed
    // here.
    EXPECT_EQ(std::find(scene.set.pairs.begin(), scene.set.pairs.end(), bad), scene.set.pairs.end());
    EXPECT_EQ(scene.match->getMatchingPair(0, 5), nullptr);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.15);
}

// A zoom group's factor is refitted by every solve that links the group; a
// solve undone for its exploding error must undo that factor with the
// placements, or the next solves start from it (here the false link drives
// the group of image 5, taken at the others' zoom, to its bound of 3).
const ImageAdjustment* watched = nullptr;
// The progress callback captures nothing, so it reaches the adjustment and records its extremes
// through these variables. A test that uses them must set them before the run.
double watchedLow = 1.0, watchedHigh = 1.0;

TEST(BundleAdjustment, RollbackAlsoUndoesTheZoomFactorItsSolveFitted)
{
    SceneSpec spec;
    spec.rows = 1;
    spec.perRow = 10;
    SyntheticScene scene(spec);
    addFalseLink(scene, spec);
    const int pairsBefore = scene.set.pairCount;

    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    // A group of -1 leaves an image on the shared focal length. Only image 5 gets a group, so its
    // factor depends on the links of that one image.
    std::vector<int> groups(scene.images.size(), -1);
    groups[5] = 0;
    adj.setFocalFactors(std::vector<double>(scene.images.size(), 1.0));
    adj.setFocalGroups(groups);
    watched = &adj;
    watchedLow = watchedHigh = 1.0;
    // Progress comes between the solves and within them.
    auto watch = [](int, int) {
        watchedLow = std::min(watchedLow, watched->focalFactor(5));
        watchedHigh = std::max(watchedHigh, watched->focalFactor(5));
    };
    adj.bundleAdjust(&scene.set, nullptr, watch, scene.match.get(), true, true, false, false, false);
    // The adjustment is local to this test, so the pointer is cleared before it can dangle.
    watched = nullptr;
    // If the link had stayed, the limits on the factor below would test nothing about the
    // rollback, so the test ends here.
    ASSERT_EQ(scene.set.pairCount, pairsBefore - 1) << "the false link was not undone";
    // The extremes cover every progress call. A single call that still saw the factor of the
    // undone solve would fail here, even if later solves brought it back to 1.
    EXPECT_GT(watchedLow, 0.99);
    EXPECT_LT(watchedHigh, 1.01);
    EXPECT_NEAR(adj.focalFactor(5), 1.0, 1e-3);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.15);
}

TEST(BundleAdjustment, NothingToAdjustIsAClearResult)
{
    SceneSpec spec;
    spec.perRow = 4;
    spec.hfov = 100.0;
    SyntheticScene scene(spec);
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    // A null set must give 0 like an empty one, and the null match next to it must do no harm
    // either.
    EXPECT_EQ(adj.bundleAdjust(nullptr, nullptr, nullptr, nullptr, true, false, true, false, false), 0);
    OxMatching::PairSet empty;
    EXPECT_EQ(adj.bundleAdjust(&empty, nullptr, nullptr, nullptr, true, false, true, false, false), 0);
    EXPECT_EQ(adj.bundleAdjust(&empty, nullptr, nullptr, nullptr, true, false, true, false, true), 0);
    // Pairs without accepted points: no start pair, nothing moves.
    for (auto* p : scene.set.pairs)
        p->acceptedCount = 0;
    // A copy, since the run works on the images in place. The yaw is then compared exactly: a
    // solve that moved it by a rounding error would already fail.
    const _ImageOrientation o = scene.images[1]->orientation;
    EXPECT_EQ(adj.bundleAdjust(&scene.set, nullptr, nullptr, nullptr, true, false, false, false, false), 0);
    EXPECT_EQ(scene.images[1]->orientation.yaw, o.yaw);
    // Starts at a value that no error can have, so the 0.0 expected below proves that adjust
    // writes its output even when it has no pairs.
    double error = -1.0;
    const int idx[2] = {0, 1};
    EXPECT_EQ(adj.adjust(2, idx, {}, false, 0, &error, true), 0);
    EXPECT_EQ(error, 0.0);
}

TEST(BundleAdjustment, UnderDeterminedPairEndsWithAStopReasonAndFiniteValues)
{
    // One pair whose points all lie on one line: focal length and the roll
    // about that line are not determined.
    std::vector<BaseImage*> images{new BaseImage(400, 300, PT_MASK8), new BaseImage(400, 300, PT_MASK8)};
    const tpoint size{400, 300};
    auto* pair = new OxMatching::MatchingImgPair(nullptr, 0, 1, size, size, 1.0, 1.0, nullptr, nullptr);
    // Both sides stay on the middle row, y = 150, and every point moves by the same 200 px: x =
    // 250 to 340 in A becomes 50 to 140 in B.
    for (int i = 0; i < 10; ++i)
        pair->addInlier(250.0 + 10 * i, 150.0, 50.0 + 10 * i, 150.0, false, false);
    std::vector<OxMatching::MatchingImage> none;
    OxMatching::ImageMatch match(&none, &none);
    match.addMatchingImgPair(pair);
    OxMatching::PairSet set;
    set.pairs.push_back(pair);
    set.pairCount = 1;
    // Images and pair are reused, so the second and third lens types start from whatever the run
    // before them left behind.
    for (int lensType : {0, 2, 4}) {
        ImageAdjustment adj(&images, 0.0, 0.0, 346.0, lensType, 100.0);
        EXPECT_EQ(adj.bundleAdjust(&set, nullptr, nullptr, &match, true, true, true, true, false), 1);
        // Any regular stop reason will do. The range check relies on these reasons being numbered
        // without gaps from SMALL_GRADIENT to STALLED; a new reason outside that range would fail
        // here.
        EXPECT_GE(adj.lastStopReason(), SLM_STOP_SMALL_GRADIENT);
        EXPECT_LE(adj.lastStopReason(), SLM_STOP_STALLED);
        for (const BaseImage* img : images) {
            EXPECT_TRUE(std::isfinite(img->orientation.yaw) && std::isfinite(img->orientation.pitch) &&
                        std::isfinite(img->orientation.roll));
            EXPECT_TRUE(std::isfinite(img->orientation.hfov));
            EXPECT_GT(img->orientation.hfov, 0.0);
        }
        // Cleaning is on and may shorten the list, so the loop reads inlierCount afresh instead of
        // assuming ten points.
        for (int i = 0; i < pair->inlierCount; ++i)
            EXPECT_TRUE(std::isfinite(pair->inliers[i].error));
        EXPECT_TRUE(std::isfinite(set.rmsError));
    }
    for (BaseImage* img : images)
        delete img;
}

TEST(BundleAdjustment, LensParametersDroppedWithTooFewPoints)
{
    SceneSpec spec;
    spec.perRow = 4;
    spec.hfov = 100.0;
    spec.pointsPerPair = 12;
    SyntheticScene scene(spec);
    const int idx[2] = {scene.set.pairs[0]->imgA, scene.set.pairs[0]->imgB};
    std::vector<OxMatching::MatchingImgPair*> pairs{scene.set.pairs[0]};
    // With 12 points against the 15 required, both types lose their fitted terms but end
    // differently: type 2 leaves the image without distortion, while type 3 keeps a distortion
    // object that carries the type with zero coefficients.
    for (int lensType : {2, 3}) {
        ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal(), lensType);
        // Set beforehand so that for type 2 the flag has to be cleared actively; a flag that was
        // false from the start would prove nothing.
        scene.images[size_t(idx[0])]->hasDistortion = true;
        double error = 0;
        adj.adjust(2, idx, pairs, true, lensType, &error, false); // 12 points < 3*2 + 9
        const BaseImage* img = scene.images[size_t(idx[0])];
        if (lensType == 2) {
            EXPECT_FALSE(img->hasDistortion);
        } else {
            ASSERT_TRUE(img->hasDistortion && img->distortion);
            double a, b, c, d;
            _tpointd s1, s2;
            int type;
            img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
            EXPECT_EQ(type, 3);
            EXPECT_EQ(a, 0.0);
            EXPECT_EQ(s2.x, 0.0);
        }
    }
}

TEST(BundleAdjustment, LensFitOnUndistortedSceneKeepsAccuracy)
{
    SceneSpec spec;
    spec.rows = 2;
    spec.perRow = 8;
    spec.rowPitchStep = 35.0;
    spec.hfov = 70.0;
    SyntheticScene scene(spec);
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal() * 1.05, 2);
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, false, false, false);
    ASSERT_TRUE(scene.images[0]->hasDistortion);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.1);
    // Looser than the 0.002 used without lens terms, because radial terms can take up part of a
    // change in focal length.
    EXPECT_NEAR(scene.estimatedFocal() / scene.trueFocal(), 1.0, 0.01);
}

// Control points lie only in the overlaps, here a quarter of the frame at
// each side. Fitted to 1 px of scatter there, all eight lens terms bend an
// undistorted frame by about 4 px; the r^2 term alone by a fifth of a pixel.
// The held terms keep their start values.
TEST(BundleAdjustment, FittingTheR2TermAloneKeepsAnUndistortedFrameTrue)
{
    SceneSpec spec;
    spec.perRow = 8;
    spec.hfov = 60.0;
    spec.noise = 1.0;
    SyntheticScene scene(spec);
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal(), 1);
    // Lens type 1 brings in all eight terms; this mask leaves only one of them free and holds the
    // other seven.
    adj.setFittedLensTerms(kLensTermD);
    adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, false, false, false);
    // The mask is shared by all solves. It must be back at all terms after the run, or the next
    // adjustment would silently fit only this one.
    EXPECT_EQ(slm_fitted_lens_terms, kAllLensTerms);
    const double f = scene.estimatedFocal();
    for (const BaseImage* img : scene.images) {
        ASSERT_TRUE(img->hasDistortion && img->distortion);
        double worst = 0;
        // An 11 by 11 grid measured from the image centre: in a 400 px wide frame gx = 0 gives x =
        // -200 and gx = 10 gives 200. The corners are included, where a radial term bends the most
        // and no control point may lie.
        for (int gx = 0; gx <= 10; ++gx)
            for (int gy = 0; gy <= 10; ++gy) {
                double x = (gx / 10.0 - 0.5) * img->width, y = (gy / 10.0 - 0.5) * img->height;
                // The distortion call overwrites x and y, so the undistorted position is kept for
                // the distance.
                const double x0 = x, y0 = y;
                img->distortion->applyDistortionAndLensType(&x, &y, f, true, false);
                worst = std::max(worst, std::hypot(x - x0, y - y0));
            }
        EXPECT_LT(worst, 1.0);
        double a, b, c, d;
        _tpointd s1, s2;
        int type;
        img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
        // The solver works with coefficients 1000 times larger than the stored ones, so a start
        // value of 0.001 is read back as 0.001 / 1000. Held terms are compared exactly, since they
        // must not be touched at all.
        EXPECT_EQ(a, 0.001 / 1000.0);
        EXPECT_EQ(b, 0.003 / 1000.0);
        EXPECT_EQ(c, 0.005 / 1000.0);
        // Shows that the free term was really fitted; otherwise the frame could look true merely
        // because nothing had changed.
        EXPECT_NE(d, 0.003 / 1000.0);
        for (double s : {s1.x, s1.y, s2.x, s2.y})
            EXPECT_EQ(s, 0.0008 / 1000.0);
    }
    EXPECT_LT(scene.worstRelativeRotationError(), 0.3);
}

TEST(BundleAdjustment, ReadjustStartsFromTheCurrentPlacement)
{
    SceneSpec spec;
    spec.perRow = 10;
    SyntheticScene scene(spec);
    for (size_t i = 0; i < scene.images.size(); ++i) {
        scene.images[i]->orientation = scene.truth[i];
        // The same yaw for every image turns the scene as a whole and costs nothing. The error to
        // repair is the roll, which is off by 0, 0.3 or 0.6 degrees in turn and so differs between
        // neighbours.
        scene.images[i]->orientation.yaw += 0.5;
        scene.images[i]->orientation.roll -= 0.3 * double(i % 3);
    }
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    EXPECT_EQ(adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), false, true, false, false, true), 1);
    EXPECT_LT(scene.worstRelativeRotationError(), 0.15);
    EXPECT_NEAR(scene.estimatedFocal() / scene.trueFocal(), 1.0, 0.002);
}

TEST(BundleAdjustment, FocalSearchRunsOnlyWhereAskedAndRestoresTheBounds)
{
    SceneSpec spec;
    spec.perRow = 5;
    spec.hfov = 90.0;
    spec.pointsPerPair = 20;
    spec.noise = 2.0; // enough error for the search to run
    struct Row {
        int lensType;
        double focalMm; // default focal length in millimetres
        bool searches;
    };
    // The first row has both conditions for a search, lens type 2 and a short focal length. Each
    // of the others breaks one: 18 mm is too long, and type 1 does not search.
    for (const Row& r : {Row{2, 10.0, true}, Row{2, 18.0, false}, Row{1, 10.0, false}}) {
        SyntheticScene scene(spec);
        const double f = scene.trueFocal();
        // The last argument is pixels per millimetre. Dividing f by f / 10 gives 10 mm, so the
        // millimetre value is set without changing the scene. This run without the search supplies
        // the solve count to compare with.
        ImageAdjustment plain(&scene.images, 0.5 * f, 1.5 * f, f, r.lensType, f / r.focalMm);
        plain.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), false, false, false, false, false);
        ImageAdjustment adj(&scene.images, 0.5 * f, 1.5 * f, f, r.lensType, f / r.focalMm);
        adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), false, false, false, true, false);
        EXPECT_EQ(adj.totalSolves() > plain.totalSolves(), r.searches) << r.lensType << " " << r.focalMm;
        if (r.searches) {
            // The search repeats the whole adjustment: where the plain run takes 1 solve, this one
            // must take 7.
            EXPECT_EQ(adj.totalSolves(), 7 * plain.totalSolves());
        }
        // These are shared variables that the search narrows while it runs. Left changed, they
        // would limit every later solve.
        EXPECT_EQ(min_focallength, 0.5 * f);
        EXPECT_EQ(max_focallength, 1.5 * f);
        EXPECT_EQ(default_focallength, f);
        EXPECT_TRUE(scene.allFinite());
    }
}

// Every image's orientation, then every inlier's error: what an adjustment
// leaves behind.
std::vector<double> adjustedState(const SyntheticScene& scene)
{
    // Four numbers per image, then one per remaining point. If cleaning kept a different number of
    // points, the vectors differ in length and compare unequal too.
    std::vector<double> r;
    for (const BaseImage* img : scene.images)
        r.insert(r.end(), {img->orientation.yaw, img->orientation.pitch, img->orientation.roll,
                           img->orientation.hfov});
    for (const auto* p : scene.set.pairs)
        for (int i = 0; i < p->inlierCount; ++i)
            r.push_back(p->inliers[i].error);
    return r;
}

TEST(BundleAdjustment, ResultsDoNotDependOnTheThreadCount)
{
    initFuncThreadMultiThreading();
    std::vector<std::vector<double>> results;
    for (int cores : {1, 3, 8}) {
        FuncThread::overrideNumberOfCores(cores);
        SceneSpec spec;
        spec.rows = 2;
        spec.perRow = 6;
        spec.rowPitchStep = 40.0;
        spec.hfov = 80.0;
        spec.outlierPairs = 2;
        // Rebuilt for each core count, because the run changes the orientations and removes
        // points. The same spec has to give the same scene, or the results could not be compared.
        SyntheticScene scene(spec);
        ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal() * 0.95);
        adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, true, true, false, false);
        results.push_back(adjustedState(scene));
    }
    // The override outlasts the loop and would reach later tests, so it is set back before the
    // checks.
    FuncThread::overrideNumberOfCores(0);
    // Exact equality, without a tolerance: sums must be formed in the same order however many
    // threads share the work, since another order would change the last bits.
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

// Large enough that the Jacobian's columns and the full evaluations go to
// the pool, with and without the lens columns (which read the shared
// matrices of every image).
TEST(BundleAdjustment, PooledJacobianColumnsGiveTheSerialResult)
{
    initFuncThreadMultiThreading();
    for (int lensType : {0, 1}) {
        SCOPED_TRACE(lensType);
        std::vector<std::vector<double>> results;
        for (int cores : {1, 8}) {
            FuncThread::overrideNumberOfCores(cores);
            SceneSpec spec;
            spec.rows = 3;
            spec.perRow = 10;
            spec.rowPitchStep = 30.0;
            spec.hfov = 60.0;
            spec.pointsPerPair = 100;
            SyntheticScene scene(spec);
            int points = 0;
            for (const auto* p : scene.set.pairs)
                points += p->inlierCount;
            // These two limits make sure that the 8-core pass really uses the pool. If the scene
            // shrank below them, both passes would run serially and agree without proving
            // anything.
            ASSERT_GT(7 * points, 16384);
            ASSERT_GT(points, 4096);
            // Starts near the truth with small uneven offsets, so that the readjustment has real
            // work to do on all images at once.
            for (size_t i = 0; i < scene.images.size(); ++i) {
                scene.images[i]->orientation = scene.truth[i];
                scene.images[i]->orientation.yaw += 0.4 * double(i % 4);
                scene.images[i]->orientation.pitch -= 0.3 * double(i % 3);
            }
            ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal() * 0.97, lensType);
            adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), false, false, false, false, true);
            std::vector<double> r = adjustedState(scene);
            // Added so that two runs which reach the same values by a different number of
            // iterations still count as different.
            r.push_back(adj.lastIterations());
            results.push_back(r);
        }
        EXPECT_EQ(results[1], results[0]);
    }
    FuncThread::overrideNumberOfCores(0);
}

TEST(BundleAdjustment, ImagesAddedPerStep)
{
    struct Row {
        int placed;
        bool thorough;
        int expected;
    };
    // The step changes between 14 and 15 placed images: up to 14 one image is added at a time,
    // from 15 on two in the thorough mode and ten otherwise.
    for (const Row& r : {Row{2, false, 1}, Row{14, false, 1}, Row{14, true, 1}, Row{15, true, 2},
                         Row{15, false, 10}, Row{200, false, 10}})
        EXPECT_EQ(ImageAdjustment::addNumImgsHeuristic(r.placed, r.thorough), r.expected) << r.placed;
}

TEST(BundleAdjustment, UndoRule)
{
    struct Row {
        // Listed in order of time; errorExplodes takes them the other way round, the new error
        // first.
        double previous, error;
        bool undone;
    };
    // An error of up to 10 stands however steep the rise, as 1 to 10 shows. Above 10 the ratio
    // decides: 6 to 13 is 2.17 times and stands, 4.6 to 10.5 is 2.28 times and is undone. With a
    // previous error of 0, anything above 10 is undone.
    for (const Row& r : {Row{3, 9, false}, Row{6, 13, false}, Row{5, 12, true}, Row{1, 10, false},
                         Row{4.6, 10.5, true}, Row{0, 10.01, true}})
        EXPECT_EQ(ImageAdjustment::errorExplodes(r.error, r.previous), r.undone) << r.previous << " -> " << r.error;
}

TEST(BundleAdjustment, OnePairIsPlacedThenAdjustedOnceInFull)
{
    SceneSpec spec;
    SyntheticScene scene(spec);
    // Cuts the set down to its first pair; pairCount does not follow the vector by itself.
    scene.set.pairs.resize(1);
    scene.set.pairCount = 1;
    ImageAdjustment adj = makeAdjustment(scene, scene.trueFocal());
    EXPECT_EQ(adj.bundleAdjust(&scene.set, nullptr, nullptr, scene.match.get(), true, false, false, false, false), 1);
    // One solve places the pair and a second one adjusts it in full; more would mean that the
    // final pass was repeated.
    EXPECT_EQ(adj.totalSolves(), 2);
    const int a = scene.set.pairs[0]->imgA, b = scene.set.pairs[0]->imgB;
    const double truth = test::rotationBetween(scene.truth[size_t(a)], scene.truth[size_t(b)]);
    EXPECT_NEAR(test::rotationBetween(scene.images[size_t(a)]->orientation, scene.images[size_t(b)]->orientation),
                truth, 0.15);
}

TEST(BundleAdjustment, ErrorSummary)
{
    const tpoint size{100, 100};
    OxMatching::MatchingImgPair a(nullptr, 0, 1, size, size, 1, 1, nullptr, nullptr);
    OxMatching::MatchingImgPair b(nullptr, 1, 2, size, size, 1, 1, nullptr, nullptr);
    a.addInlier(0, 0, 0, 0, false, false);
    a.addInlier(0, 0, 0, 0, false, false);
    a.inliers[0].error = 3.0;
    a.inliers[1].error = 4.0;
    OxMatching::PairSet set;
    // The set holds plain pointers to pairs on the stack, so it must not delete them.
    set.pairs = {&a, &b};
    set.pairCount = 2;
    ImageAdjustment::updateRMSER(&set);
    // The root of the mean square: (9 + 16) / 2 = 12.5, about 3.54. The pair without points gives
    // 0 and no division by zero. The set's value is taken over all points, so the empty pair does
    // not pull it down; a mean of the two pairs would be 1.77.
    EXPECT_DOUBLE_EQ(a.rmsError, std::sqrt(12.5));
    EXPECT_EQ(b.rmsError, 0.0);
    EXPECT_DOUBLE_EQ(set.rmsError, std::sqrt(12.5));
}

} // namespace
} // namespace orx::OxRegistration
