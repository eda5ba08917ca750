// Save and reopen through the registry and the built formats module, as a
// user would: every format at 8 and 16 bits with ICC profile, EXIF and XMP;
// a layered Photoshop file through the host's pass protocol; a multipage
// TIFF; and what libtiff's tiffinfo and ImageMagick's identify make of them.

#include "core/image/alloc.h"
#include "core/image/image_buffer.h"
#include "io/image_io.h"
#include "platform/formats/detail/exif.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/shared_files.h"

#include <QLibrary>

#include <lcms2.h>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <cmath>
#include <cstring>
#include <memory>

using orx::test::ExifStore;
using orx::test::TempDir;
using orx::test::TestImage;

namespace {

// The result of one load() call. When the size query fails, ok stays false and image has no pixels
// of the expected size, so callers check ok before they touch a row. The preview is the one filled
// in by the full load, not by the size query before it.
struct Loaded {
    bool ok = false;
    orx::_PreviewStruct preview{};
    TestImage image;
};

// Loads in two steps: PreviewInfo gives the size, then LoadImgRow fills a buffer of just that
// size, so no scaling comes in between. The `sixteen` flag is only the wish for the delivered
// depth; the depth of the file itself shows in preview.bitDepth.
Loaded load(ImageIO& io, const std::string& path, bool sixteen, ExifStore* exif = nullptr)
{
    Loaded out;
    orx::_PreviewStruct info;
    if (!io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &info, nullptr))
        return out;
    // Four samples per pixel in either depth, so 8 bytes at 16 bits and 4 bytes at 8 bits. The
    // same choice must go to LoadImgRow as `sixteen`, since the rows are written in that width.
    out.image = TestImage(info.width, info.height, sixteen ? 8 : 4);
    orx::LoadTarget target = out.image.target();
    out.ok = io.LoadImgRow(path.c_str(), TestImage::line, &target, info.width, info.height, true, &out.preview, 0, 1,
                           exif, sixteen, nullptr);
    return out;
}

// What a format is expected to preserve. With `lossless` set the pixels must come back identical,
// otherwise only the mean colour error is bounded. With `keeps16` off a 16-bit source is expected
// to come back from an 8-bit file.
struct FormatCase {
    const char* name;
    const char* ext;
    bool lossless;
    bool keeps16;
};

// The names are search keys for idOf() and must equal the registry's names letter for letter. The
// extension is used for the file name and, in some tests, to choose the checks that apply to the
// format.
const FormatCase kFormats[] = {
    {"Tagged Image File Format (TIFF)", "tif", true, true},
    {"BigTIFF", "btf", true, true},
    {"Adobe Photoshop", "psd", true, true},
    {"Photoshop Large Document", "psb", true, true},
    {"Portable Network Graphics (PNG)", "png", true, true},
    {"JPEG Image", "jpg", false, false},
};

// Format ids are positions in the registry, so they are looked up by name at run time. The result
// is -1 when no name matches; with two equal names the first one would win.
int idOf(ImageIO& io, const char* name)
{
    for (int i = 0; i < io.formatCount(); ++i)
        if (io.getFileFormatName(i) == name)
            return i;
    return -1;
}

// Mean absolute difference over the three colour samples, on a scale of 0 to 255 for both depths:
// a 16-bit difference of 514 counts as 514 / 257 = 2.0. The fourth sample is left out. Only the
// size and depth of `a` are consulted, so `b` must have the same ones.
double meanColourError(const TestImage& a, const TestImage& b)
{
    double sum = 0;
    const size_t n = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            sum += a.bpp == 8 ? std::abs(int(reinterpret_cast<const uint16_t*>(a.pixels.data())[i * 4 + size_t(c)]) -
                                         int(reinterpret_cast<const uint16_t*>(b.pixels.data())[i * 4 + size_t(c)])) / 257.0
                              : std::abs(int(a.pixels[i * 4 + size_t(c)]) - int(b.pixels[i * 4 + size_t(c)]));
    return sum / double(n * 3);
}

class RoundTrip : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // registry and its own temporary folder. The unique_ptr takes over the object that
    // makeRegistry() hands out.
    void SetUp() override { io.reset(orx::test::makeRegistry()); }
    std::unique_ptr<ImageIO> io;
    TempDir dir;
};

// Runs each format at both depths through one full cycle: save with all metadata, load into a
// fresh buffer, then compare pixels, size, resolution, profile, XMP and EXIF with what was handed
// in.
TEST_F(RoundTrip, EveryFormatKeepsPixelsProfileExifAndXmp)
{
    const std::vector<uint8_t> icc = orx::test::sampleIccProfile();
    const std::vector<uint8_t> exifBlock = orx::test::sampleExifBlock();
    const std::string xmp = orx::test::sampleXmp();
    for (const FormatCase& f : kFormats) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (sixteen ? " 16 bit" : " 8 bit"));
            const int id = idOf(*io, f.name);
            ASSERT_GE(id, 0);
            TestImage img = TestImage::synthetic(67, 45, sixteen, 3);
            // Smooth colours for the lossy format (no noise channel).
            if (!f.lossless)
                for (int y = 0; y < img.height; ++y)
                    for (int x = 0; x < img.width; ++x) {
                        // Sample 2 is the third of the four samples of a pixel. It gets the same
                        // level in both depths, as 0x80 * 257 = 0x8080, so the error limit further
                        // down means the same for either.
                        uint8_t* p = img.row(y) + size_t(x) * size_t(img.bpp);
                        if (sixteen)
                            reinterpret_cast<uint16_t*>(p)[2] = 0x8080;
                        else
                            p[2] = 0x80;
                    }
            ExifStore saveExif;
            saveExif.block = orx::palloc(int(exifBlock.size()));
            std::memcpy(saveExif.block, exifBlock.data(), exifBlock.size());
            const std::string path = dir.file(std::string("img") + (sixteen ? "16." : "8.") + f.ext);
            orx::_SimpleImage src = img.source();
            // saveLines takes the profile through a pointer to writable bytes. Each round hands
            // over its own copy, so `icc` stays the untouched reference for the comparison after
            // loading.
            std::vector<uint8_t> iccCopy = icc;
            ASSERT_TRUE(io->saveLines(&src, &saveExif, path.c_str(), id, xmp.c_str(), iccCopy.data(),
                                      int(iccCopy.size()), 300.0));
            EXPECT_EQ(img.badRows, 0);
            // At least one fetch per row, not exactly one: a writer may walk the picture several
            // times, for instance once per channel.
            EXPECT_EQ(img.rowsFetched >= img.height, true);

            ExifStore loadExif;
            Loaded back = load(*io, path, sixteen, &loadExif);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.image.badRows, 0);
            EXPECT_EQ(back.preview.width, 67);
            EXPECT_EQ(back.preview.height, 45);
            // The preview describes the file, not the delivered buffer: 64 for a file that holds
            // 16-bit samples, 0 otherwise. A JPEG written from a 16-bit source therefore gives 0,
            // although it is loaded into a 16-bit buffer here.
            EXPECT_EQ(back.preview.bitDepth, sixteen && f.keeps16 ? 64 : 0);
            // resX is a fixed-point number with 16 fractional bits, so 300 dpi is 300 * 65536. The
            // tolerance leaves room for formats that store another unit: PNG keeps whole pixels
            // per metre, and 11811 of them are 299.9994 dpi.
            EXPECT_NEAR(back.preview.resX / 65536.0, 300.0, 0.01);
            if (f.lossless) {
                EXPECT_EQ(back.image.maxDifference(img), 0);
            } else {
                EXPECT_LT(meanColourError(back.image, img), 2.0);
                // The fourth sample of a row's first pixel starts at byte 3 with one byte per
                // sample and at byte 6 with two. Zero stands for opaque in these buffers.
                for (int y = 0; y < img.height; ++y) // JPEG has no transparency: all opaque
                    EXPECT_EQ(back.image.row(y)[sixteen ? 6 : 3], 0);
            }
            // ICC profile byte for byte.
            ASSERT_EQ(back.image.iccLength, int(icc.size()));
            EXPECT_EQ(std::memcmp(back.image.iccData, icc.data(), icc.size()), 0);
            // XMP packet as written.
            EXPECT_EQ(io->readXMPData(path.c_str()), xmp);
            // EXIF: the raw block and the tags handed to the container.
            ASSERT_NE(loadExif.block, nullptr);
            // The block opens with its own length as two bytes, high byte first, and that length
            // counts the two bytes too. Then come the six bytes of the Exif mark, so the TIFF
            // structure starts at byte 8 and is len - 8 bytes long.
            const size_t len = size_t(loadExif.block[0]) << 8 | loadExif.block[1];
            EXPECT_EQ(std::memcmp(loadExif.block + 2, "Exif\0\0", 6), 0);
            std::vector<orx::fmt::ExifEntry> entries;
            ASSERT_TRUE(orx::fmt::parseExif(loadExif.block + 8, len - 8, entries));
            EXPECT_EQ(loadExif.tags[271].text, "OrxCam");
            EXPECT_EQ(loadExif.tags[272].text, "Model 1");
            EXPECT_EQ(loadExif.tags[36867].text, "2026:12:21 10:11:12");
            // Rational values arrive as numerator and denominator in neighbouring raw slots. The
            // aperture 56/10 gives 5.6, and an exposure time of 1/250 s gives 0.004.
            EXPECT_NEAR(double(loadExif.tags[33437].raw[0]) / loadExif.tags[33437].raw[1], 5.6, 1e-6);
            EXPECT_NEAR(double(loadExif.tags[33434].raw[0]) / loadExif.tags[33434].raw[1], 0.004, 1e-9);
            EXPECT_EQ(loadExif.tags[34855].raw[0], 200u);
            EXPECT_EQ(loadExif.tags[1].text, "N");
            // Latitude is three rationals, degrees, minutes and seconds, in raw slots 0 to 5.
            // Slots 4 and 5 are the seconds, which are 30/1 in the sample.
            EXPECT_NEAR(double(loadExif.tags[2].raw[4]) / loadExif.tags[2].raw[5], 30.0, 1e-6);
        }
    }
}

