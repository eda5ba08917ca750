/*
 * Draws pixels, rectangles, lines, polygons and circles into small 32-bit surfaces and then counts
 * or reads the changed words. The drawer is given the addresses of width, height and buffer
 * pointer, so the surface has to outlive it. The top byte of a colour is transparency, with 0 as
 * opaque. The last test runs the same drawing on a QImage, which the drawer follows when it is
 * replaced.
 */
#include "core/editing/lines/line_drawer.h"
#include "core/projection/mapping_transform.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using orx::LineDrawer;
using orx::_tpointd;

// A raw 32-bit surface filled with one word.
struct Surface {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // Kept as a member because the drawer takes the address of this pointer. It refers to the
    // storage of px, so px must not be resized, and a copied Surface would still point at the
    // original's pixels.
    unsigned char* buf = nullptr;
    Surface(int width, int height, uint32_t fill = 0x11000000u) : w(width), h(height), px(size_t(width) * height, fill)
    {
        buf = reinterpret_cast<unsigned char*>(px.data());
    }
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Compares whole words, top byte included, so fill has to be the value the surface was created
    // with.
    int changed(uint32_t fill = 0x11000000u) const
    {
        int n = 0;
        for (uint32_t p : px)
            n += p != fill;
        return n;
    }
};

// The results fit adding one half and cutting towards zero: -1.4 + 0.5 = -0.9 gives column 0,
// while -1.5 + 0.5 = -1 is outside. 1e300 and NaN fit no int and must be dropped before
// conversion.
TEST(LineDrawerPixel, NearestRoundingAndBounds)
{
    Surface s(20, 10);
    LineDrawer d(&s.w, &s.h, &s.buf, false);
    d.setPixel(-1.4, 5, 0x00FFFFFF);
    EXPECT_EQ(s.at(0, 5), 0x11FFFFFFu); // T of the surface kept
    Surface s2(20, 10);
    LineDrawer d2(&s2.w, &s2.h, &s2.buf, false);
    d2.setPixel(-1.5, 5, 0x00FFFFFF);
    d2.setPixel(1e300, 5, 0x00FFFFFF);
    d2.setPixel(std::nan(""), 5, 0x00FFFFFF);
    EXPECT_EQ(s2.changed(), 0);
}

TEST(LineDrawerPixel, AntialiasedWeights)
{
    Surface s(20, 10, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, true);
    // The point is shared among four pixels in 256ths: 0.75 * 0.5 * 256 = 96 for the left column
    // and 0.25 * 0.5 * 256 = 32 for the right.
    d.setPixel(10.25, 4.5, 0x000000FF); // blue channel = weight - rounding of >> 8
    EXPECT_EQ(s.at(10, 4) & 0xFF, (255u * 96) >> 8);
    EXPECT_EQ(s.at(11, 4) & 0xFF, (255u * 32) >> 8);
    EXPECT_EQ(s.at(10, 5) & 0xFF, (255u * 96) >> 8);
    EXPECT_EQ(s.at(11, 5) & 0xFF, (255u * 32) >> 8);
    EXPECT_EQ(s.changed(0), 4);

    Surface e(20, 10, 0);
    LineDrawer de(&e.w, &e.h, &e.buf, true);
    de.setPixel(-0.5, 5, 0x00FFFFFF);
    de.setPixel(3, 10, 0x00FFFFFF);  // y == height
    de.setPixel(19.5, 2, 0x00FFFFFF); // last column: the right share is dropped
    EXPECT_EQ(e.changed(0), 1);
}

TEST(LineDrawerRect, TransparencyAndClipping)
{
    // Right and bottom are exclusive, so 2..4 covers 2 x 2 pixels. Transparency 0x80 leaves weight
    // 255 - 128 = 127, and 255 * 127 >> 8 = 126 = 0x7E. Blending keeps the surface's top byte
    // 0x11, while an opaque colour replaces it.
    struct Row { orx::_trect r; uint32_t colour; int changed; uint32_t pixel; } rows[] = {
        {{2, 2, 4, 4}, 0x00ABCDEF, 4, 0x00ABCDEF},       // opaque writes the word
        {{0, 0, 1, 1}, 0x80FF0000, 1, 0x117E0000},       // weight 127: 255 * 127 >> 8
        {{0, 0, 5, 5}, 0xFFFF0000, 0, 0x11000000},       // invisible
        {{5, 0, 5, 5}, 0x00FFFFFF, 0, 0x11000000},       // right <= left
        {{-9, -9, 99, 99}, 0x00010101, 200, 0x00010101}, // clipped to the surface
    };
    for (const Row& row : rows) {
        Surface s(20, 10);
        LineDrawer d(&s.w, &s.h, &s.buf, true);
        d.drawRect(row.r, static_cast<int>(row.colour));
        EXPECT_EQ(s.changed(), row.changed) << row.r.left << "," << row.r.right;
        EXPECT_EQ(s.at(std::max(row.r.left, 0) % 20, std::max(row.r.top, 0) % 10), row.pixel);
    }
}

