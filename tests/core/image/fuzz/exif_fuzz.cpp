// libFuzzer target of the Software-tag rewrite: the input is a raw EXIF
// block (its first two bytes are replaced by its length).
#include "core/image/alloc.h"
#include "core/project/metadata/exif_info.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0xFFFF)
        return 0;
    orx::ExifInfo exif;
    exif.rawBlock = orx::palloc(int(size));
    std::memcpy(exif.rawBlock, data, size);
    exif.rawBlock[0] = uint8_t(size >> 8);
    exif.rawBlock[1] = uint8_t(size);
    exif.adjustSoftwareName();
    return 0;
}
