// The source-image forms of the registry: photographs saved from and loaded
// into orx::PanoImage through the real modules, with profile, EXIF and XMP.

#include "app/shell/host/host_hooks.h"
#include "core/project/metadata/exif_info.h"
#include "core/project/metadata/location_information.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "platform/formats/detail/exif.h"
#include "tests/io/color_test_profiles.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

using orx::test::TempDir;
using orx::test::TestImage;

namespace {

// Largest channel difference between a source image and a test image of the same size.
int maxDifference(orx::PanoImage& a, TestImage& b)
{
    // Size and depth are taken from b alone, so a must have at least its rows and columns and the
    // same bytes per pixel.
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
    // Stays false when either the size query or the pixel load fails. After a failed size query
    // image is null as well, so tests check this before they touch the image.
    bool ok = false;
    orx::_PreviewStruct preview{};
    std::unique_ptr<orx::PanoImage> image;
    orx::ExifInfo exif;
};

Opened open(ImageIO& io, const std::string& path, bool sixteen)
{
    Opened o;
    orx::_PreviewStruct info;
    // Without a line procedure this call only has to fill in the size, which is needed to allocate
    // the image that the second call delivers rows into.
    if (!io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &info, nullptr))
        return o;
    // The depth follows the caller's wish and not the file, so an 8-bit file opened with sixteen
    // set still fills a 16-bit image.
    o.image = std::make_unique<orx::PanoImage>(info.width, info.height, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
    o.ok = io.LoadImgRow(path.c_str(), io_panoimg_line, o.image.get(), info.width, info.height, true, &o.preview, 0,
                         1, &o.exif, sixteen, nullptr);
    return o;
}

std::string exifText(const orx::ExifInfo& e, int tag)
{
    char buf[256];
    // A missing tag becomes a visible marker, so a failed comparison prints that the tag was
    // absent instead of an empty text.
    return e.getExifTag(tag, buf, sizeof buf, nullptr) ? std::string(buf) : std::string("<missing>");
}

class ImageForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.reset(orx::test::makeRegistry());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // count on modules that were bound without a problem.
        ASSERT_TRUE(io->problems().empty());
    }
    // Members are destroyed in reverse order, so the registry goes before the folder its files
    // were written to.
    TempDir dir;
    std::unique_ptr<ImageIO> io;
};

