#include "core/registration/adjust/bad_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace orx {
namespace {

using OxMatching::MatchingImgPair;

// A set of pairs with given errors per pair, owned by a match.
struct Fixture {
    std::vector<OxMatching::MatchingImage> images;
    OxMatching::ImageMatch match{&images, &images};
    OxMatching::PairSet set;

    MatchingImgPair* add(const std::vector<double>& errors, bool weak = false)
    {
        const tpoint size{100, 100};
        const int a = int(set.pairs.size());
        auto* p = new MatchingImgPair(nullptr, a, a + 1, size, size, 1, 1, nullptr, nullptr);
        for (size_t i = 0; i < errors.size(); ++i) {
            // Points on a circle: every one is a hull corner.
            p->addInlier(50 + 40 * std::cos(i * 0.7), 50 + 40 * std::sin(i * 0.7), 0, 0, false, false);
            p->inliers[i].error = errors[i];
        }
        p->setWeak(weak);
        match.addMatchingImgPair(p);
        set.pairs.push_back(p);
        set.pairCount = int(set.pairs.size());
        return p;
    }
};

TEST(BadCPCleaner, Statistics)
{
    Fixture f;
    f.add({1, 2, 3, 4});
    f.add({});
    f.add({2, 2});
    double pm[3], pd[3], pmed[3], mean, dev, medianMean;
    BadCPCleaner::calcStats(&f.set, pm, pd, pmed, &mean, &dev, 1.0, &medianMean);
    EXPECT_DOUBLE_EQ(pm[0], 7.5);
    EXPECT_DOUBLE_EQ(pmed[0], 9.0) << "upper middle of 1, 4, 9, 16";
    EXPECT_DOUBLE_EQ(pd[0], std::sqrt((6.5 * 6.5 + 3.5 * 3.5 + 1.5 * 1.5 + 8.5 * 8.5) / 4));
    EXPECT_EQ(pm[1], 0.0);
    EXPECT_EQ(pmed[1], 0.0);
    EXPECT_DOUBLE_EQ(pm[2], 4.0);
    EXPECT_DOUBLE_EQ(mean, (30.0 + 8.0) / 6);
    EXPECT_DOUBLE_EQ(medianMean, (9.0 + 0.0 + 4.0) / 3) << "pairs without inliers count";
    // Hull-marked points are scaled before squaring.
    f.set.pairs[2]->inliers[0].hullMark = 1;
    BadCPCleaner::calcStats(&f.set, pm, pd, pmed, &mean, &dev, 2.0, &medianMean);
    EXPECT_DOUBLE_EQ(pm[2], (16.0 + 4.0) / 2);
}

TEST(BadCPCleaner, RemovesTheOutliersOnly)
{
    Fixture f;
    std::vector<double> good(20, 0.3);
    for (size_t i = 0; i < good.size(); ++i)
        good[i] += 0.01 * double(i % 5);
    std::vector<double> bad = good;
    bad[4] = 3.0;
    bad[11] = 2.5;
    f.add(good);
    MatchingImgPair* p = f.add(bad);
    f.add(good);
    // The global pass takes exactly the two outliers; the per-pair pass then
    // trims each pair's squared errors above its median + deviation: the
    // four (three in the outlier pair) points at 0.34.
    const int removed = BadCPCleaner::cleanCPs(&f.set, &f.match, true, false);
    for (int i = 0; i < p->inlierCount; ++i)
        EXPECT_LT(p->inliers[i].error, 1.0);
    EXPECT_EQ(removed, 2 + 4 + 4 + 3);
    EXPECT_EQ(p->inlierCount, 20 - 2 - 3);
}

// An ordinary pair between two calm ones, spread so that the global pass's
// limit of 1.65 deviations above the median mean decides how many points go:
// the first is kept only from 1.63 on, the second loses one more below 1.67.
TEST(BadCPCleaner, TheGlobalLimitIsOneSixtyFiveHundredthsDeviations)
{
    struct Case {
        std::vector<double> errors;
        int removed, left;
    };
    const Case cases[] = {
        {{0.39, 0.53, 1.23, 0.88, 1.44, 0.32, 0.36, 1.05, 0.56, 0.35}, 12, 6},
        {{0.83, 0.35, 0.97, 0.28, 0.6, 0.4, 0.38, 0.27, 0.31, 0.37}, 12, 6},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::vector<double> calm(20, 0.3);
        for (size_t i = 0; i < calm.size(); ++i)
            calm[i] += 0.01 * double(i % 5);
        f.add(calm);
        MatchingImgPair* p = f.add(c.errors);
        f.add(calm);
        EXPECT_EQ(BadCPCleaner::cleanCPs(&f.set, &f.match, true, false), c.removed) << c.errors[0];
        EXPECT_EQ(p->inlierCount, c.left) << c.errors[0];
    }
}

TEST(BadCPCleaner, EdgeCases)
{
    {
        Fixture f;
        f.add(std::vector<double>(10, 0.7));
        f.add(std::vector<double>(8, 0.7));
        EXPECT_EQ(BadCPCleaner::cleanCPs(&f.set, &f.match, true, false), 0) << "all errors equal";
    }
    {
        // Six inliers: untouched by the global pass, at most one per-pair removal.
        Fixture f;
        MatchingImgPair* p = f.add({0.1, 0.1, 0.1, 0.1, 0.1, 9.0});
        f.add(std::vector<double>(30, 0.1));
        EXPECT_EQ(BadCPCleaner::cleanCPs(&f.set, &f.match, true, false), 1);
        EXPECT_EQ(p->inlierCount, 5);
    }
    {
        // A weak pair left with 4 inliers becomes ordinary; one with 3 is deleted, uncounted.
        Fixture f;
        MatchingImgPair* four = f.add({0.2, 0.2, 0.2, 0.2}, true);
        f.add({0.2, 0.2, 0.2}, true);
        f.add(std::vector<double>(10, 0.2));
        EXPECT_EQ(BadCPCleaner::cleanCPs(&f.set, &f.match, true, false), 0);
        EXPECT_EQ(f.set.pairCount, 2);
        EXPECT_EQ(f.set.pairs.size(), 2u);
        EXPECT_FALSE(four->weak());
        EXPECT_EQ(f.match.getPairsList().size(), 2u);
    }
    EXPECT_EQ(BadCPCleaner::cleanCPs(nullptr, nullptr, true, false), 0);
}

TEST(BadCPCleaner, HullMarks)
{
    Fixture f;
    MatchingImgPair* p = f.add(std::vector<double>(8, 0.2));
    p->addInlier(50, 50, 0, 0, false, false); // the centre: inside the hull
    p->inliers[8].error = 0.2;
    p->inliers[8].hullMark = 1;
    BadCPCleaner::cleanCPs(&f.set, &f.match, true, true);
    EXPECT_EQ(p->inliers[8].hullMark, 0);
    int marked = 0;
    for (int i = 0; i < 8; ++i)
        marked += p->inliers[i].hullMark;
    EXPECT_EQ(marked, 8);
}

bool hookCalled = false;
bool fakeRealign(PanoramaMultiRow*)
{
    hookCalled = true;
    return true;
}

TEST(BadCPCleaner, RealignGoesThroughTheDocumentHook)
{
    auto* doc = reinterpret_cast<PanoramaMultiRow*>(&hookCalled);
    BadCPCleaner::setRealignHook(nullptr);
    EXPECT_FALSE(BadCPCleaner::realignPano(doc));
    BadCPCleaner::setRealignHook(fakeRealign);
    EXPECT_TRUE(BadCPCleaner::realignPano(doc));
    EXPECT_TRUE(hookCalled);
    BadCPCleaner::setRealignHook(nullptr);
}

} // namespace
} // namespace orx
