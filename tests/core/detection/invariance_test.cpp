// Detector behaviour on textured scenes: repeatability and descriptor
// neighbours under rotation and scaling, thread independence, and bad input.

#include "core/detection/detection_job.h"
#include "core/detection/registration_config.h"
#include "core/image/thread_pool.h"
#include "tests/scenes/synthetic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using namespace orx::OxDetection;
using orx::test::Scene;
using orx::test::Similarity;

// Checks the two feature detectors against known geometry, against a second run on more threads,
// and against plain bounds on their output. A test renders synthetic scenes, passes them through
// detect or, for the thread test, detect_loop, and compares the resulting lists. The flag worb
// picks the detector throughout and also indexes the limits: 0 is DHIP, 1 is WORB. The lists hold
// raw pointers, so a test hands each one to clearFeatures once its comparisons are over.
constexpr int W = 640;
constexpr int H = 480;

// GlobalRegConfig outlives a single test, so it is filled again before each one along with the
// local copy. Tests that need other settings change a copy of config or fill their own.
class Detection : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitRegistrationConfig(&GlobalRegConfig, 1);
        InitRegistrationConfig(&config, 1);
    }
    _REGISTRATION_CONFIG config;
};

// A detector that reports failure is recorded without ending the test, and the list is still
// returned. The caller must release the features. Calls that ought to fail cannot go through here,
// because true is expected.
std::vector<Feature*> detect(bool worb, const byteImage* im, const _REGISTRATION_CONFIG& c)
{
    std::vector<Feature*> f;
    const bool ok = worb ? detectWORBFeatures(im, c, 1.0f, f) : detectDHIPFeatures(im, c, 1.0, nullptr, f);
    EXPECT_TRUE(ok);
    return f;
}

// Hamming distance (0 to 256) for kind 1, Euclidean distance otherwise. The kind is read from a
// alone, so b must be of the same kind, and distances of different kinds cannot be compared.
// Example: bytes 0x0F and 0x3C differ in 0x33, which adds 4.
double descriptorDistance(const Feature* a, const Feature* b)
{
    if (a->kind == 1) {
        int d = 0;
        for (int i = 0; i < 32; ++i)
            d += __builtin_popcount(a->binaryDescriptor[i] ^ b->binaryDescriptor[i]);
        return d;
    }
    double d = 0;
    for (int i = 0; i < 64; ++i)
        d += (a->vectorDescriptor[i] - b->vectorDescriptor[i]) * (a->vectorDescriptor[i] - b->vectorDescriptor[i]);
    return std::sqrt(d);
}

struct Invariance {
    const char* name;
    // The angle is in radians, so 0.35 is about 20 degrees; a scale of 1.0 keeps the size.
    double scale, angle;
    double minRepeat[2];   // DHIP, WORB
    double minNeighbour[2];
};

// Observed on this scene: repeatability 0.6 to 0.84 for both detectors;
// orientation agreement between corresponding levels 0.74 to 0.99;
// nearest-neighbour hits 0.8 to 0.94 (DHIP) and about 0.49 (WORB) under pure
// rotation, 0.38 to 0.55 under scaling. The limits leave a margin.
const Invariance kCases[] = {
    {"turn 30 degrees", 1.0, std::numbers::pi / 6, {0.55, 0.5}, {0.7, 0.38}},
    {"turn 90 degrees", 1.0, std::numbers::pi / 2, {0.55, 0.5}, {0.7, 0.38}},
    {"shrink to 0.7", 0.7, 0.0, {0.5, 0.5}, {0.3, 0.28}},
    {"enlarge to 1.4", 1.4, 0.0, {0.5, 0.5}, {0.4, 0.35}},
    {"turn 20 degrees, shrink to 0.8", 0.8, 0.35, {0.5, 0.5}, {0.4, 0.3}},
};

