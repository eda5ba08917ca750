// Seam optimisation on generated image pairs: the optimised seam avoids the
// region where the two images differ, degenerate masks come out as the
// contour fill defines them, and results do not depend on the thread count.
#include "core/blending/detail/seam_level_sample.h"
#include "core/blending/disk_blend_pyramid.h"
#include "core/blending/mask_optimize.h"
#include "core/blending/nft.h"
#include "core/image/thread_pool.h"
#include "tests/core/blending/seam_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orx::test {
namespace {

using OxRenderer::_disk_pyramid_level;
using OxRenderer::MaskOptimize;
using OxRenderer::NFT;

// A pyramid level whose colour is one grey value per pixel (B = G = R = v x 128)
// and whose transparency is 0 (data) everywhere.
struct Level {
    std::unique_ptr<OxRenderer::DiskStreamImage> colour, alpha;
    _disk_pyramid_level rec;
};

std::unique_ptr<Level> makeLevel(int w, int h, const std::function<int(int, int)>& grey)
{
    auto l = std::make_unique<Level>();
    l->colour = std::make_unique<OxRenderer::DiskStreamImage>(w, h, PT_BGR16B, 0x7FFFull, 2u);
    l->alpha = std::make_unique<OxRenderer::DiskStreamImage>(w, h, PT_MASK8, 0ull, 1u);
    for (int y = 0; y < h; ++y) {
        auto* c = reinterpret_cast<uint16_t*>(l->colour->getLine(y, false));
        for (int x = 0; x < w; ++x)
            c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = uint16_t(std::clamp(grey(x, y), 0, 255) * 128);
        l->colour->unlockLine(y);
    }
    l->rec = {l->colour.get(), l->alpha.get(), w, h};
    return l;
}

class MaskOptimizeTest : public SeamTest {
protected:
    void SetUp() override
    {
        SeamTest::SetUp();
        initFuncThreadMultiThreading();
    }
    void TearDown() override
    {
        FuncThread::overrideNumberOfCores(0);
        SeamTest::TearDown();
    }

    // Mosaic with data in columns [0, mosaicRight), the new image in
    // [imageLeft, w); the new image differs by `delta` inside `blob`.
    struct Pair {
        int w, h, mosaicRight, imageLeft;
        _trect blob;
        int delta;
        _trect mosaicHole{0, 0, 0, 0}; // no mosaic data here
    };

    static int texture(int x, int y) { return 40 + (x * 7 + y * 13) % 90; }

    // The seam mask of NFT (optionally optimised) for the pair.
    std::unique_ptr<DS> seam(const Pair& p, bool optimize, bool pairwise = false, bool widen = true,
                             _trect* used = nullptr)
    {
        auto mosaicAlpha = filled(p.w, p.h, 255), imageAlpha = filled(p.w, p.h, 255);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const bool hole = x >= p.mosaicHole.left && x < p.mosaicHole.right && y >= p.mosaicHole.top &&
                                  y < p.mosaicHole.bottom;
                if (x < p.mosaicRight && !hole)
                    mosaicAlpha->setPixel8bit({x, y}, 0);
                if (x >= p.imageLeft)
                    imageAlpha->setPixel8bit({x, y}, 0);
            }
        auto inBlob = [&p](int x, int y) {
            return x >= p.blob.left && x < p.blob.right && y >= p.blob.top && y < p.blob.bottom;
        };
        auto mosaic = makeLevel(p.w, p.h, texture);
        auto image = makeLevel(p.w, p.h, [&](int x, int y) { return texture(x, y) + (inBlob(x, y) ? p.delta : 0); });
        const int cw = std::max(1, p.w / 4), ch = std::max(1, p.h / 4);
        auto mosaicCoarse = makeLevel(cw, ch, [](int, int) { return 60; });
        auto imageCoarse = makeLevel(cw, ch, [](int, int) { return 60; });

        auto labels = filled(p.w, p.h, 0);
        NFT nft(p.w, p.h, optimize, nullptr);
        _trect rect;
        nft.createImageMasks(mosaicAlpha.get(), imageAlpha.get(), labels.get(), &rect);
        // Widened to the whole mask, as the blenders do around the images.
        if (widen)
            rect = {0, 0, p.w, p.h};
        if (used)
            *used = rect;
        nft.nearestFeatureTransform(labels.get(), &rect, false, &mosaic->rec, &image->rec, &mosaicCoarse->rec,
                                    &imageCoarse->rec, 4, 0, pairwise);
        return labels;
    }

