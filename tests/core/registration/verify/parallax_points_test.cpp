// The stage's parallax points on a two-camera scene: camera B stands 12 cm
// beside camera A, turned by 40 degrees. The pair's kept points hold the
// far and middle facades only (as matching's one-layer pass leaves them);
// its matches also hold the near ground, which no rotation fits, and
// look-alikes on that ground (true places shifted by 12 to 45 pixels).
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/registration/verify/camera_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace orx;
using OxMatching::_ControlPointPair;
using OxMatching::MatchingImgPair;
using OxRegistration::AlignmentVerification;
using verify_test::CameraHost;

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 1600, kH = 1200;

// A host over two cameras whose poses are the true rotations; the
// adjustment leaves them there.
class TwoCameraHost : public CameraHost {
public:
    TwoCameraHost() : CameraHost(0, kW, kH)
    {
        for (int i = 0; i < 2; ++i) {
            images.push_back(std::make_unique<PanoImage>(kW, kH, PT_BGRA8));
            images.back()->orientation = {i * 40.0, 0.0, 0.0, 70.0};
        }
    }
    bool connected(int i) const override { return i == 0 || i == 1; }
};

struct Scene {
    // baseline: metres between the camera centres; facades: whether the kept
    // points include the middle facade (15 m) beside the far one.
    Scene(double baseline, bool facades, double noise)
    {
        double M[2][9];
        for (int i = 0; i < 2; ++i)
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M[i]);
        const double focal = host.images[0]->planeDistance();
        const double centre[2][3] = {{0, 0, 0}, {baseline, 0, 0}};
        // World: x right, y down, z ahead of camera A.
        const auto project = [&](int cam, const double X[3], double* x, double* y) {
            const double w[3] = {X[0] - centre[cam][0], X[1] - centre[cam][1], X[2] - centre[cam][2]};
            const double* R = M[cam];
            const double c[3] = {R[0] * w[0] + R[3] * w[1] + R[6] * w[2], R[1] * w[0] + R[4] * w[1] + R[7] * w[2],
                                 R[2] * w[0] + R[5] * w[1] + R[8] * w[2]};
            if (c[2] <= 0)
                return false;
            *x = focal * c[0] / c[2] + kW / 2.0;
            *y = focal * c[1] / c[2] + kH / 2.0;
            return *x >= 0 && *x < kW && *y >= 0 && *y < kH;
        };
        std::mt19937 rng(7);
        std::normal_distribution<double> scatter(0.0, noise);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<_ControlPointPair> kept, matches;
        const auto point = [&](const double X[3], _ControlPointPair* out) {
            out->error = -1.0;
            return project(0, X, &out->xA, &out->yA) && project(1, X, &out->xB, &out->yB);
        };
        // Facades: directions 8 to 35 degrees right, 1 to 21 degrees up.
        for (int layer = 0; layer < (facades ? 2 : 1); ++layer) {
            const double distance = layer == 0 ? 1000.0 : 15.0;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < (layer == 0 ? 3 : 5); ++j) {
                    const double yaw = (8.0 + 6.0 * i + 3.0 * layer) * kPi / 180;
                    const double up = (layer == 0 ? 4.0 + 7.0 * j : 1.0 + 5.0 * j) * kPi / 180;
                    const double X[3] = {distance * std::cos(up) * std::sin(yaw), -distance * std::sin(up),
                                         distance * std::cos(up) * std::cos(yaw)};
                    _ControlPointPair c;
                    if (point(X, &c)) {
                        c.xB += scatter(rng);
                        c.yB += scatter(rng);
                        kept.push_back(c);
                    }
                }
        }
        // Ground 1.6 m below, 3 to 6 m ahead; every other point has a
        // look-alike beside its true place in B.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const double yaw = (6.0 + 5.0 * i) * kPi / 180, ahead = 3.0 + 0.6 * j;
                const double X[3] = {ahead * std::sin(yaw), 1.6, ahead * std::cos(yaw)};
                _ControlPointPair c;
                if (!point(X, &c))
                    continue;
                matches.push_back(c);
                const double turn = 2 * kPi * unit(rng), shift = 12.0 + 33.0 * unit(rng);
                c.xA += 3.0; // another feature of A
                c.xB += shift * std::cos(turn);
                c.yB += shift * std::sin(turn);
                lookAlikes.push_back(c);
                matches.push_back(c);
            }
        ground = int(matches.size() - lookAlikes.size());
        matches.insert(matches.end(), kept.begin(), kept.end());
        auto* p = new MatchingImgPair(0, 1, tpoint{kW, kH}, tpoint{kW, kH}, focal, focal, matches, nullptr, nullptr);
        p->inlierCount = 0;
        for (const _ControlPointPair& c : kept)
            p->addInlier(c.xA, c.yA, c.xB, c.yB, false, false);
        p->acceptedCount = p->inlierCount;
        keptCount = p->inlierCount;
        host.match.addMatchingImgPair(p);
        host.match.createSets(nullptr);
    }
    // Of the pair's points now: those on the ground and the look-alikes.
    void count(int* onGround, int* alike) const
    {
        *onGround = *alike = 0;
        const MatchingImgPair* p = host.match.getPairsList().front();
        for (int k = 0; k < p->inlierCount; ++k) {
            bool isAlike = false;
            for (const _ControlPointPair& c : lookAlikes)
                isAlike = isAlike || (c.xA == p->inliers[k].xA && c.yA == p->inliers[k].yA);
            *alike += isAlike;
            *onGround += !isAlike && p->inliers[k].yA > kH * 0.62;
        }
    }

    TwoCameraHost host;
    std::vector<_ControlPointPair> lookAlikes;
    int ground = 0, keptCount = 0;
};

} // namespace

// With camera movement seen in the kept points, the ground comes in and
// most look-alikes stay out; without it (a rotation, or kept points that a
// rotation fits) the pair is left as it is.
TEST(ParallaxPoints, TheStageTakesTheNearGroundAndNotItsLookAlikes)
{
    struct Case {
        const char* name;
        double baseline;
        bool facades;
        double noise;
        int groundAtLeast, groundAtMost;
    } cases[] = {
        {"moved, two facades kept", 0.12, true, 0.0, 15, 30},
        {"turned only, kept points scattered", 0.0, true, 3.0, 0, 0},
        {"moved, only the far facade kept", 0.12, false, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        Scene s(c.baseline, c.facades, c.noise);
        ASSERT_GE(s.ground, 25) << c.name;
        ASSERT_EQ(s.host.match.getPairsList().size(), 1u) << c.name;
        AlignmentVerification v(s.host);
        std::vector<double> factors;
        std::vector<int> groups;
        ASSERT_TRUE(v.run({}, &factors, &groups)) << c.name;
        ASSERT_EQ(s.host.match.getPairsList().size(), 1u) << c.name;
        int onGround = 0, alike = 0;
        s.count(&onGround, &alike);
        EXPECT_GE(onGround, c.groundAtLeast) << c.name;
        EXPECT_LE(onGround, c.groundAtMost) << c.name;
        // A look-alike shifted along its epipolar line looks like a nearer
        // point; the others stay out.
        EXPECT_LE(4 * alike, int(s.lookAlikes.size())) << c.name << ": " << alike << " look-alikes";
    }
}
