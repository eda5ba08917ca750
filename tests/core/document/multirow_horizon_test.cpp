// Horizon levelling and global rotations of a multi-row document's poses.
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/projection/virtual_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace orx;

namespace {

double wrap180(double a) { return std::remainder(a, 360.0); }

// A document whose connected list holds n cameras in a ring (yaw steps of
// 360 / n, hfov 60), optionally with a second ring at pitch 30.
struct Ring {
    explicit Ring(int n, bool twoRows = false, double span = 360.0)
    {
        for (int r = 0; r < (twoRows ? 2 : 1); ++r)
            for (int i = 0; i < n; ++i) {
                images.emplace_back(new PanoImage(60, 40, PT_BGRA8));
                PanoImage* p = images.back().get();
                p->orientation = {span * i / n, r * 30.0, 0.0, 60.0};
                doc.getConnectedImages()->push_back(p);
            }
    }
    ~Ring() { doc.getConnectedImages()->clear(); }
    PanoramaMultiRow doc{L"h", 1};
    std::vector<std::unique_ptr<PanoImage>> images;
};

} // namespace

TEST(MultiRowHorizon, TiltedRingsComeOutLevel)
{
    struct Case {
        int n;
        bool twoRows;
        double yaw, pitch, roll, span;
    } cases[] = {{9, false, 0, 12, -7, 360},  {12, false, 30, -25, 15, 360}, {8, true, 70, 8, 20, 360},
                 {10, false, 0, 0, 0, 360},   {6, true, 20, 10, -15, 150},   {5, false, 0, -20, 10, 120}};
    for (const Case& c : cases) {
        Ring ring(c.n, c.twoRows, c.span);
        ring.doc.transformArbitrary_3d(c.yaw, c.pitch, c.roll);
        ring.doc.horizon_heuristic_3d();
        for (size_t k = 0; k < ring.images.size(); ++k) {
            const _ImageOrientation& o = ring.images[k]->orientation;
            const double expectPitch = c.twoRows && k >= size_t(c.n) ? 30.0 : 0.0;
            EXPECT_NEAR(wrap180(o.pitch), expectPitch, 0.5) << c.n << " image " << k;
            EXPECT_NEAR(wrap180(o.roll), 0.0, 0.5) << c.n << " image " << k;
        }
    }
}

TEST(MultiRowHorizon, CentringAndRotations)
{
    Ring ring(2);
    ring.images[0]->orientation.yaw = 350;
    ring.images[1]->orientation.yaw = 10;
    ring.doc.center_horizontal(180);
    EXPECT_NEAR(ring.images[0]->orientation.yaw, 170, 1e-6);
    EXPECT_NEAR(ring.images[1]->orientation.yaw, 190, 1e-6);

    Ring r(5);
    r.images[2]->orientation = {40, 20, 10, 60};
    const _ImageOrientation before = r.images[2]->orientation;
    // Once: the sphere turned upside down about the horizontal axis at yaw 0,
    // so a view at (yaw, pitch) looks at (-yaw, -pitch) with its roll turned
    // by half a turn.
    r.doc.rotate180_3d();
    EXPECT_NEAR(wrap180(r.images[2]->orientation.yaw + before.yaw), 0, 1e-6);
    EXPECT_NEAR(r.images[2]->orientation.pitch, -before.pitch, 1e-6);
    EXPECT_NEAR(wrap180(r.images[2]->orientation.roll - before.roll - 180), 0, 1e-6);
    r.doc.rotate180_3d();
    EXPECT_NEAR(wrap180(r.images[2]->orientation.yaw - before.yaw), 0, 1e-6);
    EXPECT_NEAR(r.images[2]->orientation.pitch, before.pitch, 1e-6);
    EXPECT_NEAR(wrap180(r.images[2]->orientation.roll - before.roll), 0, 1e-6);

    Ring one(1);
    one.images[0]->orientation = {10, 20, 30, 60};
    one.doc.horizon_heuristic_3d();
    EXPECT_NEAR(one.images[0]->orientation.yaw, 180, 1e-6);
    EXPECT_NEAR(one.images[0]->orientation.pitch, 0, 1e-6);
}
TEST(MultiRowHorizon, HalfTurnRollsThePanoramaAboutItsForwardAxis)
{
    // A roll of the whole panorama by 180 degrees about the yaw-0 axis: left
    // and right swap (yaw -> -yaw), up and down swap (pitch -> -pitch), and
    // every camera rolls by half a turn.
    Ring r(4, true);
    for (auto& p : r.images)
        p->orientation.roll = 10;
    std::vector<_ImageOrientation> before;
    for (auto& p : r.images)
        before.push_back(p->orientation);
    r.doc.rotate180_3d();
    for (size_t k = 0; k < r.images.size(); ++k) {
        const _ImageOrientation& o = r.images[k]->orientation;
        EXPECT_NEAR(wrap180(o.yaw + before[k].yaw), 0, 1e-6) << k;
        EXPECT_NEAR(o.pitch, -before[k].pitch, 1e-6) << k;
        EXPECT_NEAR(wrap180(o.roll - before[k].roll - 180), 0, 1e-6) << k;
    }
}
