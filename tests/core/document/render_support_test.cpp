// Disk-render line callbacks, the conversion of a rendered level, the rotation
// progress and the temporary-space check of the document.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/host_hooks.h"
#include "core/blending/blenders/disk_blending_sr.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/disk_render_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

using namespace orx;
using namespace orx::test;
using orx::OxRenderer::DiskStreamImage;
using Mgr = orx::OxRenderer::DiskStreamImgManager;

namespace {

// Fixture for code that keeps its state in globals: the disk-stream manager, the host hooks and
// the srdisk_render_* variables. SetUp points the first two at this test's own temporary folder,
// and TearDown shuts the manager down again, so one test does not work on another's folder.
class RenderSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        installHost(dir.path().string() + "/", 0x108, &rec);
        Mgr::global_init(dir.path().string() + "/");
        // Calls are kept as pairs in the order they arrive. Comparing the whole list therefore
        // also catches a progress call that should have been left out.
        hostHooks().progressSet = [this](int d, int t) { progress.emplace_back(d, t); };
    }
    void TearDown() override
    {
        // The images and line buffers these globals pointed at were locals of the test body and
        // are gone by now, so the pointers must not reach the next test.
        srdisk_render_img = nullptr;
        srdisk_render_line = nullptr;
        Mgr::global_exit();
    }
    TempDir dir;
    HostRecorder rec;
    std::vector<std::pair<int, int>> progress;
};

// Maps the byte sizes used in the case tables to a pixel type. 8 has no case of its own and lands
// in the default, as would a mistyped size.
tPixelType typeOf(int bpp)
{
    switch (bpp) {
    case 3: return PT_BGR8;
    case 4: return PT_BGRA8;
    case 6: return PT_BGR16B;
    default: return PT_BGRA16;
    }
}

// A disk image of bpp bytes per pixel with one pixel's channels set at (x, y).
std::unique_ptr<DiskStreamImage> diskImage(int bpp, int w, int h)
{
    return std::make_unique<DiskStreamImage>(w, h, typeOf(bpp), 0, 1);
}

// Writes the listed channels in memory order and leaves the other bytes of the row as they were.
// Neighbouring pixels thus keep the zeros that the tests compare against.
void setPixel(DiskStreamImage* img, int x, int y, std::vector<int> ch)
{
    unsigned char* p = img->getLine(y, false) + size_t(x) * size_t(img->bytesPerPixel);
    // Sizes 6 and 8 are three and four 16-bit channels; sizes 3 and 4 are 8-bit channels.
    const bool wide = img->bytesPerPixel >= 6;
    for (size_t c = 0; c < ch.size(); ++c) {
        if (wide) {
            const uint16_t v = uint16_t(ch[c]);
            std::memcpy(p + 2 * c, &v, 2);
        } else {
            p[c] = uint8_t(ch[c]);
        }
    }
    // Pairs with getLine above. The tests pass false there when they write a row and true when
    // they only read it.
    img->unlockLine(y);
}

// Reads four channels whatever the source had, so p needs 4 readable bytes, or 8 with sixteen set.
// The fourth value is part of each comparison, which pins down what a three-channel source leaves
// there.
std::vector<int> channels(const unsigned char* p, bool sixteen)
{
    std::vector<int> v(4);
    for (int c = 0; c < 4; ++c) {
        if (sixteen) {
            uint16_t q;
            std::memcpy(&q, p + 2 * c, 2);
            v[size_t(c)] = q;
        } else {
            v[size_t(c)] = p[c];
        }
    }
    return v;
}

