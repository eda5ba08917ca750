/*
 * Lets the user inspect, move, add and delete the control points that link two images. Mouse
 * events on the two canvases go through the renderers to editor_renderer_cb, which edits the
 * KeypointEditorMgr model; both tables are rebuilt from that model. The model stands apart from
 * the document: writeBack hands its pairs over and destroys it, so newModel has to follow if
 * editing goes on. Each command that aligns or searches for links keeps to that order. A snapshot
 * taken at construction puts the document back when the dialog ends without OK.
 */
#include "app/dialogs/keypoint_editor_dialog.h"

#include "app/dialogs/editor_dialog_support.h"
#include "app/dialogs/editor_renderer.h"
#include "app/dialogs/progress.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/pano_interface.h"
#include "core/image/local_number.h"
#include "core/detection/control_points.h"
#include "core/detection/descriptor_matching.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/editor_colors.h"
#include "core/registration/adjust/bad_points.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QStandardItemModel>
#include <QWheelEvent>

#include <algorithm>
#include <cstdarg>
#include <map>

namespace ed = editor_dialog;

namespace {

// The sort state below lies at file level because the comparison operators take no further
// argument. It outlives the dialog, so the next one opens with the last sorting. A direction of 0
// means descending, which holds until a header is clicked.
KeypointEditorDialog* kp_dlg = nullptr;
int sortcol = 0, sortforward = 0;
int kp_sortcol = 0, kp_sortforward = 0;
// Hands the progress of the link search on to the host; without a host, or without its setProgress
// entry, the call does nothing.
void addlinks_procfunc(int done, int total)
{
    if (orx::PanoInterface && orx::PanoInterface->setProgress)
        orx::PanoInterface->setProgress(done, total);
}

// The working copies shown on the canvases; full-size pixels, as the
// control points are.
std::map<const orx::EditorRenderer*, std::unique_ptr<orx::PanoImage>> shownCopies;

} // namespace

// Orders link records by the clicked column. Descending order uses the reversed comparison rather
// than a negated one: negating would make equal records each less than the other, which
// std::stable_sort does not allow. A column without a case makes all records equal, so the stable
// sort leaves them in model order.
bool operator<(const _link_record& a, const _link_record& b)
{
    bool less = false, greater = false;
    switch (sortcol) {
    case 0: less = a.firstKey < b.firstKey; greater = b.firstKey < a.firstKey; break;
    case 1: less = a.secondKey < b.secondKey; greater = b.secondKey < a.secondKey; break;
    case 2: less = a.thirdKey < b.thirdKey; greater = b.thirdKey < a.thirdKey; break;
    default: return false;
    }
    return sortforward ? less : greater;
}

namespace orx {
// Same scheme as for links, for the point table. It lies in namespace orx beside its argument
// type, so that the sort in UpdateKPView finds it by argument-dependent lookup.
bool operator<(const _kp_key_info& a, const _kp_key_info& b)
{
    bool less = false, greater = false;
    switch (kp_sortcol) {
    case 0: less = a.point < b.point; greater = b.point < a.point; break;
    case 1: less = a.xA < b.xA; greater = b.xA < a.xA; break;
    case 2: less = a.xB < b.xB; greater = b.xB < a.xB; break;
    case 3: less = a.error < b.error; greater = b.error < a.error; break;
    default: return false;
    }
    return kp_sortforward ? less : greater;
}
} // namespace orx

bool KeypointEditorDialog::areaButtonChecked = false;

// State of the document when the dialog opened. The pairs are objects of the snapshot's own, so
// they outlast the clearing of the document's list.
struct KeypointEditorDialog::Snapshot {
    std::vector<std::unique_ptr<orx::OxMatching::MatchingImgPair>> pairs;
    // One entry per image, at the image's index in the document.
    std::vector<orx::_ImageOrientation> poses;
    int status = 0;
};

// Filters each selection request by the record behind its row. The record number comes from column
// 0, because after sorting a row number says nothing about the place in the link list. An index
// whose record is out of range or not selectable is deselected instead.
void LinkSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags)
{
    for (const QModelIndex& index : selection.indexes()) {
        const QModelIndex first = model()->index(index.row(), 0);
        const int record = first.data(Qt::UserRole).toInt();
        const auto& links = dialog_->linkRecords();
        const bool ok = record >= 0 && size_t(record) < links.size() && links[size_t(record)].selectable;
        QItemSelectionModel::select(QItemSelection(index, index),
                                    ok ? flags : QItemSelectionModel::SelectionFlags(QItemSelectionModel::Deselect));
    }
    // An empty selection yields no index for the loop above, yet its flags may still ask for a
    // clear, so it is passed on unchanged.
    if (selection.isEmpty())
        QItemSelectionModel::select(selection, flags);
}

void LinkSelectionModel::select(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    select(QItemSelection(topLeft, bottomRight), QItemSelectionModel::Select);
}

// Turns the renderer's codes into dialog actions; the type behind data depends on the code. Both
// canvases are repainted afterwards whatever the code, since one link is drawn in both, and
// several of the methods called here leave the repaint to this place.
int editor_renderer_cb(void* sender, int code, void* data)
{
    auto* r = static_cast<orx::EditorRenderer*>(sender);
    auto* d = static_cast<KeypointEditorDialog*>(r->owner());
    if (!d)
        return 0;
    switch (code) {
    case 0: {
        const int* v = static_cast<int*>(data);
        // With Ctrl held the pressed point joins the present selection; otherwise it replaces it.
        const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
        if (!ctrl)
            d->DeselectAllKeypoints(false);
        // Centring stays off: scrolling now would pull the point away from under the pointer just
        // as a drag may begin.
        d->FocusKeypoint(v[0], true, false);
        break;
    }
    case 1: {
        const auto* ev = static_cast<orx::_editor_event*>(data);
        d->MoveKeypoint(ev->point, ev->image, ev->x, ev->y, ev->firstSide != 0);
        break;
    }
    // Does nothing until the other canvas has a marker too, so the first click of a new point
    // simply waits for the second.
    case 3: d->AddMarker(); break;
    case 4: d->DeselectAllKeypoints(false); break;
    case 6: d->AddKeypointsInArea(); break;
    default: break;
    }
    d->repaintCanvases();
    return 0;
}

