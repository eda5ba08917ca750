// The embedded thumbnail: its size rule, the block embedThumbnail writes and
// getProjectThumb on files of every layout version.

#include "core/project/project_file.h"

#include "core/image/alloc.h"
#include "tests/core/project/project_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <sstream>

namespace orx {
namespace {

using test::HostTable;
using test::int32Bytes;
using test::projectBytes;
using test::readFile;
using test::TempDir;
using test::TestDoc;
using test::writeFile;

// Tests the project thumbnail from the choice of its size to its way back out of a file. The
// embedding tests replace the renderer and the host's JPEG functions with fakes that report into
// one Recorder, reached through the pointer rec, so rec must be set before a fake runs.
// embedThumbnail then writes its block to a temporary file, and the bytes read back are compared
// with the pattern the fake renderer drew. The reading tests go the other way: they build project
// files in memory, intact or damaged, and ask getProjectThumb for the block.
TEST(ProjectThumbSize, SizeRule)
{
    struct Case {
        int W, H;
        bool ok;
        int w, h;
    };
    // The panorama is scaled down to fit 280 x 56 in proportion; each side is truncated but stays
    // at least 1, and a size that already fits is kept. 281 x 56 is limited by its width: 56 * 280
    // / 281 = 55.8 gives 55. 279 x 57 is limited by its height: 279 * 56 / 57 = 274.1 gives 274.
    // The INT_MAX rows would overflow a product taken in 32 bits.
    const Case cases[] = {
        {1000, 100, true, 280, 28},  {300, 100, true, 168, 56},     {200, 50, true, 200, 50},
        {0, 100, false, 0, 0},       {100, 0, false, 0, 0},         {-5, 10, false, 0, 0},
        {280, 56, true, 280, 56},    {281, 56, true, 280, 55},      {279, 57, true, 274, 56},
        {100000, 1, true, 280, 1},   {1, 100000, true, 1, 56},      {INT_MAX, INT_MAX, true, 56, 56},
        {INT_MAX, 1, true, 280, 1},  {1, 1, true, 1, 1},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(ProjectFile::thumbSize(c.W, c.H, &w, &h), c.ok) << c.W << "x" << c.H;
        // The outputs are compared only on success; a refused size is tested by its return value
        // alone.
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
            EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
        }
    }
}

// A renderer and a JPEG slot that record what they were handed. The "JPEG"
// is the pixel bytes themselves, so the block shows what was drawn.
struct Recorder {
    int renders = 0;
    _trect rect{};
    int w = 0, h = 0, bufferWidth = 0, bufferHeight = 0;
    bool statics = false; // the thumbnail statics described the buffer during the render
    bool throwInRender = false;
    int jpegCalls = 0;
    // Added to the block to push it past the size limit. The largest thumbnail, 280 x 56 at 4
    // bytes a pixel, takes only 62720 bytes and would not get there.
    int extraJpegBytes = 0;
    bool jpegFails = false;
    // Addresses only: the blocks are already released and must not be read through these pointers.
    std::vector<unsigned char*> freed;
};
// The fakes are called through plain function pointers and cannot carry a fixture, so they find
// their Recorder here.
Recorder* rec = nullptr;

void fakeRender(PanoramaBase*, _trect* rect, void* user, unsigned char* (*getLine)(void*, int), int w, int h, int bw,
                int bh)
{
    ++rec->renders;
    rec->rect = *rect;
    rec->w = w;
    rec->h = h;
    rec->bufferWidth = bw;
    rec->bufferHeight = bh;
    // The statics have to be checked from inside the render, because they are cleared once
    // embedding ends. The last row must have the same address by both routes, and row h, one past
    // the end, must give null.
    rec->statics = user == ProjectFile::thumbdata && ProjectFile::thumbwidth == w &&
                   ProjectFile::thumbheight == h && thumb_width == w &&
                   ProjectFile::getThumbScanline(h - 1) == getLine(user, h - 1) &&
                   ProjectFile::getThumbScanline(h) == nullptr;
    // Thrown after the counters are set but before a pixel is written, so a failed render still
    // counts as one.
    if (rec->throwInRender)
        throw std::bad_alloc();
    // Each pixel's value comes from its position, with the top byte cleared, so a wrong stride
    // shows in the stored block: pixel 1 of row 0 is 7, pixel 0 of row 1 is 131.
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(getLine(user, y));
        for (int x = 0; x < w; ++x)
            row[x] = uint32_t(x * 7 + y * 131) & 0x00FFFFFFu;
    }
}

