/*
 * Fills the block of alignment settings and adapts it to a quality level. InitRegistrationConfig
 * writes the values common to all levels and then hands over to SetRegistrationQuality, which
 * copies one row of kQuality over them and adds the exceptions of single levels. The global block
 * is filled by the same route during static initialisation.
 */
#include "core/detection/registration_config.h"

#include <cstring>

namespace {

struct QualityRow {
    int level;
    int32_t dhipImageSize;
    int32_t worbImageSize;
    int32_t maxFeatures;
    int32_t kdMinChecks;
    int32_t kdMaxChecks;
    int32_t maxPairPoints;
};

// maxFeatures of level -1 depends on the detector and is set below.
constexpr QualityRow kQuality[] = {
    {0, 700, 960, 1500, 200, 250, 15},
    {1, 750, 1280, 2560, 200, 250, 30},
    {2, 1024, 1440, 3600, 200, 400, 45},
    {3, 720, 1600, 5120, 200, 600, 50},
    {-1, 480, 500, 1000, 120, 225, 12},
};

} // namespace

_REGISTRATION_CONFIG GlobalRegConfig;

namespace {

// Start-up sets level 1 again; holding it from the start keeps a reader
// that runs earlier (a test, a tool) off an all-zero block.
const bool globalAtLevelOne = InitRegistrationConfig(&GlobalRegConfig, 1);

} // namespace

bool InitRegistrationConfig(_REGISTRATION_CONFIG* config, int level)
{
    if (!config)
        return false;
    // The record is plain data, so clearing its bytes is valid. Table fields stay 0 if the level
    // turns out to be unknown.
    std::memset(config, 0, sizeof(*config));
    config->detector = 0;
    config->dhipThreshold = 60.0;
    config->dhipStep = 2;
    config->gridCells = 8;
    config->kdDistanceLimit = 0.4;
    config->guidedDistanceLimit = 0.34;
    config->floatRatioLimit = 0.772;
    config->guidedRatioLimit = 0.79;
    config->hammingLimit = 69;
    config->binaryRatioLimit = 0.78;
    config->dhipMinResponse = 0.003;
    config->dhipEdgeRatio = 2.9;
    config->twoPassRansac = true;
    config->ransacIterations = 2000;
    config->ransacIterations2 = 1000;
    config->skyWeightFactor = 0.12;
    config->undoWorseSteps = true;
    config->reservedFlag = true;
    config->reservedValue1 = 5.0;
    config->reservedValue2 = 1.5;
    const double a[5] = {0.1, 0.1, 0.1, 0.1, 0.02};
    const double b[5] = {0.8, 0.8, 0.8, 0.8, 0.05};
    for (int i = 0; i < 5; ++i) {
        config->lensLimitsA[i] = a[i];
        config->lensLimitsB[i] = b[i];
    }
    config->exposureImageSize = level < 0 ? 36 : 64;
    config->reservedCount = 200;
    config->maxExposureSamples = level < 0 ? 12 : 100;
    config->exposureSampleFraction = 0.2;
    config->maxTotalExposureSamples = 10000;
    // Stored before the level is looked up, so an unknown level is recorded too. A later
    // SetRegistrationQuality leaves this field alone.
    config->qualityLevel = level;
    // The table fields are still 0 here and the table's entries are not, so a known level gives
    // true.
    return SetRegistrationQuality(config, level);
}

bool SetRegistrationQuality(_REGISTRATION_CONFIG* config, int level)
{
    if (!config)
        return false;
    // Done before the lookup, so even an unknown level resets these three counts.
    config->ransacIterations = 2000;
    config->ransacIterations2 = 1000;
    config->ransacIterations2Lens4 = 2500;

    const QualityRow* row = nullptr;
    for (const QualityRow& r : kQuality)
        if (r.level == level)
            row = &r;
    if (!row)
        return false;

    // The old values are needed for the comparison at the end.
    const _REGISTRATION_CONFIG before = *config;
    config->dhipImageSize = row->dhipImageSize;
    config->worbImageSize = row->worbImageSize;
    config->maxFeatures = row->maxFeatures;
    config->kdMinChecks = row->kdMinChecks;
    config->kdMaxChecks = row->kdMaxChecks;
    config->maxPairPoints = row->maxPairPoints;
    if (level == 3)
        config->dhipStep = 1;
    if (level == -1) {
        // The detector must be chosen before this call to have an effect. InitRegistrationConfig
        // sets it to 0, so 1400 is reached only by a later call.
        if (config->detector == 1)
            config->maxFeatures = 1400;
        config->ransacIterations = 1200;
        config->ransacIterations2 = 650;
        config->floatRatioLimit = 0.775;
    }
    // Repeating a level gives false, and going from 0 to 1 gives true because 700 becomes 750.
    // Changes to the kd-tree budgets, iteration counts or ratio limit alone are not reported.
    return config->dhipImageSize != before.dhipImageSize || config->worbImageSize != before.worbImageSize
           || config->maxPairPoints != before.maxPairPoints || config->maxFeatures != before.maxFeatures;
}
