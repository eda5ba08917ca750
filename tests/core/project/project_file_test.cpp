// The header, the probes and loadProject's checks before the body.

#include "core/project/project_file.h"

#include "core/document/panorama_multirow.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/project/project_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace orx {
namespace {

using test::headerBytes;
using test::TempDir;
using test::TestDoc;
using test::writeFile;

// Checks the project header and the tests that come before a project's body is read. The
// ProjectHeader tests put a document into one state at a time and compare makeHeader's fields,
// while the ProjectProbe tests write small hand-built files and pass them to isProject, isMultirow
// and loadProject. Those answers depend on an order: the file has to open, then magic and version
// have to fit, then the rest of the header has to be there, and each stage has its own load code.
// The last test covers failed saves, which have to leave the document's state alone.
TEST(ProjectHeader, FreshDocumentGivesTheBaseHeader)
{
    TestDoc doc;
    const pano_header h = ProjectFile::makeHeader(&doc);
    EXPECT_EQ(std::string(h.magic, 4), "OXPF");
    EXPECT_EQ(h.version, 31);
    EXPECT_EQ(h.saveLevel, 0);
    EXPECT_EQ(h.megapixelLimit, 255) << "no limit recorded";
    EXPECT_EQ(h.modernAligner, 1);
    EXPECT_EQ(h.optionsA, kOptAAlways);
    EXPECT_EQ(h.optionsB, 0);
    EXPECT_EQ(h.reserved[0] | h.reserved[1], 0);
    EXPECT_EQ(h.imageCount, 0);
}

// Each row changes one thing in a new document and names the resulting values of four header
// fields. Both option bytes are compared whole, so a setting that also touched a bit belonging to
// another row would fail here.
TEST(ProjectHeader, OptionBitsFollowTheDocument)
{
    // The column a leaves out kOptAAlways, because the loop adds it to the expected value of every
    // row. A zero there means that the setting leaves optionsA at its base value.
    struct Case {
        const char* what;
        std::function<void(TestDoc&)> set;
        uint8_t a, b, megapixel, modern;
    };
    const Case cases[] = {
        {"bicubic crop", [](TestDoc& d) { d.config()->bicubicCrop = true; }, kOptABicubicCrop, 0, 255, 1},
        {"source panorama", [](TestDoc& d) { d.setSourcePano(true); }, kOptASourcePano, 0, 255, 1},
        {"fill with a colour",
         [](TestDoc& d) {
             // Completion mode 1 sets the fill bit only together with a colour other than white.
             // The next row keeps the mode, uses 0xFFFFFF and expects no bit.
             d.config()->cropCompletion = 1;
             d.config()->backgroundColour = 0x204060;
         },
         kOptACropFillColour, 0, 255, 1},
        {"fill with white is no fill",
         [](TestDoc& d) {
             d.config()->cropCompletion = 1;
             d.config()->backgroundColour = 0xFFFFFF;
         },
         0, 0, 255, 1},
        {"edge extension", [](TestDoc& d) { d.config()->cropCompletion = 2; }, kOptACropEdgeExtend, 0, 255, 1},
        {"16 bits", [](TestDoc& d) { d.Enable16BitMode(true); }, kOptA16Bit, 0, 255, 1},
        {"document project", [](TestDoc& d) { d.setModeRaw(kPanoDocument); }, kOptADocumentMode, 0, 255, 1},
        {"one-shot has no bit", [](TestDoc& d) { d.setModeRaw(kPanoOneShot); }, 0, 0, 255, 1},
        {"multi-row", [](TestDoc& d) { d.setModeRaw(kPanoMultiRow); }, 0, kOptBMultiRow, 255, 1},
        {"adaptive", [](TestDoc& d) { d.config()->adaptiveBlending = true; }, 0, kOptBAdaptiveBlending, 255, 1},
        {"focal notice", [](TestDoc& d) { d.config()->unequalFocalAccepted = true; }, 0, kOptBUnequalFocalNoted,
         255, 1},
        {"auto optimise", [](TestDoc& d) { d.config()->autoOptimize = true; }, 0, kOptBAutoOptimize, 255, 1},
        {"mode R 1", [](TestDoc& d) { d.config()->optimizeModeR = 1; }, 0, kOptBOptimizeModeR, 255, 1},
        {"mode R 2 is not 1", [](TestDoc& d) { d.config()->optimizeModeR = 2; }, 0, 0, 255, 1},
        {"mode F 1", [](TestDoc& d) { d.config()->optimizeModeF = 1; }, 0, kOptBOptimizeModeF, 255, 1},
        {"limit 40 MP", [](TestDoc& d) { d.config()->megapixelLimit = 40; }, 0, 0, 40, 1},
        {"legacy aligner", [](TestDoc& d) { d.setLegacyAligner(true); }, 0, 0, 255, 0},
    };
    for (const Case& c : cases) {
        TestDoc doc;
        c.set(doc);
        const pano_header h = ProjectFile::makeHeader(&doc);
        EXPECT_EQ(h.optionsA, uint8_t(kOptAAlways | c.a)) << c.what;
        EXPECT_EQ(h.optionsB, c.b) << c.what;
        EXPECT_EQ(h.megapixelLimit, c.megapixel) << c.what;
        EXPECT_EQ(h.modernAligner, c.modern) << c.what;
    }
}

// The EXIF turn is an argument of loadImages and not a setting, so the test has to go through that
// call. An empty list of paths is enough to hand the flag over.
TEST(ProjectHeader, MultiRowDocumentRecordsItsExifTurn)
{
    for (bool turned : {false, true}) {
        PanoramaMultiRow doc(L"m", 2);
        std::vector<std::string> none;
        doc.loadImages(&none, turned, nullptr, -1);
        const pano_header h = ProjectFile::makeHeader(&doc);
        EXPECT_EQ(h.optionsB & (kOptBMultiRow | kOptBExifRotated),
                  turned ? kOptBMultiRow | kOptBExifRotated : kOptBMultiRow);
        // The multi-row mode is held in optionsB, so the document-mode bit of optionsA has to stay
        // clear for it.
        EXPECT_EQ(h.optionsA & kOptADocumentMode, 0);
    }
}

// The rows show which fact decides the level. Status 10 gives 2 and status 12 gives 3 without
// confirmed presets, but status 9 without them falls back to 0. A hotspot or an edited result
// gives 3 even at status 1 or 5, while a result with an empty history leaves status 10 at level 2.
TEST(ProjectHeader, SaveLevelRule)
{
    struct Case {
        const char* what;
        int status;
        bool valid, hotspot, result, resultHistory;
        int level;
    };
    const Case cases[] = {
        {"new", 0, false, false, false, false, 0},
        {"projection valid", 1, true, false, false, false, 1},
        {"aligned, block not valid", 9, false, false, false, false, 0},
        {"exposure corrected", 10, false, false, false, false, 2},
        {"rendered", 12, false, false, false, false, 3},
        {"a hotspot", 1, false, true, false, false, 3},
        {"result without history", 10, true, false, true, false, 2},
        {"edited result", 5, false, false, true, true, 3},
    };
    for (const Case& c : cases) {
        TestDoc doc;
        doc.setStatusRaw(c.status);
        doc.config()->presetsConfirmed = c.valid;
        if (c.hotspot)
            doc.hotspots()->addHotspot(0.1, 0.1, 0.2, 0.2, orx::kHotspotCircle, 0, 0, 0);
        if (c.result) {
            auto* r = new PanoImage(4, 4, PT_BGRA8);
            if (c.resultHistory)
                r->history.push_back(new char[8]{});
            // The eight zero bytes serve to make the history non-empty, which is what separates an
            // edited result from one that was merely rendered.
            doc.setResult(r);
        }
        EXPECT_EQ(ProjectFile::saveLevelOf(&doc), c.level) << c.what;
        EXPECT_EQ(ProjectFile::makeHeader(&doc).saveLevel, c.level) << c.what;
    }
}

class ProjectProbe : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string p = dir.file(name);
        // This is EXPECT_TRUE because the fatal assertions of GoogleTest return without a value
        // and do not compile in a function that returns a string.
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }
    TempDir dir;
};

