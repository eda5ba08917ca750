// The strips of a TIFF page compressed on several threads: the file must be
// byte for byte the one libtiff's scanline writes give, whatever the number
// of workers, the rows per strip and the number of batches.

#include "platform/formats/detail/tiff_strips.h"
#include "tests/support/temp_dir.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using orx::test::TempDir;

namespace {

// Describes one test page. Every page has four samples a pixel, so a row takes width * 4 * bps / 8
// bytes, and the tests below work with that same sum.
struct Page {
    uint32_t width, height;
    int bps;
    uint32_t rowsPerStrip; // 0: libtiff's default
    uint16_t compression;
};

// Smooth gradients with noise and a flat band: long LZW runs, table resets
// and rows that difference to zero under the predictor.
std::vector<unsigned char> pixels(const Page& p)
{
    // Four interleaved samples a pixel, the layout open() declares in its tags. The byte count
    // uses bps / 8, so only 8 and 16 bits fit this helper.
    const size_t samples = size_t(p.width) * 4;
    std::vector<unsigned char> out(samples * p.height * size_t(p.bps / 8));
    // Seeding from the page size makes the noise repeatable: the same page gives the same bytes on
    // every run.
    std::mt19937 rng(p.width * 31 + p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        for (size_t i = 0; i < samples; ++i) {
            // Rows 0 to 9, 50 to 59 and so on are flat; 1000 is stored as 232 in 8 bits and as
            // 37000 in 16. Elsewhere only the second sample of a pixel gets noise, from 0 to 15.
            const uint32_t v = y % 50 < 10 ? 1000u : uint32_t(i * 7 + y * 13 + (rng() & 15u) * (i % 4 == 1));
            const size_t at = size_t(y) * samples + i;
            if (p.bps == 16) {
                const uint16_t s = uint16_t(v * 37u);
                std::memcpy(out.data() + at * 2, &s, 2);
            } else {
                out[at] = uint8_t(v);
            }
        }
    return out;
}

// Both the reference file and the file under test are opened here, so their tags agree and a
// difference must come from how the rows were written. The caller closes the handle; null means
// the file could not be created.
TIFF* open(const std::string& path, const Page& p)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    // The predictor tag belongs to the LZW and Deflate codecs, so libtiff knows it only once the
    // compression has been set.
    if (p.compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default is worked out from the bytes in a row, so width, depth and samples must be set
    // by now. It aims at about 8 KB a strip: 300 pixels at 8 bits are 1200 bytes a row, which
    // gives 6 rows, and 61 rows leave 1 for the last strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    return tif;
}

std::string scanlineFile(const TempDir& dir, const Page& p, const std::vector<unsigned char>& px)
{
    const std::string path = dir.file("scanlines.tif");
    TIFF* tif = open(path, p);
    const size_t row = size_t(p.width) * 4 * size_t(p.bps / 8);
    std::vector<unsigned char> copy(row); // libtiff may difference the row it is given in place
    for (uint32_t y = 0; tif && y < p.height; ++y) {
        std::memcpy(copy.data(), px.data() + row * y, row);
        EXPECT_GE(TIFFWriteScanline(tif, copy.data(), y, 0), 0);
    }
    if (tif) {
        // The strip tests end their files with the same two calls, so the directory is written at
        // the same point in both.
        TIFFWriteDirectory(tif);
        TIFFClose(tif);
    }
    return orx::test::readFile(path);
}

TEST(TiffStrips, FileIsTheScanlineWritersByteForByte)
{
    const Page pages[] = {
        {3000, 40, 8, 0, COMPRESSION_LZW},      // wide rows: one row a strip
        {300, 61, 8, 0, COMPRESSION_LZW},       // several rows a strip, the last one short
        {500, 30, 16, 7, COMPRESSION_LZW},      // 16 bits, 7 rows a strip, 2 in the last
        {1, 5, 8, 0, COMPRESSION_LZW},          // one pixel wide, one strip
        {4000, 300, 16, 0, COMPRESSION_LZW},    // more rows than one batch holds
        {257, 33, 8, 4, COMPRESSION_NONE},      // uncompressed strips take the same road
        {640, 90, 8, 3, COMPRESSION_ADOBE_DEFLATE},
    };
    TempDir dir;
    for (const Page& p : pages) {
        const std::vector<unsigned char> px = pixels(p);
        const std::string expected = scanlineFile(dir, p, px);
        // An empty reference would match an empty result, so the test stops here.
        ASSERT_FALSE(expected.empty());
        const size_t row = size_t(p.width) * 4 * size_t(p.bps / 8);
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height) + ", " + std::to_string(p.bps) +
                         " bits, " + std::to_string(p.rowsPerStrip) + " rows a strip, compression " +
                         std::to_string(p.compression) + ", " + std::to_string(workers) + " workers");
            // Opening with "w" truncates the file, so each worker count starts afresh under the
            // same name.
            const std::string path = dir.file("strips.tif");
            TIFF* tif = open(path, p);
            ASSERT_TRUE(tif);
            std::vector<int> done;
            // One buffer serves all rows and is overwritten at each request. writeStrips must
            // therefore take a row's bytes before it asks for the next; keeping the pointer would
            // put wrong pixels in the file.
            std::vector<unsigned char> given(row);
            const bool ok = orx::fmt::writeStrips(
                tif,
                [&](int y) {
                    std::memcpy(given.data(), px.data() + row * size_t(y), row);
                    return static_cast<const void*>(given.data());
                },
                [&](int y) { done.push_back(y); }, workers);
            EXPECT_TRUE(ok);
            TIFFWriteDirectory(tif);
            TIFFClose(tif);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary files.
            EXPECT_TRUE(orx::test::readFile(path) == expected);
            // The loop below indexes done up to the height, so a wrong count has to stop the test.
            // Rows must be reported once each and in ascending order, whatever the workers do; the
            // vector has no lock, so the reports may not overlap.
            ASSERT_EQ(done.size(), p.height);
            for (uint32_t y = 0; y < p.height; ++y)
                EXPECT_EQ(done[y], int(y));
        }
    }
}

