// TIFF and BigTIFF through libtiff: 8 and 16 bits a channel, RGBA with
// unassociated alpha on writing, ICC profile, XMP packet, EXIF (IFD0 text
// tags plus the EXIF and GPS directories), multipage files.

#include "platform/formats/detail/common.h"
#include "platform/formats/detail/exif.h"
#include "platform/formats/detail/formats.h"
#include "platform/formats/detail/tiff_strips.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace orx::fmt {
namespace {

// Returning nonzero tells libtiff the message has been dealt with, so its global handlers print
// nothing. Failures therefore reach this code only through return values, and those have to be
// checked.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff refuses any single allocation above this, so a hostile header
// cannot make it reserve absurd strip or tile buffers.
constexpr tmsize_t kMaxAlloc = tmsize_t(512) << 20;

// The mode string goes to libtiff unchanged: "rm" for reading, "w" or "w8" for writing here. The
// result is null when either the options or the file cannot be had; otherwise the caller owns the
// handle and wraps it in a TiffPtr.
TIFF* openTiff(const char* file, const char* mode)
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
    TIFF* tif = TIFFOpenExt(file, mode, opts);
    // libtiff takes over the option values while opening, so the options can go whether or not the
    // open succeeded.
    TIFFOpenOptionsFree(opts);
    return tif;
}

// TIFFClose also writes out pending data of a file opened for writing but returns nothing, which
// is why writeSingle flushes explicitly before it lets the handle go.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Tells "not a TIFF at all" from "a TIFF that cannot be read" before libtiff is involved; the
// readers turn a false here into kFormatRejected. A file shorter than four bytes does not qualify.
bool looksLikeTiff(const char* file)
{
    if (!file)
        return false;
    FILE* f = std::fopen(file, "rb");
    if (!f)
        return false;
    unsigned char h[4] = {};
    const size_t n = std::fread(h, 1, 4, f);
    std::fclose(f);
    if (n != 4)
        return false;
    // The version number follows the byte order mark in that same order: 42 is classic TIFF and 43
    // BigTIFF. A little-endian BigTIFF thus starts 49 49 2B 00 in hex, a big-endian classic one 4D
    // 4D 00 2A.
    return (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43));
}

// --- EXIF between libtiff fields and entries -------------------------------

const uint16_t kMainTextTags[] = {270, 271, 272, 305, 306, 315, 33432};

uint32_t toRationalDen(double v) { return std::fabs(v) < 1 ? 1000000u : std::fabs(v) < 1000 ? 10000u : 1u; }

// The half is added away from zero, so that dropping the fraction afterwards rounds negative
// values as it does positive ones.
int64_t scaled(double x, uint32_t den) { return exifInteger(x * den + (x < 0 ? -0.5 : 0.5)); }

