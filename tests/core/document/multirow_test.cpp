// The multi-row document: working-copy scale, full-size temporary files,
// image-list operations, display sizes, detection quality and restore points.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/detection/registration_config.h"
#include "core/document/detail/temp_file.h"
#include "core/document/panorama_multirow.h"
#include "core/project/metadata/exif_info.h"
#include "core/registration/adjust/bad_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

// Used to work out the expected panorama widths below, where a full turn at plane distance d is 2
// * kPi * d pixels wide.
constexpr double kPi = 3.14159265358979323846;

// Reaches the state that only the stitch and render stages set.
class TestDoc : public PanoramaMultiRow {
public:
    using PanoramaMultiRow::PanoramaMultiRow;
    // Takes ownership of p and frees the result held before, so p must come from new and must not
    // be the pointer already stored. Neither the status nor the display size is updated here;
    // tests call setStatus and a size-changing method afterwards.
    void setResult(PanoImage* p)
    {
        delete result_;
        result_ = p;
    }
    // Writes the field directly, without going through EditMode, so no display flag is saved or
    // restored on the way. The edit-mode tests depend on that to set up a state in isolation.
    void forceEditMode(int m) { editMode_ = m; }
};

// A grey w x h image whose EXIF record names a focal length.
PanoImage* imageWithFocal(const std::string& name, double focal, int w = 40, int h = 30)
{
    PanoImage* p = namedImage(name, w, h);
    p->exif = new ExifInfo();
    // The focal length is stored as a fraction over 100, rounded to the nearest hundredth: 24.0
    // becomes 2400.5, is cut to 2400, and reads back as 2400/100. The remaining four elements are
    // zero.
    const unsigned raw[6] = {unsigned(focal * 100 + 0.5), 100};
    p->exif->addExifTag(ExifInfo::kTagFocalLength, "FocalLength", "", raw);
    return p;
}

// Pixel (0, 0) as a word, 0xTTRRGGBB.
uint32_t firstPixel(const PanoImage* p)
{
    // Copying the bytes avoids an alignment or aliasing problem with the row pointer. On a
    // little-endian host the byte at offset 3 becomes the top one, which is why the fill loops
    // below clear 4 * x + 3 to get a top byte of 0.
    uint32_t v;
    std::memcpy(&v, p->rows[0], 4);
    return v;
}

// Gives each test its own temporary folder and a recording host. Documents are locals of the test
// bodies, so they are destroyed, and remove their files, while dir and rec still exist.
class MultiRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // create_directory applies the umask, so the mode is set explicitly afterwards to be
        // exactly 0700 on every machine.
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        // The number passed here comes back in hexadecimal, as 4d52, in the temporary file names
        // that a test below matches.
        installHost(tmp().string() + "/", 0x4d52, &rec);
        // This budget decides the working-copy scale: a first image of more than 600,000 pixels is
        // reduced. At the default 40 x 30 of make it has no effect, so working copies there keep
        // their size.
        sconfig->PreviewPixels = 600000;
    }
    // The setting lives outside the fixture, so it is put back to 0 for tests that run later in
    // the same process.
    void TearDown() override { sconfig->PreviewPixels = 0; }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }

    // One in-memory image per letter; a star after a letter selects it.
    std::unique_ptr<TestDoc> make(const std::string& spec, int w = 40, int h = 30)
    {
        // "A*BC*D" gives four images with A and C selected: a star is skipped as an image and only
        // read by looking one character ahead. The id 7 also appears in the names of the temporary
        // files.
        auto doc = std::make_unique<TestDoc>(L"mr", 7);
        for (size_t i = 0; i < spec.size(); ++i) {
            if (spec[i] == '*')
                continue;
            PanoImage* p = doc->addImage(namedImage(std::string(1, spec[i]), w, h), false, -1, false, false);
            EXPECT_NE(p, nullptr);
            if (p)
                p->selected = i + 1 < spec.size() && spec[i + 1] == '*';
        }
        return doc;
    }
    // The four lists run parallel and every full-size file exists.
    void expectParallel(PanoramaMultiRow& doc)
    {
        // The counts are asserted before the loop because it indexes the other lists by the
        // working image's position. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        ASSERT_EQ(doc.fullsizeImageCount(), doc.imageCount());
        ASSERT_EQ(doc.thumbnailImageCount(), doc.imageCount());
        for (int i = 0; i < doc.imageCount(); ++i) {
            EXPECT_EQ(doc.fullsizeImage(i)->fileName, doc.image(i)->fileName);
            EXPECT_TRUE(std::filesystem::exists(doc.fullsizeTmpFile(i).path)) << i;
        }
    }

    TempDir dir;
    HostRecorder rec;
};

// Pins the state before any image is added. It also shows that the document has its own copy of
// the registration settings: its detection image size is 700 while the global block stays at 750.
TEST_F(MultiRow, NewDocumentDefaultsAndTheConversionConstructor)
{
    TestDoc doc(L"Projekt 3", 5);
    EXPECT_EQ(doc.getPanoMode(), kPanoMultiRow);
    EXPECT_EQ(doc.getDisplayMode(), 0);
    EXPECT_EQ(doc.getThumbsPerRow(), 4);
    EXPECT_TRUE(doc.getSphericalDisplay());
    EXPECT_EQ(doc.hoverIndex(), -1);
    EXPECT_EQ(doc.graphWidth(), 100);
    EXPECT_EQ(doc.graphHeight(), 100);
    EXPECT_EQ(doc.workingScale(), 1.0);
    EXPECT_EQ(doc.detectionScale(), 1.0);
    EXPECT_FALSE(doc.exifAutoRotate());
    EXPECT_FALSE(doc.redetect());
    EXPECT_TRUE(doc.getConnectedImages()->empty());
    EXPECT_EQ(doc.cropSection().yawMax, 0.0);
    EXPECT_NE(doc.featureMatch(), nullptr);
    EXPECT_NE(doc.imageMatch(), nullptr);
    // The alignment settings follow the document's detection level (0),
    // not the global block's level 1.
    EXPECT_EQ(doc.detectionQuality(), 0);
    EXPECT_EQ(GlobalRegConfig.dhipImageSize, 750);
    EXPECT_EQ(doc.config()->registration.dhipImageSize, 700);
    EXPECT_EQ(doc.config()->registration.maxPairPoints, 15);

    PanoramaBase single(L"Einzeln", 9);
    // The conversion takes over name and id but not the mode, which becomes multi-row. A null
    // source is accepted too and gives id 0.
    PanoramaMultiRow converted(&single);
    EXPECT_EQ(converted.name(), L"Einzeln");
    EXPECT_EQ(converted.id(), 9);
    EXPECT_EQ(converted.getPanoMode(), kPanoMultiRow);
    PanoramaMultiRow none(nullptr);
    EXPECT_EQ(none.id(), 0);
}

