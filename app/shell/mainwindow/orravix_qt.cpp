/*
 * Builds the main window, carries it through start-up and shutdown, and turns the program's custom
 * events into actions. The constructor makes the toolbars and reads the settings, the first show
 * binds dialogs, formats, exports and effects, and closeEvent saves the settings and releases what
 * was bound. Work on projects goes through the function table from shellServices(), whose entries
 * may be empty and are tested before use. The flags startingUp and closing tell the steps apart:
 * the first holds back the project wizard, the second keeps shutdown work from being done twice.
 */
#include "app/shell/mainwindow/orravix_qt.h"

#include "app/dialogs/popup_overview_dialog.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/project_type_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/app_paths.h"
#include "app/shell/cursor_codes.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/pano_preview_thumb.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "app/shell/temp_folder.h"
#include "core/image/image_buffer.h"
#include "core/registration/single_row/overlap.h"
#include "io/color_management.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QSignalMapper>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <iterator>

// Set in the constructor and cleared in the destructor, there only if it still names the window
// being destroyed.
OrravixQT* PanoMain = nullptr;
// Three tables of 256 entries in a row: table t, value i is at t * 256 + i. All zero until the
// main window's constructor fills them.
unsigned char MonitorGamma[3 * 256];
std::wstring strpmain18, strpmain19, strpmain20, strpmain21, strpmain22, strpmain23;
// Null while no image is set; effectimg_get_line reads its rows through this pointer.
orx::tbaseImageData* effectimg_line_img = nullptr;

namespace {

// An empty name means that no other file was set and settingsFile() uses the one in AppDataDir.
std::wstring& settingsFileOverride()
{
    static std::wstring file;
    return file;
}

// Set once when the program's static data is initialised, and again from the
// installed catalogue at the end of the main window's constructor.
void setLayerExportTexts()
{
    // Looks the text up in the installed catalogue and gives back the German source text when
    // there is no translation, which is also what happens before the application object exists.
    auto translated = [](const char* s) { return QCoreApplication::translate("OrravixQT", s).toStdWString(); };
    strpmain18 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Bilder in Ebenen speichern..."));
    strpmain19 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Bilder in nummerierter Folge von TIFFs speichern..."));
    strpmain20 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Bilder in einem Multipage-TIFF speichern..."));
    strpmain21 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Adobe Photoshop (*.psd)|*.psd"));
    strpmain22 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Multiple TIFFs (*.tif;*.tiff)|*.tif;*.tiff"));
    strpmain23 = translated(QT_TRANSLATE_NOOP("OrravixQT", "Multipage-TIFF (*.tif;*.tiff)|*.tif;*.tiff"));
}

// The comma expression runs the function during static initialisation. It has to stay below the
// strpmain strings, which are constructed in the order they are written in this source.
const bool layerTextsSet = (setLayerExportTexts(), true);

// The button exists only once the action is in the bar, so this is called after insertAction;
// before that widgetForAction gives null and nothing happens.
void instantPopup(QToolBar* bar, QAction* action)
{
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
        button->setPopupMode(QToolButton::InstantPopup);
}

} // namespace

// Returns null without an image or row table and for a row outside 0 to height - 1, so callers
// must test the result.
unsigned char* effectimg_get_line(int row)
{
    const orx::tbaseImageData* img = effectimg_line_img;
    if (!img || !img->rows || row < 0 || row >= img->height)
        return nullptr;
    return img->rows[row];
}

std::wstring OrravixQT::settingsFile()
{
    if (!settingsFileOverride().empty())
        return settingsFileOverride();
    return orx::settingsFileName(AppDataDir);
}

// Affects later calls of settingsFile() only; settings already read are not read again. An empty
// name brings the default file back.
void OrravixQT::setSettingsFile(const std::wstring& file)
{
    settingsFileOverride() = file;
}

