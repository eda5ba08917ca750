// Stripe multi-band blender: level geometry and the merge rule as tables, a
// single photograph collapsing back to itself over several stripes, rows of
// photographs blended without a step and close to the disk multi-band
// blender, the full turn, fill modes, tiny outputs, cancellation, a full
// disk, photographs read back from file once each, and results independent
// of the thread count.

#include "core/blending/blenders/disk_blending.h"
#include "core/blending/blenders/stripe_blending.h"
#include "core/blending/detail/ds_io.h"
#include "core/image/thread_pool.h"
#include "core/blending/render_target.h"
#include "core/projection/images/renderer.h"
#include "core/sourceimage/base_image.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/blending/blenders/blend_fixture.h"
#include "tests/core/blending/ds_fixture.h"
#include "tests/support/failing_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using orx::FuncThread;
using orx::PanoImage;
using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::FmbBlend;
using orx::OxRenderer::FmbPixel;
using orx::test::Row;

struct Cores {
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

const uint8_t kColours[3][3] = {{60, 90, 120}, {140, 110, 80}, {90, 170, 50}};
const orx::_map_section kRow{0, 100, -10, 10};

Row threePhotos(bool texture)
{
    Row r;
    for (int i = 0; i < 3; ++i)
        r.add(orx::test::flatPhoto(25.0 + 25.0 * i, 40, 160, kColours[i], texture));
    return r;
}

// Two rows of three (pitch +12 and -12), overlapping across and along.
Row sixPhotos()
{
    Row r;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3; ++i) {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = uint8_t(kColours[i][k] + 30 * row);
            auto p = orx::test::flatPhoto(25.0 + 25.0 * i, 40, 160, c, true);
            p->orientation.pitch = row == 0 ? 12.0 : -12.0;
            r.add(std::move(p));
        }
    return r;
}

FmbPixel pixelOf(const _disk_pyramid_level& l, int x, int y)
{
    orx::OxRenderer::detail::RowLock r(l.colour, y, true);
    FmbPixel p;
    std::memcpy(&p, r.data() + size_t(x) * 8, 8);
    return p;
}

// 8-bit units of a finished (16-bit) pixel.
double channel8(const FmbPixel& p, int c) { return uint16_t(p.c[c]) / 256.0; }

class StripeBlend : public orx::test::DiskStreamTest {
protected:
    void TearDown() override
    {
        drop();
        DiskStreamTest::TearDown();
    }
    void drop()
    {
        delete result.colour;
        delete result.alpha;
        result = {};
    }
    _disk_pyramid_level result;
};

std::vector<int> progressSeen;
void recordProgress(int done, int total)
{
    if (total == 100)
        progressSeen.push_back(done);
}
int alwaysCancel() { return 1; }
int pollsLeft = 0;
int cancelLater() { return --pollsLeft < 0 ? 1 : 0; }

TEST(StripeBlendGeometry, LevelsStripesStretchAndDiskNeed)
{
    struct {
        int w, h, levels;
    } const sizes[] = {{40, 40, 3}, {19, 100, 1}, {100, 19, 1}, {20, 20, 2}, {1, 1, 1}, {5000, 2500, 8}};
    for (const auto& s : sizes)
        EXPECT_EQ(FmbBlend::levelCountFor(s.w, s.h), s.levels) << s.w << " x " << s.h;

    const int rows[] = {64, 35, 21, 14, 10, 8, 7, 7};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(FmbBlend::stripeRows(k), rows[k]) << k;

    const float stretches[] = {48, 27.84f, 16.1472f, 9.365376f, 5.431918f, 3.150512f, 1.827297f, 1.059832f, 1, 1, 1};
    for (int k = 0; k < 11; ++k)
        EXPECT_NEAR(FmbBlend::stretch(k), stretches[k], 1e-4) << k;

    Row row = threePhotos(false);
    FmbBlend b(row.images, nullptr, kRow, 4, 40, 40, 0, "");
    EXPECT_EQ(b.levelCount(), 3);
    EXPECT_EQ(b.memoryNeeded(), (40LL * (40 + 64) + 20 * (20 + 35) + 10 * (10 + 21)) * 8);
}

