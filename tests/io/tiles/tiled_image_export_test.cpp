// The tile pyramid of the viewer package: levels and names, every tile of
// every level with its size, levels that downsample each other, cube faces of
// whole and partial panoramas, and the failures (XML file not openable, a tile
// that cannot be written).

#include "io/tiles/tiled_image_export.h"

#include "core/blending/disk_stream_image.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace orx {
namespace {

namespace fs = std::filesystem;
using OxRenderer::DiskStreamImage;
using OxRenderer::DiskStreamImgManager;

// Exports synthetic panoramas through ttiledImageExport and checks the JPEG tiles, their names and
// the XML they leave on disk. A ramp image goes through the fixture's run() into a temporary
// package folder, decode() reads tiles back as RGB, and slurp() and wellFormed() inspect the XML
// text. createLevels is first tested by itself, and its layout then predicts the tile names and
// sizes that the export tests look for. The export appends to an XML file whose root element is
// still open, so a fresh header has to be written before each successful run.
struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> px; // R, G, B
    // Channel c is 0 for red, 1 for green and 2 for blue. There is no bounds check, so callers
    // keep x and y inside the image. With width 8, at(2, 1, 0) reads index (8 + 2) * 3 = 30.
    int at(int x, int y, int c) const { return px[(size_t(y) * width + x) * 3 + c]; }
};

