// BMP temporary files: layout, round trips of every pixel depth, strip and
// rectangle writers, 5-5-5 reading, and refusal of damaged or foreign files.

#include "core/image/bmp_io.h"

#include "tests/support/synthetic_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

namespace orx {
namespace {

using test::makeImage;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Builds the value from the highest byte down. The cast to unsigned char matters where char is
// signed: a byte 0xFF would otherwise become -1 and set the upper bits. The string must hold at
// least at + 4 bytes.
uint32_t le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

uint16_t le16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Overwrites four bytes in place, lowest first: 54 becomes 36 00 00 00 in hex. The string does not
// grow, so it must already reach past at + 3.
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

void put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// A BMP built by hand: headers as the writers make them, then `data`.
std::string makeBmp(int w, int h, int bits, const std::string& data)
{
    // 14 bytes of file header and 40 of info header. Fields not set below stay zero, among them
    // compression and the colour counts.
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<uint32_t>(54 + data.size()));
    put32(s, 10, 54);
    put32(s, 14, 40);
    put32(s, 18, static_cast<uint32_t>(w));
    put32(s, 22, static_cast<uint32_t>(h));
    put16(s, 26, 1);
    put16(s, 28, static_cast<uint16_t>(bits));
    put32(s, 34, static_cast<uint32_t>(data.size()));
    // The data is not checked against width, height and bit count, so the caller supplies whole
    // padded rows, or wrong ones on purpose.
    return s + data;
}

// A file that cannot be opened also gives false. Tests that expect a refusal therefore assert
// first that the file was written.
bool readBack(tbaseImageData* img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool ok = BmpIO::readBmpStream(img, f);
    std::fclose(f);
    return ok;
}

// Compares width * bytesPerPixel bytes of each row, so bytes beyond the last pixel of a row in
// memory do not count.
bool sameRows(tbaseImageData& a, tbaseImageData& b)
{
    if (a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.rows[y], b.rows[y], static_cast<size_t>(a.width) * a.bytesPerPixel) != 0)
            return false;
    return true;
}

// Hooks recorded by the tests.
std::vector<std::string> g_messages;
// Each switch-on adds 1 and each switch-off takes 1 away, so balanced calls end at 0. The number
// of calls is counted apart, because a hook that never ran would leave 0 too.
int g_cursorDepth = 0;
int g_cursorCalls = 0;

// The hooks are static members of BmpIO and so shared by the whole process. They are installed and
// the records cleared before each test, then the hooks are removed again, so no test sees messages
// or cursor calls of another.
class BmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        g_cursorDepth = 0;
        g_cursorCalls = 0;
        BmpIO::criticalMessage = [](const QString& text, const QString& title) {
            g_messages.push_back((title + "|" + text).toStdString());
        };
        BmpIO::waitCursor = [](bool on) {
            g_cursorDepth += on ? 1 : -1;
            ++g_cursorCalls;
        };
    }
    void TearDown() override
    {
        BmpIO::criticalMessage = nullptr;
        BmpIO::waitCursor = nullptr;
    }
    TempDir dir;
};

