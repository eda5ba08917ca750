// The blocks both project layouts share: masks, crop circles, graphics layers
// and hotspots, written and read back, the older hotspot records, and damaged
// blocks, which must leave the stream failed instead of reading on.

#include "core/project/project_blocks.h"

#include "core/blending/binary_image.h"
#include "core/blending/mask_rle.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"
#include "shared/polygon.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/core/project/project_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orx {
namespace {

using test::HostTable;
using test::int32Bytes;
using test::TempDir;
using test::TestDoc;
using test::readFile;
using test::writeFile;

// A document whose images the tests supply themselves, so the block writers and readers run
// without any picture being loaded.
class BlocksDoc : public TestDoc {
public:
    // The document's list keeps the image. The returned pointer only lets a caller go on to set a
    // mask, a crop or a flag on it.
    PanoImage* add(int w, int h)
    {
        auto* p = new PanoImage(w, h, PT_BGRA8);
        getImages()->push_back(p);
        return p;
    }
};

// The eight bytes of a double as they lie in memory, to compare with what a writer put into the
// file.
std::string doubleBytes(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Everything but the magic and the version stays zero. The layer and hotspot loaders take this
// header as an argument, so one test can play files of several versions.
pano_header headerOf(uint8_t version)
{
    pano_header h{};
    std::memcpy(h.magic, kProjectMagic, 4);
    h.version = version;
    return h;
}

// Writes a block into a file and returns its bytes.
std::string written(const std::string& path, const std::function<void(std::ofstream*)>& write, bool* ok = nullptr)
{
    // Truncating matters because tests reuse one file name, and bytes of a longer earlier block
    // would otherwise trail the new one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    write(&out);
    // The state is taken before the close, so it tells whether the writer left the stream failed,
    // as saveLayerImages must for a path that does not fit.
    if (ok)
        *ok = bool(out);
    // The close flushes the buffered bytes. Without it readFile could see a shorter file than was
    // written.
    out.close();
    return readFile(path);
}

// Reads a block from bytes; true when the stream is still good afterwards.
// trailer, when given, must follow the block (the block read exactly its bytes).
bool readBack(const std::string& path, const std::string& bytes, const std::function<void(std::ifstream*)>& read,
              int32_t* trailer = nullptr)
{
    // An ASSERT cannot be used in a function that returns a value, so a failed write is only
    // recorded here and the read still runs.
    EXPECT_TRUE(writeFile(path, bytes));
    std::ifstream in(path, std::ios::binary);
    read(&in);
    // fail() covers failbit and badbit but not eofbit, so a block that ends exactly at the end of
    // the file counts as good.
    const bool good = !in.fail();
    if (good && trailer) {
        in.read(reinterpret_cast<char*>(trailer), 4);
        // With fewer than four bytes left the block has read too far. The caller then sees -1,
        // which differs from kTrailer.
        if (in.gcount() != 4)
            *trailer = -1;
    }
    return good;
}

// Appended after a block by the round trip tests. A reader that takes one byte too many or too few
// gets another value back, even if its own fields look right.
constexpr int32_t kTrailer = 0x5A5A1234;

// ---------------------------------------------------------------- masks

TEST(MaskBlock, MasksOfEverySizeGoRoundAndAreApplied)
{
    TempDir dir;
    const std::string file = dir.file("m.bin");
    struct Case {
        int w, h;
        bool enabled;
    };
    // The widths lie on both sides of a byte boundary: 8 pixels fill one byte a row, 9 need two,
    // 17 need three. The 12 x 12 mask exists but is switched off.
    const Case cases[] = {{1, 1, true}, {8, 3, true}, {9, 5, true}, {17, 4, true}, {64, 64, true},
                          {100, 7, true}, {12, 12, false}, {300, 2, true}};
    BlocksDoc src;
    // A fixed seed gives the same masks in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        PanoImage* img = src.add(c.w, c.h);
        auto* m = new BinaryImage(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                m->setPixel(x, y, (rng() % 3) == 0 || y == 0);
        img->setMask(m);
        img->setMaskEnabled(c.enabled);
    }
    src.add(5, 5); // no mask at all
    // Nine images: the eight cases and the one without a mask, which has index 8.
    const int n = src.imageCount();
    const std::string bytes = written(file, [&](std::ofstream* o) { writeMasks(o, &src, n); });

    // A mask of width 9 is two bytes a row: L, 9, 5 and a code that expands to 10 bytes.
    size_t pos = 4 + 12 + 4 * 0;
    int32_t l0;
    // An entry is three 32-bit integers (code length, width, height) followed by the code. The
    // length alone is therefore enough to step over an entry: 12 bytes plus the code.
    std::memcpy(&l0, bytes.data(), 4);
    pos = 12 + size_t(l0); // past image 0
    int32_t l1;
    std::memcpy(&l1, bytes.data() + pos, 4);
    pos += 12 + size_t(l1); // past image 1 (8 x 3)
    int32_t hdr[3];
    std::memcpy(hdr, bytes.data() + pos, 12);
    EXPECT_EQ(hdr[1], 9);
    EXPECT_EQ(hdr[2], 5);
    // Two bytes a row times 5 rows is 10 bytes. The 0xEE filling makes a byte that the expansion
    // leaves unwritten stand out in the comparison.
    std::vector<unsigned char> expanded(10, 0xEE);
    std::vector<unsigned char> code(bytes.begin() + long(pos) + 12, bytes.begin() + long(pos) + 12 + hdr[0]);
    rleDecompress(code.data(), hdr[0], expanded.data(), 10);
    // Image 2 is the 9 x 5 case, the entry that pos now points to.
    EXPECT_EQ(std::memcmp(expanded.data(), src.image(2)->getMask()->getData(), 10), 0);

    BlocksDoc dst;
    for (const Case& c : cases)
        dst.add(c.w, c.h)->setMaskEnabled(true); // the reader must disable what has no mask
    dst.add(5, 5)->setMaskEnabled(true);
    int32_t trailer = 0;
    ASSERT_TRUE(readBack(file, bytes + int32Bytes(kTrailer), [&](std::ifstream* i) { readMasks(i, &dst, n); },
                         &trailer));
    EXPECT_EQ(trailer, kTrailer);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        PanoImage* a = src.image(i);
        PanoImage* b = dst.image(i);
        // Every image was switched on before the read, so the 12 x 12 case passes only if the
        // reader switches it off.
        EXPECT_EQ(b->maskEnabled(), cases[i].enabled);
        if (!cases[i].enabled)
            continue;
        ASSERT_NE(b->getMask(), nullptr);
        ASSERT_EQ(b->getMask()->getWidth(), cases[i].w);
        ASSERT_EQ(b->getMask()->getHeight(), cases[i].h);
        // Whole rows are compared, including the unused bits at the end of a row: for width 9 that
        // is seven bits of the second byte.
        const int nb = a->getMask()->getBytesPerLine() * cases[i].h;
        EXPECT_EQ(std::memcmp(a->getMask()->getData(), b->getMask()->getData(), size_t(nb)), 0);
        // Applied: a set bit makes the pixel transparent.
        for (int y = 0; y < cases[i].h; ++y)
            for (int x = 0; x < cases[i].w; ++x)
                ASSERT_EQ(b->rows[y][4 * x + 3], a->getMask()->getPixel(x, y) ? 255 : 0) << x << "," << y;
    }
    // The last image never had a mask, and the reader must have cleared the flag set on it above.
    EXPECT_FALSE(dst.image(n - 1)->maskEnabled());
}

TEST(MaskBlock, AMaskOfAnotherSizeThanItsImageIsKept)
{
    TempDir dir;
    BlocksDoc src;
    // Half the image's size each way, so one mask pixel covers 2 x 2 image pixels.
    auto* m = new BinaryImage(4, 2);
    m->setPixel(0, 0, true);
    src.add(8, 4)->setMask(m);
    src.image(0)->setMaskEnabled(true);
    const std::string bytes = written(dir.file("m"), [&](std::ofstream* o) { writeMasks(o, &src, 1); });
    BlocksDoc dst;
    dst.add(8, 4);
    ASSERT_TRUE(readBack(dir.file("m"), bytes, [&](std::ifstream* i) { readMasks(i, &dst, 1); }));
    ASSERT_NE(dst.image(0)->getMask(), nullptr);
    // The mask keeps its own width of 4 after loading. Only its effect on the pixels is scaled to
    // the image.
    EXPECT_EQ(dst.image(0)->getMask()->getWidth(), 4);
    // Image pixel (1, 1) falls on mask pixel (0, 0), the one that is set. Pixel (7, 3) falls on
    // mask pixel (3, 1), which is clear.
    EXPECT_EQ(dst.image(0)->rows[1][4 * 1 + 3], 255); // scaled onto the image
    EXPECT_EQ(dst.image(0)->rows[3][4 * 7 + 3], 0);
}

// ---------------------------------------------------------------- crop circles

TEST(CropBlock, CirclesGoRound)
{
    TempDir dir;
    BlocksDoc src;
    src.add(4, 4);
    // Centre x, centre y and radius, three different values so that a swapped pair would show.
    static_cast<BaseImage*>(src.add(4, 4))->crop = {0.25, 0.75, 0.9};
    // Five circles are asked for while the document has two images. Two circles of three doubles
    // are 2 * 24 = 48 bytes.
    const std::string bytes = written(dir.file("c"), [&](std::ofstream* o) { writeFisheyeCrops(o, &src, 5); });
    EXPECT_EQ(bytes.size(), 48u) << "stops at the first index without image";
    // The first image's crop was never set, so these are the starting values: the centre at one
    // half each way and a radius of -1.
    EXPECT_EQ(bytes.substr(0, 24), doubleBytes(0.5) + doubleBytes(0.5) + doubleBytes(-1.0));
    BlocksDoc dst;
    dst.add(4, 4);
    dst.add(4, 4);
    ASSERT_TRUE(readBack(dir.file("c"), bytes, [&](std::ifstream* i) { readFisheyeCrops(i, &dst, 2); }));
    const _CircularCrop& c = static_cast<BaseImage*>(dst.image(1))->crop;
    EXPECT_EQ(c.centreX, 0.25);
    EXPECT_EQ(c.centreY, 0.75);
    EXPECT_EQ(c.radius, 0.9);
    EXPECT_EQ(static_cast<BaseImage*>(dst.image(0))->crop.radius, -1.0);
}

// ---------------------------------------------------------------- layers and hotspots with files

class FileBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::bindFormats()) << "format modules of the build not found";
        // The chosen folder is static and outlives a test. Left over from an earlier one, it could
        // let a picture be found without the question that a test counts.
        ProjectFile::altImagePath.clear();
        // Tests change the current folder of the whole process because stored relative paths are
        // resolved against it. TearDown puts this one back.
        previousDir_ = std::filesystem::current_path();
        active = this;
        // The callback captures nothing and gets no pointer to the test, so it reaches the running
        // fixture through the static active, which must be set first.
        host->panAlternativePath = [](const char* missing, wchar_t* out) {
            // Each question is recorded, so a test can check both how often the loader asked and
            // for which path.
            active->asked.push_back(missing);
            std::wstring a;
            // Answers are used up in order. Once the queue is empty the answer is an empty path,
            // which makes the loader give the picture up.
            if (!active->answers.empty()) {
                a = active->answers.front();
                active->answers.erase(active->answers.begin());
            }
            std::wcsncpy(out, a.c_str(), kHostPathBufferSize - 1);
        };
    }
    void TearDown() override
    {
        // This runs before the members are destroyed, so the process no longer stands inside the
        // temporary folder when dir goes away.
        std::filesystem::current_path(previousDir_);
        ProjectFile::altImagePath.clear();
        active = nullptr;
    }
    // Each byte becomes one wide character, which is right for ASCII paths only.
    static std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    // Static because the host callback has no other way to the fixture. It is set only between
    // SetUp and TearDown.
    static FileBlocks* active;
    TempDir dir;
    HostTable host;
    std::vector<std::string> asked;
    std::vector<std::wstring> answers;
    std::filesystem::path previousDir_;
};
FileBlocks* FileBlocks::active = nullptr;

