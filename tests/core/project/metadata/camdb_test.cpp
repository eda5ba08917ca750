// Camera database: reading "camdb.dat" lines, built-in before user entries,
// ordering, 35 mm lookups, validation and saving through a renamed new file.
#include "core/project/metadata/camdb.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using orx::_digicam;
using orx::CamDB;
using orx::test::readFile;
using orx::test::TempDir;
using orx::test::writeFile;

namespace {

_digicam camera(const std::string& make, const std::string& model, const std::string& exifMake,
                const std::string& exifModel, double fmin, double fmax, double f35min, double f35max,
                double crop = 1.0, bool useCrop = false)
{
    _digicam c;
    c.make = make;
    c.model = model;
    c.exifMake = exifMake;
    c.exifModel = exifModel;
    c.focalMin = fmin;
    c.focalMax = fmax;
    c.focal35Min = f35min;
    c.focal35Max = f35max;
    c.cropFactor = crop;
    c.useCropFactor = useCrop;
    return c;
}

// A line as the writer produces it.
const std::string kLine = "Orx\tZoom 1\tORX CORP\tZ-1\t18.00\t55.00\t29.00\t88.00\t1.60\t0\t\t\n";

// The cases overwrite one file in turn, and a fresh CamDB reads it as the built-in list with an
// empty user path. A bad line is dropped whole, so the number of cameras tells whether it was
// taken.
TEST(CamDBRead, LinesOfTheFile)
{
    TempDir dir;
    // A line needs its eight names and focal lengths, each closed by a TAB, and a line feed at its
    // end: kLine without its last character gives no camera although all ten fields are there.
    // With flag 0 both minimums must be non-zero. With flag 1 the focal lengths may all be 0. A
    // second line with the same EXIF make and model is dropped, whatever its display name.
    struct Case {
        const char* what;
        std::string text;
        int cameras;
    } cases[] = {
        {"writer line", kLine, 1},
        {"without final line feed", kLine.substr(0, kLine.size() - 1), 0},
        {"crop 0 with the flag", "A\tB\tEA\tEB\t0\t0\t0\t0\t0\t1\t\n", 1},
        {"flag 0 and 35 mm minimum 0", "A\tB\tEA\tEB\t18\t55\t0\t88\t1.5\t0\t\n", 0},
        {"flag 0 and focal minimum 0", "A\tB\tEA\tEB\t0\t55\t29\t88\t1.5\t0\t\n", 0},
        {"seven fields", "A\tB\tEA\tEB\t18\t55\t29\t\n", 0},
        {"empty make", "\tB\tEA\tEB\t18\t55\t29\t88\t1.5\t0\t\n", 0},
        {"empty EXIF model", "A\tB\tEA\t\t18\t55\t29\t88\t1.5\t0\t\n", 0},
        {"text after the last TAB", "A\tB\tEA\tEB\t18\t55\t29\t88\t1.5\t0\tjunk\r\n", 1},
        {"same camera twice", kLine + "Other\tName\tORX CORP\tZ-1\t5\t5\t28\t28\t1\t0\t\n", 1},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("camdb.dat");
        ASSERT_TRUE(writeFile(path, c.text));
        CamDB db(path.c_str(), "");
        EXPECT_EQ(int(db.cams.size()), c.cameras) << c.what;
    }

    ASSERT_TRUE(writeFile(dir.file("a.dat"), kLine + "A\tB\tEA\tEB\t0\t0\t0\t0\t0\t1\t\n"));
    CamDB db(dir.file("a.dat").c_str(), nullptr);
    // The list comes back sorted by make, so the second line of the file, make "A", is entry 0.
    // Its crop factor of 0 was read as 1.0, so a lookup never multiplies by zero.
    ASSERT_EQ(db.cams.size(), 2u);
    const _digicam& a = db.cams[0];
    EXPECT_EQ(a.make, "A");
    EXPECT_EQ(a.cropFactor, 1.0);
    EXPECT_TRUE(a.useCropFactor);
    const _digicam& z = db.cams[1];
    EXPECT_EQ(z.make, "Orx");
    EXPECT_EQ(z.model, "Zoom 1");
    EXPECT_EQ(z.exifMake, "ORX CORP");
    EXPECT_EQ(z.exifModel, "Z-1");
    EXPECT_DOUBLE_EQ(z.focalMin, 18.0);
    EXPECT_DOUBLE_EQ(z.focalMax, 55.0);
    EXPECT_DOUBLE_EQ(z.focal35Min, 29.0);
    EXPECT_DOUBLE_EQ(z.focal35Max, 88.0);
    EXPECT_DOUBLE_EQ(z.cropFactor, 1.6);
    EXPECT_FALSE(z.useCropFactor);
}

// The second line stops after its eighth field, and crop 2.5 and flag 1 carry over from the first
// line. The carried flag is also what makes the line valid: with flag 0 its zero focal lengths
// would drop it.
TEST(CamDBRead, ShortLinesTakeCropAndFlagOfTheLineBefore)
{
    TempDir dir;
    const std::string path = dir.file("camdb.dat");
    ASSERT_TRUE(writeFile(path, "A\tB\tEA\tEB\t0\t0\t0\t0\t2.5\t1\t\nC\tD\tEC\tED\t0\t0\t0\t0\t\n"));
    CamDB db(path.c_str(), "");
    ASSERT_EQ(db.cams.size(), 2u);
    EXPECT_EQ(db.cams[1].make, "C");
    EXPECT_DOUBLE_EQ(db.cams[1].cropFactor, 2.5);
    EXPECT_TRUE(db.cams[1].useCropFactor);
}

TEST(CamDBRead, OverlongFieldsAreCutAndMissingFilesReadAsEmpty)
{
    TempDir dir;
    const std::string path = dir.file("camdb.dat");
    // Parentheses, not braces, select the constructor that repeats one character. Of the 5000
    // letters the reader keeps 1023, and the line still counts as one camera.
    const std::string longMake(5000, 'M');
    ASSERT_TRUE(writeFile(path, longMake + "\tB\tEA\tEB\t18\t55\t29\t88\t1.5\t0\t\n"));
    CamDB db(path.c_str(), dir.file("missing.dat").c_str());
    ASSERT_EQ(db.cams.size(), 1u);
    EXPECT_EQ(db.cams[0].make, std::string(1023, 'M'));
    // readDB returns a status, not a number of cameras. A missing file and a null path both give
    // 0, and the list keeps the camera it already had.
    EXPECT_EQ(db.readDB(dir.file("missing.dat").c_str()), 0);
    EXPECT_EQ(db.readDB(nullptr), 0);
    EXPECT_EQ(db.cams.size(), 1u);
}

// The EXIF make and model together identify a camera. The first user line names ORX CORP / Z-1
// again and is ignored, although its display name and 35 mm range differ, while USR / U1 is new.
// That leaves two cameras from three lines.
TEST(CamDBRead, BuiltInEntriesWinOverTheUserFile)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("builtin.dat"), kLine));
    ASSERT_TRUE(writeFile(dir.file("user.dat"), "Mine\tRenamed\tORX CORP\tZ-1\t18\t55\t27\t83\t1.5\t0\t\n"
                                                "U\tCam\tUSR\tU1\t5\t5\t28\t28\t1\t0\t\n"));
    CamDB db(dir.file("builtin.dat").c_str(), dir.file("user.dat").c_str());
    ASSERT_EQ(db.cams.size(), 2u);
    // The index is looked up because sorting decides where an entry lands. A result of -1 means
    // not found, and an empty make or model gives the same answer.
    const int i = db.getDigicam("ORX CORP", "Z-1");
    ASSERT_GE(i, 0);
    EXPECT_EQ(db.cams[size_t(i)].make, "Orx");
    EXPECT_GE(db.getDigicam("USR", "U1"), 0);
    EXPECT_EQ(db.getDigicam("", "Z-1"), -1);
    EXPECT_EQ(db.getDigicam("ORX CORP", ""), -1);
    EXPECT_EQ(db.getDigicam("orx corp", "Z-1"), -1); // compared exactly
}

