// The source-image forms of the registry: photographs saved from and loaded
// into orx::PanoImage through the real modules, with profile, EXIF and XMP.

#include "core/image/exif_info.h"
#include "core/image/source/pano_image.h"
#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using orx::test::TempDir;
using orx::test::TestImage;

namespace {

std::unique_ptr<orx::PanoImage> panoFrom(const TestImage& t)
{
    auto img = std::make_unique<orx::PanoImage>(t.width, t.height, t.bpp == 8 ? orx::PT_BGRA16 : orx::PT_BGRA8);
    for (int y = 0; y < t.height; ++y)
        std::memcpy(img->rows[y], const_cast<TestImage&>(t).row(y), size_t(t.width) * size_t(t.bpp));
    return img;
}

// Largest channel difference between a source image and a test image of the same size.
int maxDifference(orx::PanoImage& a, TestImage& b)
{
    int worst = 0;
    for (int y = 0; y < b.height; ++y)
        for (int i = 0; i < b.width * 4; ++i) {
            int va, vb;
            if (b.bpp == 8) {
                va = reinterpret_cast<uint16_t*>(a.rows[y])[i];
                vb = reinterpret_cast<uint16_t*>(b.row(y))[i];
            } else {
                va = a.rows[y][i];
                vb = b.row(y)[i];
            }
            worst = std::max(worst, std::abs(va - vb));
        }
    return worst;
}

// Opens a file as the document does: its size first, then the pixels into an image of that size.
struct Opened {
    bool ok = false;
    orx::_PreviewStruct preview{};
    std::unique_ptr<orx::PanoImage> image;
    orx::ExifInfo exif;
};

Opened open(ImageIO& io, const std::string& path, bool sixteen)
{
    Opened o;
    orx::_PreviewStruct info;
    if (!io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &info, nullptr))
        return o;
    o.image = std::make_unique<orx::PanoImage>(info.width, info.height, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
    o.ok = io.LoadImgRow(path.c_str(), io_panoimg_line, o.image.get(), info.width, info.height, true, &o.preview, 0,
                         1, &o.exif, sixteen, nullptr);
    return o;
}

std::string exifText(const orx::ExifInfo& e, int tag)
{
    char buf[256];
    return e.getExifTag(tag, buf, sizeof buf, nullptr) ? std::string(buf) : std::string("<missing>");
}

class ImageForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.reset(orx::test::makeRegistry());
        ASSERT_TRUE(io->problems().empty());
    }
    TempDir dir;
    std::unique_ptr<ImageIO> io;
};

TEST_F(ImageForms, LoadIntoSourceImageTakesPixelsProfileAndExif)
{
    for (bool sixteen : {false, true}) {
        TestImage src = TestImage::synthetic(61, 37, sixteen, 5);
        orx::_SimpleImage lines = src.source();
        std::vector<uint8_t> icc = orx::test::sampleIccProfile();
        orx::test::ExifStore exif;
        std::vector<uint8_t> block = orx::test::sampleExifBlock();
        exif.block = orx::palloc(int(block.size()));
        std::memcpy(exif.block, block.data(), block.size());
        const std::string path = dir.file(sixteen ? "load16.tif" : "load8.tif");
        ASSERT_TRUE(io->saveLines(&lines, &exif, path.c_str(), io->tiffId, nullptr, icc.data(), int(icc.size())));

        Opened o = open(*io, path, sixteen);
        ASSERT_TRUE(o.ok) << sixteen;
        EXPECT_EQ(o.preview.width, 61);
        EXPECT_EQ(o.preview.height, 37);
        EXPECT_EQ(o.preview.formatId, io->tiffId);
        EXPECT_EQ(o.preview.bitDepth, sixteen ? 64 : 0);
        EXPECT_EQ(maxDifference(*o.image, src), 0);
        ASSERT_EQ(o.image->iccProfileLength, int(icc.size()));
        EXPECT_EQ(std::memcmp(o.image->iccProfile, icc.data(), icc.size()), 0);
        EXPECT_GT(o.exif.tagCount(), 4);
        EXPECT_GT(o.exif.rawBlockLength(), 16);
        EXPECT_NE(exifText(o.exif, 271), "<missing>"); // Make

        // A second load replaces the profile; a file without one clears it.
        const std::string bare = dir.file(sixteen ? "bare16.tif" : "bare8.tif");
        ASSERT_TRUE(io->saveAsTIFF(&lines, bare.c_str(), nullptr, 0));
        orx::_PreviewStruct pv;
        ASSERT_TRUE(io->LoadImgRow(bare.c_str(), io_panoimg_line, o.image.get(), 61, 37, true, &pv, 0, 1, nullptr,
                                   sixteen, nullptr));
        EXPECT_EQ(o.image->iccProfileLength, 0);
        EXPECT_EQ(o.image->iccProfile, nullptr);
    }
}

TEST_F(ImageForms, PreviewInfoAndTryPreviewWithSourceImage)
{
    TestImage src = TestImage::synthetic(20, 10, false, 2);
    orx::_SimpleImage lines = src.source();
    const std::string path = dir.file("p.tif");
    ASSERT_TRUE(io->saveAsTIFF(&lines, path.c_str(), nullptr, 0));
    orx::PanoImage img(20, 10, orx::PT_BGRA8);
    orx::ExifInfo exif;
    orx::_PreviewStruct pv;
    ASSERT_TRUE(io->PreviewInfo(path.c_str(), io_panoimg_line, &img, 20, 10, true, &pv, &exif));
    EXPECT_EQ(pv.width, 20);
    EXPECT_EQ(maxDifference(img, src), 0);
    EXPECT_TRUE(io->tryPreview(path.c_str(), io_panoimg_line, &img, 20, 10, true, io->tiffId, false, nullptr));
    EXPECT_FALSE(io->tryPreview(path.c_str(), io_panoimg_line, &img, 20, 10, true, -1, false, nullptr));
    const std::string junk = dir.file("junk.tif");
    orx::test::writeFile(junk, "not an image");
    EXPECT_FALSE(io->LoadImgRow(junk.c_str(), io_panoimg_line, &img, 20, 10, true, &pv, 0, 1, &exif, false, nullptr));
}

} // namespace
