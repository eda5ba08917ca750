// A multi-row sphere aligned again after its render, fresh and reopened from
// its saved project, as "Horizont begradigen..." > "Automatischer Horizont" >
// "Fertig!" runs it: the stages read the working images' live pixels, and
// the reopened project aligns as the fresh one does.

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/document/panorama_multirow.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/scenes/sphere_scene.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orx {
namespace {

namespace fs = std::filesystem;

class MultiRowReopen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::bindFormats());
        fs::create_directory(tmp());
        test::installHost(tmp().string() + "/", 0x5252, &rec);
        sconfig->PreviewPixels = 600000;
        OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
        started = true;
        // Two rows of six views of the textured sphere (pitch -20 and +25,
        // the upper row turned by 30 degrees), 70 degrees wide, as files.
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 6; ++i) {
                std::unique_ptr<PanoImage> p(
                    test::sphereView({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0}, 240, 180,
                                     1.0 + 0.08 * ((i + r) % 3)));
                const std::string path = dir.file("v" + std::to_string(photos.size()) + ".tif");
                ASSERT_TRUE(test::writeTiffOf(path, *p));
                photos.push_back(path);
            }
    }
    void TearDown() override
    {
        if (started)
            OxRenderer::DiskStreamImgManager::global_exit();
        sconfig->PreviewPixels = 0;
    }
    fs::path tmp() const { return dir.path() / "pano_temp"; }

    void alignAndRender(PanoramaMultiRow& doc)
    {
        std::vector<std::string> paths = photos;
        ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
        ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
        doc.config()->renderScale = 0.25;
        ASSERT_NE(doc.Render(), 0);
        ASSERT_EQ(doc.getStatus(), 12);
    }
    // The horizon page, its automatic horizon and its "Fertig!".
    static void straightenAndAlign(PanoramaMultiRow& doc)
    {
        ASSERT_TRUE(doc.EditMode(11, 0));
        doc.horizon_heuristic_3d();
        ASSERT_TRUE(doc.EditMode(0, 0));
        ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
        ASSERT_EQ(doc.getStatus(), 10);
    }
    // Every view the stages read borrows the live rows of its working image,
    // and every working image holds the picture (none is left transparent).
    static void expectLivePictures(PanoramaMultiRow& doc)
    {
        ASSERT_EQ(doc.matchingImages()->size(), size_t(doc.imageCount()));
        for (int i = 0; i < doc.imageCount(); ++i) {
            SCOPED_TRACE(i);
            PanoImage* p = doc.image(i);
            ASSERT_TRUE(p->hasStorage());
            EXPECT_EQ((*doc.matchingImages())[size_t(i)].rows, static_cast<const uint8_t* const*>(p->rows));
            int opaque = 0;
            for (int y = 0; y < p->height; y += 4)
                for (int x = 0; x < p->width; x += 4)
                    opaque += p->rows[y][4 * x + 3] != 255;
            EXPECT_GT(opaque, (p->height / 4) * (p->width / 4) / 2);
        }
    }
    static double rmsOf(PanoramaMultiRow& doc)
    {
        double rms = 0, mx = 0;
        int points = 0;
        EXPECT_TRUE(doc.controlPointResidual(&rms, &mx, &points));
        return rms;
    }

    test::TempDir dir;
    test::HostRecorder rec;
    bool started = false;
    std::vector<std::string> photos;
};

// Rendered, then aligned again by the horizon page or, straight from the
// result, by the control-point editor's re-alignment; and the horizon page's
// road without the render: the same cameras, from the pictures the render
// had released.
TEST_F(MultiRowReopen, ARenderedSphereIsAlignedAgainFromItsPictures)
{
    PanoramaMultiRow plain(L"plain", 1);
    std::vector<std::string> paths = photos;
    ASSERT_TRUE(plain.loadImages(&paths, false, nullptr, -1));
    ASSERT_TRUE(plain.StitchMultirow(true, false, false, false));
    straightenAndAlign(plain);

    // The control-point editor aligns from the result, after an edit of the
    // points from status 3.
    const struct {
        const char* road;
        bool straighten;
        bool edited;
    } roads[] = {{"horizon page", true, false}, {"control-point editor", false, false}, {"edited points", false, true}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        PanoramaMultiRow rendered(L"rendered", 2);
        alignAndRender(rendered);
        if (r.straighten) {
            straightenAndAlign(rendered);
        } else {
            if (r.edited)
                rendered.setStatus(3);
            ASSERT_TRUE(rendered.StitchMultirow(false, false, false, false));
            EXPECT_EQ(rendered.getStatus(), 10);
            EXPECT_EQ(rendered.resultImage(), nullptr);
        }
        expectLivePictures(rendered);
        if (!r.straighten)
            continue;
        ASSERT_EQ(rendered.getConnectedImages()->size(), plain.getConnectedImages()->size());
        EXPECT_NEAR(rmsOf(rendered), rmsOf(plain), 0.1);
        for (int i = 0; i < plain.imageCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(rendered.image(i)->orientation.hfov, plain.image(i)->orientation.hfov, 0.2);
            EXPECT_NEAR(std::remainder(rendered.image(i)->orientation.pitch - plain.image(i)->orientation.pitch, 360.0),
                        0.0, 0.2);
        }
    }
}

// Saved after the render and reopened: the same road gives the fresh
// project's cameras, its pictures and its residual.
TEST_F(MultiRowReopen, AReopenedSphereAlignsAgainAsTheFreshOne)
{
    PanoramaMultiRow fresh(L"fresh", 1);
    alignAndRender(fresh);
    const std::string path = dir.file("sphere.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &fresh), 1);

    // The caller of a load makes the project's folder the current one.
    PanoramaMultiRow back(L"back", 2);
    int level = 0;
    char missing[kProjectPathBufferSize] = {};
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const int code = ProjectFile::loadProject(path.c_str(), &back, &level, missing, nullptr);
    fs::current_path(previous);
    ASSERT_EQ(code, kLoadOk) << missing;
    ASSERT_EQ(back.getStatus(), 12);
    ASSERT_NE(back.resultImage(), nullptr);

    straightenAndAlign(fresh);
    straightenAndAlign(back);
    expectLivePictures(back);
    ASSERT_EQ(back.getConnectedImages()->size(), fresh.getConnectedImages()->size());
    EXPECT_NEAR(rmsOf(back), rmsOf(fresh), 0.1);
    for (int i = 0; i < fresh.imageCount(); ++i) {
        SCOPED_TRACE(i);
        const _ImageOrientation& a = fresh.image(i)->orientation;
        const _ImageOrientation& b = back.image(i)->orientation;
        EXPECT_NEAR(b.hfov, a.hfov, 0.2);
        EXPECT_NEAR(std::remainder(b.yaw - a.yaw, 360.0), 0.0, 0.2);
        EXPECT_NEAR(std::remainder(b.pitch - a.pitch, 360.0), 0.0, 0.2);
        EXPECT_NEAR(std::remainder(b.roll - a.roll, 360.0), 0.0, 0.2);
    }
    // And it renders the fresh project's panorama size.
    back.config()->renderScale = fresh.config()->renderScale;
    ASSERT_NE(fresh.Render(), 0);
    ASSERT_NE(back.Render(), 0);
    EXPECT_NEAR(back.resultImage()->width, fresh.resultImage()->width, 2);
    EXPECT_NEAR(back.resultImage()->height, fresh.resultImage()->height, 2);
}

} // namespace
} // namespace orx