TEST_F(MultiRow, TheCleanerRealignsThroughTheDocument)
{
    TestDoc doc(L"p", 1);
    // A document without images cannot be stitched: the realign fails and
    // leaves the status as it was, never "aligning" (3).
    for (int status : {5, 9, 12}) {
        // Several starting values are tried because a realign that always ended in one fixed
        // status could pass with a single one.
        doc.setStatus(status);
        EXPECT_FALSE(BadCPCleaner::realignPano(&doc));
        EXPECT_EQ(doc.getStatus(), status);
    }
}

// The scale is set once, by the first image, and then applied to every later one whatever its own
// size. It is a linear factor, the square root of budget over pixels: 600,000 / 2,400,000 = 0.25,
// so 0.5 per side.
TEST_F(MultiRow, FirstImageFixesTheWorkingCopyScale)
{
    // In the first row the 400 x 300 image is halved although it would fit the budget itself. In
    // the second the first image has 200,000 pixels; the scale stops at 1.0 instead of enlarging,
    // and the 2000 x 1200 image after it stays whole.
    struct Case {
        int w0, h0, w1, h1;
        double scale;
        int cw0, ch0, cw1, ch1;
    } cases[] = {
        {2000, 1200, 400, 300, 0.5, 1000, 600, 200, 150},   // 2,400,000 px over a 600,000 px budget
        {500, 400, 2000, 1200, 1.0, 500, 400, 2000, 1200},  // smaller than the budget
        {1000, 600, 100, 100, 1.0, 1000, 600, 100, 100},    // exactly the budget
    };
    for (const Case& c : cases) {
        TestDoc doc(L"p", 1);
        ASSERT_NE(doc.addImage(namedImage("A", c.w0, c.h0), false, 3, false, false), nullptr);
        ASSERT_NE(doc.addImage(namedImage("B", c.w1, c.h1), false, 3, false, false), nullptr);
        EXPECT_DOUBLE_EQ(doc.workingScale(), c.scale) << c.w0;
        EXPECT_EQ(doc.image(0)->width, c.cw0);
        EXPECT_EQ(doc.image(0)->height, c.ch0);
        EXPECT_EQ(doc.image(1)->width, c.cw1);
        EXPECT_EQ(doc.image(1)->height, c.ch1);
        EXPECT_EQ(doc.image(1)->bytesPerPixel, 4);
        // The originals keep their size but no pixels; their file holds them.
        EXPECT_EQ(doc.fullsizeImage(0)->width, c.w0);
        EXPECT_FALSE(doc.fullsizeImage(0)->hasStorage());
        EXPECT_FALSE(doc.fullsizeImage(1)->hasStorage());
        expectParallel(doc);
    }
}

// The first image has 6,000,000 pixels, so the scale is about 0.316. A side of 1 pixel would
// shrink to 0 with that factor, hence the lower limit of 1.
TEST_F(MultiRow, TinyImagesGetAtLeastOnePixel)
{
    TestDoc doc(L"p", 1);
    ASSERT_NE(doc.addImage(namedImage("A", 3000, 2000), false, -1, false, false), nullptr);
    ASSERT_NE(doc.addImage(namedImage("B", 1, 1), false, -1, false, false), nullptr);
    EXPECT_EQ(doc.image(1)->width, 1);
    EXPECT_EQ(doc.image(1)->height, 1);
}

TEST_F(MultiRow, FullSizeFilesAreNamedPrivateAndGoWithTheDocument)
{
    // Declared outside the inner block so that the paths outlive the document and can be checked
    // once it has been destroyed.
    std::vector<std::string> paths;
    {
        auto doc = make("ABC");
        // The fixed parts are the host number in hexadecimal and the document id from make; the
        // last group is captured to be compared with the image's position.
        const std::regex name("pan4d52_7_[0-9a-f]+_[0-9]+__fs_([0-9]+)\\.bmp");
        for (int i = 0; i < doc->imageCount(); ++i) {
            const _TmpImgFile f = doc->fullsizeTmpFile(i);
            std::smatch m;
            const std::string base = std::filesystem::path(f.path).filename().string();
            ASSERT_TRUE(std::regex_match(base, m, name)) << base;
            EXPECT_EQ(m[1], std::to_string(i)); // the image count before the insertion
            EXPECT_EQ(std::filesystem::path(f.path).parent_path(), tmp());
            EXPECT_FALSE(f.jpegCopy);
            struct stat st;
            ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
            // The mask drops the file-type bits from st_mode. Only the owner may read or write the
            // file.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            paths.push_back(f.path);
        }
        // The BMP holds the original's pixels.
        doc->SwapInFullsize(1);
        ASSERT_TRUE(doc->fullsizeImage(1)->hasStorage());
        EXPECT_EQ(firstPixel(doc->fullsizeImage(1)), 0x00404040u);
    }
    for (const std::string& p : paths)
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
    // Counting the whole folder also catches leftovers that were never listed in paths.
    EXPECT_EQ(fileCount(tmp()), 0);
}

