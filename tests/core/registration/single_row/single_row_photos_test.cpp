// The aligners on reduced copies of the shared photographs; skipped when
// shared folder is absent.

#include "core/document/config/pano_config.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/single_row_align.h"
#include "fake_host.h"
#include "tests/scenes/photo_rows.h"
#include "tests/support/shared_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Photos : ::testing::Test {
    void SetUp() override
    {
        ImageCompare::init();
        fc_static_init();
        data = testdataDir().string();
        ORX_NEED_SHARED_FILES(testdataDir() / "durlach_ring" / "P1060371.JPG",
                              testdataDir() / "elephants_doc" / "ground_truth.txt");
    }
    FakeHost host;
    std::string data;
};

std::vector<PanoImage*> raw(const std::vector<std::unique_ptr<PanoImage>>& v)
{
    std::vector<PanoImage*> out;
    for (const auto& p : v)
        out.push_back(p.get());
    return out;
}

} // namespace

// Three neighbouring photographs of the ring at 600 columns, 25 mm (35 mm
// equivalent, from the EXIF data). The reference placement is the median
// translation of the matched features of each warped pair.
TEST_F(Photos, RingPhotographsArePlacedAsTheirFeaturesSay)
{
    struct Ref {
        double overlap, offsetY;
    };
    const Ref ref[] = {{209.3, 0.3}, {211.8, 6.6}};
    for (bool feature : {false, true}) {
        SCOPED_TRACE(feature ? "feature-based" : "comparison-based");
        std::vector<std::unique_ptr<PanoImage>> photos;
        for (const char* n : {"P1060371", "P1060372", "P1060373"}) {
            photos.push_back(loadReduced(data + "/durlach_ring/" + n + ".JPG", 600));
            ASSERT_TRUE(photos.back()) << n;
        }
        auto images = raw(photos);
        _panoconfig pc;
        pc.focalSearchMode = 2;
        pc.userFocalLength = 25.0;
        std::unique_ptr<GlobalAlign> a;
        if (feature)
            a = std::make_unique<SingleRowAlign>();
        else
            a = std::make_unique<OldSingleRowAlign>();
        // No temporary files: a fallback sweep has nothing to reload, and
        // with the focal length fixed it does not need to.
        a->init(true, &pc, false, false, nullptr);
        ASSERT_TRUE(a->align(&images, false));
        EXPECT_DOUBLE_EQ(pc.focalLength, 25.0);
        const double f = std::hypot(600.0, 450.0) / std::hypot(36.0, 24.0) * 25.0;
        for (int k = 1; k < 3; ++k) {
            SCOPED_TRACE(k);
            const int w = images[k - 1]->width;
            EXPECT_NEAR(images[k]->srState.offsetX, ref[k - 1].overlap, 3.0);
            EXPECT_NEAR(images[k]->srState.offsetY, ref[k - 1].offsetY, 2.0);
            const double yaw = (w - images[k]->srState.offsetX) / f * 180 / kPi;
            EXPECT_NEAR(yaw, (w - ref[k - 1].overlap) / f * 180 / kPi, 0.5);
        }
    }
}

// A row of the document set in document mode (no warp): each tile's
// placement against the true transforms stays near the best any whole-pixel
// translation can do (the tiles differ by up to 3 degrees and 3 % in scale).
TEST_F(Photos, DocumentTilesArePlacedNearTheBestTranslation)
{
    const std::vector<std::string> names{"tile1", "tile2", "tile3"};
    std::vector<Homography> truth;
    ASSERT_TRUE(readGroundTruth(data + "/elephants_doc/ground_truth.txt", names, &truth));
    std::vector<std::unique_ptr<PanoImage>> tiles;
    for (const auto& n : names) {
        tiles.push_back(loadReduced(data + "/elephants_doc/" + n + ".jpg", 600));
        ASSERT_TRUE(tiles.back()) << n;
    }
    const int viewW = 2400, viewH = 1800;
    const double scale = tiles[0]->width / double(viewW);
    auto images = raw(tiles);
    _panoconfig pc;
    pc.flatTaskA = pc.flatTaskB = true;
    SingleRowAlign a;
    a.init(false, &pc, false, false, nullptr);
    ASSERT_TRUE(a.align(&images, false));
    for (size_t k = 1; k < images.size(); ++k) {
        SCOPED_TRACE(k);
        const PairError e = placementError(truth[k - 1], truth[k], viewW, viewH, images[k - 1]->width,
                                           images[k]->srState.offsetX, images[k]->srState.offsetY, scale);
        // The best translation, searched around the truth at the centre.
        const Homography t = multiply(invert(truth[k - 1]), truth[k]);
        double cx = 0, cy = 0;
        apply(t, viewW / 2.0, viewH / 2.0, &cx, &cy);
        double floor = 1e9;
        for (int dy = -30; dy <= 30; dy += 2)
            for (int dx = -30; dx <= 30; dx += 2) {
                const int overlap = int(std::lround((viewW - (cx - viewW / 2.0) + dx) * scale));
                const int off = int(std::lround((cy - viewH / 2.0 + dy) * scale));
                floor = std::min(floor, placementError(truth[k - 1], truth[k], viewW, viewH, images[k - 1]->width,
                                                       overlap, off, scale)
                                            .rms);
            }
        EXPECT_EQ(e.samples, 441);
        EXPECT_LT(e.rms, 1.5 * floor) << "floor " << floor;
    }
}

// The six tiles of the document set are three columns in two rows. As one
// row, only the step from the top row's last tile to the bottom row's first
// does not overlap side by side; each row alone is a proper row, and a row
// in the wrong order (right to left) is not.
TEST_F(Photos, DocumentGridTilesThatDoNotOverlapSideBySideAreNamed)
{
    std::map<std::string, std::unique_ptr<PanoImage>> tiles;
    for (const char* n : {"tile1", "tile2", "tile3", "tile4", "tile5", "tile6"}) {
        tiles[n] = loadReduced(data + "/elephants_doc/" + n + ".jpg", 600);
        ASSERT_TRUE(tiles[n]) << n;
    }
    struct Case {
        std::vector<const char*> order;
        std::vector<int> apart;
    } cases[] = {
        {{"tile1", "tile2", "tile3", "tile4", "tile5", "tile6"}, {2}},
        {{"tile1", "tile2", "tile3"}, {}},
        {{"tile4", "tile5", "tile6"}, {}},
        {{"tile3", "tile2", "tile1"}, {0, 1}},
        {{"tile1", "tile4"}, {0}}, // one above the other
    };
    for (const Case& c : cases) {
        std::string name;
        std::vector<PanoImage*> images;
        for (const char* n : c.order) {
            name += std::string(n) + " ";
            images.push_back(tiles[n].get());
        }
        SCOPED_TRACE(name);
        std::vector<int> apart{-1};
        ASSERT_TRUE(findNeighboursApart(&images, &apart));
        EXPECT_EQ(apart, c.apart);
        for (PanoImage* img : images)
            EXPECT_TRUE(img->features.empty());
    }
}