OrravixQT::OrravixQT(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    (void)layerTextsSet;
    ui.setupUi(this);
    ui.actionSaveAsScreensaver->setVisible(false);

    // Starts with tables that change nothing: entry 300 is table 1, value 44, and holds 44.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 256; ++i)
            MonitorGamma[t * 256 + i] = static_cast<unsigned char>(i);

    // Has no parent here; setCentralWidget makes the main window its owner.
    mdiArea = new MyMDIArea;
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);
    mdiArea->setBackground(QBrush(QColor(0x80, 0x80, 0x80)));
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &OrravixQT::childWinActivated);

    windowMapper = new QSignalMapper(this);
    connect(windowMapper, &QSignalMapper::mappedObject, this,
            [this](QObject* o) { setActiveSubWindow(qobject_cast<QWidget*>(o)); });

    // The folder is shown by the desktop's file manager.
    ui.actionOpenContainingFolder->setText(tr("Im Dateimanager zeigen"));

    buildToolbars();
    // PanoMain is not set yet at this point, so the hook gets the window as an argument.
    if (toolWindowLife().create)
        toolWindowLife().create(*this);

    // While this is true createMDIChild does not start the wizard. The StartUp and OpenRequest
    // events clear it.
    startingUp = true;
    closing = false;

    ShellCursors::buildPictureCursors();

    PanoMain = this;
    setShellMainWindow(this);
    orx::HostHooks& ends = orx::hostHooks();
    // These hooks capture this window, which is why the destructor has to empty them.
    ends.updateControls = [this] { UpdateControls(false); };
    ends.updateTitle = [this] { UpdateActiveWinTitle(); };

    readSettingsFile();

    projectCounter = 0;
    lastControlledWindow = nullptr;
    panoImportDialog = nullptr;

    setWindowTitle(QStringLiteral("Orravix 2.6.7"));
    setLayerExportTexts();
}

