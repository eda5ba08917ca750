// Operations on oriented source images: hit and overlap tests, exposure
// samples, picking under a view pixel, turning an image onto a direction,
// and the engine laid out from an image list. Images are synthesised.

#include "core/projection/detail/find_angles.h"
#include "core/projection/overlap_info.h"
#include "core/projection/projection_engine.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/projection/engine_fixtures.h"
#include "tests/core/projection/projection_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

using orx::BaseImage;
using orx::PanoImage;
using orx::tP4D;
using orx::VirtualCamera;
using orx::test::kDeg;
using orx::test::kPi;

// Angles are in degrees. Blue holds the column and green the row, modulo 256, so at the default
// 120 x 80 each pixel has its own colour, while wider images repeat it. Alpha follows the
// convention of these tests: 0 is a pixel with data, 255 an empty one.
std::unique_ptr<PanoImage> makeImage(double yaw, double pitch, double hfov, int w = 120, int h = 80,
                                     unsigned char alpha = 0)
{
    auto img = std::make_unique<PanoImage>(w, h, orx::PT_BGRA8);
    img->orientation.yaw = yaw;
    img->orientation.pitch = pitch;
    img->orientation.hfov = hfov;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = img->rows[y] + 4 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 128;
            p[3] = alpha;
        }
    return img;
}

// anglesToVector takes radians, so the degrees are converted here. The fourth component is 1,
// which makes the result a point that a 4x4 matrix can move as well as turn.
tP4D direction(double yawDeg, double pitchDeg)
{
    const auto v = orx::OxRenderer::Mapper::anglesToVector(yawDeg * kDeg, pitchDeg * kDeg);
    return {v.x, v.y, v.z, 1.0};
}

TEST(CameraImageHits, HitsAndNearHits)
{
    auto img = makeImage(0.0, 0.0, 60.0);
    double x = 0, y = 0;
    // The image looks along yaw 0, pitch 0, so this direction meets its middle: 120 / 2 = 60 and
    // 80 / 2 = 40.
    EXPECT_TRUE(VirtualCamera::hitsImage(img.get(), direction(0, 0), &x, &y));
    EXPECT_NEAR(x, 60.0, 1e-9);
    EXPECT_NEAR(y, 40.0, 1e-9);
    // Behind the image plane: refused, position (-1, -1).
    EXPECT_FALSE(VirtualCamera::hitsImage(img.get(), direction(180, 0), &x, &y));
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
    EXPECT_FALSE(VirtualCamera::hitsImage(nullptr, direction(0, 0), &x, &y));

    // 1.5 degrees beside the right edge (yaw 30).
    const tP4D beside = direction(31.5, 0);
    // The 60 degree image ends at yaw 30. A direction at 31.5 misses it by 1.5 degrees, which a
    // tolerance of 2 accepts and a tolerance of 0 does not; 35 is 5 degrees out and is refused
    // even with the tolerance.
    EXPECT_FALSE(VirtualCamera::hitsImage(img.get(), beside, &x, &y));
    EXPECT_FALSE(VirtualCamera::hitsImageNearly(img.get(), beside, 0.0));
    EXPECT_TRUE(VirtualCamera::hitsImageNearly(img.get(), beside, 2.0));
    EXPECT_FALSE(VirtualCamera::hitsImageNearly(img.get(), direction(35, 0), 2.0));
}

