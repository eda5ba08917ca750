/*
 * Checks how program settings are read from and written to an INI-style file: defaults, range
 * limits, the exact text stored, and where the file lives. Most tests create a `SettingsFile` in
 * its own temporary folder, write raw text or call `writeSettings`, and then read into a fresh
 * `_CONFIG` and `_StoredGlobals` to compare fields. Limits are applied on reading and not on
 * writing, so a value can be out of range in the file and still arrive corrected. The last tests
 * redirect environment variables through `ScopedEnv`, which puts them back at the end of its
 * scope.
 */
#include "app/shell/host/settings_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <unistd.h>

namespace {

using orx::_CONFIG;
using orx::_StoredGlobals;

// Stands in for the user's home folder, so that the expected directory defaults do not depend on
// the machine running the tests.
const std::wstring kHome = L"/home/tester/";

// One settings file in a folder of its own. `dir` must stay declared before `name`, since members
// are initialised in that order and `name` is built from the folder. `onDisk` spells out the real
// file name instead of deriving it from `name`, so a change in naming fails the tests.
struct SettingsFile {
    orx::test::TempDir dir;
    std::wstring name = orx::settingsFileName(dir.path().wstring());
    std::string onDisk() const { return dir.file("Orravix.INIq"); }
    void write(const std::string& text) const { ASSERT_TRUE(orx::test::writeFile(onDisk(), text)); }
    std::string text() const { return orx::test::readFile(onDisk()); }
};

// Holds everything one read produces. The `unique_ptr` keeps the record on the heap and makes the
// struct movable but not copyable.
struct ReadResult {
    std::unique_ptr<_CONFIG> cfg = std::make_unique<_CONFIG>();
    _StoredGlobals globals;
};

// Reads into newly constructed records, so nothing from an earlier read can hide a missing
// default.
ReadResult readFromName(const std::wstring& name)
{
    ReadResult r;
    orx::readSettings(name, *r.cfg, r.globals, kHome);
    return r;
}

ReadResult readFrom(const SettingsFile& f)
{
    return readFromName(f.name);
}

// With no file present, each checked field must get the reader's default. Changing a default in
// the reader means changing it here, and for the flags compared in the next test also in the
// record's constructor.
TEST(SettingsFile, MissingFileGivesEveryDefault)
{
    SettingsFile f;
    ReadResult r = readFrom(f);
    const _CONFIG& c = *r.cfg;
    const orx::_STITCHCONFIG& s = c.stitch;

    for (const std::wstring* dir : {&c.LoadProjDir, &c.SaveProjDir, &c.ImportDir, &c.SaveImgDir, &c.QTVRSaveDir,
                                    &c.AppletSaveDir, &c.ScreenSaverSaveDir, &c.SaveLayerDir, &c.BitmapHotspotsDir,
                                    &c.OverlayBitmapDir, &c.TempDir})
        EXPECT_EQ(*dir, kHome);
    EXPECT_EQ(c.UseWinTemp, 1);
    EXPECT_EQ(c.ZoomMode, 2);
    EXPECT_EQ(c.ScrQuality, 4);
    EXPECT_TRUE(c.ExifAutoRotate);
    EXPECT_FALSE(c.KeepExif);
    EXPECT_FALSE(c.UseImportAsExportDir);
    EXPECT_TRUE(c.HiQualityMotion);
    EXPECT_TRUE(c.ScrDirect3D);
    EXPECT_FALSE(c.ScrFullscreen);
    EXPECT_FALSE(c.AlphaChannel);
    EXPECT_FALSE(c.SuggestNameFromSrc);
    EXPECT_FALSE(c.UseExifFocalLength);
    EXPECT_FALSE(c.AskForExifFL);
    EXPECT_TRUE(c.PSphereXMP);
    EXPECT_EQ(c.CropMessage, 1);
    EXPECT_EQ(c.FormatsMessage, 1);
    EXPECT_FALSE(c.RotShowRaster);
    EXPECT_FALSE(c.RotCrop);
    EXPECT_TRUE(c.ImportPreview);
    EXPECT_EQ(c.AppletWinX, 1024);
    EXPECT_EQ(c.AppletWinY, 540);
    EXPECT_EQ(c.AppletWinAdjust, 1);
    EXPECT_EQ(c.AppletJPEG, 80);
    EXPECT_EQ(c.AppletHTML5, 1);
    EXPECT_EQ(c.AppletHotspotColor, 0xFFA040);
    EXPECT_EQ(c.AppletHotspotBorderColor, 0xFFFF00);
    EXPECT_EQ(c.AppletHotspotBlendFX, 3);
    EXPECT_EQ(c.MPSR, 3);
    EXPECT_TRUE(c.ShowProjectDialog);
    EXPECT_TRUE(c.FisheyeModeMessage);
    EXPECT_EQ(c.ImageManagerDockArea, 2);
    EXPECT_EQ(c.ImageManagerWidth, 398);
    EXPECT_EQ(c.ImageManagerHeight, 216);
    EXPECT_EQ(c.ImageManagerPColumns, 3);
    EXPECT_EQ(c.ImageManagerAColumns, 7);

    EXPECT_EQ(s.MinOverlap, 10);
    EXPECT_EQ(s.MaxOverlap, 70);
    EXPECT_EQ(s.MaxVertOffset, 10);
    EXPECT_EQ(s.Reserved0, 0);
    EXPECT_EQ(s.MinFocalSweepSize, 128);
    EXPECT_EQ(s.MinOffsetSearchSize, 64);
    EXPECT_EQ(s.Adaptive, 1);
    EXPECT_EQ(s.AdaptiveMr, 100);
    EXPECT_DOUBLE_EQ(s.FocalLength, 40.0);
    EXPECT_DOUBLE_EQ(s.SensorWidth, 36.0);
    EXPECT_DOUBLE_EQ(s.SensorHeight, 24.0);
    EXPECT_DOUBLE_EQ(s.Horizon, 0.5);
    EXPECT_EQ(s.Spherical, 0);
    EXPECT_EQ(s.UseHorizon, 1);
    EXPECT_EQ(s.SensorPreset, 1);
    EXPECT_EQ(s.DocReserved, 0);
    EXPECT_EQ(s.SRFalloffMode, 1);
    EXPECT_EQ(s.MRFalloffMode, 1);
    EXPECT_EQ(s.SRBarrelMode, 1);
    EXPECT_EQ(s.MRLensType, 1);
    EXPECT_EQ(s.AutoMatch, 1);
    EXPECT_EQ(s.AutoCorrect, 1);
    EXPECT_EQ(s.BicubicCrop, 0);
    EXPECT_EQ(s.BicubicPerspective, 0);
    EXPECT_EQ(s.ConvergingVerticals, 0);
    EXPECT_EQ(s.CheckConstraints, 1);
    EXPECT_EQ(s.TileDiffView, 0);
    EXPECT_EQ(s.PreviewBandFlag, 0);
    EXPECT_EQ(s.DefaultDPI, 72);
    EXPECT_EQ(s.CropCompletion, 0);
    EXPECT_EQ(s.Background, 0x444444); // working-area profile 1
    EXPECT_EQ(s.Detection, 1);
    EXPECT_TRUE(s.autoOptimize);
    EXPECT_TRUE(s.autoStrongDistortion);
    EXPECT_EQ(s.optimizeModeR, 0);
    EXPECT_EQ(s.optimizeModeF, 1);
    EXPECT_EQ(s.PreviewPixels, 600000);
    EXPECT_TRUE(s.OverlayTooltip);
    EXPECT_EQ(s.MRHorizontalOnly, 0);
    // Taken from the running process at read time rather than from a constant default.
    EXPECT_EQ(s.ProcessId, int64_t(::getpid()));
    EXPECT_EQ(s.Raw16Bit, 1);
    EXPECT_EQ(s.RawCameraWB, 1);
    EXPECT_EQ(s.RawAutoWB, 1);
    EXPECT_FLOAT_EQ(s.RawBrightness, 1.0f);
    EXPECT_EQ(s.RawColorProfile, 1);

    EXPECT_EQ(r.globals.workSpaceProfile, 1);
    // The first two entries are the ones the file can change, through the keys MinTileSize and
    // Iterations; see `tileSize` and `iterations` below.
    const int vals[6] = {16, 6, 66, 9, 2, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.globals.overlapVals[i], vals[i]) << i;
    EXPECT_TRUE(r.globals.cmsEnabled);
    EXPECT_TRUE(r.globals.displayTransformEnabled);

    EXPECT_FALSE(std::filesystem::exists(f.onDisk())) << "reading must not create the file";
}

// A program without a settings file (the headless command) works with the
// record as constructed: its defaults must be the reader's.
TEST(SettingsFile, TheRecordAsConstructedHasTheReadersDefaults)
{
    SettingsFile f;
    ReadResult r = readFrom(f);
    const _CONFIG& read = *r.cfg;
    const auto fresh = std::make_unique<_CONFIG>();
    // Pointers to members let one loop compare the same flag in both records, with the name kept
    // for the failure message.
    struct Flag {
        const char* name;
        bool _CONFIG::*field;
    } flags[] = {
        {"PSphereXMP", &_CONFIG::PSphereXMP},         {"ExifAutoRotate", &_CONFIG::ExifAutoRotate},
        {"KeepExif", &_CONFIG::KeepExif},             {"HiQualityMotion", &_CONFIG::HiQualityMotion},
        {"AlphaChannel", &_CONFIG::AlphaChannel},     {"SuggestNameFromSrc", &_CONFIG::SuggestNameFromSrc},
        {"UseExifFocalLength", &_CONFIG::UseExifFocalLength},
    };
    for (const Flag& fl : flags)
        EXPECT_EQ((*fresh).*fl.field, read.*fl.field) << fl.name;
}

// Only the temporary folder gets a slash added. The home folder is passed here without one, and
// `LoadProjDir` must keep it exactly as given.
TEST(SettingsFile, TempDirDefaultGetsTrailingSlash)
{
    SettingsFile f;
    auto cfg = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    orx::readSettings(f.name, *cfg, g, L"/home/tester");
    EXPECT_EQ(cfg->TempDir, L"/home/tester/");
    EXPECT_EQ(cfg->LoadProjDir, L"/home/tester");
}

// One stored key, the value in the file, and what the record holds after reading.
struct ClampCase {
    const char* section;
    const char* key;
    const char* stored;
    // Fetches the one value a row is about. Everything is widened to `long long`, so ints, bools
    // and colours share one table.
    std::function<long long(const ReadResult&)> field;
    long long expected;
};

long long minOverlap(const ReadResult& r) { return r.cfg->stitch.MinOverlap; }
long long maxOverlap(const ReadResult& r) { return r.cfg->stitch.MaxOverlap; }
long long maxVertOffset(const ReadResult& r) { return r.cfg->stitch.MaxVertOffset; }
long long detection(const ReadResult& r) { return r.cfg->stitch.Detection; }
long long cropCompletion(const ReadResult& r) { return r.cfg->stitch.CropCompletion; }
long long previewPixels(const ReadResult& r) { return r.cfg->stitch.PreviewPixels; }
long long profile(const ReadResult& r) { return r.globals.workSpaceProfile; }
// The background is not read from a key of its own in these rows: the stored profile selects it,
// after an invalid profile has become 0. Profile 7 therefore gives the colour of profile 0,
// 0xFFFFFF.
long long background(const ReadResult& r) { return r.cfg->stitch.Background; }
long long tileSize(const ReadResult& r) { return r.globals.overlapVals[0]; }
long long iterations(const ReadResult& r) { return r.globals.overlapVals[1]; }
// Both optimise modes keep only the low byte of the stored number instead of being clamped: 257
// becomes 1, and -1 becomes 255.
long long modeR(const ReadResult& r) { return r.cfg->stitch.optimizeModeR; }
long long modeF(const ReadResult& r) { return r.cfg->stitch.optimizeModeF; }
// The stored number is cut to its low byte before it is tested for non-zero, so 256 reads as off
// while 3 reads as on.
long long displayCms(const ReadResult& r) { return r.globals.displayTransformEnabled; }
long long mpsr(const ReadResult& r) { return r.cfg->MPSR; }
long long appletWinX(const ReadResult& r) { return r.cfg->AppletWinX; }
long long dpi(const ReadResult& r) { return r.cfg->stitch.DefaultDPI; }
long long brightnessX100(const ReadResult& r) { return (long long)(r.cfg->stitch.RawBrightness * 100.0f + 0.5f); }
long long keepExif(const ReadResult& r) { return r.cfg->KeepExif; }
long long exifAutoRotate(const ReadResult& r) { return r.cfg->ExifAutoRotate; }
long long raw16(const ReadResult& r) { return r.cfg->stitch.Raw16Bit; }

// Out-of-range values follow different rules. Most go to the nearest limit: MinOverlap 3 becomes 5
// and 41 becomes 40. CropCompletion and WorkSpaceProfile fall back to 0 instead, even from above.
// Text that is no decimal number counts as 0 first and is limited afterwards, so MaxOverlap "0x50"
// ends at 40 and not at 80 or at its default of 70. For the true/false keys, "false", "0" and an
// empty value read as off, while "yes" and "TRUE" read as on.
const ClampCase kClampCases[] = {
    {"Stitch", "MinOverlap", "3", minOverlap, 5},
    {"Stitch", "MinOverlap", "41", minOverlap, 40},
    {"Stitch", "MinOverlap", "22", minOverlap, 22},
    {"Stitch", "MaxOverlap", "99", maxOverlap, 95},
    {"Stitch", "MaxOverlap", "39", maxOverlap, 40},
    {"Stitch", "MaxVertOffset", "-1", maxVertOffset, 0},
    {"Stitch", "MaxVertOffset", "31", maxVertOffset, 30},
    {"Stitch", "Detection", "-2", detection, 0},
    {"Stitch", "Detection", "4", detection, 3},
    {"Stitch", "Detection", "2", detection, 2},
    {"Stitch", "CropCompletion", "3", cropCompletion, 0},
    {"Stitch", "CropCompletion", "-1", cropCompletion, 0},
    {"Stitch", "CropCompletion", "2", cropCompletion, 2},
    {"Images", "Preview", "100", previewPixels, 200000},
    {"Images", "Preview", "4000001", previewPixels, 4000000},
    {"Images", "Preview", "1234567", previewPixels, 1234567},
    {"Stitch", "MaxOverlap", "0x50", maxOverlap, 40},            // decimal only
    {"Form", "WorkSpaceProfile", "7", profile, 0},
    {"Form", "WorkSpaceProfile", "-1", profile, 0},
    {"Form", "WorkSpaceProfile", "2", profile, 2},
    {"Form", "WorkSpaceProfile", "7", background, 0xFFFFFF},
    {"Form", "WorkSpaceProfile", "2", background, 0x000000},
    {"Stitch", "MinTileSize", "4", tileSize, 8},
    {"Stitch", "MinTileSize", "33", tileSize, 32},
    {"Stitch", "Iterations", "1", iterations, 2},
    {"Stitch", "Iterations", "9", iterations, 8},
    {"Stitch", "optimizeModeR", "257", modeR, 1},
    {"Stitch", "optimizeModeF", "-1", modeF, 255},
    {"ColorManagement", "displayCMSEnabled", "256", displayCms, 0},
    {"ColorManagement", "displayCMSEnabled", "3", displayCms, 1},
    {"ColorManagement", "displayCMSEnabled", "0", displayCms, 0},
    // A key that does not convert reads as the framework's result, not the default.
    {"Images", "MPSR", "abc", mpsr, 0},
    {"Applet", "WinX", "wide", appletWinX, 0},
    {"Stitch", "MinOverlap", "abc", minOverlap, 5}, // 0, then clamped
    {"Stitch", "DefaultDPI", "", dpi, 0},
    {"Raw", "Brightness", "bright", brightnessX100, 0},
    {"Raw", "Brightness", "0.75", brightnessX100, 75},
    {"Export", "KeepExif", "yes", keepExif, 1},
    {"Export", "KeepExif", "TRUE", keepExif, 1},
    {"ExifAutoRotate", "Enabled", "false", exifAutoRotate, 0},
    {"ExifAutoRotate", "Enabled", "0", exifAutoRotate, 0},
    {"ExifAutoRotate", "Enabled", "", exifAutoRotate, 0},
    {"Raw", "16Bit", "false", raw16, 0},
};

// Every row gets a new folder and a file with a single key, so no other stored value can influence
// the result.
TEST(SettingsFile, StoredValuesReadClamped)
{
    for (const ClampCase& c : kClampCases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.stored);
        SettingsFile f;
        // The first row, for example, writes "[Stitch]", then "MinOverlap=3", each on its own
        // line.
        f.write(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
        EXPECT_EQ(c.field(readFrom(f)), c.expected);
    }
}

// Every stored field set away from its default (and inside its clamp range).
void fillNonDefault(_CONFIG& c, _StoredGlobals& g)
{
    // The folders differ from one another, so two keys that were swapped in the writer or reader
    // would show up in the comparison.
    c.LoadProjDir = L"/data/load/";
    c.SaveProjDir = L"/data/save projects/";
    // The space, the umlaut and the sharp s check that the text encoding survives the file.
    c.ImportDir = L"/data/Bilder Größe/";
    c.SaveImgDir = L"/data/out/";
    c.QTVRSaveDir = L"/data/qtvr/";
    c.AppletSaveDir = L"/data/applet/";
    c.ScreenSaverSaveDir = L"/data/scr/";
    c.SaveLayerDir = L"/data/layers/";
    // A semicolon and an equals sign can start a comment or split key from value in INI files, so
    // they must be quoted or escaped on writing. The quotation marks in the next path test the
    // same.
    c.BitmapHotspotsDir = L"/data/hot;spots=/";
    c.OverlayBitmapDir = L"/data/\"overlay\"/";
    c.UseWinTemp = 0;
    c.TempDir = L"/scratch/tmp/";
    c.ScrQuality = 2;
    c.ExifAutoRotate = false;
    c.KeepExif = true;
    c.UseImportAsExportDir = true;
    c.HiQualityMotion = false;
    c.ScrDirect3D = false;
    c.ScrFullscreen = true;
    c.AlphaChannel = true;
    c.SuggestNameFromSrc = true;
    c.UseExifFocalLength = true;
    c.AskForExifFL = true;
    c.PSphereXMP = false;
    c.CropMessage = 0;
    c.FormatsMessage = 0;
    c.RotShowRaster = true;
    c.RotCrop = true;
    c.ImportPreview = false;
    c.AppletWinX = 1920;
    c.AppletWinY = 1080;
    c.AppletWinAdjust = 0;
    c.AppletJPEG = 95;
    c.AppletHTML5 = 0;
    c.AppletHotspotColor = 0x123456;
    c.AppletHotspotBorderColor = 0x654321;
    c.AppletHotspotBlendFX = 1;
    c.MPSR = 12;
    c.ShowProjectDialog = false;
    c.FisheyeModeMessage = false;
    c.ImageManagerDockArea = 1;
    c.ImageManagerWidth = 500;
    c.ImageManagerHeight = 300;
    c.ImageManagerPColumns = 4;
    c.ImageManagerAColumns = 9;

    orx::_STITCHCONFIG& s = c.stitch;
    s.MinOverlap = 25;
    s.MaxOverlap = 80;
    s.MaxVertOffset = 20;
    s.Adaptive = 0;
    s.AdaptiveMr = 55;
    s.AutoMatch = 0;
    s.AutoCorrect = 0;
    s.BicubicCrop = 1;
    s.BicubicPerspective = 1;
    s.ConvergingVerticals = 1;
    s.CheckConstraints = 0;
    s.DefaultDPI = 300;
    s.CropCompletion = 2;
    s.Detection = 3;
    s.autoOptimize = false;
    s.autoStrongDistortion = false;
    // Above 127 on purpose: the value must survive as an unsigned byte.
    s.optimizeModeR = 200;
    s.optimizeModeF = 7;
    s.PreviewPixels = 2500000;
    s.OverlayTooltip = false;
    s.Raw16Bit = 0;
    s.RawCameraWB = 0;
    s.RawAutoWB = 0;
    // Exactly representable in binary, so the text form is a plain 1.75 and nothing is lost on the
    // way back.
    s.RawBrightness = 1.75f;
    s.RawColorProfile = 4;

    // The one setting here that also decides another field: after reading, the background must
    // follow this profile.
    g.workSpaceProfile = 2;
    // Only these two entries are set. 24 lies within the reader's limits of 8 to 32, and 3 within
    // 2 to 8, so neither is altered on reading.
    g.overlapVals[0] = 24;
    g.overlapVals[1] = 3;
    g.cmsEnabled = false;
    g.displayTransformEnabled = false;
}

// A key missing from the writer or the reader leaves the default in `b`, and because
// `fillNonDefault` avoids the defaults, the comparison then fails. A newly stored field needs a
// line both there and here.
TEST(SettingsFile, WriteThenReadGivesEveryFieldBack)
{
    SettingsFile f;
    auto written = std::make_unique<_CONFIG>();
    _StoredGlobals wg;
    fillNonDefault(*written, wg);
    orx::writeSettings(f.name, *written, wg);
    ASSERT_TRUE(std::filesystem::exists(f.onDisk()));

    // Goes into a separate record; reading back into `written` would let fields that were never
    // read pass unnoticed.
    ReadResult r = readFrom(f);
    const _CONFIG& a = *written;
    const _CONFIG& b = *r.cfg;
    EXPECT_EQ(b.LoadProjDir, a.LoadProjDir);
    EXPECT_EQ(b.SaveProjDir, a.SaveProjDir);
    EXPECT_EQ(b.ImportDir, a.ImportDir);
    EXPECT_EQ(b.SaveImgDir, a.SaveImgDir);
    EXPECT_EQ(b.QTVRSaveDir, a.QTVRSaveDir);
    EXPECT_EQ(b.AppletSaveDir, a.AppletSaveDir);
    EXPECT_EQ(b.ScreenSaverSaveDir, a.ScreenSaverSaveDir);
    EXPECT_EQ(b.SaveLayerDir, a.SaveLayerDir);
    EXPECT_EQ(b.BitmapHotspotsDir, a.BitmapHotspotsDir);
    EXPECT_EQ(b.OverlayBitmapDir, a.OverlayBitmapDir);
    EXPECT_EQ(b.UseWinTemp, a.UseWinTemp);
    EXPECT_EQ(b.TempDir, a.TempDir);
    EXPECT_EQ(b.ScrQuality, a.ScrQuality);
    EXPECT_EQ(b.ExifAutoRotate, a.ExifAutoRotate);
    EXPECT_EQ(b.KeepExif, a.KeepExif);
    EXPECT_EQ(b.UseImportAsExportDir, a.UseImportAsExportDir);
    EXPECT_EQ(b.HiQualityMotion, a.HiQualityMotion);
    EXPECT_EQ(b.ScrDirect3D, a.ScrDirect3D);
    EXPECT_EQ(b.ScrFullscreen, a.ScrFullscreen);
    EXPECT_EQ(b.AlphaChannel, a.AlphaChannel);
    EXPECT_EQ(b.SuggestNameFromSrc, a.SuggestNameFromSrc);
    EXPECT_EQ(b.UseExifFocalLength, a.UseExifFocalLength);
    EXPECT_EQ(b.AskForExifFL, a.AskForExifFL);
    EXPECT_EQ(b.PSphereXMP, a.PSphereXMP);
    EXPECT_EQ(b.CropMessage, a.CropMessage);
    EXPECT_EQ(b.FormatsMessage, a.FormatsMessage);
    EXPECT_EQ(b.RotShowRaster, a.RotShowRaster);
    EXPECT_EQ(b.RotCrop, a.RotCrop);
    EXPECT_EQ(b.ImportPreview, a.ImportPreview);
    EXPECT_EQ(b.AppletWinX, a.AppletWinX);
    EXPECT_EQ(b.AppletWinY, a.AppletWinY);
    EXPECT_EQ(b.AppletWinAdjust, a.AppletWinAdjust);
    EXPECT_EQ(b.AppletJPEG, a.AppletJPEG);
    EXPECT_EQ(b.AppletHTML5, a.AppletHTML5);
    EXPECT_EQ(b.AppletHotspotColor, a.AppletHotspotColor);
    EXPECT_EQ(b.AppletHotspotBorderColor, a.AppletHotspotBorderColor);
    EXPECT_EQ(b.AppletHotspotBlendFX, a.AppletHotspotBlendFX);
    EXPECT_EQ(b.MPSR, a.MPSR);
    EXPECT_EQ(b.ShowProjectDialog, a.ShowProjectDialog);
    EXPECT_EQ(b.FisheyeModeMessage, a.FisheyeModeMessage);
    EXPECT_EQ(b.ImageManagerDockArea, a.ImageManagerDockArea);
    EXPECT_EQ(b.ImageManagerWidth, a.ImageManagerWidth);
    EXPECT_EQ(b.ImageManagerHeight, a.ImageManagerHeight);
    EXPECT_EQ(b.ImageManagerPColumns, a.ImageManagerPColumns);
    EXPECT_EQ(b.ImageManagerAColumns, a.ImageManagerAColumns);

    // From here `s` is the written block and `t` the one read back. Background is compared with a
    // fixed colour instead, because `fillNonDefault` does not set it.
    const orx::_STITCHCONFIG& s = a.stitch;
    const orx::_STITCHCONFIG& t = b.stitch;
    EXPECT_EQ(t.MinOverlap, s.MinOverlap);
    EXPECT_EQ(t.MaxOverlap, s.MaxOverlap);
    EXPECT_EQ(t.MaxVertOffset, s.MaxVertOffset);
    EXPECT_EQ(t.Adaptive, s.Adaptive);
    EXPECT_EQ(t.AdaptiveMr, s.AdaptiveMr);
    EXPECT_EQ(t.AutoMatch, s.AutoMatch);
    EXPECT_EQ(t.AutoCorrect, s.AutoCorrect);
    EXPECT_EQ(t.BicubicCrop, s.BicubicCrop);
    EXPECT_EQ(t.BicubicPerspective, s.BicubicPerspective);
    EXPECT_EQ(t.ConvergingVerticals, s.ConvergingVerticals);
    EXPECT_EQ(t.CheckConstraints, s.CheckConstraints);
    EXPECT_EQ(t.DefaultDPI, s.DefaultDPI);
    EXPECT_EQ(t.CropCompletion, s.CropCompletion);
    EXPECT_EQ(t.Detection, s.Detection);
    EXPECT_EQ(t.autoOptimize, s.autoOptimize);
    EXPECT_EQ(t.autoStrongDistortion, s.autoStrongDistortion);
    EXPECT_EQ(t.optimizeModeR, s.optimizeModeR);
    EXPECT_EQ(t.optimizeModeF, s.optimizeModeF);
    EXPECT_EQ(t.PreviewPixels, s.PreviewPixels);
    EXPECT_EQ(t.OverlayTooltip, s.OverlayTooltip);
    EXPECT_EQ(t.Raw16Bit, s.Raw16Bit);
    EXPECT_EQ(t.RawCameraWB, s.RawCameraWB);
    EXPECT_EQ(t.RawAutoWB, s.RawAutoWB);
    EXPECT_FLOAT_EQ(t.RawBrightness, s.RawBrightness);
    EXPECT_EQ(t.RawColorProfile, s.RawColorProfile);
    EXPECT_EQ(t.Background, 0x000000); // follows the stored profile 2

    EXPECT_EQ(r.globals.workSpaceProfile, wg.workSpaceProfile);
    EXPECT_EQ(r.globals.overlapVals[0], wg.overlapVals[0]);
    EXPECT_EQ(r.globals.overlapVals[1], wg.overlapVals[1]);
    EXPECT_EQ(r.globals.cmsEnabled, wg.cmsEnabled);
    EXPECT_EQ(r.globals.displayTransformEnabled, wg.displayTransformEnabled);
}

// Pins the stored text itself, which a round trip cannot do: a writer and reader changed together
// would still agree, but files already on disk would be misread. The form does not follow the
// field's C++ type. UseWinTemp is assigned 0 yet stored as "false", while displayCMSEnabled is
// assigned false yet stored as "0".
TEST(SettingsFile, ValueFormsOnDisk)
{
    SettingsFile f;
    auto c = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    fillNonDefault(*c, g);
    c->stitch.MinOverlap = 2; // out of range in memory: written as it is
    orx::writeSettings(f.name, *c, g);
    const std::string text = f.text();
    // The trailing line break makes a match cover the whole value, so "MinOverlap=2" cannot be
    // satisfied by a line holding 25.
    for (const char* line : {"[Stitch]", "MinOverlap=2\n", "MaxOverlap=80\n", "optimizeModeR=200\n",
                             "[Export]", "KeepExif=true\n", "AlphaChannel=true\n", "[Temp]", "UseWinTemp=false\n",
                             "[ColorManagement]", "cmsEnabled=false\n", "displayCMSEnabled=0\n",
                             "[Raw]", "Brightness=1.75\n", "16Bit=false\n", "[Form]", "WorkSpaceProfile=2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
    // Fields that are not stored stay out of the file.
    EXPECT_EQ(text.find("ZoomMode"), std::string::npos);
    // These fields live in the same record but are set while the program runs, so finding their
    // names in the file would mean that too much is stored.
    EXPECT_EQ(text.find("TempRoot"), std::string::npos);
    // No geometry given: no window keys.
    EXPECT_EQ(text.find("InitMax"), std::string::npos);

    EXPECT_EQ(readFrom(f).cfg->stitch.MinOverlap, 5); // clamped at the next start
}

TEST(SettingsFile, WindowGeometry)
{
    SettingsFile f;
    // No file exists yet, so this reads the defaults: 800 by 600 at the origin, maximised.
    orx::_WindowGeometry d = orx::readWindowGeometry(f.name);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 0);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    EXPECT_TRUE(d.maximised);

    auto c = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    // The order of the members is top, left, width, height, maximised, so 40 is the top edge and
    // 30 the left one.
    const orx::_WindowGeometry normal{40, 30, 1024, 700, false};
    // The geometry is an optional pointer; when it is left out, as in the tests above, no window
    // keys are written.
    orx::writeSettings(f.name, *c, g, &normal);
    orx::_WindowGeometry back = orx::readWindowGeometry(f.name);
    EXPECT_EQ(back.top, 40);
    EXPECT_EQ(back.left, 30);
    EXPECT_EQ(back.width, 1024);
    EXPECT_EQ(back.height, 700);
    EXPECT_FALSE(back.maximised);

    // A maximised window keeps the last normal geometry in the file.
    const orx::_WindowGeometry maxed{0, 0, 1920, 1200, true};
    // Only the maximised flag may change. The size 1920 by 1200 is dropped, so the window can
    // later return to 1024 by 700.
    orx::writeSettings(f.name, *c, g, &maxed);
    back = orx::readWindowGeometry(f.name);
    EXPECT_EQ(back.width, 1024);
    EXPECT_EQ(back.top, 40);
    EXPECT_TRUE(back.maximised);
}

// Callers can hook into the read at three points, and each callback may rely on the fields read
// before it. The callbacks look at the record while reading is still under way, so moving a step
// in the reader changes what they see.
TEST(SettingsFile, ReadStepsRunInOrder)
{
    SettingsFile f;
    f.write("[Form]\nWorkSpaceProfile=9\n[Temp]\nTempDir=/t/\n[Stitch]\noptimizeModeF=3\n");
    auto c = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    std::vector<std::string> seen;
    orx::SettingsReadSteps steps;
    // Receives the profile after correction, so the stored 9 arrives as 0. The colour it returns
    // becomes the background, replacing the built-in choice.
    steps.applyWorkSpaceProfile = [&](int p) {
        seen.push_back("profile " + std::to_string(p));
        return 0xABCDEFu;
    };
    // `TempDir` must already hold the stored folder here, not the default.
    steps.afterTempDir = [&] { seen.push_back("temp " + QString::fromStdWString(c->TempDir).toStdString()); };
    // Runs once the stitch keys are in the record, hence the stored 3 instead of the default 1.
    steps.afterStitchKeys = [&] { seen.push_back("stitch " + std::to_string(c->stitch.optimizeModeF)); };
    orx::readSettings(f.name, *c, g, kHome, steps);
    EXPECT_EQ(seen, (std::vector<std::string>{"profile 0", "temp /t/", "stitch 3"}));
    EXPECT_EQ(c->stitch.Background, 0xABCDEF);
}

// Writing one key must leave the other sections of an existing file in place.
TEST(SettingsFile, IniHelpersAppendQAndKeepUnrelatedSections)
{
    SettingsFile f;
    f.write("[Print]\nCopies=3\n");
    orx::iniWriteInteger(L"Stitch", L"MinOverlap", 12, f.name.c_str());
    EXPECT_EQ(orx::iniReadInteger(L"Print", L"Copies", 0, f.name.c_str()), 3);
    EXPECT_EQ(orx::iniReadInteger(L"Stitch", L"MinOverlap", 0, f.name.c_str()), 12);
    // The fallback applies only when the key is absent; a key with unreadable text gives 0
    // instead, as the clamp table shows.
    EXPECT_EQ(orx::iniReadInteger(L"Stitch", L"Missing", -7, f.name.c_str()), -7);
    // The name passed in must not be used as it stands: the helpers write only to the file whose
    // name ends in "q".
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("Orravix.INI")));
}

