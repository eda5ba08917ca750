/*
 * Queues a file-open request for the main window instead of loading inside the handler; other
 * events go on to QApplication.
 */
#include "app/shell/mainwindow/pano_application.h"

#include "app/shell/app_events.h"
#include "app/shell/mainwindow/orravix_qt.h"

#include <QFileOpenEvent>

PanoApplication::PanoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PanoApplication::event(QEvent* e)
{
    if (e->type() != QEvent::FileOpen)
        return QApplication::event(e);
    if (PanoMain) {
        PanoMain->startingUp = false;
        const QString path = static_cast<QFileOpenEvent*>(e)->file();
        // The event queue owns and deletes the event, hence the heap allocation.
        QCoreApplication::postEvent(PanoMain, new OpenProjectEvent(path.toStdWString()));
    }
    e->accept();
    return true;
}
