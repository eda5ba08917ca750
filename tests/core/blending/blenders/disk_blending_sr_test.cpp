// Single-row disk blender: photographs of a row re-warped through a test
// re-warp service and blended (plain and 360-degree groups), the overlap
// masks, the mask blur, the single-photograph path with a failing reload,
// cancellation, the disk need and thread-count independence.

#include "core/blending/binary_image.h"
#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/blenders/disk_blending_sr.h"
#include "core/image/image_records.h"
#include "core/image/thread_pool.h"

#include "tests/core/blending/blenders/blend_fixture.h"
#include "tests/core/blending/pyramid_fixture.h"
#include "tests/core/blending/ds_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using orx::PanoImage;
using orx::OxRenderer::_disk_pyramid_level;
using orx::OxRenderer::DiskBlendingSR;
using orx::OxRenderer::DiskStreamImage;
using orx::OxRenderer::OverlapMask;
using orx::OxRenderer::RewarpRecord;
using orx::OxRenderer::RewarpService;

// Renders rows of flat-coloured photographs with the single-row blender and reads the result level
// back to check colours, steps, masks and independence of the core count. SRRow places photographs
// 120 wide at steps of 100, so neighbours share 20 columns. TestRewarp serves samples from copies
// made in its constructor, because the blender releases the photographs' own pixels after mapping.
// The fixture owns the result images and deletes them before the disk-stream base is torn down.
// The last test calls the mapping methods directly and needs no full render.
constexpr int kSide = 120, kStep = 100, kH = 80;
const uint8_t kColours[4][3] = {{60, 90, 120}, {140, 110, 80}, {90, 170, 50}, {120, 60, 150}};

// Re-warp of the test: the photograph's own pixels, nearest neighbour, from a
// copy the service keeps (the blender frees the list's pixels after mapping).
class TestRewarp : public RewarpService {
public:
    // The copies are taken here, so the object has to be built while the photographs still have
    // their pixels. The list is held by reference and must outlive it.
    explicit TestRewarp(std::vector<PanoImage*>& list) : list(list)
    {
        for (PanoImage* p : list)
            sources.push_back(std::make_unique<PanoImage>(p));
    }
    // Selects the photograph that later samples come from. The returned record is a member,
    // overwritten by the next call, so one re-warp is active at a time.
    RewarpRecord* init_rewarp(int i, orx::tInterpolationMode, int, int) override
    {
        ++prepared;
        current = i;
        // The size comes from the kept copy, which still has its pixels when the photograph in the
        // list has been released.
        record = {list[size_t(i)], sources[size_t(i)]->width, sources[size_t(i)]->height};
        return &record;
    }
    // Leaves no photograph selected, so currentRecord returns null until the next init_rewarp.
    void exit_rewarp(RewarpRecord*) override { current = -1; }
    const RewarpRecord* currentRecord() const override { return current >= 0 ? &record : nullptr; }
    // Needs a preceding init_rewarp, since the selected index picks the copy. Coordinates are cut
    // to whole pixels: 7.9 reads column 7.
    uint32_t rewarp_pixel(double x, double y) const override
    {
        const PanoImage* s = sources[size_t(current)].get();
        // All bits set puts 255 in the transparency byte, which marks the sample as having no
        // data.
        if (x < 0 || y < 0 || x >= s->width || y >= s->height)
            return 0xFFFFFFFFu;
        uint32_t v;
        std::memcpy(&v, s->rows[int(y)] + 4 * int(x), 4);
        return v;
    }
    // Returns no data for any position, so photographs sampled through this service have to be
    // 8-bit ones.
    uint64_t rewarp_pixel_16(double, double) const override { return ~0ull; }
    double previewScale() const override { return 1.0; }
    // Gives a released photograph its storage and pixels again. Calls are counted before the
    // failure switch, so a failed reload counts too, and on failure the photograph isn't touched.
    bool reloadPhotograph(int i, PanoImage* photo, bool) override
    {
        ++reloads;
        if (failReload)
            return false;
        photo->reallocTo(sources[size_t(i)]->width, sources[size_t(i)]->height);
        for (int y = 0; y < photo->height; ++y)
            std::memcpy(photo->rows[y], sources[size_t(i)]->rows[y], 4 * size_t(photo->width));
        return true;
    }

