/*
 * Shows the item model as a tree view whose cells in columns 1 to 4 are drawn as HTML. Callers
 * add, take and select items rather than indexes, and the widget passes these calls to the root
 * item or the selection model. A selection change comes back through a slot that updates the
 * items' flags, then emits the widget's own signal. The widget deletes its model, selection model
 * and delegate itself, in a fixed order.
 */
#include "app/window/im_tree_widget.h"

#include "core/preview/editor_colors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

QString IMPropsDelegate::colouredHtml(QString html, bool highlighted, const QPalette& palette)
{
    // On a highlighted background both marker colours give way to the palette's highlighted text
    // colour, so labels and values look alike there.
    if (highlighted) {
        const QString c = palette.color(QPalette::Active, QPalette::HighlightedText).name();
        return html.replace(kLabelColour, c).replace(kValueColour, c);
    }
    return html.replace(kLabelColour, QStringLiteral("#aaaaaa")).replace(kValueColour, QStringLiteral("#eeeeee"));
}

void IMPropsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString html = opt.text;
    // With the text taken out, the style draws only the rest of the cell, such as background and
    // selection; the document then draws the text on top.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const bool hot = opt.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    QTextDocument doc;
    doc.setHtml(colouredHtml(html, hot, opt.palette));
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, nullptr);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(text.topLeft());
    painter->setClipRect(QRect(0, 0, text.width(), text.height()));
    doc.documentLayout()->draw(painter, QAbstractTextDocumentLayout::PaintContext());
    painter->restore();
}

QSize IMPropsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    QTextDocument doc;
    doc.setHtml(opt.text);
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, nullptr);
    // The text is drawn inside the style's text margins, which the column must hold too.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, opt.widget) + 1);
    // Rounded up so that the text fits: an ideal width of 100.2 with a margin metric of 2 gives
    // 101 + 6 = 107.
    return QSize(int(std::ceil(doc.idealWidth())) + margins,
                 int(std::max(doc.size().height(), double(text.height()))));
}

IMTreeWidget::IMTreeWidget(QWidget* parent)
    : QTreeView(parent)
    , model_(new IMTreeModel(this))
    , delegate_(new IMPropsDelegate)
{
    model_->setParent(this);
    setModel(model_);
    // Must follow setModel(), which installs a selection model of its own; the signals below are
    // connected to this one.
    auto* selection = new IMSelectionModel(model_, this);
    setSelectionModel(selection);
    for (int c = 1; c <= 4; ++c)
        setItemDelegateForColumn(c, delegate_);
    connect(selection, &QItemSelectionModel::currentChanged, this, &IMTreeWidget::im_emitCurrentItemChanged);
    connect(selection, &QItemSelectionModel::selectionChanged, this, &IMTreeWidget::im_selectionChanged);
    QPalette p = palette();
    const QColor base = QColor::fromRgb(orx::EditorColors::view_background & 0xFFFFFFu);
    const QColor high = QColor::fromRgb(orx::EditorColors::selected_item & 0xFFFFFFu);
    // Set for the inactive and disabled groups too, so the colours stay the same when the window
    // loses focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Highlight, high);
    }
    setPalette(p);
}

QSize IMTreeWidget::sizeHint() const
{
    QSize s = QTreeView::sizeHint();
    // Wide enough to show the columns without sideways scrolling, with room for the vertical bar
    // even while it is hidden: 600 + 2 * 1 + 15 = 617.
    s.setWidth(header()->length() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width());
    return s;
}

IMTreeWidget::~IMTreeWidget()
{
    QItemSelectionModel* selection = selectionModel();
    // The view lets go of the model first. The selection model is deleted before the model it
    // watches, and the delegate last, since a view does not own its column delegates.
    setModel(nullptr);
    delete selection;
    delete model_;
    for (int c = 1; c <= 4; ++c)
        setItemDelegateForColumn(c, nullptr);
    delete delegate_;
}

int IMTreeWidget::topLevelItemCount() const
{
    return model_->getRootItem()->childCount();
}

IMTreeItem* IMTreeWidget::topLevelItem(int i) const
{
    return model_->getRootItem()->child(i);
}

int IMTreeWidget::indexOfTopLevelItem(IMTreeItem* item) const
{
    return int(model_->getRootItem()->children_.indexOf(item));
}

void IMTreeWidget::addTopLevelItem(IMTreeItem* item)
{
    model_->getRootItem()->insertChild(topLevelItemCount(), item);
}

void IMTreeWidget::insertTopLevelItem(int i, IMTreeItem* item)
{
    model_->getRootItem()->insertChild(i, item);
}

IMTreeItem* IMTreeWidget::takeTopLevelItem(int i)
{
    return model_->getRootItem()->takeChild(i);
}

void IMTreeWidget::setItemSelected(IMTreeItem* item, bool select)
{
    if (!item)
        return;
    const QModelIndex i = model_->index(item, 0);
    selectionModel()->select(i, select ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                       : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    item->selected = select;
}

QList<IMTreeItem*> IMTreeWidget::selectedItems() const
{
    QList<IMTreeItem*> out;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) {
        IMTreeItem* item = model_->item(i);
        // One index comes per cell, so a selected row of five columns would otherwise appear five
        // times.
        if (!out.contains(item))
            out.append(item);
    }
    return out;
}

void IMTreeWidget::emitDataChanged()
{
    const int rows = model_->rowCount(), columns = model_->columnCount();
    // IMTreeItem::setData() sends no signal, so this one signal for the whole table makes the view
    // read the values again.
    if (rows > 0 && columns > 0)
        emit model_->dataChanged(model_->index(0, 0), model_->index(rows - 1, columns - 1));
}

int IMTreeWidget::columnCount() const
{
    return model_->columnCount();
}

void IMTreeWidget::im_emitCurrentItemChanged(const QModelIndex& current, const QModelIndex& previous)
{
    emit currentItemChanged(model_->item(current), model_->item(previous));
}

void IMTreeWidget::im_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Flags first, so that receivers of itemSelectionChanged() read the new state.
    for (const QModelIndex& i : selected.indexes())
        if (IMTreeItem* item = model_->item(i))
            item->selected = true;
    for (const QModelIndex& i : deselected.indexes())
        if (IMTreeItem* item = model_->item(i))
            item->selected = false;
    emit itemSelectionChanged();
}
