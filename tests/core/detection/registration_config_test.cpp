/*
 * Pins the values that registration settings take at each quality level and how they move between
 * levels. InitRegistrationConfig writes a whole block, while SetRegistrationQuality adjusts an
 * existing one and leaves some fields as they were, so the result can depend on the level the
 * block started from. One table of expected rows serves both paths, and the remaining tests cover
 * the differences, rejected input and the global block. Apart from the global block, which is only
 * read, each test works on a local one.
 */
#include "core/detection/registration_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

// The tests copy and compare blocks with memcpy and memcmp, and copying that way is defined only
// for trivially copyable types.
static_assert(std::is_trivially_copyable_v<_REGISTRATION_CONFIG>);
static_assert(std::is_standard_layout_v<_REGISTRATION_CONFIG>);

// One expected row. The table below fills it by position, so reordering members here without
// reordering the columns would silently shift values between fields of the same type.
struct LevelRow {
    int level;
    int detector;
    int dhipImageSize, worbImageSize, maxFeatures, kdMinChecks, kdMaxChecks, maxPairPoints;
    int dhipStep, ransacIterations, ransacIterations2;
    double floatRatioLimit;
    int exposureImageSize, maxExposureSamples;
};

// Every level as InitRegistrationConfig leaves it.
const LevelRow kLevels[] = {
    {0, 0, 700, 960, 1500, 200, 250, 15, 2, 2000, 1000, 0.772, 64, 100},
    {1, 0, 750, 1280, 2560, 200, 250, 30, 2, 2000, 1000, 0.772, 64, 100},
    {2, 0, 1024, 1440, 3600, 200, 400, 45, 2, 2000, 1000, 0.772, 64, 100},
    {3, 0, 720, 1600, 5120, 200, 600, 50, 1, 2000, 1000, 0.772, 64, 100},
    {-1, 0, 480, 500, 1000, 120, 225, 12, 2, 1200, 650, 0.775, 36, 12},
};

TEST(RegistrationConfig, InitGivesTheTableAtEveryLevel)
{
    for (const LevelRow& row : kLevels) {
        SCOPED_TRACE(row.level);
        _REGISTRATION_CONFIG c;
        // Fills the block with a non-zero pattern first, so a field that Init forgets shows up as
        // garbage instead of passing by chance as zero.
        std::memset(&c, 0xAB, sizeof c);
        EXPECT_TRUE(InitRegistrationConfig(&c, row.level));
        EXPECT_EQ(c.detector, 0);
        EXPECT_EQ(c.dhipImageSize, row.dhipImageSize);
        EXPECT_EQ(c.worbImageSize, row.worbImageSize);
        EXPECT_EQ(c.maxFeatures, row.maxFeatures);
        EXPECT_EQ(c.kdMinChecks, row.kdMinChecks);
        EXPECT_EQ(c.kdMaxChecks, row.kdMaxChecks);
        EXPECT_EQ(c.maxPairPoints, row.maxPairPoints);
        EXPECT_EQ(c.dhipStep, row.dhipStep);
        EXPECT_EQ(c.ransacIterations, row.ransacIterations);
        EXPECT_EQ(c.ransacIterations2, row.ransacIterations2);
        // Compared with a constant because it is 2500 at every level, unlike the two counts above.
        EXPECT_EQ(c.ransacIterations2Lens4, 2500);
        EXPECT_DOUBLE_EQ(c.floatRatioLimit, row.floatRatioLimit);
        EXPECT_EQ(c.exposureImageSize, row.exposureImageSize);
        EXPECT_EQ(c.maxExposureSamples, row.maxExposureSamples);
        EXPECT_EQ(c.qualityLevel, row.level);
        // Level-independent defaults.
        EXPECT_DOUBLE_EQ(c.dhipThreshold, 60.0);
        EXPECT_EQ(c.gridCells, 8);
        EXPECT_DOUBLE_EQ(c.kdDistanceLimit, 0.4);
        EXPECT_DOUBLE_EQ(c.guidedDistanceLimit, 0.34);
        EXPECT_DOUBLE_EQ(c.guidedRatioLimit, 0.79);
        EXPECT_EQ(c.hammingLimit, 69);
        EXPECT_DOUBLE_EQ(c.binaryRatioLimit, 0.78);
        EXPECT_DOUBLE_EQ(c.dhipMinResponse, 0.003);
        EXPECT_DOUBLE_EQ(c.dhipEdgeRatio, 2.9);
        EXPECT_TRUE(c.twoPassRansac);
        EXPECT_DOUBLE_EQ(c.skyWeightFactor, 0.12);
        EXPECT_TRUE(c.undoWorseSteps);
        EXPECT_TRUE(c.reservedFlag);
        EXPECT_DOUBLE_EQ(c.reservedValue1, 5.0);
        EXPECT_DOUBLE_EQ(c.reservedValue2, 1.5);
        // The fifth limit differs from the first four in both arrays, so a loop that wrote one
        // value throughout would fail.
        const double a[5] = {0.1, 0.1, 0.1, 0.1, 0.02};
        const double b[5] = {0.8, 0.8, 0.8, 0.8, 0.05};
        for (int i = 0; i < 5; ++i) {
            EXPECT_DOUBLE_EQ(c.lensLimitsA[i], a[i]);
            EXPECT_DOUBLE_EQ(c.lensLimitsB[i], b[i]);
        }
        EXPECT_EQ(c.reservedCount, 200);
        EXPECT_DOUBLE_EQ(c.exposureSampleFraction, 0.2);
        EXPECT_EQ(c.maxTotalExposureSamples, 10000);
    }
}

