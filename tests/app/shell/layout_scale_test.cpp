/*
 * Checks two pieces of the shell by worked numbers: how a border layout shares a rectangle among
 * its items, and how dpiScale enlarges a dialog with its children, limits and fonts. The layout
 * tests hand FixedItem objects to a CLayout, call setGeometry and read back the rectangle each
 * item was given, so no window has to be shown. The dialog tests build a small widget tree, run
 * dpiScale on it and compare the result with the factor 1.2. Sizes and geometry have to be set
 * before the call, because scaling starts from the values it finds.
 */
#include "app/shell/border_layout.h"
#include "app/shell/dpi_scale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace {

// A layout item of a fixed size hint and minimum size.
class FixedItem : public QLayoutItem {
public:
    // A default QSize is -1 by -1 and so not valid, which makes the minimum fall back to the hint.
    // An item built with one size therefore reports it for both.
    FixedItem(QSize hint, QSize minimum = {}) : hint_(hint), minimum_(minimum.isValid() ? minimum : hint) {}
    QSize sizeHint() const override { return hint_; }
    QSize minimumSize() const override { return minimum_; }
    QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Records the rectangle instead of moving anything, which lets a test read the layout's
    // decision back through geometry().
    void setGeometry(const QRect& r) override { geometry_ = r; }
    QRect geometry() const override { return geometry_; }
    bool isEmpty() const override { return false; }

private:
    QSize hint_;
    QSize minimum_;
    QRect geometry_;
};

TEST(BorderLayout, EmptyLayoutReportsMinusOne)
{
    CLayout layout(0);
    // With no items both sums are 0, and the one that is taken off leaves -1 in each direction.
    EXPECT_EQ(layout.sizeHint(), QSize(-1, -1));
    EXPECT_EQ(layout.minimumSize(), QSize(-1, -1));
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(layout.itemAt(0), nullptr);
}

TEST(BorderLayout, SizesAreOneLessThanTheSums)
{
    struct Case {
        CLayout::Position position;
        QSize hint;
    };
    // Center adds both; North/South heights; West/East widths.
    CLayout layout(0);
    layout.add(new FixedItem({100, 50}, {10, 5}), CLayout::Center);
    EXPECT_EQ(layout.sizeHint(), QSize(99, 49));
    EXPECT_EQ(layout.minimumSize(), QSize(9, 4));
    layout.add(new FixedItem({30, 20}), CLayout::North);
    layout.add(new FixedItem({40, 10}), CLayout::West);
    // Width is 100 + 40 - 1 = 139 and height is 50 + 20 - 1 = 69. The north item's width of 30 and
    // the west item's height of 10 do not count.
    EXPECT_EQ(layout.sizeHint(), QSize(139, 69));
}

TEST(BorderLayout, NorthItemsStackWithSpacing)
{
    CLayout layout(4);
    auto* a = new FixedItem({10, 20});
    auto* b = new FixedItem({10, 30});
    auto* c = new FixedItem({50, 50});
    layout.add(a, CLayout::North);
    layout.add(b, CLayout::North);
    layout.add(c, CLayout::Center);
    layout.setGeometry(QRect(0, 0, 200, 300));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(b->geometry(), QRect(0, 24, 200, 30));
    // The rest starts below both and their spacing: 20 + 4 + 30 + 4.
    EXPECT_EQ(c->geometry(), QRect(0, 58, 200, 242));
}

TEST(BorderLayout, BordersAndCenterShareTheRectangle)
{
    CLayout layout(0);
    auto* south = new FixedItem({10, 30});
    auto* west = new FixedItem({40, 10});
    auto* east = new FixedItem({25, 10});
    auto* center = new FixedItem({10, 10});
    layout.add(south, CLayout::South);
    layout.add(west, CLayout::West);
    layout.add(east, CLayout::East);
    layout.add(center, CLayout::Center);
    layout.setGeometry(QRect(0, 0, 300, 200));
    // South starts at 200 - 30 = 170 and takes the full width, whatever its hint says. That leaves
    // 170 rows for the others; east starts at 300 - 25 = 275 and the center is 300 - 40 - 25 = 235
    // wide.
    EXPECT_EQ(south->geometry(), QRect(0, 170, 300, 30));
    EXPECT_EQ(west->geometry(), QRect(0, 0, 40, 170));
    EXPECT_EQ(east->geometry(), QRect(275, 0, 25, 170));
    EXPECT_EQ(center->geometry(), QRect(40, 0, 235, 170));
}

