#pragma once
// The image manager's list: a tree view that owns its IMTreeModel, a
// selection model and the delegate that paints the HTML cells of columns
// 1 to 4, and offers a tree-widget-like item interface to the dock.
// GUI thread only.

#include "app/window/im_tree_model.h"

#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QTreeView>

class IMSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    using QItemSelectionModel::QItemSelectionModel;
};

// Label and value placeholders of the cells' HTML (vertical tab, "lc"/"rc", vertical tab).
inline const QString kLabelColour = QStringLiteral("\x0blc\x0b");
inline const QString kValueColour = QStringLiteral("\x0brc\x0b");

class IMPropsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The cell's HTML with its placeholders coloured for the row's state.
    static QString colouredHtml(QString html, bool highlighted, const QPalette& palette);
};

class IMTreeWidget : public QTreeView {
    Q_OBJECT
public:
    explicit IMTreeWidget(QWidget* parent = nullptr);
    ~IMTreeWidget() override;

    IMTreeModel* treeModel() const { return model_; }
    int topLevelItemCount() const;
    IMTreeItem* topLevelItem(int i) const;
    int indexOfTopLevelItem(IMTreeItem* item) const;
    void addTopLevelItem(IMTreeItem* item);
    void insertTopLevelItem(int i, IMTreeItem* item);
    IMTreeItem* takeTopLevelItem(int i);
    bool isItemSelected(const IMTreeItem* item) const { return item && item->selected; }
    bool isItemHidden(const IMTreeItem*) const { return false; }
    void setItemSelected(IMTreeItem* item, bool select);
    QList<IMTreeItem*> selectedItems() const;
    void emitDataChanged();
    int columnCount() const;
    // As wide as the shown columns beside a vertical scroll bar: what the
    // values need to stand side by side.
    QSize sizeHint() const override;

signals:
    void currentItemChanged(IMTreeItem* current, IMTreeItem* previous);
    void itemSelectionChanged();

public slots:
    void im_emitCurrentItemChanged(const QModelIndex& current, const QModelIndex& previous);
    void im_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    IMTreeModel* model_;
    IMPropsDelegate* delegate_;
};