TEST_F(Detection, PointsFollowTurnsAndScalingAndKeepTheirDescriptors)
{
    const Scene scene = Scene::texture(W, H, 7);
    const auto base = scene.render(W, H);
    for (int worb = 0; worb < 2; ++worb) {
        std::vector<Feature*> fa = detect(worb, base.get(), config);
        ASSERT_GT(fa.size(), 500u);
        for (const Invariance& c : kCases) {
            SCOPED_TRACE(testing::Message() << (worb ? "WORB " : "DHIP ") << c.name);
            // Both centres are the middle of the image, so that point stays fixed while the scene
            // turns and scales around it.
            Similarity t;
            t.scale = c.scale;
            t.angle = c.angle;
            t.cx = t.vx = W / 2.0;
            t.cy = t.vy = H / 2.0;
            const auto view = scene.render(W, H, t);
            std::vector<Feature*> fb = detect(worb, view.get(), config);
            // Enlarging magnifies position errors too: the tolerance is 3.5 px at scale 1.4, but
            // stays at 2.5 px when shrinking.
            const double tol = 2.5 * std::max(1.0, c.scale);
            // Each rate has its own base: repeated is counted out of inside, neighbours out of
            // repeated, turned out of sameScale. The level shift below is signed: scale 0.7 gives
            // -1.25, rounded to -1, for WORB and -1.54, rounded to -2, for DHIP.
            int inside = 0, repeated = 0, neighbours = 0, turned = 0, sameScale = 0;
            // WORB levels step by 1.33; DHIP scale indices by about 2^(1/3),
            // unevenly, so one index either way counts.
            const int levelShift = static_cast<int>(
                std::lround(worb ? std::log(c.scale) / std::log(1.33) : 3 * std::log2(c.scale)));
            for (const Feature* a : fa) {
                double x, y;
                t.apply(a->x, a->y, x, y);
                // Points that land outside the view or within 20 px of its border are left out,
                // since the view may not show enough around them to find them again.
                if (x < 20 || y < 20 || x > W - 20 || y > H - 20)
                    continue;
                ++inside;
                const Feature* close = nullptr;
                double cd = 1e9;
                for (const Feature* b : fb) {
                    const double d = std::hypot(b->x - x, b->y - y);
                    if (d < cd) {
                        cd = d;
                        close = b;
                    }
                }
                // This also covers an empty fb: cd is then still 1e9, and the null close is never
                // read.
                if (cd > tol)
                    continue;
                ++repeated;
                // The search runs over the whole view, not just the surroundings of the expected
                // place, so a hit means the descriptor beats every other point.
                const Feature* nn = nullptr;
                double nd = 1e18;
                for (const Feature* b : fb) {
                    const double d = descriptorDistance(a, b);
                    if (d < nd) {
                        nd = d;
                        nn = b;
                    }
                }
                // Position decides, not identity with close: several features may sit at one place
                // on different levels, and any of them counts as a hit.
                if (std::hypot(nn->x - x, nn->y - y) <= tol)
                    ++neighbours;
                // Orientation is compared between points of corresponding levels
                // (the nearest point of another level is another feature).
                if (std::abs(close->level - a->level - levelShift) <= (worb ? 0 : 1)) {
                    ++sameScale;
                    // The remainder brings the difference into -pi to pi. Without it, angles 6.2
                    // and 0.1 under no turn would differ by 6.1 instead of about 0.18.
                    if (std::fabs(std::remainder(close->angle - a->angle - c.angle, 2 * std::numbers::pi)) < 0.3)
                        ++turned;
                }
            }
            // Stops here if too few points remain, which also keeps the division below from having
            // a zero base.
            ASSERT_GT(inside, 300);
            const double rep = static_cast<double>(repeated) / inside;
            const double nnRate = repeated ? static_cast<double>(neighbours) / repeated : 0.0;
            const double turnRate = sameScale ? static_cast<double>(turned) / sameScale : 0.0;
            std::printf("%s %-32s points %4zu/%4zu repeatability %.3f neighbours %.3f orientation %.3f\n",
                        worb ? "WORB" : "DHIP", c.name, fa.size(), fb.size(), rep, nnRate, turnRate);
            EXPECT_GE(rep, c.minRepeat[worb]);
            EXPECT_GE(nnRate, c.minNeighbour[worb]);
            // Orientation turns with the scene (intensity centroid).
            EXPECT_GE(sameScale, 100);
            EXPECT_GE(turnRate, 0.65); // chance: 0.6 / (2 pi), about 0.1
            clearFeatures(fb);
        }
        // The base features serve all cases, so they are released only after the last one.
        clearFeatures(fa);
    }
}

// One Job is shared by all indices of a loop. Index i writes only to results[i], so the lists need
// no lock, but results must have its full size before the loop starts. The counters are written
// from several threads and are therefore atomic.
struct Job {
    const std::vector<std::unique_ptr<byteImage>>* images;
    std::vector<std::vector<Feature*>>* results;
    const _REGISTRATION_CONFIG* config;
    bool worb;
    std::atomic<int> failures{0};
    std::atomic<int> workerRuns{0}; // indices run on a pool worker
};

// Loop body for one image. Failures are only counted here; the test checks the sum after the loop
// has returned.
void detect_loop(int i, void* data)
{
    auto* job = static_cast<Job*>(data);
    const byteImage* im = (*job->images)[i].get();
    std::vector<Feature*>& out = (*job->results)[i];
    const bool ok = job->worb ? detectWORBFeatures(im, *job->config, 1.0f, out)
                              : detectDHIPFeatures(im, *job->config, 1.0, nullptr, out);
    job->failures += ok ? 0 : 1;
    job->workerRuns += orx::FuncThread::getThreadSlot() > 0 ? 1 : 0;
}