// The twelve numbers are base + 1 to base + 12, all different, so two fields exchanged in the
// record cannot go unnoticed.
_LayerImage layerAt(const std::string& path, bool is3D, double base)
{
    _LayerImage l;
    l.image = new PanoImage(2, 2, PT_BGRA8);
    l.is3D = is3D;
    l.yaw = base + 1, l.pitch = base + 2, l.roll = base + 3, l.hfov = base + 4;
    l.x = base + 5, l.y = base + 6, l.scale = base + 7, l.angle = base + 8;
    l.outX = base + 9, l.outY = base + 10, l.outScale = base + 11, l.outAngle = base + 12;
    l.path = path;
    return l;
}

TEST_F(FileBlocks, LayersGoRoundAndAreFoundAfterTheProjectMoved)
{
    const std::filesystem::path a = dir.path() / "a", b = dir.path() / "b", other = dir.path() / "other";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(other);
    ASSERT_TRUE(test::writeJpeg((a / "flat.jpg").string(), 24, 12));
    ASSERT_TRUE(test::writeJpeg((other / "deep.jpg").string(), 16, 16));
    const std::string project = (a / "p.oxp").string();
    BlocksDoc src;
    // This picture lies in the project's own folder, so only its name is stored. The other one
    // lies outside and keeps its full path.
    src.layers()->getImageList()->push_back(layerAt((a / "flat.jpg").string(), false, 0));
    // A backslash path is stored with "/".
    std::string backslashed = (other / "deep.jpg").string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    src.layers()->getImageList()->push_back(layerAt(backslashed, true, 100));
    const std::string bytes =
        written(dir.file("l"), [&](std::ofstream* o) { saveLayerImages(o, &src, project.c_str()); });
    // A 32-bit count, then records of a fixed size, whatever the length of the paths.
    ASSERT_EQ(bytes.size(), 4 + 2 * kLayerRecordSize);
    // The path begins at byte 104 of a record and ends at its first zero, where the string built
    // from c_str() stops too.
    EXPECT_EQ(std::string(bytes.c_str() + 4 + 104), "flat.jpg");
    EXPECT_EQ(std::string(bytes.c_str() + 4 + kLayerRecordSize + 104), (other / "deep.jpg").string());
    int32_t flag;
    // The first four bytes of a record are the 3D flag, here of the second layer.
    std::memcpy(&flag, bytes.data() + 4 + kLayerRecordSize, 4);
    EXPECT_EQ(flag, 1);

    // The project folder moves with its picture; the loader runs in the new folder.
    std::filesystem::rename(a, b);
    // After the rename the old full path to flat.jpg is dead. The stored name works again because
    // the current folder is now the one the picture moved to, while deep.jpg has not moved.
    std::filesystem::current_path(b);
    BlocksDoc dst;
    pano_header h = headerOf(31);
    int32_t trailer = 0;
    ASSERT_TRUE(readBack(dir.file("l"), bytes + int32Bytes(kTrailer),
                         [&](std::ifstream* i) { loadLayerImages(i, &h, &dst); }, &trailer));
    EXPECT_EQ(trailer, kTrailer);
    // Both pictures were found without a question to the host.
    EXPECT_TRUE(asked.empty());
    const auto& list = *dst.layers()->getImageList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "flat.jpg") << "the record keeps the stored path";
    ASSERT_NE(list[0].image, nullptr);
    EXPECT_EQ(list[0].image->width, 24);
    EXPECT_FALSE(list[0].is3D);
    EXPECT_TRUE(list[1].is3D);
    EXPECT_EQ(list[1].image->width, 16);
    const _LayerImage& s = (*src.layers()->getImageList())[1];
    const _LayerImage& d = list[1];
    // The second layer is compared, with yaw 101 up to outAngle 112. The doubles are stored as
    // they are, so exact equality is right.
    const double sv[12] = {s.yaw, s.pitch, s.roll, s.hfov, s.x, s.y, s.scale, s.angle, s.outX, s.outY, s.outScale, s.outAngle};
    const double dv[12] = {d.yaw, d.pitch, d.roll, d.hfov, d.x, d.y, d.scale, d.angle, d.outX, d.outY, d.outScale, d.outAngle};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(sv[k], dv[k]) << k;
}

