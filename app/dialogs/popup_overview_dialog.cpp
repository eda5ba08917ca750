/*
 * Shows a freshly rendered thumbnail of the active project in a small tool window that closes as
 * soon as it loses the focus. Each show discards the old thumbnail, computes a size from the main
 * window and the panorama, and builds and renders a new one. Closing only hides the window, so the
 * same instance serves the next show.
 */
#include "app/dialogs/popup_overview_dialog.h"

#include "app/shell/border_layout.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_preview_thumb.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"

#include <QApplication>
#include <QCloseEvent>
#include <QToolBar>

#include <algorithm>

PopupOverviewDialog* PopupOverview = nullptr;

PopupOverviewDialog::PopupOverviewDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    layout = new CLayout(this, 0, 0);
    // popupSize() can return very small sides for extreme proportions; this is the smallest window
    // allowed.
    setMinimumSize(10, 10);
    setFocusPolicy(Qt::ClickFocus);
}

PopupOverviewDialog::~PopupOverviewDialog()
{
    if (thumb) {
        layout->removeWidget(thumb);
        delete thumb;
        thumb = nullptr;
    }
    // Clears the global pointer only if it still refers to this instance.
    if (PopupOverview == this)
        PopupOverview = nullptr;
}

// Fits the panorama's proportions into a 2:1 box without exceeding its bounds. A main width of
// 1000 gives 800x400; bounds of 3000x1000 then reduce it to 800x266.
QSize PopupOverviewDialog::popupSize(int mainWidth, int boundWidth, int boundHeight)
{
    int w = std::max(int(mainWidth * 0.8), 400);
    int h = w / 2;
    if (boundWidth <= 0 || boundHeight <= 0)
        return {w, h};
    w = std::min(w, boundWidth);
    h = std::min(h, boundHeight);
    const double a = double(boundWidth) / boundHeight;
    if (double(w) / h > a)
        w = int(h * a);
    else
        h = int(w / a);
    return {std::max(w, 1), std::max(h, 1)};
}

void PopupOverviewDialog::showEvent(QShowEvent* e)
{
    // Deleted before the checks below, so `thumb` stays null when there is nothing to show.
    if (thumb) {
        layout->removeWidget(thumb);
        delete thumb;
        thumb = nullptr;
    }
    MDIChildWin* win = activeProjectWindow();
    ProjectDocument* doc = win ? win->document() : nullptr;
    if (!doc || doc->imageCount() == 0 || !doc->panorama())
        return;
    QWidget* main = parentWidget();
    const int W = main ? main->width() : 500;
    orx::PanoramaBase* pano = doc->panorama();
    orx::tpoint bound = pano->getPanoMode() == 3 && doc->getStatus() >= 5 ? orx::tpoint{800, 400}
                                                                            : doc->panoramaSize();
    const QSize s = popupSize(W, bound.x, bound.y);
    resize(s);
    int y = 0;
    if (main)
        if (auto* bar = main->findChild<QToolBar*>("thumbnailToolBar"))
            y = bar->y(); // within the main window, used as the screen y
    move((main ? main->x() : 0) + (W - s.width()) / 2, y);
    thumb = new PanoPreviewThumb(this, false);
    layout->addWidget(thumb, CLayout::Center);
    thumb->setVisible(true);
    thumb->resize(s);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    thumb->Update();
    QApplication::restoreOverrideCursor();
    // The pop-up must hold the focus first, or focusOutEvent() would have no loss of focus to
    // react to.
    activateWindow();
    setFocus();
    QDialog::showEvent(e);
}

void PopupOverviewDialog::focusOutEvent(QFocusEvent*)
{
    close();
}

void PopupOverviewDialog::mouseDoubleClickEvent(QMouseEvent*)
{
    close();
}

void PopupOverviewDialog::closeEvent(QCloseEvent* e)
{
    e->accept();
}