// Rows of 16, 24 and 32 bits are rounded up to a multiple of 4 bytes, those of 48 and 64 bits to a
// multiple of 8: 3 pixels of 48 bits are 18 bytes and take 24, not 20. Width 0 still gives one
// full unit, 4 or 8.
TEST(BmpLayout, RowLengths)
{
    struct Case {
        int width, bits;
        int64_t row;
    } cases[] = {
        {1, 24, 4},   {10, 32, 40}, {10, 64, 80}, {3, 48, 24}, {1, 16, 4},   {3, 16, 8},
        {5, 24, 16},  {1, 64, 8},   {1, 48, 8},   {0, 24, 4},  {0, 64, 8},   {4, 24, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BmpIO::rowLength(c.width, c.bits), c.row) << c.width << " x " << c.bits;
}

TEST_F(BmpTest, HeaderFieldsOfWrittenFiles)
{
    // The bit count follows from type and alpha: 8-bit samples give 32 bits with transparency and
    // 24 without, 16-bit samples give 64 and 48. The row field is the padded length in bytes.
    struct Case {
        int w, h;
        tPixelType type;
        bool alpha;
        int bits;
        uint32_t row;
    } cases[] = {
        {10, 10, PT_BGRA8, true, 32, 40},  {10, 10, PT_BGRA16, true, 64, 80}, {3, 2, PT_BGRA16, false, 48, 24},
        {1, 3, PT_BGRA8, false, 24, 4},    {7, 5, PT_BGRA8, false, 24, 24},
    };
    for (const Case& c : cases) {
        auto img = makeImage(c.w, c.h, c.type);
        test::fillPattern(*img, 3);
        const std::string path = dir.file("h.bmp");
        ASSERT_TRUE(BmpIO::saveAsRGBBMP(img.get(), path.c_str(), c.alpha));
        const std::string s = readFile(path);
        // Padding counts as image data: 3 x 2 pixels at 48 bits are 2 * 24 = 48 bytes, which makes
        // a file of 102.
        const uint32_t imageSize = c.row * c.h;
        ASSERT_EQ(s.size(), 54 + imageSize);
        EXPECT_EQ(s.substr(0, 2), "BM");
        EXPECT_EQ(le32(s, 2), 54 + imageSize);
        EXPECT_EQ(le32(s, 6), 0u);
        EXPECT_EQ(le32(s, 10), 54u);
        EXPECT_EQ(le32(s, 14), 40u);
        EXPECT_EQ(le32(s, 18), static_cast<uint32_t>(c.w));
        EXPECT_EQ(le32(s, 22), static_cast<uint32_t>(c.h));
        EXPECT_EQ(le16(s, 26), 1);
        EXPECT_EQ(le16(s, 28), c.bits);
        EXPECT_EQ(le32(s, 30), 0u);
        EXPECT_EQ(le32(s, 34), imageSize);
        // Four words from 38 to 50: the two resolutions and the two colour counts.
        for (size_t at = 38; at < 54; at += 4)
            EXPECT_EQ(le32(s, at), 0u);
        // The bottom image row is the first file row; padding is zero.
        const int bpp = c.bits / 8;
        // Pixels lie bpp bytes apart in the file but bytesPerPixel apart in memory. For 24 and 48
        // bits the fourth sample in memory is therefore stepped over.
        const unsigned char* last = img->rows[c.h - 1];
        for (int x = 0; x < c.w; ++x)
            for (int k = 0; k < bpp; ++k)
                EXPECT_EQ(static_cast<unsigned char>(s[54 + x * bpp + k]), last[x * img->bytesPerPixel + k]);
        // For 7 pixels of 24 bits this covers bytes 21 to 23 of a 24-byte row; where the pixels
        // fill the row the loop does not run.
        for (uint32_t p = static_cast<uint32_t>(c.w * bpp); p < c.row; ++p)
            EXPECT_EQ(s[54 + p], '\0');
    }
    // The example of a 10 x 10 image with transparency.
    auto img = makeImage(10, 10, PT_BGRA8);
    test::fillPattern(*img, 1);
    ASSERT_TRUE(BmpIO::saveAsRGBBMP(img.get(), dir.file("e.bmp").c_str(), true));
    // 54 header bytes and 10 rows of 40.
    EXPECT_EQ(readFile(dir.file("e.bmp")).size(), 454u);
    EXPECT_EQ(g_cursorDepth, 0);
    EXPECT_GT(g_cursorCalls, 0);
}

// Every depth through every writer, read back bit for bit.
TEST_F(BmpTest, RoundTripEveryDepthAndWriter)
{
    // At 24 bits each of these widths needs padding, for example 17 * 3 = 51 bytes in a row of 52.
    const int sizes[][2] = {{1, 1}, {3, 2}, {10, 10}, {17, 5}, {33, 4}};
    for (tPixelType type : {PT_BGRA8, PT_BGRA16})
        for (bool alpha : {false, true})
            for (const auto& sz : sizes) {
                SCOPED_TRACE(testing::Message() << type << " alpha " << alpha << " " << sz[0] << "x" << sz[1]);
                auto img = makeImage(sz[0], sz[1], type);
                test::fillPattern(*img, 7, /*keepT*/ true);
                // Without transparency the file drops T and reading gives 0.
                auto expected = makeImage(sz[0], sz[1], type);
                for (int y = 0; y < sz[1]; ++y) {
                    std::memcpy(expected->rows[y], img->rows[y], static_cast<size_t>(sz[0]) * img->bytesPerPixel);
                    if (!alpha)
                        for (int x = 0; x < sz[0]; ++x) {
                            // The fourth sample is one byte or one 16-bit word, so the type
                            // decides which accessor clears it.
                            if (type == PT_BGRA8)
                                test::px8(*expected, x, y)[3] = 0;
                            else
                                test::px16(*expected, x, y)[3] = 0;
                        }
                }
                const std::string whole = dir.file("w.bmp");
                ASSERT_TRUE(BmpIO::saveAsRGBBMP(img.get(), whole.c_str(), alpha));

                const std::string strip = dir.file("s.bmp");
                BmpIO writer;
                // The strip writer keeps the open file between calls: start, then one nextline per
                // row, then close. Another start may follow on the same object.
                ASSERT_TRUE(writer.saveAsRGBBMP_start(sz[0], sz[1], strip.c_str(), alpha, img->bytesPerPixel));
                // Rows go into the file in the order they are handed over, and a BMP of positive
                // height begins with the bottom row. Counting up would give an upside-down file
                // that differs from the whole-image writer's.
                for (int y = sz[1] - 1; y >= 0; --y)
                    ASSERT_TRUE(writer.saveAsRGBBMP_nextline(img->rows[y], sz[0]));
                ASSERT_TRUE(writer.saveAsRGBBMP_close());

                const std::string rect = dir.file("r.bmp");
                _trect all{0, 0, sz[0], sz[1]};
                ASSERT_TRUE(BmpIO::saveRectAsRGBBMP(img.get(), rect.c_str(), alpha, &all));

                // The three files must agree byte for byte, headers and padding included, so
                // reading back one of them stands for the others.
                EXPECT_EQ(readFile(whole), readFile(strip));
                EXPECT_EQ(readFile(whole), readFile(rect));

                auto back = makeImage(sz[0], sz[1], type);
                // A different pattern first, so that a pixel or a T value that reading leaves
                // untouched shows up as a difference.
                test::fillPattern(*back, 99, true);
                ASSERT_TRUE(readBack(back.get(), whole));
                EXPECT_TRUE(sameRows(*back, *expected));
                int w = 0, h = 0;
                ASSERT_TRUE(BmpIO::getSize(whole.c_str(), &w, &h, false));
                EXPECT_EQ(w, sz[0]);
                EXPECT_EQ(h, sz[1]);
            }
}

TEST_F(BmpTest, RectangleWriteAndRead)
{
    auto img = makeImage(20, 12, PT_BGRA8);
    test::fillPattern(*img, 5);
    // Right and bottom are exclusive: 11 - 3 = 8 columns and 9 - 2 = 7 rows.
    _trect r{3, 2, 11, 9}; // 8 x 7
    const std::string path = dir.file("rect.bmp");
    ASSERT_TRUE(BmpIO::saveRectAsRGBBMP(img.get(), path.c_str(), true, &r));
    int w = 0, h = 0;
    ASSERT_TRUE(BmpIO::getSize(path.c_str(), &w, &h, false));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 7);

    // Into the same place of a cleared image: only the rectangle changes.
    auto target = makeImage(20, 12, PT_BGRA8);
    test::fillUniform(*target, 1, 2, 3, 4);
    ASSERT_TRUE(BmpIO::readRGBBMP_in_Rect(target.get(), path.c_str(), &r, 0, 0));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The same half-open bounds as r: column 10 and row 8 are the last ones to change.
            const bool inside = x >= 3 && x < 11 && y >= 2 && y < 9;
            const RGBA8 want = inside ? test::px8(*img, x, y) : RGBA8{{1, 2, 3, 4}};
            ASSERT_EQ(test::px8(*target, x, y), want) << x << "," << y;
        }

    // Rectangles that the image cannot take, or of another size than the file.
    const _trect bad[] = {{-1, 0, 7, 7}, {13, 0, 21, 7}, {0, 6, 8, 13}, {0, 0, 8, 6}, {0, 0, 9, 7}};
    // The first three are 8 x 7 like the file and fail by their place alone: left -1, right 21 in
    // a width of 20, bottom 13 in a height of 12. The last two fit the image but are 8 x 6 and 9 x
    // 7.
    for (_trect b : bad) {
        auto t = makeImage(20, 12, PT_BGRA8);
        test::fillUniform(*t, 1, 2, 3, 4);
        EXPECT_FALSE(BmpIO::readRGBBMP_in_Rect(t.get(), path.c_str(), &b, 0, 0));
        EXPECT_EQ(test::px8(*t, 0, 0), (RGBA8{{1, 2, 3, 4}}));
    }
    // Writing rectangles outside the image.
    const _trect outside[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 13}};
    // One edge is out of range in each: left, top, right 21 against 20, bottom 13 against 12.
    for (_trect b : outside)
        EXPECT_FALSE(BmpIO::saveRectAsRGBBMP(img.get(), dir.file("x.bmp").c_str(), true, &b));
    EXPECT_FALSE(BmpIO::saveRectAsRGBBMP(nullptr, dir.file("x.bmp").c_str(), true, &r));
}