// A camera's EXIF block as it comes: sizes of the photograph, GainControl
// (a SHORT), a maker note whose entry of more than 4 bytes lies at an offset
// counted from the TIFF header, and a thumbnail directory (IFD1).
struct CameraExif {
    // The block is laid out by hand, without gaps in its plan: header at 0, IFD0 at 8, the make at
    // 62, the EXIF directory at 70, the maker note at 124, IFD1 at 156 and the thumbnail bytes at
    // 186, ending at 196. Moving one part means changing each offset that points to it.
    std::vector<uint8_t> tiff;
    // The serial number follows the maker note's own directory: 124 + 2 bytes of count + 12 of one
    // entry + 4 of next link = 142. Its 13 bytes end at 155, so it lies within the 32 bytes of the
    // note, which end where IFD1 begins.
    static constexpr uint32_t kMakerNoteAt = 124, kMakerNoteBytes = 32, kSerialAt = 142;
    CameraExif()
    {
        tiff.assign(196, 0);
        // Both helpers write the low byte first, which must agree with the "II" mark in the
        // header.
        auto u16 = [&](size_t o, uint16_t v) { tiff[o] = uint8_t(v); tiff[o + 1] = uint8_t(v >> 8); };
        auto u32 = [&](size_t o, uint32_t v) { for (int k = 0; k < 4; ++k) tiff[o + size_t(k)] = uint8_t(v >> (8 * k)); };
        // Writes one 12-byte directory entry: tag, type, count and a four-byte value field. A
        // single SHORT takes the first two bytes of that field, and the other two keep the zero
        // from the initial fill. Data longer than four bytes is stored elsewhere, and `value` is
        // then its offset from the TIFF header.
        auto entry = [&](size_t o, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            u16(o, tag);
            u16(o + 2, type);
            u32(o + 4, count);
            if (type == 3 && count == 1)
                u16(o + 8, uint16_t(value));
            else
                u32(o + 8, value);
        };
        std::memcpy(tiff.data(), "II*\0", 4);
        u32(4, 8);
        // A directory is a two-byte count, its entries and a four-byte link to the next directory.
        // Here four entries start at 10 and end at 58, which is why the link is written there.
        u16(8, 4); // IFD0
        entry(10, 0x0100, 3, 1, 4000);
        // Width is a SHORT and height a LONG here, while the EXIF directory below has them the
        // other way round. That gives the size patching both types to deal with, for either
        // dimension.
        entry(22, 0x0101, 4, 1, 3000);
        entry(34, 0x010f, 2, 7, 62);
        entry(46, 0x8769, 4, 1, 70);
        u32(58, 156); // next: IFD1
        std::memcpy(&tiff[62], "OrxCam", 7);
        u16(70, 4); // EXIF IFD
        entry(72, 0xa002, 4, 1, 4000);
        entry(84, 0xa003, 3, 1, 3000);
        entry(96, 0xa407, 3, 1, 2);
        entry(108, 0x927c, 7, kMakerNoteBytes, kMakerNoteAt);
        // The link after the four EXIF entries, at 70 + 2 + 4 * 12 = 120. Zero ends this chain.
        u32(120, 0);
        u16(kMakerNoteAt, 1); // the maker's own directory: a serial number
        entry(kMakerNoteAt + 2, 0x0001, 2, 13, kSerialAt);
        u32(kMakerNoteAt + 14, 0);
        // The 13 bytes include the terminating zero of the literal, so the text can later be
        // compared in place as a C string.
        std::memcpy(&tiff[kSerialAt], "SERIAL123456", 13);
        // IFD1 is reached only through the link at offset 58. Its two entries give the offset,
        // 186, and the length, 10, of the thumbnail, and must agree with the copy below.
        u16(156, 2); // IFD1: the photograph's thumbnail
        entry(158, 0x0201, 4, 1, 186);
        entry(170, 0x0202, 4, 1, 10);
        u32(182, 0);
        const uint8_t thumb[10] = {0xff, 0xd8, 0xff, 0xdb, 0, 2, 0, 0, 0xff, 0xd9};
        std::memcpy(&tiff[186], thumb, 10);
    }
    // Wraps the TIFF bytes in the form in which the container holds EXIF: length, mark, data. For
    // the 196 bytes built above the length is 204, so the two bytes are 0 and 204. The memory
    // comes from palloc, and the caller puts the pointer into its ExifStore.
    uint8_t* block() const
    {
        uint8_t* b = orx::palloc(int(tiff.size() + 8));
        b[0] = uint8_t((tiff.size() + 8) >> 8);
        b[1] = uint8_t(tiff.size() + 8);
        std::memcpy(b + 2, "Exif\0\0", 6);
        std::memcpy(b + 8, tiff.data(), tiff.size());
        return b;
    }
};