// The result of parsing junk is not fixed, so the checks only ask that the read returns and that
// limited fields stay within their limits, whatever was picked up.
TEST(SettingsFile, DamagedFileReadsWithoutHarm)
{
    SettingsFile f;
    // Combines an unclosed section, a doubled equals sign, bytes that are not valid UTF-8, an
    // empty section name, an empty key and a key without a value.
    std::string junk = "[Stitch\nMinOverlap==12\n\x01\xff\xfe[]\n=\n[Images]\nPreview";
    // Appends a repeatable byte pattern beginning 7, 138, 13. As 131 is odd, each run of 256 steps
    // yields every byte value once, including zero and line breaks, and the loop makes 16 such
    // runs.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 131 + 7) & 0xFF);
    f.write(junk);
    ReadResult r = readFrom(f);
    EXPECT_GE(r.cfg->stitch.MinOverlap, 5);
    EXPECT_LE(r.cfg->stitch.MinOverlap, 40);
    EXPECT_GE(r.cfg->stitch.PreviewPixels, 200000);
    EXPECT_LE(r.cfg->stitch.PreviewPixels, 4000000);
    EXPECT_GE(r.globals.workSpaceProfile, 0);
    EXPECT_LE(r.globals.workSpaceProfile, 2);
}

TEST(SettingsFile, UnwritableFolderLosesTheValuesAndSaysSo)
{
    orx::test::TempDir dir;
    // An ordinary file stands where the folder should be, so creating anything below it fails.
    // Unlike removed write permission, this also stops a process running as root.
    ASSERT_TRUE(orx::test::writeFile(dir.file("blocker"), "a file, not a folder"));
    const std::wstring name = orx::settingsFileName((dir.path() / "blocker").wstring());
    auto c = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    c->stitch.MinOverlap = 30;
    EXPECT_FALSE(orx::writeSettings(name, *c, g));
    // The 30 was stored nowhere, so the read gives the default of 10 and raises no error.
    EXPECT_EQ(readFromName(name).cfg->stitch.MinOverlap, 10);
    // A folder that takes the file: written, and said so.
    EXPECT_TRUE(orx::writeSettings(orx::settingsFileName(dir.path().wstring()), *c, g));
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // A null `value` removes the variable for the duration of the scope, which is not the same as
    // setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied into a string before the change, because the pointer from `getenv` may no longer
        // be valid after `setenv` or `unsetenv`.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again rather than left behind empty.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty means the variable was unset, which an empty string alone could not express.
    std::optional<std::string> old_;
};

