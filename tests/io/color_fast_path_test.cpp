// The whole-line BGRA fast path against Little CMS's own results.

#include "io/detail/fast_bgra_path.h"
#include "tests/io/color_test_profiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orx::detail::FastPathKind;

// One context with the fast path and one without, so both run on the same profiles.
struct Contexts {
    // Little CMS keeps plug-ins per context, so installing the fast path in one leaves the other
    // with the library's own workers. Tests declare this object first and delete their transforms
    // before it goes out of scope, because a transform must not outlive its context.
    cmsContext fast = cmsCreateContext(nullptr, nullptr);
    cmsContext plain = cmsCreateContext(nullptr, nullptr);
    Contexts() { orx::detail::installFastBGRAPath(fast); }
    ~Contexts()
    {
        cmsDeleteContext(fast);
        cmsDeleteContext(plain);
    }
};

// The profile sequences the tests can ask for. Those with a look place an abstract profile between
// the input and output profiles.
enum class Chain { WideToMonitor, SRGBToWide, WideThroughLookToMonitor, SRGBThroughLookToSRGB, SRGBToSRGB, Resampled };

// The kind is both what fastPathKind must report for the chain and what selects the way its
// reference is computed.
struct ChainCase {
    const char* name;
    Chain chain;
    FastPathKind kind;
};

// Builds the profiles and the transform in the same context, which decides whether the fast path
// can take over. The caller owns the result and must delete it.
cmsHTRANSFORM makeTransform(cmsContext ctx, Chain chain, cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number flags = 0)
{
    std::vector<cmsHPROFILE> profiles;
    switch (chain) {
    case Chain::WideToMonitor: profiles = {orx::test::createWideProfile(ctx), orx::test::createMonitorProfile(ctx)}; break;
    case Chain::SRGBToWide: profiles = {cmsCreate_sRGBProfileTHR(ctx), orx::test::createWideProfile(ctx)}; break;
    case Chain::WideThroughLookToMonitor:
        profiles = {orx::test::createWideProfile(ctx), orx::test::createLookProfile(ctx), orx::test::createMonitorProfile(ctx)};
        break;
    case Chain::SRGBThroughLookToSRGB:
        profiles = {cmsCreate_sRGBProfileTHR(ctx), orx::test::createLookProfile(ctx), cmsCreate_sRGBProfileTHR(ctx)};
        break;
    case Chain::SRGBToSRGB: profiles = {cmsCreate_sRGBProfileTHR(ctx), cmsCreate_sRGBProfileTHR(ctx)}; break;
    case Chain::Resampled:
        profiles = {orx::test::createWideProfile(ctx), orx::test::createResampledLookProfile(ctx), orx::test::createMonitorProfile(ctx)};
        break;
    }
    cmsHTRANSFORM t = cmsCreateMultiprofileTransformTHR(ctx, profiles.data(), static_cast<cmsUInt32Number>(profiles.size()),
                                                        in, out, INTENT_PERCEPTUAL, flags);
    // The transform holds what it needs once it is built, so the profile handles can be closed
    // here, even if creation failed and t is null.
    for (auto p : profiles) cmsCloseProfile(p);
    return t;
}

// Two matrix profiles in a row can be reduced to curves and one matrix; an abstract profile in
// between forces a lookup table. Both routes are covered by two chains.
const ChainCase kChains[] = {
    {"matrix-shaper wide to monitor", Chain::WideToMonitor, FastPathKind::MatrixShaper},
    {"matrix-shaper sRGB to wide", Chain::SRGBToWide, FastPathKind::MatrixShaper},
    {"lookup wide via abstract to monitor", Chain::WideThroughLookToMonitor, FastPathKind::Prelinearised},
    {"lookup sRGB via abstract to sRGB", Chain::SRGBThroughLookToSRGB, FastPathKind::Prelinearised},
};

