// Disk multi-band blender: generated photographs projected and blended along
// placed seams (seamless at the seam, own colour away from it), outputs too
// small for the seam level, the disk need, cancellation, a full disk, and
// results independent of the thread count.

#include "core/blending/blenders/disk_blending.h"
#include "core/blending/detail/ds_io.h"
#include "core/image/thread_pool.h"

#include "tests/core/blending/blenders/blend_fixture.h"
#include "tests/core/blending/ds_fixture.h"

#include "tests/support/failing_writes.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <unistd.h>
#include <vector>
#include <map>
#include <string>
#include <cstring>

namespace {

using orx::FuncThread;
using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::DiskBlending;
using orx::PanoImage;
using orx::test::Row;

// A failed ASSERT returns from the test, and the destructor still runs then, so a core count set
// here does not reach the next test.
struct Cores {
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

// Channel 1 is 90, 110 and 170, far enough apart that checks reading this channel alone still tell
// the photographs from each other.
const uint8_t kColours[3][3] = {{60, 90, 120}, {140, 110, 80}, {90, 170, 50}};

// Photographs at yaw 25, 50, 75 (40 degrees wide): 0 and 2 are one batch,
// 1 overlaps both and is blended in along two seams.
Row threePhotos(bool texture)
{
    Row r;
    // The photographs cover yaw 5 to 45, 30 to 70 and 55 to 95, which leaves overlaps at 30 to 45
    // and 55 to 70.
    for (int i = 0; i < 3; ++i)
        r.add(orx::test::flatPhoto(25.0 + 25.0 * i, 40, 160, kColours[i], texture));
    return r;
}

// Yaw 0 to 100 and pitch -10 to 10, so a 500 x 100 output has 5 pixels per degree both ways. Yaw
// below 5 and above 95 lies outside the three photographs.
const orx::_map_section kRow{0, 100, -10, 10};

class DiskBlend : public orx::test::DiskStreamTest {
protected:
    // A failed ASSERT leaves a test before its own deletes. What it left in result is freed here,
    // before the base fixture is torn down; tests that finish have already reset result, so
    // nothing is deleted twice.
    void TearDown() override
    {
        if (result.colour || result.alpha) {
            delete result.colour;
            delete result.alpha;
            result = {};
        }
        DiskStreamTest::TearDown();
    }
    _disk_pyramid_level result;
};

// The progress callback gets only two numbers and no context, so its reports are collected at
// namespace level. Clear the list before each render whose reports are checked.
std::vector<int> progressSeen;
void recordProgress(int done, int total)
{
    // Reports on another scale are dropped, since mixing them in would make the check for
    // ascending order meaningless.
    if (total == 100)
        progressSeen.push_back(done);
}
// A non-zero answer asks the render to stop, so this cancels at the first question.
int alwaysCancel() { return 1; }

TEST_F(DiskBlend, ThreePhotographsBlendWithoutAStep)
{
    // Both ways of placing seams must meet the same limits.
    for (bool optimise : {false, true}) {
        SCOPED_TRACE(optimise ? "seam optimisation" : "nearest-feature seams");
        Row row = threePhotos(false);
        const int W = 500, H = 100;
        DiskBlending b(row.images, nullptr, kRow, 4, W, H, optimise, 0, "");
        progressSeen.clear();
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr,
                                     recordProgress, nullptr));
        ASSERT_NE(result.colour, nullptr);
        ASSERT_NE(result.alpha, nullptr);
        EXPECT_EQ(result.width, W);
        EXPECT_EQ(result.height, H);

        double worstStep = 0;
        // Columns 30 to 469 are yaw 6 to about 94, inside the covered 5 to 95, so every pixel
        // compared must have t equal to 0, which means opaque. Ten rows at the top and bottom are
        // left out.
        for (int y = 10; y < H - 10; y += 7) {
            double prev[3];
            int t;
            // Column 30 only seeds prev; the first step measured is from column 30 to 31.
            orx::test::pixelAt(result, 30, y, prev, &t);
            for (int x = 31; x < W - 30; ++x) {
                double c[3];
                orx::test::pixelAt(result, x, y, c, &t);
                EXPECT_EQ(t, 0);
                for (int i = 0; i < 3; ++i)
                    worstStep = std::max(worstStep, std::fabs(c[i] - prev[i]));
                // Each pixel becomes the reference for its right neighbour, so worstStep is the
                // largest change between adjacent columns and not the distance from a fixed
                // colour.
                std::copy(c, c + 3, prev);
            }
        }
        // The three colours differ by up to 80 per channel; a hard seam
        // would show all of it between two pixels.
        EXPECT_LT(worstStep, 12.0);

