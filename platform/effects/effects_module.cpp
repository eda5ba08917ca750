// The effects module: one exported entry point per effect ("FXEntry", "FXEntry2", "FXEntry3"),
// driven by the host through the effect record (io/effects_record.h).

#include "io/effects_record.h"
#include "platform/effects/effect_dialogs.h"
#include "platform/effects/effect_filters.h"

#include <QWidget>

#include <cstdint>
#include <cstring>

#define ORX_FX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace orx::effects;

// The batch record answered to command 7: the host reads the 16-bit batch id at byte 8.
struct BatchRecord {
    // Seven characters and the terminator fill the eight bytes, which puts batchId at byte 8;
    // reserved then brings paramLength to byte 12.
    char tag[8];
    uint16_t batchId;
    uint16_t reserved;
    uint32_t paramLength;
};
static_assert(offsetof(BatchRecord, batchId) == 8);

enum EffectIndex { kSharpen = 0, kBlur = 1, kBrightnessContrast = 2, kEffectCount = 3 };

// Indexed by EffectIndex, like batches and rawParams, so the order must match. Static storage
// keeps the pointers handed to the host valid after the call.
const wchar_t* const kNames[kEffectCount] = {L"Schärfen", L"Gaußscher Weichzeichner", L"Helligkeit/Kontrast"};

// One set per process, shared by the dialog, parameter and apply commands. The filters read it by
// reference, so nothing may change it while one runs.
SharpenParams sharpenParams;
BlurParams blurParams;
BrightnessContrastParams bcParams;

// paramLength is the struct size that setParams compares, so a struct that grows or shrinks
// refuses blocks saved with its old size.
BatchRecord batches[kEffectCount] = {
    {"ORXFX01", 0x0101, 0, sizeof(SharpenParams)},
    {"ORXFX01", 0x0102, 0, sizeof(BlurParams)},
    {"ORXFX01", 0x0103, 0, sizeof(BrightnessContrastParams)},
};

orx::RawParams rawParams[kEffectCount];

// Returns the live parameters, not a copy; FXCMD_GETPARAMS hands this address out.
void* paramBlock(int effect)
{
    switch (effect) {
    case kSharpen: return &sharpenParams;
    case kBlur: return &blurParams;
    default: return &bcParams;
    }
}

// The blur reach follows the current radius, so an earlier answer no longer holds after the dialog
// or FXCMD_SETPARAMS has changed it.
int reachOf(int effect)
{
    switch (effect) {
    case kSharpen: return kSharpenReach;
    case kBlur: return blurReach(blurParams);
    default: return 0;
    }
}

// Rows during command 4: source through the record's procedure, target through the stripe procedure
// or the line buffer base.
struct Rows {
    const _FXRECORD* rec;
    size_t rowBytes;
};

unsigned char* sourceRow(void* ctx, int row)
{
    const auto* r = static_cast<const Rows*>(ctx);
    return r->rec->srcLine ? r->rec->srcLine(row) : nullptr;
}

unsigned char* targetRow(void* ctx, int row)
{
    const auto* r = static_cast<const Rows*>(ctx);
    if (r->rec->dstLine) return r->rec->dstLine(row);
    if (r->rec->lineBase == nullptr) return nullptr;
    // Rows are numbered from the image top and packed without padding: at width 100 in 8 bits, row
    // 10 starts 4000 bytes after lineBase.
    return reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(r->rec->lineBase) + static_cast<uintptr_t>(row) * r->rowBytes);
}