TEST(StripeBlendGeometry, MergeRule)
{
    const auto px = [](int c, int t) { return FmbPixel{{int16_t(c), int16_t(c), int16_t(c)}, uint16_t(t)}; };
    struct {
        const char* what;
        FmbPixel R, P;
        float stretch;
        int colour, t;
    } const cases[] = {
        {"same opacity: the mean", px(1000, 0x1000), px(3000, 0x10FF), 48, 2000, 0x1000},
        {"same opacity at a coarse level", px(1000, 0x1000), px(3000, 0x1000), 1, 2000, 0x1000},
        {"result more opaque by 10 % at level 0", px(1000, 0x0000), px(3000, 0x1A00), 48, 1000, 0x0000},
        {"merged more opaque by 10 % at level 0", px(1000, 0x1A00), px(3000, 0x0000), 48, 3000, 0x0000},
        {"10 % at a coarse level still mixes", px(1000, 0x0000), px(3000, 0x1A00), 1, 1796, 0x0000},
        {"empty result takes the pixel", px(-1, 0xFFFF), px(3000, 0x2000), 48, 3000, 0x2000},
        {"empty pixel changes nothing", px(1000, 0x2000), px(-1, 0xFF00), 48, 1000, 0x2000},
        {"negative Laplacian values mix too", px(-400, 0x0000), px(400, 0x0000), 1, 0, 0x0000},
    };
    for (const auto& c : cases) {
        FmbPixel R = c.R;
        FmbBlend::mergePixel(R, c.P, c.stretch);
        EXPECT_NEAR(R.c[1], c.colour, 1) << c.what;
        EXPECT_EQ(R.t, c.t) << c.what;
    }
}

unsigned char* memoryLine(void* image, int y) { return static_cast<PanoImage*>(image)->rows[y]; }

