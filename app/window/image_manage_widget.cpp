/*
 * Runs the dock that lists a project's images, one row each with a thumbnail and four columns of
 * data. The first showEvent with a document fills the list; later changes rebuild, move or rewrite
 * rows from that document. The user's selection and focus travel the other way, through the tree's
 * slots to the document, the ImageManagerOwner found among the parents, and the shared hooks.
 * While guard_ is set, those slots ignore what the code itself does to rows and focus. Column
 * visibility is kept in two bit masks, one for unaligned and one for aligned panoramas. The hooks
 * must be filled before a dock is constructed, as its toolbar and menus are built once from them.
 */
#include "app/window/image_manage_widget.h"

#include "app/window/thumb_image.h"

#include "app/shell/host/config.h"
#include "app/window/im_tree_widget.h"
#include "app/window/image_manager_owner.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Builds the widgets and gives them the object names by which the on_... slots are connected at
// the end. Renaming an object here without renaming its slot breaks that connection without a
// compile error.
void Ui_imageManageWidget::setupUi(QDockWidget* dock)
{
    if (dock->objectName().isEmpty())
        dock->setObjectName(QStringLiteral("imageManageWidget"));
    dock->resize(447, 592);
    dock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dock->setMinimumSize(158, 250);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    // The dock is the parent, so it deletes these actions and connectSlotsByName finds them among
    // its children.
    auto action = [dock](const char* name) {
        auto* a = new QAction(dock);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        return a;
    };
    actionToggleImgProperties = action("actionToggleImgProperties");
    actionToggleAlignment = action("actionToggleAlignment");
    actionToggleLensCorrection = action("actionToggleLensCorrection");
    actionToggleExposureCorrection = action("actionToggleExposureCorrection");
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    dockWidgetContents->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout = new QVBoxLayout(dockWidgetContents);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    toolbarWidget = new QWidget(dockWidgetContents);
    toolbarWidget->setObjectName(QStringLiteral("toolbarWidget"));
    toolbarWidget->setMinimumHeight(54);
    horizontalLayout = new QHBoxLayout(toolbarWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 4);
    verticalLayout->addWidget(toolbarWidget);
    imageTree = new IMTreeWidget(dockWidgetContents);
    imageTree->setObjectName(QStringLiteral("imageTree"));
    imageTree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    imageTree->setLineWidth(1);
    imageTree->setMidLineWidth(0);
    imageTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    imageTree->setSelectionMode(QAbstractItemView::MultiSelection);
    imageTree->setIconSize(QSize(128, 128));
    imageTree->setTextElideMode(Qt::ElideLeft);
    imageTree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view take one row's height for the whole list, which is quick but requires rows of
    // equal height.
    imageTree->setUniformRowHeights(true);
    imageTree->setAllColumnsShowFocus(true);
    imageTree->setWordWrap(false);
    // Keeps the last column at its measured width. Stretched, it would fill the spare room and
    // hide how much width the values need.
    imageTree->header()->setStretchLastSection(false);
    verticalLayout->addWidget(imageTree);
    propertiesWidget = new QWidget(dockWidgetContents);
    propertiesWidget->setObjectName(QStringLiteral("propertiesWidget"));
    horizontalLayout_2 = new QHBoxLayout(propertiesWidget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    // Changes the top and bottom margins to 6 and keeps the left and right ones the style
    // supplies.
    const QMargins m = horizontalLayout_2->contentsMargins();
    horizontalLayout_2->setContentsMargins(m.left(), 6, m.right(), 6);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    columnsButton = new QToolButton(propertiesWidget);
    columnsButton->setObjectName(QStringLiteral("columnsButton"));
    columnsButton->setMinimumHeight(23);
    columnsButton->setIconSize(QSize(16, 16));
    columnsButton->setCheckable(false);
    columnsButton->setPopupMode(QToolButton::InstantPopup);
    columnsButton->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    columnsButton->setAutoRaise(false);
    columnsButton->setArrowType(Qt::NoArrow);
    horizontalLayout_2->addWidget(columnsButton);
    verticalLayout->addWidget(propertiesWidget);
    // The contents become children of the dock only with this call. It must come before
    // connectSlotsByName, which would otherwise not find imageTree.
    dock->setWidget(dockWidgetContents);
    retranslateUi(dock);
    QMetaObject::connectSlotsByName(dock);
}

// Sets texts only, so it can run again after a language change. The context begins with a small i,
// unlike the "ImageManageWidget" used by the information texts, so translations have to be filed
// under the right one.
void Ui_imageManageWidget::retranslateUi(QDockWidget* dock)
{
    const char* c = "imageManageWidget";
    dock->setWindowTitle(QCoreApplication::translate(c, "Einzelbilder verwalten"));
    actionToggleImgProperties->setText(QCoreApplication::translate(c, "Bildeigenschaften"));
    actionToggleAlignment->setText(QCoreApplication::translate(c, "Ausrichtung"));
    actionToggleLensCorrection->setText(QCoreApplication::translate(c, "Objektiv-Korrektur"));
    actionToggleExposureCorrection->setText(QCoreApplication::translate(c, "Belichtungs-Korrektur"));
    columnsButton->setText(QCoreApplication::translate(c, "Spalten  "));
}

// One set for all docks, created on the first call and returned by reference so that the
// application can fill it in.
ImageManageWidget::Hooks& ImageManageWidget::hooks()
{
    static Hooks h;
    return h;
}

// Accepts a null document: the dock then has the toolbar and a short context menu, but no column
// menu entries, and its list stays empty.
ImageManageWidget::ImageManageWidget(QWidget* parent, orx::PanoramaBase* document)
    : QDockWidget(parent)
    , document_(document)
{
    // Comes first because the code below works on the widgets it creates.
    setupUi(this);
    toolbarHost_ = new QMainWindow(toolbarWidget, Qt::WindowFlags());
    // A main window is made a window of its own; this one lives inside the dock.
    toolbarHost_->setWindowFlags(Qt::Widget);
    toolbarHost_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    toolbarHost_->setMinimumSize(180, 54);
    toolbarHost_->setContextMenuPolicy(Qt::NoContextMenu);
    toolBar_ = new QToolBar(toolbarHost_);
    QFont f = toolBar_->font();
    f.setPointSize(12);
    toolBar_->setFont(f);
    toolBar_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    toolBar_->setFloatable(false);
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbarHost_->addToolBar(toolBar_);
    const Hooks& h = hooks();
    // Gives null when no hook is set. The loops below skip null actions, so a missing one just
    // leaves a gap in the toolbar or menu.
    auto main = [&h](const char* name) { return h.action ? h.action(name) : nullptr; };
    for (const char* name : {"actionImportImages2", "actionRemoveSelectedImages", "actionReplaceImages"})
        if (QAction* a = main(name))
            toolBar_->addAction(a);
    toolbarWidget->layout()->addWidget(toolbarHost_);
    // Bit c stands for column c. 3 = 1 + 2 shows the thumbnail and the properties; 31 = 1 + 2 + 4
    // + 8 + 16 shows all five columns.
    preAlignmentColumns = 3;
    alignedColumns = 31;
    setStyleSheet(QStringLiteral("QDockWidget { font: bold; padding-left: 10px; }"));
    connect(this, &QDockWidget::dockLocationChanged, this, &ImageManageWidget::mDockLocationChanged);

    contextMenu_ = new QMenu(this);
    // Adding an action does not hand over its ownership, so the same one can sit in the toolbar
    // and in this menu, as actionReplaceImages does.
    auto add = [&](const char* name) {
        if (QAction* a = main(name))
            contextMenu_->addAction(a);
    };
    add("actionImgSelectAll");
    add("actionDeselectAll");
    contextMenu_->addSeparator();
    columnsMenu_ = new QMenu(this);
    if (document_) {
        add("actionEditMask");
        // Key points are offered for multi-row panoramas only, details and blendings for the other
        // kinds only.
        if (dynamic_cast<orx::PanoramaMultiRow*>(document_))
            add("actionEditKeyPoints");
        add("actionEditImgAlignment");
        if (!dynamic_cast<orx::PanoramaMultiRow*>(document_)) {
            add("actionEditDetails");
            add("actionEditBlendings");
        }
        add("actionEditExposure");
        contextMenu_->addSeparator();
        add("actionImageProperties");
        add("actionOpenContainingFolder");
        contextMenu_->addSeparator();
        add("actionReplaceImages");
        // The button and the header's context menu share this one menu, so the check marks need to
        // be brought up to date in one place, columnsMenuaboutToShow.
        for (QAction* a : {actionToggleImgProperties, actionToggleAlignment, actionToggleLensCorrection,
                           actionToggleExposureCorrection})
            columnsMenu_->addAction(a);
        columnsButton->setMenu(columnsMenu_);
        imageTree->header()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(imageTree->header(), &QWidget::customContextMenuRequested, this,
                &ImageManageWidget::showHeaderContextMenu);
        connect(columnsMenu_, &QMenu::aboutToShow, this, &ImageManageWidget::columnsMenuaboutToShow);
        populated_ = guard_ = notAligned_ = false;
        dockArea_ = config.ImageManagerDockArea;
        locale_ = QLocale::system();
    }
}

ImageManageWidget::~ImageManageWidget() = default;

// Climbs the parents on each call, so the result stays right if the dock is moved to another
// window. Null means there is no owner above it, which callers must expect.
ImageManagerOwner* ImageManageWidget::getChildWin() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* c = dynamic_cast<ImageManagerOwner*>(w))
            return c;
    return nullptr;
}

