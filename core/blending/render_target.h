#pragma once
// The output of every renderer. A RenderTarget says where the result lines live
// and how a line is fetched and released; a RenderTargetLine is a cursor on one
// line that reads, writes and composites single pixels in the target's format.
//
// Formats: 0 ARGB32 (32-bit pixels 0xTTRRGGBB, bytes B, G, R, T); 2 ARGB64
// (four 16-bit channels B, G, R, T from the low end); any other value a pyramid
// level: colour lines of three signed 16-bit channels B, G, R (colour x 128) and,
// when there is a transparency image, lines of one byte per pixel (0 opaque,
// 255 no data). T is transparency throughout: 0 opaque.
//
// Threads: a target is read-only after construction and may be shared by all
// threads of a parallel render; each thread uses its own RenderTargetLine and
// writes pixels no other thread writes.

#include <cstdint>

namespace orx {

class RenderTarget {
public:
    using LineFn = unsigned char* (*)(void* image, int y);
    using ReleaseFn = void (*)(void* image, int y);

    // release may be null (memory images: lines need no release).
    RenderTarget(int format, void* colour, void* alpha, LineFn getLine, ReleaseFn unlockLine, bool alphaMode);

    bool isARGB32() const { return argb32; }
    bool isARGB64() const { return argb64; }

    int format;
    void* colour;
    void* alpha; // pyramid transparency image, or null
    LineFn getLine;
    ReleaseFn unlockLine;
    bool argb32;
    bool argb64;
    // Pixels are composited by their own transparency (the Alpha setters)
    // instead of being combined by the line's flags.
    bool alphaMode;
};

class RenderTargetLine {
public:
    using Setter32 = void (RenderTargetLine::*)(unsigned int s, int x);
    using Setter64 = void (RenderTargetLine::*)(long long s, int x);

    explicit RenderTargetLine(RenderTarget* target);

    // Fetches (releases) line y of the colour image and, for pyramid targets
    // with one, of the transparency image.
    void setCurrentLine(int y);
    void unlockCurrentLine(int y);
    // The current line of an ARGB32 target; null for the other formats.
    unsigned int* getCurrentLine32() { return target->argb32 ? line32 : nullptr; }

    // Flags of the Regular setters: plain write unless mix or alphaBlend is set,
    // and always a plain write with replace.
    void setImgFlags(bool mix, bool alphaBlend, bool replace);

    // The pixel writers, chosen by the target's alphaMode; call as
    // (line.*line.setPixel32)(pixel, x). x must lie in the line.
    Setter32 setPixel32;
    Setter64 setPixel64;

    // Pixels s[i] to x + i (i < n) where put[i] is set, as setPixel32
    // (setPixel64) would write them one by one; the writer is chosen once.
    void setPixels32(const uint32_t* s, const unsigned char* put, int x, int n);
    void setPixels64(const uint64_t* s, const unsigned char* put, int x, int n);

    void setImgPixel32Alpha(unsigned int s, int x);
    void setImgPixel64Alpha(long long s, int x);
    void setImgPixel32Regular(unsigned int s, int x);
    void setImgPixel64Regular(long long s, int x);

    // Compositing by the source's transparency, without the flags; a fully
    // transparent source changes nothing. mixPixel32 affects ARGB32 targets only,
    // mixPixel64 the other two formats.
    void mixPixel32(unsigned int s, int x);
    void mixPixel64(long long s, int x);

    // The target pixel in the other width.
    unsigned int getPixel32(int x);
    long long getPixel64(int x);
    // Marks the pixel empty (fully transparent; pyramid: 0x7FFF colour, 255).
    void resetPixel(int x);

private:
    void pyramidAlpha(const int s15[3], int t, int x);

    RenderTarget* target;
    unsigned int* line32 = nullptr;
    uint64_t* line64 = nullptr;
    int16_t* lineColour = nullptr;
    unsigned char* lineAlpha = nullptr;
    bool mix = false;
    bool alphaBlend = false;
    bool replace = false;
};

} // namespace orx
