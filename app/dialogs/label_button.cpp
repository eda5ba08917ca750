/*
 * Draws the caption into the pictures once, at construction; after that the mouse handlers only
 * swap the picture shown. The click rests on the pressed flag alone: a left press sets it, the
 * next release clears it and emits the signal.
 */
#include "app/dialogs/label_button.h"

#include <QMouseEvent>
#include <QPainter>

QLabelButton::QLabelButton(QWidget* parent) : QLabel(parent) {}

QLabelButton::QLabelButton(QWidget* parent, QPixmap normal, QPixmap hover, QPixmap pressedPicture, QString caption,
                           QColor colour)
    : QLabel(parent), normalPixmap(std::move(normal)), hoverPixmap(std::move(hover)),
      pressedPixmap(std::move(pressedPicture)), usesPixmaps(true)
{
    setCursor(Qt::PointingHandCursor);
    resize(normalPixmap.size());
    QFont f;
    f.setBold(true);
    f.setPixelSize(13);
    setFont(f);

    // The rectangles include their far corner: one pixel wider and higher
    // than the label. The pressed caption sits one pixel right and down.
    const QPoint far(width(), height());
    auto drawCaption = [&](QPixmap& picture, QPoint topLeft) {
        if (picture.isNull())
            return;
        QPainter p(&picture);
        p.setFont(font());
        p.setPen(colour);
        p.drawText(QRect(topLeft, far), Qt::AlignHCenter | Qt::AlignVCenter, caption);
    };
    drawCaption(normalPixmap, QPoint(0, 0));
    drawCaption(hoverPixmap, QPoint(0, 0));
    // The far corner stays put, so moving the near corner by 2 moves the centre by 1: at a width
    // of 100 the middle goes from 50 to 51.
    drawCaption(pressedPixmap, QPoint(2, 2));

    setPixmap(normalPixmap);
    // Without tracking, moves arrive only while a button is held, and the hover picture would not
    // show.
    setMouseTracking(true);
}

void QLabelButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (usesPixmaps)
        setPixmap(pressedPixmap);
    pressed = true;
}

void QLabelButton::mouseMoveEvent(QMouseEvent* event)
{
    if (usesPixmaps)
        setPixmap((event->buttons() & Qt::LeftButton) ? pressedPixmap : hoverPixmap);
}

void QLabelButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (usesPixmaps) {
        const QPoint p = event->position().toPoint();
        // Qt keeps sending mouse events to the pressed label, so the release can lie outside it.
        const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() < height();
        setPixmap(inside ? hoverPixmap : normalPixmap);
    }
    if (pressed) {
        // Cleared before the signal, so a slot that runs its own event loop finds the button
        // disarmed.
        pressed = false;
        emit clicked();
    }
}

void QLabelButton::leaveEvent(QEvent*)
{
    if (usesPixmaps)
        setPixmap(normalPixmap);
}
