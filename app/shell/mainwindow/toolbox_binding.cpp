/*
 * Ties the one global tool window to the rest of the program through process-wide callback tables.
 * createToolbox builds the window and fills the tables, so the core, the project windows and the
 * shell reach it without knowing its type. Calls run both ways: the toolbox hooks lead from the
 * panels back into the main window, the other tables lead to the panels. The callbacks that use
 * the window test the global pointer on each call. releaseToolbox empties most of the tables
 * before it deletes the window, and has to run while the main window still exists.
 */
#include "app/shell/mainwindow/toolbox_binding.h"
#include "app/shell/mainwindow/dialogs_binding.h"

#include "app/dialogs/save_dialogs.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/toolbox/toolbox_dialog.h"
#include "app/window/mdi_child_win.h"
#include "core/document/panorama_multirow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>

namespace {

// The bitmap choosers of the hot-spot and graphics panels: one file, its
// folder remembered in the given setting (ending with "/").
std::optional<std::string> chooseBitmap(QWidget* parent, const QString& caption, const QString& filter,
                                        std::wstring& folder)
{
    // The dialog opens in the remembered folder; a cancelled dialog returns an empty name and
    // leaves that folder unchanged.
    const QString file =
        QFileDialog::getOpenFileName(parent, caption, QString::fromStdWString(folder), filter);
    if (file.isEmpty())
        return std::nullopt;
    // Picking "/img/spots/a.png" stores "/img/spots/", because absolutePath() leaves off both the
    // file name and the closing slash.
    folder = (QFileInfo(file).absolutePath() + QLatin1Char('/')).toStdWString();
    // The result is UTF-8, as toStdString() encodes it.
    return QDir::fromNativeSeparators(file).toStdString();
}

// The image save box of the main window's save action.
class SaveBoxAdapter final : public ImageSaveBox {
public:
    // The members forward to the global save dialog without testing it; the imageSaveBox service
    // hands the adapter out only while that dialog exists.
    void SetFileName(const std::wstring& name) override { SaveDialog->SetFileName(name); }
    void SetInitialDir(const std::wstring& folder) override { SaveDialog->SetInitialDir(folder); }
    void SetFilterIndex(int index) override { SaveDialog->SetFilterIndex(index); }
    int GetFilterIndex() const override { return SaveDialog->GetFilterIndex(); }
    bool Execute() override { return SaveDialog->Execute(); }
    std::wstring GetFileName() const override { return SaveDialog->GetFileName(); }
};

// The adapter holds no state, so one static object serves each request, and whoever receives its
// address must not delete it.
SaveBoxAdapter saveBoxAdapter;

} // namespace

void connectToolWindow()
{
    OrravixQT::toolWindowLife() = {&createToolbox, &releaseToolbox};
}