TEST_F(RenderSupport, OutputRowsConvertEveryDiskPixelSize)
{
    struct Case {
        int bpp;
        bool sixteen;
        std::vector<int> in, out;
    };
    // For 8-bit output the halves go down and the top is capped. Six-byte pixels fit (v + 63) /
    // 128: 64 gives 127 / 128 = 0, 65 gives 1, and 32705 gives 256, held at 255. Eight-byte pixels
    // fit (v + 127) / 256: 128 gives 0, 129 gives 1. For 16-bit output, six-byte channels double
    // and four-byte ones are multiplied by 256. The fourth channel comes out as 0 even when the
    // source holds 40 or 77.
    const Case cases[] = {
        {6, false, {32767, 16384, 0}, {255, 128, 0, 0}},
        {6, false, {32704, 32705, 0xFFFF}, {255, 255, 255, 0}}, // negative reads unsigned: saturated
        {6, false, {64, 65, 1}, {0, 1, 0, 0}},
        {6, true, {32767, 1, 0}, {65534, 2, 0, 0}},
        {8, false, {65408, 65409, 129, 77}, {255, 255, 1, 0}},
        {8, false, {128, 0, 256, 0}, {0, 0, 1, 0}},
        {8, true, {1, 2, 65535, 77}, {1, 2, 65535, 0}},
        {4, false, {10, 20, 30, 40}, {10, 20, 30, 0}},
        {4, true, {1, 128, 255, 40}, {256, 32768, 65280, 0}},
    };
    for (const Case& c : cases) {
        auto img = diskImage(c.bpp, 5, 6);
        setPixel(img.get(), 2, 4, c.in);
        // Five pixels of 8 bytes are enough for either depth. The 0xEE filling makes a byte that
        // the callback failed to write show up in the comparison.
        std::vector<unsigned char> line(5 * 8, 0xEE);
        srdisk_render_img = img.get();
        srdisk_render_width = 5;
        // The callback adds this border to the requested row: output row 1 reads disk row 1 + 3 =
        // 4, the row where the pixel was set.
        srdisk_render_edge = 3; // crop border above the output
        srdisk_render_16bit = c.sixteen;
        srdisk_render_line = line.data();
        const unsigned char* row = srdisk_render_get_line(nullptr, 1);
        // The result is the caller's own line buffer, so a second call overwrites the row returned
        // by the first.
        ASSERT_EQ(row, line.data());
        EXPECT_EQ(channels(row + 2 * (c.sixteen ? 8 : 4), c.sixteen), c.out) << c.bpp << " " << c.sixteen;
        // Pixel 0 was not set on disk. It must be written as zeros, not left at the 0xEE filling.
        EXPECT_EQ(channels(row, c.sixteen), (std::vector<int>{0, 0, 0, 0}));
    }
    // A row beyond the image reads as zero; no state, no row.
    auto img = diskImage(6, 3, 2);
    std::vector<unsigned char> line(3 * 4, 0xEE);
    srdisk_render_img = img.get();
    srdisk_render_width = 3;
    srdisk_render_edge = 0;
    srdisk_render_16bit = false;
    srdisk_render_line = line.data();
    EXPECT_EQ(channels(srdisk_render_get_line(nullptr, 7), false), (std::vector<int>{0, 0, 0, 0}));
    srdisk_render_img = nullptr;
    EXPECT_EQ(srdisk_render_get_line(nullptr, 0), nullptr);
}

TEST_F(RenderSupport, LineProceduresFetchAndReleaseRows)
{
    auto img = diskImage(4, 4, 3);
    // The fetch hands out writable memory. The byte set here must still be there when the row is
    // fetched afresh after its release. Rows run from 0 to 2 in this image, so row 3 yields null,
    // as does a null image.
    unsigned char* p = PanoramaBase::getLineDSImage(img.get(), 2);
    ASSERT_NE(p, nullptr);
    p[0] = 99;
    PanoramaBase::unlockLineDS(img.get(), 2);
    EXPECT_EQ(img->getLine(2, true)[0], 99);
    img->unlockLine(2);
    EXPECT_EQ(PanoramaBase::getLineDSImage(img.get(), 3), nullptr);
    EXPECT_EQ(PanoramaBase::getLineDSImage(nullptr, 0), nullptr);
}

