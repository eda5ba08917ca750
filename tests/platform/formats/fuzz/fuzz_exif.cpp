/*
 * Parses the input as EXIF and, on success, rebuilds a block from the entries, parses that again
 * and reads at most four values per entry.
 */
#include "platform/formats/detail/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<orx::fmt::ExifEntry> entries;
    if (orx::fmt::parseExif(data, size, entries)) {
        const std::vector<uint8_t> again = orx::fmt::buildExif(entries);
        std::vector<orx::fmt::ExifEntry> second;
        orx::fmt::parseExif(again.data(), again.size(), second);
        for (auto& e : second)
            for (uint32_t i = 0; i < e.count && i < 4; ++i)
                (void)orx::fmt::exifValue(e, i);
    }
    return 0;
}
