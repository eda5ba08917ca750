// The kd-tree and the LSH index against exhaustive search, and the matching
// paths on one thread against the whole pool.
#include "core/detection/descriptor_matching.h"
#include "core/detection/dhip_descriptor.h"
#include "core/detection/kd_tree.h"
#include "core/detection/lsh_index.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "matching_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;
using OxDetection::_NNInfo;
using orx::test::FeatureImages;
using orx::test::Lcg;

namespace {

// Unit descriptors: uniform when clusters is 0, otherwise one of `clusters`
// random centres plus noise, so that neighbours lie at every scale.
void fillDescriptors(FeatureImages& im, int images, int perImage, int clusters, double noise, uint64_t seed)
{
    Lcg rng(seed);
    std::vector<std::vector<float>> centres(clusters, std::vector<float>(64));
    for (auto& c : centres)
        for (float& v : c)
            v = float(rng.next() - 0.5);
    for (int i = 0; i < images; ++i)
        for (int j = 0; j < perImage; ++j) {
            float* d = im.add(i, float(j), float(i))->vectorDescriptor;
            const std::vector<float>* c = clusters ? &centres[size_t(rng.next() * clusters)] : nullptr;
            double n = 0;
            for (int a = 0; a < 64; ++a) {
                d[a] = float((c ? (*c)[a] : 0.0) + (c ? noise : 1.0) * (rng.next() - 0.5));
                n += double(d[a]) * d[a];
            }
            for (int a = 0; a < 64; ++a)
                d[a] = float(d[a] / std::sqrt(n));
        }
}

using Entry = std::pair<const Feature*, double>;

std::set<Entry> entriesOf(const _NNInfo* list, int k)
{
    std::set<Entry> s;
    for (int j = 0; j < k; ++j)
        if (list[j].neighbour)
            s.insert({list[j].neighbour, list[j].distance});
    return s;
}

// Every feature of another image offered to the list.
std::set<Entry> exhaustive(const Feature* q, const std::vector<Feature*>& all, int k)
{
    std::vector<_NNInfo> list(size_t(k), _NNInfo{nullptr, -1, 1000000.0, 0.0});
    for (Feature* g : all)
        if (g->imageIndex != q->imageIndex)
            FeatureMatch::insertFeature(g, KDTree::descriptorDistance(q, g), list.data(), k);
    return entriesOf(list.data(), k);
}

struct Neighbour {
    int image, index;
    double distance, ratio;
    bool operator==(const Neighbour&) const = default;
};

std::vector<Neighbour> snapshot(const FeatureImages& im)
{
    std::vector<Neighbour> out;
    for (const auto& list : im.lists)
        for (const Feature* f : list)
            for (const _NNInfo& e : f->neighbours) {
                int image = -1, index = -1;
                for (size_t i = 0; i < im.lists.size() && e.neighbour; ++i) {
                    auto it = std::find(im.lists[i].begin(), im.lists[i].end(), e.neighbour);
                    if (it != im.lists[i].end()) {
                        image = int(i);
                        index = int(it - im.lists[i].begin());
                    }
                }
                out.push_back({image, index, e.neighbour ? e.distance : 0.0, e.ratio});
            }
    return out;
}

} // namespace

