// The registry's preview of a project file: a document's thumbnail embedded
// on save, found again, decoded by the JPEG format of the build and centred
// in the 280 x 56 field.

#include "core/image/alloc.h"
#include "core/project/project_file.h"
#include "io/image_io.h"
#include "tests/core/project/project_fixtures.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orx {
namespace {

using test::HostTable;
using test::TempDir;
using test::TestDoc;

// The top byte is not zero, so a thumbnail pixel that was never drawn also fails the transparency
// count.
constexpr uint32_t kSentinel = 0xDEADBEEFu;

// The host hooks below are lambdas without captures, so they reach the registry through this
// pointer.
ImageIO* registry = nullptr;

// Smooth gradients, so that the JPEG round trip stays close.
uint32_t patternAt(int x, int y, int w, int h)
{
    // Blue runs from 0 at the left edge to exactly 255 at x = w - 1, and green does the same
    // downwards. A width or height of 1 gives 0 and avoids a division by zero.
    const uint32_t b = uint32_t(w > 1 ? x * 255 / (w - 1) : 0);
    const uint32_t g = uint32_t(h > 1 ? y * 255 / (h - 1) : 0);
    return b | (g << 8) | (0x80u << 16);
}

// Stands in for the panorama renderer: it fills the requested rectangle row by row through
// getLine, so the expected colour of every pixel can be computed again by patternAt.
void gradientRenderer(PanoramaBase*, _trect* rect, void* user, unsigned char* (*getLine)(void*, int), int, int, int,
                      int)
{
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(getLine(user, y));
        for (int x = 0; x < w; ++x)
            row[x] = patternAt(x, y, w, h);
    }
}

int channelDistance(uint32_t a, uint32_t b)
{
    // The result is the largest difference among the three colour bytes; the top byte is left out.
    // 0x102030 against 0x102530 gives 5.
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return d;
}

class ProjectPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.reset(test::makeRegistry());
        ASSERT_GE(io->jpegId, 0) << "the formats module of the build";
        // This has to be set before a project is saved, because embedding a thumbnail can call the
        // JPEG hooks.
        registry = io.get();
        host->writeJPG2Mem = [](unsigned char* px, int w, int h, int* size) { return registry->writeJPG2Mem(px, w, h, size); };
        host->freeJPGMem = [](unsigned char* p) { registry->freeJPGMem(p); };
        ProjectFile::thumbRenderer = gradientRenderer;
        field.assign(size_t(280) * 56, kSentinel);
    }
    void TearDown() override
    {
        // Both globals would otherwise outlast this fixture, and registry would point at an
        // ImageIO already destroyed.
        ProjectFile::thumbRenderer = nullptr;
        registry = nullptr;
    }
    // A version-31 project whose thumbnail block embedThumbnail writes.
    std::string saveWithThumbnail(int panoW, int panoH)
    {
        TestDoc doc;
        doc.setPanoSize(panoW, panoH);
        const std::string p = dir.file("p" + std::to_string(count++) + ".oxp");
        std::ofstream out(p, std::ios::binary);
        const std::string head = test::projectBytes(31, 0, 0, "", "");
        // The last four bytes of the finished project are held back, and embedThumbnail writes its
        // block in their place. The stream closes when the function returns, so the caller finds a
        // complete file.
        out.write(head.data(), std::streamsize(head.size() - 4));
        ProjectFile::embedThumbnail(&out, &doc);
        return p;
    }
    // A version-31 project holding the given thumbnail bytes.
    std::string saveWithBlock(const std::string& block)
    {
        const std::string p = dir.file("b" + std::to_string(count++) + ".oxp");
        EXPECT_TRUE(test::writeFile(p, test::projectBytes(31, 0, int32_t(block.size()), block)));
        return p;
    }
    bool fieldUntouched() const
    {
        return std::all_of(field.begin(), field.end(), [](uint32_t v) { return v == kSentinel; });
    }

    std::unique_ptr<ImageIO> io;
    HostTable host;
    TempDir dir;
    int count = 0;
    std::vector<uint32_t> field;
};

