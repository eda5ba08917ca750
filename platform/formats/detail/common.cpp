/*
 * Moves pixels and metadata between image file formats and the host's _FormatRecord. On loading,
 * Delivery scales decoded rows by picking nearest samples and converts them to the host's B, G, R,
 * T order, where T is inverted alpha; on saving, SourceRows fetches host rows and turns them back
 * into R, G, B, A. The ICC and EXIF store helpers place their blocks in memory from the host's
 * alloc, while the matching write helpers only lend pointers. openFresh and closeAndCommit enclose
 * the writing of a file under a temporary path.
 */
#include "platform/formats/detail/common.h"

#include "platform/formats/detail/exif.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orx::fmt {

Delivery::Delivery(_FormatRecord* r, int srcWidth, int srcHeight) : r_(r), srcW_(srcWidth), srcH_(srcHeight)
{
    active_ = r->deliver != 0 && r->targetLine != nullptr && srcWidth > 0 && srcHeight > 0;
    if (!active_)
        return;
    // A host size of 0 or less means the source size in that direction.
    dstW_ = r->size054 > 0 ? r->size054 : srcWidth;
    dstH_ = r->size06c > 0 ? r->size06c : srcHeight;
    if (dstW_ > kMaxSide || dstH_ > kMaxSide) {
        active_ = false;
        return;
    }
    // Source column for each target column, rounded down so that it stays below srcWidth: 4000 to
    // 1000 pixels maps column 1 to 4. The 64-bit product cannot overflow.
    cols_.resize(size_t(dstW_));
    for (int x = 0; x < dstW_; ++x)
        cols_[size_t(x)] = int(int64_t(x) * srcWidth / dstW_);
}

namespace {

// One row from file samples (S: uint8_t or uint16_t, CH channels) to host
// pixels (D: uint8_t or uint16_t, B, G, R, T); cols null means column x is
// source column x.
template <class S, class D, int CH>
void convertRow(const S* src, D* dst, int n, const int* cols)
{
    constexpr unsigned inMax = sizeof(S) == 1 ? 0xFF : 0xFFFF;
    constexpr unsigned outMax = sizeof(D) == 1 ? 0xFF : 0xFFFF;
    // Widening multiplies by 257 so that full scale stays full scale: 255 × 257 = 65535. Narrowing
    // keeps the high byte.
    auto out = [](unsigned v) -> D {
        if constexpr (sizeof(S) == sizeof(D))
            return D(v);
        else if constexpr (sizeof(S) == 1)
            return D(v * 257);
        else
            return D(v >> 8);
    };
    for (int x = 0; x < n; ++x, dst += 4) {
        const S* p = src + size_t(cols ? cols[x] : x) * CH;
        unsigned r, g, b, a;
        if constexpr (CH == 1) { r = g = b = p[0]; a = inMax; }
        else if constexpr (CH == 2) { r = g = b = p[0]; a = p[1]; }
        else if constexpr (CH == 3) { r = p[0]; g = p[1]; b = p[2]; a = inMax; }
        else { r = p[0]; g = p[1]; b = p[2]; a = p[3]; }
        dst[0] = out(b);
        dst[1] = out(g);
        dst[2] = out(r);
        // T is 0 for opaque pixels, so files without alpha, where a is inMax, come out as 0.
        dst[3] = D(outMax - out(a));
    }
}

template <class S, class D>
void convertAny(const void* src, unsigned char* dst, int n, int channels, const int* cols)
{
    const S* s = static_cast<const S*>(src);
    D* d = reinterpret_cast<D*>(dst);
    switch (channels) {
    case 1: convertRow<S, D, 1>(s, d, n, cols); break;
    case 2: convertRow<S, D, 2>(s, d, n, cols); break;
    case 3: convertRow<S, D, 3>(s, d, n, cols); break;
    default: convertRow<S, D, 4>(s, d, n, cols); break;
    }
}

} // namespace

// Writes every target row that samples source row y. With 2 source and 4 target rows, y = 0 fills
// rows 0 and 1; with 4 source and 2 target rows, y = 1 and 3 fill none. Source rows must arrive in
// ascending order, because next_ waits for its own source row and a skipped one would block those
// after it. An inactive delivery reports success, so decoding can go on.
bool Delivery::row(int y, const void* samples, int channels, bool sixteen)
{
    if (!active_)
        return true;
    const bool out16 = r_->sixteenBit != 0;
    const int* cols = dstW_ == srcW_ ? nullptr : cols_.data();
    while (next_ < dstH_ && int(int64_t(next_) * srcH_ / dstH_) == y) {
        unsigned char* dst = r_->targetLine(r_->targetContext, next_);
        if (!dst)
            return false;
        if (sixteen)
            out16 ? convertAny<uint16_t, uint16_t>(samples, dst, dstW_, channels, cols)
                  : convertAny<uint16_t, uint8_t>(samples, dst, dstW_, channels, cols);
        else
            out16 ? convertAny<uint8_t, uint16_t>(samples, dst, dstW_, channels, cols)
                  : convertAny<uint8_t, uint8_t>(samples, dst, dstW_, channels, cols);
        ++next_;
    }
    return true;
}

