#pragma once
// The editor of the fisheye crop circles of a document's images. On show,
// every image without a circle gets a detected one (or the full-frame
// circle); the user checks them on a zoomable canvas, drags the centre or
// the rim, or types centre and radius in pixels of the shown full-size
// copy, and each change goes to every image of the same size unless "Nur
// dieses Bild" is ticked. Circles are edited in place in the document's
// images; the opener calls restoreBackup after a cancel, which brings back
// the circles as they were after the detection. GUI thread only.

#include "app/dialogs/editor_dialog_support.h"
#include "app/dialogs/crop_renderer.h"
#include "core/registration/circular_crop.h"
#include "ui_cropdialog.h"

#include <QDialog>
#include <QFont>

#include <vector>

namespace orx {
class CropRenderer;
class PanoImage;
class PanoramaBase;
} // namespace orx

class CropDialog : public QDialog, public Ui::CropDialog, public CropRendererHost {
    Q_OBJECT
public:
    CropDialog(QWidget* parent, orx::PanoramaBase* document, int startImage);
    ~CropDialog() override;

    bool cropsShownImageOnly() const override { return imgCheckBox->isChecked(); }
    void applyCropToAll(orx::_CircularCrop circle, int width, int height) override
    {
        applyToAll(circle, width, height);
    }
    void cropChanged() override { UpdateControls(); }

    void restoreBackup();
    // Gives the circle to every working image of exactly width x height.
    void applyToAll(orx::_CircularCrop circle, int width, int height);
    void UpdateControls();
    void ChangeImage(int n);
    void UpdateZoom();
    orx::CropRenderer* renderer() const { return renderer_; }
    orx::PanoImage* workingCopy() const { return working_; }

public slots:
    void on_okButton_clicked() { accept(); }
    void on_cancelButton_clicked() { reject(); }
    void on_cxEdit_valueChanged(double value);
    void on_cyEdit_valueChanged(double value);
    void on_radiusEdit_valueChanged(double value);
    void on_resetAllButton_clicked();
    void on_removeButton_clicked();
    void on_imgRow_currentCellChanged(int row, int column, int previousRow, int previousColumn);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void FillImgList();
    void setGuiColors();
    void repaintCanvas();
    // The typed value went into the shown image's circle: spread it and repaint.
    void typedChange();
    orx::_CircularCrop* currentCircle();

    orx::PanoramaBase* document_;
    std::vector<orx::_CircularCrop> backups_;
    orx::CropRenderer* renderer_ = nullptr;
    editor_dialog::ZoomBar zoom_;
    int startImage_;
    std::vector<QString> tooltips_;
    QFont thumbFont_;
    orx::PanoImage* working_ = nullptr;
    int current_ = -1;
};