// A line from 0 to 3 sets pixels 0, 1 and 2; drawn backwards it sets 3, 2 and 1. In a chain, the
// next line draws the shared point.
TEST(LineDrawerLine, StartDrawnEndNot)
{
    Surface s(10, 4, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, false);
    _tpointd a{0, 0}, b{3, 0};
    d.drawLine(&a, &b, 0x00FFFFFF);
    EXPECT_EQ(s.changed(0), 3);
    EXPECT_NE(s.at(0, 0), 0u);
    EXPECT_EQ(s.at(3, 0), 0u);

    Surface r(10, 4, 0);
    LineDrawer dr(&r.w, &r.h, &r.buf, false);
    dr.drawLine(&b, &a, 0x00FFFFFF);
    EXPECT_EQ(r.at(0, 0), 0u);
    EXPECT_NE(r.at(3, 0), 0u);
    EXPECT_EQ(r.changed(0), 3);
}

// Covers a line of no length, one lying wholly left of the surface and one with a NaN end.
TEST(LineDrawerLine, DegenerateAndOutsideDrawNothing)
{
    Surface s(10, 10, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, true);
    _tpointd p{2, 2}, l0{-20, 1}, l1{-5, 8}, n0{std::nan(""), 0}, n1{5, 5};
    d.drawLine(&p, &p, 0x00FFFFFF);
    d.drawLine(&l0, &l1, 0x00FFFFFF);
    d.drawLine2(&n0, &n1, 0x00FFFFFF);
    EXPECT_EQ(s.changed(0), 0);
}

// Pixels at odd steps have their colour bits inverted, so drawing the same line again restores
// them without a saved background.
TEST(LineDrawerLine, FocusLineInvertsOddStepsAndUndoes)
{
    Surface s(10, 2, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, false);
    _tpointd a{0, 0}, b{6, 0};
    d.drawFocusLine(&a, &b);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(s.at(x, 0), (x == 1 || x == 3 || x == 5) ? 0xFFFFFFu : 0u) << x;
    d.drawFocusLine(&a, &b);
    EXPECT_EQ(s.changed(0), 0);
}

// A segment 780 pixels wide exceeds the jump limit of 100 and is left out, while one of 50 is
// drawn. The surface is not reset, so the count staying at 50 shows that the segment crossing row
// limit 10 and the single point add nothing.
TEST(LineDrawerPolygon, JumpAndRowLimits)
{
    Surface s(800, 20, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, false);
    std::vector<orx::_t2DR> seam{{10, 5, 0}, {790, 5, 0}};
    d.drawPolygon(seam, false, 0x00FFFFFF, false, true, 100, false, 0);
    EXPECT_EQ(s.changed(0), 0);
    std::vector<orx::_t2DR> near{{10, 5, 0}, {60, 5, 0}};
    d.drawPolygon(near, false, 0x00FFFFFF, false, true, 100, false, 0);
    EXPECT_EQ(s.changed(0), 50);
    std::vector<orx::_t2DR> low{{10, 8, 0}, {60, 15, 0}};
    d.drawPolygon(low, false, 0x00FFFFFF, false, false, 0, true, 10);
    EXPECT_EQ(s.changed(0), 50);
    std::vector<orx::_t2DR> one{{10, 8, 0}};
    d.drawPolygon(one, true, 0x00FFFFFF, true, false, 0, false, 0);
    EXPECT_EQ(s.changed(0), 50);
}

TEST(LineDrawerCircle, InvertTwiceRestoresAndZeroRadiusIsOnePixel)
{
    Surface s(40, 40, 0);
    LineDrawer d(&s.w, &s.h, &s.buf, false);
    _tpointd c{20, 20};
    d.invertCircle(&c, 0);
    EXPECT_EQ(s.changed(0), 1);
    EXPECT_EQ(s.at(20, 20), 0xFFFFFFu);
    d.invertCircle(&c, 0);
    d.invertCircle(&c, 12.5);
    d.invertCircle(&c, 12.5);
    EXPECT_EQ(s.changed(0), 0);
    // Neither radius can be walked pixel by pixel; these calls only have to return.
    d.invertCircle(&c, std::numeric_limits<double>::infinity());
    d.drawCircle2(&c, 1e30, 0x00FFFFFF);
}

TEST(LineDrawerQt, FollowsTheImageAndRefusesOtherDepths)
{
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    orx::LineDrawerQt d(&img, false);
    d.setPixel(3, 2, 0x00FF0000);
    EXPECT_EQ(img.pixel(3, 2), 0xFFFF0000u);
    EXPECT_EQ(static_cast<uint32_t>(d.getPixel(3, 2)), 0xFFFF0000u);
    EXPECT_EQ(d.getPixel(-1, 0), 0);
    img = QImage(40, 40, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    // (30, 30) lies outside the first 16 x 8 image, so it can only appear if size and buffer are
    // read afresh after the replacement.
    d.setPixel(30, 30, 0x0000FF00);
    EXPECT_EQ(img.pixel(30, 30), 0xFF00FF00u);

    // This format has one byte per pixel. Writing four-byte words would run past its rows, so the
    // drawer must leave it alone.
    QImage gray(8, 8, QImage::Format_Grayscale8);
    gray.fill(0);
    orx::LineDrawerQt g(&gray, true);
    g.drawRect({0, 0, 8, 8}, 0x00FFFFFF);
    EXPECT_EQ(gray.pixelColor(0, 0).red(), 0);
}

} // namespace