// The same images detected by the worker pool on one thread and on eight
// give identical features.
TEST_F(Detection, ResultsDoNotDependOnTheNumberOfThreads)
{
    constexpr int kImages = 12;
    std::vector<std::unique_ptr<byteImage>> images;
    // Widths run from 360 to 536, so the indices carry unequal amounts of work.
    for (int i = 0; i < kImages; ++i)
        images.push_back(Scene::texture(360 + 16 * i, 280, 100 + i).render(360 + 16 * i, 280));
    orx::initFuncThreadMultiThreading();
    for (int worb = 0; worb < 2; ++worb) {
        std::vector<std::vector<Feature*>> runs[2];
        for (int r = 0; r < 2; ++r) {
            runs[r].resize(kImages);
            orx::FuncThread::overrideNumberOfCores(r == 0 ? 1 : 8);
            // A fresh Job for each run starts both counters at zero.
            Job job{&images, &runs[r], &config, worb != 0};
            orx::multiThreadedLoop(detect_loop, &job, 0, 0, kImages, nullptr, 0, 0, 1, -1);
            EXPECT_EQ(job.failures.load(), 0);
            // Shows that the runs really differ: if the second one also stayed on the calling
            // thread, equal results would prove nothing.
            if (r == 0)
                EXPECT_EQ(job.workerRuns.load(), 0);
            else
                EXPECT_GT(job.workerRuns.load(), 0);
        }
        for (int i = 0; i < kImages; ++i) {
            const std::vector<Feature*>& a1 = runs[0][i];
            const std::vector<Feature*>& b1 = runs[1][i];
            // The sizes must match before the loop below uses one index for both lists.
            ASSERT_EQ(a1.size(), b1.size()) << i;
            ASSERT_FALSE(a1.empty());
            // Features are compared by position in the list and without tolerance, so a different
            // order fails just as a different value does.
            for (size_t k = 0; k < a1.size(); ++k) {
                const Feature* a = a1[k];
                const Feature* b = b1[k];
                ASSERT_EQ(a->x, b->x);
                ASSERT_EQ(a->y, b->y);
                ASSERT_EQ(a->level, b->level);
                ASSERT_EQ(a->scale, b->scale);
                ASSERT_EQ(a->strength, b->strength);
                ASSERT_EQ(a->angle, b->angle);
                ASSERT_EQ(a->kind, b->kind);
                if (worb)
                    ASSERT_EQ(std::memcmp(a->binaryDescriptor, b->binaryDescriptor, 32), 0);
                else
                    ASSERT_EQ(std::memcmp(a->vectorDescriptor, b->vectorDescriptor, 64 * sizeof(float)), 0);
            }
            clearFeatures(runs[0][i]);
            clearFeatures(runs[1][i]);
        }
    }
    // The override of the last run would otherwise stay at 8 after this test.
    orx::FuncThread::overrideNumberOfCores(0);
    orx::exitFuncThreadMultiThreading();
}

// An empty list passes. A failed ASSERT leaves only this function, so the caller goes on and still
// releases the features.
void expectValid(const std::vector<Feature*>& f, int w, int h, bool worb)
{
    for (const Feature* p : f) {
        ASSERT_TRUE(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->angle) && std::isfinite(p->strength));
        EXPECT_GE(p->x, 0);
        EXPECT_GE(p->y, 0);
        EXPECT_LE(p->x, w - 1);
        EXPECT_LE(p->y, h - 1);
        EXPECT_EQ(p->kind, worb ? 1 : 0);
        if (worb) {
            ASSERT_NE(p->binaryDescriptor, nullptr);
        } else {
            ASSERT_NE(p->vectorDescriptor, nullptr);
            double n = 0;
            for (int i = 0; i < 64; ++i)
                n += p->vectorDescriptor[i] * p->vectorDescriptor[i];
            // n is the squared length: a vector descriptor is either normalised or entirely zero.
            EXPECT_TRUE(std::fabs(n - 1.0) < 1e-4 || n == 0.0);
        }
    }
}

// No minimum count is asked for: finding nothing is fine, but the detector must still return true.
TEST_F(Detection, ImagesSmallerThanTheKernelsGiveOnlyValidPoints)
{
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {8, 8}, {9, 9}, {14, 14}, {30, 5}, {5, 300}, {40, 40}, {64, 20}, {97, 61}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        const auto im = Scene::texture(s[0], s[1], 3, 6, 2).render(s[0], s[1]);
        for (int worb = 0; worb < 2; ++worb) {
            std::vector<Feature*> f = detect(worb, im.get(), config);
            expectValid(f, s[0], s[1], worb);
            clearFeatures(f);
        }
    }
}

