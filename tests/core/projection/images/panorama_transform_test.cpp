#include "core/projection/images/panorama_transform.h"

#include "core/sourceimage/pano_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using orx::PanoramaTransform;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A 360 x 180 equirectangular panorama whose pixel names its column (red,
// green: column / 2) and its row (blue).
std::unique_ptr<orx::PanoImage> sphere()
{
    auto img = std::make_unique<orx::PanoImage>(360, 180, orx::PT_BGRA8);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 360; ++x)
            reinterpret_cast<uint32_t*>(img->rows[y])[x] =
                uint32_t(x & 0xFF) << 16 | uint32_t(x >> 1) << 8 | uint32_t(y);
    return img;
}

const orx::_map_section kFull{0, 2 * kPi, -kPi / 2, kPi / 2};

TEST(PanoramaTransform, SettingsAreKeptWithinTheirLimits)
{
    PanoramaTransform none(nullptr, 0, kFull, 4, nullptr);
    EXPECT_EQ(none.panoWidth(), 1);
    EXPECT_EQ(none.panoHeight(), 1);
    EXPECT_TRUE(none.fullTurn());
    PanoramaTransform almost(nullptr, 0, {0, 359.9999 * kDeg, -1, 1}, 4, nullptr);
    EXPECT_TRUE(almost.fullTurn());
    PanoramaTransform part(nullptr, 0, {0, 359.9 * kDeg, -1, 1}, 4, nullptr);
    EXPECT_FALSE(part.fullTurn());

    auto img = sphere();
    PanoramaTransform t(img.get(), 0, kFull, 4, nullptr);
    EXPECT_DOUBLE_EQ(t.camera().hfov, 45.0);
    t.setView(400, 10, 200);
    EXPECT_DOUBLE_EQ(t.camera().yaw, 360.0);
    EXPECT_DOUBLE_EQ(t.camera().pitch, -10.0);
    EXPECT_DOUBLE_EQ(t.camera().hfov, 160.0);
    t.setView(-5, 0, 50);
    EXPECT_DOUBLE_EQ(t.camera().yaw, 0.0);
    t.setLittlePlanetView(10, 0, 0.5);
    EXPECT_DOUBLE_EQ(t.littlePlanetZoom(), 1.0);
    t.setLittlePlanetView(10, 0, 150);
    EXPECT_DOUBLE_EQ(t.littlePlanetZoom(), 100.0);
}

TEST(PanoramaTransform, AnalyticMappingOfTheCentreAndOverThePole)
{
    auto img = sphere();
    PanoramaTransform t(img.get(), 0, kFull, 4, nullptr);
    orx::_t2DR c{50, 50, 0};
    t.transform(c, kPi / 2, 0, 60 * kDeg, 100, 100);
    EXPECT_NEAR(c.x, 90.0, 1e-9);
    EXPECT_NEAR(c.y, 90.0, 1e-9);
    // Looking straight up, the top row's ray passes the pole: the other side.
    orx::_t2DR top{50, 0, 0};
    t.transform(top, kPi / 2, -kPi / 2 + 0.01, 60 * kDeg, 100, 100);
    EXPECT_NEAR(top.x, 270.0, 1.0);
}

TEST(PanoramaTransform, ConstraintsKeepTheViewInsideThePanorama)
{
    auto img = sphere();
    PanoramaTransform t(img.get(), 0, {0, kPi / 2, -kPi / 4, kPi / 4}, 4, nullptr);
    t.setRenderSize(200, 100);
    // Other view types and a switched-off check change nothing.
    double pan = 0.1, tilt = 1.2, hfov = 3.0;
    t.setDstProjectionType(256);
    PanoramaTransform::testConstraints(&pan, &tilt, &hfov, &t);
    EXPECT_DOUBLE_EQ(tilt, 1.2);
    EXPECT_DOUBLE_EQ(hfov, 3.0);
    t.setDstProjectionType(1);
    t.setCheckContraints(false);
    PanoramaTransform::testConstraints(&pan, &tilt, &hfov, &t);
    EXPECT_DOUBLE_EQ(hfov, 3.0);
    t.setCheckContraints(true);
    // A small view in the middle stays as it is.
    pan = kPi / 4;
    tilt = 0;
    hfov = 20 * kDeg;
    PanoramaTransform::testConstraints(&pan, &tilt, &hfov, &t);
    EXPECT_NEAR(pan, kPi / 4, 1e-12);
    EXPECT_NEAR(tilt, 0.0, 1e-12);
    EXPECT_NEAR(hfov, 20 * kDeg, 1e-12);
    // Wider than the yaw extent: reduced to it (or less) before the limits.
    hfov = 3.0;
    PanoramaTransform::testConstraints(&pan, &tilt, &hfov, &t);
    EXPECT_LE(hfov, kPi / 2 + 1e-12);
}

TEST(PanoramaTransform, PerspectiveViewSamplesThePanoramaAtItsAngles)
{
    auto img = sphere();
    PanoramaTransform t(img.get(), 0, kFull, 4, nullptr);
    t.setRenderSize(120, 80);
    t.setView(90, 0, 60);
    std::unique_ptr<orx::PanoImage> view(t.renderPanoImage(orx::IM_NEAREST));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 120);
    EXPECT_EQ(view->height, 80); // a full sphere has no empty rows
    const uint32_t centre = reinterpret_cast<uint32_t*>(view->rows[40])[60];
    EXPECT_NEAR(double((centre >> 16) & 0xFF), 90.0, 1.0);
    EXPECT_NEAR(double(centre & 0xFF), 90.0, 1.0);
    // Without a source there is no in-memory view.
    PanoramaTransform none(nullptr, 0, kFull, 4, nullptr);
    EXPECT_EQ(none.renderPanoImage(orx::IM_NEAREST), nullptr);
}

} // namespace