        // Far from the overlaps every photograph keeps its colour (pixels at
        // 5 px/degree: photograph 0 alone around yaw 15, 1 at 50, 2 at 85).
        const int alone[3] = {75, 250, 425};
        for (int i = 0; i < 3; ++i) {
            double c[3];
            int t;
            orx::test::pixelAt(result, alone[i], H / 2, c, &t);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c[k], kColours[i][k], 2.0) << "photograph " << i << " channel " << k;
        }
        ASSERT_FALSE(progressSeen.empty());
        EXPECT_EQ(progressSeen.front(), 0);
        // Repeated values pass; only a report lower than the one before it fails.
        EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
        // These values must be reported exactly; a render that steps over one of them fails.
        for (int must : {2, 5, 98})
            EXPECT_NE(std::find(progressSeen.begin(), progressSeen.end(), must), progressSeen.end()) << must;
        delete result.colour;
        delete result.alpha;
        // The second pass reuses result, and TearDown deletes whatever it still points to, so the
        // pointers must be cleared along with the memory.
        result = {};
    }
}

TEST_F(DiskBlend, OutputBelowTheSeamLevelStaysInsideItsLevels)
{
    // 12 rows: a single level, so seams are placed at level 0.
    for (bool optimise : {false, true}) {
        // 100 degrees over 60 columns is 1.67 degrees per pixel: column 9 is yaw 15, where only
        // photograph 0 lies, and column 51 is yaw 85, where only photograph 2 lies.
        Row row = threePhotos(true);
        DiskBlending b(row.images, nullptr, kRow, 4, 60, 12, optimise, 0, "");
        EXPECT_EQ(b.levelCount, 1);
        EXPECT_EQ(b.effectiveMaskLevel(), 0);
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr));
        double c[3];
        int t;
        orx::test::pixelAt(result, 9, 6, c, &t);
        EXPECT_NEAR(c[1], kColours[0][1], 3.0);
        orx::test::pixelAt(result, 51, 6, c, &t);
        EXPECT_NEAR(c[1], kColours[2][1], 3.0);
        delete result.colour;
        delete result.alpha;
        result = {};
    }
}

