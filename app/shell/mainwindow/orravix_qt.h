#pragma once
// OrravixQT: the one main window of the program, reached through PanoMain.
//
// A QMainWindow whose central widget is the area of the project windows,
// with the menus, actions and toolbars of its Designer form, the task and
// zoom boxes and the overview thumbnail. The constructor reads the settings
// file and prepares the temporary folder; the first show binds the format
// modules, the viewer export and the effects; closing asks every project
// window to close (one refusal keeps the window open) and writes the
// settings file. Every action reaches its handler by name
// (on_<object>_triggered); handlers that need a project do nothing without
// one. GUI thread only.

#include "app/shell/host/settings_file.h"
#include "app/shell/mainwindow/control_state.h"

#include <QMainWindow>

#include <functional>

#include <string>

class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSignalMapper;
class QToolButton;

class MDIChildWin;

namespace orx {
class PanoramaBase;
class tbaseImageData;
}

class OrravixQT : public QMainWindow, public ControlHost {
    Q_OBJECT
public:
    explicit OrravixQT(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~OrravixQT() override;

    // The settings file in use (without the appended "q"); AppDataDir's
    // "Orravix.INI" unless set before construction.
    static std::wstring settingsFile();
    static void setSettingsFile(const std::wstring& file);

    // The tool window's part of the main window's life: created with it,
    // released when it goes (toolbox_binding.cpp fills both through
    // connectToolWindow). Unset: a main window without a tool window.
    struct ToolWindowLife {
        std::function<void(OrravixQT&)> create;
        std::function<void()> release;
    };
    static ToolWindowLife& toolWindowLife();

    // Recomputes the state of actions and boxes from the active project
    // window; every caller passes false.
    void UpdateControls(bool);
    // Switches the active project window out of service while a tool window,
    // the import dialog or a stitch owns it: its controls-disabled flag, the
    // File, source-image, Panorama and Window menus and the toolbars (the
    // manual stays usable). The argument is not used.
    void DisableAll(bool);
    // Clears every project window's controls-disabled flag and, when one was
    // set, switches everything on and lets UpdateControls narrow it again.
    void EnableAll();
    // Toolbar labels: the steps of building the panorama up to status 9,
    // those of finishing it from 10; none with `allOff`.
    void UpdateActionsBarText(bool allOff, int status);
    // Text beside the icon (true) or icon only on every tool button of `action`.
    static void setTBTextVisible(QAction* action, bool visible);
    // Whether any printer is installed.
    static bool PrinterExists();
    // The active project window, null when there is none.
    QWidget* activeProjectWindow() const override;

    // Creates and shows a project window (kind 0 single-row, 2 multi-row)
    // and counts it. Once start-up has finished and "ShowProjectDialog" is
    // on, the new-project wizard runs for it before this returns; the task
    // chosen there is applied by the event it posts, after the wizard has
    // gone. Null when no project window could be created.
    QWidget* createMDIChild(const std::wstring& name, int kind);

    bool UpdateTempDir(int* fellBack);
    static void CleanUpTempDir();
    void CheckZoom();
    // True when the caller must stop: the user did not confirm that the
    // rendered panorama (and its hot spots and post-processing) may go.
    bool DiscardWarning(orx::PanoramaBase* doc);
    // The question's text by status, hot spots and a post-processed result.
    static QString discardWarningText(int status, bool hotspots, bool postProcessed);
    // True when stitching may go on; a Yes is remembered by the document.
    bool EqualFocalLengthCheck(MDIChildWin* win);
    void UpdateActiveWinTitle();
    bool CroppedMessage(QWidget* window);
    void OpenKeyPointEditor(QWidget* window, int a, int b, int c);
    void OpenImageAlign(QWidget* window, int index);
    void CheckForPDFReader();

    // Writes the window's project to its own file, or asks for one when it
    // has none; true when written. Failures are reported here.
    bool saveProject(MDIChildWin* win);
    // Asks for a project file and writes the project there; true when written.
    bool saveProjectAs(MDIChildWin* win);
    // The notice that some output formats cannot hold the panorama (while
    // the setting FormatsMessage is on).
    static void FormatLimitMessage();
    // The first source image's name without extension, followed by "_pano".
    static std::wstring SuggestNameFromSource(orx::PanoramaBase* doc);
    // True when the layered file (a Photoshop file with `psd`, else a
    // multipage TIFF) will stay below 2 GB; otherwise says so and answers
    // false. False for a null document.
    bool checkPSD_TIFF_Limit(orx::PanoramaBase* doc, bool psd);
    // The estimate behind it: layers of width x height 4-byte pixels, with
    // the composite and 20 % for a Photoshop file, 5 % for a TIFF, twice as
    // much in 16-bit mode; true when it is at most 2^31 bytes.
    static bool layeredFileFits(int layers, int width, int height, bool psd, bool sixteenBit);

    // A start-up step that cannot go on: shows `message` (when not empty),
    // remembers `code` and ends the event loop with it once it runs.
    void failStartup(int code, const QString& message);
    int startupExitCode() const { return startupExitCode_; }

    // Whether the first show has bound the modules.
    bool modulesBound() const { return firstShowDone_; }

    // The form, the boxes and the actions the control rules set are
    // ControlHost's members.
    bool startingUp = true;
    int projectCounter = 0;
    QMenu* savePopup = nullptr;
    QToolButton* editButton = nullptr;
    QWidget* overviewThumb = nullptr;
    orx::_StoredGlobals storedGlobals;

public slots:
    void onNewProject();
    void taskIndexChanged(int index);
    void viewBoxIndexChanged(int index);
    void childWinActivated(QMdiSubWindow* window);
    void setActiveSubWindow(QWidget* window);

    // File menu and its submenus.
    void on_actionOpenProject_triggered();
    void on_actionSaveProject_triggered();
    void on_actionSaveProjectAs_triggered();
    void on_actionCloseProject_triggered();
    void on_actionImportImages_triggered();
    void on_actionImportImages2_triggered();
    void on_actionSaveAsImage_triggered();
    void on_actionSaveAsFlash_triggered();
    void on_actionSaveAsScreensaver_triggered();
    void on_actionImportPanoImage_triggered();
    void on_action_exportPSDLayers_triggered();
    void on_actionExportTIFFSeries_triggered();
    void on_actionExportMultipageTIFF_triggered();
    void on_actionPrintPanorama_triggered();
    void on_actionPreferences_triggered();
    void on_actionQuit_triggered();
    // View menu.
    void on_actionZoomIn_triggered();
    void on_actionZoomOut_triggered();
    void on_actionZoomOriginal_triggered();
    void on_actionOverview_triggered();
    void on_actionShowGrid_triggered();
    void on_actionWAWhite_triggered();
    void on_actionWADarkGray_triggered();
    void on_actionWABlack_triggered();
    void on_actionImgManage_triggered();
    // Source images.
    void on_actionImgSelectAll_triggered();
    void on_actionDeselectAll_triggered();
    void on_actionReverseOrder_triggered();
    void on_actionRotate90_triggered();
    void on_actionRotate180_triggered();
    void on_actionRotate270_triggered();
    void on_actionRotateArb_triggered();
    void on_actionImageCrop_triggered();
    void on_actionInputImageMask_triggered();
    void on_actionOpenContainingFolder_triggered();
    void on_actionImageProperties_triggered();
    void on_actionRestoreOriginals_triggered();
    void on_actionReplaceImages_triggered();
    void on_actionRemoveSelectedImages_triggered();
    void on_actionMoveLeft_triggered();
    void on_actionMoveRight_triggered();
    // Panorama.
    void on_actionPresets_triggered();
    void on_actionStitchPartial_triggered();
    void on_actionStitch360_triggered();
    void stitchTBAction_triggered();
    void on_actionRender_triggered();
    void on_actionScalePano_triggered();
    void on_actionHotspots_triggered();
    void on_actionPerspectiveProjection_triggered();
    void on_actionResetPano_triggered();
    void on_actionGeotag_triggered();
    void on_actionPanoProps_triggered();
    void on_actionEditFocal_triggered();
    void on_actionEditMask_triggered();
    void on_actionEditKeyPoints_triggered();
    void on_actionEditImgAlignment_triggered();
    void on_actionEditDetails_triggered();
    void on_actionEditBlendings_triggered();
    void on_actionEditExposure_triggered();
    void on_actionEditMRHorizon_triggered();
    void on_actionInsertGraphics_triggered();
    // Window and help.
    void on_windowCascadeAction_triggered();
    void on_windowTileAction_triggered();
    void on_windowMinimizeAction_triggered();
    void on_actionOpenManual_triggered();
    void on_actionOpenManual_changed();
    void on_actionOpenViewerDocu_triggered();
    void on_actionCheckForUpdates_triggered();
    void on_actionAbout_triggered();
    // Menus, brought up to date before they open.
    void on_menuFile_aboutToShow();
    void on_menuView_aboutToShow();
    void on_menuInputImages_aboutToShow();
    void on_menuPanorama_aboutToShow();
    void on_menuWindow_aboutToShow();
    void on_menuBearbeiten_aboutToShow();
    void stitchPopup_aboutToShow();
    void savePopup_aboutToShow();
    // Every entry of the effects menu; the action's data is the effect number.
    void effect_triggered();

public:
    // The information entry of the project toolbar, connected explicitly.
    void on_actionImageProperties2_triggered();
    // Reached by no object: the export of single images and the optimise
    // action do nothing.
    void on_actionExportSingleImages_triggered() {}
    void on_actionOptimizePano_triggered() {}

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbars();
    void readSettingsFile();
    void firstShow();
    // The handler of an action that works on the active project window.
    void projectAction(std::string_view name);
    // The handler of an action that needs no project window.
    void programAction(std::string_view name);
    // The active project window as the window type whose rules apply; null
    // for none or another kind.
    MDIChildWin* activeChild() const;
    // The common frame of the edit-mode actions (steps: EditStep flags).
    void editModeAction(int mode, int index, unsigned steps);
    // The index actions (alignment, details, brightness, blending).
    void overlapEditAction(int mode, unsigned steps);
    // The two stitch actions.
    void stitch(bool is360);
    // The three layered exports (kind: LayeredExport).
    void layeredExport(int kind);
    // Text and tooltip of the partial stitch for a pano mode.
    void stitchPartialTexts(int panoMode);
    // The new-project wizard for `window`'s document, run modally; the
    // wizard is reachable through projTypeDialog while it runs.
    void runProjectWizard(QWidget* window);
    // Wizard events 1704, 1705, 1709: task box index and pano mode.
    void taskChoice(int index, int panoMode);
    // The project window that `o` still is, null when it is gone (events
    // carry windows that may have been closed before their delivery).
    QWidget* liveProjectWindow(const QObject* o) const override;
    void runForeignRules(QWidget* window) override;
    void postOverviewRefresh() override;

    ControlRules controlRules{*this};
    bool firstShowDone_ = false;
    int startupExitCode_ = 0;
};

// The one main window; null before it exists and after it is gone.
extern OrravixQT* PanoMain;

// Display gamma tables for red, green and blue, 256 entries each (identity).
extern unsigned char MonitorGamma[3 * 256];

// Titles and filters of the layered exports, translated at construction.
extern std::wstring strpmain18, strpmain19, strpmain20, strpmain21, strpmain22, strpmain23;

// The file-name part of a path.
std::wstring ExtractFileName(std::wstring path);

// The image whose rows effectimg_get_line hands to an effect's dialog.
extern orx::tbaseImageData* effectimg_line_img;
// The address of row `row` of effectimg_line_img; null outside it.
unsigned char* effectimg_get_line(int row);