TEST_F(StripeBlend, OnePhotographCollapsesBackToItselfOverSeveralStripes)
{
    // 8-bit and 16-bit sources with a texture in every channel; 200 rows are
    // four stripes, so rows cross stripe borders at every level. Nearest and
    // bilinear (whose samples of the disk copies are taken in runs).
    for (bool sixteen : {false, true})
      for (const orx::tInterpolationMode mode : {orx::IM_NEAREST, orx::IM_BILINEAR}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        SCOPED_TRACE(mode == orx::IM_NEAREST ? "nearest" : "bilinear");
        auto img = std::make_unique<PanoImage>(200, 200, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
        img->orientation.yaw = 50;
        img->orientation.hfov = 60;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                for (int c = 0; c < 4; ++c) {
                    const unsigned v = c == 3 ? 0 : unsigned((x * 7 + y * 13 + c * 50) % 200 + 20);
                    if (sixteen)
                        reinterpret_cast<uint16_t*>(img->rows[y])[4 * x + c] = uint16_t(c == 3 ? 0 : v * 257 + 1);
                    else
                        img->rows[y][4 * x + c] = uint8_t(v);
                }
        std::vector<PanoImage*> list{img.get()};
        const int W = 300, H = 200;
        const orx::_map_section s{0, 90, -30, 30};
        // The photograph projected alone, without any pyramid.
        PanoImage direct(W, H, orx::PT_BGRA16);
        for (int y = 0; y < H; ++y)
            std::memset(direct.rows[y], 0xFF, size_t(W) * 8);
        orx::RenderTarget target(2, &direct, nullptr, memoryLine, nullptr, false);
        orx::Renderer::projectImages(list, target, W, H, nullptr, &s, 4, mode, nullptr, nullptr, nullptr, false, false,
                                     0, 0);

        FmbBlend b(list, nullptr, s, 4, W, H, 0, "");
        ASSERT_GE(b.levelCount(), 4);
        ASSERT_TRUE(b.renderMultiRow(true, &result, mode, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(result.colour, nullptr);
        EXPECT_EQ(result.alpha, nullptr);
        EXPECT_EQ(result.colour->bytesPerPixel, 8);
        int compared = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint16_t* d = reinterpret_cast<const uint16_t*>(direct.rows[y]) + 4 * x;
                // Away from the photograph's border (feathered there).
                bool inside = true;
                for (int dy = -6; dy <= 6 && inside; ++dy)
                    for (int dx = -6; dx <= 6 && inside; dx += 12)
                        inside = y + dy >= 0 && y + dy < H && x + dx >= 0 && x + dx < W &&
                                 reinterpret_cast<const uint16_t*>(direct.rows[y + dy])[4 * (x + dx) + 3] == 0;
                if (!inside)
                    continue;
                const FmbPixel p = pixelOf(result, x, y);
                ASSERT_EQ(p.t, 0) << x << "," << y;
                // The in-memory 16-bit bilinear sampler of the direct render
                // rounds one unit away from the disk copy's now and then.
                const int slack = sixteen && mode == orx::IM_BILINEAR ? 2 : 0;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(uint16_t(p.c[c]), uint16_t(d[c] & ~1u), slack)
                        << x << "," << y << " channel " << c;
                ++compared;
            }
        EXPECT_GT(compared, 15000);
        drop();
    }
}

TEST_F(StripeBlend, RowsOfPhotographsBlendWithoutAStepAndKeepTheirColours)
{
    Row row = threePhotos(false);
    const int W = 500, H = 100;
    FmbBlend b(row.images, nullptr, kRow, 4, W, H, 0, "");
    progressSeen.clear();
    ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, recordProgress,
                                 nullptr));
    EXPECT_EQ(result.width, W);
    EXPECT_EQ(result.height, H);
    double worstStep = 0;
    for (int y = 10; y < H - 10; y += 7)
        for (int x = 31; x < W - 30; ++x) {
            const FmbPixel a = pixelOf(result, x - 1, y), p = pixelOf(result, x, y);
            EXPECT_EQ(p.t, 0);
            for (int c = 0; c < 3; ++c)
                worstStep = std::max(worstStep, std::fabs(channel8(p, c) - channel8(a, c)));
        }
    EXPECT_LT(worstStep, 12.0);
    const int alone[3] = {75, 250, 425};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channel8(pixelOf(result, alone[i], H / 2), c), kColours[i][c], 1.0) << i << " " << c;
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.front(), 0);
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
    EXPECT_GE(progressSeen.back(), 90);
}

TEST_F(StripeBlend, StripesOfSixtyFourRows)
{
    // Progress before the collapse: the start, then s / n x 90 per stripe.
    struct {
        int height;
        std::vector<int> seen;
    } const cases[] = {{64, {0, 0}}, {65, {0, 0, 45}}, {130, {0, 0, 30, 60}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        Row row = threePhotos(false);
        FmbBlend b(row.images, nullptr, {0, 100, -2 * c.height / 10.0, 2 * c.height / 10.0}, 4, 500, c.height, 0,
                   "");
        progressSeen.clear();
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr,
                                     recordProgress, nullptr));
        std::vector<int> before;
        for (int v : progressSeen)
            if (v >= 0 && v < 90)
                before.push_back(v);
        EXPECT_EQ(before, c.seen);
        // The last row is blended like the others.
        EXPECT_EQ(pixelOf(result, 250, c.height - 1).t, 0);
        drop();
    }
}

