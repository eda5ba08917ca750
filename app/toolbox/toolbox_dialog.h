#pragma once
// ToolboxDialog: the one floating tool window of the program (global
// `Toolbox`), created by the main window with the main window as parent.
// It edits the document of the active project window and shows one panel
// at a time, chosen by the project window's edit mode; the frame around the
// panel holds the help banner and the step buttons of the workflow.
//
// The panels keep no document state: every handler writes into the active
// document and refreshes the shown panel through FormUpdate, which holds
// `updating` while it fills the controls. Every handler does nothing without
// an active project window. GUI thread only.

#include "core/editing/hotspot_placement.h"
#include "core/document/config/pano_config.h"
#include "ui_alignmrwidget.h"
#include "ui_alignwidget.h"
#include "ui_blendwidget.h"
#include "ui_detailswidget.h"
#include "ui_exposurewidget.h"
#include "ui_focalwidget.h"
#include "ui_horizonwidget.h"
#include "ui_hotspotswidget.h"
#include "ui_insertgraphicswidget.h"
#include "ui_renderwidget.h"
#include "ui_toolboxdialog.h"

#include <QDialog>
#include <QList>
#include <QProxyStyle>

#include <functional>
#include <string>

class MDIChildWin;
class QAction;
class QMenu;
class QTimer;

namespace orx {
class Overlap;
class PanoramaBase;
class PanoramaMultiRow;
struct _LayerImage;
struct _digicam;
struct myHotSpot;
} // namespace orx