TEST_F(RenderSupport, LevelToImageRotatesByTheShift)
{
    // Column x of the level carries x in its first colour channel (x 128 in
    // pyramid units) and x in its mask.
    OxRenderer::_disk_pyramid_level level;
    level.width = 100;
    level.height = 4;
    level.colour = new DiskStreamImage(100, 4, PT_BGR16B, 0, 2);
    level.alpha = new DiskStreamImage(100, 4, PT_MASK8, 255, 1);
    for (int y = 0; y < 4; ++y) {
        unsigned char* c = level.colour->getLine(y, false);
        unsigned char* m = level.alpha->getLine(y, false);
        for (int x = 0; x < 100; ++x) {
            const uint16_t v[3] = {uint16_t(x * 128), uint16_t(y * 128), 0};
            std::memcpy(c + 6 * x, v, 6);
            // 255 in the mask marks a column without data. The other columns stay at 99 or below,
            // so column 95 is the one that carries the mark.
            m[x] = uint8_t(x == 95 ? 255 : x);
        }
        level.colour->unlockLine(y);
        level.alpha->unlockLine(y);
    }
    // Takes 3 rows from level row 1 on, so rows[2] is level row 3. Output column x reads source
    // column (x - shift) modulo 100. With a shift of 10, column 0 reads 90, column 15 reads 5 and
    // column 5 reads the masked 95. Colours are divided by 128, which brings 90 * 128 back to 90.
    std::unique_ptr<PanoImage> img(PanoramaBase::DiskLevelToPanoImage(&level, false, 1, 3, nullptr, 10, false));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 100);
    EXPECT_EQ(img->height, 3);
    EXPECT_EQ(img->pixelType, PT_BGRA8);
    EXPECT_EQ(channels(img->rows[0], false), (std::vector<int>{90, 1, 0, 90})); // source column 90 at 0
    EXPECT_EQ(channels(img->rows[2] + 4 * 15, false), (std::vector<int>{5, 3, 0, 5}));
    EXPECT_EQ(img->rows[0][4 * 5 + 3], 255); // column 95: no data

    // 16 bits, a negative shift, opaque.
    std::unique_ptr<PanoImage> wide(PanoramaBase::DiskLevelToPanoImage(&level, true, 0, 2, nullptr, -3, true));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->pixelType, PT_BGRA16);
    // With a shift of -3, column 0 reads source column 3, and 3 * 128 doubled is 3 * 256. Column
    // 97 wraps round to source column 0. In the fourth channel 0 means opaque, so the opaque flag
    // writes 0 and ignores the mask.
    EXPECT_EQ(channels(wide->rows[1], true), (std::vector<int>{3 * 256, 256, 0, 0}));
    EXPECT_EQ(channels(wide->rows[1] + 8 * 97, true), (std::vector<int>{0, 256, 0, 0}));

    // A 16-bit mask: 255 gives all ones, another byte x 256.
    std::unique_ptr<PanoImage> masked(PanoramaBase::DiskLevelToPanoImage(&level, true, 0, 1, nullptr, 0, false));
    EXPECT_EQ(channels(masked->rows[0] + 8 * 95, true)[3], 0xFFFF);
    EXPECT_EQ(channels(masked->rows[0] + 8 * 7, true)[3], 7 * 256);

    // A target without pixels is allocated at its own size; a target of the
    // other depth is refused rather than overrun.
    PanoImage target(50, 2, PT_BGRA8);
    // The size survives the release of the pixels. The call allocates them anew and returns the
    // target itself, so its result must not go into a second owner. The target is 50 wide, so its
    // last column is source column 49 and the level's other half is dropped.
    target.freeMemory();
    EXPECT_EQ(PanoramaBase::DiskLevelToPanoImage(&level, false, 0, 2, &target, 0, true), &target);
    ASSERT_TRUE(target.hasStorage());
    EXPECT_EQ(channels(target.rows[1] + 4 * 49, false), (std::vector<int>{49, 1, 0, 0}));
    PanoImage narrow(10, 2, PT_BGRA8);
    EXPECT_EQ(PanoramaBase::DiskLevelToPanoImage(&level, true, 0, 2, &narrow, 0, true), nullptr);
    EXPECT_EQ(PanoramaBase::DiskLevelToPanoImage(nullptr, false, 0, 2, nullptr, 0, true), nullptr);
    OxRenderer::_disk_pyramid_level empty;
    EXPECT_EQ(PanoramaBase::DiskLevelToPanoImage(&empty, false, 0, 2, nullptr, 0, true), nullptr);
    // The level holds plain pointers, so the test frees the two images it created, after the last
    // call that reads them.
    delete level.colour;
    delete level.alpha;
}

