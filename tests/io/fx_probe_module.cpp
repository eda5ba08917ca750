// A test effects module that records what the host hands it.
//   FXEntry:  adds 1 to every colour byte of the even rows of the region, writes 0x5A into the
//             transparency byte and records every call; no parameters (length 0).
//   FXEntry2: fails (answers 0) without writing; parameters of 4 bytes.
//   FXEntry3: reach 5 rows.

#include "io/effects_record.h"

#include <cstdint>
#include <cstring>
#include <vector>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

struct ProbeCall {
    int command;
    _FXRECORD record;
    int firstAlpha; // transparency of the first pixel of the region's first row as the module saw it
};

namespace {
std::vector<ProbeCall> calls;
struct Batch {
    char tag[8];
    uint16_t id;
} batches[2] = {{"PROBE", 0x0777}, {"PROBE", 0x0778}};
uint32_t block = 0xCAFEF00D;
orx::RawParams params[2] = {{0x0777, 0, nullptr}, {0x0778, 4, &block}};

void record(int command, void* rec)
{
    ProbeCall c{command, {}, -1};
    if (rec) std::memcpy(&c.record, rec, sizeof c.record);
    if (command == FXCMD_APPLY && rec) {
        const auto* r = static_cast<const _FXRECORD*>(rec);
        if (const unsigned char* row = r->srcLine ? r->srcLine(r->regionTop) : nullptr)
            c.firstAlpha = r->sixteenBit ? reinterpret_cast<const uint16_t*>(row)[3] : row[3];
    }
    calls.push_back(c);
}

long common(int effect, int command, void* rec, void* result)
{
    auto* slot = static_cast<uint64_t*>(result);
    record(command, rec);
    switch (command) {
    case FXCMD_NAME: *slot = reinterpret_cast<uint64_t>(effect == 0 ? L"Probe" : effect == 1 ? L"Failing" : L"Reach"); break;
    case FXCMD_BATCH: *slot = effect < 2 ? reinterpret_cast<uint64_t>(&batches[effect]) : 0; break;
    case FXCMD_GETPARAMS: *slot = effect < 2 ? reinterpret_cast<uint64_t>(&params[effect]) : 0; break;
    case FXCMD_REACH: *slot = 5u << 16; break;
    case FXCMD_HASPARAMS: *slot = effect == 1; break;
    default: break;
    }
    return 0;
}
} // namespace

PROBE_EXPORT std::vector<ProbeCall>* probeCalls() { return &calls; }

PROBE_EXPORT long FXEntry(int command, void* rec, void* result)
{
    common(0, command, rec, result);
    if (command == FXCMD_APPLY) {
        const auto* r = static_cast<const _FXRECORD*>(rec);
        const int bpp = r->sixteenBit ? 8 : 4;
        for (int y = r->regionTop; y <= r->regionBottom; ++y) {
            if (y % 2) continue;
            const unsigned char* src = r->srcLine(y);
            unsigned char* dst = r->lineBase + static_cast<size_t>(y) * r->width * bpp;
            for (int x = 0; x < r->width; ++x) {
                if (bpp == 4) {
                    for (int c = 0; c < 3; ++c) dst[4 * x + c] = static_cast<unsigned char>(src[4 * x + c] + 1);
                    dst[4 * x + 3] = 0x5A;
                } else {
                    const auto* s = reinterpret_cast<const uint16_t*>(src);
                    auto* d = reinterpret_cast<uint16_t*>(dst);
                    for (int c = 0; c < 3; ++c) d[4 * x + c] = static_cast<uint16_t>(s[4 * x + c] + 1);
                    d[4 * x + 3] = 0x5A5A;
                }
            }
        }
        *static_cast<uint64_t*>(result) = 1;
    }
    return 0;
}

PROBE_EXPORT long FXEntry2(int command, void* rec, void* result)
{
    common(1, command, rec, result);
    if (command == FXCMD_APPLY) *static_cast<uint64_t*>(result) = 0;
    return 0;
}

PROBE_EXPORT long FXEntry3(int command, void* rec, void* result) { return common(2, command, rec, result); }