// Shows the icons of a menu at 32 x 32 pixels.
class MyIconStyle : public QProxyStyle {
public:
    MyIconStyle() : QProxyStyle() {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// The project the tool window works on: the active project window and its
// document (both null when there is none; a test may give a document alone,
// and then every step that needs the window is skipped).
struct ToolboxTarget {
    MDIChildWin* window = nullptr;
    orx::PanoramaBase* doc = nullptr;
    explicit operator bool() const { return doc != nullptr; }
};

// The two members of the hotspot mouse handler that the panel sets.
using HotspotPlacement = orx::HotspotPlacement;

// What the tool window asks of the main window and of parts not built into
// it. Unset ends do nothing (the camera editor and the file choices then
// choose nothing).
struct ToolboxHooks {
    std::function<ToolboxTarget()> target; // unset: the active project window
    std::function<void()> disableAll;
    std::function<void()> enableAll;
    std::function<void()> updateControls;
    std::function<void()> stitch360;
    std::function<void()> stitchPartial;
    std::function<void()> formatLimitMessage;
    std::function<std::wstring(orx::PanoramaBase*)> suggestNameFromSource;
    // The camera data editor on `camera`; true when it was accepted.
    std::function<bool(QWidget* parent, orx::_digicam* camera)> editCamera;
    // The crop-circle editor on the active document.
    std::function<void(QWidget* parent)> editCropCircles;
    // The viewer export dialog: the chosen HTML page, empty when none.
    std::function<std::wstring(orx::PanoramaBase*, QWidget* parent, int width, int height)> viewerExportDialog;
    // Writes the viewer package from a disk-rendered image.
    std::function<void(orx::PanoramaBase*, void* image, int kind)> viewerSaveImage;
    // Turns every pose of a multi-row panorama by 90, 180 or 270 degrees of
    // roll, or levels it (0).
    std::function<void(orx::PanoramaMultiRow*, int turn)> turnMultiRow;
    // The active project window's hotspot handler, null when another handler is active.
    std::function<HotspotPlacement*()> hotspotPlacement;
};
ToolboxHooks& toolboxHooks();

class ToolboxDialog : public QDialog, public Ui_ToolboxDialog {
    Q_OBJECT
public:
    // `editActions`: the main window's nine edit actions for the render
    // panel's edit-mode menu, in menu order (fewer are allowed in tests).
    explicit ToolboxDialog(QWidget* parent, const QList<QAction*>& editActions = {});
    ~ToolboxDialog() override;

    void SetMode(int mode, bool a, bool b, int subtype);
    void setCurrentPanel(QWidget* panel);
    void adjustSize();
    void SetDetailed(bool detailed);
    void SetOverlap(int index, bool scroll);
    void FormUpdate();
    static QString ShortenString(QWidget* widget, QString text, int width);
    static void UpdateColorButton(QPushButton* button, QColor colour);

    // Focal panel.
    void UpdateCamBox();
    void UpdateHFovLabel();
    // Crop and render panel.
    void UpdateCropBar();
    void UpdateCropWidthHeight();
    void UpdateCropLabel();
    void InitCropSize(bool force);
    void initRenderBox(bool force);
    void diskRenderOutput(int width, int height);
    void renderSideEdited(int value, bool width);
    void setPairOffset(int value, bool horizontal);
    // Focal presets (names in UTF-8). saveSetting is false when there is no
    // project, no per-user folder, the folder cannot be made or the file
    // does not read back with every key; loadSetting is false without a
    // project or per-user folder (a missing file gives the defaults).
    bool saveSetting(std::string name);
    bool loadSetting(std::string name);
    // The preset file of a name, without the "q" the INI helpers append.
    static std::wstring presetFile(const std::string& name);
    // A name as it becomes a file: "/" and "\" turned into "_".
    static QString presetName(QString name);

    // The lens index 0..4 of a single-row lens type and back (2 is never a
    // single-row type).
    static int lensIndexOfSingleRowType(int type) { return type < 2 ? type : type - 1; }
    static int singleRowTypeOfLensIndex(int index) { return index < 2 ? index : index + 1; }
    // The search range the EXIF focal length f (mm) suggests.
    static int searchRangeForFocal(double f, bool multiRow);
    // Output megapixels of a width and a height without border rows.
    static double megapixels(int width, int height) { return double(width) * double(height) / 1000000.0; }
    static constexpr double kMemoryRenderLimitMP = 400.0;
    // The manual blend band of an overlap of width W (W > 0) from the
    // width slider (percent of W) or the position slider (percent of the
    // free width W - band).
    struct BlendBand {
        int start = 0, end = 0;
        bool positionEnabled = false;
    };
    static BlendBand blendBandForWidth(int W, int widthPercent, int positionPercent);
    static BlendBand blendBandForPosition(int W, int start, int end, int positionPercent);
    // The tile after (forward) or before tile a in reading order (rows by
    // top, then by left); -1 when there is none.
    static int nextTile(const orx::Overlap& o, int a, bool forward);
    // Clears a fixed text field of `size` bytes and copies the UTF-8 text in,
    // cut at a character boundary so that the closing zero fits; the bytes copied.
    static size_t copyCut(char* field, size_t size, const QString& text);
    // The effect box's index and the hotspot transition (1 blend, 2 zoom in, 3 both).
    static int transitionOfEffectIndex(int index);
    static int effectIndexOfTransition(int transition);
    // The largest scale of a flat layer: a fraction of the panorama's width.
    static double flatLayerLimit(bool multiRow, bool full360, int width, int height);
    static constexpr int kMaxHotspots = 250;

    void setVisible(bool visible) override;

    QWidget* focalPanel = nullptr;
    QWidget* blendPanel = nullptr;
    QWidget* alignPanel = nullptr;
    QWidget* alignMrPanel = nullptr;
    QWidget* hotspotsPanel = nullptr;
    QWidget* exposurePanel = nullptr;
    QWidget* detailsPanel = nullptr;
    QWidget* renderPanel = nullptr;
    QWidget* horizonPanel = nullptr;
    QWidget* graphicsPanel = nullptr;
    Ui_focalWidget focal;
    Ui_blendWidget blend;
    Ui_alignWidget align;
    Ui_alignMrWidget alignMr;
    Ui_exposureWidget exposure;
    Ui_detailsWidget details;
    Ui_renderWidget render;
    Ui_horizonWidget horizon;
    Ui_hotspotsWidget hotspots;
    Ui_insertGraphicsWidget graphics;

    QWidget* currentPanel = nullptr;
    int mode = 0;
    int subtype = 0;
    bool modeA = false, modeB = false;
    bool detailed = true;
    bool updating = false;
    bool alignUpdating = false;
    bool wizardPending = false;
    bool showPending = false;
    bool hidePending = false;
    orx::_panoconfig documentBackup;
    int hotspotSettingsBackup[3] = {0, 0, 0};
    QTimer* blendTimer = nullptr;
    QMenu* hsPopup = nullptr;
    QMenu* lfPopup = nullptr;
    QMenu* editModesButtonMenu = nullptr;
    MyIconStyle* hsStyle = nullptr;
    MyIconStyle* lfStyle = nullptr;
    QList<QAction*> hsActions, lfActions;

    // Render output (chosen for outputs above 400 megapixels).
    std::wstring imageTarget;
    std::wstring viewerTarget;
    int imageFormatId = 0;
    // The completion colour, 0xRRGGBB; reaches the document when the render starts.
    int completionColour = 0;

public slots:
    void on_prevButton_clicked();
    void on_nextButton_clicked();
    void on_ReadyButton_clicked();
    void on_CancelButton_clicked();
    void on_OkButton_clicked();
    void on_detailsButton_clicked();
    void on_SaveButton_clicked();
    void on_LoadButton_clicked();
    void on_ResetButton_clicked();
    void reject() override;
    void editModesButtonMenu_aboutToShow();
    void blendTimerUpdate();
    // Alignment.
    void ovXEditValueChanged(int v);
    void ovYEditValueChanged(int v);
    void mrYawEditValueChanged(double);
    void mrPitchEditValueChanged(double);
    void mrRollEditValueChanged(double);
    void intTimerUpdate();
    // Details; the project window's keys of edit mode 4 reach these too.
    void tileMoveClick(int direction);
    void tileUpButtonClicked();
    void tileDownButtonClicked();
    void tileLeftButtonClicked();
    void tileRightButtonClicked();
    void tileResetButtonClicked();
    void tilesNullButtonClicked();
    void tilesResetButtonClicked();
    void tileNextButtonClicked();
    void tilePrevButtonClicked();
    void tileDiffBoxClicked();
    // Exposure.
    void expCorrCheckClicked();
    void expMatchCheckClicked();
    void expCorrAmBarValueChanged(int v);
    void expCorrBrightBarValueChanged(int v);
    void expMatchAmBarValueChanged(int v);
    void expMatchBrightBarValueChanged(int v);
    void exposureNoBandBoxClicked();
    // Blending.
    void blendWidthBarValueChanged(int);
    void blendPosBarValueChanged(int);
    void blendMultibandBoxIndexChanged(int index);
    // Horizon.
    void horRot90ItemClicked();
    void horRot180ItemClicked();
    void horRot270ItemClicked();
    void horRotAutoItemClicked();
    void horMoveHorizontallyBoxClicked();
    void hsEntry1Clicked();
    // The shape menus need nothing before they open.
    void hsPopup_aboutToShow() {}
    void lfPopup_aboutToShow() {}
    // Hotspots.
    void newHSButtonClicked();
    void newLFButtonClicked();
    void delHSButtonClicked();
    void hsFormButtonClicked();
    void hsColorButtonClicked();
    void hsUrlEditChanged(const QString&);
    void hsTargetEditChanged(const QString&);
    void hsNameEditChanged();
    void hsEffectBoxIndexChanged(int);
    void hsProjectionTypeChanged(int);
    // Inserted graphics.
    void addLayerButtonClicked();
    void delLayerButtonClicked();
    void graphicsTypeBoxIndexChanged(int);
    void graphicsProjBoxIndexChanged(int index);
    void graphicsYawEditValueChanged(double v);
    void graphicsPitchEditValueChanged(double v);
    void graphicsRollEditValueChanged(double v);
    void graphicsSizeEditValueChanged(double v);

    // Focal panel.
    void exifButtonClicked();
    void focalLengthModeIndexChanged(int i);
    void defineButtonClicked();
    void camTypeBoxIndexChanged(int i);
    void cropImgButtonClicked();
    void projComboBoxIndexChanged(int i);
    void detectionBoxIndexChanged(int i);
    void badCPRemovalBoxClicked();
    void vignettingBoxClicked();
    void lensComboIndexChanged(int i);
    void horizonEditValueChanged(int v);
    void converterBoxClicked();
    void focalLengthValueChanged(double x);
    void estEditValueChanged(int v);
    void filmWidthValueChanged(double v);
    void filmHeightValueChanged(double v);
    void converterEditValueChanged(double x);

    // Crop and render panel.
    void pixelXEditValueChanged(int v);
    void pixelYEditValueChanged(int v);
    void cropSizeEditValueChanged(int v);
    void cropSizeBarValueChanged(int v);
    void cropProjectionBoxIndexChanged(int i);
    void cropSphereButtonClicked();
    void completionBoxIndexChanged(int i);
    void completionColorButtonClicked();
    void renderSaveImgButtonClicked();
    void renderSaveFlashButtonClicked();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    ToolboxTarget target() const;
    bool placed_ = false;
    bool isFullPanel(QWidget* p) const { return !p || p == focalPanel || p == hotspotsPanel || p == renderPanel; }
    // Both the document and the window enter `mode` (window steps skipped without one).
    void setEditModes(const ToolboxTarget& t, int mode, int index);
    void repaint(const ToolboxTarget& t);
    void updateScrollBars(const ToolboxTarget& t);
    void sendContentChanged();
    void setDesc(const QString& text);
    // Focal panel helpers.
    void applyExifFocal(orx::PanoramaBase* doc);
    void setEstimatedMode();
    void setFocalMode(orx::PanoramaBase* doc, int m);
    void focalRefresh(const ToolboxTarget& t, double s);
    void renderRefresh(const ToolboxTarget& t, double s);
    void alignRefresh(const ToolboxTarget& t);
    void detailsRefresh(const ToolboxTarget& t);
    void exposureRefresh(const ToolboxTarget& t);
    void blendRefresh(const ToolboxTarget& t);
    void horizonRefresh();
    void afterImageChange(const ToolboxTarget& t);
    void startAlignTimer();
    orx::Overlap* currentOverlap(const ToolboxTarget& t) const;
    void moveActiveTiles(const ToolboxTarget& t, int direction, bool reset);
    void stepTile(bool forward);
    void recomputeExposure(const ToolboxTarget& t, int index, bool refresh);
    void setBlendMethodBox(bool adaptive);
    void horizonTurn(int which);
    HotspotPlacement* placement() const;
    orx::myHotSpot* selectedHotspot(const ToolboxTarget& t) const;
    void enableShapeEntries(int type);
    void hotspotsRefresh(const ToolboxTarget& t);
    orx::_LayerImage* currentLayer(const ToolboxTarget& t) const;
    void selectCurrentLayer(const ToolboxTarget& t);
    void editLayer(int which, double v);
    void graphicsRefresh(const ToolboxTarget& t);

public:
    // The shape menus' entry `entry` chosen (what the menu's signal does).
    void chooseShape(QAction* entry);

private:
    void croppedSize(orx::PanoramaBase* doc, int* w, int* h);
    bool outputGroupShown() const;
};

// The one tool window; null before the main window has made it.
extern ToolboxDialog* Toolbox;
// The tool window that started the last disk render.
extern ToolboxDialog* CurOwner;
// Called by the document after a disk render has written its image.
void SaveFlashProc(void* image, int kind);
