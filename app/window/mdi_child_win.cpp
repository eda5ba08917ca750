/*
 * Runs one project window: it owns the document, the display properties, the renderer and the
 * mouse handler. The document exists from the constructor on; the other three are made by
 * firstInit() at the first show, so methods check them for null. Canvas input goes to the handler
 * and then through afterHandler(), which repaints and updates the dock; painting goes to the
 * renderer. An edit mode is first looked up by editModeStep() and then applied by EditMode(). The
 * main window is reached through hooks and plain events.
 */
#include "app/window/mdi_child_win.h"

#include "app/shell/border_layout.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "app/window/pano_scroll_canvas.h"
#include "app/window/scroll_canvas_widget.h"
#include "app/window/panorama_document.h"
#include "app/window/image_manage_widget.h"
#include "core/editing/align_mouse_handler.h"
#include "core/editing/blend_mouse_handler.h"
#include "core/editing/bright_mouse_handler.h"
#include "core/editing/crop_mouse_handler.h"
#include "core/editing/graphics_mouse_handler.h"
#include "core/editing/hotspots_mouse_handler.h"
#include "core/editing/details_mouse_handler.h"
#include "core/editing/horizon_mouse_handler.h"
#include "core/editing/img_select_mouse_handler.h"
#include "core/editing/mouse_3d_handler.h"
#include "core/editing/project_window_hooks.h"
#include "core/editing/scroll_mouse_handler.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/renderer_3d.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStyle>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
}

// Returned by reference, so an assignment replaces the factory for all project windows. The
// default is built once, at the first call.
MDIChildWin::HandlerFactory& MDIChildWin::handlerFactory()
{
    // The caller owns the handler it gets. Null is a valid answer, given for modes 10 and 11, for
    // unlisted numbers and for most strip modes of a multi-row document. The hooks set below are
    // shared by all windows; setting them again at each call does no harm, because the window
    // arrives as the host argument.
    static HandlerFactory f = [](int mode, MDIChildWin* w, ProjectDocument* d, orx::DisplayProps* p,
                                 orx::PreviewRenderer* r) -> orx::BaseMouseHandler* {
        // The alignment drag repaints the canvas at once.
        orx::projectWindowHooks().repaintViewport = [](void* host) { static_cast<MDIChildWin*>(host)->RepaintPano(); };
        // The free-form hotspot outline's rubber band.
        orx::projectWindowHooks().drawRubberLines = [](void* host, int a0, int a1, int a2, int a3, int b0, int b1,
                                                       int b2, int b3) {
            if (PanoScrollCanvas* c = static_cast<MDIChildWin*>(host)->canvas())
                c->drawRubberLines(QLine(a0, a1, a2, a3), QLine(b0, b1, b2, b3));
        };
        switch (mode) {
        case 0: return new orx::ScrollMouseHandler(w, d, p, r);
        case 1: return new orx::ImgSelectMouseHandler(w, d, p, r);
        // The strip handlers edit strip positions and overlaps, which a
        // multi-row document does not have.
        case 2: return d && d->panoMode() == 3 ? nullptr : new orx::HorizonMouseHandler(w, d, p, r);
        case 3: return d && d->panoMode() == 3 ? nullptr : new orx::AlignMouseHandler(w, d, p, r);
        case 4: return d && d->panoMode() == 3 ? nullptr : new orx::DetailsMouseHandler(w, d, p, r);
        case 5: return d && d->panoMode() == 3 ? nullptr : new orx::BrightMouseHandler(w, d, p, r);
        case 6: return d && d->panoMode() == 3 ? nullptr : new orx::BlendMouseHandler(w, d, p, r);
        // Modes 7 and 8 share one handler; they differ in the tool page, 2 or 3, that
        // editModeStep() names.
        case 7:
        case 8: return d && d->panoMode() == 3 ? nullptr : new orx::CropMouseHandler(w, d, p, r);
        case 9: return d && d->panoMode() == 3 ? nullptr : new orx::HotspotsMouseHandler(w, d, p, r);
        case 12: return d && d->panoMode() == 3 ? nullptr : new orx::GraphicsMouseHandler(w, d, p, r);
        default: return nullptr;
        }
    };
    return f;
}

// A plain lookup that touches neither window nor document; EditMode() carries out what it returns.
// Mode 5, for example, gives tool 5 on page 1, a hidden panel, a new handler, a scroll to the
// current image and exposureNoBandBox set.
EditModeStep MDIChildWin::editModeStep(int mode)
{
    using S = EditModeStep;
    S s;
    // What the tool modes have in common: a tool is shown, the panel makes way for it and the old
    // handler is replaced. Scrolling and the special flags are added by the single cases.
    auto tool = [&s](int m, bool a, bool b, int page) {
        s.tool = S::ToolShown;
        s.toolMode = m;
        s.toolA = a;
        s.toolB = b;
        s.toolPage = page;
        s.panel = S::PanelHidden;
        s.newHandler = true;
    };
    switch (mode) {
    case 0: s.newHandler = true; s.tool = S::ToolHidden; s.panel = S::PanelStaleShown; break;
    case 1: s.newHandler = true; s.tooltipsAndMenu = true; break;
    case 2: tool(2, true, false, 1); break;
    case 3: tool(3, true, false, 1); s.scroll = S::ScrollOverlap; break;
    case 4: tool(4, true, false, 1); s.scroll = S::ScrollOverlap; s.tileKeys = true; break;
    case 5: tool(5, true, false, 1); s.scroll = S::ScrollImage; s.exposureNoBandBox = true; break;
    case 6: tool(6, true, false, 1); s.scroll = S::ScrollOverlap; break;
    case 7: tool(7, false, true, 2); break;
    // The tool mode stays 7 on purpose of the shared tool: mode 8 is the same tool opened on page
    // 3 instead of 2.
    case 8: tool(7, false, true, 3); break;
    case 9: tool(9, false, true, 5); break;
    case 10: s.panel = S::PanelHidden; break;
    case 12: tool(12, true, false, 1); s.scroll = S::ScrollOverlap; break;
    default: break; // 11, negative and above 12: handler, tool and panel unchanged
    }
    return s;
}

