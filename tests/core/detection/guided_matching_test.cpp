#include "core/detection/images/guided_matching.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/feature.h"
#include "core/detection/registration_config.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"
#include "source_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;

namespace {

struct Pair {
    std::unique_ptr<PanoImage> a, b;
};

// Two views 16 degrees apart: about two thirds of each overlaps the other.
const Pair& views()
{
    static const Pair p = [] {
        InitRegistrationConfig(&GlobalRegConfig, 1);
        test::SceneCanvas scene;
        return Pair{scene.view(-8.0, 0.0), scene.view(8.0, 2.0)};
    }();
    return p;
}

double diagonal(const BaseImage& im)
{
    return std::hypot(double(im.width), double(im.height));
}

// Index of the B feature nearest (x, y), or -1 when none is within tol.
int nearestFeature(const BaseImage& b, double x, double y, double tol)
{
    int best = -1;
    double bd = tol;
    for (int j = 0; j < static_cast<int>(b.features.size()); ++j) {
        const double d = std::hypot(b.features[j]->x - x, b.features[j]->y - y);
        if (d <= bd) {
            bd = d;
            best = j;
        }
    }
    return best;
}

} // namespace

class GuidedMatching : public ::testing::Test {
protected:
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
    void TearDown() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

TEST_F(GuidedMatching, FindsTheProjectedPartnerAndNothingBeyondTheRadius)
{
    const PanoImage& a = *views().a;
    const PanoImage& b = *views().b;
    ASSERT_GT(a.features.size(), 50u);
    ASSERT_GT(b.features.size(), 50u);

    // Partners: a B feature within 1.5 px of where the A feature projects.
    const double factor = 0.02; // 10 px on these views
    const double radius = factor * diagonal(b);
    int withPartner = 0, found = 0, wrong = 0;
    for (const Feature* f : a.features) {
        double px, py;
        const bool hits = test::projectPixel(a, b, f->x, f->y, &px, &py);
        int j = -2;
        double d = -2;
        findMostSimilarFeatureProjection(&a, &a, &b, &b, f, &j, factor, &d);
        if (!hits) {
            EXPECT_EQ(j, -1);
            EXPECT_EQ(d, -1.0);
            continue;
        }
        const int partner = nearestFeature(b, px, py, 1.5);
        if (partner >= 0)
            ++withPartner;
        if (j < 0)
            continue;
        ASSERT_LT(j, static_cast<int>(b.features.size()));
        // Never beyond the radius around the (truncated) prediction.
        EXPECT_LT(std::hypot(b.features[j]->x - int(px), b.features[j]->y - int(py)), radius);
        EXPECT_LT(d, GlobalRegConfig.guidedDistanceLimit);
        // Right when it lies where the scene point does (a feature found at
        // two scales may stand in for the partner).
        if (partner == j || std::hypot(b.features[j]->x - px, b.features[j]->y - py) < 3.0)
            ++found;
        else
            ++wrong;
    }
    ASSERT_GT(withPartner, 30);
    EXPECT_GE(found, withPartner * 6 / 10);
    EXPECT_LE(wrong, found / 20) << found << " right, " << wrong << " wrong";
}

TEST_F(GuidedMatching, AWrongOrientationOutsideTheRadiusFindsNoPartners)
{
    const PanoImage& a = *views().a;
    PanoImage b(views().b.get());
    ASSERT_EQ(b.features.size(), views().b->features.size());
    // B believed 4 degrees further round: predictions off by about 34 px.
    b.orientation.yaw += 4.0;
    const double small = 0.02, large = 0.12; // 10 px and 60 px
    int foundSmall = 0, foundLarge = 0, beyond = 0;
    for (const Feature* f : a.features) {
        double px, py, tx, ty;
        if (!test::projectPixel(a, b, f->x, f->y, &px, &py) || !test::projectPixel(a, *views().b, f->x, f->y, &tx, &ty))
            continue;
        const int partner = nearestFeature(b, tx, ty, 1.5);
        int j;
        double d;
        findMostSimilarFeatureProjection(&a, &a, &b, &b, f, &j, small, &d);
        if (j >= 0) {
            if (std::hypot(b.features[j]->x - int(px), b.features[j]->y - int(py)) >= small * diagonal(b))
                ++beyond;
            foundSmall += j == partner;
        }
        findMostSimilarFeatureProjection(&a, &a, &b, &b, f, &j, large, &d);
        if (j >= 0 && j == partner)
            ++foundLarge;
    }
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(foundSmall, 0);
    EXPECT_GT(foundLarge, 10);
}

TEST_F(GuidedMatching, ListMatchesAreMutualProjectedPartners)
{
    const PanoImage& a = *views().a;
    const PanoImage& b = *views().b;
    std::vector<_ControlPointPair> out;
    findMostSimilarFeatureListProjection(&a, &a, &b, &b, nullptr, nullptr, 0.02, out);
    ASSERT_GT(out.size(), 20u);
    std::set<std::pair<double, double>> usedA, usedB;
    int consistent = 0;
    for (const _ControlPointPair& p : out) {
        EXPECT_EQ(p.error, -1.0);
        EXPECT_GT(p.weight, 0.0);
        EXPECT_TRUE(usedA.insert({p.xA, p.yA}).second) << "A feature used twice";
        EXPECT_TRUE(usedB.insert({p.xB, p.yB}).second) << "B feature used twice";
        double px, py;
        if (test::projectPixel(a, b, p.xA, p.yA, &px, &py) && std::hypot(p.xB - px, p.yB - py) < 2.0)
            ++consistent;
    }
    EXPECT_GE(consistent, static_cast<int>(out.size()) * 9 / 10);

    // Rectangles are inclusive and limit both sides.
    const _trect left{0, 0, 199, 299};
    std::vector<_ControlPointPair> part;
    findMostSimilarFeatureListProjection(&a, &a, &b, &b, nullptr, &left, 0.02, part);
    ASSERT_FALSE(part.empty());
    EXPECT_LT(part.size(), out.size());
    for (const _ControlPointPair& p : part)
        EXPECT_LE(p.xB, 199.0);
}

TEST_F(GuidedMatching, MissingImagesOrFeaturesGiveNoMatch)
{
    const PanoImage& a = *views().a;
    PanoImage empty(test::kViewW, test::kViewH, PT_BGRA8);
    int j = 5;
    double d = 5;
    findMostSimilarFeatureProjection(&a, &a, &empty, &empty, a.features[0], &j, 0.02, &d);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(d, -1.0);
    findMostSimilarFeatureProjection(nullptr, &a, &a, &a, a.features[0], &j, 0.02, &d);
    EXPECT_EQ(j, -1);
    std::vector<_ControlPointPair> out;
    findMostSimilarFeatureListProjection(&a, &a, &empty, &empty, nullptr, nullptr, 0.02, out);
    findMostSimilarFeatureListProjection(&a, &a, nullptr, nullptr, nullptr, nullptr, 0.02, out);
    EXPECT_TRUE(out.empty());
}

namespace {

// A feature at (x, y) whose descriptor is e0 turned towards e1 by t.
Feature* tilted(BaseImage& im, float x, float y, float t, float weight = 0.5f)
{
    auto* f = new Feature;
    f->x = x;
    f->y = y;
    f->weight = weight;
    f->vectorDescriptor = new float[Feature::kVectorLength]();
    const float n = std::sqrt(1 + t * t);
    f->vectorDescriptor[0] = 1 / n;
    f->vectorDescriptor[1] = t / n;
    im.features.push_back(f);
    return f;
}

} // namespace

TEST_F(GuidedMatching, AMatchFoundBothWaysIsListedOnce)
{
    // Same pose: a pixel projects onto itself.
    PanoImage a(test::kViewW, test::kViewH, PT_BGRA8), b(test::kViewW, test::kViewH, PT_BGRA8);
    tilted(a, 100, 100, 0.05f, 0.25f); // the true partner
    tilted(a, 104, 100, 0.30f);        // a weaker rival for the same B feature
    tilted(a, 300, 200, 0.0f);         // nothing near it in B
    tilted(b, 101, 100, 0.0f, 0.5f);
    std::vector<_ControlPointPair> out;
    findMostSimilarFeatureListProjection(&a, &a, &b, &b, nullptr, nullptr, 0.02, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].xA, 100.0);
    EXPECT_EQ(out[0].xB, 101.0);
    EXPECT_EQ(out[0].weight, 0.75);
    EXPECT_EQ(out[0].error, -1.0);

