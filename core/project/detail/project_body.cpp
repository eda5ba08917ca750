// Parsing and checking a project body before anything reaches the document.

#include "core/project/detail/project_body.h"

#include "core/document/panorama_multirow.h"
#include "core/project/project_blocks.h"

#include <cmath>
#include <cstring>

namespace orx::detail {

namespace {

// Reads little-endian values from a byte range; the first read that does not
// fit marks it failed and every later read fails too.
class Cursor {
public:
    Cursor(const char* data, std::size_t size, std::size_t at) : data_(data), size_(size), pos_(at)
    {
        // While ok_ holds, pos_ <= size_ must hold too, because the room left is computed as size_
        // - pos_ in unsigned arithmetic. A start beyond the end therefore gives a cursor that has
        // failed from the outset.
        if (pos_ > size_)
            ok_ = false;
    }
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return ok_ ? size_ - pos_ : 0; }
    void fail() { ok_ = false; }
    bool bytes(void* out, std::size_t n)
    {
        // The length is compared with the bytes left and not added to pos_, so a huge n cannot
        // wrap around. On failure neither out nor the position changes, which is why callers start
        // from zeroed variables.
        if (!ok_ || n > size_ - pos_)
            return ok_ = false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool skip(std::size_t n)
    {
        if (!ok_ || n > size_ - pos_)
            return ok_ = false;
        pos_ += n;
        return true;
    }
    // Copies sizeof(T) raw bytes, padding included, so T must be trivially copyable and its memory
    // layout is part of the file format.
    template <class T>
    bool get(T& v)
    {
        return bytes(&v, sizeof v);
    }
    // Answers 0 once the cursor has failed, so a 0 may be a stored value or a failed read; only
    // ok() tells them apart.
    int32_t i32()
    {
        int32_t v = 0;
        get(v);
        return v;
    }
    // A finite double; anything else fails the cursor.
    double real()
    {
        double v = 0.0;
        if (get(v) && !std::isfinite(v))
            ok_ = false;
        // A NaN or infinity is also replaced by 0.0, so no non-finite number enters the record
        // even before the caller tests ok().
        return std::isfinite(v) ? v : 0.0;
    }
    // n records of recordSize bytes fit into the rest.
    bool fits(int64_t n, std::size_t recordSize)
    {
        // Dividing the rest avoids the overflow that n * recordSize could cause. With 100 bytes
        // left and 24-byte records the quotient is 4, so 4 records pass and 5 fail. Nothing is
        // consumed; callers use this before they allocate by a count from the file.
        if (!ok_ || n < 0 || (recordSize && uint64_t(n) > (size_ - pos_) / recordSize))
            return ok_ = false;
        return true;
    }
    bool name(std::string& out)
    {
        // The search for the NUL covers at most 1024 bytes, the longest name plus its terminator,
        // and stops at the end of the data. A longer or unterminated name fails and leaves out
        // unchanged.
        const std::size_t limit = std::min(size_ - pos_, kMaxStoredName + 1);
        if (!ok_)
            return false;
        const void* nul = std::memchr(data_ + pos_, 0, limit);
        if (!nul)
            return ok_ = false;
        const std::size_t n = std::size_t(static_cast<const char*>(nul) - (data_ + pos_));
        out.assign(data_ + pos_, n);
        for (char& c : out)
            if (c == '\\')
                c = '/';
        // The terminator is consumed as well: a stored a\b.jpg becomes a/b.jpg, 7 characters, and
        // moves the position by 8.
        pos_ += n + 1;
        return true;
    }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_;
    bool ok_ = true;
};

// The projection block is used as it stands: the exposure tables, the
// angle and size computations and their casts to int take these doubles
// unchecked, so each must lie in the range the program itself can give it
// (with room to spare); anything else is damage.
struct StoredRange {
    // Byte offset of an 8-byte double within the config block; offset + 8 must not exceed
    // kConfigBlockSize.
    std::size_t offset;
    // Both ends are allowed values unless loOpen excludes the lower one.
    double lo, hi;
    bool loOpen; // lo itself is refused (a focal length, film side or gamma of 0)
};
// A focal length of 0 is refused because its lower end is open, while an angle of view of 0
// passes.
constexpr StoredRange kConfigRanges[] = {
    {8, 0.0, 1.0e5, true},      // focal length, mm
    {16, 0.0, 1.0e4, true},     // film width, mm
    {24, 0.0, 1.0e4, true},     // film height, mm
    {32, -10.0, 10.0, false},   // horizon, fraction of the height
    {64, 0.0, 1.0e4, false},    // horizontal angle of view, degrees
    {72, 0.0, 1.0e4, false},    // vertical angle of view, degrees
    {80, -100.0, 100.0, false}, // exposure brightness
    {88, 0.0, 100.0, false},    // exposure amount, percent
    {112, 0.0, 100.0, true},    // output gamma
};

bool inRange(double v, double lo, double hi, bool loOpen)
{
    // false for NaN
    return (loOpen ? v > lo : v >= lo) && v <= hi;
}

bool configSane(const uint8_t* c)
{
    for (const StoredRange& r : kConfigRanges) {
        double v;
        // The block is a plain byte array with no alignment promise for a double, so the value is
        // copied out and not read through a cast pointer.
        std::memcpy(&v, c + r.offset, 8);
        if (!inRange(v, r.lo, r.hi, r.loOpen))
            return false;
    }
    // Besides the doubles, the block holds two int32 choices at bytes 44 and 52, accepted only as
    // 0 to 2 and 0 to 5.
    int32_t search, preset;
    std::memcpy(&search, c + 44, 4);
    std::memcpy(&preset, c + 52, 4);
    return search >= 0 && search <= 2 && preset >= 0 && preset <= 5;
}

bool lensTypeValid(int32_t t) { return t >= 0 && t <= 4; }

bool levelsSane(const _ExpMatchParams& p)
{
    for (int32_t v : {p.matchInBlack, p.matchInWhite, p.matchOutBlack, p.matchOutWhite})
        if (v < 0 || v > 255)
            return false;
    // The finite test refuses NaN and infinity; a gamma of 0 is refused, 100 is still accepted.
    return std::isfinite(p.matchGamma) && p.matchGamma > 0.0 && p.matchGamma <= 100.0;
}

// Section 1, shared by both layouts (gates differ).
void readSettings(Cursor& c, ProjectBody* b)
{
    // Whether a block is present follows only from the version and the layout, so one wrong gate
    // shifts everything read after it. A multi-row file has the flag block from version 24, a
    // single-row file from 27; without it flags stays zero and kFlagClosedSingle reads as unset.
    const int v = b->header.version;
    const bool multi = b->multiRow;
    if ((multi && v >= 24) || v >= 27) {
        b->hasFlags = c.bytes(b->flags, kFlagBlockSize);
    }
    if (v >= 30)
        b->hasGps = c.bytes(b->gps, kGpsRecordSize);
    if (multi || v >= 11) {
        b->outputScale = c.real();
        // The has-members take the cursor's state after their whole group, so a group cut short by
        // the end of the file is not marked as present.
        b->hasOutputScale = c.ok();
    }
    if (multi || v >= 7) {
        b->srFalloffMode = c.i32();
        b->srFalloff[0] = c.real();
        b->srFalloff[1] = c.real();
        b->hasFalloff = c.ok();
    }
    if (multi || v >= 11) {
        for (int32_t& m : b->modes)
            m = c.i32();
        b->hasModes = c.ok();
    }
    if (multi || v >= 8) {
        // This leading word is not kept, but it must be read to reach the doubles behind it.
        c.i32();
        for (double& d : b->legacy4)
            d = c.real();
        b->hasLegacy4 = c.ok();
    }
    if (multi || v >= 9) {
        c.i32();
        // File order 9, 3, 4, 7, 1, 2, 5, 6, 8 of the elements 1..9.
        static constexpr int order[9] = {9, 3, 4, 7, 1, 2, 5, 6, 8};
        for (int j = 0; j < 9; ++j)
            b->legacy9[order[j] - 1] = c.real();
        b->hasLegacy9 = c.ok();
    }
    if (v >= 17) {
        b->focal = c.real();
        b->savedSearch = c.i32();
        b->hasFocal = c.ok();
        if (b->savedSearch < 0 || b->savedSearch > 2)
            c.fail();
    }
    if (v >= 3) {
        const int32_t len = c.i32();
        // A bad length fails the cursor first, so the skip below does nothing with the converted
        // negative value.
        if (len < 0 || len > 65535)
            c.fail();
        c.skip(std::size_t(len));
    }
}

// 2.1 and 2.2 for n images.
void readImages(Cursor& c, ProjectBody* b)
{
    const int v = b->header.version;
    const int32_t n = b->header.imageCount;
    // Every image takes at least its name's NUL.
    if (!c.fits(n, 1))
        return;
    // Stored only after the count has passed the size check; a negative or oversized count leaves
    // b->n at 0.
    b->n = n;
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        std::string name;
        if (!c.name(name))
            return;
        if (name.empty())
            c.fail();
        b->names.push_back(std::move(name));
        if (v >= 28) {
            tpoint s;
            s.x = c.i32();
            s.y = c.i32();
            // One more byte follows the two sides; it is stepped over to reach the next name.
            c.skip(1);
            if (s.x < 0 || s.y < 0)
                c.fail();
            b->sizes.push_back(s);
        }
    }
    if (v >= 10) {
        if (!c.fits(n, sizeof(RawImageSettings)))
            return;
        for (int32_t i = 0; i < n; ++i) {
            RawImageSettings r;
            c.get(r);
            // The record has the same size in versions 10 to 25, but there the profile field is
            // overwritten with 1 whatever the file holds.
            if (v < 26)
                r.colorProfile = 1;
            b->raws.push_back(r);
        }
    } else {
        // Older files store no such records; defaults keep raws as long as names, so both can be
        // indexed by image.
        b->raws.assign(std::size_t(n), RawImageSettings{});
    }
}

// 2.3 of one image.
void readHistory(Cursor& c, std::vector<std::vector<char>>* out)
{
    const int32_t count = c.i32();
    // The smallest record is a bare type word of 4 bytes, which bounds the count.
    if (!c.fits(count, 4))
        return;
    for (int32_t r = 0; r < count && c.ok(); ++r) {
        const int32_t type = c.i32();
        std::size_t payload = 0;
        switch (type) {
        case kHistRightAngle: payload = 4; break;
        case kHistRotate: payload = 20; break;
        case kHistCrop: payload = 32; break;
        case kHistScale: payload = 8; break;
        case kHistMirror: payload = 0; break;
        // The continue goes on with the next record of the loop: nothing but the type word is
        // consumed and no record is kept, so a history may end up shorter than its stored count.
        default: continue; // effect records and unknown types: the bare type word
        }
        // Kept as in the file, type word first and payload from byte 4, so the offsets below count
        // from the type word.
        std::vector<char> rec(4 + payload);
        std::memcpy(rec.data(), &type, 4);
        if (!c.bytes(rec.data() + 4, payload))
            return;
        if (type == kHistScale) {
            int32_t w, h;
            std::memcpy(&w, rec.data() + 4, 4);
            std::memcpy(&h, rec.data() + 8, 4);
            if (w < 1 || h < 1 || w > kMaxHistorySide || h > kMaxHistorySide)
                return c.fail();
        } else if (type == kHistRotate) {
            // The angle starts 4 bytes into the payload, hence byte 8 of the record.
            double a;
            std::memcpy(&a, rec.data() + 8, 8);
            if (!std::isfinite(a))
                return c.fail();
        } else if (type == kHistRightAngle) {
            int32_t deg;
            std::memcpy(&deg, rec.data() + 4, 4);
            // Negative quarter turns pass as well: -90 % 90 is 0, while 45 leaves 45 and is
            // refused.
            if (deg % 90 != 0)
                return c.fail();
        }
        out->push_back(std::move(rec));
    }
}

// 5.2: whole records of type 3 and 4.
void readResultHistory(Cursor& c, ProjectBody* b)
{
    const int32_t count = c.i32();
    // Both accepted kinds take at least 12 bytes: a resize exactly 12, an effect 12 plus its data.
    if (!c.fits(count, 12))
        return;
    for (int32_t r = 0; r < count && c.ok(); ++r) {
        const int32_t type = c.i32();
        if (type == kHistScale) {
            std::vector<char> rec(12);
            std::memcpy(rec.data(), &type, 4);
            c.bytes(rec.data() + 4, 8);
            int32_t w, h;
            std::memcpy(&w, rec.data() + 4, 4);
            std::memcpy(&h, rec.data() + 8, 4);
            // If the read failed, the zeroed record gives w = 0 and is refused here. The area is
            // computed in 64 bits because two sides of 300000 give 90,000,000,000, which overflows
            // an int32 and exceeds kMaxHistoryPixels although each side is allowed.
            if (w < 1 || h < 1 || w > kMaxHistorySide || h > kMaxHistorySide ||
                int64_t(w) * int64_t(h) > kMaxHistoryPixels)
                return c.fail();
            b->resultHistory.push_back(std::move(rec));
        } else if (type == kHistEffect) {
            const int32_t len = c.i32();
            const int32_t id = c.i32();
            // Also refuses a negative length, and must come before the allocation that uses len.
            if (!c.fits(len, 1))
                return;
            std::vector<char> rec(12 + std::size_t(len));
            std::memcpy(rec.data(), &type, 4);
            std::memcpy(rec.data() + 4, &len, 4);
            std::memcpy(rec.data() + 8, &id, 4);
            c.bytes(rec.data() + 12, std::size_t(len));
            b->resultHistory.push_back(std::move(rec));
        } else {
            // No other kind belongs to the rendered panorama.
            return c.fail();
        }
    }
}

// Walks the mask block of count images.
void walkMasks(Cursor& c, int32_t count)
{
    for (int32_t i = 0; i < count && c.ok(); ++i) {
        const int32_t len = c.i32();
        if (len < 0)
            return c.fail();
        // An image without a mask stores only the zero length; width, height and code are absent.
        if (len == 0)
            continue;
        const int32_t w = c.i32();
        const int32_t h = c.i32();
        // A 100 x 80 mask has rows of 13 bytes, 1040 in all. 15 bytes of code pass, since 64 * 15
        // + 128 = 1088, while 14 give 1024 and fail.
        if (!maskFitsCode(w, h, len))
            return c.fail();
        c.skip(std::size_t(len));
    }
}

void walkLayers(Cursor& c)
{
    const int32_t n = c.i32();
    if (c.fits(n, kLayerRecordSize))
        c.skip(std::size_t(n) * kLayerRecordSize);
}

void walkHotspots(Cursor& c, int version)
{
    const int32_t n = c.i32();
    // A count above kMaxStoredHotspots ends the walk without failing the cursor. The hotspots are
    // the last block parsed, so no later read depends on the position. A negative count goes on to
    // the size check and fails there.
    if (!c.ok() || n > kMaxStoredHotspots)
        return;
    const std::size_t size = version >= 13 ? kHotspotRecordSize
                             : version >= 5 ? kHotspotRecordSizeV12
                                            : kHotspotRecordSizeV4;
    // Offset of the type word inside a record. Both older record sizes share 768, so a change here
    // has to match the sizes chosen above.
    const std::size_t typeAt = version >= 13 ? 3072 : 768;
    if (!c.fits(n, size))
        return;
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        const std::size_t start = c.pos();
        c.skip(typeAt);
        const int32_t type = c.i32();
        c.skip(size - typeAt - 4);
        (void)start;
        // Type 5 is followed by a list of variable length outside the fixed record: a count, then
        // 16 bytes per point. After a failed read type is 0, so the list is not looked for.
        if (type == 5) {
            const int32_t points = c.i32();
            if (c.fits(points, 16))
                c.skip(std::size_t(points) * 16);
        }
    }
}