TEST_F(FileBlocks, OneChosenFolderServesTheLayersThatFollow)
{
    const std::filesystem::path moved = dir.path() / "moved";
    std::filesystem::create_directories(moved);
    ASSERT_TRUE(test::writeJpeg((moved / "x.jpg").string(), 8, 8));
    ASSERT_TRUE(test::writeJpeg((moved / "y.jpg").string(), 8, 8));
    std::string bytes = int32Bytes(3);
    // Records are made by hand with nothing but a path, because the folder /gone is not there to
    // save from.
    for (const char* name : {"/gone/x.jpg", "/gone/y.jpg", "/gone/z.jpg"}) {
        std::string rec(kLayerRecordSize, '\0');
        std::memcpy(&rec[104], name, std::strlen(name));
        bytes += rec;
    }
    answers = {wide(moved.string())}; // then empty: z.jpg is given up
    BlocksDoc dst;
    pano_header h = headerOf(31);
    ASSERT_TRUE(readBack(dir.file("l"), bytes, [&](std::ifstream* i) { loadLayerImages(i, &h, &dst); }));
    ASSERT_EQ(dst.layers()->getImageList()->size(), 2u) << "the missing picture's layer is dropped";
    EXPECT_EQ((*dst.layers()->getImageList())[1].path, "/gone/y.jpg");
    // The two questions are for x.jpg, answered with the new folder, and for z.jpg, which is not
    // in that folder either.
    ASSERT_EQ(asked.size(), 2u) << "y.jpg found in the chosen folder without asking";
    // The second question names the picture in the chosen folder, not in /gone: the loader had
    // already moved on to the new place when it asked.
    EXPECT_EQ(asked[1], moved.string() + "/z.jpg");
}

