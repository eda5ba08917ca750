/*
 * Runs a mask editing session: it builds a working copy of one image, lets the renderer paint into
 * that copy, and turns the result into a mask when the user changes image or accepts. ChangeImage
 * is the one place that commits, and only when the renderer's touched flag is set. The first
 * commit of an image moves its original mask into backups_, from which a cancel puts it back.
 * showEvent must size backups_ before the first commit, and finish settles the session once,
 * however the window ends.
 */
#include "app/dialogs/mask_dialog.h"

#include "app/dialogs/editor_dialog_support.h"
#include "app/dialogs/mask_renderer.h"
#include "app/shell/dpi_scale.h"
#include "core/document/panorama_base.h"
#include "core/blending/binary_image.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace ed = editor_dialog;

// A position of the brush slider, not a diameter; brushDiameter turns it into pixels for each
// image.
int MaskDialog::brushSize = 50;
int MaskDialog::colorMaskIdx = 0;

// The index follows the order in which the constructor fills the colour box; 0 and unknown indices
// give magenta.
int MaskDialog::maskColour(int index)
{
    switch (index) {
    case 1: return 0xFF0000;
    case 2: return 0x00FF00;
    case 3: return 0x0000FF;
    default: return 0xFF00FF;
    }
}

// The result is in image pixels, so a slider value covers a like share of large and small images:
// 50 on a 3000 x 4000 image (diagonal 5000) gives 250, while 1 on a diagonal of 2000 gives 2,
// raised to 4.
int MaskDialog::brushDiameter(int sliderValue, double diagonal)
{
    const double size = sliderValue / 100.0 * diagonal / 10.0;
    return size < 4 ? 4 : int(size);
}

