#include "core/image/byte_luts.h"
#include "core/image/image_buffer.h"
#include "core/image/samplers.h"

#include "tests/support/synthetic_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace orx;
using orx::test::makeImage;
using orx::test::px16;
using orx::test::px8;

enum class Kind { Bilinear, BilinearAlpha, Bicubic, BilinearWrap, BilinearAlphaWrap, BicubicWrap };
const Kind kAllKinds[] = {Kind::Bilinear,     Kind::BilinearAlpha,     Kind::Bicubic,
                          Kind::BilinearWrap, Kind::BilinearAlphaWrap, Kind::BicubicWrap};

template <typename Pixel>
Pixel sample(const tbaseImageData& img, Kind k, double x, double y)
{
    Pixel p{};
    switch (k) {
    case Kind::Bilinear: img.pixelBilinearRGBAi(x, y, p); break;
    case Kind::BilinearAlpha: img.pixelBilinearAlphaRGBAi(x, y, p); break;
    case Kind::Bicubic: img.pixelBicubicRGBAi(x, y, p); break;
    case Kind::BilinearWrap: img.pixelBilinearWrapHorzRGBAi(x, y, p); break;
    case Kind::BilinearAlphaWrap: img.pixelBilinearAlphaWrapHorzRGBAi(x, y, p); break;
    case Kind::BicubicWrap: img.pixelBicubicWrapHorzRGBAi(x, y, p); break;
    }
    return p;
}

bool wraps(Kind k)
{
    return k == Kind::BilinearWrap || k == Kind::BilinearAlphaWrap || k == Kind::BicubicWrap;
}

template <typename Pixel>
Pixel allMax()
{
    Pixel p;
    for (auto& c : p.v)
        c = static_cast<typename Pixel::channel_type>(Pixel::maxValue);
    return p;
}

template <typename Pixel>
std::unique_ptr<tbaseImageData> patternImage(int w, int h)
{
    auto img = makeImage(w, h, Pixel::pixelType);
    test::fillPattern(*img, 7);
    return img;
}

template <typename Pixel>
class Samplers : public ::testing::Test {};
using PixelTypes = ::testing::Types<RGBA8, RGBA16>;
TYPED_TEST_SUITE(Samplers, PixelTypes);

template <typename Pixel>
Pixel& pixelAt(tbaseImageData& img, int x, int y)
{
    return reinterpret_cast<Pixel*>(img.rows[y])[x];
}

TYPED_TEST(Samplers, OutsideTheImageGivesAllMaximum)
{
    using P = TypeParam;
    auto img = patternImage<P>(5, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y;
        bool insideWhenWrapping;
    } cases[] = {{5.0, 0.0, true}, // x = width: the wrapping forms snap it back
                 {-0.001, 1.0, false}, {2.0, -0.001, false}, {2.0, 4.0, false}, {5.001, 1.0, false},
                 {-3.0, 1.0, false},   {nan, 1.0, false},    {1.0, nan, false}, {1e300, 1.0, false}};
    for (Kind k : kAllKinds)
        for (const auto& c : cases) {
            const bool inside = wraps(k) && c.insideWhenWrapping;
            P p = sample<P>(*img, k, c.x, c.y);
            if (inside)
                EXPECT_NE(p, allMax<P>()) << int(k) << " at " << c.x;
            else
                EXPECT_EQ(p, allMax<P>()) << int(k) << " at " << c.x << "," << c.y;
        }
}

TYPED_TEST(Samplers, IntegerPositionsReturnThePixel)
{
    using P = TypeParam;
    auto img = patternImage<P>(7, 5);
    for (Kind k : kAllKinds)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(sample<P>(*img, k, x, y), pixelAt<P>(*img, x, y)) << int(k) << " at " << x << "," << y;
}

