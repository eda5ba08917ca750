// The RAW module over a generated camera file (a small DNG with a Bayer
// mosaic): registration as a RAW format, depth by the RAW settings, and the
// record's development fields taking effect.

#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/dng_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using orx::test::TempDir;
using orx::test::TestImage;
using orx::test::writeDng;

namespace {

// What one load gave: its success, the record it filled in and the pixels it delivered.
struct Develop {
    bool ok;
    orx::_PreviewStruct pv;
    TestImage img;
};

// Loads in two steps: PreviewInfo gives the size needed for the buffer, then LoadImgRow fills the
// buffer and the record. If the first step fails, ok is still false from the value initialisation
// and the image stays empty.
Develop develop(ImageIO& io, const std::string& path, bool wish16, const orx::RawImageSettings* raw,
                orx::test::ExifStore* exif = nullptr)
{
    Develop d{};
    orx::_PreviewStruct info;
    if (!io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &info, nullptr))
        return d;
    // The buffer must have the depth the module will deliver: 16 bits need both the wish and the
    // settings, and null settings count as agreeing. A wish with sixteenBit 0 gives 4 bytes a
    // pixel, not 8.
    const bool s16 = wish16 && (raw ? raw->sixteenBit : 1);
    d.img = TestImage(info.width, info.height, s16 ? 8 : 4);
    orx::LoadTarget t = d.img.target();
    d.ok = io.LoadImgRow(path.c_str(), TestImage::line, &t, info.width, info.height, true, &d.pv, 0, 1, exif, wish16,
                         raw);
    return d;
}

// Averages the three colour samples over columns x0 up to but not including x1, leaving out the
// fourth sample and four rows at the top and bottom. Dividing by 257 brings 16 bits to the 8-bit
// scale, 65535 becoming 255, so both depths compare directly. The range must hold at least one
// pixel, or the division is by zero.
double meanLevel(const TestImage& img, int x0, int x1)
{
    double sum = 0;
    int n = 0;
    for (int y = 4; y < img.height - 4; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += img.bpp == 8 ? reinterpret_cast<const uint16_t*>(img.pixels.data())[(size_t(y) * img.width + x) * 4 + c] / 257.0
                                    : img.pixels[(size_t(y) * img.width + x) * 4 + size_t(c)];
    return sum / n;
}

TEST(RawModule, DevelopsACameraFileWithTheRecordsSettings)
{
    TempDir dir;
    const std::string path = dir.file("shot.dng");
    ASSERT_TRUE(writeDng(path, 64, 48));
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());

    orx::test::ExifStore exif;
    Develop d16 = develop(*io, path, true, nullptr, &exif);
    ASSERT_TRUE(d16.ok);
    ASSERT_TRUE(io->isRaw(d16.pv.formatId));
    EXPECT_EQ(io->getFileFormatName(d16.pv.formatId), "Camera RAW");
    EXPECT_EQ(d16.pv.width, 64);
    EXPECT_EQ(d16.pv.height, 48);
    // The depth counts three colour samples, 3 * 16, although the buffer holds four samples a
    // pixel.
    EXPECT_EQ(d16.pv.bitDepth, 48);
    EXPECT_EQ(d16.pv.raw16Bit, 1);
    EXPECT_EQ(d16.img.badRows, 0);
    EXPECT_EQ(exif.tags[271].text, "OrxCam");
    // The bright half is brighter than the dark half.
    EXPECT_GT(meanLevel(d16.img, 4, 28), meanLevel(d16.img, 36, 60) + 20);

    // 8-bit RAW settings win over the 16-bit wish.
    orx::RawImageSettings s8;
    s8.sixteenBit = 0;
    Develop d8 = develop(*io, path, true, &s8);
    ASSERT_TRUE(d8.ok);
    EXPECT_EQ(d8.pv.bitDepth, 24);
    EXPECT_EQ(d8.pv.raw16Bit, 0);

    // Brightness and colour profile reach the development and come back in the result.
    orx::RawImageSettings bright = s8;
    // Starts from the 8-bit settings. The dim and pro variants below are copies of this one with a
    // single field changed, so a difference in the pixels comes from that field.
    bright.brightness = 2.0f;
    bright.autoWB = 0;
    Develop db = develop(*io, path, false, &bright);
    ASSERT_TRUE(db.ok);
    EXPECT_FLOAT_EQ(db.pv.rawBrightness, 2.0f);
    EXPECT_EQ(db.pv.rawAutoWB, 0);
    orx::RawImageSettings dim = bright;
    dim.brightness = 0.5f;
    Develop dd = develop(*io, path, false, &dim);
    ASSERT_TRUE(dd.ok);
    // Measured in the dark half, where a gain is less likely to be hidden by clipping at 255.
    EXPECT_GT(meanLevel(db.img, 36, 60), meanLevel(dd.img, 36, 60) + 5);
    orx::RawImageSettings pro = bright;
    pro.colorProfile = 4;
    Develop dp = develop(*io, path, false, &pro);
    ASSERT_TRUE(dp.ok);
    EXPECT_EQ(dp.pv.rawColorProfile, 4);
    // The value in the record alone would not show that the profile was applied; the pixels must
    // change too.
    EXPECT_GT(db.img.maxDifference(dp.img), 3);
}