    std::vector<PanoImage*>& list;
    std::vector<std::unique_ptr<PanoImage>> sources;
    RewarpRecord record;
    int current = -1;
    int prepared = 0;
    int reloads = 0;
    bool failReload = false;
};

struct SRRow {
    orx::test::Row row;
    orx::_mapping mapping;
    explicit SRRow(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto p = orx::test::flatPhoto(0, 40, kSide, kColours[i % 4], false);
            // Photographs are kSide x kSide; the row is kH rows high.
            p->srState.posX = i * kStep;
            p->srState.posY = 0;
            row.add(std::move(p));
        }
        // The last photograph starts at (n - 1) * 100 and adds its full width: three give 320
        // columns, four give 420, and one gives 120.
        const int W = (n - 1) * kStep + kSide;
        mapping.width = W;
        mapping.height = kH;
        // The corners run top left, top right, bottom left, bottom right. They span exactly the
        // output size, so each output pixel reads the row position with the same coordinates.
        mapping.corners[0] = {0, 0};
        mapping.corners[1] = {W, 0};
        mapping.corners[2] = {0, kH};
        mapping.corners[3] = {W, kH};
    }
    int width() const { return mapping.width; }
};

class SingleRow : public orx::test::DiskStreamTest {
protected:
    // The result images live in the disk stream, so they are deleted before the base class takes
    // that down.
    void TearDown() override
    {
        delete result.colour;
        delete result.alpha;
        result = {};
        DiskStreamTest::TearDown();
    }
    // For tests that render more than once: the next render gets an empty result, and the old
    // images are not leaked. It may be called on an empty result, as deleting null does nothing.
    void clearResult()
    {
        delete result.colour;
        delete result.alpha;
        result = {};
    }
    // Largest channel step between neighbouring pixels of a row, and the
    // colour at columns x.
    double worstStep(int from, int to)
    {
        double worst = 0;
        // Samples eight rows, 5 to 68, and stays clear of the top and bottom edges.
        for (int y = 5; y < kH - 5; y += 9) {
            double prev[3], c[3];
            int t;
            orx::test::pixelAt(result, from, y, prev, &t);
            for (int x = from + 1; x < to; ++x) {
                orx::test::pixelAt(result, x, y, c, &t);
                for (int i = 0; i < 3; ++i)
                    worst = std::max(worst, std::fabs(c[i] - prev[i]));
                std::copy(c, c + 3, prev);
            }
        }
        return worst;
    }
    // Checks one pixel in the middle row. It has to be opaque and within 2 of the photograph's
    // flat colour, so x should lie away from any overlap.
    void expectColour(int x, int photo)
    {
        double c[3];
        int t;
        orx::test::pixelAt(result, x, kH / 2, c, &t);
        EXPECT_EQ(t, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], kColours[photo][k], 2.0) << "column " << x << " photograph " << photo;
    }
    _disk_pyramid_level result;
};

// A non-zero return asks the renderer to stop, so a render given this callback is cancelled at its
// first query.
int alwaysCancel() { return 1; }

TEST_F(SingleRow, RowBlendsWithoutAStep)
{
    SRRow r(3);
    TestRewarp rewarp(r.row.images);
    DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, false, "");
    ASSERT_TRUE(b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, nullptr, 0, 0, orx::IM_NEAREST, nullptr,
                                  nullptr, nullptr, 0, 0));
    ASSERT_NE(result.colour, nullptr);
    EXPECT_EQ(result.width, r.width());
    EXPECT_EQ(rewarp.prepared, 3);
    // Without blending, the change from photograph 0 to 1 would be a step of 80 in the first
    // channel. Spread evenly over the 20 shared columns it is 4.
    EXPECT_LT(worstStep(2, r.width() - 2), 12.0);
    // The overlaps are columns 100 to 119 and 200 to 219. The three columns checked lie well away
    // from them, each in one photograph only.
    expectColour(40, 0);
    expectColour(160, 1);
    expectColour(280, 2);
    EXPECT_FALSE(r.row.images[1]->hasStorage()) << "pixels released after mapping";
}

