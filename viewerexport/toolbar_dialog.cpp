/*
 * Moves the toolbar settings between an _AppletToolbarRecord and the widgets. The constructor
 * loads them through init, and getValues is its mirror, so a setting added to one needs its line
 * in the other.
 */
#include "viewerexport/toolbar_dialog.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/detail/dialog_scale.h"

#include <algorithm>

ToolbarDlg::ToolbarDlg(QWidget* parent, orx::_AppletToolbarRecord* toolbar)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupUi(this);
    // The widgets exist only after setupUi, so init cannot run earlier.
    init(toolbar);
    orx::viewer_detail::dpiScale(this, false);
}

void ToolbarDlg::init(orx::_AppletToolbarRecord* t)
{
    // List entries are matched by index: the order of entries in the form defines the stored
    // numbers. The record must not be null.
    layoutBox->setCurrentIndex(t->layout);
    colorBox->setCurrentIndex(t->design);
    positionBox->setCurrentIndex(t->position);
    widthEdit->setValue(t->buttonWidth);
    heightEdit->setValue(t->buttonHeight);
    playButtonBox->setChecked(t->playButton);
    toolbarFullscreenBox->setChecked(t->fullscreenButton);
    toolbarDPIDependentBox->setChecked(t->dpiDependent);
    toolbarTouchZoomBox->setChecked(t->touchZoomButtonsOnly);
}

void ToolbarDlg::getValues(orx::_AppletToolbarRecord* t)
{
    t->layout = layoutBox->currentIndex();
    t->design = colorBox->currentIndex();
    t->position = positionBox->currentIndex();
    // The minimum is applied on the way out only, so init shows a smaller stored size unchanged.
    t->buttonWidth = std::max(18, widthEdit->value());
    t->buttonHeight = std::max(18, heightEdit->value());
    t->playButton = playButtonBox->isChecked();
    t->fullscreenButton = toolbarFullscreenBox->isChecked();
    t->dpiDependent = toolbarDPIDependentBox->isChecked();
    t->touchZoomButtonsOnly = toolbarTouchZoomBox->isChecked();
}
