// Seam labels and the nearest-feature seam on small label images.
#include "core/blending/nft.h"
#include "core/image/bmp_io.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/base_image.h"
#include "tests/core/blending/ds_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orx::test {
namespace {

using OxRenderer::NFT;

// Rows of characters: 'm' mosaic only, 'i' new image only, 'b' both, '.' none.
using Picture = std::vector<std::string>;

class NftTest : public DiskStreamTest {
protected:
    std::unique_ptr<DS> bytes(int w, int h) { return std::make_unique<DS>(w, h, PT_MASK8, 255ull, 1u); }

    void putAlpha(DS* mosaic, DS* image, const Picture& p)
    {
        for (int y = 0; y < int(p.size()); ++y) {
            uint8_t* a = mosaic->getLine(y, false);
            uint8_t* b = image->getLine(y, false);
            for (int x = 0; x < int(p[y].size()); ++x) {
                const char c = p[y][x];
                a[x] = (c == 'm' || c == 'b') ? 0 : 255;
                b[x] = (c == 'i' || c == 'b') ? 0 : 255;
            }
            mosaic->unlockLine(y);
            image->unlockLine(y);
        }
    }

    std::unique_ptr<DS> labelsOf(const Picture& p, _trect* rect)
    {
        const int w = int(p[0].size()), h = int(p.size());
        auto a = bytes(w, h), b = bytes(w, h);
        auto l = bytes(w, h);
        putAlpha(a.get(), b.get(), p);
        NFT nft(w, h, false, nullptr);
        nft.createImageMasks(a.get(), b.get(), l.get(), rect);
        return l;
    }

    static std::vector<std::string> read(DS* l)
    {
        std::vector<std::string> out;
        for (int y = 0; y < l->height; ++y) {
            const uint8_t* p = l->getLine(y, true);
            std::string row;
            for (int x = 0; x < l->width; ++x)
                row += p[x] == 255 ? 'K' : p[x] == 0 ? '-' : p[x] == 64 ? 'm' : p[x] == 128 ? 'i' : p[x] == 192 ? 'b' : '?';
            l->unlockLine(y);
            out.push_back(row);
        }
        return out;
    }

    // 'K' = the mosaic keeps the pixel (255), '-' = 0, else the label left.
    std::vector<std::string> seam(const Picture& p, _trect rect, bool wrap, bool optimize = false,
                                  bool* wrapAfter = nullptr)
    {
        _trect ignored;
        auto l = labelsOf(p, &ignored);
        NFT nft(int(p[0].size()), int(p.size()), optimize, nullptr);
        nft.nearestFeatureTransform(l.get(), &rect, wrap, nullptr, nullptr, nullptr, nullptr, 0, 0, false);
        if (wrapAfter)
            *wrapAfter = nft.wrap;
        return read(l.get());
    }
};

TEST_F(NftTest, LabelsAndPaddedOverlapRectangle)
{
    const Picture p = {"mmmbbiii", "mmmbbiii", "mmmbbiii", "...bb...", "mm....ii", "mm....ii"};
    _trect r;
    auto l = labelsOf(p, &r);
    const std::vector<std::string> want = {"mmmbbiii", "mmmbbiii", "mmmbbiii", "---bb---", "mm----ii", "mm----ii"};
    EXPECT_EQ(read(l.get()), want);
    // Overlap x 3..4, y 0..3: one pixel of padding, plus one more to the right
    // and bottom where room is left.
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 5);
}

TEST_F(NftTest, NoOverlapGivesInvertedRectangleAndClearsLabels)
{
    const Picture p = {"mmm.....", "mmm..iii", "mmm..iii", "........", "mm......", "......ii"};
    _trect r;
    auto l = labelsOf(p, &r);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 2);
    NFT nft(8, 6, false, nullptr);
    nft.nearestFeatureTransform(l.get(), &r, false, nullptr, nullptr, nullptr, nullptr, 0, 0, false);
    for (const auto& row : read(l.get()))
        EXPECT_EQ(row, "--------");
}

