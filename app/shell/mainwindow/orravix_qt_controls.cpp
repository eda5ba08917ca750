// The main window's side of its control state: the slots and calls that
// hand over to its ControlRules, the questions the rules ask of the window,
// and switching between project windows.

#include "app/shell/app_events.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/window/mdi_child_win.h"
#include "core/preview/display_props.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

MDIChildWin* OrravixQT::activeChild() const
{
    return qobject_cast<MDIChildWin*>(activeProjectWindow());
}

bool OrravixQT::PrinterExists()
{
    return ControlRules::printerExists();
}

void OrravixQT::setTBTextVisible(QAction* action, bool visible)
{
    ControlRules::setTBTextVisible(action, visible);
}

void OrravixQT::UpdateActionsBarText(bool allOff, int status)
{
    controlRules.updateActionsBarText(allOff, status);
}

void OrravixQT::UpdateControls(bool)
{
    controlRules.updateControls();
}

void OrravixQT::DisableAll(bool)
{
    controlRules.disableAll();
}

void OrravixQT::EnableAll()
{
    controlRules.enableAll();
}

void OrravixQT::stitchPartialTexts(int panoMode)
{
    controlRules.stitchPartialTexts(panoMode);
}

void OrravixQT::on_menuFile_aboutToShow()
{
    controlRules.menuFile();
}

void OrravixQT::on_menuView_aboutToShow()
{
    controlRules.menuView();
}

void OrravixQT::on_menuInputImages_aboutToShow()
{
    controlRules.menuInputImages();
}

void OrravixQT::on_menuPanorama_aboutToShow()
{
    controlRules.menuPanorama();
}

void OrravixQT::on_menuWindow_aboutToShow()
{
    controlRules.menuWindow();
}

void OrravixQT::on_menuBearbeiten_aboutToShow()
{
    controlRules.menuBearbeiten();
}

void OrravixQT::stitchPopup_aboutToShow()
{
    controlRules.stitchPopup();
}

void OrravixQT::savePopup_aboutToShow()
{
    controlRules.savePopup();
}

void OrravixQT::runForeignRules(QWidget* window)
{
    shellServices().updateControls(*this, window);
}

void OrravixQT::postOverviewRefresh()
{
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(AppEvent::OverviewRefresh)));
}

void OrravixQT::childWinActivated(QMdiSubWindow*)
{
    MDIChildWin* c = activeChild();
    // Not blocked: the box's handler finds the level already in place.
    if (c && c->document() && c->displayProps())
        viewBox->setCurrentIndex(MDIChildWin::zoomBoxIndex(c->displayProps()->zoom));
    UpdateControls(false);
}

void OrravixQT::setActiveSubWindow(QWidget* window)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(window);
    if (!sub)
        return;
    // Activating leaves a minimised window an icon: the list brings it back.
    if (sub->isMinimized())
        sub->showNormal();
    mdiArea->setActiveSubWindow(sub);
}

void OrravixQT::taskIndexChanged(int index)
{
    if (activeProjectWindow() && shellServices().taskChanged)
        shellServices().taskChanged(*this, index);
    UpdateControls(false);
}