TYPED_TEST(Samplers, HorizontalWrapJoinsLastAndFirstColumn)
{
    using P = TypeParam;
    const int M = P::maxValue;
    auto img = makeImage(4, 2, P::pixelType);
    test::fillUniform(*img, 0, 0, 0, 0);
    for (int y = 0; y < 2; ++y) {
        pixelAt<P>(*img, 0, y).v[0] = static_cast<typename P::channel_type>(M);     // first column bright
        pixelAt<P>(*img, 3, y).v[0] = static_cast<typename P::channel_type>(M / 5); // last column dark
    }
    // Just past the right edge snaps to width - 0.00001: almost all first column.
    P snapped = sample<P>(*img, Kind::BilinearWrap, 4.000005, 0.0);
    P inside = sample<P>(*img, Kind::BilinearWrap, 4 - 0.00001, 0.0);
    EXPECT_EQ(snapped, inside);
    EXPECT_GT(snapped.v[0], M * 0.99);
    // Halfway between the last and the first column.
    P half = sample<P>(*img, Kind::BilinearWrap, 3.5, 0.0);
    EXPECT_EQ(half.v[0], static_cast<int>(M / 5 * 0.5f + M * 0.5f));
    // The plain form keeps the last column at the right edge.
    EXPECT_EQ(sample<P>(*img, Kind::Bilinear, 3.5, 0.0).v[0], M / 5);
    // Just left of 0 snaps onto column 0.
    EXPECT_EQ(sample<P>(*img, Kind::BilinearWrap, -0.000005, 0.0), pixelAt<P>(*img, 0, 0));
    // Bicubic at column 0: the column left of it is the last column, not the centre.
    P cubicWrap = sample<P>(*img, Kind::BicubicWrap, 0.5, 0.0);
    P cubicPlain = sample<P>(*img, Kind::Bicubic, 0.5, 0.0);
    const double k15 = detail::keysKernel(1.5), k05 = detail::keysKernel(0.5);
    // Taps: columns 3 (M/5), 0 (M), 1 (0), 2 (0) with wrap; with no wrap the
    // column outside counts as the centre (M).
    EXPECT_EQ(cubicWrap.v[0], static_cast<int>(std::clamp((M / 5) * k15 + M * k05, 0.0, double(M)) + 0.5));
    EXPECT_EQ(cubicPlain.v[0], static_cast<int>(std::clamp(M * k15 + M * k05, 0.0, double(M)) + 0.5));
}

TYPED_TEST(Samplers, TransparentNeighboursDoNotBleed)
{
    using P = TypeParam;
    using C = typename P::channel_type;
    const C M = static_cast<C>(P::maxValue);
    const C v = static_cast<C>(P::maxValue / 3);
    // One row: fully transparent black on the left, opaque colour on the right.
    auto img = makeImage(2, 1, P::pixelType);
    pixelAt<P>(*img, 0, 0) = P{{0, 0, 0, M}};
    pixelAt<P>(*img, 1, 0) = P{{v, C(v / 2), C(v / 4), 0}};
    P plain = sample<P>(*img, Kind::Bilinear, 0.5, 0.0);
    P alpha = sample<P>(*img, Kind::BilinearAlpha, 0.5, 0.0);
    EXPECT_EQ(plain, (P{{v, C(v / 2), C(v / 4), M}})); // T taken from the left neighbour
    EXPECT_EQ(alpha, (P{{v, C(v / 2), C(v / 4), 0}}));

    // All four neighbours fully transparent.
    auto clear = makeImage(3, 3, P::pixelType);
    test::fillUniform(*clear, 5, 6, 7, M);
    for (Kind k : {Kind::Bilinear, Kind::BilinearAlpha, Kind::BilinearWrap})
        EXPECT_EQ(sample<P>(*clear, k, 0.3, 0.6), allMax<P>());

    // 2 x 2 with the top-right transparent: top = P00, bottom = mix of P01, P11.
    auto quad = makeImage(2, 2, P::pixelType);
    const C a = C(M / 10), b = C(M / 5), c = C(M / 20);
    pixelAt<P>(*quad, 0, 0) = P{{a, a, a, 0}};
    pixelAt<P>(*quad, 1, 0) = P{{M, M, M, M}};
    pixelAt<P>(*quad, 0, 1) = P{{b, b, b, 0}};
    pixelAt<P>(*quad, 1, 1) = P{{c, c, c, 0}};
    P q = sample<P>(*quad, Kind::Bilinear, 0.5, 0.5);
    const float bottom = b + (float(c) - float(b)) * 0.5f;
    EXPECT_EQ(q.v[0], static_cast<C>(a + (bottom - a) * 0.5f));
    EXPECT_EQ(q.v[3], 0);

    // Partly transparent neighbours take part in the mix.
    pixelAt<P>(*quad, 1, 0) = P{{M, M, M, C(M / 2)}};
    P part = sample<P>(*quad, Kind::BilinearAlpha, 0.5, 0.0);
    EXPECT_EQ(part.v[0], static_cast<C>(a + (float(M) - a) * 0.5f));
    EXPECT_EQ(part.v[3], static_cast<C>((M / 2) * 0.5f));
}

