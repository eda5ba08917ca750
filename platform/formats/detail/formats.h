#pragma once
// The formats of the formats module. A reader answers the status of selector
// 11 (0 or 3000 not read, 1 read); a writer answers whether the file was written.

#include "io/format_record.h"

#include <cstdint>

namespace orx::fmt {

struct FormatInfo {
    const char* name;
    const char* filter;
    bool canWrite;
    bool multilayer;
    uint32_t (*read)(_FormatRecord* r);
    bool (*write)(_FormatRecord* r);
    uint32_t (*readXmp)(_FormatRecord* r);
    bool (*writeMultipage)(_FormatRecord* r); // null for all but TIFF
};

// TIFF and BigTIFF (libtiff).
uint32_t tiffRead(_FormatRecord* r);
uint32_t tiffReadXmp(_FormatRecord* r);
bool tiffWrite(_FormatRecord* r);
bool bigTiffWrite(_FormatRecord* r);
bool tiffWriteMultipage(_FormatRecord* r);
bool bigTiffWriteMultipage(_FormatRecord* r);

// Photoshop and Photoshop Large Document.
uint32_t psdRead(_FormatRecord* r);
uint32_t psdReadXmp(_FormatRecord* r);
bool psdWrite(_FormatRecord* r);
bool psbWrite(_FormatRecord* r);

// JPEG (libjpeg-turbo).
uint32_t jpegRead(_FormatRecord* r);
uint32_t jpegReadXmp(_FormatRecord* r);
bool jpegWrite(_FormatRecord* r);
uint32_t jpegToMemory(_FormatRecord* r);
uint32_t jpegDecodeThumbnail(_FormatRecord* r);
void jpegFreeMemory(_FormatRecord* r);

// PNG (libpng).
uint32_t pngRead(_FormatRecord* r);
uint32_t pngReadXmp(_FormatRecord* r);
bool pngWrite(_FormatRecord* r);

} // namespace orx::fmt
