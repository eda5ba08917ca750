#include "core/detection/descriptor_matching.h"
#include "core/detection/image_match.h"
#include "core/detection/kd_tree.h"
#include "core/detection/lsh_index.h"
#include "core/detection/registration_config.h"
#include "matching_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;
using OxDetection::_NNInfo;
using orx::test::FeatureImages;
using orx::test::Lcg;

namespace {

void randomUnit(float* d, Lcg& rng)
{
    double n = 0;
    for (int i = 0; i < 64; ++i) {
        d[i] = static_cast<float>(rng.next() - 0.5);
        n += d[i] * d[i];
    }
    for (int i = 0; i < 64; ++i)
        d[i] = static_cast<float>(d[i] / std::sqrt(n));
}

// Brute-force nearest feature of another image.
const Feature* bruteNearest(const Feature* q, const std::vector<Feature*>& all, double* dist)
{
    const Feature* best = nullptr;
    *dist = 1e9;
    for (const Feature* f : all) {
        if (f->imageIndex == q->imageIndex)
            continue;
        const double d = KDTree::descriptorDistance(q, f);
        if (d < *dist) {
            *dist = d;
            best = f;
        }
    }
    return best;
}

} // namespace

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

TEST_F(SearchTest, KdTreeAgreesWithBruteForceUnderAFullBudget)
{
    FeatureImages im(4);
    Lcg rng(5);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 150; ++j)
            randomUnit(im.add(i, 0, 0)->vectorDescriptor, rng);
    // Near-copies of image 0's features in image 3: their true nearest
    // neighbour is well inside the distance limit.
    for (int j = 0; j < 60; ++j) {
        Feature* f = im.add(3, 0, 0);
        for (int d = 0; d < 64; ++d)
            f->vectorDescriptor[d] = (*im.images[0].features)[j]->vectorDescriptor[d] + float(rng.next() - 0.5) * 0.02f;
    }
    std::vector<Feature*> all;
    for (auto& l : im.lists)
        all.insert(all.end(), l.begin(), l.end());
    const std::vector<Feature*> order = all;
    KDTree tree(all.data(), static_cast<int>(all.size()), 64);
    int checked = 0;
    for (const Feature* q : order) {
        double bd;
        const Feature* truth = bruteNearest(q, order, &bd);
        _NNInfo list[1] = {{nullptr, -1, 1000000.0, 0}};
        const int leaves = tree.findkNN_BBF(q, nullptr, list, 1, q->imageIndex, 0.4, static_cast<int>(all.size()));
        EXPECT_LE(leaves, static_cast<int>(all.size()));
        if (bd < 0.4) {
            ++checked;
            EXPECT_EQ(list[0].neighbour, truth);
            EXPECT_NEAR(list[0].distance, bd, 1e-6);
        }
    }
    EXPECT_GE(checked, 120);
}

TEST_F(SearchTest, KdTreeLeafBudgetBoundsTheWorkAndOwnImageIsSkipped)
{
    FeatureImages im(2);
    Lcg rng(7);
    for (int j = 0; j < 400; ++j)
        randomUnit(im.add(j % 2, 0, 0)->vectorDescriptor, rng);
    std::vector<Feature*> all = im.lists[0];
    all.insert(all.end(), im.lists[1].begin(), im.lists[1].end());
    KDTree tree(all.data(), 400, 64);
    for (int budget : {1, 5, 50}) {
        for (int q = 0; q < 20; ++q) {
            _NNInfo list[2] = {{nullptr, -1, 1000000.0, 0}, {nullptr, -1, 1000000.0, 0}};
            // Distance limit large: the radius never prunes.
            EXPECT_LE(tree.findkNN_BBF(im.lists[0][q], nullptr, list, 2, 0, 10.0, budget), budget);
            for (const _NNInfo& e : list)
                if (e.neighbour) {
                    EXPECT_EQ(e.neighbour->imageIndex, 1);
                }
        }
    }
    // Two features: the root splits at the larger component, the smaller goes left.
    FeatureImages two(2);
    Feature* a = two.add(0, 0, 0);
    Feature* b = two.add(1, 0, 0);
    a->vectorDescriptor[5] = 0.9f;
    b->vectorDescriptor[5] = 0.1f;
    Feature* pair[2] = {a, b};
    KDTree t2(pair, 2, 64);
    ASSERT_NE(t2.root(), nullptr);
    EXPECT_EQ(t2.root()->axis, 5);
    EXPECT_FLOAT_EQ(t2.root()->split, 0.9f);
    EXPECT_EQ(t2.root()->left->feature, b);
    EXPECT_EQ(t2.root()->right->feature, a);
}

