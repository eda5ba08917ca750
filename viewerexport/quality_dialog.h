#pragma once
// The tile quality dialog: three JPEG quality steps for the package's tiles.
// It shows the step that the current record's jpegQuality falls into; the
// opener stores qualityOf(index) after an accepted exec().

#include "ui_qualitydlg.h"

#include <QDialog>

class QualityDlg : public QDialog, public Ui_QualityDlg {
    Q_OBJECT
public:
    explicit QualityDlg(QWidget* parent);
    // 70 for entry 0, 90 for entry 2, 80 otherwise.
    static int qualityOf(int index);
    // The entry a stored quality shows: 0 up to 70, 2 from 90, 1 between.
    static int indexOf(int quality);

protected:
    void showEvent(QShowEvent* event) override;
};
