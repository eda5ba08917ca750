#pragma once
// The modal editor of a document's image masks. The user picks an image
// from the thumbnail strip, sees it at full resolution and paints the mask
// with the left button or erases it with the right one. The dialog edits a
// private working copy of one image at a time and hands the mask to the
// document's image when the user moves to another image or accepts, but
// only for images that were painted or cleared in this session: merely
// viewing an image leaves its mask and its on/off state alone. A cancel
// puts every committed image's mask and flag back as they were.
//
// The dialog changes only the images' mask objects and mask-enabled flags;
// the opener applies them to the pixels afterwards. GUI thread only.

#include "app/dialogs/editor_dialog_support.h"
#include "ui_maskdialog.h"

#include <QDialog>
#include <QFont>

#include <string>
#include <vector>

namespace orx {
class BinaryImage;
class MaskRenderer;
class PanoImage;
class PanoramaBase;
} // namespace orx

class MaskDialog : public QDialog, public Ui::MaskDialog {
    Q_OBJECT
public:
    MaskDialog(QWidget* parent, orx::PanoramaBase* document, int startImage);
    ~MaskDialog() override;

    // Kept from one opening to the next.
    static int brushSize;
    static int colorMaskIdx;
    // Preview colour of a colour-box index (0xRRGGBB).
    static int maskColour(int index);
    // Brush diameter for a slider value on an image of this diagonal
    // (2000 without an image): value / 100 x diagonal / 10, at least 4.
    static int brushDiameter(int sliderValue, double diagonal);

    orx::MaskRenderer* renderer() const { return renderer_; }
    int currentImage() const { return current_; }
    void ChangeImage(int n);
    void UpdateZoom();

public slots:
    void on_okButton_clicked() { accept(); }
    void on_cancelButton_clicked() { reject(); }
    void on_delMaskButton_clicked();
    void on_colorMaskBox_currentIndexChanged(int index);
    void on_brushSizeBar_valueChanged(int value);
    void on_imgRow_currentCellChanged(int row, int column, int previousRow, int previousColumn);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    struct MaskBackup {
        bool saved = false;
        bool enabled = false;
        orx::BinaryImage* mask = nullptr; // owned while held
    };

    void finish();
    void FillImgList();
    void setGuiColors();
    void initMaskBackup();
    void backupAndRemoveMask(int i);
    void restoreMaskBackup();
    void deleteMaskBackup();
    void applyBrushSize();
    void repaintCanvas();

    orx::PanoramaBase* document_;
    orx::MaskRenderer* renderer_ = nullptr;
    editor_dialog::ZoomBar zoom_;
    int startImage_;
    std::vector<MaskBackup> backups_;
    std::vector<QString> tooltips_;
    orx::PanoImage* working_ = nullptr;
    int current_ = -1;
    QFont thumbFont_;
    bool closed_ = false;
};