TEST_F(RenderSupport, LevelToImageConvertsFourAndEightBytePixels)
{
    struct Case {
        int bpp;
        bool sixteen;
        std::vector<int> in, out;
    };
    // This level gets no mask, so the fourth channel comes from the colour pixels. An 8-bit 255
    // widens to 0xFFFF and not to 255 * 256, while 7 becomes 1792. Three-byte pixels have no
    // fourth channel and give 0. Going down, 0x1234 keeps its high byte 0x12.
    const Case cases[] = {
        {4, true, {1, 2, 3, 255}, {256, 512, 768, 0xFFFF}},
        {4, true, {1, 2, 3, 7}, {256, 512, 768, 7 * 256}},
        {4, false, {1, 2, 3, 7}, {1, 2, 3, 7}},
        {3, true, {1, 2, 3}, {256, 512, 768, 0}},
        {3, false, {1, 2, 3}, {1, 2, 3, 0}},
        {8, false, {65535, 129, 0, 0x1234}, {255, 1, 0, 0x12}},
        {8, true, {5, 6, 7, 8}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        OxRenderer::_disk_pyramid_level level;
        level.width = 2;
        level.height = 1;
        // The level wants a plain pointer, so ownership passes out of the unique_ptr here and the
        // delete at the end of the loop takes it back.
        level.colour = diskImage(c.bpp, 2, 1).release();
        setPixel(level.colour, 1, 0, c.in);
        std::unique_ptr<PanoImage> img(
            PanoramaBase::DiskLevelToPanoImage(&level, c.sixteen, 0, 1, nullptr, 0, false));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(channels(img->rows[0] + (c.sixteen ? 8 : 4), c.sixteen), c.out) << c.bpp << " " << c.sixteen;
        delete level.colour;
    }
}

TEST_F(RenderSupport, RotationProgressSkipsTheTens)
{
    // The reported value is rot_pos plus the percentage of the current step, and rot_all is the
    // total. 1 of 3 gives 0 + 33, and 1 of 4 from position 100 gives 125. A multiple of ten such
    // as 50 is not reported, and a total of 0 is dropped before it can divide.
    PanoramaBase::rot_pos = 0;
    PanoramaBase::rot_all = 200;
    PanoramaBase::rot_progress(5, 10); // 50: left out
    PanoramaBase::rot_progress(1, 0);  // no total
    PanoramaBase::rot_progress(1, 3);
    PanoramaBase::rot_pos = 100;
    PanoramaBase::rot_progress(1, 4);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{33, 200}, {125, 200}}));
    progress.clear();
    // These two callbacks pass their figures on unchanged, without the offset and the skipping
    // above.
    PanoramaBase::expprocfunc_sr(3, 9);
    PanoramaBase::details_prog(4, 8);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{3, 9}, {4, 8}}));
    // Both are statics of the class and would carry over into later tests.
    PanoramaBase::rot_pos = 0;
    PanoramaBase::rot_all = 0;
}