    // Kept pixels (255) next to a given-away pixel (0) inside the overlap:
    // the seam as the mosaic sees it. Returns how many of them lie where the
    // images differ.
    static int seamPixelsInBlob(DS* mask, const Pair& p, int* seamPixels = nullptr)
    {
        int inBlob = 0, total = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = p.imageLeft; x < p.mosaicRight; ++x) {
                if (mask->getPixel8bit({x, y}) != 255)
                    continue;
                bool edge = false;
                const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int u = x + dx[k], v = y + dy[k];
                    if (u >= p.imageLeft && u < p.mosaicRight && v >= 0 && v < p.h && mask->getPixel8bit({u, v}) == 0)
                        edge = true;
                }
                if (!edge)
                    continue;
                ++total;
                if (x >= p.blob.left && x < p.blob.right && y >= p.blob.top && y < p.blob.bottom)
                    ++inBlob;
            }
        if (seamPixels)
            *seamPixels = total;
        return inBlob;
    }
};

TEST_F(MaskOptimizeTest, OptimisedSeamAvoidsWhereTheImagesDiffer)
{
    // Overlap columns 20 .. 39; the plain seam runs near column 30, right
    // through the differing block (columns 25 .. 35, rows 6 .. 23).
    const Pair p{60, 30, 40, 20, {25, 6, 36, 24}, 100};
    for (bool pairwise : {false, true}) {
        SCOPED_TRACE(pairwise ? "pairwise" : "multi-image");
        auto plain = seam(p, false, pairwise);
        auto opt = seam(p, true, pairwise);
        int plainSeam = 0, optSeam = 0;
        EXPECT_GT(seamPixelsInBlob(plain.get(), p, &plainSeam), 0);
        EXPECT_EQ(seamPixelsInBlob(opt.get(), p, &optSeam), 0);
        EXPECT_GT(optSeam, 0);
        // Only the overlap changes hands: mosaic-only pixels stay with the
        // mosaic, new-image-only pixels with the new image.
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.imageLeft; ++x)
                ASSERT_EQ(opt->getPixel8bit({x, y}), 255) << x << "," << y;
            for (int x = p.mosaicRight; x < p.w; ++x)
                ASSERT_EQ(opt->getPixel8bit({x, y}), 0) << x << "," << y;
        }
    }
}

TEST_F(MaskOptimizeTest, OptimisedSeamRedrawsTheWholeMask)
{
    // With the overlap's own rectangle (columns 19 .. 41): mosaic-only pixels
    // inside it go back to the mosaic, everything outside it ends up 0.
    const Pair p{60, 30, 40, 20, {25, 6, 36, 24}, 100};
    _trect r;
    auto opt = seam(p, true, false, false, &r);
    ASSERT_EQ(r.left, 19);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < r.left; ++x)
            ASSERT_EQ(opt->getPixel8bit({x, y}), 0) << x << "," << y;
        EXPECT_EQ(opt->getPixel8bit({r.left, y}), 255) << y;
        for (int x = r.right; x < p.w; ++x)
            ASSERT_EQ(opt->getPixel8bit({x, y}), 0) << x << "," << y;
    }
    // Without optimisation the pixels outside the rectangle keep their labels.
    auto plain = seam(p, false, false, false);
    EXPECT_EQ(plain->getPixel8bit({0, 0}), 64);
}

