// The check of the whole solved sphere on a small look-alike scene: two rows
// of six cameras, of which two neighbours sit turned by 165 degrees about
// the vertical, held there by links that fit the wrong place (as repeated
// ground gives them), while their true overlaps say where they belong.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/feature.h"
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

class SceneHost : public CameraHost {
public:
    explicit SceneHost(int n) : CameraHost(n, kW, kH) {}
};

_ImageOrientation view(int i)
{
    const int row = i / 6;
    return {60.0 * (i % 6) + 30.0 * row, row ? 25.0 : -20.0, 0.0, 70.0};
}

double axisAngle(const double Ma[9], const double Mb[9])
{
    return std::acos(std::clamp(Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8], -1.0, 1.0)) * 180 / kPi;
}

struct Scene {
    explicit Scene(double turn, double trueNoise) : host(12)
    {
        double truth[12][9], solved[12][9];
        for (int i = 0; i < 12; ++i) {
            host.images[size_t(i)]->orientation = view(i);
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), truth[i]);
            if (group(i))
                host.images[size_t(i)]->orientation.yaw += turn;
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), solved[i]);
            std::copy(truth[i], truth[i] + 9, truthFrames[i]);
        }
        const double focal = host.images[0]->planeDistance();
        unsigned seed = 1;
        for (int a = 0; a < 12; ++a)
            for (int b = a + 1; b < 12; ++b) {
                const bool across = group(a) != group(b);
                // True overlaps, matched; across the group's border they
                // were not kept.
                if (axisAngle(truth[a], truth[b]) < 65.0) {
                    auto p = verify_test::pairOf(a, b, truth[a], truth[b], focal, across ? trueNoise : 0.0, seed++, kW, kH);
                    if (p->inlierCount >= 12) {
                        if (!across)
                            host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        verified.push_back(std::move(p));
                    }
                }
                // Look-alike links on the ground where the group sits now,
                // to the lower view each one covers most, kept.
                if (across && a < 6 && b < 6 && axisAngle(solved[a], solved[b]) < 25.0) {
                    auto p = verify_test::pairOf(a, b, solved[a], solved[b], focal, 0.0, seed++, kW, kH);
                    if (p->inlierCount >= 12) {
                        host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        verified.push_back(std::move(p));
                    }
                }
            }
        host.match.createSets(nullptr);
    }
    static bool group(int i) { return i == 0 || i == 1; }
    // The worst camera's angle from its truth.
    double worst(bool groupOnly) const
    {
        double w = 0;
        for (int i = 0; i < 12; ++i) {
            if (groupOnly && !group(i))
                continue;
            double M[9];
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M);
            w = std::max(w, angleBetween(M, truthFrames[i]));
        }
        return w;
    }

    SceneHost host;
    std::vector<std::unique_ptr<MatchingImgPair>> verified;
    double truthFrames[12][9];
};

} // namespace

TEST(SphereCheck, FindsTheGroupThatLookAlikeLinksHoldTurned)
{
    Scene s(165.0, 0.0);
    ASSERT_GT(s.worst(true), 100.0);
    ASSERT_EQ(s.host.match.getLargestImgSet()->pairs.size() + 6, s.verified.size()) << "two look-alike links, six true overlaps not kept";
    AlignmentVerification v(s.host);
    std::vector<const MatchingImgPair*> overlaps;
    for (const auto& p : s.verified)
        overlaps.push_back(p.get());
    const AlignmentVerification::GroupFinding g = v.findTurnedGroup(overlaps);
    EXPECT_EQ(g.images, (std::vector<int>{0, 1}));
    EXPECT_NEAR(g.degrees, 165.0, 0.5);
    EXPECT_GE(g.gain, AlignmentVerification::kGroupMinGain);
}

// The group is turned back by its true overlaps; when those overlaps cannot
// be fitted (their points scattered by 12 pixels) the group is left out and
// named; a sphere that is right is left as it is.
TEST(SphereCheck, TurnsTheGroupBackOrLeavesItOutAndNamesIt)
{
    struct Case {
        double turn, trueNoise;
        std::vector<int> regrouped, leftOut;
    } cases[] = {
        {165.0, 0.0, {0, 1}, {}},
        {165.0, 12.0, {}, {0, 1}},
        {0.0, 0.0, {}, {}},
    };
    for (const Case& c : cases) {
        Scene s(c.turn, c.trueNoise);
        AlignmentVerification v(s.host);
        const std::vector<int> out = v.checkSphere(s.verified, false);
        EXPECT_EQ(out, c.leftOut) << c.turn << " " << c.trueNoise;
        EXPECT_EQ(v.leftOut(), c.leftOut) << c.turn << " " << c.trueNoise;
        EXPECT_EQ(v.regrouped(), c.regrouped) << c.turn << " " << c.trueNoise;
        if (!c.regrouped.empty() || c.turn == 0.0) {
            EXPECT_LT(s.worst(false), 0.1) << c.turn << " " << c.trueNoise;
        }
        for (int i : c.leftOut)
            EXPECT_FALSE(s.host.connected(i)) << i;
        if (c.turn == 0.0) {
            EXPECT_EQ(s.host.adjustments, 0);
        }
    }
}