TEST(RawModule, SettingsFileAskingForEightBitsWinsOverTheWish)
{
    TempDir dir;
    const std::string path = dir.file("shot.dng");
    ASSERT_TRUE(writeDng(path, 32, 24));
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    orx::RawImageSettings fromFile;
    fromFile.sixteenBit = 0;
    fromFile.brightness = 1.5f;
    // Captures by reference, so the later change to fromFile is what the next call returns.
    // fromFile is declared before io and so outlives it.
    host.rawSettings = [&] { return fromFile; };
    ImageIO io(nullptr, nullptr, host);
    TestImage img(32, 24, 4); // 8 bytes a pixel would be wrong: the module must deliver 4
    orx::LoadTarget t = img.target();
    orx::_PreviewStruct pv;
    // The last argument is null, so the settings must come from the host's callback, and they
    // overrule the 16-bit wish passed just before it.
    ASSERT_TRUE(io.LoadImgRow(path.c_str(), TestImage::line, &t, 32, 24, true, &pv, 0, 1, nullptr, true, nullptr));
    EXPECT_EQ(pv.bitDepth, 24);
    EXPECT_EQ(pv.raw16Bit, 0);
    EXPECT_FLOAT_EQ(pv.rawBrightness, 1.5f); // the settings file's brightness reached the record
    EXPECT_EQ(img.badRows, 0);
    // A change of the settings is seen by the next load.
    fromFile.sixteenBit = 1;
    // The same io is used again, so an answer kept from the first load would fail here. The depth
    // is now 16 bits, which needs 8 bytes a pixel.
    TestImage wide(32, 24, 8);
    orx::LoadTarget tw = wide.target();
    ASSERT_TRUE(io.LoadImgRow(path.c_str(), TestImage::line, &tw, 32, 24, true, &pv, 0, 1, nullptr, true, nullptr));
    EXPECT_EQ(pv.bitDepth, 48);
}

TEST(RawModule, OtherFilesAreNotRaw)
{
    TempDir dir;
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    // The id is looked up rather than assumed, and -1 stops the test if no RAW format is
    // registered.
    int rawId = -1;
    for (int i = 0; i < io->formatCount(); ++i)
        if (io->isRaw(i))
            rawId = i;
    ASSERT_GE(rawId, 0);
    const std::string png = dir.file("x.png");
    TestImage img = TestImage::synthetic(20, 10, false);
    orx::_SimpleImage src = img.source();
    ASSERT_TRUE(io->saveLines(&src, nullptr, png.c_str(), 5, nullptr, nullptr, 0));
    TestImage t(20, 10, 4);
    orx::LoadTarget target = t.target();
    // Names the RAW format outright, so a valid PNG must be refused by that format itself and not
    // merely claimed by another one first.
    EXPECT_FALSE(io->tryPreview(png.c_str(), TestImage::line, &target, 20, 10, true, rawId, false, nullptr));
    // A camera extension over 5000 bytes of filler: the name alone must not get a file loaded.
    const std::string junk = dir.file("junk.cr2");
    orx::test::writeFile(junk, std::string(5000, 'x'));
    orx::_PreviewStruct pv;
    EXPECT_FALSE(io->LoadImgRow(junk.c_str(), TestImage::line, &target, 20, 10, true, &pv, 0, 1, nullptr, false, nullptr));
}

} // namespace