QString MDIChildWin::zoomText(int z)
{
    // Zero and above reduce, below zero enlarges: 0 gives "1:1", 2 gives "1:3" and -1 gives "2:1".
    return z >= 0 ? QStringLiteral("1:%1").arg(z + 1) : QStringLiteral("%1:1").arg(1 - z);
}

// The status picks the form: below 1 the bare name, at 1 the image count, from 2 to 11 the preview
// form, from 12 on the size of the panorama as it stands. A status of 1 without images also gives
// the bare name.
QString MDIChildWin::titleText(const std::wstring& name, int status, bool multiRow, int displayMode,
                               int imageCount, orx::tpoint size, double previewScale, int zoom)
{
    const QString n = QString::fromStdWString(name);
    const QString zt = zoomText(zoom);
    if (status < 1 || (status == 1 && imageCount < 1))
        return n;
    if (status == 1)
        return multiRow ? QObject::tr("%1 - %2 Einzelbilder").arg(n).arg(imageCount)
                        : QObject::tr("%1 - %2 Einzelbilder <%3>").arg(n).arg(imageCount).arg(zt);
    if (status <= 11) {
        // A multi-row preview has no fixed pixel size to name here; its zoom is shown in display
        // mode 2 alone.
        if (multiRow)
            return displayMode == 2 ? QStringLiteral("%1 <%2>").arg(n, zt) : n;
        // Converts the preview size back to full size, rounded to the nearest pixel: 1000 at a
        // scale of 0.25 reads 4000. A scale of zero or less counts as 1, which also avoids a
        // division by zero.
        const double s = previewScale > 0 ? previewScale : 1.0;
        return QObject::tr("%1 [%2x%3 Pixel] (Vorschau) <%4>")
            .arg(n)
            .arg(static_cast<int>(size.x / s + 0.5))
            .arg(static_cast<int>(size.y / s + 0.5))
            .arg(zt);
    }
    return QObject::tr("%1 [%2x%3 Pixel] <%4>").arg(n).arg(size.x).arg(size.y).arg(zt);
}

QString MDIChildWin::shownName(const std::wstring& name, bool hasProjectFile)
{
    QString n = QString::fromStdWString(name);
    if (hasProjectFile)
        return n;
    // Cuts at the later of the two kinds of separator. With neither in the name both searches give
    // -1, so the cut starts at 0 and keeps the whole name. "a/b/pano.oxp" ends up as "pano".
    n = n.mid(int(std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')))) + 1);
    if (n.endsWith(QStringLiteral(".oxp"), Qt::CaseInsensitive))
        n.chop(4);
    return n;
}

std::vector<std::string> MDIChildWin::dropPaths(const QList<QUrl>& urls)
{
    // Every local file goes to the document, which knows the formats of the
    // format modules (RAW and layered files included) and reports the rest.
    std::vector<std::string> paths;
    for (const QUrl& u : urls) {
        // Empty for an address that is not a local file; such entries are left out without a
        // message.
        const QString local = u.toLocalFile();
        if (!local.isEmpty())
            paths.push_back(local.toStdString());
    }
    // The load order thus does not depend on the order of the drop. Byte order puts img10.jpg
    // before img2.jpg, and capitals before small letters.
    std::sort(paths.begin(), paths.end()); // byte-wise
    return paths;
}

// For a strip, finds the first pair whose right image begins to the right of the view's left edge.
// With images at 0, 800 and 1600 and a left edge at 900, image 1 fails and image 2 passes, so the
// answer is 1. A multi-row document answers with its current image instead. Zero also stands for
// "no document" and "no such pair".
int MDIChildWin::VisibleOverlap() const
{
    orx::PanoramaBase* doc = document_ ? document_->panorama() : nullptr;
    if (!doc)
        return 0;
    if (doc->isMultiRow())
        return doc->currentIndex();
    // The scroll bar counts zoomed pixels, image positions are unzoomed; ScaleInv() brings the
    // bar's value to the same measure before they are compared.
    const int left = props_ ? orx::DisplayProps::ScaleInv(props_->getHorzBarPosition(), props_->zoom) : 0;
    for (int i = 0; i + 1 < doc->imageCount(); ++i)
        if (doc->image(i + 1)->srState.posX > left)
            return i;
    return 0;
}

// Builds the widgets and the document, but no renderer or handler: those wait for the first show.
// The name is moved into the document and must not be read here afterwards.
MDIChildWin::MDIChildWin(QWidget* parent, std::wstring name, int kind)
    : QMdiSubWindow(parent)
{
    auto* inner = new QMainWindow(nullptr, Qt::WindowFlags());
    inner->setObjectName(QStringLiteral("MDIChildWin"));
    inner->setMinimumSize(393, 213);
    setWidget(inner);
    auto* central = new QWidget(inner);
    central->setObjectName(QStringLiteral("centralwidget"));
    central->setMinimumSize(200, 100);
    inner->setCentralWidget(central);
    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("tabWidget"));
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setIconSize(QSize(32, 32));
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab:selected { font-weight:bold; } QTabBar::tab { width:150px; }"));
    // A height of zero keeps the tab strip out of sight until setDisplayType(2) gives it room.
    tabs_->setFixedHeight(0);
    struct Page {
        const char* name;
        QString text;
        const char* icon;
    };
    for (const Page& p : {Page{"InputImagesTab", tr("Einzelbilder"), ":/childwin/BMPS/png/tab_single.png"},
                          Page{"View3DTab", tr("3D-Ansicht"), ":/childwin/BMPS/png/tab_sphere.png"},
                          Page{"View2DTab", tr("2D-Ansicht"), ":/childwin/BMPS/png/tab_flat.png"}}) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(p.name));
        tabs_->addTab(page, QIcon(QString::fromLatin1(p.icon)), p.text);
    }
    // Chosen before the signal is connected, so that this first page does not run
    // mainControlChanged() on a half-built window.
    tabs_->setCurrentIndex(1);
    connect(tabs_, &QTabWidget::currentChanged, this, &MDIChildWin::mainControlChanged);
    // An accepted close destroys the window, so closeEvent() has to ignore the event whenever the
    // project must stay open.
    setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+W belongs to the main window's "Nach rechts drehen"; the window's
    // own Close keeps its other keys.
    if (QMenu* menu = systemMenu())
        for (QAction* a : menu->actions()) {
            QList<QKeySequence> keys = a->shortcuts();
            if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) > 0)
                a->setShortcuts(keys);
        }
    // The filter goes on both widgets because either can hold the focus; on one alone, the tile
    // keys would be missed while the other has it.
    canvas_ = new PanoScrollCanvas(central, this);
    // The viewport holds the focus after a click; the canvas after a tab.
    canvas_->installEventFilter(this);
    canvas_->viewport()->installEventFilter(this);
    auto* layout = new CLayout(central, 0, 0);
    layout->addWidget(canvas_, CLayout::Center);
    layout->addWidget(tabs_, CLayout::South);
    // The stitching document reads through the format registry; without a
    // bound registry it reports every file as unreadable.
    static int created = 0;
    // The counter is shared by all windows and only rises, so each document made here gets its own
    // number, even after earlier windows have closed.
    document_ = std::make_unique<PanoramaDocument>(std::move(name), created++, kind);
    // The toggle sets the flag, as a new window is not maximised yet. It comes before the
    // connection below, so the handler for restores does not see this change.
    setWindowState(windowState() ^ Qt::WindowMaximized);
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
        // Minimising is no restore: a minimised window keeps its title-bar size.
        if ((now & (Qt::WindowMaximized | Qt::WindowMinimized)) || remaximising_)
            return;
        // The first restore has no earlier normal size to return to and takes the size hint. Later
        // restores keep the user's size and are only widened when they fall short of the hint.
        if (firstRestorePending_) {
            firstRestorePending_ = false;
            resize(sizeHint());
        } else if (width() < sizeHint().width()) {
            // The image manager may have come while the window was maximised.
            resize(sizeHint().width(), height());
        }
        // The hint may exceed the area, and the area may restore a window
        // that it had only sized as maximised: a restored window stays fully
        // visible.
        keepInsideArea();
    });
}