// Lends the host's own row so that a decoder can write B, G, R, x pixels without a conversion.
// This works only for 8-bit, unscaled output and the next row due; on null the caller still has
// row().
unsigned char* Delivery::directRow(int y)
{
    if (!active_ || r_->sixteenBit != 0 || dstW_ != srcW_ || dstH_ != srcH_ || next_ != y)
        return nullptr;
    return r_->targetLine(r_->targetContext, y);
}

// Must follow a row filled through directRow: it marks the pixels opaque and advances next_,
// without which the next directRow call would return null.
void Delivery::finishRow(int y, unsigned char* row)
{
    for (int x = 0; x < dstW_; ++x)
        row[4 * x + 3] = 0;
    next_ = y + 1;
}

SourceRows::SourceRows(_FormatRecord* r, FormatLineProc line, void* context, FormatReleaseProc release, int width,
                       bool sixteen, bool colour)
    : r_(r), line_(line), ctx_(context), release_(release), w_(width), s16_(sixteen), colour_(colour)
{
    buf_.resize(size_t(width) * (sixteen ? 8 : 4));
    copy_.resize(size_t(width) * (sixteen ? 8 : 4));
}

// The result points into copy_ and is overwritten by the next call, also by one through rgba.
const unsigned char* SourceRows::bgrt(int y)
{
    if (!line_)
        return nullptr;
    const unsigned char* src = line_(ctx_, y);
    if (!src)
        return nullptr;
    // Copied before the release, after which the host's pointer may no longer be used. The copy
    // also lets the colour transform work in place without changing the host's pixels.
    std::memcpy(copy_.data(), src, copy_.size());
    if (release_)
        release_(ctx_, y);
    // Only 8-bit rows are transformed; 16-bit rows keep their values.
    if (colour_ && !s16_ && r_->colorTransform && r_->colorLine)
        r_->colorLine(r_->colorTransform, copy_.data(), w_);
    return copy_.data();
}

// Builds on bgrt, so the colour transform is already applied; swaps B and R and turns T back into
// alpha. 16-bit samples stay in native byte order.
const void* SourceRows::rgba(int y)
{
    const unsigned char* src = bgrt(y);
    if (!src)
        return nullptr;
    if (s16_) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
        uint16_t* d = reinterpret_cast<uint16_t*>(buf_.data());
        for (int x = 0; x < w_; ++x, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = uint16_t(0xFFFF - s[3]);
        }
    } else {
        uint8_t* d = buf_.data();
        for (int x = 0; x < w_; ++x, src += 4, d += 4) {
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
            d[3] = uint8_t(0xFF - src[3]);
        }
    }
    return buf_.data();
}

// Replaces the host's profile. Empty or oversized data leaves the old one in place.
void storeIcc(_FormatRecord* r, const unsigned char* data, size_t size)
{
    if (!r->iccLength || !r->iccData || !r->alloc || !data || size == 0 || size > size_t(INT_MAX))
        return;
    // The old block goes first and both fields are cleared, so a failed allocation leaves no
    // profile rather than a dangling pointer.
    if (*r->iccData && r->free)
        r->free(*r->iccData);
    *r->iccData = nullptr;
    *r->iccLength = 0;
    unsigned char* block = r->alloc(int(size));
    if (!block)
        return;
    std::memcpy(block, data, size);
    *r->iccData = block;
    *r->iccLength = int(size);
}

// Lends the host's block without copying it, so it must outlive the writing.
bool iccToWrite(const _FormatRecord* r, const unsigned char** data, size_t* size)
{
    if (!r->iccLength || !r->iccData || !*r->iccData || *r->iccLength <= 0)
        return false;
    *data = *r->iccData;
    *size = size_t(*r->iccLength);
    return true;
}

void storeExif(_FormatRecord* r, const unsigned char* tiff, size_t size)
{
    // A TIFF header alone takes 8 bytes.
    if (!tiff || size < 8)
        return;
    std::vector<ExifEntry> entries;
    if (!parseExif(tiff, size, entries))
        return;
    // The raw block: a 16-bit big-endian length of the whole block, six bytes
    // ("Exif\0\0") and the TIFF structure; a block that does not fit in the
    // 16-bit length is kept as its tags only.
    if (r->exifBlock && r->alloc && size + 8 <= 0xFFFF) {
        // Allocated before the old block is freed, so a failed allocation keeps the old one.
        unsigned char* block = r->alloc(int(size + 8));
        if (block) {
            // The length counts its own two bytes: 1000 bytes of TIFF data give 1008, stored as 03
            // F0.
            block[0] = uint8_t((size + 8) >> 8);
            block[1] = uint8_t(size + 8);
            std::memcpy(block + 2, "Exif\0\0", 6);
            std::memcpy(block + 8, tiff, size);
            if (*r->exifBlock && r->free)
                r->free(*r->exifBlock);
            *r->exifBlock = block;
        }
    }
    // The tags are delivered even when the raw block was not stored.
    deliverExifTags(r, entries);
}