TEST(CameraImageHits, OverlapsOfARow)
{
    // The yaw ranges are -30 to 30, 20 to 80 and 70 to 130. Neighbours share 10 degrees, while a
    // and c lie 40 degrees apart, so the pairs are (0, 1) and (1, 2), each listed once with the
    // lower index first.
    auto a = makeImage(0.0, 0.0, 60.0), b = makeImage(50.0, 0.0, 60.0), c = makeImage(100.0, 0.0, 60.0);
    std::vector<BaseImage*> list{a.get(), b.get(), c.get()};
    std::vector<orx::_OverlapInfo3D> pairs;
    VirtualCamera::findOverlaps(list, &pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].imageA, 0);
    EXPECT_EQ(pairs[0].imageB, 1);
    EXPECT_EQ(pairs[1].imageA, 1);
    EXPECT_EQ(pairs[1].imageB, 2);

    // Emptied first, so that the size below counts the pairs of this call alone.
    pairs.clear();
    // The form with an index pairs that one image with its partners. The partner is stored as
    // imageB even when its index is the lower one, as with image 0 here.
    VirtualCamera::findOverlaps(1, list, &pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].imageB, 0);
    EXPECT_EQ(pairs[1].imageB, 2);
    // The valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_THROW(VirtualCamera::findOverlaps(3, list, &pairs), std::out_of_range);
    EXPECT_THROW(VirtualCamera::findOverlaps(-1, list, &pairs), std::out_of_range);

    // A small image inside a large one: no corner of the large one falls on
    // the small one, but the small one's corners and centre do.
    auto large = makeImage(0.0, 0.0, 120.0), small = makeImage(5.0, 0.0, 10.0);
    std::vector<BaseImage*> one{small.get()};
    EXPECT_TRUE(VirtualCamera::hasOverlaps(large.get(), one, 0.0));
    // a ends at yaw 30 and c starts at 70, so they stay apart; b reaches 80 and shares 10 degrees
    // with c.
    std::vector<BaseImage*> far{c.get()};
    EXPECT_FALSE(VirtualCamera::hasOverlaps(a.get(), far, 0.0));
    EXPECT_TRUE(VirtualCamera::hasOverlaps(b.get(), far, 0.0));
}

TEST(CameraImageSamples, SmallOverlapsAndDistinctDraws)
{
    // With a fraction of 0.2, 20 usable pixels give 0.2 * 20 = 4 draws and 100 give 20. Fifteen
    // pixels are too few: both the result and the count are then 0, not 3 draws.
    struct Row {
        int opaque;
        int expectedResult, expectedCount;
    } rows[] = {{15, 0, 0}, {20, 20, 4}, {100, 100, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.opaque);
        auto reference = makeImage(0.0, 0.0, 50.0);
        auto scanned = makeImage(0.0, 0.0, 50.0, 120, 80, 255);
        // r.opaque interior pixels with data, each of its own colour.
        for (int k = 0; k < r.opaque; ++k) {
            // Fills rows of 50 pixels starting at (10, 10); k = 99 lands in row 11, column 59.
            // Blue is k, below 100, so no two of these pixels have the same colour and a colour
            // seen twice means a pixel drawn twice.
            unsigned char* p = scanned->rows[10 + k / 50] + 4 * (10 + k % 50);
            p[0] = uint8_t(k);
            p[3] = 0;
        }
        // A fixed seed makes draws that come from std::rand repeat from run to run.
        std::srand(7);
        std::vector<orx::OxRegistration::_ExposureSample> samples(100);
        // Starts at -1 so that the row expecting 0 passes only if the call really writes the
        // count.
        int count = -1;
        EXPECT_EQ(VirtualCamera::img2imgSampleCompare(reference.get(), scanned.get(), samples.data(), &count, 100,
                                                      0.2),
                  r.expectedResult);
        EXPECT_EQ(count, r.expectedCount);
        std::set<uint32_t> seen;
        for (int k = 0; k < count; ++k) {
            seen.insert(samples[size_t(k)].pixelScanned);
            // The top byte of the pixel word is alpha; a draw from the empty surroundings would
            // show 255 here.
            EXPECT_EQ(samples[size_t(k)].pixelScanned >> 24, 0u);
            EXPECT_LT(samples[size_t(k)].radiusScanned, 1.0);
        }
        EXPECT_EQ(int(seen.size()), count);
    }
    // A fraction above 1 is taken as 1 rather than drawing forever.
    auto reference = makeImage(0.0, 0.0, 50.0), scanned = makeImage(0.0, 0.0, 50.0, 40, 20);
    // The scanned image has 40 * 20 = 800 pixels, fewer than the 2000 slots, so the number of
    // slots cannot be what ends the drawing. Each usable pixel is then drawn once and the count
    // equals the result.
    std::vector<orx::OxRegistration::_ExposureSample> samples(2000);
    int count = 0;
    const int found =
        VirtualCamera::img2imgSampleCompare(reference.get(), scanned.get(), samples.data(), &count, 2000, 3.0);
    EXPECT_GT(found, 500);
    EXPECT_EQ(count, found);
    // Images of another pixel type give nothing.
    auto sixteen = std::make_unique<PanoImage>(40, 20, orx::PT_BGRA16);
    EXPECT_EQ(VirtualCamera::img2imgSampleCompare(reference.get(), sixteen.get(), samples.data(), &count, 10, 0.5),
              0);
    // The count still held the draws of the previous call, so the refusal has to reset it.
    EXPECT_EQ(count, 0);
}