// A file that cannot be opened gives a 0 by 0 image, so a missing tile shows up as a failed size
// check in the caller.
Rgb decode(const fs::path& file)
{
    Rgb out;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return out;
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // Must stand between reading the header, which sets the default output space, and starting the
    // decompression. RGB output guarantees three bytes per pixel, which the size of px relies on.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    out.width = int(c.output_width);
    out.height = int(c.output_height);
    out.px.resize(size_t(out.width) * out.height * 3);
    while (c.output_scanline < c.output_height) {
        // The row pointer is worked out anew on each pass because jpeg_read_scanlines advances
        // output_scanline.
        JSAMPROW row = &out.px[size_t(c.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return out;
}

// Smooth colour ramps, so that a level and the next one compare closely
// after JPEG coding.
std::unique_ptr<PanoImage> ramp(int w, int h)
{
    auto img = std::make_unique<PanoImage>(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both fractions stay below 1, so the products with 255 below fit a byte.
            const double u = double(x) / w, v = double(y) / h;
            unsigned char* p = img->rows[y] + size_t(x) * 4;
            // Blue swings through three full sine periods across the width, between 28 and 228. At
            // x = w / 12 the angle is a quarter turn and the value is 128 + 100 = 228.
            p[0] = uint8_t(128 + 100 * std::sin(6.2832 * 3 * u));
            p[1] = uint8_t(255 * v);
            p[2] = uint8_t(255 * u);
            p[3] = 0;
        }
    return img;
}

// Reads in binary mode so that line ends reach the string searches unchanged. A file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Tiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiskStreamImgManager::global_init(dir.path().string() + "/");
        fs::create_directories(pkg());
        // The root element stays open because the export adds its image element after it. The
        // temporary stream closes at the end of the statement, so the header is on disk before an
        // export starts.
        std::ofstream(xml()) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<orravixViewer version=\"3.0\">\n";
    }
    fs::path pkg() const { return dir.path() / "pkg"; }
    fs::path xml() const { return pkg() / "tour.xml"; }
    fs::path tiles() const { return pkg() / "tour_tiles"; }
    // Passes the image's own size and the fixture's XML path. In these tests type 2 gives flat
    // tiles and type 1 cube faces, and the result is 1 on success and 0 on failure. vTop is the
    // negative angle, as in -90 to 90 for a full sphere.
    int run(PanoImage* img, int type, double hfov, double vTop, double vBottom, bool fallback = false)
    {
        const std::wstring path = xml().wstring();
        return ttiledImageExport::exportTiledImage(img, 0, path.c_str(), img->width, img->height, 0, type, 90, hfov,
                                                   vTop, vBottom, 1, fallback, nullptr);
    }
    // The image element with a closed root, parsed.
    bool wellFormed()
    {
        // Closes the root on a copy in memory; the file itself stays open-ended for a further
        // export.
        QXmlStreamReader r(QByteArray::fromStdString(slurp(xml()) + "</orravixViewer>\n"));
        // atEnd() also turns true on a parse error, so malformed XML ends the loop and is reported
        // by hasError().
        while (!r.atEnd())
            r.readNext();
        return !r.hasError();
    }
    test::TempDir dir;
};

TEST(TileLevels, SizesTileSizeAndCounts)
{
    struct Case {
        int w, h;
        // Levels run from the largest to the smallest, and halving rounds up: 1001 becomes 501.
        // The tile size is shared by the levels of one image, and the last column may be partly
        // filled: 800 pixels in tiles of 480 leave 320 for the second.
        std::vector<std::array<int, 5>> levels; // tile, w, h, across, down
    } cases[] = {
        {800, 400, {{480, 800, 400, 2, 1}}},
        {1000, 500, {{500, 1000, 500, 2, 1}}},
        {4000, 2000, {{500, 4000, 2000, 8, 4}, {500, 2000, 1000, 4, 2}, {500, 1000, 500, 2, 1}}},
        {2002, 1001, {{501, 2002, 1001, 4, 2}, {501, 1001, 501, 2, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<TileLevel> levels;
        int total = 0;
        // createLevels returns the number of tiles over all levels. For 4000 by 2000 that is 32 +
        // 8 + 2 = 42.
        for (auto& l : c.levels)
            total += l[3] * l[4];
        EXPECT_EQ(ttiledImageExport::createLevels(&levels, c.w, c.h, false, 360), total) << c.w;
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(levels.size(), c.levels.size()) << c.w;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].tileSize, c.levels[i][0]) << c.w << " level " << i;
            EXPECT_EQ(levels[i].width, c.levels[i][1]);
            EXPECT_EQ(levels[i].height, c.levels[i][2]);
            EXPECT_EQ(levels[i].tilesAcross, c.levels[i][3]);
            EXPECT_EQ(levels[i].tilesDown, c.levels[i][4]);
        }
    }
    // Cube faces: level count and tile size from the 90-degree face.
    std::vector<TileLevel> cube;
    ttiledImageExport::createLevels(&cube, 3600, 1800, true, 360);
    ASSERT_EQ(cube.size(), 2u); // face 1145 -> 573
    EXPECT_EQ(cube[0].faceSize, 1145);
    // The smaller face is half of 1145 rounded down, unlike the flat levels, which round up. The
    // tile size is the half rounded up, so two tiles span 1146 pixels and cover the first face.
    EXPECT_EQ(cube[1].faceSize, 572);
    EXPECT_EQ(cube[0].tileSize, 573);
}

TEST_F(Tiles, EveryFlatTileOfEveryLevelWithItsSizeAndLevelsDownsampleEachOther)
{
    auto img = ramp(4000, 2000);
    // The export has to leave the process's working directory as it found it.
    const fs::path cwd = fs::current_path();
    ASSERT_EQ(run(img.get(), 2, 360, -90, 90), 1);
    EXPECT_EQ(fs::current_path(), cwd);
    std::vector<TileLevel> levels;
    // The same size and field of view as in the export, so these levels describe the files it
    // should have written.
    ttiledImageExport::createLevels(&levels, 4000, 2000, false, 360);
    std::set<std::string> expected{"tour_preview.jpg"};
    std::vector<Rgb> assembled;
    for (size_t k = 0; k < levels.size(); ++k) {
        const TileLevel& l = levels[k];
        Rgb whole;
        whole.width = l.width;
        whole.height = l.height;
        whole.px.assign(size_t(l.width) * l.height * 3, 0);
        for (int i = 0; i < l.tilesDown; ++i)
            for (int j = 0; j < l.tilesAcross; ++j) {
                // Level, row and column count from 1 in the names, with the row before the column.
                const std::string name = "tour_t_" + std::to_string(k + 1) + "_" + std::to_string(i + 1) + "_" +
                                         std::to_string(j + 1) + ".jpg";
                expected.insert(name);
                const Rgb t = decode(tiles() / name);
                // The size checks must abort before the copy below, because the tile's own width
                // and height steer the writes into whole.
                ASSERT_EQ(t.width, std::min(l.tileSize, l.width - j * l.tileSize)) << name;
                ASSERT_EQ(t.height, std::min(l.tileSize, l.height - i * l.tileSize)) << name;
                // Each tile row lands at its place in the level. For i = 1, j = 2, y = 3 with
                // tiles of 500, that is row 503, column 1000.
                for (int y = 0; y < t.height; ++y)
                    std::copy_n(&t.px[size_t(y) * t.width * 3], t.width * 3,
                                &whole.px[(size_t(i * l.tileSize + y) * l.width + j * l.tileSize) * 3]);
            }
        assembled.push_back(std::move(whole));
    }
    std::set<std::string> found;
    for (auto& e : fs::directory_iterator(tiles()))
        found.insert(e.path().filename().string());
    // Comparing whole sets catches a leftover or misnamed file as well as a missing one.
    EXPECT_EQ(found, expected);
    // Level k+1 against level k reduced by 2x2 box averages.
    for (size_t k = 0; k + 1 < assembled.size(); ++k) {
        const Rgb& big = assembled[k];
        const Rgb& small = assembled[k + 1];
        double err = 0;
        int n = 0;
        // Samples every third pixel and leaves out the border. The second bound keeps the 2x2
        // block inside the larger level when halving has rounded up.
        for (int y = 1; y + 1 < small.height && 2 * y + 1 < big.height; y += 3)
            for (int x = 1; x + 1 < small.width && 2 * x + 1 < big.width; x += 3)
                for (int c = 0; c < 3; ++c) {
                    // Pixel (x, y) of the small level stands for columns 2x and 2x + 1 and rows 2y
                    // and 2y + 1 of the big one, so (1, 1) is compared with the block from (2, 2)
                    // to (3, 3).
                    const double avg = (big.at(2 * x, 2 * y, c) + big.at(2 * x + 1, 2 * y, c) +
                                        big.at(2 * x, 2 * y + 1, c) + big.at(2 * x + 1, 2 * y + 1, c)) / 4.0;
                    err += std::fabs(avg - small.at(x, y, c));
                    ++n;
                }
        // The limit is on the mean difference, in steps of 0 to 255, which leaves room for JPEG
        // loss. The message names the smaller level, counted from 1.
        EXPECT_LT(err / n, 2.0) << "level " << k + 2;
    }
    // The preview: longer side 1024.
    const Rgb preview = decode(tiles() / "tour_preview.jpg");
    EXPECT_EQ(preview.width, 1024);
    EXPECT_EQ(preview.height, 512);
    const std::string x = slurp(xml());
    EXPECT_NE(x.find("    <image projection=\"planar\" multilevel=\"true\" baseindex=\"1\">\n"), std::string::npos);
    EXPECT_NE(x.find("      <bitmap width=\"2000\" height=\"1000\" tilesize=\"500\" "
                     "src=\"tour_tiles/tour_t_2_%y_%x.jpg\" />\n"),
              std::string::npos)
        << x;
    EXPECT_NE(x.find("      <preview src=\"tour_tiles/tour_preview.jpg\" />\n    </image>\n"), std::string::npos);
    EXPECT_TRUE(wellFormed());
}

TEST_F(Tiles, DigitWidthFollowsTheTileCountOfLevelOne)
{
    struct Case {
        int width;
        const char* tile;
        // Twelve columns need two digits, and the row number is padded along with them, giving
        // 01_12. The placeholder in the XML has to change to the padded form too, or a viewer
        // would ask for names that do not exist.
        const char* placeholder;
    } cases[] = {{800, "tour_t_1_1_2.jpg", "_%y_%x.jpg"}, {5400, "tour_t_1_01_12.jpg", "_%0y_%0x.jpg"}};
    for (const Case& c : cases) {
        // Truncates the file, dropping the image element that the previous case appended.
        std::ofstream(xml()) << "<?xml version=\"1.0\" ?>\n<orravixViewer version=\"3.0\">\n";
        auto img = ramp(c.width, 60);
        ASSERT_EQ(run(img.get(), 2, 360, -90, 90), 1);
        EXPECT_TRUE(fs::exists(tiles() / c.tile)) << c.tile;
        EXPECT_NE(slurp(xml()).find(c.placeholder), std::string::npos) << c.placeholder;
    }
}

TEST_F(Tiles, CubeFacesOfAWholeAndOfAPartialPanorama)
{
    struct Case {
        double hfov, vTop, vBottom;
        // The expected faces fit a view that starts at the middle of the front face and runs to
        // the right. 40 degrees ends before the edge at 45, while 50 and 100 pass it but stay
        // short of 135, where the back face begins.
        std::set<char> faces;
    } cases[] = {{360, -90, 90, {'f', 'b', 'l', 'r', 'u', 'd'}},
                 {100, -30, 30, {'f', 'r'}},
                 // the right face from 45 degrees on
                 {50, -30, 30, {'f', 'r'}},
                 {40, -30, 30, {'f'}}};
    for (const Case& c : cases) {
        // Tiles of the previous case would otherwise be counted among the faces seen.
        fs::remove_all(tiles());
        std::ofstream(xml()) << "<?xml version=\"1.0\" ?>\n<orravixViewer version=\"3.0\">\n";
        // Partial panoramas have 5 pixels per degree: 100 degrees give 500 columns, and the 60
        // degrees of height give the 300 rows below.
        const int w = c.hfov == 360 ? 1600 : int(5 * c.hfov);
        auto img = ramp(w, c.hfov == 360 ? 800 : 300);
        ASSERT_EQ(run(img.get(), 1, c.hfov, c.vTop, c.vBottom), 1);
        std::vector<TileLevel> levels;
        ttiledImageExport::createLevels(&levels, w, img->height, true, c.hfov);
        ASSERT_EQ(levels.size(), 1u);
        const int F = levels[0].faceSize, t = levels[0].tileSize;
        std::set<char> seen;
        for (auto& e : fs::directory_iterator(tiles())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("tour_t_1", 0) != 0)
                continue;
            // The prefix "tour_t_1" is eight characters long, so index 8 holds the face letter, as
            // the f in tour_t_1f_1_1.jpg.
            seen.insert(n[8]);
            const Rgb tile = decode(e.path());
            EXPECT_LE(tile.width, t) << n;
            EXPECT_GT(tile.width, 0) << n;
        }
        EXPECT_EQ(seen, c.faces) << c.hfov;
        if (c.hfov == 360) {
            // Rounds up, so a partly filled last tile counts. A face of 1145 with tiles of 573
            // gives 1717 / 573 = 2, and the second tile is 1145 - 573 = 572 wide.
            const int n = (F + t - 1) / t;
            for (char f : c.faces)
                for (int i = 1; i <= n; ++i)
                    for (int j = 1; j <= n; ++j) {
                        const std::string name =
                            std::string("tour_t_1") + f + "_" + std::to_string(i) + "_" + std::to_string(j) + ".jpg";
                        const Rgb tile = decode(tiles() / name);
                        EXPECT_EQ(tile.width, std::min(t, F - (j - 1) * t)) << name;
                        EXPECT_EQ(tile.height, std::min(t, F - (i - 1) * t)) << name;
                    }
        }
        const Rgb strip = decode(tiles() / "tour_preview.jpg");
        // The strip keeps its size even when the panorama covers only some of the faces.
        EXPECT_EQ(strip.width, 1200);
        EXPECT_EQ(strip.height, 200);
        EXPECT_TRUE(wellFormed());
    }
}

