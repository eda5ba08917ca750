// What the stage says of the views it did not place firmly, on a ring of
// eight views with exact links: a view above the ring held by links of a
// given number of points, a view without links whose stale pose lies below
// everything, and two views linked only to each other.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/registration/verify/camera_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace orx;
using OxMatching::MatchingImgPair;
using OxRegistration::AlignmentVerification;
using verify_test::CameraHost;

constexpr int kW = 800, kH = 600;
constexpr int kRing = 8, kUpper = 8, kAlone = 9, kOtherA = 10, kOtherB = 11;

struct RingScene {
    // upperLinks: the ring views view kUpper is linked to, each link with
    // `points` points.
    RingScene(const std::vector<int>& upperLinks, int points) : host(12, kW, kH)
    {
        for (int i = 0; i < kRing; ++i)
            host.images[size_t(i)]->orientation = {45.0 * i, 0.0, 0.0, 70.0};
        host.images[kUpper]->orientation = {22.5, 35.0, 0.0, 70.0};
        // Stale poses: never solved.
        host.images[kAlone]->orientation = {0.0, -90.0, 0.0, 70.0};
        host.images[kOtherA]->orientation = {0.0, -88.0, 0.0, 70.0};
        host.images[kOtherB]->orientation = {30.0, -88.0, 0.0, 70.0};
        double M[12][9];
        for (int i = 0; i < 12; ++i)
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M[i]);
        const double focal = host.images[0]->planeDistance();
        auto link = [&](int a, int b, int keep) {
            auto p = verify_test::pairOf(a, b, M[a], M[b], focal, 0.0, unsigned(a * 20 + b), kW, kH);
            auto* kept = new MatchingImgPair(a, b, tpoint{kW, kH}, tpoint{kW, kH}, focal, focal,
                                             std::vector<OxMatching::_ControlPointPair>{}, nullptr, nullptr);
            // Every few points of the grid, so that few of them still spread.
            const int step = std::max(1, p->inlierCount / keep);
            for (int k = 0; k < p->inlierCount && kept->inlierCount < keep; k += step)
                kept->addInlier(p->inliers[k].xA, p->inliers[k].yA, p->inliers[k].xB, p->inliers[k].yB, false, false);
            kept->acceptedCount = kept->inlierCount;
            host.match.addMatchingImgPair(kept);
            return kept->inlierCount;
        };
        for (int a = 0; a < kRing; ++a)
            link(std::min(a, (a + 1) % kRing), std::max(a, (a + 1) % kRing), 40);
        for (int j : upperLinks)
            upperPoints = link(j, kUpper, points);
        link(kOtherA, kOtherB, 30);
        host.match.createSets(nullptr);
    }
    CameraHost host;
    int upperPoints = 0;
};

} // namespace

// A view that one link of few points holds is named with its partner and
// the points; one held by a link of many points, or by two links, is not.
TEST(UnplacedViews, NamesAViewHeldByOneLinkOfFewPoints)
{
    struct Case {
        std::vector<int> links;
        int points;
        bool named;
    } cases[] = {
        {{1}, 7, true},
        {{1}, AlignmentVerification::kFirmLinkPoints - 1, true},
        {{1}, AlignmentVerification::kFirmLinkPoints, false},
        {{1}, 30, false},
        {{0, 1}, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.links.size() << " link(s) of " << c.points << " points");
        RingScene s(c.links, c.points);
        ASSERT_EQ(s.upperPoints, c.points);
        AlignmentVerification v(s.host);
        std::vector<double> factors;
        std::vector<int> groups;
        ASSERT_TRUE(v.run({}, &factors, &groups));
        ASSERT_TRUE(s.host.connected(kUpper));
        const auto& held = v.heldByOneLink();
        if (!c.named) {
            EXPECT_TRUE(held.empty()) << held.size() << " named, first " << (held.empty() ? -1 : held[0].image);
            continue;
        }
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].image, kUpper);
        EXPECT_EQ(held[0].partner, 1);
        EXPECT_EQ(held[0].points, c.points);
    }
}

// A view outside the set is never said to overlap nothing unless its pose
// was solved with the set: a view without links, whose stale pose meets no
// connected frame, has no verified links to them; so have two views linked
// only to each other, which say so. The view without links was searched
// for by its pattern (it has no pixels); the linked ones are not.
TEST(UnplacedViews, SaysWhatWasEstablishedOfAViewLeftOut)
{
    RingScene s({1}, 30);
    AlignmentVerification v(s.host);
    std::vector<double> factors;
    std::vector<int> groups;
    ASSERT_TRUE(v.run({}, &factors, &groups));
    using Reason = AlignmentVerification::Unplaced::Reason;
    using Search = AlignmentVerification::WeakSearch;
    struct Expected {
        int image, otherLinks;
        Search search;
    } expected[] = {{kAlone, 0, Search::NoPattern}, {kOtherA, 1, Search::NotTried}, {kOtherB, 1, Search::NotTried}};
    const auto& out = v.unplaced();
    ASSERT_EQ(out.size(), 3u);
    for (size_t k = 0; k < out.size(); ++k) {
        SCOPED_TRACE(expected[k].image);
        EXPECT_EQ(out[k].image, expected[k].image);
        EXPECT_EQ(out[k].reason, Reason::NoVerifiedLinks);
        EXPECT_EQ(out[k].otherLinks, expected[k].otherLinks);
        EXPECT_EQ(out[k].droppedLinks, 0);
        EXPECT_EQ(out[k].triedPartners, 0);
        EXPECT_EQ(out[k].search, expected[k].search);
    }
}
