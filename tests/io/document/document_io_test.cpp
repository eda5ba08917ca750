// The document forms of the registry: size rules over the cropped output, the
// save filter and positions they give, the drive check, source-image paths.

#include "core/document/panorama_base.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "tests/io/fake_program.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLibrary>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

// A document whose cropped output size is set by the test.
class SizedDocument : public orx::PanoramaBase {
public:
    SizedDocument() : orx::PanoramaBase(L"sized", 1) {}
    bool CalcCroppedSize(int* width, int* height, int* margin, orx::_mapping*) override
    {
        *width = w;
        *height = h;
        *margin = m;
        return ok;
    }
    // A render of the test's source lines: fills the record as the document does
    // and writes through the entry point when the record names a file.
    int Render2Disk(orx::FormatEntryProc entry, void* record, uint64_t* result,
                    void (*finish)(void*, int)) override
    {
        ++renders;
        if (!renderOk)
            return 0;
        auto* r = static_cast<orx::_FormatRecord*>(record);
        seenIccLength = r->iccLength ? *r->iccLength : -1;
        if (r->fileName && *r->fileName) {
            r->bitDepth = 0;
            r->width = source->width;
            r->height = source->height;
            r->resX = r->resY = orx::kDpi72Fixed;
            r->sourceLine = orx::test::TestImage::line;
            r->sourceContext = source;
            r->sourceRelease = nullptr;
            r->sixteenBit = 0;
            entry(orx::kSelWrite, r, result);
        }
        if (finish)
            finish(nullptr, 1);
        return 1;
    }
    int w = 0, h = 0, m = 0;
    bool ok = true;
    bool renderOk = true;
    int renders = 0;
    int seenIccLength = -1;
    orx::test::TestImage* source = nullptr;
};

class DocumentForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.reset(orx::test::makeRegistry());
        ASSERT_TRUE(io->problems().empty());
    }
    std::set<std::string> qualifying(SizedDocument& doc, bool sixteen)
    {
        std::set<std::string> names;
        for (int id = 0; id < io->formatCount(); ++id)
            if (io->isSaver(id) && io->isFormatQualified(id, &doc, sixteen))
                names.insert(io->getFileFormatName(id));
        return names;
    }
    std::unique_ptr<ImageIO> io;
};

const std::set<std::string> kAll = {"Tagged Image File Format (TIFF)", "BigTIFF", "Adobe Photoshop",
                                    "Photoshop Large Document", "Portable Network Graphics (PNG)", "JPEG Image"};

TEST_F(DocumentForms, SizeRulesOfTheCroppedOutput)
{
    struct Case {
        int width, height, margin;
        bool sixteen;
        bool sizeKnown;
        std::set<std::string> formats;
        bool limited;
    };
    const Case cases[] = {
        {5000, 2500, 0, true, true, kAll, false},
        // A side over 30000 pixels.
        {30001, 1000, 0, false, true, {"BigTIFF", "Tagged Image File Format (TIFF)", "Photoshop Large Document", "JPEG Image"}, true},
        // The margin does not count: 30200 less twice 150 is 29900.
        {20000, 30200, 150, false, true, kAll, false},
        {20000, 30200, 99, false, true, {"BigTIFF", "Tagged Image File Format (TIFF)", "Photoshop Large Document", "JPEG Image"}, true},
        // A side over 65500 pixels.
        {70000, 1000, 0, false, true, {"BigTIFF", "Photoshop Large Document"}, true},
        // Over 1999 MiB of 6-byte pixels (2.16e9 bytes), though 3-byte pixels would fit.
        {20000, 18000, 0, true, true, {"BigTIFF", "Photoshop Large Document", "JPEG Image"}, true},
        {20000, 18000, 0, false, true, kAll, false},
        // Both: side and bytes.
        {40000, 20000, 0, false, true, {"BigTIFF", "Photoshop Large Document", "JPEG Image"}, true},
        // No cropped size yet: no limit.
        {90000, 90000, 0, true, false, kAll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " margin " << c.margin
                                        << (c.sixteen ? " 16-bit" : " 8-bit"));
        SizedDocument doc;
        doc.w = c.width;
        doc.h = c.height;
        doc.m = c.margin;
        doc.ok = c.sizeKnown;
        doc.Enable16BitMode(c.sixteen);
        EXPECT_EQ(qualifying(doc, c.sixteen), c.formats);
        EXPECT_EQ(io->checkForLimitedOutputFormats(&doc, c.sixteen), c.limited);

        // The filter lists exactly these, in id order, at positions 1..n.
        io->SetupSaveFilter(&doc, c.sixteen);
        const std::wstring filter = io->saveFilter();
        EXPECT_EQ(size_t(std::count(filter.begin(), filter.end(), L'|')), 2 * c.formats.size() - 1);
        int last = -1;
        for (int pos = 1; pos <= int(c.formats.size()); ++pos) {
            const int id = io->saveIndexToID(&doc, pos, c.sixteen);
            EXPECT_GT(id, last);
            last = id;
            EXPECT_TRUE(c.formats.count(io->getFileFormatName(id))) << pos;
            EXPECT_EQ(io->saveIndex(&doc, id), pos) << "saveIndex takes the document's own depth";
            EXPECT_EQ(io->saveIndexToID(pos), id) << "the short form uses the filter's size";
        }
        EXPECT_EQ(io->saveIndexToID(&doc, int(c.formats.size()) + 1, c.sixteen), 1);
        EXPECT_EQ(io->saveIndex(&doc, -1), 0);
    }
}