// The library's own answer for the same line: for the lookup, the 16-bit results with the high byte
// kept (the fast path truncates); for the matrix-shaper, its 8-bit output.
std::vector<unsigned char> reference(cmsContext plain, const ChainCase& c, const std::vector<unsigned char>& line)
{
    const size_t n = line.size() / 4;
    std::vector<unsigned char> ref(line.size());
    if (c.kind == FastPathKind::Prelinearised) {
        // Asking for 16 bits shows the value before it is reduced. Keeping the high byte turns
        // 0x12F0 into 0x12, or 18, where the library's own rounding to 8 bits would give 19, so
        // its 8-bit output cannot serve as reference here.
        cmsHTRANSFORM t = makeTransform(plain, c.chain, TYPE_BGRA_8, TYPE_BGRA_16);
        std::vector<cmsUInt16Number> wide(4 * n, 0);
        cmsDoTransform(t, line.data(), wide.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(t);
        for (size_t i = 0; i < 4 * n; ++i) ref[i] = static_cast<unsigned char>(wide[i] >> 8);
    } else {
        cmsHTRANSFORM t = makeTransform(plain, c.chain, TYPE_BGRA_8, TYPE_BGRA_8);
        cmsDoTransform(t, line.data(), ref.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(t);
    }
    // Without the copy-alpha flag the library leaves the extra channel of the output alone, so
    // alpha is still zero here. The fast path carries it over, so the reference takes it from the
    // input.
    for (size_t i = 0; i < n; ++i) ref[4 * i + 3] = line[4 * i + 3];
    return ref;
}

void expectSameLine(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want, const std::string& what)
{
    // A fatal assertion leaves just this helper, before the loop could read past the shorter
    // vector; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    // Stops after five differences, so that a wholly wrong line does not flood the log.
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << what << ": pixel " << i / 4 << " byte " << i % 4 << " is " << int(got[i]) << ", want " << int(want[i]);
            ++bad;
        }
}

TEST(FastBGRAPath, EqualsTheLibrarysArithmeticOnEveryValueOfTheTestLine)
{
    Contexts ctx;
    const std::vector<unsigned char> line = orx::test::testLine();
    const auto n = static_cast<cmsUInt32Number>(line.size() / 4);
    for (const ChainCase& c : kChains) {
        SCOPED_TRACE(c.name);
        cmsHTRANSFORM t = makeTransform(ctx.fast, c.chain, TYPE_BGRA_8, TYPE_BGRA_8);
        ASSERT_NE(t, nullptr);
        // Checked before the comparison, since equal bytes alone would not show that the fast path
        // had run.
        EXPECT_EQ(orx::detail::fastPathKind(t), c.kind);
        // Filled with a nonzero pattern so that bytes the worker fails to write stand out, even
        // where the expected value is zero.
        std::vector<unsigned char> out(line.size(), 0xAB);
        cmsDoTransform(t, line.data(), out.data(), n);
        cmsDeleteTransform(t);
        expectSameLine(out, reference(ctx.plain, c, line), c.name);
    }
}

TEST(FastBGRAPath, InPlaceEqualsOutOfPlaceAndKeepsAlpha)
{
    Contexts ctx;
    const std::vector<unsigned char> line = orx::test::testLine(11);
    const auto n = static_cast<cmsUInt32Number>(line.size() / 4);
    for (const ChainCase& c : kChains)
        for (cmsUInt32Number format : {cmsUInt32Number(TYPE_BGRA_8), cmsUInt32Number(TYPE_BGRA_8_PREMUL)}) {
            SCOPED_TRACE(std::string(c.name) + (format == TYPE_BGRA_8 ? "" : " premultiplied"));
            cmsHTRANSFORM t = makeTransform(ctx.fast, c.chain, format, format);
            ASSERT_EQ(orx::detail::fastPathKind(t), c.kind);
            std::vector<unsigned char> out(line.size(), 0);
            std::vector<unsigned char> inPlace = line;
            cmsDoTransform(t, line.data(), out.data(), n);
            // Source and target are one buffer, so a pixel must be read completely before any of
            // it is written.
            cmsDoTransform(t, inPlace.data(), inPlace.data(), n);
            cmsDeleteTransform(t);
            expectSameLine(inPlace, out, "in place");
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[4 * i + 3], line[4 * i + 3]) << "alpha of pixel " << i;
        }
}

TEST(FastBGRAPath, EqualColoursWithOtherAlphaShareTheirResult)
{
    Contexts ctx;
    for (const ChainCase& c : kChains) {
        SCOPED_TRACE(c.name);
        cmsHTRANSFORM t = makeTransform(ctx.fast, c.chain, TYPE_BGRA_8, TYPE_BGRA_8);
        std::vector<unsigned char> line;
        // 64 neighbours with one colour and alpha from 0 to 252 in steps of 4. If a result were
        // reused for an equal colour, this shows whether it ignores alpha in the comparison and
        // still writes the alpha of the current pixel.
        for (int k = 0; k < 64; ++k) line.insert(line.end(), {33, 140, 201, static_cast<unsigned char>(k * 4)});
        std::vector<unsigned char> single = {33, 140, 201, 0};
        std::vector<unsigned char> out(line.size()), one(4);
        cmsDoTransform(t, line.data(), out.data(), 64);
        cmsDoTransform(t, single.data(), one.data(), 1);
        cmsDeleteTransform(t);
        for (int k = 0; k < 64; ++k) {
            // Three bytes are compared, because alpha differs by design and is checked on its own.
            EXPECT_EQ(0, std::memcmp(&out[4 * k], one.data(), 3)) << "pixel " << k;
            EXPECT_EQ(out[4 * k + 3], k * 4);
        }
    }
}

