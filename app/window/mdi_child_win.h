#pragma once
// The window of one open project inside the MDI area. It owns the
// document, the view state, the renderer, the current mouse handler and
// the scroll canvas, and routes the canvas's input to the handler.
// GUI thread only.

#include "app/window/canvas_event_sink.h"
#include "app/window/image_manager_owner.h"
#include "app/window/project_document.h"
#include "core/image/geometry.h"

#include <QList>
#include <QMdiSubWindow>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class ImageManageWidget;
class PanoScrollCanvas;
class QContextMenuEvent;
class QHelpEvent;
class QImage;
class QTabWidget;

namespace orx {
class BaseMouseHandler;
class DisplayProps;
class PreviewRenderer;
} // namespace orx

// Events sent synchronously to the main window.
inline constexpr int kViewMovedEvent = 1710;
inline constexpr int kContentChangedEvent = 1711;

// What an edit-mode switch does besides replacing the handler.
struct EditModeStep {
    enum Tool { ToolUnchanged, ToolHidden, ToolShown };
    enum Panel { PanelUnchanged, PanelStaleShown, PanelHidden };
    enum Scroll { ScrollNone, ScrollOverlap, ScrollImage };
    bool newHandler = false; // false: the current handler is retained
    Tool tool = ToolUnchanged;
    int toolMode = 0, toolPage = 0; // SetMode(toolMode, a, b, toolPage)
    bool toolA = false, toolB = false;
    Panel panel = PanelUnchanged;
    Scroll scroll = ScrollNone;
    bool tooltipsAndMenu = false;
    bool exposureNoBandBox = false;
    bool tileKeys = false;
};

class MDIChildWin : public QMdiSubWindow, public CanvasEventSink, public ImageManagerOwner {
    Q_OBJECT
public:
    // type 2 would be a multi-row project; every type makes a single-row
    // document until the multi-row document exists.
    MDIChildWin(QWidget* parent, std::wstring name, int type);
    ~MDIChildWin() override;

    // 640 x 480, wider when the image manager docked left or right needs
    // more beside the canvas's minimum width.
    QSize sizeHint() const override;

    // Creates the handler of an edit mode; null where a mode's handler is
    // not available (events then reach no handler).
    using HandlerFactory = std::function<orx::BaseMouseHandler*(int mode, MDIChildWin*, ProjectDocument*,
                                                                orx::DisplayProps*, orx::PreviewRenderer*)>;
    static HandlerFactory& handlerFactory();

    // What the windows ask of the main window: showing a zoom level in its
    // zoom box (index 14 - level), and a new empty project once the last
    // project window is gone (called from the event loop, after the
    // window's deletion). Unset hooks do nothing.
    struct MainWindowHooks {
        std::function<void(int boxIndex)> showZoomIndex;
        std::function<void()> lastWindowGone;
        // Saves the window's project; false when it was not saved.
        std::function<bool(MDIChildWin*)> saveProject;
        // The tool window's part of an edit-mode switch, after the window's own.
        std::function<void(MDIChildWin*, const EditModeStep&)> editModeChanged;
        // Events 1750 and 1751 of the multi-row views: the control-point
        // editor for a pair (second -1: one image), the image alignment for
        // a newly linked image.
        std::function<void(MDIChildWin*, int first, int second)> openKeyPointEditor;
        std::function<void(MDIChildWin*, int index)> openImageAlign;
        // A tile key of the details mode: the tool window presses the button.
        std::function<void(MDIChildWin*, int tileKey)> tileKey;
    };
    static MainWindowHooks& mainWindowHooks();
    static int zoomBoxIndex(int level) { return 14 - level; }

    static EditModeStep editModeStep(int mode);
    // The tile buttons that keys press in the details mode.
    enum TileKey { TileReset, TileLeft, TileUp, TileRight, TileDown, TileNext, TilePrev };
    // The tile button of a Qt key, -1 for any other key.
    static int tileKeyOf(int key);
    // "1:1".."1:12" for levels 0..11, "2:1".."7:1" for -1..-6.
    static QString zoomText(int level);
    static QString titleText(const std::wstring& name, int status, bool multiRow, int displayMode,
                             int imageCount, orx::tpoint size, double previewScale, int zoom);
    // The project's name as the title and the save question give it: the
    // path of its project file, or, while it has none, the bare name (a
    // proposed path such as the one a saved image leaves loses its folder
    // and its ".oxp"): no file is named that does not exist.
    static QString shownName(const std::wstring& name, bool hasProjectFile);
    // The repaint rule of the handlers' dirty rectangle.
    static bool needsRepaint(const orx::_trect& r) { return r.right > 1 || r.bottom > 1; }
    // Local paths of the URLs, sorted byte-wise. Whether a file is an image
    // is the document's to decide (it reports the ones it cannot read).
    static std::vector<std::string> dropPaths(const QList<QUrl>& urls);

    void firstInit();
    void UpdateTitle();
    void RepaintPano();
    void EditMode(int mode);
    int editMode() const { return editMode_; }
    bool ZoomTo(int level);
    bool ZoomIn();
    bool ZoomOut();
    void ZoomFullHeight();
    void ZoomFullView();
    void ScrollToImage(int index);
    void ScrollToOverlap(int index);
    // After a multi-row render: a window on the single-images page, which
    // has nothing left to show once the working images are released, turns
    // to the 2D view of the result.
    void showRenderedResult();
    void DropFiles(QList<QUrl>* urls) override;
    // Task box index: 0 single-row panorama (pano mode 0), 1 document (mode 1).
    void setTask(int index);
    bool loadImages(std::vector<std::string>& paths);

