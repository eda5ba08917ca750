#pragma once
// RawSettingsDialog: how camera RAW files are converted (bit depth, camera
// and automatic white balance, brightness, colour space), with a zoomable,
// pannable preview of one RAW file decoded with the current choices. The
// settings are the RAW block of `config`: the preview and reset buttons and
// OK write it; restoring it after a cancel is the opener's task.
// GUI thread only.

#include "app/window/scroll_canvas_widget.h"

#include "ui_rawsettingsdialog.h"

#include <QDialog>

#include <climits>
#include <string>

class QAction;
class QLabel;

namespace orx {
class ColorManagement;
class PanoImage;
}

class RawSettingsDialog : public QDialog, public Ui_RawSettingsDialog, public PRenderHost {
    Q_OBJECT
public:
    RawSettingsDialog(QWidget* parent, std::wstring file);
    ~RawSettingsDialog() override;

    // The display gamma tables (256 bytes each); identity until the main
    // window points them at its own.
    static const unsigned char* RedG;
    static const unsigned char* GreenG;
    static const unsigned char* BlueG;
    // Previews above this many pixels are not made (the size comes from the
    // file's header, which is outside input).
    static constexpr long long kMaxPreviewPixels = 150'000'000;

    void OpenPreview();
    void FreePreview();
    void controlsToSettings();
    void settingsToControls();
    void renderCanvas(QImage* bitmap, QRect dirty) override;
    void updateScrollBars() override;
    void renderLine(int x0, int x1, int y, unsigned char* line);
    static unsigned char* rbufferBits_getline(void* image, int row);

    QLabel* zoomLabel = nullptr;
    QAction* fitAction = nullptr;
    QAction* rSizeAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    orx::PanoImage* previewImage = nullptr; // owned
    orx::ColorManagement* cms = nullptr;    // owned
    std::string path;
    double zoom = 1.0;
    int wheelSum = 0;
    int lastX = INT_MAX, lastY = INT_MAX;

public slots:
    void on_previewButton_clicked();
    void on_brightBar_valueChanged(int);
    void on_brightEdit_valueChanged(double);
    void on_resetButton_clicked();
    void on_okButton_clicked();
    void fitAction_triggered();
    void rSizeAction_triggered();
    void zoomInAction_triggered();
    void zoomOutAction_triggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void previewMouseDown(QMouseEvent* e);
    void previewMouseMove(QMouseEvent* e);
    void previewMouseUp(QMouseEvent* e);
    void previewMouseWheel(QWheelEvent* e);
    void repaintPreview();
    int imageWidth() const;
    int imageHeight() const;
};