TEST_F(StripeBlend, TwoRowsComeCloseToTheDiskBlender)
{
    // Six photographs in two rows over five stripes. The disk blender places
    // its seams by the nearest-feature transform, the stripe blender by
    // opacity; with feathered photographs both seams lie near the middle of
    // the overlaps and multi-band blending spreads the colour difference over
    // the same width, so the results agree within a few 8-bit steps on
    // average and within a fraction of the colour difference everywhere.
    const int W = 500, H = 300;
    const orx::_map_section s{0, 100, -30, 30};
    Row row = sixPhotos();
    FmbBlend stripes(row.images, nullptr, s, 4, W, H, 0, "");
    ASSERT_TRUE(stripes.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                       nullptr));
    _disk_pyramid_level disk;
    orx::OxRenderer::DiskBlending reference(row.images, nullptr, s, 4, W, H, false, 0, "");
    ASSERT_TRUE(reference.renderMultiRow(true, &disk, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr));
    double sum = 0, worst = 0, worstStep = 0;
    long n = 0;
    for (int y = 40; y < H - 40; y += 2)
        for (int x = 40; x < W - 40; x += 2) {
            const FmbPixel p = pixelOf(result, x, y);
            if (p.t != 0)
                continue;
            double d[3];
            int t;
            orx::test::pixelAt(disk, x, y, d, &t);
            if (t != 0)
                continue;
            const FmbPixel below = pixelOf(result, x, y + 1);
            for (int c = 0; c < 3; ++c) {
                const double e = std::fabs(channel8(p, c) - d[c]);
                sum += e;
                worst = std::max(worst, e);
                if (below.t == 0)
                    worstStep = std::max(worstStep, std::fabs(channel8(below, c) - channel8(p, c)));
            }
            n += 3;
        }
    delete disk.colour;
    delete disk.alpha;
    ASSERT_GT(n, 10000);
    EXPECT_LT(sum / n, 3.0);
    EXPECT_LT(worst, 40.0); // the colours differ by up to 110
    EXPECT_LT(worstStep, 12.0);
}

TEST_F(StripeBlend, FullTurnBlendsAcrossTheWrap)
{
    Row row;
    const uint8_t tones[6][3] = {{60, 90, 120}, {140, 110, 80}, {90, 170, 50},
                                 {120, 60, 150}, {70, 130, 100}, {150, 150, 60}};
    for (int i = 0; i < 6; ++i)
        row.add(orx::test::flatPhoto(60.0 * i, 70, 160, tones[i], false));
    const int W = 1800, H = 100;
    FmbBlend b(row.images, nullptr, {0, 360, -10, 10}, 4, W, H, 0, "");
    ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr));
    double worst = 0;
    for (int y = 10; y < H - 10; y += 11)
        for (int x = 0; x < W; ++x) {
            const FmbPixel a = pixelOf(result, (x + W - 1) % W, y), p = pixelOf(result, x, y);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(channel8(p, c) - channel8(a, c)));
        }
    EXPECT_LT(worst, 12.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(channel8(pixelOf(result, (300 * i) % W, H / 2), 1), tones[i][1], 2.0) << i;
}

TEST_F(StripeBlend, FillModes)
{
    // The photographs cover yaw 5..95: columns below 20 and above 480 are empty.
    struct {
        int mode;
        unsigned background;
        uint16_t b, g, r, t;
    } const cases[] = {
        {0, 0x102030, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {1, 0x102030, 0x3000, 0x2000, 0x1000, 0},
        {1, 0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Row row = threePhotos(false);
        FmbBlend b(row.images, nullptr, kRow, 4, 500, 100, 0, "");
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, c.mode, c.background, nullptr,
                                     nullptr, nullptr, nullptr));
        const FmbPixel p = pixelOf(result, 5, 50);
        EXPECT_EQ(uint16_t(p.c[0]), c.b);
        EXPECT_EQ(uint16_t(p.c[1]), c.g);
        EXPECT_EQ(uint16_t(p.c[2]), c.r);
        EXPECT_EQ(p.t, c.t);
        drop();
    }
    Row row = threePhotos(false);
    FmbBlend b(row.images, nullptr, kRow, 4, 500, 100, 0, "");
    ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 2, 0, nullptr, nullptr, nullptr,
                                 nullptr));
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 500; x += 7)
            ASSERT_EQ(pixelOf(result, x, y).t, 0) << x << "," << y;
    EXPECT_NEAR(channel8(pixelOf(result, 2, 50), 1), kColours[0][1], 3.0); // the nearest photograph's colour
}

