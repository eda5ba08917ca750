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

// The EXIF block of a source photograph made fit for an output of
// width x height: a copy in which the pixel sizes (IFD0 ImageWidth and
// ImageLength, EXIF PixelXDimension and PixelYDimension) name the output and
// the thumbnail directory (IFD1, the source's preview) is unlinked. Patched
// in place, so every offset in the block, those inside a maker note
// included, stays valid. An unreadable header gives the bytes unchanged.
std::vector<uint8_t> exifForOutput(const uint8_t* tiff, size_t size, int width, int height);

// The maker note: its internal offsets count from the source's TIFF header,
// so it is only valid where the block is copied byte for byte.
inline constexpr uint16_t kExifMakerNoteTag = 0x927c;

// Element i of a numeric entry as a double (rationals divided out).
double exifValue(const ExifEntry& e, uint32_t i);
// A value from the file as an integer: NaN gives 0, the rest is clamped.
int64_t exifInteger(double v);

} // namespace orx::fmt