unsigned char* fakeJpeg(unsigned char* pixels, int w, int h, int* size)
{
    ++rec->jpegCalls;
    if (rec->jpegFails) {
        *size = 0;
        return nullptr;
    }
    const int n = w * h * 4 + rec->extraJpegBytes;
    // calloc pairs with the std::free in fakeFree and zeroes the extra bytes, which the copy below
    // does not fill.
    auto* block = static_cast<unsigned char*>(std::calloc(size_t(n), 1));
    std::memcpy(block, pixels, size_t(w) * size_t(h) * 4);
    *size = n;
    return block;
}

void fakeFree(unsigned char* p)
{
    rec->freed.push_back(p);
    std::free(p);
}

class EmbedThumbnail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting with r = {} keeps the object's address, so this pointer stays valid through
        // the whole test.
        rec = &r;
        host->writeJPG2Mem = fakeJpeg;
        host->freeJPGMem = fakeFree;
        ProjectFile::thumbRenderer = fakeRender;
    }
    void TearDown() override
    {
        // Both are globals that outlive the fixture; rec would be left pointing into a destroyed
        // object.
        ProjectFile::thumbRenderer = nullptr;
        rec = nullptr;
    }
    // The block embedThumbnail writes, as (length, bytes).
    std::pair<int32_t, std::string> embed(TestDoc& doc)
    {
        const std::string p = dir.file("thumb.bin");
        {
            // The inner scope closes the stream, so the bytes have reached the file before it is
            // read back.
            std::ofstream out(p, std::ios::binary);
            ProjectFile::embedThumbnail(&out, &doc);
        }
        const std::string bytes = readFile(p);
        EXPECT_GE(bytes.size(), 4u);
        int32_t n = -1;
        std::memcpy(&n, bytes.data(), 4);
        // The file must hold the length field and exactly that many bytes; with a length of zero
        // or less nothing may follow.
        EXPECT_EQ(bytes.size(), 4u + size_t(n > 0 ? n : 0));
        return {n, bytes.substr(4)};
    }
    Recorder r;
    HostTable host;
    TempDir dir;
};

TEST_F(EmbedThumbnail, DrawsAtTheRuleSizeAndStoresTheCompressedBlock)
{
    struct Case {
        int W, H, w, h;
    };
    for (const Case& c : {Case{1000, 100, 280, 28}, Case{300, 100, 168, 56}, Case{200, 50, 200, 50}}) {
        r = {};
        TestDoc doc;
        doc.setPanoSize(c.W, c.H);
        const auto [n, bytes] = embed(doc);
        ASSERT_EQ(r.renders, 1);
        EXPECT_EQ(r.w, c.w);
        EXPECT_EQ(r.h, c.h);
        EXPECT_EQ(r.bufferWidth, c.w);
        EXPECT_EQ(r.bufferHeight, c.h);
        EXPECT_EQ(r.rect.left, 0);
        EXPECT_EQ(r.rect.top, 0);
        EXPECT_EQ(r.rect.right, c.w);
        EXPECT_EQ(r.rect.bottom, c.h);
        EXPECT_TRUE(r.statics);
        // Stops on a wrong length, because the last-pixel check below reads at an offset taken
        // from the expected size.
        ASSERT_EQ(n, c.w * c.h * 4);
        const auto* px = reinterpret_cast<const uint32_t*>(bytes.data());
        EXPECT_EQ(px[0], 0u);
        EXPECT_EQ(px[size_t(c.w) * c.h - 1], uint32_t((c.w - 1) * 7 + (c.h - 1) * 131) & 0xFFFFFFu);
        EXPECT_EQ(r.freed.size(), 1u) << "the JPEG block goes back through slot 18";
        EXPECT_EQ(ProjectFile::thumbdata, nullptr);
        EXPECT_EQ(ProjectFile::getThumbScanline(0), nullptr);
    }
}