// One custom field of the current (EXIF or GPS) directory as an entry.
bool fieldToEntry(TIFF* tif, const TIFFField* fip, uint32_t tag, ExifIfd ifd, ExifEntry* out)
{
    // Two sizes matter below: setSize is the width of one value as libtiff holds it in memory,
    // while the type decides its width in an EXIF entry. They can differ, as for a fraction kept
    // as a float.
    const TIFFDataType type = TIFFFieldDataType(fip);
    const int setSize = TIFFFieldSetGetSize(fip);
    const bool pass = TIFFFieldPassCount(fip);
    const int readCount = TIFFFieldReadCount(fip);
    uint32_t count = 0;
    const void* data = nullptr;
    // TIFFGetField is variadic and writes through whatever pointer it gets, so the storage must
    // suit any single value a field may return, up to a double or a pointer.
    union {
        uint16_t u16;
        uint32_t u32;
        float f;
        double d;
        const char* s;
        const void* p;
    } v{};
    // Text without a count comes back as a terminated string, and EXIF counts the terminator too:
    // "abc" gives a count of 4.
    if (type == TIFF_ASCII && !pass) {
        if (TIFFGetField(tif, tag, &v.s) != 1 || !v.s)
            return false;
        count = uint32_t(std::strlen(v.s) + 1);
        data = v.s;
    } else if (pass) {
        // The count variable must have exactly the width libtiff writes. A 32-bit write into a
        // 16-bit variable would overrun it.
        if (TIFFFieldSetGetCountSize(fip) == 2) {
            uint16_t c = 0;
            if (TIFFGetField(tif, tag, &c, &v.p) != 1)
                return false;
            count = c;
        } else {
            uint32_t c = 0;
            if (TIFFGetField(tif, tag, &c, &v.p) != 1)
                return false;
            count = c;
        }
        // The array belongs to libtiff and lasts only while this directory is current, so the
        // values are copied into the entry below.
        data = v.p;
    } else if (readCount == 1) {
        // A single value is written into the union itself, so data points at the union and not at
        // a pointer stored in it.
        if (TIFFGetField(tif, tag, &v) != 1)
            return false;
        count = 1;
        data = &v;
    } else if (readCount > 1) {
        // A fixed-length array comes back as a pointer with no count; its length is the one in the
        // field table.
        if (TIFFGetField(tif, tag, &v.p) != 1)
            return false;
        count = uint32_t(readCount);
        data = v.p;
    }
    // Fields that match none of the branches above arrive here with data still null and are
    // refused. The cap on the count bounds the allocation that a damaged file can cause.
    if (!data || count == 0 || count > 65536 || setSize <= 0)
        return false;
    ExifEntry e{ifd, uint16_t(tag), uint16_t(type), count, {}};
    const int ts = exifTypeSize(e.type);
    if (ts == 0)
        return false;
    // The destination is packed by the EXIF type size, the source is stepped by setSize; using one
    // stride for both would misplace every value after the first.
    e.data.resize(size_t(count) * size_t(ts));
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* src = bytes + size_t(i) * size_t(setSize);
        uint8_t* dst = e.data.data() + size_t(i) * size_t(ts);
        // A fraction takes eight bytes in the entry, numerator first, but libtiff has already
        // divided it. It is rebuilt here: 2.8 turns into 28000 over 10000.
        if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL) {
            double x = setSize == 8 ? *reinterpret_cast<const double*>(src) : *reinterpret_cast<const float*>(src);
            const uint32_t den = toRationalDen(x);
            if (type == TIFF_RATIONAL) {
                // An unsigned fraction cannot hold a negative value, so such a value becomes 0;
                // the clamp keeps the numerator within 32 bits.
                const uint32_t num = uint32_t(std::clamp<int64_t>(scaled(std::max(0.0, x), den), 0, 0xFFFFFFFF));
                std::memcpy(dst, &num, 4);
            } else {
                const int32_t num = int32_t(std::clamp<int64_t>(scaled(x, den), INT32_MIN, INT32_MAX));
                std::memcpy(dst, &num, 4);
            }
            std::memcpy(dst + 4, &den, 4);
        } else if (setSize == ts) {
            std::memcpy(dst, src, size_t(ts));
        } else if (ts == 4 && setSize == 2) {
            // libtiff holds two bytes where the entry needs four. Going through an integer widens
            // the value correctly on either byte order, which copying two bytes would not.
            const uint32_t x = *reinterpret_cast<const uint16_t*>(src);
            std::memcpy(dst, &x, 4);
        } else if (ts == 2 && setSize == 4) {
            const uint16_t x = uint16_t(*reinterpret_cast<const uint32_t*>(src));
            std::memcpy(dst, &x, 2);
        } else {
            // Any other pair of sizes drops the whole entry. The result is built in a local, so
            // *out is still untouched at this point.
            return false;
        }
    }
    *out = std::move(e);
    return true;
}

// Walks the tags of whichever directory is current, so the EXIF or GPS directory must have been
// read just before. A field that cannot be converted is skipped without stopping the rest, and the
// walk ends after 1000 tags.
void readCustomDir(TIFF* tif, ExifIfd ifd, std::vector<ExifEntry>& out)
{
    const int n = TIFFGetTagListCount(tif);
    for (int i = 0; i < n && i < 1000; ++i) {
        const uint32_t tag = TIFFGetTagListEntry(tif, i);
        const TIFFField* fip = TIFFFieldWithTag(tif, tag);
        ExifEntry e;
        // Tags libtiff does not know for this directory come from damaged or
        // private data; their value layout is not known, so they stay out.
        if (fip && !TIFFFieldIsAnonymous(fip) && fieldToEntry(tif, fip, tag, ifd, &e))
            out.push_back(std::move(e));
    }
}

// Collects entries from the main directory first, then from the EXIF and GPS directories, and
// stores them as one EXIF block. The current directory is moved on the way and put back, because
// readPixels relies on it afterwards.
void readTiffExif(TIFF* tif, _FormatRecord* r)
{
    // With neither a block nor a tag callback to receive the result, the work is skipped.
    if (!r->exifBlock && !r->addExifTag)
        return;
    std::vector<ExifEntry> entries;
    for (uint16_t tag : kMainTextTags) {
        char* s = nullptr;
        if (TIFFGetField(tif, tag, &s) == 1 && s) {
            // Text is cut at 4096 bytes. The count is one more than the length because a
            // terminator is appended just below.
            const size_t len = strnlen(s, 4096);
            ExifEntry e{ExifIfd::Main, tag, 2, uint32_t(len + 1), std::vector<uint8_t>(s, s + len)};
            e.data.push_back(0);
            entries.push_back(std::move(e));
        }
    }
    uint16_t orientation = 0;
    // Orientation 1 means upright and says nothing new, so it is left out and cannot by itself
    // cause a block to be stored.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation > 1) {
        ExifEntry e{ExifIfd::Main, 274, 3, 1, std::vector<uint8_t>(2)};
        std::memcpy(e.data.data(), &orientation, 2);
        entries.push_back(std::move(e));
    }
    // Both offsets are fetched while the main directory is still current. Reading the EXIF
    // directory replaces it, and the GPS offset could no longer be looked up.
    const tdir_t dir = TIFFCurrentDirectory(tif);
    uint64_t exifOff = 0, gpsOff = 0;
    const bool hasExif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOff) == 1 && exifOff;
    const bool hasGps = TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOff) == 1 && gpsOff;
    if (hasExif && TIFFReadEXIFDirectory(tif, exifOff))
        readCustomDir(tif, ExifIfd::Exif, entries);
    if (hasGps && TIFFReadGPSDirectory(tif, gpsOff))
        readCustomDir(tif, ExifIfd::Gps, entries);
    // Without this step back, the later lookups of sample layout and strips would go to the EXIF
    // or GPS directory. It also runs when reading one of them failed, since that may have moved
    // the position too.
    if (hasExif || hasGps)
        TIFFSetDirectory(tif, dir);
    // A Software tag (305) alone does not justify an EXIF block; any other entry does.
    bool any = false;
    for (auto& e : entries)
        any |= e.ifd != ExifIfd::Main || e.tag != 305;
    if (!any)
        return;
    const std::vector<uint8_t> blob = buildExif(entries);
    storeExif(r, blob.data(), blob.size());
}

