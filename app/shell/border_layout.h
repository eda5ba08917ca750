#pragma once
// CLayout: a border layout. Items sit along the four borders of the
// layout's rectangle and one in the middle; North and South items take the
// full width, West and East items the height left between them, the Center
// item the rest. The layout owns its items from the moment they are added.
//
// The North, West and Center placements use the running heights and widths
// as absolute coordinates; with margin 0 (how every user creates it) the
// rectangle starts at (0, 0) and the two agree.

#include <QLayout>
#include <QList>

class CLayout : public QLayout {
public:
    enum Position { West = 0, North = 1, South = 2, East = 3, Center = 4 };
    enum SizeType { MinimumSize = 0, SizeHint = 1 };

    struct ItemWrapper {
        ItemWrapper(QLayoutItem* i, Position p) : item(i), position(p) {}
        QLayoutItem* item;
        Position position;
    };

    CLayout(QWidget* parent, int margin, int spacing);
    explicit CLayout(int spacing);
    ~CLayout() override;

    void addItem(QLayoutItem* item) override; // at West
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override; // the caller owns the item
    int count() const override;
    bool hasHeightForWidth() const override;
    QSize sizeHint() const override;

    void addWidget(QWidget* widget, Position position);
    void add(QLayoutItem* item, Position position);

private:
    // Sums of the North/South/Center heights and the West/East/Center
    // widths, each starting at -1; (-1, -1) when empty.
    QSize calculateSize(SizeType type) const;

    QList<ItemWrapper*> list;
};