// 640 by 480, widened when the image manager is docked visibly at the left or right. With a frame
// of 4 on each side, a canvas minimum of 200, a separator of 6 and a dock hint of 500 the width is
// 714. A hidden or floating dock, or one at the top or bottom, takes no width and leaves the
// default.
QSize MDIChildWin::sizeHint() const
{
    QSize s(640, 480);
    auto* inner = qobject_cast<QMainWindow*>(widget());
    if (!dock_ || !inner || dock_->isHidden() || dock_->isFloating())
        return s;
    const Qt::DockWidgetArea area = inner->dockWidgetArea(dock_);
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea)
        return s;
    const QWidget* central = inner->centralWidget();
    const int canvas = central ? std::max(central->minimumWidth(), central->minimumSizeHint().width()) : 0;
    const int frame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int separator = inner->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, inner);
    s.setWidth(std::max(s.width(), frame + canvas + separator + dock_->sizeHint().width()));
    return s;
}

// Works on display properties of its own, without a window, so a size can be asked for at any zoom
// and the zoom in use stays as it is. The null pointer stands in for the list of single positions,
// which is not needed; the right and bottom edges of the returned rectangle are the extent.
orx::tpoint ProjectDocument::imgSelectExtent(int zoom)
{
    orx::DisplayProps view(this, nullptr);
    view.zoom = zoom;
    const orx::_trect r = orx::PreviewRenderer::getImgSelectPositions(nullptr, panorama(), &view);
    return {r.right, r.bottom};
}

QString MDIChildWin::tempSpaceText(const QString& folder, int needMB, int freeMB)
{
    return tr("Auf Laufwerk %1: ist möglicherweise nicht ausreichend Speicherplatz zum Zwischenspeichern von "
              "Panoramadaten verfügbar.\nEs werden ungefähr %2 MB benötigt, %3 MB stehen zur Verfügung.\n"
              "Möchten Sie ein temporäres Verzeichnis auf einem anderen Laufwerk zum Zwischenspeichern von "
              "Daten einstellen ?")
        .arg(folder)
        .arg(needMB)
        .arg(freeMB);
}

// True means the caller may go on: there is no document, the space is enough, or the user chose to
// continue in spite of the warning.
bool MDIChildWin::CheckTempDirSpace()
{
    if (!document_)
        return true;
    // The document answers for the temporary folder of the host. The folder
    // itself is named: on this platform its "drive" always reads "/".
    const QString folder = QDir::toNativeSeparators(QString::fromStdWString(config.TempRoot + config.TempSub));
    int needMB = 0, freeMB = 0, drive = 0;
    if (document_->panorama()->checkTempDirSpace(&needMB, &freeMB, &drive))
        return true;
    const int answer =
        ShellMessageBox::warning(this, tempSpaceText(folder, needMB, freeMB), tr("Unzureichender Speicherplatz"));
    // Just the answer 16384 stops the caller; closing the box with any other answer counts as
    // going on.
    return answer != 16384;
}

