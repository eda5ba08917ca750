/*
 * Checks the BaseImage resampler on three levels: single rows, whole images in memory, and rows
 * fetched through callbacks. Small rows are compared with hand-worked values, while larger images
 * are tested by a property, such as a flat colour staying exact or the mean surviving a reduction.
 * The callback form and the threaded form are then held against an in-memory or single-threaded
 * result that must match byte for byte. Progress calls are recorded in a vector shared at
 * namespace level, so it has to be cleared before the call under test.
 */
#include "core/image/thread_pool.h"
#include "core/sourceimage/base_image.h"
#include "tests/core/sourceimage/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orx {
namespace {

// Takes the vector by value because getScaledRow wants a non-const pointer. The two ones passed
// are the channel count and the bytes per channel, so lengths here are plain sample counts.
std::vector<float> scaleRow8(std::vector<uint8_t> in, int dst, int type)
{
    std::vector<float> out(static_cast<size_t>(dst));
    BaseImage::getScaledRow(in.data(), out.data(), dst, int(in.size()), 1, 1, type);
    return out;
}

// Reduction weights samples by the area they cover: three samples onto two gives a step of 1.5, so
// the first output is (0 + 90 x 0.5) / 1.5 = 30. Enlargement reads at i x src / dst: for two
// samples onto four, position 1.5 lies past the last sample and repeats it, giving 100 again.
TEST(ScaledRow, WorkedValues)
{
    struct Case {
        std::vector<uint8_t> in;
        int dst, type;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, 2, 1, {15, 35}},
        {{0, 90, 180}, 2, 2, {30, 150}},        // reduction ignores the type
        {{0, 100}, 4, 1, {0, 50, 100, 100}},
        {{0, 100}, 4, 0, {0, 0, 100, 100}},
        {{7, 200, 13}, 3, 2, {7, 200, 13}},     // equal lengths copy
    };
    for (const Case& c : cases) {
        const auto out = scaleRow8(c.in, c.dst, c.type);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_NEAR(out[i], c.expect[i], 1e-4) << "dst " << c.dst << " type " << c.type << " at " << i;
    }
}

TEST(ScaledRow, CubicKeepsSamplesAndUsesCatmullRom)
{
    // The fraction runs between the second and third samples, so 0 must return the second one
    // unchanged. At 0.5 the weights are -1, 9, 9, -1 over 16: (900 - 100) / 16 = 50.
    EXPECT_FLOAT_EQ(BaseImage::cubic(0.0, 3, 10, 20, 1), 10.0f);
    EXPECT_FLOAT_EQ(BaseImage::cubic(0.5, 0, 0, 100, 100), 50.0f);
    // Catmull-Rom at t = 0.5 on (0, 0, 0, 100) undershoots by -6.25.
    EXPECT_FLOAT_EQ(BaseImage::cubic(0.5, 0, 0, 0, 100), -6.25f);
    // Enlargement by cubic on a linear ramp stays linear inside.
    const auto out = scaleRow8({0, 10, 20, 30, 40}, 10, 2);
    // Five samples onto ten puts output 3 at position 1.5, between 10 and 20, and output 5 at
    // position 2.5, between 20 and 30.
    EXPECT_NEAR(out[3], 15.0f, 1e-4);
    EXPECT_NEAR(out[5], 25.0f, 1e-4);
}

TEST(ScaledRow, SixteenBitChannels)
{
    // Two pixels of two interleaved channels. Channel 0 averages 1000 and 3000; channel 1 stays at
    // full scale because the float row is not clamped.
    const uint16_t in[4] = {1000, 65535, 3000, 65535};
    float out[2];
    BaseImage::getScaledRow(reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(in)), out, 1, 2, 2, 2, 1);
    EXPECT_FLOAT_EQ(out[0], 2000.0f);
    EXPECT_FLOAT_EQ(out[1], 65535.0f);
}

