/*
 * Holds a tree of items and presents it to Qt's views as model indexes that carry the item
 * pointer. An item owns its children, and once it is attached (view_ set) its structural changes
 * go through the model's begin and end calls, so the views and their stored indexes follow. Items
 * directly under the root have a null parent_, so code that needs their siblings puts the root in
 * its place. Values are written without a signal. An index must not be used after its item is
 * deleted.
 */
#include "app/window/im_tree_model.h"

#include <QCoreApplication>

IMTreeItem::IMTreeItem(int columns, IMTreeItem* parent)
    : parent_(parent)
{
    values_.reserve(columns > 0 ? columns : 0);
}

IMTreeItem::~IMTreeItem()
{
    // An attached item takes itself out of the tree as an announced row removal; a null parent_
    // stands for the root here. A detached one just leaves its parent's list.
    if (IMTreeModel* m = model()) {
        IMTreeItem* p = parent_ ? parent_ : m->getRootItem();
        const int at = p->children_.indexOf(this);
        if (at >= 0 && p != this) {
            m->beginRemoveItems(parent_, at, 1);
            p->children_.removeAt(at);
            m->endRemoveItems();
        }
    } else if (parent_) {
        parent_->children_.removeAll(this);
    }
    for (IMTreeItem* c : children_) {
        // Cutting the links first keeps the child's destructor from removing itself from the list
        // this loop walks.
        c->parent_ = nullptr;
        c->view_ = nullptr;
        c->model_ = nullptr;
        c->setViewBelow(nullptr, nullptr, 0);
        delete c;
    }
    children_.clear();
}

int IMTreeItem::row() const
{
    if (!parent_)
        return 0;
    return int(parent_->children_.indexOf(const_cast<IMTreeItem*>(this)));
}

int IMTreeItem::lookupRow(const QList<IMTreeItem*>& siblings) const
{
    // The cache is only a hint. If it says 2 and a row is inserted at 0, siblings[2] is another
    // item, so the search finds 3 and stores it.
    if (rowCache_ >= 0 && rowCache_ < siblings.size() && siblings[rowCache_] == this)
        return rowCache_;
    rowCache_ = -1;
    for (int i = int(siblings.size()) - 1; i >= 0; --i)
        if (siblings[i] == this) {
            rowCache_ = i;
            break;
        }
    return rowCache_;
}

QVariant IMTreeItem::data(int column, int role) const
{
    if (column < 0 || column >= values_.size())
        return {};
    for (const auto& v : values_[column])
        if (v.first == role)
            return v.second;
    return {};
}

void IMTreeItem::setData(int column, int role, const QVariant& value)
{
    if (column < 0)
        return;
    if (column >= values_.size()) {
        // Columns skipped over stay empty: writing column 3 to an item with one column gives it
        // four.
        values_.resize(column + 1);
        values_[column].append({role, value});
        return;
    }
    for (auto& v : values_[column])
        if (v.first == role) {
            if (v.second != value)
                v.second = value;
            return;
        }
    values_[column].append({role, value});
}

void IMTreeItem::setViewBelow(IMTreeWidget* v, IMTreeModel* m, int reserve)
{
    for (IMTreeItem* c : children_) {
        c->view_ = v;
        c->model_ = m;
        if (reserve > c->values_.size())
            c->values_.reserve(reserve);
        c->setViewBelow(v, m, reserve);
    }
}

void IMTreeItem::insertChild(int i, IMTreeItem* child)
{
    // A null parent_ alone does not prove that the child is free, as top-level items have it too;
    // view_ tells those apart.
    if (i < 0 || i > children_.size() || !child || child->view_ || child->parent_)
        return;
    IMTreeModel* m = model();
    if (m) {
        const bool isRoot = this == m->getRootItem();
        child->parent_ = isRoot ? nullptr : this;
        m->beginInsertItems(this, i, 1);
        const int columns = m->columnCount();
        child->view_ = view_;
        child->model_ = m;
        // Reserves capacity only; the child's columnCount() still counts just the columns it has
        // stored.
        if (columns > child->values_.size())
            child->values_.reserve(columns);
        child->setViewBelow(view_, m, columns);
        children_.insert(i, child);
        m->endInsertItems();
    } else {
        child->parent_ = this;
        children_.insert(i, child);
    }
}

void IMTreeItem::addChild(IMTreeItem* child)
{
    if (!child)
        return;
    insertChild(childCount(), child);
    child->rowCache_ = childCount() - 1;
}