// Sets one entry as a field of the current custom directory; entries whose
// type or count libtiff does not accept for that tag are left out (false).
bool entryToField(TIFF* tif, const ExifEntry& e)
{
    // The lookup uses the field table of the current directory, so the matching EXIF or GPS
    // directory must have been created first. Against the main directory's table the same tags
    // would mostly not be found.
    const TIFFField* fip = TIFFFindField(tif, e.tag, TIFF_ANY);
    if (!fip)
        return false;
    const TIFFDataType type = TIFFFieldDataType(fip);
    if (type == TIFF_ASCII) {
        if (e.type != 2)
            return false;
        // The copy guarantees a terminator even if the entry's bytes lack one; libtiff then takes
        // the text up to the first zero byte.
        std::string s(reinterpret_cast<const char*>(e.data.data()), e.data.size());
        return TIFFSetField(tif, e.tag, s.c_str()) == 1;
    }
    if (e.type == 2)
        return false;
    const int setSize = TIFFFieldSetGetSize(fip);
    const bool isFloat = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
    // A whole number that the library's table holds as a fraction is one the
    // table has wrong (GainControl is a SHORT in EXIF); written through that
    // table it would come out of the wrong type, so it is left out.
    const bool integral = e.type == 1 || e.type == 3 || e.type == 4 || e.type == 8 || e.type == 9;
    if (isFloat && integral)
        return false;
    // The buffer holds the values in libtiff's memory form, not in EXIF form. A fraction such as
    // 1/50 goes in as the floating value 0.02, and libtiff makes a fraction of it again on
    // writing.
    std::vector<uint8_t> buf(size_t(e.count) * size_t(std::max(setSize, 1)));
    for (uint32_t i = 0; i < e.count; ++i) {
        const double x = exifValue(e, i);
        uint8_t* d = buf.data() + size_t(i) * size_t(setSize);
        if (isFloat && setSize == 4) { const float f = float(x); std::memcpy(d, &f, 4); }
        else if (isFloat && setSize == 8) std::memcpy(d, &x, 8);
        else if (setSize == 1) d[0] = uint8_t(exifInteger(x));
        else if (setSize == 2) { const uint16_t u = uint16_t(exifInteger(x)); std::memcpy(d, &u, 2); }
        else if (setSize == 4) { const uint32_t u = uint32_t(exifInteger(x)); std::memcpy(d, &u, 4); }
        else return false;
    }
    // The count is a variadic argument, so its type must match what libtiff fetches. Fields with a
    // 16-bit count receive it as an int, capped at 65535, the others as 32 bits.
    if (TIFFFieldPassCount(fip)) {
        if (TIFFFieldSetGetCountSize(fip) == 2)
            return TIFFSetField(tif, e.tag, int(std::min<uint32_t>(e.count, 65535)), buf.data()) == 1;
        return TIFFSetField(tif, e.tag, e.count, buf.data()) == 1;
    }
    // A lone value is passed by value and not by address. Variadic calls promote float to double
    // and small integers to int, which is why those are the types handed over here.
    if (TIFFFieldReadCount(fip) == 1 && e.count == 1) {
        if (isFloat)
            return TIFFSetField(tif, e.tag, exifValue(e, 0)) == 1;
        if (setSize == 4)
            return TIFFSetField(tif, e.tag, uint32_t(*reinterpret_cast<uint32_t*>(buf.data()))) == 1;
        return TIFFSetField(tif, e.tag, int(setSize == 2 ? *reinterpret_cast<uint16_t*>(buf.data()) : buf[0])) == 1;
    }
    // No count travels with a fixed-length array: libtiff reads as many elements as its table
    // says. An entry with fewer would make it read past the buffer, so only an exact match is
    // accepted.
    if (TIFFFieldReadCount(fip) == int(e.count))
        return TIFFSetField(tif, e.tag, buf.data()) == 1;
    return false;
}

// --- reading ----------------------------------------------------------------