TEST_F(SearchTest, LshProbeMasksAndNearDuplicates)
{
    std::vector<uint32_t> masks;
    MPLSH::fillXorMask(0, 20, 2, masks);
    ASSERT_EQ(masks.size(), 211u);
    EXPECT_EQ(masks[0], 0u);
    EXPECT_EQ(masks[1], 1u << 19);
    EXPECT_EQ(masks[2], (1u << 19) | (1u << 18));
    EXPECT_EQ(masks[20], (1u << 19) | 1u);
    EXPECT_EQ(masks[21], 1u << 18);
    EXPECT_EQ(masks.back(), 1u);

    FeatureImages im(2);
    Lcg rng(11);
    for (int j = 0; j < 300; ++j) {
        Feature* f = im.add(0, 0, 0, 1);
        for (int b = 0; b < 32; ++b)
            f->binaryDescriptor[b] = static_cast<uint8_t>(rng.next() * 256);
    }
    // Queries in image 1: copies with up to 2 flipped bits anywhere, which
    // every table then reaches within its two-bit probes.
    std::vector<Feature*> queries;
    for (int j = 0; j < 100; ++j) {
        Feature* q = im.add(1, 0, 0, 1);
        std::memcpy(q->binaryDescriptor, im.lists[0][j]->binaryDescriptor, 32);
        for (int k = 0; k < j % 3; ++k) {
            const int bit = static_cast<int>(rng.next() * 256);
            q->binaryDescriptor[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
        queries.push_back(q);
    }
    std::vector<Feature*> all = im.lists[0];
    all.insert(all.end(), queries.begin(), queries.end());
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
        all[i]->imageIndex = i < 300 ? 0 : 1;
    MPLSH index(all.data(), static_cast<int>(all.size()), 32, 12, 20, 2);
    for (int j = 0; j < 100; ++j) {
        int idx[6], dist[6];
        std::fill(idx, idx + 6, -1);
        std::fill(dist, dist + 6, 257);
        index.findkNN(queries[j], 69, idx, dist, 6);
        bool found = false;
        for (int s = 0; s < 6; ++s) {
            if (idx[s] == j) {
                found = true;
                EXPECT_EQ(dist[s], MPLSH::hamming(queries[j]->binaryDescriptor, all[j]->binaryDescriptor, 32));
            }
            if (idx[s] >= 0) {
                EXPECT_EQ(all[idx[s]]->imageIndex, 0); // never the query's own image
            }
            for (int t = 0; t < s; ++t) {
                if (idx[s] >= 0) {
                    EXPECT_NE(idx[s], idx[t]); // one slot per feature, however often seen
                }
            }
        }
        EXPECT_TRUE(found) << j;
    }
}

TEST_F(SearchTest, LshLimitIsExclusiveForTheNeighbourList)
{
    FeatureImages im(2);
    Feature* a = im.add(0, 0, 0, 1);
    Feature* b = im.add(1, 0, 0, 1);
    Feature* c = im.add(1, 0, 0, 1);
    // b differs from a in 69 bits outside table 0's key bits 0..19, c in 68.
    for (int bit = 20; bit < 20 + 69; ++bit)
        b->binaryDescriptor[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    for (int bit = 20; bit < 20 + 68; ++bit)
        c->binaryDescriptor[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    a->imageIndex = 0;
    b->imageIndex = c->imageIndex = 1;
    Feature* data[3] = {a, b, c};
    Feature* query[1] = {a};
    MPLSHMatcher().findkNN(data, 3, query, 1, 1, 69);
    EXPECT_EQ(a->neighbours[0].neighbour, c);
    EXPECT_EQ(a->neighbours[0].distance, 68.0);
    EXPECT_EQ(a->neighbours[1].neighbour, nullptr);
}

TEST_F(SearchTest, InsertFeatureRules)
{
    FeatureImages im(3);
    Feature* q = im.add(0, 0, 0);
    Feature* b1 = im.add(1, 0, 0);
    Feature* b2 = im.add(1, 0, 0);
    Feature* c1 = im.add(2, 0, 0);
    _NNInfo L[2];
    EXPECT_TRUE(FeatureMatch::insertFeature(b1, 0.4, L, 2));
    EXPECT_FALSE(FeatureMatch::insertFeature(b1, 0.1, L, 2)); // already there
    EXPECT_FALSE(FeatureMatch::insertFeature(b2, 0.5, L, 2)); // worse of the same image: ratio only
    EXPECT_DOUBLE_EQ(L[0].ratio, 0.4 / 0.5);
    EXPECT_TRUE(FeatureMatch::insertFeature(b2, 0.2, L, 2)); // better: replaces, ratio 0.2/0.4
    EXPECT_EQ(L[0].neighbour, b2);
    EXPECT_DOUBLE_EQ(L[0].ratio, 0.5);
    EXPECT_TRUE(FeatureMatch::insertFeature(c1, 0.3, L, 2));
    EXPECT_EQ(L[1].neighbour, c1);
    EXPECT_EQ(L[1].imageIndex, 2);
    (void)q;
}

TEST_F(SearchTest, FloatMatchingLinksSharedFeaturesBothWays)
{
    FeatureImages im(2);
    Lcg rng(21);
    for (int j = 0; j < 80; ++j)
        randomUnit(im.add(0, float(j), 0)->vectorDescriptor, rng);
    for (int j = 0; j < 80; ++j) {
        Feature* f = im.add(1, float(j), 1);
        if (j < 50)
            for (int d = 0; d < 64; ++d)
                f->vectorDescriptor[d] = im.lists[0][j]->vectorDescriptor[d] + float(rng.next() - 0.5) * 0.01f;
        else
            randomUnit(f->vectorDescriptor, rng);
    }
    FeatureMatch m(200, 250);
    m.matchImageListFeatures(&im.images, nullptr, nullptr, nullptr, 1);
    int mutual = 0;
    for (int j = 0; j < 50; ++j) {
        Feature* a = im.lists[0][j];
        Feature* b = im.lists[1][j];
        mutual += (a->neighbours[0].neighbour == b && b->neighbours[0].neighbour == a) ? 1 : 0;
        EXPECT_EQ(a->neighbours[1].neighbour, nullptr); // k' = 1 with two images
    }
    EXPECT_EQ(mutual, 50);
    for (int j = 50; j < 80; ++j)
        if (im.lists[1][j]->neighbours[0].neighbour) {
            EXPECT_LT(im.lists[1][j]->neighbours[0].distance, 0.4);
        }
    EXPECT_EQ(ImageMatch::countCommonFeatures(&im.images, 0, 1) >= 50, true);
}

TEST_F(SearchTest, RatioTestKeepsTheLimitItself)
{
    FeatureImages im(2);
    Feature* a = im.add(0, 0, 0);
    Feature* b = im.add(1, 0, 0);
    a->neighbours[0] = {b, 1, 0.1, 0.772};
    a->neighbours[1] = {b, 1, 0.1, 0.773};
    FeatureMatch::removeSimilarNNs(&im.images, 2, 0.772);
    EXPECT_EQ(a->neighbours[0].neighbour, b);
    EXPECT_EQ(a->neighbours[1].neighbour, nullptr);
    EXPECT_EQ(a->neighbours[1].imageIndex, -1);
}

TEST_F(SearchTest, GuidedMatchWithZeroDistanceAndCompetitorIsRejected)
{
    FeatureImages im(2);
    Feature* f = im.add(0, 0, 0);
    Feature* other = im.add(1, 12, 10); // first the competitor, then the exact match displaces it
    Feature* same = im.add(1, 10, 10);
    other->vectorDescriptor[0] = 0.1f;
    int index = 5;
    double dist = 0;
    FeatureMatch::findMostSimilarFeature(f, 10, 10, &index, im.lists[1], &dist, 20);
    EXPECT_EQ(index, -1);
    FeatureMatch::findMostSimilarFeature(f, 10, 10, &index, {same}, &dist, 20);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(dist, 0.0);
}

// A look-alike near the predicted place vetoes the match by the ratio test;
// one 10 radii away or more (along an axis or diagonally) is not looked at.
TEST_F(SearchTest, GuidedMatchLooksAtCompetitorsUpToTenRadii)
{
    struct Case {
        float x, y;      // competitor position; query at (100, 100), radius 10
        float distance;  // competitor descriptor distance; the match's is 0.1
        int index;       // expected result
        int mark;        // expected competitor mark
    };
    const Case cases[] = {
        {105, 100, 0.11f, 0, 2},       // inside the radius: only a displaced best is second
        {150, 100, 0.11f, -1, 2},      // between 1 and 10 radii
        {199.9f, 100, 0.11f, -1, 2},   // just inside 10 radii
        {200, 100, 0.11f, 0, 0},       // exactly 10 radii
        {100, 0, 0.11f, 0, 0},         // 10 radii along y
        {170.6f, 170.6f, 0.11f, -1, 2}, // diagonal, 99.85 px
        {170.8f, 170.8f, 0.11f, 0, 0},  // diagonal, 100.13 px
        {150, 100, 0.7f, 0, 0},        // too unlike to count as second
        {105, 100, 0.5f, 0, 1},        // inside, but over the guided limit
    };
    for (const Case& c : cases) {
        FeatureImages im(2);
        Feature* f = im.add(0, 100, 100);
        Feature* match = im.add(1, 102, 100);
        Feature* rival = im.add(1, c.x, c.y);
        match->vectorDescriptor[0] = 0.1f;
        rival->vectorDescriptor[0] = c.distance;
        rival->mark = 7;
        int index = 5;
        double dist = 0;
        FeatureMatch::findMostSimilarFeature(f, 100, 100, &index, im.lists[1], &dist, 10);
        EXPECT_EQ(index, c.index) << c.x << "," << c.y << " d " << c.distance;
        EXPECT_EQ(int(rival->mark), c.mark) << c.x << "," << c.y << " d " << c.distance;
        EXPECT_EQ(int(match->mark), 2);
        EXPECT_NEAR(dist, 0.1, 1e-6);
    }
}

// The guided search in its plain form: the length by hypot and every
// descriptor distance in full. The search must give the same index,
// distance and marks.
static void plainGuidedSearch(const Feature* f, int x, int y, int* index, const std::vector<Feature*>& candidates,
                       double* distance, double radius, std::vector<int>* marks)
{
    const _REGISTRATION_CONFIG& cfg = GlobalRegConfig;
    int best = -1, second = -1;
    double bestD = 1e9, secondD = 1e9;
    const double far = 10 * radius;
    marks->assign(candidates.size(), -1);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Feature* c = candidates[i];
        const double dx = double(c->x) - x, dy = double(c->y) - y;
        const double g = std::fabs(dx) >= far || std::fabs(dy) >= far ? far : std::hypot(dx, dy);
        if (g >= far) {
            (*marks)[i] = 0;
            continue;
        }
        const double l = FeatureMatch::descriptorDistance(f, c);
        if (g < radius) {
            (*marks)[i] = 1;
            if (l < cfg.guidedDistanceLimit) {
                (*marks)[i] = 2;
                if (l < bestD) {
                    if (best >= 0 && bestD < secondD) {
                        second = best;
                        secondD = bestD;
                    }
                    best = int(i);
                    bestD = l;
                }
            }
        } else if (l < secondD && l < 2 * cfg.guidedDistanceLimit) {
            (*marks)[i] = 2;
            second = int(i);
            secondD = l;
        } else {
            (*marks)[i] = 0;
        }
    }
    if (best >= 0 && second >= 0 && (bestD > 1e-5 ? bestD / secondD : 1000.0) > cfg.guidedRatioLimit)
        best = -1;
    *index = best;
    *distance = bestD;
}

// Scenes built to sit on the edges: candidates exactly on the radius and on
// ten radii (3-4-5 offsets), just inside and outside them, and descriptors
// near the query at distances around the guided limit and twice it, in
// random order; the query's own descriptor is random or zero.
TEST_F(SearchTest, GuidedSearchAgreesWithThePlainFormOnItsEdges)
{
    const double radius = 10;
    const float edge[][2] = {{10, 0}, {6, 8}, {0, -10}, {-8, 6}, {100, 0}, {60, 80}, {-80, -60}, {0, 100},
                             {9.999f, 0}, {10.001f, 0}, {99.99f, 0}, {100.01f, 0}, {70.71f, 70.71f}, {70.72f, 70.72f}};
    int mismatches = 0, found = 0;
    for (int scene = 0; scene < 300; ++scene) {
        Lcg rng(uint64_t(scene) + 11);
        FeatureImages im(2);
        Feature* q = im.add(0, 300, 200);
        if (scene % 3)
            randomUnit(q->vectorDescriptor, rng);
        const int n = 40;
        for (int k = 0; k < n; ++k) {
            float dx, dy;
            if (rng.next() < 0.5) {
                const auto& e = edge[size_t(rng.next() * (sizeof edge / sizeof edge[0]))];
                dx = e[0];
                dy = e[1];
            } else {
                dx = float((rng.next() - 0.5) * 260);
                dy = float((rng.next() - 0.5) * 260);
            }
            Feature* c = im.add(1, 300 + dx, 200 + dy);
            // Near the query's descriptor: a random direction scaled to a
            // distance around the limit, twice the limit, or anywhere.
            const double limit = GlobalRegConfig.guidedDistanceLimit;
            const double pick = rng.next();
            const double want = pick < 0.3 ? limit * (0.9 + 0.2 * rng.next())
                                : pick < 0.6 ? 2 * limit * (0.9 + 0.2 * rng.next())
                                             : 1.5 * rng.next();
            float dir[64];
            randomUnit(dir, rng);
            for (int j = 0; j < 64; ++j)
                c->vectorDescriptor[j] = float(q->vectorDescriptor[j] + want * dir[j]);
        }
        int index = -2, plainIndex = -2;
        double dist = 0, plainDist = 0;
        std::vector<int> plainMarks;
        plainGuidedSearch(q, 300, 200, &plainIndex, im.lists[1], &plainDist, radius, &plainMarks);
        FeatureMatch::findMostSimilarFeature(q, 300, 200, &index, im.lists[1], &dist, radius, true);
        bool same = index == plainIndex && dist == plainDist;
        for (int k = 0; k < n; ++k)
            same = same && int(im.lists[1][size_t(k)]->mark) == plainMarks[size_t(k)];
        if (!same)
            ++mismatches;
        if (plainIndex >= 0)
            ++found;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(found, 10); // the scenes do reach accepted matches
}

TEST_F(SearchTest, SkyHeuristicLowersWeightOnSkyBlueOnly)
{
    // Left half sky blue (hue ~210, saturation 0.4, brightness 0.8), right
    // half grey; a feature at the border mixes both within its window.
    constexpr int w = 40, h = 20;
    std::vector<uint8_t> pix(w * h * 4);
    std::vector<const uint8_t*> rows(h);
    for (int y = 0; y < h; ++y) {
        rows[y] = &pix[y * w * 4];
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pix[(y * w + x) * 4];
            const bool sky = x < 20;
            p[0] = sky ? 204 : 128; // B
            p[1] = sky ? 153 : 128; // G
            p[2] = sky ? 122 : 128; // R
            p[3] = 0;
        }
    }
    FeatureImages work(1, w, h), full(1, 2 * w, 2 * h);
    work.images[0].rows = rows.data();
    Feature* sky = work.add(0, 10, 10);   // full-size pixels: (5, 5) in the working image
    Feature* grey = work.add(0, 70, 20);
    Feature* corner = work.add(0, 0, 0);  // window partly outside: judged on the inside
    FeatureMatch::cloudySkyHeuristic(&work.images, &full.images);
    EXPECT_FLOAT_EQ(sky->weight, 0.5f * 0.12f);
    EXPECT_FLOAT_EQ(grey->weight, 0.5f);
    EXPECT_FLOAT_EQ(corner->weight, 0.5f * 0.12f);
}

TEST_F(SearchTest, NodeQueueTakesSmallestFirstAndTiesInPushOrder)
{
    KDTreeNode n[5];
    minPriorityNodeQueue q(2);
    q.push(&n[0], 0.5);
    q.push(&n[1], 0.2);
    q.push(&n[2], 0.5);
    q.push(&n[3], 0.1);
    q.push(&n[4], 0.5);
    const KDTreeNode* expected[] = {&n[3], &n[1], &n[0], &n[2], &n[4]};
    for (const KDTreeNode* e : expected) {
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(q.pop().node, e);
    }
    EXPECT_TRUE(q.empty());
}
