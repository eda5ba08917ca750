#pragma once
// The fixed interface between the effects host and the separately built effects module: entry-point
// names, commands, the effect record and the parameter record. Offsets and widths are part of the
// interface; the static_asserts below pin them. Header only: the module includes it and links none
// of the program.
//
// Entry points: "FXEntry" for the first effect, then "FXEntry2", "FXEntry3", ... (C calling
// convention), each `long entry(int command, void* record, void* result)`; the result slot is 8 bytes
// that the module fills whole. Every call runs on the GUI thread; none is re-entrant.
// During command 4 the transparency byte (16 bits: channel) means 255 (65535) = opaque.

#include "core/image/raw_params.h"

#include <cstddef>
#include <cstdint>

class QImage;

using FXEntryProc = long (*)(int command, void* record, void* result);

enum FXCommand : int {
    FXCMD_DIALOG = 1,       // show the parameter dialog; result low 32 bits 1 = confirmed
    FXCMD_HASPARAMS = 2,    // result low 32 bits non-zero = the effect has parameters
    FXCMD_BOUND = 3,        // asked once at binding, right after the name
    FXCMD_APPLY = 4,        // apply to rows region top .. region bottom; result low 32 bits
    FXCMD_NAME = 5,         // result: address of a NUL-terminated wide string
    FXCMD_REACH = 6,        // preset 16; result: reach in rows × 65536
    FXCMD_BATCH = 7,        // result: address of the batch record (batch id: uint16 at byte 8), or null
    FXCMD_GETPARAMS = 32,   // record null; result: address of an orx::RawParams, or null
    FXCMD_SETPARAMS = 33,   // record null; on entry the result holds the address of the RawParams
};

// The effect record handed to the module (0x158 bytes).
struct _FXRECORD {
    int32_t height;                                                    // 0x000
    int32_t width;                                                     // 0x004
    int64_t reserved64[3];                                             // 0x008
    unsigned char* lineBase;                                           // 0x020 row r at lineBase + r·width·bpp
    void* mainWindow;                                                  // 0x028 QWidget*, parent of module dialogs
    int32_t regionLeft, regionTop, regionRight, regionBottom;          // 0x030 .. 0x03c (bottom inclusive)
    int32_t reserved040, reserved044;                                  // 0x040, 0x044 always 0
    int64_t reserved048;                                               // 0x048 always 0
    int32_t reservedInt1;                                              // 0x050
    unsigned char unused54[0x0c];                                      // 0x054 .. 0x05f
    int32_t reservedInt3, reservedInt4;                                // 0x060, 0x064
    unsigned char unused68[0x10];                                      // 0x068 .. 0x077
    int32_t reservedInt5;                                              // 0x078
    int32_t reservedByteU;                                             // 0x07c
    int32_t reserved080;                                               // 0x080 always 0
    unsigned char unused84[4];                                         // 0x084 .. 0x087
    const unsigned char* gamma;                                        // 0x088 256 bytes, entry i = i
    void (*progress)(int, int);                                        // 0x090
    long (*abort)();                                                   // 0x098
    long (*color)(int);                                                // 0x0a0
    int32_t reservedByteS;                                             // 0x0a8
    int32_t reservedInt2;                                              // 0x0ac
    void (*gradient)(unsigned*);                                       // 0x0b0
    void (*themeMgr)(void*);                                           // 0x0b8
    unsigned char unusedC0[8];                                         // 0x0c0 .. 0x0c7
    unsigned char* (*srcLine)(int row);                                // 0x0c8 row of the image being changed
    unsigned char* (*dstLine)(int row);                                // 0x0d0 row of the stripe buffer
    int32_t sixteenBit;                                                // 0x0d8 1: 8 bytes a pixel
    unsigned char unusedDC[4];                                         // 0x0dc .. 0x0df
    void (*displayCMS)(void* document, QImage*, int, int, int, int, bool); // 0x0e0
    void (*displayCMSLine)(void* document, unsigned char* line, int n);    // 0x0e8
    void* document;                                                    // 0x0f0 orx::PanoramaBase*
    unsigned char cleared[96];                                         // 0x0f8 .. 0x157
};

static_assert(sizeof(void*) == 8, "the effect record is defined for 64-bit pointers");
static_assert(offsetof(_FXRECORD, lineBase) == 0x020);
static_assert(offsetof(_FXRECORD, mainWindow) == 0x028);
static_assert(offsetof(_FXRECORD, regionLeft) == 0x030);
static_assert(offsetof(_FXRECORD, regionBottom) == 0x03c);
static_assert(offsetof(_FXRECORD, reserved040) == 0x040);
static_assert(offsetof(_FXRECORD, reserved044) == 0x044);
static_assert(offsetof(_FXRECORD, reserved048) == 0x048);
static_assert(offsetof(_FXRECORD, reservedInt1) == 0x050);
static_assert(offsetof(_FXRECORD, reservedInt3) == 0x060);
static_assert(offsetof(_FXRECORD, reservedInt5) == 0x078);
static_assert(offsetof(_FXRECORD, reservedByteU) == 0x07c);
static_assert(offsetof(_FXRECORD, reserved080) == 0x080);
static_assert(offsetof(_FXRECORD, gamma) == 0x088);
static_assert(offsetof(_FXRECORD, progress) == 0x090);
static_assert(offsetof(_FXRECORD, abort) == 0x098);
static_assert(offsetof(_FXRECORD, color) == 0x0a0);
static_assert(offsetof(_FXRECORD, reservedByteS) == 0x0a8);
static_assert(offsetof(_FXRECORD, reservedInt2) == 0x0ac);
static_assert(offsetof(_FXRECORD, gradient) == 0x0b0);
static_assert(offsetof(_FXRECORD, themeMgr) == 0x0b8);
static_assert(offsetof(_FXRECORD, srcLine) == 0x0c8);
static_assert(offsetof(_FXRECORD, dstLine) == 0x0d0);
static_assert(offsetof(_FXRECORD, sixteenBit) == 0x0d8);
static_assert(offsetof(_FXRECORD, displayCMS) == 0x0e0);
static_assert(offsetof(_FXRECORD, displayCMSLine) == 0x0e8);
static_assert(offsetof(_FXRECORD, document) == 0x0f0);
static_assert(offsetof(_FXRECORD, cleared) == 0x0f8);
static_assert(sizeof(_FXRECORD) == 0x158);