TEST_F(StripeBlend, OutputsBelowTwentyPixelsAreFinishedFromOneLevel)
{
    struct {
        int w, h;
    } const sizes[] = {{60, 12}, {19, 19}, {8, 3}, {1, 1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        Row row = threePhotos(false);
        FmbBlend b(row.images, nullptr, {45, 55, -2, 2}, 4, s.w, s.h, 0, "");
        EXPECT_EQ(b.levelCount(), 1);
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 1, 0, nullptr, nullptr, nullptr,
                                     nullptr));
        const FmbPixel p = pixelOf(result, s.w / 2, s.h / 2);
        EXPECT_EQ(p.t, 0);
        EXPECT_NEAR(channel8(p, 1), kColours[1][1], 1.0);
        drop();
    }
}

TEST_F(StripeBlend, NoPhotographsOrCancelGiveNoResult)
{
    std::vector<PanoImage*> none;
    FmbBlend empty(none, nullptr, kRow, 4, 100, 100, 0, "");
    EXPECT_FALSE(empty.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr));
    EXPECT_EQ(result.colour, nullptr);

    // Cancelled at once, during the stripes, during the collapse, and only
    // in the last question after it.
    int total = 0;
    {
        Row row = sixPhotos();
        FmbBlend b(row.images, nullptr, {0, 100, -30, 30}, 4, 500, 300, 0, "");
        pollsLeft = 1 << 30;
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                     cancelLater));
        total = (1 << 30) - pollsLeft;
        drop();
    }
    ASSERT_GT(total, 10);
    for (int polls : {0, total / 3, total - 2, total - 1}) {
        SCOPED_TRACE(polls);
        Row row = sixPhotos();
        FmbBlend b(row.images, nullptr, {0, 100, -30, 30}, 4, 500, 300, 0, "");
        pollsLeft = polls;
        EXPECT_FALSE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                      polls == 0 ? alwaysCancel : cancelLater));
        EXPECT_EQ(result.colour, nullptr);
        EXPECT_EQ(result.width, 0);
    }
}

TEST_F(StripeBlend, FullDiskGivesNoResult)
{
    Mgr::swapCompressed = false;
    Mgr::global_init(dir.path().string());
    Row row = threePhotos(true);
    FmbBlend b(row.images, nullptr, kRow, 4, 2000, 400, 0, "");
    Mgr::limitBlocksInMemMB(4);
    orx::test::allowWrites(1);
    orx::OxRenderer::detail::swapIo().write = orx::test::failingWrite;
    EXPECT_FALSE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr));
    orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
    EXPECT_EQ(result.colour, nullptr);
    EXPECT_EQ(result.width, 0);
}

// Two photographs one above the other, not overlapping: one batch whose
// second photograph begins stripes below the first.
Row twoApart()
{
    Row r;
    for (int i = 0; i < 2; ++i) {
        auto p = orx::test::flatPhoto(50.0, 30, 120, kColours[i], true);
        p->orientation.pitch = i == 0 ? 20.0 : -20.0;
        r.add(std::move(p));
    }
    return r;
}

// Photographs that are not in memory are read back through the loader when a
// stripe first reaches them: each exactly once, with the pixels of a render
// from memory, and one call at a time (a caller's loader need not be thread
// safe). The scenes' photographs begin in different stripes, so that some
// are read before their first stripe.
std::vector<std::vector<uint8_t>> onFile;
std::atomic<int> loads[6];
std::atomic<int> inLoader{0}, mostInLoader{0};