// Picks the colour channels of one decoded pixel row into gray, gray+alpha,
// RGB or RGBA samples.
template <class S>
void packRow(const S* src, int width, int spp, int outCh, bool invert, S* dst)
{
    // The largest value of the sample type, 255 or 65535. The outer cast is needed because ~ works
    // on an int and would give -1.
    const S maxv = S(~S(0));
    for (int x = 0; x < width; ++x) {
        const S* p = src + size_t(x) * size_t(spp);
        S* d = dst + size_t(x) * size_t(outCh);
        // Samples beyond outCh are passed over: a five-sample pixel with outCh 4 gives its first
        // four, and the next pixel still starts spp samples further on.
        for (int c = 0; c < outCh; ++c)
            d[c] = p[c];
        // Only the first channel is turned round; in gray with alpha the second one holds opacity,
        // which has no inverse sense here.
        if (invert)
            d[0] = S(maxv - d[0]);
    }
}

// The sample layout of the current directory, with the defaults libtiff
// gives for missing tags.
struct PixelLayout {
    // These values stand when libtiff supplies nothing for a tag; format 1 is unsigned integer.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, format = 1;
    bool tiled = false;
    int outCh = 0;       // channels handed over on the direct path (0: none)
    bool invert = false; // min-is-white gray
    int bytes = 0;       // bytes per sample on the direct path

    bool gray() const { return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE; }
    // Bilevel and low-depth gray, and palette images, read scanline by scanline.
    bool lowDepth() const
    {
        // Gray of 8 bits is missing on purpose, since it takes the direct path, while an 8-bit
        // palette image belongs here because its samples are indices.
        const bool lowGray = gray() && (bps == 1 || bps == 2 || bps == 4);
        const bool palette = photometric == PHOTOMETRIC_PALETTE && (bps == 1 || bps == 2 || bps == 4 || bps == 8);
        // Tiled files are excluded because libtiff has no scanline access to them; they fall
        // through to readThroughRgba.
        return spp == 1 && format == SAMPLEFORMAT_UINT && (lowGray || palette) && !tiled;
    }
    // 8- or 16-bit unsigned gray or RGB whose samples are copied as they are.
    bool direct() const
    {
        // Separate planes are handled for strips only, so a tiled file with separate planes also
        // goes through the RGBA conversion. Photometrics other than gray and RGB leave outCh at 0
        // and fail the first test.
        return outCh > 0 && (bps == 8 || bps == 16) && format == SAMPLEFORMAT_UINT &&
               (planar == PLANARCONFIG_CONTIG || !tiled);
    }
};

PixelLayout pixelLayoutOf(TIFF* tif)
{
    PixelLayout l;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    // libtiff has no default for a missing photometric tag, so the number of samples decides:
    // three or more count as RGB, fewer as gray.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 1)
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // Only the first extra sample is considered, because it directly follows the colour channels
    // and is therefore the one packRow copies as alpha.
    const bool alpha = extraCount > 0 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    if (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3) {
        l.outCh = alpha && l.spp >= 4 ? 4 : 3;
    } else if (l.gray() && l.spp >= 1) {
        l.outCh = alpha && l.spp >= 2 ? 2 : 1;
        l.invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    }
    l.tiled = TIFFIsTiled(tif) != 0;
    // Depths under 8 bits give 0 here, which does no harm because direct() admits only 8 and 16.
    l.bytes = l.bps / 8;
    return l;
}