// 4.2 single-row (version 22 on) or the lens part of multi-row 4.1.
void readLensBlock(Cursor& c, StoredLens* l, bool withShifts, bool withType)
{
    // The order in the file is fixed: four coefficients, the two shifts, then the type. Without
    // shifts or type the zero defaults of StoredLens remain, and hasType tells a missing type from
    // a stored 0.
    l->a = c.real();
    l->b = c.real();
    l->c = c.real();
    l->d = c.real();
    if (withShifts) {
        l->shift1.x = c.real();
        l->shift1.y = c.real();
        l->shift2.x = c.real();
        l->shift2.y = c.real();
    }
    if (withType) {
        l->type = c.i32();
        l->hasType = true;
        if (!lensTypeValid(l->type))
            c.fail();
    }
}

void readGeometry(Cursor& c, StoredLens* l)
{
    for (double& g : l->geometry)
        g = c.real();
    l->hasGeometry = true;
}

void readExposure(Cursor& c, StoredExposure* e, bool withRecord)
{
    // The levels come first in both forms; the flag and the optional record follow only when
    // withRecord is set.
    c.get(e->levels);
    if (c.ok() && !levelsSane(e->levels))
        c.fail();
    if (!withRecord)
        return;
    e->present = true;
    const int32_t flag = c.i32();
    if (flag != 0 && flag != 1)
        return c.fail();
    if (flag == 1) {
        e->hasRecord = true;
        c.bytes(e->record.data(), kExposureRecordSize);
    }
}

