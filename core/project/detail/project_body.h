#pragma once
// The body of a project file as the readers first take it in: the whole
// file is parsed into this record and every count, size, index, lens type,
// quality level, position and rectangle is checked against the bytes left
// before the document is touched, so that a damaged file leaves the document
// as it was. The shared blocks (masks, crop circles, layers, hotspots) and the
// matched pairs are only walked and checked here; their offsets let the
// block readers read them from the file afterwards.
//
// Pure functions over bytes; no document, no host, no file system.

#include "core/image/geometry.h"
#include "core/image/image_records.h"
#include "core/project/pano_header.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orx::detail {

inline constexpr std::size_t kNoBlock = std::size_t(-1);
// Sizes of the fixed records of the body.
inline constexpr std::size_t kFlagBlockSize = 256;
inline constexpr std::size_t kGpsRecordSize = 107;
inline constexpr std::size_t kConfigBlockSize = 128;
inline constexpr std::size_t kLevelsBlockSize = 288;
inline constexpr std::size_t kExposureRecordSize = 97;
inline constexpr std::size_t kLensRecordSize = 68;
inline constexpr std::size_t kTileRecordSize = 24; // six int32: left, top, right, bottom, offset x, y
// Longest stored image name without its NUL.
inline constexpr std::size_t kMaxStoredName = 1023;
// Largest side a replayed resize may ask for (the scale dialog's limit).
inline constexpr int32_t kMaxHistorySide = 300000;
// Largest area a replayed resize of the rendered panorama may ask for, as
// the per-image replay bounds it: the resize writes a temporary file of
// that many pixels before it reads it back.
inline constexpr int64_t kMaxHistoryPixels = 1'500'000'000;
// Largest image position in a strip, working pixels.
inline constexpr int32_t kMaxStripPosition = 1 << 28;

// A stored mask of w x h pixels, rows of (w + 7) / 8 bytes, from codeLength
// bytes of run-length code: sound when both sides are positive, the mask
// stays below 2 GB and the code can fill it (a run of 128 bytes costs two,
// so b bytes need at least b / 64 of code). This also bounds the allocation
// by the file's size.
inline bool maskFitsCode(int32_t w, int32_t h, int32_t codeLength)
{
    if (w <= 0 || h <= 0 || codeLength <= 0)
        return false;
    const int64_t bytes = (int64_t(w) + 7) / 8 * int64_t(h);
    return bytes <= INT32_MAX && bytes <= 64 * int64_t(codeLength) + 128;
}

// Flag block, byte 0.
enum : uint8_t {
    kFlag16BitRender = 1u << 0,
    kFlagCylindrical = 1u << 1,
    kFlagOlderLens = 1u << 2,
    kFlagRenderedBefore = 1u << 3,
    // Single-row: a closed strip of one photograph and its copy. One image is
    // stored, but the copy has alignment records of its own (k = 2); without
    // the bit a stored image count of 1 reads as k = 1.
    kFlagClosedSingle = 1u << 4,
};

struct StoredLens {
    bool present = false;
    double a = 0, b = 0, c = 0, d = 0;
    _tpointd shift1{}, shift2{};
    int32_t type = 0;
    bool hasType = false; // multi-row versions below 19 store none
    bool hasGeometry = false;
    double geometry[8] = {};
};

struct StoredExposure {
    _ExpMatchParams levels;
    bool present = false; // versions 22 and later
    bool hasRecord = false;
    std::array<char, kExposureRecordSize> record{};
};

struct ProjectBody {
    pano_header header{};
    bool multiRow = false;

    // Section 1.
    bool hasFlags = false;
    uint8_t flags[kFlagBlockSize] = {};
    bool hasGps = false;
    uint8_t gps[kGpsRecordSize] = {};
    bool hasOutputScale = false;
    double outputScale = 1.0;
    bool hasFalloff = false;
    int32_t srFalloffMode = 0;
    double srFalloff[2] = {};
    bool hasModes = false;
    int32_t modes[4] = {}; // multi-row falloff, single-row barrel, barrel, multi-row lens type
    bool hasLegacy4 = false;
    double legacy4[4] = {};
    bool hasLegacy9 = false;
    double legacy9[9] = {}; // in the document's memory order
    bool hasFocal = false;
    double focal = 0.0;
    int32_t savedSearch = 0;

    // Section 2.
    int32_t n = 0;
    std::vector<std::string> names;
    std::vector<tpoint> sizes;
    std::vector<RawImageSettings> raws;
    std::vector<std::vector<std::vector<char>>> histories; // single-row: records per image
    int32_t quality = 0;                                   // multi-row 2.3
    std::size_t masksAt = kNoBlock;
    std::size_t cropsAt = kNoBlock;

    // Section 3.
    bool hasConfig = false;
    uint8_t config[kConfigBlockSize] = {};
    bool hasSrcPanoView = false;
    double srcFov = 0.0, srcHorizon = 0.0;

    // Section 4.
    int32_t k = 0; // images with alignment records (single-row: closing image included)
    std::vector<tpoint> positions;
    std::vector<double> orientations; // multi-row: hfov, yaw, pitch, roll per image
    std::vector<StoredLens> lenses;
    std::vector<StoredExposure> exposures;
    std::vector<std::vector<char>> tileBlocks; // int32 count + 24-byte records, as the stitch takes them
    std::vector<std::array<int32_t, 2>> blendZones;
    std::size_t pairsAt = kNoBlock;
    bool hasConnected = false;
    std::vector<int32_t> connected; // stops before the first index outside the images
    std::size_t layersAt = kNoBlock;

    // Section 5.
    bool hasRenderedCrop = false;
    _fixedcornerstruct crop{};
    int32_t cropOffset = 0;
    int32_t cropColour = 0xFFFFFF;
    bool hasCropColour = false;
    _map_section section{};
    std::vector<std::vector<char>> resultHistory; // whole records (type 3 and 4)
    std::size_t hotspotsAt = kNoBlock;
};

// A pairs block checker: walks the matched pairs of n images from offset at
// and answers the offset after them, or kNoBlock when they are damaged.
using PairsWalker = std::size_t (*)(const char* data, std::size_t size, std::size_t at, int imageCount,
                                    int version);

// False when the file is damaged. data holds the whole file, header included.
bool parseSingleRow(const char* data, std::size_t size, ProjectBody* out);
bool parseMultiRow(const char* data, std::size_t size, PairsWalker walkPairs, ProjectBody* out);

// The record count the single-row layout gives to the closing image: k = n,
// plus the closing image of a closed 360-degree strip of two or more stored
// images, or of one stored image when closedSingle (kFlagClosedSingle).
int32_t alignedImageCount(int32_t n, bool full360, bool closedSingle);

} // namespace orx::detail
