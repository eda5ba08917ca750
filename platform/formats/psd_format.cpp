// Photoshop (PSD, version 1) and Photoshop Large Document (PSB, version 2),
// written and read by this module's own code. RGB, 8 or 16 bits a channel,
// the transparency as the fourth channel. Image resources: resolution (1005),
// ICC profile (1039), EXIF (1058), XMP (1060). 8-bit channel data is PackBits
// compressed, 16-bit data raw.
//
// Layered writing walks the host's layer list in passes: pass 0 counts the
// layers, pass 1 is only walked (the host renders the images), pass 2 gives
// the layer pixels, pass 3 the stitched panorama for the composite.
//
// Reading takes the composite image only; every length, offset and count of
// the file is checked against the bytes that are there.

#include "platform/formats/detail/common.h"
#include "platform/formats/detail/exif.h"
#include "platform/formats/detail/formats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orx::fmt {
namespace {

// Turns host pixel rows into Photoshop files and a file's composite back into rows. Writing runs
// front to back through Writer, which remembers a failure, and seeks back to patch lengths and row
// counts once the data behind them is known. The layered path takes its images from repeated walks
// of the host's nextLayer, where a record without a line procedure ends a walk. Reading goes
// through File, which tracks its own position and checks requests against the file size: header,
// colour mode data, resources, layer section, then the composite, handed to a Delivery row by row.
constexpr uint16_t kResResolution = 1005;
constexpr uint16_t kResIcc = 1039;
constexpr uint16_t kResExif = 1058;
constexpr uint16_t kResXmp = 1060;

// --- PackBits ---------------------------------------------------------------

void packBits(const uint8_t* in, size_t n, std::vector<uint8_t>& out)
{
    // The buffer is reused from row to row; clearing it keeps its capacity. Empty input gives
    // empty output.
    out.clear();
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            // A run of 2 to 128 equal bytes becomes a header of 1 - run as a signed byte and the
            // value once: 5 equal bytes give 252, which is -4, and the decoder computes 1 - (-4) =
            // 5.
            out.push_back(uint8_t(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        size_t lit = 1;
        // A literal stretch ends before the next pair of equal bytes, or at 128. A A A B C D D is
        // packed as 254 A, 1 B C, 255 D.
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && in[i + lit] == in[i + lit + 1]))
            ++lit;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), in + i, in + i + lit);
        i += lit;
    }
}

// Decodes exactly outSize bytes from at most inSize bytes; false otherwise.
bool unpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    size_t i = 0, o = 0;
    while (o < outSize) {
        if (i >= inSize)
            return false;
        // The header is signed: 0 to 127 announces 1 to 128 literal bytes, -1 to -127 repeats the
        // next byte 2 to 128 times, and -128 is skipped without output.
        const int8_t c = int8_t(in[i++]);
        if (c >= 0) {
            const size_t n = size_t(c) + 1;
            // Comparing with what is left on either side, rather than adding to i or o, rules out
            // a wrap and keeps both buffers within bounds.
            if (n > inSize - i || n > outSize - o)
                return false;
            std::memcpy(out + o, in + i, n);
            i += n;
            o += n;
        } else if (c != -128) {
            const size_t n = size_t(1 - c);
            if (i >= inSize || n > outSize - o)
                return false;
            std::memset(out + o, in[i++], n);
            o += n;
        }
    }
    // Input left over once the row is full is ignored.
    return true;
}

// --- writing ----------------------------------------------------------------

class Writer {
public:
    // The FILE stays the caller's; Writer neither opens nor closes it.
    explicit Writer(FILE* f) : f_(f) {}
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) { uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)}; put(b, 2); }
    void u32(uint32_t v) { uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; put(b, 4); }
    void u64(uint64_t v) { u32(uint32_t(v >> 32)); u32(uint32_t(v)); }
    // Section and channel lengths take 8 bytes in PSB and 4 in PSD.
    void len(uint64_t v, bool big) { big ? u64(v) : u32(uint32_t(v)); }
    void bytes(const void* p, size_t n) { put(p, n); }
    void zeros(size_t n) { for (size_t i = 0; i < n; ++i) u8(0); }
    int64_t tell() { return ftello(f_); }
    // After a failure the position no longer moves, and a failed seek stops later writes from
    // landing in the wrong place.
    void seek(int64_t at) { ok_ = ok_ && fseeko(f_, at, SEEK_SET) == 0; }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