// Searches the flat list that parseExif fills from the directories it follows, and returns the
// first match or nullptr. The pointer leads into the vector, so it is valid only while that vector
// lives unchanged.
const orx::fmt::ExifEntry* findTag(const std::vector<orx::fmt::ExifEntry>& entries, uint16_t tag)
{
    for (const auto& e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// The chunk types of a PNG file in order; empty when the bytes are no PNG.
std::vector<std::string> pngChunks(const std::string& bytes)
{
    std::vector<std::string> out;
    // The letters of the PNG signature start at its second byte, hence the compare from position
    // 1. The size test comes first, since compare() throws when the position lies past the end of
    // the string.
    if (bytes.size() < 8 || bytes.compare(1, 3, "PNG") != 0)
        return out;
    // A chunk is four bytes of length, four of type, the data and four of checksum, so it takes 12
    // + len bytes. A 13-byte IHDR at 8 puts the next chunk at 33. The condition keeps the header
    // reads inside the string; the checksums are not looked at.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const size_t len = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        out.push_back(bytes.substr(at + 4, 4));
        at += 12 + len;
    }
    return out;
}

// Saves the same camera block into each format and checks what a reader finds afterwards: sizes
// replaced by those of the panorama, the maker note either intact at its old place or gone, and no
// link to the old thumbnail.
TEST_F(RoundTrip, CameraExifComesOutRightForThePanorama)
{
    const CameraExif camera;
    const struct {
        const char* name;
        const char* ext;
    } formats[] = {{"JPEG Image", "jpg"},
                   {"Tagged Image File Format (TIFF)", "tif"},
                   {"BigTIFF", "btf"},
                   {"Portable Network Graphics (PNG)", "png"},
                   {"Adobe Photoshop", "psd"},
                   {"Photoshop Large Document", "psb"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        TestImage img = TestImage::synthetic(67, 45, false, 9);
        orx::_SimpleImage src = img.source();
        ExifStore save;
        save.block = camera.block();
        // True for the classic TIFF only. BigTIFF has another header and wider directory entries,
        // so it is read back through the registry instead of being parsed directly.
        const bool tiff = std::string(format.ext) == "tif";
        const std::string path = dir.file(std::string("camera.") + format.ext);
        ASSERT_TRUE(io->saveLines(&src, &save, path.c_str(), idOf(*io, format.name), nullptr, nullptr, 0));
        std::vector<orx::fmt::ExifEntry> entries;
        if (tiff) {
            // The file's own directories, with the types as stored.
            const std::string bytes = orx::test::readFile(path);
            // An EXIF block has the structure of a TIFF file, so parseExif can read the saved file
            // from its first byte, without any offset.
            ASSERT_TRUE(orx::fmt::parseExif(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entries));
            EXPECT_EQ(findTag(entries, 0x927c), nullptr) << "a maker note moved is a corrupt one";
        } else {
            ExifStore back;
            ASSERT_TRUE(load(*io, path, false, &back).ok);
            ASSERT_NE(back.block, nullptr);
            const size_t len = size_t(back.block[0]) << 8 | back.block[1];
            const uint8_t* t = back.block + 8;
            ASSERT_TRUE(orx::fmt::parseExif(t, len - 8, entries));
            if (std::string(format.ext) != "btf") { // a BigTIFF's EXIF is written anew, without it
                const orx::fmt::ExifEntry* note = findTag(entries, 0x927c);
                ASSERT_NE(note, nullptr);
                // Kept byte for byte where it was, so its inner offset still
                // finds the serial number.
                ASSERT_GE(len - 8, size_t(CameraExif::kSerialAt + 13));
                EXPECT_EQ(std::memcmp(t + CameraExif::kMakerNoteAt, camera.tiff.data() + CameraExif::kMakerNoteAt,
                                      CameraExif::kMakerNoteBytes), 0);
                EXPECT_STREQ(reinterpret_cast<const char*>(t + CameraExif::kSerialAt), "SERIAL123456");
                // No thumbnail of the first photograph.
                const uint32_t ifd0 =
                    uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
                // With the camera's layout ifd0 is 8 and n is 4, so the link to the next directory
                // is at 8 + 2 + 48 = 58. The bytes are put together low byte first, which fits the
                // camera block's byte order.
                const uint32_t n = uint32_t(t[ifd0]) | uint32_t(t[ifd0 + 1]) << 8;
                const size_t next = ifd0 + 2 + n * 12;
                // The OR of the four bytes is zero only when each of them is zero, so the byte
                // order of the link does not matter here.
                EXPECT_EQ(t[next] | t[next + 1] | t[next + 2] | t[next + 3], 0) << "no thumbnail directory";
            }
        }
        // The panorama's size, not the photograph's, in every format. A TIFF
        // gives it in its own directory (a BigTIFF read back in its header
        // only); EXIF's pixel sizes are for compressed data, not for a TIFF.
        const bool anyTiff = tiff || std::string(format.ext) == "btf";
        // 0x0100 and 0x0101 are the width and height of the image directory, 0xa002 and 0xa003 the
        // pixel sizes of the EXIF directory. The saved picture is 67 x 45, against 4000 x 3000 in
        // the camera's block.
        for (const auto& [tag, size] : {std::pair<uint16_t, int>{0x0100, 67}, {0x0101, 45}, {0xa002, 67}, {0xa003, 45}}) {
            const orx::fmt::ExifEntry* e = findTag(entries, tag);
            // The two EXIF size tags lie above 0x8000 and the two image tags far below, so this
            // comparison separates the pairs. It has to come before the BigTIFF skip, so that a
            // BigTIFF is still checked for their absence.
            if (anyTiff && tag > 0x8000) {
                EXPECT_EQ(e, nullptr) << std::hex << tag << " is no TIFF tag";
                continue;
            }
            if (!tiff && anyTiff)
                continue;
            ASSERT_NE(e, nullptr) << std::hex << tag;
            EXPECT_EQ(orx::fmt::exifValue(*e, 0), size) << std::hex << tag;
        }
        if (std::string(format.ext) == "png") {
            const std::vector<std::string> chunks = pngChunks(orx::test::readFile(path));
            EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "eXIf"), 1) << "one eXIf chunk";
            const auto exif = std::find(chunks.begin(), chunks.end(), "eXIf");
            // If the file had no eXIf chunk, the search would return end(), which is not less than
            // any position, so this check would fail as well.
            EXPECT_TRUE(exif < std::find(chunks.begin(), chunks.end(), "IDAT")) << "eXIf before the image data";
            ASSERT_FALSE(chunks.empty());
            EXPECT_EQ(chunks.back(), "IEND");
        }
        const orx::fmt::ExifEntry* gain = findTag(entries, 0xa407);
        if (gain) {
            EXPECT_EQ(gain->type, 3) << "GainControl is a SHORT";
            EXPECT_EQ(orx::fmt::exifValue(*gain, 0), 2);
        }
        EXPECT_NE(findTag(entries, 0x010f), nullptr) << "the make stays";
    }
}

