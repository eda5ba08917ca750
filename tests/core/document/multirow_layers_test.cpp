// Rendering a stitched multi-row document with either blender, and into
// per-image layers: the layers line up with the composite, a layer renders
// the same twice, masks cut layers, the parked result comes back, and the
// run refuses a document without a result.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/blending/binary_image.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_multirow.h"
#include "core/document/render_to_files.h"
#include "tests/core/document/multirow_fixture.h"
#include "tests/scenes/sphere_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

class MultiRowLayers : public MultiRowHostTest<0x4d53> {
protected:
    // Two rows of six cameras, 70 degrees wide, stitched and rendered small.
    void stitchAndRender(PanoramaMultiRow& doc, bool adaptive, bool sixteen)
    {
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 6; ++i) {
                PanoImage* p = sphereView({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0}, 240, 180);
                p->fileName = "v" + std::to_string(6 * r + i);
                ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
            }
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
        doc.config()->adaptiveBlending = adaptive;
        doc.config()->outputDepth = sixteen ? 1 : 0;
        doc.config()->renderScale = 0.5;
        ASSERT_NE(doc.Render(), 0);
        ASSERT_NE(doc.resultImage(), nullptr);
        ASSERT_EQ(doc.getStatus(), 12);
    }

};

// Ends a run that a failed assertion left open (the run is process-wide).
struct EndRun {
    PanoramaMultiRow& doc;
    ~EndRun() { doc.ExitRenderToFiles(); }
};

// Line y of the current layer: 8-bit B, G, R and transparency (255 empty).
std::vector<uint8_t> layerLine(int y)
{
    const unsigned char* p = render2f.getLine(render2f.context, y);
    std::vector<uint8_t> out(p, p + size_t(render2f.width) * 4);
    render2f.releaseLine(render2f.context, y);
    return out;
}

} // namespace

TEST_F(MultiRowLayers, BothBlendersRenderTheSphereWithoutHoles)
{
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "seam-placing disk blender" : "stripe blender");
        PanoramaMultiRow doc(L"s", 1);
        stitchAndRender(doc, adaptive, false);
        const PanoImage* r = doc.resultImage();
        int empty = 0;
        double sum = 0;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x) {
                empty += r->rows[y][4 * x + 3] != 0;
                sum += r->rows[y][4 * x + 1];
            }
        EXPECT_EQ(empty, 0);
        // The scene's mean brightness, neither black nor the white background.
        const double mean = sum / (double(r->width) * r->height);
        EXPECT_GT(mean, 60.0);
        EXPECT_LT(mean, 200.0);
    }
}

TEST_F(MultiRowLayers, LayersLineUpWithTheCompositeWhereTheyDoNotOverlap)
{
    PanoramaMultiRow doc(L"s", 1);
    stitchAndRender(doc, false, false);
    EndRun end{doc};
    const int W = doc.resultImage()->width, H = doc.resultImage()->height;
    std::vector<uint8_t> composite;
    for (int y = 0; y < H; ++y)
        composite.insert(composite.end(), doc.resultImage()->rows[y], doc.resultImage()->rows[y] + 4 * W);

    _SimpleImage rec{};
    int w = 0, h = 0;
    ASSERT_TRUE(doc.InitRenderToFiles(&rec, &w, &h, false, false));
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_EQ(rec.width, W);
    EXPECT_FALSE(doc.resultImage()->hasStorage()); // parked meanwhile
    EXPECT_FALSE(doc.InitRenderToFiles(nullptr, nullptr, nullptr, false, false)); // one run at a time

    const int n = int(doc.getConnectedImages()->size());
    ASSERT_EQ(n, 12);
    std::vector<int> cover(size_t(W) * H, 0);
    std::vector<uint8_t> single(size_t(W) * H * 4, 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(doc.RenderToFile(i, &rec)) << i;
        std::vector<uint8_t> first;
        for (int y = 0; y < H; ++y) {
            const std::vector<uint8_t> line = layerLine(y);
            if (i == 3)
                first.insert(first.end(), line.begin(), line.end());
            for (int x = 0; x < W; ++x)
                if (line[4 * x + 3] != 255) {
                    ++cover[size_t(y) * W + x];
                    std::copy(&line[4 * x], &line[4 * x] + 4, &single[(size_t(y) * W + x) * 4]);
                }
        }
        if (i == 3) {
            // The same layer again: the layer level is emptied first.
            ASSERT_TRUE(doc.RenderToFile(2, &rec));
            ASSERT_TRUE(doc.RenderToFile(3, &rec));
            std::vector<uint8_t> again;
            for (int y = 0; y < H; ++y) {
                const std::vector<uint8_t> line = layerLine(y);
                again.insert(again.end(), line.begin(), line.end());
            }
            EXPECT_TRUE(first == again);
        }
    }
    EXPECT_FALSE(doc.RenderToFile(n, &rec)); // beyond the connected images
    doc.ExitRenderToFiles();
    ASSERT_TRUE(doc.resultImage()->hasStorage());

    // Where exactly one photograph covers a pixel, away from the others,
    // the composite shows that photograph: the pyramid only spreads
    // exposure-corrected differences of a few steps into it.
    long compared = 0, close = 0;
    double worstMean = 0, sum = 0;
    for (int y = 4; y < H - 4; ++y)
        for (int x = 4; x < W - 4; ++x) {
            bool alone = true;
            for (int dy = -4; dy <= 4 && alone; ++dy)
                for (int dx = -4; dx <= 4 && alone; ++dx)
                    alone = cover[size_t(y + dy) * W + x + dx] == 1;
            if (!alone)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(single[(size_t(y) * W + x) * 4 + c]) - int(composite[(size_t(y) * W + x) * 4 + c]));
                sum += d;
                close += d <= 3;
                ++compared;
            }
        }
    ASSERT_GT(compared, 3000);
    worstMean = sum / compared;
    EXPECT_LT(worstMean, 1.5);
    EXPECT_GT(double(close) / compared, 0.95);
    // Every composite pixel is covered by some layer.
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 0), 0);
}