// Make is compared first, then model, with empty text after any other text. A/Z gives E4, then
// B/A, B/C and B with no model give E3, E5 and E2, and the entry without a make comes last as E1.
TEST(CamDBOrder, EmptyMakesAndModelsSortLast)
{
    CamDB db;
    db.cams = {camera("", "X", "E1", "M1", 1, 1, 1, 1), camera("B", "", "E2", "M2", 1, 1, 1, 1),
               camera("B", "A", "E3", "M3", 1, 1, 1, 1), camera("A", "Z", "E4", "M4", 1, 1, 1, 1),
               camera("B", "C", "E5", "M5", 1, 1, 1, 1)};
    db.sortDB();
    std::string order;
    for (const _digicam& c : db.cams)
        order += c.exifMake + " ";
    EXPECT_EQ(order, "E4 E3 E5 E2 E1 ");
    // An entry must not be less than itself, even with every text empty. Standard sorting needs a
    // strict order, and a special rule for empty texts could easily break it.
    EXPECT_FALSE(camera("", "", "", "", 0, 0, 0, 0) < camera("", "", "", "", 0, 0, 0, 0));
}

TEST(CamDBLookup, ThirtyFiveMillimetreEquivalents)
{
    CamDB db;
    db.cams = {camera("Orx", "Zoom", "ORX", "ZOOM", 18, 55, 29, 88),
               camera("Orx", "Crop", "ORX", "CROP", 18, 55, 29, 88, 1.6, true),
               camera("Orx", "Fixed", "ORX", "FIXED", 5.8, 5.8, 28, 28),
               camera("Orx", "Edited", "ORX", "EDITED", 0, 0, 28, 50)};
    // ZOOM scales by the ratio of the minimums: 50 * 29 / 18 is about 80.56. CROP has the same
    // ranges, but its flag makes the factor decide: 50 * 1.6 = 80. FIXED has equal minimum and
    // maximum, so an unknown focal length of 0 is answered with 28 and filled in as 5.8. ZOOM
    // cannot do that, since its range names no single value. EDITED has a focal minimum of 0 and
    // so no ratio to scale by.
    struct Case {
        const char* model;
        double focal;
        bool ok;
        double focal35;
        double focalAfter;
    } cases[] = {
        {"ZOOM", 50, true, 50.0 * 29 / 18, 50}, {"CROP", 50, true, 80, 50},   {"FIXED", 0, true, 28, 5.8},
        {"FIXED", 10, true, 10 * 28 / 5.8, 10}, {"ZOOM", 0, false, -1, 0},    {"UNKNOWN", 50, false, -1, 50},
        {"EDITED", 50, false, -1, 50},          {"", 50, false, -1, 50},
    };
    for (const Case& c : cases) {
        // The -1 shows that a failed lookup leaves the output as it was. The focal length is
        // passed by address because the lookup may fill it in, as it does for FIXED.
        double f = c.focal, f35 = -1;
        EXPECT_EQ(db.get35mmFL("ORX", c.model, &f, &f35), c.ok) << c.model << " " << c.focal;
        EXPECT_NEAR(f35, c.focal35, 1e-9) << c.model;
        EXPECT_DOUBLE_EQ(f, c.focalAfter) << c.model;
    }
    double f = 50;
    EXPECT_FALSE(db.get35mmFL("ORX", "ZOOM", &f, nullptr));

    std::string make, model;
    ASSERT_TRUE(db.getMakeModel("ORX", "CROP", &make, &model));
    EXPECT_EQ(make + "/" + model, "Orx/Crop");
    EXPECT_FALSE(db.getMakeModel("ORX", "NONE", &make, &model));
    EXPECT_FALSE(db.getMakeModel("ORX", "CROP", nullptr, &model));
}