private:
    // The first failure sticks: later calls write nothing, so callers can write a whole sequence
    // and ask ok() at the end. Zero bytes count as success.
    void put(const void* p, size_t n) { ok_ = ok_ && std::fwrite(p, 1, n, f_) == n; }
    FILE* f_;
    bool ok_ = true;
};

// An image resource as held in memory. The data carries no pad byte; writeResources adds it.
struct Resource {
    uint16_t id;
    std::vector<uint8_t> data;
};

// Collects the resources to write: the resolution block is there in every case, ICC, EXIF and XMP
// only when the record has them.
std::vector<Resource> resourcesOf(const _FormatRecord* r)
{
    std::vector<Resource> res;
    Resource reso{kResResolution, {}};
    auto put32 = [&](uint32_t v) { for (int k = 3; k >= 0; --k) reso.data.push_back(uint8_t(v >> (8 * k))); };
    auto put16 = [&](uint16_t v) { reso.data.push_back(uint8_t(v >> 8)); reso.data.push_back(uint8_t(v)); };
    // The resolution is 16.16 fixed point, so 72 dpi is 72 * 65536 = 4718592. Zero or negative
    // values fall back to 72.
    put32(uint32_t(r->resX > 0 ? r->resX : kDpi72Fixed));
    // Unit 1 is pixels per inch; the word after it is a display unit. With the same for the
    // vertical value the block is 16 bytes long.
    put16(1);
    put16(1);
    put32(uint32_t(r->resY > 0 ? r->resY : kDpi72Fixed));
    put16(1);
    put16(1);
    res.push_back(std::move(reso));
    const unsigned char* icc;
    size_t iccSize;
    if (iccToWrite(r, &icc, &iccSize))
        res.push_back({kResIcc, std::vector<uint8_t>(icc, icc + iccSize)});
    const unsigned char* exif;
    size_t exifSize;
    // The panorama's own size, and no thumbnail of the first photograph.
    if (exifToWrite(r, &exif, &exifSize))
        res.push_back({kResExif, exifForOutput(exif, exifSize, r->width, r->height)});
    if (const char* xmp = xmpToWrite(r))
        res.push_back({kResXmp, std::vector<uint8_t>(xmp, xmp + std::strlen(xmp))});
    return res;
}

void writeResources(Writer& w, const std::vector<Resource>& res)
{
    // The total stands ahead of the blocks, so it is added up first and must match the loop below
    // byte for byte. Each block is 12 bytes plus its data and a pad byte for odd sizes: the
    // 16-byte resolution gives 28, a profile of 3145 bytes gives 3158.
    uint64_t total = 0;
    for (auto& r : res)
        total += 4 + 2 + 2 + 4 + r.data.size() + (r.data.size() & 1);
    w.u32(uint32_t(total));
    for (auto& r : res) {
        w.bytes("8BIM", 4);
        w.u16(r.id);
        w.u16(0); // empty name, padded to an even length
        // The block's own size leaves out the pad byte, although the total counts it.
        w.u32(uint32_t(r.data.size()));
        w.bytes(r.data.data(), r.data.size());
        if (r.data.size() & 1)
            w.u8(0);
    }
}

// Pixel rows of one image: the layer's line procedure or the record's source.
struct Rows {
    // Answers a pointer to row y of the image, or null on failure, which makes writeChannels give
    // up.
    FormatLineProc line;
    void* context;
    FormatReleaseProc release;
    // The host image's size, which may be smaller or larger than the area written; writeChannels
    // clips or pads.
    int width, height;
};

// Channel k of the file (0 R, 1 G, 2 B, 3 transparency as alpha) of one row of
// host pixels, big-endian.
void extractChannel(const unsigned char* px, int width, bool s16, int k, bool colourMapped, uint8_t* out)
{
    // Host pixels lie as blue, green, red, transparency, so red is taken from index 2 and blue
    // from index 0. The fourth sample is inverted on the way out: 0 in the host, fully opaque,
    // becomes 255 or 0xFFFF.
    static const int src[4] = {2, 1, 0, 3};
    const int c = src[k];
    if (s16) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(px);
        for (int x = 0; x < width; ++x) {
            uint16_t v = p[size_t(x) * 4 + size_t(c)];
            if (k == 3)
                v = uint16_t(0xFFFF - v);
            // Splitting by shifts gives big-endian output from the native value.
            out[size_t(x) * 2] = uint8_t(v >> 8);
            out[size_t(x) * 2 + 1] = uint8_t(v);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            uint8_t v = px[size_t(x) * 4 + size_t(c)];
            out[x] = k == 3 ? uint8_t(255 - v) : v;
        }
    }
    (void)colourMapped;
}