bool loadFromFile(orx::_TmpImgFile f, orx::BaseImage* img)
{
    const int now = ++inLoader;
    for (int seen = mostInLoader.load(); now > seen && !mostInLoader.compare_exchange_weak(seen, now);) {
    }
    // Long enough that a second call made beside this one overlaps it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t i = size_t(std::stoi(f.path));
    ++loads[i];
    auto pixels = std::make_unique<orx::BaseImage>(img->width, img->height, orx::PT_BGRA8);
    for (int y = 0; y < img->height; ++y)
        std::memcpy(pixels->rows[y], onFile[i].data() + size_t(y) * size_t(img->width) * 4, size_t(img->width) * 4);
    static_cast<PanoImage*>(img)->takePixels(pixels.get());
    --inLoader;
    return true;
}

// Moves the photographs' pixels to onFile, where loadFromFile reads them
// back; each photograph's file is named by its index.
std::vector<orx::_TmpImgFile> putOnFile(const Row& row)
{
    onFile.assign(row.images.size(), {});
    std::vector<orx::_TmpImgFile> files(row.images.size());
    for (size_t i = 0; i < row.images.size(); ++i) {
        PanoImage* p = row.images[i];
        for (int y = 0; y < p->height; ++y)
            onFile[i].insert(onFile[i].end(), p->rows[y], p->rows[y] + size_t(p->width) * 4);
        p->freeMemory();
        files[i].path = std::to_string(i);
        loads[i] = 0;
    }
    return files;
}

// The scenes whose photographs the render reads back from their files.
struct OnFileScene {
    const char* name;
    Row (*photos)();
    orx::_map_section section;
};
const OnFileScene kOnFileScenes[] = {{"two rows of three", sixPhotos, {0, 100, -30, 30}},
                                     {"two apart", twoApart, {0, 100, -40, 40}}};

TEST_F(StripeBlend, PhotographsOnFileAreReadOncePerRender)
{
    for (const OnFileScene& scene : kOnFileScenes) {
        for (int cores : {1, 8}) {
            SCOPED_TRACE(std::string(scene.name) + ", " + std::to_string(cores) + " cores");
            Cores use(cores);
            const orx::_map_section section = scene.section;
            Row inMemory = scene.photos();
            FmbBlend a(inMemory.images, nullptr, section, 4, 400, 400, 0, "");
            ASSERT_TRUE(a.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr));
            const std::vector<uint8_t> expected = orx::test::resultBytes(result);
            drop();

            Row row = scene.photos();
            std::vector<orx::_TmpImgFile> files = putOnFile(row);
            mostInLoader = 0;
            FmbBlend b(row.images, &files, section, 4, 400, 400, 0, "");
            ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, loadFromFile,
                                         nullptr, nullptr));
            EXPECT_TRUE(orx::test::resultBytes(result) == expected);
            for (size_t i = 0; i < row.images.size(); ++i)
                EXPECT_EQ(loads[i].load(), 1) << "photograph " << i;
            EXPECT_EQ(mostInLoader.load(), 1) << "loader calls at once";
            drop();
        }
    }
}

// With a page-in budget smaller than one photograph, the page-ins ahead of
// a stripe come one at a time and none is paged in ahead of its need, yet
// every photograph is still read once, no two are decoded at once, and the
// result is the render from memory.
std::vector<PanoImage*> decodedScene;
std::atomic<int> mostDecoded{0};

bool loadCountingDecoded(orx::_TmpImgFile f, orx::BaseImage* img)
{
    int decoded = 1; // this one
    for (PanoImage* p : decodedScene)
        decoded += p != img && p->hasStorage();
    for (int seen = mostDecoded.load(); decoded > seen && !mostDecoded.compare_exchange_weak(seen, decoded);) {
    }
    return loadFromFile(f, img);
}