TEST_F(FileBlocks, ALayerPathThatDoesNotFitFailsTheSave)
{
    BlocksDoc src;
    // The path has 3 + 1100 + 4 = 1107 characters. The writer must fail the stream and not store a
    // shortened path that would name another file.
    src.layers()->getImageList()->push_back(layerAt("/x/" + std::string(1100, 'n') + ".jpg", false, 0));
    bool ok = true;
    written(dir.file("l"), [&](std::ofstream* o) { saveLayerImages(o, &src, "/p/p.oxp"); }, &ok);
    EXPECT_FALSE(ok);
}

// k varies most fields from one hotspot to the next, so records read at a wrong offset or in a
// wrong order do not match.
myHotSpot* hotspotOf(int type, int k)
{
    auto* h = new myHotSpot();
    h->type = type;
    // The name holds a letter outside ASCII, so the round trip also covers UTF-8 text.
    std::snprintf(h->name, sizeof h->name, "Näme %d", k);
    std::snprintf(h->url, sizeof h->url, "https://example.org/%d", k);
    std::snprintf(h->reserved, sizeof h->reserved, "r%d", k);
    std::snprintf(h->target, sizeof h->target, "frame%d", k);
    h->x = 0.1 + k * 0.01, h->y = 0.2, h->w = 0.05, h->h = 0.06;
    h->fillColor = 0x102030u + uint32_t(k);
    h->lineColor = 0x405060u;
    h->embedded = k % 2;
    h->embeddedWidth = 0.25f;
    // With k up to 20 this stays between 12.5 and 32.5, inside the range the loader accepts
    // without changing it.
    h->rotation = 12.5f + float(k);
    h->transition = uint32_t(k % 4);
    h->builtShape = type;
    // Set on purpose: this is a state of the editor, and a loaded hotspot must come back with it
    // false.
    h->drawing = true;
    return h;
}