TEST(RegistrationConfig, SetQualityFromLevelOneReachesEveryRow)
{
    for (const LevelRow& row : kLevels) {
        SCOPED_TRACE(row.level);
        _REGISTRATION_CONFIG c;
        // Starts each row afresh from level 1, so no row depends on the one before it.
        InitRegistrationConfig(&c, 1);
        // The return value reports a change: level 1 is already in place and gives false, while
        // the other four rows give true.
        EXPECT_EQ(SetRegistrationQuality(&c, row.level), row.level != 1);
        EXPECT_EQ(c.dhipImageSize, row.dhipImageSize);
        EXPECT_EQ(c.worbImageSize, row.worbImageSize);
        EXPECT_EQ(c.maxFeatures, row.maxFeatures);
        EXPECT_EQ(c.kdMinChecks, row.kdMinChecks);
        EXPECT_EQ(c.kdMaxChecks, row.kdMaxChecks);
        EXPECT_EQ(c.maxPairPoints, row.maxPairPoints);
        EXPECT_EQ(c.ransacIterations, row.ransacIterations);
        EXPECT_EQ(c.ransacIterations2, row.ransacIterations2);
        // The exposure sizes stay those of the initial level.
        EXPECT_EQ(c.exposureImageSize, 64);
        EXPECT_EQ(c.maxExposureSamples, 100);
        // Still the level that Init stored, so this field does not tell which quality was set
        // last.
        EXPECT_EQ(c.qualityLevel, 1);
    }
}

// One block is reused throughout, and each step relies on the state set just before it, so the
// steps cannot be reordered freely.
TEST(RegistrationConfig, EdgeCases)
{
    _REGISTRATION_CONFIG c;
    InitRegistrationConfig(&c, 1);

    // The same level twice: nothing changes the second time.
    EXPECT_FALSE(SetRegistrationQuality(&c, 1));

    // A level outside -1..3 only resets the RANSAC counts.
    SetRegistrationQuality(&c, -1);
    c.ransacIterations2Lens4 = 7;
    _REGISTRATION_CONFIG before = c;
    // False does not mean untouched: the three RANSAC counts move from 1200, 650 and 7 to 2000,
    // 1000 and 2500, yet the call reports no change.
    EXPECT_FALSE(SetRegistrationQuality(&c, 4));
    EXPECT_FALSE(SetRegistrationQuality(&c, -2));
    EXPECT_EQ(c.ransacIterations, 2000);
    EXPECT_EQ(c.ransacIterations2, 1000);
    EXPECT_EQ(c.ransacIterations2Lens4, 2500);
    // Puts the three counts back so that the byte comparison proves nothing else in the block
    // moved.
    c.ransacIterations = before.ransacIterations;
    c.ransacIterations2 = before.ransacIterations2;
    c.ransacIterations2Lens4 = before.ransacIterations2Lens4;
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);

    // Level 1 to 0 changes sizes and budget.
    InitRegistrationConfig(&c, 1);
    // For example, dhipImageSize goes from 750 to 700 and maxFeatures from 2560 to 1500.
    EXPECT_TRUE(SetRegistrationQuality(&c, 0));

    // Level -1 from Init keeps its exposure values through a later level 1.
    InitRegistrationConfig(&c, -1);
    SetRegistrationQuality(&c, 1);
    // Level 1 from Init would give 64 and 100; these are the values of level -1, which
    // SetRegistrationQuality does not touch.
    EXPECT_EQ(c.exposureImageSize, 36);
    EXPECT_EQ(c.maxExposureSamples, 12);

    // maxFeatures 1400 at level -1 only when the WORB detector is selected.
    InitRegistrationConfig(&c, 1);
    // Has to follow Init, which sets the detector to 0.
    c.detector = 1;
    EXPECT_TRUE(SetRegistrationQuality(&c, -1));
    EXPECT_EQ(c.maxFeatures, 1400);
    c.detector = 0;
    // The level is the same as before, but maxFeatures going from 1400 to 1000 is enough to return
    // true.
    EXPECT_TRUE(SetRegistrationQuality(&c, -1)); // only the budget changes
    EXPECT_EQ(c.maxFeatures, 1000);

    // Level 3 sets step 1; the lower levels leave it (only Init restores it).
    InitRegistrationConfig(&c, 3);
    SetRegistrationQuality(&c, 2);
    // Init at level 2 would give step 2, so the same level can leave different blocks depending on
    // the path taken.
    EXPECT_EQ(c.dhipStep, 1);

    // Both functions accept a null block and answer false.
    EXPECT_FALSE(SetRegistrationQuality(nullptr, 1));
    EXPECT_FALSE(InitRegistrationConfig(nullptr, 1));
}

TEST(RegistrationConfig, GlobalBlockAtLevelOne)
{
    // Level 1 without any call (every other test leaves it at level 1 too).
    _REGISTRATION_CONFIG expected;
    InitRegistrationConfig(&expected, 1);
    // Compares every byte, so a field added to the block is covered without editing this test. It
    // holds only while no earlier test in the same process leaves the global block at another
    // level.
    EXPECT_EQ(std::memcmp(&expected, &GlobalRegConfig, sizeof expected), 0);
    EXPECT_EQ(GlobalRegConfig.maxFeatures, 2560);
    EXPECT_EQ(GlobalRegConfig.dhipImageSize, 750);
    // A document's block is a byte-wise copy that then follows its own level.
    _REGISTRATION_CONFIG doc;
    std::memcpy(&doc, &GlobalRegConfig, sizeof doc);
    EXPECT_TRUE(SetRegistrationQuality(&doc, 3));
    // Changing the copy must not reach back into the global block: it stays at 2560 while the copy
    // moves to 5120.
    EXPECT_EQ(GlobalRegConfig.maxFeatures, 2560);
    EXPECT_EQ(doc.maxFeatures, 5120);
}

} // namespace
