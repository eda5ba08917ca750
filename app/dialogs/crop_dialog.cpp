/*
 * Connects the image strip, the number fields and the canvas to the crop circles stored in the
 * document. Picking an image builds a working copy, which the dialog owns and the renderer only
 * borrows for drawing; the circle itself is edited in the document. Typed values go from the field
 * slots through typedChange to the canvas, while canvas drags come back through the host methods
 * and refresh the fields. Circles are kept as fractions of the image size, and pixels appear only
 * in the fields. The backups are taken when the dialog is shown.
 */
#include "app/dialogs/crop_dialog.h"

#include "app/dialogs/crop_renderer.h"
#include "app/dialogs/editor_dialog_support.h"
#include "app/shell/dpi_scale.h"
#include "core/document/panorama_base.h"
#include "core/editing/crop_detection.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace ed = editor_dialog;

CropDialog::CropDialog(QWidget* parent, orx::PanoramaBase* document, int startImage)
    : QDialog(parent), document_(document), startImage_(startImage)
{
    setupUi(this);
    // The renderer does not exist yet at this point, which is why UpdateZoom returns early while
    // the pointer is null.
    zoom_.wire(zoomInButton, zoomOutButton, rSizeButton, fitButton, [this] {
        UpdateZoom();
        repaintCanvas();
    });
    infoLabel->setStyleSheet(QStringLiteral("background-color: white"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    renderer_ = new orx::CropRenderer(document, imgPanel, this);
    imgPanel->setRenderHost(renderer_);
    imgPanel->viewport()->installEventFilter(this);
    // Without tracking, Qt reports moves only while a button is held, and the cursor could not
    // show beforehand whether a press would move or resize.
    imgPanel->viewport()->setMouseTracking(true);
    dpiScale(this, true);
    thumbFont_ = ed::thumbFont();
}

CropDialog::~CropDialog()
{
    imgPanel->viewport()->removeEventFilter(this);
    // The canvas must let go of the renderer before it is deleted below, or a late paint would
    // call a dead object.
    imgPanel->setRenderHost(nullptr);
    delete working_;
    delete renderer_;
}

void CropDialog::repaintCanvas()
{
    imgPanel->viewport()->update();
}

orx::_CircularCrop* CropDialog::currentCircle()
{
    // Also null while no working copy is loaded, so callers may read the size from working_ after
    // testing just the returned pointer.
    if (!working_ || current_ < 0 || current_ >= document_->imageCount())
        return nullptr;
    return &document_->image(current_)->orx::BaseImage::crop;
}

void CropDialog::restoreBackup()
{
    // Backups match images by index; if the count differs, or the dialog was never shown, nothing
    // is restored.
    if (int(backups_.size()) != document_->imageCount())
        return;
    for (int i = 0; i < document_->imageCount(); ++i)
        document_->image(i)->orx::BaseImage::crop = backups_[size_t(i)];
}

void CropDialog::applyToAll(orx::_CircularCrop circle, int width, int height)
{
    for (int i = 0; i < document_->imageCount(); ++i) {
        orx::PanoImage* img = document_->image(i);
        if (int(img->width) == width && int(img->height) == height)
            img->orx::BaseImage::crop = circle;
    }
}

void CropDialog::UpdateControls()
{
    // Unblocked, setValue would run the valueChanged slots, which would write the fields' rounded
    // numbers back into the circle.
    const QSignalBlocker a(cxEdit), b(cyEdit), c(radiusEdit);
    orx::_CircularCrop* circle = currentCircle();
    if (!circle) {
        tabWidget->setEnabled(false);
        cxEdit->setValue(0);
        cyEdit->setValue(0);
        radiusEdit->setValue(1);
        sizeLabel->setText(tr("- x - Pixel"));
        return;
    }
    const double w = working_->width, h = working_->height;
    tabWidget->setEnabled(true);
    cxEdit->setValue(w * circle->centreX);
    cyEdit->setValue(h * circle->centreY);
    // Radius 1 is half the shorter side: an image of 6000 x 4000 shows 2000, and centre 0.5 shows
    // 3000 in the x field.
    radiusEdit->setValue(std::min(w, h) / 2 * circle->radius);
    sizeLabel->setText(tr("%1 x %2 Pixel").arg(int(w)).arg(int(h)));
}

void CropDialog::typedChange()
{
    orx::_CircularCrop* circle = currentCircle();
    if (!circle)
        return;
    if (!imgCheckBox->isChecked()) {
        orx::PanoImage* img = document_->image(current_);
        applyToAll(*circle, img->width, img->height);
    }
    imgPanel->viewport()->repaint();
}

void CropDialog::on_cxEdit_valueChanged(double v)
{
    if (orx::_CircularCrop* c = currentCircle()) {
        c->centreX = v / working_->width;
        typedChange();
    }
}

void CropDialog::on_cyEdit_valueChanged(double v)
{
    if (orx::_CircularCrop* c = currentCircle()) {
        c->centreY = v / working_->height;
        typedChange();
    }
}

void CropDialog::on_radiusEdit_valueChanged(double v)
{
    if (orx::_CircularCrop* c = currentCircle()) {
        // Inverse of UpdateControls: 1000 typed for an image of 6000 x 4000 is stored as 0.5.
        c->radius = v / (std::min(working_->width, working_->height) / 2.0);
        typedChange();
    }
}

void CropDialog::on_removeButton_clicked()
{
    // Passes the document's whole image list, whatever the "only this image" box says.
    orx::CropDetection::setFullframeCrop(document_->getImages());
    UpdateControls();
    repaintCanvas();
}

void CropDialog::on_resetAllButton_clicked()
{
    restoreBackup();
    UpdateControls();
    repaintCanvas();
}

void CropDialog::UpdateZoom()
{
    if (!renderer_)
        return;
    const double m = zoom_.magnification(fitButton, imgPanel->viewport(), working_);
    // The renderer's scale is the inverse of the magnification, in image pixels per canvas pixel:
    // a view of 50% gives 2.
    renderer_->setScale(1.0 / m);
    zoomLabel->setText(tr("Ansicht: %1%").arg(int(m * 100 + 0.5)));
    renderer_->updateScrollBars();
}

void CropDialog::FillImgList()
{
    const int n = document_->imageCount();
    // Keeps the strip from reporting cell changes while it is rebuilt, which would load working
    // copies.
    const QSignalBlocker b(imgRow);
    ed::prepareStrip(imgRow, n);
    tooltips_.clear();
    for (int i = 0; i < n; ++i) {
        tooltips_.push_back(ed::thumbTooltip(document_, i));
        imgRow->setItem(0, i,
                        ed::thumbItem(document_, document_->image(i), tooltips_.back(), imgRow, i + 1, false,
                                      orx::EditorColors::editor_background, false, thumbFont_));
    }
}

void CropDialog::setGuiColors()
{
    ed::setStripColours(imgRow, orx::EditorColors::editor_background, orx::EditorColors::selected_item);
}

void CropDialog::on_imgRow_currentCellChanged(int row, int column, int previousRow, int previousColumn)
{
    if (row != previousRow || column != previousColumn) {
        ChangeImage(column);
        repaintCanvas();
    }
}

void CropDialog::ChangeImage(int n)
{
    if (n == current_)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set before the strip cell is selected: should that selection signal a change, the nested
    // call finds n equal to current_ and returns.
    current_ = n;
    delete working_;
    working_ = n >= 0 ? ed::buildWorkingCopy(document_, n) : nullptr;
    renderer_->setImage(working_, n);
    ed::selectStripCell(imgRow, n);
    UpdateControls();
    QApplication::restoreOverrideCursor();
}

bool CropDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != imgPanel->viewport() || !renderer_ || ed::forwardMouse(renderer_, imgPanel, e))
        return QDialog::eventFilter(watched, e);
    // A fitted view depends on the viewport's size, so the magnification is worked out again.
    if (e->type() == QEvent::Resize) {
        UpdateZoom();
    } else if (zoom_.wheel(e)) {
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CropDialog::showEvent(QShowEvent* e)
{
    FillImgList();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    orx::CropDetection::detectFisheyeCrop(document_->getImages());
    QApplication::restoreOverrideCursor();
    // Every show starts a new set, taken after the detection and before the user can edit.
    backups_.clear();
    for (int i = 0; i < document_->imageCount(); ++i)
        backups_.push_back(document_->image(i)->orx::BaseImage::crop);
    ChangeImage(startImage_);
    UpdateZoom();
    fitButton->click();
    setGuiColors();
    QDialog::showEvent(e);
}

void CropDialog::done(int r)
{
    // Hides the dialog first. The close() after it then runs closeEvent for OK and Cancel too, and
    // as the dialog is no longer visible, QDialog does not reject a second time.
    QDialog::done(r);
    close();
}

void CropDialog::closeEvent(QCloseEvent* e)
{
    imgPanel->setRenderHost(nullptr);
    tooltips_.clear();
    QDialog::closeEvent(e);
}