TEST(TiffStrips, MissingRowFailsWithoutWritingPastIt)
{
    const Page p{2000, 200, 8, 0, COMPRESSION_LZW};
    const std::vector<unsigned char> px = pixels(p);
    const size_t row = size_t(p.width) * 4;
    TempDir dir;
    // The first row, one in the middle and the last. At 8000 bytes a row the default gives one row
    // a strip, so each is also a strip of its own.
    for (int missing : {0, 57, 199}) {
        for (int workers : {1, 4}) {
            SCOPED_TRACE("row " + std::to_string(missing) + " missing, " + std::to_string(workers) + " workers");
            TIFF* tif = open(dir.file("missing.tif"), p);
            ASSERT_TRUE(tif);
            int asked = 0;
            const bool ok = orx::fmt::writeStrips(
                tif,
                [&](int y) -> const void* {
                    // Holds the highest row requested plus one. With row 57 missing it must end at
                    // 58; a request for row 58 or later would raise it.
                    asked = std::max(asked, y + 1);
                    return y == missing ? nullptr : px.data() + row * size_t(y);
                },
                [](int) {}, workers);
            TIFFClose(tif);
            EXPECT_FALSE(ok);
            EXPECT_EQ(asked, missing + 1);
        }
    }
}

// How many compressions are running now, and the most seen together. They are atomic because the
// probe may be entered by several workers at once.
std::atomic<int> g_compressing{0};
std::atomic<int> g_mostAtOnce{0};

// Each compression lingers a little, so that workers running side by side
// are seen side by side.
void countCompression(bool begin)
{
    if (!begin) {
        --g_compressing;
        return;
    }
    const int now = ++g_compressing;
    int most = g_mostAtOnce.load();
    // Raises the maximum without losing another thread's update. If now is 3 and another worker
    // has just stored 2, the exchange fails, most is reloaded as 2 and the loop tries again; had
    // it stored 4, the loop would end.
    while (most < now && !g_mostAtOnce.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(TiffStrips, TheHostsCountBoundsTheCompressionsAtOnce)
{
    const Page p{1000, 96, 8, 2, COMPRESSION_LZW}; // 48 strips
    const std::vector<unsigned char> px = pixels(p);
    const size_t row = size_t(p.width) * 4;
    TempDir dir;
    const std::string expected = scanlineFile(dir, p, px);
    orx::fmt::setCompressionProbe(countCompression);
    // The last count is what a save sees when the host said nothing.
    for (int count : {1, 3, 0}) {
        SCOPED_TRACE("count " + std::to_string(count));
        orx::fmt::setStripWorkers(count);
        const int workers = orx::fmt::stripWorkers();
        // hardware_concurrency() may return 0 when the number is unknown, which the clamp lifts to
        // 1; 16 cores are cut to 8.
        const int machine = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        EXPECT_EQ(workers, count > 0 ? count : machine);
        // Without the reset, the peak of the round with 3 workers could break the bound of the
        // last round on a machine with fewer cores.
        g_mostAtOnce = 0;
        const std::string path = dir.file("counted.tif");
        TIFF* tif = open(path, p);
        ASSERT_TRUE(tif);
        EXPECT_TRUE(orx::fmt::writeStrips(
            tif, [&](int y) { return static_cast<const void*>(px.data() + row * size_t(y)); }, [](int) {}, workers));
        TIFFWriteDirectory(tif);
        TIFFClose(tif);
        EXPECT_TRUE(orx::test::readFile(path) == expected);
        // Each begin must have had its end by the time writeStrips returned.
        EXPECT_EQ(g_compressing.load(), 0);
        EXPECT_LE(g_mostAtOnce.load(), workers) << "compressions at once";
        // A peak of exactly 1 also proves that the probe was called. With 3 workers only 2 are
        // demanded, since the scheduler need not overlap all three; the machine's own count gets
        // the upper bound alone.
        if (count == 1) {
            EXPECT_EQ(g_mostAtOnce.load(), 1);
        } else if (count == 3) {
            EXPECT_GE(g_mostAtOnce.load(), 2) << "the probe sees workers side by side";
        }
    }
    // The probe is shared by the whole process, so it is taken out before other tests run.
    orx::fmt::setCompressionProbe(nullptr);
}

} // namespace
