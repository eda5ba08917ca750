/*
 * Reads and writes the program's settings in an INI file through QSettings. The iniRead and
 * iniWrite functions go through readValue and writeValue, which create a QSettings object for a
 * single key; a missing key gives the caller's default. readSettings fills a _CONFIG and a
 * _StoredGlobals, brings some values into range and calls optional steps at fixed points between
 * the keys. writeSettings stores the keys and learns of failed writes through the shared flag
 * g_writeFailed. Section and key names have to match in both functions, or a setting is lost at
 * the next start.
 */
#include "app/shell/host/settings_file.h"

#include "app/shell/host/pano_interface.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

namespace orx {

namespace {

QString qs(const wchar_t* s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

// Every INI path of the program gets a "q" appended before it is opened.
QString iniPath(const wchar_t* file)
{
    // Reads and writes both pass through here, so they meet in the same file: "a.INI" is opened as
    // "a.INIq".
    return qs(file) + QLatin1Char('q');
}

// Returns an invalid QVariant when the key is missing, which lets the callers tell a missing key
// from a stored 0, false or empty text.
QVariant readValue(const wchar_t* section, const wchar_t* key, const wchar_t* file)
{
    QSettings s(iniPath(file), QSettings::IniFormat);
    s.beginGroup(qs(section));
    QVariant v = s.value(qs(key));
    s.endGroup();
    return v;
}

// Set when a write could not reach the file; writeSettings reports it.
bool g_writeFailed = false;

void writeValue(const wchar_t* section, const wchar_t* key, const QVariant& value, const wchar_t* file)
{
    QSettings s(iniPath(file), QSettings::IniFormat);
    s.beginGroup(qs(section));
    s.setValue(qs(key), value);
    s.endGroup();
    // sync writes the change out now. Without it the write would wait until later, and status()
    // could not yet report a full disk or a read-only folder.
    s.sync();
    // The flag is only raised here, not lowered, so one failed key is remembered through later
    // ones that succeed.
    if (s.status() != QSettings::NoError)
        g_writeFailed = true;
}

// Needs lo <= hi; both bounds are allowed values. With 5 and 40, 3 gives 5, 40 stays and 50 gives
// 40.
int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Only a missing key gives def. A stored text that is not a number makes toInt return 0, so
// callers with a range must clamp or test the result.
int iniReadInteger(const wchar_t* section, const wchar_t* key, int def, const wchar_t* file)
{
    const QVariant v = readValue(section, key, file);
    return v.isValid() ? v.toInt() : def;
}

std::wstring iniReadString(const wchar_t* section, const wchar_t* key, const std::wstring& def, const wchar_t* file)
{
    const QVariant v = readValue(section, key, file);
    return v.isValid() ? v.toString().toStdWString() : def;
}

double iniReadFloat(const wchar_t* section, const wchar_t* key, double def, const wchar_t* file)
{
    // A hand-edited "nan" or "inf" counts as missing: NaN passes every clamp,
    // and turning either into an int is undefined.
    const QVariant v = readValue(section, key, file);
    const double d = v.isValid() ? v.toDouble() : def;
    return std::isfinite(d) ? d : def;
}

// QVariant turns stored text into false when it is empty, "0" or "false" in upper or lower case,
// and into true otherwise, so flags stored as 1 or 0 can be read too.
bool iniReadBool(const wchar_t* section, const wchar_t* key, bool def, const wchar_t* file)
{
    const QVariant v = readValue(section, key, file);
    return v.isValid() ? v.toBool() : def;
}

// Stored as decimal text: the colour 0xFFA040 appears in the file as 16752704.
void iniWriteInteger(const wchar_t* section, const wchar_t* key, int value, const wchar_t* file)
{
    writeValue(section, key, QString::number(value), file);
}

void iniWriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value, const wchar_t* file)
{
    writeValue(section, key, QString::fromStdWString(value), file);
}

void iniWriteFloat(const wchar_t* section, const wchar_t* key, double value, const wchar_t* file)
{
    writeValue(section, key, value, file);
}

void iniWriteBool(const wchar_t* section, const wchar_t* key, bool value, const wchar_t* file)
{
    writeValue(section, key, value, file);
}

std::wstring defaultSettingsFolder()
{
    // The folder a user-scope INI QSettings uses on Linux.
    QString base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, because the settings folder would then move with the
    // working directory. Unset and empty values also fall back to .config in the home folder.
    if (xdg && *xdg && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        base = QString::fromLocal8Bit(xdg);
    else
        base = QDir::homePath() + QStringLiteral("/.config");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return (QDir::toNativeSeparators(base) + QStringLiteral("Orravix2/")).toStdWString();
}

// Adds the separator only when it is missing. An empty folder gets none, since "/" would point at
// the root; the name is then relative to the working directory. The "q" is not part of the result,
// as iniPath adds it on opening.
std::wstring settingsFileName(const std::wstring& folder)
{
    std::wstring f = folder;
    if (!f.empty() && f.back() != L'/')
        f += L'/';
    return f + L"Orravix.INI";
}

// Used by readSettings when no applyWorkSpaceProfile step is given. Profile 0 and unknown numbers
// give white.
unsigned workSpaceBackground(int profile)
{
    switch (profile) {
    case 1: return 0x444444;
    case 2: return 0x000000;
    default: return 0xFFFFFF;
    }
}

// Fills cfg and g in place, key by key, so a missing file gives the defaults. The order matters
// for the steps: each runs in the middle and sees new values only in fields assigned above it.
// Fields that get no value here, such as SaveFormat and TempRoot, keep what they held.
void readSettings(const std::wstring& fileName, _CONFIG& cfg, _StoredGlobals& g,
                  const std::wstring& homeDir, const SettingsReadSteps& steps)
{
    const wchar_t* file = fileName.c_str();
    auto readInt = [file](const wchar_t* s, const wchar_t* k, int d) { return iniReadInteger(s, k, d, file); };
    auto readBool = [file](const wchar_t* s, const wchar_t* k, bool d) { return iniReadBool(s, k, d, file); };
    auto readFlag = [file](const wchar_t* s, const wchar_t* k, bool d) { return int32_t(iniReadBool(s, k, d, file) ? 1 : 0); };
    auto readStr = [file](const wchar_t* s, const wchar_t* k, const std::wstring& d) { return iniReadString(s, k, d, file); };
    _STITCHCONFIG& sc = cfg.stitch;

    sc.ProcessId = QCoreApplication::applicationPid();

    int profile = readInt(L"Form", L"WorkSpaceProfile", 1);
    // A missing key gives profile 1, but a number out of range gives 0: a stored 7 becomes 0,
    // which is white in workSpaceBackground. The corrected number is kept, and writeSettings
    // stores that one.
    if (profile < 0 || profile > 2)
        profile = 0;
    g.workSpaceProfile = profile;
    sc.Background = int32_t(steps.applyWorkSpaceProfile ? steps.applyWorkSpaceProfile(profile)
                                                        : workSpaceBackground(profile));

    cfg.LoadProjDir = readStr(L"RecentFiles", L"LoadProjDir", homeDir);
    cfg.SaveProjDir = readStr(L"RecentFiles", L"SaveProjDir", homeDir);
    cfg.ImportDir = readStr(L"RecentFiles", L"ImportDir", homeDir);
    cfg.SaveImgDir = readStr(L"RecentFiles", L"SaveImgDir", homeDir);
    cfg.QTVRSaveDir = readStr(L"RecentFiles", L"QTVRSaveDir", homeDir);
    cfg.AppletSaveDir = readStr(L"RecentFiles", L"AppletSaveDir", homeDir);
    cfg.ScreenSaverSaveDir = readStr(L"RecentFiles", L"ScreenSaverSaveDir", homeDir);
    cfg.SaveLayerDir = readStr(L"RecentFiles", L"SaveLayerDir", homeDir);
    cfg.BitmapHotspotsDir = readStr(L"RecentFiles", L"BitmapHotspotsDir", homeDir);
    cfg.OverlayBitmapDir = readStr(L"RecentFiles", L"OverlayBitmapDir", homeDir);

    cfg.UseWinTemp = readFlag(L"Temp", L"UseWinTemp", true);
    cfg.ShowProjectDialog = readBool(L"Form", L"ShowProjectDialog", true);
    // The default ends in "/" even when homeDir does not; a stored TempDir is used as it is.
    std::wstring tempDefault = homeDir;
    if (tempDefault.empty() || tempDefault.back() != L'/')
        tempDefault += L'/';
    cfg.TempDir = readStr(L"Temp", L"TempDir", tempDefault);
    // Runs once UseWinTemp and TempDir are known. Fields read further down still hold their
    // earlier values at this point.
    if (steps.afterTempDir)
        steps.afterTempDir();
    cfg.ZoomMode = 2;

    cfg.CropMessage = readFlag(L"Stitch", L"CropMessage", true);
    cfg.FormatsMessage = readFlag(L"Stitch", L"FormatsMessage", true);
    cfg.FisheyeModeMessage = readBool(L"Stitch", L"FisheyeModeMessage", true);
    cfg.ExifAutoRotate = readBool(L"ExifAutoRotate", L"Enabled", true);
    cfg.KeepExif = readBool(L"Export", L"KeepExif", false);
    cfg.UseImportAsExportDir = readBool(L"UseImportAsExportDir", L"Enabled", false);
    cfg.SuggestNameFromSrc = readBool(L"SuggestNameFromSrc", L"Enabled", false);
    cfg.UseExifFocalLength = readBool(L"UseExifFocalLength", L"Enabled", false);
    cfg.AskForExifFL = readBool(L"AskForExifFL", L"Enabled", false);
    cfg.PSphereXMP = readBool(L"PSphereXMP", L"Enabled", true);

    cfg.AppletWinX = readInt(L"Applet", L"WinX", 1024);
    cfg.AppletWinY = readInt(L"Applet", L"WinY", 540);
    cfg.AppletWinAdjust = readInt(L"Applet", L"WinAdjust", 1);
    cfg.AppletJPEG = readInt(L"Applet", L"JPEG", 80);
    cfg.AppletHTML5 = readFlag(L"Applet", L"HTML5", true);
    cfg.AppletHotspotColor = readInt(L"Applet", L"HotspotColor", 0xFFA040);
    cfg.AppletHotspotBorderColor = readInt(L"Applet", L"HotspotBorderColor", 0xFFFF00);
    cfg.AppletHotspotBlendFX = readInt(L"Applet", L"HotspotBlendFX", 3);

    cfg.ScrQuality = readInt(L"SCR", L"Quality", 4);
    cfg.HiQualityMotion = readBool(L"QT", L"HiQualityMotion", true);
    cfg.ScrDirect3D = readBool(L"SCR", L"Direct3D", true);
    cfg.ScrFullscreen = readBool(L"SCR", L"Fullscreen", false);
    cfg.AlphaChannel = readBool(L"Export", L"AlphaChannel", false);
    cfg.RotShowRaster = readBool(L"Form", L"RotShowRaster", false);
    cfg.RotCrop = readBool(L"Form", L"RotCrop", false);
    cfg.ImportPreview = readBool(L"Import", L"Preview", true);
    sc.OverlayTooltip = readBool(L"Form", L"OverlayTooltip", true);

    cfg.MPSR = readInt(L"Images", L"MPSR", 3);
    // A stored 100000 becomes 200000, and so does text that is not a number, since it reads as 0.
    sc.PreviewPixels = clampInt(readInt(L"Images", L"Preview", 600000), 200000, 4000000);

    sc.Raw16Bit = readFlag(L"Raw", L"16Bit", true);
    sc.RawCameraWB = readFlag(L"Raw", L"CameraWB", true);
    sc.RawAutoWB = readFlag(L"Raw", L"AutoWB", true);
    sc.RawBrightness = float(iniReadFloat(L"Raw", L"Brightness", 1.0, file));
    sc.RawColorProfile = readInt(L"Raw", L"ColorProfile", 1);

    cfg.ImageManagerDockArea = readInt(L"ImageManager", L"DockArea", 2);
    cfg.ImageManagerWidth = readInt(L"ImageManager", L"Width", 398);
    cfg.ImageManagerHeight = readInt(L"ImageManager", L"Height", 216);
    cfg.ImageManagerPColumns = readInt(L"ImageManager", L"PColumns", 3);
    cfg.ImageManagerAColumns = readInt(L"ImageManager", L"AColumns", 7);

    // The two ranges meet at 40, so MinOverlap cannot exceed MaxOverlap whatever the file holds: a
    // stored 50 and 20 both become 40.
    sc.MinOverlap = clampInt(readInt(L"Stitch", L"MinOverlap", 10), 5, 40);
    sc.MaxOverlap = clampInt(readInt(L"Stitch", L"MaxOverlap", 70), 40, 95);
    sc.MaxVertOffset = clampInt(readInt(L"Stitch", L"MaxVertOffset", 10), 0, 30);
    // From here to MRLensType the values are constants. They have no key, so editing the file does
    // not change them, and writeSettings does not store them.
    sc.Reserved0 = 0;
    sc.MinFocalSweepSize = 128;
    sc.MinOffsetSearchSize = 64;
    sc.FocalLength = 40.0;
    sc.SensorWidth = 36.0;
    sc.SensorHeight = 24.0;
    sc.Horizon = 0.5;
    sc.Spherical = 0;
    sc.UseHorizon = 1;
    sc.SensorPreset = 1;
    sc.DocReserved = 0;
    sc.SRFalloffMode = 1;
    sc.MRFalloffMode = 1;
    sc.SRBarrelMode = 1;
    sc.MRLensType = 1;

    sc.AutoMatch = readFlag(L"Exposure", L"AutoMatch", true);
    sc.AutoCorrect = readFlag(L"Exposure", L"AutoCorrect", true);
    sc.BicubicCrop = readFlag(L"Stitch", L"BicubicCrop", false);
    sc.CropCompletion = readInt(L"Stitch", L"CropCompletion", 0);
    // An unknown value returns to the default 0 instead of the nearest bound: 5 becomes 0 here,
    // while Detection below turns 5 into 3.
    if (sc.CropCompletion < 0 || sc.CropCompletion > 2)
        sc.CropCompletion = 0;
    sc.BicubicPerspective = readFlag(L"Stitch", L"BicubicPerspective", false);
    sc.ConvergingVerticals = readFlag(L"Stitch", L"ConvergingVerticals", false);
    sc.CheckConstraints = readFlag(L"Stitch", L"CheckConstraints", true);
    sc.TileDiffView = 0;
    sc.PreviewBandFlag = 0;
    sc.MRHorizontalOnly = 0;

    sc.DefaultDPI = readInt(L"Stitch", L"DefaultDPI", 72);
    sc.Adaptive = readFlag(L"Stitch", L"Adaptive", true);
    sc.AdaptiveMr = readInt(L"Stitch", L"AdaptiveMr", 100);
    sc.Detection = clampInt(readInt(L"Stitch", L"Detection", 1), 0, 3);
    sc.autoOptimize = readBool(L"Stitch", L"autoOptimize", true);
    sc.autoStrongDistortion = readBool(L"Stitch", L"autoStrongDistortion", true);
    // The mask keeps the low 8 bits before the value narrows: 257 becomes 1 and -1 becomes 255.
    // The next writeSettings then stores the shortened number.
    sc.optimizeModeR = uint8_t(readInt(L"Stitch", L"optimizeModeR", 0) & 0xFF);
    sc.optimizeModeF = uint8_t(readInt(L"Stitch", L"optimizeModeF", 1) & 0xFF);
    // The colour-management switches and overlapVals in g are not read yet when this step runs.
    if (steps.afterStitchKeys)
        steps.afterStitchKeys();

    g.cmsEnabled = readBool(L"ColorManagement", L"cmsEnabled", true);
    // Read as an integer of which only the low byte counts: 2 switches it on, 256 switches it off.
    g.displayTransformEnabled = (readInt(L"ColorManagement", L"displayCMSEnabled", 1) & 0xFF) != 0;

    // Only the first two entries come from the file; the other four are fixed and not stored.
    g.overlapVals[0] = clampInt(readInt(L"Stitch", L"MinTileSize", 16), 8, 32);
    g.overlapVals[1] = clampInt(readInt(L"Stitch", L"Iterations", 6), 2, 8);
    g.overlapVals[2] = 66;
    g.overlapVals[3] = 9;
    g.overlapVals[4] = 2;
    g.overlapVals[5] = 1;
}

// The rectangle is filled even when maximised is true, so the caller also gets the stored normal
// size. With no file the result is 800 x 600 at 0, 0, maximised.
_WindowGeometry readWindowGeometry(const std::wstring& fileName)
{
    const wchar_t* file = fileName.c_str();
    _WindowGeometry w;
    w.top = iniReadInteger(L"Form", L"Top", 0, file);
    w.left = iniReadInteger(L"Form", L"Left", 0, file);
    w.width = iniReadInteger(L"Form", L"Width", 800, file);
    w.height = iniReadInteger(L"Form", L"Height", 600, file);
    w.maximised = iniReadBool(L"Form", L"InitMax", true, file);
    return w;
}

// Writes and syncs each key separately and goes on after a failure, so the remaining keys are
// still tried and there is one message at the end. `window` may be null; the window keys in the
// file then stay as they are.
bool writeSettings(const std::wstring& fileName, const _CONFIG& cfg, const _StoredGlobals& g,
                   const _WindowGeometry* window)
{
    // Clears a failure left by an earlier iniWrite call, which would otherwise be reported as one
    // of this run.
    g_writeFailed = false;
    const wchar_t* file = fileName.c_str();
    auto writeInt = [file](const wchar_t* s, const wchar_t* k, int v) { iniWriteInteger(s, k, v, file); };
    auto writeBool = [file](const wchar_t* s, const wchar_t* k, bool v) { iniWriteBool(s, k, v, file); };
    auto writeStr = [file](const wchar_t* s, const wchar_t* k, const std::wstring& v) { iniWriteString(s, k, v, file); };
    const _STITCHCONFIG& sc = cfg.stitch;

    if (window) {
        // Skipping the rectangle while maximised keeps the last normal one in the file: 900 x 700
        // saved earlier is still there for readWindowGeometry.
        if (!window->maximised) {
            writeInt(L"Form", L"Top", window->top);
            writeInt(L"Form", L"Left", window->left);
            writeInt(L"Form", L"Width", window->width);
            writeInt(L"Form", L"Height", window->height);
        }
        writeBool(L"Form", L"InitMax", window->maximised);
    }
    writeInt(L"Form", L"WorkSpaceProfile", g.workSpaceProfile);

    writeStr(L"RecentFiles", L"LoadProjDir", cfg.LoadProjDir);
    writeStr(L"RecentFiles", L"SaveProjDir", cfg.SaveProjDir);
    writeStr(L"RecentFiles", L"ImportDir", cfg.ImportDir);
    writeStr(L"RecentFiles", L"SaveImgDir", cfg.SaveImgDir);
    writeStr(L"RecentFiles", L"QTVRSaveDir", cfg.QTVRSaveDir);
    writeStr(L"RecentFiles", L"AppletSaveDir", cfg.AppletSaveDir);
    writeStr(L"RecentFiles", L"ScreenSaverSaveDir", cfg.ScreenSaverSaveDir);
    writeStr(L"RecentFiles", L"SaveLayerDir", cfg.SaveLayerDir);
    writeStr(L"RecentFiles", L"BitmapHotspotsDir", cfg.BitmapHotspotsDir);
    writeStr(L"RecentFiles", L"OverlayBitmapDir", cfg.OverlayBitmapDir);

    // Flags held as int32_t are compared with 0, so any non-zero value is stored as true.
    writeBool(L"Temp", L"UseWinTemp", cfg.UseWinTemp != 0);
    writeStr(L"Temp", L"TempDir", cfg.TempDir);
    writeBool(L"Form", L"ShowProjectDialog", cfg.ShowProjectDialog);
    writeBool(L"Stitch", L"CropMessage", cfg.CropMessage != 0);
    writeBool(L"Stitch", L"FormatsMessage", cfg.FormatsMessage != 0);
    writeBool(L"Stitch", L"FisheyeModeMessage", cfg.FisheyeModeMessage);

    writeBool(L"ExifAutoRotate", L"Enabled", cfg.ExifAutoRotate);
    writeBool(L"Export", L"KeepExif", cfg.KeepExif);
    writeBool(L"UseImportAsExportDir", L"Enabled", cfg.UseImportAsExportDir);
    writeBool(L"SuggestNameFromSrc", L"Enabled", cfg.SuggestNameFromSrc);
    writeBool(L"UseExifFocalLength", L"Enabled", cfg.UseExifFocalLength);
    writeBool(L"PSphereXMP", L"Enabled", cfg.PSphereXMP);
    writeBool(L"AskForExifFL", L"Enabled", cfg.AskForExifFL);
    writeBool(L"QT", L"HiQualityMotion", cfg.HiQualityMotion);

    writeInt(L"Applet", L"WinX", cfg.AppletWinX);
    writeInt(L"Applet", L"WinY", cfg.AppletWinY);
    writeInt(L"Applet", L"WinAdjust", cfg.AppletWinAdjust);
    writeInt(L"Applet", L"JPEG", cfg.AppletJPEG);
    writeBool(L"Applet", L"HTML5", cfg.AppletHTML5 != 0);
    writeInt(L"Applet", L"HotspotColor", cfg.AppletHotspotColor);
    writeInt(L"Applet", L"HotspotBorderColor", cfg.AppletHotspotBorderColor);
    writeInt(L"Applet", L"HotspotBlendFX", cfg.AppletHotspotBlendFX);

    writeInt(L"SCR", L"Quality", cfg.ScrQuality);
    writeBool(L"SCR", L"Direct3D", cfg.ScrDirect3D);
    writeBool(L"SCR", L"Fullscreen", cfg.ScrFullscreen);
    writeBool(L"Form", L"RotShowRaster", cfg.RotShowRaster);
    writeBool(L"Form", L"RotCrop", cfg.RotCrop);
    writeBool(L"Export", L"AlphaChannel", cfg.AlphaChannel);
    writeBool(L"Import", L"Preview", cfg.ImportPreview);
    writeBool(L"Form", L"OverlayTooltip", sc.OverlayTooltip);
    writeInt(L"Images", L"Preview", sc.PreviewPixels);
    writeInt(L"Images", L"MPSR", cfg.MPSR);

    writeBool(L"Raw", L"16Bit", sc.Raw16Bit != 0);
    writeBool(L"Raw", L"CameraWB", sc.RawCameraWB != 0);
    writeBool(L"Raw", L"AutoWB", sc.RawAutoWB != 0);
    // Widening is exact, so the file shows the float's own value: 1.1 appears as about 1.10000002
    // and narrows to the same float in readSettings.
    iniWriteFloat(L"Raw", L"Brightness", double(sc.RawBrightness), file);
    writeInt(L"Raw", L"ColorProfile", sc.RawColorProfile);

    writeInt(L"ImageManager", L"DockArea", cfg.ImageManagerDockArea);
    writeInt(L"ImageManager", L"Width", cfg.ImageManagerWidth);
    writeInt(L"ImageManager", L"Height", cfg.ImageManagerHeight);
    writeInt(L"ImageManager", L"PColumns", cfg.ImageManagerPColumns);
    writeInt(L"ImageManager", L"AColumns", cfg.ImageManagerAColumns);

    writeInt(L"Stitch", L"MinOverlap", sc.MinOverlap);
    writeInt(L"Stitch", L"MaxOverlap", sc.MaxOverlap);
    writeInt(L"Stitch", L"MaxVertOffset", sc.MaxVertOffset);
    writeInt(L"Stitch", L"MinTileSize", g.overlapVals[0]);
    writeInt(L"Stitch", L"Iterations", g.overlapVals[1]);
    writeBool(L"Exposure", L"AutoMatch", sc.AutoMatch != 0);
    writeBool(L"Exposure", L"AutoCorrect", sc.AutoCorrect != 0);
    writeBool(L"Stitch", L"BicubicCrop", sc.BicubicCrop != 0);
    writeInt(L"Stitch", L"CropCompletion", sc.CropCompletion);
    writeBool(L"Stitch", L"BicubicPerspective", sc.BicubicPerspective != 0);
    writeBool(L"Stitch", L"ConvergingVerticals", sc.ConvergingVerticals != 0);
    writeBool(L"Stitch", L"CheckConstraints", sc.CheckConstraints != 0);
    writeInt(L"Stitch", L"DefaultDPI", sc.DefaultDPI);
    writeBool(L"Stitch", L"Adaptive", sc.Adaptive != 0);
    writeInt(L"Stitch", L"AdaptiveMr", sc.AdaptiveMr);
    writeInt(L"Stitch", L"Detection", sc.Detection);
    writeBool(L"Stitch", L"autoOptimize", sc.autoOptimize);
    writeBool(L"Stitch", L"autoStrongDistortion", sc.autoStrongDistortion);
    writeInt(L"Stitch", L"optimizeModeR", sc.optimizeModeR);
    writeInt(L"Stitch", L"optimizeModeF", sc.optimizeModeF);

    writeBool(L"ColorManagement", L"cmsEnabled", g.cmsEnabled);
    // Written as 1 or 0 rather than as a bool, matching readSettings, which fetches this key as an
    // integer.
    writeInt(L"ColorManagement", L"displayCMSEnabled", g.displayTransformEnabled ? 1 : 0);
    if (!g_writeFailed)
        return true;
    // The table pointer is null until initPanoInterface has run; before that the only report is
    // the false result. The German message tells the user that the settings could not be saved.
    if (PanoInterface && PanoInterface->messageBoxError)
        PanoInterface->messageBoxError(L"Die Einstellungen konnten nicht gespeichert werden.", L"Fehler");
    return false;
}

} // namespace orx
