/*
 * Writes small BMP or JPEG files into a temporary folder and checks how an image is reloaded from
 * them, wholly or by halves, and how it is scaled or cropped by way of a temporary file. The
 * reload tests follow the pixels together with the crop amounts and corner points, which must stay
 * in step with the width. The writer tests also cover a full disk, a cancelled run and a bad path,
 * after which the image must be as before and the file gone. Counters at namespace scope collect
 * what the callbacks report, so each test resets them before use.
 */
#include "core/image/bmp_io.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/sourceimage/fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>
#include <vector>

namespace orx {
namespace {

using test::bgra;
using test::px8;

// Baseline RGB JPEG of w x h: left half red, right half blue.
std::string halvesJpeg(int w, int h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null buffer, jpeg_mem_dest allocates the memory itself by malloc and keeps out and
    // size up to date. That is why the bytes are copied into the string first and then released
    // with free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so in_color_space has to be set before this
    // call.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        const bool left = x < w / 2;
        row[3 * x] = left ? 255 : 0;
        row[3 * x + 1] = 0;
        row[3 * x + 2] = left ? 0 : 255;
    }
    // Each scanline is the same, so one row buffer serves for the whole height; the library
    // advances next_scanline.
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    free(out);
    return bytes;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failed save the
// path is still returned and the test goes on.
std::string saveBmp(const test::TempDir& dir, const char* name, PanoImage& img)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(BmpIO::saveAsRGBBMP(&img, path.c_str(), true));
    return path;
}

TEST(Reload, SameSizeKeepsCropAmounts)
{
    test::TempDir dir;
    auto file = test::indexed8(12, 7);
    const _TmpImgFile f{saveBmp(dir, "a.bmp", *file)};
    auto img = test::filled8(12, 7, 0);
    img->srState.cropLeft = 3;
    // Starts at -1 to show that both values are really written: with an unchanged size there is no
    // crop to hand out, so they become 0 while the image keeps its own 3.
    int cl = -1, cr = -1;
    ASSERT_TRUE(img->Reload(f, &cl, &cr, nullptr));
    EXPECT_EQ(cl, 0);
    EXPECT_EQ(cr, 0);
    EXPECT_EQ(img->srState.cropLeft, 3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(px8(*img, x, y), px8(*file, x, y));
}

TEST(Reload, OtherSizeRestoresCornersAndHandsOutCrops)
{
    test::TempDir dir;
    auto file = test::indexed8(20, 6);
    const _TmpImgFile f{saveBmp(dir, "b.bmp", *file)};
    auto img = test::filled8(14, 6, 0);
    // 14 + 4 + 2 = 20, so this image is the file with its crops taken off. Reloading brings back
    // the full width, hands the crops to the caller and clears them in the image.
    img->srState.cropLeft = 4;
    img->srState.cropRight = 2;
    img->srState.savedCorners = {1, 2, 3, 4, 5, 6, 7, 8};
    // The flag is set without a model, so the reload has to build one for the new size.
    img->hasDistortion = true;
    int cl = 0, cr = 0;
    ASSERT_TRUE(img->Reload(f, &cl, &cr, nullptr));
    EXPECT_EQ(cl, 4);
    EXPECT_EQ(cr, 2);
    EXPECT_EQ(img->srState.cropLeft, 0);
    EXPECT_EQ(img->srState.cropRight, 0);
    EXPECT_DOUBLE_EQ(img->srState.corners.x4, 7);
    ASSERT_EQ(img->width, 20);
    ASSERT_NE(img->distortion, nullptr);
    EXPECT_EQ(px8(*img, 19, 5), px8(*file, 19, 5));
}

TEST(Reload, FailureWithoutStorageGivesTransparentImage)
{
    test::TempDir dir;
    const _TmpImgFile missing{dir.file("missing.bmp")};
    auto img = test::indexed8(5, 3);
    // Frees the pixels but keeps the size, which the failed reload needs to allocate a transparent
    // black image of 5 x 3.
    img->freeMemory();
    ASSERT_FALSE(img->hasStorage());
    EXPECT_FALSE(img->Reload(missing, nullptr, nullptr, nullptr));
    ASSERT_TRUE(img->hasStorage());
    EXPECT_EQ(img->width, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(px8(*img, x, y), 0xFF000000u);

    // An image that still has its pixels keeps them when the file cannot be read.
    auto kept = test::indexed8(5, 3);
    EXPECT_FALSE(kept->Reload(missing, nullptr, nullptr, nullptr));
    EXPECT_EQ(px8(*kept, 4, 2), px8(*test::indexed8(5, 3), 4, 2));

    // A damaged file: not a BMP and not a JPEG.
    ASSERT_TRUE(test::writeFile(dir.file("junk.bmp"), "BM this is not a bitmap at all"));
    // The junk text begins with the BM signature, so a look at those two bytes alone would accept
    // it. The 16-bit image gets a transparency of 0xFFFF.
    auto img16 = test::filled16(2, 2, 0);
    img16->freeMemory();
    EXPECT_FALSE(img16->Reload(_TmpImgFile{dir.file("junk.bmp")}, nullptr, nullptr, nullptr));
    EXPECT_EQ(test::px16(*img16, 1, 1), test::bgra16(0, 0, 0, 0xFFFF));
}

TEST(Reload, LoaderCallback)
{
    auto img = test::indexed8(4, 4);
    // Stands for a loader that destroys the pixels and then fails. Reload must still return with
    // storage in place, so that later pixel access is valid.
    const auto drops = [](_TmpImgFile, BaseImage* b) {
        b->freeMemory();
        return false;
    };
    EXPECT_FALSE(img->Reload(_TmpImgFile{"x"}, drops, nullptr));
    ASSERT_TRUE(img->hasStorage());
    EXPECT_EQ(px8(*img, 0, 0), 0xFF000000u);
    // With a loader the path is merely passed on, so "y" need not exist. The loader writes
    // straight into the image, and its result becomes the result of Reload.
    const auto fills = [](_TmpImgFile f, BaseImage* b) {
        EXPECT_EQ(f.path, "y");
        test::setPx8(*b, 0, 0, 0x01020304);
        return true;
    };
    EXPECT_TRUE(img->Reload(_TmpImgFile{"y"}, fills, nullptr));
    EXPECT_EQ(px8(*img, 0, 0), 0x01020304u);
}

TEST(Reload, JpegCopyIsTurnedByItsOrientation)
{
    test::TempDir dir;
    const std::string path = dir.file("copy.jpg");
    ASSERT_TRUE(test::writeFile(path, halvesJpeg(300, 200)));
    const _TmpImgFile f{path, true, 6};
    // Already has the turned size, 200 x 300 for a 300 x 200 file. The sizes must be compared
    // after the turn; otherwise this would count as another size and the crop would be lost.
    auto img = test::filled8(200, 300, 0);
    img->srState.cropLeft = 7;
    int cl = -1;
    ASSERT_TRUE(img->Reload(f, &cl, nullptr, nullptr));
    EXPECT_EQ(cl, 0);
    EXPECT_EQ(img->srState.cropLeft, 7);
    ASSERT_EQ(img->width, 200);
    ASSERT_EQ(img->height, 300);
    // The turn belongs to loading the file and is not an edit, so it leaves no record.
    EXPECT_TRUE(img->history.empty());
    // Clockwise: the file's left (red) half becomes the top.
    const uint32_t top = px8(*img, 100, 20), bottom = px8(*img, 100, 280);
    // Rows 20 and 280 lie far from the colour edge at row 150, where JPEG blurs. The limits of 200
    // and 50 allow for lossy coding.
    EXPECT_GT((top >> 16) & 0xFF, 200u);
    EXPECT_LT(top & 0xFF, 50u);
    EXPECT_GT(bottom & 0xFF, 200u);
    EXPECT_LT((bottom >> 16) & 0xFF, 50u);

    auto sized = test::filled8(10, 10, 0);
    // The size restored is the turned one as well, not the 300 x 200 stored in the file.
    sized->RestoreTmpFileSize(f);
    EXPECT_EQ(sized->width, 200);
    EXPECT_EQ(sized->height, 300);
}

TEST(Reload, LeftHalfWidensByTheCropFirst)
{
    test::TempDir dir;
    auto file = test::indexed8(100, 20);
    const _TmpImgFile f{saveBmp(dir, "full.bmp", *file)};
    auto img = test::filled8(90, 20, bgra(1, 1, 1, 0));
    // 90 + 10 gives the file's 100 columns, so the image can be widened on the left before columns
    // 0 to 49 are read.
    img->srState.cropLeft = 10;
    img->srState.corners = {0, 0, 80, 0, 80, 19, 0, 19};
    img->srState.savedCorners = {3, 1, 95, 0, 95, 19, 4, 18};
    ASSERT_TRUE(img->Reload_left_half(f, false));
    ASSERT_EQ(img->width, 100);
    EXPECT_EQ(img->srState.cropLeft, 0);
    EXPECT_DOUBLE_EQ(img->srState.corners.x1, 3);
    // The right corners move with the pixels, 80 + 10 = 90, and do not take the saved 95. The left
    // corners do come from the saved set, as x1 and y4 show.
    EXPECT_DOUBLE_EQ(img->srState.corners.x2, 90);
    EXPECT_DOUBLE_EQ(img->srState.corners.y4, 18);
    for (int x = 0; x < 50; ++x)
        ASSERT_EQ(px8(*img, x, 5), px8(*file, x, 5)) << x;
    EXPECT_EQ(px8(*img, 60, 5), bgra(1, 1, 1, 0)); // moved right, not reloaded
    // Wrong size: false.
    auto other = test::filled8(50, 20, 0);
    // 50 columns with no crop do not add up to the file's 100, so the halves could not be lined
    // up.
    EXPECT_FALSE(other->Reload_left_half(f, true));
}

TEST(Reload, RightHalfFromTheUncroppedFile)
{
    test::TempDir dir;
    auto file = test::indexed8(40, 6);
    const _TmpImgFile f{saveBmp(dir, "full.bmp", *file)};
    auto img = test::filled8(36, 6, bgra(1, 1, 1, 0));
    img->srState.cropLeft = 4; // kept: columns are file columns - 4
    ASSERT_TRUE(img->Reload_right_half(f, true));
    EXPECT_EQ(img->width, 36);
    // The file's right half starts at column 20, which is column 20 - 4 = 16 here. Column 15
    // therefore keeps its old colour.
    for (int x = 16; x < 36; ++x)
        ASSERT_EQ(px8(*img, x, 3), px8(*file, x + 4, 3)) << x;
    EXPECT_EQ(px8(*img, 15, 3), bgra(1, 1, 1, 0));

    auto cropped = test::filled8(37, 6, bgra(1, 1, 1, 0));
    // 37 + 3 = 40: with false as second argument the right crop is undone first, and the right
    // corners come back from the saved ones.
    cropped->srState.cropRight = 3;
    cropped->srState.savedCorners = {0, 0, 39, 0, 39, 5, 0, 5};
    ASSERT_TRUE(cropped->Reload_right_half(f, false));
    ASSERT_EQ(cropped->width, 40);
    EXPECT_EQ(cropped->srState.cropRight, 0);
    EXPECT_DOUBLE_EQ(cropped->srState.corners.x2, 39);
    EXPECT_EQ(px8(*cropped, 39, 2), px8(*file, 39, 2));
}

TEST(ScaleTempfile, SameSizeDoesNothing)
{
    test::TempDir dir;
    const std::string path = dir.file("s.bmp");
    auto img = test::indexed8(8, 8);
    EXPECT_TRUE(img->scale_tempfile(8, 8, path.c_str(), nullptr, true));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(img->history.empty());
    // A zero width is refused, while an unchanged size counts as success without touching the
    // disk.
    EXPECT_FALSE(img->scale_tempfile(0, 8, path.c_str(), nullptr, true));
}

TEST(ScaleTempfile, ResamplesRecordsAndDeletesTheFile)
{
    test::TempDir dir;
    const std::string path = dir.file("s.bmp");
    const uint32_t colour = bgra(30, 60, 90, 0);
    // One shrinking, one enlarging and one unchanged size. An even colour must come out exactly
    // the same at each pixel, which shows that the filter weights sum to one at the borders too.
    for (const auto& s : {std::pair{5, 3}, std::pair{17, 29}, std::pair{10, 6}}) {
        auto img = test::filled8(10, 6, colour);
        img->srState.posX = 4;
        ASSERT_TRUE(img->scale_tempfile(s.first, s.second, path.c_str(), nullptr, true));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(img->width, s.first);
        ASSERT_EQ(img->height, s.second);
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                ASSERT_EQ(px8(*img, x, y), colour);
        // The unchanged size leaves no record, so the checks on the history would fail for it.
        if (s.first == 10)
            continue;
        // The old position no longer fits the new size and is reset.
        EXPECT_EQ(img->srState.posX, 0);
        ASSERT_EQ(img->history.size(), 1u);
        int32_t rec[3];
        std::memcpy(rec, img->history[0], 12);
        EXPECT_EQ(rec[0], 3);
        EXPECT_EQ(rec[1], s.first);
        EXPECT_EQ(rec[2], s.second);
    }
}

TEST(ScaleTempfile, RowsKeepTheirOrderAndSixteenBitClamp)
{
    test::TempDir dir;
    const std::string path = dir.file("s.bmp");
    auto img = test::indexed8(40, 40);
    ASSERT_TRUE(img->scale_tempfile(20, 20, path.c_str(), nullptr, false));
    // A 2 x 2 box average of the indexed pattern.
    EXPECT_EQ(px8(*img, 3, 5) & 0xFF, 7u);         // (6 + 7) / 2 = 6.5 rounded
    // Green holds the row, so this catches rows written or read in the wrong order: reversed, row
    // 5 would come from rows 28 and 29 and give 29.
    EXPECT_EQ((px8(*img, 3, 5) >> 8) & 0xFF, 11u); // rows 10, 11
    EXPECT_TRUE(img->history.empty());

    auto img16 = test::filled16(6, 6, test::bgra16(65535, 256, 0, 65535));
    ASSERT_TRUE(img16->scale_tempfile(3, 3, path.c_str(), nullptr, false));
    // Results are held at 65280, which is 255 * 256, in colour and transparency alike; 256 passes
    // through unchanged.
    EXPECT_EQ(test::px16(*img16, 1, 1), test::bgra16(65280, 256, 0, 65280));
}

TEST(ScaleTempfile, UnwritablePathFails)
{
    auto img = test::indexed8(8, 8);
    EXPECT_FALSE(img->scale_tempfile(4, 4, "/nonexistent-folder/x/s.bmp", nullptr, true));
    EXPECT_EQ(img->width, 8);
    EXPECT_TRUE(img->history.empty());
}

// Lives at namespace scope so that the progress lambda can fill it without a capture.
std::vector<std::pair<int, int>> reported;

TEST(CropTempfile, AxisAlignedQuadAndProgressRange)
{
    test::TempDir dir;
    const std::string path = dir.file("c.bmp");
    auto ref = test::indexed8(20, 20);
    for (int mode = 0; mode <= 3; ++mode) {
        auto img = test::indexed8(20, 20);
        _mapping m;
        m.width = 8;
        m.height = 6;
        // The corners go row by row: top left, top right, bottom left, bottom right. The quad is 8
        // x 6 like the output, so samples fall on whole pixels and all four modes must copy them
        // exactly.
        m.corners[0] = {3, 4};
        m.corners[1] = {11, 4};
        m.corners[2] = {3, 10};
        m.corners[3] = {11, 10};
        reported.clear();
        ASSERT_TRUE(img->textur_crop_tempfile(&m, path.c_str(), tInterpolationMode(mode), 40, 60,
                                              [](int a, int b) { reported.push_back({a, b}); }));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(img->width, 8);
        ASSERT_EQ(img->height, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(px8(*img, x, y), px8(*ref, x + 3, y + 4)) << "mode " << mode;
        // Progress comes at rows 0 and 5 of the 6, mapped into the range from 40 up to but not
        // including 60.
        ASSERT_EQ(reported.size(), 2u);
        for (const auto& r : reported) {
            EXPECT_GE(r.first, 40);
            EXPECT_LT(r.first, 60);
            EXPECT_EQ(r.second, 60);
        }
    }
    // Outside positions give transparent white with nearest sampling.
    auto img = test::indexed8(4, 4);
    _mapping m;
    m.width = 2;
    m.height = 1;
    m.corners[0] = {-10, 0};
    m.corners[1] = {-8, 0};
    m.corners[2] = {-10, 1};
    m.corners[3] = {-8, 1};
    ASSERT_TRUE(img->textur_crop_tempfile(&m, path.c_str(), tInterpolationMode(0), 0, 1, nullptr));
    EXPECT_EQ(px8(*img, 0, 0), 0xFFFFFFFFu);
}

// Both writers through a temporary file stop at the first row that cannot
// be written (a full disk stays full), and leave the image as it was. The
// file is limited to 64 kB; the outputs need 640 kB.
int g_rowsReported = 0;
int g_writerBoxes = 0;

TEST(TempfileWriters, StopAtTheFirstRowThatCannotBeWritten)
{
    test::TempDir dir;
    const std::string path = dir.file("full.bmp");
    // The hook is shared by the whole process and is put back at the end. The checks in between
    // are EXPECTs, because a fatal one would return early and leave the counting hook installed.
    const auto keptBox = BmpIO::criticalMessage;
    BmpIO::criticalMessage = [](const QString&, const QString&) { ++g_writerBoxes; };
    for (const bool crop : {false, true}) {
        SCOPED_TRACE(crop ? "crop" : "scale");
        auto img = test::indexed8(40, 40);
        g_rowsReported = 0;
        g_writerBoxes = 0;
        const auto progress = [](int, int) { ++g_rowsReported; };
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // By default this signal ends the process when a write passes the size limit. Ignored, the
        // write fails with an error instead, as on a full disk.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old;
        // Lowers the soft limit alone; the hard limit stays, so the old value can be set again
        // without privileges.
        lim.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        bool ok;
        if (crop) {
            _mapping m;
            m.width = m.height = 400;
            m.corners[0] = {0, 0};
            m.corners[1] = {40, 0};
            m.corners[2] = {0, 40};
            m.corners[3] = {40, 40};
            ok = img->textur_crop_tempfile(&m, path.c_str(), tInterpolationMode(1), 0, 400, progress);
        } else {
            ok = img->scale_tempfile(400, 400, path.c_str(), progress, true);
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Restored after the limit and before the checks, so that the test's own output is not
        // affected.
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(img->width, 40);
        EXPECT_TRUE(img->history.empty());
        // About 40 rows fit; progress comes every fifth row.
        EXPECT_GE(g_rowsReported, 4);
        // A row takes 400 * 4 = 1600 bytes, so 64 kB holds about 40 rows and gives about 8
        // reports; the bounds leave room for buffering. Running through all 400 rows would give
        // 80.
        EXPECT_LE(g_rowsReported, 12) << "rows went on after the disk was full";
        EXPECT_GE(g_writerBoxes, 1);
        EXPECT_LE(g_writerBoxes, 2) << "a box for every further row";
    }
    BmpIO::criticalMessage = keptBox;
}

int g_cancelPolls = 0;

TEST(ScaleTempfile, CancelEndsTheResizeAtTheNextRow)
{
    test::TempDir dir;
    const std::string path = dir.file("c.bmp");
    auto img = test::indexed8(40, 40);
    g_cancelPolls = 0;
    // Yes at the 30th question.
    EXPECT_FALSE(img->scale_tempfile(400, 300, path.c_str(), nullptr, true, [] { return ++g_cancelPolls >= 30; }));
    // The count stops at exactly 30, so nothing is asked again once the answer was yes.
    EXPECT_EQ(g_cancelPolls, 30);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(img->width, 40);
    EXPECT_EQ(px8(*img, 3, 5), px8(*test::indexed8(40, 40), 3, 5));
    EXPECT_TRUE(img->history.empty());
    // Never yes: every row is asked once.
    g_cancelPolls = 0;
    // The counter never falls below 0, so this lambda counts the questions without cancelling: one
    // for each of the 300 output rows.
    EXPECT_TRUE(img->scale_tempfile(400, 300, path.c_str(), nullptr, true, [] { return ++g_cancelPolls < 0; }));
    EXPECT_EQ(g_cancelPolls, 300);
    EXPECT_EQ(img->width, 400);
}

} // namespace
} // namespace orx