TEST_F(MultiRow, JpegSourcesAreByteCopiesWithTheirOrientation)
{
    ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
    const std::string jpg = dir.file("turned.jpg"), tif = dir.file("plain.tif");
    // EXIF orientation 6 stands for a quarter turn, so the 120 x 80 file must show up as 80 x 120
    // in both the working and the full-size image.
    ASSERT_TRUE(writeJpeg(jpg, 120, 80, {24.0, "", 6, false}));
    ASSERT_TRUE(writeTiff(tif, 120, 80, false));
    std::vector<std::string> paths{jpg, tif};
    std::string jpgCopy, bmpCopy;
    {
        TestDoc doc(L"p", 1);
        // The megapixel limit never applies to a multi-row document.
        ASSERT_TRUE(doc.loadImages(&paths, true, nullptr, 3));
        EXPECT_TRUE(doc.exifAutoRotate());
        EXPECT_EQ(doc.config()->megapixelLimit, -1);
        ASSERT_EQ(doc.imageCount(), 2);
        // These are copies of the records, so their paths stay usable while the images are swapped
        // in and out.
        const _TmpImgFile a = doc.fullsizeTmpFile(0), b = doc.fullsizeTmpFile(1);
        EXPECT_TRUE(a.jpegCopy);
        EXPECT_EQ(a.orientation, 6);
        EXPECT_EQ(a.path.substr(a.path.size() - 4), ".jpg");
        // Equal bytes prove that the JPEG was not decoded and compressed again. That is why its
        // record has to carry the orientation, whereas the TIFF ends up as a BMP with orientation
        // 0.
        EXPECT_EQ(readFile(a.path), readFile(jpg));
        EXPECT_FALSE(b.jpegCopy);
        EXPECT_EQ(b.orientation, 0);
        EXPECT_EQ(b.path.substr(b.path.size() - 4), ".bmp");
        // Turned on loading; the byte copy is turned again when read back.
        EXPECT_EQ(doc.fullsizeImage(0)->width, 80);
        EXPECT_EQ(doc.image(0)->width, 80);
        EXPECT_EQ(doc.image(0)->height, 120);
        doc.SwapInFullsize(0);
        EXPECT_TRUE(doc.fullsizeImage(0)->hasStorage());
        EXPECT_EQ(doc.fullsizeImage(0)->width, 80);
        EXPECT_EQ(doc.fullsizeImage(0)->height, 120);
        doc.SwapOutFullsize(0);
        EXPECT_FALSE(doc.fullsizeImage(0)->hasStorage());
        doc.SwapInFullsize(2);  // outside: nothing
        doc.SwapOutFullsize(-1);
        // EXIF went with the working copies.
        EXPECT_NE(doc.image(0)->exif, nullptr);
        EXPECT_EQ(doc.fullsizeImage(0)->exif, nullptr);
        EXPECT_EQ(doc.exifFocalLength(), 24.0);
        jpgCopy = a.path;
        bmpCopy = b.path;
    }
    EXPECT_FALSE(std::filesystem::exists(jpgCopy));
    EXPECT_FALSE(std::filesystem::exists(bmpCopy));
}

// Three things must come together: the flag passed to loadImages, an orientation in the file, and
// an image in the connected list. Each of the last three rows takes away one of them.
TEST_F(MultiRow, ExifRotationIsReportedOnlyWithTheFlagAndAnOrientation)
{
    ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
    const std::string turned = dir.file("t.jpg"), plain = dir.file("p.jpg");
    ASSERT_TRUE(writeJpeg(turned, 60, 40, {0.0, "", 6, false}));
    ASSERT_TRUE(writeJpeg(plain, 60, 40, {}));
    struct Case {
        std::string file;
        bool flag;
        bool connect;
        bool rotated;
    } cases[] = {
        {turned, true, true, true},
        {turned, false, true, false},
        {turned, true, false, false},
        {plain, true, true, false},
    };
    for (const Case& c : cases) {
        TestDoc doc(L"p", 1);
        std::vector<std::string> paths{c.file};
        ASSERT_TRUE(doc.loadImages(&paths, c.flag, nullptr, -1));
        if (c.connect)
            doc.getConnectedImages()->push_back(doc.image(0));
        EXPECT_EQ(doc.areImagesExifRotated(), c.rotated) << c.file << c.flag << c.connect;
    }
}

// The two lookups treat an unknown image differently. getImageIndex answers 0, the same as for the
// first image, so callers cannot tell the two apart; getConnectedImageIndex answers -1.
TEST_F(MultiRow, ImageIndexes)
{
    auto doc = make("ABC");
    PanoImage foreign(10, 10, PT_BGRA8);
    EXPECT_EQ(doc->getImageIndex(&foreign), 0);
    EXPECT_EQ(doc->getImageIndex(doc->image(2)), 2);
    EXPECT_EQ(doc->getConnectedImageIndex(&foreign), -1);
    EXPECT_EQ(doc->getConnectedImageIndex(doc->image(0)), -1);
    // The connected order is C, A, so A is found at 1, its place in this list, and not at 0, its
    // place in the document.
    doc->getConnectedImages()->assign({doc->image(2), doc->image(0)});
    EXPECT_EQ(doc->getConnectedImageIndex(doc->image(0)), 1);
    EXPECT_EQ(doc->getConnectedImageIndex(doc->image(1)), -1);
}

