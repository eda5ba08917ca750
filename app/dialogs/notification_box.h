#pragma once
// NotificationBox: an information message with OK and the check box
// "Diesen Hinweis nicht mehr anzeigen" between the text and the button.
// The caller decides what the answer means. GUI thread only.

#include <QString>

class QWidget;

class NotificationBox {
public:
    // Shows the box modally; true when the check box was ticked when it
    // closed (however it was closed).
    static bool show(QWidget* parent, const QString& title, const QString& text);
};