// The number of rows the list should have, which can be less than imageCount(). For a full 360
// degree panorama that isn't multi-row, the last image is left out from status 2 on: 5 images give
// 4 rows, while a single image is still listed.
int ImageManageWidget::listedCount(orx::PanoramaBase* d)
{
    if (!d)
        return 0;
    int n = d->imageCount();
    if (!dynamic_cast<orx::PanoramaMultiRow*>(d) && d->config()->full360 && n > 1 && d->getStatus() >= 2)
        --n;
    return n;
}

// Builds a complete row for image n, which must be a valid index of a non-null document. The
// caller has to put the returned item into the tree.
IMTreeItem* ImageManageWidget::createImageItem(int n)
{
    auto* item = new IMTreeItem(5);
    QImage icon(imageTree->iconSize(), QImage::Format_RGB32);
    // There may be fewer thumbnails than images; createThumbImage is then handed null.
    orx::PanoImage* thumb = n < document_->thumbnailImageCount() ? document_->thumbnail(n) : nullptr;
    // The editors' strips draw their thumbnails the same way.
    createThumbImage(document_, thumb, icon, imageTree->palette().color(QPalette::Base).rgb());
    item->setData(0, Qt::DecorationRole, QIcon(QPixmap::fromImage(icon)));
    for (int c = 1; c < imageTree->columnCount(); ++c)
        item->setData(c, Qt::TextAlignmentRole, 36);
    updateItemText(n, item);
    // The image's address serves as the row's identity, by which rearrangeItems finds a row again
    // after images have moved. It is stored as void* and must be read back as exactly that type.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(document_->image(n))));
    return item;
}