// Premultiplied variant: colour divided out, converted straight, multiplied in again.
TEST(FastBGRAPath, PremultipliedVariantFollowsItsFormula)
{
    Contexts ctx;
    const std::vector<unsigned char> line = orx::test::testLine(5);
    const size_t n = line.size() / 4;
    for (const ChainCase& c : kChains) {
        SCOPED_TRACE(c.name);
        cmsHTRANSFORM straight = makeTransform(ctx.fast, c.chain, TYPE_BGRA_8, TYPE_BGRA_8);
        cmsHTRANSFORM premul = makeTransform(ctx.fast, c.chain, TYPE_BGRA_8_PREMUL, TYPE_BGRA_8_PREMUL);
        std::vector<unsigned char> out(line.size());
        cmsDoTransform(premul, line.data(), out.data(), static_cast<cmsUInt32Number>(n));
        std::vector<unsigned char> want(line.size());
        for (size_t i = 0; i < n; ++i) {
            const unsigned a = line[4 * i + 3];
            // The straight transform is fed one opaque pixel at a time, so the expected value
            // depends on the formula alone and not on neighbouring pixels.
            unsigned char px[4] = {0, 0, 0, 255};
            // Division rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
            // larger than its alpha, which valid premultiplied data does not contain, is limited
            // to 255: 200 at alpha 100 would give 510. Alpha 0 is caught before the division and
            // gives black.
            for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<unsigned char>(a ? std::min(255u, (line[4 * i + ch] * 255u + a / 2) / a) : 0);
            unsigned char conv[4];
            cmsDoTransform(straight, px, conv, 1);
            // Multiplying back adds 127 before dividing by 255: 128 at alpha 128 gives 16511 / 255
            // = 64, the value the example above started from.
            for (int ch = 0; ch < 3; ++ch) want[4 * i + ch] = static_cast<unsigned char>(a ? (conv[ch] * a + 127u) / 255u : 0);
            want[4 * i + 3] = static_cast<unsigned char>(a);
        }
        cmsDeleteTransform(straight);
        cmsDeleteTransform(premul);
        expectSameLine(out, want, "premultiplied");
    }
}