// The start images are only remembered here; showEvent loads them. The order matters: the snapshot
// comes before any editing, and the model before the renderers, which are handed its pointer.
KeypointEditorDialog::KeypointEditorDialog(QWidget* parent, orx::PanoramaMultiRow* document, int a, int b, int)
    : QDialog(parent), document_(document), startA_(a), startB_(b)
{
    setupUi(this);
    zoom_.wire(zoomInButton, zoomOutButton, rSizeButton, fitButton, [this] {
        UpdateZoom();
        repaintCanvases();
    });
    infoLabel->setStyleSheet(QStringLiteral("background-color: white"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // The mask drops the alpha byte, leaving the six digits a style sheet colour needs: 0xFF0078D7
    // becomes 0078D7, where the unmasked value would print eight digits.
    const QColor hl = palette().color(QPalette::Highlight);
    const QString css = QStringLiteral("QTableView {selection-background-color: #%1; selection-color: white; }")
                            .arg(QString::asprintf("%06X", unsigned(hl.rgb() & 0xFFFFFF)));
    linkView->setStyleSheet(css);
    kpView->setStyleSheet(css);
    keypointNumberLabel->setText(
        tr("<font color='red'>Eine Verknüpfung sollte aus mindestens 3 Kontrollpunkten bestehen!</font>"));
    thumbFont_ = ed::thumbFont();

    kp_dlg = this;
    // The snapshot a cancel returns to.
    snapshot_ = std::make_unique<Snapshot>();
    if (document_) {
        if (auto* list = document_->getPairsList())
            for (const orx::OxMatching::MatchingImgPair* p : *list)
                snapshot_->pairs.push_back(std::make_unique<orx::OxMatching::MatchingImgPair>(p));
        for (int i = 0; i < document_->imageCount(); ++i)
            snapshot_->poses.push_back(document_->image(i)->orientation);
        snapshot_->status = document_->getStatus();
        // Owned through a raw pointer: deleted by writeBack, or by the destructor if it still
        // exists then.
        model_ = new orx::KeypointEditorMgr(document_);
    }
    // The flag true or false marks the first and second side. It comes back with a drag and is
    // what tells the two ends apart when a link joins an image to itself.
    left_ = std::make_unique<orx::EditorRenderer>(document_, leftImgPanel, model_, editor_renderer_cb, true, this);
    right_ = std::make_unique<orx::EditorRenderer>(document_, rightImgPanel, model_, editor_renderer_cb, false, this);
    leftImgPanel->setRenderHost(left_.get());
    rightImgPanel->setRenderHost(right_.get());
    // The viewport, not the scroll area, receives the mouse events, so the filter goes there.
    // Tracking makes moves arrive without a pressed button, which the magnifier at the pointer
    // depends on.
    for (ScrollCanvasWidget* c : {leftImgPanel, rightImgPanel}) {
        c->viewport()->installEventFilter(this);
        c->viewport()->setMouseTracking(true);
    }

    linkModel_ = new QStandardItemModel(0, 4, this);
    linkModel_->setHorizontalHeaderLabels({tr("Bild 1"), tr("Bild 2"), tr("Fehler"), tr("Punkte")});
    linkView->setModel(linkModel_);
    // The view does not delete a selection model that is replaced, so the one created by setModel
    // is fetched first and deleted after the exchange.
    QItemSelectionModel* old = linkView->selectionModel();
    linkView->setSelectionModel(new LinkSelectionModel(linkModel_, this));
    delete old;
    kpModel_ = new QStandardItemModel(0, 4, this);
    kpModel_->setHorizontalHeaderLabels({tr("Nr."), tr("X Bild 1"), tr("X Bild 2"), tr("Fehler")});
    kpView->setModel(kpModel_);
    for (QTableView* v : {linkView, kpView}) {
        v->horizontalHeader()->setSortIndicatorShown(true);
        v->verticalHeader()->hide();
        v->verticalHeader()->setDefaultSectionSize(16);
    }
    connect(kpView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &KeypointEditorDialog::onkpView_sortIndicatorChanged);
    connect(linkView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &KeypointEditorDialog::onlinkView_sortIndicatorChanged);
    // These connections must follow setModel, which gives the view a new selection model;
    // connected earlier they would listen to the wrong object.
    connect(kpView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KeypointEditorDialog::onkpView_selectionChanged);
    connect(kpView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &KeypointEditorDialog::onkpView_currentChanged);
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    connect(del, &QShortcut::activated, this, &KeypointEditorDialog::onkpView_DEL);
    {
        // areaButtonChecked is static, so the dialog opens in the mode last used. The buttons are
        // set with signals blocked, and the renderers get the same mode directly below.
        const QSignalBlocker p(pointButton), q(areaButton);
        pointButton->setChecked(!areaButtonChecked);
        areaButton->setChecked(areaButtonChecked);
    }
    left_->setMode(areaButtonChecked ? 1 : 0);
    right_->setMode(areaButtonChecked ? 1 : 0);
    dpiScale(this, true);
}

// Detaches the canvases first. The renderers are members and die after this body, so a canvas that
// kept its host, or a filter still installed, could call into a half-destroyed dialog.
KeypointEditorDialog::~KeypointEditorDialog()
{
    for (ScrollCanvasWidget* c : {leftImgPanel, rightImgPanel}) {
        c->viewport()->removeEventFilter(this);
        c->setRenderHost(nullptr);
    }
    // The map is keyed by the renderer's address and outlives the dialog. An entry left behind
    // would keep its image in memory, and a later renderer might get the same address.
    shownCopies.erase(left_.get());
    shownCopies.erase(right_.get());
    delete model_;
    if (kp_dlg == this)
        kp_dlg = nullptr;
}

unsigned KeypointEditorDialog::getRMSERColor(double e) { return orx::EditorRenderer::getRMSERColor(e); }

QTableWidgetItem* KeypointEditorDialog::createThumbItem(orx::PanoImage* image, QString name, QTableWidget* view,
                                                        int number)
{
    return ed::thumbItem(document_, image, name, view, number, false, orx::EditorColors::view_background, false,
                         thumbFont_);
}

void KeypointEditorDialog::setGuiColors()
{
    for (QTableWidget* s : {leftImgRow, rightImgRow})
        ed::setStripColours(s, orx::EditorColors::view_background, orx::EditorColors::selected_item);
}

// Fills both strips with one cell per image, where the column is the image index and the shown
// number is one higher. Signals stay blocked, as a change of the current cell would otherwise
// start ChangeImages in the middle of filling.
void KeypointEditorDialog::FillImgLists()
{
    if (!document_)
        return;
    const int n = document_->imageCount();
    for (QTableWidget* s : {leftImgRow, rightImgRow}) {
        const QSignalBlocker b(s);
        ed::prepareStrip(s, n);
        for (int i = 0; i < n; ++i) {
            // A rendered project has released its working images' pixels;
            // the document's thumbnail then stands in.
            orx::PanoImage* img = document_->image(i);
            if ((!img || !img->hasStorage()) && i < document_->thumbnailImageCount() && document_->thumbnail(i))
                img = document_->thumbnail(i);
            s->setItem(0, i, createThumbItem(img, ed::thumbTooltip(document_, i), s, i + 1));
        }
    }
}

// Only requests a repaint: Qt merges several requests into one paint event, so calling this
// repeatedly within one action costs little.
void KeypointEditorDialog::repaintCanvases()
{
    leftImgPanel->viewport()->update();
    rightImgPanel->viewport()->update();
}

// Finds the link between two images in either order, or -1. The search runs from the end, so among
// duplicates the highest index wins: with pairs (0,1), (1,2), (1,0), asking for 0 and 1 gives 2.
int KeypointEditorDialog::edgeOf(int a, int b) const
{
    if (!model_)
        return -1;
    for (int i = model_->numEdges() - 1; i >= 0; --i) {
        const orx::OxMatching::MatchingImgPair* p = model_->pairs[size_t(i)];
        if ((p->imgA == a && p->imgB == b) || (p->imgA == b && p->imgB == a))
            return i;
    }
    return -1;
}

// Looks up the link of the two shown images. The optional flag becomes true when the link stores
// the right image as its first one; without a link it is false.
int KeypointEditorDialog::getCurrentEdge(bool* swapped)
{
    const int e = edgeOf(leftImage_, rightImage_);
    if (swapped)
        *swapped = e >= 0 && model_->pairs[size_t(e)]->imgA != leftImage_;
    return e;
}

// The one place where the shown images change. An index of -1 stands for no image, and others are
// clamped: with five images 7 becomes 4 and -3 becomes -1. The images come first, then the link
// between them, then zoom and tables, since each step reads what the one before has set.
void KeypointEditorDialog::ChangeImages(int a, int b)
{
    if (!document_)
        return;
    const int n = document_->imageCount();
    a = std::clamp(a, -1, n - 1);
    b = std::clamp(b, -1, n - 1);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto show = [this](orx::EditorRenderer* r, QTableWidget* strip, int i) {
        // Building a working copy is skipped when the same image is already shown. An index
        // without an image behind it is tried again.
        if (i == r->imageIndex() && r->image())
            return;
        std::unique_ptr<orx::PanoImage> copy(i >= 0 ? ed::buildWorkingCopy(document_, i) : nullptr);
        // The renderer gets the new image before the map entry is replaced. That assignment frees
        // the previous copy, so the renderer is not left pointing at a freed image.
        r->setImage(copy.get(), i >= 0 ? document_->image(i) : nullptr, i);
        shownCopies[r] = std::move(copy);
        // Without the blocker, setCurrentCell would raise currentCellChanged and enter
        // ChangeImages a second time, before leftImage_ and rightImage_ are updated.
        const QSignalBlocker bl(strip);
        if (i >= 0)
            strip->setCurrentCell(0, i);
    };
    show(left_.get(), leftImgRow, a);
    show(right_.get(), rightImgRow, b);
    leftImage_ = a;
    rightImage_ = b;
    // May be -1: two images without a link can be shown, and a marker pair then adds their first
    // point.
    currentLink_ = getCurrentEdge(nullptr);
    left_->setEdge(currentLink_);
    right_->setEdge(currentLink_);
    cpInfoLabel->setText(tr("Kontrollpunkte Bild %1 und %2").arg(a + 1).arg(b + 1));
    QApplication::restoreOverrideCursor();
    UpdateZoom();
    UpdateLinkView();
    UpdateKPView();
    repaintCanvases();
}

// Shows a link with its first image on the left; an index out of range is ignored.
void KeypointEditorDialog::SetCurrentLink(int edge)
{
    if (!model_ || edge < 0 || edge >= model_->numEdges())
        return;
    const orx::OxMatching::MatchingImgPair* p = model_->pairs[size_t(edge)];
    ChangeImages(p->imgA, p->imgB);
}

// links_ and linkEdges_ run in parallel: entry i of the second is the model's index for record i
// of the first. Both go stale when links are added or removed, so UpdateLinkView calls this first.
void KeypointEditorDialog::RebuildLinkRecord()
{
    links_.clear();
    linkEdges_.clear();
    if (!model_)
        return;
    for (int e = 0; e < model_->numEdges(); ++e) {
        orx::_kp_edge_info info;
        info.edge = e;
        model_->getEdgeInfo(&info);
        _link_record r;
        r.selectable = 1;
        // Image numbers are shown and sorted counting from one, while the model counts from zero.
        r.firstKey = info.imgA + 1;
        r.secondKey = info.imgB + 1;
        r.thirdKey = info.error;
        links_.push_back(r);
        linkEdges_.push_back(e);
    }
}

// Rebuilds the link table from the model and selects the row of the current link, if it has one.
void KeypointEditorDialog::UpdateLinkView()
{
    RebuildLinkRecord();
    // Sorts record numbers, not the records, so that linkEdges_ still fits. With errors 0.8, 2.1
    // and 1.4 in descending order this gives 1, 2, 0.
    std::vector<int> order(links_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [this](int x, int y) { return links_[size_t(x)] < links_[size_t(y)]; });
    linkModel_->removeRows(0, linkModel_->rowCount());
    int currentRow = -1;
    for (int rec : order) {
        const _link_record& r = links_[size_t(rec)];
        const int e = linkEdges_[size_t(rec)];
        QList<QStandardItem*> row;
        auto* c0 = new QStandardItem(QString::number(r.firstKey));
        // The record number travels with the row; the selection filter and the double click both
        // read it from column 0.
        c0->setData(rec, Qt::UserRole);
        row << c0 << new QStandardItem(QString::number(r.secondKey))
            << new QStandardItem(r.thirdKey < 0 ? QStringLiteral("-") : orx::localNumber(r.thirdKey, 2))
            << new QStandardItem(QString::number(model_->numKeypoints(e)));
        const QColor c = QColor::fromRgb(getRMSERColor(r.thirdKey));
        row[2]->setForeground(c);
        linkModel_->appendRow(row);
        if (e == currentLink_)
            currentRow = linkModel_->rowCount() - 1;
    }
    LinkViewSelectRow(currentRow);
}

// Leaves exactly this row selected, or none when the row is out of range, because the clearing
// comes before the test.
void KeypointEditorDialog::LinkViewSelectRow(int row)
{
    QItemSelectionModel* sel = linkView->selectionModel();
    sel->clear();
    if (row < 0 || row >= linkModel_->rowCount())
        return;
    // The base overload taking an index calls the virtual select with a selection, so the filter
    // in LinkSelectionModel applies here too.
    static_cast<QItemSelectionModel*>(sel)->select(linkModel_->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made.
    sel->setCurrentIndex(linkModel_->index(row, 0), QItemSelectionModel::NoUpdate);
}

// Reads the points of the current link into keys_ in model order, so that entry i is point i.
// Without a valid link the list ends up empty.
void KeypointEditorDialog::RebuildKPRecord()
{
    keys_.clear();
    if (!model_ || currentLink_ < 0 || currentLink_ >= model_->numEdges())
        return;
    const orx::OxMatching::MatchingImgPair* p = model_->pairs[size_t(currentLink_)];
    for (int i = 0; i < model_->numKeypoints(currentLink_); ++i) {
        orx::_kp_key_info k;
        k.edge = currentLink_;
        k.point = i;
        model_->getKeypointInfo(&k);
        // Set after getKeypointInfo, so the image numbers are those of the pair itself.
        k.imgA = p->imgA;
        k.imgB = p->imgB;
        keys_.push_back(k);
    }
}

// Rebuilds the point table, including its selection, from the model. It also refreshes the warning
// about too few points and the delete button, so callers need only this one call after a change.
void KeypointEditorDialog::UpdateKPView()
{
    RebuildKPRecord();
    // A copy is sorted; keys_ itself has to stay in point order.
    std::vector<orx::_kp_key_info> sorted = keys_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const orx::_kp_key_info& a, const orx::_kp_key_info& b) { return a < b; });
    // Removing rows and selecting them raises the table's own signals. The flag makes their
    // handlers return at once; otherwise a half-filled table would be written back to the model as
    // the user's selection.
    updatingKp_ = true;
    kpModel_->removeRows(0, kpModel_->rowCount());
    for (const orx::_kp_key_info& k : sorted) {
        QList<QStandardItem*> row;
        auto* c0 = new QStandardItem(QString::number(k.point + 1));
        // The cell shows the number counted from one, the stored value is the index the model
        // uses: point 0 is listed as 1.
        c0->setData(k.point, Qt::UserRole);
        // A negative error stands for no value and is printed as a dash.
        row << c0 << new QStandardItem(orx::localNumber(k.xA, 1))
            << new QStandardItem(orx::localNumber(k.xB, 1))
            << new QStandardItem(k.error < 0 ? QStringLiteral("-") : orx::localNumber(k.error, 2));
        row[3]->setForeground(QColor::fromRgb(getRMSERColor(k.error)));
        kpModel_->appendRow(row);
        if (k.selected)
            kpView->selectionModel()->select(kpModel_->index(kpModel_->rowCount() - 1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    updatingKp_ = false;
    // The warning needs a link to refer to: two points show it, three do not, and images without a
    // link do not either.
    keypointNumberLabel->setVisible(currentLink_ >= 0 && model_ && model_->numKeypoints(currentLink_) < 3);
    UpdateDelCPButton();
}

// Works from keys_, so RebuildKPRecord has to run before it.
void KeypointEditorDialog::UpdateDelCPButton()
{
    bool any = false;
    for (const orx::_kp_key_info& k : keys_)
        any = any || k.selected;
    delCPButton->setEnabled(any);
}

// Makes a point the focused one, and on request selects and centres it. The canvases are not
// repainted by this method's own call; the renderer callback does that. An index outside the
// current link is ignored.
void KeypointEditorDialog::FocusKeypoint(int point, bool select, bool center)
{
    if (!model_ || currentLink_ < 0 || point < 0 || point >= model_->numKeypoints(currentLink_))
        return;
    orx::_kp_key_info k;
    k.edge = currentLink_;
    k.point = point;
    k.focused = 1;
    model_->setKeypointFocused(&k);
    if (select) {
        k.selected = 1;
        model_->setKeypointSelected(&k);
    }
    // Must follow setKeypointFocused, since the renderers centre on whatever point has the focus.
    if (center) {
        left_->centerFocused();
        right_->centerFocused();
    }
    UpdateKPView();
}

// Changes the model only and leaves the table alone, which lets the table's selection handler call
// it for each point.
void KeypointEditorDialog::SelectKeypoint(int point, bool on, bool repaint)
{
    if (!model_ || currentLink_ < 0 || point < 0 || point >= model_->numKeypoints(currentLink_))
        return;
    orx::_kp_key_info k;
    k.edge = currentLink_;
    k.point = point;
    k.selected = on ? 1 : 0;
    model_->setKeypointSelected(&k);
    if (repaint)
        repaintCanvases();
}

// Sends a fresh record for each point, with the selected and focused fields left at their initial
// values, then rebuilds the table once at the end.
void KeypointEditorDialog::DeselectAllKeypoints(bool repaint)
{
    if (!model_ || currentLink_ < 0)
        return;
    for (int i = 0; i < model_->numKeypoints(currentLink_); ++i) {
        orx::_kp_key_info k;
        k.edge = currentLink_;
        k.point = i;
        model_->setKeypointSelected(&k);
        model_->setKeypointFocused(&k);
    }
    UpdateKPView();
    if (repaint)
        repaintCanvases();
}

// Stores a dragged position. It is called for each drag step, so the table follows the pointer.
void KeypointEditorDialog::MoveKeypoint(int point, int image, double x, double y, bool firstSide)
{
    if (!model_ || currentLink_ < 0 || point < 0 || point >= model_->numKeypoints(currentLink_))
        return;
    const orx::OxMatching::MatchingImgPair* p = model_->pairs[size_t(currentLink_)];
    orx::_kp_key_info k;
    k.edge = currentLink_;
    k.point = point;
    // Fills the record first, so that the end not being dragged keeps its coordinates when the
    // record is written back.
    model_->getKeypointInfo(&k);
    // The side depends on how the pair stores its images, not on the canvas. For a pair (2,5) a
    // drag in image 5 changes xB and yB, even if 5 is shown on the left. When both ends are the
    // same image the number cannot decide, so the canvas side does.
    const bool useA = p->imgA == p->imgB ? firstSide : p->imgA == image;
    if (useA) {
        k.xA = x;
        k.yA = y;
    } else {
        k.xB = x;
        k.yB = y;
    }
    // The old residual does not belong to the new position; -1 shows as a dash in the table.
    k.error = -1.0;
    model_->setKeypointPosition(&k);
    alignDirty_ = true;
    UpdateKPView();
}

void KeypointEditorDialog::DeleteKeypoint(int point)
{
    std::vector<int> one{point};
    DeleteKeypoints(&one);
}

// Deletes points of the current link and reorders the caller's list while doing so. Each index
// should occur once, as the range test does not notice a repeated one.
void KeypointEditorDialog::DeleteKeypoints(std::vector<int>* points)
{
    if (!model_ || currentLink_ < 0)
        return;
    // Highest index first, so that a removal cannot shift a point still waiting: taking 1 before 3
    // would move the former point 3 to place 2.
    std::sort(points->begin(), points->end(), std::greater<int>());
    for (int i : *points)
        if (i >= 0 && i < model_->numKeypoints(currentLink_)) {
            orx::_kp_key_info k;
            k.edge = currentLink_;
            k.point = i;
            model_->removeKeypoint(&k);
        }
    alignDirty_ = true;
    // The link table is rebuilt as well, because it shows the number of points per link.
    UpdateLinkView();
    UpdateKPView();
    repaintCanvases();
}

// Turns a marker on each canvas into one new control point. Testing x alone is enough, because
// removeMarker sets both coordinates to -1.
void KeypointEditorDialog::AddMarker()
{
    int ax, ay, bx, by;
    left_->getMarker(&ax, &ay);
    right_->getMarker(&bx, &by);
    if (!model_ || ax < 0 || bx < 0 || leftImage_ < 0 || rightImage_ < 0)
        return;
    orx::_kp_key_info k;
    k.xA = ax;
    k.yA = ay;
    k.xB = bx;
    k.yB = by;
    k.imgA = leftImage_;
    k.imgB = rightImage_;
    // The returned index becomes the current link, as the two images may have had none before. The
    // renderers need it too, or they would go on drawing the former one.
    const int edge = model_->addKeypoint(&k, true, true);
    left_->removeMarker();
    right_->removeMarker();
    currentLink_ = edge;
    left_->setEdge(edge);
    right_->setEdge(edge);
    // The new point is taken to be the last of its link and receives the focus.
    const int last = model_->numKeypoints(edge) - 1;
    orx::_kp_key_info f;
    f.edge = edge;
    f.point = last;
    f.focused = 1;
    model_->setKeypointFocused(&f);
    alignDirty_ = true;
    UpdateLinkView();
    UpdateKPView();
}

void KeypointEditorDialog::RemoveArea()
{
    left_->clearArea();
    right_->clearArea();
    repaintCanvases();
}

// Runs when an area is finished on either canvas, and goes on only once both are marked. The areas
// are cleared after the search, whether or not it found points.
void KeypointEditorDialog::AddKeypointsInArea()
{
    orx::_trect a, b;
    left_->getArea(&a);
    right_->getArea(&b);
    // A cleared area has left = -1. Both sides must exceed 15 pixels, so 16 passes and 15 does
    // not; the absolute value is needed because a drag may run up or to the left.
    auto marked = [](const orx::_trect& r) {
        return r.left >= 0 && std::abs(r.right - r.left) > 15 && std::abs(r.bottom - r.top) > 15;
    };
    if (!marked(a) || !marked(b) || leftImage_ < 0 || rightImage_ < 0)
        return;
    // Puts the corners in order: a drag from (300,200) to (100,50) becomes left 100, top 50, right
    // 300, bottom 200.
    auto ordered = [](orx::_trect r) {
        return orx::_trect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                           std::max(r.top, r.bottom)};
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddKeypointsInArea(leftImage_, rightImage_, ordered(a), ordered(b));
    QApplication::restoreOverrideCursor();
    RemoveArea();
    UpdateLinkView();
    UpdateKPView();
}

// Searches for points inside the two areas in one of two ways. If the alignment is good enough,
// the known geometry guides the search; if it is not, or that search fails, the features inside
// the areas are matched afresh. Points found join the model, so the document stays unedited until
// writeBack.
void KeypointEditorDialog::AddKeypointsInArea(int imageA, int imageB, orx::_trect areaA, orx::_trect areaB)
{
    orx::PanoramaMultiRow* doc = document_;
    if (!doc || !model_)
        return;
    orx::OxMatching::PairSet* set = doc->getLargestImgSet();
    // A missing or empty image set, or an error of 1.5 and more, rules out the search guided by
    // geometry.
    const bool good = set && set->pairCount > 0 && set->rmsError < 1.5;
    orx::PanoImage* A = doc->image(imageA);
    orx::PanoImage* B = doc->image(imageB);
    const bool full = doc->fullsizeImageCount() > 0;
    // The full-size image supplies the measurements where one is loaded, otherwise the working
    // image does. The distance is computed from the same width, so size and distance share one
    // pixel scale.
    orx::PanoImage* sa = full && doc->fullsizeImage(imageA) ? doc->fullsizeImage(imageA) : A;
    orx::PanoImage* sb = full && doc->fullsizeImage(imageB) ? doc->fullsizeImage(imageB) : B;
    const double dA = orx::BaseImage::planeDistance(sa->width, A->orientation.hfov, 0);
    const double dB = orx::BaseImage::planeDistance(sb->width, B->orientation.hfov, 0);
    // One image without features is enough to start the extraction.
    if (A->features.empty() || B->features.empty())
        doc->FeatureExtractionAndDescription(true);
    orx::debug_message("RMSER: %.2f", set ? set->rmsError : -1.0);
    orx::debug_message("Areas: [%d %d], [%d %d]  --  [%d %d], [%d %d]", areaA.left, areaA.top, areaA.right,
                       areaA.bottom, areaB.left, areaB.top, areaB.right, areaB.bottom);
    // Lens data is used for both images or for neither.
    const auto* lensA = A->hasDistortion && B->hasDistortion ? A->distortion : nullptr;
    const auto* lensB = A->hasDistortion && B->hasDistortion ? B->distortion : nullptr;
    std::unique_ptr<orx::OxMatching::MatchingImgPair> pair;
    // This pair starts with a common count of 0 and is filled by the search. On failure it is
    // dropped, and the empty pointer opens the second way below.
    if (good) {
        pair = std::make_unique<orx::OxMatching::MatchingImgPair>(doc->matchingImages(), imageA, imageB,
                                                                  orx::tpoint{sa->width, sa->height},
                                                                  orx::tpoint{sb->width, sb->height}, dA, dB, 0,
                                                                  lensA, lensB, false);
        if (!doc->GeometricRearrangeControlPoints(pair.get(), &areaA, &areaB, true, true, nullptr, 0.02))
            pair.reset();
    }
    std::vector<orx::OxMatching::MatchingImage> list;
    // Both indices are tested because the list of matching images may be shorter than the image
    // list.
    if (!pair && imageA < int(doc->matchingImages()->size()) && imageB < int(doc->matchingImages()->size())) {
        // The list holds just the two images, so from here on they are numbers 0 and 1, and the
        // rectangles follow in the same order.
        list = {(*doc->matchingImages())[size_t(imageA)], (*doc->matchingImages())[size_t(imageB)]};
        const _REGISTRATION_CONFIG& rc = doc->config()->registration;
        orx::OxMatching::FeatureMatch match(rc.kdMinChecks, rc.kdMaxChecks);
        std::vector<const orx::_trect*> rects{&areaA, &areaB};
        match.matchImageListFeatures(&list, &rects, nullptr, nullptr);
        const int common = orx::OxMatching::ImageMatch::countCommonFeatures(&list, 0, 1);
        pair = std::make_unique<orx::OxMatching::MatchingImgPair>(&list, 0, 1, orx::tpoint{sa->width, sa->height},
                                                                  orx::tpoint{sb->width, sb->height}, dA, dB, common,
                                                                  lensA, lensB, false);
        // RANSAC comes first, and the overlap count is taken from the inliers it kept, before
        // areaFiltration runs with the configured limit.
        pair->ransacFiltration(false, doc->config()->mrLensType == 4);
        pair->overlapCount = pair->inlierCount;
        pair->areaFiltration(rc.maxPairPoints, nullptr, nullptr);
    }
    currentLink_ = -1;
    if (!pair)
        return;
    // Coordinates are copied one by one, as the pair itself ends with this method. Its A side is
    // the left image, because the caller passes leftImage_ first.
    for (int i = 0; i < pair->inlierCount; ++i) {
        const orx::OxMatching::_ControlPointPair& c = pair->inliers[i];
        orx::_kp_key_info k;
        k.xA = c.xA;
        k.yA = c.yA;
        k.xB = c.xB;
        k.yB = c.yB;
        k.imgA = leftImage_;
        k.imgB = rightImage_;
        model_->addKeypoint(&k, false, false);
    }
    // Looked up again, since the points may have created the link between these images.
    currentLink_ = getCurrentEdge(nullptr);
    left_->setEdge(currentLink_);
    right_->setEdge(currentLink_);
    alignDirty_ = true;
}

// Hands the edited pairs to the document and ends the model's life; the result tells whether there
// were edits. Afterwards model_ is null and the renderers have none, so the caller must either
// call newModel or close the dialog.
bool KeypointEditorDialog::writeBack()
{
    if (!model_ || !document_)
        return false;
    // Before the copy, so that links with too few points do not reach the document.
    model_->removeInsufficientEdges();
    model_->copyPairs(&model_->pairs, document_->getPairsList());
    // Read now, because the model is deleted on the next line.
    const bool modified = model_->modified;
    delete model_;
    model_ = nullptr;
    left_->setModel(nullptr);
    right_->setModel(nullptr);
    if (modified) {
        document_->setStatus(3);
        wroteBack_ = true;
    }
    return modified;
}

// Starts a new model on the document's present pairs. The former one must already be gone through
// writeBack, as the pointer is simply overwritten. Link indices of the old model need not fit the
// new one, so the current link is found again from the shown images.
void KeypointEditorDialog::newModel()
{
    model_ = new orx::KeypointEditorMgr(document_);
    left_->setModel(model_);
    right_->setModel(model_);
    currentLink_ = getCurrentEdge(nullptr);
    left_->setEdge(currentLink_);
    right_->setEdge(currentLink_);
    UpdateLinkView();
    UpdateKPView();
    repaintCanvases();
}

// Aligns the panorama with the edited points. The alignment works on the document, hence the
// order: write the edits back, align, then read the result into a new model.
void KeypointEditorDialog::realignPano(bool a, bool b)
{
    if (!document_)
        return;
    Progress::Show(0, this);
    writeBack();
    wroteBack_ = true; // the alignment changes the document, edited or not
    document_->StitchMultirow(false, a, false, b);
    alignDirty_ = false;
    newModel();
    Progress::Close();
    show();
}

// Aligns, removes bad points from the largest image set, and aligns again without them.
void KeypointEditorDialog::on_removeBadButton_clicked()
{
    if (!document_)
        return;
    // Three runs per dialog: the third click disables the button but is still carried out.
    if (++removeBadCount_ >= 3)
        removeBadButton->setEnabled(false);
    Progress::Show(0, this);
    writeBack();
    wroteBack_ = true;
    document_->StitchMultirow(false, false, false, false);
    orx::BadCPCleaner::cleanCPs(document_->getLargestImgSet(), document_->imageMatch(), false,
                                document_->config()->mrLensType == 4);
    orx::BadCPCleaner::realignPano(document_);
    alignDirty_ = false;
    newModel();
    Progress::Close();
    show();
}

// Removes the whole link, while both images stay on their canvases.
void KeypointEditorDialog::on_delLinkButton_clicked()
{
    if (!model_ || currentLink_ < 0)
        return;
    orx::_kp_edge_info e;
    e.edge = currentLink_;
    model_->removeEdgeIdx(&e);
    // Cleared before the tables are rebuilt: after the removal the old index would be out of range
    // or name a different link.
    currentLink_ = -1;
    left_->setEdge(-1);
    right_->setEdge(-1);
    alignDirty_ = true;
    UpdateLinkView();
    UpdateKPView();
    repaintCanvases();
}

// Searches new points for all links. It works on the model's own pairs, so there is no writeBack
// here and a cancel just discards the result.
void KeypointEditorDialog::on_newControlPointsButton_clicked()
{
    if (!model_ || !document_ || model_->pairs.empty())
        return;
    Progress::Show(0, this);
    const int n = model_->numEdges();
    std::unique_ptr<bool[]> results(new bool[size_t(n) + 1]());
    document_->GeometricRearrangeControlPoints(&model_->pairs, results.get(), n);
    // The pairs were changed past the model's own methods, so the flag is set by hand;
    // on_okButton_clicked writes back only when it is set.
    model_->modified = true;
    alignDirty_ = true;
    Progress::Close();
    UpdateLinkView();
    UpdateKPView();
    repaintCanvases();
}

// Looks for links between images that have none yet. The edits are written back first, so the
// search starts from the links as the user left them.
void KeypointEditorDialog::on_addImgLinksButton_clicked()
{
    if (!document_)
        return;
    Progress::Show(0, this);
    writeBack();
    wroteBack_ = true;
    std::vector<orx::OxMatching::MatchingImgPair*> added;
    document_->AddMissingLinks(&added, addlinks_procfunc);
    // The found pairs are ours: they join the document's links.
    for (orx::OxMatching::MatchingImgPair* p : added)
        document_->imageMatch()->addMatchingImgPair(p);
    // The sets are built once all found pairs have joined, and the connected images follow from
    // the sets. With nothing found, both steps are spared.
    if (!added.empty()) {
        document_->imageMatch()->createSets();
        document_->UpdateConnectedImages(false);
        document_->setStatus(3);
    }
    newModel();
    Progress::Close();
}

// Collects the indices before deleting, because DeleteKeypoints rebuilds keys_, the list being
// read here.
void KeypointEditorDialog::on_delCPButton_clicked()
{
    std::vector<int> points;
    for (const orx::_kp_key_info& k : keys_)
        if (k.selected)
            points.push_back(k.point);
    DeleteKeypoints(&points);
}

void KeypointEditorDialog::onkpView_DEL() { on_delCPButton_clicked(); }

// Both canvases share one magnification, measured on the left image or, without one, on the right.
// The renderer wants the inverse, image pixels per canvas pixel: a magnification of 0.25 gives
// scale 4 and the label 25%. Adding 0.5 rounds, so 0.667 shows as 67%.
void KeypointEditorDialog::UpdateZoom()
{
    const double m = zoom_.magnification(fitButton, leftImgPanel->viewport(),
                                           left_->image() ? left_->image() : right_->image());
    left_->setScale(1.0 / m);
    right_->setScale(1.0 / m);
    zoomLabel->setText(tr("Ansicht: %1%").arg(int(m * 100 + 0.5)));
}

// The two mode buttons are kept opposite by hand: whichever is clicked sets the other with its
// signals blocked. The choice is also remembered for the next dialog.
void KeypointEditorDialog::on_pointButton_clicked()
{
    const bool point = pointButton->isChecked();
    left_->setMode(point ? 0 : 1);
    right_->setMode(point ? 0 : 1);
    areaButtonChecked = !point;
    const QSignalBlocker b(areaButton);
    areaButton->setChecked(!point);
    repaintCanvases();
}

void KeypointEditorDialog::on_areaButton_clicked()
{
    const bool area = areaButton->isChecked();
    left_->setMode(area ? 1 : 0);
    right_->setMode(area ? 1 : 0);
    areaButtonChecked = area;
    const QSignalBlocker b(pointButton);
    pointButton->setChecked(!area);
    repaintCanvases();
}

// The strip's column is the image index, and the other side keeps its image.
void KeypointEditorDialog::on_leftImgRow_currentCellChanged(int, int column, int, int previousColumn)
{
    if (column != previousColumn)
        ChangeImages(column, rightImage_);
}

void KeypointEditorDialog::on_rightImgRow_currentCellChanged(int, int column, int, int previousColumn)
{
    if (column != previousColumn)
        ChangeImages(leftImage_, column);
}

void KeypointEditorDialog::on_tabWidget_currentChanged(int) { UpdateKPView(); }

// Goes from row to record to link, since the table is sorted and its row number is no link index.
// Then it turns to the sheet with the points.
void KeypointEditorDialog::on_linkView_doubleClicked(QModelIndex index)
{
    const int record = linkModel_->index(index.row(), 0).data(Qt::UserRole).toInt();
    if (record >= 0 && size_t(record) < linkEdges_.size()) {
        SetCurrentLink(linkEdges_[size_t(record)]);
        tabWidget->setCurrentWidget(keypointSheet);
    }
}

// The comparison operator reads these two variables, so they must be set before the table is
// rebuilt.
void KeypointEditorDialog::onkpView_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    kp_sortcol = logicalIndex;
    kp_sortforward = order == Qt::AscendingOrder;
    UpdateKPView();
}

void KeypointEditorDialog::onlinkView_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    sortcol = logicalIndex;
    sortforward = order == Qt::AscendingOrder;
    UpdateLinkView();
}

// Carries the table's selection into the model. The full state is written for each point rather
// than the difference, so the two cannot drift apart.
void KeypointEditorDialog::onkpView_selectionChanged(QItemSelection, QItemSelection)
{
    if (updatingKp_ || !model_ || currentLink_ < 0)
        return;
    const QModelIndexList rows = kpView->selectionModel()->selectedRows();
    // Indexed by point number, not by table row.
    std::vector<bool> on(size_t(model_->numKeypoints(currentLink_)), false);
    for (const QModelIndex& r : rows) {
        const int p = kpModel_->index(r.row(), 0).data(Qt::UserRole).toInt();
        if (p >= 0 && size_t(p) < on.size())
            on[size_t(p)] = true;
    }
    for (size_t i = 0; i < on.size(); ++i)
        SelectKeypoint(int(i), on[i], false);
    // Refreshes only the records. UpdateKPView would tear down the table while the user is still
    // selecting in it.
    RebuildKPRecord();
    UpdateDelCPButton();
    repaintCanvases();
}

// Moving through the table brings each point into view on both canvases. FocusKeypoint is not
// used, because it would rebuild the table whose signal is being handled.
void KeypointEditorDialog::onkpView_currentChanged(QModelIndex current, QModelIndex)
{
    if (updatingKp_ || !current.isValid())
        return;
    const int p = kpModel_->index(current.row(), 0).data(Qt::UserRole).toInt();
    if (!model_ || currentLink_ < 0 || p < 0 || p >= model_->numKeypoints(currentLink_))
        return;
    orx::_kp_key_info k;
    k.edge = currentLink_;
    k.point = p;
    k.focused = 1;
    model_->setKeypointFocused(&k);
    left_->centerFocused();
    right_->centerFocused();
    repaintCanvases();
}

// Translates Qt events into renderer calls. The renderer reports a changed area in d; if that
// stays at its zero start value, nothing is repainted.
void KeypointEditorDialog::canvasEvent(orx::EditorRenderer* r, ScrollCanvasWidget* canvas, QEvent* e)
{
    orx::_trect d{};
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        // Cast only once the type is known: a leave is no mouse event.
        const auto* m = static_cast<const QMouseEvent*>(e);
        const int x = int(m->position().x()), y = int(m->position().y());
        if (e->type() == QEvent::MouseButtonPress)
            r->ButtonDown(x, y, &d, ed::mouseFlags(e), ed::mouseButton(e));
        else if (e->type() == QEvent::MouseButtonRelease)
            r->ButtonUp(x, y, &d, ed::mouseFlags(e), ed::mouseButton(e));
        else
            r->MouseMove(x, y, &d, ed::mouseFlags(e));
        break;
    }
    case QEvent::Leave: r->MouseLeave(&d); break;
    default: return;
    }
    // The rectangle serves only as a yes or no: the entire viewport is updated.
    if (d.right > 1 || d.bottom > 1)
        canvas->viewport()->update();
}