void readRenderedState(Cursor& c, ProjectBody* b)
{
    const int v = b->header.version;
    // The flag covers the rectangle or section alone. With 0 the result history and the hotspots
    // still follow.
    const int32_t flag = c.i32();
    if (flag != 0 && flag != 1)
        return c.fail();
    if (flag == 1) {
        b->hasRenderedCrop = true;
        if (b->multiRow) {
            b->section.yawMin = c.real();
            b->section.yawMax = c.real();
            b->section.pitchMin = c.real();
            b->section.pitchMax = c.real();
            // The reader renders this section again at once: one off the
            // sphere (a yaw of 1e6 degrees, NaN) is damage.
            if (!PanoramaMultiRow::sectionOnSphere(b->section))
                return c.fail();
            b->cropColour = c.i32();
            b->hasCropColour = true;
        } else {
            c.get(b->crop);
            // Single-row files gained the offset with version 5 and the colour with version 6;
            // before that the defaults 0 and 0xFFFFFF stay in the body.
            if (v >= 5) {
                b->cropOffset = c.i32();
                if (b->cropOffset < 0)
                    c.fail();
            }
            if (v >= 6) {
                b->cropColour = c.i32();
                b->hasCropColour = true;
            }
        }
    }
    if (!c.ok())
        return;
    readResultHistory(c, b);
    if (!c.ok())
        return;
    // Taken before the walk, so it points at the hotspot count, where a block reader has to start.
    b->hotspotsAt = c.pos();
    walkHotspots(c, v);
}

} // namespace

