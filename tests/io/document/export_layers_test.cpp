// The layered exports: the series names, the layer lists the writers walk
// (over a document whose render-to-files run is recorded), the run ending
// exactly once whatever the writer did, and round trips of a stitched and
// rendered row of generated views through the formats module: a multipage
// TIFF and a series read back with the TIFF library, a layered Photoshop
// file read back with its layer records and this system's reader.

#include "io/document/export_layers.h"

#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/registration_config.h"
#include "core/document/panorama_multirow.h"
#include "core/document/render_to_files.h"
#include "core/image/byte_luts.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "tests/core/document/doc_test_util.h"
#include "tests/scenes/sphere_scene.h"
#include "tests/scenes/sr_scene.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace orx;
using namespace orx::test;
namespace fs = std::filesystem;

namespace {

// ---- Series names.

TEST(SeriesFileName, NumbersTheChosenNameInItsFolder)
{
    // The number is padded to two digits and grows when it needs more: 3 gives pano03 and 100
    // gives pano100. The result ends in .tif whatever extension was chosen, and only the last dot
    // starts an extension, so pano.b.tiff keeps its .b.
    struct Case {
        std::wstring chosen;
        int number;
        std::wstring expected;
    } cases[] = {
        {L"/x/pano.tif", 1, L"/x/pano01.tif"},
        {L"/x/pano.tif", 3, L"/x/pano03.tif"},
        {L"/x/pano.tif", 100, L"/x/pano100.tif"},
        {L"/x/pano", 2, L"/x/pano02.tif"},
        {L"/x/pano.b.tiff", 1, L"/x/pano.b01.tif"},
        // The only dot is the name's first character: the whole name stays.
        {L".pano", 1, L".pano01.tif"},
        {L"/x/.pano", 1, L"/x/.pano01.tif"},
        // A dot in a folder name is not the file's extension.
        {L"/x/a.b/pano", 1, L"/x/a.b/pano01.tif"},
        {L"/x/a.b/.pano", 4, L"/x/a.b/.pano04.tif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seriesFileName(c.chosen, c.number), c.expected) << std::string(c.chosen.begin(), c.chosen.end());
}

TEST(SeriesFileName, RefusesANameThatDoesNotFitTheBuffer)
{
    // 1,023 characters and the zero fit; "01.tif" adds six.
    const std::wstring fits = L"/" + std::wstring(1016, L'a');
    // The .tif is cut before the number goes on: 1 + 1,016 characters plus the six of 01.tif make
    // exactly 1,023.
    EXPECT_EQ(seriesFileName(fits + L".tif", 1).size(), 1023u);
    // One more letter makes 1,018 + 6 = 1,024. The answer is then an empty name, not a shortened
    // one that could hit another file.
    EXPECT_TRUE(seriesFileName(fits + L"a.tif", 1).empty());
    // The same name that fitted with number 1 fails with number 100, because the third digit makes
    // the ending seven characters: 1,017 + 7 = 1,024.
    EXPECT_TRUE(seriesFileName(fits + L".tif", 100).empty());
}

// ---- The layer lists over a recorded run.

// Each layer is a w x h image of one grey value (its index + 1).
template <class Document>
class Recorded : public Document {
public:
    static constexpr int W = 24, H = 10;
    using Document::addImage;
    using Document::setStatus;

    // The base class depends on the template parameter, so a plain addImage or setStatus would not
    // be looked up in it. The using declarations above make these calls compile.
    explicit Recorded(int images) : Document(L"recorded", 3)
    {
        for (int i = 0; i < images; ++i)
            addImage(namedImage("img" + std::to_string(i)), false, -1, false, false);
        // Status 12 lets the exports run. The series test sets 10 instead and expects that no file
        // is written.
        setStatus(12);
        line.assign(size_t(W) * 4, 0);
    }
    bool InitRenderToFiles(_SimpleImage* record, int* w, int* h, bool, bool) override
    {
        ++inits;
        // A run begun while the previous one is still open is counted, not refused, so a missing
        // ExitRenderToFiles shows up later as a nonzero count.
        if (open)
            ++overlapping;
        open = true;
        if (w)
            *w = W;
        if (h)
            *h = H;
        // The record carries this object as the context that getLine gets back. Here `this` is a
        // Recorded pointer even when the object is a RecordedMultiRow, which is the type getLine
        // casts to.
        render2f = _SimpleImage{W, H, 4, this, getLine, nullptr};
        if (record)
            *record = render2f;
        return true;
    }
    bool RenderToFile(int index, _SimpleImage* record) override
    {
        // A render outside an open run is logged as -100, an index no expected list holds, so a
        // wrong order of calls fails the comparison of renders.
        renders.push_back(open ? index : -100);
        current = index;
        // The record is filled even when failRender makes the answer false. A caller therefore has
        // usable rows and must look at the return value to notice the failure.
        if (record)
            *record = render2f;
        return !failRender;
    }
    void ExitRenderToFiles() override
    {
        // The count rises even if no run is open, so ending a run twice gives 2 and is not hidden
        // by the flag.
        ++exits;
        open = false;
    }
    // The row number is ignored because all rows of a layer are alike. One buffer serves every
    // call, so a returned row holds only until the next call.
    static unsigned char* getLine(void* self, int)
    {
        auto* run = static_cast<Recorded*>(self);
        std::fill(run->line.begin(), run->line.end(), uint8_t(run->current + 1));
        // Every fourth byte is the transparency, and 0 stands for opaque. While image 1 is
        // current, each pixel reads 2, 2, 2, 0.
        for (size_t x = 3; x < run->line.size(); x += 4)
            run->line[x] = 0;
        return run->line.data();
    }

    std::vector<int> renders;
    std::vector<unsigned char> line;
    int current = -1, inits = 0, exits = 0, overlapping = 0;
    bool open = false, failRender = false;
};
using RecordedRun = Recorded<PanoramaBase>;

// A multi-row document whose first `connected` images are connected: its
// run hands out one layer a connected image.
class RecordedMultiRow : public Recorded<PanoramaMultiRow> {
public:
    RecordedMultiRow(int images, int connected) : Recorded(images)
    {
        // The images past `connected` stay in the document but out of this list. With 5 images and
        // 3 connected, an export has to render 0, 1 and 2 and leave 3 and 4 alone.
        for (int i = 0; i < connected; ++i)
            getConnectedImages()->push_back(image(i));
    }
};

TEST(LayerLists, MultipageListEndsAfterTheLastImageAndStartsAgain)
{
    RecordedRun doc(3);
    ASSERT_TRUE(doc.InitRenderToFiles(nullptr, nullptr, nullptr, false, false));
    // The callback takes nothing but the layer record, so the document, the position and the image
    // count reach it through these globals. They have to be set before the first call.
    cur_pano = &doc;
    cur_layer = 0;
    cur_num_imgs = 3;
    std::vector<bool> answered;
    // Eight calls are two walks of four: three layers, then a record with a null line as the end
    // mark. The call after the end mark starts again at image 0.
    for (int k = 0; k < 8; ++k) {
        _FormatLayerRecord l{};
        // The field is preset to 7, so reading 0 afterwards proves that the callback wrote it,
        // also on the calls that end a walk.
        l.reserved28 = 7;
        NextMultilayerImg(&l);
        answered.push_back(l.line != nullptr);
        if (l.line) {
            EXPECT_EQ(l.width, RecordedRun::W);
            EXPECT_EQ(l.height, RecordedRun::H);
            EXPECT_STREQ(l.name, "");
        }
        EXPECT_EQ(l.reserved28, 0u);
    }
    EXPECT_EQ(answered, (std::vector<bool>{true, true, true, false, true, true, true, false}));
    EXPECT_EQ(doc.renders, (std::vector<int>{0, 1, 2, 0, 1, 2})) << "a second walk renders every image anew";
}

TEST(LayerLists, PhotoshopPassesRenderTwiceThenGiveTheStitchedPanoramaAndEndTheRunOnce)
{
    RecordedRun doc(2);
    _SimpleImage composite{};
    ASSERT_TRUE(doc.InitRenderToFiles(&composite, nullptr, nullptr, false, false));
    cur_pano = &doc;
    cur_layer = 0;
    cur_num_imgs = 2;
    // The round decides which kind of rows a pass gets, so it starts at 0 together with the layer
    // index. cur_exit starts false because the run opened above has not been ended yet.
    cur_round = 0;
    cur_exit = false;
    cur_width = RecordedRun::W;
    cur_height = RecordedRun::H;
    std::vector<unsigned char> blank(size_t(RecordedRun::W) * 4, 0);
    // The blank row is 24 x 4 = 96 bytes, one full row of the panorama, since the row functions
    // hand it out as a whole line.
    exp_fakeline = blank.data();
    struct Pass {
        size_t renders; // renders seen by the end of the pass
        FormatLineProc line;
        int exits;
    };
    // One entry for each walk over both layers. The first gets placeholder rows and renders
    // nothing, the next two render both images each, and the run ends by the close of the third.
    // The fourth reads the stitched panorama, which needs no open run, and the rest get
    // placeholders again. The render counts are running totals, so they stay at 4 from the third
    // pass on.
    const Pass expected[] = {
        {0, efakeGetLine, 0},
        {2, RecordedRun::getLine, 0},
        {4, RecordedRun::getLine, 1},
        {4, fakeGetStitchedLine, 1},
        {4, efakeGetLine, 1},
        {4, efakeGetLine, 1},
    };
    for (int pass = 0; pass < int(std::size(expected)); ++pass) {
        for (int k = 0; k < 2; ++k) {
            _FormatLayerRecord l{};
            NextMultilayerPSD(&l);
            ASSERT_NE(l.line, nullptr) << "pass " << pass;
            EXPECT_EQ(l.line, expected[pass].line) << "pass " << pass;
            EXPECT_EQ(l.width, RecordedRun::W);
            EXPECT_EQ(l.height, RecordedRun::H);
        }
        // The third call of a pass must leave the line null. The totals are compared after it, so
        // a run ended by this very call still counts for the pass.
        _FormatLayerRecord end{};
        NextMultilayerPSD(&end);
        EXPECT_EQ(end.line, nullptr) << "pass " << pass;
        EXPECT_EQ(doc.renders.size(), expected[pass].renders) << "pass " << pass;
        EXPECT_EQ(doc.exits, expected[pass].exits) << "pass " << pass;
    }
    EXPECT_EQ(doc.renders, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_TRUE(cur_exit);
    // No result image: the stitched rows are blank, never a wild pointer.
    EXPECT_EQ(fakeGetStitchedLine(nullptr, 0), blank.data());
    // The blank row belongs to this test, so the global pointer is cleared before the vector goes
    // away.
    exp_fakeline = nullptr;
}

// ---- The exports over the formats module.

class LayerExports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // This runs once for the whole suite, as the thread pool, the configuration and the lookup
        // tables are shared by the process. The current thread is entered in slot 0 before
        // multithreading is set up.
        FuncThread::threadIds[0] = pthread_self();
        initFuncThreadMultiThreading();
        InitRegistrationConfig(&GlobalRegConfig, 1);
        ByteLUTs::initLUTs();
        ImageCompare::init();
        fc_static_init();
    }
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so neither the folder nor the hooks are set up, and
        // GoogleTest leaves out the test body.
        if (!bindFormats())
            GTEST_SKIP() << "the format modules of the build are missing";
        fs::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        installHost(tmp().string() + "/", 0x4558, &rec);
        OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
        // The hooks write into this fixture's members, so a test can read which windows were shown
        // and which errors were raised without any user interface.
        HostHooks& e = hostHooks();
        e.progressShow = [this](int cancel) { shows.push_back(cancel); };
        e.progressStatus = [this](const std::wstring& t) { rec.statuses.push_back(t); };
        e.messageBoxError = [this](const std::wstring& t, const std::wstring&) {
            rec.errors.push_back(t);
            return 0;
        };
        ExportLayers::closeProgress = [this] { ++closes; };
    }
    void TearDown() override
    {
        // closeProgress is static and its function holds a pointer to this fixture, so it is
        // cleared before the fixture is destroyed.
        ExportLayers::closeProgress = nullptr;
        OxRenderer::DiskStreamImgManager::global_exit();
    }
    fs::path tmp() const { return dir.path() / "pano_temp"; }
    fs::path out(const std::string& name) const { return dir.path() / name; }

    // Three generated views, stitched, cropped and rendered; with `sixteen`
    // the views are 16-bit copies (the result keeps the output depth).
    std::unique_ptr<PanoramaBase> rendered(bool sixteen = false)
    {
        const SRScene scene = makeRow(3, 320, 240, 24.0, 170, {0, 6, -4});
        auto doc = std::make_unique<PanoramaBase>(L"row", 7);
        doc->Enable16BitMode(sixteen);
        for (int k = 0; k < 3; ++k) {
            std::unique_ptr<PanoImage> v = scene.render(k);
            if (sixteen) {
                auto wide = std::make_unique<PanoImage>(v->width, v->height, PT_BGRA16);
                // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128
                // becomes 32,896 and 255 becomes 65,535. All four channels are widened, so opaque
                // pixels stay opaque.
                for (int y = 0; y < v->height; ++y)
                    for (int i = 0; i < 4 * v->width; ++i)
                        reinterpret_cast<uint16_t*>(wide->rows[y])[i] = uint16_t(v->rows[y][i] * 257);
                v = std::move(wide);
            }
            v->fileName = "view" + std::to_string(k);
            // release() gives the raw pointer up to the document. EXPECT is used here and below
            // because the ASSERT macros return without a value and do not compile in a function
            // that returns one.
            EXPECT_NE(doc->addImage(v.release(), false, -1, false, false), nullptr);
        }
        doc->setStatus(1);
        _panoconfig* pc = doc->config();
        pc->sensorPreset = 1;
        pc->focalSearchMode = 2;
        // The scene knows the focal length it was drawn with, so it is given as both the user's
        // value and the current one.
        pc->userFocalLength = scene.focalMm;
        pc->focalLength = scene.focalMm;
        // The order matters: the crop is computed from the stitched views, and Render then makes
        // the result image that the exports take their size and composite from.
        EXPECT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
        doc->CalcCrop(false);
        EXPECT_NE(doc->Render(), 0);
        return doc;
    }

    TempDir dir;
    HostRecorder rec;
    std::vector<int> shows;
    int closes = 0;
};

// Pages of a TIFF file: size, bits per sample, samples, and how many
// pixels are opaque.
struct Page {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0;
    long opaque = 0;
};

// A file that cannot be opened gives an empty list, so the caller's check of the page count fails
// and no separate error path is needed.
std::vector<Page> readTiff(const fs::path& file)
{
    std::vector<Page> pages;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif)
        return pages;
    // TIFFOpen has already read the first directory, so each page is handled before
    // TIFFReadDirectory moves on. A while loop would miss page one.
    do {
        Page p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        // TIFF files may leave these two tags out when they hold the default value, and the
        // Defaulted call then supplies it. Width and height have no default.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        std::vector<uint32_t> raster(size_t(p.width) * p.height);
        // The library converts a page of either depth to 8-bit RGBA, so one test for 255 serves
        // both. It fills the raster from the bottom row up, which does not matter for a count. If
        // the read fails, opaque stays 0 and the caller's lower bound catches it.
        if (TIFFReadRGBAImage(tif, p.width, p.height, raster.data(), 0))
            for (uint32_t v : raster)
                p.opaque += TIFFGetA(v) == 255;
        pages.push_back(p);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// The layer records of a Photoshop file: its depth and each layer's size.
struct PsdLayers {
    int depth = 0;
    std::vector<std::pair<int, int>> sizes;
    bool ok = false;
    std::vector<unsigned char> bytes;
    size_t compositeAt = 0; // the composite's compression word
    // Channel c (0 red) of the raw 16-bit composite at (x, y); -1 outside.
    int composite16(int c, int x, int y, int width, int height) const
    {
        // The composite is stored plane by plane after the two-byte compression word. With width
        // 10 and height 4, channel 1 at (3, 2) is sample (1 * 4 + 2) * 10 + 3 = 63, which is 126
        // bytes into the data.
        const size_t at = compositeAt + 2 + 2 * ((size_t(c) * height + y) * width + x);
        return at + 2 <= bytes.size() ? bytes[at] << 8 | bytes[at + 1] : -1;
    }
};

PsdLayers readPsdLayers(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PsdLayers out;
    size_t at = 0;
    // Numbers in the file are big-endian. The position moves first and the two bytes behind it are
    // then read; past the end the answer is 0 and the position stays, so a cut file cannot cause a
    // read outside the buffer.
    const auto u16 = [&] { return at + 2 <= b.size() ? (at += 2, unsigned(b[at - 2] << 8 | b[at - 1])) : 0u; };
    const auto u32 = [&] {
        // Two declarators are initialised in order, so the high half is read first. Written as a
        // single expression, the order of the two calls would not be fixed.
        const uint32_t hi = u16(), lo = u16();
        return hi << 16 | lo;
    };
    if (b.size() < 26 || std::memcmp(b.data(), "8BPS", 4) != 0)
        return out;
    at = 22;
    out.depth = int(u16());
    at = 26;
    // The right side of a compound assignment is evaluated first, so the length is added to the
    // position after its own four bytes: from 26, a block of length 0 leads to 30.
    at += u32();      // colour mode data
    at += u32();      // image resources
    // The start of the section's content is stored before u32() moves the position, so the sum
    // below does not depend on which operand is evaluated first.
    const size_t sectionAt = at + 4;
    out.compositeAt = sectionAt + u32(); // after the layer and mask section
    u32();            // layer info
    // The count may be stored as a negative number, where the sign is a flag and not part of the
    // count, hence the absolute value.
    const int count = std::abs(int16_t(u16()));
    for (int i = 0; i < count && at < b.size(); ++i) {
        const int top = int(u32()), left = int(u32()), bottom = int(u32()), right = int(u32());
        const int channels = int(u16());
        // Each channel entry takes six bytes, an id and a length, and twelve bytes of blend
        // settings follow. Four channels therefore skip 36 bytes.
        at += size_t(channels) * 6 + 12;
        at += u32(); // extra data
        out.sizes.emplace_back(right - left, bottom - top);
    }
    // A length that points beyond the file pushes the position past the end and makes the result
    // not ok.
    out.ok = at <= b.size();
    out.bytes = b;
    return out;
}

TEST_F(LayerExports, RenderedRowRoundTripsThroughEveryLayeredForm)
{
  for (const bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit views" : "8-bit views");
    // Both depths run in one test on one fixture, so what the hooks recorded in the first round is
    // cleared before the second.
    shows.clear();
    closes = 0;
    auto doc = rendered(sixteen);
    ASSERT_NE(doc->resultImage(), nullptr);
    const int bits = sixteen ? 16 : 8;
    const int n = doc->imageCount();
    const uint32_t W = uint32_t(doc->resultImage()->width), H = uint32_t(doc->resultImage()->height);
    ExportLayers exporter(doc.get());

    // Multipage TIFF: one page a source image, each the panorama's size,
    // holding its photograph with the rest transparent.
    const fs::path tiff = out("layers.tif");
    ASSERT_TRUE(exporter.exportAsMultilayerTIFF(tiff.c_str()));
    const std::vector<Page> pages = readTiff(tiff);
    ASSERT_EQ(int(pages.size()), n);
    long covered = 0;
    for (const Page& p : pages) {
        EXPECT_EQ(p.width, W);
        EXPECT_EQ(p.height, H);
        EXPECT_EQ(p.bits, bits);
        EXPECT_EQ(p.samples, 4);
        EXPECT_GT(p.opaque, long(W * H) / 10) << "the page holds its photograph";
        EXPECT_LT(p.opaque, long(W * H)) << "and is transparent outside it";
        // Where photographs overlap, a pixel counts once for each page. The sum must therefore
        // reach at least the panorama's area if the pages leave no gap.
        covered += p.opaque;
    }
    EXPECT_GE(covered, long(W * H)) << "together the pages cover the panorama";

    // Series: pano01.tif .. pano03.tif beside the chosen name.
    ASSERT_TRUE(exporter.exportAsMultiTIFFs(out("pano.tif").wstring()));
    // File numbers start at 1 and pages at 0, so pano01.tif is compared with pages[0].
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pano%02d.tif", i);
        const std::vector<Page> one = readTiff(out(name));
        ASSERT_EQ(one.size(), 1u) << name;
        EXPECT_EQ(one[0].width, W);
        EXPECT_EQ(one[0].height, H);
        EXPECT_EQ(one[0].opaque, pages[size_t(i - 1)].opaque) << "the same layer as the page";
    }
    EXPECT_FALSE(fs::exists(out("pano04.tif")));

    // Photoshop layers over the stitched panorama as composite.
    const fs::path psd = out("layers.psd");
    ASSERT_TRUE(exporter.exportAsPSD(psd.c_str()));
    const PsdLayers layers = readPsdLayers(psd);
    ASSERT_TRUE(layers.ok);
    EXPECT_EQ(layers.depth, bits);
    ASSERT_EQ(int(layers.sizes.size()), n);
    for (const auto& s : layers.sizes)
        EXPECT_EQ(s, std::make_pair(int(W), int(H)));
    if (sixteen) {
        // The composite is the stitched panorama in the export's depth, also
        // when the result image has another.
        const PanoImage* result = doc->resultImage();
        const int x = int(W) / 2, y = int(H) / 2;
        // Pixels are stored blue, green, red, so red is at 4 * x + 2, while the Photoshop file has
        // red as plane 0. Eight bytes a pixel mean 16-bit samples; an 8-bit result is widened
        // first, so 200 is expected as 51,400.
        const int red = result->bytesPerPixel == 8 ? reinterpret_cast<const uint16_t*>(result->rows[y])[4 * x + 2]
                                                   : result->rows[y][4 * x + 2] * 257;
        EXPECT_EQ(layers.composite16(0, x, y, int(W), int(H)), red) << "result " << result->bytesPerPixel * 2 << " bit";
    }
    auto composite = std::make_unique<PanoImage>(1, 1, PT_BGRA8);
    _PreviewStruct info{};
    ASSERT_TRUE(Formats->PreviewInfo(psd.c_str(), nullptr, composite.get(), 0, 0, false, &info, nullptr));
    EXPECT_EQ(info.width, int(W));
    EXPECT_EQ(info.height, int(H));

    // Each export opened the progress window without cancel and closed it.
    EXPECT_EQ(shows, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(closes, 3);
    EXPECT_TRUE(rec.errors.empty());
    // The document still holds its result, and a new run can start.
    ASSERT_NE(doc->resultImage(), nullptr);
    EXPECT_TRUE(doc->InitRenderToFiles(nullptr, nullptr, nullptr, false, false));
    doc->ExitRenderToFiles();
    // Without this the second round could read files left by the first. The temporary folder is no
    // regular file and stays.
    for (auto& f : fs::directory_iterator(dir.path()))
        if (f.is_regular_file())
            fs::remove(f.path());
  }
}

TEST_F(LayerExports, AFailedWriteEndsTheRunOnce)
{
    RecordedRun doc(2);
    ExportLayers exporter(&doc);
    // The parent folders do not exist, so the writer cannot create its file.
    const fs::path missing = out("no/such/folder/x.psd");
    struct Case {
        const char* form;
        std::function<bool()> run;
    } cases[] = {
        {"psd", [&] { return exporter.exportAsPSD(missing.c_str()); }},
        {"multipage", [&] { return exporter.exportAsMultilayerTIFF(missing.c_str()); }},
    };
    for (const Case& c : cases) {
        // The document is reused, so the second form also shows that a run can start after a
        // failed one. The overlap count is not reset and covers both forms.
        doc.inits = doc.exits = 0;
        EXPECT_FALSE(c.run()) << c.form;
        EXPECT_EQ(doc.inits, 1) << c.form;
        EXPECT_EQ(doc.exits, 1) << c.form << ": the run ends exactly once";
        EXPECT_FALSE(doc.open) << c.form;
    }
    EXPECT_EQ(doc.overlapping, 0);
}

TEST_F(LayerExports, SeriesReportsFailureWhenAnyFileOrEveryFileIsMissing)
{
    struct Case {
        const char* what;
        std::string folder; // relative to the test folder
        int status;
        bool failRender;
        int filesLeft;
    } cases[] = {
        {"written", "ok", 12, false, 2},
        {"unwritable folder", "gone", 12, false, 0},
        {"nothing rendered yet", "early", 10, false, 0},
        {"a layer that could not be rendered", "broken", 12, true, 2},
    };
    for (const Case& c : cases) {
        RecordedRun doc(2);
        doc.setStatus(c.status);
        doc.failRender = c.failRender;
        // The folder "gone" is never created, which is what makes writing fail in that case.
        if (c.folder != "gone")
            fs::create_directory(out(c.folder));
        ExportLayers exporter(&doc);
        const bool ok = exporter.exportAsMultiTIFFs((out(c.folder) / "s.tif").wstring());
        // Two files alone do not mean success: with failRender both files are there, yet the
        // export must report failure.
        EXPECT_EQ(ok, c.filesLeft == 2 && !c.failRender) << c.what;
        // Only names that begin with s0 count, which are s01.tif and s02.tif for two images.
        int files = 0;
        if (fs::exists(out(c.folder)))
            for (auto& f : fs::directory_iterator(out(c.folder)))
                files += f.path().filename().string().rfind("s0", 0) == 0;
        EXPECT_EQ(files, c.filesLeft) << c.what;
        // The counts are compared with each other and not with 1, because an export refused for
        // its status may never start a run.
        EXPECT_EQ(doc.inits, doc.exits) << c.what;
    }
}

TEST_F(LayerExports, MultiRowExportsOneLayerPerConnectedImage)
{
    // Five photographs, three of them connected into the panorama.
    struct Case {
        const char* form;
        std::function<bool(ExportLayers&)> run;
        // The Photoshop form renders every connected image twice, once for each pass that reads
        // real rows; the TIFF forms render each once.
        std::vector<int> renders;
    } cases[] = {
        {"multipage", [&](ExportLayers& e) { return e.exportAsMultilayerTIFF(out("mr.tif").c_str()); }, {0, 1, 2}},
        {"series", [&](ExportLayers& e) { return e.exportAsMultiTIFFs(out("mr_s.tif").wstring()); }, {0, 1, 2}},
        {"psd", [&](ExportLayers& e) { return e.exportAsPSD(out("mr.psd").c_str()); }, {0, 1, 2, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        RecordedMultiRow doc(5, 3);
        ExportLayers exporter(&doc);
        EXPECT_TRUE(c.run(exporter)) << c.form;
        EXPECT_EQ(doc.renders, c.renders) << c.form;
        EXPECT_EQ(doc.inits, 1) << c.form;
        EXPECT_EQ(doc.exits, 1) << c.form;
    }
    EXPECT_EQ(readTiff(out("mr.tif")).size(), 3u);
    EXPECT_TRUE(fs::exists(out("mr_s03.tif")));
    EXPECT_FALSE(fs::exists(out("mr_s04.tif")));
    const PsdLayers psd = readPsdLayers(out("mr.psd"));
    ASSERT_TRUE(psd.ok);
    EXPECT_EQ(psd.sizes.size(), 3u);
}

TEST_F(LayerExports, StitchedMultiRowPanoramaGoesOutAsOneLayerPerConnectedImage)
{
    // The destructor sets the shared setting back to 0 even when a failed ASSERT leaves the test
    // early.
    struct PreviewSize {
        PreviewSize() { sconfig->PreviewPixels = 600000; }
        ~PreviewSize() { sconfig->PreviewPixels = 0; }
    } previewSize;
    PanoramaMultiRow doc(L"sphere", 11);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i) {
            // The first value steps by 60 within a row and the second row starts 30 further on, so
            // r = 1 and i = 2 give 150. The views of one row thus lie between those of the other.
            PanoImage* p = sphereView({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0}, 240, 180);
            p->fileName = "v" + std::to_string(6 * r + i);
            ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
        }
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    doc.config()->renderScale = 0.5;
    ASSERT_NE(doc.Render(), 0);
    ASSERT_NE(doc.resultImage(), nullptr);
    // The expected number of layers comes from the connected images and not from the twelve that
    // were added, since an unconnected one gets no layer.
    const int n = int(doc.getConnectedImages()->size());
    ASSERT_GT(n, 1);
    const uint32_t W = uint32_t(doc.resultImage()->width), H = uint32_t(doc.resultImage()->height);
    ExportLayers exporter(&doc);

    const fs::path tiff = out("sphere.tif");
    ASSERT_TRUE(exporter.exportAsMultilayerTIFF(tiff.c_str()));
    const std::vector<Page> pages = readTiff(tiff);
    ASSERT_EQ(int(pages.size()), n);
    long covered = 0;
    for (const Page& p : pages) {
        EXPECT_EQ(p.width, W);
        EXPECT_EQ(p.height, H);
        EXPECT_GT(p.opaque, 0) << "each page holds its photograph";
        EXPECT_LT(p.opaque, long(W * H));
        covered += p.opaque;
    }
    // A tenth may stay uncovered here, while the single row above has to be covered in full.
    EXPECT_GE(covered, long(W * H) * 9 / 10) << "together the pages cover the panorama";

    const fs::path psd = out("sphere.psd");
    ASSERT_TRUE(exporter.exportAsPSD(psd.c_str()));
    const PsdLayers layers = readPsdLayers(psd);
    ASSERT_TRUE(layers.ok);
    EXPECT_EQ(int(layers.sizes.size()), n);
    EXPECT_TRUE(rec.errors.empty());
    ASSERT_NE(doc.resultImage(), nullptr) << "the result comes back after each run";
    EXPECT_EQ(uint32_t(doc.resultImage()->width), W);
}

} // namespace