// Fills the list once; further calls return at the top. Without a document populated_ stays unset.
// Later changes to the images have to go through rearrangeItems or updateImageItem.
void ImageManageWidget::populateTree()
{
    if (populated_)
        return;
    imageTree->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!document_)
        return;
    guard_ = true;
    const int n = listedCount(document_);
    for (int i = 0; i < n; ++i)
        imageTree->addTopLevelItem(createImageItem(i));
    // Measured after the last row is in, so the widest value of each column counts.
    for (int c = 0; c < imageTree->columnCount(); ++c)
        imageTree->resizeColumnToContents(c);
    populated_ = true;
    guard_ = false;
    fitToColumns();
}

// Widens the dock when the shown columns need more room, but never narrows it. The work waits for
// the next pass of the event loop, when pending layout changes are done. With the dock as the
// timer's context, the call is dropped if the dock is destroyed first.
void ImageManageWidget::fitToColumns()
{
    QTimer::singleShot(0, this, [this] {
        auto* main = qobject_cast<QMainWindow*>(parentWidget());
        if (!main || isFloating() || !isVisible())
            return;
        const int area = main->dockWidgetArea(this);
        if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea)
            return;
        // The window keeps its canvas's minimum; the rest may go to the
        // dock (a restored project window makes room for it, MDIChildWin).
        imageTree->updateGeometry();
        // The hint includes the tree's, which follows the visible columns. A need of 500 at a
        // width of 447 widens the dock to 500; a need of 400 leaves it alone.
        const int need = sizeHint().width();
        if (need > width())
            main->resizeDocks({this}, {need}, Qt::Horizontal);
    });
}

