#pragma once
// The image manager's rows: IMTreeItem stores (role, value) pairs per column,
// IMTreeModel answers the view from them. One level only: every image row is
// a child of the invisible root item, which holds the column headers. Rows
// change only through the item operations; changed values reach the view
// through IMTreeWidget::emitDataChanged or rows inserted anew.
// GUI thread only.

#include <QAbstractItemModel>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QVector>

class IMTreeWidget;
class IMTreeModel;

class IMTreeItem {
public:
    IMTreeItem(int columns, IMTreeItem* parent = nullptr);
    ~IMTreeItem();
    IMTreeItem(const IMTreeItem&) = delete;
    IMTreeItem& operator=(const IMTreeItem&) = delete;

    IMTreeItem* parent() const { return parent_; }
    void setParent(IMTreeItem* p) { parent_ = p; }
    IMTreeItem* child(int i) const { return i >= 0 && i < children_.size() ? children_[i] : nullptr; }
    int childCount() const { return int(children_.size()); }
    int columnCount() const { return int(values_.size()); }
    // Position among the parent's children from the first; 0 without parent, -1 when absent.
    int row() const;
    QVariant data(int column, int role) const;
    void setData(int column, int role, const QVariant& value);
    // Does nothing for a bad position, null, or a child that belongs to a tree or parent.
    void insertChild(int i, IMTreeItem* child);
    void addChild(IMTreeItem* child);
    // The child, now owned by the caller; null when i is out of range.
    IMTreeItem* takeChild(int i);

    IMTreeWidget* view() const { return view_; }
    bool selected = false;

private:
    friend class IMTreeModel;
    friend class IMTreeWidget;
    // The model of the tree the item belongs to (null with the view).
    IMTreeModel* model() const { return view_ ? model_ : nullptr; }
    void setViewBelow(IMTreeWidget* v, IMTreeModel* m, int reserve);
    // The row lookup: the cached row when it still holds, else a search from the end.
    int lookupRow(const QList<IMTreeItem*>& siblings) const;

    QList<IMTreeItem*> children_;
    IMTreeItem* parent_ = nullptr;
    IMTreeWidget* view_ = nullptr;
    IMTreeModel* model_ = nullptr;
    QVector<QVector<QPair<int, QVariant>>> values_;
    mutable int rowCache_ = -1;
};

class IMTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The view becomes the model's Qt parent (IMTreeWidget sets it).
    explicit IMTreeModel(IMTreeWidget* view);
    ~IMTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    IMTreeItem* getRootItem() const { return root_; }
    IMTreeItem* item(const QModelIndex& index) const;
    QModelIndex index(const IMTreeItem* item, int column) const;
    void clear();
    void beginInsertItems(IMTreeItem* parent, int row, int count);
    void endInsertItems() { endInsertRows(); }
    void beginRemoveItems(IMTreeItem* parent, int row, int count);
    void endRemoveItems() { endRemoveRows(); }
    // The row of an item by the lookup rule (its parent's or the root's children).
    int rowOf(const IMTreeItem* item) const;

private:
    QModelIndex parentIndex(IMTreeItem* parent) const;
    IMTreeItem* root_;
};