bool apply(int effect, const _FXRECORD* rec)
{
    if (rec == nullptr || rec->width <= 0 || rec->height <= 0) return false;
    Rows rows{rec, static_cast<size_t>(rec->width) * (rec->sixteenBit ? 8u : 4u)};
    RowAccess a;
    a.width = rec->width;
    a.height = rec->height;
    a.bytesPerPixel = rec->sixteenBit ? 8 : 4;
    a.source = sourceRow;
    a.target = targetRow;
    // rows lives in this stack frame, which suffices because the filters use ctx only during the
    // call.
    a.ctx = &rows;
    const int l = rec->regionLeft, t = rec->regionTop, r = rec->regionRight, b = rec->regionBottom;
    switch (effect) {
    case kSharpen: return sharpen(a, sharpenParams, l, t, r, b);
    case kBlur: return gaussianBlur(a, blurParams, l, t, r, b);
    default: return brightnessContrast(a, bcParams, l, t, r, b);
    }
}

bool dialog(int effect, const _FXRECORD* rec)
{
    if (rec == nullptr) return false;
    auto* parent = static_cast<QWidget*>(rec->mainWindow);
    switch (effect) {
    case kSharpen: return editSharpen(parent, sharpenParams);
    case kBlur: return editBlur(parent, blurParams);
    default: return editBrightnessContrast(parent, bcParams);
    }
}

// Takes over a parameter block; blocks of another length or version are refused.
void setParams(int effect, const orx::RawParams* p)
{
    // The exact length match keeps the copy below within the destination struct.
    if (p == nullptr || p->data == nullptr || p->batchId != batches[effect].batchId || p->length != batches[effect].paramLength)
        return;
    uint32_t version = 0;
    // The version is the first field of each parameter struct; memcpy reads it without requiring
    // data to be aligned.
    std::memcpy(&version, p->data, sizeof version);
    if (version != 1) return;
    std::memcpy(paramBlock(effect), p->data, p->length);
    // The copied values may be out of range, and apply uses them without clamping them again.
    switch (effect) {
    case kSharpen: clampParams(sharpenParams); break;
    case kBlur: clampParams(blurParams); break;
    default: clampParams(bcParams); break;
    }
}

// result is both input and output: FXCMD_SETPARAMS reads a RawParams address from it and leaves it
// there, while the other commands overwrite it. The return value carries only the low 32 bits, so
// addresses must be taken from result.
long dispatch(int effect, int command, void* record, void* result)
{
    auto* slot = static_cast<uint64_t*>(result);
    const auto* rec = static_cast<const _FXRECORD*>(record);
    if (slot == nullptr) return 0;
    switch (command) {
    case FXCMD_DIALOG: *slot = dialog(effect, rec) ? 1 : 0; break;
    case FXCMD_HASPARAMS: *slot = 1; break;
    case FXCMD_BOUND: *slot = 0; break;
    case FXCMD_APPLY: *slot = apply(effect, rec) ? 1 : 0; break;
    case FXCMD_NAME: *slot = reinterpret_cast<uint64_t>(kNames[effect]); break;
    // The reach sits above the low 16 bits: blur radius 2 gives 6 << 16 = 393216.
    case FXCMD_REACH: *slot = static_cast<uint64_t>(reachOf(effect)) << 16; break;
    case FXCMD_BATCH: *slot = reinterpret_cast<uint64_t>(&batches[effect]); break;
    case FXCMD_GETPARAMS:
        rawParams[effect] = {batches[effect].batchId, batches[effect].paramLength, paramBlock(effect)};
        *slot = reinterpret_cast<uint64_t>(&rawParams[effect]);
        break;
    case FXCMD_SETPARAMS: setParams(effect, reinterpret_cast<const orx::RawParams*>(*slot)); break;
    default: *slot = 0; break;
    }
    return static_cast<long>(*slot & 0xFFFFFFFFu);
}

} // namespace

ORX_FX_EXPORT long FXEntry(int command, void* record, void* result) { return dispatch(kSharpen, command, record, result); }
ORX_FX_EXPORT long FXEntry2(int command, void* record, void* result) { return dispatch(kBlur, command, record, result); }
ORX_FX_EXPORT long FXEntry3(int command, void* record, void* result) { return dispatch(kBrightnessContrast, command, record, result); }
