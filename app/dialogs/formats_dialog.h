#pragma once
// Notice that the panorama is too large for some output formats, with the
// switch that turns the notice off. Window-modal, fixed size.

#include <QDialog>

#include "ui_formatsdialog.h"

class FormatsDialog : public QDialog, public Ui::FormatsDialog {
    Q_OBJECT
public:
    explicit FormatsDialog(QWidget* parent);

    // The state of "Diesen Hinweis nicht mehr anzeigen" after the dialog ran.
    bool dontShowAgain() const { return showBox->isChecked(); }
};