TEST_F(BmpTest, StripWriterEdges)
{
    BmpIO writer;
    const std::string path = dir.file("z.bmp");
    // Empty or negative sizes and a pixel size of 3 bytes must be refused before the file is
    // created, which the exists check below relies on.
    EXPECT_FALSE(writer.saveAsRGBBMP_start(5, 0, path.c_str(), true, 4));
    EXPECT_FALSE(writer.saveAsRGBBMP_start(0, 5, path.c_str(), true, 4));
    EXPECT_FALSE(writer.saveAsRGBBMP_start(-3, 5, path.c_str(), true, 4));
    EXPECT_FALSE(writer.saveAsRGBBMP_start(5, 5, path.c_str(), true, 3));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(writer.saveAsRGBBMP_nextline(nullptr, 0)); // nothing open

    // More pixels than the width are cut; a short row is padded with zeros.
    ASSERT_TRUE(writer.saveAsRGBBMP_start(3, 2, path.c_str(), true, 4));
    std::vector<uint8_t> longRow(4 * 10, 0xAB);
    std::vector<uint8_t> shortRow(4 * 1, 0xCD);
    EXPECT_TRUE(writer.saveAsRGBBMP_nextline(longRow.data(), 10));
    EXPECT_TRUE(writer.saveAsRGBBMP_nextline(shortRow.data(), 1));
    EXPECT_TRUE(writer.saveAsRGBBMP_close());
    const std::string s = readFile(path);
    // 3 pixels of 4 bytes are 12 bytes, already a multiple of 4, so two rows without padding
    // follow the headers.
    ASSERT_EQ(s.size(), 54u + 2 * 12);
    // Of the 40 bytes handed over, the first 12 arrive. The first row given is the first in the
    // file.
    EXPECT_EQ(s.substr(54, 12), std::string(12, '\xAB'));
    // The 8 bytes after the single pixel must be zero and not 0xAB left over from the row before.
    EXPECT_EQ(s.substr(66, 12), std::string(4, '\xCD') + std::string(8, '\0'));
}