// Saves a TestImage as TIFF with a profile and an EXIF block, loads it into a PanoImage, and then
// loads a plain file into that same image to see the old profile go.
TEST_F(ImageForms, LoadIntoSourceImageTakesPixelsProfileAndExif)
{
    for (bool sixteen : {false, true}) {
        TestImage src = TestImage::synthetic(61, 37, sixteen, 5);
        orx::_SimpleImage lines = src.source();
        std::vector<uint8_t> icc = orx::test::sampleIccProfile();
        orx::test::ExifStore exif;
        std::vector<uint8_t> block = orx::test::sampleExifBlock();
        // The store's destructor releases the block with pfree, so it is allocated here with
        // palloc rather than pointed at the vector.
        exif.block = orx::palloc(int(block.size()));
        std::memcpy(exif.block, block.data(), block.size());
        const std::string path = dir.file(sixteen ? "load16.tif" : "load8.tif");
        ASSERT_TRUE(io->saveLines(&lines, &exif, path.c_str(), io->tiffId, nullptr, icc.data(), int(icc.size())));

        Opened o = open(*io, path, sixteen);
        ASSERT_TRUE(o.ok) << sixteen;
        EXPECT_EQ(o.preview.width, 61);
        EXPECT_EQ(o.preview.height, 37);
        EXPECT_EQ(o.preview.formatId, io->tiffId);
        // An 8-bit file is reported with depth 0, so code that tests bitDepth has to take 0 as the
        // 8-bit case.
        EXPECT_EQ(o.preview.bitDepth, sixteen ? 64 : 0);
        // The comparison covers the transparency channel too, and TIFF must bring back all four
        // channels exactly.
        EXPECT_EQ(maxDifference(*o.image, src), 0);
        ASSERT_EQ(o.image->iccProfileLength, int(icc.size()));
        EXPECT_EQ(std::memcmp(o.image->iccProfile, icc.data(), icc.size()), 0);
        EXPECT_GT(o.exif.tagCount(), 4);
        EXPECT_GT(o.exif.rawBlockLength(), 16);
        EXPECT_EQ(exifText(o.exif, 271), "OrxCam");

        // A second load replaces the profile; a file without one clears it.
        const std::string bare = dir.file(sixteen ? "bare16.tif" : "bare8.tif");
        ASSERT_TRUE(io->saveAsTIFF(&lines, bare.c_str(), nullptr, 0));
        orx::_PreviewStruct pv;
        ASSERT_TRUE(io->LoadImgRow(bare.c_str(), io_panoimg_line, o.image.get(), 61, 37, true, &pv, 0, 1, nullptr,
                                   sixteen, nullptr));
        // Both the length and the pointer have to be reset, since this image still held the
        // profile of the first load.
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
    // Unlike the size query in open(), this call passes a line procedure and an image, so it has
    // to deliver the pixels as well.
    ASSERT_TRUE(io->PreviewInfo(path.c_str(), io_panoimg_line, &img, 20, 10, true, &pv, &exif));
    EXPECT_EQ(pv.width, 20);
    EXPECT_EQ(maxDifference(img, src), 0);
    EXPECT_TRUE(io->tryPreview(path.c_str(), io_panoimg_line, &img, 20, 10, true, io->tiffId, false, nullptr));
    // The id -1 names no format, so there is no loader to try and the call must answer false
    // although the file is good.
    EXPECT_FALSE(io->tryPreview(path.c_str(), io_panoimg_line, &img, 20, 10, true, -1, false, nullptr));
    const std::string junk = dir.file("junk.tif");
    orx::test::writeFile(junk, "not an image");
    // The name picks the TIFF loader first, but the content suits no loader, so the load has to
    // fail after all of them have been tried.
    EXPECT_FALSE(io->LoadImgRow(junk.c_str(), io_panoimg_line, &img, 20, 10, true, &pv, 0, 1, &exif, false, nullptr));
}

// A smooth, opaque "photograph": sky-like gradients with a few soft shapes,
// so that the lossy format can be held to a tight tolerance.
std::unique_ptr<orx::PanoImage> photograph(int w, int h, bool sixteen)
{
    auto img = std::make_unique<orx::PanoImage>(w, h, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
    img->dpi = 300.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // hill stays between 0 and 1, which keeps all three colours between 0.2 and 0.9; the
            // clamp below matters only if these formulas change. At x = 0, y = 0 hill is 0.5 and
            // c[1] is 0.55, stored as 140 in 8 bits or 36044 in 16.
            const double hill = 0.5 + 0.5 * std::sin(6.0 * u) * std::cos(4.0 * v);
            const double c[3] = {0.2 + 0.6 * v * hill, 0.3 + 0.5 * hill, 0.9 - 0.6 * v};
            for (int k = 0; k < 3; ++k) {
                const double val = std::clamp(c[k], 0.0, 1.0);
                if (sixteen)
                    reinterpret_cast<uint16_t*>(img->rows[y])[4 * x + k] = uint16_t(std::lround(val * 65535));
                else
                    img->rows[y][4 * x + k] = uint8_t(std::lround(val * 255));
            }
            // The fourth channel holds transparency, so 0 is opaque. JPEG has no such channel, and
            // any other value here would be lost in that format and break the comparison of all
            // four channels.
            if (sixteen)
                reinterpret_cast<uint16_t*>(img->rows[y])[4 * x + 3] = 0;
            else
                img->rows[y][4 * x + 3] = 0;
        }
    return img;
}

// Largest channel difference of colour and transparency, in the images' own units.
int maxDifference(orx::PanoImage& a, orx::PanoImage& b)
{
    // Each image is read at its own depth but the values are not scaled to each other, so a
    // meaningful result needs two images of equal depth. The size comes from a.
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < a.width * 4; ++i) {
            const int va = a.bytesPerPixel == 8 ? reinterpret_cast<uint16_t*>(a.rows[y])[i] : a.rows[y][i];
            const int vb = b.bytesPerPixel == 8 ? reinterpret_cast<uint16_t*>(b.rows[y])[i] : b.rows[y][i];
            worst = std::max(worst, std::abs(va - vb));
        }
    return worst;
}