// Replaces the whole row, thumbnail included, where updateItemText renews just the texts. The old
// item is deleted, so pointers to it must not be kept across this call.
void ImageManageWidget::updateImageItem(int n)
{
    if (n < 0 || n >= imageTree->topLevelItemCount() || !document_)
        return;
    // Read before the row is taken out, because the new item starts without the old one's
    // selection. It is restored under guard_, so the owner isn't told of a change that isn't one.
    const bool wasSelected = imageTree->isItemSelected(imageTree->topLevelItem(n));
    guard_ = true;
    delete imageTree->takeTopLevelItem(n);
    IMTreeItem* item = createImageItem(n);
    imageTree->insertTopLevelItem(n, item);
    if (wasSelected)
        imageTree->setItemSelected(item, true);
    guard_ = false;
}

// Looping forward is fine because updateImageItem puts the new row at the same index and keeps its
// selection, so neither the count nor the later tests shift.
void ImageManageWidget::updateItems(bool selectedOnly)
{
    for (int i = 0; i < imageTree->topLevelItemCount(); ++i)
        if (!selectedOnly || imageTree->isItemSelected(imageTree->topLevelItem(i)))
            updateImageItem(i);
}

// Brings the rows into the document's order, reusing items where it can. With rows A B C and
// images A C, position 1 wants C, which is moved up to give A C B, and the surplus B is cut off at
// the end. Reused rows keep their old texts.
void ImageManageWidget::rearrangeItems()
{
    if (!document_)
        return;
    guard_ = true;
    const int n = listedCount(document_);
    bool created = false, appended = false;
    for (int i = 0; i < n && i < imageTree->topLevelItemCount(); ++i) {
        void* want = document_->image(i);
        if (imageTree->topLevelItem(i)->data(0, Qt::UserRole).value<void*>() == want)
            continue;
        int found = -1;
        // Rows before i are already in place, so the search starts behind it.
        for (int j = i + 1; j < imageTree->topLevelItemCount(); ++j)
            if (imageTree->topLevelItem(j)->data(0, Qt::UserRole).value<void*>() == want) {
                found = j;
                break;
            }
        if (found >= 0) {
            IMTreeItem* item = imageTree->takeTopLevelItem(found);
            const bool sel = item->selected;
            // The flag travels with the item while its row is out of the tree. It is cleared and
            // then set through setItemSelected so that the selection covers the row's new
            // position.
            item->selected = false;
            imageTree->insertTopLevelItem(i, item);
            if (sel)
                imageTree->setItemSelected(item, true);
        } else {
            imageTree->insertTopLevelItem(i, createImageItem(i));
            created = true;
        }
    }
    // Wanted rows have been moved to the front by now, so what lies beyond n belongs to no listed
    // image.
    while (imageTree->topLevelItemCount() > n)
        delete imageTree->takeTopLevelItem(imageTree->topLevelItemCount() - 1);
    while (imageTree->topLevelItemCount() < n) {
        imageTree->addTopLevelItem(createImageItem(imageTree->topLevelItemCount()));
        appended = true;
    }
    // Moving or removing rows can't make a column need more width, so measuring is limited to new
    // rows.
    if (created || appended) {
        for (int c = 0; c < imageTree->columnCount(); ++c)
            imageTree->resizeColumnToContents(c);
        fitToColumns();
    }
    guard_ = false;
}