// Bilevel, low-depth gray and palette scanlines as 16-bit RGB: each strip is
// decoded once, however large the strips are.
uint32_t readLowDepth(TIFF* tif, _FormatRecord* r, const PixelLayout& l, Delivery& out, int w, int h)
{
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    const unsigned bps = l.bps;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The three tables belong to libtiff and have one entry for each possible index, 1 << bps in
    // all, so a masked sample cannot run past them.
    if (palette && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
        return 0;
    const tmsize_t line = TIFFScanlineSize(tif);
    // Checks that a scanline holds the whole width before pixels are indexed: ten 1-bit pixels
    // need (10 + 7) / 8 = 2 bytes.
    if (line < (tmsize_t(w) * bps + 7) / 8)
        return 0;
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    std::vector<uint16_t> px(size_t(w) * 3);
    const unsigned maxv = (1u << bps) - 1;
    for (int y = 0; y < h; ++y) {
        // Rows are decoded even when nobody wants them. Compressed strips can only be decoded
        // forwards, and going row by row keeps the decoder in step.
        if (TIFFReadScanline(tif, buf.data(), uint32_t(y), 0) < 0)
            return 0;
        if (!out.wants(y))
            continue;
        for (int x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * bps;
            // Pixels are packed from the high bit down. With 2 bits, pixel 5 starts at bit 10,
            // that is byte 1, bit 2, and a shift by 8 - 2 - 2 = 4 brings it to the bottom for the
            // mask.
            const unsigned v = bps == 8 ? buf[size_t(x)] : (buf[bit / 8] >> (8 - bps - bit % 8)) & maxv;
            if (palette) {
                px[size_t(x) * 3] = red[v];
                px[size_t(x) * 3 + 1] = green[v];
                px[size_t(x) * 3 + 2] = blue[v];
            } else {
                // Scales to the full 16-bit range: the 4-bit value 7 gives 7 * 65535 / 15 = 30583,
                // and 15 gives exactly 65535. Min-is-white is reversed before scaling, so 0
                // becomes white.
                const unsigned g = (l.photometric == PHOTOMETRIC_MINISWHITE ? maxv - v : v) * 65535u / maxv;
                px[size_t(x) * 3] = px[size_t(x) * 3 + 1] = px[size_t(x) * 3 + 2] = uint16_t(g);
            }
        }
        if (!out.row(y, px.data(), 3, true))
            return 0;
        if (y % 64 == 0)
            progress(r, y, h);
    }
    return out.complete() ? 1 : 0;
}

// Hands the direct path's decoded rows (spp interleaved samples) over as
// gray, gray+alpha, RGB or RGBA.
class DirectRows {
public:
    // The layout and the delivery are kept by reference and must outlive this object. The packed
    // row is allocated once and reused for each delivered row.
    DirectRows(_FormatRecord* r, const PixelLayout& l, Delivery& out, int w, int h)
        : r_(r), l_(l), out_(out), w_(w), h_(h), packed_(size_t(w) * size_t(l.outCh) * size_t(l.bytes))
    {
    }
    bool deliver(int y, const uint8_t* row)
    {
        // An unwanted row counts as success; false is kept for a failed delivery, on which the
        // readers stop.
        if (!out_.wants(y))
            return true;
        const bool s16 = l_.bps == 16;
        if (s16)
            packRow(reinterpret_cast<const uint16_t*>(row), w_, l_.spp, l_.outCh, l_.invert,
                    reinterpret_cast<uint16_t*>(packed_.data()));
        else
            packRow(row, w_, l_.spp, l_.outCh, l_.invert, packed_.data());
        if (y % 64 == 0)
            progress(r_, y, h_);
        return out_.row(y, packed_.data(), l_.outCh, s16);
    }

private:
    _FormatRecord* r_;
    const PixelLayout& l_;
    Delivery& out_;
    int w_, h_;
    std::vector<uint8_t> packed_;
};

// Strips, contiguous or one plane per sample, scanline by scanline.
uint32_t readDirectStrips(TIFF* tif, const PixelLayout& l, DirectRows& rows, Delivery& out, int w, int h)
{
    const int spp = l.spp, bytes = l.bytes;
    const bool contig = l.planar == PLANARCONFIG_CONTIG;
    const tmsize_t line = TIFFScanlineSize(tif);
    // With separate planes a scanline covers one sample only. At width 100 with three 16-bit
    // samples it must hold 600 bytes when interleaved but 200 when separate.
    if (line < tmsize_t(w) * spp * bytes / (contig ? 1 : spp))
        return 0;
    std::vector<uint8_t> buf(static_cast<size_t>(line));
    std::vector<uint8_t> row(size_t(w) * size_t(spp) * size_t(bytes));
    for (int y = 0; y < h; ++y) {
        if (contig) {
            if (TIFFReadScanline(tif, row.data(), uint32_t(y), 0) < 0)
                return 0;
        } else {
            for (uint16_t s = 0; s < spp; ++s) {
                if (TIFFReadScanline(tif, buf.data(), uint32_t(y), s) < 0)
                    return 0;
                // Weaves one plane into the interleaved row that DirectRows expects: with three
                // 16-bit samples, sample 1 of pixel 2 lands at byte (2 * 3 + 1) * 2 = 14.
                for (int x = 0; x < w; ++x)
                    std::memcpy(&row[(size_t(x) * spp + s) * size_t(bytes)], &buf[size_t(x) * size_t(bytes)],
                                size_t(bytes));
            }
        }
        if (!rows.deliver(y, row.data()))
            return 0;
    }
    return out.complete() ? 1 : 0;
}

// Contiguous tiles, gathered into bands one tile row high.
uint32_t readDirectTiles(TIFF* tif, const PixelLayout& l, DirectRows& rows, Delivery& out, int w, int h)
{
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const size_t pix = size_t(l.spp) * size_t(l.bytes);
    // Missing tags leave zeros, which would make the loops below endless. The tile size is checked
    // against the dimensions because the copies index the tile by them.
    if (tw == 0 || th == 0 || tw > 65536 || th > 65536 || tileSize < tmsize_t(tw) * th * tmsize_t(pix))
        return 0;
    // The band is this function's own allocation and outside libtiff's limit, so the same limit is
    // applied by hand, in 64 bits so that the product cannot wrap.
    if (uint64_t(w) * th * pix > uint64_t(kMaxAlloc))
        return 0;
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    std::vector<uint8_t> band(size_t(w) * th * pix);
    for (uint32_t y0 = 0; y0 < uint32_t(h); y0 += th) {
        for (uint32_t x0 = 0; x0 < uint32_t(w); x0 += tw) {
            if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0)
                return 0;
            // Tiles at the right edge are stored at full width with padding. At width 1000 with
            // tiles of 256, the last one starts at 768 and contributes 232 pixels.
            const uint32_t cw = std::min<uint32_t>(tw, uint32_t(w) - x0);
            // Source rows are tw pixels apart and band rows w pixels apart. Rows below the image's
            // bottom edge are padding and are not copied.
            for (uint32_t ty = 0; ty < th && y0 + ty < uint32_t(h); ++ty)
                std::memcpy(&band[(size_t(ty) * size_t(w) + x0) * pix], &tile[size_t(ty) * tw * pix], cw * pix);
        }
        // Delivery waits until the whole row of tiles is in the band, since each image row crosses
        // all of them.
        for (uint32_t ty = 0; ty < th && y0 + ty < uint32_t(h); ++ty)
            if (!rows.deliver(int(y0 + ty), &band[size_t(ty) * size_t(w) * pix]))
                return 0;
    }
    return out.complete() ? 1 : 0;
}