TEST_F(ProjectPreview, EmbeddedThumbnailComesBackCentred)
{
    // 1000 x 100 is limited by the width and shrinks to 280 x 28; 300 x 100 is limited by the
    // height and becomes 168 x 56. 200 x 50 fits already and is not enlarged.
    struct Case {
        int W, H, w, h;
    };
    for (const Case& c : {Case{1000, 100, 280, 28}, Case{300, 100, 168, 56}, Case{200, 50, 200, 50},
                          Case{280, 56, 280, 56}}) {
        field.assign(size_t(280) * 56, kSentinel);
        const std::string p = saveWithThumbnail(c.W, c.H);
        _PreviewStruct info;
        // The struct is filled with 0x55 first, so a zero read later was really written by the
        // preview.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(io->ProjectPreview(p.c_str(), field.data(), &info)) << c.W << "x" << c.H;
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.formatId, io->jpegId);
        EXPECT_EQ(info.bitDepth, 0) << "zeroed";

        // The free space is halved: 168 x 56 starts at x = 56, y = 0, and 280 x 28 at x = 0, y =
        // 14.
        const int x0 = (280 - c.w) / 2, y0 = (56 - c.h) / 2;
        int worst = 0, outside = 0, transparency = 0;
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < 280; ++x) {
                const uint32_t v = field[size_t(y) * 280 + size_t(x)];
                const bool in = x >= x0 && x < x0 + c.w && y >= y0 && y < y0 + c.h;
                if (!in) {
                    outside += v != kSentinel;
                    continue;
                }
                transparency += (v >> 24) != 0;
                worst = std::max(worst, channelDistance(v, patternAt(x - x0, y - y0, c.w, c.h)));
            }
        EXPECT_EQ(outside, 0) << c.W << "x" << c.H << ": nothing drawn around the thumbnail";
        EXPECT_EQ(transparency, 0) << "opaque";
        // JPEG is lossy, so a channel may be off by up to 24 of 255.
        EXPECT_LE(worst, 24) << c.W << "x" << c.H;
    }
}

TEST_F(ProjectPreview, NothingToShowLeavesTheFieldAlone)
{
    // A JPEG that decodes, but wider than the field.
    std::vector<uint32_t> wide(size_t(560) * 28, 0x00406080u);
    int size = 0;
    unsigned char* jpeg = io->writeJPG2Mem(reinterpret_cast<unsigned char*>(wide.data()), 560, 28, &size);
    ASSERT_NE(jpeg, nullptr);
    // The bytes are copied into a string before the encoder's buffer is given back.
    const std::string tooWide(reinterpret_cast<char*>(jpeg), size_t(size));
    io->freeJPGMem(jpeg);

    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"no thumbnail", saveWithThumbnail(0, 100)},
        {"not a JPEG", saveWithBlock(std::string(500, '\x42'))},
        {"JPEG cut in half", saveWithBlock(tooWide.substr(0, tooWide.size() / 2))},
        {"wider than the field", saveWithBlock(tooWide)},
        {"missing file", dir.file("missing.oxp")},
    };
    for (const Case& c : cases) {
        _PreviewStruct info;
        std::memset(&info, 0x55, sizeof info);
        EXPECT_FALSE(io->ProjectPreview(c.path.c_str(), field.data(), &info)) << c.what;
        // The field is not refilled between the cases, so anything drawn by one would fail the
        // later ones too.
        EXPECT_TRUE(fieldUntouched()) << c.what;
        EXPECT_EQ(info.width, 0) << c.what;
    }
    EXPECT_FALSE(io->ProjectPreview(saveWithThumbnail(300, 100).c_str(), nullptr, nullptr));
}

} // namespace
} // namespace orx