TEST_F(MaskOptimizeTest, NoPixelGoesToAnImageWithoutData)
{
    // The mosaic has a hole inside the overlap, next to where the images
    // differ; whatever the paths do, the mosaic never keeps a pixel it has
    // no data for, and the new image never takes one it has no data for.
    struct Case {
        const char* name;
        Pair p;
    };
    const std::vector<Case> cases = {
        {"HoleBesideDifference", {60, 30, 40, 20, {28, 4, 36, 26}, 100, {22, 10, 27, 18}}},
        {"HoleInDifference", {60, 30, 40, 20, {24, 6, 36, 24}, 100, {28, 12, 32, 16}}},
        {"SmallHole", {60, 30, 40, 20, {26, 6, 34, 24}, 100, {31, 14, 33, 16}}},
    };
    for (const auto& c : cases) {
        for (bool pairwise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pairwise ? " pairwise" : ""));
            const Pair& p = c.p;
            auto opt = seam(p, true, pairwise);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const bool hole = x >= p.mosaicHole.left && x < p.mosaicHole.right && y >= p.mosaicHole.top &&
                                      y < p.mosaicHole.bottom;
                    const bool mosaic = x < p.mosaicRight && !hole, image = x >= p.imageLeft;
                    const int v = opt->getPixel8bit({x, y});
                    if (!mosaic) {
                        EXPECT_EQ(v, 0) << x << "," << y;
                    } else if (!image) {
                        EXPECT_EQ(v, 255) << x << "," << y;
                    }
                }
        }
    }
}

TEST_F(MaskOptimizeTest, IdenticalImagesKeepAUsableSeam)
{
    // No difference anywhere: every path is as cheap as the next; the result
    // still gives each side its own pixels and splits the overlap.
    const Pair p{40, 20, 28, 12, {0, 0, 0, 0}, 0};
    auto opt = seam(p, true);
    int seamPixels = 0;
    seamPixelsInBlob(opt.get(), p, &seamPixels);
    EXPECT_GT(seamPixels, 0);
    for (int y = 0; y < p.h; ++y) {
        EXPECT_EQ(opt->getPixel8bit({0, y}), 255);
        EXPECT_EQ(opt->getPixel8bit({p.w - 1, y}), 0);
    }
}