// The crop factor 2.0 turns 10 mm into 20. After the factor is edited to 3.0 the same question
// still gives 20, because the cached answer is used. Saving clears cacheValid, and only then does
// the lookup give 30. Code that edits cams directly must therefore save before it relies on new
// answers.
TEST(CamDBLookup, TheLastAnswerIsCachedUntilTheNextReadOrSave)
{
    TempDir dir;
    CamDB db;
    db.userPath = dir.file("camdb.dat");
    db.cams = {camera("Orx", "Crop", "ORX", "CROP", 18, 55, 29, 88, 2.0, true)};
    double f = 10, f35 = 0;
    ASSERT_TRUE(db.get35mmFL("ORX", "CROP", &f, &f35));
    EXPECT_TRUE(db.cacheValid);
    db.cams[0].cropFactor = 3.0; // the dialogs edit the list directly
    ASSERT_TRUE(db.get35mmFL("ORX", "CROP", &f, &f35));
    EXPECT_DOUBLE_EQ(f35, 20.0);
    ASSERT_TRUE(db.saveDB(db.userPath));
    EXPECT_FALSE(db.cacheValid);
    ASSERT_TRUE(db.get35mmFL("ORX", "CROP", &f, &f35));
    EXPECT_DOUBLE_EQ(f35, 30.0);
}