TEST_F(StripeBlend, NoPageInBudgetStillReadsEachPhotographOnceWithTheSameResult)
{
    for (const OnFileScene& scene : kOnFileScenes) {
        SCOPED_TRACE(scene.name);
        Cores use(8);
        Row inMemory = scene.photos();
        FmbBlend a(inMemory.images, nullptr, scene.section, 4, 400, 400, 0, "");
        ASSERT_TRUE(a.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr));
        const std::vector<uint8_t> expected = orx::test::resultBytes(result);
        drop();

        Row row = scene.photos();
        std::vector<orx::_TmpImgFile> files = putOnFile(row);
        decodedScene = row.images;
        mostDecoded = 0;
        const size_t photoBytes = size_t(row.images[0]->width) * size_t(row.images[0]->height) * 4;
        orx::PageInBudget::overrideStoreShare(photoBytes - 1);
        FmbBlend b(row.images, &files, scene.section, 4, 400, 400, 0, "");
        const bool rendered = b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr,
                                               loadCountingDecoded, nullptr, nullptr);
        orx::PageInBudget::overrideStoreShare(0);
        ASSERT_TRUE(rendered);
        EXPECT_TRUE(orx::test::resultBytes(result) == expected);
        for (size_t i = 0; i < row.images.size(); ++i)
            EXPECT_EQ(loads[i].load(), 1) << "photograph " << i;
        EXPECT_EQ(mostDecoded.load(), 1) << "photographs decoded at once";
        drop();
        decodedScene.clear();
    }
}

// A photograph whose file cannot be read back stops the render with its
// name, whether a stripe's row or the page-ins ahead of a stripe meet it,
// instead of leaving it transparent in a result reported as done.
size_t unreadableIndex = 0;

bool loadAllButOne(orx::_TmpImgFile f, orx::BaseImage* img)
{
    if (size_t(std::stoi(f.path)) == unreadableIndex)
        return false;
    return loadFromFile(f, img);
}

TEST_F(StripeBlend, UnreadablePhotographStopsTheRender)
{
    for (const OnFileScene& scene : kOnFileScenes) {
        const size_t count = scene.photos().images.size();
        for (size_t bad : {size_t(0), count - 1}) {
            for (int cores : {1, 8}) {
                SCOPED_TRACE(std::string(scene.name) + ", photograph " + std::to_string(bad) + ", " +
                             std::to_string(cores) + " cores");
                Cores use(cores);
                Row row = scene.photos();
                std::vector<orx::_TmpImgFile> files = putOnFile(row);
                for (size_t i = 0; i < row.images.size(); ++i)
                    row.images[i]->fileName = "/photos/img" + std::to_string(i) + ".jpg";
                unreadableIndex = bad;
                FmbBlend b(row.images, &files, scene.section, 4, 400, 400, 0, "");
                std::string named;
                try {
                    b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, loadAllButOne, nullptr,
                                     nullptr);
                } catch (const orx::UnreadablePhotograph& e) {
                    named = e.fileName;
                }
                EXPECT_EQ(named, "/photos/img" + std::to_string(bad) + ".jpg");
                drop();
            }
        }
    }
}

// Rows go to the pool as row tasks; a lone row (129 = 2 x 64 + 1 rows: the
// collapse's last run of level 0) splits its columns over the pool instead.
TEST_F(StripeBlend, SameResultOnOneAndAllCores)
{
    for (int height : {120, 129}) {
        std::vector<uint8_t> bytes[2];
        int run = 0;
        for (int cores : {1, 8}) {
            Cores use(cores);
            Row row = sixPhotos();
            // Wide enough that the finest levels' rows are split over the pool.
            FmbBlend b(row.images, nullptr, {0, 100, -30, 30}, 4, 9000, height, 0, "");
            ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BICUBIC, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr));
            ASSERT_GE(result.width, 8192);
            bytes[run++] = orx::test::resultBytes(result);
            drop();
        }
        ASSERT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1]) << height << " rows";
    }
}

} // namespace
