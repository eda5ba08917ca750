/*
 * Writes and reads single pixels of an output row stored in one of three ways: packed 4 x 8 bits,
 * packed 4 x 16 bits, or a pyramid level with three int16 colour channels and an optional alpha
 * byte. RenderTarget holds the images and the line callbacks. RenderTargetLine picks its setters
 * from the alpha mode at construction, then works on the row fetched by setCurrentLine until
 * unlockCurrentLine gives it back. Sources come as 8-bit or 16-bit pixels and are converted to the
 * target's scale on the way.
 */
#include "core/blending/render_target.h"

#include "core/image/pixel_mix.h"

#include <algorithm>

namespace orx {

namespace {


inline unsigned ch8(uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }
inline unsigned ch16(uint64_t p, int c) { return static_cast<unsigned>((p >> (16 * c)) & 0xFFFF); }

// 8 to 16 bits: each byte into the high byte of its channel.
inline uint64_t widen(uint32_t p)
{
    // 255 becomes 65280, not 65535, so a fully transparent byte still meets the 16-bit no-data
    // limit. narrow undoes this exactly.
    uint64_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= static_cast<uint64_t>(ch8(p, c)) << (16 * c + 8);
    return r;
}

// 16 to 8 bits: the high bytes.
inline uint32_t narrow(uint64_t p)
{
    uint32_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= static_cast<uint32_t>(ch16(p, c) >> 8) << (8 * c);
    return r;
}

} // namespace

// Format 0 is 4 x 8 bits and format 2 is 4 x 16 bits; any other value is treated as a pyramid
// level.
RenderTarget::RenderTarget(int fmt, void* col, void* alp, LineFn get, ReleaseFn release, bool alphaModeOn)
    : format(fmt), colour(col), alpha(alp), getLine(get), unlockLine(release), argb32(fmt == 0), argb64(fmt == 2),
      alphaMode(alphaModeOn)
{
}

RenderTargetLine::RenderTargetLine(RenderTarget* t) : target(t)
{
    // The choice is made once: changing target->alphaMode later would leave these pointers on the
    // old setters, while setPixels32 and setPixels64 would follow the new mode.
    if (t->alphaMode) {
        setPixel32 = &RenderTargetLine::setImgPixel32Alpha;
        setPixel64 = &RenderTargetLine::setImgPixel64Alpha;
    } else {
        setPixel32 = &RenderTargetLine::setImgPixel32Regular;
        setPixel64 = &RenderTargetLine::setImgPixel64Regular;
    }
}

void RenderTargetLine::setCurrentLine(int y)
{
    unsigned char* p = target->getLine(target->colour, y);
    if (target->argb32) {
        line32 = reinterpret_cast<unsigned int*>(p);
    } else if (target->argb64) {
        line64 = reinterpret_cast<uint64_t*>(p);
    } else {
        lineColour = reinterpret_cast<int16_t*>(p);
        lineAlpha = target->alpha ? target->getLine(target->alpha, y) : nullptr;
    }
}

void RenderTargetLine::unlockCurrentLine(int y)
{
    // The release callback is optional. y has to be the row given to setCurrentLine, which is not
    // remembered, and the line pointers keep their values, so no pixel may be touched before the
    // next setCurrentLine.
    if (!target->unlockLine)
        return;
    target->unlockLine(target->colour, y);
    if (!target->argb32 && !target->argb64 && target->alpha)
        target->unlockLine(target->alpha, y);
}

void RenderTargetLine::setImgFlags(bool m, bool a, bool r)
{
    // Only the Regular setters read these flags, and only for the packed formats; replace
    // overrides alphaBlend, which overrides mix.
    mix = m;
    alphaBlend = a;
    replace = r;
}

// Pyramid branch shared by the Alpha setters and mixPixel64; s15 is the source
// colour on the pyramid scale.
void RenderTargetLine::pyramidAlpha(const int s15[3], int t, int x)
{
    int16_t* d = lineColour + 3 * x;
    if (t == 0) {
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<int16_t>(s15[c]);
        if (lineAlpha)
            lineAlpha[x] = 0;
        return;
    }
    // The weights add up to 255, so the result stays within int16. With t = 51, a source of 25600
    // over 12800 gives (25600 * 204 + 12800 * 51 + 127) / 255 = 23040.
    const int w = 255 - t;
    for (int c = 0; c < 3; ++c)
        d[c] = static_cast<int16_t>((s15[c] * w + d[c] * t + 127) / 255);
    // Drawing over a pixel can only lower its transparency: 255 covered at 51 becomes 51, while an
    // opaque 0 stays 0.
    if (lineAlpha)
        lineAlpha[x] = static_cast<unsigned char>(std::min<int>(lineAlpha[x], t));
}

void RenderTargetLine::setImgPixel32Alpha(unsigned int s, int x)
{
    const unsigned t = ch8(s, 3);
    if (t == 255)
        return;
    const unsigned w = 255 - t;
    if (target->argb32) {
        const uint32_t d = line32[x];
        uint32_t r = static_cast<uint32_t>(std::min(ch8(d, 3), t)) << 24;
        for (int c = 0; c < 3; ++c)
            r |= ((ch8(s, c) * w + ch8(d, c) * t + 127) / 255) << (8 * c);
        line32[x] = r;
    } else if (target->argb64) {
        const uint64_t d = line64[x];
        // t is at most 254 here and t * 256 puts it on the 16-bit scale, so the result is at most
        // 65024, below the no-data limit of 65280.
        uint64_t r = static_cast<uint64_t>(std::min(ch16(d, 3), t * 256)) << 48;
        for (int c = 0; c < 3; ++c)
            r |= static_cast<uint64_t>((ch8(s, c) * 256 * w + ch16(d, c) * t + 127) / 255) << (16 * c);
        line64[x] = r;
    } else {
        const int s15[3] = {static_cast<int>(ch8(s, 0)) * 128, static_cast<int>(ch8(s, 1)) * 128,
                            static_cast<int>(ch8(s, 2)) * 128};
        pyramidAlpha(s15, static_cast<int>(t), x);
    }
}

void RenderTargetLine::setImgPixel64Alpha(long long sv, int x)
{
    const uint64_t s = static_cast<uint64_t>(sv);
    const unsigned t = ch16(s, 3) >> 8;
    if (t == 255)
        return;
    const unsigned w = 255 - t;
    if (target->argb32) {
        const uint32_t d = line32[x];
        uint32_t r = static_cast<uint32_t>(std::min(ch8(d, 3), t)) << 24;
        for (int c = 0; c < 3; ++c)
            r |= (((ch16(s, c) >> 8) * w + ch8(d, c) * t + 127) / 255) << (8 * c);
        line32[x] = r;
    } else if (target->argb64) {
        const uint64_t d = line64[x];
        uint64_t r = static_cast<uint64_t>(std::min(ch16(d, 3), t * 256)) << 48;
        for (int c = 0; c < 3; ++c)
            r |= static_cast<uint64_t>((ch16(s, c) * w + ch16(d, c) * t + 127) / 255) << (16 * c);
        line64[x] = r;
    } else {
        // Halving reaches the same scale as an 8-bit value times 128: 0xFF00 >> 1 and 255 * 128
        // are both 32640.
        const int s15[3] = {static_cast<int>(ch16(s, 0) >> 1), static_cast<int>(ch16(s, 1) >> 1),
                            static_cast<int>(ch16(s, 2) >> 1)};
        pyramidAlpha(s15, static_cast<int>(t), x);
    }
}

void RenderTargetLine::setImgPixel32Regular(unsigned int s, int x)
{
    // Unlike in the Alpha setters, a fully transparent source is not skipped: a plain copy
    // overwrites the target with it.
    const bool plain = (!mix && !alphaBlend) || replace;
    if (target->argb32) {
        const uint32_t d = line32[x];
        line32[x] = plain ? s : (alphaBlend ? orx::alphaBlendPixel(s, d) : orx::mixPixel(s, d));
    } else if (target->argb64) {
        const uint64_t w = widen(s), d = line64[x];
        line64[x] = plain ? w : (alphaBlend ? orx::alphaBlendPixel64(w, d) : orx::mixPixel64(w, d));
    } else {
        int16_t* d = lineColour + 3 * x;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<int16_t>(ch8(s, c) * 128);
        if (lineAlpha)
            lineAlpha[x] = static_cast<unsigned char>(ch8(s, 3));
    }
}

void RenderTargetLine::setImgPixel64Regular(long long sv, int x)
{
    const uint64_t s = static_cast<uint64_t>(sv);
    if (target->argb32) {
        setImgPixel32Regular(narrow(s), x);
    } else if (target->argb64) {
        const bool plain = (!mix && !alphaBlend) || replace;
        const uint64_t d = line64[x];
        line64[x] = plain ? s : (alphaBlend ? orx::alphaBlendPixel64(s, d) : orx::mixPixel64(s, d));
    } else {
        int16_t* d = lineColour + 3 * x;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<int16_t>(ch16(s, c) >> 1);
        if (lineAlpha)
            lineAlpha[x] = static_cast<unsigned char>(ch16(s, 3) >> 8);
    }
}

void RenderTargetLine::setPixels32(const uint32_t* s, const unsigned char* put, int x, int n)
{
    // s and put count from 0 while the target starts at x; a pixel whose put byte is 0 keeps its
    // old content.
    if (target->alphaMode) {
        for (int i = 0; i < n; ++i)
            if (put[i])
                setImgPixel32Alpha(s[i], x + i);
    } else if (!target->argb32 && !target->argb64) {
        // The pyramid branch of setImgPixel32Regular.
        int16_t* d = lineColour + 3 * x;
        unsigned char* a = lineAlpha ? lineAlpha + x : nullptr;
        for (int i = 0; i < n; ++i)
            if (put[i]) {
                for (int c = 0; c < 3; ++c)
                    d[3 * i + c] = static_cast<int16_t>(ch8(s[i], c) * 128);
                if (a)
                    a[i] = static_cast<unsigned char>(ch8(s[i], 3));
            }
    } else {
        for (int i = 0; i < n; ++i)
            if (put[i])
                setImgPixel32Regular(s[i], x + i);
    }
}

void RenderTargetLine::setPixels64(const uint64_t* s, const unsigned char* put, int x, int n)
{
    if (target->alphaMode) {
        for (int i = 0; i < n; ++i)
            if (put[i])
                setImgPixel64Alpha(static_cast<long long>(s[i]), x + i);
    } else if (!target->argb32 && !target->argb64) {
        // The pyramid branch of setImgPixel64Regular.
        int16_t* d = lineColour + 3 * x;
        unsigned char* a = lineAlpha ? lineAlpha + x : nullptr;
        for (int i = 0; i < n; ++i)
            if (put[i]) {
                for (int c = 0; c < 3; ++c)
                    d[3 * i + c] = static_cast<int16_t>(ch16(s[i], c) >> 1);
                if (a)
                    a[i] = static_cast<unsigned char>(ch16(s[i], 3) >> 8);
            }
    } else {
        for (int i = 0; i < n; ++i)
            if (put[i])
                setImgPixel64Regular(static_cast<long long>(s[i]), x + i);
    }
}

void RenderTargetLine::mixPixel32(unsigned int s, int x)
{
    if (!target->argb32)
        return;
    const unsigned t = ch8(s, 3);
    if (t == 255)
        return;
    const uint32_t d = line32[x];
    // The target's transparency is kept even under an opaque source, whereas setImgPixel32Alpha
    // takes the minimum of both.
    uint32_t r = d & 0xFF000000u;
    if (t == 0) {
        r |= s & 0x00FFFFFFu;
    } else {
        const unsigned w = 255 - t;
        // B is rounded, G and R are not: kept as the system always blended.
        r |= (ch8(d, 0) * t + ch8(s, 0) * w + 127) / 255;
        // At t = 128, a target of 1 under a source of 0 gives (128 + 127) / 255 = 1 in B, but 128
        // / 255 = 0 in G and R.
        for (int c = 1; c < 3; ++c)
            r |= ((ch8(d, c) * t + ch8(s, c) * w) / 255) << (8 * c);
    }
    line32[x] = r;
}

void RenderTargetLine::mixPixel64(long long sv, int x)
{
    // The 4 x 8-bit format belongs to mixPixel32, which in turn ignores the other two, so the
    // caller has to pick the method by format.
    if (target->argb32)
        return;
    const uint64_t s = static_cast<uint64_t>(sv);
    const unsigned t = ch16(s, 3) >> 8;
    if (t == 255)
        return;
    if (target->argb64) {
        const uint64_t d = line64[x];
        if (t == 0) {
            line64[x] = s & 0x0000FFFFFFFFFFFFull;
            return;
        }
        const unsigned w = 255 - t;
        uint64_t r = static_cast<uint64_t>(std::min(ch16(d, 3), t * 256)) << 48;
        for (int c = 0; c < 3; ++c)
            r |= static_cast<uint64_t>((ch16(s, c) * w + ch16(d, c) * t + 127) / 255) << (16 * c);
        line64[x] = r;
    } else {
        // Called directly, so a pyramid level is blended by transparency whatever the alpha mode
        // is.
        setImgPixel64Alpha(sv, x);
    }
}

unsigned int RenderTargetLine::getPixel32(int x)
{
    if (target->argb32)
        return line32[x];
    if (target->argb64)
        return narrow(line64[x]);
    const int16_t* d = lineColour + 3 * x;
    uint32_t r = 0;
    // The shift undoes the factor 128 and the mask drops the sign bit, so 0x7FFF reads as 255.
    // Without an alpha line the pixel reads as opaque.
    for (int c = 0; c < 3; ++c)
        r |= ((static_cast<uint16_t>(d[c]) >> 7) & 0xFFu) << (8 * c);
    if (lineAlpha)
        r |= static_cast<uint32_t>(lineAlpha[x]) << 24;
    return r;
}

long long RenderTargetLine::getPixel64(int x)
{
    if (target->argb32)
        return static_cast<long long>(widen(line32[x]));
    if (target->argb64)
        return static_cast<long long>(line64[x]);
    const int16_t* d = lineColour + 3 * x;
    uint64_t r = 0;
    // Doubling restores the scale but not the lowest bit: 65535 is stored as 32767 and read back
    // as 65534.
    for (int c = 0; c < 3; ++c)
        r |= static_cast<uint64_t>(static_cast<uint16_t>(d[c] * 2)) << (16 * c);
    // The multiplication binds tighter than the shift, so the byte lands in the top eight bits and
    // 255 reads as 0xFF00.
    if (lineAlpha)
        r |= static_cast<uint64_t>(lineAlpha[x]) * 256 << 48;
    return static_cast<long long>(r);
}

void RenderTargetLine::resetPixel(int x)
{
    // Each format ends up white and fully transparent; 0x7FFF is the top of the pyramid scale.
    if (target->argb32) {
        line32[x] = 0xFFFFFFFFu;
    } else if (target->argb64) {
        line64[x] = ~0ull;
    } else {
        int16_t* d = lineColour + 3 * x;
        d[0] = d[1] = d[2] = 0x7FFF;
        if (lineAlpha)
            lineAlpha[x] = 255;
    }
}

} // namespace orx