TEST_F(NftTest, SeamHalfwayBetweenBordersTiesGoToTheNewImage)
{
    struct Case {
        const char* name;
        Picture p;
        _trect rect;
        std::string want; // every row alike
    };
    const std::vector<Case> cases = {
        // Mosaic 0..7, image 4..11: keep while 8 - x > x - 3, i.e. x <= 5.
        {"Asymmetric", Picture(4, "mmmmbbbbiiii"), {0, 0, 12, 4}, "KKKKKK------"},
        // Mosaic 0..7, image 3..11: x = 5 is 3 from both borders: new image.
        {"Tie", Picture(4, "mmmbbbbbiiii"), {0, 0, 12, 4}, "KKKKK-------"},
        // Narrower rectangle: the pixels outside keep their labels.
        {"OutsideUntouched", Picture(4, "mmmbbbbbiiii"), {2, 0, 10, 4}, "mmKKK-----ii"},
        // Nobody's pixels go to the new image; x = 4 and 5 are ties (1 and 2
        // steps from both borders).
        {"Empty", Picture(4, "mm..bbbb..ii"), {0, 0, 12, 4}, "KK----------"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = seam(c.p, c.rect, false);
        for (const auto& row : got)
            EXPECT_EQ(row, c.want);
        // The optimising path without a seam move gives the same seam: the
        // overlap neighbourhood decides, mosaic-only pixels are given back.
        const auto opt = seam(c.p, c.rect, false, true);
        EXPECT_EQ(opt, got);
    }
}

TEST_F(NftTest, FullWidthRectangleWrapsAround)
{
    // Mosaic 0..5; the new image runs across the 360-degree seam (4..11, 0, 1).
    const Picture p(3, "bbmmbbiiiiii");
    bool wrapAfter = false;
    // No wrap: x = 0 is 2 from the image's border (x = 2) but 6 from the
    // mosaic's (x = 6): the mosaic keeps it.
    auto flat = seam(p, {0, 0, 12, 3}, false, false, &wrapAfter);
    EXPECT_EQ(flat[1], "KKKKK-------");
    EXPECT_FALSE(wrapAfter);
    // Wrap: the mosaic's border at x = 11 is one step left of x = 0.
    auto round = seam(p, {0, 0, 12, 3}, true, false, &wrapAfter);
    EXPECT_EQ(round[1], "-KKKK-------");
    EXPECT_TRUE(wrapAfter);
    // A rectangle short of the full width never wraps.
    auto narrow = seam(p, {0, 0, 11, 3}, true, false, &wrapAfter);
    EXPECT_FALSE(wrapAfter);
    EXPECT_EQ(narrow[1].substr(0, 11), "KKKKK------");
}

// Random labels against brute-force Euclidean distances: every column holds a
// pixel without mosaic data and one without image data, so every distance is
// a small exact integer.
TEST_F(NftTest, MatchesBruteForceEuclideanSeam)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 12; ++round) {
        const int w = 3 + int(rng() % 20), h = 3 + int(rng() % 14);
        Picture p(h, std::string(w, '.'));
        const char kinds[] = {'m', 'i', 'b', 'b', '.'};
        for (auto& row : p)
            for (auto& c : row)
                c = kinds[rng() % 5];
        for (int x = 0; x < w; ++x) {
            p[rng() % h][x] = 'i';
            int y = int(rng() % h);
            p[y][x] = p[y][x] == 'i' ? '.' : 'm';
        }
        auto featureDistance = [&](int x, int y, const char* dataKinds) {
            long long best = LLONG_MAX;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u)
                    if (!std::strchr(dataKinds, p[v][u]))
                        best = std::min(best, (long long)(u - x) * (u - x) + (long long)(v - y) * (v - y));
            return best;
        };
        const auto got = seam(p, {0, 0, w, h}, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool keep = featureDistance(x, y, "mb") > featureDistance(x, y, "ib");
                ASSERT_EQ(got[y][x], keep ? 'K' : '-') << "round " << round << " at (" << x << ", " << y << ")";
            }
    }
}

// The column pass is split among the threads by column stripes: on any
// thread count every distance is that of a plain scan of its column.
TEST_F(NftTest, ColumnPassMatchesAColumnScanOnOneAndEightCores)
{
    const int w = 1100, h = 130;
    const _trect rect{37, 5, 1080, 128};
    auto labels = bytes(w, h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = labels->getLine(y, false);
        for (int x = 0; x < w; ++x)
            p[x] = x % 97 != 0 && rng() % 9 == 0 ? 128 : 192; // columns x % 97 == 0: mosaic throughout
        labels->unlockLine(y);
    }
    for (int cores : {1, 8}) {
        FuncThread::overrideNumberOfCores(cores);
        DS distances(w, h, PT_BGRA8, 0ull, 1u);
        NFT nft(w, h, false, nullptr);
        nft.nftPreprocessing(labels.get(), 64, &distances, &rect);
        FuncThread::overrideNumberOfCores(0);
        for (int y = rect.top; y < rect.bottom; ++y) {
            const float* d = reinterpret_cast<const float*>(distances.getLine(y, true));
            for (int x = rect.left; x < rect.right; ++x) {
                int best = INT_MAX;
                for (int v = rect.top; v < rect.bottom; ++v) {
                    const uint8_t* p = labels->getLine(v, true);
                    if ((p[x] & 64) == 0)
                        best = std::min(best, std::abs(v - y));
                    labels->unlockLine(v);
                }
                const float want = best == INT_MAX ? 2560000.0f : float(best);
                ASSERT_EQ(d[x], want) << cores << " cores at (" << x << ", " << y << ")";
            }
            distances.unlockLine(y);
        }
    }
}