// A panorama wider than a SHORT holds: the camera's SHORT size entries
// become LONGs in the same four bytes; those that fit stay SHORTs.
TEST_F(RoundTrip, ExifSizesBeyondAShortBecomeLongs)
{
    // Calls the patching function directly instead of saving a picture 250000 pixels wide. Both
    // wanted sizes exceed the camera's own, and only the width exceeds 65535, the largest value of
    // a SHORT.
    const CameraExif camera;
    const std::vector<uint8_t> out = orx::fmt::exifForOutput(camera.tiff.data(), camera.tiff.size(), 250000, 60000);
    // An unchanged length goes with entries that are rewritten where they stand. Growing or moving
    // the data would break the offsets inside the maker note, which count from the TIFF header.
    ASSERT_EQ(out.size(), camera.tiff.size()) << "patched in place";
    std::vector<orx::fmt::ExifEntry> entries;
    ASSERT_TRUE(orx::fmt::parseExif(out.data(), out.size(), entries));
    // 0x0100 was a SHORT and has to become a LONG (type 4) for 250000. 0x0101 and 0xa002 were
    // LONGs and stay so. 0xa003 stays a SHORT (type 3), since 60000 still fits.
    const struct {
        uint16_t tag;
        uint16_t type;
        double value;
    } expected[] = {{0x0100, 4, 250000}, {0x0101, 4, 60000}, {0xa002, 4, 250000}, {0xa003, 3, 60000}};
    for (const auto& e : expected) {
        const orx::fmt::ExifEntry* got = findTag(entries, e.tag);
        ASSERT_NE(got, nullptr) << std::hex << e.tag;
        EXPECT_EQ(got->type, e.type) << std::hex << e.tag;
        EXPECT_EQ(orx::fmt::exifValue(*got, 0), e.value) << std::hex << e.tag;
    }
}

// The working profile may be a gray one (photographs of a gray scanner); an
// RGB file that cannot carry it is still written, without it.
TEST_F(RoundTrip, AGrayProfileNeverStopsASave)
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsUInt32Number n = 0;
    // Little CMS is asked twice: without a buffer it only reports the size in n, and the second
    // call fills the vector made to that size.
    cmsSaveProfileToMem(gray, nullptr, &n);
    std::vector<uint8_t> icc(n);
    cmsSaveProfileToMem(gray, icc.data(), &n);
    cmsCloseProfile(gray);
    cmsFreeToneCurve(gamma);
    // Bytes 16 to 19 of an ICC header name the colour space of the data. This makes sure the
    // profile really is a gray one before the formats are tried with it.
    ASSERT_EQ(std::memcmp(icc.data() + 16, "GRAY", 4), 0);
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        TestImage img = TestImage::synthetic(40, 30, false, 8);
        orx::_SimpleImage src = img.source();
        const std::string path = dir.file(std::string("gray.") + f.ext);
        std::vector<uint8_t> copy = icc;
        EXPECT_TRUE(io->saveLines(&src, nullptr, path.c_str(), idOf(*io, f.name), nullptr, copy.data(),
                                  int(copy.size())));
        // The save's return value alone would not show that the file can be used, so it is opened
        // again. Whether the profile was stored is left open, since that differs between formats.
        Loaded back = load(*io, path, false, nullptr);
        EXPECT_TRUE(back.ok);
    }
}

TEST_F(RoundTrip, SixteenBitWishAndDeliveryToASmallerPicture)
{
    const std::string path = dir.file("small.tif");
    TestImage img = TestImage::synthetic(200, 100, false, 5);
    orx::_SimpleImage src = img.source();
    ASSERT_TRUE(io->saveAsTIFF(&src, path.c_str(), nullptr, 0));
    // An 8-bit file delivered at 16 bits: every value times 257.
    Loaded wide = load(*io, path, true);
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.preview.bitDepth, 0);
    const uint16_t* p = reinterpret_cast<const uint16_t*>(wide.image.row(60));
    // Sample 0 of pixel 150 in row 60. The factor 257 maps the 8-bit range exactly onto the 16-bit
    // one: 0 stays 0 and 255 becomes 65535.
    EXPECT_EQ(p[4 * 150], uint16_t(img.row(60)[4 * 150] * 257));
    // MetaDataInfo reads the size and delivers a 100 x 100 picture it throws away.
    orx::_PreviewStruct info;
    ExifStore exif;
    EXPECT_TRUE(io->MetaDataInfo(path.c_str(), &info, &exif));
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);
    // A wanted size of 50 x 25 is picked by nearest neighbour.
    TestImage small(50, 25, 4);
    orx::LoadTarget t = small.target();
    orx::_PreviewStruct pv;
    ASSERT_TRUE(io->LoadImgRow(path.c_str(), TestImage::line, &t, 50, 25, true, &pv, 0, 1, nullptr, false, nullptr));
    EXPECT_EQ(small.badRows, 0);
    // The picture shrinks from 200 x 100 to 50 x 25, a step of 4 in both directions, so pixel (20,
    // 10) must be a plain copy of pixel (80, 40). Four bytes are one whole pixel.
    EXPECT_EQ(std::memcmp(small.row(10) + 4 * 20, img.row(40) + 4 * 80, 4), 0);
}

// A tbaseImageData whose rows lie in several blocks serves first as the source of a save and then
// as the target of a load, both through the same line function, io_panoimg_line.
TEST_F(RoundTrip, ChunkedImageBuffersAreLineSourcesAndTargets)
{
    for (bool sixteen : {false, true}) {
        // A block limit far below the image size puts the rows into blocks.
        orx::tbaseImageData src;
        src.width = 300;
        src.height = 201;
        src.pixelType = sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8;
        src.blockLimit = 50000;
        src.init();
        // The 8-bit picture alone takes 300 * 201 * 4 = 241200 bytes, well over the limit of
        // 50000. Without this check a buffer in one piece would pass the rest of the test
        // unnoticed.
        ASSERT_TRUE(src.chunked);
        TestImage pattern = TestImage::synthetic(300, 201, sixteen, 11);
        // Copied row by row through the row pointers, because rows in different blocks do not
        // follow one another in memory.
        for (int y = 0; y < 201; ++y)
            std::memcpy(src.rows[y], pattern.row(y), size_t(300) * size_t(pattern.bpp));
        orx::_SimpleImage line{300, 201, src.bytesPerPixel, &src, io_panoimg_line, nullptr};
        const std::string path = dir.file(sixteen ? "chunked16.tif" : "chunked8.tif");
        ASSERT_TRUE(io->saveAsTIFF(&line, path.c_str(), nullptr, 0));

        orx::tbaseImageData back;
        back.width = 300;
        back.height = 201;
        back.pixelType = src.pixelType;
        // A limit other than the source's 50000, so the comparison below does not depend on both
        // buffers being divided alike.
        back.blockLimit = 70000;
        back.init();
        orx::LoadTarget t{&back, nullptr, nullptr};
        orx::_PreviewStruct pv;
        ASSERT_TRUE(io->LoadImgRow(path.c_str(), io_panoimg_line, &t, 300, 201, true, &pv, 0, 1, nullptr, sixteen, nullptr));
        EXPECT_EQ(pv.bitDepth, sixteen ? 64 : 0);
        for (int y = 0; y < 201; ++y)
            ASSERT_EQ(std::memcmp(back.rows[y], src.rows[y], size_t(300) * size_t(src.bytesPerPixel)), 0) << y;
        // Rows outside the buffer are refused, not invented.
        EXPECT_EQ(io_panoimg_line(&back, 201), nullptr);
        EXPECT_EQ(io_panoimg_line(&back, -1), nullptr);
    }
}

