/*
 * Converts between TIFF-structured EXIF bytes and a flat list of entries, and passes such a list
 * to the host as named tags. Parsing swaps numeric values out of the file's byte order, so
 * rebuilding, number conversion and tag delivery work on the entry bytes without knowing the
 * source's order. Rebuilding lays out a new block, which moves the values. The patching path
 * instead edits a copy in place and bypasses the entry list, so nothing in the block changes
 * position. No state is kept between calls.
 */
#include "platform/formats/detail/exif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace orx::fmt {

// Bytes per element of a TIFF field type. The 0 for an unknown type is a signal: the parser skips
// such an entry and the builder drops it, so neither computes a size from it.
int exifTypeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                   // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: return 8;         // RATIONAL SRATIONAL DOUBLE
    default: return 0;
    }
}

namespace {

constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;
// Caps the work one directory can cause; entries after the first 1000 are ignored.
constexpr uint32_t kMaxEntries = 1000;

// Bounds-checked view of the block in either byte order. u16 and u32 do no checking themselves, so
// each caller must first cover the bytes with ok() or a size test.
struct Reader {
    const uint8_t* d;
    size_t n;
    bool big;
    // Subtracting from n, after off is known not to exceed it, avoids the wraparound that off +
    // len could suffer with offsets taken from the file.
    bool ok(size_t off, size_t len) const { return off <= n && len <= n - off; }
    uint16_t u16(size_t o) const { return big ? uint16_t(d[o] << 8 | d[o + 1]) : uint16_t(d[o + 1] << 8 | d[o]); }
    uint32_t u32(size_t o) const
    {
        return big ? uint32_t(d[o]) << 24 | uint32_t(d[o + 1]) << 16 | uint32_t(d[o + 2]) << 8 | d[o + 3]
                   : uint32_t(d[o + 3]) << 24 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 1]) << 8 | d[o];
    }
};

// Reads one IFD; sub-IFD pointers of IFD0 are returned, not kept as entries.
void readIfd(const Reader& r, uint32_t off, ExifIfd ifd, std::vector<ExifEntry>& out, uint32_t* exifOff,
             uint32_t* gpsOff)
{
    if (!r.ok(off, 2))
        return;
    const uint32_t count = std::min<uint32_t>(r.u16(off), kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
        // A directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2, count
        // at 4, value or offset at 8. With off 8, entry 2 starts at 8 + 2 + 24 = 34.
        const size_t e = size_t(off) + 2 + size_t(i) * 12;
        if (!r.ok(e, 12))
            return;
        ExifEntry x{ifd, r.u16(e), r.u16(e + 2), r.u32(e + 4), {}};
        const int ts = exifTypeSize(x.type);
        // Count is limited before it is multiplied, so a value is at most 8 MiB, and no entry with
        // empty data gets into the list.
        if (ts == 0 || x.count == 0 || x.count > (1u << 20))
            continue;
        // Pointers are dropped even when malformed, because their offsets belong to the source
        // layout; buildExif makes new ones.
        if (ifd == ExifIfd::Main && (x.tag == kExifIfdTag || x.tag == kGpsIfdTag)) {
            if (x.count == 1 && (x.type == 4 || x.type == 13))
                *(x.tag == kExifIfdTag ? exifOff : gpsOff) = r.u32(e + 8);
            continue;
        }
        const size_t bytes = size_t(x.count) * size_t(ts);
        // Values of up to four bytes sit in the entry itself, larger ones at the offset stored
        // there. Two SHORTs (4 bytes) are inline; one RATIONAL (8 bytes) is not.
        const size_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
        if (!r.ok(at, bytes))
            continue;
        x.data.resize(bytes);
        // A rational is two 32-bit numbers, so each half is swapped on its own; swapping all eight
        // bytes together would exchange numerator and denominator.
        const int elem = (x.type == 5 || x.type == 10) ? 4 : ts;
        for (size_t k = 0; k < bytes; k += size_t(elem)) {
            if (elem == 1)
                x.data[k] = r.d[at + k];
            else if (elem == 2) {
                const uint16_t v = r.u16(at + k);
                std::memcpy(&x.data[k], &v, 2);
            } else if (elem == 4) {
                const uint32_t v = r.u32(at + k);
                std::memcpy(&x.data[k], &v, 4);
            } else { // DOUBLE
                uint64_t v = r.big ? uint64_t(r.u32(at + k)) << 32 | r.u32(at + k + 4)
                                   : uint64_t(r.u32(at + k + 4)) << 32 | r.u32(at + k);
                std::memcpy(&x.data[k], &v, 8);
            }
        }
        out.push_back(std::move(x));
    }
}

} // namespace

