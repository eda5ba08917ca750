// Render targets and their line cursors over the three line formats.

#include "core/blending/render_target.h"

#include "core/image/pixel_mix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orx {
namespace {

// A memory image of a few lines, fetched through the target's line function.
struct Lines {
    int bytesPerPixel;
    std::vector<std::vector<unsigned char>> rows;
    // Counts releases over all rows, which lets a test see whether unlocking reached this image.
    int released = 0;
    Lines(int width, int height, int bpp, unsigned char fill = 0)
        : bytesPerPixel(bpp), rows(height, std::vector<unsigned char>(width * bpp, fill))
    {
    }
    // The target passes back the pointer it was built with as self. The returned address stays
    // valid because rows are not resized after construction.
    static unsigned char* line(void* self, int y) { return static_cast<Lines*>(self)->rows[y].data(); }
    static void release(void* self, int) { ++static_cast<Lines*>(self)->released; }
};

// Packs 16-bit channels with B lowest and T in the top 16 bits, so p >> 48 reads T and p >> 56 its
// high byte.
uint64_t px64(unsigned b, unsigned g, unsigned r, unsigned t)
{
    return uint64_t(b) | uint64_t(g) << 16 | uint64_t(r) << 32 | uint64_t(t) << 48;
}

// Bundles images, target and line cursor. Members are initialised in declaration order, and target
// and line hold addresses of earlier members, so the order matters and a Cursor must not be
// copied.
struct Cursor {
    Lines img;
    Lines alpha;
    RenderTarget target;
    RenderTargetLine line;
    // Format 0 takes 4 bytes per pixel, 2 takes 8, and the pyramid format 1 takes 6 for colour
    // alone. Only the pyramid is handed the separate transparency image, and withAlpha can
    // withhold it.
    Cursor(int format, bool alphaMode, bool withAlpha = true)
        : img(4, 2, format == 0 ? 4 : format == 2 ? 8 : 6), alpha(4, 2, 1),
          target(format, &img, withAlpha && format != 0 && format != 2 ? &alpha : nullptr, &Lines::line,
                 &Lines::release, alphaMode),
          line(&target)
    {
        line.setCurrentLine(1);
    }
    // setPixel32 is a pointer to a member function held in the cursor, hence the double use of
    // line: the call goes to whichever setter is currently selected.
    void set32(unsigned s, int x = 0) { (line.*line.setPixel32)(s, x); }
    void set64(uint64_t s, int x = 0) { (line.*line.setPixel64)(static_cast<long long>(s), x); }
    int16_t* colour(int x = 0) { return reinterpret_cast<int16_t*>(img.rows[1].data()) + 3 * x; }
};

TEST(RenderTarget, PixelMixRules)
{
    // The differences are T of a minus T of b. In the fourth row R becomes 255 x 123 / 255 = 123 =
    // 0x7B; at -16 the weight of a has risen to 251 = 0xFB, and one step further a is taken whole.
    // The mix column halves R, 255 / 2 = 127 = 0x7F, and keeps T of a.
    const struct {
        uint32_t a, b, blend, mix;
    } cases[] = {
        {0x00FF0000u, 0x10000000u, 0x00FB0000u, 0x007F0000u}, // difference -16: ramp
        {0x00FF0000u, 0x11000000u, 0x00FF0000u, 0x007F0000u}, // -17: a
        {0x10FF0000u, 0x00000000u, 0x00000000u, 0x107F0000u}, // 16: b
        {0x00FF0000u, 0x00000000u, 0x007B0000u, 0x007F0000u}, // 0: weights 123 / 132
        {0x00123456u, 0xFF000000u, 0x00123456u, 0x00123456u}, // transparent b: a
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alphaBlendPixel(c.a, c.b), c.blend) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(mixPixel(c.a, c.b), c.mix) << std::hex << c.a << " " << c.b;
        const uint64_t a64 = px64((c.a & 0xFF) << 8, (c.a >> 8 & 0xFF) << 8, (c.a >> 16 & 0xFF) << 8, (c.a >> 24) << 8);
        // Shifting alone would turn T 0xFF into 0xFF00; full transparency needs 0xFFFF in the
        // 64-bit form.
        const uint64_t b64 = px64((c.b & 0xFF) << 8, (c.b >> 8 & 0xFF) << 8, (c.b >> 16 & 0xFF) << 8,
                                  (c.b >> 24) == 0xFF ? 0xFFFF : (c.b >> 24) << 8);
        EXPECT_EQ(mixPixel64(a64, b64) >> 56, (c.mix >> 24)) << "T of a";
        // Compares the decision rather than the channels: the 64-bit blend must return a unchanged
        // in just those rows where the 32-bit one does, or where b is transparent.
        EXPECT_EQ(alphaBlendPixel64(a64, b64) == a64, c.blend == c.a || (c.b >> 24) == 0xFF);
    }
}