int32_t alignedImageCount(int32_t n, bool full360, bool closedSingle)
{
    // An open strip of 5 gives 5 and a closed one gives 6. One image gives 2 only when it is
    // closed and closedSingle is set; no images give 0.
    return full360 && (n >= 2 || (n == 1 && closedSingle)) ? n + 1 : n;
}

namespace {

bool parseSingleRowAs(const char* data, std::size_t size, bool assumeClosedSingle, ProjectBody* b)
{
    *b = ProjectBody{};
    // The header is copied as a whole, so a shorter file is refused first.
    if (size < sizeof(pano_header))
        return false;
    std::memcpy(&b->header, data, sizeof b->header);
    b->multiRow = false;
    const int v = b->header.version;
    const int level = b->header.saveLevel;
    if (level > kSaveRendered)
        return false;
    const bool srcPano = (b->header.optionsA & kOptASourcePano) != 0;
    Cursor c(data, size, sizeof(pano_header));
    readSettings(c, b);
    readImages(c, b);
    if (!c.ok())
        return false;
    for (int32_t i = 0; i < b->n && c.ok(); ++i) {
        b->histories.emplace_back();
        readHistory(c, &b->histories.back());
    }
    if (v >= 18) {
        // Recorded before the walk, so it points at the first image's mask length.
        b->masksAt = c.pos();
        walkMasks(c, b->n);
    }
    // After a failed walk the position is stale and must not be recorded as the start of the crop
    // circles.
    if (v >= 21 && c.ok()) {
        b->cropsAt = c.pos();
        if (c.fits(b->n, 24))
            c.skip(std::size_t(b->n) * 24);
    }
    if (!c.ok())
        return false;
    if (level >= kSaveProjection) {
        b->hasConfig = c.bytes(b->config, kConfigBlockSize);
        if (b->hasConfig && !configSane(b->config))
            return false;
        if (srcPano && v >= 25) {
            b->srcFov = c.real();
            b->srcHorizon = c.real();
            b->hasSrcPanoView = c.ok();
            // They take the place of the block's angle and horizon.
            if (!inRange(b->srcFov, 0.0, 1.0e4, false) || !inRange(b->srcHorizon, -10.0, 10.0, false))
                return false;
        }
    }
    if (!c.ok())
        return false;
    if (level < kSaveAlignment)
        return true;

    const bool full360 = b->config[0] != 0;
    const bool closedSingle = assumeClosedSingle || (b->flags[0] & kFlagClosedSingle) != 0;
    // A source panorama has no closing image, so its k is n. Everything below that is stored per
    // aligned image runs to k and not to n.
    b->k = srcPano ? b->n : alignedImageCount(b->n, full360, closedSingle);
    const int32_t k = b->k;
    // Each position takes 8 bytes. Checking k here also bounds the lens and exposure arrays
    // allocated further down.
    if (!c.fits(k, 8))
        return false;
    for (int32_t i = 0; i < k; ++i) {
        tpoint p;
        p.x = c.i32();
        p.y = c.i32();
        if (p.x < -kMaxStripPosition || p.x > kMaxStripPosition || p.y < -kMaxStripPosition ||
            p.y > kMaxStripPosition)
            return false;
        b->positions.push_back(p);
    }
    b->lenses.assign(std::size_t(k), StoredLens{});
    b->exposures.assign(std::size_t(k), StoredExposure{});
    if (v >= 22) {
        for (int32_t i = 0; i < k && c.ok(); ++i) {
            const int32_t flag = c.i32();
            if (flag != 0 && flag != 1)
                return false;
            StoredLens& l = b->lenses[std::size_t(i)];
            // The flag governs only the lens block; from version 29 the geometry follows even when
            // it is 0.
            l.present = flag == 1;
            if (l.present)
                readLensBlock(c, &l, true, true);
            if (v >= 29)
                readGeometry(c, &l);
        }
        for (int32_t i = 0; i < k && c.ok(); ++i)
            readExposure(c, &b->exposures[std::size_t(i)], true);
    }
    if (!c.ok())
        return false;
    if (!srcPano) {
        // One overlap lies between two neighbours: a closed strip of 5 images has k = 6 and 5
        // overlaps, a single image has none.
        const int32_t overlaps = k > 0 ? k - 1 : 0;
        for (int32_t i = 0; i < overlaps && c.ok(); ++i) {
            const int32_t t = c.i32();
            if (!c.fits(t, kTileRecordSize))
                return false;
            // The count word stays in front of the records, so two tiles make a block of 4 + 2 *
            // 24 = 52 bytes.
            std::vector<char> block(4 + std::size_t(t) * kTileRecordSize);
            std::memcpy(block.data(), &t, 4);
            c.bytes(block.data() + 4, block.size() - 4);
            b->tileBlocks.push_back(std::move(block));
        }
        for (int32_t i = 0; i < overlaps && c.ok(); ++i) {
            // Braces guarantee that the two reads run from left to right; as arguments of a
            // function call their order would be unspecified.
            std::array<int32_t, 2> z{c.i32(), c.i32()};
            if (z[0] < 0 || z[1] < z[0])
                return false;
            b->blendZones.push_back(z);
        }
    }
    // Before version 22 the exposure levels stand here, behind the blend zones and without the
    // flag and record; later versions store them ahead of the tiles.
    if (v < 22)
        for (int32_t i = 0; i < k && c.ok(); ++i)
            readExposure(c, &b->exposures[std::size_t(i)], false);
    if (!c.ok())
        return false;
    if (v >= 23) {
        b->layersAt = c.pos();
        walkLayers(c);
    }
    if (!c.ok())
        return false;
    if (level < kSaveRendered)
        return true;
    readRenderedState(c, b);
    return c.ok();
}

} // namespace

