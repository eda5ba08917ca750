#pragma once
// "Bild drehen": a free rotation angle for the current source image of the
// active project, with a threaded live preview of the rotated image, an
// optional 32-pixel grid and dashed lines round the rectangle that the crop
// option would keep. The dialog only chooses; the caller rotates.
// GUI thread only, except the preview callbacks (worker thread).

#include "app/window/callback_preview.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QDial;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace orx {
class BaseImage;
class ColorManagement;
class PanoramaBase;
} // namespace orx

class Ui_RotateDialog {
public:
    QVBoxLayout* verticalLayout;
    QGroupBox* groupBox;
    QDial* degControl;
    QLabel* label;
    QDoubleSpinBox* degEdit;
    QLabel* label_2;
    QCheckBox* cropBox;
    QCheckBox* rasterBox;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

// The values the preview's line callback reads. The GUI thread writes the
// shared record under the preview's request lock; each pass works on a copy
// taken at its start (see CallbackPreview).
struct _rotprev_strct {
    double angle = 0;                     // radians
    orx::BaseImage* image = nullptr;      // the current working image, or null
    orx::ColorManagement* cm = nullptr;   // the document's, or null
    bool cropEnabled = false;             // the crop box is enabled
    int width = 0, height = 0;            // the preview's size
    double m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t background = 0, dark = 0, light = 0;
    bool crop = false, raster = false;
    int X[4] = {0, 0, 0, 0}, Y[4] = {0, 0, 0, 0};
};
extern _rotprev_strct RotPrevVals;

class RotateDialog : public QDialog, public Ui_RotateDialog {
    Q_OBJECT
public:
    explicit RotateDialog(QWidget* parent = nullptr);
    ~RotateDialog() override;

    double Degree() const { return angle_; }
    CallbackPreview* preview() const { return preview_; }

    // The source of the shown image: the active project's document, its
    // current image being the one rotated. Unset: no image.
    static std::function<orx::PanoramaBase*()>& documentSource();
    // Display gamma tables (red, green, blue; 256 entries each); identity when unset.
    static const unsigned char*& gammaTables();

    // The mapping of the rotated image into a preview of m x d pixels (the
    // first line of each pass); posts 1810 or 1811 to the dialog.
    static void InitRotatePreview(_rotprev_strct* v, int m, int d);
    static void DoRotateLinePreview(const _rotprev_strct& v, int width, int y, unsigned char* line);
    static int RotateCallback(int y, unsigned char* line);
    // The values the line callback works on during a pass (worker thread).
    static const _rotprev_strct& passValues();

public slots:
    void on_degControl_valueChanged(int value);
    void on_degEdit_valueChanged(double value);
    void on_cropBox_stateChanged(int state);
    void on_rasterBox_stateChanged(int state);
    void on_buttonBox_accepted();
    void FormUpdate();

protected:
    void customEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CallbackPreview* preview_;
    double angle_ = 0;
};

inline constexpr int kRotateCropOffered = 1810;
inline constexpr int kRotateCropRefused = 1811;