// Bilevel, low-depth gray and palette TIFF files as other programs write them.
TEST_F(RoundTrip, BilevelGrayAndPaletteTiffsAreRead)
{
    struct Case {
        const char* name;
        uint16_t bps, photometric, compression;
    };
    const Case cases[] = {
        {"bilevel-g4-white.tif", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
        {"bilevel-black.tif", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS},
        {"gray4.tif", 4, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
        {"palette4.tif", 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE},
        {"palette8.tif", 8, PHOTOMETRIC_PALETTE, COMPRESSION_DEFLATE},
    };
    const int w = 37, h = 21;
    // The test pattern is a formula, so the check after loading can compute the expected value
    // again instead of keeping the samples. With 4 bits, x = 5 and y = 1 give 20 % 16 = 4.
    auto sample = [](int x, int y, int bps) { return unsigned((x * 3 + y * 5) % (1 << bps)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h); // one strip
        // Only the size of this vector is used: 2, 16 or 256 entries, the number of values a
        // sample can take and so the length of each colour map.
        std::vector<uint16_t> map(size_t(1) << c.bps);
        std::vector<uint16_t> red(map.size()), green(map.size()), blue(map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            // With 256 entries these products pass 65535 and wrap, for example 17 * 4000 = 68000
            // becomes 2464. That does no harm, as the expected colours are read from the same
            // arrays that went into the file.
            red[i] = uint16_t(i * 4000);
            green[i] = uint16_t(65535 - i * 3000);
            blue[i] = uint16_t(i * 257);
        }
        if (c.photometric == PHOTOMETRIC_PALETTE)
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        // One byte per pixel is enough for the deepest case, 8 bits. The shallower ones fill only
        // the front of the row.
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            // The samples are combined with OR, so bits left over from the previous row would mix
            // into this one without the clearing.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < w; ++x) {
                const unsigned v = sample(x, y, c.bps);
                const size_t bit = size_t(x) * c.bps;
                // Packs from the high bit down, as TIFF does by default. With 4 bits, pixel 0 is
                // shifted by 8 - 4 - 0 = 4 into the upper half of byte 0, and pixel 1 by 8 - 4 - 4
                // = 0 into the lower half.
                row[bit / 8] |= uint8_t(v << (8 - c.bps - bit % 8));
            }
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 0);
        }
        TIFFClose(tif);
        // Loaded with the 16-bit wish, so the 16-bit entries of a colour map can be compared
        // exactly, with no rounding to 8 bits.
        Loaded back = load(*io, path, true);
        ASSERT_TRUE(back.ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned v = sample(x, y, c.bps);
                const uint16_t* p = reinterpret_cast<const uint16_t*>(back.image.row(y)) + size_t(x) * 4;
                uint16_t R, G, B;
                if (c.photometric == PHOTOMETRIC_PALETTE) {
                    R = red[v];
                    G = green[v];
                    B = blue[v];
                } else {
                    const unsigned maxv = (1u << c.bps) - 1;
                    // Stretches the sample range to the full 16 bits: a 4-bit 4 becomes 4 * 65535
                    // / 15 = 17476. In the white-is-zero file the value is turned round first, so
                    // a stored 0 gives 65535.
                    R = G = B = uint16_t((c.photometric == PHOTOMETRIC_MINISWHITE ? maxv - v : v) * 65535u / maxv);
                }
                // Rows are delivered in the order blue, green, red, transparency, so red is sample
                // 2 and blue sample 0.
                ASSERT_EQ(p[2], R) << x << "," << y;
                ASSERT_EQ(p[1], G) << x << "," << y;
                ASSERT_EQ(p[0], B) << x << "," << y;
                ASSERT_EQ(p[3], 0);
            }
    }
}

// A source whose rows give out at row 10, as a failing disk-streamed store does.
unsigned char* failingLine(void* self, int row)
{
    // A null row tells the writer that the source has failed. Rows 0 to 9 come from the TestImage
    // behind `self`, so the failure strikes after the writer has already taken some of the
    // picture.
    return row >= 10 ? nullptr : TestImage::line(self, row);
}

// Uses an ImageIO of its own, whose host collects the error boxes in `shown`, so the test can
// count them and compare their text. Each failed save must give exactly one box and leave nothing
// at the target path.
TEST_F(RoundTrip, AFailedSaveIsReportedOnceAndLeavesNoFile)
{
    std::vector<std::pair<std::wstring, std::wstring>> shown;
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    host.showError = [&](const std::wstring& t, const std::wstring& m) { shown.push_back({t, m}); };
    ImageIO withBox(nullptr, nullptr, host);
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        TestImage img = TestImage::synthetic(40, 30, false, 7);
        orx::_SimpleImage src{40, 30, 4, &img, failingLine, nullptr};
        const std::string path = dir.file(std::string("fail.") + f.ext);
        // Emptied before each save, as the count and the first entry are checked per format.
        shown.clear();
        EXPECT_FALSE(withBox.saveLines(&src, nullptr, path.c_str(), idOf(withBox, f.name), nullptr, nullptr, 0));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, L"Fehler");
        EXPECT_EQ(shown[0].second, L"Fehler beim Speichern! Bild wurde nicht gespeichert.\nNo such file or directory");
    }
    // A folder that does not exist, and sizes a format cannot hold.
    TestImage img = TestImage::synthetic(40, 30, false, 7);
    orx::_SimpleImage src = img.source();
    shown.clear();
    EXPECT_FALSE(withBox.saveAsTIFF(&src, (dir.file("missing") + "/x.tif").c_str(), nullptr, 0));
    EXPECT_EQ(shown.size(), 1u);
    // Stands in for the picture's own rows, which at 40 pixels are far too short for the widths
    // below. The TestImage is passed only as a context that this function ignores.
    auto noRows = [](void*, int) -> unsigned char* { return nullptr; };
    // One pixel more than the 30000 a PSD file may have on a side. The JPEG case below does the
    // same with libjpeg's limit of 65500.
    orx::_SimpleImage tooWide{30001, 2, 4, &img, noRows, nullptr};
    EXPECT_FALSE(withBox.saveLines(&tooWide, nullptr, dir.file("wide.psd").c_str(), withBox.psdId, nullptr, nullptr, 0));
    orx::_SimpleImage jpegTooWide{65501, 2, 4, &img, noRows, nullptr};
    EXPECT_FALSE(withBox.saveLines(&jpegTooWide, nullptr, dir.file("wide.jpg").c_str(), withBox.jpegId, nullptr, nullptr, 0));
    EXPECT_FALSE(std::filesystem::exists(dir.file("wide.psd")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("wide.jpg")));
}

// The colour transform of the record converts every 8-bit line on its way
// into the file and leaves the caller's pixels alone.
void swapRedBlue(void* transform, unsigned char* line, int n)
{
    // The transform pointer carries the address of the test's call counter, which shows how many
    // lines were converted. Only the first and third samples of each pixel change places; the
    // second and fourth stay.
    ++*static_cast<int*>(transform);
    for (int i = 0; i < n; ++i)
        std::swap(line[i * 4], line[i * 4 + 2]);
}

