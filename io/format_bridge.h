#pragma once
// The document's road to the image-format registry (`Formats`): file
// properties, pixels into an image buffer, metadata, and the JPEG format id.
// Kept apart so that the document's own headers need none of the registry's.
// All calls answer false when no registry exists. GUI thread only.

#include <string>

namespace orx {
class ExifInfo;
class PanoImage;
struct RawImageSettings;
}

namespace orx::detail {

// The most pixels a source image may have: its full-size copy is held in
// memory while it is inserted, 8 bytes a pixel for 16 bits, and the buffers
// are addressed with 32-bit sizes.
inline constexpr long long kMaxSourcePixels = 400'000'000;

// Why a file gave no properties.
enum class LoadFailure {
    None,
    Unreadable,    // cannot be opened for reading, or not a regular file (errorCode holds errno)
    UnknownFormat, // no format knows it
    Damaged,       // a format knows it but cannot read it: damaged or cut short
    TooLarge,      // more than kMaxSourcePixels, or more than the format decodes (width, height hold the size)
};

struct FileProperties {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int formatId = -1;
    int raw[8] = {}; // RAW settings reported with the properties
    LoadFailure failure = LoadFailure::None;
    int errorCode = 0;
};

// False with out->failure set when the file cannot be taken; the size check
// against kMaxSourcePixels comes before any pixel is allocated.
bool readFileProperties(const std::string& path, int index, int count, const RawImageSettings* raw,
                        FileProperties* out);
// Rows into image (its size must be the file's) through LoadImgRow; the
// file's ICC profile replaces the image's, tags go into exif (may be null).
bool readFilePixels(const std::string& path, PanoImage* image, int index, int count, ExifInfo* exif,
                    bool sixteenBit, const RawImageSettings* raw);
bool readFileMetadata(const std::string& path, ExifInfo* exif);
bool registryPresent();
// The ids of TIFF, JPEG, Photoshop and Photoshop Large Document (-1 each when absent).
bool registryFormatIds(int* tiff, int* jpeg, int* psd, int* psb);

} // namespace orx::detail