TEST(RenderTarget, FormatsAndLineHandling)
{
    Cursor c32(0, false), c64(2, false), pyr(1, false), pyrNoAlpha(1, false, false);
    EXPECT_TRUE(c32.target.isARGB32());
    EXPECT_TRUE(c64.target.isARGB64());
    EXPECT_FALSE(pyr.target.isARGB32() || pyr.target.isARGB64());
    EXPECT_EQ(c32.line.getCurrentLine32(), reinterpret_cast<unsigned*>(c32.img.rows[1].data()));
    EXPECT_EQ(c64.line.getCurrentLine32(), nullptr);
    // One unlock must release both the colour and the transparency line. The cursor without
    // transparency still owns an alpha image, but its target never received it, so that count
    // stays 0.
    pyr.line.unlockCurrentLine(1);
    EXPECT_EQ(pyr.img.released, 1);
    EXPECT_EQ(pyr.alpha.released, 1);
    pyrNoAlpha.line.unlockCurrentLine(1);
    EXPECT_EQ(pyrNoAlpha.alpha.released, 0);

    // A memory target without release function: unlocking does nothing.
    Lines mem(4, 2, 4);
    RenderTarget t(0, &mem, nullptr, &Lines::line, nullptr, false);
    RenderTargetLine l(&t);
    l.setCurrentLine(0);
    l.unlockCurrentLine(0);
    EXPECT_EQ(mem.released, 0);
}

// Covers targets built with alpha mode on, where T weighs source against destination: the source
// counts 255 - t, the destination t. Each block uses a new cursor, whose zeroed pixels are opaque
// black in this scale, since T 0 is opaque.
TEST(RenderTarget, AlphaSetters)
{
    {   // T 128, R 255 over opaque black: R = (255 x 127 + 127) / 255 = 127.
        Cursor c(0, true);
        c.set32(0x80FF0000u);
        EXPECT_EQ(c.line.getPixel32(0), 0x007F0000u);
        c.set32(0xFF123456u); // fully transparent: unchanged
        EXPECT_EQ(c.line.getPixel32(0), 0x007F0000u);
        c.set32(0x00112233u, 1); // opaque replaces, T becomes 0
        EXPECT_EQ(c.line.getPixel32(1), 0x00112233u);
    }
    {   // 64-bit source into ARGB32: the high bytes are used.
        Cursor c(0, true);
        // Starts from a fully transparent pixel, so the opaque source below has to replace T as
        // well as colour.
        c.line.resetPixel(0);
        c.set64(px64(0x1000, 0x2000, 0xFF00, 0x0000));
        EXPECT_EQ(c.line.getPixel32(0), 0x00FF2010u);
        c.set64(px64(1, 2, 3, 0xFF40)); // high byte of T 0xFF: nothing
        EXPECT_EQ(c.line.getPixel32(0), 0x00FF2010u);
    }
    {   // ARGB64 target.
        Cursor c(2, true);
        c.line.resetPixel(0);
        // Over the reset pixel, R is 65280 x 127 + 65535 x 128 + 127, divided by 255, which gives
        // 65408. T drops from 0xFFFF to 128 x 256 = 0x8000.
        c.set32(0x80FF0000u);
        const uint64_t d = static_cast<uint64_t>(c.line.getPixel64(0));
        EXPECT_EQ((d >> 32) & 0xFFFF, (255u * 256 * 127 + 65535u * 128 + 127) / 255);
        EXPECT_EQ(d >> 48, 0x8000u) << "T = min(dT, t x 256)";
        c.set64(px64(100, 200, 300, 0), 1);
        EXPECT_EQ(static_cast<uint64_t>(c.line.getPixel64(1)), px64(100, 200, 300, 0));
    }
    {   // Pyramid: opaque source written exactly; partial blends.
        Cursor c(1, true);
        c.line.resetPixel(0);
        // Pyramid colour has 15 bits, so an 8-bit channel is scaled by 128: 0x40 becomes 8192.
        c.set32(0x00FF8040u);
        EXPECT_EQ(c.colour()[0], 0x40 * 128);
        EXPECT_EQ(c.colour()[2], 0xFF * 128);
        EXPECT_EQ(c.alpha.rows[1][0], 0);
        c.line.resetPixel(1);
        // The 16-bit channel is halved first, 0xFFFE to 0x7FFF, and t is the high byte of T, 128.
        // B meets an equal background and stays 32767; G is 32767 x 128 + 127 over 255, which is
        // 16448.
        c.set64(px64(0xFFFE, 0, 0, 0x8000), 1);
        EXPECT_EQ(c.colour(1)[0], (0x7FFF * 127 + 0x7FFF * 128 + 127) / 255);
        EXPECT_EQ(c.colour(1)[1], (0 * 127 + 0x7FFF * 128 + 127) / 255);
        EXPECT_EQ(c.alpha.rows[1][1], 128);
    }
}