class SearchExactnessTest : public ::testing::Test {
protected:
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

// With a budget of every leaf and a distance limit that never binds, the
// best-bin-first search prunes only branches that cannot hold a closer
// feature, so its lists equal those of the exhaustive search.
TEST_F(SearchExactnessTest, KdTreeEqualsExhaustiveSearchUnderExactSettings)
{
    struct Case {
        int images, perImage, k, clusters;
        double noise;
    } cases[] = {
        {2, 300, 1, 0, 0},    // uniform, one neighbour
        {3, 200, 2, 12, 0.3}, // clustered: close neighbours in every image
        {5, 120, 4, 6, 0.1},  // tight clusters, four neighbours
        {4, 1, 3, 0, 0},      // one feature per image
        {6, 60, 4, 40, 0.6},  // many loose clusters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.images << " images x " << c.perImage << ", k " << c.k);
        FeatureImages im(c.images);
        fillDescriptors(im, c.images, c.perImage, c.clusters, c.noise, 17 + c.images);
        std::vector<Feature*> all;
        for (int i = 0; i < c.images; ++i)
            for (Feature* f : im.lists[size_t(i)]) {
                f->imageIndex = i;
                all.push_back(f);
            }
        const std::vector<Feature*> queries = all;
        KDTree tree(all.data(), int(all.size()), 64);
        int compared = 0;
        for (const Feature* q : queries) {
            std::vector<_NNInfo> list(size_t(c.k), _NNInfo{nullptr, -1, 1000000.0, 0.0});
            tree.findkNN_BBF(q, nullptr, list.data(), c.k, q->imageIndex, 10.0, int(all.size()));
            const auto expected = exhaustive(q, queries, c.k);
            EXPECT_EQ(entriesOf(list.data(), c.k), expected);
            compared += int(expected.size());
        }
        EXPECT_EQ(compared, int(queries.size()) * std::min(c.k, c.images - 1));
    }
}

// A data feature whose d differing bits fall at random is missed only when
// every table's 20 key bits hold three or more of them; the rates below are
// that probability for the index's 12 tables of 20 bits at a step of 19.
TEST_F(SearchExactnessTest, LshFindsTheTrueNearestNeighbourAtTheExpectedRate)
{
    struct Case {
        int flipped;
        double rate;
    } cases[] = {{10, 1.0}, {40, 0.9999}, {50, 0.976}, {60, 0.806}};
    constexpr int kData = 1500, kQueries = 1500;
    FeatureImages im(2);
    Lcg rng(99);
    for (int j = 0; j < kData; ++j) {
        Feature* f = im.add(0, 0, 0, 1);
        for (int b = 0; b < 32; ++b)
            f->binaryDescriptor[b] = uint8_t(rng.next() * 256);
        f->imageIndex = 0;
    }
    MPLSH index(im.lists[0].data(), kData, 32, 12, 20, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flipped << " bits flipped");
        int found = 0;
        for (int j = 0; j < kQueries; ++j) {
            const Feature* source = im.lists[0][size_t(j % kData)];
            Feature q;
            uint8_t desc[32];
            std::memcpy(desc, source->binaryDescriptor, 32);
            std::vector<int> bits(256);
            for (int b = 0; b < 256; ++b)
                bits[size_t(b)] = b;
            for (int b = 0; b < c.flipped; ++b) { // a random subset of distinct bits
                std::swap(bits[size_t(b)], bits[size_t(b + int(rng.next() * (256 - b)))]);
                desc[bits[size_t(b)] / 8] ^= uint8_t(1u << (bits[size_t(b)] % 8));
            }
            q.binaryDescriptor = desc;
            q.kind = 1;
            q.imageIndex = 1;
            int idx[6], dist[6];
            std::fill(idx, idx + 6, -1);
            std::fill(dist, dist + 6, 257);
            index.findkNN(&q, 69, idx, dist, 6);
            q.binaryDescriptor = nullptr; // borrowed
            for (int s = 0; s < 6; ++s)
                if (idx[s] == j % kData) {
                    ++found;
                    EXPECT_EQ(dist[s], c.flipped);
                }
        }
        const double rate = double(found) / kQueries;
        if (c.rate >= 1.0)
            EXPECT_EQ(found, kQueries);
        else
            EXPECT_NEAR(rate, c.rate, 0.04);
    }
}

// The batch form takes the tables one at a time over all queries; each
// query must still end with the slots it gets alone.
TEST_F(SearchExactnessTest, LshBatchQueriesEqualSingleQueries)
{
    FeatureImages im(3);
    Lcg rng(5);
    std::vector<Feature*> all;
    for (int j = 0; j < 900; ++j) {
        Feature* f = im.add(j % 3, 0, 0, 1);
        // Descriptors in a few families so that buckets are shared and slots compete.
        const uint8_t family = uint8_t(j % 7);
        for (int b = 0; b < 32; ++b)
            f->binaryDescriptor[b] = uint8_t((family * 37 + b * 11) ^ (rng.next() < 0.15 ? int(rng.next() * 256) : 0));
        f->imageIndex = j % 3;
        all.push_back(f);
    }
    MPLSH index(all.data(), int(all.size()), 32, 12, 20, 2);
    constexpr int k = 6;
    std::vector<int> bi(all.size() * k, -1), bd(all.size() * k, 257);
    index.findkNN(all.data(), int(all.size()), 69, bi.data(), bd.data(), k);
    for (size_t j = 0; j < all.size(); ++j) {
        int idx[k], dist[k];
        std::fill(idx, idx + k, -1);
        std::fill(dist, dist + k, 257);
        index.findkNN(all[j], 69, idx, dist, k);
        EXPECT_TRUE(std::equal(idx, idx + k, &bi[j * k])) << j;
        EXPECT_TRUE(std::equal(dist, dist + k, &bd[j * k])) << j;
    }
}