TEST_F(EmbedThumbnail, WritesLengthZeroWhenThereIsNoThumbnail)
{
    struct Case {
        const char* what;
        int W, H;
        std::function<void()> set;
        int renders, jpegCalls, freed;
    };
    // The three counts show how far embedding got before it gave up. An oversized JPEG has already
    // been drawn and compressed, so its block must still be freed: 168 * 56 * 4 + 65536 = 103168
    // bytes is over the limit.
    const Case cases[] = {
        {"0 x 100 panorama", 0, 100, [] {}, 0, 0, 0},
        {"100 x 0 panorama", 100, 0, [] {}, 0, 0, 0},
        {"no renderer", 300, 100, [] { ProjectFile::thumbRenderer = nullptr; }, 0, 0, 0},
        {"the renderer runs out of memory", 300, 100, [] { rec->throwInRender = true; }, 1, 0, 0},
        {"no JPEG comes back", 300, 100, [] { rec->jpegFails = true; }, 1, 1, 0},
        {"JPEG above 65535 bytes", 300, 100, [] { rec->extraJpegBytes = 65536; }, 1, 1, 1},
    };
    for (const Case& c : cases) {
        r = {};
        // Set again for each case because the "no renderer" case clears it.
        ProjectFile::thumbRenderer = fakeRender;
        // Has to follow the reset of r, which would wipe the flags that set() raises through rec.
        c.set();
        TestDoc doc;
        doc.setPanoSize(c.W, c.H);
        const auto [n, bytes] = embed(doc);
        EXPECT_EQ(n, 0) << c.what;
        EXPECT_EQ(r.renders, c.renders) << c.what;
        EXPECT_EQ(r.jpegCalls, c.jpegCalls) << c.what;
        EXPECT_EQ(int(r.freed.size()), c.freed) << c.what;
        EXPECT_EQ(ProjectFile::thumbdata, nullptr) << c.what;
    }
}

TEST_F(EmbedThumbnail, WithoutAHostTableOrDocument)
{
    TestDoc doc;
    doc.setPanoSize(300, 100);
    {
        _PanoInterface* saved = PanoInterface;
        PanoInterface = nullptr;
        EXPECT_EQ(embed(doc).first, 0);
        PanoInterface = saved;
    }
    const std::string p = dir.file("null.bin");
    {
        std::ofstream out(p, std::ios::binary);
        ProjectFile::embedThumbnail(&out, nullptr);
        ProjectFile::embedThumbnail(nullptr, &doc);
    }
    // Four zero bytes in all: the null document yields one zero length, and the call with a null
    // stream adds nothing.
    EXPECT_EQ(readFile(p), int32Bytes(0));
}

TEST_F(EmbedThumbnail, EmbeddedBlockIsFoundAgainBehindTheSettings)
{
    TestDoc doc;
    doc.setPanoSize(1000, 100);
    const std::string p = dir.file("p.oxp");
    {
        std::ofstream out(p, std::ios::binary);
        // With an empty block and no tail the built file ends in its 4-byte length field, which is
        // cut off so that embedThumbnail can write its own.
        const std::string head = projectBytes(31, 0, 0, "", "");
        out.write(head.data(), std::streamsize(head.size() - 4)); // everything but the length field
        ProjectFile::embedThumbnail(&out, &doc);
        out.write("tail", 4);
    }
    int length = 0;
    unsigned char* thumb = ProjectFile::getProjectThumb(p.c_str(), &length);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(length, 280 * 28 * 4);
    // Pixel 1 of the first row, 1 * 7 + 0 * 131, shows that the block was read from its first
    // byte.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(thumb)[1], 7u);
    // The returned block belongs to the caller and is released with pfree.
    pfree(thumb);
}

class ProjectThumb : public ::testing::Test {
protected:
    std::string file(const std::string& bytes)
    {
        const std::string p = dir.file("t" + std::to_string(count++) + ".oxp");
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }
    TempDir dir;
    int count = 0;
};

std::string payload(int n)
{
    // Byte i is (i * 37 + 11) mod 256, so 11, 48, 85 and so on. As 37 is odd, 256 neighbouring
    // bytes all differ, and a block read a few bytes off does not match.
    std::string s(size_t(n), '\0');
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = char((i * 37 + 11) & 0xFF);
    return s;
}

