// The multi-row stitch on a full sphere of small generated views: every view
// connected and placed to a tenth of a degree, look-alike links and near
// points kept from moving views.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/image_distortion.h"
#include "tests/core/document/multirow_fixture.h"
#include "tests/scenes/sphere_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

tmatrix4x4 worldOf(const _ImageOrientation& q)
{
    const tP4D o{};
    const double r = kPi / 180;
    return VirtualCamera::getWorldTransform(&o, q.yaw * r, q.pitch * r, q.roll * r);
}

// Angle (degrees) between rotations a and b (3 x 3 parts).
double angleOf(const tmatrix4x4& a, const tmatrix4x4& b)
{
    double tr = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            tr += a(k, i) * b(k, i);
    return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0)) * 180 / kPi;
}

tmatrix4x4 product(const tmatrix4x4& a, const tmatrix4x4& b, bool transposeA)
{
    tmatrix4x4 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += (transposeA ? a(k, i) : a(i, k)) * b(k, j);
            m(i, j) = s;
        }
    return m;
}

// The worst relative orientation error over all pairs of views, once the
// one camera-frame rotation that every view may share (a common offset of
// the views' centres) is taken out; *raw gets the worst error without it.
double worstAfterCommonOffset(const std::vector<_ImageOrientation>& truth, const std::vector<_ImageOrientation>& found,
                              double* raw)
{
    auto worst = [&](const tmatrix4x4& c) {
        double w = 0;
        for (size_t i = 0; i < truth.size(); ++i)
            for (size_t j = i + 1; j < truth.size(); ++j) {
                const tmatrix4x4 t = product(worldOf(truth[i]), worldOf(truth[j]), true);
                // found_i = G truth_i C: relative found = C^T t C.
                const tmatrix4x4 e = product(worldOf(found[i]), worldOf(found[j]), true);
                w = std::max(w, angleOf(product(c, product(t, c, false), true), e));
            }
        return w;
    };
    double angles[3] = {0, 0, 0};
    *raw = worst(worldOf({0, 0, 0, 70}));
    double best = *raw;
    for (double step : {0.1, 0.02, 0.005})
        for (int pass = 0; pass < 3; ++pass)
            for (int axis = 0; axis < 3; ++axis)
                for (int k = -10; k <= 10; ++k) {
                    double a[3] = {angles[0], angles[1], angles[2]};
                    a[axis] += k * step;
                    const double v = worst(worldOf({a[0], a[1], a[2], 70}));
                    if (v < best) {
                        best = v;
                        std::copy(a, a + 3, angles);
                    }
                }
    return best;
}

class MultiRowSphere : public MultiRowHostTest<0x4d54> {
protected:
    void add(PanoramaMultiRow& doc, const std::vector<_ImageOrientation>& views, int w, int h)
    {
        for (size_t i = 0; i < views.size(); ++i) {
            PanoImage* p = sphereView(views[i], w, h, 1.0 + 0.08 * double(i % 3));
            p->fileName = "v" + std::to_string(i);
            ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
        }
    }

};

// Two rows of six views (pitch -20 and +25, the upper row turned by 30
// degrees), 70 degrees wide, at 160 x 120 pixels.
std::vector<_ImageOrientation> twoRows()
{
    std::vector<_ImageOrientation> v;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i)
            v.push_back({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0});
    return v;
}

} // namespace

TEST_F(MultiRowSphere, SmallViewsOfTheSphereAllConnectAndAreTrue)
{
    PanoramaMultiRow doc(L"s", 1);
    const std::vector<_ImageOrientation> truth = twoRows();
    add(doc, truth, 160, 120);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());
    std::vector<_ImageOrientation> found;
    for (int i = 0; i < doc.imageCount(); ++i)
        found.push_back(doc.image(i)->orientation);
    // The views' pixel centres and the detector's sub-pixel positions differ
    // by the same fraction of a pixel in every view (about 1 degree at this
    // size): a common shift of the centres, which turns every camera alike in
    // its own frame and does not show in the panorama.
    double raw = 0;
    const double worst = worstAfterCommonOffset(truth, found, &raw);
    EXPECT_LT(worst, 0.1);
    EXPECT_NEAR(doc.image(0)->orientation.hfov, 70.0, 0.1);
}

namespace {

// Relative orientation error of views a and b against the truth (degrees).
double relativeError(const std::vector<_ImageOrientation>& truth, PanoramaMultiRow& doc, int a, int b)
{
    const tmatrix4x4 t = product(worldOf(truth[size_t(a)]), worldOf(truth[size_t(b)]), true);
    const tmatrix4x4 e = product(worldOf(doc.image(a)->orientation), worldOf(doc.image(b)->orientation), true);
    return angleOf(t, e);
}

// A copy of a pair whose points on image k are moved by dx pixels: the
// links a look-alike texture gives, one period off.
std::unique_ptr<OxMatching::MatchingImgPair> shifted(const OxMatching::MatchingImgPair* p, int k, double dx)
{
    auto q = std::make_unique<OxMatching::MatchingImgPair>(p);
    for (int i = 0; i < q->inlierCount; ++i)
        (q->imgA == k ? q->inliers[i].xA : q->inliers[i].xB) += dx;
    return q;
}

} // namespace

