/*
 * Gives small images known pixels, masks or settings, runs a few operations on them and compares
 * the outcome with values worked out by hand. Throughout, the fourth channel is transparency: 0
 * marks a pixel with data and 255 one without, and the averages and mask calls act on that. The
 * history tests read recorded operations as raw byte buffers that start with an int32 type,
 * through the two helpers at the top. Each test creates its own images and shares no variables
 * with the others, so their order does not matter.
 */
#include "core/blending/binary_image.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/pano_image.h"
#include "io/effects_record.h"
#include "tests/core/sourceimage/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orx {
namespace {

// Copies the bytes out because a record is a plain char buffer, and reading it through a cast
// pointer would break the aliasing rules. The record must hold at least 4 bytes.
int32_t recType(const char* r)
{
    int32_t t;
    std::memcpy(&t, r, 4);
    return t;
}

// The offset counts bytes, not ints, and the record must reach at least offset + 4.
int32_t recInt(const char* r, int offset)
{
    int32_t v;
    std::memcpy(&v, r + offset, 4);
    return v;
}

TEST(PanoImage, Defaults)
{
    PanoImage img(8, 6, PT_BGRA16);
    EXPECT_FALSE(img.maskOn);
    EXPECT_EQ(img.mask, nullptr);
    EXPECT_EQ(img.formatId, -1);
    EXPECT_EQ(img.exif, nullptr);
    EXPECT_DOUBLE_EQ(img.dpi, 72.0);
    EXPECT_EQ(img.rawSettings.sixteenBit, 1);
    EXPECT_FLOAT_EQ(img.rawSettings.brightness, 1.0f);
    EXPECT_EQ(img.expMatch.matchAmount, 100);
    EXPECT_EQ(img.expMatch.matchInWhite, 255);
    EXPECT_DOUBLE_EQ(img.expMatch.matchGamma, 1.0);
    EXPECT_FALSE(img.srState.expLUTValid);
    EXPECT_EQ(img.srState.offsetX, 0);
    EXPECT_TRUE(img.history.empty());
    EXPECT_DOUBLE_EQ(img.orientation.hfov, 45.0);
}

TEST(PanoImage, CopiesCarryBookkeepingButNoExifNorHistory)
{
    PanoImage a(6, 4, PT_BGRA8);
    a.fileName = "/photos/a.jpg";
    a.formatId = 3;
    a.dpi = 300;
    a.srState.offsetX = 12;
    a.srState.corners.x3 = 5.5;
    a.expMatch.brightness = -7;
    a.expMatch.reserved[100] = 42;
    a.exif = new ExifInfo();
    a.exif->addExifTag(ExifInfo::kTagOrientation, "Orientation", "6", nullptr);
    a.origWidth = 600;
    a.maskOn = true;
    a.mask = new BinaryImage(6, 4);
    a.mask->setPixel(2, 1, true);
    // Puts a record into the source's history, so that the empty history of the copies proves
    // something. The mask is expected to stay put: a half turn of 6 x 4 would take (2, 1) to (3,
    // 2), yet the copies are checked at (2, 1).
    a.rotate_rect(180, nullptr, true);

    for (int variant = 0; variant < 2; ++variant) {
        // Both copying constructors must carry over the same fields, including the one that is
        // given another pixel type, here going from 8 to 16 bits.
        std::unique_ptr<PanoImage> b(variant == 0 ? new PanoImage(&a) : new PanoImage(&a, PT_BGRA16));
        EXPECT_EQ(b->fileName, "/photos/a.jpg");
        EXPECT_EQ(b->formatId, 3);
        EXPECT_DOUBLE_EQ(b->dpi, 300);
        EXPECT_EQ(b->srState.offsetX, 12);
        EXPECT_DOUBLE_EQ(b->srState.corners.x3, 5.5);
        EXPECT_EQ(b->expMatch.brightness, -7);
        EXPECT_EQ(b->expMatch.reserved[100], 42);
        EXPECT_EQ(b->exif, nullptr);
        EXPECT_TRUE(b->history.empty());
        EXPECT_EQ(b->origWidth, 0);
        EXPECT_TRUE(b->maskOn);
        ASSERT_NE(b->mask, nullptr);
        // The copy needs a mask object of its own with equal bits; a shared pointer would let one
        // image change or delete the other's mask.
        EXPECT_NE(b->mask, a.mask);
        EXPECT_NE(b->mask->getPixel(2, 1), 0);
        EXPECT_EQ(b->mask->getPixel(1, 1), 0);
    }
}

TEST(PanoImage, BlockAverages)
{
    PanoImage img(3, 2, PT_BGRA8);
    test::setPx8(img, 0, 0, test::bgra(10, 20, 30, 0));
    test::setPx8(img, 1, 0, test::bgra(11, 21, 31, 0));
    test::setPx8(img, 0, 1, test::bgra(99, 99, 99, 255)); // no data
    test::setPx8(img, 1, 1, test::bgra(12, 250, 0, 0));
    test::setPx8(img, 2, 0, test::bgra(1, 1, 1, 255));
    test::setPx8(img, 2, 1, test::bgra(2, 2, 2, 255));
    // (10 + 11 + 12) / 3 = 11; (20 + 21 + 250) / 3 = 97; (30 + 31 + 0) / 3 = 20.33.
    EXPECT_EQ(img.pixels(0, 0, 2), test::bgra(11, 97, 20, 0));
    // Offset form: each value + 10 clamped before summing, mean truncated:
    // B (20 + 21 + 22) / 3, G (30 + 31 + 255) / 3, R (40 + 41 + 10) / 3.
    EXPECT_EQ(img.pixels(0, 0, 2, 10), test::bgra(21, 105, 30, 0));
}

TEST(PanoImage, BlockAverageEdgeCases)
{
    PanoImage img(3, 2, PT_BGRA8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            test::setPx8(img, x, y, test::bgra(x, y, 7, 255));
    // A block that misses the image altogether gives white with full transparency. In the second
    // call the columns run from -5 to -3.
    EXPECT_EQ(img.pixels(10, 10, 4), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixels(-5, 0, 3), 0xFFFFFFFFu);
    // Every pixel transparent: the last one read.
    EXPECT_EQ(img.pixels(0, 0, 8), test::bgra(2, 1, 7, 255));
    // Clipped at the top-left.
    test::setPx8(img, 0, 0, test::bgra(40, 50, 60, 0));
    // Of the columns and rows -1 to 0, (0, 0) is the one pixel inside, so the sum is divided by 1
    // and not by the block's 4.
    EXPECT_EQ(img.pixels(-1, -1, 2), test::bgra(40, 50, 60, 0));
}

TEST(PanoImage, SixteenBitAverages)
{
    PanoImage img(2, 1, PT_BGRA16);
    test::setPx16(img, 0, 0, test::bgra16(0x1000, 0x2001, 0xFF00, 0));
    test::setPx16(img, 1, 0, test::bgra16(0x3000, 0x2000, 0xFFFF, 0xFF00)); // scaled no-data
    // A transparency of 0xFF00, which is 255 in the high byte, already counts as no data, so the
    // first pixel comes back unaveraged.
    EXPECT_EQ(img.pixels_16(0, 0, 2), test::bgra16(0x1000, 0x2001, 0xFF00, 0));
    EXPECT_EQ(img.pixels_16to8(0, 0, 2), test::bgra(0x10, 0x20, 0xFF, 0));
    test::setPx16(img, 1, 0, test::bgra16(0x3000, 0x2000, 0xFFFF, 0));
    // Means are truncated here too: (0x2001 + 0x2000) / 2 gives 0x2000, and (0xFF00 + 0xFFFF) / 2
    // gives 0xFF7F.
    EXPECT_EQ(img.pixels_16(0, 0, 2), test::bgra16(0x2000, 0x2000, 0xFF7F, 0));
    // The offset is in 8-bit steps even for 16-bit data, so 1 adds 0x100 to each value. Red 0xFF00
    // + 0x100 would overflow and is held at 0xFFFF.
    EXPECT_EQ(img.pixels_16(0, 0, 2, 1), test::bgra16(0x2100, 0x2100, 0xFFFF, 0));
    // A negative offset darkens: green is 0x20 - 0x11 = 0x0F and red 0xFF - 0x11 = 0xEE.
    EXPECT_EQ(img.pixels_16to8(0, 0, 2, -0x11), test::bgra(0x0F, 0x0F, 0xEE, 0));
}

TEST(PanoImage, ExtractAndApplyMask)
{
    auto img = test::filled8(4, 2, test::bgra(1, 2, 3, 0));
    // Without a single transparent pixel there is no mask at all, so callers must expect null
    // rather than an empty mask.
    EXPECT_EQ(img->extractMask(), nullptr);
    test::setPx8(*img, 3, 1, test::bgra(1, 2, 3, 255));
    // The caller owns the extracted mask, hence the unique_ptr.
    std::unique_ptr<BinaryImage> m(img->extractMask());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->getPixel(3, 1), 0);
    EXPECT_EQ(m->getPixel(0, 0), 0);

    // A half-size mask is read at truncated scaled positions.
    BinaryImage half(2, 1);
    // Columns 0 and 1 of the image map to mask column 0, columns 2 and 3 to column 1, and both
    // rows to row 0. A set bit makes the pixel transparent, a clear one makes it opaque.
    half.setPixel(0, 0, true);
    img->applyMask(&half);
    EXPECT_EQ(test::px8(*img, 0, 0) >> 24, 255u);
    EXPECT_EQ(test::px8(*img, 1, 1) >> 24, 255u);
    EXPECT_EQ(test::px8(*img, 2, 0) >> 24, 0u);
    EXPECT_EQ(test::px8(*img, 3, 1) >> 24, 0u); // every transparency is overwritten
    img->applyMask(nullptr);
    img->clear_mask();
    // The colour has survived the time the pixel was transparent, since masking changes the fourth
    // channel alone.
    EXPECT_EQ(test::px8(*img, 0, 0), test::bgra(1, 2, 3, 0));

    auto img16 = test::filled16(2, 1, test::bgra16(5, 5, 5, 0xFF00));
    std::unique_ptr<BinaryImage> m16(img16->extractMask());
    ASSERT_NE(m16, nullptr);
    EXPECT_NE(m16->getPixel(1, 0), 0);
}

TEST(PanoImage, MaskOwnership)
{
    PanoImage img(2, 2, PT_BGRA8);
    img.setMask(new BinaryImage(2, 2));
    img.setMaskEnabled(true);
    BinaryImage other(2, 2);
    // The image's own mask has to be remembered here, because assignMask merely swaps the pointer.
    // It must be put back before deleteMask, which would otherwise delete the local object.
    BinaryImage* owned = img.getMask();
    img.assignMask(&other); // no delete, no copy
    EXPECT_EQ(img.getMask(), &other);
    img.assignMask(owned);
    img.deleteMask();
    EXPECT_EQ(img.getMask(), nullptr);
    EXPECT_FALSE(img.maskEnabled());
}

TEST(PanoImageHistory, RightAngleTurnsAccumulate)
{
    auto img = test::indexed8(5, 3);
    // 270 + 90 is a full turn, so the merged record disappears instead of staying with angle 0.
    img->rotate_rect(270, nullptr, true);
    img->rotate_rect(90, nullptr, true);
    EXPECT_TRUE(img->history.empty());

    // 270 + 180 = 450, which is stored modulo 360 as 90 in a single record.
    img->rotate_rect(270, nullptr, true);
    img->rotate_rect(180, nullptr, true);
    ASSERT_EQ(img->history.size(), 1u);
    EXPECT_EQ(recType(img->history[0]), 0);
    EXPECT_EQ(recInt(img->history[0], 4), 90);

    img->rotate_rect(90, nullptr, false); // not recorded
    ASSERT_EQ(img->history.size(), 1u);
    EXPECT_EQ(recInt(img->history[0], 4), 90);
}

TEST(PanoImageHistory, MirrorsCancelAndTurnsAfterMirrorAppend)
{
    auto img = test::indexed8(4, 4);
    img->rotate_rect(90, nullptr, true);
    img->flip_horz(true);
    img->flip_horz(true);
    ASSERT_EQ(img->history.size(), 1u);
    img->flip_horz(true);
    // Turns and mirrors do not commute, so this turn may not be merged into the first one across
    // the mirror; it needs a record of its own.
    img->rotate_rect(90, nullptr, true);
    ASSERT_EQ(img->history.size(), 3u);
    EXPECT_EQ(recType(img->history[1]), 5);
    EXPECT_EQ(recType(img->history[2]), 0);
}

TEST(PanoImageHistory, CopyHistoryCopiesExactRecordSizes)
{
    auto img = test::indexed8(8, 8);
    img->rotate_rect(90, nullptr, true);          // type 0
    img->rotate(false, 0.1, nullptr, true);       // type 1
    // The leading 2, 0, 0, 0 is the int32 type 2 in little-endian order; the other bytes just have
    // to arrive unchanged.
    const char cropRec[36] = {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    char* c = new char[36];
    std::memcpy(c, cropRec, 36);
    img->history.push_back(c);                    // type 2 (added by the document)
    const int32_t scaleRec[3] = {3, 640, 480};
    char* s = new char[12];
    std::memcpy(s, scaleRec, 12);
    img->history.push_back(s);                    // type 3
    const char payload[5] = {'p', 'a', 'r', 'a', 'm'};
    RawParams p{77, 5, const_cast<char*>(payload)};
    img->addToHistory(&p);                        // type 4
    // A null parameter block adds no record, which the count of six below confirms.
    img->addToHistory(nullptr);
    img->flip_horz(true);                         // type 5
    char* unknown = new char[4];
    const int32_t bad = 99;
    std::memcpy(unknown, &bad, 4);
    // For an unknown type the size is taken as the 4 bytes of the type itself, so a copy does not
    // read past this buffer.
    img->history.push_back(unknown);

    PanoImage copy(2, 2, PT_BGRA8);
    copy.copyHistory(&img->history);
    // Type 4 is the one with variable length: 12 bytes of header plus the 5 of the payload make
    // 17.
    const size_t sizes[] = {8, 24, 36, 12, 17, 4};
    ASSERT_EQ(copy.history.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(historyRecordSize(copy.history[i]), sizes[i]);
        EXPECT_EQ(std::memcmp(copy.history[i], img->history[i], sizes[i]), 0) << i;
        EXPECT_NE(copy.history[i], img->history[i]);
    }
    // The record stores the length at 4 and the 77 at 8, the reverse of their order in the struct.
    EXPECT_EQ(recInt(copy.history[4], 4), 5);
    EXPECT_EQ(recInt(copy.history[4], 8), 77);
    EXPECT_EQ(std::memcmp(copy.history[4] + 12, "param", 5), 0);
    double angle;
    std::memcpy(&angle, copy.history[1] + 8, 8);
    EXPECT_DOUBLE_EQ(angle, 0.1);
    copy.copyHistory(nullptr);
    EXPECT_TRUE(copy.history.empty());
}

TEST(PanoImage, ExposureRecordRoundTrip)
{
    test::TempDir dir;
    const std::string path = dir.file("exp.bin");
    PanoImage a(40, 30, PT_BGRA8);
    OxRegistration::_ImgExposureParams p{};
    p.exposure = 1.7;
    p.response[0] = 0.25;
    p.vignettingOn = 1;
    p.vignetting[2] = -0.3;
    a.setExposureParams(&p);
    ASSERT_TRUE(a.hasExposureCorrection);
    {
        std::ofstream out(path, std::ios::binary);
        EXPECT_TRUE(a.writeExposureParams(&out));
        // An image without a correction writes successfully too, and the reads below must follow
        // the same order as the writes. Leaving this scope closes the file, so the data is there
        // to be read.
        PanoImage none(2, 2, PT_BGRA8);
        EXPECT_TRUE(none.writeExposureParams(&out));
    }
    std::ifstream in(path, std::ios::binary);
    PanoImage b(40, 30, PT_BGRA8), c(2, 2, PT_BGRA8);
    // Gives c a correction beforehand, so that reading the second record has something to remove.
    c.setMRExposureCorrection(a.exposureCorrection);
    EXPECT_TRUE(b.readExposureParams(&in));
    EXPECT_TRUE(c.readExposureParams(&in));
    ASSERT_NE(b.exposureCorrection, nullptr);
    EXPECT_DOUBLE_EQ(b.exposureCorrection->getExposure(), 1.7);
    EXPECT_TRUE(b.exposureCorrection->hasVignetting());
    EXPECT_FALSE(c.hasExposureCorrection);
    EXPECT_EQ(c.exposureCorrection, nullptr);
    // A damaged (empty) stream reports failure.
    std::ifstream empty(dir.file("missing.bin"), std::ios::binary);
    EXPECT_FALSE(b.readExposureParams(&empty));
    a.setExposureParams(nullptr);
    EXPECT_FALSE(a.hasExposureCorrection);
    EXPECT_EQ(a.exposureCorrection, nullptr);
}

TEST(PanoImage, LensModelFollowsSizeAndKind)
{
    PanoImage a(40, 30, PT_BGRA8);
    a.setLensTypeAndDistortion(0.01, 0, 0, 0, {}, {}, true, 2);
    PanoImage b(20, 10, PT_BGRA8);
    b.copyDistortion(a.distortion);
    ASSERT_NE(b.distortion, nullptr);
    EXPECT_TRUE(b.distortion->isLegacy());
    // The model is rebuilt for the receiving image's width of 20, not taken over with the source's
    // 40, while its legacy kind is kept.
    EXPECT_EQ(b.distortion->width(), 20);
    b.copyDistortion(nullptr);
    EXPECT_FALSE(b.hasDistortion);
    // With the flag set and no model present, updateDistortion has to create one, and it is not of
    // the legacy kind.
    b.hasDistortion = true;
    b.updateDistortion();
    ASSERT_NE(b.distortion, nullptr);
    EXPECT_FALSE(b.distortion->isLegacy());
}

TEST(PanoImage, ResetAllClearsPlacement)
{
    PanoImage img(4, 4, PT_BGRA8);
    // Starts from values that differ from the defaults, so that each check after ResetAll can
    // fail.
    img.srState.posX = 3;
    img.srState.offsetY = -2;
    img.srState.cropLeft = 5;
    img.srState.aligned = img.srState.blended = img.srState.focalCorrected = true;
    img.srState.corners.x2 = 9;
    img.srState.expLUTValid = true;
    img.selected = true;
    img.orientation = {1, 2, 3, 90};
    img.ResetAll();
    EXPECT_EQ(img.srState.posX, 0);
    EXPECT_EQ(img.srState.offsetY, 0);
    EXPECT_EQ(img.srState.cropLeft, 0);
    EXPECT_FALSE(img.srState.aligned || img.srState.blended || img.srState.focalCorrected);
    EXPECT_DOUBLE_EQ(img.srState.corners.x2, 0);
    EXPECT_TRUE(img.srState.expLUTValid); // tables are not placement
    EXPECT_FALSE(img.selected);
    EXPECT_DOUBLE_EQ(img.orientation.hfov, 45);
    EXPECT_DOUBLE_EQ(img.orientation.roll, 0);
}

} // namespace
} // namespace orx