orx::ExifInfo cameraExif()
{
    // Only the raw block is filled and no tag is added, so the texts a test reads back from a
    // saved file must have come out of this block.
    orx::ExifInfo e;
    const std::vector<uint8_t> block = orx::test::sampleExifBlock();
    e.rawBlock = orx::palloc(int(block.size()));
    std::memcpy(e.rawBlock, block.data(), block.size());
    return e;
}

// Each saver writes the same picture in both depths, and open() then reads the file through the
// registry's own choice of loader. Pixels, profile, EXIF texts and XMP all have to arrive
// together.
TEST_F(ImageForms, PhotographSurvivesEverySaverWithProfileExifAndXmp)
{
    struct Case {
        const char* name;
        bool sixteenKept; // the format stores 16 bits a channel
        int tolerance8;   // largest 8-bit channel error
        const char* readBy = nullptr; // the loader the file's extension picks, when another
    };
    // Every saver of the build; the lossy one within a tight bound.
    const Case cases[] = {
        {"Tagged Image File Format (TIFF)", true, 0},
        {"BigTIFF", true, 0, "Tagged Image File Format (TIFF)"},
        {"Adobe Photoshop", true, 0},
        {"Photoshop Large Document", true, 0},
        {"Portable Network Graphics (PNG)", true, 0},
        {"JPEG Image", false, 6},
    };
    int savers = 0;
    for (int id = 0; id < io->formatCount(); ++id)
        savers += io->isSaver(id) ? 1 : 0;
    // Ties the table to the build: a new saver module fails here until it gets a case of its own.
    ASSERT_EQ(savers, int(std::size(cases)));

    const std::vector<uint8_t> icc = orx::test::sampleIccProfile();
    const std::string xmp = orx::test::sampleXmp();
    // Formats are looked up by name, so the table does not depend on the order of the ids. An
    // unknown name gives -1, which the check in the loop reports.
    auto idOf = [&](const char* name) {
        for (int i = 0; i < io->formatCount(); ++i)
            if (io->getFileFormatName(i) == name)
                return i;
        return -1;
    };
    for (const Case& c : cases) {
        const int id = idOf(c.name);
        ASSERT_GE(id, 0) << c.name;
        ASSERT_TRUE(io->isSaver(id)) << c.name;
        const std::string filter = io->getFilter(id);
        // The description also contains patterns, so the search starts behind the bar. From "...
        // (*.tif;*.tiff)|*.tif;*.tiff" this yields "tif;*.tiff", and the cut at the first
        // separator below leaves "tif".
        const std::string ext = filter.substr(filter.find("*.", filter.find('|')) + 2);
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sixteen ? " 16-bit" : " 8-bit"));
            auto photo = photograph(97, 64, sixteen);
            // The image's own profile differs from the one embedded and must stay.
            photo->iccProfileLength = 4;
            photo->iccProfile = orx::talloc(4);
            std::memcpy(photo->iccProfile, "own!", 4);
            orx::ExifInfo exif = cameraExif();
            const std::string path =
                dir.file(std::string("photo") + std::to_string(id) + (sixteen ? "_16." : "_8.") +
                         ext.substr(0, ext.find_first_of(";| ")));
            ASSERT_TRUE(io->save(photo.get(), &exif, path.c_str(), id, xmp.c_str(),
                                 const_cast<unsigned char*>(icc.data()), int(icc.size())));
            // This is a fatal check because the comparison after it reads four bytes from the
            // profile.
            ASSERT_EQ(photo->iccProfileLength, 4);
            EXPECT_EQ(std::memcmp(photo->iccProfile, "own!", 4), 0);

            Opened o = open(*io, path, sixteen);
            ASSERT_TRUE(o.ok);
            EXPECT_EQ(o.preview.formatId, c.readBy ? idOf(c.readBy) : id);
            EXPECT_EQ(o.preview.width, 97);
            EXPECT_EQ(o.preview.height, 64);
            // Only a 16-bit picture in a format that keeps 16 bits reports 64; the JPEG made from
            // a 16-bit picture is an 8-bit file and reports 0.
            EXPECT_EQ(o.preview.bitDepth, sixteen && c.sixteenKept ? 64 : 0);
            // One 8-bit step is 257 on the 16-bit scale, as 255 * 257 = 65535. For a 16-bit
            // picture saved as JPEG the bound is 6 * 257 + 256 = 1798, where the added 256 allows
            // for the low byte dropped on the way to 8 bits. The other formats must match exactly.
            const int tolerance = sixteen ? (c.sixteenKept ? 0 : c.tolerance8 * 257 + 256) : c.tolerance8;
            EXPECT_LE(maxDifference(*photo, *o.image), tolerance);
            ASSERT_EQ(o.image->iccProfileLength, int(icc.size()));
            EXPECT_EQ(std::memcmp(o.image->iccProfile, icc.data(), icc.size()), 0);
            EXPECT_EQ(exifText(o.exif, 271), "OrxCam");
            EXPECT_EQ(exifText(o.exif, 272), "Model 1");
            EXPECT_EQ(exifText(o.exif, 36867), "2026:12:21 10:11:12");
            EXPECT_GT(o.exif.rawBlockLength(), 16);
            // Only the presence of the RDF element is checked, so a saver may wrap or extend the
            // packet.
            EXPECT_NE(io->readXMPData(path.c_str()).find("rdf:RDF"), std::string::npos);
        }
    }
}