// Completes the bars from the form: pop-up buttons and boxes are inserted before existing actions,
// then the bars are taken out and laid out anew. Menu buttons are made in the order action, menu,
// insert, instantPopup, as the last step needs the inserted button.
void OrravixQT::buildToolbars()
{
    // Source-images entry with the menu of all source-image actions.
    QMenu* inputMenu = new QMenu(this);
    // The same QAction objects as in the menu bar, not copies, so enabling or renaming one shows
    // in both places.
    inputMenu->addActions(ui.menuInputImages->actions());
    connect(inputMenu, &QMenu::aboutToShow, this, &OrravixQT::on_menuInputImages_aboutToShow);
    inputImagesAction = new QAction(ui.menuInputImages->icon(), ui.menuInputImages->menuAction()->iconText(), this);
    inputImagesAction->setIcon(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/single_img.png")));
    inputImagesAction->setToolTip(ui.menuInputImages->toolTip());
    inputImagesAction->setStatusTip(ui.menuInputImages->statusTip());
    inputImagesAction->setMenu(inputMenu);
    connect(ui.actionImgPanoInfo, &QAction::triggered, this, &OrravixQT::on_actionImageProperties2_triggered);
    ui.mainToolBar->insertAction(ui.actionPresets, inputImagesAction);
    instantPopup(ui.mainToolBar, inputImagesAction);
    ui.mainToolBar->insertSeparator(ui.actionPresets);

    stitchPopup = new QMenu(this);
    stitchPopup->addAction(ui.actionStitchPartial);
    stitchPopup->addAction(ui.actionStitch360);
    connect(stitchPopup, &QMenu::aboutToShow, this, &OrravixQT::stitchPopup_aboutToShow);
    stitchAction = new QAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/STITCH2.png")), tr("Ausrichten"), this);
    stitchAction->setMenu(stitchPopup);
    stitchAction->setStatusTip(tr("4. Schritt: Bilder ausrichten und angleichen"));
    stitchAction->setToolTip(tr("Bilder ausrichten"));
    ui.mainToolBar->insertAction(ui.actionRender, stitchAction);
    instantPopup(ui.mainToolBar, stitchAction);
    connect(stitchAction, &QAction::triggered, this, &OrravixQT::stitchTBAction_triggered);

    ui.menuBearbeiten->setToolTip(tr("Korrekturen am Panorama vornehmen"));
    ui.menuBearbeiten->setStatusTip(tr("Manuelles Bearbeiten des Panoramas"));
    ui.menuBearbeiten->menuAction()->setToolTip(tr("Korrekturen am Panorama vornehmen"));
    ui.menuBearbeiten->menuAction()->setStatusTip(tr("Manuelles Bearbeiten des Panoramas"));
    ui.mainToolBar->insertAction(ui.actionRender, ui.menuBearbeiten->menuAction());
    instantPopup(ui.mainToolBar, ui.menuBearbeiten->menuAction());
    // Can be fetched only after the insertion above has created the button.
    editButton = qobject_cast<QToolButton*>(ui.mainToolBar->widgetForAction(ui.menuBearbeiten->menuAction()));

    ui.menuOptimize->menuAction()->setToolTip(tr("Bildqualität verbessern"));
    ui.menuOptimize->menuAction()->setStatusTip(tr("Filter zur Verbesserung von Bildfarben und -schärfe"));
    ui.mainToolBar->insertAction(ui.actionHotspots, ui.menuOptimize->menuAction());
    instantPopup(ui.mainToolBar, ui.menuOptimize->menuAction());

    savePopup = new QMenu(this);
    savePopup->addAction(ui.actionSaveAsImage);
    savePopup->addAction(ui.actionSaveAsFlash);
    savePopup->addSeparator();
    savePopup->addAction(ui.actionSaveProjectAs);
    connect(savePopup, &QMenu::aboutToShow, this, &OrravixQT::savePopup_aboutToShow);
    saveAction = new QAction(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/FILESAVE.png")), tr("Speichern"), this);
    saveAction->setMenu(savePopup);
    saveAction->setToolTip(tr("Panorama speichern"));
    ui.mainToolBar->insertAction(ui.actionPrintPanorama, saveAction);
    instantPopup(ui.mainToolBar, saveAction);

    const QString exportTip = tr("Einzelbilder des Panoramas zur Nachbearbeitung speichern");
    ui.menuExportSingleImages->menuAction()->setToolTip(exportTip);
    ui.menuExportSingleImages->menuAction()->setStatusTip(exportTip);
    const QString importExportTip = tr("Bestehende Panoramabilder importieren oder Einzelbilder exportieren");
    ui.menuImportExport->menuAction()->setToolTip(importExportTip);
    ui.menuImportExport->menuAction()->setStatusTip(importExportTip);

    taskBox = new QComboBox;
    taskBox->setIconSize(QSize(64, 32));
    taskBox->setMinimumHeight(48);
    const QIcon about(QStringLiteral(":/mainTBIcons/BMPS/png/about_mac.png"));
    ui.actionImgPanoInfo->setIcon(about);
    ui.actionImageProperties->setIcon(about);
    ui.actionPanoProps->setIcon(about);
    ui.actionOpenManual->setIcon(QIcon(QStringLiteral(":/mainTBIcons/BMPS/png/help2_mac.png")));
    connect(taskBox, &QComboBox::currentIndexChanged, this, &OrravixQT::taskIndexChanged);
    taskBox->addItem(QIcon(QStringLiteral(":/taskTypes/BMPS/png/singlerow32.png")), tr("Panorama erstellen"));
    taskBox->addItem(QIcon(QStringLiteral(":/taskTypes/BMPS/png/dokument32.png")), tr("Dokument zusammenfügen"));
    // Shown, never chosen: a multi-row project names its task here, and no
    // other project can become one through the box.
    taskBox->addItem(QIcon(QStringLiteral(":/taskTypes/BMPS/png/multirow32.png")), tr("Mehrreihiges Panorama"));
    {
        const QSignalBlocker block(taskBox);
        taskBox->setCurrentIndex(0);
    }

    taskLabel = new QLabel(tr("Aufgabe:"));
    taskLabel->setMargin(8);
    ui.taskToolBar->addWidget(taskLabel);
    ui.taskToolBar->addWidget(taskBox);
    viewLabel = new QLabel(tr("Ansicht:"));
    // Side margins only: with the toolbar's 12-point font a margin above and
    // below would push the text out of the 31-pixel bar.
    viewLabel->setContentsMargins(8, 0, 8, 0);
    ui.viewToolBar->insertWidget(ui.actionZoomIn, viewLabel);

    viewBox = new QComboBox;
    connect(viewBox, &QComboBox::currentIndexChanged, this, &OrravixQT::viewBoxIndexChanged);
    {
        const QSignalBlocker block(viewBox); // filling the box is no zoom request
        viewBox->addItem(tr("Originalgröße"));
        viewBox->addItem(tr("Optimale Höhe"));
        viewBox->addItem(tr("Übersicht"));
        // After the three named entries the scales follow in rising order: 1:12 has index 3, 1:1
        // index 14, 2:1 index 15 and 7:1 index 20. Any code that works with the index depends on
        // this order.
        for (int n = 12; n >= 1; --n)
            viewBox->addItem(QStringLiteral("1:%1").arg(n));
        for (int n = 2; n <= 7; ++n)
            viewBox->addItem(QStringLiteral("%1:1").arg(n));
    }
    viewBox->setToolTip(tr("Ansicht"));
    ui.viewToolBar->insertWidget(ui.actionZoomIn, viewBox);

    for (QToolBar* bar : {ui.mainToolBar, ui.viewToolBar}) {
        QFont f = bar->font();
        f.setPointSize(12);
        bar->setFont(f);
    }

    // Top row: the group of project, arrange and view bars in two lines, then
    // the overview; second row: the main toolbar.
    removeToolBar(ui.arrangeToolBar);
    // removeToolBar hides a bar but does not delete it. That is why each bar is shown again after
    // it has found its new place.
    removeToolBar(ui.projectBar);
    removeToolBar(ui.viewToolBar);
    overviewThumb = new PanoPreviewThumb(ui.thumbnailToolBar, true);
    overviewThumb->setMinimumSize(480, 64);
    overviewThumb->setMaximumSize(480, 64);
    overviewThumb->setToolTip(tr("Übersicht"));
    overviewThumb->setStatusTip(tr("Übersicht - Bei gedrückter linker Maustaste im Bild navigieren"));
    ui.thumbnailToolBar->addWidget(overviewThumb);
    // The pop-up is a single global object, created only if there is none yet.
    if (!PopupOverview)
        PopupOverview = new PopupOverviewDialog(this);
    removeToolBar(ui.groupToolBar);
    removeToolBar(ui.thumbnailToolBar);
    removeToolBar(ui.mainToolBar);
    addToolBar(ui.thumbnailToolBar);
    // Inserts the group in front of the overview bar, which has to be in the window already.
    insertToolBar(ui.thumbnailToolBar, ui.groupToolBar);
    ui.thumbnailToolBar->show();
    ui.groupToolBar->show();
    // Without the break the main toolbar would join the first row.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(ui.mainToolBar);
    ui.mainToolBar->show();

    // A main window inside the toolbar, because a plain toolbar cannot arrange other bars in two
    // lines. Its fixed height of 62 holds two bars of 31 pixels.
    auto* inner = new QMainWindow(ui.groupToolBar, Qt::WindowFlags());
    inner->setMinimumWidth(270);
    inner->setMinimumHeight(62);
    inner->setMaximumHeight(62);
    // Otherwise a right click would offer the inner window's own menu, with which its bars could
    // be hidden.
    inner->setContextMenuPolicy(Qt::NoContextMenu);
    inner->addToolBar(ui.projectBar);
    inner->addToolBar(ui.arrangeToolBar);
    inner->addToolBarBreak();
    inner->addToolBar(ui.viewToolBar);
    ui.projectBar->show();
    ui.arrangeToolBar->show();
    ui.viewToolBar->show();
    ui.groupToolBar->addWidget(inner);
}

// Reads the stored settings into config and storedGlobals, with two callbacks for work that needs
// the values read so far. An error never leaves this function, so the constructor goes on in any
// case.
void OrravixQT::readSettingsFile()
{
    try {
        config.stitch.ProcessId = QCoreApplication::applicationPid();
        orx::SettingsReadSteps steps;
        steps.afterTempDir = [this] {
            // The order matters: UpdateTempDir settles which folder is used, and the two clean-ups
            // then work on it. failStartup only schedules the exit, so the lines after it still
            // run.
            if (!UpdateTempDir(nullptr))
                failStartup(kExitNoTempFolder,
                            tr("Der temporäre Ordner %1 kann nicht angelegt werden.")
                                .arg(QString::fromStdWString(config.TempRoot + config.TempSub)));
            CleanUpTempDir();
            cleanUpSaveLeftovers(config);
            config.ZoomMode = 2;
        };
        steps.afterStitchKeys = [] {
            if (shellServices().startDiskStream && orx::PanoInterface)
                shellServices().startDiskStream(orx::PanoInterface->panoTempPath());
        };
        orx::readSettings(settingsFile(), config, storedGlobals, OwnFilesDir, steps);
        // Copies what was read into the variables the colour management and the overlap code use;
        // closeEvent copies them back before saving. If reading throws, these lines are skipped
        // and the variables keep their values.
        orx::ColorManagement::cmsEnabled = storedGlobals.cmsEnabled;
        orx::ColorManagement::displayTransformEnabled = storedGlobals.displayTransformEnabled;
        std::copy(std::begin(storedGlobals.overlapVals), std::end(storedGlobals.overlapVals), orx::Overlap::vals);
    } catch (const std::exception&) {
        // The defaults and what was read so far remain.
    }
}

// Holds the optional create and release functions of the tool window. They have to be set before
// the main window is constructed for create to be called.
OrravixQT::ToolWindowLife& OrravixQT::toolWindowLife()
{
    static ToolWindowLife life;
    return life;
}

OrravixQT::~OrravixQT()
{
    // The base class deletes the area later, when this object is no longer
    // an OrravixQT: its last activation signals must not reach us.
    mdiArea->disconnect(this);
    if (toolWindowLife().release)
        toolWindowLife().release();
    ShellServices& s = shellServices();
    if (!closing) {
        // Never closed (a start-up that could not go on): release what the
        // first show bound.
        if (s.releaseExports)
            s.releaseExports();
        if (s.releaseEffects)
            s.releaseEffects();
    }
    if (s.releaseFileDialogs)
        s.releaseFileDialogs();
    if (s.releaseFormats)
        s.releaseFormats();
    ShellCursors::releasePictureCursors();
    // Checked so that a main window registered in the meantime is not unregistered by the end of
    // this one.
    if (shellMainWindow() == this)
        setShellMainWindow(nullptr);
    if (PanoMain == this) {
        PanoMain = nullptr;
        orx::hostHooks().updateControls = nullptr;
        orx::hostHooks().updateTitle = nullptr;
    }
}

// Records the first failure and lets the program end with its code; later ones return at once.
// Example: if the temporary folder fails in the constructor and formats are missing at the first
// show, the exit code stays kExitNoTempFolder. Since 0 stands for no failure, it cannot be used as
// a code. The exit goes through a timer because QCoreApplication::exit has no effect while no
// event loop is running.
void OrravixQT::failStartup(int code, const QString& message)
{
    if (startupExitCode_ != 0)
        return;
    startupExitCode_ = code;
    if (!message.isEmpty()) {
        // Also on standard error: without a screen the box shows nothing.
        qCritical("%s", qUtf8Printable(message));
        ShellMessageBox::critical(this, message, tr("Fehler"));
    }
    // Ends the event loop as soon as it runs.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

void OrravixQT::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    try {
        const orx::_WindowGeometry g = orx::readWindowGeometry(settingsFile());
        move(g.left, g.top);
        resize(g.width, g.height);
        // Only the maximised bit is set or removed; other window states stay. Position and size
        // are applied first.
        setWindowState(g.maximised ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));
    } catch (const std::exception&) {
    }
    if (!firstShowDone_) {
        // Set before the call, so that a further show event arriving while firstShow runs does not
        // start it a second time.
        firstShowDone_ = true;
        firstShow();
    }
    UpdateControls(false);
}

// Binds the services that need a finished main window. Missing formats end the start-up here, and
// exports, effects and overview are then not set up.
void OrravixQT::firstShow()
{
    ShellServices& s = shellServices();
    if (s.createFileDialogs)
        s.createFileDialogs(*this);
    if (s.bindFormats) {
        // An empty text means success; otherwise it is the message shown to the user.
        const std::wstring missing = s.bindFormats(*this);
        if (!missing.empty()) {
            failStartup(kExitNoFormats, QString::fromStdWString(missing));
            return;
        }
    }
    if (s.createExports)
        s.createExports(*this);
    if (s.bindEffects)
        s.bindEffects(*this, ui.menuOptimize);
    if (s.updateOverview)
        s.updateOverview(*this);
    // Replaces the save format that was read from the settings, so each run begins with JPEG.
    if (s.jpegFormatId)
        config.SaveFormat = s.jpegFormatId();
}

// Asks the project windows to close, then saves the settings and releases what firstShow bound. If
// closing is already set, the windows are not asked again.
void OrravixQT::closeEvent(QCloseEvent* event)
{
    ShellServices& s = shellServices();
    if (!closing) {
        closing = true;
        const std::vector<QWidget*> windows = s.projectWindows ? s.projectWindows() : std::vector<QWidget*>();
        bool refused = false;
        // Goes from the last window to the first and does not stop at a refusal. Windows that
        // agreed are therefore gone even when the main window stays open.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (*it && !(*it)->close())
                refused = true;
        if (refused) {
            // Taken back so that the next attempt asks the windows again.
            closing = false;
            event->ignore();
            UpdateControls(false);
            return;
        }
    }
    closing = true;

    try {
        orx::_WindowGeometry g;
        g.maximised = isMaximized();
        g.left = pos().x();
        g.top = pos().y();
        g.width = width();
        g.height = height();
        // writeSettings takes these values from storedGlobals, so the live ones must be copied
        // there first. A failed write is swallowed and does not keep the program open.
        storedGlobals.cmsEnabled = orx::ColorManagement::cmsEnabled;
        storedGlobals.displayTransformEnabled = orx::ColorManagement::displayTransformEnabled;
        std::copy(std::begin(orx::Overlap::vals), std::end(orx::Overlap::vals), storedGlobals.overlapVals);
        orx::writeSettings(settingsFile(), config, storedGlobals, &g);
    } catch (const std::exception&) {
    }

    if (s.releaseExports)
        s.releaseExports();
    if (s.releaseEffects)
        s.releaseEffects();
    delete overviewThumb;
    overviewThumb = nullptr;
    delete panoImportDialog;
    // Cleared because the import hooks look the dialog up through this pointer and would otherwise
    // reach a deleted object.
    panoImportDialog = nullptr;

    Progress::Close();
    if (s.closeToolWindows)
        s.closeToolWindows();
    event->accept();
}

void OrravixQT::customEvent(QEvent* event)
{
    const int type = int(event->type());
    ShellServices& s = shellServices();
    switch (type) {
    case AppEvent::SingleRowTask:
        taskChoice(0, 0);
        break;
    case AppEvent::DocumentTask:
        taskChoice(1, 1);
        break;
    case AppEvent::OneShotTask:
        taskChoice(2, 2);
        break;
    case AppEvent::MultiRowTask:
        if (activeProjectWindow() && s.action) {
            s.action(*this, "switchToMultiRow");
            UpdateControls(false);
            s.action(*this, "repaintPano");
        }
        break;
    case AppEvent::ImportPanorama:
        UpdateControls(false);
        if (s.action)
            s.action(*this, "importPanoImageFromWizard");
        break;
    case AppEvent::OpenProject:
        UpdateControls(false);
        if (s.openProject)
            s.openProject(*this, true);
        break;
    case AppEvent::ProjectWizard: {
        // The window may have been closed while the event was waiting. The carried pointer is
        // therefore only compared with the open windows, never used directly.
        const auto* carried = dynamic_cast<QChildEvent*>(event);
        QWidget* w = carried ? liveProjectWindow(carried->child()) : nullptr;
        if (w && config.ShowProjectDialog)
            runProjectWizard(w);
        break;
    }
    case AppEvent::OpenRequest: {
        startingUp = false;
        if (projTypeDialog) {
            // The wizard's run sees the deletion through its guard.
            ProjectTypeDialog* wizard = projTypeDialog;
            // The member is cleared before reject(), so nothing that runs during it finds a wizard
            // about to be deleted.
            projTypeDialog = nullptr;
            wizard->reject();
            delete wizard;
        }
        const auto* open = static_cast<OpenProjectEvent*>(event);
        // The path goes into a new event because the current one ends with this handler. Loading
        // then starts from the event loop, not from inside this call.
        QCoreApplication::postEvent(this, new LoadProjectEvent(open->path));
        break;
    }
    case AppEvent::LoadProject: {
        const std::wstring path = static_cast<LoadProjectEvent*>(event)->path;
        if (s.loadProject)
            s.loadProject(*this, path, false);
        break;
    }
    case AppEvent::OverviewScroll:
        // Falls back to a full update of the overview when there is no separate scroll service.
        if (s.scrollOverview)
            s.scrollOverview(*this);
        else if (s.updateOverview)
            s.updateOverview(*this);
        break;
    case AppEvent::OverviewRefresh:
        if (s.updateOverview)
            s.updateOverview(*this);
        break;
    case AppEvent::StartUp: {
        // Posted with the window the command line opened, if any; a plain
        // event carries none.
        const auto* carried = dynamic_cast<QChildEvent*>(event);
        QWidget* w = carried && carried->child() ? liveProjectWindow(carried->child()) : nullptr;
        // Numbered from the counter: at 0 the window is called "Neues Panorama 1". Since
        // startingUp is still true, createMDIChild leaves the wizard to the lines below.
        if (!w)
            w = createMDIChild((tr("Neues Panorama ") + QString::number(projectCounter + 1)).toStdWString(), 0);
        startingUp = false;
        if (s.updateCheck)
            s.updateCheck(*this);
        // The window is looked up once more, as it could have been closed during the update check.
        if (w && config.ShowProjectDialog && liveProjectWindow(w))
            runProjectWizard(w);
        break;
    }
    case AppEvent::AfterImages:
        if (s.updateCheck)
            s.updateCheck(*this);
        break;
    default:
        QMainWindow::customEvent(event);
    }
}

namespace {

orx::TooltipWindow* helpPanelOf(MDIChildWin* c)
{
    return c && c->renderer() ? c->renderer()->helpPanel : nullptr;
}

} // namespace

// Returns null, without using up a number, when no window could be made. The counter goes up after
// the wizard has ended.
QWidget* OrravixQT::createMDIChild(const std::wstring& name, int kind)
{
    ShellServices& s = shellServices();
    QWidget* w = s.createProjectWindow ? s.createProjectWindow(*this, name, kind) : nullptr;
    if (!w)
        return nullptr;
    if (!startingUp && config.ShowProjectDialog)
        runProjectWizard(w);
    ++projectCounter;
    return w;
}

void OrravixQT::runProjectWizard(QWidget* window)
{
    const ShellServices& s = shellServices();
    orx::PanoramaBase* document = s.panoramaOf ? s.panoramaOf(window) : nullptr;
    // An open request from the system may delete the wizard while it runs.
    QPointer<ProjectTypeDialog> wizard = new ProjectTypeDialog(this, document);
    projTypeDialog = wizard;
    wizard->run();
    delete wizard.data();
    projTypeDialog = nullptr;
}

// Does nothing without an active project. The help panel is shown first, then the task box and the
// project's mode are changed, and only an accepted change refreshes the image manager and the
// panel's content.
void OrravixQT::taskChoice(int index, int panoMode)
{
    if (!activeProjectWindow())
        return;
    // The chosen task's steps are explained at once.
    if (orx::TooltipWindow* panel = helpPanelOf(activeChild()))
        panel->shown = true;
    taskBox->setCurrentIndex(index); // not blocked: the box's handler runs too
    ShellServices& s = shellServices();
    if (QWidget* w = activeProjectWindow(); w && s.setPanoMode && s.setPanoMode(*this, w, panoMode)) {
        MDIChildWin* c = activeChild();
        if (c && c->imageManager())
            c->imageManager()->setPanorama(c->document() ? c->document()->panorama() : nullptr);
        UpdateControls(false);
        // The panel still holds the text of the old task; this has it rebuilt with the repaint
        // that follows.
        if (orx::TooltipWindow* panel = helpPanelOf(c))
            panel->contentValid = false;
        if (s.action)
            s.action(*this, "repaintPano");
    }
    UpdateControls(false);
}

// Turns a pointer that may be stale into an open project window or null. Without a window list it
// can confirm only the active window.
QWidget* OrravixQT::liveProjectWindow(const QObject* o) const
{
    if (!o)
        return nullptr;
    const ShellServices& s = shellServices();
    if (s.projectWindows) {
        // Compared as addresses: a gone window must not be touched.
        for (QWidget* w : s.projectWindows())
            if (static_cast<const QObject*>(w) == o)
                return w;
        return nullptr;
    }
    QWidget* active = activeProjectWindow();
    return static_cast<const QObject*>(active) == o ? active : nullptr;
}

QWidget* OrravixQT::activeProjectWindow() const
{
    const ShellServices& s = shellServices();
    return s.activeProjectWindow ? s.activeProjectWindow() : nullptr;
}

// False means that no temporary folder could be set up, and no run folder is claimed then.
// fellBack is handed through and may be null, as the settings reader does.
bool OrravixQT::UpdateTempDir(int* fellBack)
{
    if (!updateTempDir(config, fellBack))
        return false;
    // The run's files go to a folder of its own there (slot 21); where none
    // can be made and locked, into the folder itself as before.
    claimRunFolder(config.TempRoot + config.TempSub);
    return true;
}

void OrravixQT::CleanUpTempDir()
{
    cleanUpTempDir(config.TempRoot + config.TempSub);
    removeEndedRunFolders(config.TempRoot + config.TempSub);
}

// Applies the chosen zoom to the active project: mode 2 fits the height, mode 1 shows the whole
// picture, and any other value leaves the zoom as it is.
void OrravixQT::CheckZoom()
{
    if (!activeProjectWindow() || !shellServices().action)
        return;
    if (config.ZoomMode == 2)
        shellServices().action(*this, "zoomFullHeight");
    else if (config.ZoomMode == 1)
        shellServices().action(*this, "zoomFullView");
}

void OrravixQT::UpdateActiveWinTitle()
{
    if (activeProjectWindow() && shellServices().action)
        shellServices().action(*this, "updateTitle");
}

bool OrravixQT::CroppedMessage(QWidget*)
{
    return true;
}

void OrravixQT::OpenKeyPointEditor(QWidget*, int, int, int) {}
void OrravixQT::OpenImageAlign(QWidget*, int) {}
void OrravixQT::CheckForPDFReader() {}
