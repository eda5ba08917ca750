#pragma once
// Tunable numbers of the feature-based alignment, chosen by a quality level
// from -1 (fastest) to 3 (most thorough).
//
// The record is plain data: no constructor, no owned memory, copied byte-wise
// (a document keeps its own copy of the global block). Writes happen on the
// GUI thread while no parallel loop runs; worker threads only read.

#include <cstdint>

struct _REGISTRATION_CONFIG {
    int32_t detector;              // 1: WORB with binary descriptors; other: DHIP
    int32_t dhipImageSize;         // largest image side for DHIP detection (pixels)
    int32_t worbImageSize;         // the same for WORB detection
    double dhipThreshold;          // smallest |det Hessian| of a DHIP candidate
    int32_t dhipStep;              // DHIP response grid step (pixels)
    int32_t maxFeatures;           // feature budget of one image
    int32_t gridCells;             // cells per side of the DHIP thinning grid
    int32_t kdMinChecks;           // kd-tree leaf budget, lower bound
    int32_t kdMaxChecks;           // kd-tree leaf budget, upper bound
    int32_t maxPairPoints;         // control points kept per image pair
    double kdDistanceLimit;        // largest vector-descriptor neighbour distance
    double guidedDistanceLimit;    // largest distance of a guided match
    double floatRatioLimit;        // distance-ratio limit, vector descriptors
    double guidedRatioLimit;       // best/second-best limit of guided matching
    int32_t hammingLimit;          // largest Hamming distance of a binary neighbour
    double binaryRatioLimit;       // distance-ratio limit, binary descriptors
    double dhipMinResponse;        // smallest |interpolated response| after refinement
    double dhipEdgeRatio;          // curvature ratio r of the DHIP edge test
    bool twoPassRansac;            // refining second RANSAC pass
    int32_t ransacIterations;      // first (or only) RANSAC pass
    int32_t ransacIterations2;     // second pass
    int32_t ransacIterations2Lens4; // second pass for lens type 4
    double skyWeightFactor;        // weight factor of features on sky-blue pixels
    bool undoWorseSteps;           // incremental bundle adjustment may undo a step
    bool reservedFlag;
    double reservedValue1;
    double reservedValue2;
    double lensLimitsA[5];         // lens-fit bounds for lens types 1, 3, 4
    double lensLimitsB[5];         // lens-fit bounds for every other lens type
    int32_t exposureImageSize;     // smallest image side for exposure matching
    int32_t reservedCount;
    int32_t maxExposureSamples;    // most exposure samples of one overlap
    double exposureSampleFraction; // share of an overlap's pixels drawn as samples
    int32_t maxTotalExposureSamples;
    int32_t qualityLevel;          // level given to InitRegistrationConfig
};

// The process-wide block, at level 1 from static initialisation on; start-up
// sets level 1 once more.
extern _REGISTRATION_CONFIG GlobalRegConfig;

// Writes every field (detector 0) and applies the level; returns the result of
// SetRegistrationQuality.
bool InitRegistrationConfig(_REGISTRATION_CONFIG* config, int level);

// Applies the quality table of level -1..3. Every call first resets the three
// RANSAC iteration counts. True when the detection image sizes, the feature
// budget or the per-pair point count changed; false otherwise or when the
// level is outside -1..3. A null block gives false.
bool SetRegistrationQuality(_REGISTRATION_CONFIG* config, int level);