// Writes the data of channels [first, last) of an image, each channel as a
// block: with withCompression a compression word first; 8-bit data PackBits
// compressed with the row byte counts ahead of it (reserved, then patched),
// 16-bit data raw. Rows outside the image (clip) are written empty. Answers
// the byte length of every channel block through lengths.
bool writeChannels(Writer& w, _FormatRecord* r, const Rows& img, int outW, int outH, bool s16, bool big,
                   bool withCompression, bool colour, std::vector<uint64_t>* lengths)
{
    const size_t rowBytes = size_t(outW) * (s16 ? 2 : 1);
    std::vector<uint8_t> plane(rowBytes), packed;
    // A private copy of one host row. It lets the row be released at once and the colour transform
    // work in place without touching the host's pixels.
    std::vector<uint8_t> copy(size_t(img.width) * (s16 ? 8 : 4));
    std::vector<uint32_t> counts(static_cast<size_t>(outH));
    // Two bytes are enough for a PSD row. The worst case for packBits is a single byte followed by
    // a pair, 4 bytes for 3, so the 30000 bytes of the widest row come to at most 40000, below
    // 65535.
    const int countBytes = big ? 4 : 2;
    const bool rle = !s16;
    if (!withCompression) {
        // The composite: one compression word for all channels, then all row
        // counts of all channels, then the data.
        w.u16(rle ? 1 : 0);
    }
    const int64_t tableAt = w.tell();
    // Room for the counts of all four channels, since the composite has a single table ahead of
    // its data: 100 rows take 800 bytes in PSD and 1600 in PSB.
    if (!withCompression && rle)
        w.zeros(size_t(outH) * 4 * size_t(countBytes));
    std::vector<uint32_t> allCounts;
    for (int k = 0; k < 4; ++k) {
        // Taken before the compression word, because a layer channel's length includes that word
        // and its count table.
        const int64_t start = w.tell();
        if (withCompression)
            w.u16(rle ? 1 : 0);
        const int64_t myTable = w.tell();
        if (withCompression && rle)
            w.zeros(size_t(outH) * size_t(countBytes));
        for (int y = 0; y < outH && w.ok(); ++y) {
            // Clearing matters for images smaller than the output: columns to the right and rows
            // below stay 0, and in the fourth channel 0 means transparent.
            std::fill(plane.begin(), plane.end(), k == 3 ? 0 : 0);
            if (y < img.height) {
                // The file stores channel after channel, so the rows are walked anew for each one
                // and the host must be able to give the same row four times.
                const unsigned char* px = img.line(img.context, y);
                if (!px)
                    return false;
                std::memcpy(copy.data(), px, copy.size());
                if (img.release)
                    img.release(img.context, y);
                // The transform applies to 8-bit composites only; layer pixels are written as they
                // come.
                if (colour && !s16 && r->colorTransform && r->colorLine)
                    r->colorLine(r->colorTransform, copy.data(), img.width);
                const int cw = std::min(img.width, outW);
                extractChannel(copy.data(), cw, s16, k, colour, plane.data());
            }
            if (rle) {
                packBits(plane.data(), rowBytes, packed);
                counts[size_t(y)] = uint32_t(packed.size());
                w.bytes(packed.data(), packed.size());
            } else {
                w.bytes(plane.data(), rowBytes);
            }
            // Progress counts rows over all four channels: with 1000 rows, row 256 of channel 1
            // reports 1256 of 4000.
            if (y % 256 == 0)
                progress(r, k * outH + y, 4 * outH);
        }
        if (rle) {
            if (withCompression) {
                const int64_t end = w.tell();
                // The counts are known only after packing. They go into the room reserved ahead of
                // this channel, and the seek back to the end lets the next channel append.
                w.seek(myTable);
                for (uint32_t c : counts)
                    big ? w.u32(c) : w.u16(uint16_t(c));
                w.seek(end);
            } else {
                // The composite's counts are gathered in channel order and written in one go after
                // the last channel.
                allCounts.insert(allCounts.end(), counts.begin(), counts.end());
            }
        }
        if (lengths)
            lengths->push_back(uint64_t(w.tell() - start));
    }
    if (!withCompression && rle) {
        const int64_t end = w.tell();
        w.seek(tableAt);
        for (uint32_t c : allCounts)
            big ? w.u32(c) : w.u16(uint16_t(c));
        w.seek(end);
    }
    return w.ok();
}

