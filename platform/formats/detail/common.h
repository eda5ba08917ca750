#pragma once
// Helpers shared by the format readers and writers of the formats module:
// pixel delivery into the host's rows, pixel fetch from the host's rows, and
// the metadata hand-over (ICC profile, raw EXIF block, XMP) through the record.

#include "io/format_record.h"
#include "shared/replacing_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orx::fmt {

// No side of a file we read or write may exceed this (the largest side the
// Photoshop Large Document format allows); keeps every row buffer bounded.
constexpr int kMaxSide = 300000;

inline bool sideOk(int64_t w, int64_t h, int64_t max = kMaxSide)
{
    return w >= 1 && h >= 1 && w <= max && h <= max;
}

// Largest picture a JPEG reader decodes: a header claiming more (a hostile
// file of a few hundred bytes can claim 65,500 x 65,500) is refused before
// any decoding, which would otherwise take seconds before failing.
constexpr int64_t kMaxJpegPixels = int64_t(1) << 30;

inline bool jpegSizeOk(int64_t w, int64_t h) { return sideOk(w, h, 65535) && w * h <= kMaxJpegPixels; }

// Delivers decoded file rows into the host's target rows. Source rows hold
// interleaved samples: 1 gray, 2 gray+alpha, 3 RGB or 4 RGBA channels, 8 or 16
// bits (native order). The host's wanted size (record 0x054 x 0x06c) may
// differ from the file's: rows and columns are then picked by nearest
// neighbour, still in one streaming pass over the file rows.
class Delivery {
public:
    Delivery(_FormatRecord* r, int srcWidth, int srcHeight);
    bool active() const { return active_; }
    // Hands file row y over; false when the host gave no row to write into.
    bool row(int y, const void* samples, int channels, bool sixteen);
    // File row y is delivered to at least one wanted row (rows that are not
    // need no conversion).
    bool wants(int y) const
    {
        return active_ && next_ < dstH_ && int(int64_t(next_) * srcH_ / dstH_) == y;
    }
    // Every wanted row has been delivered.
    bool complete() const { return !active_ || next_ >= dstH_; }
    // For a delivery of every file row at its own size in 8 bits: the host's
    // row for file row y, for the decoder to write B, G, R and any fourth
    // byte into; finishRow(y) then clears the fourth (transparency 0) and
    // counts the row delivered. Null in every other case, or when the host
    // gave no row: row() then does the job.
    unsigned char* directRow(int y);
    void finishRow(int y, unsigned char* row);

private:
    _FormatRecord* r_;
    bool active_ = false;
    int srcW_, srcH_, dstW_ = 0, dstH_ = 0, next_ = 0;
    std::vector<int> cols_;
};

// Fetches the host's source rows (B, G, R, T) as interleaved RGBA with
// alpha = maximum - T, 8 or 16 bits. The colour transform of the record is
// applied to a copy of each 8-bit row. Every fetched row is released again.
class SourceRows {
public:
    SourceRows(_FormatRecord* r, FormatLineProc line, void* context, FormatReleaseProc release, int width,
               bool sixteen, bool colour);
    // Null when the host has no such row.
    const void* rgba(int y);
    const unsigned char* bgrt(int y); // the host's pixel layout, transformed when asked
    int width() const { return w_; }
    bool sixteen() const { return s16_; }

private:
    _FormatRecord* r_;
    FormatLineProc line_;
    void* ctx_;
    FormatReleaseProc release_;
    int w_;
    bool s16_, colour_;
    std::vector<unsigned char> buf_, copy_;
};

// Metadata through the record.
void storeIcc(_FormatRecord* r, const unsigned char* data, size_t size);
bool iccToWrite(const _FormatRecord* r, const unsigned char** data, size_t* size);
// The TIFF-structured EXIF data (from its byte-order mark on): stored as the
// raw EXIF block, and its tags handed to the host's add-tag procedure.
void storeExif(_FormatRecord* r, const unsigned char* tiff, size_t size);
bool exifToWrite(const _FormatRecord* r, const unsigned char** tiff, size_t* size);
// Copies an XMP packet into the host's buffer: 1 when copied, 0 when there is
// none or it does not fit with its terminating NUL.
uint32_t copyXmp(_FormatRecord* r, const char* data, size_t size);
inline const char* xmpToWrite(const _FormatRecord* r) { return r->xmpPacket && *r->xmpPacket ? r->xmpPacket : nullptr; }

inline void progress(_FormatRecord* r, int done, int total)
{
    if (r->progress)
        r->progress(done, total);
}

inline double dpiOf(int32_t fixed) { return fixed > 0 ? fixed / 65536.0 : 72.0; }
inline int32_t fixedDpi(double dpi) { return dpi > 0 && dpi < 30000 ? int32_t(dpi * 65536.0 + 0.5) : kDpi72Fixed; }

// Every writer writes a fresh file beside the record's target and renames it
// over the target only when all of it is written: a failed save keeps the
// earlier file, and nothing but the writer's own fresh file is ever deleted.
// Opens the fresh file for stdio; null when there is no target or it cannot
// be created (the target is then untouched).
FILE* openFresh(ReplacingTarget& out);
// Closes the fresh file and, when everything was written and the close
// succeeded, puts it in place; false otherwise (the fresh file removed).
bool closeAndCommit(FILE* f, ReplacingTarget& out, bool written);

// Selector results.
inline void answer(uint64_t* slot, uint64_t value)
{
    if (slot)
        *slot = value;
}

} // namespace orx::fmt