// One set for all project windows. Entries may be empty, so each use in this class tests its entry
// before the call.
MDIChildWin::MainWindowHooks& MDIChildWin::mainWindowHooks()
{
    static MainWindowHooks e;
    return e;
}

// Signals and event filters are cut first, then the objects go in an order in which nothing
// outlives what it points to.
MDIChildWin::~MDIChildWin()
{
    // The sub-window's own destructor still changes the window state; its
    // signals must not reach this part of the object any more.
    QObject::disconnect(this, nullptr, this, nullptr);
    if (tabs_)
        tabs_->disconnect(this);
    if (canvas_) {
        canvas_->removeEventFilter(this);
        canvas_->viewport()->removeEventFilter(this);
        // The canvas is a child widget and is destroyed only after this body has run, so it must
        // let go of the window here.
        canvas_->detachWindow();
    }
    // The dock reads the document while it goes.
    delete dock_;
    dock_ = nullptr;
    // The handler was given pointers to the document, the properties and the renderer, and those
    // in turn were given the document. Users therefore go before what they use, and the document
    // goes last.
    handler_.reset();
    renderer_.reset();
    props_.reset();
    document_.reset();
    // A main window is never left without a project window. Queued: a new
    // sub-window must not be added while the area is removing this one.
    QMdiArea* area = mdiArea();
    if (area && mainWindowHooks().lastWindowGone) {
        // The area still lists this window at this point, so a list holding just this one means
        // that none will remain.
        const QList<QMdiSubWindow*> list = area->subWindowList();
        if (list.size() == 1 && list.front() == this)
            QMetaObject::invokeMethod(qApp, mainWindowHooks().lastWindowGone, Qt::QueuedConnection);
    }
}

orx::tpoint MDIChildWin::viewportSize() const
{
    if (!canvas_ || !canvas_->viewport())
        return {};
    return {canvas_->viewport()->width(), canvas_->viewport()->height()};
}

// Shrinks the window to the area first and then shifts it, as the allowed positions depend on the
// final size. In an area 1000 wide, a window 700 wide at 500 may start at 300 at most and is moved
// there.
void MDIChildWin::keepInsideArea()
{
    QMdiArea* a = mdiArea();
    if (!a)
        return;
    const QRect room = a->viewport()->rect();
    QRect g = geometry();
    g.setSize(g.size().boundedTo(room.size()));
    g.moveLeft(std::clamp(g.left(), 0, std::max(0, room.width() - g.width())));
    g.moveTop(std::clamp(g.top(), 0, std::max(0, room.height() - g.height())));
    // An unchanged geometry is not set again, which spares needless move and resize handling.
    if (g != geometry())
        setGeometry(g);
}

void MDIChildWin::showEvent(QShowEvent* e)
{
    QMdiSubWindow::showEvent(e);
    // The maximised state was set before the window had an area, so the area
    // may only have sized it: beside a restored window it then keeps the
    // placement of a normal window and hangs out of the area. Maximised
    // again inside the area, it covers the area as a maximised window does.
    // Queued: the state must not change while the window is being shown.
    // On some platforms the area's first show even drops the maximised flag
    // without a restore; the window then is maximised anew all the same.
    if (mdiArea() && firstRestorePending_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Everything is asked anew, since the call is queued: by now the window may have
                // left the area, been restored or been minimised, or may already cover the area.
                QMdiArea* a = mdiArea();
                if (!a || !firstRestorePending_ || isMinimized() || geometry() == a->viewport()->rect())
                    return;
                // Keeps the short passage through the normal state from counting as the user's
                // first restore, which would use up firstRestorePending_ and resize the window.
                // The flag must be down again before real restores arrive.
                remaximising_ = true;
                // With the flag still set, showMaximized() would find nothing to change, so it is
                // taken away first.
                setWindowState(windowState() & ~Qt::WindowMaximized);
                showMaximized();
                remaximising_ = false;
                if (!isMaximized() && !isMinimized())
                    keepInsideArea();
            },
            Qt::QueuedConnection);
    // Called at every show; firstInit() itself returns once the properties exist.
    firstInit();
}

// Makes the view objects in the order of their needs: the handler takes the properties and the
// renderer, so it comes last. Waiting for the first show also means that a window never shown has
// no view objects, and zoom and scroll calls on it do nothing.
void MDIChildWin::firstInit()
{
    if (props_ || !document_)
        return;
    props_ = std::make_unique<orx::DisplayProps>(document_.get(), this);
    const bool multiRow = document_->panoMode() == 3;
    if (multiRow)
        renderer_ = std::make_unique<orx::Renderer3D>(document_->panorama(), this);
    else
        renderer_ = std::make_unique<orx::PreviewRenderer>(document_->panorama(), this);
    // The panel took its folded state from the setting when it was built.
    renderer_->helpPanel->shown = true;
    // The factory sets this hook too, but a multi-row window gets its handler below without
    // calling the factory.
    orx::projectWindowHooks().repaintViewport = [](void* host) { static_cast<MDIChildWin*>(host)->RepaintPano(); };
    if (multiRow)
        handler_ = std::make_unique<Mouse3DHandler>(this, document_.get(), props_.get(), renderer_.get());
    else
        handler_.reset(handlerFactory()(1, this, document_.get(), props_.get(), renderer_.get()));
    UpdateTitle();
}

bool MDIChildWin::hasProjectFile() const
{
    const orx::PanoramaBase* doc = document_ ? document_->panorama() : nullptr;
    return doc && doc->config()->projectFlag;
}