TEST_F(MaskOptimizeTest, DegenerateMasks)
{
    struct Case {
        const char* name;
        Picture mask;
        Picture labels; // 'b' overlap, 'm' mosaic only, 'i' new image only, '.' none
        _trect rect;
        Picture want;
    };
    const std::vector<Case> cases = {
        {"Empty", {"......", "......", "......"}, {"bbbbbb", "bbbbbb", "bbbbbb"}, {0, 0, 6, 3},
         {"......", "......", "......"}},
        // Every contour point lies on the image border: nothing moves.
        {"AllSet", {"######", "######", "######"}, {"bbbbbb", "bbbbbb", "bbbbbb"}, {0, 0, 6, 3},
         {"######", "######", "######"}},
        // Outside the overlap a single pixel stays as traced: filled twice, 0.
        {"OnePixel", {"......", "..#...", "......"}, {"bbbbbb", "bbmbbb", "bbbbbb"}, {0, 0, 6, 3},
         {"......", "......", "......"}},
        // Inside the overlap it is a loop around nothing: the cheapest closed
        // path leaves the start upwards and steps back into it from the
        // upper left.
        {"OnePixelInOverlap", {"......", "..#...", "......"}, {"bbbbbb", "bbbbbb", "bbbbbb"}, {0, 0, 6, 3},
         {".#....", "..#...", "......"}},
        // Regions outside the rectangle are not traced and end up 0.
        {"OutsideRect", {"##..##", "##..##", "##..##"}, {"mmbbii", "mmbbii", "mmbbii"}, {0, 0, 3, 3},
         {"##....", "##....", "##...."}},
        {"TouchesBorderNoOverlap", {"###...", "###...", "###..."}, {"mmmiii", "mmmiii", "mmmiii"}, {0, 0, 6, 3},
         {"###...", "###...", "###..."}},
        {"OneByOne", {"#"}, {"b"}, {0, 0, 1, 1}, {"."}},
        {"OneColumn", {"#", "#", "#", "#"}, {"b", "b", "b", "b"}, {0, 0, 1, 4}, {"#", "#", "#", "#"}},
        // A one-row region has only horizontal edges: the fill draws nothing.
        {"OneRow", {"####"}, {"bbbb"}, {0, 0, 4, 1}, {"...."}},
        // A rectangle reaching past the image is clipped.
        {"HugeRect", {"......", ".###..", ".###.."}, {"mmmmmm", "mmmmmm", "mmmmmm"}, {-100, -100, 1 << 30, 1 << 30},
         {"......", ".###..", ".###.."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = int(c.mask[0].size()), h = int(c.mask.size());
        auto labels = image(c.labels, {{'b', 192}, {'m', 64}, {'i', 128}});
        auto mask = image(c.mask);
        auto copyFrom = filled(w, h, 0);
        // The optimiser copies the labels at construction; the mask follows.
        MaskOptimize opt(labels.get(), false, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                labels->setPixel8bit({x, y}, mask->getPixel8bit({x, y}));
        auto fine = makeLevel(w, h, texture);
        auto other = makeLevel(w, h, [](int x, int y) { return texture(y, x); });
        auto coarse = makeLevel(1, 1, [](int, int) { return 60; });
        _trect rect = c.rect;
        ASSERT_TRUE(opt.run(&rect, &fine->rec, &other->rec, &coarse->rec, &coarse->rec, 3, 0, false));
        EXPECT_EQ(picture(labels.get()), c.want);
    }
}

TEST_F(MaskOptimizeTest, UnusableLevelsLeaveTheSeamAlone)
{
    auto labels = image({"bbbb", "bbbb"}, {{'b', 192}});
    auto small = makeLevel(3, 2, texture);
    auto fine = makeLevel(4, 2, texture);
    auto grey8 = std::make_unique<DS>(4, 2, PT_MASK8, 0ull, 1u);
    _disk_pyramid_level wrongType{grey8.get(), nullptr, 4, 2};
    struct Case {
        const char* name;
        _disk_pyramid_level *m, *i, *mc, *ic;
    };
    const std::vector<Case> cases = {
        {"Null", nullptr, &fine->rec, &fine->rec, &fine->rec},
        {"TooSmall", &small->rec, &fine->rec, &fine->rec, &fine->rec},
        {"WrongPixelType", &fine->rec, &wrongType, &fine->rec, &fine->rec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MaskOptimize::levelsFit(4, 2, c.m, c.i, c.mc, c.ic));
        MaskOptimize opt(labels.get(), false, nullptr);
        _trect rect{0, 0, 4, 2};
        EXPECT_FALSE(opt.run(&rect, c.m, c.i, c.mc, c.ic, 3, 0, false));
        EXPECT_EQ(labels->getPixel8bit({1, 1}), 192);
    }
    EXPECT_THROW(MaskOptimize(fine->colour.get(), false, nullptr), std::invalid_argument);
}

TEST_F(MaskOptimizeTest, EnergyIsTheLuminanceWeightedDetailDifference)
{
    auto labels = image({"bbm", "b.i"}, {{'b', 192}, {'m', 64}, {'i', 128}});
    // Channel differences 10 (B), 20 (G), 30 (R) in 8-bit units.
    auto m = makeLevel(3, 2, [](int, int) { return 100; });
    auto n = makeLevel(3, 2, [](int, int) { return 100; });
    for (int x = 0; x < 3; ++x) {
        auto* c = reinterpret_cast<uint16_t*>(n->colour->getLine(0, false));
        c[3 * x] += 10 * 128;
        c[3 * x + 1] += 20 * 128;
        c[3 * x + 2] += 30 * 128;
        n->colour->unlockLine(0);
    }
    auto coarse = makeLevel(1, 1, [](int, int) { return 50; });
    MaskOptimize opt(labels.get(), false, nullptr);
    std::unique_ptr<DS> e(opt.createEnergyImage(opt.labelsCopy, &m->rec, &n->rec, &coarse->rec, &coarse->rec, 3));
    // (11 x 10 + 59 x 20 + 30 x 30) x 128 / 100 >> 7 = 21.
    EXPECT_EQ(e->getPixel8bit({0, 0}), 21);
    EXPECT_EQ(e->getPixel8bit({1, 0}), 21);
    EXPECT_EQ(e->getPixel8bit({2, 0}), 255); // not overlap
    EXPECT_EQ(e->getPixel8bit({0, 1}), 0);
    EXPECT_EQ(e->getPixel8bit({1, 1}), 255);
    EXPECT_EQ(e->getPixel8bit({2, 1}), 255);
}

TEST_F(MaskOptimizeTest, EnergyRowSamplesAreThoseOfThePyramidSampler)
{
    // The energy samples the coarse levels a row at a time; every sample must
    // be the pyramid's own, to the unit: fractions that round either way,
    // neighbours without data on one or both rows, the last column and row
    // (whose right and lower neighbours lie outside), with and without a
    // transparency image.
    const int w = 9, h = 6;
    auto level = makeLevel(w, h, [](int x, int y) { return (x * 37 + y * 91) % 256; });
    for (int y = 0; y < h; ++y) {
        auto* c = reinterpret_cast<int16_t*>(level->colour->getLine(y, false));
        for (int x = 0; x < w; ++x)
            c[3 * x + 1] = int16_t(-(x * 517 + y * 1013) % 9000); // signed detail values
        level->colour->unlockLine(y);
    }
    for (const tpoint hole : {tpoint{3, 1}, tpoint{4, 1}, tpoint{6, 2}, tpoint{6, 3}, tpoint{0, 4}, tpoint{8, 5}})
        level->alpha->setPixel8bit(hole, 255);
    _disk_pyramid_level noAlpha{level->colour.get(), nullptr, w, h};
    for (const _disk_pyramid_level* l : {&level->rec, &noAlpha}) {
        SCOPED_TRACE(l->alpha ? "with transparency" : "without transparency");
        for (double y : {0.0, 0.5, 1.25, 1.5, 2.75, 3.0, 4.5, 5.0, 5.6}) {
            OxRenderer::detail::SeamLevelRow row(l, y);
            for (double x = 0.0; x < w + 0.5; x += 0.125) {
                int16_t got[3];
                row.sample(x, got);
                short want[3];
                OxRenderer::DiskBlendPyramid::interpol(const_cast<_disk_pyramid_level*>(l), x, y, &want[0],
                                                       &want[1], &want[2], false);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[c], want[c]) << "(" << x << ", " << y << ") channel " << c;
            }
        }
    }
}

TEST_F(MaskOptimizeTest, SameSeamOnOneAndAllCores)
{
    // Several differing blocks and a textured difference, so that many
    // stretches, splits and ties take part.
    const Pair p{180, 90, 120, 50, {70, 10, 100, 80}, 60};
    FuncThread::overrideNumberOfCores(1);
    auto one = seam(p, true);
    FuncThread::overrideNumberOfCores(0);
    auto all = seam(p, true);
    FuncThread::overrideNumberOfCores(8);
    auto eight = seam(p, true);
    EXPECT_EQ(picture(one.get()), picture(all.get()));
    EXPECT_EQ(picture(one.get()), picture(eight.get()));
}

std::atomic<int> g_keepAliveOffThread{0};
std::thread::id g_testThread;

void recordKeepAlive(int, int)
{
    if (std::this_thread::get_id() != g_testThread)
        ++g_keepAliveOffThread;
}

TEST_F(MaskOptimizeTest, ContoursSearchedSideBySideGiveTheSeamsOfOneThread)
{
    // Six strips side by side, each mosaic-only | overlap | new-image-only,
    // so every strip's seam is a contour of its own and the searches of the
    // strips can run at the same time. Each strip moves its seam around a
    // differing block of its own; strip 2 has a hole in the mosaic's data
    // (a stretch that is split), strip 4 an island inside the overlap (a
    // loop), strip 5 a column of islands close together, whose loop searches
    // cover the same pixels at the same time. The images agree elsewhere, so
    // most paths tie with others.
    constexpr int strips = 6, sw = 60, h = 240;
    const int w = strips * sw;
    std::vector<std::string> labelRows(size_t(h), std::string(size_t(w), 'b'));
    std::vector<std::string> maskRows(size_t(h), std::string(size_t(w), '.'));
    for (int s = 0; s < strips; ++s)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < sw; ++x) {
                char& l = labelRows[size_t(y)][size_t(s * sw + x)];
                l = x < 8 ? 'm' : x >= sw - 8 ? 'i' : 'b';
                if (s == 2 && x >= 26 && x < 30 && y >= 60 && y < 100)
                    l = 'i';
                const bool island = (s == 4 && x >= 40 && x < 46 && y >= 70 && y < 80) ||
                                    (s == 5 && x >= 34 && x < 46 && y % 24 >= 6 && y % 24 < 18);
                if (x < sw / 2 || island)
                    maskRows[size_t(y)][size_t(s * sw + x)] = '#';
            }
    const auto differs = [](int x, int y) {
        const int s = x / sw, u = x % sw;
        return u >= 22 + s % 3 && u < 36 && y >= 20 + 15 * s && y < 50 + 15 * s;
    };
    const auto run = [&](int cores, std::vector<std::vector<tpoint>>* contourPoints) {
        FuncThread::overrideNumberOfCores(cores);
        auto labels = image(labelRows, {{'b', 192}, {'m', 64}, {'i', 128}});
        MaskOptimize opt(labels.get(), false, recordKeepAlive);
        auto mask = image(maskRows);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                labels->setPixel8bit({x, y}, mask->getPixel8bit({x, y}));
        auto fine = makeLevel(w, h, [](int x, int y) { return 60 + (x / 7 + y / 5) % 3; });
        auto other = makeLevel(w, h, [&](int x, int y) { return 60 + (x / 7 + y / 5) % 3 + (differs(x, y) ? 90 : 0); });
        auto coarse = makeLevel(w / 4, h / 4, [](int, int) { return 60; });
        _trect rect{0, 0, w, h};
        EXPECT_TRUE(opt.run(&rect, &fine->rec, &other->rec, &coarse->rec, &coarse->rec, 3, 0, false));
        EXPECT_GE(opt.contours.size(), size_t(strips));
        for (auto* c : opt.contours) {
            contourPoints->emplace_back();
            for (auto* seg : *c)
                contourPoints->back().push_back(seg->start);
        }
        return picture(labels.get());
    };
    g_testThread = std::this_thread::get_id();
    g_keepAliveOffThread = 0;
    std::vector<std::vector<tpoint>> one, eight;
    const Picture serial = run(1, &one), parallel = run(8, &eight);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differing += serial[size_t(y)][size_t(x)] != parallel[size_t(y)][size_t(x)];
    EXPECT_EQ(differing, 0);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].size(), eight[i].size()) << "contour " << i;
        for (size_t k = 0; k < one[i].size(); ++k)
            ASSERT_TRUE(one[i][k].x == eight[i][k].x && one[i][k].y == eight[i][k].y) << i << ":" << k;
    }
    // The seams did move: no strip keeps the straight column at sw / 2.
    for (int s = 0; s < strips; ++s) {
        bool moved = false;
        for (int y = 1; y + 1 < h && !moved; ++y)
            moved = (serial[size_t(y)][size_t(s * sw + sw / 2 - 1)] == '#') !=
                    (serial[size_t(y)][size_t(s * sw + sw / 2)] == '.');
        EXPECT_TRUE(moved) << "strip " << s;
    }
    // Keep-alive calls reach the user interface: never from a worker.
    EXPECT_EQ(g_keepAliveOffThread.load(), 0);
}