TEST_F(MultiRow, FullWidthsFollowTheFirstConnectedImage)
{
    TestDoc doc(L"p", 1);
    doc.addImage(namedImage("A", 100, 60), false, -1, false, false);
    doc.addImage(namedImage("B", 2000, 1200), false, -1, false, false); // same scale 1.0
    // Without a connected image both widths fall back to 10.
    EXPECT_EQ(doc.getFullPreviewWidth(), 10.0);
    EXPECT_EQ(doc.getFullWidth(), 10.0);
    // Set on the working and the full-size image alike, so that both widths have the same 90
    // degrees to work from. The plane distance is 1000 / tan(45 degrees) = 1000, and the full turn
    // about 6283 pixels.
    doc.image(1)->orientation.hfov = 90.0;
    doc.fullsizeImage(1)->orientation.hfov = 90.0;
    doc.getConnectedImages()->push_back(doc.image(1));
    EXPECT_NEAR(doc.getFullPreviewWidth(), 2 * kPi * 1000.0, 1e-9);
    EXPECT_NEAR(doc.getFullWidth(), 2 * kPi * 1000.0, 1e-9);
    // A connected image that is not in the list is looked up as image 0.
    PanoImage foreign(50, 50, PT_BGRA8);
    foreign.orientation.hfov = 90.0;
    doc.getConnectedImages()->assign({&foreign});
    EXPECT_NEAR(doc.getFullPreviewWidth(), 2 * kPi * 25.0, 1e-9);
    // The preview width above uses the foreign image itself, 50 pixels wide at 90 degrees, giving
    // distance 25. The full width falls back to full-size image 0: 100 pixels at its unset field
    // of view of 45 degrees give a distance of about 120.7 and a width of about 758.
    EXPECT_NEAR(doc.getFullWidth(), 2 * kPi * 100.0 / (2 * std::tan(45.0 * kPi / 360.0)), 1e-9);
}

// Exchanging an index with itself succeeds and changes nothing; an index outside 0 to 3 is
// refused. The current index follows the image, not the slot: after exchanging 1 and 3, a current
// index of 1 becomes 3 and the reverse, while 2 stays.
TEST_F(MultiRow, ExchangeKeepsTheFourListsInStep)
{
    struct Case {
        int a, b;
        int current;
        bool ok;
        const char* after;
        int currentAfter;
    } cases[] = {
        {0, 0, 0, true, "ABCD", 0},  {-1, 2, 2, false, "ABCD", 2}, {0, 4, 0, false, "ABCD", 0},
        {1, 3, 1, true, "ADCB", 3},  {1, 3, 3, true, "ADCB", 1},   {1, 3, 2, true, "ADCB", 2},
    };
    for (const Case& c : cases) {
        auto doc = make("ABCD");
        doc->setStatus(10); // works in every status
        doc->setCurrentIndex(c.current);
        std::vector<PanoImage*> thumbs, fulls;
        std::vector<std::string> files;
        // Remembers which objects and files belong to which letter before the exchange, since the
        // check below expects the same pointers and paths in new places, not recreated ones.
        for (int i = 0; i < 4; ++i) {
            thumbs.push_back(doc->thumbnail(i));
            fulls.push_back(doc->fullsizeImage(i));
            files.push_back(doc->fullsizeTmpFile(i).path);
        }
        EXPECT_EQ(doc->Exchange(c.a, c.b), c.ok) << c.a << "," << c.b;
        EXPECT_EQ(order(*doc), c.after) << c.a << "," << c.b;
        EXPECT_EQ(doc->currentIndex(), c.currentAfter) << c.a << "," << c.b;
        const std::string after = c.after;
        for (int i = 0; i < 4; ++i) {
            // Turns the letter back into its old index: in "ADCB" position 1 holds D, so its
            // thumbnail, full-size image and file must be those formerly at 3.
            const int was = after[size_t(i)] - 'A';
            EXPECT_EQ(doc->thumbnail(i), thumbs[size_t(was)]);
            EXPECT_EQ(doc->fullsizeImage(i), fulls[size_t(was)]);
            EXPECT_EQ(doc->fullsizeTmpFile(i).path, files[size_t(was)]);
        }
        expectParallel(*doc);
    }
}

// Deleting is possible at status 0 and 1 and refused from 2 on. A refusal must leave the list, the
// files, the current index and the modified flag alone.
TEST_F(MultiRow, DeleteSelectedOnlyBeforeTheStitch)
{
    struct Case {
        int status;
        bool ok;
        const char* after;
    } cases[] = {{0, true, "BD"}, {1, true, "BD"}, {2, false, "ABCD"}, {5, false, "ABCD"}, {12, false, "ABCD"}};
    for (const Case& c : cases) {
        auto doc = make("A*BC*D");
        doc->setStatus(c.status);
        // Index 2 is C, which is itself deleted, so no current image remains and the index becomes
        // -1.
        doc->setCurrentIndex(2);
        const std::string fileA = doc->fullsizeTmpFile(0).path;
        EXPECT_EQ(doc->DeleteSelected(), c.ok) << c.status;
        EXPECT_EQ(order(*doc), c.after) << c.status;
        EXPECT_EQ(std::filesystem::exists(fileA), !c.ok) << c.status;
        EXPECT_EQ(doc->currentIndex(), c.ok ? -1 : 2);
        EXPECT_EQ(doc->isModified(), c.ok);
        expectParallel(*doc);
    }
}

TEST_F(MultiRow, DeletingTheFirstImageRereadsTheCameraData)
{
    TestDoc doc(L"p", 1);
    doc.addImage(imageWithFocal("A", 24.0), false, -1, false, false);
    doc.addImage(imageWithFocal("B", 50.0), false, -1, false, false);
    doc.addImage(imageWithFocal("C", 35.0), false, -1, false, false);
    ASSERT_EQ(doc.exifFocalLength(), 24.0);
    // Give the first image C's record: a re-read would now find 35 mm.
    std::swap(doc.image(0)->exif, doc.image(2)->exif);
    doc.image(2)->selected = true;
    ASSERT_TRUE(doc.DeleteSelected());
    EXPECT_EQ(doc.exifFocalLength(), 24.0); // not re-read
    doc.image(0)->selected = true;
    ASSERT_TRUE(doc.DeleteSelected());
    EXPECT_EQ(order(doc), "B");
    EXPECT_EQ(doc.exifFocalLength(), 50.0); // re-read from the new first image
}