// Matches the columns and the toggle actions to the alignment state. Texts are rewritten on
// request or when the panorama has just become aligned, since that is when the lens data and
// angles appear. On the way back the outdated columns are simply hidden.
void ImageManageWidget::updatePanoramaStatus(bool refresh)
{
    if (!document_)
        return;
    const bool was = notAligned_;
    notAligned_ = document_->getStatus() < 3;
    if (refresh || (was != notAligned_ && !notAligned_)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (int i = 0; i < imageTree->topLevelItemCount(); ++i)
            updateItemText(i, imageTree->topLevelItem(i));
        // Announced once after the loop, before the columns are measured against the new texts.
        imageTree->emitDataChanged();
        for (int c = 0; c < imageTree->columnCount(); ++c)
            imageTree->resizeColumnToContents(c);
        QApplication::restoreOverrideCursor();
    }
    const bool documentMode = document_->getPanoMode() == 1;
    if (notAligned_) {
        const int m = preAlignmentColumns;
        imageTree->setColumnHidden(0, !(m & 1));
        imageTree->setColumnHidden(1, !(m & 2));
        // Hidden whatever the masks say. alignedColumns is not touched, so the user's choice
        // returns with the next alignment.
        for (int c = 2; c <= 4; ++c)
            imageTree->setColumnHidden(c, true);
        actionToggleAlignment->setVisible(false);
        actionToggleLensCorrection->setVisible(false);
        actionToggleExposureCorrection->setVisible(false);
    } else {
        const int m = alignedColumns;
        imageTree->setColumnHidden(0, !(m & 1));
        imageTree->setColumnHidden(1, !(m & 2));
        imageTree->setColumnHidden(2, !(m & 4));
        // Mode 1 has no lens data, so the column stays hidden even with its bit set. A mask of 23
        // = 1 + 2 + 4 + 16 hides the same column in the other modes.
        imageTree->setColumnHidden(3, !((m & 8) && !documentMode));
        imageTree->setColumnHidden(4, !(m & 16));
        actionToggleAlignment->setVisible(true);
        actionToggleExposureCorrection->setVisible(true);
        actionToggleLensCorrection->setVisible(!documentMode);
    }
    actionToggleImgProperties->setVisible(true);
    fitToColumns();
}

// Edit modes 0 and 1 show the dock, 2 to 12 hide it, and other values leave it as it is. The
// status is updated even for a hidden dock, so its columns are right when it comes back.
void ImageManageWidget::updateFeatures(int editMode, bool refresh)
{
    if (editMode == 0 || editMode == 1) {
        imageTree->setSelectionMode(QAbstractItemView::MultiSelection);
        show();
    } else if (editMode >= 2 && editMode <= 12) {
        hide();
    }
    updatePanoramaStatus(refresh);
}

// Makes the selection match the given row numbers and tells whether a row had to change. Numbers
// outside the list have no effect. guard_ is not set here, so the selection slot can still react.
bool ImageManageWidget::selectImages(std::vector<int>& indices)
{
    bool changed = false;
    for (int i = 0; i < imageTree->topLevelItemCount(); ++i) {
        IMTreeItem* item = imageTree->topLevelItem(i);
        const bool want = std::find(indices.begin(), indices.end(), i) != indices.end();
        if (item->selected != want) {
            imageTree->setItemSelected(item, want);
            changed = true;
        }
    }
    return changed;
}

void ImageManageWidget::selectAll()
{
    imageTree->selectAll();
}

// The result tells whether the focus moved, not whether anything had been selected.
bool ImageManageWidget::deselectAll()
{
    imageTree->clearSelection();
    return setFocus(-1);
}

