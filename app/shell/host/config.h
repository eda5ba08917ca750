#pragma once
// The process-wide settings record `config` and its stitch block.
//
// Every field starts at zero (strings empty); the settings reader
// (settings_file.h) fills the defaults and the stored values. The processing
// core reaches the stitch block only through `orx::sconfig` (and slot 42 of
// the host callback table); every new document copies its defaults from it.
// GUI thread only.

#include <cstdint>
#include <string>

namespace orx {

// Stitch settings, in the order the core relies on. Percentages are whole
// percent; lengths in mm; colours 0xRRGGBB.
struct _STITCHCONFIG {
    int32_t MinOverlap = 0;          // Stitch/MinOverlap, 5..40
    int32_t MaxOverlap = 0;          // Stitch/MaxOverlap, 40..95
    int32_t MaxVertOffset = 0;       // Stitch/MaxVertOffset, 0..30
    int32_t Reserved0 = 0;           // fixed 0
    int32_t MinFocalSweepSize = 0;   // fixed 128: smallest reduced size of the single-row focal sweep
    int32_t MinOffsetSearchSize = 0; // fixed 64: smallest reduced size of the single-row offset search
    int32_t Adaptive = 0;            // Stitch/Adaptive (bool): adaptive blending of new documents
    int32_t AdaptiveMr = 0;          // Stitch/AdaptiveMr
    double FocalLength = 0;          // fixed 40.0: focal length of a new document
    double SensorWidth = 0;          // fixed 36.0
    double SensorHeight = 0;         // fixed 24.0
    double Horizon = 0;              // fixed 0.5: horizon position, fraction of the height
    int32_t Spherical = 0;           // fixed 0: spherical (1) or cylindrical (0)
    int32_t UseHorizon = 0;          // fixed 1
    int32_t SensorPreset = 0;        // fixed 1
    int32_t DocReserved = 0;         // fixed 0, copied into new documents
    // Fixed 1 each; the lens-correction modes copied into new documents.
    int32_t SRFalloffMode = 0;
    int32_t MRFalloffMode = 0;
    int32_t SRBarrelMode = 0;
    int32_t MRLensType = 0;
    int32_t AutoMatch = 0;           // Exposure/AutoMatch (bool)
    int32_t AutoCorrect = 0;         // Exposure/AutoCorrect (bool)
    int32_t ExposureReserved = 0;    // never set by the settings reader
    int32_t BicubicCrop = 0;         // Stitch/BicubicCrop (bool)
    int32_t BicubicPerspective = 0;  // Stitch/BicubicPerspective (bool)
    int32_t ConvergingVerticals = 0; // Stitch/ConvergingVerticals (bool)
    int32_t CheckConstraints = 0;    // Stitch/CheckConstraints (bool)
    int32_t TileDiffView = 0;        // fixed 0: difference view of the overlap tile preview
    int32_t PreviewBandFlag = 0;     // fixed 0: read by the preview band renderer
    int32_t DefaultDPI = 0;          // Stitch/DefaultDPI
    int32_t CropCompletion = 0;      // Stitch/CropCompletion, 0..2
    int32_t Background = 0;          // background of the working-area profile, 0xRRGGBB
    int32_t Detection = 0;           // Stitch/Detection, 0..3
    bool autoOptimize = false;       // Stitch/autoOptimize
    bool autoStrongDistortion = false; // Stitch/autoStrongDistortion
    uint8_t optimizeModeR = 0;       // Stitch/optimizeModeR (low 8 bits of the stored integer)
    uint8_t optimizeModeF = 0;       // Stitch/optimizeModeF (low 8 bits of the stored integer)
    int32_t PreviewPixels = 0;       // Images/Preview, 200,000..4,000,000 pixels
    bool OverlayTooltip = false;     // Form/OverlayTooltip
    int32_t MRHorizontalOnly = 0;    // fixed 0: horizontal-only moves of the 3D view's horizon handling
    int64_t ProcessId = 0;           // process identifier; names the temporary files
    int32_t Raw16Bit = 0;            // Raw/16Bit (bool)
    int32_t RawCameraWB = 0;         // Raw/CameraWB (bool)
    int32_t RawAutoWB = 0;           // Raw/AutoWB (bool)
    float RawBrightness = 0;         // Raw/Brightness (a double in the file)
    int32_t RawColorProfile = 0;     // Raw/ColorProfile
};

// The settings record. Wide strings hold folders with native separators.
struct _CONFIG {
    _CONFIG();
    ~_CONFIG();

