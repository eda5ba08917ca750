#pragma once
// The settings file and the INI helpers behind it.
//
// The settings file is "Orravix.INI" in the per-user folder "Orravix2"; like
// every INI file of the program its name on disk carries an appended "q"
// ("Orravix.INIq"): the helpers append it, callers pass the name without it.
// Each helper opens the file, reads or writes one value and closes it again
// (QSettings in INI format). Integers are stored as decimal text, booleans as
// true/false, floating-point values as numbers. Clamps apply only when
// reading; values set in memory are written back as they are.
// GUI thread only: the helpers are not meant for concurrent use.

#include "app/shell/host/config.h"

#include <functional>
#include <string>

namespace orx {

// Reading: the value converted by the framework when the key exists (a
// non-numeric integer or double reads as 0; a boolean text is true unless
// empty, "0" or "false"), otherwise the default. Writing failures are not
// reported. `file` is the path without the appended "q".
int iniReadInteger(const wchar_t* section, const wchar_t* key, int def, const wchar_t* file);
std::wstring iniReadString(const wchar_t* section, const wchar_t* key, const std::wstring& def, const wchar_t* file);
double iniReadFloat(const wchar_t* section, const wchar_t* key, double def, const wchar_t* file);
bool iniReadBool(const wchar_t* section, const wchar_t* key, bool def, const wchar_t* file);
void iniWriteInteger(const wchar_t* section, const wchar_t* key, int value, const wchar_t* file);
void iniWriteString(const wchar_t* section, const wchar_t* key, const std::wstring& value, const wchar_t* file);
void iniWriteFloat(const wchar_t* section, const wchar_t* key, double value, const wchar_t* file);
void iniWriteBool(const wchar_t* section, const wchar_t* key, bool value, const wchar_t* file);

// The per-user folder, ending in "/": on Linux $XDG_CONFIG_HOME (when set to
// an absolute path), else ~/.config, followed by "Orravix2/". The folder is
// not created here.
std::wstring defaultSettingsFolder();
// folder + "Orravix.INI" (without the "q" the helpers append).
std::wstring settingsFileName(const std::wstring& folder);

// Values of other modules' globals that live in the same file. The main
// window copies them into the working-area colours, the overlap tile values
// and the colour-management switches after reading, and back before writing.
struct _StoredGlobals {
    int workSpaceProfile = 1;                    // Form/WorkSpaceProfile, 0..2
    int overlapVals[6] = {16, 6, 66, 9, 2, 1};   // Stitch/MinTileSize, Stitch/Iterations, four fixed
    bool cmsEnabled = true;                      // ColorManagement/cmsEnabled
    bool displayTransformEnabled = true;         // ColorManagement/displayCMSEnabled
};

// Main-window geometry, read at every show and written at close.
struct _WindowGeometry {
    int top = 0;
    int left = 0;
    int width = 800;
    int height = 600;
    bool maximised = true;
};

// Steps of the main window that run between keys while the file is read.
struct SettingsReadSteps {
    // The background colour (0xRRGGBB) of a working-area profile; the main
    // window applies the profile here. Unset: the built-in profile colours.
    std::function<unsigned(int profile)> applyWorkSpaceProfile;
    // After Temp/TempDir: prepare the temporary folder.
    std::function<void()> afterTempDir;
    // After the stitch keys up to optimizeModeF: start the disk-streamed store.
    std::function<void()> afterStitchKeys;
};

// Background of the working-area profiles 0 (white), 1 (dark grey) and
// 2 (black); any other profile counts as 0.
unsigned workSpaceBackground(int profile);

// Fills `cfg` and `globals` from the settings file, key by key, in the order
// the main window's constructor needs; missing keys give the defaults.
// `homeDir` (native separators, trailing "/") is the start value of the
// recent folders and the temporary folder.
void readSettings(const std::wstring& file, _CONFIG& cfg, _StoredGlobals& globals,
                  const std::wstring& homeDir, const SettingsReadSteps& steps = {});

// Window geometry from the Form section (defaults 800 x 600 at (0, 0), maximised).
_WindowGeometry readWindowGeometry(const std::wstring& file);

// Writes every stored key. With a geometry, Form/Top, Left, Width and Height
// are written only when the window is not maximised, then Form/InitMax.
// False, after an error box (callback slot 9), when the file could not be
// written (read-only file or folder, full disk).
bool writeSettings(const std::wstring& file, const _CONFIG& cfg, const _StoredGlobals& globals,
                   const _WindowGeometry* window = nullptr);

} // namespace orx