// Gathers the current values for titleText(). Before the first show there are no properties and
// the zoom counts as 0, that is 1:1. Nothing calls this by itself, so code that changes name,
// status, image count, size or zoom has to.
void MDIChildWin::UpdateTitle()
{
    if (!document_)
        return;
    setWindowTitle(titleText(shownName(document_->name(), hasProjectFile()).toStdWString(), document_->getStatus(),
                             document_->panoMode() == 3,
                             document_->displayMode(), document_->imageCount(),
                             document_->panoramaSize(), document_->previewScale(),
                             props_ ? props_->zoom : 0));
}

void MDIChildWin::RepaintPano()
{
    // Repaints at once, before returning, and does not merge requests as update() would. A drag
    // thus follows the mouse, but paint code must not call this, or painting would enter itself.
    if (canvas_)
        canvas_->viewport()->repaint();
}

// The order matters: the handler is exchanged first, then the help panel and the scroll position
// are set, then the canvas is painted, and the dock and the main window are told last, when the
// window is already in its new state. The document's own edit mode is not changed here; callers
// set it with setEditMode().
void MDIChildWin::EditMode(int mode)
{
    imageTooltips_ = false;
    contextMenu_ = false;
    EditModeStep s = editModeStep(mode);
    // The horizon mode belongs to the multi-row document; it shows its panel
    // the way the other edit modes do.
    if (mode == 11 && document_ && document_->panoMode() == 3) {
        // editModeStep() does not know the kind of document, so its empty step for mode 11 is
        // filled in here. The changed step is also the one the main window receives.
        s.tool = EditModeStep::ToolShown;
        s.toolMode = 11;
        s.toolA = true;
        s.toolPage = 1;
    }
    // A multi-row window keeps its view handler in every mode and hands it
    // the mode: the strip handlers work on overlaps it does not have.
    if (auto* mr = dynamic_cast<Mouse3DHandler*>(handler_.get()); mr && document_ && document_->panoMode() == 3) {
        mr->EditMode(mode);
    } else if (s.newHandler) {
        // Emptied before the factory runs, so the old handler's destructor is through before the
        // new one is constructed. Passing the new handler straight to reset() would turn that
        // order round.
        handler_.reset();
        if (props_)
            handler_.reset(handlerFactory()(mode, this, document_.get(), props_.get(), renderer_.get()));
    }
    if (s.tooltipsAndMenu) {
        imageTooltips_ = true;
        contextMenu_ = true;
    }
    // Mode 11 and numbers outside 0 to 12 leave the remembered mode as it was.
    if (mode >= 0 && mode <= 12 && mode != 11)
        editMode_ = mode;
    if (renderer_ && renderer_->helpPanel) {
        // The help panel belongs to the view mode; modes 1 and 11 keep it as it is.
        if (mode == 0) {
            renderer_->helpPanel->shown = true;
            // Shown again after another mode, the panel must not reuse its old content.
            renderer_->helpPanel->contentValid = false;
        } else if ((mode >= 2 && mode <= 10) || mode == 12) {
            renderer_->helpPanel->shown = false;
        }
    }
    if (document_ && s.scroll == EditModeStep::ScrollOverlap)
        ScrollToOverlap(document_->currentIndex());
    else if (document_ && s.scroll == EditModeStep::ScrollImage)
        ScrollToImage(document_->currentIndex());
    if (props_)
        props_->UpdateScrollBars();
    RepaintPano();
    if (dock_)
        dock_->updateFeatures(mode, false);
    if (mainWindowHooks().editModeChanged)
        mainWindowHooks().editModeChanged(this, s);
}

bool MDIChildWin::is3DRenderer() const
{
    return dynamic_cast<orx::Renderer3D*>(renderer_.get()) != nullptr;
}

// Type 2 opens the tab strip, any other type folds it to nothing. The strip takes height from the
// canvas, so the scroll bars are adjusted, provided the properties exist already.
void MDIChildWin::setDisplayType(int type)
{
    if (type == displayType_)
        return;
    displayType_ = type;
    tabs_->setFixedHeight(type == 2 ? 39 : 0);
    if (type == 2 && props_)
        props_->UpdateScrollBars();
}

// Pages are known by object name or, failing that, by their translated text, not by position, so
// they may be reordered. An unknown page or an index out of range gives -1.
int MDIChildWin::displayModeOfPage(const QTabWidget* tabs, int index)
{
    if (!tabs || index < 0 || index >= tabs->count())
        return -1;
    const QWidget* page = tabs->widget(index);
    const QString name = page ? page->objectName() : QString();
    const QString text = tabs->tabText(index);
    if (name == QLatin1String("InputImagesTab") || text == tr("Einzelbilder"))
        return 0;
    if (name == QLatin1String("View3DTab") || text == tr("3D-Ansicht"))
        return 1;
    if (name == QLatin1String("View2DTab") || text == tr("2D-Ansicht"))
        return 2;
    return -1;
}