    std::wstring LoadProjDir;        // RecentFiles/LoadProjDir
    std::wstring SaveProjDir;        // RecentFiles/SaveProjDir
    std::wstring ImportDir;          // RecentFiles/ImportDir
    std::wstring SaveImgDir;         // RecentFiles/SaveImgDir
    std::wstring QTVRSaveDir;        // RecentFiles/QTVRSaveDir
    std::wstring AppletSaveDir;      // RecentFiles/AppletSaveDir
    std::wstring ScreenSaverSaveDir; // RecentFiles/ScreenSaverSaveDir
    std::wstring SaveLayerDir;       // RecentFiles/SaveLayerDir
    std::wstring ProjectionSaveDir;  // not stored; set with the program's folders
    int32_t SaveFormat = 0;          // not stored; the JPEG format id once the formats are known
    int32_t UseWinTemp = 0;          // Temp/UseWinTemp (bool): use the system's temporary folder
    std::wstring TempDir;            // Temp/TempDir: the user's temporary folder
    std::wstring TempRoot;           // not stored: root of the temporary folder in use, trailing "/"
    std::wstring TempSub;            // not stored: "pano_temp/"
    std::wstring TempPath;           // not stored: TempRoot + TempSub and this run's folder there (slot 21)
    int32_t ScrQuality = 0;          // SCR/Quality
    bool ExifAutoRotate = true;      // ExifAutoRotate/Enabled
    bool KeepExif = false;           // Export/KeepExif
    bool UseImportAsExportDir = false; // UseImportAsExportDir/Enabled
    bool HiQualityMotion = true;     // QT/HiQualityMotion
    bool ScrDirect3D = false;        // SCR/Direct3D
    bool ScrFullscreen = false;      // SCR/Fullscreen
    bool AlphaChannel = false;       // Export/AlphaChannel
    bool SuggestNameFromSrc = false; // SuggestNameFromSrc/Enabled
    bool UseExifFocalLength = false; // UseExifFocalLength/Enabled
    bool AskForExifFL = false;       // AskForExifFL/Enabled
    bool PSphereXMP = true;          // PSphereXMP/Enabled
    int32_t ZoomMode = 0;            // not stored: zoom after a stitch, 2 full height, 1 full view
    int32_t CropMessage = 0;         // Stitch/CropMessage (bool)
    int32_t FormatsMessage = 0;      // Stitch/FormatsMessage (bool)
    bool RotShowRaster = false;      // Form/RotShowRaster
    bool RotCrop = false;            // Form/RotCrop
    bool ImportPreview = false;      // Import/Preview
    int32_t HideImageFrame = 0;      // not stored: no outline of the current image in the brightness mode
    _STITCHCONFIG stitch;            // reached through orx::sconfig
    std::wstring BitmapHotspotsDir;  // RecentFiles/BitmapHotspotsDir
    std::wstring OverlayBitmapDir;   // RecentFiles/OverlayBitmapDir
    int32_t AppletWinX = 0;          // Applet/WinX
    int32_t AppletWinY = 0;          // Applet/WinY
    int32_t AppletWinAdjust = 0;     // Applet/WinAdjust
    int32_t AppletJPEG = 0;          // Applet/JPEG
    int32_t AppletHTML5 = 0;         // Applet/HTML5 (bool)
    int32_t AppletHotspotColor = 0;  // Applet/HotspotColor, 0xRRGGBB
    int32_t AppletHotspotBorderColor = 0; // Applet/HotspotBorderColor, 0xRRGGBB
    int32_t AppletHotspotBlendFX = 0; // Applet/HotspotBlendFX
    int32_t MPSR = 0;                // Images/MPSR: megapixel limit of working copies
    bool ShowProjectDialog = false;  // Form/ShowProjectDialog
    bool FisheyeModeMessage = false; // Stitch/FisheyeModeMessage
    int32_t ImageManagerDockArea = 0; // ImageManager/DockArea
    int32_t ImageManagerWidth = 0;   // ImageManager/Width
    int32_t ImageManagerHeight = 0;  // ImageManager/Height
    int32_t ImageManagerPColumns = 0; // ImageManager/PColumns
    int32_t ImageManagerAColumns = 0; // ImageManager/AColumns
};

// The stitch block of `config`; the same address as slot 42 of the table.
extern _STITCHCONFIG* sconfig;

} // namespace orx

extern orx::_CONFIG config;