TEST_F(BmpTest, Reads555Files)
{
    // Two pixels of one row: (r, g, b) = (31, 0, 1) and (0, 31, 16).
    std::string data;
    // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
    const uint16_t words[2] = {static_cast<uint16_t>((31 << 10) | 1), static_cast<uint16_t>((31 << 5) | 16)};
    for (uint16_t w : words) {
        data += static_cast<char>(w & 0xFF);
        data += static_cast<char>(w >> 8);
    }
    const std::string path = dir.file("555.bmp");
    // Two 16-bit pixels are exactly 4 bytes, so this row needs no padding.
    ASSERT_TRUE(writeFile(path, makeBmp(2, 1, 16, data)));
    auto img = makeImage(2, 1, PT_BGRA8);
    test::fillUniform(*img, 9, 9, 9, 9);
    ASSERT_TRUE(readBack(img.get(), path));
    // Five bits become eight by a shift of 3: 1 gives 8, 16 gives 128, and 31 gives 248, not 255.
    // The order in memory is blue, green, red, T, and T is set to 0 over the 9 filled in before.
    EXPECT_EQ(test::px8(*img, 0, 0), (RGBA8{{8, 0, 248, 0}}));
    EXPECT_EQ(test::px8(*img, 1, 0), (RGBA8{{128, 248, 0, 0}}));
}

