/*
 * Arranges items around a centre by keeping a list of wrappers, each pairing an item with its
 * border. Qt asks for the sizes through sizeHint and minimumSize, then passes a rectangle to
 * setGeometry, which places the items in two passes and the centre last. List order matters: among
 * items on one border, the earlier one lies further out.
 */
#include "app/shell/border_layout.h"

#include <QWidget>

CLayout::CLayout(QWidget* parent, int margin, int spacing) : QLayout(parent)
{
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

CLayout::CLayout(int spacing)
{
    setSpacing(spacing);
}

CLayout::~CLayout()
{
    // takeAt frees the wrapper and hands over the item, so deleting the item here releases both.
    // The loop ends at the null pointer that takeAt returns for an empty list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
    qDeleteAll(list);
    list.clear();
}

void CLayout::addItem(QLayoutItem* item)
{
    add(item, West);
}

void CLayout::addWidget(QWidget* widget, Position position)
{
    add(new QWidgetItem(widget), position);
}

void CLayout::add(QLayoutItem* item, Position position)
{
    list.append(new ItemWrapper(item, position));
}

int CLayout::count() const
{
    return int(list.size());
}

QLayoutItem* CLayout::itemAt(int index) const
{
    return (index >= 0 && index < list.size()) ? list.at(index)->item : nullptr;
}

QLayoutItem* CLayout::takeAt(int index)
{
    if (index < 0 || index >= list.size())
        return nullptr;
    ItemWrapper* wrapper = list.takeAt(index);
    QLayoutItem* item = wrapper->item;
    delete wrapper;
    return item;
}

Qt::Orientations CLayout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

bool CLayout::hasHeightForWidth() const
{
    return false;
}

QSize CLayout::sizeHint() const
{
    return calculateSize(SizeHint);
}

QSize CLayout::minimumSize() const
{
    return calculateSize(MinimumSize);
}

QSize CLayout::calculateSize(SizeType type) const
{
    QSize total(-1, -1);
    // Center counts in both directions, while a border item adds only its thickness. A North item
    // 20 high and a Center item of 100 by 50 give 99 by 69, as both sums start at -1.
    for (const ItemWrapper* w : list) {
        const QSize s = type == MinimumSize ? w->item->minimumSize() : w->item->sizeHint();
        if (w->position == North || w->position == South || w->position == Center)
            total.rheight() += s.height();
        if (w->position == West || w->position == East || w->position == Center)
            total.rwidth() += s.width();
    }
    return total;
}

void CLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int s = spacing();
    int northHeight = 0;
    int southHeight = 0;
    int westWidth = 0;
    int eastWidth = 0;
    ItemWrapper* center = nullptr;

    // North and South go first, because the height of the side items is what these two leave over.
    for (ItemWrapper* w : list) {
        QLayoutItem* item = w->item;
        if (w->position == North) {
            item->setGeometry(QRect(rect.x(), northHeight, rect.width(), item->sizeHint().height()));
            // The height is read back from the item, since an item may settle on another size than
            // it was given.
            northHeight += item->geometry().height() + s;
        } else if (w->position == South) {
            const QRect g = item->geometry();
            item->setGeometry(QRect(g.x(), g.y(), rect.width(), item->sizeHint().height()));
            // The sum already holds this item and its gap, so the gap is added back when the top
            // edge is computed. With height 400, spacing 5 and South items 20 and 30 high, the sum
            // is 25 and the first top 380; then it is 60 and the second top 345, ending 5 above
            // the first.
            southHeight += item->geometry().height() + s;
            const QRect r = item->geometry();
            item->setGeometry(QRect(rect.x(), rect.y() + rect.height() - southHeight + s, r.width(), r.height()));
        } else if (w->position == Center) {
            center = w;
        }
    }

    const int centerHeight = rect.height() - northHeight - southHeight;

    for (ItemWrapper* w : list) {
        QLayoutItem* item = w->item;
        if (w->position == West) {
            item->setGeometry(QRect(rect.x() + westWidth, northHeight, item->sizeHint().width(), centerHeight));
            westWidth += item->geometry().width() + s;
        } else if (w->position == East) {
            const QRect g = item->geometry();
            item->setGeometry(QRect(g.x(), g.y(), item->sizeHint().width(), centerHeight));
            // Works like the South sum, sideways: in a width of 600 with spacing 5, an item 100
            // wide makes the sum 105 and lands at x = 500.
            eastWidth += item->geometry().width() + s;
            const QRect r = item->geometry();
            item->setGeometry(QRect(rect.x() + rect.width() - eastWidth + s, northHeight, r.width(), r.height()));
        }
    }

    // Placed after both passes, when all four sums are final. Each sum ends with a gap, which
    // keeps the centre one spacing away from its neighbours.
    if (center)
        center->item->setGeometry(QRect(westWidth, northHeight, rect.width() - eastWidth - westWidth, centerHeight));
}