// Covers targets without alpha mode, where the flags pick between plain write, mix and blend. The
// table shows the precedence: replace beats blend, and blend beats mix.
TEST(RenderTarget, RegularSettersFollowTheFlags)
{
    const unsigned a = 0x00FF0000u, b = 0x10000000u;
    const struct {
        bool mix, blend, replace;
        unsigned expect; // a written over b
    } cases[] = {
        {false, false, false, a},
        {true, false, false, 0x007F0000u},    // mix: average, T of a
        {false, true, false, 0x00FB0000u},    // blend: difference -16
        {true, true, false, 0x00FB0000u},     // blend wins over mix
        {true, true, true, a},                // replace: plain write
    };
    for (const auto& c : cases) {
        Cursor t(0, false);
        // The background b has to go in with the flags off; otherwise it would itself be mixed
        // with the zeroed pixel and the expected values would not hold.
        t.line.setImgFlags(false, false, false);
        t.set32(b);
        t.line.setImgFlags(c.mix, c.blend, c.replace);
        t.set32(a);
        EXPECT_EQ(t.line.getPixel32(0), c.expect) << c.mix << c.blend << c.replace;
    }
    {   // A fully transparent source is written by a plain write, but mixing
        // with a transparent destination keeps the source.
        Cursor t(0, false);
        t.set32(0xFF123456u);
        EXPECT_EQ(t.line.getPixel32(0), 0xFF123456u);
        t.line.setImgFlags(true, false, false);
        t.set32(0x00224466u);
        EXPECT_EQ(t.line.getPixel32(0), 0x00224466u);
    }
    {   // ARGB64: 32-bit sources are widened; 64-bit ones written as they are.
        Cursor t(2, false);
        t.set32(0x80FF0102u);
        EXPECT_EQ(static_cast<uint64_t>(t.line.getPixel64(0)), px64(0x0200, 0x0100, 0xFF00, 0x8000));
        t.line.setImgFlags(true, false, false);
        // Averages with the widened pixel above: B (0x0400 + 0x0200) / 2 = 0x0300, R (0x0100 +
        // 0xFF00) / 2 = 0x8000. T is taken from the source, so 0x8000 becomes 0.
        t.set64(px64(0x0400, 0x0300, 0x0100, 0));
        EXPECT_EQ(static_cast<uint64_t>(t.line.getPixel64(0)), px64(0x0300, 0x0200, 0x8000, 0));
    }
    {   // Pyramid: flags do not apply; getPixel32 gives the input back.
        Cursor t(1, false);
        t.line.setImgFlags(true, true, false);
        t.set32(0x00FF8040u);
        EXPECT_EQ(t.colour()[0], 8192);
        EXPECT_EQ(t.colour()[1], 16384);
        EXPECT_EQ(t.colour()[2], 32640);
        EXPECT_EQ(t.line.getPixel32(0), 0x00FF8040u);
        // Halves each 16-bit colour channel, 0x8000 to 0x4000, and keeps only the high byte of T.
        t.set64(px64(0xFFFE, 0x8000, 2, 0xFF00), 1);
        EXPECT_EQ(t.colour(1)[0], 0x7FFF);
        EXPECT_EQ(t.colour(1)[1], 0x4000);
        EXPECT_EQ(t.alpha.rows[1][1], 0xFF);
    }
}