// Switches a multi-row document between single images (0), 3D view (1) and 2D view (2). Scroll
// positions are kept for each mode, and the viewing direction is carried over between 3D and 2D.
// Strip documents return at once.
void MDIChildWin::mainControlChanged(int index)
{
    auto* doc = document_ ? dynamic_cast<orx::PanoramaMultiRow*>(document_->panorama()) : nullptr;
    if (!doc || !props_)
        return;
    const int mode = displayModeOfPage(tabs_, index);
    if (mode < 0)
        return;
    contextMenu_ = mode == 0 && doc->getStatus() <= 1;
    const int old = doc->getDisplayMode();
    auto* r3 = dynamic_cast<orx::Renderer3D*>(renderer_.get());
    double yaw = 0, pitch = 0, hfov = 0, vfov = 0;
    bool haveView = false;
    // Must be read before the display mode changes, as the answer belongs to the old view. The
    // single-image page has no viewing direction, hence the test of the old mode.
    if (r3 && old != 0)
        haveView = r3->getView(&yaw, &pitch, &hfov, &vfov, props_.get());
    // Stored under the old mode, so that a return to that page finds its place again.
    if (old >= 0 && old < 3) {
        savedH_[old] = props_->getHorzBarPosition();
        savedV_[old] = props_->getVertBarPosition();
    }
    doc->setDisplayMode(mode);
    if (mode == 0 && renderer_)
        renderer_->SizeUpdate(doc, props_.get());
    else
        doc->SizeUpdate();
    // The bars get the ranges of the new mode first; positions restored before that would still be
    // held to the old ranges.
    props_->UpdateScrollBars();
    props_->setHorzBarPosition(savedH_[mode]);
    props_->setVertBarPosition(savedV_[mode]);
    if (r3 && old != 0 && mode != 0 && haveView) {
        // getView() answers in degrees and viewTo() wants radians, so a yaw of 90 is passed as
        // about 1.571.
        r3->viewTo(yaw * kDegToRad, pitch * kDegToRad, props_.get());
    } else if (r3 && mode == 2 && old == 0) {
        // Coming from the single images there is no direction from the page just left. The
        // document is put into 3D mode for a moment to read the direction last used there. Both
        // branches set mode 2 again, and viewTo() must run after that.
        doc->setDisplayMode(1);
        if (r3->getView(&yaw, &pitch, &hfov, &vfov, props_.get())) {
            doc->setDisplayMode(2);
            r3->viewTo(yaw * kDegToRad, pitch * kDegToRad, props_.get());
        } else {
            doc->setDisplayMode(2);
        }
    }
    if (renderer_) {
        // Size and display mode have changed, so neither the cached picture nor the panel's
        // content may be used for the repaint below.
        renderer_->setInvalid();
        if (renderer_->helpPanel)
            renderer_->helpPanel->contentValid = false;
    }
    UpdateTitle();
    sendToMain(kContentChangedEvent);
    RepaintPano();
}

void MDIChildWin::showRenderedResult()
{
    auto* doc = document_ ? dynamic_cast<orx::PanoramaMultiRow*>(document_->panorama()) : nullptr;
    // The result is a flat picture: it belongs on the 2D page, not under the
    // single images nor under the 3D view's name.
    if (!doc || doc->getStatus() < 12 || !doc->resultImage() || displayModeOfPage(tabs_, tabs_->currentIndex()) == 2)
        return;
    for (int t = 0; t < tabs_->count(); ++t)
        if (displayModeOfPage(tabs_, t) == 2) {
            // The page change runs mainControlChanged() before it returns, so the zoom that
            // follows already works on the 2D view. This path is skipped when the 2D page is
            // already open, which leaves the user's zoom alone.
            tabs_->setCurrentIndex(t);
            ZoomFullView();
            return;
        }
}

// Turns a strip document into a multi-row one inside the same window. A document that is multi-row
// already, or of another class, is left as it is.
void MDIChildWin::switchPanoToMultirow()
{
    auto* doc = dynamic_cast<PanoramaDocument*>(document_.get());
    if (!doc || doc->panoMode() == 3)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool panelShown = renderer_ && renderer_->helpPanel && renderer_->helpPanel->shown;
    // These objects were built for the strip document and must be gone before it changes. The
    // panel state was read above because it goes with the renderer.
    handler_.reset();
    renderer_.reset();
    props_.reset();
    doc->becomeMultiRow(config.ExifAutoRotate, config.MPSR);
    renderer_ = std::make_unique<orx::Renderer3D>(doc->panorama(), this);
    if (renderer_->helpPanel)
        renderer_->helpPanel->shown = panelShown;
    props_ = std::make_unique<orx::DisplayProps>(document_.get(), this);
    handler_ = std::make_unique<Mouse3DHandler>(this, document_.get(), props_.get(), renderer_.get());
    // Needs the new properties: without them the tab strip would open but the scroll bars would
    // not be adjusted.
    setDisplayType(2);
    QApplication::restoreOverrideCursor();
    document_->setEditMode(1);
    EditMode(1);
}

void MDIChildWin::customEvent(QEvent* e)
{
    // The type number alone decides the cast, which is not checked. An event sent to this window
    // as 1750 or 1751 must therefore really be of the class named in its branch.
    if (e->type() == QEvent::Type(1750)) {
        auto* k = static_cast<KeypointEditorEvent*>(e);
        if (mainWindowHooks().openKeyPointEditor)
            mainWindowHooks().openKeyPointEditor(this, k->first, k->second);
    } else if (e->type() == QEvent::Type(1751)) {
        auto* o = static_cast<OpenImgAlignEvent*>(e);
        if (mainWindowHooks().openImageAlign)
            mainWindowHooks().openImageAlign(this, o->index);
    }
}

int MDIChildWin::tileKeyOf(int key)
{
    switch (key) {
    case Qt::Key_0: return TileReset;
    case Qt::Key_Left: return TileLeft;
    case Qt::Key_Up: return TileUp;
    case Qt::Key_Right: return TileRight;
    case Qt::Key_Down: return TileDown;
    case Qt::Key_PageUp: return TileNext;
    case Qt::Key_PageDown: return TilePrev;
    default: return -1;
    }
}

// Takes the tile keys away from the canvas in edit mode 4 so that they do not scroll it. Other
// keys and other modes pass through.
bool MDIChildWin::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || !document_ || document_->editMode() != 4)
        return QMdiSubWindow::eventFilter(watched, e);
    const int k = tileKeyOf(static_cast<QKeyEvent*>(e)->key());
    if (k < 0)
        return QMdiSubWindow::eventFilter(watched, e);
    if (mainWindowHooks().tileKey)
        mainWindowHooks().tileKey(this, k);
    // Reported as handled even when no tile hook is set; otherwise the arrow keys would scroll the
    // view.
    return true;
}