// Mean of each channel over the image (8-bit working pixels).
void means(const tbaseImageData& img, double m[4])
{
    for (int c = 0; c < 4; ++c)
        m[c] = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c)
                m[c] += img.rows[y][4 * x + c];
    // The cast to double comes before the product, so width times height is not computed as an
    // int.
    for (int c = 0; c < 4; ++c)
        m[c] /= double(img.width) * img.height;
}

TEST(ScaledImage, FlatColourExactAtEverySizeAndType)
{
    // Four different channel values reveal swapped channels, and 3 in alpha shows that it is
    // resampled like a colour.
    const uint32_t colour = test::bgra(17, 128, 251, 3);
    auto src = test::filled8(37, 23, colour);
    // Besides plain reductions and enlargements, the list has sizes that keep or enlarge one axis
    // while the other goes the opposite way or changes alone: 37x100 and 111x5.
    const int sizes[][2] = {{37, 23}, {10, 7}, {3, 2}, {80, 50}, {37, 100}, {1, 1}, {111, 5}};
    for (int type = 0; type <= 2; ++type)
        for (const auto& s : sizes) {
            BaseImage dst(s[0], s[1], PT_BGRA8);
            BaseImage::getScaledImage(src.get(), &dst, 4, 1, type, false, nullptr);
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x)
                    ASSERT_EQ(test::px8(dst, x, y), colour) << s[0] << "x" << s[1] << " type " << type;
        }
}

TEST(ScaledImage, ReductionKeepsTheMeanWithinRounding)
{
    // Integer factors cover every source pixel exactly once.
    auto src = test::indexed8(60, 40);
    double ms[4], md[4];
    means(*src, ms);
    // The factors are 2x2, 3x4, 5x5 and 4x8. Rounding moves an output pixel by at most half a
    // step, so the mean may move by no more than 0.5.
    const int sizes[][2] = {{30, 20}, {20, 10}, {12, 8}, {15, 5}};
    for (const auto& s : sizes) {
        BaseImage dst(s[0], s[1], PT_BGRA8);
        BaseImage::getScaledImage(src.get(), &dst, 4, 1, 1, false, nullptr);
        means(dst, md);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(md[c], ms[c], 0.5) << s[0] << "x" << s[1] << " channel " << c;
    }
}

TEST(ScaledImage, SixteenBitOutputClampsTo0xFF00)
{
    auto src = test::filled16(4, 4, test::bgra16(65535, 100, 0, 65535));
    BaseImage dst(2, 2, PT_BGRA16);
    BaseImage::getScaledImage(src.get(), &dst, 4, 2, 1, false, nullptr);
    // 65535 is cut to 65280, which is 0xFF00, while 100 passes unchanged.
    EXPECT_EQ(test::px16(dst, 1, 1), test::bgra16(65280, 100, 0, 65280));
    // 16-bit input into an 8-bit target keeps the high byte.
    BaseImage dst8(3, 3, PT_BGRA8);
    BaseImage::getScaledImage(src.get(), &dst8, 4, 2, 1, false, nullptr);
    // 65535 >> 8 is 255 and 100 >> 8 is 0.
    EXPECT_EQ(test::px8(dst8, 2, 2), test::bgra(255, 0, 0, 255));
}

// The progress callback receives just a row and a row count, with no user pointer, so the rows are
// collected here.
std::vector<int> progressRows;
void recordProgress(int row, int rows)
{
    progressRows.push_back(row);
    // Tied to the target height of 12 used by the test below; another test using this callback
    // needs the same height.
    EXPECT_EQ(rows, 12);
}

TEST(ScaledImage, ProgressEveryFifthTargetRow)
{
    auto src = test::indexed8(10, 30);
    BaseImage dst(5, 12, PT_BGRA8);
    progressRows.clear();
    BaseImage::getScaledImage(src.get(), &dst, 4, 1, 1, true, recordProgress);
    EXPECT_EQ(progressRows, (std::vector<int>{0, 5, 10}));
}

// Passed as the opaque pointer of the row callbacks. The lock count rises when a row is handed out
// and falls when it is released, so a nonzero value at the end means a row was kept.
struct Streamed {
    BaseImage* img;
    int locked = 0;
    int maxLocked = 0;
    std::vector<int> fetched;
};

