// The pixel work of the effects module on small row sets.

#include "platform/effects/effect_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace orx::effects;

// Source and target images of 8-bit B, G, R, A rows.
struct Pair {
    int w, h;
    std::vector<uint8_t> src, dst;
    // dst takes its size from src, which works because members are initialised in declaration
    // order and src is declared first.
    Pair(int width, int height) : w(width), h(height), src(static_cast<size_t>(4) * width * height), dst(src.size(), 0) {}
    RowAccess access()
    {
        RowAccess a;
        a.width = w;
        a.height = h;
        a.bytesPerPixel = 4;
        // The callbacks reach the rows through this pointer, so the Pair must stay alive and in
        // place while the access is used.
        a.ctx = this;
        a.source = [](void* c, int y) { auto* p = static_cast<Pair*>(c); return y >= 0 && y < p->h ? &p->src[static_cast<size_t>(4) * p->w * y] : nullptr; };
        a.target = [](void* c, int y) { auto* p = static_cast<Pair*>(c); return y >= 0 && y < p->h ? &p->dst[static_cast<size_t>(4) * p->w * y] : nullptr; };
        return a;
    }
    uint8_t* px(std::vector<uint8_t>& v, int x, int y) { return &v[4 * (static_cast<size_t>(y) * w + x)]; }
};

TEST(EffectFilters, BrightnessAndContrastFollowTheirFormula)
{
    // The expected values fit a scale about mid-grey: contrast 50 on 100 gives (100 - 127.5) * 1.5
    // + 127.5 = 86.25, so 86. Brightness 50 adds half the range, taking 10 to 137.5, rounded to
    // 138. Results beyond 0 to 255 are clamped.
    struct Case {
        int brightness, contrast, in, out;
    } cases[] = {
        {0, 0, 77, 77}, {0, 50, 100, 86}, {0, 100, 200, 255},
        {50, 0, 10, 138}, {-100, 0, 200, 0}, {0, -100, 3, 128}, {100, 100, 200, 255},
    };
    for (const Case& c : cases) {
        Pair p(1, 1);
        p.src = {static_cast<uint8_t>(c.in), static_cast<uint8_t>(c.in), static_cast<uint8_t>(c.in), 200};
        BrightnessContrastParams bc;
        bc.brightness = c.brightness;
        bc.contrast = c.contrast;
        // The region is left, top, right, bottom: right is one past the last column, but bottom is
        // the last row itself, so a single pixel is 0, 0, 1, 0.
        ASSERT_TRUE(brightnessContrast(p.access(), bc, 0, 0, 1, 0));
        EXPECT_EQ(p.dst[0], c.out) << c.brightness << "/" << c.contrast << " on " << c.in;
        EXPECT_EQ(p.dst[3], 200) << "transparency copied";
    }
}

TEST(EffectFilters, FlatImagesStayFlatAndEdgesAreSharpenedAndBlurred)
{
    Pair flat(20, 20);
    for (size_t i = 0; i < flat.src.size(); ++i) flat.src[i] = i % 4 == 3 ? 255 : 90;
    SharpenParams sp;
    sp.amount = 300;
    ASSERT_TRUE(sharpen(flat.access(), sp, 0, 0, 20, 19));
    // Comparing whole buffers covers the border pixels too, which would change if neighbours
    // outside the image counted as black.
    EXPECT_EQ(flat.dst, flat.src);
    BlurParams bp;
    bp.radius = 4.0f;
    ASSERT_TRUE(gaussianBlur(flat.access(), bp, 0, 0, 20, 19));
    EXPECT_EQ(flat.dst, flat.src);

    Pair edge(20, 3); // dark left half, bright right half
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c) edge.px(edge.src, x, y)[c] = c == 3 ? 255 : (x < 10 ? 50 : 200);
    ASSERT_TRUE(sharpen(edge.access(), sp, 0, 0, 20, 2));
    // Columns 9 and 10 meet at the step; sharpening overshoots there, pushing the dark side below
    // 50 and the bright side above 200.
    EXPECT_LT(edge.px(edge.dst, 9, 1)[0], 50);
    EXPECT_GT(edge.px(edge.dst, 10, 1)[0], 200);
    // The blur reads src, not the sharpened dst, so it starts from the plain 50 to 200 step and
    // pulls both sides inwards.
    ASSERT_TRUE(gaussianBlur(edge.access(), bp, 0, 0, 20, 2));
    EXPECT_GT(edge.px(edge.dst, 9, 1)[0], 50);
    EXPECT_LT(edge.px(edge.dst, 10, 1)[0], 200);
}

TEST(EffectFilters, BadRegionsAndParametersAreRefusedOrClamped)
{
    Pair p(4, 4);
    BrightnessContrastParams bc;
    EXPECT_FALSE(brightnessContrast(p.access(), bc, 0, 2, 4, 1)) << "top after bottom";
    EXPECT_FALSE(brightnessContrast(p.access(), bc, 0, 0, 4, 4)) << "bottom outside";
    EXPECT_FALSE(brightnessContrast(p.access(), bc, 0, -1, 4, 2)) << "top outside";
    RowAccess none = p.access();
    none.bytesPerPixel = 3;
    // The region is valid here, leaving the three-byte pixel as the reason for refusal.
    EXPECT_FALSE(brightnessContrast(none, bc, 0, 0, 4, 3));

    BlurParams blur;
    // NaN compares false with every number, so range comparisons alone need not catch it; the
    // radius must come back as 2.
    blur.radius = std::nanf("");
    clampParams(blur);
    EXPECT_FLOAT_EQ(blur.radius, 2.0f);
    blur.radius = 1e9f;
    clampParams(blur);
    EXPECT_EQ(blurReach(blur), 16);
    SharpenParams sp;
    sp.amount = -7;
    clampParams(sp);
    EXPECT_EQ(sp.amount, 0);
    bc.brightness = 1000;
    bc.contrast = -1000;
    clampParams(bc);
    EXPECT_EQ(bc.brightness, 100);
    EXPECT_EQ(bc.contrast, -100);
}

} // namespace