TEST_F(Tiles, FallbackImagesOfTheHtml5Variant)
{
    struct Case {
        double hfov, vTop, vBottom;
        const char* kind;
        int stripes;
    } cases[] = {{360, -90, 90, "cubic", 0}, {120, -40, 40, "cylindrical", 12}, {360, -40, 40, "cylindrical", 24}};
    for (const Case& c : cases) {
        fs::remove_all(tiles());
        std::ofstream(xml()) << "<?xml version=\"1.0\" ?>\n<orravixViewer version=\"3.0\">\n";
        auto img = ramp(1200, c.hfov == 360 && c.vTop == -90 ? 600 : 300);
        ASSERT_EQ(run(img.get(), 1, c.hfov, c.vTop, c.vBottom, true), 1) << c.kind;
        const std::string x = slurp(xml());
        EXPECT_NE(x.find(std::string("<fallback projection=\"") + c.kind + "\">"), std::string::npos) << x;
        int small = 0;
        for (auto& e : fs::directory_iterator(tiles())) {
            const std::string n = e.path().filename().string();
            // Matches the front face of a cubic fallback as well as the stripes of a cylindrical
            // one.
            if (n.find("_s_f") != std::string::npos)
                ++small;
        }
        // Zero stripes marks the cubic case, where just one name may match. The cylindrical cases
        // expect one file per stripe: 12 for 120 degrees, 24 for 360.
        EXPECT_EQ(small, c.stripes ? c.stripes : 1) << c.kind;
        EXPECT_TRUE(wellFormed()) << c.kind;
    }
}