TEST_F(DiskBlend, SeamLevelAndDiskNeed)
{
    // The steps are tested from both sides: 10240 x 10240 still gives level 1 and one more column
    // gives 2; the same happens from 2 to 3 at 20480 x 20480. At 50000 x 50000 the level is still
    // 3.
    struct {
        int w, h, level;
    } levels[] = {{10240, 10240, 1}, {10241, 10240, 2}, {20480, 20480, 2}, {20481, 20480, 3}, {50000, 50000, 3}};
    for (auto c : levels)
        EXPECT_EQ(DiskBlending::maskLevelFor(c.w, c.h), c.level) << c.w << " x " << c.h;

    Row row = threePhotos(false);
    // 100 x 60: levels 100 x 60, 50 x 30, 25 x 15 (6000 + 1500 + 375 pixels),
    // seams at level 1 (1500 pixels, 50 x 30).
    DiskBlending plain(row.images, nullptr, kRow, 4, 100, 60, false, 0, "");
    EXPECT_EQ(plain.levelCount, 3);
    // 15 bytes for each of the 7875 pixels of all levels plus 8 for each of the 1500 at the seam
    // level: 118125 + 12000 = 130125.
    EXPECT_EQ(plain.memoryNeeded(), 15LL * 7875 + 8 * 1500);
    DiskBlending optimised(row.images, nullptr, kRow, 4, 100, 60, true, 0, "");
    // The 1875 pixels are the seam level and the one below it, 1500 + 375. The last term is the
    // larger of two needs, 13500 against 4664, where 52 x 32 is the seam level with a border of
    // one pixel. Total: 118125 + 26250 + 13500 = 157875.
    EXPECT_EQ(optimised.memoryNeeded(), 15LL * 7875 + 14 * 1875 + std::max(9 * 1500, 52 * 32 + 2 * 1500));

    // 60 x 12 has one level; the seam level is 0.
    DiskBlending small(row.images, nullptr, kRow, 4, 60, 12, true, 0, "");
    // With the seams at level 0, both per-pixel terms count the same 720 pixels: 10800 + 10080 +
    // 6480 = 27360, as 9 x 720 exceeds 868 + 1440.
    EXPECT_EQ(small.memoryNeeded(), 15LL * 720 + 14 * 720 + std::max(9 * 720, 62 * 14 + 2 * 720));

    // More pixels than an int holds: the need is counted in 64 bits.
    DiskBlending huge(row.images, nullptr, {0, 360, -90, 90}, 4, 50000, 50000, false, 0, "");
    // 50000 x 50000 is 2.5 billion, above the int limit of about 2.1 billion. The product here
    // starts from 15LL, so it is computed in 64 bits as well.
    EXPECT_GT(huge.memoryNeeded(), 15LL * 50000 * 50000);

    // The yaw range counts as a full turn within 0.0001 degrees.
    DiskBlending turn(row.images, nullptr, {0, 359.99995, -90, 90}, 4, 100, 50, false, 0, "");
    // This range is 0.1 degrees short of a full turn, while the one above is short by only
    // 0.00005.
    DiskBlending almost(row.images, nullptr, {0, 359.9, -90, 90}, 4, 100, 50, false, 0, "");
    // The qualified name reads the member as DiskBlendPyramid sees it, even if a derived class has
    // one of the same name.
    EXPECT_TRUE(turn.DiskBlendPyramid::is360);
    EXPECT_FALSE(almost.DiskBlendPyramid::is360);
}

TEST_F(DiskBlend, NoPhotographsOrCancelGiveNoResult)
{
    std::vector<orx::PanoImage*> none;
    // An empty list must make the render return false and leave result without a colour level.
    DiskBlending empty(none, nullptr, kRow, 4, 200, 40, false, 0, "");
    EXPECT_FALSE(empty.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr));
    EXPECT_EQ(result.colour, nullptr);

    Row row = threePhotos(true);
    DiskBlending b(row.images, nullptr, kRow, 4, 500, 100, true, 0, "");
    EXPECT_FALSE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                  alwaysCancel));
    EXPECT_EQ(result.colour, nullptr);
    EXPECT_EQ(result.alpha, nullptr);
    EXPECT_EQ(result.width, 0);
    // The blender is still alive here, so these lists were emptied by the cancelled render itself
    // and not by the destructor.
    EXPECT_TRUE(b.accumulated.empty() && b.batchLevels.empty() && b.masks.empty());
    EXPECT_EQ(filesInTemp(), 0u) << "every level and its swap files are gone";
}

TEST_F(DiskBlend, FillModes)
{
    // Rows outside every photograph's pitch: section higher than the photographs.
    const orx::_map_section tall{0, 100, -40, 40};
    // 0x7FFF / 128.0 is 255.99, the top of the 15-bit range in 8-bit units. Mode 0 is expected to
    // give it too, although its background is 0. In 0x204060 the middle byte, 0x40, is green.
    struct Case {
        int mode;
        unsigned background;
        double expectGreen; // of a pixel without data, 8-bit units
    } cases[] = {{1, 0x204060, 0x40}, {1, 0xFFFFFF, 0x7FFF / 128.0}, {0, 0, 0x7FFF / 128.0}};
    for (const Case& c : cases) {
        Row row = threePhotos(false);
        DiskBlending b(row.images, nullptr, tall, 4, 200, 160, false, 0, "");
        ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, c.mode, c.background, nullptr,
                                     nullptr, nullptr, nullptr));
        double px[3];
        int t;
        // At 2 pixels per degree column 100 is yaw 50, the centre of photograph 1, so this pixel
        // is empty because of its pitch alone.
        orx::test::pixelAt(result, 100, 1, px, &t);
        EXPECT_EQ(t, 0) << "opaque after every fill mode";
        EXPECT_NEAR(px[1], c.expectGreen, 1.0) << "mode " << c.mode;
        delete result.colour;
        delete result.alpha;
        result = {};
    }
}

