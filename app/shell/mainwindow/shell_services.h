#pragma once
// The hooks through which the start-up sequence and the main window reach
// subsystems that are connected at start-up: the core's process-wide
// services, the image-format registry, the effects host, the viewer-export
// glue, the file dialogs, the project windows and the dialogs. An unset end
// is a program without that part: nothing is started or shown, there is no
// active project window, and actions that need one do nothing.
// GUI thread only.

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class OrravixQT;
class QMenu;
class QWidget;

namespace orx {
class PanoramaBase;
}

// What the save-as-image action needs of the image save box. The filter
// index counts from 1, in step with the format registry's save index.
class ImageSaveBox {
public:
    virtual ~ImageSaveBox() = default;
    virtual void SetFileName(const std::wstring& name) = 0;
    virtual void SetInitialDir(const std::wstring& folder) = 0;
    virtual void SetFilterIndex(int index) = 0;
    virtual int GetFilterIndex() const = 0;
    // True when the user chose to save.
    virtual bool Execute() = 0;
    // The chosen path with native separators.
    virtual std::wstring GetFileName() const = 0;
};

struct ShellServices {
    // Start-up of main, in this order, and shut-down after the event loop.
    std::function<void()> initColourManagement;
    std::function<void()> initWorkerPool;        // the calling thread becomes thread 0
    std::function<void()> initRegistrationConfig; // quality level 1
    std::function<void()> initStaticTables;
    std::function<void(const std::string& factoryFile, const std::string& userFile)> loadCameraDatabase;
    std::function<void()> releaseCameraDatabase;
    std::function<void()> stopDiskStream;
    std::function<void()> exitWorkerPool;
    std::function<void()> exitColourManagement;

    // Main window construction: start the disk-streamed store in the
    // temporary folder (UTF-8, trailing "/").
    std::function<void(const std::string& tempPath)> startDiskStream;

    // First show, in this order. bindFormats loads the format modules from
    // the program folder; a non-empty result names what is missing or
    // broken, and the program then ends with kExitNoFormats.
    std::function<void(OrravixQT&)> createFileDialogs;
    std::function<std::wstring(OrravixQT&)> bindFormats;
    std::function<int()> jpegFormatId;
    std::function<void(OrravixQT&)> createExports;
    // Loads the effects module and fills the effects menu; a module that
    // cannot be bound ends the program with kExitNoEffects.
    std::function<void(OrravixQT&, QMenu* effectsMenu)> bindEffects;
    std::function<void(OrravixQT&)> updateOverview;
    // The view moved (event 1710): only the view rectangles follow.
    std::function<void(OrravixQT&)> scrollOverview;
    // Close and destruction.
    std::function<void()> releaseExports;
    std::function<void()> releaseEffects;
    std::function<void()> releaseFileDialogs;
    std::function<void()> releaseFormats;
    std::function<void()> closeToolWindows; // tool window, pop-ups, import dialog

    // Project windows.
    std::function<QWidget*()> activeProjectWindow;
    std::function<std::vector<QWidget*>()> projectWindows; // creation order
    // Creates and shows a project window with an empty document of `kind`.
    std::function<QWidget*(OrravixQT&, const std::wstring& name, int kind)> createProjectWindow;
    std::function<bool(OrravixQT&, const std::wstring& path, bool)> loadProject;
    // Asks for a project file and loads it; with `fromWizard` a failed load
    // brings the new-project wizard up again (event 1712).
    std::function<void(OrravixQT&, bool fromWizard)> openProject;
    // The document of a project window, for the new-project wizard; null
    // when the window has none.
    std::function<orx::PanoramaBase*(QWidget* window)> panoramaOf;
    // The wizard's task choice: pano mode 0 single-row, 1 document, 2 the
    // one-shot task. False when the window has no document.
    std::function<bool(OrravixQT&, QWidget* window, int panoMode)> setPanoMode;
    // Loads command-line images into the active project window's document.
    std::function<void(OrravixQT&, QWidget* window, std::vector<std::string>& images)> loadImages;
    // After command-line images: zoom, edit mode 1, scroll bars, title, repaint.
    std::function<void(OrravixQT&, QWidget* window)> afterImport;
    // The control state for an active project window that is not one of
    // app/window's (whose rules the main window applies itself).
    std::function<void(OrravixQT&, QWidget* window)> updateControls;
    // The tool window: whether it is shown, and finishing its open page for
    // the window that has the focus (its ready button when that is visible,
    // else its OK button). Unset: there is no tool window.
    std::function<bool()> toolWindowVisible;
    std::function<void()> finishToolPage;
    // The tool window's part in the edit-mode and stitch actions
    // (ToolboxDialog); each unset end does nothing.
    struct ToolWindowHooks {
        std::function<void()> clickCancel;            // its CancelButton: the running edit is undone
        std::function<void(bool checked)> setExif;    // the presets page's EXIF focal-length box
        std::function<void()> exifButtonClicked;      // focal length from the EXIF data
        std::function<void(int mode, bool, bool, int kind)> setMode; // the page of an edit mode
        std::function<void(bool)> setResumeStitch;    // leaving the presets page starts stitch `kind`
        std::function<void()> activate;               // brings it to the front
    } toolWindow;
    // The preferences dialog, on its temporary-folder page when asked.
    std::function<void(OrravixQT&, bool tempPage)> showPreferences;
    // The notice box with "Diesen Hinweis nicht mehr anzeigen"; true when
    // that box was ticked. Unset: no notice is shown.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> notificationBox;
    // The save box of a finished image (VSaveDialogEx, global SaveDialog),
    // whose type list the format registry fills; null: no image is saved.
    std::function<ImageSaveBox*()> imageSaveBox;
    // The project file chooser of "save project as": the chosen path, empty
    // when cancelled. Unset: the platform's save dialog.
    std::function<QString(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)>
        chooseProjectFile;
    // The folder chooser of a project whose images moved: the chosen folder,
    // empty when cancelled. Unset: the platform's folder dialog.
    std::function<QString(QWidget* parent, const QString& caption)> chooseFolder;
    // The single-row stitch of a document; unset: the document's own
    // PanoramaBase::Stitch(is360, false, null, null, true).
    std::function<bool(orx::PanoramaBase* doc, bool is360)> stitch;
    std::function<void(OrravixQT&, int index)> taskChanged;
    std::function<void(OrravixQT&, int index)> viewChanged;
    // Handlers of the main window's actions whose work lies with later
    // subsystems; called with the action's object name.
    std::function<void(OrravixQT&, std::string_view action)> action;
    // Event 1713 (after the first project window) and 1714: the update check.
    std::function<void(OrravixQT&)> updateCheck;
};

ShellServices& shellServices();

// Exit codes of a start-up that cannot go on.
inline constexpr int kExitNoTempFolder = 3;
inline constexpr int kExitNoFormats = 4;
inline constexpr int kExitNoEffects = 5;
