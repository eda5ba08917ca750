#pragma once
// Pixel-type codes, the in-memory pixel layout and the conversions between the
// 8-bit, 16-bit and signed 16-bit four-channel forms.
//
// Layout: a four-channel pixel holds B, G, R, T in this order (the 8-bit one is
// the little-endian word 0xTTRRGGBB). T is transparency: 0 opaque, the channel
// maximum fully transparent (no data). Three-channel pixels hold B, G, R.

#include <cstddef>
#include <cstdint>

namespace orx {

// Stored in project files and handed to the format modules as a 32-bit value.
enum tPixelType : int32_t {
    PT_BGR8 = 0,     // three 8-bit channels
    PT_BGRA8 = 2,    // four 8-bit channels: the 8-bit working format
    PT_MASK8 = 8,    // one byte (every unlisted code is one byte too)
    PT_BGR16 = 10,   // three 16-bit channels
    PT_BGR16B = 11,  // three 16-bit channels
    PT_BGRA16 = 12,  // four unsigned 16-bit channels: the 16-bit working format
    PT_BGRA16S = 13, // four signed 16-bit channels: band-pass pyramid data
    PT_GRAY16 = 18,  // one 16-bit channel
    PT_GRAY32 = 24,  // one 32-bit channel
};

// Sizes of a code; any code not listed above gives one byte and one channel.
void getPixelProperties(tPixelType type, int& bytesPerPixel, int& channels);

// One pixel as an array of its channel values in the order B, G, R[, T].
template <typename T, int BytesPerPixel, int Channels, tPixelType Code, int Min, int Max, int TransparentMax>
struct ttPixel {
    using channel_type = T;
    static constexpr int bytesPerPixel = BytesPerPixel;
    static constexpr int channels = Channels;
    static constexpr tPixelType pixelType = Code;
    static constexpr int minValue = Min;
    static constexpr int maxValue = Max;
    static constexpr int transparentMax = TransparentMax; // T of a fully transparent pixel

    T v[Channels];

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    bool operator==(const ttPixel&) const = default;
};

using RGBA8 = ttPixel<unsigned char, 4, 4, PT_BGRA8, 0, 255, 255>;
using RGBA16 = ttPixel<unsigned short, 8, 4, PT_BGRA16, 0, 65535, 65535>;
using RGBA16S = ttPixel<short, 8, 4, PT_BGRA16S, -32768, 32767, 32767>; // pyramid pixel

static_assert(sizeof(RGBA8) == 4 && sizeof(RGBA16) == 8 && sizeof(RGBA16S) == 8);

// Channel index of the transparency of a four-channel pixel.
constexpr int kChannelT = 3;

// Single-pixel conversions; only the three instances below exist.
template <typename From, typename To>
void pixelConvert(From& from, To& to) = delete;

// 16-bit working pixel to pyramid pixel: colours halved into 0..32767, T bit for bit.
template <>
inline void pixelConvert<RGBA16, RGBA16S>(RGBA16& from, RGBA16S& to)
{
    for (int c = 0; c < 3; ++c)
        to.v[c] = static_cast<short>(from.v[c] >> 1);
    to.v[3] = static_cast<short>(from.v[3]);
}

// 8-bit working pixel to pyramid pixel: colours << 7 (0..32640), T << 8.
template <>
inline void pixelConvert<RGBA8, RGBA16S>(RGBA8& from, RGBA16S& to)
{
    for (int c = 0; c < 3; ++c)
        to.v[c] = static_cast<short>(from.v[c] << 7);
    to.v[3] = static_cast<short>(static_cast<uint16_t>(from.v[3] << 8));
}

// Packed word 0xTTRRGGBB to 16 bits: every byte into the high byte (T 255 gives 0xFF00).
template <>
inline void pixelConvert<uint32_t, RGBA16>(uint32_t& from, RGBA16& to)
{
    for (int c = 0; c < 4; ++c)
        to.v[c] = static_cast<unsigned short>(((from >> (8 * c)) & 0xFFu) << 8);
}

// Line conversions between the two working formats of whole images.
// 8 to 16 bits moves each channel into the high byte and turns a transparency of
// 0xFF00 or more into 0xFFFF, so a fully transparent pixel stays fully transparent.
// 16 to 8 bits keeps the high byte. src and dst must not overlap.
void convertLineRGBA8to16(const RGBA8* src, RGBA16* dst, size_t pixels);
void convertLineRGBA16to8(const RGBA16* src, RGBA8* dst, size_t pixels);

class tbaseImageData;

// Whole-image forms: src of code 2 (or 12) into dst of code 12 (or 2), same size,
// both with storage. False (dst untouched) when the images do not fit that rule.
bool convertImageRGBA8to16(const tbaseImageData& src, tbaseImageData& dst);
bool convertImageRGBA16to8(const tbaseImageData& src, tbaseImageData& dst);

} // namespace orx
