#pragma once
// Plain records kept per source image: single-row pipeline state, exposure
// match values, histograms, crop corners and the edit-history record layout.
// Records marked "stored" are written byte for byte into project files.

#include "core/image/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orx {

// Four corners as doubles: top-left, top-right, bottom-right, bottom-left.
struct _cornerstruct {
    double x1 = 0.0, y1 = 0.0; // top-left
    double x2 = 0.0, y2 = 0.0; // top-right
    double x3 = 0.0, y3 = 0.0; // bottom-right
    double x4 = 0.0, y4 = 0.0; // bottom-left
};

// The same in 24.8 fixed point (stored).
struct _fixedcornerstruct {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
};
static_assert(sizeof(_fixedcornerstruct) == 32);

// Output size and four integer corners of a warp or crop.
struct _mapping {
    int32_t width = 0;
    int32_t height = 0;
    tpoint corners[4];
};

// Single-row pipeline state of one image, copied whole between images.
struct _SRImgState {
    bool expLUTValid = false;
    uint8_t expLUT[256] = {};
    bool matchLUTValid = false;
    uint8_t matchLUT[256] = {};
    int32_t posX = 0;
    int32_t posY = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    bool focalCorrected = false;
    bool blended = false;
    bool aligned = false;
    _cornerstruct corners;
    _cornerstruct savedCorners;
    int32_t cropLeft = 0;
    int32_t cropRight = 0;
};

// Exposure-match values of one image; stored as one 288-byte block.
#pragma pack(push, 4)
struct _ExpMatchParams {
    int32_t brightness = 0;
    int32_t matchAmount = 100;
    int32_t matchInBlack = 0;
    int32_t matchInWhite = 255;
    int32_t matchOutBlack = 0;
    int32_t matchOutWhite = 255;
    double matchGamma = 1.0;
    uint8_t reserved[256] = {};
};
#pragma pack(pop)
static_assert(sizeof(_ExpMatchParams) == 288);
static_assert(offsetof(_ExpMatchParams, matchGamma) == 24);

struct _HistogramChannel {
    uint32_t bins[256] = {};
    double sd = 0.0;
    double mean = 0.0;
    int32_t first = 0;
    int32_t last = 0;
};

// Red, green, blue, luminance; count is at least 1.
struct _Histogram {
    _HistogramChannel channel[4];
    int32_t count = 1;
};

// RAW conversion settings the photo was read with (32 bytes, stored).
// The one definition of this record: the image-format registry uses it too.
struct RawImageSettings {
    int32_t sixteenBit = 1;
    int32_t cameraWB = 1;
    int32_t autoWB = 1;
    float brightness = 1.0f;
    int32_t colorProfile = 1; // 1, 2 or 4
    int32_t unset[3] = {};
};
static_assert(sizeof(RawImageSettings) == 32);

// One temporary image file of a document.
struct _TmpImgFile {
    std::string path;          // UTF-8
    bool jpegCopy = false;     // byte copy of the source JPEG
    int32_t orientation = 0;   // EXIF orientation code of such a copy
};

// Edit-history record types and sizes (little-endian, stored byte for byte).
enum : int32_t {
    kHistRightAngle = 0, // int32 type, int32 accumulated turn (degrees)
    kHistRotate = 1,     // int32 type, pad, double radians, int32 inner, pad
    kHistCrop = 2,       // int32 type, _fixedcornerstruct
    kHistScale = 3,      // int32 type, int32 width, int32 height
    kHistEffect = 4,     // int32 type, int32 n, int32 effect id, n bytes
    kHistMirror = 5,     // int32 type
};

// Size of a record from its first bytes; 0 for an unknown type.
inline size_t historyRecordSize(const char* record)
{
    int32_t type;
    __builtin_memcpy(&type, record, 4);
    switch (type) {
    case kHistRightAngle: return 8;
    case kHistRotate: return 24;
    case kHistCrop: return 36;
    case kHistScale: return 12;
    case kHistEffect: {
        int32_t n;
        __builtin_memcpy(&n, record + 4, 4);
        return n < 0 ? 0 : 12 + size_t(n);
    }
    case kHistMirror: return 4;
    default: return 0;
    }
}

} // namespace orx