    void paintWinCanvas(QImage* canvas, QRect dirty);
    void canvasResized();
    // The canvas's events (CanvasEventSink).
    void renderCanvas(QImage* canvas, QRect dirty) override { paintWinCanvas(canvas, dirty); }
    void updateScrollBars() override { canvasResized(); }
    void canvasMousePressEvent(QMouseEvent* e) override;
    void canvasMouseReleaseEvent(QMouseEvent* e) override;
    void canvasMouseMoveEvent(QMouseEvent* e) override;
    void canvasMouseDoubleClickEvent(QMouseEvent* e) override;
    void canvasWheelEvent(QWheelEvent* e) override;
    void canvasEnterEvent(QEvent* e) override;
    void canvasLeaveEvent(QEvent* e) override;
    void canvasFocusOutEvent(QFocusEvent* e) override;
    void ShowTooltip(QHelpEvent* e) override;
    bool imageTooltipsShown() const override { return imageTooltips_ && document_ && document_->editMode() == 1; }

    ProjectDocument* document() const { return document_.get(); }
    orx::DisplayProps* displayProps() const { return props_.get(); }
    orx::BaseMouseHandler* mouseHandler() const { return handler_.get(); }
    // Puts `handler` in place of the current one (the panorama import's
    // horizon handler, without the edit mode's tool page).
    void replaceMouseHandler(orx::BaseMouseHandler* handler);
    // Null until the first show.
    orx::PreviewRenderer* renderer() const { return renderer_.get(); }
    PanoScrollCanvas* canvas() const { return canvas_; }
    // The view tabs below the canvas.
    QTabWidget* tabWidget() const { return tabs_; }
    // Whether the renderer is the multi-row one.
    bool is3DRenderer() const;
    // 2 shows the view tabs (39 pixels high), any other value hides them.
    void setDisplayType(int type);
    int displayType() const { return displayType_; }
    // Turns a single-row document into a multi-row one with the same images.
    void switchPanoToMultirow();
    // The display mode a tab page stands for: 0 single images, 1 3D, 2 2D; -1 none.
    static int displayModeOfPage(const QTabWidget* tabs, int index);
    // Whether the image manager dock exists.
    bool isImageManagerVisible() const { return dock_ != nullptr; }
    ImageManageWidget* imageManager() const { return dock_; }
    // Creates and docks the image manager (once, with a document).
    void showImageManager();
    // Removes and deletes it; from the dock's own close, after that returns.
    void hideImageManager();
    // The dock refreshes, only while it exists and is visible.
    void updateImgManagerItems(bool selectedOnly);
    void updateImgManagerItem(int index);
    void updateImgManagerSelection();
    void rearrangeImageManagerItems();
    // The dock follows the edit mode and the document's status; with
    // `refresh` (after a stitch) it rebuilds every row's texts.
    void updateImgManagerFeatures(bool refresh);

    // Document operations of the main window, the tool window and the dock;
    // false or nothing without a document.
    bool selectImages(std::vector<int>& indices);
    bool setCurrentIndex(int index);
    bool selectAll();
    bool deselectAll();
    bool rotate(int degrees, bool onlySelected);
    bool reverseOrder(bool selectedOnly);
    void moveLeft();
    void moveRight();
    void deleteSelected();
    // Whether a right click opens the source-images menu (edit mode 1, single images).
    bool contextMenuEnabled() const { return contextMenu_; }
    void canvasContextMenuEvent(QContextMenuEvent* e) override;
    // The dock's view of this window (ImageManagerOwner).
    bool dockSelectImages(std::vector<int>& indices) override { return selectImages(indices); }
    void dockRepaint() override { RepaintPano(); }
    void dockUpdateSelection() override { updateImgManagerSelection(); }
    void dockClose() override { hideImageManager(); }
    bool dockContextMenuEnabled() const override { return contextMenu_; }
    orx::tpoint viewportSize() const;
    // Repaints the handlers asked for, for tests.
    int repaintCount() const { return repaints_; }

    // The free-space question before stitching: true when the stitch may go
    // on as it is, false when the user wants another temporary folder.
    bool CheckTempDirSpace();
    // The overlap the edit modes start on: for a multi-row document the
    // current image, else the first pair (i, i + 1) whose right image
    // begins right of the view's left edge; 0 when none.
    int VisibleOverlap() const;
    static QString tempSpaceText(const QString& folder, int needMB, int freeMB);

    bool freeSpaceAsked = false;
    bool busy = false;

public slots:
    // The view tabs of a multi-row document: display mode and view direction.
    void mainControlChanged(int index);

protected:
    void customEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public slots:
    void resetMinDockSize();

private:
    // A window in the normal state gets a size and place inside the area's viewport.
    void keepInsideArea();
    // The document was read from or written to a project file.
    bool hasProjectFile() const;
    // After a change of the image list: dock rows, controls, scroll bars,
    // title, canvas and the overview thumbnails.
    void imageListChanged();
    void afterHandler(const orx::_trect& dirty);
    int flagsOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) const;
    void sendToMain(int type);
    void zoomDone();
    void showZoom();

    std::unique_ptr<ProjectDocument> document_;
    std::unique_ptr<orx::DisplayProps> props_;
    std::unique_ptr<orx::PreviewRenderer> renderer_;
    std::unique_ptr<orx::BaseMouseHandler> handler_;
    PanoScrollCanvas* canvas_ = nullptr;
    ImageManageWidget* dock_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    int lastH_ = 0, lastV_ = 0;
    int editMode_ = 1;
    bool imageTooltips_ = false;
    bool contextMenu_ = false;
    bool firstRestorePending_ = true;
    bool remaximising_ = false; // the first show maximises the window again inside its area
    int repaints_ = 0;
    int displayType_ = 0;
    int savedH_[3] = {0, 0, 0};
    int savedV_[3] = {0, 0, 0};
};
