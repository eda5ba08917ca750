// The placement check on an image whose overlaps disagree among themselves,
// as a lower view of near ground does: its far overlap (points at infinity)
// puts it a few degrees from where a ground overlap (a plane seen from a
// moved camera: points that fit no rotation well) holds it, and a look-alike
// on repeated ground puts it far off. Each one alone fits only itself, so
// no vote places it better.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/registration/verify/camera_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace orx;
using OxMatching::MatchingImgPair;
using OxRegistration::AlignmentVerification;
using verify_test::angleBetween;
using verify_test::CameraHost;

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 800, kH = 600;

// Two rows of six views.
_ImageOrientation view(int i)
{
    const int row = i / 6;
    return {60.0 * (i % 6) + 30.0 * row, row ? 25.0 : -20.0, 0.0, 70.0};
}

void frame(int i, double yawOffset, double M[9])
{
    PanoImage img(kW, kH, PT_BGRA8);
    img.orientation = view(i);
    img.orientation.yaw += yawOffset;
    OxRegistration::detail::cameraToWorld(&img, M);
}

// View 0 is held by its ground overlap with view 1 (kept, 4 pixels of
// scatter) where that overlap puts it (3 degrees of yaw off); its far
// overlap with view 6 (1 pixel of scatter, not kept) puts it `farYaw`
// degrees from there, its look-alike with view 5 (not kept) 40 degrees.
// The other views are right, their overlaps kept with 2 pixels of scatter.
struct GroundScene {
    explicit GroundScene(double farYaw) : host(12, kW, kH)
    {
        for (int i = 0; i < 12; ++i)
            host.images[size_t(i)]->orientation = view(i);
        host.images[0]->orientation.yaw += kHeld;
        const double focal = host.images[0]->planeDistance();
        double M[12][9];
        for (int i = 0; i < 12; ++i)
            frame(i, 0.0, M[i]);
        unsigned seed = 1;
        for (int a = 1; a < 12; ++a)
            for (int b = a + 1; b < 12; ++b)
                if (std::acos(std::clamp(M[a][2] * M[b][2] + M[a][5] * M[b][5] + M[a][8] * M[b][8], -1.0, 1.0)) <
                    65.0 * kPi / 180) {
                    auto p = verify_test::pairOf(a, b, M[a], M[b], focal, 2.0, seed++, kW, kH);
                    if (p->inlierCount >= 12) {
                        host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        verified.push_back(std::move(p));
                    }
                }
        double held[9], far[9], lookAlike[9];
        frame(0, kHeld, held);
        frame(0, kHeld + farYaw, far);
        frame(0, -40.0, lookAlike);
        OxRegistration::detail::cameraToWorld(host.images[0].get(), held);
        auto ground = verify_test::pairOf(0, 1, held, M[1], focal, 4.0, 101, kW, kH);
        host.match.addMatchingImgPair(new MatchingImgPair(ground.get()));
        verified.push_back(std::move(ground));
        verified.push_back(verify_test::pairOf(0, 6, far, M[6], focal, 1.0, 102, kW, kH));
        verified.push_back(verify_test::pairOf(0, 5, lookAlike, M[5], focal, 1.0, 103, kW, kH));
        std::copy(far, far + 9, farFrame);
        host.match.createSets(nullptr);
    }
    // View 0's angle from the frame given.
    double from(const double M[9]) const
    {
        double now[9];
        OxRegistration::detail::cameraToWorld(host.images[0].get(), now);
        return angleBetween(now, M);
    }
    bool linked(int a, int b) const
    {
        return host.match.getMatchingPair(a, b) || host.match.getMatchingPair(b, a);
    }

    static constexpr double kHeld = 3.0;
    CameraHost host;
    std::vector<std::unique_ptr<MatchingImgPair>> verified;
    double farFrame[9];
};

} // namespace

// Of the placements that no more overlaps fit than now, the one by the
// overlap whose own points fit a rotation best (far content) is taken, and
// the view is held by the overlaps that fit there; a placement more than a
// few degrees off is not (the vote's and the whole-sphere check's), and the
// view stays where its ground overlap puts it. Named either way.
TEST(PlacementCheck, PlacesAViewWhoseOverlapsDisagreeByItsFarContent)
{
    struct Case {
        double farYaw;
        bool byFar;
    } cases[] = {{-3.0, true}, {3.0, true}, {-12.0, false}};
    for (const Case& c : cases) {
        GroundScene s(c.farYaw);
        double before[9];
        OxRegistration::detail::cameraToWorld(s.host.images[0].get(), before);
        AlignmentVerification v(s.host);
        const std::vector<int> misplaced = v.checkPlacements(s.verified, false);
        // Its other overlaps disagree with it either way: named.
        EXPECT_EQ(misplaced, std::vector<int>{0}) << c.farYaw;
        if (c.byFar) {
            EXPECT_LT(s.from(s.farFrame), 0.2) << c.farYaw;
            EXPECT_TRUE(s.linked(0, 6)) << c.farYaw;
            EXPECT_FALSE(s.linked(0, 1)) << c.farYaw;
        } else {
            EXPECT_LT(s.from(before), 0.2) << c.farYaw;
            EXPECT_TRUE(s.linked(0, 1)) << c.farYaw;
            EXPECT_FALSE(s.linked(0, 6)) << c.farYaw;
        }
        EXPECT_TRUE(s.host.connected(0)) << c.farYaw;
        EXPECT_FALSE(s.linked(0, 5)) << c.farYaw;
    }
}