void createToolbox(OrravixQT& w)
{
    // A second call ends here, before any wiring, so the callbacks keep pointing to the main
    // window of the first call.
    if (Toolbox)
        return;
    Toolbox = new ToolboxDialog(&w, {w.ui.actionEditFocal, w.ui.actionEditMask, w.ui.actionEditKeyPoints,
                                     w.ui.actionEditImgAlignment, w.ui.actionEditDetails, w.ui.actionEditBlendings,
                                     w.ui.actionEditExposure, w.ui.actionEditMRHorizon, w.ui.actionInsertGraphics});
    ToolboxHooks& t = toolboxHooks();
    // The lambdas copy this raw pointer. It stays valid only as long as the window does, so the
    // hooks must be emptied before the window goes.
    OrravixQT* main = &w;
    t.disableAll = [main] { main->DisableAll(false); };
    t.enableAll = [main] { main->EnableAll(); };
    t.updateControls = [main] { main->UpdateControls(false); };
    t.stitch360 = [main] { main->on_actionStitch360_triggered(); };
    t.stitchPartial = [main] { main->on_actionStitchPartial_triggered(); };
    // The render page's image file choice tells and proposes as "save as image" does.
    t.formatLimitMessage = [] { OrravixQT::FormatLimitMessage(); };
    t.suggestNameFromSource = [](orx::PanoramaBase* doc) { return OrravixQT::SuggestNameFromSource(doc); };
    t.editCamera = editCameraRecord;
    // Only 90, 180 and 270 are turns; any other value, 0 included, runs the horizon heuristic
    // instead.
    t.turnMultiRow = [](orx::PanoramaMultiRow* doc, int turn) {
        switch (turn) {
        case 90: doc->rotate90_3d(); break;
        case 180: doc->rotate180_3d(); break;
        case 270: doc->rotate270_3d(); break;
        default: doc->horizon_heuristic_3d(); break;
        }
    };

    orx::HostHooks& e = orx::hostHooks();
    e.toolboxUpdate = [] {
        if (Toolbox)
            Toolbox->FormUpdate();
    };
    e.toolboxVisible = [] { return Toolbox && Toolbox->isVisible(); };
    e.toolboxSetOverlap = [](int index, bool scroll) {
        if (Toolbox)
            Toolbox->SetOverlap(index, scroll);
    };
    // The setting is passed by reference, so an accepted choice changes the configuration at once.
    // Hot-spot and overlay bitmaps remember separate folders.
    e.chooseHotspotBitmap = [main] {
        return chooseBitmap(main, OrravixQT::tr("Hotspot-Bitmap öffnen"),
                            OrravixQT::tr("Hotspot Bitmaps (*.png *.gif *.jpg)"), config.BitmapHotspotsDir);
    };
    e.chooseOverlayBitmap = [main] {
        return chooseBitmap(main, OrravixQT::tr("Bilddatei öffnen"), OrravixQT::tr("Bitmaps (*.png *.gif *.jpg *.tif)"),
                            config.OverlayBitmapDir);
    };

    // The project window's edit mode chooses the panel; mode 0 hides the window.
    MDIChildWin::mainWindowHooks().editModeChanged = [](MDIChildWin*, const EditModeStep& s) {
        if (!Toolbox)
            return;
        // The current panel is cleared on each switch, before the step is looked at. A step that
        // is neither shown nor hidden therefore ends with no current panel and the window's
        // visibility unchanged.
        Toolbox->setCurrentPanel(nullptr);
        if (s.tool == EditModeStep::ToolShown) {
            Toolbox->SetMode(s.toolMode, s.toolA, s.toolB, s.toolPage);
            Toolbox->show();
        } else if (s.tool == EditModeStep::ToolHidden) {
            Toolbox->hide();
        }
    };
    // Keys call the handlers of the tile buttons directly, so key and button share one code path;
    // unknown keys are ignored.
    MDIChildWin::mainWindowHooks().tileKey = [](MDIChildWin*, int key) {
        if (!Toolbox)
            return;
        switch (key) {
        case MDIChildWin::TileReset: Toolbox->tileResetButtonClicked(); break;
        case MDIChildWin::TileLeft: Toolbox->tileLeftButtonClicked(); break;
        case MDIChildWin::TileUp: Toolbox->tileUpButtonClicked(); break;
        case MDIChildWin::TileRight: Toolbox->tileRightButtonClicked(); break;
        case MDIChildWin::TileDown: Toolbox->tileDownButtonClicked(); break;
        case MDIChildWin::TileNext: Toolbox->tileNextButtonClicked(); break;
        case MDIChildWin::TilePrev: Toolbox->tilePrevButtonClicked(); break;
        default: break;
        }
    };
    // The shown panel follows the active project window.
    QObject::connect(w.mdiArea, &QMdiArea::subWindowActivated, Toolbox, [] {
        if (Toolbox && Toolbox->isVisible())
            Toolbox->FormUpdate();
    });
    ShellServices& s = shellServices();
    s.toolWindowVisible = [] { return Toolbox && Toolbox->isVisible(); };
    s.finishToolPage = [] {
        if (!Toolbox)
            return;
        // Ready takes precedence while it is visible, otherwise OK is pressed. click() does
        // nothing on a disabled button, so a page that can't be finished stays open.
        if (Toolbox->ReadyButton->isVisible())
            Toolbox->ReadyButton->click();
        else
            Toolbox->OkButton->click();
    };
    s.toolWindow.clickCancel = [] {
        if (Toolbox)
            Toolbox->CancelButton->click();
    };
    // setChecked() changes the state without emitting clicked(); exifButtonClicked below performs
    // the whole click, handlers included.
    s.toolWindow.setExif = [](bool checked) {
        if (Toolbox)
            Toolbox->focal.exifButton->setChecked(checked);
    };
    s.toolWindow.exifButtonClicked = [] {
        if (Toolbox)
            Toolbox->focal.exifButton->click();
    };
    s.toolWindow.setMode = [](int mode, bool a, bool b, int kind) {
        if (Toolbox)
            Toolbox->SetMode(mode, a, b, kind);
    };
    s.toolWindow.setResumeStitch = [](bool on) {
        if (Toolbox)
            Toolbox->wizardPending = on;
    };
    s.toolWindow.activate = [] {
        if (!Toolbox)
            return;
        // The window is shown first, since a hidden window can be neither raised nor activated.
        Toolbox->show();
        Toolbox->raise();
        Toolbox->activateWindow();
    };
    // Callers must expect null, which means that there is no save dialog.
    s.imageSaveBox = []() -> ImageSaveBox* { return SaveDialog ? &saveBoxAdapter : nullptr; };
    // The handler installed earlier is captured and runs first, so this one adds to it instead of
    // replacing it. The wrapper stays installed after releaseToolbox; with Toolbox null it then
    // runs only the earlier handler.
    s.closeToolWindows = [others = s.closeToolWindows] {
        if (others)
            others();
        if (Toolbox)
            Toolbox->hide();
    };
}

void releaseToolbox()
{
    // The tables are emptied before the delete, so nothing can reach the window through them while
    // it is being destroyed.
    MDIChildWin::mainWindowHooks().editModeChanged = nullptr;
    MDIChildWin::mainWindowHooks().tileKey = nullptr;
    orx::HostHooks& e = orx::hostHooks();
    e.toolboxUpdate = nullptr;
    e.toolboxVisible = nullptr;
    e.toolboxSetOverlap = nullptr;
    e.chooseHotspotBitmap = nullptr;
    e.chooseOverlayBitmap = nullptr;
    // This drops all the lambdas that hold the main window's pointer for the panels.
    toolboxHooks() = {};
    ShellServices& s = shellServices();
    s.toolWindowVisible = nullptr;
    s.finishToolPage = nullptr;
    s.toolWindow = {};
    s.imageSaveBox = nullptr;
    // Deleting null is harmless, so a call without a tool window is allowed. Resetting the pointer
    // lets createToolbox build a new one.
    delete Toolbox;
    Toolbox = nullptr;
}