namespace {

// One lower view (0) sits upright beside another (2), 20 degrees off,
// held there by look-alike links to its lower neighbours there; it shares
// fewer feature links with view 2 than view 2 shares with its own row
// neighbours 60 degrees off. Its true overlaps are verified but not kept:
// none, right ones, or ones that each put it somewhere else (turned by
// +6, -6, +12, -12 ... degrees).
enum class TrueOverlaps { None, Right, Scattered };
struct CloseScene {
    explicit CloseScene(bool wrong, TrueOverlaps trueOverlaps) : host(12)
    {
        double truth[12][9], solved[12][9];
        for (int i = 0; i < 12; ++i) {
            host.images[size_t(i)]->orientation = view(i);
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), truth[i]);
            if (wrong && i == 0)
                host.images[0]->orientation.yaw = 140.0;
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), solved[i]);
            std::copy(truth[i], truth[i] + 9, truthFrames[i]);
        }
        host.views.resize(12);
        features.resize(12);
        const double focal = host.images[0]->planeDistance();
        unsigned seed = 1;
        int scattered = 0;
        for (int a = 0; a < 12; ++a)
            for (int b = a + 1; b < 12; ++b) {
                if (axisAngle(truth[a], truth[b]) < 65.0 && (a != 0 || trueOverlaps != TrueOverlaps::None || !wrong)) {
                    double Ma[9];
                    std::copy(truth[a], truth[a] + 9, Ma);
                    if (a == 0 && trueOverlaps == TrueOverlaps::Scattered) {
                        PanoImage turned(kW, kH, PT_BGRA8);
                        turned.orientation = view(0);
                        ++scattered;
                        turned.orientation.yaw += (scattered % 2 ? 6.0 : -6.0) * ((scattered + 1) / 2);
                        OxRegistration::detail::cameraToWorld(&turned, Ma);
                    }
                    auto p = verify_test::pairOf(a, b, Ma, truth[b], focal, 0.0, seed++, kW, kH);
                    if (p->inlierCount >= 12) {
                        if (a != 0 || !wrong)
                            host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        verified.push_back(std::move(p));
                        link(a, b, a == 0 ? 100 : (a < 6) == (b < 6) ? 300 : 200);
                    }
                }
                if (wrong && a == 0 && b < 6 && axisAngle(solved[a], solved[b]) < 45.0) {
                    auto p = verify_test::pairOf(a, b, solved[a], solved[b], focal, 0.0, seed++, kW, kH);
                    host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                    verified.push_back(std::move(p));
                    link(a, b, 120);
                }
            }
        for (int i = 0; i < 12; ++i) {
            lists.push_back(std::make_unique<std::vector<OxDetection::Feature*>>());
            for (const auto& f : features[size_t(i)])
                lists.back()->push_back(f.get());
            host.views[size_t(i)].features = lists.back().get();
        }
        host.match.createSets(nullptr);
    }
    // `count` feature links from view a to view b.
    void link(int a, int b, int count)
    {
        for (int k = 0; k < count; ++k) {
            features[size_t(a)].push_back(std::make_unique<OxDetection::Feature>());
            features[size_t(b)].push_back(std::make_unique<OxDetection::Feature>());
            features[size_t(a)].back()->neighbours[0] = {features[size_t(b)].back().get(), b, 0.0, 0.0};
        }
    }
    double error(int i) const
    {
        double M[9];
        OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M);
        return angleBetween(M, truthFrames[i]);
    }

    SceneHost host;
    std::vector<std::unique_ptr<MatchingImgPair>> verified;
    std::vector<std::vector<std::unique_ptr<OxDetection::Feature>>> features;
    std::vector<std::unique_ptr<std::vector<OxDetection::Feature*>>> lists;
    double truthFrames[12][9];
};

} // namespace

// The view on a wrong spot is found by its few links to the view it sits
// beside and placed by its true overlaps; when those agree on no place it
// stays and is named; with no overlap that says it belongs elsewhere, or
// on a right sphere, nothing changes.
TEST(SphereCheck, PlacesOrNamesAViewSetOnAnothersSpot)
{
    {
        CloseScene s(true, TrueOverlaps::Right);
        ASSERT_GT(s.error(0), 100.0);
        AlignmentVerification v(s.host);
        const std::vector<AlignmentVerification::CloseView> close = v.findUnderlinkedCloseViews();
        ASSERT_EQ(close.size(), 1u);
        EXPECT_EQ(close[0].me, 2);
        EXPECT_EQ(close[0].other, 0);
        EXPECT_EQ(close[0].shared, 120);
        EXPECT_EQ(close[0].partnerShared, 300);
    }
    struct Case {
        bool wrong;
        TrueOverlaps trueOverlaps;
        std::vector<int> regrouped, misplaced;
        bool untouched;
    } cases[] = {
        {true, TrueOverlaps::Right, {0}, {}, false},
        {true, TrueOverlaps::Scattered, {}, {0}, true},
        {true, TrueOverlaps::None, {}, {}, true},
        {false, TrueOverlaps::Right, {}, {}, true},
    };
    for (const Case& c : cases) {
        CloseScene s(c.wrong, c.trueOverlaps);
        AlignmentVerification v(s.host);
        const std::vector<int> out = v.checkSphere(s.verified, false);
        const int k = int(&c - cases);
        EXPECT_TRUE(out.empty()) << k;
        EXPECT_EQ(v.regrouped(), c.regrouped) << k;
        EXPECT_EQ(v.misplaced(), c.misplaced) << k;
        if (!c.untouched) {
            EXPECT_TRUE(v.findUnderlinkedCloseViews().empty()) << k;
        }
        if (!c.regrouped.empty() || !c.wrong) {
            EXPECT_LT(s.error(0), 0.1) << k;
        }
        EXPECT_TRUE(s.host.connected(0)) << k;
        if (c.untouched) {
            EXPECT_EQ(s.host.adjustments, 0) << k;
        }
    }
}
