#pragma once
// The 16-byte header that opens every project file ("oxp"). Stored raw,
// little-endian; the body that follows is the single-row layout when option
// bit B3 is clear, else the multi-row layout.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace orx {

static_assert(std::endian::native == std::endian::little, "project files are read and written raw, little-endian");

inline constexpr char kProjectMagic[4] = {'O', 'X', 'P', 'F'};
// The version the writers write; every version below kProjectVersionLimit is read.
inline constexpr uint8_t kProjectVersion = 31;
inline constexpr uint8_t kProjectVersionLimit = 32;

struct pano_header {
    char magic[4];           // "OXPF", no terminating zero
    uint8_t version;         // 4
    uint8_t saveLevel;       // 5: 0..3, how much of the project's state the body holds
    uint8_t megapixelLimit;  // 6: working-copy size limit in megapixels, 255 = none recorded
    uint8_t modernAligner;   // 7: 1 when the document does not use the legacy single-row aligner
    uint8_t optionsA;        // 8: kOptA* bits
    uint8_t optionsB;        // 9: kOptB* bits
    uint8_t reserved[2];     // 10: written 0, ignored
    int32_t imageCount;      // 12: filled by the layout writer
};

static_assert(sizeof(pano_header) == 16);
static_assert(offsetof(pano_header, version) == 4);
static_assert(offsetof(pano_header, saveLevel) == 5);
static_assert(offsetof(pano_header, megapixelLimit) == 6);
static_assert(offsetof(pano_header, modernAligner) == 7);
static_assert(offsetof(pano_header, optionsA) == 8);
static_assert(offsetof(pano_header, optionsB) == 9);
static_assert(offsetof(pano_header, reserved) == 10);
static_assert(offsetof(pano_header, imageCount) == 12);

// Option bits A (byte 8).
enum : uint8_t {
    kOptAAlways = 1u << 0,         // always set, ignored on reading
    kOptABicubicCrop = 1u << 1,    // the settings block's bicubic-crop flag
    kOptASourcePano = 1u << 2,     // an imported, finished panorama
    kOptACropFillColour = 1u << 3, // crop completion 1 (fill with a colour that is not white)
    kOptACropEdgeExtend = 1u << 4, // crop completion 2 (edge extension); wins over bit 3
    kOptAUnused5 = 1u << 5,        // never set
    kOptA16Bit = 1u << 6,          // the document works with 16 bits a channel
    kOptADocumentMode = 1u << 7,   // a document project (pano mode 1)
};

// Option bits B (byte 9).
enum : uint8_t {
    kOptBRejected = 1u << 0,           // never set; a single-row file with it is not a project
    kOptBAdaptiveBlending = 1u << 1,   // adaptive multi-band blending
    kOptBUnequalFocalNoted = 1u << 2,  // the different-focal-lengths notice was confirmed
    kOptBMultiRow = 1u << 3,           // multi-row layout (pano mode 3)
    kOptBExifRotated = 1u << 4,        // multi-row: images were turned upright from EXIF
    kOptBAutoOptimize = 1u << 5,       // automatic removal of bad control points
    kOptBOptimizeModeR = 1u << 6,      // "optimizeModeR" is 1
    kOptBOptimizeModeF = 1u << 7,      // "optimizeModeF" is 1
};

// Save levels (byte 5): what the body holds beyond the images and their edits.
enum : uint8_t {
    kSaveImages = 0,     // images, edits, masks, crop circles
    kSaveProjection = 1, // + the projection block
    kSaveAlignment = 2,  // + alignment, exposure, matched pairs or tiles, graphics layers
    kSaveRendered = 3,   // + the crop of the last render, the result's history, hotspots
};

} // namespace orx