// The connected list holds plain pointers, so an entry for B left behind would point to an image
// the document no longer has. After the deletion image(1) is C.
TEST_F(MultiRow, DeletedImagesLeaveTheConnectedList)
{
    auto doc = make("AB*C");
    doc->getConnectedImages()->assign({doc->image(0), doc->image(1), doc->image(2)});
    ASSERT_TRUE(doc->DeleteSelected());
    ASSERT_EQ(doc->getConnectedImages()->size(), 2u);
    EXPECT_EQ((*doc->getConnectedImages())[1], doc->image(1));
}

// Levels run from -1 to 3, and each one sets the registration values afresh. The redetect flag
// describes the latest accepted call only: raising the level sets it, and asking for the same
// level again clears it.
TEST_F(MultiRow, DetectionQuality)
{
    TestDoc doc(L"p", 1);
    doc.setDetectionQuality(1);
    doc.setDetectionQuality(2);
    EXPECT_EQ(doc.detectionQuality(), 2);
    EXPECT_TRUE(doc.redetect()); // larger detection images
    EXPECT_EQ(doc.config()->registration.maxPairPoints, 45);
    doc.setDetectionQuality(2);
    EXPECT_FALSE(doc.redetect()); // nothing changed
    doc.setDetectionQuality(7);   // not a level: ignored
    EXPECT_EQ(doc.detectionQuality(), 2);
    doc.setDetectionQuality(-1);
    EXPECT_EQ(doc.detectionQuality(), -1);
    EXPECT_EQ(doc.config()->registration.dhipImageSize, 480);

    doc.setDetectionQuality(2);
    doc.enhanceDetectionQuality();
    EXPECT_EQ(doc.detectionQuality(), 3);
    EXPECT_TRUE(doc.redetect());
    // At the top level it stays, and the settings are still derived again.
    doc.config()->registration.ransacIterations = 5;
    doc.enhanceDetectionQuality();
    EXPECT_EQ(doc.detectionQuality(), 3);
    EXPECT_EQ(doc.config()->registration.ransacIterations, 2000);
    EXPECT_FALSE(doc.redetect());
}

// Thumbnails sit in a grid with 4 pixels around each: n columns are n * 200 + 4 wide and m rows m
// * 200 + 4 high. Five images at four per row need two rows, so 804 x 404. Fewer images than
// columns narrow the grid, and 0 per row counts as 1.
TEST_F(MultiRow, SizeByDisplayModeAndStatus)
{
    const int T = 196;
    struct Case {
        const char* images;
        int perRow;
        int mode;
        int status;
        int w, h;
    } cases[] = {
        {"A", 4, 0, 1, T + 8, T + 8},
        {"ABCD", 4, 0, 1, 4 * (T + 4) + 4, T + 8},
        {"ABCDE", 4, 0, 1, 4 * (T + 4) + 4, T + (T + 4) + 8},
        {"ABCDEFGHI", 3, 0, 5, 3 * (T + 4) + 4, T + 2 * (T + 4) + 8},
        {"ABC", 0, 0, 1, T + 8, T + 2 * (T + 4) + 8}, // one column at least
        {"ABC", 4, 0, 6, 300, 150},                   // the connection graph
        {"", 4, 0, 6, 300, 150},
        {"", 4, 0, 1, 10, 10},
        {"ABC", 4, 1, 1, 10, 10},
        {"ABC", 4, 2, 5, 10, 5}, // no connected image
    };
    for (const Case& c : cases) {
        auto doc = make(c.images);
        doc->setGraphSize(300, 150);
        doc->setStatus(c.status);
        doc->setThumbsPerRow(c.perRow);
        doc->setDisplayMode(c.mode);
        const uint64_t r = doc->SizeUpdate();
        EXPECT_EQ(doc->panoWidth(), c.w) << c.images << " mode " << c.mode;
        EXPECT_EQ(doc->panoHeight(), c.h) << c.images << " mode " << c.mode;
        // Height goes into the upper 32 bits and width into the lower. The inner casts to 32 bits
        // keep a negative value from spreading into the other half.
        EXPECT_EQ(r, (uint64_t(uint32_t(c.h)) << 32) | uint32_t(c.w));
    }
}

// The setters recompute the size themselves; SizeUpdate is called only where the test changes the
// field of view behind the document's back. The host hears of a change in size, not of every
// recomputation.
TEST_F(MultiRow, TwoDimensionalViewSizeAndTheThumbnailCallback)
{
    auto doc = make("AB", 100, 60);
    doc->image(1)->orientation.hfov = 90.0; // plane distance 50
    doc->getConnectedImages()->push_back(doc->image(1));
    doc->setDisplayMode(2);
    // The full turn is 314.16 pixels, cut to 314, and the spherical view is half as high, 157.
    EXPECT_EQ(doc->panoWidth(), int(2 * kPi * 50.0));
    EXPECT_EQ(doc->panoHeight(), int(2 * kPi * 50.0) / 2);
    int updates = rec.thumbnailUpdates;
    doc->setSphericalDisplay(0);
    // The flat view reaches 70 degrees up and down from the centre: 100 * tan(70 degrees) = 274.7,
    // cut to 274.
    EXPECT_EQ(doc->panoHeight(), int(50.0 * 2 * std::tan(70.0 * kPi / 180.0)));
    EXPECT_EQ(rec.thumbnailUpdates, updates + 1);
    updates = rec.thumbnailUpdates;
    doc->SizeUpdate(); // unchanged: no callback
    EXPECT_EQ(rec.thumbnailUpdates, updates);
    // A field of view of 0 (a damaged project) gives the empty size.
    doc->image(1)->orientation.hfov = 0.0;
    doc->SizeUpdate();
    EXPECT_EQ(doc->panoWidth(), 10);
    EXPECT_EQ(doc->panoHeight(), 8);
    doc->image(1)->orientation.hfov = 90.0;
    doc->SizeUpdate();
    // Another display mode keeps the size.
    doc->setDisplayMode(5);
    EXPECT_EQ(doc->panoWidth(), int(2 * kPi * 50.0));
    // A rendered document has its result's size in every mode.
    doc->setResult(new PanoImage(640, 320, PT_BGRA8));
    doc->setStatus(12);
    doc->setDisplayMode(0);
    EXPECT_EQ(doc->panoWidth(), 640);
    EXPECT_EQ(doc->panoHeight(), 320);
}

