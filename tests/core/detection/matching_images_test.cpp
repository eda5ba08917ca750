/*
 * Checks the records that the matching driver reads from source images, then runs the driver over
 * rendered views. The adapter's records are compared with hand-written ones, and a run given
 * thread count 1 with one given -1, by the pairs and inliers they produce. Features must be linked
 * across images before ImageMatch can form pairs from them, and run keeps that order. A last test
 * links a single image to the others and inspects the links directly.
 */
#include "core/detection/images/matching_images.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/feature.h"
#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "source_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace orx;
using namespace orx::OxMatching;

namespace {

// A strip of four views 25 degrees apart (half of each overlaps the next), plus one looking away.
struct Strip {
    // Owns the views; images holds plain pointers to the same objects in the same order, so it is
    // valid only as long as this vector keeps them.
    std::vector<std::unique_ptr<PanoImage>> owned;
    std::vector<PanoImage*> images;
    explicit Strip(bool binary)
    {
        test::SceneCanvas scene;
        for (double yaw : {-37.5, -12.5, 12.5, 37.5})
            owned.push_back(scene.view(yaw, 0.0, binary));
        // Index 4, the view that shares no scenery with the strip and must stay unpaired.
        owned.push_back(scene.view(180.0, 0.0, binary));
        for (auto& p : owned)
            images.push_back(p.get());
    }
};

// Records written by hand, as the driver's own tests build them.
std::vector<MatchingImage> standIns(const Strip& s)
{
    std::vector<MatchingImage> out;
    for (PanoImage* im : s.images) {
        MatchingImage m;
        // Borrows the image's own feature list, so these records and the adapter's refer to the
        // same features.
        m.features = &im->features;
        m.width = test::kViewW;
        m.height = test::kViewH;
        m.hfov = test::kViewHfov;
        // Half the width divided by the tangent of half the field of view; dividing by 360 instead
        // of 180 does the halving while converting to radians.
        m.planeDistance = test::kViewW / (2 * std::tan(test::kViewHfov * M_PI / 360));
        out.push_back(m);
    }
    return out;
}

// What one driver run produced, copied out so that it can be compared after the matcher is gone.
struct Result {
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::vector<_ControlPointPair>> inliers;
    int setPairs = 0;
    bool operator==(const Result& o) const
    {
        if (pairs != o.pairs || setPairs != o.setPairs || inliers.size() != o.inliers.size())
            return false;
        // Inliers must agree byte for byte and in order, so even a rounding difference between
        // thread counts fails. The size test comes first because memcmp reads the same length from
        // both sides, and empty lists skip it since their data pointer may be null.
        for (std::size_t i = 0; i < inliers.size(); ++i)
            if (inliers[i].size() != o.inliers[i].size() ||
                (!inliers[i].empty() &&
                 std::memcmp(inliers[i].data(), o.inliers[i].data(), inliers[i].size() * sizeof(_ControlPointPair))))
                return false;
        return true;
    }
};

Result run(std::vector<MatchingImage>& images, int threads)
{
    FeatureMatch fm(GlobalRegConfig.kdMinChecks, GlobalRegConfig.kdMaxChecks);
    // Has to precede ImageMatch, which gets only the image records and so depends on what matching
    // left on their features.
    fm.matchImageListFeatures(&images, nullptr, nullptr, nullptr, threads);
    ImageMatch m(&images, &images);
    EXPECT_TRUE(m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, threads));
    Result r;
    for (MatchingImgPair* p : m.getPairsList()) {
        r.pairs.push_back({p->imgA, p->imgB});
        // Copies the inlierCount entries, because the pair is reached through m, which is
        // destroyed on return.
        r.inliers.emplace_back(p->inliers, p->inliers + p->inlierCount);
    }
    // With no image set the count stays 0.
    if (const PairSet* s = m.getLargestImgSet())
        r.setPairs = static_cast<int>(s->pairs.size());
    return r;
}

} // namespace

// Puts the global configuration back to level 1 around each test, so limits changed by one test
// cannot leak into another. The thread setup runs once for the whole suite.
class MatchingImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initFuncThreadMultiThreading(); }
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
    void TearDown() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