TEST(TempSpaceFigures, MegabytesWithIntegerDivisions)
{
    constexpr long long MB = 1048576;
    struct Case {
        long long blend, images, free;
        int needMB, freeMB;
        bool enough;
    };
    // Need is blend + images * 6 / 10 + 3 * images, cut to whole megabytes. With 10 bytes of
    // images, a blend of 4 MB - 37 ends one byte short of 4 MB and counts as 3. Enough means
    // strictly more free than needed. In the last row both figures are capped at INT_MAX and yet
    // it is enough, so the comparison must use the values before the cap.
    const Case cases[] = {
        // 10 MB of images: 6 MB aligned copies and 30 MB blend input.
        {0, 10 * MB, 37 * MB, 36, 37, true},
        {0, 10 * MB, 36 * MB + MB - 1, 36, 36, false}, // equal counts as not enough
        {4 * MB - 37, 10, 100 * MB, 3, 100, true},     // 10 bytes: 6 + 30 = 36 bytes
        {4 * MB - 36, 10, 0, 4, 0, false},
        {0, 0, 0, 0, 0, false},
        {MB, 0, -1, 1, 0, false}, // a folder that cannot be examined has no room
        {LLONG_MAX / 4, 0, LLONG_MAX / 2, INT_MAX, INT_MAX, true},
    };
    for (const Case& c : cases) {
        const PanoramaBase::TempSpace t = PanoramaBase::tempSpaceFigures(c.blend, c.images, c.free);
        EXPECT_EQ(t.needMB, c.needMB) << c.blend << " " << c.images;
        EXPECT_EQ(t.freeMB, c.freeMB) << c.free;
        EXPECT_EQ(t.enough, c.enough) << c.blend << " " << c.images << " " << c.free;
    }
}

TEST_F(RenderSupport, TempSpaceCheckAsksTheSingleRowBlender)
{
    PanoramaBase doc(L"p", 1);
    for (const char* n : {"A", "B", "C"})
        ASSERT_NE(doc.addImage(namedImage(n, 1200, 900), false, -1, false, false), nullptr);
    doc.image(1)->srState.offsetX = 300;
    doc.image(2)->srState.offsetX = 300;
    // The size comes packed, width in the low 32 bits and height in the high ones. The width is 3
    // * 1200 less the two overlaps of 300, which is 3000.
    const uint64_t size = doc.SizeUpdate();
    const int w = int(uint32_t(size)), h = int(size >> 32);
    ASSERT_EQ(w, 3000);
    ASSERT_EQ(h, 900);
    long long blend = 0;
    {
        // The check sizes its blender at 60 percent of the panorama width, here 1800. The extra
        // block destroys this one before the document is asked.
        OxRenderer::DiskBlendingSR b(*doc.getImages(), nullptr, w * 60 / 100, h, false, dir.path().string() + "/");
        blend = b.memoryNeeded();
    }
    ASSERT_GT(blend, 0);
    const long long p = 3LL * 1200 * 900 * 4;
    EXPECT_EQ(doc.workingImageBytes(), p);

    int needMB = -1, freeMB = -1, drive = 0;
    const bool enough = doc.checkTempDirSpace(&needMB, &freeMB, &drive);
    // The same sum as in the figures test. With p = 12960000, the aligned copies take 7776000
    // bytes and the blend input 38880000, on top of what the blender asks for.
    EXPECT_EQ(needMB, int((blend + p * 6 / 10 + 3 * p) / 1048576));
    const int64_t free = PanoramaBase::freeSpaceOnDrive((dir.path().string() + "/").c_str());
    ASSERT_GT(free, 0);
    EXPECT_EQ(freeMB, int(free / 1048576));
    EXPECT_EQ(enough, freeMB > needMB);
    EXPECT_EQ(drive, '/'); // no drive letters here: the folder's first character

    // A temporary folder that does not exist has no room.
    installHost(dir.path().string() + "/fehlt/", 0x108, &rec);
    EXPECT_FALSE(doc.checkTempDirSpace(&needMB, &freeMB, &drive));
    EXPECT_EQ(freeMB, 0);
    EXPECT_EQ(PanoramaBase::freeSpaceOnDrive(nullptr), -1);
}

TEST_F(RenderSupport, TempSpaceOfAnEmptyProjectIsNothing)
{
    PanoramaBase doc(L"p", 1);
    int needMB = -1, freeMB = -1, drive = 0;
    // The need is 0 and the folder has more than 0 MB free, so the strict comparison holds. The
    // starting values of -1 prove that both figures are written.
    EXPECT_TRUE(doc.checkTempDirSpace(&needMB, &freeMB, &drive));
    EXPECT_EQ(needMB, 0);
    EXPECT_GT(freeMB, 0);
}

} // namespace