// Writes the 26-byte header and an empty colour mode section. Height goes ahead of width, and the
// channel count is fixed at four because writeChannels puts out red, green, blue and alpha each
// time.
void writeHeader(Writer& w, int width, int height, bool s16, bool big)
{
    w.bytes("8BPS", 4);
    w.u16(big ? 2 : 1);
    w.zeros(6);
    w.u16(4);
    w.u32(uint32_t(height));
    w.u32(uint32_t(width));
    w.u16(s16 ? 16 : 8);
    w.u16(3); // RGB
    w.u32(0); // no colour mode data
}

// What pass 0 learned about a layer. Its record is written from these sizes before the pixels
// arrive, so pass 2 has to produce the same ones.
struct LayerInfo {
    int width, height;
    std::string name;
    int64_t recordAt; // where its channel lengths are
};

// The layer records stand ahead of the pixels in the file, so sizes and names come from pass 0 and
// the channel lengths are zero until pass 2 patches them. nextLayer is given no pass number; where
// the host stands depends on each walk being taken to its end.
bool writeLayered(Writer& w, _FormatRecord* r, int W, int H, bool s16, bool big)
{
    // Pass 0: count the layers.
    std::vector<LayerInfo> layers;
    for (;;) {
        // Zeroed for every call, so a host that fills in nothing ends the walk.
        _FormatLayerRecord l{};
        r->nextLayer(&l);
        if (!l.line)
            break;
        char name[64];
        // Names are cut to 63 bytes; a layer without one is named by its position, the third
        // becoming "Layer 3".
        if (l.name && *l.name)
            std::snprintf(name, sizeof name, "%s", l.name);
        else
            std::snprintf(name, sizeof name, "Layer %d", int(layers.size()) + 1);
        layers.push_back({l.width, l.height, name, 0});
        // Bounds a list that does not end and keeps the count within the signed 16-bit field
        // written below, where 3 layers are stored as -3, or 0xFFFD.
        if (layers.size() > 10000)
            return false;
    }
    // Pass 1 is walked only: the host renders the layers once more for pass 2.
    for (;;) {
        _FormatLayerRecord l{};
        r->nextLayer(&l);
        if (!l.line)
            break;
    }
    const int64_t sectionAt = w.tell();
    w.len(0, big);                 // layer and mask section length, patched
    const int64_t infoAt = w.tell();
    w.len(0, big);                 // layer info length, patched
    w.u16(uint16_t(-int16_t(layers.size()))); // negative: the composite's fourth channel is its transparency
    for (LayerInfo& L : layers) {
        // The rectangle follows as top, left, bottom, right. Layers start at 0, 0 and are cut to
        // the canvas.
        const int lw = std::min(L.width, W), lh = std::min(L.height, H);
        w.u32(0);
        w.u32(0);
        w.u32(uint32_t(lh));
        w.u32(uint32_t(lw));
        w.u16(4);
        // Remembers where the list of channel ids and lengths starts, so that pass 2 can overwrite
        // it.
        L.recordAt = w.tell();
        // Channel id -1 is the layer's transparency; the order matches the one in which
        // writeChannels puts the channels out.
        static const int16_t ids[4] = {0, 1, 2, -1};
        for (int16_t id : ids) {
            w.u16(uint16_t(id));
            w.len(0, big);
        }
        w.bytes("8BIMnorm", 8);
        w.u8(255); // opacity
        w.u8(0);   // clipping
        w.u8(0);   // flags: visible
        w.u8(0);
        // The name is a length byte and its text, padded to a multiple of 4: "Layer 1" fills 8
        // bytes exactly, "Layer 10" takes 9 and is padded to 12.
        std::string pascal(1, char(std::min<size_t>(L.name.size(), 255)));
        pascal += L.name.substr(0, 255);
        while (pascal.size() % 4)
            pascal.push_back(0);
        // The length of what follows in this record: two empty 4-byte fields and the padded name.
        w.u32(uint32_t(4 + 4 + pascal.size()));
        w.u32(0); // no layer mask
        w.u32(0); // no blending ranges
        w.bytes(pascal.data(), pascal.size());
    }
    // Pass 2: the layer pixels.
    size_t index = 0;
    for (;;) {
        _FormatLayerRecord l{};
        r->nextLayer(&l);
        if (!l.line)
            break;
        if (index >= layers.size() || !w.ok())
            continue; // a list that grew: walk it to its end, write nothing
        // Layers are matched to their records by position, so the host must give them in the same
        // order as in pass 0.
        LayerInfo& L = layers[index++];
        const int lw = std::min(L.width, W), lh = std::min(L.height, H);
        // Should the host now give a smaller image than in pass 0, the area stays as recorded and
        // the rest is filled with transparent pixels; a larger one is cut.
        const Rows rows{l.line, l.context, nullptr, std::min(l.width, L.width), std::min(l.height, L.height)};
        std::vector<uint64_t> lengths;
        if (!writeChannels(w, r, rows, lw, lh, s16, big, true, false, &lengths))
            return false;
        const int64_t end = w.tell();
        w.seek(L.recordAt);
        for (int k = 0; k < 4; ++k) {
            static const int16_t ids[4] = {0, 1, 2, -1};
            // Ids and lengths alternate, so writing the same id again is what steps over it to its
            // length.
            w.u16(uint16_t(ids[k]));
            w.len(lengths[size_t(k)], big);
        }
        w.seek(end);
    }
    // A list that shrank would leave records without pixels, so the write fails.
    if (index != layers.size())
        return false;
    int64_t infoEnd = w.tell();
    // The layer info is padded to a multiple of 4, not counting its own length field: 1001 bytes
    // get 3 more.
    while ((infoEnd - infoAt - (big ? 8 : 4)) % 4) {
        w.u8(0);
        ++infoEnd;
    }
    w.u32(0); // global layer mask info
    const int64_t sectionEnd = w.tell();
    // Both lengths leave out their own field, 8 bytes in PSB and 4 in PSD. The outer one also
    // covers the layer info with its length field and the empty global mask.
    w.seek(infoAt);
    w.len(uint64_t(infoEnd - infoAt - (big ? 8 : 4)), big);
    w.seek(sectionAt);
    w.len(uint64_t(sectionEnd - sectionAt - (big ? 8 : 4)), big);
    w.seek(sectionEnd);

    // Pass 3: the composite from the stitched panorama.
    bool composite = false;
    for (;;) {
        _FormatLayerRecord l{};
        r->nextLayer(&l);
        if (!l.line)
            break;
        // Only the first image of this pass is written; the others are walked over so that the
        // host's list reaches its end.
        if (!composite) {
            const Rows rows{l.line, l.context, nullptr, std::min(l.width, W), std::min(l.height, H)};
            if (!writeChannels(w, r, rows, W, H, s16, big, false, true, nullptr))
                return false;
            composite = true;
        }
    }
    // A host that gives nothing in pass 3 must have a source line procedure instead, as a
    // composite has to follow the layer section.
    if (!composite) {
        const Rows rows{r->sourceLine, r->sourceContext, r->sourceRelease, W, H};
        if (!rows.line || !writeChannels(w, r, rows, W, H, s16, big, false, true, nullptr))
            return false;
    }
    return w.ok();
}