// The two probes differ on purpose. isProject wants the magic and a version up to 31, so five
// bytes are enough for it; isMultirow wants the magic and the multi-row bit of optionsB, so it
// accepts version 32 but answers false for a file that ends before that byte.
TEST_F(ProjectProbe, IsProjectAndIsMultirowGates)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool project, multirow;
    };
    const Case cases[] = {
        {"single-row v31", headerBytes(31), true, false},
        {"multi-row v31", headerBytes(31, kOptAAlways, kOptBMultiRow), true, true},
        {"multi-row v32 is not a project but still multi-row", headerBytes(32, kOptAAlways, kOptBMultiRow), false,
         true},
        {"v255", headerBytes(255), false, false},
        {"v0", headerBytes(0), true, false},
        {"wrong magic", headerBytes(31, kOptAAlways, kOptBMultiRow, "OXPG"), false, false},
        {"empty", "", false, false},
        {"magic only", "OXPF", false, false},
        {"magic and version", std::string("OXPF\x1f", 5), true, false},
        {"short of the option bytes", std::string("OXPF\x1f\0\0\0\0", 9), true, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string p = file("p" + std::to_string(i++) + ".oxp", c.bytes);
        EXPECT_EQ(ProjectFile::isProject(p.c_str()), c.project) << c.what;
        EXPECT_EQ(ProjectFile::isMultirow(p.c_str()), c.multirow) << c.what;
    }
    EXPECT_FALSE(ProjectFile::isProject(dir.file("missing.oxp").c_str()));
    EXPECT_FALSE(ProjectFile::isMultirow(dir.file("missing.oxp").c_str()));
    EXPECT_FALSE(ProjectFile::isProject(nullptr));
    EXPECT_FALSE(ProjectFile::isProject(dir.path().string().c_str())) << "a folder";
    // A named pipe is answered at once instead of waiting for a writer.
    const std::string pipe = dir.file("pipe.oxp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ProjectFile::isProject(pipe.c_str()));
    EXPECT_FALSE(ProjectFile::isMultirow(pipe.c_str()));
    EXPECT_EQ(ProjectFile::getProjectThumb(pipe.c_str(), nullptr), nullptr);
    TestDoc doc;
    EXPECT_EQ(ProjectFile::loadProject(pipe.c_str(), &doc, nullptr, nullptr, nullptr), kLoadCannotOpen);
}

// A wrong magic or version is reported as "not a project", even when the header is cut in the
// middle of them. The last row has both intact and stops after 11 bytes, so it counts as a damaged
// project instead.
TEST_F(ProjectProbe, LoadProjectCodesBeforeTheBody)
{
    TestDoc doc;
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"empty file", "", kLoadNotAProject},
        {"three bytes", "OXP", kLoadNotAProject},
        {"wrong magic", headerBytes(31, kOptAAlways, 0, "PNG\x89") + std::string(100, '\0'), kLoadNotAProject},
        {"version 32", headerBytes(32) + std::string(100, '\0'), kLoadNotAProject},
        {"version 200 multi-row", headerBytes(200, kOptAAlways, kOptBMultiRow) + std::string(100, '\0'),
         kLoadNotAProject},
        {"single-row with B0", headerBytes(31, kOptAAlways, kOptBRejected) + std::string(100, '\0'),
         kLoadNotAProject},
        {"header cut short", headerBytes(31).substr(0, 11), kLoadDamaged},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string p = file("l" + std::to_string(i++) + ".oxp", c.bytes);
        int level = -7;
        char missing[kProjectPathBufferSize];
        // The buffer starts with text in it so that the check below proves loadProject clears it
        // even when it fails early. A caller can then show the buffer without first looking at the
        // code.
        std::strcpy(missing, "stale");
        EXPECT_EQ(ProjectFile::loadProject(p.c_str(), &doc, &level, missing, nullptr), c.code) << c.what;
        EXPECT_STREQ(missing, "") << c.what;
    }
}