// Watches both viewports without consuming events, so the canvases still handle them themselves.
// While the zoom is set to fit, a resize computes the magnification anew.
bool KeypointEditorDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == leftImgPanel->viewport())
        canvasEvent(left_.get(), leftImgPanel, e);
    else if (watched == rightImgPanel->viewport())
        canvasEvent(right_.get(), rightImgPanel, e);
    if (e->type() == QEvent::Resize && (watched == leftImgPanel->viewport() || watched == rightImgPanel->viewport())
        && zoom_.fit)
        UpdateZoom();
    return QDialog::eventFilter(watched, e);
}

// Loads the images on the first show only. The commands call show() again later, and the test on
// leftImage_ then keeps the user's present choice.
void KeypointEditorDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (leftImage_ >= 0 || !document_)
        return;
    FillImgLists();
    setGuiColors();
    int a = startA_, b = startB_;
    if (model_ && b < 0) {
        // One image: its first link.
        for (int i = 0; i < model_->numEdges() && b < 0; ++i) {
            const orx::OxMatching::MatchingImgPair* p = model_->pairs[size_t(i)];
            // With image 2 given and links (0,1) and (1,2), the second link matches and b becomes
            // 1. With no image given, the first link supplies both.
            if (a < 0 || p->imgA == a || p->imgB == a) {
                b = p->imgA == a ? p->imgB : p->imgA;
                if (a < 0) {
                    a = p->imgA;
                    b = p->imgB;
                }
            }
        }
    }
    if (a < 0)
        a = 0;
    // Without a link the partner is image 0, or image 1 if a is 0 itself; a single image is paired
    // with itself.
    if (b < 0)
        b = document_->imageCount() > 1 ? (a == 0 ? 1 : 0) : a;
    // Set before ChangeImages, which computes the zoom.
    zoom_.fit = true;
    ChangeImages(a, b);
}

