/*
 * Enlarges a widget and everything below it by the one factor kDialogScale, covering size limits,
 * geometry and some fonts. dpiScale handles the widget itself and then calls itself for each child
 * widget. Nothing records that a widget was scaled, so a second call on the same tree scales it
 * again.
 */
#include "app/shell/dpi_scale.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace {

// Qt's "no maximum" value, 16777215, lies above this bound and is therefore left as it is.
constexpr int kLargestScaledMaximum = 99999;
constexpr int kLowButton = 30;
constexpr int kButtonHeight = 32;

int scaled(int v)
{
    return int(v * kDialogScale); // truncated towards zero
}

} // namespace

void dpiScale(QWidget* w, bool moveToo)
{
    if (!w)
        return;
    // Taken before the limits change: raising the minimum enlarges a widget
    // at its minimum, which would then be scaled a second time.
    const QRect g = w->geometry();
    // Zero means that no minimum was set, so there is nothing to scale.
    if (w->minimumWidth() != 0)
        w->setMinimumWidth(scaled(w->minimumWidth()));
    if (w->minimumHeight() != 0)
        w->setMinimumHeight(scaled(w->minimumHeight()));
    if (w->maximumWidth() <= kLargestScaledMaximum)
        w->setMaximumWidth(scaled(w->maximumWidth()));
    if (w->maximumHeight() <= kLargestScaledMaximum)
        w->setMaximumHeight(scaled(w->maximumHeight()));

    if (moveToo)
        w->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
    else
        w->resize(scaled(g.width()), scaled(g.height()));

    if (w->font().family() == QLatin1String("Arial Black")) {
        QFont f = w->font();
        // Integer arithmetic rounds down: 13 points become 19.
        f.setPointSize(f.pointSize() * 3 / 2);
        w->setFont(f);
    }

    // The height tested is the one after scaling, so a button that is still 30 or lower gets
    // exactly 32.
    if (auto* button = qobject_cast<QPushButton*>(w); button && button->height() <= kLowButton) {
        button->setMinimumHeight(kButtonHeight);
        button->setMaximumHeight(kButtonHeight);
        QSizePolicy p = button->sizePolicy();
        const QSizePolicy::Policy former = p.horizontalPolicy();
        p.setHorizontalPolicy(QSizePolicy::Fixed);
        p.setVerticalPolicy(former);
        button->setSizePolicy(p);
    }

    if (auto* label = qobject_cast<QLabel*>(w)) {
        QFont f = label->font();
        if (f.pointSize() == 13)
            f.setPointSize(12);
        label->setFont(f);
    }

    // Child positions are relative to the parent, so they must move along with its new size,
    // whatever the caller chose for the top widget.
    for (QObject* child : w->children()) {
        if (child->isWidgetType())
            dpiScale(static_cast<QWidget*>(child), true);
    }
}

double getDpiScale(QWidget*)
{
    return kDialogScale;
}