TEST_F(MaskOptimizeTest, MovedLoopAndSpliceKeepContoursClosed)
{
    // A region wholly inside the overlap is one loop stretch; one crossing
    // the overlap's side has fixed points there. After the optimisation every
    // contour is still a closed chain.
    auto labels = image({"bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb",
                         "bbbbbbbbbbbb", "mmmmmmmmmmmm", "mmmmmmmmmmmm"},
                        {{'b', 192}, {'m', 64}});
    const Picture mask = {"............", ".###........", ".###....###.", ".###....###.", "........###.",
                          "........###.", "........###.", "........###."};
    MaskOptimize opt(labels.get(), false, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            labels->setPixel8bit({x, y}, mask[y][x] == '#' ? 255 : 0);
    auto fine = makeLevel(12, 8, texture);
    auto other = makeLevel(12, 8, [](int x, int y) { return texture(x, y) + (x > 6 ? 30 : 0); });
    auto coarse = makeLevel(3, 2, [](int, int) { return 60; });
    _trect rect{0, 0, 12, 8};
    ASSERT_TRUE(opt.run(&rect, &fine->rec, &other->rec, &coarse->rec, &coarse->rec, 3, 0, false));
    EXPECT_EQ(opt.contours.size(), 2u);
    for (auto* c : opt.contours) {
        ASSERT_FALSE(c->empty());
        for (size_t i = 0; i < c->size(); ++i) {
            EXPECT_EQ((*c)[(i + 1) % c->size()]->start.x, (*c)[i]->end.x);
            EXPECT_EQ((*c)[(i + 1) % c->size()]->start.y, (*c)[i]->end.y);
        }
    }
    // The region touching the mosaic-only rows keeps its fixed bottom row.
    for (int x = 8; x <= 10; ++x)
        EXPECT_EQ(labels->getPixel8bit({x, 7}), 255) << x;
}

} // namespace
} // namespace orx::test