// Follows each sub-IFD pointer at most once and never the link to a next directory, so a block
// that points back at itself cannot loop. A valid header gives true even if no entry could be
// read.
bool parseExif(const uint8_t* data, size_t size, std::vector<ExifEntry>& out)
{
    out.clear();
    // The eight bytes cover the byte-order mark, the 42 and the IFD0 offset, which are read below
    // without further checks.
    if (!data || size < 8)
        return false;
    Reader r{data, size, false};
    if (data[0] == 'M' && data[1] == 'M')
        r.big = true;
    else if (!(data[0] == 'I' && data[1] == 'I'))
        return false;
    if (r.u16(2) != 42)
        return false;
    uint32_t exifOff = 0, gpsOff = 0;
    const uint32_t ifd0 = r.u32(4);
    readIfd(r, ifd0, ExifIfd::Main, out, &exifOff, &gpsOff);
    uint32_t none = 0;
    // An offset equal to a directory already read is skipped, otherwise the same entries would be
    // listed twice under different IFDs. readIfd sets the pointers only for Main, so none stays 0.
    if (exifOff && exifOff != ifd0)
        readIfd(r, exifOff, ExifIfd::Exif, out, &none, &none);
    if (gpsOff && gpsOff != ifd0 && gpsOff != exifOff)
        readIfd(r, gpsOff, ExifIfd::Gps, out, &none, &none);
    return true;
}

std::vector<uint8_t> buildExif(const std::vector<ExifEntry>& entries)
{
    // Indexed by the ExifIfd value. Only entries whose data length matches count and type are
    // taken, since the writer copies data whole and states count separately.
    std::vector<const ExifEntry*> ifds[3];
    for (const ExifEntry& e : entries)
        if (exifTypeSize(e.type) && e.data.size() == size_t(e.count) * size_t(exifTypeSize(e.type)))
            ifds[int(e.ifd)].push_back(&e);
    for (auto& v : ifds)
        std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->tag < b->tag; });

    // The header's last four bytes place IFD0 at offset 8, which holds because IFD0 is the first
    // thing appended.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](size_t at, uint16_t v) { out[at] = uint8_t(v); out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    // Writes one IFD at the end, values after it; answers the IFD's offset and
    // where the value of a pointer entry (tag) went.
    auto writeIfd = [&](const std::vector<const ExifEntry*>& list, std::vector<std::pair<uint16_t, size_t>> extra,
                        std::vector<std::pair<uint16_t, size_t>>* pointerSlots) {
        const size_t start = out.size();
        const size_t n = list.size() + extra.size();
        // The whole table is reserved before any value is appended, so values land behind it: two
        // entries at start 8 take 2 + 24 + 4 = 30 bytes and values begin at 38. The zero fill also
        // supplies the empty next-directory link and pads short inline values.
        out.resize(start + 2 + n * 12 + 4, 0);
        put16(start, uint16_t(n));
        // Entries sorted by tag, the pointers merged in.
        std::vector<std::pair<uint16_t, const ExifEntry*>> all;
        for (auto* e : list)
            all.push_back({e->tag, e});
        for (auto& [tag, unused] : extra)
            all.push_back({tag, nullptr});
        std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
        size_t slot = start + 2;
        for (auto& [tag, e] : all) {
            put16(slot, tag);
            if (!e) {
                put16(slot + 2, 4);
                put32(slot + 4, 1);
                // The sub-IFD's position is not known yet, so the place of its offset is
                // remembered as an index, which survives reallocation of out.
                pointerSlots->push_back({tag, slot + 8});
            } else {
                put16(slot + 2, e->type);
                put32(slot + 4, e->count);
                if (e->data.size() <= 4) {
                    std::memcpy(&out[slot + 8], e->data.data(), e->data.size());
                } else {
                    // TIFF wants values at even offsets; the same padding after the loop aligns
                    // the directory that follows.
                    if (out.size() % 2)
                        out.push_back(0);
                    const size_t at = out.size();
                    out.insert(out.end(), e->data.begin(), e->data.end());
                    put32(slot + 8, uint32_t(at));
                }
            }
            slot += 12;
        }
        if (out.size() % 2)
            out.push_back(0);
        return start;
    };
    std::vector<std::pair<uint16_t, size_t>> extra, slots;
    if (!ifds[1].empty())
        extra.push_back({kExifIfdTag, 0});
    if (!ifds[2].empty())
        extra.push_back({kGpsIfdTag, 0});
    writeIfd(ifds[0], extra, &slots);
    // Sub-IFDs are appended after IFD0 and their offsets patched back in. They get their own slot
    // list because adding to slots here would disturb the running loop.
    for (auto& [tag, at] : slots) {
        std::vector<std::pair<uint16_t, size_t>> none;
        const size_t off = writeIfd(ifds[tag == kExifIfdTag ? 1 : 2], {}, &none);
        put32(at, uint32_t(off));
    }
    return out;
}

