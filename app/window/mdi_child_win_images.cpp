// The project window's operations on its image list and the plumbing of its
// image manager dock.

#include "app/shell/host/config.h"
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"

#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

namespace {
// Folds two cases into one null result, a window without a document object and a document without
// a panorama, so callers test a single pointer.
orx::PanoramaBase* docOf(ProjectDocument* d)
{
    return d ? d->panorama() : nullptr;
}
} // namespace

void MDIChildWin::showImageManager()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    auto* inner = qobject_cast<QMainWindow*>(widget());
    // The dock needs a QMainWindow as host, here the one nested as this subwindow's widget. An
    // existing dock, a missing panorama or another kind of inner widget turns the call into a
    // no-op.
    if (dock_ || !doc || !inner)
        return;
    dock_ = new ImageManageWidget(inner, doc);
    dock_->preAlignmentColumns = config.ImageManagerPColumns;
    dock_->alignedColumns = config.ImageManagerAColumns;
    int area = config.ImageManagerDockArea;
    // The configured number must be exactly one of Qt's four areas. Zero, or a combination such as
    // 3 (left 1 plus right 2), falls back to the right side.
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea && area != Qt::TopDockWidgetArea
        && area != Qt::BottomDockWidgetArea)
        area = Qt::RightDockWidgetArea;
    inner->addDockWidget(Qt::DockWidgetArea(area), dock_);
    QWidget* contents = dock_->dockWidgetContents;
    // The configured extent applies across the docking edge: width for a side dock, height for top
    // or bottom, with the other dimension kept. It is set as a minimum too, because the dock
    // layout may override a plain resize.
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
        const QSize s(config.ImageManagerWidth, dock_->height());
        contents->setMinimumSize(s);
        contents->resize(s);
    } else {
        const QSize s(contents->width(), config.ImageManagerHeight);
        contents->setMinimumSize(s);
        contents->resize(s);
    }
    // The large minimum has to last until the event loop has laid out the dock; afterwards it is
    // lowered so the user can shrink it. With this window as receiver, the call is dropped if the
    // window is destroyed first.
    QTimer::singleShot(1, this, &MDIChildWin::resetMinDockSize);
    dock_->updateFeatures(document_->editMode(), false);
}

void MDIChildWin::resetMinDockSize()
{
    // The dock can be removed between starting the timer and its firing.
    if (!dock_)
        return;
    dock_->setMinimumSize(156, 171);
    dock_->dockWidgetContents->setMinimumSize(156, 171);
}

void MDIChildWin::hideImageManager()
{
    if (!dock_)
        return;
    ImageManageWidget* d = dock_;
    // Cleared before the removal, so anything that reaches this window meanwhile already sees no
    // dock.
    dock_ = nullptr;
    if (auto* inner = qobject_cast<QMainWindow*>(widget()))
        inner->removeDockWidget(d);
    // Called from the dock's own close handling: deleted once that returns.
    d->deleteLater();
}

void MDIChildWin::updateImgManagerItems(bool selectedOnly)
{
    if (dock_ && dock_->isVisible() && document_)
        dock_->updateItems(selectedOnly);
}

void MDIChildWin::updateImgManagerItem(int index)
{
    if (dock_ && dock_->isVisible() && document_)
        dock_->updateImageItem(index);
}

void MDIChildWin::updateImgManagerSelection()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!dock_ || !dock_->isVisible() || !doc)
        return;
    // Selection flows from document to dock here; selectImages() sets both from the caller's list.
    std::vector<int> selected;
    doc->getSelected(selected);
    dock_->selectImages(selected);
    dock_->setFocus(doc->currentIndex());
}

void MDIChildWin::rearrangeImageManagerItems()
{
    if (!dock_ || !dock_->isVisible())
        return;
    dock_->rearrangeItems();
    // The selection is applied again from the document once the rows have been rearranged.
    updateImgManagerSelection();
}

void MDIChildWin::updateImgManagerFeatures(bool refresh)
{
    // There is no visibility test, unlike in the row updates, so a hidden dock also follows the
    // edit mode.
    if (dock_ && document_)
        dock_->updateFeatures(document_->editMode(), refresh);
}

bool MDIChildWin::selectImages(std::vector<int>& indices)
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    bool changed = dock_ ? dock_->selectImages(indices) : false;
    // The document call stands left of the || so that it runs even when the dock already reported
    // a change. Dock true and document false still gives true.
    changed = doc->selectImages(indices) || changed;
    return changed;
}

bool MDIChildWin::setCurrentIndex(int index)
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    if (dock_ && dock_->isVisible())
        dock_->setFocus(index);
    doc->setCurrentIndex(index);
    // True means only that a document exists, not that the index differed from the current one.
    return true;
}

bool MDIChildWin::selectAll()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    if (dock_)
        dock_->selectAll();
    doc->selectAll();
    return true;
}

bool MDIChildWin::deselectAll()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    if (dock_)
        dock_->deselectAll();
    doc->deselectAll();
    return true;
}

bool MDIChildWin::rotate(int degrees, bool onlySelected)
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    // The document turns first, so the dock rows refreshed below reflect the new state.
    doc->Rotate(degrees, onlySelected);
    if (dock_ && dock_->isVisible())
        dock_->updateItems(onlySelected);
    return true;
}

bool MDIChildWin::reverseOrder(bool selectedOnly)
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return false;
    const bool r = doc->ReverseOrder(selectedOnly);
    // Rows are rearranged whatever the document returned; that result is passed on unchanged.
    rearrangeImageManagerItems();
    return r;
}

void MDIChildWin::imageListChanged()
{
    rearrangeImageManagerItems();
    if (ImageManageWidget::hooks().updateControls)
        ImageManageWidget::hooks().updateControls();
    if (props_)
        props_->UpdateScrollBars();
    UpdateTitle();
    RepaintPano();
    // Sent last: the main window handles it synchronously, after the dock, scroll bars and title
    // have been updated.
    sendToMain(kContentChangedEvent);
}

void MDIChildWin::moveLeft()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return;
    doc->moveLeft();
    imageListChanged();
}

void MDIChildWin::moveRight()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return;
    doc->moveRight();
    imageListChanged();
}

void MDIChildWin::deleteSelected()
{
    orx::PanoramaBase* doc = docOf(document_.get());
    if (!doc)
        return;
    doc->DeleteSelected();
    imageListChanged();
}

void MDIChildWin::canvasContextMenuEvent(QContextMenuEvent* e)
{
    if (!document_ || !contextMenu_) {
        // An ignored event stays available to the parent widget.
        e->ignore();
        return;
    }
    // An unset hook and a hook that returns null end the same way, with the event ignored.
    QMenu* menu = ImageManageWidget::hooks().imageMenu ? ImageManageWidget::hooks().imageMenu() : nullptr;
    if (!menu) {
        e->ignore();
        return;
    }
    if (ImageManageWidget::hooks().prepareImageMenu)
        ImageManageWidget::hooks().prepareImageMenu();
    // popup() returns at once, so the menu must outlive this call; it is not deleted here.
    menu->popup(e->globalPos());
    e->accept();
}
