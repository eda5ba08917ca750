#pragma once
// EXIF data in its TIFF structure: parsed into entries (every count and
// offset checked against the data, IFD loops refused) and rebuilt as a
// little-endian block. Values of the numeric types are held in host order.

#include "io/format_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orx::fmt {

enum class ExifIfd : uint8_t { Main = 0, Exif = 1, Gps = 2 };

struct ExifEntry {
    ExifIfd ifd;
    uint16_t tag;
    uint16_t type;  // TIFF field type 1..12
    uint32_t count;
    std::vector<uint8_t> data; // count * typeSize(type) bytes, host order per element
};

int exifTypeSize(uint16_t type);
// Entries of IFD0 (without the pointers to the sub-IFDs), the EXIF IFD and the
// GPS IFD. False when the header is not TIFF; damaged entries are skipped.
bool parseExif(const uint8_t* data, size_t size, std::vector<ExifEntry>& out);
// A little-endian TIFF structure holding the entries (from "II*\0" on).
std::vector<uint8_t> buildExif(const std::vector<ExifEntry>& entries);
// Hands every tag to the record's add-tag procedure with its name, its value
// as text and its six raw words.
void deliverExifTags(_FormatRecord* r, const std::vector<ExifEntry>& entries);

// Element i of a numeric entry as a double (rationals divided out).
double exifValue(const ExifEntry& e, uint32_t i);
// A value from the file as an integer: NaN gives 0, the rest is clamped.
int64_t exifInteger(double v);

} // namespace orx::fmt