// Checks the request before the target is opened, then writes header, resources, layer section and
// composite in the order the format demands. A side may reach 300000 in PSB and 30000 in PSD.
bool write(_FormatRecord* r, bool big)
{
    const int W = r->width, H = r->height;
    if (!r->fileName || !*r->fileName || !sideOk(W, H, big ? 300000 : 30000))
        return false;
    // Without a layer callback a request for layers becomes a flat file, which then needs the
    // source line procedure.
    const bool layered = r->layered != 0 && r->nextLayer;
    if (!layered && !r->sourceLine)
        return false;
    ReplacingTarget out(r->fileName);
    FILE* f = openFresh(out);
    if (!f)
        return false;
    Writer w(f);
    const bool s16 = r->sixteenBit != 0;
    writeHeader(w, W, H, s16, big);
    writeResources(w, resourcesOf(r));
    bool ok;
    if (layered) {
        ok = writeLayered(w, r, W, H, s16, big);
    } else {
        w.len(0, big); // no layer and mask information
        const Rows rows{r->sourceLine, r->sourceContext, r->sourceRelease, W, H};
        ok = writeChannels(w, r, rows, W, H, s16, big, false, true, nullptr);
    }
    return closeAndCommit(f, out, ok && w.ok());
}

// --- reading ----------------------------------------------------------------

