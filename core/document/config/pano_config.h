#pragma once
// The per-project settings block of a panorama document. Bytes 0-127 are a
// stored format (project files write and read them raw, little-endian); the
// offsets are fixed by the static_asserts below and the gaps hold zero. The
// fields after byte 127 are in memory only.
//
// Units: lengths in mm, angles in degrees, percentages in whole percent.

#include "core/detection/registration_config.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orx {

struct _STITCHCONFIG;

struct _panoconfig {
    // ---- stored part (128 bytes)
    bool full360 = false;            // 0: the working list ends with a copy of the first image
    uint8_t pad0[7] = {};
    double focalLength = 40.0;       // 8
    double filmWidth = 36.0;         // 16
    double filmHeight = 24.0;        // 24
    double horizon = 0.5;            // 32: fraction of the height above the horizon
    bool spherical = false;          // 40: spherical (true) or cylindrical
    bool useHorizon = true;          // 41: the horizon at 32 is used (else 0.5)
    bool useExifFocal = false;       // 42
    bool useConverter = false;       // 43
    int32_t focalSearchMode = 0;     // 44: 0..2
    int32_t focalSearchRange = 30;   // 48: percent
    int32_t sensorPreset = 1;        // 52: 0-5
    int32_t docReserved = 0;         // 56
    int16_t reserved60 = 0;          // 60
    int16_t converterFactor = 1000;  // 62: thousandths
    double hfov = 0.0;               // 64
    double vfov = 0.0;               // 72
    double expBrightness = 0.0;      // 80: legacy exposure E, -100..100
    double expAmount = 100.0;        // 88: legacy exposure A, percent
    bool autoMatch = false;          // 96
    bool autoCorrect = false;        // 97
    uint8_t pad1[2] = {};
    int32_t outBlack = 0;            // 100
    int32_t outWhite = 255;          // 104
    uint8_t pad2[4] = {};
    double outGamma = 1.0;           // 112
    bool presetsConfirmed = false;   // 120
    uint8_t pad3[6] = {};
    bool bicubicCrop = false;        // 127

    // ---- in memory only
    int32_t cropCompletion = 0;
    int32_t backgroundColour = 0;
    int8_t megapixelLimit = -1;      // signed byte: above 127 and -1 mean no limit
    bool projectFlag = false;
    bool unequalFocalAccepted = false;
    bool freshFlag = true;
    bool flatTaskA = false;
    bool flatTaskB = false;
    int32_t toolCancelValue = 0;
    double userFocalLength = 40.0;
    int32_t focalSearchResult = 0;
    double view3DAngles[3] = {0.0, 0.0, 0.0};
    double view3DParamA = 5.0;
    double view3DParamB = 165.0;
    bool resetFlag = false;
    bool adaptiveBlending = false;
    double renderScale = 1.0;
    int32_t detectionLevel = 0;
    ::_REGISTRATION_CONFIG registration{};
    int32_t outputDepth = 0;
    int32_t multiRowProjection = 0;
    bool autoOptimize = false;
    uint8_t optimizeModeR = 0;
    uint8_t optimizeModeF = 0;
    int32_t srFalloffMode = 1;
    double srFalloffAmount = 0.0;
    double srFalloffValue2 = 0.0;
    int32_t mrFalloffMode = 1;
    int32_t srBarrelMode = 1;
    int32_t barrelDistortion = 0;
    int32_t mrLensType = 1;
    // Crop pixel offset of the last render (closed strips only) and two
    // legacy value blocks that project files carry and nothing else uses.
    int32_t cropPixelOffset = 0;
    double legacyValues[4] = {};
    double legacyMatrix[9] = {};
    bool lensTypeFixed = false;      // a lens type chosen by the user or once for a short focal length

    // The defaults of a new document: the stitch settings (null: the fixed
    // defaults) and a copy of the global registration parameters.
    static _panoconfig fromStitchSettings(const _STITCHCONFIG* s);
};

inline constexpr std::size_t kPanoConfigStoredBytes = 128;

// The offsets of the bool fields in the stored part.
inline constexpr std::size_t kPanoConfigBoolOffsets[] = {0, 40, 41, 42, 43, 96, 97, 120, 127};

// Takes a stored block (kPanoConfigStoredBytes bytes from a file) into the
// stored part of c. A bool byte other than 0 or 1 would make reading the
// field undefined; any nonzero byte becomes true.
inline void loadStoredPart(_panoconfig* c, const unsigned char* stored)
{
    unsigned char bytes[kPanoConfigStoredBytes];
    std::memcpy(bytes, stored, sizeof bytes);
    for (std::size_t at : kPanoConfigBoolOffsets)
        bytes[at] = bytes[at] != 0 ? 1 : 0;
    std::memcpy(static_cast<void*>(c), bytes, sizeof bytes);
}

static_assert(offsetof(_panoconfig, focalLength) == 8);
static_assert(offsetof(_panoconfig, filmWidth) == 16);
static_assert(offsetof(_panoconfig, filmHeight) == 24);
static_assert(offsetof(_panoconfig, horizon) == 32);
static_assert(offsetof(_panoconfig, spherical) == 40);
static_assert(offsetof(_panoconfig, useHorizon) == 41);
static_assert(offsetof(_panoconfig, useExifFocal) == 42);
static_assert(offsetof(_panoconfig, useConverter) == 43);
static_assert(offsetof(_panoconfig, focalSearchMode) == 44);
static_assert(offsetof(_panoconfig, focalSearchRange) == 48);
static_assert(offsetof(_panoconfig, sensorPreset) == 52);
static_assert(offsetof(_panoconfig, docReserved) == 56);
static_assert(offsetof(_panoconfig, reserved60) == 60);
static_assert(offsetof(_panoconfig, converterFactor) == 62);
static_assert(offsetof(_panoconfig, hfov) == 64);
static_assert(offsetof(_panoconfig, vfov) == 72);
static_assert(offsetof(_panoconfig, expBrightness) == 80);
static_assert(offsetof(_panoconfig, expAmount) == 88);
static_assert(offsetof(_panoconfig, autoMatch) == 96);
static_assert(offsetof(_panoconfig, autoCorrect) == 97);
static_assert(offsetof(_panoconfig, outBlack) == 100);
static_assert(offsetof(_panoconfig, outWhite) == 104);
static_assert(offsetof(_panoconfig, outGamma) == 112);
static_assert(offsetof(_panoconfig, presetsConfirmed) == 120);
static_assert(offsetof(_panoconfig, bicubicCrop) == 127);
static_assert(offsetof(_panoconfig, bicubicCrop) == 127);
static_assert(offsetof(_panoconfig, cropCompletion) == 128);

} // namespace orx
