// Damaged and hostile files for every reader: truncated at many lengths,
// bytes corrupted, and hand-made headers with absurd sizes, wrong offsets and
// endless directory chains. Each must give a clear failure (or a clean read
// of what is there), never a crash, an overrun or a hang; rows are only ever
// asked for inside the wanted picture.

#include "core/image/alloc.h"
#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/memory_limit.h"
#include "tests/support/temp_dir.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

using orx::test::TempDir;
using orx::test::TestImage;

namespace {

// A load target of a bounded size that counts every row asked for outside it.
struct Guard {
    int width, height;
    std::vector<uint8_t> row;
    int bad = 0;
    static unsigned char* line(void* self, int y)
    {
        auto* g = static_cast<Guard*>(self);
        if (y < 0 || y >= g->height) {
            ++g->bad;
            return nullptr;
        }
        return g->row.data();
    }
};

struct Outcome {
    bool info, load;
    int bad;
};

// Reads a file as the program would: information first, then the pixels into
// a picture of the reported size (capped, so that hostile sizes are delivered
// scaled), at 8 and at 16 bits, then the XMP packet.
Outcome readAll(ImageIO& io, const std::string& path)
{
    Outcome o{};
    orx::_PreviewStruct pv;
    o.info = io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &pv, nullptr);
    const int w = o.info ? std::clamp(pv.width, 1, 512) : 64;
    const int h = o.info ? std::clamp(pv.height, 1, 512) : 64;
    o.load = true;
    for (bool sixteen : {false, true}) {
        Guard g{w, h, std::vector<uint8_t>(size_t(w) * 8), 0};
        orx::LoadTarget t{&g, nullptr, nullptr};
        orx::test::ExifStore exif;
        o.load &= io.LoadImgRow(path.c_str(), Guard::line, &t, w, h, true, &pv, 0, 1, &exif, sixteen, nullptr);
        o.bad += g.bad;
    }
    io.readXMPData(path.c_str());
    orx::test::ExifStore exif;
    io.MetaDataInfo(path.c_str(), &pv, &exif);
    return o;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override { io.reset(orx::test::makeRegistry()); }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.file(name);
        orx::test::writeFile(path, bytes);
        return path;
    }
    std::string validFile(const char* format, const char* ext, bool sixteen)
    {
        int id = -1;
        for (int i = 0; i < io->formatCount(); ++i)
            if (io->getFileFormatName(i) == format)
                id = i;
        TestImage img = TestImage::synthetic(97, 61, sixteen, 4);
        orx::_SimpleImage src = img.source();
        const std::vector<uint8_t> exif = orx::test::sampleExifBlock();
        orx::test::ExifStore store;
        store.block = orx::palloc(int(exif.size()));
        std::memcpy(store.block, exif.data(), exif.size());
        std::vector<uint8_t> icc = orx::test::sampleIccProfile();
        const std::string path = dir.file(std::string("valid.") + ext);
        EXPECT_TRUE(io->saveLines(&src, &store, path.c_str(), id, orx::test::sampleXmp().c_str(), icc.data(),
                                  int(icc.size())));
        return orx::test::readFile(path);
    }
    std::unique_ptr<ImageIO> io;
    TempDir dir;
};

const struct {
    const char* format;
    const char* ext;
} kFormats[] = {
    {"Tagged Image File Format (TIFF)", "tif"}, {"BigTIFF", "btf"}, {"Adobe Photoshop", "psd"},
    {"Photoshop Large Document", "psb"}, {"JPEG Image", "jpg"}, {"Portable Network Graphics (PNG)", "png"},
};

TEST_F(BadInput, TruncatedFilesFailCleanly)
{
    for (const auto& f : kFormats) {
        for (bool sixteen : {false, true}) {
            const std::string valid = validFile(f.format, f.ext, sixteen);
            ASSERT_GT(valid.size(), 200u);
            std::vector<size_t> cuts = {0, 1, 2, 4, 8, 12, 16, 26, 40, 100};
            for (size_t k = 1; k < 24; ++k)
                cuts.push_back(valid.size() * k / 24);
            cuts.push_back(valid.size() - 1);
            for (size_t cut : cuts) {
                SCOPED_TRACE(std::string(f.ext) + (sixteen ? "16" : "8") + " cut at " + std::to_string(cut));
                const std::string path = write(std::string("cut.") + f.ext, valid.substr(0, cut));
                const Outcome o = readAll(*io, path);
                EXPECT_EQ(o.bad, 0);
                // A picture whose pixel data is cut short is not read as complete.
                if (cut < valid.size() * 3 / 4) {
                    EXPECT_FALSE(o.load);
                }
            }
        }
    }
}