// Calls the module's entry points directly with a record filled in here, so that a transform
// pointer can be passed along. The transform swaps two samples, which makes it visible in the file
// whether the conversion took place.
TEST_F(RoundTrip, ColourTransformIsAppliedToEveryLineBeforeEncoding)
{
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    host.colourLine = swapRedBlue;
    host.showError = [](const std::wstring&, const std::wstring&) {};
    ImageIO withCms(nullptr, nullptr, host);
    for (const char* name : {"Tagged Image File Format (TIFF)", "Portable Network Graphics (PNG)", "JPEG Image"}) {
        SCOPED_TRACE(name);
        TestImage img = TestImage::synthetic(40, 30, false, 7);
        for (size_t i = 2; i < img.pixels.size(); i += 4)
            img.pixels[i] = 0x50; // smooth, for the lossy format
        // A copy taken before the save. It shows afterwards that the source pixels were not
        // touched, and it is the reference for the swapped colours in the file.
        TestImage original(40, 30, 4);
        original.pixels = img.pixels;
        const std::string path = dir.file(std::string("cms.") + (name[0] == 'T' ? "tif" : name[0] == 'P' ? "png" : "jpg"));
        int calls = 0;
        // The address of `calls` goes in as the transform and comes back as the first argument of
        // swapRedBlue. The record is a static member shared by ImageIO objects, so its picture
        // fields are set right after this call and before the entry point runs.
        withCms.InitRecord(path.c_str(), nullptr, &calls);
        ImageIO::fRecord.width = 40;
        ImageIO::fRecord.height = 30;
        ImageIO::fRecord.sourceLine = TestImage::line;
        ImageIO::fRecord.sourceContext = &img;
        ImageIO::fRecord.iccLength = nullptr;
        ImageIO::fRecord.iccData = nullptr;
        uint64_t slot = 0;
        QLibrary lib(QString::fromStdString(ORX_IO_MODULE_DIR "/orxformats.so"));
        // TIFF, PNG and JPEG are told apart by the first letter of their names, which is distinct
        // among these three. Each has its own exported entry point in the module.
        const char* entry = name[0] == 'T' ? "IOEntry" : name[0] == 'P' ? "IOEntry6" : "IOEntry5";
        reinterpret_cast<orx::FormatEntryProc>(lib.resolve(entry))(orx::kSelWrite, &ImageIO::fRecord, &slot);
        ASSERT_EQ(slot, 1u);
        // The picture has 30 rows, so each line is converted exactly once.
        EXPECT_EQ(calls, 30);
        EXPECT_EQ(img.maxDifference(original), 0);
        Loaded back = load(withCms, path, false);
        ASSERT_TRUE(back.ok);
        const uint8_t* p = back.image.row(20) + 4 * 30;
        const uint8_t* q = original.row(20) + 4 * 30;
        // The first sample in the file must be the third one of the source and the other way
        // round, here at pixel (30, 20). TIFF and PNG must match exactly, while JPEG may be off by
        // 12 levels.
        EXPECT_NEAR(p[0], q[2], name[0] == 'J' ? 12 : 0);
        EXPECT_NEAR(p[2], q[0], name[0] == 'J' ? 12 : 0);
    }
}

// The host's layer protocol of the layered Photoshop export: pass 0 and
// passes from 4 on hand out blank lines, passes 1 and 2 the layers, pass 3
// the stitched panorama, always in the panorama's size for the blank and
// stitched entries.
struct LayerHost {
    // State shared between the test and the callbacks. `layer` is the next entry within the
    // current pass, `round` the number of passes finished so far, and `ended` is set once pass 2
    // has been closed. The struct only points to the layers and the stitched image, so those must
    // outlive the save.
    std::vector<TestImage>* layers;
    TestImage* stitched;
    std::vector<uint8_t> blank;
    int layer = 0, round = 0;
    bool ended = false;
};
// The layer callbacks receive nothing but the record to fill, so they find their state through
// this global. It must be set before each save and allows one save at a time.
LayerHost* g_host = nullptr;

// Returns the same buffer for each row, so it must be as long as the widest row asked for: 80 * 8
// bytes cover 80 pixels at 16 bits.
unsigned char* blankLine(void*, int) { return g_host->blank.data(); }

void nextLayerPSD(orx::_FormatLayerRecord* l)
{
    LayerHost& h = *g_host;
    // All entries of this pass have been handed out. A null `line` marks the end, and the entry
    // counter returns to 0 so that the next call opens the next pass. The comparison sees the old
    // value of `round`, so `ended` is set at the close of pass 2, when `round` becomes 3.
    if (h.layer >= int(h.layers->size())) {
        l->reserved28 = 0;
        l->line = nullptr;
        l->context = nullptr;
        h.layer = 0;
        if (h.round++ == 2)
            h.ended = true;
        return;
    }
    // Passes 1 and 2 give the layers themselves. Other passes take the stitched image, in pass 3
    // for its pixels and otherwise just for its size. Each pass has as many entries as there are
    // layers.
    TestImage* img = h.round == 1 || h.round == 2 ? &(*h.layers)[size_t(h.layer)] : h.stitched;
    // Clears what the previous entry left in the record, so that fields not set below are zero.
    // Blank entries therefore have a null context, which blankLine ignores.
    std::memset(l, 0, sizeof *l);
    l->name = "";
    l->width = img->width;
    l->height = img->height;
    if (h.round == 1 || h.round == 2 || h.round == 3) {
        l->line = TestImage::line;
        l->context = img;
    } else {
        l->line = blankLine;
    }
    ++h.layer;
}

// The simpler protocol of the multipage file: one entry per page, then a cleared record whose null
// `line` marks the end. With no pages at all the very first call already gives that end mark.
void nextPage(orx::_FormatLayerRecord* l)
{
    LayerHost& h = *g_host;
    std::memset(l, 0, sizeof *l);
    if (h.layer >= int(h.layers->size())) {
        h.layer = 0;
        return;
    }
    TestImage& img = (*h.layers)[size_t(h.layer++)];
    l->name = "";
    l->width = img.width;
    l->height = img.height;
    l->line = TestImage::line;
    l->context = &img;
}

std::vector<TestImage> makeLayers(int n, int w, int h, bool sixteen)
{
    std::vector<TestImage> layers;
    for (int i = 0; i < n; ++i) {
        TestImage img(w, h, sixteen ? 8 : 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Each layer is opaque over two of n + 1 equal strips and overlaps its neighbour
                // by one. With three layers 80 wide, layer 0 covers columns 0 to 39, layer 1
                // columns 20 to 59 and layer 2 columns 40 to 79.
                const bool inside = x >= i * w / (n + 1) && x < (i + 2) * w / (n + 1);
                if (sixteen) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(img.row(y)) + size_t(x) * 4;
                    p[0] = uint16_t(i * 20000);
                    p[1] = uint16_t(y * 1000);
                    // Columns from 66 on pass 65535 and wrap, which is harmless for a pattern that
                    // is only compared with itself. The 8-bit values below stay in range for the
                    // sizes used here.
                    p[2] = uint16_t(x * 1000);
                    p[3] = inside ? 0 : 0xFFFF;
                } else {
                    uint8_t* p = img.row(y) + size_t(x) * 4;
                    p[0] = uint8_t(i * 80);
                    p[1] = uint8_t(y * 4);
                    p[2] = uint8_t(x * 3);
                    p[3] = inside ? 0 : 255;
                }
            }
        layers.push_back(std::move(img));
    }
    return layers;
}

