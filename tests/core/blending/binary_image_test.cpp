// The 1-bit mask and the byte run-length code of mask bytes.

#include "core/blending/binary_image.h"
#include "core/blending/mask_rle.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace orx {
namespace {

// Checks the packed one-bit mask and the run-length coder that works on its bytes. The first two
// cases address pixels, by whole coordinates and by bilinear sample. The others send byte
// sequences, some of them the raw bytes of a mask, through rleCompress and rleDecompress. The
// compressor returns a new array, which the caller must free, and reports its length through a
// pointer.
TEST(BinaryImage, BitLayoutAndBounds)
{
    BinaryImage m(10, 2);
    EXPECT_EQ(m.getBytesPerLine(), 2);
    m.setPixel(9, 1, true);
    EXPECT_EQ(m.getData()[3], 0x02) << "pixel 9 of row 1 is bit 1 of byte 3";
    EXPECT_EQ(m.getPixel(9, 1), 255);
    EXPECT_EQ(m.getPixel(8, 1), 0);
    m.setPixel(0, 0, true);
    EXPECT_EQ(m.getData()[0], 0x01) << "least significant bit is the leftmost pixel";
    // With two bytes per row, (10, 0) would hit a padding bit of byte 1 and (16, 1) would address
    // byte 4, beyond both rows. Such reads give 0 and such writes must leave the stored bytes
    // alone.
    for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 2}, {16, 1}}) {
        EXPECT_EQ(m.getPixel(x, y), 0);
        m.setPixel(x, y, true);
    }
    EXPECT_EQ(m.getData()[1], 0) << "bits past the width stay clear";
    EXPECT_EQ(m.getData()[2], 0);
    EXPECT_EQ(m.getData()[3], 0x02);
    m.setPixel(9, 1, false);
    EXPECT_EQ(m.getData()[3], 0);

    BinaryImage copy(&m);
    EXPECT_EQ(copy.getPixel(0, 0), 255);
    m.clear();
    EXPECT_EQ(copy.getPixel(0, 0), 255) << "deep copy";
    EXPECT_EQ(m.getPixel(0, 0), 0);
    EXPECT_THROW(BinaryImage(-1, 5), std::exception);
    EXPECT_THROW(BinaryImage(1 << 30, 1 << 10), std::exception);
}

TEST(BinaryImage, BilinearSample)
{
    BinaryImage m(4, 3);
    m.setPixel(1, 1, true);
    const struct {
        double x, y;
        int v;
    } cases[] = {
        {1.0, 1.0, 255}, {1.5, 1.5, 64},  {1.5, 1.0, 128}, {0.5, 0.5, 64}, {2.0, 1.0, 0},
        {-0.1, 1.0, 0},  {4.0, 1.0, 0},   {1.0, 3.0, 0},   {0.0, 0.0, 0},
    };
    // The four pixels around the point are weighted by the fractions of x and y: (1.5, 1.5) gives
    // 255 / 4 = 63.75, rounded to 64, and (1.5, 1.0) gives 127.5, rounded to 128.
    for (const auto& c : cases)
        EXPECT_EQ(m.getPixelD(c.x, c.y), c.v) << c.x << "," << c.y;
    // The last column and row repeat themselves as the right and lower neighbours.
    BinaryImage e(3, 3);
    e.setPixel(2, 2, true);
    EXPECT_EQ(e.getPixelD(2.5, 2.5), 255);
    EXPECT_EQ(e.getPixelD(2.5, 1.5), 128);
}

std::vector<unsigned char> code(std::vector<unsigned char> in)
{
    // Starting at -1 means that the empty input passes only if the compressor writes the length 0
    // itself.
    int n = -1;
    std::unique_ptr<unsigned char[]> out(rleCompress(in.data(), static_cast<int>(in.size()), &n));
    return std::vector<unsigned char>(out.get(), out.get() + n);
}

TEST(MaskRle, Examples)
{
    using V = std::vector<unsigned char>;
    // A header with the high bit set repeats the next byte (low seven bits + 1) times; otherwise
    // header + 1 literal bytes follow. Two equal bytes stay literal, three become a run.
    const struct {
        V in, code;
    } cases[] = {
        {{}, {}},
        {{0, 0}, {0x01, 0, 0}},
        {{0, 0, 0}, {0x82, 0}},
        {{1, 2, 3, 3, 3}, {0x01, 1, 2, 0x82, 3}},
        {{5, 5, 5, 5, 7, 8}, {0x83, 5, 0x01, 7, 8}},
        {{9}, {0x00, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code(c.in), c.code);
        // No example contains 0xEE, so a byte the expansion skips shows up in the comparison.
        V back(c.in.size(), 0xEE);
        V cc = c.code;
        rleDecompress(cc.data(), static_cast<int>(cc.size()), back.data(), static_cast<int>(back.size()));
        EXPECT_EQ(back, c.in);
    }
}

TEST(MaskRle, EmptyMillionPixelMask)
{
    BinaryImage m(1000, 1000);
    int n = 0;
    std::unique_ptr<unsigned char[]> c(rleCompress(m.getData(), 125000, &n));
    EXPECT_EQ(n, 1954) << "976 runs of 128 and one of 72";
    EXPECT_EQ(c[0], 0xFF);
    EXPECT_EQ(c[1952], 0x80 | 71);
}

TEST(MaskRle, ProjectMaskRoundTrip)
{
    std::mt19937 rng(3);
    BinaryImage m(517, 203);
    for (int y = 0; y < 203; ++y)
        for (int x = 0; x < 517; ++x)
            m.setPixel(x, y, (x / 37 + y / 11) % 3 == 0 || rng() % 50 == 0);
    const int len = m.getBytesPerLine() * m.getHeight();
    int n = 0;
    std::unique_ptr<unsigned char[]> c(rleCompress(m.getData(), len, &n));
    // Worst case is all literals, with one header per started 128 bytes: 65 * 203 = 13195 bytes
    // may grow by 104.
    EXPECT_LE(n, len + (len + 127) / 128);
    BinaryImage r(517, 203);
    rleDecompress(c.get(), n, r.getData(), len);
    EXPECT_EQ(std::vector<unsigned char>(r.getData(), r.getData() + len),
              std::vector<unsigned char>(m.getData(), m.getData() + len));
}

TEST(MaskRle, TruncatedCodeFillsUpToLastCompletePacket)
{
    // Run of 4, literal of 3, run of 5.
    std::vector<unsigned char> c = {0x83, 7, 0x02, 1, 2, 3, 0x84, 9};
    for (int cut = 0; cut <= static_cast<int>(c.size()); ++cut) {
        std::vector<unsigned char> dst(12, 0);
        rleDecompress(c.data(), cut, dst.data(), 12);
        // The packets end at code bytes 2, 6 and 8. A cut at 5 leaves the literal one byte short,
        // so only the first four output bytes are filled.
        const int filled = cut >= 8 ? 12 : cut >= 6 ? 7 : cut >= 2 ? 4 : 0;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(dst[i] != 0, i < filled) << "cut " << cut << " byte " << i;
    }
    // A run longer than the bytes still missing stops the expansion.
    std::vector<unsigned char> dst(3, 0);
    rleDecompress(c.data(), 8, dst.data(), 3);
    EXPECT_EQ(dst, std::vector<unsigned char>(3, 0));
}

} // namespace
} // namespace orx
