#pragma once
// CamEditDialog: enters or corrects one camera record. It never touches the
// camera database: the caller copies a record into `cam` before exec() and
// reads it back only when exec() returned Accepted. Texts cross as Latin-1.
// GUI thread only.

#include "core/project/metadata/camdb.h"

#include "ui_cameditdialog.h"

#include <QDialog>

class CamEditDialog : public QDialog, public Ui_CamEditDialog {
    Q_OBJECT
public:
    explicit CamEditDialog(QWidget* parent);

    orx::_digicam cam;

    // The header band's explanation.
    static QString infoText();

public slots:
    // Validates the form and, when every check passes, stores it into `cam`
    // and accepts; otherwise tells the user and keeps the dialog open.
    void okQuery();
    void inputBoxIndexChanged(int index);
    void FormUpdate();

protected:
    void showEvent(QShowEvent* event) override;
};