    // A rectangle on A that leaves out the partner hands B to the rival.
    const _trect right{102, 0, 399, 299};
    out.clear();
    findMostSimilarFeatureListProjection(&a, &a, &b, &b, &right, nullptr, 0.02, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].xA, 104.0);
}

TEST_F(GuidedMatching, WorkingImagesOfAnotherSizeGiveTheSameMatches)
{
    // Working images at half size carry the same features in the full-size
    // pixel frame; the matches must not change.
    PanoImage* a = views().a.get();
    PanoImage* b = views().b.get();
    PanoImage halfA(test::kViewW / 2, test::kViewH / 2, PT_BGRA8), halfB(test::kViewW / 2, test::kViewH / 2, PT_BGRA8);
    halfA.orientation = a->orientation;
    halfB.orientation = b->orientation;
    OxDetection::copyFeaturesVector(halfA.features, a->features);
    OxDetection::copyFeaturesVector(halfB.features, b->features);
    int same = 0, differ = 0;
    for (std::size_t i = 0; i < a->features.size(); ++i) {
        int j1, j2;
        double d1, d2;
        findMostSimilarFeatureProjection(a, a, b, b, a->features[i], &j1, 0.02, &d1);
        findMostSimilarFeatureProjection(&halfA, a, &halfB, b, halfA.features[i], &j2, 0.02, &d2);
        (j1 == j2 ? same : differ) += 1;
    }
    // Only rounding of the predicted position may move a candidate across
    // the radius.
    EXPECT_LE(differ, same / 50) << same << " same, " << differ << " differ";
}