// Everything else (YCbCr, CMYK, Lab, separate tiles, other depths) through
// libtiff's RGBA conversion, in bands of whole strips or tile rows, so that
// each strip or tile is decoded once; an image whose strips are too tall for
// that is refused.
uint32_t readThroughRgba(TIFF* tif, Delivery& out, int w, int h)
{
    char emsg[1024] = {};
    if (!TIFFRGBAImageOK(tif, emsg))
        return 0;
    TIFFRGBAImage img;
    // The 1 makes libtiff stop at the first read error instead of going on with a partial picture.
    // From here on, every way out has to call TIFFRGBAImageEnd.
    if (!TIFFRGBAImageBegin(&img, tif, 1, emsg))
        return 0;
    // libtiff would otherwise put the bottom row first in the raster; the loop below counts rows
    // from the top.
    img.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    // The default for a missing rows-per-strip tag is a huge number meaning one strip for the
    // whole image, so it is brought down to the height.
    unit = std::clamp<uint32_t>(unit, 1, uint32_t(h));
    const int64_t limit = int64_t(64) << 20;
    if (int64_t(w) * 4 * unit > limit) {
        TIFFRGBAImageEnd(&img);
        return 0;
    }
    // Takes as many whole units as fit in 64 rows and in the memory limit, but at least one. Width
    // 1000 with strips of 16 rows gives 4 units, a band of 64 rows; strips of 100 rows give one
    // unit, a band of 100.
    const int band = int(unit * std::max<int64_t>(1, std::min<int64_t>(64 / unit, limit / (int64_t(w) * 4 * unit))));
    std::vector<uint32_t> raster(size_t(w) * size_t(band));
    std::vector<uint8_t> rgba(size_t(w) * 4);
    uint32_t status = 1;
    for (int y0 = 0; y0 < h && status; y0 += band) {
        const int rows = std::min(band, h - y0);
        // The offset picks the band's first row. It stays a multiple of the strip or tile height,
        // so no strip is split between two bands.
        img.row_offset = y0;
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), uint32_t(w), uint32_t(rows))) {
            status = 0;
            break;
        }
        for (int k = 0; k < rows; ++k) {
            const uint32_t* p = &raster[size_t(k) * size_t(w)];
            for (int x = 0; x < w; ++x) {
                rgba[size_t(x) * 4 + 0] = uint8_t(TIFFGetR(p[x]));
                rgba[size_t(x) * 4 + 1] = uint8_t(TIFFGetG(p[x]));
                rgba[size_t(x) * 4 + 2] = uint8_t(TIFFGetB(p[x]));
                rgba[size_t(x) * 4 + 3] = uint8_t(TIFFGetA(p[x]));
            }
            // The break leaves just the row loop; clearing status is what ends the band loop, and
            // the cleanup after it still runs.
            if (!out.row(y0 + k, rgba.data(), 4, false)) {
                status = 0;
                break;
            }
        }
    }
    TIFFRGBAImageEnd(&img);
    return status && out.complete() ? 1 : 0;
}

uint32_t readPixels(TIFF* tif, _FormatRecord* r, int w, int h)
{
    Delivery out(r, w, h);
    // When no pixels are asked for, the header data gathered by tiffRead is the whole result, and
    // that is a success.
    if (!out.active())
        return 1;
    const PixelLayout layout = pixelLayoutOf(tif);
    if (layout.lowDepth())
        return readLowDepth(tif, r, layout, out, w, h);
    // The layout and the row packer both live on this stack frame, which covers the reference
    // DirectRows holds to the layout.
    if (layout.direct()) {
        DirectRows rows(r, layout, out, w, h);
        return layout.tiled ? readDirectTiles(tif, layout, rows, out, w, h)
                            : readDirectStrips(tif, layout, rows, out, w, h);
    }
    return readThroughRgba(tif, out, w, h);
}

// --- writing ----------------------------------------------------------------

struct PageSpec {
    int width, height;
    bool sixteen;
    FormatLineProc line;
    void* context;
    // May be null: writeMultipage passes no release callback.
    FormatReleaseProc release;
};