TEST_F(SingleRow, WrappedRowBlendsInThreeGroups)
{
    // Members of a group are never direct neighbours in the list. They are usually 3 apart, and
    // the leftover photographs at the end go where at least 2 remain: with nine, index 8 follows 6
    // in the first group. The first and the last index share that group in all three tables.
    const std::vector<std::vector<int>> want8{{0, 3, 7}, {1, 4, 6}, {2, 5}};
    const std::vector<std::vector<int>> want9{{0, 3, 6, 8}, {1, 4, 7}, {2, 5}};
    const std::vector<std::vector<int>> want10{{0, 3, 6, 9}, {1, 4, 7}, {2, 5, 8}};
    EXPECT_EQ(DiskBlendingSR::wrapGroups(8), want8);
    EXPECT_EQ(DiskBlendingSR::wrapGroups(9), want9);
    EXPECT_EQ(DiskBlendingSR::wrapGroups(10), want10);

    SRRow r(4);
    TestRewarp rewarp(r.row.images);
    // The fifth argument selects the 360-degree grouping; the row, its size and the limit on steps
    // are otherwise those of the plain case.
    DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, true, "");
    ASSERT_TRUE(b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, nullptr, 0, 0, orx::IM_NEAREST, nullptr,
                                  nullptr, nullptr, 0, 0));
    EXPECT_EQ(rewarp.prepared, 4);
    EXPECT_LT(worstStep(2, r.width() - 2), 12.0);
    expectColour(40, 0);
    expectColour(160, 1);
    expectColour(250, 2);
    expectColour(370, 3);
}

// Overlap of two photographs at one place of the row, with a mask whose left
// half belongs to the left photograph.
class TestOverlap : public OverlapMask {
public:
    // The mask begins offset columns into the overlap, so it is only w - offset wide: 20 columns
    // with offset 4 leave 16, of which the first 8 are set.
    TestOverlap(PanoImage* l, int w, int h, int offset) : leftPhoto(l), w(w), h(h), offset(offset), mask(w - offset, h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < (w - offset) / 2; ++x)
                mask.setPixel(x, y, true);
    }
    // Null stands for an overlap without a mask; mapBinary2Alpha then leaves the level as it is.
    orx::BinaryImage* getBinaryMask() override { return hasMask ? &mask : nullptr; }
    int maskOffset() const override { return offset; }
    // The overlap's left edge in the left photograph's working coordinates. At preview scale 0.5
    // the value 50 therefore means full-size column 100.
    orx::_tpointd originInLeft() const override { return {origin, 0}; }
    PanoImage* left() const override { return leftPhoto; }
    int width() const override { return w; }
    int height() const override { return h; }
    PanoImage* leftPhoto;
    int w, h, offset;
    orx::BinaryImage mask;
    bool hasMask = true;
    double origin = kStep;
};

TEST_F(SingleRow, OverlapMaskIsWrittenIntoTheMaskLevel)
{
    SRRow r(2);
    DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, false, "");
    TestOverlap o(r.row.images[0], 20, kH, 4); // columns 100..119, mask 104..119, left half 104..111
    // The fill 0x77 is neither 0 nor 255, so columns that mapBinary2Alpha doesn't write can be
    // told from both sides of the mask.
    DiskStreamImage mask(r.width(), kH, orx::PT_MASK8, 0x77, 1);
    for (bool invert : {false, true}) {
        b.mapBinary2Alpha(&o, &mask, &r.mapping, invert, 1.0);
        // Undoes the inversion, so the same expectations hold in both passes. The second pass runs
        // over the first one's output and has to overwrite every column of the overlap.
        const auto at = [&](int x) {
            const int v = orx::test::byteAtRow(&mask, x, 10);
            return invert ? 255 - v : v;
        };
        EXPECT_EQ(orx::test::byteAtRow(&mask, 99, 10), 0x77) << "left of the overlap untouched";
        EXPECT_EQ(at(101), 255) << "before the mask: left photograph";
        EXPECT_EQ(at(105), 255);
        EXPECT_EQ(at(115), 0);
        EXPECT_EQ(orx::test::byteAtRow(&mask, 125, 10), 0x77) << "right of the overlap untouched";
    }
    // A preview scale below 1 reads the mask bilinearly: values in between
    // (working origin 50 is full-size column 100).
    o.origin = kStep / 2;
    b.mapBinary2Alpha(&o, &mask, &r.mapping, false, 0.5);
    bool between = false;
    for (int x = 0; x < r.width(); ++x) {
        const int v = orx::test::byteAtRow(&mask, x, 10);
        // 0x77 is left out because the columns outside the overlap still hold the fill, which
        // would otherwise count as a value in between.
        between = between || (v > 0 && v < 255 && v != 0x77);
    }
    EXPECT_TRUE(between);

    o.origin = kStep;
    o.hasMask = false;
    DiskStreamImage untouched(r.width(), kH, orx::PT_MASK8, 0x33, 1);
    b.mapBinary2Alpha(&o, &untouched, &r.mapping, false, 1.0);
    EXPECT_EQ(orx::test::byteAtRow(&untouched, 105, 10), 0x33);

    // A render with the overlap mask keeps each side its own colour.
    std::vector<OverlapMask*> overlaps{&o};
    o.hasMask = true;
    // Built only now, which is early enough: mapBinary2Alpha has used the photographs' positions
    // but has not released their pixels.
    TestRewarp rewarp(r.row.images);
    ASSERT_TRUE(b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, &overlaps, 0, 0, orx::IM_NEAREST, nullptr,
                                  nullptr, nullptr, 0, 0));
    expectColour(40, 0);
    expectColour(180, 1);
}