namespace {

// EXIF data built from the host's tags, for a container without a raw block
// (the GPS data of a panorama replaces the source block). One save at a time.
thread_local std::vector<uint8_t> builtExif;

// The returned pointer refers to builtExif and holds until the next call on this thread.
bool exifFromTags(const _FormatRecord* r, const unsigned char** tiff, size_t* size)
{
    if (!r->getExifTag || !r->numExifTags || r->numExifTags() <= 0)
        return false;
    // type is the TIFF field type: 1 byte, 2 text, 3 16-bit, 5 rational. A count of 0 marks text,
    // whose length is known only once it is read.
    struct Known {
        ExifIfd ifd;
        uint16_t tag, type, count;
    };
    // Orientation is left out: saved pixels are upright.
    static const Known known[] = {
        {ExifIfd::Main, 271, 2, 0},  {ExifIfd::Main, 272, 2, 0},  {ExifIfd::Main, 305, 2, 0},
        {ExifIfd::Exif, 33434, 5, 1}, {ExifIfd::Exif, 33437, 5, 1}, {ExifIfd::Exif, 34855, 3, 1},
        {ExifIfd::Exif, 36867, 2, 0}, {ExifIfd::Exif, 37386, 5, 1}, {ExifIfd::Exif, 41989, 3, 1},
        {ExifIfd::Gps, 1, 2, 0},      {ExifIfd::Gps, 2, 5, 3},      {ExifIfd::Gps, 3, 2, 0},
        {ExifIfd::Gps, 4, 5, 3},      {ExifIfd::Gps, 5, 1, 1},      {ExifIfd::Gps, 6, 5, 1},
        {ExifIfd::Gps, 16, 2, 0},     {ExifIfd::Gps, 17, 5, 1},
    };
    std::vector<ExifEntry> entries;
    bool gps = false;
    for (const Known& k : known) {
        char text[256];
        // Room for three rationals of two values each, as the GPS positions need.
        unsigned raw[6] = {};
        if (!r->getExifTag(k.tag, text, int(sizeof text), raw))
            continue;
        ExifEntry e{k.ifd, k.tag, k.type, k.count, {}};
        if (k.type == 2) {
            const size_t n = std::strlen(text);
            if (n == 0)
                continue;
            // The TIFF count of a text includes its terminator.
            e.count = uint32_t(n + 1);
            e.data.assign(text, text + n + 1);
        } else if (k.type == 5) {
            e.data.resize(size_t(k.count) * 8);
            std::memcpy(e.data.data(), raw, e.data.size());
        } else if (k.type == 3) {
            // Limits instead of wrapping: 102400 becomes 65535, not 36864.
            const uint16_t v = uint16_t(std::min(raw[0], 0xFFFFu));
            e.data.resize(2);
            std::memcpy(e.data.data(), &v, 2);
        } else {
            e.data.assign(1, uint8_t(raw[0]));
        }
        gps = gps || k.ifd == ExifIfd::Gps;
        entries.push_back(std::move(e));
    }
    if (entries.empty())
        return false;
    if (gps)
        entries.push_back({ExifIfd::Gps, 0, 1, 4, {2, 2, 0, 0}}); // GPSVersionID 2.2
    builtExif = buildExif(entries);
    *tiff = builtExif.data();
    *size = builtExif.size();
    return true;
}

} // namespace

// Prefers the host's raw block and builds from tags only when there is none; a block that is too
// short gives false without trying the tags.
bool exifToWrite(const _FormatRecord* r, const unsigned char** tiff, size_t* size)
{
    if (!r->exifBlock || !*r->exifBlock)
        return exifFromTags(r, tiff, size);
    const unsigned char* b = *r->exifBlock;
    const size_t len = size_t(b[0]) << 8 | b[1];
    // 8 bytes before the TIFF data plus its 8-byte header.
    if (len < 16)
        return false;
    *tiff = b + 8;
    *size = len - 8;
    return true;
}

// Returns 1 when the text was stored. Trailing zeros are dropped first; text that does not fit
// with its terminator is refused, not cut, so a 100-byte buffer takes at most 99 bytes.
uint32_t copyXmp(_FormatRecord* r, const char* data, size_t size)
{
    if (!r->xmpBuffer || r->xmpBufferSize <= 0 || !data || size == 0)
        return 0;
    while (size > 0 && data[size - 1] == 0)
        --size;
    if (size == 0 || size + 1 > size_t(r->xmpBufferSize))
        return 0;
    std::memcpy(r->xmpBuffer, data, size);
    r->xmpBuffer[size] = 0;
    return 1;
}

FILE* openFresh(ReplacingTarget& out)
{
    return out.isOpen() ? std::fopen(out.tempPath().c_str(), "wb") : nullptr;
}

// f must be open. The file is committed only after a clean flush and close, because buffered data
// can still fail to reach the disk there.
bool closeAndCommit(FILE* f, ReplacingTarget& out, bool written)
{
    bool ok = written && std::fflush(f) == 0 && !std::ferror(f);
    // fclose stands before ok so that the file is closed even after an earlier failure.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        out.discard();
        return false;
    }
    return out.commit();
}

} // namespace orx::fmt