TEST(CameraImageSamples, FisheyeCropCircle)
{
    auto scanned = makeImage(0.0, 0.0, 120.0, 1000, 800);
    scanned->setLensTypeAndDistortion(0, 0, 0, 0, {}, {}, false, 3);
    static_cast<BaseImage*>(scanned.get())->crop.radius = 0.5;
    auto reference = makeImage(0.0, 0.0, 100.0, 1000, 800);
    std::srand(3);
    std::vector<orx::OxRegistration::_ExposureSample> samples(3000);
    int count = 0;
    const int found =
        VirtualCamera::img2imgSampleCompare(reference.get(), scanned.get(), samples.data(), &count, 3000, 1.0);
    // The circle's radius is the crop radius times 0.96 times half the shorter side. Its area is
    // about 115812 pixels; the bounds below allow one circumference, about 1206 pixels, either way
    // for pixels that the border cuts.
    const double r = 0.5 * 0.96 * 800 / 2.0; // 192 pixels
    EXPECT_LE(found, int(kPi * r * r + 2 * kPi * r + 1));
    EXPECT_GE(found, int(kPi * r * r - 2 * kPi * r));
    // A fraction of 1 would allow more than 100000 draws, so here the number of slots is the
    // limit.
    ASSERT_EQ(count, 3000);
    // radiusScanned is a fraction of the half diagonal, about 640.3 pixels. Multiplying by it
    // gives pixels again: a sample on the circle has 192 / 640.3, about 0.3.
    const double halfDiagonal = std::sqrt(500.0 * 500.0 + 400.0 * 400.0);
    for (int k = 0; k < count; ++k)
        ASSERT_LE(samples[size_t(k)].radiusScanned * halfDiagonal, r + 1e-9);
}

TEST(CameraImagePicking, ImageUnderAViewPixel)
{
    // The yaw ranges are -30 to 30 and -10 to 50, so both images cover yaw 15 and the choice
    // between them depends on the flags and the selection.
    auto a = makeImage(0.0, 0.0, 60.0), b = makeImage(20.0, 0.0, 60.0);
    std::vector<BaseImage*> list{a.get(), b.get()};
    VirtualCamera cam(5.0, 165.0);
    cam.setCamera(15.0, 0.0, 0.0, 90.0);
    const int w = 800, h = 600;
    double x, y, xn, yn;
    // The view centre looks at yaw 15: 5 degrees from b's centre, 15 from a's.
    EXPECT_EQ(cam.getImageAt(list, 400, 300, &x, &y, &xn, &yn, w, h, true, true), 1);
    double hx, hy;
    ASSERT_TRUE(VirtualCamera::hitsImage(b.get(), direction(15, 0), &hx, &hy));
    EXPECT_NEAR(x, hx, 1e-6);
    EXPECT_NEAR(y, hy, 1e-6);
    EXPECT_NEAR(xn, hx, 1e-6); // no lens model: the same position
    // With both flags set, a selected image wins over one whose centre is nearer to the picked
    // direction.
    a->selected = true;
    EXPECT_EQ(cam.getImageAt(list, 400, 300, &x, &y, &xn, &yn, w, h, true, true), 0);
    a->selected = false;
    // With both flags off and nothing selected, nearness no longer counts and the first covering
    // image of the list is returned.
    EXPECT_EQ(cam.getImageAt(list, 400, 300, &x, &y, &xn, &yn, w, h, false, false), 0);

    cam.setCamera(180.0, 0.0, 0.0, 90.0);
    EXPECT_EQ(cam.getImageAt(list, 400, 300, &x, &y, &xn, &yn, w, h, true, true), -1);
    // A miss is reported differently in the two positions: the first becomes (-1, -1), the second
    // (0, 0). The returned index of -1 is the clear sign.
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
    EXPECT_EQ(xn, 0.0);
    EXPECT_EQ(yn, 0.0);
}

