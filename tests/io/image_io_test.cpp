// The format registry: binding, ids, filters, loader choice and size rules,
// over the real modules of the build and over small fake modules.

#include "app/shell/host/host_hooks.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "tests/io/fake_program.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <QLibrary>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

using orx::test::FakeModuleLog;
using orx::test::FakeProgram;
using orx::test::TempDir;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> saveFilterNames(ImageIO& io)
{
    std::vector<std::string> names;
    const std::string f = WStringToStringFile(io.saveFilter());
    size_t start = 0;
    // Entries are description|patterns pairs joined by "|".
    std::vector<std::string> parts;
    while (start <= f.size()) {
        const size_t bar = f.find('|', start);
        parts.push_back(f.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Format names only: the description without its pattern list.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        names.push_back(parts[i].substr(0, parts[i].rfind(" (*")));
    return names;
}

TEST(ImageIORegistry, BindsTheBuiltModulesWithDenseIds)
{
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    EXPECT_TRUE(io->problems().empty());
    ASSERT_EQ(io->formatCount(), 7);
    EXPECT_EQ(io->tiffId, 0);
    EXPECT_EQ(io->bigTiffId, 1);
    EXPECT_EQ(io->psdId, 2);
    EXPECT_EQ(io->psbId, 3);
    EXPECT_EQ(io->jpegId, 4);
    EXPECT_EQ(io->getFileFormatName(5), "Portable Network Graphics (PNG)");
    EXPECT_EQ(io->getFileFormatName(6), "Camera RAW");
    EXPECT_TRUE(io->isRaw(6));
    EXPECT_FALSE(io->isRaw(0));
    EXPECT_FALSE(io->isSaver(6));
    EXPECT_TRUE(io->isLoader(6));
    EXPECT_FALSE(io->isSaver(-1));
    EXPECT_FALSE(io->isLoader(-1));
    const std::wstring open = io->openFilter();
    // The dialogs show the formats under the program's names for them.
    EXPECT_EQ(
        open.rfind(L"Alle Dateien (*.*)|*.*|TIFF-Bild (Tagged Image File Format) (*.tif;*.tiff)|*.tif;*.tiff|", 0),
        0u);
    EXPECT_NE(open.find(L"Kamera-RAW (*.cr2;"), std::wstring::npos);
    // Every loader's description carries its own patterns, by which the
    // file dialogs filter.
    for (int id = 0; id <= 6; ++id) {
        const std::string f = io->getFilter(id);
        const size_t bar = f.find('|');
        ASSERT_NE(bar, std::string::npos) << f;
        EXPECT_NE(f.find("(" + f.substr(bar + 1) + ")"), std::string::npos) << f;
    }
    EXPECT_EQ(io->loadIndex(0), 2);
    EXPECT_EQ(io->loadIndex(6), 8);
    EXPECT_EQ(io->loadIndexToID(8), 6);
    EXPECT_EQ(io->loadIndexToID(99), 0);
    // Construction lists every saver, in id order.
    EXPECT_EQ(saveFilterNames(*io).size(), 6u);
}

// The module's names stay the keys; the dialogs show the program's own.
TEST(ImageIORegistry, DisplayNamesReplaceTheModulesNameAtTheStartOnly)
{
    const struct {
        const char* module;
        const char* shown;
    } cases[] = {
        {"JPEG Image", "JPEG-Bild"},
        {"JPEG Image (*.jpg;*.jpeg)", "JPEG-Bild (*.jpg;*.jpeg)"},
        {"Photoshop Large Document (*.psb)", "Großes Photoshop-Dokument (*.psb)"},
        {"BigTIFF (*.btf)", "BigTIFF-Bild (großes TIFF) (*.btf)"},
        {"BigTIFFs", "BigTIFFs"},
        {"Some Module Format (*.smf)", "Some Module Format (*.smf)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageIO::displayName(c.module).toStdString(), c.shown) << c.module;
}

struct SizeCase {
    int width, height, pixelSize;
    std::vector<std::string> offered;
    bool limited;
};

TEST(ImageIORegistry, SizeRulesDecideWhichFormatsAreOffered)
{
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    const std::string T = "Tagged Image File Format (TIFF)", B = "BigTIFF", P = "Adobe Photoshop",
                      L = "Photoshop Large Document", J = "JPEG Image", N = "Portable Network Graphics (PNG)";
    const SizeCase cases[] = {
        {1000, 1000, 4, {T, B, P, L, J, N}, false},
        {30000, 23000, 4, {T, B, P, L, J, N}, false},      // 2.07e9 bytes: below the limit
        {30001, 1000, 4, {T, B, L, J}, true},              // a side above 30000
        {1000, 30001, 3, {T, B, L, J}, true},              // document form: 3 bytes a pixel
        {65500, 10, 4, {T, B, L, J}, true},
        {65501, 10, 4, {B, L}, true},                      // a side above 65500
        {70000, 1000, 4, {B, L}, true},
        {20000, 18000, 8, {B, L, J}, true},                // 16 bit: 2.16e9 bytes
        {30000, 30000, 4, {B, L, J}, true},                // 2.7e9 bytes, no side above 30000
        {40000, 40000, 4, {B, L, J}, true},                // bytes and side: the intersection
        {70000, 70000, 8, {B, L}, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.pixelSize));
        io->SetupSaveFilter(c.width, c.height, c.pixelSize);
        std::vector<std::string> shown;
        for (const std::string& name : c.offered)
            shown.push_back(ImageIO::displayName(name).toStdString());
        EXPECT_EQ(saveFilterNames(*io), shown);
        EXPECT_EQ(io->checkForLimitedOutputFormats(c.width, c.height, c.pixelSize), c.limited);
        // Positions in the filter and ids agree both ways.
        for (size_t pos = 1; pos <= c.offered.size(); ++pos) {
            const int id = io->saveIndexToID(int(pos));
            EXPECT_EQ(io->getFileFormatName(id), c.offered[pos - 1]);
            EXPECT_EQ(io->saveIndex(c.width, c.height, c.pixelSize, id), int(pos));
            EXPECT_TRUE(io->isFormatQualified(id, c.width, c.height, c.pixelSize));
        }
        EXPECT_EQ(io->saveIndexToID(int(c.offered.size()) + 1), 1);
    }
    EXPECT_EQ(io->saveIndex(100, 100, 4, -1), 0);
    bool a, b, s, s2;
    ImageIO::checkFileFormatLimits(50000, 30000, 3, &a, &b, &s, &s2);
    EXPECT_TRUE(a && b && s && !s2); // 4.5e9 bytes passes the second limit too
}

TEST(ImageIORegistry, RequiredNamesAreMatchedExactlyOnTheirFirst50Characters)
{
    FakeProgram prog("fake1.so");
    std::wstring fatal;
    ImageIO io(nullptr, nullptr, prog.host([&](const std::wstring& t) { fatal = t; }));
    EXPECT_TRUE(fatal.empty());
    ASSERT_EQ(io.formatCount(), 9);
    EXPECT_EQ(io.tiffId, 1);
    EXPECT_EQ(io.bigTiffId, 2);
    EXPECT_EQ(io.psdId, 4);  // "Adobe Photoshop (PSD)" does not count
    EXPECT_EQ(io.jpegId, 5); // the lower of two "JPEG Image"
    EXPECT_EQ(io.psbId, -1);
    // The RAW module is missing: reported with its path, nothing else changes.
    ASSERT_EQ(io.problems().size(), 1u);
    EXPECT_NE(io.problems()[0].find(L"orxraw.so"), std::wstring::npos);

    // A writer that cannot read: save filter only. A full 8-byte zero from
    // "can write": no saver, although selector 8 left a pointer in the slot.
    EXPECT_EQ(io.openFilter().find(L"Writer Only"), std::wstring::npos);
    EXPECT_NE(io.saveFilter().find(L"Writer Only"), std::wstring::npos);
    EXPECT_NE(io.openFilter().find(L"Reader Only"), std::wstring::npos);
    EXPECT_EQ(io.saveFilter().find(L"Reader Only"), std::wstring::npos);
    EXPECT_FALSE(io.isSaver(8));
    EXPECT_EQ(io.loadIndex(0), 2);
    EXPECT_EQ(io.loadIndex(8), 9); // format 7 cannot read and has no open index
    // Without the PSB format every rule that names it matches nothing.
    io.SetupSaveFilter(70000, 10, 4);
    EXPECT_EQ(saveFilterNames(io), std::vector<std::string>{ImageIO::displayName("BigTIFF").toStdString()});
}

struct ChoiceCase {
    const char* file;
    const char* content;
    bool loaded;
    const char* tried;
};

TEST(ImageIORegistry, LoaderChoiceByExtensionThenEveryLoaderInIdOrder)
{
    FakeProgram prog("fake1.so");
    ImageIO io(nullptr, nullptr, prog.host());
    const FakeModuleLog calls(prog);
    const auto log = calls.log;
    const auto reset = calls.reset;
    ASSERT_TRUE(log && reset);
    const ChoiceCase cases[] = {
        // *.tif of the rejecting loader is preferred; its 3000 counts as failed
        // and it is tried again in the scan.
        {"a.TIF", "fmt1", true, "0,0,1,"},
        {"noext", "fmt4", true, "0,1,2,3,4,"},
        {"b.jpeg", "fmt6", true, "6,"},     // "*.jpg" does not match "jpeg"
        {"c.tif", "fmt1", true, "0,0,1,"},  // "*.tiff" would match "tif" too, but id 0 comes first
        {"d.ro", "fmt8", true, "8,"},
        {"e.unknown", "fmt2", true, "0,1,2,"},
        {"f.btf", "nothing", false, "2,0,1,2,3,4,5,6,8,"}, // the writer-only format is no loader
        {"dir.x/g", "fmt3", true, "0,1,2,3,"},             // a dot in the folder is no extension
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = prog.dir.file(c.file);
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(orx::test::writeFile(path, c.content));
        reset();
        orx::_PreviewStruct preview;
        EXPECT_EQ(io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &preview, nullptr), c.loaded);
        EXPECT_STREQ(log(), c.tried);
        if (c.loaded) {
            EXPECT_EQ(preview.width, 7);
            EXPECT_EQ(preview.height, 5);
            EXPECT_EQ(preview.formatId, std::atoi(c.content + 3));
        }
    }
    // LoadImgRow sets the RAW defaults; PreviewInfo leaves them 0.
    const std::string path = prog.dir.file("h.tiff");
    orx::test::writeFile(path, "fmt1");
    orx::_PreviewStruct preview;
    ASSERT_TRUE(io.LoadImgRow(path.c_str(), nullptr, nullptr, 0, 0, false, &preview, 0, 1, nullptr, true, nullptr));
    EXPECT_EQ(preview.raw16Bit, 1);
    EXPECT_EQ(preview.rawColorProfile, 1);
    EXPECT_FLOAT_EQ(preview.rawBrightness, 1.0f);
    ASSERT_TRUE(io.PreviewInfo(path.c_str(), nullptr, nullptr, 0, 0, false, &preview, nullptr));
    EXPECT_EQ(preview.raw16Bit, 0);
}

// The metadata read lets the loader deliver into a 100-row scratch buffer
// that it then throws away. A loader that delivers more rows than asked
// gets its extra rows somewhere harmless, never past the buffer.
TEST(ImageIORegistry, MetaDataReadKeepsExtraRowsOfALoaderOutOfItsBuffer)
{
    FakeProgram prog("fake1.so");
    ImageIO io(nullptr, nullptr, prog.host());
    QLibrary lib(QString::fromStdString(prog.modulePath()));
    auto rowOffsets = reinterpret_cast<int (*)(long*, int)>(lib.resolve("fakeRowOffsets"));
    ASSERT_TRUE(rowOffsets);
    const std::string path = prog.dir.file("m.tiff");
    ASSERT_TRUE(orx::test::writeFile(path, "fmt1+rows"));
    orx::_PreviewStruct preview;
    ASSERT_TRUE(io.MetaDataInfo(path.c_str(), &preview, nullptr));
    EXPECT_EQ(preview.width, 7);
    EXPECT_EQ(preview.height, 5);
    std::vector<long> offsets(400);
    ASSERT_EQ(rowOffsets(offsets.data(), 400), 300);
    for (int y = 0; y < 100; ++y)
        EXPECT_EQ(offsets[size_t(y)], 400L * y) << "row " << y;
    int pastTheBuffer = 0;
    for (int y = 100; y < 300; ++y)
        pastTheBuffer += offsets[size_t(y)] >= 40000 && offsets[size_t(y)] < 300 * 400;
    EXPECT_EQ(pastTheBuffer, 0) << "rows placed after the 40,000-byte buffer";
}

// A save tells the module first how many threads the program's pool has,
// at most the eight a loop runs, so that it compresses on no more.
TEST(ImageIORegistry, SaveHandsThePoolSizeToTheModuleFirst)
{
    FakeProgram prog("fake1.so");
    ImageIO io(nullptr, nullptr, prog.host());
    const FakeModuleLog calls(prog);
    const auto log = calls.log;
    const auto reset = calls.reset;
    ASSERT_TRUE(log && reset);
    orx::PanoImage image(4, 3, orx::PT_BGRA8);
    const std::string path = prog.dir.file("saved.tiff");
    for (auto [cores, told] : {std::pair{1, "workers1,write1,"}, {3, "workers3,write1,"}, {12, "workers8,write1,"}}) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        orx::FuncThread::overrideNumberOfCores(cores);
        reset();
        io.save(&image, nullptr, path.c_str(), 1, nullptr, nullptr, 0);
        EXPECT_EQ(std::string(log()), told);
    }
    orx::FuncThread::overrideNumberOfCores(0);
}

TEST(ImageIORegistry, ScanStopsAtTheFirstMissingEntryPointAndNamesMissingFormats)
{
    FakeProgram prog("fake2.so");
    std::wstring fatal;
    ImageIO io(nullptr, nullptr, prog.host([&](const std::wstring& t) { fatal = t; }));
    EXPECT_EQ(io.formatCount(), 2); // IOEntry and IOEntry2; IOEntry4 is never reached
    EXPECT_EQ(io.tiffId, 0);
    EXPECT_EQ(io.bigTiffId, 1);
    EXPECT_EQ(io.jpegId, -1);
    EXPECT_NE(fatal.find(L"\"Adobe Photoshop\""), std::wstring::npos);
    EXPECT_NE(fatal.find(L"\"JPEG Image\""), std::wstring::npos);
    EXPECT_EQ(fatal.find(L"TIFF"), std::wstring::npos);
    EXPECT_NE(fatal.find(prog.programDir + L"io/"), std::wstring::npos);
}

TEST(ImageIORegistry, MissingRequiredFormatsWithoutHooksAreKeptNotFatal)
{
    FakeProgram prog(nullptr);
    orx::ImageIOHost host;
    host.programDir = prog.programDir;
    orx::hostHooks() = {};
    ImageIO io(nullptr, nullptr, host);
    EXPECT_FALSE(io.ready());
    const std::wstring& text = io.missingFormats();
    for (const wchar_t* name : {L"\"Tagged Image File Format (TIFF)\"", L"\"BigTIFF\"", L"\"Adobe Photoshop\"",
                                L"\"JPEG Image\""})
        EXPECT_NE(text.find(name), std::wstring::npos) << name;
    EXPECT_NE(std::find(io.problems().begin(), io.problems().end(), text), io.problems().end());
}

TEST(ImageIORegistry, JpegBlockInMemoryForTheProjectThumbnail)
{
    std::unique_ptr<ImageIO> io(orx::test::makeRegistry());
    orx::test::TestImage thumb = orx::test::TestImage::synthetic(280, 56, false);
    for (size_t i = 2; i < thumb.pixels.size(); i += 4)
        thumb.pixels[i] = 128; // smooth: no noise channel for a lossy comparison
    int size = 0;
    unsigned char* block = io->writeJPG2Mem(thumb.pixels.data(), 280, 56, &size);
    ASSERT_NE(block, nullptr);
    ASSERT_GT(size, 100);
    EXPECT_EQ(block[0], 0xFF);
    EXPECT_EQ(block[1], 0xD8);
    // Decoded back through selector 17 into the 280 x 56 field.
    std::vector<unsigned char> field(280 * 56 * 4);
    io->InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    ImageIO::fRecord.inputData = block;
    ImageIO::fRecord.size054 = size;
    ImageIO::fRecord.data058 = field.data();
    uint64_t slot = 0;
    reinterpret_cast<orx::FormatEntryProc>(
        QLibrary(QString::fromStdString(ORX_IO_MODULE_DIR "/orxformats.so")).resolve("IOEntry5"))(
        orx::kSelDecodeThumbnail, &ImageIO::fRecord, &slot);
    EXPECT_EQ(uint32_t(slot), 1u);
    EXPECT_EQ(ImageIO::fRecord.size054, 280);
    EXPECT_EQ(ImageIO::fRecord.size06c, 56);
    double sum = 0;
    for (size_t i = 0; i < field.size(); ++i)
        if (i % 4 < 3)
            sum += std::abs(int(field[i]) - int(thumb.pixels[i]));
    EXPECT_LT(sum / (280 * 56 * 3), 2.0); // lossy, but the picture is there
    io->freeJPGMem(block);
    // A picture too large for the field is refused.
    orx::test::TestImage big = orx::test::TestImage::synthetic(300, 60, false);
    unsigned char* bigBlock = io->writeJPG2Mem(big.pixels.data(), 300, 60, &size);
    ASSERT_NE(bigBlock, nullptr);
    io->InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
    ImageIO::fRecord.inputData = bigBlock;
    ImageIO::fRecord.size054 = size;
    ImageIO::fRecord.data058 = field.data();
    slot = 7;
    reinterpret_cast<orx::FormatEntryProc>(
        QLibrary(QString::fromStdString(ORX_IO_MODULE_DIR "/orxformats.so")).resolve("IOEntry5"))(
        orx::kSelDecodeThumbnail, &ImageIO::fRecord, &slot);
    EXPECT_EQ(uint32_t(slot), 0u);
    io->freeJPGMem(bigBlock);
    EXPECT_EQ(io->writeJPG2Mem(nullptr, 10, 10, &size), nullptr);
}

struct PathCase {
    std::wstring path, folder, ext, changed;
};

TEST(ImageIOPaths, FolderExtensionAndChangedExtension)
{
    const PathCase cases[] = {
        {L"/a/b.tif", L"/a/", L"tif", L"/a/b.psd"},
        {L"/a/b", L"/a/", L"", L"/a/b.psd"},
        {L"b.tif", L"", L"tif", L"b.psd"},
        {L"./b.tif", L"", L"tif", L"./b.psd"},
        {L"/a.b/c", L"/a.b/", L"", L"/a.b/c.psd"},
        {L"/x.tar.gz", L"/", L"gz", L"/x.tar.psd"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << WStringToStringFile(c.path);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << WStringToStringFile(c.path);
        EXPECT_EQ(ChangeFileExt(c.path, L".psd"), c.changed) << WStringToStringFile(c.path);
    }
    const std::string utf8 = "/Bilder/Übersicht ü.tif";
    EXPECT_EQ(WStringToStringFile(StringToWStringFile(utf8)), utf8);
    EXPECT_EQ(StringToWStringFile(utf8).size(), 23u);
}

} // namespace