TEST_F(DocumentForms, DriveCapacityComparesFreeSpaceWithTheOutput)
{
    orx::test::TempDir dir;
    SizedDocument doc;
    doc.w = 100;
    doc.h = 50;
    const std::wstring here = StringToWStringFile(dir.file("pano.tif"));
    EXPECT_TRUE(io->checkForDriveCapacity(&doc, here));
    doc.w = doc.h = 2000000000; // 1.2e19 bytes: no disk holds that
    EXPECT_FALSE(io->checkForDriveCapacity(&doc, here));
    EXPECT_TRUE(io->checkForDriveCapacity(&doc, L"/no/such/folder/pano.tif")) << "unknown: the save decides";
}

int viewerCalls = 0;
void viewer(void*, int value)
{
    viewerCalls += value;
}

TEST(DocumentDiskRender, WrittenOnlyWhenRenderAndWriterSucceed)
{
    int boxes = 0;
    orx::ImageIOHost host;
    host.programDir = orx::test::buildProgramDir();
    host.showError = [&](const std::wstring&, const std::wstring&) { ++boxes; };
    ImageIO reg(nullptr, nullptr, host);
    orx::test::TempDir dir;
    orx::test::TestImage src = orx::test::TestImage::synthetic(40, 20, false, 3);
    SizedDocument doc;
    doc.source = &src;
    std::vector<uint8_t> icc = orx::test::sampleIccProfile();
    doc.colorManagement()->setMemoryInputProfile(icc.data(), int(icc.size()));

    // Written, with the document's working profile; the viewer gets the render.
    const std::string path = dir.file("render.tif");
    viewerCalls = 0;
    ASSERT_TRUE(reg.saveDiskRenderImgAndFlash(&doc, nullptr, StringToWStringFile(path), reg.tiffId, viewer));
    EXPECT_EQ(viewerCalls, 1);
    EXPECT_EQ(doc.seenIccLength, int(icc.size()));
    EXPECT_EQ(DiskImageOutputFilenameShort, path);
    orx::PanoImage back(40, 20, orx::PT_BGRA8);
    orx::_PreviewStruct pv;
    ASSERT_TRUE(reg.LoadImgRow(path.c_str(), io_panoimg_line, &back, 40, 20, true, &pv, 0, 1, nullptr, false, nullptr));
    EXPECT_EQ(back.iccProfileLength, int(icc.size()));

    // No file name: only the viewer is fed, and that is a success.
    EXPECT_TRUE(reg.saveDiskRenderImgAndFlash(&doc, nullptr, L"", reg.tiffId, viewer));
    EXPECT_EQ(viewerCalls, 2);
    EXPECT_EQ(boxes, 0);

    // A failed render is not a saved image (it has reported its own reason).
    doc.renderOk = false;
    const std::string failed = dir.file("failed.tif");
    EXPECT_FALSE(reg.saveDiskRenderImgAndFlash(&doc, nullptr, StringToWStringFile(failed), reg.tiffId, viewer));
    EXPECT_FALSE(std::filesystem::exists(failed));
    EXPECT_EQ(boxes, 0);

    // The writer failing is reported once.
    doc.renderOk = true;
    EXPECT_FALSE(reg.saveDiskRenderImgAndFlash(&doc, nullptr, StringToWStringFile(dir.file("no/such/x.tif")),
                                               reg.tiffId, viewer));
    EXPECT_EQ(boxes, 1);
    // An unknown format renders nothing.
    const int before = doc.renders;
    EXPECT_FALSE(reg.saveDiskRenderImgAndFlash(&doc, nullptr, StringToWStringFile(dir.file("y.tif")), 99, viewer));
    EXPECT_EQ(doc.renders, before);
    EXPECT_EQ(ImageIO::Exif_Info, nullptr);
}