// Writes the stitch-start file of every working image (w x h, colour c) and
// releases the working pixels as a render does.
void prepareRendered(TestDoc& doc, int w, int h, uint8_t c)
{
    // Start file i must belong to image i, because the restore finds the file by position; the
    // records are therefore appended in image order.
    for (int i = 0; i < doc.imageCount(); ++i) {
        PanoImage src(w, h, PT_BGRA8);
        for (int y = 0; y < h; ++y) {
            // Fills all four bytes with c first and then clears the fourth, so the order matters.
            // With c = 0x80 the pixel reads back as 0x00808080.
            std::memset(src.rows[y], c, size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                src.rows[y][4 * x + 3] = 0;
        }
        _TmpImgFile f;
        f.path = doc.tmpPrefix() + "_oi_" + std::to_string(i) + ".bmp";
        ASSERT_TRUE(detail::writeBmpToNewFile(&src, f.path));
        doc.startedTmpFiles()->push_back(f);
        doc.image(i)->freeMemory();
        // A marker for the restore tests: some restore points must clear the exposure tables and
        // others must keep them.
        doc.image(i)->srState.expLUTValid = true;
    }
    doc.setResult(new PanoImage(8, 8, PT_BGRA8));
    doc.setStatus(12);
}

// Each restore has a lowest status from which it acts: 3 for the start, 4 for the global
// alignment, 10 for exposure and 9 is still too early for the crop. Below it the call returns true
// and touches nothing. The target is fixed, so a global restore at status 4 moves up to 5.
TEST_F(MultiRow, RestorePointTable)
{
    enum Op { Started, GAligned, Exposure, Cropped };
    struct Case {
        Op op;
        int status;
        int statusAfter; // -1: nothing done
        bool lutsCleared;
        bool alignedSet;
    } cases[] = {
        {Started, 2, -1, false, false},   {Started, 3, 2, true, false},    {Started, 12, 2, true, false},
        {GAligned, 3, -1, false, false},  {GAligned, 4, 5, true, false},   {GAligned, 12, 5, true, false},
        {Exposure, 9, -1, false, false},  {Exposure, 10, 10, false, true}, {Exposure, 12, 10, false, true},
        {Cropped, 9, -1, false, false},   {Cropped, 12, 10, false, true},
    };
    for (const Case& c : cases) {
        auto doc = make("ABC");
        prepareRendered(*doc, 40, 30, 0x80);
        doc->setStatus(c.status);
        const int updates = rec.thumbnailUpdates;
        bool ok = false;
        switch (c.op) {
        case Started: ok = doc->RestoreStarted(); break;
        case GAligned: ok = doc->RestoreGAligned(); break;
        case Exposure: ok = doc->RestoreExposureCorrected(); break;
        case Cropped: ok = doc->RestoreCropped(); break;
        }
        const std::string what = std::to_string(int(c.op)) + " at " + std::to_string(c.status);
        EXPECT_TRUE(ok) << what;
        if (c.statusAfter < 0) {
            // Nothing done also means that the released pixels are not loaded and the result is
            // kept.
            EXPECT_EQ(doc->getStatus(), c.status) << what;
            EXPECT_NE(doc->resultImage(), nullptr) << what;
            EXPECT_FALSE(doc->image(0)->hasStorage()) << what;
            continue;
        }
        EXPECT_EQ(doc->getStatus(), c.statusAfter) << what;
        EXPECT_EQ(doc->resultImage(), nullptr) << what;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(doc->image(i)->hasStorage()) << what;
            EXPECT_EQ(firstPixel(doc->image(i)), 0x00808080u) << what;
            EXPECT_EQ(doc->image(i)->srState.expLUTValid, !c.lutsCleared) << what;
            // Going back to status 10 marks every image as aligned except the first, which has no
            // predecessor in the list.
            EXPECT_EQ(doc->image(i)->srState.aligned, c.alignedSet && i > 0) << what;
        }
        if (c.op == Exposure) {
            EXPECT_GT(rec.thumbnailUpdates, updates) << what;
        }
    }
}

// This document has no start files on record, so an attempted reload would fail. Success shows
// that images which still have pixels are left as they are, with only the status moved and the
// result dropped.
TEST_F(MultiRow, RestoreWithPixelsPresentOnlyMovesTheStatus)
{
    auto doc = make("AB");
    doc->setResult(new PanoImage(8, 8, PT_BGRA8));
    doc->setStatus(12);
    PanoImage* a = doc->image(0);
    EXPECT_TRUE(doc->RestoreGAligned());
    EXPECT_EQ(doc->getStatus(), 5);
    EXPECT_EQ(doc->image(0), a);
    EXPECT_TRUE(a->hasStorage());
    EXPECT_EQ(doc->resultImage(), nullptr);
    EXPECT_TRUE(doc->RestoreGAligned(1)); // per pair: nothing to do
}