TEST_F(ProjectProbe, LoadProjectOpenAndDocumentChecks)
{
    TestDoc doc;
    const std::string good = file("good.oxp", headerBytes(31) + std::string(64, '\0'));
    EXPECT_EQ(ProjectFile::loadProject(dir.file("missing.oxp").c_str(), &doc, nullptr, nullptr, nullptr),
              kLoadCannotOpen);
    EXPECT_EQ(ProjectFile::loadProject(dir.path().string().c_str(), &doc, nullptr, nullptr, nullptr),
              kLoadCannotOpen)
        << "a folder";
    EXPECT_EQ(ProjectFile::loadProject(nullptr, &doc, nullptr, nullptr, nullptr), kLoadCannotOpen);
    // The file opens and its header is sound, so the null document is what gives this code. The
    // next check has both faults and expects the file's.
    EXPECT_EQ(ProjectFile::loadProject(good.c_str(), nullptr, nullptr, nullptr, nullptr), kLoadDamaged);
    // A missing file wins over a missing document.
    EXPECT_EQ(ProjectFile::loadProject(dir.file("missing.oxp").c_str(), nullptr, nullptr, nullptr, nullptr),
              kLoadCannotOpen);
}

TEST_F(ProjectProbe, MultiRowFileNeedsAMultiRowDocument)
{
    const std::string p = file("m.oxp", headerBytes(31, kOptAAlways, kOptBMultiRow) + std::string(64, '\0'));
    TestDoc single;
    EXPECT_EQ(ProjectFile::loadProject(p.c_str(), &single, nullptr, nullptr, nullptr), kLoadDamaged);
    TestDoc modeThree;
    // Setting the mode does not turn a TestDoc into a PanoramaMultiRow. saveProject has to notice
    // that and return 0 instead of writing a multi-row file from it.
    modeThree.setModeRaw(kPanoMultiRow);
    EXPECT_EQ(ProjectFile::saveProject(dir.file("s.oxp").c_str(), &modeThree), 0);
}