// A save names this program in the Software tag of the EXIF block it writes,
// and the tags read back give the container's values.
TEST_F(ImageForms, SavedExifNamesTheProgramAndReadsBack)
{
    using orx::fmt::ExifEntry;
    using orx::fmt::ExifIfd;
    auto ascii = [](ExifIfd ifd, uint16_t tag, const std::string& s) {
        ExifEntry e{ifd, tag, 2, uint32_t(s.size() + 1), {}};
        e.data.assign(s.c_str(), s.c_str() + s.size() + 1);
        return e;
    };
    auto rational = [](uint16_t tag, uint32_t n, uint32_t d) {
        ExifEntry e{ExifIfd::Exif, tag, 5, 1, std::vector<uint8_t>(8)};
        std::memcpy(e.data.data(), &n, 4);
        std::memcpy(e.data.data() + 4, &d, 4);
        return e;
    };
    // Tag 305 already holds a foreign text, so the test shows that a save replaces the value and
    // does not merely fill a gap.
    const std::vector<uint8_t> tiff = orx::fmt::buildExif(
        {ascii(ExifIfd::Main, 271, "OrxCam"), ascii(ExifIfd::Main, 305, "Camera firmware 1.02.003"),
         rational(33434, 1, 250), rational(33437, 56, 10), rational(37386, 35, 1)});
    for (const char* ext : {"tif", "jpg"}) {
        SCOPED_TRACE(ext);
        orx::ExifInfo exif;
        exif.rawBlock = orx::palloc(int(tiff.size() + 8));
        // Same layout as in sampleExifBlock(), which has no tag 305 and so cannot be used here:
        // two length bytes, high byte first, six marker bytes, then the TIFF structure.
        exif.rawBlock[0] = uint8_t((tiff.size() + 8) >> 8);
        exif.rawBlock[1] = uint8_t(tiff.size() + 8);
        std::memcpy(exif.rawBlock + 2, "Exif\0\0", 6);
        std::memcpy(exif.rawBlock + 8, tiff.data(), tiff.size());
        auto photo = photograph(40, 30, false);
        const std::string path = dir.file(std::string("exif.") + ext);
        ASSERT_TRUE(io->save(photo.get(), &exif, path.c_str(), ext[0] == 't' ? io->tiffId : io->jpegId, nullptr,
                             nullptr, 0));
        Opened o = open(*io, path, false);
        ASSERT_TRUE(o.ok);
        std::string software;
        // The list is walked to its end, so if the tag occurred twice the last value would be
        // compared.
        for (const orx::_exif_tag_info& t : o.exif.tagList)
            if (t.id == 305)
                software = t.value;
        EXPECT_EQ(software, "Orravix 2.6.7");
        double v = 0.0;
        std::string text;
        ASSERT_TRUE(o.exif.getExposureTime(v, text));
        // The stored pairs are turned into display texts: 1 and 250 give "1/250 s", and 56 and 10
        // give "f / 5.6" below.
        EXPECT_EQ(text, "1/250 s");
        ASSERT_TRUE(o.exif.getfNumber(v, text));
        EXPECT_EQ(text, "f / 5.6");
        ASSERT_TRUE(o.exif.getFocalLength(&v));
        EXPECT_DOUBLE_EQ(v, 35.0);
    }
}

