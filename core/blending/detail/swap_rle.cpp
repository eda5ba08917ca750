/*
 * Turns a string of fixed-size units into run and literal packets and expands such code again.
 * rlePack picks the template instance of pack for the unit size, while rleUnpack keeps the size as
 * a run-time value. Neither allocates, and the code does not record the unit size, so both
 * directions must be given the same u.
 */
#include "core/blending/detail/swap_rle.h"

#include <cstring>

namespace orx::OxRenderer::detail {

namespace {

// One encoder per unit size so that the unit comparisons compile to plain loads.
template <int U>
size_t pack(const unsigned char* src, size_t units, unsigned char* dst)
{
    auto eq = [src](size_t a, size_t b) { return std::memcmp(src + a * U, src + b * U, U) == 0; };
    size_t pos = 0, out = 0;
    while (pos < units) {
        const size_t left = units - pos;
        size_t c = 1;
        while (c < 128 && c < left && eq(pos, pos + c))
            ++c;
        // Five equal 2-byte units give c = 5, header 0x84 and one unit: 3 code bytes for 10.
        if (c >= 3) {
            dst[out++] = static_cast<unsigned char>(0x80 | (c - 1));
            std::memcpy(dst + out, src + pos * U, U);
            out += U;
            pos += c;
            continue;
        }
        // A literal packet ends just before three equal units, which the next outer pass then
        // codes as a run. A mere pair stays inside the literal.
        size_t k = 0;
        while (k < 128 && k < left && !(k + 2 < left && eq(pos + k, pos + k + 1) && eq(pos + k, pos + k + 2)))
            ++k;
        // k >= 1 here: k = 0 would need three equal units, which made a run above.
        dst[out++] = static_cast<unsigned char>(k - 1);
        std::memcpy(dst + out, src + pos * U, k * U);
        out += k * U;
        pos += k;
    }
    return out;
}

} // namespace

size_t rlePack(const unsigned char* src, size_t units, int u, unsigned char* dst)
{
    switch (u) {
    case 1: return pack<1>(src, units, dst);
    case 2: return pack<2>(src, units, dst);
    case 3: return pack<3>(src, units, dst);
    case 4: return pack<4>(src, units, dst);
    case 5: return pack<5>(src, units, dst);
    case 6: return pack<6>(src, units, dst);
    case 7: return pack<7>(src, units, dst);
    case 8: return pack<8>(src, units, dst);
    default: return 0;
    }
}

size_t rleUnpack(const unsigned char* src, size_t srcLen, int u, unsigned char* dst, size_t dstLen)
{
    if (u < 1)
        return 0;
    size_t pos = 0, out = 0;
    const size_t uu = static_cast<size_t>(u);
    while (out < dstLen && pos < srcLen) {
        const unsigned h = src[pos];
        const size_t n = (h & 0x7F) + 1;
        // The loop condition keeps out below dstLen, so the subtraction cannot wrap. A packet that
        // does not fit is dropped whole, not cut.
        if (n * uu > dstLen - out)
            break;
        if (h & 0x80) {
            // pos is below srcLen here, so srcLen - pos - 1 cannot wrap either.
            if (srcLen - pos - 1 < uu)
                break;
            const unsigned char* unit = src + pos + 1;
            if (uu == 1) {
                std::memset(dst + out, unit[0], n);
            } else {
                for (size_t i = 0; i < n; ++i)
                    std::memcpy(dst + out + i * uu, unit, uu);
            }
            out += n * uu;
            pos += 1 + uu;
        } else {
            if (srcLen - pos - 1 < n * uu)
                break;
            std::memcpy(dst + out, src + pos + 1, n * uu);
            out += n * uu;
            pos += 1 + n * uu;
        }
    }
    return out;
}

} // namespace orx::OxRenderer::detail