TEST_F(DiskBlend, FullDiskGivesNoResult)
{
    Mgr::swapCompressed = false;
    Mgr::global_init(dir.path().string());
    Row row = threePhotos(true);
    // 2000 x 400 is 800000 pixels. At 15 bytes each, the finest level alone needs 12 million
    // bytes, more than the 8 MB allowed in memory below, so blocks have to be written out.
    DiskBlending b(row.images, nullptr, kRow, 4, 2000, 400, false, 0, "");
    Mgr::limitBlocksInMemMB(8);
    orx::test::allowWrites(1);
    orx::OxRenderer::detail::swapIo().write = orx::test::failingWrite;
    // EXPECT and not ASSERT: a fatal failure would return before the default swap functions are
    // put back, and the failing write would stay installed.
    EXPECT_FALSE(b.renderMultiRow(true, &result, orx::IM_NEAREST, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr));
    orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
    EXPECT_EQ(result.colour, nullptr);
    EXPECT_EQ(result.alpha, nullptr);
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.height, 0);
}

TEST_F(DiskBlend, SameResultOnOneAndAllCores)
{
    // The larger size gives the seam level enough rows and columns to be
    // split among the threads.
    const struct {
        int width, height;
    } sizes[] = {{500, 100}, {1600, 320}};
    for (const auto& size : sizes) {
        // Index 0 holds the run on one core, index 1 the run on eight.
        std::vector<uint8_t> bytes[2];
        int run = 0;
        for (int cores : {1, 8}) {
            // Declared inside the loop, so the count is in force for the photographs, the blender
            // and the render of this run and is dropped before the next.
            Cores use(cores);
            Row row = threePhotos(true);
            DiskBlending b(row.images, nullptr, kRow, 4, size.width, size.height, true, 0, "");
            ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BICUBIC, nullptr, 2, 0, nullptr, nullptr, nullptr,
                                         nullptr));
            // The bytes must be copied out before the levels are deleted.
            bytes[run++] = orx::test::resultBytes(result);
            delete result.colour;
            delete result.alpha;
            result = {};
        }
        // Two empty buffers would compare equal, so the comparison below proves something only
        // once this holds.
        ASSERT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1]) << size.width << " x " << size.height;
    }
}

} // namespace

namespace {

TEST_F(DiskBlend, FullTurnIsSeamlessAcrossTheWrap)
{
    // Six photographs around the horizon, the first across yaw 0.
    Row row;
    const uint8_t tones[6][3] = {{60, 90, 120}, {140, 110, 80}, {90, 170, 50},
                                 {120, 60, 150}, {70, 130, 100}, {150, 150, 60}};
    // Each photograph is 70 degrees wide and 60 from the next, so neighbours overlap by 10
    // degrees, or 50 columns. The first covers yaw 325 to 35 and lies at both ends of the output.
    for (int i = 0; i < 6; ++i)
        row.add(orx::test::flatPhoto(60.0 * i, 70, 160, tones[i], false));
    const int W = 1800, H = 100;
    DiskBlending b(row.images, nullptr, {0, 360, -10, 10}, 4, W, H, true, 0, "");
    ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr));
    double worst = 0;
    for (int y = 10; y < H - 10; y += 11) {
        double prev[3];
        int t;
        // Starting from the last column makes the step into column 0 the one across the wrap, from
        // 1799 to 0, held to the same limit as the others.
        orx::test::pixelAt(result, W - 1, y, prev, &t);
        for (int x = 0; x < W; ++x) {
            double c[3];
            orx::test::pixelAt(result, x, y, c, &t);
            for (int i = 0; i < 3; ++i)
                worst = std::max(worst, std::fabs(c[i] - prev[i]));
            std::copy(c, c + 3, prev);
        }
    }
    // Neighbouring tones differ by up to 110 (170 to 60 in channel 1 between photographs 2 and 3),
    // so a hard seam would go far beyond 12.
    EXPECT_LT(worst, 12.0);
    for (int i = 0; i < 6; ++i) {
        double c[3];
        int t;
        orx::test::pixelAt(result, (300 * i) % W, H / 2, c, &t); // each photograph's centre
        EXPECT_NEAR(c[1], tones[i][1], 2.0) << "photograph " << i;
    }
}

} // namespace