TEST_F(MultiRowLayers, TheParkedResultComesBackAndAMaskCutsItsLayer)
{
    PanoramaMultiRow doc(L"s", 1);
    stitchAndRender(doc, false, true);
    EndRun end{doc};
    PanoImage* r = doc.resultImage();
    ASSERT_EQ(r->bytesPerPixel, 8);
    const int W = r->width, H = r->height;
    std::vector<uint16_t> before;
    for (int y = 0; y < H; ++y)
        before.insert(before.end(), reinterpret_cast<uint16_t*>(r->rows[y]),
                      reinterpret_cast<uint16_t*>(r->rows[y]) + 4 * W);

    // A mask over the left half of the first connected image.
    PanoImage* first = (*doc.getConnectedImages())[0];
    auto mask = std::make_unique<BinaryImage>(first->width, first->height);
    for (int y = 0; y < first->height; ++y)
        for (int x = 0; x < first->width / 2; ++x)
            mask->setPixel(x, y, true);
    const auto opaqueInLayer0 = [&] {
        _SimpleImage rec{};
        EXPECT_TRUE(doc.InitRenderToFiles(&rec, nullptr, nullptr, true, false));
        EXPECT_TRUE(doc.RenderToFile(0, &rec));
        long n = 0;
        for (int y = 0; y < H; ++y) {
            const auto* p = reinterpret_cast<const uint16_t*>(render2f.getLine(render2f.context, y));
            for (int x = 0; x < W; ++x)
                n += p[4 * x + 3] == 0;
            render2f.releaseLine(render2f.context, y);
        }
        return n;
    };
    first->assignMask(mask.get());
    first->setMaskEnabled(true);
    const long covered = opaqueInLayer0();
    doc.ExitRenderToFiles();
    first->setMaskEnabled(false);
    const long unmasked = opaqueInLayer0();
    EXPECT_GT(covered, 1000);
    EXPECT_NEAR(double(covered) / unmasked, 0.5, 0.1);

    // The output depth may change meanwhile; the result keeps its own.
    doc.config()->outputDepth = 0;
    doc.ExitRenderToFiles();
    r = doc.resultImage();
    ASSERT_TRUE(r->hasStorage());
    ASSERT_EQ(r->bytesPerPixel, 8);
    long differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                differ += (reinterpret_cast<uint16_t*>(r->rows[y])[4 * x + c] & 0xFFFE) !=
                          (before[(size_t(y) * W + x) * 4 + c] & 0xFFFE);
    EXPECT_EQ(differ, 0);
    first->assignMask(nullptr);
    first->setMaskEnabled(false);
}

TEST_F(MultiRowLayers, NoRunWithoutARenderedResult)
{
    PanoramaMultiRow doc(L"s", 1);
    _SimpleImage rec{};
    EXPECT_FALSE(doc.InitRenderToFiles(&rec, nullptr, nullptr, false, false));
    EXPECT_FALSE(doc.RenderToFile(0, &rec));
    doc.ExitRenderToFiles();
}