TEST_F(MatchingImages, RecordsCarryTheImageGeometry)
{
    PanoImage im(640, 480, PT_BGRA8);
    im.orientation.hfov = 70.0;
    // The second and third values are the ones expected below in cropCentreY and cropRadius.
    static_cast<BaseImage&>(im).crop = {0.5, 0.45, 0.4};
    const MatchingImage m = matchingImageOf(im);
    EXPECT_EQ(m.features, &im.features);
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 480);
    EXPECT_DOUBLE_EQ(m.hfov, 70.0);
    EXPECT_DOUBLE_EQ(m.planeDistance, BaseImage::planeDistance(640, 70.0, 0));
    EXPECT_DOUBLE_EQ(m.cropCentreY, 0.45);
    EXPECT_DOUBLE_EQ(m.cropRadius, 0.4);
    // The same pointer, not a copy: the image has to outlive its record.
    EXPECT_EQ(m.rows, im.rows);
    EXPECT_EQ(m.bytesPerPixel, 4);

    // Layouts the sky test cannot read are not handed on.
    PanoImage rgb(8, 8, PT_BGR8);
    EXPECT_EQ(matchingImageOf(rgb).rows, nullptr);
    PanoImage deep(8, 8, PT_BGRA16);
    // Four channels of two bytes each.
    EXPECT_EQ(matchingImageOf(deep).bytesPerPixel, 8);

    // A null image keeps its slot as an empty record, so positions in the result still match those
    // in the input.
    const std::vector<MatchingImage> list = matchingImagesOf(std::vector<BaseImage*>{&im, nullptr, &rgb});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].features, nullptr);
    EXPECT_EQ(list[2].width, 8);
}

TEST_F(MatchingImages, DriverOverSourceImagesMatchesStandInsOnAnyThreadCount)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary descriptors" : "float descriptors");
        Strip s(binary);
        std::vector<MatchingImage> viaAdapter = matchingImagesOf(s.images);
        std::vector<MatchingImage> byHand = standIns(s);
        // All three runs work on the same feature lists, so equality also requires that whatever
        // one run leaves on the features does not alter the next.
        const Result adapted = run(viaAdapter, -1);
        const Result serial = run(viaAdapter, 1);
        const Result handMade = run(byHand, -1);
        EXPECT_TRUE(adapted == handMade);
        EXPECT_TRUE(adapted == serial);
        // The strip's neighbours pair up; the view looking away stays out.
        for (const auto& p : adapted.pairs) {
            EXPECT_LT(p.second, 4);
            // Only adjacent indices may pair: views 0 and 2 are already 50 degrees apart, twice
            // the step at which half a view overlaps.
            EXPECT_EQ(p.second - p.first, 1) << p.first << "-" << p.second;
        }
        // Four views in a row have three neighbouring pairs, 0-1, 1-2 and 2-3, and all three must
        // join one set.
        EXPECT_EQ(adapted.pairs.size(), 3u);
        EXPECT_EQ(adapted.setPairs, 3);
    }
}

TEST_F(MatchingImages, OneImageAgainstTheOthers)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary descriptors" : "float descriptors");
        Strip s(binary);
        std::vector<MatchingImage> images = matchingImagesOf(s.images);
        FeatureMatch fm(GlobalRegConfig.kdMinChecks, GlobalRegConfig.kdMaxChecks);
        // The strip has five images, so 7 and -1 are both out of range and give -1, while a valid
        // index gives 0.
        EXPECT_EQ(fm.matchImageFeaturesWithOthers(&images, 7), -1);
        EXPECT_EQ(fm.matchImageFeaturesWithOthers(&images, -1), -1);
        EXPECT_EQ(fm.matchImageFeaturesWithOthers(&images, 1), 0);
        int toLeft = 0, toRight = 0, far = 0;
        for (int i = 0; i < static_cast<int>(images.size()); ++i)
            for (const OxDetection::Feature* f : *images[i].features)
                for (const auto& e : f->neighbours) {
                    // Neighbour entries can be unfilled; those carry no link and are not counted.
                    if (!e.neighbour)
                        continue;
                    // Only image 1's features get links, and never to itself.
                    EXPECT_EQ(i, 1);
                    EXPECT_NE(e.imageIndex, 1);
                    // Each comparison adds 0 or 1. Links to image 3 fall into none of the three
                    // counters.
                    toLeft += e.imageIndex == 0;
                    toRight += e.imageIndex == 2;
                    far += e.imageIndex == 4;
                }
        EXPECT_GT(toLeft, 10);
        EXPECT_GT(toRight, 10);
        // A few chance matches to the view looking away are tolerated. The division is integral:
        // 57 good links give a limit of 5, so at most 4 may be far.
        EXPECT_LT(far, (toLeft + toRight) / 10);
    }
}