// Damaged and foreign files are refused before any pixel is written.
TEST_F(BmpTest, RefusesBadFiles)
{
    // Two rows of 2 * 4 = 8 bytes, hence 16 bytes of pixels and 70 in the whole file.
    const std::string good = makeBmp(2, 2, 32, std::string(16, '\x11'));
    struct Case {
        const char* what;
        std::string bytes;
        tPixelType type;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good file and changes just what its name says, so
    // a refusal can be traced to that change. The size fields at offsets 2 and 34 are not
    // adjusted.
    auto edit = [&](const char* what, auto f, tPixelType type = PT_BGRA8) {
        std::string s = good;
        f(s);
        cases.push_back({what, s, type});
    };
    edit("not BM", [](std::string& s) { s[1] = 'N'; });
    edit("under 14 bytes", [](std::string& s) { s.resize(10); });
    edit("headers cut", [](std::string& s) { s.resize(40); });
    edit("pixels cut", [](std::string& s) { s.resize(s.size() - 1); });
    edit("info header size", [](std::string& s) { put32(s, 14, 108); });
    edit("planes", [](std::string& s) { put16(s, 26, 2); });
    edit("width 0", [](std::string& s) { put32(s, 18, 0); });
    edit("height 0", [](std::string& s) { put32(s, 22, 0); });
    // In the BMP format a negative height means rows stored from the top down; this reader refuses
    // such files.
    edit("negative height", [](std::string& s) { put32(s, 22, static_cast<uint32_t>(-2)); });
    edit("negative width", [](std::string& s) { put32(s, 18, static_cast<uint32_t>(-2)); });
    edit("palette 8 bit", [](std::string& s) { put16(s, 28, 8); });
    edit("1 bit", [](std::string& s) { put16(s, 28, 1); });
    edit("odd bit count", [](std::string& s) { put16(s, 28, 40); });
    edit("compressed", [](std::string& s) { put32(s, 30, 1); });
    edit("bit fields", [](std::string& s) { put32(s, 30, 3); });
    // Offset 10 would place the pixels inside the headers, which take up the first 54 bytes.
    edit("offset below headers", [](std::string& s) { put32(s, 10, 10); });
    edit("offset past the end", [](std::string& s) { put32(s, 10, 1000); });
    edit("too many colours", [](std::string& s) { put32(s, 46, 300); });
    // A row of almost 2^33 bytes times almost 2^31 rows comes close to 2^64, more than a signed
    // 64-bit product can hold.
    edit("absurd size", [](std::string& s) {
        put32(s, 18, 0x7FFFFFFF);
        put32(s, 22, 0x7FFFFFFF);
    });
    // 2^28 pixels of 32 bits are 2^33 bits, which would wrap to 0 in 32-bit arithmetic and make
    // the row look empty.
    edit("wide row", [](std::string& s) { put32(s, 18, 0x10000000); });
    // This case and the two after it are well-formed files that merely do not suit the image. They
    // must stay the last three, because the getSize loops below split the list by position.
    edit("32-bit file into a 16-bit image", [](std::string&) {}, PT_BGRA16);
    // At 64 bits a row takes 16 bytes, so two rows need 32: the 16 present and 16 more. Without
    // them the file would be refused as too short.
    edit("64-bit file into an 8-bit image", [](std::string& s) {
        put16(s, 28, 64);
        s.append(16, '\x22');
    });
    // 2 pixels of 48 bits are 12 bytes, padded to 16, so again 32 bytes are needed.
    edit("48-bit file into an 8-bit image", [](std::string& s) {
        put16(s, 28, 48);
        s.append(16, '\x22');
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.bmp");
        ASSERT_TRUE(writeFile(path, c.bytes));
        auto img = makeImage(2, 2, c.type);
        test::fillUniform(*img, 5, 6, 7, 8);
        // An equal image that is never read into, to show that neither way of reading touched a
        // pixel before refusing.
        auto before = makeImage(2, 2, c.type);
        test::fillUniform(*before, 5, 6, 7, 8);
        EXPECT_FALSE(readBack(img.get(), path));
        EXPECT_TRUE(sameRows(*img, *before));
        _trect r{0, 0, 2, 2};
        EXPECT_FALSE(BmpIO::readRGBBMP_in_Rect(img.get(), path.c_str(), &r, 0, 0));
        EXPECT_TRUE(sameRows(*img, *before));
    }
    // The header check alone (getSize) accepts the pixel-size mismatches.
    int w = 0, h = 0;
    // Written as i + 3 < size because size() is unsigned and size() - 3 would wrap for a shorter
    // list.
    for (size_t i = 0; i + 3 < cases.size(); ++i) {
        ASSERT_TRUE(writeFile(dir.file("bad.bmp"), cases[i].bytes));
        EXPECT_FALSE(BmpIO::getSize(dir.file("bad.bmp").c_str(), &w, &h, false)) << cases[i].what;
    }
    for (size_t i = cases.size() - 3; i < cases.size(); ++i) {
        ASSERT_TRUE(writeFile(dir.file("bad.bmp"), cases[i].bytes));
        EXPECT_TRUE(BmpIO::getSize(dir.file("bad.bmp").c_str(), &w, &h, false)) << cases[i].what;
    }
    EXPECT_FALSE(BmpIO::getSize(dir.file("missing.bmp").c_str(), &w, &h, true));
}

// Every prefix of a valid file: a clear false, never a crash or overrun.
TEST_F(BmpTest, EveryTruncationFails)
{
    for (tPixelType type : {PT_BGRA8, PT_BGRA16}) {
        auto img = makeImage(5, 3, type);
        test::fillPattern(*img, 11);
        const std::string path = dir.file("t.bmp");
        ASSERT_TRUE(BmpIO::saveAsRGBBMP(img.get(), path.c_str(), true));
        const std::string full = readFile(path);
        // Lengths below 54 cut the headers, longer ones the pixels. At 5 x 3 the full file has 54
        // + 60 = 114 bytes for 8-bit samples and 54 + 120 = 174 for 16-bit ones.
        for (size_t n = 0; n < full.size(); ++n) {
            ASSERT_TRUE(writeFile(path, full.substr(0, n)));
            auto back = makeImage(5, 3, type);
            EXPECT_FALSE(readBack(back.get(), path)) << n;
            int w, h;
            EXPECT_FALSE(BmpIO::getSize(path.c_str(), &w, &h, false)) << n;
        }
        // ReadBmp itself meets the end of the file early: false, the rows it
        // read are kept.
        ASSERT_TRUE(writeFile(path, full));
        FILE* f = std::fopen(path.c_str(), "rb");
        tagBitmapFileHeader fh;
        tagBitmapInfoHeader ih;
        // Returns 0 on success and fills both headers. The info header is then altered and passed
        // to ReadBmp on the same stream, which bypasses the size check that readBack would make
        // first.
        ASSERT_EQ(BmpIO::readHeaders(f, &fh, &ih), 0);
        ih.biHeight = 4; // one row more than the file holds
        auto back = makeImage(5, 4, type);
        test::fillUniform(*back, 1, 1, 1, 1);
        EXPECT_FALSE(BmpIO::ReadBmp(back.get(), f, &ih, static_cast<int>(BmpIO::rowLength(5, ih.biBitCount)), 0, 0, 0));
        std::fclose(f);
        // With height 4 the first file row goes to rows[3], and that is the bottom row, rows[2],
        // of the image written. The third and last file row lands in rows[1]; nothing is left for
        // rows[0].
        EXPECT_EQ(std::memcmp(back->rows[3], img->rows[2], 5u * back->bytesPerPixel), 0);
        EXPECT_EQ(std::memcmp(back->rows[1], img->rows[0], 5u * back->bytesPerPixel), 0);
    }
}

// Stages write their temporary files on worker threads, where no message
// box may open: the writer is silent there and the stage reports.
TEST_F(BmpTest, AWriteFailureOffTheApplicationsThreadIsNotShown)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // must outlast it.
    static int argc = 1;
    static char name[] = "bmp_io_test";
    static char* argv[] = {name, nullptr};
    // Created here, so this thread becomes the application's thread and the worker below is a
    // different one.
    QCoreApplication app(argc, argv);
    auto small = makeImage(4, 4, PT_BGRA8);
    test::fillPattern(*small, 1);
    bool written = true;
    int error = 0;
    std::thread worker([&] {
        // On Linux, /dev/full can be opened, but writing to it fails with ENOSPC as on a full
        // disk.
        written = BmpIO::saveAsRGBBMP(small.get(), "/dev/full", true);
        // errno belongs to each thread, so it has to be copied inside the worker, straight after
        // the call.
        error = errno;
    });
    // Both results are written by the worker and may be read only after the join.
    worker.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, ENOSPC) << "the reason stays for the stage";
    EXPECT_TRUE(g_messages.empty());
    // The same call on the application's thread does show its message, so the silence above comes
    // from the thread and not from a missing hook.
    EXPECT_FALSE(BmpIO::saveAsRGBBMP(small.get(), "/dev/full", true));
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(BmpTest, WriteFailuresAreReported)
{
    auto small = makeImage(4, 4, PT_BGRA8);
    test::fillPattern(*small, 1);
    EXPECT_FALSE(BmpIO::saveAsRGBBMP(small.get(), "/dev/full", true));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Fehler!|Fehler beim Speichern! Datenträger möglicherweise voll oder schreibgeschützt.");
    // The wait cursor must be switched back on the failure path too.
    EXPECT_EQ(g_cursorDepth, 0);

    // A path that cannot be opened, a null image and a mask image give false without a message;
    // the count below stays at 1.
    EXPECT_FALSE(BmpIO::saveAsRGBBMP(small.get(), dir.file("no/such/folder.bmp").c_str(), true));
    EXPECT_FALSE(BmpIO::saveAsRGBBMP(nullptr, dir.file("n.bmp").c_str(), true));
    auto grey = makeImage(4, 4, PT_MASK8);
    EXPECT_FALSE(BmpIO::saveAsRGBBMP(grey.get(), dir.file("g.bmp").c_str(), true));
    EXPECT_EQ(g_cursorDepth, 0);
    EXPECT_EQ(g_messages.size(), 1u);

    // Rows larger than the stream buffer fail at once, one box per row.
    g_messages.clear();
    BmpIO writer;
    const int wide = 300000; // 1.2 MB rows
    std::vector<uint8_t> row(static_cast<size_t>(wide) * 4, 0x55);
    // Start succeeds even here: opening works, and the 54 header bytes still fit in the stream
    // buffer.
    ASSERT_TRUE(writer.saveAsRGBBMP_start(wide, 3, "/dev/full", true, 4));
    EXPECT_FALSE(writer.saveAsRGBBMP_nextline(row.data(), wide));
    // An earlier failure does not close the writer: the next row is tried again and reported
    // again.
    EXPECT_FALSE(writer.saveAsRGBBMP_nextline(row.data(), wide));
    // Close may add a message of its own, so the count below is a lower bound. It also leaves the
    // writer free for the next start.
    writer.saveAsRGBBMP_close();
    ASSERT_GE(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "Fehler!|Fehler beim Speichern! Bild wurde nicht gespeichert!");

    // Small rows stay in the buffer: the failure shows at close.
    g_messages.clear();
    ASSERT_TRUE(writer.saveAsRGBBMP_start(4, 4, "/dev/full", true, 4));
    // 4 rows of 16 bytes and the headers are 118 bytes, too few to force a write, so the result of
    // each row says nothing yet and is not checked.
    for (int y = 0; y < 4; ++y)
        writer.saveAsRGBBMP_nextline(small->rows[y], 4);
    EXPECT_FALSE(writer.saveAsRGBBMP_close());
    EXPECT_EQ(g_messages.size(), 1u);

    _trect r{0, 0, 4, 4};
    // The rectangle writer must pass the failure on as well.
    EXPECT_FALSE(BmpIO::saveRectAsRGBBMP(small.get(), "/dev/full", true, &r));
}

} // namespace
} // namespace orx