TEST_F(Tiles, AnXmlFileThatCannotBeOpenedKeepsThePreviousTiles)
{
    auto img = ramp(800, 400);
    ASSERT_EQ(run(img.get(), 2, 360, -90, 90), 1);
    // Proves the tile was there before the failing run, so that the last check shows it survived.
    ASSERT_TRUE(fs::exists(tiles() / "tour_t_1_1_1.jpg"));
    // A folder in place of the XML file cannot be opened for appending.
    fs::remove(xml());
    // Opening a directory for writing fails even for root, whom a read-only file would not stop.
    fs::create_directory(xml());
    EXPECT_EQ(run(img.get(), 2, 360, -90, 90), 0);
    EXPECT_TRUE(fs::exists(tiles() / "tour_t_1_1_1.jpg"));
}

TEST_F(Tiles, ATileThatCannotBeWrittenFailsTheExportAndTheRestIsWritten)
{
    auto img = ramp(800, 400);
    fs::create_directories(tiles() / "tour_t_1_1_1.jpg"); // a folder where the tile goes
    // An old file must be cleared away even in a run that ends in failure.
    std::ofstream(tiles() / "stale.jpg") << "old";
    EXPECT_EQ(run(img.get(), 2, 360, -90, 90), 0);
    EXPECT_FALSE(fs::exists(tiles() / "stale.jpg"));
    EXPECT_TRUE(fs::exists(tiles() / "tour_preview.jpg"));
    // The image element is still closed after a failed tile, so the XML stays usable for what
    // follows.
    EXPECT_NE(slurp(xml()).find("</image>"), std::string::npos);
}