// Undoes what the dialog wrote into the document. If nothing was written, the edits lived only in
// the model and there is nothing to restore.
void KeypointEditorDialog::restoreSnapshot()
{
    if (!document_ || !snapshot_ || !wroteBack_)
        return;
    std::vector<orx::OxMatching::MatchingImgPair*>* list = document_->getPairsList();
    orx::KeypointEditorMgr::clearList(list);
    // New objects again, because the snapshot keeps ownership of its own.
    for (const auto& p : snapshot_->pairs)
        list->push_back(new orx::OxMatching::MatchingImgPair(p.get()));
    // The sets are built from the restored pairs, so this has to follow the loop above.
    if (document_->imageMatch())
        document_->imageMatch()->createSets();
    for (int i = 0; i < document_->imageCount() && size_t(i) < snapshot_->poses.size(); ++i)
        document_->image(i)->orientation = snapshot_->poses[size_t(i)];
    document_->UpdateConnectedImages(false);
    // Last, so that no step before it can leave another status behind.
    document_->setStatus(snapshot_->status);
    wroteBack_ = false;
}

void KeypointEditorDialog::on_okButton_clicked()
{
    // The edits since the last alignment go to the document as well.
    if (model_ && model_->modified)
        writeBack();
    accept();
}

// Both accept() and reject() end here, so this one test covers OK, Cancel and Escape. Restoring
// comes before the base call, so the document is back in its old state when exec() returns.
void KeypointEditorDialog::done(int r)
{
    if (r != QDialog::Accepted)
        restoreSnapshot();
    QDialog::done(r);
    close();
}

void KeypointEditorDialog::closeEvent(QCloseEvent* e)
{
    // For a visible dialog the base version calls reject(), so closing by the title bar passes
    // through done() and restores the snapshot as well.
    QDialog::closeEvent(e);
}