// Checks the callback protocol from both sides: the counters show how often the writer asked and
// how many rows it took, and the module's own reader and ImageMagick show what reached the file.
TEST_F(RoundTrip, LayeredPhotoshopFileThroughThePassProtocolOpensWithItsLayers)
{
    for (bool big : {false, true}) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(big ? "PSB" : "PSD") + (sixteen ? " 16" : " 8"));
            std::vector<TestImage> layers = makeLayers(3, 80, 40, sixteen);
            TestImage stitched = TestImage::synthetic(80, 40, sixteen, 9);
            LayerHost host{&layers, &stitched, std::vector<uint8_t>(80 * 8, 0)};
            g_host = &host;
            const std::string path = dir.file(std::string("layers") + (sixteen ? "16" : "8") + (big ? ".psb" : ".psd"));
            // Handed over as the image to save, yet the file's composite is expected to equal
            // `stitched`, which the writer gets through pass 3 of the callback.
            TestImage composite(80, 40, sixteen ? 8 : 4);
            orx::_SimpleImage src = composite.source();
            if (big) {
                // The Photoshop writer of the registry targets "Adobe Photoshop";
                // the large format is driven through the same record here.
                io->InitRecord(path.c_str(), nullptr, nullptr);
                ImageIO::fRecord.bitDepth = sixteen ? 64 : 0;
                ImageIO::fRecord.width = 80;
                ImageIO::fRecord.height = 40;
                ImageIO::fRecord.sixteenBit = sixteen;
                ImageIO::fRecord.layered = 1;
                ImageIO::fRecord.nextLayer = nextLayerPSD;
                ImageIO::fRecord.sourceLine = TestImage::line;
                ImageIO::fRecord.sourceContext = &composite;
                ImageIO::fRecord.iccLength = nullptr;
                ImageIO::fRecord.iccData = nullptr;
                uint64_t slot = 0;
                QLibrary lib(QString::fromStdString(ORX_IO_MODULE_DIR "/orxformats.so"));
                reinterpret_cast<orx::FormatEntryProc>(lib.resolve("IOEntry4"))(orx::kSelWrite, &ImageIO::fRecord, &slot);
                ASSERT_EQ(slot, 1u);
            } else {
                ASSERT_TRUE(io->saveAsPSD(&src, path.c_str(), false, nextLayerPSD, nullptr, 0));
            }
            // `round` goes up only when the writer has asked past the last entry of a pass, so 4
            // means that passes 0 to 3 were each read to the end mark.
            EXPECT_EQ(host.round, 4); // passes 0 to 3 walked to their ends
            EXPECT_TRUE(host.ended);
            for (const TestImage& l : layers) {
                // Four channels of 40 rows make 160 fetches per layer. Pass 1 offers the same
                // rows, so a writer that read them there as well would come to a higher number.
                EXPECT_EQ(l.rowsFetched, 4 * 40); // pass 2 only: one walk per channel
                EXPECT_EQ(l.badRows, 0);
            }
            // Our reader gives the composite: the stitched panorama.
            Loaded back = load(*io, path, sixteen);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.image.maxDifference(stitched), 0);
            // ImageMagick lists the composite and the three layers.
            const std::string out = orx::test::run("identify '" + path + "' 2>&1");
            // Counts the size followed by a space, so that a geometry such as 80x40+0+0 in the
            // same output line is not counted again. Four hits are the composite and three layers.
            int lines = 0;
            for (size_t p = out.find("80x40 "); p != std::string::npos; p = out.find("80x40 ", p + 1))
                ++lines;
            EXPECT_EQ(lines, 4) << out;
            EXPECT_NE(out.find(sixteen ? "16-bit" : "8-bit"), std::string::npos) << out;
        }
    }
    // A layer's pixels as ImageMagick sees them: layer 2, inside and outside its rectangle.
    std::vector<TestImage> layers = makeLayers(3, 80, 40, false);
    TestImage stitched = TestImage::synthetic(80, 40, false, 9);
    LayerHost host{&layers, &stitched, std::vector<uint8_t>(80 * 4, 0)};
    g_host = &host;
    const std::string path = dir.file("pixels.psd");
    TestImage composite(80, 40, 4);
    orx::_SimpleImage src = composite.source();
    ASSERT_TRUE(io->saveAsPSD(&src, path.c_str(), false, nextLayerPSD, nullptr, 0));
    // Index 0 is the composite, so [2] is the second layer, the one built with i = 1. It is opaque
    // over columns 20 to 59: pixel 30 lies inside with the colour 90, 40, 80, and pixel 70 outside
    // with alpha 0.
    const std::string inside = orx::test::run("convert '" + path + "[2]' -format '%[pixel:p{30,10}]' info: 2>&1");
    EXPECT_NE(inside.find("(90,40,80"), std::string::npos) << inside; // R = x*3, G = y*4, B = layer*80
    const std::string outside = orx::test::run("convert '" + path + "[2]' -format '%[fx:p{70,10}.a]' info: 2>&1");
    EXPECT_EQ(outside, "0") << outside;
}

TEST_F(RoundTrip, MultipageTiffHasItsPages)
{
    for (bool sixteen : {false, true}) {
        std::vector<TestImage> pages = makeLayers(3, 50, 30, sixteen);
        // nextPage uses neither a stitched image nor a blank line, so both stay empty. The host is
        // made anew for each depth and starts at page 0.
        LayerHost host{&pages, nullptr, {}};
        g_host = &host;
        const std::string path = dir.file(sixteen ? "pages16.tif" : "pages8.tif");
        const std::vector<uint8_t> icc = orx::test::sampleIccProfile();
        std::vector<uint8_t> iccCopy = icc;
        ASSERT_TRUE(io->saveAsMultipleTIFF(50, 30, sixteen, path.c_str(), false, nextPage, iccCopy.data(),
                                           int(iccCopy.size())));
        const std::string info = orx::test::run("tiffinfo '" + path + "' 2>&1");
        // tiffinfo prints one heading of this kind per directory, and each page has a directory of
        // its own.
        size_t dirs = 0;
        for (size_t p = info.find("TIFF Directory"); p != std::string::npos; p = info.find("TIFF Directory", p + 1))
            ++dirs;
        EXPECT_EQ(dirs, 3u) << info;
        EXPECT_NE(info.find(sixteen ? "Bits/Sample: 16" : "Bits/Sample: 8"), std::string::npos) << info;
        EXPECT_NE(info.find("Subfile Type: multi-page document"), std::string::npos) << info;
        const std::string ident = orx::test::run("identify '" + path + "' 2>&1");
        // identify prints one line per page. Its error output is merged in, so a warning about the
        // file would raise the count and fail the check too.
        EXPECT_EQ(std::count(ident.begin(), ident.end(), '\n'), 3) << ident;
        // The registry opens the first page.
        Loaded back = load(*io, path, sixteen);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.image.maxDifference(pages[0]), 0);
        ASSERT_EQ(back.image.iccLength, int(icc.size()));
    }
    // No pages: nothing is written and the save reports failure.
    std::vector<TestImage> none;
    LayerHost host{&none, nullptr, {}};
    g_host = &host;
    const std::string path = dir.file("none.tif");
    EXPECT_FALSE(io->saveAsMultipleTIFF(50, 30, false, path.c_str(), false, nextPage, nullptr, 0));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Has programs outside the module describe the files, so an error that the module's writer and
