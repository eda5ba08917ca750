#pragma once
// The field-of-view dialog: the viewer's start view (pan, tilt, hfov) and its
// hfov limits, beside the panorama's extents, in degrees. The preview button
// asks the program's field-of-view preview through the record's fovPreview
// (disabled when the record has none).
// OK writes through getValues; Reset recomputes fovconfig at once.

#include "ui_fovdlg.h"

#include <QDialog>

class QAbstractButton;

namespace orx {
struct _FovSettings;
}

class FovDlg : public QDialog, public Ui_FovDlg {
    Q_OBJECT
public:
    // width, height: the viewer window in pixels, for the preview.
    FovDlg(QWidget* parent, int width, int height);
    void initControls();
    void getValues(orx::_FovSettings* settings);

private slots:
    void on_previewButton_clicked();
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    int width_ = 0;
    int height_ = 0;
};