// The panorama's GPS data replaces the source block: the saved file carries
// the container's tags, and the location reads back from it.
TEST_F(ImageForms, GpsTagsOfThePanoramaAreWrittenWithoutTheSourceBlock)
{
    for (int id : {io->tiffId, io->jpegId}) {
        SCOPED_TRACE(id);
        orx::ExifInfo exif = cameraExif();
        // The raw block already names the maker, but it is dropped further down, so whatever the
        // file should carry has to be in the container as tags.
        exif.addExifTag(271, "Make", "OrxCam", nullptr);
        // The numerator and denominator take the first two of the six raw values; the rest are
        // zero.
        const unsigned focal[6] = {35, 1};
        exif.addExifTag(37386, "FocalLength", "35", focal);
        orx::LocationInformation where;
        ASSERT_TRUE(where.setLatitude("-33.8568"));
        ASSERT_TRUE(where.setLongitude("151.2153"));
        ASSERT_TRUE(where.setAltitude("58"));
        ASSERT_TRUE(where.setDirection("-10"));
        where.insertGPSData(&exif);
        // With the block gone the save can only build its EXIF data from the container's tags,
        // which is what the checks after loading rely on.
        ASSERT_EQ(exif.rawBlock, nullptr);
        auto photo = photograph(40, 30, false);
        // The name has no extension, so the loader is not picked by name and has to be found by
        // trying the formats in turn.
        const std::string path = dir.file("gps" + std::to_string(id));
        ASSERT_TRUE(io->save(photo.get(), &exif, path.c_str(), id, nullptr, nullptr, 0));
        Opened o = open(*io, path, false);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(exifText(o.exif, 271), "OrxCam");
        double f = 0.0;
        ASSERT_TRUE(o.exif.getFocalLength(&f));
        EXPECT_EQ(f, 35.0);
        orx::LocationInformation back;
        back.extractGPSData(&o.exif);
        ASSERT_TRUE(back.positionSet && back.altitudeSet && back.directionSet);
        // EXIF keeps an angle as unsigned rationals with the hemisphere in a separate tag, so the
        // sign must be restored from there and a small rounding error is allowed.
        EXPECT_NEAR(back.latitude, -33.8568, 1e-6);
        EXPECT_NEAR(back.longitude, 151.2153, 1e-6);
        EXPECT_DOUBLE_EQ(back.altitude, 58.0);
        // A direction is brought into the range of a full circle: -10 + 360 = 350.
        EXPECT_DOUBLE_EQ(back.direction, 350.0);
    }
}

// The record's line procedure is the colour management's own line transform.
TEST(ImageFormsColour, RecordLineProcedureIsTheColourManagementTransform)
{
    orx::ColorManagement::init();
    std::vector<unsigned char> wide = orx::test::takeProfileBytes(orx::test::createWideProfile());
    orx::ColorManagement cm;
    cm.setMemoryInputProfile(wide.data(), int(wide.size()));
    void* toSrgb = cm.getConvertTosRGBTransform();
    ASSERT_NE(toSrgb, nullptr);
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    // The record is a static member of ImageIO, so it is set up through this registry but read
    // through the class name below.
    io->InitRecord(nullptr, nullptr, toSrgb);
    ASSERT_EQ(ImageIO::fRecord.colorLine, &ImageIO::CmsBGRALineProc);
    for (int n : {1, 7, 64, 1000}) {
        std::vector<unsigned char> line = orx::test::testLine(unsigned(n), n);
        // Both procedures work on four bytes a pixel, so the line is brought to exactly n pixels
        // before it is copied.
        line.resize(size_t(n) * 4);
        std::vector<unsigned char> expected = line;
        orx::ColorManagement::applyTransformLine(toSrgb, expected.data(), 0, n);
        // A single pixel may happen to come through unchanged, so only longer lines are required
        // to differ. Without this check two procedures that do nothing would pass as equal.
        if (n > 1) {
            ASSERT_NE(expected, line) << n; // the transform changes colours
        }
        ImageIO::fRecord.colorLine(ImageIO::fRecord.colorTransform, line.data(), n);
        EXPECT_EQ(line, expected) << n;
    }
    // A null transform leaves the line alone.
    std::vector<unsigned char> line = orx::test::testLine(3, 16);
    const std::vector<unsigned char> before = line;
    ImageIO::CmsBGRALineProc(nullptr, line.data(), int(line.size() / 4));
    EXPECT_EQ(line, before);
}

