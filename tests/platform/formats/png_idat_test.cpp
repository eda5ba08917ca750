// The image data of a PNG deflated in bands on several threads: one valid
// zlib stream (header, Adler-32) whose rows unfilter to the pixels, the same
// bytes for any number of workers, and as small as one deflate of the same
// rows, whatever the bands and batches.

#include "platform/formats/detail/png_idat.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    int width, height;
    bool sixteen;
    size_t bandBytes, batchBytes;
};

// Noise, gradients and flat stretches, so that every filter wins somewhere.
std::vector<uint8_t> pixels(const Case& c)
{
    const size_t samples = size_t(c.width) * 4;
    const size_t bytes = c.sixteen ? 2 : 1;
    std::vector<uint8_t> out(samples * size_t(c.height) * bytes);
    std::mt19937 rng(uint32_t(c.width * 131 + c.height));
    for (int y = 0; y < c.height; ++y)
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t v = y % 23 < 4 ? 77u : uint32_t(i * 3 + size_t(y) * 5 + (rng() & 7u) * (i % 4 == 2));
            const size_t at = size_t(y) * samples + i;
            if (c.sixteen) {
                const uint16_t s = uint16_t(v * 251u);
                std::memcpy(out.data() + at * 2, &s, 2);
            } else {
                out[at] = uint8_t(v);
            }
        }
    return out;
}

struct Written {
    bool ok = false;
    std::vector<uint8_t> stream;
    int chunks = 0;
};

Written write(const Case& c, const std::vector<uint8_t>& px, int workers, int missingRow = -1)
{
    const size_t row = size_t(c.width) * (c.sixteen ? 8 : 4);
    Written w;
    int expected = 0;
    w.ok = orx::fmt::writePngIdat(
        c.width, c.height, c.sixteen, 6,
        [&](int y) { return y == missingRow ? nullptr : static_cast<const void*>(px.data() + row * size_t(y)); },
        [&](int y) { EXPECT_EQ(y, expected++) << "rows in order"; },
        [&](const unsigned char* data, size_t size) {
            w.stream.insert(w.stream.end(), data, data + size);
            ++w.chunks;
            return true;
        },
        workers, {c.bandBytes, c.batchBytes});
    return w;
}

// The rows of PNG's five filters undone (ISO 15948, 9.2).
std::vector<uint8_t> unfilter(const std::vector<uint8_t>& f, int height, size_t row, size_t bpp, bool* ok)
{
    std::vector<uint8_t> out(row * size_t(height));
    *ok = f.size() == (row + 1) * size_t(height);
    for (int y = 0; *ok && y < height; ++y) {
        const uint8_t type = f[size_t(y) * (row + 1)];
        const uint8_t* in = f.data() + size_t(y) * (row + 1) + 1;
        uint8_t* cur = out.data() + size_t(y) * row;
        const uint8_t* prev = y ? cur - row : nullptr;
        *ok = type <= 4;
        for (size_t i = 0; *ok && i < row; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            if (type == 1)
                pred = a;
            else if (type == 2)
                pred = b;
            else if (type == 3)
                pred = (a + b) / 2;
            else if (type == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            cur[i] = uint8_t(in[i] + pred);
        }
    }
    return out;
}

const Case kCases[] = {
    {"one band", 40, 30, false, size_t(1) << 20, size_t(16) << 20},
    {"bands of a few rows, one batch", 120, 90, false, 2000, size_t(1) << 20},
    {"many batches", 120, 90, false, 2000, 9000},
    {"a band a row, priming over rows above", 50, 300, false, 1, 4000},
    {"wide rows, a band a row", 9000, 12, false, 1, 100000},
    {"sixteen bits in bands and batches", 70, 111, true, 3000, 20000},
};

TEST(PngIdat, OneValidStreamOfThePixelsWhateverTheBandsAndWorkers)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> px = pixels(c);
        const size_t row = size_t(c.width) * (c.sixteen ? 8 : 4);
        const Written one = write(c, px, 1);
        ASSERT_TRUE(one.ok);
        for (int workers : {2, 3, 8}) {
            const Written many = write(c, px, workers);
            ASSERT_TRUE(many.ok);
            EXPECT_TRUE(many.stream == one.stream) << workers << " workers";
        }
        // uncompress checks the zlib header and the Adler-32 of the whole.
        std::vector<uint8_t> filtered((row + 1) * size_t(c.height) + 1);
        uLongf got = uLongf(filtered.size());
        ASSERT_EQ(uncompress(filtered.data(), &got, one.stream.data(), uLong(one.stream.size())), Z_OK);
        filtered.resize(got);
        bool ok = false;
        std::vector<uint8_t> back = unfilter(filtered, c.height, row, c.sixteen ? 8 : 4, &ok);
        ASSERT_TRUE(ok);
        if (c.sixteen)
            for (size_t i = 0; i + 1 < back.size(); i += 2)
                std::swap(back[i], back[i + 1]); // PNG's samples are big-endian
        EXPECT_TRUE(back == px) << "the rows come back";
        // As small as one deflate of the same filtered rows but for the end
        // of a block at each band: each band is primed with the bytes before it.
        uLongf single = compressBound(uLong(filtered.size()));
        std::vector<uint8_t> whole(single);
        ASSERT_EQ(compress2(whole.data(), &single, filtered.data(), uLong(filtered.size()), 6), Z_OK);
        EXPECT_LE(double(one.stream.size()), double(single) * 1.02 + 24.0 * one.chunks);
    }
}

TEST(PngIdat, AMissingRowOrAFailedChunkIsAFailedWrite)
{
    const Case c = kCases[2];
    const std::vector<uint8_t> px = pixels(c);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        EXPECT_FALSE(write(c, px, workers, 50).ok);
        int calls = 0;
        EXPECT_FALSE(orx::fmt::writePngIdat(
            c.width, c.height, false, 6,
            [&](int y) { return static_cast<const void*>(px.data() + size_t(c.width) * 4 * size_t(y)); }, [](int) {},
            [&](const unsigned char*, size_t) { return ++calls < 3; }, workers, {c.bandBytes, c.batchBytes}));
        EXPECT_EQ(calls, 3) << "nothing more after the failed chunk";
    }
}

} // namespace