// reader share would still show. The expected texts follow the output format of those programs.
TEST_F(RoundTrip, TiffinfoAndIdentifyAgreeWithWhatWasWritten)
{
    const std::vector<uint8_t> icc = orx::test::sampleIccProfile();
    const std::vector<uint8_t> exifBlock = orx::test::sampleExifBlock();
    const std::string xmp = orx::test::sampleXmp();
    for (const FormatCase& f : kFormats) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (sixteen ? " 16" : " 8"));
            TestImage img = TestImage::synthetic(64, 48, sixteen, 2);
            ExifStore exif;
            exif.block = orx::palloc(int(exifBlock.size()));
            std::memcpy(exif.block, exifBlock.data(), exifBlock.size());
            const std::string path = dir.file(std::string("tools") + (sixteen ? "16." : "8.") + f.ext);
            orx::_SimpleImage src = img.source();
            std::vector<uint8_t> iccCopy = icc;
            ASSERT_TRUE(io->saveLines(&src, &exif, path.c_str(), idOf(*io, f.name), xmp.c_str(), iccCopy.data(),
                                      int(iccCopy.size()), 300.0));
            // identify names the ICC profile of the file as "sRGB built-in", a
            // PSB file only by its format name.
            const std::string fmt = std::string(f.ext) == "psb" ? "PSB:" : "";
            const std::string v = orx::test::run("identify -verbose '" + fmt + path + "' 2>&1");
            EXPECT_NE(v.find("Geometry: 64x48+0+0"), std::string::npos) << v;
            // The format decides as well as the source: a JPEG written from 16-bit pixels must be
            // reported as 8-bit.
            EXPECT_NE(v.find(sixteen && f.keeps16 ? "Depth: 16-bit" : "Depth: 8-bit"), std::string::npos) << v;
            EXPECT_NE(v.find("Profile-icc: " + std::to_string(icc.size()) + " bytes"), std::string::npos) << v;
            const std::string ext = f.ext;
            if (ext != "png") { // this ImageMagick does not read XMP and EXIF from PNG chunks
                EXPECT_NE(v.find("Profile-xmp: " + std::to_string(xmp.size()) + " bytes"), std::string::npos) << v;
                EXPECT_NE(v.find("Resolution: 300x300"), std::string::npos) << v;
            }
            if (ext == "tif" || ext == "btf") {
                EXPECT_NE(v.find("tiff:make: OrxCam"), std::string::npos) << v;
                EXPECT_NE(v.find("exif:FNumber: 5.6"), std::string::npos) << v;
                EXPECT_NE(v.find("exif:ISOSpeedRatings: 200"), std::string::npos) << v;
                EXPECT_NE(v.find("Type: TrueColorAlpha"), std::string::npos) << v;
            } else if (ext == "jpg") {
                EXPECT_NE(v.find("exif:Make: OrxCam"), std::string::npos) << v;
                EXPECT_NE(v.find("exif:FNumber: 56/10"), std::string::npos) << v;
                EXPECT_NE(v.find("exif:GPSLatitude: 48/1, 8/1, 30/1"), std::string::npos) << v;
            } else if (ext == "psd" || ext == "psb") {
                // In a Photoshop file the EXIF data is the bare TIFF structure. The two length
                // bytes and the six-byte Exif mark of the block are not stored, hence 8 bytes
                // less.
                EXPECT_NE(v.find("Profile-exif: " + std::to_string(exifBlock.size() - 8) + " bytes"), std::string::npos) << v;
            } else {
                EXPECT_NE(v.find("png:iCCP: chunk was found"), std::string::npos) << v;
                // PNG states the resolution in pixels per metre (unit 1): 300 / 0.0254 = 11811.02,
                // stored as 11811.
                EXPECT_NE(v.find("png:pHYs: x_res=11811, y_res=11811, units=1"), std::string::npos) << v;
                EXPECT_NE(v.find("Type: TrueColorAlpha"), std::string::npos) << v;
            }
            if (std::string(f.ext) == "tif" || std::string(f.ext) == "btf") {
                const std::string t = orx::test::run("tiffinfo '" + path + "' 2>&1");
                EXPECT_NE(t.find("Image Width: 64 Image Length: 48"), std::string::npos) << t;
                EXPECT_NE(t.find(sixteen ? "Bits/Sample: 16" : "Bits/Sample: 8"), std::string::npos) << t;
                EXPECT_NE(t.find("Samples/Pixel: 4"), std::string::npos) << t;
                EXPECT_NE(t.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << t;
                EXPECT_NE(t.find("ICC Profile: <present>, " + std::to_string(icc.size()) + " bytes"), std::string::npos) << t;
                EXPECT_NE(t.find("XMLPacket (XMP Metadata):"), std::string::npos) << t;
                EXPECT_NE(t.find("Make: OrxCam"), std::string::npos) << t;
                EXPECT_NE(t.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << t;
                EXPECT_NE(t.find("EXIFIFDOffset"), std::string::npos) << t;
                const std::string head = orx::test::readFile(path).substr(0, 4);
                // The third byte holds the version: '*' is 42 for classic TIFF and '+' is 43 for
                // BigTIFF. The explicit length of 4 keeps the zero byte, at which a plain C string
                // would end.
                EXPECT_EQ(head, std::string(ext == "btf" ? "II+\0" : "II*\0", 4));
            }
        }
    }
}

} // namespace

// A colour JPEG read at its own size in 8 bits, the row the decoder writes
// straight into, holds what libjpeg's RGB rows give, in B, G, R order with
// transparency 0; the 16-bit wish (delivered through converted rows) gives
// the same values times 257. A photograph of the test sets (other
// subsampling) is checked too when they are there.
TEST_F(RoundTrip, ColourJpegAtItsOwnSizeHasLibjpegsRgbValues)
{
    std::vector<std::string> files;
    TestImage img = TestImage::synthetic(203, 77, false, 9);
    orx::_SimpleImage src = img.source();
    files.push_back(dir.file("colour.jpg"));
    ASSERT_TRUE(io->saveLines(&src, nullptr, files[0].c_str(), io->jpegId, nullptr, nullptr, 0));
    const std::string photo = (orx::test::testdataDir() / "durlach_ring" / "P1060369.JPG").string();
    // A photograph that is there joins the list. If it is missing although the shared folder is
    // expected, the test fails, so an incomplete folder does not pass unnoticed. Without the
    // folder only the synthetic file is checked.
    if (std::filesystem::exists(photo))
        files.push_back(photo);
    else if (orx::test::sharedFolderExpected())
        ADD_FAILURE() << "missing " << photo << ", yet the shared folder is present";
    else
        std::printf("no test photographs under ../shared: the synthetic file only\n");
    for (const std::string& path : files) {
        // libjpeg's own RGB rows.
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, f);
        jpeg_read_header(&info, TRUE);
        // Must stand between reading the header, which sets a default output colour space, and
        // starting the decompression, which fixes it.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        const int w = int(info.output_width), h = int(info.output_height);
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out
        // anew from it in each turn. The rows are packed without padding, three bytes per pixel.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgb.data() + size_t(info.output_scanline) * size_t(w) * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        // Closed only after the decompressor is destroyed, since libjpeg reads from this handle
        // and does not close it.
        std::fclose(f);

        Loaded eight = load(*io, path, false);
        Loaded wide = load(*io, path, true);
        ASSERT_TRUE(eight.ok && wide.ok) << path;
        ASSERT_EQ(eight.image.width, w);
        ASSERT_EQ(eight.image.height, h);
        // Differences are counted and checked once per file, so a systematic error gives one
        // message with its extent instead of one for each pixel.
        int wrong8 = 0, wrong16 = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = eight.image.row(y);
            const uint16_t* q = reinterpret_cast<const uint16_t*>(wide.image.row(y));
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                // libjpeg's rows are red, green, blue, and the module's are blue, green, red,
                // transparency, so sample 0 is compared with s[2] and sample 2 with s[0]. A pixel
                // counts once, however many of its samples differ.
                wrong8 += p[4 * x] != s[2] || p[4 * x + 1] != s[1] || p[4 * x + 2] != s[0] || p[4 * x + 3] != 0;
                // The products are computed as int and reach at most 255 * 257 = 65535, so they
                // compare with the 16-bit samples without loss.
                wrong16 += q[4 * x] != s[2] * 257 || q[4 * x + 1] != s[1] * 257 || q[4 * x + 2] != s[0] * 257 ||
                           q[4 * x + 3] != 0;
            }
        }
        EXPECT_EQ(wrong8, 0) << path;
        EXPECT_EQ(wrong16, 0) << path;
    }
}