unsigned char* streamRow(void* p, int row)
{
    auto* s = static_cast<Streamed*>(p);
    EXPECT_GE(row, 0);
    EXPECT_LT(row, s->img->height);
    s->fetched.push_back(row);
    s->maxLocked = std::max(s->maxLocked, ++s->locked);
    // Hands out the image's own row, so what the resampler writes for the target lands directly in
    // the image.
    return s->img->rows[row];
}

void streamUnlock(void* p, int)
{
    // The row number is ignored: the test checks that locks and releases balance, not which row is
    // released.
    --static_cast<Streamed*>(p)->locked;
}

TEST(ScaledStream, MatchesInMemoryAndReleasesEveryRow)
{
    auto src = test::indexed8(50, 33);
    // One reduction and one enlargement, since the two take different routes through the
    // resampler.
    for (const auto& s : {std::pair{20, 13}, std::pair{90, 70}}) {
        for (int type = 0; type <= 2; ++type) {
            BaseImage ref(s.first, s.second, PT_BGRA8), out(s.first, s.second, PT_BGRA8);
            BaseImage::getScaledImage(src.get(), &ref, 4, 1, type, false, nullptr);
            Streamed in{src.get(), 0, 0, {}}, dst{&out, 0, 0, {}};
            BaseImage::getScaled(&in, &dst, 50, 33, s.first, s.second, 4, 1, 1, type, false, nullptr, streamRow,
                                 streamRow, streamUnlock, streamUnlock);
            EXPECT_EQ(in.locked, 0);
            // The source is held one row at a time, so a caller may reuse a single buffer for its
            // rows.
            EXPECT_EQ(in.maxLocked, 1);
            EXPECT_EQ(dst.locked, 0);
            // Each source row is resampled horizontally once.
            std::vector<int> sorted = in.fetched;
            // Sorting a copy brings repeated rows next to each other, where adjacent_find detects
            // them.
            std::sort(sorted.begin(), sorted.end());
            EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    ASSERT_EQ(test::px8(out, x, y), test::px8(ref, x, y));
        }
    }
}

TEST(ScaledStream, ZeroTargetWritesNothing)
{
    auto src = test::indexed8(4, 4);
    Streamed in{src.get(), 0, 0, {}}, dst{src.get(), 0, 0, {}};
    // The target width is 0 while its height is 4; the target callback must not be called even
    // though there are rows to fill.
    BaseImage::getScaled(&in, &dst, 4, 4, 0, 4, 4, 1, 1, 1, false, nullptr, streamRow, streamRow, streamUnlock,
                         streamUnlock);
    EXPECT_TRUE(dst.fetched.empty());
}

TEST(ScaledImage, ResultDoesNotDependOnThreadCount)
{
    auto src = test::indexed8(300, 211);
    BaseImage serial(97, 61, PT_BGRA8);
    BaseImage::getScaledImage(src.get(), &serial, 4, 1, 1, false, nullptr);
    // From here on, calls without progress may share their rows among threads, which is what the
    // comparison below needs.
    initFuncThreadMultiThreading();
    for (int type = 1; type <= 2; ++type) {
        for (const auto& s : {std::pair{97, 61}, std::pair{420, 300}}) {
            BaseImage one(s.first, s.second, PT_BGRA8), many(s.first, s.second, PT_BGRA8);
            // The progress form runs on the calling thread only.
            BaseImage::getScaledImage(src.get(), &one, 4, 1, type, true, [](int, int) {});
            BaseImage::getScaledImage(src.get(), &many, 4, 1, type, false, nullptr);
            // Compares four bytes per pixel and leaves out whatever may follow the pixels in a
            // row.
            for (int y = 0; y < one.height; ++y)
                ASSERT_EQ(std::memcmp(one.rows[y], many.rows[y], size_t(one.width) * 4), 0) << "row " << y;
        }
    }
    exitFuncThreadMultiThreading();
}

} // namespace
} // namespace orx