// Saving as JPEG with a transform bakes the colours into the pixels and leaves the profile out,
// while saving as TIFF keeps the pixels and embeds the profile.
TEST_F(ImageForms, JpegConvertsLinesAndEmbedsNoProfileTiffEmbedsTheImagesOwn)
{
    orx::ColorManagement::init();
    std::vector<unsigned char> wide = orx::test::takeProfileBytes(orx::test::createWideProfile());
    orx::ColorManagement cm;
    cm.setMemoryInputProfile(wide.data(), int(wide.size()));
    auto photo = photograph(64, 48, false);
    photo->iccProfileLength = int(wide.size());
    photo->iccProfile = orx::talloc(uint32_t(wide.size()));
    std::memcpy(photo->iccProfile, wide.data(), wide.size());
    const std::string jpg = dir.file("srgb.jpg");
    ASSERT_TRUE(io->saveAsJPEG(photo.get(), jpg.c_str(), cm.getConvertTosRGBTransform()));
    ASSERT_EQ(photo->iccProfileLength, int(wide.size())); // the image keeps its profile
    Opened o = open(*io, jpg, false);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.image->iccProfileLength, 0);
    // The pixels are those of the transform, within the codec's error.
    auto converted = photograph(64, 48, false);
    // photograph() gives the same pixels for the same arguments, so transforming a fresh copy in
    // place yields what the file should hold.
    for (int y = 0; y < 48; ++y)
        orx::ColorManagement::applyTransformLine(cm.getConvertTosRGBTransform(), converted->rows[y], 0, 64);
    // Averages over all four channels. The mean is used because a lossy codec can miss single
    // values by much more than it misses the picture as a whole.
    auto mean = [](orx::PanoImage& a, orx::PanoImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height; ++y)
            for (int i = 0; i < a.width * 4; ++i)
                sum += std::abs(int(a.rows[y][i]) - int(b.rows[y][i]));
        return sum / (a.width * a.height * 4.0);
    };
    EXPECT_LT(mean(*converted, *o.image), 1.5);
    // Guards against a save that skips the transform: the untouched photograph must be more than
    // three times as far from the file as the converted one. With a mean of 0.5 for the latter,
    // the former has to exceed 1.5.
    EXPECT_GT(mean(*photo, *o.image), 3 * mean(*converted, *o.image));

    for (bool sixteen : {false, true}) {
        auto p = photograph(30, 20, sixteen);
        p->iccProfileLength = int(wide.size());
        p->iccProfile = orx::talloc(uint32_t(wide.size()));
        std::memcpy(p->iccProfile, wide.data(), wide.size());
        const std::string tif = dir.file(sixteen ? "own16.tif" : "own8.tif");
        // No profile is passed in this call, so the one found in the file can only come from the
        // image itself.
        ASSERT_TRUE(io->saveAsTIFF(p.get(), tif.c_str()));
        Opened t = open(*io, tif, sixteen);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.preview.bitDepth, sixteen ? 64 : 0);
        EXPECT_EQ(maxDifference(*p, *t.image), 0);
        // The lengths have to agree before the comparison, which reads that many bytes from both
        // buffers.
        ASSERT_EQ(t.image->iccProfileLength, int(wide.size()));
        EXPECT_EQ(std::memcmp(t.image->iccProfile, wide.data(), wide.size()), 0);
    }
}

