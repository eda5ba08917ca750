/*
 * Enlarges a dialog by walking its widget tree from the top; each call multiplies the current
 * sizes again, so a dialog must pass through only once.
 */
#include "viewerexport/detail/dialog_scale.h"

#include <QWidget>

namespace orx::viewer_detail {

namespace {

// Rounds to the nearest pixel: 24 becomes 28.8 and then 29. Values above the limit stay, which
// preserves Qt's "no maximum" of 16777215.
int scaled(int v, int limit) { return v > 0 && v <= limit ? int(v * kDialogScale + 0.5) : v; }

void scaleOne(QWidget* w, bool moveToo)
{
    const QSize mn = w->minimumSize(), mx = w->maximumSize();
    w->setMinimumSize(scaled(mn.width(), 16777215), scaled(mn.height(), 16777215));
    w->setMaximumSize(scaled(mx.width(), 99999), scaled(mx.height(), 99999));
    w->resize(scaled(w->width(), 99999), scaled(w->height(), 99999));
    if (moveToo)
        w->move(int(w->x() * kDialogScale + 0.5), int(w->y() * kDialogScale + 0.5));
}

} // namespace

void dpiScale(QWidget* w, bool moveToo)
{
    if (!w)
        return;
    scaleOne(w, moveToo);
    // Children placed by hand (the banners) move with their parent's scale.
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->isWindow())
            dpiScale(c, true);
}

} // namespace orx::viewer_detail