TEST_F(SingleRow, MaskBlurLeavesNoDataAlone)
{
    // 255 means no data. Such a pixel stays as it is and is left out of its neighbours' averages,
    // weight included.
    DiskStreamImage im(4, 3, orx::PT_MASK8, 0, 1);
    const unsigned char in[3][4] = {{0, 0, 255, 200}, {0, 160, 255, 200}, {0, 0, 0, 200}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            orx::test::setByteRow(&im, x, y, in[y][x]);
    // The weights are 4 for the centre, 2 for the sides and 1 for the corners. Adding half the
    // total weight before dividing rounds to nearest: 646 / 13 gives 49 at (1, 1), and 164 / 9
    // gives 18 at (0, 0).
    DiskBlendingSR::maskBlur(&im);
    EXPECT_EQ(orx::test::byteAtRow(&im, 2, 0), 255);
    EXPECT_EQ(orx::test::byteAtRow(&im, 2, 1), 255);
    // (1,1): weights 16 less the 255s at (2,0) and (2,1) (1 + 2): 13.
    EXPECT_EQ(orx::test::byteAtRow(&im, 1, 1), (4 * 160 + 6) / 13);
    // (0,0): neighbours inside the image weigh 4 + 2 + 2 + 1, only (1,1) is 160.
    EXPECT_EQ(orx::test::byteAtRow(&im, 0, 0), (160 + 4) / 9);
    DiskStreamImage wide(4, 3, orx::PT_BGRA8, 0x11, 1);
    DiskBlendingSR::maskBlur(&wide); // more than one byte per pixel: nothing
}

// The blur runs in bands of rows on the pool; every row must still see the
// original rows above and below it, across band borders, on any core count.
TEST_F(SingleRow, MaskBlurOfATallMaskUsesTheOriginalNeighbours)
{
    const int w = 37, h = 300;
    // Scatters no-data pixels over the whole mask; the other values stay below 250, so none of
    // them turns into 255 by accident.
    const auto value = [](int x, int y) { return (x * 7 + y * 3) % 11 == 0 ? 255 : (x * 29 + y * 13) % 250; };
    std::vector<int> expected(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (value(x, y) == 255) {
                expected[size_t(y) * w + x] = 255;
                continue;
            }
            int sum = 0, weight = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    // Pixels outside the image and no-data pixels add neither value nor weight, so
                    // the average isn't pulled towards 0 at borders.
                    if (x + i < 0 || x + i >= w || y + j < 0 || y + j >= h || value(x + i, y + j) == 255)
                        continue;
                    const int k = (i == 0 ? 2 : 1) * (j == 0 ? 2 : 1);
                    sum += k * value(x + i, y + j);
                    weight += k;
                }
            // The weight is at least 4, because the pixel itself has data here, so the division is
            // always defined.
            expected[size_t(y) * w + x] = (sum + weight / 2) / weight;
        }
    for (int cores : {1, 8}) {
        orx::FuncThread::overrideNumberOfCores(cores);
        DiskStreamImage im(w, h, orx::PT_MASK8, 0, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                orx::test::setByteRow(&im, x, y, uint8_t(value(x, y)));
        DiskBlendingSR::maskBlur(&im);
        orx::FuncThread::overrideNumberOfCores(0);
        // Mismatches are counted, so a fault gives one message per core count instead of up to
        // 11100.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += orx::test::byteAtRow(&im, x, y) != expected[size_t(y) * w + x];
        EXPECT_EQ(wrong, 0) << cores << " cores";
    }
}

TEST_F(SingleRow, SinglePhotographIsReloadedOrGivesNoResult)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "reload fails" : "reload works");
        SRRow r(1);
        TestRewarp rewarp(r.row.images);
        rewarp.failReload = fail;
        // Released after TestRewarp has taken its copy, so the blender has to ask for a reload to
        // get any pixels.
        r.row.images[0]->freeMemory();
        DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, true, "");
        const bool ok = b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, nullptr, 0, 0, orx::IM_BILINEAR,
                                          nullptr, nullptr, nullptr, 0, 0);
        EXPECT_EQ(rewarp.reloads, 1);
        EXPECT_EQ(rewarp.prepared, 0) << "no re-warp for one photograph";
        EXPECT_EQ(ok, !fail);
        if (fail) {
            // After a failed reload the result stays empty, without a half-filled level for the
            // caller to free.
            EXPECT_EQ(result.colour, nullptr);
            EXPECT_EQ(result.width, 0);
        } else {
            expectColour(60, 0);
        }
        // The next pass renders into the same result, so the images of this one have to go first.
        clearResult();
    }
}