TEST(CamDBEdit, SetDigicamValidatesAndReplaces)
{
    // EXIF make and model are required. Without the flag a focal maximum of 0 is refused; with it
    // the focal lengths may be 0 but the crop factor may not. This is stricter than the reader,
    // which takes a line with crop 0 and the flag and turns the factor into 1.0.
    struct Case {
        _digicam cam;
        bool ok;
    } cases[] = {
        {camera("A", "B", "EA", "EB", 18, 55, 29, 88), true},
        {camera("A", "B", "", "EB", 18, 55, 29, 88), false},
        {camera("A", "B", "EA", "", 18, 55, 29, 88), false},
        {camera("A", "B", "EA", "EB", 18, 0, 29, 88), false},
        {camera("A", "B", "EA", "EB", 0, 0, 0, 0, 1.5, true), true},
        {camera("A", "B", "EA", "EB", 18, 55, 29, 88, 0, true), false},
    };
    for (const Case& c : cases) {
        CamDB db;
        _digicam cam = c.cam;
        EXPECT_EQ(db.setDigicam(&cam), c.ok);
        EXPECT_EQ(db.cams.size(), c.ok ? 1u : 0u);
    }
    CamDB db;
    _digicam a = camera("Z", "B", "EA", "EB", 18, 55, 29, 88), b = camera("A", "A", "EX", "EY", 5, 5, 28, 28);
    ASSERT_TRUE(db.setDigicam(&a));
    ASSERT_TRUE(db.setDigicam(&b));
    EXPECT_EQ(db.cams[0].make, "A"); // sorted
    // This camera has the EXIF names of the first one, so it replaces that entry instead of adding
    // a third. The list is sorted again: "New" follows "A" and stands at index 1.
    _digicam a2 = camera("New", "Name", "EA", "EB", 10, 20, 15, 30);
    ASSERT_TRUE(db.setDigicam(&a2));
    ASSERT_EQ(db.cams.size(), 2u);
    EXPECT_EQ(db.cams[1].make, "New");
    EXPECT_DOUBLE_EQ(db.cams[1].focalMin, 10.0);
    EXPECT_FALSE(db.setDigicam(nullptr));
}

TEST(CamDBSave, RoundTripThroughBothFiles)
{
    TempDir dir;
    CamDB db;
    db.builtInPath = dir.file("builtin.dat");
    db.userPath = dir.file("user.dat");
    std::vector<_digicam> list = {camera("Orx", "Zoom 1", "ORX CORP", "Z-1", 18, 55, 29, 88, 1.6),
                                  camera("Acme", "Fix", "ACME", "F", 5.8, 5.8, 28, 28, 1, false),
                                  camera("Acme", "Crop", "ACME", "C", 0, 0, 0, 0, 1.5, true)};
    // setCams takes over the list, sorts it and writes it to both paths, which is why the two
    // files are equal. Numbers are written with two decimals, so 5.8 becomes 5.80 and the values
    // of this list survive the trip exactly.
    db.setCams(&list);
    EXPECT_EQ(readFile(db.builtInPath), readFile(db.userPath));
    EXPECT_EQ(readFile(db.builtInPath), "Acme\tCrop\tACME\tC\t0.00\t0.00\t0.00\t0.00\t1.50\t1\t\t\n"
                                         "Acme\tFix\tACME\tF\t5.80\t5.80\t28.00\t28.00\t1.00\t0\t\t\n" +
                                             kLine);
    // The name with "2" appended is the new file written before the rename. After a successful
    // save it must be gone.
    EXPECT_FALSE(std::filesystem::exists(db.builtInPath + "2"));

    // Both files hold the same three cameras, so each user line repeats a built-in one and the
    // count stays at three. Comparing by index works because db.cams was sorted by the save as
    // well.
    CamDB back(db.builtInPath.c_str(), db.userPath.c_str());
    ASSERT_EQ(back.cams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.cams[i].exifModel, db.cams[i].exifModel);
        EXPECT_DOUBLE_EQ(back.cams[i].focal35Max, db.cams[i].focal35Max);
        EXPECT_EQ(back.cams[i].useCropFactor, db.cams[i].useCropFactor);
    }
    // copyCamDB returns a heap object that belongs to the caller, so a unique_ptr takes it at
    // once.
    std::unique_ptr<CamDB> copy(CamDB::copyCamDB(&back));
    EXPECT_EQ(copy->builtInPath, db.builtInPath);
    EXPECT_EQ(copy->userPath, db.userPath);
    EXPECT_EQ(copy->cams.size(), 3u);
    EXPECT_FALSE(copy->cacheValid);
}