TEST(SettingsFile, FileLandsInTheConfigurationFolder)
{
    orx::test::TempDir xdg;
    // Declared after `xdg`, so the variable is restored before the temporary folder object is
    // destroyed.
    ScopedEnv env("XDG_CONFIG_HOME", xdg.path().c_str());
    const std::wstring folder = orx::defaultSettingsFolder();
    // The folder is returned with its trailing slash, and the slash is part of the comparison.
    EXPECT_EQ(folder, (xdg.path() / "Orravix2/").wstring());

    auto c = std::make_unique<_CONFIG>();
    _StoredGlobals g;
    orx::writeSettings(orx::settingsFileName(folder), *c, g);
    // The test never creates the subfolder itself, so finding the file there shows that it is made
    // on the way to writing.
    EXPECT_TRUE(std::filesystem::is_regular_file(xdg.path() / "Orravix2" / "Orravix.INIq"));
    EXPECT_FALSE(std::filesystem::exists(xdg.path() / "Orravix2" / "Orravix.INI"));
}

// An unset, empty or relative XDG_CONFIG_HOME must be ignored in favour of ".config" below HOME,
// in line with the XDG base directory rules, which accept absolute paths only.
TEST(SettingsFile, ConfigurationFolderFallsBackToHome)
{
    orx::test::TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    // The cast gives the list one common element type, since `nullptr` and string literals would
    // not deduce to the same one.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        // Lives for one pass of the loop, so each case starts from the original environment.
        ScopedEnv env("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(orx::defaultSettingsFolder(), (home.path() / ".config/Orravix2/").wstring()) << (xdg ? xdg : "unset");
    }
}

} // namespace