void MDIChildWin::sendToMain(int type)
{
    if (QWidget* w = shellMainWindow()) {
        // An event on the stack is right for sendEvent(), which returns after delivery.
        // postEvent() would take ownership and need one from the heap. The main window has thus
        // reacted by the time this returns; without a main window nothing is sent.
        QEvent ev(static_cast<QEvent::Type>(type));
        QCoreApplication::sendEvent(w, &ev);
    }
}

void MDIChildWin::showZoom()
{
    if (props_ && mainWindowHooks().showZoomIndex)
        mainWindowHooks().showZoomIndex(zoomBoxIndex(props_->zoom));
}

// The common end of the zoom commands, called only when the properties report success. A refused
// zoom therefore costs no repaint and sends no event.
void MDIChildWin::zoomDone()
{
    showZoom();
    sendToMain(kViewMovedEvent);
    UpdateTitle();
    RepaintPano();
}

bool MDIChildWin::ZoomTo(int level)
{
    if (!props_ || !props_->ZoomTo(level))
        return false;
    zoomDone();
    return true;
}

bool MDIChildWin::ZoomIn()
{
    if (!props_ || !props_->ZoomIn())
        return false;
    zoomDone();
    return true;
}

bool MDIChildWin::ZoomOut()
{
    if (!props_ || !props_->ZoomOut())
        return false;
    zoomDone();
    return true;
}

void MDIChildWin::ZoomFullHeight()
{
    if (!props_ || !document_)
        return;
    // With no images there is nothing to fit; the main window is just shown the zoom in force.
    if (document_->imageCount() == 0)
        showZoom();
    else if (props_->ZoomFullHeight(viewportSize().y))
        zoomDone();
}

void MDIChildWin::ZoomFullView()
{
    if (!props_ || !document_)
        return;
    if (document_->imageCount() == 0)
        showZoom();
    else if (props_->ZoomFullView(viewportSize().x))
        zoomDone();
}

void MDIChildWin::ScrollToImage(int i)
{
    if (!props_ || !document_ || i < 0 || i >= document_->imageCount())
        return;
    // Leaves a tenth of the view free to the left of the image. An image at 2000 zoomed pixels in
    // a view 800 wide gives a bar position of 1920.
    props_->setHorzBarPosition(orx::DisplayProps::Scale(document_->imageX(i), props_->zoom) - viewportSize().x / 10);
}

// Overlap i lies between images i and i + 1, so the last image has none: five images allow 0 to 3.
// The view goes to the left edge of the right image, where the overlap begins, and to the top.
void MDIChildWin::ScrollToOverlap(int i)
{
    if (!props_ || !document_ || i < 0 || i >= document_->imageCount() - 1)
        return;
    props_->setVertBarPosition(0);
    props_->setHorzBarPosition(orx::DisplayProps::Scale(document_->imageX(i + 1), props_->zoom)
                               - viewportSize().x / 10);
}

void MDIChildWin::setTask(int index)
{
    // Index 1 gives mode 1, any other index mode 0. A multi-row document keeps its mode 3.
    if (document_ && document_->panoMode() != 3)
        document_->setPanoMode(index == 1 ? 1 : 0);
}

bool MDIChildWin::loadImages(std::vector<std::string>& paths)
{
    if (!document_)
        return false;
    return document_->loadImages(paths, config.ExifAutoRotate, config.MPSR);
}

void MDIChildWin::DropFiles(QList<QUrl>* urls)
{
    if (!document_ || !urls)
        return;
    std::vector<std::string> paths = dropPaths(*urls);
    if (paths.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = loadImages(paths);
    if (ok)
        config.ImportDir = QFileInfo(QString::fromStdString(paths.front())).absolutePath().toStdWString()
                                + L"/";
    // From here on the steps run whether or not loading succeeded; just the import folder depends
    // on success. The document is given its mode first, because EditMode() does not set it.
    document_->setEditMode(1);
    EditMode(1);
    if (props_)
        props_->UpdateScrollBars();
    UpdateTitle();
    RepaintPano();
    rearrangeImageManagerItems();
    sendToMain(kContentChangedEvent);
    QApplication::restoreOverrideCursor();
}

void MDIChildWin::paintWinCanvas(QImage* canvas, QRect dirty)
{
    if (!document_ || !props_ || !renderer_)
        return;
    const int v = props_->getVertBarPosition();
    const int h = props_->getHorzBarPosition();
    // Painting is where a scroll is noticed, whatever caused it. The new position is stored before
    // the event goes out, so a paint started by the receiver does not report it again.
    if (v != lastV_ || h != lastH_) {
        lastV_ = v;
        lastH_ = h;
        sendToMain(kViewMovedEvent);
    }
    renderer_->render(document_->panorama(), props_.get(), canvas, dirty);
}

// Combines the held keys and buttons as bits: Shift with the left button gives kFlagShift |
// kFlagLeft. In a release event the released button is no longer among the held ones, which is why
// buttonCode() passes it separately.
int MDIChildWin::flagsOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) const
{
    int f = 0;
    if (m & Qt::ShiftModifier)
        f |= orx::kFlagShift;
    if (m & Qt::ControlModifier)
        f |= orx::kFlagCtrl;
    if (b & Qt::LeftButton)
        f |= orx::kFlagLeft;
    if (b & Qt::RightButton)
        f |= orx::kFlagRight;
    return f;
}

static int buttonCode(Qt::MouseButton b)
{
    // 1 is left, 2 is right, and any other button is passed on as 0.
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : 0;
}