// Fills the current directory with tags and pixels but does not write the directory itself; the
// callers do that with TIFFWriteDirectory. A negative page number leaves out the page tags.
bool writePage(TIFF* tif, _FormatRecord* r, const PageSpec& p, bool colour, int page)
{
    if (!sideOk(p.width, p.height, 1 << 30) || !p.line)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.sixteen ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the codec and is unknown to libtiff until the compression has
    // been set, so these two lines cannot change places.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The suggested strip height is worked out from the row size, so width, depth and sample count
    // must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiOf(r->resX)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiOf(r->resY)));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (page >= 0) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // A total of 0 means "not known" in TIFF. The pages come one at a time from a callback, so
        // their number is not known yet when the first is written.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, 0);
    }
    const unsigned char* icc;
    size_t iccSize;
    if (iccToWrite(r, &icc, &iccSize))
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(iccSize), icc);
    // The packet is written by length, without the terminating zero.
    if (const char* xmp = xmpToWrite(r))
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(std::strlen(xmp)), xmp);

    // The rows object is captured by reference in the callback below, so it has to live until
    // writeStrips returns.
    SourceRows rows(r, p.line, p.context, p.release, p.width, p.sixteen, colour);
    return writeStrips(
        tif, [&rows](int y) { return rows.rgba(y); },
        [r, &p](int y) {
            if (y % 64 == 0)
                progress(r, y, p.height);
        },
        stripWorkers());
}

// Passes on only the text tags that readTiffExif also reads from the main directory. Others, such
// as orientation, are left out because writePage sets the layout of the new image itself.
void setMainExifFields(TIFF* tif, const std::vector<ExifEntry>& entries)
{
    for (const ExifEntry& e : entries) {
        if (e.ifd != ExifIfd::Main)
            continue;
        if (e.type == 2 && std::find(std::begin(kMainTextTags), std::end(kMainTextTags), e.tag) != std::end(kMainTextTags)) {
            std::string s(reinterpret_cast<const char*>(e.data.data()), e.data.size());
            TIFFSetField(tif, e.tag, s.c_str());
        }
    }
}

bool writeSingle(_FormatRecord* r, bool big)
{
    if (!r->fileName || !*r->fileName || !sideOk(r->width, r->height, 1 << 30))
        return false;
    std::vector<ExifEntry> exif;
    const unsigned char* tiffExif;
    size_t exifSize;
    if (exifToWrite(r, &tiffExif, &exifSize))
        parseExif(tiffExif, exifSize, exif);
    // The entries are written anew at other offsets: a maker note, whose
    // inner offsets count from the source's header, would come out corrupt.
    // The tags EXIF keeps for compressed data (the photograph's pixel size,
    // its JPEG's components and bits per pixel) have no place in a TIFF,
    // whose own directory gives the panorama's size.
    const auto dropped = [](const ExifEntry& e) {
        return e.tag == kExifMakerNoteTag ||
               (e.ifd == ExifIfd::Exif && (e.tag == 0x9101 || e.tag == 0x9102 || e.tag == 0xa002 || e.tag == 0xa003));
    };
    // The filter runs before the two flags are worked out, so an EXIF directory that held nothing
    // but dropped tags is not started at all.
    exif.erase(std::remove_if(exif.begin(), exif.end(), dropped), exif.end());
    bool hasExif = std::any_of(exif.begin(), exif.end(), [](auto& e) { return e.ifd == ExifIfd::Exif; });
    bool hasGps = std::any_of(exif.begin(), exif.end(), [](auto& e) { return e.ifd == ExifIfd::Gps; });
    // Remembered separately because hasExif and hasGps may be cleared below when no entry is
    // accepted. The current directory has been switched by then all the same, and a fresh main one
    // is still needed.
    const bool custom = hasExif || hasGps;

    // All writing goes to a temporary path, and the target name is touched only by commit() at the
    // end.
    ReplacingTarget out(r->fileName);
    TIFF* tif = out.isOpen() ? openTiff(out.tempPath().c_str(), big ? "w8" : "w") : nullptr;
    if (!tif)
        return false;
    TiffPtr guard(tif);
    const PageSpec page{r->width, r->height, r->sixteenBit != 0, r->sourceLine, r->sourceContext, r->sourceRelease};
    // The EXIF and GPS directories go first, so that the main directory can
    // name their offsets when it is written; nothing is read back.
    bool ok = true;
    uint64_t exifOff = 0, gpsOff = 0;
    // A directory none of whose entries libtiff takes is left out: libtiff
    // cannot write an empty one.
    if (hasExif) {
        // The calls that create directories return 0 on success, unlike most of libtiff, where 1
        // is success.
        ok = ok && TIFFCreateEXIFDirectory(tif) == 0;
        int set = 0;
        for (const ExifEntry& e : exif)
            if (ok && e.ifd == ExifIfd::Exif)
                set += entryToField(tif, e);
        hasExif = set > 0;
        ok = ok && (!hasExif || TIFFWriteCustomDirectory(tif, &exifOff));
        TIFFFreeDirectory(tif); // the custom directory's values; libtiff keeps them otherwise
    }
    if (hasGps) {
        ok = ok && TIFFCreateGPSDirectory(tif) == 0;
        int set = 0;
        for (const ExifEntry& e : exif)
            if (ok && e.ifd == ExifIfd::Gps)
                set += entryToField(tif, e);
        hasGps = set > 0;
        ok = ok && (!hasGps || TIFFWriteCustomDirectory(tif, &gpsOff));
        TIFFFreeDirectory(tif);
    }
    // Starts an empty main directory after the custom ones; otherwise the image tags would be set
    // against the EXIF or GPS field table.
    if (ok && custom)
        ok = TIFFCreateDirectory(tif) == 0;
    if (ok) {
        setMainExifFields(tif, exif);
        if (hasExif)
            TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOff);
        if (hasGps)
            TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOff);
    }
    // writePage comes after the text tags and offsets because they all belong to the same
    // directory, which TIFFWriteDirectory then writes out in one go.
    ok = ok && writePage(tif, r, page, true, -1) && TIFFWriteDirectory(tif);
    // Closing reports no errors, so the flush is the last chance to notice a full disk before the
    // result replaces the target.
    ok = ok && TIFFFlush(tif);
    // The file is closed before commit, so nothing is left to be written to it once it takes the
    // target's name.
    guard.reset();
    return ok && out.commit();
}

