// Angles of view, focal lengths, the tilt range and per-image checks.
#include "tests/core/document/doc_test_util.h"

#include "core/image/alloc.h"
#include "core/image/bmp_io.h"
#include "core/project/metadata/camdb.h"
#include "core/project/metadata/exif_info.h"
#include "io/color_management.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orx;
using namespace orx::test;

namespace {

// GoogleTest builds a new fixture for each test, so dir exists before SetUp runs and each test
// starts with a folder of its own. The slash is appended because temporary names are formed by
// plain concatenation with this path. No recorder is passed, so these tests cannot look at
// reported messages.
class Fov : public ::testing::Test {
protected:
    void SetUp() override { installHost(dir.path().string() + "/", 99, nullptr); }
    TempDir dir;
};

TEST_F(Fov, FocalLengthAndAngleConversions)
{
    PanoImage img(6000, 4000, PT_BGRA8);
    // For lens 1 the angle is 2 atan(36 / 2f): 24 mm gives 2 atan(0.75) = 73.7398 degrees. For
    // lenses 3 and 4 it grows linearly as 36 / f radians: 24 mm gives 1.5 rad = 85.9437 degrees,
    // 12 mm gives 3 rad = 171.8873. The image has the 3:2 proportions of the 36 x 24 frame.
    struct Case {
        double fl;
        int lens;
        double hfov;
    } cases[] = {{24, 1, 73.7398}, {24, 3, 85.9437}, {50, 1, 39.5978}, {12, 4, 171.8873}};
    for (const Case& c : cases) {
        const double h = PanoramaBase::hfovFromFocalLength(c.fl, 36, 24, &img, c.lens);
        EXPECT_NEAR(h, c.hfov, 1e-3) << c.fl << " " << c.lens;
        // The way back starts from the computed h, not from the rounded table value, which is why
        // it can be held to 1e-9 while the table itself is matched to 1e-3.
        EXPECT_NEAR(PanoramaBase::hfovToFocalLength(h, 36, 24, &img, c.lens), c.fl, 1e-9);
        const double d = PanoramaBase::dfovFromFocalLength(c.fl, 36, 24, &img, c.lens);
        EXPECT_NEAR(PanoramaBase::dfovToFocalLength(d, 36, 24, &img, c.lens), c.fl, 1e-9);
    }
    // The diagonal of a full-frame 50 mm lens: 2 atan(43.27 / 100).
    EXPECT_NEAR(PanoramaBase::dfovFromFocalLength(50, 36, 24, &img, 1),
                2 * std::atan(std::hypot(36.0, 24.0) / 100.0) * 180 / std::numbers::pi, 1e-9);
}

TEST_F(Fov, FocalLengthFromExifOfAnImportedPhotograph)
{
    ASSERT_TRUE(bindFormats());
    const std::string p = dir.file("p.jpg");
    ASSERT_TRUE(writeJpeg(p, 6000, 4000, {24.0, "", 0, false}));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    double fl = 0, fl35 = 0;
    ASSERT_TRUE(PanoramaBase::getExifFocalLength(fl, fl35, doc.image(0)));
    EXPECT_DOUBLE_EQ(fl, 24.0);
    // The angle is that of the original's size, as the working copy keeps its proportions.
    EXPECT_NEAR(PanoramaBase::hfovFromFocalLength(fl, 36, 24, doc.fullsizeImage(0), 1), 73.74, 0.01);
    EXPECT_NEAR(PanoramaBase::hfovFromFocalLength(fl, 36, 24, doc.image(0), 1), 73.74, 0.01);
    // A null image is an accepted input and yields false.
    EXPECT_FALSE(PanoramaBase::getExifFocalLength(fl, fl35, nullptr));
}

TEST_F(Fov, EqualFocalLengths)
{
    // The test is against the mean of the list. For 18 and 24 the mean is 21 and the bounds are
    // 18.9 and 23.1, so both values fall outside. With 20, 20, 23.1 the upper bound is 23.137 and
    // the list passes; with 23.2 it is 23.173 and fails. At the lower end 17.2 passes against
    // 17.16, and 17.1 fails against 17.13.
    struct Case {
        std::vector<double> fl;
        bool equal;
    } cases[] = {{{18, 19, 20}, true}, {{18, 24}, false}, {{}, true}, {{0, 0}, true}, {{35, 35, 35}, true},
                 // One focal length just inside and just outside 1.1 times the mean ...
                 {{20, 20, 23.1}, true}, {{20, 20, 23.2}, false},
                 // ... and 0.9 times the mean, the others staying within both bounds.
                 {{17.2, 20, 20}, true}, {{17.1, 20, 20}, false}};
    for (const Case& c : cases) {
        PanoramaBase doc(L"p", 1);
        for (double f : c.fl) {
            PanoImage* img = namedImage("x");
            img->exif = new ExifInfo();
            // The focal length is stored as a fraction in hundredths, numerator first. Adding 0.5
            // rounds to the nearest integer; the conversion to unsigned truncates, and f * 100 may
            // land just under the whole number.
            const unsigned raw[6] = {unsigned(f * 100 + 0.5), 100};
            img->exif->addExifTag(ExifInfo::kTagFocalLength, "FocalLength", "", raw);
            doc.addImage(img, false, -1, false, false);
        }
        EXPECT_EQ(doc.checkForEqualFocalLengths(), c.equal) << ::testing::PrintToString(c.fl);
    }
    PanoramaBase mixed(L"p", 1);
    mixed.addImage(namedImage("a"), false, -1, false, false); // no EXIF: counts as equal
    EXPECT_TRUE(mixed.checkForEqualFocalLengths());
}

TEST_F(Fov, CheckDigicamWithoutExifLeavesEverythingEmpty)
{
    PanoramaBase doc(L"p", 1);
    doc.addImage(namedImage("a"), false, -1, false, false);
    doc.checkDigicam();
    EXPECT_TRUE(doc.modelInfo().exifMake.empty());
    EXPECT_TRUE(doc.modelInfo().dbMake.empty());
    EXPECT_EQ(doc.exifFocalLength(), 0.0);
    EXPECT_EQ(doc.exifFocalLength35(), 0.0);
}

TEST_F(Fov, CheckDigicamAsksTheCameraDatabase)
{
    // Builds an image with the four tags checkDigicam is tested on. The text tags carry their
    // value as a string, the numeric ones as raw words with an empty string. The focal length is a
    // fraction in tenths, so 500 means 50.0 mm, while the 35 mm equivalent is a plain integer.
    auto photo = [](const char* model, unsigned focalTenths, unsigned focal35) {
        PanoImage* img = namedImage("x");
        img->exif = new ExifInfo();
        img->exif->addExifTag(ExifInfo::kTagMake, "Make", "ORX", nullptr);
        img->exif->addExifTag(ExifInfo::kTagModel, "Model", model, nullptr);
        const unsigned fl[6] = {focalTenths, 10}, fl35[6] = {focal35};
        img->exif->addExifTag(ExifInfo::kTagFocalLength, "FocalLength", "", fl);
        img->exif->addExifTag(ExifInfo::kTagFocalLength35, "FocalLengthIn35mmFilm", "", fl35);
        return img;
    };
    // Digicams is a global pointer that will refer to this local object, so db has to live until
    // the pointer is cleared at the end of the test.
    CamDB db;
    _digicam zoom;
    zoom.make = "Orx";
    zoom.model = "Zoom One";
    // The lookup goes by the EXIF spelling, not by the display name: a photo tagged Z1 has to come
    // back with the database model Zoom One.
    zoom.exifMake = "ORX";
    zoom.exifModel = "Z1";
    // The equivalent is expected from the ratio of the short ends, 50 x 29 / 18 = 80.56 mm. The
    // long ends would give 50 x 88 / 55 = 80.0 and the tag says 75, so the result shows which
    // source was used.
    zoom.focalMin = 18;
    zoom.focalMax = 55;
    zoom.focal35Min = 29;
    zoom.focal35Max = 88;
    db.cams.push_back(zoom);
    struct Case {
        bool database;
        const char* model;
        unsigned focalTenths, focal35;
        double expected35;
        const char* dbModel;
    } cases[] = {
        {true, "Z1", 500, 75, 50.0 * 29 / 18, "Zoom One"}, // the database wins over the tag
        {true, "Z2", 500, 75, 75, ""},                      // unknown camera: the tag
        {false, "Z1", 500, 75, 75, ""},                     // no database: the tag
        {true, "Z1", 0, 0, 0, ""},                          // neither knows
    };
    for (const Case& c : cases) {
        Digicams = c.database ? &db : nullptr;
        // A new document for each case keeps the camera data of the previous case from satisfying
        // the checks.
        PanoramaBase doc(L"p", 1);
        doc.addImage(photo(c.model, c.focalTenths, c.focal35), false, -1, false, false);
        doc.checkDigicam();
        EXPECT_EQ(doc.modelInfo().exifMake, "ORX") << c.model;
        EXPECT_EQ(doc.modelInfo().exifModel, c.model);
        EXPECT_DOUBLE_EQ(doc.exifFocalLength(), c.focalTenths / 10.0);
        EXPECT_NEAR(doc.exifFocalLength35(), c.expected35, 1e-9) << c.model << " " << c.database;
        // In the last case the model is in the database, yet dbModel is expected to stay empty
        // because the photo has no focal length.
        EXPECT_EQ(doc.modelInfo().dbModel, c.dbModel);
    }
    // The pointer must not outlive db. The loop uses EXPECT rather than ASSERT, so this line is
    // reached even when a case fails.
    Digicams = nullptr;
}

TEST_F(Fov, CalcFovNeedsAnAlignedPanorama)
{
    PanoramaBase doc(L"p", 1);
    doc.addImage(namedImage("a", 600, 400), false, -1, false, false);
    // An arbitrary angle that CalcFOV would not produce here; finding it unchanged shows that a
    // refused call writes nothing.
    doc.config()->hfov = 12.5;
    doc.setStatus(3);
    EXPECT_FALSE(doc.CalcFOV());
    EXPECT_EQ(doc.config()->hfov, 12.5);

    doc.setStatus(5);
    doc.config()->focalLength = 24.0;
    ASSERT_TRUE(doc.CalcFOV());
    // One image: F = 721.1 / 43.27 x 24 pixels.
    const double F = std::hypot(600.0, 400.0) / std::hypot(36.0, 24.0) * 24.0;
    EXPECT_NEAR(doc.config()->hfov, 600 / F * 180 / std::numbers::pi, 1e-9);
    const double v = (std::atan(0.5 * 400 / F) * 2) * 180 / std::numbers::pi;
    EXPECT_NEAR(doc.config()->vfov, v, 1e-9);
    EXPECT_NEAR(doc.minTilt(), -v / 2, 1e-9);
    EXPECT_NEAR(doc.maxTilt(), v / 2, 1e-9);

    // With the full circle set, the angle is exactly 360 whatever the image widths and focal
    // length would add up to.
    doc.config()->full360 = true;
    doc.addImage(namedImage("b", 777, 400), false, -1, false, false);
    ASSERT_TRUE(doc.CalcFOV());
    EXPECT_EQ(doc.config()->hfov, 360.0);
}

TEST_F(Fov, ImportedCylindricalPanoramaWithUnknownAngle)
{
    PanoramaBase doc(L"p", 1);
    doc.addImage(namedImage("pano", 4000, 1000), false, -1, false, false);
    doc.setSrcIsPano(true, 0.0, 0.5);
    // The tilts come from the import dialog; the horizon follows from them.
    doc.config()->vfov = 0.0;
    doc.config()->spherical = false;
    doc.setMinMaxTilt(-30.0, 60.0);
    ASSERT_TRUE(doc.CalcFOV());
    // The quotient is 1.732 / 0.577 = 3, so the horizon lies at 1 / (3 + 1) = 0.25, the share of
    // the picture's height below it. Equal tilts up and down would give 1 and a horizon of 0.5.
    const double t = std::tan(-60 * std::numbers::pi / 180) / std::tan(-30 * std::numbers::pi / 180);
    EXPECT_NEAR(doc.config()->horizon, 1.0 / (t + 1.0), 1e-12);
    EXPECT_NEAR(doc.config()->horizon, 0.25, 1e-12);
}

TEST_F(Fov, ColourProfileOfTheFirstImageBecomesTheInputProfile)
{
    PanoramaBase doc(L"p", 1);
    EXPECT_EQ(BmpIO::applyColorProfile, &PanoramaBase::checkAndApplyColorProfile);
    // The switch is global, so its old value is kept and put back at the end for the tests that
    // follow.
    const bool was = ColorManagement::cmsEnabled;
    ColorManagement::cmsEnabled = true;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    // Without a buffer, Little CMS just reports the size needed; the second call then writes the
    // profile into a buffer of that size.
    cmsSaveProfileToMem(srgb, nullptr, &n);
    std::vector<unsigned char> icc(n);
    cmsSaveProfileToMem(srgb, icc.data(), &n);
    cmsCloseProfile(srgb);

    std::unique_ptr<PanoImage> first(namedImage("a"));
    // The image gets its own copy of the profile, since the call takes it off the image while icc
    // is still needed for the comparison and for the second image.
    first->iccProfile = talloc(n);
    std::memcpy(first->iccProfile, icc.data(), n);
    first->iccProfileLength = int(n);
    PanoramaBase::checkAndApplyColorProfile(first.get(), true, true, doc.colorManagement());
    EXPECT_TRUE(doc.colorManagement()->compareMemoryProfile(icc.data(), int(n)));
    EXPECT_EQ(first->iccProfile, nullptr); // released once applied

    // A second image in the same profile is left as it is.
    std::unique_ptr<PanoImage> second(namedImage("b"));
    second->iccProfile = talloc(n);
    std::memcpy(second->iccProfile, icc.data(), n);
    second->iccProfileLength = int(n);
    // One sample byte, the second of pixel 1 in row 3, stands for the picture: a conversion
    // between equal profiles must not touch it.
    const unsigned char before = second->rows[3][5];
    PanoramaBase::checkAndApplyColorProfile(second.get(), true, false, doc.colorManagement());
    EXPECT_EQ(second->rows[3][5], before);
    EXPECT_EQ(second->iccProfile, nullptr);
    // A null image has to be tolerated; there is nothing to check beyond the call returning.
    PanoramaBase::checkAndApplyColorProfile(nullptr, true, false, doc.colorManagement());
    ColorManagement::cmsEnabled = was;
}

TEST_F(Fov, GetAngle)
{
    const double pi = std::numbers::pi;
    // The angle runs anticlockwise from the positive x axis and stays in 0 to 2 pi. Points below
    // the axis therefore give 3 pi / 2 or 7 pi / 4, where atan2 would return negative values.
    struct Case {
        double ax, ay, bx, by, angle;
    } cases[] = {{1, 0, 0, 0, 0},          {0, 1, 0, 0, pi / 2},    {-1, 0, 0, 0, pi},
                 {0, -1, 0, 0, 3 * pi / 2}, {1, 1, 0, 0, pi / 4},    {1, -1, 0, 0, 7 * pi / 4},
                 {-1, -1, 0, 0, 5 * pi / 4}, {-1, 1, 0, 0, 3 * pi / 4}};
    for (const Case& c : cases)
        EXPECT_NEAR(PanoramaBase::getAngle({c.ax, c.ay}, {c.bx, c.by}), c.angle, 1e-12) << c.ax << "," << c.ay;
}

} // namespace