// The list search split into ranges of features that run on the pool, then
// assembled, gives the list form's control points in the same order, with
// and without rectangles (a rectangle drops both searched and found
// features).
TEST_F(GuidedMatching, HitsSearchedInRangesOnThePoolGiveTheListFormsPoints)
{
    const PanoImage& a = *views().a;
    const PanoImage& b = *views().b;
    ASSERT_GT(a.features.size(), 50u);
    const _trect left{0, 0, a.width / 2, a.height};
    const _trect top{0, 0, b.width, b.height / 2};
    struct Case {
        const _trect* rectA;
        const _trect* rectB;
        int range;
    };
    const Case cases[] = {{nullptr, nullptr, 7}, {nullptr, nullptr, 1000000}, {&left, nullptr, 13}, {nullptr, &top, 5},
                          {&left, &top, 64}};
    for (const Case& c : cases) {
        std::vector<_ControlPointPair> whole;
        findMostSimilarFeatureListProjection(&a, &a, &b, &b, c.rectA, c.rectB, 0.03, whole, false);
        ASSERT_FALSE(whole.empty());
        const int na = int(a.features.size()), nb = int(b.features.size());
        std::vector<GuidedHit> forward(size_t(na), GuidedHit{7, 7.0}), backward(size_t(nb), GuidedHit{7, 7.0});
        struct Task {
            int side, from, to;
        };
        std::vector<Task> tasks;
        for (int from = 0; from < na; from += c.range)
            tasks.push_back({0, from, std::min(na, from + c.range)});
        for (int from = 0; from < nb; from += c.range)
            tasks.push_back({1, from, std::min(nb, from + c.range)});
        parallelFor(0, int(tasks.size()), [&](int i) {
            const Task& t = tasks[size_t(i)];
            if (t.side == 0)
                guidedHits(&a, &a, &b, &b, c.rectA, 0.03, t.from, t.to, forward.data(), false);
            else
                guidedHits(&b, &b, &a, &a, c.rectB, 0.03, t.from, t.to, backward.data(), false);
        });
        std::vector<_ControlPointPair> split;
        guidedMatchesFromHits(&a, &a, &b, &b, c.rectA, c.rectB, forward.data(), backward.data(), split);
        ASSERT_EQ(split.size(), whole.size()) << c.range;
        for (size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(split[k].xA, whole[k].xA);
            EXPECT_EQ(split[k].yA, whole[k].yA);
            EXPECT_EQ(split[k].xB, whole[k].xB);
            EXPECT_EQ(split[k].yB, whole[k].yB);
        }
    }
}