TEST_F(ProjectThumb, FindsTheBlockInEveryVersionAndLayout)
{
    const std::string jpeg = payload(1234);
    for (int v = 3; v <= 31; ++v) {
        for (bool multi : {false, true}) {
            const std::string p = file(projectBytes(uint8_t(v), multi ? kOptBMultiRow : 0, 1234, jpeg));
            int length = -1;
            unsigned char* thumb = ProjectFile::getProjectThumb(p.c_str(), &length);
            ASSERT_NE(thumb, nullptr) << "version " << v << (multi ? " multi-row" : "");
            EXPECT_EQ(length, 1234);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(thumb), 1234), jpeg) << "version " << v;
            pfree(thumb);
        }
    }
}

TEST_F(ProjectThumb, RefusesWhatIsNoThumbnail)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string big = payload(65536);
    // Most rows sit one step outside a limit: versions run from 3 to 31, lengths from 1 to 65535,
    // and a block of 1000 bytes has only 999 behind it. The row that ends in the length field
    // keeps the 16-byte header, the settings and 2 of the field's 4 bytes.
    const Case cases[] = {
        {"version 2", projectBytes(2, 0, 100, payload(100))},
        {"length 0", projectBytes(31, 0, 0, "")},
        {"length 65536", projectBytes(31, 0, 65536, big)},
        {"negative length", projectBytes(31, 0, -4, payload(100))},
        {"huge length", projectBytes(31, 0, INT_MAX, payload(100))},
        {"block cut short", projectBytes(31, 0, 1000, payload(999), "")},
        {"file ends inside the settings", projectBytes(31, 0, 10, payload(10)).substr(0, 200)},
        {"file ends in the length field", projectBytes(31, 0, 10, "", "").substr(0, 16 + test::settingsBytes(31, false) + 2)},
        {"version 32", projectBytes(32, 0, 100, payload(100))},
        {"wrong magic", "PNG!" + projectBytes(31, 0, 100, payload(100)).substr(4)},
        {"header only", projectBytes(31, 0, 100, payload(100)).substr(0, 16)},
        {"short header", std::string("OXPF\x1f\0\0", 7)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const std::string p = file(c.bytes);
        // A marker value: a refusal must leave the caller's length untouched.
        int length = -7;
        EXPECT_EQ(ProjectFile::getProjectThumb(p.c_str(), &length), nullptr) << c.what;
        EXPECT_EQ(length, -7) << c.what;
    }
    EXPECT_EQ(ProjectFile::getProjectThumb(dir.file("missing.oxp").c_str(), nullptr), nullptr);
    EXPECT_EQ(ProjectFile::getProjectThumb(nullptr, nullptr), nullptr);
}

TEST_F(ProjectThumb, LargestBlockIsAccepted)
{
    const std::string jpeg = payload(65535);
    int length = 0;
    unsigned char* thumb = ProjectFile::getProjectThumb(file(projectBytes(31, 0, 65535, jpeg)).c_str(), &length);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(length, 65535);
    // The last byte is (65534 * 37 + 11) mod 256 = 193, which is negative where char is signed,
    // hence the cast before comparing.
    EXPECT_EQ(thumb[65534], static_cast<unsigned char>(jpeg[65534]));
    pfree(thumb);
}

TEST(ThumbLine, RowAddressesOfTheBuffer)
{
    uint32_t buffer[6 * 3] = {};
    // thumbLine takes its stride from this global, so the test sets its own width and puts the old
    // one back.
    const int saved = thumb_width;
    thumb_width = 6;
    EXPECT_EQ(thumbLine(buffer, 0), reinterpret_cast<unsigned char*>(buffer));
    // Row 2 starts after 2 * 6 = 12 pixels, which is 48 bytes into the buffer.
    EXPECT_EQ(thumbLine(buffer, 2), reinterpret_cast<unsigned char*>(buffer + 12));
    EXPECT_EQ(thumbLine(buffer, -1), nullptr);
    EXPECT_EQ(thumbLine(nullptr, 1), nullptr);
    thumb_width = saved;
}

} // namespace
} // namespace orx
