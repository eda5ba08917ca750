#include "core/detection/descriptor_matching.h"
#include "core/detection/detection_job.h"
#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "matching_fixtures.h"
#include "tests/scenes/synthetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

using namespace orx;
using namespace orx::OxMatching;
using OxDetection::Feature;

namespace {

constexpr int kW = 400, kH = 300;

// A strip of overlapping photographs of one textured scene: view i looks at
// scene x = 200 + 240 i (40 % overlap with each neighbour), slightly turned
// and scaled, as from a hand-held camera.
struct Shot {
    std::vector<Feature*> features;
    ~Shot() { OxDetection::clearFeatures(features); }
};

class Photos {
public:
    std::vector<std::unique_ptr<Shot>> shots;
    std::vector<MatchingImage> images;

    void add(const test::Scene& scene, double cx, double cy, double angle, double scale, bool worb = false)
    {
        test::Similarity t;
        t.cx = cx;
        t.cy = cy;
        t.vx = kW / 2.0;
        t.vy = kH / 2.0;
        t.angle = angle;
        t.scale = scale;
        auto img = scene.render(kW, kH, t);
        _REGISTRATION_CONFIG cfg = GlobalRegConfig;
        auto shot = std::make_unique<Shot>();
        if (worb)
            OxDetection::detectWORBFeatures(img.get(), cfg, 1.0f, shot->features);
        else
            OxDetection::detectDHIPFeatures(img.get(), cfg, 1.0, nullptr, shot->features);
        shots.push_back(std::move(shot));
        rebuild();
    }
    void addEmpty()
    {
        shots.push_back(std::make_unique<Shot>());
        rebuild();
    }
    void rebuild()
    {
        images.clear();
        for (auto& s : shots) {
            MatchingImage im;
            im.features = &s->features;
            im.width = kW;
            im.height = kH;
            im.planeDistance = kW / (2 * std::tan(50.0 * M_PI / 360));
            images.push_back(im);
        }
    }
};

const test::Scene& strip()
{
    static const test::Scene s = test::Scene::texture(1700, 400, 4242);
    return s;
}

struct Result {
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::vector<_ControlPointPair>> inliers;
    std::set<int> setImages;
};

Result run(Photos& p, int threads)
{
    FeatureMatch fm(GlobalRegConfig.kdMinChecks, GlobalRegConfig.kdMaxChecks);
    fm.matchImageListFeatures(&p.images, nullptr, nullptr, nullptr, threads);
    ImageMatch m(&p.images, &p.images);
    EXPECT_TRUE(m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, threads));
    Result r;
    for (MatchingImgPair* pair : m.getPairsList()) {
        r.pairs.push_back({pair->imgA, pair->imgB});
        r.inliers.emplace_back(pair->inliers, pair->inliers + pair->inlierCount);
        EXPECT_GE(pair->inlierCount, 5);
        EXPECT_LE(pair->inlierCount, std::max(GlobalRegConfig.maxPairPoints, 0) > 0 ? GlobalRegConfig.maxPairPoints
                                                                                     : pair->inlierCount);
    }
    if (const PairSet* s = m.getLargestImgSet())
        for (const MatchingImgPair* pair : s->pairs) {
            r.setImages.insert(pair->imgA);
            r.setImages.insert(pair->imgB);
        }
    return r;
}

bool sameResult(const Result& a, const Result& b)
{
    if (a.pairs != b.pairs || a.setImages != b.setImages)
        return false;
    for (std::size_t i = 0; i < a.inliers.size(); ++i) {
        if (a.inliers[i].size() != b.inliers[i].size())
            return false;
        for (std::size_t j = 0; j < a.inliers[i].size(); ++j)
            if (std::memcmp(&a.inliers[i][j], &b.inliers[i][j], sizeof(_ControlPointPair)) != 0)
                return false;
    }
    return true;
}

} // namespace

class MatchingDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initFuncThreadMultiThreading(); }
    void SetUp() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
    void TearDown() override { InitRegistrationConfig(&GlobalRegConfig, 1); }
};