TEST_F(BadInput, CorruptedBytesNeverOverrun)
{
    std::mt19937 rng(12345);
    for (const auto& f : kFormats) {
        const std::string valid = validFile(f.format, f.ext, false);
        for (int trial = 0; trial < 150; ++trial) {
            std::string bad = valid;
            const int flips = 1 + int(rng() % 8);
            for (int k = 0; k < flips; ++k) {
                // Mostly the headers and metadata, where the offsets live.
                const size_t at = trial % 2 ? rng() % std::min<size_t>(bad.size(), 2048) : rng() % bad.size();
                bad[at] = char(rng() % 3 == 0 ? 0xFF : rng());
            }
            SCOPED_TRACE(std::string(f.ext) + " trial " + std::to_string(trial));
            const Outcome o = readAll(*io, write(std::string("corrupt.") + f.ext, bad));
            EXPECT_EQ(o.bad, 0);
        }
    }
}

// --- hand-made hostile headers ------------------------------------------------

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
std::string be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return be16(uint16_t(v >> 16)) + be16(uint16_t(v)); }

// A classic little-endian TIFF with one IFD at offset 8 followed by `next`.
std::string tiffWith(const std::vector<TiffEntry>& entries, uint32_t next, const std::string& tail = "")
{
    std::string s = "II" + le16(42) + le32(8) + le16(uint16_t(entries.size()));
    for (const TiffEntry& e : entries)
        s += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
    return s + le32(next) + tail;
}

std::vector<TiffEntry> basicTiff(uint32_t w, uint32_t h, uint32_t stripOffset, uint32_t stripBytes)
{
    return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
            {273, 4, 1, stripOffset}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, stripBytes}};
}

std::string pngChunk(const char* type, const std::string& data)
{
    std::string c = std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size()));
    return be32(uint32_t(data.size())) + c + be32(uint32_t(crc));
}

