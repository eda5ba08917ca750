// Fisheye crop circles found on synthetic circular-fisheye photographs: a
// bright, slightly textured disc on a black frame.
#include "core/editing/crop_detection.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/preview/preview_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using orx::PanoImage;

PanoImage* fisheye(int w, int h, double cx, double cy, double r)
{
    return orx::test::image8(w, h, [=](int x, int y) -> uint32_t {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d > r)
            return 0x00040404u; // the dark frame, with a little noise floor
        const uint32_t v = 90 + uint32_t((x * 7 + y * 13) % 80);
        return v | (v << 8) | (v << 16);
    });
}

struct Circle {
    int w, h;
    double cx, cy, r; // pixels
};

TEST(FisheyeCrop, CircleWithinOnePercent)
{
    const Circle cases[] = {
        {600, 400, 310, 195, 170},   // landscape, centre off the middle
        {400, 600, 205, 290, 185},   // portrait: scanned along columns
        {1200, 800, 590, 410, 380},  // analysed at 256 x 171
        {240, 180, 120, 90, 80},     // below 256, analysed as it is
    };
    for (const Circle& c : cases) {
        std::unique_ptr<PanoImage> img(fisheye(c.w, c.h, c.cx, c.cy, c.r));
        std::vector<PanoImage*> list{img.get()};
        orx::CropDetection::detectFisheyeCrop(&list);
        const orx::_CircularCrop& got = img->orx::BaseImage::crop;
        const double half = std::min(c.w, c.h) / 2.0;
        ASSERT_GT(got.radius, 0) << c.w << "x" << c.h;
        EXPECT_LT(got.radius, 1.0) << "fell back to the full frame for " << c.w << "x" << c.h;
        EXPECT_NEAR(got.centreX * c.w, c.cx, 0.01 * c.r) << c.w << "x" << c.h;
        EXPECT_NEAR(got.centreY * c.h, c.cy, 0.01 * c.r) << c.w << "x" << c.h;
        // The stored circle is pulled in by one analysis pixel and 1.5 % so
        // that no pixel of the dark rim survives; undone, it is the rim.
        const double analysisPixel = 1.0 / std::min({1.0, 256.0 / c.w, 256.0 / c.h});
        const double rim = got.radius * half / 0.985 + analysisPixel;
        EXPECT_NEAR(rim, c.r, 0.01 * c.r) << c.w << "x" << c.h;
        EXPECT_LT(got.radius * half, c.r) << c.w << "x" << c.h;
        EXPECT_GT(got.radius * half, 0.96 * c.r) << c.w << "x" << c.h;
    }
}

TEST(FisheyeCrop, FullFrameFallbackAndKeptCircles)
{
    // Picture everywhere: every first pixel lies at the border, nothing is found.
    std::unique_ptr<PanoImage> full(orx::test::flat8(300, 200, 0x00A0A0A0));
    std::unique_ptr<PanoImage> a(fisheye(600, 400, 300, 200, 180));
    std::unique_ptr<PanoImage> b(fisheye(600, 400, 300, 200, 180));
    b->orx::BaseImage::crop = {0.25, 0.75, 0.5};
    std::unique_ptr<PanoImage> small(fisheye(240, 180, 120, 90, 80));
    std::vector<PanoImage*> list{full.get(), a.get(), b.get(), small.get()};
    orx::CropDetection::detectFisheyeCrop(&list);

    EXPECT_DOUBLE_EQ(full->orx::BaseImage::crop.centreX, 0.5);
    EXPECT_NEAR(full->orx::BaseImage::crop.radius, 1.8028, 1e-4);
    // A set circle stays, though its size group received a detected one.
    EXPECT_DOUBLE_EQ(b->orx::BaseImage::crop.radius, 0.5);
    EXPECT_DOUBLE_EQ(b->orx::BaseImage::crop.centreX, 0.25);
    EXPECT_NEAR(a->orx::BaseImage::crop.radius * 200, 180 * 0.985 - 2.3, 1.8);
    // The other size is its own group with its own circle.
    EXPECT_NEAR(small->orx::BaseImage::crop.radius * 90, 80 * 0.985 - 1, 0.8);
}

TEST(FisheyeCrop, SameImagesSameCircle)
{
    std::unique_ptr<PanoImage> a(fisheye(600, 400, 310, 195, 170));
    std::unique_ptr<PanoImage> b(fisheye(600, 400, 310, 195, 170));
    std::vector<PanoImage*> la{a.get()}, lb{b.get()};
    orx::CropDetection::detectFisheyeCrop(&la);
    orx::CropDetection::detectFisheyeCrop(&lb);
    EXPECT_EQ(a->orx::BaseImage::crop.centreX, b->orx::BaseImage::crop.centreX);
    EXPECT_EQ(a->orx::BaseImage::crop.radius, b->orx::BaseImage::crop.radius);
}

} // namespace