// Solves for the yaw and pitch an image needs so that a given point of its own space falls on a
// target direction. The point (0, 0, 1) is the image's viewing axis, so the answer is the target's
// own angles. The first two rows share a target but start from different orientations and must
// agree.
TEST(CameraImagePicking, AnglesThatPutAPointOntoADirection)
{
    struct Row {
        double imageYaw, imagePitch, targetYaw, targetPitch;
        double expectedYaw, expectedPitch;
    } rows[] = {
        {100.0, -10.0, 30.0, 20.0, 30.0, 20.0},
        {0.0, 0.0, 30.0, 20.0, 30.0, 20.0},
        {250.0, 40.0, 300.0, -35.0, 300.0, -35.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.imageYaw);
        auto img = makeImage(r.imageYaw, r.imagePitch, 50.0);
        double yaw = 0, pitch = 0;
        VirtualCamera::imageAngles(img.get(), {0, 0, 1, 1}, direction(r.targetYaw, r.targetPitch), &yaw, &pitch);
        EXPECT_NEAR(yaw, r.expectedYaw, 1e-6);
        EXPECT_NEAR(pitch, r.expectedPitch, 1e-6);
        // The solution is only returned; the image keeps its orientation until the caller applies
        // it.
        EXPECT_EQ(img->orientation.yaw, r.imageYaw);
        EXPECT_EQ(img->orientation.pitch, r.imagePitch);
    }
    // Straight up: every yaw fits; the degenerate yaw solve gives 45.
    auto img = makeImage(10.0, 0.0, 50.0);
    double yaw = 0, pitch = 0;
    // The y axis points down, so (0, -1, 0) is straight up and the pitch comes out as +90.
    VirtualCamera::imageAngles(img.get(), {0, 0, 1, 1}, {0, -1, 0, 1}, &yaw, &pitch);
    EXPECT_NEAR(pitch, 90.0, 1e-6);
    EXPECT_NEAR(yaw, 45.0, 1e-6);

    double best = 0, second = 0;
    // The arguments are two sines followed by two cosines. Sine 1 with cosine 0 is 90 degrees in
    // every pairing, so both answers agree.
    orx::findAngles(1, 1, 0, 0, &best, &second);
    EXPECT_DOUBLE_EQ(best, kPi / 2);
    EXPECT_DOUBLE_EQ(second, kPi / 2);
    // (s2, c1) is the only consistent pair here.
    orx::findAngles(0.3, 0.6, 0.8, 0.1, &best, &second);
    // 0.6 and 0.8 give 0.36 + 0.64 = 1; the other pairings give sums of squares of 0.73, 0.37 and
    // 0.10 and so belong to no angle.
    EXPECT_DOUBLE_EQ(best, std::atan2(0.6, 0.8));
}

// Lays out one engine from the image and another from the outline and mappings that the same image
// hands out, then compares them. The 32 outline samples, the plane distance and the 0.0 used for
// the inverse must match what the image list form takes by itself.
TEST(CameraImageEngine, ImageListLayoutEqualsCallerLists)
{
    auto img = makeImage(40.0, 15.0, 60.0, 600, 400);
    img->setLensTypeAndDistortion(0.0, 0.004, -0.012, 0.02, {0.01, -0.01}, {0.02, 0.01}, false, 1);
    std::vector<PanoImage*> images{img.get()};
    const int W = 1440, H = 720;
    const auto dst = orx::test::sphereDestination(W, H);
    orx::OxRenderer::Projection fromImages(false, 65, 65, 8), fromLists(false, 65, 65, 8);
    fromImages.update(images, W, H, dst, dst, orx::OxRenderer::mappingTransform::identity(), false);
    std::vector<std::vector<orx::_t2DR>> outlines(1);
    img->getOutlineSamples(32, outlines[0]);
    fromLists.update(1, outlines, {img->getMapping(img->planeDistance(), true)}, {img->getInverseMapping(0.0, true)},
                     W, H, dst, dst, false);
    const auto& a = fromImages.coveredRectangles()[0];
    const auto& b = fromLists.coveredRectangles()[0];
    // The comparison below looks at the first rectangle of each list, so a second one would go
    // unnoticed without these size checks.
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(std::memcmp(&a[0], &b[0], sizeof a[0]), 0);
    // Every pixel that lands on the image lies in the covered rectangle.
    EXPECT_EQ(orx::test::uncoveredPixels(fromImages.mapper(0), a, W, H, 2), 0);
    // inverseTransform overwrites its argument, so each engine gets its own copy. The results are
    // compared byte by byte, radius included: both engines must do the same arithmetic, not merely
    // come close.
    orx::_t2DR p{720.0, 300.0, 0.0}, q = p;
    EXPECT_EQ(fromImages.inverseTransform(0, p), fromLists.inverseTransform(0, q));
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

} // namespace