// Each failed save has to answer false and raise exactly one message, whichever of the three save
// functions is used.
TEST_F(ImageForms, FailedSavesReportOnceAndAnswerFalse)
{
    int boxes = 0;
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    host.showError = [&](const std::wstring& title, const std::wstring& text) {
        ++boxes;
        EXPECT_EQ(title, L"Fehler");
        // rfind with position 0 tests for a prefix, because the message goes on with the reason
        // the system gives.
        EXPECT_EQ(text.rfind(L"Fehler beim Speichern! Bild wurde nicht gespeichert.", 0), 0u);
    };
    ImageIO reg(nullptr, nullptr, host);
    auto photo = photograph(16, 16, false);
    const std::string nowhere = dir.file("missing/folder/x.tif");
    EXPECT_FALSE(reg.save(photo.get(), nullptr, nowhere.c_str(), reg.tiffId, nullptr, nullptr, 0));
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(reg.saveAsJPEG(photo.get(), dir.file("missing/x.jpg").c_str(), nullptr));
    EXPECT_FALSE(reg.saveAsTIFF(photo.get(), nowhere.c_str()));
    // One message came from the first save and one from each of the two after it.
    EXPECT_EQ(boxes, 3);
    // An image without pixels is refused before any module sees it.
    orx::PanoImage empty(16, 16, orx::PT_BGRA8);
    empty.freeMemory();
    EXPECT_FALSE(reg.save(&empty, nullptr, dir.file("e.tif").c_str(), reg.tiffId, nullptr, nullptr, 0));
    EXPECT_EQ(boxes, 4);
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.tif")));
    // The pointer is static and shared by all registries, so it must not be left set once the
    // saves are over, even though they failed.
    EXPECT_EQ(ImageIO::Exif_Info, nullptr);
}

// Without its own hook the registry uses the host's error end; without that
// it shows nothing and keeps the text.
TEST_F(ImageForms, FailedSaveGoesToTheHostHooksOrIsKept)
{
    // showError is deliberately left unset, since a hook of the registry's own would take the
    // message before the host's does.
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    ImageIO reg(nullptr, nullptr, host);
    auto photo = photograph(16, 16, false);
    const std::string nowhere = dir.file("missing/folder/x.tif");
    const std::wstring expected = L"Fehler beim Speichern! Bild wurde nicht gespeichert.\nNo such file or directory";

    std::wstring boxText, boxTitle;
    // The hooks are global, so anything an earlier test installed is cleared first.
    orx::hostHooks() = {};
    // Text comes first and title second here, the reverse of ImageIOHost::showError.
    orx::hostHooks().messageBoxError = [&](const std::wstring& text, const std::wstring& title) {
        boxText = text;
        boxTitle = title;
        return 1;
    };
    EXPECT_FALSE(reg.saveAsTIFF(photo.get(), nowhere.c_str()));
    EXPECT_EQ(boxText, expected);
    EXPECT_EQ(boxTitle, L"Fehler");

    // Clearing the hooks leaves the next registry with no place to show an error. It also removes
    // the lambda before the local strings it refers to go out of scope.
    orx::hostHooks() = {};
    ImageIO bare(nullptr, nullptr, host);
    EXPECT_TRUE(bare.lastError().empty());
    EXPECT_FALSE(bare.saveAsTIFF(photo.get(), nowhere.c_str()));
    EXPECT_EQ(bare.lastError(), expected);
}

// The image forms of the size rules use the image's size and 4 or 8 bytes a pixel.
TEST_F(ImageForms, SizeRulesOfAnImage)
{
    orx::PanoImage small(100, 50, orx::PT_BGRA16);
    EXPECT_FALSE(io->checkForLimitedOutputFormats(&small));
    io->SetupSaveFilter(&small);
    // The last id belongs to the RAW loader, which cannot save, so the position answered for it is
    // the number of savers below it.
    const int savers = io->saveIndex(&small, io->formatCount() - 1);
    EXPECT_EQ(savers, 6);
    // Positions in the save filter count from 1, and turning one into an id and back must give the
    // same position.
    for (int pos = 1; pos <= savers; ++pos)
        EXPECT_EQ(io->saveIndex(&small, io->saveIndexToID(&small, pos)), pos);
    // A position past the end answers 1, and the id -1 below answers position 0, so neither case
    // needs an error value.
    EXPECT_EQ(io->saveIndexToID(&small, savers + 1), 1);
    EXPECT_EQ(io->saveIndex(&small, -1), 0);
}

} // namespace