bool parseSingleRow(const char* data, std::size_t size, ProjectBody* b)
{
    // The first attempt follows the flag bit. When it fails, b still holds what was read so far,
    // and the test below depends on that.
    if (parseSingleRowAs(data, size, false, b))
        return true;
    // Files written before kFlagClosedSingle existed hold a closed strip of
    // one photograph without the bit: they are read as such when they do
    // not read as a one-image strip.
    const bool candidate = b->n == 1 && b->header.saveLevel >= kSaveAlignment && b->hasConfig &&
                           b->config[0] != 0 && !(b->header.optionsA & kOptASourcePano) &&
                           !(b->flags[0] & kFlagClosedSingle);
    // The retry clears b and parses from the start with k = 2 instead of 1. If it fails too, b
    // holds what the second attempt read.
    return candidate && parseSingleRowAs(data, size, true, b);
}

bool parseMultiRow(const char* data, std::size_t size, PairsWalker walkPairs, ProjectBody* b)
{
    *b = ProjectBody{};
    if (size < sizeof(pano_header))
        return false;
    std::memcpy(&b->header, data, sizeof b->header);
    b->multiRow = true;
    const int v = b->header.version;
    const int level = b->header.saveLevel;
    if (level > kSaveRendered)
        return false;
    Cursor c(data, size, sizeof(pano_header));
    readSettings(c, b);
    readImages(c, b);
    // The quality follows the images directly. Unlike the single-row layout, this one has no
    // per-image histories here and puts the config block before the masks and crop circles.
    b->quality = c.i32();
    if (!c.ok() || b->quality < 0 || b->quality > 3)
        return false;
    if (level >= kSaveProjection) {
        b->hasConfig = c.bytes(b->config, kConfigBlockSize);
        if (b->hasConfig && !configSane(b->config))
            return false;
    }
    if (v >= 18) {
        b->masksAt = c.pos();
        walkMasks(c, b->n);
    }
    if (v >= 21 && c.ok()) {
        b->cropsAt = c.pos();
        if (c.fits(b->n, 24))
            c.skip(std::size_t(b->n) * 24);
    }
    if (!c.ok())
        return false;
    if (level < kSaveAlignment)
        return true;

    const int32_t n = b->n;
    b->k = n;
    // Four doubles per image, 32 bytes, are the least that follows, which bounds the arrays sized
    // by n.
    if (!c.fits(n, 32))
        return false;
    b->lenses.assign(std::size_t(n), StoredLens{});
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        double o[4];
        for (double& d : o)
            d = c.real();
        // The first of the four is the horizontal field of view and must lie above 0 and at most
        // at 360; yaw, pitch and roll need only be finite.
        if (c.ok() && !(o[0] > 0.0 && o[0] <= 360.0))
            return false;
        b->orientations.insert(b->orientations.end(), o, o + 4);
        StoredLens& l = b->lenses[std::size_t(i)];
        if (v >= 12) {
            const int32_t flag = c.i32();
            if (flag != 0 && flag != 1)
                return false;
            l.present = flag == 1;
            if (l.present)
                readLensBlock(c, &l, v >= 17, v >= 19);
        }
        if (v >= 29)
            readGeometry(c, &l);
    }
    // A file that stores alignment cannot be parsed without a walker, so a null walkPairs counts
    // as failure; files saved at a lower level have returned before this.
    if (!c.ok() || !walkPairs)
        return false;
    b->pairsAt = c.pos();
    const std::size_t after = walkPairs(data, size, c.pos(), n, v);
    if (after == kNoBlock)
        return false;
    // The pairs were walked outside the cursor, so a new one starts behind them; its constructor
    // fails if that offset lies beyond the data.
    c = Cursor(data, size, after);
    if (v >= 14) {
        const int32_t count = c.i32();
        if (!c.ok() || count < 0 || count > n)
            return false;
        b->hasConnected = true;
        // Once an index falls outside the images, later ones are read but not stored. With n = 4
        // the indices 0, 2, 7, 1 leave connected as 0, 2. Reading on to the full count brings the
        // cursor to the exposures.
        bool open = true;
        for (int32_t i = 0; i < count && c.ok(); ++i) {
            const int32_t idx = c.i32();
            if (idx < 0 || idx >= n)
                open = false;
            if (open)
                b->connected.push_back(idx);
        }
    }
    b->exposures.assign(std::size_t(n), StoredExposure{});
    for (int32_t i = 0; i < n && c.ok(); ++i)
        readExposure(c, &b->exposures[std::size_t(i)], true);
    if (!c.ok())
        return false;
    if (v >= 23) {
        b->layersAt = c.pos();
        walkLayers(c);
    }
    if (!c.ok())
        return false;
    if (level < kSaveRendered)
        return true;
    readRenderedState(c, b);
    return c.ok();
}

} // namespace orx::detail