TEST_F(SingleRow, CancelAndDiskNeed)
{
    SRRow r(3);
    TestRewarp rewarp(r.row.images);
    DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, false, "");
    EXPECT_FALSE(b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, nullptr, 0, 0, orx::IM_NEAREST, nullptr,
                                   alwaysCancel, nullptr, 0, 0));
    EXPECT_EQ(result.colour, nullptr);
    // Cancelling also removes the temporary files of the levels already set up.
    EXPECT_EQ(filesInTemp(), 0u);

    // 60 x 12 with levels down to 8 pixels: 60 x 12, 30 x 6; seams at level 0.
    DiskBlendingSR small(r.row.images, nullptr, 60, 12, false, "");
    EXPECT_EQ(small.levelCount, 2);
    EXPECT_EQ(small.effectiveMaskLevel(), 0);
    // 15 * 900 pixels of both levels plus 8 * 720 for level 0 come to 19260 bytes.
    EXPECT_EQ(small.memoryNeeded(), 15LL * (720 + 180) + 8 * 720);
    // The row of three is 320 x 80, large enough for its seams to be found one level down.
    EXPECT_EQ(b.effectiveMaskLevel(), 1);
}

TEST_F(SingleRow, SameResultOnOneAndAllCores)
{
    std::vector<uint8_t> bytes[2];
    int run = 0;
    for (int cores : {1, 8}) {
        // Set by hand in both passes and put back to 0 after the loop, once both results are
        // stored.
        orx::FuncThread::overrideNumberOfCores(cores);
        orx::OxRenderer::g_seed = 12345678u; // the merge's dither starts alike
        SRRow r(3);
        TestRewarp rewarp(r.row.images);
        DiskBlendingSR b(r.row.images, nullptr, r.width(), kH, false, "");
        ASSERT_TRUE(b.renderSingleRow(&r.mapping, &result, &rewarp, nullptr, nullptr, 0, 0, orx::IM_NEAREST,
                                      nullptr, nullptr, nullptr, 2, 0));
        bytes[run++] = orx::test::resultBytes(result);
        clearResult();
    }
    orx::FuncThread::overrideNumberOfCores(0);
    // Two empty results would compare equal, so the bytes have to exist before the comparison says
    // anything.
    ASSERT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

} // namespace