TEST_F(MatchingDriver, LinksNeighboursRejectsStrangersKeepsLargestSet)
{
    Photos p;
    const double turns[] = {0.0, 0.05, -0.04, 0.08, -0.02, 0.03};
    const double scales[] = {1.0, 1.04, 0.97, 1.0, 1.06, 0.98};
    for (int i = 0; i < 6; ++i)
        p.add(strip(), 200 + 240 * i, 200, turns[i], scales[i]);
    // Two photographs of another scene that overlap each other only, and one
    // lone unrelated one.
    const test::Scene other = test::Scene::texture(800, 400, 99);
    p.add(other, 200, 200, 0.0, 1.0);
    p.add(other, 440, 200, 0.06, 1.0);
    p.add(test::Scene::texture(400, 300, 7), 200, 150, 0.0, 1.0);
    for (const auto& s : p.shots)
        ASSERT_GT(s->features.size(), 50u);

    const Result all = run(p, -1);
    std::set<std::pair<int, int>> expected = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {6, 7}};
    const std::set<std::pair<int, int>> got(all.pairs.begin(), all.pairs.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(all.setImages, (std::set<int>{0, 1, 2, 3, 4, 5}));

    // The inliers follow the true mapping between the views.
    int precise = 0, total = 0;
    for (std::size_t k = 0; k < all.pairs.size(); ++k) {
        const int a = all.pairs[k].first, b = all.pairs[k].second;
        if (b >= 6)
            continue;
        for (const _ControlPointPair& c : all.inliers[k]) {
            // Back to scene coordinates through each view's similarity.
            auto toScene = [&](int i, double x, double y, double& sx, double& sy) {
                const double dx = (x - kW / 2.0) / scales[i], dy = (y - kH / 2.0) / scales[i];
                const double ca = std::cos(-turns[i]), sa = std::sin(-turns[i]);
                sx = ca * dx - sa * dy + 200 + 240 * i;
                sy = sa * dx + ca * dy + 200;
            };
            double ax, ay, bx, by;
            toScene(a, c.xA, c.yA, ax, ay);
            toScene(b, c.xB, c.yB, bx, by);
            const double e = std::hypot(ax - bx, ay - by);
            // Within the second pass's tolerance (1.5 % of the diagonal) of
            // the fitted model, which itself lies a little off the truth.
            EXPECT_LT(e, 0.02 * 500) << a << "-" << b;
            precise += e < 2.0 ? 1 : 0;
            ++total;
        }
    }
    EXPECT_GT(precise, 0.95 * total);

    const Result one = run(p, 1);
    EXPECT_TRUE(sameResult(all, one));
}