// Each canvas event given to the handler ends here. The rectangle only decides whether to paint;
// the whole viewport is then painted, not just that part. Callers start with an empty rectangle,
// so a handler that writes nothing into it reports no change.
void MDIChildWin::afterHandler(const orx::_trect& dirty)
{
    if (needsRepaint(dirty)) {
        ++repaints_;
        RepaintPano();
    }
    // A click in the strip may have changed the selection the dock shows.
    updateImgManagerSelection();
}

void MDIChildWin::canvasMousePressEvent(QMouseEvent* e)
{
    if (!isVisible() || !document_ || !handler_)
        return;
    orx::_trect dirty{};
    const QPoint p = e->position().toPoint();
    handler_->ButtonDown(p.x(), p.y(), &dirty, flagsOf(e->modifiers(), e->buttons()), buttonCode(e->button()));
    afterHandler(dirty);
}

void MDIChildWin::canvasMouseReleaseEvent(QMouseEvent* e)
{
    if (!isVisible() || !handler_)
        return;
    orx::_trect dirty{};
    const QPoint p = e->position().toPoint();
    handler_->ButtonUp(p.x(), p.y(), &dirty, flagsOf(e->modifiers(), e->buttons()), buttonCode(e->button()));
    afterHandler(dirty);
}

void MDIChildWin::canvasMouseMoveEvent(QMouseEvent* e)
{
    if (!isVisible() || !document_ || !handler_)
        return;
    orx::_trect dirty{};
    const QPoint p = e->position().toPoint();
    handler_->MouseMove(p.x(), p.y(), &dirty, flagsOf(e->modifiers(), e->buttons()));
    afterHandler(dirty);
}

void MDIChildWin::canvasMouseDoubleClickEvent(QMouseEvent* e)
{
    if (!isVisible() || !document_ || !handler_)
        return;
    orx::_trect dirty{};
    const QPoint p = e->position().toPoint();
    handler_->ButtonDblClick(p.x(), p.y(), &dirty);
    afterHandler(dirty);
}

void MDIChildWin::canvasWheelEvent(QWheelEvent* e)
{
    if (!handler_)
        return;
    orx::_trect dirty{};
    const QPoint p = e->position().toPoint();
    // Qt gives the angle in eighths of a degree, 120 for one notch of a common wheel, and the sign
    // tells the direction. Held keys are not passed on; the flags are 0.
    handler_->Wheel(p.x(), p.y(), &dirty, 0, e->angleDelta().y());
    afterHandler(dirty);
}

void MDIChildWin::canvasEnterEvent(QEvent*)
{
    if (!handler_)
        return;
    orx::_trect dirty{};
    handler_->MouseEnter(&dirty);
    afterHandler(dirty);
}

void MDIChildWin::canvasLeaveEvent(QEvent*)
{
    if (!handler_)
        return;
    orx::_trect dirty{};
    handler_->MouseLeave(&dirty);
    afterHandler(dirty);
}

void MDIChildWin::canvasFocusOutEvent(QFocusEvent*)
{
    if (!handler_)
        return;
    orx::_trect dirty{};
    // The handler learns of the lost focus, since a release or key event it waits for may now go
    // elsewhere.
    handler_->Deactivate(&dirty);
    afterHandler(dirty);
}

void MDIChildWin::canvasResized()
{
    if (props_)
        props_->UpdateScrollBars();
    sendToMain(kContentChangedEvent);
}

void MDIChildWin::ShowTooltip(QHelpEvent* e)
{
    if (!document_ || !props_ || document_->editMode() != 1)
        return;
    // The image-selection layout, in window pixels.
    orx::PanoramaBase* doc = document_->panorama();
    // One entry for each image; getImgSelectPositions() fills the array through its pointer, so
    // the size must match the image count.
    std::vector<orx::_trect> rects(size_t(std::max(doc->imageCount(), 0)));
    orx::PreviewRenderer::getImgSelectPositions(rects.data(), doc, props_.get());
    const QPoint at = e->pos();
    for (int i = 0; i < int(rects.size()); ++i) {
        const orx::_trect& r = rects[size_t(i)];
        // Left and top belong to the rectangle, right and bottom do not. Between neighbours that
        // meet at 200, a pointer at 199 hits the first and one at 200 the second.
        if (at.x() >= r.left && at.x() < r.right && at.y() >= r.top && at.y() < r.bottom) {
            QToolTip::showText(e->globalPos(), QString::fromStdString(document_->imagePath(i)));
            return;
        }
    }
    QToolTip::hideText();
    e->ignore();
}

// Asks about unsaved changes. Cancel keeps the window, No falls through and drops the changes, Yes
// closes only after a successful save.
void MDIChildWin::closeEvent(QCloseEvent* e)
{
    // Stored before the question, so the panel's folded state is kept even if the user then
    // cancels.
    if (renderer_ && renderer_->helpPanel)
        config.stitch.OverlayTooltip = !renderer_->helpPanel->collapsed;
    if (document_ && document_->isModified()) {
        const QString text = tr("Änderungen am Projekt %1 speichern ?").arg(shownName(document_->name(), hasProjectFile()));
        const int answer = ShellMessageBox::questionCancel(shellMainWindow(), text, tr("Warnung"));
        if (answer == QMessageBox::Cancel) {
            e->ignore();
            return;
        }
        // A project that could not be saved keeps its window.
        if (answer == QMessageBox::Yes
            && !(mainWindowHooks().saveProject && mainWindowHooks().saveProject(this))) {
            e->ignore();
            return;
        }
    }
    e->accept();
}

void MDIChildWin::replaceMouseHandler(orx::BaseMouseHandler* handler)
{
    // Takes ownership and deletes the old handler at once, so a handler must not call this from
    // one of its own methods. Null is allowed: the canvas events then do nothing.
    handler_.reset(handler);
}