TEST_F(ProjectProbe, LoadProjectSetsTheAlternativeFolderAndLevel)
{
    TestDoc doc;
    std::string bytes = headerBytes(31, kOptAAlways, 0);
    // Byte 5 of the header follows the version and holds the save level, which loadProject hands
    // back through its level argument. The return codes of these loads are not checked, since the
    // zero bytes after the header are just filler.
    bytes[5] = 2;
    const std::string p = file("alt.oxp", bytes + std::string(64, '\0'));
    int level = -1;
    // altImagePath is static and outlives a load. It starts with a leftover value to show that
    // each load replaces it: with the given folder, with nothing for an empty string, and with
    // nothing for a null pointer.
    ProjectFile::altImagePath = "left over";
    ProjectFile::loadProject(p.c_str(), &doc, &level, nullptr, "/media/photos");
    EXPECT_EQ(ProjectFile::altImagePath, "/media/photos");
    EXPECT_EQ(level, 2);
    ProjectFile::loadProject(p.c_str(), &doc, &level, nullptr, "");
    EXPECT_EQ(ProjectFile::altImagePath, "");
    ProjectFile::altImagePath = "left over";
    ProjectFile::loadProject(dir.file("missing.oxp").c_str(), &doc, &level, nullptr, nullptr);
    EXPECT_EQ(ProjectFile::altImagePath, "") << "set before the file is even opened";
}

// The three saves fail for a null document, a null path and a folder that does not exist. The
// modified flag has to survive all of them, or the user could close the document without being
// asked to save.
TEST(ProjectSave, FailureLeavesTheDocumentMarkedModified)
{
    TempDir dir;
    TestDoc doc;
    doc.setModified(true);
    EXPECT_EQ(ProjectFile::saveProject(dir.file("p.oxp").c_str(), nullptr), 0);
    EXPECT_EQ(ProjectFile::saveProject(nullptr, &doc), 0);
    EXPECT_EQ(ProjectFile::saveProject(dir.file("no/such/folder/p.oxp").c_str(), &doc), 0) << "not writable";
    EXPECT_TRUE(doc.isModified());
    EXPECT_FALSE(doc.config()->projectFlag);
}

} // namespace
} // namespace orx