TEST_F(MatchingDriver, BinaryDescriptorsLinkTheStripToo)
{
    Photos p;
    for (int i = 0; i < 4; ++i)
        p.add(strip(), 200 + 240 * i, 200, 0.03 * i, 1.0, true);
    p.add(test::Scene::texture(400, 300, 77), 200, 150, 0.0, 1.0, true);
    for (const auto& s : p.shots)
        ASSERT_GT(s->features.size(), 50u);
    ASSERT_EQ(FeatureMatch::getDescriptorType(&p.images), 1);
    const Result all = run(p, -1);
    const std::set<std::pair<int, int>> got(all.pairs.begin(), all.pairs.end());
    EXPECT_EQ(got, (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(all.setImages, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(sameResult(all, run(p, 1)));
}

TEST_F(MatchingDriver, BadInputNeverCrashesOrAcceptsWrongPairs)
{
    struct Case {
        const char* name;
        std::vector<int> layout; // -1 empty, -2 unrelated, else strip position
        std::set<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"no images", {}, {}},
        {"single image", {0}, {}},
        {"all without features", {-1, -1, -1}, {}},
        {"empty beside a pair", {0, -1, 1}, {{0, 2}}},
        {"unrelated pair", {0, -2}, {}},
        {"identical images", {3, 3}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        Photos p;
        int unrelated = 0;
        for (int v : c.layout) {
            if (v == -1)
                p.addEmpty();
            else if (v == -2)
                p.add(test::Scene::texture(400, 300, 500 + unrelated++), 200, 150, 0, 1);
            else
                p.add(strip(), 200 + 240 * v, 200, 0, 1);
        }
        const Result r = run(p, -1);
        const std::set<std::pair<int, int>> got(r.pairs.begin(), r.pairs.end());
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(MatchingDriver, CandidatePartnersKeepTheSixStrongest)
{
    // Image 0 linked to images 1..7 with 7, 6, ..., 1 links: the weakest
    // partner (image 7) finds no free slot in image 0. Image 7 itself is
    // linked more strongly to images 8..13, so it drops image 0 as well and
    // the pair (0, 7) is never made.
    constexpr int n = 14;
    std::vector<std::vector<Feature*>> lists(n);
    std::vector<MatchingImage> images(n);
    for (int i = 0; i < n; ++i) {
        images[i].features = &lists[i];
        images[i].width = 100;
        images[i].height = 100;
    }
    for (int b = 1; b < n; ++b)
        for (int k = 0; k < 8 - b; ++k) {
            auto* fa = new Feature;
            auto* fb = new Feature;
            fa->neighbours[0] = {fb, b, 0.1, 0};
            lists[0].push_back(fa);
            lists[b].push_back(fb);
        }
    for (int b = 8; b < n; ++b)
        for (int k = 0; k < 10; ++k) {
            auto* fa = new Feature;
            auto* fb = new Feature;
            fa->neighbours[0] = {fb, b, 0.1, 0};
            lists[7].push_back(fa);
            lists[b].push_back(fb);
        }
    {
        ImageMatch m(&images, &images);
        std::vector<MatchingImgPair*> pairs;
        m.createImagePairs(pairs);
        std::set<int> partners;
        std::set<std::pair<int, int>> made;
        for (MatchingImgPair* p : pairs) {
            EXPECT_TRUE(made.insert({p->imgA, p->imgB}).second); // each pair once
            EXPECT_LT(p->imgA, p->imgB);
            if (p->imgA == 0) {
                partners.insert(p->imgB);
                EXPECT_EQ(p->candidateCount, 8 - p->imgB);
            } else {
                EXPECT_EQ(p->imgA, 7);
                EXPECT_EQ(p->candidateCount, 10);
            }
            delete p;
        }
        EXPECT_EQ(partners, (std::set<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(made.size(), 12u);
    }
    for (auto& l : lists)
        OxDetection::clearFeatures(l);
}

TEST_F(MatchingDriver, AcceptanceThresholdAndSpread)
{
    // Two 400 x 300 images related by a shift of 100 px: `good` exact pairs
    // spread over B by `spreadB` (in x and, up to 280, in y), and `wrong` pairs whose both points lie
    // inside the overlap, so the overlap count is good + wrong. The driver
    // accepts a pair with inliers >= 0.22 overlap + 5 whose inliers are spread
    // over a tenth of B at least.
    struct Case {
        int good, wrong;
        double spreadB;
        bool accepted;
    };
    const Case cases[] = {
        {20, 60, 290, false}, // 20 < 22.6; a rule of 0.15 would take it (17)
        {20, 40, 290, true},  // 20 >= 18.2
        {40, 40, 290, true},
        {20, 0, 25, false},   // every point agrees, but they fill only 25 px of B
        {20, 0, 290, true},
    };
    for (const Case& c : cases) {
        test::FeatureImages im(2, 400, 300);
        test::Lcg rng(11);
        auto link = [&](double xa, double ya, double xb, double yb) {
            Feature* a = im.add(0, float(xa), float(ya));
            Feature* b = im.add(1, float(xb), float(yb));
            a->neighbours[0] = {b, 1, 0.1, 0};
        };
        for (int i = 0; i < c.good; ++i) {
            const double xb = 5 + c.spreadB * i / (c.good - 1), yb = 10 + std::min(280.0, c.spreadB) * rng.next();
            link(xb + 100, yb, xb, yb);
        }
        for (int i = 0; i < c.wrong; ++i)
            link(110 + 280 * rng.next(), 10 + 280 * rng.next(), 10 + 280 * rng.next(), 10 + 280 * rng.next());
        ImageMatch m(&im.images, &im.images);
        ASSERT_TRUE(m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, 1));
        EXPECT_EQ(m.getPairsList().size(), c.accepted ? 1u : 0u) << c.good << " " << c.wrong << " " << c.spreadB;
    }
    MatchingImgPair empty(nullptr, 0, 1, tpoint{400, 300}, tpoint{400, 300}, 1, 1, nullptr, nullptr);
    EXPECT_FALSE(ImageMatch::sufficientInlierDistribution(&empty));
}

TEST_F(MatchingDriver, TightFinalPassDropsPointsThatTheVerificationLetThrough)
{
    // A 2560 x 1920 pair related by a mild homography (a turned camera): the
    // verification's tolerance is 0.015 x 3200 = 48 px, so points 10 to 18 px
    // off the mapping pass it; the final pass (9.6 px here) must drop them
    // and keep every point on the mapping, noise of a pixel included.
    const double H[9] = {0.97, 0.02, -1450.0, -0.015, 0.99, 30.0, -0.00004, 0.0, 1.0};
    auto map = [&](double x, double y, double* u, double* v) {
        const double w = H[6] * x + H[7] * y + H[8];
        *u = (H[0] * x + H[1] * y + H[2]) / w;
        *v = (H[3] * x + H[4] * y + H[5]) / w;
    };
    struct Case {
        int good;
        int off;
        double noise;
        int keptExpected; // -1: the pair is left as it was
    };
    const Case cases[] = {
        {40, 10, 0.0, 40}, // the wrong points go, every right one stays
        {40, 0, 1.0, 40},  // pixel noise is kept
        {6, 3, 0.0, -1},   // too few agree: left alone
        {10, 30, 0.0, -1}, // less than a third agree: left alone
    };
    uint32_t seed = 7;
    auto uniform = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (const Case& c : cases) {
        MatchingImgPair p(nullptr, 0, 1, tpoint{2560, 1920}, tpoint{2560, 1920}, 1900, 1900, nullptr, nullptr);
        std::set<std::pair<int, int>> goodPoints;
        for (int i = 0; i < c.good + c.off; ++i) {
            const double x = 1700 + 800 * uniform(), y = 100 + 1700 * uniform();
            double u, v;
            map(x, y, &u, &v);
            if (i < c.good) {
                const double a = 2 * M_PI * uniform();
                u += c.noise * std::cos(a);
                v += c.noise * std::sin(a);
                goodPoints.insert({int(x * 16), int(y * 16)});
            } else {
                const double a = 2 * M_PI * uniform(), r = 10 + 8 * uniform();
                u += r * std::cos(a);
                v += r * std::sin(a);
            }
            p.addInlier(x, y, u, v, false, false);
        }
        const int before = p.inlierCount;
        const int dropped = tightenPairInliers(&p, kTightInlierFraction, kTightInlierFloor, kTightInlierMinimum);
        if (c.keptExpected < 0) {
            EXPECT_EQ(dropped, 0) << c.good << "/" << c.off;
            EXPECT_EQ(p.inlierCount, before) << c.good << "/" << c.off;
            continue;
        }
        EXPECT_EQ(p.inlierCount, c.keptExpected) << c.good << "/" << c.off;
        EXPECT_EQ(dropped, before - p.inlierCount);
        for (int k = 0; k < p.inlierCount; ++k)
            EXPECT_TRUE(goodPoints.count({int(p.inliers[k].xA * 16), int(p.inliers[k].yA * 16)}))
                << "kept a wrong point at " << p.inliers[k].xA << ", " << p.inliers[k].yA;
    }
}

TEST_F(MatchingDriver, GroupsApartAreJoinedWhereTheirBestLinkedPartnersAgree)
{
    // Two rows of seven 400 x 300 photographs. In each row every image has
    // 60 look-alike links (random, no mapping) to each of the others, and
    // neighbours in the row share 80 links under a shift of 100 px: all six
    // slots of every image hold partners of its own row. Images 6 and 7, one
    // of each row, share a thin band 55 px wide: 30 links under a shift of
    // 340 px when the band is true, as many random ones when it is not.
    // Every other pair of the two rows has 10 look-alike links.
    constexpr int kRow = 7, n = 2 * kRow;
    struct Case {
        bool trueBand;
        int joined;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        test::FeatureImages im(n, 400, 300);
        test::Lcg rng(c.trueBand ? 5 : 6);
        auto link = [&](int a, double xa, double ya, int b, double xb, double yb) {
            Feature* fa = im.add(a, float(xa), float(ya));
            Feature* fb = im.add(b, float(xb), float(yb));
            fa->neighbours[0] = {fb, b, 0.1, 0};
        };
        auto shifted = [&](int a, int b, int count, double dx, double fromX) {
            for (int k = 0; k < count; ++k) {
                const double x = fromX + (395 - fromX) * rng.next(), y = 5 + 290 * rng.next();
                link(a, x, y, b, x - dx, y + 0.3 * (rng.next() - 0.5));
            }
        };
        auto random = [&](int a, int b, int count) {
            for (int k = 0; k < count; ++k)
                link(a, 5 + 390 * rng.next(), 5 + 290 * rng.next(), b, 5 + 390 * rng.next(), 5 + 290 * rng.next());
        };
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                const bool sameRow = (a < kRow) == (b < kRow);
                if (sameRow && b == a + 1)
                    shifted(a, b, 80, 100, 100);
                else if (sameRow)
                    random(a, b, 60);
                else if (a == kRow - 1 && b == kRow && c.trueBand)
                    shifted(a, b, 30, 340, 340);
                else if (a == kRow - 1 && b == kRow)
                    random(a, b, 30);
                else
                    random(a, b, 10);
            }
        ImageMatch m(&im.images, &im.images);
        ASSERT_TRUE(m.matchImages(GlobalRegConfig.maxPairPoints, false, nullptr, nullptr, 1));
        ASSERT_EQ(m.getPairsList().size(), 12u) << "the rows' own chains";
        ASSERT_EQ(m.countImagesInSet(m.getLargestImgSet()), kRow);
        EXPECT_EQ(m.joinGroups(GlobalRegConfig.maxPairPoints, false, 1), c.joined) << c.trueBand;
        std::set<std::pair<int, int>> crossing;
        for (const MatchingImgPair* p : m.getPairsList())
            if ((p->imgA < kRow) != (p->imgB < kRow))
                crossing.insert({p->imgA, p->imgB});
        const std::set<std::pair<int, int>> band = {{kRow - 1, kRow}};
        using Links = std::set<std::pair<int, int>>;
        EXPECT_EQ(crossing, c.trueBand ? band : Links());
        EXPECT_EQ(m.countImagesInSet(m.getLargestImgSet()), c.trueBand ? n : kRow);
        // Once joined, there is nothing left to join.
        EXPECT_EQ(m.joinGroups(GlobalRegConfig.maxPairPoints, false, 1), 0);
    }
}