// Distances are single-precision sums of the 64 squares in component order;
// any other order (lanes, pairwise halves) rounds differently on vectors whose
// components span many magnitudes, and would change lists near their limits.
TEST_F(SearchExactnessTest, DescriptorDistanceSumsTheSquaresInComponentOrder)
{
    Lcg rng(77);
    int differsFromLanes = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::array<float, 64> a, b;
        for (int i = 0; i < 64; ++i) {
            const double scale = std::pow(10.0, -4.0 * rng.next()); // 1e-4 .. 1
            a[size_t(i)] = float((rng.next() - 0.5) * scale);
            b[size_t(i)] = float((rng.next() - 0.5) * scale);
        }
        float sum = 0.0f;
        for (int i = 0; i < 64; ++i) {
            const float d = a[size_t(i)] - b[size_t(i)];
            sum += d * d;
        }
        ASSERT_EQ(OxDetection::descriptorDistance64(a.data(), b.data()), std::sqrt(sum)) << trial;
        float lanes[8] = {};
        for (int i = 0; i < 64; ++i) {
            const float d = a[size_t(i)] - b[size_t(i)];
            lanes[i % 8] += d * d;
        }
        float folded = 0.0f;
        for (float l : lanes)
            folded += l;
        differsFromLanes += std::sqrt(folded) != std::sqrt(sum);
    }
    EXPECT_GT(differsFromLanes, 0); // the fixture does tell the orders apart
}

// Best-bin-first over the tree's own nodes with the queue as a sorted array
// (smallest priority last; a new entry goes before the first one that is not
// larger), step by step as the search is defined. Returns the leaves reached.
int referenceSearch(const KDTree& tree, const Feature* q, _NNInfo* list, int k, double distanceLimit, int budget)
{
    struct Pending {
        KDTreeNode* node;
        double priority;
    };
    std::vector<Pending> queue;
    auto push = [&](KDTreeNode* n, double p) {
        auto at = std::find_if(queue.begin(), queue.end(), [&](const Pending& e) { return e.priority <= p; });
        queue.insert(at, {n, p});
    };
    auto offer = [&](KDTreeNode* leaf) {
        if (leaf->feature->imageIndex != q->imageIndex)
            FeatureMatch::insertFeature(leaf->feature, KDTree::descriptorDistance(q, leaf->feature), list, k);
    };
    KDTreeNode* root = tree.root();
    if (root->feature) {
        offer(root);
        return 1;
    }
    push(root, std::fabs(q->vectorDescriptor[root->axis] - root->split));
    int leaves = 0;
    while (!queue.empty()) {
        KDTreeNode* node = queue.back().node;
        queue.pop_back();
        double worst = 0;
        for (int i = 0; i < k; ++i)
            worst = std::max(worst, list[i].distance);
        const double r = std::min(distanceLimit, worst / GlobalRegConfig.floatRatioLimit);
        while (!node->feature) {
            const double v = q->vectorDescriptor[node->axis], s = node->split;
            if (s >= v) {
                if (v + r > s)
                    push(node->right, std::fabs(v - s));
                node = node->left;
            } else {
                if (s >= v - r)
                    push(node->left, std::fabs(v - s));
                node = node->right;
            }
        }
        offer(node);
        if (++leaves >= budget)
            break;
    }
    return leaves;
}