// The files are 45 wide and the working images 40, the 3 + 2 columns cut from the first image. Its
// own offset grows by its left cut, 0 + 3 = 3; the second image's grows by the right cut of the
// one before it, 10 + 2 = 12.
TEST_F(MultiRow, ReloadAddsTheCutColumnsToTheOffsets)
{
    auto doc = make("AB");
    // The stitch-start files are wider than the cut working images.
    prepareRendered(*doc, 45, 30, 0x20);
    doc->image(0)->srState.cropLeft = 3;
    doc->image(0)->srState.cropRight = 2;
    doc->image(1)->srState.offsetX = 10;
    doc->setStatus(10);
    EXPECT_TRUE(doc->RestoreCropped());
    EXPECT_EQ(doc->image(0)->srState.offsetX, 3);
    EXPECT_EQ(doc->image(1)->srState.offsetX, 12);
    EXPECT_EQ(doc->image(0)->width, 45);
}

// Covers two ways to fail: image 1 has a record whose file is gone, image 2 has no record at all.
// Neither stops the others, and both get a buffer that is transparent, because later steps may
// read pixels once the status is 2.
TEST_F(MultiRow, AFailedReloadStillMovesTheStatusAndLeavesNoGarbage)
{
    auto doc = make("ABC");
    prepareRendered(*doc, 40, 30, 0x80);
    std::filesystem::remove((*doc->startedTmpFiles())[1].path);
    doc->startedTmpFiles()->pop_back(); // image 2 has no record
    EXPECT_FALSE(doc->RestoreStarted());
    EXPECT_EQ(doc->getStatus(), 2);
    for (int i : {1, 2}) {
        ASSERT_TRUE(doc->image(i)->hasStorage()) << i;
        EXPECT_EQ(firstPixel(doc->image(i)) >> 24, 0xFFu) << i; // transparent
    }
    EXPECT_EQ(firstPixel(doc->image(0)), 0x00808080u);
}

// Entering mode 7 or 12 saves the flag, and a return to mode 0 puts it back only if that mode is
// still active. The saved value is 1 and the later one 0, so the restored column is also the
// expected flag.
TEST_F(MultiRow, EditModesKeepTheSphericalDisplayFlag)
{
    struct Case {
        int enter;   // mode whose start saves the flag
        int current; // edit mode when mode 0 comes
        bool restored;
    } cases[] = {{7, 7, true}, {12, 12, true}, {7, 3, false}, {12, 5, false}};
    for (const Case& c : cases) {
        TestDoc doc(L"p", 1);
        doc.setSphericalDisplay(1);
        doc.EditMode(c.enter, 0);
        doc.setSphericalDisplay(0); // changed while the mode is active
        doc.forceEditMode(c.current);
        EXPECT_TRUE(doc.EditMode(0, 0));
        EXPECT_EQ(doc.editMode(), 0);
        EXPECT_EQ(doc.getSphericalDisplay(), c.restored) << c.enter << " " << c.current;
    }
}

// The argument is a position in the connected list, here C, A, B, so 2 means B. The current index
// becomes that position, 2, although B is image 1 in the document.
TEST_F(MultiRow, EditOVSelectsTheConnectedImage)
{
    // The return value and the selection are independent: mode 9 answers false yet selects B, and
    // mode 12 moves the current index but leaves A selected. Mode 0 changes nothing.
    struct Case {
        int mode;
        bool ok;
        bool selects;
    } cases[] = {{0, false, false}, {3, true, true},  {4, true, true},   {5, true, true},
                 {6, true, true},   {9, false, true}, {12, false, false}};
    for (const Case& c : cases) {
        auto doc = make("A*BC");
        doc->getConnectedImages()->assign({doc->image(2), doc->image(0), doc->image(1)});
        doc->setCurrentIndex(-1);
        doc->forceEditMode(c.mode);
        EXPECT_EQ(doc->EditOV(2), c.ok) << c.mode;
        if (c.mode == 0) {
            EXPECT_EQ(doc->currentIndex(), -1);
            EXPECT_EQ(order(*doc, true), "A*BC");
            continue;
        }
        EXPECT_EQ(doc->currentIndex(), 2) << c.mode;
        EXPECT_EQ(order(*doc, true), c.selects ? "AB*C" : "A*BC") << c.mode;
    }
}

// Reset has to undo every stage at once: status, display mode, connected list, redetection flag
// and altered settings. The width of 404 for two thumbnails shows that it also recomputes the
// size.
TEST_F(MultiRow, ResetGoesBackToTheSourceImages)
{
    auto doc = make("AB");
    doc->setDetectionQuality(3);
    doc->config()->registration.ransacIterations = 5;
    doc->getConnectedImages()->push_back(doc->image(0));
    doc->setDisplayMode(2);
    doc->setStatus(5);
    doc->Reset();
    EXPECT_EQ(doc->getStatus(), 1);
    EXPECT_EQ(doc->getDisplayMode(), 0);
    EXPECT_TRUE(doc->getConnectedImages()->empty());
    EXPECT_FALSE(doc->redetect());
    EXPECT_EQ(doc->config()->registration.ransacIterations, 2000);
    EXPECT_EQ(doc->panoWidth(), 2 * (196 + 4) + 4);
    expectParallel(*doc);
}

// Only lens types 3 and 4 count as fisheye. The other calls are made on a document without images.
TEST_F(MultiRow, SmallQueries)
{
    TestDoc doc(L"p", 1);
    struct Lens {
        int type;
        bool fisheye;
    } lenses[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}};
    for (const Lens& l : lenses) {
        doc.config()->mrLensType = l.type;
        EXPECT_EQ(doc.containsFisheyeImages(), l.fisheye) << l.type;
    }
    EXPECT_TRUE(doc.CalcFOV());
    EXPECT_EQ(doc.renderCubical(0, 0, 0, 0, 0), 0);
    doc.setThumbsPerRow(6);
    EXPECT_EQ(doc.getThumbsPerRow(), 6);
}

