#pragma once
// The projection dialog: planar, keystone-corrected and little-planet views
// of a finished panorama, chosen on an interactive preview (left button
// held: the view turns towards the pointer; wheel: angle of view or planet
// zoom), rendered at the output size, shown on the result tab and saved or
// printed as a poster from there. In field-of-view mode it only picks the
// start view of a viewer window (see fov_preview.h).
//
// Angles are degrees; pan 0..360 from the panorama's left edge, tilt positive
// downwards (towards higher panorama rows; 90 looks at the nadir). The panorama, its
// document and the display transform stay the opener's; the dialog owns
// its preview engine and the last result. GUI thread only; the engine's
// tile loop runs on the worker pool inside each render.

#include "app/window/scroll_canvas_widget.h"

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

namespace orx {
class PanoImage;
class PanoramaBase;
class PanoramaTransform;
} // namespace orx

class QAction;
class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

// The view and output values of the dialog.
struct PanoPrevVals {
    double pan = 25;
    double tilt = 0;
    double hfov = 120;
    int planetZoom = 10;
    int previewWidth = 0;
    int previewHeight = 0;
    bool interpolate = true;
    bool bicubic = false;
    int outputWidth = 2400;
    int outputHeight = 1500;
};

class RectilinearDialog : public QDialog, public PRenderHost {
    Q_OBJECT
public:
    explicit RectilinearDialog(QWidget* parent);
    ~RectilinearDialog() override;

    // Must come before the dialog is shown. yawMin..yawMax is the horizontal
    // extent in degrees, tiltMin/tiltMax the tilt bounds as the document
    // reports them; `document` may be null (field-of-view mode).
    void setPano(orx::PanoImage* image, double yawMin, double yawMax, double tiltMin, double tiltMax, bool spherical,
                 bool wrap360, void* displayTransform, orx::PanoramaBase* document);

    // Field-of-view mode for a viewer window of width x height pixels.
    void setToFOVPreview(int width, int height);
    void hideLittlePlanetTab();
    void setView(double pan, double tilt, double hfov);
    void setMinMaxHFov(double minHfov, double maxHfov);
    void getView(double* pan, double* tilt, double* hfov) const;

    void renderCanvas(QImage* canvas, QRect dirty) override;
    void updateScrollBars() override;

    // Re-render: the view kept within the panorama, then the preview.
    void testConstraints();
    void renderPreview();

    // Read access for the opener and tests.
    const PanoPrevVals& values() const { return vals_; }
    orx::PanoImage* result() const { return resultImage_.get(); }
    QWidget* previewWidget() const;
    int resultZoom() const { return zoomLevel_; }
    bool panning() const { return panning_; }
    // The hit test of the drawn view, in preview widget pixels.
    bool isInside(int x, int y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public slots:
    void on_renderButton_clicked();
    void on_saveButton_clicked();
    void on_printButton_clicked();
    void on_zoomInButton_clicked();
    void on_zoomOutButton_clicked();
    void on_rSizeButton_clicked();
    void on_hfovEdit_valueChanged(double);
    void on_panEdit_valueChanged(double);
    void on_tiltEdit_valueChanged(double);
    void on_panEdit_2_valueChanged(double);
    void on_tiltEdit_2_valueChanged(double);
    void on_widthEdit_valueChanged(int);
    void on_heightEdit_valueChanged(int);
    void on_planetZoom_valueChanged(int);
    void on_presetsButton_clicked();
    void on_bicubicBox_stateChanged(int);
    void on_planarValidBox_stateChanged(int);
    void on_keystoningBox_stateChanged(int);
    void on_projectionWidget_currentChanged(int);
    void sizeAction1Clicked();
    void editTimerTimer();
    void refreshTimerTimer();

    void previewMouseDown(QMouseEvent* event);
    void previewMouseMove(QMouseEvent* event);
    void previewMouseUp(QMouseEvent* event);
    void previewMouseWheel(QWheelEvent* event);

private:
    void buildForm();
    void UpdatePreviewControls();
    void SetVertLabel();
    void UpdateZoomLabel();
    void previewPanAction();
    void setPreviewCursor(int dx, int dy);
    void restartEditTimer();
    bool onPlanetTab() const;
    std::unique_ptr<orx::PanoramaTransform> makeTransform() const;
    void setupLikePreview(orx::PanoramaTransform& t) const;
    void resultWheel(QWheelEvent* event);
    void resultZoomChanged();

    QTimer* editTimer_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    int pressX_ = 0x7FFFFFFF, pressY_ = 0x7FFFFFFF;
    bool panning_ = false;
    std::unique_ptr<orx::PanoImage> resultImage_;
    int zoomLevel_ = 0;
    int dragX_ = 0x7FFFFFFF, dragY_ = 0x7FFFFFFF;
    int wheelDelta_ = 0;
    QElapsedTimer lastPanTime_;
    orx::PanoImage* sourceImage_ = nullptr;
    orx::PanoramaBase* document_ = nullptr;
    void* displayTransform_ = nullptr;
    double yawMin_ = 0, yawMax_ = 0, tiltMin_ = 0, tiltMax_ = 0;
    bool spherical_ = true;
    bool wrap360_ = false;
    bool fovMode_ = false;
    QMenu* sizeMenu_ = nullptr;
    PanoPrevVals vals_;
    std::unique_ptr<orx::PanoramaTransform> previewRender_;
    bool locked_ = false;

    // The form.
    QTabWidget* tabWidget_ = nullptr;
    QWidget* previewSheet_ = nullptr;
    QWidget* resultSheet_ = nullptr;
    PaintCanvas* preview_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QPushButton* renderButton_ = nullptr;
    QTabWidget* projectionWidget_ = nullptr;
    QWidget* planarTab_ = nullptr;
    QWidget* littlePlanetTab_ = nullptr;
    QDoubleSpinBox* panEdit_ = nullptr;
    QDoubleSpinBox* tiltEdit_ = nullptr;
    QDoubleSpinBox* hfovEdit_ = nullptr;
    QLabel* vertFOVLabel_ = nullptr;
    QLabel* panoramaLabel_ = nullptr;
    QCheckBox* planarValidBox_ = nullptr;
    QCheckBox* keystoningBox_ = nullptr;
    QLabel* panoramaLabel_2_ = nullptr;
    QDoubleSpinBox* panEdit_2_ = nullptr;
    QDoubleSpinBox* tiltEdit_2_ = nullptr;
    QSlider* planetZoom_ = nullptr;
    QLabel* lpZoomLabel_ = nullptr;
    QGroupBox* destBox_ = nullptr;
    QLabel* destLabel_ = nullptr;
    QSpinBox* widthEdit_ = nullptr;
    QSpinBox* heightEdit_ = nullptr;
    QPushButton* presetsButton_ = nullptr;
    QCheckBox* bicubicBox_ = nullptr;
    ScrollCanvasWidget* previewArea_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QDialogButtonBox* closeBox_ = nullptr;
    QDialogButtonBox* okCancelBox_ = nullptr;
    QAction* sizeActions_[10] = {};

    static QRgb shadowColor;
    static double old_planar_tilt;
};
