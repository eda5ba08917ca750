/*
 * Answers which project window is current and turns dates into day numbers; the call without an
 * argument passes on today's date.
 */
#include "app/window/mdi_area.h"

#include "app/window/mdi_child_win.h"

#include <QDate>

MyMDIArea::MyMDIArea(QWidget* parent) : QMdiArea(parent) {}

MDIChildWin* MyMDIArea::activeSubWindow() const
{
    return qobject_cast<MDIChildWin*>(currentSubWindow());
}

int daysSince1900(const QDate& date)
{
    return static_cast<int>(QDate(1900, 1, 1).daysTo(date)) + 2;
}

int daysSince1900()
{
    return daysSince1900(QDate::currentDate());
}