// The return value is the index replaced, or -1 for a size that differs or an index outside the
// list. All four lists must be as before after a refusal.
TEST_F(MultiRow, ReplaceImage)
{
    auto doc = make("ABC", 60, 40);
    std::vector<int> changed;
    PanoImage* working = doc->image(1);
    // A value the replacement image does not have, to show that the stitching state stays with the
    // working object.
    working->srState.offsetX = 17;
    const std::string oldFile = doc->fullsizeTmpFile(1).path;
    PanoImage* oldThumb = doc->thumbnail(1);

    // Another size: refused, nothing changes.
    EXPECT_EQ(doc->replaceImage(namedImage("X", 61, 40), 1, false, changed), -1);
    EXPECT_EQ(doc->replaceImage(namedImage("X", 60, 40), 3, false, changed), -1);
    EXPECT_EQ(order(*doc), "ABC");
    EXPECT_EQ(doc->fullsizeTmpFile(1).path, oldFile);
    EXPECT_TRUE(std::filesystem::exists(oldFile));
    EXPECT_EQ(doc->thumbnail(1), oldThumb);

    PanoImage* repl = namedImage("X", 60, 40);
    for (int y = 0; y < 40; ++y)
        std::memset(repl->rows[y], 0x90, 60 * 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            repl->rows[y][4 * x + 3] = 0;
    EXPECT_EQ(doc->replaceImage(repl, 1, false, changed), 1);
    EXPECT_EQ(order(*doc), "AXC");
    EXPECT_EQ(doc->image(1), working); // the same object, new pixels
    EXPECT_EQ(firstPixel(working), 0x00909090u);
    EXPECT_EQ(working->srState.offsetX, 17);
    EXPECT_NE(doc->thumbnail(1), oldThumb);
    EXPECT_FALSE(std::filesystem::exists(oldFile));
    const _TmpImgFile f = doc->fullsizeTmpFile(1);
    EXPECT_NE(f.path, oldFile);
    // The number in the name is the replaced position here, not the image count as when adding.
    EXPECT_NE(f.path.find("__fs_1"), std::string::npos);
    EXPECT_FALSE(doc->fullsizeImage(1)->hasStorage());
    doc->SwapInFullsize(1);
    EXPECT_EQ(firstPixel(doc->fullsizeImage(1)), 0x00909090u);
    expectParallel(*doc);
}

// After the stitch a photograph of the same size takes the place of another:
// its orientation stays, the edits of the one it replaces are replayed on it,
// and going back to the start of the stitch brings the new one back.
TEST_F(MultiRow, ReplaceAfterTheStitchKeepsPoseEditsAndTheStartFiles)
{
    auto doc = make("ABC", 60, 40);
    PanoImage* working = doc->image(1);
    // Recorded in the image's history, so it can be replayed. It turns the working image to 40 x
    // 60, yet the replacement is measured against the original 60 x 40.
    ASSERT_TRUE(working->rotate_rect(90, nullptr, true));
    ASSERT_EQ(working->width, 40);
    ASSERT_TRUE(doc->StartStitch());
    ASSERT_EQ(doc->getStatus(), 2);
    working->orientation.yaw = 12.5;
    doc->setStatus(9);

    PanoImage* repl = namedImage("X", 60, 40);
    for (int y = 0; y < 40; ++y)
        std::memset(repl->rows[y], 0x90, 60 * 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            repl->rows[y][4 * x + 3] = 0;
    std::vector<int> changed;
    EXPECT_EQ(doc->replaceImage(repl, 1, false, changed), 1);
    EXPECT_EQ(order(*doc), "AXC");
    EXPECT_EQ(doc->getStatus(), 9);
    EXPECT_EQ(doc->image(1), working);
    EXPECT_EQ(working->width, 40); // the quarter turn replayed
    EXPECT_EQ(working->height, 60);
    EXPECT_EQ(working->history.size(), 1u);
    EXPECT_DOUBLE_EQ(working->orientation.yaw, 12.5);
    EXPECT_EQ(firstPixel(working), 0x00909090u);
    // Another size is still refused.
    EXPECT_EQ(doc->replaceImage(namedImage("Y", 61, 40), 1, false, changed), -1);

    // A render releases the working pixels; going back reloads them.
    for (int i = 0; i < doc->imageCount(); ++i)
        doc->image(i)->freeMemory();
    ASSERT_TRUE(doc->RestoreStarted());
    EXPECT_EQ(doc->getStatus(), 2);
    ASSERT_TRUE(doc->image(1)->hasStorage());
    EXPECT_EQ(firstPixel(doc->image(1)), 0x00909090u);
    EXPECT_EQ(doc->image(1)->width, 40);
    expectParallel(*doc);
}

TEST_F(MultiRow, AnUnwritableTemporaryFolderChangesNothing)
{
    auto doc = make("A", 60, 40);
    const std::string fileA = doc->fullsizeTmpFile(0).path;
    // Changed after A was added, so A's file stays in the old folder while every new file is
    // headed for one that does not exist.
    config.TempRoot = (dir.path() / "missing/").wstring();
    EXPECT_EQ(doc->addImage(namedImage("B", 60, 40), false, -1, false, false), nullptr);
    EXPECT_EQ(doc->imageCount(), 1);
    std::vector<int> changed;
    // A file that cannot be written gives -2, distinct from the -1 for a refused image. The old
    // image, its file and its swapped-out state must survive, and the folder must not be created.
    EXPECT_EQ(doc->replaceImage(namedImage("C", 60, 40), 0, false, changed), -2);
    EXPECT_EQ(order(*doc), "A");
    EXPECT_EQ(doc->fullsizeTmpFile(0).path, fileA);
    EXPECT_FALSE(doc->fullsizeImage(0)->hasStorage());
    expectParallel(*doc);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

} // namespace
