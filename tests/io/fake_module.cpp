// A format module for the registry tests, built in two variants.
//
// FAKE_VARIANT 1: nine formats (a loader that always answers 3000, the four
// required names, a second "JPEG Image", "Adobe Photoshop (PSD)", a format
// that writes but cannot read, and one whose "can write" answer is a full
// 8-byte zero). A read succeeds when the file holds "fmt<index>"; every
// attempt is logged. A file holding "fmt<index>+rows" is read as well, and
// its pixels are delivered in 300 rows of 100 pixels whatever the size asked.
// Variant 1 also takes the host's pool size (IOSetWorkerThreads) and logs
// it and every save attempt ("workers<n>,", "write<index>,").
// FAKE_VARIANT 2: entry points "IOEntry", "IOEntry2" and "IOEntry4" only.

#include "io/format_record.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Fake {
    const char* name;
    const char* filter;
    bool reads, writes;
    bool rejects;
};

#if FAKE_VARIANT == 1
const Fake kFakes[] = {
    {"Rejecting", "Rejecting|*.tif", true, true, true},
    {"Tagged Image File Format (TIFF)", "Tagged Image File Format (TIFF)|*.tiff", true, true, false},
    {"BigTIFF", "BigTIFF|*.btf", true, true, false},
    {"Adobe Photoshop (PSD)", "Adobe Photoshop (PSD)|*.psdx", true, true, false},
    {"Adobe Photoshop", "Adobe Photoshop|*.psd", true, true, false},
    {"JPEG Image", "JPEG Image|*.jpg", true, true, false},
    {"JPEG Image", "JPEG Image|*.jpeg", true, true, false},
    {"Writer Only", "Writer Only|*.wo", false, true, false},
    {"Reader Only", "Reader Only|*.ro", true, false, false},
};
#else
const Fake kFakes[] = {
    {"Tagged Image File Format (TIFF)", "Tagged Image File Format (TIFF)|*.tif", true, true, false},
    {"BigTIFF", "BigTIFF|*.btf", true, true, false},
    {"Skipped", "Skipped|*.skp", true, true, false},
    {"JPEG Image", "JPEG Image|*.jpg", true, true, false},
};
#endif

std::string g_log;
// Where each delivered row was, as an offset from row 0.
std::vector<long> g_rowOffsets;

// A module that delivers more rows than it was asked for. Rows that the host
// places straight after a 100-row buffer of 400-byte rows (which is where an
// unbounded row lookup puts them) are recorded but not written, so that the
// test can report the fault instead of corrupting the heap.
void deliverTooManyRows(orx::_FormatRecord* r)
{
    constexpr int kRows = 300, kRowBytes = 400;
    g_rowOffsets.clear();
    unsigned char* first = r->targetLine(r->targetContext, 0);
    for (int y = 0; y < kRows; ++y) {
        unsigned char* row = r->targetLine(r->targetContext, y);
        const long offset = long(reinterpret_cast<intptr_t>(row) - reinterpret_cast<intptr_t>(first));
        g_rowOffsets.push_back(offset);
        if (!row || (offset >= 100L * kRowBytes && offset < long(kRows) * kRowBytes))
            continue;
        std::memset(row, y & 0xFF, kRowBytes);
    }
}

long entry(int index, int selector, orx::_FormatRecord* r, uint64_t* slot)
{
    const Fake& f = kFakes[index];
    switch (selector) {
    case orx::kSelFilter: *slot = reinterpret_cast<uint64_t>(f.filter); break;
    case orx::kSelName: *slot = reinterpret_cast<uint64_t>(f.name); break;
    case orx::kSelCanRead: *slot = f.reads ? 1 : 0; break;
    case orx::kSelCanWrite: *slot = f.writes ? 1 : 0; break;
    case orx::kSelRead: {
        g_log += std::to_string(index) + ",";
        if (f.rejects) {
            *slot = orx::kFormatRejected;
            break;
        }
        char buf[16] = {};
        FILE* file = r && r->fileName ? std::fopen(r->fileName, "rb") : nullptr;
        if (file) {
            std::fread(buf, 1, sizeof buf - 1, file);
            std::fclose(file);
        }
        const std::string want = "fmt" + std::to_string(index);
        const bool flood = want + "+rows" == buf;
        if (want == buf || flood) {
            r->width = 7;
            r->height = 5;
            r->bitDepth = 0;
            if (flood && r->deliver && r->targetLine)
                deliverTooManyRows(r);
            *slot = 1;
        } else {
            *slot = 0;
        }
        break;
    }
    case orx::kSelWrite:
        g_log += "write" + std::to_string(index) + ",";
        *slot = 0;
        break;
    case orx::kSelIsRaw: *slot = 0; break;
    case orx::kSelInit: break;
    default: *slot = 0; break;
    }
    return 0;
}

} // namespace

#define FAKE_ENTRY(name, index)                                                                                 \
    extern "C" __attribute__((visibility("default"))) long name(int s, orx::_FormatRecord* r, uint64_t* slot)    \
    {                                                                                                           \
        return entry(index, s, r, slot);                                                                        \
    }

extern "C" __attribute__((visibility("default"))) const char* fakeLog() { return g_log.c_str(); }
extern "C" __attribute__((visibility("default"))) void fakeReset() { g_log.clear(); }
// The offsets of the last delivery's rows; returns how many rows there were.
extern "C" __attribute__((visibility("default"))) int fakeRowOffsets(long* out, int max)
{
    for (size_t i = 0; i < g_rowOffsets.size() && int(i) < max; ++i)
        out[i] = g_rowOffsets[i];
    return int(g_rowOffsets.size());
}

#if FAKE_VARIANT == 1
// The pool size the host hands over before a save.
extern "C" __attribute__((visibility("default"))) void IOSetWorkerThreads(int count)
{
    g_log += "workers" + std::to_string(count) + ",";
}

FAKE_ENTRY(IOEntry, 0)
FAKE_ENTRY(IOEntry2, 1)
FAKE_ENTRY(IOEntry3, 2)
FAKE_ENTRY(IOEntry4, 3)
FAKE_ENTRY(IOEntry5, 4)
FAKE_ENTRY(IOEntry6, 5)
FAKE_ENTRY(IOEntry7, 6)
FAKE_ENTRY(IOEntry8, 7)
FAKE_ENTRY(IOEntry9, 8)
#else
FAKE_ENTRY(IOEntry, 0)
FAKE_ENTRY(IOEntry2, 1)
FAKE_ENTRY(IOEntry4, 3)
#endif