// The search runs on a compact copy with its queue as a heap that drops what
// the rest of the budget cannot take, several queries interleaved; under
// small budgets (where the visiting order decides the lists) it must reach
// the same leaves in the same order as the plain definition. Duplicated
// descriptors make equal priorities, which go in push order.
TEST_F(SearchExactnessTest, KdTreeSearchFollowsThePlainDefinitionUnderBudgets)
{
    FeatureImages im(4);
    fillDescriptors(im, 4, 250, 10, 0.35, 41);
    std::vector<Feature*> all;
    for (int i = 0; i < 4; ++i)
        for (Feature* f : im.lists[size_t(i)]) {
            f->imageIndex = i;
            all.push_back(f);
        }
    for (size_t j = 0; j + 5 < all.size(); j += 9) // exact copies in other images
        std::memcpy(all[j + 5]->vectorDescriptor, all[j]->vectorDescriptor, 64 * sizeof(float));
    std::vector<Feature*> order = all;
    KDTree tree(order.data(), int(order.size()), 64);
    struct Case {
        int k, budget;
        double limit;
    } cases[] = {{1, 1, 0.4}, {2, 7, 0.4}, {4, 40, 0.4}, {3, 120, 10.0}, {4, 250, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "k " << c.k << ", budget " << c.budget << ", limit " << c.limit);
        std::vector<std::array<_NNInfo, 4>> batch(all.size()), single(all.size()), reference(all.size());
        std::vector<_NNInfo*> lists;
        for (size_t j = 0; j < all.size(); ++j) {
            batch[j].fill({nullptr, -1, 1000000.0, 0.0});
            single[j] = reference[j] = batch[j];
            lists.push_back(batch[j].data());
        }
        tree.findkNN_BBF(order.data(), int(order.size()), lists.data(), c.k, c.limit, c.budget);
        for (size_t j = 0; j < all.size(); ++j) {
            const Feature* q = order[j];
            const int leaves = tree.findkNN_BBF(q, nullptr, single[j].data(), c.k, q->imageIndex, c.limit, c.budget);
            ASSERT_EQ(leaves, referenceSearch(tree, q, reference[j].data(), c.k, c.limit, c.budget)) << j;
            for (int e = 0; e < c.k; ++e) {
                ASSERT_EQ(single[j][size_t(e)].neighbour, reference[j][size_t(e)].neighbour) << j;
                ASSERT_EQ(single[j][size_t(e)].distance, reference[j][size_t(e)].distance) << j;
                ASSERT_EQ(single[j][size_t(e)].ratio, reference[j][size_t(e)].ratio) << j;
                ASSERT_EQ(batch[j][size_t(e)].neighbour, reference[j][size_t(e)].neighbour) << j;
                ASSERT_EQ(batch[j][size_t(e)].ratio, reference[j][size_t(e)].ratio) << j;
            }
        }
    }
}

// The probing taken table by table and mask by mask, bucket by bucket, as
// the slots' rules read: ties at the worst distance go to the later
// candidate, so the order in which candidates come must be kept.
void referenceProbe(const std::vector<Feature*>& data, const Feature* q, int tables, int keySize, int level,
                    int maxDistance, int* idx, int* dist, int k)
{
    std::vector<uint32_t> masks;
    MPLSH::fillXorMask(0, keySize, level, masks);
    const int step = (256 - keySize) / tables;
    int worst = dist[0];
    for (int t = 0; t < tables; ++t) {
        LshTable table(32, keySize, step * t, false);
        std::vector<std::pair<uint32_t, const uint8_t*>> entries;
        for (size_t i = 0; i < data.size(); ++i)
            entries.push_back({uint32_t(i), data[i]->binaryDescriptor});
        table.add(entries);
        const uint32_t key = table.key(q->binaryDescriptor);
        for (uint32_t m : masks) {
            if (!table.occupied(key ^ m))
                continue;
            auto [first, last] = table.bucket(key ^ m);
            for (const uint32_t* it = first; it != last; ++it) {
                const int i = int(*it);
                if (data[size_t(i)]->imageIndex == q->imageIndex)
                    continue;
                const int h = MPLSH::hamming(q->binaryDescriptor, data[size_t(i)]->binaryDescriptor, 32);
                if (h > maxDistance || h > worst || std::find(idx, idx + k, i) != idx + k)
                    continue;
                int slot = 0;
                for (int s = 1; s < k; ++s)
                    if (dist[s] >= dist[slot])
                        slot = s;
                idx[slot] = i;
                dist[slot] = h;
                worst = *std::max_element(dist, dist + k);
            }
        }
    }
}

// The index answers every probe of an occupancy word at once and sorts the
// hits back into probe order; its slots must equal those of plain probing,
// for the matcher's layout and for keys shorter than one word or with
// other probe levels. The descriptors come in families so that buckets are
// shared, distances tie and slots are taken over.
TEST_F(SearchExactnessTest, LshSlotsEqualProbingMaskByMask)
{
    struct Case {
        int tables, keySize, level, k;
    } cases[] = {{12, 20, 2, 6}, {12, 20, 2, 2}, {6, 5, 2, 4}, {4, 12, 1, 3}, {3, 16, 3, 6}};
    FeatureImages im(3);
    Lcg rng(23);
    std::vector<Feature*> all;
    for (int j = 0; j < 700; ++j) {
        Feature* f = im.add(j % 3, 0, 0, 1);
        const int family = int(rng.next() * 9);
        for (int b = 0; b < 32; ++b)
            f->binaryDescriptor[b] = uint8_t((family * 53 + b * 29) ^ (rng.next() < 0.1 ? 1 << int(rng.next() * 8) : 0));
        f->imageIndex = j % 3;
        all.push_back(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tables << " tables, key " << c.keySize << ", level " << c.level);
        MPLSH index(all.data(), int(all.size()), 32, c.tables, c.keySize, c.level);
        int filled = 0;
        for (size_t j = 0; j < all.size(); j += 3) {
            std::vector<int> idx(size_t(c.k), -1), dist(size_t(c.k), 257), ri = idx, rd = dist;
            index.findkNN(all[j], 69, idx.data(), dist.data(), c.k);
            referenceProbe(all, all[j], c.tables, c.keySize, c.level, 69, ri.data(), rd.data(), c.k);
            ASSERT_EQ(idx, ri) << j;
            ASSERT_EQ(dist, rd) << j;
            filled += int(std::count_if(idx.begin(), idx.end(), [](int i) { return i >= 0; }));
        }
        EXPECT_GT(filled, int(all.size() / 3)); // the case does find neighbours
    }
}