std::vector<uint8_t> exifForOutput(const uint8_t* tiff, size_t size, int width, int height)
{
    std::vector<uint8_t> out(tiff, tiff + size);
    if (size < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M')))
        return out;
    // Reads from the copy through a raw pointer, so out must not be resized from here on; the
    // patches only overwrite bytes.
    const Reader r{out.data(), out.size(), tiff[0] == 'M'};
    const auto put16 = [&](size_t o, uint16_t v) {
        out[o + (r.big ? 1 : 0)] = uint8_t(v);
        out[o + (r.big ? 0 : 1)] = uint8_t(v >> 8);
    };
    const auto put32 = [&](size_t o, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out[o + size_t(r.big ? 3 - k : k)] = uint8_t(v >> (8 * k));
    };
    // One SHORT or LONG value held in its entry; a SHORT too small for the
    // panorama becomes a LONG, which fits the same four bytes.
    const auto setSize = [&](size_t e, uint32_t v) {
        const uint16_t type = r.u16(e + 2);
        if (r.u32(e + 4) != 1 || (type != 3 && type != 4))
            return;
        // A width of 8000 stays a SHORT with its two spare bytes cleared; 70000 does not fit in 16
        // bits, so the type becomes LONG and all four bytes are used.
        if (type == 3 && v <= 0xffff) {
            put16(e + 8, uint16_t(v));
            put16(e + 10, 0);
        } else {
            put16(e + 2, 4);
            put32(e + 8, v);
        }
    };
    const uint32_t ifd0 = r.u32(4);
    if (!r.ok(ifd0, 2))
        return out;
    const uint32_t n0 = r.u16(ifd0);
    // The extra 4 covers the next-directory link that is overwritten below. A table that does not
    // fit entirely leaves the block unpatched.
    if (!r.ok(size_t(ifd0) + 2, size_t(n0) * 12 + 4))
        return out;
    uint32_t exifOff = 0;
    for (uint32_t i = 0; i < n0; ++i) {
        const size_t e = size_t(ifd0) + 2 + size_t(i) * 12;
        const uint16_t tag = r.u16(e);
        if (tag == 0x0100)
            setSize(e, uint32_t(width));
        else if (tag == 0x0101)
            setSize(e, uint32_t(height));
        else if (tag == kExifIfdTag && r.u32(e + 4) == 1)
            exifOff = r.u32(e + 8);
    }
    // No next directory: the source's thumbnail is not the panorama's.
    put32(size_t(ifd0) + 2 + size_t(n0) * 12, 0);
    if (exifOff && exifOff != ifd0 && r.ok(exifOff, 2)) {
        const uint32_t n = r.u16(exifOff);
        if (r.ok(size_t(exifOff) + 2, size_t(n) * 12))
            for (uint32_t i = 0; i < n; ++i) {
                const size_t e = size_t(exifOff) + 2 + size_t(i) * 12;
                const uint16_t tag = r.u16(e);
                if (tag == 0xa002)
                    setSize(e, uint32_t(width));
                else if (tag == 0xa003)
                    setSize(e, uint32_t(height));
            }
    }
    return out;
}

int64_t exifInteger(double v)
{
    // Only NaN differs from itself. It must be caught first, as clamp would pass it through and
    // converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // The limits lie just inside the int64_t range of about 9.22e18, so the conversion is defined
    // for infinities too.
    return int64_t(std::clamp(v, -9.2e18, 9.2e18));
}

// Relies on data holding count elements of the type's size, as parseExif ensures. The copies
// through memcpy avoid unaligned reads, and a zero denominator gives 0 rather than a division by
// zero.
double exifValue(const ExifEntry& e, uint32_t i)
{
    if (i >= e.count)
        return 0;
    const uint8_t* p = e.data.data() + size_t(i) * size_t(exifTypeSize(e.type));
    switch (e.type) {
    case 1: case 7: return p[0];
    case 6: return int8_t(p[0]);
    case 3: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 8: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: case 13: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case 9: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case 11: { float v; std::memcpy(&v, p, 4); return v; }
    case 12: { double v; std::memcpy(&v, p, 8); return v; }
    case 5: { uint32_t a, b; std::memcpy(&a, p, 4); std::memcpy(&b, p + 4, 4); return b ? double(a) / b : 0; }
    case 10: { int32_t a, b; std::memcpy(&a, p, 4); std::memcpy(&b, p + 4, 4); return b ? double(a) / b : 0; }
    default: return 0;
    }
}

namespace {

// GPS tags have a table of their own because they are numbered from 0; the other two IFDs share
// one. Null makes the caller use the hexadecimal tag number as the name.
const char* tagName(ExifIfd ifd, uint16_t tag)
{
    if (ifd == ExifIfd::Gps) {
        switch (tag) {
        case 0: return "GPSVersionID";
        case 1: return "GPSLatitudeRef";
        case 2: return "GPSLatitude";
        case 3: return "GPSLongitudeRef";
        case 4: return "GPSLongitude";
        case 5: return "GPSAltitudeRef";
        case 6: return "GPSAltitude";
        case 16: return "GPSImgDirectionRef";
        case 17: return "GPSImgDirection";
        default: return nullptr;
        }
    }
    switch (tag) {
    case 270: return "ImageDescription";
    case 271: return "Make";
    case 272: return "Model";
    case 274: return "Orientation";
    case 305: return "Software";
    case 306: return "DateTime";
    case 315: return "Artist";
    case 33432: return "Copyright";
    case 33434: return "ExposureTime";
    case 33437: return "FNumber";
    case 34850: return "ExposureProgram";
    case 34855: return "ISOSpeedRatings";
    case 36867: return "DateTimeOriginal";
    case 36868: return "DateTimeDigitized";
    case 37377: return "ShutterSpeedValue";
    case 37378: return "ApertureValue";
    case 37380: return "ExposureBiasValue";
    case 37383: return "MeteringMode";
    case 37385: return "Flash";
    case 37386: return "FocalLength";
    case 41989: return "FocalLengthIn35mmFilm";
    case 42036: return "LensModel";
    default: return nullptr;
    }
}

} // namespace

void deliverExifTags(_FormatRecord* r, const std::vector<ExifEntry>& entries)
{
    if (!r->addExifTag)
        return;
    for (const ExifEntry& e : entries) {
        // Maker notes and other large opaque blobs stay in the raw block only.
        if ((e.type == 7 || e.type == 1) && e.count > 64)
            continue;
        if (e.ifd != ExifIfd::Gps && e.tag < 256)
            continue; // the GPS tag numbers would be ambiguous
        const char* known = tagName(e.ifd, e.tag);
        char name[32];
        if (known)
            std::snprintf(name, sizeof name, "%s", known);
        else
            std::snprintf(name, sizeof name, "Tag 0x%04x", e.tag);
        std::string text;
        unsigned raw[6] = {};
        if (e.type == 2) {
            text.assign(reinterpret_cast<const char*>(e.data.data()), e.data.size());
            // Cuts the text at its first NUL, dropping the terminator and any padding counted in
            // the entry.
            text = text.c_str();
            std::memcpy(raw, text.c_str(), std::min<size_t>(text.size() + 1, 4));
        } else if (e.type == 7) {
            char hex[4];
            for (uint8_t b : e.data) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                text += hex;
            }
        } else {
            // The text shows at most 16 values, while raw has room for six integers or three
            // rationals, such as the degrees, minutes and seconds of a GPS latitude.
            for (uint32_t i = 0; i < e.count && i < 16; ++i) {
                char v[48];
                if (e.type == 5 || e.type == 10) {
                    uint32_t a, b;
                    std::memcpy(&a, &e.data[size_t(i) * 8], 4);
                    std::memcpy(&b, &e.data[size_t(i) * 8 + 4], 4);
                    if (i < 3) {
                        raw[i * 2] = a;
                        raw[i * 2 + 1] = b;
                    }
                    std::snprintf(v, sizeof v, "%g", exifValue(e, i));
                } else {
                    if (i < 6)
                        raw[i] = unsigned(exifInteger(exifValue(e, i)));
                    std::snprintf(v, sizeof v, "%g", exifValue(e, i));
                }
                if (i)
                    text += ' ';
                text += v;
            }
        }
        // name, text and raw are locals of this pass, so the pointers are valid only during the
        // call.
        r->addExifTag(e.tag, name, text.data(), raw);
    }
}

} // namespace orx::fmt