// A lower view keeps only a link to a row neighbour that a look-alike
// texture moved by 12 pixels (3.5 degrees), and sits where it says. Its
// other verified links say otherwise: the view is placed again by them.
// When those links fit no placement at all (their points scattered), the
// view stays and is reported.
TEST_F(MultiRowSphere, AViewOnLookAlikeLinksIsPlacedByItsOtherOverlapsOrReported)
{
    for (const bool scatter : {false, true}) {
        PanoramaMultiRow doc(L"s", 1);
        const std::vector<_ImageOrientation> truth = twoRows();
        add(doc, truth, 240, 180);
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
        ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());
        // A lower view with two links in its row and one or more upwards.
        int k = -1;
        for (int c = 0; c < 6 && k < 0; ++c) {
            int row = 0, up = 0;
            for (const OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs)
                if (p->imgA == c || p->imgB == c)
                    ++((p->imgA == c ? p->imgB : p->imgA) < 6 ? row : up);
            if (row >= 2 && up >= 1)
                k = c;
        }
        ASSERT_GE(k, 0);
        std::vector<std::unique_ptr<OxMatching::MatchingImgPair>> verified;
        std::vector<const OxMatching::MatchingImgPair*> own;
        for (const OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs)
            if (p->imgA == k || p->imgB == k)
                own.push_back(p);
        int others = 0, lookAlike = -1;
        for (const OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs) {
            const int other = p->imgA == k ? p->imgB : p->imgA;
            if (p->imgA != k && p->imgB != k) {
                verified.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
            } else if (other < 6 && lookAlike < 0) {
                lookAlike = int(verified.size());
                verified.push_back(shifted(p, k, 12.0));
            } else {
                ++others;
                verified.push_back(std::make_unique<OxMatching::MatchingImgPair>(p));
                if (scatter)
                    for (int i = 0; i < verified.back()->inlierCount; ++i)
                        verified.back()->inliers[i].xB += (i % 2 ? 25.0 : -25.0) * (1 + i % 3);
            }
        }
        ASSERT_GE(others, 2);
        // The matcher keeps the look-alike row links of view 3 only.
        for (const OxMatching::MatchingImgPair* p : own)
            doc.imageMatch()->deletePair(const_cast<OxMatching::MatchingImgPair*>(p));
        doc.imageMatch()->addMatchingImgPair(new OxMatching::MatchingImgPair(verified[size_t(lookAlike)].get()));
        doc.imageMatch()->createSets(nullptr);
        doc.UpdateConnectedImages(false);
        doc.BundleAdjustment(false, false, true);
        auto worstOf = [&](int v) {
            double w = 0;
            for (int j = 0; j < 12; ++j)
                w = std::max(w, relativeError(truth, doc, v, j));
            return w;
        };
        ASSERT_GT(worstOf(k), 2.0) << "the look-alike links did not move the view";

        const std::vector<int> reported = doc.verification().checkPlacements(verified, false);
        if (scatter) {
            EXPECT_EQ(reported, std::vector<int>{k});
            EXPECT_EQ(doc.misplacedImages(), std::vector<int>{k});
            EXPECT_GT(worstOf(k), 2.0);
        } else {
            EXPECT_TRUE(reported.empty());
            EXPECT_LT(worstOf(k), 1.0);
        }
    }
}

// Two views 10 degrees apart on a level horizon: their camera axes nearly
// coincide, and levelling by the one axis they share would stand the pair
// on its side.
TEST_F(MultiRowSphere, TwoNearlyAlignedLevelViewsStayLevel)
{
    struct Case {
        double yawStep, pitch;
    } cases[] = {{10.0, 0.0}, {6.0, 5.0}, {30.0, 0.0}};
    for (const Case& c : cases) {
        PanoramaMultiRow doc(L"s", 1);
        const std::vector<_ImageOrientation> truth = {{0.0, c.pitch, 0.0, 60.0}, {c.yawStep, c.pitch, 0.0, 60.0}};
        add(doc, truth, 240, 180);
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false)) << c.yawStep;
        ASSERT_EQ(doc.getConnectedImages()->size(), 2u);
        // Side by side and upright; two views cannot tell a common tilt.
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(std::remainder(doc.image(i)->orientation.roll, 360.0), 0.0, 2.0) << c.yawStep << " " << i;
            EXPECT_LT(std::fabs(std::remainder(doc.image(i)->orientation.pitch, 360.0)), c.pitch + 2.0) << c.yawStep;
        }
        const double step = std::remainder(doc.image(1)->orientation.yaw - doc.image(0)->orientation.yaw, 360.0);
        EXPECT_NEAR(std::fabs(step), c.yawStep, 1.0) << c.yawStep;
    }
}