TEST_F(Detection, FlatAndPartlyEmptyImages)
{
    // Transparent areas reach the detectors as flat grey; no point may lie
    // deeper in them than its own support reaches.
    for (uint8_t fill : {0, 255}) {
        // Rendered anew for each fill value, because the right half is overwritten below.
        auto im = Scene::texture(W, H, 12).render(W, H);
        for (int y = 0; y < H; ++y)
            std::memset(im->line(y) + W / 2, fill, W / 2);
        for (int worb = 0; worb < 2; ++worb) {
            SCOPED_TRACE(testing::Message() << (worb ? "WORB" : "DHIP") << " fill " << int(fill));
            std::vector<Feature*> f = detect(worb, im.get(), config);
            // Keeps the reach check from passing merely because nothing was found.
            EXPECT_GT(f.size(), 100u);
            expectValid(f, W, H, worb);
            for (const Feature* p : f) {
                // DHIP: largest kernel radius of the level; WORB: patch radius of the level.
                const double reach = worb ? 16 * std::pow(1.33, p->level) : 8.0 * (1 << (p->level / 3)) + 2;
                // The texture ends at x = 320. DHIP level 4 reaches 8 * 2 + 2 = 18 px, so x may be
                // up to 338; WORB level 2 reaches 16 * 1.33^2, about 28.3 px.
                EXPECT_LE(p->x, W / 2 + reach) << p->x << "," << p->y << " level " << p->level;
            }
            clearFeatures(f);
        }
    }
    for (uint8_t v : {0, 1, 128, 255}) {
        auto im = std::make_unique<byteImage>(W, H);
        std::memset(im->pixels, v, W * H);
        for (int worb = 0; worb < 2; ++worb) {
            std::vector<Feature*> f = detect(worb, im.get(), config);
            EXPECT_TRUE(f.empty()) << int(v);
            clearFeatures(f);
        }
    }
}

// Zero, negative and NaN settings are applied together. The detectors must still return true, and
// whatever points they give must be valid.
TEST_F(Detection, HostileSettingsDoNotCrash)
{
    const auto im = Scene::texture(200, 150, 4).render(200, 150);
    _REGISTRATION_CONFIG c = config;
    c.dhipStep = 0;
    c.gridCells = 0;
    c.maxFeatures = -5;
    // Ordered comparisons with NaN are false, so a strength is neither above nor below this
    // threshold.
    c.dhipThreshold = NAN;
    for (int worb = 0; worb < 2; ++worb) {
        std::vector<Feature*> f = detect(worb, im.get(), c);
        expectValid(f, 200, 150, worb);
        clearFeatures(f);
    }
    std::vector<Feature*> f;
    // Called directly, since detect expects success.
    EXPECT_FALSE(detectDHIPFeatures(nullptr, config, 1.0, nullptr, f));
    EXPECT_FALSE(detectWORBFeatures(nullptr, config, 1.0f, f));
    // The shrink factor maps detection pixels back to the full image.
    EXPECT_TRUE(detectDHIPFeatures(im.get(), config, 0.5, nullptr, f));
    ASSERT_FALSE(f.empty());
    // With a factor of 0.5 the last detection pixel, 199, maps to 398.
    for (const Feature* p : f) {
        EXPECT_LE(p->x, 2 * 199);
        EXPECT_LE(p->y, 2 * 149);
    }
    clearFeatures(f);
}

TEST_F(Detection, BudgetAndGridOfTheSettings)
{
    const auto im = Scene::texture(W, H, 31, 2000, 300).render(W, H);
    for (int level : {-1, 0, 1}) {
        _REGISTRATION_CONFIG c;
        InitRegistrationConfig(&c, level);
        for (int worb = 0; worb < 2; ++worb) {
            // The integer division rounds the share of a cell down, so the bound can lie below the
            // budget: 1000 features would allow 64 * 15 = 960 for DHIP and 49 * 20 = 980 for WORB.
            std::vector<Feature*> f = detect(worb, im.get(), c);
            // DHIP: at most maxFeatures / 64 per cell; WORB: nFeatures / 49 per cell.
            EXPECT_LE(static_cast<int>(f.size()), worb ? 49 * (c.maxFeatures / 49) : 64 * (c.maxFeatures / 64))
                << level;
            clearFeatures(f);
        }
    }
}

} // namespace