// The disk render's save calls the module's entry from the document, not
// through the registry's call: it too tells the module the pool size first.
TEST(DocumentDiskRender, SaveHandsThePoolSizeToTheModuleFirst)
{
    orx::test::FakeProgram prog("fake1.so");
    orx::ImageIOHost host = prog.host();
    host.showError = [](const std::wstring&, const std::wstring&) {};
    ImageIO reg(nullptr, nullptr, host);
    const orx::test::FakeModuleLog calls(prog);
    const auto log = calls.log;
    const auto reset = calls.reset;
    ASSERT_TRUE(log && reset);
    orx::test::TestImage src = orx::test::TestImage::synthetic(40, 20, false, 3);
    SizedDocument doc;
    doc.source = &src;
    for (auto [cores, told] : {std::pair{1, "workers1,write1,"}, {12, "workers8,write1,"}}) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        orx::FuncThread::overrideNumberOfCores(cores);
        reset();
        reg.saveDiskRenderImgAndFlash(&doc, nullptr, StringToWStringFile(prog.dir.file("render.tif")), 1, viewer);
        EXPECT_EQ(std::string(log()), told);
    }
    orx::FuncThread::overrideNumberOfCores(0);
}

TEST(DocumentImagePath, FullSizeOrWorkingImageFile)
{
    auto named = [](const char* file) {
        auto* img = new orx::PanoImage(4, 4, orx::PT_BGRA8);
        img->fileName = file;
        return img;
    };
    SizedDocument doc;
    doc.getImages()->push_back(named("/w/a.jpg"));
    doc.getImages()->push_back(named("/w/b.jpg"));
    doc.getFullsizeImages()->push_back(named("/f/\xC3\xA4.jpg"));
    doc.getFullsizeImages()->push_back(named("/f/b.jpg"));
    EXPECT_EQ(GetImageFilePath(&doc, 0), L"/f/\u00e4.jpg");
    EXPECT_EQ(GetImageFilePath(&doc, 1), L"/f/b.jpg");
    EXPECT_EQ(GetImageFilePath(&doc, 2), L"");
    EXPECT_EQ(GetImageFilePath(&doc, -1), L"");
    // Fewer full-size images than working images: the working image's file.
    doc.getImages()->push_back(named("/w/c.jpg"));
    EXPECT_EQ(GetImageFilePath(&doc, 0), L"/w/a.jpg");
    EXPECT_EQ(GetImageFilePath(&doc, 2), L"/w/c.jpg");
    // A multi-row document always names the full-size image.
    ASSERT_TRUE(doc.setPanoMode(orx::kPanoMultiRow));
    EXPECT_EQ(GetImageFilePath(&doc, 0), L"/f/\u00e4.jpg");
    EXPECT_EQ(GetImageFilePath(&doc, 2), L"");
}

} // namespace
