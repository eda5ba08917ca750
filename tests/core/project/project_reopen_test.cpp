// A real 360° stitch of the ring, reduced, saved as a rendered project and
// opened again through the real stitch: the strip, the crop and the rendered
// result must come back as they were.

#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/image/byte_luts.h"
#include "core/project/project_file.h"
#include "core/registration/image_compare.h"
#include "core/sourceimage/pano_image.h"
#include "io/format_record.h"
#include "io/image_io.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/shared_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orx {
namespace {

namespace fs = std::filesystem;

class Reopen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ring = test::testdataDir() / "durlach_ring";
        ORX_NEED_SHARED_FILES(ring / "P1060369.JPG");
        ASSERT_TRUE(test::bindFormats());
        ByteLUTs::initLUTs();
        ImageCompare::init();
        const fs::path tmp = dir.path() / "pano_temp";
        fs::create_directory(tmp);
        test::installHost(tmp.string() + "/", 0x52, &rec);
        OxRenderer::DiskStreamImgManager::global_init(tmp.string() + "/");
        started = true;
    }
    void TearDown() override
    {
        if (started)
            OxRenderer::DiskStreamImgManager::global_exit();
    }


    fs::path ring;
    test::TempDir dir;
    test::HostRecorder rec;
    bool started = false;
};

TEST_F(Reopen, RenderedRingComesBackWithItsStripCropAndResult)
{
    std::vector<std::string> photos = test::reducedRingPhotos(ring.string(), dir.path().string());
    ASSERT_EQ(photos.size(), 9u);
    PanoramaBase src(L"ring", 1);
    ASSERT_TRUE(src.loadImages(&photos, false, nullptr, -1));
    src.setStatus(1);
    _panoconfig* pc = src.config();
    pc->sensorPreset = 1;
    pc->focalSearchMode = 2;
    pc->userFocalLength = pc->focalLength = 25.0;
    ASSERT_TRUE(src.Stitch(true, false, nullptr, nullptr, true));
    ASSERT_TRUE(src.CalcCrop(true));
    ASSERT_NE(src.Render(), 0);
    ASSERT_NE(src.resultImage(), nullptr);
    const std::string path = dir.file("ring.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);

    // The caller of a load makes the project's folder the current one.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    PanoramaBase back(L"back", 2);
    int level = 0;
    char missing[4096] = {};
    const int code = ProjectFile::loadProject(path.c_str(), &back, &level, missing, nullptr);
    fs::current_path(previous);
    ASSERT_EQ(code, kLoadOk) << missing;
    ASSERT_EQ(back.imageCount(), src.imageCount());
    for (int i = 0; i < src.imageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(back.image(i)->srState.posX, src.image(i)->srState.posX, 1e-9);
        EXPECT_NEAR(back.image(i)->srState.posY, src.image(i)->srState.posY, 1e-9);
    }
    EXPECT_EQ(back.panoWidth(), src.panoWidth());
    EXPECT_EQ(back.panoHeight(), src.panoHeight());
    PanoImage* a = src.resultImage();
    PanoImage* b = back.resultImage();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->width, a->width);
    ASSERT_EQ(b->height, a->height);
    // Mean difference per column band: a shifted or missing part shows as a
    // band far off, where the whole image would average it away.
    const int bands = 16;
    for (int band = 0; band < bands; ++band) {
        double sum = 0;
        long n = 0;
        for (int y = 0; y < a->height; y += 2)
            for (int x = band * a->width / bands; x < (band + 1) * a->width / bands; x += 2) {
                const uint8_t* pa = a->rows[y] + 4 * x;
                const uint8_t* pb = b->rows[y] + 4 * x;
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(pa[c]) - int(pb[c]));
                n += 3;
            }
        EXPECT_LT(sum / double(n), 2.0) << "band " << band;
    }
    // A second save and load moves no image, and from then on the file stays
    // the same byte for byte. (The first load settles the focal length the
    // stitch found and the unused completion colour.)
    const std::string again = dir.file("again.oxp"), third = dir.file("third.oxp");
    ASSERT_EQ(ProjectFile::saveProject(again.c_str(), &back), 1);
    fs::current_path(dir.path());
    PanoramaBase twice(L"twice", 3);
    const int code2 = ProjectFile::loadProject(again.c_str(), &twice, &level, missing, nullptr);
    fs::current_path(previous);
    ASSERT_EQ(code2, kLoadOk) << missing;
    ASSERT_EQ(twice.imageCount(), src.imageCount());
    for (int i = 0; i < src.imageCount(); ++i) {
        EXPECT_EQ(twice.image(i)->srState.posX, src.image(i)->srState.posX) << i;
        EXPECT_EQ(twice.image(i)->srState.posY, src.image(i)->srState.posY) << i;
    }
    ASSERT_EQ(ProjectFile::saveProject(third.c_str(), &twice), 1);
    EXPECT_TRUE(test::readFile(third) == test::readFile(again));
}

} // namespace
} // namespace orx

namespace orx {
namespace {

// Part of the rio set: rio-47 and rio-48 were taken at about 0.6 times the
// focal length of their neighbours. Their own focal length must survive a
// save, a reopen and a re-alignment from the kept points.
TEST_F(Reopen, PhotographsAtAnotherZoomKeepTheirFocalLengthThroughAReopenedRealignment)
{
    const fs::path rio = ring.parent_path() / "adobe_small" / "rio";
    ORX_NEED_SHARED_FILES(rio / "rio-47.png");
    std::vector<std::string> photos;
    for (const char* n : {"09", "10", "11", "12", "13", "14", "47", "48", "54", "55"})
        photos.push_back((rio / (std::string("rio-") + n + ".png")).string());
    PanoramaMultiRow src(L"rio", 1);
    ASSERT_TRUE(src.loadImages(&photos, false, nullptr, -1));
    ASSERT_TRUE(src.StitchMultirow(true, false, false, false));
    ASSERT_EQ(src.getConnectedImages()->size(), photos.size());
    auto ratio = [](PanoramaMultiRow& d) {
        return d.fullsizeImage(0)->planeDistance() / d.fullsizeImage(6)->planeDistance();
    };
    ASSERT_NEAR(ratio(src), 1.0 / 0.6, 0.1) << "rio-47 did not get its own focal length";
    const std::string path = dir.file("rio.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);

    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    PanoramaMultiRow back(L"back", 2);
    int level = 0;
    char missing[4096] = {};
    const int code = ProjectFile::loadProject(path.c_str(), &back, &level, missing, nullptr);
    fs::current_path(previous);
    ASSERT_EQ(code, kLoadOk) << missing;
    ASSERT_GE(back.getStatus(), 3);
    EXPECT_NEAR(ratio(back), ratio(src), 1e-6);
    // A re-alignment from the kept points, as the control-point editor runs it.
    ASSERT_TRUE(back.StitchMultirow(false, false, false, true));
    EXPECT_NEAR(ratio(back), ratio(src), 0.05 * ratio(src));
    double rms = 0, maximum = 0;
    int points = 0;
    ASSERT_TRUE(back.controlPointResidual(&rms, &maximum, &points));
    EXPECT_LT(rms, 2.0) << points << " points";
}

} // namespace
} // namespace orx