TEST(FastBGRAPath, OtherFormatsAndIdentitiesKeepTheLibrarysWorker)
{
    Contexts ctx;
    // Six of the rows use the wide-to-monitor chain, which the fast path accepts as straight 8-bit
    // BGRA without flags. There the format or the flag must be the reason for refusing it.
    struct Case {
        const char* name;
        Chain chain;
        cmsUInt32Number in, out, flags;
    } cases[] = {
        {"identity chain", Chain::SRGBToSRGB, TYPE_BGRA_8, TYPE_BGRA_8, 0},
        {"resampled lookup without curves", Chain::Resampled, TYPE_BGRA_8, TYPE_BGRA_8, 0},
        {"16-bit", Chain::WideToMonitor, TYPE_BGRA_16, TYPE_BGRA_16, 0},
        {"8 to 16 bits", Chain::WideToMonitor, TYPE_BGRA_8, TYPE_BGRA_16, 0},
        {"RGBA order", Chain::WideToMonitor, TYPE_RGBA_8, TYPE_RGBA_8, 0},
        {"mixed straight and premultiplied", Chain::WideToMonitor, TYPE_BGRA_8, TYPE_BGRA_8_PREMUL, 0},
        {"no optimisation", Chain::WideToMonitor, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_NOOPTIMIZE},
        {"null transform", Chain::WideToMonitor, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_NULLTRANSFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cmsHTRANSFORM t = makeTransform(ctx.fast, c.chain, c.in, c.out, c.flags);
        ASSERT_NE(t, nullptr);
        // None means that the transform was left to the library; the transform itself must still
        // be valid.
        EXPECT_EQ(orx::detail::fastPathKind(t), FastPathKind::None);
        cmsDeleteTransform(t);
    }
    // The identity chain still converts correctly (sRGB onto itself).
    cmsHTRANSFORM t = makeTransform(ctx.fast, Chain::SRGBToSRGB, TYPE_BGRA_8, TYPE_BGRA_8);
    const std::vector<unsigned char> line = orx::test::testLine(3, 256);
    std::vector<unsigned char> out(line.size());
    cmsDoTransform(t, line.data(), out.data(), static_cast<cmsUInt32Number>(line.size() / 4));
    cmsDeleteTransform(t);
    for (size_t i = 0; i < line.size(); ++i) {
        // Alpha is skipped because the library's worker does not copy it and the output keeps its
        // zero.
        if (i % 4 == 3) continue;
        // Going through sRGB and back may cost one step of rounding.
        ASSERT_NEAR(out[i], line[i], 1) << i;
    }
}

TEST(FastBGRAPath, StridedLinesAreConvertedLikeSingleLines)
{
    Contexts ctx;
    cmsHTRANSFORM t = makeTransform(ctx.fast, Chain::WideThroughLookToMonitor, TYPE_BGRA_8, TYPE_BGRA_8);
    const std::vector<unsigned char> line = orx::test::testLine(9, 300);
    // The height is the number of whole rows of 100 pixels in the test line. Twelve spare bytes
    // per row make the stride differ from the row length, so code that ran on from one row to the
    // next without skipping them would read the wrong pixels.
    const cmsUInt32Number w = 100, h = static_cast<cmsUInt32Number>(line.size() / 4 / 100), stride = 4 * w + 12;
    std::vector<unsigned char> in(stride * h, 0), out(stride * h, 0);
    for (cmsUInt32Number y = 0; y < h; ++y) std::memcpy(&in[y * stride], &line[4 * w * y], 4 * w);
    // The last two arguments are plane distances, which do not matter for interleaved pixels.
    cmsDoTransformLineStride(t, in.data(), out.data(), w, h, stride, stride, 0, 0);
    for (cmsUInt32Number y = 0; y < h; ++y) {
        std::vector<unsigned char> one(4 * w);
        cmsDoTransform(t, &in[y * stride], one.data(), w);
        // Covers the 400 pixel bytes of a row and leaves out the padding.
        ASSERT_EQ(0, std::memcmp(one.data(), &out[y * stride], 4 * w)) << "row " << y;
    }
    cmsDeleteTransform(t);
}

// Little CMS may copy an optimised pipeline and evaluate it in floating point (device links). The
// copy evaluates the library's own optimised stages; a device link of it is always resampled into a
// lookup table, so near black, where the curves are steep, it may differ by a few steps from the
// library's, which keeps a matrix-shaper as it is.
TEST(FastBGRAPath, CopiesEvaluateLikeTheLibrarysOwnPipeline)
{
    Contexts ctx;
    const std::vector<unsigned char> line = orx::test::testLine(21, 512);
    const auto n = static_cast<cmsUInt32Number>(line.size() / 4);
    for (const ChainCase& c : kChains) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> out[2];
        // Index 0 is the library's own pipeline and index 1 the one built with the fast path; the
        // results are stored under the same index.
        for (int fast = 0; fast < 2; ++fast) {
            cmsHTRANSFORM t = makeTransform(fast ? ctx.fast : ctx.plain, c.chain, TYPE_BGRA_8, TYPE_BGRA_8);
            ASSERT_EQ(orx::detail::fastPathKind(t), fast ? c.kind : FastPathKind::None);
            // Creating a device link makes the library copy the pipeline of the transform, which
            // is the operation under test.
            cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
            ASSERT_NE(link, nullptr);
            // Both links are evaluated in the plain context, so a difference can come only from
            // the link itself. The output profile is null because a device link already contains
            // both ends.
            cmsHTRANSFORM viaLink = cmsCreateTransformTHR(ctx.plain, link, TYPE_BGRA_16, nullptr, TYPE_BGRA_16, INTENT_PERCEPTUAL, 0);
            ASSERT_NE(viaLink, nullptr);
            std::vector<cmsUInt16Number> in16(line.size()), out16(line.size());
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535.
            for (size_t i = 0; i < line.size(); ++i) in16[i] = static_cast<cmsUInt16Number>(line[i] * 257);
            cmsDoTransform(viaLink, in16.data(), out16.data(), n);
            for (size_t i = 0; i < line.size(); ++i) out[fast].push_back(static_cast<unsigned char>(out16[i] >> 8));
            cmsDeleteTransform(viaLink);
            cmsCloseProfile(link);
            cmsDeleteTransform(t);
        }
        for (size_t i = 0; i < line.size(); ++i) {
            if (i % 4 == 3) continue;
            // Lookup chains must agree exactly. Matrix-shaper chains are allowed six steps, for
            // the resampling near black described above.
            ASSERT_NEAR(out[1][i], out[0][i], c.kind == FastPathKind::Prelinearised ? 0 : 6) << "byte " << i;
        }
    }
}

} // namespace
