#pragma once
// Viewer settings of a package: how the web viewer looks and behaves, its
// start view, and the type and output scale chosen for the export. The
// globals are process-wide and used on the GUI thread only.

#include <cstdint>
#include <string>

namespace orx {

struct _VXQTVRRecord;

struct _AppletToolbarRecord {
    int32_t layout = 0;
    int32_t position = 0;  // 0..8, see getToolbarPosition
    int32_t design = 0;
    bool playButton = false;
    int32_t buttonWidth = 0;   // pixels
    int32_t buttonHeight = 0;  // pixels
    bool fullscreenButton = false;
    bool dpiDependent = false;
    bool touchZoomButtonsOnly = false;
};

struct _AppletConfigRecord {
    int32_t borderColor = 0;  // colours are 0xRRGGBB
    bool showBorder = false;
    int32_t textColor = 0;
    int32_t shadowColor = 0;
    bool showHotspots = false;
    int32_t mouseMode = 0;  // 0 move, 1 drag
    int32_t touchMode = 0;
    bool showToolbar = false;
    _AppletToolbarRecord toolbar;
    std::wstring progressText;  // "%d" stands for the percentage
    std::wstring title;
    bool autoPlay = false;
    double panRate = 0.0;
    double tiltRate = 0.0;
    double zoomRate = 0.0;
    int32_t restart = 0;  // seconds
    std::string lang;     // "de", "en", "fr" or "tr"
    std::wstring logoFileName;  // derived from logoImage when a package is written
    std::wstring logoImage;     // full path; empty: no logo
    std::wstring logoURL;
    std::wstring sound;          // full path; empty: no sound
    std::wstring soundFileName;  // derived from sound when a package is written
};

// Start view and zoom limits, degrees.
struct _FovSettings {
    double minHfov = 0.0;
    double maxHfov = 0.0;
    double pan = 0.0;
    double tilt = 0.0;
    double hfov = 0.0;
};

struct appletparams {
    int32_t type = 0;    // 0 interactive 3D panorama, 1 flat zoom image
    int32_t scale = 0;   // percent, 100, 95 ... 10
    int32_t width = 0, height = 0;
    int32_t scaledWidth = 0, scaledHeight = 0;  // size the tiles are written in
};

extern _AppletConfigRecord aconfig;
extern _AppletConfigRecord backup_aconfig;
extern _FovSettings fovconfig;
extern _FovSettings backup_fovconfig;
extern appletparams applet_params;

// Sets aconfig to the defaults; the viewer language follows the translation
// of "Abbrechen" in the loaded catalogue.
void initAppletConfig();
// Sets fovconfig from the stored start view of parcd, or computes one from
// the panorama's extents when none is stored (viewHfov <= 0).
void initFovConfig();
// The start-view rule of initFovConfig applied to any record.
_FovSettings startViewFor(const _VXQTVRRecord& record);
// Recomputes scaledWidth/scaledHeight from scale (integer division).
void updateScaledSize(appletparams& params);

std::string WStringToStringAscii(const std::wstring& text);
std::wstring StringToWStringAscii(const std::string& text);

} // namespace orx
