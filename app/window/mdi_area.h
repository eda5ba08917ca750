#pragma once
// The MDI area that holds the project windows and the day number of the
// update check. The desktop's open request travels as OpenProjectEvent
// (app/shell/app_events.h).

#include <QMdiArea>

class MDIChildWin;

class MyMDIArea : public QMdiArea {
    Q_OBJECT
public:
    explicit MyMDIArea(QWidget* parent = nullptr);
    // The current sub-window as a project window, null when there is none.
    // Uses the current, not the active, sub-window, so it still answers
    // while a dialog or another application has the focus.
    MDIChildWin* activeSubWindow() const;
};


// Today's day number counted from 30 December 1899 (1 January 1900 is 2).
int daysSince1900();
int daysSince1900(const class QDate& date);