TEST_F(FileBlocks, HotspotsOfEveryTypeGoRound)
{
    const std::filesystem::path proj = dir.path() / "proj";
    std::filesystem::create_directories(proj);
    ASSERT_TRUE(test::writeJpeg((proj / "bmp.jpg").string(), 32, 16));
    ASSERT_TRUE(test::writeJpeg((proj / "wide.jpg").string(), 600, 10));
    BlocksDoc src;
    // One hotspot for each type, added in order of type, so that at(type) finds it again further
    // down.
    for (int t = 0; t <= kHotspotFlareLast; ++t) {
        myHotSpot* h = hotspotOf(t, t);
        if (t == kHotspotFreeForm) {
            h->poly = new tPolygon();
            h->poly->append(new tVertex(0.1, 0.2));
            h->poly->append(new tVertex(0.3, 0.4));
            h->poly->append(new tVertex(0.5, 0.1));
        }
        if (t == kHotspotBitmap)
            std::snprintf(h->bitmapPath, sizeof h->bitmapPath, "%s", (proj / "bmp.jpg").string().c_str());
        src.hotspots()->addHotspot(h);
    }
    // A second bitmap hotspot at index 14, with a picture 600 pixels wide, to reach the size limit
    // of the loader.
    myHotSpot* wide = hotspotOf(kHotspotBitmap, 20);
    std::snprintf(wide->bitmapPath, sizeof wide->bitmapPath, "%s", (proj / "wide.jpg").string().c_str());
    src.hotspots()->addHotspot(wide);
    const std::string project = (proj / "p.oxp").string();
    const std::string bytes =
        written(dir.file("h"), [&](std::ofstream* o) { saveHotspots(o, &src, project.c_str()); });
    // 15 records, and after the free-form one the count 3 and 48 bytes of points.
    ASSERT_EQ(bytes.size(), 4 + 15 * kHotspotRecordSize + 4 + 48);
    int32_t three;
    // The free-form hotspot is the sixth record, so its point count starts right after six
    // records.
    std::memcpy(&three, bytes.data() + 4 + 6 * kHotspotRecordSize, 4);
    EXPECT_EQ(three, 3);
    // The 52 skipped bytes are the point count (4) and the points (48). The next record is the
    // bitmap hotspot, whose path field starts at byte 3460.
    EXPECT_EQ(std::string(bytes.c_str() + 4 + 6 * kHotspotRecordSize + 52 + 3460), "bmp.jpg");

    // The stored name bmp.jpg is relative and is looked up in the current folder.
    std::filesystem::current_path(proj);
    BlocksDoc dst;
    pano_header h = headerOf(31);
    int32_t trailer = 0;
    ASSERT_TRUE(readBack(dir.file("h"), bytes + int32Bytes(kTrailer),
                         [&](std::ifstream* i) { loadHotspots(i, &h, &dst); }, &trailer));
    EXPECT_EQ(trailer, kTrailer);
    ASSERT_EQ(dst.hotspots()->size(), 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const myHotSpot* a = src.hotspots()->at(i);
        const myHotSpot* b = dst.hotspots()->at(i);
        EXPECT_STREQ(b->name, a->name);
        EXPECT_STREQ(b->url, a->url);
        EXPECT_STREQ(b->reserved, a->reserved);
        EXPECT_STREQ(b->target, a->target);
        EXPECT_EQ(b->type, a->type);
        EXPECT_EQ(b->x, a->x);
        EXPECT_EQ(b->y, a->y);
        EXPECT_EQ(b->w, a->w);
        EXPECT_EQ(b->h, a->h);
        EXPECT_EQ(b->fillColor, a->fillColor);
        EXPECT_EQ(b->lineColor, a->lineColor);
        EXPECT_EQ(b->embedded, a->embedded);
        EXPECT_EQ(b->embeddedWidth, a->embeddedWidth);
        EXPECT_EQ(b->rotation, a->rotation);
        EXPECT_EQ(b->transition, a->transition);
        EXPECT_EQ(b->builtShape, a->builtShape);
        EXPECT_FALSE(b->drawing);
        const int t = b->type;
        // The types up to the circle were saved without a polygon, so the loader must have built
        // their outline itself.
        if (t <= kHotspotCircle) {
            EXPECT_NE(b->poly, nullptr);
        }
        // No path was set for the flares, yet each must come back with a picture 64 pixels wide.
        if (t >= kHotspotFlareFirst) {
            ASSERT_NE(b->bitmap, nullptr);
            EXPECT_EQ(b->bitmap->width, 64);
        }
    }
    const myHotSpot* ff = dst.hotspots()->at(kHotspotFreeForm);
    ASSERT_NE(ff->poly, nullptr);
    ASSERT_EQ(ff->poly->length(), 3);
    // nth counts from 1, so nth(3) is the last point appended, (0.5, 0.1), and nth(2) is (0.3,
    // 0.4).
    EXPECT_EQ(ff->poly->nth(3)->x, 0.5);
    EXPECT_EQ(ff->poly->nth(2)->y, 0.4);
    const myHotSpot* bm = dst.hotspots()->at(kHotspotBitmap);
    EXPECT_STREQ(bm->bitmapPath, "bmp.jpg");
    ASSERT_NE(bm->bitmap, nullptr);
    EXPECT_EQ(bm->bitmap->width, 32);
    EXPECT_EQ(bm->bitmap->pixelType, PT_BGRA8);
    // The picture is too wide to be taken, but the hotspot and its path stay, so saving again does
    // not lose them.
    EXPECT_EQ(dst.hotspots()->at(14)->bitmap, nullptr) << "600 pixels wide";
    EXPECT_STREQ(dst.hotspots()->at(14)->bitmapPath, "wide.jpg");
}

