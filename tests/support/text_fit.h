#pragma once
// Which texts of a shown window are cut off: labels, push buttons, check
// boxes, radio buttons and combo boxes (their longest entry) that are
// narrower (or, for labels, lower) than their text needs in the window's
// font or than the part of them their parents leave visible, and label
// texts that begin at the window's edge. Hidden pages of tab widgets and
// stacks are turned to one after another. GUI thread only.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeView>
#include <QHeaderView>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace orx::test {

struct CutText {
    std::string widget; // object name, or the class when it has none
    std::string text;
    int need = 0;
    int have = 0;
    bool height = false; // true: too low, else too narrow
};

inline std::string describe(const CutText& c)
{
    return c.widget + " \"" + c.text + "\" needs " + std::to_string(c.need) + (c.height ? " px height, has " : " px, has ")
           + std::to_string(c.have);
}

namespace detail {

inline std::string nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
}

// The width a push button needs for its text and icon: the style's button
// margin and frame around them (without the style's minimum button width).
inline int pushButtonNeed(const QPushButton* b)
{
    const QFontMetrics fm = b->fontMetrics();
    int w = fm.horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
    if (!b->icon().isNull())
        w += b->iconSize().width() + 4;
    QStyleOptionButton o;
    o.initFrom(b);
    return w + b->style()->pixelMetric(QStyle::PM_ButtonMargin, &o, b)
           + 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, b);
}

// The width a combo box needs for its longest entry.
inline std::pair<int, QString> comboNeed(const QComboBox* b)
{
    QString longest;
    int text = 0;
    const QFontMetrics fm = b->fontMetrics();
    for (int i = 0; i < b->count(); ++i) {
        // As the combo box measures its entries itself.
        int w = fm.boundingRect(b->itemText(i)).width();
        if (!b->itemIcon(i).isNull())
            w += b->iconSize().width() + 4;
        if (w > text) {
            text = w;
            longest = b->itemText(i);
        }
    }
    QStyleOptionComboBox o;
    o.initFrom(b);
    o.editable = b->isEditable();
    o.frame = b->hasFrame();
    return {b->style()->sizeFromContents(QStyle::CT_ComboBox, &o, QSize(text, fm.height()), b).width(), longest};
}

// The cells of columns that a view draws through a delegate of its own
// (rich text, for instance): each column is as wide as its texts and the
// style's text margins, and the view shows the columns side by side.
inline void checkCells(QTreeView* v, std::vector<CutText>& out)
{
    QAbstractItemModel* m = v->model();
    if (!m)
        return;
    // Columns sized to their contents that the view cannot show side by side.
    if (v->horizontalScrollBar()->maximum() > 0)
        out.push_back({nameOf(v), "(columns)", v->viewport()->width() + v->horizontalScrollBar()->maximum(),
                       v->viewport()->width(), false});
    QStyleOptionViewItem o;
    o.initFrom(v);
    const int margins = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &o, v) + 1);
    for (int c = 0; c < m->columnCount(); ++c) {
        if (v->isColumnHidden(c) || !v->itemDelegateForColumn(c))
            continue;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString text = m->data(m->index(r, c)).toString();
            if (text.isEmpty())
                continue;
            int need = 0;
            if (Qt::mightBeRichText(text)) {
                QTextDocument doc;
                doc.setHtml(text);
                need = int(std::ceil(doc.idealWidth()));
            } else {
                for (const QString& line : text.split(QLatin1Char('\n')))
                    need = std::max(need, v->fontMetrics().horizontalAdvance(line));
            }
            need += margins;
            if (need > v->columnWidth(c))
                out.push_back({nameOf(v) + " column " + std::to_string(c), text.left(60).toStdString(), need,
                               v->columnWidth(c), false});
        }
    }
}

// The width of `w` that its ancestors leave visible (siblings aside).
inline int visibleWidth(const QWidget* w)
{
    QRect r = w->rect();
    for (const QWidget* p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget())
        r = r.translated(p->pos()) & p->parentWidget()->rect();
    return r.width();
}

