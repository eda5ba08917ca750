#pragma once
// The toolbar dialog: layout, button design, position, buttons and button
// size of the viewer's toolbar. It reads the block it is built with and
// writes only through getValues, which the opener calls after an accepted
// exec(). GUI thread only.

#include "ui_toolbardlg.h"

#include <QDialog>

namespace orx {
struct _AppletToolbarRecord;
}

class ToolbarDlg : public QDialog, public Ui_ToolbarDlg {
    Q_OBJECT
public:
    ToolbarDlg(QWidget* parent, orx::_AppletToolbarRecord* toolbar);
    void init(orx::_AppletToolbarRecord* toolbar);
    // Button sizes below 18 are stored as 18; a list without a current entry stores -1.
    void getValues(orx::_AppletToolbarRecord* toolbar);
};
