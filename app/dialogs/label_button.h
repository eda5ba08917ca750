#pragma once
// A label that acts as a button: it emits clicked() at the mouse release
// that follows a left press, wherever the pointer is released and whichever
// button is released.
//
// Plain form: a text label that reacts to clicks; its text and pictures are
// never touched. Picture form: shows one of three pictures (normal, under
// the pointer, pressed), each with the caption drawn in, and takes the size
// of the normal picture. GUI thread only.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QLabelButton : public QLabel {
    Q_OBJECT
public:
    explicit QLabelButton(QWidget* parent);
    QLabelButton(QWidget* parent, QPixmap normal, QPixmap hover, QPixmap pressed, QString caption, QColor colour);

    // The pictures with the caption drawn in; null in the plain form.
    QPixmap normalPixmap, hoverPixmap, pressedPixmap;
    bool usesPixmaps = false;
    // A left press has armed the button.
    bool pressed = false;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