TEST(BorderLayout, WidgetsAndOwnership)
{
    QWidget host;
    auto* layout = new CLayout(&host, 0, 0);
    auto* canvas = new QWidget;
    auto* tabs = new QWidget;
    layout->addWidget(canvas, CLayout::Center);
    layout->addWidget(tabs, CLayout::South);
    layout->addItem(new FixedItem({5, 5})); // West
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget(), canvas);
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->itemAt(3), nullptr);
    // Valid indices run from 0 to count() - 1. Taking outside that range returns null and removes
    // nothing, so the item at index 2 is still there for the next step.
    EXPECT_EQ(layout->takeAt(layout->count()), nullptr);
    EXPECT_EQ(layout->takeAt(-1), nullptr);
    QLayoutItem* taken = layout->takeAt(2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->sizeHint(), QSize(5, 5));
    // takeAt passes ownership to the caller, so the layout no longer frees this item.
    delete taken;
    EXPECT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->expandingDirections(), Qt::Horizontal | Qt::Vertical);
    EXPECT_FALSE(layout->hasHeightForWidth());
}

TEST(DialogScale, DialogAndChildren)
{
    QWidget dialog;
    dialog.resize(200, 100);
    auto* child = new QWidget(&dialog);
    child->setGeometry(10, 20, 50, 40);
    dpiScale(&dialog, false);
    EXPECT_EQ(dialog.size(), QSize(240, 120));
    // A child's position is scaled along with its size: 10, 20, 50, 40 times 1.2 gives 12, 24, 60,
    // 48.
    EXPECT_EQ(child->geometry(), QRect(12, 24, 60, 48));
    EXPECT_DOUBLE_EQ(getDpiScale(nullptr), 1.2);
    EXPECT_DOUBLE_EQ(getDpiScale(&dialog), 1.2);
}

TEST(DialogScale, PushButtonsOfLowHeightAreFixedAt32)
{
    struct Case {
        int height;
        int expected;
    };
    // Heights of 25 and 20 scale to 30 and 24 and are raised to 32. A height of 26 scales to 31.2,
    // is cut to 31 and stays as it is, below the fixed height.
    for (const Case c : {Case{25, 32}, Case{26, 31}, Case{20, 32}}) {
        QWidget dialog;
        dialog.resize(300, 200);
        auto* button = new QPushButton(&dialog);
        button->setMinimumHeight(0);
        button->setGeometry(0, 0, 80, c.height);
        QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setSizePolicy(p);
        dpiScale(&dialog, false);
        EXPECT_EQ(button->height(), c.expected) << c.height;
        if (c.expected == 32) {
            EXPECT_EQ(button->minimumHeight(), 32);
            EXPECT_EQ(button->maximumHeight(), 32);
            EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        }
    }
}

TEST(DialogScale, LimitsAndFonts)
{
    QWidget dialog;
    dialog.setMinimumWidth(0);
    dialog.setMinimumHeight(50);
    dialog.setMaximumWidth(100000);
    dialog.setMaximumHeight(500);
    dialog.resize(200, 100);
    auto* label13 = new QLabel(&dialog);
    QFont f = label13->font();
    f.setPointSize(13);
    label13->setFont(f);
    auto* black = new QLabel(&dialog);
    QFont fb(QStringLiteral("Arial Black"));
    fb.setPointSize(20);
    black->setFont(fb);
    dpiScale(&dialog, false);
    // A minimum of 0 stays 0 and a maximum of 100000 is left alone, while 50 and 500 scale to 60
    // and 600.
    EXPECT_EQ(dialog.minimumWidth(), 0);
    EXPECT_EQ(dialog.minimumHeight(), 60);
    EXPECT_EQ(dialog.maximumWidth(), 100000);
    EXPECT_EQ(dialog.maximumHeight(), 600);
    // Fonts do not simply follow the factor: 13 points would become 15.6 but end at 12, and Arial
    // Black goes from 20 to 30 instead of 24.
    EXPECT_EQ(label13->font().pointSize(), 12);
    EXPECT_EQ(black->font().pointSize(), 30);
}

TEST(DialogScale, WindowAtItsMinimumIsScaledOnce)
{
    QWidget dialog;
    dialog.setMinimumSize(640, 320);
    dialog.resize(640, 320);
    dpiScale(&dialog, false);
    EXPECT_EQ(dialog.minimumSize(), QSize(768, 384));
    // Raising the minimum to 768 by 384 already pushes the dialog to that size. Scaling the size
    // read after that step would give about 921 by 460.
    EXPECT_EQ(dialog.size(), QSize(768, 384));
}

TEST(DialogScale, ScalesAgainOnEveryCall)
{
    QWidget dialog;
    dialog.resize(100, 100);
    dpiScale(&dialog, false);
    dpiScale(&dialog, false);
    // 100 becomes 120 and then 144. No mark is kept on the dialog, so a caller that wants one step
    // must call once.
    EXPECT_EQ(dialog.size(), QSize(144, 144));
}

} // namespace