// Where a label's text begins inside its window: a text that starts within
// a few pixels of the window's left or top edge reads as cut off. The
// banners' texts start 4 pixels in, on their gradient picture.
inline void checkEdge(const QLabel* l, std::vector<CutText>& out)
{
    constexpr int kGap = 4;
    const QRect c = l->contentsRect().adjusted(l->margin() + std::max(l->indent(), 0), l->margin(), 0, 0);
    const QPoint at = l->mapTo(l->window(), c.topLeft());
    if ((l->alignment() & Qt::AlignLeft) && at.x() < kGap)
        out.push_back({nameOf(l), l->text().toStdString() + " (left edge)", kGap, at.x(), false});
    if ((l->alignment() & Qt::AlignTop) && at.y() < kGap)
        out.push_back({nameOf(l), l->text().toStdString() + " (top edge)", kGap, at.y(), true});
}

inline void checkOne(QWidget* w, std::vector<CutText>& out)
{
    if (auto* v = qobject_cast<QTreeView*>(w)) {
        checkCells(v, out);
        return;
    }
    if (auto* b = qobject_cast<QComboBox*>(w)) {
        if (b->count() == 0 || b->isEditable())
            return;
        const auto [need, longest] = comboNeed(b);
        const int have = std::min(b->width(), visibleWidth(b));
        if (need > have)
            out.push_back({nameOf(b), longest.toStdString(), need, have, false});
        return;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull())
            return;
        const QString shown = l->text();
        if (l->wordWrap()) {
            checkEdge(l, out);
            const int need = l->heightForWidth(l->width());
            if (need > l->height() + 1)
                out.push_back({nameOf(l), shown.toStdString(), need, l->height(), true});
            return;
        }
        checkEdge(l, out);
        const QSize need = l->minimumSizeHint();
        // Frame and margins are part of the hint; one pixel is rounding.
        const int have = std::min(l->width(), visibleWidth(l));
        if (need.width() > have + 1)
            out.push_back({nameOf(l), shown.toStdString(), need.width(), have, false});
        else if (l->textFormat() != Qt::RichText && !Qt::mightBeRichText(shown)) {
            const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
            const int textHeight = l->fontMetrics().height() * lines;
            if (textHeight > l->contentsRect().height() + 2)
                out.push_back({nameOf(l), shown.toStdString(), textHeight, l->contentsRect().height(), true});
        }
        return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        if (b->text().isEmpty())
            return;
        const int need = pushButtonNeed(b);
        const int have = std::min(b->width(), visibleWidth(b));
        if (need > have)
            out.push_back({nameOf(b), b->text().toStdString(), need, have, false});
        return;
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().isEmpty())
            return;
        const int need = b->sizeHint().width();
        const int have = std::min(b->width(), visibleWidth(b));
        if (need > have)
            out.push_back({nameOf(b), b->text().toStdString(), need, have, false});
    }
}

inline void checkVisible(QWidget* root, QSet<QWidget*>& seen, std::vector<CutText>& out)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (seen.contains(w) || !w->isVisible())
            continue;
        seen.insert(w);
        checkOne(w, out);
    }
}

} // namespace detail

// The cut texts of `root`, which is shown; every page of its tab widgets and
// stacks is shown once, and the current pages are put back.
inline std::vector<CutText> cutTexts(QWidget* root)
{
    std::vector<CutText> out;
    QSet<QWidget*> seen;
    QApplication::processEvents();
    detail::checkVisible(root, seen, out);
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>()) {
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            detail::checkVisible(root, seen, out);
        }
        tabs->setCurrentIndex(current);
    }
    for (QStackedWidget* stack : root->findChildren<QStackedWidget*>()) {
        if (qobject_cast<QTabWidget*>(stack->parentWidget()))
            continue;
        const int current = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            QApplication::processEvents();
            detail::checkVisible(root, seen, out);
        }
        stack->setCurrentIndex(current);
    }
    QApplication::processEvents();
    return out;
}

} // namespace orx::test
