#pragma once
// PicInfoDialog: read-only facts about one source image of a project (file,
// type, size, bits per channel, the project's colour profile, the EXIF tags)
// as a two-column list. The opener sets image, fullImage and pano before
// exec(); nothing is changed. GUI thread only.

#include "ui_picinfodialog.h"

#include <QDialog>

class QStandardItemModel;

namespace orx {
class PanoImage;
class PanoramaBase;
}

class PicInfoDialog : public QDialog, public Ui_PicInfoDialog {
    Q_OBJECT
public:
    explicit PicInfoDialog(QWidget* parent);
    ~PicInfoDialog() override;

    orx::PanoImage* image = nullptr;     // not owned
    orx::PanoImage* fullImage = nullptr; // not owned; may be null
    orx::PanoramaBase* pano = nullptr;   // not owned
    QStandardItemModel* model = nullptr;

    // Fills the list from the inputs (what showing does).
    void fill();

public slots:
    void on_OkButton_clicked();

protected:
    void showEvent(QShowEvent* event) override;
};
