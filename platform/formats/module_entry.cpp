// Entry points of the formats module: one per format, in the order that gives
// the program its format ids.

#include "platform/formats/detail/common.h"
#include "platform/formats/detail/formats.h"
#include "platform/formats/detail/tiff_strips.h"

#include <new>

namespace orx::fmt {
namespace {

const FormatInfo kFormats[] = {
    {"Tagged Image File Format (TIFF)", "Tagged Image File Format (TIFF) (*.tif;*.tiff)|*.tif;*.tiff", true, true, tiffRead,
     tiffWrite, tiffReadXmp, tiffWriteMultipage},
    {"BigTIFF", "BigTIFF (*.tif;*.tiff;*.btf)|*.tif;*.tiff;*.btf", true, true, tiffRead, bigTiffWrite, tiffReadXmp,
     bigTiffWriteMultipage},
    {"Adobe Photoshop", "Adobe Photoshop (*.psd)|*.psd", true, true, psdRead, psdWrite, psdReadXmp, nullptr},
    {"Photoshop Large Document", "Photoshop Large Document (*.psb)|*.psb", true, true, psdRead, psbWrite, psdReadXmp,
     nullptr},
    {"JPEG Image", "JPEG Image (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe", true, false, jpegRead, jpegWrite, jpegReadXmp, nullptr},
    {"Portable Network Graphics (PNG)", "Portable Network Graphics (PNG) (*.png)|*.png", true, false, pngRead, pngWrite,
     pngReadXmp, nullptr},
};

constexpr int kJpeg = 4;

long dispatch(int index, int selector, _FormatRecord* r, uint64_t* slot)
{
    const FormatInfo& f = kFormats[index];
    try {
        switch (selector) {
        case kSelShowOptions: answer(slot, 0); break;
        case kSelHasOptions: answer(slot, 0); break;
        case kSelWrite: answer(slot, r && f.canWrite && f.write(r) ? 1 : 0); break;
        case kSelCanRead: answer(slot, 1); break;
        case kSelCanWrite: answer(slot, f.canWrite ? 1 : 0); break;
        case kSelFilter: answer(slot, reinterpret_cast<uint64_t>(f.filter)); break;
        case kSelName: answer(slot, reinterpret_cast<uint64_t>(f.name)); break;
        case kSelMultilayer: answer(slot, f.multilayer ? 1 : 0); break;
        case kSelRead: answer(slot, r ? f.read(r) : kFormatNotRead); break;
        case kSelInit: break;
        case kSelJpegToMemory: answer(slot, index == kJpeg && r ? jpegToMemory(r) : 0); break;
        case kSelDecodeThumbnail: answer(slot, index == kJpeg && r ? jpegDecodeThumbnail(r) : 0); break;
        case kSelWriteMultipageTiff: answer(slot, r && f.writeMultipage && f.writeMultipage(r) ? 1 : 0); break;
        case kSelFreeJpegMemory:
            if (index == kJpeg && r)
                jpegFreeMemory(r);
            break;
        case kSelIsRaw: answer(slot, 0); break;
        case kSelReadXmp: answer(slot, r ? f.readXmp(r) : kFormatNotRead); break;
        default: answer(slot, 0); break;
        }
    } catch (...) {
        // Out of memory (the host's allocator or a row buffer) or any other
        // failure: not done. Nothing may cross the C entry point.
        answer(slot, 0);
    }
    return 0;
}

} // namespace
} // namespace orx::fmt

#define ORX_ENTRY(name, index)                                                                                  \
    extern "C" __attribute__((visibility("default"))) long name(int selector, orx::_FormatRecord* record,        \
                                                                uint64_t* result)                             \
    {                                                                                                           \
        return orx::fmt::dispatch(index, selector, record, result);                                             \
    }

ORX_ENTRY(IOEntry, 0)
ORX_ENTRY(IOEntry2, 1)
ORX_ENTRY(IOEntry3, 2)
ORX_ENTRY(IOEntry4, 3)
ORX_ENTRY(IOEntry5, 4)
ORX_ENTRY(IOEntry6, 5)

// Optional beside the format entries: the host's pool size, so that a save
// compresses on no more threads than the program was given.
extern "C" __attribute__((visibility("default"))) void IOSetWorkerThreads(int count)
{
    orx::fmt::setStripWorkers(count);
}