// Takes layers from the callback until none is left and writes each as a page with its own
// directory. ICC and XMP are repeated on each page through writePage; EXIF is not written here.
bool writeMultipage(_FormatRecord* r, bool big)
{
    if (!r->fileName || !*r->fileName || !r->nextLayer)
        return false;
    ReplacingTarget out(r->fileName);
    TIFF* tif = out.isOpen() ? openTiff(out.tempPath().c_str(), big ? "w8" : "w") : nullptr;
    if (!tif)
        return false;
    TiffPtr guard(tif);
    bool ok = true;
    int pages = 0;
    for (;;) {
        // The record is zeroed on each round, so a callback that fills in nothing leaves line
        // null, and that ends the loop.
        _FormatLayerRecord layer{};
        r->nextLayer(&layer);
        if (!layer.line)
            break;
        const PageSpec page{layer.width, layer.height, r->sixteenBit != 0, layer.line, layer.context, nullptr};
        ok = writePage(tif, r, page, false, pages) && TIFFWriteDirectory(tif);
        if (!ok)
            break;
        ++pages;
    }
    // A file without pages is not a valid result, so an empty sequence counts as a failure and the
    // target is not replaced.
    ok = ok && pages > 0;
    guard.reset();
    return ok && out.commit();
}

} // namespace

// Fills the record with size, depth, resolution, ICC and EXIF before any pixel is delivered. A
// file without the TIFF signature is rejected; one that has it but cannot be opened or has
// unusable dimensions is reported as not read.
uint32_t tiffRead(_FormatRecord* r)
{
    if (!looksLikeTiff(r->fileName))
        return kFormatRejected;
    TIFF* tif = openTiff(r->fileName, "rm"); // no memory mapping: a truncated file must fail, not fault
    if (!tif)
        return kFormatNotRead;
    TiffPtr guard(tif);
    uint32_t w = 0, h = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1 ||
        !sideOk(w, h, 1 << 30))
        return kFormatNotRead;
    uint16_t bps = 8;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    r->width = int32_t(w);
    r->height = int32_t(h);
    r->bitDepth = bps == 16 ? kBitDepth16 : 0;
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Resolution per centimetre is converted to per inch: 118.11 * 2.54 gives about 300.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    r->resX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) == 1 ? fixedDpi(xr * scale) : kDpi72Fixed;
    // A missing vertical resolution follows the horizontal one, which itself falls back to 72, so
    // the pixels count as square.
    r->resY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) == 1 ? fixedDpi(yr * scale) : r->resX;

    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1)
        storeIcc(r, static_cast<const unsigned char*>(icc), iccSize);
    // Has to come before readPixels and leave the main directory current, which readTiffExif sees
    // to.
    readTiffExif(tif, r);
    return readPixels(tif, r, int(w), int(h));
}

// Opens the file on its own, independently of tiffRead, and looks up nothing but the XMP packet. A
// TIFF without one gives kFormatNotRead.
uint32_t tiffReadXmp(_FormatRecord* r)
{
    if (!looksLikeTiff(r->fileName))
        return kFormatRejected;
    TIFF* tif = openTiff(r->fileName, "rm");
    if (!tif)
        return kFormatNotRead;
    TiffPtr guard(tif);
    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &size, &data) != 1)
        return kFormatNotRead;
    // The packet belongs to libtiff and disappears with the handle, so it is handed on while the
    // guard is still alive.
    return copyXmp(r, static_cast<const char*>(data), size);
}

// The flag chooses between classic TIFF, whose 32-bit offsets limit a file to 4 GiB, and BigTIFF
// with 64-bit offsets.
bool tiffWrite(_FormatRecord* r) { return writeSingle(r, false); }
bool bigTiffWrite(_FormatRecord* r) { return writeSingle(r, true); }
bool tiffWriteMultipage(_FormatRecord* r) { return writeMultipage(r, false); }
bool bigTiffWriteMultipage(_FormatRecord* r) { return writeMultipage(r, true); }

} // namespace orx::fmt