// ---------------------------------------------------------------- hotspot versions

// A hand-made record of a file of this version: name, type 4, x 0.5, fill
// colour 0x112233 (the old records' single colour), embedded width 0.75,
// rotation 45 and line colour 0x445566 where the record has them.
std::string recordOf(int version, const std::string& name, int32_t type = kHotspotCircle, float rotation = 45.0f)
{
    // From version 13 on a text field has 1024 bytes, before that 256. The type follows three such
    // fields, at 3 * 1024 = 3072 here and at 3 * 256 = 768 in the older record.
    if (version >= 13) {
        std::string r(kHotspotRecordSize, '\0');
        // A name of 1024 bytes fills the field and leaves no closing zero, which the tests of the
        // text rules depend on.
        std::memcpy(&r[0], name.data(), std::min(name.size(), size_t(1024)));
        std::memcpy(&r[3072], &type, 4);
        const double x = 0.5;
        std::memcpy(&r[3080], &x, 8);
        const uint32_t fill = 0x112233, line = 0x445566, transition = 2;
        const int32_t embedded = 1;
        const float width = 0.75f;
        std::memcpy(&r[3116], &fill, 4);
        std::memcpy(&r[3120], &embedded, 4);
        std::memcpy(&r[3124], &width, 4);
        std::memcpy(&r[3128], &rotation, 4);
        std::memcpy(&r[3184], "tgt", 3);
        std::memcpy(&r[3448], &line, 4);
        std::memcpy(&r[3452], &transition, 4);
        return r;
    }
    // Versions 5 to 12 share one record size and older ones a shorter one. The rotation argument
    // has no place in either.
    std::string r(version >= 5 ? kHotspotRecordSizeV12 : kHotspotRecordSizeV4, '\0');
    std::memcpy(&r[0], name.data(), std::min(name.size(), size_t(256)));
    std::memcpy(&r[768], &type, 4);
    const double x = 0.5;
    std::memcpy(&r[776], &x, 8);
    const uint32_t colour = 0x112233;
    std::memcpy(&r[812], &colour, 4);
    std::memcpy(&r[880], "tgt", 3);
    if (version >= 5)
        std::memset(&r[1136], 0x7F, 8); // the skipped tail
    return r;
}

