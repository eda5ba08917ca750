#include "core/detection/detection_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

using orx::OxDetection::byteImage;
using orx::OxDetection::floatImage;
using Img = std::unique_ptr<byteImage>;

Img filled(int w, int h, uint8_t v)
{
    Img im(new byteImage(w, h));
    std::memset(im->pixels, v, static_cast<size_t>(w) * h);
    return im;
}

TEST(DetectionImage, Sizes)
{
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{0, 5, 1, 5}, {5, 0, 5, 1}, {-3, 2, 1, 2}, {7, 3, 7, 3}};
    for (const Case& c : cases) {
        byteImage im(c.w, c.h);
        EXPECT_EQ(im.width, c.ew);
        EXPECT_EQ(im.height, c.eh);
    }
    EXPECT_THROW(floatImage(0, 3), std::bad_alloc);
    EXPECT_THROW(floatImage(3, -1), std::bad_alloc);
    // Hostile sizes beyond the allocator's range fail cleanly.
    EXPECT_THROW(byteImage(70000, 70000), std::bad_alloc);
    EXPECT_THROW(floatImage(40000, 40000), std::bad_alloc);
    floatImage f(4, 2);
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 2);
}

TEST(DetectionImage, SpreadLevels)
{
    struct Case {
        int w, h;
        uint8_t value;
        uint8_t expected;
    } cases[] = {
        {10, 10, 0, 3}, {10, 10, 1, 24}, {10, 10, 200, 24}, {10, 10, 255, 24}, // >= 100 pixels, one grey
        {9, 9, 0, 3}, {9, 9, 255, 24}, {9, 9, 128, 14},                       // < 100: full range onto 3..24
    };
    for (const Case& c : cases) {
        Img im = filled(c.w, c.h, c.value);
        im->spreadLevelsTo(3, 24);
        for (int i = 0; i < c.w * c.h; ++i)
            ASSERT_EQ(im->pixels[i], c.expected) << int(c.value) << " " << c.w << "x" << c.h;
    }
    // A ramp over 0..255 spreads onto the whole target range, monotonically.
    Img ramp(new byteImage(256, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            ramp->at(x, y) = static_cast<uint8_t>(x);
    ramp->spreadLevelsTo(3, 24);
    EXPECT_EQ(ramp->at(0, 0), 3);
    EXPECT_EQ(ramp->at(255, 0), 24);
    for (int x = 1; x < 256; ++x)
        EXPECT_GE(ramp->at(x, 0), ramp->at(x - 1, 0));
}

TEST(DetectionImage, EdgeDetect)
{
    Img flat = filled(6, 5, 77);
    Img e(flat->edgeDetect());
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(e->pixels[i], 0);

    // Vertical step: columns 0..2 are 0, columns 3..5 are 20.
    Img step = filled(6, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 3; x < 6; ++x)
            step->at(x, y) = 20;
    Img s(step->edgeDetect());
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(s->at(1, y), 0);
        EXPECT_EQ(s->at(2, y), 60); // three right-hand samples on the step
        EXPECT_EQ(s->at(3, y), 60); // minus (20 + 20 + 20 + 20), plus 20
        EXPECT_EQ(s->at(4, y), 0);
        EXPECT_EQ(s->at(0, y), s->at(1, y)); // border copies
        EXPECT_EQ(s->at(5, y), s->at(4, y));
    }
    // Limited at 255.
    Img strong = filled(3, 3, 0);
    strong->at(2, 0) = strong->at(2, 1) = strong->at(2, 2) = strong->at(1, 2) = 255;
    Img st(strong->edgeDetect());
    EXPECT_EQ(st->at(1, 1), 255);
    // Too small for the kernel: zeros, no overrun.
    Img tiny = filled(2, 1, 9);
    Img t(tiny->edgeDetect());
    EXPECT_EQ(t->at(0, 0), 0);
    EXPECT_EQ(t->at(1, 0), 0);
}

TEST(DetectionImage, MaximumFilter)
{
    Img im = filled(5, 5, 1);
    im->at(2, 2) = 9;
    im->at(0, 4) = 5;
    Img m(im->maximumFilter1x1());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            int expected = 1;
            if (x <= 1 && y >= 3)
                expected = 5;
            if (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1)
                expected = 9;
            EXPECT_EQ(m->at(x, y), expected) << x << "," << y;
        }
    // The receiver holds the horizontal pass.
    EXPECT_EQ(im->at(1, 2), 9);
    EXPECT_EQ(im->at(2, 1), 1);
    EXPECT_EQ(im->at(1, 4), 5);
    Img one = filled(1, 1, 4);
    Img o(one->maximumFilter1x1());
    EXPECT_EQ(o->at(0, 0), 4);
}