namespace {

// The quadrilateral {10, 0} .. {210, 50} into 100 x 50 output pixels: every
// output column x reads source column 2x of a photograph placed at x = 10.
orx::_mapping halving()
{
    orx::_mapping m;
    m.width = 100;
    m.height = 50;
    // Source width 200 over 100 output columns gives the factor 2, while the height of 50 maps one
    // to one.
    m.corners[0] = {10, 0};
    m.corners[1] = {210, 0};
    m.corners[2] = {10, 50};
    m.corners[3] = {210, 50};
    return m;
}

TEST_F(SingleRow, MappingFollowsTheQuadrilateralAndConvertsTheSamples)
{
    orx::_mapping m = halving();
    std::vector<PanoImage*> none;
    // No photographs are needed: the test allocates a level of the 100 x 50 output and hands the
    // picture straight to map2pyramidSingle.
    DiskBlendingSR b(none, nullptr, 100, 50, false, "");
    // One entry for each 16-bit value. Sums above 65535 are held there instead of wrapping round
    // to dark values.
    std::vector<unsigned short> lut(65536);
    for (int v = 0; v < 65536; ++v)
        lut[size_t(v)] = uint16_t(std::min(65535, v + 1000));

    // 16 bits through the exposure table: v becomes (v + 1000) / 2.
    PanoImage wide(200, 50, orx::PT_BGRA16);
    // Cancels the quadrilateral's start at 10, so output column 0 reads source column 0.
    wide.srState.posX = 10;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(wide.rows[y]) + 4 * x;
            // The first two channels encode column and row, so a sample tells which source pixel
            // it came from.
            p[0] = uint16_t(x * 100);
            p[1] = uint16_t(y * 100);
            p[2] = 1000;
            p[3] = 0;
        }
    b.allocPyramid(&b.accumulated, 0, false);
    b.map2pyramidSingle(&wide, &b.accumulated[0], &m, orx::IM_NEAREST, lut.data());
    for (auto [x, y] : {std::pair{0, 0}, {37, 11}, {99, 49}}) {
        int16_t c[3];
        unsigned char t;
        orx::test::colourAt(b.accumulated[0], x, y, c, &t);
        // Output column 37 reads source column 74: 7400 + 1000 = 8400, halved to 4200.
        EXPECT_EQ(c[0], (2 * x * 100 + 1000) / 2) << x << ", " << y;
        EXPECT_EQ(c[1], (y * 100 + 1000) / 2);
        EXPECT_EQ(t, 0);
    }

    // 8 bits through the photograph's own table (here: inversion), x 128;
    // through the re-warp service, placed right of the start: columns before
    // it keep no data.
    orx::test::Row row;
    const uint8_t grey[3] = {10, 20, 30};
    row.add(orx::test::flatPhoto(0, 40, 200, grey, false));
    PanoImage* p = row.images[0];
    // Output column x now reads source column 10 + 2 * x - 110, which is -2 for x = 49 and 0 for x
    // = 50.
    p->srState.posX = 110;
    // The photograph's table is used only with this flag set.
    p->srState.expLUTValid = true;
    for (int v = 0; v < 256; ++v)
        p->srState.expLUT[v] = uint8_t(255 - v);
    TestRewarp rewarp(row.images);
    DiskBlendingSR mapper(row.images, nullptr, 100, 50, false, "");
    mapper.allocPyramid(&mapper.batchLevels, 0, false);
    // The photograph is selected before the mapping and released after it, because map2pyramid
    // takes its samples from the service's current one.
    RewarpRecord* rec = rewarp.init_rewarp(0, orx::IM_NEAREST, 0, 0);
    mapper.map2pyramid(rec->image, &mapper.batchLevels[0], &m, nullptr, &rewarp, nullptr);
    rewarp.exit_rewarp(rec);
    int16_t c[3];
    unsigned char t;
    orx::test::colourAt(mapper.batchLevels[0], 49, 20, c, &t);
    EXPECT_EQ(t, 255) << "source column -2: outside";
    orx::test::colourAt(mapper.batchLevels[0], 50, 20, c, &t);
    EXPECT_EQ(t, 0);
    // The table turns 10 into 245, and 245 * 128 = 31360 still fits the signed 16-bit level.
    EXPECT_EQ(c[0], (255 - 10) * 128);
    EXPECT_EQ(c[2], (255 - 30) * 128);
    b.freePyramid(&b.accumulated);
    mapper.freePyramid(&mapper.batchLevels);
}

} // namespace