// Near objects seen from a camera centre that moved between the rows: a
// third of one overlap's points sit 30 pixels off the far scene, and every
// point is a few pixels off. Plain least squares turns the pair's views
// towards the near points; the robust weighting brings them back, and a set
// that fits to detection noise is left as it is.
TEST_F(MultiRowSphere, NearPointsInOneOverlapDoNotTurnItsViews)
{
    PanoramaMultiRow doc(L"s", 1);
    const std::vector<_ImageOrientation> truth = twoRows();
    add(doc, truth, 240, 180);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());
    EXPECT_FALSE(doc.verification().showsParallax()) << "a clean set counts as one with parallax";

    // The pair across the rows with the most points takes the near points.
    OxMatching::MatchingImgPair* near = nullptr;
    for (OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs)
        if ((p->imgA < 6) != (p->imgB < 6) && (!near || p->inlierCount > near->inlierCount))
            near = p;
    ASSERT_NE(near, nullptr);
    ASSERT_GE(near->inlierCount, 9);
    for (OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs)
        for (int i = 0; i < p->inlierCount; ++i) {
            p->inliers[i].xB += i % 2 ? 3.0 : -3.0;
            if (p == near && i % 3 == 0)
                p->inliers[i].xB += 30.0;
        }
    doc.BundleAdjustment(false, false, true);
    const double plain = relativeError(truth, doc, near->imgA, near->imgB);
    ASSERT_GT(plain, 1.0) << "the near points did not turn the pair";
    ASSERT_TRUE(doc.verification().showsParallax());

    ASSERT_TRUE(doc.verification().reweightRobustly(false));
    const double robust = relativeError(truth, doc, near->imgA, near->imgB);
    EXPECT_LT(robust, 0.5 * plain) << "plain " << plain << " robust " << robust;
}

// A row of views of which two were taken at another zoom (their focal
// length 0.72 of the others'): one shared focal length fits them nowhere.
// They take their own, and every view sits where it was taken; a row at one
// zoom keeps one focal length.
TEST_F(MultiRowSphere, ViewsTakenAtAnotherZoomGetTheirOwnFocalLength)
{
    struct Case {
        double zoomedHfov; // of views 3 and 4; the others are 60 degrees wide
    } cases[] = {{60.0}, {2.0 * std::atan(std::tan(30.0 * kPi / 180) / 0.72) * 180 / kPi}};
    for (const Case& c : cases) {
        PanoramaMultiRow doc(L"s", 1);
        std::vector<_ImageOrientation> truth;
        for (int i = 0; i < 9; ++i)
            truth.push_back({40.0 * i, 0.0, 0.0, i == 3 || i == 4 ? c.zoomedHfov : 60.0});
        add(doc, truth, 240, 180);
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false)) << c.zoomedHfov;
        ASSERT_EQ(doc.getConnectedImages()->size(), truth.size()) << c.zoomedHfov;
        std::vector<_ImageOrientation> found;
        for (int i = 0; i < doc.imageCount(); ++i) {
            found.push_back(doc.image(i)->orientation);
            EXPECT_NEAR(found.back().hfov, truth[size_t(i)].hfov, 0.01 * truth[size_t(i)].hfov)
                << c.zoomedHfov << " view " << i;
            EXPECT_NEAR(doc.focalFactor(i), i == 3 || i == 4 ? (c.zoomedHfov > 60.0 ? 0.72 : 1.0) : 1.0, 0.02)
                << c.zoomedHfov << " view " << i;
        }
        double raw = 0;
        // The wider views' centres sit off by the same pixel fraction as the
        // others', a larger angle at their shorter focal length.
        const double w = worstAfterCommonOffset(truth, found, &raw);
        EXPECT_LT(w, c.zoomedHfov > 60.0 ? 0.5 : 0.2) << c.zoomedHfov << " raw " << raw;
    }
}

// Of a regular lens the multi-row stitch fits only the r^2 term: the higher
// terms and the centre shift, fitted to points near the frame edges, bend
// the rest of the frame (the adjustment's own test shows by how much).
TEST_F(MultiRowSphere, OfARegularLensOnlyTheR2TermIsFitted)
{
    for (int lensType : {1, 2}) {
        SCOPED_TRACE(lensType);
        PanoramaMultiRow doc(L"s", 1);
        doc.config()->mrLensType = lensType;
        add(doc, twoRows(), 160, 120);
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
        ASSERT_EQ(doc.getConnectedImages()->size(), twoRows().size());
        for (int i = 0; i < doc.imageCount(); ++i) {
            const PanoImage* p = doc.image(i);
            ASSERT_TRUE(p->hasDistortion && p->distortion);
            double a, b, c, d;
            _tpointd s1, s2;
            int type;
            p->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
            EXPECT_EQ(type, lensType);
            EXPECT_EQ(a, 0.001 / 1000.0);
            EXPECT_EQ(b, 0.003 / 1000.0);
            EXPECT_EQ(c, 0.005 / 1000.0);
            EXPECT_NE(d, 0.003 / 1000.0);
            for (double s : {s1.x, s1.y, s2.x, s2.y})
                EXPECT_EQ(s, 0.0008 / 1000.0);
        }
    }
}