// A seam whose distance images span several store blocks, in a rectangle
// that starts and ends inside blocks: their blocks are brought in side by
// side before the passes, and the seam is that of one thread.
TEST_F(NftTest, SeamOverSeveralBlocksIsTheSameOnOneAndEightCores)
{
    const int w = 1300, h = 1000; // distances 5.2 MB: two blocks each
    std::mt19937 rng(11);
    Picture p(size_t(h), std::string(size_t(w), 'b'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = 500 + int(rng() % 40);
            p[size_t(y)][size_t(x)] = x < edge - 300 ? 'm' : x > edge + 300 ? 'i' : rng() % 50 == 0 ? '.' : 'b';
        }
    const _trect rect{5, 7, w - 3, h - 11};
    FuncThread::overrideNumberOfCores(1);
    const auto one = seam(p, rect, false);
    FuncThread::overrideNumberOfCores(8);
    const auto eight = seam(p, rect, false);
    FuncThread::overrideNumberOfCores(0);
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differing += one[size_t(y)][size_t(x)] != eight[size_t(y)][size_t(x)];
    EXPECT_EQ(differing, 0);
    int kept = 0;
    for (const auto& row : one)
        kept += int(std::count(row.begin(), row.end(), 'K'));
    EXPECT_GT(kept, w * h / 8);
}

int keepAliveCalls = 0;
int keepAliveOther = 0;
void countKeepAlive(int done, int total)
{
    if (done == -1 && total == -1)
        ++keepAliveCalls;
    else
        ++keepAliveOther;
}

TEST_F(NftTest, ProgressOnlyKeepsAlive)
{
    const Picture p(65, "mmmbbbbbiiii");
    auto a = bytes(12, 65), b = bytes(12, 65), l = bytes(12, 65);
    putAlpha(a.get(), b.get(), p);
    keepAliveCalls = keepAliveOther = 0;
    NFT nft(12, 65, true, countKeepAlive);
    _trect r;
    nft.createImageMasks(a.get(), b.get(), l.get(), &r);
    EXPECT_EQ(keepAliveCalls, 7); // rows 0, 10, .., 60
    nft.nearestFeatureTransform(l.get(), &r, false, nullptr, nullptr, nullptr, nullptr, 0, 0, false);
    EXPECT_GT(keepAliveCalls, 7);
    EXPECT_EQ(keepAliveOther, 0);
    for (const auto& row : read(l.get()))
        ASSERT_EQ(row, "mmKKK----iii"); // outside the padded overlap x 2..8: labels kept
}

TEST_F(NftTest, DebugPictureOfLabels)
{
    const Picture p = {"mmbi", "....", "bbbb"};
    _trect r;
    auto l = labelsOf(p, &r);
    const std::string base = (dir.path() / "labels_").string();
    ASSERT_TRUE(NFT::debugOutLabels((base + "%dx%d.bmp").c_str(), l.get()));
    BaseImage img(4, 3, PT_BGRA8);
    ASSERT_TRUE(BmpIO::readRGBImage(&img, (base + "4x3.bmp").c_str(), false, nullptr));
    EXPECT_EQ(img.rows[0][0], 64);
    EXPECT_EQ(img.rows[0][4 * 2 + 1], 192);
    EXPECT_EQ(img.rows[0][4 * 3 + 2], 128);
    EXPECT_EQ(img.rows[1][0], 0);
    EXPECT_EQ(img.rows[2][4 * 3], 192);
    // Formats that would read arguments that are not there are refused.
    for (const char* f : {"%s.bmp", "%d%d%d.bmp", "%n", "%ld.bmp"})
        EXPECT_FALSE(NFT::debugOutLabels((base + f).c_str(), l.get())) << f;
}

} // namespace
} // namespace orx::test