TEST_F(Tiles, NamesWithMarkupOrPercentSignsStayLiteral)
{
    auto img = ramp(800, 400);
    const fs::path odd = pkg() / "a%d&b.xml";
    std::ofstream(odd) << "<?xml version=\"1.0\" ?>\n<orravixViewer version=\"3.0\">\n";
    const std::wstring path = odd.wstring();
    // Calls the export directly because run() is tied to tour.xml.
    ASSERT_EQ(ttiledImageExport::exportTiledImage(img.get(), 0, path.c_str(), 800, 400, 0, 2, 80, 360, -90, 90, 1,
                                                  false, nullptr),
              1);
    // On disk the name keeps its plain ampersand, and the %d must not be taken for a format
    // specifier.
    EXPECT_TRUE(fs::exists(pkg() / "a%d&b_tiles" / "a%d&b_t_1_1_2.jpg"));
    const std::string x = slurp(odd);
    // In the XML the ampersand is escaped, while the literal %d stands next to the real
    // placeholders %y and %x.
    EXPECT_NE(x.find("src=\"a%d&amp;b_tiles/a%d&amp;b_t_1_%y_%x.jpg\""), std::string::npos) << x;
}

TEST_F(Tiles, SixteenBitSourcesGiveTheirHighBytes)
{
    for (int type : {2, 1}) {
        fs::remove_all(tiles());
        std::ofstream(xml()) << "<?xml version=\"1.0\" ?>\n<orravixViewer version=\"3.0\">\n";
        PanoImage img(600, 300, PT_BGRA16);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; ++x) {
                // The cast makes the step count in 16-bit samples, four per pixel. The high byte
                // is the expected result: 0xC000 gives 0xC0 = 192.
                auto* p = reinterpret_cast<uint16_t*>(img.rows[y]) + size_t(x) * 4;
                p[0] = 0x2000; // blue 32
                p[1] = 0x8000; // green 128
                p[2] = 0xC000; // red 192
                p[3] = 0;
            }
        ASSERT_EQ(run(&img, type, 360, -90, 90), 1) << type;
        // Flat tiles carry no face letter; for the cube the front face is taken.
        const Rgb t = decode(tiles() / (type == 2 ? "tour_t_1_1_1.jpg" : "tour_t_1f_1_1.jpg"));
        ASSERT_GT(t.width, 0) << type;
        const int x = t.width / 2, y = t.height / 2;
        // The source is stored as blue, green, red and decoded as red, green, blue, so swapped
        // channels would show here as 32 against 192. The tolerance of 3 allows for JPEG rounding.
        EXPECT_NEAR(t.at(x, y, 0), 192, 3) << type;
        EXPECT_NEAR(t.at(x, y, 1), 128, 3) << type;
        EXPECT_NEAR(t.at(x, y, 2), 32, 3) << type;
    }
}

// Runs without the fixture, so neither the package folder nor the disk image setup exists when the
// null image is turned down with 0.
TEST(TileExport, NullImageWritesNothing)
{
    EXPECT_EQ(ttiledImageExport::exportTiledImage(nullptr, 0, L"/nonexistent/x.xml", 10, 10, 0, 2, 80, 360, -90, 90,
                                                  1, false, nullptr),
              0);
}

} // namespace
} // namespace orx