TEST(DetectionImage, MakeBorder)
{
    Img im(new byteImage(7, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            im->at(x, y) = static_cast<uint8_t>(10 * y + x + 1);
    Img copy(im->makeBorder101(0));
    ASSERT_EQ(copy->width, 7);
    EXPECT_EQ(std::memcmp(copy->pixels, im->pixels, 21), 0);

    const int b = 25;
    Img bord(im->makeBorder101(b));
    ASSERT_EQ(bord->width, 57);
    ASSERT_EQ(bord->height, 53);
    for (int y = 0; y < 3; ++y) {
        const uint8_t* row = bord->line(y + b);
        for (int k = 1; k <= b; ++k) {
            const int left = k - 1 < 7 ? im->at(k - 1, y) : 0;
            const int right = 7 - 1 - k > 0 ? im->at(7 - 1 - k, y) : 0;
            EXPECT_EQ(row[b - k], left) << "left " << k;
            EXPECT_EQ(row[b + 6 + k], right) << "right " << k;
        }
        EXPECT_EQ(row[b - 8], 0); // distance 8 and more on the left
        EXPECT_EQ(row[b + 6 + 6], 0); // distance 6 and more on the right
        EXPECT_NE(row[b + 6 + 5], 0);
    }
    // Rows above repeat the widened rows 0, 1, 2, then zeros; below: rows 1, 0, then zeros.
    EXPECT_EQ(std::memcmp(bord->line(b - 1), bord->line(b), 57), 0);
    EXPECT_EQ(std::memcmp(bord->line(b - 3), bord->line(b + 2), 57), 0);
    EXPECT_EQ(bord->line(b - 4)[b], 0);
    EXPECT_EQ(std::memcmp(bord->line(b + 3), bord->line(b + 1), 57), 0);
    EXPECT_EQ(std::memcmp(bord->line(b + 4), bord->line(b), 57), 0);
    EXPECT_EQ(bord->line(b + 5)[b], 0);
}

TEST(DetectionImage, Gauss)
{
    Img im = filled(9, 8, 255);
    byteImage::gauss5x5(im.get());
    EXPECT_EQ(im->at(4, 4), 255);
    EXPECT_EQ(im->at(2, 2), 255);
    // Corner: (6 + 4 + 1)^2 = 121 of 256 of the weight lies inside.
    EXPECT_EQ(im->at(0, 0), (121 * 255 + 128) / 256);
    EXPECT_EQ(im->at(1, 4), ((6 + 4 + 4 + 1) * 16 * 255 + 128) / 256);
    for (int i = 0; i < 9; ++i) {
        EXPECT_LT(im->at(i, 0), 255);
        EXPECT_LT(im->at(i, 1), 255);
        EXPECT_LT(im->at(i, 7), 255);
    }
    // One bright pixel gives the binomial kernel (every output from the unsmoothed input).
    Img dot = filled(9, 9, 0);
    dot->at(4, 4) = 255;
    byteImage::gauss5x5(dot.get());
    EXPECT_EQ(dot->at(4, 4), (36 * 255 + 128) / 256);
    EXPECT_EQ(dot->at(3, 4), (24 * 255 + 128) / 256);
    EXPECT_EQ(dot->at(2, 2), (1 * 255 + 128) / 256);
}

TEST(DetectionImage, Interpol)
{
    Img im(new byteImage(4, 2));
    const uint8_t px[8] = {0, 1, 2, 3, 10, 20, 30, 40};
    std::memcpy(im->pixels, px, 8);
    struct Case {
        float x, y;
        int expected;
    } cases[] = {
        {0, 0, 0}, {1, 1, 20}, {0.5f, 0, 0},   // 0.5 rounds to even
        {2.5f, 0, 2},                           // 2.5 rounds to even
        {3.5f, 0, 3},                           // last column used twice
        {3.5f, 1.5f, 40},                       // last row too
        {0.5f, 0.5f, 8},                        // (0 + 1 + 10 + 20) / 4 = 7.75
        {4.0f, 0, 0}, {0, 2.0f, 0}, {-0.5f, 0, 0}, {0, -0.1f, 0}, {NAN, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(im->interpol(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(DetectionImage, Resize)
{
    Img im(new byteImage(8, 6));
    for (int i = 0; i < 48; ++i)
        im->pixels[i] = static_cast<uint8_t>(i * 5);
    Img same(im->resize(8, 6));
    EXPECT_EQ(std::memcmp(same->pixels, im->pixels, 48), 0);

    Img half(im->resize(4, 3));
    // sx = 2, ox = 0.5: pixel (j, i) samples the 2 x 2 block mean.
    EXPECT_EQ(half->at(0, 0), im->interpol(0.5f, 0.5f));
    EXPECT_EQ(half->at(3, 2), im->interpol(6.5f, 4.5f));

    // Every pixel is the bilinear sample at (j sx + ox, i sy + oy), for
    // shrinking, enlarging and odd ratios alike.
    const int targets[][2] = {{3, 5}, {5, 3}, {13, 11}, {1, 1}, {8, 2}};
    for (const auto& t : targets) {
        Img r(im->resize(t[0], t[1]));
        const float sx = 8.0f / t[0], sy = 6.0f / t[1];
        const float ox = std::max(0.0f, sx / 2 - 0.5f), oy = std::max(0.0f, sy / 2 - 0.5f);
        for (int i = 0; i < t[1]; ++i)
            for (int j = 0; j < t[0]; ++j)
                EXPECT_EQ(r->at(j, i), im->interpol(j * sx + ox, i * sy + oy)) << t[0] << "x" << t[1] << " " << j << "," << i;
    }

    // A zero side becomes 1 and the image is still filled.
    Img line(im->resize(0, 3));
    ASSERT_EQ(line->width, 1);
    ASSERT_EQ(line->height, 3);
    EXPECT_EQ(line->at(0, 0), im->interpol(3.5f, 0.5f));
}

} // namespace