// Calls mixPixel32 and mixPixel64 directly, so the result depends on the source's T although the
// cursor has neither alpha mode nor flags set.
TEST(RenderTarget, MixWithoutFlags)
{
    {   // t = 128: G unrounded, B rounded.
        Cursor c(0, false);
        c.line.setImgFlags(false, false, false);
        c.set32(0x40000002u);
        c.line.mixPixel32(0x80FFFF01u, 0);
        EXPECT_EQ(c.line.getPixel32(0), 0x407F7F02u);
        c.set32(0x40000002u, 1);
        // Small values make rounding visible: B is (256 + 127 + 127) / 255 = 2, but would be 383 /
        // 255 = 1 without the added 127.
        c.line.mixPixel32(0x80010101u, 1);
        const unsigned p = c.line.getPixel32(1);
        EXPECT_EQ(p & 0xFF, 2u) << "(2 x 128 + 1 x 127 + 127) / 255";
        EXPECT_EQ((p >> 8) & 0xFF, 0u) << "(0 x 128 + 1 x 127) / 255";
        c.line.mixPixel32(0xFF123456u, 1);
        EXPECT_EQ(c.line.getPixel32(1), p);
        c.line.mixPixel32(0x00ABCDEFu, 1);
        EXPECT_EQ(c.line.getPixel32(1), 0x40ABCDEFu) << "opaque: colour replaced, T kept";
        c.line.mixPixel64(0, 1);
        EXPECT_EQ(c.line.getPixel32(1), 0x40ABCDEFu) << "mixPixel64 ignores ARGB32 targets";
    }
    {
        Cursor c(2, false);
        c.line.resetPixel(0);
        // An opaque source replaces T here too: it goes from 0xFFFF after the reset to 0, whereas
        // the ARGB32 case above keeps the destination's T.
        c.line.mixPixel64(static_cast<long long>(px64(1, 2, 3, 0)), 0);
        EXPECT_EQ(static_cast<uint64_t>(c.line.getPixel64(0)), px64(1, 2, 3, 0));
        // Opaque black would clear the colour if this call had any effect on an ARGB64 target.
        c.line.mixPixel32(0, 0);
        EXPECT_EQ(static_cast<uint64_t>(c.line.getPixel64(0)), px64(1, 2, 3, 0)) << "mixPixel32: ARGB32 only";
    }
}