MaskDialog::MaskDialog(QWidget* parent, orx::PanoramaBase* document, int startImage)
    : QDialog(parent), document_(document), startImage_(startImage)
{
    setupUi(this);
    zoom_.wire(zoomInButton, zoomOutButton, rSizeButton, fitButton, [this] {
        UpdateZoom();
        repaintCanvas();
    });
    infoLabel->setStyleSheet(QStringLiteral("background-color: white"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    renderer_ = new orx::MaskRenderer(document, imgPanel);
    {
        // Adding the first item makes it current, which would run the colour slot; showEvent sets
        // the remembered colour later.
        const QSignalBlocker b(colorMaskBox);
        colorMaskBox->addItems({tr("Magenta"), tr("Rot"), tr("Grün"), tr("Blau")});
    }
    imgPanel->setRenderHost(renderer_);
    imgPanel->viewport()->installEventFilter(this);
    // Moves must arrive with no button held too, so that the brush outline can follow the cursor.
    imgPanel->viewport()->setMouseTracking(true);
    {
        const QSignalBlocker b(brushSizeBar);
        brushSizeBar->setValue(brushSize);
    }
    dpiScale(this, true);
    thumbFont_ = ed::thumbFont();
}

MaskDialog::~MaskDialog()
{
    // imgPanel is a child widget and outlives this body, so it has to be cut off from the filter
    // and the renderer first.
    imgPanel->viewport()->removeEventFilter(this);
    imgPanel->setRenderHost(nullptr);
    delete working_;
    delete renderer_;
    deleteMaskBackup();
}

void MaskDialog::repaintCanvas()
{
    imgPanel->viewport()->update();
}

void MaskDialog::UpdateZoom()
{
    if (!renderer_)
        return;
    const double m = zoom_.magnification(fitButton, imgPanel->viewport(), working_);
    // The renderer counts image pixels per screen pixel, the inverse of the magnification: at 50%
    // m is 0.5 and the scale 2.
    renderer_->setScale(1.0 / m);
    zoomLabel->setText(tr("Ansicht: %1%").arg(int(m * 100 + 0.5)));
    renderer_->updateScrollBars();
}

void MaskDialog::on_delMaskButton_clicked()
{
    if (!working_ || !working_->hasStorage())
        return;
    working_->clear_mask();
    // Only the working copy was cleared; this flag makes ChangeImage commit it.
    renderer_->touched = true;
    repaintCanvas();
}

void MaskDialog::on_colorMaskBox_currentIndexChanged(int index)
{
    renderer_->setColorMask(maskColour(index));
    repaintCanvas();
}

void MaskDialog::applyBrushSize()
{
    const double d = working_ ? std::hypot(double(working_->width), double(working_->height)) : 2000.0;
    renderer_->brush()->setBrushSize(brushDiameter(brushSizeBar->value(), d));
}

void MaskDialog::on_brushSizeBar_valueChanged(int)
{
    applyBrushSize();
    repaintCanvas();
}

void MaskDialog::on_imgRow_currentCellChanged(int row, int column, int previousRow, int previousColumn)
{
    if (row != previousRow || column != previousColumn) {
        ChangeImage(column);
        repaintCanvas();
    }
}

void MaskDialog::FillImgList()
{
    const int n = document_->imageCount();
    const QSignalBlocker b(imgRow);
    ed::prepareStrip(imgRow, n);
    tooltips_.clear();
    for (int i = 0; i < n; ++i) {
        tooltips_.push_back(ed::thumbTooltip(document_, i));
        orx::PanoImage* img = document_->image(i);
        imgRow->setItem(0, i,
                        ed::thumbItem(document_, img, tooltips_.back(), imgRow, i + 1, img->getMask() != nullptr,
                                      orx::EditorColors::view_background, true, thumbFont_));
    }
}

void MaskDialog::setGuiColors()
{
    ed::setStripColours(imgRow, orx::EditorColors::view_background, orx::EditorColors::selected_item);
}

void MaskDialog::initMaskBackup()
{
    deleteMaskBackup();
    backups_.assign(size_t(document_->imageCount()), MaskBackup{});
}

// Must run before a commit sets its new mask. The first time, the original moves into the backup,
// which owns it from then on; later commits only drop the mask this session made, so the backup
// stays the original.
void MaskDialog::backupAndRemoveMask(int i)
{
    if (i < 0 || size_t(i) >= backups_.size() || i >= document_->imageCount())
        return;
    orx::PanoImage* img = document_->image(i);
    MaskBackup& b = backups_[size_t(i)];
    if (b.saved) {
        img->setMask(nullptr);
        return;
    }
    b.saved = true;
    b.enabled = img->maskEnabled();
    b.mask = img->getMask();
    img->assignMask(nullptr);
}

void MaskDialog::restoreMaskBackup()
{
    for (size_t i = 0; i < backups_.size() && int(i) < document_->imageCount(); ++i) {
        MaskBackup& b = backups_[i];
        if (!b.saved)
            continue;
        orx::PanoImage* img = document_->image(int(i));
        img->setMask(b.mask);
        // The image has the mask again; if the pointer stayed here, deleteMaskBackup would free it
        // under the image.
        b.mask = nullptr;
        img->setMaskEnabled(b.enabled);
        b.saved = false;
    }
}

void MaskDialog::deleteMaskBackup()
{
    for (MaskBackup& b : backups_)
        delete b.mask;
    backups_.clear();
}

void MaskDialog::ChangeImage(int n)
{
    if (n == current_)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Commit the shown image, when it was painted or cleared.
    if (working_ && current_ >= 0 && current_ < document_->imageCount() && renderer_->touched) {
        orx::BinaryImage* mask = working_->extractMask();
        backupAndRemoveMask(current_);
        orx::PanoImage* img = document_->image(current_);
        img->setMask(mask);
        img->setMaskEnabled(mask != nullptr);
        // finish empties tooltips_ beforehand, so the last commit skips rebuilding the thumbnail.
        if (size_t(current_) < tooltips_.size()) {
            const QSignalBlocker b(imgRow);
            imgRow->setItem(0, current_,
                            ed::thumbItem(document_, img, tooltips_[size_t(current_)], imgRow, current_ + 1,
                                          mask != nullptr, orx::EditorColors::view_background, true, thumbFont_));
        }
    }
    // Set before the strip cell is selected: should that report a change, the nested call finds n
    // already current and returns. The renderer holds the deleted copy's address until setImage,
    // so nothing may repaint in between.
    current_ = n;
    delete working_;
    working_ = nullptr;
    if (n >= 0)
        working_ = ed::buildWorkingCopy(document_, n);
    renderer_->setImage(working_, n);
    ed::selectStripCell(imgRow, n);
    applyBrushSize();
    QApplication::restoreOverrideCursor();
}

bool MaskDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != imgPanel->viewport() || !renderer_ || ed::forwardMouse(renderer_, imgPanel, e))
        return QDialog::eventFilter(watched, e);
    if (e->type() == QEvent::Resize) {
        UpdateZoom();
    } else if (zoom_.wheel(e)) {
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// The order matters: the strip must exist before ChangeImage selects a cell in it, and backups_
// must have its size before a commit, since backupAndRemoveMask does nothing for an index outside
// it.
void MaskDialog::showEvent(QShowEvent* e)
{
    FillImgList();
    initMaskBackup();
    ChangeImage(startImage_);
    UpdateZoom();
    fitButton->click();
    {
        const QSignalBlocker b(colorMaskBox);
        colorMaskBox->setCurrentIndex(colorMaskIdx);
    }
    renderer_->setColorMask(maskColour(colorMaskIdx));
    repaintCanvas();
    setGuiColors();
    QDialog::showEvent(e);
}

void MaskDialog::done(int r)
{
    // Stores the result that finish reads to choose between commit and restore.
    QDialog::done(r);
    finish();
    close();
}

void MaskDialog::closeEvent(QCloseEvent* e)
{
    finish();
    QDialog::closeEvent(e);
}

void MaskDialog::finish()
{
    // Every ending (buttons, Escape, the window's close button) comes here
    // once, with the final result.
    if (!closed_) {
        closed_ = true;
        imgPanel->setRenderHost(nullptr);
        tooltips_.clear();
        // Accepting commits the image still shown; cancelling leaves its uncommitted strokes to go
        // with the working copy. The backups freed afterwards are the replaced originals, as
        // restored ones are already null.
        if (result() == QDialog::Accepted)
            ChangeImage(-1);
        else
            restoreMaskBackup();
        deleteMaskBackup();
        colorMaskIdx = colorMaskBox->currentIndex();
        brushSize = brushSizeBar->value();
    }
}