IMTreeItem* IMTreeItem::takeChild(int i)
{
    if (i < 0 || i >= children_.size())
        return nullptr;
    IMTreeModel* m = model();
    // Qt needs the announcement before the list changes, while the old rows can still be looked
    // up.
    if (m)
        m->beginRemoveItems(this, i, 1);
    IMTreeItem* c = children_.takeAt(i);
    c->parent_ = nullptr;
    c->view_ = nullptr;
    c->model_ = nullptr;
    c->setViewBelow(nullptr, nullptr, 0);
    if (m)
        m->endRemoveItems();
    return c;
}

IMTreeModel::IMTreeModel(IMTreeWidget* view)
    : root_(new IMTreeItem(5))
{
    root_->view_ = view;
    root_->model_ = this;
    const char* headers[] = {"Bild", "Bildeigenschaften", "Ausrichtung", "Objektiv-Korrektur", "Belichtungs-Korrektur"};
    // These five columns on the root also set the column count that the view sees.
    for (int c = 0; c < 5; ++c)
        root_->setData(c, Qt::DisplayRole, QCoreApplication::translate("QObject", headers[c]));
}

IMTreeModel::~IMTreeModel()
{
    clear();
    root_->view_ = nullptr;
    root_->model_ = nullptr;
    delete root_;
}

void IMTreeModel::clear()
{
    beginResetModel();
    for (IMTreeItem* c : root_->children_) {
        // Children are detached before deletion, so no row removals are announced inside the reset
        // and children_ is not changed under the loop.
        c->parent_ = nullptr;
        c->view_ = nullptr;
        c->model_ = nullptr;
        c->setViewBelow(nullptr, nullptr, 0);
        delete c;
    }
    root_->children_.clear();
    endResetModel();
}

IMTreeItem* IMTreeModel::item(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<IMTreeItem*>(index.internalPointer()) : nullptr;
}

int IMTreeModel::rowOf(const IMTreeItem* item) const
{
    const IMTreeItem* p = item->parent_ ? item->parent_ : root_;
    return item->lookupRow(p->children_);
}

QModelIndex IMTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    IMTreeItem* p = parent.isValid() ? item(parent) : root_;
    if (row < 0 || column < 0 || column >= columnCount(parent) || !p || row >= p->childCount())
        return {};
    IMTreeItem* c = p->child(row);
    return c ? createIndex(row, column, c) : QModelIndex();
}

QModelIndex IMTreeModel::index(const IMTreeItem* item, int column) const
{
    if (!item || item == root_)
        return {};
    // An item outside the tree is not found among the root's children and gets an invalid index.
    const int r = rowOf(item);
    if (r < 0)
        return {};
    return createIndex(r, column, const_cast<IMTreeItem*>(item));
}

QModelIndex IMTreeModel::parent(const QModelIndex& index) const
{
    IMTreeItem* i = item(index);
    if (!i || !i->parent_ || i->parent_ == root_)
        return {};
    // Column 0, as by Qt convention only the first column has children; rowCount() follows the
    // same rule.
    return this->index(i->parent_, 0);
}

int IMTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    IMTreeItem* p = parent.isValid() ? item(parent) : root_;
    return p ? p->childCount() : 0;
}

int IMTreeModel::columnCount(const QModelIndex& parent) const
{
    IMTreeItem* p = parent.isValid() ? item(parent) : root_;
    return p ? p->columnCount() : 0;
}

QVariant IMTreeModel::data(const QModelIndex& index, int role) const
{
    IMTreeItem* i = item(index);
    return i ? i->data(index.column(), role) : QVariant();
}

QVariant IMTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return root_->data(section, Qt::DisplayRole);
    return {};
}

Qt::ItemFlags IMTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QModelIndex IMTreeModel::parentIndex(IMTreeItem* parent) const
{
    // Null and the root both mean top level: the item destructor passes null, insertChild() the
    // root itself.
    return !parent || parent == root_ ? QModelIndex() : index(parent, 0);
}

void IMTreeModel::beginInsertItems(IMTreeItem* parent, int row, int count)
{
    // Qt takes the last row inclusively: row 3 with count 2 becomes 3 to 4.
    beginInsertRows(parentIndex(parent), row, row + count - 1);
}

void IMTreeModel::beginRemoveItems(IMTreeItem* parent, int row, int count)
{
    beginRemoveRows(parentIndex(parent), row, row + count - 1);
}