TEST(CamDBSave, AFailedSaveLeavesTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("camdb.dat");
    ASSERT_TRUE(writeFile(path, kLine));
    CamDB db(path.c_str(), "");
    // With the list emptied, a save that went through would leave an empty file. Finding kLine
    // afterwards proves that the target was not touched.
    db.cams.clear();

    // The new file cannot be created.
    std::filesystem::create_directory(path + "2");
    // A directory now occupies the name of the new file, so it cannot be opened for writing, and
    // the save must stop before the rename.
    EXPECT_FALSE(db.saveDB(path));
    EXPECT_EQ(readFile(path), kLine);
    std::filesystem::remove(path + "2");

    // The new file cannot replace the target: it is removed again.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    // The file inside keeps the folder from being empty, so no rename can replace it. Here the new
    // file is written in full first, and the save then has to delete it.
    writeFile(folder + "/keep", "x");
    EXPECT_FALSE(db.saveDB(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + "2"));

    // A full disk.
    if (std::filesystem::exists("/dev/full")) {
        CamDB full;
        // Filling the list directly avoids the duplicate check of setDigicam. The 2000 lines come
        // to about 86,000 bytes, more than a usual stream buffer holds.
        full.cams.assign(2000, camera("A", "B", "EA", "EB", 18, 55, 29, 88));
        const std::string link = dir.file("disk.dat");
        ASSERT_TRUE(writeFile(link, kLine));
        // /dev/full accepts being opened but fails every write for lack of space. The symbolic
        // link puts it under the name of the new file, so the error comes from writing and not
        // from opening.
        std::filesystem::create_symlink("/dev/full", link + "2");
        EXPECT_FALSE(full.saveDB(link));
        EXPECT_EQ(readFile(link), kLine);
    }
    EXPECT_FALSE(db.saveDB(""));
}

} // namespace

namespace {

TEST(CamDBRead, LargeFilesAreReadOnceAndOversizedOnesRefused)
{
    TempDir dir;
    // 60,000 cameras, every tenth line repeating an earlier one: the first
    // entry of a camera wins, each line is checked once.
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        const int id = i % 10 == 9 ? i - 5 : i;
        text += "Make\tModel " + std::to_string(i) + "\tEXIF\tM" + std::to_string(id) +
                "\t18\t55\t29\t88\t1.5\t0\t\n";
    }
    ASSERT_TRUE(writeFile(dir.file("big.dat"), text));
    CamDB db;
    ASSERT_EQ(db.readDB(dir.file("big.dat").c_str()), 0);
    EXPECT_EQ(db.cams.size(), 54000u);
    EXPECT_EQ(db.cams[size_t(db.getDigicam("EXIF", "M4"))].model, "Model 4");

    // One byte over the limit. Line feeds alone hold no camera, so the empty list would not be
    // enough; the status 1 is what shows the refusal.
    std::string huge(size_t(CamDB::kMaxFileBytes) + 1, '\n');
    ASSERT_TRUE(writeFile(dir.file("huge.dat"), huge));
    CamDB refused;
    EXPECT_EQ(refused.readDB(dir.file("huge.dat").c_str()), 1);
    EXPECT_TRUE(refused.cams.empty());
}

// The fuzzer's seeds hold cameras the reader takes.
TEST(CamDBRead, EverySeedGivesCameras)
{
    // Counts the seed files so that an empty folder fails the test instead of passing without a
    // single check. ORX_CAMDB_SEEDS is a macro that the build has to define.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORX_CAMDB_SEEDS)) {
        CamDB db;
        EXPECT_EQ(db.readDB(entry.path().string().c_str()), 0) << entry.path().filename();
        EXPECT_GE(db.cams.size(), 1u) << entry.path().filename();
        ++seen;
    }
    EXPECT_GE(seen, 1);
}

} // namespace