TEST_F(FileBlocks, HotspotRecordsOfEveryVersionGate)
{
    struct Case {
        int version;
        bool latin1;
        float embeddedWidth;
        float rotation;
        int32_t embedded;
        uint32_t lineColour;
        uint32_t transition;
    };
    // The versions stand in pairs on both sides of a change: 4 and 5 the record size, 12 and 13
    // the new record, 14 and 15 the text encoding, 23 and 24 the embedded flag, its width and the
    // rotation.
    const Case cases[] = {
        {3, true, 0.0f, 0.0f, 0, 0x112233, 3},   {4, true, 0.0f, 0.0f, 0, 0x112233, 3},
        {5, true, 0.0f, 0.0f, 0, 0x112233, 3},   {12, true, 0.0f, 0.0f, 0, 0x112233, 3},
        {13, true, 0.1f, 0.0f, 0, 0x445566, 2},  {14, true, 0.1f, 0.0f, 0, 0x445566, 2},
        {15, false, 0.1f, 0.0f, 0, 0x445566, 2}, {20, false, 0.1f, 0.0f, 0, 0x445566, 2},
        {23, false, 0.1f, 0.0f, 0, 0x445566, 2}, {24, false, 0.75f, 45.0f, 1, 0x445566, 2},
        {31, false, 0.75f, 45.0f, 1, 0x445566, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The same three letters, in three bytes of Latin-1 or five of UTF-8. Either way the
        // loaded name must be the UTF-8 form.
        const std::string name = c.latin1 ? "\xE9t\xE9" : "\xC3\xA9t\xC3\xA9";
        // With two records a wrong record size shifts the second name as well as the trailer.
        const std::string bytes =
            int32Bytes(2) + recordOf(c.version, name) + recordOf(c.version, "b") + int32Bytes(kTrailer);
        BlocksDoc dst;
        pano_header h = headerOf(uint8_t(c.version));
        int32_t trailer = 0;
        ASSERT_TRUE(readBack(dir.file("h"), bytes, [&](std::ifstream* i) { loadHotspots(i, &h, &dst); }, &trailer));
        EXPECT_EQ(trailer, kTrailer) << "record size of the version";
        ASSERT_EQ(dst.hotspots()->size(), 2);
        const myHotSpot* r = dst.hotspots()->at(0);
        EXPECT_STREQ(r->name, "\xC3\xA9t\xC3\xA9");
        EXPECT_STREQ(r->target, "tgt");
        EXPECT_STREQ(dst.hotspots()->at(1)->name, "b");
        EXPECT_EQ(r->type, kHotspotCircle);
        EXPECT_EQ(r->x, 0.5);
        EXPECT_EQ(r->fillColor, 0x112233u);
        // Records before version 13 have a single colour, which then serves as fill and line
        // colour alike.
        EXPECT_EQ(r->lineColor, c.lineColour);
        EXPECT_EQ(r->transition, c.transition);
        EXPECT_EQ(r->embedded, c.embedded);
        // The record holds 0.75 from version 13 on, but up to version 23 the loader must ignore it
        // and use 0.1.
        EXPECT_EQ(r->embeddedWidth, c.embeddedWidth);
        EXPECT_EQ(r->rotation, c.rotation);
        EXPECT_NE(r->poly, nullptr);
    }
}

TEST_F(FileBlocks, HotspotFieldRules)
{
    struct Case {
        const char* what;
        int version;
        std::string records; // after the count
        int32_t count;
        int expectSize;
        std::function<void(Hotspots*)> check;
    };
    // Every text field is filled to its last byte, each with its own letter, so a text running on
    // into its neighbour would come out too long.
    std::string unterminated = recordOf(31, std::string(1024, 'A'));
    std::memset(&unterminated[1024], 'U', 1024);
    std::memset(&unterminated[2048], 'R', 1024);
    std::memset(&unterminated[3184], 'T', 256);
    std::memset(&unterminated[3460], 'P', 1024);
    // The rotation of 725 is two full turns and 5 degrees, hence 5. In the first case types 14 and
    // -1 both go, and only the third record is left, at index 0.
    const Case cases[] = {
        {"type 14 is dropped, the next record kept", 31,
         recordOf(31, "x", 14) + recordOf(31, "y", -1) + recordOf(31, "z"), 3, 1,
         [](Hotspots* l) { EXPECT_STREQ(l->at(0)->name, "z"); }},
        {"NaN rotation becomes 0", 31, recordOf(31, "n", kHotspotCircle, std::nanf("")), 1, 1,
         [](Hotspots* l) { EXPECT_EQ(l->at(0)->rotation, 0.0f); }},
        {"infinite rotation becomes 0", 31,
         recordOf(31, "n", kHotspotCircle, std::numeric_limits<float>::infinity()), 1, 1,
         [](Hotspots* l) { EXPECT_EQ(l->at(0)->rotation, 0.0f); }},
        {"rotation brought into 0..360", 31, recordOf(31, "n", kHotspotCircle, 725.0f), 1, 1,
         [](Hotspots* l) { EXPECT_FLOAT_EQ(l->at(0)->rotation, 5.0f); }},
        {"text fields without a zero are cut at their last byte", 31, unterminated, 1, 1,
         [](Hotspots* l) {
             // The last byte of the field becomes the closing zero, which leaves 1024 - 1
             // characters, and 256 - 1 for the target.
             EXPECT_EQ(std::strlen(l->at(0)->name), 1023u);
             EXPECT_EQ(std::strlen(l->at(0)->url), 1023u);
             EXPECT_EQ(std::strlen(l->at(0)->reserved), 1023u);
             EXPECT_EQ(std::strlen(l->at(0)->target), 255u);
             EXPECT_EQ(std::strlen(l->at(0)->bitmapPath), 1023u);
         }},
        {"Latin-1 text is cut at a character boundary", 14, recordOf(14, std::string(1024, '\xE9')), 1, 1,
         [](Hotspots* l) {
             const std::string s = l->at(0)->name;
             // Each Latin-1 letter becomes two bytes. The 1023 bytes before the closing zero hold
             // 511 whole letters, or 1022 bytes; one byte more would be half a letter.
             EXPECT_EQ(s.size(), 1022u);
             EXPECT_EQ(s.substr(1020), "\xC3\xA9");
         }},
        {"a count above 1023 is no hotspots", 31, recordOf(31, "x"), 1024, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlocksDoc dst;
        pano_header h = headerOf(uint8_t(c.version));
        // The stream must stay good in all these cases, even for the count of 1024: they are
        // corrected or dropped, not treated as damage.
        ASSERT_TRUE(readBack(dir.file("h"), int32Bytes(c.count) + c.records,
                             [&](std::ifstream* i) { loadHotspots(i, &h, &dst); }));
        ASSERT_EQ(dst.hotspots()->size(), c.expectSize);
        if (c.check)
            c.check(dst.hotspots());
    }
}

// ---------------------------------------------------------------- damage

struct DamageCase {
    // The first letter has a use: m, l or anything else decides below whether masks, layers or
    // hotspots are counted. A new case must start its text accordingly.
    const char* what;
    std::string bytes;
    std::function<void(std::ifstream*, BlocksDoc*)> read;
    int keptRecords; // masks enabled, layers or hotspots left in the document; -1: not checked
};

TEST_F(FileBlocks, DamagedBlocksFailTheStreamAndKeepWhatCameBefore)
{
    ASSERT_TRUE(test::writeJpeg(dir.file("p.jpg"), 8, 8));
    // The layer record names p.jpg without a folder. It can be found here, so a layer that is not
    // kept is due to the damage and not to its picture.
    std::filesystem::current_path(dir.path());
    const auto masks = [](std::ifstream* i, BlocksDoc* d) { readMasks(i, d, 2); };
    const auto crops = [](std::ifstream* i, BlocksDoc* d) { readFisheyeCrops(i, d, 2); };
    const auto layers = [](std::ifstream* i, BlocksDoc* d) {
        pano_header h = headerOf(31);
        loadLayerImages(i, &h, d);
    };
    const auto hotspots = [](std::ifstream* i, BlocksDoc* d) {
        pano_header h = headerOf(31);
        loadHotspots(i, &h, d);
    };
    const auto hotspots12 = [](std::ifstream* i, BlocksDoc* d) {
        // Version 12 makes the loader expect the older, shorter record.
        pano_header h = headerOf(12);
        loadHotspots(i, &h, d);
    };
    // One good mask of 8 x 2 (bytes 1, 2 as literals).
    const std::string goodMask = int32Bytes(3) + int32Bytes(8) + int32Bytes(2) + std::string("\x01\x01\x02", 3);
    // Length and code are given separately so that they can contradict each other.
    const auto mask = [](int32_t l, int32_t w, int32_t h, const std::string& code) {
        return int32Bytes(l) + int32Bytes(w) + int32Bytes(h) + code;
    };
    std::string layer(kLayerRecordSize, '\0');
    std::memcpy(&layer[104], "p.jpg", 5);
    // A free-form record without its point count. The cases append a damaged count, or none.
    const std::string ff = recordOf(31, "f", kHotspotFreeForm);
    // A count that the file cannot hold leaves nothing, even if whole records follow, as with 3
    // announced and 2 present. A bad point count comes to light only at its own record, so the
    // hotspot before it stays. The mask of 65536 x 32768 would take 8192 * 32768 bytes, 256 MiB,
    // from three bytes of code.
    const DamageCase cases[] = {
        {"mask: nothing after the first entry", goodMask, masks, 1},
        {"mask: cut inside width and height", goodMask + int32Bytes(3) + "\x08", masks, 1},
        {"mask: negative length", goodMask + int32Bytes(-5), masks, 1},
        {"mask: length beyond the file", goodMask + mask(1000, 8, 2, "\x01\x01\x02"), masks, 1},
        {"mask: cut inside the code", goodMask + mask(3, 8, 2, "\x01"), masks, 1},
        {"mask: width 0", goodMask + mask(3, 0, 2, "\x01\x01\x02"), masks, 1},
        {"mask: negative height", goodMask + mask(3, 8, -2, "\x01\x01\x02"), masks, 1},
        {"mask: size beyond an int in 64 bits", goodMask + mask(3, INT32_MAX, INT32_MAX, "\x01\x01\x02"), masks, 1},
        {"mask: 65536 x 32768 from three bytes of code", goodMask + mask(3, 65536, 32768, "\x01\x01\x02"), masks, 1},
        {"crop: cut inside the second circle", std::string(24, '\0') + std::string(20, '\0'), crops, -1},
        {"layers: nothing at all", "", layers, 0},
        {"layers: negative count", int32Bytes(-1), layers, 0},
        {"layers: count beyond the file", int32Bytes(2) + layer, layers, 0},
        {"layers: huge count", int32Bytes(INT32_MAX), layers, 0},
        {"hotspots: negative count", int32Bytes(-3), hotspots, 0},
        {"hotspots: count beyond the file", int32Bytes(3) + recordOf(31, "a") + recordOf(31, "b"), hotspots, 0},
        {"hotspots: old records cut short", int32Bytes(1) + recordOf(12, "a").substr(0, 1140), hotspots12, 0},
        {"hotspots: point count missing", int32Bytes(2) + recordOf(31, "a") + ff, hotspots, 1},
        {"hotspots: negative point count", int32Bytes(2) + recordOf(31, "a") + ff + int32Bytes(-1), hotspots, 1},
        {"hotspots: point count beyond the file",
         int32Bytes(2) + recordOf(31, "a") + ff + int32Bytes(1000) + std::string(32, '\0'), hotspots, 1},
        {"hotspots: huge point count", int32Bytes(1) + ff + int32Bytes(INT32_MAX), hotspots, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        BlocksDoc doc;
        // Both images have the size of the good mask, 8 x 2. The first must end up with its mask
        // on, the second without.
        doc.add(8, 2);
        doc.add(8, 2);
        // No trailer is passed, since the position after a failed read has no meaning.
        EXPECT_FALSE(readBack(dir.file("d"), c.bytes, [&](std::ifstream* i) { c.read(i, &doc); }));
        if (c.keptRecords < 0)
            continue;
        const int kept = c.what[0] == 'm'   ? int(doc.image(0)->maskEnabled()) + int(doc.image(1)->maskEnabled())
                         : c.what[0] == 'l' ? int(doc.layers()->getImageList()->size())
                                            : doc.hotspots()->size();
        EXPECT_EQ(kept, c.keptRecords);
    }
}

} // namespace
} // namespace orx