namespace {

// The map lives as long as the program, so entries from an earlier test or pass remain until they
// are overwritten or erased.
std::map<std::string, std::vector<unsigned char>>& parked()
{
    static std::map<std::string, std::vector<unsigned char>> s;
    return s;
}

bool loadParked(orx::_TmpImgFile f, orx::BaseImage* img)
{
    auto it = parked().find(f.path);
    // An unknown path is reported as a failed load; the missing-file test relies on this.
    if (it == parked().end())
        return false;
    // The photograph gave up its pixels in freeMemory, so init has to come before its rows are
    // written.
    img->tbaseImageData::init();
    // Parked rows are packed without padding, 4 bytes per pixel: in an image 160 wide, row 2
    // starts at byte 1280.
    for (int y = 0; y < img->height; ++y)
        std::memcpy(img->rows[y], it->second.data() + size_t(y) * 4 * img->width, size_t(4) * img->width);
    return true;
}

TEST_F(DiskBlend, PhotographsPagedInFromTheirTemporaryFiles)
{
    Row inMemory = threePhotos(true);
    DiskBlending direct(inMemory.images, nullptr, kRow, 4, 500, 100, true, 0, "");
    ASSERT_TRUE(direct.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr));
    // The render from memory is the reference; its bytes are copied before the levels are freed.
    const auto want = orx::test::resultBytes(result);
    delete result.colour;
    delete result.alpha;
    result = {};

    Row paged = threePhotos(true);
    std::vector<orx::_TmpImgFile> files(3);
    for (int i = 0; i < 3; ++i) {
        PanoImage* p = paged.images[size_t(i)];
        files[size_t(i)].path = "parked" + std::to_string(i);
        std::vector<unsigned char> bytes;
        for (int y = 0; y < p->height; ++y)
            bytes.insert(bytes.end(), p->rows[y], p->rows[y] + 4 * p->width);
        parked()[files[size_t(i)].path] = bytes;
        // Only after the copy above, because the rows are gone once the memory is freed. The
        // render must then get the pixels through loadParked.
        p->freeMemory();
    }
    // files runs parallel to the images: entry i names the file of photograph i.
    DiskBlending b(paged.images, &files, kRow, 4, 500, 100, true, 0, "");
    ASSERT_TRUE(b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, loadParked, nullptr,
                                 nullptr));
    EXPECT_TRUE(orx::test::resultBytes(result) == want);
}

// A temporary file gone before the render: the render stops with the
// photograph's name instead of blending the others around a hole.
TEST_F(DiskBlend, MissingTemporaryFileStopsTheRenderWithThePhotographsName)
{
    // The first and the last photograph are tried in turn.
    for (int missing : {0, 2}) {
        SCOPED_TRACE(missing);
        Row paged = threePhotos(true);
        std::vector<orx::_TmpImgFile> files(3);
        for (int i = 0; i < 3; ++i) {
            PanoImage* p = paged.images[size_t(i)];
            // The name differs from the temporary path, so the check at the end fails if the
            // exception carries the path instead.
            p->fileName = "/photos/img" + std::to_string(i) + ".jpg";
            files[size_t(i)].path = "gone" + std::to_string(i);
            std::vector<unsigned char> bytes;
            for (int y = 0; y < p->height; ++y)
                bytes.insert(bytes.end(), p->rows[y], p->rows[y] + 4 * p->width);
            // The map keeps its entries between passes: the first pass parks gone2, which the
            // second must erase for photograph 2 to be missing.
            if (i != missing)
                parked()[files[size_t(i)].path] = bytes;
            else
                parked().erase(files[size_t(i)].path);
            p->freeMemory();
        }
        DiskBlending b(paged.images, &files, kRow, 4, 500, 100, true, 0, "");
        // Stays empty if nothing is thrown, and the comparison below then fails.
        std::string named;
        try {
            b.renderMultiRow(true, &result, orx::IM_BILINEAR, nullptr, 0, 0, nullptr, loadParked, nullptr, nullptr);
        } catch (const orx::UnreadablePhotograph& e) {
            named = e.fileName;
        }
        EXPECT_EQ(named, "/photos/img" + std::to_string(missing) + ".jpg");
        delete result.colour;
        delete result.alpha;
        result = {};
    }
}

} // namespace
