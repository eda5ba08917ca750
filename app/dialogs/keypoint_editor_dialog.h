#pragma once
// The control-point editor of a multi-row project: the two images of one
// image link side by side with the link's control points, the list of all
// links and the list of the current link's points. The user moves points
// with the mouse, adds one by marking the same feature in both images,
// adds groups by marking an area in each image (area tool), deletes
// points (Entf) and links, removes bad points from all links (at most three
// times per opening) and aligns again.
//
// All edits are made on a copy of the document's pairs (KeypointEditorMgr).
// The copy is written back before each re-alignment and when the dialog is
// accepted. A cancel puts the document's pairs, image poses and status back
// as they were when the dialog opened, also after re-alignments made in
// it. GUI thread only; the re-alignments run behind the progress window.

#include "app/dialogs/editor_dialog_support.h"
#include "core/editing/keypoint_editor_mgr.h"
#include "core/image/geometry.h"
#include "ui_keypointeditordialog.h"

#include <QDialog>
#include <QFont>
#include <QItemSelectionModel>

#include <memory>
#include <vector>

class QStandardItemModel;

namespace orx {
class EditorRenderer;
class PanoImage;
class PanoramaMultiRow;
struct _ImageOrientation;
namespace OxMatching {
class MatchingImgPair;
}
} // namespace orx

// One row of the link list.
struct _link_record {
    unsigned char selectable = 1;
    int firstKey = 0;
    double thirdKey = 0;
    int secondKey = 0;
};
bool operator<(const _link_record& a, const _link_record& b);

namespace orx {
bool operator<(const _kp_key_info& a, const _kp_key_info& b);
}

class KeypointEditorDialog;

// Selects only rows whose record is selectable.
class LinkSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    LinkSelectionModel(QAbstractItemModel* model, KeypointEditorDialog* dialog)
        : QItemSelectionModel(model), dialog_(dialog)
    {
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags) override;
    virtual void select(const QModelIndex& topLeft, const QModelIndex& bottomRight);

private:
    KeypointEditorDialog* dialog_;
};

class KeypointEditorDialog : public QDialog, public Ui_KeypointEditorDialog {
    Q_OBJECT
public:
    // a, b: the images to show (b -1: a link of a); the third int is unused.
    KeypointEditorDialog(QWidget* parent, orx::PanoramaMultiRow* document, int a, int b, int c);
    ~KeypointEditorDialog() override;

    static bool areaButtonChecked;

    orx::KeypointEditorMgr* model() const { return model_; }
    orx::EditorRenderer* leftRenderer() const { return left_.get(); }
    orx::EditorRenderer* rightRenderer() const { return right_.get(); }
    int currentLink() const { return currentLink_; }
    int leftImage() const { return leftImage_; }
    int rightImage() const { return rightImage_; }
    int removeBadPresses() const { return removeBadCount_; }
    const std::vector<_link_record>& linkRecords() const { return links_; }
    QStandardItemModel* linkModel() const { return linkModel_; }
    const std::vector<orx::_kp_key_info>& keypointRecords() const { return keys_; }

    void SetCurrentLink(int edge);
    int getCurrentEdge(bool* swapped);
    // Shows images a (left) and b (right) and their link, if any.
    void ChangeImages(int a, int b);
    void UpdateLinkView();
    void UpdateKPView();
    void UpdateDelCPButton();
    void LinkViewSelectRow(int row);
    void FocusKeypoint(int point, bool select, bool center);
    void SelectKeypoint(int point, bool on, bool repaint);
    void DeselectAllKeypoints(bool repaint);
    void MoveKeypoint(int point, int image, double x, double y, bool firstSide);
    void DeleteKeypoint(int point);
    void DeleteKeypoints(std::vector<int>* points);
    // A point between the two markers, when both canvases have one.
    void AddMarker();
    void RemoveArea();
    // Points matched inside the two marked areas, when both are marked.
    void AddKeypointsInArea();
    void AddKeypointsInArea(int imageA, int imageB, orx::_trect areaA, orx::_trect areaB);
    // Writes the copy back, aligns again (the multi-row stitch) and takes a new copy.
    void realignPano(bool a, bool b);
    // Whether the dialog has changed the document (edits written back, an alignment, a link search).
    bool wroteBack() const { return wroteBack_; }

    static unsigned getRMSERColor(double error);

public slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked() { reject(); }
    void on_alignButton_clicked() { realignPano(false, false); }
    void on_delLinkButton_clicked();
    void on_removeBadButton_clicked();
    void on_newControlPointsButton_clicked();
    void on_areaButton_clicked();
    void on_pointButton_clicked();
    void on_addImgLinksButton_clicked();
    void on_delCPButton_clicked();
    void on_leftImgRow_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void on_rightImgRow_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void on_tabWidget_currentChanged(int index);
    void on_linkView_doubleClicked(QModelIndex index);
    void onkpView_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onlinkView_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order);
    void onkpView_selectionChanged(QItemSelection selected, QItemSelection deselected);
    void onkpView_currentChanged(QModelIndex current, QModelIndex previous);
    void onkpView_DEL();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    friend int editor_renderer_cb(void* owner, int code, void* data);
    struct Snapshot;

    void FillImgLists();
    void RebuildLinkRecord();
    void RebuildKPRecord();
    void UpdateZoom();
    void setGuiColors();
    void repaintCanvases();
    // The model's pairs into the document (status 3 when modified); the
    // model is deleted. True when something was written.
    bool writeBack();
    void newModel();
    void restoreSnapshot();
    int edgeOf(int a, int b) const;
    QTableWidgetItem* createThumbItem(orx::PanoImage* image, QString name, QTableWidget* view, int number);
    void canvasEvent(orx::EditorRenderer* r, ScrollCanvasWidget* canvas, QEvent* e);

    orx::PanoramaMultiRow* document_;
    bool alignDirty_ = false;
    int currentLink_ = -1;
    int leftImage_ = -1, rightImage_ = -1;
    std::vector<_link_record> links_;
    std::vector<int> linkEdges_; // edge of each link record
    std::vector<orx::_kp_key_info> keys_;
    int removeBadCount_ = 0;
    std::unique_ptr<orx::EditorRenderer> left_, right_;
    orx::KeypointEditorMgr* model_ = nullptr;
    QStandardItemModel* linkModel_ = nullptr;
    QStandardItemModel* kpModel_ = nullptr;
    QFont thumbFont_, listFont_;
    editor_dialog::ZoomBar zoom_;
    bool wroteBack_ = false;
    bool updatingKp_ = false;
    int startA_, startB_;
    std::unique_ptr<Snapshot> snapshot_;
};