// Buckets keep insertion order across the array layout, and an absent key
// has an empty bucket.
TEST_F(SearchExactnessTest, LshTableBucketsKeepInsertionOrder)
{
    LshTable table(32, 20, 19, false);
    std::vector<std::array<uint8_t, 32>> desc(6);
    for (auto& d : desc)
        d.fill(0);
    desc[1][2] = 0x08; // bit 19: key bit 0 of this table
    desc[3][2] = 0x08;
    desc[4][4] = 0x80; // bit 39: key bit 20 lies outside, key 0
    desc[5][4] = 0x40; // bit 38: key bit 19
    std::vector<std::pair<uint32_t, const uint8_t*>> data;
    for (uint32_t i : {5u, 1u, 0u, 3u, 4u, 2u})
        data.push_back({i, desc[i].data()});
    table.add(data);
    auto list = [&](uint32_t key) {
        auto [a, b] = table.bucket(key);
        return std::vector<uint32_t>(a, b);
    };
    EXPECT_EQ(list(0), (std::vector<uint32_t>{0, 4, 2}));
    EXPECT_EQ(list(1), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(list(1u << 19), (std::vector<uint32_t>{5}));
    EXPECT_TRUE(list(2).empty());
    EXPECT_FALSE(table.occupied(2));
    EXPECT_EQ(table.key(desc[5].data()), 1u << 19);
}

// The float path cuts the queries into tasks and the binary path runs its
// queries on the pool: the lists must not depend on the number of threads.
TEST_F(SearchExactnessTest, MatchingPathsGiveTheSameListsOnOneThreadAndOnThePool)
{
    initFuncThreadMultiThreading();
    FuncThread::overrideNumberOfCores(8);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "float");
        std::vector<std::vector<Neighbour>> results;
        for (int threads : {1, -1}) {
            FeatureImages im(5);
            if (binary) {
                Lcg rng(3);
                std::vector<std::array<uint8_t, 32>> base(300);
                for (auto& b : base)
                    for (uint8_t& v : b)
                        v = uint8_t(rng.next() * 256);
                for (int i = 0; i < 5; ++i)
                    for (int j = 0; j < 300; ++j) {
                        Feature* f = im.add(i, float(j), 0, 1);
                        std::memcpy(f->binaryDescriptor, base[size_t(j)].data(), 32);
                        for (int b = 0; b < 12; ++b) {
                            const int bit = int(rng.next() * 256);
                            f->binaryDescriptor[bit / 8] ^= uint8_t(1u << (bit % 8));
                        }
                    }
            } else {
                // Feature j of every image is a noisy view of centre j.
                Lcg rng(8);
                std::vector<std::array<float, 64>> centre(300);
                for (auto& c : centre)
                    for (float& v : c)
                        v = float(rng.next() - 0.5);
                for (int i = 0; i < 5; ++i)
                    for (int j = 0; j < 300; ++j) {
                        float* d = im.add(i, float(j), 0)->vectorDescriptor;
                        double n = 0;
                        for (int a = 0; a < 64; ++a) {
                            d[a] = float(centre[size_t(j)][size_t(a)] + 0.1 * (rng.next() - 0.5));
                            n += double(d[a]) * d[a];
                        }
                        for (int a = 0; a < 64; ++a)
                            d[a] = float(d[a] / std::sqrt(n));
                    }
            }
            FeatureMatch fm(200, 250);
            fm.matchImageListFeatures(&im.images, nullptr, nullptr, nullptr, threads);
            results.push_back(snapshot(im));
        }
        int linked = 0;
        for (const Neighbour& n : results[0])
            linked += n.image >= 0;
        EXPECT_GT(linked, 1000);
        EXPECT_TRUE(results[0] == results[1]);
    }
    FuncThread::overrideNumberOfCores(0);
}