TYPED_TEST(Samplers, BicubicEdgesAndClamping)
{
    using P = TypeParam;
    using C = typename P::channel_type;
    const int M = P::maxValue;

    // Uniform opaque image: any position gives the uniform value (weights sum to 1).
    auto flat = makeImage(6, 6, P::pixelType);
    test::fillUniform(*flat, C(M / 3), C(M / 2), C(M / 7), 0);
    for (double x : {0.0, 0.25, 2.7, 5.9})
        for (double y : {0.0, 0.5, 3.3, 5.99}) {
            P p = sample<P>(*flat, Kind::Bicubic, x, y);
            EXPECT_EQ(p, (P{{C(M / 3), C(M / 2), C(M / 7), 0}})) << x << "," << y;
        }

    // First row: the missing row above and the one below the last row count as the centre.
    auto two = makeImage(1, 2, P::pixelType);
    const C lo = C(M * 100 / 255), hi = C(M * 200 / 255);
    pixelAt<P>(*two, 0, 0) = P{{lo, lo, lo, 0}};
    pixelAt<P>(*two, 0, 1) = P{{hi, hi, hi, 0}};
    P p = sample<P>(*two, Kind::Bicubic, 0.0, 0.5);
    // Rows -1, 0, 1, 2 weighted K(1.5), K(0.5), K(0.5), K(1.5) = -0.09375, 0.59375, ...
    const double expected = lo * (-0.09375 + 0.59375 - 0.09375) + hi * 0.59375;
    EXPECT_EQ(p.v[0], static_cast<C>(static_cast<int>(expected + 0.5)));

    // A hard edge overshoots; the result is clamped to 0 and M.
    auto edge = makeImage(6, 1, P::pixelType);
    const C m = C(M);
    for (int x = 0; x < 6; ++x)
        pixelAt<P>(*edge, x, 0) = x < 2 ? P{{0, 0, 0, 0}} : P{{m, m, m, 0}};
    EXPECT_EQ(sample<P>(*edge, Kind::Bicubic, 2.25, 0.0).v[0], m); // about 1.105 M unclamped
    for (int x = 0; x < 6; ++x)
        pixelAt<P>(*edge, x, 0) = x < 2 ? P{{m, m, m, 0}} : P{{0, 0, 0, 0}};
    EXPECT_EQ(sample<P>(*edge, Kind::Bicubic, 2.25, 0.0).v[0], 0); // about -0.105 M unclamped

    // A fully transparent tap contributes the centre's value; T is the centre's.
    auto holey = makeImage(5, 5, P::pixelType);
    test::fillUniform(*holey, C(M / 4), C(M / 4), C(M / 4), 0);
    pixelAt<P>(*holey, 3, 2) = P{{0, 0, 0, m}};
    pixelAt<P>(*holey, 2, 2).v[3] = C(M / 8);
    P h = sample<P>(*holey, Kind::Bicubic, 2.4, 2.6);
    EXPECT_EQ(h, (P{{C(M / 4), C(M / 4), C(M / 4), C(M / 8)}}));
}

TYPED_TEST(Samplers, BilinearMixOfOpaquePixels)
{
    using P = TypeParam;
    using C = typename P::channel_type;
    auto img = makeImage(2, 2, P::pixelType);
    const int M = P::maxValue;
    pixelAt<P>(*img, 0, 0) = P{{C(M / 10), 0, 0, 0}};
    pixelAt<P>(*img, 1, 0) = P{{C(M / 2), 0, 0, 0}};
    pixelAt<P>(*img, 0, 1) = P{{C(M / 5), 0, 0, 0}};
    pixelAt<P>(*img, 1, 1) = P{{C(M), 0, 0, 0}};
    const float fx = 0.25f, fy = 0.75f;
    const float want = M * fx * fy + (M / 5) * fy * (1 - fx) + (M / 2) * fx * (1 - fy) + (M / 10) * (1 - fy) * (1 - fx);
    EXPECT_EQ(sample<P>(*img, Kind::Bilinear, 0.25, 0.75).v[0], static_cast<C>(want));
    // Right and bottom edges: the missing neighbour is the pixel itself.
    EXPECT_EQ(sample<P>(*img, Kind::Bilinear, 1.5, 1.5).v[0], C(M));
}

TEST(ByteLUTs, TablesMatchTheirDefinitions)
{
    ByteLUTs::initLUTs();
    EXPECT_EQ(ByteLUTs::div255[65025], 255);
    EXPECT_EQ(ByteLUTs::div255[127], 0);
    EXPECT_EQ(ByteLUTs::div255[128], 1);
    EXPECT_EQ(ByteLUTs::div255[65535], (65535 + 127) / 255 % 256);
    // For every pair of bytes: the product, and the product / 255 rounded to nearest.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            const int prod = ByteLUTs::mul[256 * i + j];
            ASSERT_EQ(prod, i * j);
            ASSERT_EQ(ByteLUTs::div255[prod], static_cast<int>(std::lround(i * j / 255.0))) << i << " x " << j;
        }
    // Keys weights: exact at t = 0, and the worked values at t = 0.5; every row sums to 1.
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[0][0], 0.0);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[0][1], 1.0);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[0][2], 0.0);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[0][3], 0.0);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[256][0], -0.09375);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[256][1], 0.59375);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[256][2], 0.59375);
    EXPECT_DOUBLE_EQ(ByteLUTs::bicubic[256][3], -0.09375);
    for (int i = 0; i < 512; ++i) {
        const double* w = ByteLUTs::bicubic[i];
        ASSERT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12) << i;
    }
}

} // namespace
