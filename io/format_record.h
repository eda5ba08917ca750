#pragma once
// The fixed binary interface between the program and its image-format modules
// (the formats module and the RAW module in the folder "io" beside the program).
//
// Every format is one exported C function
//     long IOEntry(int selector, _FormatRecord* record, uint64_t* result)
// (then "IOEntry2", "IOEntry3", ... one per further format). The module writes
// its answer into the 8-byte result slot as a full 64-bit value; the return
// value is not used. Calls come from the GUI thread only and are never
// re-entrant. Offsets, widths and order of the records below are part of the
// interface: modules built separately rely on them.
//
// Pixels exchanged through the line procedures are B, G, R, T in memory order,
// 4 bytes a pixel (8 bits a channel) or 8 bytes a pixel (16 bits a channel,
// native byte order). T is the transparency: 0 opaque, the channel maximum no
// data.

#include <cstddef>
#include <cstdint>

namespace orx {

struct _FormatLayerRecord;

using FormatLineProc = unsigned char* (*)(void* context, int row);
using FormatReleaseProc = void (*)(void* context, int row);
using FormatLayerProc = void (*)(_FormatLayerRecord* layer);

// One layer or page handed out by the host's next-layer procedure.
struct _FormatLayerRecord {
    const char* name;     // 0x00 NUL-terminated; the empty string in this system
    int32_t zero08;       // 0x08
    int32_t width;        // 0x0c
    int32_t height;       // 0x10
    int32_t zero14;       // 0x14
    int32_t reserved18;   // 0x18 always 0
    int32_t reserved1c;   // 0x1c always 0
    int32_t reserved20;   // 0x20 always 0
    uint64_t reserved28;  // 0x28 always 0
    FormatLineProc line;  // 0x30 null: there are no more layers
    void* context;        // 0x38
};

struct _FormatRecord {
    const char* fileName;              // 0x000 UTF-8
    int32_t bitDepth;                  // 0x008 64 = 16 bits a channel, 0 = 8 bits
    int32_t width;                     // 0x00c
    int32_t height;                    // 0x010
    int32_t resX;                      // 0x014 dots per inch, 16.16 fixed point
    int32_t resY;                      // 0x018
    int32_t unused01c;                 // 0x01c
    const unsigned char* inputData;    // 0x020 project thumbnail (selector 17)
    int32_t reserved028;               // 0x028 always 0
    int32_t tiffSave;                  // 0x02c 1 in the TIFF saves
    void (*progress)(int done, int total); // 0x030
    int (*newImage)();                 // 0x038
    FormatLayerProc newLayer;          // 0x040
    FormatLayerProc nextLayer;         // 0x048
    int32_t reserved050;               // 0x050 always 3
    int32_t size054;                   // 0x054 delivery width / JPEG size / thumbnail width
    unsigned char* data058;            // 0x058 source pixels / JPEG block / output buffer
    int32_t deliver;                   // 0x060 1 = deliver pixels through targetLine
    int32_t moduleValue1;              // 0x064
    int32_t moduleValue2;              // 0x068
    int32_t size06c;                   // 0x06c delivery height / source height / thumbnail height
    int32_t reserved070;               // 0x070 always 1
    int32_t reserved074;               // 0x074 always 0
    uint64_t unused078;                // 0x078
    unsigned char** exifBlock;         // 0x080 address of the raw EXIF block pointer, or null
    int (*addExifTag)(int tag, char* name, char* text, unsigned* sixWords);     // 0x088
    int (*getExifTag)(int tag, char* buffer, int length, unsigned* sixWords);  // 0x090
    int (*numExifTags)();              // 0x098
    void (*themeMgr)(void*);           // 0x0a0
    const char* appDataDir;            // 0x0a8
    uint64_t unused0b0;                // 0x0b0
    void* reserved0b8;                 // 0x0b8 always null
    FormatLineProc sourceLine;         // 0x0c0 rows of the image to write
    FormatLineProc targetLine;         // 0x0c8 rows a loader writes into
    void* sourceContext;               // 0x0d0
    void* targetContext;               // 0x0d8
    void* reserved0e0;                 // 0x0e0 always null
    int32_t sixteenBit;                // 0x0e8 1 = 8 bytes a pixel through the line procedures
    int32_t unused0ec;
    unsigned char* (*alloc)(int size);                       // 0x0f0
    unsigned char* (*realloc)(unsigned char* block, int size); // 0x0f8 contents not kept
    void (*free)(unsigned char* block);                      // 0x100
    double rawBrightness;              // 0x108
    int32_t rawCameraWB;               // 0x110
    int32_t rawAutoWB;                 // 0x114
    int32_t rawColorProfile;           // 0x118 1, 2 or 4
    int32_t unused11c;
    FormatReleaseProc sourceRelease;   // 0x120 may be null
    void* reserved128;                 // 0x128 always null
    int32_t layered;                   // 0x130 1 = write the Photoshop file with layers
    int32_t unused134;
    void* parent;                      // 0x138 QWidget* for a module dialog
    const char* xmpPacket;             // 0x140 XMP to embed, or null
    char* xmpBuffer;                   // 0x148 buffer for selector 21
    int32_t xmpBufferSize;             // 0x150
    int32_t unused154;
    void* colorTransform;              // 0x158 applied to every 8-bit line before encoding
    void (*colorLine)(void* transform, unsigned char* line, int pixels); // 0x160
    int32_t cmsEnabled;                // 0x168
    int32_t unused16c;
    int* iccLength;                    // 0x170
    unsigned char** iccData;           // 0x178
};

static_assert(sizeof(_FormatLayerRecord) == 0x40);
static_assert(offsetof(_FormatLayerRecord, reserved28) == 0x28);
static_assert(offsetof(_FormatLayerRecord, line) == 0x30);
static_assert(sizeof(_FormatRecord) == 0x180);
static_assert(offsetof(_FormatRecord, inputData) == 0x020);
static_assert(offsetof(_FormatRecord, progress) == 0x030);
static_assert(offsetof(_FormatRecord, reserved050) == 0x050);
static_assert(offsetof(_FormatRecord, data058) == 0x058);
static_assert(offsetof(_FormatRecord, size06c) == 0x06c);
static_assert(offsetof(_FormatRecord, exifBlock) == 0x080);
static_assert(offsetof(_FormatRecord, appDataDir) == 0x0a8);
static_assert(offsetof(_FormatRecord, sourceLine) == 0x0c0);
static_assert(offsetof(_FormatRecord, sixteenBit) == 0x0e8);
static_assert(offsetof(_FormatRecord, alloc) == 0x0f0);
static_assert(offsetof(_FormatRecord, rawBrightness) == 0x108);
static_assert(offsetof(_FormatRecord, rawColorProfile) == 0x118);
static_assert(offsetof(_FormatRecord, sourceRelease) == 0x120);
static_assert(offsetof(_FormatRecord, layered) == 0x130);
static_assert(offsetof(_FormatRecord, xmpPacket) == 0x140);
static_assert(offsetof(_FormatRecord, xmpBufferSize) == 0x150);
static_assert(offsetof(_FormatRecord, colorTransform) == 0x158);
static_assert(offsetof(_FormatRecord, cmsEnabled) == 0x168);
static_assert(offsetof(_FormatRecord, iccLength) == 0x170);
static_assert(offsetof(_FormatRecord, iccData) == 0x178);

using FormatEntryProc = long (*)(int selector, _FormatRecord* record, uint64_t* result);

// Selectors of a format entry point.
enum FormatSelector : int {
    kSelShowOptions = 0,
    kSelHasOptions = 1,
    kSelWrite = 4,
    kSelCanRead = 6,
    kSelCanWrite = 7,
    kSelFilter = 8,
    kSelName = 9,
    kSelMultilayer = 10,
    kSelRead = 11,
    kSelInit = 12,
    kSelJpegToMemory = 16,
    kSelDecodeThumbnail = 17,
    kSelWriteMultipageTiff = 18,
    kSelFreeJpegMemory = 19,
    kSelIsRaw = 20,
    kSelReadXmp = 21,
};

// Status of selectors 11 and 21: kFormatRejected means "not this format",
// kFormatNotRead "this format, but it could not be read" (damaged or cut
// short), kFormatTooLarge "this format, but the header names more pixels than
// the module decodes" (the record's width and height then hold that size);
// anything else "read".
constexpr uint32_t kFormatNotRead = 0;
constexpr uint32_t kFormatRejected = 3000;
constexpr uint32_t kFormatTooLarge = 3001;

inline bool formatStatusRead(uint32_t status)
{
    return status != kFormatNotRead && status != kFormatRejected && status != kFormatTooLarge;
}

constexpr int32_t kBitDepth16 = 64;
constexpr int32_t kDpi72Fixed = 0x480000;

} // namespace orx