class File {
public:
    explicit File(const char* name) : f_(name ? std::fopen(name, "rb") : nullptr)
    {
        // If the size cannot be had it stays 0, and each later read of at least one byte fails.
        struct stat st {};
        if (f_ && fstat(fileno(f_), &st) == 0)
            size_ = uint64_t(st.st_size);
    }
    ~File()
    {
        if (f_)
            std::fclose(f_);
    }
    bool open() const { return f_ != nullptr; }
    uint64_t size() const { return size_; }
    uint64_t pos() const { return pos_; }
    // Only notes the position; read does the actual file seek. The end of the file itself is
    // allowed, beyond it is not, which keeps pos_ at or below size_.
    bool seek(uint64_t at)
    {
        if (at > size_)
            return false;
        pos_ = at;
        return true;
    }
    // Either gives all n bytes and moves on, or fails and leaves the position where it was.
    bool read(void* p, size_t n)
    {
        if (n > size_ - std::min(pos_, size_))
            return false;
        if (fseeko(f_, off_t(pos_), SEEK_SET) != 0 || std::fread(p, 1, n, f_) != n)
            return false;
        pos_ += n;
        return true;
    }
    bool u16(uint16_t& v) { uint8_t b[2]; if (!read(b, 2)) return false; v = uint16_t(b[0] << 8 | b[1]); return true; }
    bool u32(uint32_t& v)
    {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    bool len(uint64_t& v, bool big)
    {
        uint32_t hi = 0, lo = 0;
        if (big && !u32(hi))
            return false;
        if (!u32(lo))
            return false;
        v = uint64_t(hi) << 32 | lo;
        return true;
    }
    // The subtraction cannot wrap because pos_ does not pass size_; adding first could overflow
    // with a 64-bit length from the file.
    bool skip(uint64_t n) { return n <= size_ - pos_ && seek(pos_ + n); }
    bool bytes(std::vector<uint8_t>& out, uint64_t n)
    {
        // Checked before the buffer grows, so a false length cannot ask for more memory than the
        // file has bytes, nor for more than 2 GiB.
        if (n > size_ - pos_ || n > (uint64_t(1) << 31))
            return false;
        out.resize(size_t(n));
        return read(out.data(), size_t(n));
    }

private:
    FILE* f_;
    uint64_t size_ = 0, pos_ = 0;
};

// The header in host terms; mode 3 is RGB and 1 is grayscale, the two that read accepts.
struct Header {
    bool big;
    int channels, width, height, depth, mode;
};

bool readHeader(File& f, Header& h)
{
    uint8_t sig[4];
    uint16_t version, channels, depth, mode;
    uint32_t height, width;
    uint8_t reserved[6];
    if (!f.read(sig, 4) || std::memcmp(sig, "8BPS", 4) != 0 || !f.u16(version) || !f.read(reserved, 6) ||
        !f.u16(channels) || !f.u32(height) || !f.u32(width) || !f.u16(depth) || !f.u16(mode))
        return false;
    if (version != 1 && version != 2)
        return false;
    h.big = version == 2;
    h.channels = channels;
    // Clamped because a value such as 0xFFFFFFFF would turn negative as an int. 2^30 is still far
    // above the side limit, so read refuses it.
    h.width = int(std::min<uint32_t>(width, 1u << 30));
    h.height = int(std::min<uint32_t>(height, 1u << 30));
    h.depth = depth;
    h.mode = mode;
    return true;
}

// The resolution stays at 72 dpi when the file has no resolution block.
struct Resources {
    std::vector<uint8_t> icc, exif, xmp;
    int32_t resX = kDpi72Fixed, resY = kDpi72Fixed;
};

// Walks the resource blocks and keeps the known ones; with wantXmpOnly just the XMP. A repeated id
// replaces the earlier data. On success the file stands right behind the section, whatever the
// blocks held.
bool readResources(File& f, Resources& out, bool wantXmpOnly)
{
    uint32_t total = 0;
    if (!f.u32(total) || total > f.size() - f.pos())
        return false;
    const uint64_t end = f.pos() + total;
    // The smallest block has 12 bytes: signature, id, padded empty name and size. A shorter rest
    // is passed over.
    while (f.pos() + 12 <= end) {
        uint8_t sig[4];
        uint16_t id;
        // The length byte counts towards the padding: a length of 0 skips one further byte, 3
        // skips three and 4 skips five.
        uint8_t nameLen;
        if (!f.read(sig, 4) || !f.u16(id) || !f.read(&nameLen, 1))
            return false;
        // The name is a Pascal string padded to an even length with its length byte.
        if (!f.skip(nameLen + ((nameLen + 1) & 1 ? 1 : 0)))
            return false;
        uint32_t size = 0;
        // The name may have run past the section's end; the min keeps the subtraction from
        // wrapping then.
        if (!f.u32(size) || size > end - std::min(end, f.pos()))
            return false;
        // Fixed before the data is read, so the walk goes on at the right place even if a block
        // was skipped or read only in part.
        const uint64_t next = f.pos() + size + (size & 1);
        if (std::memcmp(sig, "8BIM", 4) == 0) {
            if (id == kResXmp)
                f.bytes(out.xmp, size);
            else if (!wantXmpOnly && id == kResIcc)
                f.bytes(out.icc, size);
            else if (!wantXmpOnly && id == kResExif)
                f.bytes(out.exif, size);
            else if (!wantXmpOnly && id == kResResolution && size >= 16) {
                uint32_t hres, vres;
                uint16_t unit, dummy;
                if (f.u32(hres) && f.u16(unit) && f.u16(dummy) && f.u32(vres)) {
                    // Unit 2 is pixels per centimetre: 118.11 * 2.54 gives 300 dpi.
                    const double scale = unit == 2 ? 2.54 : 1.0;
                    out.resX = fixedDpi(hres / 65536.0 * scale);
                    out.resY = fixedDpi(vres / 65536.0 * scale);
                }
            }
        }
        // The last block may lack its pad byte, hence the clamp to the section's end.
        if (!f.seek(std::min(next, end)))
            return false;
    }
    return f.seek(end);
}

uint32_t readComposite(File& f, _FormatRecord* r, const Header& h)
{
    // RGB uses up to four channels and grayscale up to two; further ones are counted in the layout
    // but not decoded.
    const int used = h.mode == 3 ? std::min(h.channels, 4) : std::min(h.channels, 2);
    const int outCh = used;
    const bool s16 = h.depth == 16;
    const size_t rowBytes = size_t(h.width) * (s16 ? 2 : 1);
    Delivery out(r, h.width, h.height);
    // Nobody takes pixels, so the metadata already stored makes the read a success.
    if (!out.active())
        return 1;
    uint16_t compression = 0;
    if (!f.u16(compression) || compression > 1)
        return kFormatNotRead;
    // Counts the rows of every channel, as the table lists those of unused channels as well.
    const uint64_t rows = uint64_t(h.height) * uint64_t(h.channels);
    const int countBytes = h.big ? 4 : 2;
    std::vector<uint64_t> rowStart; // of every used channel's rows
    std::vector<uint32_t> rowLen;
    uint64_t dataStart;
    if (compression == 1) {
        if (rows * uint64_t(countBytes) > f.size() - f.pos())
            return kFormatNotRead;
        std::vector<uint8_t> table;
        if (!f.bytes(table, rows * uint64_t(countBytes)))
            return kFormatNotRead;
        dataStart = f.pos();
        rowStart.resize(size_t(used) * size_t(h.height));
        rowLen.resize(rowStart.size());
        uint64_t at = dataStart;
        // Only packed lengths are stored, so each row's start is the sum of the ones before. With
        // 100 rows, entry 205 is row 5 of channel 2, the same index the decoding loop computes.
        for (uint64_t i = 0; i < rows; ++i) {
            const uint8_t* p = &table[size_t(i) * size_t(countBytes)];
            const uint32_t n = h.big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                                     : uint32_t(p[0] << 8 | p[1]);
            const uint64_t c = i / uint64_t(h.height);
            if (c < uint64_t(used)) {
                rowStart[size_t(i)] = at;
                rowLen[size_t(i)] = n;
            }
            at += n;
        }
        // The sum has run over unused channels too, so this one test places every packed row
        // inside the file.
        if (at > f.size())
            return kFormatNotRead;
    } else {
        dataStart = f.pos();
        if (uint64_t(used) * uint64_t(h.height) * rowBytes > f.size() - dataStart)
            return kFormatNotRead;
    }
    // One row of each used channel, one after the other; inter then holds the same row with its
    // channels interleaved.
    std::vector<uint8_t> packed, plane(rowBytes * size_t(used));
    std::vector<uint8_t> inter(size_t(h.width) * size_t(outCh) * (s16 ? 2 : 1));
    for (int y = 0; y < h.height; ++y) {
        for (int c = 0; c < used; ++c) {
            uint8_t* dst = &plane[size_t(c) * rowBytes];
            const size_t i = size_t(c) * size_t(h.height) + size_t(y);
            if (compression == 1) {
                // The channels of a row lie far apart in the file, so every one needs its own
                // seek.
                if (!f.seek(rowStart[i]) || !f.bytes(packed, rowLen[i]) ||
                    !unpackBits(packed.data(), packed.size(), dst, rowBytes))
                    return kFormatNotRead;
            } else if (!f.seek(dataStart + uint64_t(i) * rowBytes) || !f.read(dst, rowBytes)) {
                return kFormatNotRead;
            }
        }
        if (s16) {
            uint16_t* d = reinterpret_cast<uint16_t*>(inter.data());
            for (int x = 0; x < h.width; ++x)
                for (int c = 0; c < outCh; ++c) {
                    const uint8_t* p = &plane[size_t(c) * rowBytes + size_t(x) * 2];
                    // The file is big-endian; putting the value together from its bytes gives the
                    // native order that the Delivery gets.
                    d[size_t(x) * size_t(outCh) + size_t(c)] = uint16_t(p[0] << 8 | p[1]);
                }
        } else {
            for (int x = 0; x < h.width; ++x)
                for (int c = 0; c < outCh; ++c)
                    inter[size_t(x) * size_t(outCh) + size_t(c)] = plane[size_t(c) * rowBytes + size_t(x)];
        }
        if (!out.row(y, inter.data(), outCh, s16))
            return kFormatNotRead;
        if (y % 64 == 0)
            progress(r, y, h.height);
    }
    return out.complete() ? 1 : kFormatNotRead;
}

// Answers kFormatRejected only when the signature or version does not match; a Photoshop file that
// is damaged or of an unsupported kind gives kFormatNotRead.
uint32_t read(_FormatRecord* r, bool xmpOnly)
{
    File f(r->fileName);
    if (!f.open())
        return kFormatNotRead;
    Header h{};
    if (!readHeader(f, h))
        return kFormatRejected;
    const int maxSide = h.big ? 300000 : 30000;
    // Each limit matters later: readComposite knows only 8 and 16 bits and these two modes, and
    // RGB needs its three colour channels.
    if (!sideOk(h.width, h.height, maxSide) || h.channels < 1 || h.channels > 56 || (h.depth != 8 && h.depth != 16) ||
        (h.mode != 3 && h.mode != 1) || (h.mode == 3 && h.channels < 3))
        return kFormatNotRead;
    uint32_t modeLen = 0;
    if (!f.u32(modeLen) || !f.skip(modeLen))
        return kFormatNotRead;
    Resources res;
    if (!readResources(f, res, xmpOnly))
        return kFormatNotRead;
    // The XMP request ends here, so a broken layer section or composite does not affect it.
    if (xmpOnly)
        return res.xmp.empty() ? kFormatNotRead
                               : copyXmp(r, reinterpret_cast<const char*>(res.xmp.data()), res.xmp.size());
    uint64_t layerLen = 0;
    // The layers are jumped over by their total length, which takes 8 bytes in PSB.
    if (!f.len(layerLen, h.big) || !f.skip(layerLen))
        return kFormatNotRead;
    // Size and metadata reach the record before the pixels are decoded, so they are already set
    // when a broken composite makes the read fail.
    r->width = h.width;
    r->height = h.height;
    r->bitDepth = h.depth == 16 ? kBitDepth16 : 0;
    r->resX = res.resX;
    r->resY = res.resY;
    if (!res.icc.empty())
        storeIcc(r, res.icc.data(), res.icc.size());
    if (!res.exif.empty())
        storeExif(r, res.exif.data(), res.exif.size());
    return readComposite(f, r, h);
}

} // namespace

uint32_t psdRead(_FormatRecord* r) { return read(r, false); }
uint32_t psdReadXmp(_FormatRecord* r) { return read(r, true); }
bool psdWrite(_FormatRecord* r) { return write(r, false); }
bool psbWrite(_FormatRecord* r) { return write(r, true); }

} // namespace orx::fmt