// Moves the current row, with -1 for none, and returns false if it is already there.
bool ImageManageWidget::setFocus(int index)
{
    const QModelIndex cur = imageTree->selectionModel()->currentIndex();
    const int row = cur.isValid() ? cur.row() : -1;
    if (index == row)
        return false;
    guard_ = true;
    // NoUpdate leaves the selection as it is. guard_ keeps the slot from writing the index back to
    // the document.
    imageTree->selectionModel()->setCurrentIndex(index < 0 ? QModelIndex() : imageTree->model()->index(index, 0),
                                                 QItemSelectionModel::NoUpdate);
    guard_ = false;
    return true;
}

// A hidden dock reports no focus even though the tree still has a current row. setFocus compares
// with that real row instead.
int ImageManageWidget::getFocus() const
{
    if (!isVisible())
        return -1;
    const QModelIndex cur = imageTree->selectionModel()->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

// Kept in the configuration as well, from which the next dock takes its starting area.
void ImageManageWidget::mDockLocationChanged(Qt::DockWidgetArea area)
{
    config.ImageManagerDockArea = int(area);
    dockArea_ = int(area);
}

void ImageManageWidget::on_imageTree_currentItemChanged(IMTreeItem* current, IMTreeItem*)
{
    ImageManagerOwner* w = getChildWin();
    if (guard_ || !w || !document_)
        return;
    const int row = current ? imageTree->indexOfTopLevelItem(current) : -1;
    // The comparison saves a repaint and an update of the controls when the document already has
    // this index.
    if (row != document_->currentIndex()) {
        document_->setCurrentIndex(row);
        w->dockRepaint();
        if (hooks().updateControls)
            hooks().updateControls();
    }
}

// Passes on the rows whose cells are selected in every column, hidden ones included. A row with
// just its first cell selected is left out.
void ImageManageWidget::on_imageTree_itemSelectionChanged()
{
    if (guard_)
        return;
    std::vector<int> rows;
    const int columns = imageTree->columnCount();
    // The selection lists single cells, up to five per row. Starting from column 0 alone looks at
    // each row once.
    for (const QModelIndex& i : imageTree->selectionModel()->selectedIndexes()) {
        if (i.column() != 0)
            continue;
        bool all = true;
        for (int c = 1; c < columns && all; ++c)
            all = imageTree->selectionModel()->isSelected(i.sibling(i.row(), c));
        if (all && std::find(rows.begin(), rows.end(), i.row()) == rows.end())
            rows.push_back(i.row());
    }
    // The owner gets the rows first, so controls updated afterwards can go by the new selection.
    // They are updated even without an owner.
    if (ImageManagerOwner* w = getChildWin()) {
        w->dockSelectImages(rows);
        w->dockRepaint();
    }
    if (hooks().updateControls)
        hooks().updateControls();
}

void ImageManageWidget::on_imageTree_customContextMenuRequested(const QPoint& pos)
{
    ImageManagerOwner* w = getChildWin();
    if (!w || !document_)
        return;
    // For a scroll area such as this tree the position is relative to the viewport. Mapping from
    // the tree itself would be off by the header's height.
    const QPoint global = imageTree->viewport()->mapToGlobal(pos);
    // The owner decides which menu applies. If it wants the shared one and the hook supplies none,
    // nothing opens, and the dock's own menu is not used as a substitute.
    if (w->dockContextMenuEnabled()) {
        if (QMenu* m = hooks().imageMenu ? hooks().imageMenu() : nullptr)
            m->popup(global);
        return;
    }
    // Must run before popup(), which shows the menu and returns at once.
    if (hooks().prepareImageMenu)
        hooks().prepareImageMenu();
    contextMenu_->popup(global);
}

// Takes the check marks from the real column state, which updatePanoramaStatus also changes.
// setChecked doesn't emit triggered, so the toggle slots don't run from here.
void ImageManageWidget::columnsMenuaboutToShow()
{
    actionToggleImgProperties->setChecked(!imageTree->isColumnHidden(1));
    actionToggleAlignment->setChecked(!imageTree->isColumnHidden(2));
    actionToggleLensCorrection->setChecked(!imageTree->isColumnHidden(3));
    actionToggleExposureCorrection->setChecked(!imageTree->isColumnHidden(4));
}

void ImageManageWidget::showHeaderContextMenu(const QPoint& pos)
{
    columnsMenu_->popup(imageTree->header()->viewport()->mapToGlobal(pos));
}

void ImageManageWidget::toggleColumn(int column, QAction* action)
{
    if (!document_)
        return;
    // A checkable action has already flipped when triggered arrives, so this is the wanted new
    // state.
    const bool on = action->isChecked();
    imageTree->setColumnHidden(column, !on);
    // A reference, so the change lands in the stored mask. Switching column 3 off clears 1 << 3 =
    // 8, and 31 becomes 23.
    int& mask = maskInForce();
    if (on)
        mask |= 1 << column;
    else
        mask &= ~(1 << column);
    // Each alignment state has its own setting, so hiding a column in one does not affect the
    // other.
    if (notAligned_)
        config.ImageManagerPColumns = mask;
    else
        config.ImageManagerAColumns = mask;
}

// These slots are connected by name in setupUi. Their column numbers must match the order in which
// updateItemText fills the cells.
void ImageManageWidget::on_actionToggleImgProperties_triggered() { toggleColumn(1, actionToggleImgProperties); }
void ImageManageWidget::on_actionToggleAlignment_triggered() { toggleColumn(2, actionToggleAlignment); }
void ImageManageWidget::on_actionToggleLensCorrection_triggered() { toggleColumn(3, actionToggleLensCorrection); }
void ImageManageWidget::on_actionToggleExposureCorrection_triggered()
{
    toggleColumn(4, actionToggleExposureCorrection);
}

void ImageManageWidget::resizeEvent(QResizeEvent*)
{
    // Only the dock of the active project window keeps its size.
    QMdiSubWindow* sub = nullptr;
    for (QWidget* p = parentWidget(); p && !sub; p = p->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(p);
    // The configuration holds one size for all projects. Without this test, a background window
    // being laid out would overwrite the size the user gave the active one.
    if (!getChildWin() || !sub || !sub->mdiArea() || sub->mdiArea()->activeSubWindow() != sub || !isVisible())
        return;
    auto* inner = qobject_cast<QMainWindow*>(parentWidget());
    if (!inner)
        return;
    // Asked for afresh, because the size below must be filed under the area the dock is in now.
    dockArea_ = int(inner->dockWidgetArea(this));
    // Only the dimension the user can drag is stored: the width at the sides, the height at top or
    // bottom.
    if (dockArea_ == Qt::LeftDockWidgetArea || dockArea_ == Qt::RightDockWidgetArea)
        config.ImageManagerWidth = dockWidgetContents->width();
    else if (dockArea_ == Qt::TopDockWidgetArea || dockArea_ == Qt::BottomDockWidgetArea)
        config.ImageManagerHeight = dockWidgetContents->height();
}

// Ignoring the event keeps Qt from hiding the dock on its own; the owner does the closing. Without
// an owner the dock stays open.
void ImageManageWidget::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (ImageManagerOwner* w = getChildWin())
        w->dockClose();
}

bool ImageManageWidget::eventFilter(QObject* watched, QEvent* e)
{
    // A window made smaller gives the dock what its values need again.
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        fitToColumns();
    // The event is passed on, so the main window still handles its own resize.
    return QDockWidget::eventFilter(watched, e);
}

void ImageManageWidget::showEvent(QShowEvent* e)
{
    // Runs on every show, also after a change of parent. Qt does not install the same filter
    // twice, so repeated calls do no harm.
    if (QWidget* main = parentWidget())
        main->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The order matters: the rows must exist before the columns are set for the status and before
    // the owner marks its selection in them.
    populateTree();
    imageTree->setPalette(imageTree->palette());
    updatePanoramaStatus(false);
    if (ImageManagerOwner* w = getChildWin())
        w->dockUpdateSelection();
    // Override cursors form a stack, so each set needs its own restore. updatePanoramaStatus may
    // push and pop another one in between.
    QApplication::restoreOverrideCursor();
    QDockWidget::showEvent(e);
}
