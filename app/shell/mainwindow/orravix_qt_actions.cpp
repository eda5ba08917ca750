// The main window's action handlers. Those whose work belongs to the project
// windows, the document or the dialogs hand their object name to the
// connected subsystem (ShellServices::action); project actions do nothing
// without an active project window or while a modal dialog is open.

#include "app/shell/app_events.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>

// Forwards one action to the project side. The name is the slot's name without "on_" and
// "_triggered", so on_actionZoomIn_triggered passes "actionZoomIn". It is plain text that the
// compiler cannot check, so renaming an action means changing the string as well.
void OrravixQT::projectAction(std::string_view name)
{
    // A modal dialog blocks the user's input to this window, but a slot can still be called from
    // code or a queued signal while the dialog's event loop runs. The second test keeps such a
    // call from starting another action underneath the dialog.
    if (!activeProjectWindow() || QApplication::activeModalWidget())
        return;
    // With no handler connected the action is dropped silently.
    if (shellServices().action)
        shellServices().action(*this, name);
}

// Unlike projectAction this runs with an empty window area too, so the handler behind the name
// must not count on an active project.
void OrravixQT::programAction(std::string_view name)
{
    if (QApplication::activeModalWidget())
        return;
    if (shellServices().action)
        shellServices().action(*this, name);
}

void OrravixQT::onNewProject()
{
    // While the main window is closing, no further project window may join those being closed.
    if (closing || QApplication::activeModalWidget())
        return;
    // The counter is only read here and createMDIChild advances it: at 0 the title ends in 1, at 4
    // in 5.
    const QString name = tr("Neues Panorama ") + QString::number(projectCounter + 1);
    createMDIChild(name.toStdWString(), 0);
}

// The index argument is ignored and the box itself is read, so a caller may pass any number.
void OrravixQT::viewBoxIndexChanged(int)
{
    if (!activeProjectWindow())
        return;
    if (shellServices().viewChanged)
        shellServices().viewChanged(*this, viewBox->currentIndex());
    // Sent after viewChanged, so that the overview follows the view already switched. sendEvent
    // delivers before it returns and takes no ownership, which is why the event can live on the
    // stack; postEvent would need one from the heap.
    QEvent scroll(static_cast<QEvent::Type>(AppEvent::OverviewScroll));
    QCoreApplication::sendEvent(this, &scroll);
}

void OrravixQT::on_actionOpenProject_triggered() { programAction("actionOpenProject"); }

void OrravixQT::on_actionCloseProject_triggered()
{
    // close() is only a request that the window may refuse, and it can delete the window, so w
    // must not be used afterwards.
    if (QWidget* w = activeProjectWindow())
        w->close();
}

// The two imports differ in their precondition: this one also works without a project,
// actionImportImages2 needs an active one.
void OrravixQT::on_actionImportImages_triggered() { programAction("actionImportImages"); }
void OrravixQT::on_actionImportImages2_triggered() { projectAction("actionImportImages2"); }
void OrravixQT::on_actionImportPanoImage_triggered() { programAction("actionImportPanoImage"); }
void OrravixQT::on_actionPreferences_triggered() { programAction("actionPreferences"); }
// Goes through closeEvent, so a project window that refuses to close also stops quitting.
void OrravixQT::on_actionQuit_triggered() { close(); }

void OrravixQT::on_actionZoomIn_triggered() { projectAction("actionZoomIn"); }
void OrravixQT::on_actionZoomOut_triggered() { projectAction("actionZoomOut"); }
void OrravixQT::on_actionZoomOriginal_triggered() { projectAction("actionZoomOriginal"); }
void OrravixQT::on_actionOverview_triggered() { projectAction("actionOverview"); }
void OrravixQT::on_actionShowGrid_triggered() { projectAction("actionShowGrid"); }
void OrravixQT::on_actionWAWhite_triggered() { projectAction("actionWAWhite"); }
void OrravixQT::on_actionWADarkGray_triggered() { projectAction("actionWADarkGray"); }
void OrravixQT::on_actionWABlack_triggered() { projectAction("actionWABlack"); }
void OrravixQT::on_actionImgManage_triggered() { projectAction("actionImgManage"); }

void OrravixQT::on_actionReverseOrder_triggered() { projectAction("actionReverseOrder"); }
void OrravixQT::on_actionRotate90_triggered() { projectAction("actionRotate90"); }
void OrravixQT::on_actionRotate180_triggered() { projectAction("actionRotate180"); }
void OrravixQT::on_actionRotate270_triggered() { projectAction("actionRotate270"); }
void OrravixQT::on_actionRotateArb_triggered() { projectAction("actionRotateArb"); }
void OrravixQT::on_actionInputImageMask_triggered() { projectAction("actionInputImageMask"); }
void OrravixQT::on_actionOpenContainingFolder_triggered() { projectAction("actionOpenContainingFolder"); }
void OrravixQT::on_actionImageProperties_triggered() { projectAction("actionImageProperties"); }
void OrravixQT::on_actionImageProperties2_triggered() { projectAction("actionImageProperties2"); }
void OrravixQT::on_actionRestoreOriginals_triggered() { projectAction("actionRestoreOriginals"); }
void OrravixQT::on_actionReplaceImages_triggered() { projectAction("actionReplaceImages"); }
void OrravixQT::on_actionRemoveSelectedImages_triggered() { projectAction("actionRemoveSelectedImages"); }
void OrravixQT::on_actionMoveLeft_triggered() { projectAction("actionMoveLeft"); }
void OrravixQT::on_actionMoveRight_triggered() { projectAction("actionMoveRight"); }

void OrravixQT::on_actionScalePano_triggered() { projectAction("actionScalePano"); }
void OrravixQT::on_actionPerspectiveProjection_triggered() { projectAction("actionPerspectiveProjection"); }
void OrravixQT::on_actionGeotag_triggered() { projectAction("actionGeotag"); }
void OrravixQT::on_actionPanoProps_triggered() { projectAction("actionPanoProps"); }
void OrravixQT::on_actionEditMask_triggered() { projectAction("actionEditMask"); }
void OrravixQT::on_actionEditKeyPoints_triggered() { projectAction("actionEditKeyPoints"); }

void OrravixQT::on_windowCascadeAction_triggered() { mdiArea->cascadeSubWindows(); }
void OrravixQT::on_windowTileAction_triggered() { mdiArea->tileSubWindows(); }

void OrravixQT::on_windowMinimizeAction_triggered()
{
    // The list is a copy taken before the loop, so the changes of activation that minimising
    // causes cannot skip or repeat a window.
    for (QMdiSubWindow* w : mdiArea->subWindowList(QMdiArea::CreationOrder))
        w->showMinimized();
}

// The help entries work without a project, but like the other program actions they do nothing
// while a modal dialog is open.
void OrravixQT::on_actionOpenManual_triggered() { programAction("actionOpenManual"); }
void OrravixQT::on_actionOpenManual_changed() {}
void OrravixQT::on_actionOpenViewerDocu_triggered() { programAction("actionOpenViewerDocu"); }
void OrravixQT::on_actionCheckForUpdates_triggered() { programAction("actionCheckForUpdates"); }
void OrravixQT::on_actionAbout_triggered() { programAction("actionAbout"); }