std::string pngWith(uint32_t w, uint32_t h, int depth, int colour, const std::string& idat)
{
    std::string ihdr = be32(w) + be32(h) + char(depth) + char(colour) + '\0' + '\0' + '\0';
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

std::string psdWith(uint16_t version, uint16_t channels, uint32_t h, uint32_t w, uint16_t depth,
                    const std::string& rest)
{
    return std::string("8BPS") + be16(version) + std::string(6, '\0') + be16(channels) + be32(h) + be32(w) +
           be16(depth) + be16(3) + rest;
}

std::string jpegSof(uint8_t sof, uint16_t w, uint16_t h, bool end)
{
    std::string s = "\xFF\xD8";
    // A minimal quantisation table, SOF, no Huffman tables, then SOS or EOF.
    s += std::string("\xFF\xDB", 2) + be16(67) + '\0' + std::string(64, '\x01');
    s += std::string("\xFF", 1) + char(sof) + be16(17) + '\x08' + be16(h) + be16(w) + '\x03';
    for (int c = 1; c <= 3; ++c)
        s += std::string{char(c), '\x11', '\0'};
    if (end)
        s += std::string("\xFF\xD9", 2);
    return s;
}

// Found by fuzzing: a 476-byte TIFF claiming a 65535 x 7945 bilevel picture
// in one CCITT strip, which banded RGBA decoding decoded again for every band.
const char kTallStripTiff[] =
    "\x49\x49\x2a\x00\xa4\x00\x00\x00\x01\x00\x9d\x82\x05\x00\x01\x00\x00\x00\x1a\x00\x00\x00\x00\x00"
    "\x00\x00\x33\x33\xb3\x00\x00\x00\x20\x00\x01\x00\x01\x00\x02\x00\x02\x00\x00\x00\x4e\x00\x00\x00"
    "\x00\x00\x00\x00\x80\x03\x80\xe0\x07\x50\x72\x0c\xe4\x83\x07\x21\x10\x78\x4c\xdd\x15\x0d\x88\x43"
    "\x22\x50\xf8\x9b\x91\xcc\xdf\x6c\x82\xa2\x32\x48\xe4\x3a\x3d\x1b\x8f\xc5\x61\xab\xe5\xba\xc0\x75"
    "\x20\x94\x48\xa5\x51\xd9\x02\x59\x1e\x88\x31\x4a\x65\x92\xb9\x0c\xce\x3a\x6e\x33\x98\x11\x53\x29"
    "\xac\xf6\x79\x20\x23\x0f\xc3\x0b\x29\xfc\xd2\x8b\x36\x72\x07\x82\xe1\x06\xd5\x1e\x7d\x46\x9a\x3d"
    "\x9d\xee\x80\x15\x3a\xad\x50\x85\x33\x98\xec\x01\x55\x5e\x91\x5e\x72\x40\x40\x00\x14\x00\x00\x01"
    "\x03\x00\x01\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x0d\x00\x00\x00\x01\x01"
    "\x03\x00\x01\x00\x00\x00\x09\x1f\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\xaa\x01\x00\x00\x03\x01"
    "\x03\x00\x01\x00\x00\x00\x04\x00\x00\x00\x06\x01\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x10\x00\x04\x07\x00\x00\x41\x62\x63\x00\x11\x01\x04\x00\x01\x00\x00\x00\x9d\x00\x00\x00\x17\x01"
    "\x04\x00\x01\x00\x00\x00\x6f\x00\x00\x00\x1a\x01\x05\x00\x01\x00\x00\x00\x9a\x01\x00\x00\x1b\x23"
    "\x05\x00\x01\x00\x00\x00\xa2\x01\x00\x00\x1c\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x28\x01"
    "\x03\x00\x01\x00\x00\x00\x02\x00\x00\x00\x3d\x01\x03\xda\x00\x01\x00\x09\x01\x03\x00\x01\x00\x00"
    "\x00\x02\x00\x00\x00\xbc\x02\x01\x00\x25\x00\x00\x00\xb2\x01\x00\x00\x69\x87\x0d\x00\x01\x00\x00"
    "\x00\x08\x00\x00\x00\x25\x88\x0d\x00\x01\x00\x00\x00\x22\x00\x00\x00\x00\x00\x00\x00\x48\x00\x00"
    "\x00\x01\x00\x00\x00\x48\x00\x00\x00\x01\x00\x00\x00\x08\x00\x08\x00\x08\x00\x08\x6c\x6e\x73\x3a"
    "\x78\x3d\x27\x61\x64\x6f\x62\x65\x3a\x6e\x73\x3a\x6d\x65\x74\x61\x2f\x27\x2f\x3e";

struct Hostile {
    const char* name;
    std::string bytes;
    bool mayLoad = false; // the first picture itself is sound
};

// A camera RAW header (an early digital camera's) claiming a sensor of
// width x height in a file of `size` bytes.
std::string rawClaiming(uint16_t width, uint16_t height, size_t size)
{
    std::string b(size, '\0');
    std::memcpy(b.data(), "qktk", 4);
    b[544] = char(height >> 8);
    b[545] = char(height);
    b[546] = char(width >> 8);
    b[547] = char(width);
    return b;
}

std::vector<Hostile> hostileCases()
{
    const std::string zeros(64, '\0');
    return {
        // TIFF
        {"tiff-ifd-beyond-end.tif", "II" + le16(42) + le32(0x7FFFFFF0)},
        {"tiff-absurd-size.tif", tiffWith(basicTiff(0x7FFFFFFF, 0x7FFFFFFF, 8, 16), 0, zeros)},
        {"tiff-strip-beyond-end.tif", tiffWith(basicTiff(64, 64, 0x10000000, 4096), 0, zeros)},
        {"tiff-huge-strip-count.tif", tiffWith(basicTiff(64, 64, 8, 0xFFFFFFF0), 0, zeros)},
        {"tiff-zero-size.tif", tiffWith(basicTiff(0, 0, 8, 0), 0, zeros)},
        // An endless chain after a sound first picture: the reader never walks it.
        {"tiff-ifd-loop.tif", tiffWith(basicTiff(8, 8, 8, 64), 8, zeros), true},
        {"tiff-ifd-pingpong.tif", tiffWith(basicTiff(8, 8, 8, 64), 2, zeros), true},
        {"tiff-many-entries.tif", "II" + le16(42) + le32(8) + le16(0xFFFF) + zeros},
        {"tiff-one-tall-ccitt-strip.tif", std::string(kTallStripTiff, sizeof kTallStripTiff - 1), true},
        {"tiff-bad-bps.tif", tiffWith({{256, 4, 1, 8}, {257, 4, 1, 8}, {258, 3, 1, 13}, {262, 3, 1, 2}, {277, 3, 1, 3},
                                       {273, 4, 1, 8}, {279, 4, 1, 64}}, 0, zeros)},
        {"bigtiff-absurd.btf", "II" + le16(43) + le16(8) + le16(0) + le32(0xFFFFFFF0) + le32(0x7FFFFFFF)},
        // PNG
        {"png-absurd-width.png", pngWith(0x7FFFFFFF, 1, 8, 6, "x")},
        {"png-huge-truncated.png", pngWith(300000, 300000, 16, 6, std::string("\x78\x9c", 2) + zeros)},
        {"png-bad-depth.png", pngWith(16, 16, 7, 2, zeros)},
        // A text chunk claiming 2 GB in a 60-byte file (found by fuzzing: libpng
        // allocated the claimed size before reading).
        {"png-text-claims-2gb.png", std::string("\x89PNG\r\n\x1a\n", 8) +
                                        pngChunk("IHDR", be32(8) + be32(8) + std::string("\x01\x03\0\0\0", 5)) +
                                        be32(0x7C000025) + "tEXtdate:create" + std::string(6, '\0')},
        {"png-no-idat.png", std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", be32(4) + be32(4) + "\x08\x02\0\0\0")},
        // PSD / PSB
        {"psd-too-wide.psd", psdWith(1, 3, 10, 30001, 8, be32(0) + be32(0) + be32(0) + be16(0))},
        {"psb-too-wide.psd", psdWith(2, 3, 10, 300001, 8, be32(0) + be32(0) + be32(0) + be32(0) + be16(0))},
        {"psd-no-channels.psd", psdWith(1, 0, 10, 10, 8, be32(0) + be32(0) + be32(0) + be16(0))},
        {"psd-57-channels.psd", psdWith(1, 57, 10, 10, 8, be32(0) + be32(0) + be32(0) + be16(0))},
        {"psd-depth-32.psd", psdWith(1, 3, 10, 10, 32, be32(0) + be32(0) + be32(0) + be16(0))},
        {"psd-mode-len-beyond.psd", psdWith(1, 3, 10, 10, 8, be32(0xFFFFFFF0))},
        {"psd-resources-beyond.psd", psdWith(1, 3, 10, 10, 8, be32(0) + be32(0x7FFFFFFF) + "8BIM")},
        {"psd-resource-size-beyond.psd",
         psdWith(1, 3, 10, 10, 8, be32(0) + be32(16) + "8BIM" + be16(1039) + be16(0) + be32(0x7FFFFFFF) + be32(0))},
        {"psb-layers-beyond.psb", psdWith(2, 3, 10, 10, 8, be32(0) + be32(0) + be32(0xFFFFFFFF) + be32(0xFFFFFFF0))},
        {"psd-rle-counts-beyond.psd", psdWith(1, 3, 30000, 30000, 8, be32(0) + be32(0) + be32(0) + be16(1) + zeros)},
        {"psd-rle-rows-too-long.psd", psdWith(1, 3, 2, 4, 8, be32(0) + be32(0) + be32(0) + be16(1) +
                                                                 be16(4) + be16(4) + be16(4) + be16(4) + be16(4) +
                                                                 be16(4) + std::string(24, '\x81'))},
        {"psd-bad-compression.psd", psdWith(1, 3, 2, 2, 8, be32(0) + be32(0) + be32(0) + be16(7) + zeros)},
        {"psd-raw-short.psd", psdWith(1, 3, 100, 100, 8, be32(0) + be32(0) + be32(0) + be16(0) + zeros)},
        // JPEG
        {"jpeg-sof-only.jpg", jpegSof(0xC0, 65500, 65500, true)},
        {"jpeg-progressive-huge.jpg", jpegSof(0xC2, 65500, 65500, false)},
        {"jpeg-zero-size.jpg", jpegSof(0xC0, 0, 0, true)},
        {"jpeg-marker-length-beyond.jpg", std::string("\xFF\xD8\xFF\xE1\xFF\xFF" "Exif", 10)},
        {"jpeg-garbage-exif.jpg", std::string("\xFF\xD8\xFF\xE1", 4) + be16(40) + std::string("Exif\0\0MM\0*", 10) +
                                      be32(0xFFFFFFF0) + std::string(24, '\xFF') + std::string("\xFF\xD9", 2)},
        // Camera RAW: a 1.4 KB file claiming 24,000 x 20,000 sensor pixels.
        {"raw-claims-480mp.raw", rawClaiming(24000, 20000, 1374)},
    };
}

TEST_F(BadInput, HostileHeadersGiveAClearFailure)
{
    for (const Hostile& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const Outcome o = readAll(*io, write(c.name, c.bytes));
        if (!c.mayLoad) {
            EXPECT_FALSE(o.load);
        }
        EXPECT_EQ(o.bad, 0);
    }
}

// A reader sizes its buffers by what the file can hold, not by what its
// header claims: no hostile header may cost more than a small file's worth of
// memory, even when the read fails in the end.
TEST_F(BadInput, HostileHeadersReserveNoHugeBlock)
{
    constexpr size_t kMost = size_t(256) << 20;
    for (const Hostile& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const size_t growth = orx::test::peakAddressGrowth([&] { readAll(*io, path); });
        EXPECT_LT(growth, kMost) << (growth >> 20) << " MB";
    }
}

} // namespace
