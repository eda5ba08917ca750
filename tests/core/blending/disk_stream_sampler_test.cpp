// Conversions of disk-streamed images and the samplers over them.

#include "core/blending/binary_image.h"
#include "core/blending/disk_stream_samplers.h"
#include "tests/core/blending/ds_fixture.h"

#include <cstring>
#include <vector>
#include "core/image/thread_pool.h"

namespace orx::test {
namespace {

// Checks the samplers that read pixels through locked lines of disk-streamed images, and the
// conversions between image formats. Small images are written with put, read back with get and
// sampled at chosen positions; the expected colours are recomputed here or taken from the source
// pixels. In the fourth channel 0 is opaque and the maximum is transparent, and a sample without
// usable data has the maximum in all four channels. Later tests compare one thread with eight and
// a row of samples with single samples, and check which lines the line cache keeps locked. Each
// getLine needs its unlockLine, since a locked block cannot leave memory.
template <typename P>
void put(OxRenderer::DiskStreamImage& im, int x, int y, P p)
{
    // Passing false asks for a writable line, true for a read-only one.
    unsigned char* line = im.getLine(y, false);
    std::memcpy(line + x * sizeof(P), &p, sizeof(P));
    im.unlockLine(y);
}

template <typename P>
P get(OxRenderer::DiskStreamImage& im, int x, int y)
{
    P p;
    const unsigned char* line = im.getLine(y, true);
    // The pixel is copied out before the unlock, because the block may leave memory afterwards.
    std::memcpy(&p, line + x * sizeof(P), sizeof(P));
    im.unlockLine(y);
    return p;
}

// Builds a pixel in the order blue, green, red, transparency. The casts do not clamp, so the
// arguments must already fit the channel type.
template <typename P>
P pix(int b, int g, int r, int t)
{
    using C = typename P::channel_type;
    return P{{static_cast<C>(b), static_cast<C>(g), static_cast<C>(r), static_cast<C>(t)}};
}

// A 6 x 4 image of distinct opaque pixels, in both working formats.
template <typename P>
std::unique_ptr<OxRenderer::DiskStreamImage> ramp()
{
    auto im = std::make_unique<OxRenderer::DiskStreamImage>(6, 4, P::pixelType, 0, 1);
    // Scales the 8-bit values by 256 for 16-bit pixels; the largest, 200, becomes 51200 and still
    // fits.
    const int s = P::maxValue == 255 ? 1 : 256;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            put(*im, x, y, pix<P>((10 * x + y) * s, (40 + 20 * y) * s, (200 - 30 * x) * s, 0));
    return im;
}

using Member8 = void (tImageTransform<OxRenderer::DiskStreamImage>::*)(double, double, RGBA8&);
using Member16 = void (tImageTransform<OxRenderer::DiskStreamImage>::*)(double, double, RGBA16&);
using TI = tImageTransform<OxRenderer::DiskStreamImage>;

// One row of the sampler table. The pixel type is part of the member pointer's type, so the 16-bit
// samplers need a struct of their own.
struct Sampler8 {
    const char* name;
    Member8 f;
    // Selects the expected result just left of column 0: a wrapping sampler snaps onto the column,
    // the others return no data.
    bool wrap;
};
struct Sampler16 {
    const char* name;
    Member16 f;
    bool wrap;
};

const Sampler8 kSamplers8[] = {
    {"bilinear", &TI::pixelBilinearRGBAi<RGBA8>, false},
    {"bilinearAlpha", &TI::pixelBilinearAlphaRGBAi<RGBA8>, false},
    {"bicubic", &TI::pixelBicubicRGBAi<RGBA8>, false},
    {"bilinearWrap", &TI::pixelBilinearWrapHorzRGBAi<RGBA8>, true},
    {"bilinearAlphaWrap", &TI::pixelBilinearAlphaWrapHorzRGBAi<RGBA8>, true},
    {"bicubicWrap", &TI::pixelBicubicWrapHorzRGBAi<RGBA8>, true},
    {"nearestWrap", &TI::pixelNearestWrap, true},
};
const Sampler16 kSamplers16[] = {
    {"bilinear", &TI::pixelBilinearRGBAi<RGBA16>, false},
    {"bilinearAlpha", &TI::pixelBilinearAlphaRGBAi<RGBA16>, false},
    {"bicubic", &TI::pixelBicubicRGBAi<RGBA16>, false},
    {"bilinearWrap", &TI::pixelBilinearWrapHorzRGBAi<RGBA16>, true},
    {"bilinearAlphaWrap", &TI::pixelBilinearAlphaWrapHorzRGBAi<RGBA16>, true},
    {"bicubicWrap", &TI::pixelBicubicWrapHorzRGBAi<RGBA16>, true},
};

class DiskStreamSamplers : public DiskStreamTest {};

// At integer positions each sampler must return the stored pixel exactly, since the neighbours'
// weights are 0. Outside the image the result is the maximum in all channels.
TEST_F(DiskStreamSamplers, IntegerPositionsAndOutside)
{
    auto im8 = ramp<RGBA8>();
    auto im16 = ramp<RGBA16>();
    for (const auto& s : kSamplers8) {
        SCOPED_TRACE(s.name);
        RGBA8 out;
        (im8.get()->*s.f)(3.0, 2.0, out);
        EXPECT_EQ(out, get<RGBA8>(*im8, 3, 2));
        (im8.get()->*s.f)(-0.000005, 1.0, out);
        if (s.wrap)
            EXPECT_EQ(out, get<RGBA8>(*im8, 0, 1)) << "snapped onto column 0";
        else
            EXPECT_EQ(out, pix<RGBA8>(255, 255, 255, 255));
        // Past the right edge, exactly at the height, above the first row, a full column to the
        // left, and a NaN. Wrapping samplers refuse these too: 6.1 is not folded back to 0.1.
        for (auto [x, y] : {std::pair{6.1, 0.0}, {1.0, 4.0}, {1.0, -0.5}, {-1.0, 0.0}, {0.0 / 0.0, 1.0}}) {
            (im8.get()->*s.f)(x, y, out);
            EXPECT_EQ(out, pix<RGBA8>(255, 255, 255, 255)) << x << "," << y;
        }
    }
    for (const auto& s : kSamplers16) {
        SCOPED_TRACE(s.name);
        RGBA16 out;
        (im16.get()->*s.f)(3.0, 2.0, out);
        EXPECT_EQ(out, get<RGBA16>(*im16, 3, 2));
        (im16.get()->*s.f)(2.0, 7.0, out);
        EXPECT_EQ(out, pix<RGBA16>(65535, 65535, 65535, 65535));
    }
    // A sampler of the wrong pixel width reads nothing.
    RGBA16 wide;
    // The image has 4-byte pixels and the output asks for 8-byte ones, so the position being
    // inside does not help.
    im8->pixelBilinearRGBAi(1.0, 1.0, wide);
    EXPECT_EQ(wide, pix<RGBA16>(65535, 65535, 65535, 65535));
}

TEST_F(DiskStreamSamplers, LastColumnAndWrap)
{
    auto im = ramp<RGBA8>();
    RGBA8 plain, wrapped;
    im->pixelBilinearRGBAi(5.5, 1.0, plain);
    EXPECT_EQ(plain, get<RGBA8>(*im, 5, 1)) << "last column mixed with itself";
    im->pixelBilinearWrapHorzRGBAi(5.5, 1.0, wrapped);
    // In blue, column 5 holds 51 and column 0 holds 1, so the half-way wrapped sample is 26; in
    // red, 50 and 200 give 125.
    const RGBA8 a = get<RGBA8>(*im, 5, 1), b = get<RGBA8>(*im, 0, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(wrapped[c], static_cast<int>(a[c] * 0.5f + b[c] * 0.5f)) << c;
    // Just past the width: sampled at width - 0.00001.
    im->pixelBilinearWrapHorzRGBAi(6.000005, 1.0, wrapped);
    // The tolerance of 1 is for truncation: red is 50 * 0.00001 + 200 * 0.99999 = 199.9985, which
    // becomes 199.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(wrapped[c], b[c], 1) << "width - 0.00001 is all but column 0";
    RGBA8 cubic;
    im->pixelBicubicWrapHorzRGBAi(5.5, 1.0, cubic);
    // Columns beyond the right edge come from the left side, so the sample cannot equal column 5.
    EXPECT_NE(cubic, a);
    // Rows never wrap: the last row repeats itself.
    im->pixelBilinearWrapHorzRGBAi(2.0, 3.5, wrapped);
    EXPECT_EQ(wrapped, get<RGBA8>(*im, 2, 3));
}

TEST_F(DiskStreamSamplers, TransparentTapsAreLeftOut)
{
    OxRenderer::DiskStreamImage im(2, 2, PT_BGRA8, 0, 1);
    const RGBA8 tr = pix<RGBA8>(100, 50, 20, 0), bl = pix<RGBA8>(200, 150, 120, 0), br = pix<RGBA8>(0, 10, 60, 0);
    put(im, 1, 0, tr);
    put(im, 0, 1, bl);
    put(im, 1, 1, br);
    const float fx = 0.25f, fy = 0.5f;
    // All four opaque: plain bilinear, T = 0.
    put(im, 0, 0, pix<RGBA8>(40, 40, 40, 0));
    RGBA8 out;
    im.pixelBilinearRGBAi(0.25, 0.5, out);
    const float wTL = (1 - fy) * (1 - fx), wTR = fx - fx * fy, wBL = fy - fx * fy, wBR = fx * fy;
    for (int c = 0; c < 3; ++c) {
        const int tl = 40;
        EXPECT_EQ(out[c], static_cast<int>(tl * wTL + tr[c] * wTR + bl[c] * wBL + br[c] * wBR));
    }
    EXPECT_EQ(out[3], 0);
    // TL transparent: its colour stays out.
    put(im, 0, 0, pix<RGBA8>(255, 0, 255, 255));
    RGBA8 alpha;
    im.pixelBilinearRGBAi(0.25, 0.5, out);
    im.pixelBilinearAlphaRGBAi(0.25, 0.5, alpha);
    for (int c = 0; c < 3; ++c) {
        // Without the top left tap the upper row is the top right colour alone, while the lower
        // row is still mixed across. The rows are then mixed by fy: blue is 100 + (150 - 100) *
        // 0.5 = 125. Rescaling the three remaining weights would give 140 instead.
        const float h = tr[c];
        const float l = bl[c] + (static_cast<float>(br[c]) - bl[c]) * fx;
        const int expect = static_cast<int>(h + (l - h) * fy);
        EXPECT_EQ(out[c], expect) << c;
        EXPECT_EQ(alpha[c], expect) << c;
    }
    EXPECT_EQ(out[3], 255) << "plain member keeps TL's transparency";
    EXPECT_EQ(alpha[3], 0) << "alpha member takes T from the opaque taps";
    // All four transparent.
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {1, 1}})
        put(im, x, y, pix<RGBA8>(1, 2, 3, 255));
    im.pixelBilinearAlphaRGBAi(0.25, 0.5, out);
    EXPECT_EQ(out, pix<RGBA8>(255, 255, 255, 255));
}

// Opaque taps: each channel is the single-precision sum of the four weighted
// taps, truncated; values at the top of the range included.
template <typename P>
void opaqueMixIsTheScalarSum()
{
    // The taps hold values at or near 0 and the maximum, where a rounding error or an overflow
    // would be most visible.
    const int M = P::maxValue;
    OxRenderer::DiskStreamImage im(2, 2, P::pixelType, 0, 1);
    const P taps[4] = {pix<P>(M, 0, M / 3, 0), pix<P>(M, 1, M - 1, 0), pix<P>(M - 1, M, 7, 0),
                       pix<P>(M, M / 2, M, 0)};
    for (int k = 0; k < 4; ++k)
        put(im, k % 2, k / 2, taps[k]);
    for (auto [x, y] : {std::pair{0.25, 0.5}, {0.999, 0.001}, {0.5, 0.5}, {0.1, 0.9}, {0.0, 0.3}}) {
        P out;
        im.pixelBilinearRGBAi(x, y, out);
        const double fx = x, fy = y;
        // The weights are computed in double and narrowed afterwards, and the sum below runs in a
        // fixed order. Since the result is truncated, a sum that rounds to just under a whole
        // number loses a full step, so another order may differ by 1.
        const float wBR = float(fx * fy), wBL = float(fy - fx * fy), wTR = float(fx - fx * fy),
                    wTL = float((1 - fy) * (1 - fx));
        for (int c = 0; c < 3; ++c) {
            const int expect = static_cast<int>(taps[0][c] * wTL + taps[1][c] * wTR + taps[2][c] * wBL +
                                                taps[3][c] * wBR);
            EXPECT_EQ(int(out[c]), expect) << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(int(out[3]), 0);
    }
}

TEST_F(DiskStreamSamplers, OpaqueMixIsTheScalarSum)
{
    opaqueMixIsTheScalarSum<RGBA8>();
    opaqueMixIsTheScalarSum<RGBA16>();
}

// Columns 0 to 3 and 4 to 7 have opposite extremes in blue and green and the same red, which makes
// any overshoot land outside the channel range.
TEST_F(DiskStreamSamplers, BicubicKeepsNoDataOutAndClamps)
{
    OxRenderer::DiskStreamImage im(8, 3, PT_BGRA16, 0, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            put(im, x, y,
                x < 4 ? pix<RGBA16>(65535, 0, 30000, 0) : pix<RGBA16>(0, 65535, 30000, x == 7 ? 65535 : 0));
    RGBA16 out;
    // Bicubic overshoot at the hard edge between columns 3 and 4 is clamped.
    im.pixelBicubicRGBAi(2.5, 1.0, out);
    EXPECT_EQ(out[0], 65535) << "overshoot clamped to the maximum";
    EXPECT_EQ(out[1], 0) << "undershoot clamped to 0";
    EXPECT_EQ(out[2], 30000);
    // The mirrored case: now column 3 has the negative weight, so blue undershoots and green
    // overshoots.
    im.pixelBicubicRGBAi(4.5, 1.0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 65535);
    // Next to the transparent column 7 the result is the opaque neighbours' colour
    // (the transparent pixels carry 30000 in R, so nothing else could leak in).
    put(im, 7, 1, pix<RGBA16>(0, 0, 0, 65535));
    im.pixelBicubicRGBAi(6.5, 1.0, out);
    EXPECT_EQ(out, pix<RGBA16>(0, 65535, 30000, 0));
    // Uniform image: the weights sum to 1.
    OxRenderer::DiskStreamImage u(5, 5, PT_BGRA8, 0x00405060, 4);
    RGBA8 o8;
    u.pixelBicubicRGBAi(2.3, 0.7, o8);
    EXPECT_EQ(o8, pix<RGBA8>(0x60, 0x50, 0x40, 0));
}

// Samples the same positions once on one thread and once on eight, under a budget too small for
// the image, so blocks are swapped while other threads read. The results must be identical.
TEST_F(DiskStreamSamplers, SamplingOnEightThreadsMatchesOneThread)
{
    Mgr::limitBlocksInMemMB(8);
    // A line takes 6000 bytes, so 682 lines fit in a block and 2100 rows need more blocks than the
    // two that 8 MB allows.
    OxRenderer::DiskStreamImage im(1500, 2100, PT_BGRA8, 0, 1); // three blocks
    for (int y = 0; y < im.height; ++y) {
        auto* p = reinterpret_cast<RGBA8*>(im.getLine(y, false));
        for (int x = 0; x < im.width; ++x)
            p[x] = pix<RGBA8>((x * 7 + y) & 255, (x ^ y) & 255, (y * 3) & 255, (x + y) % 97 == 0 ? 255 : 0);
        im.unlockLine(y);
    }
    // Takes every n-th sample starting at t. The threads therefore write disjoint elements of out,
    // which needs no lock.
    auto sampleAll = [&](int t, int n, std::vector<RGBA8>& out) {
        for (size_t i = t; i < out.size(); i += n) {
            // All threads move down the image together, as a projection does.
            const double x = (i * 7919 % 1500000) / 1000.0, y = i * 0.105 + (i * 31 % 400) / 100.0;
            im.pixelBicubicWrapHorzRGBAi(x, y, out[i]);
        }
    };
    std::vector<RGBA8> one(20000), eight(20000);
    sampleAll(0, 1, one);
    // The core count has to be set before the pool starts, so that eight threads exist on smaller
    // machines too.
    orx::FuncThread::overrideNumberOfCores(8);
    orx::initFuncThreadMultiThreading();
    // The loop callback is a plain function pointer and cannot capture, so the sampler and its
    // output travel through this struct.
    struct Job {
        decltype(sampleAll)* f;
        std::vector<RGBA8>* out;
    } job{&sampleAll, &eight};
    // The manager's multi-threaded mode must cover the whole parallel loop and is switched off
    // again once the loop is done.
    Mgr::allowMultithreaded(true);
    orx::multiThreadedParallelLoop([](int t, void* d) {
        auto* j = static_cast<Job*>(d);
        (*j->f)(t, 8, *j->out);
    }, &job, 0, 0, 8, nullptr, 0, 0, 1);
    Mgr::allowMultithreaded(false);
    orx::exitFuncThreadMultiThreading();
    orx::FuncThread::overrideNumberOfCores(0);
    EXPECT_TRUE(one == eight);
    EXPECT_FALSE(im.getErrorStatus());
}

// A run of samples against the same positions one by one: runs that start
// and end outside the image on either side, holes (negative x), fractional
// positions, the last row and column, transparent taps, rows that change
// within the run, and a pixel format that is not the image's.
template <typename P, typename Other>
void rowMatchesSamples(OxRenderer::DiskStreamImage& im)
{
    // Sample i lies at (x0 + i * dx, y0 + i * dy). In the first run the samples up to i = 3 have a
    // negative x, i = 4 is the first inside at 0.18, and the last ones pass the width of 6.
    struct Run {
        const char* name;
        double x0, dx, y0, dy;
        int n;
    };
    const Run runs[] = {
        {"from the left edge across", -1.3, 0.37, 1.25, 0.0, 24},
        {"past the right edge", 3.1, 0.45, 0.5, 0.0, 12},
        {"down across rows", 0.2, 0.3, -0.6, 0.29, 20},
        {"up to and below the last row", 5.7, -0.33, 2.2, 0.11, 18},
        {"on the last row and column", 5.0, 0.25, 3.0, 0.0, 6},
        {"integer positions", 0.0, 1.0, 2.0, 0.0, 7},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        std::vector<double> pos;
        for (int i = 0; i < r.n; ++i) {
            // Every fifth entry a hole of the caller's, with its own marker.
            const bool hole = i % 5 == 3;
            // Three doubles per sample, matching the step of 3 passed to the row sampler; the
            // third is filler that must not influence the result.
            pos.insert(pos.end(), {hole ? -1.0 : r.x0 + i * r.dx, r.y0 + i * r.dy, 7.0});
        }
        // Neither prefilled value is a normal outcome: the pixel shows whether a hole was written
        // to, and 9 shows whether a hit flag was left unset.
        std::vector<P> row(size_t(r.n), pix<P>(1, 2, 3, 4));
        std::vector<unsigned char> hit(size_t(r.n), 9);
        {
            OxRenderer::DiskLineCache cache(&im);
            OxRenderer::bilinearRowCached(cache, pos.data(), 3, r.n, row.data(), hit.data());
        }
        for (int i = 0; i < r.n; ++i) {
            const double x = pos[size_t(3 * i)], y = pos[size_t(3 * i + 1)];
            // Only a negative x makes a hole. A sample past the right edge, or above or below the
            // image, still counts as hit and gets the transparent colour.
            if (x < 0.0) {
                EXPECT_EQ(hit[size_t(i)], 0) << i;
                EXPECT_EQ(row[size_t(i)], pix<P>(1, 2, 3, 4)) << "a hole is left alone, " << i;
                continue;
            }
            EXPECT_EQ(hit[size_t(i)], 1) << i;
            P one;
            // A fresh cache for each sample, so that the reference cannot depend on lines fetched
            // for an earlier position.
            OxRenderer::DiskLineCache cache(&im);
            OxRenderer::pixelBilinearCached(cache, x, y, one);
            EXPECT_EQ(row[size_t(i)], one) << "at " << x << ", " << y;
        }
    }
    // Of another pixel width: every sample fully transparent.
    const double at[] = {1.5, 1.5, 0.0, 2.0, 1.0, 0.0};
    Other wrong[2];
    unsigned char hit[2];
    OxRenderer::DiskLineCache cache(&im);
    OxRenderer::bilinearRowCached(cache, at, 3, 2, wrong, hit);
    for (const Other& w : wrong)
        EXPECT_EQ(w, pix<Other>(Other::maxValue, Other::maxValue, Other::maxValue, Other::maxValue));
}

TEST_F(DiskStreamSamplers, RowSamplerGivesTheSamplesOfThePixelSampler)
{
    auto im8 = ramp<RGBA8>();
    auto im16 = ramp<RGBA16>();
    // Transparent taps in the middle and on the last column.
    put(*im8, 2, 1, pix<RGBA8>(9, 9, 9, 255));
    put(*im8, 5, 2, pix<RGBA8>(9, 9, 9, 255));
    put(*im16, 3, 2, pix<RGBA16>(9, 9, 9, 65535));
    put(*im16, 0, 3, pix<RGBA16>(9, 9, 9, 65535));
    {
        SCOPED_TRACE("8 bits");
        rowMatchesSamples<RGBA8, RGBA16>(*im8);
    }
    {
        SCOPED_TRACE("16 bits");
        rowMatchesSamples<RGBA16, RGBA8>(*im16);
    }
}

class DiskStreamConvert : public DiskStreamTest {};

// A sample holds the line it fetched first while it fetches the second: the
// cache must not give that line back to make room, even when it is the
// oldest of the lines it holds.
TEST_F(DiskStreamSamplers, LineCacheKeepsTheLineInUseWhileFetchingTheNext)
{
    // A line of 1,024,000 bytes puts 4 lines in a block, so 24 rows make the 6 blocks needed here.
    OxRenderer::DiskStreamImage tall(1024000, 24, PT_MASK8, 0, 1);
    const int step = tall.linesPerBlock();
    ASSERT_GE(int(tall.blockCount()), 6);
    const auto rowOfBlock = [&](int b) { return b * step; };
    for (int b = 0; b < 6; ++b) {
        // The stored values start at 1, so that they differ from the fill value 0.
        tall.getLine(rowOfBlock(b), false)[0] = static_cast<unsigned char>(b + 1);
        tall.unlockLine(rowOfBlock(b));
    }
    {
        OxRenderer::DiskLineCache cache(&tall);
        // Fills the cache with lines of different blocks, block 0 first, so that its line is the
        // oldest.
        for (int b = 0; b < OxRenderer::DiskLineCache::kLines; ++b)
            ASSERT_NE(cache.line(rowOfBlock(b)), nullptr);
        // Asking again makes this the line in use without fetching anything new; the next request
        // needs room and has to give back some other line.
        const unsigned char* inUse = cache.line(rowOfBlock(0)); // the oldest line
        ASSERT_NE(cache.line(rowOfBlock(5)), nullptr);
        // The cut has to happen while the cache is alive, because only its locks can keep block 0
        // resident.
        Mgr::limitBlocksInMemMB(4); // everything unlocked leaves memory
        ASSERT_TRUE(tall.isResident(0)) << "the line in use was given back";
        EXPECT_EQ(inUse[0], 1);
        EXPECT_EQ(cache.line(rowOfBlock(5))[0], 6);
    }
    Mgr::limitBlocksInMemMB(1024);
}

// The conversion divides each channel by 128 and truncates, and sets the transparency to 0. The
// fill 0x7FFF, which is 32767, becomes 255.
TEST_F(DiskStreamConvert, PyramidLevelToEightBits)
{
    OxRenderer::DiskStreamImage level(300, 20, PT_BGR16B, 0x7FFF, 2);
    // 1280 becomes 10, 25727 is still 200 despite its remainder of 127, and 64 becomes 0.
    uint16_t px[3] = {128 * 10, 128 * 200 + 127, 64};
    unsigned char* line = level.getLine(5, false);
    // A pixel has three 16-bit channels, so column 7 starts at byte 42.
    std::memcpy(line + 6 * 7, px, 6);
    level.unlockLine(5);
    // The caller owns the converted image; a source of another pixel type yields null instead.
    std::unique_ptr<OxRenderer::DiskStreamImage> out(OxRenderer::DiskStreamImage::convert45to32(&level));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelType, PT_BGRA8);
    EXPECT_EQ(get<RGBA8>(*out, 0, 0), pix<RGBA8>(255, 255, 255, 0));
    EXPECT_EQ(get<RGBA8>(*out, 299, 19), pix<RGBA8>(255, 255, 255, 0));
    EXPECT_EQ(get<RGBA8>(*out, 7, 5), pix<RGBA8>(10, 200, 0, 0));
    OxRenderer::DiskStreamImage wrong(3, 3, PT_BGRA8, 0, 1);
    EXPECT_EQ(OxRenderer::DiskStreamImage::convert45to32(&wrong), nullptr);
}

TEST_F(DiskStreamConvert, MasksToAndFromByteImages)
{
    BinaryImage mask(13, 4);
    mask.setPixel(0, 0, true);
    mask.setPixel(12, 3, true);
    mask.setPixel(5, 2, true);
    // The fill value 7 shows that the conversion also writes 0 for clear bits and does not just
    // set the marked pixels.
    OxRenderer::DiskStreamImage bytes(13, 4, PT_MASK8, 7, 1);
    OxRenderer::DiskStreamImage::BinImage2DiskImage(&bytes, &mask);
    EXPECT_EQ(bytes.getPixel8bit({0, 0}), 255);
    EXPECT_EQ(bytes.getPixel8bit({5, 2}), 255);
    EXPECT_EQ(bytes.getPixel8bit({6, 2}), 0);
    // The smallest non-zero value, to tell a test for non-zero from a threshold.
    bytes.setPixel8bit({6, 2}, 1);
    bytes.setPixel8bit({5, 2}, 0);
    bytes.setPixel8bit({13, 0}, 9); // outside: ignored
    EXPECT_EQ(bytes.getPixel8bit({-1, 0}), 0);
    BinaryImage back(13, 4);
    OxRenderer::DiskStreamImage::DiskImage2BinImage(&back, &bytes);
    EXPECT_EQ(back.getPixel(6, 2), 255) << "any non-zero byte sets the bit";
    EXPECT_EQ(back.getPixel(5, 2), 0);
    EXPECT_EQ(back.getPixel(12, 3), 255);
    // Pixels are stored from the lowest bit up, so the second byte holds columns 8 to 15 and 0xE0
    // covers columns 13 to 15, past the width of 13.
    EXPECT_EQ(back.getBinLine(0)[1] & 0xE0, 0) << "bits past the width stay clear";

    // Size or pixel-size mismatch: nothing changes.
    BinaryImage other(12, 4);
    // A copy made in spite of the mismatch would clear this pixel and set (0, 0), so both are
    // checked.
    other.setPixel(1, 1, true);
    OxRenderer::DiskStreamImage::DiskImage2BinImage(&other, &bytes);
    EXPECT_EQ(other.getPixel(1, 1), 255);
    EXPECT_EQ(other.getPixel(0, 0), 0);
    OxRenderer::DiskStreamImage rgba(13, 4, PT_BGRA8, 0, 1);
    // The sizes agree here but the pixels have 4 bytes; as rgba is all 0, a copy would clear the
    // bit at (0, 0).
    OxRenderer::DiskStreamImage::DiskImage2BinImage(&back, &rgba);
    EXPECT_EQ(back.getPixel(0, 0), 255);
    OxRenderer::DiskStreamImage::BinImage2DiskImage(&rgba, &mask);
    EXPECT_EQ(get<RGBA8>(rgba, 0, 0), pix<RGBA8>(0, 0, 0, 0));
}

} // namespace
} // namespace orx::test