TEST(RenderTarget, ReadingAndResetting)
{
    Cursor c(1, false);
    c.colour()[1] = 20000;
    c.colour()[2] = 1000;
    c.alpha.rows[1][0] = 3;
    // Reading widens the stored values: 15-bit colour is doubled, 20000 to 40000, and the T byte
    // is multiplied by 256, 3 to 768.
    const uint64_t p = static_cast<uint64_t>(c.line.getPixel64(0));
    EXPECT_EQ((p >> 16) & 0xFFFF, 40000u);
    EXPECT_EQ((p >> 32) & 0xFFFF, 2000u);
    EXPECT_EQ(p >> 48, 3u * 256);
    c.line.resetPixel(0);
    EXPECT_EQ(c.colour()[0], 0x7FFF);
    EXPECT_EQ(c.alpha.rows[1][0], 255);
    // The stored maximum 0x7FFF still reads back as a full 0xFF, since 32767 / 128 rounds down to
    // 255.
    EXPECT_EQ(c.line.getPixel32(0), 0xFFFFFFFFu);

    Cursor n(1, false, false);
    n.line.resetPixel(0);
    EXPECT_EQ(n.line.getPixel64(0) >> 48, 0) << "no transparency image: T reads 0";

    Cursor a(0, false), w(2, false);
    a.set32(0x80402010u);
    EXPECT_EQ(static_cast<uint64_t>(a.line.getPixel64(0)), px64(0x1000, 0x2000, 0x4000, 0x8000));
    a.line.resetPixel(0);
    EXPECT_EQ(a.line.getPixel32(0), 0xFFFFFFFFu);
    // Narrowing keeps the high byte of each channel and drops the low one without rounding: 0x12FF
    // gives 0x12.
    w.set64(px64(0x12FF, 0x3400, 0x5601, 0x7800));
    EXPECT_EQ(w.line.getPixel32(0), 0x78563412u);
    w.line.resetPixel(0);
    // Reset sets every bit, which is -1 in the signed return type.
    EXPECT_EQ(w.line.getPixel64(0), -1);
}

// The run writers against the one-pixel writers, over every format, both
// modes and the flags: the same lines, pixels left out where put is 0.
TEST(RenderTarget, RunWritersMatchThePixelWriters)
{
    // Pixels 1..3 of a line of 4; the middle one left out.
    const uint32_t s32[3] = {0x00112233u, 0x80A0B0C0u, 0x10F0E0D0u};
    // These are not the 32-bit pixels widened: the first has B 0x11 here and 0x33 above. That does
    // no harm, because results are compared only within one width.
    const uint64_t s64[3] = {px64(0x1100, 0x2200, 0x3300, 0), px64(0xA0A0, 0xB0B0, 0xC0C0, 0x8000),
                             px64(0xF0F0, 0xE0E0, 0xD0D0, 0x1000)};
    const unsigned char put[3] = {1, 0, 1};
    struct Case {
        int format;
        bool alphaMode, withAlpha, mix, blend;
    };
    // The fields are format, alpha mode, transparency image, mix and blend. The third matters only
    // for format 1, the one format that gets a separate transparency image.
    const Case cases[] = {{0, false, true, false, false}, {0, false, true, true, false}, {0, true, true, false, false},
                          {2, false, true, false, true},  {2, true, true, false, false}, {1, false, true, false, false},
                          {1, false, false, false, false}, {1, true, true, false, false}};
    for (const Case& c : cases)
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " alpha mode " << c.alphaMode << " alpha "
                                            << c.withAlpha << " mix " << c.mix << " blend " << c.blend << " 64 "
                                            << wide);
            // Both cursors must start from identical bytes and flags, so that a difference at the
            // end can come only from the writers.
            Cursor one(c.format, c.alphaMode, c.withAlpha), run(c.format, c.alphaMode, c.withAlpha);
            for (Cursor* k : {&one, &run}) {
                // A defined background for the compositing modes.
                for (auto& b : k->img.rows[1])
                    b = 0x5A;
                for (auto& b : k->alpha.rows[1])
                    b = 0x40;
                k->line.setImgFlags(c.mix, c.blend, false);
            }
            for (int i = 0; i < 3; ++i)
                if (put[i]) {
                    // Source index i lands on pixel i + 1, matching the run calls below, which
                    // start at x 1 with a count of 3.
                    if (wide)
                        one.set64(s64[i], i + 1);
                    else
                        one.set32(s32[i], i + 1);
                }
            if (wide)
                run.line.setPixels64(s64, put, 1, 3);
            else
                run.line.setPixels32(s32, put, 1, 3);
            EXPECT_EQ(run.img.rows, one.img.rows);
            EXPECT_EQ(run.alpha.rows, one.alpha.rows);
        }
}

} // namespace
} // namespace orx
